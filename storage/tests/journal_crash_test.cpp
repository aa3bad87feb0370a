// The journal writer killed at random points: every number it reported is in the reopened journal,
// in order, and the journal analyses as sound.
#include <gtest/gtest.h>

#include <random>

#include "platform/dir.h"
#include "platform/tests/crash_harness.h"
#include "platform/tests/temp_folder.h"
#include "storage/journal.h"
#include "storage/tests/store_test_support.h"

namespace kx {
namespace {

TEST(JournalCrash, KilledWriterLosesNoReportedRecord) {
  const std::string program = testing::ToolPath("kx_journal_writer");
  ASSERT_TRUE(platform::IsExecutableFile(program)) << program;
  testing::TempFolder tmp;
  const std::string dir = tmp.Path().string() + "/journal";
  std::mt19937 rng(12345);
  uint32_t reportedMax = 0;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    const uint32_t lines = std::uniform_int_distribution<uint32_t>(0, 60)(rng);
    const testing::TCrashRun r = testing::KillAfterLines(program, {dir, "100000", "64", "64"}, lines);
    ASSERT_FALSE(r.Finished) << "the writer stopped on its own";
    for (uint32_t id : r.Reported) {
      ASSERT_EQ(id, reportedMax + 1);  // the writer goes on from the last record kept
      reportedMax = id;
    }
    TKxsCommunicator comm(testing::SmallParams());
    TKxsTransactBlock j(platform::Utf8ToCp1251(dir), comm);
    ASSERT_GE(j.LastID(), reportedMax);
    reportedMax = j.LastID();  // a record written but not yet reported may stay too
    EXPECT_TRUE(j.AnalyseJournal(false));
    EXPECT_TRUE(j.Intact());
    for (uint32_t id = std::max<uint32_t>(1, reportedMax > 40 ? reportedMax - 40 : 1); id <= reportedMax; ++id)
      ASSERT_EQ(ObjectHeaderID(j.ReadTrans(id).get()), id);
    j.CloseAll(j.LastID());
  }
  EXPECT_GT(reportedMax, 100u);
}

}  // namespace
}  // namespace kx
