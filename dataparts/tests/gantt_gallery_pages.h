#pragma once
// The Gantt pages of the data-part gallery (tools/kx_dataparts_gallery.cpp), shared with the tests that
// compare their shots and drive them in a real window.
//   "gantt_days"      three rows of bands at tsDays: one band labelled right of it, two in lanes
//                     (labels left and inside), three in lanes; the current-date marker in red.
//   "gantt_quarters"  the same at tsMonthsQuart over two years.
//   "gantt_live"      a chart to drive with the mouse: the first row's band moves and resizes freely,
//                     the second row's band only by its left edge, the marker is movable.
#include <string>

#include "dataparts/gantt_items.h"
#include "dataparts/gantt_tree_ctrl.h"
#include "platform/codepage.h"

namespace kx::gallery {

inline constexpr int kGanttPageW = 720, kGanttPageH = 200;
inline constexpr int kGanttLivePageW = 640, kGanttLivePageH = 320;
inline constexpr int kGanttMargin = 6;
inline constexpr platform::TColor kGanttLiveFreeColour = 0xC06030, kGanttLiveLeftColour = 0x3080E0;

inline TKxGanttTreeItem* AddGanttRow(TKxGanttTreeCtrl* ctrl, std::string_view text) {
  auto* row = TKxTreeItem::CreateIn<TKxGanttTreeItem>(&ctrl->Tree());
  row->SetText(text);
  return row;
}

inline TKxGanttBand* AddGanttBand(TKxGanttTreeItem* row, double start, double end, platform::TColor colour,
                                  std::string_view label = {}, uint8_t place = kGanttLabelRight) {
  TKxGanttBand* band = row->AddBand();
  band->SetStartDate(start);
  band->SetEndDate(end);
  band->SetColor(colour);
  band->Label().SetText(label);
  band->SetLabelPlace(place);
  return band;
}

inline TKxGanttTreeCtrl* MakeGanttCtrl(platform::TWinControl* view, int width, int height) {
  auto* ctrl = new TKxGanttTreeCtrl(view);
  ctrl->SetBounds(kGanttMargin, kGanttMargin, width - 2 * kGanttMargin, height - 2 * kGanttMargin);
  ctrl->SetParent(view);
  ctrl->Spacer().SetStoredPosition(2500);
  return ctrl;
}

// The same three rows at a preset: day-long bands at tsDays, month-long ones otherwise.
inline TKxGanttTreeCtrl* BuildGanttPage(platform::TWinControl* view, int preset) {
  TKxGanttTreeCtrl* ctrl = MakeGanttCtrl(view, kGanttPageW, kGanttPageH);
  TKxGanttPanel& chart = ctrl->Panel();
  const bool days = preset == tsDays;
  // A day of the first page is a month of the second.
  auto at = [days](int n) {
    return days ? ScaleDate(2007, 6, 1) + (n - 1) : ScaleDate(2007 + (n - 1) / 12, (n - 1) % 12 + 1, 1);
  };
  chart.SetScalePreset(preset);
  chart.SetStartDate(at(1));
  chart.SetEndDate(days ? ScaleDate(2007, 8, 31) : ScaleDate(2008, 12, 31));
  chart.SetCurrentDate(days ? ScaleDate(2007, 6, 8, 12, 0) : ScaleDate(2007, 5, 15));
  chart.SetCurDateColor(platform::clRed);
  ctrl->Tree().BeginUpdate();
  AddGanttBand(AddGanttRow(ctrl, "Проектирование"_cp), at(3), at(8), 0x40A040, "Эскиз"_cp, kGanttLabelRight);
  TKxGanttTreeItem* work = AddGanttRow(ctrl, "Разработка"_cp);
  AddGanttBand(work, at(6), at(12), 0xC06030, "Модули"_cp, kGanttLabelLeft);
  AddGanttBand(work, at(12), at(19), 0x3090F0, "Сборка"_cp, kGanttLabelInside);
  TKxGanttTreeItem* tests = AddGanttRow(ctrl, "Испытания"_cp);
  AddGanttBand(tests, at(2), at(6), 0x808080);
  AddGanttBand(tests, at(7), at(11), 0x2020C0);
  AddGanttBand(tests, at(12), at(16), 0x20A0A0);
  ctrl->Tree().EndUpdate();
  return ctrl;
}

inline TKxGanttTreeCtrl* BuildGanttLivePage(platform::TWinControl* view) {
  TKxGanttTreeCtrl* ctrl = MakeGanttCtrl(view, kGanttLivePageW, kGanttLivePageH);
  TKxGanttPanel& chart = ctrl->Panel();
  chart.SetStartDate(ScaleDate(2007, 6, 1));
  chart.SetEndDate(ScaleDate(2007, 12, 31));
  chart.SetCurrentDate(ScaleDate(2007, 6, 10, 12, 0));
  chart.SetCurDateColor(platform::clRed);
  chart.SetMarkerMovable(true);
  ctrl->Tree().BeginUpdate();
  AddGanttBand(AddGanttRow(ctrl, "Свободно"_cp), ScaleDate(2007, 6, 3), ScaleDate(2007, 6, 8), kGanttLiveFreeColour)
      ->AllowedMoves = kGanttMoveBoth;
  AddGanttBand(AddGanttRow(ctrl, "Левый край"_cp), ScaleDate(2007, 6, 4), ScaleDate(2007, 6, 9), kGanttLiveLeftColour)
      ->AllowedMoves = kGanttMoveLeft;
  for (int i = 0; i < 12; ++i) AddGanttRow(ctrl, std::string("Строка "_cp) + std::to_string(i + 1));
  ctrl->Tree().EndUpdate();
  return ctrl;
}

}  // namespace kx::gallery
