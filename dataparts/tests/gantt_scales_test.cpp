// Time scales: first ticks, cell ranges, cell indexes and labels of the four scales and the ten
// presets, the margin left of the start (negative cells), calendar months, the matched resolution of a
// header pair, sample widths measured on a canvas, and input that must not break the arithmetic.
#include "dataparts/gantt_scales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace kx {
namespace {

// Wednesday 6 June 2007, Saturday 9 June, Sunday 10 June (day numbers from 30.12.1899).
constexpr double kWednesday = 39239, kSaturday = 39242, kSunday = 39243;

// A scale with a fixed cell width over a range, laid out.
template <class T>
std::unique_ptr<T> Laid(std::unique_ptr<T> s, int32_t cellWidth, double start, double end = 0) {
  s->FixedCellWidth = cellWidth;
  s->StartDate = start;
  s->EndDate = end ? end : start + 400;
  s->Recalc();
  return s;
}

std::pair<int32_t, int32_t> Range(TScaleInfo& s, int64_t i) {
  int32_t l = 0, r = 0;
  s.CellRange(i, l, r);
  return {l, r};
}

std::pair<int64_t, int64_t> Indexes(TScaleInfo& s, int32_t x1, int32_t x2) {
  int64_t first = 0, last = 0;
  s.CellIndexRange(x1, x2, first, last);
  return {first, last};
}

std::string Cp(std::string_view s) { return std::string(s); }

TEST(GanttScales, DatesCountFromThe30thOfDecember1899) {
  EXPECT_EQ(ScaleDate(1900, 1, 1), 2.0);  // a Monday
  EXPECT_EQ(ScaleDate(2007, 6, 6), kWednesday);
  EXPECT_EQ(ScaleDate(2007, 6, 6, 18, 0), kWednesday + 0.75);
  EXPECT_EQ(ScaleDate(1, 1, 1), kScaleMinDate);
}

// A week of tsDays from a Wednesday at 20 pixels a day: the upper cells begin on that week's Monday,
// the lower cells are single days labelled with the weekdays.
TEST(GanttScales, DaysFromAWednesdayStartOnThatWeeksMonday) {
  auto upper = Laid(std::make_unique<TScaleInfoDays>(2, 7), 140, kWednesday);
  auto lower = Laid(std::make_unique<TScaleInfoDays>(1, 1), 20, kWednesday);
  EXPECT_EQ(upper->DayPixels(), 20.0);
  EXPECT_EQ(upper->FirstTickDate(), ScaleDate(2007, 6, 4));  // Monday
  EXPECT_EQ(Indexes(*upper, 0, 139), std::make_pair(int64_t{0}, int64_t{2}));
  EXPECT_EQ(Range(*upper, 0), std::make_pair(-40, 100));
  EXPECT_EQ(upper->CellLabel(0), Cp("4 Июн 2007"_cp));
  EXPECT_EQ(upper->CellLabel(1), Cp("11 Июн 2007"_cp));

  // Lower cell 0 lies two days after the start: the start's own day has index -2.
  EXPECT_EQ(lower->FirstTickDate(), kWednesday + 2);
  EXPECT_EQ(Indexes(*lower, 0, 139), std::make_pair(int64_t{-2}, int64_t{5}));
  const char* names[] = {"Срд", "Чтв", "Птн", "Суб", "Вск", "Пнд", "Втр", "Срд"};
  for (int64_t i = -2; i <= 5; ++i) {
    EXPECT_EQ(lower->CellLabel(i), Cp(platform::Utf8ToCp1251(names[i + 2]))) << i;
    EXPECT_EQ(Range(*lower, i), std::make_pair(static_cast<int32_t>(20 * (i + 2)), static_cast<int32_t>(20 * (i + 3))));
  }
}

// A start on a Saturday or a Sunday: the first tick is the next Monday and the start lies in cell -1.
TEST(GanttScales, AWeekendStartLiesInCellMinusOne) {
  struct TCase {
    double start;
    std::pair<int32_t, int32_t> cell;
  };
  for (const TCase& c : {TCase{kSaturday, {-100, 40}}, TCase{kSunday, {-120, 20}}}) {
    auto upper = Laid(std::make_unique<TScaleInfoDays>(2, 7), 140, c.start);
    EXPECT_EQ(upper->FirstTickDate(), ScaleDate(2007, 6, 11));
    EXPECT_EQ(Indexes(*upper, 0, 0).first, -1);
    EXPECT_EQ(Range(*upper, -1), c.cell);
    EXPECT_EQ(upper->CellLabel(-1), Cp("4 Июн 2007"_cp));
  }
}

// The margin of 20 pixels left of the start holds cells of negative index on every scale; months
// too, which truncating division would count as cell 0 (and leave undrawn).
TEST(GanttScales, TheMarginLeftOfTheStartHasNegativeCells) {
  auto days = Laid(std::make_unique<TScaleInfoDays>(1, 1), 20, kSaturday);
  EXPECT_EQ(Indexes(*days, -20, -1).first, -3);
  EXPECT_EQ(days->CellLabel(-3), Cp("Птн"_cp));

  auto hours = Laid(std::make_unique<TScaleInfoHours>(0, 2), 20, kWednesday);  // 10 pixels an hour
  EXPECT_EQ(Indexes(*hours, -20, -1).first, -1);
  EXPECT_EQ(hours->CellLabel(-1), "22");

  auto minutes = Laid(std::make_unique<TScaleInfoMinutes>(), 10, kWednesday);
  EXPECT_EQ(Indexes(*minutes, -20, -1).first, -2);
  EXPECT_EQ(minutes->CellLabel(-2), "30");

  const double april = ScaleDate(2007, 4, 1);
  auto months = Laid(std::make_unique<TScaleInfoMonths>(1, 1), 28, april);  // one pixel a day
  EXPECT_EQ(Indexes(*months, -20, 0).first, -1);
  EXPECT_EQ(months->CellLabel(-1), Cp("Мар"_cp));
  EXPECT_EQ(Range(*months, -1), std::make_pair(-31, 0));
  auto quarters = Laid(std::make_unique<TScaleInfoMonths>(3, 3), 84, april);
  EXPECT_EQ(Indexes(*quarters, -20, 0).first, -1);
  EXPECT_EQ(quarters->CellLabel(-1), Cp("1 кв"_cp));
  EXPECT_EQ(Range(*quarters, -1), std::make_pair(-90, 0));
}

TEST(GanttScales, MonthCellsFollowTheCalendar) {
  auto months = Laid(std::make_unique<TScaleInfoMonths>(2, 1), 28, ScaleDate(2007, 1, 1));
  EXPECT_EQ(months->DayPixels(), 1.0);  // 28 days a month
  EXPECT_EQ(Range(*months, 1), std::make_pair(31, 59));  // February: 28
  EXPECT_EQ(Range(*months, 2), std::make_pair(59, 90));  // March: 31
  EXPECT_EQ(months->CellLabel(1), Cp("Фев 2007"_cp));
  EXPECT_EQ(months->CellLabel(12), Cp("Янв 2008"_cp));
  // A month cell is never narrower than the cell width the label asked for.
  for (int64_t i = 0; i < 24; ++i) {
    const auto [l, r] = Range(*months, i);
    EXPECT_GE(r - l, months->CellWidth());
  }
}

// The coarser row of a pair takes the finer row's pixels per day: quarter cells are then exactly three
// month cells wide (here from a start in the middle of February, so the quarters begin before it).
TEST(GanttScales, QuarterCellsAreExactlyThreeMonthCellsWide) {
  auto upper = Laid(std::make_unique<TScaleInfoMonths>(4, 3), 100, ScaleDate(2007, 2, 15));
  auto lower = Laid(std::make_unique<TScaleInfoMonths>(1, 1), 30, ScaleDate(2007, 2, 15));
  const double finer = std::max(upper->DayPixels(), lower->DayPixels());
  EXPECT_EQ(finer, 100.0 / 84);
  upper->SetDayPixels(finer);
  lower->SetDayPixels(finer);
  for (int64_t q = -2; q <= 5; ++q) {
    // Quarter q begins with January + 3q, which is lower cell 3q - 1 (the lower row begins in February).
    EXPECT_EQ(Range(*upper, q), std::make_pair(Range(*lower, 3 * q - 1).first, Range(*lower, 3 * q + 1).second)) << q;
  }
  EXPECT_EQ(upper->CellLabel(0), Cp("1 кв 2007"_cp));
}

// Every preset at Wednesday 6 June 2007 10:20: the rows, their captions and the labels of the cells that
// hold that moment.
TEST(GanttScales, TheTenPresetsBuildTheirRows) {
  struct TCase {
    TScalePreset preset;
    const char* upperCaption;
    const char* lowerCaption;
    const char* upperLabel;
    const char* lowerLabel;
  };
  const TCase cases[] = {
      {tsMinutes, "Часы", "По 15 минут", "Срд 6 Июн, 10", "15"},
      {tsHoursPrec, "Дни", "Часы", "Срд 6 Июн '07", "10"},
      {tsHours, "Дни", "Часы", "Срд 6 Июн '07", "6"},
      {tsDays, "Дни", "Дни", "4 Июн 2007", "Срд"},
      {tsDays2, "Месяцы", "Дни", "Июн 2007", "5"},
      {tsDays7, "Месяцы", "Дни", "Июн 2007", "4"},
      {tsMonthsQuart, "Месяцы", "Месяцы", "2 кв 2007", "Июн"},
      {tsMonthsHalf, "Месяцы", "Месяцы", "1 п 2007", "6"},
      {tsQuartYear, "Месяцы", "Месяцы", "2007", "2 кв"},
      {tsHalfYear, "Месяцы", "Месяцы", "2007", "1 п"},
  };
  EXPECT_EQ(std::size(cases), static_cast<std::size_t>(kScalePresetCount));
  const double moment = ScaleDate(2007, 6, 6, 10, 20);
  for (const TCase& c : cases) {
    std::unique_ptr<TScaleInfo> upper, lower;
    ASSERT_TRUE(CreateScalePair(c.preset, upper, lower)) << int(c.preset);
    for (TScaleInfo* s : {upper.get(), lower.get()}) {
      s->FixedCellWidth = 30;
      s->StartDate = moment;
      s->EndDate = moment + 30;
      s->Recalc();
    }
    EXPECT_EQ(upper->Caption(), platform::Utf8ToCp1251(c.upperCaption)) << int(c.preset);
    EXPECT_EQ(lower->Caption(), platform::Utf8ToCp1251(c.lowerCaption)) << int(c.preset);
    EXPECT_EQ(upper->CellLabel(Indexes(*upper, 0, 0).first), platform::Utf8ToCp1251(c.upperLabel)) << int(c.preset);
    EXPECT_EQ(lower->CellLabel(Indexes(*lower, 0, 0).first), platform::Utf8ToCp1251(c.lowerLabel)) << int(c.preset);
  }
}

TEST(GanttScales, APresetOutsideTheTableMakesNothing) {
  std::unique_ptr<TScaleInfo> upper = std::make_unique<TScaleInfoMinutes>(), lower;
  TScaleInfo* before = upper.get();
  for (int preset : {-1, 10, 255}) {
    EXPECT_FALSE(CreateScalePair(preset, upper, lower));
    EXPECT_EQ(upper.get(), before);
    EXPECT_EQ(lower, nullptr);
  }
}

// Labels of the kinds not covered by the presets, and kinds beyond the table.
TEST(GanttScales, LabelKinds) {
  auto days3 = Laid(std::make_unique<TScaleInfoDays>(3, 1), 30, ScaleDate(2009, 1, 5));
  EXPECT_EQ(days3->CellLabel(-2), Cp("Пнд 5 Янв '09"_cp));
  auto days0 = Laid(std::make_unique<TScaleInfoDays>(0, 1), 30, ScaleDate(2009, 1, 5));
  EXPECT_EQ(days0->CellLabel(-2), "5");
  auto hours1 = Laid(std::make_unique<TScaleInfoHours>(1, 6), 30, ScaleDate(2009, 1, 4, 23, 0));
  EXPECT_EQ(hours1->CellLabel(0), Cp("Вск 4 Янв, 18"_cp));
  EXPECT_EQ(hours1->CellLabel(1), Cp("Пнд 5 Янв, 0"_cp));
  auto months0 = Laid(std::make_unique<TScaleInfoMonths>(0, 1), 30, ScaleDate(2009, 11, 20));
  EXPECT_EQ(months0->CellLabel(0), "11");
  EXPECT_EQ(months0->CellLabel(2), "1");
  auto months5 = Laid(std::make_unique<TScaleInfoMonths>(5, 6), 30, ScaleDate(2009, 11, 20));
  EXPECT_EQ(months5->CellLabel(0), Cp("2 п"_cp));
  auto minutes = Laid(std::make_unique<TScaleInfoMinutes>(), 10, ScaleDate(2009, 1, 1, 13, 45));
  EXPECT_EQ(minutes->CellLabel(0), "45");
  EXPECT_EQ(minutes->CellLabel(1), "0");
  for (auto* s : std::initializer_list<TScaleInfo*>{new TScaleInfoHours(2, 1), new TScaleInfoDays(4, 1),
                                                    new TScaleInfoMonths(8, 1)}) {
    std::unique_ptr<TScaleInfo> owned(s);
    s->StartDate = kWednesday;
    EXPECT_EQ(s->CellLabel(0), "");
    EXPECT_EQ(s->SampleWidth(), 0);
  }
}

// Sample widths come from the canvas; a scale without a canvas or a label kind measures 0.
TEST(GanttScales, SampleWidthsAreMeasuredOnTheCanvas) {
  platform::TBitmap bitmap(10, 10);
  platform::TCanvas& canvas = bitmap.Canvas();
  TScaleInfoHours hours0(0, 1), hours1(1, 1);
  TScaleInfoMonths quarter(3, 3), quarterYear(4, 3);
  for (TScaleInfo* s : std::initializer_list<TScaleInfo*>{&hours0, &hours1, &quarter, &quarterYear}) {
    EXPECT_EQ(s->SampleWidth(), 0);
    s->Canvas = &canvas;
  }
  EXPECT_EQ(hours0.SampleWidth(), canvas.TextWidth("99"));
  EXPECT_EQ(hours1.SampleWidth(), canvas.TextWidth("WWW 99 WWW, 99"));
  EXPECT_EQ(quarterYear.SampleWidth(), canvas.TextWidth("9 кв 9999"_cp));
  EXPECT_GT(hours1.SampleWidth(), hours0.SampleWidth());
  EXPECT_GT(quarterYear.SampleWidth(), quarter.SampleWidth());
  hours1.ExtraWidth = 6;
  hours1.StartDate = kWednesday;
  hours1.Recalc();
  EXPECT_EQ(hours1.CellWidth(), canvas.TextWidth("WWW 99 WWW, 99") + 6);
  EXPECT_DOUBLE_EQ(hours1.DayPixels(), hours1.CellWidth() * 24.0);
  hours1.FixedCellWidth = 40;
  hours1.Recalc();
  EXPECT_EQ(hours1.CellWidth(), 40);
}

TEST(GanttScales, PixelsAreTruncatedTowardZero) {
  auto days = Laid(std::make_unique<TScaleInfoDays>(0, 1), 20, kWednesday, kWednesday + 10.04);
  EXPECT_EQ(days->DateToX(kWednesday - 0.03), 0);  // -0.6
  EXPECT_EQ(days->DateToX(kWednesday - 0.06), -1);  // -1.2
  EXPECT_EQ(days->DateToX(kWednesday + 0.06), 1);
  EXPECT_EQ(days->XToDate(-10), kWednesday - 0.5);
  EXPECT_EQ(days->TotalWidth(), 200);  // 200.8
}

// Input a caller may hand over: NaN and infinite dates, ranges empty or reversed, dates beyond the
// calendar, huge indexes and pixel ranges. Nothing overflows; answers stay in their bounds.
TEST(GanttScales, BadInputKeepsTheArithmeticInBounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  TScaleInfoDays days(1, 1);
  days.StartDate = nan;
  days.EndDate = inf;
  days.Recalc();  // no canvas, no fixed width: one pixel a cell
  EXPECT_EQ(days.CellWidth(), 1);
  EXPECT_GT(days.DayPixels(), 0);
  EXPECT_EQ(days.TotalWidth(), static_cast<int32_t>(kScaleMaxDate));
  days.EndDate = -inf;
  EXPECT_EQ(days.TotalWidth(), 0);
  days.EndDate = days.StartDate = 5;
  EXPECT_EQ(days.TotalWidth(), 0);

  for (TScaleInfo* s : std::initializer_list<TScaleInfo*>{new TScaleInfoMinutes(), new TScaleInfoHours(0, -5),
                                                          new TScaleInfoDays(2, 0), new TScaleInfoMonths(4, -3)}) {
    std::unique_ptr<TScaleInfo> owned(s);
    s->FixedCellWidth = 2'000'000'000;
    s->StartDate = 1e300;
    s->EndDate = -1e300;
    s->Recalc();
    EXPECT_TRUE(std::isfinite(s->DayPixels()));
    EXPECT_EQ(s->TotalWidth(), 0);
    EXPECT_LE(std::abs(s->DateToX(-inf)), kScalePixelLimit);
    EXPECT_LE(std::abs(s->DateToX(nan)), kScalePixelLimit);
    int64_t first = 0, last = 0;
    s->CellIndexRange(INT32_MIN, INT32_MAX, first, last);
    EXPECT_LE(first, last);
    for (int64_t i : {INT64_MIN, int64_t{-1}, int64_t{0}, INT64_MAX}) {
      int32_t l = 0, r = 0;
      s->CellRange(i, l, r);
      EXPECT_LE(std::abs(l), kScalePixelLimit);
      EXPECT_LE(std::abs(r), kScalePixelLimit);
      (void)s->CellLabel(i);
    }
  }
}

}  // namespace
}  // namespace kx
