#include "storage/object_cache.h"

#include <gtest/gtest.h>

#include <map>

#include "storage/custom_store.h"
#include "storage/tests/store_test_support.h"

namespace kx {
namespace {

using testing::MakeObject;

// A cache whose loader makes objects of a chosen size and counts the loads.
struct CacheFixture : ::testing::Test {
  std::map<uint32_t, uint32_t> sizes;  // identifier -> object size (default 32)
  int loads = 0;
  TDATAdvCache cache{[this](uint32_t id) {
                       ++loads;
                       const auto it = sizes.find(id);
                       return MakeObject(id, it == sizes.end() ? 32 : it->second);
                     },
                     1000};
};

std::string CacheErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return ToUtf8(e.Message);
  }
  return "";
}

TEST_F(CacheFixture, UseCountsAndDisplacementListFollowGetsAndReleases) {
  PObject a = GetCounted(cache, 5);
  EXPECT_EQ(ObjectHeaderID(a), 5u);
  EXPECT_EQ(GetCounted(cache, 5), a);  // cached: no second load
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(cache.UseCounter, 2);
  ReleaseCounted(cache, 5);
  EXPECT_TRUE(cache.DisplacementOrder().empty());  // still in use once
  cache.Get(6);
  cache.Release(6);
  ReleaseCounted(cache, 5);
  EXPECT_EQ(cache.DisplacementOrder(), (std::vector<uint32_t>{6, 5}));
  EXPECT_EQ(CacheErrorOf([&] { cache.Release(5); }), "Объект IDO=5 уже освобожден");
  EXPECT_EQ(CacheErrorOf([&] { cache.Release(7); }), "Объект IDO=7 в КЭШ не найден");
  cache.Get(6);  // taken out of the list again
  EXPECT_EQ(cache.DisplacementOrder(), (std::vector<uint32_t>{5}));
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.MemorySize(), 64);
}

TEST_F(CacheFixture, NewObjectDisplacesUnusedOnesOldestFirstAndNeverThoseInUse) {
  for (uint32_t id : {1, 2, 3, 4}) sizes[id] = 200;
  sizes[9] = 500;
  for (uint32_t id : {1, 2, 3, 4}) cache.Get(id);
  for (uint32_t id : {3, 1, 2}) cache.Release(id);  // 4 stays in use
  EXPECT_EQ(cache.MemorySize(), 800);
  cache.Get(9);  // 1300 > 1000: drop 3 then 1 (oldest first) -> 900
  EXPECT_EQ(cache.DisplacementOrder(), (std::vector<uint32_t>{2}));
  EXPECT_EQ(cache.UseCountOf(3), -1);
  EXPECT_EQ(cache.UseCountOf(1), -1);
  EXPECT_EQ(cache.MemorySize(), 900);
  sizes[10] = 800;
  cache.Get(10);  // not enough can go: 2 is dropped, 4 and 9 stay, the cache grows past its limit
  EXPECT_EQ(cache.UseCountOf(2), -1);
  EXPECT_EQ(cache.UseCountOf(4), 1);
  EXPECT_EQ(cache.MemorySize(), 1500);
  EXPECT_EQ(cache.Count(), 3);
}

TEST_F(CacheFixture, RemoveDropsOnlyUnusedObjects) {
  cache.Get(3);
  EXPECT_EQ(CacheErrorOf([&] { cache.Remove(3); }), "Объект используется");
  EXPECT_EQ(cache.UseCountOf(3), 1);
  cache.Release(3);
  cache.Remove(3);
  cache.Remove(3);  // not cached: nothing
  EXPECT_EQ(cache.UseCountOf(3), -1);
  EXPECT_TRUE(cache.DisplacementOrder().empty());
  EXPECT_EQ(cache.MemorySize(), 0);
  EXPECT_EQ(cache.Count(), 0);
  cache.Get(3);
  EXPECT_EQ(loads, 2);  // read again
}

TEST_F(CacheFixture, IndexSpendsMemoryOnlyOnRangesInUse) {
  cache.Get(1);
  EXPECT_EQ(cache.IndexMemory(), 20 + 3 * 4100);
  cache.Get(1023);  // same leaf list
  EXPECT_EQ(cache.IndexMemory(), 20 + 3 * 4100);
  cache.Get(1024);  // a new leaf list
  EXPECT_EQ(cache.IndexMemory(), 20 + 4 * 4100);
  cache.Get(0x7FFFFFFF);  // root entry 1: two lower lists and a leaf
  EXPECT_EQ(cache.IndexMemory(), 20 + 7 * 4100);
  cache.Get(0x7FFFFFFE);  // neighbouring list identifiers share their lists
  EXPECT_EQ(cache.IndexMemory(), 20 + 7 * 4100);
  EXPECT_EQ(ObjectHeaderID(cache.Get(0x7FFFFFFF)), 0x7FFFFFFFu);
  EXPECT_EQ(cache.UseCountOf(0x7FFFFFFE), 1);
  EXPECT_EQ(cache.UseCountOf(0x3FFFFFFF), -1);
}

TEST(ObjectCache, LoaderGivingNothingCachesTheIdentifierWithoutObject) {
  int loads = 0;
  TDATAdvCache cache([&](uint32_t) {
    ++loads;
    return TObjectPtr();
  });
  EXPECT_EQ(cache.Get(8), nullptr);
  EXPECT_EQ(cache.Get(8), nullptr);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.MemorySize(), 0);
  EXPECT_EQ(cache.Limit(), 33554432);
}

}  // namespace
}  // namespace kx
