#include "platform/stop_request.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace kx::platform {

namespace {

// The flag, and a pipe that becomes readable with the request so that waits on descriptors end too.
// The pipe is never drained: every later wait sees the request at once.
std::atomic<bool> gRequested{false};
std::atomic<int> gWakeRead{-1};
std::atomic<int> gWakeWrite{-1};
std::once_flag gPipeOnce;

void MakeWakePipe() {
  std::call_once(gPipeOnce, [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      gWakeRead = fds[0];
      gWakeWrite = fds[1];
    }
  });
}

void OnStopSignal(int) {
  const int saved = errno;
  RequestStop();
  errno = saved;
}

}  // namespace

void CatchStopSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    MakeWakePipe();
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
  });
}

bool StopRequested() { return gRequested.load(); }

void RequestStop() {
  // Only async-signal-safe work here: the pipe exists before any handler is installed. A wait that
  // made the pipe after this looks at the flag before it sleeps.
  gRequested.store(true);
  const int wake = gWakeWrite.load();
  if (wake >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake, &byte, 1);  // a full pipe is woken already
  }
}

int WaitReadableOrStop(int handle, int timeoutMs) {
  MakeWakePipe();
  pollfd p[2] = {{gWakeRead.load(), POLLIN, 0}, {handle, POLLIN, 0}};
  for (;;) {
    if (gRequested.load()) return -1;
    const int r = ::poll(p, 2, timeoutMs);
    if (r < 0) {
      if (errno == EINTR) continue;  // a stop signal lands here: the flag answers on the next turn
      return -2;
    }
    if (gRequested.load() || (p[0].revents & POLLIN)) return -1;
    if (r == 0) return 0;
    if (p[1].revents & POLLNVAL) {
      errno = EBADF;
      return -2;
    }
    return 1;
  }
}

}  // namespace kx::platform
