#pragma once
// Where a shown thing stands, for a driven walk through the program (tools/kx_walk.sh): with
// KX_FORM_PLACES naming a file, WriteWalkPlace appends a line "caption<TAB>left top width height" (screen
// pixels, the caption in the program's code page). Nothing without it. Forms write their captions
// (controls/kx_form.cpp), menus their items (controls/kx_menu.cpp).
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/geometry_types.h"

namespace kx {

inline void WriteWalkPlace(std::string_view caption, const TRect& screen) {
  const char* file = std::getenv("KX_FORM_PLACES");
  if (!file || !*file) return;
  if (FILE* out = std::fopen(file, "a")) {
    std::fprintf(out, "%.*s\t%d %d %d %d\n", static_cast<int>(caption.size()), caption.data(), screen.Left,
                 screen.Top, screen.Width(), screen.Height());
    std::fclose(out);
  }
}

}  // namespace kx
