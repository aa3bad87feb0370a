/*
 * Does the arithmetic for points, segments and rectangles, mostly returning new values;
 * IntersectRects and SetRectSegment write through a reference instead. Functions taking an axis do
 * the work for several horizontal and vertical variants, which just forward to them. Overlap and
 * distance tests build on IntersectRects, and FitRect and CoverRect share ScaleRect. The segment
 * overlap and intersection order their inputs first, whereas the rectangle functions take edges as
 * given, so a caller with reversed edges needs NormalizeRect beforehand.
 */
#include "foundation/geometry.h"

#include <algorithm>
#include <cmath>

namespace kx {

TPoint MakePoint(int32_t x, int32_t y) { return TPoint{x, y}; }
bool PointsEqual(TPoint a, TPoint b) { return a == b; }

double PointAngle(TPoint from, TPoint to) {
  // The x difference goes first and y is reversed because screen y grows downward: straight up
  // gives 0, right gives pi/2 and left gives -pi/2. Converting to double before subtracting avoids
  // integer overflow.
  return std::atan2(static_cast<double>(to.X) - from.X, static_cast<double>(from.Y) - to.Y);
}

double PointDistance(TPoint a, TPoint b) {
  return std::hypot(static_cast<double>(b.X) - a.X, static_cast<double>(b.Y) - a.Y);
}

TSegment NormalizeSegment(TSegment s) { return TSegment{std::min(s.X, s.Y), std::max(s.X, s.Y)}; }
int32_t GetSegmentLength(TSegment s) { return s.X > s.Y ? s.X - s.Y : s.Y - s.X; }
TSegment ShiftSegment(TSegment s, int32_t d) { return TSegment{s.X + d, s.Y + d}; }

bool SegmentsOverlap(TSegment a, TSegment b) {
  a = NormalizeSegment(a);
  b = NormalizeSegment(b);
  // The strict comparison leaves out touching segments: for (0, 5) and (5, 9) it tests 5 < 5. A
  // zero-length segment therefore overlaps nothing.
  return std::max(a.X, b.X) < std::min(a.Y, b.Y);
}

TSegment IntersectSegments(TSegment a, TSegment b) {
  a = NormalizeSegment(a);
  b = NormalizeSegment(b);
  // Disjoint segments give a reversed result: (0, 2) and (5, 9) yield (5, 2). GetSegmentLength
  // would report 3 for it, so test the order or SegmentsOverlap first.
  return TSegment{std::max(a.X, b.X), std::min(a.Y, b.Y)};
}

bool RectsEqual(const TRect& a, const TRect& b) { return a == b; }

TRect NormalizeRect(const TRect& r) {
  return TRect{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
               std::max(r.Top, r.Bottom)};
}

int32_t GetRectWidth(const TRect& r) { return std::max(0, r.Right - r.Left); }
int32_t GetRectHeight(const TRect& r) { return std::max(0, r.Bottom - r.Top); }

int32_t GetRectExtent(const TRect& r, int axis) {
  return axis == 0 ? r.Right - r.Left : axis == 1 ? r.Bottom - r.Top : 0;
}

TPoint GetRectCenter(const TRect& r) {
  // Adding half the extent avoids summing two large coordinates. Division drops the fraction, so
  // edges 0 and 5 give 2.
  return TPoint{r.Left + (r.Right - r.Left) / 2, r.Top + (r.Bottom - r.Top) / 2};
}

TRect MoveRectTo(const TRect& r, int32_t x, int32_t y) {
  // The raw edge differences are kept, not the clamped width and height, so a reversed rectangle
  // stays reversed.
  return TRect{x, y, x + (r.Right - r.Left), y + (r.Bottom - r.Top)};
}
TRect MoveRectToRect(const TRect& r, const TRect& other) { return MoveRectTo(r, other.Left, other.Top); }

TRect MoveRectOnAxis(const TRect& r, int axis, int32_t position) {
  if (axis == 0) return MoveRectTo(r, position, r.Top);
  if (axis == 1) return MoveRectTo(r, r.Left, position);
  return r;
}
TRect MoveRectToX(const TRect& r, int32_t x) { return MoveRectOnAxis(r, 0, x); }
TRect MoveRectToY(const TRect& r, int32_t y) { return MoveRectOnAxis(r, 1, y); }

TRect CenterRectOnPoint(const TRect& r, TPoint p) {
  // The clamped sizes make a reversed rectangle collapse to an empty one at p. A width of 5
  // centred on x = 10 spans 8 to 13.
  const int32_t w = GetRectWidth(r), h = GetRectHeight(r);
  const int32_t l = p.X - w / 2, t = p.Y - h / 2;
  return TRect{l, t, l + w, t + h};
}

// Negative amounts move the edges inward, which ShrinkRect relies on. Nothing stops them from
// crossing: 0..4 shrunk by 3 becomes 3..1.
TRect ExpandRect(const TRect& r, int32_t dx, int32_t dy) {
  return TRect{r.Left - dx, r.Top - dy, r.Right + dx, r.Bottom + dy};
}
TRect ShrinkRect(const TRect& r, int32_t dx, int32_t dy) { return ExpandRect(r, -dx, -dy); }
TRect EnlargeRect(const TRect& r, int32_t dw, int32_t dh) {
  return TRect{r.Left, r.Top, r.Right + dw, r.Bottom + dh};
}

TRect SetRectSize(const TRect& r, TPoint size) {
  return TRect{r.Left, r.Top, r.Left + size.X, r.Top + size.Y};
}
TRect SetRectWidth(const TRect& r, int32_t width) { return SetRectExtent(r, 0, width); }
TRect SetRectHeight(const TRect& r, int32_t height) { return SetRectExtent(r, 1, height); }

TRect SetRectExtent(const TRect& r, int axis, int32_t length) {
  TRect out = r;
  if (axis == 0) out.Right = r.Left + length;
  else if (axis == 1) out.Bottom = r.Top + length;
  return out;
}

TRect InclusiveToExclusiveRect(const TRect& r) { return TRect{r.Left, r.Top, r.Right + 1, r.Bottom + 1}; }

bool IntersectRects(const TRect& a, const TRect& b, TRect& result) {
  // The new rectangle is complete before it is assigned, so result may be the same object as a or
  // b.
  result = TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                 std::min(a.Bottom, b.Bottom)};
  if (result.Left >= result.Right || result.Top >= result.Bottom) {
    result = TRect{};
    return false;
  }
  return true;
}

bool RectsOverlap(const TRect& a, const TRect& b) {
  TRect r;
  return IntersectRects(a, b, r);
}

// Empty rectangles are not skipped: an all-zero one still pulls the bounds to the origin.
TRect BoundingRect(const TRect& a, const TRect& b) {
  return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
               std::max(a.Bottom, b.Bottom)};
}

bool RectContains(const TRect& outer, const TRect& inner) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}

TSegment GetRectSegment(const TRect& r, int axis) {
  if (axis == 0) return TSegment{r.Left, r.Right};
  if (axis == 1) return TSegment{r.Top, r.Bottom};
  return TSegment{0, 0};
}
TSegment GetRectHorzSegment(const TRect& r) { return GetRectSegment(r, 0); }
TSegment GetRectVertSegment(const TRect& r) { return GetRectSegment(r, 1); }

// Changes r in place and copies the segment's ends unordered, so a reversed segment gives reversed
// edges.
void SetRectSegment(TRect& r, TSegment s, int axis) {
  if (axis == 0) {
    r.Left = s.X;
    r.Right = s.Y;
  } else if (axis == 1) {
    r.Top = s.X;
    r.Bottom = s.Y;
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
    // The smaller width times the smaller height is the largest overlap possible. Two 10 by 10
    // rectangles shifted by 5 on one axis share 50 of 100, giving 0.5.
    const double s = static_cast<double>(std::min(GetRectWidth(a), GetRectWidth(b))) *
                     std::min(GetRectHeight(a), GetRectHeight(b));
    if (s == 0) return 1;
    const double o = static_cast<double>(GetRectWidth(inter)) * GetRectHeight(inter);
    return 1 - o / s;
  }
  // Gap between two ranges on one axis, 0 when they overlap or touch. Its sign shows the side but
  // vanishes in the squaring below.
  auto gap = [](int32_t aLo, int32_t aHi, int32_t bLo, int32_t bHi) -> double {
    if (bLo >= aHi) return static_cast<double>(bLo) - aHi;
    if (bHi <= aLo) return -(static_cast<double>(aLo) - bHi);
    return 0;
  };
  const double dx = gap(a.Left, a.Right, b.Left, b.Right);
  const double dy = gap(a.Top, a.Bottom, b.Top, b.Bottom);
  // Gaps of 3 and 4 give 5 + 1 = 6. Adding 1 ranks touching rectangles, at exactly 1, behind all
  // overlapping ones.
  return std::sqrt(dx * dx + dy * dy) + 1;
}

namespace {
TRect ScaleRect(const TRect& r, TPoint size, bool cover) {
  const int32_t w = GetRectWidth(r), h = GetRectHeight(r);
  // Leaves before the divisions below, which need positive sides.
  if (size.X <= 0 || size.Y <= 0) {
    const TPoint c{r.Left + w / 2, r.Top + h / 2};
    return TRect{c.X, c.Y, c.X, c.Y};
  }
  const float sx = static_cast<float>(w) / static_cast<float>(size.X);
  const float sy = static_cast<float>(h) / static_cast<float>(size.Y);
  // The smaller ratio keeps both sides inside r, the larger one fills it. For r of 100 by 50 and a
  // size of 200 by 200 the ratios are 0.5 and 0.25: fitting gives 50 by 50, covering 100 by 100.
  const float scale = cover ? std::max(sx, sy) : std::min(sx, sy);
  const auto nw = static_cast<int32_t>(std::nearbyint(static_cast<float>(size.X) * scale));
  const auto nh = static_cast<int32_t>(std::nearbyint(static_cast<float>(size.Y) * scale));
  // When covering, the difference can be negative, which moves the corner outside r: in that
  // example the top lies 25 above it.
  const int32_t l = r.Left + (w - nw) / 2, t = r.Top + (h - nh) / 2;
  return TRect{l, t, l + nw, t + nh};
}
}  // namespace

TRect FitRect(const TRect& r, TPoint size) { return ScaleRect(r, size, false); }
TRect CoverRect(const TRect& r, TPoint size) { return ScaleRect(r, size, true); }

}  // namespace kx
