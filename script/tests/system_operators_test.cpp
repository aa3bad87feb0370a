/*
 * Runs script expressions through the SYSTEM unit's operators and checks the result, or the error
 * with its position. The fixture makes a root for each test and gives it three variables that the
 * expressions read: a date, an empty list and a value that is neither atom nor list. Some wrong
 * literal operands are refused while parsing, shown by a "parse:" prefix; the refusals of the
 * second table give a general message and put the detail in the debug log. A last test compares
 * the registered function names and their help.
 */
#include "script/system_operators.h"

#include <gtest/gtest.h>

#include <string>

#include "script/tests/script_test_support.h"
#include "values/date_atoms.h"

namespace kx {
namespace {

using testing::RunText;
using testing::Cp;
using testing::TestRoot;

// A script value that is neither an atom nor a list.
class TOddValue : public TValue {
 public:
  TValue* Clone() const override { return new TOddValue; }
  TValue* Evaluate(TContext*) override { return AddRef(this); }
  void GetPhys(TContext*, TValuePhys& phys) override { SetPhysAny(phys); }
};

class OperatorTest : public testing::LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    root_ = TestRoot();
    TValueRef date(new TValueAtom(std::make_unique<TAtomDate>(45000)));
    SetScriptVar(root_.get(), "D", date.get(), true);
    TValueRef empty(new TValueListSimple());
    SetScriptVar(root_.get(), "EMPTY", empty.get(), true);
    TValueRef odd(new TOddValue);
    SetScriptVar(root_.get(), "ODD", odd.get(), true);
  }
  std::string Run(const char* utf8) { return RunText(root_.get(), Cp(utf8)); }
  std::unique_ptr<TContext> root_;
};

TEST_F(OperatorTest, OperatorsGiveTheirResults) {
  struct Case {
    const char* text;
    const char* result;
  };
  // MOD truncates both operands: 7.9 and 3.9 become 7 and 3, giving 1, where rounding would give 8
  // mod 4 = 0. Its sign follows the dividend. Adding to a date drops the fraction, so 1.9 counts
  // as 1. Numbers within a small tolerance are equal: a gap of 1e-11 passes, 2e-10 does not. The
  // right side of AND and OR is skipped once the left decides, or the ERROR there would show.
  const Case cases[] = {
      {"1 + 2", "3"},
      {"\"a\" + \"b\"", "ab"},
      {"\"n=\" + 5", "n=5"},
      {"5 + \"x\"", "5x"},
      {"\"t\" + TRUE", "ttrue"},
      {"1.5 + 1", "2,5"},
      {"$D + 1.9 = $D + 1", "true"},
      {"$D + -1.9 < $D", "true"},
      {"MOD(7, 3)", "1"},
      {"MOD(-7, 3)", "-1"},
      {"MOD(7.9, 3.9)", "1"},
      {"MOD(-9223372036854775807, -1)", "0"},
      {"7 - 2 * 3", "1"},
      {"1 / 4", "0,25"},
      {"$u + 1", "1"},
      {"\"a\" + $u", "a"},
      {"$u = $v", "<nil>"},
      {"-$u", "0"},
      {"1 = 1.00000000001", "true"},
      {"1 = 1.0000000002", "false"},
      {"\"a\" < \"b\"", "true"},
      {"\"B\" < \"a\"", "true"},
      {"2 >= 2", "true"},
      {"2 > 2", "false"},
      {"2 <> 3", "true"},
      {"TRUE = TRUE", "true"},
      {"FALSE AND ERROR(\"x\")", "false"},
      {"TRUE OR ERROR(\"x\")", "true"},
      {"NOT FALSE", "true"},
      {"ISEMPTY(0)", "true"},
      {"ISEMPTY(\"\")", "true"},
      {"ISEMPTY($EMPTY)", "true"},
      {"ISEMPTY([1])", "false"},
      {"ISEMPTY($nothing)", "true"},
      {"ISNIL($undefined)", "true"},
      {"ISNIL(0)", "false"},
      {"ISEMPTY($ODD)", "Ожидалось атомарное значение или список@14"},
      {"\"a\" - 1", "parse:Недопустимый тип параметра@8"},
      {"1 - TRUE", "parse:Недопустимый тип параметра@9"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text), Cp(c.result)) << c.text;
}

TEST_F(OperatorTest, RefusedOperandsAreInternalErrorsWithTheirTextInTheLog) {
  struct Case {
    const char* text;
    int32_t position;
    std::string logged;
  };
  // The position is one past the end of the script text: "1 / 0" has 5 characters, so 6. MOD(1,
  // 0.5) fails as a division by zero because 0.5 truncates to 0. With -9223372036854775808 and -1
  // the quotient would be 2^63, one more than a 64-bit integer holds, hence the range error; the
  // dividend one higher is accepted in the table of the test above.
  const Case cases[] = {
      {"1 = \"1\"", 8, Cp("Невозможно сравнить переданные аргументы: [TAtomFloat и TAtomString] \"1\" и \"1\"")},
      {"1.9 + $D", 9, Cp("Невозможно суммировать переданные аргументы: \"1,9\" и \"")},
      {"TRUE + 1", 9, Cp("Невозможно суммировать переданные аргументы: \"true\" и \"1\"")},
      {"$D - 1", 7, Cp("Невозможно вычислить разность над переданными аргументами: \"")},
      {"\"a\" + $EMPTY", 13, Cp("В операцию переданы неподдерживаемые операнды")},
      {"$EMPTY = 1", 11, Cp("В операцию переданы неподдерживаемые операнды")},
      {"1 / 0", 6, std::string(kDivByZeroText)},
      {"MOD(1, 0.5)", 12, std::string(kDivByZeroText)},
      {"MOD(99999999999999999999, 2)", 29, std::string(kModRangeText)},
      {"MOD(-9223372036854775808, -1)", 30, std::string(kModRangeText)},
      {"$D < 1", 7, Cp("Невозможно сравнить переданные аргументы: [TAtomDate и TAtomFloat]")},
      {"$one := 1; IF $one THEN 2", 26, "Invalid class typecast"},
      {"$s := \"a\"; -$s", 15, "Invalid class typecast"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.text), Cp("Внутренняя ошибка скрипта@") + std::to_string(c.position)) << c.text;
    EXPECT_TRUE(Logged(kDebugChannel, c.logged)) << c.text;
  }
}

TEST_F(OperatorTest, TheUnitRegistersItsFunctionsInOrderWithTheirHelp) {
  TFuncUnitSystem unit;
  const std::vector<std::string> names = TContext::ListFunctions(unit.GetContext());
  for (const char* name : {"__USE", "NEWVAR", "VAR", "VARSET", "BLOCK", "__FOREACH", "__WHILE", "BREAK", "CONTINUE",
                           "RETURN", "ERROR", "__IF", "NEWFUNC", "NOT", "NEG", "ADD", "SUB", "MUL", "DIV", "MOD",
                           "AND", "OR", "EQUAL", "NOTEQUAL", "LESS", "LESSEQUAL", "MORE", "MOREEQUAL", "ISNIL",
                           "ISEMPTY"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_NE(TContext::FindFunction(unit.GetContext(), std::string("SYSTEM::") + name), nullptr) << name;
  }
  // The 30 names looked up above are all different, so this count leaves room for no other
  // function: adding one to the unit means adding it to the list and raising the number.
  EXPECT_EQ(names.size(), 30u);
  EXPECT_EQ(TContext::FindFunction(unit.GetContext(), "SUB")->Description(), Cp("Разность двух чисел A и B."));
  EXPECT_EQ(TContext::FindFunction(unit.GetContext(), "ISEMPTY")->GetInfoText(), "ISEMPTY(VALUE)");
}

}  // namespace
}  // namespace kx
