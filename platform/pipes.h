#pragma once
// Reading and writing pipe ends given as plain descriptor numbers (the "handle values" a job manager is
// told on its command line), and the id of this process (the thread id is in platform/stack.h).
// Starting programs is platform/process.h.
#include <cstdint>

namespace kx::platform {

// Bytes waiting to be read (FIONREAD); -1 on an error (errno set).
int64_t PipeBytesAvailable(int end);
// Reads or writes up to count bytes, retrying on interruption; returns the count moved, fewer only at
// the end of the data (read), -1 on an error. Writing to a pipe nobody reads gives -1 (EPIPE), never a
// signal.
int64_t PipeRead(int end, void* buffer, int64_t count);
int64_t PipeWrite(int end, const void* buffer, int64_t count);
// Waits up to timeoutMs for the end to become readable: 1 when data (or the end of the data) waits,
// 0 on timeout, -1 on an error.
int PipeWaitReadable(int end, int timeoutMs);

// True while the process exists.
bool ProcessExists(int pid);
int CurrentProcessId();

}  // namespace kx::platform
