// The desktop panel: its painter, set once, repaints it; no disabled look, no content size.
#include "controls/desktop_panel.h"

#include "controls/tests/panel_fixture.h"

namespace kx::testing {
namespace {

using DesktopPanel = PanelFixture;

TEST_F(DesktopPanel, PainterIsSetOnceAndRepaintsThePanel) {
  auto* desk = Make<TKxDesktopPanel>(form, 0, 0, 300, 200);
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
  EXPECT_EQ(backend->WindowPixel(form, At(desk, 150, 100).X - form->Left(), At(desk, 150, 100).Y - form->Top()),
            0x825500u);
  painter.SetColor1(0x00FF00);
  painter.SetColor2(0x00FF00);
  Run();
  EXPECT_EQ(backend->WindowPixel(form, At(desk, 150, 100).X - form->Left(), At(desk, 150, 100).Y - form->Top()),
            0x00FF00u);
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

}  // namespace
}  // namespace kx::testing
