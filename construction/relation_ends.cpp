// The metadata constructor's queries over relation ends, sortings and the routes that chains of sockets
// lay (construction/meta_constructor.h).
#include <memory>
#include <string>

#include "construction/meta_constructor.h"
#include "construction/relation.h"
#include "construction/socket_chains.h"
#include "construction/virtual_meta.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/types.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// The outgoing functionals a sorting's end socket carries when it has a filter.
constexpr std::string_view kSortingFilterOnly = "TOutFunc_EqualWithLogicLocker";
// The functional decides what the first context link means: under this one it lays the key and the
// second link the filter, while under the filter-only one the first link lays the filter.
constexpr std::string_view kSortingKeyAndFilter = "TOutFunc_EqualWithKeyAndLogicLocker";

// The attribute at IDA of the type; none for a hole or a slot beyond the map.
TAttr* EndAttrAt(const TType& type, int32_t IDA) { return type.HasAttrSlot(IDA) ? type.GetAttr(IDA) : nullptr; }

// An absent type becomes 0, which route readers such as RouteHasHalfRef take as "no type named by
// this step".
int32_t IDTOf(const TType* type) { return type ? type->IDT : 0; }

// The class name of a functional as the registry knows it: a substitute keeps the stored one.
std::string FuncClassName(const TFunctional* func) {
  // The cast of an absent functional also yields null, so a socket without one gets an empty name,
  // which ReadStoredSorting then handles as a key-only sorting.
  const auto* ex = dynamic_cast<const TFuncEx*>(func);
  if (!ex) return {};
  return ex->HasStoredClassName() ? ex->StoredClassName : std::string(ex->ClassName());
}

// The registry number of a socket's outgoing functional: its declaration's, else its class's.
int32_t OutFuncNumber(const TSocket& socket) {
  // An absent functional, or one that is not a TFuncEx, gives number 0.
  const auto* func = dynamic_cast<const TFuncEx*>(socket.GetOutFunc());
  if (!func) return 0;
  return func->Decl ? func->Decl->Index : FuncRegistrationIndex(func);
}

// The first incoming usable socket of the attribute: in its socket order once that is computed, else in
// IDS order.
TSocket* FirstIncomingSocket(const TAttr& attr) {
  if (!attr.GetSocketOrder().empty()) {
    for (TSocket* s = nullptr; attr.NextSocketInOrder(s);)
      if (s->IsIncoming()) return s;
    // A computed order is final: when it holds no incoming socket the answer is none, and the IDS
    // order is not tried.
    return nullptr;
  }
  for (TSocket* s = nullptr; attr.NextSocket(s, 1);)
    if (s->IsIncoming()) return s;
  return nullptr;
}

}  // namespace

// ---- relation words ----

uint8_t TMetaConstructor::GetRelRole(const TAttr& attr) { return static_cast<uint8_t>(attr.X1 >> 24); }
// Any nonzero direction byte counts as backward. For example X1 = 0x00010302 reads as multiplicity
// 2, kind 3, backward, role 0.
bool TMetaConstructor::IsBackwardAttr(const TAttr& attr) { return static_cast<uint8_t>(attr.X1 >> 16) != 0; }
uint8_t TMetaConstructor::GetRelKind(const TAttr& attr) { return static_cast<uint8_t>(attr.X1 >> 8); }
uint8_t TMetaConstructor::GetMultiplicity(const TAttr& attr) { return static_cast<uint8_t>(attr.X1); }
// The whole word is tested, so one nonzero byte is enough, whichever of the four it is.
bool TMetaConstructor::HasRelation(const TAttr& attr) { return attr.X1 != 0; }
bool TMetaConstructor::IsRelationBaseList(const TAttr& attr) { return IsRelationAttr(attr) && attr.IsList(); }

// ---- the other end ----

namespace {

// The relation socket of an end by one of the two rules: of the end computed from the other (an
// incoming main socket reading "Объект" two GetS links on) or of the stored end (a transport socket
// from "Объект" that sets a relation attribute). Its own socket first, else the first one found.
TSocket* RelationSocketByRule(TMetaConstructor& c, const TAttr& attr, bool computedEnd) {
  // Holds the first match whose slot is not in the base state, as the fallback if no base match
  // turns up.
  TSocket* first = nullptr;
  for (TSocket* s = nullptr; attr.NextSocket(s, 1);) {
    bool matches = false;
    if (computedEnd) {
      // Each link is checked before the next is followed, since a socket may lack its get
      // attribute or get socket.
      matches = s->IsMain() && s->IsIncoming() && s->GetA && s->GetS && s->GetS->GetA && s->GetS->GetA->IsObjectAttr();
    } else {
      matches = s->IsTransport() && s->GetA && s->GetA->IsObjectAttr() && s->SetA && c.IsRelationAttr(*s->SetA);
    }
    if (!matches) continue;
    // A match in a base slot ends the search at once, so it wins even over an inherited match met
    // earlier. Only the first of the other matches is remembered.
    const int32_t slot = attr.Sockets().SlotOf(s, s->IDS);
    if (attr.Sockets().HasSlot(slot) && attr.Sockets().GetState(slot) == srsBase) return s;
    if (!first) first = s;
  }
  return first;
}

}  // namespace

// The backward end is the one computed from the other for relations made forward first; a relation
// made from its backward end (direction 1) computes its forward end instead, so when the rule of the
// end's direction finds nothing the other rule is tried.
TSocket* TMetaConstructor::GetRelationSocket(const TType& type, int32_t IDA) {
  const TAttr* attr = EndAttrAt(type, IDA);
  if (!attr || !HasRelation(*attr)) RaiseKxError(kNotReferenceAttr);
  const bool backward = IsBackwardAttr(*attr);
  // The rule that fits the direction byte goes first; the reverse one is only a fallback, so an
  // end that matches both is read by its own direction.
  if (TSocket* socket = RelationSocketByRule(*this, *attr, backward)) return socket;
  return RelationSocketByRule(*this, *attr, !backward);
}

// Finds the attribute number of the other end from sockets alone. The stored end has a transport
// socket whose set link names the opposite directly; the computed end reaches such a socket two
// GetS links on. If that socket sets attribute 7, the result is 7. An attribute without a relation
// word raises, while a relation whose sockets match neither rule gives 0, so callers must test for
// 0.
int32_t TMetaConstructor::GetOppositeIDA(const TType& type, int32_t IDA) {
  const TAttr* attr = EndAttrAt(type, IDA);
  if (!attr || !HasRelation(*attr)) RaiseKxError(kNotReferenceAttr);
  // This flag must follow the rule that actually matched, not just the direction byte, because it
  // decides below whether the two GetS links are walked.
  bool computed = IsBackwardAttr(*attr);
  const TSocket* socket = RelationSocketByRule(*this, *attr, computed);
  if (!socket) {
    computed = !computed;
    socket = RelationSocketByRule(*this, *attr, computed);
  }
  if (!socket) return 0;
  // The computed end's main socket only reads; the set link that names the opposite belongs to the
  // socket two links on. A broken link leaves none and the result becomes 0.
  if (computed) socket = socket->GetS ? socket->GetS->GetS : nullptr;
  return socket && socket->SetA ? socket->SetA->IDA : 0;
}

int32_t TMetaConstructor::GetOppositeIDAOf(const TAttrAddr& address) {
  const TType* type = address.GetType(*GetDeclaration());
  // An address whose class cannot be found raises the same error as an attribute that is not a
  // relation.
  if (!type) RaiseKxError(kNotReferenceAttr);
  return GetOppositeIDA(*type, address.IDA);
}

int32_t TMetaConstructor::GetOppositeIDAByIDT(int32_t IDT, int32_t IDA) {
  const TType* type = RouteTypeOf(GetDeclaration(), IDT);
  if (!type) RaiseKxError(kNotReferenceAttr);
  return GetOppositeIDA(*type, IDA);
}

// The opposite number is looked up in the class this end declares as its type. Unlike
// GetOppositeIDA, a missing opposite raises here, so the result is not null, and oppositeType is
// written only on success.
TAttr* TMetaConstructor::GetOppositeAttr(const TType& type, int32_t IDA, TType** oppositeType) {
  const int32_t opposite = GetOppositeIDA(type, IDA);
  // GetOppositeIDA has already refused a missing slot or attribute, which is why GetAttr(IDA) is
  // dereferenced without a test; keep that call first.
  TType* other = type.GetAttr(IDA)->AType;
  TAttr* end = opposite != 0 && other ? EndAttrAt(*other, opposite) : nullptr;
  if (!end) RaiseKxError(kNoOppositeAttr);
  if (oppositeType) *oppositeType = other;
  return end;
}

TAttr* TMetaConstructor::GetOppositeAttrOf(const TAttrAddr& address, TType** oppositeType) {
  const TType* type = address.GetType(*GetDeclaration());
  if (!type) RaiseKxError(kNotReferenceAttr);
  return GetOppositeAttr(*type, address.IDA, oppositeType);
}

TAttr* TMetaConstructor::GetOppositeAttr(int32_t IDT, const TAttr& attr) {
  const TType* type = RouteTypeOf(GetDeclaration(), IDT);
  if (!type) RaiseKxError(kNotReferenceAttr);
  // Only the number of the given attribute is used; the attribute itself is looked up again in the
  // class named by IDT.
  return GetOppositeAttr(*type, attr.IDA, nullptr);
}

// ---- relation creation ----

std::unique_ptr<TRelation> TMetaConstructor::CreateRelation(bool keep, const TType& thisClass, int32_t otherElem,
                                                            const TAttr* otherKeyAttr, int32_t thisElem,
                                                            const TAttr* thisKeyAttr, int32_t multiplicity,
                                                            uint8_t direction, uint8_t relKind,
                                                            std::string_view otherName, std::string_view thisName,
                                                            const TType& otherClass) {
  // Mind the argument order: the other side's element and key come before this side's, and
  // otherName before thisName. The pairs share their types, so swapped arguments still compile.
  std::unique_ptr<TRelation> relation = TRelation::CreateNew(this);
  relation->ThisName = thisName;
  relation->OtherName = otherName;
  relation->SetThisClass(std::make_unique<TTypeAddr>(thisClass.IDT));
  relation->SetOtherClass(std::make_unique<TTypeAddr>(otherClass.IDT));
  relation->RelKind = relKind;
  relation->Direction = direction;
  relation->Multiplicity = multiplicity;
  // A key address is built only when a key attribute is given; without one the element number is
  // ignored and the relation has no key on that side.
  if (thisKeyAttr) relation->SetThisClassKey(std::make_unique<TElemAddr>(thisClass.IDT, thisKeyAttr->IDA, thisElem));
  if (otherKeyAttr)
    relation->SetOtherClassKey(std::make_unique<TElemAddr>(otherClass.IDT, otherKeyAttr->IDA, otherElem));
  relation->Apply();  // a failure frees the object on the way out
  // Null here means that the caller did not ask for the object, not that the creation failed:
  // Apply has already run by this point.
  if (!keep) return nullptr;
  return relation;
}

// Creates a relation with both names empty and returns the end it is bound to. The direction
// selects that end: 0 gives the one in thisClass.
TAttr* TMetaConstructor::CreateRelationAttr(const TType& thisClass, const TType& otherClass, int32_t otherElem,
                                            const TAttr* otherKeyAttr, int32_t thisElem, const TAttr* thisKeyAttr,
                                            int32_t multiplicity, uint8_t direction, uint8_t relKind) {
  // The object has to be kept, since the attribute is read from it; it is freed on return and only
  // the attribute pointer leaves.
  const std::unique_ptr<TRelation> relation = CreateRelation(true, thisClass, otherElem, otherKeyAttr, thisElem,
                                                             thisKeyAttr, multiplicity, direction, relKind, "", "",
                                                             otherClass);
  return relation->GetAttr();
}

// ---- sortings ----

namespace {

// What a sorting attribute's sockets say: its main socket leads through a get transport on the base
// list to the end socket, whose context links lay the key and the filter routes from the element class.
struct TStoredSorting {
  // The class both routes start from. It can be set while both routes are absent, when the base
  // list is found but the socket chain is not.
  TType* ElementClass = nullptr;
  std::unique_ptr<TMetaRoute> Key;
  std::unique_ptr<TMetaRoute> Filter;
};

}  // namespace

// Crosses to the other class and back. The opposite of a sorting is an end in the element class,
// and the opposite of that end is the base list, so the trip need not return to its start: sorting
// 12 may lead to 5 there, and 5 back to 7 here, which is the base. A missing step gives null, but
// an attribute without a relation word raises.
TAttr* TMetaConstructor::GetSortingBase(const TType& type, int32_t IDA) {
  const int32_t opposite = GetOppositeIDA(type, IDA);
  const TType* other = type.GetAttr(IDA)->AType;
  if (opposite == 0 || !other) return nullptr;
  const int32_t base = GetOppositeIDA(*other, opposite);
  return base != 0 ? EndAttrAt(type, base) : nullptr;
}

// Reads the key and filter routes of the sorting bound to attribute IDA of the type, as a stored
// sorting is read back: both absent when its chain is not there.
static TStoredSorting ReadStoredSorting(TMetaConstructor& constructor, const TType& type, int32_t IDA) {
  TStoredSorting sorting;
  const TAttr* base = constructor.GetSortingBase(type, IDA);
  sorting.ElementClass = base ? base->GetValueType() : nullptr;
  const TAttr* attr = type.GetAttr(IDA);
  const TSocket* main = attr ? FirstIncomingSocket(*attr) : nullptr;
  // Two GetS links lead from the sorting's main socket through the get transport on the base list
  // to the end socket, where the functional and the context links are held.
  const TSocket* end = main && main->GetS ? main->GetS->GetS : nullptr;
  if (!end || !sorting.ElementClass) return sorting;
  // The context links name attributes of the element class, so the routes are rebuilt from there
  // and not from the class that owns the list.
  const int32_t elementIDT = sorting.ElementClass->IDT;
  auto routeOf = [&](const TAttr* linkAttr, const TSocket* linkSocket) -> std::unique_ptr<TMetaRoute> {
    if (!linkAttr || !linkSocket) return nullptr;
    return constructor.RouteFromSockets(elementIDT, linkAttr->IDA, linkSocket->IDS);
  };
  const std::string func = FuncClassName(end->GetOutFunc());
  if (func == kSortingFilterOnly) {
    sorting.Filter = routeOf(end->GetCtxA, end->GetCtxS);
  } else if (func == kSortingKeyAndFilter) {
    sorting.Key = routeOf(end->GetCtxA, end->GetCtxS);
    sorting.Filter = routeOf(end->GetCtxA2, end->GetCtxS2);
  } else {
    // Any other functional, or none, means a sorting by key alone, with the key in the first
    // context link.
    sorting.Key = routeOf(end->GetCtxA, end->GetCtxS);
  }
  return sorting;
}

void TMetaConstructor::ReadSortingRoutes(const TType& type, int32_t IDA, std::unique_ptr<TMetaRoute>& key,
                                         std::unique_ptr<TMetaRoute>& filter) {
  // Both outputs are overwritten, so a route the sorting lacks comes back null whatever the caller
  // passed in.
  TStoredSorting sorting = ReadStoredSorting(*this, type, IDA);
  key = std::move(sorting.Key);
  filter = std::move(sorting.Filter);
}

TSocket* TMetaConstructor::GetSortingMainSocket(const TAttr& attr) { return FirstIncomingSocket(attr); }

// A sorting answers with the last attribute of its key route, a relation's base list with the
// primary attribute of its element class. A list that is neither raises, while an attribute that
// is no keyed relation list gives 0.
int32_t TMetaConstructor::GetSortingKeyIDA(const TType& type, int32_t IDA) {
  const TAttr* attr = EndAttrAt(type, IDA);
  if (!attr || !attr->IsList() || !attr->KeyType || !HasRelation(*attr)) return 0;
  if (IsSortingAttr(*attr)) {
    const TStoredSorting sorting = ReadStoredSorting(*this, type, IDA);
    // A sorting with only a filter has no key route and so gives 0.
    return sorting.Key ? sorting.Key->Last.IDA : 0;
  }
  if (IsRelationBaseList(*attr)) {
    const TAttr* primary = attr->AType ? attr->AType->PrimaryAttr : nullptr;
    return primary ? primary->IDA : 0;
  }
  RaiseIfElseError(kNotSortingAttr);
}

// The filter comes before the key here, while the overload that fills TSortingInfo takes the key
// first. Both are attribute pointers, so a swap compiles and searches for the wrong sorting.
TAttr* TMetaConstructor::FindSorting(const TType& type, const TAttr& base, const TAttr* filter, const TAttr* key) {
  if (!key && !filter) RaiseKxError(kNoSortingAttrs);
  const int32_t keyIDA = key ? key->IDA : 0;
  const int32_t filterIDA = filter ? filter->IDA : 0;
  for (TAttr* attr = nullptr; type.NextAttr(attr);) {
    if (!IsSortingAttr(*attr)) continue;
    // The class may hold sortings of several lists, so the base is compared before the costlier
    // reading of the routes.
    const TAttr* sorted = GetSortingBase(type, attr->IDA);
    if (!sorted || sorted->IDA != base.IDA) continue;
    const TStoredSorting sorting = ReadStoredSorting(*this, type, attr->IDA);
    // Routes are compared by their last attribute number, with 0 for an absent one. A request for
    // key 8 without a filter looks for the pair 8 and 0, so a sorting by 8 that also has a filter
    // does not match.
    if ((sorting.Key ? sorting.Key->Last.IDA : 0) == keyIDA && (sorting.Filter ? sorting.Filter->Last.IDA : 0) == filterIDA)
      return attr;
  }
  return nullptr;
}

// Stops at the first relation of kind rkInternal. The result tells that such a relation exists;
// forwardEnd, when wanted, gets its forward end whichever of the two ends was met first.
bool TMetaConstructor::HasObjHierRelation(const TType& type, TAttr** forwardEnd) {
  for (TAttr* attr = nullptr; type.NextAttr(attr);) {
    if (!IsRelationAttr(*attr) || GetRelKind(*attr) != rkInternal) continue;
    if (forwardEnd) {
      *forwardEnd = attr;
      if (IsBackwardAttr(*attr)) {
        // A backward end is exchanged for its opposite. If that cannot be found, forwardEnd
        // becomes null although the method still returns true, so callers must test the pointer
        // too.
        const int32_t opposite = GetOppositeIDA(type, attr->IDA);
        *forwardEnd = opposite != 0 && attr->AType ? EndAttrAt(*attr->AType, opposite) : nullptr;
      }
    }
    return true;
  }
  if (forwardEnd) *forwardEnd = nullptr;
  return false;
}

TAttr* TMetaConstructor::GetSortingBaseAttr(int32_t IDT, const TAttr& sortingAttr) {
  const TType* type = RouteTypeOf(GetDeclaration(), IDT);
  if (!type) RaiseKxError(kNotReferenceAttr);
  return GetSortingBase(*type, sortingAttr.IDA);
}

TAttr* TMetaConstructor::GetSortingKeyAttr(int32_t IDT, const TAttr& sortingAttr) {
  const TType* type = RouteTypeOf(GetDeclaration(), IDT);
  if (!type) RaiseKxError(kNotReferenceAttr);
  const TStoredSorting sorting = ReadStoredSorting(*this, *type, sortingAttr.IDA);
  TAttr* key = nullptr;
  // The key route may pass through other classes, so it is resolved from the element class to get
  // the attribute itself. A sorting with only a filter leaves the key null.
  if (sorting.Key) ResolveRoute(sorting.ElementClass, sorting.Key.get(), &key);
  return key;
}

bool TMetaConstructor::FindSorting(int32_t IDT, const TAttr& listAttr, const TAttr* keyAttr, const TAttr* filterAttr,
                                   TSortingInfo& info) {
  // Tested before the class is looked up, so a request with neither key nor filter raises even
  // when IDT names no class.
  if (!keyAttr && !filterAttr) RaiseKxError(kNoSortingAttrs);
  const TType* type = RouteTypeOf(GetDeclaration(), IDT);
  if (!type) return false;
  // The filter and the key change places here to suit the other overload.
  const TAttr* found = FindSorting(*type, listAttr, filterAttr, keyAttr);
  if (!found) return false;
  const TStoredSorting sorting = ReadStoredSorting(*this, *type, found->IDA);
  // Clears what the caller left in the structure. A sorting with only a filter thus returns true
  // with default key fields, while a false result leaves info untouched.
  info = TSortingInfo{};
  if (sorting.Key) {
    info.KeyClass = ResolveRoute(sorting.ElementClass, sorting.Key.get(), &info.KeyAttr);
    // Path items count from 1. A key held directly by the element class has no steps, so
    // FirstKeyUnit then keeps its default.
    if (sorting.Key->Path.GetCount() > 0) info.FirstKeyUnit.Assign(sorting.Key->Path.GetItem(1));
    info.KeyText = kx::GetMetaRouteText(sorting.ElementClass, sorting.Key.get());
  }
  return true;
}

// ---- routes rebuilt from sockets ----

namespace {

// One hop of a chain from a get transport socket: the unit it lays, where the next get step leads and
// the set transport socket of the same step (the one the next socket's set link names).
struct THopRead {
  TInterimMetaRouteUnit Unit;
  TChainPos Next;
  TChainPos Set;
};

// Reads one step of a chain without moving the caller's position. The get half of the unit comes
// from the current socket, the set half from the set socket reached through the next position.
THopRead ReadHop(const TChainPos& at) {
  THopRead hop;
  const TSocket& socket = *at.Socket;
  hop.Next = at;
  // A get transport must lead somewhere, so a chain that breaks off here raises instead of giving
  // a shortened route.
  if (!StepChain(hop.Next, false) || !hop.Next.Attr) RaiseKxError(kNoNextGetStep);
  hop.Unit.IDA = at.Attr ? at.Attr->IDA : 0;
  hop.Unit.GetElem = socket.Elem;
  hop.Unit.GetWholeArray = socket.HasOption(kSocketOptElemFromContext);
  hop.Unit.GetTypeIDT = IDTOf(socket.LinkType);
  // The set step starts from where the get step arrived, not from the current socket. It is tried
  // on a copy, so hop.Next still points along the get chain.
  TChainPos set = hop.Next;
  // The set step is optional: without it hop.Set has no socket and the set fields of the unit keep
  // their defaults.
  if (StepChain(set, true)) {
    hop.Set = set;
    hop.Unit.SetElem = set.Socket->Elem;
    hop.Unit.SetWholeArray = set.Socket->HasOption(kSocketOptElemFromContext);
    hop.Unit.SetTypeIDT = IDTOf(set.Socket->LinkType);
  }
  return hop;
}

// The chain position of the socket (IDT, IDA, IDS); a socket that is not there raises.
TChainPos ChainStart(const TMetaStructAlteration& alteration, int32_t IDT, int32_t IDA, int32_t IDS) {
  TChainPos pos;
  pos.Socket = alteration.GetSocket(IDT, IDA, IDS);
  if (!pos.Socket) RaiseKxError(std::string(kRouteSocketMissing) + Format("%d.%d.%d", {IDT, IDA, IDS}));
  // The socket is looked up first because the code relies on a found socket having its class and
  // attribute, and dereferences the class without a test.
  pos.Type = alteration.GetDeclaration()->GetType(IDT);
  pos.Attr = pos.Type->GetAttr(IDA);
  return pos;
}

}  // namespace

// Turns a socket chain back into a route: each get transport becomes a path step, and the first
// socket of another sort becomes the route's last element. Two get transports followed by a source
// give two steps plus Last. A start that is not a get transport gives an empty path with only Last
// filled.
std::unique_ptr<TMetaRoute> TMetaConstructor::RouteFromSockets(int32_t IDT, int32_t IDA, int32_t IDS) {
  // A zero IDS means that no route is laid, so the result is null; a nonzero one that names no
  // socket raises in ChainStart.
  if (IDS == 0) return nullptr;
  auto route = std::make_unique<TMetaRoute>();
  TChainPos pos = ChainStart(Alteration(), IDT, IDA, IDS);
  TChainGuard guard(GetDeclaration(), "RouteFromSockets");
  while (pos.Socket->IsTrpGet()) {
    guard.Step(pos);
    THopRead hop = ReadHop(pos);
    route->Path.AddStep(hop.Unit.IDA, hop.Unit.GetElem, hop.Unit.GetTypeIDT, hop.Unit.GetWholeArray, hop.Unit.SetElem,
                        hop.Unit.SetTypeIDT, hop.Unit.SetWholeArray);
    // A step with either option, or with both, adds one to the count.
    if (pos.Socket->HasOption(3) || pos.Socket->HasOption(4)) ++route->ContextSteps;
    pos = hop.Next;
  }
  route->Last.IDA = pos.Attr ? pos.Attr->IDA : 0;
  route->Last.Elem = pos.Socket->Elem;
  route->Last.WholeArray = pos.Socket->HasOption(kSocketOptElemFromContext);
  route->Last.OutFunc = OutFuncNumber(*pos.Socket);
  return route;
}

// Steps count from 1, so count 1 describes the hop that starts at the given socket and count 3
// first follows two get links. The result holds the unit and the addresses of the get and set
// sockets of that hop.
TMetaConstructor::TChainHop TMetaConstructor::FindChainHop(int32_t IDT, int32_t IDA, int32_t count, int32_t IDS) {
  if (count < 1) RaiseAlgorithmError(Format("FindChainHop: номер шага %d"_cp, {count}));
  TChainPos pos = ChainStart(Alteration(), IDT, IDA, IDS);
  TChainGuard guard(GetDeclaration(), "FindChainHop");
  for (int32_t step = 1;; ++step) {
    guard.Step(pos);
    // A chain with fewer hops than asked for raises; no partial or empty hop is returned.
    if (!pos.Socket->IsTrpGet()) RaiseAlgorithmError(kHopReachedSource);
    THopRead hop = ReadHop(pos);
    if (step == count) {
      TChainHop found;
      found.Unit.Assign(hop.Unit);
      found.GetIDT = IDTOf(pos.Type);
      found.GetIDA = pos.Attr ? pos.Attr->IDA : 0;
      found.GetIDS = pos.Socket->IDS;
      // A hop without a set step keeps the default set address.
      if (hop.Set.Socket) {
        found.SetIDT = IDTOf(hop.Set.Type);
        found.SetIDA = hop.Set.Attr ? hop.Set.Attr->IDA : 0;
        found.SetIDS = hop.Set.Socket->IDS;
      }
      return found;
    }
    pos = hop.Next;
  }
}

std::unique_ptr<TSocketAddr> TMetaConstructor::WalkGetChain(int32_t IDT, int32_t IDA, int32_t IDS) {
  // The walk runs on the parameters before the address is built from them, so these two lines must
  // keep their order.
  Alteration().WalkGet(IDT, IDA, IDS);
  return std::make_unique<TSocketAddr>(IDT, IDA, IDS);
}

TSocket* TMetaConstructor::GetSetChainEnd(int32_t IDT, int32_t IDA, int32_t IDS, TAttr** attr, TType** type) {
  return Alteration().GetSetEnd(IDT, IDA, IDS, attr, type);
}

std::unique_ptr<TVSocket> TMetaConstructor::SourceEndSocket(const TElemAddr& address, int32_t IDA, int32_t IDS) {
  // IDA and IDS are counted in the class the element address leads to, so the walk starts there
  // and not in the class that holds the element.
  std::unique_ptr<TSocketAddr> end = WalkGetChain(address.GetTargetIDT(*GetDeclaration()), IDA, IDS);
  return std::make_unique<TVSocket>(this, true, std::move(end));
}

// Follows the path class by class and returns true at the first step whose attribute is missing or
// has no relation word. Only the path is tested, not the route's last attribute, so a route
// without steps gives false.
bool TMetaConstructor::RouteHasHalfRef(const TType& type, const TMetaRoute& route) {
  const TType* current = &type;
  for (int32_t i = 1; i <= route.Path.GetCount(); ++i) {
    const TInterimMetaRouteUnit& step = route.Path.GetItem(i);
    const TAttr* attr = RouteAttrOf(current, step.IDA);
    if (!attr || !HasRelation(*attr)) return true;
    // A class named by the step takes precedence over the attribute's declared type, since the
    // next attribute number has to be looked up in the class the step really enters.
    current = step.GetTypeIDT != 0 ? RouteTypeOf(GetDeclaration(), step.GetTypeIDT) : attr->GetValueType();
  }
  return false;
}

std::unique_ptr<TMetaRoute> TMetaConstructor::CreateSocketMetaRoute(const TType& owner, const TAttr&,
                                                                    const TSocket& socket) {
  // Both links are needed to name the start of the chain; a socket that lacks either has no route.
  if (!socket.GetA || !socket.GetS) return nullptr;
  return RouteFromSockets(owner.IDT, socket.GetA->IDA, socket.GetS->IDS);
}

TSocketFarEnd TMetaConstructor::GetSocketFarEnd(int32_t IDT, const TAttr& attr, const TSocket& socket) {
  if (!socket.GetS) return {};
  TSocketFarEnd end;
  // The casts only meet the parameter types of GetSourceEnd; the attribute it finds is written
  // straight into the result next to the socket.
  end.Socket = Alteration().GetSourceEnd(IDT, const_cast<TSocket*>(&socket), &end.Attr, nullptr,
                                         const_cast<TAttr*>(&attr));
  return end;
}

// ---- other tests ----

bool TMetaConstructor::IsPlainUserType(const TType& type) const {
  const TType* standardClass = GetTypes().GetStandardClassRoot();
  // When no standard class root is set, every user type counts as plain.
  return type.IsUserType() && !(standardClass && type.InheritsFrom(standardClass));
}

// Tells whether an incoming main socket gets its value through the embedding that the path starts
// with. It rebuilds the socket's route and compares its first step with the first atom of the
// path; later steps and atoms are not looked at.
bool TMetaConstructor::IsEmbeddingSocket(const TType& embedding, const TType& socketClass, const TAtomPath& path,
                                         int32_t IDS, int32_t IDA) {
  // The first atom is read below, so an empty path has to be refused here.
  if (path.GetCount() < 1) return false;
  const TAttr* attr = RouteAttrOf(&socketClass, IDA);
  const TSocket* socket = attr && attr->Sockets().HasSlot(IDS) ? attr->Sockets().GetSocket(IDS) : nullptr;
  if (!socket || socket->Deleted || !socket->IsMain() || !socket->IsIncoming() || socket->FuncKind != 2) return false;
  if (!socket->GetA || !socket->GetS) return false;
  const std::unique_ptr<TMetaRoute> route = RouteFromSockets(socketClass.IDT, socket->GetA->IDA, socket->GetS->IDS);
  if (!route || route->Path.GetCount() < 1) return false;
  const TInterimMetaRouteUnit& first = route->Path.GetItem(1);
  // Both numbers must agree: the attribute with the atom's id and the set element with its index.
  // The casts bring the signed route numbers to the unsigned type of the path.
  if (static_cast<uint32_t>(first.IDA) != path.GetId(1) || static_cast<uint32_t>(first.SetElem) != path.GetIndex(1))
    return false;
  // The same attribute and element are not enough: the class the step enters must also be related
  // to the embedding class.
  const TType* reached = RouteStepType(&socketClass, first);
  return reached && reached->IsRelatedTo(&embedding);
}

}  // namespace kx
