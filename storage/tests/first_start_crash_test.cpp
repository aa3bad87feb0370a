// A new store killed at random points of its first start (and of its first commits, which make the
// enterprise store's first checkpoint): each round starts a writer on an empty folder, kills it at a
// random moment within the time a whole run takes, then starts the service on what the kill left. Every
// start must succeed and keep every transaction the writer reported; a store that committed nothing
// starts as new. Both services: the personal one (tools/kx_personal_writer.cpp) and the enterprise one
// (tools/kx_enterprise_writer.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/tests/crash_harness.h"
#include "platform/tests/temp_folder.h"
#include "storage/enterprise_service.h"
#include "storage/personal_service.h"
#include "storage/tests/enterprise_crash_model.h"
#include "storage/tests/personal_crash_model.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using Micro = std::chrono::microseconds;

struct TFirstStartKind {
  const char* name;
  const char* writer;
  // Starts the service on the folder, replays what is pending, checks every object against the last
  // transaction and commits one more; answers the last transaction before that commit.
  uint32_t (*reopen)(const fs::path& folder);
};

// The version each object reads after transaction `last` (0: deleted or never put).
using TExpected = std::map<uint32_t, uint32_t> (*)(uint32_t last);

template <class Apply>
uint32_t CheckAndCommit(TCustomObjService& service, TExpected expected, Apply apply) {
  const uint32_t last = service.GetLastTransactionID();
  {
    std::unique_ptr<TReadState2> state = service.OpenReadState();
    for (const auto& [id, n] : expected(last)) {
      if (n == 0) continue;
      std::unique_ptr<TObjAccess2> a = service.ObjGet(*state, id);
      EXPECT_TRUE(unitary_crash::IsVersionRecord(a->GetObject(), id, n)) << "object " << id << " version " << n;
      TObjAccess2::Release(a);
    }
  }
  // The store works on: the next transaction commits and is the one after the last.
  apply(service, last + 1);
  WriteJournalRecord(service, last + 1, personal_crash::MakeJournalRecord(last + 1).get());
  EXPECT_EQ(service.GetLastTransactionID(), last + 1);
  service.Stop(TServiceStop::Plain);
  return last;
}

uint32_t ReopenPersonal(const fs::path& folder) {
  platform::SetWorkingFolder(platform::Utf8ToCp1251(folder.string()));
  auto params = CreateObjServParams();
  params->ArchiveDepth = 5;
  params->ClearTransactions = 1;
  TPersonalObjectService service(std::move(params));
  service.Start();
  personal_crash::ReplayPending(service);
  return CheckAndCommit(service, unitary_crash::ExpectedVersions, personal_crash::ApplyTransaction);
}

uint32_t ReopenEnterprise(const fs::path& folder) {
  TEnterpriseObjectService service(enterprise_crash::CrashServiceParams(platform::Utf8ToCp1251(folder.string())));
  service.Start();
  enterprise_crash::ReplayPending(service);
  return CheckAndCommit(service, enterprise_crash::ExpectedVersions, enterprise_crash::ApplyTransaction);
}

class FirstStartCrash : public ::testing::TestWithParam<TFirstStartKind> {};

TEST_P(FirstStartCrash, EveryStoreKilledInItsFirstStartStartsAgain) {
  const TFirstStartKind& kind = GetParam();
  const std::string program = testing::ToolPath(kind.writer);
  testing::TempFolder tmp;
  // The writer's first start and its first three commits; the kills fall anywhere in the time a whole
  // run takes (measured on this machine, so the points spread over the start however fast it is).
  Micro runTime{0};
  {
    const std::string measure = (tmp.Path() / "measure").string();
    fs::create_directories(measure);
    platform::ChildProcess child;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(testing::crash_detail::Start(child, program, {measure, "3"})) << program;
    testing::TCrashRun whole;
    std::string pending;
    testing::crash_detail::ReadRest(child, pending, whole);
    ASSERT_EQ(child.Wait(), 0);
    runTime = std::chrono::duration_cast<Micro>(std::chrono::steady_clock::now() - began);
    ASSERT_EQ(whole.LastReported, 3u);
  }

  const int rounds = testing::CrashRounds(12);
  std::mt19937 rng(4099);
  int started = 0, fresh = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const fs::path folder = tmp.Path() / ("round" + std::to_string(round));
    fs::create_directories(folder);
    const Micro at(std::uniform_int_distribution<int64_t>(0, runTime.count())(rng));
    const testing::TCrashRun r = testing::KillAfterTime(program, {folder.string(), "3"}, at);
    ASSERT_TRUE(r.Started) << program;
    if (r.Finished) {
      ASSERT_EQ(r.ExitCode, 0);
    }
    try {
      const uint32_t last = kind.reopen(folder);
      EXPECT_GE(last, r.LastReported) << "a reported transaction was lost (killed after " << at.count() << " us)";
      ++started;
      fresh += last == 0;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "killed after " << at.count() << " us, the store does not start: " << ToUtf8(e.what());
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  platform::SetWorkingFolder(platform::Utf8ToCp1251(tmp.Path().string()));
  EXPECT_EQ(started, rounds);
  std::printf("%s: %d of %d stores killed within %lld us of their first start started again (%d had committed nothing)\n",
              kind.name, started, rounds, static_cast<long long>(runTime.count()), fresh);
}

INSTANTIATE_TEST_SUITE_P(Stores, FirstStartCrash,
                         ::testing::Values(TFirstStartKind{"personal", "kx_personal_writer", ReopenPersonal},
                                           TFirstStartKind{"enterprise", "kx_enterprise_writer", ReopenEnterprise}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kx
