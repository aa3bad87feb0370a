// Text on the canvas: Windows font names map to installed fonts, Russian text is measured and drawn,
// the draw-text flags place, wrap and shorten it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/graphics.h"
#include "platform/ui/screen_fonts.h"
#include "platform/ui/text_render.h"

namespace kx::testing {
namespace {

using namespace kx;
using namespace kx::platform;

const std::string kRussian = Utf8ToCp1251("Съешь же ещё этих мягких французских булок, да выпей чаю");

TBitmap WhiteBitmap(int w, int h) {
  TBitmap b(w, h);
  b.Canvas().Brush().SetColor(clWhite);
  b.Canvas().FillRect(Rect(0, 0, w, h));
  return b;
}

// Bounding box of the non-white pixels.
TRect Ink(TBitmap& b) {
  TRect r{b.Width(), b.Height(), 0, 0};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.GetPixel(x, y) != clWhite) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  return r.IsEmpty() ? TRect{} : r;
}

// Saves a picture for the eye when KX_UI_SHOTS names a folder.
void Keep(TBitmap& b, const std::string& name) {
  if (const char* dir = std::getenv("KX_UI_SHOTS")) b.SaveToFile(std::string(dir) + "/" + name);
}

TEST(UiText, WindowsFontNamesMapToInstalledFonts) {
  const std::string tahoma = text_render::ResolveFamily("Tahoma");
  EXPECT_FALSE(tahoma.empty());
  EXPECT_EQ(text_render::ResolveFamily("MS Sans Serif"), text_render::ResolveFamily("Arial"));
  EXPECT_NE(text_render::ResolveFamily("Courier New"), text_render::ResolveFamily("Times New Roman"));
  TFont f;
  EXPECT_EQ(f.Name(), "Tahoma");
  EXPECT_EQ(f.Height(), -11);  // 8 points at 96 pixels per inch
  f.SetHeight(-16);
  EXPECT_EQ(f.Size(), 12);
}

TEST(UiText, CoreWindowsFontsResolveToTheirMetricTwins) {
  const std::vector<std::string> installed = ScreenFonts();
  if (std::find(installed.begin(), installed.end(), "Liberation Sans") == installed.end())
    GTEST_SKIP() << "the Liberation fonts are not installed (scripts/deps.sh installs fonts-liberation2)";
  const std::pair<const char*, const char*> cases[] = {
      {"Arial", "Liberation Sans"},          {"Tahoma", "Liberation Sans"},
      {"MS Sans Serif", "Liberation Sans"},  {"Times New Roman", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},    {"DejaVu Sans Mono", "DejaVu Sans Mono"},  // installed: kept
  };
  for (const auto& [name, family] : cases) EXPECT_EQ(text_render::ResolveFamily(name), family) << name;
  // The twin keeps Arial's narrower widths: the same text in DejaVu Sans, the former stand-in, is wider.
  TBitmap b = WhiteBitmap(10, 10);
  TCanvas& c = b.Canvas();
  c.Font().SetName("Arial");
  const int arial = c.TextWidth(Utf8ToCp1251("Печать списка"));
  c.Font().SetName("DejaVu Sans");
  EXPECT_LT(arial * 100, c.TextWidth(Utf8ToCp1251("Печать списка")) * 92);
}

TEST(UiText, RussianTextIsMeasuredAndFitted) {
  TBitmap b = WhiteBitmap(10, 10);
  TCanvas& c = b.Canvas();
  int last = 0;
  for (size_t n = 1; n <= kRussian.size(); n += 5) {
    const TSize s = c.TextExtent(kRussian.substr(0, n));
    EXPECT_GT(s.cx, last) << n;
    EXPECT_GE(s.cy, 11);
    EXPECT_LE(s.cy, 20);
    last = s.cx;
  }
  const int full = c.TextWidth(kRussian);
  EXPECT_EQ(c.TextFitCount(kRussian, full), static_cast<int>(kRussian.size()));
  EXPECT_EQ(c.TextFitCount(kRussian, 0), 0);
  const int half = c.TextFitCount(kRussian, full / 2);
  EXPECT_GT(half, 10);
  EXPECT_LT(half, static_cast<int>(kRussian.size()));
  EXPECT_LE(c.TextWidth(kRussian.substr(0, half)), full / 2);
  EXPECT_GT(c.TextWidth(kRussian.substr(0, half + 1)), full / 2);
  // Bold and larger fonts are wider.
  c.Font().SetStyle(fsBold);
  EXPECT_GT(c.TextWidth(kRussian), full);
  c.Font().SetStyle(0);
  c.Font().SetSize(16);
  EXPECT_GT(c.TextWidth(kRussian), full * 3 / 2);
}

TEST(UiText, EllipsisKeepsTheTextInsideItsRectangle) {
  TBitmap b = WhiteBitmap(400, 60);
  TCanvas& c = b.Canvas();
  c.Brush().SetStyle(bsClear);
  TRect r = Rect(10, 5, 160, 25);
  c.DrawText(kRussian, r, DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
  EXPECT_GT(Ink(b).Right, 160);  // without ellipsis it runs past the right edge
  TBitmap e = WhiteBitmap(400, 60);
  TRect r2 = Rect(10, 5, 160, 25);
  e.Canvas().Brush().SetStyle(bsClear);
  e.Canvas().DrawText(kRussian, r2, DT_SINGLELINE | DT_NOCLIP | DT_END_ELLIPSIS | DT_NOPREFIX);
  const TRect ink = Ink(e);
  EXPECT_LE(ink.Right, 160);
  EXPECT_GT(ink.Right, 140);  // it fills the width, ending with the ellipsis
  Keep(e, "ui_text_ellipsis.png");
}

TEST(UiText, DrawTextFlagsPlaceAndWrap) {
  TBitmap b = WhiteBitmap(300, 200);
  TCanvas& c = b.Canvas();
  const std::string word = Utf8ToCp1251("Слово");
  const int w = c.TextWidth(word);
  // Calculating: one line is as wide as the text; wrapping keeps the width and grows the height.
  TRect calc = Rect(0, 0, 1000, 0);
  const int h1 = c.DrawText(word, calc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(calc.Width(), w);
  EXPECT_EQ(calc.Height(), h1);
  TRect wrap = Rect(0, 0, 120, 0);
  const int hn = c.DrawText(kRussian, wrap, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(wrap.Width(), 120);
  EXPECT_GE(hn, 3 * h1);
  EXPECT_EQ(wrap.Height(), hn);
  // Centre, right and vertical centre.
  struct TCase {
    uint32_t flags;
    int left;
  };
  for (const TCase& k : {TCase{DT_LEFT, 0}, TCase{DT_CENTER, (200 - w) / 2}, TCase{DT_RIGHT, 200 - w}}) {
    TBitmap t = WhiteBitmap(200, 40);
    t.Canvas().Brush().SetStyle(bsClear);
    TRect r = Rect(0, 0, 200, 40);
    t.Canvas().DrawText(word, r, k.flags | DT_SINGLELINE | DT_VCENTER);
    const TRect ink = Ink(t);
    EXPECT_NEAR(ink.Left, k.left, 3) << k.flags;
    EXPECT_NEAR((ink.Top + ink.Bottom) / 2, 20, 3) << k.flags;
  }
  // Prefix: "&" is not drawn, "&&" is one "&"; DT_NOPREFIX keeps it.
  TRect p1 = Rect(0, 0, 1000, 0), p2 = Rect(0, 0, 1000, 0);
  c.DrawText("&" + word, p1, DT_CALCRECT | DT_SINGLELINE);
  c.DrawText("&" + word, p2, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(p1.Width(), w);
  EXPECT_GT(p2.Width(), w);
}

TEST(UiText, OpaqueTextFillsItsCells) {
  TBitmap b = WhiteBitmap(200, 40);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clYellow);
  c.Font().SetColor(clNavy);
  c.TextOut(5, 5, Utf8ToCp1251("Ящик"));
  const TSize s = c.TextExtent(Utf8ToCp1251("Ящик"));
  EXPECT_EQ(b.GetPixel(5, 5), clYellow);
  EXPECT_EQ(b.GetPixel(5 + s.cx - 1, 5 + s.cy - 1), clYellow);
  EXPECT_EQ(b.GetPixel(5 + s.cx, 5), clWhite);
  EXPECT_EQ(c.PenPos(), Point(5 + s.cx, 5));
  c.Brush().SetStyle(bsClear);
  c.TextOut(5, 25, Utf8ToCp1251("Ящик"));
  EXPECT_EQ(b.GetPixel(5, 25), clWhite);
}

TEST(UiText, RussianSampleIsDrawnAndSaved) {
  TempFolder tmp;
  TBitmap b = WhiteBitmap(520, 160);
  TCanvas& c = b.Canvas();
  c.Brush().SetStyle(bsClear);
  int y = 5;
  for (const char* name : {"Tahoma", "Times New Roman", "Courier New"}) {
    c.Font().SetName(name);
    c.Font().SetSize(10);
    c.TextOut(5, y, kRussian);
    y += c.TextHeight(kRussian) + 4;
  }
  c.Font().SetName("Tahoma");
  c.Font().SetStyle(fsBold | fsUnderline);
  c.Font().SetColor(clMaroon);
  TRect r = Rect(5, y, 300, y + 50);
  c.DrawText(kRussian, r, DT_WORDBREAK | DT_END_ELLIPSIS);
  const TRect ink = Ink(b);
  EXPECT_GT(ink.Width(), 400);
  EXPECT_GT(ink.Height(), 80);  // five lines of text
  b.SaveToFile("russian.png");
  TBitmap back;
  back.LoadFromFile("russian.png");
  EXPECT_EQ(back.Width(), 520);
  Keep(b, "ui_text_russian.png");
}

}  // namespace
}  // namespace kx::testing

// Fontconfig keeps its caches for the life of the process; the leak checker of sanitizer builds is told
// so (the symbol is unused in other builds).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libpango\n"; }
