#pragma once
// A grid on the shown headless form of the panel fixture, with helpers that read its pixels and drive
// it with the mouse in client-panel coordinates.
#include <vector>

#include "controls/caption_editor.h"
#include "controls/controls_init.h"
#include "controls/grid.h"
#include "controls/tests/image_panel_fixture.h"

namespace kx::testing {

class GridFixture : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
  }
  void TearDown() override {
    DoneCaptionEditor();
    ImagePanelFixture::TearDown();
  }
  // A grid whose content rectangle is `contentWidth` x `contentHeight` with `columns` columns.
  template <class T = TKxCustomGrid2>
  T* MakeGrid(int contentWidth, int contentHeight, int columns) {
    auto* g = Make<T>(form, 10, 10, contentWidth, contentHeight);
    Run();
    const TRect c = g->GetContentRect();
    g->SetBounds(10, 10, 2 * contentWidth - c.Width(), 2 * contentHeight - c.Height());
    g->SetColumnCount(columns);
    Run();
    return g;
  }
  // A pixel of the grid's client panel, from the window's image.
  TColor Pixel(TKxCustomGrid2* g, int x, int y) {
    const TPoint p = g->ClientPanel().ClientToScreen(TPoint{x, y});
    return backend->WindowPixel(form, p.X - form->Left(), p.Y - form->Top());
  }
  // Every pixel of a rectangle of the client panel, row by row.
  std::vector<TColor> Pixels(TKxCustomGrid2* g, const TRect& r) {
    std::vector<TColor> out;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) out.push_back(Pixel(g, x, y));
    return out;
  }
  static TPoint OnClient(TKxCustomGrid2* g, int x, int y) { return g->ClientPanel().ClientToScreen(TPoint{x, y}); }
};

}  // namespace kx::testing
