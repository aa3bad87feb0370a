/*
 * Carries one modification of an attribute on to the attributes that depend on it through sockets.
 * RunSockets goes through the phases of the change and, per outgoing socket, walks the set links
 * to the dependants, builds an impulse and gives it to ApplyImpulse, which runs the dependant's
 * limit, Init or Calc functional, the last two in a modification of their own. A found socket that
 * is itself outgoing passes the value on, so delivery recurses. RunReverseSockets goes the other
 * way and writes a changed result back into its sources. The engine reaches these entry points
 * through function pointers, so InstallSocketWave has to run first; the phase travels in the
 * modifier, which RunSockets overwrites.
 */
#include "engine/socket_wave.h"

#include <optional>

#include "engine/incoming_funcs.h"
#include "engine/iterators.h"
#include "engine/outgoing_funcs.h"
#include "engine/session_context.h"
#include "engine/socket_queries.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/attrs.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/impulses.h"
#include "objmodel/modifiers.h"
#include "objmodel/out_func_records.h"
#include "objmodel/types.h"
#include "platform/clock.h"

namespace kx {

namespace {

// Shared by all threads, unlike the counter below. It is null until InstallSocketWave sets it, and
// CallInFuncApplicable raises while it is null.
TInFuncApplicableFn gInFuncApplicable = nullptr;
// Counts per thread each entry into ApplyImpulse, also those that return without doing anything.
thread_local uint64_t tImpulseCount = 0;

// Which value a parameter socket is given in a phase.
enum class TWaveValueSide : uint8_t { Old, Empty, New };

// An object without an address gives null here. DeliverTransport then has no source object to
// offer and falls back on the carried value.
std::unique_ptr<TAtomValue> SwObjectAddr(TStructValEx& object) {
  return object.GetAddr() ? CloneAtomDataAddr(object.GetAddr()) : nullptr;
}

// The flags are looked up by IDS, so the slot must first prove to hold this very socket; a socket
// of another attribute that shares the number would otherwise be judged by foreign flags. A
// flagged socket neither emits (SocketServes) nor receives (ApplyImpulse).
bool SwSocketFlagged(const TAttr& attr, const TSocket& socket) {
  const TSockets& map = attr.Sockets();
  return map.HasSlot(socket.IDS) && map.GetSocket(socket.IDS) == &socket && map.GetFlags(socket.IDS) != 0;
}

// The engine view of an object an iterator found (the iterators open engine views through the view
// services); none for another view.
TStructValEx* SwEngineView(TStructVal* object) { return dynamic_cast<TStructValEx*>(object); }

// The object's own declaration of the attribute (an inherited attribute may be redefined there).
TAttr& SwOwnAttr(TStructValEx& object, TAttr& attr) {
  // When the object has no declaration of its own to match, the attribute handed in is used, so
  // the result is valid in both cases.
  TAttr* own = object.MatchAttr(&attr);
  return own ? *own : attr;
}

// Takes the value over into an owning reference. No value gives a null reference, not a reference
// to nothing, and SwIterationData and SwDirectData rely on that difference.
std::unique_ptr<TValRef> SwOwnedRef(std::unique_ptr<TCustomVal> value) {
  if (!value) return nullptr;
  return std::make_unique<TValRef>(value.release(), true);
}

// Two views can stand for one object, so different pointers prove nothing. The address data
// decides when both views have it, otherwise the address text does.
bool SwSameObject(TStructVal* a, TStructVal* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  auto* ea = SwEngineView(a);
  auto* eb = SwEngineView(b);
  if (ea && eb && ea->GetAddr() && eb->GetAddr()) return ea->GetAddr()->IsEqualData(*eb->GetAddr());
  return a->GetAddrText() == b->GetAddrText();
}

// The source of one delivery: the object and attribute whose socket emits, with the modification (none for
// a wave continued from a parameter socket of another object).
struct TWaveSource {
  TStructValEx* Object;
  TAttr* Attr;
  // Without a modification there is no old and new side: SwReadContext then reads the stored value
  // for both.
  TModifyCustom* Rec;  // may be none
  // The element of the emitting attribute, at which the context values are read. The element of
  // the dependant is worked out separately by WaveKindElements and can differ.
  int32_t Element;
};

// An outgoing functional that iterates in memory gives each dependant its own result: one iteration per
// value (the old and the new one in phase wpSet, the current one in the others) steps along the
// dependants the set walk finds; each dependant gets the results as they stand after its step.
struct TSwIteration {
  // Borrowed from the socket, which must outlive the iteration.
  TOutgoingFunc* Func = nullptr;
  // Old is filled in phase wpSet alone, and not even there when the functional's declaration skips
  // old values. In the other phases New carries the single current value.
  std::unique_ptr<TMemIterateParams> Old, New;
  int32_t Number = 0;
};

// The heap-allocated point passes to the parameters, which outlive this call, and the source value
// is cloned because the caller keeps its own.
std::unique_ptr<TMemIterateParams> SwBeginIteration(TOutgoingFunc& func, const TWaveSource& source,
                                                    int32_t element, const TCustomVal* value) {
  auto params = std::make_unique<TMemIterateParams>();
  auto* point = new TWavePnt(source.Object, 0, element, source.Attr->IDA);
  point->SetAttr(source.Attr);
  params->SetPoint(point, true);
  params->SetSourceValue(TCustomVal::Clone(value, true));
  func.BeginIteration(*params);
  return params;
}

std::optional<TSwIteration> SwStartIteration(const TWaveSource& source, TSocket& socket, uint8_t phase,
                                             bool elementLevel, int32_t element, const TCustomVal* oldValue,
                                             const TCustomVal* newValue) {
  auto* func = dynamic_cast<TOutgoingFunc*>(socket.GetOutFunc());
  const TOutFuncDecl* decl = func ? func->GetDecl() : nullptr;
  // With nothing returned here DeliverThroughMain falls back on SwDirectData. An element-level
  // socket in phase wpSet takes that way on purpose: its impulse is the inserted or deleted
  // element, not a result per dependant.
  if (!decl || !decl->IteratesInMemory || (elementLevel && phase == wpSet)) return std::nullopt;
  TSwIteration iteration;
  iteration.Func = func;
  if (phase == wpSet) {
    if (!decl->SkipsOldValue) iteration.Old = SwBeginIteration(*func, source, element, oldValue);
    iteration.New = SwBeginIteration(*func, source, element, newValue);
  } else {
    iteration.New = SwBeginIteration(*func, source, element, newValue ? newValue : oldValue);
  }
  return iteration;
}

// One step of the iterations onto the dependant the walk stands on.
void SwIterationStep(TSwIteration& iteration, const TSetIterator& walk, TAttr* target) {
  // Old and New share one number, so both results belong to the same dependant; the first one
  // found gets 1. DeliverThroughMain steps before it decides whether to skip a dependant, so
  // skipped ones are counted too.
  ++iteration.Number;
  for (TMemIterateParams* params : {iteration.Old.get(), iteration.New.get()}) {
    if (!params) continue;
    params->ElementObject = walk.FoundObject;
    params->ElementNumber = iteration.Number;
    params->Exactness = target ? target->Exactness : 0;
    params->SetCurrent(walk.FoundValue ? walk.FoundValue->MakeRef(false) : nullptr);
    iteration.Func->IterationStep(*params);
  }
}

// The impulse data of the iterations' results at the current step; none when they give nothing.
std::unique_ptr<TInImpulseData> SwIterationData(const TSwIteration& iteration, uint8_t phase) {
  // The result is copied because the parameters keep theirs and the next step works on it again.
  auto result = [](const TMemIterateParams* params) {
    return SwOwnedRef(params ? TCustomVal::Clone(params->Result.get(), true) : nullptr);
  };
  if (phase == wpSet) {
    std::unique_ptr<TValRef> oldResult = result(iteration.Old.get());
    std::unique_ptr<TValRef> newResult = result(iteration.New.get());
    // In wpSet a result on either side is enough for an impulse, since a value may appear or
    // vanish. Outside wpSet an impulse goes out even with an empty result, so that the dependant
    // still learns of the phase.
    if (!TValRef::GetVal(oldResult.get()) && !TValRef::GetVal(newResult.get())) return nullptr;
    return std::make_unique<TDirectIID>(std::move(oldResult), nullptr, std::move(newResult));
  }
  return std::make_unique<TURDataIID>(phase, true, result(iteration.New.get()).release(), nullptr);
}

// Declared ahead because it and SwContinueFrom call each other: a dependant that is itself
// outgoing restarts the delivery from its own object.
void DeliverThroughMain(TDataEngine& engine, const TWaveSource& source, TSocket& socket, uint8_t phase,
                        bool elementLevel, const TWaveSkipSource* skip, const TCustomVal* givenOld,
                        const TCustomVal* givenNew, bool given);

// Reads a value through a context link of the socket; the fallback without a link is the modifier's side.
std::unique_ptr<TCustomVal> SwReadContext(TDataEngine& engine, const TWaveSource& source, TAttr* linkAttr,
                                          TSocket* linkSocket, int32_t element, bool newSide, bool& unfinished) {
  if (linkAttr) {
    // The caller's flag is raised but not lowered, so one flag can collect the outcome of several
    // reads.
    bool u = false;
    std::unique_ptr<TCustomVal> value =
        engine.ReadSlot(*source.Object, SwOwnAttr(*source.Object, *linkAttr), element, linkSocket, &u);
    if (u) unfinished = true;
    return value;
  }
  if (!source.Rec) {
    bool u = false;
    std::unique_ptr<TCustomVal> value = engine.ReadSlot(*source.Object, *source.Attr, element, nullptr, &u);
    if (u) unfinished = true;
    return value;
  }
  TModifier& modifier = source.Rec->GetModifier();
  if (auto* state = dynamic_cast<TValueStateModifier*>(&modifier)) {
    // A state change: the value on the side of the change that holds it.
    const uint8_t held = newSide ? state->NewState : state->OldState;
    // State 0 is the one in which the value counts as present. Hiding a value (OldState 0,
    // NewState 1) gives the value on the old side and nothing on the new one; showing it again
    // gives the reverse.
    return held == 0 ? TCustomVal::Clone(state->GetValue(), true) : nullptr;
  }
  if (!newSide) {
    std::unique_ptr<TValRef> old = modifier.OldValueRef(false);
    if (!old) return nullptr;
    // The reference may merely borrow the old value, so it is made owning before its pointer is
    // released to the caller.
    old->MakeOwned();
    return std::unique_ptr<TCustomVal>(old->Release());
  }
  return TCustomVal::Clone(modifier.GetNewValue(), true);
}

// The impulse data of one direct delivery; none when the functional gives nothing.
std::unique_ptr<TInImpulseData> SwDirectData(const TWaveSource& source, TSocket& socket, uint8_t phase,
                                             bool elementLevel, int32_t element, TCustomVal* oldValue,
                                             TCustomVal* newValue) {
  auto* func = dynamic_cast<TOutgoingFunc*>(socket.GetOutFunc());
  auto* listModifier = source.Rec ? dynamic_cast<TListModifier*>(source.Rec->PeekModifier()) : nullptr;
  // Element-level delivery in wpSet speaks of one list element and makes sense for a list modifier
  // alone; anything else raises. A functional translates the change itself, whatever its kind.
  // Without one, insert and delete are the two changes that have an impulse here.
  if (elementLevel && phase == wpSet) {
    if (!listModifier) RaiseCaseOutOfRange(kListModifierKindCase);
    TOutListRequest request;
    request.ListModifier = listModifier;
    if (func) return func->TranslateListImpulse(request);
    std::unique_ptr<TListInsDelIID> data;
    switch (listModifier->ChangeKind) {
      case lmkInsert: data = std::make_unique<TListInsertIID>(); break;
      case lmkDelete: data = std::make_unique<TListDeleteIID>(); break;
      default: RaiseCaseOutOfRange(kListModifierKindCase);
    }
    // List, value and key are passed as plain pointers and stay the property of the modifier,
    // which is alive for the whole delivery.
    data->SetList(listModifier->GetList());
    data->SetValue(listModifier->Data.get());
    data->SetKey(listModifier->Key.get());
    return data;
  }
  TWavePnt point(source.Object, 0, element, source.Attr->IDA);
  point.SetAttr(source.Attr);
  if (func) {
    TOutComputeRec newRequest;
    newRequest.Point = &point;
    newRequest.Object = source.Object;
    // Outside wpSet there is one value to compute from: the new one if there is one, else the old.
    // So an unset phase that supplies just an old value still computes from it.
    newRequest.StoredValue = phase == wpSet ? newValue : (newValue ? newValue : oldValue);
    // Copied before the old value is put in, so both requests share the object and the point on
    // this stack frame and differ in the stored value alone.
    TOutComputeRec oldRequest = newRequest;
    oldRequest.StoredValue = oldValue;
    const TOutFuncDecl* decl = func->GetDecl();
    const bool skipOld = decl && decl->SkipsOldValue;
    return OutPhaseImpulse(*func, phase, newRequest, &oldRequest, skipOld, nullptr);
  }
  // A socket without functional passes the values as they are.
  if (phase == wpSet) {
    // One missing side is normal, as when a first value is set; with both missing there is nothing
    // to tell.
    if (!oldValue && !newValue) return nullptr;
    return std::make_unique<TDirectIID>(SwOwnedRef(TCustomVal::Clone(oldValue, true)), nullptr,
                                        SwOwnedRef(TCustomVal::Clone(newValue, true)));
  }
  TCustomVal* value = newValue ? newValue : oldValue;
  return std::make_unique<TURDataIID>(phase, true, SwOwnedRef(TCustomVal::Clone(value, true)).release(), nullptr);
}

// The element of the dependant a delivery for `element` reaches: the socket's own element when it has one.
int32_t SwTargetElement(const TSocket& found, int32_t element) {
  // A delivery for element 2 reaches element 3 of a dependant whose socket names element 3, but
  // element 2 when that socket has element 0 or takes its element from the context.
  if (found.HasOption(kSocketOptElemFromContext) || found.Elem == 0) return element;
  return found.Elem;
}

// Delivers an impulse into the dependant the iterator found.
void SwDeliver(TDataEngine& engine, TStructVal* found, TAttr* foundAttr, TSocket& foundSocket,
               std::unique_ptr<TFullIncomingImpulse> impulse, int32_t element) {
  // A found object that is not an engine view cannot be modified, so the delivery is dropped
  // without an error.
  TStructValEx* object = SwEngineView(found);
  if (!object || !foundAttr) return;
  impulse->Socket = &foundSocket;
  impulse->SourceData = &foundSocket;  // the socket queries find the impulse's socket there
  // The impulse carries the number of the parameter this socket feeds in the dependant's
  // functional.
  impulse->SetImpulseNumber(foundSocket.FuncParam);
  // ApplyImpulse runs to its end before this returns, including the waves it sets off, and only
  // then is the impulse freed. That is why the callers can lend it data from their own stack
  // frames.
  ApplyImpulse(engine, *object, SwOwnAttr(*object, *foundAttr), *impulse, SwTargetElement(foundSocket, element));
}

// An event impulse (the phase only, with the computed value) into a dependant's incoming socket.
void SwEventImpulse(TDataEngine& engine, TStructVal* found, TAttr* foundAttr, TSocket& foundSocket, uint8_t phase,
                    const TCustomVal* value, int32_t element) {
  // The data lives on this frame and the impulse merely points to it; it stays valid because
  // SwDeliver returns after the dependant has been served.
  TUREventIID data(phase);
  auto impulse = std::make_unique<TFullIncomingImpulse>(nullptr, &data, element,
                                                         SwOwnedRef(TCustomVal::Clone(value, true)), 0, nullptr);
  SwDeliver(engine, found, foundAttr, foundSocket, std::move(impulse), element);
}

// The value of a parameter socket at the point through its outgoing functional (the value itself without one).
std::unique_ptr<TCustomVal> SwComputeAtPoint(const TWaveSource& source, TSocket& socket, TCustomVal* value,
                                             int32_t element) {
  // Null means that the functional gave no result. DeliverParam still sends the phase to the
  // dependants, with no value in it.
  auto* func = dynamic_cast<TOutgoingFunc*>(socket.GetOutFunc());
  if (!func) return TCustomVal::Clone(value, true);
  TWavePnt point(source.Object, 0, element, source.Attr->IDA);
  point.SetAttr(source.Attr);
  TOutComputeRec request;
  request.Point = &point;
  request.Object = source.Object;
  request.StoredValue = value;
  std::unique_ptr<TOutResult> result = func->Compute(request);
  if (!result) return nullptr;
  std::unique_ptr<TValRef> ref = result->TakeValue();
  if (!ref) return nullptr;
  ref->MakeOwned();
  return std::unique_ptr<TCustomVal>(ref->Release());
}

// A found dependant socket that is outgoing carries the wave on from its object.
void SwContinueFrom(TDataEngine& engine, TStructVal* found, TAttr* foundAttr, TSocket& foundSocket, uint8_t phase,
                    const TWaveSkipSource* skip, TCustomVal* value, int32_t element) {
  TStructValEx* object = SwEngineView(found);
  if (!object || !foundAttr) return;
  // The source carries no modification, because the change happened at another object.
  // DeliverThroughMain therefore works from the value given here and from what it reads at this
  // object.
  TWaveSource next{object, &SwOwnAttr(*object, *foundAttr), nullptr, element};
  // The value goes to the side the phase speaks of, the old one for the unset phases. In wpSet
  // just the new side is given, and DeliverThroughMain reads the old side itself.
  const bool asNew = phase == wpReset || phase == wpResetNil || phase == wpSet;
  DeliverThroughMain(engine, next, foundSocket, phase, false, skip, asNew ? nullptr : value, asNew ? value : nullptr,
                     true);
}

// The element a list modifier inserted or deleted, as a list of that one element; none for another change.
std::unique_ptr<TCustomVal> SwChangedListElement(TModifier& modifier) {
  auto* list = dynamic_cast<TListModifier*>(&modifier);
  // Null tells the caller to use the whole value instead: DeliverParam its old or new side,
  // TransportedValue the full list.
  if (!list || (list->ChangeKind != lmkInsert && list->ChangeKind != lmkDelete) || !list->Data) return nullptr;
  std::unique_ptr<TInnerListVal> one = TInnerListVal::CreateEmpty();
  if (list->GetList()) one->AssignContext(*list->GetList());  // the element type, to read it back
  one->Insert(list->Key.get(), *list->Data);
  return one;
}

// Parameter delivery (skParam) of a phase. An inserted or deleted list element travels alone (a delete
// serves only the unset phases and an insert only the reset ones, so the dependant withdraws or adds
// just that element, as a transport carries it); any other change gives the old, empty or new value.
void DeliverParam(TDataEngine& engine, TModifyCustom& rec, TSocket& socket, uint8_t phase, TWaveValueSide side,
                  const TWaveSkipSource* skip) {
  TModifier& modifier = rec.GetModifier();
  TWaveSource source{&rec.Object(), &rec.Attr(), &rec, rec.GetElem()};
  std::unique_ptr<TCustomVal> given = side == TWaveValueSide::Empty ? nullptr : SwChangedListElement(modifier);
  if (!given) {
    switch (side) {
      case TWaveValueSide::Old: {
        bool unfinished = false;
        // With no context link passed in, this falls through to the modifier's own old value.
        given = SwReadContext(engine, source, nullptr, nullptr, rec.GetElem(), false, unfinished);
        break;
      }
      case TWaveValueSide::Empty: break;
      case TWaveValueSide::New: given = TCustomVal::Clone(modifier.GetNewValue(), true); break;
    }
  }
  for (int32_t element : WaveKindElements(SocketWaveKind(socket), rec.GetElem(), SocketTargetCount(socket))) {
    // Computed once per element, before the walk, so all dependants found for that element receive
    // the same result.
    std::unique_ptr<TCustomVal> computed = SwComputeAtPoint(source, socket, given.get(), element);
    if (!socket.SetS) continue;
    TSetIterator walk(&engine, &rec.Object(), socket.SetA, socket.SetS, element);
    while (walk.Next()) {
      TSocket* found = walk.FoundSocket;
      if (!found || !walk.FoundAttr) continue;
      // ApplyImpulse makes this test as well, but a found outgoing socket goes on through
      // SwContinueFrom and does not get there, so the test is needed here.
      if (SwSocketFlagged(*walk.FoundAttr, *found)) continue;
      if (found->IsOutgoing())
        SwContinueFrom(engine, walk.FoundObject, walk.FoundAttr, *found, phase, skip, computed.get(), element);
      else
        SwEventImpulse(engine, walk.FoundObject, walk.FoundAttr, *found, phase, computed.get(), element);
    }
  }
}

// The value a transport socket carries in the phase; nothing (no delivery) for a hidden value.
bool TransportedValue(TModifyCustom& rec, uint8_t phase, std::unique_ptr<TCustomVal>& value) {
  // False stops the delivery altogether. True with a null value is different: the phase is
  // delivered and carries nothing.
  TModifier& modifier = rec.GetModifier();
  TStructValEx& object = rec.Object();
  const bool hidden = object.GetDataState(rec.Attr().IDA, rec.GetElem());
  if (auto* list = dynamic_cast<TListModifier*>(&modifier)) {
    if (hidden) return false;
    // An insert or delete transports that one element, so dependants of the untouched elements are
    // left alone. Any other list change transports the full current list.
    value = SwChangedListElement(*list);
    if (!value) value = TCustomVal::Clone(list->GetList(), true);
    return true;
  }
  if (auto* state = dynamic_cast<TValueStateModifier*>(&modifier)) {
    // A state change is handled before the test for a hidden value below, because hiding is itself
    // such a change and its value still has to be withdrawn from the dependants.
    if (phase != wpUnset && phase != wpReset) RaiseCaseOutOfRange(kTransportPhaseCase);
    value = TCustomVal::Clone(GetStateValue(*state), true);
    return true;
  }
  if (hidden) return false;
  // Unset carries what the dependants have to give up, reset what they receive. A transport socket
  // has nothing to carry in another phase, so one that emits there raises.
  switch (phase) {
    case wpUnset: value = TCustomVal::Clone(modifier.GetOldValue(), true); return true;
    case wpReset: value = TCustomVal::Clone(modifier.GetNewValue(), true); return true;
    default: RaiseCaseOutOfRange(kTransportPhaseCase);
  }
}

// Transport (skTrpGet, skTrpSet) of a phase.
void DeliverTransport(TDataEngine& engine, TModifyCustom& rec, TSocket& socket, uint8_t phase,
                      const TWaveSkipSource* skip) {
  if (!socket.IsTransport()) RaiseCaseOutOfRange(kTransportSocketKind);
  std::unique_ptr<TCustomVal> carried;
  if (!TransportedValue(rec, phase, carried)) return;
  std::unique_ptr<TAtomValue> sourceAddress = SwObjectAddr(rec.Object());
  // The changed object itself, wrapped as a typed address value. It is what a dependant reached
  // over a set transport reads its source from.
  std::unique_ptr<TCustomVal> sourceObject =
      sourceAddress ? std::make_unique<TAtomVal>(std::move(sourceAddress), rec.Object().Type) : nullptr;
  for (int32_t element : WaveKindElements(SocketWaveKind(socket), rec.GetElem(), SocketTargetCount(socket))) {
    std::optional<TSetIterator> walk;
    // A get transport finds its dependants along its set link. A set transport goes to the objects
    // its value names, and the preset makes it follow the carried value: in wpUnset the objects
    // referred to before the change, in wpReset those referred to after it.
    if (socket.IsTrpGet()) {
      if (!socket.SetS) continue;
      walk.emplace(&engine, &rec.Object(), socket.SetA, socket.SetS, element);
    } else {
      walk.emplace(&engine, &rec.Object(), &rec.Attr(), &socket, element);
      walk->Preset = carried.get();
    }
    while (walk->Next()) {
      TSocket* found = walk->FoundSocket;
      TStructValEx* object = SwEngineView(walk->FoundObject);
      if (!found || !walk->FoundAttr || !object) continue;
      TAttr& attr = SwOwnAttr(*object, *walk->FoundAttr);
      if (SwSocketFlagged(attr, *found)) continue;
      const int32_t targetElement = SwTargetElement(*found, element);
      // An Init functional fills a slot that has no value yet, so a filled one is passed over
      // before its get chain is read. ApplyImpulse repeats the test on its side.
      if (found->FuncKind == kInitFunc && !IsNoValueFill(object->GetState(attr.IDA, targetElement))) continue;
      // The dependant reads its source along its get links, from the carried value on: every value found
      // is served (a link without a functional gives the value it reaches), with the object it was read
      // at. That object is the impulse's own: the dependant's walk over its sources reports the impulse's
      // value and passes over that object, which its own get links reach again (a dependant whose
      // reference changed reads the new object's value through the reference once, not twice).
      struct TFoundValue {
        std::unique_ptr<TCustomVal> Value, Key;
        std::unique_ptr<TStructVal> At;
      };
      // All sources are read before the first is delivered: a delivery modifies the dependant and
      // may start further waves, which must not happen under a running read walk.
      std::vector<TFoundValue> values;
      if (found->GetS && found->GetA && carried) {
        // The read starts at the get attribute as the dependant's own type declares it, which may
        // be a redefinition of the one the socket names.
        TGetIterator read(&engine, object, &SwOwnAttr(*object, *found->GetA), found->GetS, element);
        // A get transport carries the value its dependant reads on from. A set transport lands on the
        // object its value names (the other end of a relation, the superclass's list of a class's
        // objects), whose get chain reads back through its own end: the one value it reads there is the
        // object that changed, not the carried one (which is the dependant itself).
        read.Preset = socket.IsTrpGet() || !sourceObject ? carried.get() : sourceObject.get();
        while (read.Next()) {
          std::unique_ptr<TCustomVal> value, key;
          // A result held by the iterator is taken over as it is; without one the value is read at
          // the place the iterator stands on.
          if (read.Result) {
            read.Result->MakeOwned();
            value.reset(read.Result->Release());
          } else if (read.FoundObject && read.FoundAttr) {
            bool unfinished = false;
            value = IterReadValue(&engine, *read.FoundObject, *read.FoundAttr, read.FoundSocket ? read.FoundSocket->GetElem(element) : 0,
                                  read.FoundSocket, unfinished);
          }
          if (read.ResultKey) {
            read.ResultKey->MakeOwned();
            key.reset(read.ResultKey->Release());
          }
          std::unique_ptr<TStructVal> at;
          // The iterator moves on with the next step, so the object is cloned to stay usable until
          // its value is delivered.
          if (read.FoundObject) at.reset(static_cast<TStructVal*>(read.FoundObject->Clone(false).release()));
          values.push_back({std::move(value), std::move(key), std::move(at)});
        }
      } else {
        // Without a get link, or with nothing carried, the dependant is served exactly once with
        // the carried value, which may be none. The changed object then counts as the impulse's
        // own.
        values.push_back({TCustomVal::Clone(carried.get(), true), nullptr, nullptr});
      }
      for (TFoundValue& seen : values) {
        std::unique_ptr<TCustomVal>& value = seen.Value;
        std::unique_ptr<TCustomVal>& key = seen.Key;
        // A main socket gets the value and key as data with the object they were read at. An
        // outgoing parameter socket passes the wave on, and what remains gets an event with the
        // phase and value.
        if (found->IsMain()) {
          TStructVal* own = seen.At ? seen.At.get() : &rec.Object();
          auto data = std::make_unique<TURDataIID>(phase, true, SwOwnedRef(std::move(value)).release(),
                                                   SwOwnedRef(std::move(key)).release());
          auto impulse = std::make_unique<TFullIncomingImpulse>(own, data.get(), element, nullptr, 0, nullptr);
          SwDeliver(engine, object, &attr, *found, std::move(impulse), element);
        } else if (found->IsParam() && found->IsOutgoing()) {
          SwContinueFrom(engine, object, &attr, *found, phase, skip, value.get(), element);
        } else {
          SwEventImpulse(engine, object, &attr, *found, phase, value.get(), element);
        }
      }
    }
  }
}

void DeliverThroughMain(TDataEngine& engine, const TWaveSource& source, TSocket& socket, uint8_t phase,
                        bool elementLevel, const TWaveSkipSource* skip, const TCustomVal* givenOld,
                        const TCustomVal* givenNew, bool given) {
  // The loop runs over elements of the dependant, while the context values below are read at the
  // source's own element. With three target elements and no element option, one change is
  // delivered three times from the same source value.
  for (int32_t element : WaveKindElements(SocketWaveKind(socket), source.Element, SocketTargetCount(socket))) {
    bool unfinished = false;
    std::unique_ptr<TCustomVal> oldValue, newValue;
    // Outside wpSet the given pair is final, a null side included, and nothing is read. In wpSet a
    // null side means unknown and is read through its context link.
    if (given && phase != wpSet) {
      oldValue = TCustomVal::Clone(givenOld, true);
      newValue = TCustomVal::Clone(givenNew, true);
    } else if (given) {
      oldValue = givenOld ? TCustomVal::Clone(givenOld, true)
                          : SwReadContext(engine, source, socket.GetCtxA, socket.GetCtxS, source.Element, false, unfinished);
      newValue = givenNew ? TCustomVal::Clone(givenNew, true)
                          : SwReadContext(engine, source, socket.GetCtxA2, socket.GetCtxS2, source.Element, true, unfinished);
    } else {
      if (phase == wpSet || !source.Rec) {
        oldValue = SwReadContext(engine, source, socket.GetCtxA, socket.GetCtxS, source.Element, false, unfinished);
        newValue = SwReadContext(engine, source, socket.GetCtxA2, socket.GetCtxS2, source.Element, true, unfinished);
      } else {
        // One value is enough outside wpSet. It goes into newValue even for an unset phase,
        // because SwDirectData and the iteration look there first.
        newValue = SwReadContext(engine, source, socket.GetCtxA2, socket.GetCtxS2, source.Element,
                                 phase == wpReset || phase == wpResetNil, unfinished);
      }
    }
    // A source still being calculated gives no dependable value, so nothing is sent for this
    // element.
    if (unfinished) continue;
    if (!socket.SetS) continue;
    std::optional<TSwIteration> iteration =
        SwStartIteration(source, socket, phase, elementLevel, element, oldValue.get(), newValue.get());
    TSetIterator walk(&engine, source.Object, socket.SetA, socket.SetS, element);
    while (walk.Next()) {
      // Comes before the tests below, so that a dependant passed over there still counts in the
      // numbering and in results that build up from step to step.
      if (iteration) SwIterationStep(*iteration, walk, walk.FoundAttr);
      TSocket* found = walk.FoundSocket;
      TStructValEx* object = SwEngineView(walk.FoundObject);
      if (!found || !walk.FoundAttr || !object) continue;
      // Socket, element and object must all match. A reverse write uses this to keep the source's
      // wave from coming back to the very socket it was written through; other sockets of the same
      // object are still served.
      if (skip && skip->Socket == found && skip->Element == SwTargetElement(*found, element) &&
          SwSameObject(skip->Object, object))
        continue;
      TAttr& attr = SwOwnAttr(*object, *walk.FoundAttr);
      if (SwSocketFlagged(attr, *found)) continue;
      if (found->IsOutgoing()) {
        // A dependant that passes the value on.
        SwContinueFrom(engine, object, &attr, *found, phase, skip, newValue ? newValue.get() : oldValue.get(), element);
        continue;
      }
      // Built anew for each dependant: the iteration's result belongs to the step just made, and
      // the direct way runs the functional again.
      std::unique_ptr<TInImpulseData> data =
          iteration ? SwIterationData(*iteration, phase)
                    : SwDirectData(source, socket, phase, elementLevel, element, oldValue.get(), newValue.get());
      if (!data) continue;
      auto impulse = std::make_unique<TFullIncomingImpulse>(source.Object, data.get(), element,
                                                             SwOwnedRef(TCustomVal::Clone(newValue.get(), true)), 0,
                                                             nullptr);
      SwDeliver(engine, object, &attr, *found, std::move(impulse), element);
    }
  }
}

// Null when the attribute has no functional of the kind or it is not a calculating one; the
// callers take both as nothing to run.
TCalcIncomingFunc* SwCalcFunc(const TAttr& attr, uint8_t kind) {
  return dynamic_cast<TCalcIncomingFunc*>(attr.GetInFunc(kind));
}

// Ends the modification without taking its result over. It does not rethrow, so the caller has to.
// An ETransactError is not logged here even when logging is asked for.
void SwFinishFailed(TDataEngine& engine, std::unique_ptr<TModifyCustom>& rec, const std::exception& error,
                    bool logFirst) {
  if (logFirst && !dynamic_cast<const ETransactError*>(&error)) WriteDataEngineLog(error.what());
  engine.EndSlotModify(rec, false, nullptr, nullptr, false);
}

// Runs the functional fully in a modification of its own; answers the record still open (the caller ends it).
std::unique_ptr<TModifyCustom> SwCalcFully(TDataEngine& engine, TStructValEx& object, TAttr& attr,
                                           TFullIncomingImpulse* impulse, uint8_t kind, TCalcIncomingFunc& func,
                                           int32_t element) {
  std::unique_ptr<TModifyCustom> rec = engine.BeginSlotModify(object, attr, false, false, element);
  try {
    TFullInExec exec(*rec, kind, impulse, 0);
    exec.FullRecalc = 1;
    // Full calculation is stated both in the record and in the call argument, and the two have to
    // agree, as they also do in ApplyImpulse.
    func.CalcResult(exec, kCalcFull);
  } catch (const std::exception& error) {
    SwFinishFailed(engine, rec, error, false);
    throw;
  }
  return rec;
}

// Returns normally in re-execution mode after logging the violation, so the code behind a call
// must be able to go on with a value that breaks the limit.
void SwRaiseLimit(TStructValEx& object, TAttr& attr, int32_t element, const std::string& reason) {
  ETransactError error(std::string(kLimitViolationPrefix) + reason, SwObjectAddr(object), &attr, element, false);
  if (ThreadContext && ThreadContext->ReexecMode) {
    WriteDataEngineLog(error.FullText());
    return;
  }
  throw error;
}

// The wave lowers its depth before it propagates; the propagation counts as one level more, so that a
// chain of dependants, and a loop through sockets, meets the loop trap at depth 201 instead of running
// the thread's stack out.
class TPropagationLevel {
 public:
  explicit TPropagationLevel(TSessionContext* context) : context_(context) {
    // Raised in the constructor and lowered in the destructor, so the depth is right again when a
    // dependant's error unwinds through here. Without a session context nothing is counted.
    if (context_) context_->EnterWave();
  }
  ~TPropagationLevel() {
    if (context_) context_->LeaveWave();
  }
  TPropagationLevel(const TPropagationLevel&) = delete;
  TPropagationLevel& operator=(const TPropagationLevel&) = delete;

 private:
  TSessionContext* context_;
};

void SocketWalkSeam(TDataEngine& engine, TModifyCustom& rec, const TWaveSkipSource* skip) {
  // An attribute without sockets returns before the level is raised and so adds nothing to the
  // depth.
  if (rec.Attr().GetSocketOrder().empty()) return;
  TPropagationLevel level(rec.Context);
  // Serves the sockets that work on the whole value. Those that work on single list elements get
  // their turn in ElementWave, at each change of an element.
  RunSockets(engine, rec, false, skip);
}

bool ReverseSeam(TDataEngine& engine, TModifyCustom& rec) {
  TPropagationLevel level(rec.Context);
  return RunReverseSockets(engine, rec);
}

void ElementWaveSeam(TInExec& rec) { ElementWave(SessionDataEngine(), rec); }

bool EngineInFuncApplicable(TDataEngine& engine, TStructValEx* object, TAttr& attr, uint8_t kind, int32_t element) {
  return InFuncApplicable(engine, object, attr, kind, element);
}

}  // namespace

// ---- what the engine derives of a socket ----

TAttr* SocketTargetAttr(const TSocket& socket) {
  // Follows the set links up to the main socket and keeps the last attribute passed. If the
  // socket's link is no main socket and has its own link to a main one, the answer is the
  // attribute named by that middle link. The bound of 64 steps ends a chain that runs in a circle.
  TAttr* attr = socket.SetA;
  const TSocket* link = socket.SetS;
  for (int guard = 0; link && !link->IsMain() && link->SetS && guard < 64; ++guard) {
    attr = link->SetA;
    link = link->SetS;
  }
  return attr;
}

int32_t SocketTargetCount(const TSocket& socket) {
  TAttr* target = SocketTargetAttr(socket);
  return target && target->IsArray() ? target->ElementCount : 0;
}

bool SocketIsElementWise(const TSocket& socket) {
  TAttr* target = SocketTargetAttr(socket);
  return target && target->IsArray();
}

// Splits an attribute's sockets into two groups, so that RunSockets serves a given socket in its
// element-level run or in its ordinary run, not in both.
bool SocketIsElementLevel(const TAttr& attr, const TSocket& socket) {
  return attr.IsList() && socket.IsOutgoing() && socket.HasOption(kSocketOptElemFromContext);
}

uint8_t SocketWaveKind(const TSocket& socket) {
  if (!SocketIsElementWise(socket)) return 2;
  return socket.HasOption(kSocketOptElemFromContext) ? 1 : 0;
}

// For own element 2 and a target of 3 elements, kind 0 gives 1, 2, 3, kind 1 gives 2 and kind 2
// gives the plain element 0. Kind 0 with a count of 0 gives an empty list and so no delivery.
std::vector<int32_t> WaveKindElements(uint8_t waveKind, int32_t ownElement, int32_t targetCount) {
  switch (waveKind) {
    case 0: {
      std::vector<int32_t> all;
      for (int32_t e = 1; e <= targetCount; ++e) all.push_back(e);
      return all;
    }
    case 1: return {ownElement};
    case 2: return {0};
    default: RaiseCaseOutOfRange(kWaveKindCase);
  }
}

bool SocketEmitsKind(const TSocket& socket, uint8_t emitKind) {
  switch (emitKind) {
    case 0: return socket.HasOption(kSocketOptEmitUnset);
    case 2: return socket.HasOption(kSocketOptEmitSet);
    case 4: return socket.HasOption(kSocketOptEmitReset);
    default: RaiseCaseOutOfRange(kEmitKindCase);
  }
}

// The two Nil phases have no option of their own: a socket that emits on unset also serves
// wpUnsetNil, and one that emits on reset also serves wpResetNil.
uint8_t PhaseEmitKind(uint8_t phase) {
  switch (phase) {
    case wpUnset:
    case wpUnsetNil: return 0;
    case wpSet: return 2;
    case wpResetNil:
    case wpReset: return 4;
    default: RaiseCaseOutOfRange(kTransportPhaseCase);
  }
}

bool IsPrimaryAttr(const TStructValEx& object, const TAttr& attr) {
  if (attr.TypeSocketMark != 0) return true;
  // Compared by IDA, so a redefinition of the primary attribute in another type counts as well.
  // RunSockets runs the Nil phases for primary attributes alone.
  return object.Type && object.Type->PrimaryAttr && object.Type->PrimaryAttr->IDA == attr.IDA;
}

bool SocketServes(TModifyCustom& rec, const TSocket& socket, uint8_t phase, bool elementLevel) {
  if (!socket.IsOutgoing()) return false;
  if (!SocketEmitsKind(socket, PhaseEmitKind(phase))) return false;
  TAttr& attr = rec.Attr();
  if (SocketIsElementLevel(attr, socket) != elementLevel) return false;
  // Element 0 on the socket stands for every element of the attribute; another number has to be
  // the modified one.
  if (socket.Elem != 0 && socket.Elem != rec.GetElem()) return false;
  TModifier& modifier = rec.GetModifier();
  // Hiding or showing leaves the value itself unchanged, so just the transports, which carry
  // values to and from objects, react to it.
  if (dynamic_cast<TValueStateModifier*>(&modifier) && !socket.IsTransport()) return false;
  if (SwSocketFlagged(attr, socket)) return false;
  if (auto* func = dynamic_cast<TOutgoingFunc*>(socket.GetOutFunc())) {
    // The functional is given the modifier alone and has to find the phase there, so the phase
    // must be set before this test, as RunSockets does. StopPropagation holds back just the
    // sockets that have no outgoing functional.
    if (!func->PassesPhase(modifier)) return false;
  } else if (modifier.StopPropagation != 0) {
    return false;
  }
  if (attr.isObjHEntry() && !HeldByOwner(rec.Object())) return false;
  return true;
}

// ---- the propagation ----

void RunSockets(TDataEngine& engine, TModifyCustom& rec, bool elementLevel, const TWaveSkipSource* skip) {
  TAttr& attr = rec.Attr();
  const std::vector<TSocket*> order = attr.GetSocketOrder();  // a copy: a dependant's wave may sort again
  if (order.empty()) return;
  TModifier& modifier = rec.GetModifier();
  auto* list = dynamic_cast<TListModifier*>(&modifier);
  const bool deleting = list && list->ChangeKind == lmkDelete;
  const bool primary = IsPrimaryAttr(rec.Object(), attr);
  // The order withdraws before it adds. For an attribute that is not primary, a plain change runs
  // unset, set, reset; a list delete runs unset, set; any other list change runs set, reset. A
  // primary attribute gets the Nil phases in addition, wpResetNil beside wpUnset and wpUnsetNil
  // beside wpReset.
  static constexpr uint8_t kPhases[] = {wpUnset, wpResetNil, wpSet, wpUnsetNil, wpReset};
  for (const uint8_t phase : kPhases) {
    if ((phase == wpResetNil || phase == wpUnsetNil) && !primary) continue;
    if ((phase == wpUnset || phase == wpResetNil) && list && !deleting) continue;
    if ((phase == wpUnsetNil || phase == wpReset) && deleting) continue;
    modifier.Phase = phase;
    for (TSocket* socket : order) {
      if (!socket || !SocketServes(rec, *socket, phase, elementLevel)) continue;
      const TSockets& map = attr.Sockets();
      modifier.SetSocketBound(map.HasSlot(socket->IDS) ? map.GetOrder(socket->IDS) : 0);
      rec.Park();
      switch (phase) {
        case wpSet:
          // A main socket works on old and new value together and belongs to wpSet alone.
          // Parameter and transport sockets belong to the other phases, so an emit option that
          // does not fit the socket's kind ends in an error.
          if (!socket->IsMain()) RaiseCaseOutOfRange(kSocketKindSet);
          {
            TWaveSource source{&rec.Object(), &attr, &rec, rec.GetElem()};
            DeliverThroughMain(engine, source, *socket, phase, elementLevel, skip, nullptr, nullptr, false);
          }
          break;
        default: {
          const TWaveValueSide side = phase == wpUnset   ? TWaveValueSide::Old
                                      : phase == wpReset ? TWaveValueSide::New
                                                         : TWaveValueSide::Empty;
          if (socket->IsParam())
            DeliverParam(engine, rec, *socket, phase, side, skip);
          else if (socket->IsTransport())
            DeliverTransport(engine, rec, *socket, phase, skip);
          else
            RaiseCaseOutOfRange(kSocketKindUnset);
        }
      }
    }
  }
}

void ApplyImpulse(TDataEngine& engine, TStructValEx& object, TAttr& attr, TFullIncomingImpulse& impulse,
                  int32_t element) {
  ++tImpulseCount;
  TSocket* socket = impulse.Socket;
  if (!socket) return;
  if (SwSocketFlagged(attr, *socket)) return;
  // The element comes from the delivery and may be a number of the source's array; a dependant
  // that is no array has one slot, at 0.
  if (!attr.IsArray()) element = 0;
  const uint8_t fill = object.GetState(attr.IDA, element);
  // The option lets a dependant ignore impulses that reach it while its own slot is under
  // modification, as happens when a wave comes back to where it started.
  if (socket->HasOption(kSocketOptIgnoreWhileModified) && fill == kFillParked) return;
  switch (socket->FuncKind) {
    // A limit calculates nothing: the stored value is read again and checked against the
    // condition, since the impulse may have changed what the condition depends on.
    case kLimitFunc: {
      auto* limit = dynamic_cast<TLimitIncomingFunc*>(attr.GetInFunc(kLimitFunc));
      if (!limit) return;
      TWavePnt point(&object, kLimitFunc, element, attr.IDA);
      point.SetAttr(&attr);
      std::unique_ptr<TCustomVal> value = engine.ReadSlot(object, attr, element, nullptr, nullptr);
      TLimitCondParams rec;
      rec.Point = &point;
      rec.Value = value.get();
      rec.Attr = &attr;
      if (!limit->CheckCondition(rec)) SwRaiseLimit(object, attr, element, rec.ErrorText);
      return;
    }
    case kInitFunc: {
      // Init supplies a starting value, so a slot that already holds something keeps it.
      if (!IsNoValueFill(fill)) return;
      if (TCalcIncomingFunc* init = SwCalcFunc(attr, kInitFunc))
        RunInFunc(engine, object, attr, false, &impulse, kInitFunc, *init, element);
      return;
    }
    case kCalcFunc: {
      TCalcIncomingFunc* calc = SwCalcFunc(attr, kCalcFunc);
      if (!calc) return;
      TSessionContext* context = ThreadContext;
      const int32_t threshold = engine.Params().LogInFuncCalcTime;
      const uint64_t started = platform::Clock().TickMs();
      TWavePnt point(&object, kCalcFunc, element, attr.IDA);
      point.SetAttr(&attr);
      // An impulse can only adjust a value that is there and exact enough. With no value, with
      // Store 1, or when the functional would lose exactness against its source, everything is
      // computed from the sources again.
      const bool full = IsNoValueFill(fill) || attr.Store == 1 ||
                        calc->LosesExactness(point, socket->FuncParam, socket->GetA ? socket->GetA->Exactness : 0);
      std::unique_ptr<TModifyCustom> rec = engine.BeginSlotModify(object, attr, false, false, element);
      try {
        TFullInExec exec(*rec, kCalcFunc, &impulse, 0);
        exec.FullRecalc = full ? 1 : 0;
        calc->CalcResult(exec, full ? kCalcFull : kCalcByImpulse);
      } catch (const std::exception& error) {
        // The open modification has to be ended before the error leaves, or the slot would stay
        // under modification.
        SwFinishFailed(engine, rec, error, true);
        throw;
      }
      engine.EndSlotModify(rec, true, nullptr, nullptr, false);
      if (threshold > 0) {
        // Measured from before the modification began until after it ended, so whatever ending it
        // sets off counts too. A threshold of 0 or less turns the message off.
        const uint64_t took = platform::Clock().TickMs() - started;
        if (took > static_cast<uint64_t>(threshold)) {
          std::string funcName;
          calc->GetName(funcName);
          WriteDataEngineLog(Format(kSlowInFuncFmt, {context ? context->LogIndent : std::string(),
                                                     static_cast<int32_t>(took), object.GetAddrText(),
                                                     object.Type ? object.Type->name : std::string(),
                                                     attr.GetCaption(), funcName}));
        }
      }
      return;
    }
    default: return;
  }
}

void RunInFunc(TDataEngine& engine, TStructValEx& object, TAttr& attr, bool check, TFullIncomingImpulse* impulse,
               uint8_t kind, TCalcIncomingFunc& func, int32_t element) {
  // An impulse belongs to the functional its socket feeds; one meant for another kind is ignored.
  if (impulse && impulse->Socket && impulse->Socket->FuncKind != kind) return;
  if (check && !CallInFuncApplicable(engine, &object, attr, kind, element)) return;
  const uint8_t fill = object.GetState(attr.IDA, element);
  // A recalculation without an impulse of a stored, single, non-class value first computes on
  // trial. If 5 is stored and 5 comes out, the trial is dropped and no dependant hears of it. If 7
  // comes out, the slot is cleared and computed once more.
  const bool reset = !impulse && attr.IsSingle() && !(attr.AType && attr.AType->IsClass()) && attr.Store == 0 &&
                     fill == kFillValue;
  // Done after the fill was read, so a slot that was never filled does not count as holding a
  // value in the test above.
  if (fill == kFillNever) object.SetState(attr.IDA, element, kFillEmpty);
  std::unique_ptr<TModifyCustom> rec = SwCalcFully(engine, object, attr, impulse, kind, func, element);
  if (!reset) {
    engine.EndSlotModify(rec, true, nullptr, nullptr, false);
    return;
  }
  bool differs = false;
  try {
    TModifier& modifier = rec->GetModifier();
    // Brought to the attribute's exactness before comparing, so that digits the attribute does not
    // keep are not taken for a change.
    ApplyValExactness(modifier.GetNewValue(), attr.Exactness);
    std::unique_ptr<TCustomVal> stored = object.GetAttrVal(attr.IDA, element);
    differs = ValuesDiffer(stored.get(), modifier.GetNewValue());
  } catch (const std::exception& error) {
    SwFinishFailed(engine, rec, error, false);
    throw;
  }
  // The trial is dropped whatever the comparison says; the real result comes from the second
  // calculation.
  engine.EndSlotModify(rec, false, nullptr, nullptr, false);
  if (!differs) return;
  // Clear first, so that every dependant withdraws the old value, then compute again.
  std::unique_ptr<TModifyCustom> clear = engine.BeginSlotModify(object, attr, false, false, element);
  try {
    auto* single = dynamic_cast<TSingleModifier*>(&clear->GetModifier());
    if (single) {
      // Emptying a copy of the old value keeps its type; when there was no old value the new one
      // is simply none.
      std::unique_ptr<TCustomVal> emptied = TCustomVal::Clone(single->GetOldValue(), true);
      if (emptied) emptied->MakeEmpty();
      single->SetNewValue(std::move(emptied));
    }
  } catch (const std::exception& error) {
    SwFinishFailed(engine, clear, error, false);
    throw;
  }
  engine.EndSlotModify(clear, true, nullptr, nullptr, false);
  std::unique_ptr<TModifyCustom> again = SwCalcFully(engine, object, attr, impulse, kind, func, element);
  engine.EndSlotModify(again, true, nullptr, nullptr, false);
}

void ElementWave(TDataEngine& engine, TInExec& exec) {
  // Any other kind of execution record holds no modification to propagate, so nothing happens for
  // it.
  if (auto* full = dynamic_cast<TFullInExec*>(&exec)) ListElementWave(engine, full->Record());
}

void ListElementWave(TDataEngine& engine, TModifyCustom& rec) {
  auto* list = dynamic_cast<TListModifier*>(rec.PeekModifier());
  if (list) list->Changed = 1;
  TAttr& attr = rec.Attr();
  // The limit is checked before the dependants hear of the element, so a refused element does not
  // spread. In re-execution mode the violation is logged and the wave goes on.
  if (auto* limit = dynamic_cast<TLimitIncomingFunc*>(attr.GetInFunc(kLimitFunc))) {
    TLimitValParams params;
    params.Point = &rec;
    params.Modifier = &rec.GetModifier();
    if (!limit->CheckValue(params)) SwRaiseLimit(rec.Object(), attr, rec.GetElem(), params.ErrorText);
  }
  bool elementSockets = false;
  for (TSocket* socket : attr.GetSocketOrder())
    if (socket && SocketIsElementLevel(attr, *socket)) elementSockets = true;
  if (elementSockets) {
    TModifier& modifier = rec.GetModifier();
    // RunSockets leaves its last phase in the modifier. The functional that is still filling the
    // list needs its own phase back, hence the copy.
    const uint8_t phase = modifier.Phase;
    RunSockets(engine, rec, true, nullptr);
    modifier.Phase = phase;
  }
}

// Answers true as soon as one source has really changed. The sockets are independent of each
// other, each asking the functional for its own wanted value.
bool RunReverseSockets(TDataEngine& engine, TModifyCustom& rec) {
  TAttr& attr = rec.Attr();
  auto* calc = SwCalcFunc(attr, kCalcFunc);
  if (!calc) return false;
  TStructValEx& object = rec.Object();
  bool done = false;
  for (TSocket* socket = nullptr; NextReverseSocket(socket, attr, rec.GetElem());) {
    TModifier& modifier = rec.GetModifier();
    TWavePnt point(&object, kCalcFunc, rec.GetElem(), attr.IDA);
    point.SetAttr(&attr);
    TReverseParamRec request;
    request.Modification = &point;
    request.N = socket->FuncParam;
    request.Modifier = &modifier;
    std::unique_ptr<TCustomVal> wanted = calc->ReverseParam(request);
    // Every current value of the parameter from its other sockets adjusts the value still wanted: the
    // reversed socket's own source is the one being written, its value is not taken away (with the
    // parameter enumeration of the engine installed; without it there is nothing to enumerate).
    if (!calc->ReverseOnlyThroughSocket() && HasParamSourceWalker()) {
      // For a functional that sums, with 10 written to the result and another source at 4, the
      // wanted value starts at 10 and becomes 6 for the reversed source. The reversed socket is
      // excluded, or its old value would be taken off too.
      std::unique_ptr<TGetParamState> sources = OpenSources(point, socket->FuncParam, socket);
      while (NextSource(*sources)) {
        TReverseSourceRec adjust;
        adjust.Point = &point;
        adjust.N = socket->FuncParam;
        // The wanted value is moved into the record and back, so ReverseSource may replace it, and
        // it is null here while the call runs.
        adjust.Wanted = std::move(wanted);
        adjust.SourceValue = sources->Value;
        adjust.SourceKey = sources->Key;
        calc->ReverseSource(adjust);
        wanted = std::move(adjust.Wanted);
      }
    }
    const bool iterative = calc->IsIterativeReverseParam(socket->FuncParam);
    std::unique_ptr<TIterativeReverseParams> iteration;
    // Stays true when the functional has no declaration or the parameter number lies outside the
    // declared ones, which count from 1.
    bool readSources = true;
    if (const TInFuncDecl* decl = calc->GetInFuncDecl();
        decl && socket->FuncParam >= 1 && socket->FuncParam <= decl->Params.GetCount())
      readSources = decl->Params.GetParam(socket->FuncParam).ReadSourcesOnReverse != 0;
    if (iterative) {
      iteration = std::make_unique<TIterativeReverseParams>();
      iteration->Modification = &point;
      iteration->N = socket->FuncParam;
      iteration->Modifier = &modifier;
      TAttr* far = socket->GetA;
      // Runs down the get links to the last attribute named, because the written value ends up
      // there and its exactness governs how the value is divided up. Without a get attribute the
      // own exactness is used.
      for (TSocket* link = socket->GetS; link && link->GetA; link = link->GetS) far = link->GetA;
      iteration->Exactness = far ? far->Exactness : attr.Exactness;
      calc->BeginIterativeReverse(*iteration);
    }
    int32_t element = 0;
    switch (SocketWaveKind(*socket)) {
      // One wanted value cannot be spread over all elements of an array, so this kind is refused;
      // the other two lead to a single element.
      case 0: RaiseKxError(kReverseBadBranch);
      case 1: element = rec.GetElem(); break;
      case 2: element = 0; break;
      default: RaiseCaseOutOfRange(kReverseWaveKindCase);
    }
    // The reverse source must be finished.
    if (socket->GetCtxA) {
      bool unfinished = false;
      // Read for the flag alone; the value is thrown away. Writing back through a source that is
      // still being calculated is refused with an error.
      engine.ReadSlot(object, SwOwnAttr(object, *socket->GetCtxA), socket->GetElem(element), socket->GetCtxS,
                      &unfinished);
      if (unfinished)
        throw ETransactError(std::string(kReverseSourceUnfinished), SwObjectAddr(object), &attr, element, false);
    }
    if (!socket->GetS) continue;
    // Writing the source starts a wave that would arrive at this same socket and element and
    // recalculate the value just entered; the wave passes over this one place.
    TWaveSkipSource skip{&object, rec.GetElem(), socket};
    TGetIterator walk(&engine, &object, &attr, socket, element);
    // The walk looks for places to write to, and just the found object, attribute and socket are
    // used.
    walk.NoEvaluation = 1;
    while (walk.Next()) {
      TStructValEx* target = SwEngineView(walk.FoundObject);
      if (!target || !walk.FoundAttr || !walk.FoundSocket) continue;
      TAttr& targetAttr = SwOwnAttr(*target, *walk.FoundAttr);
      auto* func = dynamic_cast<TOutgoingFunc*>(walk.FoundSocket->GetOutFunc());
      std::unique_ptr<TOutgoingFunc> standard;
      if (!func) {
        const TFuncManager& registry = TFuncManager::Instance();
        // A source socket without its own outgoing functional is written through the registry's
        // default for a list or a single value, made for this one write and freed after it.
        std::unique_ptr<TFuncEx> made =
            registry.CreateFunc(kFuncKindOutgoing, registry.OutFuncOrDefault(0, targetAttr.IsList()));
        // Ownership moves only when the type fits; otherwise the created functional is freed and
        // this source is passed over.
        if (dynamic_cast<TOutgoingFunc*>(made.get())) standard.reset(static_cast<TOutgoingFunc*>(made.release()));
        func = standard.get();
      }
      if (!func) continue;
      const int32_t targetElement = walk.FoundSocket->GetElem(element);
      std::unique_ptr<TAtomVal> stepResult;
      TCustomVal* value = wanted.get();
      if (iteration) {
        // The source's current value, when the parameter reads its sources on a reverse.
        std::unique_ptr<TCustomVal> current =
            readSources ? engine.ReadSlot(*target, targetAttr, targetElement, nullptr, nullptr) : nullptr;
        iteration->Current = current.get();
        iteration->Base = nullptr;
        calc->IterativeReverseStep(*iteration);
        // Every source gets its own share here, while without iteration all of them get the same
        // wanted value. The share must live until ReverseOutFunc has returned, because the impulse
        // points to it.
        stepResult = std::move(iteration->Result);
        value = stepResult.get();
        // The current value dies with this block, so the pointer to it must not stay in the
        // iteration record.
        iteration->Current = nullptr;
      }
      TSingleReverseImpulse impulse(value);
      bool changed = false;
      engine.ReverseOutFunc(*target, targetAttr, &changed, &skip, impulse, *func, targetElement);
      if (changed) done = true;
    }
  }
  return done;
}

// Must run before the first modification that is to propagate, since the engine reaches the
// functions above through these four pointers.
void InstallSocketWave() {
  SetWaveSocketWalk(&SocketWalkSeam);
  SetWaveReverseSockets(&ReverseSeam);
  SetListElementWave(&ElementWaveSeam);
  SetInFuncApplicable(&EngineInFuncApplicable);
}

// From here on CallInFuncApplicable raises, so no modification that checks its sources may follow.
void UninstallSocketWave() {
  SetInFuncApplicable(nullptr);
  SetListElementWave(nullptr);
  SetWaveReverseSockets(nullptr);
  SetWaveSocketWalk(nullptr);
}

// Gives back the function installed before, so a caller can put it in for a time and restore it.
TInFuncApplicableFn SetInFuncApplicable(TInFuncApplicableFn fn) { return std::exchange(gInFuncApplicable, fn); }

bool CallInFuncApplicable(TDataEngine& engine, TStructValEx* object, TAttr& attr, uint8_t kind, int32_t element) {
  // A missing function is an error, not a no: taking it for not applicable would silently leave
  // values uncalculated.
  if (!gInFuncApplicable) RaiseKxError(kInFuncApplicableMissing);
  return gInFuncApplicable(engine, object, attr, kind, element);
}

// A reference, so that a caller can also reset the count; it reaches the count of its own thread
// alone.
uint64_t& ImpulseCounter() { return tImpulseCount; }

// A slot's data state changes in its own modification; a slot marked for recalculation then runs its
// Calc functional (the propagation unit's step, so it lives here beside RunInFunc).
void TDataEngine::SetValueState(TStructValEx& object, int32_t ida, bool hidden, int32_t element) {
  TAttr* attr = object.GetAttr(ida);
  if (!attr) RaiseKxErrorFmt(kNoAttributeFmt, {object.Type ? object.Type->name : std::string(), ida});
  try {
    if (object.GetDataState(ida, element) != hidden) {
      std::unique_ptr<TModifyCustom> modify = BeginSlotModify(object, *attr, false, true, element);
      // The cast relies on the state flag passed to BeginSlotModify, which asks for a record of
      // this type. The target has to be in place before GetModifier is called.
      static_cast<TStateModify&>(*modify).TargetState = hidden ? 1 : 0;
      try {
        // Called for its effect alone; if it fails, the record is ended as undone before the error
        // goes on.
        modify->GetModifier();
      } catch (...) {
        EndSlotModify(modify, false, nullptr, nullptr, false);
        throw;
      }
      EndSlotModify(modify, true, nullptr, nullptr, false);
    }
    // Looked at even when the state did not change. The mark is cleared before the run, so the
    // recalculation does not find it set, and the functional runs only if it has a live source.
    if (object.GetRecalcNeeded(ida, element)) {
      WriteDataEngineLog(kRecalcByFlag);
      object.SetRecalcNeeded(ida, element, false);
      if (auto* calc = dynamic_cast<TCalcIncomingFunc*>(attr->GetInFunc(kCalcFunc)))
        RunInFunc(*this, object, *attr, true, nullptr, kCalcFunc, *calc, element);
    }
  } catch (const std::exception&) {
    // Names the object and attribute in the log and passes the error on, so nested calls leave a
    // trail from the innermost slot outward.
    WriteDataEngineLog(object.GetCaption() + " " + attr->Name);
    throw;
  }
}

}  // namespace kx
