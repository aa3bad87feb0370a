#pragma once
// Ending a long-running helper program on request. Once CatchStopSignals has run, SIGTERM and SIGINT
// no longer end the process at once: they mark a stop request, which the program sees (StopRequested,
// or a wait that ends with it) and answers by closing its connections and joining its threads before
// main returns. The program can ask for the same itself (RequestStop). A request is never taken back.
namespace kx::platform {

// Process-wide; a second call changes nothing.
void CatchStopSignals();
bool StopRequested();
// Safe from any thread and from a signal handler.
void RequestStop();
// Waits up to timeoutMs (-1: without limit) until `handle` (a descriptor: socket, pipe end, standard
// input) is readable or a stop is requested: 1 readable, 0 time-out, -1 stop requested (looked at
// first), -2 an error (errno set).
int WaitReadableOrStop(int handle, int timeoutMs);

}  // namespace kx::platform
