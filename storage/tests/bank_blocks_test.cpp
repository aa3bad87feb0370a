/*
 * Exercises the banked storage areas on real files: which names count as banks, when a set is
 * intact, how byte streams and tables spread over banks, and what damage does to them. The fixture
 * gives each test a folder of its own, which a block scans when constructed. Tests mostly write
 * through one object, close it with a stamp and check through a second one, so the values come
 * from disk and not from memory. Expected sizes rest on the small geometry of SmallParams: a
 * 1024-byte header and a 3072-byte body per bank.
 */
#include "storage/bank_blocks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/byte_order.h"
#include "platform/tests/temp_folder.h"
#include "storage/tests/store_test_support.h"

namespace kx {
namespace {

using testing::SmallParams;
using testing::TempFolder;

struct BlockFixture : ::testing::Test {
  TempFolder tmp;
  platform::TFixedClock clock;
  TKxsCommunicator comm{SmallParams(), &clock};
  std::string dir = tmp.File("area");
  BlockFixture() { std::filesystem::create_directories(platform::ToOsPath(dir)); }
  // Leaves a bank with no objects, only a header that carries the stamp; that is enough for a
  // block to count it and take its version from it.
  void MakeObjBank(const std::string& name, int64_t stamp) {
    TKxObjBank b(dir + "/" + name, comm);
    b.Close(stamp);
  }
};

TEST_F(BlockFixture, FileSetsAndIntactness) {
  struct Case {
    std::vector<std::pair<std::string, int64_t>> files;
    int banks;
    bool intact;
    // Highest stamp of the set, not that of the last bank: stamps 3, 5 and 4 give 5, and no banks
    // give 0.
    uint32_t version;
  } cases[] = {
      {{{"00001.kxo", 3}, {"00002.kxo", 5}}, 2, true, 5},
      {{{"00001.kxo", 3}, {"00002.kxo", 5}, {"00004.kxo", 4}}, 3, false, 5},  // gap
      {{{"00001.KXO", 1}, {"Data_00002.tmp", 2}}, 2, true, 2},                // old prefix, any case
      {{}, 0, true, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(platform::ToOsPath(dir));
    std::filesystem::create_directories(platform::ToOsPath(dir));
    for (const auto& [name, stamp] : c.files) MakeObjBank(name, stamp);
    TKxsObjectsBlock block(dir, comm);
    EXPECT_EQ(block.BankCount(), c.banks);
    EXPECT_EQ(block.Intact(), c.intact);
    EXPECT_EQ(block.Version(), c.version);
  }
  TKxsObjectsBlock probe(dir, comm);
  EXPECT_EQ(probe.FileBankNumber("Data_00007.tmp"), 7u);
  EXPECT_EQ(probe.FileBankNumber("00003.kxa"), 0u);
}

TEST_F(BlockFixture, OpenStampMakesBlockNotIntact) {
  MakeObjBank("00001.kxo", 3);
  {
    TKxObjBank crashed(dir + "/00002.kxo", comm);
    crashed.OpenForWrite();  // dropped without a close, as a crash leaves it: stamp -1 on disk
  }
  {
    TKxsObjectsBlock block(dir, comm);
    EXPECT_FALSE(block.Intact());
    // Stamp -1 taken as unsigned 32 bits is 4294967295, which outranks the 3 of bank 1.
    EXPECT_EQ(block.Version(), 4294967295u);
  }
  // A bank held for writing by another handle is refused (after the seven attempts): in use, which is
  // no damage, so the block raises rather than reporting itself not intact.
  TKxObjBank held(dir + "/00001.kxo", comm);
  held.OpenForWrite();
  EXPECT_THROW(TKxsObjectsBlock busy(dir, comm), EBankLocked);
  held.Close(3);
}

TEST_F(BlockFixture, DamagedBankIsSetAsideWhileOpening) {
  MakeObjBank("00001.kxo", 3);
  std::string h(1024, ' ');
  // The stamp field starts at byte 25. Letters there make it unreadable as a number, and the file
  // is written by hand because a bank object would put a valid stamp in it.
  h.replace(25, 3, "zz9");
  std::ofstream(platform::ToOsPath(dir + "/00002.kxo"), std::ios::binary) << h;
  {
    TKxsObjectsBlock outside(dir, comm);  // not opening: the block is only not intact
    EXPECT_FALSE(outside.Intact());
    EXPECT_TRUE(std::filesystem::exists(platform::ToOsPath(dir + "/00002.kxo")));
  }
  comm.Opening = true;
  TKxsObjectsBlock block(dir, comm);
  // Bank 1 alone has no gap, yet the block must still report the loss of bank 2.
  EXPECT_FALSE(block.Intact());
  EXPECT_EQ(block.BankCount(), 1);
  EXPECT_FALSE(std::filesystem::exists(platform::ToOsPath(dir + "/00002.kxo")));
  int moved = 0;
  for (const auto& e : std::filesystem::directory_iterator(platform::ToOsPath(dir + "/damaged"))) {
    // rfind with position 0 tests for a prefix, so more may follow the time; the time itself is
    // predictable because the clock is fixed.
    EXPECT_EQ(e.path().filename().string().rfind("00002.kxo.20000101_000000", 0), 0u);
    std::ifstream f(e.path(), std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(got, h);  // the data is kept
    ++moved;
  }
  EXPECT_EQ(moved, 1);
}

TEST_F(BlockFixture, ByteStream) {
  TKxsObjDatBlock block(dir, comm);
  EXPECT_TRUE(block.IsEmpty());
  block.WriteBytes("abcdef", 6, 0);
  EXPECT_EQ(block.TotalSize(), 6);
  char buf[8];
  // Offset 4 of 6 leaves two bytes to read. buf is not initialised, so the six zeros must come
  // from ReadBytes.
  block.ReadBytes(buf, 8, 4);
  EXPECT_EQ(std::string(buf, 8), std::string("ef\0\0\0\0\0\0", 8));
  // Capacity 4096 - 1024 = 3072: a write across it spills into bank 2.
  std::string big(5000, 'x');
  block.WriteBytes(big.data(), 5000, 0);
  EXPECT_EQ(block.BankCount(), 2);
  EXPECT_EQ(block.Bank(1).DataSize(), 3072);
  EXPECT_EQ(block.TotalSize(), 5000);
  EXPECT_FALSE(block.SeekTo(false, false, 6000));
  EXPECT_THROW(block.SeekTo(false, true, 6000), EKxException);
  block.CloseAll(9);
  TKxsObjDatBlock again(dir, comm);
  EXPECT_TRUE(again.Intact());
  // Entries are 4 bytes: 5000 / 4 = 1250.
  EXPECT_EQ(again.EntryCount(), 1250);
  std::string back(5000, '\0');
  again.ReadBytes(back.data(), 5000, 0);
  EXPECT_EQ(back, big);
}

TEST_F(BlockFixture, DatTable) {
  TKxsDatTable t(comm);
  // List IDs count down from 0x7FFFFFFF, which is index 1, so this one is index 2 and the list
  // grows to two entries with the first still 0.
  t.Set(0x7FFFFFFE, 77);  // list index 2
  EXPECT_EQ(t.Get(0x7FFFFFFE), 77u);
  EXPECT_EQ(t.ListCount(), 2u);
  EXPECT_TRUE(t.ListsChanged);
  EXPECT_FALSE(t.ObjectsChanged);
  t.Set(3, 5);
  t.Set(250001, 9);  // far beyond the array: grown, not refused
  EXPECT_EQ(t.Get(250001), 9u);
  EXPECT_EQ(t.Get(250002), 0u);
  EXPECT_EQ(t.ObjectCount(), 250001u);
  TKxsObjDatBlock objs(dir, comm);
  TKxsListDatBlock lists(dir, comm);
  t.Save(objs, lists);
  // Two list entries of 4 bytes, the unused first one included, since an entry is found by its
  // place alone.
  EXPECT_EQ(lists.TotalSize(), 8);
  EXPECT_EQ(objs.TotalSize(), 250001 * 4);
  TKxsDatTable u(comm);
  u.Load(objs, lists);
  EXPECT_EQ(u.Get(0x7FFFFFFE), 77u);
  EXPECT_EQ(u.Get(0x7FFFFFFF), 0u);
  EXPECT_EQ(u.Get(3), 5u);
  EXPECT_EQ(u.Get(250001), 9u);
}

TEST_F(BlockFixture, MapTableAndMapHeader) {
  TKxsMapTable t;
  // Setting bank 5 in an empty table creates entries 1 to 4 as well, with 0 free.
  t.SetFree(5, 10);
  ASSERT_EQ(t.Count(), 5u);
  for (uint32_t b = 1; b <= 4; ++b) EXPECT_EQ(t.GetFree(b), 0u);
  EXPECT_EQ(t.GetFree(5), 10u);
  TKxsMapBlock map(dir, comm);
  map.SetObjectBankCount(3);
  EXPECT_EQ(map.BankCount(), 1);
  EXPECT_EQ(map.MapClusterSize(), 64);
  EXPECT_EQ(map.MapClustersPerBank(), 64);
  t.Save(map);
  map.CloseAll(1);
  TKxsMapBlock again(dir, comm);
  EXPECT_EQ(again.ObjectBankCount(), 3);
  EXPECT_EQ(again.StorageVersion(), 1);  // raised by the close after a change
  TKxsMapTable u;
  u.Load(again);
  EXPECT_EQ(u.GetFree(5), 10u);
}

// Damaged DAT and map banks: a cut body keeps the whole entries before the cut, a header field that is
// no longer a number marks the block not intact, a flipped body byte changes one entry (these banks
// carry no checksum) and nothing is read outside the file.
TEST_F(BlockFixture, DamagedDatAndMapBanks) {
  enum Kind { kDat, kMap };
  struct Case {
    const char* what;
    Kind kind;
    // Gets the whole file, header included: entry n starts at byte 1024 + (n - 1) * 4, low byte
    // first. Flipping 0x80 in byte 1027 thus turns 11 into 0x8000000B, and a cut to 1030 bytes
    // keeps entry 1 but only half of entry 2, which then reads 0.
    std::function<void(std::string&)> damage;
    // A cut header can stay intact: at 30 bytes the stamp's digit at byte 25 survives, whereas
    // flipping 0x40 in that digit leaves no number.
    bool intact;
    uint32_t first, second;  // entries 1 and 2 as read afterwards
  } cases[] = {
      {"DAT torn tail", kDat, [](std::string& b) { b.resize(1024 + 6); }, true, 11, 0},
      {"DAT torn inside the header", kDat, [](std::string& b) { b.resize(30); }, true, 0, 0},
      {"DAT header stamp flipped", kDat, [](std::string& b) { b[25] ^= 0x40; }, false, 0, 0},
      {"DAT record byte flipped", kDat, [](std::string& b) { b[1024 + 4] ^= 0x40; }, true, 11, 22 ^ 0x40},
      {"DAT record high byte flipped", kDat, [](std::string& b) { b[1024 + 3] ^= 0x80; }, true, 0x8000000B, 22},
      {"map torn tail", kMap, [](std::string& b) { b.resize(1024 + 7); }, true, 5, 0},
      {"map header version flipped", kMap, [](std::string& b) { b[90] ^= 0x40; }, false, 0, 0},
      {"map header counts cut", kMap, [](std::string& b) { b.resize(95); }, true, 0, 0},
      {"map record byte flipped", kMap, [](std::string& b) { b[1024] ^= 0x01; }, true, 4, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(platform::ToOsPath(dir));
    std::filesystem::create_directories(platform::ToOsPath(dir));
    std::string file;
    if (c.kind == kDat) {
      TKxsObjDatBlock objs(dir, comm);
      TKxsListDatBlock lists(dir, comm);
      TKxsDatTable t(comm);
      t.Set(1, 11);
      t.Set(2, 22);
      t.Save(objs, lists);
      objs.CloseAll(1);
      lists.CloseAll(1);
      file = dir + "/00001.kxa";
    } else {
      TKxsMapBlock map(dir, comm);
      TKxsMapTable t;
      t.SetFree(1, 5);
      t.SetFree(2, 6);
      t.Save(map);
      map.CloseAll(1);
      file = dir + "/00001.kxc";
    }
    std::string bytes = testing::ReadAll(file);
    // Header plus two entries. The damage offsets rely on this size, so a mismatch ends the test
    // before they are applied.
    ASSERT_EQ(bytes.size(), 1024u + 8u);
    c.damage(bytes);
    testing::WriteAll(file, bytes);
    if (c.kind == kDat) {
      TKxsObjDatBlock objs(dir, comm);
      TKxsListDatBlock lists(dir, comm);
      EXPECT_EQ(objs.Intact(), c.intact);
      TKxsDatTable t(comm);
      t.Load(objs, lists);
      EXPECT_EQ(t.Get(1), c.first);
      EXPECT_EQ(t.Get(2), c.second);
      EXPECT_EQ(t.Get(3), 0u);
    } else {
      TKxsMapBlock map(dir, comm);
      EXPECT_EQ(map.Intact(), c.intact);
      TKxsMapTable t;
      t.Load(map);
      EXPECT_EQ(t.GetFree(1), c.first);
      EXPECT_EQ(t.GetFree(2), c.second);
      EXPECT_EQ(t.GetFree(3), 0u);
    }
  }
}

TEST_F(BlockFixture, CopyToFlags) {
  MakeObjBank("00001.kxo", 3);
  MakeObjBank("00002.kxo", 3);
  const std::string arc = tmp.File("arc");
  TKxsObjectsBlock src(dir, comm);
  TKxsObjectsBlock target(arc, comm);
  src.CopyTo(1, target, 1);
  EXPECT_EQ(target.BankCount(), 2);
  target.CloseAll(0);
  { TKxObjBank extra(arc + "/00003.kxo", comm); extra.Close(3); }
  // Bank 3 was created through a separate object, so target learns of it only by scanning the
  // folder again.
  target.Rescan();
  EXPECT_EQ(target.BankCount(), 3);
  src.Bank(2).SetDataSize(64);  // bank 2 changes
  src.CloseAll(4);
  // 14 = 8 + 4 + 2 combines the three flags. Bank 3 exists only in the target and is dropped, so
  // the count falls from 3 to 2.
  src.CopyTo(1, target, 14);  // newer only, drop open and missing banks
  EXPECT_EQ(target.BankCount(), 2);
  EXPECT_TRUE(target.Intact());
  TKxsObjectsBlock restored(tmp.File("restored"), comm);
  target.CopyTo(2, restored, 1);
  EXPECT_EQ(restored.Bank(2).DataSize(), 64);
  EXPECT_EQ(restored.Bank(2).Stamp(), 4);
}

}  // namespace
}  // namespace kx
