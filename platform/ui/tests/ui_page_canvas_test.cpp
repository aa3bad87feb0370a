// The page canvas: tenths of a millimetre on a 96 dpi page image (254 tenths are 96 pixels), fills and
// frames where they belong, frame sides drawn alone, text kept inside its rectangle, pages of a PDF file,
// and drawing outside a page refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/tests/peak_memory.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/page_canvas.h"
#include "platform/ui_error.h"

namespace kx::platform {
namespace {

TBitmap SavedPage(TPageCanvas& canvas, const kx::testing::TempFolder& tmp) {
  canvas.SavePageToPng(tmp.File("page.png"));
  TBitmap b;
  b.LoadFromFile(tmp.File("page.png"));
  return b;
}

bool Dark(TColor c) { return GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 128; }

TEST(PageCanvas, FillsAndFramesLandInTenthsOfAMillimetre) {
  kx::testing::TempFolder tmp;
  auto canvas = TPageCanvas::CreateImage();
  canvas->BeginPage(254, 508);  // one inch by two: 96 x 192 pixels
  canvas->FillRect({0, 0, 127, 254}, clRed);
  // A left and a bottom side only, 2 mm wide (7.56 pixels), centred on the edges.
  canvas->FrameRect({127, 254, 254, 508}, 20, 0, kPageSideLeft | kPageSideBottom, clBlue);
  canvas->EndPage();
  const TBitmap page = SavedPage(*canvas, tmp);
  ASSERT_EQ(page.Width(), 96);
  ASSERT_EQ(page.Height(), 192);
  EXPECT_EQ(page.GetPixel(10, 10), clRed);
  EXPECT_EQ(page.GetPixel(40, 90), clRed);
  EXPECT_EQ(page.GetPixel(50, 10), clWhite);
  EXPECT_EQ(page.GetPixel(48, 150), clBlue);     // the left side
  EXPECT_EQ(page.GetPixel(70, 190), clBlue);     // the bottom side
  EXPECT_EQ(page.GetPixel(94, 140), clWhite);    // no right side
  EXPECT_EQ(page.GetPixel(70, 98), clWhite);     // no top side
}

TEST(PageCanvas, TextStaysInsideItsRectangleAndFollowsTheAlignment) {
  kx::testing::TempFolder tmp;
  auto canvas = TPageCanvas::CreateImage();
  canvas->BeginPage(1000, 300);
  TPageFont font;
  font.Points = 12;
  const std::string text = "Wide text that cannot fit into the rectangle at all";
  canvas->DrawText({100, 50, 500, 150}, text, font, DT_RIGHT | DT_VCENTER);
  canvas->EndPage();
  const TBitmap page = SavedPage(*canvas, tmp);
  int inside = 0, outside = 0;
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x) {
      if (!Dark(page.GetPixel(x, y))) continue;
      const bool in = x >= 37 && x <= 190 && y >= 18 && y <= 57;
      (in ? inside : outside)++;
    }
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);
  // Right-aligned and too wide: the text's end is at the right edge, its start is cut off.
  bool rightEdge = false;
  for (int y = 18; y <= 57; ++y)
    for (int x = 183; x <= 188; ++x) rightEdge |= Dark(page.GetPixel(x, y));
  EXPECT_TRUE(rightEdge);
}

// The page image of one text drawn in a rectangle of an A4 sheet.
TBitmap TextPage(const TRect& r, const std::string& text, uint32_t flags, const kx::testing::TempFolder& tmp) {
  auto canvas = TPageCanvas::CreateImage();
  canvas->BeginPage(2100, 2970);
  TPageFont font;
  canvas->DrawText(r, text, font, flags);
  canvas->EndPage();
  return SavedPage(*canvas, tmp);
}

int DifferingPixels(const TBitmap& a, const TBitmap& b) {
  int n = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) n += a.GetPixel(x, y) != b.GetPixel(x, y);
  return n;
}

// 4 MiB of words wrapped in a box of 1 mm: only the lines that reach into the box are laid out, so the
// memory stays small (laying out every line took over 500 MB) and the page is what the text's first
// words alone draw.
TEST(PageCanvas, LongWrappedTextInASmallBoxLaysOutWhatTheBoxShows) {
  kx::testing::TempFolder tmp;
  std::string words;
  for (int i = 0; words.size() < (size_t{4} << 20); ++i) words += "word" + std::to_string(i % 1000) + " ";
  const TRect box{100, 100, 110, 150};  // 1 mm wide: a letter a line
  TBitmap page;
  const int64_t growth = kx::testing::PeakGrowthOf([&] { page = TextPage(box, words, DT_WORDBREAK, tmp); });
  if (growth >= 0) {
    EXPECT_LT(growth, int64_t{96} << 20);
  }
  EXPECT_EQ(DifferingPixels(page, TextPage(box, words.substr(0, 300), DT_WORDBREAK, tmp)), 0);
  bool inked = false;
  for (int y = 37; y <= 57; ++y)
    for (int x = 37; x <= 42; ++x) inked |= Dark(page.GetPixel(x, y));
  EXPECT_TRUE(inked);
}

// A text with a line that would start below its box stands at the box's top, whatever the vertical
// flags; a text that fits is still centred or put at the bottom.
TEST(PageCanvas, OverflowingTextStandsAtTheTopOfItsBox) {
  kx::testing::TempFolder tmp;
  std::string tall;
  for (int i = 0; i < 40; ++i) tall += "line " + std::to_string(i) + "\n";
  const TRect box{100, 100, 1000, 400};
  const TBitmap top = TextPage(box, tall, DT_WORDBREAK, tmp);
  EXPECT_EQ(DifferingPixels(TextPage(box, tall, DT_WORDBREAK | DT_VCENTER, tmp), top), 0);
  EXPECT_EQ(DifferingPixels(TextPage(box, tall, DT_WORDBREAK | DT_BOTTOM, tmp), top), 0);
  // One short line fits: centred, its ink is away from the box's top.
  const TBitmap centred = TextPage(box, "short", DT_WORDBREAK | DT_VCENTER, tmp);
  bool inkAtTop = false, inkInMiddle = false;
  for (int x = 38; x < 120; ++x) {
    for (int y = 38; y < 48; ++y) inkAtTop |= Dark(centred.GetPixel(x, y));
    for (int y = 90; y < 100; ++y) inkInMiddle |= Dark(centred.GetPixel(x, y));
  }
  EXPECT_FALSE(inkAtTop);
  EXPECT_TRUE(inkInMiddle);
}

// A dotted frame reaching 100 m beyond an A4 sheet is stroked only where the sheet is, with its dots
// where the whole frame has them: pen 40 tenths, dots and gaps of 40 from the left end at -1,000,000
// (a whole number of periods), so the top side is inked over x 0..40, 80..120, ... tenths.
TEST(PageCanvas, FramesFarBeyondThePageKeepTheirDashesWhereTheyShow) {
  kx::testing::TempFolder tmp;
  auto canvas = TPageCanvas::CreateImage();
  canvas->BeginPage(2100, 2970);
  canvas->FrameRect({-1000000, 500, 1000, 1000000}, 40, 1, kPageAllSides, clBlack);
  canvas->FrameRect({-1000000, 1500, 1000000, 1500}, 40, 1, kPageSideTop, clBlack);
  canvas->EndPage();
  const TBitmap page = SavedPage(*canvas, tmp);
  const auto px = [](int tenths) { return static_cast<int>(tenths * 96 / 254.0); };
  for (int y : {px(500), px(1500)}) {
    for (int dot = 0; dot < 10; ++dot) {
      EXPECT_TRUE(Dark(page.GetPixel(px(80 * dot + 20), y))) << "dot " << dot << " at y " << y;
      EXPECT_FALSE(Dark(page.GetPixel(px(80 * dot + 60), y))) << "gap " << dot << " at y " << y;
    }
  }
  // The right side of the first frame goes down from its top right corner, dotted from there.
  // The corner is 1,001,000 tenths along the path, half a period: a gap first, then a dot.
  EXPECT_FALSE(Dark(page.GetPixel(px(1000), px(500 + 30))));
  EXPECT_TRUE(Dark(page.GetPixel(px(1000), px(500 + 60))));
  EXPECT_FALSE(Dark(page.GetPixel(px(1000), px(500 + 100))));
  EXPECT_FALSE(Dark(page.GetPixel(px(1500), px(1000))));  // nothing right of it
}

TEST(PageCanvas, PdfGetsOnePagePerSheetAndMisuseIsRefused) {
  kx::testing::TempFolder tmp;
  auto pdf = TPageCanvas::CreatePdf(tmp.File("out.pdf"));
  EXPECT_THROW(pdf->FillRect({0, 0, 1, 1}, clRed), EUiError);  // outside a page
  EXPECT_THROW(pdf->BeginPage(0, 10), EUiError);
  pdf->BeginPage(2100, 2970);
  pdf->FillRect({0, 0, 100, 100}, clRed);
  EXPECT_THROW(pdf->BeginPage(10, 10), EUiError);  // a page is open
  pdf->EndPage();
  pdf->BeginPage(2970, 2100);
  pdf->EndPage();
  pdf->Finish();
  EXPECT_EQ(pdf->PageCount(), 2);
  std::ifstream in(tmp.Path() / "out.pdf", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str().substr(0, 5), "%PDF-");
  EXPECT_NE(s.str().find("/Count 2"), std::string::npos);
  EXPECT_THROW(TPageCanvas::CreatePdf(tmp.File("no/such/folder/x.pdf"))->BeginPage(10, 10), EUiError);
}

}  // namespace
}  // namespace kx::platform
