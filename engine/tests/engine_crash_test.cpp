// The engine's writer (tools/engine_crash_writer.cpp) killed at random points on each object service:
// reopened (a pending journal replayed in replay mode, a modify session per record), every reported
// session's documents read back through object views with their values, the last id read from the
// store continues from the last reported one (or the session after it), and every journal record
// passes the record check.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "engine/struct_val.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/transaction.h"
#include "objmodel/obj_headers.h"
#include "platform/tests/crash_harness.h"

namespace kx::testing {
namespace {

// Every record of the service's journal, checked against the registered action classes.
int32_t CheckWholeJournal(TCustomObjService& service) {
  const uint32_t last = service.GetLastTransactionID();
  int32_t checked = 0;
  for (uint32_t id = 1; id <= last; ++id) {
    TObjectPtr owned(service.LoadTransaction(id));
    const TCell* record = owned ? owned.get() : service.CurrentRecord();
    if (!record) continue;  // not kept by this service
    CheckJournalRecord(record, GetCellSize(record), &ActionClasses());
    ++checked;
  }
  return checked;
}

class EngineCrash : public ::testing::TestWithParam<TServiceKind> {};

TEST_P(EngineCrash, AKilledWriterLosesNoReportedSession) {
  const std::string program = ToolPath("engine_crash_writer");
  TempFolder tmp;
  const std::string folder = platform::Utf8ToCp1251(tmp.Path().string());
  TViewDeclaration declaration;
  TTestStore store;
  TStartup startup;
  RegisterEngineLibrary(startup);
  view_actions::RegisterViewActions();
  const char* roundsText = std::getenv("KX_CRASH_ROUNDS");  // a long run sets more
  const int rounds = roundsText ? std::atoi(roundsText) : 6;
  std::mt19937 rng(59 + static_cast<int>(GetParam()));
  int32_t reportedMax = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const std::vector<std::string> args{ServiceKindName(GetParam()), tmp.Path().string(), "100000"};
    // Every other round dies at a random time (also while starting or replaying), the others after a
    // random number of sessions, in the middle of the next one.
    const TCrashRun r =
        round % 2 == 0
            ? KillAfterLines(program, args, std::uniform_int_distribution<uint32_t>(1, 12)(rng))
            : KillAfterTime(program, args, std::chrono::microseconds(std::uniform_int_distribution<int>(20000, 400000)(rng)));
    ASSERT_TRUE(r.Started) << program;
    ASSERT_FALSE(r.Finished) << "the writer stopped on its own";
    for (uint32_t n : r.Reported) {
      ASSERT_GT(static_cast<int32_t>(n), reportedMax);
      reportedMax = static_cast<int32_t>(n);
    }

    std::unique_ptr<TTransactionEngine> engine = MakeViewEngine(GetParam(), folder, *declaration.Decl);
    engine->SetJournalReplayer(view_actions::ReplayPendingJournal);
    ASSERT_TRUE(engine->Start(false, true, true, false));
    EXPECT_FALSE(engine->ObjService->IsReexecPending());
    const int32_t lastId = engine->GetLastId();
    const uint32_t sessions = view_actions::SessionOfLastId(lastId);
    ASSERT_GE(lastId, reportedMax);
    ASSERT_EQ(lastId, view_actions::LastIdAfterSession(sessions)) << "a session boundary";
    ASSERT_LE(sessions, view_actions::SessionOfLastId(reportedMax) + 1) << "at most the session after the last reported";

    engine->BeginRead(0);
    for (uint32_t j = 1; j <= sessions; ++j) {
      SCOPED_TRACE(j);
      const view_actions::TCrashDoc expected = view_actions::ExpectedCrashDoc(j, sessions);
      std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(view_actions::CrashObject(j));
      ASSERT_EQ(doc->Type, declaration.Doc);
      EXPECT_EQ(ReadAttrText(*doc, kDocNumber, 0), expected.Number);
      EXPECT_EQ(ReadAttrFloat(*doc, kDocSum, 0), expected.Sum);
      EXPECT_EQ(ReadAttrObjectID(*doc, kDocParent, 0), expected.Parent);
    }
    engine->EndRead();
    EXPECT_GE(CheckWholeJournal(*engine->ObjService), 1);
    engine->ObjService->Stop(0);
    engine.reset();
    reportedMax = lastId;
  }
  RecordProperty("replayed_records", view_actions::ReplayedRecords());
  std::printf("%s: %d journal records replayed after kills\n", ServiceKindName(GetParam()), view_actions::ReplayedRecords());
  EXPECT_GE(view_actions::SessionOfLastId(reportedMax), static_cast<uint32_t>(rounds / 2));  // each line round commits one
}

INSTANTIATE_TEST_SUITE_P(Services, EngineCrash, ::testing::Values(TServiceKind::Personal, TServiceKind::Enterprise),
                         [](const auto& info) { return std::string(ServiceKindName(info.param)); });

}  // namespace
}  // namespace kx::testing
