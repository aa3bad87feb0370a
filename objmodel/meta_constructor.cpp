/*
 * Supplies the shared base of the metadata constructor and publishes the one global instance.
 * Operations that can be composed from the virtual primitives, such as finding the opposite
 * attribute or listing the applicable functionals, are done here; the rest raise until a derived
 * class overrides them. A registered factory makes an instance, and publishing it is a separate
 * step left to the caller.
 */
#include "objmodel/meta_constructor.h"

#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"

namespace kx {

namespace {

TOMMetaConstructor* gConstructor = nullptr;
TMetaConstructorFactory gFactory = nullptr;

}  // namespace

TOMMetaConstructor::TOMMetaConstructor()
    : TComponent(nullptr), OnReplaced(new TSignal(this)), OnRolledBack(new TSignal(this)), OnChanged(new TSignal(this)) {}

TOMMetaConstructor::~TOMMetaConstructor() {
  // A constructor that was already replaced must not clear the pointer to its successor, hence the
  // comparison.
  if (gConstructor == this) gConstructor = nullptr;
}

namespace {

// Being noreturn, it lets the operations below that have a result end without a return statement.
[[noreturn]] void RaiseSeamNotBuilt(std::string_view operation) {
  RaiseKxError(std::string("Не реализовано: "_cp) + std::string(operation));
}

}  // namespace

std::unique_ptr<TDeclaration> TOMMetaConstructor::CreateStandardDeclaration() {
  RaiseSeamNotBuilt("TMetaConstructor.CreateStandardDeclaration");
}

void TOMMetaConstructor::SetOutFuncLinkBits(int32_t, const TAttr&, TSocket&) {
  RaiseSeamNotBuilt("TMetaConstructor.SetOutFuncLinkBits");
}

bool TOMMetaConstructor::IsOutFuncApplicable(uint8_t, const TType&, int32_t) {
  RaiseSeamNotBuilt("TMetaConstructor.IsOutFuncApplicable");
}

std::vector<const TOutFuncDecl*> TOMMetaConstructor::GetOutFuncsFor(uint8_t physic, const TType& type) {
  const TFuncDelcList& decls = TFuncManager::Instance().GetOutFuncDecls();
  std::vector<const TOutFuncDecl*> list;
  // Registration numbers start at 1, so with three declarations the loop asks for 1, 2 and 3. An
  // empty registry gives an empty list without calling IsOutFuncApplicable.
  for (int32_t index = 1; index <= decls.GetCount(); ++index) {
    if (!IsOutFuncApplicable(physic, type, index)) continue;
    if (const auto* decl = dynamic_cast<const TOutFuncDecl*>(&decls.GetDecl(index))) list.push_back(decl);
  }
  return list;
}

TAttr* TOMMetaConstructor::GetSortingBaseAttr(int32_t, const TAttr&) {
  RaiseSeamNotBuilt("TMetaConstructor.GetSortingBaseAttr");
}

TAttr* TOMMetaConstructor::GetOppositeAttr(int32_t IDT, const TAttr& attr) {
  const int32_t oppositeIDA = GetOppositeIDAByIDT(IDT, attr.IDA);
  const TType* valueType = attr.GetValueType();
  // An IDA of 0, an attribute without a value type and a failed lookup all end in the same error,
  // so the caller never receives null.
  TAttr* opposite = oppositeIDA != 0 && valueType ? valueType->GetAttr(oppositeIDA) : nullptr;
  if (!opposite) RaiseKxError(kNoOppositeAttr);
  return opposite;
}

TSocketFarEnd TOMMetaConstructor::GetSocketFarEnd(int32_t, const TAttr&, const TSocket&) {
  RaiseSeamNotBuilt("TMetaConstructor.GetSocketFarEnd");
}

bool TOMMetaConstructor::FindSorting(int32_t, const TAttr&, const TAttr*, const TAttr*, TSortingInfo&) {
  RaiseSeamNotBuilt("TMetaConstructor.FindSorting");
}

TAttr* TOMMetaConstructor::GetSortingKeyAttr(int32_t, const TAttr&) {
  RaiseSeamNotBuilt("TMetaConstructor.GetSortingKeyAttr");
}

std::unique_ptr<TMetaRoute> TOMMetaConstructor::CreateSocketMetaRoute(const TType&, const TAttr&, const TSocket&) {
  RaiseSeamNotBuilt("TMetaConstructor.CreateSocketMetaRoute");
}

std::string TOMMetaConstructor::GetMetaRouteText(const TType& start, const TMetaRoute& route) {
  // The kx:: qualifier is needed: inside the class the plain name finds this member instead of the
  // free function.
  return kx::GetMetaRouteText(&start, &route);
}

TOMMetaConstructor* GetMetaConstructor() { return gConstructor; }
TOMMetaConstructor* SetMetaConstructor(TOMMetaConstructor* constructor) {
  // After the swap the parameter holds the previous instance, which is returned and not freed.
  std::swap(gConstructor, constructor);
  return constructor;
}

void SetMetaConstructorFactory(TMetaConstructorFactory factory) { gFactory = factory; }

TOMMetaConstructor* CreateMetaConstructor() {
  if (!gFactory) RaiseKxError("Конструктор метаданных не зарегистрирован"_cp);
  return gFactory();
}

}  // namespace kx
