/*
 * Reads decimal integers from text with one parser: TryStrToInt64 does the scanning, TryStrToInt
 * narrows its result to 32 bits, and the two raising forms turn a false into EConvertError. An out
 * parameter is written only after every check has passed.
 */
#include "foundation/conversion.h"

#include <limits>

namespace kx {

bool TryStrToInt64(std::string_view text, int64_t& out) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  // Accumulate as a negative number so that the smallest value fits.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    // Tested before multiplying, since signed overflow is undefined. With value
    // -922337203685477580, digit 8 passes and gives exactly the minimum, while digit 9 moves the
    // bound to -922337203685477579 and is refused.
    if (value < (kMin + digit) / 10) return false;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so 9223372036854775808 without a minus is out of
    // range.
    if (value == kMin) return false;
    value = -value;
  }
  out = value;
  return true;
}

bool TryStrToInt(std::string_view text, int32_t& out) {
  int64_t v = 0;
  if (!TryStrToInt64(text, v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(v);
  return true;
}

namespace {
[[noreturn]] void RaiseInvalidInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}
}  // namespace

int32_t StrToInt(std::string_view text) {
  int32_t v = 0;
  if (!TryStrToInt(text, v)) RaiseInvalidInteger(text);
  return v;
}

int64_t StrToInt64(std::string_view text) {
  int64_t v = 0;
  if (!TryStrToInt64(text, v)) RaiseInvalidInteger(text);
  return v;
}

}  // namespace kx
