#pragma once
// A progress sink for tests: counts the steps and, when told, answers "cancelled" once it has seen that
// many steps (0: before the work starts). Safe to read from another thread.
#include <atomic>

#include "foundation/progress_sink.h"

namespace kx::testing {

class TCountingProgress : public IProgressSink {
 public:
  // A negative count never cancels.
  explicit TCountingProgress(int cancelAfterSteps = -1) : cancelAfter_(cancelAfterSteps) {}
  void Step() override { steps.fetch_add(1); }
  bool Cancelled() override { return cancelAfter_ >= 0 && steps.load() >= cancelAfter_; }

  std::atomic<int> steps{0};

 private:
  int cancelAfter_;
};

}  // namespace kx::testing
