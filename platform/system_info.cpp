/*
 * Answers questions about the process and its user through Linux system calls, /proc and the
 * password database. The functions keep no state of their own between calls. A refused system call
 * shows up in the return value or in errno.
 */
#include "platform/system_info.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/codepage.h"

namespace kx::platform {

int SetProcessPriorityClass(TPriorityClass priority) {
  int nice = 0;
  switch (priority) {
    case TPriorityClass::Idle: nice = 19; break;
    case TPriorityClass::BelowNormal: nice = 5; break;
    case TPriorityClass::Normal: nice = 0; break;
    case TPriorityClass::AboveNormal: nice = -5; break;
    case TPriorityClass::High: nice = -10; break;
    case TPriorityClass::Realtime: nice = -20; break;
  }
  // On Linux the nice value belongs to each thread: set it on every thread of the process.
  std::vector<pid_t> tids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      const long tid = std::strtol(e->d_name, &end, 10);
      // Skips "." and "..", where strtol consumes nothing and end stays at the start of the name.
      if (end != e->d_name && *end == 0 && tid > 0) tids.push_back(static_cast<pid_t>(tid));
    }
    closedir(d);
  }
  if (tids.empty()) tids.push_back(static_cast<pid_t>(syscall(SYS_gettid)));
  // A thread may exit after the listing, so ESRCH is passed over; another error ends the loop at
  // once.
  for (pid_t tid : tids)
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && errno != ESRCH) return errno;
  return 0;
}

int CurrentNiceValue() {
  // -1 is also a valid nice value, so only a cleared errno lets a caller tell it from a failure.
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

int WindowsMajorVersion() { return 6; }

std::string CurrentUserName() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_name)
    return Utf8ToCp1251(found->pw_name, '?');
  if (const char* u = std::getenv("USER")) return Utf8ToCp1251(u, '?');
  return {};
}

bool RandomBytes(void* buffer, std::size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // getrandom may deliver fewer bytes than asked: if 256 of 300 arrive, the loop requests the
    // remaining 44.
    const ssize_t n = getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kx::platform
