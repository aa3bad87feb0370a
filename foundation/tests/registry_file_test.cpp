// The "kx.kxr" file: its layout byte for byte, the heap allocator, key blocks, growth and damaged files.
#include "foundation/registry_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "platform/tests/file_test_support.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

uint32_t U32(const std::string& s, size_t off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[off + i]);
  return v;
}

void SetU32(std::string& s, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[off + i] = static_cast<char>(v >> (8 * i));
}

TEST(RegistryFile, NewFileMatchesTheLayoutByteForByte) {
  testing::TempFolder tmp;
  {
    TRegistryFile f("kx.kxr", 0);
    ASSERT_TRUE(f.Open()) << f.LastError();
    EXPECT_EQ(f.Root(), 12u);
  }
  const std::string b = testing::ReadFileBytes(tmp.Path() / "kx.kxr");
  ASSERT_EQ(b.size(), 10240u);
  EXPECT_EQ(b.substr(0, 4), std::string("\x03REG", 4));
  EXPECT_EQ(U32(b, 4), 1u);
  EXPECT_EQ(U32(b, 8), 12u);    // root key block payload
  EXPECT_EQ(U32(b, 12), 284u);  // free-list head
  EXPECT_EQ(U32(b, 16), 280u);  // used block at heap offset 4: size, requested
  EXPECT_EQ(U32(b, 20), 272u);
  EXPECT_EQ(b.substr(24, 272), std::string(272, '\0'));  // empty key block
  EXPECT_EQ(U32(b, 296), 0u);     // free block at heap offset 284: next, size
  EXPECT_EQ(U32(b, 300), 9944u);
}

TEST(RegistryFile, ReopenKeepsValuesAndLayout) {
  testing::TempFolder tmp;
  {
    TRegistryFile f("kx.kxr", 0);
    ASSERT_TRUE(f.Open());
    ASSERT_TRUE(f.WriteValue(f.Root(), "n", rkInteger, "\x2A\0\0\0", 4));
  }
  const std::string b = testing::ReadFileBytes(tmp.Path() / "kx.kxr");
  // Entry 0 of the root: kind 3, name block at 284+8, tag 0, data after the name block (2 bytes + 8).
  EXPECT_EQ(U32(b, 12 + 12 + 16), 3u);
  const uint32_t name = U32(b, 12 + 12 + 16 + 4);
  EXPECT_EQ(b.substr(12 + name, 2), std::string("n\0", 2));
  EXPECT_EQ(U32(b, 12 + name - 8), 10u);  // block size: 2 + 8
  EXPECT_EQ(U32(b, 12 + name - 4), 2u);
  TRegistryFile f("kx.kxr", 0);
  ASSERT_TRUE(f.Open());
  std::string v;
  ASSERT_TRUE(f.ReadValue(f.Root(), "n", rkInteger, v));
  EXPECT_EQ(v, std::string("\x2A\0\0\0", 4));
}

TEST(RegistryFile, SixteenthEntryOpensASecondKeyBlockAndRemovingItFreesIt) {
  testing::TempFolder tmp;
  TRegistryFile f("kx.kxr", 0);
  ASSERT_TRUE(f.Open());
  const uint32_t root = f.Root();
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(f.WriteValue(root, "v" + std::to_string(i), rkString, "x", 1));
  EXPECT_EQ(f.Heap().Word(root + 4), 0u);  // still one block
  uint32_t freeBlocks = 0, freeBefore = 0;
  f.Heap().FreeSpace(freeBlocks, freeBefore);
  ASSERT_TRUE(f.WriteValue(root, "v15", rkString, "x", 1));
  const uint32_t second = f.Heap().Word(root + 4);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(f.Heap().Word(second), root);  // previous link
  EXPECT_EQ(f.Heap().Word(second + 8), 1u);
  EXPECT_EQ(f.Heap().Word(root + 8), 15u);
  uint32_t b, i;
  ASSERT_TRUE(f.FindEntry(root, "v15", b, i));
  EXPECT_EQ(b, second);
  EXPECT_EQ(i, 0u);

  ASSERT_TRUE(f.DeleteEntry(root, "v15", nullptr));
  EXPECT_EQ(f.Heap().Word(root + 4), 0u);
  EXPECT_EQ(f.Heap().Word(root + 8), 15u);
  uint32_t freeAfter = 0;
  f.Heap().FreeSpace(freeBlocks, freeAfter);
  EXPECT_EQ(freeAfter, freeBefore);  // key block, name and data all returned
  std::string err;
  uint32_t used;
  EXPECT_TRUE(f.Heap().CheckHeap(nullptr, err, used)) << err;
}

TEST(RegistryFile, KeyWithAnEmptiedFirstBlockIsStillEnumeratedAndDeletedInFull) {
  testing::TempFolder tmp;
  TRegistryFile f("kx.kxr", 0);
  ASSERT_TRUE(f.Open());
  const TRegPathWalk w = f.WalkPath(f.Root(), "Sub", true);
  ASSERT_EQ(w.Result, TRegPathWalk::Key);
  const uint32_t sub = w.KeyBlock;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(f.WriteValue(sub, "e" + std::to_string(i), rkBuffer, "ab", 2));
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(f.DeleteEntry(sub, "e" + std::to_string(i), nullptr));
  EXPECT_EQ(f.Heap().Word(sub + 8), 0u);  // the first block stays, empty

  std::set<std::string> seen;
  uint32_t block = sub, index = 0, steps = 0;
  TRegEntryInfo info;
  while (f.EnumStep(block, index, steps, info)) seen.insert(info.Name);
  EXPECT_EQ(seen, (std::set<std::string>{"e15", "e16", "e17", "e18", "e19"}));

  uint32_t n0, before = 0;
  f.Heap().FreeSpace(n0, before);
  ASSERT_TRUE(f.DeleteEntry(f.Root(), "Sub", nullptr));
  uint32_t blocks, after = 0;
  f.Heap().FreeSpace(blocks, after);
  EXPECT_EQ(blocks, 1u);  // everything merged back into the one free block
  EXPECT_EQ(after, f.Heap().HeapSize() - 4 - 280);
  block = f.Root(), index = 0, steps = 0;
  EXPECT_FALSE(f.EnumStep(block, index, steps, info));
}

TEST(RegistryFile, NamesAreCaseSensitive) {
  testing::TempFolder tmp;
  TRegistryFile f("kx.kxr", 0);
  ASSERT_TRUE(f.Open());
  ASSERT_TRUE(f.WriteValue(f.Root(), "Colors", rkString, "red", 3));
  std::string v;
  EXPECT_FALSE(f.ReadValue(f.Root(), "colors", rkString, v));
  EXPECT_EQ(f.DataSize(f.Root(), "colors"), -1);
  ASSERT_TRUE(f.WriteValue(f.Root(), "colors", rkString, "blue", 4));
  ASSERT_TRUE(f.ReadValue(f.Root(), "Colors", rkString, v));
  EXPECT_EQ(v, "red");
}

TEST(RegistryFile, KindsAreKeptApart) {
  testing::TempFolder tmp;
  TRegistryFile f("kx.kxr", 0);
  ASSERT_TRUE(f.Open());
  const uint32_t root = f.Root();
  ASSERT_TRUE(f.WriteValue(root, "s", rkString, "", 0));
  EXPECT_EQ(f.DataSize(root, "s"), 0);  // an empty string has a data block of 0 bytes
  EXPECT_FALSE(f.WriteValue(root, "s", rkInteger, "\1\0\0\0", 4));
  std::string v = "unchanged";
  EXPECT_FALSE(f.ReadValue(root, "s", rkBuffer, v));
  EXPECT_EQ(v, "unchanged");
  ASSERT_TRUE(f.ReadValue(root, "s", rkString, v));
  EXPECT_EQ(v, "");
  // A path through a value fails and creates nothing.
  EXPECT_EQ(f.WalkPath(root, "s\\deeper", true).Result, TRegPathWalk::Failed);
  TRegEntryInfo info;
  ASSERT_TRUE(f.ValueInfo(root, "s", info));
  EXPECT_EQ(info.Kind, rkString);
  ASSERT_TRUE(f.SetTag(root, "s", 77));
  ASSERT_TRUE(f.ValueInfo(root, "s", info));
  EXPECT_EQ(info.Tag, 77u);
  ASSERT_TRUE(f.Rename(root, "s", "t"));
  EXPECT_FALSE(f.ValueInfo(root, "s", info));
  EXPECT_TRUE(f.ValueInfo(root, "t", info));
}

TEST(RegistryFile, PathRules) {
  testing::TempFolder tmp;
  TRegistryFile f("kx.kxr", 0);
  ASSERT_TRUE(f.Open());
  const uint32_t root = f.Root();
  const uint32_t ab = f.WalkPath(root, "a\\b", true).KeyBlock;
  ASSERT_NE(ab, 0u);
  EXPECT_EQ(f.WalkPath(root, "\\a\\b\\", false).KeyBlock, ab);  // leading and trailing backslash
  EXPECT_EQ(f.WalkPath(root, "", false).KeyBlock, root);       // empty path: the key itself
  EXPECT_EQ(f.WalkPath(root, "a\\c", false).Result, TRegPathWalk::Failed);
  // Two backslashes in a row name a component with an empty name.
  const uint32_t empty = f.WalkPath(root, "a\\\\x", true).KeyBlock;
  const uint32_t a = f.WalkPath(root, "a", false).KeyBlock;
  const uint32_t anon = f.WalkPath(a, "", false).KeyBlock;
  EXPECT_EQ(anon, a);
  uint32_t b, i;
  EXPECT_TRUE(f.FindEntry(a, "", b, i));
  EXPECT_EQ(f.WalkPath(root, "a\\\\x", false).KeyBlock, empty);
}

TEST(RegistryFile, LinkWalkStopsAtTheLinkWithTheRestOfThePath) {
  testing::TempFolder tmp;
  TRegistryFile f("kx.kxr", 0);
  ASSERT_TRUE(f.Open());
  const std::string link = "reg\\other.kxr";
  const uint32_t k = f.WalkPath(f.Root(), "k", true).KeyBlock;
  ASSERT_TRUE(f.WriteValue(k, "L", kRegLinkKind, link.data(), static_cast<uint32_t>(link.size())));
  const TRegPathWalk w = f.WalkPath(f.Root(), "k\\L\\x\\y", true);
  EXPECT_EQ(w.Result, TRegPathWalk::Link);
  EXPECT_EQ(w.LinkText, link);
  EXPECT_EQ(w.Rest, "x\\y");
  std::vector<std::string> deletedLinks;
  ASSERT_TRUE(f.DeleteEntry(f.Root(), "k", [&](const std::string& t) { deletedLinks.push_back(t); }));
  EXPECT_EQ(deletedLinks, std::vector<std::string>{link});
}

TEST(RegistryFile, FileGrowsOnlyByTheShortfallRoundedToTheStep) {
  testing::TempFolder tmp;
  TRegistryFile f("kx.kxr", 0);
  ASSERT_TRUE(f.Open());
  // The last free block (9944 bytes at heap offset 284) reaches the end of the heap. A request of
  // 12000 bytes needs a block of 12008: the shortfall is 2064, so the heap grows by one step.
  const std::string big(12000, 'z');
  ASSERT_TRUE(f.WriteValue(f.Root(), "big", rkBuffer, big.data(), 12000));
  EXPECT_EQ(f.MappedSize(), 20480);
  EXPECT_EQ(testing::ReadFileBytes(tmp.Path() / "kx.kxr").size(), 20480u);
  // The data block took the old free block's place; the name block follows it.
  EXPECT_EQ(f.Heap().Word(f.Root() + 16 + 12), 284u + 8);
  EXPECT_EQ(f.Heap().Word(f.Root() + 16 + 4), 284u + 12008 + 8);
  uint32_t blocks, bytes;
  f.Heap().FreeSpace(blocks, bytes);
  EXPECT_EQ(blocks, 1u);
  EXPECT_EQ(bytes, 20480u - 12 - (284 + 12 + 12008));
  std::string v;
  ASSERT_TRUE(f.ReadValue(f.Root(), "big", rkBuffer, v));
  EXPECT_EQ(v, big);
}

TEST(RegistryFile, FailedGrowthLeavesTheStoreUsable) {
  testing::TempFolder tmp;
  TRegistryFile f("kx.kxr", 0);
  ASSERT_TRUE(f.Open());
  f.SetSizeLimit(10240);
  const std::string big(20000, 'z');
  EXPECT_FALSE(f.WriteValue(f.Root(), "big", rkBuffer, big.data(), 20000));
  EXPECT_EQ(f.MappedSize(), 10240);
  EXPECT_EQ(f.DataSize(f.Root(), "big"), -1);
  EXPECT_TRUE(f.WriteValue(f.Root(), "small", rkBuffer, "ok", 2));
  std::string err;
  uint32_t used;
  EXPECT_TRUE(f.Heap().CheckHeap(nullptr, err, used)) << err;
}

TEST(RegistryFile, AFileOfAnotherGrowthStepGetsItsNewTailAsFreeSpace) {
  testing::TempFolder tmp;
  for (const int32_t firstStep : {4096, 10236}) {  // a long tail, and a tail too short for a block
    std::filesystem::remove(tmp.Path() / "kx.kxr");
    {
      TRegistryFile f("kx.kxr", firstStep);
      ASSERT_TRUE(f.Open());
      ASSERT_TRUE(f.WriteValue(f.Root(), "keep", rkString, "kept", 4));
      EXPECT_EQ(f.MappedSize(), firstStep);
    }
    TRegistryFile f("kx.kxr", 0);
    ASSERT_TRUE(f.Open()) << f.LastError();
    EXPECT_EQ(f.MappedSize() % 10240, 0);
    std::string err;
    uint32_t used;
    EXPECT_TRUE(f.Heap().CheckHeap(nullptr, err, used)) << err;
    uint32_t blocks, bytes;
    f.Heap().FreeSpace(blocks, bytes);
    EXPECT_EQ(blocks, 1u);  // the old free tail and the new bytes are one block
    const std::string big(static_cast<size_t>(bytes) - 100, 'b');  // nearly all that is free
    const int64_t before = f.MappedSize();
    ASSERT_TRUE(f.WriteValue(f.Root(), "big", rkBuffer, big.data(), static_cast<uint32_t>(big.size())));
    EXPECT_EQ(f.MappedSize(), before);  // no growth was needed
    std::string v;
    ASSERT_TRUE(f.ReadValue(f.Root(), "keep", rkString, v));
    EXPECT_EQ(v, "kept");
  }
}

// ---- The heap manager on plain memory ----

struct MemHeap {
  std::vector<uint8_t> mem;
  bool canGrow = true;
  TMemMgr heap{[this](uint32_t wanted, uint8_t*& base, uint32_t& size) {
    if (!canGrow) return false;
    mem.resize((wanted + 99) / 100 * 100);
    base = mem.data();
    size = static_cast<uint32_t>(mem.size());
    return true;
  }};
  explicit MemHeap(uint32_t size) : mem(size) {
    heap.SetHeap(mem.data(), size);
    heap.Format();
  }
  uint32_t FreeBlocks() {
    uint32_t n, b;
    heap.FreeSpace(n, b);
    return n;
  }
  bool Consistent() {
    std::string e;
    uint32_t u;
    return heap.CheckHeap(nullptr, e, u);
  }
};

TEST(RegistryHeap, NeighbouringFreeBlocksMergeInEitherOrder) {
  for (int order = 0; order < 2; ++order) {
    MemHeap h(1000);
    const uint32_t a = h.heap.Alloc(40);
    const uint32_t b = h.heap.Alloc(40);
    const uint32_t c = h.heap.Alloc(40);  // keeps b away from the tail
    ASSERT_EQ(b, a + 48);
    ASSERT_TRUE(h.heap.Free(order == 0 ? a : b));
    ASSERT_TRUE(h.heap.Free(order == 0 ? b : a));
    EXPECT_EQ(h.FreeBlocks(), 2u) << order;  // [a,b) merged, plus the tail after c
    EXPECT_EQ(h.heap.Word(0), a - 8);         // head is the merged block
    EXPECT_EQ(h.heap.Word(a - 8 + 4), 96u);
    ASSERT_TRUE(h.heap.Free(c));  // merges with both neighbours
    EXPECT_EQ(h.FreeBlocks(), 1u);
    EXPECT_EQ(h.heap.Word(4 + 4), 996u);
    EXPECT_TRUE(h.Consistent());
  }
}

TEST(RegistryHeap, SmallRemainderIsGivenAwayWhole) {
  MemHeap h(100);  // one free block of 96 bytes
  const uint32_t p = h.heap.Alloc(84);  // 92 wanted, 4 left over: taken whole
  EXPECT_EQ(p, 12u);
  EXPECT_EQ(h.heap.Word(4), 96u);
  EXPECT_EQ(h.heap.GetRequestedSize(p), 84u);
  EXPECT_EQ(h.heap.Word(0), 0u);  // free list empty
  ASSERT_TRUE(h.heap.Free(p));
  EXPECT_EQ(h.heap.Word(0), 4u);
  EXPECT_TRUE(h.Consistent());
}

TEST(RegistryHeap, GrowthWithoutAFreeTailAddsAFreeBlockAtTheOldEnd) {
  MemHeap h(100);
  ASSERT_NE(h.heap.Alloc(84), 0u);  // heap full, no free block
  const uint32_t p = h.heap.Alloc(30);
  EXPECT_EQ(p, 108u);  // new block at the old end (100) + 8
  EXPECT_EQ(h.heap.HeapSize(), 200u);
  EXPECT_EQ(h.heap.Word(0), 138u);
  EXPECT_EQ(h.heap.Word(138 + 4), 62u);
  EXPECT_TRUE(h.Consistent());
  h.canGrow = false;
  const std::vector<uint8_t> before = h.mem;
  EXPECT_EQ(h.heap.Alloc(500), 0u);
  EXPECT_EQ(h.mem, before);  // a refused growth changes nothing
}

TEST(RegistryHeap, FreeRefusesInconsistentHeadersAndDoubleFrees) {
  MemHeap h(1000);
  const uint32_t a = h.heap.Alloc(40);
  h.heap.Alloc(40);
  const std::vector<uint8_t> before = h.mem;
  EXPECT_FALSE(h.heap.Free(a + 4));      // not a block start
  EXPECT_FALSE(h.heap.Free(5000));       // outside the heap
  EXPECT_EQ(h.mem, before);
  ASSERT_TRUE(h.heap.Free(a));
  const std::vector<uint8_t> afterFree = h.mem;
  EXPECT_FALSE(h.heap.Free(a));          // freed already
  EXPECT_EQ(h.mem, afterFree);
  EXPECT_TRUE(h.Consistent());
}

TEST(RegistryHeap, CheckReportsBadBlocks) {
  MemHeap h(1000);
  const uint32_t a = h.heap.Alloc(40);
  h.heap.Alloc(40);
  std::string err;
  uint32_t used = 0;
  ASSERT_TRUE(h.heap.CheckHeap(nullptr, err, used));
  EXPECT_EQ(used, 2u);
  std::vector<int> progress;
  h.heap.CheckHeap([&](int pos, int total) { progress.push_back(pos); EXPECT_EQ(total, 1000); }, err, used);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 2);     // round(500 * 4 / 1000)
  EXPECT_EQ(progress.back(), 500);
  h.heap.SetWord(a - 8, 3);  // block size below 8
  EXPECT_FALSE(h.heap.CheckHeap(nullptr, err, used));
  EXPECT_NE(err.find("4"), std::string::npos) << err;  // names the offset of the bad block
  h.heap.SetWord(a - 8, 48);
  h.heap.SetWord(0, 7);  // free head into the middle of a block
  EXPECT_FALSE(h.heap.CheckHeap(nullptr, err, used));
}

// ---- Damaged and foreign files ----

TEST(RegistryFile, WrongSignatureOrVersionIsRefusedAndTheFileLeftAlone) {
  testing::TempFolder tmp;
  {
    TRegistryFile f("kx.kxr", 0);
    ASSERT_TRUE(f.Open());
  }
  const std::string good = testing::ReadFileBytes(tmp.Path() / "kx.kxr");
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string badMagic = good;
  badMagic[1] = 'X';
  std::string badVersion = good;
  SetU32(badVersion, 4, 2);
  std::string badRoot = good;
  SetU32(badRoot, 8, 0x7FFFFF00);
  std::string badHead = good;
  SetU32(badHead, 12, 0x00FFFFFF);
  std::string shortFile = good.substr(0, 7);
  const Case cases[] = {{"signature", badMagic},
                        {"version", badVersion},
                        {"root outside", badRoot},
                        {"free head outside", badHead},
                        {"short", shortFile},
                        {"text", std::string("hello, this is not a registry file at all")}};
  for (const Case& c : cases) {
    testing::WriteFileBytes(tmp.Path() / "kx.kxr", c.bytes);
    TRegistryFile f("kx.kxr", 0);
    EXPECT_FALSE(f.Open()) << c.what;
    EXPECT_FALSE(f.LastError().empty()) << c.what;
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(testing::ReadFileBytes(tmp.Path() / "kx.kxr") == c.bytes) << c.what;
  }
}

TEST(RegistryFile, DamagedOffsetsFailTheOperationWithoutWriting) {
  testing::TempFolder tmp;
  uint32_t nameOffset = 0;
  {
    TRegistryFile f("kx.kxr", 0);
    ASSERT_TRUE(f.Open());
    ASSERT_TRUE(f.WriteValue(f.Root(), "a", rkString, "x", 1));
    nameOffset = f.Heap().Word(f.Root() + 16 + 4);
  }
  std::string bytes = testing::ReadFileBytes(tmp.Path() / "kx.kxr");
  // Point entry 0's data past the end of the file, and a second case with a name offset outside.
  struct Case {
    size_t field;
    uint32_t value;
  };
  for (const Case c : {Case{12 + 12 + 16 + 12, 0x00100000}, Case{12 + 12 + 16 + 4, 0x00100000},
                       Case{12 + 12 + 8, 200}, Case{12 + 12 + 4, 5000}}) {
    std::string damaged = bytes;
    SetU32(damaged, c.field, c.value);
    testing::WriteFileBytes(tmp.Path() / "kx.kxr", damaged);
    TRegistryFile f("kx.kxr", 0);
    if (!f.Open()) {  // caught while opening: the root block itself is damaged
      EXPECT_FALSE(f.LastError().empty());
      EXPECT_TRUE(testing::ReadFileBytes(tmp.Path() / "kx.kxr") == damaged) << c.field;
      continue;
    }
    std::string v;
    EXPECT_THROW(
        {
          f.ReadValue(f.Root(), "a", rkString, v);
          f.WriteValue(f.Root(), "b", rkString, "y", 1);
          f.DeleteEntry(f.Root(), "a", nullptr);
        },
        ERegistryDamaged)
        << c.field;
    f.Close();
    EXPECT_TRUE(testing::ReadFileBytes(tmp.Path() / "kx.kxr") == damaged) << c.field;
  }
  EXPECT_NE(nameOffset, 0u);
}

// A store with a buffer "a" that carries a plausible block header inside its bytes (block size 24,
// requested 16, at byte 16 of the value), a string "b" and a sub-key "k" holding an integer "v".
struct TPlanted {
  std::string bytes;
  uint32_t root = 0, dataA = 0, nameA = 0, k = 0;
  // File offsets of fields: entry e of a key block at heap offset block, word w (0 kind, 1 name, 3 data).
  static size_t Field(uint32_t block, uint32_t e, uint32_t w) { return 12 + block + 16 + e * 16 + w * 4; }
};

TPlanted PlantedStore(const testing::TempFolder& tmp) {
  TPlanted p;
  {
    TRegistryFile f("kx.kxr", 0);
    EXPECT_TRUE(f.Open());
    std::string a(64, 'z');
    SetU32(a, 16, 24);  // a false header: block size 24, requested 16
    SetU32(a, 20, 16);
    EXPECT_TRUE(f.WriteValue(f.Root(), "a", rkBuffer, a.data(), 64));
    EXPECT_TRUE(f.WriteValue(f.Root(), "b", rkString, "x", 1));
    const TRegPathWalk w = f.WalkPath(f.Root(), "k", true);
    EXPECT_EQ(w.Result, TRegPathWalk::Key);
    const int32_t n = 7;
    EXPECT_TRUE(f.WriteValue(w.KeyBlock, "v", rkInteger, &n, 4));
    p.root = f.Root();
    p.nameA = f.Heap().Word(p.root + 16 + 4);
    p.dataA = f.Heap().Word(p.root + 16 + 12);
    p.k = w.KeyBlock;
    EXPECT_EQ(f.Heap().Word(p.root + 16 + 2 * 16 + 12), p.k);  // entry 2 of the root is "k"
    EXPECT_TRUE(f.Damage().empty());
  }
  p.bytes = testing::ReadFileBytes(tmp.Path() / "kx.kxr");
  TRegistryFile again("kx.kxr", 0);
  EXPECT_TRUE(again.Open());
  EXPECT_EQ(again.Damage(), "");  // the undamaged store checks whole, sub-keys and all
  return p;
}

// Offsets planted by someone who knows the layout: each points at a real-looking block that is not the
// entry's own. Every write and delete must refuse with the damaged-file error and change no byte; the
// undamaged values stay readable.
TEST(RegistryFile, PlantedOffsetsAreRefusedBeforeAnythingIsFreed) {
  testing::TempFolder tmp;
  const TPlanted base = PlantedStore(tmp);
  struct Case {
    const char* what;
    size_t field;
    uint32_t value;
  };
  const Case cases[] = {
      {"data of b at the false header inside a", TPlanted::Field(base.root, 1, 3), base.dataA + 24},
      {"data of b at the live root key block", TPlanted::Field(base.root, 1, 3), base.root},
      {"data of b shared with a", TPlanted::Field(base.root, 1, 3), base.dataA},
      {"name of b shared with a", TPlanted::Field(base.root, 1, 1), base.nameA},
      {"sub-key k at the root key block", TPlanted::Field(base.root, 2, 3), base.root},
      {"sub-key k at a's bytes", TPlanted::Field(base.root, 2, 3), base.dataA + 24},
      {"next block of k at the root", 12 + base.k + 4, base.root},
      {"next block of the root at itself", 12 + base.root + 4, base.root},
  };
  for (const Case& c : cases) {
    std::string damaged = base.bytes;
    SetU32(damaged, c.field, c.value);
    testing::WriteFileBytes(tmp.Path() / "kx.kxr", damaged);
    TRegistryFile f("kx.kxr", 0);
    ASSERT_TRUE(f.Open()) << c.what << ": " << f.LastError();
    EXPECT_FALSE(f.Damage().empty()) << c.what;
    EXPECT_THROW(f.WriteValue(f.Root(), "b", rkString, "yy", 2), ERegistryDamaged) << c.what;
    EXPECT_THROW(f.DeleteEntry(f.Root(), "b", nullptr), ERegistryDamaged) << c.what;
    EXPECT_THROW(f.DeleteEntry(f.Root(), "k", nullptr), ERegistryDamaged) << c.what;
    EXPECT_THROW(f.WriteValue(f.Root(), "new", rkString, "y", 1), ERegistryDamaged) << c.what;
    EXPECT_THROW(f.Rename(f.Root(), "a", "c"), ERegistryDamaged) << c.what;
    std::string a;
    EXPECT_TRUE(f.ReadValue(f.Root(), "a", rkBuffer, a)) << c.what;
    EXPECT_EQ(a.size(), 64u);
    f.Close();
    EXPECT_TRUE(testing::ReadFileBytes(tmp.Path() / "kx.kxr") == damaged) << c.what;
  }
}

// The sub-key "s" below "k" is "k" itself: deleting "k" must find the loop before deleting "v", which
// comes first in "k".
TEST(RegistryFile, DeletingALoopingSubKeyRefusesBeforeWriting) {
  testing::TempFolder tmp;
  std::string bytes;
  uint32_t k = 0;
  {
    TRegistryFile f("kx.kxr", 0);
    ASSERT_TRUE(f.Open());
    k = f.WalkPath(f.Root(), "k", true).KeyBlock;
    ASSERT_NE(k, 0u);
    const int32_t n = 7;
    ASSERT_TRUE(f.WriteValue(k, "v", rkInteger, &n, 4));
    ASSERT_EQ(f.WalkPath(k, "s", true).Result, TRegPathWalk::Key);  // k: entry 0 "v", entry 1 "s"
  }
  bytes = testing::ReadFileBytes(tmp.Path() / "kx.kxr");
  SetU32(bytes, TPlanted::Field(k, 1, 3), k);  // "s" is now k's own key block
  testing::WriteFileBytes(tmp.Path() / "kx.kxr", bytes);
  {
    TRegistryFile f("kx.kxr", 0);
    ASSERT_TRUE(f.Open());
    EXPECT_THROW(f.DeleteEntry(f.Root(), "k", nullptr), ERegistryDamaged);
    std::string v;
    EXPECT_TRUE(f.ReadValue(k, "v", rkInteger, v));
  }
  EXPECT_TRUE(testing::ReadFileBytes(tmp.Path() / "kx.kxr") == bytes);
}

// A whole store deletes a deep sub-key tree in one go, whatever its depth.
TEST(RegistryFile, DeletingADeepTreeFreesEveryBlock) {
  testing::TempFolder tmp;
  TRegistryFile f("kx.kxr", 0);
  ASSERT_TRUE(f.Open());
  std::string path = "d";
  for (int i = 0; i < 300; ++i) path += "\\d";
  const TRegPathWalk w = f.WalkPath(f.Root(), path, true);
  ASSERT_EQ(w.Result, TRegPathWalk::Key);
  ASSERT_TRUE(f.WriteValue(w.KeyBlock, "link", kRegLinkKind, "reg\\other.kxr", 13));
  std::vector<std::string> links;
  ASSERT_TRUE(f.DeleteEntry(f.Root(), "d", [&](const std::string& t) { links.push_back(t); }));
  EXPECT_EQ(links, std::vector<std::string>{"reg\\other.kxr"});
  uint32_t blocks = 0, bytes = 0;
  f.Heap().FreeSpace(blocks, bytes);
  EXPECT_EQ(blocks, 1u);
  EXPECT_EQ(bytes, f.Heap().HeapSize() - 4 - 280);
}

TEST(RegistryFile, OneFileIsNotOpenedByTwoStores) {
  testing::TempFolder tmp;
  TRegistryFile a("kx.kxr", 0);
  ASSERT_TRUE(a.Open());
  TRegistryFile b("kx.kxr", 0);
  EXPECT_FALSE(b.Open());
  EXPECT_FALSE(b.LastError().empty());
  a.Close();
  EXPECT_TRUE(b.Open());
}

TEST(RegistryFile, PlainFileNames) {
  EXPECT_TRUE(IsPlainFileName("other.kxr"));
  for (const char* bad : {"", ".", "..", "..\\x.kxr", "../x.kxr", "sub/x.kxr", "c:x.kxr", "\\\\host\\x"})
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

}  // namespace
}  // namespace kx
