#include "scenario/app_message_hook.h"

namespace kx {

struct TAppMessageHook::TState {
  THandler Handler;  // empty once the link is gone
  platform::TMessageEvent Previous;
};

// The hook the application holds: the link's handler, then the hook before it.
struct TAppMessageHook::TForwarder {
  std::shared_ptr<TState> State;
  void operator()(platform::TMsg& msg, bool& handled) const {
    // Copies: a handler may remove its own link, or install another, while it runs.
    const THandler handler = State->Handler;
    if (handler && handler(msg)) {
      handled = true;
      return;
    }
    const platform::TMessageEvent previous = State->Previous;
    if (previous) previous(msg, handled);
  }
};

TAppMessageHook::TAppMessageHook(THandler handler)
    : state_(std::make_shared<TState>()), application_(platform::Application) {
  state_->Handler = std::move(handler);
  if (!application_) return;
  state_->Previous = application_->OnMessage;
  application_->OnMessage = TForwarder{state_};
}

TAppMessageHook::~TAppMessageHook() { Detach(); }

void TAppMessageHook::Detach() {
  if (!state_->Handler) return;
  state_->Handler = nullptr;
  if (!application_ || application_ != platform::Application) return;
  const TForwarder* top = application_->OnMessage.target<TForwarder>();
  if (top && top->State == state_) application_->OnMessage = state_->Previous;
}

}  // namespace kx
