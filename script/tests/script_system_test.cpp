#include "script/script_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "script/system_fast.h"
#include "script/tests/script_test_support.h"
#include "values/date_atoms.h"

namespace kx {
namespace {

using testing::RunText;
using testing::Cp;
using testing::ParseTree;
using testing::TopItem;
using testing::TestRoot;
using testing::RunOnSmallStack;
using testing::kWorkerStack;

struct SystemCase {
  const char* text;    // UTF-8 in the source
  const char* result;  // the result's text, or "message@position"
};

TEST(ScriptSystemTest, ConstructsEvaluateAsTheLanguageSays) {
  auto root = TestRoot();
  const SystemCase cases[] = {
      {"$x := 1; ( $x := 2; $y := 3 ); $x", "2"},
      {"$x := 1; ( $x := 2; $y := 3 ); ISNIL($y)", "true"},
      {"$X := 1; (NEWVAR(\"X\", 5); $X)", "5"},
      {"$X := 1; (NEWVAR(\"X\", 5)); $X", "1"},
      {"$x := 1; $X", "1"},
      {"FOREACH [1, 2, 3] DO ($RESULT := $CUR)", "3"},
      {"FOREACH [1, 2, 3] DO (IF $CUR = 2 THEN BREAK; $RESULT := $CUR)", "1"},
      {"FOREACH [1, 2, 3] DO (IF $CUR = 2 THEN CONTINUE; $RESULT := $CUR)", "3"},
      {"$i := 0; WHILE $i < 3 DO ($i := $i + 1)", "<nil>"},
      {"$i := 0; WHILE $i < 3 DO ($i := $i + 1); $i", "3"},
      {"$i := 0; WHILE $i < 5 DO ($i := $i + 1; NEWVAR(\"inner\", 1); IF ISNIL($inner) THEN 0 ELSE BREAK); $i",
       "1"},
      {"FUNC F(X) (X * 2); F(3)", "6"},
      {"FUNC G() (RETURN(1); 2); G()", "1"},
      {"FUNC G() (BREAK; 2); G()", "<nil>"},
      {"1; RETURN(5); 7", "5"},
      {"1; BREAK", "<nil>"},
      {"USE STR; USE STR; STR::LEN(\"abc\") + LEN(\"x\")", "4"},
      {"IF FALSE THEN 1", "<nil>"},
      {"FUNC FIB(N) (IF N < 2 THEN N ELSE FIB(N - 1) + FIB(N - 2)); FIB(10)", "55"},
      // Call by name: the argument is evaluated at every reading, in the caller's context.
      {"FUNC TWICE(X) (X; X); $n := 0; TWICE($n := $n + 1); $n", "2"},
      {"FUNC F(X) (NEWVAR(\"n\", 100); X); $n := 1; F($n)", "1"},
      // A missing argument reads as nil.
      {"FUNC F(X) (ISNIL(X)); F()", "true"},
      // A function defined inside a block is gone after it.
      {"(FUNC H() (1)); H()", "Внутренняя ошибка скрипта@20"},
      {"FUNC E() (ERROR(\"boom\")); E()", "boom@24"},
      {"ERROR(\"top\")", "top@13"},
      {"SYSTEM::__FOREACH([1])", "Не задано тело цикла (параметр FUNC)@23"},
      {"SYSTEM::__WHILE(TRUE)", "Не задано тело цикла (параметр FUNC)@22"},
      {"IF 1 = 1 THEN 2", "2"},
      {"$x := [1]; $y := $x; ISEMPTY($y)", "false"},
      {"USE NOSUCH", "parse:Неизвестное имя модуля NOSUCH@11"},
      // A text grown by $t := $t + x is added to in place, with the results of ADD.
      {"$t := \"a\"; $t := $t + 1; $t := $T + \"b\"; $t := $t + $nothing; $t", "a1b"},
      {"$t := \"a\"; $u := $t; $t := $t + \"b\"; $u + $t", "aab"},
      {"$t := \"a\"; $t := $t + ($t := \"x\"); $t", "ax"},
      {"$t := 5; $t := $t + 1", "6"},
      {"$l := [1]; $t := \"a\"; $t := $t + $l", "Внутренняя ошибка скрипта@36"},
  };
  for (const SystemCase& c : cases) EXPECT_EQ(RunText(root.get(), Cp(c.text)), Cp(c.result)) << c.text;
}

// The shortcuts of running (variables found once, numbers passed bare, arguments evaluated once, texts
// grown in place) give what the plain rules give, wherever a rule could tell them apart.
TEST(ScriptSystemTest, ShortcutsKeepTheLanguagesRules) {
  auto root = TestRoot();
  const SystemCase cases[] = {
      // A variable made in a loop's block shadows the outer one for the rest of that pass only; a
      // block inside a pass reads what the pass's scope shows.
      {"$x := 1; $s := 0; $n := 0; WHILE $n < 3 DO ($s := $s + $x; NEWVAR(\"x\", 10); $s := $s + $x; $n := $n + 1); "
       "$s * 100 + $x",
       "3301"},
      {"$x := 1; $s := 0; $n := 0; WHILE $n < 2 DO (($s := $s + $x); NEWVAR(\"x\", 5); ($s := $s + $x); $n := $n + 1); $s",
       "12"},
      {"$x := 1; $s := 0; FUNC G() ($x); $n := 0; WHILE $n < 2 DO (NEWVAR(\"x\", 5); $s := $s + G() + $x; $n := $n + 1); $s",
       "12"},
      // An argument the callee can change is evaluated again at every reading, through calls too.
      {"FUNC F(X) ($n := $n + 1; X); $n := 1; F($n)", "2"},
      {"FUNC F(X) ($n := 10; X + X); $n := 1; F($n + 1)", "22"},
      {"FUNC F(X) ($n := 10; X); FUNC G(Y) (F(Y)); $n := 1; G($n)", "10"},
      {"FUNC F(X) (X + X); F(3)", "6"},
      // A chain of sums starting with the variable: the pieces left to right, each reading the variable
      // as the sums would; a text another variable shares is not changed.
      {"$t := \"a\"; $t := $t + $t + $t; $t", "aaa"},
      {"$t := \"a\"; $t := $t + ($t := \"x\") + $t; $t", "axx"},
      {"$t := \"a\"; $t := $t + 1 + 2; $t", "a12"},
      {"$t := 1; $t := $t + 1 + \"x\"; $t", "2x"},
      {"$t := \"a\"; $u := $t; $t := $t + \"b\" + \"c\"; $u + $t", "aabc"},
      {"$i := 0; $s := \"\"; WHILE $i < 3 DO ($s := $s + $i + \",\"; $i := $i + 1); $s", "0,1,2,"},
      // Whole numbers appended read as ADD writes them, at the ends of 64 bits too.
      {"$t := \"\"; $t := $t + 0 + (0 - 7) + 1000000 + 9223372036854775807 + (-9223372036854775807 - 1) + 12.5; "
       "$t = \"\" + 0 + (0 - 7) + 1000000 + 9223372036854775807 + (-9223372036854775807 - 1) + 12.5",
       "true"},
      {"$t := \"\"; $t := $t + 9223372036854775807 + (-9223372036854775807 - 1); $t",
       "9223372036854775807-9223372036854775808"},
      {"$n := -9223372036854775807 - 1; $m := 0 - 0.5; $t := \"\"; $t := $t + $n + $m; $t = \"\" + $n + $m", "true"},
      {"$l := [1]; $t := \"a\"; $t := $t + 1 + $l + 2", "Внутренняя ошибка скрипта@44"},
      // A variable made in an inner scope hides the outer one from then on, in every pass.
      {"$x := 1; $r := \"\"; $i := 0; WHILE $i < 2 DO ($r := $r + $x; NEWVAR(\"x\", 5); $r := $r + $x; $i := $i + 1); $r",
       "1515"},
      // A number kept in a variable's own atom is a fraction as well as a whole number; whole numbers past
      // 64 bits go on as floats.
      {"$a := 3; $a := $a * 0.5; $a", "1,5"},
      {"7 / 2", "3,5"},
      {"9223372036854775807 + 1 = 9223372036854775808", "true"},
      // A variable of a function's call is found where that call made it, whatever the calls before
      // made and in which order; one the call has not made yet is the outer one.
      {"$v := 100; FUNC F(X, Y) (IF X THEN NEWVAR(\"p\", 1); NEWVAR(\"v\", Y); $v); "
       "F(FALSE, 1) + F(TRUE, 2) + F(FALSE, 3) + $v",
       "106"},
      {"$x := 1; FUNC F(Y) (IF Y THEN NEWVAR(\"x\", 5); $r := 0; $x); F(FALSE) * 100 + F(TRUE) * 10 + F(FALSE)", "151"},
      // Read from a loop or a block inside the call: the place found in the call before holds another
      // variable now, or a scope on the way holds one of the name.
      {"FUNC F(X) (IF X THEN NEWVAR(\"p\", 1); NEWVAR(\"v\", 10); $s := 0; $i := 0; "
       "WHILE $i < 2 DO ($s := $s + $v; $i := $i + 1); $s); F(FALSE) + F(TRUE) * 100",
       "2020"},
      {"FUNC F(X) (NEWVAR(\"v\", X); (NEWVAR(\"q\", 0); IF X = 2 THEN NEWVAR(\"v\", 5); $v)); F(1) * 100 + F(2) * 10 + F(3)",
       "153"},
      {"$s := 0; FUNC F(X) ($s := $s + $w; IF X THEN $w := 1 ELSE NEWVAR(\"w\", 2); $s := $s + $w; $w); "
       "$w := 10; F(TRUE) + F(FALSE) + F(TRUE) + $s",
       "20"},
      // What a function's call found missing outside it is looked for again once the outer scope makes
      // it; each call of a recursion has its own variables, whatever the deeper calls made and freed.
      {"FUNC F() ($v := 1; $v + 0); $a := F(); $v := 5; $b := F(); $a * 100 + $b * 10 + $v", "111"},
      {"FUNC F() ($v := $v + 1); $a := F(); $v := 5; F(); F(); $v", "7"},
      {"FUNC F(N) ($k := N; IF N > 0 THEN F(N - 1); $t := $k; $t); F(3) * 10 + F(0)", "30"},
      {"FUNC F(N) ($k := N; $i := 0; WHILE $i < 2 DO (IF N > 0 THEN F(N - 1); $i := $i + 1); $k); F(4)", "4"},
      // RETURN leaves the loops around it and the function; BREAK only its own loop.
      {"FUNC F() ($i := 0; WHILE TRUE DO ($i := $i + 1; IF $i = 3 THEN RETURN($i * 10))); F()", "30"},
      {"$n := 0; FOREACH [1, 2] DO (FOREACH [1, 2, 3] DO (IF $CUR = 2 THEN BREAK; $n := $n + 1)); $n", "2"},
      // Deep recursion stays under the call limit: a parameter is not read again through every caller.
#if defined(KX_ADDRESS_SANITIZER)  // sanitizer frames are several times larger: past the old limit of 799
      {"FUNC F(N) (IF N = 0 THEN 0 ELSE N + F(N - 1)); F(800)", "320400"},
#else
      {"FUNC F(N) (IF N = 0 THEN 0 ELSE N + F(N - 1)); F(2000)", "2001000"},
#endif
  };
  for (const SystemCase& c : cases) EXPECT_EQ(RunText(root.get(), Cp(c.text)), Cp(c.result)) << c.text;
}

// Whole numbers, truths and dates are computed without value objects while they stay what that path
// handles; whatever it cannot do (a float, an overflow, a fraction, a text, nil, a value held twice, an
// error) gives what the plain rules give, with the error at the same position. The loops run the same
// statement many times, so a change of kind meets a path already taken.
TEST(ScriptSystemTest, TheWholeNumberPathGivesWhatThePlainRulesGive) {
  auto root = TestRoot();
  const SystemCase cases[] = {
      // Past 64 bits the numbers go on as floats, up and down.
      {"$i := 9223372036854775800; $n := 0; WHILE $n < 10 DO ($i := $i + 1; $n := $n + 1); $i", "9223372036854775810"},
      {"$i := -9223372036854775800; $n := 0; WHILE $n < 10 DO ($i := $i - 1; $n := $n + 1); $i",
       "-9223372036854775810"},
      {"$x := 1; $i := 0; WHILE $i < 70 DO ($x := $x * 2; $i := $i + 1); $x", "1180591620717411303424"},
      {"$x := -9223372036854775807 - 1; $y := 1; $i := 0; WHILE $i < 3 DO ($y := -$x; $i := $i + 1); $y",
       "9223372036854775808"},
      // Fractions, and a variable that becomes a text, a fraction or nil on the way.
      {"$x := 1; $i := 0; WHILE $i < 4 DO ($x := $x / 2; $i := $i + 1); $x", "0,0625"},
      {"$x := 0; $i := 0; WHILE $i < 5 DO ($x := $x + 1; IF $i = 2 THEN $x := \"a\"; $i := $i + 1); $x", "a11"},
      {"$i := 0; $s := 0; WHILE $i < 5 DO ($s := $s + $i; $i := $i + 1; IF $i = 3 THEN $s := $s + 0.25); $s",
       "10,25"},
      {"$i := 0; $x := \"s\"; WHILE $i < 3 DO ($x := $i; $i := $i + 1); $x", "2"},
      {"$n := 0; $i := 0; WHILE $i < 100 DO ($n := $n + $i * $i - $i / 1 + MOD($i, 7); $i := $i + 1); $n", "323695"},
      // Errors inside a loop that ran the path before: the division's own position.
      {"$i := 3; WHILE $i > -1 DO ($x := 6 / $i; $i := $i - 1)", "Внутренняя ошибка скрипта@40"},
      {"$i := 3; WHILE $i > -1 DO ($x := MOD(6, $i); $i := $i - 1)", "Внутренняя ошибка скрипта@44"},
      {"$i := 0; WHILE $i < 3 DO $i := $i + TRUE", "Внутренняя ошибка скрипта@41"},
      {"$i := 0; WHILE $i DO $i := $i + 1", "Внутренняя ошибка скрипта@34"},
      // Truths, with AND and OR reading B only when they need it.
      {"$b := TRUE; $i := 0; WHILE $i < 3 DO ($b := NOT $b; $i := $i + 1); $b", "false"},
      {"$b := TRUE; $i := 0; WHILE $i < 3 DO ($b := $b OR $i; $i := $i + 1); $b", "true"},
      {"$b := FALSE; $i := 0; WHILE $i < 3 DO ($b := $b OR $i; $i := $i + 1); $b", "Внутренняя ошибка скрипта@54"},
      // A loop body of assignments runs without its block's scope while they only change variables that
      // exist; a variable made in the block, or a function's own variable, still lives in the block.
      {"$i := 0; $x := 0; WHILE $i < 3 DO ($x := $x + 1; $y := 5; $i := $i + 1); ISNIL($y)", "true"},
      {"$i := 0; $x := 0; WHILE $i < 3 DO ($x := $x + 1; $y := 5; $i := $i + 1); $x + $i", "6"},
      {"$i := 0; $x := 0; WHILE $i < 3 DO ($x := $x + 1; NEWVAR(\"x\", 7); $x := $x + 1; $i := $i + 1); $x", "3"},
      {"$i := 0; $x := 0; WHILE $i < 5 DO ($x := $x + 1; $i := $i + 1; IF $i = 3 THEN BREAK); $x * 10 + $i", "33"},
      // A number held by a list as well is not changed through the variable.
      {"$l := [1, 2]; FOREACH $l DO ($CUR := $CUR + 10); $l", "<TValueListSimple: 1; 2>"},
      // Arguments computed before the call only when that changes nothing: an error of one that is never
      // read stays unseen, and one that is read fails where it is read.
      {"FUNC F(X) (1); F(1 / 0)", "1"},
      {"FUNC F(X) (X); F(1 / 0)", "Внутренняя ошибка скрипта@23"},
      {"FUNC F(X) (X); F(7 / 2)", "3,5"},
      {"FUNC G(X) (X); FUNC F(Y) (G(Y) + G(Y - 1)); F(5)", "9"},
      {"FUNC F(N) (IF N < 2 THEN N ELSE F(N - 1) + F(N - 2)); F(2.5)", "2"},
      {"FUNC F(N) (IF N THEN 1 ELSE 2); F(3)", "Внутренняя ошибка скрипта@30"},
      // A function stored under a parameter's name takes its place from then on.
      {"FUNC F(X) (X + 1; FUNC X() (9); X + 1); F(4)", "10"},
  };
  for (const SystemCase& c : cases) EXPECT_EQ(RunText(root.get(), Cp(c.text)), Cp(c.result)) << c.text;
}

// The text of running the script with the fast path off, and the same with it on (each parse makes new
// code, so the switch holds for the whole run).
std::pair<std::string, std::string> RunBothWays(TContext* root, const std::string& text) {
  SetScriptFastPath(false);
  const std::string plain = RunText(root, text);
  SetScriptFastPath(true);
  return {plain, RunText(root, text)};
}

// Each case run both ways: the plain rules give the case's result and the fast path gives the same.
template <size_t N>
void ExpectEachBothWays(TContext* root, const SystemCase (&cases)[N]) {
  for (const SystemCase& c : cases) {
    const auto [plain, fast] = RunBothWays(root, Cp(c.text));
    EXPECT_EQ(plain, Cp(c.result)) << c.text;
    EXPECT_EQ(fast, plain) << c.text;
  }
}

// Calls of script functions whose body only computes run on the fast path: the same results, errors at
// the same positions, the same call depth limit as the constructs' own code.
TEST(ScriptSystemTest, FunctionCallsOnTheWholeNumberPathGiveWhatThePlainRulesGive) {
  static const SystemCase cases[] = {
      {"FUNC FIB(N) (IF N < 2 THEN N ELSE FIB(N - 1) + FIB(N - 2)); FIB(20)", "6765"},
      {"FUNC FACT(N) (IF N <= 1 THEN 1 ELSE N * FACT(N - 1)); FACT(20)", "2432902008176640000"},
      // Past 64 bits a float, a fraction, a truth, a parameter given back as it came.
      {"FUNC FACT(N) (IF N <= 1 THEN 1 ELSE N * FACT(N - 1)); FACT(21)", "51090942171709440000"},
      {"FUNC H(X) (X / 2); H(3) + H(4)", "3,5"},
      {"FUNC P(X) (X > 2 AND X < 5); P(3)", "true"},
      {"FUNC ID(X) (X); ID(5) + ID(TRUE = FALSE)", "Внутренняя ошибка скрипта@41"},
      {"FUNC ID(X) (X); ID(2.5)", "2,5"},
      {"FUNC F(N) (IF N < 2 THEN N ELSE F(N - 1) + F(N - 2)); F(2.5)", "2"},
      // Arguments and bodies reading variables; a variable changed between calls.
      {"FUNC F(X) (X + X); $n := 4; F($n)", "8"},
      {"$k := 1; FUNC F(X) (X * $k); $a := F(2); $k := 3; $a + F(2)", "8"},
      {"FUNC F(X) (X + $nothing); F(1)", "1"},
      {"$i := 0; $s := 0; FUNC SQ(X) (X * X); WHILE $i < 10 DO ($s := $s + SQ($i); $i := $i + 1); $s", "285"},
      // Conditions that return early; RETURN as the last item; RETURN without a value.
      {"FUNC FIB(N) (IF N < 2 THEN RETURN(N); FIB(N - 1) + FIB(N - 2)); FIB(15)", "610"},
      {"FUNC S(N) (IF N < 0 THEN RETURN(-1); IF N = 0 THEN RETURN(0); RETURN(1)); S(-3) * 100 + S(0) * 10 + S(7)", "-99"},
      {"FUNC S(N) (IF N THEN RETURN(1); 2); S(0)", "Внутренняя ошибка скрипта@31"},
      {"FUNC S(N) (IF N > 0 THEN RETURN; 2); ISNIL(S(1))", "true"},
      // Variables the body makes: its own from then on, the caller's before.
      {"FUNC FIB(N) (NEWVAR(\"n\", N); IF $n < 2 THEN $n ELSE FIB($n - 1) + FIB($n - 2)); FIB(15)", "610"},
      {"$x := 100; FUNC F(N) (NEWVAR(\"x\", $x + N); NEWVAR(\"y\", $x * 2); $y - $x); F(1) * 1000 + $x", "101100"},
      {"FUNC F(N) (IF N < 0 THEN RETURN(0); NEWVAR(\"m\", N * 2); IF $m > 10 THEN RETURN($m); $m + 1); F(-1) + F(3) + F(9)",
       "25"},
      // Parentheses, IF without ELSE, a parameter not given, functions calling functions.
      {"FUNC F(X) ((X + 1) * (X - 1)); F(5)", "24"},
      {"FUNC F(X) (IF X > 0 THEN 1); F(-1)", "<nil>"},
      {"FUNC F(X, Y) (X + 1); F(1)", "2"},
      {"FUNC F(X, Y) (ISNIL(Y)); F(1)", "true"},
      {"FUNC G(X) (X * 2); FUNC F(X) (G(X) + G(X + 1)); F(5)", "22"},
      {"FUNC G(X) (NEWVAR(\"a\", X); $a); FUNC F(X) (G(X) + 1); F(1)", "2"},
      // A parameter named as a function takes the function's place.
      {"FUNC G() (7); FUNC F(G) (G + 1); F(10) + G()", "18"},
      // A function defined again: the calls after it use the new body.
      {"FUNC F(X) (X + 1); $a := F(1); FUNC F(X) (X + 2); $a + F(1)", "5"},
      // Errors inside the body, at the operator's position.
      {"FUNC H(X) (10 / X); H(0)", "Внутренняя ошибка скрипта@18"},
      {"FUNC H(X) (IF X THEN 1 ELSE 2); H(0)", "Внутренняя ошибка скрипта@30"},
      {"FUNC H(X) (X + 1); H(\"a\")", "a1"},
      // The call depth limit: deep recursion within it runs, endless recursion stops with the error at
      // the innermost call.
      {"FUNC D(N) (IF N = 0 THEN 0 ELSE D(N - 1) + 1); D(3000)", "3000"},
      {"FUNC E(N) (E(N + 1)); E(0)", "Внутренняя ошибка скрипта@20"},
      // An argument read through every caller (a variable's value may change) takes a second level of
      // depth at each call: the limit comes at half the depth.
      {"FUNC D(N) (IF N = 0 THEN 0 ELSE D(N - 1) + 1); $n := 1999; D($n)", "1999"},
      {"FUNC D(N) (IF N = 0 THEN 0 ELSE D(N - 1) + 1); $n := 2000; D($n)", "Внутренняя ошибка скрипта@40"},
  };
  // On a stack large enough that the depth rows meet the call count limit, not the stack guard, in
  // every build (sanitizer frames are several times larger).
  RunOnSmallStack(size_t(512) << 20, [] {
    auto root = TestRoot();
    ExpectEachBothWays(root.get(), cases);
  });
}

// A loop of assignments runs whole on the fast path, its variables written back when it leaves: at the
// end, where an assignment cannot be done there (the rest of the pass then runs as usual) and where the
// condition cannot be decided there.
TEST(ScriptSystemTest, LoopsOnTheWholeNumberPathLeaveTheVariablesAsThePlainRulesDo) {
  auto root = TestRoot();
  TValueRef date(new TValueAtom(std::make_unique<TAtomDate>(10957)));
  SetScriptVar(root.get(), "DAY", date.get(), true);
  const SystemCase cases[] = {
      {"$i := 0; $s := 0; WHILE $i < 1000 DO ($s := $s + $i * 2 - 1; $i := $i + 1); $s * 10000 + $i", "9980001000"},
      // The second assignment passes 64 bits in the 63rd pass: the first one of that pass stays done (the
      // sums are rounded to the float's 64 bits).
      {"$i := 0; $x := 1; WHILE $i < 70 DO ($i := $i + 1; $x := $x * 2); $x + $i", "1180591620717411303552"},
      {"$i := 0; $x := 1; WHILE $i < 70 DO ($i := $i + 1; $x := $x * 2; $i := $i + 0); $x - $i", "1180591620717411303360"},
      // The condition leaves whole numbers in the fifth pass.
      {"$i := 0; WHILE 12 / ($i + 1) > 2 DO $i := $i + 1; $i", "5"},
      // Truths, dates, negative numbers and zero.
      {"$b := FALSE; $i := 0; WHILE $i < 5 DO ($b := NOT $b AND $i < 4; $i := $i + 1); $b", "false"},
      {"$d := $DAY + 0; $i := 0; WHILE $i < 40 DO ($d := $d + 1; $i := $i + 1); $d", "10.2.31"},
      {"$i := 5; $x := 0; WHILE $i > -5 DO ($x := $x - $i; $i := $i - 1); $x * 1.5 + $i", "-12,5"},
      {"$i := 3; $z := 7; WHILE $i > 0 DO ($z := $z * 0; $i := $i - 1); $z - 1", "-1"},
      // Conditional assignments: a branch or none, in parentheses or not; a condition that leaves whole
      // numbers and an assignment that does, in the middle of a pass.
      {"$s := 0; $i := 0; WHILE $i < 10 DO (IF MOD($i, 3) = 0 THEN $s := $s + $i; $i := $i + 1); $s", "18"},
      {"$a := 0; $b := 0; $i := 0; WHILE $i < 10 DO (IF $i < 4 THEN $a := $a + 1 ELSE ($b := $b + 1); $i := $i + 1); $a * 100 + $b",
       "406"},
      {"$i := 0; $n := 0; WHILE $i < 6 DO ($i := $i + 1; IF 6 / $i > 1 THEN $n := $n + 1); $n * 10 + $i", "56"},
      {"$i := 0; $x := 7; WHILE $i < 5 DO ($i := $i + 1; IF $i = 3 THEN $x := $x / 2 ELSE $x := $x + 1); $x", "6,5"},
      {"$i := 0; $c := 0; WHILE $i < 5 DO ($i := $i + 1; IF $c THEN $c := 1); $i", "Внутренняя ошибка скрипта@68"},
      // BREAK and CONTINUE, as statements and as branches.
      {"$i := 0; WHILE $i < 100 DO ($i := $i + 1; CONTINUE; $i := 1000); $i", "100"},
      {"$i := 0; $s := 0; WHILE $i < 100 DO ($i := $i + 1; IF MOD($i, 2) = 0 THEN CONTINUE; $s := $s + $i); $s", "2500"},
      {"$i := 0; WHILE TRUE DO ($i := $i + 1; IF $i = 7 THEN (BREAK) ELSE $i := $i + 0); $i", "7"},
      {"$i := 0; WHILE TRUE DO ($i := $i + 1; IF $i * 2 > 9 THEN BREAK); $i", "5"},
      // $RESULT is the loop's own; a variable not made yet is made in the pass's block, as usual.
      {"$i := 0; WHILE $i < 3 DO ($RESULT := $i; $i := $i + 1)", "2"},
      {"$i := 0; WHILE $i < 3 DO ($fresh := $i; $i := $i + 1); $fresh", "<nil>"},
  };
  ExpectEachBothWays(root.get(), cases);
  SetScriptVar(root.get(), "DAY", nullptr, true);
}

// A loop run whole on the fast path gets its own RESULT only when it goes on under the plain rules: it
// gives nil when it ended there, and what runs in its scope afterwards finds the loop's RESULT, not an
// outer one. MOD is shadowed by a host function that tells whether its caller sees RESULT as nil, so
// that the loop leaves the fast path at its first pass.
TEST(ScriptSystemTest, ALoopLeavingTheFastPathHasItsOwnResult) {
  class TFD_ResultIsNil : public TFunctionDecl {
   public:
    TFD_ResultIsNil() { Declare("MOD", "test", {"A", "B"}); }
    TValue* Execute(TContext* context, TParams*) override {
      return new TValueAtom(std::make_unique<TAtomFloat>(GetScriptVar(context, "RESULT") == nullptr ? 1 : 0));
    }
    void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetFloatPhys(phys); }
    void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetFloatPhys(phys); }
  };
  const SystemCase ended[] = {
      {"$RESULT := 5; $i := 0; ISNIL(WHILE $i < 3 DO $i := $i + 1) AND $RESULT = 5", "true"},
      {"$RESULT := 5; $i := 0; ISNIL(WHILE TRUE DO ($i := $i + 1; IF $i = 4 THEN BREAK)) AND $i = 4", "true"},
      // Given up in the third pass (a fraction): the rest runs under the plain rules, RESULT stays nil.
      {"$RESULT := 5; $i := 0; $x := 9; ISNIL(WHILE $i < 4 DO ($i := $i + 1; IF $i = 3 THEN $x := $x / 2)) AND $x = 4.5",
       "true"},
  };
  auto root = TestRoot();
  ExpectEachBothWays(root.get(), ended);
  TContext::RegisterFunction(root.get(), new TFD_ResultIsNil);
  const SystemCase shadowed[] = {
      {"$RESULT := 5; $i := 0; $s := 0; WHILE $i < 3 DO ($s := $s + MOD($i, 2); $i := $i + 1); $s * 10 + $RESULT", "35"},
      {"$RESULT := 5; $i := 0; $s := 0; WHILE $i < 3 DO (IF MOD($i, 2) = 1 THEN $s := $s + 1; $i := $i + 1); $s", "3"},
  };
  ExpectEachBothWays(root.get(), shadowed);
}

// An object of a class made from a variable's holder: not a variable to the lookups, though it has a
// holder's fields (taken for a holder, it would give its number, 7).
class TOddHolder : public TVarValueHolder {
  KX_CLASS(TOddHolder, TVarValueHolder)

 public:
  TOddHolder() : TVarValueHolder(new TValueAtom(std::make_unique<TAtomFloat>(7))) {}
};

// A loop in a new call of a function takes its variables from the call's frame at the numbers an
// earlier call's run found, whatever order this call made them in; a variable the call has not made is
// found outside it, and an object of another kind put in a variable's place is not taken for its holder.
// PUTOTHER stores such an object under $x in the scope it is called from.
TEST(ScriptSystemTest, ALoopInANewCallFindsTheCallsVariables) {
  class TFD_PutOther : public TFunctionDecl {
   public:
    TFD_PutOther() { Declare("PUTOTHER", "test", {}); }
    TValue* Execute(TContext* context, TParams*) override {
      context->SetObject("vars/X", new TOddHolder(), true);
      return nullptr;
    }
  };
  auto root = TestRoot();
  TContext::RegisterFunction(root.get(), new TFD_PutOther);
  const SystemCase cases[] = {
      {"FUNC F(Y) (IF Y THEN $p := 0; $i := 0; $s := 0; WHILE $i < 4 DO ($s := $s + $i; $i := $i + 1); $s * 10 + $i); "
       "F(FALSE) + F(TRUE) * 100 + F(FALSE) * 10000",
       "646464"},
      {"FUNC F(Y) (IF Y THEN $s := 0; $i := 0; $s := 0; WHILE $i < 3 DO ($s := $s + 2; $i := $i + 1); $s); "
       "F(TRUE) + F(FALSE) * 10",
       "66"},
      {"$x := 1; FUNC F(Y) (IF Y THEN NEWVAR(\"x\", 5); $s := 0; $i := 0; WHILE $i < 3 DO ($s := $s + $x; $i := $i + 1); $s); "
       "F(TRUE) * 100 + F(FALSE) * 10 + F(TRUE)",
       "1545"},
      {"FUNC F(Y) ($i := 0; $s := 0; $x := Y; IF Y = 0 THEN PUTOTHER(); WHILE $i < 3 DO ($s := $s + $x; $i := $i + 1); $s); "
       "F(1) + F(0)",
       "3"},
  };
  ExpectEachBothWays(root.get(), cases);
}

// A call's scope takes the store a scope of an earlier call gave back, and its variables the holders
// freed by it: nothing of the earlier use shows, whether the store was searched entry by entry or
// through its table. Found holders are kept while variables change only deeper than where they were
// found from; a variable made at that depth is found at once.
TEST(ScriptSystemTest, StoresAndHoldersTakenAgainShowNothingOfTheirEarlierUse) {
  auto root = TestRoot();
  const SystemCase cases[] = {
      {"FUNC F(N) ($seen := ISNIL($mine); NEWVAR(\"mine\", N); $seen); F(1) AND F(2) AND ISNIL($mine)", "true"},
      {"$v := 5; FUNC A() (NEWVAR(\"a1\", 1); NEWVAR(\"a2\", 2); NEWVAR(\"a3\", 3); NEWVAR(\"a4\", 4); "
       "NEWVAR(\"a5\", 5); NEWVAR(\"a6\", 6); NEWVAR(\"a7\", 7); NEWVAR(\"a8\", 8); NEWVAR(\"a9\", 9); "
       "NEWVAR(\"v\", 70); $v + $a9); FUNC B() (NEWVAR(\"b\", 1); $v + $b); A() * 100 + B()",
       "7906"},
      {"FUNC F(N) ($a := N; $b := $a * 2; $b + 0); F(1) * 100 + F(2) * 10 + F(3)", "246"},
      {"FUNC F(N) ($v := N * 1; $k := 0; WHILE $k < 2 DO $k := $k + 1; $v); FUNC G() ($x := F(3); F(4); $x + F(5)); G()",
       "8"},
      // The loop's own scope makes $x in the first pass: the condition of the next pass reads it.
      {"$x := 0; $n := 0; WHILE $n < 20 DO IF $x = 1 THEN $n := $n + 1 ELSE $n := NEWVAR(\"x\", 1) + $n + 10; $n",
       "20"},
      {"$x := 0; FUNC F() ($n := 0; WHILE $n < 20 DO IF $x = 1 THEN $n := $n + 1 ELSE $n := NEWVAR(\"x\", 1) + $n + 10; $n); "
       "F() + F()",
       "40"},
  };
  ExpectEachBothWays(root.get(), cases);
}

// A comparison with a quotient that is no whole number compares as the float quotient does, on either
// side, with either sign, in loops and conditions; a division by zero fails at its own position and
// products past 64 bits are left to the plain rules.
TEST(ScriptSystemTest, ComparisonsWithAQuotientGiveWhatThePlainRulesGive) {
  const SystemCase cases[] = {
      {"$n := 7; $k := 0; $c := 0; WHILE $k < $n DO (IF $k < $n / 2 THEN $c := $c + 1; $k := $k + 1); $c", "4"},
      {"$n := 7; $k := 0; $c := 0; WHILE $k < $n DO (IF $n / 2 >= $k THEN $c := $c + 1; $k := $k + 1); $c", "4"},
      {"$n := -7; $k := -5; $c := 0; WHILE $k < 5 DO (IF $k <= $n / -2 THEN $c := $c + 1; $k := $k + 1); $c", "9"},
      {"$n := 7; $k := -5; $s := \"\"; WHILE $k < 5 DO ($s := $s + (IF $k > $n / -2 THEN 1 ELSE 0); $k := $k + 1); $s",
       "0011111111"},
      {"$n := 6; $k := 0; $c := 0; WHILE $k < 6 DO (IF $k = $n / 2 OR $k <> $n / 4 THEN $c := $c + 1; $k := $k + 1); $c", "6"},
      {"$n := 1; $k := 3; $c := 0; WHILE $k > -1 DO (IF $n / $k < 1 THEN $c := $c + 1; $k := $k - 1); $c", "Внутренняя ошибка скрипта@60"},
      {"$b := 9223372036854775807; $k := 0; $c := 0; WHILE $k < 3 DO (IF $b / 3 > $k * 4611686018427387904 THEN $c := $c + 1; "
       "$k := $k + 1); $c",
       "1"},
      {"$x := 4611686018427387904; $y := -1; $k := 0; $c := 0; WHILE $k < 3 DO (IF $x < $y / 2 THEN $c := $c + 1; "
       "$k := $k + 1); $c",
       "0"},
  };
  auto root = TestRoot();
  ExpectEachBothWays(root.get(), cases);
}

// A call's variables are found through its frame by their numbers: what the lookup by name finds, with
// a loop's or a block's own variable of the same name on the way, recursion, a name made in the call only
// after the caller's was read, a global made between calls and more names than numbers.
TEST(ScriptSystemTest, ACallsVariablesFoundByTheirNumbersAreWhatTheNameFinds) {
  std::string many = "FUNC F() (";
  for (int i = 1; i <= 20; ++i) many += "$a" + std::to_string(i) + " := " + std::to_string(i) + "; ";
  many += "$a1 + $a16 + $a17 + $a20); F() + F()";
  const SystemCase cases[] = {
      {"FUNC F() ($result := 5; $k := 0; $w := WHILE $k < 1 DO ($RESULT := 7; $k := $k + 1); $result * 10 + $w); F()",
       "57"},
      {"FUNC F() ($x := 1; $y := 0; (NEWVAR(\"x\", 2); $y := $x); $x * 10 + $y); F()", "12"},
      {"FUNC F(N) ($v := N; $w := IF N > 0 THEN F(N - 1) ELSE 0; $v * 10 + $w); F(3)", "60"},
      {"$v := 1; FUNC F() ($v := $v + 1; NEWVAR(\"v\", 10); $v); F() + F() + $v", "23"},
      {"FUNC F() (ISNIL($g)); $a := F(); $g := 1; $a AND NOT F()", "true"},
      {many.c_str(), "108"},
      // A loop's variables found from many blocks down, past the frame's reach, and past a block's own
      // variable of the same name.
      {"FUNC F() ($s := 0; $i := 0; ((((((((((WHILE $i < 3 DO ($s := $s + $i; $i := $i + 1))))))))))); $s); F() + F()",
       "6"},
      {"FUNC F() ($s := 0; $i := 0; (NEWVAR(\"s\", 10); WHILE $i < 3 DO ($s := $s + $i; $i := $i + 1)); $s); F()",
       "0"},
  };
  auto root = TestRoot();
  ExpectEachBothWays(root.get(), cases);
}

// A store in a call's scope makes the variable there without a lookup only while the name has no entry
// in the scope and the defining context still finds nothing: a global made between calls, a variable of
// an enclosing call made after the inner function's first call, a block's own scope, names past the
// numbers and an error after a store all give what the lookup by name gives.
TEST(ScriptSystemTest, AStoreInACallsScopeMakesANewVariableOnlyWhereTheNameFindsNone) {
  std::string many = "FUNC F() (";
  for (int i = 1; i <= 18; ++i) many += "$b" + std::to_string(i) + " := " + std::to_string(i) + "; ";
  many += "$b17 + $b18); $r := F(); $b18 := 100; $r + F() + $b18";
  const SystemCase cases[] = {
      {"FUNC F() ($g := \"x\"; $g); $a := F(); $g := \"y\"; $b := F(); $a + $b + $g", "xxx"},
      // The first store of a call whose scope holds nothing yet: a global of the name made after two calls.
      {"FUNC F(N) ($v := \"\" + N; $v); $a := F(1); $b := F(2); $v := \"g\"; $c := F(3); $a + $b + $c + $v", "1233"},
      {"FUNC O() ($h := 1; FUNC I() ($h := \"s\"; 0); I(); $h); O()", "s"},
      {"FUNC O() (FUNC I() ($h := \"s\"; $h); $a := I(); $h := \"t\"; $b := I(); $a + $b + $h); O()", "sss"},
      {"FUNC F() (($q := 3); ISNIL($q)); F() AND F()", "true"},
      {"FUNC F(N) (IF N > 0 THEN F(N - 1); $v := N; $v); F(3) + F(1)", "4"},
      {many.c_str(), "88"},
      {"$l := [1]; FUNC F() ($x := 1; $y := $x + $l); F()", "Внутренняя ошибка скрипта@44"},
  };
  auto root = TestRoot();
  ExpectEachBothWays(root.get(), cases);
}

// The frame of a call's scope holds what the scope holds under each numbered name, however the entry
// came, changed or went.
TEST(ScriptSystemTest, ACallsScopeTellsItsFrameOfEveryChangeOfItsVariables) {
  class TBareFrame : public TScriptFrame {
   public:
    using TScriptFrame::TScriptFrame;

   protected:
    TObject* MakeHolder(TParam&) override { return nullptr; }
  };
  TContext root;
  SetScriptVar(&root, "V", nullptr, true);
  auto* names = new TVariableSlotNames;
  TBareFrame frame(nullptr, 0, names);
  names->Release();
  TContext scope(&root, TContext::kScope, &frame);
  TContext inner(&scope, TContext::kScope);
  SetScriptVar(&scope, "OTHER", nullptr, true);
  TVariableSite site("V");
  TVarValueHolder* global = site.Find(&inner);
  ASSERT_NE(global, nullptr);
  SetScriptVar(&scope, "V", nullptr, true);
  EXPECT_EQ(site.Find(&inner), scope.FindOwnObject("vars/V"));
  EXPECT_NE(site.Find(&inner), global);
  scope.SetObject("vars/V", new TVarValueHolder(), true);
  EXPECT_EQ(site.Find(&inner), scope.FindOwnObject("vars/V"));
  scope.RemoveObject("vars/V");
  EXPECT_EQ(site.Find(&inner), global);
  // A holder the constructs made is found without a check of its kind; an object of another kind put in
  // its place is not taken for one.
  TVarValueHolder* made = site.Store(&scope, nullptr, true);
  EXPECT_EQ(site.Find(&inner), made);
  scope.SetObject("vars/V", new TContext(), true);
  EXPECT_EQ(site.Find(&inner), nullptr);
  scope.RemoveObject("vars/V");
  EXPECT_EQ(site.Find(&inner), global);
}

// A kept lookup is found stale after a change in any context the lookup passes through, a scope made
// the parent of a host context (its tier then says nothing about the order) among them.
TEST(ScriptSystemTest, AKeptVariableLookupSeesChangesOfEveryContextOnItsWay) {
  TContext root;
  TContext scope(&root, TContext::kScope);
  TContext inner(&scope, TContext::kScope);
  TVariableSite site("V");
  EXPECT_EQ(site.Find(&inner), nullptr);
  SetScriptVar(&root, "V", nullptr, true);
  TVarValueHolder* outer = site.Find(&inner);
  ASSERT_NE(outer, nullptr);
  SetScriptVar(&scope, "V", nullptr, true);
  TVarValueHolder* nearer = site.Find(&inner);
  EXPECT_NE(nearer, outer);
  EXPECT_EQ(nearer, site.Find(&scope));

  // A chain deeper than the last tier, made after the changes above: a change at any depth on the way
  // (the root, the middle, a scope past the last tier) is seen from the deepest scope.
  std::vector<std::unique_ptr<TContext>> chain;
  chain.push_back(std::make_unique<TContext>(&inner, TContext::kScope));
  for (int i = 0; i < 20; ++i) chain.push_back(std::make_unique<TContext>(chain.back().get(), TContext::kScope));
  TContext* deepest = chain.back().get();
  TVariableSite deepSite("D");
  EXPECT_EQ(deepSite.Find(deepest), nullptr);
  for (TContext* at : {&root, chain[5].get(), chain[18].get(), deepest}) {
    SetScriptVar(at, "D", nullptr, true);
    EXPECT_EQ(deepSite.Find(deepest), at->FindOwnObject("vars/D"));
  }
  // A change deeper than the lookup's scope leaves what it found.
  TVariableSite midSite("D");
  EXPECT_EQ(midSite.Find(chain[6].get()), chain[5]->FindOwnObject("vars/D"));
  SetScriptVar(chain[10].get(), "OTHER", nullptr, true);
  EXPECT_EQ(midSite.Find(chain[6].get()), chain[5]->FindOwnObject("vars/D"));
  chain[5]->RemoveObject("vars/D");
  EXPECT_EQ(midSite.Find(chain[6].get()), root.FindOwnObject("vars/D"));
  chain.clear();

  TContext host(&inner);
  SetScriptVar(&host, "OWN", nullptr, true);
  TVariableSite hostSite("W");
  EXPECT_EQ(hostSite.Find(&host), nullptr);
  SetScriptVar(&inner, "W", nullptr, true);
  EXPECT_NE(hostSite.Find(&host), nullptr);
}

TEST(ScriptSystemTest, UseRunAgainInOneContextAddsTheUnitOnce) {
  auto root = TestRoot();
  TValueRef tree(ParseTree(root.get(), "USE STR"));
  TContext run(root.get());
  for (int pass = 0; pass < 3; ++pass) TValueRef(tree->Evaluate(&run));  // as a loop body would
  ASSERT_EQ(run.Parents().size(), 1u);  // the block's own context took the unit, and went
  TValue* use = TopItem(tree.get(), 0);
  for (int pass = 0; pass < 3; ++pass) TValueRef(use->Evaluate(&run));
  EXPECT_EQ(run.Parents().size(), 2u);  // the root and STR
  EXPECT_NE(TContext::FindFunction(&run, "LEN"), nullptr);
}

TEST(ScriptSystemTest, HostVariablesAreSharedWithTheScript) {
  auto root = TestRoot();
  TValueRef param(new TValueAtom(std::make_unique<TAtomString>("p")));
  SetScriptVar(root.get(), "PARAM", param.get(), true);
  EXPECT_EQ(GetScriptVar(root.get(), "PARAM"), param.get());
  EXPECT_EQ(RunText(root.get(), "$param + \"!\""), "p!");
  // A script assignment changes the host's variable where it lives.
  EXPECT_EQ(RunText(root.get(), "$PARAM := 7"), "7");
  EXPECT_EQ(AtomText(GetScriptVar(root.get(), "PARAM")), "7");
  EXPECT_EQ(GetScriptVar(root.get(), "NONE"), nullptr);
}

TEST(ScriptSystemTest, TheParseContextsEffectsDoNotReachTheRun) {
  auto root = TestRoot();
  TValueRef tree(ParseTree(root.get(), "USE STR; FUNC K() (LEN(\"ab\")); K()"));
  TContext runContext(root.get());
  EXPECT_EQ(TContext::FindFunction(&runContext, "K"), nullptr);
  TValueRef result(EvalScriptValue(&runContext, tree.get(), {}));
  EXPECT_EQ(AtomText(result.get()), "2");  // the run declared and imported them again itself
  // Run directly without the block's own run-time effects, the call finds nothing.
  TContext bareRun(root.get());
  EXPECT_THROW(TValueRef(TopItem(tree.get(), 2)->Evaluate(&bareRun)), EScript);
}

class ScriptLogTest : public testing::LogCaptureTest {};

TEST_F(ScriptLogTest, AnInnerErrorIsPlacedAtTheInnermostCallAndLoggedWithItsOwnText) {
  auto root = TestRoot();
  // The call of H, declared at parse time only, is the innermost call with a position (a left operand
  // would have none); it ends at column 7 of the third row.
  const std::string text = "$a := 1;\r\n(FUNC H() (1));\r\n1 + H()";
  EXPECT_EQ(RunText(root.get(), text), Cp("Внутренняя ошибка скрипта@35"));
  EXPECT_TRUE(Logged(kDebugChannel, Cp("Использование не объявленной Функции \"H\"")));
  const auto script = LinesOf(kScriptChannel);
  ASSERT_EQ(script.size(), 2u);
  EXPECT_EQ(script[0].text, Cp("Ошибка <col:7,row:3> Внутренняя ошибка скрипта"));
  EXPECT_EQ(script[1].text, "...$a := 1; (FUNC H() (1)); 1 + H()<!>...");
}

TEST_F(ScriptLogTest, ControlFlowIsNeverLogged) {
  auto root = TestRoot();
  EXPECT_EQ(RunText(root.get(), "FUNC G() (RETURN(1)); FOREACH [1, 2] DO (CONTINUE; BREAK); G(); BREAK"), "<nil>");
  EXPECT_TRUE(LinesOf(kDebugChannel).empty());
}

TEST_F(ScriptLogTest, EndlessRecursionStopsAtTheCallDepthLimit) {
  auto root = TestRoot();
  std::string result;
  RunOnSmallStack(kWorkerStack, [&] { result = RunText(root.get(), "FUNC F() (F()); F()"); });
  EXPECT_EQ(result, Cp("Внутренняя ошибка скрипта@14"));
  EXPECT_TRUE(Logged(kDebugChannel, kEvalDepthText));
  // Deep but finite recursion within the limit runs.
  RunOnSmallStack(kWorkerStack, [&] {
    result = RunText(root.get(), "FUNC D(N) (IF N = 0 THEN 0 ELSE D(N - 1) + 1); D(600)");
  });
  EXPECT_EQ(result, "600");
  // Recursion on the fast path stops as the constructs' own code stops it.
  std::pair<std::string, std::string> results;
  RunOnSmallStack(kWorkerStack, [&] { results = RunBothWays(root.get(), "FUNC E(N) (E(N + 1)); E(0)"); });
  EXPECT_EQ(results.first, Cp("Внутренняя ошибка скрипта@20"));
  EXPECT_EQ(results.second, results.first);
}

TEST(ScriptNestingTest, TheDeepestParsableTextRunsAndFreesOnAWorkerStack) {
  auto root = TestRoot();
  std::string result;
  // Each parenthesis is one level; the item inside is one more.
  const int depth = kMaxParseDepth - 1;
  std::string text = std::string(depth, '(') + "1" + std::string(depth, ')');
  RunOnSmallStack(kWorkerStack, [&] { result = RunText(root.get(), text); });
  EXPECT_EQ(result, "1");
}

}  // namespace
}  // namespace kx
