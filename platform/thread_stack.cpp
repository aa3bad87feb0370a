#include "platform/thread_stack.h"

#include <cstring>

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

// Where the C library's start code left the main thread's stack pointer.
extern "C" void* __libc_stack_end;

namespace kx::platform {

namespace {

// The main thread's stack measured without the system's thread attributes (which read the process's
// whole map of memory for it): its top is where the program's start placed the name it was run by, the
// first thing copied there, one pointer below the top, and it may grow down from there by the stack's
// size limit. False when that top is not where a page ends (the start placed it elsewhere), when the
// calling thread does not run on that stack, or when the limit is larger than the least room the system
// keeps free of other mappings below the stack (128 MiB; an unlimited stack has none).
bool MainThreadStack(uintptr_t& low, size_t& size) {
  constexpr rlim_t kKeptFree = rlim_t(128) << 20;
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kKeptFree)
    return false;
  const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (name == nullptr) return false;
  const uintptr_t top = reinterpret_cast<uintptr_t>(name) + std::strlen(name) + 1 + sizeof(void*);
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto bytes = static_cast<uintptr_t>(limit.rlim_cur);
  // The size counts, as the thread attributes do, up to the page above where the start code began.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(__libc_stack_end) & ~(page - 1)) + page;
  if (page == 0 || top % page != 0 || bytes >= top || start > top || start <= top - bytes) return false;
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here > start || here < top - bytes) return false;  // another thread's stack
  low = top - bytes;
  size = start - low;
  return true;
}

}  // namespace

bool CurrentThreadStack(uintptr_t& low, size_t& size) {
  low = 0;
  size = 0;
  if (MainThreadStack(low, size)) return true;
  low = 0;
  size = 0;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
  void* address = nullptr;
  size_t bytes = 0;
  const bool known = pthread_attr_getstack(&attributes, &address, &bytes) == 0 && address != nullptr && bytes > 0;
  pthread_attr_destroy(&attributes);
  if (!known) return false;
  low = reinterpret_cast<uintptr_t>(address);
  size = bytes;
  return true;
}

}  // namespace kx::platform
