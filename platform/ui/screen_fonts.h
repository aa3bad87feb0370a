#pragma once
// The fonts the screen offers: the installed font families (fontconfig through Pango).
#include <string>
#include <vector>

namespace kx::platform {

// The family names (Windows-1251), sorted without regard to case, each once.
std::vector<std::string> ScreenFonts();

}  // namespace kx::platform
