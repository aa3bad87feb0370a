// Socket alteration: creating, changing, numbering and inheriting sockets along the inheritance maps,
// walking the chains of links between sockets, and the type and physics questions asked about them.
// Walks down the inheritance visit each type once, and chain walks are bounded (socket_chains.h), so a
// damaged declaration ends a walk with an error instead of looping.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "construction/decl_props.h"
#include "construction/socket_chains.h"
#include "construction/struct_alteration.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"

namespace kx {

namespace {

using TSocketTypeSet = std::set<const TType*>;

// Calls `visit` on the type and every type below it, depth first in IDT order, each once.
template <class F>
void VisitSocketSubtree(TType& type, F&& visit, TSocketTypeSet& seen) {
  // Entering the type in `seen` before visiting it ends the walk on a cycle and keeps a type with
  // two parents to one visit.
  if (!seen.insert(&type).second) return;
  visit(type);
  for (TType* child = nullptr; type.NextChildType(child);) VisitSocketSubtree(*child, visit, seen);
}

template <class F>
void VisitSocketSubtree(TType& type, F&& visit) {
  TSocketTypeSet seen;
  VisitSocketSubtree(type, visit, seen);
}

// A propagation deeper than the type list met a cycle of ancestry.
void CheckInheritanceDepth(const TType& type, int depth) {
  const TDeclaration* declaration = type.GetDeclaration();
  const int32_t limit = declaration ? declaration->Types().GetCount() : 0;
  // Depth starts at 0, and a chain without a repeated type cannot be longer than the type list.
  // With 3 types depths 0 to 4 pass and depth 5 raises.
  if (depth > limit + 1)
    RaiseAlgorithmError(Format("цикл наследования при распространении сокета, тип IDT=%d"_cp, {type.IDT}));
}

// These are the states in which the type has its own record of the attribute. Loops over the whole
// declaration filter on them so that an attribute shared with an ancestor is handled once, at the
// type that holds it.
bool IsOwnAttrState(uint8_t state) { return state == amrsBase || state == amrsRedefined; }

// The attribute of the type at IDA that must be there for a socket operation; "нет атрибута." else.
TAttr& NeedAttr(TType& type, int32_t ida) {
  TAttr* attr = type.HasAttrSlot(ida) && !type.Attrs().IsHole(ida) ? type.GetAttr(ida) : nullptr;
  if (!attr) RaiseKxError(kNoAttrToMove);
  return *attr;
}

// No socket of the declaration keeps a link to a socket about to be freed.
void ForgetSocketLinks(TDeclaration* declaration, const TSocket* gone) {
  if (!declaration || !gone) return;
  TTypes& types = declaration->Types();
  for (int32_t idt = 1; idt <= types.GetCount(); ++idt) {
    TAttrs& map = types.GetType(idt)->Attrs();
    for (int32_t ida = 1; ida <= map.GetCount(); ++ida) {
      if (!IsOwnAttrState(map.GetState(ida)) || !map.GetAttr(ida)) continue;
      TSockets& sockets = map.GetAttr(ida)->Sockets();
      for (int32_t ids = 1; ids <= sockets.GetCount(); ++ids) {
        TSocket* s = sockets.GetSocket(ids);
        if (!s || sockets.GetState(ids) != srsBase) continue;
        // Only the socket pointers are cleared; the attribute pointers beside them stay, which is
        // enough for StepChain because it stops on a null socket.
        if (s->GetS == gone) s->GetS = nullptr;
        if (s->SetS == gone) s->SetS = nullptr;
        if (s->GetCtxS == gone) s->GetCtxS = nullptr;
        if (s->GetCtxS2 == gone) s->GetCtxS2 = nullptr;
      }
    }
  }
  declaration->ForgetEntity(const_cast<TSocket*>(gone));
}

// The record at IDS becomes a hole; a socket the record owned is freed (links to it cleared first).
void ReleaseSocketRecord(TDeclaration* declaration, TSockets& sockets, int32_t ids) {
  const TSocketRec old = sockets.MakeHole(ids);
  // An inherited record is just emptied, since the socket belongs to the type that declares it.
  if (old.State == srsBase && old.Socket) {
    ForgetSocketLinks(declaration, old.Socket);
    delete old.Socket;
  }
}

// The record state an inheriting record takes for the ancestor's record.
uint8_t InheritedSocketState(uint8_t ancestorState) {
  switch (ancestorState) {
    case srsBase:
    case srsInherited:
      return srsInherited;
    case srsHole:
      return srsHole;
    default:
      RaiseCaseOutOfRange(kAncestorSocketStateCase);
  }
}

bool AncestorProvidesSocket(const TType& type, const TType& ancestor, int32_t ida, int32_t ids) {
  for (TType* a = nullptr; type.NextAncestorWithSocket(a, ida, ids);)
    if (a == &ancestor) return true;
  return false;
}

uint8_t SocketStateAt(const TAttr* attr, int32_t ids) {
  // A missing attribute, a map too short and an actual hole give the same answer, so callers need
  // one test for "no socket here".
  return attr && attr->Sockets().HasSlot(ids) ? attr->Sockets().GetState(ids) : static_cast<uint8_t>(srsHole);
}

// The declarers of socket IDS of attribute IDA reached from the type (TMetaStructAlteration::
// SocketDeclarers); the walk never enters `skip`, so the two sides of an ancestry link being made are
// told apart even when the link is already in the ancestor list.
std::vector<TType*> CollectSocketDeclarers(TType& type, int32_t ida, int32_t ids, const TType* skip) {
  // The search goes both ways. From a type that inherits the socket it climbs to the ancestors
  // providing it, and from a type entered it goes down to the children, so the result is the group
  // of declarers tied together by inheritance. Example: if C redefines the attribute and inherits
  // socket 2 from A and from D, starting at C climbs to both and returns A and D.
  std::vector<TType*> declarers;
  TSocketTypeSet seen;
  if (skip) seen.insert(skip);
  std::vector<TType*> pending{&type};
  while (!pending.empty()) {
    TType* t = pending.back();
    pending.pop_back();
    if (!seen.insert(t).second) continue;
    const TAttr* attr = t->HasAttrSlot(ida) && !t->Attrs().IsHole(ida) ? t->GetAttr(ida) : nullptr;
    const uint8_t socketState = SocketStateAt(attr, ids);
    if (attr && socketState == srsBase) {
      // The attribute is shared from above, so its base record is not this type's own; the
      // declarer is looked for among the ancestors.
      if (t->Attrs().GetState(ida) == amrsInherited) {
        for (TType* a = nullptr; t->NextAncestorWith(a, ida);) pending.push_back(a);
      } else {
        declarers.push_back(t);
      }
    } else if (attr && socketState == srsInherited) {
      bool any = false;
      for (TType* a = nullptr; t->NextAncestorWithSocket(a, ida, ids);) {
        pending.push_back(a);
        any = true;
      }
      if (!any) RaiseKxError(kNoSocketAncestor);
    }
    std::vector<TType*> children;
    for (TType* child = nullptr; t->NextChildType(child);) children.push_back(child);
    // The stack takes them last first, so they are visited in IDT order.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return declarers;
}


}  // namespace

// ---- chains ----

int32_t ChainStepBudget(const TDeclaration* declaration) {
  if (!declaration) return 0;
  // An upper bound for a chain that repeats no socket: holes are counted too, and an inherited
  // attribute is counted at its holder.
  int32_t count = 0;
  const TTypes& types = declaration->Types();
  for (int32_t idt = 1; idt <= types.GetCount(); ++idt) {
    const TAttrs& map = types.GetType(idt)->Attrs();
    for (int32_t ida = 1; ida <= map.GetCount(); ++ida)
      if (IsOwnAttrState(map.GetState(ida)) && map.GetAttr(ida)) count += map.GetAttr(ida)->Sockets().GetCount();
  }
  return count;
}

void TChainGuard::Step(const TChainPos& at) {
  // Short chains pay nothing: the budget is worked out on the first step past kFreeSteps and kept
  // for the rest of the walk. A step raises once its number is above both kFreeSteps and the
  // budget.
  if (++steps_ <= kFreeSteps) return;
  if (budget_ < 0) budget_ = ChainStepBudget(declaration_);
  if (steps_ <= budget_) return;
  RaiseAlgorithmError(Format("цикл в цепочке сокетов (%s): IDT=%d IDA=%d IDS=%d"_cp,
                             {walk_, at.Type ? at.Type->IDT : 0, at.Attr ? at.Attr->IDA : 0,
                              at.Socket ? at.Socket->IDS : 0}));
}

bool StepChain(TChainPos& pos, bool set) {
  const TSocket* socket = pos.Socket;
  if (!socket) return false;
  TSocket* next = set ? socket->SetS : socket->GetS;
  if (!next) return false;
  // The kind that crosses into another type in this direction.
  const uint8_t crossing = set ? skTrpSet : skTrpGet;
  switch (socket->Kind) {
    case skMain:
    case skParam:
    case skConstant:
      break;
    case skTrpGet:
    case skTrpSet:
      // The type is settled before pos.Attr is replaced below, because the fallback is the AType
      // of the attribute being left. The kind for the opposite direction keeps the type.
      if (socket->Kind == crossing) pos.Type = socket->LinkType ? socket->LinkType : (pos.Attr ? pos.Attr->AType : nullptr);
      break;
    default:
      RaiseCaseOutOfRange(kSocketKindCase);
  }
  pos.Attr = set ? socket->SetA : socket->GetA;
  pos.Socket = next;
  return true;
}

TSocket* TMetaStructAlteration::GetSocket(int32_t idt, int32_t ida, int32_t ids) const {
  const TDeclaration* declaration = GetDeclaration();
  if (!declaration || idt < 1 || idt > declaration->Types().GetCount()) return nullptr;
  const TType* type = declaration->GetType(idt);
  const TAttr* attr = type && type->HasAttrSlot(ida) ? type->GetAttr(ida) : nullptr;
  if (!attr || !attr->Sockets().HasSlot(ids) || attr->Sockets().GetState(ids) == srsHole) return nullptr;
  return attr->Sockets().GetSocket(ids);
}

namespace {

// The chain position of the socket at (IDT, IDA, IDS); false when there is no socket.
bool PositionAt(const TMetaStructAlteration& alteration, int32_t idt, int32_t ida, int32_t ids, TChainPos& pos) {
  pos.Socket = alteration.GetSocket(idt, ida, ids);
  if (!pos.Socket) return false;
  pos.Type = alteration.GetDeclaration()->GetType(idt);
  pos.Attr = pos.Type->GetAttr(ida);
  return true;
}

bool StepNumbers(const TMetaStructAlteration& alteration, int32_t& idt, int32_t& ida, int32_t& ids, bool set) {
  TChainPos pos;
  if (!PositionAt(alteration, idt, ida, ids, pos) || !StepChain(pos, set)) return false;
  // The numbers are overwritten after a successful step only. An unknown type is written as 0, and
  // since the lookup of IDT 0 finds nothing, a walk by numbers ends there.
  idt = pos.Type ? pos.Type->IDT : 0;
  ida = pos.Attr ? pos.Attr->IDA : 0;
  ids = pos.Socket->IDS;
  return true;
}

void WalkNumbers(const TMetaStructAlteration& alteration, int32_t& idt, int32_t& ida, int32_t& ids, bool set,
                 std::string_view walk) {
  TChainGuard guard(alteration.GetDeclaration(), walk);
  for (;;) {
    TChainPos at;
    PositionAt(alteration, idt, ida, ids, at);
    guard.Step(at);
    if (!StepNumbers(alteration, idt, ida, ids, set)) return;
  }
}

// Walks the chain from `pos` to its end.
void WalkToEnd(const TDeclaration* declaration, TChainPos& pos, bool set, std::string_view walk) {
  TChainGuard guard(declaration, walk);
  for (;;) {
    guard.Step(pos);
    if (!StepChain(pos, set)) return;
  }
}

// The attribute of the type that holds the socket; none when none does.
TAttr* OwnerOfSocket(const TType* type, const TSocket* socket) {
  if (!type || !socket) return nullptr;
  const TAttrs& map = type->Attrs();
  for (int32_t ida = 1; ida <= map.GetCount(); ++ida) {
    TAttr* a = map.GetAttr(ida);
    if (!a) continue;
    for (int32_t ids = 1; ids <= a->Sockets().GetCount(); ++ids)
      if (a->Sockets().GetSocket(ids) == socket) return a;
  }
  return nullptr;
}

}  // namespace

bool TMetaStructAlteration::StepGet(int32_t& idt, int32_t& ida, int32_t& ids) const {
  return StepNumbers(*this, idt, ida, ids, false);
}

bool TMetaStructAlteration::StepSet(int32_t& idt, int32_t& ida, int32_t& ids) const {
  return StepNumbers(*this, idt, ida, ids, true);
}

void TMetaStructAlteration::WalkGet(int32_t& idt, int32_t& ida, int32_t& ids) const {
  WalkNumbers(*this, idt, ida, ids, false, "WalkGet");
}

void TMetaStructAlteration::WalkSet(int32_t& idt, int32_t& ida, int32_t& ids) const {
  WalkNumbers(*this, idt, ida, ids, true, "WalkSet");
}

TSocket* TMetaStructAlteration::GetSourceEnd(int32_t idt, TSocket* socket, TAttr** attr, TType** type,
                                              TAttr* owner) const {
  const TDeclaration* declaration = GetDeclaration();
  TChainPos pos;
  pos.Type = declaration && idt >= 1 && idt <= declaration->Types().GetCount() ? declaration->GetType(idt) : nullptr;
  pos.Socket = socket;
  // Without an owner the attribute is searched for only where the first step can need it: a
  // skTrpGet socket with no LinkType takes its next type from that attribute. For the other kinds
  // *attr comes back null when the chain has no step to make.
  pos.Attr = owner ? owner : (socket && socket->Kind == skTrpGet ? OwnerOfSocket(pos.Type, socket) : nullptr);
  WalkToEnd(declaration, pos, false, "GetSourceEnd");
  if (attr) *attr = pos.Attr;
  if (type) *type = pos.Type;
  return pos.Socket;
}

TSocket* TMetaStructAlteration::GetSetEnd(int32_t idt, int32_t ida, int32_t ids, TAttr** attr, TType** type) const {
  TChainPos pos;
  PositionAt(*this, idt, ida, ids, pos);
  if (pos.Socket) WalkToEnd(GetDeclaration(), pos, true, "GetSetEnd");
  if (attr) *attr = pos.Attr;
  if (type) *type = pos.Type;
  return pos.Socket;
}

bool TMetaStructAlteration::IsSourceStart(const TSocket* socket) {
  return socket && (socket->Kind == skMain || socket->Kind == skConstant) && socket->Vector == svIn;
}

bool TMetaStructAlteration::TypesCompatible(const TType* required, const TType* offered) {
  if (!required || !offered) return false;
  if (required->IsClass()) return offered->IsClass() && (offered->InheritsFrom(required) || required->InheritsFrom(offered));
  const TDeclaration* declaration = required->GetDeclaration();
  if (declaration && declaration->Types().GetCount() >= kIdtNumericRoot) {
    const TType* numeric = declaration->GetType(kIdtNumericRoot);
    // A requirement below the numeric root is widened to the root itself, so two numeric types
    // match even when neither inherits from the other.
    if (required->InheritsFrom(numeric)) required = numeric;
  }
  return offered->InheritsFrom(required);
}

bool TMetaStructAlteration::PhysicsAllowed(uint8_t physic, uint8_t mask) {
  // Bit 64 refuses before the element field is read, so with it set an unknown field value does
  // not raise. Otherwise both the element field and bit 0x04 of physic must be allowed. Example:
  // physic 0x14 has field 1, which needs mask bit 16, and bit 0x04, which needs mask bit 4; mask
  // 20 passes, mask 24 does not.
  if (mask & 64) return false;
  switch ((physic >> 4) & 7) {
    case 0:
      if (!(mask & 32)) return false;
      break;
    case 1:
    case 2:
      if (!(mask & 16)) return false;
      break;
    default:
      RaiseCaseOutOfRange(kPhysElementCase);
  }
  return (physic & 0x04) ? (mask & 4) != 0 : (mask & 8) != 0;
}

int32_t TMetaStructAlteration::MaxSourceElements(const TAttr& attr, const TSocket& socket) const {
  const TDeclaration* declaration = GetDeclaration();
  auto pairCount = [](const TAttr* a, const TSocket* s) {
    return a && s && s->HasOption(0) ? a->ElementCount : 0;
  };
  // The pairs of the GetS chain from (a, s): each hop and the SetA/SetS pair of each socket reached.
  auto chainMax = [&](TAttr* a, TSocket* s, std::string_view walk, TSocket** end) {
    // The start pair is taken first, then for each socket its set-side pair and the pair the next
    // hop leads to. Counts of 3 at the start, 5 on the set side and 4 after the hop give 5. `end`
    // receives the last socket, whose context chain is examined separately below.
    int32_t highest = pairCount(a, s);
    TChainPos pos{nullptr, a, s};
    TChainGuard guard(declaration, walk);
    while (pos.Socket) {
      guard.Step(pos);
      highest = std::max(highest, pairCount(pos.Socket->SetA, pos.Socket->SetS));
      if (!pos.Socket->GetS) break;
      pos.Attr = pos.Socket->GetA;
      pos.Socket = pos.Socket->GetS;
      highest = std::max(highest, pairCount(pos.Attr, pos.Socket));
    }
    if (end) *end = pos.Socket;
    return highest;
  };
  TSocket* end = nullptr;
  int32_t highest = chainMax(const_cast<TAttr*>(&attr), const_cast<TSocket*>(&socket), "MaxSourceElements", &end);
  if (socket.GetCtxS) highest = std::max(highest, chainMax(socket.GetCtxA, socket.GetCtxS, "MaxSourceElements.Ctx", nullptr));
  if (end && end != &socket && end->GetCtxS)
    highest = std::max(highest, chainMax(end->GetCtxA, end->GetCtxS, "MaxSourceElements.EndCtx", nullptr));
  return highest;
}

// ---- changing sockets ----

void TMetaStructAlteration::GrowSocketMap(TType& type, int32_t ida, int32_t n) {
  // Holes are appended until number n exists, so the next Add yields n + 1: a map of 2 with n = 4
  // gets holes 3 and 4. The types below are filled as well, to keep the numbering in step. The
  // count is tested before MakeOwnAttr so that a type with enough slots keeps its attribute as it
  // is.
  VisitSocketSubtree(type, [&](TType& t) {
    if (!t.HasAttrSlot(ida) || t.Attrs().IsHole(ida) || !t.GetAttr(ida)) return;
    if (t.GetAttr(ida)->Sockets().GetCount() >= n) return;
    TAttr* attr = MakeOwnAttr(t, ida, amrsRedefined);
    while (attr->Sockets().GetCount() < n) {
      TSocketRec hole;
      hole.State = srsHole;
      attr->Sockets().Add(hole);
    }
  });
}

TSocket* TMetaStructAlteration::CreateSocket(int32_t idt, int32_t ida, int32_t wantedIDS,
                                             std::unique_ptr<TSocketAddr>* address, const TSocketProps& props) {
  CheckSession();
  TDeclaration& declaration = *GetDeclaration();
  TType& type = *declaration.GetType(idt);
  NeedAttr(type, ida);
  // Filling up to wantedIDS - 1 makes the append below land on the wanted number: 5 asked of a map
  // with 2 slots adds holes 3 and 4, and Add returns 5. With 0 the next number is taken.
  if (wantedIDS > 1) GrowSocketMap(type, ida, wantedIDS - 1);
  TAttr& attr = *MakeOwnAttr(type, ida, amrsRedefined);
  TSockets& sockets = attr.Sockets();
  // Refused before anything is placed.
  if (wantedIDS > 0 && sockets.HasSlot(wantedIDS) ? sockets.GetState(wantedIDS) != srsHole
                                                    : wantedIDS > 0 && sockets.GetCount() + 1 != wantedIDS)
    RaiseKxError(kAlgorithmFault);

  auto made = std::make_unique<TSocket>(&declaration);
  // The properties are stored while the unique_ptr owns the socket, so if StoreTo raises, it is
  // freed and the map has no record of it.
  props.StoreTo(*this, type, true, *made, ida);
  TSockets& map = sockets;
  int32_t ids = 0;
  if (wantedIDS > 0 && map.HasSlot(wantedIDS)) {
    ids = wantedIDS;
    map.SetRecord(ids, made.release(), srsBase);  // the flag byte of the hole stays
  } else {
    TSocketRec record;
    record.State = srsBase;
    record.Socket = made.release();
    ids = map.Add(record);
  }
  TSocket* socket = map.GetSocket(ids);
  StampCID(*socket);
  for (TType* child = nullptr; type.NextChildType(child);) PropagateSocket(type, *child, ids, ida);
  if (address) *address = std::make_unique<TSocketAddr>(idt, ida, ids);
  if (NewSocketDeep > 0) {
    NewSockets.push_back(socket);
    socket->Excluded = 1;
  }
  return socket;
}

void TMetaStructAlteration::SetSocketProps(int32_t idt, int32_t ida, const TSocketProps& props, int32_t ids) {
  CheckSession();
  TType& type = *GetDeclaration()->GetType(idt);
  const TSockets& sockets = NeedAttr(type, ida).Sockets();
  TSocket* socket = sockets.GetSocket(ids);  // a slot beyond the map raises the list's index error
  if (!socket) RaiseKxError(sockets.GetState(ids) == srsHole ? kOnlyBaseSocketProps : kBadSocketState);
  // Tested before the state, so writing back unchanged values to an inherited socket is accepted
  // and a real change to it raises.
  if (!props.DiffersFromEntity(*socket)) return;
  if (sockets.GetState(ids) != srsBase) RaiseKxError(kOnlyBaseSocketProps);
  props.StoreTo(*this, type, true, *socket, ida);
}

// Brings one record of the descendant in line with the ancestor and tells through `changed`
// whether it had to. A missing slot is appended, a hole takes the ancestor's socket by pointer,
// and a record that is already filled stays. If the ancestor has a hole, the descendant's record
// is emptied and a socket it declared itself is freed, so InheritSocketsAt leaves ancestor holes
// out.
void TMetaStructAlteration::InheritSocket(TType& ancestor, TType& descendant, bool& changed, int32_t ids, int32_t ida) {
  changed = false;
  const TAttr* ancestorAttr = ancestor.HasAttrSlot(ida) ? ancestor.GetAttr(ida) : nullptr;
  if (!ancestorAttr || !ancestorAttr->Sockets().HasSlot(ids)) return;
  TAttr* descendantAttr = descendant.HasAttrSlot(ida) ? descendant.GetAttr(ida) : nullptr;
  if (!descendantAttr) return;
  const uint8_t ancestorState = ancestorAttr->Sockets().GetState(ids);
  TSocket* ancestorSocket = ancestorAttr->Sockets().GetSocket(ids);
  const uint8_t state = InheritedSocketState(ancestorState);
  if (state == srsInherited && !ancestorSocket) RaiseKxError(kBadSocketState);

  if (!descendantAttr->Sockets().HasSlot(ids)) {
    GrowSocketMap(descendant, ida, ids - 1);
    TAttr* own = MakeOwnAttr(descendant, ida, amrsRedefined);
    TSocketRec record;
    record.State = state;
    record.Socket = state == srsInherited ? ancestorSocket : nullptr;
    if (own->Sockets().Add(record) != ids) RaiseKxError(kSocketMoveFault);
    RecomputeActivity(descendant, ida, ids);
    changed = true;
    return;
  }
  const uint8_t descendantState = descendantAttr->Sockets().GetState(ids);
  if (ancestorState == srsHole) {
    if (descendantState == srsHole) return;
    TAttr* own = MakeOwnAttr(descendant, ida, amrsRedefined);
    ReleaseSocketRecord(GetDeclaration(), own->Sockets(), ids);
    changed = true;
    return;
  }
  if (descendantState != srsHole) return;
  TAttr* own = MakeOwnAttr(descendant, ida, amrsRedefined);
  own->Sockets().SetRecord(ids, ancestorSocket, srsInherited);
  RecomputeActivity(descendant, ida, ids);
  changed = true;
}

namespace {

void PropagateSocketAt(TMetaStructAlteration& alteration, TType& ancestor, TType& descendant, int32_t ids,
                       int32_t ida, int depth) {
  CheckInheritanceDepth(descendant, depth);
  bool changed = false;
  alteration.InheritSocket(ancestor, descendant, changed, ids, ida);
  // A redefined attribute that did not change already gives its children their records, so the
  // walk stops. An inherited attribute can also report no change, but a type further down may have
  // its own map, so there the walk goes on.
  if (!changed && descendant.HasAttrSlot(ida) && descendant.Attrs().GetState(ida) == amrsRedefined) return;
  for (TType* child = nullptr; descendant.NextChildType(child);)
    PropagateSocketAt(alteration, descendant, *child, ids, ida, depth + 1);
}

void InheritSocketsAt(TMetaStructAlteration& alteration, TType& ancestor, TType& descendant, int32_t ida, int depth) {
  CheckInheritanceDepth(descendant, depth);
  const TAttr* ancestorAttr = ancestor.HasAttrSlot(ida) ? ancestor.GetAttr(ida) : nullptr;
  const TAttr* descendantAttr = descendant.HasAttrSlot(ida) ? descendant.GetAttr(ida) : nullptr;
  const int32_t count = std::max(ancestorAttr ? ancestorAttr->Sockets().GetCount() : 0,
                                 descendantAttr ? descendantAttr->Sockets().GetCount() : 0);
  if (count == 0 || !ancestorAttr) return;
  // The attribute is fetched anew on each call because renumbering may have given the ancestor an
  // attribute of its own since ancestorAttr was read.
  auto ancestorHolds = [&](int32_t ids) { return SocketStateAt(ancestor.GetAttr(ida), ids) != srsHole; };

  // Both types use one attribute object, so no numbers can clash at this level; types below with
  // maps of their own are reached by the recursion.
  if (descendantAttr == ancestorAttr) {
    for (int32_t ids = 1; ids <= count; ++ids) {
      if (!ancestorHolds(ids)) continue;
      bool changed = false;
      alteration.InheritSocket(ancestor, descendant, changed, ids, ida);
    }
    for (TType* child = nullptr; descendant.NextChildType(child);)
      InheritSocketsAt(alteration, descendant, *child, ida, depth + 1);
    return;
  }
  for (int32_t ids = 1; ids <= count; ++ids) {
    if (!ancestorHolds(ids)) continue;
    if (descendant.HasSocketSlotInSubtree(ida, ids)) {
      // Each side without the other: the ancestor may already be listed among the descendant's.
      std::vector<TType*> mine = CollectSocketDeclarers(descendant, ida, ids, &ancestor);
      const std::vector<TType*> theirs = CollectSocketDeclarers(ancestor, ida, ids, &descendant);
      const std::set<TType*> mineSet(mine.begin(), mine.end());
      const std::set<TType*> theirSet(theirs.begin(), theirs.end());
      const bool descendantHole = SocketStateAt(descendant.GetAttr(ida), ids) == srsHole;
      // Equal sets mean both sides have the socket from the same declarers, so the number is not
      // in conflict. Otherwise the declarers found on the descendant's side alone move away.
      // Example: both types declare socket 2 and the highest socket count is 5; the descendant's
      // goes to 6, and the ancestor's is then inherited at 2.
      if (mineSet != theirSet && !(mine.empty() && descendantHole)) {
        std::erase_if(mine, [&](TType* t) { return theirSet.count(t) != 0; });
        alteration.RenumberSocketGroups(std::move(mine), descendant, &ancestor, ids, ida);
      }
    }
    // Runs after the conflict is cleared; a record still filled at ids would be kept by
    // InheritSocket and the ancestor's socket would not arrive.
    PropagateSocketAt(alteration, ancestor, descendant, ids, ida, depth);
  }
}

}  // namespace

void TMetaStructAlteration::PropagateSocket(TType& ancestor, TType& descendant, int32_t ids, int32_t ida) {
  PropagateSocketAt(*this, ancestor, descendant, ids, ida, 0);
}

void TMetaStructAlteration::InheritSockets(TType& ancestor, TType& descendant, int32_t ida) {
  InheritSocketsAt(*this, ancestor, descendant, ida, 0);
}

std::vector<TType*> TMetaStructAlteration::SocketDeclarers(TType& type, int32_t ida, int32_t ids) {
  return CollectSocketDeclarers(type, ida, ids, nullptr);
}

void TMetaStructAlteration::RenumberSocketGroups(std::vector<TType*> list, TType& type, TType* other, int32_t ids,
                                                 int32_t ida) {
  while (!list.empty()) {
    TType* first = list.front();
    // Declarers bound by inheritance must keep a common number, so the group moves together,
    // including members not in the list. Removing `first` explicitly makes the loop advance even
    // if the group does not contain it.
    std::vector<TType*> group = SocketDeclarers(*first, ida, ids);
    std::erase_if(list, [&](TType* t) { return t == first || std::find(group.begin(), group.end(), t) != group.end(); });
    // Worked out again for each group, since the previous one has lengthened the maps. With a
    // highest count of 4 the group goes to 5, and the next one starts from the new counts.
    int32_t highest = MaxSocketCount(type, ida);
    if (other) highest = std::max(highest, MaxSocketCount(*other, ida));
    for (TType* t : group) highest = std::max(highest, MaxSocketCount(*t, ida));
    for (TType* t : group) MoveSocket(*t, ida, highest + 1, ids);
  }
}

void TMetaStructAlteration::MoveSocket(TType& type, int32_t ida, int32_t to, int32_t from) {
  CheckSession();
  NeedAttr(type, ida);
  TAttr& attr = *MakeOwnAttr(type, ida, amrsRedefined);
  // Refused before anything moves: no record to move, or a record already at the new number.
  if (!attr.Sockets().HasSlot(from) || to < 1 || to == from ||
      (attr.Sockets().HasSlot(to) && attr.Sockets().GetState(to) != srsHole))
    RaiseKxError(kSocketMoveFault);
  if (to > 1) GrowSocketMap(type, ida, to - 1);
  TSockets& sockets = type.GetAttr(ida)->Sockets();
  if (sockets.HasSlot(to)) {
    // The old slot is emptied before the new one is filled, so two records do not own the socket
    // at once. SetRecord is given socket and state alone, hence the three further calls for flags,
    // order and mark.
    const TSocketRec moved = sockets.MakeHole(from);
    sockets.SetRecord(to, moved.Socket, moved.State);
    sockets.SetFlags(to, moved.Flags);
    sockets.SetOrder(to, moved.Order);
    sockets.SetMark(to, moved.Mark);
  } else {
    // Checked before MakeHole, because after it the record exists only in a local and an error
    // would lose the socket.
    if (sockets.GetCount() + 1 != to) RaiseKxError(kSocketMoveFault);
    const TSocketRec moved = sockets.MakeHole(from);
    sockets.Add(moved);
  }
  RecomputeActivity(type, ida, to);
  for (TType* child = nullptr; type.NextChildType(child);) {
    // Children first receive the socket at the new number, then lose the old one in their whole
    // subtree.
    PropagateSocket(type, *child, to, ida);
    RemoveSocketDown(*child, ida, from);
  }
}

void TMetaStructAlteration::RemoveSocketDown(TType& type, int32_t ida, int32_t ids) {
  // The walk includes the type itself, so MoveSocket starts it at the children. A socket declared
  // below at this number is freed along with its record.
  VisitSocketSubtree(type, [&](TType& t) {
    const TAttr* attr = t.HasAttrSlot(ida) && !t.Attrs().IsHole(ida) ? t.GetAttr(ida) : nullptr;
    if (SocketStateAt(attr, ids) == srsHole) return;
    TAttr* own = MakeOwnAttr(t, ida, amrsRedefined);
    ReleaseSocketRecord(GetDeclaration(), own->Sockets(), ids);
  });
}

void TMetaStructAlteration::DetachAttrFromAncestor(TType& type, TType& ancestor, int32_t ida) {
  if (!type.HasAncestorWith(ida, ancestor.IDT)) return;
  // The type needs its own map before records can be emptied, or a map shared with the ancestor
  // would be altered.
  TAttr* attr = MakeOwnAttr(type, ida, amrsRedefined);
  if (!attr) RaiseKxError(kBadAttrState);
  for (int32_t ids = 1; ids <= attr->Sockets().GetCount(); ++ids) ExtractInheritedSocket(type, ancestor, ids, ida);
  // The link to the ancestor is still in the list here, so a count of 1 means this ancestor was
  // the last source; the attribute then becomes the type's own base. The call therefore belongs
  // before the link is removed.
  if (type.CountAncestorsWith(ida) == 1) {
    if (type.Attrs().GetState(ida) != amrsRedefined) RaiseKxError(kBadAttrState);
    type.Attrs().SetState(ida, amrsBase);
  }
}

namespace {

void ExtractBelow(TType& type, int32_t ida, int32_t ids, TSocketTypeSet& seen) {
  for (TType* child = nullptr; type.NextChildType(child);) {
    if (!seen.insert(child).second) continue;
    TAttr* attr = child->HasAttrSlot(ida) && !child->Attrs().IsHole(ida) ? child->GetAttr(ida) : nullptr;
    const uint8_t state = SocketStateAt(attr, ids);
    if (state == srsBase) RaiseKxError(kBadSocketState);
    if (state != srsHole) {
      // The parent's record is already a hole here, so a remaining count comes from another
      // ancestor. The type then keeps its record and the walk does not go below it.
      if (child->CountAncestorsWithSocket(ida, ids) > 0) continue;
      if (child->Attrs().GetState(ida) == amrsInherited) RaiseKxError(kBadSocketExtraction);
      attr->Sockets().MakeHole(ids);  // inherited: the ancestor owns the socket
    }
    ExtractBelow(*child, ida, ids, seen);
  }
}

}  // namespace

void TMetaStructAlteration::ExtractInheritedSocket(TType& type, TType& ancestor, int32_t ids, int32_t ida) {
  TAttr* attr = type.HasAttrSlot(ida) && !type.Attrs().IsHole(ida) ? type.GetAttr(ida) : nullptr;
  const uint8_t state = SocketStateAt(attr, ids);
  if (state == srsBase || state == srsHole) return;
  if (!AncestorProvidesSocket(type, ancestor, ida, ids)) return;
  // With two or more providers the socket still reaches the type through another ancestor, so the
  // record stays.
  if (type.CountAncestorsWithSocket(ida, ids) >= 2) return;
  if (type.Attrs().GetState(ida) == amrsInherited) RaiseKxError(kBadSocketExtraction);
  attr->Sockets().MakeHole(ids);
  TSocketTypeSet seen{&type};
  ExtractBelow(type, ida, ids, seen);
}

void TMetaStructAlteration::BeginNewSockets() { ++NewSocketDeep; }

void TMetaStructAlteration::EndNewSockets() {
  // Brackets nest: of two begun, the first End only lowers the count, and the second clears the
  // Excluded flags and the list.
  if (NewSocketDeep <= 0) RaiseAlgorithmError("NewSocketDeep = 0");
  if (--NewSocketDeep > 0) return;
  for (TSocket* socket : NewSockets) socket->Excluded = 0;
  NewSockets.clear();
}

// ---- an attribute's sockets follow its move ----

void TMetaStructAlteration::MoveAttrSockets(TType& type, int32_t fromIDA, int32_t toIDA) {
  // Moves the sockets declared in the types of the subtree from one attribute number to the other,
  // keeping their IDS. Inherited records are not moved; PropagateSocket creates them at the new
  // number. Sockets 1 and 3 moved to an empty map become 1, a hole at 2, and 3.
  VisitSocketSubtree(type, [&](TType& t) {
    if (!t.HasAttrSlot(fromIDA) || !IsOwnAttrState(t.Attrs().GetState(fromIDA))) return;
    TAttr* old = t.GetAttr(fromIDA);
    if (!old) return;
    for (int32_t ids = 1; ids <= old->Sockets().GetCount(); ++ids) {
      if (old->Sockets().GetState(ids) != srsBase || !old->Sockets().GetSocket(ids)) continue;
      MakeOwnAttr(t, toIDA, amrsRedefined);
      // Other declarers that use this number at the target give way. The type itself is taken out
      // of the list, so a socket of its own there is refused by the state test below.
      if (t.HasSocketSlotInSubtree(toIDA, ids)) {
        std::vector<TType*> others = SocketDeclarers(t, toIDA, ids);
        std::erase(others, &t);
        RenumberSocketGroups(std::move(others), t, nullptr, ids, toIDA);
      }
      if (ids > 1) GrowSocketMap(t, toIDA, ids - 1);
      // Fetched after renumbering and growing, both of which may give the type another attribute
      // object.
      TSockets& target = t.GetAttr(toIDA)->Sockets();
      if (target.HasSlot(ids) && target.GetState(ids) == srsBase) RaiseKxError(kSocketMoveFault);
      const TSocketRec moved = old->Sockets().MakeHole(ids);
      if (target.HasSlot(ids)) {
        target.SetRecord(ids, moved.Socket, srsBase);
        target.SetFlags(ids, moved.Flags);
        target.SetOrder(ids, moved.Order);
        target.SetMark(ids, moved.Mark);
      } else if (target.Add(moved) != ids) {
        RaiseKxError(kSocketMoveFault);
      }
      RecomputeActivity(t, toIDA, ids);
      for (TType* child = nullptr; t.NextChildType(child);) PropagateSocket(t, *child, ids, toIDA);
    }
  });
}

}  // namespace kx
