/*
 * Guards the stack and the size of values for scripts running on a thread. The inline check in the
 * header falls into CheckScriptStackSlow while the thread's limit is unmeasured or once it is
 * crossed. Replaced objects wait in a per-thread vector, emptied when the run count returns to 0.
 * The size limit is one atomic shared by the process and read by both size checks.
 */
#include "script_runtime/script_run.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/format.h"
#include "platform/kx_exception.h"
#include "platform/thread_stack.h"
#include "script_runtime/script_errors.h"

namespace kx {

constinit thread_local TScriptThread tScriptThread;

void CheckScriptStackSlow() {
  TScriptThread& thread = tScriptThread;
  if (thread.StackLimit == UINTPTR_MAX) {
    uintptr_t low = 0;
    size_t size = 0;
    if (platform::CurrentThreadStack(low, size)) {
      // At least the reserve, and an eighth of a larger stack (frames of sanitizer builds are larger
      // in proportion), but never more than half of the stack.
      const size_t reserve = std::min(std::max(kScriptStackReserve, size / 8), size / 2);
      // An 8 MiB stack keeps max(128 KiB, 1 MiB) = 1 MiB; a 128 KiB stack keeps half, 64 KiB.
      thread.StackLimit = low + reserve;
    } else {
      thread.StackLimit = 0;  // unknown: only the call count limits the depth
    }
  }
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < thread.StackLimit)
    throw Exception(std::string(kEvalDepthText));
}

namespace {
thread_local std::vector<std::unique_ptr<TScriptRetirable>> tRetired;
}  // namespace

TScriptRunScope::~TScriptRunScope() {
  if (--tScriptThread.Runs == 0 && !tRetired.empty()) {
    // Swapped out first: if a destructor begins a run of its own, that run finds an empty
    // tRetired, not the vector being destroyed.
    std::vector<std::unique_ptr<TScriptRetirable>> gone;
    gone.swap(tRetired);
  }
}

void RetireWhenRunsEnd(std::unique_ptr<TScriptRetirable> thing) {
  // With no run going on, the thing dies with the parameter on return.
  if (tScriptThread.Runs > 0) tRetired.push_back(std::move(thing));
}

void RaiseScriptCancelled() { throw EScript(std::string(kCancelledText)); }

void RaiseEvalDepth() { throw Exception(std::string(kEvalDepthText)); }

namespace {
std::atomic<int64_t> gMaxValueSize{kDefaultMaxValueSize};

[[noreturn]] void RaiseTooLarge() {
  throw EScript(Format(kValueTooLargeText, {std::to_string(ScriptValueSizeLimit())}));
}
}  // namespace

int64_t ScriptValueSizeLimit() { return gMaxValueSize.load(std::memory_order_relaxed); }

void SetScriptValueSizeLimit(int64_t bytes) {
  gMaxValueSize.store(bytes > 0 ? bytes : kDefaultMaxValueSize, std::memory_order_relaxed);
}

void LoadScriptValueSizeLimit() {
  const TACValue value = GetConfigValue("script", "MaxValueSize");
  SetScriptValueSizeLimit(value.IsEmpty() ? kDefaultMaxValueSize : value.GetInt(0));
}

void CheckScriptTextSize(size_t bytes) {
  if (bytes > static_cast<uint64_t>(ScriptValueSizeLimit())) RaiseTooLarge();
}

void CheckScriptListSize(size_t items) {
  // Dividing the limit keeps a huge item count from overflowing: 1 GiB allows 134217728 pointers
  // of 8 bytes.
  if (items > static_cast<uint64_t>(ScriptValueSizeLimit()) / sizeof(void*)) RaiseTooLarge();
}

}  // namespace kx
