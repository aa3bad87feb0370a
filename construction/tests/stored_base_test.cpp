// Each model change over a stored base: the enterprise service and the data engine on a temporary
// working folder, the engine running over the constructor's metadata object (not owned, as the data
// starter hands it over); objects of each class with a value in every attribute committed; the change
// applied (the files of the base stay byte for byte as a stop left them); everything stopped and made
// again from the folder (the declaration from the metadata file, its cached properties computed anew),
// and every object read back by attribute name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "construction/tests/constructor_test_support.h"
#include "construction/tests/model_changes.h"
#include "construction/tests/stored_model_objects.h"
#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "platform/codepage.h"
#include "storage/service_factory.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

class StoredBase : public ConstructorBench {
 protected:
  StoredBase() {
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    view_actions::RegisterViewActions();
  }
  ~StoredBase() override {
    if (engine) Stop();
    TFuncManager::Instance().Clear();
  }

  void Open(const std::string& base) {
    const std::string folder = platform::Utf8ToCp1251(tmp.File(base));
    engine = MakeEnterpriseDataEngine(folder);
    engine->SetMeta(constructor->GetMetaRef()->GetMetaObj(), false);
    ASSERT_TRUE(engine->Start(false, false, true, false));
  }
  void Stop() {
    engine->ObjService->Stop(TServiceStop::Plain);
    engine.reset();
  }
  // A new constructor over the metadata file as it is now.
  void Reopen() {
    signals.reset();
    constructor.reset();
    keeper = std::make_unique<TFileMetaDeclKeeper>(FileName());
    MakeConstructor(keeper.get());
    constructor->Reload(false);
  }

  // Every file of the base folder by its relative path, with its bytes.
  std::map<std::string, std::string> FolderBytes(const std::string& base) const {
    std::map<std::string, std::string> files;
    const std::filesystem::path root = tmp.File(base);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[std::filesystem::relative(entry.path(), root).string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;
  TStoredModelObjects stored{[this]() -> TTransactionEngine& { return *engine; },
                             [this]() -> const TDeclaration& { return Decl(); }};
};

TEST_F(StoredBase, ValuesWrittenBeforeAModelChangeReadBackAfterReopening) {
  int row = 0;
  for (const TModelChange& change : ModelChanges()) {
    SCOPED_TRACE(change.Name);
    const std::string base = "base" + std::to_string(++row);
    Load(kModelChangeBase);
    constructor->Alteration().AssignOrders = true;
    Open(base);
    stored.StoreObjects();
    std::vector<TStoredObjectSeen> expected = stored.ReadAll();
    // The base holds what was written before anything changes.
    ExpectAsStored(expected, stored.objects);
    const int32_t lastId = engine->GetLastId();
    // The stored cells as a stop leaves them; the model change rewrites none of them.
    Stop();
    const std::map<std::string, std::string> bytesBefore = FolderBytes(base);
    ASSERT_FALSE(bytesBefore.empty());
    Open(base);

    constructor->Alter([&] { change.Apply(*constructor); });
    constructor->WaitSaved();
    Stop();
    EXPECT_EQ(FolderBytes(base), bytesBefore);

    Reopen();
    change.Check(Decl());
    Open(base);
    EXPECT_EQ(engine->GetLastId(), lastId);
    SeeThroughChange(change, expected);
    ExpectReadBack(stored.ReadAll(), expected, stored.objects);
    Stop();
  }
}

}  // namespace
}  // namespace kx::testing
