/*
 * Produces the values of attribute sources: a constant text, the current user's address and the
 * root object's address. The constant source creates an empty view of the wanted type and fills it
 * from its text, replacing a few special texts by the moment, a new GUID or the object's class
 * name. The two address sources share SourceAddressView, which types the view through the source's
 * own GetValueType. The thread's session supplies the user and, when it has a transaction, the
 * moment.
 */
#include "functionals/source_funcs.h"

#include <atomic>

#include "engine/data_engine.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transaction.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "foundation/string_tools.h"
#include "foundation/utilities.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"
#include "values/path_atoms.h"
#include "values/physics.h"

namespace kx {

namespace {

// Null means the standard NewGUIDString is used.
std::atomic<TGUIDTextMaker> gGUIDTextMaker{nullptr};

// The outside method given here must agree with the one SourceAddressView sets on the view.
constexpr uint8_t kSourceReferencePhysics = Phys_Make(0, 0, vmOutside, vcSimple);  // 8

// The moment "*" stands for: the current transaction's when the thread's session has one, else now.
TEventRec SourceNow() {
  // Using the transaction's time instead of the clock ties the stored moment to the transaction
  // that writes it.
  if (ThreadContext && ThreadContext->Transaction) return DateTimeToEvent(ThreadContext->Transaction->GetTime());
  return CurrentEvent();
}

std::string SourceNewGUIDText() {
  try {
    // The pointer is loaded once into a local, so another thread that resets it between the test
    // and the call cannot cause a null call.
    const TGUIDTextMaker maker = gGUIDTextMaker.load();
    return maker ? maker() : NewGUIDString();
  } catch (const std::exception&) {
    // Whatever standard exception the maker throws, the caller sees only this one error.
    RaiseKxError(kGuidNotMade);
  }
}

// The type list the value types come from: the wanted type's declaration, else the session's.
const TTypes& SourceTypes(const TType* wantedType) {
  // A wanted type may be null or have no declaration; only then is the session's declaration asked
  // for.
  if (wantedType && wantedType->GetDeclaration()) return wantedType->GetDeclaration()->Types();
  return SessionDeclaration().Types();
}

// A reference view (kept outside) of the address, typed by the source's value type.
std::unique_ptr<TCustomVal> SourceAddressView(const TSourceFunc& func, uint32_t ido, const TType* wantedType) {
  // The wanted type only selects the type list; the view's type is what the source finds in that
  // list.
  std::unique_ptr<TAtomVal> view =
      MakeAtomVal(func.GetValueType(SourceTypes(wantedType)), TAtomDataAddr::CreateForObject(ido), vcSimple);
  view->Method = vmOutside;
  return view;
}

}  // namespace

// The previous maker is handed back so that a caller can restore it later.
TGUIDTextMaker SetGUIDTextMaker(TGUIDTextMaker maker) { return gGUIDTextMaker.exchange(maker); }

// ---- 1: the constant ----

void TAtomConstSourceFunc::FillDecl(TFuncDecl& decl) const {
  TSourceFunc::FillDecl(decl);
  decl.Caption = "Константное значение"_cp;
}

void TAtomConstSourceFunc::ToText(std::string& text) const { text = ConstantText(); }

// There is a single parameter, numbered from 1; the parameter methods below refuse other numbers
// in the same way.
void TAtomConstSourceFunc::GetParamName(int32_t n, std::string& name) const {
  if (n != 1) RaiseCaseOutOfRange("index");
  name = "значение"_cp;
}

std::unique_ptr<TAtomValue> TAtomConstSourceFunc::GetDefaultParamValue(int32_t n) const {
  if (n != 1) RaiseCaseOutOfRange("index");
  return std::make_unique<TAtomString>();
}

// The atom stays owned by this object, and the pointer is null while no constant is set.
// SetParamValue invalidates an earlier pointer.
TAtomValue* TAtomConstSourceFunc::GetParamValue(int32_t n) const {
  if (n != 1) RaiseCaseOutOfRange("index");
  return constant_.get();
}

// The type is checked before ownership is released, so a refused value leaves the old constant in
// place, and the static_cast is valid. Null clears the constant.
void TAtomConstSourceFunc::SetParamValue(int32_t n, std::unique_ptr<TAtomValue> value) {
  if (n != 1) RaiseCaseOutOfRange("index");
  if (value && !dynamic_cast<TAtomString*>(value.get())) RaiseInvalidCast();
  constant_.reset(static_cast<TAtomString*>(value.release()));
}

// Accepts exactly what SetParamValue accepts, null included, but answers false where that one
// raises.
bool TAtomConstSourceFunc::CheckParamValue(int32_t n, const TAtomValue* value) const {
  if (n != 1) RaiseCaseOutOfRange("index");
  return !value || dynamic_cast<const TAtomString*>(value) != nullptr;
}

// An unset constant and a stored empty text cannot be told apart here.
std::string TAtomConstSourceFunc::ConstantText() const { return constant_ ? constant_->GetValue() : std::string(); }

// The constant is declared as the general atomic type because its text can fill different ones;
// GetValue takes the concrete type from its caller.
TType* TAtomConstSourceFunc::GetValueType(const TTypes& types) const { return types.GetAtomicRoot(); }

std::unique_ptr<TCustomVal> TAtomConstSourceFunc::GetValue(TStructVal* object, TType* wantedType) {
  const uint8_t physics = GetPhysics();
  // The element and complexity parts follow the source's physics, but the method is fixed to
  // inside, since the view carries its own data.
  std::unique_ptr<TCustomVal> view =
      CreateEmptyVal(wantedType, 0, Phys_Get_Element(physics), vmInside, Phys_Get_Complex(physics));
  const std::string text = ConstantText();
  auto* atomView = dynamic_cast<TAtomVal*>(view.get());
  TAtomValue* atom = atomView ? atomView->GetValue() : nullptr;
  // External atoms take the bytes of the text as they are. This branch comes before the special
  // texts, so those are stored literally here.
  if (auto* external = dynamic_cast<TAtomExternal*>(atom)) {
    external->SetData(text.data(), static_cast<int32_t>(text.size()));
    return view;
  }
  // The moment and GUID texts must match exactly, whereas the class name text is trimmed and
  // lowercased first. Surrounding spaces therefore turn the first two into ordinary text. A view
  // that is not an atom view skips all three and goes to the last branch.
  if (atomView && text == kConstNow) {
    const TEventRec now = SourceNow();
    // Dates and times take their half of the same moment; other atoms receive the special text
    // itself through SetText.
    if (auto* date = dynamic_cast<TAtomDate*>(atom)) date->SetPackedDate(now.Date);
    else if (auto* time = dynamic_cast<TAtomTime*>(atom)) time->SetPackedTime(now.Time);
    else view->SetText(text);
  } else if (atomView && text == kConstNewGuid) {
    // The GUID is made anew on each call, so two reads of the same source give different values.
    view->SetText(SourceNewGUIDText());
  } else if (atomView && LowerText(Trim(text)) == kConstClassName) {
    // Without an object, or for one without a type, the class name is empty and no error is
    // raised.
    view->SetText(object && object->Type ? object->Type->name : std::string());
  } else {
    view->SetText(text);
  }
  return view;
}

// ---- 2: the attribute's IDA (kept for stored metadata) ----

void TAttrIDASourceFunc::FillDecl(TFuncDecl& decl) const {
  TSourceFunc::FillDecl(decl);
  decl.Caption = "IDA атрибута (НЕ ИСПОЛЬЗОВАТЬ)"_cp;
}

// ---- 3: the current user ----

void TSourceFunc_CurrentUserAddr::FillDecl(TFuncDecl& decl) const {
  TSourceFunc::FillDecl(decl);
  decl.Caption = "текущий пользователь"_cp;
}

void TSourceFunc_CurrentUserAddr::ToText(std::string& text) const { text = "текущий пользователь"_cp; }

std::unique_ptr<TCustomVal> TSourceFunc_CurrentUserAddr::GetValue(TStructVal*, TType* wantedType) {
  // Without this check the user lookup below would dereference a null session.
  if (!ThreadContext) RaiseKxError(kNoEngineSession);
  return SourceAddressView(*this, static_cast<uint32_t>(ThreadContext->UserIDO), wantedType);
}

// The type is that of a root class attribute found by its GUID, so renaming the attribute does not
// matter. If the root class or the attribute is not found, the answer is null.
TType* TSourceFunc_CurrentUserAddr::GetValueType(const TTypes& types) const {
  const TType* super = types.GetSuperclassType();
  const TAttr* attr = super ? super->FindAttrByGUID(kCurrentUserAttrGUID) : nullptr;
  return attr ? attr->GetValueType() : nullptr;
}

uint8_t TSourceFunc_CurrentUserAddr::GetPhysics() const { return kSourceReferencePhysics; }

// ---- 4: the root object ----

void TSourceFunc_SuperObjectAddr::FillDecl(TFuncDecl& decl) const {
  TSourceFunc::FillDecl(decl);
  decl.Caption = "Суперобъект"_cp;
}

void TSourceFunc_SuperObjectAddr::ToText(std::string& text) const { text = "суперобъект"_cp; }

// The address is a fixed identifier, so no session user is needed; the session matters only when
// the wanted type brings no declaration.
std::unique_ptr<TCustomVal> TSourceFunc_SuperObjectAddr::GetValue(TStructVal*, TType* wantedType) {
  return SourceAddressView(*this, kRootObjectId, wantedType);
}

TType* TSourceFunc_SuperObjectAddr::GetValueType(const TTypes& types) const { return types.GetSuperclassType(); }

uint8_t TSourceFunc_SuperObjectAddr::GetPhysics() const { return kSourceReferencePhysics; }

}  // namespace kx
