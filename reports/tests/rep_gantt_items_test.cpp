// The report Gantt chart's items: the time axis (pixels per day with and without automatic scale), the
// header's cells with their frames and ellipsis, the label pools across rebuilds, bands cut to the row,
// their labels, markers, grid lines and the saved keys.
#include <gtest/gtest.h>

#include "foundation/obj_maker.h"
#include "reports/rep_gantt_items.h"
#include "reports/tests/report_fixture.h"
#include "values/component_saver.h"

namespace kx::testing {
namespace {

class RepGanttItems : public ReportFixture {
 protected:
  // A row of the given width on the page, tsDays scales, the range and automatic scale given.
  template <class T>
  T* AddChart(int32_t width, double start, double end, bool autoScale, int32_t height = 100) {
    auto* item = Add<T>(page, {0, 0, width, height});
    std::unique_ptr<TScaleInfo> upper, lower;
    EXPECT_TRUE(CreateScalePair(tsDays, upper, lower));
    item->SetUpperScale(std::move(upper));
    item->SetLowerScale(std::move(lower));
    item->SetStart(start);
    item->SetEnd(end);
    item->SetAutoScale(autoScale);
    return item;
  }
  TKxReportGanttBand* AddGanttBand(TKxReportGanttItem* row, double start, double end) {
    auto* band = new TKxReportGanttBand();
    band->SetParentObject(row);
    row->AddBand(band);
    band->SetStart(start);
    band->SetEnd(end);
    return band;
  }
  static std::vector<TKxReportLabel*> PlainLabels(TKxReportItem* item) {
    std::vector<TKxReportLabel*> labels;
    for (int32_t i = 0; i < item->GetChildCount(); ++i)
      if (&item->GetChild(i)->ClassType() == &TKxReportLabel::StaticClass())
        labels.push_back(static_cast<TKxReportLabel*>(item->GetChild(i)));
    return labels;
  }
  static double Jan(int day) { return ScaleDate(2026, 1, day); }
};

TEST_F(RepGanttItems, PixelsPerDayFollowTheWidthOnlyWithAutomaticScale) {
  struct TCase {
    int32_t width;
    double start, end;
    bool autoScale;
    double pixels;
  } cases[] = {
      {500, Jan(1), Jan(11), true, 50},   // 500 / 10 days
      {500, Jan(1), Jan(21), true, 25},   // a longer range, finer
      {500, Jan(5), Jan(5), true, 1},     // equal dates
      {500, Jan(1), Jan(11), false, 80},  // the column width of a day
      {500, Jan(1), Jan(21), false, 80},  // the range changes nothing
  };
  for (const auto& c : cases) {
    auto* row = AddChart<TKxReportGanttItem>(c.width, c.start, c.end, c.autoScale);
    row->EnsureBuilt();
    EXPECT_DOUBLE_EQ(row->LowerScale()->DayPixels(), c.pixels) << c.width << " " << c.autoScale;
    EXPECT_DOUBLE_EQ(row->UpperScale()->DayPixels(), c.pixels);
    delete row;
  }
}

TEST_F(RepGanttItems, BandsAreCutToTheRowAndHiddenOutsideIt) {
  auto* row = AddChart<TKxReportGanttItem>(500, Jan(1), Jan(11), true);
  struct TCase {
    double start, end;
    TRect bounds;
  } cases[] = {
      {Jan(3), Jan(5), {100, 10, 200, 90}},  // inside: 50 a day, 10 % .. 90 % of 100
      {Jan(1), Jan(2), {0, 10, 50, 90}},
      {ScaleDate(2025, 12, 30), Jan(2), {0, 10, 50, 90}},  // starts before the range: cut
      {Jan(10), Jan(15), {450, 10, 500, 90}},              // ends after it: cut
      {Jan(12), Jan(14), {0, 0, 0, 0}},                    // wholly after: hidden
      {ScaleDate(2025, 12, 1), ScaleDate(2025, 12, 5), {0, 0, 0, 0}},
      {Jan(4), Jan(4), {0, 0, 0, 0}},  // less than one unit wide
  };
  for (const auto& c : cases) {
    auto* band = AddGanttBand(row, c.start, c.end);
    row->EnsureBuilt();
    EXPECT_EQ(band->BoundsRect(), c.bounds) << c.start << " " << c.end;
    delete band;
  }
  EXPECT_EQ(row->BandCount(), 0);  // a freed band left the list
}

TEST_F(RepGanttItems, BandLookFollowsTheModeAndItsLabelGoesInsideOrBeside) {
  auto* row = AddChart<TKxReportGanttItem>(500, Jan(1), Jan(11), true);
  auto* band = AddGanttBand(row, Jan(3), Jan(5));
  band->LabelContainer().SetText("Work");
  row->RunMode = true;
  band->SetStyle(0);
  row->Invalidate();
  row->EnsureBuilt();
  EXPECT_TRUE(band->Transparent());  // not filled in run mode
  EXPECT_EQ(band->Text(), "Work");   // inside: the band's own text
  EXPECT_TRUE(PlainLabels(row).empty());

  band->SetLabelPos(glpLeft);
  row->EnsureBuilt();
  ASSERT_EQ(row->Pool(1).size(), 1u);
  TKxReportLabel* beside = row->Pool(1)[0];
  EXPECT_EQ(band->Text(), "");
  EXPECT_EQ(beside->Text(), "Work");
  EXPECT_EQ(beside->BoundsRect().Right, 100);
  EXPECT_GT(beside->BoundsRect().Width(), 0);
  EXPECT_EQ((beside->BoundsRect().Top + beside->BoundsRect().Bottom) / 2, 50);  // centred on the band

  band->SetLabelPos(glpRight);
  row->EnsureBuilt();
  ASSERT_EQ(row->Pool(1).size(), 1u);
  EXPECT_EQ(row->Pool(1)[0], beside);  // the pool's label is reused
  EXPECT_EQ(beside->BoundsRect().Left, 200);

  band->SetLabelPos(glpInside);
  row->RunMode = false;
  row->EnsureBuilt();
  EXPECT_TRUE(row->Pool(1).empty());  // freed once no band needs it
  EXPECT_FALSE(band->Transparent());   // design mode: opaque and selectable
  EXPECT_TRUE(band->Movable);
}

TEST_F(RepGanttItems, HeaderCellsAreFramedInsideWithAnEllipsisAtTheRightEdge) {
  // Monday 5 January 2026: the week cell of the upper row starts at the item's left edge.
  auto* header = AddChart<TKxReportGanttHeader>(200, Jan(5), Jan(8), false, 50);
  header->EnsureBuilt();
  const auto& cells = header->Pool(0);
  ASSERT_EQ(cells.size(), 4u);  // one week cell; days at 0, 80, 160 (the one at 240 lies beyond)
  struct TCase {
    TRect bounds;
    uint8_t sides;
    bool ellipsis;
  } expected[] = {
      {{0, 0, 200, 25}, fsBottom, true},
      {{0, 25, 80, 50}, fsTop | fsRight, false},
      {{80, 25, 160, 50}, fsLeft | fsTop | fsRight, false},
      {{160, 25, 200, 50}, fsLeft | fsTop, true},
  };
  for (size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(cells[i]->BoundsRect(), expected[i].bounds) << i;
    EXPECT_EQ(cells[i]->FrameSides(), expected[i].sides) << i;
    EXPECT_EQ((cells[i]->TextContainer().TextStyle() & tsEllipsis) != 0, expected[i].ellipsis) << i;
    EXPECT_EQ(cells[i]->FrameWidth(), header->InnerFrameWidth());
    EXPECT_EQ(cells[i]->TextContainer().Font()->Name(), "Tahoma");
  }
  EXPECT_EQ(cells[1]->Text(), kWeekDayNames[0]);  // Monday 5 January
  EXPECT_EQ(cells[3]->Text(), kWeekDayNames[2]);
}

TEST_F(RepGanttItems, FewerCellsFreeTheSurplusAndTheRestKeepTheirPlace) {
  auto* header = AddChart<TKxReportGanttHeader>(320, Jan(5), Jan(9), false, 50);
  header->EnsureBuilt();
  const std::vector<TKxReportLabel*> before = header->Pool(0);
  ASSERT_EQ(before.size(), 5u);  // the week and four days
  EXPECT_EQ(header->GetChildCount(), 5);

  header->SetBoundsRect({0, 0, 150, 50});
  header->EnsureBuilt();
  const std::vector<TKxReportLabel*> after = header->Pool(0);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(std::vector<TKxReportLabel*>(before.begin(), before.begin() + 3), after);
  EXPECT_EQ(header->GetChildCount(), 3);  // the two surplus labels are gone
  EXPECT_EQ(after[2]->BoundsRect(), TRect(80, 25, 150, 50));
}

TEST_F(RepGanttItems, MarkerIsCentredOnItsDateAndDrawnOverTheRest) {
  auto* row = AddChart<TKxReportGanttItem>(500, Jan(1), Jan(11), true);
  auto* marker = new TKxReportGanttMarker();
  marker->SetParentObject(row);
  AddGanttBand(row, Jan(2), Jan(4));
  marker->SetDate(Jan(3));  // x 100
  row->EnsureBuilt();
  EXPECT_EQ(marker->BoundsRect(), TRect(98, 0, 103, 100));
  EXPECT_EQ(row->GetChild(row->GetChildCount() - 1), marker);
  EXPECT_FALSE(marker->Movable);
  EXPECT_EQ(marker->Color(), 255u);

  marker->SetDate(Jan(20));  // outside: hidden
  row->EnsureBuilt();
  EXPECT_EQ(marker->BoundsRect(), TRect(0, 0, 0, 0));
  marker->SetDate(Jan(1));  // at the left edge: cut
  row->EnsureBuilt();
  EXPECT_EQ(marker->BoundsRect(), TRect(0, 0, 3, 100));
}

TEST_F(RepGanttItems, GridLinesComeFirstOnlyWithAWidth) {
  auto* row = AddChart<TKxReportGanttItem>(200, Jan(5), Jan(8), false);
  auto* band = AddGanttBand(row, Jan(5), Jan(6));
  row->EnsureBuilt();
  EXPECT_TRUE(PlainLabels(row).empty());  // LinesWidth 0: no grid lines

  row->SetLinesWidth(3);
  row->EnsureBuilt();
  const auto& lines = row->Pool(0);
  ASSERT_EQ(lines.size(), 3u);  // day cells at 0, 80, 160
  for (int32_t i = 0; i < 3; ++i) EXPECT_NE(dynamic_cast<TKxReportLabel*>(row->GetChild(i)), nullptr);
  EXPECT_EQ(row->GetChild(3), band);
  for (TKxReportLabel* line : lines) {
    EXPECT_EQ(line->FrameWidth(), 3);
    EXPECT_EQ(line->FrameColor(), 0xC0C0C0u);
    EXPECT_EQ(line->FrameSides(), line->BoundsRect().Right == 200 ? 0 : fsRight) << line->BoundsRect().Left;
  }
}

TEST_F(RepGanttItems, SavedKeysRoundTripAndKeysOfOtherTypesReadAsAbsent) {
  TKxReportGanttItem row;
  row.SetLinesColor(0x123456);
  row.SetLinesWidth(4);
  row.SetColumnWidth(60);
  row.SetAutoScale(true);
  TObjMaker maker;
  row.SaveTo(maker);
  TKxReportGanttItem loaded;
  loaded.LoadFrom(maker);
  EXPECT_EQ(loaded.LinesColor(), 0x123456u);
  EXPECT_EQ(loaded.LinesWidth(), 4);
  EXPECT_EQ(loaded.ColumnWidth(), 60);
  EXPECT_TRUE(loaded.AutoScale());

  TObjMaker odd;
  TComponentSaver saver(&odd);
  saver.SetValue("LinesColor", MakeStrCell("blue"));
  saver.SetValue("ColumnWidth", MakeStrCell("wide"));
  saver.SetValue("AutoScale", MakeIntCell(7));
  TKxReportGanttItem defaults;
  defaults.LoadFrom(odd);
  EXPECT_EQ(defaults.LinesColor(), 0xC0C0C0u);
  EXPECT_EQ(defaults.ColumnWidth(), 80);
  EXPECT_FALSE(defaults.AutoScale());
  EXPECT_EQ(defaults.LinesWidth(), 0);

  TKxReportGanttBand band;
  band.SetTop(20);
  band.SetBottom(70);
  band.SetLabelPos(glpRight);
  band.SetStyle(1);
  band.LabelContainer().SetText("Label");
  TKxReportGanttMarker marker;
  marker.SetWidth(9);
  TObjMaker bandRecord, markerRecord;
  band.SaveTo(bandRecord);
  marker.SaveTo(markerRecord);
  TKxReportGanttBand band2;
  TKxReportGanttMarker marker2;
  band2.LoadFrom(bandRecord);
  marker2.LoadFrom(markerRecord);
  EXPECT_EQ(band2.BandTop(), 20);
  EXPECT_EQ(band2.BandBottom(), 70);
  EXPECT_EQ(band2.LabelPos(), glpRight);
  EXPECT_EQ(band2.Style(), 1);
  EXPECT_EQ(band2.LabelContainer().Text(), "Label");
  EXPECT_EQ(marker2.MarkerWidth(), 9);
}

}  // namespace
}  // namespace kx::testing
