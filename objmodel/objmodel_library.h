#pragma once
// The object-model core's registration function: starts its units on the program's start-up, in order.
namespace kx {

class TStartup;

// Units: the object-model address classes in the value-class registry ("OMAddresses") and the
// registry of type plugin classes ("TypePlugins").
void RegisterObjModelLibrary(TStartup& startup);

}  // namespace kx
