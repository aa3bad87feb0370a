/*
 * Checks decimal text to integer conversion at both widths, at the limits and on malformed text.
 */
#include "foundation/conversion.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(Conversion, IntegerTextsWithinRange) {
  struct Case {
    const char* text;
    int64_t value;
  } good[] = {{"0", 0}, {"42", 42}, {"-7", -7}, {"+7", 7}, {"  12", 12},
              {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}};
  for (const auto& c : good) EXPECT_EQ(StrToInt64(c.text), c.value) << c.text;
  EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
  EXPECT_EQ(StrToInt("2147483647"), INT32_MAX);
}

TEST(Conversion, BadIntegerTextsRaiseTheConversionError) {
  // Leading spaces are accepted above, but a trailing one is refused, as are hexadecimal and
  // fractions. 2147483648 is one past INT32_MAX and must raise, not wrap.
  for (const char* t : {"", " ", "-", "12 ", "1a", "0x10", "2147483648", "1.5"}) {
    try {
      StrToInt(t);
      ADD_FAILURE() << "accepted '" << t << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, "'" + std::string(t) + "' is not a valid integer value");
    }
  }
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  int32_t untouched = 5;
  EXPECT_FALSE(TryStrToInt("x", untouched));
  // A failed try leaves the output variable alone, so callers can preset a default.
  EXPECT_EQ(untouched, 5);
}

}  // namespace
}  // namespace kx
