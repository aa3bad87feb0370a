#include "foundation/geometry.h"

#include <algorithm>
#include <cmath>

namespace kx {

TPoint MakePoint(int32_t x, int32_t y) { return TPoint{x, y}; }
bool PointsEqual(TPoint a, TPoint b) { return a == b; }

double PointAngle(TPoint from, TPoint to) {
  return std::atan2(static_cast<double>(to.x) - from.x, static_cast<double>(from.y) - to.y);
}

double PointDistance(TPoint a, TPoint b) {
  return std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
}

TSegment NormalizeSegment(TSegment s) { return TSegment{std::min(s.x, s.y), std::max(s.x, s.y)}; }
int32_t GetSegmentLength(TSegment s) { return s.x > s.y ? s.x - s.y : s.y - s.x; }
TSegment ShiftSegment(TSegment s, int32_t d) { return TSegment{s.x + d, s.y + d}; }

bool SegmentsOverlap(TSegment a, TSegment b) {
  a = NormalizeSegment(a);
  b = NormalizeSegment(b);
  return std::max(a.x, b.x) < std::min(a.y, b.y);
}

TSegment IntersectSegments(TSegment a, TSegment b) {
  a = NormalizeSegment(a);
  b = NormalizeSegment(b);
  return TSegment{std::max(a.x, b.x), std::min(a.y, b.y)};
}

bool RectsEqual(const TRect& a, const TRect& b) { return a == b; }

TRect NormalizeRect(const TRect& r) {
  return TRect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
               std::max(r.top, r.bottom)};
}

int32_t GetRectWidth(const TRect& r) { return std::max(0, r.right - r.left); }
int32_t GetRectHeight(const TRect& r) { return std::max(0, r.bottom - r.top); }

int32_t GetRectExtent(const TRect& r, int axis) {
  return axis == 0 ? r.right - r.left : axis == 1 ? r.bottom - r.top : 0;
}

TPoint GetRectCenter(const TRect& r) {
  return TPoint{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
}

TRect MoveRectTo(const TRect& r, int32_t x, int32_t y) {
  return TRect{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
}
TRect MoveRectToRect(const TRect& r, const TRect& other) { return MoveRectTo(r, other.left, other.top); }

TRect MoveRectOnAxis(const TRect& r, int axis, int32_t position) {
  if (axis == 0) return MoveRectTo(r, position, r.top);
  if (axis == 1) return MoveRectTo(r, r.left, position);
  return r;
}
TRect MoveRectToX(const TRect& r, int32_t x) { return MoveRectOnAxis(r, 0, x); }
TRect MoveRectToY(const TRect& r, int32_t y) { return MoveRectOnAxis(r, 1, y); }

TRect CenterRectOnPoint(const TRect& r, TPoint p) {
  const int32_t w = GetRectWidth(r), h = GetRectHeight(r);
  const int32_t l = p.x - w / 2, t = p.y - h / 2;
  return TRect{l, t, l + w, t + h};
}

TRect ExpandRect(const TRect& r, int32_t dx, int32_t dy) {
  return TRect{r.left - dx, r.top - dy, r.right + dx, r.bottom + dy};
}
TRect ShrinkRect(const TRect& r, int32_t dx, int32_t dy) { return ExpandRect(r, -dx, -dy); }
TRect EnlargeRect(const TRect& r, int32_t dw, int32_t dh) {
  return TRect{r.left, r.top, r.right + dw, r.bottom + dh};
}

TRect SetRectSize(const TRect& r, TPoint size) {
  return TRect{r.left, r.top, r.left + size.x, r.top + size.y};
}
TRect SetRectWidth(const TRect& r, int32_t width) { return SetRectExtent(r, 0, width); }
TRect SetRectHeight(const TRect& r, int32_t height) { return SetRectExtent(r, 1, height); }

TRect SetRectExtent(const TRect& r, int axis, int32_t length) {
  TRect out = r;
  if (axis == 0) out.right = r.left + length;
  else if (axis == 1) out.bottom = r.top + length;
  return out;
}

TRect InclusiveToExclusiveRect(const TRect& r) { return TRect{r.left, r.top, r.right + 1, r.bottom + 1}; }

bool IntersectRects(const TRect& a, const TRect& b, TRect& result) {
  result = TRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
  if (result.left >= result.right || result.top >= result.bottom) {
    result = TRect{};
    return false;
  }
  return true;
}

bool RectsOverlap(const TRect& a, const TRect& b) {
  TRect r;
  return IntersectRects(a, b, r);
}

TRect BoundingRect(const TRect& a, const TRect& b) {
  return TRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
}

bool RectContains(const TRect& outer, const TRect& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

TSegment GetRectSegment(const TRect& r, int axis) {
  if (axis == 0) return TSegment{r.left, r.right};
  if (axis == 1) return TSegment{r.top, r.bottom};
  return TSegment{0, 0};
}
TSegment GetRectHorzSegment(const TRect& r) { return GetRectSegment(r, 0); }
TSegment GetRectVertSegment(const TRect& r) { return GetRectSegment(r, 1); }

void SetRectSegment(TRect& r, TSegment s, int axis) {
  if (axis == 0) {
    r.left = s.x;
    r.right = s.y;
  } else if (axis == 1) {
    r.top = s.x;
    r.bottom = s.y;
  }
}

TRect WithRectSegment(const TRect& r, TSegment s, int axis) {
  TRect out = r;
  SetRectSegment(out, s, axis);
  return out;
}

double RectDistance(const TRect& a, const TRect& b) {
  TRect inter;
  if (IntersectRects(a, b, inter)) {
    const double s = static_cast<double>(std::min(GetRectWidth(a), GetRectWidth(b))) *
                     std::min(GetRectHeight(a), GetRectHeight(b));
    if (s == 0) return 1;
    const double o = static_cast<double>(GetRectWidth(inter)) * GetRectHeight(inter);
    return 1 - o / s;
  }
  auto gap = [](int32_t aLo, int32_t aHi, int32_t bLo, int32_t bHi) -> double {
    if (bLo >= aHi) return static_cast<double>(bLo) - aHi;
    if (bHi <= aLo) return -(static_cast<double>(aLo) - bHi);
    return 0;
  };
  const double dx = gap(a.left, a.right, b.left, b.right);
  const double dy = gap(a.top, a.bottom, b.top, b.bottom);
  return std::sqrt(dx * dx + dy * dy) + 1;
}

namespace {
TRect ScaleRect(const TRect& r, TPoint size, bool cover) {
  const int32_t w = GetRectWidth(r), h = GetRectHeight(r);
  if (size.x <= 0 || size.y <= 0) {
    const TPoint c{r.left + w / 2, r.top + h / 2};
    return TRect{c.x, c.y, c.x, c.y};
  }
  const float sx = static_cast<float>(w) / static_cast<float>(size.x);
  const float sy = static_cast<float>(h) / static_cast<float>(size.y);
  const float scale = cover ? std::max(sx, sy) : std::min(sx, sy);
  const auto nw = static_cast<int32_t>(std::nearbyint(static_cast<float>(size.x) * scale));
  const auto nh = static_cast<int32_t>(std::nearbyint(static_cast<float>(size.y) * scale));
  const int32_t l = r.left + (w - nw) / 2, t = r.top + (h - nh) / 2;
  return TRect{l, t, l + nw, t + nh};
}
}  // namespace

TRect FitRect(const TRect& r, TPoint size) { return ScaleRect(r, size, false); }
TRect CoverRect(const TRect& r, TPoint size) { return ScaleRect(r, size, true); }

}  // namespace kx
