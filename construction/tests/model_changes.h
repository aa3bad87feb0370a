#pragma once
// Model changes for tests that apply one change of the object model to a declaration that already
// holds data: each row applies its change inside an open modification session of the constructor and
// says what the declaration read back from the metadata file must show. The base model has a class
// with attributes of every value kind (single, array, list, reference) and a descendant class.
//
// Today the rows run over the declaration and its metadata file (model_changes_test.cpp). The check of
// a stored base (objects of each class with values in every attribute, one change, everything made
// again from the working folder, every object read back) and the crash writer of tools/ take the same
// rows once the data engine runs on the real services; every later change of the model adds its rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "construction/decl_props.h"
#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "foundation/text.h"
#include "objmodel/declaration.h"

namespace kx::testing {

// Персона (IDT 32): Имя single (IDA 5), Телефоны array of 3 (6), Контакты list (7), Начальник a
// reference to Персона (8). Сотрудник (33) adds Должность (9).
inline constexpr const char* kModelChangeBase =
    "type Персона : 31 cid=2\n"
    "  attr Имя : строка idv=1\n"
    "  attr Телефоны : строка array=3 idv=2\n"
    "  attr Контакты : строка list idv=3\n"
    "  attr Начальник : Персона idv=4\n"
    "type Сотрудник : Персона\n"
    "  attr Должность : строка idv=5\n";

inline constexpr int32_t kChangePerson = 32;
inline constexpr int32_t kChangeEmployee = 33;
inline constexpr int32_t kChangeName = 5;
inline constexpr int32_t kChangeOwnAttr = 9;

struct TModelChange {
  const char* Name;
  // Runs inside the constructor's open session.
  std::function<void(TMetaConstructor&)> Apply;
  // The declaration as the metadata file keeps it after the applied session.
  std::function<void(const TDeclaration&)> Check;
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
         EXPECT_EQ(d.GetType(kChangePerson)->Attrs().GetOrder(added->IDA), 5);
         EXPECT_EQ(employee.Attrs().GetOrder(added->IDA), 6);
       }},
      {"a deleted attribute, then a new one of the same name",
       [](TMetaConstructor& c) {
         TMetaStructAlteration& alteration = c.Alteration();
         TType& person = *c.GetTypes().GetType(kChangePerson);
         alteration.DeleteAttr(person, kChangeName);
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
         EXPECT_EQ(person.Attrs().GetOrder(made->IDA), 5);  // the deleted one keeps its slot and IDV
         EXPECT_EQ(d.GetType(kChangeEmployee)->GetAttr(made->IDA), made);
       }},
      {"a moved attribute",
       [](TMetaConstructor& c) {
         TType& person = *c.GetTypes().GetType(kChangePerson);
         c.Alteration().MoveAttr(person, kChangeName, FreeIDAFor(person));
       },
       [](const TDeclaration& d) {
         for (int32_t idt : {kChangePerson, kChangeEmployee}) {
           const TType& type = *d.GetType(idt);
           const TAttr* moved = type.FindAttrByName("Имя"_cp);
           ASSERT_NE(moved, nullptr);
           EXPECT_EQ(moved->IDA, kChangeOwnAttr + 1);
           EXPECT_EQ(type.Attrs().GetOrder(moved->IDA), 1);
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
           EXPECT_EQ(d.GetType(kChangeEmployee)->Attrs().GetOrder(ida), ida - kChangeName + 1);
       }},
  };
}

}  // namespace kx::testing
