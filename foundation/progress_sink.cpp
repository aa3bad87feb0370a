/*
 * Provides one shared sink that does nothing, and turns a sink's cancelled answer into a call of
 * Abort.
 */
#include "foundation/progress_sink.h"

#include "foundation/sys_log.h"

namespace kx {

namespace {
class TNoProgress : public IProgressSink {
 public:
  void Step() override {}
  bool Cancelled() override { return false; }
};
}  // namespace

IProgressSink& NoProgress() {
  static TNoProgress none;
  return none;
}

void CheckCancelled(IProgressSink& progress) {
  if (progress.Cancelled()) Abort();
}

}  // namespace kx
