// The unitary store's writer killed at random points, also inside RebuildDataFile and CompactJournal:
// reopened, both files open, the data version is at least every version reported and at most one above
// the journal's last record, and every object reads the record of its last committed version.
#include <gtest/gtest.h>

#include "platform/tests/temp_folder.h"
#include "platform/tests/crash_harness.h"
#include "storage/tests/unitary_crash_model.h"
#include "storage/unitary_journal.h"
#include "storage/unitary_store.h"

namespace kx {
namespace {

TEST(UnitaryCrash, KilledWriterLosesNoCommittedVersion) {
  const std::string program = testing::ToolPath("kx_unitary_writer");
  testing::TempFolder tmp;
  const std::string dir = tmp.Path().string();
  const std::string dirCp = platform::Utf8ToCp1251(dir);
  std::mt19937 rng(2027);
  uint32_t reportedMax = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const uint32_t lines = std::uniform_int_distribution<uint32_t>(0, 40)(rng);
    const testing::TCrashRun r = testing::KillAfterLines(program, {dir, "100000"}, lines);
    ASSERT_TRUE(r.Started) << program;
    ASSERT_FALSE(r.Finished) << "the writer stopped on its own";
    for (uint32_t n : r.Reported) {
      ASSERT_EQ(n, reportedMax + 1);
      reportedMax = n;
    }
    TUnitaryStore store(dirCp + "/SDataStore.kxb");
    TUnitaryTransactStore journal(dirCp + "/STransactStore.kxt");
    ASSERT_GE(store.DBVersion, reportedMax);
    ASSERT_GE(journal.LastID(), reportedMax);
    ASSERT_LE(store.DBVersion, journal.LastID() + 1);
    ASSERT_GE(store.DBVersion, journal.LastID());
    for (const auto& [id, n] : unitary_crash::ExpectedVersions(store.DBVersion)) {
      TObjectPtr o = store.ReadObject(id);
      ASSERT_TRUE(unitary_crash::IsVersionRecord(o.get(), id, n)) << "object " << id << " version " << n;
    }
    reportedMax = store.DBVersion;  // a version committed but not yet reported stays too
  }
  EXPECT_GT(reportedMax, 150u);
}

}  // namespace
}  // namespace kx
