// The foundation's desktop helpers and every header of the window layer compile in one translation
// unit, and both speak of the same geometry and shift-state types.
#include "combined_headers.h"
#include "controls/desktop.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace kx {
namespace {

static_assert(std::is_same_v<decltype(GetCursorPosSafe()), decltype(platform::GetCursorPos())>);
static_assert(std::is_same_v<decltype(GetScreenRect(true)), decltype(platform::Screen().WorkAreaRect())>);
static_assert(std::is_same_v<decltype(GetKeyboardShiftState()), decltype(platform::GetShiftState())>);
static_assert(std::is_same_v<platform::TRegion, decltype(platform::TRegion(TRect{}))>);

TEST(CombinedHeaders, OneSetOfGeometryTypes) {
  // A rectangle the window layer builds is the one the foundation's desktop answers use.
  const TRect r = platform::Bounds(10, 20, 30, 40);
  EXPECT_EQ(r, (TRect{10, 20, 40, 60}));
  EXPECT_EQ(platform::IntersectRect(r, GetScreenRect(false)), r);
  EXPECT_EQ(ssShift | ssCtrl, 5u);
}

}  // namespace
}  // namespace kx
