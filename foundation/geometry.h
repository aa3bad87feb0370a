#pragma once
// Points, segments and rectangles of 32-bit integers. A segment is a point read as (start, end) on one
// axis; a rectangle is (left, top, right, bottom) with right and bottom exclusive. An axis argument is
// 0 for horizontal and 1 for vertical; any other axis leaves a rectangle unchanged or gives 0.
#include <cstdint>

#include "platform/geometry_types.h"

namespace kx {

using TSegment = TPoint;  // (start, end)


inline TRect MakeRect(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }

// Points and segments.
TPoint MakePoint(int32_t x, int32_t y);
bool PointsEqual(TPoint a, TPoint b);
// Angle of the direction from `from` to `to` in radians: 0 points up the screen, growing clockwise.
double PointAngle(TPoint from, TPoint to);
double PointDistance(TPoint a, TPoint b);
TSegment NormalizeSegment(TSegment s);
int32_t GetSegmentLength(TSegment s);
TSegment ShiftSegment(TSegment s, int32_t d);
// Touching segments do not overlap.
bool SegmentsOverlap(TSegment a, TSegment b);
TSegment IntersectSegments(TSegment a, TSegment b);

// Rectangles.
bool RectsEqual(const TRect& a, const TRect& b);
TRect NormalizeRect(const TRect& r);
int32_t GetRectWidth(const TRect& r);   // never below 0
int32_t GetRectHeight(const TRect& r);  // never below 0
int32_t GetRectExtent(const TRect& r, int axis);  // may be negative; 0 for another axis
TPoint GetRectCenter(const TRect& r);
TRect MoveRectTo(const TRect& r, int32_t x, int32_t y);
TRect MoveRectToRect(const TRect& r, const TRect& other);
TRect MoveRectOnAxis(const TRect& r, int axis, int32_t position);
TRect MoveRectToX(const TRect& r, int32_t x);
TRect MoveRectToY(const TRect& r, int32_t y);
TRect CenterRectOnPoint(const TRect& r, TPoint p);
TRect ExpandRect(const TRect& r, int32_t dx, int32_t dy);
TRect ShrinkRect(const TRect& r, int32_t dx, int32_t dy);
TRect EnlargeRect(const TRect& r, int32_t dw, int32_t dh);
TRect SetRectSize(const TRect& r, TPoint size);
TRect SetRectWidth(const TRect& r, int32_t width);
TRect SetRectHeight(const TRect& r, int32_t height);
TRect SetRectExtent(const TRect& r, int axis, int32_t length);
TRect InclusiveToExclusiveRect(const TRect& r);
bool RectsOverlap(const TRect& a, const TRect& b);
// The intersection; false (and an all-zero rectangle) when it is empty.
bool IntersectRects(const TRect& a, const TRect& b, TRect& result);
TRect BoundingRect(const TRect& a, const TRect& b);
// Edges included.
bool RectContains(const TRect& outer, const TRect& inner);
TSegment GetRectSegment(const TRect& r, int axis);
TSegment GetRectHorzSegment(const TRect& r);
TSegment GetRectVertSegment(const TRect& r);
void SetRectSegment(TRect& r, TSegment s, int axis);
TRect WithRectSegment(const TRect& r, TSegment s, int axis);
// 0..1 for overlapping rectangles (0 = one covers the other's size fully), >= 1 for disjoint ones
// (1 + the distance of their gaps).
double RectDistance(const TRect& a, const TRect& b);
// A rectangle of the proportions of `size`, scaled to fit inside (or to cover) r and centred in it.
// A size with a non-positive side gives an empty rectangle at r's centre.
TRect FitRect(const TRect& r, TPoint size);
TRect CoverRect(const TRect& r, TPoint size);

}  // namespace kx
