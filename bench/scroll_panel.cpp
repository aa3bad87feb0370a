// One vertical scroll step of a 1280 x 800 scroll panel that moves its pixels (ScrollContent, only the
// uncovered band repainted) against a full repaint of the same panel at the new position.
#include <benchmark/benchmark.h>

#include <string>

#include "controls/controls_init.h"
#include "controls/scroll_panel.h"
#include "controls/skins.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "values/kx_image.h"

namespace {

using namespace kx;
using namespace kx::platform;

// Text rows of 20 pixels, as a list or a grid draws them.
class TRows : public TKxScrollPanel {
 public:
  using TKxScrollPanel::TKxScrollPanel;
  bool moveOnScroll = true;
  void PaintContent(TCanvas& c) override {
    const int top = VertScrollBar().Position();
    const TRect clip = c.ClipRect();
    const TRect r = ClientPanel().GetClientRect();
    for (int row = (clip.Top + top) / 20; row * 20 - top < clip.Bottom; ++row) {
      const int y = row * 20 - top;
      c.Brush().SetColor(row % 2 ? 0xF4F4F4 : 0xFFFFFF);
      c.FillRect({r.Left, y, r.Right, y + 20});
      c.TextOut(4, y + 3, std::string("Строка списка номер "_cp) + std::to_string(row));
    }
  }
  void Scrolled(TKxCustomScrollBar* bar, int32_t& position) override {
    if (bar != &VertScrollBar()) return;
    if (moveOnScroll) ScrollContent(ClientPanel().GetClientRect(), 0, bar->Position() - position);
    else ClientPanel().Invalidate();
  }
};

void ScrollStep(benchmark::State& state, bool move) {
  InitImageUnit();
  RegisterControls();
  THeadlessBackend* backend = InitHeadlessApplication(1400, 900);
  auto* form = new TForm(Application);
  form->SetBounds(0, 0, 1280, 800);
  auto* p = new TRows(form);
  p->moveOnScroll = move;
  p->SetBounds(0, 0, 1280, 800);
  p->SetParent(form);
  form->Show();
  p->VertScrollBar().SetMax(1000000);
  p->VertScrollBar().SetPageSize(780);
  p->VertScrollBar().SetVisible(true);
  p->VertScrollBar().SetLineStep(20);  // one text row a step
  backend->RunUntilIdle();
  for (auto _ : state) {
    p->VertScrollBar().Step(sbLineForward);
    backend->RunUntilIdle();
  }
  state.SetLabel(move ? "1280x800 scroll panel, ScrollContent: pixels moved, one row band painted"
                      : "reference: the same panel repainted whole at the new position");
  DestroyApplication();
  DoneControls();
  DoneImageUnit();
}

void BM_ScrollStepMovingPixels(benchmark::State& state) { ScrollStep(state, true); }
BENCHMARK(BM_ScrollStepMovingPixels)->Unit(benchmark::kMicrosecond);

void BM_ScrollStepFullRepaint(benchmark::State& state) { ScrollStep(state, false); }
BENCHMARK(BM_ScrollStepFullRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
