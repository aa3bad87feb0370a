#pragma once
// The declaration of the value-view tests: the small test declaration of the object model
// (objmodel/tests/test_declaration.h) with two classes more.
//
//   35 "Адрес"     : "Класс"; IDA 1-3 inherited, 4 "Город" (строка). Kept embedded in documents.
//   36 "Документ"  : "Стандартный класс"; IDA 1-4 inherited, then
//        5 "Номер" (строка; the presentation attribute)      6 "Сумма" (Число)
//        7 "Автор" (a reference to "Персона")                  8 "Адрес" (an embedded "Адрес")
//        9 "Строки" (an array of three numbers)               10 "Период" (an interval of dates)
//       11 "Родитель" (a reference to "Документ"; the type's hierarchy attribute, paired with 12)
//       12 "Дети" (a list of references to "Документ" kept outside, paired with 11)
//       13 "Проведен" (Логика)                             14 "Основание" (a reference to "Документ")
//   37 "Узел"      : "Стандартный класс"; IDA 1-4 inherited, 5 "Вверх" (a reference to "Узел"; the
//                    hierarchy attribute, paired with 6), 6 "Вниз" (a reference to "Узел", paired with 5)
//   38 "Реестр"    : "Стандартный класс"; IDA 1-4 inherited, 5 "Ставки" (Число kept in list storage, keyed
//                    by Число), 6 "Заметки" (строка kept inside the object, keyed by Число)
// "Суперкласс" gets the trash attribute "_____dobjtrash" (IDA 4, a list of references kept in list
// storage, found by its GUID), as metadata construction makes it.
#include <cstdint>
#include <string>

#include "engine/dobj_trash.h"
#include "objmodel/tests/test_declaration.h"
#include "values/physics.h"

namespace kx::testing {

inline constexpr int32_t kDocNumber = 5, kDocSum = 6, kDocAuthor = 7, kDocAddress = 8, kDocLines = 9,
                         kDocPeriod = 10, kDocParent = 11, kDocChildren = 12, kDocPosted = 13, kDocBasis = 14;
inline constexpr int32_t kNodeUp = 5, kNodeDown = 6;
inline constexpr int32_t kRegisterRates = 5, kRegisterNotes = 6;
inline constexpr int32_t kAddressCity = 4;

struct TViewDeclaration : TTestDeclaration {
  TType* Address = nullptr;
  TType* Doc = nullptr;
  TType* Node = nullptr;
  TType* Register = nullptr;
  TTypes& Types() { return Decl->Types(); }

  TViewDeclaration() {
    TDeclaration& d = *Decl;
    TTypes& types = d.Types();
    // "Объект" and the superclass reference refer to objects kept outside.
    types.GetClassRoot()->GetAttr(kIdaObject)->Physic = PhysOutside;
    if (TAttr* super = types.GetStandardClassRoot()->GetAttr(kIdaSuperObject)) super->Physic = PhysOutside;
    TAttr* trash = AddTestAttr(*types.GetSuperclassType(), "_____dobjtrash", types.GetClassRoot());
    trash->Physic = PhysElementList2Outside;
    trash->GUID = std::string(kDObjTrashAttrGUID);
    Address = AddTestType(d, "Адрес"_cp, tkClass, types.GetClassRoot());
    InheritAttrs(*Address, *types.GetClassRoot());
    AddTestAttr(*Address, "Город"_cp, types.GetStringType());

    Doc = AddTestType(d, "Документ"_cp, tkClass, types.GetStandardClassRoot());
    InheritAttrs(*Doc, *types.GetStandardClassRoot());
    AddTestAttr(*Doc, "Номер"_cp, types.GetStringType());
    AddTestAttr(*Doc, "Сумма"_cp, types.GetNumberType());
    AddTestAttr(*Doc, "Автор"_cp, Person)->Physic = PhysOutside;
    AddTestAttr(*Doc, "Адрес"_cp, Address)->Physic = PhysSimple;
    TAttr* lines = AddTestAttr(*Doc, "Строки"_cp, types.GetNumberType());
    lines->Physic = PhysArray;
    lines->ElementCount = 3;
    AddTestAttr(*Doc, "Период"_cp, types.GetDateType())->Physic = PhysInterval;
    TAttr* parent = AddTestAttr(*Doc, "Родитель"_cp, Doc);
    parent->Physic = PhysOutside;
    TAttr* children = AddTestAttr(*Doc, "Дети"_cp, Doc);
    children->Physic = PhysElementList2Outside;
    parent->RelatedAttr = children;
    children->RelatedAttr = parent;
    Doc->InternalRelAttr = parent;
    AddTestAttr(*Doc, "Проведен"_cp, types.GetLogicType());
    AddTestAttr(*Doc, "Основание"_cp, Doc)->Physic = PhysOutside;

    Node = AddTestType(d, "Узел"_cp, tkClass, types.GetStandardClassRoot());
    InheritAttrs(*Node, *types.GetStandardClassRoot());
    TAttr* up = AddTestAttr(*Node, "Вверх"_cp, Node);
    TAttr* down = AddTestAttr(*Node, "Вниз"_cp, Node);
    up->Physic = down->Physic = PhysOutside;
    up->RelatedAttr = down;
    down->RelatedAttr = up;
    Node->InternalRelAttr = up;

    Register = AddTestType(d, "Реестр"_cp, tkClass, types.GetStandardClassRoot());
    InheritAttrs(*Register, *types.GetStandardClassRoot());
    TAttr* rates = AddTestAttr(*Register, "Ставки"_cp, types.GetNumberType());
    rates->Physic = PhysElementList2;
    rates->KeyType = types.GetNumberType();
    TAttr* notes = AddTestAttr(*Register, "Заметки"_cp, types.GetStringType());
    notes->Physic = PhysElementList1;
    notes->KeyType = types.GetNumberType();
  }
};

}  // namespace kx::testing
