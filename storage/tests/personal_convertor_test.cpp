// The conversion of a personal store (unitary data file and journal in "sdb") into the bank store under
// "kxs", checked by opening the bank store it made.
#include "storage/personal_convertor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "foundation/file_services.h"
#include "foundation/tests/log_capture.h"
#include "platform/byte_order.h"
#include "platform/tests/temp_folder.h"
#include "storage/standart_store.h"
#include "storage/tests/store_test_support.h"
#include "storage/tests/unitary_crash_model.h"
#include "storage/unitary_journal.h"
#include "storage/unitary_store.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Object `id` as version n writes it (the unitary crash model's record).
TObjectPtr Record(uint32_t id, uint32_t n) { return unitary_crash::MakeVersionRecord(id, n); }

TObjectPtr JournalRecord(uint32_t n) {
  TObjectPtr o(CreateObjectCell(20 + (n % 3) * 8));
  SetObjectHeaderID(o.get(), n);
  return o;
}

std::string Bytes(const TCell* o) { return std::string(ObjectBytes(o)); }

struct ConvertFixture : ::testing::Test {
  testing::TempFolder tmp;
  testing::TLogCapture log;
  platform::TFixedClock clock{{2026, 12, 12, 10, 0, 0}};
  std::unique_ptr<TObjServParams> params = CreateObjServParams();
  std::string dataName, journalName;

  ConvertFixture() {
    params->ClusterSize = 64;
    params->ClustersPerBank = 64;
    params->RollbackPointFrequency = 0;
    dataName = PersonalDataFileName();
    journalName = PersonalJournalFileName(*params);
  }
  std::string Os(const std::string& p) const { return platform::ToOsPath(p); }
  bool Exists(const std::string& p) const { return fs::exists(Os(p)); }
  int Logged(const std::string& utf8) const {
    int n = 0;
    for (const std::string& l : log.Get())
      if (l.find(utf8) != std::string::npos) ++n;
    return n;
  }

  // Objects 1..objects except every id in `holes`, lists 1..lists (by index), `versions` data versions
  // (every version rewrites every third object); the journal holds `transactions` records.
  void MakePersonal(uint32_t objects, std::vector<uint32_t> holes, uint32_t lists, uint32_t versions,
                    uint32_t transactions) {
    ForceDirectories(TPersonalObjectService_Sdb());
    if (versions) {
      TUnitaryStore s(dataName);
      for (uint32_t n = 1; n <= versions; ++n) {
        for (uint32_t id = 1; id <= objects; ++id) {
          if (std::find(holes.begin(), holes.end(), id) != holes.end()) continue;
          if (n == 1 || id % 3 == n % 3) WriteObjectVersioned(s, id, Record(id, n).get());
        }
        if (n == 1)
          for (uint32_t i = 1; i <= lists; ++i) WriteObjectVersioned(s, IndexToID(false, i), Record(IndexToID(false, i), n).get());
        s.Commit();
      }
    }
    if (transactions) {
      TUnitaryTransactStore j(journalName);
      for (uint32_t n = 1; n <= transactions; ++n) j.AppendTransaction(n, JournalRecord(n).get(), false);
    }
  }
  static std::string TPersonalObjectService_Sdb() { return JoinPath(GetStartDir(), "sdb"); }

  TKxSParams BankParams() const {
    TKxSParams p;
    p.WorkPath = tmp.File("kxs/WorkArea");
    p.RollBackPath = tmp.File("kxs/RollBack");
    p.FullJournalPath = tmp.File("kxs/RollBack2");
    p.ClusterSize = 64;
    p.ClustersByBank = 64;
    p.RollBackPointFrequency = 0;
    return p;
  }
  std::unique_ptr<TStandartKxStore> StartBank() {
    auto s = std::make_unique<TStandartKxStore>(BankParams(), &clock);
    s->Open();
    s->Start();
    return s;
  }
  // Every object and list the data file holds, read through a fresh open of it.
  std::map<uint32_t, std::string> PersonalContents(uint32_t& version, uint32_t& nextIDO, uint32_t& nextIDL) {
    std::map<uint32_t, std::string> m;
    TUnitaryStore s(dataName);
    version = s.DBVersion;
    nextIDO = s.NextIDO;
    nextIDL = s.NextIDL;
    for (uint32_t id = 1; id < s.NextIDO; ++id)
      if (TObjectPtr o = s.ReadObject(id)) m[id] = Bytes(o.get());
    for (uint32_t id = kFirstFreeIDL; id > s.NextIDL; --id)
      if (TObjectPtr o = s.ReadObject(id)) m[id] = Bytes(o.get());
    return m;
  }
};

TEST_F(ConvertFixture, NothingPresentTouchesNothing) {
  ConvertPersonalToKxS(*params, kConvertSkipTransactions | kConvertDeleteOldFiles, &clock);
  EXPECT_FALSE(Exists(tmp.File("kxs")));
  EXPECT_FALSE(Exists(tmp.File("sdb")));
}

TEST_F(ConvertFixture, JournalAloneGivesAStartedStoreWithoutData) {
  MakePersonal(0, {}, 0, 0, 5);
  ConvertPersonalToKxS(*params, kConvertDeleteOldFiles, &clock);
  EXPECT_FALSE(Exists(journalName));
  auto s = StartBank();
  EXPECT_EQ(s->NextIDO(), 1u);
  EXPECT_FALSE(s->ObjExists(1));
  EXPECT_EQ(s->GetLastTransID(), 5u);
  for (uint32_t n = 1; n <= 5; ++n) {
    TObjectPtr t = s->ReadTrans(n);
    ASSERT_TRUE(t) << n;
    EXPECT_EQ(Bytes(t.get()), Bytes(JournalRecord(n).get())) << n;
  }
  EXPECT_EQ(Logged("ТРАНЗАКЦИИ..."), 1);
  EXPECT_EQ(Logged("ДАННЫХ..."), 0);
  EXPECT_EQ(Logged("ОК..."), 1);
}

// The start-up flags: objects and lists copied, transactions not, both old files gone, the index files
// of the data file kept. The bank store then reads everything as the personal store did.
TEST_F(ConvertFixture, StartUpFlagsCopyDataNotTransactionsAndDeleteOldFiles) {
  MakePersonal(40, {7}, 3, 4, 4);
  uint32_t version = 0, nextIDO = 0, nextIDL = 0;
  const auto before = PersonalContents(version, nextIDO, nextIDL);
  ASSERT_EQ(version, 4u);
  ASSERT_EQ(before.size(), 42u);

  ConvertPersonalToKxS(*params, kConvertSkipTransactions | kConvertDeleteOldFiles, &clock);
  EXPECT_FALSE(Exists(journalName));
  EXPECT_FALSE(Exists(dataName));
  EXPECT_TRUE(Exists(JoinPath(TPersonalObjectService_Sdb(), "Objs.dat")));
  EXPECT_TRUE(Exists(JoinPath(TPersonalObjectService_Sdb(), "Lists.dat")));
  EXPECT_EQ(Logged("Перенос транзакций пропускается (так задано параметрически)"), 1);
  EXPECT_EQ(Logged("Внимание объект с IDO=7 отсутствует в базе! Пропущен."), 1);

  auto s = StartBank();
  EXPECT_EQ(s->DBVersion(), version);
  EXPECT_EQ(s->NextIDO(), nextIDO);
  EXPECT_EQ(s->NextIDL(), nextIDL);
  for (const auto& [id, bytes] : before) {
    TObjectPtr o = s->ObjRead(id);
    ASSERT_TRUE(o) << id;
    EXPECT_EQ(Bytes(o.get()), bytes) << id;
  }
  EXPECT_FALSE(s->ObjExists(7));
  EXPECT_EQ(s->ReadTrans(1), nullptr);
}

TEST_F(ConvertFixture, TransactionsAndDataKeptWithoutFlags) {
  MakePersonal(5, {}, 1, 2, 2);
  ConvertPersonalToKxS(*params, 0, &clock);
  EXPECT_TRUE(Exists(journalName));
  EXPECT_TRUE(Exists(dataName));
  auto s = StartBank();
  EXPECT_EQ(s->State(), kssWorking);
  EXPECT_EQ(s->DBVersion(), 2u);
  EXPECT_EQ(s->GetLastTransID(), 2u);
  EXPECT_TRUE(s->ObjExists(5));
  EXPECT_TRUE(s->ObjExists(kFirstFreeIDL));
}

// Holes in both kinds are logged once each and the copy goes on past them; a second run over the same
// old files replaces what the first made.
TEST_F(ConvertFixture, HolesLoggedOnceAndRunAgainReplacesTheStore) {
  MakePersonal(1200, {3, 1000}, 0, 1, 0);
  {
    TUnitaryStore d(dataName);  // a list hole: lists 1 and 3 only
    WriteObjectVersioned(d, IndexToID(false, 1), Record(IndexToID(false, 1), 2).get());
    WriteObjectVersioned(d, IndexToID(false, 3), Record(IndexToID(false, 3), 2).get());
    d.Commit();
  }
  ConvertPersonalToKxS(*params, 0, &clock);
  ConvertPersonalToKxS(*params, 0, &clock);
  EXPECT_EQ(Logged("Внимание объект с IDO=3 отсутствует в базе! Пропущен."), 2);
  EXPECT_EQ(Logged("Внимание объект с IDO=1000 отсутствует в базе! Пропущен."), 2);
  EXPECT_EQ(Logged("Внимание список с IDL=2147483646 отсутствует в базе! Пропущен."), 2);
  EXPECT_EQ(Logged("объекты: 1000"), 0);
  EXPECT_EQ(Logged("объекты: 2000"), 0);
  auto s = StartBank();
  EXPECT_TRUE(s->ObjExists(1200));
  EXPECT_TRUE(s->ObjExists(999));
  EXPECT_FALSE(s->ObjExists(1000));
  EXPECT_TRUE(s->ObjExists(IndexToID(false, 3)));
}

// A data file whose index points into nothing: the conversion stops with the store's error, the old
// files stay byte for byte and no bank store is left to start on.
TEST_F(ConvertFixture, DamagedDataFileKeepsOldFilesAndLeavesNoBankStore) {
  MakePersonal(6, {}, 0, 1, 2);
  const std::string objs = JoinPath(TPersonalObjectService_Sdb(), "Objs.dat");
  std::string index = testing::ReadAll(objs);
  ASSERT_GE(index.size(), 213u + 8 * 4);
  EncodeFixed64(index.data() + 213 + 8 * 3, 150);  // object 4 "starts" inside the file's header
  testing::WriteAll(objs, index);
  const std::string data = testing::ReadAll(dataName), journal = testing::ReadAll(journalName);
  EXPECT_THROW(ConvertPersonalToKxS(*params, kConvertSkipTransactions | kConvertDeleteOldFiles, &clock),
               std::exception);
  EXPECT_EQ(testing::ReadAll(dataName), data);
  EXPECT_EQ(testing::ReadAll(journalName), journal);
  EXPECT_EQ(testing::ReadAll(objs), index);
  EXPECT_FALSE(Exists(tmp.File("kxs/WorkArea")));
  EXPECT_FALSE(Exists(tmp.File("kxs/RollBack")));
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// A run that completed the bank store and was killed after deleting the journal but before the data
// file: the rerun finds the mark and only finishes the deletions. Converting the data file left alone
// would have replaced the complete store with one without its transactions.
TEST_F(ConvertFixture, ARunCutShortBetweenTheDeletionsIsFinishedNotConvertedAgain) {
  MakePersonal(20, {}, 2, 2, 3);
  ConvertPersonalToKxS(*params, 0, &clock);
  testing::WriteAll(ConversionMarkFileName(), "");
  ASSERT_TRUE(DeleteFile(journalName));

  ConvertPersonalToKxS(*params, kConvertDeleteOldFiles, &clock);
  EXPECT_FALSE(Exists(dataName));
  EXPECT_FALSE(Exists(ConversionMarkFileName()));
  auto s = StartBank();
  EXPECT_EQ(s->GetLastTransID(), 3u);
  EXPECT_TRUE(s->ReadTrans(1));
  EXPECT_TRUE(s->ObjExists(20));
  EXPECT_EQ(s->DBVersion(), 2u);
  s.reset();
  // Nothing is left to do: a further run touches nothing.
  ConvertPersonalToKxS(*params, kConvertDeleteOldFiles, &clock);
  EXPECT_TRUE(StartBank()->ReadTrans(1));
}

// A completed run with the deletion leaves no mark behind.
TEST_F(ConvertFixture, ACompletedDeletingRunLeavesNoMark) {
  MakePersonal(3, {}, 0, 1, 1);
  ConvertPersonalToKxS(*params, kConvertDeleteOldFiles, &clock);
  EXPECT_FALSE(Exists(ConversionMarkFileName()));
  EXPECT_FALSE(Exists(journalName));
  EXPECT_FALSE(Exists(dataName));
}

}  // namespace
}  // namespace kx
