#pragma once
// The bench of the crash tests of metadata construction: after a writer was killed, the constructor is
// made again over the metadata file as the writer left it, and the engine over the base (its pending
// journal replayed).
#include <memory>
#include <string>

#include "construction/tests/constructor_test_support.h"
#include "engine/data_engine.h"
#include "engine/engine_library.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "platform/codepage.h"
#include "storage/service_factory.h"

namespace kx::testing {

class CrashReopenBench : public ConstructorBench {
 protected:
  CrashReopenBench() {
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    view_actions::RegisterViewActions();
  }
  ~CrashReopenBench() override { TFuncManager::Instance().Clear(); }

  void Reopen() {
    signals.reset();
    constructor.reset();
    keeper = std::make_unique<TFileMetaDeclKeeper>(FileName());
    MakeConstructor(keeper.get());
    constructor->Reload(false);
    engine = MakeEnterpriseDataEngine(platform::Utf8ToCp1251(tmp.Path().string()));
    engine->SetMeta(constructor->GetMetaRef()->GetMetaObj(), false);
    engine->SetJournalReplayer(view_actions::ReplayPendingJournal);
    ASSERT_TRUE(engine->Start(false, true, true, false));
  }
  void Close() {
    engine->ObjService->Stop(TServiceStop::Plain);
    engine.reset();
  }

  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;
};

}  // namespace kx::testing
