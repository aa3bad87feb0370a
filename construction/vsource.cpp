/*
 * Wraps virtual sources in handles for callers that do not deal with the constructor themselves.
 * The base class creates, loads, applies and deletes a source knowing only the class that
 * SourceClass returns; derived classes get the concrete source back by a checked cast on each
 * access. An empty description answers the simple queries with none or false, but the typed
 * getters, and so the Describe methods, raise. Apply and Delete open a session through Alter,
 * while ApplySource and DeleteSource run the source directly inside the caller's.
 */
#include "construction/vsource.h"

#include "construction/connection.h"
#include "construction/direct_source.h"
#include "construction/grouping_source.h"
#include "construction/func_props.h"
#include "construction/meta_constructor.h"
#include "construction/source_scaners.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/types.h"

namespace kx {

// ---- TVSourceCustom ----

TVSourceCustom::~TVSourceCustom() = default;

TMetaConstructor& TVSourceCustom::Constructor() const { return SourceManagerConstructor(); }

// SourceClass is virtual, so this cannot run from the base constructor; the Create templates
// therefore build the description first and call the Init methods afterwards.
std::unique_ptr<TCustomSource> TVSourceCustom::MakeSource() const {
  std::unique_ptr<TVirtualMeta> made(SourceClass().Create<TVirtualMeta>(&Constructor()));
  auto* source = dynamic_cast<TCustomSource*>(made.get());
  if (!source) RaiseKxError("Invalid class typecast");
  // Ownership is given up only after the cast succeeded; until then a raise frees the object
  // through `made`.
  made.release();
  return std::unique_ptr<TCustomSource>(source);
}

void TVSourceCustom::InitNew(std::unique_ptr<TElemAddr> address, uint8_t funcKind) {
  std::unique_ptr<TCustomSource> source = MakeSource();
  source->IsNew = true;
  source->SetTargetAddr(std::move(address));
  source->FuncKind = funcKind;
  // Assigned last, so a failure in the steps above leaves the description with the source it had.
  Source = std::move(source);
}

void TVSourceCustom::InitOnSocket(std::unique_ptr<TSocketAddr> address) {
  std::unique_ptr<TCustomSource> source = MakeSource();
  source->SetSocketAddr(std::move(address));
  // The address must be set first, because loading finds the socket through it. If the load
  // raises, the new source is freed and the description is unchanged.
  source->Refresh();
  Source = std::move(source);
}

const TElemAddr* TVSourceCustom::GetTargetAddr() const { return Source ? Source->TargetAddr.get() : nullptr; }

const TSocketAddr* TVSourceCustom::GetSocketAddr() const { return Source ? Source->SocketAddr.get() : nullptr; }

bool TVSourceCustom::IsNew() const { return Source && Source->IsNew; }

TCustomStdSource& TVSourceCustom::GetStdSource() const {
  // Casting a null pointer gives null, so an empty description raises the same error as a source
  // of another kind.
  auto* source = dynamic_cast<TCustomStdSource*>(Source.get());
  if (!source) RaiseKxError(kNotStdSource);
  return *source;
}

TType* TVSourceCustom::GetTargetType() const { return Source ? Source->GetTargetType() : nullptr; }

void TVSourceCustom::Apply() {
  if (!Source) RaiseKxError(kValueSourceUndefined);
  // A bound source is deleted and made new while it is rebuilt; when that fails the session's roll back
  // restores its sockets, so the description goes back to naming them.
  const bool wasNew = Source->IsNew;
  // A deep copy is needed because the rebuild may replace the address held by the source. It is
  // made before the try block, so a failure to copy leaves the source untouched.
  std::unique_ptr<TSocketAddr> socket =
      Source->SocketAddr ? TSocketAddr::CopySocketAddr(*Source->SocketAddr) : nullptr;
  try {
    Constructor().Alter([&] { Source->Apply(); });
  } catch (...) {
    Source->IsNew = wasNew;
    // A source that was new loses any address the failed attempt gave it, and the next Apply
    // starts as a creation. A bound one gets its saved address back.
    Source->SetSocketAddr(wasNew ? nullptr : std::move(socket));
    throw;
  }
}

void TVSourceCustom::Delete() {
  Constructor().Alter([&] {
    // Tested inside the session, so the refusal leaves through Alter like any other failure. After
    // a successful delete the description still holds its source object.
    if (!Source || Source->IsNew) RaiseKxError(kDeleteUnappliedSource);
    Source->Delete();
  });
}

void TVSourceCustom::ApplySource() {
  if (!Source) RaiseKxError(kValueSourceUndefined);
  // Unlike Apply, nothing here restores IsNew or the socket address after a failure; a caller that
  // goes on using the description must allow for that.
  Source->Apply();
}

void TVSourceCustom::DeleteSource() {
  if (!Source) RaiseKxError(kDeleteUnappliedSource);
  Source->Delete();
}

// ---- TVCustomStdSource ----

void TVCustomStdSource::InitParam(std::unique_ptr<TElemAddr> address, int32_t paramNo, uint8_t funcKind) {
  // Must come first: it creates the source that GetStdSource then looks up.
  InitNew(std::move(address), funcKind);
  GetStdSource().ParamNo = paramNo;
}

// ---- TVSourceFunc ----

const TClassInfo& TVSourceFunc::SourceClass() const { return TFuncSource::StaticClass(); }

// A missing or non-standard source raises kNotStdSource, but a standard source of another class
// fails in the reference cast with std::bad_cast.
TFuncSource& TVSourceFunc::GetFuncSource() const { return dynamic_cast<TFuncSource&>(GetStdSource()); }

TFuncProps& TVSourceFunc::GetFuncProps() const {
  TFuncSource& source = GetFuncSource();
  // Created on first use, so callers can edit the settings of a source that has none yet. The
  // reference points into the source and lasts only as long as it keeps this property set.
  if (!source.FuncProps) source.FuncProps = std::make_unique<TFuncProps>();
  return *source.FuncProps;
}

uint8_t TVSourceFunc::GetFuncKind() const { return GetFuncSource().FuncKind; }

void TVSourceFunc::SetFunc(int32_t index) { GetFuncSource().SetSourceFunc(index); }

TIncomingFunc* TVSourceFunc::GetInFunc() const { return GetFuncSource().GetInFunc(); }

std::unique_ptr<TFuncPnt> TVSourceFunc::GetFuncPoint() const {
  const TFuncSource& source = GetFuncSource();
  // Without a target address the element falls back to 0.
  return std::make_unique<TFuncPnt>(source.GetTargetType(), source.GetTargetAttr(), source.FuncKind,
                                    source.TargetAddr ? source.TargetAddr->Elem : 0);
}

void TVSourceFunc::Describe(std::string& text) {
  const TFuncSource& source = GetFuncSource();
  // FuncProps is read directly instead of through GetFuncProps, so that describing a source does
  // not create a property set in it.
  const int32_t index = source.FuncProps ? source.FuncProps->FuncIndex : 0;
  const TFuncDelcList& decls = TFuncManager::Instance().GetSourceFuncDecls();
  text = kExternalSourceText;
  // Indexes count from 1, and 0 also stands for missing settings. With five registered
  // functionals, 1 to 5 have a caption, while 0 and 6 give the "not defined" text.
  if (index < 1 || index > decls.GetCount()) {
    text += kFuncNotDefined;
    return;
  }
  text += decls.GetDecl(index).Caption;
  if (source.IsNew) return;
  const TSocket* socket = source.GetSocket();
  text += " ... ";
  // FuncToText receives null when the socket is missing, has no source functional, or has one that
  // is not a TFuncEx.
  text += FuncToText(socket ? dynamic_cast<const TFuncEx*>(socket->GetSourceFunc()) : nullptr);
}

// ---- TVconnectionSource ----

const TClassInfo& TVconnectionSource::SourceClass() const { return TConnection::StaticClass(); }

TConnection& TVconnectionSource::GetConnection() const { return dynamic_cast<TConnection&>(GetStdSource()); }

void TVconnectionSource::InitParam(std::unique_ptr<TElemAddr> address, int32_t paramNo, uint8_t funcKind) {
  TVCustomStdSource::InitParam(std::move(address), paramNo, funcKind);
  TConnection& connection = GetConnection();
  const TAttr* attr = connection.GetTargetAttr();
  // For an array attribute, element 0 gives true and element 3 false; a plain attribute gives
  // false whatever the element. The address is read only after an attribute was found.
  connection.WholeArray = attr && attr->IsArray() && connection.TargetAddr->Elem == 0;
}

// ---- TVSourceRoute ----

const TMetaRoute* TVSourceRoute::GetMainRoute() const { return GetConnection().MainRoute.get(); }
const TMetaRoute* TVSourceRoute::GetNearRoute() const { return GetConnection().NearParamRoute.get(); }
const TMetaRoute* TVSourceRoute::GetFarRoute() const { return GetConnection().FarParamRoute.get(); }
uint8_t TVSourceRoute::GetActivity() const { return GetConnection().Activity; }
void TVSourceRoute::SetActivity(uint8_t activity) { GetConnection().Activity = activity; }

// The route comes as an rvalue reference, so it is moved only inside a matching case. Taken by
// value, it would be destroyed when the default branch raises.
void TVSourceRoute::SetRoute(int destination, std::unique_ptr<TMetaRoute>&& route) {
  TConnection& connection = GetConnection();
  switch (destination) {
    case kRouteMain:
      connection.SetMainRoute(std::move(route));
      break;
    case kRouteNearParam:
      connection.SetNearParamRoute(std::move(route));
      break;
    case kRouteFarParam:
      connection.SetFarParamRoute(std::move(route));
      break;
    default:
      RaiseCaseOutOfRange("ADestination");
  }
}

void TVSourceRoute::SetRouteFromTree(int destination, const TMetaRouteTree& node) {
  SetRoute(destination, GetRouteOfNode(node));
}

std::unique_ptr<TRouteScaner> TVSourceRoute::CreateScaner(int destination, int32_t maxDepth, int32_t minDepth,
                                                          std::unique_ptr<TAtomPath> pathPrefix) const {
  return CreateConnectionScaner(GetConnection(), destination, maxDepth, minDepth, std::move(pathPrefix));
}

std::unique_ptr<TMetaRouteTree> TVSourceRoute::BuildTree(int destination, int32_t maxDepth, int32_t minDepth,
                                                         std::unique_ptr<TAtomPath> pathPrefix) const {
  return BuildConnectionRouteTree(GetConnection(), destination, maxDepth, minDepth, std::move(pathPrefix));
}

TType* TVSourceRoute::GetReachedType() const {
  // Walked anew on each call, so the answer follows the current main route and target.
  return ResolveRoute(GetConnection().GetTargetType(), GetMainRoute(), nullptr);
}

void TVSourceRoute::Describe(std::string& text) {
  const TConnection& connection = GetConnection();
  const TType* target = connection.GetTargetType();
  text = "Src:" + GetMetaRouteText(target, connection.MainRoute.get());
  if (connection.FarParamRoute) text += " /tgtp:" + GetMetaRouteText(target, connection.FarParamRoute.get());
  // The near parameter starts where the main route ends, not at the target. When the main route
  // does not walk, GetMetaRouteText is handed a null type.
  if (connection.NearParamRoute)
    text += " /srcp:" + GetMetaRouteText(GetReachedType(), connection.NearParamRoute.get());
}

// ---- TVSourceGrouping ----

const TClassInfo& TVSourceGrouping::SourceClass() const { return TGrouping::StaticClass(); }

TGrouping& TVSourceGrouping::GetGrouping() const {
  auto* grouping = dynamic_cast<TGrouping*>(Source.get());
  // No source and a source of another class give the same error here.
  if (!grouping) RaiseKxError(kValueSourceUndefined);
  return *grouping;
}

void TVSourceGrouping::InitNew(std::unique_ptr<TElemAddr> address, uint8_t funcKind) {
  // The base call creates the source that GetGrouping casts, so it must precede the condition
  // settings. InitOnSocket does not come through here, so a bound grouping keeps the condition it
  // loaded.
  TVSourceCustom::InitNew(std::move(address), funcKind);
  TGrouping& grouping = GetGrouping();
  grouping.ConditionConst = true;
  grouping.ConditionValue = true;
}

std::unique_ptr<TRouteScaner> TVSourceGrouping::CreateScaner(int32_t maxDepth,
                                                             std::unique_ptr<TAtomPath> pathPrefix) const {
  return CreateGroupingRouteScaner(GetGrouping(), maxDepth, std::move(pathPrefix));
}

std::unique_ptr<TMetaRouteTree> TVSourceGrouping::BuildKeyTree(int32_t maxDepth,
                                                               std::unique_ptr<TAtomPath> pathPrefix) const {
  return BuildGroupingKeyRouteTree(GetGrouping(), maxDepth, std::move(pathPrefix));
}

void TVSourceGrouping::Describe(std::string& text) {
  const TGrouping& grouping = GetGrouping();
  const TType* target = grouping.GetTargetType();
  text = "Grouping: " + GetMetaRouteText(target, grouping.SourceRoute.get()) +
         " key=" + GetMetaRouteText(target, grouping.KeyRoute.get());
  // ConditionConst selects which field counts: ConditionValue when it is set, ConditionRoute when
  // it is not. The other field is ignored in the text.
  if (grouping.ConditionConst)
    text += grouping.ConditionValue ? kGroupingCanCreate : kGroupingCreationLocked;
  else
    text += "[CAN CREATE = " + GetMetaRouteText(target, grouping.ConditionRoute.get()) + "]";
}

// ---- TVSourceDirect ----

const TClassInfo& TVSourceDirect::SourceClass() const { return TDirect::StaticClass(); }

TDirect& TVSourceDirect::GetDirect() const {
  // As with groupings, the cast starts from Source itself, because GetStdSource accepts only
  // standard sources.
  auto* direct = dynamic_cast<TDirect*>(Source.get());
  if (!direct) RaiseKxError(kValueSourceUndefined);
  return *direct;
}

std::unique_ptr<TRouteScaner> TVSourceDirect::CreateScaner(int32_t maxDepth,
                                                           std::unique_ptr<TAtomPath> pathPrefix) const {
  return CreateDirectSourceScaner(GetDirect(), maxDepth, std::move(pathPrefix));
}

void TVSourceDirect::Describe(std::string& text) {
  const TDirect& direct = GetDirect();
  // The assignment replaces the caller's text, and a direct source without a route passes null to
  // GetMetaRouteText.
  text = "direct: " + GetMetaRouteText(direct.GetTargetType(), direct.Route.get());
}

}  // namespace kx
