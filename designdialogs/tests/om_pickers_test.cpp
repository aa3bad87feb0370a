// The class pickers and the form properties dialog shown as a user shows them: the hierarchy dialog
// selecting a class below its parents, the ancestors dialog, and the question an inherited form asks
// before it takes a new name (No keeps the dialog open and changes nothing, Yes overrides, then renames).
#include "designdialogs/om_pickers.h"

#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/kx_edit.h"
#include "controls/message_box.h"
#include "designdialogs/class_forms.h"
#include "designdialogs/tests/design_world.h"

namespace kx::test {
namespace {

using platform::VK_ESCAPE;

// Drives the class pickers, the entity placing dialog and the form properties dialog on a test
// desktop, over the object model reached through fx. The picker tests make a dialog with form,
// parent it to desktop, give it an address or a selection and read back its tree and buttons. The
// form properties test runs modally instead, so its clicks are queued as steps beforehand and its
// checks follow the return of ShowModal.
class PickersTest : public DesignWorld {
 protected:
  // Looks only at the direct controls of form and returns null when no message box is among them,
  // so a step can also use it to prove that the question has closed.
  TKxMessageBox* Box() {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* box = dynamic_cast<TKxMessageBox*>(form->Controls(i))) return box;
    return nullptr;
  }
};

TEST_F(PickersTest, TheHierarchyDialogSelectsAClassBelowItsOpenedParents) {
  auto* dialog = new TKxTypeHierarchySelectDialog(form);
  dialog->SetParent(desktop);
  // Nothing is selected yet, so there is no class to confirm and OK stays disabled until
  // SelectType below.
  EXPECT_FALSE(dialog->DialogAction(TKxCustomDialog::daOk)->Enabled());
  dialog->SelectType(AddrOf(fx->SubOrder));
  std::unique_ptr<TOMTypeAddr> selected = dialog->GetSelectedTypeAddr();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->IDT, fx->SubOrder->IDT);
  EXPECT_TRUE(dialog->Tree()->GetSelectedItem()->GetParentItem()->Expanded());
  EXPECT_TRUE(dialog->DialogAction(TKxCustomDialog::daOk)->Enabled());
  EXPECT_EQ(dialog->GetCaption()->Text(), std::string(kSelectClassCaption));
  dialog->Free();
}

TEST_F(PickersTest, TheAncestorDialogOffersTheAncestorsOfItsClass) {
  auto* dialog = new TOMTypeAncestorSelectDialog(form);
  dialog->SetParent(desktop);
  dialog->SetTypeAddr(std::make_unique<TOMTypeAddr>(AddrOf(fx->SubOrder)));
  dialog->Show();
  Run();
  // A single top item means SubOrder is not listed itself: the list starts at its ancestor Order.
  ASSERT_EQ(dialog->Tree()->Items().Count(), 1);
  EXPECT_EQ(dialog->GetSelectedTypeAddr(), nullptr);
  dialog->Tree()->SelectItem(dialog->Tree()->Items().GetItem(0));
  ASSERT_NE(dialog->GetSelectedTypeAddr(), nullptr);
  EXPECT_EQ(dialog->GetSelectedTypeAddr()->IDT, fx->Order->IDT);
  dialog->Free();
}

TEST_F(PickersTest, PlacingInClassModeLeavesOutExcludedAttributesAndRemembersTheStyle) {
  const TOMAttrAddr name = AttrAddr(fx->Client, fx->ClientName);
  // The dialog gets a pointer to this list, which is built from a pointer to name. Both are locals
  // of the test, so they outlive the two dialogs.
  const TOMAddrList excluded{&name};
  // Sets up both dialogs identically, so a difference between the first and the second can come
  // only from the remembered setting.
  auto open = [&] {
    auto* dialog = new TOMPlaceEntityDialog(form);
    dialog->SetParent(desktop);
    dialog->SetClassAddr(std::make_unique<TOMTypeAddr>(AddrOf(fx->Client)));
    dialog->SetClassMode(true);
    dialog->SetExcludedAddrs(&excluded);
    dialog->Show();
    Run();
    return dialog;
  };
  TOMPlaceEntityDialog* dialog = open();
  EXPECT_FALSE(dialog->SourceCombo()->Visible()) << "no data sources in class mode";
  EXPECT_EQ(FindEntityTreeItem(*dialog->Tree(), &name), nullptr);
  const TOMAttrAddr phone = AttrAddr(fx->Client, fx->Phone);
  TKxCustomTreeItem* phoneItem = FindEntityTreeItem(*dialog->Tree(), &phone);
  ASSERT_NE(phoneItem, nullptr);
  EXPECT_FALSE(phoneItem->CanExpand()) << "one level only";
  EXPECT_TRUE(dialog->DialogAction(TKxCustomDialog::daOk)->Enabled()) << "the first item is selected";
  EXPECT_TRUE(dialog->IsAsButton());
  // Both buttons are set explicitly, so the result does not depend on one releasing the other.
  dialog->AsButton()->SetDown(false);
  dialog->AsPanel()->SetDown(true);
  dialog->Free();  // keeps its settings

  dialog = open();
  EXPECT_FALSE(dialog->IsAsButton()) << "the stored choice";
  EXPECT_TRUE(dialog->AsPanel()->Down());
  dialog->Free();
}

TEST_F(PickersTest, AnInheritedFormIsOverriddenOnlyWhenTheUserAgrees) {
  const TOMFormAddr card = NewForm(fx->Order, "Карточка"_cp, ftClass, fkObject);
  // The same form identifier under the descendant's type number: the address names Order's card as
  // SubOrder sees it.
  const TOMFormAddr inherited(fx->SubOrder->IDT, card.UIDF);
  auto* dialog = new TOMFormPropsDialog(form);
  dialog->SetParent(desktop);
  dialog->SetFormAddr(std::make_unique<TOMFormAddr>(inherited));
  // These start as false and are set only inside the steps, so a step that never ran fails the
  // checks at the end.
  bool asked = false, openAfterNo = false, unchangedAfterNo = false;
  std::string shownName, shownUID;
  // The steps must be queued before ShowModal, because that call returns only once the dialog has
  // closed.
  Steps({[&] {
           shownName = dialog->NameEdit()->Text().Text();
           shownUID = dialog->UIDEdit()->Text().Text();
           dialog->NameEdit()->Text().SetText("Новая"_cp);
           ClickOn(dialog->DialogButton(TKxCustomDialog::daOk));
         },
         [&] {
           TKxMessageBox* box = Box();
           asked = box && box->TextPanel()->Text().Text() == kOverrideQuestion;
           if (box) ClickOn(box->DialogButton(TKxCustomDialog::daNo));
         },
         [&] {
           // The typed name is still in the edit, so pressing OK again brings the same question
           // back for the last step to answer with Yes.
           openAfterNo = dialog->Visible() && !Box();
           unchangedAfterNo = fx->om.GetFormByAddr(inherited)->IsInherited();
           ClickOn(dialog->DialogButton(TKxCustomDialog::daOk));
         },
         [&] {
           if (TKxMessageBox* box = Box()) ClickOn(box->DialogButton(TKxCustomDialog::daYes));
         }});
  const int32_t result = dialog->ShowModal();
  // The steps capture locals of this test by reference, so they are stopped before those go out of
  // scope.
  StopSteps();
  EXPECT_EQ(shownName, std::string("Карточка"_cp));
  EXPECT_EQ(shownUID, GUIDToHex(card.UIDF));
  EXPECT_TRUE(asked);
  EXPECT_TRUE(openAfterNo) << "No keeps the dialog open";
  EXPECT_TRUE(unchangedAfterNo) << "and changes nothing";
  EXPECT_EQ(result, mrOk);
  // From here on this local hides the fixture's form, which the dialog was made with.
  TOMForm* form = fx->om.GetFormByAddr(inherited);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->IsOverridden());
  EXPECT_EQ(form->GetFormDecl()->Name, std::string("Новая"_cp));
  EXPECT_EQ(fx->om.GetFormByAddr(card)->GetFormDecl()->Name, std::string("Карточка"_cp)) << "the ancestor's keeps its name";
  dialog->Free();
}

}  // namespace
}  // namespace kx::test
