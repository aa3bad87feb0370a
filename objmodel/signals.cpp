/*
 * Delivers a signal to its connected methods while letting those methods disconnect, connect, send
 * again or free the signal itself. Each running Send keeps a frame on its own stack, linked
 * through sending_; while one exists, disconnecting only marks entries, and the outermost send
 * erases them when it ends. The destructor follows the same frames to tell them that the signal is
 * gone. TSignalConnections keeps the subscriber's side: it passes connects and disconnects on to
 * the signals and drops a signal from its list on the removal notice.
 */
#include "objmodel/signals.h"

#include <algorithm>

#include "foundation/errors.h"
#include "platform/codepage.h"
#include "platform/scope_exit.h"

namespace kx {

TSignal::TSignal(TComponent* owner) : TComponent(owner), defaultSender_(owner) {}

TSignal::~TSignal() {
  // A method that frees the signal ends every send that is running on it.
  for (TSendFrame* f = sending_; f != nullptr; f = f->Outer) f->SignalAlive = false;
}

bool TSignal::IsConnected(const TSignalMethod& method) const {
  return std::any_of(connections_.begin(), connections_.end(),
                     [&](const TEntry& e) { return !e.Removed && e.Method == method; });
}

bool TSignal::HasConnections() const {
  return std::any_of(connections_.begin(), connections_.end(), [](const TEntry& e) { return !e.Removed; });
}

void TSignal::Connect(const TSignalMethod& method) {
  // An entry marked as removed counts as not connected, so a method dropped during a send may
  // connect again at once; its new entry goes to the end, outside the running walk.
  if (IsConnected(method)) RaiseKxError("Повторное соединение сигнала к методу"_cp);
  connections_.push_back(TEntry{method});
}

void TSignal::RemoveWhere(bool (*match)(const TSignalMethod&, const void*), const void* key) {
  // Walks from the last entry to the first so that removing one does not skip the next. During a
  // send the entries only get marked, so the running send's positions stay valid.
  for (size_t i = connections_.size(); i-- > 0;) {
    TEntry& e = connections_[i];
    if (e.Removed || !match(e.Method, key)) continue;
    if (sending_ != nullptr) {
      e.Removed = true;
      hasRemoved_ = true;
    } else {
      connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void TSignal::Disconnect(const TSignalMethod& method) {
  RemoveWhere([](const TSignalMethod& m, const void* key) { return m == *static_cast<const TSignalMethod*>(key); },
              &method);
}

void TSignal::DisconnectObject(const TObject* object) {
  RemoveWhere([](const TSignalMethod& m, const void* key) { return m.Object == key; }, object);
}

void TSignal::DropRemovedEntries() {
  if (!hasRemoved_) return;
  std::erase_if(connections_, [](const TEntry& e) { return e.Removed; });
  hasRemoved_ = false;
}

void TSignal::Send(TComponent* sender, const TObject* onlyObject, void* parameter) {
  if (lockCount_ > 0) {
    if (parameter != nullptr) RaiseKxError("Передача параметра при заблокированном сигнале"_cp);
    pending_ |= 1;
    return;
  }
  if (connections_.empty()) return;
  if (sender == nullptr) sender = Owner();

  TSendFrame frame;
  frame.Outer = sending_;
  sending_ = &frame;
  // Ends this send's frame whether the methods return or raise; touches nothing of a freed signal.
  auto endFrame = ScopeExit([this, &frame] {
    if (!frame.SignalAlive) return;
    sending_ = frame.Outer;
    // Only the outermost send erases: an outer walk still holds an index into connections_, and
    // erasing would shift the entries under it.
    if (sending_ == nullptr) DropRemovedEntries();
  });

  // Entries connected during the send lie beyond `i` and are not called by it.
  for (size_t i = connections_.size(); i-- > 0;) {
    // A copy, because a method that connects another can make the vector reallocate while this
    // entry is in use.
    const TEntry entry = connections_[i];
    // With A, B and C connected in that order, C runs first; if it disconnects A, entry 0 is only
    // marked and the walk skips it here.
    if (entry.Removed) continue;
    if (onlyObject != nullptr && entry.Method.Object != onlyObject) continue;
    entry.Method(sender, parameter);
    if (!frame.SignalAlive) return;
  }
  pending_ &= ~1;
}

void TSignal::Unlock(uint8_t discard) {
  // Locks nest: after two Lock calls the first Unlock leaves the count at 1 and returns. The reset
  // to 0 absorbs a surplus Unlock; a count left at -1 would make the next Lock give 0, which is
  // not locked.
  --lockCount_;
  if (lockCount_ > 0) return;
  lockCount_ = 0;
  if (discard != 0) {
    pending_ &= ~1;
  } else if (pending_ & 1) {
    Emit(nullptr);
  }
}

// ---- TSignalConnections ----

TSignalConnections::TSignalConnections(TComponent* owner) : TComponent(owner), subscriber_(owner) {}

TSignalConnections* TSignalConnections::CreateFor(TObject* object) {
  if (auto* component = dynamic_cast<TComponent*>(object)) return new TSignalConnections(component);
  auto* connections = new TSignalConnections(nullptr);
  connections->subscriber_ = object;
  return connections;
}

TSignalConnections::~TSignalConnections() {
  DisconnectAll();
  for (TSignal* s : signals_) RemoveFreeNotification(s);
  signals_.clear();
}

int32_t TSignalConnections::Connect(TSignal* signal, const TSignalMethod& method) {
  if (subscriber_ != nullptr && method.Object != subscriber_)
    RaiseKxError("Подставлен метод стороннего класса"_cp);
  // The subscriber stays set even if the next call raises on a duplicate.
  subscriber_ = method.Object;
  signal->Connect(method);
  FreeNotification(signal);
  // A signal is listed once: connecting a second method to it returns the index it already has.
  auto it = std::find(signals_.begin(), signals_.end(), signal);
  if (it != signals_.end()) return static_cast<int32_t>(it - signals_.begin());
  signals_.push_back(signal);
  return static_cast<int32_t>(signals_.size() - 1);
}

void TSignalConnections::Disconnect(TSignal* signal) { signal->DisconnectObject(subscriber_); }

void TSignalConnections::DisconnectMethod(const TSignalMethod& method) {
  for (size_t i = signals_.size(); i-- > 0;) signals_[i]->Disconnect(method);
}

void TSignalConnections::DisconnectAll() {
  for (size_t i = signals_.size(); i-- > 0;) signals_[i]->DisconnectObject(subscriber_);
}

void TSignalConnections::Notification(TComponent* component, platform::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == platform::opRemove)
    std::erase_if(signals_, [component](TSignal* s) { return static_cast<TComponent*>(s) == component; });
}

}  // namespace kx
