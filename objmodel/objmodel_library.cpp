/*
 * Passes three units to the start-up in a fixed order, addresses, type plugins, then functional
 * classes; the first has no closing function, the other two do.
 */
#include "objmodel/objmodel_library.h"

#include "foundation/startup.h"
#include "objmodel/func_manager.h"
#include "objmodel/om_addresses.h"
#include "objmodel/type_plugins.h"

namespace kx {

void RegisterObjModelLibrary(TStartup& startup) {
  startup.Start("OMAddresses", RegisterOMAddrClasses, nullptr);
  startup.Start("TypePlugins", InitTypePluginsUnit, DoneTypePluginsUnit);
  startup.Start(
      "FuncManager", [] { TFuncManager::Instance().RegisterStandardClasses(); },
      [] { TFuncManager::Instance().Clear(); });
}

}  // namespace kx
