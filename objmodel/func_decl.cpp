/*
 * Keeps the lists of functional declarations and parameters, and decides whether an incoming
 * functional fits a point. Numbers are 1-based while the vectors are 0-based, so the getters check
 * N and then read slot N - 1. The owning lists write that same number into the item's Index.
 */
#include "objmodel/func_decl.h"

#include "foundation/errors.h"
#include "foundation/index_list.h"
#include "foundation/text.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/types.h"

namespace kx {

namespace {

template <class TList>
void CheckIndex(const TList& list, int32_t n) {
  if (n < 1 || n > list.GetCount()) RaiseBadListIndex();
}
}  // namespace

TInParam& TInParamList::AddParam(std::string_view name, std::string_view hint, bool multi, bool listParam,
                                 int32_t* index) {
  auto param = std::make_unique<TInParam>();
  param->Name = name;
  param->Hint = hint;
  param->Multi = multi ? 1 : 0;
  param->ListParam = listParam ? 1 : 0;
  params_.push_back(std::move(param));
  TInParam& added = *params_.back();
  // Taken after the push, so the first parameter gets 1.
  added.Index = GetCount();
  if (index) *index = added.Index;
  return added;
}

TInParam& TInParamList::GetParam(int32_t n) const {
  CheckIndex(*this, n);
  return *params_[static_cast<size_t>(n - 1)];
}

bool TInFuncDecl::IsApplicable(const TFuncPnt& point) const {
  // A matching standard type settles the answer as true, but a mismatch does not settle it as
  // false: the class is still asked below.
  if (ValueType != 0 && point.GetAttr()) {
    const TType* valueType = point.GetValueType();
    const TType* standard = point.StdType(ValueType);
    if (valueType && standard && valueType->InheritsFrom(standard)) return true;
  }
  // The InheritsFrom test is what makes the static_cast of the probe valid.
  if (!FuncClass || !FuncClass->CanCreatePlain() || !FuncClass->InheritsFrom(TIncomingFunc::StaticClass()))
    return false;
  std::unique_ptr<TObject> probe(FuncClass->CreatePlain());
  return static_cast<const TIncomingFunc&>(*probe).IsApplicableTo(point);
}

TFuncDecl& TFuncDelcList::Add(std::unique_ptr<TFuncDecl> decl) {
  decls_.push_back(std::move(decl));
  TFuncDecl& added = *decls_.back();
  added.Index = GetCount();
  return added;
}

TFuncDecl& TFuncDelcList::GetDecl(int32_t n) const {
  CheckIndex(*this, n);
  return *decls_[static_cast<size_t>(n - 1)];
}

TFuncDecl& TFuncDelcList::Replace(int32_t n, std::unique_ptr<TFuncDecl> decl) {
  CheckIndex(*this, n);
  // Index is rewritten because the declaration arrives without knowing which position it will
  // take.
  decl->Index = n;
  decls_[static_cast<size_t>(n - 1)] = std::move(decl);
  return *decls_[static_cast<size_t>(n - 1)];
}

const TInFuncDecl* TInFuncDeclList::GetDecl(int32_t n) const {
  CheckIndex(*this, n);
  return decls_[static_cast<size_t>(n - 1)];
}

}  // namespace kx
