#pragma once
// Events in the manner of the Windows kernel events: a signalled flag that threads wait for.
//   - A manual-reset event stays signalled until ResetEvent; every waiter is released.
//   - An auto-reset event releases one waiter and turns unsignalled again as it does.
// All operations may be called from any thread.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kx::platform {

class TEvent {
 public:
  TEvent(bool manualReset, bool initialState) : manual_(manualReset), signalled_(initialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Waits until signalled or timeoutMs passes (kInfinite: no limit); true when signalled. An auto-reset
  // event is unsignalled again by a successful wait.
  bool WaitFor(uint32_t timeoutMs);
  bool IsSet() const;
  bool ManualReset() const { return manual_; }

  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

 private:
  const bool manual_;
  mutable std::mutex lock_;
  std::condition_variable cv_;
  bool signalled_;
};

}  // namespace kx::platform
