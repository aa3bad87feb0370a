// The one set of colour helpers every layer shares.
#include "platform/color.h"
#include "platform/contrast.h"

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

TEST(Color, ContrastRatioMeasuresTheLighterOverTheDarker) {
  struct Case {
    TColor a, b;
    double ratio;
  } cases[] = {
      {clWhite, clBlack, 21.0},
      {clBlack, clWhite, 21.0},
      {RGB(0x76, 0x76, 0x76), clWhite, 4.54},  // the lightest grey that passes on white
      {RGB(0x77, 0x77, 0x77), clWhite, 4.48},
      {RGB(0xD0, 0xD0, 0xD0), clWhite, 1.54},
      {RGB(0x12, 0x34, 0x56), RGB(0x12, 0x34, 0x56), 1.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.01) << std::hex << c.a << " " << c.b;
  // Only red, green and blue count: a flag byte changes nothing.
  EXPECT_NEAR(ContrastRatio(static_cast<TColor>(0x80FFFFFFu), clBlack), 21.0, 1e-9);
}

}  // namespace
}  // namespace kx::platform
