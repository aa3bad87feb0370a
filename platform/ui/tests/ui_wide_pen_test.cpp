// Wide geometric pens (square ends, mitred joins, dashes that grow with the width), fonts at other pixels
// per inch, and text turned by 90 degrees.
#include <gtest/gtest.h>

#include "platform/ui/graphics.h"
#include "platform/ui/ui_types.h"

namespace kx::testing {
namespace {

using namespace kx::platform;

TBitmap WhiteSheet(int w, int h) {
  TBitmap b(w, h);
  b.Canvas().Brush().SetColor(clWhite);
  b.Canvas().FillRect(Rect(0, 0, w, h));
  return b;
}

std::string Drawn(TBitmap& b, const TRect& r) {
  std::string s;
  for (int y = r.Top; y < r.Bottom; ++y) {
    for (int x = r.Left; x < r.Right; ++x) s += b.GetPixel(x, y) == clWhite ? '.' : '#';
    s += '\n';
  }
  return s;
}

void UseGeometricPen(TCanvas& c, int width, TPenStyle style = psSolid) {
  c.Pen().SetColor(clBlack);
  c.Pen().SetWidth(width);
  c.Pen().SetStyle(style);
  c.Pen().SetEndCap(pecSquare);
  c.Pen().SetJoin(pjMiter);
}

TEST(UiWidePen, GeometricRectangleHasSharpCornersCentredOnTheOutline) {
  TBitmap b = WhiteSheet(12, 12);
  UseGeometricPen(b.Canvas(), 3);
  b.Canvas().Brush().SetStyle(bsClear);
  b.Canvas().Rectangle(3, 3, 9, 9);  // outline through pixels 3 .. 8, one pixel either side of it
  EXPECT_EQ(Drawn(b, Rect(1, 1, 11, 11)),
            "..........\n"
            ".########.\n"
            ".########.\n"
            ".########.\n"
            ".###..###.\n"
            ".###..###.\n"
            ".########.\n"
            ".########.\n"
            ".########.\n"
            "..........\n");
}

TEST(UiWidePen, SquareEndsReachHalfTheWidthPastBothEnds) {
  TBitmap b = WhiteSheet(16, 8);
  UseGeometricPen(b.Canvas(), 3);
  b.Canvas().MoveTo(4, 3);
  b.Canvas().LineTo(10, 3);
  // Round ends (the default pen) would leave the corners of the end squares white.
  EXPECT_EQ(Drawn(b, Rect(0, 1, 14, 6)),
            "..............\n"
            "...#########..\n"
            "...#########..\n"
            "...#########..\n"
            "..............\n");
}

TEST(UiWidePen, DashesOfAWidePenLeaveGapsAndWidePensOfOtherKindsStaySolid) {
  TBitmap dashed = WhiteSheet(80, 8);
  UseGeometricPen(dashed.Canvas(), 3, psDash);
  dashed.Canvas().MoveTo(2, 3);
  dashed.Canvas().LineTo(78, 3);
  int gaps = 0;
  for (int x = 3; x < 77; ++x)
    if (dashed.GetPixel(x, 3) == clWhite && dashed.GetPixel(x - 1, 3) != clWhite) ++gaps;
  EXPECT_GE(gaps, 2);

  TBitmap cosmetic = WhiteSheet(80, 8);
  cosmetic.Canvas().Pen().SetWidth(3);
  cosmetic.Canvas().Pen().SetStyle(psDash);
  cosmetic.Canvas().MoveTo(2, 3);
  cosmetic.Canvas().LineTo(78, 3);
  for (int x = 3; x < 77; ++x) ASSERT_NE(cosmetic.GetPixel(x, 3), clWhite) << x;
}

TEST(UiFontPixelsPerInch, PointsStayAndPixelsFollow) {
  TFont f;
  f.SetName("Arial");
  f.SetSize(10);
  EXPECT_EQ(f.Height(), -13);  // 10 pt at 96 pixels per inch
  f.SetPixelsPerInch(192);
  EXPECT_EQ(f.Size(), 10);
  EXPECT_EQ(f.Height(), -27);
  f.SetPixelsPerInch(0);  // limited, never a division by zero
  EXPECT_EQ(f.PixelsPerInch(), 1);
  f.SetPixelsPerInch(1 << 30);
  EXPECT_EQ(f.PixelsPerInch(), kMaxFontPixelsPerInch);
  TBitmap b(4, 4);
  b.Canvas().Font().SetSize(10);
  const int small = b.Canvas().TextHeight("A");
  b.Canvas().Font().SetPixelsPerInch(192);
  EXPECT_GT(b.Canvas().TextHeight("A"), small * 3 / 2);
}

TEST(UiTurnedText, TextAt900RunsUpwardFromItsStartPoint) {
  TBitmap b = WhiteSheet(60, 120);
  TCanvas& c = b.Canvas();
  c.Font().SetSize(12);
  c.Font().SetColor(clBlack);
  c.Font().SetOrientation(900);
  c.Brush().SetStyle(bsClear);
  const TSize extent = c.TextExtent("HHHHH");
  ASSERT_GT(extent.cx, extent.cy);  // measured unturned
  c.TextOut(10, 100, "HHHHH");
  TRect ink{1000, 1000, -1, -1};
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 60; ++x)
      if (b.GetPixel(x, y) != clWhite) ink = {std::min(ink.Left, x), std::min(ink.Top, y), std::max(ink.Right, x + 1), std::max(ink.Bottom, y + 1)};
  // Taller than wide, above the start point and right of it.
  EXPECT_GT(ink.Height(), ink.Width());
  EXPECT_LE(ink.Bottom, 100);
  EXPECT_GE(ink.Left, 10);
  EXPECT_LE(ink.Right, 10 + extent.cy);
  EXPECT_GE(ink.Top, 100 - extent.cx);
}

}  // namespace
}  // namespace kx::testing
