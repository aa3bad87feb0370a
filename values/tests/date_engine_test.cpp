/*
 * Checks the date engine's calendar arithmetic, period counts and text conversion against
 * std::chrono's civil calendar and against fixed values. Dates are packed as century, year, month
 * and day bytes, and much of the work passes through a day number counted from 01.01.0001 or a
 * count of seconds built on it. Units are given as exactness numbers from 0 (century) to 6
 * (second). Where input is refused, MessageOf supplies the raised text for comparison. The tests
 * share no fixture, but the log channel test needs the unit to be uninitialised when it starts.
 */
#include "values/date_engine.h"

#include <gtest/gtest.h>

#include "platform/tests/error_text.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <random>

#include "foundation/conversion.h"

namespace kx {
namespace {

using namespace std::chrono;

using testing::MessageOf;

// Takes the parts in the order the texts below use and reverses them for MakeDate. Nothing is
// checked here, so tests can also build dates such as 31.04.2024.
TPackedDate D(int d, int m, int y) { return MakeDate(y, m, d); }
// Each time part is narrowed to one byte, so a value above 255 would wrap silently.
TEventRec E(int d, int m, int y, int hh, int mm, int ss) {
  return {MakeDate(y, m, d), {uint8_t(hh), uint8_t(mm), uint8_t(ss)}};
}

// The civil date of engine day 0. The chrono count has its own origin in 1970, so loops start here
// to keep both calendars in step.
constexpr sys_days kDayZero = year_month_day{year{1}, January, day{1}};

TEST(DateEngine, EveryDayAgreesWithTheCivilCalendarInBothDirections) {
  // Every day from 01.01.0001 to 31.12.25599: the engine's date of the day number equals the civil
  // calendar's, and the civil date's day number is the engine's.
  int mismatches = 0;
  sys_days civil = kDayZero;
  // n and civil advance together, which leaves civil one day past the limit after the loop; the
  // final check steps back a day for that reason.
  for (int32_t n = 0; n <= DayLimit; ++n, civil += days{1}) {
    const year_month_day ymd{civil};
    const TPackedDate expected =
        MakeDate(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    const TPackedDate got = DayNumberToPackedDate(n);
    // Both directions are compared with the civil calendar, not with each other, so two errors
    // that cancel in a round trip still show.
    if (got != expected || PackedDateToDayNumber(expected) != n) {
      // Details are printed for the first four mismatches and the rest are counted, since one
      // broken rule could fail on millions of days.
      if (++mismatches < 5) ADD_FAILURE() << "day " << n << " " << DateToText(got);
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(year_month_day{civil - days{1}}, year_month_day(year{25599}, December, day{31}));
}

TEST(DateEngine, StepByStepDaysMatchTheCivilCalendarAcrossLeapRules) {
  // Walking one day at a time keeps in step with the civil calendar across century and 400-year
  // leap rules (1600, 1700, 1900, 2000, 2100).
  TPackedDate d = D(1, 1, 1599);
  sys_days civil = year_month_day{year{1599}, January, day{1}};
  // 366 * 510 is 186660 days, about 511 years, which carries the walk from 1599 into 2110 and so
  // past 2100.
  for (int i = 0; i < 366 * 510; ++i) {
    d = AddDays(d, 1);
    civil += days{1};
    const year_month_day ymd{civil};
    // Stops at the first difference: d is built from the previous result, so one wrong step would
    // spoil the days after it.
    ASSERT_EQ(d, MakeDate(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day())))
        << DateToText(d);
  }
}

// The values can be checked by hand: 1.1.2001 is 2000 * 365 + 485 leap days = 730485, the 23 years
// up to 2024 add 8400, and 5 March lies 31 + 29 + 4 days into its year, giving 738949.
TEST(DateEngine, DayNumbersOfTheListedDates) {
  struct Case {
    TPackedDate date;
    int32_t day;
  } cases[] = {
      {D(1, 1, 1), 0},
      {D(5, 3, 2024), 738949},
      {D(31, 12, 25599), 9349841},
      {D(1, 1, 2001), 730485},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackedDateToDayNumber(c.date), c.day) << DateToText(c.date);
    EXPECT_EQ(DayNumberToPackedDate(c.day), c.date);
  }
  EXPECT_EQ(DayLimit, 9349841);
  EXPECT_EQ(MaxEvent.Date, D(31, 12, 25599));
}

TEST(DateEngine, DayNumbersOutsideTheRangeRaiseTheLimitErrors) {
  EXPECT_EQ(MessageOf([] { DayNumberToPackedDate(9349842); }), "Days > DayLimit");
  // Day 0 is a valid day, so this error begins at -1.
  EXPECT_EQ(MessageOf([] { DayNumberToPackedDate(-1); }), "Days <= 0");
  EXPECT_EQ(MessageOf([] { AddDays(D(31, 12, 25599), 1); }), "Days > DayLimit");
  EXPECT_EQ(MessageOf([] { AddDays(D(1, 1, 1), -1); }), "Days <= 0");
  // Cut to 32 bits, INT64_MAX would become -1 and INT64_MIN would become 0, a valid day. The
  // expected errors need the range check to see the full count.
  EXPECT_EQ(MessageOf([] { AddDays(D(1, 1, 1), INT64_MAX); }), "Days > DayLimit");
  EXPECT_EQ(MessageOf([] { AddDays(D(1, 1, 1), INT64_MIN); }), "Days <= 0");
  EXPECT_EQ(MessageOf([] { AddEventSeconds(MaxEvent, 1); }), "Days > DayLimit");
  EXPECT_THROW(DayNumberToPackedDate(DayLimit + 1), ETimeLimitError);
  // MaxEvent is the last second of the last day, so one second back and one forward stays within
  // range.
  EXPECT_NO_THROW(AddEventSeconds(AddEventSeconds(MaxEvent, -1), 1));
  // Years beyond the last century.
  EXPECT_EQ(MessageOf([] { AddYears(D(1, 1, 25599), 1); }), "попытка превысить предел даты"_cp);
  // Year 5 less 10 falls below the calendar. At the other end, 25599 is century 255 and year 99,
  // so year 25600 would need century 256, which does not fit a byte.
  EXPECT_EQ(MessageOf([] { AddYears(D(10, 5, 5), -10); }), "попытка превысить предел даты"_cp);
  EXPECT_EQ(MessageOf([] { AddMonths(D(1, 12, 25599), 1); }), "попытка превысить предел даты"_cp);
  EXPECT_EQ(MessageOf([] { AddYears(D(1, 1, 2000), INT64_MIN); }), "попытка превысить предел даты"_cp);
  // A month outside 1..12 has no day number.
  EXPECT_EQ(MessageOf([] { PackedDateToDayNumber(TPackedDate{20, 24, 13, 1}); }),
            "некорректная дата"_cp);
  // AddDays needs the day number of its start date, so a date with 255 in its month and day is
  // refused.
  EXPECT_EQ(MessageOf([] { AddDays(TPackedDate{20, 24, 255, 255}, 1); }), "некорректная дата"_cp);
}

// The day is carried over unclipped: 31.01.2024 plus one month is the packed date 31.02.2024. Year
// 199 less 199 gives year 0, although day numbers start in year 1.
TEST(DateEngine, AddingYearsAndMonthsKeepsTheDay) {
  struct Case {
    TPackedDate from;
    int64_t years, months;
    TPackedDate to;
  } cases[] = {
      {D(31, 1, 2024), 0, 1, TPackedDate{20, 24, 2, 31}},
      {D(15, 1, 2024), 0, -1, D(15, 12, 2023)},
      {D(15, 1, 2024), 0, -13, D(15, 12, 2022)},
      {D(15, 12, 2024), 0, 12, D(15, 12, 2025)},
      {D(15, 12, 2024), 0, 1, D(15, 1, 2025)},
      {D(15, 6, 2024), 0, -30, D(15, 12, 2021)},
      {D(29, 2, 2024), 1, 0, TPackedDate{20, 25, 2, 29}},
      {D(1, 1, 1999), 1, 0, D(1, 1, 2000)},
      {D(1, 1, 2000), -1, 0, D(1, 1, 1999)},
      {D(1, 1, 2050), -150, 0, D(1, 1, 1900)},
      {D(1, 1, 2050), 250, 0, D(1, 1, 2300)},
      {D(1, 1, 199), -199, 0, TPackedDate{0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    // Each case sets either months or years; a non-zero month count selects AddMonths.
    const TPackedDate got = c.months ? AddMonths(c.from, c.months) : AddYears(c.from, c.years);
    EXPECT_EQ(got, c.to) << DateToText(c.from) << " +" << c.years << "y " << c.months << "m -> "
                         << DateToText(got);
  }
  // 31.02.2024 counts as 02.03.2024 wherever a day number is taken.
  EXPECT_EQ(PackedDateToDayNumber(AddMonths(D(31, 1, 2024), 1)), PackedDateToDayNumber(D(2, 3, 2024)));
}

// A time that leaves its range moves the date, in both directions: 10:00 on 1 January less 35
// hours is 25 hours before midnight, so 23:00 on 30 December. The last case adds 739250 days as
// seconds, a count too large for 32 bits.
TEST(DateEngine, EventArithmeticCarriesAcrossDays) {
  struct Case {
    TEventRec from;
    int unit;  // 4 hours, 5 minutes, 6 seconds
    int64_t n;
    TEventRec to;
  } cases[] = {
      {E(31, 12, 2023, 23, 0, 0), 4, 1, E(1, 1, 2024, 0, 0, 0)},
      {E(1, 1, 2024, 0, 0, 0), 4, -1, E(31, 12, 2023, 23, 0, 0)},
      {E(1, 1, 2024, 10, 0, 0), 4, -35, E(30, 12, 2023, 23, 0, 0)},
      {E(1, 3, 2024, 0, 0, 0), 5, -1, E(29, 2, 2024, 23, 59, 0)},
      {E(1, 1, 2024, 0, 0, 30), 6, -31, E(31, 12, 2023, 23, 59, 59)},
      {E(1, 1, 2024, 12, 0, 0), 6, 86400 * 366, E(1, 1, 2025, 12, 0, 0)},
      {E(1, 1, 1, 0, 0, 0), 6, 63871200000LL, E(31, 12, 2024, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    const TEventRec got = c.unit == 4   ? AddEventHours(c.from, c.n)
                          : c.unit == 5 ? AddEventMinutes(c.from, c.n)
                                        : AddEventSeconds(c.from, c.n);
    EXPECT_EQ(got, c.to) << EventToText(c.from) << " + " << c.n << " -> " << EventToText(got);
  }
  // Event counts and seconds-to-event agree both ways.
  for (const TEventRec& e : {E(5, 3, 2024, 9, 5, 0), MaxEvent, ZeroEvent, E(29, 2, 2000, 23, 59, 59)}) {
    EXPECT_EQ(SecondsToEvent(EventSeconds(e)), e) << EventToText(e);
    // The second count is the day number times 86400 plus the second of the day, so building it
    // from those two parts must give the same total.
    EXPECT_EQ(EventSeconds(e), EventCountOfDay(PackedDateToDayNumber(e.Date), TimeToSeconds(e.Time)));
  }
}

TEST(DateEngine, OffsetsByExactnessUnits) {
  // Starts at a value that is neither outcome, so the -1 and 0 checked below must have been
  // written by the call.
  int status = 7;
  // After the date come the unit, whether to clamp instead of raising, the status to fill and the
  // count. Going from year 1 to year 0 is refused here, although AddYears can return a year 0.
  EXPECT_EQ(MessageOf([] { OffsetDate(D(10, 1, 1), 1, false, nullptr, -1); }),
            "задано недопустимое смещение"_cp);
  EXPECT_EQ(OffsetDate(D(10, 1, 1), 1, true, &status, -1), ZeroDate);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(OffsetDate(D(10, 1, 2), 1, true, &status, -1), D(10, 1, 1));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(OffsetDate(D(17, 5, 2024), 0, false, nullptr, 1), D(17, 5, 2124));
  EXPECT_EQ(OffsetDate(D(17, 5, 2024), 2, false, nullptr, -5), D(17, 12, 2023));
  EXPECT_EQ(OffsetDate(D(17, 5, 2024), 3, false, nullptr, 14), D(31, 5, 2024));
  // A negative offset beyond the whole calendar still clamps, or names the offset.
  EXPECT_EQ(OffsetDate(D(17, 5, 2024), 3, true, &status, -20000000), ZeroDate);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(OffsetDate(D(17, 5, 2024), 0, true, &status, INT64_MIN), ZeroDate);
  EXPECT_EQ(MessageOf([] { OffsetDate(D(17, 5, 2024), 3, false, nullptr, -20000000); }),
            "задано недопустимое смещение"_cp);
  // The whole 64-bit count takes part: 2^32 + 1 days is not one day.
  EXPECT_EQ(MessageOf([] { OffsetDate(D(17, 5, 2024), 3, false, nullptr, (1LL << 32) + 1); }),
            "Days > DayLimit");
  // Hours are too fine for a date. Events accept units down to seconds (6), so 7 is refused there.
  EXPECT_EQ(MessageOf([] { OffsetDate(D(17, 5, 2024), 4, false, nullptr, 1); }),
            "CASE OUT OF RANGE: Exactness");

  EXPECT_EQ(MessageOf([] { OffsetEvent(E(1, 1, 1, 0, 0, 5), 6, false, nullptr, -6); }),
            "Задано недопустимое смещение: Event=1.1.1 0:0:5 Count=-6 Etn=6"_cp);
  EXPECT_EQ(OffsetEvent(E(1, 1, 1, 0, 0, 5), 6, true, &status, -6), ZeroEvent);
  EXPECT_EQ(status, -1);
  // Five seconds back from 0:00:05 lands exactly on ZeroEvent, a valid result. Six seconds back
  // returns the same value with status -1, so the status and not the value tells a clamped result.
  EXPECT_EQ(OffsetEvent(E(1, 1, 1, 0, 0, 5), 6, true, &status, -5), ZeroEvent);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(OffsetEvent(E(5, 3, 2024, 9, 0, 0), 4, false, nullptr, 15), E(6, 3, 2024, 0, 0, 0));
  EXPECT_EQ(MessageOf([] { OffsetEvent(ZeroEvent, 7, false, nullptr, 1); }),
            "CASE OUT OF RANGE: Exactness");
}

// The fraction is measured by the length of the period the offset starts in. 1.5 months from 1
// February is one month, to 1 March, plus half of 29 days, 14.5, which gives 15 March 12:00;
// March's 31 days would give 16 March 12:00. A fraction of a second is dropped, so 2.9 seconds
// count as 2.
TEST(DateEngine, FractionalOffsetsCarryToFinerUnits) {
  struct Case {
    TEventRec from;
    int exactness;
    long double amount;
    TEventRec to;
  } cases[] = {
      {E(1, 1, 2024, 0, 0, 0), 3, 1.5L, E(2, 1, 2024, 12, 0, 0)},
      {E(1, 1, 2024, 0, 0, 0), 1, 0.5L, E(2, 7, 2024, 0, 0, 0)},    // half of 366 days
      {E(1, 2, 2024, 0, 0, 0), 2, 1.5L, E(15, 3, 2024, 12, 0, 0)},  // half of February's 29 days
      {E(1, 1, 2024, 0, 0, 0), 0, 0.25L, E(1, 1, 2049, 0, 0, 0)},
      {E(1, 1, 2024, 0, 0, 0), 4, 1.75L, E(1, 1, 2024, 1, 45, 0)},
      {E(1, 1, 2024, 0, 0, 0), 5, -0.5L, E(31, 12, 2023, 23, 59, 30)},
      {E(1, 1, 2024, 0, 0, 0), 6, 2.9L, E(1, 1, 2024, 0, 0, 2)},
  };
  for (const auto& c : cases) {
    const TEventRec got = OffsetEventFrac(c.from, c.exactness, false, nullptr, c.amount);
    EXPECT_EQ(got, c.to) << EventToText(got);
  }
  // A date has no place for the half day, so 2.5 days move it by 2.
  EXPECT_EQ(OffsetDateFrac(D(1, 1, 2024), 3, false, nullptr, 2.5L), D(3, 1, 2024));
  // The time alone loses a day's overflow.
  EXPECT_EQ(OffsetTimeFrac(4, false, nullptr, 25.5L, TPackedTime{23, 0, 0}), (TPackedTime{0, 30, 0}));
  int status = 0;
  EXPECT_EQ(OffsetEventFrac(E(1, 1, 1, 1, 0, 0), 3, true, &status, -1.5L), ZeroEvent);
  EXPECT_EQ(status, -1);
  // 1e30 does not fit a 64-bit integer, and converting it unchecked would be undefined, so a limit
  // error is required.
  EXPECT_THROW(OffsetEventFrac(ZeroEvent, 3, false, nullptr, 1e30L), ETimeLimitError);
}

TEST(DateEngine, LimitsOfPeriods) {
  // The century limits follow the packed year byte: century 20 starts with year 1 and ends with
  // year 99.
  EXPECT_EQ(DateLimit(D(17, 5, 2024), 0, dlStart), D(1, 1, 2001));
  EXPECT_EQ(DateLimit(D(17, 5, 2024), 0, dlEnd), D(31, 12, 2099));
  EXPECT_EQ(DateLimit(D(17, 5, 2024), 1, dlEnd), D(31, 12, 2024));
  EXPECT_EQ(DateLimit(D(17, 2, 2024), 2, dlEnd), D(29, 2, 2024));
  EXPECT_EQ(DateLimit(D(17, 2, 2024), 2, dlStart), D(1, 2, 2024));
  EXPECT_EQ(DateLimit(D(17, 2, 2024), 3, dlEnd), D(17, 2, 2024));
  // Parts finer than the unit take their first or last value, so the end of a day is 23:59:59; at
  // unit 6 nothing is left to change.
  EXPECT_EQ(EventLimit(E(17, 5, 2024, 10, 20, 30), 3, dlEnd), E(17, 5, 2024, 23, 59, 59));
  EXPECT_EQ(EventLimit(E(17, 5, 2024, 10, 20, 30), 4, dlStart), E(17, 5, 2024, 10, 0, 0));
  EXPECT_EQ(EventLimit(E(17, 5, 2024, 10, 20, 30), 5, dlEnd), E(17, 5, 2024, 10, 20, 59));
  EXPECT_EQ(EventLimit(E(17, 5, 2024, 10, 20, 30), 6, dlEnd), E(17, 5, 2024, 10, 20, 30));
  // The limit kind is checked even for unit 3, where either limit is the date itself.
  EXPECT_EQ(MessageOf([] { DateLimit(ZeroDate, 3, 2); }), "CASE OUT OF RANGE: Unknown Date Limit Type");
}

// Units are counted from the start of the period enclosing the base: base 2 (month) counts from
// the start of the year, base 3 (day) from the start of the month. Months and days count from
// zero, so March gives 2 and the 5th gives 4. Base 2 with unit 3 is 31 + 29 + 4 = 64 days.
TEST(DateEngine, WholeUnitsInsideTheirPeriods) {
  const TEventRec e = E(5, 3, 2024, 9, 5, 7);
  const int64_t day = 738949;
  struct Case {
    int base, unit;
    int64_t expected;
  } cases[] = {
      {0, 0, 20},
      {0, 1, 2024},
      {0, 2, 2024 * 12 + 2},
      {0, 3, day},
      {0, 4, day * 24 + 9},
      {0, 6, ((day * 24 + 9) * 60 + 5) * 60 + 7},
      {1, 1, 24},
      {1, 2, 24 * 12 + 2},
      {1, 3, day - PackedDateToDayNumber(D(1, 1, 2000))},
      {2, 2, 2},
      {2, 3, 31 + 29 + 4},
      {3, 3, 4},
      {3, 4, 4 * 24 + 9},
      {4, 4, 9},
      {4, 5, 9 * 60 + 5},
      {4, 6, (9 * 60 + 5) * 60 + 7},
      {5, 6, 5 * 60 + 7},
      {6, 6, 7},
      {3, 1, 0},  // coarser than the base
  };
  for (const auto& c : cases)
    EXPECT_EQ(WholeUnits(e, c.base, c.unit), c.expected) << c.base << "/" << c.unit;
  // With both arguments bad the base is reported first. The text for a bad unit depends on the
  // base, hence the three further checks.
  EXPECT_EQ(MessageOf([&] { WholeUnits(e, 7, 7); }), "CASE OUT OF RANGE: ABase");
  EXPECT_EQ(MessageOf([&] { WholeUnits(e, 0, 7); }), "CASE OUT OF RANGE: AUnit 1");
  EXPECT_EQ(MessageOf([&] { WholeUnits(e, 3, 9); }), "CASE OUT OF RANGE: AUnit 4");
  EXPECT_EQ(MessageOf([&] { WholeUnits(e, 5, 7); }), "CASE OUT OF RANGE: WholeUnits_Time");
}

TEST(DateEngine, DifferencesCountElapsedParts) {
  EXPECT_DOUBLE_EQ(double(EventDiff(E(1, 1, 2024, 0, 0, 0), E(2, 1, 2024, 12, 0, 0), 3)), 1.5);
  EXPECT_DOUBLE_EQ(double(EventDiff(E(1, 1, 2024, 0, 0, 0), E(1, 1, 2024, 0, 30, 0), 4)), 0.5);
  // One whole month plus 14.5 of February's 29 days is 1.5; the fraction is measured by the month
  // in which the end falls.
  EXPECT_DOUBLE_EQ(double(EventDiff(E(1, 1, 2024, 0, 0, 0), E(15, 2, 2024, 12, 0, 0), 2)), 1.5);
  EXPECT_DOUBLE_EQ(double(DateDiff(D(1, 1, 2024), D(1, 1, 2025), 1)), 1.0);
  // Differences run from the first argument to the second, so an earlier second date gives a
  // negative result.
  EXPECT_DOUBLE_EQ(double(DateDiff(D(5, 3, 2024), D(1, 3, 2024), 3)), -4.0);
  EXPECT_DOUBLE_EQ(double(EventDiff(E(1, 1, 2024, 0, 0, 0), E(1, 1, 2024, 0, 0, 59), 6)), 59.0);
  EXPECT_DOUBLE_EQ(double(TimeDiff({9, 0, 0}, {10, 30, 0}, 4)), 1.5);
  EXPECT_DOUBLE_EQ(double(TimeDiff({9, 0, 0}, {10, 30, 0}, 6)), 5400.0);
  EXPECT_EQ(MessageOf([] { TimeDiff({9, 0, 0}, {10, 30, 0}, 3); }), "ABase > AUnit");
  // WholeUnits returns 0 for a unit coarser than the base, but this function raises.
  EXPECT_EQ(MessageOf([] { WholeUnitsFrac(ZeroEvent, 3, 2); }), "ABase > AUnit");
  EXPECT_DOUBLE_EQ(double(WholeUnitsFrac(E(1, 7, 2024, 0, 0, 0), 2, 2)), 6.0);
}

TEST(DateEngine, CalendarCounts) {
  EXPECT_EQ(MonthDayCount(2024, 2), 29);
  EXPECT_EQ(MonthDayCount(1900, 2), 28);
  EXPECT_EQ(MonthDayCount(2000, 2), 29);
  EXPECT_EQ(MonthDayCount(2023, 4), 30);
  EXPECT_EQ(YearDayCount(2100), 365);
  EXPECT_EQ(CenturyDayCount(20), 36524);  // 2001..2100: 2100 is no leap year
  EXPECT_EQ(CenturyDayCount(19), 36525);  // 1901..2000 holds 2000
  EXPECT_EQ(MillenniumDayCount(20), 365243);  // 2000..2999
  // DayOfYear counts from 0, so the last day of a leap year is 365, not 366.
  EXPECT_EQ(DayOfYear(D(31, 12, 2024)), 365);
  EXPECT_EQ(DayOfYear(D(1, 1, 2024)), 0);
  EXPECT_EQ(TimeToSeconds({7, 15, 0}), 26100);
  EXPECT_EQ(SecondsToTime(26100), (TPackedTime{7, 15, 0}));
  // Whole days are dropped: 86461 seconds leave 61, which is 0:01:01.
  EXPECT_EQ(SecondsToTime(86400 + 61), (TPackedTime{0, 1, 1}));
  // Exactly noon does not count as afternoon; the next second does.
  EXPECT_FALSE(IsAfternoon(TPackedTime{12, 0, 0}));
  EXPECT_TRUE(IsAfternoon(TPackedTime{12, 0, 1}));
  // The hour is the lowest byte, so comparing two such words does not compare the times.
  EXPECT_EQ(PackedTimeToWord({1, 2, 3}), 0x030201u);
  EXPECT_EQ(WordToPackedTime(0x030201u), (TPackedTime{1, 2, 3}));
}

// The checks return false by default and raise when the second argument is true. A day past the
// end of its month, which AddMonths and AddYears can produce, is refused.
TEST(DateEngine, ValidityChecks) {
  EXPECT_TRUE(IsValidDate(D(29, 2, 2024)));
  EXPECT_FALSE(IsValidDate(D(29, 2, 2023)));
  EXPECT_FALSE(IsValidDate(D(0, 1, 2023)));
  EXPECT_FALSE(IsValidDate(TPackedDate{20, 24, 255, 1}));
  EXPECT_TRUE(IsValidTime({23, 59, 59}));
  EXPECT_FALSE(IsValidTime({24, 0, 0}));
  EXPECT_TRUE(IsValidEvent(MaxEvent));
  EXPECT_EQ(MessageOf([] { IsValidDate(D(31, 4, 2024), true); }), "некорректная дата"_cp);
  EXPECT_THROW(IsValidTime({0, 60, 0}, true), ETimeLimitError);
}

TEST(DateEngine, TextReadingAndWriting) {
  struct Case {
    std::string text;
    TPackedDate date;
    std::string written;
  } dates[] = {
      {"5.3.24", D(5, 3, 24), "5.3.24"},
      {"5.3.2024", D(5, 3, 2024), "5.3.2024"},
      {"05.03.2024", D(5, 3, 2024), "5.3.2024"},
      {"#.#.2024", TPackedDate{20, 24, 255, 255}, "#.#.2024"},
      {"1.1.20#", TPackedDate{20, 255, 1, 1}, "1.1.20#"},
      {"1.1.#24", TPackedDate{255, 24, 1, 1}, "1.1.#24"},
      {"1.1.#", TPackedDate{0, 255, 1, 1}, "1.1.0#"},
      {"17", D(17, 1, 1), "17.1.1"},
      {"17.5", D(17, 5, 1), "17.5.1"},
      {"17..5...2024 12:00", D(17, 5, 2024), "17.5.2024"},
      // Century 255 is also the "unspecified" mark, so the last century is written with "#".
      {"31.12.25599", D(31, 12, 25599), "31.12.#99"},
      {"31.12.#99", D(31, 12, 25599), "31.12.#99"},
      {"1.1.12024", D(1, 1, 12024), "1.1.12024"},
  };
  // The written form can differ from the input: leading zeros and repeated dots disappear, a
  // missing month or year becomes 1, and a trailing time is ignored. Years are taken literally, so
  // 5.3.24 lies in the year 24.
  for (const auto& c : dates) {
    EXPECT_EQ(TextToDate(c.text), c.date) << c.text;
    EXPECT_EQ(DateToText(c.date), c.written) << c.text;
  }
  // Missing parts and numbers too large for their byte give the general text: 1.1.99999 would need
  // century 999. A part with letters keeps the integer conversion's own text.
  struct Bad {
    std::string text, message;
  } bad[] = {
      {"", "Ошибка перевода"},
      {"14:45", "Ошибка перевода"},
      {".3.2024", "Ошибка перевода"},
      {"5.", "Ошибка перевода"},
      {"5.3. ", "Ошибка перевода"},
      {"300.1.2024", "Ошибка перевода"},
      {"1.1.99999", "Ошибка перевода"},
      {"x.3.2024", "'x' is not a valid integer value"},
  };
  for (const auto& b : bad) EXPECT_EQ(MessageOf([&] { TextToDate(b.text); }), FromUtf8(b.message)) << b.text;
  EXPECT_THROW(TextToDate("a"), EConvertError);

  // The time reader passes over a leading date and its blanks, takes missing seconds as 0 and
  // reads '#' as 255.
  struct TimeCase {
    std::string text;
    TPackedTime time;
  } times[] = {
      {"7:15", {7, 15, 0}},
      {"14:45:30", {14, 45, 30}},
      {"5.3.2024 9:05", {9, 5, 0}},
      {"5.3.2024   23:59:59", {23, 59, 59}},
      {"#:30", {255, 30, 0}},
  };
  for (const auto& c : times) EXPECT_EQ(TextToTime(c.text), c.time) << c.text;
  EXPECT_EQ(TimeToSeconds(TextToTime("7:15")), 26100);
  // A number without a colon is not taken as a time, and a colon must be followed by another part.
  for (const char* t : {"", "14", "5.3.2024", "7:", "7:15:"})
    EXPECT_EQ(MessageOf([&] { TextToTime(t); }), "Ошибка перевода"_cp) << t;

  // A missing half gets its lowest value, date 1.1.1 or time 0:0:0.
  EXPECT_EQ(TextToEvent("14:45"), E(1, 1, 1, 14, 45, 0));
  EXPECT_EQ(TextToEvent("5.3.2024"), E(5, 3, 2024, 0, 0, 0));
  EXPECT_EQ(TextToEvent("5.3.2024 9:5:0"), E(5, 3, 2024, 9, 5, 0));
  EXPECT_EQ(MessageOf([] { TextToEvent(""); }), "Ошибка перевода"_cp);
  EXPECT_EQ(EventToText(E(5, 3, 2024, 9, 5, 0)), "5.3.2024 9:5:0");
  EXPECT_EQ(TimeToText({255, 0, 9}), "#:0:9");
}

TEST(DateEngine, EveryWrittenDateReadsBack) {
  // Steps of 997 days give 9378 samples, the last one 972 days before DayLimit, so the final day
  // is left to the MaxEvent check below.
  for (int32_t n = 0; n <= DayLimit; n += 997) {
    const TPackedDate d = DayNumberToPackedDate(n);
    ASSERT_EQ(TextToDate(DateToText(d)), d) << DateToText(d);
  }
  ASSERT_EQ(TextToEvent(EventToText(MaxEvent)), MaxEvent);
}

// The second argument picks the form of the month name and the third the finest unit written. A
// unit finer than the day still gives the full date, and the century is its packed number.
TEST(DateEngine, DatesInWordsAndMonthNames) {
  EXPECT_EQ(DateToWords(D(5, 3, 2024), 1, 3), "05 марта 2024 г."_cp);
  EXPECT_EQ(DateToWords(D(15, 3, 2024), 0, 6), "15 март 2024 г."_cp);
  EXPECT_EQ(DateToWords(D(5, 3, 2024), 0, 2), "март 2024 г."_cp);
  EXPECT_EQ(DateToWords(D(5, 3, 2024), 1, 1), "2024 г."_cp);
  EXPECT_EQ(DateToWords(D(5, 3, 2024), 1, 0), "20 век"_cp);
  EXPECT_EQ(MonthName(0, 5), "май"_cp);
  EXPECT_EQ(MonthName(1, 12), "декабря"_cp);
  EXPECT_EQ(MessageOf([] { MonthName(1, 13); }), "CASE OUT OF RANGE: недопустимая case ветка"_cp);
  EXPECT_EQ(MessageOf([] { MonthName(2, 1); }), "CASE OUT OF RANGE: недопустимая case ветка"_cp);
}

TEST(DateEngine, ExactnessTables) {
  const char* captions[] = {"Столетия", "Года", "Месяца", "Дни", "Часы", "Минуты", "Секунды"};
  const char* codes[] = {"С", "Y", "M", "D", "HH", "MM", "SS"};
  // The exactness number is the index into both tables, so their order must not change on its own.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(EventExactnessCaptions[i].Text, FromUtf8(captions[i]));
    EXPECT_EQ(EventExactnessCodes[i].Text, FromUtf8(codes[i]));
    EXPECT_EQ(EventExactnessToInt(IntToEventExactness(i)), i);
  }
  EXPECT_EQ(EventExactnessCodes[0].Text, "\xD1");  // the Cyrillic letter, not the Latin C
}

TEST(DateEngine, AutomationDateConversions) {
  const double base = 0;  // 30.12.1899
  // Computed with chrono so that the expected values do not depend on the engine.
  const double march5 = double((sys_days(year_month_day{year{2024}, March, day{5}}) -
                                sys_days(year_month_day{year{1899}, December, day{30}}))
                                   .count());
  EXPECT_EQ(DateTimeToPackedDate(base), D(30, 12, 1899));
  EXPECT_EQ(DateTimeToPackedDate(march5 + 0.75), D(5, 3, 2024));
  EXPECT_EQ(PackedDateToDateTime(D(5, 3, 2024)), march5);
  // A value of 0 gives ZeroEvent (1.1.1) here, whereas DateTimeToPackedDate reads it as
  // 30.12.1899.
  EXPECT_EQ(DateTimeToEvent(0), ZeroEvent);
  EXPECT_EQ(DateTimeToEvent(march5 + 0.75), E(5, 3, 2024, 18, 0, 0));
  // In a negative value the fraction still counts forward from midnight: -1.25 is day -1,
  // 29.12.1899, plus a quarter day. Plain subtraction would give 28.12.1899 18:00.
  EXPECT_EQ(DateTimeToEvent(-1.25), E(29, 12, 1899, 6, 0, 0));
  EXPECT_DOUBLE_EQ(EventToDateTime(E(29, 12, 1899, 6, 0, 0)), -1.25);
  EXPECT_DOUBLE_EQ(EventToDateTime(E(5, 3, 2024, 18, 0, 0)), march5 + 0.75);
  EXPECT_EQ(DateTimeToTime(march5 + 0.5), (TPackedTime{12, 0, 0}));
  EXPECT_EQ(DateTimeToSeconds(0.999999999999), 0);  // rounds to the next midnight
  EXPECT_EQ(DateTimeToDayNumber(march5), 738949);
  // Years 0 and 10000 are refused here although a packed date can hold both.
  EXPECT_EQ(MessageOf([] { PackedDateToDateTime(D(1, 1, 10000)); }), "Invalid argument to date encode");
  EXPECT_THROW(PackedDateToDateTime(D(1, 1, 0)), EConvertError);
  EXPECT_THROW(DateTimeToPackedDate(1e300), ETimeLimitError);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(DateEngine, ArbitraryTextsEitherReadOrRaiseTheSystemsErrors) {
  // Texts built from the characters the readers care about: each reader returns a value or raises
  // an EKxException, and whatever a reader returns is written back as a text it reads the same way.
  const std::string alphabet = ".:# 0123456789-+a";
  // A fixed seed produces the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int i = 0; i < 50000; ++i) {
    std::string text(rng() % 14, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    try {
      const TEventRec e = TextToEvent(text);
      // Compares values, not texts, since "05.3" is written back as "5.3.1".
      EXPECT_EQ(TextToEvent(EventToText(e)), e) << text;
    } catch (const EKxException&) {
    }
    try {
      const TPackedDate d = TextToDate(text);
      EXPECT_EQ(TextToDate(DateToText(d)), d) << text;
    } catch (const EKxException&) {
    }
    try {
      // The result is not needed; an exception of another type would escape the handler and fail
      // the test.
      TextToTime(text);
    } catch (const EKxException&) {
    }
  }
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(DateEngine, PackedRecordsHoldTheirBytesInOrder) {
  const TEventRec e = E(5, 3, 2024, 9, 5, 0);
  unsigned char bytes[7];
  // Relies on the date and time bytes lying next to each other without padding.
  std::memcpy(bytes, &e, 7);
  const unsigned char expected[7] = {0x14, 0x18, 0x03, 0x05, 0x09, 0x05, 0x00};
  EXPECT_EQ(0, std::memcmp(bytes, expected, 7));
  EXPECT_EQ(PackedTimeToWord({7, 15, 30}), 0x001E0F07u);
  // 738949 * 86400 + 9 * 3600 + 5 * 60.
  EXPECT_EQ(EventSeconds(e), 63845226300);
  // Byte order is time order.
  EXPECT_LT(D(31, 12, 2023), D(1, 1, 2024));
  EXPECT_LT(E(5, 3, 2024, 9, 5, 0), E(5, 3, 2024, 9, 5, 1));
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(DateEngine, UnitOwnsItsLogChannel) {
  // Fails if anything has initialised the unit earlier in the same process.
  EXPECT_EQ(TimeEngineLog(), nullptr);
  InitTimeEngineUnit();
  ASSERT_NE(TimeEngineLog(), nullptr);
  EXPECT_EQ(TimeEngineLog()->Name(), "TimeEngine");
  const TSysLog* first = TimeEngineLog();
  // A second initialisation keeps the existing channel, and a second DoneTimeEngineUnit below is
  // accepted too.
  InitTimeEngineUnit();
  EXPECT_EQ(TimeEngineLog(), first);
  DoneTimeEngineUnit();
  EXPECT_EQ(TimeEngineLog(), nullptr);
  DoneTimeEngineUnit();
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(DateEngine, PartReadersWorkOnAParserInPlace) {
  TKxParser p("at 5.3.2024 7:15 end");
  // Positions count from 1, so 4 is the first digit of the date, which fills positions 4 to 11.
  p.SetPosition(4);
  TPackedDate d;
  ASSERT_TRUE(ReadDatePart(p, d));
  EXPECT_EQ(d, MakeDate(2024, 3, 5));
  EXPECT_EQ(p.Position(), 12);  // at the blank behind the year
  p.SkipBlanks();
  TPackedTime t;
  ASSERT_TRUE(ReadTimePart(p, t));
  EXPECT_EQ(t, (TPackedTime{7, 15, 0}));
  p.SkipBlanks();
  const int32_t before = p.Position();
  EXPECT_THROW(ReadTimePart(p, t), EConvertError);  // "end" is no number
  EXPECT_EQ(p.Position(), before);
  // A failing part leaves the position where it was.
  TKxParser q("5.x.2024");
  EXPECT_THROW(ReadDatePart(q, d), EConvertError);
  EXPECT_EQ(q.Position(), 1);
  // A part missing after the dot returns false, while a part that is no number raises; in both
  // cases the position stays put.
  TKxParser r("5. 3");
  EXPECT_FALSE(ReadDatePart(r, d));
  EXPECT_EQ(r.Position(), 1);
}

}  // namespace
}  // namespace kx
