// The one set of colour helpers every layer shares.
#include "platform/color.h"

#include <gtest/gtest.h>

namespace kx::platform {
namespace {

TEST(Color, SystemColoursResolveThroughTheTableAndOthersLoseTheirFlagByte) {
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
  EXPECT_EQ(ColorToRGB(clInfoBk), RGB(255, 255, 225));
  EXPECT_EQ(ColorToRGB(kSystemColorBit | 31), clBlack);  // beyond the table
  EXPECT_EQ(ColorToRGB(clNone), clBlack);
  EXPECT_EQ(ColorToRGB(clDefault), clBlack);
  EXPECT_EQ(ColorToRGB(static_cast<TColor>(0x40123456)), 0x123456);
}

TEST(Color, BlendRoundsEachTermAndMixRoundsTheSumOnce) {
  struct Case {
    TColor a, b;
    int weight;
    TColor blended, mixed;
  } cases[] = {
      {RGB(1, 1, 1), RGB(1, 1, 1), 128, RGB(0, 0, 0), RGB(1, 1, 1)},
      {RGB(255, 255, 255), RGB(192, 192, 192), 100, RGB(230, 230, 230), RGB(230, 230, 230)},
      {RGB(10, 20, 30), RGB(200, 100, 0), 0, RGB(10, 20, 30), RGB(10, 20, 30)},
      {RGB(10, 20, 30), RGB(200, 100, 0), 256, RGB(200, 100, 0), RGB(200, 100, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlendColors(c.a, c.b, c.weight), c.blended) << c.weight;
    EXPECT_EQ(MixColors(c.a, c.b, c.weight), c.mixed) << c.weight;
  }
  // The flag byte: blended with the rest, dropped by the mix.
  EXPECT_EQ(BlendColors(static_cast<TColor>(0x80000000u), 0, 128), 0x40000000);
  EXPECT_EQ(MixColors(static_cast<TColor>(0x80FFFFFFu), clWhite, 128), clWhite);
}

}  // namespace
}  // namespace kx::platform
