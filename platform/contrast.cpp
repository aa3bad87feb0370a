/*
 * Computes a contrast ratio by undoing the sRGB curve of each channel and weighing the linear
 * values into a luminance.
 */
#include "platform/contrast.h"

#include <algorithm>
#include <cmath>

namespace kx::platform {

namespace {

double RelativeLuminance(TColor c) {
  auto channel = [](int v) {
    const double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) + 0.0722 * channel(GetBValue(c));
}

}  // namespace

double ContrastRatio(TColor a, TColor b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  // The argument order does not matter: black and white give 1.05 / 0.05 = 21 either way.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace kx::platform
