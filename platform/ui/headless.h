#pragma once
// The headless back end: a virtual screen in memory for tests and tools. Windows are images, the clock
// is virtual (it moves only when told), and input is injected. RunUntilIdle processes everything that
// is pending; Advance moves the clock, firing the timers on the way. Any window or the whole screen can
// be saved as a PNG.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/ui/application.h"
#include "platform/ui/backend.h"

namespace kx::platform {

class THeadlessBackend : public TBackend {
 public:
  THeadlessBackend(int screenWidth, int screenHeight, uint64_t startMs = 0);

  bool IsHeadless() const override { return true; }
  uint64_t NowMs() override;
  bool PollEvent(TInputEvent& e) override;
  void WaitEvents(int timeoutMs) override;
  void Wake() override;
  TRect ScreenRect() override { return Rect(0, 0, width_, height_); }
  TRect WorkArea() override { return workArea_; }
  void SetCursorShape(TCursor c) override { cursor_ = c; }
  std::string ClipboardText() override;
  void SetClipboardText(const std::string& cp1251) override;

  // ---- clock
  void SetNowMs(uint64_t ms);
  // When set, an idle loop that waits for a timer jumps the clock to it (modal loops then run on).
  void SetAutoAdvance(bool on) { autoAdvance_ = on; }

  // ---- input (screen coordinates); events queue up until the loop runs
  void MouseMove(TPoint p);
  void MouseDown(TPoint p, TMouseButton b = mbLeft);
  void MouseUp(TPoint p, TMouseButton b = mbLeft);
  void Click(TPoint p, TMouseButton b = mbLeft);
  void DoubleClick(TPoint p);
  void Wheel(TPoint p, int delta);
  void KeyDown(uint16_t vk);
  void KeyUp(uint16_t vk);
  // Presses a key with modifiers (Shift, Ctrl, Alt held around it).
  void PressKey(uint16_t vk, TShiftState shift = 0);
  // Typed text in UTF-8 (what a keyboard layout produces); characters outside Windows-1251 arrive as "?".
  // Text typed while Ctrl or Alt alone is held is dropped (a shortcut, not typing); both held stand for AltGr.
  void TypeText(const std::string& utf8);
  void CloseWindow(TWinControl* topLevel);
  void Push(TInputEvent e);

  // ---- running (UI thread)
  // Processes messages, due timers and paints until nothing is left. Answers the steps taken.
  int RunUntilIdle(int maxSteps = 1000000);
  // Moves the clock by ms, stopping at every timer due on the way and running until idle there.
  void Advance(uint32_t ms);

  // ---- screen
  // A new work area; top-level windows are told with WM_SETTINGCHANGE (wParam SPI_SETWORKAREA, 47).
  void SetWorkArea(const TRect& r);
  TCursor Cursor() const { return cursor_; }
  // The window's image (with its popups over it, as a back end shows it).
  TBitmap Snapshot(TWinControl* topLevel);
  // The Snapshot of a shown window; false when it is not shown.
  bool CaptureWindow(TWinControl* topLevel, TBitmap& out) override;
  void SaveWindowPng(TWinControl* topLevel, const std::string& cp1251Path);
  void SaveScreenPng(const std::string& cp1251Path);
  // A pixel of a window's own image (window coordinates).
  TColor WindowPixel(TWinControl* topLevel, int x, int y);

 private:
  int width_, height_;
  TRect workArea_;
  std::atomic<uint64_t> now_;
  bool autoAdvance_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<TInputEvent> events_;
  bool woken_ = false;
  TCursor cursor_ = crArrow;
  std::string clipboard_;
  bool ctrlHeld_ = false, altHeld_ = false;  // as the events taken so far left them
};

// Creates the application with a headless back end (replacing any earlier application).
THeadlessBackend* InitHeadlessApplication(int screenWidth = 1280, int screenHeight = 800, uint64_t startMs = 0);

}  // namespace kx::platform
