/*
 * Checks that the desktop functions for cursor, shift state, wallpaper and clipboard ask whichever
 * UI services are installed at the moment of the call. The headless defaults answer first, then a
 * fake installed for one block, then the defaults again. Clipboard contents belong to the services
 * object, so the text is empty inside the block and back after it.
 */
#include "controls/desktop.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace kx {
namespace {

class TFakeUi : public platform::THeadlessUiServices {
 public:
  bool GetCursorPos(TPoint& p) override {
    p = {5, 6};
    return true;
  }
  TShiftState GetKeyboardShiftState() override { return ssShift | ssCtrl; }
  std::string GetWallpaperPath() override { return "/pics/w.png"; }
};

TEST(Desktop, QuestionsGoThroughTheInstalledServices) {
  EXPECT_EQ(GetCursorPosSafe(), (TPoint{-1, -1}));
  EXPECT_EQ(GetKeyboardShiftState(), 0);
  EXPECT_EQ(GetScreenRect(true), (TRect{0, 0, 1024, 768}));
  EXPECT_EQ(GetWallpaperPath(), "");

  int window = 0;
  PostTextAsChars(&window, "ab");
  EXPECT_EQ(platform::HeadlessUiServices().PostedChars(&window), "ab");

  CopyTextToClipboard("Привет"_cp);
  EXPECT_EQ(GetClipboardText(), "Привет"_cp);
  EXPECT_EQ(platform::UiServices().GetClipboardData(platform::kClipboardLocale), std::string("\x19\x04\0\0", 4));
  // Five bytes are stored, but reading as text stops at the zero byte.
  SetClipboardBuffer(platform::kClipboardText, std::string("ab\0cd", 5));
  EXPECT_EQ(GetClipboardText(), "ab");

  TFakeUi fake;
  {
    platform::TScopedUiServices installed(&fake);
    EXPECT_EQ(GetCursorPosSafe(), (TPoint{5, 6}));
    EXPECT_EQ(GetKeyboardShiftState(), ssShift | ssCtrl);
    EXPECT_EQ(GetWallpaperPath(), "/pics/w.png");
    EXPECT_EQ(GetClipboardText(), "");
  }
  EXPECT_EQ(GetClipboardText(), "ab");
}

}  // namespace
}  // namespace kx
