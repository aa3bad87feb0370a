#pragma once
// The growth of the process's peak resident memory over one piece of work, for tests that show a
// reader refusing or bounding what a small input announces before it allocates for it. The kernel's
// peak (VmHWM) is reset to the present resident size through /proc/self/clear_refs, the work runs, and
// the peak is read again; the answer is in bytes. Tests using it run the work on their own thread only.
#include <cstdint>
#include <fstream>
#include <string>

namespace kx::testing {

// -1 when the peak cannot be read (no /proc).
inline int64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      int64_t kib = -1;
      status >> kib;
      return kib < 0 ? -1 : kib * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

inline int64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      int64_t kib = -1;
      status >> kib;
      return kib < 0 ? -1 : kib * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

// How far the peak rose above the resident size at the start while `work` ran; -1 when the kernel does
// not let the peak be reset or read.
template <typename TWork>
int64_t PeakGrowthOf(TWork&& work) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    reset.flush();
    if (!reset) return -1;
  }
  const int64_t before = ResidentBytes();
  if (before < 0) return -1;
  work();
  const int64_t peak = PeakResidentBytes();
  return peak < 0 ? -1 : peak - before;
}

}  // namespace kx::testing
