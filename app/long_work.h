#pragma once
// Long work below the controls (clearing or rebuilding a store, cleaning up a journal) as the program
// runs it. The stores only take a progress sink and raise their errors; here the program decides what
// the user sees meanwhile: with an application the work goes to a worker thread and the window thread
// keeps its loop running (painting, input, timers) until the work ends, or it runs on the calling
// thread and each step lets the pending window messages run; an error of the work may be shown in a
// message box before it goes on to the caller.
//
// The work itself must not touch controls: it runs on a worker thread in the first mode.
#include <atomic>
#include <exception>
#include <functional>

#include "foundation/progress_sink.h"

namespace kx {

struct TLongWorkOptions {
  enum class TRunOn {
    WorkerThread,   // a worker thread, the window thread's loop going on (the calling thread without
                    // an application)
    CallingThread,  // the calling thread; each step lets the pending window messages run
  };
  TRunOn RunOn = TRunOn::WorkerThread;
  enum class TOnError {
    Raise,              // the error goes to the caller only
    ShowBoxAndRaise,    // shown first in a message box (ShowErrorBox, app/user_notices.h)
  };
  TOnError OnError = TOnError::ShowBoxAndRaise;
};

class TLongWork {
 public:
  using TWork = std::function<void(IProgressSink& progress)>;

  explicit TLongWork(TLongWorkOptions options = {}) : options_(options) {}
  TLongWork(const TLongWork&) = delete;
  TLongWork& operator=(const TLongWork&) = delete;

  // Runs the work to its end (on the calling thread this returns when the worker has ended) and raises
  // the work's error, if any, on the calling thread. Call it on the window thread when there is an
  // application.
  void Run(const TWork& work);
  // Asks the work to stop at its next safe point (it then ends with the silent abort). Any thread.
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  // The steps the work has reported so far. Any thread.
  int Steps() const { return steps_.load(std::memory_order_relaxed); }

 private:
  class TSink;
  TLongWorkOptions options_;
  std::atomic<bool> cancelled_{false};
  std::atomic<int> steps_{0};
};

// Runs the work with the options (a TLongWork of its own).
void RunLongWork(const TLongWork::TWork& work, TLongWorkOptions options = {});

}  // namespace kx
