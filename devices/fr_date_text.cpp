/*
 * Converts between date-time numbers and text, splitting a value at its floor into a day number
 * and a fraction of a day. Parsing chains small readers that consume the front of one shared view
 * and stop at the first mismatch, so their order is the grammar.
 */
#include "devices/fr_date_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/clock.h"

namespace kx {
namespace {

constexpr int64_t kDays1899To1970 = 25569;

// Stops after maxDigits and leaves the rest: "123." read with 2 gives 12, and the next
// ReadChar('.') then fails on '3'.
bool ReadNumber(std::string_view& text, int maxDigits, int& value) {
  int digits = 0;
  value = 0;
  while (!text.empty() && text.front() >= '0' && text.front() <= '9' && digits < maxDigits) {
    value = value * 10 + (text.front() - '0');
    text.remove_prefix(1);
    ++digits;
  }
  return digits > 0;
}

bool ReadChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// "dd.mm.yyyy" into a day number.
bool ReadDate(std::string_view& text, double& day) {
  int d, m, y;
  if (!ReadNumber(text, 2, d) || !ReadChar(text, '.') || !ReadNumber(text, 2, m) || !ReadChar(text, '.') ||
      !ReadNumber(text, 4, y))
    return false;
  // The month is checked before DaysInMonth, which indexes its table with month - 1 unchecked.
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  day = double(platform::DaysFromCivil(y, m, d) + kDays1899To1970);
  return true;
}

// "h:mm[:ss]" into a fraction of a day.
bool ReadTime(std::string_view& text, double& time) {
  int h, m, s = 0;
  if (!ReadNumber(text, 2, h) || !ReadChar(text, ':') || !ReadNumber(text, 2, m)) return false;
  // Seconds are optional, but a second colon demands them: "9:05" passes, "9:05:" fails.
  if (ReadChar(text, ':') && !ReadNumber(text, 2, s)) return false;
  if (h > 23 || m > 59 || s > 59) return false;
  time = (h * 3600 + m * 60 + s) / 86400.0;
  return true;
}

}  // namespace

std::string FRShortDateText(double dateTime) {
  if (!std::isfinite(dateTime) || dateTime < -693593.0 || dateTime >= 2958466.0) return {};
  int64_t y;
  int m, d;
  // Floor, not truncation, for values before the epoch: -0.25 belongs to day -1, 29.12.1899.
  platform::CivilFromDays(static_cast<int64_t>(std::floor(dateTime)) - kDays1899To1970, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, static_cast<int>(y));
  return buf;
}

std::string FRLongTimeText(double dateTime) {
  if (!std::isfinite(dateTime)) return {};
  // The remainder wraps a rounded-up day: 0.999999 is 86399.9 seconds, rounds to 86400 and becomes
  // 0.
  int64_t seconds = std::llround((dateTime - std::floor(dateTime)) * 86400.0) % 86400;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
  return buf;
}

std::optional<double> ParseFRDateTimeText(std::string_view text) {
  double day = 0, time = 0;
  std::string_view rest = text;
  // A dot anywhere selects the date form; "01.01.1900 12:00" gives 2 + 0.5 = 2.5.
  if (rest.find('.') != std::string_view::npos) {
    if (!ReadDate(rest, day)) return std::nullopt;
    if (!rest.empty() && (!ReadChar(rest, ' ') || !ReadTime(rest, time))) return std::nullopt;
  } else if (!ReadTime(rest, time)) {
    return std::nullopt;
  }
  if (!rest.empty()) return std::nullopt;
  return day + time;
}

}  // namespace kx
