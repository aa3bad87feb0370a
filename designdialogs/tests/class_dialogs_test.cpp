// The class and type dialogs over a model made by the constructor: the class-creation kinds and their
// refusals, the creation dialog's proposals and kept state, the exactness and task combos, and the type
// dialog both ways.
#include "designdialogs/class_dialogs.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "construction/virtual_attr.h"
#include "construction/virtual_meta.h"
#include "controls/check_box.h"
#include "controls/data_edit.h"
#include "controls/group_box.h"
#include "controls/kx_action.h"
#include "controls/button.h"
#include "controls/kx_edit.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/template_field.h"
#include "designdialogs/om_pickers.h"
#include "foundation/sys_log.h"
#include "designdialogs/image_selector.h"
#include "designdialogs/tests/route_world.h"
#include "designdialogs/tests/shown_dialogs.h"
#include "designdialogs/type_combos.h"
#include "foundation/errors.h"
#include "objmodel/form_decl.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "scenario/entity_addresses.h"
#include "values/image_stores.h"
#include "values/kx_image.h"

namespace kx::test {
namespace {

// Checks the class creation, class properties, type and ancestor dialogs by driving their controls
// and then reading types, attributes and relations back from a real model. The creation tests set
// a kind and a parent, run the first show and Apply, and take the new class from the created
// address. A derived fixture adds the properties dialog and a record of the questions asked, with
// the answers queued before the call that raises them. Refusal tests also require the update depth
// to be back at zero and the model to be unchanged. Models and kept dialog states carry over
// between steps of one test, so the order of its steps matters.
class ClassDialogsTest : public RouteWorld {
 protected:
  TOMClassCreateDialog* NewCreateDialog(int32_t kind, int32_t parentIDT) {
    auto* d = new TOMClassCreateDialog(form);
    d->SetParent(desktop);
    // The kind and the parent come before FirstShow, which builds the caption, the proposed name
    // and the visible rows from them.
    d->Kind = kind;
    d->SetParentAddr(std::make_unique<TOMTypeAddr>(parentIDT));
    d->FirstShow();
    return d;
  }
  TOMTypeDialog* NewTypeDialog(int32_t editIDT, int32_t ancestorIDT) {
    auto* d = new TOMTypeDialog(form);
    d->SetParent(desktop);
    // A zero number means that the address is not set at all. With a type the dialog edits it;
    // with just an ancestor it creates a new type below that ancestor.
    if (editIDT) d->SetTypeAddr(std::make_unique<TOMTypeAddr>(editIDT));
    if (ancestorIDT) d->SetAncestorAddr(std::make_unique<TOMTypeAddr>(ancestorIDT));
    d->FirstShow();
    return d;
  }
  static std::string Text(TKxEdit* edit) { return ToUtf8(edit->Text().Text()); }
  static void Type(TKxEdit* edit, const char* text) { edit->Text().SetText(FromUtf8(text)); }
  static void Choose(TOMTypesCombo& combo, int32_t idt) {
    const TOMTypeAddr type(idt);
    TypeComboSelectAddr(combo, &type);
  }
  TType* Made(const TOMClassCreateDialog& d) {
    // Null until an Apply has succeeded, because the dialog has no created address before that.
    // After a later refusal it still gives the class made earlier.
    return d.CreatedAddr() ? Types().GetType(d.CreatedAddr()->IDT) : nullptr;
  }
  // The names of the live types, in IDT order: what "the model is as before" compares.
  std::vector<std::string> LiveTypeNames() {
    std::vector<std::string> names;
    // NextType starts from null and moves the pointer on until there are no more types. The names
    // come out in a stable order, so two lists can be compared directly and a single added, lost
    // or renamed type shows.
    TType* t = nullptr;
    while (constructor->GetDeclaration()->NextType(t)) names.push_back(t->name);
    return names;
  }
  static std::vector<std::string> Items(TKxComboBox& combo) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < combo.GetCount(); ++i) texts.push_back(ToUtf8(combo.GetItem(i)->Text()));
    return texts;
  }
  static std::vector<std::string> Texts(TKxTreeItemList& items) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < items.Count(); ++i)
      if (auto* item = dynamic_cast<TKxTreeItem*>(items.GetItem(i))) texts.push_back(ToUtf8(item->Text()));
    return texts;
  }
  static std::vector<intptr_t> Units(TKxComboBox& combo) {
    std::vector<intptr_t> units;
    for (int32_t i = 0; i < combo.GetCount(); ++i) units.push_back(combo.GetItem(i)->IntData);
    return units;
  }
  // A user number type and a user date type below the standard ones.
  int32_t UserType(const char* name, int32_t ancestor) {
    int32_t idt = 0;
    constructor->Alter([&] {
      // The new type takes its kind from the ancestor, so a type below 11 or 15 is treated as the
      // same sort of value as the ancestor.
      idt = constructor->CreateTypeObj(FromUtf8(name), Types().GetType(ancestor)->kind, ancestor)->IDT;
    });
    return idt;
  }
};

TEST_F(ClassDialogsTest, TheHeirProposalCountsUpAndTheCaptionTakesTheGenitiveWord) {
  const char* expected[] = {"Наследник", "Наследник 1", "Наследник 2"};
  for (const char* name : expected) {
    SCOPED_TRACE(name);
    // Each round leaves its heir in the model, and that is what makes the next proposal move on:
    // the first round takes "Наследник", the second therefore gets "Наследник 1" and the third
    // "Наследник 2".
    TOMClassCreateDialog* d = NewCreateDialog(ckHeir, worker);
    EXPECT_EQ(ToUtf8(d->GetCaption()->Text()), "Создание наследника");
    EXPECT_EQ(Text(d->NameEdit()), name);
    d->Apply();
    TType* made = Made(*d);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ToUtf8(made->name), name);
    EXPECT_TRUE(made->InheritsFrom(&Worker()));
    // The heir has the parent's attributes.
    EXPECT_NE(made->FindAttrByName("Стаж"_cp), nullptr);
    d->Free();
  }
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
}

TEST_F(ClassDialogsTest, AnHeirOverridesTheConstructorFormItInherits) {
  // Two forms are made on the parent so that the heir's treatment of them can be compared: the
  // ftConstruct form must be overridden in the heir and the ftClass form must stay inherited.
  CreateClassForm(*GetOMGlobal().GetType(worker), "Конструктор"_cp, ftConstruct, fkObject);
  CreateClassForm(*GetOMGlobal().GetType(worker), "Карточка"_cp, ftClass, fkObject);
  TOMClassCreateDialog* d = NewCreateDialog(ckHeir, worker);
  d->Apply();
  const TOMTypeAddr heir(d->CreatedAddr()->IDT);
  // The lookup starts at the heir and also finds forms that come from the parent, so finding a
  // form proves nothing yet. IsOverridden tells whether the heir has its own version.
  TOMForm* construct = FindFirstClassForm(heir, ftConstruct, 0);
  ASSERT_NE(construct, nullptr);
  EXPECT_TRUE(construct->IsOverridden());
  TOMForm* card = FindFirstClassForm(heir, ftClass, 0);
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(card->IsOverridden());
  // A class without a constructor form is made all the same.
  TOMClassCreateDialog* plain = NewCreateDialog(ckHeir, shift);
  plain->Apply();
  EXPECT_NE(plain->CreatedAddr(), nullptr);
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
}

TEST_F(ClassDialogsTest, KindWordsAndCaptions) {
  struct TCase {
    int32_t kind;
    const char* genitive;
    const char* nominative;
  } cases[] = {{2, "наследника", "Наследник"},
               {3, "класса", "Класс"},
               {4, "настройки", "Настройка"},
               {5, "роли", "Роль"},
               {6, "унитарного класса", "Класс"},
               {7, "передаточного класса", "Класс"},
               {1, "", ""},
               {8, "", ""}};
  // The dialog is never shown here: the words depend on Kind alone, so one object serves all the
  // cases.
  auto* d = new TOMClassCreateDialog(form);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.kind);
    d->Kind = c.kind;
    // Index 0 gives the genitive used in captions and index 1 the nominative used for the proposed
    // name. Kinds 6 and 7 have a genitive of their own but share the nominative "Класс", so their
    // captions differ while their name proposals do not. Kinds outside 2 to 7 and any other index
    // give empty words.
    EXPECT_EQ(ToUtf8(std::string(d->GetKindWord(0))), c.genitive);
    EXPECT_EQ(ToUtf8(std::string(d->GetKindWord(1))), c.nominative);
    EXPECT_TRUE(d->GetKindWord(2).empty());
  }
  d->Free();
}

TEST_F(ClassDialogsTest, TheAttributeTypeProposesItsName) {
  // A date type with a name of its own, to see which name is proposed for it. The expected "Дата"
  // belongs to the standard type 11, so the proposal follows the ancestry and not the user type's
  // name.
  const int32_t myDate = UserType("Дата приема", 11);
  TOMClassCreateDialog* d = NewCreateDialog(ckClass, 30);
  // The default selection is the string type and proposes nothing by itself.
  ASSERT_NE(d->TypeCombo()->SelectedAddr(), nullptr);
  EXPECT_EQ(d->TypeCombo()->SelectedAddr()->IDT, 10);
  EXPECT_EQ(Text(d->AttrNameEdit()), "Наименование");
  struct TCase {
    int32_t type;
    const char* typed;
    const char* after;
  } cases[] = {{11, "Что-то", "Дата"},      {10, "Иное", "Наименование"}, {15, "Сумма", "Сумма"},
               {myDate, "Поле", "Дата"}, {4, "Флаг", "Флаг"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed);
    // A name is typed before each choice so that a replaced name and an untouched one can be told
    // apart. Types 11, 10 and the user date overwrite it, while 15 and 4 have no proposal and
    // leave it. The cases build on each other: 10 was the opening choice, and it comes after 11 so
    // that choosing it is a real change.
    Type(d->AttrNameEdit(), c.typed);
    Choose(*d->TypeCombo(), c.type);
    EXPECT_EQ(Text(d->AttrNameEdit()), c.after);
  }
}

TEST_F(ClassDialogsTest, APlainClassGetsItsNamingAttributeAndOptionallyItsKey) {
  for (bool key : {false, true}) {
    SCOPED_TRACE(key);
    TOMClassCreateDialog* d = NewCreateDialog(ckClass, 30);
    EXPECT_EQ(ToUtf8(d->GetCaption()->Text()), "Создание класса");
    d->CreateAttrBox()->SetChecked(true);
    EXPECT_TRUE(d->AttrGroup()->Visible());
    d->PrimaryKeyBox()->SetChecked(key);
    // Both rounds work on the same model, so the second class needs another name than the first.
    Type(d->NameEdit(), key ? "Клиент" : "Поставщик");
    Type(d->AttrNameEdit(), "Название");
    d->TaskCombo()->Text().SetText("Продажи"_cp);
    d->Apply();
    TType* made = Made(*d);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->InheritsFrom(Types().GetType(31)));
    TAttr* naming = made->FindAttrByName("Название"_cp);
    ASSERT_NE(naming, nullptr);
    EXPECT_EQ(naming->GetValueType(), Types().GetType(10));
    EXPECT_EQ(naming->Physic, 0);
    EXPECT_EQ(made->NameAttr, naming);
    // The attribute always becomes the class's naming attribute here, but it is the primary key
    // only when the box was checked. Without the box PrimaryAttr must stay null.
    EXPECT_EQ(made->PrimaryAttr, key ? naming : nullptr);
    EXPECT_EQ(ToUtf8(made->Task), "Продажи");
    // The icon is the standard class's, as the selector showed it.
    EXPECT_NE(made->GetIcon(), nullptr);
    d->Free();
  }
}

TEST_F(ClassDialogsTest, WithoutTheCheckBoxAPlainClassHasNoAttributeOfItsOwn) {
  TOMClassCreateDialog* d = NewCreateDialog(ckClass, 30);
  // Set explicitly, because the box keeps its state from one dialog to the next and must not
  // depend on an earlier opening.
  d->CreateAttrBox()->SetChecked(false);
  EXPECT_FALSE(d->AttrGroup()->Visible());
  d->Apply();
  TType* made = Made(*d);
  ASSERT_NE(made, nullptr);
  // "Класс" is the standard class root's name: the proposal is numbered.
  EXPECT_EQ(ToUtf8(made->name), "Класс 1");
  EXPECT_EQ(made->FindAttrByName("Наименование"_cp), nullptr);
  // With no attribute made there is nothing to name objects by, so the class has no naming
  // attribute either.
  EXPECT_EQ(made->NameAttr, nullptr);
}

TEST_F(ClassDialogsTest, LinkedClassesRelateToTheParentWithTheirDeleteTriggers) {
  struct TCase {
    int32_t kind;
    uint8_t relKind;
    const char* caption;
  } cases[] = {{ckUnitary, rkSingle, "Создание унитарного класса"},
               {ckTransfer, rkTransfer, "Создание передаточного класса"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.kind);
    // The department is the parent in the sense of the relation and not an ancestor: the new class
    // is linked to it, yet inherits from type 31, as checked below.
    TOMClassCreateDialog* d = NewCreateDialog(c.kind, dept);
    EXPECT_EQ(ToUtf8(d->GetCaption()->Text()), c.caption);
    // The attribute group belongs to a plain class only.
    EXPECT_FALSE(d->CreateAttrBox()->Visible());
    d->Apply();
    TType* made = Made(*d);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->InheritsFrom(Types().GetType(31)));
    TAttr* own = nullptr;
    // The new class's end is found by its value type, since the test does not know the name that
    // the dialog gave it.
    for (TAttr* a = nullptr; made->NextAttr(a);)
      if (a->GetValueType() == &Dept()) own = a;
    ASSERT_NE(own, nullptr);
    // The relation kind is read through the constructor's view of the attribute, made for the pair
    // of class number and attribute number.
    TVAttr ownEnd(constructor.get(), true, std::make_unique<TAttrAddr>(made->IDT, own->IDA));
    EXPECT_EQ(ownEnd.GetRelKind(), c.relKind);
    EXPECT_EQ(own->DelTrigger, 5);
    // The other end lives in the department and is reached by its number. The two ends point at
    // each other's class: the own end has the department as value type, the parent's end has the
    // new class.
    const int32_t opposite = constructor->GetOppositeIDA(*made, own->IDA);
    TAttr* parentEnd = Dept().GetAttr(opposite);
    ASSERT_NE(parentEnd, nullptr);
    EXPECT_EQ(parentEnd->GetValueType(), made);
    // The two ends get different delete triggers, 5 on the new class's end and 2 on the parent's.
    // Swapping them would still leave a working relation, so both are checked.
    EXPECT_EQ(parentEnd->DelTrigger, 2);
    d->Free();
  }
}

TEST_F(ClassDialogsTest, ASettingsClassIsMadeByTheConstructor) {
  TOMClassCreateDialog* d = NewCreateDialog(ckSetting, 30);
  EXPECT_EQ(Text(d->NameEdit()), "Настройка");
  d->Apply();
  TType* made = Made(*d);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ToUtf8(made->name), "Настройка");
  EXPECT_TRUE(made->IsClass());
}

TEST_F(ClassDialogsTest, RefusalsCancelTheUpdateAndLeaveTheModelAndTheDialog) {
  // Taken once before the loop. Each refused case must come back to this same list, which also
  // shows that no earlier case left a type behind for the next.
  const std::vector<std::string> before = LiveTypeNames();
  struct TCase {
    int32_t kind;
    int32_t parent;
    const char* name;
    const char* message;
  } cases[] = {{ckClass, 30, "", "Имя не может быть пустым"},
               {ckClass, 30, "Работник", "Имя не уникально"},
               {ckClass, 0, "Новый", "ParentType только суперкласс"},  // a plain class as parent
               {ckRole, 30, "Новая роль", "Не реализовано"},
               {9, 30, "Неведомый", "Неверное действие для создания класса"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.message);
    // A parent of 0 in the table stands for the worker, a class of the model and not the
    // superclass 30. That is the wrong parent which the third case is about.
    TOMClassCreateDialog* d = NewCreateDialog(c.kind, c.parent ? c.parent : worker);
    // The attribute is asked for as well, so a refusal has to come without leaving either the
    // class or its attribute in the model.
    d->CreateAttrBox()->SetChecked(true);
    Type(d->NameEdit(), c.name);
    try {
      d->Apply();
      ADD_FAILURE() << "no refusal";
    } catch (const std::exception& e) {
      EXPECT_EQ(ToUtf8(e.what()), c.message);
    }
    // The depth shows that the update was cancelled and not left open; an open one would hold back
    // the changes of the cases after it.
    EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
    EXPECT_EQ(d->CreatedAddr(), nullptr);
    EXPECT_EQ(Text(d->NameEdit()), c.name);  // the values stay for another try
    EXPECT_EQ(LiveTypeNames(), before);
    d->Free();
  }
}

TEST_F(ClassDialogsTest, ASecondApplyMakesASecondClassOrFailsOnTheName) {
  TOMClassCreateDialog* d = NewCreateDialog(ckClass, 30);
  Type(d->NameEdit(), "Товар");
  d->Apply();
  const int32_t first = d->CreatedAddr()->IDT;
  // The name is still "Товар", now taken by the class just made, so the second Apply is refused.
  // The created address keeps pointing to the first class instead of being cleared.
  EXPECT_THROW(d->Apply(), std::exception);
  EXPECT_EQ(d->CreatedAddr()->IDT, first);
  Type(d->NameEdit(), "Услуга");
  // With a free name the same dialog makes another class, and the created address moves on to it.
  d->Apply();
  EXPECT_NE(d->CreatedAddr()->IDT, first);
  EXPECT_NE(Types().FindByName("Товар"_cp), nullptr);
  EXPECT_NE(Types().FindByName("Услуга"_cp), nullptr);
}

TEST_F(ClassDialogsTest, TheStoredStateComesBackAtTheNextOpening) {
  const int32_t myDate = UserType("Дата рождения", 11);
  TOMClassCreateDialog* d = NewCreateDialog(ckClass, 30);
  // Both boxes are off at the first opening, before anything was stored, so the checked state
  // further down can only come from the previous dialog.
  EXPECT_FALSE(d->CreateAttrBox()->Checked());
  EXPECT_FALSE(d->PrimaryKeyBox()->Checked());
  d->CreateAttrBox()->SetChecked(true);
  d->PrimaryKeyBox()->SetChecked(true);
  Choose(*d->TypeCombo(), myDate);
  Type(d->AttrNameEdit(), "Рожден");
  d->TaskCombo()->Text().SetText("Кадры"_cp);
  d->Free();  // the state is written when the dialog goes

  d = NewCreateDialog(ckClass, 30);
  EXPECT_TRUE(d->CreateAttrBox()->Checked());
  EXPECT_TRUE(d->PrimaryKeyBox()->Checked());
  ASSERT_NE(d->TypeCombo()->SelectedAddr(), nullptr);
  // The stored type is a user type and differs from the opening default 10, so finding it here
  // shows that it was really restored.
  EXPECT_EQ(d->TypeCombo()->SelectedAddr()->IDT, myDate);
  // The restored type proposes no name: the stored one stays.
  EXPECT_EQ(Text(d->AttrNameEdit()), "Рожден");
  EXPECT_EQ(ToUtf8(d->TaskCombo()->GetText()), "Кадры");
  d->Free();

  // A preset task wins over the stored one.
  auto* preset = new TOMClassCreateDialog(form);
  preset->SetParent(desktop);
  preset->Kind = ckClass;
  preset->SetParentAddr(std::make_unique<TOMTypeAddr>(30));
  // The preset is given before FirstShow, which is where the stored task would be put in. The
  // stored one at this point is "Кадры", so "Склад" can only come from the preset.
  preset->PresetTask = "Склад"_cp;
  preset->FirstShow();
  EXPECT_EQ(ToUtf8(preset->TaskCombo()->GetText()), "Склад");
  preset->Free();

  // A stored type that no longer lives is ignored: the string type is chosen.
  constructor->Alter([&] { TVType::CreateForIDT(constructor.get(), false, myDate)->Delete(); });
  // The dialogs freed above wrote the user date type as their choice, and that type has just been
  // deleted. The restored number finds no live type, so the dialog falls back to type 10.
  d = NewCreateDialog(ckClass, 30);
  ASSERT_NE(d->TypeCombo()->SelectedAddr(), nullptr);
  EXPECT_EQ(d->TypeCombo()->SelectedAddr()->IDT, 10);
}

TEST_F(ClassDialogsTest, TheHeirDialogHidesTheAttributeRowsAndShowsTheParentsIcon) {
  TOMClassCreateDialog* d = NewCreateDialog(ckHeir, worker);
  EXPECT_FALSE(d->CreateAttrBox()->Visible());
  EXPECT_FALSE(d->AttrNameEdit()->Visible());
  EXPECT_FALSE(d->TypeCombo()->Visible());
  EXPECT_FALSE(d->PrimaryKeyBox()->Visible());
  const TOMTypeAddr parent(worker);
  std::unique_ptr<TKxImage> expected = GetEntityIcon(&parent);
  std::unique_ptr<TKxImage> shown = d->IconSelector()->GetImage();
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->GetPartCount(), expected->GetPartCount());
  // Guards GetPart(0) below and also rules out that two empty images pass as equal.
  ASSERT_GT(shown->GetPartCount(), 0);
  EXPECT_TRUE(shown->GetPart(0).Source().SameImage(expected->GetPart(0).Source()));
}

TEST_F(ClassDialogsTest, TheTaskComboListsEachTaskOnceInTypeOrder) {
  constructor->Alter([&] {
    // The department and the shift share one task and the worker has another. The third entry adds
    // no item, so two items are expected from three classes.
    for (auto [idt, task] : {std::pair{dept, "Кадры"_cp}, {worker, "Зарплата"_cp}, {shift, "Кадры"_cp}}) {
      auto type = TVType::CreateForIDT(constructor.get(), true, idt);
      type->Props->Task = task;
      // The new task is set in Props first; Apply then writes it to the type within the
      // surrounding Alter.
      type->Apply();
    }
  });
  TOMClassTaskCombo combo(form);
  combo.SetParent(desktop);
  combo.Fill();
  EXPECT_EQ(Items(combo), (std::vector<std::string>{"Кадры", "Зарплата"}));
  // The list is only an aid: the text stays editable so that a task which no class has yet can be
  // typed.
  EXPECT_TRUE(combo.Editable());
}

TEST_F(ClassDialogsTest, TheExactnessComboOffersTheUnitsOfTheTypesKind) {
  const int32_t amount = UserType("Сумма", 15);
  struct TCase {
    int32_t type;
    std::vector<std::string> texts;
    std::vector<intptr_t> units;
  } cases[] = {
      {14,
       {"Без ограничения", "0,0001", "0,001", "0,01", "0,1", "1", "10", "100", "1000"},
       {10, 4, 3, 2, 1, 0, -1, -2, -3}},
      {amount,
       {"Без ограничения", "0,0001", "0,001", "0,01", "0,1", "1", "10", "100", "1000"},
       {10, 4, 3, 2, 1, 0, -1, -2, -3}},
      {11, {"До дня", "До месяца", "До года", "До столетия"}, {3, 2, 1, 0}},
      {12, {"До секунды", "До минуты", "До часа"}, {6, 5, 4}},
      {13,
       {"До секунды", "До минуты", "До часа", "До дня", "До месяца", "До года", "До столетия"},
       {6, 5, 4, 3, 2, 1, 0}},
      {0, {}, {}},  // a class: filled below with "Работник"
      {10, {}, {}},
  };
  // The worker's number is known only at run time, so it replaces the zero in the sixth row. The
  // index is a position in the table: a row added before it would need another index here.
  cases[5].type = worker;
  TExactnessCombo combo(form);
  combo.SetParent(desktop);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.type);
    // Fill reads TypeIDT and replaces the items, so one combo goes through all the types; a class
    // and the string type must leave it empty after the fuller lists. For numbers the unit counts
    // decimal places: 2 is 0,01, 0 is 1 and -3 is 1000, while 10 is the entry without a limit and
    // not a tenth decimal place.
    combo.TypeIDT = c.type;
    combo.Fill();
    EXPECT_EQ(Items(combo), c.texts);
    EXPECT_EQ(Units(combo), c.units);
  }
  combo.TypeIDT = 11;
  combo.Fill();
  // A date has the units 3 day, 2 month, 1 year and 0 century, so 1 selects "До года". Units are
  // looked up by value and not by position in the list.
  combo.SetExactness(1);
  EXPECT_EQ(ToUtf8(combo.SelectedItem()->Text()), "До года");
  EXPECT_EQ(combo.GetExactness(), 1);
  combo.SetExactness(6);  // no such unit for a date
  EXPECT_EQ(combo.SelectedItem(), nullptr);
  // Without a selection the combo reports 0, which is also the unit of "До столетия". A caller
  // that must tell the two apart has to look at SelectedItem.
  EXPECT_EQ(combo.GetExactness(), 0);
}

TEST_F(ClassDialogsTest, TemplateKindsAndWhereAnExactnessApplies) {
  // A user type below the string type must be classified like its ancestor, so the kind is found
  // through inheritance and not by comparing with the number 10.
  const int32_t line = UserType("Строка кода", 10);
  struct TCase {
    int32_t type;
    uint8_t kind;
    bool exactness;
  } cases[] = {{10, 1, false}, {line, 1, false}, {14, 2, true}, {15, 2, true}, {11, 3, true},
               {12, 3, true},  {13, 3, true},    {4, 0, true},  {31, 0, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.type);
    // The two answers are independent: types 4 and 31 both have template kind 0, yet an exactness
    // applies to 4 and not to 31. For the string types it is the other way round, a kind but no
    // exactness.
    EXPECT_EQ(GetTemplateValueKind(Types().GetType(c.type)), c.kind);
    EXPECT_EQ(GetOMGlobal().GetType(c.type)->ExactnessApplies(), c.exactness);
  }
  EXPECT_EQ(GetTemplateValueKind(nullptr), 0);
}

TEST_F(ClassDialogsTest, TheTypeDialogCreatesUnderTheAncestorAndEditsBack) {
  TOMTypeDialog* d = NewTypeDialog(0, 15);
  EXPECT_EQ(ToUtf8(d->GetCaption()->Text()), "Создание нового типа");
  // The proposal starts from the ancestor's own name. That name is taken by the ancestor itself,
  // so the first free one has the number 1.
  EXPECT_EQ(Text(d->NameEdit()), std::string(ToUtf8(Types().GetType(15)->name)) + " 1");
  EXPECT_TRUE(d->ExactnessShown());
  EXPECT_EQ(d->Template()->ValueKind(), 2);
  Type(d->NameEdit(), "Цена");
  d->ExactnessCombo()->SetExactness(2);
  d->Template()->SetTemplate("|n2|#0*00|");
  // The mask is read back from the field and compared in that form with what the type stores and
  // what the second dialog shows, so the test does not depend on how the field writes it.
  const std::string mask = d->Template()->GetTemplateText();
  ASSERT_FALSE(mask.empty());
  d->Apply();
  // After creating, the dialog's type address names the new type. It was empty while the dialog
  // had just an ancestor.
  ASSERT_NE(d->TypeAddr(), nullptr);
  const int32_t made = d->TypeAddr()->IDT;
  TType* price = Types().GetType(made);
  ASSERT_NE(price, nullptr);
  EXPECT_EQ(ToUtf8(price->name), "Цена");
  EXPECT_TRUE(price->InheritsFrom(Types().GetType(15)));
  EXPECT_EQ(price->Exactness, 2);
  EXPECT_EQ(price->IOMask, mask);
  d->Free();

  // The new type is opened for editing by its number with no ancestor given. The caption changes,
  // and the fields must show exactly what the first dialog stored.
  d = NewTypeDialog(made, 0);
  EXPECT_EQ(ToUtf8(d->GetCaption()->Text()), "Свойства типа");
  EXPECT_EQ(Text(d->NameEdit()), "Цена");
  EXPECT_EQ(d->ExactnessCombo()->GetExactness(), 2);
  EXPECT_EQ(d->Template()->GetTemplateText(), mask);
  // Editing keeps its own name without a uniqueness complaint.
  d->ExactnessCombo()->SetExactness(0);
  // The name is unchanged and already used by this very type, so the uniqueness check must leave
  // the type itself out.
  d->Apply();
  EXPECT_EQ(Types().GetType(made)->Exactness, 0);
  EXPECT_EQ(ToUtf8(Types().GetType(made)->name), "Цена");
  Type(d->NameEdit(), "");
  EXPECT_THROW(d->Apply(), std::exception);
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
  d->Free();

  // A string type has no exactness row; its template edits strings.
  d = NewTypeDialog(0, 10);
  EXPECT_FALSE(d->ExactnessShown());
  EXPECT_EQ(d->Template()->ValueKind(), 1);
  Type(d->NameEdit(), "Работник");
  // Types and classes share one set of names, so a string type cannot be called like the class
  // "Работник". The address stays null, since nothing was created.
  EXPECT_THROW(d->Apply(), std::exception);  // taken by a class
  EXPECT_EQ(d->TypeAddr(), nullptr);
}

// ---- class properties, ancestors and the type list ----

class ClassPropsTest : public ClassDialogsTest {
 protected:
  TOMClassPropsDialog* NewPropsDialog(int32_t idt) {
    auto* d = new TOMClassPropsDialog(form);
    // The address is given before the first show, which fills the edits and the ancestor tree from
    // that class.
    d->SetParent(desktop);
    d->SetTypeAddr(std::make_unique<TOMTypeAddr>(idt));
    d->FirstShow();
    return d;
  }
  // The dialog of the class shown in the main form or in its desktop.
  template <class T>
  T* Open() {
    // Both places are searched, since the dialogs the tests open and the boxes those raise do not
    // have to share a parent. The result is null when no such dialog is shown.
    return ShownChild<T>({form, desktop});
  }
  // A step answering the question box shown then: its caption and text are kept; no box leaves both empty.
  std::function<void()> Answer(TKxCustomDialog::TDialogAction button) {
    // The button is captured by copy because the step runs later, when the call to Answer has long
    // returned. If no box is open the step adds nothing, so an empty record means that no question
    // was asked.
    return [this, button] {
      if (TKxMessageBox* box = Open<TKxMessageBox>()) asked.push_back(AnswerBox(*box, button));
    };
  }
  static const TOMAddr* Bound(TKxData* edit) { return GetControlEntityAddr(edit); }
  int32_t BoundIDA(TKxData* edit) {
    const auto* a = dynamic_cast<const TOMAttrAddr*>(Bound(edit));
    // Returns 0 both for an edit with nothing bound and for one bound to something that is not an
    // attribute.
    return a ? a->IDA : 0;
  }

  std::vector<std::pair<std::string, std::string>> asked;
};

TEST_F(ClassPropsTest, AStoredKeyShowsWithItsChooserDisabledAndApplyingAsksNothing) {
  TOMClassCreateDialog* c = NewCreateDialog(ckClass, 30);
  c->CreateAttrBox()->SetChecked(true);
  c->PrimaryKeyBox()->SetChecked(true);
  Type(c->NameEdit(), "Клиент");
  Type(c->AttrNameEdit(), "Код");
  c->Apply();
  const int32_t idt = c->CreatedAddr()->IDT;
  c->Free();
  // The creation dialog made this attribute both the naming attribute and the key, so the two
  // edits below must be bound to the same number.
  const int32_t code = IDA(*Types().GetType(idt), "Код"_cp);

  TOMClassPropsDialog* d = NewPropsDialog(idt);
  EXPECT_EQ(Text(d->NameEdit()), "Клиент");
  EXPECT_EQ(Text(d->IDTEdit()), std::to_string(idt));
  EXPECT_EQ(BoundIDA(d->NameAttrEdit()), code);
  EXPECT_EQ(BoundIDA(d->PrimaryKeyEdit()), code);
  ASSERT_NE(d->PrimaryKeyEdit()->GetButton(), nullptr);
  // A stored key cannot be replaced, so its choose button is off, while the naming attribute can
  // still be changed.
  EXPECT_FALSE(d->PrimaryKeyEdit()->GetButton()->Enabled());
  ASSERT_NE(d->NameAttrEdit()->GetButton(), nullptr);
  EXPECT_TRUE(d->NameAttrEdit()->GetButton()->Enabled());
  Type(d->NameEdit(), "Покупатель");
  d->TaskCombo()->Text().SetText("Сбыт"_cp);
  // The queued No is a trap: a question about the key would be recorded, and No makes Apply end
  // with EAbort. An apply that goes through with an empty record shows that an unchanged key
  // raises no question.
  Steps({Answer(TKxCustomDialog::daNo)});
  d->Apply();
  StopSteps();
  EXPECT_TRUE(asked.empty());
  TType* type = Types().GetType(idt);
  EXPECT_EQ(ToUtf8(type->name), "Покупатель");
  EXPECT_EQ(ToUtf8(type->Task), "Сбыт");
  ASSERT_NE(type->PrimaryAttr, nullptr);
  EXPECT_EQ(type->PrimaryAttr->IDA, code);
  // Only an empty name is refused; a taken one is the class's own business.
  Type(d->NameEdit(), "");
  EXPECT_THROW(d->Apply(), std::exception);
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
  EXPECT_EQ(ToUtf8(Types().GetType(idt)->name), "Покупатель");
}

TEST_F(ClassPropsTest, ChoosingAKeyAsksTwiceAndOffersPlainAttributesThatAreNotLogical) {
  TOMClassPropsDialog* d = NewPropsDialog(worker);
  EXPECT_EQ(Bound(d->PrimaryKeyEdit()), nullptr);
  // No to the first question: no choice is offered.
  Steps({Answer(TKxCustomDialog::daNo)});
  // The first of two questions comes before the list of attributes. After No the method ends there
  // and the edit stays unbound.
  d->ChoosePrimaryKey();
  StopSteps();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, "Выбор основного ключа");
  EXPECT_EQ(asked[0].second,
            "Внимание! Выбор ключа при уже\r\nсуществующем списке данных приведет к ошибке.\r\n"
            "Подумайте 10 раз перед тем как продолжить.\r\n\r\nПродолжить?");
  EXPECT_EQ(Bound(d->PrimaryKeyEdit()), nullptr);

  std::vector<std::string> offered;
  std::string caption;
  const int32_t seniority = IDA(Worker(), "Стаж"_cp);
  // The two steps run in this order: the first answers the warning, and the selection dialog that
  // the second one needs opens only after that Yes.
  Steps({Answer(TKxCustomDialog::daYes), [&] {
           auto* select = Open<TOMSelectDialog>();
           ASSERT_NE(select, nullptr);
           caption = ToUtf8(select->GetCaption()->Text());
           offered = Texts(select->Tree()->Items());
           for (int32_t i = 0; i < select->Tree()->Items().Count(); ++i) {
             // The row is found by the attribute number bound to it and not by its text, so the
             // test does not depend on the order of the list.
             const auto* a = dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(select->Tree()->Items().GetItem(i)));
             if (a && a->IDA == seniority) select->Tree()->SelectItem(select->Tree()->Items().GetItem(i));
           }
           select->DialogAction(TKxCustomDialog::daOk)->Execute();
         }});
  d->ChoosePrimaryKey();
  StopSteps();
  EXPECT_EQ(caption, "Выбор основного ключа");
  // "Имя" and "Стаж" can serve as a key. The logical and the array attribute are left out of the
  // same list.
  auto has = [&](const char* name) { return std::find(offered.begin(), offered.end(), name) != offered.end(); };
  EXPECT_TRUE(has("Имя"));
  EXPECT_TRUE(has("Стаж"));
  EXPECT_FALSE(has("Активен"));  // logical
  EXPECT_FALSE(has("Телефон"));  // an array
  EXPECT_EQ(BoundIDA(d->PrimaryKeyEdit()), seniority);
  EXPECT_EQ(Worker().PrimaryAttr, nullptr);  // nothing is written before the dialog's apply

  // Applying the new key asks with the key's text; No ends silently with nothing written.
  asked.clear();
  Type(d->NameEdit(), "Сотрудник");
  Steps({Answer(TKxCustomDialog::daNo)});
  // No is reported as EAbort, so the caller can see that Apply did not finish. The new name typed
  // above must not be stored either, since the question comes before anything is written.
  EXPECT_THROW(d->Apply(), EAbort);
  StopSteps();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, "Выбор основного ключа");
  const std::string keyText = ToUtf8(AttrAddrToText(TOMAttrAddr(worker, seniority, 0)));
  EXPECT_EQ(asked[0].second, "Сейчас произойдет применение выбранного\r\nвами основного ключа \"" + keyText +
                                 "\".\r\nДальнейшее изменение его невозможно.\r\nЕсли в данных уже есть список "
                                 "объектов этого класса,\r\nэто приведет к ошибке.\r\n\r\nПродолжить ?");
  EXPECT_EQ(Worker().PrimaryAttr, nullptr);
  EXPECT_EQ(ToUtf8(Worker().name), "Работник");
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
  EXPECT_EQ(BoundIDA(d->PrimaryKeyEdit()), seniority);  // the dialog keeps its values

  // The same dialog is applied again with Yes. The key and the name it kept after the abort are
  // now written together.
  Steps({Answer(TKxCustomDialog::daYes)});
  d->Apply();
  StopSteps();
  ASSERT_NE(Worker().PrimaryAttr, nullptr);
  EXPECT_EQ(Worker().PrimaryAttr->IDA, seniority);
  EXPECT_EQ(ToUtf8(Worker().name), "Сотрудник");
}

TEST_F(ClassPropsTest, TheNamingAttributeIsChosenAmongTheSameCandidates) {
  TOMClassPropsDialog* d = NewPropsDialog(worker);
  const int32_t name = IDA(Worker(), "Имя"_cp);
  std::string caption;
  Steps({[&] {
    auto* select = Open<TOMSelectDialog>();
    ASSERT_NE(select, nullptr);
    caption = ToUtf8(select->GetCaption()->Text());
    for (int32_t i = 0; i < select->Tree()->Items().Count(); ++i) {
      const auto* a = dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(select->Tree()->Items().GetItem(i)));
      if (a && a->IDA == name) select->Tree()->SelectItem(select->Tree()->Items().GetItem(i));
    }
    select->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  d->ChooseNameAttr();
  StopSteps();
  EXPECT_EQ(caption, "Выбор имени объекта");
  // The choice is bound to the edit by address and reaches the class only with Apply.
  EXPECT_EQ(BoundIDA(d->NameAttrEdit()), name);
  Steps({Answer(TKxCustomDialog::daNo)});
  d->Apply();
  StopSteps();
  // Choosing or changing the naming attribute raises no question, unlike the key. The queued No
  // would have been recorded here if a box had come up.
  EXPECT_TRUE(asked.empty());
  ASSERT_NE(Worker().NameAttr, nullptr);
  EXPECT_EQ(Worker().NameAttr->IDA, name);
}

TEST_F(ClassPropsTest, AncestorsAreAddedRemovedAndMarkedAtOnce) {
  const int32_t heir = [&] {
    TOMClassCreateDialog* c = NewCreateDialog(ckHeir, worker);
    Type(c->NameEdit(), "Стажер");
    c->Apply();
    const int32_t idt = c->CreatedAddr()->IDT;
    c->Free();
    return idt;
  }();
  // A class without attributes of its own: it merges into the heir without a clash.
  int32_t mark = 0;
  constructor->Alter([&] { mark = constructor->CreateTypeObj("Метка"_cp, Worker().kind, 31)->IDT; });
  TOMClassPropsDialog* d = NewPropsDialog(heir);
  // The dialog opens with the one ancestor that the heir was created from, and that one is also
  // marked as the default.
  EXPECT_EQ(d->ListedAncestors(), (std::vector<int32_t>{worker}));
  EXPECT_EQ(d->MarkedAncestor(), worker);
  EXPECT_FALSE(d->AncestorAction(TOMClassPropsDialog::aaRemove)->Enabled());
  EXPECT_TRUE(d->AncestorAction(TOMClassPropsDialog::aaAdd)->Enabled());

  std::string caption;
  Steps({[&] {
    auto* select = Open<TKxTypeHierarchySelectDialog>();
    ASSERT_NE(select, nullptr);
    caption = ToUtf8(select->GetCaption()->Text());
    // The type is chosen in the hierarchy by its address, and the dialog is then closed by its OK
    // action, all while the add action is still running.
    select->SelectType(TOMTypeAddr(mark));
    select->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  d->AncestorAction(TOMClassPropsDialog::aaAdd)->Execute();
  StopSteps();
  EXPECT_EQ(caption, "Укажите класс-предок");
  EXPECT_EQ(d->ListedAncestors(), (std::vector<int32_t>{worker, mark}));
  TType* type = Types().GetType(heir);
  // The model has the new ancestor although Apply was never called: the ancestor actions work at
  // once, so closing the dialog without applying would not take them back.
  EXPECT_TRUE(type->Ancestors.Contains(Types().GetType(mark)));
  // The new ancestor is selected; the actions on it are on.
  const auto* selected = dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(d->AncestorTree()->GetSelectedItem()));
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->IDT, mark);
  EXPECT_TRUE(d->AncestorAction(TOMClassPropsDialog::aaRemove)->Enabled());

  d->AncestorAction(TOMClassPropsDialog::aaDefault)->Execute();
  EXPECT_EQ(d->MarkedAncestor(), mark);
  // The mark in the dialog and the type's prior ancestor are both checked, because the tree alone
  // could show a mark that was not written.
  EXPECT_EQ(Types().GetType(heir)->GetPriorAnc(), mark);

  // Removing asks nothing.
  d->AncestorTree()->SelectItem(d->AncestorTree()->Items().GetItem(1));
  Steps({Answer(TKxCustomDialog::daNo)});
  d->AncestorAction(TOMClassPropsDialog::aaRemove)->Execute();
  StopSteps();
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(d->ListedAncestors(), (std::vector<int32_t>{worker}));
  EXPECT_FALSE(Types().GetType(heir)->Ancestors.Contains(Types().GetType(mark)));

  // The only ancestor stays: the constructor's refusal passes on and the item is kept.
  d->AncestorTree()->SelectItem(d->AncestorTree()->Items().GetItem(0));
  try {
    // The method is called directly so that the refusal can be caught here. The constructor
    // decides and not the dialog, and the row may go only after the constructor has agreed, so the
    // list still has the worker.
    d->RemoveAncestor();
    ADD_FAILURE() << "removed";
  } catch (const std::exception& e) {
    EXPECT_EQ(ToUtf8(e.what()), "Запрещено удалять единственного предка");
  }
  EXPECT_EQ(d->ListedAncestors(), (std::vector<int32_t>{worker}));
  EXPECT_TRUE(Types().GetType(heir)->Ancestors.Contains(&Worker()));
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
}

TEST_F(ClassPropsTest, TheTypeListCreatesDeletesWithoutAQuestionAndPassesARefusalOn) {
  auto* panel = new TOMTypeListPanel(form);
  panel->SetParent(desktop);
  panel->SetBounds(0, 0, 400, 400);
  panel->LoadValues();
  EXPECT_FALSE(panel->Action(TOMTypeListPanel::taDelete)->Enabled());
  // Type 15 is selected first, so that the create action starts from a known type.
  panel->Manager().SelectType(TOMTypeAddr(15));
  ASSERT_NE(panel->SelectedAddr(), nullptr);
  EXPECT_TRUE(panel->Action(TOMTypeListPanel::taCreate)->Enabled());

  Steps({[&] {
    auto* d = Open<TOMTypeDialog>();
    ASSERT_NE(d, nullptr);
    Type(d->NameEdit(), "Вес");
    d->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  panel->Action(TOMTypeListPanel::taCreate)->Execute();
  StopSteps();
  TType* weight = Types().FindByName("Вес"_cp);
  ASSERT_NE(weight, nullptr);
  const int32_t weightIDT = weight->IDT;
  ASSERT_NE(panel->SelectedAddr(), nullptr);
  // The panel moves the selection from 15 to the type just made, and the delete action below works
  // on that selection.
  EXPECT_EQ(panel->SelectedAddr()->IDT, weightIDT);

  Steps({Answer(TKxCustomDialog::daNo)});
  panel->Action(TOMTypeListPanel::taDelete)->Execute();
  StopSteps();
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(Types().FindByName("Вес"_cp), nullptr);
  const auto left = panel->SelectedAddr();
  // After the deletion the selection may be empty or on another type; it must just not point to
  // the number that is gone.
  EXPECT_TRUE(!left || left->IDT != weightIDT);

  // A standard type is refused: the update is cancelled, the refusal reaches the caller, the tree stays.
  panel->Manager().SelectType(TOMTypeAddr(15));
  // The number of rows is taken before the attempt, to show that a refused deletion did not remove
  // a row from the tree first.
  const int32_t items = panel->Tree()->Items().Count();
  EXPECT_THROW(panel->DeleteType(), std::exception);
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
  EXPECT_NE(Types().GetType(15), nullptr);
  // A type can still be found and yet carry the Deleted mark, so the lookup alone is not enough to
  // show that 15 is untouched.
  EXPECT_FALSE(Types().GetType(15)->Deleted);
  EXPECT_EQ(panel->Tree()->Items().Count(), items);
  ASSERT_NE(panel->SelectedAddr(), nullptr);
  EXPECT_EQ(panel->SelectedAddr()->IDT, 15);
}

}  // namespace
}  // namespace kx::test
