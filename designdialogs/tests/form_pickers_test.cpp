// Form pickers: the combo's items and filters, its buttons without a class, the load-options page
// writing the forbidden marker, the default choice and a form into the options at once, the tree of
// classes shown only for a hierarchy, and the configuration tree.
#include "designdialogs/form_pickers.h"

#include "controls/combo_box.h"
#include "controls/kx_spacer.h"
#include "designdialogs/class_forms.h"
#include "designdialogs/tests/design_world.h"
#include "objmodel/form_conf.h"

namespace kx::test {
namespace {

// Drives the form combo, the load-options page and the configuration tree as live controls
// parented to the desktop, over the model that DesignWorld supplies. The helpers build and load a
// control. The tests then change a combo or tree selection and read the outcome from the options
// object, not just from the screen. Data also runs the other way: a change made directly in the
// options reaches the pickers after LoadValues. Filters and flags are plain fields, so the tests
// set them before the fill that reads them.
class FormPickersTest : public DesignWorld {
 protected:
  TFormSelectCombo* NewPicker() {
    auto* picker = new TFormSelectCombo(form);
    picker->SetParent(desktop);
    picker->SetBounds(0, 0, 300, 24);
    return picker;
  }
  // The panel gets a raw pointer to the caller's options, so they must stay alive while the panel
  // is used. Options is assigned before LoadValues because loading reads the slots through it.
  TFormLoadOptPanel* NewOptPanel(TFormLoadOptions& options) {
    auto* panel = new TFormLoadOptPanel(form);
    panel->SetParent(desktop);
    panel->SetBounds(0, 0, 500, 300);
    panel->Options = &options;
    panel->LoadValues();
    return panel;
  }
  static std::vector<std::string> ComboTexts(TKxComboBox& combo) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < combo.GetCount(); ++i) texts.push_back(combo.GetItem(i)->Text());
    return texts;
  }
  // Selects by item rather than writing to the options, so the picker's own reaction to a
  // selection is what the tests observe.
  static void Choose(TKxComboBox& combo, std::string_view text) {
    TKxComboItem* item = combo.FindByText(text);
    // A fatal assertion leaves just this helper. The calling test carries on, with the combo still
    // at its former item.
    ASSERT_NE(item, nullptr) << text;
    combo.SetSelectedItem(item);
  }
};

TEST_F(FormPickersTest, APickerWithoutAClassIsEmptyWithBothButtonsDisabled) {
  TFormSelectCombo* picker = NewPicker();
  EXPECT_EQ(picker->Combo()->GetCount(), 0);
  EXPECT_FALSE(picker->ViewAction()->Enabled());
  EXPECT_FALSE(picker->NewAction()->Enabled());
  EXPECT_EQ(picker->GetSelectedForm(), nullptr);
}

TEST_F(FormPickersTest, TheComboOffersTheSpecialItemsAndTheFilteredForms) {
  // The three forms differ so that each filter has something to remove: the second has another
  // kind, the third another type. All belong to Order while the picker stands on SubOrder, so they
  // arrive by inheritance.
  const TOMFormAddr card = NewForm(fx->Order, "Карточка"_cp, ftClass, fkObject);
  NewForm(fx->Order, "Журнал"_cp, ftClass, fkList);
  NewForm(fx->Order, "Печать"_cp, ftReport, fkObject);
  TFormSelectCombo* picker = NewPicker();
  picker->OfferForbidden = true;
  // Setting the class fills the combo, so OfferForbidden has to be set first for the forbidden
  // item to appear.
  picker->SetClassAddr(std::make_unique<TOMTypeAddr>(AddrOf(fx->SubOrder)));
  // Five is the forbidden item, the default item and the three inherited forms.
  EXPECT_EQ(picker->Combo()->GetCount(), 5);
  EXPECT_EQ(picker->Combo()->GetItem(0)->Text(), std::string(kForbiddenFormItem));
  EXPECT_EQ(picker->Combo()->GetItem(1)->Text(), std::string(kDefaultFormItem));
  EXPECT_TRUE(picker->NewAction()->Enabled());

  // Changing the filter fields does not touch the combo by itself; Refill applies them.
  picker->TypeFilter = ftClass;
  picker->KindFilter = fkObject;
  picker->Refill();
  // The two special items are exempt from the filters. Of the forms, the fkList one and the
  // ftReport one drop out, which leaves 2 + 1 = 3.
  ASSERT_EQ(picker->Combo()->GetCount(), 3);
  const std::string third = picker->Combo()->GetItem(2)->Text();
  EXPECT_NE(third.find(std::string(kInheritedSuffix)), std::string::npos) << third;

  // The chosen form is found again; none selects the default item, or the forbidden one while not allowed.
  const TOMFormAddr inherited(fx->SubOrder->IDT, card.UIDF);
  // The address pairs the descendant's type with the form id created on the ancestor, which is how
  // the picker names an inherited form.
  picker->SelectForm(&inherited);
  ASSERT_NE(picker->GetSelectedForm(), nullptr);
  EXPECT_TRUE(picker->GetSelectedForm()->IsEqualData(inherited));
  // The allowed state goes first because SelectForm(nullptr) uses it to decide between the default
  // item and the forbidden one.
  picker->SetAllowed(true);
  picker->SelectForm(nullptr);
  EXPECT_EQ(picker->Combo()->SelectedItem()->Text(), std::string(kDefaultFormItem));
  picker->SetAllowed(false);
  picker->SelectForm(nullptr);
  EXPECT_EQ(picker->Combo()->SelectedItem()->Text(), std::string(kForbiddenFormItem));
}

TEST_F(FormPickersTest, TheLoadOptionsPageWritesEachChoiceAtOnce) {
  const TOMFormAddr card = NewForm(fx->Client, "Карточка"_cp, ftClass, fkObject);
  TFormLoadOptionsPtr options = TFormLoadOptions::CreateForClass(AddrOf(fx->Client));
  TFormLoadOptPanel* panel = NewOptPanel(*options);
  EXPECT_FALSE(panel->ClassTree()->Visible()) << "a class without descendants";
  EXPECT_FALSE(panel->Spacer()->Visible());
  // Picker numbers match slot numbers in Forms(), so picker 1 is checked against slot 1
  // throughout.
  TFormSelectCombo* modify = panel->Picker(1);
  ASSERT_NE(modify->ClassAddr(), nullptr) << "the pickers edit the root class";
  EXPECT_EQ(modify->Combo()->SelectedItem()->Text(), std::string(kDefaultFormItem));

  Choose(*modify->Combo(), kForbiddenFormItem);
  // No apply step stands between the choice and this check: the selection itself writes the
  // marker.
  EXPECT_FALSE(options->Forms().IsAllowed(1));
  EXPECT_FALSE(modify->ViewAction()->Enabled());

  Choose(*modify->Combo(), kDefaultFormItem);
  // Returning to the default must lift the marker as well as leave the slot without a form,
  // otherwise the slot would stay forbidden.
  EXPECT_TRUE(options->Forms().IsAllowed(1));
  EXPECT_EQ(options->Forms().GetForm(1), nullptr) << "the default empties the slot";
  EXPECT_TRUE(modify->ViewAction()->Enabled());

  Choose(*modify->Combo(), "Карточка"_cp);
  ASSERT_NE(options->Forms().GetForm(1), nullptr);
  EXPECT_TRUE(options->Forms().GetForm(1)->IsEqualData(card));

  // A slot holding the marker shows the forbidden item when loaded.
  options->Forms().SetAllowed(0, false);
  // The marker was set behind the panel's back, so the page has to be loaded again to show it.
  panel->LoadValues();
  EXPECT_EQ(panel->Picker(0)->Combo()->SelectedItem()->Text(), std::string(kForbiddenFormItem));
  EXPECT_FALSE(panel->Picker(0)->ViewAction()->Enabled());
  EXPECT_EQ(panel->Picker(2)->Combo()->GetCount(), 2) << "list pickers offer no object forms";
}

TEST_F(FormPickersTest, AHierarchyShowsItsClassesAndEachNodeKeepsItsOwnChoices) {
  TFormLoadOptionsPtr options = TFormLoadOptions::CreateForClass(AddrOf(fx->Order));
  TFormLoadOptPanel* panel = NewOptPanel(*options);
  EXPECT_TRUE(panel->ClassTree()->Visible());
  TKxTree* tree = panel->ClassTree();
  ASSERT_EQ(tree->Items().Count(), 1);
  TKxCustomTreeItem* sub = tree->Items().GetItem(0)->GetChild(0);
  ASSERT_NE(sub, nullptr);
  // Selecting a node points the pickers at that node's class and at its own child options, so it
  // has to come before the choice below.
  tree->SelectItem(sub);
  EXPECT_EQ(panel->Picker(1)->ClassAddr()->IDT, fx->SubOrder->IDT);
  Choose(*panel->Picker(1)->Combo(), kForbiddenFormItem);
  EXPECT_FALSE(options->Child(0)->Forms().IsAllowed(1));
  EXPECT_TRUE(options->Forms().IsAllowed(1)) << "the root is untouched";
}

TEST_F(FormPickersTest, TheConfigurationTreeShowsTheActiveOneOnlyWhenAsked) {
  auto* tree = new TFormConfsTree(form);
  tree->SetParent(desktop);
  FillConfsTree(*tree);
  ASSERT_GE(tree->Items().Count(), 1);
  auto* top = dynamic_cast<TKxTreeItem*>(tree->Items().GetItem(0));
  EXPECT_EQ(top->Text(), fx->om.FormsConf()->GetBaseConfiguration()->Name);
  EXPECT_EQ(top->GetImageContainer().ImageAddr(), "");
  EXPECT_TRUE(top->Selected());
  // The flag is read while the tree is filled, so it needs a second fill, and the top item is
  // fetched anew afterwards.
  tree->ShowActive = true;
  FillConfsTree(*tree);
  top = dynamic_cast<TKxTreeItem*>(tree->Items().GetItem(0));
  // The expected image is worked out from the model, so the test holds whether or not the base
  // configuration is the current one.
  const bool active = fx->om.FormsConf()->GetCurrentConfiguration() == fx->om.FormsConf()->GetBaseConfiguration();
  EXPECT_EQ(top->GetImageContainer().ImageAddr(), active ? "res>ok" : "");
  EXPECT_EQ(FindConfItem(*tree, fx->om.FormsConf()->GetBaseConfiguration()), top);
}

}  // namespace
}  // namespace kx::test
