#pragma once
// A small declaration for tests, built the way metadata construction builds one: the 31 standard
// types, the standard attributes of classes (IDA 1-3 on "Класс", IDA 4 on "Стандартный класс"), and a
// few user classes with inheritance, a redefinition, a hole and deleted entities:
//
//   32 "Персона"    : "Стандартный класс"; IDA 1-4 inherited, 5 "Имя" (строка, sockets 1-3), 6 "Возраст"
//                     (Число, sockets 1-2)
//   33 "Сотрудник"  : "Персона"; IDA 1-5 inherited, 6 redefined (its sockets inherited), 7 "Должность",
//                     8 a hole, 9 "Старый" deleted
//   34 "Удаленный"  : "Стандартный класс", deleted
#include <memory>
#include <string_view>

#include "foundation/text.h"
#include "objmodel/declaration.h"
#include "values/kx_bitmap.h"

namespace kx::testing {

inline TAttr* AddTestAttr(TType& type, std::string_view name, TType* atype) {
  auto* attr = new TAttr(type.GetDeclaration());
  attr->Name = name;
  attr->AType = atype;
  TAttrRec rec;
  rec.Attr = attr;
  type.Attrs().Add(rec);
  return attr;
}

// An attribute added to the type and numbered by its place among the type's attributes.
inline TAttr* AddNumberedTestAttr(TType& type, std::string_view name, TType* atype) {
  TAttr* attr = AddTestAttr(type, name, atype);
  attr->IDA = type.Attrs().GetCount();
  return attr;
}

inline TSocket* AddTestSocket(TAttr& attr, int8_t priority = 0) {
  auto* socket = new TSocket(attr.GetDeclaration());
  socket->Priority = priority;
  TSocketRec rec;
  rec.Socket = socket;
  attr.Sockets().Add(rec);
  return socket;
}

// Every slot of the parent becomes an inherited record of the child (holes stay holes).
inline void InheritAttrs(TType& child, const TType& parent) {
  for (int32_t ida = 1; ida <= parent.Attrs().GetCount(); ++ida) {
    const TAttrRec& from = parent.Attrs().GetRecord(ida);
    TAttrRec rec;
    if (from.State == amrsHole) {
      rec.State = amrsHole;
    } else {
      rec.State = amrsInherited;
      rec.Attr = from.Attr;
      rec.SourceIDT = parent.IDT;
    }
    child.Attrs().Add(rec);
  }
}

inline TType* AddTestType(TDeclaration& decl, std::string_view name, uint8_t kind, TType* ancestor) {
  auto* type = new TType(&decl);
  type->name = name;
  type->kind = kind;
  if (ancestor) type->Ancestors.Add(ancestor);
  decl.Types().Add(type);
  return type;
}

// The 31 standard types with their icons, and the standard attributes of classes.
inline void AddStandardTestTypes(TDeclaration& d) {
  d.BuildingStandard = true;
  for (const TStandardTypeInfo& info : kStandardTypes) {
    TType* t = AddTestType(d, info.Name, info.Kind, info.Ancestor ? d.GetType(info.Ancestor) : nullptr);
    t->Exactness = info.Exactness;
    TKxImageAddress icon;
    SetImageAddress(icon, 0, info.Icon);
    t->SetIcon(MakeImageAddressCell(icon));
  }
  d.BuildingStandard = false;
  TType* classRoot = d.Types().GetClassRoot();
  AddTestAttr(*classRoot, kStdAttrTypeName, d.GetType(kIdtTypeOfData));
  AddTestAttr(*classRoot, kStdAttrDeletedName, d.GetType(kIdtLogic));
  AddTestAttr(*classRoot, kStdAttrObjectName, classRoot);
  InheritAttrs(*d.Types().GetSuperclassType(), *classRoot);
  TType* stdClass = d.Types().GetStandardClassRoot();
  InheritAttrs(*stdClass, *classRoot);
  AddTestAttr(*stdClass, kStdAttrSuperObjectName, d.Types().GetSuperclassType());
}

struct TTestDeclaration {
  std::unique_ptr<TDeclaration> Decl = std::make_unique<TDeclaration>();
  TType* Person = nullptr;
  TType* Employee = nullptr;
  TType* DeletedType = nullptr;

  TTestDeclaration() {
    TDeclaration& d = *Decl;
    AddStandardTestTypes(d);
    TType* stdClass = d.Types().GetStandardClassRoot();

    Person = AddTestType(d, "Персона"_cp, tkClass, stdClass);
    InheritAttrs(*Person, *stdClass);
    TAttr* name = AddTestAttr(*Person, "Имя"_cp, d.Types().GetStringType());
    for (int i = 0; i < 3; ++i) AddTestSocket(*name);
    TAttr* age = AddTestAttr(*Person, "Возраст"_cp, d.Types().GetNumberType());
    AddTestSocket(*age);
    AddTestSocket(*age);

    Employee = AddTestType(d, "Сотрудник"_cp, tkClass, Person);
    InheritAttrs(*Employee, *Person);
    std::unique_ptr<TAttr> redefined = age->CopyAsInherited();
    Employee->Attrs().SetAttr(6, redefined.release());
    Employee->Attrs().SetState(6, amrsRedefined);
    AddTestAttr(*Employee, "Должность"_cp, d.Types().GetStringType());
    TAttrRec hole;
    hole.State = amrsHole;
    Employee->Attrs().Add(hole);
    AddTestAttr(*Employee, "Старый"_cp, d.Types().GetStringType())->Deleted = true;

    DeletedType = AddTestType(d, "Удаленный"_cp, tkClass, stdClass);
    InheritAttrs(*DeletedType, *stdClass);
    DeletedType->Deleted = true;
  }
};

}  // namespace kx::testing
