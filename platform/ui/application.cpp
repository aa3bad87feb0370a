#include "platform/ui/application.h"

#include <cairo.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/codepage.h"
#include "platform/ui/form.h"
#include "platform/ui/hint_window.h"
#include "platform/ui/native_window.h"
#include "platform/ui/window_geometry.h"

extern char** environ;

namespace kx::platform {

TApplication* Application = nullptr;

namespace {

bool Inside(const TControl* x, const TControl* c) {
  for (; x; x = x->Parent())
    if (x == c) return true;
  return false;
}

HWND HandleOf(const TControl* c) {
  auto* w = dynamic_cast<const TWinControl*>(c);
  return w ? w->HandleIfAllocated() : 0;
}

cairo_surface_t* S(void* p) { return static_cast<cairo_surface_t*>(p); }

}  // namespace

// ---- native windows ----------------------------------------------------------------------------

TNativeWindow::~TNativeWindow() {
  if (surface) cairo_surface_destroy(S(surface));
}

bool TNativeWindow::EnsureSurface() {
  const int w = std::max(1, control->Width()), h = std::max(1, control->Height());
  if (surface && w == width && h == height) return false;
  if (Application) Application->ReleaseDemandCanvases();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (surface) {
    cairo_t* cr = cairo_create(s);
    cairo_set_source_surface(cr, S(surface), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(S(surface));
  }
  surface = s;
  width = w;
  height = h;
  invalid = TRegion(Rect(0, 0, w, h));
  return true;
}

TRect TNativeWindow::ScreenBounds() const { return Bounds(control->Left(), control->Top(), width, height); }

// ---- application --------------------------------------------------------------------------------

TApplication::TApplication(std::unique_ptr<TBackend> backend) : TComponent(nullptr), backend_(std::move(backend)) {
  backend_->Attach(this);
}

TApplication::~TApplication() {
  DestroyComponents();
  DestroyCaret();
  for (auto* w : windows_) backend_->WindowDestroyed(*w);
  windows_.clear();
}

TApplication* CreateApplication(std::unique_ptr<TBackend> backend) {
  DestroyApplication();
  Application = new TApplication(std::move(backend));
  return Application;
}

void DestroyApplication() {
  if (!Application) return;
  Application->DestroyComponents();
  TApplication* app = Application;
  delete app;
  Application = nullptr;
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
    e = TInputEvent{};
  }
}

bool TApplication::ProcessMessage() {
  if (!OnException) return ProcessMessageCore();
  try {
    return ProcessMessageCore();
  } catch (const std::exception& e) {
    ReleaseDemandCanvases();
    OnException(e);
    return true;
  }
}

bool TApplication::ProcessMessageCore() {
  PumpBackend();
  TQueued q;
  bool have = false;
  {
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
  if (terminated_) return;
  backend_->Present();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!queue_.empty()) return;
  }
  const int64_t d = NextTimerDelay();
  backend_->WaitEvents(d < 0 ? -1 : static_cast<int>(std::min<int64_t>(d, 1 << 30)));
}

void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
  backend_->Present();
}

void TApplication::Run() {
  while (!terminated_) HandleMessage();
}

void TApplication::Terminate() {
  terminated_ = true;
  PostMessage(0, WM_QUIT);
}

bool TApplication::IsIdle() {
  PumpBackend();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!queue_.empty()) return false;
  }
  return NextTimerDelay() != 0 && !PaintPending();
}

void TApplication::ModalStarted() {
  if (++modalLevel_ == 1 && OnModalBegin) OnModalBegin(this);
}

void TApplication::ModalFinished() {
  if (modalLevel_ == 0) return;
  if (--modalLevel_ == 0 && OnModalEnd) OnModalEnd(this);
}

void TApplication::BroadcastToWindows(uint32_t msg, intptr_t wParam, intptr_t lParam) {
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

bool TApplication::FireDueTimer() {
  const uint64_t now = backend_->NowMs();
  TTimerEntry* due = nullptr;
  for (auto& t : timers_)
    if (t.due <= now && (!due || t.due < due->due)) due = &t;
  if (!due) return false;
  due->due = now + due->interval;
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
  std::function<void()> cb = due->callback;
  if (cb) cb();
  return true;
}

// ---- windows

std::vector<TNativeWindow*> TApplication::ShownWindows() const {
  std::vector<TNativeWindow*> v;
  for (auto* w : windows_)
    if (w->shown) v.push_back(w);
  return v;
}

void TApplication::ShowWindow(TWinControl* c, bool show) {
  if (show) {
    c->CreateHandle();
    if (!c->native_) {
      c->native_ = std::make_unique<TNativeWindow>();
      TNativeWindow& n = *c->native_;
      n.control = c;
      const TCreateParams& p = c->Params();
      n.popup = c->Parent() != nullptr || !dynamic_cast<TCustomForm*>(c);
      n.topmost = (p.ExStyle & WS_EX_TOPMOST) != 0;
      n.shadow = (p.WindowClassStyle & CS_DROPSHADOW) != 0;
      n.EnsureSurface();
      windows_.insert(windows_.begin(), &n);
      backend_->WindowCreated(n);
    }
    TNativeWindow* n = c->native_.get();
    n->EnsureSurface();
    // Front of its band: topmost windows stay above the others.
    std::erase(windows_, n);
    auto pos = windows_.begin();
    if (!n->topmost)
      while (pos != windows_.end() && (*pos)->topmost) ++pos;
    windows_.insert(pos, n);
    const bool was = n->shown;
    n->shown = true;
    n->invalid = TRegion(Rect(0, 0, n->width, n->height));
    if (!was) backend_->WindowShown(*n, true);
    c->UpdateShowing();
  } else {
    TNativeWindow* n = c->native_.get();
    if (!n || !n->shown) return;
    n->shown = false;
    if (capture_ && Inside(capture_, c)) ReleaseCapture();
    if (hover_ && Inside(hover_, c)) hover_ = nullptr;
    if (focus_ && Inside(focus_, c) && !dynamic_cast<TCustomForm*>(c)) SetFocusTo(nullptr);
    backend_->WindowShown(*n, false);
    c->UpdateShowing();
  }
}

void TApplication::WindowBoundsChanged(TWinControl* c) {
  TNativeWindow* n = c->native_.get();
  if (!n) return;
  n->EnsureSurface();
  backend_->WindowBoundsChanged(*n);
}

void TApplication::NativeWindowDestroying(TWinControl* c) {
  TNativeWindow* n = c->native_.get();
  if (!n) return;
  if (caretOwner_ && Inside(caretOwner_, c)) DestroyCaret();
  ReleaseDemandCanvases();
  std::erase(windows_, n);
  backend_->WindowDestroyed(*n);
}

TWinControl* TApplication::WindowFromPoint(TPoint screen) {
  for (auto* w : windows_) {
    if (!w->shown || !w->ScreenBounds().Contains(screen)) continue;
    TWinControl* c = w->control;
    TPoint local{screen.X - w->control->Left(), screen.Y - w->control->Top()};
    for (;;) {
      TControl* child = c->ControlAtPos(local, true, true);
      auto* wc = dynamic_cast<TWinControl*>(child);
      if (!wc) break;
      local = {local.X - wc->Left(), local.Y - wc->Top()};
      c = wc;
    }
    return c;
  }
  return nullptr;
}

TControl* TApplication::ControlFromPoint(TPoint screen) {
  for (auto* w : windows_) {
    if (!w->shown || !w->ScreenBounds().Contains(screen)) continue;
    TControl* c = w->control;
    if (!c->Visible() || !c->GetEnabled()) return nullptr;
    TPoint local{screen.X - c->Left(), screen.Y - c->Top()};
    for (;;) {
      auto* win = dynamic_cast<TWinControl*>(c);
      if (!win) break;
      TControl* child = win->ControlAtPos(local, true, true);
      if (!child) break;
      if (!child->GetEnabled()) return nullptr;  // a disabled control takes no input, nor do its children
      local = {local.X - child->Left(), local.Y - child->Top()};
      c = child;
    }
    return c;
  }
  return nullptr;
}

void TApplication::ActivateForm(TCustomForm* form) {
  if (form && form->native_ && form->native_->shown) ShowWindow(form, true);  // to the front
  if (activeForm_ == form) return;
  TCustomForm* old = activeForm_;
  activeForm_ = form;
  if (old) old->Perform(WM_ACTIVATE, 0);
  if (form && activeForm_ == form) form->Perform(WM_ACTIVATE, 1);
}

void TApplication::FormHidden(TCustomForm* form) {
  if (activeForm_ != form) return;
  activeForm_ = nullptr;
  form->Perform(WM_ACTIVATE, 0);
  if (focus_ && Inside(focus_, form)) SetFocusTo(nullptr);
  for (auto* w : windows_)
    if (w->shown && w->control != form)
      if (auto* f = dynamic_cast<TCustomForm*>(w->control)) {
        ActivateForm(f);
        return;
      }
}

void TApplication::ControlRemoving(TControl* c) {
  if (capture_ && Inside(capture_, c)) capture_ = nullptr;
  if (hover_ && Inside(hover_, c)) hover_ = nullptr;
  if (hintControl_ && Inside(hintControl_, c)) hintControl_ = nullptr;
  if (hintWindow_ == c) hintWindow_ = nullptr;
  if (lastDownControl_ && Inside(lastDownControl_, c)) {
    lastDownControl_ = nullptr;
    lastDownValid_ = false;
  }
  if (caretOwner_ && Inside(caretOwner_, c)) {
    caretDrawn_ = false;
    DestroyCaret();
  }
  ReleaseDemandCanvases();
  if (focus_ && Inside(focus_, c)) focus_ = nullptr;
  if (activeForm_ && Inside(activeForm_, c)) activeForm_ = nullptr;
  if (mainForm_ == c) mainForm_ = nullptr;
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    TCustomForm* form = GetParentForm(c);
    if (form && form != c) form->DefocusControl(w, true);
  }
}

// ---- focus, capture, keys

void TApplication::SetFocusTo(TWinControl* c) {
  if (c == focus_) return;
  if (c && !c->HandleAllocated()) c->CreateHandle();
  TWinControl* old = focus_;
  focus_ = c;
  if (old) old->Perform(WM_KILLFOCUS, c ? c->HandleIfAllocated() : 0);
  if (c && focus_ == c) c->Perform(WM_SETFOCUS, old ? old->HandleIfAllocated() : 0);
}

void TApplication::SetCapture(TControl* c) {
  if (c == capture_) return;
  TControl* old = capture_;
  capture_ = c;
  if (old) old->Perform(WM_CAPTURECHANGED, 0, static_cast<intptr_t>(HandleOf(c)));
}

TShiftState TApplication::ShiftState() const {
  TShiftState s = 0;
  if (keys_[VK_SHIFT] & 0x80) s |= ssShift;
  if (keys_[VK_CONTROL] & 0x80) s |= ssCtrl;
  if (keys_[VK_MENU] & 0x80) s |= ssAlt;
  if (keys_[VK_LBUTTON] & 0x80) s |= ssLeft;
  if (keys_[VK_RBUTTON] & 0x80) s |= ssRight;
  if (keys_[VK_MBUTTON] & 0x80) s |= ssMiddle;
  return s;
}

int16_t TApplication::GetKeyState(uint16_t vk) const {
  if (vk > 255) return 0;
  return static_cast<int16_t>(((keys_[vk] & 0x80) ? 0x8000 : 0) | (keys_[vk] & 1));
}

void TApplication::SetCursorShape(TCursor c) {
  if (c == crDefault) c = crArrow;
  currentCursor_ = c;
  backend_->SetCursorShape(c);
}

TWinControl* TApplication::KeyTarget() {
  if (focus_) return focus_;
  if (activeForm_) return activeForm_;
  return mainForm_;
}

void TApplication::DispatchInput(const TInputEvent& e) {
  using K = TInputEvent::Kind;
  auto windowAlive = [&](TNativeWindow* w) { return w && std::find(windows_.begin(), windows_.end(), w) != windows_.end(); };
  switch (e.kind) {
    case K::MouseMove:
    case K::MouseDown:
    case K::MouseUp:
    case K::Wheel: DispatchMouse(e); break;
    case K::KeyDown:
    case K::KeyUp: DispatchKey(e); break;
    case K::Text: DispatchText(e); break;
    case K::WindowClose:
      if (windowAlive(e.window)) e.window->control->Perform(WM_CLOSE);
      break;
    case K::WindowResized:
    case K::WindowMoved:
      if (windowAlive(e.window)) e.window->control->SetBoundsRect(e.bounds);
      break;
    case K::WindowExposed:
      if (windowAlive(e.window)) e.window->invalid = TRegion(Rect(0, 0, e.window->width, e.window->height));
      break;
    case K::Activate:
      appActive_ = true;
      if (OnActivate) OnActivate(this);
      break;
    case K::Deactivate:
      appActive_ = false;
      if (OnDeactivate) OnDeactivate(this);
      break;
    case K::Quit:
      if (mainForm_) mainForm_->Close();
      else Terminate();
      break;
  }
}

void TApplication::UpdateHover(TPoint screen) {
  TControl* h = ControlFromPoint(screen);
  if (h == hover_) return;
  TControl* old = hover_;
  hover_ = h;
  if (old) old->Perform(CM_MOUSELEAVE);
  if (h && hover_ == h) h->Perform(CM_MOUSEENTER);
  if (hintWindow_ && h == hintWindow_) return;
  CancelHint();
  StartHintTimer();
}

void TApplication::SendSetCursor(TControl* target) {
  if (target) target->Perform(WM_SETCURSOR, static_cast<intptr_t>(HandleOf(target)), 1 | (WM_MOUSEMOVE << 16));
}

void TApplication::DispatchMouse(const TInputEvent& e) {
  using K = TInputEvent::Kind;
  cursorPos_ = e.pt;
  const uint16_t vk = e.button == mbLeft ? VK_LBUTTON : e.button == mbRight ? VK_RBUTTON : VK_MBUTTON;
  if (e.kind == K::MouseDown) keys_[vk] = static_cast<uint8_t>((keys_[vk] ^ 1) | 0x80);
  if (e.kind == K::MouseUp) keys_[vk] &= static_cast<uint8_t>(~0x80);
  UpdateHover(e.pt);
  TControl* target = capture_ ? capture_ : ControlFromPoint(e.pt);
  if (e.kind == K::Wheel && !target) target = focus_;
  if (!target) return;
  uint32_t mk = 0;
  if (keys_[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
  if (keys_[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
  if (keys_[VK_MBUTTON] & 0x80) mk |= MK_MBUTTON;
  if (keys_[VK_SHIFT] & 0x80) mk |= MK_SHIFT;
  if (keys_[VK_CONTROL] & 0x80) mk |= MK_CONTROL;
  uint32_t msg = 0;
  intptr_t wParam = mk, lParam = 0;
  const TPoint local = target->ScreenToClient(e.pt);
  switch (e.kind) {
    case K::MouseMove:
      msg = WM_MOUSEMOVE;
      break;
    case K::MouseDown: {
      CancelHint();
      const uint32_t base = e.button == mbLeft ? WM_LBUTTONDOWN : e.button == mbRight ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
      const uint32_t now = TickCount();
      const int half = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
      const bool dbl = lastDownValid_ && lastDownControl_ == target && lastDownButton_ == e.button &&
                       TickSpan(lastDownTime_, now) <= GetDoubleClickTime() &&
                       std::abs(e.pt.X - lastDownPoint_.X) <= half && std::abs(e.pt.Y - lastDownPoint_.Y) <= half;
      if (dbl) {
        lastDownValid_ = false;
      } else {
        lastDownValid_ = true;
        lastDownControl_ = target;
        lastDownButton_ = e.button;
        lastDownTime_ = now;
        lastDownPoint_ = e.pt;
      }
      msg = base + (dbl ? 2 : 0);
      // A press activates the form it lands on.
      if (TWinControl* top = target->TopLevel())
        if (auto* f = dynamic_cast<TCustomForm*>(top); f && f != activeForm_ && !f->IsPopup()) ActivateForm(f);
      break;
    }
    case K::MouseUp:
      msg = e.button == mbLeft ? WM_LBUTTONUP : e.button == mbRight ? WM_RBUTTONUP : WM_MBUTTONUP;
      break;
    case K::Wheel:
      msg = WM_MOUSEWHEEL;
      wParam = static_cast<intptr_t>((static_cast<uint32_t>(e.delta & 0xFFFF) << 16) | (mk & 0xFFFF));
      lParam = MakeLParam(e.pt.X, e.pt.Y);
      break;
    default: return;
  }
  if (msg != WM_MOUSEWHEEL) lParam = MakeLParam(local.X, local.Y);
  TMsg m{HandleOf(target), msg, wParam, lParam, 0, {}};
  if (OfferHook(m)) return;
  if (msg == WM_MOUSEMOVE) SendSetCursor(capture_ ? capture_ : hover_);
  target->Perform(m.message, m.wParam, m.lParam);
}

namespace {
// The WM_GETDLGCODE bit that keeps a navigation key from the form; 0 for other keys.
uint32_t DialogKeyMask(uint16_t vk) {
  switch (vk) {
    case VK_TAB: return DLGC_WANTTAB;
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: return DLGC_WANTARROWS;
    case VK_RETURN: case VK_ESCAPE: case VK_CANCEL: return DLGC_WANTALLKEYS;
    default: return 0;
  }
}
}  // namespace

void TApplication::DispatchKey(const TInputEvent& e) {
  const uint16_t vk = e.key & 0xFF;
  const bool down = e.kind == TInputEvent::Kind::KeyDown;
  if (down) {
    if (!e.repeat) keys_[vk] ^= 1;
    keys_[vk] |= 0x80;
  } else {
    keys_[vk] &= static_cast<uint8_t>(~0x80);
  }
  if (down) CancelHint();
  TWinControl* target = KeyTarget();
  if (!target) return;
  const bool alt = keys_[VK_MENU] & 0x80;
  const uint32_t msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  intptr_t lParam = 1 | (e.repeat ? (1 << 30) : 0) | (down ? 0 : static_cast<intptr_t>(0xC0000000u));
  TMsg m{target->HandleIfAllocated(), msg, vk, lParam, 0, {}};
  if (OfferHook(m)) return;
  if (!down) {
    target->Perform(msg, vk, lParam);
    return;
  }
  if (target->Perform(CM_CHILDKEY, vk, reinterpret_cast<intptr_t>(target)) != 0) return;
  if (const uint32_t mask = DialogKeyMask(vk);
      mask && target->Perform(CM_WANTSPECIALKEY, vk) == 0 && (target->Perform(WM_GETDLGCODE) & mask) == 0) {
    TCustomForm* form = GetParentForm(target);
    if (form && form->Perform(CM_DIALOGKEY, vk, static_cast<intptr_t>(ShiftState())) != 0) return;
  }
  target->Perform(msg, vk, lParam);
  // Keys that type a control character.
  char ch = 0;
  const bool ctrl = keys_[VK_CONTROL] & 0x80;
  if (vk == VK_RETURN) ch = 13;
  else if (vk == VK_BACK) ch = 8;
  else if (vk == VK_TAB && !ctrl) ch = 9;
  else if (vk == VK_ESCAPE) ch = 27;
  else if (ctrl && !alt && vk >= 'A' && vk <= 'Z') ch = static_cast<char>(vk - 'A' + 1);
  if (ch)
    if (TWinControl* t = KeyTarget()) DeliverChar(t, ch);
}

void TApplication::DeliverChar(TWinControl* target, char ch) {
  TMsg m{target->HandleIfAllocated(), WM_CHAR, static_cast<unsigned char>(ch), 1, 0, {}};
  if (OfferHook(m)) return;
  target->Perform(WM_CHAR, m.wParam, 1);
}

void TApplication::DispatchText(const TInputEvent& e) {
  const std::string cp = Utf8ToCp1251(e.text);  // characters outside Windows-1251 are dropped
  for (char ch : cp)
    if (TWinControl* t = KeyTarget()) DeliverChar(t, ch);
}

bool TApplication::DragDetect(TWinControl*, TPoint screenPoint) {
  using K = TInputEvent::Kind;
  const int hx = GetSystemMetrics(SM_CXDRAG) / 2, hy = GetSystemMetrics(SM_CYDRAG) / 2;
  for (;;) {
    PumpBackend();
    TInputEvent e;
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (!it->input) continue;
        const K k = it->event.kind;
        if (k == K::MouseMove || k == K::MouseUp || k == K::MouseDown || k == K::KeyDown) {
          e = it->event;
          queue_.erase(it);
          found = true;
          break;
        }
      }
    }
    if (!found) {
      if (backend_->IsHeadless()) return false;  // no more input will come in memory
      backend_->WaitEvents(50);
      continue;
    }
    switch (e.kind) {
      case K::MouseMove:
        cursorPos_ = e.pt;
        if (std::abs(e.pt.X - screenPoint.X) > hx || std::abs(e.pt.Y - screenPoint.Y) > hy) return true;
        break;
      case K::MouseUp:
        cursorPos_ = e.pt;
        if (e.button == mbLeft) {
          keys_[VK_LBUTTON] &= static_cast<uint8_t>(~0x80);
          return false;
        }
        break;
      case K::KeyDown:
        if (e.key == VK_ESCAPE) return false;
        break;
      default: break;
    }
  }
}

// ---- hints

bool TApplication::HintShowing() const { return hintWindow_ && hintWindow_->Visible(); }

void TApplication::CancelHint() {
  if (hintTimer_) RemoveTimer(hintTimer_);
  if (hintHideTimer_) RemoveTimer(hintHideTimer_);
  hintTimer_ = hintHideTimer_ = 0;
  hintControl_ = nullptr;
  if (hintWindow_ && hintWindow_->Visible()) hintWindow_->Hide();
}

void TApplication::StartHintTimer() {
  if (!ShowHint || !hover_ || !hover_->ShowHint() || GetShortHint(hover_->Hint()).empty()) return;
  hintControl_ = hover_;
  hintTimer_ = AddTimer(HintPause, [this] {
    RemoveTimer(hintTimer_);
    hintTimer_ = 0;
    if (hintControl_ && hintControl_ == hover_) ShowHintFor(hintControl_);
  });
}

void TApplication::ShowHintFor(TControl* control) {
  THintInfo info;
  info.HintControl = control;
  info.HintStr = GetShortHint(control->Hint());
  info.HintPos = {cursorPos_.X, cursorPos_.Y + 20};
  info.HideTimeout = static_cast<int>(HintHidePause);
  if (control->Perform(CM_HINTSHOW, 0, reinterpret_cast<intptr_t>(&info)) != 0 || info.HintStr.empty()) return;
  ActivateHint(info.HintPos, info.HintStr);
  if (hintHideTimer_) RemoveTimer(hintHideTimer_);
  hintHideTimer_ = AddTimer(static_cast<uint32_t>(std::max(1, info.HideTimeout)), [this] {
    RemoveTimer(hintHideTimer_);
    hintHideTimer_ = 0;
    if (hintWindow_) hintWindow_->Hide();
  });
}

void TApplication::ActivateHint(TPoint screen, const std::string& text) {
  if (text.empty()) {
    if (hintWindow_) hintWindow_->Hide();
    return;
  }
  if (!hintWindow_) hintWindow_ = new THintWindow(this);
  const TRect r = hintWindow_->CalcHintRect(300, text);
  hintWindow_->ActivateHint(r.Offset(screen.X, screen.Y), text);
}

// ---- caret

void TApplication::XorCaret() {
  if (!caretOwner_) return;
  TWinControl* top = caretOwner_->TopLevel();
  if (!top || !top->native_ || !top->native_->surface) return;
  const TPoint off = WindowOffset(caretOwner_);
  TCanvas c;
  TRect clip = Bounds(off.X, off.Y, caretOwner_->Width(), caretOwner_->Height());
  c.Bind(top->native_->surface, off, TRegion(clip));
  c.InvertRect(Bounds(caretPos_.X, caretPos_.Y, caretSize_.cx, caretSize_.cy));
  c.Unbind();
  caretDrawn_ = !caretDrawn_;
}

void TApplication::CreateCaret(TWinControl* owner, int width, int height) {
  DestroyCaret();
  caretOwner_ = owner;
  caretSize_ = {std::max(1, width), std::max(1, height)};
  caretShown_ = false;
}

void TApplication::DestroyCaret() {
  if (caretDrawn_) XorCaret();
  caretDrawn_ = false;
  if (caretTimer_) RemoveTimer(caretTimer_);
  caretTimer_ = 0;
  caretOwner_ = nullptr;
  caretShown_ = caretOn_ = false;
}

void TApplication::SetCaretPos(int x, int y) {
  const bool drawn = caretDrawn_;
  if (drawn) XorCaret();
  caretPos_ = {x, y};
  if (drawn) XorCaret();
}

void TApplication::ShowCaret(bool show) {
  if (!caretOwner_) return;
  if (show) {
    caretShown_ = true;
    caretOn_ = true;
    if (!caretDrawn_ && caretOwner_->Showing()) XorCaret();
    if (!caretTimer_)
      caretTimer_ = AddTimer(500, [this] {
        if (!caretOwner_ || !caretShown_) return;
        caretOn_ = !caretOn_;
        if (caretOn_ != caretDrawn_ && caretOwner_->Showing()) XorCaret();
        backend_->Present();
      });
  } else {
    caretShown_ = false;
    if (caretDrawn_) XorCaret();
  }
  backend_->Present();
}

// ---- painting

TRect TApplication::VisibleWindowRect(TControl* control, const TRect& clientRect) {
  TWinControl* top = control->TopLevel();
  if (!top || !top->native_) return {};
  TNativeWindow& w = *top->native_;
  const TPoint off = WindowOffset(control);
  TRect r = IntersectRect(clientRect.Offset(off.X, off.Y), Bounds(off.X, off.Y, control->Width(), control->Height()));
  for (const TControl* c = control; r.Width() > 0 && !IsTopLevelControl(c); c = c->Parent()) {
    const TPoint po = WindowOffset(c->Parent());
    r = IntersectRect(r, Bounds(po.X, po.Y, c->Parent()->Width(), c->Parent()->Height()));
  }
  return IntersectRect(r, Rect(0, 0, w.width, w.height));
}

void TApplication::InvalidateControl(TControl* control, const TRect& clientRect) {
  if (!control->Showing()) return;
  TWinControl* top = control->TopLevel();
  if (!top || !top->native_ || !top->native_->shown) return;
  const TRect r = VisibleWindowRect(control, clientRect);
  if (!r.IsEmpty()) top->native_->invalid.Union(r);
}

void TApplication::ScrollControl(TWinControl* control, int dx, int dy, const TRect& clientArea) {
  if (!control->Showing()) return;
  TWinControl* top = control->TopLevel();
  if (!top || !top->native_ || !top->native_->shown || !top->native_->surface) return;
  TNativeWindow& w = *top->native_;
  const TRect a = VisibleWindowRect(control, clientArea);
  if (a.IsEmpty()) return;
  const bool caretHere = caretDrawn_ && caretOwner_ && caretOwner_->TopLevel() == top;
  if (caretHere) XorCaret();
  // Pixels that stay inside the area move; pending repaints inside it move with them.
  const TRect src = IntersectRect(a, a.Offset(-dx, -dy));
  if (!src.IsEmpty()) {
    TCanvas c;
    c.Bind(w.surface, {0, 0}, TRegion(a));
    c.CopyRect(src.Offset(dx, dy), c, src);
    c.Unbind();
  }
  TRegion pending = w.invalid;
  pending.Intersect(a);
  w.invalid.Subtract(a);
  pending.Offset(dx, dy);
  pending.Intersect(a);
  w.invalid.Union(pending);
  TRegion uncovered(a);
  uncovered.Subtract(a.Offset(dx, dy));
  w.invalid.Union(uncovered);
  if (caretHere && !caretDrawn_) XorCaret();
}

bool TApplication::PaintPending() const {
  for (auto* w : windows_)
    if (w->shown && !w->invalid.IsEmpty()) return true;
  return false;
}

void TApplication::PaintAll() {
  const auto list = windows_;
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (std::find(windows_.begin(), windows_.end(), *it) != windows_.end()) PaintWindow(**it);
  backend_->Present();
}

void TApplication::UpdateWindow(TWinControl* top) {
  if (top && top->native_) {
    PaintWindow(*top->native_);
    backend_->Present();
  }
}

void TApplication::PaintWindow(TNativeWindow& w) {
  if (!w.shown || w.invalid.IsEmpty()) return;
  w.EnsureSurface();
  TRegion region = std::move(w.invalid);
  w.invalid = TRegion();
  region.Intersect(Rect(0, 0, w.width, w.height));
  const bool caretHere = caretDrawn_ && caretOwner_ && caretOwner_->TopLevel() == w.control;
  if (caretHere) XorCaret();
  PaintTree(w.control, w, region, {0, 0}, Rect(0, 0, w.width, w.height));
  if (caretHere && caretOwner_ && !caretDrawn_) XorCaret();
}

TWinControl* TApplication::AsWin(TControl* c) { return c->winControl_ ? static_cast<TWinControl*>(c) : nullptr; }

void TApplication::PaintTree(TControl* c, TNativeWindow& w, const TRegion& region, TPoint offset, const TRect& clip) {
  if (!c->Visible()) return;
  const TRect cr = IntersectRect(Bounds(offset.X, offset.Y, c->Width(), c->Height()), clip);
  // Cheap rejection against the region's bounding box before asking the region itself.
  if (cr.IsEmpty() || IntersectRect(cr, region.Extents()).IsEmpty() || !region.Intersects(cr)) return;
  TWinControl* win = AsWin(c);
  TRegion own(cr);
  own.Intersect(region);
  const TRect ownExt = own.Extents();
  auto opaque = [](TControl* x) {
    TWinControl* xw = AsWin(x);
    return xw && x->Visible() && !xw->IsPopup() && !xw->IsTransparent();
  };
  // Opaque children, and opaque siblings above this control, cover parts of it.
  auto cut = [&](TControl* x, TPoint base) {
    if (own.IsEmpty()) return;
    const TRect r = IntersectRect(Bounds(base.X + x->Left(), base.Y + x->Top(), x->Width(), x->Height()), ownExt);
    if (!r.IsEmpty() && opaque(x)) own.Subtract(r);
  };
  if (win)
    for (auto* child : win->controls_) cut(child, offset);
  if (!IsTopLevelControl(c)) {
    const auto& sib = c->Parent()->controls_;
    auto it = std::find(sib.begin(), sib.end(), c);
    if (it != sib.end()) {
      const TPoint po{offset.X - c->Left(), offset.Y - c->Top()};
      for (++it; it != sib.end(); ++it) cut(*it, po);
    }
  }
  if (!own.IsEmpty()) {
    TPaintInfo info;
    info.surface = w.surface;
    info.origin = offset;
    info.clip = own;
    info.clientRegion = own;
    info.clientRegion.Offset(-offset.X, -offset.Y);
    c->Perform(WM_PAINT, reinterpret_cast<intptr_t>(&info));
  }
  if (win) {
    const auto children = win->controls_;
    for (size_t i = 0; i < children.size(); ++i) {
      TControl* child = children[i];
      // A paint handler may change the children: go on only with those still there.
      const auto& now = win->controls_;
      if ((i >= now.size() || now[i] != child) && std::find(now.begin(), now.end(), child) == now.end()) continue;
      if (TWinControl* cw = AsWin(child); cw && cw->IsPopup()) continue;
      PaintTree(child, w, region, {offset.X + child->Left(), offset.Y + child->Top()}, cr);
    }
  }
}

void TApplication::DrawScreenFocusRect(const TRect& screenRect) {
  for (auto* w : windows_) {
    if (!w->shown || !w->surface) continue;
    const TRect b = w->ScreenBounds();
    if (IntersectRect(b, screenRect).IsEmpty()) continue;
    TCanvas c;
    c.Bind(w->surface, {-b.Left, -b.Top}, TRegion(Rect(0, 0, w->width, w->height)));
    c.DrawFocusRect(screenRect);
    c.Unbind();
  }
  backend_->Present();
}

namespace {
void DrawShadow(cairo_t* cr, const TRect& r) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
  cairo_rectangle(cr, r.Left + 4, r.Top + 4, r.Width(), r.Height());
  cairo_fill(cr);
  cairo_restore(cr);
}
}  // namespace

void TApplication::ComposeScreen(TBitmap& target) {
  const TRect screen = backend_->ScreenRect();
  target.SetPixelFormat(pf24bit);
  target.SetSize(screen.Width(), screen.Height());
  cairo_t* cr = cairo_create(S(target.NativeSurface()));
  cairo_set_source_rgb(cr, 58 / 255.0, 110 / 255.0, 165 / 255.0);
  cairo_paint(cr);
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    TNativeWindow* w = *it;
    if (!w->shown || !w->surface) continue;
    const TRect b = w->ScreenBounds().Offset(-screen.Left, -screen.Top);
    if (w->popup && w->shadow) DrawShadow(cr, b);
    cairo_surface_flush(S(w->surface));
    cairo_set_source_surface(cr, S(w->surface), b.Left, b.Top);
    cairo_rectangle(cr, b.Left, b.Top, b.Width(), b.Height());
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_mark_dirty(S(target.NativeSurface()));
}

void TApplication::ComposeWindow(TNativeWindow& window, void* targetSurface, TPoint origin) {
  cairo_t* cr = cairo_create(S(targetSurface));
  cairo_surface_flush(S(window.surface));
  cairo_set_source_surface(cr, S(window.surface), origin.X, origin.Y);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, origin.X, origin.Y, window.width, window.height);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  const TRect wb = window.ScreenBounds();
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    TNativeWindow* p = *it;
    if (!p->shown || !p->popup || !p->surface) continue;
    const TRect b = p->ScreenBounds().Offset(origin.X - wb.Left, origin.Y - wb.Top);
    if (p->shadow) DrawShadow(cr, b);
    cairo_surface_flush(S(p->surface));
    cairo_set_source_surface(cr, S(p->surface), b.Left, b.Top);
    cairo_rectangle(cr, b.Left, b.Top, b.Width(), b.Height());
    cairo_fill(cr);
  }
  cairo_destroy(cr);
}

void TApplication::RegisterDemandCanvas(TControlCanvas* c) { demandCanvases_.push_back(c); }

void TApplication::ReleaseDemandCanvases() {
  auto list = std::move(demandCanvases_);
  demandCanvases_.clear();
  for (auto* c : list) c->Unbind();
  if (!list.empty()) backend_->Present();
}

// ---- TTimer ------------------------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner) { Update(); }
TTimer::~TTimer() {
  if (id_ && Application) Application->RemoveTimer(id_);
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
void TTimer::Update() {
  if (!Application) return;
  if (id_) Application->RemoveTimer(id_);
  id_ = 0;
  if (enabled_ && interval_ > 0)
    id_ = Application->AddTimer(interval_, [this] {
      if (OnTimer) OnTimer(this);
    });
}

// ---- screen, clipboard and free functions ----------------------------------------------------

TScreen& Screen() {
  static TScreen screen;
  return screen;
}
int TScreen::Width() const { return Application ? Application->Backend().ScreenRect().Width() : 1280; }
int TScreen::Height() const { return Application ? Application->Backend().ScreenRect().Height() : 800; }
TRect TScreen::WorkAreaRect() const { return Application ? Application->Backend().WorkArea() : Rect(0, 0, 1280, 800); }
void TScreen::SetCursor(TCursor c) {
  if (cursor_ == c) return;
  cursor_ = c;
  if (!Application) return;
  if (c != crDefault) Application->SetCursorShape(c);
  else if (TControl* h = Application->MouseControl()) h->Perform(WM_SETCURSOR);
  else Application->SetCursorShape(crArrow);
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}
std::string TClipboard::AsText() const { return Application ? Application->Backend().ClipboardText() : std::string(); }
void TClipboard::SetAsText(const std::string& cp1251) {
  if (Application) Application->Backend().SetClipboardText(cp1251);
}

uint32_t GetTickCount() {
  if (Application) return Application->TickCount();
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
bool PostMessage(HWND hwnd, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  return Application && Application->PostMessage(hwnd, msg, wParam, lParam);
}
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
    case SM_CYFULLSCREEN: return Screen().WorkAreaRect().Height() - 22;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    default: return 0;
  }
}
int GetWheelScrollLines() { return 3; }
uint32_t GetDoubleClickTime() { return 500; }

bool ShellOpen(const std::string& cp1251Target) {
  if (cp1251Target.empty()) return false;
  const std::string target = Cp1251ToUtf8(cp1251Target);
  std::string program = "xdg-open";
  std::vector<char*> argv{program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
  // Some openers only return when the program they started ends: reap the child from a timer rather
  // than block the UI thread.
  if (Application) {
    auto id = std::make_shared<uint32_t>(0);
    *id = Application->AddTimer(200, [pid, id] {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) != 0 && Application) Application->RemoveTimer(*id);
    });
  } else {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return true;
}

}  // namespace kx::platform
