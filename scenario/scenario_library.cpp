#include "scenario/scenario_library.h"

#include "foundation/startup.h"
#include "scenario/form_load_options.h"

namespace kx {

void RegisterScenarioLibrary(TStartup& startup) { RegisterFormLoadOptionsUnit(startup); }

}  // namespace kx
