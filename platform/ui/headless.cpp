/*
 * Stands in for screen, keyboard, mouse and clock, so that an application can be driven from code.
 * The input methods queue events, PollEvent hands them to the application's loop, and nothing
 * reacts to them until that loop runs, for example through RunUntilIdle. Time is a virtual
 * counter, which Advance moves from timer to timer. The event queue, the wake flag and the
 * clipboard text share one mutex, so other threads may post while the loop waits. Windows are read
 * back as bitmaps, PNG files or single pixels.
 */
#include "platform/ui/headless.h"

#include <cairo.h>

#include <chrono>

#include "platform/codepage.h"
#include "platform/ui/native_window.h"

namespace kx::platform {

using K = TInputEvent::Kind;

THeadlessBackend::THeadlessBackend(int w, int h, uint64_t startMs)
    : width_(w), height_(h), workArea_(Rect(0, 0, w, h)), now_(startMs) {}

uint64_t THeadlessBackend::NowMs() { return now_.load(); }
void THeadlessBackend::SetNowMs(uint64_t ms) { now_.store(ms); }

// Ctrl and Alt are tracked as events leave the queue, not as they enter it, so each text is judged
// by the keys queued before it. Ctrl down, text, Ctrl up gives the caller only the two key events.
bool THeadlessBackend::PollEvent(TInputEvent& e) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!events_.empty()) {
    e = std::move(events_.front());
    events_.pop_front();
    if (e.kind == K::KeyDown || e.kind == K::KeyUp) {
      if (e.key == VK_CONTROL) ctrlHeld_ = e.kind == K::KeyDown;
      if (e.key == VK_MENU) altHeld_ = e.kind == K::KeyDown;
    }
    // As a keyboard does: what a key types while Ctrl or Alt is held is no text; Ctrl and Alt together
    // stand for AltGr, which types.
    if (e.kind == K::Text && ctrlHeld_ != altHeld_) continue;
    return true;
  }
  return false;
}

void THeadlessBackend::WaitEvents(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A wake that came before the wait is used up here, so it ends one wait and not the next as
  // well.
  if (woken_ || !events_.empty()) {
    woken_ = false;
    return;
  }
  // A timeout of 50 moves the clock by 50 ms and returns without real waiting; a negative one
  // means no time limit and falls through to the real wait.
  if (autoAdvance_ && timeoutMs >= 0) {
    now_ += static_cast<uint64_t>(timeoutMs);
    return;
  }
  // Virtual time does not pass by itself: only another thread's post or injected input ends the wait.
  // A bounded real wait keeps a mistaken test from hanging for ever.
  cv_.wait_for(lock, std::chrono::seconds(5), [this] { return woken_ || !events_.empty(); });
  woken_ = false;
}

void THeadlessBackend::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
}

void THeadlessBackend::SetWorkArea(const TRect& r) {
  // An unchanged area sends no broadcast; a changed one is stored first, so handlers already see
  // the new value.
  if (r == workArea_) return;
  workArea_ = r;
  if (app_) app_->BroadcastToWindows(WM_SETTINGCHANGE, 47);
}

std::string THeadlessBackend::ClipboardText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clipboard_;
}
void THeadlessBackend::SetClipboardText(const std::string& cp1251) {
  std::lock_guard<std::mutex> lock(mutex_);
  clipboard_ = cp1251;
  // The clipboard holds one thing at a time: new text replaces a picture.
  clipboardImage_.clear();
}

void THeadlessBackend::Push(TInputEvent e) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(e));
  }
  cv_.notify_all();
}

void THeadlessBackend::MouseMove(TPoint p) {
  TInputEvent e;
  e.kind = K::MouseMove;
  e.pt = p;
  Push(e);
}
void THeadlessBackend::MouseDown(TPoint p, TMouseButton b) {
  TInputEvent e;
  e.kind = K::MouseDown;
  e.pt = p;
  e.button = b;
  Push(e);
}
void THeadlessBackend::MouseUp(TPoint p, TMouseButton b) {
  TInputEvent e;
  e.kind = K::MouseUp;
  e.pt = p;
  e.button = b;
  Push(e);
}
void THeadlessBackend::Click(TPoint p, TMouseButton b) {
  MouseMove(p);
  MouseDown(p, b);
  MouseUp(p, b);
}
void THeadlessBackend::DoubleClick(TPoint p) {
  Click(p);
  Click(p);
}
void THeadlessBackend::Wheel(TPoint p, int delta) {
  TInputEvent e;
  e.kind = K::Wheel;
  e.pt = p;
  e.delta = delta;
  Push(e);
}
void THeadlessBackend::KeyDown(uint16_t vk) {
  TInputEvent e;
  e.kind = K::KeyDown;
  e.key = vk;
  Push(e);
}
void THeadlessBackend::KeyUp(uint16_t vk) {
  TInputEvent e;
  e.kind = K::KeyUp;
  e.key = vk;
  Push(e);
}
// Modifiers are released in the reverse order of pressing. No text event is queued; TypeText does
// that.
void THeadlessBackend::PressKey(uint16_t vk, TShiftState shift) {
  if (shift & ssShift) KeyDown(VK_SHIFT);
  if (shift & ssCtrl) KeyDown(VK_CONTROL);
  if (shift & ssAlt) KeyDown(VK_MENU);
  KeyDown(vk);
  KeyUp(vk);
  if (shift & ssAlt) KeyUp(VK_MENU);
  if (shift & ssCtrl) KeyUp(VK_CONTROL);
  if (shift & ssShift) KeyUp(VK_SHIFT);
}
void THeadlessBackend::TypeText(const std::string& utf8) {
  TInputEvent e;
  e.kind = K::Text;
  e.text = utf8;
  Push(e);
}
void THeadlessBackend::CloseWindow(TWinControl* topLevel) {
  TInputEvent e;
  e.kind = K::WindowClose;
  e.window = topLevel->NativeWindow();
  Push(e);
}

int THeadlessBackend::RunUntilIdle(int maxSteps) {
  int steps = 0;
  while (steps < maxSteps && app_ && app_->ProcessMessage()) ++steps;
  // Reaching the limit counts as never settling, so maxSteps must be larger than the number of
  // messages expected.
  if (steps >= maxSteps) throw EUiError(Utf8ToCp1251("Цикл сообщений не затихает"));
  return steps;
}

// With the clock at 1000 and a 30 ms repeating timer just started, Advance(100) stops at 1030,
// 1060 and 1090, running handlers at each, and ends at 1100.
void THeadlessBackend::Advance(uint32_t ms) {
  const uint64_t target = now_.load() + ms;
  RunUntilIdle();
  for (;;) {
    const int64_t d = app_ ? app_->NextTimerDelay() : -1;
    // A timer due exactly at the target still runs inside the loop.
    if (d < 0 || now_.load() + static_cast<uint64_t>(d) > target) break;
    now_ += static_cast<uint64_t>(d);
    RunUntilIdle();
  }
  now_.store(target);
  RunUntilIdle();
}

TBitmap THeadlessBackend::Snapshot(TWinControl* topLevel) {
  TNativeWindow* n = topLevel ? topLevel->NativeWindow() : nullptr;
  if (!n || !n->surface) throw EUiError(Utf8ToCp1251("Окно не показано"));
  TBitmap b(n->width, n->height);
  app_->ComposeWindow(*n, b.NativeSurface(), {0, 0});
  cairo_surface_mark_dirty(static_cast<cairo_surface_t*>(b.NativeSurface()));
  return b;
}

bool THeadlessBackend::CaptureWindow(TWinControl* topLevel, TBitmap& out) {
  TNativeWindow* n = topLevel ? topLevel->NativeWindow() : nullptr;
  // Answers false where Snapshot would throw, leaving out untouched, and also refuses a window
  // that is not shown.
  if (!n || !n->surface || !n->shown) return false;
  out = Snapshot(topLevel);
  return true;
}

void THeadlessBackend::SaveWindowPng(TWinControl* topLevel, const std::string& path) {
  Snapshot(topLevel).SaveToFile(path);
}

void THeadlessBackend::SaveScreenPng(const std::string& path) {
  TBitmap b;
  app_->ComposeScreen(b);
  b.SaveToFile(path);
}

TColor THeadlessBackend::WindowPixel(TWinControl* topLevel, int x, int y) {
  TNativeWindow* n = topLevel ? topLevel->NativeWindow() : nullptr;
  if (!n || !n->surface || x < 0 || y < 0 || x >= n->width || y >= n->height) return clNone;
  auto* s = static_cast<cairo_surface_t*>(n->surface);
  // Cairo must finish pending drawing before its memory is read directly.
  cairo_surface_flush(s);
  const uint32_t p = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                        size_t(y) * cairo_image_surface_get_stride(s) + size_t(x) * 4);
  // Cairo keeps red in the high colour byte, TColor in the low one: 0x00FF8000 becomes 0x000080FF.
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

THeadlessBackend* InitHeadlessApplication(int w, int h, uint64_t startMs) {
  auto backend = std::make_unique<THeadlessBackend>(w, h, startMs);
  // Taken before the move, which leaves the unique_ptr empty; the caller gets a pointer it does
  // not own.
  THeadlessBackend* raw = backend.get();
  CreateApplication(std::move(backend));
  return raw;
}

}  // namespace kx::platform
