// The relation dialogs over a model made by the constructor: the creation dialog per kind, the relation
// panel on an existing and a new relation, the refusals that leave the model as it was, the triggers
// page's options by kind and end, and the redefinition of a reference.
#include "designdialogs/relation_dialogs.h"

#include <memory>
#include <string>
#include <vector>

#include "construction/relation.h"
#include "construction/virtual_attr.h"
#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/image_panel.h"
#include "controls/kx_edit.h"
#include "controls/kx_tree.h"
#include "designdialogs/tests/route_world.h"
#include "designdialogs/type_combos.h"
#include "foundation/errors.h"
#include "objmodel/om_entities.h"
#include "scenario/entity_addresses.h"

namespace kx::test {
namespace {

// Exercises the relation creation dialog and the relation, triggers and redefinition panels by
// filling their controls and applying them directly, without a modal loop. Each test sets an
// address, loads the values, changes combos or edits and applies, then checks the model through
// the constructor or the type's attributes. Tests of refusals compare the model with its state
// beforehand. Several tests also check that the global update depth is back at zero, which shows
// that no model change was left open.
class RelationDialogsTest : public RouteWorld {
 protected:
  // The starting class and the kind must be set before FirstShow, which prepares the captions,
  // rows and class list that depend on them. The dialog is not run modally, so a test calls Apply
  // itself where it would otherwise press OK.
  TOMRelationCreateDialog* NewCreateDialog(int32_t idt, uint8_t kind) {
    auto* d = new TOMRelationCreateDialog(form);
    d->SetParent(desktop);
    d->SetTypeAddr(std::make_unique<TOMTypeAddr>(idt));
    d->RelKind = kind;
    d->FirstShow();
    return d;
  }
  // Serves all three panel types. The panel comes back without an address, so the caller must set
  // one and call LoadValues before reading its controls.
  template <class T>
  T* NewPanel() {
    auto* panel = new T(form);
    panel->SetParent(desktop);
    panel->SetBounds(0, 0, 900, 300);
    return panel;
  }
  // Gives the codes in list order, so a comparison checks their sequence as well as which ones are
  // offered.
  static std::vector<intptr_t> Codes(TKxComboBox& combo) {
    std::vector<intptr_t> codes;
    for (int32_t i = 0; i < combo.GetCount(); ++i) codes.push_back(combo.GetItem(i)->IntData);
    return codes;
  }
  // Keeps the order of the list, which lets the class combo's sorting be checked by comparing
  // whole vectors.
  static std::vector<std::string> ItemTexts(TKxComboBox& combo) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < combo.GetCount(); ++i) texts.push_back(ToUtf8(combo.GetItem(i)->Text()));
    return texts;
  }
  static bool Shown(TKxCustomPanel* control) { return control->Visible(); }
  // NextAttr starts from a null pointer, moves it to the following attribute through the reference
  // and returns false at the end. Counting before and after an Apply shows whether attributes were
  // added to the class.
  int32_t AttrCount(const TType& type) const {
    int32_t n = 0;
    for (TAttr* attr = nullptr; type.NextAttr(attr);) ++n;
    return n;
  }
};

TEST_F(RelationDialogsTest, TheKindDecidesCaptionAndRows) {
  // An embedding or an enumeration asks for a class and a multiplicity, a single or one-to-one
  // relation only for the class. An internal relation needs neither, so just the question is
  // shown.
  struct TCase {
    uint8_t kind;
    const char* caption;
    bool classShown, multiplicityShown, questionShown;
  } cases[] = {
      {rkSingle, "Создание унитарного отношения", true, false, false},
      {rkEmbedding, "Создание вложения", true, true, false},
      {rkChain, "Создание отношения один к одному", true, false, false},
      {rkEnumeration, "Создание перечислимого отношения", true, true, false},
      {rkInternal, "Создание внутреннего отношения", false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.caption);
    TOMRelationCreateDialog* d = NewCreateDialog(dept, c.kind);
    EXPECT_EQ(ToUtf8(d->GetCaption()->Text()), c.caption);
    EXPECT_EQ(Shown(d->ClassCombo()), c.classShown);
    EXPECT_EQ(Shown(d->MultiplicityEdit()), c.multiplicityShown);
    EXPECT_EQ(Shown(d->QuestionLabel()), c.questionShown);
    d->Free();
  }
}

TEST_F(RelationDialogsTest, TheClassComboListsUserClassesSortedAndForAnEmbeddingOnlyThoseWithInterfaceAttributes) {
  TOMRelationCreateDialog* single = NewCreateDialog(dept, rkSingle);
  EXPECT_EQ(ItemTexts(*single->ClassCombo()), (std::vector<std::string>{"Адрес", "Отдел", "Работник", "Смена"}));
  TOMRelationCreateDialog* embedding = NewCreateDialog(dept, rkEmbedding);
  // The same model gives four classes for a single relation but one here, because the other three
  // have no interface attributes to embed.
  EXPECT_EQ(ItemTexts(*embedding->ClassCombo()), std::vector<std::string>{"Адрес"});
  EXPECT_EQ(ToUtf8(GetCaptionLabel(embedding->ClassCombo())->Text().Text()), "Класс, который вкладываем");
}

TEST_F(RelationDialogsTest, CreatingASingleRelationGivesTheEndInTheStartingClass) {
  const int32_t before = AttrCount(Shift());
  TOMRelationCreateDialog* d = NewCreateDialog(shift, rkSingle);
  // The combo is selected by the type number stored with its items, not by position or text.
  d->ClassCombo()->SelectByData(worker);
  d->Apply();
  ASSERT_NE(d->CreatedAddr(), nullptr);
  EXPECT_EQ(d->CreatedAddr()->IDT, shift);
  TAttr* end = Shift().GetAttr(d->CreatedAddr()->IDA);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->GetValueType(), &Worker());
  EXPECT_EQ(constructor->GetRelKind(*end), rkSingle);
  EXPECT_FALSE(constructor->IsBackwardAttr(*end));
  // One more attribute, not two: only this end was added to the starting class.
  EXPECT_EQ(AttrCount(Shift()), before + 1);
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
}

TEST_F(RelationDialogsTest, AnInternalRelationRelatesTheClassToItselfWithoutAskingForAClass) {
  TOMRelationCreateDialog* d = NewCreateDialog(worker, rkInternal);
  // No class is chosen beforehand. The missing choice that is refused for an enumeration is
  // accepted for this kind, since the other end is the starting class itself.
  d->Apply();
  ASSERT_NE(d->CreatedAddr(), nullptr);
  TAttr* end = Worker().GetAttr(d->CreatedAddr()->IDA);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->GetValueType(), &Worker());
  EXPECT_EQ(constructor->GetRelKind(*end), rkInternal);
}

TEST_F(RelationDialogsTest, ABadMultiplicityOrNoClassIsRefusedAndNothingIsMade) {
  const int32_t before = AttrCount(Dept());
  TOMRelationCreateDialog* d = NewCreateDialog(dept, rkEnumeration);
  // A valid class is chosen first, so the refusals that follow can come only from the
  // multiplicity.
  d->ClassCombo()->SelectByData(shift);
  d->MultiplicityEdit()->Text().SetText("три"_cp);
  EXPECT_THROW(d->Apply(), std::exception);
  // The multiplicity is one byte of the relation word and the element count of the array end: a value
  // outside 1..255 is refused rather than stored cut.
  for (const char* text : {"0", "-2", "256", "300"}) {
    // Cut to one byte, 256 would turn into 0, 300 into 44 and -2 into 254, and the last two would
    // look like valid multiplicities.
    d->MultiplicityEdit()->Text().SetText(text);
    try {
      d->Apply();
      // Reached only if Apply returned normally. It records the failure and lets the loop go on to
      // the remaining values.
      ADD_FAILURE() << text;
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), std::string(kBadMultiplicity)) << text;
    }
  }
  // The multiplicity is made valid again before the class is cleared, so this refusal is due to
  // the missing class alone.
  d->MultiplicityEdit()->Text().SetText("3");
  d->ClassCombo()->SetItemIndex(-1);
  EXPECT_THROW(d->Apply(), std::exception);
  EXPECT_EQ(d->CreatedAddr(), nullptr);
  // After six refused attempts on one dialog there is no created address and no new attribute, and
  // the update depth is back at zero.
  EXPECT_EQ(AttrCount(Dept()), before);
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
}

TEST_F(RelationDialogsTest, TheRelationPanelShowsAnExistingListEndWithItsSortingsButton) {
  auto* panel = NewPanel<TOMRelationPropPanel>();
  // The panel's first side is the end named by this address, so Отдел is the first class. The same
  // word is also the second name, because the opposite end in Работник is called that too.
  panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(dept, IDA(Dept(), "Работники"_cp), 0));
  panel->LoadValues();
  EXPECT_EQ(ToUtf8(panel->FirstNameEdit()->Text().Text()), "Работники");
  EXPECT_EQ(ToUtf8(panel->SecondNameEdit()->Text().Text()), "Отдел");
  EXPECT_EQ(ToUtf8(panel->FirstClassEdit()->Text().Text()), "Отдел");
  EXPECT_EQ(ToUtf8(panel->SecondClassEdit()->Text().Text()), "Работник");
  EXPECT_EQ(ToUtf8(panel->KindCombo()->GetText()), "Унитарное");
  EXPECT_EQ(panel->MultiplicityEdit()->Text().Text(), "1");
  // Работники is the list (backward) end; Отдел in Работник is a single reference.
  EXPECT_TRUE(panel->SortingsButton(true)->Visible());
  EXPECT_FALSE(panel->SortingsButton(false)->Visible());
  // The arrow follows the direction of the first end; the backward end shown here gives the
  // left-pointing image.
  EXPECT_EQ(panel->Arrow()->Image().ImageAddr(), "vector_active_left");
}

TEST_F(RelationDialogsTest, ANewRelationFromThePanelPreselectsUnitaryAndIsCreatedOnApply) {
  auto* panel = NewPanel<TOMRelationPropPanel>();
  // Giving a class instead of an attribute tells the panel that there is no relation yet. It then
  // starts from default values, and ApplyChanges creates both ends.
  panel->SetTypeAddr(std::make_unique<TOMTypeAddr>(shift));
  panel->LoadValues();
  EXPECT_EQ(ToUtf8(panel->KindCombo()->GetText()), "Унитарное");
  // Neither end exists yet, so there is no list end whose sortings could be edited.
  EXPECT_FALSE(panel->SortingsButton(true)->Visible());
  EXPECT_FALSE(panel->SortingsButton(false)->Visible());
  EXPECT_EQ(ToUtf8(panel->FirstClassEdit()->Text().Text()), "Смена");

  panel->FirstNameEdit()->Text().SetText("Бригадир"_cp);
  panel->SecondNameEdit()->Text().SetText("Бригады"_cp);
  const TOMTypeAddr second(worker);
  // The second class is taken from the address bound to the edit. Putting the class name in as
  // text would not bind it, so kShowBind is the part that matters here.
  ShowEntityOnControl(panel->SecondClassEdit(), &second, kShowIcon | kShowCaption | kShowBind);
  panel->ApplyChanges();
  // The first name goes to the end in the starting class and the second to the end in the chosen
  // class.
  TAttr* made = Shift().FindAttrByName("Бригадир"_cp);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetValueType(), &Worker());
  ASSERT_NE(Worker().FindAttrByName("Бригады"_cp), nullptr);
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
}

TEST_F(RelationDialogsTest, AForbiddenChangeOfKindIsRefusedAndThePanelReloadsItsRelation) {
  auto* panel = NewPanel<TOMRelationPropPanel>();
  const int32_t staff = IDA(Dept(), "Работники"_cp);
  panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(dept, staff, 0));
  panel->LoadValues();
  panel->KindCombo()->SelectByData(rkChain);
  try {
    panel->ApplyChanges();
    ADD_FAILURE() << "the change of kind was applied";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string("запрещено менять вид отношения"_cp));
  }
  // A refused change makes the panel drop its relation, so LoadValues has to run before it is used
  // again. That also restores the kind shown in the combo.
  EXPECT_EQ(panel->Relation(), nullptr);
  EXPECT_EQ(constructor->GetRelKind(*Dept().GetAttr(staff)), rkSingle);
  panel->LoadValues();
  // The reload has put the permitted kind back, so 256, one above the limit, is the only thing
  // left to refuse.
  panel->MultiplicityEdit()->Text().SetText("256");
  EXPECT_THROW(panel->ApplyChanges(), EKxException);
  EXPECT_EQ(constructor->GetMultiplicity(*Dept().GetAttr(staff)), 1);
  EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0);
  panel->LoadValues();
  EXPECT_EQ(ToUtf8(panel->KindCombo()->GetText()), "Унитарное");
}

TEST_F(RelationDialogsTest, TheTriggerCombosOfferWhatTheKindAndEndAllowAndApplyTheChoice) {
  auto* panel = NewPanel<TOMAttrTriggersPanel>();
  const int32_t forward = IDA(Worker(), "Отдел"_cp);
  panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(worker, forward, 0));
  panel->LoadValues();
  // The end decides part of the list: 5 is offered only on the forward end, 2 only on the backward
  // one, and 0, 1, 3 and 4 on both.
  EXPECT_EQ(Codes(*panel->DeleteCombo()), (std::vector<intptr_t>{0, 1, 3, 4, 5}));
  EXPECT_EQ(panel->DeleteCombo()->GetSelectedData(), Worker().GetAttr(forward)->DelTrigger);
  // GetSelectedData also gives 0 when nothing is selected, so equal numbers alone would not prove
  // that the stored code is shown.
  ASSERT_NE(panel->DeleteCombo()->SelectedItem(), nullptr);

  auto* backward = NewPanel<TOMAttrTriggersPanel>();
  backward->SetAttrAddr(std::make_unique<TOMAttrAddr>(dept, IDA(Dept(), "Работники"_cp), 0));
  backward->LoadValues();
  EXPECT_EQ(Codes(*backward->DeleteCombo()), (std::vector<intptr_t>{0, 1, 2, 3, 4}));

  panel->DeleteCombo()->SelectByData(3);
  panel->ApplyChanges();
  EXPECT_EQ(Worker().GetAttr(forward)->DelTrigger, 3);
}

TEST_F(RelationDialogsTest, AStoredTriggerNotOfferedSurvivesAnApplyWithNothingChosen) {
  const int32_t forward = IDA(Worker(), "Отдел"_cp);
  // Code 2 is not among the forward end's delete triggers (a store written by another release may hold it).
  Worker().GetAttr(forward)->DelTrigger = 2;
  auto* panel = NewPanel<TOMAttrTriggersPanel>();
  panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(worker, forward, 0));
  panel->LoadValues();
  ASSERT_EQ(panel->DeleteCombo()->SelectedItem(), nullptr);
  // Nothing chosen keeps the stored code, which the attribute's own check then refuses: nothing is written
  // (before, the empty choice wrote 0 in silence).
  EXPECT_THROW(panel->ApplyChanges(), std::exception);
  // Still 2: the refused Apply neither replaced the stored code nor reset it to 0.
  EXPECT_EQ(Worker().GetAttr(forward)->DelTrigger, 2);

  // Choosing an offered code is the way out of this state: 4 belongs to the forward end's list, so
  // the same panel now applies.
  panel->DeleteCombo()->SelectByData(4);
  panel->ApplyChanges();
  EXPECT_EQ(Worker().GetAttr(forward)->DelTrigger, 4);
}

TEST_F(RelationDialogsTest, AStoredCodeNotOfferedShowsNoSelection) {
  TKxComboBox combo(nullptr);
  // Each set bit of the mask offers the code of its position: 0b0101 has bits 0 and 2, giving
  // codes 0 and 2. The stored code 1 is not among them.
  FillTriggerCombo(combo, false, 0b0101, 1);
  EXPECT_EQ(Codes(combo), (std::vector<intptr_t>{0, 2}));
  EXPECT_EQ(combo.SelectedItem(), nullptr);
  // The result 0 is the same as for a chosen code 0, so code that must tell the two apart has to
  // look at SelectedItem.
  EXPECT_EQ(combo.GetSelectedData(), 0);
}

TEST_F(RelationDialogsTest, TheRedefinitionListsTheDeclaredClassAndNarrowsTheReference) {
  int32_t trainee = 0;
  // The new class is made from Работник inside Alter, and only its number is carried out. The
  // reference can be narrowed to it later because it descends from the declared class.
  constructor->Alter([&] { trainee = constructor->CreateTypeObj("Стажер"_cp, Worker().kind, worker)->IDT; });
  const int32_t head = IDA(Dept(), "Руководитель"_cp);
  auto* panel = NewPanel<TOMRedefineRefPanel>();
  panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(dept, head, 0));
  panel->LoadValues();
  EXPECT_EQ(ToUtf8(panel->BaseEdit()->Text().Text()), "Работник");
  // Before any redefinition the current class and the declared one are the same, so Работник is
  // preselected.
  const TOMTypeAddr* selected = panel->ClassCombo()->SelectedAddr();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->IDT, worker);

  const TOMTypeAddr narrowed(trainee);
  panel->ClassCombo()->SelectAddr(&narrowed);
  panel->ApplyChanges();
  // The panel changes the reference's own value type: Руководитель in Отдел now accepts the
  // narrower class.
  EXPECT_EQ(Dept().GetAttr(head)->GetValueType()->IDT, trainee);

  // The declared class itself is offered: choosing it names it in the allowed-types list.
  panel->LoadValues();
  const TOMTypeAddr declared(worker);
  panel->ClassCombo()->SelectAddr(&declared);
  ASSERT_NE(panel->ClassCombo()->SelectedAddr(), nullptr);
  panel->ApplyChanges();
  // The second Apply takes the reference from Стажер back to Работник, so a narrowing can be
  // undone from the same panel.
  EXPECT_EQ(Dept().GetAttr(head)->GetValueType()->IDT, worker);
}

}  // namespace
}  // namespace kx::test
