// Design mode: selection by click and rubber band, the size editor's handles, dragging with snapping
// and limits, keyboard nudging and the tracking frame.
#include <gtest/gtest.h>

#include "controls/tests/form_fixture.h"

namespace kx::testing {
namespace {

class KxDesign : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    f = MakeForm(10, 10, 400, 300);
    f->SetOptions(f->Options() | kpoDesignAware | kpoRubberBand);
    a = Selectable(20, 20, 60, 40);
    b = Selectable(120, 20, 60, 40);
    c = Selectable(220, 20, 60, 40);
    SetDesignMode(true);
    Run();
  }
  TRecordingPanel* Selectable(int l, int t, int w, int h) {
    auto* p = Focusable(f, l, t, w, h);
    p->SetOptions(p->Options() | kpoDesignAware | kpoDesignSelect);
    return p;
  }
  std::vector<TKxCustomPanel*> Selected() const {
    std::vector<TKxCustomPanel*> out;
    for (int i = 0; i < SizeEditors().GetCount(); ++i) out.push_back(AsPanel(SizeEditors().GetEditor(i)->Control()));
    return out;
  }
  void Drag(TPoint from, TPoint to, bool alt = false) {
    if (alt) backend->KeyDown(VK_MENU);
    backend->MouseDown(from);
    backend->MouseMove({(from.X + to.X) / 2, (from.Y + to.Y) / 2});
    backend->MouseMove(to);
    backend->MouseUp(to);
    if (alt) backend->KeyUp(VK_MENU);
    Run();
  }
  TKxSimpleForm* f = nullptr;
  TRecordingPanel *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(KxDesign, ClicksSelectAndShiftClicksToggle) {
  backend->Click(At(a, 30, 20));
  Run();
  EXPECT_EQ(Selected(), (std::vector<TKxCustomPanel*>{a}));
  EXPECT_EQ(a->downs, 0);  // the press was taken by the selection
  backend->Advance(1000);
  backend->KeyDown(VK_SHIFT);
  backend->Click(At(b, 30, 20));
  backend->KeyUp(VK_SHIFT);
  Run();
  EXPECT_EQ(Selected(), (std::vector<TKxCustomPanel*>{a, b}));
  // Only the first editor is live; the second shows grey handles.
  TSizeEditor* ea = a->SizeEditor();
  TSizeEditor* eb = b->SizeEditor();
  ASSERT_TRUE(ea && eb);
  EXPECT_TRUE(ea->Primary());
  EXPECT_FALSE(eb->Primary());
  for (int h = 1; h <= 8; ++h) {
    EXPECT_NE(ea->HandleSides(h), 0) << h;
    EXPECT_EQ(eb->HandleSides(h), 0) << h;
  }
  const TRect hb = eb->HandleRect(4);
  EXPECT_EQ(backend->WindowPixel(form, eb->ClientToScreen(TPoint{hb.Left + 3, hb.Top + 3}).X,
                                 eb->ClientToScreen(TPoint{hb.Left + 3, hb.Top + 3}).Y),
            0xA0A0A0);
  const TRect ha = ea->HandleRect(4);
  EXPECT_EQ(backend->WindowPixel(form, ea->ClientToScreen(TPoint{ha.Left + 3, ha.Top + 3}).X,
                                 ea->ClientToScreen(TPoint{ha.Left + 3, ha.Top + 3}).Y),
            0x00FF00);
  // Dragging a grey handle does nothing.
  const TRect before = b->BoundsRect();
  Drag(eb->ClientToScreen(TPoint{hb.Left + 3, hb.Top + 3}), eb->ClientToScreen(TPoint{hb.Left + 40, hb.Top + 3}));
  EXPECT_EQ(b->BoundsRect(), before);
  // Shift+click on a selected panel takes it out.
  backend->Advance(1000);
  backend->KeyDown(VK_SHIFT);
  backend->Click(At(a, 30, 20));
  backend->KeyUp(VK_SHIFT);
  Run();
  EXPECT_EQ(Selected(), (std::vector<TKxCustomPanel*>{b}));
  EXPECT_EQ(a->SizeEditor(), nullptr);
}

// The editor's window is only its handles: a press on the selected control's body must still move it.
TEST_F(KxDesign, DraggingTheBodyOfTheSelectedControlMovesIt) {
  backend->Click(At(a, 30, 20));
  backend->Advance(1000);
  backend->KeyDown(VK_SHIFT);
  backend->Click(At(b, 30, 20));
  backend->KeyUp(VK_SHIFT);
  Run();
  ASSERT_EQ(Selected(), (std::vector<TKxCustomPanel*>{a, b}));
  const TRect startA = a->BoundsRect(), startB = b->BoundsRect();
  backend->Advance(1000);
  Drag(At(a, 30, 20), At(a, 70, 30));
  EXPECT_EQ(a->BoundsRect(), (TRect{startA.Left + 40, startA.Top + 10, startA.Right + 40, startA.Bottom + 10}));
  EXPECT_EQ(Selected(), (std::vector<TKxCustomPanel*>{a, b})) << "the selection stays";
  // The grey editor's control stays where it is, and a plain click on the primary one moves nothing.
  backend->Advance(1000);
  Drag(At(b, 30, 20), At(b, 60, 20));
  EXPECT_EQ(b->BoundsRect(), startB);
  const TRect moved = a->BoundsRect();
  backend->Advance(1000);
  backend->Click(At(a, 30, 20));
  Run();
  EXPECT_EQ(a->BoundsRect(), moved);
}

// A press on the selected control that is no drag goes on to the control with its release: the control
// gets its click (a constructor class opens its form so), while the first click only selects.
TEST_F(KxDesign, APlainClickOnTheSelectedControlReachesItAsAClick) {
  backend->Click(At(a, 30, 20));
  Run();
  ASSERT_EQ(Selected(), (std::vector<TKxCustomPanel*>{a}));
  EXPECT_EQ(a->clicks, 0);
  backend->Advance(1000);
  backend->Click(At(a, 30, 20));
  Run();
  EXPECT_EQ(a->downs, 1);
  EXPECT_EQ(a->clicks, 1);
  EXPECT_EQ(Selected(), (std::vector<TKxCustomPanel*>{a})) << "the selection stays";
  EXPECT_EQ(GetCaptureControl(), nullptr) << "nothing keeps the mouse";
}

TEST_F(KxDesign, HandlesShowTheirCursorsAndGreyHandlesTheArrow) {
  AddDesignSelection(a, true);
  AddDesignSelection(b, false);
  Run();
  TSizeEditor* ea = a->SizeEditor();
  TSizeEditor* eb = b->SizeEditor();
  ASSERT_TRUE(ea && eb && ea->Primary() && !eb->Primary());
  auto over = [&](TSizeEditor* e, int handle) {
    const TRect r = e->HandleRect(handle);
    backend->MouseMove(e->ClientToScreen(TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}));
    Run();
    return Application->CurrentCursor();
  };
  const TCursor expected[] = {crSizeNWSE, crSizeNS, crSizeNESW, crSizeWE, crSizeNWSE, crSizeNS, crSizeNESW, crSizeWE};
  for (int h = 1; h <= 8; ++h) EXPECT_EQ(over(ea, h), expected[h - 1]) << h;
  EXPECT_EQ(over(eb, 4), crArrow);
  EXPECT_EQ(over(ea, 4), crSizeWE);  // back on a live handle after the arrow
}

TEST_F(KxDesign, RubberBandSelectsThePanelsWhollyInsideAndShiftToggles) {
  AddDesignSelection(c, true);
  // Over a and b wholly, c only in part.
  Drag(At(f, 10, 10), At(f, 240, 70));
  EXPECT_EQ(Selected(), (std::vector<TKxCustomPanel*>{a, b}));
  EXPECT_EQ(RubberBand(), nullptr);
  // With Shift: b and c toggle, a stays.
  backend->KeyDown(VK_SHIFT);
  Drag(At(f, 110, 10), At(f, 290, 70));
  backend->KeyUp(VK_SHIFT);
  Run();
  EXPECT_EQ(Selected(), (std::vector<TKxCustomPanel*>{a, c}));
}

TEST_F(KxDesign, HandlesOfSmallControlsAndTheRegion) {
  a->SetBounds(20, 20, 16, 60);
  AddDesignSelection(a, true);
  Run();
  TSizeEditor* e = a->SizeEditor();
  EXPECT_EQ(e->BoundsRect(), Rect(16, 16, 40, 84));  // grown by half a handle
  EXPECT_TRUE(e->HandleRect(2).IsEmpty());
  EXPECT_TRUE(e->HandleRect(6).IsEmpty());
  EXPECT_FALSE(e->HandleRect(4).IsEmpty());
  a->SetBounds(20, 20, 17, 16);
  e->CheckPosition();
  EXPECT_FALSE(e->HandleRect(2).IsEmpty());
  EXPECT_TRUE(e->HandleRect(4).IsEmpty());
  EXPECT_TRUE(e->HandleRect(8).IsEmpty());
  // A click between two handles reaches the control beneath.
  a->SetBounds(20, 20, 100, 60);
  e->CheckPosition();
  Run();
  backend->Click(At(a, 50, 30));
  Run();
  EXPECT_EQ(a->downs, 1);
  EXPECT_EQ(Selected(), (std::vector<TKxCustomPanel*>{a}));
}

TEST_F(KxDesign, DraggingMovesWithinTheParentAndResizesBeyondIt) {
  AddDesignSelection(a, true);
  Run();
  TSizeEditor* e = a->SizeEditor();
  const TRect content = f->GetContentRect();
  // A move far to the left and up stops at the content edge.
  e->StartHandleDrag(15, {500, 500});
  EXPECT_TRUE(a->Status() & kpsMoveSizing);
  e->TrackHandleDrag({300, 300}, true);
  e->EndHandleDrag();
  EXPECT_EQ(a->Left(), content.Left);
  EXPECT_EQ(a->Top(), content.Top);
  EXPECT_FALSE(a->Status() & kpsMoveSizing);
  // Snapping: to the 5-pixel grid from the content corner, size kept.
  e->StartHandleDrag(15, {500, 500});
  e->TrackHandleDrag({500 + 32, 500 + 18}, true);
  e->EndHandleDrag();
  EXPECT_EQ(a->Left() - content.Left, 30);
  EXPECT_EQ(a->Top() - content.Top, 20);
  EXPECT_EQ(a->Width(), 60);
  // Alt off-grid.
  e->StartHandleDrag(15, {500, 500});
  e->TrackHandleDrag({501, 502}, false);
  e->EndHandleDrag();
  EXPECT_EQ(a->Left() - content.Left, 31);
  // A resize of the right side goes past the parent's content.
  const int right = a->BoundsRect().Right;
  e->StartHandleDrag(4, {500, 500});
  e->TrackHandleDrag({500 + 500, 500}, false);
  e->EndHandleDrag();
  EXPECT_EQ(a->BoundsRect().Right, right + 500);
  EXPECT_GT(a->BoundsRect().Right, content.Right);
}

TEST_F(KxDesign, ResizingBelowThePreferredSizeKeepsItAndTheOppositeEdge) {
  a->fixedContent = true;
  a->content = {30, 25};
  AddDesignSelection(a, true);
  Run();
  TSizeEditor* e = a->SizeEditor();
  const TRect start = a->BoundsRect();
  e->StartHandleDrag(e->HandleSides(8), {500, 500});  // the left side
  e->TrackHandleDrag({500 + 55, 500}, false);
  e->EndHandleDrag();
  EXPECT_EQ(a->BoundsRect().Right, start.Right);
  EXPECT_EQ(a->Width(), a->GetPreferredSize().cx);
  EXPECT_EQ(a->Width(), 30);
}

TEST_F(KxDesign, ArrowKeysNudgeEverySelectedControl) {
  a->SetFocus();
  AddDesignSelection(a, true);
  AddDesignSelection(b, false);
  Run();
  const TRect ra = a->BoundsRect(), rb = b->BoundsRect();
  backend->PressKey(VK_RIGHT, ssShift);
  Run();
  EXPECT_EQ(a->Width(), ra.Width() + 5);
  EXPECT_EQ(b->Width(), rb.Width() + 5);
  backend->PressKey(VK_RIGHT, ssShift | ssAlt);
  Run();
  EXPECT_EQ(a->Width(), ra.Width() + 6);
  EXPECT_EQ(b->Width(), rb.Width() + 6);
  backend->PressKey(VK_DOWN);
  Run();
  EXPECT_EQ(a->Top(), ra.Top + 5);
  EXPECT_EQ(b->Top(), rb.Top + 5);
  EXPECT_EQ(Focus(), a);  // the arrows moved the controls, not the focus
  EXPECT_EQ(a->SizeEditor()->BoundsRect(), a->BoundsRect().Inflate(4, 4));
}

TEST_F(KxDesign, TrackingFrameLeavesNoPixelChanged) {
  AddDesignSelection(a, true);
  Run();
  const TBitmap before = backend->Snapshot(form);
  TSizeEditor* e = a->SizeEditor();
  e->StartHandleDrag(15, {500, 500});
  const TBitmap during = backend->Snapshot(form);
  e->TrackHandleDrag({520, 510}, false);
  e->TrackHandleDrag({500, 500}, false);
  e->EndHandleDrag();  // the same bounds: nothing repaints
  const TBitmap after = backend->Snapshot(form);
  int changedDuring = 0, changedAfter = 0;
  for (int y = 0; y < before.Height(); ++y)
    for (int x = 0; x < before.Width(); ++x) {
      changedDuring += before.GetPixel(x, y) != during.GetPixel(x, y);
      changedAfter += before.GetPixel(x, y) != after.GetPixel(x, y);
    }
  EXPECT_GT(changedDuring, 0);
  EXPECT_EQ(changedAfter, 0);
}

TEST_F(KxDesign, ListSignalAndFreeing) {
  AddDesignSelection(a, true);
  AddDesignSelection(b, false);
  EXPECT_EQ(SizeEditors().GetCount(), 2);
  delete b;  // its editor goes with it
  EXPECT_EQ(SizeEditors().GetCount(), 1);
  RemoveDesignSelection(a);
  EXPECT_EQ(SizeEditors().GetCount(), 0);
  EXPECT_EQ(a->SizeEditor(), nullptr);
  // Without option 0x8 nothing is selected.
  c->SetOptions(c->Options() & ~kpoDesignSelect);
  AddDesignSelection(c, true);
  EXPECT_EQ(c->SizeEditor(), nullptr);
}

}  // namespace
}  // namespace kx::testing
