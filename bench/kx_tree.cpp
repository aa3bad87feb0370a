// A tree of 100,000 items against one of 1,000 (groups of ten children under top-level items): expanding
// everything, scrolling one page down and repainting the visible rows. Expanding costs in proportion
// to the items; scrolling and repainting should cost the same for both sizes, since the first visible
// row is found by binary search over the row tops and only the visible rows are walked.
#include <benchmark/benchmark.h>

#include <string>

#include "controls/controls_init.h"
#include "controls/kx_tree.h"
#include "controls/skins.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "values/kx_image.h"

namespace {

using namespace kx;
using namespace kx::platform;

struct TTreeBench {
  explicit TTreeBench(int items) {
    InitImageUnit();
    RegisterControls();
    backend = InitHeadlessApplication(1000, 800);
    form = new TForm(Application);
    form->SetBounds(0, 0, 640, 600);
    tree = new TKxCustomTree(form);
    tree->SetBounds(0, 0, 640, 600);
    tree->SetParent(form);
    tree->SetStripedRows(true);
    form->Show();
    tree->BeginUpdate();
    for (int g = 0; g < items / 10; ++g) {
      TKxTreeItem* group = TKxTreeItem::CreateWithText(tree, "", std::string("Группа "_cp) + std::to_string(g));
      for (int i = 0; i < 9; ++i) TKxTreeItem::CreateWithText(group, "", std::string("Элемент "_cp) + std::to_string(i));
    }
    tree->EndUpdate();
    backend->RunUntilIdle();
  }
  ~TTreeBench() {
    DestroyApplication();
    DoneControls();
    DoneImageUnit();
  }
  THeadlessBackend* backend = nullptr;
  TForm* form = nullptr;
  TKxCustomTree* tree = nullptr;
};

void BM_TreeExpandAll(benchmark::State& state) {
  TTreeBench b(static_cast<int>(state.range(0)));
  // Every row measured once beforehand: the loop times expanding, layout and painting, not the first
  // measuring of each text.
  b.tree->SetAllExpanded(true);
  b.backend->RunUntilIdle();
  b.tree->SetAllExpanded(false);
  b.backend->RunUntilIdle();
  for (auto _ : state) {
    b.tree->SetAllExpanded(true);
    b.backend->RunUntilIdle();
    state.PauseTiming();
    b.tree->SetAllExpanded(false);
    b.backend->RunUntilIdle();
    state.ResumeTiming();
  }
  state.SetLabel("expand every item, then lay out and paint");
}
BENCHMARK(BM_TreeExpandAll)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TreeScrollPage(benchmark::State& state) {
  TTreeBench b(static_cast<int>(state.range(0)));
  b.tree->SetAllExpanded(true);
  b.backend->RunUntilIdle();
  b.tree->VertScrollBar().SetPosition(b.tree->VertScrollBar().Max() / 2);
  b.backend->RunUntilIdle();
  bool down = true;
  for (auto _ : state) {
    b.tree->VertScrollBar().Step(down ? sbPageForward : sbPageBack);
    b.backend->RunUntilIdle();
    down = !down;
  }
  state.SetLabel("one page down or up from the middle, painted");
}
BENCHMARK(BM_TreeScrollPage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_TreeRepaint(benchmark::State& state) {
  TTreeBench b(static_cast<int>(state.range(0)));
  b.tree->SetAllExpanded(true);
  b.backend->RunUntilIdle();
  b.tree->VertScrollBar().SetPosition(b.tree->VertScrollBar().Max() / 2);
  b.backend->RunUntilIdle();
  for (auto _ : state) {
    b.tree->ClientPanel().Invalidate();
    b.tree->ClientPanel().Update();
  }
  state.SetLabel("the visible rows repainted in the middle of the tree");
}
BENCHMARK(BM_TreeRepaint)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
