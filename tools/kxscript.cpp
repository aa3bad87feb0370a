// Runs a script file or a script text and prints the result, or the error with its place in the text
// (script/script_command.h has the command line). Ctrl+C stops the running script.
#include <malloc.h>
#include <sys/mman.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "script/script_command.h"

namespace {
kx::TScriptCancel gCancel;

extern "C" void StopOnInterrupt(int) { gCancel.Request(); }

// Scripts make many small values: the first part of the heap is asked for in large pages, so that
// filling it costs one page fault for 2 MB rather than one for each 4 KB (on a virtual machine a fault
// costs as much as hundreds of allocations). The part is reserved at once but takes memory only as
// it is used; the heap is not trimmed below it.
void PreferLargeHeapPages() {
  constexpr size_t kPart = size_t(64) << 20;
  constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kPart * 2));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kPart * 2));
  void* block = std::malloc(kPart);
  if (block == nullptr) return;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + kPart) & ~(kLargePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  std::free(block);
}
}  // namespace

int main(int argc, char** argv) {
  PreferLargeHeapPages();
  std::signal(SIGINT, StopOnInterrupt);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return kx::RunScriptCommand(arguments, std::cout, std::cerr, gCancel);
}
