#pragma once
// The program's start-up: every library's units in the order of building, ended in reverse.
#include "foundation/startup.h"

namespace kx {

// Starts the foundation, then the value model, the object-model core, the storage subsystem, the data
// engine and the scenario layer. When a start raises, the units already started are ended (last first)
// and the error goes to the caller; an unreadable "kx.kxr" gives the silent abort (EAbort).
void StartKestrovane(TStartup& startup);

}  // namespace kx
