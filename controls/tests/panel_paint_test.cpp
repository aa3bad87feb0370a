// Every pixel of a panel is painted: raised and sunken frames leave a band between their one-pixel
// lines and the content rectangle that the skins do not draw, and a panel skips the window's erase.
#include <gtest/gtest.h>

#include "controls/tests/panel_fixture.h"

namespace kx::testing {
namespace {

class KxPanelPaint : public PanelFixture {};

// A panel of the gallery's kind at (10, 10): 44 x 26, frame width 2, in the frame style.
TKxCustomPanel* Framed(TWinControl* parent, TFrameStyle style) {
  auto* p = new TKxCustomPanel(parent);
  p->SetBounds(10, 10, 44, 26);
  p->SetColor(0xE0E0E0);
  p->SetFrameWidth(2);
  p->SetParent(parent);
  p->SetFrame(style);
  return p;
}

TEST_F(KxPanelPaint, RaisedAndSunkenFramesLookTheSameBuiltBeforeOrAfterTheFormIsShown) {
  for (TFrameStyle style : {fsRaised, fsSunken}) {
    // Built on the shown form.
    auto* after = Framed(form, style);
    Run();
    // Built on a form that is shown afterwards.
    auto* other = new TForm(Application);
    other->SetBounds(0, 0, 200, 100);
    auto* before = Framed(other, style);
    other->Show();
    Run();
    for (int x = 0; x < 44; ++x)
      for (int y : {0, 1, 2, 3, 13}) {
        ASSERT_EQ(backend->WindowPixel(form, 10 + x, 10 + y), backend->WindowPixel(other, 10 + x, 10 + y))
            << int(style) << " at " << x << "," << y;
      }
    // Between the one-pixel line and the content: the panel colour.
    EXPECT_EQ(backend->WindowPixel(form, 10 + 1, 10 + 13), 0xE0E0E0) << int(style);
    EXPECT_EQ(backend->WindowPixel(form, 10 + 2, 10 + 13), 0xE0E0E0) << int(style);
    delete after;
    delete other;
    (void)before;
  }
}

}  // namespace
}  // namespace kx::testing
