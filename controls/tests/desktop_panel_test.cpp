// The desktop panel: a hidden-until-shown simple form whose painter, set once, paints and repaints it;
// activation does not raise it; no disabled look, no content size.
#include "controls/desktop_panel.h"

#include "controls/tests/panel_fixture.h"

namespace kx::testing {

namespace {

class DesktopPanel : public PanelFixture {
 protected:
  void TearDown() override {
    DoneFormManager();
    PanelFixture::TearDown();
  }
  // The colour the main window shows at a client point of a control.
  TColor PixelAt(TControl* c, int x, int y) {
    const TPoint p = At(c, x, y);
    return backend->WindowPixel(form, p.X - form->Left(), p.Y - form->Top());
  }
};

TEST_F(DesktopPanel, PainterIsSetOnceAndRepaintsThePanel) {
  auto* desk = Make<TKxDesktopPanel>(form, 0, 0, 300, 200);
  desk->Show();
  Run();
  TDesktopPainterImage painter, other;
  painter.SetColor2(painter.Color1());
  TKxDesktopPanel::SetDesktopPainter(desk, nullptr);  // nothing
  EXPECT_EQ(desk->DesktopPainter(), nullptr);
  TKxDesktopPanel::SetDesktopPainter(desk, &painter);
  try {
    TKxDesktopPanel::SetDesktopPainter(desk, &other);
    FAIL() << "no exception";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kPainterAlreadySet));
  }
  desk->Invalidate();
  Run();
  EXPECT_EQ(PixelAt(desk, 150, 100), 0x825500u);
  painter.SetColor1(0x00FF00);
  painter.SetColor2(0x00FF00);
  Run();
  EXPECT_EQ(PixelAt(desk, 150, 100), 0x00FF00u);
  EXPECT_EQ(painter.PrepareCount(), 2);
  EXPECT_EQ(desk->GetContentSize(), (TSize{0, 0}));
  // A change switching the disabled bit is ignored as a whole.
  desk->SetState(ssDisabled | ssHot);
  EXPECT_EQ(desk->State() & (ssDisabled | ssHot), 0);
  desk->SetState(ssHot);
  EXPECT_EQ(desk->State() & ssHot, ssHot);
  delete desk;
  painter.SetColor1(0x0000FF);  // the panel is gone: the signal reaches nobody
}

// As a form the desktop starts hidden, so nothing paints it until it is shown; shown, its painter's
// gradient fills it around the forms inside it, and activating it leaves a control over it on top.
TEST_F(DesktopPanel, ShownDesktopPaintsItsGradientAroundItsFormsAndStaysBelowItsSiblings) {
  auto* desk = Make<TKxDesktopPanel>(form, 0, 0, 400, 300);
  TDesktopPainterImage painter;
  painter.SetColor1(0x0000C0);
  painter.SetColor2(0xC00000);
  TKxDesktopPanel::SetDesktopPainter(desk, &painter);
  auto* inside = new TKxSimpleForm(desk);
  inside->SetParent(desk);
  inside->SetBounds(100, 100, 80, 60);
  inside->SetColor(clYellow);
  inside->Show();
  auto* over = Make(form, 300, 0, 100, 50);  // a sibling created later lies over the desktop
  over->SetColor(clLime);
  Run();
  EXPECT_FALSE(desk->Visible());
  EXPECT_EQ(painter.PrepareCount(), 0);
  EXPECT_EQ(desk->FormFlags() & kffNoRaise, kffNoRaise);

  desk->Show();
  Run();
  EXPECT_EQ(painter.PrepareCount(), 1);
  EXPECT_TRUE(desk->Active());  // shown, the desktop activated itself, but was not raised
  EXPECT_EQ(PixelAt(over, 50, 25), clLime);
  EXPECT_EQ(PixelAt(desk, 10, 0), 0x0000C0u);  // the top band is colour 1
  const TColor low = PixelAt(desk, 10, 290);
  EXPECT_NE(low, 0x0000C0u);  // further down the gradient has moved towards colour 2
  EXPECT_GT((low >> 16) & 0xFF, 0u);
  EXPECT_EQ(PixelAt(inside, 40, 30), clYellow);
  EXPECT_EQ(PixelAt(desk, 90, 130), PixelAt(desk, 190, 130));  // one band on both sides of the form
  EXPECT_EQ(desk->State() & ssActive, 0);  // never the active look
  // Disabled, it keeps its look.
  desk->SetEnabled(false);
  Run();
  EXPECT_EQ(desk->State() & ssDisabled, 0);
  EXPECT_EQ(PixelAt(desk, 10, 0), 0x0000C0u);
  delete desk;
}

}  // namespace
}  // namespace kx::testing
