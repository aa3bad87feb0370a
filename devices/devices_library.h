#pragma once
// Start-up of the devices: the unit "uFRDriver" makes its log channel and keeps the software registrars'
// state in the folder "FR" of the working folder; its end frees the channel. The setting [FR] AdminPassword
// is read once for both the software registrars and the script unit. Then the script unit "FunctionUnitFR"
// registers the unit FR's factory, so the full script context holds the unit (devices/fr_script_unit.h), and
// "FunctionUnitShtrihMFRK" the unit SHTRIHMFRK's (devices/shtrih_script_unit.h).
// The unit "VCap" installs the video test source when [video] TestSource is set and empties the capture
// device lists at its end.
namespace kx {

class TStartup;

void RegisterDevicesLibrary(TStartup& startup);

}  // namespace kx
