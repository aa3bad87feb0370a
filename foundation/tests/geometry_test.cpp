/*
 * Checks the integer geometry helpers on segments, points and rectangles with small values that
 * can be worked out by hand. Segments and rectangles exclude their far edge, so shapes that only
 * touch don't overlap. Axis arguments use 0 for x and 1 for y.
 */
#include "foundation/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kx {
namespace {

TEST(Geometry, SegmentsTouchingDoNotOverlap) {
  EXPECT_FALSE(SegmentsOverlap({0, 5}, {5, 9}));
  // The ends may come in either order: {5, 0} is treated as 0 to 5, which meets 3 to 9 in 3 to 5.
  EXPECT_TRUE(SegmentsOverlap({5, 0}, {3, 9}));
  EXPECT_EQ(IntersectSegments({5, 0}, {3, 9}), (TSegment{3, 5}));
  EXPECT_EQ(GetSegmentLength({7, 2}), 5);
}

TEST(Geometry, PointAngleIsZeroUpAndGrowsClockwise) {
  const TPoint o{10, 10};
  // y grows downward, so a smaller y lies above the origin point.
  EXPECT_DOUBLE_EQ(PointAngle(o, {10, 0}), 0);
  EXPECT_DOUBLE_EQ(PointAngle(o, {20, 10}), std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(PointAngle(o, {10, 20}), std::numbers::pi);
  EXPECT_DOUBLE_EQ(PointDistance({0, 0}, {3, 4}), 5);
}

TEST(Geometry, RectDistance) {
  // 3 apart on x, overlapping on y.
  EXPECT_DOUBLE_EQ(RectDistance({0, 0, 10, 10}, {13, 2, 20, 8}), 4);
  // Swapping the arguments gives the same distance, 3 + 1 = 4.
  EXPECT_DOUBLE_EQ(RectDistance({13, 2, 20, 8}, {0, 0, 10, 10}), 4);
  EXPECT_DOUBLE_EQ(RectDistance({0, 0, 10, 10}, {13, 14, 20, 20}), 6);  // sqrt(9 + 16) + 1
  EXPECT_DOUBLE_EQ(RectDistance({0, 0, 10, 10}, {2, 2, 4, 4}), 0);      // inside: full overlap
  // Overlapping rectangles score below 1: half of the area is shared, giving 1 - 50/100 = 0.5.
  EXPECT_DOUBLE_EQ(RectDistance({0, 0, 10, 10}, {5, 0, 15, 10}), 0.5);
}

TEST(Geometry, FitAndCoverKeepProportionsAndCentre) {
  const TRect r{0, 0, 100, 50};
  // The smaller scale wins, min(100/10, 50/10) = 5, giving 50 x 50 centred between x 25 and 75.
  EXPECT_EQ(FitRect(r, {10, 10}), (TRect{25, 0, 75, 50}));
  // The larger scale, 10, gives 100 x 100, which sticks out by 25 above and below.
  EXPECT_EQ(CoverRect(r, {10, 10}), (TRect{0, -25, 100, 75}));
  EXPECT_EQ(FitRect(r, {0, 10}), (TRect{50, 25, 50, 25}));  // degenerate size, no division by zero
}

TEST(Geometry, RectangleHelpers) {
  const TRect r{10, 20, 30, 60};
  EXPECT_EQ(GetRectCenter(r), (TPoint{20, 40}));
  EXPECT_EQ(GetRectCenter(TRect{0, 0, -3, -3}), (TPoint{-1, -1}));  // divides toward zero
  // The width of an inverted rectangle is cut to 0, while the extent below keeps its sign, 1 - 5 =
  // -4.
  EXPECT_EQ(GetRectWidth(TRect{5, 0, 1, 0}), 0);
  EXPECT_EQ(GetRectExtent(TRect{5, 0, 1, 0}, 0), -4);
  EXPECT_EQ(GetRectExtent(r, 2), 0);
  EXPECT_EQ(MoveRectTo(r, 0, 0), (TRect{0, 0, 20, 40}));
  EXPECT_EQ(MoveRectOnAxis(r, 1, 0), (TRect{10, 0, 30, 40}));
  // An unknown axis leaves the rectangle unchanged.
  EXPECT_EQ(MoveRectOnAxis(r, 5, 0), r);
  EXPECT_EQ(CenterRectOnPoint(r, {0, 0}), (TRect{-10, -20, 10, 20}));
  EXPECT_EQ(ExpandRect(r, 1, 2), (TRect{9, 18, 31, 62}));
  EXPECT_EQ(ShrinkRect(r, 1, 2), (TRect{11, 22, 29, 58}));
  EXPECT_EQ(SetRectExtent(r, 0, 5), (TRect{10, 20, 15, 60}));
  EXPECT_EQ(InclusiveToExclusiveRect(r), (TRect{10, 20, 31, 61}));
  TRect i;
  EXPECT_TRUE(IntersectRects(r, {25, 0, 40, 30}, i));
  EXPECT_EQ(i, (TRect{25, 20, 30, 30}));
  EXPECT_FALSE(IntersectRects(r, {30, 0, 40, 30}, i));  // touching
  // On failure the output is reset, so the result of the earlier call doesn't linger.
  EXPECT_EQ(i, TRect{});
  EXPECT_EQ(BoundingRect(r, {0, 0, 1, 1}), (TRect{0, 0, 30, 60}));
  EXPECT_TRUE(RectContains(r, r));
  EXPECT_FALSE(RectContains(r, {9, 20, 30, 60}));
  EXPECT_EQ(GetRectVertSegment(r), (TSegment{20, 60}));
  EXPECT_EQ(WithRectSegment(r, {1, 2}, 0), (TRect{1, 20, 2, 60}));
  EXPECT_EQ(NormalizeRect({5, 6, 1, 2}), (TRect{1, 2, 5, 6}));
}

}  // namespace
}  // namespace kx
