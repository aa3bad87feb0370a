// Computed grid columns over the shop's stored goods, both data-source halves in one process (local
// mode): a calculator column reads each row's operands at that row, whichever row is current and after
// the window moves; a formula with a variable follows the variable after the next selection; a
// script-computed column shows the server's per-row result; a list-value column shows nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataparts/dp_calc.h"
#include "dataparts/dp_calc_ext.h"
#include "dataparts/dp_grid.h"
#include "dataparts/dp_list_value.h"
#include "dataparts/grid_columns.h"
#include "dataparts/tests/calc_world.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/ds_selection.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::testing {
namespace {

constexpr int32_t kComputedGridRows = 5, kComputedGridGoods = 8;

class GridComputedColumnsTest : public ::testing::Test, protected ShopFixture {
 protected:
  GridComputedColumnsTest() : ShopFixture(kComputedGridGoods) {}
  void SetUp() override {
    goods = GoodsList(kComputedGridRows);
    form = new platform::TForm(platform::Application);
    form->SetBounds(0, 0, 400, 300);
    form->Show();
    entities.RunMode = true;
    grid = new TDGrid(nullptr);
    grid->SetSession(&entities);
    grid->BuildControl();
    grid->Ctrl()->SetParent(form);
    grid->Ctrl()->SetHeaderVisible(true);
    grid->Ctrl()->SetRowHeight(20);
    grid->Ctrl()->SetBounds(0, 0, 380, 20 + kComputedGridRows * 20 + 4);
    grid->Ctrl()->SetVisible(true);
  }
  void TearDown() override {
    grid->Free();
    form->Free();
  }

  TDGridEdit* AddColumn(std::unique_ptr<TCustomDataPart> part) {
    auto* column = new TDGridEdit(grid);
    column->SetSession(&entities);
    column->SetParentEntity(grid);
    column->SetDataSource(goods);
    column->SetDataPart(std::move(part));
    column->BuildControl();
    column->Header()->SetVisible(true);
    return column;
  }
  TDGridEdit* AddCalc(const char* formula) {
    auto part = std::make_unique<TDPCalc>(nullptr);
    part->SetSession(&entities);
    TDPCalc* calc = part.get();
    TDGridEdit* column = AddColumn(std::move(part));
    calc->SetFormulaText(ShopText(formula));
    return column;
  }
  TDGridEdit* AddScript(const char* script) {
    auto part = std::make_unique<TDPCalcExt>(nullptr);
    part->SetSession(&entities);
    part->SetScript(script);
    return AddColumn(std::move(part));
  }
  // Run mode over the goods, the first window shown.
  void Start() {
    grid->SetDataSource(goods);
    grid->UpdateHint();
    goods->RequestRefresh();
    platform::Application->ProcessMessages();
  }
  std::vector<std::string> ColumnTexts(int32_t column) {
    std::vector<std::string> out;
    for (int32_t r = 0; r < grid->Ctrl()->RowCount(); ++r) {
      TGridCell* cell = grid->Ctrl()->CellAt({column, r});
      out.push_back(cell ? cell->GetText().Text() : std::string("<none>"));
    }
    return out;
  }
  // (i + 1) * (2i + 1) of the goods from `first` on, as the window shows them.
  static std::vector<std::string> Products(int32_t first, int32_t count) {
    std::vector<std::string> out;
    for (int32_t i = first; i < first + count; ++i) out.push_back(std::to_string((i + 1) * (2 * i + 1)));
    return out;
  }

  TClDataSource* goods = nullptr;
  platform::TForm* form = nullptr;
  test::TTestEntitySession entities;
  TDGrid* grid = nullptr;
};

TEST_F(GridComputedColumnsTest, ACalculatorColumnShowsEachRowsOwnProductWhereverTheCurrentRowIs) {
  AddCalc("%{Цена} * %{Количество}");
  Start();
  ASSERT_EQ(grid->Ctrl()->RowCount(), kComputedGridRows);
  EXPECT_EQ(ColumnTexts(0), Products(0, kComputedGridRows));
  // Every row, the first one filled included, is a number: aligned to the right.
  for (int32_t r = 0; r < kComputedGridRows; ++r)
    EXPECT_TRUE(grid->Ctrl()->CellAt({0, r})->GetText().TextStyle() & tsHorizAlignRight) << r;

  // Another current row changes no row's value; a window further on shows its own rows.
  goods->Navigate(0, 2);
  platform::Application->ProcessMessages();
  ASSERT_EQ(goods->Selection().CurrentRow, 2);
  EXPECT_EQ(ColumnTexts(0), Products(0, kComputedGridRows));
  goods->Navigate(2, 1);
  platform::Application->ProcessMessages();
  EXPECT_EQ(ColumnTexts(0), Products(kComputedGridGoods - kComputedGridRows, kComputedGridRows));

  // A stored change shows in its row after the next selection.
  m.SetGoodsNumber(kShopFirstGoods + kComputedGridGoods - 1, kGoodsCount, 2);
  goods->RequestRefresh();
  platform::Application->ProcessMessages();
  EXPECT_EQ(ColumnTexts(0).back(), std::to_string(kComputedGridGoods * 2));
}

TEST_F(GridComputedColumnsTest, AVariableInAColumnIsReadAfreshForEveryRowOfEachNewSelection) {
  SetNumberVar(*goods, DiscountVar, 2);
  AddCalc("%{Цена} * ${Скидка}");
  Start();
  EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"2", "4", "6", "8", "10"}));
  SetNumberVar(*goods, DiscountVar, 3);
  goods->RequestRefresh();
  platform::Application->ProcessMessages();
  EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"3", "6", "9", "12", "15"}));
}

TEST_F(GridComputedColumnsTest, AScriptColumnShowsTheServersResultPerRowAndAListValueColumnNothing) {
  AddScript("USE DB; GET(%{6}) * 10");
  AddColumn(std::make_unique<TDPListValue>(nullptr));
  Start();
  EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"10", "20", "30", "40", "50"}));
  EXPECT_EQ(ColumnTexts(1), std::vector<std::string>(kComputedGridRows, ""));
  goods->Navigate(2, 1);
  platform::Application->ProcessMessages();
  EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"40", "50", "60", "70", "80"}));
  // Neither computed column can be edited in the grid.
  for (int32_t c = 0; c < 2; ++c) EXPECT_EQ(grid->FindEditableColumn(c), -1) << c;
}

}  // namespace
}  // namespace kx::testing
