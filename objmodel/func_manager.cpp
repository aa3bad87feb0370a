#include "objmodel/func_manager.h"

#include "foundation/errors.h"

namespace kx {

namespace {
void CheckKind(int kind) {
  if (kind < 0 || kind >= kFuncKindCount) RaiseCaseOutOfRange("AKind");
}
}  // namespace

TFunctional* TFuncEx::Assign(const TFunctional& source) {
  TFunctional::Assign(source);
  const auto* s = dynamic_cast<const TFuncEx*>(&source);
  if (!s) return this;
  StoredClassName = s->StoredClassName;
  StoredParamTexts = s->StoredParamTexts;
  for (int32_t n = 1; n <= GetParamCount(); ++n) SetParamValue(n, TAtomValue::Clone(s->GetParamValue(n)));
  return this;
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
  if (!c) RaiseKxError("TIndexList.CheckIndex: неверный индекс"_cp);
  return std::unique_ptr<TFuncEx>(static_cast<TFuncEx*>(c->CreatePlain()));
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
