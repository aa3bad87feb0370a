// The bank store's writer killed at random points and inside each phase (journal append, object write,
// archive, checkpoint creation, optimiser moves): the reopened store starts, and once the test has
// re-executed the journal range every reported transaction's objects read back as committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "platform/codepage.h"
#include "platform/dir.h"
#include "platform/tests/crash_harness.h"
#include "platform/tests/temp_folder.h"
#include "storage/standart_store.h"
#include "storage/tests/store_crash_model.h"

namespace kx {
namespace {

using crash_model::ExpectedSeed;
using crash_model::SeedOf;

// Opens the store the writer left, re-executes what it must and checks every object; returns the
// version the store holds.
uint32_t CheckStore(const TKxSParams& params, uint32_t reported) {
  TStandartKxStore store(params);
  store.Open();
  crash_model::StartAndCatchUp(store);
  EXPECT_EQ(store.State(), kssWorking);
  const uint32_t v = store.DBVersion();
  EXPECT_GE(v, reported);
  EXPECT_LE(v, reported + 1);  // the transaction after the last report may have reached the journal
  for (uint32_t id = 1; id <= v; ++id) {
    TObjectPtr o = store.ObjRead(id);
    EXPECT_TRUE(o) << "object " << id << " at version " << v;
    if (o) {
      EXPECT_EQ(SeedOf(o.get()), ExpectedSeed(id, v)) << "object " << id << " at version " << v;
    }
  }
  store.Stop();
  store.Close();
  return v;
}

// KX_STORE_CRASH_ROUNDS sets the number of rounds (at least 10: two in each phase, then random kills);
// CI runs the short default.
int Rounds() {
  const char* r = std::getenv("KX_STORE_CRASH_ROUNDS");
  return std::max(10, r ? std::atoi(r) : 14);
}

TEST(StoreCrash, KilledWriterLosesNoReportedTransaction) {
  const int rounds = Rounds();
  const std::string writer = testing::ToolPath("kx_store_writer");
  ASSERT_TRUE(platform::IsExecutableFile(writer)) << writer;
  testing::TempFolder tmp;
  const std::string work = tmp.File("kxs/WorkArea"), rollBack = tmp.File("kxs/RollBack");
  const TKxSParams params = crash_model::CrashParams(work, rollBack);
  const std::vector<std::string> args = {platform::Cp1251ToUtf8(platform::ToOsPath(work)),
                                         platform::Cp1251ToUtf8(platform::ToOsPath(rollBack)), "100000"};
  std::mt19937 random(20261212);
  const char* phases[] = {"in append", "in write", "in archive", "in checkpoint", "in move"};
  uint32_t version = 0;
  int killed = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    testing::TCrashRun run;
    if (round < 10) {
      // Inside a chosen phase: killed as soon as its n-th note is read.
      const std::string phase = phases[round % 5];
      const size_t nth = std::uniform_int_distribution<size_t>(1, round < 5 ? 3 : 12)(random);
      run = testing::KillWhen(writer, args, [&](const testing::TCrashRun& r) {
        return size_t(std::count(r.Notes.begin(), r.Notes.end(), phase)) >= nth;
      });
    } else {
      run = testing::KillAfterTime(writer, args,
                                   std::chrono::microseconds(std::uniform_int_distribution<int>(1000, 150000)(random)));
    }
    ASSERT_TRUE(run.Started);
    ASSERT_FALSE(run.Finished) << "the writer ended on its own, code " << run.ExitCode;
    ++killed;
    for (uint32_t v : run.Reported) {
      ASSERT_GT(v, version - (version > 0 ? 1 : 0));  // it goes on from the store's version
    }
    version = CheckStore(params, std::max(version, run.LastReported));
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(killed, rounds);
  EXPECT_GT(version, 30u);
}

}  // namespace
}  // namespace kx
