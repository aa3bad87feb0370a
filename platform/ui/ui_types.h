#pragma once
// Plain value types of the window layer: cursor shapes, mouse buttons and rectangle helpers; points,
// rectangles and shift states come from platform/geometry_types.h, colours from platform/color.h and the
// error the layer raises from platform/ui_error.h. Coordinates are whole pixels; a rectangle includes its
// left and top edges and excludes its right and bottom edges.
#include <algorithm>
#include <cstdint>

#include "platform/color.h"
#include "platform/geometry_types.h"
#include "platform/ui_error.h"

namespace kx::platform {

inline TRect Rect(int l, int t, int r, int b) { return {l, t, r, b}; }
inline TRect Bounds(int l, int t, int w, int h) { return {l, t, l + w, t + h}; }
inline TPoint Point(int x, int y) { return {x, y}; }
// Intersection; an empty rectangle (all zero) when they do not meet.
inline TRect IntersectRect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  return r.IsEmpty() ? TRect{} : r;
}
// The smallest rectangle holding both; an empty one counts as absent.
inline TRect UnionRect(const TRect& a, const TRect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using enum TMouseButton;

// Mouse cursor shapes (the numbering follows the usual values so stored numbers keep their meaning).
using TCursor = int16_t;
inline constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4,
                         crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9,
                         crUpArrow = -10, crHourGlass = -11, crDrag = -12, crNoDrop = -13,
                         crHSplit = -14, crVSplit = -15, crNo = -18, crAppStart = -19, crHelp = -20,
                         crHandPoint = -21, crSizeAll = -22;

}  // namespace kx::platform
