#pragma once
// What every running script shares with the thread that runs it: how control leaves a construct (a
// completion, returned up the tree rather than thrown), the guards each call passes (the stack that is
// left, the depth of nested calls, the host's request to stop) and the size limit of texts and lists.
//
// Stack: the thread's stack bounds are read once per thread; a call stops with kEvalDepthText while
// less than kScriptStackReserve (or an eighth of a small stack) is left, so an endless recursion ends
// as a script error on any thread, in any build, before the stack runs out.
// Stop: a host gives the thread a TScriptCancel for the time of a run (TScopedScriptCancel); loops
// check it at every pass and calls at every call, and a request ends the script with kCancelledText.
// Size: texts and lists longer than the limit (section "script", key "MaxValueSize" of the
// configuration, in bytes; 1 GiB by default) are refused with kValueTooLargeText before they are built.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/codepage.h"

namespace kx {

// How control leaves a construct: normally, or by BREAK, CONTINUE or RETURN on its way to the loop or
// the function call that ends it.
enum class TCompletion : uint8_t { ccNormal, ccBreak, ccContinue, ccReturn };

// What the caller does with a construct's result: takes a value (wValue), takes a bare number when the
// result is a number (wNumber), a bare truth when it is a logic value (wTruth), or drops it (wNothing).
// It only allows a construct to skip making a value; any construct may still give a value.
enum class TWant : uint8_t { wValue, wNumber, wTruth, wNothing };

inline constexpr int32_t kMaxEvalDepth = 4000;
inline constexpr std::string_view kEvalDepthText = "Превышена максимальная глубина вложенности вызовов функций скрипта"_cp;
inline constexpr std::string_view kCancelledText = "Выполнение скрипта прервано"_cp;
inline constexpr std::string_view kValueTooLargeText = "Значение скрипта превышает допустимый размер (%s байт)"_cp;
inline constexpr size_t kScriptStackReserve = 128 * 1024;
inline constexpr int64_t kDefaultMaxValueSize = int64_t(1) << 30;

// A request to stop running scripts, set from any thread (or a signal handler).
class TScriptCancel {
 public:
  void Request() { requested_.store(true, std::memory_order_relaxed); }
  void Reset() { requested_.store(false, std::memory_order_relaxed); }
  bool IsRequested() const { return requested_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> requested_{false};
};

// Something a running script may still be using when it is replaced (compiled code of a call, the
// binding of a call to a script function): kept until the thread's outermost run ends.
class TScriptRetirable {
 public:
  virtual ~TScriptRetirable() = default;
};

// The per-thread state of running scripts.
struct TScriptThread {
  uintptr_t StackLimit = UINTPTR_MAX;  // calls stop below this address; UINTPTR_MAX until measured
  int32_t Depth = 0;                   // calls nested now
  int32_t Runs = 0;                    // runs of script trees begun and not ended
  const TScriptCancel* Cancel = nullptr;
};
extern constinit thread_local TScriptThread tScriptThread;

// Gives the thread the cancel request for the scope's time (the earlier one back at its end).
class TScopedScriptCancel {
 public:
  explicit TScopedScriptCancel(const TScriptCancel* cancel) : previous_(tScriptThread.Cancel) {
    tScriptThread.Cancel = cancel;
  }
  ~TScopedScriptCancel() { tScriptThread.Cancel = previous_; }
  TScopedScriptCancel(const TScopedScriptCancel&) = delete;
  TScopedScriptCancel& operator=(const TScopedScriptCancel&) = delete;

 private:
  const TScriptCancel* previous_;
};

// One run of a script tree entered from outside (Evaluate, EvalScriptValue, a declaration's Execute).
class TScriptRunScope {
 public:
  TScriptRunScope() { ++tScriptThread.Runs; }
  ~TScriptRunScope();
  TScriptRunScope(const TScriptRunScope&) = delete;
  TScriptRunScope& operator=(const TScriptRunScope&) = delete;
};
// Frees the thing now when no run is going on, else when the outermost run ends.
void RetireWhenRunsEnd(std::unique_ptr<TScriptRetirable> thing);

// Measures the stack on the first call of the thread; raises kEvalDepthText when too little is left.
void CheckScriptStackSlow();
[[noreturn]] void RaiseScriptCancelled();

// Raises the plain error kEvalDepthText when less than the reserve of the stack is left.
inline void CheckScriptStack() {
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < tScriptThread.StackLimit) CheckScriptStackSlow();
}

// Raises the script error kCancelledText when the host asked the run to stop.
inline void CheckScriptCancel() {
  if (tScriptThread.Cancel != nullptr && tScriptThread.Cancel->IsRequested()) RaiseScriptCancelled();
}

// Raises the plain error kEvalDepthText.
[[noreturn, gnu::cold]] void RaiseEvalDepth();

// One nested call: counts it, checks the stack and the cancel request.
class TScriptCallGuard {
 public:
  TScriptCallGuard() {
    TScriptThread& thread = tScriptThread;
    if (thread.Depth >= kMaxEvalDepth) RaiseEvalDepth();
    CheckScriptStack();
    CheckScriptCancel();
    ++thread.Depth;
  }
  ~TScriptCallGuard() { --tScriptThread.Depth; }
  TScriptCallGuard(const TScriptCallGuard&) = delete;
  TScriptCallGuard& operator=(const TScriptCallGuard&) = delete;
};

// The largest text or list (in bytes: a list item takes the size of a pointer) a script may build.
int64_t ScriptValueSizeLimit();
// Sets the limit (hosts, tests); a value of 0 or less sets the default.
void SetScriptValueSizeLimit(int64_t bytes);
// Reads the limit from the configuration (section "script", key "MaxValueSize").
void LoadScriptValueSizeLimit();
// Raises the script error kValueTooLargeText when a text of that many bytes would pass the limit.
void CheckScriptTextSize(size_t bytes);
// The same for a list of that many items.
void CheckScriptListSize(size_t items);

}  // namespace kx
