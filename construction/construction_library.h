#pragma once
// Metadata construction's registration function: starts its units on the program's start-up, in order.
namespace kx {

class TStartup;

// Units: the structure alteration's log channel ("MetaStructAlteration"), and the metadata constructor's
// log channel with the factory of the global constructor ("MetaConstructor").
void RegisterConstructionLibrary(TStartup& startup);

}  // namespace kx
