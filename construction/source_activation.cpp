// Data-source activation: which sources beginning at incoming main and constant sockets may be active,
// the activity lock with its queue, and activating or deactivating a source on request. The chain
// walks here keep the bound of socket_chains.h.
#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "construction/socket_chains.h"
#include "construction/struct_alteration.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/impulses.h"
#include "objmodel/meta_addresses.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// The attribute of the type at IDA and its socket record at IDS, when both are there.
struct TSourceAt {
  TAttr* Attr = nullptr;
  TSocket* Socket = nullptr;
  uint8_t AttrState = amrsHole;
  uint8_t SocketState = srsHole;
};

// Socket is set only after Attr, so a caller that has found Socket non-null may use Attr without a
// test of its own. The states keep their hole defaults for whatever was not reached.
TSourceAt SourceAt(const TType& type, int32_t ida, int32_t ids) {
  TSourceAt at;
  if (!type.HasAttrSlot(ida)) return at;
  at.AttrState = type.Attrs().GetState(ida);
  at.Attr = at.AttrState == amrsHole ? nullptr : type.GetAttr(ida);
  if (!at.Attr || !at.Attr->Sockets().HasSlot(ids)) return at;
  at.SocketState = at.Attr->Sockets().GetState(ids);
  if (at.SocketState != srsHole) at.Socket = at.Attr->Sockets().GetSocket(ids);
  return at;
}

const TIncomingFunc* InFuncOf(const TAttr& attr, uint8_t kind) {
  return dynamic_cast<const TIncomingFunc*>(attr.GetInFunc(kind));
}

// Visits the sockets after the start along the GetS chain, bounded; `visit` answers true to stop.
template <class F>
bool AnyAlongGet(const TDeclaration* declaration, const TSocket& start, std::string_view walk, F&& visit) {
  // The start is not visited, so a caller that cares about it tests it separately, as
  // AnyOption0Along does. The last socket is visited, which lets ChainActivity remember it as the
  // end.
  TChainGuard guard(declaration, walk);
  TChainPos pos{nullptr, nullptr, const_cast<TSocket*>(&start)};
  while (pos.Socket->GetS) {
    guard.Step(pos);
    pos.Attr = pos.Socket->GetA;
    pos.Socket = pos.Socket->GetS;
    if (visit(*pos.Socket)) return true;
  }
  return false;
}

// The same along the SetS chain.
template <class F>
bool AnyAlongSet(const TDeclaration* declaration, const TSocket& start, std::string_view walk, F&& visit) {
  TChainGuard guard(declaration, walk);
  TChainPos pos{nullptr, nullptr, const_cast<TSocket*>(&start)};
  while (pos.Socket->SetS) {
    guard.Step(pos);
    pos.Attr = pos.Socket->SetA;
    pos.Socket = pos.Socket->SetS;
    if (visit(*pos.Socket)) return true;
  }
  return false;
}

bool EmitsUnsetOrReset(const TSocket& socket) {
  return socket.IsTransport() && (socket.HasOption(3) || socket.HasOption(4));
}

}  // namespace

// ---- the lock ----

void TMetaStructAlteration::UnlockActivity() {
  if (ActivityLockDeep <= 0) RaiseKxError(kNoActivityLock);
  // Locks nest: going from 2 to 1 returns here, and only the step from 1 to 0 replays the queue.
  if (--ActivityLockDeep > 0) return;
  // The queue is emptied first, so a refusal while recomputing leaves no stale entries behind.
  struct TQueued {
    int32_t IDT, IDA, IDS;
  };
  // The addresses are copied out as plain numbers because the queue's own entries are deleted
  // before the replay.
  std::vector<TQueued> queued;
  for (int32_t i = 1; i <= ActivityQueue.GetCount(); ++i)
    if (const auto* address = dynamic_cast<const TSocketAddr*>(&ActivityQueue.GetItem(i)))
      queued.push_back({address->IDT, address->IDA, address->IDS});
  while (ActivityQueue.GetCount() > 0) ActivityQueue.Delete(ActivityQueue.GetCount());
  const TDeclaration* declaration = GetDeclaration();
  for (const TQueued& address : queued) {
    // Types may have changed since the address was queued, so its number is checked against the
    // present count.
    if (!declaration || address.IDT < 1 || address.IDT > declaration->Types().GetCount()) continue;
    // The lock count is already 0 here, so the call decides at once instead of queueing again. An
    // address queued twice does no harm: the second pass finds the flag as it should be.
    RecomputeActivity(*declaration->GetType(address.IDT), address.IDA, address.IDS);
  }
}

void TMetaStructAlteration::RecomputeActivity(TType& type, int32_t ida, int32_t ids) {
  const TSourceAt at = SourceAt(type, ida, ids);
  // The filter stands before the lock test, so the queue receives only source starts of other
  // kinds than 4.
  if (!at.Socket || at.Socket->FuncKind == 4 || !IsSourceStart(at.Socket)) return;
  if (IsActivityLocked()) {
    ActivityQueue.Add(std::make_unique<TSocketAddr>(type.IDT, ida, ids));
    return;
  }
  const bool can = CanActivate(type, ida, ids);
  // Flags 0 means active and 1 inactive, the same coding that ActivateSource takes as wanted.
  const bool active = at.Attr->Sockets().GetFlags(ids) == 0;
  // Returning when both agree also avoids giving the type an own copy of the attribute for no
  // change.
  if (can == active) return;
  MakeOwnAttr(type, ida, amrsRedefined)->Sockets().SetFlags(ids, can ? 0 : 1);
}

void TMetaStructAlteration::RecomputeActivityDown(TType& type, int32_t ida, int32_t ids) {
  RecomputeActivity(type, ida, ids);
  for (TType* child = nullptr; type.NextChildType(child);) RecomputeActivity(*child, ida, ids);
}

// ---- activating on request ----

namespace {

void ActivateSourceAt(TMetaStructAlteration& alteration, TType& type, int32_t ida, bool report, uint8_t wanted,
                      int32_t ids, std::set<const TType*>& seen) {
  // A type reachable through several parents is handled once.
  if (!seen.insert(&type).second) return;
  const TSourceAt at = SourceAt(type, ida, ids);
  // A missing socket is meant to be turned away here as well, since Attr is used right after. The
  // descendants are not visited in that case.
  if (!TMetaStructAlteration::IsSourceStart(at.Socket)) {
    if (report) MetaStructAlterationLog(kNotASourceStart);
    return;
  }
  if (at.Attr->Sockets().GetFlags(ids) != wanted) {
    // Deactivating (wanted 1) needs no permission; activating has to pass CanActivate. A refusal
    // does not stop the walk, and each descendant is judged by itself.
    if (wanted == 1 || alteration.CanActivate(type, ida, ids)) {
      // The session is demanded only when something is about to be written, so a request that is
      // already met passes without one.
      alteration.CheckSession();
      alteration.MakeOwnAttr(type, ida, amrsRedefined)->Sockets().SetFlags(ids, wanted);
    } else if (report) {
      MetaStructAlterationLog(kCannotActivate);
    }
  }
  // Descendants follow quietly; one that shares this record already agrees, and the walk goes on
  // below it so that a redefined copy further down is reached too.
  for (TType* child = nullptr; type.NextChildType(child);)
    if (SourceAt(*child, ida, ids).Socket) ActivateSourceAt(alteration, *child, ida, false, wanted, ids, seen);
}

}  // namespace

void TMetaStructAlteration::ActivateSource(TType& type, int32_t ida, bool report, uint8_t wanted, int32_t ids) {
  std::set<const TType*> seen;
  ActivateSourceAt(*this, type, ida, report, wanted, ids, seen);
}

// ---- the rules ----

bool TMetaStructAlteration::CanActivate(TType& type, int32_t ida, int32_t ids) {
  // The decision has three parts: the functional must suit the socket, no other source may compete
  // for the parameter unless it takes several, and SourceFitsParam must accept the source.
  const TSourceAt at = SourceAt(type, ida, ids);
  if (!at.Socket) return false;
  // An own socket seen through an inherited attribute is not judged here; the answer is yes
  // without the tests below.
  if (at.SocketState == srsBase && at.AttrState == amrsInherited) return true;
  const TIncomingFunc* func = InFuncOf(*at.Attr, at.Socket->FuncKind);
  if (!func) return false;
  // An inherited socket keeps the parameter number chosen in the type that holds it. That number
  // is used with this type's functional only if its class is the same as, or descends from, the
  // holder's.
  if (at.SocketState == srsInherited) {
    const TType* declarer = type.FindSocketHolder(ida, ids);
    const TAttr* declared = declarer ? declarer->GetAttr(ida) : nullptr;
    const TFunctional* declaredFunc = declared ? declared->GetInFunc(at.Socket->FuncKind) : nullptr;
    if (!declaredFunc || !func->ClassType().InheritsFrom(declaredFunc->ClassType())) return false;
  }
  const TInParam& param = func->GetParam(at.Socket->FuncParam);
  bool competitor = false;
  for (TSocket* other = nullptr; !competitor && at.Attr->NextSocket(other, 1);) {
    // Rivals are incoming main sockets of the same functional kind and parameter. Whether a rival
    // is active itself plays no part.
    if (other == at.Socket || other->Kind != skMain || other->Vector != svIn ||
        other->FuncParam != at.Socket->FuncParam || other->FuncKind != at.Socket->FuncKind)
      continue;
    // SourcesDiffer works on slot numbers, so the record met in the walk is turned back into its
    // slot.
    const int32_t otherIds = at.Attr->Sockets().SlotOf(other, other->IDS);
    if (otherIds != ids && !SourcesDiffer(type, ida, ids, otherIds)) competitor = true;
  }
  return (!competitor || param.Multi) && SourceFitsParam(type, ida, ids);
}

// A null attribute, one without a type and one whose type is no class all answer false. Bit 0x08
// of Physic also rules it out: for a class type, 0x01 gives true and 0x09 false.
bool TMetaStructAlteration::IsEmbeddedClassAttr(const TAttr* attr) {
  return attr && attr->AType && attr->AType->IsClass() && (attr->Physic & 0x08) == 0;
}

// True means the two sources are told apart; false means they could not be, and CanActivate then
// treats them as rivals. Both chains are walked in step from their starts until a difference
// appears or the comparison can go no further.
bool TMetaStructAlteration::SourcesDiffer(TType& type, int32_t ida, int32_t ids1, int32_t ids2) const {
  if (ids1 == ids2) RaiseKxError(kSameSourceSockets);
  const TSourceAt a = SourceAt(type, ida, ids1);
  const TSourceAt b = SourceAt(type, ida, ids2);
  if (!IsSourceStart(a.Socket)) RaiseKxError(kSocket1NotSource);
  if (!IsSourceStart(b.Socket)) RaiseKxError(kSocket2NotSource);
  const TSocket* s1 = a.Socket;
  const TSocket* s2 = b.Socket;
  if (a.Attr->IsArray()) {
    // Together the two tests hold only for equal elements: 2 and 2, or 0 and 0, go on to the
    // chains, while 0 and 2 fail e2Fits and count as different.
    const bool e1Fits = s1->Elem == 0 || s1->Elem == s2->Elem;
    const bool e2Fits = s2->Elem == 0 || s2->Elem == s1->Elem;
    if (!e1Fits || !e2Fits) return true;
  }
  // A constant has no chain to compare, so it cannot be told apart from another source of the same
  // element.
  if (s1->IsConstant() || s2->IsConstant()) return false;

  TChainGuard guard(GetDeclaration(), "SourcesDiffer");
  for (;;) {
    // Only the first chain is counted; both advance together, so its bound limits the loop for
    // both.
    guard.Step(TChainPos{&type, nullptr, const_cast<TSocket*>(s1)});
    const TSocket* n1 = s1->GetS;
    const TSocket* n2 = s2->GetS;
    // A chain has to meet a socket that is no transport before it runs out; ending earlier is an
    // error, not an answer.
    if (!n1 || !n2) RaiseAlgorithmError(kSourcesChainEnded);
    if (!n1->IsTransport() || !n2->IsTransport()) return false;
    // Link types unrelated by inheritance are enough to tell the sources apart.
    if (n1->LinkType && n2->LinkType && !n1->LinkType->IsRelatedTo(n2->LinkType)) return true;
    const TSocket* behind1 = n1->GetS;
    const TSocket* behind2 = n2->GetS;
    // The comparison goes deeper only when both steps pass through embedded class attributes;
    // otherwise equal-looking paths prove nothing and the answer is false. A missing socket behind
    // also ends here, so behind1 and behind2 can be used below.
    if (!IsEmbeddedClassAttr(behind1 ? behind1->SetA : nullptr) ||
        !IsEmbeddedClassAttr(behind2 ? behind2->SetA : nullptr))
      return false;
    if ((s1->GetA ? s1->GetA->IDA : 0) != (s2->GetA ? s2->GetA->IDA : 0)) return true;
    const TSocket* set1 = behind1->SetS;
    const TSocket* set2 = behind2->SetS;
    // A missing set socket counts as -1, which keeps it distinct from element 0: missing against 0
    // differs, missing against missing does not.
    if ((set1 ? set1->Elem : -1) != (set2 ? set2->Elem : -1)) return true;
    s1 = n1;
    s2 = n2;
  }
}

bool TMetaStructAlteration::HasListHop(const TSocket& socket) const {
  // The attribute tested is the one on each visited socket's own get link, so the start's link
  // does not count.
  return AnyAlongGet(GetDeclaration(), socket, "HasListHop", [](const TSocket& s) {
    return s.IsTransport() && s.GetA && s.GetA->IsList();
  });
}

bool TMetaStructAlteration::AnyOption0Along(const TSocket& socket) const {
  return socket.HasOption(0) ||
         AnyAlongGet(GetDeclaration(), socket, "AnyOption0Along", [](const TSocket& s) { return s.HasOption(0); });
}

// Gives 2 for a constant or a chain where nothing below applies, 1 when a transport on the get or
// set side has option 3 or 4, and 0 when the get side has none and the end has option 2. That
// option is tested before the set side, so it wins there.
uint8_t TMetaStructAlteration::ChainActivity(const TSocket& socket) const {
  if (socket.IsConstant()) return 2;
  const TDeclaration* declaration = GetDeclaration();
  const TSocket* end = &socket;
  const bool emits = AnyAlongGet(declaration, socket, "ChainActivity", [&](const TSocket& s) {
    // After a walk that was not stopped this is the last socket of the get chain, or the start
    // itself when it has no get link.
    end = &s;
    return EmitsUnsetOrReset(s);
  });
  if (emits) return 1;
  if (end->HasOption(2)) return 0;
  if (AnyAlongSet(declaration, *end, "ChainActivity.Set", EmitsUnsetOrReset)) return 1;
  return 2;
}

// Gathers what the source delivers, then puts it through the numbered rules; each can only refuse,
// so the source fits when none does. CanActivate calls it after its own tests.
bool TMetaStructAlteration::SourceFitsParam(TType& type, int32_t ida, int32_t ids) {
  const TSourceAt at = SourceAt(type, ida, ids);
  if (!IsSourceStart(at.Socket)) return false;
  TSocket& socket = *at.Socket;
  TDeclaration* declaration = GetDeclaration();
  TAttr* endAttr = nullptr;
  TType* endType = nullptr;
  TSocket* end = GetSourceEnd(type.IDT, &socket, &endAttr, &endType, at.Attr);

  // For kind 4 FuncParam is the number of an entity, not of a parameter, so this case must leave
  // before GetParam. Only the relation between the two attributes' types is asked.
  if (socket.FuncKind == 4) {
    const auto* target = declaration ? dynamic_cast<const TAttr*>(declaration->GetEntity(socket.FuncParam)) : nullptr;
    return endAttr && target && endAttr->AType && target->AType && endAttr->AType->IsRelatedTo(target->AType);
  }
  const TIncomingFunc* func = InFuncOf(*at.Attr, socket.FuncKind);
  if (!func) return false;
  const TInParam& param = func->GetParam(socket.FuncParam);
  const uint8_t activity = ChainActivity(socket);
  const bool listHop = HasListHop(socket);
  const bool constant = socket.IsConstant();

  // The source's value: its physics mask and type.
  const TOutgoingFunc* out = constant || !end ? nullptr : dynamic_cast<const TOutgoingFunc*>(end->GetOutFunc());
  const TOutFuncDecl* outDecl = out ? out->GetDecl() : nullptr;
  uint8_t sourceMask = 0;
  TType* sourceType = nullptr;
  if (constant) {
    const auto* source = dynamic_cast<const TFuncEx*>(socket.GetSourceFunc());
    const auto* sourceDecl = source ? dynamic_cast<const TSourceFuncDecl*>(source->Decl) : nullptr;
    // A constant leaves sourceType null, which is why rule 5 passes over it. Without a declaration
    // the physics defaults to 0.
    sourceMask = KindMaskFromPhysics(sourceDecl ? sourceDecl->ResultPhysic : 0, false);
  } else if (out) {
    // The shared point has to describe the source's end before the two questions below are put to
    // the functional.
    FuncPoint().Init(endType, endAttr, 0, end->Elem);
    sourceMask = out->GetResultKinds(FuncPoint());
    sourceType = out->GetResultType(FuncPoint());
  } else {
    sourceMask = KindMaskFromPhysics(endAttr ? endAttr->Physic : 0, false);
    sourceType = endAttr ? endAttr->AType : nullptr;
  }

  // 1. The reverse option.
  if (socket.HasOption(5) && (!param.CanReverse || (listHop && !param.IterativeReverse))) return false;
  // 2. Several values.
  if (!param.Multi) {
    if (listHop) return false;
    // Element 0 of an array is excepted: there option 0 along the chain does not break the
    // single-value rule. A list hop is refused even then.
    if (AnyOption0Along(socket) && !(at.Attr->IsArray() && socket.Elem == 0)) return false;
  }
  // 3. Intermediate sockets emit unset and reset.
  if (activity <= 1 && !constant && end) {
    auto missing = [&](const TSocket& s) {
      // Each option is demanded only if the parameter cannot do without it: with AcceptsNoOpt3
      // true and AcceptsNoOpt4 false, only option 4 must be present.
      return (!param.AcceptsNoOpt3 && !s.HasOption(3)) || (!param.AcceptsNoOpt4 && !s.HasOption(4));
    };
    bool bad = AnyAlongGet(declaration, socket, "SourceFitsParam", [&](const TSocket& s) {
      return &s != end && missing(s);
    });
    // The end's SetS chain, its last socket left out.
    const TSocket* previous = nullptr;
    AnyAlongSet(declaration, *end, "SourceFitsParam.Set", [&](const TSocket& s) {
      // Each socket is tested one visit late, when a successor proves that it is not the last. For
      // a chain A, B, C the visit to B tests A and the visit to C tests B; C is never tested, and
      // a chain of one tests nothing.
      if (previous && missing(*previous)) bad = true;
      previous = &s;
      return bad;
    });
    if (bad) return false;
  }
  // 4. The functional takes a source of this activity.
  if (activity == 1 && !func->ParamAllowsSoleLink(socket.FuncParam)) return false;
  if (activity == 0 && !constant && !param.AcceptsAnyOutFunc && outDecl && outDecl->OutDeclMark1) return false;
  // 5. The value type.
  TFuncPnt point;
  point.InitFromSocket(&type, at.Attr, socket);
  if (!constant && !TypesCompatible(func->GetParamType(socket.FuncParam, point), sourceType)) return false;
  // 6. The physics.
  const uint8_t expected = func->GetParamKindMask(socket.FuncParam, point);
  // Every kind the source can deliver must be accepted. With expected 0x06 a source of 0x02
  // passes, while 0x03 leaves 0x02 after the mask and is refused; an empty source mask passes.
  if ((expected & sourceMask) != sourceMask) return false;
  // 7. The binding kind.
  if (func->GetParamLinkMode(socket.FuncParam) == 1 && (constant || !outDecl || !outDecl->ElementLink)) return false;
  return true;
}

}  // namespace kx
