#pragma once
// A second process for the tests of one service per store folder: the body runs in a forked child
// that talks to the test through two pipes, one byte a message, and ends with the body's result (2
// and the error on stderr when it raised). Nothing of the child is stopped or closed when it ends by
// _exit or by a kill, as after a crash.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "foundation/text.h"

namespace kx::testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    for (int fd : {up_[0], down_[1]})
      if (fd >= 0) ::close(fd);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the child; body(child) answers the exit code.
  template <class F>
  bool Fork(F&& body) {
    if (::pipe(up_) != 0 || ::pipe(down_) != 0) return false;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::close(up_[0]);
      ::close(down_[1]);
      up_[0] = down_[1] = -1;
      int rc = 2;
      try {
        rc = body(*this);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", ToUtf8(e.what()).c_str());
      }
      std::fflush(stderr);
      ::_exit(rc);
    }
    ::close(up_[1]);
    ::close(down_[0]);
    up_[1] = down_[0] = -1;
    return true;
  }

  // In the child: a message to the test, and the test's next message.
  void Tell(char c) { (void)!::write(up_[1], &c, 1); }
  char Await() {
    char c = 0;
    return ::read(down_[0], &c, 1) == 1 ? c : 0;
  }
  // In the test: the child's next message (0 once it ended), a message to it, its end.
  char Hear() {
    char c = 0;
    return ::read(up_[0], &c, 1) == 1 ? c : 0;
  }
  void Say(char c) { (void)!::write(down_[1], &c, 1); }
  void Kill() { ::kill(pid_, SIGKILL); }
  // The exit code, 128 + the signal for a child killed.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int up_[2] = {-1, -1}, down_[2] = {-1, -1};
};

}  // namespace kx::testing
