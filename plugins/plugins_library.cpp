#include "plugins/plugins_library.h"

#include "foundation/startup.h"
#include "plugins/exec_info.h"
#include "plugins/object_search.h"
#include "plugins/recalc_button.h"
#include "plugins/table_drivers.h"

namespace kx {

void RegisterPluginsLibrary(TStartup& startup) {
  startup.Start("TableDriver", InitTableDriverUnit, DoneTableDriverUnit);
  startup.Start("DP_Recalc", RegisterRecalcButton, nullptr);
  startup.Start("DP_Search", RegisterObjectSearch, nullptr);
  startup.Start("DP_ExecuteInfo", [] {
    StartExecuteInfoUnit();
    RegisterExecuteInfo();
  }, EndExecuteInfoUnit);
}

}  // namespace kx
