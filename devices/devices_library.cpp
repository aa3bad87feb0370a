#include "devices/devices_library.h"

#include "devices/registrar.h"
#include "foundation/startup.h"
#include "platform/soft_registrar.h"

namespace kx {

void RegisterDevicesLibrary(TStartup& startup) {
  startup.Start(
      "uFRDriver",
      [] {
        StartFRDriverUnit();
        platform::SetSoftRegistrarFolder("FR");
      },
      [] {
        platform::SetSoftRegistrarFolder({});
        EndFRDriverUnit();
      });
}

}  // namespace kx
