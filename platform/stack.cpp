/*
 * Captures the running thread's stack and turns code addresses into text. CaptureStack walks with
 * backtrace, filters into a local array and makes one exact-size heap block from it, which
 * FreeStack gives back; DescribeAddress then asks the dynamic linker about one address at a time.
 */
#include "platform/stack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kx::platform {

namespace {

constexpr int kMaxFrames = 100;

// The prefix "/lib" also covers "/lib64". An address that no module claims counts as not system,
// so its frame is kept.
bool IsSystemModule(uintptr_t address) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr) return false;
  const char* f = info.dli_fname;
  return std::strncmp(f, "/lib", 4) == 0 || std::strncmp(f, "/usr/lib", 8) == 0;
}

}  // namespace

// Must stay out of line: the return address read below has to be that of the real caller.
[[gnu::noinline]] uintptr_t* CaptureStack(bool includeAll, int skip) {
  void* frames[kMaxFrames + 4];
  const int n = backtrace(frames, kMaxFrames + 4);
  // The walk starts at the caller's frame: whatever lies before it (this function, and any wrapper a
  // tool such as a sanitizer put around backtrace) is left out.
  void* const caller = __builtin_return_address(0);
  // If the caller's address is not among the frames, only frame 0 is left out.
  int first = 1;
  for (int i = 0; i < n; ++i)
    if (frames[i] == caller) {
      first = i;
      break;
    }
  uintptr_t kept[kMaxFrames];
  int count = 0;
  // Counts frames that passed the filter: with skip 1 and frames A, a system frame, C, the result
  // is C alone.
  int toSkip = skip < 0 ? 0 : skip;
  for (int i = first; i < n && count < kMaxFrames; ++i) {
    const auto a = reinterpret_cast<uintptr_t>(frames[i]);
    // 0 ends the result, so it cannot stand inside it.
    if (a == 0) break;
    if (!includeAll && IsSystemModule(a)) continue;
    if (toSkip > 0) {
      --toSkip;
      continue;
    }
    kept[count++] = a;
  }
  auto* out = static_cast<uintptr_t*>(HeapAllocProcess(sizeof(uintptr_t) * static_cast<std::size_t>(count + 1)));
  if (out == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) out[i] = kept[i];
  out[count] = 0;
  return out;
}

void FreeStack(uintptr_t*& stack) {
  HeapFreeProcess(stack);
  stack = nullptr;
}

std::string DescribeAddress(uintptr_t address) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "$%zX", static_cast<std::size_t>(address));
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr) return hex;
  const char* slash = std::strrchr(info.dli_fname, '/');
  const std::string module = slash != nullptr ? slash + 1 : info.dli_fname;
  if (info.dli_sname == nullptr) return std::string(hex) + " (" + module + ")";
  int status = 0;
  char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  // Names that are not mangled C++ fail to demangle and are used raw. The copy is made before the
  // buffer is freed.
  std::string name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
  std::free(demangled);
  char off[32];
  std::snprintf(off, sizeof off, "+0x%zx",
                static_cast<std::size_t>(address - reinterpret_cast<uintptr_t>(info.dli_saddr)));
  return name + off + " (" + module + ")";
}

int CurrentThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

// malloc(0) may give nullptr; asking for 1 byte keeps nullptr meaning no memory.
void* HeapAllocProcess(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
void HeapFreeProcess(void* block) { std::free(block); }

}  // namespace kx::platform
