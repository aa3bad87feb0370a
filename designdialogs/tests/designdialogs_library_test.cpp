// The library through the seam the layers below call: what it offers and what it answers as absent, the
// form-load page's mode byte, the form picker's type filter, and the modal pickers run as a user runs
// them (the choice, OK and Escape).
#include "designdialogs/designdialogs_library.h"

#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/custom_panel.h"
#include "controls/kx_edit.h"
#include "designdialogs/class_forms.h"
#include "designdialogs/form_pickers.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/tests/design_world.h"
#include "objmodel/attrs.h"

namespace kx::test {
namespace {

using platform::VK_DOWN;
using platform::VK_ESCAPE;
using platform::VK_RETURN;

// Drives the design dialogs through the interface that DesignDialogs() returns, over the model and
// headless window the fixture sets up. Faces are created, cast to their concrete panel or combo,
// and checked through both. A picker call returns only when its dialog closes, so each test queues
// its user actions with Steps() before the call and ends them with StopSteps() after it. The
// queued actions find the dialog among the children of `form`, fill it in and close it by a key or
// an action; the call's result is then checked against the model.
class LibraryTest : public DesignWorld {
 protected:
  // Dereferences without a check, so it may be called only while the library is installed: after
  // EndDesignDialogs() the pointer is null until StartDesignDialogs() runs again.
  IDesignDialogs& Dialogs() { return *DesignDialogs(); }
  template <class T>
  T* OpenDialog() {
    // Looks only at the direct children of `form` and returns the first one that is a T or derives
    // from it. With no such dialog open the result is null, which is why most steps assert it
    // before use.
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* d = dynamic_cast<T*>(form->Controls(i))) return d;
    return nullptr;
  }
};

TEST_F(LibraryTest, TheUnitInstallsTheLibraryAndFacesNotBuiltAnswerAbsent) {
  ASSERT_EQ(DesignDialogs(), &DesignDialogsOfLibrary());
  for (TDesignDialog d : {TDesignDialog::FormList, TDesignDialog::CreateForm, TDesignDialog::SelectEntity,
                          TDesignDialog::SelectAddress, TDesignDialog::AttrAndFunc, TDesignDialog::BitmapFile,
                          TDesignDialog::VisualEditor, TDesignDialog::AttrProps})
    EXPECT_TRUE(DesignDialogOffered(d)) << static_cast<int>(d);
  EXPECT_NE(SEDSPropPanelClass(), nullptr);
  EXPECT_NE(SEDataPartPropPanelClass(), nullptr);
  EXPECT_NE(Dialogs().CreateDSListTree(form), nullptr);
  EXPECT_NE(Dialogs().CreateDSSelectCombo(form), nullptr);
  EXPECT_NE(Dialogs().CreateImageSelector(form), nullptr);
  // Uninstalling must take away both the interface pointer and the offers, so a caller that asks
  // first gets a plain no instead of a dead library.
  EndDesignDialogs();
  EXPECT_EQ(DesignDialogs(), nullptr);
  EXPECT_FALSE(DesignDialogOffered(TDesignDialog::FormList));
  // The fixture's TearDown ends the library again, so it is put back here to leave the state SetUp
  // made.
  StartDesignDialogs();
}

TEST_F(LibraryTest, TheModeByteChoosesThePickersOfTheLoadOptionsPage) {
  // Declared before the face, so it is destroyed after it: the face is handed only a raw pointer
  // to these options.
  TFormLoadOptionsPtr options = TFormLoadOptions::CreateForClass(AddrOf(fx->Client));
  std::unique_ptr<IFormLoadOptPanel> face = Dialogs().CreateFormLoadOptPanel(form);
  ASSERT_NE(face, nullptr);
  // A cast to a reference throws if the face wraps some other panel class, so no null check
  // follows.
  auto& panel = dynamic_cast<TFormLoadOptPanel&>(face->Panel());
  panel.SetParent(desktop);
  // Shown is indexed by picker kind. Mode 2 shows kind 1 alone, mode 3 shows kinds 0 and 1, mode 4
  // shows kind 2 alone, and kind 3 stays hidden in all three.
  struct TCase {
    uint8_t Mode;
    std::vector<bool> Shown;  // kinds 0..3
  } cases[] = {{2, {false, true, false, false}}, {3, {true, true, false, false}}, {4, {false, false, true, false}}};
  // One panel serves every case, so a mode must also hide what the previous one showed: going from
  // 3 to 4 has to hide kinds 0 and 1 as well as show kind 2.
  for (const TCase& c : cases) {
    face->SetOptions(options.get(), c.Mode);
    face->ReloadPanelValues();
    for (int32_t kind = 0; kind < 4; ++kind)
      EXPECT_EQ(panel.Picker(kind)->Visible(), c.Shown[kind]) << int(c.Mode) << " kind " << kind;
  }
}

TEST_F(LibraryTest, TheFormComboFaceFiltersByFormType) {
  NewForm(fx->Client, "Карточка"_cp, ftClass, fkObject);
  NewForm(fx->Client, "Печать"_cp, ftReport, fkObject);
  std::unique_ptr<IFormSelectCombo> face = Dialogs().CreateFormSelectCombo(form);
  ASSERT_NE(face, nullptr);
  int changes = 0;
  // Hooked up before the class and the filter are set, so the single change counted later also
  // proves that neither of those calls reports a change.
  face->OnChange = [&] { ++changes; };
  const TOMTypeAddr client = AddrOf(fx->Client);
  face->SetClass(&client);
  auto& combo = dynamic_cast<TFormSelectCombo&>(face->Control());
  EXPECT_EQ(combo.Combo()->GetCount(), 3) << "the default item and both forms";
  face->SetTypeFilter(ftReport);
  // The filter keeps the default item and drops "Карточка", so 3 items become 2 and the report
  // form sits at index 1. The assertion guards the index access that follows.
  ASSERT_EQ(combo.Combo()->GetCount(), 2);
  combo.Combo()->SetSelectedItem(combo.Combo()->GetItem(1));
  EXPECT_EQ(changes, 1);
  std::unique_ptr<TOMFormAddr> chosen = face->GetSelectedForm();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(fx->om.GetFormByAddr(*chosen)->GetFormDecl()->Type, ftReport);
  // Pages put the combo's own view action into their menus.
  ASSERT_NE(face->ViewFormAction(), nullptr);
  EXPECT_EQ(face->ViewFormAction(), combo.ViewAction());
  EXPECT_EQ(combo.ViewAction()->Caption(), std::string(kViewFormCaption));
  // `combo` is still used after this, so the control has to outlive its face, and the face has to
  // unhook its callback when it goes. Otherwise the next selection would raise the count to 2.
  face.reset();
  combo.Combo()->SetSelectedItem(combo.Combo()->GetItem(0));  // the face is gone: nothing calls back
  EXPECT_EQ(changes, 1);
}

TEST_F(LibraryTest, SelectAddressAnswersACopyOfTheChosenOneOrNone) {
  const TOMTypeAddr client = AddrOf(fx->Client);
  const TOMTypeAddr order = AddrOf(fx->Order);
  Steps({[&] {
           auto* d = OpenDialog<TOMSelectDialog>();
           ASSERT_NE(d, nullptr);
           EXPECT_EQ(d->GetCaption()->Text(), std::string("Куда"_cp));
           EXPECT_EQ(d->Tree()->Items().Count(), 2);
           d->Tree()->SelectItem(FindEntityTreeItem(*d->Tree(), &order));
         },
         [&] { backend->PressKey(VK_RETURN); }});
  std::unique_ptr<TOMAddr> chosen = Dialogs().SelectAddress("Куда"_cp, {&client, &order});
  StopSteps();
  ASSERT_NE(chosen, nullptr);
  EXPECT_TRUE(chosen->IsEqualData(order));
  // The answer is owned by the caller while `order` is a local. Handing back the same pointer
  // would make the unique_ptr delete a stack object.
  EXPECT_NE(chosen.get(), &order);

  // Leaving by Escape must give null even though both addresses were offered again.
  Steps({[&] { backend->PressKey(VK_ESCAPE); }});
  EXPECT_EQ(Dialogs().SelectAddress("Куда"_cp, {&client, &order}), nullptr);
  StopSteps();
}

TEST_F(LibraryTest, SelectEntityOffersElementsButNotTheWholeArray) {
  const TOMTypeAddr client = AddrOf(fx->Client);
  TSelectEntityRequest request;
  request.RootAddr = &client;
  // Both flags start at the opposite of what is expected. A failed ASSERT only leaves the step's
  // lambda, so a step that stops early or never runs still fails the test below.
  bool wholeOk = true, elementOk = false;
  Steps({[&] {
           auto* d = OpenDialog<TOMSelectEntityDialog>();
           ASSERT_NE(d, nullptr);
           const TOMAttrAddr phone = AttrAddr(fx->Client, fx->Phone);
           TKxCustomTreeItem* whole = FindEntityTreeItem(*d->Tree(), &phone);
           ASSERT_NE(whole, nullptr);
           d->Tree()->SelectItem(whole);
           // Becomes false if OK is disabled or if the tree refuses to select the item, so either
           // way of rejecting the whole array passes.
           wholeOk = d->DialogAction(TKxCustomDialog::daOk)->Enabled() && d->Tree()->GetSelectedItem() == whole;
           whole->SetExpanded(true);
           ASSERT_EQ(whole->GetCount(), 3);
           const TOMAttrAddr second = AttrAddr(fx->Client, fx->Phone, 2);
           // ItemOf compares the element number as well as the address, so it finds element 2 and
           // not the array (element 0) or a neighbour.
           d->Tree()->SelectItem(ItemOf(whole->Items(), second));
           elementOk = d->DialogAction(TKxCustomDialog::daOk)->Enabled();
         },
         [&] { backend->PressKey(VK_RETURN); }});
  std::unique_ptr<TOMAddr> chosen = Dialogs().SelectEntity(request);
  StopSteps();
  EXPECT_FALSE(wholeOk) << "the whole array is no choice";
  EXPECT_TRUE(elementOk);
  const auto* attr = dynamic_cast<const TOMAttrAddr*>(chosen.get());
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(attr->IDA, fx->Phone->IDA);
  EXPECT_EQ(attr->Elem, 2);
}

TEST_F(LibraryTest, CreateFormDeclaresTheFormWithTheRequestedTypeAndView) {
  const TOMTypeAddr order = AddrOf(fx->Order);
  TFormCreateRequest request;
  request.ClassAddr = &order;
  // Type and view come from the request and only the name is typed in the dialog, so the
  // declaration checked below shows that both were carried through.
  request.FormType = ftReport;
  request.TypeChangeable = false;
  request.View = fkList;
  // A request with an anchor opens the dialog at it (at the anchor's point, inside the window).
  auto* anchor = new TKxButton(form);
  anchor->SetParent(form);
  anchor->SetBounds(40, 30, 60, 20);
  request.Anchor = anchor;
  Steps({[&] {
           auto* d = OpenDialog<TFormCreateDialog>();
           ASSERT_NE(d, nullptr);
           EXPECT_EQ(d->PlacementAnchor(), anchor);
           EXPECT_EQ(d->Placement(), kplAnchor);
           // The dialog is a child of `form`, so its Left and Top are in client coordinates and
           // the anchor's screen point has to be converted before comparing.
           const TPoint at = form->ScreenToClient(GetTargetScreenPoint(anchor));
           EXPECT_EQ(d->Left(), at.X);
           EXPECT_EQ(d->Top(), at.Y);
           d->NameEdit()->Text().SetText("Реестр"_cp);
         },
         [&] { OpenDialog<TFormCreateDialog>()->DialogAction(TKxCustomDialog::daOk)->Execute(); }});
  std::unique_ptr<TOMFormAddr> made = Dialogs().CreateForm(request);
  StopSteps();
  ASSERT_NE(made, nullptr);
  const TFormDecl* decl = fx->om.GetFormByAddr(*made)->GetFormDecl();
  EXPECT_EQ(decl->Name, std::string("Реестр"_cp));
  EXPECT_EQ(decl->Type, ftReport);
  EXPECT_EQ(decl->Kind, fkList);

  // Without one it opens where dialogs open by default.
  request.Anchor = nullptr;
  // The same request is used with just the anchor cleared, so an anchor kept from the first run
  // would show up here. Escape comes in the same step, once the placement is read.
  Steps({[&] {
    auto* d = OpenDialog<TFormCreateDialog>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->PlacementAnchor(), nullptr);
    backend->PressKey(VK_ESCAPE);
  }});
  EXPECT_EQ(Dialogs().CreateForm(request), nullptr);
  StopSteps();
}

}  // namespace
}  // namespace kx::test
