/*
 * Keeps one process-wide state of assumed screen size, base scales and report signal, and supplies
 * the rounding used for report geometry. The start-up unit fills the state and sets two hooks,
 * through which a screen or display-size change leads back to RecomputeReportBaseScale. Every
 * scale passes through ClampBaseScale before it is stored.
 */
#include "reports/report_scale.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <memory>

#include "foundation/global_settings.h"
#include "foundation/startup.h"
#include "objmodel/signals.h"
#include "platform/ui/application.h"
#include "reports/report_model.h"
#include "scenario/main_form.h"

namespace kx {

namespace {

struct TReportScreenState {
  int32_t width = kAssumedScreenWidth, height = kAssumedScreenHeight;
  double baseX = 1024.0 / kAssumedScreenWidth, baseY = 1024.0 / kAssumedScreenWidth;
  std::unique_ptr<TSignal> signal;
};

// The local static is built on first use, so the defaults are ready even before the start-up unit
// has run.
TReportScreenState& ScreenState() {
  static TReportScreenState state;
  return state;
}

double ClampBaseScale(double v) {
  // NaN has to be caught first, because clamp would let it through.
  if (!std::isfinite(v)) return 1024.0 / kAssumedScreenWidth;
  return std::clamp(v, kMinReportBaseScale, kMaxReportBaseScale);
}

void StartReportsUnit() {
  RegisterReportModelClasses();  // stored report forms load from the program's start
  ScreenState().signal = std::make_unique<TSignal>(nullptr);
  RecomputeReportBaseScale();
  SetReportScreenScaleHook([] { RecomputeReportBaseScale(); });
  SetReportDisplaySizeHook([](int32_t w, int32_t h) { SetReportScreenSize(w, h); });
}

void EndReportsUnit() {
  // The hooks are emptied before the signal goes, in the reverse order of the start.
  SetReportDisplaySizeHook({});
  SetReportScreenScaleHook({});
  ScreenState().signal.reset();
}

}  // namespace

int32_t RoundHalfEven(double value) {
  if (std::isnan(value)) return 0;
  // The range is checked before the cast, since converting a double outside it to int32_t is
  // undefined.
  constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  if (value <= lo) return std::numeric_limits<int32_t>::min();
  if (value >= hi) return std::numeric_limits<int32_t>::max();
  // Halves to even regardless of the current rounding mode.
  const double fl = std::floor(value), diff = value - fl;
  double r = fl;
  // 2.5 gives 2 and 3.5 gives 4; for -2.5 the floor is -3, which is odd, so the result is -2.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(fl, 2.0) != 0.0)) r = fl + 1.0;
  return static_cast<int32_t>(r);
}

double ReportBaseScaleX() { return ScreenState().baseX; }
double ReportBaseScaleY() { return ScreenState().baseY; }

void SetReportBaseScale(double scale) {
  ScreenState().baseX = ScreenState().baseY = ClampBaseScale(scale);
}

void SetReportScreenSize(int32_t width, int32_t height) {
  auto& s = ScreenState();
  // Ignoring sizes of zero or less also keeps the width usable as a divisor.
  if (width > 0) s.width = std::min(width, kMaxReportCoordinate);
  if (height > 0) s.height = std::min(height, kMaxReportCoordinate);
  RecomputeReportBaseScale();
}

int32_t ReportScreenWidth() { return ScreenState().width; }
int32_t ReportScreenHeight() { return ScreenState().height; }

void RecomputeReportBaseScale() {
  if (!platform::Application) return;
  const int pixels = platform::GetSystemMetrics(platform::SM_CXSCREEN);
  if (pixels <= 0) return;
  // A screen 1920 pixels wide with the assumed 3200 gives 0.6 pixels per 0.1 mm.
  SetReportBaseScale(static_cast<double>(pixels) / ScreenState().width);
}

TSignal* GlobalReportSignal() { return ScreenState().signal.get(); }

void RegisterReportsLibrary(TStartup& startup) { startup.Start("KxReports", StartReportsUnit, EndReportsUnit); }

}  // namespace kx
