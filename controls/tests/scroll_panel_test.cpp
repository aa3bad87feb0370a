// Scroll panels: deferred scroll-bar updates, the wheel, scroll messages, the bars' room, moving the
// content's pixels, input from the client panel; the scroll box; the named cursor object.
#include "controls/scroll_panel.h"

#include <gtest/gtest.h>

#include "controls/controls_init.h"
#include "controls/kx_cursor.h"
#include "controls/scroll_box.h"
#include "controls/tests/image_panel_fixture.h"
#include "platform/ui/desktop_look.h"

namespace kx::testing {
namespace {

// Content of horizontal stripes 1000 pixels high; the vertical bar scrolls it by moving the pixels.
// Its lines are one pixel high: a line step of 1 and page steps of whole pages.
class TStripes : public TKxScrollPanel {
 public:
  explicit TStripes(TComponent* owner) : TKxScrollPanel(owner) {
    for (TKxPanelScroll* bar : {&HorzScrollBar(), &VertScrollBar()}) {
      bar->SetLineStep(1);
      bar->SetPageOverlap(0);
    }
  }
  int updates = 0;
  std::vector<TPoint> downs;
  void UpdateScrollBars() override { ++updates; }
  void GetScrolledContentSize(TSize& size) override { size = {100, 1000}; }
  void PaintContent(TCanvas& c) override {
    const int top = VertScrollBar().Position();
    const TRect r = ClientPanel().GetClientRect();
    for (int y = r.Top; y < r.Bottom; ++y) {
      const int v = y + top;
      c.Brush().SetColor(((v / 7) % 2) ? 0x204080 : static_cast<TColor>(0x101010 * (v % 13)));
      c.FillRect({r.Left, y, r.Right, y + 1});
    }
  }
  void Scrolled(TKxCustomScrollBar* bar, int32_t& position) override {
    if (bar == &VertScrollBar()) ScrollContent(ClientPanel().GetClientRect(), 0, bar->Position() - position);
  }

 protected:
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    downs.push_back({x, y});
    TKxScrollPanel::MouseDown(b, s, x, y);
  }
};

class KxScrollPanel : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
  }
  TStripes* Panel() {
    auto* p = Make<TStripes>(form, 10, 10, 200, 150);
    Run();
    p->updates = 0;
    return p;
  }
  static void ShowVertical(TStripes* p, int range, int page) {
    p->VertScrollBar().SetMax(range);
    p->VertScrollBar().SetPageSize(page);
    p->VertScrollBar().SetVisible(true);
  }
};

TEST_F(KxScrollPanel, UpdateRequestsMergeAndWaitForThePaintLock) {
  auto* p = Panel();
  for (int i = 0; i < 10; ++i) p->RequestScrollBarUpdate();
  Run();
  EXPECT_EQ(p->updates, 1);
  p->LockPaint(true, false);
  p->RequestScrollBarUpdate();
  Run();
  EXPECT_EQ(p->updates, 1);  // nothing was posted
  EXPECT_TRUE(p->UpdatePending());
  p->LockPaint(false, false);
  EXPECT_EQ(p->updates, 2);
  Run();
  EXPECT_EQ(p->updates, 2);
}

TEST_F(KxScrollPanel, TheWheelMovesTheBarThatCanScroll) {
  auto* p = Panel();
  const TPoint inside = At(&p->ClientPanel(), 20, 20);
  backend->Wheel(inside, 120);  // neither bar can scroll
  Run();
  EXPECT_EQ(p->VertScrollBar().Position(), 0);
  ShowVertical(p, 100, 10);
  p->VertScrollBar().SetPosition(10);
  backend->Wheel(inside, 120);
  Run();
  EXPECT_EQ(p->VertScrollBar().Position(), 7);  // one notch up: 3 lines of 1
  backend->Wheel(inside, -240);
  Run();
  EXPECT_EQ(p->VertScrollBar().Position(), 13);
  backend->Wheel(inside, 60);  // less than a notch
  Run();
  EXPECT_EQ(p->VertScrollBar().Position(), 13);
  // The horizontal bar takes the wheel when the vertical one cannot scroll.
  p->VertScrollBar().SetPageSize(100);
  p->HorzScrollBar().SetMax(50);
  p->HorzScrollBar().SetPageSize(10);
  backend->Wheel(inside, -120);
  Run();
  EXPECT_EQ(p->HorzScrollBar().Position(), 3);
}

TEST_F(KxScrollPanel, ScrollMessagesStepTheBarsExceptThumbTracking) {
  auto* p = Panel();
  ShowVertical(p, 100, 10);
  p->Perform(WM_VSCROLL, sbLineForward);
  EXPECT_EQ(p->VertScrollBar().Position(), 1);
  p->Perform(WM_VSCROLL, sbThumbTrack | (50 << 16));
  EXPECT_EQ(p->VertScrollBar().Position(), 1);
  p->Perform(WM_VSCROLL, sbEnd);
  EXPECT_EQ(p->VertScrollBar().Position(), 90);
  p->Perform(WM_VSCROLL, sbPageBack);
  EXPECT_EQ(p->VertScrollBar().Position(), 80);
}

// A panel that scrolls by pixels steps by a readable line, pages by its page less that line (so the
// line left stays in view) and the wheel moves three lines; the scroll box steps the same way.
TEST_F(KxScrollPanel, PixelPanelsStepByLinesAndPagesKeepALine) {
  auto* plain = Make<TKxScrollPanel>(form, 10, 10, 200, 150);
  plain->VertScrollBar().SetMax(1000);
  plain->VertScrollBar().SetPageSize(130);
  plain->VertScrollBar().SetVisible(true);
  auto* box = Make<TKxScrollBox>(form, 220, 10, 200, 150);
  box->Inner().SetBounds(0, 0, 100, 1000);  // taller than the box: its vertical bar shows
  Run();
  for (TKxCustomScrollPanel* p : {static_cast<TKxCustomScrollPanel*>(plain), static_cast<TKxCustomScrollPanel*>(box)}) {
    TKxPanelScroll& bar = p->VertScrollBar();
    ASSERT_TRUE(bar.Visible());
    const int page = bar.PageSize(), line = kReadableLineStep;
    ASSERT_GT(page, 4 * line);
    p->Perform(WM_VSCROLL, sbLineForward);
    EXPECT_EQ(bar.Position(), line);
    p->Perform(WM_VSCROLL, sbPageForward);
    EXPECT_EQ(bar.Position(), page);
    backend->Wheel(At(&p->ClientPanel(), 20, 20), -120);
    Run();
    EXPECT_EQ(bar.Position(), page + 3 * line);
    p->Perform(WM_VSCROLL, sbPageBack);
    EXPECT_EQ(bar.Position(), 4 * line);
  }
}

TEST_F(KxScrollPanel, AHiddenBarTakesNoRoom) {
  auto* p = Panel();
  const int full = p->ClientPanel().Width();
  EXPECT_EQ(full, p->GetContentRect().Width());
  ShowVertical(p, 100, 10);
  Run();
  EXPECT_EQ(p->ClientPanel().Width(), full - 17);
  EXPECT_EQ(p->VertScrollBar().Height(), p->ClientPanel().Height());
}

// A panel that took twice the plain scale shows bars twice as thick, shown after the scale too, with
// arrows as long as the bar is thick and a thumb of at least twice the plain least length.
TEST_F(KxScrollPanel, BarsTakeTheScaleWithThePanel) {
  auto* p = Panel();
  p->ScaleBy(192, platform::kDefaultPixelsPerInch);
  Run();
  const int full = p->ClientPanel().Width();
  ShowVertical(p, 1000, 1);
  p->HorzScrollBar().SetMax(100);
  p->HorzScrollBar().SetPageSize(50);
  p->HorzScrollBar().SetVisible(true);
  Run();
  TKxPanelScroll& v = p->VertScrollBar();
  EXPECT_EQ(v.Thickness(), 34);
  EXPECT_EQ(v.Width(), 34);
  EXPECT_EQ(p->ClientPanel().Width(), full - 34);
  EXPECT_EQ(p->HorzScrollBar().Height(), 34);
  EXPECT_EQ(v.BackRect().Height(), 34);
  EXPECT_EQ(v.ThumbRect().Height(), 20);  // a page of 1 in 1000 asks for less
  EXPECT_TRUE(v.Thumb().Visible());
}

// Content of a fixed size whose bars are recomputed at once when the client panel changes size, as a
// grid that fills the rows it shows does: a bar shows exactly while the content does not fit the client
// panel. The content is one colour.
class TFittedContent : public TKxScrollPanel {
 public:
  using TKxScrollPanel::TKxScrollPanel;
  static constexpr TColor kContent = 0x306090;
  static constexpr TSize kSize{500, 320};
  void ClientResized() override { UpdateScrollBars(); }
  void UpdateScrollBars() override {
    const TRect r = ClientPanel().GetClientRect();
    Fit(HorzScrollBar(), kSize.cx, r.Width());
    Fit(VertScrollBar(), kSize.cy, r.Height());
  }
  void PaintContent(TCanvas& c) override {
    c.Brush().SetColor(kContent);
    c.FillRect(ClientPanel().GetClientRect());
  }

 private:
  static void Fit(TKxPanelScroll& bar, int32_t total, int32_t page) {
    bar.SetMax(total);
    bar.SetPageSize(page);
    bar.SetVisible(page < total);
  }
};

TEST_F(KxScrollPanel, BarsThatANewSizeShowsOrHidesGiveBackOrTakeTheirRoomAndAllOfItIsPainted) {
  auto* p = Make<TFittedContent>(form, 10, 10, 300, 200);
  Run();
  p->UpdateScrollBars();
  Run();
  ASSERT_TRUE(p->HorzScrollBar().Visible());
  ASSERT_TRUE(p->VertScrollBar().Visible());
  struct TCase {
    int width, height;
    bool bars;
  };
  // Grown until the content fits, the bars hide while the client panel takes its new size; shrunk back,
  // they show again.
  for (const TCase& c : {TCase{560, 370, false}, TCase{300, 200, true}}) {
    p->SetBounds(10, 10, c.width, c.height);
    Run();
    SCOPED_TRACE(c.width);
    EXPECT_EQ(p->HorzScrollBar().Visible(), c.bars);
    EXPECT_EQ(p->VertScrollBar().Visible(), c.bars);
    const TRect content = p->GetContentRect();
    const int bar = c.bars ? 17 : 0;
    EXPECT_EQ(p->ClientPanel().BoundsRect(),
              (TRect{content.Left, content.Top, content.Right - bar, content.Bottom - bar}));
    if (c.bars) {
      EXPECT_EQ(p->VertScrollBar().BoundsRect(),
                (TRect{content.Right - bar, content.Top, content.Right, content.Bottom - bar}));
      EXPECT_EQ(p->HorzScrollBar().BoundsRect(),
                (TRect{content.Left, content.Bottom - bar, content.Right, content.Bottom}));
    }
    // Every pixel outside the shown bars shows the content: nothing of the panel is left unpainted.
    int unpainted = 0;
    for (int y = content.Top; y < content.Bottom - bar; ++y)
      for (int x = content.Left; x < content.Right - bar; ++x) {
        const TPoint s = p->ClientToScreen(TPoint{x, y});
        unpainted += backend->WindowPixel(form, s.X - form->Left(), s.Y - form->Top()) != TFittedContent::kContent;
      }
    EXPECT_EQ(unpainted, 0);
  }
}

TEST_F(KxScrollPanel, MovedPixelsEqualAFullRepaint) {
  auto* p = Panel();
  ShowVertical(p, 1000, 100);
  Run();
  for (int step : {1, 3, 25}) {
    p->VertScrollBar().SetPosition(p->VertScrollBar().Position() + step);
    Run();
    const TRect r = p->ClientPanel().GetClientRect();
    std::vector<TColor> moved;
    for (int y = r.Top; y < r.Bottom; ++y) moved.push_back(backend->WindowPixel(form, At(&p->ClientPanel(), 5, y).X, At(&p->ClientPanel(), 5, y).Y));
    p->ClientPanel().Invalidate();
    Run();
    std::vector<TColor> full;
    for (int y = r.Top; y < r.Bottom; ++y) full.push_back(backend->WindowPixel(form, At(&p->ClientPanel(), 5, y).X, At(&p->ClientPanel(), 5, y).Y));
    EXPECT_EQ(moved, full) << step;
  }
}

TEST_F(KxScrollPanel, AClickInTheClientAreaReachesThePanelInItsCoordinates) {
  auto* p = Panel();
  backend->Click(At(&p->ClientPanel(), 20, 15));
  Run();
  ASSERT_EQ(p->downs.size(), 1u);
  EXPECT_EQ(p->downs[0], (TPoint{20 + p->ClientPanel().Left(), 15 + p->ClientPanel().Top()}));
  // Child controls placed through the client container go into the client panel.
  EXPECT_EQ(p->GetClientContainer(), &p->ClientPanel());
}

TEST_F(KxScrollPanel, AScrollBoxStretchesASmallInnerPanelAndScrollsALargeOne) {
  auto* box = Make<TKxScrollBox>(form, 10, 10, 200, 150);
  TKxScrollBoxPanel& inner = box->Inner();
  inner.SetWidthSizing(kSizingShare);
  inner.SetHeightSizing(kSizingShare);
  inner.SetBounds(0, 0, 50, 40);
  box->RequestScrollBarUpdate();
  Run();
  EXPECT_EQ(inner.Width(), box->ClientPanel().Width());
  EXPECT_EQ(inner.Height(), box->ClientPanel().Height());
  EXPECT_FALSE(box->HorzScrollBar().Visible());
  EXPECT_FALSE(box->VertScrollBar().Visible());

  inner.SetWidthSizing(kSizingFixed);
  inner.SetHeightSizing(kSizingFixed);
  inner.SetBounds(0, 0, 500, 400);
  box->RequestScrollBarUpdate();
  Run();
  EXPECT_TRUE(box->HorzScrollBar().Visible());
  EXPECT_TRUE(box->VertScrollBar().Visible());
  EXPECT_EQ(box->VertScrollBar().Max(), 400);
  EXPECT_EQ(box->VertScrollBar().PageSize(), box->ClientPanel().Height());
  box->VertScrollBar().SetPosition(30);
  box->HorzScrollBar().SetPosition(20);
  Run();
  EXPECT_EQ(inner.Left(), -20);
  EXPECT_EQ(inner.Top(), -30);
  EXPECT_EQ(inner.Width(), 500);
}

TEST_F(KxScrollPanel, ACursorShowsAtOnceOnlyUnderTheMouse) {
  auto* a = Make(form, 10, 10, 50, 50);
  auto* b = Make(form, 100, 10, 50, 50);
  TKxCursor ca(a), cb(b);
  backend->MouseMove(At(a, 10, 10));
  Run();
  EXPECT_EQ(Application->CurrentCursor(), crArrow);
  ca.SetName("hand");
  EXPECT_EQ(Application->CurrentCursor(), crHandPoint);
  cb.SetMode(4);
  EXPECT_EQ(Application->CurrentCursor(), crHandPoint);
  backend->MouseMove(At(b, 10, 10));
  Run();
  EXPECT_EQ(Application->CurrentCursor(), crSizeWE);
  EXPECT_EQ(cb.Cursor(), crSizeWE);
}

class TPointsPanel : public TKxCustomPanel {
 public:
  using TKxCustomPanel::TKxCustomPanel;
  std::vector<TPoint> downs;

 protected:
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    downs.push_back({x, y});
    TKxCustomPanel::MouseDown(b, s, x, y);
  }
};

TEST_F(KxScrollPanel, AClientPanelPassesMouseInputToItsParent) {
  auto* parent = Make<TPointsPanel>(form, 10, 10, 200, 100);
  auto* client = Make<TKxClientPanel>(parent, 30, 20, 100, 50);
  Run();
  backend->Click(At(client, 5, 6));
  Run();
  EXPECT_EQ(parent->downs, (std::vector<TPoint>{{35, 26}}));
  // Without a parent the message is dropped.
  TKxClientPanel orphan(nullptr);
  EXPECT_EQ(orphan.Perform(WM_LBUTTONDOWN, 0, MakeLParam(1, 1)), 0);
}

TEST_F(KxScrollPanel, ALabelIsMultiLine) {
  TKxLabel label(nullptr);
  EXPECT_TRUE(label.Text().TextStyle() & tsMultiline);
}

}  // namespace
}  // namespace kx::testing
