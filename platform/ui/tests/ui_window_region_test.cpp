// Window regions: a control with a region paints only inside it and takes the mouse only there, so the
// control beneath shows and is reachable between the region's parts.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ui/tests/ui_probe.h"
#include "platform/ui/update_lock.h"

namespace kx::testing {
namespace {

// A form with a blue box and, over it, a yellow "frame" control whose region is two 8x8 squares at
// its top-left and bottom-right corners.
struct TRegionScene {
  THeadlessApp app;
  TForm* form;
  TProbe *below, *above;
  TRegionScene() {
    form = new TForm(Application);
    form->SetBounds(0, 0, 300, 200);
    below = new TProbe(form, "below", clBlue);
    below->SetBounds(20, 20, 100, 60);
    below->SetParent(form);
    above = new TProbe(form, "above", clYellow);
    above->SetBounds(10, 10, 120, 80);
    above->SetParent(form);
    TRegion shape(Rect(0, 0, 8, 8));
    shape.Union(Rect(112, 72, 120, 80));
    above->SetWindowRegion(shape);
    form->Show();
    app.backend->RunUntilIdle();
  }
  TColor Pixel(int x, int y) { return app.backend->WindowPixel(form, x, y); }
};

TEST(UiWindowRegion, PaintingIsClippedToTheRegion) {
  TRegionScene s;
  EXPECT_EQ(s.Pixel(12, 12), clYellow);   // inside the first square
  EXPECT_EQ(s.Pixel(125, 85), clYellow);  // inside the second
  EXPECT_EQ(s.Pixel(60, 50), clBlue);     // between them the box beneath shows
  EXPECT_EQ(s.Pixel(12, 30), ColorToRGB(s.form->Color()));  // outside both and outside the box: the form
  // Each paint of the region control was limited to its region.
  for (const TRegion& r : s.above->updateRegions) {
    TRegion outside = r;
    outside.Subtract(*s.above->WindowRegion());
    EXPECT_TRUE(outside.IsEmpty());
  }
}

TEST(UiWindowRegion, ClicksBetweenTheSquaresReachTheControlBeneath) {
  TRegionScene s;
  s.app.backend->Click(At(s.above, 60, 40));
  s.app.backend->Click(At(s.above, 3, 3));
  s.app.backend->RunUntilIdle();
  EXPECT_EQ(s.below->clicks, 1);
  EXPECT_EQ(s.above->clicks, 1);
  EXPECT_EQ(Application->ControlFromPoint(At(s.above, 115, 75)), s.above);
  EXPECT_EQ(Application->ControlFromPoint(At(s.above, 100, 40)), s.below);
  EXPECT_EQ(Application->WindowFromPoint(At(s.above, 100, 40)), s.below);
}

TEST(UiWindowRegion, ChangingAndClearingTheRegionRepaints) {
  TRegionScene s;
  s.above->SetWindowRegion(TRegion(Rect(0, 0, 60, 40)));
  s.app.backend->RunUntilIdle();
  EXPECT_EQ(s.Pixel(12, 12), clYellow);
  EXPECT_EQ(s.Pixel(125, 85), ColorToRGB(s.form->Color()));  // the old square is gone
  EXPECT_EQ(s.Pixel(50, 40), clYellow);
  s.above->ClearWindowRegion();
  s.app.backend->RunUntilIdle();
  EXPECT_EQ(s.above->WindowRegion(), nullptr);
  EXPECT_EQ(s.Pixel(100, 70), clYellow);  // the whole control again
  EXPECT_EQ(Application->ControlFromPoint(At(s.above, 100, 40)), s.above);
}

// The update lock holds the repaint of a window and its children; the screen keeps what it showed until
// the last hold goes, then the window shows whole, once. An exception releases a scoped hold.
TEST(UiWindowUpdateLock, RepaintIsHeldUntilTheLastHoldGoes) {
  TRegionScene s;
  auto* inner = new TProbe(s.form, "inner", clGreen);
  inner->SetBounds(5, 5, 20, 20);
  inner->SetParent(s.below);
  s.app.backend->RunUntilIdle();
  ASSERT_EQ(s.Pixel(60, 50), clBlue);
  ASSERT_EQ(s.Pixel(30, 30), clGreen);
  const int belowPaints = s.below->paints, innerPaints = inner->paints;
  {
    TWindowUpdateLock outer(s.below);
    {
      TWindowUpdateLock nested(s.below);
      s.below->SetColor(clRed);
      inner->SetColor(clWhite);
      s.app.backend->RunUntilIdle();
    }
    s.app.backend->RunUntilIdle();
    EXPECT_TRUE(WindowUpdateLocked(s.below)) << "the outer hold still stands";
    EXPECT_EQ(s.Pixel(60, 50), clBlue);
    EXPECT_EQ(s.Pixel(30, 30), clGreen);
    EXPECT_EQ(s.below->paints, belowPaints);
    EXPECT_EQ(inner->paints, innerPaints);
  }
  s.app.backend->RunUntilIdle();
  EXPECT_FALSE(WindowUpdateLocked(s.below));
  EXPECT_EQ(s.Pixel(60, 50), clRed);
  EXPECT_EQ(s.Pixel(30, 30), clWhite);

  try {
    TWindowUpdateLock hold(s.below);
    throw std::runtime_error("a step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(WindowUpdateLocked(s.below));
  UnlockWindowUpdate(s.below);  // an unlock without a lock changes nothing
  EXPECT_FALSE(WindowUpdateLocked(s.below));
}

}  // namespace
}  // namespace kx::testing
