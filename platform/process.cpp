/*
 * Runs other programs through fork and execve, connects them to the caller by pipes and collects
 * their exit status. Start forks a child that goes through ExecChild, and a close-on-exec error
 * pipe tells the parent how it went: end of file means the program is running, an errno value
 * means it is not. Wait, TryWait and Kill share pid_, reaped_ and exitCode_, so a status collected
 * once is kept. WriteInput and ReadOutput use the parent's pipe ends until these are closed.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "platform/codepage.h"
#include "platform/file_io.h"

extern char** environ;

namespace kx::platform {

namespace {

// The -1 makes a repeated call harmless: a cleanup path can close the same variable again without
// hitting a number the system has since given to another file.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// exit(3) gives 3; a child ended by SIGKILL (9) gives 128 + 9 = 137, the same number as a program
// that itself exits with 137.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(const char* program, char* const* argv, const char* workFolder, int inFd,
                            int outFd, bool quiet, int errFd) {
  // The signal mask survives exec, so signals blocked in the calling thread would stay blocked in
  // the new program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int err = 0;
  if (inFd >= 0) {
    // A copy made by dup2 lacks the close-on-exec flag, so it stays open in the new program while
    // the original pipe ends close at exec.
    if (::dup2(inFd, 0) < 0) err = errno;
  } else if (quiet) {
    const int n = ::open("/dev/null", O_RDONLY);
    if (n >= 0) ::dup2(n, 0);
  }
  if (err == 0 && outFd >= 0) {
    if (::dup2(outFd, 1) < 0) err = errno;
  } else if (err == 0 && quiet) {
    const int n = ::open("/dev/null", O_WRONLY);
    if (n >= 0) ::dup2(n, 1);
  }
  if (err == 0 && quiet) {
    const int n = ::open("/dev/null", O_WRONLY);
    if (n >= 0) ::dup2(n, 2);
  }
  // Once err is set the remaining steps are skipped, so the parent hears of the first failure.
  if (err == 0 && workFolder != nullptr && ::chdir(workFolder) != 0) err = errno;
  if (err == 0) {
    ::execve(program, argv, environ);
    // execve returns only when it failed.
    err = errno;
  }
  ssize_t w;
  do {
    w = ::write(errFd, &err, sizeof err);
  } while (w < 0 && errno == EINTR);
  ::_exit(127);
}

}  // namespace

bool IsExecutableFile(const std::string& osPath) {
  struct stat st {};
  return ::stat(osPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(osPath.c_str(), X_OK) == 0;
}

std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t from = 0;
  // The bound is <= so that an empty last entry counts too: for "/bin:" the second round starts at
  // 5, the size, and searches ".".
  while (from <= dirs.size()) {
    std::size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    const std::string dir = to > from ? dirs.substr(from, to - from) : std::string(1, '.');
    const std::string candidate = dir + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    from = to + 1;
  }
  return {};
}

ChildProcess::~ChildProcess() {
  // Closing the input first lets a child that reads to the end of its input finish; otherwise the
  // wait below could last forever.
  CloseInput();
  CloseOutput();
  if (!reaped_ && !detached_) Wait();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  // Overwriting pid_ while a child is unreaped would lose the only means of collecting it.
  if (pid_ > 0 && !reaped_ && !detached_) {
    errno = EBUSY;
    return false;
  }
  CloseInput();
  CloseOutput();
  pid_ = -1;
  reaped_ = true;
  detached_ = false;
  exitCode_ = -1;

  const std::string path = FindProgram(program);
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // Everything the child needs is prepared before fork.
  std::vector<std::string> argvText;
  argvText.reserve(args.size() + 1);
  argvText.push_back(program);
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken only once argvText is complete, because a growing vector may move its
  // strings.
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* work = options.workFolder.empty() ? nullptr : options.workFolder.c_str();

  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {inPipe, outPipe, errPipe}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
  };
  if ((options.pipeStdin && ::pipe2(inPipe, O_CLOEXEC) != 0) ||
      (options.pipeStdout && ::pipe2(outPipe, O_CLOEXEC) != 0) || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    // closeAll may change errno, so the cause is saved around it.
    const int e = errno;
    closeAll();
    errno = e;
    return false;
  }

  const pid_t child = ::fork();
  if (child < 0) {
    const int e = errno;
    closeAll();
    errno = e;
    return false;
  }
  if (child == 0) {
    if (!options.detached)
      ExecChild(path.c_str(), argv.data(), work, inPipe[0], outPipe[1], options.quiet, errPipe[1]);
    // Detached: a short-lived middle process starts the real child and ends at once, so the child is
    // adopted by init and never waits as a zombie for us.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0)
      ExecChild(path.c_str(), argv.data(), work, inPipe[0], outPipe[1], options.quiet, errPipe[1]);
    // The grandchild reports its own exec failure through the inherited error pipe; only a failed
    // fork is left for the middle process to report.
    if (grandchild < 0) {
      int e = errno;
      ssize_t w;
      do {
        w = ::write(errPipe[1], &e, sizeof e);
      } while (w < 0 && errno == EINTR);
    }
    ::_exit(0);
  }

  // The child's ends must be closed here: an open errPipe[1] would keep the read below from ever
  // seeing end of file, and an open outPipe[1] would do the same to ReadOutput.
  CloseFd(inPipe[0]);
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  int childErr = 0;
  ssize_t got;
  do {
    got = ::read(errPipe[0], &childErr, sizeof childErr);
  } while (got < 0 && errno == EINTR);
  CloseFd(errPipe[0]);

  if (options.detached) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // A full errno value means that exec was not reached or failed. A child that is not detached has
  // exited by itself and is reaped here; the middle process of a detached one was reaped above.
  if (got == static_cast<ssize_t>(sizeof childErr)) {
    if (!options.detached) {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
    CloseFd(inPipe[1]);
    CloseFd(outPipe[0]);
    errno = childErr;
    return false;
  }
  pid_ = child;
  detached_ = options.detached;
  // A detached child counts as reaped, so neither the destructor nor a later Start waits for it.
  reaped_ = options.detached;
  inFd_ = inPipe[1];
  outFd_ = outPipe[0];
  return true;
}

int ChildProcess::Wait() {
  if (detached_ || pid_ <= 0) return -1;
  // waitpid can collect a child only once, so later calls answer from the stored code.
  if (reaped_) return exitCode_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  reaped_ = true;
  exitCode_ = DecodeStatus(status);
  return exitCode_;
}

bool ChildProcess::TryWait(int& exitCode) {
  if (detached_ || pid_ <= 0) return false;
  if (!reaped_) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // The caller's exitCode stays untouched both while the child runs (0) and when waitpid fails
    // (-1).
    if (r <= 0) return false;
    reaped_ = true;
    exitCode_ = DecodeStatus(status);
  }
  exitCode = exitCode_;
  return true;
}

void ChildProcess::Kill() {
  // After reaping, the system may give the same pid to an unrelated process, which the signal
  // would then hit.
  if (detached_ || pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  Wait();
}

bool ChildProcess::RequestEnd() {
  if (detached_ || pid_ <= 0 || reaped_) return false;
  return ::kill(pid_, SIGTERM) == 0;
}

int64_t ChildProcess::WriteInput(const void* data, int64_t count) {
  if (inFd_ < 0) {
    errno = EBADF;
    return -1;
  }
  // SIGPIPE is held back on this thread while writing and a SIGPIPE raised by the write is taken off.
  sigset_t pipeSet, old, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigpending(&pending);
  // A SIGPIPE that was pending before the write has another cause and must not be taken off below.
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  int64_t done = 0;
  int err = 0;
  const auto* p = static_cast<const char*>(data);
  while (done < count) {
    const ssize_t n = ::write(inFd_, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += n;
  }
  if (err == EPIPE && !wasPending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // A failure after a partial write returns the count: 3000 of 5000 bytes and then EPIPE gives
  // 3000, and the error shows up on the next call.
  if (err != 0 && done == 0) {
    errno = err;
    return -1;
  }
  return done;
}

void ChildProcess::CloseInput() { CloseFd(inFd_); }

int64_t ChildProcess::ReadOutput(void* data, int64_t count) {
  if (outFd_ < 0) {
    errno = EBADF;
    return -1;
  }
  ssize_t n;
  do {
    n = ::read(outFd_, data, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t ChildProcess::OutputAvailable() const {
  if (outFd_ < 0) {
    errno = EBADF;
    return -1;
  }
  int n = 0;
  if (::ioctl(outFd_, FIONREAD, &n) != 0) return -1;
  return n;
}

void ChildProcess::CloseOutput() { CloseFd(outFd_); }

namespace {
// "scheme:" at the start (two or more letters, digits, "+", "-" or "." after a letter): an address, not a
// file. A single letter before ":" is a drive, as in "C:\x".
bool IsAddress(std::string_view target) {
  size_t i = 0;
  while (i < target.size() && (std::isalnum(static_cast<unsigned char>(target[i])) || target[i] == '+' ||
                               target[i] == '-' || target[i] == '.'))
    ++i;
  return i >= 2 && i < target.size() && target[i] == ':' && std::isalpha(static_cast<unsigned char>(target[0]));
}
}  // namespace

bool OpenWithDesktopHandler(const std::string& cp1251Target, bool detached) {
  if (cp1251Target.empty()) return false;
  ProcessOptions options;
  options.detached = detached;
  options.quiet = true;
  ChildProcess opener;
  // A file goes by the path the system names it with ("\" turned into "/", a relative path resolved
  // against the program's working folder); an address goes as it is.
  const std::string target = IsAddress(cp1251Target) ? Cp1251ToUtf8(cp1251Target) : ToOsPath(cp1251Target);
  if (!opener.Start("xdg-open", {target}, options)) return false;
  // The exit code is not looked at: true means only that the handler was started.
  if (!detached) opener.Wait();
  return true;
}

}  // namespace kx::platform
