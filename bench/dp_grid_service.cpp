// The grid data part over the enterprise service in local mode: a store of 1,000, 10,000 and 100,000 «Товар»
// objects (dataparts/tests/calc_world.h, both data-source halves in this process, the server half reading
// the stored model), a grid of 60 rows with a name column (the attribute part) and a calculator column
// "%{Цена} * %{Количество}", painted by the headless back end. Measured: the first painted window, a row
// down at the window's end (a one-row scroll map), a page down; each against a plain TKxCellGrid filled
// with the same texts and painted in the same run. And SelectionChanged with its paint, a one-row scroll
// map against a full refill of the same window.
// Measured 2026-12-15 (-O2 -DNDEBUG, RelWithDebInfo; load average 23-25 on 8 cores, wall times 3-6 times
// the CPU times, so CPU medians of 3 repetitions): a row down 0.94, 0.86 and 1.72 ms at 1,000, 10,000 and
// 100,000 goods against the plain grid's 0.39-0.44 ms; a page down 5.9, 5.5 and 6.8 ms against 2.8-4.5 ms;
// the first window 5.3, 3.6 and 5.8 ms against 3.1-4.9 ms. Quieter runs the same morning gave a row down
// 0.55-0.57 ms at 1,000 and 0.69-0.97 ms at 100,000. A profile of the row down (perf, 1,000 against
// 100,000 goods) finds no step that walks the list: positioning is a lookup of the remembered position
// and one root-to-leaf descent of the list's tree (8 -> 14 us, the tree's depth), and
// the window is built from the kept rows. What grows is the store's cell self-check after read-state
// closes (walking both of its tables, 3 -> 99 us a row down on average, kept as it is), reading goods
// the store's cache has not met yet (2 -> 24 us: the run walks ever further down the list, while at
// 1,000 it comes round to cached goods), and the allocator's time in a heap holding the larger store
// (malloc and free 77 -> 164 us, mostly the window's address copies). Half of each row down is the
// headless canvas's ScrollRows (about 250 us, the same for the plain grid).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/grid_bench_steps.h"
#include "controls/cell_grid.h"
#include "controls/controls_init.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_calc.h"
#include "dataparts/dp_grid.h"
#include "dataparts/grid_columns.h"
#include "dataparts/tests/calc_world.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/ds_selection.h"
#include "scenario/tests/entity_tree_world.h"
#include "values/kx_image.h"

namespace {

using namespace kx;
using kx::platform::Application;

constexpr int32_t kServiceWindowRows = 60, kServiceRowHeight = 18;

struct TServiceGridWorld {
  explicit TServiceGridWorld(int32_t count) : shop(count, kx::testing::TServiceKind::Enterprise, 1400, 1300) {
    RegisterControls();
    session.RunMode = true;
    goods = shop.GoodsList(kServiceWindowRows);
    form = new platform::TForm(Application);
    form->SetBounds(0, 0, 1300, 1260);
    form->Show();
    const int32_t height = 30 + kServiceWindowRows * kServiceRowHeight;  // the header and 60 rows
    grid = new TDGrid(nullptr);
    grid->SetSession(&session);
    grid->BuildControl();
    grid->Ctrl()->SetParent(form);
    grid->Ctrl()->SetRowHeight(kServiceRowHeight);
    grid->Ctrl()->SetBounds(0, 0, 600, height);
    grid->Ctrl()->SetVisible(true);
    auto name = std::make_unique<TDPAttr>(nullptr);
    name->SetAttrAddr(std::make_unique<TOMAttrAddr>(shop.m.d.Goods->IDT, kx::testing::kGoodsName, 0));
    AddColumn(std::move(name));
    auto calc = std::make_unique<TDPCalc>(nullptr);
    TDPCalc* formula = calc.get();
    AddColumn(std::move(calc));
    formula->SetFormulaText(kx::testing::ShopText("%{Цена} * %{Количество}"));
    grid->SetDataSource(goods);
    grid->UpdateHint();
    goods->RequestRefresh();
    shop.backend->RunUntilIdle();

    plain = new TKxCellGrid(form);
    plain->SetParent(form);
    plain->SetRowHeight(kServiceRowHeight);
    plain->SetBounds(640, 0, 600, height);
    plain->AutoCreateCells = true;
    plain->SetColumnCount(2);
    plain->SetFixedColumnCount(0);
    plain->SetRowCount(kServiceWindowRows);
    shop.backend->RunUntilIdle();
  }
  ~TServiceGridWorld() {
    grid->Free();
    form->Free();
    DoneControls();
  }
  void AddColumn(std::unique_ptr<TCustomDataPart> part) {
    auto* column = new TDGridEdit(grid);
    column->SetSession(&session);
    column->SetParentEntity(grid);
    column->SetDataSource(goods);
    part->SetSession(&session);
    column->SetDataPart(std::move(part));
    column->BuildControl();
    column->Header()->SetWidth(280);
    column->Header()->SetVisible(true);
  }
  // The plain grid's row r shows good i as the data part grid does.
  void FillPlainRow(int32_t r, int64_t i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d", static_cast<int>(i));
    plain->CellAt({0, r})->GetText().SetText(std::string("Т"_cp) + name);
    plain->CellAt({1, r})->GetText().SetText(std::to_string((i + 1) * (2 * i + 1)));
  }
  void Home() {
    goods->Navigate(2, -1);
    shop.backend->RunUntilIdle();
  }
  bool WindowShown() const { return grid->Ctrl()->RowCount() == kServiceWindowRows; }

  kx::testing::ShopFixture shop;
  kx::test::TTestEntitySession session;
  TClDataSource* goods = nullptr;
  platform::TForm* form = nullptr;
  TDGrid* grid = nullptr;
  TKxCellGrid* plain = nullptr;
};

// One world at a time (each has its own headless application), kept while the benchmarks of its size
// run: the benchmarks are registered size by size. Each benchmark starts at the list's first row.
// The last world is left to the end of the program (its application outlives the benchmarks' output).
TServiceGridWorld& ServiceWorld(int64_t count) {
  static TServiceGridWorld* world = nullptr;
  static int64_t made = -1;
  if (!world || made != count) {
    delete world;
    world = new TServiceGridWorld(static_cast<int32_t>(count));
    made = count;
  }
  world->Home();
  return *world;
}

const char* ServiceListLabel(int64_t count) {
  return count >= 100000 ? "100,000 goods" : count >= 10000 ? "10,000 goods" : "1,000 goods";
}

void BM_ServiceGridFirstWindow(benchmark::State& state) {
  TServiceGridWorld& world = ServiceWorld(state.range(0));
  for (auto _ : state) {
    world.grid->UpdateHint();
    world.goods->RequestRefresh();
    world.shop.backend->RunUntilIdle();
  }
  if (!world.WindowShown())
    state.SkipWithError(("no window: " + std::to_string(world.grid->Ctrl()->RowCount()) + " rows").c_str());
  state.SetLabel(std::string(ServiceListLabel(state.range(0))) + ": grid data part, 60 rows");
}

void BM_ServicePlainFirstWindow(benchmark::State& state) {
  TServiceGridWorld& world = ServiceWorld(state.range(0));
  for (auto _ : state) {
    world.plain->ResetCells();
    for (int32_t r = 0; r < kServiceWindowRows; ++r) world.FillPlainRow(r, r);
    world.plain->ClientPanel().Invalidate();
    world.shop.backend->RunUntilIdle();
  }
  state.SetLabel(std::string(ServiceListLabel(state.range(0))) + ": reference, plain cell grid with the same texts");
}

void BM_ServiceGridRowDownAtWindowEnd(benchmark::State& state) {
  TServiceGridWorld& world = ServiceWorld(state.range(0));
  const int64_t count = state.range(0);
  world.goods->Navigate(0, kServiceWindowRows - 1);
  world.shop.backend->RunUntilIdle();
  int64_t at = kServiceWindowRows - 1;
  for (auto _ : state) {
    if (at >= count - 1) {
      state.PauseTiming();
      world.Home();
      world.goods->Navigate(0, kServiceWindowRows - 1);
      world.shop.backend->RunUntilIdle();
      at = kServiceWindowRows - 1;
      state.ResumeTiming();
    }
    world.goods->Navigate(0, 1);
    world.shop.backend->RunUntilIdle();
    ++at;
  }
  state.SetLabel(std::string(ServiceListLabel(state.range(0))) + ": grid data part, one row down, scroll map");
}

void BM_ServicePlainRowDown(benchmark::State& state) {
  TServiceGridWorld& world = ServiceWorld(state.range(0));
  for (int32_t r = 0; r < kServiceWindowRows; ++r) world.FillPlainRow(r, r);
  world.shop.backend->RunUntilIdle();
  int64_t top = 0;
  for (auto _ : state) {
    ++top;
    world.plain->ScrollRows(0, -1);
    world.FillPlainRow(kServiceWindowRows - 1, top + kServiceWindowRows - 1);
    world.shop.backend->RunUntilIdle();
  }
  state.SetLabel(std::string(ServiceListLabel(state.range(0))) + ": reference, plain cell grid ScrollRows and one row");
}

void BM_ServiceGridPageDown(benchmark::State& state) {
  TServiceGridWorld& world = ServiceWorld(state.range(0));
  const int64_t count = state.range(0);
  int64_t top = 0;
  for (auto _ : state) {
    if (top + 2 * kServiceWindowRows >= count) {
      state.PauseTiming();
      world.Home();
      top = 0;
      state.ResumeTiming();
    }
    world.goods->Navigate(1, 1);
    world.shop.backend->RunUntilIdle();
    top += kServiceWindowRows;
  }
  state.SetLabel(std::string(ServiceListLabel(state.range(0))) + ": grid data part, page down");
}

void BM_ServicePlainPageDown(benchmark::State& state) {
  TServiceGridWorld& world = ServiceWorld(state.range(0));
  int64_t top = 0;
  for (auto _ : state) {
    top += kServiceWindowRows;
    for (int32_t r = 0; r < kServiceWindowRows; ++r) world.FillPlainRow(r, top + r);
    world.plain->ClientPanel().Invalidate();
    world.shop.backend->RunUntilIdle();
  }
  state.SetLabel(std::string(ServiceListLabel(state.range(0))) + ": reference, plain cell grid refilled and repainted");
}

// SelectionChanged and its paint over the received window: a one-row scroll map against a full refill.
void ServiceSelectionChanged(benchmark::State& state, bool oneRowMap) {
  TServiceGridWorld& world = ServiceWorld(1000);
  TDSSelection& selection = world.goods->Selection();
  for (auto _ : state) {
    bench::SetOneRowScrollMap(selection, oneRowMap);
    world.grid->SelectionChanged();
    world.shop.backend->RunUntilIdle();
  }
  state.SetLabel(oneRowMap ? "SelectionChanged and its paint, one-row scroll map"
                           : "SelectionChanged and its paint, full refill of 60 rows");
}
void BM_ServiceSelectionChangedOneRowMap(benchmark::State& state) { ServiceSelectionChanged(state, true); }
void BM_ServiceSelectionChangedFullRefill(benchmark::State& state) { ServiceSelectionChanged(state, false); }

// Size by size, so that each size's world is built once.
BENCHMARK(BM_ServiceGridFirstWindow)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServicePlainFirstWindow)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceGridRowDownAtWindowEnd)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServicePlainRowDown)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceGridPageDown)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServicePlainPageDown)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceSelectionChangedOneRowMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceSelectionChangedFullRefill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceGridFirstWindow)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServicePlainFirstWindow)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceGridRowDownAtWindowEnd)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServicePlainRowDown)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceGridPageDown)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServicePlainPageDown)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceGridFirstWindow)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServicePlainFirstWindow)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceGridRowDownAtWindowEnd)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServicePlainRowDown)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceGridPageDown)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServicePlainPageDown)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
