#pragma once
// The desktop questions controls and the program ask: the mouse position, the keys held, the screen and
// its work area, the wallpaper, text posted to a window as typed characters, and the clipboard. Answered
// through the installed desktop services (platform/ui_services.h), so tests put a fake in their place.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui_services.h"

namespace kx {

TPoint GetCursorPosSafe();
TShiftState GetKeyboardShiftState();
void PostTextAsChars(platform::TWindowHandle window, std::string_view text);
TRect GetScreenRect(bool workArea);
// The wallpaper file on platform versions above 4, else empty.
std::string GetWallpaperPath();
void SetClipboardBuffer(uint32_t format, std::string_view bytes);
// Puts the text and, as the locale format, the user's default locale id (4 bytes, little-endian).
void CopyTextToClipboard(std::string_view text);
std::string GetClipboardText();

}  // namespace kx
