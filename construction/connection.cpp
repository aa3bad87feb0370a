/*
 * Translates between a connection, which is a target socket with a main route and up to three
 * parameter routes, and the linked sockets that store it in the metadata. Load rebuilds the routes
 * from stored links, the checks test them against types and functional declarations, and Build
 * writes them back through BuildChain, one chain per route. The main chain has to be built first,
 * because the near-parameter chains start at its end socket. In each chain the get links lead from
 * the target to the source, and the set links lead back as long as a back attribute is known.
 */
#include "construction/connection.h"

#include <vector>

#include "construction/decl_props.h"
#include "construction/meta_constructor.h"
#include "construction/socket_chains.h"
#include "construction/struct_alteration.h"
#include "construction/virtual_meta.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// The two numbers of a socket's link in a chain direction (0 GetA/GetS, 2 GetCtxA/GetCtxS,
// 3 GetCtxA2/GetCtxS2).
struct TConnLinkRef {
  // Both point into a TSocketProps, so a write through them changes that socket's properties. They
  // are good only as long as that object lives, and the change reaches the model with the socket's
  // next Apply.
  int32_t* A;
  int32_t* S;
};

TConnLinkRef ConnLinkOf(TSocketProps& props, int direction) {
  switch (direction) {
    case 2: return {&props.GetCtxA, &props.GetCtxS};
    case 3: return {&props.GetCtxA2, &props.GetCtxS2};
    // Any direction other than 2 or 3 means the plain link, so BuildChain's 0 for the main route
    // ends up here.
    default: return {&props.GetA, &props.GetS};
  }
}

// Two routes are the same, an absent one matching only an absent one.
bool ConnSameRoutes(const TMetaRoute* a, const TMetaRoute* b, bool compareFunctionals) {
  if (!a || !b) return !a && !b;
  return SameRoutes(a, b, compareFunctionals);
}

// The step fields a stored chain keeps (the back attribute is not stored).
bool ConnSameStep(const TInterimMetaRouteUnit& a, const TInterimMetaRouteUnit& b) {
  return a.IDA == b.IDA && a.GetElem == b.GetElem && a.GetTypeIDT == b.GetTypeIDT &&
         a.GetWholeArray == b.GetWholeArray && a.SetElem == b.SetElem && a.SetTypeIDT == b.SetTypeIDT &&
         a.SetWholeArray == b.SetWholeArray;
}

// The outgoing declaration of a registry number; none for 0 or a number outside the list.
const TOutFuncDecl* ConnOutDecl(int32_t index) {
  // Registry numbers are 1-based, and callers skip their tests when they get null.
  const TFuncDelcList& decls = TFuncManager::Instance().GetOutFuncDecls();
  if (index < 1 || index > decls.GetCount()) return nullptr;
  return dynamic_cast<const TOutFuncDecl*>(&decls.GetDecl(index));
}

// A transport socket's properties: no functional, no parameter, outgoing.
void ConnTransportProps(TSocketProps& props, uint8_t kind, int32_t elem, bool option4, bool option3,
                        int32_t typeIDT, bool option0) {
  // Sets every field that matters for a transport, so that a reused socket keeps no functional,
  // parameter or option from its earlier role.
  props.Kind = kind;
  props.Elem = elem;
  props.SetOption(4, option4);
  props.SetOption(3, option3);
  props.SetOption(2, false);
  props.TypeIDT = typeIDT;
  props.Func->FuncIndex = 0;
  props.Func->ClearParams();
  props.ParamIndex = 0;
  props.FuncKind = 0;
  props.Vector = svOut;
  props.SetOption(kSocketOptElemFromContext, option0);
}

// The address given here names only type and attribute. BuildChain reads the socket number from
// SocketAddr only after Apply.
std::unique_ptr<TVSocket> ConnNewSocket(TMetaConstructor* constructor, int32_t idt, int32_t ida) {
  auto socket = std::make_unique<TVSocket>(constructor);
  socket->IsNew = true;
  socket->SetAttrAddr(std::make_unique<TAttrAddr>(idt, ida));
  return socket;
}

std::unique_ptr<TVSocket> ConnBoundSocket(TMetaConstructor* constructor, int32_t idt, int32_t ida, int32_t ids) {
  return std::make_unique<TVSocket>(constructor, true, std::make_unique<TSocketAddr>(idt, ida, ids));
}

void ConnLink(TSocketProps& props, int direction, const TSocketAddr& to) {
  TConnLinkRef link = ConnLinkOf(props, direction);
  *link.A = to.IDA;
  *link.S = to.IDS;
}

// Marks deleted the chain that starts at socket (idt, ida, ids): every socket along the GetS links and,
// from the second one on, the socket each one's SetS link names. Positions are collected first, so a
// cycle of links ends at the chain walks' bound.
void ConnRemoveChain(TMetaConstructor& constructor, int32_t idt, int32_t ida, int32_t ids) {
  // The chain is gathered first and deleted afterwards, because the walk needs the links of
  // sockets that the deletion would already have marked.
  TMetaStructAlteration& alteration = constructor.Alteration();
  struct TPos {
    int32_t IDT, IDA, IDS;
  };
  std::vector<TPos> marked;
  const int32_t budget = ChainStepBudget(constructor.GetDeclaration());
  for (int32_t n = 0; alteration.GetSocket(idt, ida, ids); ++n) {
    // Raised while positions are still being collected, so a cycle ends the operation before any
    // socket of this chain is deleted.
    if (n > budget) RaiseAlgorithmError("цикл ссылок при удалении цепочки соединения"_cp);
    marked.push_back({idt, ida, ids});
    if (n > 0) {
      // Steps on copies, since StepSet moves the position it is given and the walk along GetS must
      // go on from the original one.
      int32_t sIDT = idt, sIDA = ida, sIDS = ids;
      if (alteration.StepSet(sIDT, sIDA, sIDS)) marked.push_back({sIDT, sIDA, sIDS});
    }
    if (!alteration.StepGet(idt, ida, ids)) break;
  }
  TDeclaration* declaration = constructor.GetDeclaration();
  // A set socket can be collected more than once, or its type may not be found; a missing type is
  // skipped without an error.
  for (const TPos& pos : marked)
    if (TType* type = declaration->GetType(pos.IDT)) alteration.DeleteSocket(*type, pos.IDA, pos.IDS, true);
}

}  // namespace

// ---- loading ----

void TConnection::Load() {
  TCustomStdSource::Load();
  TSocket& main = BoundSocket();
  const int32_t idt = SocketAddr->IDT;
  // A route exists only when both the attribute and the socket of the link are there; half a link
  // reads as no route.
  MainRoute = main.GetA && main.GetS ? Constructor->RouteFromSockets(idt, main.GetA->IDA, main.GetS->IDS) : nullptr;
  FarParamRoute =
      main.GetCtxA && main.GetCtxS ? Constructor->RouteFromSockets(idt, main.GetCtxA->IDA, main.GetCtxS->IDS) : nullptr;
  // Reset up front, because the code below fills them only if the source end is found and has the
  // context links.
  NearParamRoute.reset();
  NearParam2Route.reset();
  if (main.GetS) {
    TAttr* lastAttr = nullptr;
    TType* lastType = nullptr;
    // Near parameters hang on the socket at the source end, so their routes start from that
    // socket's type, while the far parameter starts from the target's type.
    TSocket* last = Constructor->Alteration().GetSourceEnd(idt, &main, &lastAttr, &lastType);
    if (last && lastType) {
      if (last->GetCtxA && last->GetCtxS)
        NearParamRoute = Constructor->RouteFromSockets(lastType->IDT, last->GetCtxA->IDA, last->GetCtxS->IDS);
      // Read back too, so that applying a loaded connection keeps its second near parameter.
      if (last->GetCtxA2 && last->GetCtxS2)
        NearParam2Route = Constructor->RouteFromSockets(lastType->IDT, last->GetCtxA2->IDA, last->GetCtxS2->IDS);
    }
  }
  Activity = Constructor->Alteration().ChainActivity(main);
}

// ---- checks ----

void TConnection::Validate() {
  if (!MainRoute) RaiseKxError(kConnectionNoSource);
  CheckRoutesWalk();
  bool changed = false;
  Constructor->Connection_Transport_Auto_Activity(*this, changed);
}

// Follows each route through the types and raises an error at the first one that does not lead to
// an attribute.
void TConnection::CheckRoutesWalk() const {
  const TType* target = GetTargetType();
  if (!target || !GetTargetAttr()) RaiseAlgorithmError("источник значения без цели"_cp);
  // Returns only after a successful walk, so the source type used for the near routes below is
  // never null.
  auto walk = [&](const TType* start, const TMetaRoute* route) -> const TType* {
    TAttr* last = nullptr;
    const TType* reached = start ? ResolveRoute(start, route, &last) : nullptr;
    if (!reached || !last) RaiseKxError(std::string(kConnectionBadRoute) + GetMetaRouteText(start, route));
    return reached;
  };
  const TType* source = walk(target, MainRoute.get());
  if (FarParamRoute) walk(target, FarParamRoute.get());
  if (NearParamRoute) walk(source, NearParamRoute.get());
  if (NearParam2Route) walk(source, NearParam2Route.get());
}

// Tests the routes against what the outgoing functionals declare. Store calls it before writing
// anything.
void TConnection::CheckParams() const {
  const TInParam* param = GetParam();
  const TType* target = GetTargetType();
  TType* source = nullptr;
  GetSourceAttr(&source);
  // Only activity 0 demands that every route can carry changes; with other values these tests are
  // skipped.
  if (Activity == 0) {
    // Each route is paired with the type it starts from: the target's type for the main and far
    // routes, the source's type for both near ones.
    const struct {
      const TMetaRoute* Route;
      const TType* Start;
    } routes[] = {{MainRoute.get(), target},
                  {FarParamRoute.get(), target},
                  {NearParamRoute.get(), source},
                  {NearParam2Route.get(), source}};
    for (const auto& r : routes) {
      if (!r.Route) continue;
      // Without a functional of the kind there is no parameter to ask, and the test is skipped.
      const TOutFuncDecl* decl = ConnOutDecl(r.Route->Last.OutFunc);
      if (decl && decl->NeedsActiveParam && param && !param->DesignFlagC) RaiseKxError(kConnectionPassiveParam);
      // An unknown start type counts as a failure too, since the route could not be examined.
      if (!r.Start || Constructor->RouteHasHalfRef(*r.Start, *r.Route)) RaiseKxError(kConnectionHalfRef);
    }
  }
  if (const TOutFuncDecl* decl = MainRoute ? ConnOutDecl(MainRoute->Last.OutFunc) : nullptr) {
    // Mode 2 makes the parameter compulsory and mode 0 forbids it; any other mode accepts both
    // cases. With NearParamMode 2 and FarParamMode 0, a near route must be present and a far route
    // must not.
    if (decl->NearParamMode == 2 && !NearParamRoute) RaiseKxError(kConnectionNearNeeded);
    if (decl->FarParamMode == 2 && !FarParamRoute) RaiseKxError(kConnectionFarNeeded);
    if (decl->NearParamMode == 0 && NearParamRoute) RaiseKxError(kConnectionNearNotAllowed);
    if (decl->FarParamMode == 0 && FarParamRoute) RaiseKxError(kConnectionFarNotAllowed);
  }
  // A parameter route must be complete in itself: its functional may neither iterate in memory nor
  // require parameters of its own.
  for (const TMetaRoute* route : {FarParamRoute.get(), NearParamRoute.get(), NearParam2Route.get()}) {
    const TOutFuncDecl* decl = route ? ConnOutDecl(route->Last.OutFunc) : nullptr;
    if (!decl) continue;
    if (decl->IteratesInMemory) RaiseKxError(kConnectionIterativeParam);
    if (decl->NearParamMode == 2 || decl->FarParamMode == 2) RaiseKxError(kConnectionParamWithParams);
  }
}

void TConnection::Store() {
  // An error here leaves the stored connection as it was, because the base class has not been
  // called yet.
  CheckParams();
  TCustomStdSource::Store();
}

// ---- building ----

void TConnection::Build() {
  if (!TargetAddr) RaiseAlgorithmError("источник значения без цели"_cp);
  // An existing connection is described in the log before any of its sockets change, so the entry
  // shows the state being replaced.
  if (!IsNew) {
    std::string description;
    DescribeSafe(description);
    MetaConstructorLog(std::string(kConnectionModified) + description);
  }
  const TInParam* param = GetParam();
  // Flag A suppresses option 3 and flag B suppresses options 4 and 2 on all sockets built below.
  // Without a parameter neither is suppressed.
  const bool skipUnset = param && param->DesignFlagA;
  const bool skipReset = param && param->DesignFlagB;

  std::unique_ptr<TVSocket> main;
  if (IsNew) {
    main = ConnNewSocket(Constructor, TargetAddr->IDT, TargetAddr->IDA);
    main->Props->Kind = skMain;
    main->Props->Vector = svIn;
    main->Props->SetOption(2, false);
  } else {
    main = std::make_unique<TVSocket>(Constructor, true, TSocketAddr::CopySocketAddr(*SocketAddr));
  }
  TSocketProps& props = *main->Props;
  props.Elem = TargetAddr->Elem;
  props.SetOption(kSocketOptElemFromContext, WholeArray);
  props.FuncKind = FuncKind;
  props.ParamIndex = ParamNo;
  props.SetOption(7, Option7);
  // Applied before any chain is built, because the chains store this socket's number in their back
  // links.
  main->Apply();

  // Activity 0 gives active and context, 1 gives context only, and higher values give neither. At
  // 1, the end socket of the main route therefore lacks option 2, while the far parameter's end
  // still gets options 3 and 4, unless the parameter's flags suppress them.
  BuildChain(MainRoute.get(), *main, Activity == 0, Activity < 2, skipUnset, skipReset, 0);
  BuildChain(FarParamRoute.get(), *main, Activity < 2, Activity < 2, skipUnset, skipReset, 2);
  {
    // The end socket can be looked up only now, as building the main route may have created or
    // replaced it.
    auto sourceEnd = Constructor->SourceEndSocket(*TargetAddr, main->SocketAddr->IDA, main->SocketAddr->IDS);
    BuildChain(NearParamRoute.get(), *sourceEnd, Activity == 0, Activity < 2, skipUnset, skipReset, 2);
  }
  {
    // Looked up again rather than shared with the block above, so each near chain starts from its
    // own wrapper of the end socket.
    auto sourceEnd = Constructor->SourceEndSocket(*TargetAddr, main->SocketAddr->IDA, main->SocketAddr->IDS);
    BuildChain(NearParam2Route.get(), *sourceEnd, Activity == 0, Activity < 2, skipUnset, skipReset, 3);
  }
  // Taken last, so that a new connection learns the address its main socket received.
  SocketAddr = TSocketAddr::CopySocketAddr(*main->SocketAddr);
}

// Writes one route as a chain of sockets beginning at start and returns its end socket, or null
// without a route. Steps that the stored chain already has are rebound and updated, further ones
// are created, and a leftover tail is removed. The direction selects which link of start the chain
// hangs on; between the later sockets the plain link is used.
std::unique_ptr<TVSocket> TConnection::BuildChain(const TMetaRoute* route, TVSocket& start, bool active, bool context,
                                                  bool skipUnset, bool skipReset, int direction) {
  TMetaStructAlteration& alteration = Constructor->Alteration();
  TDeclaration& declaration = GetDeclaration();
  // The same start serves several chains, so its properties are read again before the old link is
  // taken from them.
  start.Refresh();
  const int32_t startIDT = start.SocketAddr->IDT;
  const TConnLinkRef startLink = ConnLinkOf(*start.Props, direction);
  // Copied as values because the link itself is overwritten below, while FindChainHop still has to
  // count from the old beginning.
  const int32_t oldA = *startLink.A, oldS = *startLink.S;

  if (!route) {
    if (oldS != 0) ConnRemoveChain(*Constructor, startIDT, oldA, oldS);
    return nullptr;
  }

  std::unique_ptr<TMetaRoute> old = oldS != 0 ? Constructor->RouteFromSockets(startIDT, oldA, oldS) : nullptr;
  const int32_t oldSteps = old ? old->Path.GetCount() : 0;
  // Splits the chain in two. Given context, three steps and ContextSteps 1, the get socket of step
  // 1 may carry options 3 and 4, and so may the set sockets of steps 2 and 3, but none of the
  // others.
  int32_t remainingContext = route->ContextSteps;
  int32_t currentIDT = startIDT;
  TVSocket* currentGet = &start;
  TVSocket* currentSet = &start;
  // These keep the newest pair of sockets alive for the raw pointers above; start belongs to the
  // caller.
  std::unique_ptr<TVSocket> ownGet, ownSet;
  // Once a step has no back attribute, no set socket is made for it or for any later step, as the
  // way back is interrupted there.
  bool broken = false;

  // The link the current get socket hands on along the chain.
  auto linkFromCurrent = [&]() -> TConnLinkRef {
    return currentGet == &start ? ConnLinkOf(*start.Props, direction) : ConnLinkOf(*currentGet->Props, 0);
  };

  for (int32_t i = 1; i <= route->Path.GetCount(); ++i) {
    const TInterimMetaRouteUnit& step = route->Path.GetItem(i);
    // With two stored steps and a new route of three, steps 1 and 2 are reused, and at step 3 the
    // old end is removed and a new socket made.
    const bool reuse = i <= oldSteps;
    TMetaConstructor::TChainHop hop;
    if (reuse) {
      // A stored step can be kept or followed by more steps, but not turned into a different one;
      // such a change is refused.
      if (!ConnSameStep(old->Path.GetItem(i), step)) RaiseKxError(kConnectionUnsupportedChange);
      hop = Constructor->FindChainHop(startIDT, oldA, i, oldS);
    } else {
      // The old chain ends here: what the current socket still names (its old end) goes.
      TConnLinkRef link = linkFromCurrent();
      if (*link.S != 0) {
        const int32_t linkIDT = currentGet == &start ? startIDT : currentIDT;
        ConnRemoveChain(*Constructor, linkIDT, *link.A, *link.S);
        *link.A = 0;
        *link.S = 0;
      }
    }
    const bool inContext = context && remainingContext > 0;
    const bool afterContext = context && !inContext;

    std::unique_ptr<TVSocket> newGet = reuse ? ConnBoundSocket(Constructor, hop.GetIDT, hop.GetIDA, hop.GetIDS)
                                             : ConnNewSocket(Constructor, currentIDT, step.IDA);
    ConnTransportProps(*newGet->Props, skTrpGet, step.GetElem, inContext && !skipReset, inContext && !skipUnset,
                       step.GetTypeIDT, step.GetWholeArray);
    // The first Apply comes before the links are written, since they need this socket's number. A
    // second one below stores the back link.
    newGet->Apply();

    TConnLinkRef link = linkFromCurrent();
    *link.A = newGet->SocketAddr->IDA;
    *link.S = newGet->SocketAddr->IDS;
    if (currentSet) {
      newGet->Props->SetA = currentSet->SocketAddr->IDA;
      newGet->Props->SetS = currentSet->SocketAddr->IDS;
      // Left out at the start, whose link was just written in its own direction. For a parameter
      // chain, writing direction 0 there would replace the main link of the start socket.
      if (currentGet != &start) ConnLink(*currentSet->Props, 0, *newGet->SocketAddr);
    }

    const TType* currentType = declaration.GetType(currentIDT);
    const TAttr* getAttr = RouteAttrOf(currentType, step.IDA);
    if (!getAttr) RaiseKxError(std::string(kConnectionBadRoute) + GetMetaRouteText(currentType, route));
    // The route's own back attribute takes precedence; if it has none, a relation attribute
    // supplies its opposite.
    int32_t back = step.BackIDA;
    if (back == 0 && Constructor->IsRelationAttr(*getAttr))
      back = Constructor->GetOppositeIDAOf(TAttrAddr(currentIDT, step.IDA));

    std::unique_ptr<TVSocket> newSet;
    if (back == 0 || broken) {
      broken = true;
    } else {
      if (reuse && hop.SetIDS != 0) {
        newSet = ConnBoundSocket(Constructor, hop.SetIDT, hop.SetIDA, hop.SetIDS);
      } else {
        // The set socket lies on the type the step arrives at, which is the type forced by the
        // step or otherwise the attribute's declared type.
        const int32_t setIDT = step.GetTypeIDT != 0 ? step.GetTypeIDT : (getAttr->AType ? getAttr->AType->IDT : 0);
        newSet = ConnNewSocket(Constructor, setIDT, back);
      }
      ConnTransportProps(*newSet->Props, skTrpSet, step.SetElem, afterContext && !skipReset,
                         afterContext && !skipUnset, step.SetTypeIDT, step.SetWholeArray);
      if (currentSet) {
        newSet->Props->SetA = currentSet->SocketAddr->IDA;
        newSet->Props->SetS = currentSet->SocketAddr->IDS;
      }
      newSet->Apply();
    }

    // The previous pair is applied again because it now names the new sockets, and the new pair
    // because its back links were filled in after it was created.
    if (currentSet) currentSet->Apply();
    currentGet->Apply();
    newGet->Apply();
    if (newSet) newSet->Apply();

    const TType* next = RouteStepType(currentType, step);
    if (!next) RaiseKxError(std::string(kConnectionBadRoute) + GetMetaRouteText(currentType, route));
    currentIDT = next->IDT;
    // Moving the new pair in releases the wrappers of the previous one, which is why they had to
    // be applied first.
    ownGet = std::move(newGet);
    currentGet = ownGet.get();
    ownSet = std::move(newSet);
    currentSet = ownSet.get();
    --remainingContext;
  }

  // The end socket: the one the current get socket names when it is on the final attribute.
  std::unique_ptr<TVSocket> end;
  TConnLinkRef endLink = linkFromCurrent();
  if (*endLink.S != 0) {
    const TSocket* existing = alteration.GetSocket(currentIDT, *endLink.A, *endLink.S);
    // Reusable only if it lives, sits on the final attribute and is not a get transport. When a
    // route shrinks from three steps to two, the link still names the get socket of step 3, so
    // that tail is removed and a new end is made.
    if (existing && !existing->Deleted && *endLink.A == route->Last.IDA && !existing->IsTrpGet()) {
      end = ConnBoundSocket(Constructor, currentIDT, *endLink.A, *endLink.S);
    } else {
      if (existing) ConnRemoveChain(*Constructor, currentIDT, *endLink.A, *endLink.S);
      *endLink.A = 0;
      *endLink.S = 0;
    }
  }
  if (!end) {
    end = ConnNewSocket(Constructor, currentIDT, route->Last.IDA);
    end->Props->Vector = svOut;
  }
  TSocketProps& endProps = *end->Props;
  endProps.Elem = route->Last.Elem;
  const TAttr* endAttr = RouteAttrOf(declaration.GetType(currentIDT), route->Last.IDA);
  if (!endAttr) RaiseKxError(std::string(kConnectionBadRoute) + GetMetaRouteText(GetTargetType(), route));
  const int32_t outFunc = route->Last.OutFunc != 0
                              ? route->Last.OutFunc
                              : TFuncManager::Instance().GetDefaultOutFunc(endAttr->IsList(), false);
  // Functional parameters are dropped only when the functional changes, so rebuilding an otherwise
  // equal connection keeps them.
  if (endProps.Func->FuncIndex != outFunc) {
    endProps.Func->FuncIndex = outFunc;
    endProps.Func->ClearParams();
  }
  endProps.SetOption(kSocketOptElemFromContext, route->Last.WholeArray);
  // The end of a context chain is a parameter socket and shows its activity in options 3 and 4.
  // The end of the main chain shows it in option 2 and has the other two switched off.
  if (direction == 2 || direction == 3) {
    endProps.SetOption(2, false);
    endProps.Kind = skParam;
    endProps.SetOption(3, active && !skipUnset);
    endProps.SetOption(4, active && !skipReset);
  } else {
    endProps.Kind = skMain;
    endProps.SetOption(2, active && !skipReset);
    endProps.SetOption(3, false);
    endProps.SetOption(4, false);
  }
  // After an interrupted way back there is no current set socket, and the end gets no back link
  // from this chain.
  if (currentSet) {
    endProps.SetA = currentSet->SocketAddr->IDA;
    endProps.SetS = currentSet->SocketAddr->IDS;
  }
  end->Apply();

  // Linked only now, because the number of a new end socket is known after its Apply.
  endLink = linkFromCurrent();
  *endLink.A = end->SocketAddr->IDA;
  *endLink.S = end->SocketAddr->IDS;
  // With a route of no steps the start is still current, and its link was already written in the
  // right direction above.
  if (currentSet && currentGet != &start) ConnLink(*currentSet->Props, 0, *end->SocketAddr);
  currentGet->Apply();
  if (currentSet) currentSet->Apply();
  return end;
}

// ---- the model ----

bool TConnection::MatchesModel() {
  // Compares the routes held here with the ones the stored links describe. A connection whose
  // socket cannot be found does not match.
  TSocket* main = GetSocket();
  if (!main) return false;
  const int32_t idt = SocketAddr->IDT;
  std::unique_ptr<TMetaRoute> stored =
      main->GetA && main->GetS ? Constructor->RouteFromSockets(idt, main->GetA->IDA, main->GetS->IDS) : nullptr;
  // The outgoing functional is left out of the comparison for the main route, but it is compared
  // for the far and second near parameters.
  if (!ConnSameRoutes(stored.get(), MainRoute.get(), false)) return false;

  const bool hasFar = main->GetCtxA && main->GetCtxS;
  if (hasFar != (FarParamRoute != nullptr)) return false;
  if (hasFar) {
    auto far = Constructor->RouteFromSockets(idt, main->GetCtxA->IDA, main->GetCtxS->IDS);
    if (!ConnSameRoutes(far.get(), FarParamRoute.get(), true)) return false;
  }

  TType* lastType = nullptr;
  TAttr* lastAttr = nullptr;
  TSocket* last = main->GetS ? Constructor->Alteration().GetSourceEnd(idt, main, &lastAttr, &lastType) : nullptr;
  const bool hasNear2 = last && lastType && last->GetCtxA2 && last->GetCtxS2;
  // A parameter present on one side only is already a difference, so the routes are read back only
  // when both sides have one.
  if (hasNear2 != (NearParam2Route != nullptr)) return false;
  if (hasNear2) {
    auto near2 = Constructor->RouteFromSockets(lastType->IDT, last->GetCtxA2->IDA, last->GetCtxS2->IDS);
    if (!ConnSameRoutes(near2.get(), NearParam2Route.get(), true)) return false;
  }
  // The near parameter is not compared step by step: only the base reference keeps its chains.
  if ((last && last->GetCtxA) || NearParamRoute) return IsBaseReference();
  return true;
}

bool TConnection::CanRecreate() { return !IsBaseReference(); }

void TConnection::GetStdDetails(std::string& text) {
  text.clear();
  // A description never fails: a target that cannot answer the question is not the base reference.
  try {
    if (IsBaseReference()) text = std::string(kConnectionBaseReference);
  } catch (const EKxException&) {
    text.clear();
  }
}

// Walks the main route from the target. The type is reported through the pointer if one is given,
// and the attribute is returned only when the walk reached a type.
TAttr* TConnection::GetSourceAttr(TType** type) const {
  TAttr* attr = nullptr;
  TType* reached = ResolveRoute(GetTargetType(), MainRoute.get(), &attr);
  if (type) *type = reached;
  return reached ? attr : nullptr;
}

// Takes two walks: the main route to find the source type, then the near route from there. The
// caller's type is cleared first, so an early return leaves null in it.
TAttr* TConnection::GetNearParamAttr(TType** type) const {
  if (type) *type = nullptr;
  if (!NearParamRoute) return nullptr;
  TType* source = nullptr;
  GetSourceAttr(&source);
  TAttr* attr = nullptr;
  TType* reached = source ? ResolveRoute(source, NearParamRoute.get(), &attr) : nullptr;
  if (type) *type = reached;
  return reached ? attr : nullptr;
}

// True when the target attribute refers to a class and the socket that represents its relation is
// this connection's own socket, compared by identity. Without a relation socket the answer is
// false.
bool TConnection::IsBaseReference() {
  TType* type = GetTargetType();
  TAttr* attr = GetTargetAttr();
  if (!type || !attr || !attr->AType || !attr->AType->IsClass()) return false;
  Constructor->GetOppositeAttr(*type, attr->IDA, nullptr);
  const TSocket* relation = Constructor->GetRelationSocket(*type, attr->IDA);
  return relation && relation == GetSocket();
}

std::unique_ptr<TFuncEx> TConnection::GetOutFunc() const {
  if (!MainRoute) return nullptr;
  int32_t index = MainRoute->Last.OutFunc;
  // The same default as in BuildChain, chosen by whether the source attribute is a list. A source
  // that cannot be resolved counts as single.
  if (index == 0) {
    const TAttr* source = GetSourceAttr(nullptr);
    index = TFuncManager::Instance().GetDefaultOutFunc(source && source->IsList(), false);
  }
  return TFuncManager::Instance().CreateFunc(kFuncKindOutgoing, index);
}

}  // namespace kx
