/*
 * Rounds 80-bit extended numbers by way of a signed 64-bit integer: DecimalRound scales the value
 * by a power of ten, turns it into an integer with the floor, ceiling or truncation helper, and
 * scales it back. RoundToDigits and RoundToInt call it with a fixed control and error factor. A
 * value outside the integer's range raises instead of wrapping.
 */
#include "values/decimal.h"

#include <array>
#include <cmath>
#include <cstring>

#include "foundation/errors.h"

namespace kx {

namespace {

// 10^0 .. 10^27, every one exact in the 64-bit mantissa.
constexpr std::array<long double, 28> MakePowersOfTen() {
  std::array<long double, 28> t{};
  long double p = 1;
  for (auto& v : t) {
    v = p;
    p *= 10;
  }
  return t;
}
constexpr std::array<long double, 28> kPowersOfTen = MakePowersOfTen();

[[noreturn]] void InvalidFloatOperation() { RaiseKxError("Invalid floating point operation"); }

// Truncation toward zero with the range of a signed 64-bit integer checked (2^63 itself is outside).
int64_t TruncInt64(long double x) {
  // Written as a negated test so that a NaN, which fails both comparisons, raises as well.
  if (!(x > -0x1p63L - 1 && x < 0x1p63L)) InvalidFloatOperation();
  return static_cast<int64_t>(x);
}

}  // namespace

int64_t CeilInt64(long double x) {
  int64_t i = TruncInt64(x);
  // Truncation has already moved negatives up: 2.5 gives 2 and then 3, while -2.5 stays at -2.
  if (x - static_cast<long double>(i) > 0) ++i;
  return i;
}

int64_t FloorInt64(long double x) {
  int64_t i = TruncInt64(x);
  if (x - static_cast<long double>(i) < 0) --i;
  return i;
}

bool IsNaNExt(long double x) {
  unsigned char b[10];
  std::memcpy(b, &x, 10);
  uint64_t mantissa;
  std::memcpy(&mantissa, b, 8);
  const unsigned exponent = (b[8] | (b[9] << 8)) & 0x7FFF;
  return exponent == 0x7FFF && mantissa != 0;
}

long double DecimalRound(long double value, int digits, long double maxRelErr, uint8_t control) {
  if (IsNaNExt(value) || control == 0) return value;
  if (maxRelErr < 0) RaiseKxError("DecimalRound: MaxRelErr must be >= 0.");
  if (digits < -27 || digits > 27) RaiseKxError("DecimalRound: Digits must be in -27 to +27 range.");

  const long double m = kPowersOfTen[digits >= 0 ? digits : -digits];
  long double v = digits >= 0 ? value * m : value / m;
  // A margin proportional to the scaled value, so that one a hair off a half or a whole number is
  // treated as lying on it.
  const long double e = std::fabs(v) * maxRelErr;

  bool negate = false;
  // These controls mirror around zero, so the magnitude is rounded and the sign put back: -2.5
  // under control 6 becomes 2.5, then 3, then -3.
  if ((control == 5 || control == 6 || control == 9 || control == 10) && v < 0) {
    v = -v;
    negate = true;
  }
  if (std::fabs(v) > kLargestScaledValue)
    RaiseKxError("DecimalRound: Scaled value is too large to round.");

  // The parity of the floor decides a half: under control 1, 2.5 has floor 2 and goes down to 2,
  // 3.5 has floor 3 and goes up to 4.
  if (control == 1) control = (FloorInt64(v) % 2 == 0) ? 4 : 3;
  else if (control == 2) control = (FloorInt64(v) % 2 == 0) ? 3 : 4;

  int64_t i;
  switch (control) {
    case 3: case 6: i = FloorInt64(v + 0.5L + e); break;
    case 4: case 5: i = CeilInt64(v - 0.5L - e); break;
    case 7: case 9: i = FloorInt64(v + e); break;
    case 8: case 10: i = CeilInt64(v - e); break;
    default: i = TruncInt64(v); break;
  }
  long double r = digits >= 0 ? static_cast<long double>(i) / m : static_cast<long double>(i) * m;
  return negate ? -r : r;
}

long double RoundToDigits(int digits, long double x) {
  return DecimalRound(x, digits, 2 * kRoundRelativeError, 6);
}

int32_t RoundToInt(long double x) {
  return static_cast<int32_t>(static_cast<int64_t>(RoundToDigits(0, x)));
}

long double PowerOfTenNeg(int16_t n) {
  if (n == 0) return 1;
  const int a = n > 0 ? n : -n;
  if (a > 18) InvalidFloatOperation();
  const auto t = static_cast<int32_t>(static_cast<int64_t>(kPowersOfTen[a]));
  return n > 0 ? 1.0L / t : static_cast<long double>(t);
}

long double ScaleByPowerOfTen(int16_t n, long double x) { return x * PowerOfTenNeg(n); }

}  // namespace kx
