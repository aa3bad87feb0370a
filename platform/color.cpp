/*
 * Resolves system colour entries to plain RGB and does per-channel arithmetic on colours. The
 * arithmetic reads the bytes as they stand, so a system colour has to pass through ColorToRGB
 * first; otherwise clBtnFace, for one, counts as red 15.
 */
#include "platform/color.h"

#include <cmath>

namespace kx::platform {

TColor ColorToRGB(TColor c) {
  // The system colour table (a light classic scheme).
  static constexpr TColor kSystem[31] = {
      RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219),
      RGB(240, 240, 240), RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),
      RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(180, 180, 180), RGB(244, 247, 252),
      RGB(171, 171, 171), RGB(51, 153, 255),  RGB(255, 255, 255), RGB(240, 240, 240),
      RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(67, 78, 84),
      RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),
      RGB(255, 255, 225), RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234),
      RGB(215, 228, 242), RGB(51, 153, 255),  RGB(240, 240, 240)};
  // These two lack the system bit, so the final mask would turn clNone into white.
  if (c == clNone || c == clDefault) return clBlack;
  if (c & kSystemColorBit) {
    // The index follows the cl constants. Slot 25 has no named constant but keeps clHotLight at
    // 26.
    const int index = c & 0xFF;
    return index < 31 ? kSystem[index] : clBlack;
  }
  return c & 0xFFFFFF;
}

TColor ShiftColor(TColor color, int delta) {
  return RGB(ClampByte(GetRValue(color) + delta), ClampByte(GetGValue(color) + delta),
             ClampByte(GetBValue(color) + delta));
}

// The factors add up to 1, so white stays 255. Pure green gives 127.5, which rounds to 128.
uint8_t GetColorBrightness(TColor color) {
  const double v = 0.3 * GetRValue(color) + 0.5 * GetGValue(color) + 0.2 * GetBValue(color);
  return ClampByte(static_cast<int>(std::nearbyint(v)));
}

TColor BlendColors(TColor a, TColor b, int weight) {
  const auto ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  uint32_t r = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t x = (ua >> shift) & 0xFF, y = (ub >> shift) & 0xFF;
    // Each product is truncated separately, so two bytes of 255 at weight 128 give 127 + 127 =
    // 254, where MixColors gives 255. The top byte is blended too.
    const uint32_t v = ((256 - weight) * x) / 256 + (weight * y) / 256;
    r |= (v & 0xFF) << shift;
  }
  return static_cast<TColor>(r);
}

TColor MixColors(TColor a, TColor b, int weight) {
  auto mix = [weight](int x, int y) { return (x * (256 - weight) + y * weight) / 256; };
  return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b)));
}

// Hue is a circle of 255 steps: a third is 85, a sixth 42.5. Hue 0, lightness 128, saturation 255
// give m2 = 254.5 and m1 = 1.5, hence the bytes 254, 2, 2.
TRGBBytes HLSToRGB(uint8_t hue, uint8_t lightness, uint8_t saturation) {
  const double l = lightness, s = saturation;
  if (saturation == 0) return {lightness, lightness, lightness};
  const double m2 = l <= 127.5 ? (l * (s + 255) + 127.5) / 255 : l + s - (l * s + 127.5) / 255;
  const double m1 = 2 * l - m2;
  auto value = [&](double x) {
    // The offsets of 85 leave the circle by less than one turn, so one correction is enough.
    if (x < 0) x += 255;
    else if (x > 255) x -= 255;
    double v;
    if (x < 42.5) v = m1 + ((m2 - m1) * x + 21.25) / 42.5;
    else if (x < 127.5) v = m2;
    else if (x < 170) v = m1 + ((m2 - m1) * (170 - x) + 21.25) / 42.5;
    else v = m1;
    return ClampByte(static_cast<int>(std::nearbyint(v)));
  };
  const double h = hue;
  return {value(h + 85), value(h), value(h - 85)};
}

}  // namespace kx::platform
