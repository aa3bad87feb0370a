/*
 * Passes desktop queries and clipboard work to the platform services and settles what callers get
 * when a call fails. Reading falls back to a plain value, while copying text raises an error if
 * the clipboard cannot be opened. Both text functions close the clipboard after use.
 */
#include "controls/desktop.h"

#include "foundation/errors.h"
#include "foundation/utilities.h"
#include "platform/system_info.h"

namespace kx {

TPoint GetCursorPosSafe() {
  TPoint p;
  // A failed query gives (-1, -1).
  if (!platform::UiServices().GetCursorPos(p)) p = {-1, -1};
  return p;
}

TShiftState GetKeyboardShiftState() { return platform::UiServices().GetKeyboardShiftState(); }

void PostTextAsChars(platform::TWindowHandle window, std::string_view text) {
  auto& ui = platform::UiServices();
  // One post per byte, in order.
  for (char c : text) ui.PostChar(window, c);
}

TRect GetScreenRect(bool workArea) { return platform::UiServices().GetScreenRect(workArea); }

std::string GetWallpaperPath() {
  if (GetWindowsMajorVersion() <= 4) return {};
  return platform::UiServices().GetWallpaperPath();
}

// Does not open or empty the clipboard here, unlike CopyTextToClipboard.
void SetClipboardBuffer(uint32_t format, std::string_view bytes) {
  platform::UiServices().SetClipboardData(format, bytes);
}

void CopyTextToClipboard(std::string_view text) {
  auto& ui = platform::UiServices();
  if (!ui.OpenClipboard()) RaiseKxError("Не удалось открыть буфер обмена"_cp);
  ui.EmptyClipboard();
  ui.SetClipboardData(platform::kClipboardText, text);
  const uint32_t id = platform::kUserDefaultLocaleId;
  // Lowest byte first: 0x1234 would give 34 12 00 00. The view needs its explicit length because
  // the bytes may be zero.
  const char locale[4] = {static_cast<char>(id), static_cast<char>(id >> 8), static_cast<char>(id >> 16),
                          static_cast<char>(id >> 24)};
  ui.SetClipboardData(platform::kClipboardLocale, std::string_view(locale, 4));
  ui.CloseClipboard();
}

std::string GetClipboardText() {
  auto& ui = platform::UiServices();
  if (!ui.OpenClipboard()) return {};
  auto data = ui.GetClipboardData(platform::kClipboardText);
  ui.CloseClipboard();
  if (!data) return {};
  // Clipboard data can run past the text's terminator, so it is cut at the first zero byte.
  const auto zero = data->find('\0');
  if (zero != std::string::npos) data->resize(zero);
  return *data;
}

}  // namespace kx
