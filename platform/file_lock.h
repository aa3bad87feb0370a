#pragma once
// Whole-file advisory locks between processes (and between handles of one process): a shared lock for
// readers, an exclusive one for the writer. The lock belongs to the open handle and ends with it.
namespace kx::platform {

// Takes the lock without waiting; false (errno set) when another handle holds a conflicting one.
bool TryLockFile(int fd, bool exclusive);

}  // namespace kx::platform
