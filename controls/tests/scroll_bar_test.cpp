// The scroll bar: layout of arrows and thumb, range and page limits, repeating on the virtual clock,
// paging on the track, the thumb drag and handlers that change the position.
#include "controls/scroll_bar.h"

#include <gtest/gtest.h>

#include "controls/controls_init.h"
#include "controls/tests/image_panel_fixture.h"

namespace kx::testing {
namespace {

// Expected numbers below rest on a new bar's starting range of 100, page of 10 and position of 0,
// which no test sets first.
class KxScrollBar : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();  // the built-in arrow images
  }
  // Puts the bar at (10, 10) in the form, so form pixel tests add 10 to bar coordinates. The
  // handler records each code and leaves the position alone; a test that assigns its own OnScroll
  // stops the recording.
  TKxCustomScrollBar* Bar(int w, int h, uint8_t orientation = sbHorizontal) {
    auto* b = new TKxCustomScrollBar(form);
    b->SetOrientation(orientation);
    b->SetBounds(10, 10, w, h);
    b->SetParent(form);
    b->OnScroll = [this](TObject*, uint8_t code, int32_t&) { codes.push_back(code); };
    Run();
    return b;
  }
  std::vector<int> codes;
};

TEST_F(KxScrollBar, ArrowsAndThumbAreLaidOutFromTheSize) {
  auto* b = Bar(200, 17);
  EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), 17);
  EXPECT_EQ(b->BackRect(), Rect(0, 0, 17, 17));
  EXPECT_EQ(b->ForwardRect(), Rect(183, 0, 200, 17));
  EXPECT_EQ(b->ThumbRect().Width(), 17);  // 10 × 166 / 100 = 16.6
  EXPECT_TRUE(b->Thumb().Visible());
  // 90 is the last position, range 100 less page 10, so the thumb must touch the forward arrow at
  // 183.
  b->SetPosition(90);
  EXPECT_EQ(b->ThumbRect().Right, 183);
  // Two 17-pixel arrows do not fit in 20, so each takes half and no track is left for a thumb.
  auto* small = Bar(20, 17);
  EXPECT_EQ(small->BackRect().Width(), 10);
  EXPECT_EQ(small->ForwardRect().Width(), 10);
  EXPECT_FALSE(small->Thumb().Visible());
  auto* vertical = Bar(17, 120, sbVertical);
  EXPECT_EQ(vertical->BackRect(), Rect(0, 0, 17, 17));
  EXPECT_EQ(vertical->ForwardRect(), Rect(0, 103, 17, 120));
  EXPECT_EQ(vertical->ThumbRect().Height(), 10);  // 10 × 86 / 100 rounds to 9: at least 10
}

TEST_F(KxScrollBar, RangePageAndPositionStayWithinTheirLimits) {
  auto* b = Bar(200, 17);
  b->SetPosition(50);
  // The page is cut from 10 to 5 first; the last position is then 5 - 5 = 0, which pulls 50 down
  // to 0.
  b->SetMax(5);
  EXPECT_EQ(b->PageSize(), 5);
  EXPECT_EQ(b->Position(), 0);
  b->SetMax(100);
  b->SetPageSize(500);
  EXPECT_EQ(b->PageSize(), 100);
  b->SetPageSize(10);
  b->SetPosition(1000);
  EXPECT_EQ(b->Position(), 90);
  // Shrinking the range moves the position too: 50 - 10 = 40.
  b->SetMax(50);
  EXPECT_EQ(b->Position(), 40);
  // A handler may change the new position.
  b->OnScroll = [](TObject*, uint8_t, int32_t& p) { p = 0; };
  b->SetPosition(20);
  EXPECT_EQ(b->Position(), 0);
}

TEST_F(KxScrollBar, HoldingAnArrowRepeatsItsStep) {
  auto* b = Bar(200, 17);
  backend->MouseDown(At(&b->ForwardButton(), 5, 5));
  Run();
  EXPECT_EQ(b->Position(), 1);
  // The press steps once at once, the first repeat comes after 400 ms and later ones every 50 ms,
  // so 399 must change nothing.
  backend->Advance(399);
  EXPECT_EQ(b->Position(), 1);
  backend->Advance(1);
  EXPECT_EQ(b->Position(), 2);
  backend->Advance(50);
  EXPECT_EQ(b->Position(), 3);
  backend->Advance(100);
  EXPECT_EQ(b->Position(), 5);
  backend->MouseUp(At(&b->ForwardButton(), 5, 5));
  Run();
  backend->Advance(500);
  EXPECT_EQ(b->Position(), 5);
  // One code per step: the release adds none.
  EXPECT_EQ(codes, (std::vector<int>{1, 1, 1, 1, 1}));
}

TEST_F(KxScrollBar, APressOnTheTrackPagesTowardsItAndDarkensThatPart) {
  auto* b = Bar(200, 17);
  b->SetPosition(40);
  Run();
  // Taken at position 40. After paging to 50 the thumb lies further right, so a press 5 pixels
  // left of this edge is still on the track before it.
  const TRect thumb = b->ThumbRect();
  const TColor track = backend->WindowPixel(form, 10 + 175, 10 + 8);
  backend->MouseDown(At(b, 175, 8));
  Run();
  EXPECT_EQ(b->Position(), 50);
  EXPECT_EQ(b->RepeatCode(), sbPageForward);
  EXPECT_NE(backend->WindowPixel(form, 10 + 180, 10 + 8), track);
  backend->MouseUp(At(b, 175, 8));
  Run();
  EXPECT_EQ(b->RepeatCode(), sbEndScroll);
  EXPECT_EQ(backend->WindowPixel(form, 10 + 180, 10 + 8), track);
  backend->Advance(1000);
  backend->MouseDown(At(b, thumb.Left - 5, 8));
  backend->MouseUp(At(b, thumb.Left - 5, 8));
  Run();
  EXPECT_EQ(b->Position(), 40);
  // In order: SetPosition, the page forward and the page back. Releases send no code here.
  EXPECT_EQ(codes, (std::vector<int>{4, 3, 2}));
}

TEST_F(KxScrollBar, DraggingTheThumbTracksAndEndsWithOneNotice) {
  auto* b = Bar(200, 17);
  // Drags the thumb's left edge to bar coordinate `to`, gripping it 5 pixels in and stopping
  // halfway. Codes are cleared first so each drag is judged alone.
  auto drag = [&](int to) {
    codes.clear();
    const TRect t = b->ThumbRect();
    const TPoint start = At(b, t.Left + 5, 8);
    backend->MouseDown(start);
    backend->MouseMove(Moved(start, (to - t.Left) / 2, 0));
    backend->MouseMove(Moved(start, to - t.Left, 0));
    backend->MouseUp(Moved(start, to - t.Left, 0));
    Run();
    backend->Advance(1000);
  };
  drag(300);  // past the end: the thumb stops at the track's end
  EXPECT_EQ(b->Position(), 90);
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes.front(), sbThumbTrack);
  EXPECT_EQ(codes.back(), sbEnd);
  drag(-100);
  EXPECT_EQ(b->Position(), 0);
  EXPECT_EQ(codes.back(), sbStart);
  // Both moves have zero offset, so no tracking code may appear, only the closing one.
  drag(b->ThumbRect().Left);  // no move
  EXPECT_EQ(codes, (std::vector<int>{sbEndScroll}));
}

}  // namespace
}  // namespace kx::testing
