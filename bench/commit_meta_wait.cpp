// The commit that follows a metadata session: it waits, through the engine's commit hook, for the keeper
// to write the declaration that holds the new attribute. Measured against a commit with nothing to wait
// for, in the same run, over the same constructor (the standard declaration and one class), metadata file
// and enterprise service. The session itself (adding an attribute) is outside the timing; what the first
// commit after it costs beyond a plain commit is the rest of the background save.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "construction/construction_library.h"
#include "construction/constructor_params.h"
#include "construction/meta_constructor.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/startup.h"
#include "foundation/sys_log.h"
#include "foundation/text.h"
#include "functionals/functionals_library.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_files.h"
#include "objmodel/meta_obj.h"
#include "objmodel/type_plugins.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"

namespace {

using namespace kx;

struct TCommitWorld {
  testing::TempFolder tmp;
  TStartup startup;
  std::unique_ptr<TFileMetaDeclKeeper> keeper;
  std::unique_ptr<TMetaConstructor> constructor;
  std::unique_ptr<TTransactionEngine> engine;
  int32_t classIDT = 0;
  int32_t attrCount = 0;

  TCommitWorld() {
    SetLogSink(nullptr);
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    view_actions::RegisterViewActions();
    RegisterConstructionLibrary(startup);  // the commit hook among its units
    InitTypePluginsUnit();
    const std::string file = tmp.File("meta.kx");
    {
      TMetaConstructor maker(TMetaConstructorParams::CreateDefault());
      TFileMetaDeclKeeper::SaveDeclarationToFile(*maker.CreateStandardDeclaration(), file);
    }
    keeper = std::make_unique<TFileMetaDeclKeeper>(file);
    constructor = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    constructor->SetKeeper(keeper.get());
    constructor->Reload(false);
    SetMetaConstructor(constructor.get());
    constructor->Alter([&] {
      classIDT = constructor->CreateTypeWithGUID("Документ"_cp, "{6C1E5F0B-0000-4000-8000-00000000BE0C}", 31, tkClass)->IDT;
    });
    AddAttribute();
    constructor->WaitSaved();
    engine = MakeEnterpriseDataEngine(platform::Utf8ToCp1251(tmp.File("base")));
    engine->SetMeta(constructor->GetMetaRef()->GetMetaObj(), false);
    engine->Start(false, false, true, false);
  }
  ~TCommitWorld() {
    engine->ObjService->Stop(TServiceStop::Plain);
    engine.reset();
    SetMetaConstructor(nullptr);
    constructor.reset();
    keeper.reset();
    DoneTypePluginsUnit();
    startup.EndAll();
    TFuncManager::Instance().Clear();
  }
  // A new attribute in an applied session; its save runs in the background.
  int32_t AddAttribute() {
    const std::string name = std::string("Поле "_cp) + std::to_string(++attrCount);
    constructor->Alter([&] { constructor->CreateSimpleAttr(classIDT, name, 0, 0, *constructor->GetTypes().GetStringType()); });
    return constructor->GetTypes().GetType(classIDT)->FindAttrByName(name)->IDA;
  }
  // One object with a value in the attribute, committed.
  void CommitValue(int32_t ida) {
    engine->BeginModify(1);
    auto create = std::make_unique<TActionCreateNewObject>();
    create->IDT = classIDT;
    ThreadContext->ExecuteAction(*create);
    TAtomString atom(std::string("значение"_cp));
    ThreadContext->ExecuteAction(*view_actions::SetAction(create->IDO, ida, &atom));
    engine->EndModify(true);
  }
};

// The first commit after a session: waits for the save of the declaration with the new attribute.
void BM_FirstCommitAfterSession(benchmark::State& state) {
  TCommitWorld world;
  for (auto _ : state) {
    state.PauseTiming();
    const int32_t ida = world.AddAttribute();
    state.ResumeTiming();
    world.CommitValue(ida);
  }
  state.counters["attrs"] = world.attrCount;
}
BENCHMARK(BM_FirstCommitAfterSession)->Iterations(60)->Unit(benchmark::kMicrosecond);

// The same commit with the declaration saved long ago: the hook finds nothing to wait for.
void BM_CommitNothingPending(benchmark::State& state) {
  TCommitWorld world;
  const int32_t ida = world.AddAttribute();
  world.constructor->WaitSaved();
  for (auto _ : state) world.CommitValue(ida);
}
BENCHMARK(BM_CommitNothingPending)->Iterations(60)->Unit(benchmark::kMicrosecond);

}  // namespace
