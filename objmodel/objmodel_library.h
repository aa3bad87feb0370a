#pragma once
// The object-model core's registration function: starts its units on the program's start-up, in order.
namespace kx {

class TStartup;

// Units: the object-model address classes in the value-class registry ("OMAddresses"), the
// registry of type plugin classes ("TypePlugins") and the registry of functional classes in its
// standard order ("FuncManager"; the libraries that hold members bind them in their own start-up).
void RegisterObjModelLibrary(TStartup& startup);

}  // namespace kx
