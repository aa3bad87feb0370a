// The Gantt chart control with 500 rows of 3 bands each at tsDays over one year, on the headless back end:
// a full paint of the control (tree and chart) and one scroll step (a small step of the time axis, and
// one of the rows, which both halves follow), against the same 500 rows painted and scrolled by a plain
// tree with one text column in the same run. Only the rows on screen are walked by either.
#include <benchmark/benchmark.h>

#include <string>

#include "controls/controls_init.h"
#include "controls/tree_search.h"
#include "dataparts/gantt_items.h"
#include "dataparts/gantt_tree_ctrl.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "values/kx_image.h"

namespace {

using namespace kx;
using namespace kx::platform;

constexpr int kRows = 500, kWidth = 1000, kHeight = 700;

// Builds one form holding either the Gantt control or a plain tree, so the reference and the
// measured control share the same window size and row count. tree points at the control's inner
// tree or at the plain one, which lets the fill loop and PaintAll serve both cases.
struct TBench {
  explicit TBench(bool gantt) {
    InitImageUnit();
    RegisterControls();
    backend = InitHeadlessApplication(1280, 800);
    form = new TForm(Application);
    form->SetBounds(0, 0, kWidth, kHeight);
    if (gantt) {
      ctrl = new TKxGanttTreeCtrl(form);
      ctrl->SetBounds(0, 0, kWidth, kHeight);
      ctrl->SetParent(form);
      ctrl->Panel().SetScalePreset(tsDays);
      ctrl->Panel().SetStartDate(ScaleDate(2007, 1, 1));
      ctrl->Panel().SetEndDate(ScaleDate(2008, 1, 1));
      ctrl->Panel().SetCurrentDate(ScaleDate(2007, 1, 10));
      tree = &ctrl->Tree();
    } else {
      tree = new TKxTree(form);
      tree->SetBounds(0, 0, kWidth, kHeight);
      tree->SetParent(form);
      tree->AddColumn("", "", 200);
      tree->SetRowSelect(true);
      tree->SetStripedRows(true);
    }
    form->Show();
    tree->BeginUpdate();
    for (int i = 0; i < kRows; ++i) {
      const std::string text = std::string("Работа "_cp) + std::to_string(i);
      if (!gantt) {
        TKxTreeItem::CreateWithText(tree, "", text);
        continue;
      }
      auto* row = TKxTreeItem::CreateIn<TKxGanttTreeItem>(tree);
      row->SetText(text);
      // Row starts repeat every 40 rows and each band runs 5 units with a gap of 1. For i = 41 the
      // offset is 1, so the bands cover 1 to 6, 7 to 12 and 13 to 18. The furthest end is 39 + 12
      // + 5 = 56 after the chart's start date.
      const double start = ScaleDate(2007, 1, 1) + i % 40;
      for (int b = 0; b < 3; ++b) {
        TKxGanttBand* band = row->AddBand();
        band->SetStartDate(start + 6 * b);
        band->SetEndDate(start + 6 * b + 5);
        // The three bands get 0x3060C0, 0x3060E0 and 0x306100.
        band->SetColor(0x3060C0 + 0x20 * b);
        if (b == 1) band->Label().SetText("Этап"_cp);
      }
    }
    tree->EndUpdate();
    // Runs the work queued by showing and filling the form here, before a benchmark enters its
    // timed loop.
    backend->RunUntilIdle();
  }
  // Tears down in the reverse order of the constructor: the application first, the image unit
  // last.
  ~TBench() {
    DestroyApplication();
    DoneControls();
    DoneImageUnit();
  }
  // Invalidating only requests a paint; RunUntilIdle carries it out, so both must stay inside the
  // timed step.
  void PaintAll() {
    tree->ClientPanel().Invalidate();
    if (ctrl) ctrl->Panel().ClientPanel().Invalidate();
    backend->RunUntilIdle();
  }
  THeadlessBackend* backend = nullptr;
  TForm* form = nullptr;
  // Stays null for the plain tree, and PaintAll relies on that to skip the chart.
  TKxGanttTreeCtrl* ctrl = nullptr;
  TKxCustomTree* tree = nullptr;
};

void BM_PlainTreePaint(benchmark::State& state) {
  TBench b(false);
  for (auto _ : state) b.PaintAll();
  state.SetLabel("reference: 500 rows, one text column, the visible rows painted");
}
BENCHMARK(BM_PlainTreePaint)->Unit(benchmark::kMicrosecond);

void BM_GanttPaint(benchmark::State& state) {
  TBench b(true);
  for (auto _ : state) b.PaintAll();
  state.SetLabel("500 rows x 3 bands at tsDays over a year: tree and chart painted");
}
BENCHMARK(BM_GanttPaint)->Unit(benchmark::kMicrosecond);

void BM_PlainTreeScrollStep(benchmark::State& state) {
  TBench b(false);
  // The direction flips after each step, so the position swings between two neighbouring places
  // and does not run into the end of the range, however many iterations run. The first step goes
  // forward because the rows start at the top.
  bool forward = true;
  for (auto _ : state) {
    b.tree->VertScrollBar().Step(forward ? sbLineForward : sbLineBack);
    b.backend->RunUntilIdle();
    forward = !forward;
  }
  state.SetLabel("reference: one small step of the rows, painted");
}
BENCHMARK(BM_PlainTreeScrollStep)->Unit(benchmark::kMicrosecond);

void BM_GanttRowsScrollStep(benchmark::State& state) {
  TBench b(true);
  bool forward = true;
  for (auto _ : state) {
    // The step goes to the chart panel's own bar, so the time includes passing the new position on
    // to the tree.
    b.ctrl->Panel().VertScrollBar().Step(forward ? sbLineForward : sbLineBack);
    b.backend->RunUntilIdle();
    forward = !forward;
  }
  state.SetLabel("one small step of the rows: tree and chart follow, painted");
}
BENCHMARK(BM_GanttRowsScrollStep)->Unit(benchmark::kMicrosecond);

void BM_GanttTimeScrollStep(benchmark::State& state) {
  TBench b(true);
  bool forward = true;
  for (auto _ : state) {
    // Only the horizontal bar moves here, so the rows keep their place.
    b.ctrl->Panel().HorzScrollBar().Step(forward ? sbLineForward : sbLineBack);
    b.backend->RunUntilIdle();
    forward = !forward;
  }
  state.SetLabel("one small step of the time axis (one day), painted");
}
BENCHMARK(BM_GanttTimeScrollStep)->Unit(benchmark::kMicrosecond);

}  // namespace
