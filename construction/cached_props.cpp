// The cached properties of a declaration: what the run time reads on types, attributes and sockets
// instead of walking the socket graph on every change. Computed in four passes after every applied
// session, replacement and roll back, and for declarations that are not the current one.
#include "construction/meta_constructor.h"

#include <string>
#include <vector>

#include "construction/grouping_source.h"
#include "construction/socket_chains.h"
#include "engine/incoming_funcs.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/meta_obj.h"

namespace kx {

namespace {

// Before-modify events of a type: the event number the handler lists keep, and the limit-mode bit by
// which an incoming functional asks to be subscribed to it.
constexpr int32_t kTypeEventBeforeModify = 1;
constexpr uint8_t kLimitModeTypeEvents = 4;
// Socket options read here.
constexpr int kSockOptWholeArray = 0;
constexpr int kSockOptActiveS = 2;
constexpr int kSockOptActiveU = 3;
constexpr int kSockOptActiveR = 4;
constexpr int kSockOptReverse = 5;
constexpr int kAttrOptOwnerValue = 5;

// Looked up by slot, so that an attribute whose number was damaged is still judged by its record.
bool IsOwnAttr(const TType& type, const TAttr& attr) {
  // The slot is the key to the map record, where the state is kept. An attribute that has no slot
  // in this type counts as not its own and is skipped by the passes.
  const int32_t slot = type.Attrs().SlotOf(&attr, attr.IDA);
  return type.Attrs().HasSlot(slot) && type.Attrs().GetState(slot) != amrsInherited;
}

// A socket with no slot in the attribute's map counts as not inherited, so the passes still
// compute its properties.
bool IsInheritedSocket(const TAttr& attr, const TSocket& socket) {
  const int32_t slot = attr.Sockets().SlotOf(&socket, socket.IDS);
  return attr.Sockets().HasSlot(slot) && attr.Sockets().GetState(slot) == srsInherited;
}

// The flag byte of the socket's record in its attribute's map; 0 when the socket is not found there.
uint8_t SocketFlagsOf(const TAttr* attr, const TSocket& socket) {
  if (!attr) return 0;
  const int32_t slot = attr->Sockets().SlotOf(&socket, socket.IDS);
  return attr->Sockets().HasSlot(slot) ? attr->Sockets().GetFlags(slot) : 0;
}

// The mark belongs to the record in the attribute's map, not to the socket object. A null
// attribute or a socket without a slot is passed over silently.
void SetSocketMark(TAttr* attr, const TSocket& socket, uint8_t mark) {
  if (!attr) return;
  const int32_t slot = attr->Sockets().SlotOf(&socket, socket.IDS);
  if (attr->Sockets().HasSlot(slot)) attr->Sockets().SetMark(slot, mark);
}

// The positions of a chain after the start (the GetS links, or the SetS links), in order.
std::vector<TChainPos> ChainAfter(const TDeclaration* declaration, TType* type, TAttr* attr, TSocket* socket,
                                  bool set) {
  // The start is not part of the result, so an empty vector means that the start has no link in
  // this direction. Callers test for that before they use back().
  std::vector<TChainPos> links;
  TChainPos pos{type, attr, socket};
  TChainGuard guard(declaration, set ? "CachedProps.SetChain" : "CachedProps.GetChain");
  for (;;) {
    // The guard sees each position before the next step is taken, so a cycle of links cannot keep
    // this loop running forever.
    guard.Step(pos);
    if (!StepChain(pos, set) || !pos.Socket) break;
    links.push_back(pos);
  }
  return links;
}

// The functional's own class name, or the stored one of a substitute.
bool FuncClassIs(const TFunctional* func, std::string_view className) {
  if (!func) return false;
  if (func->ClassName() == className) return true;
  const auto* ex = dynamic_cast<const TFuncEx*>(func);
  return ex && ex->StoredClassName == className;
}

constexpr std::string_view kAdditiveInFunc = "TInFunc_AdditiveAnalytic";
constexpr std::string_view kAdditiveOutFunc = "TOutFunc_AdditiveAnalytic";

// The parameter a socket feeds in its attribute's incoming functional; none when there is none.
const TInParam* FedParam(const TAttr* attr, const TSocket& socket) {
  // A FuncKind above 4 is looked up as kind 0. Parameter numbers are 1-based: with three
  // parameters 1 to 3 are accepted, while 0 and 4 give none.
  if (!attr) return nullptr;
  const auto* func = dynamic_cast<const TIncomingFunc*>(attr->GetInFunc(socket.FuncKind <= 4 ? socket.FuncKind : 0));
  const TInFuncDecl* decl = func ? func->GetInFuncDecl() : nullptr;
  if (!decl || socket.FuncParam < 1 || socket.FuncParam > decl->Params.GetCount()) return nullptr;
  return &decl->Params.GetParam(socket.FuncParam);
}

// Whether the outgoing functional's result is a list: its declaration's kinds name list values.
bool OutFuncGivesList(const TOutFuncDecl& decl) { return (decl.KindMask & kKindList) != 0; }

}  // namespace

// ---- pass 1: types, attributes and the properties of one socket ----

namespace {

// State and steps of one calculation. Later passes read what earlier ones stored on sockets of
// other attributes and types: pass 2 reads SortedTransport and IsInternalRelEnd from pass 1, pass
// 3 reads ElementCount from pass 2, and pass 4 sets marks that pass 3 cleared. The passes
// therefore cannot be merged into one loop over the attributes.
struct TCachePass {
  TMetaConstructor& C;
  TDeclaration& D;
  bool CheckIDV = false;

  uint8_t Role(const TAttr& a) const { return C.GetRelRole(a); }

  // Rebuilds the type's own cache from nothing, as the calculation is repeated on the same
  // objects. All attributes are visited here, inherited ones included, unlike in the attribute
  // passes.
  void TypeProps(TType& type) {
    TTypes& types = D.Types();
    type.AtomClass = nullptr;
    if (type.IsAtomic() || (types.ExternalDataType && type.InheritsFrom(types.ExternalDataType)))
      type.AtomClass = GetTypeAtomClass(&type);
    type.InternalRelAttr = nullptr;
    type.ChildCount = 0;
    for (TType* child = nullptr; type.NextChildType(child);) ++type.ChildCount;
    // Cleared before the loop adds them again; otherwise each recalculation would leave a second
    // set of handlers.
    type.ClearEventHandlers();
    for (TAttr* attr = nullptr; type.NextAttr(attr);) {
      // The first attribute that fits wins, in NextAttr order. The backward side of an internal
      // relation is not taken.
      if (!type.InternalRelAttr && C.GetRelKind(*attr) == rkInternal && !C.IsBackwardAttr(*attr))
        type.InternalRelAttr = attr;
      // Each kind is asked separately, so an attribute with two functionals that want the event
      // gets two handlers, told apart by kind.
      for (uint8_t kind = kInitFunc; kind <= kLimitFunc; ++kind) {
        const auto* func = dynamic_cast<const TIncomingFunc*>(attr->GetInFunc(kind));
        if (func && (func->GetLimitMode() & kLimitModeTypeEvents) != 0)
          type.AddEventHandler(kTypeEventBeforeModify, new TTypeEventHandler(attr->IDA, kind));
      }
    }
  }

  void AttrProps(TType& type, TAttr& attr) {
    // Raising here ends the whole calculation before CacheValid is set, so the declaration stays
    // without a valid cache.
    if (CheckIDV && attr.Store == 0 && type.Attrs().GetOrder(type.Attrs().SlotOf(&attr, attr.IDA)) == 0)
      RaiseKxErrorFmt(kAttrWithoutIDV, {type.name, attr.GetCaption(), type.IDT, attr.IDA});
    // The loop below only ever turns these flags on, so they have to start as false on every
    // calculation.
    attr.HasListOutput = attr.HasSelfSource = attr.HasReverseSocket = false;
    attr.RelatedAttr = Role(attr) == kRelRoleBase ? C.GetOppositeAttr(type, attr.IDA, nullptr) : nullptr;
    attr.IsInternalRelEnd = C.GetRelKind(attr) == rkInternal;
    attr.IsBackwardList = attr.IsList() && C.HasRelation(attr) && C.IsBackwardAttr(attr);
    // Both ways: an attribute that stops being primary loses the mark at once.
    attr.IsPrimary = type.PrimaryAttr == &attr;
    for (TSocket* socket = nullptr; attr.NextSocket(socket, 1);) {
      // The reverse flag and ListOutput are taken from inherited sockets too, since they describe
      // the attribute as a whole. Only the remaining socket properties are limited to its own
      // sockets.
      if (socket->HasOption(kSockOptReverse)) attr.HasReverseSocket = true;
      socket->ListOutput = ListOutput(type, attr, *socket);
      if (socket->ListOutput) attr.HasListOutput = true;
      if (IsInheritedSocket(attr, *socket)) continue;
      SocketProps(type, attr, *socket);
    }
  }

  // On a list attribute an outgoing transport socket gives a list outright. A main one does so
  // only if the far end of its SetS chain feeds a list parameter and its own functional, if it has
  // one, yields a list.
  bool ListOutput(TType& type, TAttr& attr, TSocket& s) {
    if (!attr.IsList() || !s.IsOutgoing()) return false;
    if (s.IsTransport()) return true;
    if (!s.IsMain() || !s.SetS) return false;
    const std::vector<TChainPos> chain = ChainAfter(&D, &type, &attr, &s, true);
    if (chain.empty()) return false;
    const TChainPos& last = chain.back();
    // A far socket whose record carries any flag is ruled out before its parameter is looked at.
    if (SocketFlagsOf(last.Attr, *last.Socket) != 0) return false;
    const TInParam* param = FedParam(last.Attr, *last.Socket);
    if (!param || !param->ListParam) return false;
    const auto* out = dynamic_cast<const TOutgoingFunc*>(s.GetOutFunc());
    // The missing functional is answered first, so the error below is left for a functional that
    // is present but has no outgoing declaration to ask.
    if (!s.GetOutFunc()) return true;
    const TOutFuncDecl* decl = out ? out->GetDecl() : nullptr;
    if (!decl) RaiseKxError(kNoOutFuncDecl);
    return OutFuncGivesList(*decl);
  }

  // Fills the fields of one socket in pass 1. The order matters at one point: the default
  // functional is attached before the link bits are set, because those are stored in the
  // functional's Options.
  void SocketProps(TType& type, TAttr& attr, TSocket& s) {
    if (s.IsOutgoing() && (s.IsMain() || s.IsParam()) && !s.GetOutFunc()) {
      const TFuncManager& registry = TFuncManager::Instance();
      // The default depends on whether the attribute is a list. A number of 0 means that there is
      // no default, and the socket stays without a functional.
      const int32_t number = registry.GetDefaultOutFunc(attr.IsList(), false);
      if (number != 0) s.SetOutFunc(registry.CreateFunc(kFuncKindOutgoing, number).release());
    }
    // Both are zeroed for all own sockets before pass 2 starts. SpreadElements writes counts to
    // sockets of other attributes, so zeroing them any later could wipe a count that was already
    // spread.
    s.ArrayReachable = false;
    s.ElementCount = 0;
    s.SortedTransport = SortedTransport(attr, s);
    s.RelationElem = RelationElem(attr, s);
    s.ListReverse = ListReverse(type, attr, s);
    s.CtxClosed = CtxClosed(type, attr, s);
    s.SuperObjectFirst = type.IDT == kIdtStandardClass && attr.IsSuperclassRef() && s.IDS == 1;
    if (s.IsOutgoing() && s.IsMain() && s.GetOutFunc()) C.SetOutFuncLinkBits(type.IDT, attr, s);
    s.SourceHasS = false;
    if (s.IsIncoming() && !s.IsConstant()) {
      const std::vector<TChainPos> chain = ChainAfter(&D, &type, &attr, &s, false);
      // Without a chain the socket is its own end, and its own option decides.
      const TSocket& end = chain.empty() ? s : *chain.back().Socket;
      s.SourceHasS = end.HasOption(kSockOptActiveS);
    }
  }

  // The two transport kinds have separate tests. A set socket needs the whole-array option on a
  // single attribute; a get socket needs a list attribute in the base role with multiplicity above
  // 1, led back to by a sorting attribute, and element 0 on the set socket of the next link.
  bool SortedTransport(const TAttr& attr, const TSocket& s) {
    if (s.IsTrpSet()) return s.HasOption(kSockOptWholeArray) && attr.IsSingle();
    if (!s.IsTrpGet()) return false;
    if (!attr.IsList() || Role(attr) != kRelRoleBase || C.GetMultiplicity(attr) <= 1) return false;
    if (!s.SetA || Role(*s.SetA) != kRelRoleSorting) return false;
    return s.GetS && s.GetS->SetS && s.GetS->SetS->Elem == 0;
  }

  // Looks one link ahead in the socket's own direction, then takes the attribute and socket on the
  // other side of that link. The element counts only when that attribute is a single array;
  // otherwise the result is 0.
  int32_t RelationElem(const TAttr& attr, const TSocket& s) {
    if (!s.IsTransport() || Role(attr) != kRelRoleBase) return 0;
    const TSocket* link = s.IsTrpGet() ? s.GetS : s.SetS;
    if (!link) return 0;
    const TAttr* far = s.IsTrpGet() ? link->SetA : link->GetA;
    const TSocket* farSocket = s.IsTrpGet() ? link->SetS : link->GetS;
    if (!far || !farSocket || !far->IsSingle() || !far->IsArray()) return 0;
    return farSocket->Elem;
  }

  bool ListReverse(TType& type, TAttr& attr, TSocket& s) {
    if (!s.IsIncoming() || !s.IsMain() || !s.HasOption(kSockOptReverse)) return false;
    // What is tested is the socket that each link names next, not the link itself, and the
    // attribute there must be a list.
    for (const TChainPos& link : ChainAfter(&D, &type, &attr, &s, false))
      if (link.Socket->GetS && link.Socket->GetS->IsTransport() && link.Socket->GetA && link.Socket->GetA->IsList())
        return true;
    return false;
  }

  // Walks the SetS links up to the first main socket and asks whether that socket's GetCtxS2 names
  // the last non-main socket before it. For s, then t, then main m, the answer is true only if
  // m.GetCtxS2 is t. A chain that meets no main socket gives false.
  bool CtxClosed(TType& type, TAttr& attr, TSocket& s) {
    if (s.IsMain() || s.IsConstant()) return false;
    const TSocket* lastNonMain = &s;
    for (const TChainPos& link : ChainAfter(&D, &type, &attr, &s, true)) {
      if (link.Socket->IsMain()) return link.Socket->GetCtxS2 == lastNonMain;
      lastNonMain = link.Socket;
    }
    return false;
  }

  // ---- pass 2 ----

  void AttrPass2(TType& type, TAttr& attr) {
    CacheDirectGroupings(C, type, attr);
    attr.HasSelfSource = false;
    // Reads SortedTransport two links away, on a socket that may belong to a type visited later,
    // so pass 1 must have finished for all types. Inherited sockets count here, while the next
    // loop skips them.
    for (TSocket* s = nullptr; attr.NextSocket(s, 1);) {
      if (!s->IsMain() || !s->IsIncoming() || !s->GetS) continue;
      const TSocket* link = s->GetS;
      if (link->GetA && link->GetA->IsObjectAttr() && link->GetS && link->GetS->SetS &&
          link->GetS->SetS->SortedTransport)
        attr.HasSelfSource = true;
    }
    for (TSocket* s = nullptr; attr.NextSocket(s, 1);) {
      if (IsInheritedSocket(attr, *s)) continue;
      s->CalcExactness = CalcExactness(type, attr, *s);
      if (s->IsIncoming() && s->IsMain()) SpreadElements(type, attr, *s);
      // IsInternalRelEnd belongs to the source attribute and was set in pass 1, whatever order the
      // types come in.
      s->ViaInternalRel = s->IsMain() && s->IsIncoming() && s->GetS && s->GetS->IsTransport() && s->GetA &&
                          s->GetA->IsInternalRelEnd;
      s->TargetParamFlag = TargetParamFlag(type, attr, *s);
      s->SelfListTransport = attr.HasOption(kAttrOptOwnerValue) && s->IsTransport() && s->GetA &&
                             s->GetA->IsObjectAttr() && s->SetA && C.HasRelation(*s->SetA) && s->SetA->IsList();
    }
  }

  // Asks the calculating functional whether this parameter loses exactness, given the exactness of
  // the attribute at the far end of the GetS chain. Limit functionals and constant sockets are
  // left out, and without a chain the source exactness is 0.
  bool CalcExactness(TType& type, TAttr& attr, TSocket& s) {
    if (!s.IsMain() || !s.IsIncoming() || s.IsConstant() || s.FuncKind > 4) return false;
    const auto* func = dynamic_cast<const TCalcIncomingFunc*>(attr.GetInFunc(s.FuncKind));
    if (!func || dynamic_cast<const TLimitIncomingFunc*>(attr.GetInFunc(s.FuncKind))) return false;
    const std::vector<TChainPos> chain = ChainAfter(&D, &type, &attr, &s, false);
    const TAttr* source = chain.empty() ? nullptr : chain.back().Attr;
    TFuncPnt point(&type, &attr, s.FuncKind, s.Elem);
    return func->LosesExactness(point, s.FuncParam, source ? source->Exactness : 0);
  }

  // Copies the element count of one incoming main socket to everything that serves it: its two
  // context sockets, each link of the GetS chain, the SetS partner of each link, and the context
  // sockets of both.
  void SpreadElements(TType& type, TAttr& attr, TSocket& s) {
    const int32_t count = C.Alteration().MaxSourceElements(attr, s);
    // A count of 0 writes nothing, so a value already spread from another socket is kept. When two
    // sockets share a link, the one visited later overwrites the count.
    if (count == 0) return;
    auto put = [count](TSocket* socket) {
      if (socket) socket->ElementCount = count;
    };
    put(&s);
    put(s.GetCtxS);
    put(s.GetCtxS2);
    for (const TChainPos& link : ChainAfter(&D, &type, &attr, &s, false)) {
      for (TSocket* one : {link.Socket, link.Socket->SetS}) {
        if (!one) continue;
        put(one);
        put(one->GetCtxS);
        put(one->GetCtxS2);
      }
    }
  }

  // The tests run from the far end's record to its functional and then to its parameter, and the
  // first that holds gives true. A target without a known parameter gives false.
  bool TargetParamFlag(TType& type, TAttr& attr, TSocket& s) {
    if (!s.IsOutgoing() || !s.IsMain() || !s.HasOption(kSockOptActiveS)) return false;
    const std::vector<TChainPos> chain = ChainAfter(&D, &type, &attr, &s, true);
    if (chain.empty()) return false;
    const TChainPos& target = chain.back();
    if (SocketFlagsOf(target.Attr, *target.Socket) != 0) return true;
    // A FuncKind above 4 gives no functional here, so the base-class test is skipped, although
    // FedParam below still falls back to kind 0.
    const TFunctional* func =
        target.Socket->FuncKind <= 4 ? target.Attr->GetInFunc(target.Socket->FuncKind) : nullptr;
    if (func && TFuncManager::IsBaseClass(&func->ClassType())) return true;
    const TInParam* param = FedParam(target.Attr, *target.Socket);
    return param && param->AcceptsAnyOutFunc;
  }

  // ---- pass 3 ----

  void AttrPass3(TType& type, TAttr& attr) {
    attr.SortSockets();
    // Each incoming functional caches what it needs of the place it is attached to.
    for (uint8_t kind = kInitFunc; kind <= kLimitFunc; ++kind)
      if (auto* func = dynamic_cast<TFuncEx*>(attr.GetInFunc(kind))) {
        TFuncPnt point(&type, &attr, kind, 0);
        func->Bind(point);
      }
    for (TSocket* s = nullptr; attr.NextSocket(s, 1);) {
      // Cleared for every socket, inherited ones too. Pass 4 marks links that lie on other
      // attributes, so the clearing must be complete for the whole declaration before that pass
      // begins.
      SetSocketMark(&attr, *s, 0);
      // A socket with no element count keeps the false that pass 1 gave it, and its chains are not
      // walked.
      if (!IsInheritedSocket(attr, *s) && s->ElementCount != 0) s->ArrayReachable = ArrayReachable(type, attr, *s);
    }
  }

  // Searches for the whole-array option on the socket itself, then along the GetS links up to the
  // first parameter socket, then along the SetS links.
  bool ArrayReachable(TType& type, TAttr& attr, TSocket& s) {
    if (s.HasOption(kSockOptWholeArray)) return true;
    bool paramMet = false;
    for (const TChainPos& link : ChainAfter(&D, &type, &attr, &s, false)) {
      // The search stops at a parameter socket before its own option is read. Meeting one is
      // remembered, because it lets the context sockets of the SetS chain count below.
      if (link.Socket->IsParam()) {
        paramMet = true;
        break;
      }
      if (link.Socket->HasOption(kSockOptWholeArray)) return true;
    }
    auto option0 = [](const TSocket* socket) { return socket && socket->HasOption(kSockOptWholeArray); };
    for (const TChainPos& link : ChainAfter(&D, &type, &attr, &s, true)) {
      if (option0(link.Socket)) return true;
      // Context sockets are consulted only after a parameter was met. Without one, only the
      // options of the links themselves decide.
      if (paramMet && (option0(link.Socket->GetCtxS) || option0(link.Socket->GetCtxS2))) return true;
    }
    return false;
  }

  // ---- pass 4: the transport links that two sources of one attribute share ----

  void AttrPass4(TType& type, TAttr& attr) {
    // Holds one list of transport links for each incoming main socket. An attribute with fewer
    // than two such sockets yields no pair to compare, so nothing is marked.
    std::vector<std::vector<TChainPos>> chains;
    for (TSocket* s = nullptr; attr.NextSocket(s, 1);) {
      if (!s->IsIncoming() || !s->IsMain()) continue;
      std::vector<TChainPos> transports;
      for (const TChainPos& link : ChainAfter(&D, &type, &attr, s, false))
        if (link.Socket->IsTransport()) transports.push_back(link);
      chains.push_back(std::move(transports));
    }
    // Each pair of sources is compared once. Links match by the attribute they lead to, not by
    // socket: if one source goes through X and Y and the other through X and Z, both links to X
    // get mark 1, while Y and Z keep 0.
    for (size_t i = 0; i < chains.size(); ++i)
      for (size_t j = i + 1; j < chains.size(); ++j)
        for (const TChainPos& a : chains[i])
          for (const TChainPos& b : chains[j])
            if (a.Socket->GetA && a.Socket->GetA == b.Socket->GetA) {
              SetSocketMark(a.Attr, *a.Socket, 1);
              SetSocketMark(b.Attr, *b.Socket, 1);
            }
  }

  template <class F>
  void ForOwnAttrs(F&& visit) {
    // One call sweeps the whole declaration, so a pass has ended for every type before the next
    // call starts the following pass.
    for (TType* type = nullptr; D.NextType(type);)
      for (TAttr* attr = nullptr; type->NextAttr(attr);)
        if (IsOwnAttr(*type, *attr)) visit(*type, *attr);
  }

  // Finds the well-known types and attributes by GUID rather than by number or name. Every
  // reference is assigned on each calculation, so one whose target has gone becomes null instead
  // of staying behind.
  void SystemReferences() {
    TTypes& types = D.Types();
    TType* users = types.FindByGUID(kUsersTypeGUID);
    // The superclass is asked for only when the list is long enough to contain its number.
    TType* superclass = types.GetCount() >= kIdtSuperclass ? types.GetSuperclassType() : nullptr;
    auto attrOf = [](const TType* type, std::string_view guid) -> TAttr* {
      return type ? type->FindAttrByGUID(guid) : nullptr;
    };
    D.UserClass = users;
    types.UserNameAttr = attrOf(users, kUserNameAttrGUID);
    types.UserPasswordAttr = attrOf(users, kUserPasswordAttrGUID);
    types.UserDesktopsAttr = attrOf(users, kUserDesktopsAttrGUID);
    types.TrashAttr = attrOf(superclass, kDObjTrashAttrGUID);
    D.DataVersionAttr = attrOf(superclass, kDataVersionAttrGUID);
    types.LocalVarsType = types.FindByGUID(kLocalVarsTypeGUID);
    D.UserVarsAttr = types.LocalVarsType ? attrOf(users, kUserLocalVarsAttrGUID) : nullptr;
    types.CurrentUserAttr = attrOf(superclass, kCurrentUserAttrGUID);
  }
};

}  // namespace

// Does nothing when the cache is already valid, so a caller that changed the declaration must have
// CacheValid cleared first. With markValid false the properties are computed but the next call
// computes them again.
void TMetaConstructor::CalcCachedProps(bool markValid) {
  TDeclaration* declaration = GetDeclaration();
  if (!declaration || declaration->CacheValid) return;
  TCachePass pass{*this, *declaration};
  // Set before the first TypeProps call, which tests each type for descent from it.
  declaration->Types().ExternalDataType = declaration->Types().FindByGUID(kExternalValueTypeGUID);
  pass.CheckIDV = !Params_->Idvlock && declaration->ConstructorVersion >= kConstructorVersion &&
                  declaration->TaskUID != kNoIDVTask;
  declaration->NoIDV = declaration->TaskUID == kNoIDVTask;
  for (TType* type = nullptr; declaration->NextType(type);) {
    pass.TypeProps(*type);
    for (TAttr* attr = nullptr; type->NextAttr(attr);)
      if (IsOwnAttr(*type, *attr)) pass.AttrProps(*type, *attr);
  }
  // Three separate sweeps on purpose: each needs the results of the one before it on all
  // attributes, not just on the one at hand.
  pass.ForOwnAttrs([&](TType& type, TAttr& attr) { pass.AttrPass2(type, attr); });
  pass.ForOwnAttrs([&](TType& type, TAttr& attr) { pass.AttrPass3(type, attr); });
  pass.ForOwnAttrs([&](TType& type, TAttr& attr) { pass.AttrPass4(type, attr); });
  pass.SystemReferences();
  // Set only after all passes, so an error raised in any of them leaves the cache marked as not
  // valid.
  if (markValid) declaration->CacheValid = true;
  DiagnoseMetadata(true);
}

// Records in the outgoing functional which context links exist: two bits for the socket's own
// GetCtxS and GetCtxS2, and one for the GetCtxS of the last socket on its SetS chain. A socket
// without an outgoing functional is left alone.
void TMetaConstructor::SetOutFuncLinkBits(int32_t IDT, const TAttr& attr, TSocket& socket) {
  auto* out = dynamic_cast<TOutgoingFunc*>(socket.GetOutFunc());
  if (!out) return;
  if (socket.GetCtxS) out->Options |= kOutLinkNear;
  if (socket.GetCtxS2) out->Options |= kOutLinkNear2;
  TDeclaration* declaration = GetDeclaration();
  TType* type = declaration ? declaration->GetTypeOrNone(IDT) : nullptr;
  const std::vector<TChainPos> chain =
      ChainAfter(declaration, type, const_cast<TAttr*>(&attr), &socket, true);
  if (!chain.empty() && chain.back().Socket->GetCtxS) out->Options |= kOutLinkFar;
}

// Collects findings without changing the declaration or raising an error, and returns true if
// there are any. Inherited attributes are skipped, so a finding is reported once, at the type that
// owns the attribute.
bool TMetaConstructor::DiagnoseMetadata(bool log) {
  TDeclaration* declaration = GetDeclaration();
  if (!declaration) return false;
  std::vector<std::string> findings;
  for (TType* type = nullptr; declaration->NextType(type);) {
    for (TAttr* attr = nullptr; type->NextAttr(attr);) {
      if (!IsOwnAttr(*type, *attr)) continue;
      auto add = [&](std::string_view text) {
        findings.push_back(type->name + "." + attr->GetCaption() + ": " + std::string(text));
      };
      const bool additive = FuncClassIs(attr->GetInFunc(kCalcFunc), kAdditiveInFunc);
      if (additive && !attr->KeyType) add(kAdditiveWithoutKey);
      for (TSocket* s = nullptr; attr->NextSocket(s, 1);) {
        if (!s->IsIncoming() || !s->IsMain()) continue;
        if (attr->Store == 4) add(kInSocketOnOpenContext);
        TAttr* sourceAttr = nullptr;
        TType* sourceType = nullptr;
        // Without a GetS link there is no source, and sourceAttr stays null, which the tests below
        // rely on.
        TSocket* source = s->GetS ? Alteration().GetSourceEnd(type->IDT, s, &sourceAttr, &sourceType, attr) : nullptr;
        if (attr->Store == 1 && source && source->HasOption(kSockOptActiveS)) add(kActiveSourceOfDynamic);
        // An additive attribute fed by another additive one must read it through the additive
        // outgoing functional; any other functional there is reported.
        if (additive && sourceAttr && FuncClassIs(sourceAttr->GetInFunc(kCalcFunc), kAdditiveInFunc) && source &&
            !FuncClassIs(source->GetOutFunc(), kAdditiveOutFunc))
          add(kBadAdditiveSecondLevel);
        if ((attr->Store == 1 || attr->Store == 4) &&
            (s->HasOption(kSockOptActiveS) || s->HasOption(kSockOptActiveR) || s->HasOption(kSockOptActiveU)))
          add(kActiveOutOfDynamic);
      }
    }
  }
  if (log && !findings.empty()) {
    MetaConstructorLog("");
    MetaConstructorLog(std::string(54, '+'));
    MetaConstructorLog(kMetadataNeedsRepair);
    for (const std::string& line : findings) MetaConstructorLog(line);
  }
  return !findings.empty();
}

// Runs the same calculation on a declaration that is not the current one, through a short-lived
// constructor with default parameters. A declaration whose cache is already valid is left
// untouched.
void TMetaConstructor::CalcDeclarationCache(TDeclaration& declaration) {
  TMetaConstructor temporary(TMetaConstructorParams::CreateDefault());
  // An owning reference to a metadata object that leaves the declaration to its caller.
  temporary.Alteration().SetMetaRef(new TMetaObjectRef(new TMetaObj(&declaration, false), true));
  temporary.CalcCachedProps(true);
}

}  // namespace kx
