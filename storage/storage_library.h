#pragma once
// The storage subsystem's registration function: starts its units on the program's start-up, in order.
namespace kx {

class TStartup;

// Units: the service errors ("KxServiceErrors"), the blob store's log channels ("KxBlobStore"), the
// global group of traced values ("KxTracedValues").
void RegisterStorageLibrary(TStartup& startup);

}  // namespace kx
