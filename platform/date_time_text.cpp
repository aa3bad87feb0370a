/*
 * Formats a count of days from 30 December 1899 as day.month.year, adding the time unless it
 * rounds to midnight; values out of range give an empty string.
 */
#include "platform/date_time_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/clock.h"

namespace kx::platform {

std::string GeneralDateTimeText(double dateTime) {
  constexpr int64_t kDays1899To1970 = 25569;
  // NaN would pass both range comparisons, so finiteness is tested separately.
  if (!std::isfinite(dateTime) || dateTime < -693593.0 || dateTime >= 2958466.0) return {};
  // A negative value counts whole days back and its fraction is still the time of day.
  double whole = std::trunc(dateTime);
  double fraction = std::fabs(dateTime - whole);
  int64_t seconds = std::llround(fraction * 86400.0);
  int64_t days = static_cast<int64_t>(whole);
  // Rounding can reach a full day: 1.999999 gives 86400 seconds, which becomes day 2 at midnight.
  if (seconds >= 86400) {
    seconds -= 86400;
    days += dateTime < 0 ? -1 : 1;
  }
  int64_t y;
  int m, d;
  CivilFromDays(days - kDays1899To1970, y, m, d);
  // That carry can step past the last day the first test admits.
  if (y < 1 || y > 9999) return {};
  char buf[48];
  if (seconds == 0)
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04lld", d, m, static_cast<long long>(y));
  else
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04lld %lld:%02lld:%02lld", d, m, static_cast<long long>(y),
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
  return buf;
}

}  // namespace kx::platform
