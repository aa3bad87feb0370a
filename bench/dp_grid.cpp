// The grid data part over a list of 1,000 and 100,000 «Товар» items held in process for the data
// source's server half (the grid tests' list), painted by the headless back end in a 60-row window:
// the first painted window, a row down at the window's end (a one-row scroll map) and a page down (a
// new window), each against a plain TKxCellGrid filled with the same texts and painted in the same run;
// and SelectionChanged with a one-row scroll map against a full refill of the same window.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/grid_bench_steps.h"
#include "controls/cell_grid.h"
#include "controls/controls_init.h"
#include "controls/kx_action.h"
#include "dataparts/dp_grid.h"
#include "dataparts/grid_columns.h"
#include "dataparts/tests/grid_list_model.h"
#include "objmodel/signals.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "scenario/app_signals.h"
#include "scenario/entity_session.h"
#include "scenario/sc_selection.h"
#include "scenario/tests/entity_tree_world.h"
#include "values/kx_image.h"

namespace {

using namespace kx;
using kx::platform::Application;
using kx::platform::THeadlessBackend;

constexpr int32_t kWindowRows = 60, kRowHeight = 18;

// One headless application with a grid over `count` items beside a plain cell grid of the same size.
struct TGridBenchWorld {
  explicit TGridBenchWorld(int32_t count) {
    session.RunMode = true;
    InitImageUnit();
    RegisterControls();
    backend = platform::InitHeadlessApplication(1400, 1300);
    InitAppSignals();
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    form = new platform::TForm(Application);
    form->SetBounds(0, 0, 1300, 1260);
    form->Show();
    server = std::make_unique<test::TGridListServer>();
    test::TGridListModel& model = server->model;
    model.Items.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
      model.Items.push_back({std::string("Товар "_cp) + std::to_string(i), i % 3 == 0, static_cast<long double>(i)});
    const int32_t height = 20 + kWindowRows * kRowHeight + 2;
    grid = new TDGrid(nullptr);
    grid->SetSession(&session);
    grid->BuildControl();
    grid->Ctrl()->SetParent(form);
    grid->Ctrl()->SetRowHeight(kRowHeight);
    grid->Ctrl()->SetBounds(0, 0, 600, height);
    grid->Ctrl()->SetVisible(true);
    AddColumn<TDGridEdit>(false);
    AddColumn<TDGridCheck>(true);
    grid->SetDataSource(server->ds);
    grid->UpdateHint();
    server->ds->RequestRefresh();
    backend->RunUntilIdle();

    plain = new TKxCellGrid(form);
    plain->SetParent(form);
    plain->SetRowHeight(kRowHeight);
    plain->SetBounds(640, 0, 600, height);
    plain->AutoCreateCells = true;
    plain->SetColumnCount(2);
    plain->SetFixedColumnCount(0);
    plain->SetRowCount(kWindowRows);
    backend->RunUntilIdle();
  }
  ~TGridBenchWorld() {
    grid->Free();
    server.reset();
    DoneAppSignals();
    platform::DestroyApplication();
    DoneControls();
    DoneImageUnit();
  }
  template <class Column>
  void AddColumn(bool stock) {
    auto* column = new Column(grid);
    column->SetSession(&session);
    column->SetParentEntity(grid);
    column->SetDataSource(server->ds);
    if (stock) {
      auto part = std::make_unique<test::TGridTestStockPart>(nullptr);
      part->Model = &server->model;
      column->SetDataPart(std::move(part));
    } else {
      auto part = std::make_unique<test::TGridTestNamePart>(nullptr);
      part->Model = &server->model;
      column->SetDataPart(std::move(part));
    }
    column->BuildControl();
    column->Header()->SetWidth(280);
    column->Header()->SetVisible(true);
  }
  // The plain grid's row r shows item `item` as the data part grid shows it.
  void FillPlainRow(int32_t r, int32_t item) {
    const auto& entry = server->model.Items[static_cast<size_t>(item % static_cast<int32_t>(server->model.Items.size()))];
    plain->CellAt({0, r})->GetText().SetText(entry.Name);
    plain->CellAt({1, r})->GetImage().SetImageAddr(entry.InStock ? "checkbox#1" : "checkbox#0");
  }
  void Home() {
    server->ds->Navigate(2, -1);
    backend->RunUntilIdle();
  }

  THeadlessBackend* backend = nullptr;
  platform::TForm* form = nullptr;
  kx::test::TTestEntitySession session;
  std::unique_ptr<test::TGridListServer> server;
  TDGrid* grid = nullptr;
  TKxCellGrid* plain = nullptr;
};

const char* ListLabel(int64_t count) { return count >= 100000 ? "100,000 items" : "1,000 items"; }

// The first painted window: the grid emptied (as a mode switch leaves it), a selection asked for and
// painted.
void BM_DPGridFirstWindow(benchmark::State& state) {
  TGridBenchWorld world(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    world.grid->UpdateHint();
    world.server->ds->RequestRefresh();
    world.backend->RunUntilIdle();
  }
  state.SetLabel(std::string(ListLabel(state.range(0))) + ": grid data part, 60 rows");
}
BENCHMARK(BM_DPGridFirstWindow)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PlainGridFirstWindow(benchmark::State& state) {
  TGridBenchWorld world(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    world.plain->ResetCells();
    for (int32_t r = 0; r < kWindowRows; ++r) world.FillPlainRow(r, r);
    world.plain->ClientPanel().Invalidate();
    world.backend->RunUntilIdle();
  }
  state.SetLabel(std::string(ListLabel(state.range(0))) + ": reference, plain cell grid with the same texts");
}
BENCHMARK(BM_PlainGridFirstWindow)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A row down at the window's end: the window shifts by one row (a one-row scroll map).
void BM_DPGridRowDownAtWindowEnd(benchmark::State& state) {
  TGridBenchWorld world(static_cast<int32_t>(state.range(0)));
  const int32_t count = static_cast<int32_t>(state.range(0));
  world.server->ds->Navigate(0, kWindowRows - 1);
  world.backend->RunUntilIdle();
  for (auto _ : state) {
    if (world.server->model.Current >= count - 1) {
      state.PauseTiming();
      world.Home();
      world.server->ds->Navigate(0, kWindowRows - 1);
      world.backend->RunUntilIdle();
      state.ResumeTiming();
    }
    world.server->ds->Navigate(0, 1);
    world.backend->RunUntilIdle();
  }
  state.SetLabel(std::string(ListLabel(state.range(0))) + ": grid data part, one row down, scroll map");
}
BENCHMARK(BM_DPGridRowDownAtWindowEnd)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PlainGridRowDown(benchmark::State& state) {
  TGridBenchWorld world(static_cast<int32_t>(state.range(0)));
  for (int32_t r = 0; r < kWindowRows; ++r) world.FillPlainRow(r, r);
  world.backend->RunUntilIdle();
  int32_t top = 0;
  for (auto _ : state) {
    ++top;
    world.plain->ScrollRows(0, -1);
    world.FillPlainRow(kWindowRows - 1, top + kWindowRows - 1);
    world.backend->RunUntilIdle();
  }
  state.SetLabel(std::string(ListLabel(state.range(0))) + ": reference, plain cell grid ScrollRows and one row");
}
BENCHMARK(BM_PlainGridRowDown)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A page down: a whole new window.
void BM_DPGridPageDown(benchmark::State& state) {
  TGridBenchWorld world(static_cast<int32_t>(state.range(0)));
  const int32_t count = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    if (world.server->model.Top + 2 * kWindowRows >= count) {
      state.PauseTiming();
      world.Home();
      state.ResumeTiming();
    }
    world.server->ds->Navigate(1, 1);
    world.backend->RunUntilIdle();
  }
  state.SetLabel(std::string(ListLabel(state.range(0))) + ": grid data part, page down");
}
BENCHMARK(BM_DPGridPageDown)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PlainGridPageDown(benchmark::State& state) {
  TGridBenchWorld world(static_cast<int32_t>(state.range(0)));
  int32_t top = 0;
  for (auto _ : state) {
    top += kWindowRows;
    for (int32_t r = 0; r < kWindowRows; ++r) world.FillPlainRow(r, top + r);
    world.plain->ClientPanel().Invalidate();
    world.backend->RunUntilIdle();
  }
  state.SetLabel(std::string(ListLabel(state.range(0))) + ": reference, plain cell grid refilled and repainted");
}
BENCHMARK(BM_PlainGridPageDown)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// SelectionChanged and the paint it causes: a one-row scroll map against a full refill of the window.
void SelectionChangedOnly(benchmark::State& state, bool oneRowMap) {
  TGridBenchWorld world(100000);
  TDSSelection& selection = world.server->ds->Selection();
  for (auto _ : state) {
    bench::SetOneRowScrollMap(selection, oneRowMap);
    world.grid->SelectionChanged();
    world.backend->RunUntilIdle();
  }
  state.SetLabel(oneRowMap ? "SelectionChanged and its paint, one-row scroll map"
                           : "SelectionChanged and its paint, full refill of 60 rows");
}
void BM_SelectionChangedOneRowMap(benchmark::State& state) { SelectionChangedOnly(state, true); }
BENCHMARK(BM_SelectionChangedOneRowMap)->Unit(benchmark::kMicrosecond);
void BM_SelectionChangedFullRefill(benchmark::State& state) { SelectionChangedOnly(state, false); }
BENCHMARK(BM_SelectionChangedFullRefill)->Unit(benchmark::kMicrosecond);

}  // namespace
