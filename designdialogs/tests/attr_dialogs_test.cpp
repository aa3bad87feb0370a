// The attribute dialogs over a model made by the constructor: creation (the proposed name, the value
// structure, the kept "Расширенный" state, the storage modes a class offers, refusals), the list panel's
// filters and relation column, the properties dialog's pages, elements and storage-mode switch, and the
// design-dialog seam that opens the properties dialog.
#include "designdialogs/attr_dialogs.h"

#include <memory>
#include <string>
#include <vector>

#include "construction/virtual_attr.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/group_box.h"
#include "controls/kx_edit.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/tab_control.h"
#include "controls/template_field.h"
#include "designdialogs/designdialogs_library.h"
#include "designdialogs/embedding_panel.h"
#include "designdialogs/sorting_panels.h"
#include "designdialogs/relation_dialogs.h"
#include "designdialogs/tests/route_world.h"
#include "designdialogs/type_combos.h"
#include "foundation/errors.h"
#include "objmodel/om_entities.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"
#include "values/physics.h"

namespace kx::test {
namespace {

// Checks the attribute dialogs against a live metadata model instead of mocks. The helpers put a
// dialog or list panel on the test form, give it its class or attribute address and run its first
// fill; a test then sets controls, calls Apply or executes an action, and reads the result back
// from the model's types and attributes. Where a dialog opens others while an action runs, the
// answers are queued with Steps before the action starts and ended with StopSteps. Several tests
// also compare the global update depth with zero, which shows that no model update was left open.
class AttrDialogsTest : public RouteWorld {
 protected:
  TOMAttrCreateDialog* NewCreateDialog(int32_t idt) {
    auto* d = new TOMAttrCreateDialog(form);
    d->SetParent(desktop);
    // The class address is set before FirstShow because the first show reads it: the proposed name
    // depends on the names already used in this class. The dialog takes ownership of the address
    // through the unique_ptr.
    d->SetTypeAddr(std::make_unique<TOMTypeAddr>(idt));
    d->FirstShow();
    return d;
  }
  TOMAttrPropDialog* NewPropDialog(int32_t idt, int32_t ida) {
    auto* d = new TOMAttrPropDialog(form);
    d->SetParent(desktop);
    // The dialog is bound to an existing attribute, so FirstShow can fill the pages from it.
    // Setting the address after the show would leave the first fill without an attribute.
    d->SetAttrAddr(std::make_unique<TOMAttrAddr>(idt, ida, 0));
    d->FirstShow();
    return d;
  }
  TOMAttrListPanel* NewList(int32_t idt, uint8_t flags) {
    auto* panel = new TOMAttrListPanel(form);
    panel->SetParent(desktop);
    panel->SetBounds(0, 0, 600, 300);
    panel->SetTypeAddr(std::make_unique<TOMTypeAddr>(idt));
    // The flags must be in place before LoadValues, since that call fills the tree and they decide
    // which attributes and columns it gets. A later change of flags would need another LoadValues.
    panel->ShowFlags = flags;
    panel->LoadValues();
    return panel;
  }
  // A user class outside the standard type 31's line (it can hold user variables).
  int32_t PlainClass() {
    int32_t idt = 0;
    // The type is made inside Alter, like the other direct model changes here, and its number is
    // carried out through the captured variable. Just the number is returned, and callers look the
    // type up again through Types().
    constructor->Alter([&] { idt = constructor->CreateTypeObj("Клиент"_cp, Dept().kind, 29)->IDT; });
    return idt;
  }
  static std::vector<intptr_t> Codes(TKxComboBox& combo) {
    std::vector<intptr_t> codes;
    for (int32_t i = 0; i < combo.GetCount(); ++i) codes.push_back(combo.GetItem(i)->IntData);
    return codes;
  }
  static std::vector<std::string> Column(TKxTree& tree, int32_t column) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < tree.Items().Count(); ++i)
      if (auto* row = dynamic_cast<TKxTreeItem*>(tree.Items().GetItem(i)))
        texts.push_back(ToUtf8(row->GetItemValue(column).Text().Text()));
    return texts;
  }
  void SelectType(TOMAttrCreateDialog& d, int32_t idt) {
    const TOMTypeAddr type(idt);
    TypeComboSelectAddr(*d.TypeCombo(), &type);
  }
  template <class T>
  T* OpenDialog() {
    // Returns the first dialog of the wanted class among the form's direct controls, or null when
    // none is open. With two dialogs of one class on the form the earlier one is found, so tests
    // free a dialog before looking for the next.
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* d = dynamic_cast<T*>(form->Controls(i))) return d;
    return nullptr;
  }
};

TEST_F(AttrDialogsTest, TheProposedNameIsFreeInTheClassAndItsDescendants) {
  TOMAttrCreateDialog* d = NewCreateDialog(worker);
  // No attribute of the class or its heirs has this name yet, so the bare word is proposed without
  // a number.
  EXPECT_EQ(ToUtf8(d->NameEdit()->Text().Text()), "Атрибут");
  d->Free();
  constructor->Alter([&] {
    // The names are taken in a descendant and not in the class itself. An attribute added to the
    // class is inherited by the trainee and would clash there, so the proposal has to look
    // downwards too.
    const int32_t trainee = constructor->CreateTypeObj("Стажер"_cp, Worker().kind, worker)->IDT;
    for (std::string_view name : {"Атрибут"_cp, "Атрибут 1"_cp})
      constructor->CreateAttrObj(trainee, name, 0, 0, "", 0, 0, nullptr, nullptr, 0, *Types().GetType(10));
  });
  d = NewCreateDialog(worker);
  // "Атрибут" and "Атрибут 1" are both used by the trainee, so the count goes on to 2 although the
  // worker itself has neither name.
  EXPECT_EQ(ToUtf8(d->NameEdit()->Text().Text()), "Атрибут 2");
}

TEST_F(AttrDialogsTest, WithNoKeptTypeTheStringIsProposedSoOkCreatesAtOnce) {
  TOMAttrCreateDialog* d = NewCreateDialog(worker);
  const TOMTypeAddr* chosen = d->TypeCombo()->SelectedAddr();
  ASSERT_NE(chosen, nullptr) << "the type combo opens with a type";
  EXPECT_EQ(chosen->IDT, kIdtString);
  // Just the name is typed. The type, the structure and the storage mode keep what the dialog
  // opened with, which proves that those defaults are enough for Apply to succeed.
  d->NameEdit()->Text().SetText(FromUtf8("Мобильный"));
  d->Apply();
  ASSERT_NE(d->CreatedAddr(), nullptr);
  TAttr* made = Types().GetType(worker)->GetAttr(d->CreatedAddr()->IDA);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ToUtf8(made->Name), "Мобильный");
  EXPECT_EQ(made->GetValueType()->IDT, kIdtString);
}

TEST_F(AttrDialogsTest, TheValueStructureGivesThePhysicsOfTheNewAttribute) {
  struct TCase {
    // The structure code does not go straight into one field of the physics. Code 1 sets the first
    // argument of Phys_Make, while code 2 leaves the first at 0 and sets the second argument to 2.
    intptr_t structure;
    const char* name;
    uint8_t physic;
  } cases[] = {{0, "Один", Phys_Make(0, 0, 0, 0)}, {1, "Ряд", Phys_Make(1, 0, 0, 0)}, {2, "Перечень", Phys_Make(0, 2, 0, 0)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dialog is opened for each case, while the attributes made before stay in the class.
    // That is why the cases carry different names: a shared one would clash on the second round.
    TOMAttrCreateDialog* d = NewCreateDialog(shift);
    SelectType(*d, 10);
    d->NameEdit()->Text().SetText(FromUtf8(c.name));
    d->StructureCombo()->SelectByData(c.structure);
    d->Apply();
    ASSERT_NE(d->CreatedAddr(), nullptr);
    TAttr* made = Shift().GetAttr(d->CreatedAddr()->IDA);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ToUtf8(made->Name), c.name);
    // The mask 0xFC drops the two lowest bits, so the comparison covers the upper six and does not
    // depend on what the low pair holds.
    EXPECT_EQ(made->Physic & 0xFC, c.physic);
    EXPECT_EQ(made->GetValueType()->IDT, 10);
    EXPECT_EQ(made->Store, kStoreStandard);
    d->Free();
  }
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
}

TEST_F(AttrDialogsTest, ExtendedIsKeptAndComposesThePhysicsFromItsFourFields) {
  // With the extended state off, the simple structure combo is shown and the group of physics
  // fields is hidden. The two exclude each other, and the second dialog below shows them the other
  // way round.
  TOMAttrCreateDialog* d = NewCreateDialog(shift);
  EXPECT_FALSE(d->PhysicsGroup()->Visible());
  EXPECT_TRUE(d->StructureCombo()->Visible());
  d->ExtendedBox()->SetChecked(true);
  d->Free();  // the state is written when the dialog goes

  d = NewCreateDialog(shift);
  EXPECT_TRUE(d->ExtendedBox()->Checked());
  EXPECT_TRUE(d->PhysicsGroup()->Visible());
  EXPECT_FALSE(d->StructureCombo()->Visible());
  d->PhysStructureCombo()->SelectByData(1);
  d->PhysElementCombo()->SelectByData(2);
  d->PhysMethodCombo()->SelectByData(1);
  d->IntervalBox()->SetChecked(true);
  // The four fields are packed one per byte, the first in the lowest: structure 1, element 2,
  // method 1 and interval 1 give 0x01, 0x02, 0x01 and 0x01, read from the top byte down as
  // 0x01010201.
  EXPECT_EQ(d->ComposePhysics(), 0x01010201u);
  // The interval is cleared before creating, so the attribute is expected to get the first three
  // fields and a zero in the fourth: Phys_Make(1, 2, 1, 0).
  d->IntervalBox()->SetChecked(false);
  SelectType(*d, 10);
  d->Apply();
  ASSERT_NE(d->CreatedAddr(), nullptr);
  EXPECT_EQ(Shift().GetAttr(d->CreatedAddr()->IDA)->Physic & 0xFC, Phys_Make(1, 2, 1, 0));
}

TEST_F(AttrDialogsTest, MissingNameTypeOrStructureIsRefusedBeforeAnythingIsMade) {
  int32_t count = 0;
  // The attributes are counted by walking NextAttr from null until it returns false. The same walk
  // after the three refusals must give the same number, which shows that a refused Apply left no
  // half-made attribute behind.
  for (TAttr* a = nullptr; Shift().NextAttr(a);) ++count;
  TOMAttrCreateDialog* d = NewCreateDialog(shift);
  // The three parts are spoiled one after another, and each is put right before the next is
  // spoiled. So one fault is present at a time and the message can be tied to it.
  d->NameEdit()->Text().SetText("");
  SelectType(*d, 10);
  try {
    d->Apply();
    // Reached only if Apply did not throw. An exception of another class is not caught here and
    // fails the test by itself.
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kNoAttrName));
  }
  d->NameEdit()->Text().SetText("Имя"_cp);
  d->TypeCombo()->SelectAddr(nullptr);
  try {
    d->Apply();
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kNoAttrType));
  }
  SelectType(*d, 10);
  // Index -1 clears the selection, so the combo has no structure to give, although the name and
  // the type are valid by now.
  d->StructureCombo()->SetItemIndex(-1);
  try {
    d->Apply();
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kNoAttrStructure));
  }
  int32_t after = 0;
  for (TAttr* a = nullptr; Shift().NextAttr(a);) ++after;
  EXPECT_EQ(after, count);
}

TEST_F(AttrDialogsTest, SharingBetweenUsersIsOfferedOnlyOutsideTheStandardClassLine) {
  TKxComboBox combo(nullptr);
  FillStoreCombo(combo, &Dept());
  // The combo is filled from the class alone, without a dialog. Code 3 is absent for the
  // department and appears for the class outside the line of type 31; the other three codes are
  // the same for both.
  EXPECT_EQ(Codes(combo), (std::vector<intptr_t>{0, 1, 4}));
  const int32_t plain = PlainClass();
  FillStoreCombo(combo, Types().GetType(plain));
  EXPECT_EQ(Codes(combo), (std::vector<intptr_t>{0, 1, 3, 4}));
}

TEST_F(AttrDialogsTest, AUserVariableIsMadeOnCreationAndRevertedBeforeTheNewModeIsStored) {
  const int32_t plain = PlainClass();
  // The local variables type that holds user variables is a system entity.
  constructor->EnsureSystemEntities();
  // The cached properties are recalculated after the system entities are made and before the
  // dialog opens, so that Apply works on a model that already knows the new entities.
  constructor->CalcCachedProps(false);
  TOMAttrCreateDialog* d = NewCreateDialog(plain);
  SelectType(*d, 10);
  d->NameEdit()->Text().SetText("Фильтр"_cp);
  d->StoreCombo()->SelectByData(kStoreUserVariable);
  d->Apply();
  ASSERT_NE(d->CreatedAddr(), nullptr);
  const int32_t ida = d->CreatedAddr()->IDA;
  TType& type = *Types().GetType(plain);
  // Stops the test if no user variable was made, because the second half is about turning one back
  // into a standard attribute.
  ASSERT_TRUE(constructor->IsUserVariable(type, ida));

  TOMAttrPropDialog* props = NewPropDialog(plain, ida);
  EXPECT_EQ(props->StoreCombo()->GetSelectedData(), kStoreUserVariable);
  // The mode is switched in a second dialog that was opened on the finished attribute. Apply has
  // to undo the user variable and store the new mode; the checks below cover both, since a changed
  // Store alone would leave the variable registered.
  props->StoreCombo()->SelectByData(kStoreStandard);
  props->Apply();
  EXPECT_FALSE(constructor->IsUserVariable(type, ida));
  EXPECT_EQ(type.GetAttr(ida)->Store, kStoreStandard);
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
}

TEST_F(AttrDialogsTest, TheListFiltersPlainAttributesAndRelationEndsAndDescribesTheRelations) {
  TOMAttrListPanel* plain = NewList(worker, afCreate | afChange | afPlain);
  // With afPlain the worker's own "Имя" is listed and the relation end "Отдел" is not. The
  // creation action for plain attributes shows, the one for relations does not, and properties
  // stay disabled while no row is selected.
  const std::vector<std::string> names = Column(*plain->Tree(), 0);
  EXPECT_NE(std::find(names.begin(), names.end(), "Имя"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Отдел"), names.end());
  EXPECT_TRUE(plain->Action(TOMAttrListPanel::aaCreate)->Visible());
  EXPECT_FALSE(plain->Action(TOMAttrListPanel::aaCreateRelation)->Visible());
  EXPECT_FALSE(plain->Action(TOMAttrListPanel::aaProps)->Enabled());

  TOMAttrListPanel* relations = NewList(worker, afCreate | afChange | afRelations | afRelationInfo);
  EXPECT_EQ(relations->Tree()->GetColumnCount(), 2);
  // The superobject reference is a relation end too; the class's own ends follow it, each shown as its
  // value class with its name.
  const std::vector<std::string> ends = Column(*relations->Tree(), 0), info = Column(*relations->Tree(), 1);
  // At least two rows are needed before end() - 2 is formed below; with fewer, the iterator would
  // point before the start of the vector.
  ASSERT_GE(ends.size(), 2u);
  // The comparison takes the last two rows, so the superobject reference listed first does not
  // matter. Both ends have the same value class, and the name in brackets tells them apart.
  EXPECT_EQ(std::vector<std::string>(ends.end() - 2, ends.end()), (std::vector<std::string>{"Отдел(Отдел)", "Отдел(Руководимые)"}));
  EXPECT_EQ(std::vector<std::string>(info.end() - 2, info.end()),
            (std::vector<std::string>{"<rkSingle-[кратн:1]>", "<rkSingle-[кратн:1]>"}));
  EXPECT_EQ(std::find(ends.begin(), ends.end(), "Имя"), ends.end());
  auto* last = dynamic_cast<TKxTreeItem*>(relations->Tree()->Items().GetItem(relations->Tree()->Items().Count() - 1));
  EXPECT_EQ(last->GetItemValue(1).Image(0).ImageAddr(), "backref");  // Руководимые is the list (backward) end
  EXPECT_FALSE(relations->Action(TOMAttrListPanel::aaCreate)->Visible());
  EXPECT_TRUE(relations->Action(TOMAttrListPanel::aaCreateRelation)->Visible());
  relations->Tree()->SelectItem(relations->Tree()->Items().GetItem(0));
  EXPECT_TRUE(relations->Action(TOMAttrListPanel::aaRelationProps)->Enabled());

  // A refill after a change keeps the items of the attributes still listed.
  TKxCustomTreeItem* first = relations->Tree()->Items().GetItem(0);
  constructor->Alter([&] {
    constructor->CreateAttrObj(worker, "Разряд"_cp, 0, 0, "", 0, 0, nullptr, nullptr, 0, *Types().GetType(14));
  });
  relations->LoadValues();
  // The pointer itself is compared, not the text: the refill must reuse the item object. A tree
  // rebuilt from nothing would show the same rows but lose whatever was tied to the old items,
  // such as the selection.
  EXPECT_EQ(relations->Tree()->Items().GetItem(0), first);
  // "Разряд" holds a value of type 14 and is no relation end, so it has to turn up in the plain
  // list. Each panel is refilled by its own LoadValues call.
  plain->LoadValues();
  const std::vector<std::string> again = Column(*plain->Tree(), 0);
  EXPECT_NE(std::find(again.begin(), again.end(), "Разряд"), again.end());
}

TEST_F(AttrDialogsTest, TheListCreatesThroughTheDialogAndDeletesAfterAYes) {
  TOMAttrListPanel* list = NewList(shift, afCreate | afChange | afPlain);
  auto box = [&]() -> TKxMessageBox* {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TKxMessageBox*>(form->Controls(i))) return b;
    return nullptr;
  };
  // The step is queued before the action is executed, because the creation dialog opens and is
  // answered while Execute is still running.
  Steps({[&] {
    auto* d = OpenDialog<TOMAttrCreateDialog>();
    ASSERT_NE(d, nullptr);
    d->NameEdit()->Text().SetText("Начало"_cp);
    SelectType(*d, 11);
    ClickOn(d->DialogButton(TKxCustomDialog::daOk));
  }});
  list->Action(TOMAttrListPanel::aaCreate)->Execute();
  StopSteps();
  TAttr* made = Shift().FindAttrByName("Начало"_cp);
  ASSERT_NE(made, nullptr);
  // The panel selects the attribute it has just created. The delete actions below rely on that,
  // since the test selects no row itself.
  ASSERT_NE(list->SelectedAddr(), nullptr);
  EXPECT_EQ(list->SelectedAddr()->IDA, made->IDA);
  // The number is copied out now because the attribute object is gone after the deletion, and the
  // rows are compared with the number then.
  const int32_t ida = made->IDA;

  bool asked = false;
  Steps({[&] {
           TKxMessageBox* b = box();
           // Records that a question really came up. Without it, a delete action that did nothing
           // would also leave the attribute in place and pass as an obeyed No.
           asked = b != nullptr;
           if (b) ClickOn(b->DialogButton(TKxCustomDialog::daNo));
         }});
  list->Action(TOMAttrListPanel::aaDelete)->Execute();
  StopSteps();
  EXPECT_TRUE(asked);
  EXPECT_NE(Shift().FindAttrByName("Начало"_cp), nullptr);
  Steps({[&] {
           if (TKxMessageBox* b = box()) ClickOn(b->DialogButton(TKxCustomDialog::daYes));
         }});
  list->Action(TOMAttrListPanel::aaDelete)->Execute();
  StopSteps();
  EXPECT_EQ(Shift().FindAttrByName("Начало"_cp), nullptr);
  for (int32_t i = 0; i < list->Tree()->Items().Count(); ++i) {
    const auto* bound = dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(list->Tree()->Items().GetItem(i)));
    // Every remaining row must still carry an attribute address, and none may carry the deleted
    // number.
    EXPECT_TRUE(bound && bound->IDA != ida);
  }
  EXPECT_TRUE(shownErrors.empty());
}

TEST_F(AttrDialogsTest, ThePagesShownFollowTheAttribute) {
  TOMAttrPropDialog* name = NewPropDialog(worker, IDA(Worker(), "Имя"_cp));
  EXPECT_EQ(ToUtf8(name->NameEdit()->Text().Text()), "Имя");
  EXPECT_EQ(ToUtf8(name->PhysicsEdit(0)->Text().Text()), "Одно значение");
  EXPECT_TRUE(name->Template()->Visible());
  // "Имя" is a single plain value, so it has no elements, relation, triggers, sortings or
  // embedding to show. The array attribute and the relation ends used elsewhere in these tests
  // bring those pages up.
  for (TKxCustomPanel* page : std::initializer_list<TKxCustomPanel*>{
           name->ElementsPage(), name->RelationPage(), name->TriggersPage(), name->SortingsPage(), name->EmbedPage()})
    EXPECT_FALSE(name->PageShown(page));

  TOMAttrPropDialog* staff = NewPropDialog(dept, IDA(Dept(), "Работники"_cp));
  EXPECT_TRUE(staff->PageShown(staff->RelationPage()));
  EXPECT_TRUE(staff->PageShown(staff->TriggersPage()));
  EXPECT_TRUE(staff->PageShown(staff->SortingsPage()));
  EXPECT_FALSE(staff->PageShown(staff->EmbedPage()));
  EXPECT_FALSE(staff->PageShown(staff->RedefinePage()));  // Работник has no descendants
  EXPECT_EQ(ToUtf8(staff->PhysicsEdit(1)->Text().Text()), "Внешний список");
  EXPECT_EQ(ToUtf8(staff->RelationPage()->FirstNameEdit()->Text().Text()), "Работники");

  // The embedding's direct end gets the embedding page.
  for (TType* type : {&Dept(), &Address()})
    for (TAttr* attr = nullptr; type->NextAttr(attr);)
      if (constructor->IsRelationAttr(*attr) && constructor->GetRelKind(*attr) == rkEmbedding &&
          !constructor->IsBackwardAttr(*attr)) {
        TOMAttrPropDialog* embedding = NewPropDialog(type->IDT, attr->IDA);
        EXPECT_TRUE(embedding->PageShown(embedding->EmbedPage())) << ToUtf8(attr->Name);
      }
}

TEST_F(AttrDialogsTest, TheFunctionalityPageHostsTheFunctionalPanelsOfTheAttribute) {
  const int32_t years = IDA(Worker(), "Стаж"_cp);
  TOMAttrPropDialog* d = NewPropDialog(worker, years);
  ASSERT_TRUE(d->PageShown(d->FunctionalityPage()));
  // The tab count is fixed at five, and three of the tabs are looked at through the panels they
  // host. Each panel must have its own function kind: 2 for calculation, 1 for initialization and
  // 3 for the limit.
  ASSERT_EQ(d->FunctionalityTabs()->GetTabCount(), 5);
  EXPECT_EQ(ToUtf8(d->FunctionalityTabs()->GetTab(0)->Text().Text()), "Вычисление");
  const TFunctionalityPanels& panels = d->Functionals();
  ASSERT_NE(panels.Calc, nullptr);
  ASSERT_NE(panels.Init, nullptr);
  ASSERT_NE(panels.Limit, nullptr);
  EXPECT_EQ(panels.Calc->FuncKind, 2);
  EXPECT_EQ(panels.Init->FuncKind, 1);
  EXPECT_EQ(panels.Limit->FuncKind, 3);
  ASSERT_NE(panels.Calc->GetAttrAddr(), nullptr);
  EXPECT_EQ(panels.Calc->GetAttrAddr()->IDA, years);
  // A second show after an apply reloads the same panels rather than adding tabs.
  d->Apply();
  d->FirstShow();
  EXPECT_EQ(d->FunctionalityTabs()->GetTabCount(), 5);
  EXPECT_EQ(d->Functionals().Calc, panels.Calc);
}

TEST_F(AttrDialogsTest, OnlyTheLastElementCanBeDeletedSoStoredNumbersKeepTheirNames) {
  const int32_t phone = IDA(Worker(), "Телефон"_cp);
  TOMAttrPropDialog* d = NewPropDialog(worker, phone);
  ASSERT_TRUE(d->PageShown(d->ElementsPage()));
  EXPECT_EQ(d->ElementNames(), (std::vector<std::string>{std::string("Дом"_cp), std::string("Работа"_cp)}));
  EXPECT_EQ(Column(*d->ElementsTree(), 0), (std::vector<std::string>{"1", "2"}));
  // Action 0 adds an element, 1 deletes and 2 renames. With no row selected, delete is off.
  EXPECT_FALSE(d->ElementAction(1)->Enabled());
  TKxTreeItemList& rows = d->ElementsTree()->Items();
  // A middle (here the first) row: renaming is free, deleting is not offered and does nothing.
  d->ElementsTree()->SelectItem(rows.GetItem(0));
  EXPECT_FALSE(d->ElementAction(1)->Enabled());
  EXPECT_TRUE(d->ElementAction(2)->Enabled());
  // Calls the method directly, past the disabled action, to show that the method guards the rule
  // itself: with the first of two rows selected both rows stay.
  d->DeleteElement();
  EXPECT_EQ(rows.Count(), 2);

  auto answerInput = [&](const char* text) {
    // The text is captured by copy because the step runs after this lambda has returned, when its
    // parameter no longer exists. The literals passed in live for the whole program.
    Steps({[&, text] {
      TKxInputDialog* input = nullptr;
      for (int i = 0; i < form->ControlCount() && !input; ++i) input = dynamic_cast<TKxInputDialog*>(form->Controls(i));
      ASSERT_NE(input, nullptr);
      input->Edit()->Text().SetText(FromUtf8(text));
      input->DialogAction(TKxCustomDialog::daOk)->Execute();
    }});
  };
  // The names go from "Дом", "Работа" to four with "Мобильный" and "Офис" added. Renaming the
  // first gives "Домашний", and deleting the last removes "Офис", so three are left and numbers 1
  // to 3 never change owner.
  answerInput("Мобильный");
  d->ElementAction(0)->Execute();
  StopSteps();
  answerInput("Офис");
  d->ElementAction(0)->Execute();
  StopSteps();
  d->ElementsTree()->SelectItem(rows.GetItem(0));
  answerInput("Домашний");
  d->ElementAction(2)->Execute();
  StopSteps();
  d->ElementsTree()->SelectItem(rows.GetItem(rows.Count() - 1));
  EXPECT_TRUE(d->ElementAction(1)->Enabled());
  d->ElementAction(1)->Execute();
  EXPECT_EQ(Column(*d->ElementsTree(), 0), (std::vector<std::string>{"1", "2", "3"}));
  d->Apply();
  TAttr* attr = Worker().GetAttr(phone);
  ASSERT_EQ(attr->ElementCount, 3);
  EXPECT_EQ(ToUtf8(attr->GetElementName(1)), "Домашний");
  EXPECT_EQ(ToUtf8(attr->GetElementName(2)), "Работа");
  EXPECT_EQ(ToUtf8(attr->GetElementName(3)), "Мобильный");
}

TEST_F(AttrDialogsTest, TheMainPageAppliesNameAndExactnessAndRefusesANonNumber) {
  const int32_t years = IDA(Worker(), "Стаж"_cp);
  TOMAttrPropDialog* d = NewPropDialog(worker, years);
  d->NameEdit()->Text().SetText("Выслуга"_cp);
  d->ExactnessEdit()->Text().SetText("два"_cp);
  // The name edit already holds a new, valid name when the exactness is refused. The model must
  // keep "Стаж", so the whole page is checked before any part of it is written.
  EXPECT_THROW(d->Apply(), std::exception);
  EXPECT_EQ(ToUtf8(Worker().GetAttr(years)->Name), "Стаж");
  // The exactness is kept in 16 bits: a wider number is refused rather than stored cut.
  d->ExactnessEdit()->Text().SetText("70000");
  try {
    d->Apply();
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kBadExactness));
  }
  EXPECT_EQ(ToUtf8(Worker().GetAttr(years)->Name), "Стаж");
  // The same dialog is used again after two refusals, so a failed Apply must leave it and the
  // model ready for another try.
  d->ExactnessEdit()->Text().SetText("2");
  d->InterfaceBox()->SetChecked(true);
  d->Apply();
  EXPECT_EQ(ToUtf8(Worker().GetAttr(years)->Name), "Выслуга");
  EXPECT_EQ(Worker().GetAttr(years)->Exactness, 2);
  EXPECT_EQ(Worker().GetAttr(years)->EVisibility, 1);
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
}

TEST_F(AttrDialogsTest, TheSeamOffersAndOpensThePropertiesDialog) {
  StartDesignDialogs();
  EXPECT_TRUE(DesignDialogOffered(TDesignDialog::AttrProps));
  const TOMAttrAddr name(worker, IDA(Worker(), "Имя"_cp), 0);
  // The dialog is opened through the interface that StartDesignDialogs registers, not by its
  // constructor, and is then looked up among the form's controls. The address passed in must
  // arrive in the dialog with the same attribute number.
  DesignDialogs()->ShowAttrProps(name, nullptr);
  auto* d = OpenDialog<TOMAttrPropDialog>();
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->AttrAddr(), nullptr);
  EXPECT_EQ(d->AttrAddr()->IDA, name.IDA);
  EXPECT_TRUE(d->Visible());
  EXPECT_EQ(ToUtf8(d->NameEdit()->Text().Text()), "Имя");
  // The dialog is freed while the design dialogs are still registered; the registration is ended
  // last.
  d->Free();
  EndDesignDialogs();
}

}  // namespace
}  // namespace kx::test
