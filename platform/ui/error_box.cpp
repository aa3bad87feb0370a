/*
 * Converts the caption and text to UTF-8 and shows them in an SDL message box, after checking the
 * environment for a display.
 */
#include "platform/ui/error_box.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "platform/codepage.h"

namespace kx::platform {

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as no display.
    if (v != nullptr && *v != 0) return true;
  }
  return false;
}

bool ShowStandaloneErrorBox(std::string_view cp1251Caption, std::string_view cp1251Text) {
  if (!DisplayAvailable()) return false;
  const std::string caption = Cp1251ToUtf8(cp1251Caption), text = Cp1251ToUtf8(cp1251Text);
  // SDL shows a simple message box without being initialised.
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr) == 0;
}

}  // namespace kx::platform
