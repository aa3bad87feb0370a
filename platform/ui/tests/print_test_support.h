#pragma once
// What the tests that run the report viewer or print share: running a command line in a folder,
// comparing images pixel by pixel, and a private CUPS scheduler whose default queue prints into a file.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "platform/ui/graphics.h"

namespace kx::testing::printing {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TRun {
  int code = -1;
  std::string output;  // standard output and error
};

// Runs a shell command line in the folder without a display; answers the exit code and the output.
inline TRun RunIn(const fs::path& folder, const std::string& command) {
  const fs::path out = folder / "run_output.txt";
  const std::string line = "cd '" + folder.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + command +
                           " </dev/null >'" + out.string() + "' 2>&1";
  const int status = std::system(line.c_str());
  TRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = ReadText(out);
  fs::remove(out);
  return r;
}

inline bool HaveProgram(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Pixels whose colour differs by more than `tolerance` in a channel (all of them when the sizes differ
// by more than `sizeSlack`); only the common area is compared.
inline int DifferingPixels(const platform::TBitmap& a, const platform::TBitmap& b, int tolerance, int sizeSlack = 0) {
  if (std::abs(a.Width() - b.Width()) > sizeSlack || std::abs(a.Height() - b.Height()) > sizeSlack)
    return a.Width() * a.Height() + 1;
  int n = 0;
  for (int y = 0; y < std::min(a.Height(), b.Height()); ++y)
    for (int x = 0; x < std::min(a.Width(), b.Width()); ++x) {
      const platform::TColor p = a.GetPixel(x, y), q = b.GetPixel(x, y);
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > tolerance) {
          ++n;
          break;
        }
    }
  return n;
}

inline platform::TBitmap LoadPng(const fs::path& file) {
  platform::TBitmap b;
  b.LoadFromFile(platform::Utf8ToCp1251(file.string()));
  return b;
}

// A private scheduler in the test's folder: a raw default queue whose device is a file there, listening
// on a socket there; CUPS_SERVER points the viewer at it.
class TPrivateScheduler {
 public:
  explicit TPrivateScheduler(const fs::path& folder, bool withQueue) : folder_(folder) {
    for (const char* sub : {"spool", "tmp", "cache", "state"}) fs::create_directories(folder / sub);
    const std::string f = folder.string();
    std::ofstream(folder / "cupsd.conf") << "Listen " << f << "/cups.sock\nLogLevel warn\nBrowsing Off\n"
                                         << "WebInterface No\nDefaultAuthType None\nPreserveJobFiles Yes\n"
                                         << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
    std::ofstream(folder / "cups-files.conf") << "FileDevice Yes\nServerRoot " << f << "\nRequestRoot " << f
                                              << "/spool\nTempDir " << f << "/tmp\nCacheDir " << f << "/cache\nStateDir "
                                              << f << "/state\nErrorLog " << f << "/error_log\nAccessLog " << f
                                              << "/access_log\nPageLog " << f << "/page_log\nSandboxing Relaxed\n";
    if (withQueue)
      std::ofstream(folder / "printers.conf") << "<DefaultPrinter kxtest>\nDeviceURI file://" << f
                                              << "/printed.out\nState Idle\nAccepting Yes\n</DefaultPrinter>\n";
    for (const char* name : {"cupsd.conf", "cups-files.conf", "printers.conf"})
      if (fs::exists(folder / name)) fs::permissions(folder / name, fs::perms::owner_read | fs::perms::owner_write);
    const char* cupsd = "/usr/sbin/cupsd";
    if (!fs::exists(cupsd)) {
      why_ = "cupsd is not installed";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      const std::string c = f + "/cupsd.conf", s = f + "/cups-files.conf";
      execl(cupsd, cupsd, "-f", "-c", c.c_str(), "-s", s.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100 && !fs::exists(folder / "cups.sock"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!fs::exists(folder / "cups.sock")) why_ = "cupsd did not start: " + ReadText(folder / "error_log");
  }
  ~TPrivateScheduler() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  // Empty when the scheduler runs; otherwise why it does not.
  const std::string& Why() const { return why_; }
  std::string Server() const { return (folder_ / "cups.sock").string(); }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  std::string why_;
};

}  // namespace kx::testing::printing
