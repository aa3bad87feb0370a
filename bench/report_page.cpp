// The report page with 2,000 labels (20 bands of 100 labels) on the headless back end: one mover step
// (two selected labels dragged by a pixel: the XOR frames erased and drawn again, and the union of their
// areas copied from the page's bitmap) and a repaint of a small clip (one label's area), against a full
// repaint of the same page as the reference in the same run. The mover step and the small repaint are
// also measured on a page of 200 labels (2 bands): they follow the clip and the moved frames, not the
// item count.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "controls/controls_init.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "reports/report_label.h"
#include "reports/report_page.h"
#include "reports/report_scale.h"
#include "values/kx_image.h"

namespace {

using namespace kx;
using namespace kx::platform;

constexpr int kLabelsPerBand = 100;

struct TReportBench {
  explicit TReportBench(int bands) {
    InitImageUnit();
    RegisterControls();
    backend = InitHeadlessApplication(1280, 1024);
    SetReportBaseScale(0.4);
    form = new TForm(Application);
    form->SetBounds(0, 0, 1000, 900);
    page = new TKxReportPage(form);
    page->SetBounds(0, 0, 980, 880);
    page->SetParent(form);
    page->SetZoomMode(rzmWholePage);
    form->Show();
    for (int b = 0; b < bands; ++b) {
      auto* band = new TKxReportPanel();
      band->SetParentObject(page);
      band->SetBoundsRect({0, 0, 10, 130});
      band->SetPanelType(rptMain);
      for (int i = 0; i < kLabelsPerBand; ++i) {
        auto* label = new TKxReportLabel();
        label->SetParentObject(band);
        label->SetBoundsRect({(i % 20) * 95, (i / 20) * 26, (i % 20) * 95 + 90, (i / 20) * 26 + 24});
        label->SetText(std::to_string(b * kLabelsPerBand + i));
        label->SetFrameWidth(1);
        if (b == 0 && i < 2) label->SetSelected(true);
      }
    }
    page->ClientPanel().Invalidate();
    backend->RunUntilIdle();
    first = page->GetSelected(0);
  }
  ~TReportBench() {
    delete form;
    DestroyApplication();
    DoneControls();
    DoneImageUnit();
  }
  int Items() const { return page->GetItemCount() * (kLabelsPerBand + 1); }
  // Paints the page's client panel within the rectangle (client-panel coordinates).
  void Repaint(const TRect& r) {
    page->ClientPanel().InvalidateRect(r);
    backend->RunUntilIdle();
  }
  THeadlessBackend* backend;
  TForm* form;
  TKxReportPage* page;
  TKxReportItem* first = nullptr;
};

// One page at a time: the application is made anew for another count of bands.
TReportBench& Bench(int bands) {
  static std::unique_ptr<TReportBench> bench;
  static int made = 0;
  if (made != bands) {
    bench.reset();
    bench = std::make_unique<TReportBench>(bands);
    made = bands;
  }
  return *bench;
}

void BM_ReportFullRepaint(benchmark::State& state) {
  TReportBench& b = Bench(static_cast<int>(state.range(0)));
  const TRect all = b.page->ClientPanel().GetClientRect();
  for (auto _ : state) b.Repaint(all);
  state.counters["items"] = b.Items();
}
BENCHMARK(BM_ReportFullRepaint)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_ReportSmallClipRepaint(benchmark::State& state) {
  TReportBench& b = Bench(static_cast<int>(state.range(0)));
  const TRect clip = b.first->ClientRect();
  for (auto _ : state) b.Repaint(clip);
  state.counters["items"] = b.Items();
  state.counters["clip_pixels"] = clip.Width() * clip.Height();
}
BENCHMARK(BM_ReportSmallClipRepaint)->Arg(20)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ReportMoverStep(benchmark::State& state) {
  TReportBench& b = Bench(static_cast<int>(state.range(0)));
  const TRect r = b.first->ClientRect();
  const TPoint start{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  b.page->StartMove(start);
  if (!b.page->Mover()) {
    state.SkipWithError("no move started");
    return;
  }
  int step = 0;
  for (auto _ : state) {
    ++step;
    const TPoint p = b.page->ClientPanel().ClientToScreen(TPoint{start.X + step % 40, start.Y + step % 7});
    b.backend->MouseMove(p);
    b.backend->RunUntilIdle();
  }
  // Every step reached the mover: its status text names the moved rectangle.
  if (b.page->StatusText().empty()) state.SkipWithError("the mover did not follow the mouse");
  state.counters["items"] = b.Items();
  b.backend->MouseUp(b.page->ClientPanel().ClientToScreen(start));
  b.backend->RunUntilIdle();
}
BENCHMARK(BM_ReportMoverStep)->Arg(20)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
