// The conversion killed at random points: the old files stay whole byte for byte (or, with the deletion
// asked for, go only once the bank store is complete, the journal first), and running it again gives the
// complete bank store.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "foundation/file_services.h"
#include "platform/tests/crash_harness.h"
#include "platform/tests/temp_folder.h"
#include "storage/personal_convertor.h"
#include "storage/personal_service.h"
#include "storage/standart_store.h"
#include "storage/tests/convertor_crash_model.h"
#include "storage/tests/store_test_support.h"
#include "storage/tests/unitary_crash_model.h"
#include "storage/unitary_journal.h"
#include "storage/unitary_store.h"

namespace kx {
namespace {

constexpr uint32_t kCrashObjects = 1500, kCrashLists = 60, kCrashVersions = 300;

struct ConvertorCrashStore {
  std::map<std::string, std::string> files;  // the data file's and the journal's bytes by name
  std::map<uint32_t, std::string> objects;   // what the data file holds
  uint32_t version = 0, nextIDO = 0, nextIDL = 0;
};

// Objects with a hole every 97th and lists, written by the first version; every later version rewrites a
// few objects; the journal holds one record a version.
ConvertorCrashStore MakeOldStore(const TObjServParams& params) {
  ForceDirectories(TPersonalObjectService::SdbFolder());
  {
    TUnitaryStore s(PersonalDataFileName());
    for (uint32_t n = 1; n <= kCrashVersions; ++n) {
      for (uint32_t id = 1; id <= kCrashObjects; ++id)
        if (id % 97 != 0 && (n == 1 || id % 293 == n % 293))
          WriteObjectVersioned(s, id, unitary_crash::MakeVersionRecord(id, n).get());
      if (n == 1)
        for (uint32_t i = 1; i <= kCrashLists; ++i)
          WriteObjectVersioned(s, IndexToID(false, i), unitary_crash::MakeVersionRecord(IndexToID(false, i), n).get());
      s.Commit();
    }
    TUnitaryTransactStore j(PersonalJournalFileName(params));
    for (uint32_t n = 1; n <= kCrashVersions; ++n)
      j.AppendTransaction(n, unitary_crash::MakeJournalRecord(n).get(), false);
  }
  ConvertorCrashStore st;
  // The index files "Objs.dat" and "Lists.dat" are not among them: every open of the data store marks
  // them open and they are rebuilt from the data file when a run ended without closing them. That they
  // still serve is shown by the rerun, which converts through them.
  for (const std::string& name : {PersonalDataFileName(), PersonalJournalFileName(params)})
    st.files[name] = testing::ReadAll(name);
  TUnitaryStore s(PersonalDataFileName());
  st.version = s.DBVersion;
  st.nextIDO = s.NextIDO;
  st.nextIDL = s.NextIDL;
  for (uint32_t id = 1; id < s.NextIDO; ++id)
    if (TObjectPtr o = s.ReadObject(id)) st.objects[id] = std::string(ObjectBytes(o.get()));
  for (uint32_t id = kFirstFreeIDL; id > s.NextIDL; --id)
    if (TObjectPtr o = s.ReadObject(id)) st.objects[id] = std::string(ObjectBytes(o.get()));
  return st;
}

// The bank store under "kxs" holds everything the old store held, and the transactions unless skipped.
void ExpectCompleteBankStore(const TObjServParams& params, const ConvertorCrashStore& old, bool withTransactions) {
  TKxSParams p;
  const std::string kxs = JoinPath(GetStartDir(), "kxs");
  p.WorkPath = JoinPath(kxs, "WorkArea");
  p.RollBackPath = JoinPath(kxs, "RollBack");
  p.FullJournalPath = JoinPath(kxs, "RollBack2");
  p.ClusterSize = uint16_t(params.ClusterSize);
  p.ClustersByBank = params.ClustersPerBank;
  p.RollBackPointFrequency = params.RollbackPointFrequency;
  TStandartKxStore s(p);
  s.Open();
  s.Start();
  EXPECT_EQ(s.State(), kssWorking);
  EXPECT_EQ(s.DBVersion(), old.version);
  EXPECT_EQ(s.NextIDO(), old.nextIDO);
  EXPECT_EQ(s.NextIDL(), old.nextIDL);
  size_t same = 0;
  for (const auto& [id, bytes] : old.objects) {
    TObjectPtr o = s.ObjRead(id);
    if (o && std::string(ObjectBytes(o.get())) == bytes) ++same;
  }
  EXPECT_EQ(same, old.objects.size());
  EXPECT_FALSE(s.ObjExists(97));
  if (withTransactions) {
    EXPECT_EQ(s.GetLastTransID(), kCrashVersions);
    TObjectPtr t = s.ReadTrans(kCrashVersions);
    ASSERT_TRUE(t);
    EXPECT_EQ(std::string(ObjectBytes(t.get())),
              std::string(ObjectBytes(unitary_crash::MakeJournalRecord(kCrashVersions).get())));
  } else {
    EXPECT_EQ(s.ReadTrans(1), nullptr);
  }
  s.Stop();
  s.Close();
}

TEST(ConvertorCrash, KilledConversionKeepsTheOldFilesWholeAndARerunCompletesTheBankStore) {
  const std::string program = testing::ToolPath("kx_convertor_writer");
  testing::TempFolder tmp;
  const std::unique_ptr<TObjServParams> params = convertor_crash::CrashParams();
  const ConvertorCrashStore old = MakeOldStore(*params);
  const std::string journalName = PersonalJournalFileName(*params), dataName = PersonalDataFileName();

  // How long a whole conversion takes here: the kills fall within it.
  const auto begin = std::chrono::steady_clock::now();
  const testing::TCrashRun whole = testing::KillWhen(program, {tmp.Path().string(), "0"},
                                                     [](const testing::TCrashRun&) { return false; });
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
  ASSERT_TRUE(whole.Started) << program;
  ASSERT_EQ(whole.LastReported, 1u);
  ASSERT_EQ(whole.ExitCode, 0);

  const int rounds = testing::CrashRounds(8);
  std::mt19937 rng(3163);
  const uint32_t flagsByRound[] = {0, kConvertDeleteOldFiles, kConvertSkipTransactions | kConvertDeleteOldFiles,
                                   kConvertSkipTransactions};
  int killed = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const uint32_t flags = flagsByRound[round % 4];
    const auto at = std::chrono::microseconds(
        std::uniform_int_distribution<int64_t>(0, took.count() * 11 / 10)(rng));
    const testing::TCrashRun r = testing::KillAfterTime(program, {tmp.Path().string(), std::to_string(flags)}, at);
    ASSERT_TRUE(r.Started);
    if (!r.Finished) ++killed;
    // Every old file still there is whole; with the deletion asked for, the journal goes first and only
    // once the completion mark is down.
    for (const auto& [name, bytes] : old.files)
      if (!(flags & kConvertDeleteOldFiles) || FileExists(name)) {
        EXPECT_TRUE(testing::ReadAll(name) == bytes) << name;
      }
    if (!FileExists(journalName) || !FileExists(dataName)) {
      ASSERT_TRUE(flags & kConvertDeleteOldFiles);
      EXPECT_TRUE(FileExists(ConversionMarkFileName()) || (!FileExists(journalName) && !FileExists(dataName)));
      EXPECT_FALSE(FileExists(journalName) && !FileExists(dataName));
    }

    ConvertPersonalToKxS(*params, flags);
    ExpectCompleteBankStore(*params, old, !(flags & kConvertSkipTransactions));
    EXPECT_FALSE(FileExists(ConversionMarkFileName()));
    for (const auto& [name, bytes] : old.files) {
      const bool deleted = (flags & kConvertDeleteOldFiles) && (name == journalName || name == dataName);
      EXPECT_EQ(FileExists(name), !deleted) << name;
      if (deleted) testing::WriteAll(name, bytes);  // the next round starts from the old store again
    }
  }
  EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace kx
