#pragma once
// What controls and forms need of the application that runs them, and no more: timers, the mouse
// capture, the focus, the caret, repainting, top-level window bookkeeping, hints and the main form.
// The application implements it; before an application exists (or after it ends) ControlHost()
// answers a host that does nothing and answers "none", so controls never test for an application.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/messages.h"
#include "platform/ui/ui_types.h"

namespace kx::platform {

class TControl;
class TWinControl;
class TCustomForm;
class TControlCanvas;

class IControlHost {
 public:
  virtual ~IControlHost() = default;

  // True for a running application (false for the idle host).
  virtual bool Running() const = 0;

  // ---- timers and messages
  // A callback every intervalMs on the UI thread; answers the timer's id (0: none made).
  virtual uint32_t AddTimer(uint32_t intervalMs, std::function<void()> onTimer) = 0;
  virtual void RemoveTimer(uint32_t id) = 0;
  virtual bool PostMessage(HWND hwnd, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0) = 0;
  virtual void Terminate() = 0;

  // ---- capture, focus, mouse and keys
  virtual TControl* CaptureControl() const = 0;
  virtual void SetCapture(TControl* control) = 0;
  virtual TWinControl* FocusedControl() const = 0;
  virtual void SetFocusTo(TWinControl* control) = 0;
  virtual TControl* MouseControl() const = 0;
  virtual TShiftState ShiftState() const = 0;
  virtual int16_t GetKeyState(uint16_t vk) const = 0;
  virtual void SetCursorShape(TCursor c) = 0;

  // ---- caret
  virtual bool CaretVisible() const = 0;
  virtual void ShowCaret(bool show) = 0;

  // ---- painting
  virtual void InvalidateControl(TControl* control, const TRect& clientRect) = 0;
  virtual void UpdateWindow(TWinControl* topLevel) = 0;
  virtual void ScrollControl(TWinControl* control, int dx, int dy, const TRect& clientArea) = 0;
  virtual void RegisterDemandCanvas(TControlCanvas* c) = 0;
  virtual void ReleaseDemandCanvases() = 0;

  // ---- top-level windows and forms
  virtual void ShowWindow(TWinControl* topLevel, bool show) = 0;
  virtual void WindowBoundsChanged(TWinControl* topLevel) = 0;
  virtual void WindowTitleChanged(TWinControl* topLevel) = 0;
  virtual void NativeWindowDestroying(TWinControl* topLevel) = 0;
  virtual void ControlRemoving(TControl* control) = 0;
  virtual TCustomForm* MainForm() const = 0;
  virtual void SetMainForm(TCustomForm* form) = 0;
  virtual void ActivateForm(TCustomForm* form) = 0;
  virtual void FormHidden(TCustomForm* form) = 0;

  // ---- hints
  virtual void ActivateHint(TPoint screen, const std::string& text) = 0;
  virtual void CancelHint() = 0;
};

// The running application's host, or the idle one when there is none.
IControlHost& ControlHost();

}  // namespace kx::platform
