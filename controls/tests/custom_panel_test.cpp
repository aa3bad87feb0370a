// The custom panel on the headless back end with injected input: enabling by the disable count, mouse
// handling, moving and sizing, cursors, painting and repainting, deferred freeing and its errors.
#include <gtest/gtest.h>

#include "controls/action_links.h"
#include "controls/desktop_panel.h"
#include "controls/tests/panel_fixture.h"
#include "foundation/obj_container.h"
#include "objmodel/signals.h"
#include "platform/byte_order.h"
#include "platform/tests/error_text.h"

namespace kx::testing {
namespace {

class KxPanel : public PanelFixture {};

// Counts the sends of a signal.
class TSignalCounter : public TComponent {
  KX_CLASS(TSignalCounter, TComponent)
 public:
  TSignalCounter() : TComponent(nullptr) {}
  void Received(TComponent*, void* parameter) {
    ++count;
    if (parameter) lastClick = *static_cast<TKxClickRecord*>(parameter);
  }
  int count = 0;
  TKxClickRecord lastClick;
};

TEST_F(KxPanel, OnlyTheOutermostDisabledPanelLooksDisabledAndInnerPanelsKeepGetEnabled) {
  auto* outer = Make(form, 10, 10, 300, 200);
  auto* inner = Make(outer, 10, 10, 100, 80);
  auto* deep = Make(inner, 5, 5, 20, 20);
  Run();
  outer->SetEnabled(false);
  EXPECT_FALSE(outer->GetEnabled());
  EXPECT_TRUE(inner->GetEnabled());
  EXPECT_TRUE(inner->EnabledFlag() && outer->EnabledFlag());  // the layer never sees a disabled panel
  EXPECT_EQ(outer->DisableCount(), 1);
  EXPECT_EQ(inner->DisableCount(), 1);
  EXPECT_EQ(deep->DisableCount(), 1);
  EXPECT_TRUE(outer->State() & ssDisabled);
  EXPECT_FALSE(inner->State() & ssDisabled);
  EXPECT_FALSE(deep->State() & ssDisabled);

  // The mouse is ignored ...
  backend->Click(At(inner, 50, 40));
  backend->Click(At(outer, 200, 150));
  Run();
  EXPECT_EQ(inner->downs + inner->clicks + outer->downs + outer->clicks, 0);
  // ... unless the panel holds the capture.
  inner->SetMouseCapture(true);
  backend->MouseDown(At(inner, 50, 40));
  backend->MouseUp(At(inner, 50, 40));
  Run();
  EXPECT_EQ(inner->downs, 1);

  // A panel disabled itself inside a disabled one shows the look once the outer one is enabled.
  inner->SetEnabled(false);
  EXPECT_EQ(inner->DisableCount(), 2);
  EXPECT_FALSE(inner->State() & ssDisabled);
  outer->SetEnabled(true);
  EXPECT_EQ(outer->DisableCount(), 0);
  EXPECT_FALSE(outer->State() & ssDisabled);
  EXPECT_EQ(inner->DisableCount(), 1);
  EXPECT_TRUE(inner->State() & ssDisabled);
  EXPECT_FALSE(deep->State() & ssDisabled);
  inner->SetEnabled(true);
  EXPECT_EQ(deep->DisableCount(), 0);
}

TEST_F(KxPanel, MovingAPanelOutOfADisabledParentEnablesEverythingInsideIt) {
  auto* disabled = Make(form, 10, 10, 200, 200);
  auto* enabled = Make(form, 250, 10, 200, 200);
  auto* moved = Make(disabled, 10, 10, 120, 120);
  auto* child = Make(moved, 10, 10, 50, 50);
  auto* grandchild = Make(child, 5, 5, 20, 20);
  disabled->SetEnabled(false);
  EXPECT_EQ(grandchild->DisableCount(), 1);
  moved->SetParent(enabled);
  Run();
  for (auto* p : {moved, child, grandchild}) {
    EXPECT_EQ(p->DisableCount(), 0);
    EXPECT_FALSE(p->State() & ssDisabled);
  }
  backend->Click(At(grandchild, 3, 3));
  Run();
  EXPECT_EQ(grandchild->clicks, 1);
  // And back into the disabled one.
  moved->SetParent(disabled);
  EXPECT_EQ(moved->DisableCount(), 1);
  EXPECT_EQ(grandchild->DisableCount(), 1);
}

// The panels inside a panel that is disabled and enabled again paint their disabled look from their own
// count: each of them repaints when its count leaves or reaches zero, also where the outer panel keeps
// one look (a desktop shows no disabled look of its own: nothing else would repaint its fields).
TEST_F(KxPanel, PanelsInsideRepaintWhenTheirParentIsDisabledAndEnabledAgain) {
  auto* outer = Make<TKxDesktopPanel>(form, 10, 10, 300, 200);
  auto* inner = Make(outer, 10, 10, 100, 80);
  auto* deep = Make(inner, 5, 5, 20, 20);
  outer->Show();
  Run();
  ASSERT_TRUE(deep->Showing());
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "enabled again" : "disabled");
    inner->paints = deep->paints = 0;
    outer->SetEnabled(enabled);
    Run();
    EXPECT_FALSE(outer->State() & ssDisabled) << "the desktop keeps its look";
    EXPECT_EQ(deep->DisableCount() > 0, !enabled);
    EXPECT_GE(inner->paints, 1);
    EXPECT_GE(deep->paints, 1);
  }
  // A second disabling of a disabled panel changes no look: nothing inside repaints.
  outer->SetEnabled(false);
  Run();
  inner->paints = deep->paints = 0;
  inner->SetEnabled(false);
  Run();
  EXPECT_EQ(deep->DisableCount(), 2);
  EXPECT_EQ(deep->paints, 0);
}

TEST_F(KxPanel, AfterADoubleClickTheNextMouseUpIsNoClick) {
  auto* p = Make(form, 20, 20, 100, 60);
  Run();
  backend->DoubleClick(At(p, 10, 10));
  Run();
  EXPECT_EQ(p->clicks, 1);  // the first press only
  EXPECT_EQ(p->dblClicks, 1);
  backend->Click(At(p, 10, 10));
  Run();
  EXPECT_EQ(p->clicks, 2);
  EXPECT_EQ(p->Status() & kpsNoClick, 0);
  // A release outside the panel is no click either.
  backend->MouseDown(At(p, 10, 10));
  backend->MouseMove(At(p, 200, 10));
  backend->MouseUp(At(p, 200, 10));
  Run();
  EXPECT_EQ(p->clicks, 2);
  EXPECT_EQ(p->Status() & (kpsLeftDown | kpsRightDown | kpsMiddleDown), 0);
}

TEST_F(KxPanel, ClickRecordAndLockedClickSignal) {
  auto* p = Make(form, 20, 20, 100, 60);
  Run();
  TSignalCounter counter;
  p->ClickSignal().Connect(SignalMethod<&TSignalCounter::Received>(&counter));
  backend->Click(At(p, 7, 9));
  Run();
  ASSERT_EQ(counter.count, 1);
  EXPECT_EQ(counter.lastClick.Panel, p);
  EXPECT_EQ(counter.lastClick.Point, Point(7, 9));
  EXPECT_EQ(counter.lastClick.ScreenPoint, At(p, 7, 9));
  // A locked signal drops the click; nothing is sent when it is unlocked.
  p->ClickSignal().Lock();
  backend->Advance(1000);  // a single click, not the second of a double click
  backend->Click(At(p, 7, 9));
  Run();
  p->ClickSignal().Unlock(0);
  EXPECT_EQ(p->clicks, 2);
  EXPECT_EQ(counter.count, 1);
  p->ClickSignal().DisconnectObject(&counter);
}

// A plain panel links to its action through the library's link: the action's changes reach the panel's
// ActionChange and its enabled state, and a click without OnClick runs the action.
class TActionPanel : public TRecordingPanel {
 public:
  using TRecordingPanel::TRecordingPanel;
  void ActionChange(TObject* sender, bool checkDefaults) override {
    ++changes;
    TRecordingPanel::ActionChange(sender, checkDefaults);
  }
  int changes = 0;
};

TEST_F(KxPanel, APlainPanelFollowsItsActionThroughTheLibrarysLink) {
  auto* p = Make<TActionPanel>(form, 20, 20, 100, 60);
  Run();
  auto* action = new TKxAction(form);
  int runs = 0;
  TControl* invoker = nullptr;
  action->OnExecute = [&](TObject*) {
    ++runs;
    invoker = action->InvokingControl();
  };
  p->SetAction(action);
  EXPECT_NE(dynamic_cast<TKxActionLink*>(p->ActionLink()), nullptr);
  const int changesAfterLink = p->changes;
  action->SetCaption("Open");  // no text to show: the panel is only told
  action->SetImageName("img16");
  EXPECT_GT(p->changes, changesAfterLink);
  action->SetEnabled(false);
  EXPECT_GT(p->DisableCount(), 0);
  action->SetEnabled(true);
  EXPECT_EQ(p->DisableCount(), 0);
  backend->Click(At(p, 10, 10));
  Run();
  EXPECT_EQ(p->clicks, 1);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(invoker, p);
}

// The properties object: its hooks hear the panel's clicks and drops, its record is the panel's, its
// parent and visible bit move the panel, and its free notice runs once when the panel goes.
TEST_F(KxPanel, PropertiesObjectServesThePanel) {
  auto* p = Make(form, 20, 20, 100, 60);
  auto* other = Make(form, 200, 20, 100, 60);
  Run();
  TKxProperties* props = p->Properties();
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->PanelOwner(), static_cast<IKxPanelOwner*>(p));
  EXPECT_EQ(props->GetIndex(), 1);
  EXPECT_EQ(other->Properties()->GetIndex(), 2);

  std::vector<TKxClickRecord> clicks;
  props->OnClick = [&](TObject*, const TKxClickRecord& c) { clicks.push_back(c); };
  backend->Click(At(p, 7, 9));
  Run();
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].Panel, p);
  EXPECT_EQ(clicks[0].Point, Point(7, 9));

  intptr_t dropped = 0;
  props->OnDrop = [&](TObject*, intptr_t data, bool& accept, TPoint) {
    dropped = data;
    accept = data == 42;
  };
  EXPECT_EQ(p->Perform(WM_KX_DROP, 42, 0), -1);
  EXPECT_EQ(dropped, 42);
  EXPECT_EQ(p->Perform(WM_KX_DROP, 7, 0), 0);
  EXPECT_EQ(dropped, 7);

  // The record saved through the properties object is the panel's own.
  TObjMaker viaProps, direct;
  props->SaveProperties(viaProps);
  p->SaveProperties(direct);
  auto bytes = [](const TObjMaker& m) {
    PObject copy = CompactObjectCopy(m.Object());
    std::string out(reinterpret_cast<const char*>(copy), CellSizeOfHeader(DecodeFixed32(copy)));
    FreeCell(copy);
    return out;
  };
  EXPECT_EQ(bytes(viaProps), bytes(direct));

  props->SetVisible(false);
  EXPECT_FALSE(p->Visible());
  p->SetVisible(true);
  EXPECT_TRUE(props->GetVisible());
  EXPECT_EQ(props->Flags() & 1, 1);
  props->SetParent(other);
  EXPECT_EQ(p->Parent(), other);

  int freed = 0;
  props->OnFree = [&](TObject* sender) {
    EXPECT_EQ(sender, p);
    ++freed;
  };
  delete p;
  EXPECT_EQ(freed, 1);
}

TEST_F(KxPanel, HitTestFrameBands) {
  struct TCase {
    int w, h, x, y;
    uint8_t edges;
  } cases[] = {
      // 6 x 40: left and right bands of 3 meet, so every point is on an edge; top and bottom bands of 4.
      {6, 40, 2, 20, kEdgeLeft},
      {6, 40, 3, 20, kEdgeRight},
      {6, 40, 2, 3, kEdgeLeft | kEdgeTop},
      {6, 40, 5, 39, kEdgeRight | kEdgeBottom},
      // 40 x 6: the mirror.
      {40, 6, 20, 2, kEdgeTop},
      {40, 6, 20, 3, kEdgeBottom},
      {40, 6, 3, 2, kEdgeLeft | kEdgeTop},
      {40, 6, 39, 5, kEdgeRight | kEdgeBottom},
      // 40 x 40: bands of 4, corner zones of 10.
      {40, 40, 20, 20, 0},
      {40, 40, 4, 20, 0},
      {40, 40, 3, 20, kEdgeLeft},
      {40, 40, 3, 9, kEdgeLeft | kEdgeTop},
      {40, 40, 3, 10, kEdgeLeft},
      {40, 40, 36, 20, kEdgeRight},
      {40, 40, 20, 36, kEdgeBottom},
  };
  auto* p = Make(form, 0, 0, 40, 40);
  for (const auto& c : cases) {
    p->SetBounds(0, 0, c.w, c.h);
    EXPECT_EQ(p->HitTestFrame({c.x, c.y}), c.edges) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
  }
  // Sides without a frame are not hit.
  p->SetBounds(0, 0, 40, 40);
  p->SetSides(fsTop | fsBottom);
  EXPECT_EQ(p->HitTestFrame({3, 9}), kEdgeTop);
  EXPECT_EQ(p->HitTestFrame({3, 20}), 0);
}

TEST_F(KxPanel, DraggingTheRightEdgeStaysBetweenPreferredAndMaximumSize) {
  auto* parent = Make(form, 0, 0, 300, 200);
  auto* p = Make(parent, 10, 10, 100, 50);
  p->SetOptions(kpoUserMoveSize);
  p->Constraints().SetMinWidth(60);  // the preferred width of an empty panel
  Run();
  auto drag = [&](int dx) {
    const TPoint edge = At(p, p->Width() - 2, 25), to = Moved(edge, dx, 0);
    backend->MouseMove(edge);
    backend->MouseDown(edge);
    backend->MouseMove(to);
    backend->MouseUp(to);
    Run();
  };
  drag(500);  // the parent's content rectangle ends at 300
  EXPECT_EQ(p->BoundsRect(), Rect(10, 10, 300, 60));
  drag(-400);
  EXPECT_EQ(p->Width(), 60);
  EXPECT_EQ(p->Left(), 10);
  p->Constraints().SetMaxWidth(150);
  drag(400);
  EXPECT_EQ(p->Width(), 150);
  EXPECT_EQ(p->clicks, 0);  // a drag of the frame is no click
  EXPECT_FALSE(p->MoveSizing());
  EXPECT_EQ(Application->CaptureControl(), nullptr);
}

TEST_F(KxPanel, ALimitRectangleKeepsAMovedPanelInside) {
  auto* p = Make(form, 50, 50, 60, 40);
  Run();
  backend->MouseMove(At(p, 10, 10));
  Run();
  p->BeginMoveSize(kEdgeMove, Rect(20, 20, 200, 150));
  EXPECT_TRUE(p->Status() & kpsMoveSizing);
  for (TPoint d : {TPoint{-300, -300}, TPoint{400, 400}, TPoint{30, -10}}) {
    backend->MouseMove(At(form, 60 + d.X, 60 + d.Y));
    Run();
    const TRect b = p->BoundsRect();
    EXPECT_GE(b.Left, 20);
    EXPECT_GE(b.Top, 20);
    EXPECT_LE(b.Right, 200);
    EXPECT_LE(b.Bottom, 150);
    EXPECT_EQ(b.Width(), 60);
    EXPECT_EQ(b.Height(), 40);
  }
  EXPECT_EQ(p->BoundsRect(), Rect(80, 40, 140, 80));
  EXPECT_TRUE(p->EndMoveSize());
  EXPECT_FALSE(p->EndMoveSize());
}

TEST_F(KxPanel, CursorKindsOverEdgesAndCorners) {
  auto* p = Make(form, 100, 100, 100, 60);
  p->SetOptions(kpoUserMoveSize);
  p->SetCursorName("hand");
  Run();
  struct TCase {
    int x, y;
    TCursor cursor;
  } cases[] = {
      {1, 30, crSizeWE},    {98, 30, crSizeWE},   {50, 1, crSizeNS},    {50, 58, crSizeNS},
      {1, 1, crSizeNWSE},   {98, 58, crSizeNWSE}, {98, 1, crSizeNESW},  {1, 58, crSizeNESW},
      {50, 30, crHandPoint},
  };
  for (const auto& c : cases) {
    backend->MouseMove(At(p, c.x, c.y));
    Run();
    EXPECT_EQ(Application->CurrentCursor(), c.cursor) << c.x << "," << c.y;
  }
  // Without user sizing the edges give the panel's own cursor; disabled, the arrow.
  p->SetOptions(0);
  backend->MouseMove(At(p, 1, 30));
  Run();
  EXPECT_EQ(Application->CurrentCursor(), crHandPoint);
  p->SetEnabled(false);
  backend->MouseMove(At(p, 50, 31));
  Run();
  EXPECT_EQ(Application->CurrentCursor(), crArrow);
}

TEST_F(KxPanel, TransparentChildRepaintsThroughItsParent) {
  auto* parent = Make(form, 10, 10, 200, 150);
  auto* child = Make(parent, 20, 30, 50, 40);
  child->SetTransparent(true);
  Run();
  EXPECT_TRUE(child->IsTransparent());
  parent->paints = child->paints = 0;
  parent->regions.clear();
  child->Invalidate();
  Run();
  EXPECT_EQ(child->paints, 1);
  ASSERT_EQ(parent->paints, 1);
  EXPECT_EQ(parent->regions[0].Extents(), Rect(20, 30, 70, 70));
  // A transparent child repaints with a part of its parent.
  child->paints = 0;
  parent->InvalidateRect(Rect(0, 0, 30, 40));
  Run();
  EXPECT_EQ(child->paints, 1);
}

TEST_F(KxPanel, AResizeRepaintsOnlyTheBandBetweenTheOldAndNewContent) {
  auto* p = Make(form, 10, 10, 100, 60);
  p->SetFrameWidth(2);
  Run();
  const TRect content = p->GetContentRect();
  ASSERT_EQ(content, Rect(2, 2, 98, 58));
  p->regions.clear();
  p->SetWidth(130);
  Run();
  ASSERT_EQ(p->regions.size(), 1u);
  const TRegion& r = p->regions[0];
  EXPECT_TRUE(r.Contains({110, 30}));   // new area
  EXPECT_TRUE(r.Contains({1, 30}));     // the frame
  EXPECT_TRUE(r.Contains({100, 30}));   // the old right frame, now content
  EXPECT_FALSE(r.Contains({50, 30}));   // unchanged content
  EXPECT_TRUE(p->Status() & kpsResized);
  // Option 0x80 repaints everything.
  p->SetOptions(kpoFullRepaintOnResize);
  Run();
  p->regions.clear();
  p->SetWidth(100);
  Run();
  ASSERT_EQ(p->regions.size(), 1u);
  EXPECT_TRUE(p->regions[0].Contains({50, 30}));
}

TEST_F(KxPanel, UnlockingPaintMoreOftenThanLockingLeavesZeroAndRepaintsOnce) {
  auto* p = Make(form, 10, 10, 100, 60);
  Run();
  p->paints = 0;
  p->LockPaint(true, false);
  p->LockPaint(true, false);
  EXPECT_TRUE(p->Status() & kpsPaintLocked);
  p->Invalidate();
  p->SetState(ssHot);
  Run();
  EXPECT_EQ(p->paints, 0);
  p->LockPaint(false, true);
  EXPECT_EQ(p->PaintLockCount(), 1);
  p->LockPaint(false, true);
  p->LockPaint(false, true);
  EXPECT_EQ(p->PaintLockCount(), 0);
  EXPECT_FALSE(p->Status() & kpsPaintLocked);
  Run();
  EXPECT_EQ(p->paints, 1);
}

TEST_F(KxPanel, SkinPaintingUsesTheStateAndTheDesignGridAndOutline) {
  auto* p = Make(form, 10, 10, 60, 40);
  p->SetColor(0xFFFFFF);
  p->SetOptions(kpoDesignAware | kpoDesignGrid | kpoOutlineInvisibleFrame);
  Run();
  // White background from the skin, no grid outside design mode.
  EXPECT_EQ(backend->WindowPixel(form, 10 + 5, 10 + 5), 0xFFFFFF);
  SetDesignMode(true);
  Run();
  EXPECT_EQ(backend->WindowPixel(form, 10 + 5, 10 + 5), ShiftColor(0xFFFFFF, -30));  // a grid dot
  EXPECT_EQ(backend->WindowPixel(form, 10 + 6, 10 + 5), 0xFFFFFF);
  EXPECT_EQ(backend->WindowPixel(form, 10 + 0, 10 + 0), 0);  // the dotted outline starts with a dot
  SetDesignMode(false);
  Run();
  EXPECT_EQ(backend->WindowPixel(form, 10 + 5, 10 + 5), 0xFFFFFF);
}

TEST_F(KxPanel, ReleaseFreesThePanelWhenItsMessageArrives) {
  auto* p = Make(form, 10, 10, 60, 40);
  int notified = 0;
  p->AddFreeNotification([&](TObject* sender) { notified += sender == p; }, &notified);
  Run();
  p->Release();
  EXPECT_EQ(notified, 1);  // at once
  EXPECT_TRUE(p->Status() & kpsReleaseRequested);
  p->Release();  // asked once only
  EXPECT_TRUE(IsLivePanel(p));
  Run();
  EXPECT_FALSE(IsLivePanel(p));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(form->ControlCount(), 0);

  // Freed by its owner before the message arrives: the message finds no window.
  auto* q = Make(form, 10, 10, 60, 40);
  auto* other = Make(form, 100, 10, 60, 40);
  Run();
  q->Release();
  delete q;
  Run();
  EXPECT_TRUE(IsLivePanel(other));
  EXPECT_EQ(form->ControlCount(), 1);
}

TEST_F(KxPanel, ErrorTextsAndLayoutSizeOutsideALayout) {
  auto* p = Make(form, 10, 10, 60, 40);
  EXPECT_EQ(p->GetLayoutSize(), TSize{});
  EXPECT_EQ(p->GetLayoutWidth(), 0);
  EXPECT_EQ(MessageOf([&] { p->SetLayoutIndex(0); }), "Не в лайауте!"_cp);
  EXPECT_EQ(MessageOf([&] { p->GetLayoutIndex(); }), "Не в лайауте!"_cp);
  EXPECT_EQ(MessageOf([&] { p->SetLayoutWidth(10); }), "Layout не назначен"_cp);
  TKxLayout::CreateIn(p, false, lmRow);
  EXPECT_EQ(MessageOf([&] { TKxLayout::CreateIn(p, false, lmColumn); }), "Layout компоненту уже назначен"_cp);
  EXPECT_EQ(MessageOf([&] { p->RemoveFreeNotification(&p); }), "Событие не зарегистрировано"_cp);
  TComponent stranger(nullptr);
  EXPECT_EQ(MessageOf([&] { GetTargetScreenPoint(&stranger); }), "Неизвестный компонент target"_cp);
  EXPECT_EQ(GetTargetScreenPoint(nullptr), Point(-1, -1));
  // A panel gives the centre of its content rectangle on the screen.
  EXPECT_EQ(GetTargetScreenPoint(p), At(p, 30, 20));
}

TEST_F(KxPanel, HotTrackingAndStateChanges) {
  auto* p = Make(form, 10, 10, 60, 40);
  p->SetOptions(kpoHotTrack);
  Run();
  backend->MouseMove(At(p, 5, 5));
  Run();
  EXPECT_TRUE(p->State() & ssHot);
  backend->MouseMove(At(form, 300, 300));
  Run();
  EXPECT_FALSE(p->State() & ssHot);
  // Disabling clears the hot look and keeps it off.
  backend->MouseMove(At(p, 5, 5));
  Run();
  p->SetEnabled(false);
  EXPECT_EQ(p->State(), ssDisabled);
  backend->MouseMove(At(p, 6, 6));
  Run();
  EXPECT_EQ(p->State(), ssDisabled);
}

TEST_F(KxPanel, SignalsForBoundsAndFont) {
  auto* p = Make(form, 10, 10, 60, 40);
  Run();
  TSignalCounter bounds, font;
  p->BoundsChangedSignal().Connect(SignalMethod<&TSignalCounter::Received>(&bounds));
  p->FontChangedSignal().Connect(SignalMethod<&TSignalCounter::Received>(&font));
  int notices = 0;
  p->OnBoundsChange = [&](TObject*) { ++notices; };
  p->SetBounds(10, 10, 60, 40);  // unchanged: nothing
  p->SetBounds(20, 10, 60, 40);
  p->SetWidth(70);
  EXPECT_EQ(bounds.count, 2);
  EXPECT_EQ(notices, 2);
  p->Font().SetSize(12);
  EXPECT_EQ(font.count, 1);
  p->BoundsChangedSignal().DisconnectObject(&bounds);
  p->FontChangedSignal().DisconnectObject(&font);
}

TEST_F(KxPanel, ContentAndPreferredSizes) {
  auto* p = Make(form, 10, 10, 100, 80);
  p->SetFrameWidth(2);
  auto* child = Make(p, 10, 10, 50, 30);          // counts: right 60, bottom 40
  auto* right = Make(p, 70, 50, 20, 20);          // anchored right and bottom: does not count
  right->SetAnchors(akLeft | akTop | akRight | akBottom);
  auto* excluded = Make(p, 0, 0, 95, 75);
  excluded->SetOptions(kpoNotInContentSize);
  Run();
  EXPECT_EQ(p->GetContentSize(), (TSize{58, 38}));  // measured from the content rectangle's corner (2, 2)
  EXPECT_EQ(p->GetPreferredSize(), (TSize{62, 42}));
  EXPECT_EQ(p->GetFrameExtent(), (TSize{4, 4}));
  p->Constraints().SetMinHeight(50);
  EXPECT_EQ(p->GetPreferredSize(), (TSize{62, 50}));
  // Sizing to the content: the preferred size, held inside the maximum constraints.
  p->SetWidthSizing(kSizingContent);
  p->Constraints().SetMaxWidth(61);
  EXPECT_EQ(p->ApplySizeRules({300, 30}), (TSize{61, 50}));
  p->Constraints().SetMaxWidth(0);
  p->SetWidthSizing(kSizingShare);
  p->AdjustSize();
  EXPECT_EQ(p->BoundsRect(), Rect(10, 10, 72, 60));
  // Option 0x8000 keeps the panel at least at its preferred size.
  p->SetOptions(kpoAtLeastPreferred);
  p->SetBounds(10, 10, 20, 20);
  EXPECT_EQ(p->BoundsRect(), Rect(10, 10, 72, 60));
  // Auto size follows the content.
  p->SetOptions(kpoAutoSize);
  child->SetWidth(80);
  p->ApplyAutoSize();
  EXPECT_EQ(p->Width(), 92);  // right edge 90, less the content corner 2, plus the frame 4
}

TEST_F(KxPanel, BlockingPanelsAndFreeNotifications) {
  auto* blocked = Make(form, 10, 10, 60, 40);
  auto* blocker = Make(form, 100, 10, 60, 40);
  blocked->SetBlockingPanel(blocker);
  EXPECT_FALSE(blocked->GetEnabled());
  EXPECT_EQ(blocked->DisableCount(), 1);
  std::vector<int> order;
  blocker->AddFreeNotification([&](TObject*) { order.push_back(1); }, &order);
  blocker->AddFreeNotification([&](TObject*) { order.push_back(2); }, &blocked);
  blocker->AddFreeNotification([&](TObject*) { order.push_back(3); }, &blocker);
  blocker->RemoveFreeNotification(&blocked);
  delete blocker;  // unblocks the panel it blocks; notifications run last first
  EXPECT_EQ(order, (std::vector<int>{3, 1}));
  EXPECT_TRUE(blocked->GetEnabled());
  EXPECT_EQ(blocked->BlockingPanel(), nullptr);
  // Hiding a blocking panel unblocks too.
  auto* other = Make(form, 100, 10, 60, 40);
  blocked->SetBlockingPanel(other);
  other->SetVisible(false);
  EXPECT_TRUE(blocked->GetEnabled());
}

// A panel standing in for a button of an exclusive group.
class TGroupButton : public TRecordingPanel {
 public:
  using TRecordingPanel::TRecordingPanel;
  bool IsGroupButton() const override { return true; }
  bool ButtonPressed() const override { return pressed; }
  void SetButtonPressed(bool v) override { pressed = v; }
  void SetButtonToggle(bool v) override { toggle = v; }
  bool pressed = false, toggle = false;
};

TEST_F(KxPanel, ExclusiveButtonGroups) {
  auto* group = Make(form, 0, 0, 300, 100);
  group->SetOptions(kpoExclusiveButtons);
  int changes = 0;
  group->OnCheckedButtonChange = [&](TObject*) { ++changes; };
  auto* a = Make<TGroupButton>(group, 0, 0, 40, 20);
  Make(group, 50, 0, 40, 20);  // not a button: not counted
  auto* b = Make<TGroupButton>(group, 100, 0, 40, 20);
  EXPECT_TRUE(a->toggle && b->toggle);  // inserted into the group
  auto* outside = Make<TGroupButton>(form, 0, 200, 40, 20);
  EXPECT_FALSE(outside->toggle);
  EXPECT_EQ(group->GetPressedButtonIndex(), -1);
  group->SetPressedButtonIndex(1);
  EXPECT_TRUE(b->pressed);
  EXPECT_EQ(group->GetPressedButtonIndex(), 1);
  PressButtonInGroup(group, a);
  EXPECT_TRUE(a->pressed);
  EXPECT_FALSE(b->pressed);
  EXPECT_EQ(FindPressedButton(group), a);
  EXPECT_EQ(changes, 2);
  PressButtonInGroup(group, a);  // already pressed: nothing
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace kx::testing
