#include "app/startup.h"

#include "construction/construction_library.h"
#include "engine/engine_library.h"
#include "objmodel/objmodel_library.h"
#include "scenario/scenario_library.h"
#include "storage/storage_library.h"
#include "values/values_library.h"

namespace kx {

void StartKestrovane(TStartup& startup) {
  try {
    StartFoundation(startup);
    RegisterValuesLibrary(startup);
    RegisterObjModelLibrary(startup);
    RegisterStorageLibrary(startup);
    RegisterEngineLibrary(startup);
    RegisterScenarioLibrary(startup);
    RegisterConstructionLibrary(startup);
  } catch (...) {
    startup.EndAll();
    throw;
  }
}

}  // namespace kx
