/*
 * Runs one change of one slot from start to finish. BeginSlotModify creates the element and raises
 * the wave depth, the element's modifier collects the new value or state, and EndSlotModify
 * compares, checks, propagates, stores and frees the element. Modifiers are built on demand by
 * MakeModifier, which also finds a modifier an outer wave has parked in the same slot, so nested
 * waves compare against the pending value and not the stored one. ReverseOutFunc is the path in
 * which an outgoing functional fills the modifier. The session context carries the shared state:
 * wave depth, log indent and current wave point. EndSlotModify restores the last two before it
 * rethrows an error.
 */
#include "engine/modify_wave.h"

#include <atomic>

#include "engine/engine_actions.h"
#include "engine/exec_records.h"
#include "engine/incoming_funcs.h"
#include "engine/outgoing_funcs.h"
#include "engine/session_context.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/attrs.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/functional.h"
#include "objmodel/impulses.h"
#include "objmodel/modifiers.h"
#include "objmodel/out_func_records.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// Process-wide hooks, null until installed, so EndSlotModify tests each one before calling it.
TWaveSocketWalk gSocketWalk = nullptr;
TWaveReverseSockets gReverseSockets = nullptr;

void CountAttr(int32_t& counter) {
  // The counter is a plain integer inside an attribute that sessions may share. atomic_ref makes
  // the increment indivisible, and relaxed order is enough because no other data is published
  // through the count.
  if (TDataEngine::CountingOn()) std::atomic_ref<int32_t>(counter).fetch_add(1, std::memory_order_relaxed);
}

std::unique_ptr<TAtomValue> WaveObjectAddr(TStructValEx& object) {
  // Returns a separate copy because the error takes ownership of the address it carries, while the
  // object keeps its own. An object without an address gives null.
  return object.GetAddr() ? CloneAtomDataAddr(object.GetAddr()) : nullptr;
}

bool SkipNumberLog(const TDataEngineParams& params, const TAttr& attr) {
  return params.LogDataModifySkipNum && attr.IsNumeric();
}

std::string WaveLine(std::string_view fmt, TModifyCustom& element, const std::string& indent) {
  TStructValEx& object = element.Object();
  TAttr& attr = element.Attr();
  // PeekModifier keeps logging from creating the modifier as a side effect. The begin line is
  // written before the modifier exists, so it shows the text for none; the end line shows the
  // filled modifier.
  std::string line = Format(fmt, {indent, object.GetAddrText(), object.Type ? object.Type->name : std::string(),
                                  attr.GetKindText(element.GetElem()), attr.GetCaption()}) +
                     WaveModifierText(element.PeekModifier());
  if (element.GetPrimary()) line = Format(kPrimaryModifierFmt, {line, WaveModifierText(element.GetPrimary())});
  return line;
}

// The type of the object an address or structure value names; none when it names none.
TType* ValueObjectType(const TCustomVal* value) {
  // Null, and a value that is not a structure, both fail the cast and give no type.
  const auto* structure = dynamic_cast<const TStructVal*>(value);
  return structure ? structure->Type : nullptr;
}

// The first failing test decides the code: the declared type, then the allowed list, then the
// forbidden list. An empty list restricts nothing. A type found in both lists passes the second
// test and is refused by the third with kDomainCode3. An unknown type is not refused.
std::string_view TypeRefusal(const TAttr& attr, const TType* type) {
  if (!type) return {};
  if (attr.AType && !type->InheritsFrom(attr.AType)) return kDomainCode1;
  if (!(attr.VTL_LEGAL.GetCount() == 0) && !type->InheritsFromAny(&attr.VTL_LEGAL, true)) return kDomainCode2;
  if (!(attr.VTL_TABOO.GetCount() == 0) && type->InheritsFromAny(&attr.VTL_TABOO, false)) return kDomainCode3;
  return {};
}

bool DomainChecked(const TAttr& attr) {
  return attr.AType && attr.AType->IsClass() && !attr.IsObjectAttr() && !attr.IsSuperclassRef();
}

// The "Удален" state change against the running action's follow-up queue.
void QueueStateChange(TDataEngine& engine, TModifyCustom& element, bool deleted) {
  TSessionContext& context = *ThreadContext;
  TDataActionStack& stack = *context.GetCurrentBlock()->ActionStack;
  std::unique_ptr<TAtomDataAddr> address =
      element.Object().GetAddr() ? CloneAtomDataAddr(element.Object().GetAddr()) : nullptr;
  // Looks for a state change of the same object that is already waiting. Positions count from 1
  // and the search starts at the newest entry. An object without an address matches nothing, so
  // its change is simply queued.
  if (TOMDataActionList* queue = stack.TopFollowUps()) {
    for (int32_t i = queue->GetActionCount(); i >= 1; --i) {
      auto* queued = dynamic_cast<TActionNewObjState*>(queue->GetAction(i));
      if (!queued || !queued->Object || !address ||
          !TAtomValue::CompareWithOperation(queued->Object.get(), coEqual, address.get()))
        continue;
      // With deleted true, a queued NewState of 1 is the same change again and raises; a queued 0
      // is the opposite, so it is removed and nothing new is queued, as the two cancel out.
      if ((queued->NewState != 0) == deleted) RaiseAlgorithmError(kStateChangeTwice);
      queue->DeleteAction(i);
      return;
    }
  }
  auto change = std::make_unique<TActionNewObjState>();
  change->Object = std::move(address);
  change->NewState = deleted ? 1 : 0;
  // When a deletion is running, the queued change inherits its relation and source, so the
  // follow-up still tells where the deletion came from. A running action that is itself a state
  // change is excluded. Source is cloned because the running action keeps its own.
  if (auto* cause = dynamic_cast<TActionDObjDeleteEx*>(stack.TopAction());
      cause && !dynamic_cast<TActionNewObjState*>(cause)) {
    change->RelationIDA = cause->RelationIDA;
    change->Source = cause->Source ? CloneAtomDataAddr(cause->Source.get()) : nullptr;
  }
  engine.QueueAction(std::move(change));
}

// Option-5 values taken from a newly referenced owner (the type's hierarchy reference changed).
void TakeInheritedValues(TDataEngine& engine, TModifyCustom& element) {
  TStructValEx& object = element.Object();
  // Continues only when the modified attribute is the type's own hierarchy reference and holds a
  // single value; with a list there would be no one owner to take values from.
  if (!object.Type || object.Type->InternalRelAttr != &element.Attr() || element.Attr().IsList()) return;
  std::unique_ptr<TStructValEx> owner;
  // The owner comes from the modifier's new value, because the slot has not been stored yet when
  // EndSlotModify calls this. An emptied reference leaves owner null, and the loop then assigns
  // null to each inheriting attribute.
  if (TCustomVal* value = element.GetModifier().GetNewValue(); value && !value->IsEmpty())
    owner = TStructValEx::CreateByAddrVal(*value);
  for (TAttr* attr = nullptr; object.Type->NextAttr(attr);) {
    // Skipping the reference itself keeps this loop from reassigning the attribute whose
    // modification is still running.
    if (!attr->isObjHEntry() || attr == &element.Attr()) continue;
    std::unique_ptr<TCustomVal> inherited = owner ? owner->GetAttrVal(attr->IDA, 0) : nullptr;
    engine.AssignValue(object, *attr, 0, inherited.get(), 0, nullptr);
  }
}

// A changed option-5 value goes to the objects below this one in the type's hierarchy.
void PushInheritedValue(TDataEngine& engine, TStructValEx& object, TAttr& attr, TCustomVal* value) {
  if (!object.Type || !object.Type->InternalRelAttr || !object.Type->InternalRelAttr->RelatedAttr) return;
  // The related attribute of the hierarchy reference is its other end, which lists the objects
  // below this one.
  TAttr* children = object.Type->InternalRelAttr->RelatedAttr;
  std::unique_ptr<TCustomVal> list = object.GetAttrVal(children->IDA, 0);
  // The addresses are copied out before the first assignment, so the second loop does not depend
  // on the list's cursor or its current item. A single, non-list value is accepted too.
  std::vector<std::unique_ptr<TAtomValue>> addresses;
  if (auto* l = dynamic_cast<TListVal*>(list.get())) {
    l->First();
    for (int32_t i = 0, n = l->Count(); i < n; ++i, l->MoveBy(1))
      if (l->GetData()) addresses.push_back(TAtomValue::Clone(l->GetData()));
  } else if (auto* atom = dynamic_cast<TAtomVal*>(list.get()); atom && !atom->IsEmpty()) {
    addresses.push_back(TAtomValue::Clone(atom->GetValue()));
  }
  for (const std::unique_ptr<TAtomValue>& address : addresses) {
    auto* a = dynamic_cast<TAtomDataAddr*>(address.get());
    // An address with object number 0 names no object and is passed over.
    if (!a || a->GetObjectID() == 0) continue;
    std::unique_ptr<TStructValEx> child = TStructValEx::CreateByAddr(*a);
    // The child may be of another type, so the attribute is looked up again on it; a child without
    // a counterpart is left alone.
    if (TAttr* target = child->MatchAttr(&attr)) engine.AssignValue(*child, *target, 0, value, 0, nullptr);
  }
}

// Whether the element's modification changes the slot: a state change by its states; a value under a
// primary modification against the primary's new value (emptying a value the primary hides is no
// change); otherwise by the modifier's own comparison.
bool ModificationChanged(TModifyCustom& e) {
  // Asking for the modifier has to come before GetPrimary, since the primary is only found while
  // the modifier is being made.
  TModifier& modifier = e.GetModifier();
  if (modifier.Is<TValueStateModifier>()) {
    const auto& s = static_cast<const TValueStateModifier&>(modifier);
    return s.NewState != s.OldState;
  }
  if (TModifier* primary = e.GetPrimary()) {
    // A primary that is hiding the slot already makes it read as empty, so writing an empty value
    // under it counts as no change.
    auto* primaryState = dynamic_cast<TValueStateModifier*>(primary);
    if (primaryState && primaryState->NewState == 1 && (!modifier.GetNewValue() || modifier.GetNewValue()->IsEmpty()))
      return false;
    // Example: the primary takes the slot from 5 to 7. Writing 7 here is no change, while writing
    // 5 is one, although 5 is what the slot held before the primary.
    return ValuesDiffer(primary->GetNewValue(), modifier.GetNewValue());
  }
  return modifier.IsChanged();
}

// After a value was written back through an outgoing functional: the attribute's computing functional,
// when its declaration asks for it (ReverseAfterOutput), hears of the change on a point of the slot; it
// may refuse the change (by raising) or adjust the new value in the element's modifier.
void NotifyReverseAfterOutput(TModifyCustom& element) {
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(element.Attr().GetInFunc(kCalcFunc));
  const TInFuncDecl* decl = calc ? calc->GetInFuncDecl() : nullptr;
  if (!decl || !decl->ReverseAfterOutput) return;
  TModifier& modifier = element.GetModifier();
  // Exactness comes before the comparison, so a difference that it removes does not trigger a
  // notification. EndSlotModify applies it again, which also covers a value adjusted by
  // ReverseNotify.
  ApplyValExactness(modifier.GetNewValue(), element.Attr().Exactness);
  if (!ModificationChanged(element)) return;
  TFullInExec point(element, kCalcFunc, nullptr, 0);
  TReverseNotifyRec notice;
  notice.Point = &point;
  // This is the modifier's own value and not a copy, so an adjustment made in place is what gets
  // checked and stored later.
  notice.NewValue = modifier.GetNewValue();
  calc->ReverseNotify(notice);
}

// The write-back record of one modification: the functional fills the element's modifier.
class TWaveReverseExec : public TOutReverseExec {
 public:
  explicit TWaveReverseExec(TModifyCustom& element) : element_(element) {}
  // The first call creates the modifier. If the functional asks for none, and no computing
  // functional is notified either, EndSlotModify finds no modifier and stores nothing.
  TModifier* GetModifier() override { return &element_.GetModifier(); }
  bool GetAttrReverseFlag() override { return false; }

 private:
  TModifyCustom& element_;
};

}  // namespace

std::string WaveModifierText(const TModifier* modifier) { return ModifierText(modifier); }

// Both setters hand back the previous hook, so a caller can install one for a while and then
// restore the old one.
TWaveSocketWalk SetWaveSocketWalk(TWaveSocketWalk walk) { return std::exchange(gSocketWalk, walk); }
TWaveReverseSockets SetWaveReverseSockets(TWaveReverseSockets reverse) {
  return std::exchange(gReverseSockets, reverse);
}

// ---- the domain ----

std::string_view AtomDomainRefusal(const TAttr& attr, const TAtomValue* atom) {
  // The tests on the attribute and the atom come first because opening the object by its address
  // is the costly part. An object whose type is unknown passes, through TypeRefusal.
  if (!DomainChecked(attr) || !atom || TAtomValue::IsEmptyOrZero(atom)) return {};
  const auto* address = dynamic_cast<const TAtomDataAddr*>(atom);
  if (!address || address->GetObjectID() == 0) return {};
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateByAddr(*address);
  return TypeRefusal(attr, object->Type);
}

std::string_view DomainRefusal(const TAttr& attr, const TCustomVal* value) {
  if (!DomainChecked(attr) || !value || value->IsEmpty()) return {};
  // A list as a whole is not tested here; single items can be tested through AtomDomainRefusal.
  if (dynamic_cast<const TListVal*>(value)) return {};
  // A structure that knows its type is judged directly, without opening the object. One without a
  // type falls through to the address test below.
  if (TType* type = ValueObjectType(value)) return TypeRefusal(attr, type);
  if (const auto* atom = dynamic_cast<const TAtomVal*>(value)) return AtomDomainRefusal(attr, TAtomVal::GetValue(atom));
  return {};
}

bool IsValueInDomain(TAttr& attr, const TCustomVal* value, bool quiet) {
  const std::string_view refusal = DomainRefusal(attr, value);
  if (refusal.empty()) return true;
  if (quiet) return false;
  // Only the attribute is known at this point, so the error carries no object address and element
  // 0. EndSlotModify calls DomainRefusal itself in order to name the object and the element.
  throw ETransactValueDomain(std::string(refusal), nullptr, &attr, 0, false);
}

bool IsAtomInDomain(TAttr& attr, const TAtomValue* atom, bool quiet) {
  const std::string_view refusal = AtomDomainRefusal(attr, atom);
  if (refusal.empty()) return true;
  if (quiet) return false;
  throw ETransactValueDomain(std::string(refusal), nullptr, &attr, 0, false);
}

// ---- elements ----

TModifyCustom::TModifyCustom(TDataEngine& engine, TStructValEx& object, TAttr& attr, int32_t element)
    : TWavePnt(&object, 0, element, attr.IDA), engine_(&engine), object_(&object), attr_(&attr) {
  // The modifier is not made here: CreateModifier is virtual, and the derived part does not exist
  // yet while the base constructor runs.
  SetAttr(&attr);
}

TModifyCustom::~TModifyCustom() {
  if (parked_) {
    // An exception leaving a destructor would end the process, so a failure to put the slot back
    // is logged instead.
    try {
      RestoreParked();
    } catch (const std::exception& error) {
      WriteDataEngineLog(error.what());
    }
  }
}

TModifier& TModifyCustom::GetModifier() {
  // CreateModifier also fills primary_, so GetPrimary answers null until this has run once. Later
  // calls return the same modifier.
  if (!modifier_) modifier_ = CreateModifier(primary_);
  return *modifier_;
}

void TModifyCustom::Park() {
  // A second call changes nothing, and a dynamic attribute has no stored slot to park in. Both
  // cases return without an error.
  if (parked_ || attr_->Store == 1) return;
  TModifier& modifier = GetModifier();
  const int32_t ida = attr_->IDA, e = GetElem();
  if (object_->GetState(ida, e) == kFillParked && object_->GetModifier(ida, e) == &modifier)
    RaiseKxError(kParkSameModifierTwice);
  if (primary_) {
    throw ETransactError(std::string(kParkSecondModifier), object_->GetAddr() ? CloneAtomDataAddr(object_->GetAddr()) : nullptr,
                         attr_, e, false);
  }
  // The saving has to precede WriteModifier, which replaces the slot's content. The value is
  // cloned only when the slot really holds one; for other fill states the state number is enough
  // to rebuild it.
  savedFill_ = object_->GetState(ida, e);
  savedHidden_ = object_->GetDataState(ida, e);
  savedRecalc_ = object_->GetRecalcNeeded(ida, e);
  if (savedFill_ == kFillValue) savedValue_ = TCustomVal::Clone(object_->GetAttrVal(ida, e).get(), true);
  object_->WriteModifier(ida, e, &modifier);
  // Set last, so that a failing WriteModifier does not leave the element claiming a parked slot.
  parked_ = true;
}

void TModifyCustom::RestoreParked() {
  const int32_t ida = attr_->IDA, e = GetElem();
  // Cleared first, so a failure further down does not lead to a second attempt.
  parked_ = false;
  // The value goes in before the states, so that the saved fill state, hidden bit and
  // recalculation mark have the last word over whatever writing the value sets.
  object_->WriteValue(ida, e, savedFill_ == kFillValue ? savedValue_.get() : nullptr);
  if (savedFill_ != kFillValue) object_->SetState(ida, e, savedFill_);
  object_->SetDataState(ida, e, savedHidden_);
  object_->SetRecalcNeeded(ida, e, savedRecalc_);
  savedValue_.reset();
}

void TModifyCustom::Apply() {
  const bool wasParked = parked_;
  parked_ = false;
  savedValue_.reset();
  try {
    ApplyResult();
  } catch (...) {
    parked_ = wasParked;
    throw;
  }
}

std::unique_ptr<TModifier> TModify::CreateModifier(TModifier*& primary) {
  return Engine().MakeModifier(Object(), Attr(), primary, ReadThrough, false, GetElem());
}

void TModify::ApplyResult() {
  TModifier& modifier = GetModifier();
  Object().WriteValue(Attr().IDA, GetElem(), modifier.GetNewValue());
}

std::unique_ptr<TModifier> TStateModify::CreateModifier(TModifier*& primary) {
  std::unique_ptr<TModifier> modifier = Engine().MakeModifier(Object(), Attr(), primary, false, true, GetElem());
  // The cast is valid because MakeModifier, asked for a state change, either returns a
  // TValueStateModifier or throws. TargetState is copied only this once, so it must be set before
  // the first GetModifier call.
  static_cast<TValueStateModifier&>(*modifier).NewState = TargetState;
  return modifier;
}

void TStateModify::ApplyResult() {
  auto& modifier = static_cast<TValueStateModifier&>(GetModifier());
  const uint8_t fill = modifier.PriorState ? kFillEmpty : kFillValue;
  if (fill == kFillValue) Object().WriteValue(Attr().IDA, GetElem(), modifier.GetValue());
  Object().SetDataState(Attr().IDA, GetElem(), modifier.NewState != 0);
}

// ---- the wave ----

std::unique_ptr<TModifyCustom> TDataEngine::BeginSlotModify(TStructValEx& object, TAttr& attr, bool readThrough,
                                                            bool stateChange, int32_t element) {
  TSessionContext& context = *ThreadContext;
  std::unique_ptr<TModifyCustom> modify;
  if (stateChange)
    modify = std::make_unique<TStateModify>(*this, object, attr, element);
  else
    modify = std::make_unique<TModify>(*this, object, attr, element, readThrough);
  // The session is remembered here so that EndSlotModify closes the wave on the same context.
  modify->Context = &context;
  // EndSlotModify undoes this with LeaveWave, so each successful BeginSlotModify needs exactly one
  // EndSlotModify, also after an error, then with success false.
  context.EnterWave();
  context.GetCurrentBlock()->IncModifyWave();
  CountAttr(attr.RunTimeA);
  if (Params().LogModifyBegin && !SkipNumberLog(Params(), attr))
    WriteDataEngineLog(WaveLine(kModifyBeginFmt, *modify, context.LogIndent));
  return modify;
}

std::unique_ptr<TModifier> TDataEngine::MakeModifier(TStructValEx& object, TAttr& attr, TModifier*& primary,
                                                     bool readThrough, bool stateChange, int32_t element) {
  uint8_t fill = 0;
  bool hidden = false;
  object.GetStates(attr.IDA, element, fill, hidden);
  // A parked modifier belongs to a wave still running on the same slot. The pointer is borrowed:
  // the outer element keeps ownership.
  primary = fill == kFillParked ? object.GetModifier(attr.IDA, element) : nullptr;
  std::unique_ptr<TModifier> modifier;
  if (stateChange) {
    if (primary) {
      throw ETransactError(std::string(kStateOverModifier), object.GetAddr() ? CloneAtomDataAddr(object.GetAddr()) : nullptr,
                           &attr, element, false);
    }
    // The current hidden bit goes in as 1 or 0, and ModificationChanged later compares it with the
    // NewState set by TStateModify.
    modifier = std::make_unique<TValueStateModifier>(object.GetAttrVal(attr.IDA, element), 0, hidden ? 1 : 0);
  } else {
    const bool dynamic = attr.Store == 1;
    std::unique_ptr<TCustomVal> old;
    // The old value is what a reader would see now: the pending value of a primary, else the
    // source's value for a dynamic attribute when reading through is asked for, else the stored
    // value. A hidden slot without a primary has no old value.
    if (primary)
      old = TCustomVal::Clone(primary->GetNewValue(), true);
    else if (dynamic)
      old = readThrough ? ReadThroughOutFunc(object, attr.IDA, element, 0, nullptr, nullptr) : nullptr;
    else if (!hidden) {
      // An empty slot (a new object's) reads as its shape's empty view; the store builds it without
      // walking to the cell when it can.
      bool made = false;
      if (fill == kFillEmpty) old = object.GetEmptyAttrVal(attr.IDA, element, made);
      if (!made) old = object.GetAttrVal(attr.IDA, element);
    }
    const uint8_t kind = attr.GetElementKind();
    if (kind != 0) {
      if (kind != 1 && kind != 2) RaiseCaseOutOfRange("AAttr.Elem");
      auto* list = dynamic_cast<TListVal*>(old.get());
      std::unique_ptr<TListVal> listValue;
      if (list) {
        // Ownership moves from old to listValue without a copy. When the old value is missing or
        // is not a list, an empty list in the attribute's physical form takes its place, so a list
        // modifier has a list to work on.
        old.release();
        listValue.reset(list);
      } else {
        listValue.reset(static_cast<TListVal*>(CreateEmptyValByPhysics(attr.GetValueType(), attr.Physic).release()));
      }
      modifier = std::make_unique<TListModifier>(std::move(listValue));
    } else {
      std::unique_ptr<TCustomVal> newValue;
      // A hidden slot starts its new value from the hidden content, although its old value is
      // none. Otherwise the new value starts as a copy of the old one, so a functional that
      // touches nothing yields no change. A dynamic attribute starts with none.
      if (hidden && !dynamic)
        newValue = object.GetAttrVal(attr.IDA, element);
      else if (!dynamic)
        newValue = TCustomVal::Clone(old.get(), true);
      modifier = std::make_unique<TSingleModifier>(std::move(old), nullptr, std::move(newValue));
    }
  }
  // Remembers whether the slot was without a value; TStateModify::ApplyResult relies on it to
  // decide whether to write the value back.
  modifier->PriorState = IsNoValueFill(fill) ? 1 : 0;
  return modifier;
}

void TDataEngine::EndSlotModify(std::unique_ptr<TModifyCustom>& element, bool success, bool* done,
                                const TWaveSkipSource* skip, bool runReverse) {
  // Taken as a reference up front, because the context is still needed after the element has been
  // freed.
  TSessionContext& context = *element->Context;
  const bool indent = Params().LogDataModify || Params().LogListDataModify;
  if (indent) context.LogIndent += "  ";
  context.LeaveWave();
  bool changed = false;
  // Errors are held here and not thrown at once, so that the indent, the wave point and the
  // element are put in order on the failing path too.
  std::exception_ptr failure;
  TWavePnt* const previousPoint = context.CurrentWavePoint;
  // An element whose modifier was never asked for has nothing to compare or store and is just
  // freed, as it is when success is false.
  if (success && element->PeekModifier()) {
    TModifyCustom& e = *element;
    TAttr& attr = e.Attr();
    TModifier& modifier = e.GetModifier();
    const bool state = modifier.Is<TValueStateModifier>();
    try {
      ApplyValExactness(modifier.GetNewValue(), attr.Exactness);
      changed = ModificationChanged(e);
      // The flag is only ever raised here, so a caller can pass the same one through several
      // modifications and learn whether at least one changed something.
      if (changed && done) *done = true;
      TStoreFunctional& store = GetStore(attr);
      if (changed || store.IsComputed()) {
        const bool list = attr.IsList();
        if (((list && Params().LogListDataModify) || (!list && Params().LogDataModify)) && !SkipNumberLog(Params(), attr))
          WriteDataEngineLog(WaveLine(kModifyEndFmt, e, context.LogIndent));
        if (!state) {
          const std::string_view refusal = DomainRefusal(attr, modifier.GetNewValue());
          if (!refusal.empty()) {
            // The error names the object's own attribute of that number when it has one, and
            // otherwise the attribute the wave was started with.
            TAttr* own = e.Object().GetAttr(attr.IDA);
            throw ETransactValueDomain(std::string(refusal), WaveObjectAddr(e.Object()), own ? own : &attr, e.GetElem(),
                                       false);
          }
        }
        if (e.Object().Type) {
          // Set before the handlers run, so they can reach the pending modification through the
          // session. It stays in place for the steps below, and nested waves save and restore it
          // in the same way.
          context.CurrentWavePoint = &e;
          for (TTypeEventHandler* handler = nullptr; e.Object().Type->NextEventHandler(1, handler);) {
            auto* func = dynamic_cast<TIncomingFunc*>(handler->GetHandlerFunc(*e.Object().Type));
            if (!func) continue;
            TEventAttrBeforModifyParams params(&e.Object(), static_cast<uint8_t>(handler->FuncKind), e.GetElem(),
                                               handler->IDA);
            func->HandleBeforeModify(params);
          }
        }
        // The limit is tested before the socket walk, so a refused value has not yet reached
        // dependants through it.
        if (auto* limit = dynamic_cast<TLimitIncomingFunc*>(attr.GetInFunc(kLimitFunc))) {
          TLimitValParams rec;
          rec.Point = &e;
          rec.Modifier = &modifier;
          if (!limit->CheckValue(rec)) {
            ETransactError error(std::string(kLimitViolationPrefix) + rec.ErrorText, WaveObjectAddr(e.Object()), &attr,
                                 e.GetElem(), false);
            // Replay repeats changes that were already made, so here a violation is only written
            // to the log and the value goes on.
            if (context.ReexecMode)
              WriteDataEngineLog(error.FullText());
            else
              throw error;
          }
        }
        // Dependants are walked before the value is stored, which is why the modifier can be
        // parked in the slot meanwhile.
        if (gSocketWalk) gSocketWalk(*this, e, skip);
        if (!state && changed) TakeInheritedValues(*this, e);
        // The done pointer is tested last, so the reverse sockets run even when the caller passed
        // none.
        if (runReverse && gReverseSockets && gReverseSockets(*this, e) && done) *done = true;
        CountAttr(attr.RunTimeB);
      }
      // Example: the primary takes 5 to 7 and this element also writes 7; nothing is stored here
      // and the primary stores it later. An unchanged element without a primary is still applied,
      // unless the attribute is dynamic.
      if (!(!changed && e.GetPrimary()) && attr.Store != 1) e.Apply();
      if (changed && attr.IsDeletedAttr() && !state) {
        // An emptied value counts as not deleted, because false is the default of the conversion.
        QueueStateChange(*this, e, TAtomVal::GetValLogic(modifier.GetNewValue(), false));
      }
    } catch (const std::exception& error) {
      // A data error already describes its place, so only other kinds of error get the element's
      // details logged.
      if (!dynamic_cast<const ETransactError*>(&error)) LogModifyFailure(e);
      failure = std::current_exception();
    }
    // Runs only after the block above succeeded. It has its own try so that a failure in an object
    // below is passed on after the cleanup, without logging this element as the failing one.
    if (!failure && changed && attr.isObjHEntry() && !state)
      try {
        PushInheritedValue(*this, e.Object(), attr, modifier.GetNewValue());
      } catch (...) {
        failure = std::current_exception();
      }
  }
  // The size test keeps the unsigned subtraction from wrapping if the indent was shortened in the
  // meantime.
  if (indent) context.LogIndent.resize(context.LogIndent.size() >= 2 ? context.LogIndent.size() - 2 : 0);
  context.CurrentWavePoint = previousPoint;  // never left naming the freed element
  // Freed before the rethrow, so that the destructor has dealt with a slot still parked by the
  // time the caller sees the error.
  element.reset();
  if (failure) std::rethrow_exception(failure);
}

void TDataEngine::ReverseOutFunc(TStructValEx& object, TAttr& attr, bool* done, const TWaveSkipSource* skip,
                                 TReverseImpulse& impulse, TOutgoingFunc& func, int32_t element) {
  const TOutFuncDecl* decl = func.GetDecl();
  // Without reading through, a dynamic attribute has no old value. Reading through is therefore
  // used only when the functional's declaration asks for it and the attribute is dynamic.
  const bool readThrough = decl && decl->ReadThroughOnReverse && attr.Store == 1;
  // Stands outside the try, because without an element there is nothing to end.
  std::unique_ptr<TModifyCustom> modify = BeginSlotModify(object, attr, readThrough, false, element);
  try {
    TWaveReverseExec exec(*modify);
    exec.Impulse = &impulse;
    exec.Modification = modify.get();
    exec.Object = &object;
    func.ReverseExec(exec);
    // Inside the try, so a refusal raised by the computing functional takes the same path as a
    // failing write.
    NotifyReverseAfterOutput(*modify);
  } catch (...) {
    // With success false this only closes the wave and frees the element; the caller's done flag
    // keeps its value.
    EndSlotModify(modify, false, nullptr, skip, true);
    throw;
  }
  // Kept outside the try: EndSlotModify frees the element before it rethrows, so a second call
  // from the handler would work on an empty pointer.
  EndSlotModify(modify, true, done, skip, true);
}

}  // namespace kx
