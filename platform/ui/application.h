#pragma once
// The application object: one per program, on the UI thread. It owns the back end, runs the message
// loop (HandleMessage handles one message or waits; loops may nest, as modal runs do), keeps the
// message queue (PostMessage and QueueCall are safe from any thread and wake a waiting loop), the
// timers, the top-level windows and their repainting, the focus, the mouse capture, the hovered
// control, the key state and the caret. Raw input from the back end is turned here into window
// messages for the control under the mouse or holding the focus.
//
// Order of work in ProcessMessage: back-end events are taken into the queue; the first queued message
// is dispatched; when the queue is empty a due timer fires; when none is due pending paints are done.
//
// Controls and forms reach it only through IControlHost (platform/ui/control_host.h). While it lives it
// is also the desktop services (platform/ui_services.h) the lower layers ask. After paints the back end
// is asked to show only what changed (PresentChanges); nothing changed, nothing is shown.
// The code is split by concern: application.cpp (life, loop, messages, timers), application_windows.cpp
// (windows, painting, compositing), application_input.cpp (input, focus, capture, caret),
// application_hints.cpp (hints), application_screen.cpp (screen, clipboard, desktop services).
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/component.h"
#include "platform/ui_services.h"
#include "platform/ui/backend.h"
#include "platform/ui/control.h"
#include "platform/ui/control_host.h"

namespace kx::platform {

class TCustomForm;
class TControlCanvas;
class THintWindow;

struct TMsg {
  HWND hwnd = 0;
  uint32_t message = 0;
  intptr_t wParam = 0;
  intptr_t lParam = 0;
  uint32_t time = 0;
  TPoint pt;
};
// Offered every message before it is dispatched; set handled to drop it.
using TMessageEvent = std::function<void(TMsg& msg, bool& handled)>;

class TApplication : public TComponent, public IControlHost {
  KX_CLASS(TApplication, TComponent)

 public:
  explicit TApplication(std::unique_ptr<TBackend> backend);
  ~TApplication() override;

  TBackend& Backend() { return *backend_; }

  // ---- the loop
  void Run();                 // HandleMessage until Terminate
  void HandleMessage();       // one message, or idle waiting when there is none
  bool ProcessMessage();      // one message; false when there was nothing to do
  void ProcessMessages();     // everything pending, without waiting
  void Terminate() override;
  bool Terminated() const { return terminated_; }
  TMessageEvent OnMessage;
  TNotifyEvent OnIdle, OnActivate, OnDeactivate;
  // An exception escaping a message handler, timer or paint is handed here and the loop goes on; with
  // no handler set it leaves HandleMessage / ProcessMessage to the caller.
  std::function<void(const std::exception& e)> OnException;
  // Nothing queued, no due timer, no pending paint.
  bool IsIdle();
  // Modal runs tell the application when they start and end (nesting counted).
  void ModalStarted();
  void ModalFinished();
  int ModalLevel() const { return modalLevel_; }
  // Ends every modal run going as cancelled, the innermost first as the loops unwind; one started before
  // the outermost has ended is cancelled at once. Nothing without a modal run.
  void CancelModalRuns() { cancelModal_ = modalLevel_ > 0; }
  bool ModalRunsCancelled() const { return cancelModal_; }
  TNotifyEvent OnModalBegin, OnModalEnd;
  // Sends a message to every top-level window (work-area and display changes).
  void BroadcastToWindows(uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);

  // ---- messages
  bool PostMessage(HWND hwnd, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0) override;  // any thread
  intptr_t SendMessage(HWND hwnd, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
  void QueueCall(std::function<void()> call);  // any thread; runs on the UI thread in order

  // ---- time
  uint32_t TickCount();  // milliseconds, wraps at 2^32
  // Windows-style timers: WM_TIMER (wParam = id) to the window every interval.
  void SetTimer(HWND hwnd, uint32_t id, uint32_t intervalMs);
  void KillTimer(HWND hwnd, uint32_t id);
  // Callback timers (TTimer uses these); answers the timer's id.
  uint32_t AddTimer(uint32_t intervalMs, std::function<void()> onTimer) override;
  void RemoveTimer(uint32_t id) override;
  // Milliseconds until the next timer is due (-1 when none).
  int64_t NextTimerDelay();

  // ---- forms and windows
  TCustomForm* MainForm() const override { return mainForm_; }
  void SetMainForm(TCustomForm* f) override { mainForm_ = f; }
  TCustomForm* ActiveForm() const { return activeForm_; }
  // Brings a shown form back for the user: restored when minimised (by the program or on the desktop),
  // in front of the other windows, active. A hidden form stays hidden.
  void RestoreAndRaise(TCustomForm* form);
  // Top-level windows shown, front first.
  std::vector<TNativeWindow*> ShownWindows() const;
  TWinControl* WindowFromPoint(TPoint screen);           // deepest windowed control there
  TControl* ControlFromPoint(TPoint screen);              // deepest control that takes input there
  bool Active() const { return appActive_; }

  // ---- focus, capture, mouse, keys
  TWinControl* FocusedControl() const override { return focus_; }
  void SetFocusTo(TWinControl* control) override;  // the windowing-system focus (WM_KILLFOCUS / WM_SETFOCUS)
  TControl* CaptureControl() const override { return capture_; }
  void SetCapture(TControl* control) override;
  void ReleaseCapture() { SetCapture(nullptr); }
  TControl* MouseControl() const override { return hover_; }
  TPoint CursorPos() const { return cursorPos_; }
  TShiftState ShiftState() const override;
  // High bit set while the key is down; low bit toggled by each press.
  int16_t GetKeyState(uint16_t vk) const override;
  // Runs a local loop until the mouse moves past the drag threshold with the left button down (true)
  // or the button is released or Escape pressed (false); the messages it looks at are consumed. The
  // control holds the mouse capture meanwhile; on return nobody holds it (the previous holder and the
  // control get WM_CAPTURECHANGED), whatever the answer. With keepRelease a left-button release that
  // ends the loop stays queued, so the press it ends goes on as a click of the pressed control.
  bool DragDetect(TWinControl* control, TPoint screenPoint, bool keepRelease = false);
  // The cursor now shown (after WM_SETCURSOR handling).
  TCursor CurrentCursor() const { return currentCursor_; }
  void SetCursorShape(TCursor c) override;

  // ---- hints
  bool ShowHint = true;
  uint32_t HintPause = 500;       // rest before a hint shows, ms
  uint32_t HintHidePause = 2500;  // how long it stays, ms
  // Shows a hint now at a screen point (the text in Windows-1251); an empty text hides it.
  void ActivateHint(TPoint screen, const std::string& text) override;
  void CancelHint() override;
  THintWindow* HintWindow() const { return hintWindow_; }
  bool HintShowing() const;
  // The hint window is transparent to the mouse: a hint shown over a control (a cut grid cell's text)
  // leaves the mouse input with the control beneath it.
  bool IsHintWindow(const TNativeWindow* w) const;

  // ---- caret (one for the application, owned by a windowed control)
  void CreateCaret(TWinControl* owner, int width, int height);
  void DestroyCaret();
  void SetCaretPos(int x, int y);
  void ShowCaret(bool show) override;
  bool CaretVisible() const override { return caretShown_; }
  TPoint CaretPos() const { return caretPos_; }

  // ---- painting (used by controls)
  void InvalidateControl(TControl* control, const TRect& clientRect) override;
  // The part of a control's client rectangle that its window shows, in window coordinates.
  TRect VisibleWindowRect(TControl* control, const TRect& clientRect);
  void ScrollControl(TWinControl* control, int dx, int dy, const TRect& clientArea) override;
  void UpdateWindow(TWinControl* topLevel) override;
  void PaintAll();
  bool PaintPending() const;
  // Draws a focus rectangle on the screen (every shown window under it); drawing it again removes it.
  void DrawScreenFocusRect(const TRect& screenRect);
  // Copies the screen (windows in z-order, popups with their shadow) into an image of the screen size.
  void ComposeScreen(TBitmap& target);
  // Copies into target (sized to the window) the window with what the popups in front of it put over it,
  // as its back end shows it: their shadows, and their images too unless they are windows of their own
  // (TBackend::PopupsAsWindows). With a clip (window coordinates) only that part.
  void ComposeWindow(TNativeWindow& window, void* targetSurface, TPoint targetOrigin, const TRegion* clip = nullptr);
  // Has the back end show what changed in the windows since the last time (nothing when nothing did).
  void PresentChanges();

  bool Running() const override { return true; }
  void WindowTitleChanged(TWinControl* topLevel) override;

  // ---- internal bookkeeping (used by controls and forms)
  void ShowWindow(TWinControl* topLevel, bool show) override;
  void WindowBoundsChanged(TWinControl* topLevel) override;
  void NativeWindowDestroying(TWinControl* topLevel) override;
  void ControlRemoving(TControl* control) override;  // leaves the tree or dies: forget every reference
  void ActivateForm(TCustomForm* form) override;
  void FormHidden(TCustomForm* form) override;
  void RegisterDemandCanvas(TControlCanvas* c) override;
  void ReleaseDemandCanvases() override;

  // The desktop answers this application gives the lower layers (installed with SetUiServices while
  // the application lives).
  IUiServices& UiServicesOfApp() { return *uiServices_; }
  // True on the thread that created the application.
  bool OnUiThread() const;

 private:
  struct TQueued {
    TMsg msg;
    std::function<void()> call;
    bool input = false;
    TInputEvent event;
  };
  struct TTimerEntry {
    uint32_t id;
    HWND hwnd;
    uint32_t hwndTimerId;
    uint32_t interval;
    uint64_t due;
    std::function<void()> callback;
  };
  void PumpBackend();
  bool ProcessMessageCore();
  bool FireDueTimer();
  void Dispatch(TQueued& q);
  void DispatchInput(const TInputEvent& e);
  // The window (a top-level form) moved by (dx, dy) on the screen: the popups standing over its controls
  // move with it.
  void MovePopupsWith(TWinControl* window, int dx, int dy);
  void DispatchMouse(const TInputEvent& e);
  void DispatchKey(const TInputEvent& e);
  void DispatchText(const TInputEvent& e);
  void DeliverChar(TWinControl* target, char ch);
  // The loop of DragDetect: true once the mouse moves past the threshold around the point.
  bool TrackDragThreshold(TPoint screenPoint, bool keepRelease);
  void UpdateHover(TPoint screen);
  void SendSetCursor(TControl* target);
  bool OfferHook(TMsg& m);
  TWinControl* KeyTarget();
  // A press outside the popup window holding the focus (a floating editor) takes the focus from it.
  void TakeFocusFromPopup(TControl* pressed);
  // Where the focus goes when it leaves with a window that no form keeps account of (a top-level
  // control without parent that is no form, such as a dialog shown on its own): the active form's
  // focused control, else the form itself, as the desktop activates the window below. None when
  // neither can take it or the active form lies inside the window going.
  TWinControl* FocusAfterFormlessWindow(const TWinControl* going);
  void PaintWindow(TNativeWindow& w);
  static TWinControl* AsWin(TControl* c);
  void PaintTree(TControl* c, TNativeWindow& w, const TRegion& region, TPoint offset, const TRect& clip);
  void XorCaret();
  void StartCaretBlink();
  // The caret hides while its window is not the active one and comes back with it.
  void SuspendCaret(bool suspend);
  void DamageAllWindows();
  void StartHintTimer();
  void ShowHintFor(TControl* control);

  std::unique_ptr<TBackend> backend_;
  std::mutex queueMutex_;
  std::deque<TQueued> queue_;
  std::vector<TTimerEntry> timers_;
  uint32_t nextTimerId_ = 1;
  bool terminated_ = false;
  TCustomForm* mainForm_ = nullptr;
  TCustomForm* activeForm_ = nullptr;
  std::vector<TNativeWindow*> windows_;  // created top-level windows, front first
  TWinControl* focus_ = nullptr;
  TControl* capture_ = nullptr;
  TControl* hover_ = nullptr;
  TPoint cursorPos_;
  uint8_t keys_[256] = {};  // bit 0x80 down, bit 1 toggled
  TCursor currentCursor_ = crArrow;
  bool appActive_ = true;
  // double clicks
  TControl* lastDownControl_ = nullptr;
  TMouseButton lastDownButton_ = mbLeft;
  uint32_t lastDownTime_ = 0;
  TPoint lastDownPoint_;
  bool lastDownValid_ = false;
  // caret
  TWinControl* caretOwner_ = nullptr;
  TSize caretSize_;
  TPoint caretPos_;
  bool caretShown_ = false, caretOn_ = false, caretDrawn_ = false, caretSuspended_ = false;
  uint32_t caretTimer_ = 0;
  std::vector<TControlCanvas*> demandCanvases_;
  THintWindow* hintWindow_ = nullptr;
  TControl* hintControl_ = nullptr;
  uint32_t hintTimer_ = 0, hintHideTimer_ = 0;
  int dispatchDepth_ = 0;
  int modalLevel_ = 0;
  bool cancelModal_ = false;
  std::thread::id uiThread_;
  std::unique_ptr<IUiServices> uiServices_;
};

// The application of the program (null before it is created). Created by CreateApplication.
extern TApplication* Application;
TApplication* CreateApplication(std::unique_ptr<TBackend> backend);
void DestroyApplication();
// Counts the applications created in this process (0 before the first): an object bound to the
// application tells by it whether that application is still the current one, even when a later one
// happens to live at the same address.
uint64_t ApplicationGeneration();

// A timer component: OnTimer every Interval milliseconds while Enabled, on the UI thread.
class TTimer : public TComponent {
  KX_CLASS(TTimer, TComponent)

 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t ms);
  TNotifyEvent OnTimer;

 private:
  void Update();
  bool enabled_ = true;
  uint32_t interval_ = 1000;
  uint32_t id_ = 0;
};

// The screen: its size, work area and the cursor override.
class TScreen {
 public:
  int Width() const;
  int Height() const;
  TRect WorkAreaRect() const;
  int WorkAreaWidth() const { return WorkAreaRect().Width(); }
  int WorkAreaHeight() const { return WorkAreaRect().Height(); }
  // A cursor other than crDefault shows everywhere, whatever the controls ask.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  TCustomForm* ActiveForm() const { return Application ? Application->ActiveForm() : nullptr; }

 private:
  TCursor cursor_ = crDefault;
};
TScreen& Screen();

// The clipboard's text (Windows-1251).
class TClipboard {
 public:
  std::string AsText() const;
  void SetAsText(const std::string& cp1251);
  bool HasText() const { return !AsText().empty(); }
  // A picture as the bytes of a PNG file ("image/png"); AsPng answers the one this program offered
  // while the clipboard still holds it, else empty.
  void SetAsPng(const std::string& png);
  std::string AsPng() const;
};
TClipboard& Clipboard();

// Free functions in the manner of the windowing system the callers were written for.
uint32_t GetTickCount();
// Milliseconds from start to now, modulo 2^32 (0 for equal readings): correct across the wrap.
inline uint32_t TickSpan(uint32_t start, uint32_t now) { return now - start; }
bool PostMessage(HWND hwnd, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
intptr_t SendMessage(HWND hwnd, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
TPoint GetCursorPos();
int16_t GetKeyState(uint16_t vk);
TShiftState GetShiftState();
bool DragDetect(TWinControl* control, TPoint screenPoint);
TWinControl* WindowFromPoint(TPoint screen);
// Returns the window that loses the capture... like the windowing system: the control holding it.
TControl* GetCaptureControl();
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3,
                     SM_CYCAPTION = 4, SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17,
                     SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37, SM_CXDRAG = 68, SM_CYDRAG = 69;
int GetSystemMetrics(int index);
// Lines one wheel notch scrolls.
int GetWheelScrollLines();
uint32_t GetDoubleClickTime();
// Opens a document, folder or address with the desktop's handler (xdg-open), passing the target as one
// argument (no shell). The target is Windows-1251. Answers whether the handler could be started.
bool ShellOpen(const std::string& cp1251Target);

}  // namespace kx::platform
