// The bank store's life cycle and start-up situations, each reached from a store the test made and then
// damaged the way a crash or a broken disk would.
#include "storage/standart_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "foundation/tests/log_capture.h"
#include "platform/tests/temp_folder.h"
#include "storage/tests/store_crash_model.h"
#include "storage/tests/store_test_support.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using crash_model::Commit;
using crash_model::ExpectedSeed;
using crash_model::Replay;
using crash_model::SeedOf;

struct StoreFixture : ::testing::Test {
  testing::TempFolder tmp;
  platform::TFixedClock clock{{2026, 12, 12, 10, 0, 0}};
  testing::TLogCapture log;
  TKxSParams params;

  StoreFixture() {
    params.WorkPath = tmp.File("kxs/WorkArea");
    params.RollBackPath = tmp.File("kxs/RollBack");
    params.ClusterSize = 64;
    params.ClustersByBank = 64;  // 3 KiB bodies: several banks after a few dozen objects
    params.RollBackPointFrequency = 0;
  }
  std::unique_ptr<TStandartKxStore> Started() {
    auto s = std::make_unique<TStandartKxStore>(params, &clock);
    s->Open();
    s->Start();
    return s;
  }
  // Drops the store as a crash would: nothing is closed or written.
  static void Crash(std::unique_ptr<TStandartKxStore>& s) { s.reset(); }
  static void CleanStop(std::unique_ptr<TStandartKxStore>& s) {
    s->Stop();
    s->Close();
    s.reset();
  }
  void ExpectObjectsAt(TStandartKxStore& s, uint32_t v) {
    for (uint32_t id = 1; id <= v; ++id) {
      TObjectPtr o = s.ObjRead(id);
      ASSERT_TRUE(o) << "object " << id << " after " << v;
      EXPECT_EQ(SeedOf(o.get()), ExpectedSeed(id, v)) << "object " << id << " after " << v;
    }
  }
  // Whether a line from the `from`-th on holds the text.
  bool Logged(const std::string& utf8, size_t from = 0) const {
    const std::vector<std::string> lines = log.Get();
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].find(utf8) != std::string::npos) return true;
    return false;
  }
  std::string Os(const std::string& p) const { return platform::ToOsPath(p); }
  std::vector<std::string> Points() const {
    std::vector<std::string> v;
    if (fs::exists(Os(params.RollBackPath)))
      for (const auto& e : fs::directory_iterator(Os(params.RollBackPath)))
        if (e.path().filename() != "Store.lock") v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
  void ExpectRaised(const std::string& utf8) {
    auto s = std::make_unique<TStandartKxStore>(params, &clock);
    s->Open();
    try {
      s->Start();
      ADD_FAILURE() << "started; expected: " << utf8;
    } catch (const EKxException& e) {
      EXPECT_EQ(ToUtf8(e.what()), utf8);
    }
    EXPECT_EQ(s->State(), kssOpen);
  }
};

TEST_F(StoreFixture, FreshMachineFirstTransactionAndSecondStart) {
  auto s = Started();
  EXPECT_EQ(s->State(), kssWorking);
  EXPECT_EQ(s->NextIDO(), 1u);
  EXPECT_EQ(s->NextIDL(), 0x7FFFFFFFu);
  EXPECT_TRUE(fs::is_directory(Os(params.WorkPath)));
  EXPECT_TRUE(fs::is_directory(Os(params.WorkPath + "/arc")));
  EXPECT_TRUE(fs::is_directory(Os(params.RollBackPath)));
  EXPECT_TRUE(Points().empty());  // no checkpoint before the first transaction
  EXPECT_TRUE(Logged("Внимание! Резервное хранилище не задано."));
  Commit(*s, 1);
  ASSERT_EQ(Points(), std::vector<std::string>{"2026-12-12_000001"});
  const std::string point = params.RollBackPath + "/2026-12-12_000001";
  EXPECT_TRUE(fs::exists(Os(point + "/00001.kxj")));
  EXPECT_FALSE(fs::exists(Os(point + "/00001.kxo")));  // made without data
  EXPECT_EQ(testing::ReadAll(point + "/Info.ini"),
            std::string("[main]\r\nname="_cp) + std::string(kFirstPointName) + "\r\ntime=12.12.2026 10:00:00\r\n");
  for (uint32_t v = 2; v <= 40; ++v) Commit(*s, v);
  ExpectObjectsAt(*s, 40);
  CleanStop(s);
  EXPECT_TRUE(fs::exists(Os(params.WorkPath + "/arc/00001.kxo")));

  s = Started();
  EXPECT_EQ(s->State(), kssWorking);
  EXPECT_EQ(s->DBVersion(), 40u);
  EXPECT_EQ(s->NextIDO(), 41u);
  ExpectObjectsAt(*s, 40);
  EXPECT_EQ(s->GetLastTransID(), 40u);
  EXPECT_EQ(ObjectHeaderID(s->ReadTrans(17).get()), 17u);
  EXPECT_FALSE(Logged("Ситуация"));
  CleanStop(s);
}

// The default folders (kxs\WorkArea and kxs\RollBack under the working folder), none existing: state 2
// with an empty work area and its "arc"; the first transaction makes the first point; a second start
// finds them.
TEST_F(StoreFixture, DefaultFoldersOnAFreshMachine) {
  const TKxSParams defaults = KxSParamsFromConfig();
  EXPECT_TRUE(defaults.FullJournalPath.empty());
  {
    TStandartKxStore s(defaults, &clock);
    s.Open();
    s.Start();
    EXPECT_EQ(s.State(), kssWorking);
    EXPECT_TRUE(fs::is_directory(tmp.Path() / "kxs" / "WorkArea" / "arc"));
    EXPECT_TRUE(fs::is_directory(tmp.Path() / "kxs" / "RollBack"));
    Commit(s, 1);
    EXPECT_TRUE(fs::exists(tmp.Path() / "kxs" / "RollBack" / "2026-12-12_000001" / "00001.kxj"));
    s.Stop();
    s.Close();
  }
  TStandartKxStore s(defaults, &clock);
  s.Open();
  s.Start();
  EXPECT_EQ(s.State(), kssWorking);
  EXPECT_EQ(s.DBVersion(), 1u);
  ExpectObjectsAt(s, 1);
  EXPECT_TRUE(fs::exists(tmp.Path() / "kxs" / "WorkArea" / "arc" / "00001.kxo"));
  s.Stop();
  s.Close();
}

// Fault mended: a crash before the first archive leaves an empty archive, a work area with open banks
// and the first point holding only the journal; the store starts empty and re-executes from 1.
TEST_F(StoreFixture, CrashBeforeTheFirstArchiveReplaysTheWholeJournal) {
  auto s = Started();
  for (uint32_t v = 1; v <= 12; ++v) Commit(*s, v);
  Crash(s);
  s = Started();
  ASSERT_EQ(s->State(), kssReexec);
  EXPECT_EQ(s->GetReexecFirstID(), 1u);
  EXPECT_EQ(s->GetReexecLastID(), 12u);
  EXPECT_EQ(Replay(*s), 12u);
  ExpectObjectsAt(*s, 12);
  s->Stop();
  s->Start();
  EXPECT_EQ(s->State(), kssWorking);
  ExpectObjectsAt(*s, 12);
  CleanStop(s);
}

// Transaction numbers are unsigned 32-bit: a journal that goes on past 10^8, past 2^31 and up to
// 4294967295 keeps its banks' stamps whole, so its hot point stays sound through a clean stop and a
// second start, and a crash after it is re-executed from the archive.
TEST_F(StoreFixture, AJournalNumberedPastTwoToThe31IsSound) {
  // A record that writes no object: only its number matters here.
  const auto commit = [](TStandartKxStore& s, uint32_t v) {
    TObjectPtr t(CreateObjectCell(8));
    uint8_t* d = GetObjectHeaderData(t.get());
    EncodeFixed32(d, v);
    EncodeFixed32(d + 4, 0);
    s.TransWrite(v, t.get(), true);
    s.SetDBVersion(v);
  };
  for (const uint32_t first : {99999990u, 0x7FFFFFF8u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(first);
    fs::remove_all(Os(tmp.File("kxs")));
    const uint32_t middle = first + 7, last = first + 15;
    auto s = Started();
    for (uint32_t v = 1; v <= 3; ++v) Commit(*s, v);
    for (uint32_t v = first; v <= middle; ++v) commit(*s, v);
    CleanStop(s);
    size_t from = log.Get().size();
    s = Started();
    EXPECT_EQ(s->State(), kssWorking);
    EXPECT_EQ(s->DBVersion(), middle);
    EXPECT_FALSE(Logged("Ситуация", from));
    for (uint32_t v = middle + 1;; ++v) {
      commit(*s, v);
      if (v == last) break;  // 4294967295 is the last number there is
    }
    EXPECT_EQ(s->GetLastTransID(), last);
    EXPECT_EQ(ObjectHeaderID(s->ReadTrans(first + 1).get()), first + 1);
    Crash(s);
    from = log.Get().size();
    s = Started();
    ASSERT_EQ(s->State(), kssReexec);
    EXPECT_EQ(s->GetReexecFirstID(), middle + 1);
    EXPECT_EQ(s->GetReexecLastID(), last);
    EXPECT_EQ(Replay(*s), last);
    s->Stop();
    s->Start();
    EXPECT_EQ(s->State(), kssWorking);
    EXPECT_EQ(s->DBVersion(), last);
    EXPECT_FALSE(Logged("Нет горячей точки", from));
    CleanStop(s);
  }
}

// Situation 4: the work area shows -1 after a crash, the archive is sound; the journal beyond the
// archive is re-executed from archive version + 1.
TEST_F(StoreFixture, CrashRestoresFromTheArchiveAndReexecutes) {
  auto s = Started();
  for (uint32_t v = 1; v <= 20; ++v) Commit(*s, v);
  CleanStop(s);
  s = Started();
  for (uint32_t v = 21; v <= 30; ++v) Commit(*s, v);
  Crash(s);
  s = Started();
  EXPECT_TRUE(Logged("Начало работы. Ситуация 1.3. Рабочая область завалена или пуста"));
  EXPECT_TRUE(Logged("Восстановление из архива: Начало работы. Ситуация 4. Архив целостный, данные завалены."));
  ASSERT_EQ(s->State(), kssReexec);
  EXPECT_EQ(s->GetReexecFirstID(), 21u);
  EXPECT_EQ(s->GetReexecLastID(), 30u);
  ExpectObjectsAt(*s, 20);
  EXPECT_EQ(Replay(*s), 30u);
  ExpectObjectsAt(*s, 30);
  s->Stop();
  s->Start();
  EXPECT_EQ(s->State(), kssWorking);
  ExpectObjectsAt(*s, 30);
  CleanStop(s);
}

// A process killed between a bank's last write and its close leaves newer data under the bank's old
// change count. The archive copies only banks whose count grew, so it would keep its older map beside the
// newer banks; it is then copied whole, and the store starts.
TEST_F(StoreFixture, AnArchiveCopyThatMissesANewerBankIsMadeWhole) {
  auto s = Started();
  for (uint32_t v = 1; v <= 20; ++v) Commit(*s, v);
  CleanStop(s);
  {
    // The archive's map bank claims more changes than the work area's will have.
    std::fstream f(Os(params.WorkPath + "/arc/00001.kxc"), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open());
    f.seekp(80);
    f.write("999     ", 8);
  }
  params.NotArc = true;  // the next stop leaves the archive at 20
  s = Started();
  for (uint32_t v = 21; v <= 30; ++v) Commit(*s, v);
  CleanStop(s);
  params.NotArc = false;
  const size_t from = log.Get().size();
  s = Started();
  EXPECT_TRUE(Logged("Ситуация 3. Архив младше рабочей области", from));
  EXPECT_TRUE(Logged("архив копируется целиком", from));
  EXPECT_EQ(s->State(), kssWorking);
  ExpectObjectsAt(*s, 30);
  CleanStop(s);
  // The archive alone now brings the work area back at 30.
  fs::remove_all(Os(params.WorkPath + "/00001.kxc"));
  s = Started();
  ExpectObjectsAt(*s, 30);
  CleanStop(s);
}

// Situation 7: work area and archive both broken, a hot point with data: both come back from it.
TEST_F(StoreFixture, BrokenWorkAreaAndArchiveComeBackFromTheHotPoint) {
  params.RollBackPointFrequency = 5;
  auto s = Started();
  for (uint32_t v = 1; v <= 10; ++v) Commit(*s, v);
  CleanStop(s);
  s = Started();  // 10 transactions since the first point: a checkpoint with the archive's data
  ASSERT_EQ(Points().size(), 2u);
  for (uint32_t v = 11; v <= 14; ++v) Commit(*s, v);
  Crash(s);
  fs::remove(Os(params.WorkPath + "/arc/00001.kxa"));
  s = Started();
  EXPECT_TRUE(Logged("Ситуация 7. Архив и данные завалены или пусты -> восстановление данных из контрольной точки."));
  ASSERT_EQ(s->State(), kssReexec);
  EXPECT_EQ(s->GetReexecFirstID(), 11u);
  EXPECT_EQ(Replay(*s), 14u);
  ExpectObjectsAt(*s, 14);
  CleanStop(s);
  s = Started();
  EXPECT_EQ(s->State(), kssWorking);
  ExpectObjectsAt(*s, 14);
  CleanStop(s);
}

// Situations 1.2 then 2: no hot point, the archive damaged, the work area sound: the archive is rebuilt
// and a first point made from the existing data.
TEST_F(StoreFixture, DamagedArchiveWithoutHotPointIsRebuilt) {
  auto s = Started();
  for (uint32_t v = 1; v <= 8; ++v) Commit(*s, v);
  CleanStop(s);
  fs::remove_all(Os(params.RollBackPath));
  std::string bank = testing::ReadAll(params.WorkPath + "/arc/00001.kxo");
  bank[25] = '-';
  bank[26] = '1';  // left open
  testing::WriteAll(params.WorkPath + "/arc/00001.kxo", bank);
  s = Started();
  EXPECT_TRUE(Logged("Начало работы. Ситуация 1.2. Архив завален или пуст -> Удаление данных архива."));
  EXPECT_TRUE(Logged("Архивирование: Начало работы. Ситуация 2. Целостные даннные и заваленный архив"));
  EXPECT_TRUE(Logged("Внимание! Создана первая контрольная точка из существующих данных."));
  EXPECT_EQ(s->State(), kssWorking);
  EXPECT_EQ(Points().size(), 1u);
  ExpectObjectsAt(*s, 8);
  CleanStop(s);
  s = Started();
  EXPECT_EQ(s->State(), kssWorking);
  CleanStop(s);
}

// A first start cut short leaves the work area's first bank begun (open) and nothing else, the rollback
// folder empty or holding an unfinished point. Such a store never committed anything: it starts as new,
// the files left moved aside whole, takes commits and starts again. One that once set a point aside has
// had data, and stays refused (situation 1.1).
TEST_F(StoreFixture, AFirstStartCutShortStartsAsNew) {
  // The bank as the objects of a first transaction reach it (its journal record never written).
  auto s = Started();
  Commit(*s, 1);
  std::string bank = testing::ReadAll(params.WorkPath + "/00001.kxo");
  Crash(s);
  bank[25] = '-';
  bank[26] = '1';  // left open
  const struct {
    const char* name;
    const char* extra;  // a file or folder the rollback folder also holds
    bool startsAsNew;
  } cases[] = {
      {"empty rollback folder", nullptr, true},
      {"unfinished point", "2026-12-12_000001/.Info.ini.~tmp4711", true},
      {"a point set aside", "damaged/2026-12-12_000001.20261212_100000/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Os(tmp.File("kxs")));
    fs::create_directories(Os(params.WorkPath));
    fs::create_directories(Os(params.RollBackPath));
    testing::WriteAll(params.WorkPath + "/00001.kxo", bank);
    if (c.extra) {
      const std::string extra = params.RollBackPath + "/" + c.extra;
      if (extra.back() == '/') {
        fs::create_directories(Os(extra));
      } else {
        fs::create_directories(fs::path(Os(extra)).parent_path());
        testing::WriteAll(extra, "[main]\r\nna");
      }
    }
    const size_t before = log.Get().size();
    if (!c.startsAsNew) {
      ExpectRaised("Начало работы. Ситуация 1.1. Нет горячей точки восстановления, данные и архив не корректны.. Оратитесь в службу поддержки.");
      EXPECT_TRUE(fs::exists(Os(params.WorkPath + "/00001.kxo"))) << "nothing moved";
      continue;
    }
    s = Started();
    EXPECT_EQ(s->State(), kssWorking);
    EXPECT_EQ(s->DBVersion(), 0u);
    EXPECT_TRUE(Logged("хранилище создается заново, оставшиеся файлы перенесены в", before));
    EXPECT_EQ(testing::ReadAll(params.WorkPath + ".aside/first_start_1/00001.kxo"), bank) << "the files left are kept";
    for (uint32_t v = 1; v <= 3; ++v) Commit(*s, v);
    CleanStop(s);
    s = Started();
    EXPECT_EQ(s->State(), kssWorking);
    ExpectObjectsAt(*s, 3);
    CleanStop(s);
    fs::remove_all(Os(params.WorkPath + ".aside"));
  }
}

// Situation 3: a stop without archiving (NotArc) leaves the archive older than the work area; the next
// start brings it up to date.
TEST_F(StoreFixture, OlderArchiveIsBroughtUpToDate) {
  auto s = Started();
  for (uint32_t v = 1; v <= 5; ++v) Commit(*s, v);
  CleanStop(s);
  params.NotArc = true;
  s = Started();
  for (uint32_t v = 6; v <= 9; ++v) Commit(*s, v);
  CleanStop(s);
  params.NotArc = false;
  s = Started();
  EXPECT_TRUE(Logged("Архивирование: Начало работы. Ситуация 3. Архив младше рабочей области"));
  EXPECT_EQ(s->State(), kssWorking);
  EXPECT_EQ(s->ArchiveArea()->Version(), 9u);
  ExpectObjectsAt(*s, 9);
  CleanStop(s);
}

TEST_F(StoreFixture, ReadOnlyStoreWithBrokenWorkAreaRefusesToStart) {
  auto s = Started();
  for (uint32_t v = 1; v <= 5; ++v) Commit(*s, v);
  Crash(s);
  params.ReadOnly = true;
  ExpectRaised("Начало работы. Ситуация -1. В режиме только для чтения рабочая область завалена.");
  EXPECT_TRUE(Logged("Начало работы. Ситуация -1."));
}

// A damaged journal record of the hot point (the second, or the first with the work area kept), the
// work area's banks gone or not. After a clean stop the archive holds every transaction the journal
// names: a new point is made from it, the damaged point stays as an older one, and every object reads
// back. After a crash the journal's repair keeps the records before the damaged one. A damaged record in
// a closed bank of a journal that goes beyond the archive may hold what nothing else does: situation 1.
// Started, the store takes one more commit, survives a clean stop and a crash, and the journal goes on
// from the point it started on.
TEST_F(StoreFixture, DamagedJournalRecordOfTheHotPoint) {
  struct Case {
    const char* what;
    uint32_t archived;   // committed, then a clean stop (0: none)
    uint32_t crashedAt;  // committed after them, then a crash (0: none)
    int record;          // the damaged record of the first journal bank
    bool workAreaGone;
    uint32_t version;    // the version the store starts with (0: refused with situation 1)
    bool pointFromArchive;
  } cases[] = {
      {"clean stop", 12, 0, 2, true, 12, true},
      {"clean stop, the work area kept, the first record", 5, 0, 1, false, 5, true},
      {"clean stop, the journal in two banks", 60, 0, 2, true, 60, true},
      {"crash before any archive: repair keeps the first record", 0, 12, 2, true, 1, false},
      {"crash, a closed bank damaged, the journal beyond the archive", 20, 70, 2, true, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = tmp.File("d" + std::to_string(++n));
    params.WorkPath = root + "/kxs/WorkArea";
    params.RollBackPath = root + "/kxs/RollBack";
    const size_t logFrom = log.Get().size();
    auto s = Started();
    uint32_t v = 0;
    while (v < c.archived) Commit(*s, ++v);
    if (c.archived) {
      CleanStop(s);
      s = Started();
    }
    while (v < c.crashedAt) Commit(*s, ++v);
    Crash(s);
    if (c.workAreaGone)
      for (const auto& e : fs::directory_iterator(Os(params.WorkPath)))
        if (e.is_regular_file() && e.path().extension().string().rfind(".kx", 0) == 0) fs::remove(e.path());
    const std::string point = Points().front();
    const std::string journal = params.RollBackPath + "/" + point + "/00001.kxj";
    std::string bytes = testing::ReadAll(journal);
    size_t at = kBankHeaderSize;
    for (int r = 1; r < c.record; ++r) at += kPrefixSize + DecodeFixed32(bytes.data() + at);
    bytes.at(at + kPrefixSize + 24) ^= 0x40;  // inside the record's transaction
    testing::WriteAll(journal, bytes);
    if (c.version == 0) {
      ExpectRaised("Начало работы. Ситуация 1. Горячая точка восснановления содержит ошибки. Оратитесь в службу поддержки.");
      EXPECT_TRUE(Logged("ВНИМАНИЕ! Файл транзакций содержит ошибку данных!", logFrom));
      continue;
    }
    s = std::make_unique<TStandartKxStore>(params, &clock);
    s->Open();
    crash_model::StartAndCatchUp(*s);
    ASSERT_EQ(s->State(), kssWorking);
    EXPECT_EQ(s->DBVersion(), c.version);
    ExpectObjectsAt(*s, c.version);
    for (uint32_t id = c.version + 1; id <= v; ++id) EXPECT_FALSE(s->ObjRead(id)) << id;  // never another object
    EXPECT_EQ(Logged("новая контрольная точка из архива", logFrom), c.pointFromArchive);
    const std::vector<std::string> points = Points();
    if (c.pointFromArchive) {
      ASSERT_EQ(points.size(), 2u);
      EXPECT_EQ(points.front(), point);  // the damaged point kept as an older one
      EXPECT_EQ(testing::ReadAll(journal), bytes);
      EXPECT_EQ(s->GetLastTransID(), c.version);  // its last record is sound
    }
    Commit(*s, c.version + 1);
    CleanStop(s);
    s = Started();
    ASSERT_EQ(s->State(), kssWorking);
    ExpectObjectsAt(*s, c.version + 1);
    EXPECT_EQ(ObjectHeaderID(s->ReadTrans(c.version + 1).get()), c.version + 1);
    Commit(*s, c.version + 2);
    Crash(s);
    s = Started();
    ASSERT_EQ(s->State(), kssReexec);
    EXPECT_EQ(s->GetReexecFirstID(), c.version + 2);  // the stop archived c.version + 1
    EXPECT_EQ(Replay(*s), c.version + 2);
    ExpectObjectsAt(*s, c.version + 2);
    CleanStop(s);
  }
}

// The archive keeps the journal record of its version with the name of the point whose journal held it,
// and a point made from the archive keeps a copy; a file that is not exactly one whole record is not
// taken.
TEST_F(StoreFixture, TheArchiveKeepsTheLastRecordOfItsVersion) {
  auto s = Started();
  for (uint32_t v = 1; v <= 6; ++v) Commit(*s, v);
  CleanStop(s);
  const std::string file = testing::ReadAll(params.WorkPath + "/arc/LastTrans.kxr");
  TObjectPtr t6 = crash_model::MakeTransaction(6);
  const std::string packed(ObjectBytes(t6.get()));
  std::string prefix(kPrefixSize, '\0');
  EncodeFixed32(prefix.data(), uint32_t(packed.size()));
  EncodeFixed32(prefix.data() + 4, KxCrc(packed.data(), packed.size()));
  EncodeFixed32(prefix.data() + 8, 6);
  EXPECT_EQ(file, std::string("KxLastTr\x11\0\0\0" "2026-12-12_000001", 29) + prefix + packed);
  EXPECT_EQ(EncodeLastRecord("2026-12-12_000001", 6, packed), file);

  s = Started();
  s->MakeCheckpoint("", 0);  // made from the archive
  ASSERT_EQ(Points().size(), 2u);
  EXPECT_EQ(testing::ReadAll(params.RollBackPath + "/" + Points().back() + "/LastTrans.kxr"), file);
  EXPECT_EQ(s->GetLastTransID(), 6u);
  CleanStop(s);

  TLastRecord r;
  ASSERT_TRUE(DecodeLastRecord(file, r));
  EXPECT_EQ(r.Number, 6u);
  EXPECT_EQ(r.Origin, "2026-12-12_000001");
  EXPECT_EQ(std::string(ObjectBytes(r.Record.get())), packed);
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } damaged[] = {
      {"cut by a byte", [](std::string& b) { b.pop_back(); }},
      {"a byte more", [](std::string& b) { b += '\0'; }},
      {"a flipped record byte", [](std::string& b) { b.back() ^= 1; }},
      {"another magic", [](std::string& b) { b[0] = 'k'; }},
      {"an origin past its bound", [](std::string& b) { b[9] = 1; }},
      {"a size of 0", [](std::string& b) { b.replace(29, 4, std::string(4, '\0')); }},
      {"the prefix naming another number", [](std::string& b) { b[37] = 7; }},
      {"only the head", [](std::string& b) { b.resize(12); }},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    std::string bytes = file;
    d.damage(bytes);
    EXPECT_FALSE(DecodeLastRecord(bytes, r));
  }
}

// Transactions that carry the range of action identifiers they gave out (first, count) after the crash
// model's record: the next range starts after the last journal record's, as the engine takes it.
struct TActionIds {
  std::map<uint32_t, uint32_t> lastOf;  // transaction -> its last action identifier

  static uint32_t LastIn(const TCell* t) {
    const uint32_t n = GetObjectHeaderDataSize(t);
    if (n < 16) return 0;
    const uint8_t* d = GetObjectHeaderData(const_cast<PObject>(t));
    return DecodeFixed32(d + n - 8) + DecodeFixed32(d + n - 4) - 1;
  }
  static uint32_t Next(TCustomKxStore& s) {
    TObjectPtr last = s.GetLastTrans();
    return last ? LastIn(last.get()) + 1 : 1;
  }
  void Commit(TCustomKxStore& s, uint32_t v) {
    TObjectPtr base = crash_model::MakeTransaction(v);
    const uint32_t n = GetObjectHeaderDataSize(base.get());
    TObjectPtr t(CreateObjectCell(n + 8));
    uint8_t* d = GetObjectHeaderData(t.get());
    std::memcpy(d, GetObjectHeaderData(base.get()), n);
    const uint32_t first = Next(s), count = 1 + v % 3;
    EncodeFixed32(d + n, first);
    EncodeFixed32(d + n + 4, count);
    s.TransWrite(v, t.get(), true);
    crash_model::WriteObjectsOf(s, t.get());
    s.SetDBVersion(v);
    lastOf[v] = first + count - 1;
  }
  // The next identifiers the store gives lie above those of every transaction up to `version`.
  void ExpectNextAbove(TCustomKxStore& s, uint32_t version) const {
    uint32_t highest = 0;
    for (const auto& [v, last] : lastOf)
      if (v <= version) highest = std::max(highest, last);
    EXPECT_EQ(Next(s), highest + 1) << "after " << version;
  }
};

// A damaged record in a journal bank a crash left open (or one marked open), beneath transactions the
// archive holds: the bank's repair cuts the journal before it. The archive keeps its data, and since it
// keeps the last record of its version from that journal the next action identifiers follow those of
// every transaction it holds: a new point is made from it, the cut point stays as an older one. An
// archive without that record (written before it was kept) and a hot point older than the one the
// record came from (a return to an older point) take the data from the hot point, as before; when that
// newer point was not removed but set aside as damaged (its Info.ini unreadable), the archive keeps its
// data as for a cut journal. One more commit, a clean stop and a restart, then a crash and a restart:
// every object and the identifiers still follow.
TEST_F(StoreFixture, AJournalCutBeneathTheArchiveKeepsTheArchive) {
  struct Case {
    const char* what;
    uint32_t crashedAfter;  // commits after the archive's 20, then a crash; 0: the bank marked open
    bool recordGone;        // the archive's last record removed
    int newerPoint;  // a newer point made, the archive brought to 25 from it, then the point: 1 removed,
                     // 2 its Info.ini damaged (set aside at the start)
    uint32_t version;
    bool situation9;
    const char* logged;
  } cases[] = {
      {"a crash after three more commits", 3, false, 0, 20, false,
       "Журнал горячей точки Первая точка потерял транзакции 12..20, а целостный архив (версия 20) хранит их"},
      {"the bank marked open, nothing beyond the archive", 0, false, 0, 20, false, "потерял транзакции 12..20"},
      {"an archive without its last record", 3, true, 0, 11, true,
       "Архив (версия 20) не хранит последней записи журнала своей версии"},
      {"a return to an older point", 0, false, 1, 20, true,
       "Последняя запись архива (версия 25) взята из журнала точки 2026-12-12_000002, а горячая точка - 2026-12-12_000001"},
      {"a newer point set aside as damaged", 0, false, 2, 25, false,
       "Последняя запись архива (версия 25) взята из журнала точки 2026-12-12_000002, отложенной в damaged"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = tmp.File("j" + std::to_string(++n));
    params.WorkPath = root + "/kxs/WorkArea";
    params.RollBackPath = root + "/kxs/RollBack";
    TActionIds ids;
    auto s = Started();
    for (uint32_t v = 1; v <= 20; ++v) ids.Commit(*s, v);
    CleanStop(s);
    s = Started();
    const std::string journal = params.RollBackPath + "/2026-12-12_000001/00001.kxj";
    if (c.newerPoint) {
      s->MakeCheckpoint("", 0);
      for (uint32_t v = 21; v <= 25; ++v) ids.Commit(*s, v);
      CleanStop(s);
      const std::string newer = params.RollBackPath + "/2026-12-12_000002";
      if (c.newerPoint == 1)
        fs::remove_all(Os(newer));
      else
        testing::WriteAll(newer + "/Info.ini", "\xFF\xFE\x01garbage");
    } else {
      for (uint32_t v = 21; v <= 20 + c.crashedAfter; ++v) ids.Commit(*s, v);
      if (c.crashedAfter)
        Crash(s);
      else
        CleanStop(s);
      std::string bytes = testing::ReadAll(journal);
      size_t at = kBankHeaderSize;
      for (int r = 1; r < 12; ++r) at += kPrefixSize + DecodeFixed32(bytes.data() + at);
      bytes.at(at + kPrefixSize + 24) ^= 0x40;  // inside transaction 12
      if (!c.crashedAfter) bytes.replace(25, 8, "-1      ");
      testing::WriteAll(journal, bytes);
    }
    if (c.recordGone) fs::remove(Os(params.WorkPath + "/arc/LastTrans.kxr"));
    const size_t logFrom = log.Get().size();
    s = std::make_unique<TStandartKxStore>(params, &clock);
    s->Open();
    crash_model::StartAndCatchUp(*s);
    ASSERT_EQ(s->State(), kssWorking);
    EXPECT_EQ(s->DBVersion(), c.version);
    ExpectObjectsAt(*s, c.version);
    EXPECT_TRUE(Logged(c.logged, logFrom));
    EXPECT_EQ(Logged("Ситуация 9. ", logFrom), c.situation9);
    EXPECT_EQ(s->GetLastTransID(), c.version);
    ids.ExpectNextAbove(*s, c.version);
    if (c.newerPoint != 1) {
      EXPECT_TRUE(fs::exists(Os(journal)));  // the cut (or older) point kept
    }
    if (c.newerPoint == 2) {
      bool aside = false;  // the damaged point stays under damaged, untouched
      for (const auto& e : fs::directory_iterator(Os(params.RollBackPath + "/damaged")))
        aside = aside || e.path().filename().string().rfind("2026-12-12_000002.", 0) == 0;
      EXPECT_TRUE(aside);
    }
    ids.Commit(*s, c.version + 1);
    CleanStop(s);
    s = Started();
    ASSERT_EQ(s->State(), kssWorking);
    ExpectObjectsAt(*s, c.version + 1);
    ids.ExpectNextAbove(*s, c.version + 1);
    ids.Commit(*s, c.version + 2);
    Crash(s);
    s = std::make_unique<TStandartKxStore>(params, &clock);
    s->Open();
    crash_model::StartAndCatchUp(*s);
    ExpectObjectsAt(*s, c.version + 2);
    ids.ExpectNextAbove(*s, c.version + 2);
    CleanStop(s);
  }
}

// A map header whose geometry contradicts every bank while its fields stay within their ranges (a
// cluster of 1 byte, 99999999 clusters a bank; one no bank could have; or a cluster of 33554 bytes with
// the DAT banks cut inside their headers, so that no table is left to sample) refuses the start with a
// clear error: no commit is ever accepted by a store whose reads cannot succeed. With no archive and no
// checkpoint left to witness the geometry, a single object bank of a size no write leaves refuses it
// too, before anything is repaired. Mended, the store starts with every object.
TEST_F(StoreFixture, AMapGeometryContradictingTheBanksRefusesTheStart) {
  struct Case {
    const char* what;
    const char* clusterSize;
    const char* clustersPerBank;
    bool tablesCut;
    const char* refusal;
    bool referencesGone = false;  // no archive and no checkpoint left to compare the geometry with
    bool banksCut = false;        // object banks 1 and 2 cut to their headers, bank 3 torn
  } cases[] = {
      {"contradicting every bank", "1       ", "99999999", false,
       "Геометрия банков в карте рабочей области (кластер 1 байт, 99999999 кластеров"},
      {"no bank could have it", "64      ", "99999999", false,
       "Геометрия банков в карте рабочей области (кластер 64 байт, 99999999 кластеров в банке) не годится ни для одного банка"},
      {"the tables lost too", "33554   ", "64      ", true,
       "Геометрия банков в карте рабочей области (кластер 33554 байт, 64 кластеров в банке) противоречит карте Архив рабочей области (кластер 64 байт, 64 кластеров в банке)"},
      {"the tables lost, nothing to compare with", "33554   ", "64      ", true,
       "Геометрия банков в карте рабочей области (кластер 33554 байт, 64 кластеров в банке) противоречит банкам: банк объектов 00001.kxo (",
       true},
      {"the tables lost, nothing to compare with, one bank of three torn", "33554   ", "64      ", true,
       "Геометрия банков в карте рабочей области (кластер 33554 байт, 64 кластеров в банке) противоречит банкам: банк объектов 00003.kxo (",
       true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    params.WorkPath = tmp.File("g" + std::to_string(++n) + "/kxs/WorkArea");
    params.RollBackPath = tmp.File("g" + std::to_string(n) + "/kxs/RollBack");
    params.ClustersByBank = 64;
    auto s = Started();
    for (uint32_t v = 1; v <= 20; ++v) Commit(*s, v);
    CleanStop(s);
    std::vector<std::pair<std::string, std::string>> good;
    for (const char* name : {"/00001.kxc", "/00001.kxa", "/00001.kxl", "/00001.kxo", "/00002.kxo", "/00003.kxo"})
      good.push_back({params.WorkPath + name, testing::ReadAll(params.WorkPath + name)});
    std::string bad = good[0].second;
    bad.replace(100, 8, c.clusterSize);
    bad.replace(110, 8, c.clustersPerBank);
    testing::WriteAll(good[0].first, bad);
    if (c.tablesCut)
      for (size_t i = 1; i <= 2; ++i) testing::WriteAll(good[i].first, good[i].second.substr(0, 979));
    if (c.banksCut) {
      testing::WriteAll(good[3].first, good[3].second.substr(0, 1024));
      testing::WriteAll(good[4].first, good[4].second.substr(0, 1024));
      testing::WriteAll(good[5].first, good[5].second.substr(0, good[5].second.size() - 40));
    }
    if (c.referencesGone) {
      fs::remove_all(Os(params.RollBackPath));
      for (const auto& e : fs::directory_iterator(Os(params.WorkPath + "/arc"))) fs::remove(e.path());
    }
    s = std::make_unique<TStandartKxStore>(params, &clock);
    s->Open();
    try {
      s->Start();
      ADD_FAILURE() << "started over a contradicting geometry";
    } catch (const EKxException& e) {
      EXPECT_NE(ToUtf8(e.what()).find(c.refusal), std::string::npos) << ToUtf8(e.what());
    }
    EXPECT_NE(s->State(), kssWorking);
    s->Close();
    s.reset();
    for (const auto& [file, bytes] : good) testing::WriteAll(file, bytes);
    s = Started();
    ExpectObjectsAt(*s, 20);
    CleanStop(s);
  }
}

// A work area brought back from a single copy whose map records a geometry that contradicts its banks
// (the copy's own map then agrees with it): from the hot point (situation 7) with the point's tables
// cut to their headers, so that no object is left to sample, the records of the banks do not follow
// each other under that geometry; from the archive (situation 4), the hot point's map witnesses the
// right one. The start is refused and the data of the copy it came from stays as found (a journal the
// crash left open is repaired at every open).
TEST_F(StoreFixture, ASingleCopyWithAContradictingGeometryRefusesTheStart) {
  struct Case {
    const char* what;
    bool fromPoint;
    const char* refusal;
  } cases[] = {
      {"from the hot point, its tables cut", true,
       "Геометрия банков в карте рабочей области (кластер 1 байт, 99999999 кластеров в банке) противоречит банкам: записи не следуют друг за другом в 2 банках объектов из 3"},
      {"from the archive", false,
       "Геометрия банков в карте рабочей области (кластер 1 байт, 99999999 кластеров в банке) противоречит карте Контрольная точка "},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = tmp.File("c" + std::to_string(++n));
    params.WorkPath = root + "/kxs/WorkArea";
    params.RollBackPath = root + "/kxs/RollBack";
    auto s = Started();
    for (uint32_t v = 1; v <= 20; ++v) Commit(*s, v);
    CleanStop(s);
    s = Started();
    s->MakeCheckpoint("", 0);  // the hot point, holding the archive's data
    for (uint32_t v = 21; v <= 25; ++v) Commit(*s, v);
    Crash(s);  // the work area left open
    const std::string source = c.fromPoint ? params.RollBackPath + "/" + Points().back() : params.WorkPath + "/arc";
    std::string map = testing::ReadAll(source + "/00001.kxc");
    map.replace(100, 8, "1       ");
    map.replace(110, 8, "99999999");
    testing::WriteAll(source + "/00001.kxc", map);
    if (c.fromPoint) {
      for (const char* dat : {"/00001.kxa", "/00001.kxl"})
        testing::WriteAll(source + dat, testing::ReadAll(source + dat).substr(0, kBankHeaderSize));
      fs::remove(Os(params.WorkPath + "/arc/00001.kxc"));  // the archive damaged too: situation 7
    }
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(Os(source)))
      if (e.is_regular_file() && e.path().extension() != ".kxj")
        before[e.path().filename().string()] = testing::ReadAll(e.path().string());
    s = std::make_unique<TStandartKxStore>(params, &clock);
    s->Open();
    try {
      crash_model::StartAndCatchUp(*s);
      ADD_FAILURE() << "started over a contradicting geometry";
    } catch (const EKxException& e) {
      EXPECT_NE(ToUtf8(e.what()).find(c.refusal), std::string::npos) << ToUtf8(e.what());
    }
    EXPECT_NE(s->State(), kssWorking);
    s->Close();
    s.reset();
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(Os(source)))
      if (e.is_regular_file() && e.path().extension() != ".kxj")
        after[e.path().filename().string()] = testing::ReadAll(e.path().string());
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before) EXPECT_TRUE(after[name] == bytes) << name << " changed";
  }
}

// The object bank the next commits write to (the first with room) cut inside its last record, its
// header clean, so the start goes on with it; the cut falls inside the record's second cluster, at its
// edge (whole clusters left, the record still claiming one more) or inside its first cluster just after
// its prefix. New records go after what the cut
// record claims, and the cut record's object, written again smaller, goes to a new place instead of
// leaving a free run over them: every object reads back as committed, before and after a restart.
TEST_F(StoreFixture, CommitsOverAnObjectBankCutInsideItsLastRecordReadBack) {
  const std::string work = params.WorkPath, rollBack = params.RollBackPath;
  for (const int into : {26, 0, -44}) {
    SCOPED_TRACE(into);
    params.WorkPath = work + std::to_string(into);
    params.RollBackPath = rollBack + std::to_string(into);
    auto s = Started();
    for (uint32_t v = 1; v <= 16; ++v) Commit(*s, v);
    CleanStop(s);
    std::string bank, bytes;
    for (int n = 1; bank.empty(); ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "/%05d.kxo", n);
      ASSERT_TRUE(fs::exists(Os(params.WorkPath + name)));
      bytes = testing::ReadAll(params.WorkPath + name);
      if (bytes.size() < kBankHeaderSize + 48 * 64) bank = params.WorkPath + name;
    }
    size_t last = 0;  // the last record's start, walking the records by whole clusters
    for (size_t at = kBankHeaderSize; at + kPrefixSize <= bytes.size();) {
      const TKxPrefix p{DecodeFixed32(bytes.data() + at), DecodeFixed32(bytes.data() + at + 4),
                        DecodeFixed32(bytes.data() + at + 8)};
      if (!p.IsFreeRun()) last = at;
      at += p.IsFreeRun() ? 64 * std::max<uint32_t>(1, p.Size) : (kPrefixSize + p.Size + 63) / 64 * 64;
    }
    ASSERT_NE(last, 0u);
    const uint32_t cut = DecodeFixed32(bytes.data() + last + 8);
    ASSERT_GT(DecodeFixed32(bytes.data() + last), 64u - kPrefixSize);  // it reaches a second cluster
    bytes.resize(size_t(int(last) + 64 + into));
    testing::WriteAll(bank, bytes);

    s = Started();
    ASSERT_EQ(s->DBVersion(), 16u);
    std::map<uint32_t, uint32_t> seeds;  // what each object holds after the commits
    for (uint32_t v = 17; v <= 24; ++v) {
      TObjectPtr t = crash_model::MakeTransaction(v);
      s->TransWrite(v, t.get(), true);
      crash_model::WriteObjectsOf(*s, t.get());
      if (v == 17) s->ObjWrite(cut, crash_model::MakeFilledObject(cut, 40, 17).get());  // one cluster now
      s->SetDBVersion(v);
      for (const crash_model::TObjectPlan& o : crash_model::ObjectsOf(v)) seeds[o.id] = v;
      if (v == 17) seeds[cut] = std::max(seeds[cut], 17u);
    }
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      for (uint32_t id = 1; id <= 24; ++id) {
        const uint32_t expected = seeds.count(id) ? seeds[id] : ExpectedSeed(id, 16);
        TObjectPtr o;
        try {
          o = s->ObjRead(id);
        } catch (const EKxException& e) {
          ADD_FAILURE() << "object " << id << ": " << ToUtf8(e.what());
          continue;
        }
        ASSERT_TRUE(o) << id;
        EXPECT_EQ(SeedOf(o.get()), expected) << id;
      }
      CleanStop(s);
      if (round == 0) s = Started();
    }
  }
}

// Under a cluster size that does not divide the bank header, object banks are whole clusters header
// included: such a store restarts with every object, its banks taken for the right size.
TEST_F(StoreFixture, AClusterSizeNotDividingTheHeaderRestarts) {
  params.ClusterSize = 100;
  params.ClustersByBank = 40;
  auto s = Started();
  for (uint32_t v = 1; v <= 20; ++v) Commit(*s, v);
  CleanStop(s);
  s = Started();
  ExpectObjectsAt(*s, 20);
  Commit(*s, 21);
  CleanStop(s);
  fs::remove_all(Os(params.RollBackPath));  // nothing left to witness the geometry: the banks alone
  for (const auto& e : fs::directory_iterator(Os(params.WorkPath + "/arc"))) fs::remove(e.path());
  s = Started();
  ExpectObjectsAt(*s, 21);
  CleanStop(s);
}

// A work area left open by a crash with its map's geometry damaged: the start brings it back from the
// archive and reads it with the geometry the archive's banks were written with.
TEST_F(StoreFixture, AWorkAreaBroughtBackTakesTheGeometryOfItsBanks) {
  auto s = Started();
  for (uint32_t v = 1; v <= 20; ++v) Commit(*s, v);
  CleanStop(s);
  s = Started();
  for (uint32_t v = 21; v <= 25; ++v) Commit(*s, v);
  Crash(s);
  std::string map = testing::ReadAll(params.WorkPath + "/00001.kxc");
  map.replace(100, 8, "33554   ");
  testing::WriteAll(params.WorkPath + "/00001.kxc", map);
  s = std::make_unique<TStandartKxStore>(params, &clock);
  s->Open();
  crash_model::StartAndCatchUp(*s);
  EXPECT_TRUE(Logged("Ситуация 4. Архив целостный, данные завалены."));
  EXPECT_EQ(s->Comm().ClusterSize, 64);
  EXPECT_EQ(s->DBVersion(), 25u);
  ExpectObjectsAt(*s, 25);
  CleanStop(s);
}

// The type byte of each record in the work area's object banks, free runs skipped (100 a plain
// container, 17 a zipped one).
std::vector<uint8_t> RecordTypes(const std::string& workPath, int64_t clusterSize) {
  std::vector<uint8_t> types;
  for (int32_t bank = 1;; ++bank) {
    char name[16];
    std::snprintf(name, sizeof name, "/%05d.kxo", bank);
    if (!fs::exists(platform::ToOsPath(workPath + name))) break;
    const std::string body = testing::ReadAll(workPath + name).substr(1024);
    for (size_t at = 0; at + 16 <= body.size();) {
      const TKxPrefix p{DecodeFixed32(body.data() + at), DecodeFixed32(body.data() + at + 4),
                        DecodeFixed32(body.data() + at + 8)};
      if (p.IsFreeRun()) {
        at += size_t(std::max<uint32_t>(1, p.Size)) * size_t(clusterSize);
        continue;
      }
      if (p.Size == 0) break;
      types.push_back(uint8_t(body[at + 15]));
      at += size_t((p.Size + 12 + clusterSize - 1) / clusterSize * clusterSize);
    }
  }
  return types;
}

// A store made with 16-byte clusters and plain records opens under the default geometry with its own:
// its records read back, a new record is zipped at its 16-byte clusters where that saves one, and both
// kinds read after a restart.
TEST_F(StoreFixture, AStoreOfSixteenByteClustersAndPlainRecordsOpensWithItsOwn) {
  params.ClusterSize = 16;  // a geometry other than the defaults
  params.ClustersByBank = 0x100000;
  auto s = Started();
  for (uint32_t v = 1; v <= 20; ++v) Commit(*s, v);  // objects whose bytes do not repeat: stored plain
  CleanStop(s);
  const std::vector<uint8_t> before = RecordTypes(params.WorkPath, 16);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(std::count(before.begin(), before.end(), uint8_t(100)), std::ptrdiff_t(before.size()));

  const TKxSParams defaults;
  params.ClusterSize = defaults.ClusterSize;
  params.ClustersByBank = defaults.ClustersByBank;
  ASSERT_EQ(params.ClusterSize, 64);
  s = Started();
  EXPECT_EQ(s->Comm().ClusterSize, 16);
  EXPECT_EQ(s->Comm().ClustersPerBank, 0x100000);
  ExpectObjectsAt(*s, 20);
  TObjectPtr sparse(CreateObjectCell(300));  // mostly zero bytes: zipped into a few clusters
  SetObjectHeaderID(sparse.get(), 500);
  s->ObjWrite(500, sparse.get());
  Commit(*s, 21);
  CleanStop(s);
  const std::vector<uint8_t> after = RecordTypes(params.WorkPath, 16);
  EXPECT_EQ(std::count(after.begin(), after.end(), uint8_t(CELL_ZIPPED)), 1);

  s = Started();
  EXPECT_EQ(s->Comm().ClusterSize, 16);
  ExpectObjectsAt(*s, 21);
  EXPECT_EQ(ObjectBytes(s->ObjRead(500).get()), ObjectBytes(sparse.get()));
  CleanStop(s);
}

// A new store takes the default geometry and records it in its map bank's header: 64-byte clusters,
// 16 MiB banks.
TEST_F(StoreFixture, ANewStoreRecordsTheDefaultGeometryInItsMap) {
  const TKxSParams defaults;
  params.ClusterSize = defaults.ClusterSize;
  params.ClustersByBank = defaults.ClustersByBank;
  auto s = Started();
  Commit(*s, 1);
  EXPECT_EQ(s->Comm().BankSize(), 16u << 20);
  CleanStop(s);
  const std::string map = testing::ReadAll(params.WorkPath + "/00001.kxc");
  EXPECT_EQ(map.substr(100, 8), "64      ");
  EXPECT_EQ(map.substr(110, 8), "262144  ");
  s = Started();
  ExpectObjectsAt(*s, 1);
  CleanStop(s);
}

TEST_F(StoreFixture, CheckpointDueCounting) {
  auto s = Started();
  for (uint32_t v = 1; v <= 500; ++v) {
    TObjectPtr t = crash_model::MakeTransaction(v);
    s->TransWrite(v, t.get(), false);
    s->SetDBVersion(v);
  }
  s->MakeCheckpoint("", 2000);
  EXPECT_TRUE(Logged("До автоматического создания контрольной точки осталось 1500 транзакций из 2000. "));
  EXPECT_EQ(Points().size(), 1u);
  s->MakeCheckpoint("", 0);  // due: made from the archive, named by the count
  EXPECT_TRUE(Logged("Создание контрольной точки: Очередная точка 2"));
  CleanStop(s);
}

// Torn and flipped bytes in the work area, the archive and a checkpoint: the start either recovers
// through a situation, with every object as committed, or stops with an error of its own; reads after
// a start give the committed object or an error, never another object and never a crash.
TEST_F(StoreFixture, DamagedFilesRecoverOrStopWithText) {
  struct Case {
    const char* what;
    const char* file;  // under kxs/
    std::function<void(std::string&)> damage;
    bool wholeAgain;  // the start must bring every object of `version` back
    uint32_t version = 36;
  } cases[] = {
      {"work-area object bank: stamp not a number", "WorkArea/00001.kxo", [](std::string& b) { b[25] = 'x'; }, true},
      {"work-area map bank: count not a number", "WorkArea/00001.kxc", [](std::string& b) { b[120] = 'x'; }, true},
      {"work-area DAT bank: torn in its header", "WorkArea/00001.kxa", [](std::string& b) { b.resize(30); }, true},
      {"work-area object bank: left open", "WorkArea/00002.kxo", [](std::string& b) { b.replace(25, 8, "-1      "); }, true},
      {"work-area object bank: torn tail", "WorkArea/00002.kxo", [](std::string& b) { b.resize(b.size() - 1); }, false},
      {"work-area object bank: flipped record byte", "WorkArea/00001.kxo", [](std::string& b) { b[1024 + 30] ^= 1; }, false},
      {"archive map bank: torn header", "WorkArea/arc/00001.kxc", [](std::string& b) { b.resize(100); }, true},
      {"archive object bank: flipped stream byte", "WorkArea/arc/00001.kxo", [](std::string& b) { b[1100] ^= 0x10; }, true},
      {"archive DAT bank: removed", "WorkArea/arc/00001.kxl", [](std::string& b) { b.clear(); }, true},
      {"checkpoint Info.ini: name lost", "RollBack/2026-12-12_000001/Info.ini", [](std::string& b) { b = "[main]"; }, true},
      // The journal, cut back to transaction 35 beneath the archive's 36: the archive, holding the last
      // record of its version from that journal, is kept with a new point made from it.
      {"checkpoint journal: torn tail", "RollBack/2026-12-12_000002/00002.kxj", [](std::string& b) { b.resize(b.size() - 3); }, true},
      // A damaged hot point whose every transaction the archive holds: a new point is made from the archive.
      {"checkpoint journal: flipped prefix", "RollBack/2026-12-12_000002/00002.kxj", [](std::string& b) { b[1024 + 1] ^= 0x7F; }, true},
      {"checkpoint object bank: stamp open", "RollBack/2026-12-12_000002/00001.kxo", [](std::string& b) { b.replace(25, 8, "-1      "); }, true},
  };
  params.RollBackPointFrequency = 5;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    params.WorkPath = tmp.File("s" + std::to_string(++n) + "/kxs/WorkArea");
    params.RollBackPath = tmp.File("s" + std::to_string(n) + "/kxs/RollBack");
    auto s = Started();
    for (uint32_t v = 1; v <= 30; ++v) Commit(*s, v);
    CleanStop(s);
    s = Started();  // the second point, holding the archive's data
    for (uint32_t v = 31; v <= 36; ++v) Commit(*s, v);
    CleanStop(s);
    const std::string file = tmp.File("s" + std::to_string(n) + "/kxs/" + c.file);
    ASSERT_TRUE(fs::exists(Os(file)));
    std::string bytes = testing::ReadAll(file);
    c.damage(bytes);
    if (bytes.empty())
      fs::remove(Os(file));
    else
      testing::WriteAll(file, bytes);
    s = std::make_unique<TStandartKxStore>(params, &clock);
    try {
      s->Open();
      crash_model::StartAndCatchUp(*s);
    } catch (const EKxException& e) {
      EXPECT_FALSE(c.wholeAgain) << "stopped: " << ToUtf8(e.what());
      continue;
    }
    EXPECT_EQ(s->DBVersion(), c.version);
    for (uint32_t id = 1; id <= c.version; ++id) {
      try {
        TObjectPtr o = s->ObjRead(id);
        ASSERT_TRUE(o) << id;
        EXPECT_EQ(SeedOf(o.get()), ExpectedSeed(id, c.version)) << id;
      } catch (const EKxException& e) {
        EXPECT_FALSE(c.wholeAgain) << id << ": " << ToUtf8(e.what());
      }
    }
    s->Stop();
    s->Close();
  }
}

TEST_F(StoreFixture, ReserveAreaKeepsStep) {
  params.FullJournalPath = tmp.File("kxs/Reserve");
  auto s = Started();
  for (uint32_t v = 1; v <= 6; ++v) Commit(*s, v);
  CleanStop(s);
  s = Started();
  EXPECT_FALSE(Logged("Внимание! Резервное хранилище не задано."));
  EXPECT_EQ(s->Reserve()->Count(), 1);
  EXPECT_EQ(s->Reserve()->GetLastTransID(), 6u);
  EXPECT_EQ(ObjectHeaderID(s->Reserve()->ReadTrans(3).get()), 3u);
  CleanStop(s);
}

TEST_F(StoreFixture, StateChecksAndSnapshot) {
  TStandartKxStore s(params, &clock);
  EXPECT_THROW(s.Start(), EKxException);
  EXPECT_EQ(s.State(), kssClosed);
  s.Open();
  s.Start();
  EXPECT_THROW(s.Start(), EKxException);
  EXPECT_EQ(s.State(), kssWorking);
  EXPECT_TRUE(Logged("Хранилище данных: запуск.Cнимок данных: рабочая область: пусто;  архив: пусто;"));
  Commit(s, 1);
  EXPECT_NE(s.Snapshot().find(" 2026-12-12_000001: 2/"), std::string::npos) << ToUtf8(s.Snapshot());
  s.Stop();
  s.Close();
}

}  // namespace
}  // namespace kx
