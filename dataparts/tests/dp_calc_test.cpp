// The calculator part over the shop's goods, both data-source halves in one process: attribute operands
// read at the current row and at a grid row, precedence, a variable read after each new selection, the
// messages of bad formula texts (never a crash), never editable, the saved form both ways and a stored
// formula that no longer resolves.
#include "dataparts/dp_calc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataparts/data_fields.h"
#include "dataparts/tests/calc_world.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "platform/tests/error_text.h"
#include "controls/check_box.h"
#include "controls/data_edit.h"
#include "controls/prop_panel.h"
#include "scenario/ds_selection.h"
#include "scenario/tests/entity_tree_world.h"
#include "scenario/tests/scripted_design_dialogs.h"
#include "values/component_saver.h"

namespace kx::testing {
namespace {

// The design dialogs' formula text panel: a text box in all but name, remembering its data source.
class TCalcTestFormulaPanel : public IFormulaTextPanel {
 public:
  explicit TCalcTestFormulaPanel(platform::TComponent* owner) : panel(new TKxPropPanelCustom(owner)) {}
  TKxPropPanelCustom& Panel() override { return *panel; }
  void SetDataSource(TCustomDataSource* source) override { dataSource = source; }
  std::string GetText() const override { return text; }
  void SetText(std::string_view value) override { text = value; }
  TKxPropPanelCustom* panel;
  TCustomDataSource* dataSource = nullptr;
  std::string text;
};

class TCalcTestDesignDialogs : public test::TScriptedDesignDialogs {
 public:
  std::unique_ptr<IFormulaTextPanel> CreateFormulaTextPanel(platform::TComponent* owner) override {
    auto panel = std::make_unique<TCalcTestFormulaPanel>(owner);
    Last = panel.get();
    return panel;
  }
  TCalcTestFormulaPanel* Last = nullptr;
};

class CalcPartTest : public ::testing::Test, protected ShopFixture {
 protected:
  void SetUp() override {
    goods = GoodsList();
    part = std::make_unique<TDPCalc>(nullptr);
    part->SetDataSource(goods);
    part->OnValueChanged = [this](TCustomDataPart&) { ++valueChanges; };
  }
  void TearDown() override { part.reset(); }

  // Sets the formula and fetches a selection that carries its attributes, as a form's first one does.
  void Use(const char* formula) {
    part->SetFormulaText(ShopText(formula));
    goods->RequestRefresh();
  }
  std::string Text() {
    std::string text;
    part->GetText(text);
    return text;
  }

  TClDataSource* goods = nullptr;
  std::unique_ptr<TDPCalc> part;
  int valueChanges = 0;
};

TEST_F(CalcPartTest, AttributesAndLiteralsComputeAtTheCurrentRowWithMathematicsPrecedence) {
  ASSERT_EQ(goods->Selection().GetRowCount(), 3);
  struct Case {
    const char* Formula;
    const char* Text;
  };
  // The current row is the first good: price 1, 1 piece.
  const Case cases[] = {
      {"2 + 3 * 4", "14"},
      {"%{Цена} * %{Количество}", "1"},
      {"(%{Цена} + 1) * (%{Количество} + 2)", "6"},
      {"%{Цена} + %{Количество} * 10", "11"},
      {"%{Название} + \"!\"", "Т000!"},
  };
  for (const Case& c : cases) {
    Use(c.Formula);
    EXPECT_EQ(Text(), ShopText(c.Text)) << c.Formula;
  }
}

TEST_F(CalcPartTest, AGridCellReadsItsOwnRowAndTheFormulaRegistersOneContextPerAttribute) {
  const int32_t before = goods->Contexts().GetCount();
  part->SetFormulaText(ShopText("%{Цена} * %{Количество}"));
  EXPECT_EQ(part->Formula().AttrContexts().size(), 2u);
  for (TAttrSelectionContext* context : part->Formula().AttrContexts()) EXPECT_EQ(context->OwnerList(), &goods->Contexts());
  // The attributes reach the server with the next request; then each row is read at that row.
  goods->RequestRefresh();
  part->SetFollowCurrentRow(false);
  std::vector<std::string> cells;
  for (int32_t row = 0; row < 3; ++row) {
    part->SetRowIndex(row);
    cells.push_back(Text());
  }
  EXPECT_EQ(cells, (std::vector<std::string>{"1", "6", "15"}));  // (i + 1) * (2i + 1)
  // A grid column's context flag reaches the contexts of a formula parsed before it was set.
  part->SetContextFlag(true);
  for (TAttrSelectionContext* context : part->Formula().AttrContexts()) EXPECT_EQ(context->GetKind(), 1);
  // A new formula replaces the contexts; a part that goes takes its contexts out of the list.
  part->SetFormulaText(ShopText("%{Цена} * 2"));
  EXPECT_EQ(part->Formula().AttrContexts().size(), 1u);
  part.reset();
  int32_t live = 0;
  for (int32_t n = 1; n <= goods->Contexts().GetCount(); ++n) live += goods->Contexts().Get(n) != nullptr;
  EXPECT_LE(live, before);
}

TEST_F(CalcPartTest, AStoredNumberChangeShowsAfterTheNextSelection) {
  Use("%{Цена} * %{Количество}");
  ASSERT_EQ(Text(), "1");
  m.SetGoodsNumber(kShopFirstGoods, kGoodsCount, 7);
  const int before = valueChanges;
  goods->RequestRefresh();
  EXPECT_GT(valueChanges, before);
  EXPECT_EQ(Text(), "7");
}

TEST_F(CalcPartTest, AVariableShowsItsCurrentValueAfterEachNewSelection) {
  SetNumberVar(*goods, DiscountVar, 2);
  part->SetFormulaText(ShopText("%{Цена} * ${Скидка}"));
  for (long double discount : {3.0L, 5.0L}) {
    SetNumberVar(*goods, DiscountVar, discount);
    const int before = valueChanges;
    goods->RequestRefresh();
    EXPECT_EQ(valueChanges, before + 1);
    EXPECT_EQ(Text(), Format("%d", {static_cast<int>(discount)}));
  }
}

TEST_F(CalcPartTest, BadFormulaTextsRaiseTheirMessagesAndKeepTheFormula) {
  Use("%{Цена} * 2");
  const std::string syntax(kDataFormulaSyntax);
  struct Case {
    const char* Formula;
    std::string Message;
  };
  const Case cases[] = {
      {"%{Нет} * 2", Format(kDataFormulaNoAttr, {ShopText("Нет")})},
      {"${Нет} + 1", Format(kDataFormulaNoVar, {ShopText("Нет")})},
      {"%{Цена|} * 2", syntax},      // a bar without a number
      {"%{Цена|x}", syntax},
      {"%{Цена * 2", syntax},        // an unclosed brace
      {"%{Цена}} * 2", syntax},      // one too many
      {"\"abc + 1", syntax},         // an unterminated string
      {"2 +", syntax},               // an operand that reads as nothing
      {"* 3", syntax},
      {"%{Цена|99999999999}", syntax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf([&] { part->SetFormulaText(ShopText(c.Formula)); }), c.Message) << c.Formula;
    EXPECT_EQ(part->GetFormulaText(), ShopText("%{Цена} * 2")) << c.Formula;
  }
  EXPECT_EQ(Text(), "2");
  // A computation that fails is reported where the value is read.
  Use("%{Название} * 2");
  EXPECT_EQ(MessageOf([&] { Text(); }), std::string(kFormulaEvaluationError));
}

// A stored formula over a variable its data source does not hold has an operand without a value: the
// text field shows the mark instead of raising out of its read, and the value on a source that holds
// the variable.
TEST_F(CalcPartTest, ATextFieldShowsTheMarkForAnOperandWithoutValueAndTheValueOnceItHasOne) {
  SetNumberVar(*goods, DiscountVar, 2);
  part->SetFormulaText(ShopText("${Скидка} * 2"));
  TCellPtr saved(part->SaveToRecord());
  TClDataSource* other = New(m.d.Goods, true);
  test::TTestEntitySession session;
  session.RunMode = true;
  TDEditField field(nullptr);
  field.SetSession(&session);
  field.SetDataSource(other);
  auto own = std::make_unique<TDPCalc>(nullptr);
  TDPCalc* calc = own.get();
  field.SetDataPart(std::move(own));
  calc->LoadFromRecord(saved.get());
  field.BuildControl();
  ASSERT_NO_THROW(field.ValueChanged());
  EXPECT_EQ(field.Edit()->Text().Text(), kEditFieldErrorText);
  EXPECT_TRUE(field.ErrorMarkShown());
  field.SetDataSource(goods);
  field.ValueChanged();
  EXPECT_EQ(field.Edit()->Text().Text(), "4");
  EXPECT_FALSE(field.ErrorMarkShown());
}

TEST_F(CalcPartTest, TheCalculatorIsNeverEditable) {
  part->SetFormulaText(ShopText("%{Цена}"));
  for (TDPEditMode mode : {dpemAuto, dpemAlwaysOn, dpemAlwaysOff}) {
    part->SetEditMode(mode);
    EXPECT_FALSE(part->CanModify()) << mode;
  }
}

TEST_F(CalcPartTest, TheFormulaIsAlwaysSavedAndLoadsBackAsTheSameComputation) {
  TCellPtr empty(part->SaveToRecord());
  {
    TObjMaker record(empty.get(), false);
    EXPECT_NE(TComponentSaver::FindValue(record, kKeyFormula), nullptr);  // even the empty formula
  }
  TDPCalc loadedEmpty(nullptr);
  loadedEmpty.LoadFromRecord(empty.get());
  EXPECT_EQ(loadedEmpty.GetFormulaText(), "");

  part->SetFormulaText(ShopText("(%{Цена} + 1) * %{Количество}"));
  TCellPtr saved(part->SaveToRecord());
  TDPCalc loaded(nullptr);
  loaded.SetDataSource(goods);
  loaded.SetLoading(true);
  loaded.LoadFromRecord(saved.get());
  loaded.SetLoading(false);
  EXPECT_EQ(loaded.GetFormulaText(), part->GetFormulaText());
  EXPECT_EQ(loaded.Formula().AttrContexts().size(), 2u);
  goods->RequestRefresh();
  std::string text;
  loaded.GetText(text);
  EXPECT_EQ(text, "2");
  EXPECT_NE(loaded.ValueType(), nullptr);  // a number
}

TEST_F(CalcPartTest, AStoredFormulaThatNoLongerResolvesStillLoadsAndReportsAtReading) {
  SetNumberVar(*goods, DiscountVar, 2);
  part->SetFormulaText(ShopText("${Скидка} * 2"));
  TCellPtr saved(part->SaveToRecord());
  // A part whose data source lacks the variable.
  TClDataSource* other = New(m.d.Goods, true);
  TDPCalc loaded(nullptr);
  loaded.SetDataSource(other);
  loaded.LoadFromRecord(saved.get());
  EXPECT_EQ(loaded.GetFormulaText(), part->GetFormulaText());
  std::string text;
  EXPECT_EQ(MessageOf([&] { loaded.GetText(text); }), std::string(kFormulaEvaluationError));
  // A damaged formula record is refused clearly.
  TObjMaker record;
  TComponentSaver::StoreValue(record, kKeyFormula, MakeStrCell("x"));
  TCellPtr damaged(record.ExtractObject(true));
  EXPECT_NE(MessageOf([&] { loaded.LoadFromRecord(damaged.get()); }).find(std::string(kKeyFormula)), std::string::npos);
}

TEST_F(CalcPartTest, ThePageEditsTheFormulaThroughTheFormulaPanel) {
  Use("%{Цена} * 2");
  TCalcTestDesignDialogs dialogs;
  TDPCalcPropPanel page(nullptr);
  page.SetDataPart(part.get());
  ASSERT_NE(dialogs.Last, nullptr);
  EXPECT_EQ(dialogs.Last->dataSource, goods);
  EXPECT_EQ(dialogs.Last->text, part->GetFormulaText());
  EXPECT_FALSE(page.EditBox()->Visible());
  dialogs.Last->text = ShopText("%{Цена} + 1");
  page.ApplyChanges();
  EXPECT_EQ(part->GetFormulaText(), ShopText("%{Цена} + 1"));
  // A text the formula refuses leaves the part's formula as it was.
  dialogs.Last->text = ShopText("%{Цена");
  EXPECT_EQ(MessageOf([&] { page.ApplyChanges(); }), std::string(kDataFormulaSyntax));
  EXPECT_EQ(part->GetFormulaText(), ShopText("%{Цена} + 1"));
}

}  // namespace
}  // namespace kx::testing
