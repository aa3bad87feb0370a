// Scripts opening a second database with the EXTERNALDB unit: a store made by the test with the test
// declaration as its metadata, beside the script's own database (the view declaration's store).
#include "script/external_db_unit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <memory>
#include <string>

#include "engine/engine_actions.h"
#include "engine/struct_val.h"
#include "engine/tests/new_meta_action.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/tuple_reader.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/tests/test_constructor.h"
#include "script/db_unit.h"
#include "script_runtime/script_param_rec.h"
#include "script/tests/script_test_support.h"
#include "script/virtual_fs.h"
#include "storage/service_factory.h"
#include "storage/store_folder_lock.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

using testing::Cp;
using testing::RunText;

constexpr uint32_t kOwnDoc = 1000;
constexpr int32_t kPersonIDT = 32;  // "Персона" of the test declaration
constexpr int32_t kPersonName = 5;  // its "Имя"

// HASREC() answers 1 when the calling context reaches a database access record, else 0.
class TFD_TestHasRecord : public TFunctionDecl {
  KX_CLASS(TFD_TestHasRecord, TFunctionDecl)

 public:
  TFD_TestHasRecord() { Declare("HASREC", "test", {}); }
  TValue* Execute(TContext* context, TParams*) override {
    return new TValueAtom(std::make_unique<TAtomFloat>(context->FindObject(kFuncGetParamsKey) ? 1 : 0));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetFloatPhys(phys); }
};

class ExternalDBUnitTest : public testing::LogCaptureTest {
 protected:
  std::unique_ptr<testing::TViewSession> own;
  testing::TTestConstructor constructor;
  std::optional<TScopedMetaConstructor> useConstructor;
  std::string storeFolder;   // the external store's folder (Windows-1251)
  std::string storePath;     // a file of it as a script path
  uint32_t person = 0;       // the person "Иван" of the external store

  void SetUp() override {
    LogCaptureTest::SetUp();
    own = std::make_unique<testing::TViewSession>();
    view_actions::RegisterViewActions();
    own->engine->BeginModify(7);
    ThreadContext->DataEngine->CreateDataObjectOfType(own->declaration.Types().GetSuperclassType()->IDT, 1);
    ThreadContext->ExecuteAction(*view_actions::CreateAction(*own->declaration.Doc, kOwnDoc));
    TAtomFloat sum(41);
    ThreadContext->ExecuteAction(*view_actions::SetAction(kOwnDoc, testing::kDocSum, &sum));
    own->engine->EndModify(true);
    useConstructor.emplace(&constructor);

    storeFolder = Folder("ext");
    std::unique_ptr<TTransactionEngine> engine = StartEngine(storeFolder);
    engine->BeginModify(0);
    ThreadContext->ExecuteAction(*testing::NewMetaAction("{EXT}"));
    engine->EndModify(true);
    engine->BeginModify(0);
    TActionCreateNewObject create;
    create.IDT = kPersonIDT;
    ThreadContext->ExecuteAction(create);
    person = create.IDO;
    TAtomString name(Cp("Иван"));
    ThreadContext->ExecuteAction(*view_actions::SetAction(person, kPersonName, &name));
    engine->EndModify(true);
    StopEngine(engine);
    storePath = ScriptPathOfStoreFile(storeFolder);
  }
  void TearDown() override {
    useConstructor.reset();
    own.reset();
    LogCaptureTest::TearDown();
  }

  // A folder under the test's working folder (not made).
  std::string Folder(const char* name) const { return own->tmp.File(name); }

  // An engine over an enterprise service in the folder, as OPEN builds one (written to).
  static std::unique_ptr<TTransactionEngine> StartEngine(const std::string& folder) {
    auto params = CreateObjServParams();
    params->WorkPath = folder;
    auto engine = std::make_unique<TTransactionEngine>(std::make_unique<TDataEngine>(), nullptr, 0, nullptr, nullptr,
                                                       CreateObjService(kEnterpriseServiceKind, std::move(params)));
    engine->Start(false, false, true, false);
    return engine;
  }
  static void StopEngine(std::unique_ptr<TTransactionEngine>& engine) {
    engine->ObjService->Stop(TServiceStop::Plain);
    engine.reset();
  }
  // The "file:" path of the first file in the store's folder.
  static std::string ScriptPathOfStoreFile(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(platform::ToOsPath(folder)))
      if (entry.is_regular_file()) return DiskPathToVfs(folder + "/" + entry.path().filename().string());
    ADD_FAILURE() << "the store left no file in its folder";
    return {};
  }

  // The data-source root: SYSTEM as parent, DB and EXTERNALDB through USE, HASREC; $PATH the store's
  // file, $P the person; with `access` the access record of the own document.
  std::unique_ptr<TContext> Root(bool access = true) {
    auto root = CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitDB, TFuncUnitExternalDB>(),
                                        {kSystemUnitName});
    TContext::RegisterFunction(root.get(), new TFD_TestHasRecord);
    if (access) {
      auto* record = new TFuncGetParams(std::make_unique<TCachedReader>(), TAtomDataAddr::CreateForObject(kOwnDoc), 7,
                                        own->declaration.Doc->IDT);
      record->Engine = own->engine.get();
      root->SetObject(kFuncGetParamsKey, record, true);
    }
    SetVar(root.get(), "PATH", new TValueAtom(std::make_unique<TAtomString>(storePath)));
    SetVar(root.get(), "P", new TValueAtom(TAtomDataAddr::CreateForObject(person)));
    return root;
  }
  static void SetVar(TContext* root, const char* name, TValue* value) {
    root->SetObject(std::string(kVarsPrefix) + name, new TVarValueHolder(value), true);
  }
  static std::string Order(std::string_view text) { return std::string(kExtDBOrderPrefix) + std::string(text); }
  // The script's result without the error position.
  static std::string Message(TContext* root, const std::string& text) {
    const std::string result = RunText(root, text);
    return result.substr(0, result.rfind('@'));
  }

  // The person's name as a new read of the external store finds it.
  std::string StoredName() {
    std::unique_ptr<TTransactionEngine> engine = StartEngine(storeFolder);
    std::string name = "<none>";
    EXPECT_TRUE(engine->LoadStoredMetadata());
    testing::ReadIn(*engine, [&] {
      std::unique_ptr<TCustomVal> value = TStructValEx::CreateById(person)->GetAttrVal(kPersonName, 0);
      if (value) name = value->GetText();
    });
    StopEngine(engine);
    return name;
  }
};

TEST_F(ExternalDBUnitTest, OpenRefusesAMissingFileABareStoreAndABusyOne) {
  auto root = Root();
  // No file: nothing is made, not even the folder.
  const std::string missing = Folder("none");
  SetVar(root.get(), "MISSING", new TValueAtom(std::make_unique<TAtomString>(DiskPathToVfs(missing + "/kx.dat"))));
  EXPECT_EQ(Message(root.get(), "USE EXTERNALDB; OPEN($MISSING)"), kExtDBNoFilesText);
  EXPECT_FALSE(std::filesystem::exists(platform::ToOsPath(missing)));

  // A store without metadata; the refused store is closed again, so a second try meets the same answer.
  const std::string bare = Folder("bare");
  std::unique_ptr<TTransactionEngine> engine = StartEngine(bare);
  StopEngine(engine);
  SetVar(root.get(), "BARE", new TValueAtom(std::make_unique<TAtomString>(ScriptPathOfStoreFile(bare))));
  EXPECT_EQ(Message(root.get(), "USE EXTERNALDB; OPEN($BARE, true)"), kExtDBNoMetadataText);
  EXPECT_EQ(Message(root.get(), "USE EXTERNALDB; OPEN($BARE, true)"), kExtDBNoMetadataText);
  // Read-only, the store that never committed anything cannot even be opened.
  const std::string unopened = Message(root.get(), "USE EXTERNALDB; OPEN($BARE)");
  EXPECT_EQ(unopened.substr(0, kExtDBConnectPrefix.size()), kExtDBConnectPrefix) << unopened;
  EXPECT_GT(unopened.size(), kExtDBConnectPrefix.size());

  // A store another service holds for writing.
  engine = StartEngine(storeFolder);
  const std::string busy = Message(root.get(), "USE EXTERNALDB; OPEN($PATH, true)");
  StopEngine(engine);
  EXPECT_EQ(busy.substr(0, kExtDBConnectPrefix.size()), kExtDBConnectPrefix) << busy;
  EXPECT_NE(busy.find(kStoreFolderBusy.substr(0, 20)), std::string::npos) << busy;
  EXPECT_EQ(ThreadContext, nullptr);
}

TEST_F(ExternalDBUnitTest, AReadSessionReadsInsideAccessAndLeavesTheDatabaseReady) {
  auto root = Root();
  EXPECT_EQ(RunText(root.get(),
                    "USE EXTERNALDB; USE DB; $db := OPEN($PATH); OPENREADSESSION($db); "
                    "$n := ACCESS($db, GET(%{5}, $P)); CLOSEREADSESSION($db); "
                    "OPENREADSESSION($db); $m := ACCESS($db, GET(%{5}, $P)); CLOSEREADSESSION($db); "
                    "OPENMODIFYSESSION($db); CLOSEMODIFYSESSION($db); $n = $m AND $n = \"" +
                        Cp("Иван") + "\""),
            "true");
  EXPECT_EQ(ThreadContext, nullptr);
  EXPECT_EQ(own->engine->SavedContextCount(), 0u);
}

TEST_F(ExternalDBUnitTest, AModifySessionKeepsItsChangeOnlyWhenApplied) {
  auto root = Root();
  struct Case {
    const char* apply;
    const char* name;
    const char* stored;
  };
  const Case cases[] = {{"false", "Павел", "Иван"}, {"true", "Пётр", "Пётр"}};
  for (const Case& c : cases) {
    const std::string text = "USE EXTERNALDB; USE DB; $db := OPEN($PATH, true); OPENMODIFYSESSION($db); "
                             "ACCESS($db, SET(%{5}, \"" + Cp(c.name) + "\", $P)); CLOSEMODIFYSESSION($db, " +
                             c.apply + "); 1";
    EXPECT_EQ(RunText(root.get(), text), "1") << c.apply;
    EXPECT_EQ(StoredName(), Cp(c.stored)) << c.apply;
  }
  // Opened for reading only, the store refuses the change with the engine's own error.
  const std::string refused = RunText(root.get(),
                                      "USE EXTERNALDB; USE DB; $db := OPEN($PATH); OPENMODIFYSESSION($db); "
                                      "ACCESS($db, SET(%{5}, \"X\", $P)); CLOSEMODIFYSESSION($db, true); 1");
  EXPECT_EQ(refused.substr(0, refused.rfind('@')), Cp("Попытка внести изменения в ReadOnly режиме."));
  EXPECT_EQ(StoredName(), Cp("Пётр"));
  EXPECT_EQ(ThreadContext, nullptr);
}

TEST_F(ExternalDBUnitTest, StepsOutOfOrderAreRefused) {
  auto root = Root();
  struct Case {
    const char* steps;
    std::string_view text;
  };
  const Case cases[] = {
      {"OPENREADSESSION($db); OPENREADSESSION($db)", kExtDBReopenText},
      {"OPENREADSESSION($db); OPENMODIFYSESSION($db)", kExtDBReopenText},
      {"OPENMODIFYSESSION($db); OPENREADSESSION($db)", kExtDBReopenText},
      {"CLOSEREADSESSION($db)", kExtDBCloseMissingText},
      {"CLOSEMODIFYSESSION($db, true)", kExtDBCloseMissingText},
      {"OPENREADSESSION($db); CLOSEREADSESSION($db); CLOSEREADSESSION($db)", kExtDBCloseMissingText},
      // A session is closed only as what it is: a modify session's changes are never dropped as a read.
      {"OPENMODIFYSESSION($db); CLOSEREADSESSION($db)", kExtDBCloseMissingText},
      {"OPENREADSESSION($db); CLOSEMODIFYSESSION($db, true)", kExtDBCloseMissingText},
      {"ACCESS($db, 1)", kExtDBAccessWithoutText},
      {"OPENREADSESSION($db); ACCESS($db, ACCESS($db, 1))", kExtDBAccessWithoutText},
      {"OPENREADSESSION($db); ACCESS($db, DEACCESS($db, ACCESS($db, 1)))", kExtDBAccessWithoutText},
      {"OPENREADSESSION($db); DEACCESS($db, 1)", kExtDBDeaccessText},
      {"OPENREADSESSION($db); ACCESS($db, DEACCESS($db, DEACCESS($db, 1)))", kExtDBDeaccessText},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Message(root.get(), std::string("USE EXTERNALDB; $db := OPEN($PATH); ") + c.steps), Order(c.text))
        << c.steps;
    EXPECT_EQ(ThreadContext, nullptr) << c.steps;
  }
  // The database's own steps that no script order reaches.
  TExternalDB database(StartEngine(Folder("steps")));
  try {
    database.CloseAccess();
    ADD_FAILURE() << "closing an unopened access";
  } catch (const EScript& e) {
    EXPECT_EQ(e.Message, Order(kExtDBCloseUnopenedText));
  }
  try {
    database.ResumeAccess();
    ADD_FAILURE() << "resuming an access never suspended";
  } catch (const EScript& e) {
    EXPECT_EQ(e.Message, Order(kExtDBDeaccessEndText));
  }
  EXPECT_EQ(database.State(), TExternalDB::esNoSession);
}

TEST_F(ExternalDBUnitTest, AFunctionWithoutTheDatabaseSaysWhich) {
  auto root = Root();
  for (const char* name : {"OPENREADSESSION", "CLOSEMODIFYSESSION", "ACCESS", "DEACCESS"}) {
    EXPECT_EQ(Message(root.get(), std::string("USE EXTERNALDB; ") + name + "()"),
              Format(kExtDBNoReferenceFmt, {name}));
  }
}

TEST_F(ExternalDBUnitTest, InsideAccessTheDBFunctionsWorkOnTheExternalDatabase) {
  auto root = Root();
  // CREATE without IDT makes a "Суперкласс" object; GET reads the root object by default; DEACCESS
  // reads the own document again (41), inside a read of the own database.
  const std::string created = RunText(
      root.get(),
      "USE EXTERNALDB; USE DB; $db := OPEN($PATH, true); OPENMODIFYSESSION($db); $own := 0; $root := 0; "
      "$inner := 0; $c := ACCESS($db, ($own := DEACCESS($db, TRANSREAD(GET(%{6}))); $root := GET(%{2}); "
      "$inner := GET(%{5}, $P); CREATE())); CLOSEMODIFYSESSION($db, true); "
      "IF $own = 41 AND $inner = \"" + Cp("Иван") + "\" AND ISNIL($root) = false THEN $c ELSE -1");
  ASSERT_FALSE(created.empty());
  ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(created[0]))) << created;
  const uint32_t ido = static_cast<uint32_t>(std::stoul(created));
  EXPECT_GT(ido, person);
  std::unique_ptr<TTransactionEngine> engine = StartEngine(storeFolder);
  ASSERT_TRUE(engine->LoadStoredMetadata());
  testing::ReadIn(*engine, [&] { EXPECT_EQ(TStructValEx::CreateById(ido)->GetIDT(), kExternalDBCreateIDT); });
  StopEngine(engine);
  EXPECT_EQ(ThreadContext, nullptr);
  EXPECT_EQ(own->engine->SavedContextCount(), 0u);
}

TEST_F(ExternalDBUnitTest, TheCallersAccessRecordComesBackWholeAlsoAfterAnError) {
  auto root = Root();
  auto* record = static_cast<TFuncGetParams*>(root->FindObject(kFuncGetParamsKey));
  const TObject* reader = record->Reader.get();
  const TAtomDataAddr* address = record->ObjAddr.get();
  const std::string prefix = "USE EXTERNALDB; USE DB; $db := OPEN($PATH); OPENREADSESSION($db); ";
  EXPECT_EQ(RunText(root.get(), prefix + "ACCESS($db, GET(%{5}, $P)) = \"" + Cp("Иван") + "\""), "true");
  EXPECT_EQ(Message(root.get(), prefix + "ACCESS($db, (GET(%{5}, $P); ERROR(\"stop\")))"), "stop");
  EXPECT_EQ(Message(root.get(), prefix + "ACCESS($db, DEACCESS($db, ERROR(\"deep\")))"), "deep");
  EXPECT_EQ(record->Reader.get(), reader);
  EXPECT_EQ(record->ObjAddr.get(), address);
  EXPECT_EQ(record->ObjAddr->GetObjectID(), kOwnDoc);
  EXPECT_EQ(record->User, 7);
  EXPECT_EQ(record->IDT, static_cast<int32_t>(own->declaration.Doc->IDT));
  EXPECT_EQ(record->Engine, own->engine.get());
  EXPECT_EQ(ThreadContext, nullptr);

  // Without a record of the caller's, ACCESS adds one for its body and removes it again.
  auto bare = Root(false);
  EXPECT_EQ(RunText(bare.get(), prefix + "ACCESS($db, HASREC()) * 10 + HASREC()"), "10");
}

TEST_F(ExternalDBUnitTest, TheLastReferenceClosesTheStore) {
  auto root = Root();
  // While one reference holds the store for writing, nobody else can; copies share the one database.
  const std::string held = Message(root.get(), "USE EXTERNALDB; $a := OPEN($PATH, true); $b := OPEN($PATH, true)");
  EXPECT_EQ(held.substr(0, kExtDBConnectPrefix.size()), kExtDBConnectPrefix) << held;
  EXPECT_EQ(RunText(root.get(),
                    "USE EXTERNALDB; $a := OPEN($PATH, true); $copy := $a; $a := 0; OPENREADSESSION($copy); "
                    "CLOSEREADSESSION($copy); $copy := 0; $b := OPEN($PATH, true); 1"),
            "1");
  // A session left open is ended with the database, its change dropped.
  EXPECT_EQ(RunText(root.get(),
                    "USE EXTERNALDB; USE DB; $a := OPEN($PATH, true); OPENMODIFYSESSION($a); "
                    "ACCESS($a, SET(%{5}, \"X\", $P)); $a := 0; 1"),
            "1");
  EXPECT_EQ(StoredName(), Cp("Иван"));
  EXPECT_EQ(ThreadContext, nullptr);
}

}  // namespace
}  // namespace kx
