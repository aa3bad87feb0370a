#pragma once
// The storage subsystem's registration function: starts its units on the program's start-up, in order.
namespace kx {

class TStartup;

// Units: the blob store's log channels ("KxBlobStore").
void RegisterStorageLibrary(TStartup& startup);

}  // namespace kx
