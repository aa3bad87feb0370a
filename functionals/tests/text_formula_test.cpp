// Text formulas: texts parsed into trees with the precedence of arithmetic, rebuilt into text and
// evaluated over atomic values; refused texts keep the previous formula; random texts that parse print
// back into a text that parses into the same tree.
#include "functionals/text_formula.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/tests/error_text.h"
#include "values/date_atoms.h"

namespace kx::testing {
namespace {

// Operands read as the kind their text looks like; a quoted text is a string without its quotes.
class TGuessFormula : public TAtomValueFormula {
  KX_CLASS(TGuessFormula, TAtomValueFormula)
 public:
  void PrepareItem(TCustomFormulaItem& formulaItem) override {
    auto& item = static_cast<TAtomValueItem&>(formulaItem);
    if (item.IsOperator() || item.Text.empty()) return;
    if (item.Text.size() >= 2 && item.Text.front() == '"' && item.Text.back() == '"')
      item.SetValue(TAtomString::CreateValue(item.Text.substr(1, item.Text.size() - 2)));
    else
      item.SetValue(CreateAtomFromText(item.Text));
  }
};

// The tree fully bracketed: "(L name R)" for an operator, "(name R)" for a unary one (its left must be
// the empty operand), "[...]" around an item written in parentheses.
std::string FormulaTreeOf(const TCustomFormulaItem* item) {
  if (!item) return "<none>";
  std::string s;
  if (!item->IsOperator()) {
    s = item->Text;
  } else if (item->Operator->Arity == kFormulaUnary) {
    const bool emptyLeft = item->Left && !item->Left->IsOperator() && item->Left->Text.empty();
    s = "(" + std::string(emptyLeft ? "" : "?") + item->Operator->Name + " " + FormulaTreeOf(item->Right.get()) + ")";
  } else {
    s = "(" + FormulaTreeOf(item->Left.get()) + " " + item->Operator->Name + " " + FormulaTreeOf(item->Right.get()) + ")";
  }
  if (item->Left && item->Left->Parent != item) s += "<bad parent>";
  if (item->Right && item->Right->Parent != item) s += "<bad parent>";
  return item->Parenthesised ? "[" + s + "]" : s;
}

TEST(TextFormula, TextsParseIntoTreesRebuildAndEvaluate) {
  struct Case {
    std::string_view Text, Tree, Rebuilt, Value;
  };
  const Case cases[] = {
      // Higher priority binds tighter at every depth, equal priorities group from the left.
      {"a + b * c * d", "(a + ((b * c) * d))", "a + b * c * d", ""},
      {"2 + 3 * 4 * 5", "(2 + ((3 * 4) * 5))", "2 + 3 * 4 * 5", "62"},
      {"a * b + c", "((a * b) + c)", "a * b + c", ""},
      {"2*3+4", "((2 * 3) + 4)", "2 * 3 + 4", "10"},
      {"a - b - c", "((a - b) - c)", "a - b - c", ""},
      {"10 - 4 - 3", "((10 - 4) - 3)", "10 - 4 - 3", "3"},
      {"8 / 4 / 2", "((8 / 4) / 2)", "8 / 4 / 2", "1"},
      {"1 + 2 * 3 - 4 / 2", "((1 + (2 * 3)) - (4 / 2))", "1 + 2 * 3 - 4 / 2", "5"},
      {"a = b or c", "((a = b) or c)", "a = b or c", ""},
      {"1 = 1 or 1 = 2", "((1 = 1) or (1 = 2))", "1 = 1 or 1 = 2", "true"},
      {"1 < 2 and 3 > 4 or 5 >= 5", "(((1 < 2) and (3 > 4)) or (5 >= 5))", "1 < 2 and 3 > 4 or 5 >= 5", "true"},
      {"1 + 1 <> 2", "((1 + 1) <> 2)", "1 + 1 <> 2", "false"},
      // Parentheses hold and are kept.
      {"(a + b) * c", "([(a + b)] * c)", "(a + b) * c", ""},
      {"(2 + 3) * 4", "([(2 + 3)] * 4)", "(2 + 3) * 4", "20"},
      {"2 * (3 + 4)", "(2 * [(3 + 4)])", "2 * (3 + 4)", "14"},
      {"10 - (4 - 3)", "(10 - [(4 - 3)])", "10 - (4 - 3)", "9"},
      {" ( ( 7 ) ) ", "[7]", "(7)", "7"},
      // "not" keeps its priority: below comparisons, above "and".
      {"not 1 = 2", "(not (1 = 2))", "not1 = 2", "true"},
      {"not 1 = 1 and 1 = 1", "((not (1 = 1)) and (1 = 1))", "not1 = 1 and 1 = 1", "false"},
      {"1 = 2 or not 2 = 3", "((1 = 2) or (not (2 = 3)))", "1 = 2 or not2 = 3", "true"},
      {"not not 1 = 1", "(not (not (1 = 1)))", "notnot1 = 1", "true"},
      // Operator names are found inside words too.
      {"x = orange", "((x = ) or ange)", "x =  or ange", ""},
      // "+" joins a number, date or time with a string; two strings compare as text and mask.
      {"\"ab\" + 1", "(\"ab\" + 1)", "\"ab\" + 1", "ab1"},
      {"2,5 + \" кг\""_cp, "(2,5 + \" кг\")"_cp, "2,5 + \" кг\""_cp, "2,5 кг"_cp},
      {"01.02.2026 + \" года\""_cp, "(01.02.2026 + \" года\")"_cp, "01.02.2026 + \" года\""_cp, "1.2.2026 года"_cp},
      {"\"в \" + 12:30:00"_cp, "(\"в \" + 12:30:00)"_cp, "\"в \" + 12:30:00"_cp, "в 12:30:0"_cp},
      {"\"Иванов\" >= \"*ВАН*\""_cp, "(\"Иванов\" >= \"*ВАН*\")"_cp, "\"Иванов\" >= \"*ВАН*\""_cp, "true"},
      {"\"Петров\" >= \"*ван*\""_cp, "(\"Петров\" >= \"*ван*\")"_cp, "\"Петров\" >= \"*ван*\""_cp, "false"},
      {"\"ив*ов\" <= \"Иванов\""_cp, "(\"ив*ов\" <= \"Иванов\")"_cp, "\"ив*ов\" <= \"Иванов\""_cp, "true"},
      {"3 >= 3", "(3 >= 3)", "3 >= 3", "true"},
      {"4 <= 3", "(4 <= 3)", "4 <= 3", "false"},
      {"\"a b\" = \"a b\"", "(\"a b\" = \"a b\")", "\"a b\" = \"a b\"", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TGuessFormula formula;
    formula.SetText(c.Text);
    EXPECT_EQ(FormulaTreeOf(formula.GetRoot()), c.Tree);
    EXPECT_EQ(formula.GetText(), c.Rebuilt);
    if (c.Value.empty()) continue;
    const TAtomValue* result = formula.GetResult();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetText(), c.Value);
    EXPECT_EQ(formula.GetResultClass(), &result->AtomClass());
    // The rebuilt text is the same formula.
    TGuessFormula again;
    again.SetText(formula.GetText());
    EXPECT_EQ(FormulaTreeOf(again.GetRoot()), c.Tree);
  }
}

TEST(TextFormula, ARefusedTextRaisesWithItsPositionAndKeepsThePreviousFormula) {
  struct Case {
    std::string Text, Message;
    int32_t Position;
  };
  const Case cases[] = {
      {"(1 + 2", std::string(kFormulaExpectedClose), 6},
      {"2 * (3 + (4)", std::string(kFormulaExpectedClose), 12},
      {"1 + 2) * 3", std::string(kFormulaTrailingGarbage), 5},
      {"\"a\" b", std::string(kFormulaTrailingGarbage), 4},
      {"1 not 2", std::string(kFormulaTrailingGarbage), 2},  // a unary operator where a binary one belongs
      {")", std::string(kFormulaTrailingGarbage), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TGuessFormula formula;
    formula.SetText("2 + 3");
    try {
      formula.SetText(c.Text);
      ADD_FAILURE() << "accepted";
    } catch (const EFormulaParse& e) {
      EXPECT_EQ(e.Message, c.Message);
      EXPECT_EQ(e.Position, c.Position);
    }
    EXPECT_EQ(formula.GetSourceText(), "2 + 3");
    EXPECT_EQ(formula.GetText(), "2 + 3");
    ASSERT_NE(formula.GetResult(), nullptr);
    EXPECT_EQ(formula.GetResult()->GetText(), "5");
  }
  // Nesting beyond any written formula is refused rather than walked.
  TGuessFormula deep;
  EXPECT_THROW(deep.SetText(std::string(100000, '(')), EFormulaParse);
  EXPECT_THROW(deep.SetText(std::string(300, '(') + "1" + std::string(300, ')')), EFormulaParse);
  std::string chain = "1";
  for (int i = 0; i < 100000; ++i) chain += "+1";
  EXPECT_THROW(deep.SetText(chain), EFormulaParse);
  EXPECT_EQ(deep.GetRoot(), nullptr);
  // Within the limits the same shapes parse and compute.
  deep.SetText(std::string(150, '(') + "1" + std::string(150, ')') + chain.substr(1, 3000));
  ASSERT_NE(deep.GetResult(), nullptr);
  EXPECT_EQ(deep.GetResult()->GetText(), "1501");
}

TEST(TextFormula, AValueThatCannotBeComputedIsAnEvaluationError) {
  for (const char* text : {"1 - \"a\"", "\"a\" * \"b\"", "1 and 2", "not 5", "01.02.2026 + 1", "1 or 1 = 1"}) {
    SCOPED_TRACE(text);
    TGuessFormula formula;
    formula.SetText(text);
    EXPECT_EQ(MessageOf([&] { formula.GetResult(); }), kFormulaEvaluationError);
  }
  // The class of the result is worked out without computing.
  struct Case {
    const char* Text;
    const TAtomClass* Class;
  };
  for (const Case& c : {Case{"1 + 2 * 3", &TAtomFloat::Class}, Case{"1 + \"a\"", &TAtomString::Class},
                        Case{"\"a\" + 01.02.2026", &TAtomString::Class}, Case{"\"a\" - \"b\" = 1", &TAtomLogic::Class},
                        Case{"not 1", &TAtomLogic::Class}}) {
    TGuessFormula formula;
    formula.SetText(c.Text);
    EXPECT_EQ(formula.GetResultClass(), c.Class) << c.Text;
  }
  for (const char* text : {"\"a\" * 2", "01.02.2026 + 1", "1 - \"a\""}) {
    TGuessFormula formula;
    formula.SetText(text);
    EXPECT_EQ(MessageOf([&] { formula.GetResultClass(); }), kFormulaEvaluationError) << text;
  }
  // No formula: no result, and no class.
  TGuessFormula none;
  EXPECT_EQ(none.GetResult(), nullptr);
  EXPECT_EQ(MessageOf([&] { none.GetResultClass(); }), kFormulaEvaluationError);
}

TEST(TextFormula, OperatorsAreFoundByExactNameInTableOrder) {
  TAtomValueFormula formula;
  ASSERT_NE(formula.FindOperator(">="), nullptr);
  EXPECT_EQ(formula.FindOperator(">=")->Code, kFormulaMoreEqual);
  EXPECT_EQ(formula.FindOperator("not")->Arity, kFormulaUnary);
  EXPECT_EQ(formula.FindOperator("*")->Priority, 5);
  EXPECT_EQ(formula.FindOperator("AND"), nullptr);  // case-sensitive
  EXPECT_EQ(formula.FindOperator("=>"), nullptr);
  // "<>" and "<=" are tried before "<", ">=" before ">".
  formula.SetText("a<>b");
  EXPECT_EQ(FormulaTreeOf(formula.GetRoot()), "(a <> b)");
  formula.SetText("a>=b");
  EXPECT_EQ(FormulaTreeOf(formula.GetRoot()), "(a >= b)");
  // A longer name is cut to ten characters.
  formula.RegisterOperator("verylongname", kFormulaBinary, 99, 0);
  EXPECT_NE(formula.FindOperator("verylongna"), nullptr);
  EXPECT_TRUE(formula.MatchMask("Договор 12"_cp, "*ДОГ*12"_cp));
  EXPECT_FALSE(formula.MatchMask("Договор"_cp, "*акт*"_cp));
}

// Any text the parser accepts prints into a text that parses into the same tree (the fuzz target
// fuzz/text_formula.cpp checks the same over arbitrary bytes).
TEST(TextFormula, AcceptedRandomTextsPrintBackIntoTheSameTree) {
  const char* const pieces[] = {"a", "b", "12", "2,5", "\"s t\"", "\"", "(", ")", "(", ")", "+", "-", "*", "/",
                                "=", "<>", ">=", "<=", ">", "<", "and", "or", "not", " ", "  ", "orange", "x",
                                "\t", "nota", "<<", "()"};
  std::mt19937 random(6106);
  int accepted = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      text += pieces[random() % std::size(pieces)];
      if (random() % 2) text += ' ';
    }
    TAtomValueFormula first;
    try {
      first.SetText(text);
    } catch (const EFormulaParse&) {
      EXPECT_EQ(first.GetRoot(), nullptr) << text;
      continue;
    }
    ++accepted;
    const std::string printed = first.GetText();
    TAtomValueFormula second;
    ASSERT_NO_THROW(second.SetText(printed)) << "[" << text << "] printed [" << printed << "]";
    ASSERT_EQ(FormulaTreeOf(second.GetRoot()), FormulaTreeOf(first.GetRoot())) << "[" << text << "] printed [" << printed << "]";
    ASSERT_EQ(second.GetText(), printed);
  }
  EXPECT_GT(accepted, 1000);
}

}  // namespace
}  // namespace kx::testing
