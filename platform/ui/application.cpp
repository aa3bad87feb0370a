// The application object: its life, the message loop, posted messages and the timers.
#include "platform/ui/application.h"

#include <algorithm>
#include <chrono>

#include "platform/ui/form.h"
#include "platform/ui/handler_errors.h"
#include "platform/ui/hint_window.h"
#include "platform/ui/native_window.h"
#include "platform/ui/application_detail.h"
#include "platform/ui/window_thread.h"

namespace kx::platform {

using namespace app_detail;

// Set only after the constructor has returned and cleared only after the destructor has, so code
// run by the constructor sees null here, while code run during destruction still finds the dying
// application.
TApplication* Application = nullptr;

// ---- application --------------------------------------------------------------------------------

TApplication::TApplication(std::unique_ptr<TBackend> backend)
    : TComponent(nullptr), backend_(std::move(backend)), uiThread_(std::this_thread::get_id()),
      uiServices_(MakeApplicationUiServices(*this)) {
  backend_->Attach(this);
}

bool TApplication::OnUiThread() const { return std::this_thread::get_id() == uiThread_; }

TApplication::~TApplication() {
  // Repeats what DestroyApplication has done already, for an application deleted directly. The
  // windows still listed afterwards are reported to the back end, which is a member and so
  // outlives this body.
  DestroyComponents();
  DestroyCaret();
  for (auto* w : windows_) backend_->WindowDestroyed(*w);
  windows_.clear();
}

namespace {
uint64_t applicationGeneration = 0;
}  // namespace

uint64_t ApplicationGeneration() { return applicationGeneration; }

TApplication* CreateApplication(std::unique_ptr<TBackend> backend) {
  // The old application goes completely before the new one is built, so two never exist together.
  // The generation rises only once the new one stands.
  DestroyApplication();
  Application = new TApplication(std::move(backend));
  ++applicationGeneration;
  SetWindowThread(std::this_thread::get_id());
  // From here the foundation's clipboard, cursor, screen and key-state questions reach this back end.
  SetUiServices(&Application->UiServicesOfApp());
  return Application;
}

void DestroyApplication() {
  if (!Application) return;
  // The services belong to the application, so the lower layers are detached from them before
  // anything is torn down.
  SetUiServices(nullptr);
  Application->DestroyComponents();
  TApplication* app = Application;
  delete app;
  Application = nullptr;
  SetWindowThread(std::thread::id());
}

// ---- loop

void TApplication::PumpBackend() {
  TInputEvent e;
  while (backend_->PollEvent(e)) {
    TQueued q;
    q.input = true;
    q.event = std::move(e);
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(q));
    // The event was moved from, so the next poll starts with a fresh one. The lock is taken for
    // each push and is not held while the back end is polled.
    e = TInputEvent{};
  }
}

bool TApplication::ProcessMessage() {
  if (!OnException) return ProcessMessageCore();
  try {
    return ProcessMessageCore();
  } catch (const std::exception& e) {
    // The throw skipped the release at the end of the normal path, so it is done here. Answering
    // true counts the failed message as work done, and ProcessMessages goes on with the rest.
    // Exceptions not derived from std::exception pass through to the caller.
    ReleaseDemandCanvases();
    OnException(e);
    return true;
  }
}

// Reports an error caught in a handler later, from the message loop. With no application or no
// OnException it is rethrown to the caller at once. The queued call rethrows it to recover its
// real type, and looks for OnException again because it may have been removed meanwhile.
void HandOverHandlerError(std::exception_ptr error) {
  if (!error) return;
  if (!Application || !Application->OnException) std::rethrow_exception(error);
  Application->QueueCall([error] {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      if (Application && Application->OnException) Application->OnException(e);
    }
  });
}

bool TApplication::ProcessMessageCore() {
  PumpBackend();
  TQueued q;
  bool have = false;
  {
    // The lock covers only taking the message out. Handlers may post messages or run a nested
    // loop, which lock the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!queue_.empty()) {
      q = std::move(queue_.front());
      queue_.pop_front();
      have = true;
    }
  }
  if (have) {
    Dispatch(q);
    ReleaseDemandCanvases();
    return true;
  }
  if (FireDueTimer()) {
    ReleaseDemandCanvases();
    return true;
  }
  if (PaintPending()) {
    PaintAll();
    return true;
  }
  return false;
}

void TApplication::HandleMessage() {
  if (ProcessMessage()) return;
  if (OnIdle) OnIdle(this);
  // OnIdle may have ended the program; waiting now could block a loop that should finish.
  if (terminated_) return;
  PresentChanges();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // OnIdle or presenting may have queued work, which must be handled before sleeping.
    if (!queue_.empty()) return;
  }
  const int64_t d = NextTimerDelay();
  // Without timers the wait has no limit (-1). With a timer due in 250 ms it is 250; the cap keeps
  // a very long delay within an int.
  backend_->WaitEvents(d < 0 ? -1 : static_cast<int>(std::min<int64_t>(d, 1 << 30)));
}

void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
  PresentChanges();
}

void TApplication::Run() {
  while (!terminated_) HandleMessage();
}

void TApplication::Terminate() {
  terminated_ = true;
  // The flag alone would not wake a loop blocked in WaitEvents; the posted message does.
  PostMessage(0, WM_QUIT);
}

bool TApplication::IsIdle() {
  PumpBackend();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!queue_.empty()) return false;
  }
  // A delay of 0 means a timer is due, while -1 means there is none, so both -1 and a positive
  // delay count as idle.
  return NextTimerDelay() != 0 && !PaintPending();
}

void TApplication::ModalStarted() {
  if (++modalLevel_ == 1 && OnModalBegin) OnModalBegin(this);
}

void TApplication::ModalFinished() {
  if (modalLevel_ == 0) return;
  if (--modalLevel_ > 0) return;
  // Cleared only when the outermost run ends, so every nested run sees the cancellation, and
  // before OnModalEnd, so a run started from that handler is not cancelled at once.
  cancelModal_ = false;
  if (OnModalEnd) OnModalEnd(this);
}

void TApplication::BroadcastToWindows(uint32_t msg, intptr_t wParam, intptr_t lParam) {
  // Handles are collected first because a handler may create or destroy windows and so change
  // windows_. Each is looked up again before use, which skips windows that have gone meanwhile.
  std::vector<HWND> handles;
  for (auto* w : windows_) handles.push_back(w->control->HandleIfAllocated());
  for (HWND h : handles)
    if (TWinControl* c = TWinControl::FindControl(h)) c->Perform(msg, wParam, lParam);
}

bool TApplication::OfferHook(TMsg& m) {
  if (!OnMessage) return false;
  m.time = TickCount();
  m.pt = cursorPos_;
  bool handled = false;
  // Called through a copy, so a hook that replaces or clears OnMessage does not destroy the
  // function being run.
  TMessageEvent hook = OnMessage;
  hook(m, handled);
  return handled;
}

void TApplication::Dispatch(TQueued& q) {
  if (q.call) {
    q.call();
    return;
  }
  if (q.input) {
    DispatchInput(q.event);
    return;
  }
  if (OfferHook(q.msg)) return;
  if (q.msg.message == WM_QUIT) {
    terminated_ = true;
    return;
  }
  // The window is looked up only now, not when the message was posted; a message whose window has
  // died since is dropped.
  if (TWinControl* c = TWinControl::FindControl(q.msg.hwnd)) c->Perform(q.msg.message, q.msg.wParam, q.msg.lParam);
}

bool TApplication::PostMessage(HWND hwnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  TQueued q;
  q.msg.hwnd = hwnd;
  q.msg.message = msg;
  q.msg.wParam = wParam;
  q.msg.lParam = lParam;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(q));
  }
  backend_->Wake();
  return true;
}

// Runs the handler at once on the calling thread, past the queue and the OnMessage hook; 0 when
// the handle has no control.
intptr_t TApplication::SendMessage(HWND hwnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  TWinControl* c = TWinControl::FindControl(hwnd);
  return c ? c->Perform(msg, wParam, lParam) : 0;
}

void TApplication::QueueCall(std::function<void()> call) {
  TQueued q;
  q.call = std::move(call);
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(q));
  }
  backend_->Wake();
}

// ---- timers

uint32_t TApplication::TickCount() { return static_cast<uint32_t>(backend_->NowMs()); }

void TApplication::SetTimer(HWND hwnd, uint32_t id, uint32_t intervalMs) {
  const uint64_t now = backend_->NowMs();
  const uint32_t interval = std::max<uint32_t>(intervalMs, 1);
  for (auto& t : timers_)
    if (t.hwnd == hwnd && t.hwndTimerId == id && hwnd != 0) {
      t.interval = interval;
      t.due = now + interval;
      return;
    }
  timers_.push_back({nextTimerId_++, hwnd, id, interval, now + interval, nullptr});
}

void TApplication::KillTimer(HWND hwnd, uint32_t id) {
  std::erase_if(timers_, [&](const TTimerEntry& t) { return t.hwnd == hwnd && t.hwndTimerId == id && hwnd != 0; });
}

uint32_t TApplication::AddTimer(uint32_t intervalMs, std::function<void()> onTimer) {
  const uint32_t interval = std::max<uint32_t>(intervalMs, 1);
  // Ids start at 1, which leaves 0 free for TTimer to mean that it has no timer.
  const uint32_t id = nextTimerId_++;
  timers_.push_back({id, 0, 0, interval, backend_->NowMs() + interval, std::move(onTimer)});
  return id;
}

void TApplication::RemoveTimer(uint32_t id) {
  std::erase_if(timers_, [&](const TTimerEntry& t) { return t.id == id; });
}

int64_t TApplication::NextTimerDelay() {
  if (timers_.empty()) return -1;
  const uint64_t now = backend_->NowMs();
  uint64_t best = UINT64_MAX;
  for (auto& t : timers_) best = std::min(best, t.due);
  return best <= now ? 0 : static_cast<int64_t>(best - now);
}

// Fires at most one timer per call, the one longest overdue, so queued messages get their turn
// between timers.
bool TApplication::FireDueTimer() {
  const uint64_t now = backend_->NowMs();
  TTimerEntry* due = nullptr;
  for (auto& t : timers_)
    if (t.due <= now && (!due || t.due < due->due)) due = &t;
  if (!due) return false;
  // Counted from now, not from the missed time: with an interval of 100, a timer due at 1000 but
  // fired at 1350 is next due at 1450, and the missed ticks are not made up. It is set before the
  // handler runs, so a nested loop does not fire the same tick again.
  due->due = now + due->interval;
  // What is needed later is copied out, since a handler may add or remove timers and leave the
  // pointer into timers_ dangling.
  const uint32_t id = due->id;
  if (due->hwnd) {
    const HWND hwnd = due->hwnd;
    const uint32_t timerId = due->hwndTimerId;
    TWinControl* c = TWinControl::FindControl(hwnd);
    if (!c) {
      RemoveTimer(id);
      return true;
    }
    TMsg m{hwnd, WM_TIMER, static_cast<intptr_t>(timerId), 0, 0, {}};
    if (!OfferHook(m)) c->Perform(WM_TIMER, timerId, 0);
    return true;
  }
  // The copy keeps the function alive when the callback removes its own timer.
  std::function<void()> cb = due->callback;
  if (cb) cb();
  return true;
}

// ---- TTimer ------------------------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner) { Update(); }
TTimer::~TTimer() {
  // The registered callback holds this object's address, so it must not outlive it.
  if (id_) ControlHost().RemoveTimer(id_);
}
void TTimer::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  Update();
}
void TTimer::SetInterval(uint32_t ms) {
  if (interval_ == ms) return;
  interval_ = ms;
  Update();
}
// Any change replaces the timer with a new one, so the countdown starts over. An interval of 0
// leaves it unarmed, where AddTimer would have raised it to 1 ms.
void TTimer::Update() {
  if (id_) ControlHost().RemoveTimer(id_);
  id_ = 0;
  if (enabled_ && interval_ > 0)
    id_ = ControlHost().AddTimer(interval_, [this] {
      if (OnTimer) OnTimer(this);
    });
}

}  // namespace kx::platform
