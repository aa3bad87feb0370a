#include "devices/devices_library.h"

#include "devices/registrar.h"
#include "devices/video_capture_control.h"
#include "devices/video_test_source.h"
#include "foundation/config.h"
#include "foundation/startup.h"
#include "platform/soft_registrar.h"

namespace kx {

void RegisterDevicesLibrary(TStartup& startup) {
  startup.Start(
      "uFRDriver",
      [] {
        StartFRDriverUnit();
        platform::SetSoftRegistrarFolder("FR");
        // The administrator's password is the site's setting; a registrar's factory one by default.
        platform::SetSoftRegistrarAdminPassword(
            GetConfigValue("FR", "AdminPassword").GetInt(platform::kSoftRegistrarDefaultAdminPassword));
      },
      [] {
        platform::SetSoftRegistrarFolder({});
        platform::SetSoftRegistrarAdminPassword(platform::kSoftRegistrarDefaultAdminPassword);
        EndFRDriverUnit();
      });
  // The video capture unit: the test source when [video] TestSource is set; the device lists go at its end.
  startup.Start("VCap", StartVideoTestSource, [] {
    VideoInputDevices().clear();
    AudioInputDevices().clear();
    EndVideoTestSource();
  });
}

}  // namespace kx
