#include "script/list_unit.h"

#include <gtest/gtest.h>

#include "script/tests/script_test_support.h"
#include "script/tests/unit_roots.h"

namespace kx {
namespace {

using testing::Cp;
using testing::RunText;

class ListUnitTest : public testing::LogCaptureTest {};

struct Case {
  const char* text;
  const char* result;  // the result's text, or "message@position"
};

TEST_F(ListUnitTest, FunctionsReadAndChangeLists) {
  auto root = testing::UnitsRoot();
  const Case cases[] = {
      {"USE LIST; COUNT([])", "1"},  // the parser's empty item
      {"USE LIST; COUNT(NEW())", "0"},
      {"USE LIST; COUNT()", "0"},
      {"USE LIST; PUSH(NEW([1, 2]), 3)", "<TValueListSimple: 1; 2; 3>"},
      {"USE LIST; $l := NEW(); PUSH($l, 5); COUNT($l)", "1"},
      {"USE LIST; PUSH(VALUE: 5)", "<TValueListSimple: 5>"},
      {"USE LIST; INDEXOF([5, 7, 9], $CUR > 6)", "1"},
      {"USE LIST; INDEXOF([5, 7, 9], $CUR > 60)", "-1"},
      {"USE LIST; INDEXOF(COND: $CUR > 6)", "-1"},
      {"USE LIST; $CUR := 1; INDEXOF([5, 7], $CUR > 6); $CUR", "1"},  // CUR lived in a child context
      {"USE LIST; GET([10, 20], 1.9)", "20"},
      {"USE LIST; GET([10, 20], -0.5)", "10"},  // truncated toward zero
      {"USE LIST; LAST(NEW())", "<nil>"},
      {"USE LIST; LAST([1, 2 + 3])", "5"},
      {"USE LIST; $a := 1; $l := NEW([$a]); $a := 2; GET($l, 0)", "2"},
      {"USE LIST; INSERT(NEW([1, 3]), 1, 2)", "<TValueListSimple: 1; 2; 3>"},
      {"USE LIST; INSERT(NEW([1, 3]), 2, 4)", "<TValueListSimple: 1; 3; 4>"},
      {"USE LIST; INSERT(NEW(), 7, 1)", "<TValueListSimple: 1>"},
      {"USE LIST; $l := NEW([1, 2, 3]); POP($l) + COUNT($l)", "5"},
      {"USE LIST; $l := NEW([1, 2, 3]); EXTRACT($l, 0) * 10 + GET($l, 0)", "12"},
      {"USE LIST; DELETE(NEW([1, 2, 3]), 1)", "<TValueListSimple: 1; 3>"},
      {"USE LIST; $l := [1, 2]; $m := NEW($l); PUSH($m, 3); COUNT($l)", "2"},  // NEW copies
  };
  for (const Case& c : cases) EXPECT_EQ(RunText(root.get(), c.text), Cp(c.result)) << c.text;
}

TEST_F(ListUnitTest, FailuresAreInternalErrorsWithTheirTextInTheLog) {
  auto root = testing::UnitsRoot();
  struct Failure {
    const char* text;
    std::string logged;
  };
  const Failure failures[] = {
      {"USE LIST; PUSH([1, 2], 3)", std::string(kConstValueText)},
      {"USE LIST; GET([10, 20], 2)", "List index out of bounds (2)"},
      {"USE LIST; POP(NEW())", "List index out of bounds (-1)"},
      {"USE LIST; EXTRACT(NEW([1]), 1)", "List index out of bounds (1)"},
      {"USE LIST; GET(NUM: 0)", std::string(kNotAListText)},
      {"USE LIST; DELETE(NEW([1]), 10000000000 * 10000000000)", "List index out of bounds (-1)"},
  };
  for (const Failure& f : failures) {
    EXPECT_TRUE(RunText(root.get(), f.text).starts_with(Cp("Внутренняя ошибка скрипта@"))) << f.text;
    EXPECT_TRUE(Logged(kDebugChannel, f.logged)) << f.text;
  }
}

TEST(ListIndexTest, NumbersTruncateTowardZeroAndOutOfRangeIsRefused) {
  EXPECT_EQ(ScriptListIndex(1.9L), 1);
  EXPECT_EQ(ScriptListIndex(-1.9L), -1);
  EXPECT_EQ(ScriptListIndex(3e9L), -1);
  EXPECT_EQ(ScriptListIndex(__builtin_nanl("")), -1);
}

}  // namespace
}  // namespace kx
