/*
 * Turns a sorting, connection, direct source, grouping or parameter attribute into a TRouteScaner
 * that knows where to start, which type and result kinds to look for, how deep to go and which
 * steps or ends to refuse. Each factory takes the global constructor, fills a new scanner and
 * gives it away, so nothing is kept here between calls except the log pointer. A connection's
 * parameter routes are derived from its main route, which therefore has to exist before they are
 * asked for. Configuring a connection or a grouping route turns exceptions into a log line and
 * null, while the other factories let them through.
 */
#include "construction/source_scaners.h"

#include <atomic>
#include <string>

#include "construction/attr_conditions.h"
#include "construction/connection.h"
#include "construction/direct_source.h"
#include "construction/grouping_source.h"
#include "construction/meta_constructor.h"
#include "construction/sorting.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// Null before InitSourceManagerUnit and after DoneSourceManagerUnit; text written in either state
// is dropped.
std::atomic<TSysLog*> gSourceManagerLog{nullptr};

constexpr int32_t kSortKeyTargetIDT = 1;     // "Типы данных"
constexpr int32_t kSortFilterTargetIDT = 4;  // "Логика"

// Shared by the key and filter scanners, which differ only in target type and kind mask.
std::unique_ptr<TRouteScaner> SortingScaner(const TSorting& sorting, int32_t maxDepth, int32_t targetIDT,
                                            uint8_t mask) {
  auto scaner = std::make_unique<TRouteScaner>(&SourceManagerConstructor());
  const TType* elementClass = sorting.GetElementClass();
  // A sorting without an element class starts from 0, which is no type's number, instead of
  // raising.
  scaner->StartIDT = elementClass ? elementClass->IDT : 0;
  scaner->TargetIDT = targetIDT;
  scaner->ResultKindMask = mask;
  scaner->MaxDepth = maxDepth;
  // The last argument of AddCondition negates the test: false demands an embedding at each
  // descent, while true in the next call refuses main elements of arrays as leaves.
  scaner->AddCondition(kScanDescentAttr, std::make_unique<TOMC_AttrIsEmbedding>(), TCndList::opAnd, false);
  scaner->AddCondition(kScanLeafElem, std::make_unique<TOMC_ElemIsArrayMain>(), TCndList::opAnd, true);
  return scaner;
}

// The main route of a connection: what the incoming functional's parameter takes at the target.
void ConfigureMainRoute(const TConnection& connection, TRouteScaner& scaner) {
  // The connection must come with its Constructor, that constructor's declaration and a TargetAddr
  // in place; the check below covers only the target type, the attribute and the incoming
  // functional.
  const TDeclaration& declaration = *connection.Constructor->GetDeclaration();
  TType* targetType = connection.GetTargetType();
  TAttr* targetAttr = connection.GetTargetAttr();
  TIncomingFunc* inFunc = connection.GetInFunc();
  if (!targetType || !targetAttr || !inFunc) RaiseKxError(kValueSourceUndefined);
  // The parameter's type and its kind mask are both asked for this same point, so that the two
  // answers belong together.
  const TFuncPnt point(targetType, targetAttr, connection.FuncKind, connection.TargetAddr->Elem);
  const TType* paramType = inFunc->GetParamType(connection.ParamNo, point);
  const TInParam& param = inFunc->GetParam(connection.ParamNo);
  scaner.TargetIDT = paramType ? paramType->IDT : 0;
  scaner.ResultKindMask = inFunc->GetParamKindMask(connection.ParamNo, point);
  scaner.StartIDT = targetType->IDT;
  // The scan begins in the whole array only if the target address names the array's main element,
  // not one of its ordinary elements.
  scaner.StartInWholeArray = connection.TargetAddr->IsArrayMain(declaration);
  scaner.AllowCollections = param.ListParam != 0;
  scaner.OnlyContextCapable = inFunc->GetParamLinkMode(connection.ParamNo) == 1;
  scaner.AllowParamFuncs = true;
  scaner.NoArrayElements = param.WholeArraysOnly != 0;
  // Incoming functionals of this class or a descendant accept only the two outgoing ones listed
  // here. For all others no set is given and the scanner keeps its default. The classes are found
  // by their registered names, so renaming one means changing the string too.
  if (FuncClassDescendsFrom(&inFunc->ClassType(), "TInFunc_AdditiveAnalytic")) {
    const TFuncManager& registry = TFuncManager::Instance();
    auto set = std::make_unique<TOutFuncSet>();
    set->Mode = ofmList;
    set->Add(registry.IndexOfClassName("TOutFunc_AdditiveAnalytic", kFuncKindOutgoing));
    set->Add(registry.IndexOfClassName("TOutFunc_AtomEqualContext", kFuncKindOutgoing));
    scaner.SetOutFuncs(std::move(set));
  }
}

// A parameter route: what the main route's outgoing functional asks of that parameter. False, with the
// log line, when the destination cannot be scanned.
bool ConfigureParamRoute(const TConnection& connection, int destination, TRouteScaner& scaner) {
  // Everything asked below depends on the type, attribute and element where the main route ends,
  // so without that route there is nothing to configure.
  if (!connection.MainRoute) {
    SourceManagerLog(kNoMainRoute);
    return false;
  }
  // The functional is owned by made and outFunc only points into it, so made has to live until the
  // parameter type has been asked at the end. A missing functional, one of another class and one
  // without a declaration all end in the same raise.
  std::unique_ptr<TFuncEx> made = connection.GetOutFunc();
  auto* outFunc = dynamic_cast<TOutgoingFunc*>(made.get());
  const TOutFuncDecl* decl = outFunc ? outFunc->GetDecl() : nullptr;
  if (!decl) RaiseKxError(kValueSourceUndefined);
  // The caller has already sorted out the main route and checked the range, so the last branch can
  // only mean the far parameter.
  const uint8_t needed = destination == kRouteNearParam    ? decl->NearParamMode
                         : destination == kRouteNearParam2 ? decl->NearParam2Mode
                                                           : decl->FarParamMode;
  // Mode 0 means that the functional takes no such parameter. That is an ordinary answer, so it is
  // logged and returned as false, not raised.
  if (needed == 0) {
    SourceManagerLog(destination == kRouteNearParam    ? kNoNearParamNeeded
                     : destination == kRouteNearParam2 ? kNoNearParam2Needed
                                                       : kNoFarParamNeeded);
    return false;
  }
  const TDeclaration& declaration = *connection.Constructor->GetDeclaration();
  TType* reached = nullptr;
  // The call also fills reached, the type that goes with the source attribute; both are tested
  // together below.
  TAttr* source = connection.GetSourceAttr(&reached);
  TType* targetType = connection.GetTargetType();
  TAttr* targetAttr = connection.GetTargetAttr();
  if (!reached || !source || !targetType || !targetAttr) RaiseKxError(kValueSourceUndefined);
  const int32_t lastElem = connection.MainRoute->Last.Elem;
  const TFuncPnt point(reached, source, 0, lastElem);

  // The incoming functional's context of its parameter travels with the question when it has one.
  TTypeAndKind context;
  // Stays null unless the parameter has a link mode and GetParamKeyType succeeds. The context is
  // declared outside the if because hint points at it and is still used in the calls further down.
  const TTypeAndKind* hint = nullptr;
  if (TIncomingFunc* inFunc = connection.GetInFunc(); inFunc && inFunc->GetParamLinkMode(connection.ParamNo) != 0) {
    const TFuncPnt targetPoint(targetType, targetAttr, connection.FuncKind, connection.TargetAddr->Elem);
    if (inFunc->GetParamKeyType(targetPoint, connection.ParamNo, context)) hint = &context;
  }
  // Both near parameters go through GetNearParamType; its last argument picks the second one.
  TTypeAndKind asked;
  if (destination == kRouteFarParam)
    outFunc->GetFarParamType(point, hint, asked);
  else
    outFunc->GetNearParamType(point, hint, asked, destination == kRouteNearParam2);
  scaner.TargetIDT = asked.TypeNumber;
  scaner.ResultKindMask = asked.Kind;
  // Near parameters start where the main route arrived, the far one back at the target. If the
  // main route leads from type 40 to type 57, both near scans start at 57 and the far scan at 40.
  // The second near parameter starts in the whole array only if the source is an array and the
  // route ended on element 0; with a last element of 3 it does not.
  switch (destination) {
    case kRouteNearParam:
      scaner.StartIDT = reached->IDT;
      scaner.StartInWholeArray = true;
      break;
    case kRouteNearParam2:
      scaner.StartIDT = reached->IDT;
      scaner.StartInWholeArray = source->IsArray() && lastElem == 0;
      break;
    default:
      scaner.StartIDT = targetType->IDT;
      scaner.StartInWholeArray = connection.TargetAddr->IsArrayMain(declaration);
      break;
  }
  return true;
}

}  // namespace

void InitSourceManagerUnit() {
  // A repeated call keeps the log already made.
  if (!gSourceManagerLog.load()) gSourceManagerLog = new TSysLog(std::string(kSourceManagerLogChannel));
}

// The pointer is taken out before the log is deleted, so later writes find null and a second call
// deletes nothing.
void DoneSourceManagerUnit() { delete gSourceManagerLog.exchange(nullptr); }

void SourceManagerLog(std::string_view text) {
  // Loaded once, so the pointer tested is the pointer used.
  if (TSysLog* log = gSourceManagerLog.load()) log->Write(text);
}

TMetaConstructor& SourceManagerConstructor() {
  // No constructor, one of another class and one without a declaration raise the same error, so
  // callers may dereference GetDeclaration() without a test of their own.
  auto* constructor = dynamic_cast<TMetaConstructor*>(GetMetaConstructor());
  if (!constructor || !constructor->GetDeclaration()) RaiseKxError(kNoGlobalConstructor);
  return *constructor;
}

std::unique_ptr<TRouteScaner> CreateSortKeyScaner(const TSorting& sorting, int32_t maxDepth) {
  // Mask 172 is the filter's 168 plus the bit of value 4, so the key scan admits one result kind
  // bit more.
  return SortingScaner(sorting, maxDepth, kSortKeyTargetIDT, 172);
}

std::unique_ptr<TMetaRouteTree> BuildSortKeyRouteTree(const TSorting& sorting, int32_t maxDepth) {
  // The unnamed scanner lives until the end of the full expression, which covers the whole of Run.
  return CreateSortKeyScaner(sorting, maxDepth)->Run();
}

std::unique_ptr<TRouteScaner> CreateSortFilterScaner(const TSorting& sorting, int32_t maxDepth) {
  return SortingScaner(sorting, maxDepth, kSortFilterTargetIDT, 168);
}

std::unique_ptr<TMetaRouteTree> BuildSortFilterRouteTree(const TSorting& sorting, int32_t maxDepth) {
  return CreateSortFilterScaner(sorting, maxDepth)->Run();
}

std::unique_ptr<TRouteScaner> CreateConnectionScaner(const TConnection& connection, int destination, int32_t maxDepth,
                                                     int32_t minDepth, std::unique_ptr<TAtomPath> pathPrefix) {
  // Stands before the try so that a wrong destination, such as -1 or 4, reaches the caller as an
  // error instead of becoming a log line and null.
  if (destination < kRouteMain || destination > kRouteFarParam) RaiseCaseOutOfRange("ADestination");
  try {
    auto scaner = std::make_unique<TRouteScaner>(&SourceManagerConstructor());
    scaner->MaxDepth = maxDepth;
    scaner->SetMinDepth(minDepth);
    // The prefix is used up even when the result is null; a caller that wants to try again needs a
    // new one.
    scaner->SetPathPrefix(std::move(pathPrefix));
    if (destination == kRouteMain)
      ConfigureMainRoute(connection, *scaner);
    else if (!ConfigureParamRoute(connection, destination, *scaner))
      return nullptr;
    return scaner;
  } catch (const std::exception& e) {
    SourceManagerLog(e.what());
    return nullptr;
  }
}

std::unique_ptr<TMetaRouteTree> BuildConnectionRouteTree(const TConnection& connection, int destination,
                                                         int32_t maxDepth, int32_t minDepth,
                                                         std::unique_ptr<TAtomPath> pathPrefix) {
  std::unique_ptr<TRouteScaner> scaner =
      CreateConnectionScaner(connection, destination, maxDepth, minDepth, std::move(pathPrefix));
  // Run is outside the try of CreateConnectionScaner: a failure while configuring gives null, a
  // failure while scanning passes on to the caller.
  return scaner ? scaner->Run() : nullptr;
}

std::unique_ptr<TRouteScaner> CreateDirectSourceScaner(const TDirect& direct, int32_t maxDepth,
                                                       std::unique_ptr<TAtomPath> pathPrefix) {
  TMetaConstructor& constructor = SourceManagerConstructor();
  auto scaner = std::make_unique<TRouteScaner>(&constructor);
  const TDeclaration& declaration = *constructor.GetDeclaration();
  const TType* targetType = direct.GetTargetType();
  const TAttr* targetAttr = direct.GetTargetAttr();
  if (!direct.TargetAddr || !targetType || !targetAttr) RaiseKxError(kValueSourceUndefined);
  scaner->StartIDT = targetType->IDT;
  // An attribute without a declared type gives target 0 and is not treated as an error, unlike a
  // missing attribute.
  scaner->TargetIDT = targetAttr->AType ? targetAttr->AType->IDT : 0;
  scaner->ResultKindMask = 168;
  scaner->MaxDepth = maxDepth;
  scaner->SetMinDepth(1);
  scaner->SetPathPrefix(std::move(pathPrefix));
  scaner->StartInWholeArray = direct.TargetAddr->IsArrayMain(declaration);
  scaner->AddCondition(kScanDescentElem, std::make_unique<TOMC_ElemIsArrayMain>(), TCndList::opAnd, true);
  // The condition takes four attribute numbers, and unused places are filled with 0.
  scaner->AddCondition(kScanLeafAttr, std::make_unique<TOMC_AttrIDA>(2, 3, 4, 0), TCndList::opAnd, true);
  // Keeps the attribute from being offered as the source of its own value. Only leaves are tested,
  // so a route may still pass through it.
  scaner->AddCondition(kScanLeafAttr,
                       std::make_unique<TOMC_AttrIsEqual>(TAttrAddr::CopyAttrAddr(*direct.TargetAddr)),
                       TCndList::opAnd, true);
  return scaner;
}

std::unique_ptr<TRouteScaner> CreateGroupingRouteScaner(const TGroupingBase& grouping, int32_t maxDepth,
                                                        std::unique_ptr<TAtomPath> pathPrefix) {
  try {
    // Inside the try, so even a missing global constructor ends as a log line and null here.
    TMetaConstructor& constructor = SourceManagerConstructor();
    auto scaner = std::make_unique<TRouteScaner>(&constructor);
    const TType* targetType = grouping.GetTargetType();
    const TAttr* targetAttr = grouping.GetTargetAttr();
    if (!grouping.TargetAddr || !targetType || !targetAttr) RaiseKxError(kValueSourceUndefined);
    const bool arrayMain = grouping.IsTargetArrayMain();
    scaner->StartIDT = targetType->IDT;
    scaner->TargetIDT = targetAttr->AType ? targetAttr->AType->IDT : 0;
    scaner->ResultKindMask = 184;
    scaner->MaxDepth = maxDepth;
    scaner->SetMinDepth(1);
    scaner->SetPathPrefix(std::move(pathPrefix));
    scaner->StartInWholeArray = arrayMain;
    // When the target is itself a whole array, routes may step through main elements; for a single
    // element they are refused as in the direct source.
    if (!arrayMain)
      scaner->AddCondition(kScanDescentElem, std::make_unique<TOMC_ElemIsArrayMain>(), TCndList::opAnd, true);
    // Not negated, unlike the conditions after it: a leaf has to pass this test and fail the
    // others.
    scaner->AddCondition(kScanLeafAttr, std::make_unique<TOMC_AttrIsUniqueKey_ListOnly>(), TCndList::opAnd, false);
    scaner->AddCondition(kScanLeafAttr,
                         std::make_unique<TOMC_AttrIsEqual>(TAttrAddr::CopyAttrAddr(*grouping.TargetAddr)),
                         TCndList::opAnd, true);
    scaner->AddCondition(kScanLeafAttr, std::make_unique<TOMC_AttrIDA>(3, 0, 0, 0), TCndList::opAnd, true);
    // The same test as for leaves, repeated for descents, because the two places are checked
    // separately and the grouping's own attribute is barred from both.
    scaner->AddCondition(kScanDescentAttr,
                         std::make_unique<TOMC_AttrIsEqual>(TAttrAddr::CopyAttrAddr(*grouping.TargetAddr)),
                         TCndList::opAnd, true);
    return scaner;
  } catch (const std::exception& e) {
    SourceManagerLog(e.what());
    return nullptr;
  }
}

std::unique_ptr<TRouteScaner> CreateGroupingKeyScaner(const TGroupingBase& grouping, int32_t maxDepth,
                                                      std::unique_ptr<TAtomPath> pathPrefix) {
  // Checked first because the key attribute asked for below comes from the sorting carried by this
  // route's list.
  if (!grouping.SourceRoute) RaiseKxError(kValueSourceUndefined);
  TMetaConstructor& constructor = SourceManagerConstructor();
  auto scaner = std::make_unique<TRouteScaner>(&constructor);
  const TType* targetType = grouping.GetTargetType();
  if (!grouping.TargetAddr || !targetType) RaiseKxError(kValueSourceUndefined);
  const TAttr* key = grouping.GetSourceKeyAttr();
  scaner->StartIDT = targetType->IDT;
  // A missing key does not raise: the target type becomes 0 and the scanner is still returned.
  scaner->TargetIDT = key && key->AType ? key->AType->IDT : 0;
  scaner->ResultKindMask = 184;
  scaner->MaxDepth = maxDepth;
  scaner->SetMinDepth(1);
  scaner->SetPathPrefix(std::move(pathPrefix));
  // Either an array key or a whole-array target is enough to start in the whole array.
  scaner->StartInWholeArray = (key && key->IsArray()) || grouping.IsTargetArrayMain();
  scaner->AddCondition(kScanDescentAttr, std::make_unique<TOMC_AttrIsEmbedding>(), TCndList::opAnd, false);
  scaner->AddCondition(kScanDescentElem, std::make_unique<TOMC_ElemIsArrayMain>(), TCndList::opAnd, true);
  return scaner;
}

std::unique_ptr<TMetaRouteTree> BuildGroupingKeyRouteTree(const TGroupingBase& grouping, int32_t maxDepth,
                                                          std::unique_ptr<TAtomPath> pathPrefix) {
  // Needs no null test, since CreateGroupingKeyScaner raises where it cannot give a scanner.
  return CreateGroupingKeyScaner(grouping, maxDepth, std::move(pathPrefix))->Run();
}

std::unique_ptr<TRouteScaner> CreateParamValueScaner(int32_t startIDT, bool startInWholeArray, int32_t attrUID) {
  TMetaConstructor& constructor = SourceManagerConstructor();
  auto scaner = std::make_unique<TRouteScaner>(&constructor);
  // An unknown UID, or one that belongs to an entity other than an attribute, gives null here and
  // so target type 0.
  const auto* attr = dynamic_cast<const TAttr*>(constructor.GetDeclaration()->GetEntity(attrUID));
  scaner->StartIDT = startIDT;
  scaner->StartInWholeArray = startInWholeArray;
  scaner->TargetIDT = attr && attr->AType ? attr->AType->IDT : 0;
  scaner->ResultKindMask = 168;
  // Minimum and maximum are both 1, so a route has exactly one step.
  scaner->SetMinDepth(1);
  scaner->MaxDepth = 1;
  scaner->NoChildTypes = true;
  scaner->AddCondition(kScanLeafAttr, std::make_unique<TOMC_AttrIDA>(3, 1, 0, 0), TCndList::opAnd, true);
  // List mode with a single entry leaves atom equality as the only outgoing functional.
  auto set = std::make_unique<TOutFuncSet>();
  set->Mode = ofmList;
  set->Add(TFuncManager::Instance().IndexOfClassName("TOutFunc_AtomEqual", kFuncKindOutgoing));
  scaner->SetOutFuncs(std::move(set));
  return scaner;
}

std::unique_ptr<TMetaRouteTree> BuildParamValueRouteTree(int32_t startIDT, bool startInWholeArray, int32_t attrUID) {
  return CreateParamValueScaner(startIDT, startInWholeArray, attrUID)->Run();
}

}  // namespace kx
