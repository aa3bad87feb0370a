// The desktop's scale and font settings: read from the X resources and the environment, and a form
// shown at a larger scale grows its layout, its fonts and the text drawn with them by the same factor.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/desktop_look.h"
#include "platform/ui/tests/ui_probe.h"

namespace kx::testing {
namespace {

TEST(UiScale, DesktopLookReadsScaleAndFontSettings) {
  using AA = TTextAntialias;
  using H = TTextHinting;
  using S = TSubpixelOrder;
  struct TCase {
    const char* resources;
    const char* gdk;
    const char* ours;
    int ppi;
    TTextRendering text;
  };
  const TCase cases[] = {
      {"", nullptr, nullptr, 96, {}},
      {"Xft.dpi:\t144\n", nullptr, nullptr, 144, {}},
      {"Xcursor.size: 24\nXft.dpi: 120\n", nullptr, nullptr, 120, {}},
      {"Xft.dpi:\t144\n", "2", nullptr, 192, {}},     // GDK_SCALE before Xft.dpi
      {"Xft.dpi:\t144\n", "2", "1.25", 120, {}},      // our own setting first
      {"", "1.5", nullptr, 96, {}},                    // GDK_SCALE is whole or nothing
      {"Xft.dpi: lots\n", "x", "1.5x", 96, {}},        // unreadable values are passed over
      {"Xft.dpi: 4000\n", "9", "0.1", 96, {}},         // as are values outside the kept range
      {"Xft.antialias: 0\nXft.hintstyle: hintfull\n", nullptr, nullptr, 96, {AA::Off, H::Full, S::Default}},
      {"Xft.antialias: 1\nXft.rgba: rgb\nXft.hintstyle: hintslight\n", nullptr, nullptr, 96,
       {AA::Subpixel, H::Slight, S::Rgb}},
      {"Xft.rgba: vbgr\nXft.antialias: 0\n", nullptr, nullptr, 96, {AA::Off, H::Default, S::VBgr}},
      {"Xft.hinting: 0\nXft.hintstyle: hintfull\n", nullptr, nullptr, 96, {AA::Default, H::Off, S::Default}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.resources) + "|" + (c.gdk ? c.gdk : "-") + "|" + (c.ours ? c.ours : "-"));
    const TDesktopLook look = ParseDesktopLook(c.resources, c.gdk, c.ours);
    EXPECT_EQ(look.pixelsPerInch, c.ppi);
    EXPECT_TRUE(look.text == c.text);
  }
}

// Keeps the screen's scale for one test.
struct TScreenScale {
  explicit TScreenScale(int ppi) { SetScreenPixelsPerInch(ppi); }
  ~TScreenScale() { SetScreenPixelsPerInch(kDefaultPixelsPerInch); }
};

// A black caption on white at (2, 2) in the control's font.
class TCaptionBox : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  void Paint() override {
    Canvas().Brush().SetColor(clWhite);
    Canvas().FillRect(ClientRect());
    Canvas().Font().Assign(Font());
    Canvas().Font().SetColor(clBlack);
    Canvas().Brush().SetStyle(bsClear);
    Canvas().TextOut(2, 2, Caption());
  }
};

struct TLaidOut {
  TRect header, box, anchored, client;
  TSize text;
  int fontHeight = 0;
  TRect ink;
};

// A form of 200 x 120 with a top bar, a caption box placed by hand and a box anchored to the right
// and bottom (at most 40 wide, at least 20 high), shown at the given screen scale.
TLaidOut ShowForm(int ppi) {
  TScreenScale scale(ppi);
  THeadlessApp app;
  auto* form = new TForm(Application);
  form->SetBounds(10, 10, 200, 120);
  form->SetClientSize(200, 120);
  auto* header = new TProbe(form, "header", clNavy);
  header->SetHeight(20);
  header->SetAlign(alTop);
  header->SetParent(form);
  auto* box = new TCaptionBox(form);
  box->SetBounds(10, 30, 120, 24);
  box->SetParent(form);
  box->Font().SetName("Arial");
  box->Font().SetSize(10);
  box->SetCaption("Wide caption");
  auto* anchored = new TProbe(form, "anchored", clGreen);
  anchored->SetBounds(150, 90, 40, 20);
  anchored->SetParent(form);
  anchored->SetAnchors(akRight | akBottom);
  // Its limits are lengths at the plain scale too: they grow with it rather than hold it back.
  anchored->Constraints().SetMaxWidth(40);
  anchored->Constraints().SetMinHeight(20);
  form->Show();
  app.backend->RunUntilIdle();
  TLaidOut out{header->BoundsRect(), box->BoundsRect(), anchored->BoundsRect(), form->ClientRect(), {}, 0, {}};
  box->Canvas().Font().Assign(box->Font());
  out.text = box->Canvas().TextExtent(box->Caption());
  out.fontHeight = -box->Font().Height();
  TBitmap shot = app.backend->Snapshot(form);
  // The box's pixels in the window's image (which may hold a frame around the client area).
  const TPoint o = box->ClientOrigin();
  const int ox = o.X - form->Left(), oy = o.Y - form->Top();
  TRect ink{shot.Width(), shot.Height(), 0, 0};
  for (int y = oy; y < oy + box->Height(); ++y)
    for (int x = ox; x < ox + box->Width(); ++x)
      if (shot.GetPixel(x, y) != clWhite) {
        ink.Left = std::min(ink.Left, x), ink.Top = std::min(ink.Top, y);
        ink.Right = std::max(ink.Right, x + 1), ink.Bottom = std::max(ink.Bottom, y + 1);
      }
  out.ink = ink;
  delete form;
  return out;
}

TEST(UiScale, AFormShownAtOneAndAHalfGrowsItsLayoutAndText) {
  const TLaidOut plain = ShowForm(96), large = ShowForm(144);
  EXPECT_EQ(plain.client, Rect(0, 0, 200, 120));
  EXPECT_EQ(plain.box, Rect(10, 30, 130, 54));
  // Edges scale exactly; the aligned bar spans the grown client area; the anchored box keeps its
  // distance (scaled) to the right and bottom edges.
  EXPECT_EQ(large.client, Rect(0, 0, 300, 180));
  EXPECT_EQ(large.header, Rect(0, 0, 300, 30));
  EXPECT_EQ(large.box, Rect(15, 45, 195, 81));
  EXPECT_EQ(large.anchored, Rect(225, 135, 285, 165));
  // The font keeps its points at more pixels: 13 then 20 pixels; measured and drawn text grows with it.
  EXPECT_EQ(plain.fontHeight, 13);
  EXPECT_EQ(large.fontHeight, 20);
  for (auto [a, b] : {std::pair{plain.text.cx, large.text.cx}, std::pair{plain.text.cy, large.text.cy},
                      std::pair{plain.ink.Width(), large.ink.Width()}, std::pair{plain.ink.Height(), large.ink.Height()}}) {
    ASSERT_GT(a, 0);
    EXPECT_NEAR(b, a * 1.5, 2.5) << a << " -> " << b;
  }
}

}  // namespace
}  // namespace kx::testing
