// The application object: mouse and keyboard input, focus, capture and the caret.
#include "platform/ui/application.h"

#include <algorithm>

#include "platform/ui/form.h"
#include "platform/ui/handler_errors.h"
#include "platform/ui/hint_window.h"
#include "platform/ui/native_window.h"
#include "platform/ui/window_geometry.h"
#include "platform/codepage.h"
#include "platform/ui/application_detail.h"

namespace kx::platform {

using namespace app_detail;

// ---- focus, capture, keys

void TApplication::SetFocusTo(TWinControl* c) {
  if (c == focus_) return;
  if (c && !c->HandleAllocated()) c->CreateHandle();
  TWinControl* old = focus_;
  // Stored before any handler runs, so code called from WM_KILLFOCUS already sees the new focus.
  focus_ = c;
  // The focus moves whatever its handlers do: a handler's exception goes to the loop's handler (the
  // focus also moves inside destructors and modal ends, where nothing may be thrown).
  if (old) {
    try {
      old->Perform(WM_KILLFOCUS, c ? c->HandleIfAllocated() : 0);
    } catch (const std::exception&) {
      HandOverHandlerError(std::current_exception());
    }
  }
  // The old control's WM_KILLFOCUS handler may itself have moved the focus. In that case c no
  // longer holds it and must not get WM_SETFOCUS.
  if (c && focus_ == c) {
    try {
      c->Perform(WM_SETFOCUS, old ? old->HandleIfAllocated() : 0);
    } catch (const std::exception&) {
      HandOverHandlerError(std::current_exception());
    }
  }
}

void TApplication::SetCapture(TControl* c) {
  if (c == capture_) return;
  TControl* old = capture_;
  capture_ = c;
  // The backend hears only of changes between no capture and some capture. Handing the capture
  // from one control straight to another leaves its state as it was.
  if (!old != !c) backend_->MouseCaptured(c != nullptr);
  if (old) old->Perform(WM_CAPTURECHANGED, 0, static_cast<intptr_t>(HandleOf(c)));
}

// Bit 0x80 of a keys_ entry means held down. Mouse buttons share the table with the keyboard,
// which is why one pass yields both.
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
  // Widens the stored byte to the Win32 form: held moves to the sign bit and the toggle stays in
  // bit 0. A stored 0x81 gives 0x8001, which is negative as int16_t, so callers can test for < 0.
  return static_cast<int16_t>(((keys_[vk] & 0x80) ? 0x8000 : 0) | (keys_[vk] & 1));
}

void TApplication::SetCursorShape(TCursor c) {
  if (c == crDefault) c = crArrow;
  currentCursor_ = c;
  backend_->SetCursorShape(c);
}

// Falls back from the focused control to the active form and then the main form. The result can
// still be null, and callers check for it.
TWinControl* TApplication::KeyTarget() {
  if (focus_) return focus_;
  if (activeForm_) return activeForm_;
  return mainForm_;
}

void TApplication::MovePopupsWith(TWinControl* window, int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  // A popup that stands over a control of the window (an in-place editor: a popup with a parent) goes
  // where the control went. Copied first: moving a popup reorders nothing, but stays safe if it did.
  const std::vector<TNativeWindow*> shown = windows_;
  for (TNativeWindow* p : shown) {
    if (!p->popup || !p->shown || !p->control->Parent()) continue;
    // Climbs to the outermost parent, since the popup may belong to a control nested several
    // levels deep in the moved window.
    TWinControl* top = p->control->Parent();
    while (top->Parent()) top = top->Parent();
    if (top != window) continue;
    TWinControl* c = p->control;
    c->SetBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
  }
}

void TApplication::DispatchInput(const TInputEvent& e) {
  using K = TInputEvent::Kind;
  // An event can wait in the queue longer than its window lives. The pointer is only compared with
  // the live list here, and is dereferenced by the cases below once it has been found.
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
      if (windowAlive(e.window)) {
        TRect bounds = e.bounds;
        if (e.kind == K::WindowResized) {
          // A user's resize stops at the window's minimum tracking size.
          TMinMaxInfo limits;
          e.window->control->Perform(WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&limits));
          // Only the right and bottom edges give way, so the top left corner stays put. With Left
          // 100, Right 150 and a minimum width of 120, Right becomes 220.
          bounds.Right = std::max(bounds.Right, bounds.Left + limits.MinTrackSize.cx);
          bounds.Bottom = std::max(bounds.Bottom, bounds.Top + limits.MinTrackSize.cy);
        }
        TWinControl* moved = e.window->control;
        const TPoint from{moved->Left(), moved->Top()};
        moved->SetBoundsRect(bounds);
        // The shift is measured from where the window really ended up, not from the requested
        // bounds, so popups stay aligned if SetBoundsRect adjusts the position.
        if (!e.window->popup) MovePopupsWith(moved, moved->Left() - from.X, moved->Top() - from.Y);
      }
      break;
    case K::WindowExposed:
      // The image is intact: the desktop only needs it shown again.
      if (windowAlive(e.window)) e.window->damaged = TRegion(Rect(0, 0, e.window->width, e.window->height));
      break;
    case K::Activate:
      // The flag and the caret are updated before OnActivate runs, so the handler sees the new
      // state. Deactivation keeps the same order.
      appActive_ = true;
      SuspendCaret(false);
      if (OnActivate) OnActivate(this);
      break;
    case K::Deactivate:
      appActive_ = false;
      SuspendCaret(true);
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
  // Updated before the notifications, so a handler that asks for the hovered control gets the new
  // one.
  hover_ = h;
  if (old) old->Perform(CM_MOUSELEAVE);
  // The leave handler may have changed the hover again; the enter message is sent only if h is
  // still current.
  if (h && hover_ == h) h->Perform(CM_MOUSEENTER);
  // Moving onto the hint itself keeps it on screen with its hide timer running. Cancelling here
  // would make the hint vanish whenever it appeared under the mouse.
  if (hintWindow_ && h == hintWindow_) return;
  CancelHint();
  StartHintTimer();
}

void TApplication::SendSetCursor(TControl* target) {
  // The low word 1 is the client-area hit code, and the high word names the mouse message that
  // caused the request.
  if (target) target->Perform(WM_SETCURSOR, static_cast<intptr_t>(HandleOf(target)), 1 | (WM_MOUSEMOVE << 16));
}

void TApplication::TakeFocusFromPopup(TControl* pressed) {
  TWinControl* focusTop = focus_ ? focus_->TopLevel() : nullptr;
  TWinControl* top = pressed->TopLevel();
  // Acts only when the focus sits in a popup and the press lands in a different top-level window
  // that is not a popup. Presses inside the same popup, or from one popup to another, leave the
  // focus alone.
  if (!focusTop || !top || focusTop == top || !focusTop->IsPopup() || top->IsPopup()) return;
  // As the desktop does when another window is pressed: the focus goes back to that window's focused
  // control, else to the window itself, before the press is handled.
  auto* form = dynamic_cast<TCustomForm*>(top);
  TWinControl* active = form ? form->ActiveControl() : nullptr;
  SetFocusTo(active && active->TopLevel() == top && active->CanFocus() ? active : top);
}

void TApplication::DispatchMouse(const TInputEvent& e) {
  using K = TInputEvent::Kind;
  cursorPos_ = e.pt;
  const uint16_t vk = e.button == mbLeft ? VK_LBUTTON : e.button == mbRight ? VK_RBUTTON : VK_MBUTTON;
  // A press flips the toggle bit and sets the held bit, and a release clears only the held bit.
  // Starting from 0x00, the entry goes 0x81, 0x01, 0x80, 0x00 over two clicks.
  if (e.kind == K::MouseDown) keys_[vk] = static_cast<uint8_t>((keys_[vk] ^ 1) | 0x80);
  if (e.kind == K::MouseUp) keys_[vk] &= static_cast<uint8_t>(~0x80);
  UpdateHover(e.pt);
  // Looked up after UpdateHover, whose enter and leave handlers may have changed the capture or
  // the layout. A capture wins over whatever lies under the mouse.
  TControl* target = capture_ ? capture_ : ControlFromPoint(e.pt);
  // Over no control at all, the wheel still scrolls the focused one.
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
      // A double click needs the same control and button, a short enough gap, and a distance of at
      // most half the system width on each axis.
      const bool dbl = lastDownValid_ && lastDownControl_ == target && lastDownButton_ == e.button &&
                       TickSpan(lastDownTime_, now) <= GetDoubleClickTime() &&
                       std::abs(e.pt.X - lastDownPoint_.X) <= half && std::abs(e.pt.Y - lastDownPoint_.Y) <= half;
      if (dbl) {
        // Forgetting the press makes a third quick click count as a new single press rather than a
        // second double click.
        lastDownValid_ = false;
      } else {
        lastDownValid_ = true;
        lastDownControl_ = target;
        lastDownButton_ = e.button;
        lastDownTime_ = now;
        lastDownPoint_ = e.pt;
      }
      // In the Win32 numbering each button's double-click message is its down message plus 2:
      // WM_LBUTTONDOWN 0x201 becomes WM_LBUTTONDBLCLK 0x203.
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
      // The signed delta goes in the high word and the held keys in the low one. A delta of -120
      // is stored as 0xFF88. Unlike the other mouse messages, the wheel carries screen
      // coordinates.
      wParam = static_cast<intptr_t>((static_cast<uint32_t>(e.delta & 0xFFFF) << 16) | (mk & 0xFFFF));
      lParam = MakeLParam(e.pt.X, e.pt.Y);
      break;
    default: return;
  }
  if (msg != WM_MOUSEWHEEL) lParam = MakeLParam(local.X, local.Y);
  TMsg m{HandleOf(target), msg, wParam, lParam, 0, {}};
  // A message the hook takes goes no further: no focus change, no cursor request and no delivery.
  // Form activation for a press has already happened by now.
  if (OfferHook(m)) return;
  if (e.kind == K::MouseDown) TakeFocusFromPopup(target);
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
    // Auto-repeat must not flip the toggle bit, or holding a lock key would switch it on and off.
    if (!e.repeat) keys_[vk] ^= 1;
    keys_[vk] |= 0x80;
  } else {
    keys_[vk] &= static_cast<uint8_t>(~0x80);
  }
  if (down) CancelHint();
  TWinControl* target = KeyTarget();
  if (!target) return;
  // The table already includes this event, so pressing Alt itself is sent as WM_SYSKEYDOWN.
  const bool alt = keys_[VK_MENU] & 0x80;
  const uint32_t msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  // Follows the Win32 key layout: a repeat count of 1, bit 30 when the key was already down, and
  // bits 30 and 31 together on release.
  intptr_t lParam = 1 | (e.repeat ? (1 << 30) : 0) | (down ? 0 : static_cast<intptr_t>(0xC0000000u));
  TMsg m{target->HandleIfAllocated(), msg, vk, lParam, 0, {}};
  if (OfferHook(m)) return;
  if (!down) {
    target->Perform(msg, vk, lParam);
    return;
  }
  // The target is offered the key through CM_CHILDKEY before the form or the normal key message; a
  // nonzero answer ends the handling, including any character.
  if (target->Perform(CM_CHILDKEY, vk, reinterpret_cast<intptr_t>(target)) != 0) return;
  // A navigation key goes to the form only when the control declines it both ways: zero from
  // CM_WANTSPECIALKEY and no matching WM_GETDLGCODE bit. If the form does not use it either, it
  // continues as an ordinary key press.
  if (const uint32_t mask = DialogKeyMask(vk);
      mask && target->Perform(CM_WANTSPECIALKEY, vk) == 0 && (target->Perform(WM_GETDLGCODE) & mask) == 0) {
    TCustomForm* form = GetParentForm(target);
    if (form && form->Perform(CM_DIALOGKEY, vk, static_cast<intptr_t>(ShiftState())) != 0) return;
  }
  target->Perform(msg, vk, lParam);
  // Keys that type a control character.
  char ch = 0;
  const bool ctrl = keys_[VK_CONTROL] & 0x80;
  // Ctrl with a letter gives its position in the alphabet, so Ctrl+C types 3. Ctrl+Tab types
  // nothing, and neither do letters while Alt is held too.
  if (vk == VK_RETURN) ch = 13;
  else if (vk == VK_BACK) ch = 8;
  else if (vk == VK_TAB && !ctrl) ch = 9;
  else if (vk == VK_ESCAPE) ch = 27;
  else if (ctrl && !alt && vk >= 'A' && vk <= 'Z') ch = static_cast<char>(vk - 'A' + 1);
  // The target is looked up again because the key handler may have moved the focus or closed its
  // control.
  if (ch)
    if (TWinControl* t = KeyTarget()) DeliverChar(t, ch);
}

void TApplication::DeliverChar(TWinControl* target, char ch) {
  // The cast keeps codes above 127 positive: byte 0xE0 is sent as 224, where a signed char would
  // give -32.
  TMsg m{target->HandleIfAllocated(), WM_CHAR, static_cast<unsigned char>(ch), 1, 0, {}};
  if (OfferHook(m)) return;
  target->Perform(WM_CHAR, m.wParam, 1);
}

void TApplication::DispatchText(const TInputEvent& e) {
  // A character Windows-1251 lacks arrives as "?", so the user sees that something was lost.
  const std::string cp = Utf8ToCp1251(e.text, '?');
  // The focus is read afresh for each character, so if a handler moves it halfway through, the
  // rest of the text follows.
  for (char ch : cp)
    if (TWinControl* t = KeyTarget()) DeliverChar(t, ch);
}

bool TApplication::DragDetect(TWinControl* control, TPoint screenPoint, bool keepRelease) {
  // Capturing keeps the mouse with the control while the nested loop runs. With a null control the
  // existing capture stays during the loop, but it is released afterwards all the same.
  if (control) SetCapture(control);
  const bool dragged = TrackDragThreshold(screenPoint, keepRelease);
  ReleaseCapture();
  return dragged;
}

bool TApplication::TrackDragThreshold(TPoint screenPoint, bool keepRelease) {
  using K = TInputEvent::Kind;
  // The threshold is half the system size to each side. With a size of 4, moving 2 pixels is still
  // a click and 3 starts a drag.
  const int hx = GetSystemMetrics(SM_CXDRAG) / 2, hy = GetSystemMetrics(SM_CYDRAG) / 2;
  for (;;) {
    PumpBackend();
    TInputEvent e;
    bool found = false;
    {
      // The lock covers only the search, so the queue is free while the loop waits and while the
      // event is examined below.
      std::lock_guard<std::mutex> lock(queueMutex_);
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        // Entries that are not input, and input of other kinds, stay queued in their order for the
        // main loop.
        if (!it->input) continue;
        const K k = it->event.kind;
        if (k == K::MouseMove || k == K::MouseUp || k == K::MouseDown || k == K::KeyDown) {
          e = it->event;
          // A kept release ends the loop and is dispatched after it, as the press's own release.
          if (keepRelease && k == K::MouseUp && e.button == mbLeft) return false;
          // Taken out of the queue, the event never reaches DispatchMouse or DispatchKey, so this
          // loop must update the cursor position itself.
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
          // The release has been consumed here; without this the left button would go on counting
          // as held.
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

// ---- caret

void TApplication::XorCaret() {
  // Drawing and erasing are the same inversion, so two calls restore the pixels. The early returns
  // leave caretDrawn_ unchanged, which keeps it true to what is on the surface.
  if (!caretOwner_) return;
  TWinControl* top = caretOwner_->TopLevel();
  if (!top || !top->native_ || !top->native_->surface) return;
  const TPoint off = WindowOffset(caretOwner_);
  TCanvas c;
  // Clipping to the owner stops a caret at its edge from inverting pixels of neighbouring
  // controls.
  TRect clip = Bounds(off.X, off.Y, caretOwner_->Width(), caretOwner_->Height());
  c.Bind(top->native_->surface, off, TRegion(clip));
  const TRect caret = Bounds(caretPos_.X, caretPos_.Y, caretSize_.cx, caretSize_.cy);
  c.InvertRect(caret);
  c.Unbind();
  // Only marks the changed area, in window coordinates; callers that want it on screen at once
  // follow with PresentChanges.
  top->native_->damaged.Union(IntersectRect(caret.Offset(off.X, off.Y), clip));
  caretDrawn_ = !caretDrawn_;
}

void TApplication::CreateCaret(TWinControl* owner, int width, int height) {
  // The old caret has to be erased while its owner, position and size are still known. The new one
  // stays hidden until ShowCaret.
  DestroyCaret();
  caretOwner_ = owner;
  caretSize_ = {std::max(1, width), std::max(1, height)};
  caretShown_ = false;
}

void TApplication::DestroyCaret() {
  // Must come before caretOwner_ is cleared, since XorCaret does nothing without an owner and the
  // inverted pixels would remain.
  if (caretDrawn_) XorCaret();
  caretDrawn_ = false;
  if (caretTimer_) RemoveTimer(caretTimer_);
  caretTimer_ = 0;
  caretOwner_ = nullptr;
  caretShown_ = caretOn_ = false;
}

void TApplication::SetCaretPos(int x, int y) {
  const bool drawn = caretDrawn_;
  // Erases at the old position and redraws at the new one. Changing caretPos_ while the caret is
  // drawn would leave the old image behind.
  if (drawn) XorCaret();
  caretPos_ = {x, y};
  if (drawn) XorCaret();
}

void TApplication::StartCaretBlink() {
  if (caretTimer_) return;
  caretTimer_ = AddTimer(500, [this] {
    // Hiding the caret does not stop the timer; its ticks simply do nothing until the caret is
    // shown again.
    if (!caretOwner_ || !caretShown_ || caretSuspended_) return;
    caretOn_ = !caretOn_;
    // caretOn_ is the wanted blink phase and caretDrawn_ the actual pixels. They can drift apart
    // while the owner is not showing, and comparing them lets a later tick catch up instead of
    // inverting the wrong way.
    if (caretOn_ != caretDrawn_ && caretOwner_->Showing()) XorCaret();
    PresentChanges();
  });
}

void TApplication::SuspendCaret(bool suspend) {
  if (caretSuspended_ == suspend) return;
  caretSuspended_ = suspend;
  if (!caretOwner_ || !caretShown_) return;
  if (suspend) {
    // No blinking (and no wake-ups for it) while another window has the user's attention.
    if (caretTimer_) RemoveTimer(caretTimer_);
    caretTimer_ = 0;
    if (caretDrawn_) XorCaret();
  } else {
    // Resuming starts in the visible phase, so the caret appears at once rather than after the
    // first tick.
    caretOn_ = true;
    if (!caretDrawn_ && caretOwner_->Showing()) XorCaret();
    StartCaretBlink();
  }
  PresentChanges();
}

void TApplication::ShowCaret(bool show) {
  if (!caretOwner_) return;
  if (show) {
    // Recorded even while suspended, because SuspendCaret(false) reads caretShown_ to decide
    // whether to draw.
    caretShown_ = true;
    caretOn_ = true;
    if (caretSuspended_) return;  // drawn when its window is active again
    if (!caretDrawn_ && caretOwner_->Showing()) XorCaret();
    StartCaretBlink();
  } else {
    caretShown_ = false;
    if (caretDrawn_) XorCaret();
  }
  PresentChanges();
}

}  // namespace kx::platform
