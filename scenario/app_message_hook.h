#pragma once
// TAppMessageHook: one link in the chain of the application's message hook (OnMessage of
// platform::TApplication). Objects that take window-less messages from the queue (the application
// signals, the transports) each hold a link until the client application routes those messages itself.
// The link installed last sees a message first; a message its handler does not take goes on to the hook
// that was there before it. Links may go in any order: the top one gives the application its previous
// hook back, one further down turns into a plain pass-through.
//
// UI thread only.
#include <functional>
#include <memory>

#include "platform/ui/application.h"

namespace kx {

class TAppMessageHook {
 public:
  // Answers true when it took the message (the loop then drops it).
  using THandler = std::function<bool(platform::TMsg& msg)>;

  // Installs the handler on the application of the program (nothing when there is none yet).
  explicit TAppMessageHook(THandler handler);
  ~TAppMessageHook();
  TAppMessageHook(const TAppMessageHook&) = delete;
  TAppMessageHook& operator=(const TAppMessageHook&) = delete;

  // Takes the link out of the chain for good (the client application routes the messages itself); the
  // application stays known. A second call does nothing.
  void Detach();

  // The application the link is installed on (null when none).
  platform::TApplication* Application() const { return application_; }

 private:
  struct TState;
  struct TForwarder;
  std::shared_ptr<TState> state_;
  platform::TApplication* application_;
};

}  // namespace kx
