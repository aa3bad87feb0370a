#pragma once
// A small model made through the real metadata constructor, for the dialogs that scan routes and apply
// sortings: the standard declaration with the standard functionals, and
//
//   "Отдел"     "Название" (строка), "Шифр" (строка), "Работники" (the list end of the staff relation), "Руководитель"
//               (-> Работник), "Смены" (list end of a transfer relation from "Смена", two elements)
//   "Работник"  "Имя" (строка), "Стаж" (Число), "Активен" (Логика), "Телефон" (array of two strings),
//               "Отдел" (the single end of the staff relation)
//   "Смена"     "Номер" (Число), "Отделы" (the transfer relation's array end)
//   "Адрес"     embedded in "Отдел" by "Отдел.Адрес" (an embedding of two elements; the other end
//               "Подразделение"): the interface attributes "Город" (строка) and "Строки" (array of two
//               strings, "Первая" and "Вторая"), and "Индекс" (Число), not an interface one
//
// published as the global constructor, with the outward object model open over it, in a headless main
// window with the system images and the configuration store (controls/tests/dialog_fixture.h).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "construction/meta_constructor.h"
#include "construction/relation.h"
#include "construction/route_scanner.h"
#include "construction/source_scaners.h"
#include "construction/struct_alteration.h"
#include "controls/controls_init.h"
#include "controls/tests/dialog_fixture.h"
#include "designdialogs/tests/design_model.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/type_plugins.h"
#include "objmodel/types.h"
#include "values/image_stores.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

namespace kx::test {

class RouteWorld : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    InitImageUnit();
    ImageMan().RegisterStore(std::make_unique<kx::testing::TMemoryImageStore>("System", "sys"), 2);
    InstallDefaultSysImages();
    DialogFixture::SetUp();
    StartDesignModel(constructor, [&] { BuildModel(); });
    published.emplace(constructor.get());
    GetOMGlobal().Init(1);
  }
  void TearDown() override {
    GetOMGlobal().Done();
    published.reset();
    constructor.reset();
    TFuncManager::Instance().Clear();
    DoneSourceManagerUnit();
    DoneRouteScanerUnit();
    DoneTypePluginsUnit();
    DoneMetaConstructorUnit();
    DoneMetaStructAlterationUnit();
    DialogFixture::TearDown();
    DoneImageUnit();
  }

  TTypes& Types() const { return constructor->GetTypes(); }
  TType& Dept() const { return *Types().GetType(dept); }
  TType& Worker() const { return *Types().GetType(worker); }
  TType& Shift() const { return *Types().GetType(shift); }
  TType& Address() const { return *Types().GetType(address); }
  // The live attribute of the type by its Windows-1251 name; fails the test when there is none.
  static int32_t IDA(const TType& type, std::string_view name) {
    TAttr* attr = type.FindAttrByName(name);
    EXPECT_NE(attr, nullptr) << type.name << "." << name;
    return attr ? attr->IDA : 0;
  }
  static int32_t OutFunc(std::string_view className) {
    return TFuncManager::Instance().IndexOfClassName(className, kFuncKindOutgoing);
  }

  std::unique_ptr<TMetaConstructor> constructor;
  std::optional<TScopedMetaConstructor> published;
  int32_t dept = 0, worker = 0, shift = 0, address = 0;

 private:
  void BuildModel() {
    TTypes& types = Types();
    const uint8_t classKind = types.GetType(31)->kind;
    auto attr = [&](int32_t IDT, std::string_view name, int32_t valueIDT, int32_t elements = 0,
                     std::string_view elementNames = "") {
      const TType& value = *types.GetType(valueIDT);
      constructor->CreateAttrObj(IDT, name, 0, value.Exactness, elementNames, elements, 0, nullptr, nullptr,
                                 elements ? 0x80 : 0, value);
    };
    dept = constructor->CreateTypeObj("Отдел"_cp, classKind, 31)->IDT;
    worker = constructor->CreateTypeObj("Работник"_cp, classKind, 31)->IDT;
    shift = constructor->CreateTypeObj("Смена"_cp, classKind, 31)->IDT;
    attr(dept, "Название"_cp, 10);
    attr(dept, "Шифр"_cp, 10);
    attr(worker, "Имя"_cp, 10);
    attr(worker, "Стаж"_cp, 14);
    attr(worker, "Активен"_cp, 4);
    attr(worker, "Телефон"_cp, 10, 2, "Дом\r\nРабота"_cp);
    attr(shift, "Номер"_cp, 14);
    constructor->CreateRelation(false, Worker(), 0, nullptr, 0, nullptr, 1, 0, rkSingle, "Работники"_cp,
                                "Отдел"_cp, Dept());
    constructor->CreateRelation(false, Dept(), 0, nullptr, 0, nullptr, 1, 0, rkSingle, "Руководимые"_cp,
                                "Руководитель"_cp, Worker());
    constructor->CreateRelation(false, Shift(), 0, nullptr, 0, nullptr, 2, 0, rkTransfer, "Смены"_cp,
                                "Отделы"_cp, Dept());
    address = constructor->CreateTypeObj("Адрес"_cp, classKind, 31)->IDT;
    attr(address, "Город"_cp, 10);
    attr(address, "Индекс"_cp, 14);
    attr(address, "Строки"_cp, 10, 2, "Первая\r\nВторая"_cp);
    for (std::string_view shown : {"Город"_cp, "Строки"_cp}) Address().FindAttrByName(shown)->EVisibility = 1;
    constructor->CreateRelation(false, Dept(), 0, nullptr, 0, nullptr, 2, 0, rkEmbedding, "Подразделение"_cp,
                                "Адрес"_cp, Address());
  }
};

}  // namespace kx::test
