// The constructor's operations on single attributes: creating them from a few arguments, setting one
// property, and the functionals that apply to an attribute.
#include <memory>
#include <vector>

#include "construction/decl_props.h"
#include "construction/meta_constructor.h"
#include "construction/virtual_attr.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// Binds a TVAttr to an existing attribute by address. The setters below share one pattern: bind,
// change Props, then Apply; a change to Props must come before that call.
std::unique_ptr<TVAttr> AttrOpsBound(TMetaConstructor* constructor, int32_t IDT, int32_t IDA) {
  return std::make_unique<TVAttr>(constructor, true, std::make_unique<TAttrAddr>(IDT, IDA));
}

}  // namespace

// Walks up the parent chain starting with the class itself, so a class counts as its own
// descendant. A null class gives false.
bool FuncClassDescendsFrom(const TClassInfo* funcClass, std::string_view className) {
  for (const TClassInfo* c = funcClass; c; c = c->Parent())
    if (c->Name() == className) return true;
  return false;
}

std::unique_ptr<TVAttr> TMetaConstructor::NewVAttr(int32_t IDT, std::string_view name, uint8_t store,
                                                   int16_t exactness, std::string_view elementNames,
                                                   int32_t elementCount, uint8_t keyComplex, const TType* keyType,
                                                   const TClassInfo* calcFuncClass, uint8_t physic,
                                                   const TType& declaredType) {
  // CreateNewAttr receives the type, physic, name and owner; the other properties go into Props
  // and must be set before Apply, which hands them over together.
  auto attr = TVAttr::CreateNewAttr(this, false, 0, declaredType, physic, name, std::make_unique<TTypeAddr>(IDT));
  TAttrProps& props = *attr->Props;
  props.SetKeyType(keyType ? std::make_unique<TTypeAddr>(keyType->IDT) : nullptr);
  props.KeyComplex = keyComplex;
  // Index 0 stands for no calculation; a given class is stored by its index among the incoming
  // functionals.
  props.SetFuncIndex(2, calcFuncClass ? TFuncManager::Instance().IndexOfClass(calcFuncClass, kFuncKindIncoming) : 0);
  props.ElementCount = elementCount;
  props.ElementNames = std::string(elementNames);
  props.Exactness = exactness;
  props.Store = store;
  attr->Apply();
  return attr;
}

void TMetaConstructor::AddAttr(int32_t IDT, std::string_view name, uint8_t store, int16_t exactness,
                               std::string_view elementNames, int32_t elementCount, uint8_t keyComplex,
                               const TType* keyType, const TClassInfo* calcFuncClass, uint8_t physic,
                               const TType& declaredType) {
  // The returned TVAttr is dropped at the end of this statement; this form suits callers that do
  // not need the new attribute.
  NewVAttr(IDT, name, store, exactness, elementNames, elementCount, keyComplex, keyType, calcFuncClass, physic,
           declaredType);
}

TAttr* TMetaConstructor::CreateAttrObj(int32_t IDT, std::string_view name, uint8_t store, int16_t exactness,
                                       std::string_view elementNames, int32_t elementCount, uint8_t keyComplex,
                                       const TType* keyType, const TClassInfo* calcFuncClass, uint8_t physic,
                                       const TType& declaredType) {
  auto attr = NewVAttr(IDT, name, store, exactness, elementNames, elementCount, keyComplex, keyType, calcFuncClass,
                       physic, declaredType);
  // The TVAttr dies on return, so the result is looked up in the declaration through its address,
  // which is read only after NewVAttr has applied the attribute.
  return attr->AttrAddr->GetAttr(*GetDeclaration());
}

TAttr* TMetaConstructor::CreateSimpleAttr(int32_t IDT, std::string_view name, uint8_t store, int16_t exactness,
                                          const TType& declaredType) {
  return CreateAttrObj(IDT, name, store, exactness, "", 0, 0, nullptr, nullptr, 0, declaredType);
}

void TMetaConstructor::SetInFunc(int32_t IDT, int32_t IDA, int funcKind, const TClassInfo* funcClass) {
  // Checked before binding, so a bad kind leaves the attribute untouched.
  if (funcKind < 1 || funcKind > 3) RaiseCaseOutOfRange("AFuncKind");
  auto attr = AttrOpsBound(this, IDT, IDA);
  // funcKind chooses which of the three places in Props is set; the class index is looked up among
  // incoming functionals whichever it is. A null class writes 0, which is how UnmakeUserVariable
  // removes the calculation.
  attr->Props->SetFuncIndex(funcKind, funcClass ? TFuncManager::Instance().IndexOfClass(funcClass, kFuncKindIncoming) : 0);
  attr->Apply();
}

void TMetaConstructor::SetStore(int32_t IDT, int32_t IDA, uint8_t store) {
  auto attr = AttrOpsBound(this, IDT, IDA);
  attr->Props->Store = store;
  attr->Apply();
}

void TMetaConstructor::SetExactness(int32_t IDT, int32_t IDA, int16_t exactness) {
  auto attr = AttrOpsBound(this, IDT, IDA);
  attr->Props->Exactness = exactness;
  attr->Apply();
}

void TMetaConstructor::SetAttrName(int32_t IDT, int32_t IDA, std::string_view name) {
  auto attr = AttrOpsBound(this, IDT, IDA);
  attr->Props->Name = std::string(name);
  attr->Apply();
}

void TMetaConstructor::HideAttr(int32_t IDT, int32_t IDA) {
  auto attr = AttrOpsBound(this, IDT, IDA);
  attr->Props->Hidden = true;
  attr->Apply();
}

std::unique_ptr<TInFuncDeclList> TMetaConstructor::GetInFuncsFor(const TFuncPnt& point, bool limiting) {
  const TFuncManager& registry = TFuncManager::Instance();
  const TFuncDelcList& decls = registry.GetInFuncDecls();
  auto list = std::make_unique<TInFuncDeclList>();
  // The 1-based index is shared by the declaration list and the class registry, so one number
  // serves both lookups and the applicability test.
  for (int32_t index = 1; index <= decls.GetCount(); ++index) {
    const TClassInfo* funcClass = registry.GetClass(kFuncKindIncoming, index);
    // Keeps one side of a split: with limiting true only TLimitIncomingFunc and its descendants
    // pass, with false only the other classes.
    if (!funcClass || FuncClassDescendsFrom(funcClass, "TLimitIncomingFunc") != limiting) continue;
    if (!IsFuncApplicable(point, index, false, true)) continue;
    list->Add(dynamic_cast<const TInFuncDecl*>(&decls.GetDecl(index)));
  }
  return list;
}

bool TMetaConstructor::IsOutFuncApplicable(uint8_t physic, const TType& type, int32_t index) {
  const TFuncDelcList& decls = TFuncManager::Instance().GetOutFuncDecls();
  if (index < 1 || index > decls.GetCount()) return false;
  const auto* decl = dynamic_cast<const TOutFuncDecl*>(&decls.GetDecl(index));
  if (!decl) return false;
  const TType* standard = GetTypes().GetType(decl->SourceType);
  // The type itself or a descendant of the declared source type will do; the physic is tested only
  // after that.
  if (!standard || !(&type == standard || type.InheritsFrom(standard))) return false;
  return TMetaStructAlteration::PhysicsAllowed(physic, decl->KindMask);
}

// Copies the legal and taboo value types of a relation base list to the sorting attributes built
// on it, then repeats this in the child types. A type where IDA is absent, a hole, deleted or not
// such a list ends its branch, so its descendants are not reached through it.
void TMetaConstructor::SpreadValueTypes(TType& type, int32_t IDA) {
  const TAttr* base = type.HasAttrSlot(IDA) && type.Attrs().GetState(IDA) != amrsHole ? type.GetAttr(IDA) : nullptr;
  if (!base || base->Deleted || !IsRelationBaseList(*base)) return;
  for (TAttr* sorting = nullptr; type.NextAttr(sorting);) {
    if (sorting->Deleted || !IsSortingAttr(*sorting)) continue;
    const TAttr* sorted = GetSortingBase(type, sorting->IDA);
    if (!sorted || sorted->IDA != IDA) continue;
    // Skipping equal sets avoids a needless Apply, which matters because SpreadAllValueTypes can
    // reach the same type repeatedly.
    if (sorting->VTL_LEGAL.SameSet(base->VTL_LEGAL) && sorting->VTL_TABOO.SameSet(base->VTL_TABOO)) continue;
    auto bound = AttrOpsBound(this, type.IDT, sorting->IDA);
    bound->Props->VTL_LEGAL.LoadFromTypeList(&base->VTL_LEGAL);
    bound->Props->VTL_TABOO.LoadFromTypeList(&base->VTL_TABOO);
    bound->Apply();
  }
  // The children are collected first, so the walk over them is finished before the recursion
  // starts applying changes.
  std::vector<TType*> children;
  for (TType* child = nullptr; type.NextChildType(child);) children.push_back(child);
  for (TType* child : children) SpreadValueTypes(*child, IDA);
}

// Starts a spread from every live attribute of every live type. Attributes that are not relation
// base lists need no filter here, since SpreadValueTypes returns at once for them. A child type
// may be visited through its ancestor and again on its own turn, which also covers branches where
// the ancestor's walk stopped.
void TMetaConstructor::SpreadAllValueTypes() {
  TTypes& types = GetTypes();
  for (int32_t idt = 1; idt <= types.GetCount(); ++idt) {
    TType* type = types.GetType(idt);
    if (!type || type->Deleted) continue;
    for (int32_t ida = 1; ida <= type->Attrs().GetCount(); ++ida) {
      if (type->Attrs().GetState(ida) == amrsHole) continue;
      const TAttr* attr = type->GetAttr(ida);
      if (attr && !attr->Deleted) SpreadValueTypes(*type, ida);
    }
  }
}

uint8_t TMetaConstructor::GetParamSourceKinds(int32_t index, int32_t param) {
  const TClassInfo* funcClass = TFuncManager::Instance().GetClass(kFuncKindIncoming, index);
  // The name must match exactly, so a class derived from TInFunc_Direct gets 3, as does an index
  // with no class. For TInFunc_Direct itself the parameter decides, and one not listed, such as 3,
  // gives 0.
  if (!funcClass || funcClass->Name() != "TInFunc_Direct") return 3;
  switch (param) {
    case 1:
    case 4: return 1;
    case 2: return 8;
    case 5: return 4;
    default: return 0;
  }
}

}  // namespace kx
