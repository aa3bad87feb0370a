// The screen, the clipboard, the desktop services the lower layers ask, and the free functions.
#include "platform/ui/application.h"

#include <chrono>
#include <utility>

#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/ui/native_window.h"
#include "platform/ui/application_detail.h"

namespace kx::platform {

using namespace app_detail;

// ---- the desktop services of the application ----------------------------------------------------

namespace {

// Answers the lower layers' desktop questions from the application and its back end. Text on the
// clipboard goes to the desktop's clipboard; other formats are kept here, and emptying drops them too.
// Meant for the UI thread: "let messages run" asked from another thread does nothing.
class TApplicationUiServices : public IUiServices {
 public:
  // The reference is kept for the life of this object, so app must outlive it.
  explicit TApplicationUiServices(TApplication& app) : app_(app) {}

  bool GetCursorPos(TPoint& pos) override {
    pos = app_.CursorPos();
    return true;
  }
  // Masks the application's state down to the three keyboard modifiers; any other bit that
  // ShiftState() reports is dropped.
  TShiftState GetKeyboardShiftState() override { return app_.ShiftState() & (ssShift | ssAlt | ssCtrl); }
  // Posts the character as a WM_CHAR. The cast to unsigned char stops sign extension where char is
  // signed: byte 0xE0 travels as 224, not as -32.
  void PostChar(TWindowHandle window, char c) override {
    app_.PostMessage(static_cast<HWND>(reinterpret_cast<uintptr_t>(window)), WM_CHAR,
                     static_cast<unsigned char>(c));
  }
  TRect GetScreenRect(bool workArea) override {
    return workArea ? app_.Backend().WorkArea() : app_.Backend().ScreenRect();
  }
  std::string GetWallpaperPath() override { return {}; }
  bool OpenClipboard() override { return true; }
  void CloseClipboard() override {}
  // Holds lock_ across both steps, so a concurrent reader of the other formats sees them either
  // all present or all gone.
  void EmptyClipboard() override {
    std::lock_guard<std::mutex> g(lock_);
    others_.clear();
    app_.Backend().SetClipboardText({});
  }
  void SetClipboardData(uint32_t format, std::string_view bytes) override {
    // Text bypasses others_ and goes straight to the back end. When the bytes hold no zero, find
    // answers npos and the whole view is taken; "ab", a zero and "cd" store just "ab".
    if (format == kClipboardText) {
      // Text ends at its first zero, as a C string on the clipboard does.
      app_.Backend().SetClipboardText(std::string(bytes.substr(0, bytes.find('\0'))));
      return;
    }
    std::lock_guard<std::mutex> g(lock_);
    others_[format] = std::string(bytes);
  }
  // Answers a copy, so the caller's bytes stay valid after the clipboard changes. nullopt means
  // that nothing is held in that format.
  std::optional<std::string> GetClipboardData(uint32_t format) override {
    if (format == kClipboardText) {
      std::string text = app_.Backend().ClipboardText();
      // An empty text counts as no text, which is also how the clipboard reads after
      // EmptyClipboard has set an empty string.
      if (text.empty()) return std::nullopt;
      return text;
    }
    std::lock_guard<std::mutex> g(lock_);
    auto it = others_.find(format);
    if (it == others_.end()) return std::nullopt;
    return it->second;
  }
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
    return app_.Backend().MessageBox(text, caption, flags);
  }
  void ProcessMessages() override {
    if (app_.OnUiThread()) app_.ProcessMessages();
  }

 private:
  TApplication& app_;
  // Guards others_. The text branches of SetClipboardData and GetClipboardData return before
  // taking it, because text lives in the back end.
  std::mutex lock_;
  std::map<uint32_t, std::string> others_;
};

}  // namespace

// The caller owns the result and must drop it before app is destroyed, since the services hold a
// reference to app.
std::unique_ptr<IUiServices> MakeApplicationUiServices(TApplication& app) {
  return std::make_unique<TApplicationUiServices>(app);
}

int TBackend::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  return HeadlessUiServices().MessageBox(text, caption, flags);
}

void TBackend::MinimizeWindow(TNativeWindow& w, bool minimized) { w.minimized = minimized; }

// Clears the flag and answers its old value in one step, so a second call in a row answers false.
bool TBackend::RestoreWindow(TNativeWindow& w) { return std::exchange(w.minimized, false); }

// ---- the host of the controls ------------------------------------------------------------------

namespace {

// The host while no application runs: nothing to do, nothing to answer.
class TIdleControlHost : public IControlHost {
 public:
  // Every answer of this class is the neutral one (false, null or 0), so control code can call its
  // host without first checking for an application.
  bool Running() const override { return false; }
  // The callback is dropped and will not run; 0 stands in for a timer id.
  uint32_t AddTimer(uint32_t, std::function<void()>) override { return 0; }
  void RemoveTimer(uint32_t) override {}
  bool PostMessage(HWND, uint32_t, intptr_t, intptr_t) override { return false; }
  void Terminate() override {}
  TControl* CaptureControl() const override { return nullptr; }
  void SetCapture(TControl*) override {}
  TWinControl* FocusedControl() const override { return nullptr; }
  void SetFocusTo(TWinControl*) override {}
  TControl* MouseControl() const override { return nullptr; }
  TShiftState ShiftState() const override { return 0; }
  int16_t GetKeyState(uint16_t) const override { return 0; }
  void SetCursorShape(TCursor) override {}
  bool CaretVisible() const override { return false; }
  void ShowCaret(bool) override {}
  void InvalidateControl(TControl*, const TRect&) override {}
  void UpdateWindow(TWinControl*) override {}
  void ScrollControl(TWinControl*, int, int, const TRect&) override {}
  void RegisterDemandCanvas(TControlCanvas*) override {}
  void ReleaseDemandCanvases() override {}
  void ShowWindow(TWinControl*, bool) override {}
  void WindowBoundsChanged(TWinControl*) override {}
  void WindowTitleChanged(TWinControl*) override {}
  void NativeWindowDestroying(TWinControl*) override {}
  void ControlRemoving(TControl*) override {}
  TCustomForm* MainForm() const override { return nullptr; }
  void SetMainForm(TCustomForm*) override {}
  void ActivateForm(TCustomForm*) override {}
  void FormHidden(TCustomForm*) override {}
  void ActivateHint(TPoint, const std::string&) override {}
  void CancelHint() override {}
};

}  // namespace

// The choice is made at each call. A caller should not keep the reference across the creation or
// destruction of the application, or it would go on talking to the wrong host.
IControlHost& ControlHost() {
  static TIdleControlHost idle;
  if (Application) return *Application;
  return idle;
}

// ---- screen, clipboard and free functions ----------------------------------------------------

TScreen& Screen() {
  static TScreen screen;
  return screen;
}
// Without an application the screen counts as 1280 by 800, and WorkAreaRect gives the same
// rectangle, so layout code still gets usable sizes.
int TScreen::Width() const { return Application ? Application->Backend().ScreenRect().Width() : 1280; }
int TScreen::Height() const { return Application ? Application->Backend().ScreenRect().Height() : 800; }
TRect TScreen::WorkAreaRect() const { return Application ? Application->Backend().WorkArea() : Rect(0, 0, 1280, 800); }
// Sets a cursor for the whole program. The shape is remembered even without an application, but
// nothing is shown then.
void TScreen::SetCursor(TCursor c) {
  if (cursor_ == c) return;
  cursor_ = c;
  if (!Application) return;
  // A specific shape is shown at once. Going back to crDefault instead lets the control under the
  // mouse choose again through WM_SETCURSOR; with no control there, the arrow is shown.
  if (c != crDefault) Application->SetCursorShape(c);
  else if (TControl* h = Application->MouseControl()) h->Perform(WM_SETCURSOR);
  else Application->SetCursorShape(crArrow);
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}
// Without an application the clipboard reads as empty, and the setters below drop what they are
// given.
std::string TClipboard::AsText() const { return Application ? Application->Backend().ClipboardText() : std::string(); }
void TClipboard::SetAsPng(const std::string& png) {
  if (Application) Application->Backend().SetClipboardImage(png);
}
std::string TClipboard::AsPng() const { return Application ? Application->Backend().ClipboardImage() : std::string(); }
void TClipboard::SetAsText(const std::string& cp1251) {
  if (Application) Application->Backend().SetClipboardText(cp1251);
}

uint32_t GetTickCount() {
  if (Application) return Application->TickCount();
  using namespace std::chrono;
  // The cast keeps the low 32 bits, so the count wraps after 2^32 ms, about 49.7 days. Measure
  // spans by unsigned subtraction: from 4294967290 to 5 gives 11 ms.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
// False without an application: the message is dropped, not kept for a later start.
bool PostMessage(HWND hwnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  return Application && Application->PostMessage(hwnd, msg, wParam, lParam);
}
// The 0 given without an application cannot be told from a handler that answered 0.
intptr_t SendMessage(HWND hwnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  return Application ? Application->SendMessage(hwnd, msg, wParam, lParam) : 0;
}
TPoint GetCursorPos() { return Application ? Application->CursorPos() : TPoint{}; }
int16_t GetKeyState(uint16_t vk) { return Application ? Application->GetKeyState(vk) : 0; }
TShiftState GetShiftState() { return Application ? Application->ShiftState() : 0; }
bool DragDetect(TWinControl* control, TPoint screenPoint) {
  return Application && Application->DragDetect(control, screenPoint);
}
TWinControl* WindowFromPoint(TPoint screen) { return Application ? Application->WindowFromPoint(screen) : nullptr; }
TControl* GetCaptureControl() { return Application ? Application->CaptureControl() : nullptr; }

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return Screen().Width();
    case SM_CYSCREEN: return Screen().Height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 22;
    case SM_CXFULLSCREEN: return Screen().WorkAreaRect().Width();
    // The work area less the 22 pixels that SM_CYCAPTION reports: a work area 800 high gives 778.
    // Change the two numbers together.
    case SM_CYFULLSCREEN: return Screen().WorkAreaRect().Height() - 22;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    // An index not listed above answers 0, so a caller that needs another metric must add a case
    // for it here.
    default: return 0;
  }
}
int GetWheelScrollLines() { return 3; }
uint32_t GetDoubleClickTime() { return 500; }

bool ShellOpen(const std::string& cp1251Target) {
  // With an application running the opener is detached: never waited for and not left behind as a
  // zombie. Without one, it is waited for.
  return OpenWithDesktopHandler(cp1251Target, Application != nullptr);
}

}  // namespace kx::platform
