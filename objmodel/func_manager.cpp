#include "objmodel/func_manager.h"

#include "foundation/errors.h"
#include "foundation/index_list.h"

namespace kx {

namespace {
void CheckKind(int kind) {
  if (kind < 0 || kind >= kFuncKindCount) RaiseCaseOutOfRange("AKind");
}
}  // namespace

void TFuncEx::ToText(std::string& text) const { text = ClassName(); }

TFunctional* TFuncEx::Assign(const TFunctional& source) {
  TFunctional::Assign(source);
  const auto* s = dynamic_cast<const TFuncEx*>(&source);
  if (!s) return this;
  Decl = s->Decl;
  StoredClassName = s->StoredClassName;
  StoredParamTexts = s->StoredParamTexts;
  for (int32_t n = 1; n <= GetParamCount(); ++n) {
    const TAtomValue* from = s->GetParamValue(n);
    TAtomValue* to = GetParamValue(n);
    if (from && to) to->Assign(*from);
    else SetParamValue(n, TAtomValue::Clone(from));
  }
  return this;
}

std::unique_ptr<TFuncDecl> TFuncEx::CreateDecl() const { RaiseKxError(kAbstractCall); }

void TFuncEx::GetParamName(int32_t, std::string&) const { RaiseKxError(kAbstractCall); }

void TFuncEx::GetParamDomainText(int32_t, std::string& text) const { text = kNoParamDomainText; }

std::unique_ptr<TAtomValue> TFuncEx::GetDefaultParamValue(int32_t) const { RaiseKxError(kAbstractCall); }

void TFuncEx::FillDecl(TFuncDecl& decl) const { decl.FuncClass = &ClassType(); }

void TFuncEx::SetParam(int32_t n, std::unique_ptr<TAtomValue> value) {
  if (!CheckParamValue(n, value.get())) RaiseKxError(kParamValueRefused);
  TAtomValue* stored = GetParamValue(n);
  if (stored && value) stored->Assign(*value);
  else SetParamValue(n, std::move(value));
}

void TFuncEx::InitParams() {
  for (int32_t n = 1; n <= GetParamCount(); ++n) SetParam(n, GetDefaultParamValue(n));
}

std::string FuncToText(const TFuncEx* func) {
  if (!func) return std::string(kNilFunctionalName);
  std::string text;
  func->ToText(text);
  return text;
}

namespace {
// The families' base declaration: Caption, and Description and ShortName equal to it.
void FillFamilyDecl(TFuncDecl& decl, std::string_view caption) {
  decl.Caption = caption;
  decl.Description = caption;
  decl.ShortName = caption;
}

template <class TDecl>
std::unique_ptr<TFuncDecl> MakeDecl(const TFuncEx& func) {
  auto decl = std::make_unique<TDecl>();
  func.FillDecl(*decl);
  return decl;
}
}  // namespace

std::unique_ptr<TFuncDecl> TIncomingFunc::CreateDecl() const { return MakeDecl<TInFuncDecl>(*this); }

void TIncomingFunc::FillDecl(TFuncDecl& decl) const {
  TFuncEx::FillDecl(decl);
  decl.Icon.clear();
  FillFamilyDecl(decl, "Custom входящий функционал"_cp);
}

std::unique_ptr<TFuncDecl> TOutgoingFunc::CreateDecl() const { return MakeDecl<TOutFuncDecl>(*this); }

void TOutgoingFunc::FillDecl(TFuncDecl& decl) const {
  TFuncEx::FillDecl(decl);
  FillFamilyDecl(decl, "Custom исходящий функционал"_cp);
}

std::unique_ptr<TFuncDecl> TSourceFunc::CreateDecl() const { return MakeDecl<TSourceFuncDecl>(*this); }

void TSourceFunc::FillDecl(TFuncDecl& decl) const {
  TFuncEx::FillDecl(decl);
  decl.Caption = "Custom Source Function";
}

TFuncManager& TFuncManager::Instance() {
  static TFuncManager manager;
  return manager;
}

int32_t TFuncManager::RegisterClass(int kind, const TClassInfo& funcClass) {
  CheckKind(kind);
  if (!funcClass.InheritsFrom(TFuncEx::StaticClass()) || !funcClass.CanCreatePlain())
    RaiseKxError(std::string("Не функционал: "_cp) + funcClass.Name());
  lists_[kind].push_back(&funcClass);
  return static_cast<int32_t>(lists_[kind].size());
}

int32_t TFuncManager::GetCount(int kind) const {
  CheckKind(kind);
  return static_cast<int32_t>(lists_[kind].size());
}

const TClassInfo* TFuncManager::GetClass(int kind, int32_t number) const {
  CheckKind(kind);
  if (number < 1 || number > GetCount(kind)) return nullptr;
  return lists_[kind][number - 1];
}

std::unique_ptr<TFuncEx> TFuncManager::CreateFunc(int kind, int32_t number) const {
  if (number == 0) return nullptr;
  const TClassInfo* c = GetClass(kind, number);
  if (!c) RaiseBadListIndex();
  std::unique_ptr<TFuncEx> func(static_cast<TFuncEx*>(c->CreatePlain()));
  func->InitParams();
  return func;
}

int32_t TFuncManager::IndexOfClass(const TClassInfo* funcClass, int kind) const {
  CheckKind(kind);
  if (!funcClass) return 0;
  for (size_t i = 0; i < lists_[kind].size(); ++i)
    if (lists_[kind][i] == funcClass) return static_cast<int32_t>(i) + 1;
  return 0;
}

int32_t TFuncManager::IndexOfClassName(std::string_view className, int kind) const {
  CheckKind(kind);
  if (className == "TOutFunc_WeightByInterval") className = "TOutFunc_IntegralWeightByInterval";
  else if (className == "TOutFunc_GetDateByWeight") className = "TOutFunc_IntegralGetSecondDate";
  if (className.empty()) return 0;
  for (size_t i = 0; i < lists_[kind].size(); ++i)
    if (lists_[kind][i]->Name() == className) return static_cast<int32_t>(i) + 1;
  return 0;
}

std::unique_ptr<TFuncEx> TFuncManager::CreateFuncByName(int kind, std::string_view className) const {
  return CreateFunc(kind, IndexOfClassName(className, kind));
}

std::unique_ptr<TFuncEx> TFuncManager::CreateSubstitute(std::string_view className, int kind) const {
  CheckKind(kind);
  static const TClassInfo* const kBases[kFuncKindCount] = {
      &TIncomingFunc::StaticClass(), &TOutgoingFunc::StaticClass(), &TSourceFunc::StaticClass()};
  const TClassInfo* base = kBases[kind];
  // Through its number when the family registered it; the class itself otherwise.
  std::unique_ptr<TFuncEx> func;
  if (int32_t number = IndexOfClass(base, kind)) func = CreateFunc(kind, number);
  else func.reset(static_cast<TFuncEx*>(base->CreatePlain()));
  func->StoredClassName = className;
  return func;
}

bool TFuncManager::IsBaseClass(const TClassInfo* funcClass) {
  return funcClass == &TIncomingFunc::StaticClass() || funcClass == &TOutgoingFunc::StaticClass() ||
         funcClass == &TSourceFunc::StaticClass();
}

void TFuncManager::Clear() {
  for (auto& list : lists_) list.clear();
}

}  // namespace kx
