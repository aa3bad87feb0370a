// The progress bar: texts of the modes, the filled rectangle (clamped, from the bottom when vertical),
// the swinging segment, an unknown mode, the white text inside the fill and turning the bar.
#include "controls/progress_bar.h"

#include <gtest/gtest.h>

#include "controls/tests/image_panel_fixture.h"
#include "foundation/errors.h"

namespace kx::testing {
namespace {

// Each test puts one bar on the fixture's form, changes its mode, range or orientation, and reads
// the result back. Text and geometry are read straight after the setters. Pixel checks call Run()
// first, because they count what was drawn in the backend's window. The tests that leave the
// maximum alone rely on its default of 10.
class KxProgressBar : public ImagePanelFixture {
 protected:
  // The default width of 203 leaves a content 200 wide, so each tenth of the maximum is 20 pixels
  // of fill.
  TKxProgressBar* Bar(int w = 203, int h = 23) {
    auto* b = Make<TKxProgressBar>(form, 10, 10, w, h);
    Run();
    return b;
  }
  // Pixels of the form inside r (bar client coordinates) that satisfy pred.
  template <class P>
  int Count(TKxProgressBar* b, const TRect& r, P pred) {
    int n = 0;
    // Right and Bottom are exclusive, so an empty rectangle counts 0; Left() and Top() shift bar
    // coordinates to the form's.
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) n += pred(backend->WindowPixel(form, b->Left() + x, b->Top() + y));
    return n;
  }
};

TEST_F(KxProgressBar, TextOfEachMode) {
  const struct {
    uint8_t mode;
    int32_t position, max;
    const char* text;
  } cases[] = {
      {pbPercent, 0, 10, "0 %"},   {pbPercent, 3, 10, "30 %"}, {pbPercent, 1, 3, "33 %"},
      {pbPercent, 5, 0, "0 %"},    {pbPercent, 15, 10, "150 %"}, {pbCount, 7, 10, "7"},
      {pbBar, 5, 10, ""},          {pbSwing, 5, 10, ""},
  };
  TKxProgressBar* b = Bar();
  // One bar runs through all cases, so each also checks that the text follows a change from the
  // previous state.
  for (const auto& c : cases) {
    b->SetDisplayMode(c.mode);
    b->SetMax(c.max);
    b->SetPosition(c.position);
    // The cast matters: a uint8_t would be streamed as a character, not a number.
    EXPECT_EQ(b->Text().Text(), c.text) << int(c.mode) << " " << c.position << "/" << c.max;
  }
}

TEST_F(KxProgressBar, UnknownModeRaisesCaseAndKeepsTheMode) {
  TKxProgressBar* b = Bar();
  b->SetDisplayMode(pbCount);
  try {
    b->SetDisplayMode(4);
    FAIL() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "case");
  }
  // The error has to come before the new mode is stored, or this would read 4.
  EXPECT_EQ(b->DisplayMode(), pbCount);
  b->SetPosition(3);  // still usable
  EXPECT_EQ(b->Text().Text(), "3");
}

TEST_F(KxProgressBar, FillIsClampedToTheContent) {
  TKxProgressBar* b = Bar();
  const TRect c = b->GetContentRect();
  ASSERT_EQ(c.Width(), 200);
  b->SetMax(0);
  b->SetPosition(5);
  EXPECT_TRUE(b->FillRect().IsEmpty());
  EXPECT_EQ(b->FillWidth(), 0);
  b->SetMax(10);
  b->SetPosition(3);
  EXPECT_EQ(b->FillRect(), Rect(c.Left, c.Top, c.Left + 60, c.Bottom));
  EXPECT_EQ(b->FillWidth(), 60);
  b->SetPosition(25);  // above the maximum: full, not beyond
  EXPECT_EQ(b->FillRect(), c);
  EXPECT_EQ(b->Text().Text(), "250 %");
  b->SetMax(1);
  // 2147483647 × 100 does not fit 32 bits, nor does × 200 for the fill, so both need wider
  // arithmetic.
  b->SetPosition(2147483647);  // far beyond: still full, and the per cent in full
  EXPECT_EQ(b->FillRect(), c);
  EXPECT_EQ(b->FillWidth(), 200);
  EXPECT_EQ(b->Text().Text(), "214748364700 %");
}

TEST_F(KxProgressBar, VerticalBarFillsFromTheBottom) {
  TKxProgressBar* b = Bar(103, 23);
  b->SetDisplayMode(pbBar);  // no text asking for width
  b->SetOrientation(pbVertical);
  EXPECT_EQ(b->Width(), 23);
  EXPECT_EQ(b->Height(), 103);
  const TRect c = b->GetContentRect();
  ASSERT_EQ(c.Height(), 100);
  b->SetPosition(3);
  // 3 of 10 on a height of 100 is 30 pixels, measured up from the bottom edge.
  EXPECT_EQ(b->FillRect(), Rect(c.Left, c.Bottom - 30, c.Right, c.Bottom));
  b->SetPosition(50);
  EXPECT_EQ(b->FillRect(), c);
}

TEST_F(KxProgressBar, SwingingSegmentFollowsTheCosine) {
  TKxProgressBar* b = Bar();
  b->SetDisplayMode(pbSwing);
  const TRect c = b->GetContentRect();
  // Segment 40 wide on a 200 track: left = trunc((1 − cos(p / 5)) / 2 × 160).
  const struct {
    int32_t position;
    int left;
  } cases[] = {{0, 0}, {5, 36}, {8, 82}, {16, 159}, {31, 0}, {40, 91}};
  // Position 5 gives (1 − cos 1) / 2 × 160 = 36.78, cut to 36. Positions past the maximum are not
  // clamped here: the swing repeats about every 31.4, so 31 is back at 0.
  for (const auto& k : cases) {
    b->SetPosition(k.position);
    EXPECT_EQ(b->FillRect(), Rect(c.Left + k.left, c.Top, c.Left + k.left + 40, c.Bottom)) << k.position;
  }
  b->SetOrientation(pbVertical);
  EXPECT_TRUE(b->FillRect().IsEmpty());  // horizontal only
}

TEST_F(KxProgressBar, TextIsWhiteInsideTheFillAndDarkOutside) {
  TKxProgressBar* b = Bar();
  // Half of the maximum ends the fill mid-track, so "50 %" has to lie on both sides of its edge.
  b->SetPosition(5);
  Run();
  const TRect fill = b->FillRect(), c = b->GetContentRect();
  const TRect rest{fill.Right, c.Top, c.Right, c.Bottom};
  auto white = [](TColor p) { return p == 0xFFFFFF; };
  auto dark = [](TColor p) { return (p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && ((p >> 16) & 0xFF) < 0x60; };
  const int whiteInFill = Count(b, fill, white), darkInRest = Count(b, rest, dark);
  EXPECT_GT(whiteInFill, 0);
  EXPECT_GT(darkInRest, 0);
  b->SetDisplayMode(pbBar);  // no text: nothing white in the fill
  Run();
  // Zero here shows that the white counted earlier came from the text, not from the fill's own
  // drawing.
  EXPECT_EQ(Count(b, fill, white), 0);
  EXPECT_EQ(Count(b, rest, dark), 0);
}

TEST_F(KxProgressBar, TurningSwapsTheLayoutItemAndSizing) {
  auto* host = Make(form, 0, 0, 300, 200);
  TKxLayout* l = TKxLayout::CreateIn(host, true, lmColumn);
  auto* b = new TKxProgressBar(form);
  b->SetBounds(0, 0, 150, 23);
  b->SetParent(host);
  l->AddItem(b);
  l->EndUpdate(1);
  Run();
  EXPECT_EQ(b->HeightSizing(), kSizingFixed);
  b->SetOrientation(pbVertical);
  EXPECT_EQ(b->WidthSizing(), kSizingFixed);
  EXPECT_EQ(b->HeightSizing(), kSizingShare);
  EXPECT_EQ(b->GetLayoutSize().cx, 23);
  // The old width of 150 becomes the layout height, so the stored size is swapped along with the
  // sizing modes.
  EXPECT_EQ(b->GetLayoutSize().cy, 150);
  EXPECT_EQ(b->Width(), 23);
}

}  // namespace
}  // namespace kx::testing
