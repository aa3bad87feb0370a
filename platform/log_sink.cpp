#include "platform/log_sink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/codepage.h"
#include "platform/stack.h"

namespace kx::platform {

namespace {

std::mutex gSinkLock;
int gFd = -1;
int32_t gFlags = 0;
std::string gAddress;

void WriteWhole(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int32_t LogSinkInitialize(int32_t flags, const char* fileName, const char* address) {
  std::lock_guard lock(gSinkLock);
  if (gFd >= 0) ::close(gFd);
  gFd = -1;
  gFlags = flags;
  gAddress = address != nullptr ? address : "";
  if ((flags & kLogSinkToFile) == 0) return 1;
  if (fileName == nullptr || *fileName == 0) return 0;
  const int fd = ::open(fileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  ::flock(fd, LOCK_SH | LOCK_NB);
  gFd = fd;
  // The restart mark goes only into a file that already holds lines (a restart): readers of the log's
  // tail take the lines from the last mark on, and a new file holds nothing but the channel lines.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return 1;
  const time_t t = ::time(nullptr);
  struct tm lt {};
  localtime_r(&t, &lt);
  char mark[64];
  std::snprintf(mark, sizeof mark, "%s %02d.%02d.%04d %02d:%02d:%02d\n", kLogStartedMark, lt.tm_mday, lt.tm_mon + 1,
                lt.tm_year + 1900, lt.tm_hour, lt.tm_min, lt.tm_sec);
  WriteWhole(fd, mark);
  return 1;
}

void LogSinkWrite2(const char* channel, int32_t, const char* message) {
  int32_t flags;
  {
    std::lock_guard lock(gSinkLock);
    flags = gFlags;
    if (gFd < 0 && (flags & kLogSinkEcho) == 0) return;
  }
  std::string line, echo;
  try {
    if (flags & kLogSinkStamp) {
      const auto now = std::chrono::system_clock::now();
      const time_t t = std::chrono::system_clock::to_time_t(now);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
      struct tm lt {};
      localtime_r(&t, &lt);
      char stamp[64];
      std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d %02d:%02d:%02d.%03d #%d ", lt.tm_mday, lt.tm_mon + 1,
                    lt.tm_year + 1900, lt.tm_hour, lt.tm_min, lt.tm_sec, static_cast<int>(ms), CurrentThreadId());
      line = stamp;
    }
    line += channel != nullptr ? channel : "";
    line += ": ";
    line += message != nullptr ? message : "";
    line += '\n';
    if (flags & kLogSinkEcho) echo = Cp1251ToUtf8(line);
  } catch (...) {
    return;  // no memory for the line: the line is lost, the caller goes on
  }
  // Only plain writes happen under the lock, so nothing can throw while it is held.
  std::lock_guard lock(gSinkLock);
  if (gFd >= 0) WriteWhole(gFd, line);
  if (gFlags & kLogSinkEcho) WriteWhole(2, echo);
}

void LogSinkShutdown() {
  std::lock_guard lock(gSinkLock);
  if (gFd >= 0) ::close(gFd);
  gFd = -1;
  gFlags = 0;
  gAddress.clear();
}

}  // namespace kx::platform
