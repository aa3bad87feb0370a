#pragma once
// The program's start-up: every library's units in the order of building, ended in reverse.
#include "foundation/startup.h"

namespace kx {

// Starts the foundation, then every library above it in the order of building (the value model, the
// object-model core, the script runtime, the storage subsystem, the data engine, the functionals, the
// controls, the scenario layer with its data sources and login plugin, the reports, metadata
// construction, the designer) and last the data starter. The registries are made by the units that
// own them before any unit registers into them. When a start raises, the units already started are ended (last first)
// and the error goes to the caller; an unreadable "kx.kxr" gives the silent abort (EAbort).
void StartKestrovane(TStartup& startup);

}  // namespace kx
