// Time scales: calendar arithmetic, cell ranges, cell labels and the scale pairs of the presets.
#include "dataparts/gantt_scales.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kx {

namespace {

using namespace std::chrono;

// Cell indexes and steps are held well inside 64 bits whatever a caller asks for: no date of the
// scale's range lies further than this many cells from the first tick.
constexpr int64_t kIndexLimit = 4'000'000'000LL;
// With an index of at most 4,000,000,000 and a step of at most 1,000,000 a unit number stays
// within 4e15, which fits 64 bits and is still exact as a double.
constexpr int32_t kStepLimit = 1'000'000;
constexpr int32_t kCellWidthLimit = 1'000'000;
// A date stored a hair below a whole unit (10:00 kept as 9:59:59.9999999) still counts in that unit.
constexpr double kUnitTolerance = 1e-7;

// Day numbers count from 30.12.1899, while std::chrono counts from 1970; adding kBaseDay to a day
// number gives the chrono day, subtracting it goes back.
constexpr int64_t kBaseDay = sys_days(year(1899) / December / 30).time_since_epoch().count();
constexpr int64_t kFirstDay = -693593, kLastDay = 2958465;

// C++ division rounds toward zero, which would put the days just before day 0 in the wrong step.
// Here -1 / 7 gives -1, and FloorMod(-1, 7) gives 6, so weekdays, hours and cells keep their order
// through negative numbers.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

int64_t ClampIndex(int64_t i) { return std::clamp(i, -kIndexLimit, kIndexLimit); }

// A floating cell index limited to the index range (NaN gives 0).
int64_t IndexOf(double v) {
  // The limits are applied before the cast because converting an out-of-range double to an integer
  // is undefined; NaN passes no comparison, so it is tested first.
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(v, static_cast<double>(-kIndexLimit), static_cast<double>(kIndexLimit)));
}
// The tolerance is in whatever unit v counts, here steps: 9.99999999 floors to 10, and in
// CeilIndex 10.00000001 stays 10 instead of opening another cell.
int64_t FloorIndex(double v) { return IndexOf(std::floor(v + kUnitTolerance)); }
int64_t CeilIndex(double v) { return IndexOf(std::ceil(v - kUnitTolerance)); }

struct TCivil {
  int Year;
  int Month;  // 1..12
  int Day;    // 1..31
};

TCivil CivilOfDay(int64_t day) {
  // The limit keeps the year within 1..9999 and the month within 1..12, so callers can index the
  // month names without a check.
  day = std::clamp(day, kFirstDay, kLastDay);
  const year_month_day ymd{sys_days(days(day + kBaseDay))};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// The day is only limited to 31, not to the month's length: 31 February 2023 counts on from 1
// February and becomes 3 March. The year limit stays inside what std::chrono's year can hold.
int64_t DayOfCivil(int64_t y, int m, int d) {
  y = std::clamp<int64_t>(y, -30000, 30000);
  m = std::clamp(m, 1, 12);
  d = std::clamp(d, 1, 31);
  const sys_days sd{year(static_cast<int>(y)) / month(static_cast<unsigned>(m)) / day(static_cast<unsigned>(d))};
  return sd.time_since_epoch().count() - kBaseDay;
}

// Monday 0 .. Sunday 6 (day 2, 1 January 1900, was a Monday).
int WeekDay(int64_t day) { return static_cast<int>(FloorMod(day - 2, 7)); }

std::string Num(int64_t v) { return std::to_string(v); }
std::string TwoDigits(int v) {
  // Expects a year that is not negative, as CivilOfDay gives: 2005 becomes "05".
  v %= 100;
  return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
}

// "weekday day month": the common head of the long hour and day labels.
std::string WeekDayDayMonth(int64_t day) {
  const TCivil c = CivilOfDay(day);
  return std::string(kWeekDayNames[WeekDay(day)]) + " " + Num(c.Day) + " " + std::string(kMonthNames[c.Month - 1]);
}

}  // namespace

// The time is added to the day number before 30.12.1899 too, so dates form one straight line:
// 29.12.1899 06:00 is -1 + 0.25 = -0.75.
double ScaleDate(int y, int m, int d, int hour, int minute) {
  return static_cast<double>(DayOfCivil(y, m, d)) + (hour * 60 + minute) / 1440.0;
}

double SaneScaleDate(double date) {
  if (std::isnan(date)) return 0;
  return std::clamp(date, kScaleMinDate, kScaleMaxDate);
}

// ---- TScaleInfo

void TScaleInfo::Recalc() {
  // A non-zero FixedCellWidth overrides the measured sample. The sum is taken in 64 bits so that a
  // large ExtraWidth cannot overflow, and the result is at least 1, which keeps the pixels per day
  // above zero.
  const int64_t w = FixedCellWidth != 0 ? FixedCellWidth : static_cast<int64_t>(SampleWidth()) + ExtraWidth;
  cellWidth_ = static_cast<int32_t>(std::clamp<int64_t>(w, 1, kCellWidthLimit));
  // FirstTick() also stores the first unit or month, from which the cell ranges and labels count;
  // they are out of date until this has run again after a change of the start date.
  firstTick_ = FirstTick();
  // Leaves a usable density if SetDayPixels() refuses the computed one, rather than the value of
  // an earlier layout.
  pixelsPerDay_ = 1;
  SetDayPixels(PixelsPerDay());
}

// XToDate() divides by this value, so zero, negative, infinite and NaN densities are ignored and
// the old one stays. Recalc() overwrites a density set from outside, so that must be set again
// afterwards.
void TScaleInfo::SetDayPixels(double pixels) {
  if (std::isfinite(pixels) && pixels > 0) pixelsPerDay_ = pixels;
}

int32_t TScaleInfo::DaysToPixels(double days) const {
  const double v = days * pixelsPerDay_;
  if (std::isnan(v)) return 0;
  // The cast cuts toward zero: at 10 pixels per day 0.37 days give 3 and -0.37 days give -3.
  return static_cast<int32_t>(std::clamp(v, -static_cast<double>(kScalePixelLimit), static_cast<double>(kScalePixelLimit)));
}

int32_t TScaleInfo::DateToX(double date) const { return DaysToPixels(SaneScaleDate(date) - Start()); }

// The result is not limited to the calendar range; x in the left margin gives a date before the
// start.
double TScaleInfo::XToDate(double x) const {
  if (std::isnan(x)) x = 0;
  return x / pixelsPerDay_ + Start();
}

int32_t TScaleInfo::TotalWidth() const {
  // An end date before the start gives width 0, not a negative one.
  return std::max(0, DaysToPixels(SaneScaleDate(EndDate) - Start()));
}

int32_t TScaleInfo::MeasureSample(std::string_view sample) const {
  // Without a canvas the sample counts as 0, and Recalc() falls back on ExtraWidth or 1 pixel.
  if (!Canvas || sample.empty()) return 0;
  return Canvas->TextWidth(sample);
}

// ---- fixed steps

TScaleInfoFixedStep::TScaleInfoFixedStep(int32_t unitsPerDay, int32_t unitsPerStep)
    : unitsPerDay_(unitsPerDay), unitsPerStep_(std::clamp(unitsPerStep, 1, kStepLimit)) {}

// A cell of 20 pixels holding 2 hours gives 20 * 24 / 2 = 240 pixels per day.
double TScaleInfoFixedStep::PixelsPerDay() { return static_cast<double>(CellWidth()) * unitsPerDay_ / unitsPerStep_; }

// The whole steps from day 0 to the start. With 6-hour steps a start of 1.4 days is 5.6 steps, so
// 5.
int64_t TScaleInfoFixedStep::StartStep() const {
  return FloorIndex(Start() * unitsPerDay_ / unitsPerStep_);
}

int64_t TScaleInfoFixedStep::CellUnit(int64_t index) const { return firstUnit_ + ClampIndex(index) * unitsPerStep_; }

void TScaleInfoFixedStep::CellRange(int64_t index, int32_t& left, int32_t& right) {
  index = ClampIndex(index);
  left = DaysToPixels(static_cast<double>(CellUnit(index)) / unitsPerDay_ - Start());
  // The right edge is computed as the next cell's left edge, not as left plus a width, so rounding
  // leaves no gap or overlap between neighbours.
  right = DaysToPixels(static_cast<double>(CellUnit(index + 1)) / unitsPerDay_ - Start());
}

void TScaleInfoFixedStep::CellIndexRange(int32_t x1, int32_t x2, int64_t& first, int64_t& last) {
  // Positions in steps from the first tick, counted in units so that whole dates stay whole.
  const double startUnits = Start() * unitsPerDay_ - static_cast<double>(firstUnit_);
  // Pixels become days, then units, then steps. With 2-hour steps, 240 pixels per day and a start
  // on the first tick, x = 50 is 2.5 steps: first is 2, last is 3. The last index is never before
  // the cell holding x2 and may be one past it.
  auto steps = [&](int32_t x) { return (x / DayPixels() * unitsPerDay_ + startUnits) / unitsPerStep_; };
  first = FloorIndex(steps(x1));
  last = CeilIndex(steps(x2));
}

// ---- quarter hours

int32_t TScaleInfoMinutes::SampleWidth() { return MeasureSample("99"); }

double TScaleInfoMinutes::FirstTick() {
  firstUnit_ = StartStep();
  return static_cast<double>(firstUnit_) / unitsPerDay_;
}

std::string TScaleInfoMinutes::Caption() const { return std::string("По 15 минут"_cp); }

// The units are quarter hours, so unit 41 (10:15) leaves 1 and gives "15".
std::string TScaleInfoMinutes::CellLabel(int64_t index) { return Num(FloorMod(CellUnit(index), 4) * 15); }

// ---- hours

TScaleInfoHours::TScaleInfoHours(uint8_t labelKind, int32_t step)
    : TScaleInfoFixedStep(24, step), kind_(labelKind) {}

int32_t TScaleInfoHours::SampleWidth() {
  switch (kind_) {
    case 0: return MeasureSample("99");
    case 1: return MeasureSample("WWW 99 WWW, 99");
    default: return 0;
  }
}

double TScaleInfoHours::FirstTick() {
  // Multiplying back gives an hour that is a multiple of the step: 5 steps of 6 hours are hour 30,
  // 06:00 of day 1. Steps that divide 24 therefore begin at the same hours every day.
  firstUnit_ = StartStep() * unitsPerStep_;
  return static_cast<double>(firstUnit_) / unitsPerDay_;
}

std::string TScaleInfoHours::Caption() const { return std::string("Часы"_cp); }

std::string TScaleInfoHours::CellLabel(int64_t index) {
  const int64_t hour = CellUnit(index);
  switch (kind_) {
    case 0: return Num(FloorMod(hour, 24));
    // Hour 49 is day 2, hour 1. The floor forms keep hour -1 as 23 of day -1.
    case 1: return WeekDayDayMonth(FloorDiv(hour, 24)) + ", " + Num(FloorMod(hour, 24));
    default: return {};
  }
}

// ---- days

TScaleInfoDays::TScaleInfoDays(uint8_t labelKind, int32_t step) : TScaleInfoFixedStep(1, step), kind_(labelKind) {}

int32_t TScaleInfoDays::SampleWidth() {
  switch (kind_) {
    case 0: return MeasureSample("99");
    case 1: return MeasureSample("WWW");
    case 2: return MeasureSample("99 WWW 9999");
    case 3: return MeasureSample("WWW 99 WWW '99");
    default: return 0;
  }
}

double TScaleInfoDays::FirstTick() {
  // Steps are counted from Monday 1 January 1900 (day 2): 7-day cells begin on Mondays.
  firstUnit_ = StartStep() * unitsPerStep_ + 2;
  // The first tick may lie after the start. With 7-day cells, a start on Saturday 30.12.2023
  // (45290) gives Monday 45292, and the Saturday falls in cell -1.
  return static_cast<double>(firstUnit_);
}

std::string TScaleInfoDays::Caption() const { return std::string("Дни"_cp); }

std::string TScaleInfoDays::CellLabel(int64_t index) {
  const int64_t day = CellUnit(index);
  const TCivil c = CivilOfDay(day);
  switch (kind_) {
    case 0: return Num(c.Day);
    case 1: return std::string(kWeekDayNames[WeekDay(day)]);
    case 2: return Num(c.Day) + " " + std::string(kMonthNames[c.Month - 1]) + " " + Num(c.Year);
    case 3: return WeekDayDayMonth(day) + " '" + TwoDigits(c.Year);
    default: return {};
  }
}

// ---- months

TScaleInfoMonths::TScaleInfoMonths(uint8_t labelKind, int32_t step)
    : kind_(labelKind), step_(std::clamp(step, 1, kStepLimit)) {}

// Months are numbered year * 12 + month - 1, so January 2024 is 24288. The floor takes a time of
// day back to its own day for negative dates as well.
int64_t TScaleInfoMonths::MonthNumber(double date) {
  const TCivil c = CivilOfDay(static_cast<int64_t>(std::floor(SaneScaleDate(date))));
  return static_cast<int64_t>(c.Year) * 12 + c.Month - 1;
}

double TScaleInfoMonths::MonthStart(int64_t month) {
  // Limits to January 0001 .. December 9999; months further out fall on the same start, so their
  // cells have zero width.
  month = std::clamp<int64_t>(month, 12, 9999 * 12 + 11);
  return static_cast<double>(DayOfCivil(FloorDiv(month, 12), static_cast<int>(FloorMod(month, 12)) + 1, 1));
}

int32_t TScaleInfoMonths::SampleWidth() {
  switch (kind_) {
    case 0: return MeasureSample("99");
    case 1: return MeasureSample("WWW");
    case 2: return MeasureSample("WWW 9999");
    case 3: return MeasureSample("9 кв"_cp);
    case 4: return MeasureSample("9 кв 9999"_cp);
    case 5: return MeasureSample("9 п"_cp);
    case 6: return MeasureSample("9 п 9999"_cp);
    case 7: return MeasureSample("9999");
    default: return 0;
  }
}

double TScaleInfoMonths::FirstTick() {
  // Aligns to multiples of the step: with step 3, May 2024 (24292) goes back to 24291, April, the
  // start of its quarter.
  firstMonth_ = FloorDiv(MonthNumber(Start()), step_) * step_;
  return MonthStart(firstMonth_);
}

// Counts 28 days, the shortest month, so that a sample fits every cell: a 56-pixel cell gives 2
// pixels per day and January takes 62.
double TScaleInfoMonths::PixelsPerDay() { return CellWidth() / (28.0 * step_); }

std::string TScaleInfoMonths::Caption() const { return std::string("Месяцы"_cp); }

int64_t TScaleInfoMonths::CellMonth(int64_t index) const { return firstMonth_ + ClampIndex(index) * step_; }

std::string TScaleInfoMonths::CellLabel(int64_t index) {
  const int64_t m = CellMonth(index);
  const int64_t y = FloorDiv(m, 12);
  const int mo = static_cast<int>(FloorMod(m, 12));
  switch (kind_) {
    case 0: return Num(mo + 1);
    case 1: return std::string(kMonthNames[mo]);
    case 2: return std::string(kMonthNames[mo]) + " " + Num(y);
    // The month counts from 0 here: May is 4, so 4 / 3 + 1 is quarter 2, and below 4 / 6 + 1 is
    // half-year 1.
    case 3: return Num(mo / 3 + 1) + std::string(" кв"_cp);
    case 4: return Num(mo / 3 + 1) + std::string(" кв "_cp) + Num(y);
    case 5: return Num(mo / 6 + 1) + std::string(" п"_cp);
    case 6: return Num(mo / 6 + 1) + std::string(" п "_cp) + Num(y);
    case 7: return Num(y);
    default: return {};
  }
}

void TScaleInfoMonths::CellRange(int64_t index, int32_t& left, int32_t& right) {
  index = ClampIndex(index);
  // Edges come from real month starts, so widths follow the calendar: at 2 pixels per day February
  // 2024 has 58 pixels and March 62.
  left = DaysToPixels(MonthStart(CellMonth(index)) - Start());
  right = DaysToPixels(MonthStart(CellMonth(index + 1)) - Start());
}

void TScaleInfoMonths::CellIndexRange(int32_t x1, int32_t x2, int64_t& first, int64_t& last) {
  // Floor division: a month before the first tick (the left margin) has a negative index.
  first = FloorDiv(MonthNumber(XToDate(x1)) - firstMonth_, step_);
  // With step 3, x2 four months after the first tick gives 5 / 3 = 1, its own cell; five months
  // after gives 6 / 3 = 2, one past it. Either way the cell holding x2 is covered.
  last = FloorDiv(MonthNumber(XToDate(x2)) - firstMonth_ + 1, step_);
}

// ---- presets

bool CreateScalePair(int preset, std::unique_ptr<TScaleInfo>& upper, std::unique_ptr<TScaleInfo>& lower) {
  // The pair is built in locals and handed over only at the end, so an unknown preset leaves the
  // caller's scales as they were.
  std::unique_ptr<TScaleInfo> u, l;
  switch (preset) {
    case tsMinutes:
      u = std::make_unique<TScaleInfoHours>(1, 1);
      l = std::make_unique<TScaleInfoMinutes>();
      break;
    case tsHoursPrec:
      u = std::make_unique<TScaleInfoDays>(3, 1);
      l = std::make_unique<TScaleInfoHours>(0, 2);
      break;
    case tsHours:
      u = std::make_unique<TScaleInfoDays>(3, 1);
      l = std::make_unique<TScaleInfoHours>(0, 6);
      break;
    case tsDays:
      // The arguments are label kind and step: 7-day cells starting on Mondays, labelled with
      // their first day, over single weekdays.
      u = std::make_unique<TScaleInfoDays>(2, 7);
      l = std::make_unique<TScaleInfoDays>(1, 1);
      break;
    case tsDays2:
      u = std::make_unique<TScaleInfoMonths>(2, 1);
      l = std::make_unique<TScaleInfoDays>(0, 2);
      break;
    case tsDays7:
      // Months do not begin on Mondays as a rule, so a 7-day cell below can straddle a border of
      // the upper row.
      u = std::make_unique<TScaleInfoMonths>(2, 1);
      l = std::make_unique<TScaleInfoDays>(0, 7);
      break;
    case tsMonthsQuart:
      u = std::make_unique<TScaleInfoMonths>(4, 3);
      l = std::make_unique<TScaleInfoMonths>(1, 1);
      break;
    case tsMonthsHalf:
      u = std::make_unique<TScaleInfoMonths>(6, 6);
      l = std::make_unique<TScaleInfoMonths>(0, 1);
      break;
    case tsQuartYear:
      // Steps of 12, 6 and 3 months all align to January, so the edges of the lower cells meet the
      // year borders.
      u = std::make_unique<TScaleInfoMonths>(7, 12);
      l = std::make_unique<TScaleInfoMonths>(3, 3);
      break;
    case tsHalfYear:
      u = std::make_unique<TScaleInfoMonths>(7, 12);
      l = std::make_unique<TScaleInfoMonths>(5, 6);
      break;
    default: return false;
  }
  // The assignments free the caller's previous scales; references to them are dangling afterwards.
  upper = std::move(u);
  lower = std::move(l);
  return true;
}

}  // namespace kx
