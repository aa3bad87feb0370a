#include "plugins/plugins_library.h"

#include "foundation/startup.h"
#include "plugins/table_drivers.h"

namespace kx {

void RegisterPluginsLibrary(TStartup& startup) {
  startup.Start("TableDriver", InitTableDriverUnit, DoneTableDriverUnit);
}

}  // namespace kx
