/*
 * Keeps the description of a value source in step with the socket that holds it in the
 * declaration. Load fills the target, function and parameter from the bound socket; Apply first
 * deletes a bound source that no longer matches the model and marks it new. Store runs the
 * subclass's Build between the brackets of the shared alteration, then checks the result against
 * the parameter and recomputes activity. Build has to leave SocketAddr set, because the rest of
 * Store finds the new socket through it.
 */
#include "construction/value_sources.h"

#include "construction/decl_props.h"
#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// Gives "nil" for no address, "58" for a type and "58.23" for an attribute; a socket adds its IDS
// as a further part.
std::string SourceAddrText(const TTypeAddr* address) {
  if (!address) return "nil";
  std::string text = Format("%d", {address->IDT});
  if (const auto* attr = dynamic_cast<const TAttrAddr*>(address)) text += Format(".%d", {attr->IDA});
  if (const auto* socket = dynamic_cast<const TSocketAddr*>(address)) text += Format(".%d", {socket->IDS});
  return text;
}

// What an address reaches, or none: a number that names nothing resolves to none instead of raising.
template <class F>
auto ResolveOrNone(F&& resolve) -> decltype(resolve()) {
  // Only EKxException is turned into none; other exceptions still reach the caller.
  try {
    return resolve();
  } catch (const EKxException&) {
    return nullptr;
  }
}

}  // namespace

// ---- the base ----

TSocket* TCustomSource::GetSocket() const {
  // A new source has no socket yet, and a deleted socket counts as missing even though its address
  // still resolves.
  if (IsNew || !SocketAddr) return nullptr;
  TSocket* socket = ResolveOrNone([&] { return SocketAddr->GetSocket(GetDeclaration()); });
  return socket && !socket->Deleted ? socket : nullptr;
}

// The raising counterpart of GetSocket, for callers that cannot go on without a socket.
TSocket& TCustomSource::BoundSocket() const {
  TSocket* socket = GetSocket();
  if (!socket) RaiseKxError(std::string(kSourceSocketMissing) + SourceAddrText(SocketAddr.get()));
  return *socket;
}

TAttr* TCustomSource::GetTargetAttr() const {
  if (!TargetAddr) return nullptr;
  return ResolveOrNone([&] { return TargetAddr->GetAttr(GetDeclaration()); });
}

TType* TCustomSource::GetTargetType() const {
  if (!TargetAddr) return nullptr;
  return ResolveOrNone([&] { return TargetAddr->GetType(GetDeclaration()); });
}

// A bound source is rebuilt under its socket's own CID, while a new one passes 0. A source that
// Apply has just deleted for recreation counts as new here.
int32_t TCustomSource::GetConglomerate() const {
  if (IsNew) return 0;
  return BoundSocket().ChangeVersion;
}

void TCustomSource::Load() {
  const TSocket& socket = BoundSocket();
  TargetAddr = TElemAddr::CreateFrom(*SocketAddr, socket.Elem);
  FuncKind = socket.FuncKind;
}

// Opens three brackets, activity lock, new sockets and conglomerate, and closes them in reverse
// order. Each has its own catch, so a Build that raises still closes those already open and the
// alteration is not left locked.
void TCustomSource::Store() {
  TMetaStructAlteration& alteration = Constructor->Alteration();
  alteration.LockActivity();
  try {
    alteration.BeginNewSockets();
    try {
      alteration.BeginConglomerate(GetConglomerate());
      try {
        Build();
      } catch (...) {
        alteration.EndConglomerate();
        throw;
      }
      alteration.EndConglomerate();
    } catch (...) {
      alteration.EndNewSockets();
      throw;
    }
    alteration.EndNewSockets();
  } catch (...) {
    alteration.UnlockActivity();
    throw;
  }
  // The outermost unlock recomputes the activity of the sockets queued meanwhile.
  alteration.UnlockActivity();

  if (!SocketAddr) RaiseAlgorithmError("источник значения построен без сокета"_cp);
  TType* type = ResolveOrNone([&] { return SocketAddr->GetType(GetDeclaration()); });
  if (!type) RaiseKxError(std::string(kSourceSocketMissing) + SourceAddrText(SocketAddr.get()));
  // The check takes the numbers of the built socket, so it can only follow Build.
  if (!alteration.SourceFitsParam(*type, SocketAddr->IDA, SocketAddr->IDS)) RaiseKxError(kIncompatibleSource);
  alteration.RecomputeActivityDown(*type, SocketAddr->IDA, SocketAddr->IDS);
  Constructor->SourceBuilt(*type, SocketAddr->IDA, SocketAddr->IDS);
}

void TCustomSource::Erase() {
  // Called only for its error: a missing or deleted socket raises here, before anything is
  // deleted.
  BoundSocket();
  TType* type = SocketAddr->GetType(GetDeclaration());
  Constructor->Alteration().DeleteSocket(*type, SocketAddr->IDA, SocketAddr->IDS, false);
}

void TCustomSource::Describe(std::string& text) {
  TVirtualMeta::Describe(text);
  const TType* type = GetTargetType();
  const TAttr* attr = GetTargetAttr();
  // Parts of the target that do not resolve are shown as empty names or 0, so a damaged source can
  // still be described in an error text.
  text += " " + Format(kSourceTargetText, {type ? type->name : std::string(), TargetAddr ? TargetAddr->IDT : 0,
                                           attr ? attr->GetCaption() : std::string(),
                                           TargetAddr ? TargetAddr->IDA : 0});
  std::string details;
  GetDetails(details);
  if (!details.empty()) text += " " + details;
}

void TCustomSource::Apply() {
  if (!IsNew && !MatchesModel()) {
    // Asked before Delete, so a source that cannot be recreated is refused while its socket is
    // still in place.
    if (!CanRecreate()) {
      std::string description;
      DescribeSafe(description);
      RaiseKxError(std::string(kSourceCannotRecreate) + description);
    }
    Delete();
    // The address still names the deleted socket. Clearing it and setting IsNew makes the base
    // Apply treat the description as a source to be created.
    SocketAddr.reset();
    IsNew = true;
  }
  TVirtualMeta::Apply();
}

// ---- standard sources ----

void TCustomStdSource::Load() {
  // The base part comes first, as it sets TargetAddr and FuncKind, which GetInFunc relies on.
  TCustomSource::Load();
  const TSocket& socket = BoundSocket();
  ParamNo = socket.FuncParam;
  WholeArray = socket.HasOption(kSocketOptElemFromContext);
}

// No target attribute or no function of this kind gives none, but a function that is not an
// incoming one is an error.
TIncomingFunc* TCustomStdSource::GetInFunc() const {
  const TAttr* attr = GetTargetAttr();
  TFunctional* func = attr ? attr->GetInFunc(FuncKind) : nullptr;
  if (!func) return nullptr;
  auto* incoming = dynamic_cast<TIncomingFunc*>(func);
  if (!incoming) RaiseKxError(std::string(kNotIncomingFunc) + std::string(func->ClassName()));
  return incoming;
}

TInParam* TCustomStdSource::GetParam() const {
  TIncomingFunc* func = GetInFunc();
  return func ? &func->GetParam(ParamNo) : nullptr;
}

// ---- function sources ----

TFuncSource::TFuncSource(TMetaConstructor* constructor)
    : TCustomStdSource(constructor), FuncProps(std::make_unique<TFuncProps>()) {}

void TFuncSource::Load() {
  TCustomStdSource::Load();
  FuncProps->LoadFrom(BoundSocket().GetSourceFunc());
}

// Selects a source function and resets its parameters to that function's defaults. Clearing first
// drops values left from the previous function; if the registry makes no function for the index,
// the list stays empty.
void TFuncSource::SetSourceFunc(int32_t index) {
  // Made first: an index the registry refuses leaves the description as it was.
  std::unique_ptr<TFuncEx> defaults = TFuncManager::Instance().CreateFunc(kFuncKindSource, index);
  FuncProps->FuncIndex = index;
  FuncProps->ClearParams();
  if (!defaults) return;
  for (int32_t n = 1; n <= defaults->GetParamCount(); ++n) FuncProps->SetParam(n, defaults->GetDefaultParamValue(n));
}

// Describes a new incoming socket on the target attribute, with element, function kind, parameter
// and source function taken from this object, and lets TVSocket create it.
void TFuncSource::Build() {
  if (!TargetAddr) RaiseAlgorithmError("источник значения без цели"_cp);
  TVSocket socket(Constructor);
  socket.IsNew = true;
  socket.SetAttrAddr(TAttrAddr::CopyAttrAddr(*TargetAddr));
  TSocketProps& props = *socket.Props;
  props.Kind = skConstant;
  props.Elem = TargetAddr->Elem;
  props.SetOption(kSocketOptElemFromContext, WholeArray);
  props.Vector = svIn;
  props.SetOption(2, false);
  props.FuncKind = FuncKind;
  props.ParamIndex = ParamNo;
  CopyFuncProps(*props.SourceFunc, *FuncProps);
  socket.Apply();
  // Copied only after Apply, when the new socket has its place; Store raises if this address is
  // missing.
  SocketAddr = TSocketAddr::CopySocketAddr(*socket.SocketAddr);
}

}  // namespace kx
