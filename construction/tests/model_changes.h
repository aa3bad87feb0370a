#pragma once
// Model changes for tests that apply one change of the object model to a declaration that already
// holds data: each row applies its change inside an open modification session of the constructor and
// says what the declaration read back from the metadata file must show. The base model has a class
// with attributes of every value kind (single, array, list, reference) and a descendant class.
//
// The rows run over the declaration and its metadata file (model_changes_test.cpp) and over a stored
// base (stored_base_test.cpp: objects of each class with values in every attribute, one change,
// everything made again from the working folder, every object read back). Every later change of the
// model adds its rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "construction/decl_props.h"
#include "construction/meta_constructor.h"
#include "construction/relation.h"
#include "construction/sorting.h"
#include "construction/struct_alteration.h"
#include "construction/virtual_attr.h"
#include "construction/virtual_meta.h"
#include "foundation/text.h"
#include "objmodel/declaration.h"

namespace kx::testing {

// Персона (IDT 32): Имя single (IDA 5), Телефоны array of 3 (6), Контакты list (7), Начальник a
// reference to Персона kept outside (8); each keeps its value at the IDV equal to its IDA, clear of the standard
// class attributes (IDA 1-4, no IDV: their values live at their IDA). Сотрудник (33) adds Должность (9). Сумма (34) is a user number type, and
// Счёт (35) keeps an Итог of it. Фирма (36) declares Название at 9, and Клиент (37) descends from
// Персона and Фирма, so it holds attributes of two declarers. Заметки (40) is a plain user class whose
// Текст (5) may become a user variable: Лок (38) is the local variables type of the users' class (39).
inline constexpr const char* kModelChangeBase =
    "type Персона : 31 cid=2\n"
    "  attr Имя : строка idv=5\n"
    "  attr Телефоны : строка array=3 idv=6\n"
    "  attr Контакты : строка list idv=7\n"
    "  attr Начальник : Персона physic=8 idv=8\n"
    "type Сотрудник : Персона\n"
    "  attr Должность : строка idv=9\n"
    "type Сумма : Число cid=3\n"
    "type Счёт : 31\n"
    "  attr Итог : Сумма idv=5\n"
    "type Фирма : 31\n"
    "  hole\n"
    "  hole\n"
    "  hole\n"
    "  hole\n"
    "  attr Название : строка idv=5\n"
    "type Клиент : Персона, Фирма\n"
    "type Лок : 29 guid={741162BB-3366-4247-BB31-4A8A34DE6A7C}\n"
    "type Пользователи : 29 guid={EEFF6B86-A740-4C82-B4CE-B7D04E644032}\n"
    "  attr Переменные : Лок guid={27070BF3-5C2C-4D17-ADCC-1812BA9F392A}\n"
    "type Заметки : 29\n"
    "  hole\n"
    "  attr Текст : строка idv=5\n";

// The same model made through the constructor's operations over the standard declaration
// (BuildThroughConstructor): the same IDTs and IDAs (Фирма's Название moved up to 9, Заметки's Текст to
// 5), the standard attributes as the constructor makes them ("Объект" a reference), and each class under
// "Стандартный класс" listed in a list of its objects on the superclass.
inline constexpr const char* kModelChangeBaseMade =
    "type Персона : 31\n"
    "  attr Имя : строка\n"
    "  attr Телефоны : строка array=3\n"
    "  attr Контакты : строка list\n"
    "  attr Начальник : Персона physic=8\n"
    "type Сотрудник : Персона\n"
    "  attr Должность : строка\n"
    "type Сумма : Число\n"
    "type Счёт : 31\n"
    "  attr Итог : Сумма\n"
    "type Фирма : 31\n"
    "  attr Название : строка at=9\n"
    "type Клиент : Персона, Фирма\n"
    "type Лок : 29 guid={741162BB-3366-4247-BB31-4A8A34DE6A7C}\n"
    "type Пользователи : 29 guid={EEFF6B86-A740-4C82-B4CE-B7D04E644032}\n"
    "  attr Переменные : Лок guid={27070BF3-5C2C-4D17-ADCC-1812BA9F392A}\n"
    "type Заметки : 29\n"
    "  attr Текст : строка at=5\n";

inline constexpr int32_t kChangePerson = 32;
inline constexpr int32_t kChangeEmployee = 33;
inline constexpr int32_t kChangeName = 5;
inline constexpr int32_t kChangeOwnAttr = 9;
inline constexpr int32_t kChangeSum = 34;
inline constexpr int32_t kChangeAccount = 35;
inline constexpr int32_t kChangePhones = 6;
inline constexpr int32_t kChangeContacts = 7;
inline constexpr int32_t kChangeFirm = 36;
inline constexpr int32_t kChangeClient = 37;
inline constexpr int32_t kChangeNotes = 40;

// The virtual attribute of (IDT, IDA) loaded, changed and applied.
inline void ChangeThroughVirtualAttr(TMetaConstructor& c, int32_t idt, int32_t ida,
                                     const std::function<void(TAttrProps&)>& change) {
  TVAttr attr(&c, true, std::make_unique<TAttrAddr>(idt, ida));
  change(*attr.Props);
  attr.Apply();
}

// The IDA of the live attribute of that name in the type as the constructor has it now: the rows find
// their attributes by name, so they apply as well after other changes of the model.
inline int32_t ChangeIDA(TMetaConstructor& c, int32_t idt, std::string_view name) {
  const TAttr* attr = c.GetTypes().GetType(idt)->FindAttrByName(name);
  if (!attr) throw std::invalid_argument("no attribute " + ToUtf8(name) + " in type " + std::to_string(idt));
  return attr->IDA;
}

struct TModelChange {
  const char* Name;
  // Runs inside the constructor's open session.
  std::function<void(TMetaConstructor&)> Apply;
  // The declaration as the metadata file keeps it after the applied session.
  std::function<void(const TDeclaration&)> Check;
  // Attributes (by name) that read empty on the objects stored before the change; every other value
  // reads as it was.
  std::vector<std::string> ReadEmpty = {};
  // How the values an object showed before the change (by attribute name) are shown after it; none:
  // as they were.
  std::function<void(std::map<std::string, std::string>&)> Seen = {};
};

// One above the longest attribute map of the type and its descendants: where a move may land.
inline int32_t FreeIDAFor(const TType& type) {
  int32_t highest = type.Attrs().GetCount();
  for (TType* child = nullptr; type.NextChildType(child);) highest = std::max(highest, FreeIDAFor(*child) - 1);
  return highest + 1;
}

inline std::vector<TModelChange> ModelChanges() {
  return {
      {"a new attribute",
       [](TMetaConstructor& c) {
         TAttrProps props;
         props.Init("Примечание"_cp, 0, 0, *c.GetTypes().GetStringType());
         c.Alteration().CreateAttr(kChangePerson, props, FreeIDAFor(*c.GetTypes().GetType(kChangePerson)), nullptr);
       },
       [](const TDeclaration& d) {
         const TType& employee = *d.GetType(kChangeEmployee);
         const TAttr* added = employee.FindAttrByName("Примечание"_cp);
         ASSERT_NE(added, nullptr);
         EXPECT_EQ(added, d.GetType(kChangePerson)->GetAttr(added->IDA));
         EXPECT_EQ(added->IDA, kChangeOwnAttr + 1);
         EXPECT_EQ(employee.Attrs().GetState(added->IDA), amrsInherited);
         // Each class numbers its value slots on from its own highest.
         EXPECT_EQ(d.GetType(kChangePerson)->Attrs().GetOrder(added->IDA), 9);
         EXPECT_EQ(employee.Attrs().GetOrder(added->IDA), 10);
       },
       {std::string("Примечание"_cp)}},
      {"a deleted attribute, then a new one of the same name",
       [](TMetaConstructor& c) {
         TMetaStructAlteration& alteration = c.Alteration();
         TType& person = *c.GetTypes().GetType(kChangePerson);
         alteration.DeleteAttr(person, ChangeIDA(c, kChangePerson, "Имя"_cp));
         TAttrProps props;
         props.Init("Имя"_cp, 0, 0, *c.GetTypes().GetStringType());
         alteration.CreateAttr(kChangePerson, props, FreeIDAFor(person), nullptr);
       },
       [](const TDeclaration& d) {
         const TType& person = *d.GetType(kChangePerson);
         EXPECT_TRUE(person.Attrs().GetAttr(kChangeName)->Deleted);
         const TAttr* made = person.FindAttrByName("Имя"_cp);
         ASSERT_NE(made, nullptr);
         EXPECT_EQ(made->IDA, kChangeOwnAttr + 1);
         EXPECT_EQ(person.Attrs().GetOrder(made->IDA), 9);  // the deleted one keeps its slot and IDV
         EXPECT_EQ(d.GetType(kChangeEmployee)->GetAttr(made->IDA), made);
       },
       {std::string("Имя"_cp)}},
      {"a moved attribute",
       [](TMetaConstructor& c) {
         TType& person = *c.GetTypes().GetType(kChangePerson);
         c.Alteration().MoveAttr(person, ChangeIDA(c, kChangePerson, "Имя"_cp), FreeIDAFor(person));
       },
       [](const TDeclaration& d) {
         for (int32_t idt : {kChangePerson, kChangeEmployee}) {
           const TType& type = *d.GetType(idt);
           const TAttr* moved = type.FindAttrByName("Имя"_cp);
           ASSERT_NE(moved, nullptr);
           EXPECT_EQ(moved->IDA, kChangeOwnAttr + 1);
           EXPECT_EQ(type.Attrs().GetOrder(moved->IDA), 5);
           EXPECT_EQ(type.Attrs().GetState(kChangeName), amrsHole);
         }
       }},
      {"a type property carried down",
       [](TMetaConstructor& c) {
         TTypeProps props;
         props.LoadFrom(*c.GetTypes().GetType(kChangePerson));
         props.IOMask = "!";
         c.Alteration().SetTypeProps(kChangePerson, props);
       },
       [](const TDeclaration& d) {
         EXPECT_EQ(d.GetType(kChangePerson)->IOMask, "!");
         EXPECT_EQ(d.GetType(kChangeEmployee)->IOMask, "!");
         for (int32_t ida = kChangeName; ida <= kChangeOwnAttr; ++ida)
           EXPECT_EQ(d.GetType(kChangeEmployee)->Attrs().GetOrder(ida), ida);
       }},
      {"a user type renamed with a new exactness",
       [](TMetaConstructor& c) {
         auto type = TVType::CreateForIDT(&c, true, kChangeSum);
         type->Props->name = "Деньги"_cp;
         type->Props->Exactness = 4;
         type->Apply();
       },
       [](const TDeclaration& d) {
         const TType& sum = *d.GetType(kChangeSum);
         EXPECT_EQ(sum.name, "Деньги"_cp);
         EXPECT_EQ(sum.Exactness, 4);
         EXPECT_EQ(d.Types().FindByName("Сумма"_cp), nullptr);
       }},
      {"an attribute added through the virtual attribute",
       [](TMetaConstructor& c) {
         TVAttr::CreateNewAttr(&c, true, 0, *c.GetTypes().GetStringType(), 0, "Заметка"_cp,
                               std::make_unique<TTypeAddr>(kChangePerson));
       },
       [](const TDeclaration& d) {
         const TAttr* added = d.GetType(kChangeEmployee)->FindAttrByName("Заметка"_cp);
         ASSERT_NE(added, nullptr);
         EXPECT_EQ(added->IDA, kChangeOwnAttr + 1);
         EXPECT_EQ(d.GetType(kChangePerson)->GetAttr(added->IDA), added);
         EXPECT_NE(d.GetType(kChangePerson)->Attrs().GetOrder(added->IDA), 0);
       },
       {std::string("Заметка"_cp)}},
      {"an attribute renamed through the virtual attribute",
       [](TMetaConstructor& c) {
         ChangeThroughVirtualAttr(c, kChangePerson, ChangeIDA(c, kChangePerson, "Имя"_cp), [](TAttrProps& p) { p.Name = "ФИО"_cp; });
       },
       [](const TDeclaration& d) {
         for (int32_t idt : {kChangePerson, kChangeEmployee})
           EXPECT_EQ(d.GetType(idt)->GetAttr(kChangeName)->Name, "ФИО"_cp);
         EXPECT_EQ(d.GetType(kChangePerson)->FindAttrByName("Имя"_cp), nullptr);
       },
       {},
       [](std::map<std::string, std::string>& values) {
         auto found = values.find(std::string("Имя"_cp));
         if (found == values.end()) return;
         values[std::string("ФИО"_cp)] = found->second;
         values.erase(found);
       }},
      {"a value type changed through the virtual attribute",
       [](TMetaConstructor& c) {
         ChangeThroughVirtualAttr(c, kChangeAccount, ChangeIDA(c, kChangeAccount, "Итог"_cp),
                                  [](TAttrProps& p) { p.SetAType(std::make_unique<TTypeAddr>(15)); });
       },
       [](const TDeclaration& d) { EXPECT_EQ(d.GetType(kChangeAccount)->GetAttr(kChangeName)->AType->IDT, 15); }},
      {"a key type given through the virtual attribute",
       [](TMetaConstructor& c) {
         ChangeThroughVirtualAttr(c, kChangePerson, ChangeIDA(c, kChangePerson, "Контакты"_cp),
                                  [](TAttrProps& p) { p.SetKeyType(std::make_unique<TTypeAddr>(10)); });
       },
       [](const TDeclaration& d) {
         for (int32_t idt : {kChangePerson, kChangeEmployee})
           EXPECT_EQ(GetTypeID(d.GetType(idt)->GetAttr(kChangeContacts)->KeyType), 10);
       }},
      {"an element count reduced through the virtual attribute",
       [](TMetaConstructor& c) {
         ChangeThroughVirtualAttr(c, kChangePerson, ChangeIDA(c, kChangePerson, "Телефоны"_cp), [](TAttrProps& p) { p.ElementCount = 2; });
       },
       [](const TDeclaration& d) {
         for (int32_t idt : {kChangePerson, kChangeEmployee})
           EXPECT_EQ(d.GetType(idt)->GetAttr(kChangePhones)->ElementCount, 2);
       },
       {},
       // The third element stays stored but is no longer shown.
       [](std::map<std::string, std::string>& values) {
         auto found = values.find(std::string("Телефоны"_cp));
         if (found == values.end()) return;
         const size_t second = found->second.find('|', found->second.find('|') + 1);
         if (second != std::string::npos) found->second.resize(second);
       }},
      // Персона's Имя and Фирма's Название, both held by Клиент, become one number above every map of
      // their declarers: each declarer answers there with its own attribute and IDV.
      {"two attributes merged into one number",
       [](TMetaConstructor& c) {
         c.MergeAttrs(kChangeClient, ChangeIDA(c, kChangeClient, "Имя"_cp), ChangeIDA(c, kChangeClient, "Название"_cp));
       },
       [](const TDeclaration& d) {
         const int32_t merged = kChangeOwnAttr + 1;
         for (int32_t idt : {kChangePerson, kChangeEmployee}) {
           const TType& type = *d.GetType(idt);
           ASSERT_NE(type.GetAttr(merged), nullptr);
           EXPECT_EQ(type.GetAttr(merged)->Name, "Имя"_cp);
           EXPECT_EQ(type.Attrs().GetOrder(merged), kChangeName);
           EXPECT_EQ(type.Attrs().GetState(kChangeName), amrsHole);
         }
         const TType& firm = *d.GetType(kChangeFirm);
         ASSERT_NE(firm.GetAttr(merged), nullptr);
         EXPECT_EQ(firm.GetAttr(merged)->Name, "Название"_cp);
         EXPECT_EQ(firm.Attrs().GetOrder(merged), kChangeName);
         EXPECT_NE(d.GetType(kChangeClient)->GetAttr(merged), nullptr);
       }},
      // Персона's Имя merged with Сотрудник's own Должность: Персона (and Клиент) answer with Имя at the
      // new number, Сотрудник redefines it with its Должность and keeps its IDV, so an employee shows
      // its Должность there and no Имя any more.
      {"an ancestor's attribute merged with the descendant's own",
       [](TMetaConstructor& c) {
         c.MergeAttrs(kChangeEmployee, ChangeIDA(c, kChangeEmployee, "Имя"_cp), ChangeIDA(c, kChangeEmployee, "Должность"_cp));
       },
       [](const TDeclaration& d) {
         const int32_t merged = kChangeOwnAttr + 1;
         const TType& person = *d.GetType(kChangePerson);
         const TType& employee = *d.GetType(kChangeEmployee);
         ASSERT_NE(person.GetAttr(merged), nullptr);
         EXPECT_EQ(person.GetAttr(merged)->Name, "Имя"_cp);
         EXPECT_EQ(person.Attrs().GetOrder(merged), kChangeName);
         ASSERT_NE(employee.GetAttr(merged), nullptr);
         EXPECT_EQ(employee.GetAttr(merged)->Name, "Должность"_cp);
         EXPECT_EQ(employee.Attrs().GetState(merged), amrsRedefined);
         EXPECT_EQ(employee.Attrs().GetOrder(merged), kChangeOwnAttr);
         EXPECT_EQ(d.GetType(kChangeClient)->GetAttr(merged)->Name, "Имя"_cp);
         for (int32_t old : {kChangeName, kChangeOwnAttr}) EXPECT_EQ(employee.Attrs().GetState(old), amrsHole);
       },
       {},
       [](std::map<std::string, std::string>& values) {
         if (values.count(std::string("Должность"_cp))) values.erase(std::string("Имя"_cp));
       }},
      // Сотрудник's Должность lifted into Персона, whose other descendant Клиент uses IDA 9: the lifted
      // side moves above every map first. Persons get it empty, the employee keeps its value.
      {"an attribute lifted into the ancestor",
       [](TMetaConstructor& c) { c.LiftAttr(kChangeEmployee, ChangeIDA(c, kChangeEmployee, "Должность"_cp), kChangePerson); },
       [](const TDeclaration& d) {
         const int32_t lifted = kChangeOwnAttr + 1;
         const TType& person = *d.GetType(kChangePerson);
         const TType& employee = *d.GetType(kChangeEmployee);
         ASSERT_NE(person.GetAttr(lifted), nullptr);
         EXPECT_EQ(person.GetAttr(lifted)->Name, "Должность"_cp);
         ASSERT_NE(employee.GetAttr(lifted), nullptr);
         EXPECT_EQ(employee.GetAttr(lifted)->Name, "Должность"_cp);
         EXPECT_EQ(employee.Attrs().GetOrder(lifted), kChangeOwnAttr);
         EXPECT_EQ(d.GetType(kChangeClient)->GetAttr(kChangeOwnAttr)->Name, "Название"_cp);
       },
       {},
       [](std::map<std::string, std::string>& values) {
         if (values.count(std::string("Имя"_cp))) values.emplace(std::string("Должность"_cp), "");
       }},
      {"a class renamed",
       [](TMetaConstructor& c) {
         auto type = TVType::CreateForIDT(&c, true, kChangePerson);
         type->Props->name = "Лицо"_cp;
         type->Apply();
       },
       [](const TDeclaration& d) {
         EXPECT_EQ(d.GetType(kChangePerson)->name, "Лицо"_cp);
         EXPECT_EQ(d.Types().FindByName("Персона"_cp), nullptr);
       }},
      // Фирма's Название (IDA 9) overlaps Сотрудник's own Должность: Должность moves above every map
      // keeping its IDV, and the newly inherited Название reads empty.
      {"an ancestor added over overlapping numbers",
       [](TMetaConstructor& c) { c.AddAncestor(kChangeEmployee, kChangeFirm); },
       [](const TDeclaration& d) {
         const TType& employee = *d.GetType(kChangeEmployee);
         EXPECT_TRUE(employee.Ancestors.Contains(d.GetType(kChangeFirm)));
         EXPECT_EQ(employee.GetAttr(kChangeOwnAttr)->Name, "Название"_cp);
         const TAttr* moved = employee.FindAttrByName("Должность"_cp);
         ASSERT_NE(moved, nullptr);
         EXPECT_EQ(moved->IDA, kChangeOwnAttr + 1);
         EXPECT_EQ(employee.Attrs().GetOrder(moved->IDA), kChangeOwnAttr);
       },
       {},
       [](std::map<std::string, std::string>& values) {
         if (values.count(std::string("Должность"_cp))) values.emplace(std::string("Название"_cp), "");
       }},
      // Added and removed in one session: what came only from Фирма stays as Сотрудник's own.
      {"an ancestor added and removed again",
       [](TMetaConstructor& c) {
         c.AddAncestor(kChangeEmployee, kChangeFirm);
         c.RemoveAncestor(kChangeEmployee, kChangeFirm);
       },
       [](const TDeclaration& d) {
         const TType& employee = *d.GetType(kChangeEmployee);
         EXPECT_FALSE(employee.Ancestors.Contains(d.GetType(kChangeFirm)));
         EXPECT_EQ(employee.Attrs().GetState(kChangeOwnAttr), amrsBase);
         EXPECT_EQ(employee.GetAttr(kChangeOwnAttr)->Name, "Название"_cp);
         EXPECT_EQ(employee.FindAttrByName("Должность"_cp)->IDA, kChangeOwnAttr + 1);
       },
       {},
       [](std::map<std::string, std::string>& values) {
         if (values.count(std::string("Должность"_cp))) values.emplace(std::string("Название"_cp), "");
       }},
      // Персона related to Фирма: Клиент holds both ends; old objects read both ends empty.
      {"a relation made between two classes",
       [](TMetaConstructor& c) {
         c.CreateRelation(false, *c.GetTypes().GetType(kChangePerson), 0, nullptr, 0, nullptr, 1, 0, rkSingle,
                          "Работники"_cp, "Работодатель"_cp, *c.GetTypes().GetType(kChangeFirm));
       },
       [](const TDeclaration& d) {
         const TAttr* forward = d.GetType(kChangePerson)->FindAttrByName("Работодатель"_cp);
         const TAttr* backward = d.GetType(kChangeFirm)->FindAttrByName("Работники"_cp);
         ASSERT_NE(forward, nullptr);
         ASSERT_NE(backward, nullptr);
         EXPECT_EQ(forward->AType, d.GetType(kChangeFirm));
         EXPECT_EQ(backward->AType, d.GetType(kChangePerson));
         EXPECT_EQ(forward->ChangeVersion, backward->ChangeVersion);
         const TType& client = *d.GetType(kChangeClient);
         EXPECT_EQ(client.GetAttr(forward->IDA), forward);
         EXPECT_EQ(client.GetAttr(backward->IDA), backward);
       },
       {},
       // Old persons show the new end empty: a single reference "#0", a list nothing.
       [](std::map<std::string, std::string>& values) {
         if (!values.count(std::string("Телефоны"_cp))) return;
         values.emplace(std::string("Работодатель"_cp), "#0");
       }},
      // A sorting by Имя over Фирма's list of its workers, made with the relation.
      {"a sorting added to a relation list",
       [](TMetaConstructor& c) {
         c.CreateRelation(false, *c.GetTypes().GetType(kChangePerson), 0, nullptr, 0, nullptr, 1, 0, rkSingle,
                          "Работники"_cp, "Работодатель"_cp, *c.GetTypes().GetType(kChangeFirm));
         const int32_t list = c.GetTypes().GetType(kChangeFirm)->FindAttrByName("Работники"_cp)->IDA;
         std::unique_ptr<TSorting> sorting = TSorting::CreateForBase(&c, std::make_unique<TAttrAddr>(kChangeFirm, list));
         sorting->SetKeyRoute(TMetaRoute::CreateTo(ChangeIDA(c, kChangePerson, "Имя"_cp), 0, 0, false));
         sorting->Apply();
       },
       [](const TDeclaration& d) {
         const TAttr* sorting = d.GetType(kChangeFirm)->FindAttrByName("sort_by_Имя"_cp);
         ASSERT_NE(sorting, nullptr);
         EXPECT_EQ(static_cast<uint8_t>(sorting->X1 >> 24), 2);  // the role of a sorting
         EXPECT_EQ(d.GetType(kChangeClient)->GetAttr(sorting->IDA), sorting);
       },
       {},
       // Old persons show the new end empty: a single reference "#0", a list nothing.
       [](std::map<std::string, std::string>& values) {
         if (!values.count(std::string("Телефоны"_cp))) return;
         values.emplace(std::string("Работодатель"_cp), "#0");
       }},
      // A relation of Персона with itself made single, then turned into the object hierarchy.
      {"a self relation turned into the hierarchy",
       [](TMetaConstructor& c) {
         std::unique_ptr<TRelation> made =
             c.CreateRelation(true, *c.GetTypes().GetType(kChangePerson), 0, nullptr, 0, nullptr, 1, 0, rkSingle,
                              "Ученики"_cp, "Наставник"_cp, *c.GetTypes().GetType(kChangePerson));
         TRelation bound(&c, true, std::make_unique<TAttrAddr>(made->AttrAddr->IDT, made->AttrAddr->IDA));
         bound.RelKind = rkInternal;
         bound.Apply();
       },
       [](const TDeclaration& d) {
         for (const char* name : {"Наставник", "Ученики"}) {
           const TAttr* end = d.GetType(kChangeEmployee)->FindAttrByName(FromUtf8(name));
           ASSERT_NE(end, nullptr) << name;
           EXPECT_EQ(static_cast<uint8_t>(end->X1 >> 8), rkInternal) << name;
         }
       },
       {},
       // Old persons show the new end empty: a single reference "#0", a list nothing.
       [](std::map<std::string, std::string>& values) {
         if (!values.count(std::string("Телефоны"_cp))) return;
         values.emplace(std::string("Наставник"_cp), "#0"); values.emplace(std::string("Ученики"_cp), "");
       }},
      // An enumeration of three made and given multiplicity 2: its forward array shows two elements.
      {"an enumeration given a new multiplicity",
       [](TMetaConstructor& c) {
         std::unique_ptr<TRelation> made =
             c.CreateRelation(true, *c.GetTypes().GetType(kChangeFirm), 0, nullptr, 0, nullptr, 3, 0, rkEnumeration,
                              "Фирмы"_cp, "Лица"_cp, *c.GetTypes().GetType(kChangePerson));
         TRelation bound(&c, true, std::make_unique<TAttrAddr>(made->AttrAddr->IDT, made->AttrAddr->IDA));
         bound.Multiplicity = 2;
         bound.Apply();
       },
       [](const TDeclaration& d) {
         const TAttr* forward = d.GetType(kChangeFirm)->FindAttrByName("Лица"_cp);
         ASSERT_NE(forward, nullptr);
         EXPECT_EQ(forward->ElementCount, 2);
         EXPECT_EQ(static_cast<uint8_t>(forward->X1), 2);
       },
       {},
       // Old persons show the new end empty: a single reference "#0", a list nothing.
       [](std::map<std::string, std::string>& values) {
         if (!values.count(std::string("Телефоны"_cp))) return;
         values.emplace(std::string("Фирмы"_cp), "");
       }},
      // Made and deleted: neither end is shown, and a later attribute takes a number above both.
      {"a relation deleted",
       [](TMetaConstructor& c) {
         std::unique_ptr<TRelation> made =
             c.CreateRelation(true, *c.GetTypes().GetType(kChangePerson), 0, nullptr, 0, nullptr, 1, 0, rkSingle,
                              "Работники"_cp, "Работодатель"_cp, *c.GetTypes().GetType(kChangeFirm));
         TRelation bound(&c, false, std::make_unique<TAttrAddr>(made->AttrAddr->IDT, made->AttrAddr->IDA));
         bound.Delete();
         c.CreateSimpleAttr(kChangePerson, "Позже"_cp, 0, 0, *c.GetTypes().GetStringType());
       },
       [](const TDeclaration& d) {
         EXPECT_EQ(d.GetType(kChangePerson)->FindAttrByName("Работодатель"_cp), nullptr);
         EXPECT_EQ(d.GetType(kChangeFirm)->FindAttrByName("Работники"_cp), nullptr);
         const TAttr* later = d.GetType(kChangePerson)->FindAttrByName("Позже"_cp);
         ASSERT_NE(later, nullptr);
         EXPECT_GT(later->IDA, kChangeOwnAttr + 2);
       },
       {},
       // Old persons show the new end empty: a single reference "#0", a list nothing.
       [](std::map<std::string, std::string>& values) {
         if (!values.count(std::string("Телефоны"_cp))) return;
         values.emplace(std::string("Позже"_cp), "");
       }},
      // The system entities a declaration lacked are made; no value of the classes shown changes.
      {"system entities added",
       [](TMetaConstructor& c) { c.EnsureSystemEntities(); },
       [](const TDeclaration& d) {
         const TType* users = d.Types().FindByGUID(kUsersTypeGUID);
         ASSERT_NE(users, nullptr);
         EXPECT_NE(users->FindAttrByGUID(kUserNameAttrGUID), nullptr);
         EXPECT_NE(d.GetType(30)->FindAttrByGUID(kCurrentUserAttrGUID), nullptr);
         EXPECT_NE(d.Types().FindByGUID(kExternalValueTypeGUID), nullptr);
       }},
      // Made a user variable and switched back to standard storage: the per-object values read again.
      {"an attribute made a user variable and back",
       [](TMetaConstructor& c) {
         c.CalcCachedProps(false);  // the local variables type as the session's recalculation finds it
         const int32_t text = ChangeIDA(c, kChangeNotes, "Текст"_cp);
         c.MakeUserVariable(*c.GetTypes().GetType(kChangeNotes), text);
         c.UnmakeUserVariable(*c.GetTypes().GetType(kChangeNotes), text);
       },
       [](const TDeclaration& d) {
         const TType& notes = *d.GetType(kChangeNotes);
         EXPECT_EQ(notes.GetAttr(kChangeName)->Store, 0);
         EXPECT_EQ(notes.GetAttr(kChangeName)->GetInFunc(2), nullptr);
         EXPECT_EQ(notes.Attrs().GetOrder(kChangeName), kChangeName);
         EXPECT_NE(d.GetType(38)->FindAttrByName("Текст"_cp), nullptr);
       },
       {},
       // The link to the local variables stays, holding no reference.
       [](std::map<std::string, std::string>& values) {
         if (values.count(std::string("Текст"_cp))) values.emplace("Attr", "#0");
       }},
      // Two sockets laid on Имя and the first deleted: the optimisation in the session removes its slot
      // and the live one moves down.
      {"a dead socket slot optimised away",
       [](TMetaConstructor& c) {
         TSocketProps props;
         props.Init(skMain, 0, false, false, false, nullptr, nullptr, 0, 0, svOut, false);
         const int32_t name = ChangeIDA(c, kChangePerson, "Имя"_cp);
         c.CreateSocket(kChangePerson, name, props);
         c.CreateSocket(kChangePerson, name, props);
         c.Alteration().DeleteSocket(*c.GetTypes().GetType(kChangePerson), name, 1, true);
         c.OptimizeSockets();
       },
       [](const TDeclaration& d) {
         const TAttr& name = *d.GetType(kChangePerson)->GetAttr(kChangeName);
         ASSERT_EQ(name.Sockets().GetCount(), 1);
         EXPECT_FALSE(name.Sockets().GetSocket(1)->Deleted);
         EXPECT_EQ(d.GetType(kChangeEmployee)->GetAttr(kChangeName)->Sockets().GetCount(), 1);
       }},
  };
}

}  // namespace kx::testing
