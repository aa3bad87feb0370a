// The enterprise service's writer killed at random points, also while the write thread writes and
// during the archive of Stop: restarted (the test replays a pending re-execution), the service starts
// and every reported transaction is visible through a read state with the objects it committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "foundation/text.h"
#include "platform/tests/crash_harness.h"
#include "platform/tests/temp_folder.h"
#include "storage/enterprise_service.h"
#include "storage/tests/enterprise_crash_model.h"

namespace kx {
namespace {

TEST(EnterpriseCrash, KilledServiceLosesNoReportedTransaction) {
  const std::string program = testing::ToolPath("kx_enterprise_writer");
  testing::TempFolder tmp;
  const int rounds = testing::CrashRounds(6);
  std::mt19937 rng(2031);
  uint32_t reportedMax = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const std::vector<std::string> args{tmp.Path().string(), "100000"};
    // Every third round dies during the archive of Stop (the note "stop" comes just before it), the
    // others after a random number of transactions, mostly with the write thread behind.
    const uint32_t lines = std::uniform_int_distribution<uint32_t>(0, 30)(rng);
    const testing::TCrashRun r =
        round % 3 == 2 ? testing::KillWhen(program, args,
                                           [](const testing::TCrashRun& run) { return !run.Notes.empty(); })
                       : testing::KillAfterLines(program, args, lines);
    ASSERT_TRUE(r.Started) << program;
    ASSERT_FALSE(r.Finished) << "the writer stopped on its own";
    for (uint32_t n : r.Reported) {
      ASSERT_EQ(n, reportedMax + 1);
      reportedMax = n;
    }
    // A refusal of the restarted store names its round and reads as UTF-8 in the test log.
    try {
      TEnterpriseObjectService service(enterprise_crash::CrashServiceParams(tmp.Path().string()));
      service.Start();
      enterprise_crash::ReplayPending(service);
      const uint32_t last = service.GetLastTransactionID();
      ASSERT_GE(last, reportedMax);
      std::unique_ptr<TReadState2> state = service.OpenReadState();
      for (const auto& [id, n] : enterprise_crash::ExpectedVersions(last)) {
        if (n == 0) {
          EXPECT_FALSE(service.ObjExists(*state, id)) << "object " << id << " deleted";
          continue;
        }
        std::unique_ptr<TObjAccess2> a = service.ObjGet(*state, id);
        ASSERT_TRUE(unitary_crash::IsVersionRecord(a->GetObject(), id, n))
            << "object " << id << " version " << n;
        TObjAccess2::Release(a);
      }
      state.reset();
      service.Stop(TServiceStop::Plain);
      reportedMax = last;
    } catch (const std::exception& e) {
      FAIL() << "round " << round << " (" << r.Reported.size() << " reported, notes " << r.Notes.size()
             << "): " << ToUtf8(e.what());
    }
  }
  EXPECT_GT(reportedMax, uint32_t(rounds));
}

}  // namespace
}  // namespace kx
