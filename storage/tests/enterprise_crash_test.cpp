// The enterprise service's writer killed at random points, also while the write thread writes and
// during the archive of Stop, and in a bulk load and the stop after it: restarted (the test replays a
// pending re-execution), the service starts and every reported transaction is visible through a read
// state with the objects it committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "foundation/text.h"
#include "platform/tests/crash_harness.h"
#include "platform/tests/temp_folder.h"
#include "storage/enterprise_service.h"
#include "storage/tests/enterprise_crash_model.h"

namespace kx {
namespace {

// Restarts the service over the writer's folder (replaying a pending re-execution) and checks that
// every transaction up to the store's last is there: each model object at the version of the last
// transaction that put it (deleted ones gone) and, with bulk, every bulk object at its transaction.
// Answers the store's last transaction.
uint32_t CheckRestarted(const std::string& folder, bool bulk, uint32_t reportedMax) {
  TEnterpriseObjectService service(bulk ? enterprise_crash::BulkServiceParams(folder)
                                        : enterprise_crash::CrashServiceParams(folder));
  service.Start();
  enterprise_crash::ReplayPending(service, bulk);
  const uint32_t last = service.GetLastTransactionID();
  EXPECT_GE(last, reportedMax);
  std::unique_ptr<TReadState2> state = service.OpenReadState();
  for (const auto& [id, n] : enterprise_crash::ExpectedVersions(last)) {
    if (n == 0) {
      EXPECT_FALSE(service.ObjExists(*state, id)) << "object " << id << " deleted";
      continue;
    }
    std::unique_ptr<TObjAccess2> a = service.ObjGet(*state, id);
    EXPECT_TRUE(unitary_crash::IsVersionRecord(a->GetObject(), id, n)) << "object " << id << " version " << n;
    TObjAccess2::Release(a);
  }
  for (uint32_t n = 1; bulk && n <= last; ++n)
    for (uint32_t i = 1; i <= enterprise_crash::kBulkObjects; ++i) {
      const uint32_t id = enterprise_crash::BulkObject(n, i);
      std::unique_ptr<TObjAccess2> a = service.ObjGet(*state, id);
      const bool sound = unitary_crash::IsVersionRecord(a->GetObject(), id, n);
      TObjAccess2::Release(a);
      if (!sound) {
        ADD_FAILURE() << "bulk object " << id << " of transaction " << n;
        return last;
      }
    }
  state.reset();
  service.Stop(TServiceStop::Plain);
  return last;
}

// Kills the writer `rounds` times in one folder; `kill` chooses how each round's run ends.
void RunRounds(bool bulk, int rounds, const std::function<testing::TCrashRun(int, const std::vector<std::string>&)>& kill) {
  const std::string program = testing::ToolPath("kx_enterprise_writer");
  testing::TempFolder tmp;
  uint32_t reportedMax = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> args{tmp.Path().string(), "100000"};
    if (bulk) args.push_back("bulk");
    const testing::TCrashRun r = kill(round, args);
    ASSERT_TRUE(r.Started) << program;
    ASSERT_FALSE(r.Finished) << "the writer stopped on its own";
    for (uint32_t n : r.Reported) {
      ASSERT_EQ(n, reportedMax + 1);
      reportedMax = n;
    }
    // A refusal of the restarted store names its round and reads as UTF-8 in the test log.
    try {
      reportedMax = CheckRestarted(tmp.Path().string(), bulk, reportedMax);
    } catch (const std::exception& e) {
      FAIL() << "round " << round << " (" << r.Reported.size() << " reported, notes " << r.Notes.size()
             << "): " << ToUtf8(e.what());
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(reportedMax, uint32_t(rounds));
}

TEST(EnterpriseCrash, KilledServiceLosesNoReportedTransaction) {
  const std::string program = testing::ToolPath("kx_enterprise_writer");
  std::mt19937 rng(2031);
  // Every third round dies during the archive of Stop (the note "stop" comes just before it), the
  // others after a random number of transactions, mostly with the write thread behind.
  RunRounds(false, testing::CrashRounds(6), [&](int round, const std::vector<std::string>& args) {
    const uint32_t lines = std::uniform_int_distribution<uint32_t>(0, 30)(rng);
    return round % 3 == 2 ? testing::KillWhen(program, args,
                                              [](const testing::TCrashRun& run) { return !run.Notes.empty(); })
                          : testing::KillAfterLines(program, args, lines);
  });
}

// A bulk load (400 new objects a transaction, the write queue written down by the sessions themselves)
// killed at random points: half the rounds inside a load, a random time after a random number of
// transactions; the others a random time into a stop that follows 25 of them (the queue it writes,
// the store's close, the archive).
TEST(EnterpriseCrash, KilledBulkLoadOrStopLosesNoReportedTransaction) {
  const std::string program = testing::ToolPath("kx_enterprise_writer");
  std::mt19937 rng(4099);
  RunRounds(true, testing::CrashRounds(6), [&](int round, const std::vector<std::string>& args) {
    const uint32_t lines = std::uniform_int_distribution<uint32_t>(1, 40)(rng);
    const auto wait = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(rng));
    auto after = [wait](bool reached) {
      if (reached) std::this_thread::sleep_for(wait);
      return reached;
    };
    if (round % 2 == 1)
      return testing::KillWhen(program, args, [&](const testing::TCrashRun& run) { return after(!run.Notes.empty()); });
    return testing::KillWhen(program, args,
                             [&](const testing::TCrashRun& run) { return after(run.Reported.size() >= lines); });
  });
}

}  // namespace
}  // namespace kx
