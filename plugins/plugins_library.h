#pragma once
// Start-up of the application plugins: the unit "TableDriver" registers the table drivers and, at its
// end, frees the driver and index-list registries.
namespace kx {

class TStartup;

void RegisterPluginsLibrary(TStartup& startup);

}  // namespace kx
