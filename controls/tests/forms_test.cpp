// Forms inside the desktop panel: activation, the modal run and its clean-up, modal results, placement,
// closing, maximize and the saved record, the header, and the form manager.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "controls/data_edit.h"
#include "controls/group_box.h"
#include "controls/image_panel.h"
#include "controls/kx_action.h"
#include "controls/kx_panel.h"
#include "controls/layout.h"
#include "controls/tab_control.h"
#include "controls/tests/form_fixture.h"
#include "foundation/obj_maker.h"
#include "platform/tests/error_text.h"
#include "values/component_saver.h"

namespace kx::testing {
namespace {

class KxForms : public FormFixture {
 protected:
  // Runs `step` on every tick of a 10 ms timer while a modal run waits (the clock jumps to timers).
  uint32_t Every10ms(std::function<void()> step) {
    backend->SetAutoAdvance(true);
    return Application->AddTimer(10, std::move(step));
  }
};

TEST_F(KxForms, ApplyResultKeepsTheModalLoopGoing) {
  auto* sibling = Make(desktop, 300, 10, 50, 50);
  auto* f = MakeForm(10, 10, 120, 80, false);
  int ticks = 0;
  std::vector<int32_t> seen;
  const uint32_t t = Every10ms([&] {
    ++ticks;
    seen.push_back(f->ModalResult());
    EXPECT_GT(sibling->DisableCount(), 0);  // blocked while the run goes on
    f->SetModalResult(ticks == 1 ? mrApply : mrYes);
  });
  EXPECT_EQ(f->ShowModal(), mrYes);
  Application->RemoveTimer(t);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 0}));  // 20 was stored as 0
  EXPECT_EQ(sibling->DisableCount(), 0);
  EXPECT_FALSE(f->Visible());
  EXPECT_EQ(f->FormState() & kfsModal, 0);
  EXPECT_EQ(Application->ModalLevel(), 0);
  // A form already running modally answers 0 at once.
  const uint32_t t2 = Every10ms([&] {
    EXPECT_EQ(f->ShowModal(), 0);
    f->SetModalResult(mrOk);
  });
  EXPECT_TRUE(f->Execute());
  Application->RemoveTimer(t2);
}

TEST_F(KxForms, AButtonsModalResultClosesTheModalForm) {
  auto* f = MakeForm(10, 10, 160, 100, false);
  auto* inner = Make(f, 5, 5, 150, 90);  // the button's result goes past a plain parent panel
  auto* b = Make<TKxButton>(inner, 10, 10, 80, 24);
  b->ModalResult = mrYes;
  int clicks = 0;
  b->OnClick = [&](TObject*) { ++clicks; };
  backend->Click(At(b, 20, 10));  // waits in the back end until the modal run reads it
  EXPECT_EQ(f->ShowModal(), mrYes);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(f->Visible());
  EXPECT_EQ(Application->ModalLevel(), 0);
}

TEST_F(KxForms, ExceptionDuringTheRunCleansUpFully) {
  auto* sibling = Make(desktop, 300, 10, 50, 50);
  auto* f = MakeForm(10, 10, 120, 80, false);
  const uint32_t t = Every10ms([&] { throw std::runtime_error("broken handler"); });
  EXPECT_THROW(f->ShowModal(), std::runtime_error);
  Application->RemoveTimer(t);
  EXPECT_EQ(sibling->DisableCount(), 0);
  EXPECT_EQ(f->FormState() & kfsModal, 0);
  EXPECT_TRUE(f->BlockedSiblings().empty());
  EXPECT_FALSE(f->Visible());
  EXPECT_EQ(Application->ModalLevel(), 0);
  // The free notification on the sibling is gone.
  EXPECT_EQ(MessageOf([&] { sibling->RemoveFreeNotification(f); }), kPanelEventNotRegistered);
}

TEST_F(KxForms, SiblingDestroyedDuringTheRunDoesNotDisturbTheCleanUp) {
  auto* doomed = Make(desktop, 300, 10, 50, 50);
  auto* kept = Make(desktop, 300, 100, 50, 50);
  auto* f = MakeForm(10, 10, 120, 80, false);
  const uint32_t t = Every10ms([&] {
    if (doomed) {
      delete doomed;
      doomed = nullptr;
      EXPECT_EQ(f->BlockedSiblings().size(), 1u);
      return;
    }
    f->SetModalResult(mrOk);
  });
  EXPECT_EQ(f->ShowModal(), mrOk);
  Application->RemoveTimer(t);
  EXPECT_EQ(kept->DisableCount(), 0);
}

TEST_F(KxForms, NestedModalFormsReturnInOrder) {
  auto* outer = MakeForm(10, 10, 200, 150, false);
  auto* inner = MakeForm(50, 50, 100, 80, false);
  std::vector<std::string> log;
  bool innerStarted = false;
  const uint32_t t = Every10ms([&] {
    if (!innerStarted) {
      innerStarted = true;
      // The inner run blocks the outer form (its sibling) and ends first.
      const int32_t r = inner->ShowModal();
      log.push_back("inner " + std::to_string(r));
      return;
    }
    if (inner->FormState() & kfsModal) {
      EXPECT_GT(outer->DisableCount(), 0);
      inner->SetModalResult(mrNo);
    } else {
      outer->SetModalResult(mrYes);
    }
  });
  log.push_back("outer " + std::to_string(outer->ShowModal()));
  Application->RemoveTimer(t);
  EXPECT_EQ(log, (std::vector<std::string>{"inner 7", "outer 6"}));
  EXPECT_EQ(outer->DisableCount(), 0);
  EXPECT_EQ(Application->ModalLevel(), 0);
}

TEST_F(KxForms, ParentlessModalFormRaisesAClearError) {
  TKxSimpleForm f(nullptr);
  EXPECT_EQ(MessageOf([&] { f.ShowModal(); }), kFormModalNoParent);
  EXPECT_EQ(f.FormState() & kfsModal, 0);
  EXPECT_EQ(Application->ModalLevel(), 0);
}

TEST_F(KxForms, ModalResultChangingMayRefuse) {
  struct TPicky : TKxSimpleForm {
    using TKxSimpleForm::TKxSimpleForm;
    void ModalResultChanging(int32_t& r) override {
      if (r == mrNo) throw EKxException("no");
      if (r == mrYes) r = mrOk;
    }
  };
  auto* f = MakeForm<TPicky>(0, 0, 50, 50, false);
  f->SetModalResult(mrCancel);
  EXPECT_THROW(f->SetModalResult(mrNo), EKxException);
  EXPECT_EQ(f->ModalResult(), mrCancel);
  f->SetModalResult(mrYes);
  EXPECT_EQ(f->ModalResult(), mrOk);
}

TEST_F(KxForms, PlacementModes) {
  const TRect client = desktop->ClientRect();
  auto* f = MakeForm(0, 0, 100, 80, false);
  // 3: near the bottom-right corner the form opens above and to the left of the cursor.
  backend->MouseMove(desktop->ClientToScreen(TPoint{client.Right - 10, client.Bottom - 10}));
  Run();
  f->SetPlacement(kplMouse);
  f->Show();
  Run();
  EXPECT_EQ(f->BoundsRect(), Rect(client.Right - 110, client.Bottom - 90, client.Right - 10, client.Bottom - 10));
  // Away from the edges it opens at the cursor.
  f->Hide();
  backend->MouseMove(desktop->ClientToScreen(TPoint{30, 40}));
  Run();
  f->Show();
  Run();
  EXPECT_EQ(f->BoundsRect(), Rect(30, 40, 130, 120));
  // 2: parent centre; 4 with a form larger than the parent: right and bottom edges on the parent's.
  f->SetPlacement(kplParentCenter);
  EXPECT_EQ(f->BoundsRect(), Bounds((client.Width() - 100) / 2, (client.Height() - 80) / 2, 100, 80));
  f->SetBounds(0, 0, client.Width() + 50, client.Height() + 40);
  f->SetPlacement(kplCurrent);
  EXPECT_EQ(f->Left(), client.Right - f->Width());
  EXPECT_EQ(f->Top(), client.Bottom - f->Height());
  // 5: an anchor switches the placement and puts the form at the anchor's point.
  auto* anchor = Make(desktop, 200, 100, 40, 20);
  f->Hide();
  f->SetBounds(0, 0, 60, 50);
  f->SetPlacementAnchor(anchor);
  EXPECT_EQ(f->Placement(), kplAnchor);
  f->Show();
  Run();
  EXPECT_EQ(f->BoundsRect(), Bounds(220, 110, 60, 50));
  // An action anchor run with nothing invoking it has no point: the parent's centre, not its corner.
  auto* action = new TKxAction(desktop);
  f->Hide();
  f->SetPlacementAnchor(action);
  f->Show();
  Run();
  EXPECT_EQ(f->BoundsRect(), Bounds((client.Width() - 60) / 2, (client.Height() - 50) / 2, 60, 50));
}

TEST_F(KxForms, ActivationFocusAndTheFormManager) {
  auto* a = MakeForm(10, 10, 150, 100);
  auto* pa = Focusable(a, 10, 10);
  auto* b = MakeForm(200, 10, 150, 100);
  auto* pb = Focusable(b, 10, 10);
  // Showing activates; the active form is at the front of the manager's list.
  EXPECT_TRUE(b->Active());
  EXPECT_EQ(FormManager().ActiveForm(), b);
  EXPECT_EQ(FormManager().GetForm(0), b);
  // A press on a panel focuses it and activates its form.
  backend->Click(At(pa, 5, 5));
  Run();
  EXPECT_EQ(Focus(), pa);
  EXPECT_TRUE(a->Active());
  EXPECT_FALSE(b->Active());
  EXPECT_EQ(a->ActiveControl(), pa);
  EXPECT_EQ(FormManager().GetForm(0), a);
  // Focusing a panel of an inactive form goes through the form.
  pb->SetFocus();
  Run();
  EXPECT_EQ(Focus(), pb);
  EXPECT_TRUE(b->Active());
  // Removing the active form focuses the next one in z-order that can take the focus.
  b->Hide();
  Run();
  EXPECT_EQ(FormManager().GetCount(), 1);
  EXPECT_TRUE(a->Active());
  EXPECT_EQ(Focus(), pa);
  // A form never brought to the front is not in the list: removing it changes nothing.
  auto* c = MakeForm(0, 0, 50, 50, false);
  FormManager().RemoveForm(c);
  EXPECT_EQ(FormManager().GetCount(), 1);
  EXPECT_EQ(FormManager().ActiveForm(), a);
  // An invisible or disabled form cannot take the focus.
  EXPECT_EQ(MessageOf([&] { c->SetFocus(); }), kFormCannotFocus);
  a->SetActive(false);
  a->SetEnabled(false);
  EXPECT_EQ(MessageOf([&] { a->SetFocus(); }), kFormCannotFocus);
}

TEST_F(KxForms, AFormDestroyedWhileItsWindowIsHiddenHandsTheFocusOnWithoutRaising) {
  // Forms shown on the desktop of a window that is not shown (yet, or any more): the next form in the
  // manager cannot take the focus after all. The hand-over runs in b's destructor and must not raise.
  form->Hide();
  Run();
  auto* a = MakeForm(10, 10, 150, 100);
  Focusable(a, 10, 10);
  auto* b = MakeForm(200, 10, 150, 100);
  // Brought to the front by their owners, as a form entity does when it opens its form.
  FormManager().BringToFront(a);
  FormManager().BringToFront(b);
  ASSERT_EQ(FormManager().GetCount(), 2);
  delete b;
  EXPECT_EQ(FormManager().GetCount(), 1);
  EXPECT_EQ(FormManager().GetForm(0), a);
}

TEST_F(KxForms, CloseQueryCloseLockAndRelease) {
  auto* f = MakeForm(10, 10, 120, 80);
  int asked = 0;
  f->OnCloseQuery = [&](TObject*, bool& can) {
    ++asked;
    can = asked > 1;
  };
  f->Close();
  EXPECT_FALSE(f->Status() & kpsReleaseRequested);
  f->BeginCloseLock();
  f->Close();
  EXPECT_EQ(asked, 1);  // the lock answers first
  f->EndCloseLock();
  bool freed = false;
  f->AddFreeNotification([&](TObject*) { freed = true; }, this);
  f->Close();
  EXPECT_TRUE(f->Status() & kpsReleaseRequested);
  Run();
  EXPECT_TRUE(freed);
  EXPECT_FALSE(IsLivePanel(f));
}

TEST_F(KxForms, EscapeClosesWithFlag8EvenWhenNotModal) {
  auto* plain = MakeForm<TKxForm>(10, 10, 200, 150);
  auto* p = Focusable(plain->ClientPanel(), 10, 10);
  p->SetFocus();
  Run();
  backend->PressKey(VK_ESCAPE);
  Run();
  EXPECT_TRUE(IsLivePanel(plain));  // without the flag Escape only ends a modal run
  EXPECT_TRUE(plain->Visible());

  plain->SetFormFlags(kffEscapeCloses);
  p->SetFocus();
  backend->PressKey(VK_ESCAPE);
  Run();
  EXPECT_FALSE(IsLivePanel(plain));

  // Modal without the flag: Escape ends the run with Cancel.
  auto* modal = MakeForm<TKxForm>(10, 10, 200, 150, false);
  backend->SetAutoAdvance(true);
  const uint32_t t = Application->AddTimer(10, [&] { backend->PressKey(VK_ESCAPE); });
  EXPECT_EQ(modal->ShowModal(), mrCancel);
  Application->RemoveTimer(t);
}

TEST_F(KxForms, MaximizeRestoreAndTheSavedRecord) {
  auto* f = MakeForm<TKxForm>(20, 30, 220, 160);
  f->GetCaption()->ModifyFlags = tmText;
  f->GetCaption()->SetText("Orders");
  f->Maximize();
  EXPECT_TRUE(f->Maximized());
  EXPECT_EQ(f->BoundsRect(), desktop->ClientRect());
  EXPECT_EQ(f->FrameWidth(), 0);
  TRect normal;
  f->GetNormalBounds(normal);
  EXPECT_EQ(normal, Rect(20, 30, 240, 190));
  TObjMaker maker;
  f->SaveProperties(maker);
  TComponentSaver saver(&maker);
  EXPECT_EQ(ReadRectCell(saver.GetValue("BoundsRect")), Rect(0, 0, 220, 160));
  EXPECT_EQ(ReadIntCell(saver.GetValue("FrameWidth")), 2);
  EXPECT_TRUE(ReadBoolCell(saver.GetValue("Maximized"), false));
  EXPECT_NE(saver.GetValue("Caption"), nullptr);

  auto* g = MakeForm<TKxForm>(5, 6, 300, 200);
  g->LoadProperties(maker);
  EXPECT_TRUE(g->Maximized());
  EXPECT_EQ(g->GetCaption()->Text(), "Orders");
  TRect gNormal;
  g->GetNormalBounds(gNormal);
  EXPECT_EQ(gNormal, Rect(5, 6, 225, 166));  // the saved size at the form's place
  g->Restore();
  EXPECT_EQ(g->BoundsRect(), Rect(5, 6, 225, 166));
  EXPECT_EQ(g->FrameWidth(), 2);
  EXPECT_EQ(g->Frame(), fsRaised);

  // A maximized form is restored before its properties load.
  f->LoadProperties(maker);
  EXPECT_TRUE(f->Maximized());
  f->Restore();
  EXPECT_EQ(f->BoundsRect(), Rect(20, 30, 240, 190));
}

TEST_F(KxForms, SavedSizeLargerThanTheWorkAreaIsCutDown) {
  backend->SetWorkArea(Rect(0, 0, 500, 350));
  auto* f = MakeForm<TKxForm>(0, 0, 200, 150);
  TObjMaker maker;
  TComponentSaver(&maker).SetValue("BoundsRect", MakeRectCell(Rect(0, 0, 3000, 2000)));
  f->LoadProperties(maker);
  EXPECT_EQ(f->Width(), 500);
  EXPECT_EQ(f->Height(), 350);
}

TEST_F(KxForms, DamagedFormRecordsRaiseAndChangeNothing) {
  auto* f = MakeForm<TKxForm>(10, 10, 200, 150);
  const std::pair<const char*, PCell (*)()> cases[] = {
      {"Maximized", [] { return MakeStrCell("yes"); }},
      {"Caption", [] { return MakeIntCell(5); }},
      {"Icon", [] { return MakeStrCell("x"); }},
  };
  for (const auto& [key, make] : cases) {
    TObjMaker maker;
    TComponentSaver(&maker).SetValue(key, make());
    EXPECT_THROW(f->LoadProperties(maker), EKxException) << key;
    EXPECT_FALSE(f->Maximized()) << key;
    EXPECT_EQ(f->BoundsRect(), Rect(10, 10, 210, 160)) << key;
  }
}

TEST_F(KxForms, HeaderMovesTheFormAndKeepsTheClientHeight) {
  auto* f = MakeForm<TKxForm>(20, 20, 240, 180);
  TKxFormHeader* h = f->Header();
  const int clientHeight = f->ClientPanel()->Height();
  const int formHeight = f->Height();
  const int headerHeight = h->Height();
  ASSERT_GT(headerHeight, 0);
  // A second caption line makes the header taller; the form grows by as much.
  h->AddCaptionLine()->SetText("second line");
  Run();
  EXPECT_GT(h->Height(), headerHeight);
  EXPECT_EQ(f->ClientPanel()->Height(), clientHeight);
  EXPECT_EQ(f->Height() - formHeight, h->Height() - headerHeight);
  // Dragging the header moves the form.
  const TPoint start = At(h, 60, 5);
  backend->MouseDown(start);
  backend->MouseMove(Moved(start, 10, 5));
  backend->MouseMove(Moved(start, 40, 25));
  backend->MouseUp(Moved(start, 40, 25));
  Run();
  EXPECT_EQ(f->Left(), 20 + 40 - 10);  // the move counts from where the drag was detected
  EXPECT_EQ(f->Top(), 20 + 25 - 5);
  EXPECT_FALSE(f->MoveSizing());
}

// A driven walk finds forms through KX_FORM_PLACES: a form that moves once shown (a floating toolbar
// placed, then widened to the left) is written again, so the last line of its caption is where it stands;
// a hidden form's moves and a shown one's resizing in place write nothing.
TEST_F(KxForms, AShownFormThatMovesWritesWhereItStandsNowToTheFormPlaces) {
  const std::string path = ::testing::TempDir() + "kx_form_places.txt";
  std::remove(path.c_str());
  ::setenv("KX_FORM_PLACES", path.c_str(), 1);
  struct TUnset {
    ~TUnset() { ::unsetenv("KX_FORM_PLACES"); }
  } unset;
  auto* f = MakeForm(20, 30, 100, 80, false);
  f->GetCaption()->SetText("Moved");
  f->Show();
  Run();
  auto place = [&] {
    const TPoint at = f->ClientToScreen(TPoint{0, 0});
    return "Moved\t" + std::to_string(at.X) + " " + std::to_string(at.Y) + " " + std::to_string(f->Width()) + " " +
           std::to_string(f->Height());
  };
  const std::string shown = place();
  f->SetBounds(50, 60, 100, 80);
  Run();
  const std::string moved = place();
  ASSERT_NE(moved, shown);
  f->SetBounds(50, 60, 120, 90);
  f->Hide();
  f->SetBounds(5, 5, 120, 90);
  Run();
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{shown, moved}));
  std::remove(path.c_str());
}

// Scaled, a captioned form grows by the factor: its content below the header follows its bounds, so
// the growth is not taken for frame and added once more; the client panel fills the content.
TEST_F(KxForms, AScaledFormGrowsByTheFactorAndItsClientPanelFillsIt) {
  auto* f = MakeForm<TKxForm>(20, 20, 200, 130);
  f->SetParentFont(false);  // as a form in a window of its own: its font takes the scale
  Run();
  const TRect content = f->GetContentRect();
  EXPECT_EQ(f->ClientPanel()->BoundsRect(), content);
  f->ScaleBy(3, 2);
  Run();
  EXPECT_EQ(f->Width(), 300);
  EXPECT_NEAR(f->Height(), 195, 1);  // the header's own sizes round once more
  EXPECT_EQ(f->ClientPanel()->BoundsRect(), f->GetContentRect());
  EXPECT_EQ(f->GetContentRect().Top, f->Header()->BoundsRect().Bottom);
  EXPECT_GT(f->GetContentRect().Width(), content.Width());
}

// A form's layouts take the scale with it: the registered size of a fixed-height field and the spacing
// grow (at their plain sizes a field cut its grown text). A page added to a page control after the form
// took the scale was made at the plain scale and takes it then.
TEST_F(KxForms, AScaledFormsLayoutsAndLatePagesTakeTheScale) {
  auto* f = MakeForm<TKxForm>(20, 20, 300, 260);
  f->SetParentFont(false);  // as a form in a window of its own: its font takes the scale
  TKxLayout* layout = TKxLayout::CreateIn(f->ClientPanel(), false, lmColumn);
  layout->SetSpacing(6);
  auto add = [&](TKxCustomPanel* p, TWinControl* parent, TKxLayout* in) {
    p->SetParent(parent);
    in->AddItem(p);
    return p;
  };
  auto* a = add(new TKxData(f), f->ClientPanel(), layout);
  auto* b = add(new TKxData(f), f->ClientPanel(), layout);
  auto* pages = static_cast<TKxPageControl*>(add(new TKxPageControl(f), f->ClientPanel(), layout));
  pages->SetHeightSizing(kSizingShare);
  Run();
  ASSERT_EQ(a->Height(), 25);
  ASSERT_EQ(b->Top() - a->BoundsRect().Bottom, 6);
  f->ScaleBy(2, 1);
  Run();
  EXPECT_EQ(a->Height(), 50);
  EXPECT_EQ(b->Height(), 50);
  EXPECT_EQ(b->Top() - a->BoundsRect().Bottom, 12);
  // The late page: its own layout's field at the form's scale.
  auto* page = new TKxPanel(f);
  TKxLayout* pageLayout = TKxLayout::CreateIn(page, false, lmColumn);
  pageLayout->SetMargin(4);
  auto* field = new TKxData(f);
  field->SetParent(page);
  pageLayout->AddItem(field);
  page->SetParent(pages);
  Run();
  EXPECT_EQ(field->Height(), 50);
  EXPECT_EQ(pageLayout->Margin(), 8);
}

// The header grows with the scale as the rest of the form does: its caption's own font, its buttons and
// its height. Both ways a form meets the scale: scaled itself, or its font grown through its parent.
TEST_F(KxForms, TheHeaderTakesTheScaleWithItsCaptionAndButtons) {
  for (const bool throughParent : {false, true}) {
    SCOPED_TRACE(throughParent ? "the parent's font grows" : "the form is scaled");
    auto* f = MakeForm<TKxForm>(20, 20, 200, 130);
    f->GetCaption()->SetText("Заголовок"_cp);
    Run();
    TKxFormHeader* h = f->Header();
    const int plainHeight = h->Height();
    if (throughParent) {
      desktop->Font().SetPixelsPerInch(144);
    } else {
      f->SetParentFont(false);  // as a form in a window of its own
      f->ScaleBy(3, 2);
    }
    Run();
    EXPECT_EQ(f->GetCaption()->Font()->PixelsPerInch(), 144);
    EXPECT_NEAR(h->Height(), plainHeight * 3 / 2, 1);
    EXPECT_EQ(h->CloseButton()->Width(), platform::ScaleSize(17, 3, 2));
    EXPECT_EQ(h->CloseButton()->Height(), h->CloseButton()->Width());
    EXPECT_LE(h->CloseButton()->BoundsRect().Bottom, h->ClientHeight());
    TRect line;
    h->GetLineRect(h->GetCaptionLine(0), line);
    TSize text;
    h->GetCaptionLine(0)->GetTextSize(h->Canvas(), text);
    EXPECT_GE(line.Height(), text.cy) << "the caption line holds the grown text";
    EXPECT_LE(line.Bottom, h->ClientHeight());
    EXPECT_EQ(f->GetContentRect().Top, h->BoundsRect().Bottom);
    delete f;
    desktop->Font().SetPixelsPerInch(96);
  }
}

// Every control of a form with its bounds and its font's resolution, one line each, depth first.
std::string Geometry(TControl* c, int depth = 0) {
  const TRect b = c->BoundsRect();
  std::string s = std::string(static_cast<size_t>(depth) * 2, ' ') + c->ClassName() + " " +
                  std::to_string(b.Left) + "," + std::to_string(b.Top) + " " + std::to_string(b.Width()) + "x" +
                  std::to_string(b.Height()) + " ppi " + std::to_string(c->Font().PixelsPerInch()) + "\n";
  if (auto* w = dynamic_cast<TWinControl*>(c))
    for (int i = 0; i < w->ControlCount(); ++i) s += Geometry(w->Controls(i), depth + 1);
  return s;
}

// A form in the desktop takes the main window's scale once: one made (not yet shown) before the window
// took the screen's scale grows with it, one made after grows when it first shows, and both end alike,
// header, children, own fonts and a box fitted to its caption included. What goes into the later form
// before it shows is built at the plain scale, as in the earlier one.
TEST_F(KxForms, AFormMadeAfterTheWindowTookItsScaleMatchesOneMadeBefore) {
  // Built first, then put into the desktop, as a dialog is; the label fits itself to its text.
  auto build = [&] {
    auto* f = new TKxForm(form);
    f->SetBounds(20, 30, 260, 170);
    f->GetCaption()->SetText("Заголовок"_cp);
    auto* box = Make<TKxGroupBox>(f->ClientPanel(), 8, 6, 200, 60);
    box->Caption().SetText("Группа полей"_cp);
    auto* own = Make(box, 10, 24, 120, 22);
    own->Font().SetStyle(fsBold);  // a font of its own
    Make(f->ClientPanel(), 8, 80, 90, 24);
    Make<TKxImagePanel>(f->ClientPanel(), 120, 80, 4, 4)->Text().SetText("Подпись поля"_cp);
    f->SetParent(desktop);
    Run();
    return f;
  };
  TKxForm* before = build();
  form->ScaleBy(2, 1);  // as the main window does when it first shows at twice the plain scale
  Run();
  ASSERT_EQ(desktop->Font().PixelsPerInch(), 192);
  TKxForm* after = build();
  EXPECT_EQ(after->Font().PixelsPerInch(), 96) << "kept at the form's scale until it shows";
  before->Show();
  after->Show();
  Run();
  EXPECT_EQ(after->BoundsRect(), (TRect{40, 60, 40 + 520, 60 + 340}));
  EXPECT_EQ(after->ScalePixelsPerInch(), 192);
  EXPECT_EQ(Geometry(after), Geometry(before));
  EXPECT_EQ(after->GetCaption()->Font()->PixelsPerInch(), 192);
  // Taken once: shown again, or its parent's font changed later, it is not scaled again.
  after->Hide();
  after->Show();
  Run();
  EXPECT_EQ(after->BoundsRect(), before->BoundsRect());
}

// A form shown while a scale hold lasts (as a form read from its record shows before its children are
// read) takes the scale when the hold ends, with the children put in after it showed.
TEST_F(KxForms, AFormShownDuringAScaleHoldTakesTheScaleWhenItEnds) {
  form->ScaleBy(3, 2);
  Run();
  TKxForm* f = nullptr;
  TRecordingPanel* late = nullptr;
  {
    TKxFormScaleHold hold;
    f = MakeForm<TKxForm>(20, 20, 200, 100);
    late = Make(f->ClientPanel(), 10, 10, 80, 20);
    Run();
    EXPECT_EQ(f->Width(), 200);
    EXPECT_EQ(f->Font().PixelsPerInch(), 96);
  }
  Run();
  EXPECT_EQ(f->BoundsRect(), (TRect{30, 30, 330, 180}));
  EXPECT_EQ(late->BoundsRect(), (TRect{15, 15, 135, 45}));
  EXPECT_EQ(late->Font().PixelsPerInch(), 144);
}

// A form shown during a scale hold and then put where its opener wants it (a list opened for a choice,
// moved to the corner of the page it serves) stays there when the hold ends: at the plain scale nothing
// moves at all; at a larger one it grows in place, kept inside its parent, and is not put back at its
// anchor. A centred form is centred again with its grown size.
TEST_F(KxForms, AFormPlacedByItsOpenerDuringAScaleHoldStaysWhereItWasPut) {
  for (const int num : {2, 3}) {
    SCOPED_TRACE("scale " + std::to_string(num) + "/2");
    if (num != 2) form->ScaleBy(num, 2);
    Run();
    const TRect client = desktop->ClientRect();
    auto* anchor = Make(desktop, 200, 100, 40, 20);
    TKxForm* f = nullptr;
    TKxForm* centred = nullptr;
    {
      TKxFormScaleHold hold;
      f = MakeForm<TKxForm>(0, 0, 120, 80, false);
      f->SetPlacementAnchor(anchor);
      f->Show();
      Run();
      ASSERT_EQ(f->BoundsRect(), Bounds(220, 110, 120, 80)) << "placed at its anchor when it shows";
      f->SetBounds(10, 12, 120, 80);  // where the opener wants it
      centred = MakeForm<TKxForm>(0, 0, 100, 60, false);
      centred->SetPlacement(kplParentCenter);
      centred->Show();
      Run();
    }
    Run();
    const int w = 120 * num / 2, h = 80 * num / 2;
    EXPECT_EQ(f->BoundsRect(), Bounds(10, 12, w, h));
    EXPECT_EQ(centred->BoundsRect(), Bounds((client.Width() - 100 * num / 2) / 2, (client.Height() - 60 * num / 2) / 2,
                                            100 * num / 2, 60 * num / 2));
    delete f;
    delete centred;
    delete anchor;
  }
}

// A form placed at its anchor while a scale hold lasts (a stored form opened at the button that asked for
// it shows before its children are read) is placed again at its grown size when the hold ends: where the
// same form shown after the hold stands, inside its parent. Near the parent's bottom edge it opens upwards
// by its grown height, not by its plain one and then grown down past the edge.
TEST_F(KxForms, AFormPlacedAtItsAnchorDuringAScaleHoldIsPlacedAgainAtItsGrownSize) {
  for (const int num : {2, 4}) {
    SCOPED_TRACE("scale " + std::to_string(num) + "/2");
    if (num != 2) form->ScaleBy(num, 2);
    Run();
    const TRect client = desktop->ClientRect();
    auto* anchor = Make(desktop, client.Width() / 2, client.Height() - 40, 40, 20);
    TKxForm* held = nullptr;
    {
      TKxFormScaleHold hold;
      held = MakeForm<TKxForm>(0, 0, 200, 150, false);
      held->SetPlacementAnchor(anchor);
      held->Show();
      Run();
    }
    Run();
    auto* later = MakeForm<TKxForm>(0, 0, 200, 150, false);
    later->SetPlacementAnchor(anchor);
    later->Show();
    Run();
    EXPECT_EQ(held->Width(), 200 * num / 2);
    EXPECT_EQ(held->BoundsRect(), later->BoundsRect());
    EXPECT_LE(held->Top() + held->Height(), client.Bottom) << "inside its parent";
    EXPECT_GE(held->Top(), client.Top);
    // Opened upwards from the anchor's middle, with all of its height above it.
    EXPECT_EQ(held->Top() + held->Height(), anchor->Top() + anchor->Height() / 2);
    delete held;
    delete later;
    delete anchor;
  }
}

// A form sized to fill its parent (a desktop's own panel over the session's desktop) is sized in the
// parent's pixels: taking the scale, shown while a hold lasts or not, it stays fitted to the parent, and
// what it holds grows: a form of its own at its corner and, put in while the hold lasts (in the panel's
// pixels then), one anchored at its right and bottom edges, which stays inside it.
TEST_F(KxForms, AFormFillingItsParentStaysFittedToItWhenItTakesTheScale) {
  for (const int num : {2, 3, 4}) {
    if (num != 2) form->ScaleBy(num, num - 1);  // 1, then 1.5, then 2
    Run();
    const TRect client = desktop->ClientRect();
    for (const bool held : {true, false}) {
      SCOPED_TRACE("scale " + std::to_string(num) + "/2" + (held ? ", held" : ""));
      auto* panel = MakeForm(client.Left, client.Top, client.Width(), client.Height(), false);
      panel->SetAnchors(akLeft | akTop | akRight | akBottom);
      const auto inner = [&](int l, int t) {
        auto* f = new TKxSimpleForm(form);
        f->SetParent(panel);
        f->SetBounds(l, t, 100, 50);
        return f;
      };
      TKxSimpleForm* corner = nullptr;
      TKxSimpleForm* edge = nullptr;
      {
        std::optional<TKxFormScaleHold> hold;
        if (held) hold.emplace();
        panel->Show();
        corner = inner(10, 10);
        corner->Show();
        if (held) {
          edge = inner(panel->ClientWidth() - 110, panel->ClientHeight() - 60);
          edge->SetAnchors(akRight | akBottom);
          edge->Show();
        }
        Run();
      }
      Run();
      EXPECT_EQ(panel->BoundsRect(), client);
      EXPECT_EQ(corner->BoundsRect(), Bounds(10 * num / 2, 10 * num / 2, 100 * num / 2, 50 * num / 2));
      if (edge) {
        EXPECT_EQ(edge->Width(), 100 * num / 2);
        EXPECT_EQ(panel->ClientWidth() - (edge->Left() + edge->Width()), 10 * num / 2) << "inside, at its right edge";
        EXPECT_EQ(panel->ClientHeight() - (edge->Top() + edge->Height()), 10 * num / 2);
      }
      delete panel;
    }
  }
}

TEST_F(KxForms, HeaderDoubleClickMaximizesOnlyWithTheButtonShown) {
  auto* f = MakeForm<TKxForm>(20, 20, 240, 180);
  TKxFormHeader* h = f->Header();
  backend->DoubleClick(At(h, 60, 5));
  Run();
  EXPECT_FALSE(f->Maximized());
  h->MaximizeButton()->Show();
  backend->Advance(1000);
  backend->DoubleClick(At(h, 60, 5));
  Run();
  EXPECT_TRUE(f->Maximized());
  // The close button ends the form.
  h->Realign();
  Run();
  backend->Advance(1000);
  backend->Click(At(h->CloseButton(), 5, 5));
  Run();
  EXPECT_FALSE(IsLivePanel(f));
}

TEST_F(KxForms, HeaderButtonsAreFixedImageButtonsThatLeaveTheFocusAlone) {
  auto* f = MakeForm<TKxForm>(20, 20, 240, 180);
  auto* p = Focusable(f->ClientPanel(), 10, 10);
  p->SetFocus();
  Run();
  TKxFormHeader* h = f->Header();
  h->MaximizeButton()->Show();
  h->MinimizeButton()->Show();
  h->Realign();
  Run();
  for (TKxButton* b : {h->CloseButton(), h->MaximizeButton(), h->MinimizeButton()}) {
    EXPECT_EQ(b->Image().Style(), 9);
    EXPECT_EQ(b->Image().Border(), 0);
    EXPECT_EQ(b->Width(), 17);
    EXPECT_EQ(b->Height(), 17);
    EXPECT_TRUE(b->ShowHint());
    EXPECT_FALSE(b->CanFocus());
  }
  EXPECT_EQ(h->CloseButton()->Hint(), "Закрыть"_cp);
  // Right to left: close, maximize, minimize, 3 pixels apart.
  EXPECT_EQ(h->MaximizeButton()->Left(), h->CloseButton()->Left() - 20);
  EXPECT_EQ(h->MinimizeButton()->Left(), h->MaximizeButton()->Left() - 20);
  EXPECT_EQ(f->GetIcon(), &h->IconButton()->Image());
  EXPECT_EQ(h->IconButton()->Image().Style(), 9);
  EXPECT_FALSE(h->IconButton()->CanFocus());
  // A press on the maximize button keeps the focus where it was.
  backend->Click(At(h->MaximizeButton(), 8, 8));
  Run();
  EXPECT_TRUE(f->Maximized());
  EXPECT_EQ(Focus(), p);
}

TEST_F(KxForms, CaptionEditingEndsWithEnter) {
  auto* f = MakeForm<TKxForm>(20, 20, 240, 180);
  auto* p = Focusable(f->ClientPanel(), 10, 10);
  p->SetFocus();
  Run();
  TKxFormHeader* h = f->Header();
  h->BeginCaptionEdit();
  Run();
  EXPECT_TRUE(h->CaptionEditing());
  EXPECT_EQ(Focus(), h);
  h->GetCaptionLine(0)->SelectAll();
  backend->TypeText("Orders");
  backend->PressKey(VK_LEFT);  // the caret moves; the focus stays
  Run();
  EXPECT_EQ(Focus(), h);
  backend->PressKey(VK_RETURN);
  Run();
  EXPECT_FALSE(h->CaptionEditing());
  EXPECT_EQ(f->GetCaption()->Text(), "Orders");
  EXPECT_FALSE(h->CanFocus());
}

TEST_F(KxForms, ActiveLookFollowsTheFocus) {
  auto* a = MakeForm<TKxForm>(10, 10, 200, 150);
  auto* b = MakeForm<TKxForm>(250, 10, 200, 150);
  EXPECT_TRUE(b->Header()->State() & ssActive);
  EXPECT_EQ(b->Header()->Color(), 0xE06828);
  EXPECT_EQ(a->Header()->Color(), 0x808080);
  EXPECT_TRUE(b->ClientPanel()->Status() & kpsFocused);
  a->SetFocus();
  Run();
  EXPECT_EQ(a->Header()->Color(), 0xE06828);
  EXPECT_EQ(b->Header()->Color(), 0x808080);
  EXPECT_FALSE(b->ClientPanel()->Status() & kpsFocused);
  // A simple form never shows the active look.
  auto* s = MakeForm(100, 200, 80, 60);
  EXPECT_TRUE(s->Active());
  EXPECT_FALSE(s->State() & ssActive);
  EXPECT_EQ(s->GetCaption()->Text(), "Форма"_cp);
}

}  // namespace
}  // namespace kx::testing
