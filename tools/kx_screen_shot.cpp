// A screenshot of the X display, for the real-window walks: the whole screen or one area of it, saved as
// PNG, with the number of distinct colours printed so a caller can tell a blank picture.
//   kx_screen_shot --out FILE.png [--area X,Y,W,H] [--settle SECONDS [--watch PID,...]]
//   kx_screen_shot --wait SECONDS [--watch PID,...]
// Prints "colours=N"; ends with 0, or 1 when there is no display or the area is empty. --wait only waits
// as --settle does and takes no shot (a walk's pause between two inputs that ends once the first has
// been taken in).
//
// --settle waits, at most SECONDS, until the screen has settled before the shot: a walk's step has been
// taken in when the programs are idle and the picture unchanged for a while, which on an idle machine
// comes far sooner than a fixed wait long enough for a slow one. The screen is read every quarter second;
// it has settled when three readings in a row each differ from the one before at most inside a caret (a
// box 3 pixels wide) and, over those three quarters, the watched processes (--watch, with every process
// they started) had no thread running or ready to run at any reading and together used less than a fifth
// of one CPU. Without --watch the whole machine's CPUs are watched. A program still working (ours, the
// server it talks to, a viewer it started) keeps the wait going; so does one starved of CPU, being ready
// to run.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/ui/graphics.h"
#include "platform/ui/x11_screen.h"

namespace {

// Work done so far, in clock ticks, and whether anything watched was running or ready to run now.
struct TWork {
  uint64_t Ticks = 0;
  bool Running = false;
};

// The whole machine: its CPUs' work since boot (user, nice, system, irq, softirq; idle, iowait and a
// virtual machine's steal are not work of this machine).
TWork MachineWork() {
  TWork work;
  std::ifstream stat("/proc/stat");
  std::string line, cpu;
  if (!std::getline(stat, line)) return work;
  std::istringstream in(line);
  uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
  in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq;
  if (cpu == "cpu") work.Ticks = user + nice + system + irq + softirq;
  return work;
}

// One /proc/<pid>/stat line (or a thread's): the state letter, the parent and the CPU ticks of the
// process with those of its ended children. The command name may hold spaces and parentheses: the
// fields start after its last ')'.
struct TProcStat {
  char State = 0;
  long Parent = 0;
  uint64_t Ticks = 0;
};

bool ReadProcStat(const std::string& path, TProcStat& out) {
  std::ifstream file(path);
  std::string line;
  if (!std::getline(file, line)) return false;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream in(line.substr(close + 1));
  std::string skip;
  uint64_t utime = 0, stime = 0, cutime = 0, cstime = 0;
  in >> out.State >> out.Parent;
  for (int field = 5; field <= 13; ++field) in >> skip;  // pgrp .. cmajflt
  in >> utime >> stime >> cutime >> cstime;
  if (!in) return false;
  out.Ticks = utime + stime + cutime + cstime;
  return true;
}

// True when a thread of the process is running or ready to run.
bool AnyThreadRunning(long pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return false;
  bool running = false;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    TProcStat thread;
    if (ReadProcStat(tasks + "/" + entry->d_name + "/stat", thread) && thread.State == 'R') {
      running = true;
      break;
    }
  }
  closedir(dir);
  return running;
}

// The watched processes with every process they started: their ticks summed, and whether any of their
// threads is running or ready to run.
TWork WatchedWork(const std::set<long>& roots) {
  std::map<long, TProcStat> procs;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* entry = readdir(dir)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid <= 0 || *end != 0) continue;
      TProcStat stat;
      if (ReadProcStat(std::string("/proc/") + entry->d_name + "/stat", stat)) procs[pid] = stat;
    }
    closedir(dir);
  }
  TWork work;
  for (const auto& [pid, stat] : procs) {
    // Up the parent chain to a watched process (no chain is longer than the process table).
    bool watched = false;
    long at = pid;
    for (size_t steps = 0; at > 0 && steps <= procs.size(); ++steps) {
      if (roots.count(at)) {
        watched = true;
        break;
      }
      const auto parent = procs.find(at);
      if (parent == procs.end()) break;
      at = parent->second.Parent;
    }
    if (!watched) continue;
    work.Ticks += stat.Ticks;
    if (!work.Running) work.Running = AnyThreadRunning(pid);
  }
  return work;
}

// True when the two readings differ at most inside a box 3 pixels wide (a caret blinking).
bool SameButForACaret(const kx::platform::TScreenPixels& a, const kx::platform::TScreenPixels& b) {
  if (a.Width != b.Width || a.Height != b.Height) return false;
  const size_t width = static_cast<size_t>(a.Width);
  int left = a.Width, right = -1;
  for (size_t y = 0; y < static_cast<size_t>(a.Height); ++y) {
    const uint32_t* rowA = a.Rgb.data() + y * width;
    const uint32_t* rowB = b.Rgb.data() + y * width;
    if (std::memcmp(rowA, rowB, width * sizeof(uint32_t)) == 0) continue;
    for (int x = 0; x < a.Width; ++x)
      if (rowA[x] != rowB[x]) {
        if (x < left) left = x;
        if (x > right) right = x;
        if (right - left >= 3) return false;
      }
  }
  return true;
}

// Reads the screen until it has settled (see the top of this file) or `seconds` have passed; `image`
// holds the last reading. False with the reason when the screen cannot be read.
bool CaptureSettled(const kx::TRect& area, double seconds, const std::set<long>& watch,
                    kx::platform::TScreenPixels& image, std::string& why) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kStep = std::chrono::milliseconds(250);
  constexpr int kStableSteps = 3;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  const long ticksPerSecond = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  // A fifth of one CPU over the three quarters.
  const uint64_t idleTicks = static_cast<uint64_t>(ticksPerSecond * 0.75 / 5);
  const auto readWork = [&watch] { return watch.empty() ? MachineWork() : WatchedWork(watch); };
  std::this_thread::sleep_for(kStep);
  if (!kx::platform::ReadX11Screen(area, image, why)) return false;
  uint64_t busySince = readWork().Ticks;
  int stable = 0;
  while (Clock::now() + kStep < deadline) {
    std::this_thread::sleep_for(kStep);
    kx::platform::TScreenPixels next;
    if (!kx::platform::ReadX11Screen(area, next, why)) return false;
    const TWork work = readWork();
    const bool still = SameButForACaret(image, next) && !work.Running;
    image = std::move(next);
    if (still && ++stable >= kStableSteps && work.Ticks - busySince < idleTicks) return true;
    if (!still || stable >= kStableSteps) {
      // Something changed or worked: count the quiet quarters again from here.
      stable = 0;
      busySince = work.Ticks;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kx;
  using namespace kx::platform;
  std::string out;
  TRect area;
  double settle = 0;
  bool waitOnly = false;
  std::set<long> watch;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("usage: kx_screen_shot --out FILE.png [--area X,Y,W,H] [--settle SECONDS [--watch PID,...]]\n"
                  "       kx_screen_shot --wait SECONDS [--watch PID,...]\n"
                  "Saves what the X display ($DISPLAY) shows and prints colours=N (distinct colours).\n"
                  "--settle first waits, at most SECONDS, for a still screen while the watched processes\n"
                  "(and those they started; without --watch, the machine) are idle.\n"
                  "--wait waits as --settle does and takes no shot.\n");
      return 0;
    }
    if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--area" && i + 1 < argc) {
      int x = 0, y = 0, w = 0, h = 0;
      if (std::sscanf(argv[++i], "%d,%d,%d,%d", &x, &y, &w, &h) != 4 || w <= 0 || h <= 0) {
        std::fprintf(stderr, "kx_screen_shot: --area needs X,Y,W,H\n");
        return 1;
      }
      area = Rect(x, y, x + w, y + h);
    } else if ((a == "--settle" || a == "--wait") && i + 1 < argc) {
      waitOnly = a == "--wait";
      char* end = nullptr;
      settle = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != 0 || settle < 0 || settle > 600) {
        std::fprintf(stderr, "kx_screen_shot: %s needs seconds (0 to 600)\n", a.c_str());
        return 1;
      }
    } else if (a == "--watch" && i + 1 < argc) {
      std::istringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) {
        char* end = nullptr;
        const long pid = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != 0 || pid <= 0) {
          std::fprintf(stderr, "kx_screen_shot: --watch needs process ids separated by commas\n");
          return 1;
        }
        watch.insert(pid);
      }
    } else {
      std::fprintf(stderr, "kx_screen_shot: unknown argument %s (see --help)\n", a.c_str());
      return 1;
    }
  }
  platform::TScreenPixels pixels;
  std::string why;
  if (waitOnly) {
    if (settle > 0 && !CaptureSettled(area, settle, watch, pixels, why)) {
      std::fprintf(stderr, "kx_screen_shot: %s\n", why.c_str());
      return 1;
    }
    return 0;
  }
  if (out.empty()) {
    std::fprintf(stderr, "kx_screen_shot: --out FILE.png is needed\n");
    return 1;
  }
  if (settle > 0 ? !CaptureSettled(area, settle, watch, pixels, why) : !platform::ReadX11Screen(area, pixels, why)) {
    std::fprintf(stderr, "kx_screen_shot: %s\n", why.c_str());
    return 1;
  }
  std::vector<uint32_t> colours = pixels.Rgb;
  std::sort(colours.begin(), colours.end());
  const size_t distinct = static_cast<size_t>(std::unique(colours.begin(), colours.end()) - colours.begin());
  TBitmap image;
  platform::ScreenPixelsToBitmap(pixels, image);
  image.SaveToFile(Utf8ToCp1251(out));
  std::printf("colours=%zu\n", distinct);
  return 0;
}
