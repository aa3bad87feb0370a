#pragma once
// The time scales of a Gantt chart: each TScaleInfo is one row of the chart's time header, a sequence of
// equal-step cells (quarter hours, n hours, n days or n calendar months) with a label per cell. A scale
// maps dates to pixels from its start date: x = trunc((date − start) × pixels per day), truncated
// toward zero. Cell indexes count from the cell that holds the first tick; cells before it (in the
// margin left of the start, or when the first tick falls after the start) have negative indexes, found
// by floor division for every scale.
//
// Dates are the system's date-time values: days since 30.12.1899 (2.0 is Monday 1 January 1900) with the
// time of day as the fraction. A scale holds against any input: dates are taken within 01.01.0001 ..
// 31.12.9999 (NaN counts as 30.12.1899), a cell is at least one pixel wide, pixel positions are limited
// to ±kScalePixelLimit, and an empty or reversed range has a total width of 0.
//
// A scale measures its sample label on a canvas it is given (not owned); without one the sample width is
// 0. The Gantt panel and the report Gantt chart build the same pairs through CreateScalePair.
// User-interface thread only (measuring goes through the canvas).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/kx_object.h"
#include "platform/ui/graphics.h"

namespace kx {

// The farthest pixel a scale answers, on either side of its start.
inline constexpr int32_t kScalePixelLimit = 1'000'000'000;
// The dates a scale works with: 01.01.0001 and 31.12.9999 23:59:59.
inline constexpr double kScaleMinDate = -693593.0;
inline constexpr double kScaleMaxDate = 2958465.0 + 86399.0 / 86400.0;

// The date of a calendar day and time (no range check beyond the calendar's own arithmetic).
double ScaleDate(int year, int month, int day, int hour = 0, int minute = 0);
// A date limited to kScaleMinDate .. kScaleMaxDate; NaN gives 0.
double SaneScaleDate(double date);

// The header rows the presets build (the stored values of the Gantt tree's scale setting).
enum TScalePreset : uint8_t {
  tsMinutes = 0,
  tsHoursPrec = 1,
  tsHours = 2,
  tsDays = 3,
  tsDays2 = 4,
  tsDays7 = 5,
  tsMonthsQuart = 6,
  tsMonthsHalf = 7,
  tsQuartYear = 8,
  tsHalfYear = 9,
};
inline constexpr int kScalePresetCount = 10;

inline constexpr std::string_view kWeekDayNames[7] = {"Пнд"_cp, "Втр"_cp, "Срд"_cp, "Чтв"_cp,
                                                      "Птн"_cp, "Суб"_cp, "Вск"_cp};
inline constexpr std::string_view kMonthNames[12] = {"Янв"_cp, "Фев"_cp, "Мар"_cp, "Апр"_cp, "Май"_cp, "Июн"_cp,
                                                     "Июл"_cp, "Авг"_cp, "Сен"_cp, "Окт"_cp, "Ноя"_cp, "Дек"_cp};

class TScaleInfo : public TObject {
  KX_CLASS(TScaleInfo, TObject)

 public:
  TScaleInfo() = default;

  // ---- set by the user of the scale
  // The canvas label widths are measured on (not owned; may be null).
  platform::TCanvas* Canvas = nullptr;
  double EndDate = 0;
  double StartDate = 0;
  // Pixels added to the measured sample width.
  int32_t ExtraWidth = 0;
  // When not 0, the cell width (instead of the sample width plus ExtraWidth).
  int32_t FixedCellWidth = 0;

  // ---- virtual operations, in slot order
  // The width of the widest label, measured on Canvas (0 without a canvas or without labels).
  virtual int32_t SampleWidth() = 0;
  // The date where cell 0 begins.
  virtual double FirstTick() = 0;
  // The scale's own resolution, from the cell width.
  virtual double PixelsPerDay() = 0;
  virtual std::string Caption() const = 0;
  virtual std::string CellLabel(int64_t index) = 0;
  // The pixels (from the start date) where the cell begins and where the next one begins.
  virtual void CellRange(int64_t index, int32_t& left, int32_t& right) = 0;
  // The first and last cell that the pixel range x1..x2 (from the start date) touches.
  virtual void CellIndexRange(int32_t x1, int32_t x2, int64_t& first, int64_t& last) = 0;

  // ---- computed
  // Cell width := FixedCellWidth or SampleWidth + ExtraWidth (at least 1); first tick := FirstTick;
  // pixels per day := PixelsPerDay.
  void Recalc();
  int32_t CellWidth() const { return cellWidth_; }
  double FirstTickDate() const { return firstTick_; }
  double DayPixels() const { return pixelsPerDay_; }
  // Another resolution (the panel gives both rows the finer one); a value that is not positive and
  // finite is ignored.
  void SetDayPixels(double pixels);

  // trunc((date − start) × pixels per day), limited to ±kScalePixelLimit.
  int32_t DateToX(double date) const;
  // x / pixels per day + start (the start itself while the scale has no resolution).
  double XToDate(double x) const;
  // trunc((end − start) × pixels per day), 0 for an empty or reversed range.
  int32_t TotalWidth() const;

 protected:
  double Start() const { return SaneScaleDate(StartDate); }
  // The sample's width on the canvas (0 without a canvas or for an empty sample).
  int32_t MeasureSample(std::string_view sample) const;
  // A pixel offset from a span of days, truncated toward zero and limited.
  int32_t DaysToPixels(double days) const;

 private:
  int32_t cellWidth_ = 1;
  double firstTick_ = 0;
  double pixelsPerDay_ = 1;
};

// Cells of a whole number of units (quarter hours, hours or days): a unit is 1 / unitsPerDay of a day,
// the step U is unitsPerStep units, and cell i begins at unit firstUnit + i × unitsPerStep. Counting in
// whole units keeps labels exact where the dates themselves are not.
class TScaleInfoFixedStep : public TScaleInfo {
  KX_CLASS(TScaleInfoFixedStep, TScaleInfo)

 public:
  TScaleInfoFixedStep(int32_t unitsPerDay, int32_t unitsPerStep);
  // cell width / U.
  double PixelsPerDay() override;
  void CellRange(int64_t index, int32_t& left, int32_t& right) override;
  void CellIndexRange(int32_t x1, int32_t x2, int64_t& first, int64_t& last) override;
  // The step U in days.
  double StepDays() const { return static_cast<double>(unitsPerStep_) / unitsPerDay_; }

 protected:
  // The unit where cell `index` begins.
  int64_t CellUnit(int64_t index) const;
  // floor(start / U), a little tolerant of dates stored a hair below a whole unit.
  int64_t StartStep() const;
  const int32_t unitsPerDay_;
  const int32_t unitsPerStep_;
  int64_t firstUnit_ = 0;
};

// Quarter-hour cells labelled with the minute of the hour.
class TScaleInfoMinutes : public TScaleInfoFixedStep {
  KX_CLASS(TScaleInfoMinutes, TScaleInfoFixedStep)

 public:
  TScaleInfoMinutes() : TScaleInfoFixedStep(96, 1) {}
  int32_t SampleWidth() override;
  double FirstTick() override;
  std::string Caption() const override;
  std::string CellLabel(int64_t index) override;
};

// Cells of n hours; label kinds 0 the hour, 1 "weekday day month, hour".
class TScaleInfoHours : public TScaleInfoFixedStep {
  KX_CLASS(TScaleInfoHours, TScaleInfoFixedStep)

 public:
  TScaleInfoHours(uint8_t labelKind, int32_t step);
  int32_t SampleWidth() override;
  double FirstTick() override;
  std::string Caption() const override;
  std::string CellLabel(int64_t index) override;
  uint8_t LabelKind() const { return kind_; }
  int32_t Step() const { return unitsPerStep_; }

 private:
  uint8_t kind_;
};

// Cells of n days counted from Monday 1 January 1900; label kinds 0 the day, 1 the weekday,
// 2 "day month year", 3 "weekday day month 'yy".
class TScaleInfoDays : public TScaleInfoFixedStep {
  KX_CLASS(TScaleInfoDays, TScaleInfoFixedStep)

 public:
  TScaleInfoDays(uint8_t labelKind, int32_t step);
  int32_t SampleWidth() override;
  double FirstTick() override;
  std::string Caption() const override;
  std::string CellLabel(int64_t index) override;
  uint8_t LabelKind() const { return kind_; }
  int32_t Step() const { return unitsPerStep_; }

 private:
  uint8_t kind_;
};

// Cells of n calendar months (each as wide as its days); the resolution assumes 28 days a month.
// Label kinds 0 the month number, 1 the month, 2 "month year", 3 "q кв", 4 "q кв year", 5 "h п",
// 6 "h п year", 7 the year.
class TScaleInfoMonths : public TScaleInfo {
  KX_CLASS(TScaleInfoMonths, TScaleInfo)

 public:
  TScaleInfoMonths(uint8_t labelKind, int32_t step);
  int32_t SampleWidth() override;
  double FirstTick() override;
  double PixelsPerDay() override;
  std::string Caption() const override;
  std::string CellLabel(int64_t index) override;
  void CellRange(int64_t index, int32_t& left, int32_t& right) override;
  void CellIndexRange(int32_t x1, int32_t x2, int64_t& first, int64_t& last) override;
  uint8_t LabelKind() const { return kind_; }
  int32_t Step() const { return step_; }
  // Month number year × 12 + month − 1 of a date.
  static int64_t MonthNumber(double date);
  // The date of the first day of a month number.
  static double MonthStart(int64_t month);

 private:
  // The month number where cell `index` begins.
  int64_t CellMonth(int64_t index) const;
  uint8_t kind_;
  int32_t step_;
  int64_t firstMonth_ = 0;
};

// The upper and lower header rows of a preset; false (and nothing made) for a value outside 0..9.
bool CreateScalePair(int preset, std::unique_ptr<TScaleInfo>& upper, std::unique_ptr<TScaleInfo>& lower);

}  // namespace kx
