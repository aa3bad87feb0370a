/*
 * Compares Format output with literal expected strings, then checks that unusable format strings
 * and arguments raise EKxException. The expected texts fix a decimal comma, upper-case hex and
 * \xA0 between thousands.
 */
#include "foundation/format.h"

#include <gtest/gtest.h>

#include "foundation/errors.h"

namespace kx {
namespace {

TEST(Format, SpecifiersAsTheSystemWritesThem) {
  // Every row is formatted while the table is built, so a row that raises ends the test before the
  // loop.
  struct Case {
    std::string got, expected;
  } cases[] = {
      {Format("%s:%d", {"a", -5}), "a:-5"},
      {Format("%5d|%-5d|", {42, 42}), "   42|42   |"},
      {Format("%.3d", {7}), "007"},
      {Format("%x", {255}), "FF"},
      {Format("%x", {-1}), "FFFFFFFF"},
      {Format("%.8x", {0x1A}), "0000001A"},
      {Format("%u", {-1}), "4294967295"},
      {Format("%f", {1.5}), "1,50"},
      {Format("%.0f", {2.5}), "2"},
      {Format("%.3f", {-0.25}), "-0,250"},
      {Format("%e", {1000.0}), "1,00000000000000E+003"},
      {Format("%g", {0.5}), "0,5"},
      {Format("%g", {1e20}), "1E20"},
      {Format("%n", {1234567.891}), "1\xA0" "234\xA0" "567,89"},
      {Format("%1:s%0:s", {"a", "b"}), "ba"},
      {Format("%*d", {4, 1}), "   1"},
      {Format("%.2s", {"abc"}), "ab"},
      {Format("100%%", {}), "100%"},
      {Format("%s", {std::string("\xC0\xFF")}), "\xC0\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Format, WrongOrMissingArgumentsRaise) {
  // Types aren't converted: a text for %d raises, and so does a number for %s.
  EXPECT_THROW(Format("%d", {"text"}), EKxException);
  EXPECT_THROW(Format("%s", {1}), EKxException);
  // The second specifier has no argument left to take.
  EXPECT_THROW(Format("%d %d", {1}), EKxException);
  // A lone percent sign has no specifier letter after it.
  EXPECT_THROW(Format("%", {}), EKxException);
  EXPECT_THROW(Format("%q", {1}), EKxException);
}

}  // namespace
}  // namespace kx
