/*
 * Asks flock without waiting and repeats only when a signal interrupted it; other failures return
 * at once.
 */
#include "platform/file_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace kx::platform {

bool TryLockFile(int fd, bool exclusive) {
  for (;;) {
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace kx::platform
