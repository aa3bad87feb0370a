/*
 * Runs the callback on a thread of its own, one step per wake-up; a second event tells waiters
 * that no step is running.
 */
#include "storage/iterate_thread.h"

#include "foundation/errors.h"
#include "platform/scope_exit.h"
#include "foundation/sys_log.h"
#include "storage/custom_store.h"

namespace kx {

TIterateTread::TIterateTread(std::string name, std::function<void()> callback)
    : platform::TNamedThread(std::move(name)), callback_(std::move(callback)) {}

TIterateTread::~TIterateTread() { StopThread(); }

void TIterateTread::WaitIdle() {
  if (!noWork_.WaitFor(platform::TEvent::kInfinite)) RaiseCaseOutOfRange("NoWorkState.WaitFor(INFINITE)");
}

void TIterateTread::StopThread() {
  if (!started_ || Finished()) {
    WaitFor();
    return;
  }
  WaitIdle();
  stop_ = true;
  Terminate();
  work_.SetEvent();
  WaitFor();
}

void TIterateTread::Execute() {
  // Covers the exits by return and by exception, so WaitIdle cannot hang on a thread that has
  // ended.
  auto idle = ScopeExit([&] { noWork_.SetEvent(); });
  try {
    for (;;) {
      if (!work_.WaitFor(platform::TEvent::kInfinite)) RaiseCaseOutOfRange("MSA.MetaSaveEvent.WaitFor(INFINITE)");
      work_.ResetEvent();
      noWork_.ResetEvent();
      // Read after the reset, so a wake whose event was just cleared is counted; one arriving
      // during the callback keeps Idle false.
      const uint64_t wakes = wakes_.load();
      if (Stopping()) return;
      callback_();
      answered_.store(wakes);
      if (Stopping()) return;
      noWork_.SetEvent();
    }
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kStoreLogChannel, std::string(ThreadName()) + ": " + e.what());
    throw;
  }
}

}  // namespace kx
