#pragma once
// Signals: the system's multicast events.
//
// A publisher owns a TSignal; subscribers connect methods of their own to it and are called, newest
// first, when the signal is sent. A connected method is identified by its object and its code, so
// connecting the same method of the same object twice is refused, while two methods of one object, or
// one method of two objects, are separate connections.
//
// A subscriber keeps its connections in a TSignalConnections: freeing it disconnects every method of
// its subscriber from every signal it connected to, and a signal freed first is simply forgotten (the
// two learn of each other's end through component free notifications), so either may go first.
//
// Locking: while a signal is locked, sends are only remembered (a pending bit); the last Unlock sends
// once with a nil parameter, or forgets the pending send when asked to discard it.
//
// Sending while methods disconnect: a method may disconnect itself or others (for example by freeing
// a subscriber) while the signal is being sent. A method disconnected during a send is not called later
// in that send; every method still connected is called exactly once; methods connected during a send
// are not called by it. A method may even free the signal: the send then stops at once.
//
// Not locked: one thread uses a signal and its connections at a time.
#include <cstdint>
#include <vector>

#include "platform/component.h"
#include "platform/kx_object.h"

namespace kx {

using platform::TComponent;

// A method bound to its object. Code is the function that calls the method on the object; build one
// with SignalMethod<&TClass::Method>(object). Two method pointers are equal when object and code are.
struct TSignalMethod {
  using TCode = void (*)(TObject* self, TComponent* sender, void* parameter);
  TCode Code = nullptr;
  TObject* Object = nullptr;

  void operator()(TComponent* sender, void* parameter) const { Code(Object, sender, parameter); }
  bool operator==(const TSignalMethod&) const = default;
};

namespace signal_detail {
template <class T>
struct MethodClass;
template <class T>
struct MethodClass<void (T::*)(TComponent*, void*)> {
  using Type = T;
};
template <auto M>
void CallMethod(TObject* self, TComponent* sender, void* parameter) {
  using T = typename MethodClass<decltype(M)>::Type;
  (static_cast<T*>(self)->*M)(sender, parameter);
}
}  // namespace signal_detail

// The method pointer of `M` (a member `void T::M(TComponent* sender, void* parameter)`) on `object`.
template <auto M>
TSignalMethod SignalMethod(typename signal_detail::MethodClass<decltype(M)>::Type* object) {
  return TSignalMethod{&signal_detail::CallMethod<M>, static_cast<TObject*>(object)};
}

class TSignal : public TComponent {
  KX_CLASS(TSignal, TComponent)

 public:
  // The owner becomes both the component owner (which frees the signal) and the default sender.
  explicit TSignal(TComponent* owner);
  ~TSignal() override;

  // Appends the method; raises "Повторное соединение сигнала к методу" when it is connected already.
  void Connect(const TSignalMethod& method);
  bool IsConnected(const TSignalMethod& method) const;
  bool HasConnections() const;
  // Removes every entry equal to the method / every entry whose object is `object`.
  void Disconnect(const TSignalMethod& method);
  void DisconnectObject(const TObject* object);

  // Calls the connected methods, last connected first, with (sender, parameter); a nil sender becomes
  // the owner. With `onlyObject` set, only that object's methods are called. While locked: a non-nil
  // parameter raises "Передача параметра при заблокированном сигнале" (the pending bit is unchanged),
  // a nil one sets the pending bit and nothing is called.
  void Send(TComponent* sender, const TObject* onlyObject, void* parameter);
  void Emit(void* parameter) { Send(defaultSender_, nullptr, parameter); }

  void Lock() { ++lockCount_; }
  bool IsLocked() const { return lockCount_ > 0; }
  // At the last unlock: with `discard` (non-zero) the pending send is forgotten, else it is sent once
  // with Emit(nil).
  void Unlock(uint8_t discard);
  bool IsPending() const { return pending_ & 1; }

 private:
  struct TEntry {
    TSignalMethod Method;
    bool Removed = false;  // disconnected during a send; dropped when the outermost send ends
  };
  // One running Send; the destructor marks every running send as ended.
  struct TSendFrame {
    bool SignalAlive = true;
    TSendFrame* Outer = nullptr;
  };
  void RemoveWhere(bool (*match)(const TSignalMethod&, const void*), const void* key);
  void DropRemovedEntries();

  std::vector<TEntry> connections_;
  int32_t lockCount_ = 0;
  uint8_t pending_ = 0;
  TComponent* defaultSender_ = nullptr;
  TSendFrame* sending_ = nullptr;  // innermost running send, null when none
  bool hasRemoved_ = false;
};

class TSignalConnections : public TComponent {
  KX_CLASS(TSignalConnections, TComponent)

 public:
  // Component owner and subscriber are the owner.
  explicit TSignalConnections(TComponent* owner);
  // For a component: as the constructor; for any other object: no owner, the object is the subscriber.
  static TSignalConnections* CreateFor(TObject* object);
  // Disconnects every method of the subscriber from every listed signal.
  ~TSignalConnections() override;

  // Connects the method to the signal and returns the signal's index in the list. With a subscriber
  // set, a method of another object raises "Подставлен метод стороннего класса"; without one, the
  // method's object becomes the subscriber.
  int32_t Connect(TSignal* signal, const TSignalMethod& method);
  // The signal's DisconnectObject(subscriber); the signal stays listed.
  void Disconnect(TSignal* signal);
  // Disconnect(method) on every listed signal, last listed first.
  void DisconnectMethod(const TSignalMethod& method);
  void DisconnectAll();

  TObject* Subscriber() const { return subscriber_; }
  const std::vector<TSignal*>& Signals() const { return signals_; }

 protected:
  // A listed signal that is freed leaves the list.
  void Notification(TComponent* component, platform::TOperation operation) override;

 private:
  std::vector<TSignal*> signals_;  // not owned
  TObject* subscriber_ = nullptr;
};

}  // namespace kx
