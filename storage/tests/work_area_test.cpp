// Object placement in the work area and the optimiser's packing.
#include "storage/work_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "foundation/cells.h"
#include "foundation/tests/log_capture.h"
#include "foundation/zstream.h"
#include "platform/tests/temp_folder.h"
#include "storage/tests/store_crash_model.h"
#include "storage/tests/store_test_support.h"

namespace kx {
namespace {

using crash_model::MakeFilledObject;
using crash_model::SeedOf;

bool Logged(const testing::TLogCapture& log, const std::string& utf8) {
  for (const std::string& l : log.Get())
    if (l.find(utf8) != std::string::npos) return true;
  return false;
}

struct WorkAreaFixture : ::testing::Test {
  testing::TempFolder tmp;
  platform::TFixedClock clock;
  uint32_t version = 1;
  TKxsCommunicator comm;
  std::unique_ptr<TKxsWorkArea> wa;

  // `clusterSize`-byte clusters (64: 16 of them hold the header); `clusters` per bank.
  explicit WorkAreaFixture(int32_t clusters = 116, int32_t clusterSize = 64) : comm(Params(clusters, clusterSize), &clock) {
    comm.DBGuid(testing::kTestGuid);
    comm.SetVersionFunctions([this] { return version; }, [this] { return version; });
    Reopen();
  }
  static TKxSParams Params(int32_t clusters, int32_t clusterSize) {
    TKxSParams p;
    p.ClusterSize = clusterSize;
    p.ClustersByBank = clusters;
    return p;
  }
  void Reopen() {
    if (wa) wa->CloseArea();
    wa.reset();
    wa = std::make_unique<TKxsWorkArea>(tmp.File("wa"), comm);
    wa->LoadTables();
  }
  void Write(uint32_t id, uint32_t size, uint32_t seed) { wa->AreaObjWrite(id, MakeFilledObject(id, size, seed).get()); }
  TKxPrefix PrefixAt(uint32_t g) { return wa->ObjBank(wa->BankOf(g)).ReadPrefix(wa->ClusterOf(g)); }
  // Runs optimiser steps until one does nothing.
  int Pack() {
    int steps = 0;
    while (wa->OptimizerStep()) ++steps;
    return steps;
  }
  // The same, for an area whose optimiser might never end: false when it still steps after `limit`.
  bool PackWithin(int limit) {
    for (int steps = 0; steps < limit; ++steps)
      if (!wa->OptimizerStep()) return true;
    return false;
  }
  std::string ObjFile(int32_t bank) {
    char name[16];
    std::snprintf(name, sizeof name, "/%05d.kxo", bank);
    return tmp.File("wa") + name;
  }
  void ExpectSeeds(uint32_t from, uint32_t to, const std::vector<uint32_t>& freed = {}) {
    for (uint32_t id = from; id <= to; ++id) {
      if (std::find(freed.begin(), freed.end(), id) != freed.end()) {
        EXPECT_EQ(wa->AreaObjRead(id), nullptr);
        continue;
      }
      TObjectPtr o = wa->AreaObjRead(id);
      ASSERT_TRUE(o) << id;
      EXPECT_EQ(SeedOf(o.get()), id) << id;
    }
  }
};

TEST_F(WorkAreaFixture, PlacesRewritesMovesAndFrees) {
  testing::TLogCapture log;
  EXPECT_EQ(wa->D(), 100);
  Write(1, 100, 1);  // 112 bytes with the prefix: 2 clusters
  EXPECT_EQ(wa->CurrentBank(), 1);
  EXPECT_EQ(wa->Dat().Get(1), 1u);
  Write(2, 40, 2);
  EXPECT_EQ(wa->Dat().Get(2), 3u);

  // In the current bank a record that shrinks stays, its tail a free run counted free.
  Write(1, 20, 11);  // 32 bytes with the prefix: 1 cluster
  EXPECT_EQ(wa->Dat().Get(1), 1u);
  const TKxPrefix run = PrefixAt(2);
  EXPECT_TRUE(run.IsFreeRun());
  EXPECT_EQ(run.Size, 1u);
  EXPECT_EQ(wa->MapTable().GetFree(1), 1u);
  EXPECT_EQ(SeedOf(wa->AreaObjRead(1).get()), 11u);

  // After a clean close the bank is unchanged and no bank is current: a grown record moves to the end
  // of the bank chosen current, its old clusters counted free.
  Write(2, 100, 2);  // grows in the current bank: moves to the end
  EXPECT_EQ(wa->Dat().Get(2), 4u);
  EXPECT_EQ(wa->MapTable().GetFree(1), 2u);
  Reopen();
  EXPECT_EQ(wa->CurrentBank(), 0);
  Write(2, 200, 22);  // 4 clusters; the old 2 become free
  EXPECT_EQ(wa->Dat().Get(2), 6u);
  EXPECT_EQ(wa->MapTable().GetFree(1), 4u);
  EXPECT_EQ(wa->CurrentBank(), 1);
  EXPECT_EQ(SeedOf(wa->AreaObjRead(2).get()), 22u);

  // Freeing: the record's clusters count free; a second free only warns.
  wa->AreaObjFree(2);
  EXPECT_FALSE(wa->AreaObjExists(2));
  EXPECT_EQ(wa->AreaObjRead(2), nullptr);
  EXPECT_EQ(wa->MapTable().GetFree(1), 8u);
  wa->AreaObjFree(2);
  EXPECT_TRUE(Logged(log, "Warning. Освобождение дескриптора 2. Размещение объекта уже = 0."));

  // Lists live in the same banks, found through their own DAT array.
  wa->AreaObjWrite(0x7FFFFFFE, MakeFilledObject(0x7FFFFFFE, 48, 5).get());
  EXPECT_EQ(SeedOf(wa->AreaObjRead(0x7FFFFFFE).get()), 5u);
  Reopen();
  EXPECT_EQ(SeedOf(wa->AreaObjRead(0x7FFFFFFE).get()), 5u);
  EXPECT_EQ(SeedOf(wa->AreaObjRead(1).get()), 11u);
  wa->Check();
  EXPECT_TRUE(wa->Intact()) << wa->Status();
}

// A DAT entry damaged to lead into another record, inside one, or past the body names no place of its
// object: a write puts the object at a new place and a free counts nothing, so the record that lies
// there stays whole (before, the write rewrote it in place or raised).
TEST_F(WorkAreaFixture, AnEntryLeadingElsewhereNeitherOverwritesNorFrees) {
  testing::TLogCapture log;
  Write(1, 100, 1);  // two clusters each: a rewrite as long as object 2's record would stay in place
  Write(2, 100, 2);
  Write(3, 40, 3);
  const uint32_t second = wa->Dat().Get(2);
  struct Case {
    const char* what;
    uint32_t entry;
  } cases[] = {{"another record", second}, {"inside a record", second + 1}, {"past the body", 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t free = wa->MapTable().GetFree(1);
    wa->Dat().Set(1, c.entry);
    Write(1, 100, 11);
    EXPECT_NE(wa->Dat().Get(1), c.entry);
    EXPECT_EQ(SeedOf(wa->AreaObjRead(1).get()), 11u);
    ExpectSeeds(2, 3);
    EXPECT_EQ(wa->MapTable().GetFree(1), free);
    wa->Dat().Set(3, c.entry);  // a free through the same entry
    wa->AreaObjFree(3);
    EXPECT_EQ(wa->AreaObjRead(3), nullptr);
    EXPECT_EQ(wa->MapTable().GetFree(1), free);
    ExpectSeeds(2, 2);
    Write(3, 40, 3);
  }
  EXPECT_TRUE(Logged(log, "Место объекта ID=1 в таблице не ведет к его записи: объект записан на новое место"));
  EXPECT_TRUE(Logged(log, "Место объекта ID=3 в таблице не ведет к его записи: освобождена только ссылка"));
}

TEST_F(WorkAreaFixture, FullBanksGetANewCurrentBank) {
  for (uint32_t id = 1; id <= 100; ++id) Write(id, 40, id);  // one cluster each: bank 1 full
  EXPECT_EQ(wa->Objects().BankCount(), 1);
  Write(101, 40, 101);
  EXPECT_EQ(wa->Objects().BankCount(), 2);
  EXPECT_EQ(wa->CurrentBank(), 2);
  EXPECT_EQ(wa->Dat().Get(101), 101u);
  ExpectSeeds(1, 101);
}

// Runs of writes and frees leave the area as the same writes and frees one by one do: the same places,
// free counts and bank files. Each run mixes what a run meets: records appended one after another and
// into a new bank when the current one fills, an object written twice in one run (the second finds the
// first's record still held), rewrites in place, shrinking and growing, frees (of an ID without a place
// too), and after a reopen rewrites of banks no longer changing.
TEST_F(WorkAreaFixture, RunsOfWritesLeaveTheAreaAsSingleWritesDo) {
  TKxsWorkArea& single = *wa;
  TKxsWorkArea joined(tmp.File("joined"), comm);
  joined.LoadTables();
  std::vector<TObjectPtr> objects;
  auto item = [&](uint32_t id, uint32_t size, uint32_t seed) {
    objects.push_back(MakeFilledObject(id, size, seed));
    return TStoreWrite{id, objects.back().get()};
  };
  auto apply = [&](TKxsWorkArea& area, const std::vector<TStoreWrite>& run, bool many) {
    if (many) return area.AreaWriteMany(run);
    for (const TStoreWrite& w : run)
      if (w.Object) area.AreaObjWrite(w.Id, w.Object);
      else if (area.AreaObjExists(w.Id)) area.AreaObjFree(w.Id);
  };
  std::vector<std::vector<TStoreWrite>> runs(4);
  for (uint32_t id = 1; id <= 60; ++id) runs[0].push_back(item(id, 40, id));
  runs[0].push_back(item(7, 100, 107));  // grows: moves to the end
  runs[0].push_back(item(7, 20, 207));   // shrinks in place behind the run
  for (uint32_t id = 61; id <= 120; ++id) runs[1].push_back(item(id, id % 3 ? 40 : 100, id));  // fills bank 1
  runs[1].push_back({5, nullptr});
  runs[1].push_back({5, nullptr});     // no place any more: nothing
  runs[1].push_back(item(6, 40, 306)); // in place
  runs[2].push_back(item(8, 100, 408));
  runs[2].push_back({9, nullptr});
  runs[2].push_back(item(130, 40, 130));
  runs[3] = runs[2];  // after a reopen: the banks no longer change, so rewrites move
  runs[3].push_back(item(5, 40, 505));
  for (size_t r = 0; r < runs.size(); ++r) {
    SCOPED_TRACE(r);
    if (r == 3) {
      single.CloseArea();
      joined.CloseArea();
      single.LoadTables();
      joined.LoadTables();
    }
    apply(single, runs[r], false);
    apply(joined, runs[r], true);
    for (uint32_t id = 1; id <= 130; ++id) {
      ASSERT_EQ(joined.Dat().Get(id), single.Dat().Get(id)) << id;
      if (!single.Dat().Get(id)) continue;
      ASSERT_EQ(ObjectBytes(joined.AreaObjRead(id).get()), ObjectBytes(single.AreaObjRead(id).get())) << id;
    }
    ASSERT_EQ(joined.Objects().BankCount(), single.Objects().BankCount());
    for (int32_t bank = 1; bank <= single.Objects().BankCount(); ++bank)
      EXPECT_EQ(joined.MapTable().GetFree(uint32_t(bank)), single.MapTable().GetFree(uint32_t(bank))) << bank;
  }
  EXPECT_GE(single.Objects().BankCount(), 2);
  single.CloseArea();
  joined.CloseArea();
  for (int32_t bank = 1; bank <= single.Objects().BankCount(); ++bank) {
    char name[16];
    std::snprintf(name, sizeof name, "/%05d.kxo", bank);
    EXPECT_EQ(testing::ReadAll(tmp.File("joined") + name), testing::ReadAll(tmp.File("wa") + name)) << bank;
  }
  wa.reset();
}

// The clusters of a new store.
struct SmallClusterWorkAreaFixture : WorkAreaFixture {
  SmallClusterWorkAreaFixture() : WorkAreaFixture(1088, 16) {}  // 64 header clusters: D = 1024
  // The prefix and stored bytes of the record at global cluster g, straight from the bank file.
  std::pair<TKxPrefix, std::string> RecordAt(uint32_t g) {
    const std::string file = testing::ReadAll(ObjFile(wa->BankOf(g)));
    const size_t at = 1024 + size_t(wa->ClusterOf(g) - 1) * 16;
    const TKxPrefix p{DecodeFixed32(file.data() + at), DecodeFixed32(file.data() + at + 4),
                      DecodeFixed32(file.data() + at + 8)};
    return {p, file.substr(at + 12, p.Size)};
  }
  static uint32_t Clusters(uint32_t stored) { return (stored + 12 + 15) / 16; }
};

// A container of 122 bytes, its payload zero but for the id: nine 16-byte clusters stored plain.
TObjectPtr SparseObject(uint32_t id) {
  TObjectPtr o(CreateObjectCell(122 - kObjectHeaderSize));
  EncodeFixed32(GetObjectHeaderData(o.get()), id);
  return o;
}

// A record is stored zipped when that takes fewer clusters: {Size, CRC, ID} of the stored bytes, then
// one zipped cell (its size and type 17 in the header word) holding the container's zlib stream. A
// record that zipping would not shorten by a cluster stays the container itself; the two kinds follow
// each other cluster by cluster and read back alike.
TEST_F(SmallClusterWorkAreaFixture, ARecordIsZippedWhenThatTakesFewerClusters) {
  TObjectPtr sparse = SparseObject(1);
  wa->AreaObjWrite(1, sparse.get());
  const auto [zp, zipped] = RecordAt(wa->Dat().Get(1));
  EXPECT_EQ(wa->Dat().Get(1), 1u);
  EXPECT_EQ(zp.ObjID, 1u);
  EXPECT_EQ(zp.Crc, KxCrc(zipped.data(), zipped.size()));
  ASSERT_GE(zipped.size(), 10u);
  EXPECT_EQ(DecodeFixed32(zipped.data()), uint32_t(zipped.size()) | (uint32_t(CELL_ZIPPED) << 24));
  EXPECT_EQ(uint8_t(zipped[4]), 0x78) << "a zlib stream's header";
  const TZBuffer inflated = ZDecompressBuffer(zipped.data() + 4, zipped.size() - 4);
  EXPECT_EQ(inflated.view(), ObjectBytes(sparse.get()));
  EXPECT_LT(Clusters(zp.Size), 9u);

  // 100 bytes that never repeat: zipping would save no cluster.
  TObjectPtr dense = MakeFilledObject(2, 100, 7);
  wa->AreaObjWrite(2, dense.get());
  EXPECT_EQ(wa->Dat().Get(2), 1 + Clusters(zp.Size));
  const auto [pp, plain] = RecordAt(wa->Dat().Get(2));
  EXPECT_EQ(pp.Size, 100u);
  EXPECT_EQ(plain, std::string(ObjectBytes(dense.get())));

  EXPECT_EQ(ObjectBytes(wa->AreaObjRead(1).get()), ObjectBytes(sparse.get()));
  EXPECT_EQ(ObjectBytes(wa->AreaObjRead(2).get()), ObjectBytes(dense.get()));

  // In the current bank the dense object rewritten sparse shrinks in place (its tail a free run); the
  // sparse one rewritten dense grows and moves to the end.
  wa->AreaObjWrite(2, SparseObject(2).get());
  EXPECT_EQ(wa->Dat().Get(2), 1 + Clusters(zp.Size));
  EXPECT_TRUE(PrefixAt(1 + Clusters(zp.Size) + Clusters(RecordAt(wa->Dat().Get(2)).first.Size)).IsFreeRun());
  wa->AreaObjWrite(1, MakeFilledObject(1, 122, 9).get());
  EXPECT_EQ(wa->Dat().Get(1), 1 + Clusters(zp.Size) + Clusters(100));
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(SeedOf(wa->AreaObjRead(1).get()), 9u) << pass;
    EXPECT_EQ(ObjectBytes(wa->AreaObjRead(2).get()), ObjectBytes(SparseObject(2).get())) << pass;
    Reopen();
  }
}

// Stored bytes whose checksum holds but which do not unzip to an object are an error of the read.
TEST_F(SmallClusterWorkAreaFixture, AZippedRecordThatDoesNotUnzipToAnObjectRaises) {
  wa->AreaObjWrite(1, SparseObject(1).get());
  const uint32_t g = wa->Dat().Get(1);
  std::string bytes = RecordAt(g).second;
  bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5A);  // the stream damaged
  wa->ObjBank(wa->BankOf(g)).WriteRecord(bytes, wa->ClusterOf(g), 0, 1);
  EXPECT_THROW(wa->AreaObjRead(1), EKxException);
  TCellPtr text(ZipCell(TCellPtr(MakeStrCell(std::string(200, 'a'))).get()));  // a sound zip, not an object
  wa->ObjBank(wa->BankOf(g)).WriteRecord(std::string_view(reinterpret_cast<const char*>(text.get()), GetCellSize(text.get())),
                                        wa->ClusterOf(g), 0, 1);
  EXPECT_THROW(wa->AreaObjRead(1), EKxException);
  // The area goes on: the object written again reads.
  wa->AreaObjWrite(1, SparseObject(1).get());
  EXPECT_EQ(ObjectBytes(wa->AreaObjRead(1).get()), ObjectBytes(SparseObject(1).get()));
}

struct WideWorkAreaFixture : WorkAreaFixture {
  WideWorkAreaFixture() : WorkAreaFixture(1016) {}  // D = 1000
};

TEST_F(WideWorkAreaFixture, PackingThresholds) {
  WideWorkAreaFixture& f = *this;
  for (int i = 0; i < 4; ++i) f.wa->Objects().AddBank();
  ASSERT_EQ(f.wa->D(), 1000);
  struct Case {
    int32_t bank;
    uint32_t free;
    bool needs;
  } cases[] = {{1, 50, false}, {1, 51, true}, {4, 237, false}, {4, 238, true}, {2, 112, false}, {2, 113, true}};
  for (const Case& c : cases) {
    f.wa->MapTable().SetFree(uint32_t(c.bank), c.free);
    EXPECT_EQ(f.wa->NeedsPacking(c.bank), c.needs) << c.bank << " " << c.free;
  }
  f.wa->SetCurrentBank(4);
  EXPECT_FALSE(f.wa->NeedsPacking(4));  // never the current bank
  EXPECT_FALSE(f.wa->CanDissolve(4));
}

TEST_F(WorkAreaFixture, OneBankIsPackedAgainstItself) {
  for (uint32_t id = 1; id <= 100; ++id) Write(id, 40, id);
  const std::vector<uint32_t> freed = {10, 11, 12, 30, 31, 50};  // 6 % free
  for (uint32_t id : freed) wa->AreaObjFree(id);
  Reopen();
  ASSERT_TRUE(wa->NeedsPacking(1));
  Pack();
  EXPECT_EQ(wa->MoveCount(), 85u);  // every live record behind the first hole moved down
  for (uint32_t id = 1; id <= 100; ++id) {
    if (std::find(freed.begin(), freed.end(), id) == freed.end()) {
      EXPECT_LE(wa->Dat().Get(id), 94u) << id;
    }
  }
  ExpectSeeds(1, 100, freed);
  Reopen();
  ExpectSeeds(1, 100, freed);
  wa->Check();
  EXPECT_TRUE(wa->Intact()) << wa->Status();
}

// Bank 2 entirely free is chosen for packing and cut; bank 3, a quarter free, is then dissolved into it
// and cut in its turn.
TEST_F(WorkAreaFixture, FreedBankIsCutAndAnotherDissolved) {
  for (uint32_t id = 1; id <= 300; ++id) Write(id, 40, id);  // banks 1..3 full
  std::vector<uint32_t> freed;
  for (uint32_t id = 101; id <= 200; ++id) freed.push_back(id);
  for (uint32_t id = 201; id <= 300; id += 4) freed.push_back(id);
  for (uint32_t id : freed) wa->AreaObjFree(id);
  Reopen();
  Pack();
  EXPECT_EQ(wa->ObjBank(3).DataSize(), 0);
  EXPECT_EQ(wa->MapTable().GetFree(3), 0u);
  EXPECT_EQ(wa->ObjBank(2).ClusterCount(), 75);
  EXPECT_EQ(wa->MoveCount(), 75u);
  ExpectSeeds(1, 300, freed);
  Reopen();
  ExpectSeeds(1, 300, freed);
  wa->Check();
  EXPECT_TRUE(wa->Intact()) << wa->Status();
}

TEST_F(WorkAreaFixture, WriteThatTakesTheObjectFirstIsDetected) {
  testing::TLogCapture log;
  for (uint32_t id = 1; id <= 100; ++id) Write(id, 40, id);
  for (uint32_t id : {3u, 4u, 5u, 6u, 7u, 8u}) wa->AreaObjFree(id);
  Reopen();
  // Step until an object waits to be moved, then rewrite it (bigger, so it moves).
  uint32_t waiting = 0;
  for (int i = 0; i < 50 && !waiting; ++i) {
    wa->OptimizerStep();
    waiting = wa->ReadyObject();  // the first live record behind the holes: 9
  }
  ASSERT_EQ(waiting, 9u);
  Write(9, 200, 99);
  wa->OptimizerStep();
  EXPECT_TRUE(Logged(log, "Внимание! Очень редкая ситуация: поток записи выхватил объект у потока упаковки"));
  Pack();
  EXPECT_EQ(SeedOf(wa->AreaObjRead(9).get()), 99u);
  ExpectSeeds(10, 100);
}

// Bank 2, not the current bank and worth dissolving, cut inside the second cluster of its last record:
// the optimiser moves what it can read, steps past the cut record and leaves it where it is, and so
// comes to an end (before, reading the cut record raised out of the optimiser's step).
TEST_F(WorkAreaFixture, OptimizerEndsOverABankCutInsideItsLastRecord) {
  testing::TLogCapture log;
  for (uint32_t id = 1; id <= 100; ++id) Write(id, 40, id);    // bank 1 full, one cluster each
  for (uint32_t id = 101; id <= 110; ++id) Write(id, 200, id);  // bank 2: four clusters each, 110 at 37
  ASSERT_EQ(wa->Dat().Get(110), 100u + 37u);
  wa->CloseArea();
  wa.reset();
  std::string bytes = testing::ReadAll(ObjFile(2));
  bytes.resize(size_t(kBankHeaderSize) + 37 * 64 + 26);
  testing::WriteAll(ObjFile(2), bytes);
  Reopen();
  std::vector<uint32_t> freed;
  for (uint32_t id = 1; id <= 10; ++id) freed.push_back(id);
  for (uint32_t id = 101; id <= 105; ++id) freed.push_back(id);
  for (uint32_t id : freed) wa->AreaObjFree(id);
  Reopen();
  ASSERT_TRUE(wa->CanDissolve(2));
  ASSERT_TRUE(PackWithin(10000));
  EXPECT_TRUE(Logged(log, "Объект ID=110 не перемещен оптимизатором"));
  EXPECT_GT(wa->MoveCount(), 0u);
  EXPECT_EQ(wa->Dat().Get(110), 100u + 37u);
  EXPECT_THROW(wa->AreaObjRead(110), EKxException);
  Write(110, 40, 1110);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ExpectSeeds(1, 109, freed);
    EXPECT_EQ(SeedOf(wa->AreaObjRead(110).get()), 1110u);
    ASSERT_TRUE(PackWithin(10000));
    Reopen();
  }
}

// A record whose bytes no longer match their checksum is moved as it is: at its new place it still
// reads as damaged (before, the move wrote a checksum of the damaged bytes, and they read as the object).
TEST_F(WorkAreaFixture, ADamagedRecordMovedStaysDamaged) {
  for (uint32_t id = 1; id <= 100; ++id) Write(id, 40, id);
  for (uint32_t id = 3; id <= 8; ++id) wa->AreaObjFree(id);
  wa->CloseArea();
  wa.reset();
  std::string bytes = testing::ReadAll(ObjFile(1));
  bytes[size_t(kBankHeaderSize) + 8 * 64 + kPrefixSize + 39] ^= 0x10;  // the last byte of object 9
  testing::WriteAll(ObjFile(1), bytes);
  Reopen();
  ASSERT_TRUE(PackWithin(10000));
  EXPECT_EQ(wa->Dat().Get(9), 3u);
  EXPECT_THROW(wa->AreaObjRead(9), EKxException);
  ExpectSeeds(10, 100);
}

// Free counts of the map that contradict the records (the map is outside input): the optimiser comes to
// an end, and never cuts a bank that still holds live records.
TEST_F(WorkAreaFixture, OptimizerEndsOverFreeCountsThatDoNotHold) {
  struct Case {
    const char* what;
    int32_t bank;
    uint32_t free;
    uint32_t freedFirst;  // objects 1..n of bank 1 freed first, so that bank 2 is dissolved into it
  } cases[] = {{"a full bank counted half free", 1, 50, 0},
               {"a bank of live records counted empty", 2, 20, 0},
               {"a bank of live records counted empty, dissolved", 2, 20, 25},
               {"a bank counted above its clusters, dissolved", 2, 30, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wa.reset();
    std::filesystem::remove_all(platform::ToOsPath(tmp.File("wa")));
    Reopen();
    for (uint32_t id = 1; id <= 100; ++id) Write(id, 40, id);  // bank 1 full, one cluster each
    for (uint32_t id = 101; id <= 110; ++id) Write(id, 100, id);  // 20 clusters of bank 2
    std::vector<uint32_t> freed;
    for (uint32_t id = 1; id <= c.freedFirst; ++id) freed.push_back(id);
    for (uint32_t id : freed) wa->AreaObjFree(id);
    wa->MapTable().SetFree(uint32_t(c.bank), c.free);
    Reopen();
    EXPECT_TRUE(PackWithin(10000));
    ExpectSeeds(1, 110, freed);
    Reopen();
    ExpectSeeds(1, 110, freed);
  }
}

TEST_F(WorkAreaFixture, OptimizerThreadPacksUntilNothingIsLeft) {
  for (uint32_t id = 1; id <= 300; ++id) Write(id, 40, id);
  std::vector<uint32_t> freed;
  for (uint32_t id = 1; id <= 300; id += 4) freed.push_back(id);
  for (uint32_t id : freed) wa->AreaObjFree(id);
  Reopen();
  wa->StartOptimizer();
  EXPECT_TRUE(wa->OptimizerRunning());
  wa->WaitOptimizerIdle();
  EXPECT_GT(wa->MoveCount(), 0u);
  EXPECT_FALSE(wa->OptimizerStep());  // nothing left to do
  wa->StopOptimizer();
  EXPECT_FALSE(wa->OptimizerRunning());
  ExpectSeeds(1, 300, freed);
}

}  // namespace
}  // namespace kx
