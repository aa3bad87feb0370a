#pragma once
// The storage subsystem's registration function: starts its units on the program's start-up, in order.
namespace kx {

class TStartup;

void RegisterStorageLibrary(TStartup& startup);

}  // namespace kx
