/*
 * Walks object links and values lazily, one result per call of Next. The link iterators read the
 * attribute of a start object, open the addresses found there one by one, and put a nested
 * iterator on each object whose socket has a further link, so a chain of links becomes a chain of
 * iterators. Whatever the innermost one finds is passed outward through OnFound, which may also
 * turn a result down. The outgoing iterator computes a functional's result at the innermost link,
 * and for in-memory functionals runs a set iterator back over the same link. The value iterators
 * at the end flatten elements, lists and addresses into single values or objects.
 */
#include "engine/iterators.h"

#include "engine/struct_val.h"
#include "engine/wave_point.h"
#include "foundation/errors.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/out_func_records.h"
#include "objmodel/types.h"

namespace kx {

namespace {

const TAtomDataAddr* IterAddrOf(const TCustomVal* value) {
  // Both casts accept null, so a missing value, a list or an atom of another kind all answer none.
  const auto* atomView = dynamic_cast<const TAtomVal*>(value);
  return atomView ? dynamic_cast<const TAtomDataAddr*>(atomView->GetValue()) : nullptr;
}

// The object's type: the view's own, else the filter's declaration's type of that IDT.
const TType* IterTypeOf(TStructVal& object, const TType& filter) {
  if (object.Type) return object.Type;
  TDeclaration* declaration = filter.GetDeclaration();
  return declaration ? declaration->GetType(object.GetIDT()) : nullptr;
}

// CompareData answers 1 for equal addresses (0 less, 2 greater).
bool IterSameObject(const TAtomDataAddr& a, const TAtomDataAddr& b) { return a.CompareData(b) == 1; }

// A computed result may borrow the views of its request (the stored value the read made, the context
// values), which go before the result does: a reference to the stored value takes that view over, any
// other borrowed view is replaced by a detached copy.
std::unique_ptr<TValRef> IterOwnedResult(std::unique_ptr<TValRef> ref, std::unique_ptr<TCustomVal>& stored) {
  // Order matters when value and key both refer to the stored view: the value, handled first,
  // takes the view and leaves `stored` empty, so the key no longer matches it and gets a copy.
  // Otherwise two references would own one view.
  if (!ref || ref->Owned() || !ref->GetVal()) return ref;
  if (ref->GetVal() == stored.get()) {
    stored.release();
  } else {
    ref->SetVal(TCustomVal::Clone(ref->GetVal(), true).release());
  }
  ref->SetOwned(true);
  return ref;
}

}  // namespace

// Reads one attribute element, through the engine when there is one and the object is an engine
// view, else from the view itself, where the socket plays no part. `unfinished` is only ever set,
// not cleared, so a caller can gather it over several reads but must start it at false.
std::unique_ptr<TCustomVal> IterReadValue(TDataEngine* engine, TStructVal& object, TAttr& attr, int32_t element,
                                          TSocket* socket, bool& unfinished) {
  if (engine) {
    if (auto* engineView = dynamic_cast<TStructValEx*>(&object)) {
      bool slotUnfinished = false;
      std::unique_ptr<TCustomVal> value = engine->ReadSlot(*engineView, attr, element, socket, &slotUnfinished);
      if (slotUnfinished) unfinished = true;
      return value;
    }
  }
  return object.GetAttrVal(attr.IDA, element);
}

// ---- TCustomIterator ----

TCustomIterator::TCustomIterator(TDataEngine* engine, TStructVal* start, TAttr* attr, TSocket* socket,
                                 int32_t element)
    : engine_(engine), start_(start), attr_(attr), socket_(socket), element_(element) {}

TCustomIterator::~TCustomIterator() = default;

// Makes the object behind an address atom current. Answers false for a null atom, an atom of
// another kind, object ID 0 or an object that cannot be opened; inside a list the caller then goes
// on to the next element.
bool TCustomIterator::YieldAddress(const TAtomValue* atom) {
  const auto* address = dynamic_cast<const TAtomDataAddr*>(atom);
  if (!address || address->GetObjectID() == 0) return false;
  // The address is copied because the atom belongs to the enumerated value, whose cursor moves on
  // while the current address is still needed.
  currentAddr_.reset(static_cast<TAtomDataAddr*>(TAtomValue::Clone(address).release()));
  current_ = TStructVal::CreateByAddr(*address);
  return current_ != nullptr;
}

// State 0 is before the first object, 1 means the list has elements left, 2 means nothing follows.
// A false answer therefore ends the walk only with state 2; with state 1 just this element had no
// object. A list of three addresses gives states 1, 1, 2.
bool TCustomIterator::NextObject() {
  current_.reset();
  currentAddr_.reset();
  switch (State) {
    case 0: {
      // Set before anything is examined, so that each early return below leaves the walk finished
      // and the value is not read again.
      State = 2;
      TCustomVal* value = enumerated_.get();
      if (!value) return false;
      if (auto* embedded = dynamic_cast<TStructVal*>(value)) {
        // A transport socket yields the embedded object itself, unless the attribute has the
        // physic bit tested here; in the other cases the start object stands for its own embedded
        // part.
        const bool takeStart =
            !socket_->IsTransport() || (attr_ && (attr_->Physic & 0x08) != 0);
        TStructVal* source = takeStart ? start_ : embedded;
        if (!takeStart) {
          // An embedded object counts only when its own cell is filled.
          if (auto* engineView = dynamic_cast<TStructValEx*>(embedded)) {
            if (!engineView->HasPoint() || engineView->IsEmpty()) return false;
          }
        }
        std::unique_ptr<TCustomVal> copy = source->Clone(false);
        current_.reset(static_cast<TStructVal*>(copy.release()));
        return current_ != nullptr;
      }
      if (dynamic_cast<TAtomVal*>(value)) return YieldAddress(static_cast<TAtomVal*>(value)->GetValue());
      if (auto* list = dynamic_cast<TListVal*>(value)) {
        if (list->Count() == 0) return false;
        list->First();
        // The last element is yielded with state 2 already set, so the following call ends without
        // touching the list.
        State = list->IsAtLast() ? 2 : 1;
        return YieldAddress(list->GetData());
      }
      RaiseIfElseError(kIterUnexpectedValue);
    }
    case 1: {
      auto* list = dynamic_cast<TListVal*>(enumerated_.get());
      if (!list) RaiseKxError(kIterBranchNotExpected);
      list->MoveBy(1);
      State = list->IsAtLast() ? 2 : 1;
      return YieldAddress(list->GetData());
    }
    case 2:
      return false;
    default:
      RaiseCaseOutOfRange(kIterStateCase);
  }
}

// Needs a current object. The relation test applies only when both sides name one: a socket with
// relation 3 rejects an address with relation 5 but accepts one with relation 0, and an embedded
// object has no current address to test. Skip comes last since it may read values.
bool TCustomIterator::Accepts() {
  const uint32_t relation = SocketRelationNumber(*socket_);
  if (relation >= 1 && relation <= 255 && currentAddr_ && currentAddr_->GetRelation() != 0 &&
      currentAddr_->GetRelation() != relation)
    return false;
  if (socket_->LinkType) {
    const TType* type = IterTypeOf(*current_, *socket_->LinkType);
    if (!type || !type->InheritsFrom(socket_->LinkType)) return false;
  }
  return !Skip();
}

bool TCustomIterator::Next() {
  // Repeats only when OnFound declines a result; the nested iterator is kept, so the search
  // resumes right behind the declined object.
  for (;;) {
    bool found = false;
    if (State == 0 && !enumerated_) {
      if (Preset) {
        enumerated_ = Preset->Clone(false);
      } else if (socket_->IsMain() || socket_->IsParam()) {
        enumerated_ = start_->Clone(false);
      } else if (attr_) {
        bool unfinished = false;
        enumerated_ = IterReadValue(engine_, *start_, *attr_, socket_->GetElem(element_), socket_, unfinished);
        if (unfinished) Unfinished = 1;
      }
    }
    // The nested iterator works on a plain pointer to the current object, so it must be exhausted
    // and dropped before NextObject replaces that object.
    if (nested_) {
      if (nested_->Next()) found = true;
      else nested_.reset();
    }
    while (!found) {
      if (!NextObject()) {
        if (State == 2) break;
        continue;  // an element without an object inside a list
      }
      if (!Accepts()) continue;
      // No further link: this object is the result itself. No nested iterator exists at this
      // point, which is how OnFound tells an own result from a passed one.
      if (!NextLink()) {
        found = true;
        break;
      }
      nested_ = MakeNested();
      if (nested_ && nested_->Next()) found = true;
      else nested_.reset();
    }
    if (!found) return false;
    bool accept = true;
    OnFound(accept);
    if (accept) return true;
  }
}

// The found pointers are borrowed from this iterator or the nested one and hold only until the
// next call of Next.
void TCustomIterator::OnFound(bool& accept) {
  accept = true;
  if (nested_) {
    FoundObject = nested_->FoundObject;
    FoundAttr = nested_->FoundAttr;
    FoundSocket = nested_->FoundSocket;
    if (nested_->Unfinished) Unfinished = 1;
  } else {
    FoundObject = current_.get();
    FoundAttr = attr_;
    FoundSocket = socket_;
  }
}

// ---- TSetIterator ----

TSocket* TSetIterator::NextLink() { return socket_->IsMain() ? nullptr : socket_->SetS; }

std::unique_ptr<TCustomIterator> TSetIterator::MakeNested() {
  TSocket* link = socket_->SetS;
  return std::make_unique<TSetIterator>(engine_, Current(), socket_->SetA,
                                        link, element_, Relation);
}

// The relation comes from this iterator's own socket, even when the object was found deeper, while
// the context value is taken from the innermost link, where it was read on that link's start
// object.
void TSetIterator::OnFound(bool& accept) {
  Relation = SocketCarriesRelation(*socket_) ? static_cast<uint32_t>(element_) : 0;
  FoundValue.reset();
  if (auto* nested = dynamic_cast<TSetIterator*>(Nested())) {
    FoundValue = std::move(nested->FoundValue);
  } else if (socket_->GetCtxA) {
    bool unfinished = false;
    FoundValue = IterReadValue(engine_, *start_, *socket_->GetCtxA, socket_->GetElem(element_), socket_->GetCtxS,
                               unfinished);
    if (unfinished) Unfinished = 1;
  }
  TCustomIterator::OnFound(accept);
  accept = true;
}

// ---- TGetIterator ----

std::unique_ptr<TCustomIterator> TGetIterator::MakeNested() {
  TSocket* link = socket_->GetS;
  TAttr* attr = socket_->GetA;
  if (auto* engineView = dynamic_cast<TStructValEx*>(Current()))
    if (TAttr* own = engineView->MatchAttr(attr)) attr = own;
  auto nested = std::make_unique<TGetIterator>(engine_, Current(), attr, link, element_);
  nested->Impulse = Impulse;
  nested->FarValue = FarValue;
  nested->Target = Target;
  nested->TargetAddr = TargetAddr;
  nested->MarkRelation = MarkRelation;
  nested->Relation = Relation;
  nested->NoEvaluation = NoEvaluation;
  return nested;
}

// With an impulse, leaves out the object the impulse came from. Without one, leaves out objects
// whose attribute for the next link is empty, which spares a nested walk that would find nothing.
bool TGetIterator::Skip() {
  if (Impulse) {
    const TAtomDataAddr* own = nullptr;
    if (auto* engineView = dynamic_cast<TStructValEx*>(Impulse->Struct)) own = engineView->GetAddr();
    const TAtomDataAddr* here = CurrentAddr();
    if (!here)
      if (auto* engineView = dynamic_cast<TStructValEx*>(Current())) here = engineView->GetAddr();
    if (own && here) {
      if (IterSameObject(*own, *here)) return true;
      // The address reached through a link may carry a relation number that the impulse object's
      // address lacks. The comparison is repeated on a copy with relation 0, so the same object is
      // recognised and the current address stays unchanged.
      if (here->GetRelation() != 0) {
        auto cleared = TAtomDataAddr::CreateForObject(0);
        cleared->PutData(here->DataPtr(), here->DataSize());
        cleared->SetRelation(0);
        if (IterSameObject(*own, *cleared)) return true;
      }
      return false;
    }
    // Views without an engine address are compared by their address texts.
    return Impulse->Struct && Impulse->Struct->GetAddrText() == Current()->GetAddrText();
  }
  if (attr_ && socket_->GetA && socket_->GetS) {
    bool unfinished = false;
    std::unique_ptr<TCustomVal> value =
        IterReadValue(engine_, *Current(), *socket_->GetA, socket_->GetS->GetElem(element_), socket_->GetS, unfinished);
    return !value || value->IsEmpty();
  }
  return false;
}

// Computes the result for the current object from its stored value, the far value and the
// contexts. The request only borrows these views, so `stored` has to outlive the call and the
// results are made independent before returning. False makes OnFound decline the object.
bool TGetIterator::Compute(TFunctional& func) {
  auto* outFunc = dynamic_cast<TOutgoingFunc*>(&func);
  if (!outFunc) return false;
  TWavePnt point(Current(), 0, socket_->Elem, attr_ ? attr_->IDA : 0);
  bool unfinished = false;
  std::unique_ptr<TCustomVal> stored =
      attr_ ? IterReadValue(engine_, *Current(), *attr_, socket_->GetElem(element_), socket_, unfinished) : nullptr;
  if (unfinished) Unfinished = 1;
  TOutComputeRec request;
  request.Point = &point;
  request.Object = Current();
  request.StoredValue = stored.get();
  request.FarParam = FarValue;
  request.NearParam = Context1.get();
  request.NearParam2 = Context2.get();
  std::unique_ptr<TOutResult> result = outFunc->Compute(request);
  if (!result) {
    Result.reset();
    ResultKey.reset();
    return false;
  }
  Result = IterOwnedResult(result->TakeValue(), stored);
  ResultKey = IterOwnedResult(result->TakeKey(), stored);
  return true;
}

// Gets the result for one target by stepping the functional through the start object's set link up
// to and including that target. If the target is the third object, steps 1, 2 and 3 run and the
// walk stops there.
bool TGetIterator::IterateInMemory(TFunctional& func) {
  auto* outFunc = dynamic_cast<TOutgoingFunc*>(&func);
  if (!outFunc) return false;
  auto* point = new TWavePnt(start_, 0, socket_->Elem, attr_ ? attr_->IDA : 0);
  TMemIterateParams params;
  params.SetPoint(point, true);
  bool unfinished = false;
  if (attr_) params.SetSourceValue(IterReadValue(engine_, *start_, *attr_, socket_->GetElem(element_), socket_, unfinished));
  if (unfinished) Unfinished = 1;
  if (Context1) params.SetNear(Context1->MakeRef(false));
  if (FarValue) params.SetFar(FarValue->MakeRef(false));
  outFunc->BeginIteration(params);
  bool met = false;
  if (socket_->SetS) {
    TSetIterator walk(engine_, start_, socket_->SetA, socket_->SetS, element_);
    int32_t number = 0;
    while (walk.Next()) {
      ++number;
      params.ElementObject = walk.FoundObject;
      params.ElementNumber = number;
      // Lends the walk's value to the step; it is replaced by the next call of walk.Next.
      params.SetCurrent(walk.FoundValue ? walk.FoundValue->MakeRef(false) : nullptr);
      outFunc->IterationStep(params);
      const TAtomDataAddr* here = walk.CurrentAddr();
      if (!here)
        if (auto* engineView = dynamic_cast<TStructValEx*>(walk.FoundObject)) here = engineView->GetAddr();
      // Tested after the step, so the target itself contributes. Objects are matched by ID, and by
      // relation too when MarkRelation is set, since one object may then occur under several
      // relations.
      if (TargetAddr && here && here->GetObjectID() == TargetAddr->GetObjectID() &&
          (!MarkRelation || walk.Relation == Relation)) {
        met = true;
        break;
      }
    }
  }
  ResultKey.reset();
  if (met) {
    std::unique_ptr<TCustomVal> value = params.TakeResult();
    Result = std::make_unique<TValRef>(value.release(), true);
  } else {
    // The target was not reached, or there is no set link: the accumulated result is dropped in
    // favour of the functional's new result value, and the object still counts as computed.
    Result = std::make_unique<TValRef>(outFunc->NewResultValue(*params.Point).release(), true);
  }
  return true;
}

// Writes the relation into an address result, in place; results of other kinds are left alone. An
// explicit Relation wins over that of the current address, and when both are 0 the address stays
// as computed.
void TGetIterator::MarkResultRelation() {
  if (!MarkRelation && !SocketCarriesRelation(*socket_)) return;
  auto* atomView = dynamic_cast<TAtomVal*>(TValRef::GetVal(Result.get()));
  auto* address = atomView ? dynamic_cast<TAtomDataAddr*>(atomView->GetValue()) : nullptr;
  if (!address) return;
  if (Relation != 0) address->SetRelation(Relation);
  else if (CurrentAddr() && CurrentAddr()->GetRelation() != 0) address->SetRelation(CurrentAddr()->GetRelation());
}

void TGetIterator::OnFound(bool& accept) {
  // The functional has already run at the innermost link; the outer iterators only take over its
  // result and contexts.
  if (auto* nested = dynamic_cast<TGetIterator*>(Nested())) {
    Result = std::move(nested->Result);
    ResultKey = std::move(nested->ResultKey);
    Context1 = std::move(nested->Context1);
    Context2 = std::move(nested->Context2);
    TCustomIterator::OnFound(accept);
    return;
  }
  Context1.reset();
  Context2.reset();
  bool unfinished = false;
  // Contexts are read from the start object, not the found one, and before the functional runs
  // because both ways of computing use Context1.
  if (socket_->GetCtxA)
    Context1 = IterReadValue(engine_, *start_, *socket_->GetCtxA, socket_->GetElem(element_), socket_->GetCtxS,
                             unfinished);
  if (socket_->GetCtxA2)
    Context2 = IterReadValue(engine_, *start_, *socket_->GetCtxA2, socket_->GetElem(element_), socket_->GetCtxS2,
                             unfinished);
  if (unfinished) Unfinished = 1;
  TCustomIterator::OnFound(accept);
  if (NoEvaluation) return;
  TFunctional* func = socket_->GetOutFunc();
  if (!func) return;
  auto* outFunc = dynamic_cast<TOutgoingFunc*>(func);
  const auto* decl = outFunc ? dynamic_cast<const TOutFuncDecl*>(outFunc->Decl) : nullptr;
  const bool computed = decl && decl->IteratesInMemory ? IterateInMemory(*func) : Compute(*func);
  if (!computed) {
    accept = false;
    return;
  }
  MarkResultRelation();
}

// ---- value iterators ----

bool TAttrElmValsIterator::Next() {
  if (!started_) {
    started_ = true;
    if (attr_->IsArray()) {
      if (attr_->ElementCount <= 0) return false;
      Element = 1;
    } else {
      Element = 0;
    }
  } else if (attr_->IsArray() && Element >= 1 && Element < attr_->ElementCount) {
    ++Element;
  } else {
    Value.reset();
    Element = -1;
    return false;
  }
  bool unfinished = false;
  Value = IterReadValue(engine_, *object_, *attr_, Element, nullptr, unfinished);
  return true;
}

// Yields a value that is no list once, as it stands, and a list element by element as atom views.
// It moves the cursor of the list itself, so nothing else may reposition that list during the
// walk.
bool TValueValsIterator::Next() {
  if (ended_ || !value_) return false;
  auto* list = dynamic_cast<TListVal*>(value_);
  if (!started_) {
    started_ = true;
    if (!list) {
      single_ = true;
      return true;
    }
    if (list->Count() == 0) {
      ended_ = true;
      return false;
    }
    list->First();
    held_ = std::make_unique<TAtomVal>(list->GetData(), list->Type);
    return true;
  }
  if (!list || list->IsAtLast()) {
    ended_ = true;
    single_ = false;
    held_.reset();
    return false;
  }
  list->MoveBy(1);
  held_ = std::make_unique<TAtomVal>(list->GetData(), list->Type);
  return true;
}

bool TAllAttrValsIterator::Next() {
  for (;;) {
    if (values_ && values_->Next()) return true;
    // The inner iterator points into elements_.Value, which the next element replaces, so it goes
    // first. An element with no value or an empty list simply yields nothing and the loop moves
    // on.
    values_.reset();
    if (!elements_.Next()) return false;
    values_ = std::make_unique<TValueValsIterator>(elements_.Value.get());
  }
}

// Yields embedded objects as borrowed pointers and opens addresses into opened_, so an object is
// valid only until the next call. Empty addresses and objects that cannot be opened are passed
// over and not counted.
bool TDObjIterator::Next() {
  current_ = nullptr;
  while (!ended_ && values_->Next()) {
    TCustomVal* value = values_->Current();
    if (!value) break;  // an empty value reference ends the iteration
    if (auto* object = dynamic_cast<TStructVal*>(value)) {
      current_ = object;
    } else {
      const TAtomDataAddr* address = IterAddrOf(value);
      if (!address || address->GetObjectID() == 0) continue;
      opened_ = TStructVal::CreateByAddr(*address);
      current_ = opened_.get();
      if (!current_) continue;
    }
    ++Count;
    return true;
  }
  // Kept so that later calls answer false without advancing the values again, also after an empty
  // value reference stopped the walk early.
  ended_ = true;
  return false;
}

}  // namespace kx
