// The personal service's writer killed at random points, also during the start's backups, Optimize's
// rebuild and the ClearTrans compaction: restarted (the test replays a pending re-execution), the
// service starts and every reported transaction is visible through a read state.
#include <gtest/gtest.h>

#include "platform/tests/temp_folder.h"
#include "storage/personal_service.h"
#include "platform/tests/crash_harness.h"
#include "storage/tests/personal_crash_model.h"

namespace kx {
namespace {

TEST(PersonalCrash, KilledServiceLosesNoReportedTransaction) {
  const std::string program = testing::ToolPath("kx_personal_writer");
  testing::TempFolder tmp;
  std::mt19937 rng(2028);
  uint32_t reportedMax = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const uint32_t lines = std::uniform_int_distribution<uint32_t>(0, 30)(rng);
    const testing::TCrashRun r = testing::KillAfterLines(program, {tmp.Path().string(), "100000"}, lines);
    ASSERT_TRUE(r.Started) << program;
    ASSERT_FALSE(r.Finished) << "the writer stopped on its own";
    for (uint32_t n : r.Reported) {
      ASSERT_EQ(n, reportedMax + 1);
      reportedMax = n;
    }
    auto params = CreateObjServParams();
    params->ArchiveDepth = 5;
    params->ClearTransactions = 1;
    TPersonalObjectService service(std::move(params));
    service.Start();
    personal_crash::ReplayPending(service);
    const uint32_t last = service.GetLastTransactionID();
    ASSERT_GE(last, reportedMax);
    ASSERT_EQ(service.Simple().Store().DBVersion, last);
    std::unique_ptr<TReadState2> state = service.OpenReadState();
    for (const auto& [id, n] : unitary_crash::ExpectedVersions(last)) {
      std::unique_ptr<TObjAccess2> a = service.ObjGet(*state, id);
      ASSERT_TRUE(unitary_crash::IsVersionRecord(a->GetObject(), id, n)) << "object " << id << " version " << n;
      TObjAccess2::Release(a);
    }
    state.reset();
    service.Stop(TServiceStop::Plain);
    reportedMax = last;
  }
  EXPECT_GT(reportedMax, 60u);
}

}  // namespace
}  // namespace kx
