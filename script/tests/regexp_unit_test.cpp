/*
 * Tests script regular expressions from two sides. Most tests run script text against a fresh root
 * and compare the returned text, where a failure comes back as a message with its position or with
 * a "parse:" prefix. The rest handle TValueRegExp objects directly to check cloning, type
 * information and streaming. Within a script, NEW compiles, EXEC searches, and MATCH reads what
 * the latest EXEC left in the same expression.
 */
#include "script/regexp_unit.h"

#include <gtest/gtest.h>

#include "script/tests/script_test_support.h"
#include "script/tests/unit_roots.h"
#include "script/value_stream.h"

namespace kx {
namespace {

using testing::Cp;
using testing::RunText;

// Log capture is needed because a script's result carries only the general internal error; the
// engine's own message is found in the debug channel.
class RegExpUnitTest : public testing::LogCaptureTest {};

TEST_F(RegExpUnitTest, ExecAndMatchReadTheLastRun) {
  auto root = testing::UnitsRoot();
  struct Case {
    const char* text;
    const char* result;
  };
  // Backslashes are escaped twice, for C++ and for the script's literal: four here become two in
  // the script and one in the pattern, as the "$r" row shows.
  const std::string setup = "USE REGEXP; $r := NEW(\"(\\\\d+)-(\\\\d+)\"); $ok := EXEC($r, \"ab 12-34 cd\"); ";
  const Case cases[] = {
      {"$ok", "true"},
      {"MATCH($r, 0)", "12-34"},
      {"MATCH($r, 1)", "12"},
      {"MATCH($r, 2)", "34"},
      {"MATCH($r, 1.5)", "34"},  // halves go to the even neighbour
      {"MATCH($r, 2.5)", "34"},
      {"MATCH($r, 3) = \"\"", "true"},
      {"EXEC($r, \"none\")", "false"},
      {"EXEC($r, \"none\"); MATCH($r, 0) = \"\"", "true"},
      {"$r", "RX=(\\d+)-(\\d+)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunText(root.get(), setup + c.text), Cp(c.result)) << c.text;
}

TEST_F(RegExpUnitTest, DefaultsOfTheEngineArePinned) {
  auto root = testing::UnitsRoot();
  struct Case {
    const char* text;
    const char* result;
  };
  // By character code ё lies outside а..я, so a plain range test would refuse "ёж".
  const Case cases[] = {
      {"$r := NEW(\"^[а-я]+$\"); EXEC($r, \"ёж\")", "true"},  // а-я takes ё
      {"$r := NEW(\"^[А-Я]+$\"); EXEC($r, \"ЁЖ\")", "true"},  // А-Я takes Ё
      {"$r := NEW(\"^[а-я]+$\"); EXEC($r, \"ЁЖ\")", "false"},  // case-sensitive
      {"$r := NEW(\"(?i)^[а-я]+$\"); EXEC($r, \"ЁЖ\")", "true"},
      {"$r := NEW(\"^[б-я]+$\"); EXEC($r, \"ёж\")", "false"},  // only a range spanning а..я
      {"$r := NEW(\"a.b\"); EXEC($r, \"a\nb\")", "true"},  // "." takes line breaks
      {"$r := NEW(\"<.+>\"); EXEC($r, \"<a><b>\"); MATCH($r, 0)", "<a><b>"},  // greedy
      {"$r := NEW(\"(x)|(y)\"); EXEC($r, \"y\"); MATCH($r, 1) + \"/\" + MATCH($r, 2)", "/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunText(root.get(), Cp("USE REGEXP; ") + Cp(c.text)), Cp(c.result)) << c.text;
}

TEST_F(RegExpUnitTest, ErrorsOfExpressionsAndArguments) {
  auto root = testing::UnitsRoot();
  // A broken pattern fails at NEW, before any EXEC.
  EXPECT_TRUE(RunText(root.get(), "USE REGEXP; NEW(\"(a\")").starts_with(Cp("Внутренняя ошибка скрипта@")));
  EXPECT_TRUE(Logged(kDebugChannel, "TRegExpr(comp): "));
  // A text where an expression is expected fails the parse-time check; a value of another kind at run time
  // fails the class check.
  EXPECT_TRUE(RunText(root.get(), "USE REGEXP; EXEC(\"a\", \"a\")").starts_with("parse:"));
  EXPECT_TRUE(RunText(root.get(), "USE REGEXP; $x := 1; EXEC($x, \"a\")").starts_with(Cp("Внутренняя ошибка скрипта@")));
  EXPECT_TRUE(Logged(kDebugChannel, kInvalidCastText));
  // A search that backtracks past the engine's limit is an error, not "no match".
  const std::string text = "USE REGEXP; $r := NEW(\"^(a+)+$\"); EXEC($r, \"" + std::string(40, 'a') + "!\")";
  // The final "!" rules out a match, while the nested repeats can split forty letters in 2^39
  // ways.
  EXPECT_TRUE(RunText(root.get(), text).starts_with(Cp("Внутренняя ошибка скрипта@")));
  EXPECT_TRUE(Logged(kDebugChannel, "TRegExpr(exec): "));
}

TEST(RegExpValueTest, ACloneIsCompiledAgainWithoutTheRunState) {
  TValueRef expression(new TValueRegExp("(b+)"));
  // Cloned before the search to show that copies share no state; the later clone shows that match
  // results aren't copied.
  TValueRef before(expression->Clone());
  auto& engine = static_cast<TValueRegExp*>(expression.get())->Engine();
  ASSERT_TRUE(engine.Exec("abbc"));
  TValueRef after(expression->Clone());
  EXPECT_EQ(engine.Match(1), "bb");
  EXPECT_EQ(static_cast<TValueRegExp*>(before.get())->Engine().Match(1), "");
  EXPECT_EQ(static_cast<TValueRegExp*>(after.get())->Engine().Match(1), "");
  EXPECT_EQ(ValueText(after.get()), "RX=(b+)");
  TValuePhys phys;
  after->GetPhys(nullptr, phys);
  EXPECT_EQ(phys.Kind, vpAtom);
  EXPECT_EQ(phys.TypeName, "RegExp");
}

TEST_F(RegExpUnitTest, TheValueStreamRefusesAnExpression) {
  TValueRef expression(new TValueRegExp("a"));
  try {
    TCellPtr cell(ScriptValueToCell(expression.get()));
    // Reached only if the conversion didn't throw.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, kUnknownValueToStreamText);
  }
}

}  // namespace
}  // namespace kx
