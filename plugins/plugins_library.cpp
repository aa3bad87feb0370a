#include "plugins/plugins_library.h"

#include "foundation/startup.h"
#include "plugins/data_import_plugin.h"
#include "plugins/table_drivers.h"

namespace kx {

void RegisterPluginsLibrary(TStartup& startup) {
  startup.Start("TableDriver", InitTableDriverUnit, DoneTableDriverUnit);
  startup.Start("DP_DataImport", RegisterDataImportPlugin, nullptr);
}

}  // namespace kx
