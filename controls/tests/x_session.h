#pragma once
// One virtual X server for the real-window checks of a test program: Xvfb on a free display, the
// openbox window manager on it and the keyboard set to the Russian layout (setxkbmap ru,us), as a
// Russian user's desktop is. Started on first use and shared by every check of the program; the server
// and the window manager end with the program (they are told so by the kernel even when it crashes).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace kx::testing {

class TXSession {
 public:
  // The session, started on first use; null when a program it needs is missing or the server does not
  // come up (the reason in Why()).
  static TXSession* Get() {
    TXSession& s = Instance();
    return s.display_.empty() ? nullptr : &s;
  }
  static const std::string& Why() { return Instance().why_; }
  // The value of DISPLAY for the programs shown on the server (also set for this program).
  const std::string& Display() const { return display_; }

  TXSession(const TXSession&) = delete;
  TXSession& operator=(const TXSession&) = delete;

 private:
  static TXSession& Instance() {
    static TXSession session;
    return session;
  }

  static bool OnPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
  }

  // Starts a program that the kernel ends when this one ends; answers its process id (0 when it failed).
  static pid_t Spawn(const std::vector<std::string>& args, int outFd = -1) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid < 0 ? 0 : pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(outFd >= 0 ? outFd : null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }

  // Waits for a condition, checking every 20 ms, at most `seconds`.
  template <class F>
  static bool WaitFor(F&& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  TXSession() {
    for (const char* p : {"Xvfb", "openbox", "xdotool", "setxkbmap", "xprop"})
      if (!OnPath(p)) {
        why_ = std::string(p) + " is not installed";
        return;
      }
    // Xvfb picks a free display and writes its number to the pipe once it listens.
    int fds[2];
    if (pipe(fds) != 0) {
      why_ = "no pipe";
      return;
    }
    xvfb_ = Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, fds[1]);
    close(fds[1]);
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (!xvfb_ || number.empty()) {
      why_ = "Xvfb did not start";
      return;
    }
    const std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    openbox_ = Spawn({"openbox", "--sm-disable"});
    // The window manager is there once it has announced itself on the root window.
    const std::string check = "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window";
    if (!openbox_ || !WaitFor([&] { return std::system(check.c_str()) == 0; }, 20)) {
      why_ = "openbox did not start";
      return;
    }
    if (std::system("setxkbmap ru,us >/dev/null 2>&1") != 0) {
      why_ = "setxkbmap ru,us failed";
      return;
    }
    display_ = display;
  }

  ~TXSession() {
    for (pid_t pid : {openbox_, xvfb_})
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
  }

  pid_t xvfb_ = 0, openbox_ = 0;
  std::string display_, why_;
};

}  // namespace kx::testing

// Skips a real-window check where the virtual X server cannot run, saying why.
#define KX_NEED_X_SESSION()                                                                       \
  if (!kx::testing::TXSession::Get())                                                              \
  GTEST_SKIP() << "the real-window check is skipped: " << kx::testing::TXSession::Why()
