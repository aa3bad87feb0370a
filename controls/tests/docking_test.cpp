// Docking on the headless back end's virtual clock: dragging windows to hosts with and without Shift,
// tearing docked panels off, auto-hide, the host's record and the dock window's close button.
#include <gtest/gtest.h>

#include "controls/tests/docking_fixture.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "foundation/obj_maker.h"
#include "values/component_saver.h"

namespace kx::testing {
namespace {

using DockingTest = DockFixture;

TEST_F(DockingTest, ShiftDecidesThePreviewAndTheDockAndThePanelJoinsTheEndOfTheRow) {
  TDockingPanel* first = Docked(top);
  TDockingPanel* p = Docked(left);
  TDockWindow* w = Floated(p);
  ASSERT_NE(w, nullptr);
  Run();
  EXPECT_FALSE(p->IsDocked());
  EXPECT_EQ(p->Parent(), w->ClientPanel());
  EXPECT_TRUE(w->Visible());
  // Drag the window over the top host without Shift: no preview, however long.
  const TRect hostRect = top->GetScreenRect();
  const TRect wr = w->GetScreenRect();
  GrabHeader(w, 10, 0);
  EXPECT_EQ(DockMan().DragWindow(), w);
  MoveTo(Moved(grab, hostRect.Left + 200 - wr.Left, hostRect.Top + 10 - wr.Top));
  backend->Advance(300);
  EXPECT_EQ(DockMan().Target(), nullptr);
  EXPECT_EQ(top->Placeholder(), nullptr);
  // Shift pressed: within 100 ms the host shows the blue placeholder of the panel's size.
  Shift(true);
  backend->Advance(100);
  EXPECT_EQ(DockMan().Target(), top);
  ASSERT_NE(top->Placeholder(), nullptr);
  EXPECT_TRUE(top->Placeholder()->Visible());
  EXPECT_EQ(top->Placeholder()->Color(), clBlue);
  EXPECT_EQ(top->Placeholder()->Width(), p->Width());
  EXPECT_EQ(top->SlotLayout()->IndexOf(top->Placeholder()), 1);
  // Released: the panel docks after the one already there; the preview and the window go.
  Release();
  EXPECT_EQ(p->GetHost(), top);
  EXPECT_EQ(p->Window(), nullptr);
  EXPECT_EQ(top->Placeholder(), nullptr);
  EXPECT_EQ(top->SlotLayout()->IndexOf(first), 0);
  EXPECT_EQ(top->SlotLayout()->IndexOf(p), 1);
  EXPECT_GT(p->Left(), first->Left());
  EXPECT_EQ(DockMan().DragWindow(), nullptr);
  Shift(false);
}

TEST_F(DockingTest, ReleasingWithoutShiftDocksNowhere) {
  TDockingPanel* p = Docked(left);
  TDockWindow* w = Floated(p);
  Run();
  const TRect hostRect = top->GetScreenRect();
  const TRect wr = w->GetScreenRect();
  GrabHeader(w, 10, 0);
  Shift(true);
  MoveTo(Moved(grab, hostRect.Left + 200 - wr.Left, hostRect.Top + 10 - wr.Top));
  backend->Advance(100);
  EXPECT_EQ(DockMan().Target(), top);
  Shift(false);  // the preview ends with the next search
  backend->Advance(100);
  EXPECT_EQ(top->Placeholder(), nullptr);
  Release();
  EXPECT_FALSE(p->IsDocked());
  EXPECT_EQ(p->Window(), w);
}

// The search the timer runs, against window positions: none beyond 50 pixels, and the host registered
// first among equally close ones.
TEST_F(DockingTest, TheTargetIsTheClosestHostWithinFiftyPixelsAndTheFirstRegisteredOnATie) {
  TDockingPanel* p = Docked(left);
  TDockWindow* w = p->Float();
  Run();
  const TRect t = top->GetScreenRect(), l = left->GetScreenRect(), d = desktop->GetScreenRect();
  struct Case {
    const char* what;
    TRect window;
    TDockHostPanel* target;
  } cases[] = {
      {"60 pixels from every host", {d.Left + 100, t.Bottom + 60, d.Left + 160, t.Bottom + 90}, nullptr},
      {"49 pixels below the top host", {d.Left + 100, t.Bottom + 49, d.Left + 160, t.Bottom + 79}, top},
      {"over the top and left hosts", {l.Left + 10, t.Top + 10, l.Left + 100, t.Top + 100}, left},
      {"over the top host only", {d.Left + 100, t.Top + 5, d.Left + 160, t.Top + 35}, top},
  };
  Shift(true);
  for (const Case& c : cases) {
    w->SetScreenRect(c.window);
    DockMan().StartDrag(w);
    DockMan().SearchTarget();
    EXPECT_EQ(DockMan().Target(), c.target) << c.what;
    DockMan().SetTarget(nullptr);
  }
  // The drop goes where the target is.
  w->SetScreenRect(cases[2].window);
  DockMan().StartDrag(w);
  backend->Advance(100);
  DockMan().EndDrag();
  Run();
  EXPECT_EQ(p->GetHost(), left);
  Shift(false);
}

TEST_F(DockingTest, ADockedPanelPressedWithoutShiftStartsNoDrag) {
  TDockingPanel* p = Docked(top);
  const TPoint start = At(p, 20, 15);
  backend->MouseDown(start);
  backend->MouseMove(Moved(start, 5, 5));
  backend->MouseMove(Moved(start, 10, 120));
  Run();
  EXPECT_FALSE(p->MoveSizing());
  backend->MouseUp(Moved(start, 10, 120));
  Run();
  EXPECT_EQ(p->GetHost(), top);
  EXPECT_EQ(p->Window(), nullptr);
}

TEST_F(DockingTest, ShiftDragTearsAPanelOffBeyondTwentyPixelsAndItsWindowFollows) {
  TDockingPanel* p = Docked(top);
  const TRect before = p->GetScreenRect();
  Shift(true);
  const TPoint start = At(p, 20, 15);
  backend->MouseDown(start, mbLeft);
  backend->MouseMove(Moved(start, 6, 0));
  Run();
  EXPECT_TRUE(p->MoveSizing());
  // Along the host the panel follows; 20 pixels below its rectangle it still stays docked.
  MoveTo(Moved(start, 30, 15 + 20));
  EXPECT_TRUE(p->IsDocked());
  MoveTo(Moved(start, 30, 15 + 21));
  ASSERT_FALSE(p->IsDocked());
  TDockWindow* w = p->Window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->MoveSizing());
  EXPECT_EQ(DockMan().DragWindow(), w);
  // The window is placed so that the grabbed point stays under the pointer, with the window's room
  // of 4 and 24 pixels left of and above the panel's place.
  const TPoint offset{w->Left() - grab.X, w->Top() - grab.Y};
  EXPECT_EQ(w->GetScreenRect().Left - grab.X, -20 - 4);
  EXPECT_EQ(w->GetScreenRect().Top - grab.Y, -15 - 24);
  EXPECT_EQ(p->Width(), before.Width());
  // The window goes on following the mouse, and over the bottom host it docks there.
  const TRect b = bottom->GetScreenRect();
  MoveTo({b.Left + 300, b.Top + 20});
  EXPECT_EQ(w->Left() - grab.X, offset.X);
  EXPECT_EQ(w->Top() - grab.Y, offset.Y);
  backend->Advance(100);
  EXPECT_EQ(DockMan().Target(), bottom);
  Release();
  EXPECT_EQ(p->GetHost(), bottom);
  EXPECT_EQ(p->Orientation(), 0);
  Shift(false);
  Run();  // the window is freed from the loop
  EXPECT_EQ(p->Window(), nullptr);
}

TEST_F(DockingTest, AFloatingPanelDraggedWithShiftMovesItsOwnWindow) {
  TDockingPanel* p = Docked(right);
  TDockWindow* w = Floated(p);
  Run();
  EXPECT_EQ(p->Float(), nullptr);  // already floating: nothing is made
  EXPECT_EQ(p->Window(), w);
  const TRect wr = w->GetScreenRect();
  Shift(true);
  const TPoint start = At(p, 10, 10);
  backend->MouseDown(start);
  backend->MouseMove(Moved(start, 6, 0));
  backend->MouseMove(Moved(start, 40, 50));
  Run();
  EXPECT_EQ(w->GetScreenRect().Left, wr.Left + 40 - 6);
  EXPECT_EQ(w->GetScreenRect().Top, wr.Top + 50);
  backend->MouseUp(Moved(start, 40, 50));
  Run();
  EXPECT_EQ(p->Window(), w);
  EXPECT_FALSE(p->IsDocked());
  Shift(false);
}

// A panel made at the plain scale after the main window took twice it grows once where it lands, and keeps
// its size as it floats and docks again: the window it floats in takes the desktop's scale before it
// holds the panel, so showing grows neither twice.
TEST_F(DockingTest, APanelTakesTheScaleOfWhereItLandsOnce) {
  mainForm->ScaleBy(2, 1);
  Run();
  TDockingPanel* p = Docked(top);
  EXPECT_EQ(p->ScalePixelsPerInch(), 192);
  EXPECT_EQ(p->BoundsRect().Width(), 100);
  EXPECT_EQ(p->BoundsRect().Height(), 60);
  TDockWindow* w = Floated(p);
  EXPECT_TRUE(w->Visible());
  EXPECT_EQ(w->ScalePixelsPerInch(), 192);
  EXPECT_EQ(p->Width(), 100);
  EXPECT_EQ(p->Height(), 60);
  p->DockTo(left);
  Run();
  EXPECT_EQ(p->ScalePixelsPerInch(), 192);
  EXPECT_EQ(p->Width(), 100);
  EXPECT_EQ(p->Height(), 60);
}

TEST_F(DockingTest, TheCloseButtonHidesPanelAndWindowAndThePanelKeepsFloating) {
  TDockingPanel* p = Docked(top);
  TDockWindow* w = Floated(p);
  p->SetCaption("Tools");
  Run();
  EXPECT_EQ(w->Header()->GetCaptionLine(0)->Text(), "Tools");
  backend->Advance(1000);
  backend->Click(At(w->Header()->CloseButton(), 3, 3));
  Run();
  backend->Advance(1000);
  ASSERT_TRUE(IsLivePanel(w));
  EXPECT_FALSE(p->Visible());
  EXPECT_FALSE(w->Visible());
  EXPECT_EQ(p->Window(), w);
  p->Show();
  Run();
  EXPECT_TRUE(w->Visible());
}

TEST_F(DockingTest, AutoHideShrinksTheHostAndShowsItsContentWithinThreePixels) {
  Docked(bottom);
  bottom->SetAutoHide(true);
  Run();
  backend->MouseMove(At(bottom, 100, -1));  // the pointer just above it
  backend->Advance(100);
  EXPECT_EQ(bottom->Align(), alBottom);  // it lies away from the top of its parent
  EXPECT_EQ(bottom->Layout(), nullptr);
  ASSERT_NE(bottom->AutoHideTimer(), nullptr);
  EXPECT_EQ(bottom->AutoHideAction()->ImageName(), kDockAutoHideImageOn);
  const int shown = bottom->Height();
  EXPECT_EQ(shown, 30);  // its preferred height: the docked panel's
  EXPECT_TRUE(bottom->SlotPanel()->Visible());
  // Away: the content hides at the next check and the host shrinks to its frame.
  backend->MouseMove(At(desktop, 100, 100));
  backend->Advance(100);
  EXPECT_FALSE(bottom->SlotPanel()->Visible());
  EXPECT_LT(bottom->Height(), shown);
  const TRect r = bottom->GetScreenRect();
  struct Case {
    TPoint pointer;
    bool visible;
  } cases[] = {{{r.Left + 50, r.Top - 3}, false}, {{r.Left + 50, r.Top - 2}, true}, {{r.Left + 50, r.Top - 60}, false}};
  for (const Case& c : cases) {
    backend->MouseMove(c.pointer);
    backend->Advance(100);
    EXPECT_EQ(bottom->SlotPanel()->Visible(), c.visible) << c.pointer.Y - r.Top;
  }
  // Off again through the action of the host's menu: it rejoins its layout where it stood.
  ASSERT_EQ(bottom->PopupMenu()->Items().Count(), 1);
  EXPECT_EQ(bottom->PopupMenu()->Items().Items(0)->Action(), bottom->AutoHideAction());
  bottom->AutoHideAction()->Execute();
  Run();
  EXPECT_EQ(bottom->AutoHideTimer(), nullptr);
  EXPECT_TRUE(bottom->SlotPanel()->Visible());
  ASSERT_NE(bottom->Layout(), nullptr);
  EXPECT_EQ(bottom->Layout()->IndexOf(bottom), 2);
  EXPECT_EQ(bottom->Align(), alNone);
}

TEST_F(DockingTest, TheHostRecordHoldsOnlyAutoHide) {
  top->SetAutoHide(true);
  TObjMaker saved;
  top->SaveProperties(saved);
  // One entry past the sorted-form mark: "AutoHide" = true.
  EXPECT_EQ(saved.GetFieldCount(0), 2u);
  EXPECT_TRUE(ReadBoolCell(TComponentSaver::FindValue(saved, "AutoHide"), false));
  TObjMaker empty;
  empty.CreateNewObject(CELL_OBJECT, true, 0);
  top->LoadProperties(empty);
  EXPECT_FALSE(top->AutoHide());
  left->LoadProperties(saved);
  EXPECT_TRUE(left->AutoHide());
  EXPECT_EQ(left->Align(), alLeft);
}

}  // namespace
}  // namespace kx::testing
