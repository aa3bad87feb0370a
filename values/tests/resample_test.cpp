/*
 * Checks the resampler from the inside out: filter kernels at known points, then the contributor
 * lists, then whole pixel buffers. The JPEG tests send a synthetic gradient through the encoder
 * and back, then give the decoder damaged input. Buffers hold four bytes per pixel, row after row
 * without padding, and colours are compared with tolerances because both paths lose precision.
 */
#include "values/resample.h"

#include <gtest/gtest.h>

#include <cmath>

#include "values/jpeg_codec.h"

namespace kx {
namespace {

TEST(Resample, FiltersHaveTheirKnownValues) {
  EXPECT_FLOAT_EQ(SinC(0), 1);
  // The first zero lies at 1, so the argument is scaled by pi; float pi misses that zero slightly,
  // hence the tolerance.
  EXPECT_NEAR(SinC(1), 0, 1e-6);
  EXPECT_FLOAT_EQ(Lanczos3Filter(0), 1);
  EXPECT_EQ(Lanczos3Filter(3), 0);
  EXPECT_NEAR(MitchellFilter(0), 16.0f / 18, 1e-6);  // (16/3)/6
  EXPECT_NEAR(MitchellFilter(1), 1.0f / 18, 1e-6);   // (7-12+16/3)/6
  EXPECT_EQ(MitchellFilter(2), 0);
}

TEST(Resample, ContributorsChooseTheFilterByScale) {
  // Same size: Mitchell of support 2 (centre weight 16/18, neighbours 1/18, mirrored at the edges).
  TContributorList same = BuildContributors(4, 4);
  ASSERT_EQ(same.size(), 4u);
  float sum = 0;
  for (const auto& c : same[1]) sum += c.Weight;
  EXPECT_NEAR(sum, 1.0f, 1e-5);
  for (const auto& c : same[0]) EXPECT_GE(c.Pixel, 0);
  // Halving: Lanczos-3 stretched by 1/scale, so far wider support.
  TContributorList half = BuildContributors(4, 2);
  // Halving stretches a support of 3 to 3 / 0.5 = 6 source pixels each side, which overhangs both
  // ends of a 4-pixel row, so both index bounds are checked below.
  EXPECT_GT(half[0].size(), same[0].size());
  for (const auto& list : half)
    for (const auto& c : list) {
      EXPECT_GE(c.Pixel, 0);
      EXPECT_LT(c.Pixel, 4);
    }
}

// The weights are not renormalised, so a flat colour may drift by a level or two (truncation included).
TEST(Resample, UniformColourStaysNearlyUniform) {
  std::vector<uint8_t> src(16 * 12 * 4);
  for (size_t i = 0; i < src.size(); i += 4) {
    // The channels differ by more than the tolerance of 3, so swapped channels would fail.
    src[i] = 10; src[i + 1] = 120; src[i + 2] = 250; src[i + 3] = 255;
  }
  for (auto [w, h] : {std::pair{4, 3}, std::pair{40, 30}}) {
    auto out = ResamplePixels(src.data(), 16, 12, w, h);
    ASSERT_EQ(out.size(), static_cast<size_t>(w * h * 4));
    for (size_t i = 0; i < out.size(); i += 4) {
      EXPECT_NEAR(out[i], 10, 3);
      EXPECT_NEAR(out[i + 1], 120, 3);
      EXPECT_NEAR(out[i + 2], 250, 3);
      EXPECT_NEAR(out[i + 3], 255, 3);
    }
  }
}

TEST(Jpeg, RoundTripsWithinATolerance) {
  const int w = 32, h = 24;
  std::vector<uint8_t> px(w * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(y * w + x) * 4];
      // The largest values are 31 * 8 = 248 and 23 * 10 = 230, so neither cast wraps.
      p[0] = static_cast<uint8_t>(x * 8);
      p[1] = static_cast<uint8_t>(y * 10);
      p[2] = 128;
      p[3] = 255;
    }
  std::string jpeg = EncodeJpeg(px.data(), w, h, 85);
  ASSERT_GT(jpeg.size(), 2u);
  // FF D8 is the JPEG start-of-image marker; without the cast a signed char would compare as -1.
  EXPECT_EQ(static_cast<uint8_t>(jpeg[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(jpeg[1]), 0xD8);
  TJpegPicture back = DecodeJpeg(jpeg);
  ASSERT_EQ(back.Width, w);
  ASSERT_EQ(back.Height, h);
  double err = 0;
  // JPEG carries no alpha, so every fourth byte is skipped and the mean is taken over w * h * 3
  // samples.
  for (size_t i = 0; i < px.size(); ++i)
    if (i % 4 != 3) err += std::abs(int(px[i]) - int(back.Pixels[i]));
  EXPECT_LT(err / (w * h * 3), 4.0);
}

TEST(Jpeg, DamagedStreamRaisesAClearError) {
  EXPECT_THROW(DecodeJpeg("not a jpeg"), EJpegError);
  std::vector<uint8_t> px(8 * 8 * 4, 200);
  std::string jpeg = EncodeJpeg(px.data(), 8, 8, 85);
  // Twenty bytes keep the start marker, so the decoder fails later than on plain text.
  EXPECT_THROW(DecodeJpeg(std::string_view(jpeg).substr(0, 20)), EJpegError);
}

}  // namespace
}  // namespace kx
