// Data-version tasks over a started engine whose root keeps the data version: which routines run for
// which version, the version the base ends at, tasks for other applications, sessions that journal
// nothing, a failing routine, and the users routine on a base without its users.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_library.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/tests/view_declaration.h"
#include "engine/tests/view_session.h"
#include "foundation/startup.h"
#include "foundation/tests/log_capture.h"
#include "functionals/data_version_tasks.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/codepage.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {
namespace {

// A task of the test's application whose routines note their runs.
class TNotingTask : public TTaskDVAlt {
  KX_CLASS(TNotingTask, TTaskDVAlt)
 public:
  explicit TNotingTask(std::string config) : config_(std::move(config)) {}
  std::string GetConfigName() const override { return config_; }
  void Add(const std::string& name, int32_t version, std::vector<std::string>& runs, bool ownSession = true,
           int32_t minMeta = 0) {
    AddFunc(std::make_unique<TTaskDVAltFunc>(
        name, minMeta, version, [&runs, name](TTaskDVAlt&) { runs.push_back(name); }, false, ownSession));
  }

 private:
  std::string config_;
};

class DataVersionTasks : public ::testing::Test {
 protected:
  DataVersionTasks() {
    RegisterEngineLibrary(startup);
    RegisterTestActionClasses({&TWorkAction::StaticClass()});
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    declaration.Decl->TaskUID = "app";
    declaration.Decl->MetaVersion = 3;
    declaration.Decl->DataVersionAttr =
        AddTestAttr(*declaration.Types().GetSuperclassType(), "Версия данных"_cp, declaration.Types().GetNumberType());
    engine = MakeViewEngine(TServiceKind::Personal, platform::Utf8ToCp1251(tmp.Path().string()), *declaration.Decl);
    engine->Start(false, false, true, false);
    ModifyIn(*engine, [&] {
      engine->DataEngine->CreateDataObjectOfType(declaration.Types().GetSuperclassType()->IDT, kRootObjectId);
    });
  }
  ~DataVersionTasks() override {
    engine->EmergencyClose();
    engine->ObjService->Stop(TServiceStop::Plain);
    engine.reset();
    TFuncManager::Instance().Clear();
  }
  int32_t Version() {
    int32_t version = -1;
    ReadIn(*engine, [&] { version = SessionDataEngine().GetDataVersion(); });
    return version;
  }
  void SetVersion(int32_t version) {
    ModifyIn(*engine, [&] {
      DoAction_SetCurrent(kRootObjectId);
      DoAction_SetFloat(declaration.Decl->DataVersionAttr->IDA, 0, version);
    });
  }
  // Runs the tasks the way the data starter does.
  void Start() { RunDataVersionTasks(*engine); }

  TempFolder tmp;
  TViewDeclaration declaration;
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;
};

TEST_F(DataVersionTasks, RoutinesRunOnceInListOrderAndTheBaseEndsAtTheHighest) {
  std::vector<std::string> runs;
  TNotingTask task("app");
  task.Add("to 3", 3, runs);
  task.Add("to 2", 2, runs);
  task.Add("always", 0, runs, false);
  SetVersion(1);
  Start();
  EXPECT_EQ(runs, (std::vector<std::string>{"to 3", "to 2", "always"}));
  EXPECT_EQ(Version(), 3);
  runs.clear();
  Start();
  EXPECT_EQ(runs, (std::vector<std::string>{"always"}));  // version 0 runs every start and moves nothing
  EXPECT_EQ(Version(), 3);
}

TEST_F(DataVersionTasks, OnlyTasksForAllOrForThisApplicationRun) {
  std::vector<std::string> runs;
  TNotingTask other("another app"), unnamed(""), forAll("ForAll");
  other.Add("other", 1, runs);
  unnamed.Add("unnamed", 1, runs);
  forAll.Add("all", 1, runs);
  Start();
  EXPECT_EQ(runs, (std::vector<std::string>{"all"}));
  EXPECT_EQ(Version(), 1);
}

TEST_F(DataVersionTasks, MetadataNumberAndMissingVersionAttributeHoldRoutinesBack) {
  std::vector<std::string> runs;
  TNotingTask task("app");
  task.Add("needs 5", 4, runs, true, 5);
  task.Add("needs 3", 2, runs, true, 3);
  Start();
  EXPECT_EQ(runs, (std::vector<std::string>{"needs 3"}));
  EXPECT_EQ(Version(), 2);
  declaration.Decl->MetaVersion = 0;
  task.Add("later", 9, runs);
  Start();
  EXPECT_EQ(runs.size(), 1u);  // no metadata number: nothing runs
}

TEST_F(DataVersionTasks, ARoutineThatJournalsNothingLeavesNoRecordAndAFailureStopsTheStart) {
  std::vector<std::string> runs;
  TNotingTask task("app");
  task.Add("quiet", 0, runs);
  const int32_t before = engine->GetLastId();
  Start();
  EXPECT_EQ(runs.size(), 1u);
  EXPECT_EQ(engine->GetLastId(), before);
  SetVersion(1);
  EXPECT_GT(engine->GetLastId(), before);  // a session that journals an action does leave a record
  TNotingTask failing("app");
  failing.AddFunc(std::make_unique<TTaskDVAltFunc>(
      "fails", 0, 2, [](TTaskDVAlt&) { RaiseKxError("сбой"_cp); }, false, true));
  failing.Add("after", 3, runs);
  EXPECT_EQ(MessageOf([&] { Start(); }), "сбой"_cp);
  EXPECT_EQ(Version(), 1);  // not moved to the failing routine's version
  EXPECT_EQ(std::count(runs.begin(), runs.end(), "after"), 0);
  EXPECT_EQ(failing.Engine, nullptr);
}

TEST_F(DataVersionTasks, TheUsersTaskLogsUsersItDoesNotFindAndEndsAtVersionOne) {
  TLogCapture log;
  InitDataVersionTasksUnit();
  Start();
  EXPECT_EQ(Version(), 1);
  const std::vector<std::string> lines = log.Get();
  for (std::string_view name : {"admin", "designer", "system"}) {
    // The captured lines are UTF-8.
    const std::string line = std::string(kDataVersionLogChannel) + ": Внимание! Пользователь \"" +
                             std::string(name) + "\" не найден в базе.";
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << name;
  }
  const size_t before = log.Get().size();
  Start();  // at version 1 it does not run again
  EXPECT_EQ(log.Get().size(), before);
  DoneDataVersionTasksUnit();
}

}  // namespace
}  // namespace kx::testing
