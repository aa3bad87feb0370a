#pragma once
// The attribute functionals' registration function: binds the member classes this library holds to
// their entries of the functional registry. It runs after the object-model core, which registers the
// standard order by name (objmodel/func_manager.h), and after the data engine, which binds its own
// members.
#include "objmodel/func_manager.h"

namespace kx {

class TStartup;

// Unit "Functionals": BindFunctionalsMembers at start; nothing at its end (the registry is cleared by
// the object-model core's unit).
void RegisterFunctionalsLibrary(TStartup& startup);

// Binds every member class of this library to its entries. A registry without the standard order
// (fewer entries than it holds) raises "Реестр функционалов не заполнен" and binds nothing.
void BindFunctionalsMembers(TFuncManager& registry);

}  // namespace kx
