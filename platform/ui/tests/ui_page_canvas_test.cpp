// The page canvas: tenths of a millimetre on a 96 dpi page image (254 tenths are 96 pixels), fills and
// frames where they belong, frame sides drawn alone, text kept inside its rectangle, pages of a PDF file,
// and drawing outside a page refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
