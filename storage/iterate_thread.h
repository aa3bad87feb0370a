#pragma once
// TIterateTread: a thread that runs one callback step each time its work event is set, and idles in
// between with NoWorkState set. The bank optimiser runs in one ("Оптимизатор базы данных").
//
// Wake sets the work event (an auto-reset event); the callback may set it again to keep stepping.
// StopThread waits for the running step to end (NoWorkState), then asks the thread to leave and joins
// it. An exception from the callback is logged, ends the thread and is kept as its FatalException.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/event.h"
#include "platform/named_thread.h"

namespace kx {

class TIterateTread : public platform::TNamedThread {
 public:
  TIterateTread(std::string name, std::function<void()> callback);
  ~TIterateTread() override;

  void StartThread() {
    started_ = true;
    Start();
  }
  void Wake() {
    wakes_.fetch_add(1);
    work_.SetEvent();
  }
  // Waits until no step runs.
  void WaitIdle();
  // Nothing when the thread never started or already ended; else WaitIdle, ask it to stop and join it.
  void StopThread();
  // No step runs and every wake so far has been answered by a step that began after it.
  bool Idle() const { return noWork_.IsSet() && answered_.load() >= wakes_.load(); }

 protected:
  void Execute() override;

 private:
  bool Stopping() const { return Terminated() || stop_.load(); }

  std::function<void()> callback_;
  platform::TEvent work_{false, false};
  platform::TEvent noWork_{true, true};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> wakes_{0}, answered_{0};
  bool started_ = false;
};

}  // namespace kx
