#pragma once
// The value model's registration function: starts its units on the program's start-up, in order.
namespace kx {

class TStartup;

// Units: the date/time engine ("TimeEngine"), the float engine ("FloatEngine"), the template engine
// ("KxMask"), the shared atoms ("Atoms"), the atom-cell classes ("AtomCells") and the image manager
// ("Images").
void RegisterValuesLibrary(TStartup& startup);

}  // namespace kx
