// The direct source: its main connection and the derived "FAR_RULE" connection.
#include "construction/direct_source.h"

#include <memory>
#include <vector>

#include "construction/connection.h"
#include "construction/meta_constructor.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"

namespace kx {

namespace {

constexpr uint8_t kEmbeddingRelKind = 2;

TAttr* DirectAttrAt(const TType& type, int32_t IDA) {
  if (!type.HasAttrSlot(IDA) || type.Attrs().GetState(IDA) == amrsHole) return nullptr;
  return type.GetAttr(IDA);
}

}  // namespace

void TDirect::Load() {
  TCustomSource::Load();
  TSocket& main = BoundSocket();
  Route = main.GetA && main.GetS ? Constructor->RouteFromSockets(SocketAddr->IDT, main.GetA->IDA, main.GetS->IDS)
                                 : nullptr;
}

void TDirect::Build() {
  if (!IsNew) RaiseKxError(kDirectNotModifiable);
  if (!TargetAddr) RaiseAlgorithmError("источник значения без цели"_cp);
  if (!Route) RaiseKxError(kConnectionNoSource);
  TDeclaration& declaration = GetDeclaration();
  Route->ContextSteps = Route->Path.GetCount();

  auto main = TCustomSource::CreateNew<TConnection>(Constructor);
  main->SetTargetAddr(TElemAddr::CopyElemAddr(*TargetAddr));
  main->FuncKind = FuncKind;
  main->ParamNo = 2;
  main->WholeArray = TargetAddr->IsArrayMain(declaration);
  main->Activity = 0;
  main->SetMainRoute(TMetaRoute::Clone(Route.get()));
  main->Apply();
  SocketAddr = TSocketAddr::CopySocketAddr(*main->SocketAddr);

  // The derived connection. The route's leading embedding steps, reversed, come first in its path; the
  // first other step names its target. Walked before anything else, so that a route without such a step
  // is refused with its own message.
  TType* targetType = GetTargetType();
  TAttr* targetAttr = GetTargetAttr();
  if (!targetType || !targetAttr) RaiseAlgorithmError("источник значения без цели"_cp);
  std::vector<std::unique_ptr<TInterimMetaRouteUnit>> reversed;
  TType* current = targetType;
  const TInterimMetaRouteUnit* targetStep = nullptr;
  for (int32_t i = 1; i <= Route->Path.GetCount() && current; ++i) {
    const TInterimMetaRouteUnit& step = Route->Path.GetItem(i);
    TAttr* stepAttr = DirectAttrAt(*current, step.IDA);
    if (!stepAttr) break;
    if (Constructor->GetRelKind(*stepAttr) != kEmbeddingRelKind) {
      targetStep = &step;
      break;
    }
    reversed.push_back(std::make_unique<TInterimMetaRouteUnit>(Constructor->GetOppositeIDA(*current, step.IDA),
                                                               step.SetElem, step.SetTypeIDT, false, step.GetElem,
                                                               step.GetTypeIDT, false));
    current = RouteStepType(current, step);
  }
  if (!targetStep || !current) RaiseKxError(kFarRuleTargetMissing);

  TAttr* finalAttr = nullptr;
  TType* reached = ResolveRoute(targetType, Route.get(), &finalAttr);
  if (!reached || !finalAttr) RaiseKxError(kFarRuleTargetMissing);
  auto derivedRoute = TMetaRoute::CreateTo(Constructor->GetOppositeIDA(*reached, finalAttr->IDA), 0, 0, false);
  // Each reversed step goes in front of those before it: the path runs from the target back to the class.
  for (auto& unit : reversed) derivedRoute->Path.InsertFirst(std::move(unit));

  // The step through the target attribute, into the narrower of its declared type and the value type
  // of the route's final attribute.
  TType* narrower = TType::GetNarrowerType(targetAttr->AType, finalAttr->GetValueType());
  const int32_t getTypeIDT = narrower && narrower != targetAttr->AType ? narrower->IDT : 0;
  int32_t setTypeIDT = 0;
  if (TType* lookIn = narrower ? narrower : targetAttr->AType) {
    const int32_t oppositeIDA = Constructor->GetOppositeIDA(*targetType, targetAttr->IDA);
    const TAttr* opposite = oppositeIDA ? DirectAttrAt(*lookIn, oppositeIDA) : nullptr;
    if (!opposite || opposite->AType != targetType) setTypeIDT = targetType->IDT;
  }
  derivedRoute->Path.AddStep(TargetAddr->IDA, TargetAddr->Elem, getTypeIDT, false, 0, setTypeIDT, false);

  auto derived = TCustomSource::CreateNew<TConnection>(Constructor);
  derived->SetTargetAddr(std::make_unique<TElemAddr>(current->IDT, targetStep->IDA, targetStep->GetElem));
  derived->FuncKind = 2;
  derived->ParamNo = 4;
  derived->WholeArray = false;
  derived->Activity = 2;
  derived->SetMainRoute(std::move(derivedRoute));
  derived->Apply();
}

}  // namespace kx
