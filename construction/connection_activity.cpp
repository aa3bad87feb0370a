// The automatic activity of connections: how active a connection is built and how many of its leading
// steps emit unset and reset, decided from the functional it feeds and the relation it goes through.
#include "construction/connection.h"
#include "construction/meta_constructor.h"
#include "objmodel/attrs.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// The calculations whose one-step connections over a relation get their context steps set.
bool AutoActivityIs(const TFunctional* func, std::string_view className) {
  // No functional never matches; a class derived from the named one matches too.
  return func && FuncClassDescendsFrom(&func->ClassType(), className);
}

// The direct calculation qualifies through its parameter 1 only; the listed classes and their
// descendants qualify through whichever parameter the connection feeds.
bool AutoActivityCalculates(const TFunctional& func, int32_t paramNo) {
  if (AutoActivityIs(&func, "TInFunc_Direct")) return paramNo == 1;
  for (std::string_view name :
       {"TInFunc_AnySimpleEqual", "TInFunc_AnySimpleEqualWithoutUnset", "TInFunc_NumTotalize", "TInFunc_ListOfValues",
        "TInFunc_AtomMaximum", "TInFunc_AtomMinimum", "TInFunc_AdditiveAnalytic", "TInFunc_LogicAND",
        "TInFunc_LogicOR", "TInFunc_DetalizationCustom", "TInFunc_NumMultiplicative", "TInFunc_NumDivision",
        "TInFunc_NumAdditive", "TInFunc_StrFormat"})
    if (AutoActivityIs(&func, name)) return true;
  return false;
}

constexpr int32_t kAutoActivityObjectIDA = 3;

}  // namespace

// Changes the connection in place and sets changed only when a value really became different, so a
// second run over the same declaration reports false.
void TMetaConstructor::Connection_Transport_Auto_Activity(TConnection& connection, bool& changed) {
  changed = false;
  TAttr* target = connection.GetTargetAttr();
  TType* targetType = connection.GetTargetType();
  if (!target || !targetType) return;
  auto setActivity = [&](uint8_t activity) {
    if (connection.Activity != activity) changed = true;
    connection.Activity = activity;
  };
  // These two cases fix the activity at 2 whatever the functional is, and leave the route as it
  // stands.
  if (connection.FuncKind == 4 || target->Store == 1) {
    setActivity(2);
    return;
  }
  TFunctional* func = target->GetInFunc(connection.FuncKind);
  const TInParam* param = connection.GetParam();
  // No return here: the outgoing functional below is still adjusted, and activity 2 then stops the
  // method before the context steps.
  if (param && param->PassiveSource) setActivity(2);
  TMetaRoute* route = connection.MainRoute.get();

  // An additive calculation fed by another additive one gets the matching outgoing functional,
  // whatever the route named before.
  if (AutoActivityIs(func, "TInFunc_AdditiveAnalytic") && route) {
    TAttr* last = nullptr;
    ResolveRoute(targetType, route, &last);
    const TFunctional* lastCalc = last ? last->GetInFunc(2) : nullptr;
    if (AutoActivityIs(lastCalc, "TInFunc_AdditiveAnalytic")) {
      const int32_t index = TFuncManager::Instance().IndexOfClassName("TOutFunc_AdditiveAnalytic", kFuncKindOutgoing);
      if (route->Last.OutFunc != index) {
        route->Last.OutFunc = index;
        changed = true;
      }
    }
  }
  if (!func || !AutoActivityCalculates(*func, connection.ParamNo)) return;

  if (HasRelation(*target)) {
    if (connection.FuncKind == 2 && target->IsList()) return;
    if (IsBackwardAttr(*target)) {
      const TAttr* source = connection.GetSourceAttr(nullptr);
      if (source && source->IDA == kAutoActivityObjectIDA) return;
    }
  }
  // Context steps are decided only for a route of exactly one step and an activity below 2.
  if (!route || route->Path.GetCount() != 1 || connection.Activity >= 2) return;

  const TAttr* across = RouteAttrOf(targetType, route->Path.GetItem(1).IDA);
  if (!across || !IsRelationAttr(*across)) return;
  const TAttr* opposite = GetOppositeAttr(*targetType, across->IDA, nullptr);
  // The flag stays 0 when the step goes through a list, and becomes 1 when it goes through a
  // single value whose opposite is a list. A single value on both sides leaves the route
  // untouched.
  int32_t flag = 0;
  if (!across->IsList()) {
    if (!opposite->IsList()) return;
    flag = 1;
  }

  if ((AutoActivityIs(func, "TInFunc_DetalizationEx") || AutoActivityIs(func, "TInFunc_DetalizationSimple")) && connection.Activity == 0) {
    auto* incoming = dynamic_cast<TIncomingFunc*>(func);
    if (incoming && incoming->GetParam(1).AcceptsNoOpt4) {
      connection.Activity = 1;
      changed = true;
    }
  }
  // For example, ContextSteps 0 with flag 1 is written and reported; the next run finds 1 and
  // reports nothing.
  if (changed || route->ContextSteps != flag) {
    route->ContextSteps = flag;
    changed = true;
  }
}

}  // namespace kx
