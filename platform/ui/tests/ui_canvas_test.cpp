// Pixel rules of the canvas: lines stop before their end pixel, fills leave out the right and bottom
// edges, clipping holds, the focus overlay undoes itself, images copy and stretch exactly.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/tests/temp_folder.h"
#include "platform/ui/graphics.h"
#include "platform/ui/ui_types.h"

namespace kx::testing {
namespace {

using namespace kx;
using namespace kx::platform;

TBitmap White(int w = 16, int h = 16) {
  TBitmap b(w, h);
  b.Canvas().Brush().SetColor(clWhite);
  b.Canvas().FillRect(Rect(0, 0, w, h));
  return b;
}

// The pixels of a bitmap as a picture: '#' for non-white, '.' for white.
std::string Picture(TBitmap& b, const TRect& r) {
  std::string s;
  for (int y = r.Top; y < r.Bottom; ++y) {
    for (int x = r.Left; x < r.Right; ++x) s += b.GetPixel(x, y) == clWhite ? '.' : '#';
    s += '\n';
  }
  return s;
}

TEST(UiCanvas, LinesLeaveOutTheirEndPixel) {
  struct TCase {
    TPoint a, b;
    std::string picture;  // 6x6 area
  };
  const TCase cases[] = {
      {{1, 2}, {5, 2}, "......\n......\n.####.\n......\n......\n......\n"},
      {{5, 2}, {1, 2}, "......\n......\n..####\n......\n......\n......\n"},
      {{2, 0}, {2, 4}, "..#...\n..#...\n..#...\n..#...\n......\n......\n"},
      {{0, 0}, {4, 4}, "#.....\n.#....\n..#...\n...#..\n......\n......\n"},
      {{0, 0}, {4, 2}, "##....\n..##..\n......\n......\n......\n......\n"},
  };
  for (const auto& c : cases) {
    TBitmap b = White(6, 6);
    b.Canvas().Pen().SetColor(clBlack);
    b.Canvas().MoveTo(c.a.X, c.a.Y);
    b.Canvas().LineTo(c.b.X, c.b.Y);
    EXPECT_EQ(Picture(b, Rect(0, 0, 6, 6)), c.picture) << c.a.X << "," << c.a.Y << " -> " << c.b.X << "," << c.b.Y;
    EXPECT_EQ(b.Canvas().PenPos(), c.b);
  }
}

TEST(UiCanvas, FillsLeaveOutTheRightAndBottomEdges) {
  TBitmap b = White(8, 8);
  b.Canvas().Brush().SetColor(clBlue);
  b.Canvas().FillRect(Rect(2, 2, 5, 4));
  EXPECT_EQ(Picture(b, Rect(0, 0, 6, 5)), "......\n......\n..###.\n..###.\n......\n");
  EXPECT_EQ(b.GetPixel(4, 3), clBlue);
  // Rectangle: a pen outline on the edge pixels inside the rectangle, the brush within.
  TBitmap r = White(8, 8);
  r.Canvas().Pen().SetColor(clRed);
  r.Canvas().Brush().SetColor(clBlue);
  r.Canvas().Rectangle(1, 1, 6, 5);
  EXPECT_EQ(r.GetPixel(1, 1), clRed);
  EXPECT_EQ(r.GetPixel(5, 4), clRed);
  EXPECT_EQ(r.GetPixel(6, 4), clWhite);
  EXPECT_EQ(r.GetPixel(5, 5), clWhite);
  EXPECT_EQ(r.GetPixel(3, 2), clBlue);
  // A polygon fill covers the same pixels as the rectangle of its corners.
  TBitmap p = White(8, 8);
  p.Canvas().Pen().SetStyle(psClear);
  p.Canvas().Brush().SetColor(clBlack);
  p.Canvas().Polygon({{2, 2}, {5, 2}, {5, 4}, {2, 4}});
  EXPECT_EQ(Picture(p, Rect(0, 0, 6, 5)), "......\n......\n..###.\n..###.\n......\n");
  // FrameRect: one pixel inside the rectangle.
  TBitmap f = White(8, 8);
  f.Canvas().Brush().SetColor(clBlack);
  f.Canvas().FrameRect(Rect(1, 1, 5, 4));
  EXPECT_EQ(Picture(f, Rect(0, 0, 6, 5)), "......\n.####.\n.#..#.\n.####.\n......\n");
}

TEST(UiCanvas, DottedPenAndClearBrush) {
  TBitmap b = White(20, 3);
  b.Canvas().Pen().SetStyle(psDot);
  b.Canvas().Brush().SetStyle(bsClear);
  b.Canvas().MoveTo(0, 1);
  b.Canvas().LineTo(14, 1);
  EXPECT_EQ(Picture(b, Rect(0, 1, 16, 2)), "###...###...##..\n");
  // With a solid brush the gaps take the brush colour.
  b.Canvas().Brush().SetColor(clBlue);
  b.Canvas().MoveTo(0, 0);
  b.Canvas().LineTo(6, 0);
  EXPECT_EQ(b.GetPixel(4, 0), clBlue);
  EXPECT_EQ(b.GetPixel(1, 0), clBlack);
}

TEST(UiCanvas, ClippingIsRespectedAndCanBeReset) {
  TBitmap b = White(10, 10);
  TCanvas& c = b.Canvas();
  c.IntersectClipRect(Rect(2, 2, 6, 6));
  EXPECT_EQ(c.ClipRect(), Rect(2, 2, 6, 6));
  c.ExcludeClipRect(Rect(3, 3, 5, 5));
  c.Brush().SetColor(clBlack);
  c.FillRect(Rect(0, 0, 10, 10));
  c.SetPixel(0, 0, clBlack);  // outside: ignored
  EXPECT_EQ(Picture(b, Rect(0, 0, 8, 8)),
            "........\n........\n..####..\n..#..#..\n..#..#..\n..####..\n........\n........\n");
  c.ResetClip();
  EXPECT_EQ(c.ClipRect(), Rect(0, 0, 10, 10));
  c.SetPixel(0, 0, clRed);
  EXPECT_EQ(b.GetPixel(0, 0), clRed);
  // A clip region.
  TRegion r(Rect(0, 8, 2, 10));
  r.Union(Rect(8, 8, 10, 10));
  c.SelectClipRegion(r);
  c.Brush().SetColor(clGreen);
  c.FillRect(Rect(0, 0, 10, 10));
  EXPECT_EQ(b.GetPixel(1, 9), clGreen);
  EXPECT_EQ(b.GetPixel(5, 9), clWhite);
  EXPECT_EQ(b.GetPixel(9, 8), clGreen);
}

// A control lying partly outside its window gives a clip that reaches past the window's image, as the
// caret's inversion does: only the image's pixels change, and nothing past its rows is touched.
TEST(UiCanvas, PixelsPlottedThroughAClipWiderThanTheImageStayInsideIt) {
  TBitmap b = White(8, 4);
  TCanvas c;
  c.Bind(b.NativeSurface(), {0, 0}, TRegion(Rect(-40, -40, 400, 400)));
  c.InvertRect(Rect(6, 2, 300, 300));
  c.InvertRect(Rect(100, 100, 120, 120));  // wholly outside: nothing
  c.Unbind();
  EXPECT_EQ(Picture(b, Rect(0, 0, 8, 4)), "........\n........\n......##\n......##\n");
}

TEST(UiCanvas, FocusOverlayDrawnTwiceLeavesThePixelsAsBefore) {
  TBitmap b(24, 16);
  TCanvas& c = b.Canvas();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) c.SetPixel(x, y, RGB(x * 10, y * 15, (x * y) & 0xFF));
  const TBitmap before = b;
  c.DrawFocusRect(Rect(2, 3, 20, 12));
  int changed = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x)
      if (b.GetPixel(x, y) != before.GetPixel(x, y)) {
        ++changed;
        EXPECT_TRUE(x == 2 || x == 19 || y == 3 || y == 11) << x << "," << y;  // only the outline
        EXPECT_EQ(b.GetPixel(x, y), before.GetPixel(x, y) ^ 0xFFFFFF);
      }
  EXPECT_GT(changed, 20);
  EXPECT_LT(changed, 2 * (18 + 9));  // every other pixel
  c.DrawFocusRect(Rect(2, 3, 20, 12));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) ASSERT_EQ(b.GetPixel(x, y), before.GetPixel(x, y)) << x << "," << y;
}

TEST(UiCanvas, ImagesCopyAndStretchPixelForPixel) {
  TBitmap src(1, 2);
  src.SetPixel(0, 0, clRed);
  src.SetPixel(0, 1, clBlue);
  TBitmap dst = White(6, 6);
  dst.Canvas().StretchDraw(Rect(1, 1, 4, 5), src);
  EXPECT_EQ(dst.GetPixel(1, 1), clRed);
  EXPECT_EQ(dst.GetPixel(3, 2), clRed);
  EXPECT_EQ(dst.GetPixel(3, 3), clBlue);
  EXPECT_EQ(dst.GetPixel(3, 4), clBlue);
  EXPECT_EQ(dst.GetPixel(4, 4), clWhite);
  EXPECT_EQ(dst.GetPixel(1, 5), clWhite);
  dst.Canvas().Draw(5, 0, src);
  EXPECT_EQ(dst.GetPixel(5, 1), clBlue);
  // A copy within the same image.
  dst.Canvas().CopyRect(Rect(0, 4, 2, 6), dst.Canvas(), Rect(2, 2, 4, 4));
  EXPECT_EQ(dst.GetPixel(0, 4), clRed);
  EXPECT_EQ(dst.GetPixel(1, 5), clBlue);
}

// A picture stretched by other than a whole multiple is smoothed, so no row or column of it is simply
// repeated; by a whole multiple every pixel stays one of the picture's own.
TEST(UiCanvas, StretchingByAPartSmoothsAndByAWholeMultipleKeepsThePixels) {
  TBitmap src(2, 2);
  src.SetPixel(0, 0, clBlack);
  src.SetPixel(1, 0, clWhite);
  src.SetPixel(0, 1, clWhite);
  src.SetPixel(1, 1, clBlack);
  auto greys = [](const TBitmap& b) {
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) n += b.GetPixel(x, y) != clBlack && b.GetPixel(x, y) != clWhite;
    return n;
  };
  TBitmap whole = White(4, 4);
  whole.Canvas().StretchDraw(Rect(0, 0, 4, 4), src);
  EXPECT_EQ(greys(whole), 0);
  EXPECT_EQ(whole.GetPixel(1, 1), clBlack);
  EXPECT_EQ(whole.GetPixel(2, 1), clWhite);
  TBitmap part = White(5, 5);
  part.Canvas().StretchDraw(Rect(0, 0, 5, 5), src);
  EXPECT_GT(greys(part), 0);
  EXPECT_EQ(part.GetPixel(0, 0), clBlack);  // the corners keep their colours
  EXPECT_EQ(part.GetPixel(4, 0), clWhite);
  TBitmap copy = White(5, 5);
  copy.Canvas().CopyRect(Rect(0, 0, 5, 5), whole.Canvas(), Rect(0, 0, 4, 4));
  EXPECT_GT(greys(copy), 0);
  EXPECT_EQ(copy.GetPixel(0, 0), clBlack);
}

TEST(UiCanvas, PngRoundTripAndDamagedFiles) {
  TempFolder tmp;
  TBitmap b(5, 3);
  b.SetPixel(4, 2, RGB(10, 20, 30));
  b.SaveToFile("pic.png");
  TBitmap c;
  c.LoadFromFile("pic.png");
  EXPECT_EQ(c.Width(), 5);
  EXPECT_EQ(c.GetPixel(4, 2), RGB(10, 20, 30));
  // A cut file and garbage raise the layer's error and leave the bitmap as it was.
  std::ifstream in(tmp.Path() / "pic.png", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  for (size_t cut : {size_t(0), size_t(8), bytes.size() / 2, bytes.size() - 5}) {
    EXPECT_THROW(c.LoadFromPngBytes(bytes.data(), cut), EUiError) << cut;
    EXPECT_EQ(c.Width(), 5);
    EXPECT_EQ(c.GetPixel(4, 2), RGB(10, 20, 30));
  }
  std::string garbage = bytes;
  for (size_t i = 40; i < garbage.size(); i += 7) garbage[i] = static_cast<char>(garbage[i] ^ 0x5A);
  EXPECT_THROW(c.LoadFromPngBytes(garbage.data(), garbage.size()), EUiError);
  EXPECT_THROW(c.LoadFromFile("missing.png"), EUiError);
}

TEST(UiCanvas, SystemColoursResolve) {
  EXPECT_EQ(ColorToRGB(clWindow), clWhite);
  EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  EXPECT_EQ(ColorToRGB(clInfoBk), RGB(255, 255, 225));
  EXPECT_EQ(GetRValue(RGB(1, 2, 3)), 1);
  EXPECT_EQ(GetBValue(RGB(1, 2, 3)), 3);
  TRegion r(Rect(0, 0, 10, 10));
  r.Subtract(Rect(2, 2, 4, 4));
  EXPECT_FALSE(r.Contains({3, 3}));
  EXPECT_TRUE(r.Contains({9, 9}));
  EXPECT_EQ(r.Extents(), Rect(0, 0, 10, 10));
}

}  // namespace
}  // namespace kx::testing
