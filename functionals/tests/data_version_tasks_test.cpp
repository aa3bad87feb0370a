// Data-version tasks over a started engine whose root keeps the data version: which routines run for
// which version, the version the base ends at, tasks for other applications, sessions that journal
// nothing, a failing routine, and the users routine on a base without its users.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/data_engine.h"
#include "engine/dobj_trash.h"
#include "engine/om_users.h"
#include "engine/struct_val.h"
#include "engine/engine_library.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/tests/view_declaration.h"
#include "engine/tests/view_session.h"
#include "foundation/config.h"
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
  // The engine over a new store of the service in a folder of its own, the root made.
  void UseService(TServiceKind kind) {
    engine->EmergencyClose();
    engine->ObjService->Stop(TServiceStop::Plain);
    engine.reset();
    const std::filesystem::path folder = tmp.Path() / "other";
    std::filesystem::create_directories(folder);
    engine = MakeViewEngine(kind, platform::Utf8ToCp1251(folder.string()), *declaration.Decl);
    engine->Start(false, false, true, false);
    ModifyIn(*engine, [&] {
      engine->DataEngine->CreateDataObjectOfType(declaration.Types().GetSuperclassType()->IDT, kRootObjectId);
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

TEST_F(DataVersionTasks, TheUsersTaskLogsUsersItDoesNotFindAndTheBuiltInTasksEndAtVersionTwo) {
  TLogCapture log;
  InitDataVersionTasksUnit();
  Start();
  EXPECT_EQ(Version(), 2);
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

// A base whose built-in users were made by an older version, with a password of their own: after the
// users task they log in with the setting's password and with no other; "user" keeps its empty one.
TEST_F(DataVersionTasks, BuiltInUsersOfAnUpgradedBaseLogInWithTheSettingsPasswordOnly) {
  TType& users = *declaration.Person;
  users.GUID = std::string(kUsersTypeGUID);
  users.GetAttr(5)->GUID = std::string(kUserNameAttrGUID);
  AddTestAttr(users, "Пароль"_cp, declaration.Types().GetStringType())->GUID = std::string(kUserPasswordAttrGUID);
  std::vector<uint32_t> made;
  ModifyIn(*engine, [&] {
    for (std::string_view name : {"system", "admin", "designer", "user"}) {
      CreateUser(name, name == "user" ? "" : "старый"_cp);
      made.push_back(dynamic_cast<TStructValEx&>(*ThreadContext->GetCurrentObject()).GetAddr()->GetObjectID());
    }
  });
  std::ofstream(tmp.Path() / "config.ini", std::ios::binary) << "[users]\r\nBuiltInPassword=k7-Sg\r\n";
  TScopedConfig scope;
  auto login = [&](std::string_view name, std::string_view password) {
    TUserLogin found;
    ReadIn(*engine, [&] { found = CheckUserLogin(name, password); });
    return found.Found ? found.IDO : 0;
  };
  ASSERT_EQ(login("admin", "старый"_cp), made[1]);
  InitDataVersionTasksUnit();
  Start();
  DoneDataVersionTasksUnit();
  const std::string_view names[] = {"system", "admin", "designer"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(std::string(names[i]));
    EXPECT_EQ(login(names[i], "k7-Sg"), made[i]);
    for (std::string_view other : {"старый"_cp, std::string_view("830517"), std::string_view(""), std::string_view("k7-sg")})
      EXPECT_EQ(login(names[i], other), 0u) << ToUtf8(other);
  }
  EXPECT_EQ(login("user", ""), made[3]);
  EXPECT_EQ(login("user", "k7-Sg"), 0u);
}

// Deleted objects whose trash entries an older purge dropped without releasing them are released at the
// next start; objects still listed stay.
TEST_F(DataVersionTasks, TheNextStartReleasesDeletedObjectsLeftOutOfTheTrash) {
  UseService(TServiceKind::Enterprise);  // the store that frees released records
  SetVersion(1);  // a base the users task has had
  const uint32_t first = 700;
  ModifyIn(*engine, [&] {
    for (uint32_t i = 0; i < 4; ++i) SessionDataEngine().CreateDataObjectOfType(declaration.Doc->IDT, first + i);
  });
  ModifyIn(*engine, [&] {
    for (uint32_t i = 0; i < 4; ++i) SessionDataEngine().DeleteObject(*TAtomDataAddr::CreateForObject(first + i));
  });
  ModifyIn(*engine, [&] {
    SessionDataEngine().Trash().Forget(first);
    SessionDataEngine().Trash().Forget(first + 2);
  });
  auto existing = [&] {
    std::vector<uint32_t> out;
    ReadIn(*engine, [&] {
      for (uint32_t i = 0; i < 4; ++i)
        if (SessionHoldsObject(first + i)) out.push_back(first + i);
    });
    return out;
  };
  ASSERT_EQ(existing().size(), 4u);
  InitDataVersionTasksUnit();
  Start();
  EXPECT_EQ(existing(), (std::vector<uint32_t>{first + 1, first + 3}));
  EXPECT_EQ(Version(), 2);
  DoneDataVersionTasksUnit();
}

}  // namespace
}  // namespace kx::testing
