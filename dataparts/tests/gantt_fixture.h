#pragma once
// A Gantt chart control on a shown headless form, with helpers that add rows and bands and find their
// places on the screen.
#include <string>

#include "controls/controls_init.h"
#include "controls/size_editor.h"
#include "values/kx_image.h"  // before the image fixture, which uses it
#include "controls/tests/image_panel_fixture.h"
#include "dataparts/gantt_items.h"
#include "dataparts/gantt_tree_ctrl.h"

namespace kx::testing {

class GanttFixture : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
    ctrl = new TKxGanttTreeCtrl(form);
    ctrl->SetBounds(0, 0, 580, 300);
    ctrl->SetParent(form);
    Run();
  }
  void TearDown() override {
    SetDesignMode(false);
    DoneSizeEditors();
    ImagePanelFixture::TearDown();
  }
  TKxGanttPanel& Chart() { return ctrl->Panel(); }
  TKxGanttTree& Tree() { return ctrl->Tree(); }
  TKxGanttTreeItem* AddRow(const std::string& text, TObject* parent = nullptr) {
    auto* row = TKxTreeItem::CreateIn<TKxGanttTreeItem>(parent ? parent : &Tree());
    row->SetText(text);
    return row;
  }
  TKxGanttBand* AddBand(TKxGanttTreeItem* row, double start, double end, uint8_t moves = 0) {
    TKxGanttBand* band = row->AddBand();
    band->SetStartDate(start);
    band->SetEndDate(end);
    band->AllowedMoves = moves;
    return band;
  }
  // A point of the chart's client panel on the screen.
  TPoint OnScreen(TPoint p) { return Chart().ClientPanel().ClientToScreen(p); }
  // A point of a band (client-panel coordinates): dx from its left edge (negative: from its right
  // edge), at its vertical middle.
  TPoint InBand(TKxGanttBand* band, int dx) {
    const TRect r = band->PanelRect();
    return {dx >= 0 ? r.Left + dx : r.Right + dx, (r.Top + r.Bottom) / 2};
  }
  // The colour shown at a point of the chart's client panel.
  TColor ChartPixel(TPoint p) {
    const TPoint s = OnScreen(p);
    return backend->WindowPixel(form, s.X - form->Left(), s.Y - form->Top());
  }
  // Presses at a client-panel point, moves by dx in two steps and releases there.
  void Drag(TPoint from, int dx) {
    const TPoint a = OnScreen(from);
    backend->MouseMove(a);
    backend->MouseDown(a);
    backend->MouseMove({a.X + dx / 2, a.Y});
    backend->MouseMove({a.X + dx, a.Y});
    backend->MouseUp({a.X + dx, a.Y});
    Run();
  }
  // One scale pixel's worth of days.
  double Pixel() { return 1.0 / Chart().LowerScale().DayPixels(); }

  TKxGanttTreeCtrl* ctrl = nullptr;
};

}  // namespace kx::testing
