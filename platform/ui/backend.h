#pragma once
// The seam between the application object and a windowing system. Two back ends exist: SDL2 (real
// windows) and headless (a virtual screen in memory). A back end supplies the clock, raw input events,
// the screen's size, the cursor, the clipboard, and shows the windows' images; everything else (hit
// testing, capture, focus, painting, messages) is done above it, the same for both.
#include <cstdint>
#include <string>

#include "platform/ui/messages.h"
#include "platform/ui/ui_types.h"

namespace kx::platform {

struct TNativeWindow;
class TApplication;
class TBitmap;
class TWinControl;

struct TInputEvent {
  enum class Kind {
    MouseMove, MouseDown, MouseUp, Wheel, KeyDown, KeyUp, Text,
    WindowClose, WindowResized, WindowExposed, WindowMoved, Activate, Deactivate, Quit
  };
  Kind kind = Kind::MouseMove;
  TPoint pt;                       // screen coordinates (mouse events)
  TMouseButton button = mbLeft;
  int delta = 0;                   // wheel: multiples of 120, positive away from the user
  uint16_t key = 0;                // virtual-key code
  bool repeat = false;
  std::string text;                // UTF-8 typed text
  TNativeWindow* window = nullptr; // window events
  TRect bounds;                    // WindowResized / WindowMoved: new screen bounds
};

class TBackend {
 public:
  virtual ~TBackend() = default;
  virtual void Attach(TApplication* app) { app_ = app; }
  virtual bool IsHeadless() const = 0;
  // Milliseconds of the clock that drives timers and the tick count.
  virtual uint64_t NowMs() = 0;
  // Takes one pending raw event without waiting.
  virtual bool PollEvent(TInputEvent& e) = 0;
  // Waits until an event arrives, Wake is called, or timeoutMs passes (-1: no limit).
  virtual void WaitEvents(int timeoutMs) = 0;
  // Ends a WaitEvents early; callable from any thread.
  virtual void Wake() = 0;
  virtual TRect ScreenRect() = 0;
  virtual TRect WorkArea() = 0;
  // Window life and state (the window's image lives in TNativeWindow).
  virtual void WindowCreated(TNativeWindow&) {}
  virtual void WindowDestroyed(TNativeWindow&) {}
  virtual void WindowShown(TNativeWindow&, bool) {}
  virtual void WindowBoundsChanged(TNativeWindow&) {}
  virtual void WindowTitleChanged(TNativeWindow&) {}
  // The window is minimised (true) or restored from its minimised state (false): the base keeps the flag.
  virtual void MinimizeWindow(TNativeWindow& w, bool minimized);
  // Restores the window when the desktop shows it minimised (also when the user minimised it there);
  // nothing otherwise. Answers whether it was minimised.
  virtual bool RestoreWindow(TNativeWindow& w);
  // Brings the window in front of the desktop's other windows and gives it the activation.
  virtual void RaiseWindow(TNativeWindow&) {}
  // The icon of a form's window changed (TCustomForm::Icon).
  virtual void WindowIconChanged(TNativeWindow&) {}
  // Shows the current images of the windows.
  virtual void Present() {}
  // Whether popups (menus, drop-downs, hints, notices) are windows of their own on the desktop. When not,
  // they are drawn into the images of the windows below them; either way their shadows are.
  virtual bool PopupsAsWindows() const { return false; }
  virtual void SetCursorShape(TCursor c) = 0;
  // A control of the program holds the mouse (or no longer): the windowing system should go on
  // reporting the mouse while it is outside the program's windows.
  virtual void MouseCaptured(bool captured) { (void)captured; }
  // Clipboard text, Windows-1251.
  virtual std::string ClipboardText() = 0;
  virtual void SetClipboardText(const std::string& cp1251) = 0;
  // A picture on the clipboard, as the bytes of a PNG file offered under "image/png". The base keeps it
  // in memory for the program alone (the headless back end); a desktop back end offers it to every
  // program. ClipboardImage answers the picture the program offered while it still owns the clipboard,
  // else empty.
  virtual void SetClipboardImage(const std::string& png) { clipboardImage_ = png; }
  virtual std::string ClipboardImage() { return clipboardImage_; }
  // A message box (texts Windows-1251, flags and answers as in platform/ui_services.h). The default
  // answers from the headless services' script, as a back end without a desktop must.
  virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t flags);
  // What the desktop shows of one top-level window of the program, with the program's popups over it
  // as they are composed; false when the window is not shown or cannot be read. Never the screen beyond
  // the window: other programs' windows are not ours to read.
  virtual bool CaptureWindow(TWinControl* topLevel, TBitmap& out) {
    (void)topLevel;
    (void)out;
    return false;
  }

 protected:
  TApplication* app_ = nullptr;
  std::string clipboardImage_;
};

}  // namespace kx::platform
