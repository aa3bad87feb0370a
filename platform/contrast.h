#pragma once
// The readability measure of two colours.
#include "platform/color.h"

namespace kx::platform {

// The contrast ratio of two colours as readability guidelines define it: (L1 + 0.05) / (L2 + 0.05) of
// their relative luminances (sRGB), the lighter over the darker; 1 to 21. Text wants at least 4.5.
double ContrastRatio(TColor a, TColor b);

}  // namespace kx::platform
