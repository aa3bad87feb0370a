/*
 * Runs methods later on the user-interface thread by posting a window-less message whose key leads
 * back to the method and its object in a table. Hook picks that message out of the application's
 * stream and RunCall looks the key up, so cancelling a call only means removing its entry. A
 * second table finds the pending key by method and object for merged calls, and the two tables
 * have to lose an entry together.
 */
#include "scenario/app_signals.h"

#include <exception>

#include "foundation/sys_log.h"

namespace kx {

namespace {
const TSysLog& AppSignalsLog() {
  static const TSysLog log("AppSignals");
  return log;
}
TAppSignals* instance = nullptr;
}  // namespace

TAppSignals::TAppSignals()
    : messageSignal_(std::make_unique<TSignal>(nullptr)),
      application_(platform::Application),
      generation_(platform::ApplicationGeneration()) {
  if (!application_) return;
  hook_ = std::make_unique<TAppMessageHook>([this](platform::TMsg& msg) { return Hook(msg); });
}

TAppSignals::~TAppSignals() = default;

void TAppSignals::Enqueue(const TDeferredMethod& method, bool merging) {
  if (!method.Code) return;
  // Keys only count up, so the message of a cancelled call finds no entry when it arrives and
  // cannot start a newer call.
  const intptr_t key = nextKey_++;
  pending_[key] = TPending{method, merging};
  if (merging) merging_[{method.Code, method.Object}] = key;
  if (application_) application_->PostMessage(0, WM_KX_DEFERRED_CALL, key, 0);
}

void TAppSignals::Post(const TDeferredMethod& method) { Enqueue(method, false); }

void TAppSignals::PostCall(const TDeferredMethod& method) {
  if (merging_.contains({method.Code, method.Object})) return;
  Enqueue(method, true);
}

void TAppSignals::Cancel(const TObject* object) {
  std::erase_if(pending_, [object](const auto& entry) { return entry.second.Method.Object == object; });
  std::erase_if(merging_, [object](const auto& entry) { return entry.first.second == object; });
}

void TAppSignals::RunCall(intptr_t key) {
  auto it = pending_.find(key);
  if (it == pending_.end()) return;  // cancelled, or not ours
  const TDeferredMethod method = it->second.Method;
  // Both entries go before the method runs: a PostCall of the same method from inside it then
  // posts a new call instead of being merged into the one already running.
  if (it->second.Merging) merging_.erase({method.Code, method.Object});
  pending_.erase(it);
  try {
    method.Code(method.Object);
  } catch (const std::exception& e) {
    AppSignalsLog().Write(e.what());
  }
}

bool TAppSignals::Hook(platform::TMsg& msg) {
  if (msg.hwnd == 0 && msg.message == WM_KX_DEFERRED_CALL) {
    RunCall(msg.wParam);
    return true;
  }
  messageSignal_->Send(nullptr, nullptr, &msg);
  return false;
}

// An instance outlives the application it was made for only when the application was destroyed
// without DoneAppSignals; its pending calls can never arrive, and merging a new call into one of them
// would drop it. Such an instance is dropped.
TAppSignals* ApplicationSignals() {
  if (instance && instance->application_ &&
      (instance->generation_ != platform::ApplicationGeneration() || !platform::Application)) {
    delete instance;
    instance = nullptr;
  }
  return instance;
}

TAppSignals& InitAppSignals() {
  if (!AppSignals()) instance = new TAppSignals();
  return *instance;
}

void DoneAppSignals() {
  delete instance;
  instance = nullptr;
}

void CancelDeferredCalls(const TObject* object) {
  if (instance) instance->Cancel(object);
}

}  // namespace kx
