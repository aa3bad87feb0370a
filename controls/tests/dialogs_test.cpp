// Dialog classes: the button row and its actions, Apply with reload, refusal by exception, shortcuts,
// hosted property panels; and the state a stored form keeps in its configuration store.
#include "controls/dialogs.h"

#include <gtest/gtest.h>

#include "controls/kx_edit.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/config.h"
#include "foundation/obj_maker.h"

namespace kx::testing {
namespace {

// A dialog that records how it is driven. The count goes up before the refusal is thrown, so
// applies counts attempts, refused ones included. FirstShow also runs again when the dialog
// reloads after Apply, which is why loads can exceed the number of shows.
class TCountingDialog : public TKxCustomDialog {
 public:
  explicit TCountingDialog(TComponent* owner) : TKxCustomDialog(owner) {}
  std::vector<std::string>* log = nullptr;
  int applies = 0, loads = 0;
  bool refuse = false;
  void Apply() override {
    ++applies;
    if (log) log->push_back("dialog apply");
    if (refuse) throw Exception(std::string("Значение не задано"_cp), 77);
  }
  void FirstShow() override {
    TKxCustomDialog::FirstShow();
    ++loads;
  }
};

class KxDialogs : public DialogFixture {
 protected:
  // The dialog has no owner, so each test has to end it with Free, unless closing the dialog
  // releases it.
  template <class T = TCountingDialog>
  T* NewDialog() {
    auto* d = new T(nullptr);
    d->SetParent(desktop);
    d->SetBounds(0, 0, 400, 250);
    return d;
  }
};

TEST_F(KxDialogs, ActionsCarryTheirCaptionsImagesAndResults) {
  auto* d = NewDialog();
  struct TCase {
    TKxCustomDialog::TDialogAction which;
    std::string_view caption, image;
  } cases[] = {{TKxCustomDialog::daOk, "Ок"_cp, "res>ok"},
               {TKxCustomDialog::daApply, "Применить"_cp, "res>apply"},
               {TKxCustomDialog::daCancel, "Отмена"_cp, "res>cancel"},
               {TKxCustomDialog::daYes, "Да"_cp, "res>ok"},
               {TKxCustomDialog::daNo, "Нет"_cp, "res>cancel"}};
  // Yes and No have captions of their own but share the images of Ok and Cancel.
  for (const auto& c : cases) {
    TKxAction* a = d->DialogAction(c.which);
    EXPECT_EQ(a->Caption(), c.caption);
    EXPECT_EQ(a->ImageName(), c.image);
    EXPECT_EQ(a->Category(), kDialogCategory);
    EXPECT_EQ(d->DialogButton(c.which)->Action(), a);
  }
  EXPECT_EQ(d->DialogAction(TKxCustomDialog::daOk)->ShortCut(), ShortCut(VK_RETURN, ssCtrl));
  EXPECT_EQ(d->Buttons(), dbOk | dbCancel);
  EXPECT_FALSE(d->HelpButton()->Visible());
  // Creating a dialog makes its client layout the current one. Later tests rely on this when they
  // call AddControl or AddEdit right after NewDialog without naming a parent.
  EXPECT_EQ(CurrentLayout(), d->ClientLayout());
  d->Free();
}

TEST_F(KxDialogs, ApplyTwiceThenCancelAppliesAndReloadsTwiceAndGives2) {
  auto* d = NewDialog();
  d->SetButtons(dbOk | dbApply | dbCancel);
  TKxButton* apply = d->DialogButton(TKxCustomDialog::daApply);
  TKxButton* cancel = d->DialogButton(TKxCustomDialog::daCancel);
  // The steps must be queued before ShowModal, which does not return until the dialog closes. One
  // step runs per tick: apply, apply, cancel.
  Steps({[&] { ClickOn(apply); }, [&] { ClickOn(apply); }, [&] { ClickOn(cancel); }});
  EXPECT_EQ(d->ShowModal(), mrCancel);
  StopSteps();
  EXPECT_EQ(d->applies, 2);
  EXPECT_EQ(d->loads, 3);  // the first show, then a reload after each Apply
  d->Free();
}

TEST_F(KxDialogs, CtrlEnterAnywhereRunsOkAndEscapeGives2) {
  auto* d = NewDialog();
  auto* inner = AddControl<TRecordingPanel>();
  inner->SetOptions(inner->Options() | kpoFocusable);
  Steps({[&] { inner->SetFocus(); }, [&] { backend->PressKey(VK_RETURN, ssCtrl); }});
  EXPECT_EQ(d->ShowModal(), mrOk);
  StopSteps();
  EXPECT_EQ(d->applies, 1);
  // The same dialog runs modally a second time, so ending a modal run does not free it. Escape
  // leaves applies at 1 from the first run.
  Steps({[&] { backend->PressKey(VK_ESCAPE); }});
  EXPECT_EQ(d->ShowModal(), mrCancel);
  StopSteps();
  EXPECT_EQ(d->applies, 1);
  d->Free();
}

// A plain Enter is OK only in an edit of a dialog that asks for it; elsewhere it stays the control's.
TEST_F(KxDialogs, PlainEnterRunsOkOnlyInAnEditOfADialogThatAsks) {
  // Enter counts as OK only with both flags set and no Shift, while Ctrl+Enter is OK as the
  // general shortcut. The expected apply count follows from the result: 1 for mrOk, otherwise 0.
  struct TCase {
    bool enterRunsOk, inEdit;
    TShiftState shift;
    int32_t result;
  } cases[] = {{true, true, 0, mrOk},
               {false, true, 0, mrCancel},
               {true, false, 0, mrCancel},
               {true, true, ssShift, mrCancel},
               {true, true, ssCtrl, mrOk}};
  for (const TCase& c : cases) {
    auto* d = NewDialog();
    d->SetEnterRunsOk(c.enterRunsOk);
    TKxEdit* edit = AddEdit("", ckLeft);
    auto* other = AddControl<TRecordingPanel>();
    other->SetOptions(other->Options() | kpoFocusable);
    TWinControl* target = c.inEdit ? static_cast<TWinControl*>(edit) : other;
    // The final Escape ends the run in the cases where Enter is not OK; without it nothing would
    // close the dialog and ShowModal would not return.
    Steps({[&] { target->SetFocus(); }, [&] { backend->PressKey(VK_RETURN, c.shift); },
           [&] { backend->PressKey(VK_ESCAPE); }});
    EXPECT_EQ(d->ShowModal(), c.result) << c.enterRunsOk << c.inEdit << int(c.shift);
    StopSteps();
    EXPECT_EQ(d->applies, c.result == mrOk ? 1 : 0);
    d->Free();
  }
}

TEST_F(KxDialogs, ExceptionInApplyKeepsTheDialogOpenAndShowsThePlainMessage) {
  auto* d = NewDialog();
  d->refuse = true;
  std::vector<int32_t> seen;
  // The first click is refused. The second step then finds the modal result still 0 and the dialog
  // visible, which gives {0, 1}, lifts the refusal and clicks OK again. That makes two attempts
  // and one shown message.
  Steps({[&] { ClickOn(d->DialogButton(TKxCustomDialog::daOk)); },
         [&] {
           seen.push_back(d->ModalResult());
           seen.push_back(d->Visible());
           d->refuse = false;
           ClickOn(d->DialogButton(TKxCustomDialog::daOk));
         }});
  EXPECT_EQ(d->ShowModal(), mrOk);
  StopSteps();
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(shownErrors, (std::vector<std::string>{std::string("Значение не задано"_cp)}));
  EXPECT_EQ(d->applies, 2);
  // The message is raised again as the system's error, carrying the message only.
  d->refuse = true;
  // Called directly, outside the modal run, DoApply lets the error reach the caller. The 77 passed
  // to the thrown exception does not survive: HelpContext is 0.
  try {
    d->DoApply(false);
    ADD_FAILURE() << "nothing raised";
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "Значение не задано"_cp);
    EXPECT_EQ(e.HelpContext, 0);
    EXPECT_FALSE(e.Quiet);
  }
  d->Free();
}

TEST_F(KxDialogs, SetButtonsShowsExactlyTheSetAndTheEmptySetHidesTheRow) {
  auto* d = NewDialog();
  d->Show();
  Run();
  d->SetButtons(dbYes | dbNo);
  std::vector<bool> shown;
  // The list is indexed by TDialogAction, so the two true values at 3 and 4 are daYes and daNo.
  for (int i = 0; i < TKxCustomDialog::daCount; ++i) shown.push_back(d->DialogButton(TKxCustomDialog::TDialogAction(i))->Visible());
  EXPECT_EQ(shown, (std::vector<bool>{false, false, false, true, true}));
  EXPECT_TRUE(d->ButtonLayout()->GetVisible());
  d->SetButtons(0);
  EXPECT_FALSE(d->ButtonLayout()->GetVisible());
  EXPECT_FALSE(d->LeadingButtonLayout()->GetVisible());
  for (int i = 0; i < TKxCustomDialog::daCount; ++i) EXPECT_FALSE(d->DialogButton(TKxCustomDialog::TDialogAction(i))->Visible());
  // Starting from the empty set shows that the leading button layout comes back as well, not just
  // the button.
  d->SetButtons(dbOk);
  EXPECT_TRUE(d->LeadingButtonLayout()->GetVisible());
  EXPECT_TRUE(d->DialogButton(TKxCustomDialog::daOk)->Visible());
  EXPECT_FALSE(d->DialogButton(TKxCustomDialog::daCancel)->Visible());
  d->Free();
}

TEST_F(KxDialogs, OkOfADialogNotShownModallyAppliesAndCloses) {
  auto* d = NewDialog();
  d->Show();
  Run();
  // There is no Free at the end of this test: OK on a dialog shown with Show releases it, and the
  // pointer is dead after Run.
  d->DialogAction(TKxCustomDialog::daOk)->Execute();
  Run();  // the release is posted
  EXPECT_FALSE(IsLivePanel(d));
}

// ---- hosted property panels

class TRecordingPropPanel : public TKxPropPanelCustom {
 public:
  explicit TRecordingPropPanel(TComponent* owner) : TKxPropPanelCustom(owner) {
    Caption = "Свойства"_cp;
    ImageAddr = "res>info";
  }
  // Must be set before the panel is shown or applied, because both overrides use it without a null
  // check.
  std::vector<std::string>* log = nullptr;
  void ApplyChanges() override { log->push_back("panel apply"); }
  void LoadValues() override { log->push_back("panel load"); }
};

TEST_F(KxDialogs, HostedPanelsOkAppliesThePanelThenTheDialogThenCloses) {
  std::vector<std::string> log;
  for (bool byShortcut : {false, true}) {
    log.clear();
    auto* d = NewDialog<TKxPropHostDialog>();
    auto* panel = new TRecordingPropPanel(d);
    panel->log = &log;
    // Set before attaching, so that the test can see the panel's own sizing put aside while it is
    // hosted and given back on the first show.
    panel->SetWidthSizing(kSizingContent);
    d->SetPanel(panel);
    EXPECT_EQ(d->GetCaption()->Text(), "Свойства"_cp);
    EXPECT_EQ(d->GetIcon()->ImageAddr(), "res>info");
    EXPECT_EQ(d->DialogButton(TKxCustomDialog::daOk)->Action(), panel->OkAction());
    EXPECT_EQ(d->StateControls, std::vector<TControl*>{panel});
    EXPECT_EQ(panel->WidthSizing(), kSizingFixed);  // while attached, before the first show
    // Assigning OnExecute replaces the action's handler, so the lambda has to call ActionExecuted
    // itself for the dialog to go on with its OK.
    d->DialogAction(TKxCustomDialog::daOk)->OnExecute = [&, d](TObject* a) {
      log.push_back("dialog ok");
      d->ActionExecuted(static_cast<TKxCustomAction*>(a));
    };
    if (byShortcut) Steps({[&] { backend->PressKey(VK_RETURN, ssCtrl); }});
    else Steps({[&] { ClickOn(d->DialogButton(TKxCustomDialog::daOk)); }});
    EXPECT_EQ(d->ShowModal(), mrOk) << byShortcut;
    StopSteps();
    EXPECT_EQ(panel->WidthSizing(), kSizingContent);  // given back on the first show
    // The button carries the panel's OK action, so a click applies the panel first and then runs
    // the dialog's OK. Ctrl+Enter reaches the dialog's own OK action first; that one hands over to
    // the panel, which applies and runs the dialog's OK again, hence two "dialog ok" entries.
    const std::vector<std::string> expected =
        byShortcut ? std::vector<std::string>{"panel load", "dialog ok", "panel apply", "dialog ok"}
                   : std::vector<std::string>{"panel load", "panel apply", "dialog ok"};
    EXPECT_EQ(log, expected) << byShortcut;
    d->Free();
  }
}

TEST_F(KxDialogs, HostedPanelsCancelCancelsTheDialogAndApplyKeepsItOpen) {
  std::vector<std::string> log;
  auto* d = NewDialog<TKxPropHostDialog>();
  auto* panel = new TRecordingPropPanel(d);
  panel->log = &log;
  d->SetPanel(panel);
  d->SetButtons(dbOk | dbApply | dbCancel);
  // Cancel can only be clicked in the third step if applying and reloading have left the dialog
  // open. The log then holds the load of the first show, one apply and one reload; Cancel adds
  // nothing.
  Steps({[&] { ExecutePanelApply(panel); }, [&] { ReloadPanelValues(panel); },
         [&] { ClickOn(d->DialogButton(TKxCustomDialog::daCancel)); }});
  EXPECT_EQ(d->ShowModal(), mrCancel);
  StopSteps();
  EXPECT_EQ(log, (std::vector<std::string>{"panel load", "panel apply", "panel load"}));
  // Another panel replaces the first in the state list.
  auto* second = new TRecordingPropPanel(d);
  second->log = &log;
  d->SetPanel(second);
  EXPECT_EQ(d->StateControls, std::vector<TControl*>{second});
  d->Free();
}

// ---- stored state

class KxStoredForms : public DialogFixture {
 protected:
  // KeepState is set before the form is shown, because showing reads the stored state. The 300 by
  // 200 size is what tests expect when nothing stored is applied.
  TKxStoredForm* NewForm(bool keep = true, std::string_view name = "") {
    auto* f = new TKxStoredForm(nullptr);
    if (!name.empty()) f->SetName(name);
    f->KeepState = keep;
    f->SetParent(desktop);
    f->SetBounds(20, 30, 300, 200);
    return f;
  }
  // Changes made in whileShown are what gets stored, since the state is written when the form
  // goes. The form is freed on return, so callers must not use the pointer afterwards.
  void ShowAndFree(TKxStoredForm* f, const std::function<void()>& whileShown = nullptr) {
    f->Show();
    Run();
    if (whileShown) whileShown();
    f->Free();
  }
};

TEST_F(KxStoredForms, FormWithoutNameKeepsItsStateUnderItsClassName) {
  auto* f = NewForm();
  EXPECT_EQ(f->GetSectionName(), "TKxStoredForm");
  f->SetName("Orders");
  EXPECT_EQ(f->GetSectionName(), "Orders");
  // The name is cleared again so that the state lands in the section of the class name, which is
  // the one read below.
  f->SetName("");
  ShowAndFree(f);
  TConfigStore store("TKxStoredForm");
  // Header (20 bytes, untyped), then left 20, top 30, right 320, bottom 230.
  EXPECT_EQ(Hex(store.ReadValue("Rect")), "14 00 00 00 14 00 00 00 1E 00 00 00 40 01 00 00 E6 00 00 00");
  EXPECT_FALSE(ReadBoolCell(store.ReadValue("Maximized"), true));
}

TEST_F(KxStoredForms, ClosedMaximizedReopensMaximizedWithItsNormalBounds) {
  // Leaves a normal state in the store first, so the next form has to replace an existing record
  // and not just create one.
  ShowAndFree(NewForm(), [] {});
  auto* f = NewForm();
  ShowAndFree(f, [&] {
    f->SetBounds(40, 50, 320, 220);
    f->Maximize();
  });
  auto* again = NewForm();
  again->Show();
  Run();
  EXPECT_TRUE(again->Maximized());
  again->Restore();
  // The bounds set before Maximize come back, not the maximized ones: right is 40 + 320 = 360 and
  // bottom is 50 + 220 = 270.
  EXPECT_EQ(again->BoundsRect(), (TRect{40, 50, 360, 270}));
  again->Free();
}

TEST_F(KxStoredForms, ClosedNormalReopensAtItsSizeWhereItsPlacementPutsIt) {
  auto* f = NewForm();
  ShowAndFree(f, [&] { f->SetBounds(5, 6, 250, 150); });
  auto* again = NewForm();
  again->SetPlacement(kplParentCenter);
  again->Show();
  Run();
  EXPECT_FALSE(again->Maximized());
  EXPECT_EQ(again->Width(), 250);
  EXPECT_EQ(again->Height(), 150);
  // Only the size comes from the store. The left edge is the centred one and not the stored 5.
  EXPECT_EQ(again->Left(), (desktop->ClientWidth() - 250) / 2);
  again->Free();
}

TEST_F(KxStoredForms, WithoutKeepStateNothingIsReadOrWritten) {
  {
    // A maximized state is planted so that a form which read the store in spite of KeepState being
    // off would give itself away. The missing "Rect" afterwards shows that nothing was written
    // either.
    TConfigStore store("TKxStoredForm");
    store.WriteValue("Maximized", MakeBoolCell(-1));
  }
  auto* f = NewForm(false);
  ShowAndFree(f, [&] { EXPECT_FALSE(f->Maximized()); });
  TConfigStore store("TKxStoredForm");
  EXPECT_EQ(store.ReadValue("Rect"), nullptr);
}

TEST_F(KxStoredForms, DamagedCellsEndTheStepSilentlyKeepingWhatWasApplied) {
  // In the first case "Maximized" is valid, but a point has two numbers where a rectangle needs
  // four, and the form is not maximized either. In the other two the bad "Maximized" cell ends the
  // step, so the good 50 by 60 rectangle is not used.
  struct TCase {
    const char* what;
    std::function<PCell()> maximized, rect;
    bool expectMaximized;
    TSize expectSize;
  } cases[] = {
      {"short rectangle", [] { return MakeBoolCell(-1); }, [] { return MakePointCell({1, 2}); }, false, {300, 200}},
      {"maximized not a BOOL", [] { return MakeStrCell("yes"); }, [] { return MakeRectCell({0, 0, 50, 60}); }, false,
       {300, 200}},
      {"empty cell", [] { return CreateCell(CELL_BOOL, nullptr, 0); }, [] { return MakeRectCell({0, 0, 50, 60}); },
       false, {300, 200}},
  };
  for (const auto& c : cases) {
    {
      TConfigStore store("TKxStoredForm");
      store.WriteValue("Maximized", c.maximized());
      store.WriteValue("Rect", c.rect());
    }
    auto* f = NewForm();
    f->Show();
    Run();
    EXPECT_EQ(f->Maximized(), c.expectMaximized) << c.what;
    EXPECT_EQ(f->Width(), c.expectSize.cx) << c.what;
    EXPECT_EQ(f->Height(), c.expectSize.cy) << c.what;
    f->KeepState = false;  // keep the damaged values for the next form of the case
    f->Free();
  }
}

TEST_F(KxStoredForms, ControlKeyIsTheClassNameThenTheIndicesUpToTheForm) {
  auto* f = NewForm();
  // Takes index 0 in the client panel, so that inner gets index 1 and the key shows a digit that
  // differs from the default.
  auto* a = Make(f->ClientPanel(), 0, 0, 10, 10);
  auto* inner = Make<TKxPanel>(f->ClientPanel(), 0, 0, 50, 50);
  Make(inner, 0, 0, 5, 5);
  Make(inner, 0, 0, 5, 5);
  Make(inner, 0, 0, 5, 5);
  auto* fourth = Make(inner, 0, 0, 5, 5);
  (void)a;
  // The client panel must be a direct child of the form, as the search has no other end.
  int clientIndex = 0;
  while (f->Controls(clientIndex) != f->ClientPanel()) ++clientIndex;
  // The indices follow the class name without separators, innermost first: 3 for the fourth child
  // of inner, 1 for inner in the client panel, then the client panel's index in the form. With
  // that index 0 the key would be "TKxCustomPanel310".
  EXPECT_EQ(f->GetControlKey(fourth), "TKxCustomPanel31" + std::to_string(clientIndex));
  f->Free();
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

// A stored form keeping a splitter and the two-column tree of a list panel.
class TStatefulForm : public TKxStoredForm {
 public:
  explicit TStatefulForm(TComponent* owner) : TKxStoredForm(owner) {
    KeepState = true;
    // Push and pop bracket the building, so the layout that was current before the constructor is
    // current again after it. In between, AddControl and AddSpacer fill the new row in call order:
    // panel, splitter, list.
    PushLayout();
    NewLayout(this, lmRow, 0, 0);
    left = AddControl<TKxPanel>();
    spacer = AddSpacer(kSpacerSplitter);
    list = AddControl<TKxListPropPanel>();
    PopLayout();
    list->Tree()->AddColumn("A", "", 100);
    list->Tree()->AddColumn("B", "", 100);
    // The order matters: state is applied in this sequence, so a damaged tree record still leaves
    // the spacer's position applied.
    StateControls = {spacer, list};
  }
  TKxPanel* left;
  TKxSpacer* spacer;
  TKxListPropPanel* list;
};

class KxStoredControls : public DialogFixture {
 protected:
  TStatefulForm* NewForm() {
    auto* f = new TStatefulForm(nullptr);
    f->SetParent(desktop);
    f->SetBounds(10, 10, 400, 300);
    return f;
  }
};

TEST_F(KxStoredControls, SpacerPositionAndColumnWidthsRoundTrip) {
  auto* f = NewForm();
  f->Show();
  Run();
  f->spacer->SetStoredPosition(3550);
  f->list->Tree()->GetColumn(0)->SetWidth(70);
  f->list->Tree()->GetColumn(1)->SetWidth(130);
  // The keys are worked out from the live controls and have to be taken before Free.
  const std::string spacerKey = f->GetControlKey(f->spacer), treeKey = f->GetControlKey(f->list->Tree());
  EXPECT_EQ(spacerKey.rfind("TKxSpacer", 0), 0u);
  f->Free();
  {
    TConfigStore store("TKxStoredForm");
    EXPECT_EQ(ReadIntCell(store.ReadValue(spacerKey)), 3550);
  }
  auto* again = NewForm();
  again->list->Tree()->AddColumn("C", "", 90);  // more columns than stored widths
  again->Show();
  Run();
  EXPECT_EQ(again->spacer->GetStoredPosition(), 3550);
  // The spacer's position acts on the control before it: the same 3550 turns up as the layout
  // width of the left panel.
  EXPECT_EQ(again->left->GetLayoutWidth(), 3550);
  EXPECT_EQ(again->list->Tree()->GetColumn(0)->Width(), 70);
  EXPECT_EQ(again->list->Tree()->GetColumn(1)->Width(), 130);
  EXPECT_EQ(again->list->Tree()->GetColumn(2)->Width(), 90);  // keeps its default
  again->KeepState = false;
  again->Free();
}

TEST_F(KxStoredControls, ZeroWidthsAreIgnoredAndDamagedTreeCellsEndTheStep) {
  std::string treeKey, spacerKey;
  {
    // This form only supplies the keys, which hold for later forms because these have the same
    // classes and child indices. It is never shown, and with KeepState off freeing it stores
    // nothing.
    auto* probe = NewForm();
    treeKey = probe->GetControlKey(probe->list->Tree());
    spacerKey = probe->GetControlKey(probe->spacer);
    probe->KeepState = false;
    probe->Free();
  }
  // Builds a record that the tree accepts as its stored widths. From {0, 55} the first column
  // keeps its default 100 and the second becomes 55, so a zero skips its own column only.
  auto widths = [](std::vector<int32_t> w) {
    TObjMaker record;
    record.WriteIntValues(1, w);
    return record.ExtractObject(true);
  };
  struct TCase {
    const char* what;
    std::function<PCell()> tree;
    std::vector<int32_t> expected;
  } cases[] = {
      {"zero width ignored", [&] { return widths({0, 55}); }, {100, 55}},
      {"not a container", [] { return MakeIntCell(5); }, {100, 100}},
      {"torn container", [&] {
         PCell c = widths({60, 70});
         // Cutting off the last six bytes tears the record. Neither width is taken then, not even
         // the 60 that comes first, and both columns stay at 100.
         ResizeCell(c, GetCellDataSize(c) - 6);
         return c;
       }, {100, 100}},
      {"a text, not a record", [] { return MakeStrCell("70,130"); }, {100, 100}},
  };
  for (const auto& c : cases) {
    {
      TConfigStore store("TKxStoredForm");
      store.WriteValue(spacerKey, MakeIntCell(2500));
      store.WriteValue(treeKey, c.tree());
    }
    auto* f = NewForm();
    f->Show();
    Run();
    EXPECT_EQ(f->list->Tree()->GetColumn(0)->Width(), c.expected[0]) << c.what;
    EXPECT_EQ(f->list->Tree()->GetColumn(1)->Width(), c.expected[1]) << c.what;
    EXPECT_EQ(f->spacer->GetStoredPosition(), 2500) << c.what;  // applied before the tree: kept
    f->KeepState = false;
    f->Free();
  }
}

TEST_F(KxStoredControls, ListPanelArrangementsPlaceTheToolbar) {
  auto* panel = new TKxListPropPanel(form);
  panel->SetParent(desktop);
  panel->SetBounds(0, 0, 300, 200);
  EXPECT_EQ(panel->Arrangement(), 1);
  // The panel starts at arrangement 1, so 1 is tested last, when setting it is a real change. In a
  // row the vertical toolbar comes first for 0 and last for 2; in a column the horizontal one
  // comes first for 1 and last for 3.
  struct TCase {
    uint8_t value, mode, orientation;
    bool toolbarFirst;
  } cases[] = {{0, lmRow, kToolBarVertical, true},
               {3, lmColumn, kToolBarHorizontal, false},
               {2, lmRow, kToolBarVertical, false},
               {1, lmColumn, kToolBarHorizontal, true}};
  for (const auto& c : cases) {
    panel->SetArrangement(c.value);
    EXPECT_EQ(panel->OwnLayout()->Mode(), c.mode) << int(c.value);
    EXPECT_EQ(panel->ToolBar()->Orientation(), c.orientation) << int(c.value);
    EXPECT_EQ(panel->OwnLayout()->IndexOf(panel->ToolBar()) == 0, c.toolbarFirst) << int(c.value);
    // A count above zero would mean that the rearranging left the layout locked for updates.
    EXPECT_EQ(panel->OwnLayout()->UpdateCount(), 0);
  }
  EXPECT_EQ(panel->StateControls, std::vector<TControl*>{panel->Tree()});
}

TEST_F(KxStoredControls, ListDialogHasAToolbarAndATreeItKeeps) {
  // Neither dialog in this test is shown, so the contents and the active control checked here are
  // already in place after construction.
  auto* d = new TKxCustomListDialog(nullptr);
  EXPECT_EQ(d->ToolBar()->Layout(), d->ClientLayout());
  EXPECT_EQ(d->Tree()->Layout(), d->ClientLayout());
  EXPECT_EQ(d->ActiveControl(), d->Tree());
  EXPECT_EQ(d->StateControls, std::vector<TControl*>{d->Tree()});
  EXPECT_TRUE(d->Header()->MaximizeButton()->Visible());
  d->Free();
  auto* p = new TKxPropDialog(nullptr);
  EXPECT_EQ(p->MainLayout()->IndexOf(p->Spacer()), 1);  // between the client layout and the buttons
  EXPECT_EQ(p->ClientPanel()->Layout(), p->ClientLayout());
  p->Free();
}

}  // namespace
}  // namespace kx::testing
