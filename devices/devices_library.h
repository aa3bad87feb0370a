#pragma once
// Start-up of the devices: the unit "uFRDriver" makes its log channel and keeps the software registrars'
// state in the folder "FR" of the working folder; its end frees the channel.
namespace kx {

class TStartup;

void RegisterDevicesLibrary(TStartup& startup);

}  // namespace kx
