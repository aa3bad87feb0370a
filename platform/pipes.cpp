/*
 * Moves bytes through pipe descriptors that stay the caller's to open and close. PipeRead and
 * PipeWrite loop until the count is met, the data ends or an error stops them. The first PipeWrite
 * sets SIGPIPE to ignored for the whole process, not just for this pipe.
 */
#include "platform/pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace kx::platform {

namespace {
// A write to a pipe whose reader has gone must come back as EPIPE, not end the process.
void IgnoreSigPipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}
}  // namespace

int64_t PipeBytesAvailable(int end) {
  int n = 0;
  if (ioctl(end, FIONREAD, &n) != 0) return -1;
  return n;
}

int64_t PipeRead(int end, void* buffer, int64_t count) {
  auto* p = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t r = read(end, p + done, static_cast<size_t>(count - done));
    if (r < 0) {
      if (errno == EINTR) continue;
      // Bytes already moved win over the error: 300 read before a failure returns 300, not -1.
      return done > 0 ? done : -1;
    }
    if (r == 0) break;
    done += r;
  }
  return done;
}

int64_t PipeWrite(int end, const void* buffer, int64_t count) {
  IgnoreSigPipeOnce();
  const auto* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t r = write(end, p + done, static_cast<size_t>(count - done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    done += r;
  }
  return done;
}

int PipeWaitReadable(int end, int timeoutMs) {
  pollfd p{end, POLLIN, 0};
  for (;;) {
    const int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    return r == 0 ? 0 : 1;
  }
}

// Signal 0 delivers nothing and only checks the target. EPERM still proves the process exists.
// Zero and negative ids would address process groups, so they are refused.
bool ProcessExists(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

int CurrentProcessId() { return static_cast<int>(getpid()); }

}  // namespace kx::platform
