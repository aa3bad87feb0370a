#pragma once
// The world of the benchmarks that start the engine as the designer does: a temporary working folder
// with the personal service's configuration, the libraries registered (images for the standard types'
// icons, the engine, the standard functionals, metadata construction with its commit hook, the type
// plugins), metadata construction's constructor made by the data starter, which starts in local designer
// mode. Start and Stop may be called again over the same folder.
#include <fstream>
#include <memory>
#include <string>

#include "construction/construction_library.h"
#include "construction/meta_constructor.h"
#include "construction/tests/start_constructor.h"
#include "engine/data_starter.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/tests/view_actions.h"
#include "engine/transaction_engine.h"
#include "engine/engine_library.h"
#include "foundation/config.h"
#include "foundation/startup.h"
#include "foundation/sys_log.h"
#include "foundation/text.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "objmodel/type_plugins.h"
#include "platform/tests/temp_folder.h"
#include "values/kx_image.h"

namespace kx::bench {

class TDesignerStartWorld {
 public:
  // `configText` follows the service's section in "config.ini"; with `start` the starter starts at once.
  explicit TDesignerStartWorld(const std::string& configText = "", bool start = true) {
    SetLogSink(nullptr);
    Configure(configText);
    startup.Start("Images", InitImageUnit, DoneImageUnit);
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    RegisterConstructionLibrary(startup);
    InitTypePluginsUnit();
    libraryMaker = SetMetaConstructorMaker(testing::MakeStartConstructor);
    if (start) Start();
  }
  ~TDesignerStartWorld() {
    if (starter.IsStarted()) starter.Stop();
    SetMetaConstructorMaker(libraryMaker);
    DoneTypePluginsUnit();
    startup.EndAll();
    TFuncManager::Instance().Clear();
  }
  TDesignerStartWorld(const TDesignerStartWorld&) = delete;
  TDesignerStartWorld& operator=(const TDesignerStartWorld&) = delete;

  // Rewrites the configuration (the next start reads it).
  void Configure(const std::string& configText) {
    config.reset();
    std::ofstream(tmp.Path() / "config.ini", std::ios::binary) << "[object_service]\r\nPersonal=1\r\n" << configText;
    config = std::make_unique<TScopedConfig>();
  }
  void Start() { starter.Start(kStarterModeLocal, kDesignerSubmode, 3); }
  void Stop() { starter.Stop(); }
  // The constructor of the running start.
  testing::TStartConstructor& Constructor() { return dynamic_cast<testing::TStartConstructor&>(*starter.Constructor()); }

  testing::TempFolder tmp;
  TStartup startup;
  std::unique_ptr<TScopedConfig> config;
  TMetaConstructorMaker libraryMaker;
  TDataStarter starter;
};

// `count` objects of the class, each with the text "значение<n>" in the attribute, committed 1,000 a
// transaction by the running engine.
inline void StoreNumberedObjects(int32_t classIDT, int32_t fieldIDA, int64_t count) {
  TTransactionEngine& engine = *GetTransactionEngine();
  for (int64_t done = 0; done < count;) {
    engine.BeginModify(1);
    for (int n = 0; n < 1000 && done < count; ++n, ++done) {
      auto create = std::make_unique<TActionCreateNewObject>();
      create->IDT = classIDT;
      ThreadContext->ExecuteAction(*create);
      TAtomString atom(std::string("значение"_cp) + std::to_string(done));
      ThreadContext->ExecuteAction(*view_actions::SetAction(create->IDO, fieldIDA, &atom));
    }
    engine.EndModify(true);
  }
}

}  // namespace kx::bench
