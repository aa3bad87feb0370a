// Filling a 60-row window of a calculator column, as a grid reads it: every row's text of a calculator
// part "%{Цена} * %{Количество}" read at that row (the formula parsed once, evaluated per row), over the
// shop of the value-part tests (dataparts/tests/calc_world.h: both data-source halves in this process, the
// window of 60 goods already received). Against, in the same run and over the same window:
//   - BM_TextColumnWindow: one attribute ("Название") read per row through its selection context, as a
//     plain text column reads;
//   - BM_TwoAttrColumnWindow: both attributes of the formula read per row, without the formula.
// The difference between the calculator and the two plain reads is what the formula costs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "dataparts/dp_calc.h"
#include "dataparts/tests/calc_world.h"
#include "scenario/ds_selection.h"

using namespace kx;

namespace {

constexpr uint32_t kCalcWindowRows = 60;

struct TCalcWindowWorld {
  TCalcWindowWorld() {
    goods = shop.GoodsList(kCalcWindowRows);
    name = std::make_unique<TAttrSelectionContext>(
        &goods->Contexts(), std::make_unique<TOMAttrAddr>(shop.m.d.Goods->IDT, kx::testing::kGoodsName, 0));
    price = std::make_unique<TAttrSelectionContext>(
        &goods->Contexts(), std::make_unique<TOMAttrAddr>(shop.m.d.Goods->IDT, kx::testing::kGoodsPrice, 0));
    count = std::make_unique<TAttrSelectionContext>(
        &goods->Contexts(), std::make_unique<TOMAttrAddr>(shop.m.d.Goods->IDT, kx::testing::kGoodsCount, 0));
    calc = std::make_unique<TDPCalc>(nullptr);
    calc->SetDataSource(goods);
    calc->SetFormulaText(kx::testing::ShopText("%{Цена} * %{Количество}"));
    calc->SetFollowCurrentRow(false);
    goods->RequestRefresh();
  }
  int32_t Rows() const { return goods->Selection().GetRowCount(); }

  kx::testing::ShopFixture shop{static_cast<int32_t>(kCalcWindowRows)};
  TClDataSource* goods = nullptr;
  std::unique_ptr<TAttrSelectionContext> name, price, count;
  std::unique_ptr<TDPCalc> calc;
};

TCalcWindowWorld& World() {
  static TCalcWindowWorld world;
  return world;
}

void BM_CalcColumnWindow(benchmark::State& state) {
  TCalcWindowWorld& w = World();
  std::string text;
  for (auto _ : state) {
    for (int32_t row = 0; row < w.Rows(); ++row) {
      w.calc->SetRowIndex(row);
      w.calc->GetText(text);
      benchmark::DoNotOptimize(text.data());
    }
  }
  if (w.Rows() != static_cast<int32_t>(kCalcWindowRows) || text != "7140") state.SkipWithError("unexpected window");
  state.SetItemsProcessed(state.iterations() * w.Rows());
}
BENCHMARK(BM_CalcColumnWindow);

void BM_TextColumnWindow(benchmark::State& state) {
  TCalcWindowWorld& w = World();
  TAtomVal value(std::make_unique<TAtomString>(), nullptr);
  std::string text;
  for (auto _ : state) {
    for (int32_t row = 0; row < w.Rows(); ++row) {
      w.goods->ReadValueAt(*w.name, row, value);
      text = value.GetText();
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * w.Rows());
}
BENCHMARK(BM_TextColumnWindow);

void BM_TwoAttrColumnWindow(benchmark::State& state) {
  TCalcWindowWorld& w = World();
  TAtomVal price(std::make_unique<TAtomFloat>(), nullptr);
  TAtomVal count(std::make_unique<TAtomFloat>(), nullptr);
  for (auto _ : state) {
    for (int32_t row = 0; row < w.Rows(); ++row) {
      w.goods->ReadValueAt(*w.price, row, price);
      w.goods->ReadValueAt(*w.count, row, count);
      benchmark::DoNotOptimize(price.GetValue());
      benchmark::DoNotOptimize(count.GetValue());
    }
  }
  state.SetItemsProcessed(state.iterations() * w.Rows());
}
BENCHMARK(BM_TwoAttrColumnWindow);

}  // namespace
