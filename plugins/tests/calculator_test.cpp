// The calculator: the formula's operator table and its precedence, the cases that leave the result
// empty, the decimal separator, and the dialog that pastes its result into the field that had the focus
// through that field's own paste once the calculator has closed.
#include <cmath>
#include <string>

#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/kx_form.h"
#include "platform/ui/application.h"
#include "plugins/calculator.h"
#include "plugins/tests/plugin_session_fixture.h"
#include "scenario/main_form.h"

namespace kx::testing {
namespace {

// The result text the calculator shows for the expression ("" when it shows none).
std::string Shown(std::string_view expression, char separator = ',') {
  TFloatFormula formula;
  // Set before the calculation, because it decides how the text is read; the result is written
  // with the same separator.
  formula.DecimalSeparator = separator;
  double value = 0;
  return formula.Calculate(expression, value) ? CalcResultText(value, separator) : std::string();
}

TEST(FloatFormulaTest, OperatorTablePrecedenceAndTheCasesThatLeaveNoResult) {
  // In "1 + 200 % 10 * 2" the percentage gives 20, doubled 40, plus 1 is 41. Grouped from the
  // right, "2 ^ 0,5 ^ 2" would be 2 ^ 0,25, about 1,19. There is no sign operator, so a negative
  // number is written "(0 - 2)", and a power with a zero or negative base has no result.
  struct Case {
    std::string_view expression, shown;
  } cases[] = {
      {"1 + 2 * 3 * 4", "25"},
      {"2 ^ 3 * 4", "32"},
      {"(1 + 2) * 3", "9"},
      {"10 - 2 - 3", "5"},
      {"100 / 10 / 5", "2"},
      {"200 +% 10", "220"},
      {"200 -% 10", "180"},
      {"200 % 10", "20"},
      {"1 + 200 % 10 * 2", "41"},  // "%" binds tighter than "*" and "+"
      {"2 ^ 0,5 ^ 2", "2"},        // equal priorities group from the left
      {"((2))", "2"},
      {"2,5 * 2", "5"},
      {"7 / 2", "3,5"},
      {"0 ^ 2", ""},
      {"(0 - 2) ^ 2", ""},
      {"1 / 0", ""},
      {"1 / (2 - 2)", ""},
      {"1 +", ""},
      {"- 1 + 2", ""},
      {"-1", ""},
      {"2.5 * 2", ""},
      {"(1 + 2", ""},
      {"1 + 2)", ""},
      {"abc", ""},
      {"", ""},
      {"   ", ""},
      {"1e308 * 10", ""},  // no finite result
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(c.expression), std::string(c.shown)) << c.expression;
}

// One separator is accepted at a time: the text that works with a point fails with a comma, and
// the other way round.
TEST(FloatFormulaTest, TheDecimalSeparatorDecidesWhichPointIsANumber) {
  EXPECT_EQ(Shown("2.5 * 2", '.'), "5");
  EXPECT_EQ(Shown("2,5 * 2", '.'), "");
  EXPECT_EQ(Shown("7 / 2", '.'), "3.5");
}

TEST(FloatFormulaTest, AFailedTextAfterAGoodOneGivesNoStaleValue) {
  TFloatFormula formula;
  double value = 0;
  ASSERT_TRUE(formula.Calculate("2 * 3", value));
  EXPECT_EQ(value, 6);
  // A marker no calculation here would give; it must survive the failed call, which leaves the
  // output untouched.
  value = -1;
  EXPECT_FALSE(formula.Calculate("2 * (3", value)) << "the previous tree is kept but gives no value";
  EXPECT_EQ(value, -1);
  // The failure does not spoil the formula object for the next text.
  EXPECT_TRUE(formula.Calculate("2 * 3", value));
  EXPECT_EQ(value, 6);
}

TEST(FloatFormulaTest, DeepAndLongTextsAreRefusedWithoutACrash) {
  double value = 0;
  TFloatFormula formula;
  EXPECT_FALSE(formula.Calculate(std::string(100000, '(') + "1" + std::string(100000, ')'), value));
  std::string chain = "1";
  // Operators of equal priority group from the left, so a long chain nests as deeply as brackets
  // do, though it has none.
  for (int i = 0; i < 50000; ++i) chain += " + 1";
  EXPECT_FALSE(formula.Calculate(chain, value));
  std::string nested = "1";
  // 150 levels must still be accepted, so a lower depth limit would break this part.
  for (int i = 0; i < 150; ++i) nested = "(" + nested + " * 1)";
  ASSERT_TRUE(formula.Calculate(nested, value));
  EXPECT_EQ(value, 1);
}

class CalculatorTest : public PluginSessionFixture {
 protected:
  void SetUp() override {
    PluginSessionFixture::SetUp();
    // Registered before a test makes the application, which is then asked for the plugin.
    PluginClasses().RegisterClasses({&TCalcPlugin::StaticClass()});
  }
  // A shown form in the desktop with one focused edit.
  TKxEdit* MakeFocusedEdit() {
    if (platform::TCustomForm* main = app->MainForm(); main && !main->Visible()) main->Show();
    // The form owns the edit, so deleting the form frees the edit as well.
    auto* form = new TKxForm(app.get());
    form->SetParent(app->GetDesktop());
    form->SetBounds(20, 30, 300, 120);
    form->GetCaption()->SetText("Товар"_cp);
    auto* edit = new TKxEdit(form);
    edit->SetParent(form);
    edit->SetBounds(10, 10, 200, 24);
    form->Show();
    Run();
    edit->SetFocus();
    Run();
    return edit;
  }
};

TEST_F(CalculatorTest, CtrlAltCOpensACalculatorWhosePasteLandsInTheFieldThatHadTheFocus) {
  MakeInitializedApp();
  auto* plugin = Plugin<TCalcPlugin>();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(app->GetActionList().FindByShortCut(platform::ShortCut('C', ssCtrl | ssAlt)), plugin->CalcAction());
  TKxEdit* price = MakeFocusedEdit();
  ASSERT_EQ(FocusedTextField(), price);

  TKxCalcDialog* calc = plugin->OpenCalculator();
  ASSERT_NE(calc, nullptr);
  Run();
  // The target is the edit focused when the calculator was opened, and opening the dialog does not
  // replace it.
  EXPECT_EQ(calc->PasteTarget(), price);
  EXPECT_EQ(calc->DialogAction(TKxCustomDialog::daOk)->Caption(), std::string(kCalcPasteCaption));
  calc->ExpressionEdit()->Text().SetText("12,5 * 4");
  EXPECT_EQ(calc->ResultText(), "50");
  calc->ExpressionEdit()->Text().SetText("12,5 * ");
  EXPECT_EQ(calc->ResultText(), "") << "an error clears the result";
  calc->ExpressionEdit()->Text().SetText("12,5 * 4");
  EXPECT_EQ(calc->ResultText(), "50");

  // Calculating alone writes nothing to the field.
  EXPECT_EQ(price->Text().Text(), "");
  // The clipboard has the result as soon as the action returns; the field is checked after the
  // messages have run.
  calc->DialogAction(TKxCustomDialog::daOk)->Execute();
  EXPECT_EQ(platform::Clipboard().AsText(), "50");
  Run();
  EXPECT_EQ(price->Text().Text(), "50") << "pasted through the field's own paste once the calculator closed";
  // The target is forgotten after the paste, so a later one cannot reach this field again.
  EXPECT_EQ(plugin->PendingTarget(), nullptr);
}

TEST_F(CalculatorTest, AFieldFreedWhileTheCalculatorIsOpenGetsNothing) {
  MakeInitializedApp();
  auto* plugin = Plugin<TCalcPlugin>();
  ASSERT_NE(plugin, nullptr);
  TKxEdit* price = MakeFocusedEdit();
  TKxCalcDialog* calc = plugin->OpenCalculator();
  // Each call makes a new dialog and does not bring back the open one.
  TKxCalcDialog* second = plugin->OpenCalculator();
  EXPECT_NE(calc, second) << "several calculators can be open";
  Run();
  calc->ExpressionEdit()->Text().SetText("2 ^ 10");
  EXPECT_EQ(calc->ResultText(), "1024");
  // The owner is the form made in MakeFocusedEdit, so the field goes with it while the calculator
  // still has it as its target.
  delete price->Owner();
  // The calculator's reference becomes null and does not dangle. The action below therefore still
  // fills the clipboard with 1024 but has no field to paste into.
  EXPECT_EQ(calc->PasteTarget(), nullptr);
  calc->DialogAction(TKxCustomDialog::daOk)->Execute();
  Run();
  EXPECT_EQ(platform::Clipboard().AsText(), "1024");
  EXPECT_EQ(plugin->PendingTarget(), nullptr);
}

}  // namespace
}  // namespace kx::testing
