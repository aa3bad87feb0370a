#pragma once
// The outward object model over the test declaration and the test constructor, for the scenario tests
// that work with addresses, variables and values. A few entities are added to the declaration:
//   35 "Клиент"  : "Стандартный класс"; "Имя" (строка), "Телефон" (array of strings, elements "Дом",
//                  "" and "Работа")
//   36 "X(1)"    : "Стандартный класс"; "Код" (строка)
//   37 "Заказ"   : "Стандартный класс"; "Покупатель" (a direct relation end to "Клиент"), "a.b" (a
//                  direct relation end to "X(1)"), "Имя" (строка), "Заказы" (a backward end to
//                  "Клиент"), "Клиенты" (an array of direct relation ends to "Клиент", elements
//                  "Первый", "Второй")
//   38 "Спецзаказ" : "Заказ", every attribute inherited
// Every entity gets a UID (the declaration registers it), so addresses convert by UID.
#include <memory>
#include <string>

#include "objmodel/declaration.h"
#include "objmodel/om_entities.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/clock.h"
#include "platform/tests/temp_folder.h"
#include "values/typed_values.h"

namespace kx::test {

class TOMFixture {
 public:
  TOMFixture() : constructor(td.Decl.get()) {
    TDeclaration& d = *td.Decl;
    TType* stdClass = d.Types().GetStandardClassRoot();
    Client = testing::AddTestType(d, "Клиент"_cp, tkClass, stdClass);
    testing::InheritAttrs(*Client, *stdClass);
    ClientName = testing::AddTestAttr(*Client, "Имя"_cp, d.Types().GetStringType());
    Phone = testing::AddTestAttr(*Client, "Телефон"_cp, d.Types().GetStringType());
    Phone->Physic = 0x80;
    Phone->ElementCount = 3;
    Phone->ElementNames = {std::string("Дом"_cp), "", std::string("Работа"_cp)};
    X = testing::AddTestType(d, "X(1)", tkClass, stdClass);
    testing::InheritAttrs(*X, *stdClass);
    testing::AddTestAttr(*X, "Код"_cp, d.Types().GetStringType());
    Order = testing::AddTestType(d, "Заказ"_cp, tkClass, stdClass);
    testing::InheritAttrs(*Order, *stdClass);
    OrderClient = testing::AddTestAttr(*Order, "Покупатель"_cp, Client);
    OrderClient->X1 = testing::RelationWord(kRelRoleBase, 0, rkSingle, 1);
    OrderX = testing::AddTestAttr(*Order, "a.b", X);
    OrderX->X1 = testing::RelationWord(kRelRoleBase, 0, rkSingle, 1);
    OrderName = testing::AddTestAttr(*Order, "Имя"_cp, d.Types().GetStringType());
    Orders = testing::AddTestAttr(*Order, "Заказы"_cp, Client);
    Orders->X1 = testing::RelationWord(kRelRoleBase, 1, rkSingle, 2);
    Clients = testing::AddTestAttr(*Order, "Клиенты"_cp, Client);
    Clients->X1 = testing::RelationWord(kRelRoleBase, 0, rkSingle, 1);
    Clients->Physic = 0x80;
    Clients->ElementCount = 2;
    Clients->ElementNames = {std::string("Первый"_cp), std::string("Второй"_cp)};
    SubOrder = testing::AddTestType(d, "Спецзаказ"_cp, tkClass, Order);
    testing::InheritAttrs(*SubOrder, *Order);
    RegisterOMAddrClasses();
    SetMetaConstructor(&constructor);
    platform::SetClock(&clock);
    GetOMGlobal().Init(1);
  }
  ~TOMFixture() {
    GetOMGlobal().Done();
    SetMetaConstructor(nullptr);
    platform::SetClock(nullptr);
  }

  TOMGlobal& om = GetOMGlobal();
  kx::testing::TempFolder tmp;
  kx::testing::TTestDeclaration td;
  kx::testing::TTestConstructor constructor;
  platform::TFixedClock clock{{2026, 12, 12, 10, 0, 0}};
  TType* Client = nullptr;
  TType* X = nullptr;
  TType* Order = nullptr;
  TAttr* ClientName = nullptr;
  TAttr* Phone = nullptr;
  TAttr* OrderClient = nullptr;
  TAttr* OrderX = nullptr;
  TAttr* OrderName = nullptr;
  TAttr* Orders = nullptr;
  TAttr* Clients = nullptr;
  TType* SubOrder = nullptr;
};

}  // namespace kx::test
