/*
 * Decides which value of a recorded change a socket sees in a given phase of a wave, and issues
 * numeric handles by which a change can be found again. The modifier classes supply their old and
 * new values as references, and GetSocketValue picks one of them, or none, by phase, socket kind
 * and socket order, then makes it the caller's own. Handles come from a table kept per thread.
 * Destroying a parked modifier releases its slot under a new generation, which is what outdates
 * handles still held elsewhere.
 */
#include "objmodel/modifiers.h"

#include <vector>

#include "foundation/errors.h"
#include "objmodel/attrs.h"

namespace kx {

std::string_view WavePhaseName(uint8_t phase) {
  switch (phase) {
    case wpUnset: return "wpUnset";
    case wpResetNil: return "wpResetNil";
    case wpSet: return "wpSet";
    case wpUnsetNil: return "wpUnsetNil";
    case wpReset: return "wpReset";
    // An unknown phase gives a placeholder instead of an error, so a text can be made of a
    // modifier in any state.
    default: return "?";
  }
}

namespace {

// The reference is only a view: the modifier keeps the value and must outlive it.
std::unique_ptr<TValRef> NotOwning(TCustomVal* view) { return std::make_unique<TValRef>(view, false); }

}  // namespace

// ---- park handles ----

namespace {

// A handle holds the slot index plus one in the low 20 bits and the generation in the upper 12, so
// 0 is free to mean not parked. Slot index 4 in generation 1 gives (1 << 20) | 5 = 1048581.
constexpr uint32_t kParkSlotBits = 20;
constexpr uint32_t kParkSlotMask = (1u << kParkSlotBits) - 1;
constexpr uint32_t kParkGenerationMask = 0xFFFu;

struct TParkSlot {
  TModifier* Modifier = nullptr;
  uint32_t Generation = 1;  // 1..4095
};

// Slots are reused through Free and not removed, since the generation of a released slot must
// survive to its next use.
struct TParkTable {
  std::vector<TParkSlot> Slots;
  std::vector<uint32_t> Free;  // indexes of free slots
  int32_t Live = 0;
};

// A handle has meaning only on the thread that issued it, and a parked modifier must be destroyed
// there too, or its slot is not released.
thread_local TParkTable tParkTable;

}  // namespace

uint32_t ParkModifier(TModifier& modifier) {
  // Parking twice returns the same handle. A ParkHandle that resolves to a different modifier is
  // not accepted as this one's, and a new slot is taken.
  if (modifier.ParkHandle != 0 && FindParkedModifier(modifier.ParkHandle) == &modifier) return modifier.ParkHandle;
  TParkTable& table = tParkTable;
  uint32_t index;
  if (!table.Free.empty()) {
    index = table.Free.back();
    table.Free.pop_back();
  } else {
    // At most 1048575 slots exist, so index + 1 still fits into 20 bits and cannot spill into the
    // generation.
    if (table.Slots.size() >= kParkSlotMask) RaiseKxError(kParkTableFull);
    table.Slots.emplace_back();
    index = static_cast<uint32_t>(table.Slots.size() - 1);
  }
  TParkSlot& slot = table.Slots[index];
  slot.Modifier = &modifier;
  ++table.Live;
  modifier.ParkHandle = (slot.Generation << kParkSlotBits) | (index + 1);
  return modifier.ParkHandle;
}

TModifier* FindParkedModifier(uint32_t handle) {
  const uint32_t index = handle & kParkSlotMask;
  const uint32_t generation = handle >> kParkSlotBits;
  TParkTable& table = tParkTable;
  if (index == 0 || index > table.Slots.size()) return nullptr;
  const TParkSlot& slot = table.Slots[index - 1];
  // A released slot has moved on to another generation, so an older handle gives none even if the
  // slot now holds another modifier.
  return slot.Generation == generation ? slot.Modifier : nullptr;
}

int32_t ParkedModifierCount() { return tParkTable.Live; }

TModifier::~TModifier() {
  if (ParkHandle == 0 || FindParkedModifier(ParkHandle) != this) return;
  TParkTable& table = tParkTable;
  const uint32_t index = (ParkHandle & kParkSlotMask) - 1;
  TParkSlot& slot = table.Slots[index];
  slot.Modifier = nullptr;
  // The generation wraps from 4095 to 1, skipping 0 and staying within its 12 bits.
  slot.Generation = slot.Generation >= kParkGenerationMask ? 1 : slot.Generation + 1;
  table.Free.push_back(index);
  --table.Live;
}

// ---- TSingleModifier ----

TSingleModifier::TSingleModifier(std::unique_ptr<TCustomVal> oldValue, std::unique_ptr<TValRef> reference,
                                 std::unique_ptr<TCustomVal> newValue)
    : old_(std::move(oldValue)), new_(std::move(newValue)), reference_(std::move(reference)) {}

std::unique_ptr<TValRef> TSingleModifier::NewValueRef(bool transport) {
  // A transport socket gets no value while PriorState is 1; the other callers get the view
  // regardless.
  if (transport && PriorState == 1) return nullptr;
  return NotOwning(new_.get());
}

std::unique_ptr<TValRef> TSingleModifier::OldValueRef(bool transport) {
  if (transport && PriorState == 1) return nullptr;
  return NotOwning(old_.get());
}

bool TSingleModifier::IsChanged() { return ValuesDiffer(old_.get(), new_.get()); }

void TSingleModifier::SetAtomContext(int32_t number) {
  // Does nothing when the new value is missing or is not an atom.
  if (auto* atom = dynamic_cast<TAtomVal*>(new_.get())) atom->SetAtomContext(number);
}

// ---- TListModifier ----

TListModifier::TListModifier(std::unique_ptr<TListVal> list) : list_(std::move(list)) {
  const auto* outer = dynamic_cast<const TOuterListVal*>(list_.get());
  // Set only for an outer list that already has a nonzero list id at construction.
  Stored = outer && outer->GetListId() != 0 ? 1 : 0;
}

std::unique_ptr<TValRef> TListModifier::NewValueRef(bool transport) {
  if (transport && PriorState == 1) return nullptr;
  return NotOwning(list_.get());
}

std::unique_ptr<TValRef> TListModifier::OldValueRef(bool transport) {
  if (transport && PriorState == 1) return nullptr;
  // The list holds the state after the change, so the old state is rebuilt on a copy by undoing
  // it: an inserted row is deleted, a deleted one is put back. If an insert took the list from 3
  // rows to 4, the copy starts with 4 and ends with 3. Other change kinds return the copy as it
  // is.
  std::unique_ptr<TInnerListVal> copy = TInnerListVal::Create();
  if (list_) copy->Assign(*list_, true);
  if (ChangeKind == lmkInsert || ChangeKind == lmkDelete) {
    if (!Data) RaiseAlgorithmError("TListModifier.Data = nil");
    if (ChangeKind == lmkInsert)
      copy->DeleteByKeyData(Key.get(), *Data, true);
    else
      copy->Insert(Key.get(), *Data);
  }
  // This reference owns its value, unlike the views the other methods return, because nobody else
  // holds the copy.
  return std::make_unique<TValRef>(copy.release(), true);
}

bool TListModifier::IsStoredOuterList() const {
  return dynamic_cast<const TOuterListVal*>(list_.get()) != nullptr && Stored == 0 && Changed != 0;
}

// Also true when there is no list at all, as the cast of a null pointer gives null.
bool TListModifier::IsInnerList() const { return dynamic_cast<const TOuterListVal*>(list_.get()) == nullptr; }

// ---- TValueStateModifier ----

std::unique_ptr<TValRef> TValueStateModifier::NewValueRef(bool transport) {
  if (!transport) return NotOwning(value_.get());
  // One value serves both sides, and NewState tells which: at 0 it is the new value and there is
  // no old one, at 1 the reverse. Without transport both sides show it.
  switch (NewState) {
    case 0: return NotOwning(value_.get());
    case 1: return nullptr;
    default: RaiseCaseOutOfRange("NewState");
  }
}

std::unique_ptr<TValRef> TValueStateModifier::OldValueRef(bool transport) {
  if (!transport) return NotOwning(value_.get());
  switch (NewState) {
    case 0: return nullptr;
    case 1: return NotOwning(value_.get());
    default: RaiseCaseOutOfRange("NewState");
  }
}

// ---- the wave's view of a change ----

namespace {

// Result kinds: 1 no value, 2 the old value, 3 the new value. Columns: inside * 2 + side, where side 1
// means the socket's order is within the bound.
constexpr uint8_t kSocketValueTable[5][4] = {
    {2, 2, 2, 1},  // wpUnset
    {1, 1, 1, 1},  // wpResetNil
    {2, 3, 1, 1},  // wpSet
    {1, 1, 1, 1},  // wpUnsetNil
    {3, 3, 1, 3},  // wpReset
};

std::unique_ptr<TCustomVal> TakeExclusive(std::unique_ptr<TValRef> ref) {
  if (!ref) return nullptr;
  // Needed before Release: the unique_ptr will free what it gets, and a plain view still points at
  // the value held by the modifier.
  ref->MakeOwned();
  return std::unique_ptr<TCustomVal>(ref->Release());
}

bool SkipOf(uint8_t phase, uint8_t resultKind, bool inside, bool within, bool typeSocketMark) {
  // With the mark, the two nil phases split the inside sockets by the bound: wpResetNil skips
  // those beyond it, wpUnsetNil those within it. Without the mark these phases raise.
  if (typeSocketMark) {
    switch (phase) {
      case wpUnset:
      case wpReset: return resultKind == 1;
      case wpResetNil: return inside && !within;
      case wpSet: return false;
      case wpUnsetNil: return inside && within;
      default: RaiseCaseOutOfRange("Phase");
    }
  }
  switch (phase) {
    case wpUnset:
    case wpSet:
    case wpReset: return resultKind == 1;
    default: RaiseCaseOutOfRange("Phase");
  }
}

}  // namespace

std::unique_ptr<TCustomVal> GetSocketValue(TModifier& modifier, const TAttr& attr, const TSocket& socket,
                                           bool* skip) {
  const int32_t order = attr.Sockets().GetOrder(socket.IDS);
  const bool within = order <= modifier.SocketBound;
  const bool inside = socket.Kind == skParam || socket.Kind == skTrpGet || socket.Kind == skTrpSet;
  // Checked before the lookup, as a larger phase would index past the last row of the table.
  if (modifier.Phase > wpReset) RaiseCaseOutOfRange("Phase");
  // In wpSet with SocketBound 5, an ordinary socket of order 2 uses column 1 and gets the new
  // value, one of order 7 uses column 0 and gets the old value. A skParam socket gets none in
  // either case.
  const uint8_t kind = kSocketValueTable[modifier.Phase][(inside ? 2 : 0) + (within ? 1 : 0)];
  std::unique_ptr<TCustomVal> value;
  switch (kind) {
    case 1: break;
    case 2: value = TakeExclusive(modifier.OldValueRef(socket.IsTransport())); break;
    case 3: value = TakeExclusive(modifier.NewValueRef(socket.IsTransport())); break;
    default: RaiseCaseOutOfRange("ResType");
  }
  // The skip follows the result kind, not the pointer: a null that came from OldValueRef or
  // NewValueRef is a real answer and does not count as kind 1.
  if (skip) *skip = SkipOf(modifier.Phase, kind, inside, within, attr.TypeSocketMark != 0);
  return value;
}

bool ValuesDiffer(const TCustomVal* oldValue, const TCustomVal* newValue) {
  if (!oldValue && !newValue) return false;
  if (!oldValue || !newValue) {
    const auto* atom = dynamic_cast<const TAtomVal*>(oldValue ? oldValue : newValue);
    // A missing value equals an empty atom, but differs from a filled atom or from a value that is
    // not an atom.
    return !(atom && TAtomVal::IsEmptyValue(atom));
  }
  const auto* oldAtom = dynamic_cast<const TAtomVal*>(oldValue);
  const auto* newAtom = dynamic_cast<const TAtomVal*>(newValue);
  // Lists and structures are not compared by content; two present values of that sort count as
  // different.
  if (!oldAtom) return true;
  if (!newAtom) return true;  // not comparable
  const TAtomValue* a = oldAtom->GetValue();
  const TAtomValue* b = newAtom->GetValue();
  // The class is tested first, so the comparison below only sees values of one class.
  if (!TAtomValue::CheckSameClass(a, b, false)) return true;
  if (!TAtomValue::CompareWithOperation(a, coEqual, b)) return true;
  // Values that compare equal can still differ in being empty, and that counts as a change.
  return TAtomVal::IsEmptyValue(oldAtom) != TAtomVal::IsEmptyValue(newAtom);
}

TCustomVal* GetStateValue(const TValueStateModifier& modifier) {
  // State 0 has the value and state 1 has none. Going from 0 to 1, wpUnset therefore sees the
  // value and wpReset nothing; from 1 to 0 it is the other way round. Equal states and the other
  // phases raise.
  if (modifier.OldState == 0 && modifier.NewState == 1) {
    switch (modifier.Phase) {
      case wpUnset: return modifier.GetValue();
      case wpReset: return nullptr;
      default: RaiseCaseOutOfRange("Phase 1");
    }
  }
  if (modifier.OldState == 1 && modifier.NewState == 0) {
    switch (modifier.Phase) {
      case wpUnset: return nullptr;
      case wpReset: return modifier.GetValue();
      default: RaiseCaseOutOfRange("Phase 2");
    }
  }
  RaiseIfElseError("(OldState = ?) and (NewState = ?)");
}

std::string ModifierText(const TModifier* modifier) {
  if (!modifier) return "nil";
  return Format("%s: old=%s new=%s phase=%s",
                {modifier->ClassName(), ValueShortText(modifier->GetOldValue()),
                 ValueShortText(modifier->GetNewValue()), WavePhaseName(modifier->Phase)});
}

std::string ValueShortText(const TCustomVal* value) {
  if (!value) return "[nil]";
  // The const_cast is there because Count is not a const method.
  if (auto* list = dynamic_cast<const TListVal*>(value))
    return Format("список %d элементов"_cp, {const_cast<TListVal*>(list)->Count()});
  if (dynamic_cast<const TStructVal*>(value)) return std::string("структурное значение"_cp);
  return value->GetText();
}

}  // namespace kx
