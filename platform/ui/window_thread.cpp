/*
 * Keeps one thread's id in a process-wide atomic and, in checking builds, aborts the program when
 * a guarded operation runs on a different thread.
 */
#include "platform/ui/window_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kx::platform {

namespace {
std::atomic<std::thread::id> gWindowThread{};
}

void SetWindowThread(std::thread::id id) { gWindowThread.store(id, std::memory_order_relaxed); }

bool WindowThreadChecked() {
#if defined(KX_WINDOW_THREAD_CHECKS)
  return true;
#else
  return false;
#endif
}

void CheckWindowThread([[maybe_unused]] const char* operation) {
#if defined(KX_WINDOW_THREAD_CHECKS)
  const std::thread::id window = gWindowThread.load(std::memory_order_relaxed);
  // A default id means no thread is registered, so calls before registration or after clearing
  // pass.
  if (window == std::thread::id() || window == std::this_thread::get_id()) return;
  std::fprintf(stderr, "A window-layer control was touched off the window thread: %s\n", operation);
  std::fflush(stderr);
  std::abort();
#endif
}

}  // namespace kx::platform
