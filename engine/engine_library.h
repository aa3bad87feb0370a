#pragma once
// The data engine's registration function: starts its units on the program's start-up, after the
// storage subsystem.
namespace kx {

class TStartup;

// Units: "ValueEngine" makes the value views' log channel, installs the value model's
// CreateAttrEmptyValue (values/typed_values.h) and the object-model core's view services
// (objmodel/value_views.h: object views by identifier and address, list views, atoms of a type, the
// list-uniqueness report) and the list views of the view factory (engine/outer_list_val.h), and takes
// them away again at its end; "omStoreFunctional" fills the registry of store functionals
// (engine/store_functional.h); "omIncomingFuncs" makes the log channel of the incoming-function
// families (engine/incoming_funcs.h).
void RegisterEngineLibrary(TStartup& startup);

}  // namespace kx
