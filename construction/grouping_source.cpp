// Groupings: reading both layouts, and building the current one from its connections.
#include "construction/grouping_source.h"

#include <memory>
#include <string>
#include <vector>

#include "construction/connection.h"
#include "construction/meta_constructor.h"
#include "construction/sorting.h"
#include "construction/struct_alteration.h"
#include "construction/virtual_attr.h"
#include "foundation/errors.h"
#include "functionals/in_direct_func.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/types.h"
#include "values/atoms.h"

namespace kx {

namespace {

// What GetRelKind answers for a step through an embedding. Build carries such steps over into the
// back route and ends that route at the first step of another kind.
constexpr uint8_t kGroupingEmbeddingKind = 2;

// The slot and its state are tested before GetAttr because callers probe a type with an IDA taken
// from another type or from a route, where the slot may be absent or a hole.
TAttr* GroupingAttrAt(const TType& type, int32_t IDA) {
  if (!type.HasAttrSlot(IDA) || type.Attrs().GetState(IDA) == amrsHole) return nullptr;
  return type.GetAttr(IDA);
}

// The route a socket's GetA/GetS chain lays, read from the socket's type; none without the link.
std::unique_ptr<TMetaRoute> GroupingRouteFrom(TMetaConstructor& constructor, int32_t IDT, const TAttr* linkAttr,
                                              const TSocket* linkSocket) {
  if (!linkAttr || !linkSocket) return nullptr;
  return constructor.RouteFromSockets(IDT, linkAttr->IDA, linkSocket->IDS);
}

// The constant's logic value: parameter 1 of the constant source functional read as a logic atom.
bool GroupingConstValue(const TSocket& socket) {
  const TFunctional* source = socket.GetSourceFunc();
  if (!source || !FuncClassDescendsFrom(&source->ClassType(), "TAtomConstSourceFunc"))
    RaiseKxError("источник значения условия не является константой"_cp);
  const auto* func = dynamic_cast<const TFuncEx*>(source);
  const TAtomValue* value = func ? func->GetParamValue(1) : nullptr;
  // The value is read through its text because Build stores the constant as a string atom. A
  // source without a value leaves the result false.
  TAtomLogic logic(false);
  if (value) logic.SetText(value->GetText());
  return logic.GetValue();
}

}  // namespace

// ---- reading ----

void TGroupingBase::Load() {
  TCustomSource::Load();
  TSocket& main = BoundSocket();
  // Must be set before the sockets of parameters 6 and 7 are looked up, since FindParamSocket
  // matches on FuncKind.
  FuncKind = main.FuncKind;
  const int32_t idt = SocketAddr->IDT;
  SourceRoute = GroupingRouteFrom(*Constructor, idt, main.GetA, main.GetS);
  KeyRoute = LoadKeyRoute(main);
  // These values stand when no condition socket is found, which is how a constant true is stored.
  // They also clear what an earlier load left.
  ConditionConst = true;
  ConditionValue = true;
  ConditionRoute.reset();
  if (const int32_t ids = GetConditionSocket()) {
    const TSocket* condition = Constructor->Alteration().GetSocket(idt, SocketAddr->IDA, ids);
    ConditionConst = condition->IsConstant();
    if (ConditionConst)
      ConditionValue = GroupingConstValue(*condition);
    else
      ConditionRoute = GroupingRouteFrom(*Constructor, idt, condition->GetA, condition->GetS);
  }
}

std::unique_ptr<TMetaRoute> TGroupingBase::LoadKeyRoute(const TSocket& main) {
  // In this layout the key has no socket of its own: it hangs on the main socket as its context
  // link.
  return GroupingRouteFrom(*Constructor, SocketAddr->IDT, main.GetCtxA, main.GetCtxS);
}

std::unique_ptr<TMetaRoute> TGroupingVersion_Zero::LoadKeyRoute(const TSocket&) {
  const int32_t ids = GetKeySocket();
  if (!ids) return nullptr;
  const TSocket* key = Constructor->Alteration().GetSocket(SocketAddr->IDT, SocketAddr->IDA, ids);
  return GroupingRouteFrom(*Constructor, SocketAddr->IDT, key->GetA, key->GetS);
}

int32_t TGroupingBase::FindParamSocket(int32_t paramIndex) const {
  const TAttr* attr = GetTargetAttr();
  if (!attr || !TargetAddr || TargetAddr->Elem > 255) return 0;
  // NextSocket advances the cursor itself, and the first match wins. Comparing the element as well
  // keeps groupings on different elements of one array attribute apart.
  for (TSocket* socket = nullptr; attr->NextSocket(socket, 0);)
    if (socket->IsIncoming() && socket->FuncKind == FuncKind && socket->FuncParam == paramIndex &&
        socket->Elem == TargetAddr->Elem)
      return socket->IDS;
  return 0;
}

TAttr* TGroupingBase::GetSourceAttr(TType** type) const {
  TAttr* attr = nullptr;
  TType* reached = ResolveRoute(GetTargetType(), SourceRoute.get(), &attr);
  if (type) *type = reached;
  // The attribute counts only when the walk reached a type, so callers need to test just the
  // returned pointer.
  return reached ? attr : nullptr;
}

std::unique_ptr<TSorting> TGroupingBase::OpenSourceSorting() const {
  TType* type = nullptr;
  const TAttr* attr = GetSourceAttr(&type);
  if (!attr || !type) return nullptr;
  // The address uses the type where the route ended, which need not be the target's class when the
  // route has steps.
  return TSorting::Create(Constructor, true, std::make_unique<TAttrAddr>(type->IDT, attr->IDA));
}

std::unique_ptr<TSorting> TGroupingBase::GetSourceSorting() const {
  const TAttr* attr = GetSourceAttr(nullptr);
  if (!attr || !attr->IsList()) return nullptr;
  return OpenSourceSorting();
}

TAttr* TGroupingBase::GetSourceKeyAttr() const {
  std::unique_ptr<TSorting> sorting = GetSourceSorting();
  if (!sorting) return nullptr;
  TAttr* key = nullptr;
  return sorting->GetKeyAttr(&key) ? key : nullptr;
}

bool TGroupingBase::IsTargetArrayMain() const { return TargetAddr && TargetAddr->IsArrayMain(GetDeclaration()); }

bool TGroupingBase::KeyWholeArray() const {
  if (!KeyRoute) return false;
  const TSocket& main = BoundSocket();
  if (!main.GetCtxA || !main.GetCtxS) return false;
  int32_t idt = SocketAddr->IDT, ida = main.GetCtxA->IDA, ids = main.GetCtxS->IDS;
  // WalkGet moves the three numbers along the chain to its last socket, and the option is read
  // there, not on the socket the walk starts from.
  Constructor->Alteration().WalkGet(idt, ida, ids);
  const TSocket* last = Constructor->Alteration().GetSocket(idt, ida, ids);
  return last && last->HasOption(kSocketOptElemFromContext);
}

// ---- building ----

void TGroupingVersion_Zero::Build() { RaiseKxError(kGroupingOldLayout); }

// Lays the connections in a fixed order: main, condition, back, key. The target and source are
// checked before anything is applied, but the back and key stages can still raise after the main
// connection is laid, so a failed Build may leave earlier connections behind.
void TGrouping::Build() {
  if (!IsNew) RaiseKxError(kGroupingNotModifiable);
  if (!TargetAddr) RaiseAlgorithmError("источник значения без цели"_cp);
  if (!SourceRoute) RaiseKxError(kConnectionNoSource);
  TMetaConstructor& constructor = *Constructor;
  TType* targetType = GetTargetType();
  TAttr* targetAttr = GetTargetAttr();
  if (!targetType || !targetAttr) RaiseAlgorithmError("источник значения без цели"_cp);
  TType* sourceType = nullptr;
  TAttr* sourceAttr = GetSourceAttr(&sourceType);
  if (!sourceAttr || !sourceType)
    RaiseKxError(std::string(kConnectionBadRoute) + GetMetaRouteText(targetType, SourceRoute.get()));
  TAttr* back = constructor.GetOppositeAttr(*sourceType, sourceAttr->IDA, nullptr);
  TAttr* opposite = constructor.GetOppositeAttrOf(*TargetAddr, nullptr);
  TType* narrower = TType::GetNarrowerType(targetAttr->GetValueType(), sourceAttr->GetValueType());
  // Without a common narrower type the target's value type serves as the list element's class. The
  // back connection's target and the walk over the sorting's key route both start from this type.
  if (!narrower) narrower = targetAttr->GetValueType();
  const TAttr* sortingKey = GetSourceKeyAttr();
  // True when the list is sorted by its own back end and that end is an array relation. The back
  // connection then fills the key as well, so it is laid for the whole array and the separate key
  // connection is skipped.
  const bool keyArrayBackReference = sortingKey && back && sortingKey->IDA == back->IDA && back->IsArray() &&
                                     constructor.HasRelation(*back);
  const bool targetArrayMain = IsTargetArrayMain();
  TFuncManager& registry = TFuncManager::Instance();

  // 1. The main connection: the source list, keyed by the far parameter.
  auto main = TCustomSource::CreateNew<TConnection>(Constructor);
  // The setter takes ownership, so each connection gets its own copy of the address; TargetAddr is
  // needed again below.
  main->SetTargetAddr(TElemAddr::CopyElemAddr(*TargetAddr));
  main->FuncKind = FuncKind;
  main->ParamNo = 5;
  main->WholeArray = targetArrayMain;
  main->Activity = 1;
  auto mainRoute = TMetaRoute::Clone(SourceRoute.get());
  // The whole path counts as context here, so a path of three steps gives 3. The back and key
  // routes below use 0.
  mainRoute->ContextSteps = mainRoute->Path.GetCount();
  if (sourceAttr->IsList()) {
    mainRoute->Last.OutFunc = registry.IndexOfClassName("TOutFunc_FAR", kFuncKindOutgoing);
    if (KeyRoute) {
      auto far = TMetaRoute::Clone(KeyRoute.get());
      TAttr* keyAttr = nullptr;
      ResolveRoute(targetType, KeyRoute.get(), &keyAttr);
      // The key is taken as a whole array only when no element is chosen: an array key with
      // element 0 gives true, with element 3 false, and a key that is not an array gives false.
      far->Last.WholeArray = KeyRoute->Last.Elem == 0 && keyAttr && keyAttr->IsArray();
      main->SetFarParamRoute(std::move(far));
    }
  } else {
    mainRoute->Last.OutFunc = 0;
  }
  main->SetMainRoute(std::move(mainRoute));
  main->Apply();
  // Taken after Apply, so this grouping now stands for the main connection's socket.
  SocketAddr = TSocketAddr::CopySocketAddr(*main->SocketAddr);

  // 2. The condition of auto-creation.
  if (!ConditionConst) {
    auto condition = TCustomSource::CreateNew<TConnection>(Constructor);
    condition->SetTargetAddr(TElemAddr::CopyElemAddr(*TargetAddr));
    condition->FuncKind = FuncKind;
    condition->ParamNo = 6;
    condition->Activity = 0;
    condition->SetMainRoute(TMetaRoute::Clone(ConditionRoute.get()));
    condition->Apply();
  } else if (!ConditionValue) {
    auto condition = TCustomSource::CreateNew<TFuncSource>(Constructor);
    condition->SetTargetAddr(TElemAddr::CopyElemAddr(*TargetAddr));
    condition->FuncKind = FuncKind;
    condition->ParamNo = 6;
    condition->WholeArray = false;
    condition->SetSourceFunc(registry.IndexOfClassName("TAtomConstSourceFunc", kFuncKindSource));
    // Stored as text, the form GroupingConstValue parses back when the grouping is loaded.
    condition->FuncProps->SetParam(1, TAtomString::CreateValue(TAtomLogic(false).GetText()));
    condition->Apply();
  }
  // With auto-creation forbidden no new list element needs its back end or key filled, so the main
  // connection and the condition are the whole grouping.
  if (ConditionConst && !ConditionValue) return;

  // 3.1 The back connection: the list element's back end reads the target's class through the target's
  // opposite end and the source route's leading embeddings.
  if (!back || !opposite) RaiseKxError(kGroupingBackSourceMissing);
  // Builds the step from the list element back to the target's class. It is a function because the
  // back route and the key route each own a separate step. A type number stays 0 when the
  // attribute's declared type already is the wanted one; otherwise the class is named explicitly,
  // as when the opposite end seen in the narrower type leads to a type other than targetType.
  auto oppositeStep = [&] {
    const TAttr* inNarrower = GroupingAttrAt(*narrower, opposite->IDA);
    const int32_t getTypeIDT = !inNarrower || inNarrower->AType != targetType ? targetType->IDT : 0;
    const int32_t setTypeIDT = targetAttr->AType != narrower ? narrower->IDT : 0;
    return std::make_unique<TInterimMetaRouteUnit>(opposite->IDA, 0, getTypeIDT, false, TargetAddr->Elem, setTypeIDT,
                                                   targetArrayMain);
  };
  auto backRoute = std::make_unique<TMetaRoute>();
  backRoute->Path.Add(oppositeStep());
  bool ended = false;
  TType* current = targetType;
  // Walks the source route from the target's class, with steps numbered from 1. For a path of two
  // embeddings and a relation, the back route gets the opposite step and both embeddings, and the
  // relation becomes its final attribute. A path that is empty or holds only embeddings finds no
  // end and raises below.
  for (int32_t i = 1; i <= SourceRoute->Path.GetCount() && current; ++i) {
    const TInterimMetaRouteUnit& step = SourceRoute->Path.GetItem(i);
    TAttr* stepAttr = GroupingAttrAt(*current, step.IDA);
    if (!stepAttr) break;
    if (constructor.GetRelKind(*stepAttr) != kGroupingEmbeddingKind) {
      backRoute->Last.IDA = step.IDA;
      backRoute->Last.Elem = step.GetElem;
      backRoute->Last.WholeArray = step.GetWholeArray;
      backRoute->Last.OutFunc = 0;
      ended = true;
      break;
    }
    backRoute->Path.Add(TInterimMetaRouteUnit::CloneInterim(&step));
    // The next step's IDA is looked up in the class this step leads to; a null type ends the loop.
    current = RouteStepType(current, step);
  }
  if (!ended) RaiseKxError(kGroupingBackSourceMissing);
  backRoute->ContextSteps = 0;
  auto backConnection = TCustomSource::CreateNew<TConnection>(Constructor);
  backConnection->Activity = 0;
  backConnection->FuncKind = 2;
  backConnection->ParamNo = 3;
  backConnection->WholeArray = back->IsArray();
  // Both ends switch to the whole array, and an element number copied from the route step is
  // dropped: element 4 becomes 0.
  if (keyArrayBackReference) {
    backConnection->WholeArray = true;
    backRoute->Last.WholeArray = true;
    backRoute->Last.Elem = 0;
  }
  // The back end is addressed in the narrower class, not in the source's own type, so the
  // connection belongs to the class whose objects the target can hold.
  backConnection->SetTargetAddr(std::make_unique<TElemAddr>(narrower->IDT, back->IDA, 0));
  backConnection->SetMainRoute(std::move(backRoute));
  backConnection->Apply();

  // 3.2 The key connection: the sorting's key attribute takes the key computed from the target's class.
  if (keyArrayBackReference || !sourceAttr->IsList() || !KeyRoute) return;
  std::unique_ptr<TSorting> sorting = OpenSourceSorting();
  std::unique_ptr<TVAttr> keyVAttr = sorting ? sorting->GetKeyVAttr() : nullptr;
  if (!keyVAttr || !sorting->KeyRoute) return;
  auto keyConnection = TCustomSource::CreateNew<TConnection>(Constructor);
  keyConnection->Activity = 0;
  keyConnection->FuncKind = 2;
  keyConnection->ParamNo = 3;
  auto keyRoute = TMetaRoute::Clone(KeyRoute.get());
  keyRoute->ContextSteps = 0;
  // KeyRoute starts at the target's class, while the key is computed in the list element, so the
  // step between them goes in front. The reversed sorting steps are later put before it.
  keyRoute->Path.InsertFirst(oppositeStep());
  // A key that is not a relation end gets its value from the TInFunc_AtomBack functional, and the
  // connection feeds that functional's parameter 1. An attribute already computed by another
  // functional is refused rather than overwritten; index 0 or TInFunc_AtomBack itself passes.
  if (!keyVAttr->IsRelationEnd()) {
    const int32_t atomBack = registry.IndexOfClassName("TInFunc_AtomBack", kFuncKindIncoming);
    const int32_t calc = keyVAttr->Props->GetFuncIndex(2);
    if (calc != 0 && calc != atomBack) RaiseKxError(kGroupingComputedKey);
    keyVAttr->Props->SetFuncIndex(2, atomBack);
    keyVAttr->Apply();
    keyConnection->ParamNo = 1;
  }
  // The sorting's key route, walked from the list's element class, reversed in front of the path.
  current = narrower;
  // Each reversed step goes in front of the previous one. Sorting steps S1, S2 and a key path K1
  // end as S2 reversed, S1 reversed, the opposite step, K1, which leads from the key's owner back
  // to the list element and on to the key's source.
  for (int32_t i = 1; i <= sorting->KeyRoute->Path.GetCount() && current; ++i) {
    const TInterimMetaRouteUnit& step = sorting->KeyRoute->Path.GetItem(i);
    const int32_t oppositeIDA = constructor.GetOppositeIDA(*current, step.IDA);
    // Reversal swaps the two sides, so the step's set type becomes the get type. Only the first
    // step leads back to the narrower class, and if the opposite attribute is not declared with
    // exactly that class, its number is given explicitly.
    int32_t getTypeIDT = step.SetTypeIDT;
    if (i == 1) {
      const TAttr* stepAttr = GroupingAttrAt(*current, step.IDA);
      TType* oppositeType = stepAttr ? stepAttr->AType : nullptr;
      const TAttr* oppositeAttr = oppositeType ? GroupingAttrAt(*oppositeType, oppositeIDA) : nullptr;
      if (!oppositeAttr || oppositeAttr->AType != current) getTypeIDT = current->IDT;
    }
    // Elements swap in the same way: a step with get element 2 and set element 5 is reversed to
    // get 5 and set 2.
    keyRoute->Path.InsertFirst(std::make_unique<TInterimMetaRouteUnit>(oppositeIDA, step.SetElem, getTypeIDT, false,
                                                                       step.GetElem, step.GetTypeIDT, false));
    current = RouteStepType(current, step);
  }
  TAttr* keyAttr = nullptr;
  // Resolved from the narrower class because the key may lie in a class reached through the
  // sorting's route, and the connection must be addressed to that class.
  TType* keyType = ResolveRoute(narrower, sorting->KeyRoute.get(), &keyAttr);
  if (!keyType || !keyAttr) RaiseKxError(std::string(kConnectionBadRoute) + GetMetaRouteText(narrower, sorting->KeyRoute.get()));
  const int32_t keyElem = sorting->KeyRoute->Last.Elem;
  keyConnection->SetTargetAddr(std::make_unique<TElemAddr>(keyType->IDT, keyAttr->IDA, keyElem));
  // The same rule as for the far parameter: element 0 of an array attribute means all of it.
  keyConnection->WholeArray = keyAttr->IsArray() && keyElem == 0;
  keyConnection->SetMainRoute(std::move(keyRoute));
  keyConnection->Apply();
}

// ---- the grouping cache of the direct functional ----

void CacheDirectGroupings(TMetaConstructor& constructor, TType& type, TAttr& attr) {
  // Only an attribute computed by the direct functional has this cache; others are left alone.
  auto* direct = dynamic_cast<TInFunc_Direct*>(attr.GetInFunc(2));
  if (!direct) return;
  for (TSocket* socket = nullptr; attr.NextSocket(socket, 1);) {
    if (!socket->IsMain() || !socket->IsIncoming() || socket->FuncParam != 5) continue;
    // The guard is inside the loop, so one unreadable grouping is logged and the remaining sockets
    // are still tried.
    try {
      auto grouping =
          TCustomSource::Create<TGrouping>(&constructor, true, std::make_unique<TSocketAddr>(type.IDT, attr.IDA, socket->IDS));
      if (!grouping->SourceRoute) continue;
      const TAttr* source = grouping->GetSourceAttr(nullptr);
      const TType* valueType = source ? source->GetValueType() : nullptr;
      if (!source || !source->IsList() || !valueType || !valueType->IsClass()) continue;
      const TAttr* key = grouping->GetSourceKeyAttr();
      // Each usable socket overwrites these fields, so with several the last one read decides.
      direct->GroupAttr = grouping->SourceRoute->Last.IDA;
      direct->GroupElement = grouping->SourceRoute->Last.Elem;
      // Stays 0 when the sorting has no key or the key has no related attribute, as with a plain
      // value key.
      direct->GroupTargetAttr = key && key->RelatedAttr ? key->RelatedAttr->IDA : 0;
      direct->GroupArray = grouping->KeyWholeArray();
      direct->GroupSameElement = grouping->IsTargetArrayMain();
    } catch (const Exception& failure) {
      MetaConstructorLog(type.name + "." + attr.GetCaption() + ": " + failure.Message);
    }
  }
}

}  // namespace kx
