// The clock setter seam and the windowing library's date-time (days since 30.12.1899). The system setter
// itself is never called here: a test must not move the machine's clock.
#include "platform/clock_setter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/kx_exception.h"

namespace kx::platform {
namespace {

TEST(ClockSetterDateTime, DaysConvertBothWays) {
  struct TCase {
    double days;
    LocalDateTimeMs time;
  } cases[] = {
      {0.0, {{1899, 12, 30, 0, 0, 0}, 0}},
      {46370.5, {{2026, 12, 14, 12, 0, 0}, 0}},
      {46370.0 + (8 * 3600 + 5 * 60 + 3) / 86400.0 + 0.25 / 86400.0, {{2026, 12, 14, 8, 5, 3}, 250}},
      {-1.25, {{1899, 12, 29, 6, 0, 0}, 0}},  // before the epoch the fraction still counts from midnight
      {36526.0, {{2000, 1, 1, 0, 0, 0}, 0}},
      {2958465.0, {{9999, 12, 31, 0, 0, 0}, 0}},
  };
  for (const TCase& c : cases) {
    LocalDateTimeMs t;
    ASSERT_TRUE(DateTimeToLocal(c.days, t)) << c.days;
    EXPECT_EQ(t.Time.year, c.time.Time.year) << c.days;
    EXPECT_EQ(t.Time.month, c.time.Time.month) << c.days;
    EXPECT_EQ(t.Time.day, c.time.Time.day) << c.days;
    EXPECT_EQ(t.Time.hour * 3600 + t.Time.minute * 60 + t.Time.second,
              c.time.Time.hour * 3600 + c.time.Time.minute * 60 + c.time.Time.second)
        << c.days;
    EXPECT_EQ(t.Millisecond, c.time.Millisecond) << c.days;
    if (c.days >= 0) {
      EXPECT_NEAR(LocalToDateTime(c.time), c.days, 1e-9) << c.days;
    }
  }
}

TEST(ClockSetterDateTime, ValuesOutsideTheCalendarAreRefused) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e10,
                     2958466.0, -693594.0, -1e300}) {
    LocalDateTimeMs t{{2001, 2, 3, 4, 5, 6}, 7};
    EXPECT_FALSE(DateTimeToLocal(bad, t)) << bad;
    EXPECT_EQ(t.Time.year, 2001) << bad;  // untouched
  }
}

TEST(ClockSetterSeam, InstalledSetterTakesTheCallsForItsScope) {
  std::vector<LocalDateTimeMs> seen;
  {
    TScopedClockSetter scoped([&](const LocalDateTimeMs& t) { seen.push_back(t); });
    SetLocalClockTime({{2026, 12, 14, 9, 0, 0}, 5});
    {
      TScopedClockSetter refusing([](const LocalDateTimeMs&) { throw EKxException("refused"); });
      EXPECT_THROW(SetLocalClockTime({{2026, 12, 14, 9, 0, 1}, 0}), EKxException);
    }
    SetLocalClockTime({{2026, 12, 14, 9, 0, 2}, 0});
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Millisecond, 5);
  EXPECT_EQ(seen[1].Time.second, 2);
  // The scope gave the system setter back.
  EXPECT_FALSE(static_cast<bool>(SetClockSetter({})));
}

}  // namespace
}  // namespace kx::platform
