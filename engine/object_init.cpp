// The data engine's operations behind the transaction actions besides its core writes: recalculation of
// one element and along a path, deletion and restoration as writes of "Удален", the object-state
// change, object initialisation and late fill, the final release of a destroyed object, and the
// engine's counters and data version.
#include <atomic>
#include <cmath>
#include <vector>

#include "engine/data_engine.h"
#include "engine/data_list.h"
#include "engine/dobj_trash.h"
#include "engine/engine_actions.h"
#include "engine/exec_records.h"
#include "engine/incoming_funcs.h"
#include "engine/iterators.h"
#include "engine/modify_wave.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/socket_wave.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/declaration.h"
#include "objmodel/modifiers.h"
#include "objmodel/obj_headers.h"
#include "objmodel/obj_states.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "platform/byte_order.h"
#include "storage/simple_service.h"
#include "values/atoms.h"

namespace kx {

namespace {

// The code opens views of stored objects from an address, an identifier or the session's current
// object, then recalculates, writes, queues or releases through them. Path operations first
// collect the slots they reach and then treat each slot through a freshly opened view. A change of
// object state writes the object's own flags and trash entry directly, but leaves effects on
// references to queued actions. Destruction comes in two stages: DestroyObject only marks the
// object, and Disappear later drops its lists and frees it. InitSession, used where the session is
// needed directly, raises an error unless ThreadContext is set and has a current block.
TSessionContext& InitSession() {
  TSessionContext* context = ThreadContext;
  if (!context || !context->GetCurrentBlock()) RaiseKxError(kNoEngineSession);
  return *context;
}

// A null address, or one with object identifier 0, means the session's current object. That object
// is handed out as a cloned view, so the caller owns what it gets in both cases.
std::unique_ptr<TStructValEx> StartView(const TAtomDataAddr* address) {
  if (address && address->GetObjectID() != 0) return TStructValEx::CreateByAddr(*address);
  auto* current = dynamic_cast<TStructValEx*>(InitSession().GetCurrentObject());
  if (!current) RaiseKxError(kNoDataObject);
  return current->CloneView();
}

// An embedded object value: a structure or class kept inside its owner (physics bit 3 clear).
bool IsEmbeddedValue(const TAttr& attr) {
  const TType* type = attr.GetValueType();
  return type && type->IsStructured() && attr.GetMethod() == 0;
}

// Array elements are numbered from 1 and a non-array attribute has the single element 0. With
// ElementCount 3 the visits are 1, 2 and 3; an array with ElementCount 0 gets no visit at all.
void ForEachElement(const TAttr& attr, const std::function<void(int32_t)>& visit) {
  if (attr.IsArray()) {
    for (int32_t e = 1; e <= attr.ElementCount; ++e) visit(e);
  } else {
    visit(0);
  }
}

}  // namespace

// ---- recalculation ----

bool TDataEngine::RecalcSlot(TStructValEx& object, TAttr& attr, int32_t element) {
  // A whole-array request becomes one call per element, and true means at least one of them had
  // something to run. The recursive call stands to the left of the "or": the other way round, the
  // first true would short-circuit the rest and leave later elements without recalculation.
  if (attr.IsWholeArray(element)) {
    bool any = false;
    for (int32_t e = 1; e <= attr.ElementCount; ++e) any = RecalcSlot(object, attr, e) || any;
    return any;
  }
  // Late-fill references and embedded values do not go through their calculation functions here;
  // InitAttrElem fills them. A slot still marked as never filled is moved to empty first, while
  // other fill states are left for InitAttrElem to see as they are.
  if (attr.IsLateFillRef() || (IsEmbeddedValue(attr) && object.IsEmbeddedAttr(attr.IDA))) {
    if (object.GetState(attr.IDA, element) == kFillNever) object.SetState(attr.IDA, element, kFillEmpty);
    InitAttrElem(object, attr, 0, nullptr, element);
    return true;
  }
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(attr.GetInFunc(kCalcFunc));
  auto* init = dynamic_cast<TCalcIncomingFunc*>(attr.GetInFunc(kInitFunc));
  // False tells the caller that the slot has neither function and nothing was run. When both
  // exist, the initial function runs first and the calculation second, so the calculation has the
  // last word on the value.
  if (!calc && !init) return false;
  if (init) RunInFunc(*this, object, attr, false, nullptr, kInitFunc, *init, element);
  if (calc) RunInFunc(*this, object, attr, false, nullptr, kCalcFunc, *calc, element);
  return true;
}

// OwnerOfPath walks from the start view to the object holding the last attribute, and returns that
// attribute and element through its reference arguments. The recalculation must therefore run on
// the owner, not on the start object.
bool TDataEngine::RecalcPath(const TAtomDataAddr* address, const TAtomPath& path) {
  std::unique_ptr<TStructValEx> start = StartView(address);
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValEx> owner = OwnerOfPath(*start, path, attr, element);
  return RecalcSlot(*owner, *attr, element);
}

namespace {

// Walks step `step` (1-based) of the path from the object, collecting at the last step.
void CollectStep(TDataEngine& engine, TStructValEx& object, const TAtomPath& path, int32_t step, const TType* filter,
                 std::vector<TRecalcElem>& out) {
  const TPathItem item = path.GetItem(step);
  const auto ida = static_cast<int32_t>(item.Id);
  const auto element = static_cast<int32_t>(item.Index);
  if (step == path.GetCount()) {
    // The type filter is tested only on the objects that own the last attribute. Objects passed on
    // the way may be of any type, and descendants of the filter type are accepted.
    if (filter && !(object.Type && object.Type->InheritsFrom(filter))) return;
    // The address is cloned because the view it belongs to lives only as long as the walk. An
    // object without an address is recorded under object identifier 0.
    std::unique_ptr<TAtomDataAddr> address =
        object.GetAddr() ? CloneAtomDataAddr(object.GetAddr()) : TAtomDataAddr::CreateForObject(0);
    out.emplace_back(std::move(address), element, ida);
    return;
  }
  TAttr* attr = object.GetAttr(ida);
  if (!attr) RaiseKxError(kNoEngineAttr);
  std::unique_ptr<TCustomVal> value = engine.ReadSlot(object, *attr, element, nullptr, nullptr);
  // A step without a value ends this branch quietly, whereas an attribute missing from the object
  // is an error.
  if (!value) return;
  // One value may hold several objects, so the walk fans out here: two objects at the first step
  // with three each at the second give six collected slots. Duplicates are kept, so an object
  // reached by two routes is listed twice. The value is declared before the iterator and so
  // outlives it.
  TDObjIterator objects(std::make_unique<TValueValsIterator>(value.get()));
  while (objects.Next()) {
    auto* next = dynamic_cast<TStructValEx*>(objects.Current());
    if (!next) continue;
    CollectStep(engine, *next, path, step + 1, filter, out);
  }
}

}  // namespace

std::vector<TRecalcElem> TDataEngine::CollectPath(const TAtomDataAddr& address, const TAtomPath& path, int32_t idt) {
  const TType* filter = nullptr;
  // Type 0 means no filter. An unknown type raises an error even when the path is empty, since
  // this check comes before the empty-path return.
  if (idt != 0) {
    filter = SessionDeclaration().Types().GetType(idt);
    if (!filter) RaiseKxErrorFmt(kNoSuchType, {idt});
  }
  std::vector<TRecalcElem> out;
  if (path.GetCount() == 0) return out;
  std::unique_ptr<TStructValEx> start = TStructValEx::CreateByAddr(address);
  CollectStep(*this, *start, path, 1, filter, out);
  return out;
}

// The full set of slots is collected before the first recalculation, so values changed by one
// recalculation cannot alter which slots are visited. Each object is opened again from its
// address, because the views used by the walk are gone by then.
void TDataEngine::RecalcAlongPath(const TAtomDataAddr& address, const TAtomPath& path, int32_t idt) {
  for (const TRecalcElem& elem : CollectPath(address, path, idt)) {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateByAddr(*elem.Address);
    TAttr* attr = object->GetAttr(elem.IDA);
    if (!attr) RaiseKxError(kNoEngineAttr);
    RecalcSlot(*object, *attr, elem.Element);
  }
}

// Works like RecalcAlongPath, with the same collection up front. That matters more here, as
// clearing a reference in mid-walk could cut off the objects behind it.
void TDataEngine::ClearAlongPath(const TAtomDataAddr& address, const TAtomPath& path, int32_t idt) {
  for (const TRecalcElem& elem : CollectPath(address, path, idt)) {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateByAddr(*elem.Address);
    TAttr* attr = object->GetAttr(elem.IDA);
    if (!attr) RaiseKxError(kNoEngineAttr);
    ClearSlot(*object, *attr, elem.Element, 1);
  }
}

// ---- deletion, restoration, destruction, object state ----

namespace {

// Deletion and restoration differ only in the logical value written. The header flags are not
// touched here; ApplyObjState sets them when the state change is carried out.
void WriteDeleted(TDataEngine& engine, const TAtomDataAddr& address, bool deleted) {
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateByAddr(address);
  TAttr* attr = object->GetAttr(kIdaDeleted);
  if (!attr) RaiseKxError(kNoEngineAttr);
  TAtomVal value(std::make_unique<TAtomLogic>(deleted), nullptr);
  engine.AssignValue(*object, *attr, 0, &value, 0, nullptr);
}

// Whether the session's state still holds a stored object under the identifier.
bool StateHoldsObject(TSessionContext& context, uint32_t ido) {
  TState2* state = context.GetState();
  // Without a state or with identifier 0 the answer is simply false, not an error.
  if (!state || ido == 0) return false;
  std::unique_ptr<TObjAccess2> access;
  try {
    access = state->ObjGet(ido);
  } catch (const EKxException& e) {
    // The exception is recognised by its exact message text, so the constant must stay identical
    // to the text the store raises. Any other failure is passed on instead of being taken for a
    // missing object.
    if (std::string_view(e.what()) == simple_service::kObjectDeletedInState) return false;  // released earlier in this state
    throw;
  }
  // The answer is taken before the access is released, since the access can no longer be asked
  // afterwards.
  const bool held = access && access->GetObject();
  TObjAccess2::Release(access);
  return held;
}

// One object an attribute element refers to: the element, the list key (none for a single value or a
// keyless list) and the address as stored.
struct TReferenceElem {
  int32_t Element = 0;
  std::unique_ptr<TAtomValue> Key;
  std::unique_ptr<TAtomDataAddr> Address;
};

// Takes a snapshot of the references in the attribute, over all its elements. Keys and addresses
// are cloned because the value they come from is destroyed at the end of each element's visit.
// Data that is not an address, or has object identifier 0, is left out, so callers can use each
// Address without a null check.
std::vector<TReferenceElem> CollectReferences(TDataEngine& engine, TStructValEx& object, TAttr& attr) {
  std::vector<TReferenceElem> out;
  auto keep = [&](int32_t element, const TAtomValue* key, const TAtomValue* data) {
    const auto* address = dynamic_cast<const TAtomDataAddr*>(data);
    if (!address || address->GetObjectID() == 0) return;
    TReferenceElem elem;
    elem.Element = element;
    elem.Key = TAtomValue::Clone(key);
    elem.Address = CloneAtomDataAddr(address);
    out.push_back(std::move(elem));
  };
  ForEachElement(attr, [&](int32_t e) {
    if (IsNoValueFill(object.GetState(attr.IDA, e))) return;
    std::unique_ptr<TCustomVal> value = engine.ReadSlot(object, attr, e, nullptr, nullptr);
    if (auto* list = dynamic_cast<TListVal*>(value.get())) {
      const int32_t count = list->Count();
      for (int32_t i = 0; i < count; ++i) {
        // List positions count from 0, unlike array elements, which count from 1.
        list->SetPosition(i);
        keep(e, list->GetKey(), list->GetData());
      }
      list->CloseCursor();
    } else if (const auto* atom = dynamic_cast<const TAtomVal*>(value.get())) {
      keep(e, nullptr, atom->GetValue());
    }
  });
  return out;
}

struct TReferencedState {
  bool Deleted = false;
  bool Destroyed = false;
};

// The state flags of the referenced object's top-level object; one no longer in the store counts as
// destroyed.
TReferencedState ReferencedStateOf(TSessionContext& context, const TAtomDataAddr& address) {
  TReferencedState state;
  // The store is asked before the object is opened, so CreateById is reached only for an object
  // that is still held. Both flags can be set at once, because destruction goes through deletion;
  // callers must test Destroyed before Deleted.
  if (!StateHoldsObject(context, address.GetObjectID())) {
    state.Destroyed = true;
    return state;
  }
  std::unique_ptr<TStructValEx> target = TStructValEx::CreateById(address.GetObjectID());
  state.Destroyed = ObjStateFlag(*target, kHeaderDestroyedFlag) != 0;
  state.Deleted = ObjStateFlag(*target, kHeaderDeletedFlag) != 0;
  return state;
}

// Only the object identifiers are compared, so two addresses that lead to different nested values
// of one stored object count as the same.
bool SameTopObject(const TAtomDataAddr& a, const TAtomDataAddr& b) { return a.GetObjectID() == b.GetObjectID(); }

std::unique_ptr<TAtomPath> ObjStateElementPath(int32_t ida, int32_t element) {
  auto path = std::make_unique<TAtomPath>();
  path->Add(static_cast<uint32_t>(ida), static_cast<uint32_t>(element));
  return path;
}

// Empties element `element` of the attribute on the current object.
std::unique_ptr<TOMDataAction> EmptyHereAction(int32_t ida, int32_t element) {
  auto action = std::make_unique<TActionSetAtomValue>();
  action->SetPath(ida, element);
  return action;
}

// Carries the key and the stored address along with the element, so that one entry of a list can
// be told from its neighbours. Like EmptyHereAction and ValueStateAction, it names no object and
// depends on the current object having been set beforehand.
std::unique_ptr<TOMDataAction> ClearingAction(int32_t ida, const TReferenceElem& ref) {
  auto action = std::make_unique<TActionValClearing>();
  action->IDA = ida;
  action->Element = ref.Element;
  action->Key = TAtomValue::Clone(ref.Key.get());
  action->Data = TAtomValue::Clone(ref.Address.get());
  return action;
}

std::unique_ptr<TOMDataAction> ValueStateAction(int32_t ida, int32_t element, bool hidden) {
  auto action = std::make_unique<TActionValSetState>();
  action->IDA = ida;
  action->Element = element;
  action->State = hidden ? 1 : 0;
  return action;
}

// For a list whose partner is single-valued: empties every element of the partner on the referenced
// object that holds this object's address.
void QueuePartnerEmptying(TDataEngine& engine, const TAtomDataAddr& self, TAttr& partner,
                          const TAtomDataAddr& target) {
  std::unique_ptr<TStructValEx> other = TStructValEx::CreateByAddr(target);
  // The partner attribute is looked up on the referenced object itself; if that object has no
  // match, nothing is queued.
  TAttr* attr = other->MatchAttr(&partner);
  if (!attr) return;
  ForEachElement(*attr, [&](int32_t e) {
    if (IsNoValueFill(other->GetState(attr->IDA, e))) return;
    std::unique_ptr<TCustomVal> value = engine.ReadSlot(*other, *attr, e, nullptr, nullptr);
    const TAtomDataAddr* held = AtomOfView<TAtomDataAddr>(value.get());
    // The partner may meanwhile refer to some other object, and such a reference must be left
    // alone.
    if (!held || !SameTopObject(*held, self)) return;
    // This action carries its own object, since the referenced object is not the current one at
    // this point.
    auto action = std::make_unique<TActionSetAtomValue2>();
    action->Object = CloneAtomDataAddr(&target);
    action->Path = ObjStateElementPath(attr->IDA, e);
    engine.QueueAction(std::move(action));
  });
}

ETransactError ReferenceRefusal(std::string_view text, TAttr& attr, const TAtomDataAddr& target) {
  return ETransactError(std::string(text), CloneAtomDataAddr(&target), &attr, 0, true);
}

}  // namespace

bool SessionHoldsObject(uint32_t ido) { return StateHoldsObject(InitSession(), ido); }

void TDataEngine::DeleteObject(const TAtomDataAddr& address) { WriteDeleted(*this, address, true); }

void TDataEngine::RestoreObject(const TAtomDataAddr& address) { WriteDeleted(*this, address, false); }

// Marks a stored object as destroyed without freeing it. Nested objects are refused, an object
// without a header is an error, and a repeated call does nothing because the flag is already set.
void TDataEngine::DestroyObject(const TAtomDataAddr& address) {
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateByAddr(address);
  if (object->HasPath()) throw ETransactError(std::string(kDestroyNested), CloneAtomDataAddr(&address), nullptr, 0, false);
  if (!object->GetHeader()) RaiseKxError(kStampNeedsStoredObject);
  if (ObjStateFlag(*object, kHeaderDestroyedFlag)) return;
  // A live object is deleted first: its state change runs as a follow-up and lists it in the trash. An
  // object already in the trash stays there, so that the purge still releases it.
  if (!object->IsDeleted()) DeleteObject(address);
  // The object is opened again after the deletion, so the flag is set through a view made after
  // that write.
  object = TStructValEx::CreateByAddr(address);
  SetObjStateFlag(*object, kHeaderDestroyedFlag, 1);
}

// Every non-zero state means deletion; only 0 restores.
void TDataEngine::ChangeObjectState(const TAtomDataAddr& address, uint8_t state) {
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateByAddr(address);
  ApplyObjState(*object, state != 0);
}

// Carries out the consequences of deletion or restoration. The object is first queued as current,
// then each stored reference attribute is handled by its trigger, and only then are the flags and
// the trash updated. A refused restoration throws before that last part, so the flags and the
// trash are not changed by it.
void TDataEngine::ApplyObjState(TStructValEx& object, bool deleting) {
  TSessionContext& context = InitSession();
  const TAtomDataAddr* self = object.GetAddr();
  if (!self) RaiseKxError(kNoDataObject);
  const bool topLevel = !object.HasPath();
  // A destroyed object cannot come back. The test applies to top-level objects only, since the
  // flags belong to them.
  if (!deleting && topLevel && ObjStateFlag(object, kHeaderDestroyedFlag)) {
    throw ETransactError(std::string(kRestoreDestroyed), CloneAtomDataAddr(self), object.GetAttr(kIdaDeleted), 0,
                         false);
  }
  {
    // Queued ahead of the other actions because several of them give just an attribute and element
    // and work on whatever object is current.
    auto current = std::make_unique<TActionDObjSetCurrent>();
    current->Object = CloneAtomDataAddr(self);
    QueueAction(std::move(current));
  }
  // The cascaded deletion now running (a state change made from one carries its fields): the object that
  // caused it is not touched again through the partner of the attribute the cascade came through.
  const auto* cause = dynamic_cast<const TActionDObjDeleteEx*>(context.GetCurrentAction());
  // Example: A is deleted and its attribute with trigger 2 refers to B. The queued cascade names A
  // as Source and the partner attribute as RelationIDA. When B is then processed, its partner
  // attribute's reference to A is passed over. Trigger 1 leaves Source empty, so nothing is
  // skipped for it.
  auto skipped = [&](const TAttr& attr, const TAtomDataAddr& target) {
    return cause && cause->Source && cause->RelationIDA != 0 && cause->RelationIDA == attr.IDA &&
           SameTopObject(*cause->Source, target);
  };
  if (object.Type) {
    if (!deleting) {
      // Destroyed referenced objects whose trigger clears the reference: the clearings go first.
      for (TAttr* attr = nullptr; object.Type->NextAttr(attr);) {
        if (attr->IDA == kIdaObject || attr->isDynamic() || !object.IsRefAttr(attr->IDA) || attr->RstrLackTrgr != 2)
          continue;
        for (const TReferenceElem& ref : CollectReferences(*this, object, *attr))
          if (ReferencedStateOf(context, *ref.Address).Destroyed) QueueAction(ClearingAction(attr->IDA, ref));
      }
    }
    for (TAttr* attr = nullptr; object.Type->NextAttr(attr);) {
      if (attr->IDA == kIdaObject || attr->isDynamic() || !object.IsRefAttr(attr->IDA)) continue;
      TAttr* partner = attr->RelatedAttr;
      if (deleting) {
        // The range is checked before any reference is read, so a bad trigger is reported even on
        // an empty attribute. Triggers 0 and 3 ask for no work on deletion and skip the reading
        // altogether.
        if (attr->DelTrigger > 5) RaiseCaseOutOfRange("Attr.DelTrigger");
        if (attr->DelTrigger == 0 || attr->DelTrigger == 3) continue;
        std::vector<bool> hidden;
        for (const TReferenceElem& ref : CollectReferences(*this, object, *attr)) {
          if (skipped(*attr, *ref.Address)) continue;
          switch (attr->DelTrigger) {
            case 1:
            case 2: {
              auto cascade = std::make_unique<TActionDObjDeleteEx>();
              cascade->Object = CloneAtomDataAddr(ref.Address.get());
              // Without a partner the relation is 0, which switches off the skip test when the
              // cascade runs.
              cascade->RelationIDA = partner ? partner->IDA : 0;
              if (attr->DelTrigger == 2) cascade->Source = CloneAtomDataAddr(self);
              QueueAction(std::move(cascade));
              break;
            }
            case 4:
              // A single-valued attribute is emptied on this object. For a list, the link is
              // removed from the other side, and only if the partner is single-valued; otherwise
              // nothing is queued.
              if (attr->IsSingle()) {
                QueueAction(EmptyHereAction(attr->IDA, ref.Element));
              } else if (partner && partner->IsSingle()) {
                QueuePartnerEmptying(*this, *self, *partner, *ref.Address);
              }
              break;
            case 5:
              // One element may hold many references, but it is to be hidden only once. The vector
              // grows on demand: for element 3 an empty vector becomes four entries, 0 to 3, and
              // the later references of element 3 find their entry already set.
              if (hidden.size() <= static_cast<size_t>(ref.Element)) hidden.resize(ref.Element + 1, false);
              if (!hidden[ref.Element]) QueueAction(ValueStateAction(attr->IDA, ref.Element, true));
              hidden[ref.Element] = true;
              break;
            default:
              break;
          }
        }
        continue;
      }
      // On restoration each reference is judged by its target. Destroyed is tested first and has
      // its own trigger; a merely deleted target uses the other one; a live target needs nothing.
      for (const TReferenceElem& ref : CollectReferences(*this, object, *attr)) {
        const TReferencedState state = ReferencedStateOf(context, *ref.Address);
        if (state.Destroyed) {
          switch (attr->RstrLackTrgr) {
            case 0: throw ReferenceRefusal(kRestoreLackNothing, *attr, *ref.Address);
            case 1: throw ReferenceRefusal(kRestoreLackByTrigger, *attr, *ref.Address);
            // Nothing to do here, as the first pass over the attributes has already queued this
            // clearing.
            case 2: break;
            case 3: throw ReferenceRefusal(kRestoreLackRestore, *attr, *ref.Address);
            default: RaiseCaseOutOfRange("Attr.RstrLackTrigger");
          }
        } else if (state.Deleted) {
          switch (attr->RstrDelTrgr) {
            case 0: break;
            case 1: throw ReferenceRefusal(kRestoreDeletedByTrigger, *attr, *ref.Address);
            case 2:
              // In a hidden element only the entry for this deleted target is cleared. In a
              // visible one the reference is emptied here or on the partner's side, by the same
              // rule as deletion trigger 4, except that the partner's side is left alone when the
              // running cascade came from there.
              if (object.GetDataState(attr->IDA, ref.Element)) {
                QueueAction(ClearingAction(attr->IDA, ref));
              } else if (attr->IsSingle()) {
                QueueAction(EmptyHereAction(attr->IDA, ref.Element));
              } else if (partner && partner->IsSingle() && !skipped(*attr, *ref.Address)) {
                QueuePartnerEmptying(*this, *self, *partner, *ref.Address);
              }
              break;
            case 3: {
              // The referenced object is restored by an action of its own, so its references go
              // through their own triggers in turn.
              auto restore = std::make_unique<TActionDObjRestore>();
              restore->Object = CloneAtomDataAddr(ref.Address.get());
              QueueAction(std::move(restore));
              break;
            }
            default: RaiseCaseOutOfRange("Attr.RstrDelTrigger");
          }
        }
      }
      // Undoes the hiding done by deletion trigger 5: each element whose data state is still set
      // gets an action that returns it to normal. It follows the reference loop, which needs the
      // hidden state to choose between its clearing actions.
      ForEachElement(*attr, [&](int32_t e) {
        if (object.GetDataState(attr->IDA, e)) QueueAction(ValueStateAction(attr->IDA, e, false));
      });
    }
  }
  if (!topLevel) return;  // a nested object has no state flags of its own
  if (deleting) {
    SetObjStateFlag(object, kHeaderDeletedFlag, 1);
    // A stack deeper than 2 means that the deletion was caused by another action. Depth 2
    // therefore stores 0 in the cascade flag and depth 3 stores 1.
    const bool caused = context.GetCurrentBlock()->ActionStack->GetStackDepth() > 2;
    SetObjStateFlag(object, kHeaderCascadeFlag, caused ? 1 : 0);
    Trash().Add(object);
  } else {
    // Both flags are reset, so a later deletion starts without a leftover cascade mark.
    SetObjStateFlag(object, kHeaderDeletedFlag, 0);
    SetObjStateFlag(object, kHeaderCascadeFlag, 0);
    Trash().Remove(object);
  }
}

// ---- initialisation ----

void TDataEngine::MarkUnsetEmpty(TStructValEx& object) {
  if (!object.Type) return;
  for (TAttr* attr = nullptr; object.Type->NextAttr(attr);) {
    // Attributes without stored values have no fill state to prepare, and embedded ones are passed
    // over unless they are object attributes.
    if (!GetStore(*attr).IsStored() || (object.IsEmbeddedAttr(attr->IDA) && !attr->IsObjectAttr())) continue;
    ForEachElement(*attr, [&](int32_t e) {
      // Only the never-filled state is changed; elements that already have a value or another
      // state keep it.
      if (object.GetState(attr->IDA, e) == kFillNever) object.SetState(attr->IDA, e, kFillEmpty);
    });
  }
}

// The marking must come first, so that InitObjectValues meets stored slots as empty instead of
// never filled.
void TDataEngine::InitObject(TStructValEx& object) {
  MarkUnsetEmpty(object);
  InitObjectValues(object, 0);
}

// Differs from InitObject in two ways: it passes 1 to InitObjectValues, and it does not mark unset
// slots beforehand.
void TDataEngine::LateFill(const TAtomDataAddr& address) {
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateByAddr(address);
  InitObjectValues(*object, 1);
}

bool TDataEngine::SetValueAt(const TAtomDataAddr& address, const TAtomPath& path, const void* data, int32_t size,
                             int32_t funcIndex, bool* done) {
  bool changed = false;
  // The outcome goes back both as the result and through the optional pointer, which may be null.
  SetPathValueFrom(address, path, funcIndex, data, size, &changed);
  if (done) *done = changed;
  return changed;
}

void TDataEngine::InitRootAfterMeta() {
  std::unique_ptr<TStructValEx> root = RootObject();
  if (!root->Type) return;
  for (TAttr* attr = nullptr; root->Type->NextAttr(attr);) {
    // Runs for each late-fill reference whatever its fill state, unlike RecalcRootLateFills, which
    // takes only those without a value.
    if (attr->IsLateFillRef()) InitAttrElem(*root, *attr, 0, nullptr, 0);
  }
}

// The metadata check's late fill of the root object: its class-typed late-fill attributes with a
// relation partner that are still empty are recalculated (through journaled recalc actions).
bool TDataEngine::RootNeedsLateFill() {
  std::unique_ptr<TStructValEx> root = RootObject();
  if (!root || !root->Type) return false;
  for (TAttr* attr = nullptr; root->Type->NextAttr(attr);) {
    // This condition must stay the same as the one in RecalcRootLateFills; otherwise the check
    // could report work that the recalculation never does.
    if (attr->IsLateFillRef() && IsNoValueFill(root->GetState(attr->IDA, 0))) return true;
  }
  return false;
}

void TDataEngine::RecalcRootLateFills() {
  std::vector<int32_t> empty;
  {
    // The root view lives only inside this block. The identifiers are gathered first, so that no
    // view or attribute iteration is still open when the recalculation actions run.
    std::unique_ptr<TStructValEx> root = RootObject();
    if (!root || !root->Type) return;
    for (TAttr* attr = nullptr; root->Type->NextAttr(attr);) {
      if (attr->IsLateFillRef() && IsNoValueFill(root->GetState(attr->IDA, 0))) empty.push_back(attr->IDA);
    }
  }
  if (empty.empty()) return;
  // The recalculation actions give only an attribute and element, so the root must be made current
  // before the loop.
  DoAction_SetCurrent(kRootObjectId);
  for (int32_t ida : empty) DoAction_RecalcAttr(ida, 0);
}

// ---- final release ----

namespace {

// Drops what the object keeps outside its own record, going down through embedded values until
// there is no type or the depth limit is passed. References to other objects are not followed.
void ReleaseContent(TDataEngine& engine, TSessionContext& context, TStructValEx& object, int depth) {
  if (!object.Type || depth > kMaxEmbeddedDepth) return;
  for (TAttr* attr = nullptr; object.Type->NextAttr(attr);) {
    if (attr->GetElementKind() == 2) {
      ForEachElement(*attr, [&](int32_t e) {
        if (IsNoValueFill(object.GetState(attr->IDA, e))) return;
        std::unique_ptr<TCustomVal> value = engine.ReadSlot(object, *attr, e, nullptr, nullptr);
        const auto* outer = dynamic_cast<const TOuterListVal*>(value.get());
        // A list identifier of 0 means that there is no stored list to drop.
        if (!outer || outer->GetListId() == 0) return;
        TDataList list;
        // The list lives in the state under its own identifier, so it is opened and dropped
        // separately from the object.
        list.CreateOpen(*context.GetState(), outer->GetListId());
        list.Drop();
      });
    } else if (attr->IsSingle() && !attr->IsArray() && IsEmbeddedValue(*attr) && object.IsEmbeddedAttr(attr->IDA)) {
      const uint8_t fill = object.GetState(attr->IDA, 0);
      // A parked value is only noted in the log and is not entered; just slots with a real value
      // are descended into.
      if (fill == kFillParked) {
        WriteDataEngineLog(kParkedInReleased);
      } else if (fill == kFillValue) {
        std::unique_ptr<TStructValEx> inner = object.StepCopy(attr->IDA, 0);
        ReleaseContent(engine, context, *inner, depth + 1);
      }
    }
  }
}

}  // namespace


void TDataEngine::Disappear(uint32_t ido, TOMDataAction& /*action*/) {
  TSessionContext& context = InitSession();
  // A release may be repeated. The second one is logged and ends here, before an attempt to open
  // an object that is gone.
  if (!StateHoldsObject(context, ido)) {
    WriteDataEngineLog(Format(kRepeatedReleaseFmt, {static_cast<int32_t>(ido)}));
    return;
  }
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
  // A listed object leaves the trash with its release, so that a replayed release keeps the list in step.
  if (!object->HasPath() && ObjStateFlag(*object, kHeaderInTrashFlag)) Trash().Forget(ido);
  ReleaseContent(*this, context, *object, 0);
  // Read now because the view is dropped on the next line. An embedded object has its content
  // released, but is not destroyed by itself, as it is kept inside its owner.
  const bool embedded = object->HasPath();
  object.reset();  // the store frees no object a view still holds
  if (!embedded) context.DestroyObject(ido);
}

// ---- questions and counters ----

bool TDataEngine::NeedsFill(TStructValEx& object, TAttr& attr, int32_t element, int32_t count, uint8_t funcKind) {
  // A slot without a value needs filling in every case. One with a value is refilled only if it is
  // a list and its function of the given kind says so; a kind of 0 or a missing function means no.
  if (IsNoValueFill(object.GetState(attr.IDA, element))) return true;
  if (!attr.IsList() || funcKind == 0) return false;
  auto* func = dynamic_cast<TCalcIncomingFunc*>(attr.GetInFunc(funcKind));
  if (!func) return false;
  TRefillRequest request;
  request.Object = &object;
  request.Attr = &attr;
  request.Element = element;
  request.Count = count;
  return func->NeedsRefill(request);
}

namespace {
std::atomic<bool> gStatisticsOn{true};
}  // namespace

// Counting also pauses while the session is in a temporary state, whereas StatisticsOn reports the
// switch alone. Relaxed access is enough because the switch guards no other data.
bool TDataEngine::CountingOn() { return gStatisticsOn.load(std::memory_order_relaxed) && !SessionInTempState(); }
void TDataEngine::SetStatisticsOn(bool on) { gStatisticsOn.store(on, std::memory_order_relaxed); }
bool TDataEngine::StatisticsOn() { return gStatisticsOn.load(std::memory_order_relaxed); }

uint32_t TDataEngine::TypeObjectsCreated(const TType& type) {
  // The pointer field is used as a counter: the number is kept in the pointer's bits and is never
  // dereferenced. The result keeps the low 32 bits, so with 64-bit pointers a count of 4294967299
  // would read as 3. The const_cast is there because atomic_ref needs a non-const object.
  void* word = std::atomic_ref<void*>(const_cast<TType&>(type).RunTimeA).load(std::memory_order_relaxed);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word));
}

// The two stores are separate, so a concurrent reader may see one counter already at zero and the
// other not yet.
void TDataEngine::ResetCounters() {
  std::atomic_ref<uint32_t>(ActionCount).store(0, std::memory_order_relaxed);
  std::atomic_ref<uint32_t>(ObjectCount).store(0, std::memory_order_relaxed);
}

void TDataEngine::ResetDeclarationCounters(TDeclaration& declaration) {
  TTypes& types = declaration.Types();
  // Type identifiers start at 1 and may have gaps, hence the null test. A null pointer in RunTimeA
  // is a count of zero, matching how TypeObjectsCreated reads it.
  for (int32_t idt = 1; idt <= types.GetCount(); ++idt) {
    TType* type = types.GetType(idt);
    if (!type) continue;
    std::atomic_ref<void*>(type->RunTimeA).store(nullptr, std::memory_order_relaxed);
    for (TAttr* attr = nullptr; type->NextAttr(attr);) {
      std::atomic_ref<int32_t>(attr->RunTimeA).store(0, std::memory_order_relaxed);
      std::atomic_ref<int32_t>(attr->RunTimeB).store(0, std::memory_order_relaxed);
    }
  }
}

TType* TDataEngine::TypeFromValue(const TCustomVal* value) {
  const auto* atomView = dynamic_cast<const TAtomVal*>(value);
  const TAtomValue* atom = atomView ? atomView->GetValue() : nullptr;
  const long double number = atom && !atom->IsEmpty() ? TAtomValue::GetFloatValue(atom) : 0;
  // Rounds to the nearest whole number, halves away from zero: 7.5 gives type 8, while 0.4 gives 0
  // and so no type. A value that is not an atom, or is empty, also ends as 0.
  const auto idt = static_cast<int32_t>(std::llround(static_cast<double>(number)));
  if (idt == 0) return nullptr;
  return SessionDeclaration().Types().GetType(idt);
}

// Returns 0 when there is no declaration, no version attribute or no value, so 0 cannot be told
// apart from a stored zero. The fraction is cut off, not rounded as in TypeFromValue: 7.9 gives 7.
int32_t TDataEngine::GetDataVersion() {
  TDeclaration* declaration = GetDeclaration();
  TAttr* attr = declaration ? declaration->DataVersionAttr : nullptr;
  if (!attr) return 0;
  std::unique_ptr<TStructValEx> root = RootObject();
  std::unique_ptr<TCustomVal> value = ReadSlot(*root, *attr, 0, nullptr, nullptr);
  const auto* atomView = dynamic_cast<const TAtomVal*>(value.get());
  const TAtomValue* atom = atomView ? atomView->GetValue() : nullptr;
  if (!atom || atom->IsEmpty()) return 0;
  return static_cast<int32_t>(std::trunc(static_cast<double>(TAtomValue::GetFloatValue(atom))));
}

// ---- diagnostics ----

namespace {

const char* DataStateName(uint8_t state) { return state ? "dsHidden" : "dsNormal"; }

const char* ListKindName(uint8_t kind) {
  switch (kind) {
    case lmkInsert: return "lmkInsert";
    case lmkDelete: return "lmkDelete";
    default: return "lmkNone";
  }
}

std::string AtomOrNilText(const TAtomValue* atom) { return atom ? atom->GetText() : std::string(); }

}  // namespace

// A standard exception raised while the text is built becomes part of the text instead of leaving
// the method, so a caller can log the result either way.
void TDataEngine::ModifierText(const TModifier* modifier, std::string& text) {
  try {
    if (const auto* state = dynamic_cast<const TValueStateModifier*>(modifier)) {
      text = Format(kStateModifierFmt, {ValueShortText(state->GetValue()), DataStateName(state->NewState),
                                        DataStateName(state->OldState)});
    } else if (const auto* single = dynamic_cast<const TSingleModifier*>(modifier)) {
      // The new value stands on the left: "5 <- 3" means that 3 was replaced by 5.
      text = ValueShortText(single->GetNewValue()) + " <- " + ValueShortText(single->GetOldValue());
    } else if (const auto* list = dynamic_cast<const TListModifier*>(modifier)) {
      text = Format("Kind=%s key=%s, data=%s",
                    {ListKindName(list->ChangeKind), AtomOrNilText(list->Key.get()), AtomOrNilText(list->Data.get())});
    } else {
      text = kUnknownModifier;
    }
  } catch (const std::exception& error) {
    text = std::string(kModifierTextFailed) + error.what();
  }
}

// Writes line by line, so whatever was logged before a failure inside this method remains.
// Standard exceptions are swallowed at the end, so that a logging failure does not take the place
// of the failure being reported.
void TDataEngine::LogModifyFailure(TModifyCustom& element) {
  try {
    WriteDataEngineLog(kExceptOnModifyEnd);
    TStructValEx& object = element.Object();
    WriteDataEngineLog(Format(kExceptAddrFmt, {object.GetAddrText(), object.Type ? object.Type->name : std::string()}));
    TAttr& attr = element.Attr();
    std::string line = Format(kExceptAttrFmt, {attr.GetCaption(), element.GetElem()});
    if (attr.IsList()) line += kExceptListMark;
    if (attr.AType && attr.AType->IsClass()) line += kExceptRefMark;
    WriteDataEngineLog(line);
    std::string text;
    if (element.GetPrimary()) {
      ModifierText(element.GetPrimary(), text);
      WriteDataEngineLog(std::string(kExceptPrimary) + " / " + text);
    }
    if (auto* state = dynamic_cast<TValueStateModifier*>(element.PeekModifier())) {
      // Here the old state comes first, the reverse of the order ModifierText uses for single
      // values.
      WriteDataEngineLog(std::string(DataStateName(state->OldState)) + " > " + DataStateName(state->NewState));
    } else {
      ModifierText(element.PeekModifier(), text);
      WriteDataEngineLog(std::string(kExceptCurrent) + " / " + text);
    }
  } catch (const std::exception&) {
  }
}

}  // namespace kx
