#pragma once
// The SDL2 back end: real windows on the desktop. Each top-level form is an SDL window showing its
// image; each popup (menu, drop-down, hint, notice) is a borderless window of its own that the window
// manager leaves alone, so it may reach past the window it belongs to; its shadow is drawn into the
// windows of the program below it. Keys are mapped by physical position to virtual-key codes, so
// shortcuts work in any keyboard layout; typed text arrives as UTF-8 and reaches controls as
// Windows-1251 characters, except what a key makes while Ctrl or Alt is held (AltGr excepted).
#include <map>
#include <memory>

#include "platform/ui/backend.h"
#include "platform/ui/graphics.h"

namespace kx::platform {

class TWinControl;

class TSdlBackend : public TBackend {
 public:
  TSdlBackend();  // raises EUiError when no display can be opened
  ~TSdlBackend() override;

  bool IsHeadless() const override { return false; }
  uint64_t NowMs() override;
  bool PollEvent(TInputEvent& e) override;
  void WaitEvents(int timeoutMs) override;
  void Wake() override;
  TRect ScreenRect() override;
  TRect WorkArea() override;
  void WindowCreated(TNativeWindow& w) override;
  void WindowDestroyed(TNativeWindow& w) override;
  void WindowShown(TNativeWindow& w, bool shown) override;
  void WindowBoundsChanged(TNativeWindow& w) override;
  void WindowTitleChanged(TNativeWindow& w) override;
  void MinimizeWindow(TNativeWindow& w, bool minimized) override;
  bool RestoreWindow(TNativeWindow& w) override;
  void RaiseWindow(TNativeWindow& w) override;
  void Present() override;
  void SetCursorShape(TCursor c) override;
  void MouseCaptured(bool captured) override;
  std::string ClipboardText() override;
  void SetClipboardText(const std::string& cp1251) override;
  // On X the picture is offered to every program as "image/png" (platform/ui/x11_clipboard.h); on
  // another video driver it stays with the program, as in the base.
  void SetClipboardImage(const std::string& png) override;
  std::string ClipboardImage() override;
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
  bool PopupsAsWindows() const override { return true; }

  void WindowIconChanged(TNativeWindow& w) override;
  // What the desktop shows of a top-level window (read back from the SDL window), with the program's
  // popup windows over it placed where the desktop put them.
  bool CaptureWindow(TWinControl* topLevel, TBitmap& out) override;
  // What the desktop shows of a screen rectangle: the program's shown windows read back and placed
  // where the desktop put them, front ones last; the rest is the composed screen's desktop colour.
  bool CaptureScreen(const TRect& area, TBitmap& out);

 private:
  // The image of one SDL window as the desktop shows it.
  bool ReadWindow(TNativeWindow* w, TBitmap& out);
  // Hands the keyboard back to the active form when the popup window holds it.
  void GiveBackKeyboard(void* popup);
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// Creates the application with the SDL back end (replacing any earlier application).
TSdlBackend* InitSdlApplication();

}  // namespace kx::platform
