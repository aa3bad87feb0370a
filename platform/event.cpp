/*
 * Builds events from a flag, a mutex and a condition variable; the flag keeps a signal sent before
 * anyone waits.
 */
#include "platform/event.h"

#include <chrono>

namespace kx::platform {

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> g(lock_);
    signalled_ = true;
  }
  if (manual_) cv_.notify_all();
  else cv_.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> g(lock_);
  signalled_ = false;
}

bool TEvent::IsSet() const {
  std::lock_guard<std::mutex> g(lock_);
  return signalled_;
}

bool TEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> g(lock_);
  const auto ready = [this] { return signalled_; };
  if (timeoutMs == kInfinite) cv_.wait(g, ready);
  else if (!cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), ready)) return false;
  // Still under the lock, so no second waiter can take the same signal.
  if (!manual_) signalled_ = false;
  return true;
}

}  // namespace kx::platform
