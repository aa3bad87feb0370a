// Custom panels on the headless back end: arranging 1,000 panels in a column of rows (one arrangement
// per outermost EndUpdate, counted), and a full repaint of 500 skinned panels against the repaint of
// 500 plain platform controls in the same window size as the reference.
#include <benchmark/benchmark.h>

#include <vector>

#include "controls/custom_panel.h"
#include "controls/layout.h"
#include "controls/skins.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"

namespace {

using namespace kx;
using namespace kx::platform;

struct TWindow {
  THeadlessBackend* backend;
  TForm* form;
  TWindow() {
    InitSkins();
    backend = InitHeadlessApplication(1400, 900);
    form = new TForm(Application);
    form->SetBounds(0, 0, 1280, 800);
  }
  ~TWindow() {
    DestroyApplication();
    DoneSkins();
  }
  void Show() {
    form->Show();
    backend->RunUntilIdle();
  }
};

// A plain platform control: a framed rectangle.
class TPlainCell : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  void Paint() override {
    Canvas().Brush().SetColor(Color());
    Canvas().Pen().SetColor(clGray);
    Canvas().Rectangle(ClientRect());
  }
};

TRect CellBounds(int i) { return Bounds((i % 25) * 51 + 2, (i / 25) * 40 + 2, 49, 36); }

// Fills the window with 500 controls made by `make` (one per cell) and repaints it whole each iteration.
template <class F>
void RepaintWindowOf500(benchmark::State& state, const char* label, F make) {
  TWindow w;
  for (int i = 0; i < 500; ++i) {
    TControl* c = make(w.form, i);
    c->SetBoundsRect(CellBounds(i));
    c->SetColor(RGB(200 + i % 50, 220, 240 - i % 40));
    c->SetParent(w.form);
  }
  w.Show();
  for (auto _ : state) {
    w.form->Invalidate();
    w.backend->RunUntilIdle();
  }
  state.SetLabel(label);
}

void BM_FullRepaint500SkinnedPanels(benchmark::State& state) {
  RepaintWindowOf500(state, "1280x800, 500 panels, skin kinds 0-6, frame styles 0-6", [](TForm* form, int i) {
    auto* p = new TKxCustomPanel(form);
    p->SetSkinType(static_cast<uint8_t>(i % 7));  // the panel, edit, button, form and caption kinds
    p->SetFrame(static_cast<TFrameStyle>(i % 7));
    p->SetFrameWidth(2);
    return p;
  });
}
BENCHMARK(BM_FullRepaint500SkinnedPanels)->Unit(benchmark::kMillisecond);

void BM_FullRepaint500PlainControls(benchmark::State& state) {
  RepaintWindowOf500(state, "reference: 1280x800, 500 plain platform controls",
                     [](TForm* form, int) { return new TPlainCell(form); });
}
BENCHMARK(BM_FullRepaint500PlainControls)->Unit(benchmark::kMillisecond);

void BM_Arrange1000PanelsInAColumnOfRows(benchmark::State& state) {
  TWindow w;
  auto* owner = new TKxCustomPanel(w.form);
  owner->SetBounds(0, 0, 1280, 800);
  owner->SetParent(w.form);
  w.Show();
  TKxLayout* column = TKxLayout::CreateIn(owner, true, lmColumn);
  std::vector<TKxLayout*> rows;
  for (int r = 0; r < 20; ++r) {
    TKxLayout* row = column->AddSubLayout();
    rows.push_back(row);
    for (int i = 0; i < 50; ++i) {
      auto* p = new TKxCustomPanel(w.form);
      p->SetBounds(0, 0, 10 + i % 7, 20);
      p->SetParent(owner);
      row->AddItem(p);
    }
  }
  column->EndUpdate();
  const uint64_t before = column->ArrangeRuns();
  int spacing = 2;
  for (auto _ : state) {
    // A batch of changes to every layout of the tree, arranged once when the outer update closes.
    column->BeginUpdate();
    spacing = spacing == 2 ? 3 : 2;
    column->SetSpacing(spacing);
    for (TKxLayout* row : rows) row->SetSpacing(spacing);
    column->EndUpdate();
  }
  state.counters["arrangements/iter"] =
      benchmark::Counter(static_cast<double>(column->ArrangeRuns() - before) / state.iterations());
  state.SetLabel("20 rows of 50 panels in a column");
}
BENCHMARK(BM_Arrange1000PanelsInAColumnOfRows)->Unit(benchmark::kMicrosecond);

}  // namespace
