// The desktop list: the two groups in the order of their first desktop with the current desktop checked,
// switching (one signal, none for the current one, either group unchecked), adding a desktop of each
// kind, deleting the current one, and OK with and without a selected desktop.
#include "designdialogs/desktop_list.h"

#include "controls/kx_edit.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/tree_search.h"
#include "designdialogs/tests/design_world.h"
#include "objmodel/signals.h"

namespace kx {
namespace {

// Records the desktops the dialog announces (copies of the parameter).
class TDesktopRecorder : public TObject {
  KX_CLASS(TDesktopRecorder, TObject)
 public:
  // The signal passes an untyped pointer, so the cast holds only while the dialog sends a
  // TOMFormAddr. A null parameter is recorded as a zero GUID, so it still counts as a signal.
  void Heard(platform::TComponent*, void* parameter) {
    const auto* address = static_cast<const TOMFormAddr*>(parameter);
    Heard_.push_back(address ? address->UIDF : TGUID{});
  }
  std::vector<TGUID> Heard_;
};

}  // namespace
}  // namespace kx

namespace kx::test {
namespace {

// The list is opened with Show() and not run modally, so the tests call its actions directly; only
// the name prompt of the add commands needs Steps(). Each test frees its dialog itself, while the
// recorder connected to it is still alive.
class DesktopListTest : public DesignWorld {
 protected:
  // Desktops are forms of type 30, the superclass. `kind` is really the form type that picks the
  // group, ftDesktop for user and ftConstructDesktop for designer desktops; the form kind is
  // fkObject for both.
  TOMFormAddr NewDesktop(std::string_view name, TFormType kind) {
    return *CreateClassForm(*fx->om.GetType(30), name, kind, fkObject);
  }
  TOMDesktopListDialog* Open(const TOMFormAddr* current) {
    auto* dialog = new TOMDesktopListDialog(form);
    dialog->SetParent(form);
    if (current) dialog->SetCurrentDesktop(std::make_unique<TOMFormAddr>(current->IDT, current->UIDF));
    // Connected before Show(), so a signal sent while the list is being filled would be recorded
    // too.
    dialog->DesktopChanged().Connect(SignalMethod<&TDesktopRecorder::Heard>(&recorder));
    dialog->Show();
    return dialog;
  }
  static TKxRadioItem* Item(TOMDesktopListDialog& d, const TOMFormAddr& address) {
    // Null when the tree has no item for the address or the item is no radio item; the deletion
    // test relies on the first case.
    return dynamic_cast<TKxRadioItem*>(FindEntityTreeItem(*d.Tree(), &address));
  }
  // The texts of the checked items.
  static std::vector<std::string> Checked(TOMDesktopListDialog& d) {
    std::vector<std::string> texts;
    // Walks the items of both groups, so a check mark left behind in the other group shows up as a
    // second text.
    for (TKxCustomTreeItem* item : d.Tree()->GetAllItems())
      if (auto* radio = dynamic_cast<TKxRadioItem*>(item); radio && radio->Checked()) texts.push_back(radio->Text());
    return texts;
  }
  TDesktopRecorder recorder;
};

TEST_F(DesktopListTest, WithoutDesktopsOnlyTheAddCommandsWork) {
  // The model does have a form, but it is an ordinary one of "Клиент", so the list must still come
  // out empty.
  NewForm(fx->Client, "Карточка"_cp, ftClass, fkObject);
  TOMDesktopListDialog* d = Open(nullptr);
  EXPECT_EQ(d->Tree()->Items().Count(), 0);
  using D = TOMDesktopListDialog;
  EXPECT_TRUE(d->Action(D::daAddUser)->Enabled());
  EXPECT_TRUE(d->Action(D::daAddDesigner)->Enabled());
  EXPECT_FALSE(d->Action(D::daDelete)->Enabled());
  EXPECT_FALSE(d->Action(D::daSwitch)->Enabled());
  EXPECT_EQ(d->GetCaption()->Text(), std::string(kDesktopListCaption));
  EXPECT_EQ(d->Buttons(), 0) << "the button row is hidden";
  d->Free();
}

TEST_F(DesktopListTest, GroupsFollowTheFirstDesktopOfTheirKindAndTheCurrentIsChecked) {
  // Declares a designer desktop ahead of the user ones, so the groups can't rely on user desktops
  // coming first.
  NewDesktop("Склад"_cp, ftConstructDesktop);
  const TOMFormAddr sales = NewDesktop("Продажи"_cp, ftDesktop);
  NewDesktop("Касса"_cp, ftDesktop);
  NewForm(fx->Client, "Карточка"_cp, ftClass, fkObject);  // not a desktop, and not of the superclass
  TOMDesktopListDialog* d = Open(&sales);
  std::vector<std::string> groups = Texts(d->Tree()->Items());
  ASSERT_EQ(groups.size(), 2u);
  // The forms come in the type's form order; the user group holds both user desktops either way.
  TKxCustomTreeItem* user = d->GroupNode(kUserDesktopKind);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(dynamic_cast<TKxTreeItem*>(user)->Text(), std::string(kUserDesktopsGroup));
  EXPECT_EQ(user->GetCount(), 2);
  EXPECT_TRUE(user->Expanded());
  EXPECT_EQ(d->GroupNode(kDesignerDesktopKind)->GetCount(), 1);
  EXPECT_EQ(Checked(*d), Strings({"Продажи"_cp}));
  EXPECT_TRUE(recorder.Heard_.empty()) << "filling announces nothing";
  // Selection and check mark are separate: the first group node is selected on opening, while
  // "Продажи" carries the check.
  EXPECT_EQ(d->Tree()->GetSelectedItem(), d->Tree()->Items().GetItem(0));
  d->Free();
}

TEST_F(DesktopListTest, SwitchingChecksOneItemAcrossBothGroupsAndSignalsOnce) {
  const TOMFormAddr sales = NewDesktop("Продажи"_cp, ftDesktop);
  // The other desktop is a designer one, so the check has to move between groups and can't be left
  // to exclusivity within a single parent node.
  const TOMFormAddr store = NewDesktop("Склад"_cp, ftConstructDesktop);
  TOMDesktopListDialog* d = Open(&sales);
  // The switch command acts on the selected item, so selecting alone changes nothing yet.
  d->Tree()->SelectItem(Item(*d, store));
  d->Action(TOMDesktopListDialog::daSwitch)->Execute();
  EXPECT_EQ(Checked(*d), Strings({"Склад"_cp}));
  ASSERT_EQ(recorder.Heard_.size(), 1u);
  EXPECT_EQ(recorder.Heard_[0], store.UIDF);
  ASSERT_NE(d->CurrentDesktop(), nullptr);
  EXPECT_EQ(d->CurrentDesktop()->UIDF, store.UIDF);

  d->Action(TOMDesktopListDialog::daSwitch)->Execute();
  EXPECT_EQ(recorder.Heard_.size(), 1u) << "the current desktop again: nothing";

  // Goes through the item itself and not the switch action, and must have the same effect: the
  // other group is unchecked and one more signal is sent, 2 in all.
  Item(*d, sales)->Toggle();  // a click on the check mark
  EXPECT_EQ(Checked(*d), Strings({"Продажи"_cp}));
  EXPECT_EQ(recorder.Heard_.size(), 2u);
  d->Free();
}

TEST_F(DesktopListTest, AddedDesktopsAreDeclaredShownUncheckedAndGetTheirGroup) {
  const TOMFormAddr sales = NewDesktop("Продажи"_cp, ftDesktop);
  TOMDesktopListDialog* d = Open(&sales);
  std::string caption;
  Steps({[&] {
    TKxInputDialog* input = nullptr;
    // The prompt opens as a child of `form` beside the desktop list, so it is picked out by its
    // type.
    for (int i = 0; i < form->ControlCount() && !input; ++i) input = dynamic_cast<TKxInputDialog*>(form->Controls(i));
    ASSERT_NE(input, nullptr);
    caption = input->GetCaption()->Text();
    input->Edit()->Text().SetText("Отладка"_cp);
    input->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  d->Action(TOMDesktopListDialog::daAddDesigner)->Execute();
  StopSteps();
  EXPECT_EQ(caption, std::string(kNewDesignerDesktopCaption));
  // Only the user group existed before, so this shows the designer group being created along with
  // its first desktop.
  EXPECT_EQ(Texts(d->Tree()->Items()), Strings({kUserDesktopsGroup, kDesignerDesktopsGroup}));
  auto* added = dynamic_cast<TKxRadioItem*>(d->Tree()->GetSelectedItem());
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Text(), std::string("Отладка"_cp));
  // The new desktop is selected for further commands but not made current: the check stays on
  // "Продажи" and no signal is sent.
  EXPECT_FALSE(added->Checked());
  EXPECT_EQ(Checked(*d), Strings({"Продажи"_cp}));
  const auto* address = dynamic_cast<const TOMFormAddr*>(GetControlEntityAddr(added));
  ASSERT_NE(address, nullptr);
  const TFormDecl* decl = fx->om.GetFormByAddr(*address)->GetFormDecl();
  // The form type follows from the command used, since the prompt asks for nothing but a name.
  EXPECT_EQ(decl->Type, ftConstructDesktop);
  EXPECT_EQ(decl->Kind, fkObject);
  EXPECT_TRUE(recorder.Heard_.empty());

  Steps({[&] { backend->PressKey(platform::VK_ESCAPE); }});
  d->Action(TOMDesktopListDialog::daAddUser)->Execute();
  StopSteps();
  EXPECT_EQ(d->GroupNode(kUserDesktopKind)->GetCount(), 1) << "a cancelled name adds nothing";
  d->Free();
}

TEST_F(DesktopListTest, DeletingTheCurrentDesktopLeavesNothingCheckedAndSignalsNothing) {
  const TOMFormAddr sales = NewDesktop("Продажи"_cp, ftDesktop);
  NewDesktop("Касса"_cp, ftDesktop);
  TOMDesktopListDialog* d = Open(&sales);
  d->Tree()->SelectItem(Item(*d, sales));
  d->Action(TOMDesktopListDialog::daDelete)->Execute();
  EXPECT_EQ(Item(*d, sales), nullptr);
  EXPECT_TRUE(Checked(*d).empty());
  EXPECT_TRUE(recorder.Heard_.empty());
  TOMForm* gone = fx->om.GetFormByAddr(sales);
  // The model may drop the form or keep it marked as deleted; both count as gone.
  EXPECT_TRUE(!gone || gone->IsDeleted()) << "the form is gone";
  // Deletion must close every model update it opens; a depth left above zero would mean an
  // unfinished one.
  EXPECT_EQ(fx->om.UpdateDepth(), 0);
  ASSERT_NE(d->CurrentDesktop(), nullptr);
  // The dialog keeps the address of a form that no longer exists, so code reading CurrentDesktop()
  // after a deletion can't assume that it resolves.
  EXPECT_EQ(d->CurrentDesktop()->UIDF, sales.UIDF) << "the current desktop stays";
  d->Free();
}

TEST_F(DesktopListTest, OkNeedsADesktopAndMakesItCurrentWithoutTheSignal) {
  const TOMFormAddr sales = NewDesktop("Продажи"_cp, ftDesktop);
  const TOMFormAddr cash = NewDesktop("Касса"_cp, ftDesktop);
  TOMDesktopListDialog* d = Open(&sales);
  // Turns the outcome of an apply into text: the message if it throws EKxException, an empty
  // string if it goes through. Other exceptions escape and fail the test.
  const auto refusal = [&] {
    try {
      d->DoApply(false);
    } catch (const EKxException& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  d->Tree()->ClearSelection();
  EXPECT_EQ(refusal(), std::string(kDesktopRequired));
  d->Tree()->SelectItem(d->GroupNode(kUserDesktopKind));
  EXPECT_EQ(refusal(), std::string(kDesktopRequired)) << "a group is no desktop";
  // A refused apply must leave the earlier choice untouched, so "Продажи" is still current after
  // both attempts.
  EXPECT_EQ(d->CurrentDesktop()->UIDF, sales.UIDF);
  d->Tree()->SelectItem(Item(*d, cash));
  // Unlike the switch command, OK changes the current desktop silently, so whoever opened the
  // dialog has to read CurrentDesktop() afterwards.
  d->DoApply(false);
  ASSERT_NE(d->CurrentDesktop(), nullptr);
  EXPECT_EQ(d->CurrentDesktop()->UIDF, cash.UIDF);
  EXPECT_TRUE(recorder.Heard_.empty());
  d->Free();
}

}  // namespace
}  // namespace kx::test
