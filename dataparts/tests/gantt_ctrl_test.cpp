// The Gantt chart control: band lanes and rectangles, band painting, moving and resizing bands with the
// mouse, the current-date marker and its autoscroll, positions and scroll bars of the two halves, the
// wheel, the control record, design-mode presses, and rows, trees and panels that go.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "dataparts/tests/gantt_fixture.h"
#include "foundation/obj_maker.h"
#include "foundation/utilities.h"
#include "platform/clock.h"
#include "values/component_saver.h"

namespace kx::testing {
namespace {

const double kJune3 = ScaleDate(2007, 6, 3), kJune10 = ScaleDate(2007, 6, 10);

struct TMoved {
  TKxGanttBand* band;
  uint8_t mode;
};

class GanttCtrl : public GanttFixture {
 protected:
  // A band on its own row that records its OnMoved calls.
  TKxGanttBand* MovableBand(uint8_t moves) {
    TKxGanttBand* band = AddBand(AddRow("A"), kJune3, kJune10, moves);
    band->OnMoved = [this](TKxGanttBand* b, uint8_t mode) { moved.push_back({b, mode}); };
    Run();
    return band;
  }
  std::vector<TMoved> moved;
};

TEST_F(GanttCtrl, StartsWithTheDocumentedLook) {
  EXPECT_EQ(Chart().HeaderHeight(), 40);
  EXPECT_EQ(Tree().HeaderHeight(), 40);
  EXPECT_EQ(Chart().StartDate(), ScaleDate(2007, 6, 1));
  EXPECT_EQ(Chart().EndDate(), ScaleDate(2008, 3, 5));
  EXPECT_EQ(Chart().ScalePreset(), tsDays);
  EXPECT_EQ(Chart().CurDateColor(), 0xC0C0C0);
  EXPECT_FALSE(Chart().MarkerMovable());
  EXPECT_TRUE(Chart().StripedRows());
  EXPECT_TRUE(Tree().StripedRows());
  EXPECT_TRUE(Tree().RowSelect());
  ASSERT_EQ(Tree().GetColumnCount(), 1);
  EXPECT_EQ(Tree().GetColumn(0)->Width(), 200);
  EXPECT_FALSE(Tree().VertScrollBar().Visible());
  EXPECT_EQ(Chart().Options() & kpoFocusable, kpoFocusable);
  EXPECT_EQ(ctrl->Spacer().GetStoredPosition(), 3000);
  // Both rows of tsDays share the finer row's resolution.
  EXPECT_EQ(Chart().UpperScale().DayPixels(), Chart().LowerScale().DayPixels());
}

// Three automatic bands of a 24-pixel row: lanes of trunc(24 / 3 × 0.75) = 6 pixels, 2 apart, centred.
TEST_F(GanttCtrl, AutomaticBandsShareTheRowInLanes) {
  TKxGanttTreeItem* row = AddRow("A");
  TKxGanttBand* bands[3];
  for (auto& b : bands) b = AddBand(row, kJune3, kJune10);
  Run();
  const int expected[3][2] = {{1, 7}, {9, 15}, {17, 23}};
  for (int i = 0; i < 3; ++i) {
    TRect r;
    bands[i]->GetRect(r);
    EXPECT_EQ(r.Top, expected[i][0]) << i;
    EXPECT_EQ(r.Bottom, expected[i][1]) << i;
    EXPECT_EQ(r.Left, Chart().LowerScale().DateToX(kJune3));
    EXPECT_EQ(r.Right, Chart().LowerScale().DateToX(kJune10));
  }
  // One band alone takes 75 % of the row, centred.
  TKxGanttTreeItem* single = AddRow("B");
  TKxGanttBand* alone = AddBand(single, kJune3, kJune10);
  TRect r;
  alone->GetRect(r);
  EXPECT_EQ(r.Top, 3);
  EXPECT_EQ(r.Bottom, 21);
  // The panel rectangle is the same moved to the row's place on the chart.
  const TRect chart = Chart().ChartRectOf(single);
  EXPECT_EQ(chart.Top, Chart().RowsArea().Top + 24);
  EXPECT_EQ(alone->PanelRect(), r.Offset(chart.Left, chart.Top));
}

TEST_F(GanttCtrl, ExplicitPercentagesAndAtLeastOnePixel) {
  TKxGanttBand* band = AddBand(AddRow("A"), kJune3, kJune10);
  struct TCase {
    int32_t top, bottom;
    int32_t expectTop, expectBottom;
  };
  for (const TCase& c : {TCase{25, 75, 6, 18}, TCase{50, 50, 12, 13}, TCase{90, 10, 21, 22}, TCase{0, 100, 0, 24}}) {
    band->SetVerticalRange(c.top, c.bottom);
    TRect r;
    band->GetRect(r);
    EXPECT_EQ(r.Top, c.expectTop) << c.top << "-" << c.bottom;
    EXPECT_EQ(r.Bottom, c.expectBottom) << c.top << "-" << c.bottom;
  }
  // A row without height still gives its bands one pixel.
  Tree().SetItemHeight(0);
  auto* empty = TKxTreeItem::CreateIn<TKxGanttTreeItem>(&Tree());
  TKxGanttBand* flat = AddBand(empty, kJune3, kJune10);
  Run();
  TRect r;
  flat->GetRect(r);
  EXPECT_EQ(r.Bottom - r.Top, 1);
}

TEST_F(GanttCtrl, BandsArePaintedWithARaisedEdgeAndTheirLabels) {
  TKxGanttBand* band = AddBand(AddRow("A"), kJune3, kJune10);
  band->SetColor(0x3060C0);
  band->SetVerticalRange(10, 90);
  band->Label().SetText("Label");
  Run();
  const TRect r = band->PanelRect();
  const int y = (r.Top + r.Bottom) / 2;
  EXPECT_EQ(ChartPixel({r.Left + r.Width() / 2, y}), 0x3060C0);
  EXPECT_EQ(ChartPixel({r.Left + 1, y}), ShiftColor(0x3060C0, 150));
  EXPECT_EQ(ChartPixel({r.Right - 2, y}), ShiftColor(0x3060C0, -100));
  EXPECT_EQ(ChartPixel({r.Left + r.Width() / 2, r.Top + 1}), ShiftColor(0x3060C0, 150));
  // The label stands right of the band at first, then left of it.
  auto dark = [&](int l, int r2) {
    int n = 0;
    for (int x = l; x < r2; ++x)
      for (int yy = r.Top; yy < r.Bottom; ++yy) n += (ChartPixel({x, yy}) & 0xFF) < 0x60;
    return n;
  };
  const TRect right = band->LabelRect(Chart().MeasureCanvas(), r);
  EXPECT_EQ(right.Left, r.Right);
  EXPECT_GT(dark(right.Left, right.Right), 10);
  band->SetLabelPlace(kGanttLabelLeft);
  Run();
  const TRect left = band->LabelRect(Chart().MeasureCanvas(), r);
  EXPECT_EQ(left.Right, r.Left);
  EXPECT_GT(dark(left.Left, left.Right), 10);
  EXPECT_EQ(dark(right.Left, right.Right), 0);  // the old label place was repainted
  // Highlighted (the mouse over it) the band is 20 lighter.
  band->SetHighlighted(true);
  Run();
  EXPECT_EQ(ChartPixel({r.Left + r.Width() / 2, y}), ShiftColor(0x3060C0, 20));
}

TEST_F(GanttCtrl, ABandsLabelGrowsWithTheChartsScale) {
  // The label's own font is the band's (at the plain resolution); scaled by two, the chart draws it at
  // its own resolution, as large as its rows and scale texts have grown.
  TKxGanttBand* band = AddBand(AddRow("A"), kJune3, kJune10);
  band->Label().SetText("Label");
  Run();
  const TRect plain = band->LabelRect(Chart().MeasureCanvas(), band->PanelRect());
  ASSERT_GT(plain.Height(), 0);
  form->ScaleBy(2, 1);
  Run();
  ASSERT_EQ(Chart().Font().PixelsPerInch(), 2 * platform::kDefaultPixelsPerInch);
  const TRect scaled = band->LabelRect(Chart().MeasureCanvas(), band->PanelRect());
  EXPECT_GE(scaled.Height(), 2 * plain.Height() - 2);
  EXPECT_GE(scaled.Width(), 2 * plain.Width() - 4);
  EXPECT_EQ(band->Label().Font()->Size(), 8);  // the band's own size stays as set
}

TEST_F(GanttCtrl, AnEndBeforeTheStartIsDrawnBetweenTheTwo) {
  TKxGanttBand* band = AddBand(AddRow("A"), kJune10, kJune3);
  band->SetColor(0x0000C0);
  Run();
  TRect r;
  band->GetRect(r);
  EXPECT_GT(r.Left, r.Right);  // as computed
  const TRect p = band->PanelRect();
  EXPECT_LT(p.Left, p.Right);
  EXPECT_EQ(ChartPixel({(p.Left + p.Right) / 2, (p.Top + p.Bottom) / 2}), 0x0000C0);
}

TEST_F(GanttCtrl, AClickWithoutMovingChangesNoDateAndFiresNoMoved) {
  TKxGanttBand* band = MovableBand(kGanttMoveBoth);
  backend->Click(OnScreen(InBand(band, 60)));
  Run();
  EXPECT_EQ(band->StartDate(), kJune3);
  EXPECT_EQ(band->EndDate(), kJune10);
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(band->CaptureCount(), 0);
  EXPECT_EQ(Chart().CaptureRow(), nullptr);
  EXPECT_EQ(Chart().FocusedElement(), band);  // the press focused it
}

// With only the left edge allowed, a grab anywhere but the right 10 pixels moves the left edge; the
// right 10 pixels start no drag.
TEST_F(GanttCtrl, WithOnlyTheLeftEdgeAllowedTheRightZoneStartsNoDrag) {
  TKxGanttBand* band = MovableBand(kGanttMoveLeft);
  const TRect before = band->PanelRect();
  Drag(InBand(band, 60), 30);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].band, band);
  EXPECT_EQ(moved[0].mode, kGanttMoveLeft);
  EXPECT_EQ(band->StartDate(), Chart().PanelXToDate(before.Left + 30));
  EXPECT_NEAR(band->StartDate(), kJune3 + 30 * Pixel(), Pixel());
  EXPECT_EQ(band->EndDate(), kJune10);
  EXPECT_EQ(band->DragMode(), 0);

  Drag(InBand(band, -5), 30);
  EXPECT_EQ(moved.size(), 1u);
  EXPECT_NEAR(band->StartDate(), kJune3 + 30 * Pixel(), Pixel());
  EXPECT_EQ(band->EndDate(), kJune10);
  EXPECT_EQ(band->CaptureCount(), 0);
  EXPECT_EQ(Chart().CaptureRow(), nullptr);
}

TEST_F(GanttCtrl, WithBothEdgesAllowedTheZonesDecide) {
  TKxGanttBand* band = MovableBand(kGanttMoveBoth);
  const double length = kJune10 - kJune3;
  // The middle moves the whole band and keeps its length.
  Drag(InBand(band, 60), 40);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].mode, kGanttMoveBoth);
  EXPECT_NEAR(band->StartDate(), kJune3 + 40 * Pixel(), Pixel());
  EXPECT_NEAR(band->EndDate() - band->StartDate(), length, 1e-9);
  // The left 10 pixels move the start alone, the right 10 pixels the end alone (back to the left).
  const double start = band->StartDate(), end = band->EndDate();
  Drag(InBand(band, 3), -20);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[1].mode, kGanttMoveLeft);
  EXPECT_NEAR(band->StartDate(), start - 20 * Pixel(), Pixel());
  EXPECT_EQ(band->EndDate(), end);
  Drag(InBand(band, -3), -20);
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[2].mode, kGanttMoveRight);
  EXPECT_NEAR(band->EndDate(), end - 20 * Pixel(), Pixel());
}

TEST_F(GanttCtrl, ABandWithoutAllowedMovesStaysPut) {
  TKxGanttBand* band = MovableBand(0);
  Drag(InBand(band, 60), 40);
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(band->StartDate(), kJune3);
  EXPECT_EQ(band->CaptureCount(), 0);
}

TEST_F(GanttCtrl, TheDragRectangleShowsWhileTheMouseMoves) {
  TKxGanttBand* band = MovableBand(kGanttMoveBoth);
  const TPoint from = OnScreen(InBand(band, 60));
  backend->MouseMove(from);
  backend->MouseDown(from);
  backend->MouseMove({from.X + 10, from.Y});
  backend->MouseMove({from.X + 25, from.Y});
  Run();
  EXPECT_EQ(band->DragMode(), kGanttMoveBoth);
  EXPECT_EQ(band->DragRect(), band->PanelRect().Offset(25, 0));
  EXPECT_EQ(Chart().CursorKind(), kGanttCursorMove);
  // The dotted outline inverts pixels along the rectangle's top row.
  const TRect d = band->DragRect();
  int changed = 0;
  for (int x = d.Left; x < d.Right; ++x) changed += ChartPixel({x, d.Top}) != ChartPixel({x, d.Top - 4});
  EXPECT_GT(changed, d.Width() / 3);
  backend->MouseUp({from.X + 25, from.Y});
  Run();
  EXPECT_TRUE(band->DragRect().IsEmpty());
  EXPECT_EQ(band->DragMode(), 0);
}

TEST_F(GanttCtrl, AnErrorOfOnMovedDoesNotStopTheRelease) {
  TKxGanttBand* band = MovableBand(kGanttMoveBoth);
  band->OnMoved = [](TKxGanttBand*, uint8_t) { throw std::runtime_error("handler failed"); };
  Drag(InBand(band, 60), 40);
  EXPECT_NEAR(band->StartDate(), kJune3 + 40 * Pixel(), Pixel());
  EXPECT_EQ(band->DragMode(), 0);
  EXPECT_EQ(band->CaptureCount(), 0);
  EXPECT_EQ(Chart().CaptureRow(), nullptr);
}

TEST_F(GanttCtrl, AnOnMovedThatFreesTheRowEndsTheDragCleanly) {
  TKxGanttBand* band = MovableBand(kGanttMoveBoth);
  TKxGanttTreeItem* row = band->Row();
  band->OnMoved = [row](TKxGanttBand*, uint8_t) { delete row; };
  Drag(InBand(band, 60), 40);
  EXPECT_EQ(Tree().Items().Count(), 0);
  EXPECT_EQ(Chart().CaptureRow(), nullptr);
  EXPECT_EQ(Chart().HoverRow(), nullptr);
  backend->MouseMove(OnScreen({100, 60}));
  Run();
}

TEST_F(GanttCtrl, TheMarkerIsDrawnInItsColour) {
  Chart().SetCurrentDate(ScaleDate(2007, 6, 5, 12, 0));
  Chart().SetCurDateColor(0x0000FF);
  Run();
  const int x = Chart().DateToPanelX(Chart().CurrentDate());
  const int y = Chart().RowsArea().Bottom - 5;
  EXPECT_EQ(Chart().MarkerRect(), (TRect{x - 2, Chart().RowsArea().Top, x + 3, Chart().RowsArea().Bottom}));
  EXPECT_EQ(ChartPixel({x, y}), 0x0000FF);
  EXPECT_EQ(ChartPixel({x - 2, y}), 0xF0F0F0);  // the raised frame
  EXPECT_EQ(ChartPixel({x + 2, y}), 0x808080);
}

TEST_F(GanttCtrl, MarkerDragIsClampedToTheRange) {
  int changes = 0;
  Chart().OnCurrentDateChanged = [&](TObject*) { ++changes; };
  Chart().SetMarkerMovable(true);
  Chart().SetCurrentDate(ScaleDate(2007, 6, 5, 12, 0));
  Run();
  changes = 0;
  const int y = Chart().RowsArea().Bottom - 10;
  const TPoint at = OnScreen({Chart().DateToPanelX(Chart().CurrentDate()), y});
  // A press and release on the marker changes nothing.
  backend->Click(at);
  Run();
  EXPECT_EQ(Chart().CurrentDate(), ScaleDate(2007, 6, 5, 12, 0));
  EXPECT_EQ(changes, 0);
  // Far left: the start date.
  backend->MouseDown(at);
  backend->MouseMove({at.X - 1000, at.Y});
  Run();
  EXPECT_TRUE(Chart().MarkerDragging());
  EXPECT_EQ(Chart().DragDate(), Chart().StartDate());
  EXPECT_EQ(Chart().CurrentDate(), ScaleDate(2007, 6, 5, 12, 0));  // unchanged while dragging
  backend->MouseUp({at.X - 1000, at.Y});
  Run();
  EXPECT_FALSE(Chart().MarkerDragging());
  EXPECT_EQ(Chart().CurrentDate(), Chart().StartDate());
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(Chart().AutoscrollRunning());
  // Far right, near the end of the range: the end date.
  Chart().ScrollToDate(Chart().EndDate() - 5);
  Chart().SetCurrentDate(Chart().EndDate() - 3);
  Run();
  changes = 1;
  const TPoint now = OnScreen({Chart().DateToPanelX(Chart().CurrentDate()), y});
  backend->MouseDown(now);
  backend->MouseMove({now.X + 2000, now.Y});
  backend->MouseUp({now.X + 2000, now.Y});
  Run();
  EXPECT_EQ(Chart().CurrentDate(), Chart().EndDate());
  EXPECT_EQ(changes, 2);
}

TEST_F(GanttCtrl, AFixedMarkerIsNotDragged) {
  Chart().SetCurrentDate(ScaleDate(2007, 6, 5, 12, 0));
  Run();
  Drag({Chart().DateToPanelX(Chart().CurrentDate()), Chart().RowsArea().Bottom - 10}, 50);
  EXPECT_EQ(Chart().CurrentDate(), ScaleDate(2007, 6, 5, 12, 0));
}

// Held right of the chart, the marker scrolls it one small step at once and one more every 50 ms, and
// follows the pointer; back inside, the stepping stops.
TEST_F(GanttCtrl, MarkerAutoscrollStepsWhileTheMouseStaysOutside) {
  Chart().SetMarkerMovable(true);
  Chart().SetCurrentDate(ScaleDate(2007, 6, 5));
  Run();
  TKxCustomScrollBar& bar = Chart().HorzScrollBar();
  const int32_t step = bar.LineStep();
  int32_t l = 0, r = 0;
  Chart().LowerScale().CellRange(0, l, r);
  EXPECT_EQ(step, r - l);
  const TRect area = Chart().ClientPanel().GetContentRect();
  const int y = Chart().RowsArea().Bottom - 10;
  const TPoint at = OnScreen({Chart().DateToPanelX(Chart().CurrentDate()), y});
  const TPoint outside = OnScreen({area.Right + 15, y});
  backend->MouseDown(at);
  backend->MouseMove(outside);
  Run();
  EXPECT_EQ(bar.Position(), step);
  EXPECT_TRUE(Chart().AutoscrollRunning());
  backend->Advance(50);
  EXPECT_EQ(bar.Position(), 2 * step);
  backend->Advance(50);
  EXPECT_EQ(bar.Position(), 3 * step);
  // The marker stays under the pointer as the chart moves.
  EXPECT_NEAR(Chart().DragDate(), Chart().PanelXToDate(area.Right + 15), Pixel());
  backend->MouseMove(OnScreen({area.Right - 50, y}));
  Run();
  backend->Advance(50);
  EXPECT_FALSE(Chart().AutoscrollRunning());
  backend->Advance(200);
  EXPECT_EQ(bar.Position(), 3 * step);
  backend->MouseUp(OnScreen({area.Right - 50, y}));
  Run();
  EXPECT_NEAR(Chart().CurrentDate(), Chart().PanelXToDate(area.Right - 50), Pixel());
  // Held left of the chart it steps back.
  const TPoint now = OnScreen({Chart().DateToPanelX(Chart().CurrentDate()), y});
  backend->MouseDown(now);
  backend->MouseMove(OnScreen({area.Left - 10, y}));
  Run();
  backend->Advance(50);
  EXPECT_EQ(bar.Position(), step);
  backend->MouseUp(OnScreen({area.Left - 10, y}));
  Run();
  EXPECT_FALSE(Chart().AutoscrollRunning());
}

TEST_F(GanttCtrl, BandsRangeWithoutADatedBandIsNow) {
  double start = 1, end = 1;
  {
    platform::TFixedClock clock({2011, 2, 3, 4, 5, 6});
    platform::TScopedClock useClock(&clock);
    AddBand(AddRow("A"), 0, 0);
    Chart().GetBandsRange(start, end);
    const double now = ScaleDate(2011, 2, 3, 4, 5) + 6 / 86400.0;
    EXPECT_NEAR(start, now, 1e-9);
    EXPECT_NEAR(end, now, 1e-9);
  }

  // Zeros are left out; bands of collapsed rows are not shown and count for nothing.
  TKxGanttTreeItem* row = AddRow("B");
  AddBand(row, kJune3, ScaleDate(2007, 6, 12));
  AddBand(row, ScaleDate(2007, 6, 1), 0);
  TKxGanttTreeItem* hidden = AddRow("C", row);
  AddBand(hidden, ScaleDate(2000, 1, 1), ScaleDate(2030, 1, 1));
  Chart().GetBandsRange(start, end);
  EXPECT_EQ(start, ScaleDate(2007, 6, 1));
  EXPECT_EQ(end, ScaleDate(2007, 6, 12));
  row->SetExpanded(true);
  Chart().GetBandsRange(start, end);
  EXPECT_EQ(start, ScaleDate(2000, 1, 1));
  EXPECT_EQ(end, ScaleDate(2030, 1, 1));
}

TEST_F(GanttCtrl, ScrollPositionsAndDates) {
  TKxGanttPanel& chart = Chart();
  TKxCustomScrollBar& bar = chart.HorzScrollBar();
  EXPECT_EQ(bar.Max(), chart.LowerScale().TotalWidth() + 40);
  EXPECT_EQ(bar.PageSize(), chart.ClientPanel().GetContentRect().Width());
  EXPECT_EQ(chart.ScrollOffset(), -20);
  EXPECT_EQ(chart.DateToPanelX(chart.StartDate()), 20);  // the margin
  const double july = ScaleDate(2007, 7, 15);
  chart.ScrollToDate(july);
  Run();
  EXPECT_EQ(bar.Position(), chart.LowerScale().DateToX(july) + 20);
  EXPECT_NEAR(chart.GetLeftDate(), july, Pixel());
  EXPECT_EQ(chart.PanelXToDate(0), chart.GetLeftDate());
  EXPECT_EQ(chart.DateToPanelX(july), 0);
}

TEST_F(GanttCtrl, GridLinesAndStripes) {
  AddRow("A");
  AddRow("B");
  Run();
  TKxGanttPanel& chart = Chart();
  // The lower cell holding 5 June: its left edge carries a line in white darkened by 40.
  int64_t first = 0, last = 0;
  const int32_t x5 = chart.LowerScale().DateToX(ScaleDate(2007, 6, 5, 12, 0));
  chart.LowerScale().CellIndexRange(x5, x5, first, last);
  int32_t l = 0, r = 0;
  chart.LowerScale().CellRange(first, l, r);
  const int x = l - chart.ScrollOffset();
  const int below = chart.RowsArea().Bottom - 5;
  EXPECT_EQ(ChartPixel({x, below}), 0xD7D7D7);
  EXPECT_EQ(ChartPixel({x + 3, below}), 0xFFFFFF);
  // The second row is striped, the first is not.
  const int rowTop = chart.RowsArea().Top;
  EXPECT_EQ(ChartPixel({x + 3, rowTop + 24 + 12}), 0xF0F0F0);
  EXPECT_EQ(ChartPixel({x + 3, rowTop + 12}), 0xFFFFFF);
}

// The coarser header row takes the finer row's resolution, measured with the control's font: quarter
// cells are exactly three month cells wide.
TEST_F(GanttCtrl, QuarterHeaderCellsAreThreeMonthCellsWide) {
  Chart().SetScalePreset(tsMonthsQuart);
  Run();
  TScaleInfo &upper = Chart().UpperScale(), &lower = Chart().LowerScale();
  EXPECT_EQ(upper.DayPixels(), lower.DayPixels());
  // From 1 June 2007: the quarters begin in April (lower index -2), the months in June.
  for (int64_t q = -1; q <= 3; ++q) {
    int32_t ul = 0, ur = 0, ll = 0, lr = 0, unused = 0;
    upper.CellRange(q, ul, ur);
    lower.CellRange(3 * q - 2, ll, unused);
    lower.CellRange(3 * q, unused, lr);
    EXPECT_EQ(ul, ll) << q;
    EXPECT_EQ(ur, lr) << q;
  }
}

TEST_F(GanttCtrl, AnUnknownPresetLeavesTheScales) {
  TScaleInfo* upper = &Chart().UpperScale();
  TScaleInfo* lower = &Chart().LowerScale();
  for (int preset : {-1, 10, 200}) {
    Chart().SetScalePreset(preset);
    Run();
    EXPECT_EQ(&Chart().UpperScale(), upper);
    EXPECT_EQ(&Chart().LowerScale(), lower);
    EXPECT_EQ(Chart().ScalePreset(), tsDays);
  }
  Chart().SetScalePreset(tsHalfYear);
  EXPECT_NE(&Chart().UpperScale(), upper);
  EXPECT_EQ(Chart().ScalePreset(), tsHalfYear);
}

// Dates out of every range, NaN and infinities, a reversed or empty range, headers of no height and of
// any height, rows without height: every one is painted and answered without harm.
TEST_F(GanttCtrl, BadDatesAndSizesPaintWithoutHarm) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  TKxGanttTreeItem* row = AddRow("A");
  AddBand(row, nan, inf);
  AddBand(row, -inf, 1e300)->Label().SetText("far");
  Chart().SetMarkerMovable(true);
  Chart().SetCurrentDate(nan);
  EXPECT_EQ(Chart().CurrentDate(), 0);
  struct TCase {
    double start, end;
    int32_t header;
  };
  for (const TCase& c : {TCase{nan, inf, 40}, TCase{1e300, -1e300, 0}, TCase{5, 5, 100000}, TCase{-inf, inf, -7},
                         TCase{ScaleDate(2007, 6, 1), ScaleDate(2007, 6, 1, 0, 1), 40}}) {
    for (int preset = 0; preset < kScalePresetCount; ++preset) {
      Chart().SetScalePreset(preset);
      Chart().SetStartDate(c.start);
      Chart().SetEndDate(c.end);
      Chart().SetHeaderHeight(c.header);
      Run();
      EXPECT_GE(Chart().HeaderHeight(), 0);
      EXPECT_LE(Chart().HeaderHeight(), 10000);
      EXPECT_GE(Chart().HorzScrollBar().Max(), 40);
      EXPECT_LE(Chart().HorzScrollBar().Max(), kScalePixelLimit);
      Chart().ScrollToDate(inf);
      Chart().HorzScrollBar().SetPosition(Chart().HorzScrollBar().Max());
      Run();
      EXPECT_TRUE(std::isfinite(Chart().PanelXToDate(INT32_MAX)));
      EXPECT_TRUE(std::isfinite(Chart().GetLeftDate()));
      Drag({Chart().DateToPanelX(Chart().CurrentDate()), Chart().RowsArea().Bottom - 2}, 30);
    }
  }
}

// Rows scroll by moving pixels in both halves: after every scroll the window shows exactly what a whole
// new paint of both halves gives.
TEST_F(GanttCtrl, VerticalBarsFollowEachOther) {
  for (int i = 0; i < 30; ++i) AddBand(AddRow("row " + std::to_string(i)), kJune3 + i % 5, kJune10 + i % 7);
  Run();
  auto showsAWholePaint = [this] {
    const TBitmap scrolled = backend->Snapshot(form);
    Tree().ClientPanel().Invalidate();
    Chart().ClientPanel().Invalidate();
    Run();
    const TBitmap repainted = backend->Snapshot(form);
    int differing = 0;
    for (int y = 0; y < scrolled.Height(); ++y)
      for (int x = 0; x < scrolled.Width(); ++x) differing += scrolled.GetPixel(x, y) != repainted.GetPixel(x, y);
    return differing;
  };
  TKxCustomScrollBar &treeBar = Tree().VertScrollBar(), &chartBar = Chart().VertScrollBar();
  EXPECT_FALSE(treeBar.Visible());
  EXPECT_TRUE(chartBar.Visible());
  EXPECT_EQ(chartBar.Max(), treeBar.Max());
  EXPECT_EQ(chartBar.PageSize(), Chart().ClientPanel().GetContentRect().Height() - 40);
  // The chart can scroll sideways: both horizontal bars show, and the rows stay level.
  EXPECT_TRUE(Chart().HorzScrollBar().Visible());
  EXPECT_TRUE(Tree().HorzScrollBar().Visible());
  chartBar.SetPosition(48);
  Run();
  EXPECT_EQ(treeBar.Position(), 48);
  auto* third = Tree().Items().GetItem(2);
  EXPECT_EQ(Chart().ChartRectOf(third).Top, Chart().RowsArea().Top);
  EXPECT_EQ(Tree().ItemRect(third).Top, Tree().RowsArea().Top);
  EXPECT_EQ(showsAWholePaint(), 0);
  treeBar.SetPosition(101);  // not a whole number of rows: stripes and bands are cut
  Run();
  EXPECT_EQ(chartBar.Position(), 101);
  EXPECT_EQ(showsAWholePaint(), 0);
  // The wheel over the tree scrolls the tree, and the chart follows.
  backend->Wheel(Tree().ClientPanel().ClientToScreen(TPoint{20, 100}), -120);
  Run();
  EXPECT_EQ(treeBar.Position(), 101 + 3 * treeBar.LineStep());
  EXPECT_EQ(chartBar.Position(), treeBar.Position());
  EXPECT_EQ(showsAWholePaint(), 0);
  chartBar.Step(sbPageBack);
  Run();
  EXPECT_EQ(treeBar.Position(), chartBar.Position());
  EXPECT_EQ(showsAWholePaint(), 0);
}

TEST_F(GanttCtrl, TheWheelOverTheChartScrollsTheTimeAxisFirst) {
  TKxCustomScrollBar& bar = Chart().HorzScrollBar();
  const TPoint p = OnScreen({100, 100});
  backend->Wheel(p, -120);
  Run();
  EXPECT_EQ(bar.Position(), 3 * bar.LineStep());
  backend->Wheel(p, 240);
  Run();
  EXPECT_EQ(bar.Position(), 0);
  // A range that fits: the vertical bar takes the wheel.
  for (int i = 0; i < 30; ++i) AddRow("row");
  Chart().SetEndDate(Chart().StartDate() + 2);
  Run();
  backend->Wheel(p, -120);
  Run();
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(Chart().VertScrollBar().Position(), 3 * Chart().VertScrollBar().LineStep());
  EXPECT_EQ(Tree().VertScrollBar().Position(), Chart().VertScrollBar().Position());
}

TEST_F(GanttCtrl, TheRecordKeepsTheSplitterAndTheMarkerColour) {
  {
    // The defaults, byte for byte (doc/gantt_control_record.md).
    TObjMaker defaults;
    ctrl->SaveProperties(defaults);
    TComponentSaver saver(&defaults);
    EXPECT_EQ(Hex(saver.GetValue("SpacerPos")), "08 00 00 06 B8 0B 00 00");
    EXPECT_EQ(Hex(saver.GetValue("CurDateColor")), "08 00 00 06 C0 C0 C0 00");
  }
  ctrl->Spacer().SetStoredPosition(4250);
  Chart().SetCurDateColor(0x123456);
  TObjMaker maker;
  ctrl->SaveProperties(maker);
  TComponentSaver saver(&maker);
  EXPECT_EQ(ReadIntCell(saver.GetValue("SpacerPos")), 4250);
  EXPECT_EQ(ReadIntCell(saver.GetValue("CurDateColor")), 0x123456);
  auto* other = new TKxGanttTreeCtrl(form);
  other->SetParent(form);
  other->LoadProperties(maker);
  EXPECT_EQ(other->Spacer().GetStoredPosition(), 4250);
  EXPECT_EQ(other->Panel().CurDateColor(), 0x123456);
  // Keys that are absent leave the values; a stored position beyond 0..10000 is held to it; a cell of
  // another type is refused with the cell reader's error.
  TObjMaker bare;
  TComponentSaver(&bare).SetValue("SpacerPos", MakeIntCell(12345));
  other->LoadProperties(bare);
  EXPECT_EQ(other->Spacer().GetStoredPosition(), 10000);
  EXPECT_EQ(other->Panel().CurDateColor(), 0x123456);
  TObjMaker wrong;
  TComponentSaver(&wrong).SetValue("CurDateColor", MakeStrCell("red"));
  EXPECT_THROW(other->LoadProperties(wrong), EKxException);
  EXPECT_EQ(other->Panel().CurDateColor(), 0x123456);
  delete other;
}

TEST_F(GanttCtrl, ShowColumnsIsPublishedAndShowsTheTreeHeader) {
  const TPropInfo* p = TKxGanttTreeCtrl::StaticClass().Properties().Find("ShowColumns");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Default, 1);
  EXPECT_TRUE(Tree().HeaderVisible());
  ctrl->SetShowColumns(false);
  EXPECT_FALSE(Tree().HeaderVisible());
  EXPECT_EQ(p->GetOrd(*ctrl), 0);
}

TEST_F(GanttCtrl, InDesignModePressesOnThePartsGoToTheControl) {
  TKxGanttTreeItem* row = AddRow("A");
  TKxGanttBand* band = AddBand(row, kJune3, kJune10, kGanttMoveBoth);
  Run();
  SetDesignMode(true);
  ctrl->SetOptions(ctrl->Options() | kpoDesignAware | kpoDesignSelect);
  const TPoint onRow = Tree().ClientPanel().ClientToScreen(TPoint{30, Tree().ItemRect(row).Top + 5});
  backend->Click(onRow);
  Run();
  EXPECT_NE(ctrl->SizeEditor(), nullptr);
  EXPECT_EQ(Tree().GetSelectedItem(), nullptr);
  const double start = band->StartDate();
  Drag(InBand(band, 60), 40);
  EXPECT_EQ(band->StartDate(), start);
  // Without option 0x20 the parts take their presses as always (the drag above moved the selected
  // control itself, so the row is looked up again).
  SizeEditors().Clear();
  ctrl->SetOptions(ctrl->Options() & ~kpoDesignAware);
  backend->Advance(1000);
  backend->Click(Tree().ClientPanel().ClientToScreen(TPoint{30, Tree().ItemRect(row).Top + 5}));
  Run();
  EXPECT_EQ(Tree().GetSelectedItem(), row);
  EXPECT_EQ(ctrl->SizeEditor(), nullptr);
}

TEST_F(GanttCtrl, RowsAndElementsThatGoAreForgotten) {
  TKxGanttTreeItem* row = AddRow("A");
  TKxGanttBand* band = AddBand(row, kJune3, kJune10);
  Run();
  backend->MouseMove(OnScreen(InBand(band, 30)));
  Run();
  EXPECT_EQ(Chart().HoverRow(), row);
  EXPECT_EQ(row->HoverElement(), band);
  EXPECT_TRUE(band->Highlighted());
  backend->Click(OnScreen(InBand(band, 30)));
  Run();
  EXPECT_EQ(Chart().FocusedElement(), band);
  row->SetElement(0, nullptr);  // the band goes
  EXPECT_EQ(row->HoverElement(), nullptr);
  EXPECT_EQ(Chart().FocusedElement(), nullptr);
  band = AddBand(row, kJune3, kJune10);
  backend->MouseMove(OnScreen({InBand(band, 30).X, Chart().ChartRectOf(row).Top + 12}));
  Run();
  delete row;
  EXPECT_EQ(Chart().HoverRow(), nullptr);
  backend->MouseMove(OnScreen({50, 50}));
  Run();
}

// Menus and hints anchor at the focused band: the middle of its part inside the chart.
TEST_F(GanttCtrl, TheAnchorIsTheFocusedBand) {
  TKxGanttBand* band = AddBand(AddRow("A"), kJune3, kJune10);
  Run();
  const TPoint general = Chart().GetAnchorPoint();
  backend->Click(OnScreen(InBand(band, 30)));
  Run();
  ASSERT_EQ(Chart().FocusedElement(), band);
  const TRect r = band->PanelRect();
  const TPoint centre = Chart().ScreenToClient(OnScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}));
  EXPECT_EQ(Chart().GetAnchorPoint(), centre);
  // Scrolled half out of sight on the left: the middle of what is left in sight.
  Chart().HorzScrollBar().SetPosition(Chart().HorzScrollBar().Position() + r.Left + r.Width() / 2);
  Run();
  const TRect now = band->PanelRect();
  EXPECT_LT(now.Left, 0);
  EXPECT_EQ(Chart().GetAnchorPoint(), Chart().ScreenToClient(OnScreen({now.Right / 2, (now.Top + now.Bottom) / 2})));
  Chart().SetFocusedElement(nullptr);
  EXPECT_EQ(Chart().GetAnchorPoint(), general);
}

TEST_F(GanttCtrl, TheTreeTellsItsSelection) {
  int selects = 0;
  Tree().OnSelect = [&](TObject*) { ++selects; };
  TKxGanttTreeItem* a = AddRow("A");
  TKxGanttTreeItem* b = AddRow("B");
  Tree().SelectItem(a);
  Tree().SelectItem(b);
  EXPECT_EQ(selects, 2);
}

// A tree and a chart bound apart from the composite control may go in either order.
TEST_F(GanttCtrl, ATreeAndAPanelMayGoInEitherOrder) {
  for (bool treeFirst : {true, false}) {
    auto* tree = new TKxGanttTree(form);
    tree->SetBounds(0, 0, 200, 200);
    tree->SetParent(form);
    auto* chart = new TKxGanttPanel(form);
    chart->SetBounds(200, 0, 300, 200);
    chart->SetParent(form);
    chart->BindTree(tree);
    EXPECT_EQ(tree->GanttPanel(), chart);
    auto* row = TKxTreeItem::CreateIn<TKxGanttTreeItem>(tree);
    AddBand(row, kJune3, kJune10);
    Run();
    EXPECT_EQ(row->GanttPanel(), chart);
    if (treeFirst) {
      delete tree;
      EXPECT_EQ(chart->Tree(), nullptr);
      chart->Invalidate();
      Run();
      delete chart;
    } else {
      delete chart;
      EXPECT_EQ(tree->GanttPanel(), nullptr);
      EXPECT_EQ(row->GanttPanel(), nullptr);
      delete tree;
    }
    Run();
  }
}

}  // namespace
}  // namespace kx::testing
