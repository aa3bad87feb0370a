/*
 * Checks how script text becomes a tree of values, mostly through tables that pair a text with the
 * printed tree or with "message@position". ExpectParses feeds the tables to ParseText, while later
 * tests call TFunctionParser directly to look at positions, Constant flags, the thrown EParse and
 * the contexts involved. USE and FUNC take effect during parsing, because text further on in the
 * same script is resolved against what they brought in. The last test holds the parser to its
 * depth limit.
 */
#include "script/function_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "script/tests/script_test_support.h"

namespace kx {
namespace {

using testing::ParseText;
using testing::Cp;
using testing::TestRoot;

struct ParserCase {
  const char* text;  // UTF-8 in the source; converted to Windows-1251 for the parser
  const char* tree;  // the first item's text, or "message@position"
};

// A reference to an array of unknown bound carries no length, so the caller passes count, taken
// with std::size where the bound is still known. With whole set, the tree column describes the
// entire block instead of its first item.
void ExpectParses(TContext* root, const ParserCase (&cases)[], size_t count, bool whole = false) {
  for (size_t i = 0; i < count; ++i)
    EXPECT_EQ(ParseText(root, Cp(cases[i].text), whole), Cp(cases[i].tree)) << cases[i].text;
}

// A leading minus or NOT takes in the tighter operators after it, so -$a * 2 negates the product;
// after a binary operator a minus belongs to the number, so 2 * -3 holds the literal -3.
TEST(FunctionParserTest, OperatorsGroupByPriorityAndToTheLeft) {
  auto root = TestRoot();
  // Parameters print in name order, not source order, which is why FOREACH shows FUNC before LIST.
  // Unnamed arguments are counted apart from named ones: in MOD(A: 1, 2) the 2 is the first
  // unnamed one, so it goes to A, replaces the 1 and leaves B unset.
  const ParserCase cases[] = {
      {"1 + 2 * 3", "SYSTEM::ADD(A:1, B:SYSTEM::MUL(A:2, B:3))"},
      {"1 - 2 - 3", "SYSTEM::SUB(A:SYSTEM::SUB(A:1, B:2), B:3)"},
      {"NOT $a = $b", "SYSTEM::NOT(VAL:SYSTEM::EQUAL(A:SYSTEM::VAR(NAME:a), B:SYSTEM::VAR(NAME:b)))"},
      {"$a AND NOT $b", "SYSTEM::AND(A:SYSTEM::VAR(NAME:a), B:SYSTEM::NOT(VAL:SYSTEM::VAR(NAME:b)))"},
      {"-$a * 2", "SYSTEM::NEG(VAL:SYSTEM::MUL(A:SYSTEM::VAR(NAME:a), B:2))"},
      {"(1 + 2) * 3",
       "SYSTEM::MUL(A:SYSTEM::BLOCK(LIST:<TValueListSimple: SYSTEM::ADD(A:1, B:2)>), B:3)"},
      {"$x := 1 + 2", "SYSTEM::VARSET(NAME:x, VALUE:SYSTEM::ADD(A:1, B:2))"},
      {"$x := $y = 1", "SYSTEM::VARSET(NAME:x, VALUE:SYSTEM::EQUAL(A:SYSTEM::VAR(NAME:y), B:1))"},
      {"1 <= 2 OR 1 <> 2", "SYSTEM::OR(A:SYSTEM::LESSEQUAL(A:1, B:2), B:SYSTEM::NOTEQUAL(A:1, B:2))"},
      {"1 - -5", "SYSTEM::SUB(A:1, B:-5)"},
      {"2 * -3", "SYSTEM::MUL(A:2, B:-3)"},
      {"-5", "SYSTEM::NEG(VAL:5)"},
      {"1 *) + 2", "SYSTEM::ADD(A:1, B:2)"},
      {"(* a (* nested *) comment *) 1", "1"},
      {"// line\r\n1 // tail", "1"},
      {"if $a then 1 else 2", "SYSTEM::__IF(FALSE:2, LOGIC:SYSTEM::VAR(NAME:a), TRUE:1)"},
      {"IF $c THEN BREAK", "SYSTEM::__IF(LOGIC:SYSTEM::VAR(NAME:c), TRUE:BREAK())"},
      {"WHILE $c DO (BREAK)",
       "SYSTEM::__WHILE(COND:SYSTEM::VAR(NAME:c), FUNC:SYSTEM::BLOCK(LIST:<TValueListSimple: BREAK()>))"},
      {"foreach [1, 2] do $x", "SYSTEM::__FOREACH(FUNC:SYSTEM::VAR(NAME:x), LIST:<TValueListSimple: 1; 2>)"},
      {"ISNIL", "ISNIL()"},
      {"ISNIL()", "ISNIL()"},
      {"MOD(B: 1, 2)", "MOD(A:2, B:1)"},
      {"MOD(A: 1, 2)", "MOD(A:2)"},
      {"mod(a: 1, b: 2)", "MOD(A:1, B:2)"},
      {"SYSTEM::MOD(7, 3)", "SYSTEM::MOD(A:7, B:3)"},
      {"%{ 1.2:3 }", "1/2.3"},
      {"\"a\\rb\\\\c\\\"d\"", "ab\\c\"d"},
      {"\"abc; 1 + 2", "abc; 1 + 2"},
      {"1.5", "1,5"},
      {"[]", "<TValueListSimple: <nil>>"},
      {"[1,,2]", "<TValueListSimple: 1; <nil>; 2>"},
      {"TRUEX", "В конце лиший текст@5"},
      {"USE SYSTEM, system", "SYSTEM::__USE(LIST:<TValueListSimple: SYSTEM; system>)"},
      {"FUNC f(x, y) (x + y)",
       "SYSTEM::NEWFUNC(FUNCLIST:<TValueListSimple: SYSTEM::ADD(A:X(), B:Y())>, NAME:F, "
       "PARAMLIST:<TValueListSimple: x; y>)"},
  };
  ExpectParses(root.get(), cases, std::size(cases));
}

// An empty stretch between or after semicolons is a nil item, so "1; 2;" has three. A function is
// known from its declaration on, even inside its own body, which lets R call itself.
TEST(FunctionParserTest, TheWholeTextIsABlockOfItems) {
  auto root = TestRoot();
  const ParserCase cases[] = {
      {"", "SYSTEM::BLOCK(LIST:<TValueListSimple: <nil>>)"},
      {"1; 2;", "SYSTEM::BLOCK(LIST:<TValueListSimple: 1; 2; <nil>>)"},
      {"FUNC F() (1); F; F()", "SYSTEM::BLOCK(LIST:<TValueListSimple: SYSTEM::NEWFUNC(FUNCLIST:<TValueListSimple: 1>, "
                               "NAME:F, PARAMLIST:<TValueListSimple: >); F(); F()>)"},
      {"FUNC R(N) (R(N)); 1", "SYSTEM::BLOCK(LIST:<TValueListSimple: SYSTEM::NEWFUNC(FUNCLIST:<TValueListSimple: "
                              "R(N:N())>, NAME:R, PARAMLIST:<TValueListSimple: N>); 1>)"},
  };
  ExpectParses(root.get(), cases, std::size(cases), true);
}

// Positions count from 1. A missing keyword or bracket is reported past the token found instead:
// "IF $a 1" gives 8, after the 1. A missing value or name is reported where it should begin: "IF
// THEN 1" gives 5. When an operator has no usable right side, the parser goes back to before it,
// so "1 + -$x" ends after the 1 and the plus at 3 is leftover text.
TEST(FunctionParserTest, EachErrorHasItsTextAndPosition) {
  auto root = TestRoot();
  const ParserCase cases[] = {
      {"(1", "Ожидается \")\"@3"},
      {"[1 2", "Ожидается \"]\"@5"},
      {"%{1 . 2}", "Ожидается \"}\"@6"},
      {"FUNC F 1", "Ожидается \"(\"@9"},
      {"IF $a 1", "Ожидается \"THEN\"@8"},
      {"IF $a TH", "Ожидается \"THEN\"@9"},
      {"$x := ", "Ожидается значение@7"},
      {"IF  THEN 1", "Ожидается значение@5"},
      {"NOT", "Ожидается значение@4"},
      {"$ x", "Ожидается имя@2"},
      {"USE ,", "Ожидается имя@5"},
      {"FUNC (", "Ожидается имя@6"},
      {"MOD(1, )", "Ожидается параметр@8"},
      {"MOD(X: 1)", "Неверное имя параметра \"X\"@9"},
      {"MOD(1, 2, 3)", "Лишний параметр, несоответствие декларации@12"},
      {"\"a\" - 1", "Недопустимый тип параметра@8"},
      {"WHILE $c DO BREAK", "Недопустимый тип параметра@18"},
      {"IF \"x\" THEN 1", "Недопустимый тип параметра@7"},
      {"%{}", "Ожидается целое число@3"},
      {"%{99999999999}", "Ожидается целое число@14"},
      {"%{2147483648}", "Ожидается целое число@13"},
      {"1 )", "В конце лиший текст@3"},
      {"1 + -$x", "В конце лиший текст@3"},
      {"5.", "В конце лиший текст@2"},
      {"FOREACH $l 1", "В конце лиший текст@1"},
      {"NOSUCH(1)", "В конце лиший текст@1"},
      {"USE NOSUCH", "Неизвестное имя модуля NOSUCH@11"},
      {"STR::LEN(\"ab\")", "В конце лиший текст@1"},
  };
  ExpectParses(root.get(), cases, std::size(cases));
}

TEST(FunctionParserTest, AListLiteralsKindCountsOnlyItemsThatNameAType) {
  auto root = TestRoot();
  // PARAMLIST takes a list of texts: a variable (no type name) and nil items do not count.
  EXPECT_EQ(ParseText(root.get(), "SYSTEM::NEWFUNC(\"F\", [$p, , \"x\"], [1])").substr(0, 16), "SYSTEM::NEWFUNC(");
  // A number beside a text makes the list mixed, and PARAMLIST refuses it. Position 30 is just
  // past the list's closing bracket.
  EXPECT_EQ(ParseText(root.get(), "SYSTEM::NEWFUNC(\"F\", [1, \"x\"], [1])"), Cp("Недопустимый тип параметра@30"));
}

TEST(FunctionParserTest, AUnitPrefixIsACallOnlyAfterUse) {
  auto root = TestRoot();
  // The same STR::LEN call without USE is leftover text at position 1 in the error table above.
  EXPECT_EQ(ParseText(root.get(), "USE STR; STR::LEN(\"ab\")", true),
            "SYSTEM::BLOCK(LIST:<TValueListSimple: SYSTEM::__USE(LIST:<TValueListSimple: STR>); "
            "STR::LEN(S:ab)>)");
  // The complaint is about the type of the argument, which shows that LEN was found without its
  // prefix and that naming STR twice did no harm.
  EXPECT_EQ(ParseText(root.get(), "USE STR, STR; LEN(1)"), Cp("Недопустимый тип параметра@20"));
}

// Counting from 1, the digit 1 stands at 3 and the bracketed 2 covers 7 to 9. EndPos is one past
// the last character, hence 10 for both the sum and its right operand; the spaces before the
// semicolon are left out.
TEST(FunctionParserTest, ParsedValuesCarryPositionsAndAreConstant) {
  auto root = TestRoot();
  TContext context(root.get());
  TFunctionParser parser;
  TValueRef tree(parser.Parse(&context, "  1 + (2)  ;"));
  EXPECT_EQ(tree->StartPos, 0);  // the top-level block is not an expression
  // These casts are unchecked and rely on the shape of the tree: a block call whose LIST parameter
  // is a simple list.
  auto* items = static_cast<TValueListSimple*>(static_cast<TValueFunction*>(tree.get())->Params().FindParam("LIST"));
  EXPECT_FALSE(items->Constant);
  auto* add = static_cast<TValueFunction*>(items->Item(0));
  EXPECT_EQ(add->StartPos, 3);
  EXPECT_EQ(add->EndPos, 10);
  EXPECT_TRUE(add->Constant);
  TValue* left = add->Params().FindParam("A");
  EXPECT_EQ(left->EndPos, 0);  // a left operand keeps no positions
  EXPECT_TRUE(left->Constant);
  TValue* right = add->Params().FindParam("B");
  EXPECT_EQ(right->StartPos, 7);
  EXPECT_EQ(right->EndPos, 10);
}

// Operators are looked up as functions by name, so a context with no units has nothing to build 1
// + 2 from. Position 6 is the end of the five-character text: the error comes after the right
// operand was read.
TEST(FunctionParserTest, AContextWithoutTheSystemFunctionsRefusesOperators) {
  TContext bare;
  TFunctionParser parser;
  try {
    TValueRef tree(parser.Parse(&bare, "1 + 2"));
    FAIL() << "parsed";
  } catch (const EParse& e) {
    EXPECT_EQ(e.Message, "Неизвестное имя функции \"SYSTEM::ADD\""_cp);
    EXPECT_EQ(e.Position, 6);
    EXPECT_EQ(e.Text, "1 + 2");
  }
}

// Parsing alone, without running the tree, declares K and brings in STR::LEN. Both land in the
// child context given to Parse, so a root shared by several scripts stays as it was.
TEST(FunctionParserTest, ParseTimeActionsChangeOnlyTheParseContext) {
  auto root = TestRoot();
  TContext parseContext(root.get());
  TFunctionParser parser;
  TValueRef tree(parser.Parse(&parseContext, "USE STR; FUNC K() (1)"));
  EXPECT_NE(TContext::FindFunction(&parseContext, "K"), nullptr);
  EXPECT_NE(TContext::FindFunction(&parseContext, "STR::LEN"), nullptr);
  EXPECT_EQ(TContext::FindFunction(root.get(), "K"), nullptr);
  EXPECT_EQ(TContext::FindFunction(root.get(), "STR::LEN"), nullptr);
}

TEST(FunctionParserTest, DeepNestingIsRefusedWhereTheLimitIsReached) {
  auto root = TestRoot();
  // The position is left out of the comparison, which stops at the "@".
  const std::string depthError = std::string(kParseDepthText) + "@";
  for (const std::string& text :
       {std::string(100000, '('), std::string(100000, '['),
        [] {
          std::string s;
          for (int i = 0; i < 50000; ++i) s += "-(";
          return s;
        }(),
        [] {
          std::string s;
          for (int i = 0; i < 50000; ++i) s += "MOD(";
          return s;
        }(),
        [] {
          // Nothing is nested in this text, yet operators group to the left, so 1+1+1 becomes
          // ADD(ADD(1, 1), 1) and each further +1 makes the tree one level deeper. The limit has
          // to count that too.
          std::string s = "1";
          for (int i = 0; i < 100000; ++i) s += "+1";
          return s;
        }()}) {
    const std::string result = ParseText(root.get(), text);
    EXPECT_EQ(result.substr(0, depthError.size()), depthError) << text.substr(0, 20);
  }
  // Within the limit nesting parses.
  const int depth = kMaxParseDepth / 2 - 2;
  // Thirteen characters are the length of SYSTEM::BLOCK, the call the outermost parentheses turn
  // into; an error message would not begin that way.
  EXPECT_EQ(ParseText(root.get(), std::string(depth, '(') + "1" + std::string(depth, ')')).substr(0, 13),
            "SYSTEM::BLOCK");
}

}  // namespace
}  // namespace kx
