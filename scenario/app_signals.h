#pragma once
// TAppSignals: deferred calls on the user-interface thread and a signal of every message the loop
// handles. One instance for the process (InitAppSignals / DoneAppSignals around the application's
// life).
//
// A deferred call is a method bound to its object (TDeferredMethod). Post always posts one; PostCall
// posts only when the same method of the same object is not pending already, so a burst of requests
// costs one call. Each call is posted as window message 32439 with no window; its wParam is the key of
// the call in the table of pending calls (the table keeps method and object, so no address travels in
// the message). The platform offers window-less messages to the hook installed as Application's
// OnMessage; the hook takes the call out of the table and runs it. An exception raised by the call is
// logged and the loop goes on. Every other message is sent through MessageSignal (parameter: the
// TMsg) and left to its normal handling.
//
// A component freed while calls of it are pending: CancelDeferredCalls drops them (TCoreComponent does
// this in its destructor), so a call never reaches a freed object.
//
// UI thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "objmodel/signals.h"
#include "platform/ui/application.h"
#include "scenario/app_message_hook.h"

namespace kx {

inline constexpr uint32_t WM_KX_DEFERRED_CALL = 32439;

// A method `void T::M()` bound to an object; equal when code and object are.
struct TDeferredMethod {
  using TCode = void (*)(TObject* self);
  TCode Code = nullptr;
  TObject* Object = nullptr;
  bool operator==(const TDeferredMethod&) const = default;
};

namespace deferred_detail {
template <class T>
struct MethodClass;
template <class T>
struct MethodClass<void (T::*)()> {
  using Type = T;
};
template <auto M>
void Call(TObject* self) {
  (static_cast<typename MethodClass<decltype(M)>::Type*>(self)->*M)();
}
}  // namespace deferred_detail

template <auto M>
TDeferredMethod DeferredMethod(typename deferred_detail::MethodClass<decltype(M)>::Type* object) {
  return TDeferredMethod{&deferred_detail::Call<M>, static_cast<TObject*>(object)};
}

class TAppSignals {
 public:
  // Installs the message hook on the application (a link of TAppMessageHook: the hook before it still
  // sees every message this one does not handle).
  TAppSignals();
  // Takes its link out of the hook chain; pending calls are dropped.
  ~TAppSignals();
  TAppSignals(const TAppSignals&) = delete;
  TAppSignals& operator=(const TAppSignals&) = delete;

  // Posts the call; every post runs.
  void Post(const TDeferredMethod& method);
  // Posts the call unless the same method of the same object is pending from an earlier PostCall.
  void PostCall(const TDeferredMethod& method);
  // Drops every pending call of the object.
  void Cancel(const TObject* object);
  int PendingCount() const { return static_cast<int>(pending_.size()); }

  // Every message the loop offers the hook, other than deferred calls.
  TSignal& MessageSignal() { return *messageSignal_; }

 private:
  struct TPending {
    TDeferredMethod Method;
    bool Merging = false;  // posted by PostCall: later identical PostCalls join it
  };
  bool Hook(platform::TMsg& msg);
  void Enqueue(const TDeferredMethod& method, bool merging);
  void RunCall(intptr_t key);

  std::unique_ptr<TSignal> messageSignal_;
  std::map<intptr_t, TPending> pending_;
  // The pending calls posted by PostCall, by method and object, to their keys.
  std::map<std::pair<TDeferredMethod::TCode, TObject*>, intptr_t> merging_;
  intptr_t nextKey_ = 1;
  platform::TApplication* application_ = nullptr;
  uint64_t generation_ = 0;  // of application_ (platform::ApplicationGeneration)
  std::unique_ptr<TAppMessageHook> hook_;

  friend TAppSignals* ApplicationSignals();
  friend TAppSignals& InitAppSignals();
};

// The process's instance; null outside InitAppSignals / DoneAppSignals, and null once the application
// it posts to is destroyed (that instance is dropped with its pending calls: their messages went with
// the application).
TAppSignals* ApplicationSignals();
// The same instance under the name its callers have long used.
inline TAppSignals* AppSignals() { return ApplicationSignals(); }
// Needs the application; a second call replaces nothing and answers the instance.
TAppSignals& InitAppSignals();
void DoneAppSignals();
// Drops the object's pending calls when the instance exists.
void CancelDeferredCalls(const TObject* object);

}  // namespace kx
