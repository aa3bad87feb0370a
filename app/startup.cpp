#include "app/startup.h"

#include "construction/construction_library.h"
#include "engine/data_starter.h"
#include "engine/engine_library.h"
#include "functionals/functionals_library.h"
#include "objmodel/objmodel_library.h"
#include "platform/scope_exit.h"
#include "reports/report_scale.h"
#include "scenario/scenario_library.h"
#include "script/runtime/script_runtime_library.h"
#include "storage/storage_library.h"
#include "values/values_library.h"

namespace kx {

void StartKestrovane(TStartup& startup) {
  auto endStarted = ScopeExit([&] { startup.EndAll(); });  // a start that raised: the others end again
  StartFoundation(startup);
  RegisterValuesLibrary(startup);
  RegisterObjModelLibrary(startup);
  RegisterScriptRuntimeLibrary(startup);
  RegisterStorageLibrary(startup);
  RegisterEngineLibrary(startup);
  RegisterFunctionalsLibrary(startup);
  RegisterScenarioLibrary(startup);
  RegisterReportsLibrary(startup);
  RegisterConstructionLibrary(startup);
  // The data starter makes the metadata constructor through the maker metadata construction installs, and
  // every commit waits through construction's hook for a pending save of the metadata.
  RegisterDataStarter(startup);
  endStarted.Dismiss();
}

}  // namespace kx
