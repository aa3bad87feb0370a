/*
 * Works out from which list of objects a reference's value is to be picked. Exec computes a
 * starting state of four parts: the position on the call path, the source object, the one-step
 * path to its list, and the object to mark as chosen. Select_Exec and Up_Exec then move that state
 * down towards the reference or up away from it, while the Avail forms compute the same move
 * without storing it. Moves are computed into a TOutcome, and Store replaces the four parts
 * together. Filters are rebuilt from the owner's present values after a successful move, and the
 * fixed-value checks behind them report the object they found through the shared fixedIDO_.
 */
#include "scenario/ref_val_selector.h"

#include <algorithm>
#include <utility>

#include "engine/data_engine.h"
#include "engine/iterators.h"
#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "functionals/in_direct_func.h"
#include "functionals/out_equal_funcs.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

inline constexpr std::string_view kRvselNoConstructor = "Нет конструктора метаданных"_cp;
inline constexpr std::string_view kRvselNoPrime = "Не задан объект или путь выбираемой ссылки"_cp;

// Raises instead of answering null, so the helpers below can use the reference without a check of
// their own.
TOMMetaConstructor& RvselConstructor() {
  TOMMetaConstructor* constructor = GetMetaConstructor();
  if (!constructor) RaiseKxError(kRvselNoConstructor);
  return *constructor;
}

// The link mode of a socket is the parameter number of the functional it feeds.
int32_t RvselLinkMode(const TSocket& socket) { return socket.FuncParam; }

// Element 0 on a socket means it serves whichever element is asked for; a socket with Elem 2
// applies to element 2 alone.
bool RvselApplies(const TSocket& socket, int32_t element) { return socket.Elem == 0 || socket.Elem == element; }

// The attribute's usable sockets in socket order (IDS order while the order is not built).
std::vector<TSocket*> RvselSockets(const TAttr& attr) {
  // The vector is a snapshot of plain pointers; the sockets are not owned by it.
  std::vector<TSocket*> sockets;
  if (!attr.GetSocketOrder().empty()) {
    // The built order may still hold null, deleted or excluded sockets, so they are dropped here
    // and the loops over the result need not test for them.
    for (TSocket* socket : attr.GetSocketOrder())
      if (socket && !socket->Deleted && !socket->Excluded) sockets.push_back(socket);
    return sockets;
  }
  for (TSocket* socket = nullptr; attr.NextSocket(socket, 1);) sockets.push_back(socket);
  return sockets;
}

// The range is tested before the cast to uint8_t: without it 257 would be narrowed to 1 and ask
// about the wrong functional.
bool RvselComputesDirect(const TAttr& attr, int32_t funcNumber) {
  if (funcNumber < 1 || funcNumber > 3) return false;
  return dynamic_cast<const TInFunc_Direct*>(attr.GetInFunc(static_cast<uint8_t>(funcNumber))) != nullptr;
}

// The one-step form in which a source list is named: attribute and element, looked up in the
// source object.
std::unique_ptr<TAtomPath> RvselOneItemPath(int32_t ida, int32_t element) {
  auto path = std::make_unique<TAtomPath>();
  path->Add(static_cast<uint32_t>(ida), static_cast<uint32_t>(element));
  return path;
}

// Null stays null, so an empty reference can be copied without a test at the call.
std::unique_ptr<TAtomDataAddr> RvselCopy(const TAtomDataAddr* address) {
  return address ? CloneAtomDataAddr(address) : nullptr;
}

// The address the attribute element of the object refers to; none when it is missing or empty.
std::unique_ptr<TAtomDataAddr> RvselRefValue(TStructValEx& object, int32_t ida, int32_t element) {
  // A missing attribute, a value that is no address, an empty address and an address of object 0
  // all give null. Callers therefore have one test for "refers to nothing".
  if (!object.GetAttr(ida)) return nullptr;
  std::unique_ptr<TCustomVal> value = object.GetAttrVal(ida, element);
  const auto* view = dynamic_cast<const TAtomVal*>(value.get());
  const auto* address = view ? dynamic_cast<const TAtomDataAddr*>(view->GetValue()) : nullptr;
  if (!address || address->IsEmpty() || address->GetObjectID() == 0) return nullptr;
  // The address belongs to the local value, which is destroyed on return, hence the clone.
  return CloneAtomDataAddr(address);
}

bool RvselValueEmpty(const TCustomVal* value) { return !value || value->IsEmpty(); }

// The object a filled value refers to (0 for a value that is no address).
uint32_t RvselValueIDO(const TCustomVal* value) {
  // A null value passes through dynamic_cast as null and ends up as 0 too.
  const auto* view = dynamic_cast<const TAtomVal*>(value);
  const auto* address = view ? dynamic_cast<const TAtomDataAddr*>(view->GetValue()) : nullptr;
  return address ? address->GetObjectID() : 0;
}

// The IDA of the attribute at the other end of the relation of the attribute (in the class that owns
// it); "Оппозитный атрибут не получен" when there is none.
int32_t RvselOppositeIDA(const TType* owner, const TAttr& attr) {
  // A null owner gives 0 and so raises like a missing opposite; a returned IDA is never 0.
  const int32_t ida = owner ? RvselConstructor().GetOppositeIDAByIDT(owner->IDT, attr.IDA) : 0;
  if (ida == 0) RaiseKxError(kNoOppositeAttr);
  return ida;
}

// The list of sub-objects of a hierarchical class: the attribute opposite to its super-object attribute.
int32_t RvselSubObjectIDA(const TType* type) {
  // Answers 0 for a null or non-hierarchical type, which callers take as "no such list". A type
  // that has the super-object attribute but no opposite for it raises instead.
  const TAttr* super = type ? type->GetSuperObjectAttr() : nullptr;
  return super ? RvselOppositeIDA(type, *super) : 0;
}

bool RvselHierarchical(const TStructValEx& view) { return view.Type && view.Type->GetSuperObjectAttr(); }

// A type without a sub-object list, a missing attribute and an empty list all count as having no
// children.
bool RvselHasChildren(TStructValEx& view) {
  const int32_t ida = RvselSubObjectIDA(view.Type);
  if (ida == 0 || !view.GetAttr(ida)) return false;
  std::unique_ptr<TCustomVal> value = view.GetAttrVal(ida, 0);
  auto* list = dynamic_cast<TListVal*>(value.get());
  return list && list->Count() > 0;
}

bool RvselIsAccordanceDirectEnd(const TAttr& attr) {
  TOMMetaConstructor& constructor = RvselConstructor();
  return constructor.IsRelationAttr(attr) && !constructor.IsBackwardAttr(attr) &&
         constructor.GetRelKind(attr) == rkAccordance;
}

// The elements a reference-source socket covers: its get socket's element when that socket has no
// attribute or lacks option 0; else the reference's element when the socket has option 0; else every
// element of its get attribute.
std::vector<int32_t> RvselCoveredElements(const TSocket& socket, int32_t referenceElement) {
  // GetS and GetA are used unchecked, so the socket must have passed RvselIsReferenceSource first.
  // For example, a get socket with an attribute but without the option and with Elem 3 gives {3};
  // with the option on the get socket alone and an ElementCount of 4 the result is {1, 2, 3, 4}.
  // An ElementCount of 0 gives an empty list, and the socket then covers nothing.
  const TSocket* get = socket.GetS;
  if (!get->GetA || !get->HasOption(kSocketOptElemFromContext)) return {get->Elem};
  if (socket.HasOption(kSocketOptElemFromContext)) return {referenceElement};
  std::vector<int32_t> elements;
  for (int32_t e = 1; e <= socket.GetA->ElementCount; ++e) elements.push_back(e);
  return elements;
}

// Accepts main incoming sockets of link mode 4 that serve the element. The last two tests are what
// lets RvselCoveredElements and the loops over its result dereference GetA and GetS.
bool RvselIsReferenceSource(const TSocket& socket, int32_t element) {
  return socket.IsMain() && socket.IsIncoming() && RvselLinkMode(socket) == 4 && RvselApplies(socket, element) &&
         socket.GetA && socket.GetS;
}

}  // namespace

// The owner view: the prime object moved along the prime reference path to the owner of its last step.
struct TRefValSelector::TOwner {
  std::unique_ptr<TStructValEx> View;
  TType* Class = nullptr;
  const TAttr* Ref = nullptr;
  int32_t Elem = 0;
  std::unique_ptr<TAtomDataAddr> Current;  // the reference's value; none when empty
};

// An attribute reached along the call path. Owner is the type it was looked up in, needed later to
// find its opposite; a null Attr means the path does not lead that far.
struct TRefValSelector::TStepAttr {
  const TAttr* Attr = nullptr;
  int32_t Elem = 0;
  const TType* Owner = nullptr;
};

// A computed but not yet stored state. The Avail calls fill one and drop it, which keeps the
// selector unchanged by them.
struct TRefValSelector::TOutcome {
  int32_t Position = 0;
  std::unique_ptr<TAtomDataAddr> Source;
  std::unique_ptr<TAtomPath> Path;
  std::unique_ptr<TAtomDataAddr> Chosen;
};

TRefValSelector::TRefValSelector() = default;
TRefValSelector::~TRefValSelector() = default;

// Takes ownership of the arguments and checks nothing. A missing object or path shows up later:
// IsListReference and IsChoosable answer false, and OpenOwner raises.
std::unique_ptr<TRefValSelector> TRefValSelector::Create(std::unique_ptr<TAtomDataAddr> primeObject, uint8_t direction,
                                                         std::unique_ptr<TAtomPath> callPath,
                                                         std::unique_ptr<TAtomPath> primeRefPath) {
  auto selector = std::make_unique<TRefValSelector>();
  selector->primeObject_ = std::move(primeObject);
  selector->Direction = direction;
  selector->callPath_ = std::move(callPath);
  selector->primeRefPath_ = std::move(primeRefPath);
  return selector;
}

// The setters change the input only. Position, source, chosen object and filters still describe
// the old input until Exec is run again.
void TRefValSelector::SetPrimeObject(std::unique_ptr<TAtomDataAddr> address) { primeObject_ = std::move(address); }
void TRefValSelector::SetPrimeRefPath(std::unique_ptr<TAtomPath> path) { primeRefPath_ = std::move(path); }
void TRefValSelector::SetCallPath(std::unique_ptr<TAtomPath> path) { callPath_ = std::move(path); }

int32_t TRefValSelector::CallPathLength() const { return callPath_ ? callPath_->GetCount() : 0; }

// ---- terms ----

TRefValSelector::TOwner TRefValSelector::OpenOwner() const {
  if (!primeObject_ || !primeRefPath_ || primeRefPath_->GetCount() == 0) RaiseKxError(kRvselNoPrime);
  TOwner owner;
  // Each call opens a fresh view, so the terms reflect the values of the moment and are not kept
  // between calls.
  owner.View = TStructValEx::CreateByAddr(*primeObject_);
  TAttr* attr = nullptr;
  owner.View->WalkToOwner(*primeRefPath_, attr, owner.Elem);
  if (!attr) RaiseKxErrorFmt(kRvsNoReferenceAttr, {primeRefPath_->GetText()});
  owner.Ref = attr;
  // Read after the walk, because by then the view stands on the owner of the last step, whose
  // class may differ from that of the prime object.
  owner.Class = owner.View->Type;
  owner.Current = RvselRefValue(*owner.View, attr->IDA, owner.Elem);
  return owner;
}

// Looks at the first step of the prime path alone. Such a reference is handled by its own short
// branch in Exec, ComputeSelect, ComputeUp and BuildFilters, with positions counted along the
// prime path instead of the call path.
bool TRefValSelector::IsListReference() const {
  if (!primeObject_ || !primeRefPath_ || primeRefPath_->GetCount() == 0) return false;
  std::unique_ptr<TStructValEx> prime = TStructValEx::CreateByAddr(*primeObject_);
  const TAttr* first = prime->GetAttr(static_cast<int32_t>(primeRefPath_->GetId(1)));
  return first && first->IsList();
}

// Zero steps give the reference itself. With a call path of two items, one step gives item 1
// looked up in the reference's value type, two steps give item 2 in the value type of item 1, and
// three give an empty result. Objects at position p are thus of the value type of step p - 1,
// which is also the Owner of step p; the rest of the unit relies on this shift by one.
TRefValSelector::TStepAttr TRefValSelector::AttrAfterSteps(const TOwner& owner, int32_t steps) const {
  TStepAttr step{owner.Ref, owner.Elem, owner.Class};
  for (int32_t i = 1; i <= steps; ++i) {
    if (!callPath_ || i > callPath_->GetCount()) return {};
    const TType* valueType = step.Attr->GetValueType();
    const TPathItem item = callPath_->GetItem(i);
    const TAttr* next = valueType ? valueType->GetAttr(static_cast<int32_t>(item.Id)) : nullptr;
    if (!next) return {};
    step = {next, static_cast<int32_t>(item.Index), valueType};
  }
  return step;
}

// The root source of a class: the list of its objects kept directly under the root object.
void TRefValSelector::SetRootSource(TOutcome& outcome, const TType* type) const {
  // A null or non-hierarchical type leaves Path null: the source is then the root object with no
  // list named. Chosen is not touched here, so a caller that wants one sets it itself.
  outcome.Source = TAtomDataAddr::CreateForObject(kRootObjectId);
  const int32_t ida = RvselSubObjectIDA(type);
  outcome.Path = ida ? RvselOneItemPath(ida, 0) : nullptr;
}

// Both callers pass the owner's class, not the class of the object being opened. The ObjHierAvail
// switch comes first; then the class must be a standard type or inherit from the standard class.
bool TRefValSelector::HierarchyAllowed(const TType* type) const {
  if (!ObjHierAvail || !type) return false;
  if (type->IsStandardType()) return true;
  const TDeclaration* declaration = type->GetDeclaration();
  const TType* standardClass = declaration ? declaration->GetTypeOrNone(kIdtStandardClass) : nullptr;
  return standardClass && type->InheritsFrom(standardClass);
}

// Moves the parts out, so the outcome must not be used afterwards. Null parts are stored as well,
// which clears whatever the previous state held.
void TRefValSelector::Store(TOutcome& outcome) {
  position_ = outcome.Position;
  sourceObject_ = std::move(outcome.Source);
  sourcePath_ = std::move(outcome.Path);
  chosenObject_ = std::move(outcome.Chosen);
}

// ---- Exec ----

bool TRefValSelector::Exec() {
  try {
    return DoExec();
  } catch (...) {
    // The inputs are logged while the failure is being handled, then the same exception goes on to
    // the caller.
    LogState(kRvsExecTitle);
    throw;
  }
}

bool TRefValSelector::DoExec() {
  if (IsListReference()) {
    TOutcome outcome;
    // A list reference starts at the top of the prime path: with three steps the position is 3 and
    // the list is that of step 1. ComputeSelect then walks steps 2 and 3 at positions 2 and 1.
    outcome.Position = primeRefPath_->GetCount();
    outcome.Source = RvselCopy(primeObject_.get());
    const TPathItem first = primeRefPath_->GetItem(1);
    outcome.Path = RvselOneItemPath(static_cast<int32_t>(first.Id), static_cast<int32_t>(first.Index));
    Store(outcome);
    return true;
  }
  TOwner owner = OpenOwner();
  chosenObject_.reset();
  bool anySet = false;
  const bool answer = ReferenceSources(owner, anySet);
  bool result = answer;
  // No socket named a source, so one is chosen from the call path and the reference's present
  // value.
  if (!anySet) {
    const int32_t n = CallPathLength();
    const TStepAttr last = AttrAfterSteps(owner, n);
    const TType* valueType = last.Attr ? last.Attr->GetValueType() : nullptr;
    // Starting next to the current value needs a non-zero Direction, a filled reference, and a
    // reference that is not the direct end of an accordance relation. With a call path of two
    // items this gives position 1; otherwise the start is the far end, position 3.
    const bool valueSide = Direction && owner.Current && !RvselIsAccordanceDirectEnd(*owner.Ref);
    TOutcome outcome;
    outcome.Position = valueSide ? 1 : n + 1;
    if (!valueSide) {
      SetRootSource(outcome, valueType);
      Store(outcome);
      // Climb reads and changes the stored members, so it has to run after Store, not on the local
      // outcome.
      Climb(owner);
      result = true;
    } else if (n > 0) {
      // Starts among the neighbours of the current value: the object its first call-path attribute
      // refers to becomes the source, and the list opposite to that attribute is the one shown. If
      // that attribute is missing or empty, the root list for the actual class of the referenced
      // object is used.
      std::unique_ptr<TStructValEx> referenced = TStructValEx::CreateByAddr(*owner.Current);
      const TPathItem item = callPath_->GetItem(1);
      const TAttr* named = referenced->GetAttr(static_cast<int32_t>(item.Id));
      std::unique_ptr<TAtomDataAddr> value =
          named ? RvselRefValue(*referenced, named->IDA, static_cast<int32_t>(item.Index)) : nullptr;
      if (!value) {
        SetRootSource(outcome, referenced->Type);
      } else {
        outcome.Source = std::move(value);
        outcome.Path = RvselOneItemPath(RvselOppositeIDA(referenced->Type, *named), 0);
      }
      Store(outcome);
      result = true;
    } else {
      // With no call path the candidates are the reference's own values, so the current one is
      // marked as chosen in the root list. Exec answers false here although a source has been
      // stored.
      SetRootSource(outcome, owner.Ref->GetValueType());
      outcome.Chosen = RvselCopy(owner.Current.get());
      Store(outcome);
      result = false;
    }
  }
  // The order matters: AdjustToDirectFilters looks for direct filters in the freshly built set and
  // may change the position, and ApplyFilterPositions must hand the filters the final one.
  BuildFilters();
  AdjustToDirectFilters(owner);
  ApplyFilterPositions();
  return result;
}

// Exec step 3: sockets that name the list the reference takes its value from. Answers the outcome of
// the last element tried; anySet says whether one of them set the source.
bool TRefValSelector::ReferenceSources(const TOwner& owner, bool& anySet) {
  const int32_t n = CallPathLength();
  // The first position whose attribute's value type is related to the class.
  auto relatedPosition = [&](const TType* type) -> int32_t {
    if (!type) return 0;
    // Step k corresponds to position k + 1, so 0 is free to mean "no related position". The lowest
    // match wins, the one closest to the reference.
    for (int32_t k = 0; k <= n; ++k) {
      const TStepAttr step = AttrAfterSteps(owner, k);
      const TType* valueType = step.Attr ? step.Attr->GetValueType() : nullptr;
      if (valueType && valueType->IsRelatedTo(type)) return k + 1;
    }
    return 0;
  };
  bool answer = false;
  for (TSocket* socket : RvselSockets(*owner.Ref)) {
    if (!RvselIsReferenceSource(*socket, owner.Elem)) continue;
    const TSocket& get = *socket->GetS;
    // With an attribute on the get socket, the list is in the object that the owner's GetA refers
    // to; without one, the owner's GetA is itself the list.
    const TType* listClass = get.GetA ? get.GetA->GetValueType() : socket->GetA->GetValueType();
    const int32_t position = relatedPosition(listClass);
    if (position == 0) continue;
    for (int32_t element : RvselCoveredElements(*socket, owner.Elem)) {
      TOutcome outcome;
      if (!get.GetA) {
        outcome.Source = RvselCopy(owner.View->GetAddr());
        outcome.Path = RvselOneItemPath(socket->GetA->IDA, element);
      } else {
        // An empty link names no list, so the next covered element is tried.
        std::unique_ptr<TAtomDataAddr> value = RvselRefValue(*owner.View, socket->GetA->IDA, element);
        if (!value) {
          answer = false;
          continue;
        }
        outcome.Source = std::move(value);
        outcome.Path = RvselOneItemPath(get.GetA->IDA, 0);
      }
      outcome.Position = position;
      // The current value can be marked only at position 1, where the candidates are values of the
      // reference itself; at higher positions they are objects further along the call path.
      if (position == 1) outcome.Chosen = RvselCopy(owner.Current.get());
      Store(outcome);
      anySet = true;
      answer = false;
      // A source attribute whose own value type is related to the path ends the search. Otherwise
      // the loops go on, and a later match overwrites the one stored here.
      if (relatedPosition(socket->GetA->GetValueType()) != 0) return answer;
    }
  }
  return answer;
}

// While above position 1, a source list fed by a fixed link of the owner moves the source one level up.
void TRefValSelector::Climb(const TOwner& owner) {
  // Each pass either lowers the position by one or returns, so the loop ends at position 1 at the
  // latest.
  while (position_ > 1 && sourceObject_ && sourcePath_ && sourcePath_->GetCount() > 0) {
    // The attribute through which objects one position below refer to the objects now listed. At
    // position 3 this is step 2, call-path item 2.
    const TStepAttr step = AttrAfterSteps(owner, position_ - 1);
    if (!step.Attr) return;
    std::unique_ptr<TStructValEx> source = TStructValEx::CreateByAddr(*sourceObject_);
    const TAttr* list = source->GetAttr(static_cast<int32_t>(sourcePath_->GetId(1)));
    const TType* listClass = list ? list->GetValueType() : nullptr;
    if (!listClass || !owner.Class) return;
    bool moved = false;
    for (TSocket* socket : RvselSockets(*step.Attr)) {
      if (!socket->IsMain() || !socket->IsOutgoing() || !socket->SetA) continue;
      // Follows the set side two sockets on. The second socket's attribute is read from the owner,
      // with the element of the third; the class tests that follow make sure it can hold an object
      // of the current list and that the chain fits the owner.
      const TSocket* s2 = socket->SetS;
      const TSocket* s3 = s2 ? s2->SetS : nullptr;
      if (!s3 || RvselLinkMode(*s3) != 2 || !s2->SetA) continue;
      if (!listClass->InheritsFrom(s2->SetA->GetValueType())) continue;
      if (!owner.Class->InheritsFrom(socket->SetA->GetValueType())) continue;
      std::unique_ptr<TAtomDataAddr> value = RvselRefValue(*owner.View, s2->SetA->IDA, s3->Elem);
      // An empty link fixes nothing, so another socket may still match. The first filled one
      // decides and ends the inner loop.
      if (!value) continue;
      --position_;
      sourceObject_ = std::move(value);
      // The list opposite to the step attribute, now in the linked object: position 3 becomes 2,
      // and the candidates are the objects that refer to the linked one through that step.
      sourcePath_ = RvselOneItemPath(RvselOppositeIDA(step.Owner, *step.Attr), 0);
      moved = true;
      break;
    }
    if (!moved) return;
  }
}

void TRefValSelector::AdjustToDirectFilters(const TOwner& owner) {
  if (!filters_) return;
  // Starts from the call path's length, so the result cannot point past its end. With a call path
  // of three and direct filters of lengths 2 and 3, the position becomes 2.
  int32_t m = CallPathLength();
  bool any = false;
  for (int32_t i = 1; i <= filters_->Count(); ++i)
    if (auto* direct = dynamic_cast<TRVSFilterDirect*>(filters_->Get(i))) {
      any = true;
      m = std::min(m, direct->PathLength());
    }
  // Without direct filters, with a length of 0, or when the position already fits, the source
  // found earlier is kept.
  if (!any || m == 0 || m == position_) return;
  TOutcome outcome;
  outcome.Position = m;
  if (m == 1) {
    SetRootSource(outcome, owner.Ref->GetValueType());
    outcome.Chosen = RvselCopy(owner.Current.get());
  } else {
    // The Owner of step m is the class of the objects at position m, so the root list offered is
    // of that class.
    SetRootSource(outcome, AttrAfterSteps(owner, m).Owner);
  }
  Store(outcome);
}

void TRefValSelector::ApplyFilterPositions() {
  if (filters_) filters_->ApplyCallPos(position_);
}

// ---- moving down and up ----

bool TRefValSelector::ComputeSelect(const TAtomDataAddr& object, int32_t position, TOutcome& outcome) {
  if (IsListReference()) {
    // With a prime path of three steps, selecting at position 3 gives index 2 and at position 2
    // index 3. At position 1 the index is 4, past the end: the answer is false, with position 0
    // and the picked object as source.
    const int32_t index = primeRefPath_->GetCount() - position + 2;
    outcome.Position = position - 1;
    outcome.Source = RvselCopy(&object);
    if (index < 1 || index > primeRefPath_->GetCount()) return false;
    const TPathItem item = primeRefPath_->GetItem(index);
    outcome.Path = RvselOneItemPath(static_cast<int32_t>(item.Id), static_cast<int32_t>(item.Index));
    return outcome.Position != 0;
  }
  const TOwner owner = OpenOwner();
  std::unique_ptr<TStructValEx> view = TStructValEx::CreateByAddr(object);
  outcome.Source = RvselCopy(&object);
  // An object with sub-objects is opened like a folder: the position stays and its sub-object list
  // becomes the source. A leaf goes on to the step down below.
  if (HierarchyAllowed(owner.Class) && RvselHierarchical(*view) && RvselHasChildren(*view)) {
    outcome.Position = position;
    outcome.Path = RvselOneItemPath(RvselSubObjectIDA(view->Type), 0);
    return true;
  }
  outcome.Position = position - 1;
  // Selecting a leaf at position 1 ends the descent. The outcome then holds position 0, the picked
  // object as source and no path.
  if (outcome.Position <= 0) return false;
  const TStepAttr step = AttrAfterSteps(owner, position - 1);
  if (!step.Attr) return false;
  // The list in the picked object of those objects one position lower that refer to it. From
  // position 3 this is the opposite of call-path item 2.
  outcome.Path = RvselOneItemPath(RvselOppositeIDA(step.Owner, *step.Attr), 0);
  return true;
}

bool TRefValSelector::ComputeUp(const TAtomDataAddr& object, int32_t position, TOutcome& outcome) {
  if (IsListReference()) return false;
  const TOwner owner = OpenOwner();
  std::unique_ptr<TStructValEx> view = TStructValEx::CreateByAddr(object);
  const int32_t n = CallPathLength();
  // First tries to go up inside the object hierarchy, which keeps the position: the parent becomes
  // the chosen object in the list it is found in. If no source can be found for that list, control
  // falls through to the step along the call path.
  if (HierarchyAllowed(owner.Class) && RvselHierarchical(*view)) {
    if (std::unique_ptr<TAtomDataAddr> parent = RvselRefValue(*view, kIdaSuperObject, 0)) {
      std::unique_ptr<TStructValEx> parentView = TStructValEx::CreateByAddr(*parent);
      int32_t ida = kIdaSuperObject, element = 0;
      if (!RvselRefValue(*parentView, kIdaSuperObject, 0) && position + 1 <= n) {
        const TPathItem item = callPath_->GetItem(position + 1);
        ida = static_cast<int32_t>(item.Id);
        element = static_cast<int32_t>(item.Index);
      }
      const TAttr* step = parentView->GetAttr(ida);
      std::unique_ptr<TAtomDataAddr> source = step ? RvselRefValue(*parentView, ida, element) : nullptr;
      if (source && source->GetObjectID() != 0) {
        outcome.Position = position;
        outcome.Source = std::move(source);
        outcome.Path = RvselOneItemPath(RvselOppositeIDA(parentView->Type, *step), 0);
        outcome.Chosen = std::move(parent);
        return true;
      }
    }
  }
  // The call path has n steps, so position n + 1 is the top. With n = 2, item 1 leads from
  // position 1 to 2, item 2 from 2 to 3, and at 3 there is nothing above.
  if (position < 1 || position > n) return false;
  const TPathItem item = callPath_->GetItem(position);
  const TAttr* step = view->GetAttr(static_cast<int32_t>(item.Id));
  if (!step) return false;
  outcome.Position = position + 1;
  std::unique_ptr<TAtomDataAddr> value = RvselRefValue(*view, step->IDA, static_cast<int32_t>(item.Index));
  if (!value) {
    // The object refers to nothing through this step, so there is no value to mark; the root list
    // of the step's value type is offered.
    SetRootSource(outcome, step->GetValueType());
    return true;
  }
  std::unique_ptr<TStructValEx> valueView = TStructValEx::CreateByAddr(*value);
  // To show the value in a list, the object holding that list is needed. It is reached through the
  // value's own next call-path attribute or, past the end of the path, through its super-object.
  int32_t ida2 = kIdaSuperObject, element2 = 0;
  if (position + 1 <= n) {
    const TPathItem next = callPath_->GetItem(position + 1);
    ida2 = static_cast<int32_t>(next.Id);
    element2 = static_cast<int32_t>(next.Index);
  }
  const TAttr* step2 = valueView->GetAttr(ida2);
  std::unique_ptr<TAtomDataAddr> further = step2 ? RvselRefValue(*valueView, ida2, element2) : nullptr;
  if (further) {
    outcome.Source = std::move(further);
    outcome.Path = RvselOneItemPath(RvselOppositeIDA(valueView->Type, *step2), 0);
    outcome.Chosen = std::move(value);
  } else {
    SetRootSource(outcome, step->GetValueType());
  }
  return true;
}

// The shared body of the four public moves; up picks the direction, and store tells the Exec forms
// from the Avail forms.
bool TRefValSelector::RunMove(bool up, bool store, const TAtomDataAddr& object, int32_t position) {
  std::string_view title = up ? (store ? kRvsUpExecTitle : kRvsUpAvailTitle)
                               : (store ? kRvsSelectExecTitle : kRvsSelectAvailTitle);
  try {
    if (store) {
      // The old source and chosen object are released before the move is computed, so a raise
      // leaves none of them behind. The object argument must therefore not be an address owned by
      // these members.
      sourceObject_.reset();
      sourcePath_.reset();
      chosenObject_.reset();
    }
    TOutcome outcome;
    const bool moved = up ? ComputeUp(object, position, outcome) : ComputeSelect(object, position, outcome);
    if (store) {
      // Stored even when the answer is false. After the last Select_Exec this records position 0
      // with the picked object; a refused Up_Exec stores an empty outcome, so Up_Avail is the way
      // to ask first. The filters are rebuilt only when the move succeeded.
      Store(outcome);
      if (moved) {
        BuildFilters();
        ApplyFilterPositions();
      }
    }
    return moved;
  } catch (...) {
    LogState(Format(title, {RVSValueText(&object), position}));
    throw;
  }
}

bool TRefValSelector::Select_Exec(const TAtomDataAddr& object, int32_t position) {
  return RunMove(false, true, object, position);
}
bool TRefValSelector::Select_Avail(const TAtomDataAddr& object, int32_t position) {
  return RunMove(false, false, object, position);
}
bool TRefValSelector::Up_Exec(const TAtomDataAddr& object, int32_t position) {
  return RunMove(true, true, object, position);
}
bool TRefValSelector::Up_Avail(const TAtomDataAddr& object, int32_t position) {
  return RunMove(true, false, object, position);
}

// ---- fixed values ----

bool TRefValSelector::FixedByCount(int32_t kind, TStructValEx& object, const TAttr& attr, int32_t element,
                                   const TSocket* excluded, int32_t funcNumber, int32_t depth) {
  // The kind is the number of filled sources needed: 1 asks for at least one, 2 for at least two,
  // counted across all sockets of the attribute.
  if (kind != 1 && kind != 2) RaiseKxError(kFixByCountKind);
  // Reaching the depth limit counts as "not fixed", which also ends cycles among the sockets.
  if (depth >= kMaxFixDepth) return false;
  int32_t count = 0;
  for (TSocket* socket : RvselSockets(attr)) {
    // The excluded socket is the one the caller came through: its own contribution must not count
    // as an independent source. The nested call below passes null, so the exclusion holds for this
    // level alone.
    if (!socket->IsMain() || !socket->IsIncoming() || socket == excluded) continue;
    const int32_t mode = RvselLinkMode(*socket);
    if ((mode != 2 && mode != 3) || socket->FuncKind != funcNumber || !RvselApplies(*socket, element)) continue;
    if (!socket->GetA || !socket->GetS) continue;
    TGetIterator walk(nullptr, &object, socket->GetA, socket->GetS, element);
    walk.NoEvaluation = 1;
    while (walk.Next()) {
      auto* found = dynamic_cast<TStructValEx*>(walk.FoundObject);
      const TAttr* foundAttr = walk.FoundAttr;
      if (!found || !foundAttr || !found->GetAttr(foundAttr->IDA)) continue;
      // The found socket translates the element asked for into its own; without a socket the
      // element carries over unchanged.
      const int32_t foundElement = walk.FoundSocket ? walk.FoundSocket->GetElem(element) : element;
      std::unique_ptr<TCustomVal> value = found->GetAttrVal(foundAttr->IDA, foundElement);
      if (RvselValueEmpty(value.get())) {
        // An empty source still counts if it is itself fixed by one filled source further back.
        if (!FixedByCount(1, *found, *foundAttr, foundElement, nullptr, funcNumber, depth + 1)) continue;
      } else {
        // Side output for the callers: the object of the value last counted, or 0 when the value
        // is no address. It is not reset here, so a caller that reads it must clear it beforehand.
        fixedIDO_ = RvselValueIDO(value.get());
      }
      if (++count >= kind) return true;
    }
  }
  return false;
}

bool TRefValSelector::FixedThroughDirect(TStructValEx& object, const TAttr& attr, int32_t element, int32_t depth) {
  // A cycle of direct sockets in the metadata would otherwise recurse without end.
  if (depth >= kMaxFixDepth || !object.Type) return false;
  TOMMetaConstructor& constructor = RvselConstructor();
  for (TSocket* socket : RvselSockets(attr)) {
    if (!socket->IsMain() || !socket->IsOutgoing() || !RvselApplies(*socket, element)) continue;
    if (!socket->SetA || !socket->SetS) continue;
    // The receiving end must take the value over by a direct functional through link mode 2. Only
    // then does a value settled there say what the value here has to be.
    const TSocketFarEnd far = constructor.GetSocketFarEnd(object.Type->IDT, attr, *socket);
    if (!far.Attr || !far.Socket || RvselLinkMode(*far.Socket) != 2) continue;
    if (!RvselComputesDirect(*far.Attr, far.Socket->FuncKind)) continue;
    TSetIterator walk(nullptr, &object, socket->SetA, socket->SetS, element);
    while (walk.Next()) {
      auto* target = dynamic_cast<TStructValEx*>(walk.FoundObject);
      const TAttr* targetAttr = walk.FoundAttr;
      if (!target || !targetAttr) continue;
      const int32_t targetElement = walk.FoundSocket ? walk.FoundSocket->GetElem(element) : element;
      // The receiver is fixed either further along the chain or by a filled source other than this
      // link; far.Socket is excluded so that the link being followed does not prove itself.
      if (FixedThroughDirect(*target, *targetAttr, targetElement, depth + 1) ||
          FixedByCount(1, *target, *targetAttr, targetElement, far.Socket, far.Socket->FuncKind, depth + 1))
        return true;
    }
  }
  return false;
}

// ---- choosability and filters ----

bool TRefValSelector::IsChoosable() {
  if (!primeObject_ || !primeRefPath_ || primeRefPath_->GetCount() == 0) return false;
  const int32_t length = primeRefPath_->GetCount();
  if (length >= 2) {
    // The steps before the last are tested first, so a prime path that cannot be followed answers
    // false before OpenOwner walks it.
    std::unique_ptr<TStructValEx> prime = TStructValEx::CreateByAddr(*primeObject_);
    if (!prime->CanFollowPath(*primeRefPath_, length - 1)) return false;
  }
  TOwner owner = OpenOwner();
  // The reference already gets its value from a filled source, so there is nothing left to choose.
  if (FixedByCount(1, *owner.View, *owner.Ref, owner.Elem, nullptr, 2)) return false;
  // The call above may have left an object here, and the next condition reads the field.
  fixedIDO_ = 0;
  // An empty reference pinned to a known object stays choosable; BuildFilters adds a filter for
  // that one object. Pinned without a known object, or already filled, it is not choosable.
  if (FixedThroughDirect(*owner.View, *owner.Ref, owner.Elem) && (fixedIDO_ == 0 || owner.Current)) return false;

  // One covered element with a class restriction. Wrong means that its present value refers to an
  // object outside the restricting class; an empty value is not wrong.
  struct TEntry {
    int32_t IDA;
    int32_t Elem;
    bool Wrong;
  };
  std::vector<TEntry> entries;
  std::vector<std::pair<TSocket*, int32_t>> covered;
  for (TSocket* socket : RvselSockets(*owner.Ref)) {
    if (!RvselIsReferenceSource(*socket, owner.Elem)) continue;
    for (int32_t element : RvselCoveredElements(*socket, owner.Elem)) {
      covered.emplace_back(socket, element);
      const TType* restriction = socket->GetS->LinkType;
      if (!restriction) continue;
      bool wrong = false;
      if (std::unique_ptr<TAtomDataAddr> value = RvselRefValue(*owner.View, socket->GetA->IDA, element)) {
        std::unique_ptr<TStructValEx> referenced = TStructValEx::CreateByAddr(*value);
        wrong = !referenced->Type || !referenced->Type->InheritsFrom(restriction);
      }
      entries.push_back({socket->GetA->IDA, element, wrong});
    }
  }
  for (const TEntry& entry : entries) {
    if (!entry.Wrong) continue;
    // Several sockets may restrict the same attribute element to different classes, and one that
    // accepts the value is enough. If one socket asks for class A, another for class B, and the
    // value is of class B, the first entry is wrong but the second clears it.
    const bool rightToo = std::any_of(entries.begin(), entries.end(), [&](const TEntry& other) {
      return !other.Wrong && other.IDA == entry.IDA && other.Elem == entry.Elem;
    });
    if (!rightToo) return false;
  }
  for (const auto& [socket, element] : covered) {
    // Filled sources were judged above. An empty source blocks the choice if other sockets already
    // determine its value.
    if (RvselRefValue(*owner.View, socket->GetA->IDA, element)) continue;
    const TAttr* source = owner.View->GetAttr(socket->GetA->IDA);
    if (!source) continue;
    if (FixedByCount(1, *owner.View, *source, element, socket, 2) ||
        FixedThroughDirect(*owner.View, *source, element))
      return false;
  }
  return true;
}

// Direct filters: transports from the reference's value into attributes of the owner that copy it
// directly; a fixed copy pins what the candidate's path must lead to.
void TRefValSelector::AddDirectFilters(const TOwner& owner, const TAttr& attr, int32_t element, const TAtomPath& path,
                                       bool mark, int32_t depth) {
  if (depth >= kMaxFixDepth) return;
  for (TSocket* socket : RvselSockets(attr)) {
    // GetA is read from the candidate and SetA is the owner's attribute that receives the copy;
    // the tests that follow keep direct copies by functional 2 through link mode 2.
    if (socket->Kind != skTrpGet || !RvselApplies(*socket, element) || !socket->GetA || !socket->SetA) continue;
    const TSocket* set = socket->SetS;
    if (!set || set->FuncKind != 2 || RvselLinkMode(*set) != 2) continue;
    if (!RvselComputesDirect(*socket->SetA, 2)) continue;
    const TAttr* ownerAttr = owner.View->GetAttr(socket->SetA->IDA);
    if (!ownerAttr) continue;
    // A copy is extended, because the caller's path is still needed for its remaining sockets.
    std::unique_ptr<TAtomPath> grown = CloneAtomPath(&path);
    grown->Add(static_cast<uint32_t>(socket->GetA->IDA), static_cast<uint32_t>(set->Elem));
    std::unique_ptr<TAtomDataAddr> value = RvselRefValue(*owner.View, ownerAttr->IDA, set->Elem);
    // A mark from the level above makes every deeper copy count as fixed. Otherwise the owner's
    // attribute must have another filled source, or be filled and pinned through its own direct
    // receivers.
    const bool fixed = mark || FixedByCount(1, *owner.View, *ownerAttr, set->Elem, set, 2) ||
                       (value && FixedThroughDirect(*owner.View, *ownerAttr, set->Elem));
    if (fixed)
      filters_->Add(std::make_unique<TRVSFilterDirect>(
          CloneAtomPath(grown.get()), value ? RvselCopy(value.get()) : TAtomDataAddr::CreateForObject(0)));
    // Goes on from the candidate's attribute, so the path grows by one step per level.
    AddDirectFilters(owner, *socket->GetA, set->Elem, *grown, fixed, depth + 1);
  }
}

// Key restrictions of the sorted lists that taking the owner into a candidate's list would touch.
void TRefValSelector::AddKeyRestrictions(const TOwner& owner, const TAttr& attr, int32_t element,
                                         bool listObjectMode) {
  TOMMetaConstructor& constructor = RvselConstructor();
  const TType* valueType = attr.GetValueType();
  if (!valueType || !owner.Class || !constructor.HasRelation(attr)) return;
  const int32_t oppositeIDA = constructor.GetOppositeIDAByIDT(owner.Class->IDT, attr.IDA);
  const TAttr* opposite = oppositeIDA ? valueType->GetAttr(oppositeIDA) : nullptr;
  // Without a list at the other end there is no sorting to examine, so no restriction is added.
  if (!opposite || !opposite->IsList()) return;

  // Visits the value type and its descendants, since a candidate may be of any of them. The lambda
  // receives itself as a parameter because it cannot name itself inside its own body.
  auto visit = [&](auto& self, const TType& type) -> void {
    for (int32_t ida = 1; ida <= type.Attrs().GetCount(); ++ida) {
      const TAttrRec& record = type.Attrs().GetRecord(ida);
      if (record.State != amrsBase && record.State != amrsRedefined) continue;
      const TAttr* sorting = record.Attr;
      if (!sorting || sorting->Deleted || sorting->IDA == opposite->IDA) continue;
      // The sorting must have a unique key, and the next tests require it to order the very list
      // the owner would join, with a key class the owner belongs to.
      if (!sorting->HasOption(kOptKeyUnique) || !constructor.IsSortingAttr(*sorting)) continue;
      const TAttr* base = constructor.GetSortingBaseAttr(type.IDT, *sorting);
      if (!base || base->IDA != opposite->IDA) continue;
      const TAttr* key = constructor.GetSortingKeyAttr(type.IDT, *sorting);
      TSortingInfo info;
      if (!key || !constructor.FindSorting(type.IDT, *opposite, key, nullptr, info)) continue;
      if (!info.KeyClass || !owner.Class->InheritsFrom(info.KeyClass)) continue;
      if (listObjectMode) {
        // In this mode the list object is the one the attribute refers to at present; an empty
        // attribute adds no filter.
        if (std::unique_ptr<TAtomDataAddr> listObject = RvselRefValue(*owner.View, attr.IDA, element)) {
          auto filter = std::make_unique<TRVSFilterListKeyRestriction2>();
          filter->ListObj = std::move(listObject);
          filter->ListIDA = sorting->IDA;
          filters_->Add(std::move(filter));
        }
        continue;
      }
      const int32_t keyElement = info.FirstKeyUnit.GetElem;
      if (info.KeyAttr && owner.View->GetAttr(info.KeyAttr->IDA)) {
        std::unique_ptr<TCustomVal> keyValue = owner.View->GetAttrVal(info.KeyAttr->IDA, keyElement);
        const TAtomValue* atom = TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(keyValue.get()));
        // An empty key adds no filter. The value is cloned into the filter because keyValue lives
        // only to the end of this block.
        if (!RvselValueEmpty(keyValue.get()) && atom) {
          auto filter = std::make_unique<TRVSFilterListKeyRestriction>();
          filter->DObjType = const_cast<TType*>(&type);
          filter->ListIDA = sorting->IDA;
          filter->KeyVal = TAtomValue::Clone(atom);
          filters_->Add(std::move(filter));
        }
      }
      // Here the key is the reference element being chosen, and FilterElem names another element
      // of the same reference that holds the list's object. With the key in element 2 and
      // FilterElem 1, the object in element 1 goes into the filter.
      if (info.FilterElem != 0 && info.KeyAttr && info.KeyAttr->IDA == owner.Ref->IDA && keyElement == owner.Elem) {
        if (std::unique_ptr<TAtomDataAddr> listObject = RvselRefValue(*owner.View, owner.Ref->IDA, info.FilterElem)) {
          auto filter = std::make_unique<TRVSFilterListKeyRestriction2>();
          filter->ListObj = std::move(listObject);
          filter->ListIDA = sorting->IDA;
          filters_->Add(std::move(filter));
        }
      }
    }
    for (TType* child = nullptr; type.NextChildType(child);) self(self, *child);
  };
  visit(visit, *valueType);
}

void TRefValSelector::BuildFilters() {
  if (!filters_)
    filters_ = std::make_unique<TRVSFilters>();
  else
    filters_->Clear();
  // A list reference is left with an empty filter set.
  if (IsListReference()) return;
  filters_->SetCallPath(callPath_ ? CloneAtomPath(callPath_.get()) : nullptr);
  TOwner owner = OpenOwner();
  TOMMetaConstructor& constructor = RvselConstructor();

  const TAtomPath emptyPath;
  AddDirectFilters(owner, *owner.Ref, owner.Elem, emptyPath, false, 0);

  if (RvselIsAccordanceDirectEnd(*owner.Ref))
    filters_->Add(std::make_unique<TRVSFilterDirect>(RvselOneItemPath(RvselOppositeIDA(owner.Class, *owner.Ref), 0),
                                                     TAtomDataAddr::CreateForObject(0)));

  // A reference that may not be chosen gets a locking filter; the remaining filters are still
  // built.
  if (!IsChoosable()) filters_->Add(std::make_unique<TRVSFilterLocker>());

  AddKeyRestrictions(owner, *owner.Ref, owner.Elem, false);
  for (TSocket* socket : RvselSockets(*owner.Ref)) {
    if (socket->Kind != skParam || !socket->SetA || socket->SetA->IDA != kIdaObject) continue;
    const TSocket* out = socket->SetS;
    if (!out || !out->IsOutgoing() || !out->IsMain() || !out->SetS || !out->SetA) continue;
    if (!dynamic_cast<const TOutFunc_AtomEqualContext*>(out->GetOutFunc())) continue;
    if (!constructor.IsRelationAttr(*out->SetA)) continue;
    // The context socket has to speak of another element of the reference; the element being
    // chosen was covered by the call above the loop.
    if (socket->Elem == 0 || socket->Elem == owner.Elem) continue;
    AddKeyRestrictions(owner, *out->SetA, socket->Elem, true);
  }

  if (TType* redefined = TTypeList::First(&owner.Ref->VTL_LEGAL)) {
    auto filter = std::make_unique<TRVSFilterRedefinedReference>();
    filter->RedefinedType = redefined;
    filters_->Add(std::move(filter));
  }

  if (constructor.GetRelKind(*owner.Ref) == rkTransfer) {
    if (owner.Elem == 0) {
      TSysLog::WriteTo(kRefValSelectorLogChannel, kTransferWithoutElement);
    } else {
      // The elements of a transfer relation pair up as 1 and 2, so the filter gets the object held
      // by the other one. Its flag is false here and true for the pinned object below.
      const int32_t other = owner.Elem == 1 ? 2 : owner.Elem == 2 ? 1 : 0;
      if (other != 0)
        if (std::unique_ptr<TAtomDataAddr> value = RvselRefValue(*owner.View, owner.Ref->IDA, other))
          filters_->Add(std::make_unique<TRVSFilterConcreteObject>(std::move(value), false));
    }
  }

  // Cleared again because IsChoosable and the direct filters above run the same checks and may
  // have left an object in the field.
  fixedIDO_ = 0;
  if (FixedThroughDirect(*owner.View, *owner.Ref, owner.Elem)) {
    // A value that is pinned must come with its object, since the filter is built from it; a
    // missing one raises.
    if (fixedIDO_ == 0) RaiseKxError(kFixedIdoNil);
    filters_->Add(std::make_unique<TRVSFilterConcreteObject>(TAtomDataAddr::CreateForObject(fixedIDO_), true));
  }
}

// ---- direct sources ----

std::unique_ptr<TRVSPathList> TRefValSelector::CollectDirectSources(int32_t idt, int32_t ida, int32_t element) {
  auto list = std::make_unique<TRVSPathList>();
  const TType* type = SessionDeclaration().GetTypeOrNone(idt);
  const TAttr* attr = type ? type->GetAttr(ida) : nullptr;
  if (attr) CollectInto(*list, *type, *attr, element, 0);
  return list;
}

void TRefValSelector::CollectInto(TRVSPathList& list, const TType& type, const TAttr& attr, int32_t element,
                                  int32_t depth) {
  // An attribute not computed by a direct functional ends the chain; the depth limit bounds the
  // recursion.
  if (depth >= kMaxFixDepth || !RvselComputesDirect(attr, 2)) return;
  for (TSocket* socket : RvselSockets(attr)) {
    if (!socket->IsMain() || !socket->IsIncoming() || socket->FuncKind != 2 || !socket->GetA) continue;
    const int32_t mode = RvselLinkMode(*socket);
    if ((mode != 1 && mode != 2) || !RvselApplies(*socket, element)) continue;
    // The link's element option decides the elements: without it the single element of the link,
    // or of the socket if there is no link; with it each element, so an ElementCount of 3 gives up
    // to three paths.
    const TSocket* link = socket->SetS ? socket->SetS : socket->GetS;
    std::vector<int32_t> elements;
    if (!link || !link->HasOption(kSocketOptElemFromContext)) {
      elements.push_back(link ? link->Elem : socket->Elem);
    } else {
      for (int32_t e = 1; e <= socket->GetA->ElementCount; ++e) elements.push_back(e);
    }
    for (int32_t e : elements) {
      const TPathItem item{static_cast<uint32_t>(socket->GetA->IDA), static_cast<uint32_t>(e)};
      const bool known = std::any_of(list.begin(), list.end(), [&](const std::unique_ptr<TAtomPath>& path) {
        return path->GetItem(1) == item;
      });
      // The list is shared by the whole recursion, so a source reached twice is neither added nor
      // followed again. This also stops attributes that feed each other from looping.
      if (known) continue;
      list.push_back(RvselOneItemPath(socket->GetA->IDA, e));
      // The class's own record of the attribute is preferred, as its sockets are the ones to
      // follow; the socket's attribute serves when the class has none.
      const TAttr* next = type.GetAttr(socket->GetA->IDA);
      CollectInto(list, type, next ? *next : *socket->GetA, e, depth + 1);
    }
  }
}

// ---- state log ----

std::vector<std::string> TRefValSelector::StateLines(std::string_view title) const {
  std::vector<std::string> lines{std::string(kRvsStateHeader)};
  if (!title.empty()) lines.emplace_back(title);
  lines.push_back(Format("PrimeObjAddr: %s", {RVSValueText(primeObject_.get())}));
  lines.push_back(Format("PrimeRefPath: %s", {RVSValueText(primeRefPath_.get())}));
  lines.push_back(Format("CallPath: %s", {RVSValueText(callPath_.get())}));
  lines.push_back(Format("Direction: %d", {Direction}));
  lines.push_back(Format("ObjHierAvail: %d", {ObjHierAvail}));
  return lines;
}

void TRefValSelector::LogState(std::string_view title) const {
  for (const std::string& line : StateLines(title)) TSysLog::WriteTo(kRefValSelectorLogChannel, line);
}

}  // namespace kx
