#pragma once
// The process-wide screen scale of the report controls, the rounding they share and the global report
// signal.
//
// Report geometry is held in tenths of a millimetre (0.1 mm). The physical screen is assumed to be
// 3200 x 2400 (0.1 mm) unless the session sets the configured display size; the base scale, in pixels
// per 0.1 mm, is the screen width in pixels divided by the assumed width, on both axes. Controls take
// it at creation and may be given their own (tests fix it).
//
// The library's start-up unit ("KxReports") makes the global report signal, computes the scale from
// the screen, and fills the two hooks of the scenario runtime: the main window's screen-scale
// recomputation and the session's display-size setter. UI thread only.
#include <algorithm>
#include <cstdint>

#include "platform/geometry_types.h"

namespace kx {

class TSignal;
class TStartup;

// rnd: the nearest integer, halves to the even one; kept inside the 32-bit range.
int32_t RoundHalfEven(double value);

// The rectangle with left <= right and top <= bottom.
inline TRect NormalizeReportRect(const TRect& r) {
  return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right), std::max(r.Top, r.Bottom)};
}
// Whether two rectangles share a pixel.
inline bool ReportRectsMeet(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

inline constexpr int32_t kAssumedScreenWidth = 3200, kAssumedScreenHeight = 2400;

// The largest coordinate or size (0.1 mm) a report page or item takes from a setter or a record: 100 m,
// so that pixel arithmetic at any allowed zoom and scale stays far from overflow.
inline constexpr int32_t kMaxReportCoordinate = 1000000;
// Zoom factors and base scales outside these ranges are brought inside them. The largest zoom is the
// preview form's largest item, 2000 %.
inline constexpr double kMinReportZoom = 0.01, kMaxReportZoom = 20.0;
inline constexpr double kMinReportBaseScale = 0.01, kMaxReportBaseScale = 10.0;

double ReportBaseScaleX();
double ReportBaseScaleY();
// Fixes both base scales (tests, tools); later recomputations replace it.
void SetReportBaseScale(double scale);
// The assumed physical screen size (0.1 mm); non-positive sizes keep the old one. Recomputes the scale.
void SetReportScreenSize(int32_t width, int32_t height);
int32_t ReportScreenWidth();
int32_t ReportScreenHeight();
// Base scale = screen width in pixels / assumed width (needs the application; without it nothing).
void RecomputeReportBaseScale();

// The global report signal (none before the start-up unit ran or after it ended).
TSignal* GlobalReportSignal();

void RegisterReportsLibrary(TStartup& startup);

}  // namespace kx
