#pragma once
// Modifiers: one change of a stored value as the modification wave sees it. A modifier knows what
// the value was, what it becomes and the phase of the wave; GetSocketValue decides from the phase, the
// socket's kind and its position against the socket being served whether a socket sees the old value,
// the new value or nothing.
//
// TSingleModifier: one value replaced. TListModifier: one element inserted into or deleted from a
// list. TValueStateModifier: a value switched between set (state 0) and empty (state 1).
// Modifiers own their value views; the references they hand out are new objects the caller owns.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/text.h"
#include "objmodel/value_views.h"

namespace kx {

class TAttr;
class TSocket;

enum TWavePhase : uint8_t { wpUnset = 0, wpResetNil = 1, wpSet = 2, wpUnsetNil = 3, wpReset = 4 };
// "wpUnset" .. "wpReset"; "?" for another value.
std::string_view WavePhaseName(uint8_t phase);

class TModifier : public TObject {
  KX_CLASS(TModifier, TObject)

 public:
  TModifier() = default;
  // Gives its park handle back (a cell that still names it then reads as naming no live modifier).
  ~TModifier() override;
  TModifier(const TModifier&) = delete;
  TModifier& operator=(const TModifier&) = delete;

  // ---- virtual operations, in order ----
  virtual TCustomVal* GetNewValue() const = 0;
  virtual TCustomVal* GetOldValue() const = 0;
  // A reference the caller owns, or none; `transport` is true for a transport socket.
  virtual std::unique_ptr<TValRef> NewValueRef(bool transport) = 0;
  virtual std::unique_ptr<TValRef> OldValueRef(bool transport) = 0;
  virtual bool IsChanged() { return true; }
  virtual void SetAtomContext(int32_t) {}

  void SetSocketBound(int32_t order) { SocketBound = order; }

  int32_t SocketBound = 0;  // order value of the socket being served
  uint8_t Phase = wpSet;
  uint8_t PriorState = 0;   // 1: the value was empty before the change
  uint32_t ParkHandle = 0;  // its handle while parked in a cell (ParkModifier); 0 never parked
  uint8_t StopPropagation = 0;  // the wave's propagation-stop flag: plain outgoing functionals refuse it
};

// Park handles: a stored cell names a modifier parked in it by a 32-bit handle, never by a pointer.
// A handle is a slot of the calling thread's table of live modifiers (low 20 bits, from 1) and the
// slot's generation (high 12 bits, from 1); a slot is reused after its modifier is freed, with the
// next generation, so a stale handle names no modifier. Modifiers are parked, found and freed by the
// thread of their session; the table takes no lock.
inline constexpr std::string_view kParkTableFull = "Слишком много модификаторов в ячейках"_cp;
// The modifier's handle: the one it holds, else a new one (the table is full: kParkTableFull).
uint32_t ParkModifier(TModifier& modifier);
// The live modifier the handle names on this thread; none for 0, a freed or a foreign handle.
TModifier* FindParkedModifier(uint32_t handle);
// Live handles of the calling thread (for tests of the table's upkeep).
int32_t ParkedModifierCount();

class TSingleModifier : public TModifier {
  KX_CLASS(TSingleModifier, TModifier)

 public:
  TSingleModifier() = default;
  // Takes all three over (each may be none).
  TSingleModifier(std::unique_ptr<TCustomVal> oldValue, std::unique_ptr<TValRef> reference,
                  std::unique_ptr<TCustomVal> newValue);

  TCustomVal* GetNewValue() const override { return new_.get(); }
  TCustomVal* GetOldValue() const override { return old_.get(); }
  std::unique_ptr<TValRef> NewValueRef(bool transport) override;
  std::unique_ptr<TValRef> OldValueRef(bool transport) override;
  bool IsChanged() override;
  void SetAtomContext(int32_t number) override;

  void SetNewValue(std::unique_ptr<TCustomVal> value) { new_ = std::move(value); }
  std::unique_ptr<TCustomVal> TakeNewValue() { return std::move(new_); }
  TValRef* GetReference() const { return reference_.get(); }

 private:
  std::unique_ptr<TCustomVal> old_;
  std::unique_ptr<TCustomVal> new_;
  std::unique_ptr<TValRef> reference_;
};

enum TListModifierKind : uint8_t { lmkNone = 0, lmkInsert = 1, lmkDelete = 2 };

class TListModifier : public TModifier {
  KX_CLASS(TListModifier, TModifier)

 public:
  // Takes the list over; Stored is set when it is an outer list that already has a list ID.
  explicit TListModifier(std::unique_ptr<TListVal> list);

  TCustomVal* GetNewValue() const override { return list_.get(); }
  TCustomVal* GetOldValue() const override { return list_.get(); }
  std::unique_ptr<TValRef> NewValueRef(bool transport) override;
  // An owned reference to a new inner list: the list with the change undone.
  std::unique_ptr<TValRef> OldValueRef(bool transport) override;
  bool IsChanged() override { return Changed != 0; }

  TListVal* GetList() const { return list_.get(); }
  // The list is an outer list, not stored, and changed.
  bool IsStoredOuterList() const;
  bool IsInnerList() const;

  // The changed element, in the order the list's insert takes them.
  std::unique_ptr<TAtomValue> Key;
  std::unique_ptr<TAtomValue> Data;
  uint8_t ChangeKind = lmkNone;
  uint8_t Changed = 0;
  uint8_t Stored = 0;

 private:
  std::unique_ptr<TListVal> list_;
};

class TValueStateModifier : public TModifier {
  KX_CLASS(TValueStateModifier, TModifier)

 public:
  TValueStateModifier(std::unique_ptr<TCustomVal> value, uint8_t newState, uint8_t oldState)
      : value_(std::move(value)), NewState(newState), OldState(oldState) {}

  TCustomVal* GetNewValue() const override { return value_.get(); }
  TCustomVal* GetOldValue() const override { return value_.get(); }
  std::unique_ptr<TValRef> NewValueRef(bool transport) override;
  std::unique_ptr<TValRef> OldValueRef(bool transport) override;
  TCustomVal* GetValue() const { return value_.get(); }

 private:
  std::unique_ptr<TCustomVal> value_;

 public:
  uint8_t NewState;  // 0 set, 1 empty
  uint8_t OldState;
};

// The value the socket sees of the change (owned by the caller), or none. With `skip` given, also
// whether the socket is to be skipped. Raises "CASE OUT OF RANGE: " with "ResType" or "Phase".
std::unique_ptr<TCustomVal> GetSocketValue(TModifier& modifier, const TAttr& attr, const TSocket& socket,
                                           bool* skip);
bool ValuesDiffer(const TCustomVal* oldValue, const TCustomVal* newValue);
// The value (held by the modifier) or none, by the states and the phase.
TCustomVal* GetStateValue(const TValueStateModifier& modifier);
// "%s: old=%s new=%s phase=%s"; "nil" for no modifier.
std::string ModifierText(const TModifier* modifier);
// "[nil]", "список %d элементов", "структурное значение" or the value's text.
std::string ValueShortText(const TCustomVal* value);

}  // namespace kx
