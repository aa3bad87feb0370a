#include "devices/devices_library.h"

#include "devices/adapter_commands.h"
#include "devices/fr_script_unit.h"
#include "devices/registrar.h"
#include "devices/video_capture_control.h"
#include "devices/video_test_source.h"
#include "devices/shtrih_adapter.h"
#include "devices/shtrih_script_unit.h"
#include "foundation/config.h"
#include "foundation/startup.h"
#include "platform/soft_registrar.h"

namespace kx {

void RegisterDevicesLibrary(TStartup& startup) {
  startup.Start("kxAdapterCustom", StartKxAdapterCustomUnit, EndKxAdapterCustomUnit);
  startup.Start("kxCmdServer", StartKxCmdServerUnit, EndKxCmdServerUnit);
  startup.Start("kxShtrihMFrkAdapter", StartKxShtrihMFrkAdapterUnit, EndKxShtrihMFrkAdapterUnit);
  startup.Start(
      "uFRDriver",
      [] {
        StartFRDriverUnit();
        platform::SetSoftRegistrarFolder("FR");
        // The administrator's password is the site's setting; a registrar's factory one by default. The
        // script unit FR sends it for PSWD 0, and the software registrars accept it.
        const int32_t password =
            GetConfigValue("FR", "AdminPassword").GetInt(platform::kSoftRegistrarDefaultAdminPassword);
        platform::SetSoftRegistrarAdminPassword(password);
        SetFRAdminPassword(password);
      },
      [] {
        platform::SetSoftRegistrarFolder({});
        platform::SetSoftRegistrarAdminPassword(platform::kSoftRegistrarDefaultAdminPassword);
        SetFRAdminPassword(kFRDefaultAdminPassword);
        EndFRDriverUnit();
      });
  startup.Start("FunctionUnitFR", StartFRScriptUnit, EndFRScriptUnit);
  startup.Start("FunctionUnitShtrihMFRK", StartShtrihMFRKScriptUnit, EndShtrihMFRKScriptUnit);
  // The video capture unit: the test source when [video] TestSource is set; the device lists go at its end.
  startup.Start("VCap", StartVideoTestSource, [] {
    VideoInputDevices().clear();
    AudioInputDevices().clear();
    EndVideoTestSource();
  });
}

}  // namespace kx
