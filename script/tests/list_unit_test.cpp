#include "script/list_unit.h"

#include <gtest/gtest.h>

#include "script/system_fast.h"
#include "script/tests/script_test_support.h"
#include "script/tests/unit_roots.h"

namespace kx {
namespace {

using testing::Cp;
using testing::RunText;

class ListUnitTest : public testing::LogCaptureTest {};

struct ListCase {
  const char* text;
  const char* result;  // the result's text, or "message@position"
};

TEST_F(ListUnitTest, FunctionsReadAndChangeLists) {
  auto root = testing::UnitsRoot();
  const ListCase cases[] = {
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
  for (const ListCase& c : cases) EXPECT_EQ(RunText(root.get(), c.text), Cp(c.result)) << c.text;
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

// GET, PUSH and COUNT run as compiled calls on the fast path and through Execute without it: the same
// results, the same control flow out of an argument or an item, the same errors at the same positions.
TEST_F(ListUnitTest, CompiledCallsGiveWhatExecuteGives) {
  auto root = testing::UnitsRoot();
  const ListCase cases[] = {
      {"USE LIST; $l := NEW(); $i := 0; WHILE $i < 5 DO (PUSH($l, $i * $i); $i := $i + 1); GET($l, 4) + COUNT($l)",
       "21"},
      {"USE LIST; PUSH(VALUE: 5)", "<TValueListSimple: 5>"},
      {"USE LIST; COUNT(PUSH(PUSH(), 1))", "2"},
      {"USE LIST; GET([10, 20])", "10"},
      {"USE LIST; GET([10, 20], 1.9) + GET([10, 20], $nothing)", "30"},
      {"USE LIST; $a := 1; $l := NEW([$a]); $a := 2; GET($l, 0)", "2"},
      // The list keeps the value the argument gave, not the variable: the variable changes on.
      {"USE LIST; $l := NEW(); $i := 0; WHILE $i < 3 DO (PUSH($l, $i); $i := $i + 1); GET($l, 0) + GET($l, 2)", "2"},
      // BREAK in an argument, and in an item GET evaluates, ends the loop around the call.
      {"USE LIST; $l := NEW(); $i := 0; WHILE $i < 5 DO (PUSH($l, IF $i = 2 THEN BREAK ELSE $i); $i := $i + 1); "
       "COUNT($l)",
       "2"},
      {"USE LIST; $n := 0; WHILE TRUE DO ($n := $n + 1; GET([1, BREAK], 1)); $n", "1"},
      {"USE LIST; FUNC F() (GET([1, RETURN(7)], 1); 8); F()", "7"},
      // Errors at the call's end, also inside a loop on the fast path.
      {"USE LIST; $v := 5; GET($v, 0)", "Внутренняя ошибка скрипта@30"},
      {"USE LIST; $t := \"x\"; GET([1], $t)", "Внутренняя ошибка скрипта@34"},
      {"USE LIST; PUSH([1, 2], 3)", "Внутренняя ошибка скрипта@26"},
      {"USE LIST; $i := 0; WHILE $i < 10 DO ($i := $i + 1; IF $i = 7 THEN GET(NEW(), $i))",
       "Внутренняя ошибка скрипта@81"},
      // Variables given as arguments: a list, an index, a nil, a text index, a list changed on the way,
      // and an item that is a call, evaluated where GET runs.
      {"USE LIST; $l := [5, 6]; $i := 1.5; $s := 0; $k := 0; WHILE $k < 3 DO ($s := $s + GET($l, $i); $k := $k + 1); "
       "$s + GET($l, $nothing) + COUNT($none)",
       "23"},
      {"USE LIST; $l := [5, 6]; $t := \"1\"; GET($l, $t)", "Внутренняя ошибка скрипта@47"},
      {"USE LIST; $l := NEW(); $n := 0; WHILE $n < 3 DO (PUSH($l, $n); $n := $n + 1); $m := $l; PUSH($m, 9); "
       "COUNT($l) * 10 + GET($l, 3)",
       "49"},
      {"USE LIST; $a := 1; $l := NEW([$a, [7]]); $a := 2; $i := 0; GET($l, $i) + GET(GET($l, 1), $i)", "9"},
      {"USE LIST; $v := 5; $r := 0; WHILE $r < 3 DO ($r := $r + 1; IF $r = 3 THEN PUSH($v, 1)); $r",
       "Внутренняя ошибка скрипта@86"},
      // GET inside a computed condition or value: whole numbers read from their items; a fraction, a
      // truth, an index past either end, an item that is a call (evaluated where GET runs), a GET of the
      // script's own and a value that is no list are read as the call reads them.
      {"USE LIST; $l := [4, 1.5, 2, 0.5]; $i := 0; $n := 0; WHILE $i < 4 DO (IF GET($l, $i) < 2 THEN $n := $n + 1; "
       "$i := $i + 1); $n",
       "2"},
      {"USE LIST; $l := [TRUE, 3]; $i := 0; IF GET($l, $i) THEN GET($l, $i + 1) * 2 ELSE 0", "6"},
      {"USE LIST; $l := [4]; $i := 0; \"\" + (GET($l, 0.5) = 4) + \",\" + (GET($l, $i) + GET($l, $i + 0.5))", "true,8"},
      {"USE LIST; $l := [4]; $i := 1; GET($l, $i) = 4", "Внутренняя ошибка скрипта@46"},
      {"USE LIST; $l := [4]; $i := -1; GET($l, $i) = 4", "Внутренняя ошибка скрипта@47"},
      {"USE LIST; $a := 1; $l := NEW([$a + 1]); $a := 5; $i := 0; GET($l, $i) * 10", "60"},
      {"USE LIST; FUNC GET(L, NUM) (7); $l := [1]; $i := 0; GET($l, $i) + 1", "8"},
      {"USE LIST; $l := 5; $i := 0; GET($l, $i) + 1", "Внутренняя ошибка скрипта@44"},
      {"USE LIST; $l := [\"a\"]; $i := 0; GET($l, $i) + 1", "a1"},
      // PUSH of GET of variables: the item read as GET reads it, a GET of the script's own made meanwhile,
      // an index past the end, a fraction, an item that is a call, a list that is none.
      {"USE LIST; $a := [4, 5]; $i := 1; $r := NEW(); FUNC P() (PUSH($r, GET($a, $i)); PUSH($r, GET($a, $i - 1))); P(); "
       "FUNC GET(L, NUM) (7); P(); LIST::GET($r, 0) * 1000 + LIST::GET($r, 1) * 100 + LIST::GET($r, 2) * 10 + LIST::GET($r, 3)",
       "5477"},
      {"USE LIST; $a := [4]; $i := 1; $r := NEW(); PUSH($r, GET($a, $i))", "Внутренняя ошибка скрипта@64"},
      {"USE LIST; $a := [4, [8]]; $i := 0.5; $r := NEW(); PUSH($r, GET($a, $i)); $i := 1; PUSH($r, GET($a, $i)); "
       "GET($r, 0) + GET(GET($r, 1), 0)",
       "12"},
      {"USE LIST; $x := 1; $a := NEW([$x + 1]); $x := 5; $i := 0; $r := NEW(); PUSH($r, GET($a, $i)); GET($r, 0)", "6"},
      {"USE LIST; $a := 3; $i := 0; $r := NEW(); PUSH($r, GET($a, $i))", "Внутренняя ошибка скрипта@62"},
      // Loops that read items and add to lists run whole on the fast path: a merge of two sorted lists,
      // computed values, items that are no numbers, a run of actions taken back when a later one cannot
      // be done there (the value is a fraction), an index past the end, a list that is none or constant,
      // a PUSH of the script's own, BREAK after an addition.
      {"USE LIST; $a := [1, 4, 6]; $b := [2, 3, 7, 8]; $r := NEW(); $i := 0; $j := 0; WHILE $i < 3 AND $j < 4 DO "
       "IF GET($a, $i) <= GET($b, $j) THEN (PUSH($r, GET($a, $i)); $i := $i + 1) ELSE (PUSH($r, GET($b, $j)); "
       "$j := $j + 1); WHILE $j < 4 DO (PUSH($r, GET($b, $j)); $j := $j + 1); $t := \"\"; $k := 0; "
       "WHILE $k < COUNT($r) DO ($t := $t + GET($r, $k); $k := $k + 1); $t + \" \" + $i + $j",
       "1234678 34"},
      {"USE LIST; $r := NEW(); $i := 0; WHILE $i < 4 DO (PUSH($r, $i * $i); PUSH($r, $i < 2); $i := $i + 1); "
       "\"\" + GET($r, 6) + GET($r, 7) + GET($r, 3) + COUNT($r)",
       "9falsetrue8"},
      {"USE LIST; $a := [\"x\", [2], 3]; $r := NEW(); $i := 0; WHILE $i < 3 DO (PUSH($r, GET($a, $i)); $i := $i + 1); "
       "GET($r, 0) + GET(GET($r, 1), 0) + GET($r, 2)",
       "x23"},
      {"USE LIST; $r := NEW(); $i := 0; $n := 0; WHILE $n < 4 DO IF $n >= 0 THEN ($i := $i + 1; PUSH($r, $i / 2); "
       "$n := $n + 1); \"\" + $i + $n + \" \" + GET($r, 0) + \" \" + GET($r, 3)",
       "44 0,5 2"},
      {"USE LIST; $a := [1, 2]; $r := NEW(); $i := 0; WHILE $i < 3 DO ($i := $i + 1; PUSH($r, GET($a, $i - 1)))",
       "Внутренняя ошибка скрипта@102"},
      {"USE LIST; $i := 0; WHILE $i < 2 DO (PUSH($none, $i + 1); $i := $i + 1); $i", "2"},
      {"USE LIST; $r := [1]; $i := 0; WHILE $i < 2 DO (PUSH($r, $i + 1); $i := $i + 1); COUNT($r)",
       "Внутренняя ошибка скрипта@64"},
      {"USE LIST; $r := NEW(); FUNC PUSH(LIST, VALUE) ($n := $n + 10); $n := 0; $i := 0; WHILE $i < 3 DO "
       "(PUSH($r, $i + 1); $i := $i + 1); $n + COUNT($r)",
       "30"},
      {"USE LIST; $r := NEW(); $i := 0; WHILE TRUE DO (IF $i = 3 THEN (PUSH($r, $i * 2); BREAK); PUSH($r, $i + 10); "
       "$i := $i + 1); COUNT($r) * 100 + GET($r, 3)",
       "406"},
  };
  for (const ListCase& c : cases) {
    SetScriptFastPath(false);
    const std::string plain = RunText(root.get(), Cp(c.text));
    SetScriptFastPath(true);
    EXPECT_EQ(plain, Cp(c.result)) << c.text;
    EXPECT_EQ(RunText(root.get(), Cp(c.text)), Cp(c.result)) << c.text;
  }
}

// Each compiled list call counts in the depth of nested calls as Execute does: recursion through
// arguments of PUSH and COUNT stops at the same depth both ways (on a stack large enough for the count
// of calls, not the stack, to stop it), and so does a loop adding to lists at the deepest call.
TEST_F(ListUnitTest, CompiledCallsKeepTheDepthLimit) {
  auto root = testing::UnitsRoot();
  // Without parameters: each level is the function's call, COUNT and PUSH, nothing else.
  const std::string functions[] = {
      "; FUNC F() (IF $d = 0 THEN 0 ELSE ($d := $d - 1; COUNT(PUSH(NEW(), F())))); F()",
      "; $a := [5]; $r := NEW(); $k := 0; FUNC F() (IF $d = 0 THEN ($k := 0; WHILE $k < 2 DO (PUSH($r, GET($a, 0)); "
      "PUSH($r, $k * 2); $k := $k + 1); 0) ELSE ($d := $d - 1; COUNT(PUSH(NEW(), F())))); F() + COUNT($r) - 4",
  };
  for (const std::string& function : functions) {
    auto run = [&](int n, bool fast) {
      SetScriptFastPath(fast);
      std::string result;
      testing::RunOnSmallStack(size_t(512) << 20,
                               [&] { result = RunText(root.get(), "USE LIST; $d := " + std::to_string(n) + function); });
      SetScriptFastPath(true);
      return result;
    };
    // The deepest recursion that runs without the fast path, found by halving.
    int low = 1, high = kMaxEvalDepth;
    while (high - low > 1) {
      const int middle = (low + high) / 2;
      (run(middle, false) == "1" ? low : high) = middle;
    }
    ASSERT_GT(low, 100) << function;
    EXPECT_EQ(run(low, true), "1") << function;
    const std::string beyond = run(low + 1, false);
    EXPECT_TRUE(beyond.starts_with(Cp("Внутренняя ошибка скрипта@"))) << beyond;
    EXPECT_EQ(run(low + 1, true), beyond) << function;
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
