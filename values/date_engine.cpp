/*
 * Converts dates, times and events between packed bytes, day numbers, second counts, OLE
 * automation values and text, and does calendar arithmetic on them. Day arithmetic runs through
 * the day number: PackedDateToDayNumber counts the bytes up and DateOfDayNumber splits the count
 * back, while years and months are added on the fields directly. Time units carry upwards, seconds
 * to minutes to hours to days, so their range errors come from AddDays. Clamped and fractional
 * offsets build on these additions. The mutable shared state is two atomics, the source of "now"
 * and the log channel, which lives between InitTimeEngineUnit and DoneTimeEngineUnit.
 */
#include "values/date_engine.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "foundation/conversion.h"
#include "foundation/format.h"
#include "foundation/kx_parser.h"
#include "platform/local_clock.h"

namespace kx {

const TEventEtnInf EventExactnessCaptions[7] = {
    {"Столетия"_cp}, {"Года"_cp}, {"Месяца"_cp}, {"Дни"_cp},
    {"Часы"_cp},     {"Минуты"_cp}, {"Секунды"_cp}};
constinit const TEventEtnInf EventExactnessCodes[7] = {{"С"_cp}, {"Y"}, {"M"}, {"D"}, {"HH"}, {"MM"}, {"SS"}};

namespace {

constexpr std::string_view kMonthNameForms[2][12] = {
    {"январь"_cp, "февраль"_cp, "март"_cp, "апрель"_cp, "май"_cp, "июнь"_cp, "июль"_cp,
     "август"_cp, "сентябрь"_cp, "октябрь"_cp, "ноябрь"_cp, "декабрь"_cp},
    {"января"_cp, "февраля"_cp, "марта"_cp, "апреля"_cp, "мая"_cp, "июня"_cp, "июля"_cp,
     "августа"_cp, "сентября"_cp, "октября"_cp, "ноября"_cp, "декабря"_cp}};

// Also serves as a marker: IsBelowFloor compares a caught message with this text to tell a range
// error from any other, so range errors in the year arithmetic must be raised with this very
// constant.
constexpr std::string_view kDateLimitExceeded = "попытка превысить предел даты"_cp;
constexpr std::string_view kInvalidOffset = "задано недопустимое смещение"_cp;
constexpr std::string_view kInvalidEventOffset =
    "Задано недопустимое смещение: Event=%s Count=%d Etn=%d"_cp;
constexpr std::string_view kInvalidDate = "некорректная дата"_cp;
constexpr std::string_view kTranslationError = "Ошибка перевода"_cp;
constexpr std::string_view kBaseAboveUnit = "ABase > AUnit";

// Quotient and remainder in the sense the calendar rules are written in: the quotient truncates
// toward zero and the remainder takes the sign of the dividend (as C++ does).
struct QuotRem {
  int64_t quot, rem;
};
constexpr QuotRem Divide(int64_t n, int64_t d) { return {n / d, n % d}; }

// Called on the 64-bit century before it is narrowed to a byte; without it century 256 would wrap
// to 0.
void CheckCentury(int64_t century) {
  if (century < 0 || century > 255) RaiseKxError(kDateLimitExceeded);
}

// Expects t in 0..DayLimit, which both callers check first. Each division takes off one block size
// and leaves the days inside that block, so the year is the sum of the blocks plus one, as day 0
// lies in year 1.
TPackedDate DateOfDayNumber(int32_t t) {
  // Gregorian decomposition into 400-, 100-, 4- and 1-year blocks.
  int32_t n400 = t / 146097;
  t %= 146097;
  int32_t n100 = t / 36524;
  t %= 36524;
  // A 400-year cycle is one day longer than four 100-year blocks, so its last day divides into a
  // block that does not exist and is put back into the fourth. Day 146096 gives n100 = 4 and t =
  // 0, corrected to 3 and 36524; the year step below then corrects itself as well, and the result
  // is 31.12.0400.
  if (n100 == 4) {
    n100 = 3;
    t += 36524;
  }
  const int32_t n4 = t / 1461;
  t %= 1461;
  int32_t n1 = t / 365;
  t %= 365;
  // The same case for the 366th day of a leap year: day 1460 gives n1 = 4 and t = 0, corrected to
  // 3 and 365, which is 31.12.0004 rather than a day in year 5.
  if (n1 == 4) {
    n1 = 3;
    t += 365;
  }
  const int year = n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1;
  const auto& before = date_engine_detail::kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0];
  // No month is longer than 32 days, so t / 32 never passes the month; at most one step remains.
  int month = t / 32 + 1;
  while (month < 12 && before[month] <= t) ++month;
  return MakeDate(year, month, t - before[month - 1] + 1);
}

}  // namespace

void date_engine_detail::RaiseInvalidDate() { throw ETimeLimitError(std::string(kInvalidDate)); }

// ---- Counting --------------------------------------------------------------------------------------

int MonthDayCount(int year, int month) {
  // Keeps both table reads below within the 13 running totals. The length is the difference of two
  // neighbours: February of a leap year is 60 - 31 = 29.
  if (month < 1 || month > 12) date_engine_detail::RaiseInvalidDate();
  const auto& before = date_engine_detail::kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0];
  return before[month] - before[month - 1];
}

// The span starts in year 01, so the closing year 00 decides the length: century 19 runs from
// 01.01.1901 to 01.01.2001 and has 36525 days thanks to 29.02.2000, while century 18 has 36524
// because 1900 is not a leap year.
int CenturyDayCount(int century) {
  return date_engine_detail::DaysBeforeYear((century + 1) * 100 + 1) -
         date_engine_detail::DaysBeforeYear(century * 100 + 1);
}

int MillenniumDayCount(int century) {
  const int k = century / 10;
  return date_engine_detail::DaysBeforeYear(1000 * (k + 1)) -
         date_engine_detail::DaysBeforeYear(1000 * k);
}

TPackedDate DayNumberToPackedDate(int64_t dayNumber) {
  // AddDays of the zero date, whose day number is 0.
  if (dayNumber < 0) throw ETimeLimitError("Days <= 0");
  if (dayNumber > DayLimit) throw ETimeLimitError("Days > DayLimit");
  return DateOfDayNumber(int32_t(dayNumber));
}

// Whole days are dropped by the mod 24: 90000 seconds give 01:00:00, not 25 hours.
TPackedTime SecondsToTime(int32_t seconds) {
  return {uint8_t((seconds / 3600) % 24), uint8_t((seconds / 60) % 60), uint8_t(seconds % 60)};
}

int64_t EventHours(const TEventRec& e) {
  // Widened before multiplying, because EventSeconds builds on this result and reaches about
  // 8.1e11 at the end of the range, far beyond 32 bits.
  return int64_t(PackedDateToDayNumber(e.Date)) * 24 + e.Time.Hour;
}
int64_t EventMinutes(const TEventRec& e) { return EventHours(e) * 60 + e.Time.Minute; }
int64_t EventSeconds(const TEventRec& e) { return EventMinutes(e) * 60 + e.Time.Second; }

TEventRec SecondsToEvent(int64_t count) { return AddEventSeconds(ZeroEvent, count); }

// Goes through day numbers, so a date that is not a real day still gets a consistent answer:
// 31.02.2023 gives 61, the same as 03.03.2023.
int32_t DayOfYear(TPackedDate d) {
  return PackedDateToDayNumber(d) - PackedDateToDayNumber(TPackedDate{d.Century, d.Year, 1, 1});
}

// ---- OLE automation date ---------------------------------------------------------------------------

namespace {

// Evaluates to 693593, the shift between the engine's day 0 and the automation date's day 0.
constexpr int32_t kOleBaseDay = PackedDateToDayNumber(MakeDate(1899, 12, 30));
constexpr int64_t kMsPerDay = 86400000;

// Whole days (toward zero) and the time of day in milliseconds, rounded, as the run-time splits a
// date-time value; a rounding up to a full day moves to the next day.
struct DaysAndMs {
  int64_t days;
  int64_t ms;
};
DaysAndMs SplitDateTime(double dt) {
  // Casting NaN, an infinity or a huge double to an integer is undefined, so these stop here. The
  // bound is much wider than the calendar; the exact limit is left to DayNumberToPackedDate. NaN
  // compares false with 0 and so gets the upper-limit text.
  if (!std::isfinite(dt) || std::fabs(dt) > 1e10)
    throw ETimeLimitError(dt < 0 ? "Days <= 0" : "Days > DayLimit");
  double whole = 0;
  const double frac = std::modf(dt, &whole);
  // The fraction loses its sign because it is a time of day even before the base date: -1.25
  // becomes day -1 and 21600000 ms, that is 29.12.1899 06:00.
  DaysAndMs r{static_cast<int64_t>(whole), std::llround(std::fabs(frac) * kMsPerDay)};
  if (r.ms >= kMsPerDay) {
    r.ms -= kMsPerDay;
    // The carry moves away from zero, in the direction of the whole part, since a negative value
    // counts its days backwards.
    r.days += dt < 0 ? -1 : 1;
  }
  return r;
}

[[noreturn]] void RaiseDateEncode() { throw EConvertError("Invalid argument to date encode"); }

}  // namespace

TPackedDate DateTimeToPackedDate(double dt) {
  return DayNumberToPackedDate(SplitDateTime(dt).days + kOleBaseDay);
}

double PackedDateToDateTime(TPackedDate d) {
  const int year = PackedYear(d);
  // Stricter than PackedDateToDayNumber, which would accept 31.02. The month is tested before
  // MonthDayCount is called, because that raises ETimeLimitError for a bad month instead of the
  // encoder's EConvertError.
  if (year < 1 || year > 9999 || d.Month < 1 || d.Month > 12 || d.Day < 1 ||
      d.Day > MonthDayCount(year, d.Month))
    RaiseDateEncode();
  return static_cast<double>(PackedDateToDayNumber(d) - kOleBaseDay);
}

TEventRec DateTimeToEvent(double dt) {
  // Only an exact zero is special: 0.25 still becomes 30.12.1899 06:00:00.
  if (dt == 0) return ZeroEvent;
  const DaysAndMs s = SplitDateTime(dt);
  // Milliseconds are cut, not rounded, so the time stays at or below 23:59:59 and cannot spill
  // into the next day.
  return {DayNumberToPackedDate(s.days + kOleBaseDay), SecondsToTime(int32_t(s.ms / 1000))};
}

double EventToDateTime(const TEventRec& e) {
  const double day = PackedDateToDateTime(e.Date);
  const double time = TimeToSeconds(e.Time) / 86400.0;
  // Mirrors SplitDateTime: before the base date the time is subtracted, so 29.12.1899 06:00 gives
  // -1 - 0.25 = -1.25. Adding it would give -0.75, which reads back as 30.12.1899 18:00.
  return day < 0 ? day - time : day + time;
}

TPackedTime DateTimeToTime(double dt) { return SecondsToTime(DateTimeToSeconds(dt)); }

int32_t DateTimeToSeconds(double dt) { return int32_t(SplitDateTime(dt).ms / 1000); }

int32_t DateTimeToDayNumber(double dt) {
  return PackedDateToDayNumber(DateTimeToPackedDate(dt));
}

// ---- Arithmetic ------------------------------------------------------------------------------------

TPackedDate AddYears(TPackedDate d, int64_t n) {
  if (n == 0) return d;
  // Guard the arithmetic: no count this large can stay inside 0..255 centuries.
  if (n > 100000 || n < -100000) RaiseKxError(kDateLimitExceeded);
  // Centuries and the rest are added separately. For 2024 minus 30 years the quotient is 0 and the
  // remainder -30, so y = 24 - 30 = -6 and the borrow below turns century 20, year -6 into 19 and
  // 94: 1994.
  int64_t century = d.Century + Divide(n, 100).quot;
  CheckCentury(century);
  const int64_t y = d.Year + Divide(n, 100).rem;
  century += Divide(y, 100).quot;
  CheckCentury(century);
  int64_t yearInCentury = Divide(y, 100).rem;
  if (yearInCentury < 0) {
    --century;
    CheckCentury(century);
    yearInCentury += 100;
  }
  d.Century = uint8_t(century);
  d.Year = uint8_t(yearInCentury);
  return d;
}

TPackedDate AddMonths(TPackedDate d, int64_t n) {
  if (n == 0) return d;
  d = AddYears(d, Divide(n, 12).quot);
  // Whole years are already moved, so m is the month plus a remainder of -11..11. From January, -1
  // gives m = 0.
  const int64_t m = d.Month + Divide(n, 12).rem;
  d = AddYears(d, Divide(m, 12).quot);
  const int64_t r = Divide(m, 12).rem;
  // A remainder of 0 means December of the year before, and a negative one counts back from it.
  // November 2023 plus 1 gives m = 12: the line above moves to 2024, r is 0, and this branch steps
  // back to December 2023. January 2024 minus 1 ends in the same place.
  if (r < 1) {
    d = AddYears(d, -1);
    d.Month = uint8_t(r + 12);
  } else {
    d.Month = uint8_t(r);
  }
  return d;
}

TPackedDate AddDays(TPackedDate d, int64_t n) {
  // A zero count returns the date untouched, even one that is not a real day. Any other count
  // passes through the day number and yields a real date: 31.02.2023 plus 1 is 04.03.2023.
  if (n == 0) return d;
  // n is bounded first so that the sum cannot overflow.
  const int64_t t = (n < -int64_t(DayLimit) * 4 || n > int64_t(DayLimit) * 4)
                        ? n
                        : int64_t(PackedDateToDayNumber(d)) + n;
  // An n left unadded above is far outside the range on its own, so these two tests reject it with
  // the text that matches its sign.
  if (t < 0) throw ETimeLimitError("Days <= 0");
  if (t > DayLimit) throw ETimeLimitError("Days > DayLimit");
  return DateOfDayNumber(int32_t(t));
}

TEventRec AddEventYears(const TEventRec& e, int64_t n) { return {AddYears(e.Date, n), e.Time}; }
TEventRec AddEventMonths(const TEventRec& e, int64_t n) { return {AddMonths(e.Date, n), e.Time}; }
TEventRec AddEventDays(const TEventRec& e, int64_t n) { return {AddDays(e.Date, n), e.Time}; }

namespace {

// Adds n units to a time field that holds `base` of them (hours of a day, minutes of an hour, seconds
// of a minute): whole multiples go to the next larger unit through `carry`, and a negative remainder
// borrows one of it.
template <class Carry>
TEventRec AddToTimeField(const TEventRec& e, int64_t n, int64_t base, uint8_t TPackedTime::*field, Carry carry) {
  if (n == 0) return e;
  TEventRec r = carry(e, Divide(n, base).quot);
  const int64_t v = r.Time.*field + Divide(n, base).rem;
  r = carry(r, Divide(v, base).quot);
  int64_t rest = Divide(v, base).rem;
  if (rest < 0) {
    r = carry(r, -1);
    rest += base;
  }
  r.Time.*field = uint8_t(rest);
  return r;
}

}  // namespace

TEventRec AddEventHours(const TEventRec& e, int64_t n) {
  return AddToTimeField(e, n, 24, &TPackedTime::Hour,
                        [](const TEventRec& x, int64_t days) { return TEventRec{AddDays(x.Date, days), x.Time}; });
}

// Passing AddEventHours as the carry links the chain; it ends because a carry of 0 returns its
// argument at once.
TEventRec AddEventMinutes(const TEventRec& e, int64_t n) {
  return AddToTimeField(e, n, 60, &TPackedTime::Minute, AddEventHours);
}

TEventRec AddEventSeconds(const TEventRec& e, int64_t n) {
  return AddToTimeField(e, n, 60, &TPackedTime::Second, AddEventMinutes);
}

// ---- Offsets by exactness units --------------------------------------------------------------------

namespace {

// The floor below which a negative offset of `count` (< 0) cannot go: the zero point moved forward by
// -count units. A floor beyond the engine's range means every moment lies below it.
template <class T, class F>
bool IsBelowFloor(const T& value, const T& zero, int64_t count, F offset) {
  // Negating the smallest 64-bit integer overflows, so it is answered before -count is formed.
  if (count == std::numeric_limits<int64_t>::min()) return true;
  T floor;
  try {
    floor = offset(zero, -count);
  } catch (const ETimeLimitError&) {
    return true;
  } catch (const EKxException& e) {
    // AddYears reports its limit as a plain EKxException, so only the text separates it from
    // unrelated errors, which must go on to the caller.
    if (e.Message != kDateLimitExceeded) throw;
    return true;
  }
  return value < floor;
}

void CheckDateExactness(int exactness) {
  if (exactness < 0 || exactness > 3) RaiseCaseOutOfRange("Exactness");
}

TPackedDate OffsetDateBy(TPackedDate d, int exactness, int64_t count) {
  switch (exactness) {
    case 0:
      // Bounds the count so that the multiplication by 100 cannot overflow; the exact limit is
      // then checked by AddYears.
      if (count > 100000 || count < -100000) RaiseKxError(kDateLimitExceeded);
      return AddYears(d, count * 100);
    case 1: return AddYears(d, count);
    case 2: return AddMonths(d, count);
    case 3: return AddDays(d, count);
    default: RaiseCaseOutOfRange("Exactness");
  }
}

TEventRec OffsetEventBy(const TEventRec& e, int exactness, int64_t count) {
  switch (exactness) {
    case 0: case 1: case 2: case 3: return {OffsetDateBy(e.Date, exactness, count), e.Time};
    case 4: return AddEventHours(e, count);
    case 5: return AddEventMinutes(e, count);
    case 6: return AddEventSeconds(e, count);
    default: RaiseCaseOutOfRange("Exactness");
  }
}

}  // namespace

TPackedDate OffsetDate(TPackedDate d, int exactness, bool clamp, int* status, int64_t count) {
  // Cleared before anything can raise, so the caller never sees a stale -1 after an exception.
  if (status) *status = 0;
  CheckDateExactness(exactness);
  if (count < 0 &&
      IsBelowFloor(d, ZeroDate, count, [exactness](TPackedDate z, int64_t c) {
        return OffsetDateBy(z, exactness, c);
      })) {
    if (!clamp) throw ETimeLimitError(std::string(kInvalidOffset));
    if (status) *status = -1;
    return ZeroDate;
  }
  return OffsetDateBy(d, exactness, count);
}

// Same course as OffsetDate, but the floor comparison includes the time: 01.01.0001 05:00 can go
// back 5 hours, not 6.
TEventRec OffsetEvent(const TEventRec& e, int exactness, bool clamp, int* status, int64_t count) {
  if (status) *status = 0;
  if (exactness < 0 || exactness > 6) RaiseCaseOutOfRange("Exactness");
  if (count < 0 &&
      IsBelowFloor(e, ZeroEvent, count, [exactness](const TEventRec& z, int64_t c) {
        return OffsetEventBy(z, exactness, c);
      })) {
    if (!clamp)
      throw ETimeLimitError(Format(kInvalidEventOffset, {EventToText(e), count, exactness}));
    if (status) *status = -1;
    return ZeroEvent;
  }
  return OffsetEventBy(e, exactness, count);
}

TEventRec OffsetEventFrac(const TEventRec& e, int exactness, bool clamp, int* status,
                          long double amount) {
  // A count that does not fit 64 bits is beyond every limit of the calendar.
  if (!std::isfinite(amount) || std::fabs(amount) >= 9.2e18L) {
    if (amount < 0 && clamp) {
      if (status) *status = -1;
      return ZeroEvent;
    }
    throw ETimeLimitError(std::string(amount < 0 ? kInvalidOffset : "Days > DayLimit"));
  }
  const long double whole = std::trunc(amount);
  const long double fraction = amount - whole;
  int localStatus = 0;
  // The whole part goes first. A local status is used because the caller's pointer may be null,
  // while the clamp result is needed here: a clamped event must not be moved further by the
  // fraction.
  TEventRec r = OffsetEvent(e, exactness, clamp, &localStatus, static_cast<int64_t>(whole));
  if (status) *status = localStatus;
  if (localStatus != 0) return r;
  if (fraction == 0) return r;
  // The fraction is measured on the starting moment.
  long double next = 0;
  int nextExactness = 0;
  // Picks the next finer unit and its number per current unit; a year goes straight to days. From
  // 01.01.2023 00:00, 1.5 years moves to 01.01.2024, then 0.5 * 365 = 182.5 days to 01.07.2024,
  // then 0.5 * 24 = 12 hours, giving 01.07.2024 12:00:00.
  switch (exactness) {
    case 0: next = fraction * 100; nextExactness = 1; break;
    case 1: next = fraction * YearDayCount(PackedYear(e)); nextExactness = 3; break;
    case 2: next = fraction * MonthDayCount(PackedYear(e), e.Date.Month); nextExactness = 3; break;
    case 3: next = fraction * 24; nextExactness = 4; break;
    case 4: next = fraction * 60; nextExactness = 5; break;
    case 5: next = fraction * 60; nextExactness = 6; break;
    case 6: return r;
    default: RaiseCaseOutOfRange("AEtn");
  }
  // The recursion ends at seconds, since nextExactness always grows. Here the intermediate event
  // becomes the starting moment, and the deeper call overwrites *status, so a clamp at a finer
  // unit is reported too.
  return OffsetEventFrac(r, nextExactness, clamp, status, next);
}

TPackedDate OffsetDateFrac(TPackedDate d, int exactness, bool clamp, int* status, long double amount) {
  // Starts at midnight, so any negative fraction of a day falls into the day before: 01.01.2024
  // with -0.25 days gives 31.12.2023.
  return OffsetEventFrac({d, ZeroTime}, exactness, clamp, status, amount).Date;
}

TPackedTime OffsetTimeFrac(int exactness, bool clamp, int* status, long double amount, TPackedTime t) {
  // Because the zero date is the floor, going back past midnight does not wrap: 01:00 minus 2
  // hours is 00:00 with status -1 when clamped and an error otherwise. Forward it does wrap: 23:00
  // plus 2 hours is 01:00.
  return OffsetEventFrac({ZeroDate, t}, exactness, clamp, status, amount).Time;
}

// ---- Limits ----------------------------------------------------------------------------------------

TPackedDate DateLimit(TPackedDate d, int exactness, int kind) {
  switch (kind) {
    case dlStart:
      if (exactness < 3) d.Day = 1;
      if (exactness < 2) d.Month = 1;
      if (exactness == 0) d.Year = 1;
      return d;
    case dlEnd:
      if (exactness == 0) d.Year = 99;
      if (exactness < 2) d.Month = 12;
      // Must come after the year and month are set, since the last day depends on both: 15.02.2024
      // at month exactness ends on 29.02.2024.
      if (exactness < 3) d.Day = uint8_t(MonthDayCount(PackedYear(d), d.Month));
      return d;
    default: RaiseCaseOutOfRange("Unknown Date Limit Type");
  }
}

TPackedTime TimeLimit(TPackedTime t, int exactness, int kind) {
  switch (kind) {
    case dlStart:
      if (exactness < 6) t.Second = 0;
      if (exactness < 5) t.Minute = 0;
      if (exactness < 4) t.Hour = 0;
      return t;
    case dlEnd:
      if (exactness < 6) t.Second = 59;
      if (exactness < 5) t.Minute = 59;
      if (exactness < 4) t.Hour = 23;
      return t;
    default: RaiseCaseOutOfRange("Unknown Date Limit Type");
  }
}

// One exactness serves both halves: for days or coarser the time covers the whole day, so the end
// of the month holding 15.02.2024 is 29.02.2024 23:59:59.
TEventRec EventLimit(const TEventRec& e, int exactness, int kind) {
  return {DateLimit(e.Date, exactness, kind), TimeLimit(e.Time, exactness, kind)};
}

// ---- Whole units -----------------------------------------------------------------------------------

namespace {

int32_t DayNumberOfYearStart(int year) {
  return PackedDateToDayNumber(MakeDate(year, 1, 1));
}

// Days counted inside the period below the base, for bases 0..3.
int64_t WholeDays(const TEventRec& e, int base) {
  switch (base) {
    case 0: return PackedDateToDayNumber(e.Date);
    case 1: return PackedDateToDayNumber(e.Date) - DayNumberOfYearStart(e.Date.Century * 100);
    case 2: return DayOfYear(e.Date);
    default: return e.Date.Day - 1;
  }
}

}  // namespace

int64_t WholeUnits(const TEventRec& e, int base, int unit) {
  if (base < 0 || base > 6) RaiseCaseOutOfRange("ABase");
  // Tested before the upper bound on the unit, so a unit below the base, even a negative one,
  // gives 0 and not an error.
  if (unit < base) return 0;
  if (unit > 6) {
    static constexpr std::string_view kUnitTexts[] = {"AUnit 1", "AUnit 2", "AUnit 3", "AUnit 4"};
    RaiseCaseOutOfRange(base <= 3 ? kUnitTexts[base] : "WholeUnits_Time");
  }
  // Each unit is built from the next coarser one under the same base, except days, which come from
  // the calendar because months differ in length. For 05.03.2024 09:05, base 3 and unit 4 give 4 *
  // 24 + 9 = 105 hours since the start of the month.
  if (base <= 3) {
    switch (unit) {
      case 0: return e.Date.Century;
      case 1: return base == 0 ? WholeUnits(e, 0, 0) * 100 + e.Date.Year : e.Date.Year;
      case 2: return (base <= 1 ? WholeUnits(e, base, 1) * 12 : 0) + e.Date.Month - 1;
      case 3: return WholeDays(e, base);
      case 4: return WholeUnits(e, base, 3) * 24 + e.Time.Hour;
      case 5: return WholeUnits(e, base, 4) * 60 + e.Time.Minute;
      default: return WholeUnits(e, base, 5) * 60 + e.Time.Second;
    }
  }
  // Bases 4..6 count inside one day, hour or minute.
  const int64_t h = base == 4 ? e.Time.Hour : 0;
  const int64_t m = (base <= 5 ? h * 60 + e.Time.Minute : 0);
  switch (unit) {
    case 4: return h;
    case 5: return m;
    default: return m * 60 + e.Time.Second;
  }
}

long double WholeUnitsFrac(const TEventRec& e, int base, int unit) {
  if (unit < base) RaiseKxError(kBaseAboveUnit);
  const int64_t whole = WholeUnits(e, base, unit);
  // Packed time has no part finer than a second, so there is no fraction to add.
  if (unit == 6) return static_cast<long double>(whole);
  const int year = PackedYear(e);
  TEventRec start = e;
  int64_t length = 0;
  // Sets the start of the current unit and its length in seconds. For 16.04.2024 00:00 with base 2
  // and unit 2, whole is 3, 15 of April's 30 days have passed, and the result is 3.5.
  switch (unit) {
    case 0:
      start = {MakeDate(e.Date.Century * 100, 1, 1), ZeroTime};
      length = int64_t(CenturyDayCount(e.Date.Century)) * 86400;
      break;
    case 1:
      start = {{e.Date.Century, e.Date.Year, 1, 1}, ZeroTime};
      length = int64_t(YearDayCount(year)) * 86400;
      break;
    case 2:
      start = {{e.Date.Century, e.Date.Year, e.Date.Month, 1}, ZeroTime};
      length = int64_t(MonthDayCount(year, e.Date.Month)) * 86400;
      break;
    case 3:
      start.Time = ZeroTime;
      length = 86400;
      break;
    case 4:
      start.Time.Minute = 0;
      start.Time.Second = 0;
      length = 3600;
      break;
    case 5:
      start.Time.Second = 0;
      length = 60;
      break;
    default: RaiseCaseOutOfRange("недопустимая case ветка"_cp);
  }
  const int64_t elapsed = EventSeconds(e) - EventSeconds(start);
  return static_cast<long double>(whole) +
         static_cast<long double>(elapsed) / static_cast<long double>(length);
}

// Each fraction is measured against the period its own event lies in, so a month's share depends
// on that month's length. From 01.01.2024 to 16.04.2024 is 3.5 months; the result is negative when
// b is earlier.
long double EventDiff(const TEventRec& a, const TEventRec& b, int unit) {
  return WholeUnitsFrac(b, 0, unit) - WholeUnitsFrac(a, 0, unit);
}

long double DateDiff(TPackedDate a, TPackedDate b, int unit) {
  return EventDiff({a, ZeroTime}, {b, ZeroTime}, unit);
}

long double TimeDiff(TPackedTime a, TPackedTime b, int unit) {
  // Base 4 counts within the day, so units coarser than hours raise "ABase > AUnit". From 09:30 to
  // 11:00 in hours is 11 - 9.5 = 1.5.
  return WholeUnitsFrac({ZeroDate, b}, 4, unit) - WholeUnitsFrac({ZeroDate, a}, 4, unit);
}

// ---- Checks ----------------------------------------------------------------------------------------

bool IsValidDate(TPackedDate d, bool raise) {
  // The month test must stay ahead of MonthDayCount, which raises for a bad month even when
  // `raise` is false. An unspecified month or day (255) fails here.
  const bool ok = d.Month >= 1 && d.Month <= 12 && d.Day >= 1 &&
                  d.Day <= MonthDayCount(PackedYear(d), d.Month);
  if (!ok && raise) date_engine_detail::RaiseInvalidDate();
  return ok;
}

bool IsValidTime(TPackedTime t, bool raise) {
  const bool ok = t.Hour <= 23 && t.Minute <= 59 && t.Second <= 59;
  if (!ok && raise) date_engine_detail::RaiseInvalidDate();
  return ok;
}

bool IsValidEvent(const TEventRec& e, bool raise) {
  // The time is not looked at once the date has failed.
  return IsValidDate(e.Date, raise) && IsValidTime(e.Time, raise);
}

// ---- Text ------------------------------------------------------------------------------------------

namespace {

std::string FieldText(uint8_t v) { return v == 255 ? std::string("#") : std::to_string(v); }

// A field is "#" (255) or a decimal integer; a bad integer raises EConvertError. A number outside a
// byte cannot be stored in the field and fails the reading.
bool ReadField(std::string_view token, uint8_t& out) {
  if (token == "#") {
    out = 255;
    return true;
  }
  const int32_t v = StrToInt(token);
  if (v < 0 || v > 255) return false;
  out = uint8_t(v);
  return true;
}

// Up to two characters from the end of `text`, stopping before a "#" (a final "#" alone is taken).
std::string_view TakeYearPair(std::string_view text) {
  if (text.empty()) return text;
  if (text.back() == '#') return text.substr(text.size() - 1);
  std::size_t n = 0;
  while (n < 2 && n < text.size() && text[text.size() - 1 - n] != '#') ++n;
  return text.substr(text.size() - n);
}

bool IsAllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// Splits from the right and expects non-empty text, which its caller ensures. "2024" gives year 24
// and century 20, "12024" gives 24 and 120, "20#" gives an unspecified year in century 20.
bool ReadYear(std::string_view text, TPackedDate& d) {
  const std::string_view inCentury = TakeYearPair(text);
  if (!ReadField(inCentury, d.Year)) return false;
  std::string_view rest = text.substr(0, text.size() - inCentury.size());
  if (rest.empty()) {
    d.Century = 0;
    return true;
  }
  // A year of five digits (up to 25599) keeps all of its leading digits as the century, so that
  // every year the engine writes reads back unchanged.
  const std::string_view century =
      (IsAllDigits(text) && IsAllDigits(rest)) ? rest : TakeYearPair(rest);
  return ReadField(century, d.Century);
}

bool ReadDatePartAt(TKxParser& p, TPackedDate& d) {
  const std::string& whole = p.Text();
  // Looks at the whole text, not just the rest. Without this test "9:5" would be taken as a day
  // token and raise EConvertError, and TextToEvent could not go on to read it as a time.
  if (whole.find('.') == std::string::npos && whole.find(':') != std::string::npos) return false;
  std::string token = p.ReadUntil({".", " "});
  if (token.empty() || !ReadField(token, d.Day)) return false;
  // No dot after a field ends the date successfully with the remaining fields at their defaults; a
  // dot with nothing behind it, as in "5.", is a failure.
  if (p.SkipChars(".") == 0) return true;
  token = p.ReadUntil({".", " "});
  if (token.empty() || !ReadField(token, d.Month)) return false;
  if (p.SkipChars(".") == 0) return true;
  token = p.ReadUntil({" "});
  if (token.empty()) return false;
  return ReadYear(token, d);
}

bool ReadTimePartAt(TKxParser& p, TPackedTime& t) {
  std::string token = p.ReadUntil({":", " "});
  if (token.empty() || !ReadField(token, t.Hour)) return false;
  if (p.SkipChars(":") == 0) return true;
  token = p.ReadUntil({":", " "});
  if (token.empty() || !ReadField(token, t.Minute)) return false;
  if (p.SkipChars(":") == 0) return true;
  token = p.ReadUntil({" "});
  return !token.empty() && ReadField(token, t.Second);
}

// Runs a reader from a saved position: on failure (or an error) the position is restored.
template <class T, class F>
bool ReadPart(TKxParser& p, T& out, F read) {
  p.SavePosition();
  T value = out;
  bool ok = false;
  try {
    ok = read(p, value);
  } catch (...) {
    p.RestorePosition();
    throw;
  }
  p.RestorePosition(ok);
  if (ok) out = value;
  return ok;
}

[[noreturn]] void RaiseTranslationError() { RaiseKxError(kTranslationError); }

}  // namespace

std::string DateToText(TPackedDate d) {
  // Unspecified bytes cannot go through PackedYear, where 255 would be added in as a number, so
  // the two fields are written side by side.
  const std::string year = (d.Century == 255 || d.Year == 255)
                               ? FieldText(d.Century) + FieldText(d.Year)
                               : std::to_string(PackedYear(d));
  return FieldText(d.Day) + "." + FieldText(d.Month) + "." + year;
}

std::string TimeToText(TPackedTime t) {
  return FieldText(t.Hour) + ":" + FieldText(t.Minute) + ":" + FieldText(t.Second);
}

std::string EventToText(const TEventRec& e) { return DateToText(e.Date) + " " + TimeToText(e.Time); }

bool ReadDatePart(TKxParser& parser, TPackedDate& date) {
  date = ZeroDate;
  return ReadPart(parser, date, ReadDatePartAt);
}

bool ReadTimePart(TKxParser& parser, TPackedTime& time) {
  time = ZeroTime;
  return ReadPart(parser, time, ReadTimePartAt);
}

TPackedDate TextToDate(std::string_view text) {
  TKxParser p(text);
  TPackedDate d;
  if (!ReadDatePart(p, d)) RaiseTranslationError();
  return d;
}

TPackedTime TextToTime(std::string_view text) {
  TKxParser p(text);
  TPackedDate ignored;
  // The result is ignored on purpose: a missing date leaves the position where it was, and the
  // time is read from there.
  ReadDatePart(p, ignored);
  p.SkipBlanks();
  TPackedTime t;
  if (!ReadTimePart(p, t)) RaiseTranslationError();
  return t;
}

TEventRec TextToEvent(std::string_view text) {
  TKxParser p(text);
  TEventRec e;
  // Both readers reset their output first, so a missing half gets its zero value: "9:5" becomes
  // 01.01.0001 09:05:00 and "5.3.2024" gets midnight.
  const bool hasDate = ReadDatePart(p, e.Date);
  p.SkipBlanks();
  const bool hasTime = ReadTimePart(p, e.Time);
  if (!hasDate && !hasTime) RaiseTranslationError();
  return e;
}

std::string_view MonthName(int form, int month) {
  // Guards both table indexes; the returned view points into constant storage and stays valid.
  if (form < 0 || form > 1 || month < 1 || month > 12) RaiseCaseOutOfRange("недопустимая case ветка"_cp);
  return kMonthNameForms[form][month - 1];
}

std::string DateToWords(TPackedDate d, int form, int exactness) {
  if (exactness < 0) RaiseCaseOutOfRange("AEtn");
  switch (exactness) {
    // Prints the century byte itself, so 2024 gives 20.
    case 0: return std::to_string(d.Century) + std::string(" век"_cp);
    case 1: return Format("%d г."_cp, {PackedYear(d)});
    case 2: return Format("%s %d г."_cp, {MonthName(form, d.Month), PackedYear(d)});
    default:
      return Format("%s %s %d г."_cp,
                    {Format("%.2d", {int(d.Day)}), MonthName(form, d.Month), PackedYear(d)});
  }
}

// ---- The current moment ----------------------------------------------------------------------------

namespace {
std::atomic<TNowSource> g_nowSource{nullptr};
}

// The exchange hands back the old source in one step, so a scope can reinstall it when it ends.
TNowSource SetNowSource(TNowSource source) { return g_nowSource.exchange(source); }

TEventRec CurrentEvent() {
  // Loaded once into a local, so the pointer tested is the pointer called even if another thread
  // swaps the source in between.
  if (const TNowSource source = g_nowSource.load()) return source();
  const platform::LocalDateTime now = platform::LocalNow();
  return {MakeDate(now.year, now.month, now.day),
          {uint8_t(now.hour), uint8_t(now.minute), uint8_t(now.second)}};
}

// ---- Start-up ----------------------------------------------------------------------------------------

namespace {
// Owns the channel. Pointers from TimeEngineLog are borrowed and must not be used after
// DoneTimeEngineUnit.
std::atomic<TSysLog*> g_timeEngineLog{nullptr};
}

void InitTimeEngineUnit() {
  if (g_timeEngineLog.load()) return;
  auto* log = new TSysLog(std::string(kTimeEngineLogChannel));
  TSysLog* expected = nullptr;
  // If two threads start the unit together, one publishes its channel and the other deletes its
  // own unused copy.
  if (!g_timeEngineLog.compare_exchange_strong(expected, log)) delete log;
}

// The pointer is cleared before the delete, so a repeated call gets null, and deleting null does
// nothing.
void DoneTimeEngineUnit() { delete g_timeEngineLog.exchange(nullptr); }

const TSysLog* TimeEngineLog() { return g_timeEngineLog.load(); }

}  // namespace kx
