// Painting on the headless back end: a 1280x800 window holding 500 small controls with text, repainted
// whole, and one invalidated control repainted alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"

namespace {

using namespace kx;
using namespace kx::platform;

// Fills and frames its client area, then draws its caption on top, so one repaint costs a
// rectangle and a clipped line of text.
class TCell : public TCustomControl {
 public:
  TCell(TComponent* owner, std::string text) : TCustomControl(owner), text_(std::move(text)) {}

 protected:
  void Paint() override {
    TCanvas& c = Canvas();
    c.Brush().SetColor(Color());
    c.Pen().SetColor(clGray);
    c.Rectangle(ClientRect());
    c.Brush().SetStyle(bsClear);
    // The 2-pixel inset keeps the text off the gray frame.
    TRect r = ClientRect().Inflate(-2, -2);
    c.DrawText(text_, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  }

 private:
  std::string text_;
};

// The cells are raw pointers owned by the form, which Application owns in turn, so they are usable
// only until the destructor runs.
struct TScene {
  THeadlessBackend* backend;
  TForm* form;
  std::vector<TCell*> cells;
  TScene() {
    backend = InitHeadlessApplication(1400, 900);
    form = new TForm(Application);
    form->SetBounds(0, 0, 1280, 800);
    // Converted once; the digits appended later are ASCII, which CP1251 encodes identically.
    const std::string caption = Utf8ToCp1251("Поле ");
    for (int i = 0; i < 500; ++i) {
      auto* cell = new TCell(form, caption + std::to_string(i));
      // 25 columns by 20 rows without overlap: cell 499 is column 24, row 19, at (1226, 762), and
      // ends at (1275, 798), inside 1280x800.
      cell->SetBounds((i % 25) * 51 + 2, (i / 25) * 40 + 2, 49, 36);
      cell->SetColor(RGB(200 + i % 50, 220, 240 - i % 40));
      cell->SetParent(form);
      cells.push_back(cell);
    }
    form->Show();
    // Handles the work queued by showing the form before timing starts.
    backend->RunUntilIdle();
  }
  ~TScene() { DestroyApplication(); }
};

void BM_FullRepaint500Controls(benchmark::State& state) {
  TScene scene;
  for (auto _ : state) {
    scene.form->Invalidate();
    scene.backend->RunUntilIdle();
  }
  state.SetLabel("1280x800, 500 controls with text");
}
BENCHMARK(BM_FullRepaint500Controls)->Unit(benchmark::kMillisecond);

void BM_RepaintOneInvalidatedControl(benchmark::State& state) {
  TScene scene;
  size_t i = 0;
  for (auto _ : state) {
    // Walks the cells in turn, returning to cell 0 after cell 499.
    scene.cells[i++ % scene.cells.size()]->Invalidate();
    scene.backend->RunUntilIdle();
  }
}
BENCHMARK(BM_RepaintOneInvalidatedControl)->Unit(benchmark::kMicrosecond);

}  // namespace
