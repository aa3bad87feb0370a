#include "objmodel/objmodel_library.h"

#include "foundation/startup.h"
#include "objmodel/om_addresses.h"

namespace kx {

void RegisterObjModelLibrary(TStartup& startup) {
  startup.Start("OMAddresses", RegisterOMAddrClasses, nullptr);
}

}  // namespace kx
