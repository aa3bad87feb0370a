/*
 * Checks the block cache and the pieces around it: the tables mapping object and list numbers to
 * cells, the linked chains, the wait event, the named counters and the size classes of free
 * blocks. The plain tests build their own objects, while the cache tests share a fixture whose
 * cache stays unusable until the test calls Init with its own arena size, static limit and
 * eviction callback. Most expectations are exact byte counts, offsets or message texts, so a
 * change to header size, rounding or wording shows up here.
 */
#include "storage/store_cache.h"

#include <gtest/gtest.h>

#include "foundation/ini_file.h"
#include "foundation/routes.h"
#include "foundation/tests/log_capture.h"
#include "platform/tests/temp_folder.h"
#include "storage/chains.h"
#include "storage/counters.h"
#include "storage/dat.h"
#include "storage/tests/store_test_support.h"

namespace kx {
namespace {

TEST(DAT, GrowsByTheShortfallRoundedUpToWholeSteps) {
  TDAT dat;
  dat.Reset();
  EXPECT_EQ(dat.ObjectCount(), 100000u);
  dat.SetiCache(150000, 7);  // shortfall 50000 -> 100000
  EXPECT_EQ(dat.ObjectCount(), 200000u);
  EXPECT_EQ(dat.GetCell(150000), 7);
  TDAT other;
  other.Reset();
  other.SetiCache(300000, 3);  // shortfall 200000 -> 300000
  EXPECT_EQ(other.ObjectCount(), 400000u);
  // Indices count from 1, so 500000 cells are just enough for index 500000. A shortfall that is
  // already a whole step gets no extra step.
  other.SetiCache(500000, 4);  // shortfall exactly 100000 is kept
  EXPECT_EQ(other.ObjectCount(), 500000u);
  EXPECT_EQ(other.GetCell(500001), 0);  // outside: none
  // Lists are addressed by their index: 0x7FFFFFFF is list 1.
  other.SetiCache(0x7FFFFFFF, 9);
  EXPECT_EQ(other.GetCell(0x7FFFFFFF), 9);
  EXPECT_EQ(other.ListCount(), 100000u);
  // Index 0 belongs to neither objects nor lists and must raise the grow error. ADD_FAILURE marks
  // the test failed if the call returns normally.
  try {
    other.SetiCache(0, 1);
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, std::string(kDatGrowError));
  }
}

TEST(DAT, CheckEmptyLogsEveryEntryLeft) {
  testing::TLogCapture log;
  TDAT dat;
  dat.Reset();
  dat.SetiCache(5, 12);
  // List numbers count down from the top: 0x80000000 - 0x7FFFFFFE = 2, and that index, not the raw
  // number, appears in the log line.
  dat.SetiCache(0x7FFFFFFE, 3);
  dat.CheckEmpty();
  EXPECT_EQ(log.Get(), (std::vector<std::string>{"DATManager_new: В ячейке DAT Objs 5 остался указатель на ячейку 12",
                                                 "DATManager_new: В ячейке DAT Lists 2 остался указатель на ячейку 3"}));
}

// A two-link chain over an array.
class TArrayChain : public TCustomTwoChainEx {
 public:
  // The arrays are zeroed before the constructor body runs, so Create starts with every link nil.
  // Item 0 means nil, which leaves 1 to 9 as usable items.
  TArrayChain() { Create(); }
  int32_t next[10]{}, prev[10]{};
  int32_t GetNext(int32_t i) override { return next[i]; }
  void SetNext(int32_t i, int32_t n) override { next[i] = n; }
  int32_t GetPrev(int32_t i) override { return prev[i]; }
  void SetPrev(int32_t i, int32_t p) override { prev[i] = p; }
  // Walks forward links only, so the backward links need their own checks in the test.
  std::vector<int32_t> Items() {
    std::vector<int32_t> v;
    for (int32_t i = Head(); i != 0; i = next[i]) v.push_back(i);
    return v;
  }
};

// Unlike the two-link helper it has no constructor, so the test must call Create itself before the
// first Push.
class TArrayOneChain : public TCustomOneChain {
 public:
  int32_t next[10]{};
  int32_t GetNext(int32_t i) override { return next[i]; }
  void SetNext(int32_t i, int32_t n) override { next[i] = n; }
};

TEST(Chains, TwoLinkOperationsKeepBothDirectionsAndTheCount) {
  TArrayChain c;
  c.PushLast(1);
  c.PushLast(2);
  c.PushFirst(3);
  c.InsertBefore(4, 1);
  c.InsertBefore(5, 0);  // nil: at the end
  EXPECT_EQ(c.Items(), (std::vector<int32_t>{3, 4, 1, 2, 5}));
  // The chain goes from 3 4 1 2 5 to 3 4 2 5. The removed item's own links are reset to 0, so it
  // carries no stale neighbours into its next chain.
  EXPECT_EQ(c.Remove(1), 1);
  EXPECT_EQ(c.next[1], 0);
  EXPECT_EQ(c.prev[1], 0);
  EXPECT_EQ(c.PopFirst(), 3);
  EXPECT_EQ(c.PopLast(), 5);
  EXPECT_EQ(c.Items(), (std::vector<int32_t>{4, 2}));
  EXPECT_EQ(c.prev[2], 4);
  EXPECT_EQ(c.Tail(), 2);
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(c.Remove(0), 0);  // the nil item comes back unchanged
  c.PopFirst();
  c.PopFirst();
  EXPECT_EQ(c.PopFirst(), 0);
  // The chain is empty by now. Popping then yields 0 quietly, but removing a real item raises an
  // error, since the count would fall below zero.
  try {
    c.Remove(4);
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "Get From zero count Chain!!!");
  }
  TArrayOneChain one;
  one.Create();
  // The one-link chain is last in, first out: 7 is pushed after 3 and comes back first.
  one.Push(3);
  one.Push(7);
  EXPECT_EQ(one.Pop(), 7);
  EXPECT_EQ(one.next[7], 0);
  EXPECT_EQ(one.Pop(), 3);
  EXPECT_EQ(one.Pop(), 0);
  EXPECT_EQ(one.Count(), 0);
}

TEST(SignalList, EventStartsSetAndWaitersCount) {
  TSignalList l;
  EXPECT_TRUE(l.Event().IsSet());
  l.Block();
  // A wait of 0 polls without blocking. The successful poll after Unblock consumes the signal, so
  // the event reads as not set afterwards.
  EXPECT_FALSE(l.Event().WaitFor(0));
  l.Unblock();
  EXPECT_TRUE(l.Event().WaitFor(0));
  EXPECT_FALSE(l.Event().IsSet());  // auto-reset
  EXPECT_EQ(l.AddWaiter(), 1);
  EXPECT_EQ(l.Waiters(), 1);
  EXPECT_EQ(l.RemoveWaiter(), 0);
}

TEST(Counter, TextsInterlockedChangesAndSavedValues) {
  testing::TempFolder folder;
  auto c = NewCounter("Hits", "S", 5);
  // Each change returns the value from before it: 5 becomes 8, then 7, then 40, while the calls
  // return 5, 8 and 7.
  EXPECT_EQ(c->AddValue(3), 5);
  EXPECT_EQ(c->SubValue(1), 8);
  EXPECT_EQ(c->SetValue(40), 7);
  EXPECT_EQ(c->ToText(), "Hits = 40");
  TIniFile ini(folder.File("c.ini"));
  ini.WriteString("S", "Hits", "12");
  // This counter keeps a pointer to the ini object and is flagged to save at destruction, so the
  // ini is declared first and outlives it.
  TCounter loaded(kCounterLoadAtCreation | kCounterSaveAtDestruction, "S", &ini, 0, "Hits");
  EXPECT_EQ(loaded.GetValue(), 12);
  ini.WriteString("S", "Bad", "x1");
  EXPECT_EQ(TCounter(kCounterLoadAtCreation, "S", &ini, 3, "Bad").GetValue(), 3);  // conversion fails: kept
  loaded.AddValue(1);
  loaded.DestroyToIni(ini, "T");
  EXPECT_EQ(ini.ReadString("T", "Hits", ""), "13");
  c->DestroyToIni(ini, "T2");  // flags 0: nothing written
  EXPECT_EQ(ini.ReadString("T2", "Hits", "none"), "none");
  testing::WriteAll(folder.File("c.bin"), std::string(8, '\0'));
  // The second argument is a byte offset: 13 (0x0D) lands at byte 2, low byte first, and the file
  // keeps its 8 bytes.
  loaded.DestroyToFile(folder.File("c.bin"), 2);
  EXPECT_EQ(testing::ReadAll(folder.File("c.bin")), std::string("\0\0\x0D\0\0\0\0\0", 8));
}

TEST(RangeTable, SizeClasses) {
  // From 32 to 511 the class is size / 8 - 1, so 40 gives 4 and 511 gives 62. From 512 on, each
  // doubling is one class, up to 69 for 16384. Sizes below 32 also land in 69.
  const std::pair<uint32_t, int> cases[] = {{32, 3},    {39, 3},    {40, 4},    {511, 62},  {512, 64},
                                            {1023, 64}, {1024, 65}, {2048, 66}, {4095, 66}, {4096, 67},
                                            {8192, 68}, {16383, 68}, {16384, 69}, {31, 69},  {0, 69}};
  for (auto [size, cls] : cases) EXPECT_EQ(TRangeTable::SizeClass(size), cls) << size;
}

struct StoreCacheFixture : ::testing::Test {
  TCache cache;
  int32_t Counter(TCache::Counter c) { return cache.Counters(c).GetValue(); }
};

TEST_F(StoreCacheFixture, ThousandBytesSplitAndMergeBack) {
  cache.Init(1000, 512, nullptr);
  EXPECT_EQ(cache.Ranges()->Count(), 1);
  const int32_t first = cache.Ranges()->Head();
  // Chain items are payload offsets in the arena, and a 9-byte header precedes each payload, so
  // the first one is 9.
  EXPECT_EQ(first, 9);
  bool isStatic = true;
  uint8_t* p = cache.Allocate(100, isStatic);
  EXPECT_TRUE(isStatic);
  EXPECT_TRUE(cache.IsStatic(p));
  EXPECT_EQ(cache.PayloadSize(p), 104u);
  ASSERT_EQ(cache.Ranges()->Count(), 1);
  const int32_t rest = cache.Ranges()->Head();
  EXPECT_EQ(rest, 9 + 104 + 9);
  EXPECT_EQ(Counter(TCache::cStaticUsed), 104);
  // The free counter is the total minus used payload. Headers are not deducted, so it exceeds what
  // can really be handed out.
  EXPECT_EQ(Counter(TCache::cStaticFree), 1000 - 104);
  EXPECT_EQ(Counter(TCache::cUsedBlocks), 1);
  EXPECT_EQ(Counter(TCache::cFreeBlocks), 1);
  EXPECT_EQ(Counter(TCache::cAllBlocks), 2);
  bool wasStatic = false;
  // Release joins the block with the free rest behind it, and the header between them becomes
  // payload: 104 + 9 + 869 = 982.
  cache.Release(p, wasStatic);
  EXPECT_TRUE(wasStatic);
  ASSERT_EQ(cache.Ranges()->Count(), 1);
  EXPECT_EQ(cache.Ranges()->Head(), 9);
  EXPECT_EQ(Counter(TCache::cAllBlocks), 1);
  EXPECT_EQ(Counter(TCache::cFreeBlocks), 1);
  EXPECT_EQ(Counter(TCache::cUsedBlocks), 0);
  // One block of 982 bytes again: a request of 976 takes it whole (a rest of 6 is not split off).
  uint8_t* whole = cache.Allocate(974, isStatic);
  EXPECT_TRUE(isStatic);
  EXPECT_EQ(cache.PayloadSize(whole), 982u);
  EXPECT_EQ(cache.Ranges()->Count(), 0);
  cache.Release(whole);
}

// Rounding goes strictly above the request, so an exact multiple still grows: 24 and 25 both give
// 32. The flag is set to true before each call because Allocate overwrites it.
TEST_F(StoreCacheFixture, RequestsRoundToTheNextMultipleOfEightAbove) {
  cache.Init(1000, 512, nullptr);
  bool s = true;
  uint8_t* a = cache.Allocate(24, s);
  EXPECT_EQ(cache.PayloadSize(a), 32u);
  s = true;
  uint8_t* b = cache.Allocate(25, s);
  EXPECT_EQ(cache.PayloadSize(b), 32u);
  cache.Release(a);
  cache.Release(b);
}

TEST_F(StoreCacheFixture, SmallFreeBlocksWaitForANeighbourToMerge) {
  cache.Init(1000, 512, nullptr);
  bool s = true;
  uint8_t* a = cache.Allocate(100, s);  // 104
  s = true;
  uint8_t* small = cache.Allocate(28, s);  // 32: a free block this small is not chained
  s = true;
  uint8_t* c = cache.Allocate(100, s);  // 104
  // The freed 32 bytes count as a free block but are not in the chain, so the two numbers differ
  // until a neighbour is released.
  cache.Release(small);
  EXPECT_EQ(cache.Ranges()->Count(), 1);  // only the tail
  EXPECT_EQ(Counter(TCache::cFreeBlocks), 2);
  cache.Release(a);  // merges the small one: 104 + 9 + 32 = 145
  EXPECT_EQ(cache.Ranges()->Count(), 2);
  EXPECT_EQ(cache.Ranges()->Head(), 9);
  // Both neighbours are free now, so everything joins: 145 + 9 + 104 + 9 + 715 = 982, the single
  // block Init made.
  cache.Release(c);
  EXPECT_EQ(cache.Ranges()->Count(), 1);
  EXPECT_EQ(Counter(TCache::cAllBlocks), 1);
}

TEST_F(StoreCacheFixture, EvictionIsAskedUntilStaticMemoryIsFreedThenTheHeapServes) {
  std::vector<uint8_t*> held;
  int calls = 0;
  // The callback returns 1 after freeing a block and 0 when it has none left, which ends the
  // asking. It reports through wasStatic whether static memory was freed.
  cache.Init(256, 512, [&](bool& wasStatic) -> uint32_t {
    ++calls;
    if (held.empty()) return 0;
    uint8_t* p = held.back();
    held.pop_back();
    cache.Release(p, wasStatic);
    return 1;
  });
  bool s = true;
  // An arena of 256 has 238 payload bytes. A request of 200 takes 208, so a second one cannot fit
  // beside it.
  held.push_back(cache.Allocate(200, s));
  EXPECT_TRUE(s);
  s = true;
  uint8_t* again = cache.Allocate(200, s);  // evicts the first, then fits
  EXPECT_TRUE(s);
  EXPECT_EQ(calls, 1);
  s = true;
  uint8_t* heap = cache.Allocate(200, s);  // nothing to evict: heap
  EXPECT_FALSE(s);
  EXPECT_FALSE(cache.IsStatic(heap));
  EXPECT_EQ(Counter(TCache::cRefused), 1);
  EXPECT_EQ(Counter(TCache::cDynamicUsed), 208);
  // A heap block's pointer goes straight to std::free, so unlike a static payload it must be the
  // very address the C allocator returned.
  std::free(heap);
  cache.Release(again);
  // Above the static limit: the heap without asking.
  bool isStatic;
  TObjectPtr big = testing::MakeObject(5, 600);
  PObject copy = cache.AllocCopy(false, big.get(), 600);
  EXPECT_FALSE(cache.IsStatic(copy));
  cache.Release(copy);
  // CopyIn takes over the object passed in, hence release(): the caller must use only the returned
  // pointer afterwards.
  PObject in = cache.CopyIn(testing::MakeObject(6, 100).release());
  EXPECT_TRUE(cache.IsStatic(in));
  EXPECT_EQ(ObjectHeaderID(in), 6u);
  EXPECT_EQ(GetObjectTotalSize(in), 100u);
  CheckObjectBlock(in, 100);
  cache.Release(in, isStatic);
  EXPECT_TRUE(isStatic);
}

// The size CopyIn gives out is the copy's own: for a compact container and for one whose cells lie
// apart (written after it was made), where the copy is the compacted form.
TEST_F(StoreCacheFixture, CopyInGivesTheSizeOfTheCopy) {
  cache.Init(4000, 512, nullptr);
  // Starting from 1 proves that a null object writes 0 to the size instead of leaving it
  // untouched.
  uint64_t size = 1;
  EXPECT_EQ(cache.CopyIn(nullptr, &size), nullptr);
  EXPECT_EQ(size, 0u);
  PObject in = cache.CopyIn(testing::MakeObject(6, 100).release(), &size);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(size, GetObjectTotalSize(in));
  cache.Release(in);
  TObjectPtr apart = testing::MakeObject(7, 40);
  const char payload[] = "twelve bytes";
  SetObjectCell(apart.get(), TRoutePtr(MakeRoute({2, 3})).get(), CreateCell(10, payload, sizeof payload));
  // Measured before the call, because CopyIn consumes the source. More than 40 shows that the
  // added cell is counted although it lies outside the original block.
  const uint64_t before = WalkObjectTotalSize(apart.get());
  ASSERT_GT(before, 40u);
  in = cache.CopyIn(apart.release(), &size);
  EXPECT_TRUE(cache.IsStatic(in));
  EXPECT_EQ(size, before);
  EXPECT_EQ(size, WalkObjectTotalSize(in));
  EXPECT_TRUE(CheckObjectBlock(in, size));
  cache.Release(in);
}

TEST_F(StoreCacheFixture, CounterNamesOfTheSection) {
  cache.Init(1000, 512, nullptr);
  std::vector<std::string> texts;
  // Relies on the counters being consecutive enum values from cTotal to cAllBlocks, in the order
  // of the expected texts.
  for (int c = TCache::cTotal; c <= TCache::cAllBlocks; ++c)
    texts.push_back(ToUtf8(cache.Counters(static_cast<TCache::Counter>(c)).ToText()));
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Всего выделено памяти = 1000", "Свободная статическая память = 1000",
                       "Занятая статическая память = 0", "Занятая динамическая память = 0",
                       "Количество отказов запросов стат памяти  = 0", "Количество блоков свободной памяти = 1",
                       "Количество блоков занятой памяти = 0", "Общее количество блоков = 1"}));
}

}  // namespace
}  // namespace kx
