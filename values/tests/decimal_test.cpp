/*
 * Checks decimal rounding on long double values: the rounding rules chosen by a control number,
 * the limits on digits and size, and the helpers for integers and powers of ten. Results are
 * compared for exact equality, so an error in the last bit fails. The expectations assume the
 * 80-bit extended format.
 */
#include "values/decimal.h"

#include <gtest/gtest.h>

#include "platform/tests/error_text.h"

#include <cstring>
#include <limits>

#include "foundation/errors.h"

namespace kx {
namespace {

// Gives the ten value bytes in memory order, lowest first. A long double may occupy more storage
// than that, and the padding has no defined content, so it is left out.
std::string BytesOf(long double v) {
  unsigned char b[10];
  std::memcpy(b, &v, 10);
  std::string s;
  // Room for two hex digits, the blank and the terminating zero.
  char h[4];
  for (unsigned char c : b) {
    std::snprintf(h, sizeof h, "%02X ", c);
    s += h;
  }
  s.pop_back();
  return s;
}

using testing::MessageOf;

TEST(DecimalConstants, AreTheExactExtendedValues) {
  EXPECT_EQ(BytesOf(kLargestScaledValue), "FA FF FF FF FF FF FF FF 3D 40");
  EXPECT_EQ(BytesOf(kRoundRelativeError), "BA A3 12 09 00 00 00 9E C0 3F");
}

// Negative digits round left of the decimal point, so 1250 at -2 becomes 1300. A value already at
// its precision, such as 22.31, must come back as the identical long double.
TEST(RoundToDigits, RoundsHalvesAwayFromZeroAtAnyPlace) {
  struct Case { int digits; long double x, expected; };
  const Case cases[] = {
      {1, 0.25L, 0.3L},     {1, -0.25L, -0.3L}, {-2, 1250, 1300}, {0, 0.5L, 1},
      {0, -0.5L, -1},       {2, 1.005L, 1.01L}, {0, 2.4999L, 2},  {-1, -15, -20},
      {2, 22.31L, 22.31L},  {0, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RoundToDigits(c.digits, c.x), c.expected) << c.digits << " " << static_cast<double>(c.x);
  EXPECT_EQ(RoundToInt(2.5L), 3);
  EXPECT_EQ(RoundToInt(-7.5L), -8);
}

// The halves separate controls 1 to 6: to even, to odd, up, down, towards zero, away from zero.
// Controls 7 to 10 ignore the size of the fraction, which -2.7 and 2.2 bring out: down, up,
// towards zero, away from zero. Control 11 gives the same results as 9.
TEST(DecimalRound, EveryControlOnHalvesAndFractions) {
  // value -> expected result for controls 1..11 at 0 digits, no tolerance
  struct Case { long double value; long double expected[11]; };
  const Case cases[] = {
      //            1   2   3   4   5   6   7   8   9  10  other
      {2.5L,      {2,  3,  3,  2,  2,  3,  2,  3,  2,  3,  2}},
      {3.5L,      {4,  3,  4,  3,  3,  4,  3,  4,  3,  4,  3}},
      {-2.5L,     {-2, -3, -2, -3, -2, -3, -3, -2, -2, -3, -2}},
      {-2.7L,     {-3, -3, -3, -3, -3, -3, -3, -2, -2, -3, -2}},
      {2.2L,      {2,  2,  2,  2,  2,  2,  2,  3,  2,  3,  2}},
  };
  for (const auto& c : cases)
    for (int control = 1; control <= 11; ++control)
      EXPECT_EQ(DecimalRound(c.value, 0, 0, static_cast<uint8_t>(control)), c.expected[control - 1])
          << static_cast<double>(c.value) << " control " << control;
  EXPECT_EQ(DecimalRound(1.2345L, 3, 0, 0), 1.2345L);  // control 0: unchanged
}

TEST(DecimalRound, ToleranceLetsANearHalfRoundUp) {
  // This value needs extended precision; as a double it would collapse to 0.5 and the first check
  // would fail.
  const long double justBelow = 0.5L - 1e-19L;
  EXPECT_EQ(DecimalRound(justBelow, 0, 0, 3), 0);
  EXPECT_EQ(DecimalRound(justBelow, 0, 1e-18L, 3), 1);
}

TEST(DecimalRound, NaNAndInfinityPassUnchanged) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  EXPECT_TRUE(IsNaNExt(nan));
  // IsNaNExt is true for infinities as well, despite its name.
  EXPECT_TRUE(IsNaNExt(inf));
  EXPECT_TRUE(IsNaNExt(-inf));
  EXPECT_FALSE(IsNaNExt(1.0L));
  EXPECT_FALSE(IsNaNExt(std::numeric_limits<long double>::max()));
  EXPECT_EQ(DecimalRound(inf, 2, 0, 6), inf);
  // A NaN differs from itself, so inequality of two equal calls shows that NaN came back.
  EXPECT_NE(DecimalRound(nan, 2, 0, 6), DecimalRound(nan, 2, 0, 6));
}

TEST(DecimalRound, RefusesBadArgumentsWithItsTexts) {
  EXPECT_EQ(MessageOf([] { DecimalRound(1, 0, -1e-20L, 6); }), "DecimalRound: MaxRelErr must be >= 0.");
  EXPECT_EQ(MessageOf([] { DecimalRound(1, 28, 0, 6); }), "DecimalRound: Digits must be in -27 to +27 range.");
  EXPECT_EQ(MessageOf([] { DecimalRound(1, -28, 0, 6); }), "DecimalRound: Digits must be in -27 to +27 range.");
  // The limit applies after scaling: 1e17 at 2 digits is 1e19, beyond a signed 64-bit integer.
  EXPECT_EQ(MessageOf([] { DecimalRound(1e17L, 2, 0, 6); }), "DecimalRound: Scaled value is too large to round.");
  EXPECT_EQ(MessageOf([] { DecimalRound(-1e17L, 2, 0, 4); }), "DecimalRound: Scaled value is too large to round.");
  // The largest scaled value itself still rounds; 27 places either way are accepted.
  EXPECT_EQ(DecimalRound(kLargestScaledValue, 0, 0, 6), kLargestScaledValue);
  // Scaled by 27 places this is 0.5, which control 6 rounds to 1, so the result is 1e27.
  EXPECT_EQ(DecimalRound(5e26L, -27, 0, 6), 1e27L);
  EXPECT_EQ(DecimalRound(0, 27, 0, 6), 0);
}

TEST(IntegerRoutines, CeilFloorAndPowersOfTen) {
  EXPECT_EQ(CeilInt64(2.1L), 3);
  EXPECT_EQ(CeilInt64(-2.1L), -2);
  EXPECT_EQ(CeilInt64(4), 4);
  EXPECT_EQ(FloorInt64(2.9L), 2);
  EXPECT_EQ(FloorInt64(-2.1L), -3);
  EXPECT_EQ(FloorInt64(-4), -4);
  // 1e19 exceeds the 64-bit range, so it raises, as NaN does.
  EXPECT_EQ(MessageOf([] { FloorInt64(1e19L); }), "Invalid floating point operation");
  EXPECT_EQ(MessageOf([] { CeilInt64(std::numeric_limits<long double>::quiet_NaN()); }),
            "Invalid floating point operation");

  EXPECT_EQ(PowerOfTenNeg(0), 1);
  // The exponent is negated: -9 gives 1e9 and 2 gives 0.01. ScaleByPowerOfTen uses the same sign,
  // so -3 multiplies by 1000.
  EXPECT_EQ(PowerOfTenNeg(-9), 1e9L);
  EXPECT_EQ(PowerOfTenNeg(2), 1.0L / 100);
  EXPECT_EQ(ScaleByPowerOfTen(-3, 1.5L), 1500);
  EXPECT_EQ(ScaleByPowerOfTen(1, 20), 2);
}

}  // namespace
}  // namespace kx
