#pragma once
// The start the writers of metadata construction's crash tests share: the libraries metadata construction
// runs on, and a constructor over the folder's metadata file "meta.kx" with the data engine over the
// enterprise service in the folder (a pending journal replayed first).
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "construction/construction_library.h"
#include "construction/meta_constructor.h"
#include "engine/data_engine.h"
#include "engine/engine_library.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_files.h"
#include "objmodel/type_plugins.h"
#include "storage/service_factory.h"
#include "values/kx_image.h"

namespace kx::crash_writer {

// Keeps the type plugins' unit for the writer's run.
struct TTypePluginsScope {
  TTypePluginsScope() { InitTypePluginsUnit(); }
  ~TTypePluginsScope() { DoneTypePluginsUnit(); }
  TTypePluginsScope(const TTypePluginsScope&) = delete;
  TTypePluginsScope& operator=(const TTypePluginsScope&) = delete;
};

// The libraries metadata construction runs on, registered for the writer's run: images, the engine, the
// standard functionals, metadata construction (whose maker the data starter uses), the type plugins and
// the object views' actions the crash models replay.
struct TConstructionLibraries {
  TConstructionLibraries() {
    startup.Start("Images", InitImageUnit, DoneImageUnit);
    RegisterEngineLibrary(startup);
    RegisterConstructionLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    view_actions::RegisterViewActions();
  }
  TStartup startup;
  TTypePluginsScope plugins;
};

// A constructor over the folder's "meta.kx" (loaded after `prepare` set it up) and the data engine over
// the enterprise service in the folder with the constructor's metadata object, started.
struct TConstructorOverBase {
  TConstructorOverBase(const std::string& folder, const std::function<void(TMetaConstructor&)>& prepare)
      : keeper(folder + "/meta.kx"), constructor(TMetaConstructorParams::CreateDefault()) {
    if (prepare) prepare(constructor);
    constructor.SetKeeper(&keeper);
    constructor.Reload(false);
    engine = kx::testing::MakeEnterpriseDataEngine(folder);
    engine->SetMeta(constructor.GetMetaRef()->GetMetaObj(), false);
    engine->SetJournalReplayer(view_actions::ReplayPendingJournal);
    if (!engine->Start(false, true, true, false)) throw std::runtime_error("the engine did not start");
  }
  // The first step to run: the one after the MetaVersion of the loaded file.
  uint32_t FirstStep() const { return static_cast<uint32_t>(constructor.GetDeclaration()->MetaVersion) + 1; }
  void Stop() { engine->ObjService->Stop(TServiceStop::Plain); }

  TFileMetaDeclKeeper keeper;
  TMetaConstructor constructor;
  std::unique_ptr<TTransactionEngine> engine;
};

}  // namespace kx::crash_writer
