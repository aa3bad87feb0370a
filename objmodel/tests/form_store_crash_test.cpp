// A writer saving form entries, deleting and compacting is killed at random moments; the reopened store
// must hold exactly the entries of the last step it reported, or of the step after it as far as that one
// got (its save alone, or all of it, unreported).
#include <gtest/gtest.h>

#include <random>

#include "objmodel/form_conf.h"
#include "objmodel/tests/form_store_crash_model.h"
#include "platform/dir.h"
#include "platform/tests/crash_harness.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

// The entries that the store holds among those the writer can have made.
std::map<int, std::string> Actual(TFRStoreGPSS& store, int upTo) {
  std::map<int, std::string> m;
  for (int n = 1; n <= upTo; ++n) {
    TCellPtr cell = store.LoadFormDataStore(fdRes, crash_model::KeyOf(n), "Forms");
    if (!cell) continue;
    TObjMaker record(cell.release(), true);
    EXPECT_EQ(record.GetInt(1), n);
    m[n] = record.GetStr(2);
  }
  return m;
}

TEST(FormStoreCrash, KilledWriterLeavesEveryReportedEntry) {
  const std::string writer = testing::ToolPath("form_store_crash_writer");
  ASSERT_TRUE(platform::IsExecutableFile(writer)) << writer;
  std::mt19937 random(20261212);
  int killedMidway = 0;
  for (int round = 0; round < 16; ++round) {
    testing::TempFolder tmp;
    const std::string file = tmp.File("Scenario.stg");
    const auto runFor = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 120000)(random));
    const testing::TCrashRun run = testing::KillAfterTime(writer, {platform::ToOsPath(file), "400"}, runFor);
    if (!run.Finished) ++killedMidway;
    if (run.Finished) {
      EXPECT_EQ(run.ExitCode, 0);
    }
    if (run.LastReported == 0u && !platform::PathExists(platform::ToOsPath(file))) continue;
    TFRStoreGPSS store(file);
    const auto actual = Actual(store, run.LastReported + 1);
    const auto reported = crash_model::ExpectedAfter(run.LastReported);
    const auto saved = crash_model::ExpectedAfter(run.LastReported, true);
    const auto next = crash_model::ExpectedAfter(run.LastReported + 1);
    EXPECT_TRUE(actual == reported || actual == saved || actual == next)
        << "round " << round << ": killed after step " << run.LastReported << ", " << actual.size()
        << " entries found, " << reported.size() << " expected";
    // The store keeps working after the crash: a further save and a pack.
    crash_model::RunStep(store, run.LastReported + 2);
    store.PackStore();
  }
  EXPECT_GT(killedMidway, 8);
}

}  // namespace
}  // namespace kx
