#pragma once
// Start-up of the application plugins: the unit "TableDriver" registers the table drivers and, at its
// end, frees the driver and index-list registries; the unit "DP_DataImport" registers the data import
// plugin.
namespace kx {

class TStartup;

void RegisterPluginsLibrary(TStartup& startup);

}  // namespace kx
