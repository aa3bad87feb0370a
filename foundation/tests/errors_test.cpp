/*
 * Checks the raising helpers by the exact text and quiet flag their exceptions carry. Each table
 * row wraps one helper in a captureless lambda, and a small catcher turns the exception into a
 * string to compare. The quiet flag is checked on raised and directly built exceptions.
 */
#include "foundation/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kx {
namespace {

// Returns a marker text when nothing is raised, so a silent helper fails the comparison. Other
// exception types escape and fail the test.
std::string RaisedMessage(void (*raise)()) {
  try {
    raise();
  } catch (const EKxException& e) {
    return e.Message;
  }
  return "<nothing raised>";
}

TEST(Errors, RaiseHelpersBuildTheirFixedPrefixes) {
  struct Case {
    void (*raise)();
    std::string expected;
  } cases[] = {
      {[] { RaiseCaseOutOfRange("kind"); }, "CASE OUT OF RANGE: kind"},
      {[] { RaiseCaseOutOfRange(""); }, "CASE OUT OF RANGE: "},
      {[] { RaiseIfElseError("x"); }, "IF ... ELSE ...: x"},
      {[] { RaiseNotImplemented(); }, "\xCD\xE5 \xF0\xE5\xE0\xEB\xE8\xE7\xEE\xE2\xE0\xED\xEE"},
      {[] { RaiseAlgorithmError("z"); }, std::string("Алгоритмическая ошибка ... "_cp) + "z"},
      {[] { (void)CaseOutOfRange<int>("v"); }, "CASE OUT OF RANGE: v"},
      {[] { (void)AlgorithmError<double>(""); }, std::string(kAlgorithmErrorPrefix)},
      {[] { RaiseKxErrorFmt("%s=%d", {"a", 5}); }, "a=5"},
  };
  for (const auto& c : cases) EXPECT_EQ(RaisedMessage(c.raise), c.expected);
}

TEST(Errors, QuietFlagFollowsTheRaiserAndTheClass) {
  class EDerived : public EKxException {
   public:
    using EKxException::EKxException;
  };
  try {
    RaiseKxError("q", true);
  } catch (const std::exception& e) {
    EXPECT_TRUE(IsQuietKxError(e));
  }
  try {
    RaiseKxErrorFmt("%d", {1});
  } catch (const std::exception& e) {
    EXPECT_FALSE(IsQuietKxError(e));
  }
  EXPECT_TRUE(IsQuietKxError(EDerived("d", true)));
  // The flag defaults to false when the constructor gets only a message.
  EXPECT_FALSE(IsQuietKxError(EDerived("d")));
  EXPECT_FALSE(IsQuietKxError(std::runtime_error("r")));
}

TEST(Errors, RussianLiteralIsConvertedAtCompileTime) {
  static_assert("Ая"_cp == std::string_view("\xC0\xFF"));
  // Each character takes one byte in the code page, so 14 characters give size 14 and index 14
  // holds the terminator.
  EXPECT_EQ(kNotImplementedText.size(), 14u);
  EXPECT_EQ(kNotImplementedText.data()[14], '\0');
}

}  // namespace
}  // namespace kx
