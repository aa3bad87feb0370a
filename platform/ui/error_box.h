#pragma once
// A message box for a program that has no windows of its own (a helper program reporting why it stops):
// shown only when a display is there, without starting the window layer. Texts are Windows-1251.
#include <string_view>

namespace kx::platform {

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool DisplayAvailable();
// Shows an error box with one OK button and waits for it; false when no box could be shown.
bool ShowStandaloneErrorBox(std::string_view cp1251Caption, std::string_view cp1251Text);

}  // namespace kx::platform
