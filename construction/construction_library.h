#pragma once
// Metadata construction's registration function: starts its units on the program's start-up, in order.
namespace kx {

class TStartup;

// Units: the structure alteration's log channel ("MetaStructAlteration"), the metadata constructor's
// log channel with the factory of the global constructor ("MetaConstructor"), the route scanner and the
// source manager, and the seams the data engine calls ("MetaConstructorStarter"): the maker through which
// the data starter creates the global constructor with the flags it read, and the commit hook that makes
// a commit wait for a pending save of the metadata.
void RegisterConstructionLibrary(TStartup& startup);

// What the commit hook does: when the global constructor's keeper is still saving the declaration
// (a session applied since its last save), waits until the save has ended. Nothing without a
// constructor or a keeper.
void WaitForPendingMetadataSave();

}  // namespace kx
