#pragma once
// What the lower layers may ask of the desktop: the mouse position, the keys held down, the screen size,
// posting typed characters to a window, the wallpaper, the clipboard, a message box and letting pending
// window messages run. The answers come from one
// settable implementation: the headless one below (always present; used by tests and until the window
// layer starts), or the window layer's own, installed with SetUiServices at its start.
//
// The headless answers: the mouse position is unknown, no key is held, the screen is 1024 x 768 (the
// work area the same), posted characters are collected per window, there is no wallpaper, and the
// clipboard is kept in memory (so text put on it can be read back), message boxes are answered from a
// script of answers that a test queues (and recorded), and "let messages run" is counted.
//
// Clipboard data are byte strings per format number; text (kClipboardText) is Windows-1251 without a
// terminating zero. UiServices() and SetUiServices may be called from any thread; the implementation
// decides whether its operations are.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry_types.h"
#include "platform/scoped_seam.h"

namespace kx::platform {

// Clipboard formats the program uses, by their fixed numbers: 1 plain single-byte text, 16 the locale
// id of that text.
inline constexpr uint32_t kClipboardText = 1;     // CF_TEXT
inline constexpr uint32_t kClipboardLocale = 16;  // CF_LOCALE: a 4-byte locale id
// The user's default locale id (Russian).
inline constexpr uint32_t kUserDefaultLocaleId = 0x0419;

// Message box buttons and icons (flags, as stored in forms and passed by scripts) and the answers.
inline constexpr uint32_t MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3,
                          MB_YESNO = 4, MB_RETRYCANCEL = 5, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
                          MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;
// The answer of the first button of a set of buttons (flags & 0xF): what Enter picks.
int FirstButtonAnswer(uint32_t flags);

// An opaque window of the window layer.
using TWindowHandle = void*;

class IUiServices {
 public:
  virtual ~IUiServices() = default;

  // The mouse position on the screen; false when it cannot be known.
  virtual bool GetCursorPos(TPoint& pos) = 0;
  virtual TShiftState GetKeyboardShiftState() = 0;
  // Queues one character message for the window.
  virtual void PostChar(TWindowHandle window, char c) = 0;
  // The desktop work area (workArea true) or the whole primary screen.
  virtual TRect GetScreenRect(bool workArea) = 0;
  // The desktop wallpaper file (Windows-1251 path), empty when there is none.
  virtual std::string GetWallpaperPath() = 0;

  // Clipboard: open, empty (drops every format), put data, read data, close.
  virtual bool OpenClipboard() = 0;
  virtual void CloseClipboard() = 0;
  virtual void EmptyClipboard() = 0;
  virtual void SetClipboardData(uint32_t format, std::string_view bytes) = 0;
  virtual std::optional<std::string> GetClipboardData(uint32_t format) = 0;

  // Asks the user (text and caption Windows-1251; flags MB_*); answers the button pressed (ID*).
  virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) = 0;
  // Lets the window messages that are pending run (the user interface stays alive in long work).
  virtual void ProcessMessages() = 0;
};

// A message box as it was asked (recorded by the headless services).
struct TAskedMessageBox {
  std::string Text, Caption;
  uint32_t Flags = 0;
  int Answer = 0;
};

class THeadlessUiServices : public IUiServices {
 public:
  bool GetCursorPos(TPoint& pos) override;
  TShiftState GetKeyboardShiftState() override { return 0; }
  void PostChar(TWindowHandle window, char c) override;
  TRect GetScreenRect(bool workArea) override;
  std::string GetWallpaperPath() override { return {}; }
  bool OpenClipboard() override { return true; }
  void CloseClipboard() override {}
  void EmptyClipboard() override;
  void SetClipboardData(uint32_t format, std::string_view bytes) override;
  std::optional<std::string> GetClipboardData(uint32_t format) override;
  // Answers the next scripted answer; with none left, the first button's (FirstButtonAnswer).
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
  void ProcessMessages() override;

  // The characters posted to a window so far (for tests).
  std::string PostedChars(TWindowHandle window);
  // Queues the answer of a coming message box; every box asked is recorded, oldest first.
  void ScriptMessageBoxAnswer(int answer);
  std::vector<TAskedMessageBox> AskedMessageBoxes();
  int ProcessMessagesCalls();
  // Forgets the script, the recorded boxes and the count.
  void ResetScript();

 private:
  std::mutex lock_;
  std::deque<int> answers_;
  std::vector<TAskedMessageBox> asked_;
  int processCalls_ = 0;
  std::map<uint32_t, std::string> clipboard_;
  std::map<TWindowHandle, std::string> posted_;
};

// The services in use: the installed ones, or the headless ones.
IUiServices& UiServices();
// Installs services (not owned; they must outlive their use); nullptr returns to the headless ones. Gives
// back the services it replaces (nullptr: the headless ones).
IUiServices* SetUiServices(IUiServices* services);
// Services installed for a scope (tests).
using TScopedUiServices = TScopedSeam<IUiServices*, &SetUiServices>;
// The headless services (one for the process).
THeadlessUiServices& HeadlessUiServices();

}  // namespace kx::platform
