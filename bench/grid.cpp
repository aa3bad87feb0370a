// Paging a 1280 x 800 cell grid of 40 rows and 12 columns with text in every cell by one row:
// ScrollRows (the rows' pixels move, only the row that came in is painted) against a full repaint of
// the grid after the same change of data.
#include <benchmark/benchmark.h>

#include <string>

#include "controls/cell_grid.h"
#include "controls/controls_init.h"
#include "controls/skins.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "values/kx_image.h"

namespace {

using namespace kx;
using namespace kx::platform;

constexpr int kRows = 40, kColumns = 12;

void FillRow(TKxCellGrid* g, int row, int dataRow) {
  for (int c = 0; c < kColumns; ++c)
    g->CellAt({c, row})->GetText().SetText(std::string("Строка "_cp) + std::to_string(dataRow) + " / " +
                                           std::to_string(c));
}

void PageOneRow(benchmark::State& state, bool scroll) {
  InitImageUnit();
  RegisterControls();
  THeadlessBackend* backend = InitHeadlessApplication(1400, 900);
  auto* form = new TForm(Application);
  form->SetBounds(0, 0, 1280, 800);
  auto* g = new TKxCellGrid(form);
  g->SetBounds(0, 0, 1280, 800);
  g->SetParent(form);
  form->Show();
  g->AutoCreateCells = true;
  g->SetRowHeight(19);  // the header and 40 rows fill the height
  g->SetColumnCount(kColumns);
  g->SetColumnSizing(1);
  g->SetRowCount(kRows);
  for (int r = 0; r < kRows; ++r) FillRow(g, r, r);
  backend->RunUntilIdle();
  int top = 0;
  for (auto _ : state) {
    ++top;
    if (scroll) {
      g->ScrollRows(0, -1);
      FillRow(g, kRows - 1, top + kRows - 1);
    } else {
      for (int r = 0; r < kRows; ++r) FillRow(g, r, top + r);
      g->ClientPanel().Invalidate();
    }
    backend->RunUntilIdle();
  }
  state.SetLabel(scroll ? "1280x800 cell grid, 40 x 12 cells of text: ScrollRows by one row"
                        : "reference: the same grid repainted whole after the row change");
  DestroyApplication();
  DoneControls();
  DoneImageUnit();
}

void BM_GridScrollRowsOneRow(benchmark::State& state) { PageOneRow(state, true); }
BENCHMARK(BM_GridScrollRowsOneRow)->Unit(benchmark::kMicrosecond);

void BM_GridFullRepaint(benchmark::State& state) { PageOneRow(state, false); }
BENCHMARK(BM_GridFullRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
