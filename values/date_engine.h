#pragma once
// The date and time engine: the calendar work behind the date, time and event atoms, the value
// templates and the date functions of the script.
//
// Forms:
//   packed date  4 bytes: century, year in century, month, day (years 0..25599); byte-wise order is
//                chronological. 255 in a byte means "unspecified" (written "#").
//   packed time  3 bytes: hour, minute, second (255 = unspecified). In a 32-bit word hour is lowest.
//   event        7 bytes: a packed date followed by a packed time.
//   day number   days since 01.01.0001 (day 0), proleptic Gregorian calendar, up to DayLimit.
//   event count  seconds since 01.01.0001 00:00:00 (64-bit).
//   exactness    0 centuries, 1 years, 2 months, 3 days, 4 hours, 5 minutes, 6 seconds.
//
// A packed date need not be a real day: adding a month to 31.01 gives 31.02, which counts as 02.03
// wherever a day number is taken. Every operation is a pure function of its arguments and constant
// tables, so any thread may call any of them. Errors are ETimeError/ETimeLimitError or EKxException
// with the texts listed beside each operation.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/kx_parser.h"
#include "foundation/sys_log.h"
#include "platform/scoped_seam.h"

namespace kx {

class ETimeError : public EKxException {
 public:
  using EKxException::EKxException;
};
// A day number, offset or check outside the engine's range.
class ETimeLimitError : public ETimeError {
 public:
  using ETimeError::ETimeError;
};

struct TPackedDate {
  uint8_t Century = 0;
  uint8_t Year = 0;  // year in century, 0..99
  uint8_t Month = 1;
  uint8_t Day = 1;
  friend constexpr auto operator<=>(const TPackedDate&, const TPackedDate&) = default;
};
static_assert(sizeof(TPackedDate) == 4);

struct TPackedTime {
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Second = 0;
  friend constexpr auto operator<=>(const TPackedTime&, const TPackedTime&) = default;
};
static_assert(sizeof(TPackedTime) == 3);

struct TEventRec {
  TPackedDate Date;
  TPackedTime Time;
  friend constexpr auto operator<=>(const TEventRec&, const TEventRec&) = default;
};
static_assert(sizeof(TEventRec) == 7);

// The packed time in a 32-bit word: hour in the lowest byte, then minute, then second.
constexpr uint32_t PackedTimeToWord(TPackedTime t) {
  return uint32_t(t.Hour) | uint32_t(t.Minute) << 8 | uint32_t(t.Second) << 16;
}
constexpr TPackedTime WordToPackedTime(uint32_t w) {
  return {uint8_t(w & 0xFF), uint8_t(w >> 8 & 0xFF), uint8_t(w >> 16 & 0xFF)};
}

using TEventExactness = uint8_t;
inline constexpr TEventExactness etnCentury = 0, etnYear = 1, etnMonth = 2, etnDay = 3, etnHour = 4,
                                 etnMinute = 5, etnSecond = 6;
constexpr TEventExactness IntToEventExactness(int v) { return static_cast<TEventExactness>(v); }
constexpr int EventExactnessToInt(TEventExactness e) { return e; }

struct TEventEtnInf {
  std::string_view Text;
};
// Captions ("Столетия" .. "Секунды") and codes ("С" (Cyrillic), "Y", "M", "D", "HH", "MM", "SS")
// of the seven exactness units, indexed by exactness.
extern const TEventEtnInf EventExactnessCaptions[7];
extern const TEventEtnInf EventExactnessCodes[7];

inline constexpr TPackedDate ZeroDate{0, 1, 1, 1};
inline constexpr TPackedTime ZeroTime{0, 0, 0};
inline constexpr TEventRec ZeroEvent{ZeroDate, ZeroTime};
inline constexpr TEventRec MaxEvent{{255, 99, 12, 31}, {23, 59, 59}};
inline constexpr TPackedTime MaxTime{23, 59, 59};
inline constexpr int32_t NoonSeconds = 43200;

// ---- Counting --------------------------------------------------------------------------------------

constexpr int PackedYear(TPackedDate d) { return d.Century * 100 + d.Year; }
constexpr int PackedYear(const TEventRec& e) { return PackedYear(e.Date); }
constexpr int MonthCountOf(TPackedDate d) { return PackedYear(d) * 12 + d.Month; }
constexpr int MonthCountOf(const TEventRec& e) { return MonthCountOf(e.Date); }

constexpr bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// 28..31; a month outside 1..12 raises ETimeLimitError "некорректная дата".
int MonthDayCount(int year, int month);
constexpr int YearDayCount(int year) { return IsLeapYear(year) ? 366 : 365; }
// Days from 1 January of the century's year 01 to 1 January of the next century's year 01.
int CenturyDayCount(int century);
// Days from 1 January of year 1000k to 1 January of year 1000(k + 1), k = century div 10.
int MillenniumDayCount(int century);

namespace date_engine_detail {
inline constexpr int kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
// Days before 1 January of `year` counted from 01.01.0001 (negative for year 0).
constexpr int32_t DaysBeforeYear(int year) {
  const int y = year - 1;
  return (y / 400) * 146097 + ((y % 400) / 100) * 36524 + ((y % 100) / 4) * 1461 + (y % 4) * 365;
}
[[noreturn]] void RaiseInvalidDate();
}  // namespace date_engine_detail

// The day number of a packed date (may lie outside 0..DayLimit for dates that no day number takes,
// such as 01.01.0000). A month outside 1..12 raises ETimeLimitError "некорректная дата".
constexpr int32_t PackedDateToDayNumber(TPackedDate d) {
  if (d.Month < 1 || d.Month > 12) date_engine_detail::RaiseInvalidDate();
  const int year = PackedYear(d);
  return date_engine_detail::DaysBeforeYear(year) +
         date_engine_detail::kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][d.Month - 1] + d.Day - 1;
}
constexpr int32_t PackedDateToDayNumber(const TEventRec& e) { return PackedDateToDayNumber(e.Date); }

// The day number of 31.12.25599.
inline constexpr int32_t DayLimit = PackedDateToDayNumber(MaxEvent.Date);
static_assert(DayLimit == 9349841);

// The date of a day number; below 0 raises "Days <= 0", above DayLimit "Days > DayLimit".
TPackedDate DayNumberToPackedDate(int64_t dayNumber);

constexpr int32_t TimeToSeconds(TPackedTime t) { return (t.Hour * 60 + t.Minute) * 60 + t.Second; }
// hour = (seconds div 3600) mod 24, minute = (seconds div 60) mod 60, second = seconds mod 60.
TPackedTime SecondsToTime(int32_t seconds);
int64_t EventHours(const TEventRec& e);
int64_t EventMinutes(const TEventRec& e);
int64_t EventSeconds(const TEventRec& e);  // the event count
// The zero event plus a count of seconds.
TEventRec SecondsToEvent(int64_t count);
constexpr int64_t EventCountOfDay(int32_t dayNumber, int32_t second) {
  return int64_t(dayNumber) * 86400 + second;
}
constexpr TPackedDate MakeDate(int year, int month, int day) {
  return {uint8_t(year / 100), uint8_t(year % 100), uint8_t(month), uint8_t(day)};
}
constexpr TEventRec MakeEvent(TPackedDate d, TPackedTime t) { return {d, t}; }
// Day number minus the day number of 1 January of the same year (0-based).
int32_t DayOfYear(TPackedDate d);
inline int32_t DayOfYear(const TEventRec& e) { return DayOfYear(e.Date); }
constexpr bool IsAfternoon(int32_t secondOfDay) { return secondOfDay > NoonSeconds; }
constexpr bool IsAfternoon(TPackedTime t) { return IsAfternoon(TimeToSeconds(t)); }

// ---- The OLE automation date (days since 30.12.1899, the fraction being the time of day) ----------
// A negative value counts whole days back from 30.12.1899 and its fraction is still the time of day.

TPackedDate DateTimeToPackedDate(double dt);
// Years outside 1..9999 raise EConvertError "Invalid argument to date encode" (the calendar encoder's
// own range).
double PackedDateToDateTime(TPackedDate d);
// Exactly 0 gives the zero event (01.01.0001 00:00:00), not 30.12.1899.
TEventRec DateTimeToEvent(double dt);
double EventToDateTime(const TEventRec& e);
TPackedTime DateTimeToTime(double dt);
int32_t DateTimeToSeconds(double dt);
int32_t DateTimeToDayNumber(double dt);

// ---- Arithmetic ----------------------------------------------------------------------------------
// Adding years keeps month and day (29.02 plus one year stays 29.02); a century leaving 0..255
// raises EKxException "попытка превысить предел даты". Adding days leaving 0..DayLimit raises
// "Days <= 0" / "Days > DayLimit".

TPackedDate AddYears(TPackedDate d, int64_t n);
TPackedDate AddMonths(TPackedDate d, int64_t n);
TPackedDate AddDays(TPackedDate d, int64_t n);
TEventRec AddEventYears(const TEventRec& e, int64_t n);
TEventRec AddEventMonths(const TEventRec& e, int64_t n);
TEventRec AddEventDays(const TEventRec& e, int64_t n);
TEventRec AddEventHours(const TEventRec& e, int64_t n);
TEventRec AddEventMinutes(const TEventRec& e, int64_t n);
TEventRec AddEventSeconds(const TEventRec& e, int64_t n);

// Moves by `count` units of the exactness. A negative count that would go below the zero date
// (event) gives the zero date with *status = -1 when `clamp` is set and raises otherwise:
// "задано недопустимое смещение" (dates), "Задано недопустимое смещение: Event=%s Count=%d Etn=%d"
// (events). `status` may be null; it is set to 0 otherwise. Exactness outside 0..3 (dates) or 0..6
// (events) raises CaseOutOfRange "Exactness".
TPackedDate OffsetDate(TPackedDate d, int exactness, bool clamp, int* status, int64_t count);
TEventRec OffsetEvent(const TEventRec& e, int exactness, bool clamp, int* status, int64_t count);
// Fractional offsets: the whole part at the exactness, the fraction carried to the next finer unit
// measured on the starting event (a year's fraction in days of that year, a month's in days of that
// month), down to seconds, where a remaining fraction is dropped.
TEventRec OffsetEventFrac(const TEventRec& e, int exactness, bool clamp, int* status,
                          long double amount);
TPackedDate OffsetDateFrac(TPackedDate d, int exactness, bool clamp, int* status, long double amount);
// Runs on 01.01.0001 with the time and keeps the time part (a day overflow is lost).
TPackedTime OffsetTimeFrac(int exactness, bool clamp, int* status, long double amount, TPackedTime t);

// ---- Limits of the period that holds a moment (kind 0 start, 1 end) ------------------------------
// A century runs from year 01 to year 99 of its number. Another kind raises CaseOutOfRange
// "Unknown Date Limit Type".
inline constexpr int dlStart = 0, dlEnd = 1;
TPackedDate DateLimit(TPackedDate d, int exactness, int kind);
TPackedTime TimeLimit(TPackedTime t, int exactness, int kind);
TEventRec EventLimit(const TEventRec& e, int exactness, int kind);

// ---- Whole units and differences -----------------------------------------------------------------
// The whole units of `unit` counted inside the current period below the base exactness (base 0
// counts from the beginning of the calendar). A unit coarser than the base gives 0.
int64_t WholeUnits(const TEventRec& e, int base, int unit);
// WholeUnits plus the elapsed part of the current unit; a unit coarser than the base raises
// "ABase > AUnit".
long double WholeUnitsFrac(const TEventRec& e, int base, int unit);
long double EventDiff(const TEventRec& a, const TEventRec& b, int unit);  // b - a
long double DateDiff(TPackedDate a, TPackedDate b, int unit);
long double TimeDiff(TPackedTime a, TPackedTime b, int unit);  // units of hours or finer

// ---- Checks (with `raise`, a failure raises ETimeLimitError "некорректная дата") -----------------
bool IsValidDate(TPackedDate d, bool raise = false);
bool IsValidTime(TPackedTime t, bool raise = false);
bool IsValidEvent(const TEventRec& e, bool raise = false);

// ---- Text ----------------------------------------------------------------------------------------
// Fields in decimal without leading zeros, 255 as "#": "5.3.2024", "9:5:0", "5.3.2024 9:5:0".
// A year with an unspecified byte is written as its two fields ("20#", "#24").
std::string DateToText(TPackedDate d);
std::string TimeToText(TPackedTime t);
std::string EventToText(const TEventRec& e);
// Readers of the texts above ("dd.mm.yyyy", "d.m", "d", "hh:mm:ss", "hh:mm", "hh", "#" for a field).
// Unreadable text raises EKxException "Ошибка перевода"; a field that is neither "#" nor a decimal
// integer raises EConvertError. A year of two digits or fewer is in century 0 ("5.3.24" is 0024).
TPackedDate TextToDate(std::string_view text);
// The readers behind the texts, on a parser at its current position: a date part "d[.m[.y]]" or a
// time part "h[:m[:s]]" up to a blank or the end. True with the part read (missing fields from the
// zero date or time) and the position behind it; false with the position unchanged. A bad number
// raises EConvertError. The date reader fails at once on a text that holds ":" but no ".".
bool ReadDatePart(TKxParser& parser, TPackedDate& date);
bool ReadTimePart(TKxParser& parser, TPackedTime& time);
// A date part in front of the time is skipped.
TPackedTime TextToTime(std::string_view text);
// A date part, blanks and a time part; either may be missing, not both.
TEventRec TextToEvent(std::string_view text);

// Month names: form 0 nominative ("январь"), 1 genitive ("января"); month 1..12.
std::string_view MonthName(int form, int month);
// exactness 0 "20 век", 1 "2024 г.", 2 "марта 2024 г." (form 1), 3.. "05 марта 2024 г.".
std::string DateToWords(TPackedDate d, int form, int exactness);

// ---- The current moment --------------------------------------------------------------------------
// The local date and time now, from the system clock unless another source is installed (tests
// install a fixed one; a null source restores the system clock).
using TNowSource = TEventRec (*)();
// Gives back the source it replaces (nullptr: the clock's time).
TNowSource SetNowSource(TNowSource source);
// A source of "now" installed for a scope (tests).
using TScopedNowSource = platform::TScopedSeam<TNowSource, &SetNowSource>;
TEventRec CurrentEvent();

// ---- Start and end of the unit -------------------------------------------------------------------
// The unit's log channel "TimeEngine" exists from InitTimeEngineUnit to DoneTimeEngineUnit (both
// may be called again; a second start keeps the channel). The calendar tables are constants and need
// no start-up.
inline constexpr std::string_view kTimeEngineLogChannel = "TimeEngine";
void InitTimeEngineUnit();
void DoneTimeEngineUnit();
// The unit's channel; null outside the unit's lifetime.
const TSysLog* TimeEngineLog();

}  // namespace kx
