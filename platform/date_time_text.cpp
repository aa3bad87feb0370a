#include "platform/date_time_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace kx::platform {
namespace {

// The civil date of a day count from 01.01.1970 (proleptic Gregorian calendar).
void CivilDateOfDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

}  // namespace

std::string GeneralDateTimeText(double dateTime) {
  constexpr int64_t kDays1899To1970 = 25569;
  if (!std::isfinite(dateTime) || dateTime < -693593.0 || dateTime >= 2958466.0) return {};
  // A negative value counts whole days back and its fraction is still the time of day.
  double whole = std::trunc(dateTime);
  double fraction = std::fabs(dateTime - whole);
  int64_t seconds = std::llround(fraction * 86400.0);
  int64_t days = static_cast<int64_t>(whole);
  if (seconds >= 86400) {
    seconds -= 86400;
    days += dateTime < 0 ? -1 : 1;
  }
  int64_t y;
  unsigned m, d;
  CivilDateOfDays(days - kDays1899To1970, y, m, d);
  if (y < 1 || y > 9999) return {};
  char buf[48];
  if (seconds == 0)
    std::snprintf(buf, sizeof buf, "%02u.%02u.%04lld", d, m, static_cast<long long>(y));
  else
    std::snprintf(buf, sizeof buf, "%02u.%02u.%04lld %lld:%02lld:%02lld", d, m, static_cast<long long>(y),
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
  return buf;
}

}  // namespace kx::platform
