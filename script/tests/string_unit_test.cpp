/*
 * Runs short scripts against the string functions and compares the text of each result, or of the
 * failure, with an expected one. Each test builds its own root through UnitsRoot, so variables set
 * by its scripts do not reach the other tests, though the cases of one test share that root. The
 * FORMAT cases with computed items and control flow run twice, with the fast path off and on, and
 * must agree.
 */
#include "script/string_unit.h"

#include <gtest/gtest.h>

#include "script/system_fast.h"

#include "script/tests/script_test_support.h"
#include "script/tests/unit_roots.h"

namespace kx {
namespace {

using testing::Cp;
using testing::RunText;

class StringUnitTest : public testing::LogCaptureTest {};

struct StringCase {
  const char* text;    // UTF-8 in the source
  const char* result;  // the result's text, or "message@position"
};

TEST_F(StringUnitTest, FunctionsGiveTheirTexts) {
  auto root = testing::UnitsRoot();
  // FORMAT counts items from 1, so "%3" over two items gives the error mark. JOIN puts no
  // separator after a leading empty item, giving "a-b", yet keeps both around an empty middle
  // item, giving "a||b". SPLIT takes separators from the left: "a;;;b" by ";;" is "a" and ";b". An
  // empty text splits into one empty item, so COUNT 1 plus LEN 0 is 1, and into none when the
  // third argument is FALSE.
  const StringCase cases[] = {
      {"USE STR; FORMAT(\"%1 of %2, 100%%\", [3, 4])", "3 of 4, 100%"},
      {"USE STR; FORMAT(\"%3 and %1\", [3, 4])", "#ошибка# and 3"},
      {"USE STR; FORMAT(\"%0|%x|%\", [3])", "#ошибка#|%x|%"},
      {"USE STR; FORMAT(\"%1%2\", [\"%2\", \"b\"])", "%2b"},  // a replacement is not scanned again
      {"USE STR; FORMAT(\"%1,%2\", [[1], 2])", "#ошибка#,2"},   // an item that is no atom
      {"USE STR; FORMAT(\"%1\")", "#ошибка#"},                   // no list
      {"USE STR; FORMAT(\"%99999999999999999999999\", [1])", "#ошибка#"},
      {"USE STR; FORMAT(\"%1\", [1 / 0])", "#ошибка#"},          // an item that fails
      {"USE STR; JOIN([1, 2, 3], \", \")", "1, 2, 3"},
      {"USE STR; JOIN([1, 2, 3], \", \", $CUR > 1)", "2, 3"},
      {"USE STR; JOIN([\"\", \"a\", \"b\"], \"-\")", "a-b"},
      {"USE STR; JOIN([1, 2, 3, 4], \"-\", IF $CUR = 3 THEN BREAK ELSE TRUE)", "1-2"},
      {"USE STR; JOIN([1, 2, 3], \"-\", IF $CUR = 2 THEN CONTINUE ELSE TRUE)", "1-3"},
      {"USE STR; JOIN(SPLIT(\"a;;b\", \";\"), \"|\")", "a||b"},
      {"USE STR; SPLIT(\"a;;b\", \";\", FALSE)", "<TValueListSimple: a; b>"},
      {"USE STR; SPLIT(\"a;;;b\", \";;\")", "<TValueListSimple: a; ;b>"},
      {"USE STR; USE LIST; $l := SPLIT(\"\", \";\"); COUNT($l) + LEN(GET($l, 0))", "1"},
      {"USE STR; USE LIST; COUNT(SPLIT(\"\", \";\", FALSE))", "0"},
      {"USE STR; SPLIT(\"a;b\", \"\")", "<TValueListSimple: a;b>"},
      {"USE STR; NUM(\"\")", "0"},
      {"USE STR; NUM(\"2,5\") = NUM(\"2.5\")", "true"},
      {"USE STR; NUM(\"2.5\") * 2", "5"},
      {"USE STR; UPPER(\"ёжик Ёлка abc яЯ\")", "ЁЖИК ЁЛКА ABC ЯЯ"},
      {"USE STR; LOWER(\"ЁЖИК Ёлка ABC Я\")", "ёжик ёлка abc я"},
      {"USE STR; LEN(\"\")", "0"},
      {"USE STR; LEN(\"ёжик\")", "4"},
      {"USE STR; TEMPLATE(\"|n|@990.00|\", \"-7\")", "-7,00"},
      {"USE STR; TEMPLATE(\"|d|D.M.CY|\", \"5.3.2024\")", "05.03.2024"},
      {"USE STR; TEMPLATE(\"<|s|AAA-000|>\", \"abc\")", "<abc-000>"},
  };
  for (const StringCase& c : cases) EXPECT_EQ(RunText(root.get(), Cp(c.text)), Cp(c.result)) << c.text;
}

// FORMAT takes a number or truth an item gives as the text its atom would have, and control flow out
// of an item leaves the loop or function around it; both with the fast path and without.
TEST_F(StringUnitTest, FormatItemsReadAsTheirAtomsText) {
  auto root = testing::UnitsRoot();
  // 9223372036854775807 + 1 goes past the 64-bit integer range, and its text must still be exact
  // rather than wrapped. BREAK inside the item ends the loop in its first pass, leaving $n at 1;
  // RETURN(5) ends F before 6 is reached.
  const StringCase cases[] = {
      {"USE STR; $i := 7; FORMAT(\"%1|%2|%3|%4|%5\", [$i * 2, $i / 2, $i = 7, $none, \"t\"])", "14|3,5|true|#ошибка#|t"},
      {"USE STR; FORMAT(\"%1 %2 %3\", [9223372036854775807 + 0, 9223372036854775807 + 1, 0 - 7])",
       "9223372036854775807 9223372036854775808 -7"},
      {"USE STR; $n := 0; WHILE TRUE DO ($n := $n + 1; FORMAT(\"%1\", [BREAK])); $n", "1"},
      {"USE STR; FUNC F() (FORMAT(\"%1\", [RETURN(5)]); 6); F()", "5"},
      {"USE STR; FUNC F(X) (FORMAT(\"[%1]\", [X + 1])); F(41)", "[42]"},
  };
  for (const StringCase& c : cases) {
    SetScriptFastPath(false);
    const std::string plain = RunText(root.get(), Cp(c.text));
    // The switch outlives this loop, so it goes back on before the first check, with the plain
    // result kept aside.
    SetScriptFastPath(true);
    EXPECT_EQ(plain, Cp(c.result)) << c.text;
    EXPECT_EQ(RunText(root.get(), Cp(c.text)), Cp(c.result)) << c.text;
  }
}

TEST_F(StringUnitTest, DosTextAndGuids) {
  auto root = testing::UnitsRoot();
  // "Ёжик, мир" in the OEM 866 code page.
  const std::string oem("\xF0\xA6\xA8\xAA, \xAC\xA8\xE0", 9);
  EXPECT_EQ(RunText(root.get(), "USE STR; DOSTOWIN(\"" + oem + "\")"), Cp("Ёжик, мир"));
  const std::string guid = RunText(root.get(), "USE STR; GUID()");
  ASSERT_EQ(guid.size(), 32u);
  EXPECT_EQ(guid.find_first_not_of("0123456789ABCDEF"), std::string::npos) << guid;
  EXPECT_NE(RunText(root.get(), "USE STR; GUID()"), guid);
}

TEST_F(StringUnitTest, BadArgumentsAreInternalErrors) {
  auto root = testing::UnitsRoot();
  // The position after "@" differs from script to script, so only the message in front of it is
  // compared.
  for (const char* text : {"USE STR; NUM(\"abc\")", "USE STR; $x := 5; JOIN($x, \",\")", "USE STR; JOIN([1, [2]], \",\")",
                           "USE STR; TEMPLATE(\"|n|9x|9|\", \"abc\")"})
    EXPECT_TRUE(RunText(root.get(), text).starts_with(Cp("Внутренняя ошибка скрипта@"))) << text;
}

}  // namespace
}  // namespace kx
