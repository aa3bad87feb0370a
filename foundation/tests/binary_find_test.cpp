/*
 * Checks where a binary search places its index for the modes First, AfterLast and Any, with
 * present, repeated and missing keys. TIntFind supplies comparison and count over a plain vector
 * to TCustomBinaryFind; the second test puts the same rule to SearchSortedList, which takes a list
 * of pointers and a compare function instead.
 */
#include "foundation/binary_find.h"

#include <gtest/gtest.h>

#include <vector>

namespace kx {
namespace {

class TIntFind : public TCustomBinaryFind {
 public:
  TIntFind(std::vector<int> v, TBinaryFindMode m) : TCustomBinaryFind(m), items(std::move(v)) {}
  // The sign is that of key minus element: negative when the key belongs before items[i].
  int Compare(const void* key, int32_t i) override {
    const int k = *static_cast<const int*>(key);
    return k < items[i] ? -1 : k > items[i] ? 1 : 0;
  }
  int32_t Count() override { return static_cast<int32_t>(items.size()); }
  std::vector<int> items;
};

TEST(BinaryFind, ModesPlaceEqualsAndMissingKeys) {
  // For key 2 First gives 1 and AfterLast gives 4, one past the last equal element. A missing 3
  // gives its insertion place, 4, in both modes.
  const std::vector<int> items = {1, 2, 2, 2, 5};
  struct Case {
    int key;
    TBinaryFindMode mode;
    bool found;
    int index;  // -1: any of the equal elements
  } cases[] = {
      {2, TBinaryFindMode::First, true, 1},     {2, TBinaryFindMode::AfterLast, true, 4},
      {2, TBinaryFindMode::Any, true, -1},      {3, TBinaryFindMode::Any, false, -2},
      {3, TBinaryFindMode::First, false, 4},    {3, TBinaryFindMode::AfterLast, false, 4},
      {0, TBinaryFindMode::First, false, 0},    {9, TBinaryFindMode::First, false, 5},
      {9, TBinaryFindMode::AfterLast, false, 5}, {5, TBinaryFindMode::AfterLast, true, 5},
      {1, TBinaryFindMode::First, true, 0},
  };
  for (const auto& c : cases) {
    TIntFind f(items, c.mode);
    // No case expects -7, so an index left unset would show. The -2 in the table marks a missing
    // key in mode Any, where the index is not checked.
    int32_t index = -7;
    EXPECT_EQ(f.Find(&c.key, index), c.found) << c.key;
    if (c.index >= 0) {
      EXPECT_EQ(index, c.index) << c.key << " mode " << int(c.mode);
    }
    if (c.index == -1) {
      EXPECT_EQ(items[index], 2);
    }
  }
  TIntFind empty({}, TBinaryFindMode::First);
  int32_t index = -7;
  const int key = 1;
  EXPECT_FALSE(empty.Find(&key, index));
  EXPECT_EQ(index, 0);
}

TEST(BinaryFind, SearchSortedListUsesTheSameRule) {
  int values[] = {10, 20, 20, 30};
  std::vector<void*> list = {&values[0], &values[1], &values[2], &values[3]};
  const int key = 20;
  TSortedListSearch s;
  s.List = list;
  s.Key = &key;
  s.Compare = [](const void* k, const void* e) {
    return *static_cast<const int*>(k) - *static_cast<const int*>(e);
  };
  s.Mode = TBinaryFindMode::AfterLast;
  EXPECT_TRUE(SearchSortedList(s));
  EXPECT_EQ(s.Index, 3);
  s.Mode = TBinaryFindMode::First;
  EXPECT_TRUE(SearchSortedList(s));
  EXPECT_EQ(s.Index, 1);
}

}  // namespace
}  // namespace kx
