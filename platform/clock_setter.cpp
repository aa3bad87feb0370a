/*
 * Setting the clock goes through a mutex-guarded function object, and an empty one selects the
 * system path, which converts local time with mktime and hands it to clock_settime. The two
 * date-time conversions stand apart from this and only do arithmetic on the day numbers of the
 * clock module.
 */
#include "platform/clock_setter.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/kx_exception.h"

namespace kx::platform {

namespace {

std::mutex gClockSetterLock;

// Callers must hold gClockSetterLock while they use the returned reference.
TClockSetter& InstalledClockSetter() {
  static TClockSetter setter;
  return setter;
}

// 30.12.1899 counted from 01.01.1970.
constexpr int64_t kDateTimeEpochShift = -25569;
constexpr int64_t kMsPerDay = 86400000;

}  // namespace

double LocalToDateTime(const LocalDateTimeMs& time) {
  const int64_t days = DaysFromCivil(time.Time.year, time.Time.month, time.Time.day) - kDateTimeEpochShift;
  const int64_t ms =
      ((int64_t{time.Time.hour} * 60 + time.Time.minute) * 60 + time.Time.second) * 1000 + time.Millisecond;
  // Noon on 01.01.1970 is day 0 + 25569 with 43200000 ms, which gives 25569.5.
  return static_cast<double>(days) + static_cast<double>(ms) / kMsPerDay;
}

bool DateTimeToLocal(double dateTime, LocalDateTimeMs& time) {
  // 01.01.0001 is day -693593, 31.12.9999 day 2958465.
  if (!std::isfinite(dateTime) || dateTime < -693593.0 || dateTime >= 2958466.0) return false;
  // Rounded to the millisecond, as the windowing library decodes.
  const int64_t totalMs = static_cast<int64_t>(std::llround(dateTime * kMsPerDay));
  int64_t days = totalMs / kMsPerDay;
  int64_t ms = totalMs % kMsPerDay;
  if (ms < 0) {
    // Before 30.12.1899 the fraction still counts forward from midnight (the library's convention for
    // negative values is the absolute fraction).
    ms = -ms;
  }
  LocalDateTimeMs result;
  int64_t year = 0;
  CivilFromDays(days + kDateTimeEpochShift, year, result.Time.month, result.Time.day);
  // Rounding can carry a value just below the upper limit into year 10000, so the year is tested
  // again after the range check.
  if (year < 1 || year > 9999) return false;
  result.Time.year = static_cast<int>(year);
  result.Millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  result.Time.second = static_cast<int>(ms % 60);
  ms /= 60;
  result.Time.minute = static_cast<int>(ms % 60);
  result.Time.hour = static_cast<int>(ms / 60);
  // Assigned only once every check has passed, which leaves the caller's value alone on failure.
  time = result;
  return true;
}

void SetSystemLocalTime(const LocalDateTimeMs& time) {
  struct tm local {};
  local.tm_year = time.Time.year - 1900;
  local.tm_mon = time.Time.month - 1;
  local.tm_mday = time.Time.day;
  local.tm_hour = time.Time.hour;
  local.tm_min = time.Time.minute;
  local.tm_sec = time.Time.second;
  local.tm_isdst = -1;  // the zone's rule decides
  // mktime normalises fields that are out of range instead of refusing them, so 31 April is taken
  // as 1 May.
  const time_t seconds = mktime(&local);
  if (seconds == static_cast<time_t>(-1)) throw EKxException("Invalid local time for the clock");
  struct timespec value {};
  value.tv_sec = seconds;
  value.tv_nsec = static_cast<long>(time.Millisecond) * 1000000L;
  if (clock_settime(CLOCK_REALTIME, &value) != 0) {
    // Saved at once, because building the message may itself change errno.
    const int error = errno;
    throw EKxException(std::string("Cannot set the clock: ") + std::strerror(error));
  }
}

void SetLocalClockTime(const LocalDateTimeMs& time) {
  TClockSetter setter;
  {
    std::lock_guard lock(gClockSetterLock);
    // The setter is copied under the lock and called after its release. It may therefore call
    // SetClockSetter itself without deadlock, and a replacement made meanwhile does not destroy
    // the one running.
    setter = InstalledClockSetter();
  }
  if (setter)
    setter(time);
  else
    SetSystemLocalTime(time);
}

TClockSetter SetClockSetter(TClockSetter setter) {
  std::lock_guard lock(gClockSetterLock);
  // Taking the old setter and storing the new one under a single lock means that concurrent
  // installers each get back the setter they really replaced.
  TClockSetter previous = std::move(InstalledClockSetter());
  InstalledClockSetter() = std::move(setter);
  return previous;
}

}  // namespace kx::platform
