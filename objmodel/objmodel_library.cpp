#include "objmodel/objmodel_library.h"

#include "foundation/startup.h"
#include "objmodel/om_addresses.h"
#include "objmodel/type_plugins.h"

namespace kx {

void RegisterObjModelLibrary(TStartup& startup) {
  startup.Start("OMAddresses", RegisterOMAddrClasses, nullptr);
  startup.Start("TypePlugins", InitTypePluginsUnit, DoneTypePluginsUnit);
}

}  // namespace kx
