#pragma once
// Decimal rounding of 80-bit extended numbers and a few integer routines on them. Every routine is a
// pure function of its arguments and constant tables, safe from any thread.
//
// A rounding control byte chooses how the scaled value is rounded:
//   0 none, 1 half to even, 2 half to odd, 3 half toward +infinity, 4 half toward -infinity,
//   5 half toward zero, 6 half away from zero, 7 toward -infinity, 8 toward +infinity,
//   9 toward zero, 10 away from zero; any other byte truncates.
#include <cstdint>

namespace kx {

static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64,
              "the FLOAT cell and decimal rounding need the x86 80-bit extended long double");

// 9223372036854775805: the largest scaled value that is rounded (its result fits a signed 64-bit integer).
// Bytes, least significant first: FA FF FF FF FF FF FF FF 3D 40.
inline constexpr long double kLargestScaledValue = 9223372036854775805.0L;
// The relative-error factor RoundToDigits passes twice over (about 1.3383e-19).
// Bytes, least significant first: BA A3 12 09 00 00 00 9E C0 3F.
inline constexpr long double kRoundRelativeError = 0x9E0000000912A3BAp-126L;

// x rounded to `digits` decimal places (negative digits round to tens, hundreds, ...) by the control.
// A NaN or infinity, or control 0, returns the value unchanged. Raises EKxException
// "DecimalRound: MaxRelErr must be >= 0.", "DecimalRound: Digits must be in -27 to +27 range." or
// "DecimalRound: Scaled value is too large to round.".
long double DecimalRound(long double value, int digits, long double maxRelErr, uint8_t control);

// Rounds to that many decimal places, halves away from zero.
long double RoundToDigits(int digits, long double x);
// The 32-bit integer of RoundToDigits(0, x) (the low 32 bits when the value does not fit).
int32_t RoundToInt(long double x);

// Truncation plus 1 when the fractional part is above 0 / truncation minus 1 when it is below 0.
// A value outside the 64-bit range (or NaN) raises EKxException "Invalid floating point operation".
int64_t CeilInt64(long double x);
int64_t FloorInt64(long double x);

// All 15 exponent bits set and a mantissa other than 0: NaNs and, on x86, the infinities too.
bool IsNaNExt(long double x);

// 1 for n = 0; 1 / t for n > 0 and t for n < 0, where t = 10^|n| as a 32-bit integer (exact for
// |n| <= 9; beyond that the 32-bit truncation gives the low bits, and |n| > 18 raises).
long double PowerOfTenNeg(int16_t n);
// x * PowerOfTenNeg(n).
long double ScaleByPowerOfTen(int16_t n, long double x);

}  // namespace kx
