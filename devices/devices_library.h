#pragma once
// Start-up of the devices: the unit "uFRDriver" makes its log channel and keeps the software registrars'
// state in the folder "FR" of the working folder; its end frees the channel. The unit "VCap" installs the
// video test source when [video] TestSource is set and empties the capture device lists at its end.
namespace kx {

class TStartup;

void RegisterDevicesLibrary(TStartup& startup);

}  // namespace kx
