/*
 * Implements the shared behaviour of visual controls: placement, alignment, inherited look, focus,
 * keys, mouse and painting. Setters store a field and mostly send a message with Perform, whose
 * WndProc chain repaints, informs children and calls the event handlers. TWinControl adds
 * children, a tab order and a handle made on demand. A size change runs from SetBounds through
 * BoundsUpdated to the parent's AlignControl, which may call SetBounds on the siblings in turn.
 * Windows, capture, focus and repaint requests go to ControlHost().
 */
#include "platform/ui/control.h"

#include <algorithm>
#include <unordered_map>

#include "platform/codepage.h"
#include "platform/ui/actions.h"
#include "platform/ui/application.h"  // Screen()
#include "platform/ui/control_host.h"
#include "platform/ui/form.h"
#include "platform/ui/native_window.h"
#include "platform/ui/window_geometry.h"
#include "platform/ui/window_thread.h"

namespace kx::platform {

namespace {

// Holds the controls that have a handle now: CreateHandle adds an entry and DestroyHandle erases
// it, so FindControl cannot return a control whose handle is gone.
std::unordered_map<HWND, TWinControl*>& HandleTable() {
  static std::unordered_map<HWND, TWinControl*> table;
  return table;
}
// Handles are plain counter values. They start above zero because a handle_ of 0 means that the
// control has none.
HWND g_nextHandle = 0x100;

// Translates the key word of a mouse message. That word has no bit for Alt, so Alt is asked of the
// host, where the high bit 0x8000 means the key is down.
TShiftState KeysToShift(intptr_t keys) {
  TShiftState s = 0;
  if (keys & MK_SHIFT) s |= ssShift;
  if (keys & MK_CONTROL) s |= ssCtrl;
  if (keys & MK_LBUTTON) s |= ssLeft;
  if (keys & MK_RBUTTON) s |= ssRight;
  if (keys & MK_MBUTTON) s |= ssMiddle;
  if (ControlHost().GetKeyState(VK_MENU) & 0x8000) s |= ssAlt;
  return s;
}

}  // namespace

// The minimum is applied last and so wins over a smaller maximum: with a maximum of 50 and a
// minimum of 80, a width of 60 becomes 50 and then 80. A maximum of 0 means no limit.
void TSizeConstraints::Apply(int& width, int& height) const {
  if (maxW_ > 0 && width > maxW_) width = maxW_;
  if (maxH_ > 0 && height > maxH_) height = maxH_;
  if (width < minW_) width = minW_;
  if (height < minH_) height = minH_;
}

// Climbs to the root of the parent chain and returns null when that root is not a form. A form
// without a parent gets itself back, which is why callers compare the result with this.
TCustomForm* GetParentForm(const TControl* control) {
  if (!control) return nullptr;
  while (control->Parent()) control = control->Parent();
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(control));
}

// =============================================================================================
// TControl

TControl::TControl(TComponent* owner) : TComponent(owner) {
  CheckWindowThread("creating a control");
  // A font change normally means the control now has its own font, so it stops following the
  // parent. Code that changes the font without that meaning sets csCreating around the change.
  font_.OnChange = [this] {
    if (!(controlState_ & csCreating)) parentFont_ = false;
    Perform(CM_FONTCHANGED);
  };
  // Passing the current bounds again makes SetBounds apply the new limits; if they already fit, it
  // returns early.
  constraints_.OnChange = [this] { SetBounds(left_, top_, width_, height_); };
}

TControl::~TControl() {
  CheckWindowThread("destroying a control");
  // The callback would send messages to a half-destroyed control, so it goes first.
  font_.OnChange = nullptr;
  ControlHost().ControlRemoving(this);
  if (parent_) parent_->RemoveControl(this);
  if (actionLink_) {
    if (TBasicAction* a = actionLink_->Action()) RemoveFreeNotification(a);
    actionLink_.reset();
  }
}

void TControl::BeforeDestruction() { TComponent::BeforeDestruction(); }

// Returns the nearest top-level control, this one included, or null when the chain ends without
// one.
TWinControl* TControl::TopLevel() const {
  const TControl* c = this;
  while (c && !IsTopLevelControl(c)) c = c->parent_;
  return const_cast<TWinControl*>(dynamic_cast<const TWinControl*>(c));
}

// All checks run before anything changes, so a refused parent leaves the control where it was. The
// walk up from the new parent catches loops, such as putting a panel into its own child. The old
// parent must let go first, because InsertControl does not detach the control from another list.
void TControl::SetParent(TWinControl* parent) {
  CheckWindowThread("SetParent");
  if (parent == parent_) return;
  if (parent == this) throw EUiError(Utf8ToCp1251("Элемент не может быть своим собственным родителем"));
  for (TControl* p = parent; p; p = p->parent_)
    if (p == this) throw EUiError(Utf8ToCp1251("Элемент не может быть вложен сам в себя"));
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

// Limits are applied before the comparison, so asking for a size that they cut back to the present
// one does nothing. The old rectangle is taken before the fields change, as both repaint steps
// below compare it with the new one.
void TControl::SetBounds(int left, int top, int width, int height) {
  CheckWindowThread("SetBounds");
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  constraints_.Apply(width, height);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const bool sized = width != width_ || height != height_;
  const bool moved = left != left_ || top != top_;
  const TRect old = BoundsRect();
  auto* win = winControl_ ? static_cast<TWinControl*>(this) : nullptr;
  const bool child = parent_ && !IsTopLevelControl(this);
  // An opaque window covers its new bounds itself: the parent repaints only what it left.
  const bool opaque = win && win->HandleAllocated() && !win->IsTransparent();
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if (child) {
    if (!opaque) {
      InvalidateControlArea(old);
    } else {
      // Only the strip left behind is repainted by the parent: moving a 100 by 50 window from x 0
      // to x 30 leaves x 0 to 30.
      TRegion left_area(old);
      left_area.Subtract(BoundsRect());
      for (const TRect& r : left_area.Rects()) InvalidateControlArea(r);
    }
  }
  // A move made by the parent's alignment keeps the old anchor rules. Taking them again there
  // would lose the reference size that later changes are measured from.
  if (!parent_ || !parent_->Aligning()) UpdateAnchorRules();
  if (moved || RedrawsWholeOnResize()) {
    Invalidate();
  } else {
    // Growing from 100 by 20 to 120 by 20 repaints just x 100 to 120, and shrinking leaves an
    // empty region, so nothing is repainted here.
    TRegion uncovered(Rect(0, 0, width, height));
    uncovered.Subtract(Rect(0, 0, old.Width(), old.Height()));
    for (const TRect& r : uncovered.Rects()) InvalidateRect(r);
  }
  BoundsUpdated(sized, moved);
}

void TControl::BoundsUpdated(bool sized, bool) {
  RequestAlign();
  if (sized) Resize();
}

TRect TControl::GetClientRect() { return Rect(0, 0, width_, height_); }

// Keeps the difference between outer and client size: an outer width of 200 with a client width of
// 190 becomes 310 when 300 is asked for. The limits in SetBounds still apply, so the result may
// differ from the request.
void TControl::SetClientSize(int w, int h) {
  const TRect c = GetClientRect();
  SetBounds(left_, top_, width_ - c.Width() + w, height_ - c.Height() + h);
}

// Adds up offsets until a top-level control, whose own position is the starting value. A panel at
// 10, 20 in a form at 100, 100 gives 110, 120.
TPoint TControl::ClientOrigin() const {
  if (IsTopLevelControl(this)) return {left_, top_};
  const TPoint p = parent_->ClientOrigin();
  return {p.X + left_, p.Y + top_};
}
TPoint TControl::ClientToScreen(TPoint p) const {
  const TPoint o = ClientOrigin();
  return {p.X + o.X, p.Y + o.Y};
}
TPoint TControl::ScreenToClient(TPoint p) const {
  const TPoint o = ClientOrigin();
  return {p.X - o.X, p.Y - o.Y};
}
TRect TControl::ClientToScreen(const TRect& r) const {
  const TPoint o = ClientOrigin();
  return r.Offset(o.X, o.Y);
}

// A control being hidden has its area invalidated in the parent while it still counts as visible.
// The flag must change before RequestAlign, because AlignControls takes only visible controls and
// would otherwise work with the old set.
void TControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  VisibleChanging();
  if (!visible && parent_ && !IsTopLevelControl(this)) InvalidateControlArea(BoundsRect());
  visible_ = visible;
  Perform(CM_VISIBLECHANGED, visible ? 1 : 0);
  RequestAlign();
  if (visible) Invalidate();
}

bool TControl::Showing() const { return visible_ && parent_ && parent_->Showing(); }

// showing_ remembers the last reported state, so CM_SHOWINGCHANGED goes out only on a real change,
// however often an ancestor triggers this check.
void TControl::UpdateShowing() {
  const bool s = Showing();
  if (s == showing_) return;
  showing_ = s;
  Perform(CM_SHOWINGCHANGED, s ? 1 : 0);
}

void TControl::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Perform(CM_ENABLEDCHANGED, enabled ? 1 : 0);
}

// A disabled ancestor disables the control too, up to and including its top-level control;
// anything above that is not consulted.
bool TControl::EffectivelyEnabled() const {
  for (const TControl* c = this; c; c = c->parent_) {
    if (!c->GetEnabled()) return false;
    if (IsTopLevelControl(c)) break;
  }
  return true;
}

void TControl::SetAlign(TAlign a) {
  if (align_ == a) return;
  align_ = a;
  RequestAlign();
}

void TControl::ScaleBy(int num, int den) {
  if (num <= 0 || den <= 0 || num == den) return;
  ChangeScale(num, den);
}

void TControl::ChangeScale(int num, int den) {
  // The limits are lengths at the old scale too (a minimum height held for a line of text), and go first
  // so that they do not hold the scaled bounds back; quietly, as the bounds below apply them.
  {
    // The callback is moved out and put back because each setter could otherwise call SetBounds
    // with limits that are only partly scaled.
    auto changed = std::move(constraints_.OnChange);
    constraints_.OnChange = nullptr;
    constraints_.SetMaxWidth(ScaleSize(constraints_.MaxWidth(), num, den));
    constraints_.SetMaxHeight(ScaleSize(constraints_.MaxHeight(), num, den));
    constraints_.SetMinWidth(ScaleSize(constraints_.MinWidth(), num, den));
    constraints_.SetMinHeight(ScaleSize(constraints_.MinHeight(), num, den));
    constraints_.OnChange = std::move(changed);
  }
  if (!parent_ || IsTopLevelControl(this)) {
    // A window of its own keeps its place; its client area grows.
    const TRect c = GetClientRect();
    SetClientSize(ScaleSize(c.Width(), num, den), ScaleSize(c.Height(), num, den));
  } else {
    // Edges scale, so that neighbours that touched still touch.
    const int l = ScaleSize(left_, num, den), t = ScaleSize(top_, num, den);
    const int r = ScaleSize(left_ + width_, num, den), b = ScaleSize(top_ + height_, num, den);
    SetBounds(l, t, r - l, b - t);
  }
  // A control that follows its parent's font is skipped, since the font reaches it from the parent
  // through CM_PARENTFONTCHANGED.
  if (!parentFont_ || !parent_) {
    // The earlier state is saved so that a control still being created keeps its flag afterwards.
    const bool creating = controlState_ & csCreating;
    controlState_ |= csCreating;  // the font stays the control's own (or its parent's) as it was
    font_.SetPixelsPerInch(ScaleSize(font_.PixelsPerInch(), num, den));
    if (!creating) controlState_ &= ~csCreating;
  }
}

void TControl::SetAnchors(TAnchors a) {
  if (anchors_ == a) return;
  anchors_ = a;
  UpdateAnchorRules();
}

// Records the bounds together with the parent's client size at that moment. AlignControls later
// works out the anchored position from this pair, so both must be taken at the same time.
void TControl::UpdateAnchorRules() {
  anchorOrigin_ = BoundsRect();
  if (parent_) {
    const TRect pc = parent_->GetClientRect();
    anchorParentSize_ = {pc.Width(), pc.Height()};
  }
}

void TControl::RequestAlign() {
  if (parent_ && !IsTopLevelControl(this)) parent_->AlignControl(this);
}

// Setting a colour ends the link to the parent's colour even when the value is the same, so the
// flag is cleared before the early return.
void TControl::SetColor(TColor c) {
  parentColor_ = false;
  if (color_ == c) return;
  color_ = c;
  Perform(CM_COLORCHANGED);
}

// Turning this on fetches the parent's colour at once; turning it off keeps the colour now in use.
void TControl::SetParentColor(bool v) {
  if (parentColor_ == v) return;
  parentColor_ = v;
  if (v && parent_) Perform(CM_PARENTCOLORCHANGED);
}

void TControl::SetParentFont(bool v) {
  if (parentFont_ == v) return;
  parentFont_ = v;
  if (v && parent_) Perform(CM_PARENTFONTCHANGED);
}

void TControl::SetCaption(std::string_view text) {
  if (text_ == text) return;
  text_.assign(text);
  Perform(CM_TEXTCHANGED);
}

void TControl::SetShowHint(bool v) {
  parentShowHint_ = false;
  showHint_ = v;
}

void TControl::SetParentShowHint(bool v) {
  parentShowHint_ = v;
  if (v && parent_) showHint_ = parent_->showHint_;
}

// The shape changes immediately only when the mouse is over this control; otherwise it waits for
// the next WM_SETCURSOR.
void TControl::SetCursor(TCursor c) {
  if (cursor_ == c) return;
  cursor_ = c;
  Perform(CM_CURSORCHANGED);
  if (ControlHost().MouseControl() == this) Perform(WM_SETCURSOR);
}

void TControl::Invalidate() { InvalidateRect(Rect(0, 0, width_, height_)); }

void TControl::InvalidateRect(const TRect& clientRect) {
  CheckWindowThread("InvalidateRect");
  ControlHost().InvalidateControl(this, clientRect);
}

// The rectangle is in the parent's client coordinates, unlike the one given to InvalidateRect.
// Without a parent nothing happens.
void TControl::InvalidateControlArea(const TRect& boundsInParent) {
  if (parent_) parent_->InvalidateRect(boundsInParent);
}

void TControl::Update() {
  if (TWinControl* top = TopLevel()) ControlHost().UpdateWindow(top);
}

// Delivers the message directly and returns its result, with no queue between. A hook that returns
// true ends the processing, and WndProc does not see the message.
intptr_t TControl::Perform(uint32_t msg, intptr_t wParam, intptr_t lParam) {
  CheckWindowThread("Perform");
  TMessage m{msg, wParam, lParam, 0};
  if (hook_) {
    // The hook runs from a copy, so it may replace or clear hook_ while it is running.
    TMessageHook hook = hook_;
    if (hook(m)) return m.Result;
  }
  WndProc(m);
  return m.Result;
}

// Builds clicks out of presses and releases. A single left press sets csClicked, and the release
// turns it into Click only if the point is still inside the client area, so dragging off cancels
// it. The second press of a double click does not set the flag, so its release gives no extra
// Click. On release, capture is dropped first, then Click runs, then MouseUp.
void TControl::HandleMouseButton(TMessage& m, TMouseButton button, bool down, bool dbl) {
  TShiftState shift = KeysToShift(m.WParam);
  const int x = LParamX(m.LParam), y = LParamY(m.LParam);
  if (down) {
    if (button == mbLeft && (controlStyle_ & csCaptureMouse)) SetMouseCapture(true);
    if (dbl) {
      shift |= ssDouble;
      if (controlStyle_ & csClickEvents) DblClick();
    } else if (button == mbLeft && (controlStyle_ & csClickEvents)) {
      controlState_ |= csClicked;
    }
    MouseDown(button, shift, x, y);
  } else {
    if (button == mbLeft && (controlStyle_ & csCaptureMouse)) SetMouseCapture(false);
    if (button == mbLeft && (controlState_ & csClicked)) {
      controlState_ &= ~csClicked;
      if (GetClientRect().Contains({x, y})) Click();
    }
    MouseUp(button, shift, x, y);
  }
}

void TControl::WndProc(TMessage& m) {
  if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST && !(controlStyle_ & csDoubleClicks)) {
    // Without csDoubleClicks a double click counts as an ordinary press. The distance between the
    // two messages is 2 for each of the three buttons, so one subtraction serves them all: 0x206
    // becomes 0x204 for the right button.
    if (m.Msg == WM_LBUTTONDBLCLK || m.Msg == WM_RBUTTONDBLCLK || m.Msg == WM_MBUTTONDBLCLK)
      m.Msg -= WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
  }
  switch (m.Msg) {
    case WM_MOUSEMOVE:
      MouseMove(KeysToShift(m.WParam), LParamX(m.LParam), LParamY(m.LParam));
      return;
    case WM_LBUTTONDOWN: HandleMouseButton(m, mbLeft, true, false); return;
    case WM_LBUTTONDBLCLK: HandleMouseButton(m, mbLeft, true, true); return;
    case WM_LBUTTONUP: HandleMouseButton(m, mbLeft, false, false); return;
    case WM_RBUTTONDOWN: HandleMouseButton(m, mbRight, true, false); return;
    case WM_RBUTTONDBLCLK: HandleMouseButton(m, mbRight, true, true); return;
    case WM_RBUTTONUP: HandleMouseButton(m, mbRight, false, false); return;
    case WM_MBUTTONDOWN: HandleMouseButton(m, mbMiddle, true, false); return;
    case WM_MBUTTONDBLCLK: HandleMouseButton(m, mbMiddle, true, true); return;
    case WM_MBUTTONUP: HandleMouseButton(m, mbMiddle, false, false); return;
    case WM_MOUSEWHEEL: {
      // The high word is signed, so it goes through int16_t: 0xFF88 becomes -120, not 65416.
      const int delta = static_cast<int16_t>((m.WParam >> 16) & 0xFFFF);
      // An unhandled wheel turn climbs the parent chain until some control accepts it, and that
      // control's result is passed back down.
      if (DoMouseWheel(KeysToShift(m.WParam & 0xFFFF), delta, LParamPoint(m.LParam)))
        m.Result = 1;
      else if (parent_)
        m.Result = parent_->Perform(WM_MOUSEWHEEL, m.WParam, m.LParam);
      return;
    }
    case CM_MOUSEENTER:
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case CM_MOUSELEAVE:
      if (OnMouseLeave) OnMouseLeave(this);
      return;
    case CM_VISIBLECHANGED: UpdateShowing(); return;
    case CM_ENABLEDCHANGED:
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED: Invalidate(); return;
    case CM_PARENTCOLORCHANGED:
      // The field is written directly because SetColor would clear parentColor_. CM_COLORCHANGED
      // then repaints and, in a windowed control, carries the colour on to its children; an equal
      // colour stops the chain here.
      if (parentColor_ && parent_ && color_ != parent_->color_) {
        color_ = parent_->color_;
        Perform(CM_COLORCHANGED);
      }
      return;
    case CM_PARENTFONTCHANGED:
      if (parentFont_ && parent_) {
        // The flag stops the font's OnChange from clearing parentFont_ while the parent's font is
        // copied in.
        controlState_ |= csCreating;
        font_.Assign(parent_->font_);
        controlState_ &= ~csCreating;
      }
      return;
    case CM_PARENTSHOWHINTCHANGED:
      if (parentShowHint_ && parent_) showHint_ = parent_->showHint_;
      return;
    case WM_SETCURSOR: {
      // The screen-wide cursor comes first, then the control's own, then the arrow; crDefault at
      // one level means to try the next.
      TCursor c = Screen().Cursor();
      if (c == crDefault) c = cursor_;
      if (c == crDefault) c = crArrow;
      ControlHost().SetCursorShape(c);
      m.Result = 1;
      return;
    }
    default: DefaultHandler(m);
  }
}

void TControl::DefaultHandler(TMessage&) {}

// The end of controls_ is the top: ControlAtPos searches from there. A top-level control is not
// ordered in that list, so only raising a shown window has an effect.
void TControl::SetZOrder(bool topMost) {
  if (IsTopLevelControl(this)) {
    if (auto* w = dynamic_cast<TWinControl*>(this); w && w->native_ && w->native_->shown && topMost)
      ControlHost().ShowWindow(w, true);
    return;
  }
  if (!parent_) return;
  auto& list = parent_->controls_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  if (topMost) list.push_back(this);
  else list.insert(list.begin(), this);
  Invalidate();
  // Siblings may now cover this control, so the parent has to repaint the whole area.
  if (!topMost) InvalidateControlArea(BoundsRect());
}

bool TControl::MouseCapture() const { return ControlHost().CaptureControl() == this; }

// Release works only for the present holder, so a control cannot take the capture away from
// another by letting go.
void TControl::SetMouseCapture(bool capture) {
  if (capture) ControlHost().SetCapture(this);
  else if (ControlHost().CaptureControl() == this) ControlHost().SetCapture(nullptr);
}

TBasicAction* TControl::Action() const { return actionLink_ ? actionLink_->Action() : nullptr; }

// Swaps the action behind the link. The free notification moves from the old action to the new
// one, so that Notification hears when the action in use is destroyed. An existing link is reused,
// and a null action drops it.
void TControl::SetAction(TBasicAction* action) {
  TBasicAction* old = Action();
  if (old == action) return;
  if (old) RemoveFreeNotification(old);
  if (!action) {
    actionLink_.reset();
    controlStyle_ &= ~csActionClient;
    return;
  }
  if (!actionLink_) actionLink_ = CreateActionLink();
  actionLink_->SetAction(action);
  controlStyle_ |= csActionClient;
  // While the control is loading, values it already has take precedence over the action's.
  ActionChange(action, (ComponentState() & csLoading) != 0);
  action->FreeNotification(this);
}

std::unique_ptr<TControlActionLink> TControl::CreateActionLink() {
  return std::make_unique<TControlActionLink>(this);
}

// Copies the action's properties into the control. With checkDefaults, only properties still at
// their default are overwritten: a caption already set stays, and a control loaded as disabled
// stays disabled even if the action is enabled.
void TControl::ActionChange(TObject* sender, bool checkDefaults) {
  auto* a = dynamic_cast<TCustomAction*>(sender);
  if (!a) return;
  if (!checkDefaults || text_.empty()) SetCaption(a->Caption());
  if (!checkDefaults || hint_.empty()) SetHint(a->Hint());
  if (!checkDefaults || enabled_) SetEnabled(a->Enabled());
  if (!checkDefaults || visible_) SetVisible(a->Visible());
}

// Drops the link when its action is removed. A link whose action is already null is dropped as
// well, whichever component the notice is about.
void TControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && actionLink_ &&
      (actionLink_->Action() == nullptr || actionLink_->Action() == component)) {
    actionLink_.reset();
    controlStyle_ &= ~csActionClient;
  }
}

// An OnClick handler replaces the action: the link executes only when no handler is assigned.
void TControl::Click() {
  if (OnClick) OnClick(this);
  else if (actionLink_) actionLink_->Execute(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}
void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}
void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}
// Without a handler the result is false, which lets WndProc offer the wheel turn to the parent.
bool TControl::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
  return handled;
}
void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// =============================================================================================
// TWinControl

TWinControl::TWinControl(TComponent* owner) : TControl(owner) { winControl_ = true; }

TWinControl::~TWinControl() {
  // Child controls still inside are freed with the container. Focus, capture, hover and the form's
  // focused control leave each child's subtree just before it goes, while it still hangs from this
  // control: once freed it no longer knows its parent, and freeing one child may move the focus to a
  // sibling (a form going activates the next one).
  while (!controls_.empty()) {
    TControl* c = controls_.back();
    ControlHost().ControlRemoving(c);
    // Taken off the list before it is freed, so the loop ends even though Free runs other code.
    controls_.pop_back();
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
      tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), w), tabList_.end());
      w->DestroyHandle();
    }
    // With no parent set, the child's destructor does not call back into RemoveControl of this
    // container.
    c->parent_ = nullptr;
    c->Free();
  }
  ControlHost().ControlRemoving(this);
  DestroyHandle();
  // Leave the parent while still a windowed control (the parent's lists hold it as one).
  if (parent_) parent_->RemoveControl(this);
}

void TWinControl::BeforeDestruction() { TControl::BeforeDestruction(); }

// Adopts a control that SetParent has already detached from its old parent. The parent pointer is
// set first, since the handle's style, the inherited look and the showing state are all worked out
// from it.
void TWinControl::InsertControl(TControl* c) {
  if (!c || c->parent_ == this) return;
  c->parent_ = this;
  controls_.push_back(c);
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    tabList_.push_back(w);
    if (HandleAllocated()) w->CreateHandle();
    // A visible popup shows with its owner.
    if (w->IsPopup() && c->visible_ && Showing()) ControlHost().ShowWindow(w, true);
  }
  // Colour, font and hint come before alignment, because a new font may change the control's size.
  // The anchor rules must also be fresh, or AlignControl would measure against a former parent's
  // size.
  c->Perform(CM_PARENTCOLORCHANGED);
  c->Perform(CM_PARENTFONTCHANGED);
  c->Perform(CM_PARENTSHOWHINTCHANGED);
  c->UpdateAnchorRules();
  if (c->visible_) AlignControl(c);
  c->UpdateShowing();
  c->Invalidate();
  // The last argument is 1 for an insertion, sent after the control is in place, and 0 for a
  // removal, sent before it leaves. A receiver therefore finds it in the list both times.
  Perform(CM_CONTROLCHANGE, reinterpret_cast<intptr_t>(c), 1);
}

// Undoes InsertControl while the control can still be located: its area is invalidated, the host
// forgets it and its handle is destroyed before the parent pointer goes. A container that is being
// destroyed skips the final alignment.
void TWinControl::RemoveControl(TControl* c) {
  if (!c || c->parent_ != this) return;
  Perform(CM_CONTROLCHANGE, reinterpret_cast<intptr_t>(c), 0);
  if (!IsTopLevelControl(c)) InvalidateRect(c->BoundsRect());
  ControlHost().ControlRemoving(c);
  if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
  std::erase_if(tabList_, [c](TWinControl* w) { return static_cast<TControl*>(w) == c; });
  controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
  c->parent_ = nullptr;
  c->UpdateShowing();
  if (!IsDestroying()) Realign();
}

// A control counts as containing itself.
bool TWinControl::ContainsControl(const TControl* c) const {
  for (; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

// Finds the topmost direct child at a point given in this control's client coordinates; it does
// not look inside that child. Children that are skipped, such as disabled ones or popups, let the
// search go on to what lies beneath.
TControl* TWinControl::ControlAtPos(TPoint p, bool allowDisabled, bool allowWinControls) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (!c->visible_ || (!allowDisabled && !c->GetEnabled())) continue;
    auto* w = dynamic_cast<TWinControl*>(c);
    if (w && (!allowWinControls || w->IsPopup())) continue;
    if (!c->BoundsRect().Contains(p)) continue;
    // The window region is in the child's own coordinates, so its position is subtracted. A point
    // in a cut-out corner falls through to the sibling below.
    if (w && !w->InWindowRegion({p.X - c->Left(), p.Y - c->Top()})) continue;
    return c;
  }
  return nullptr;
}

void TWinControl::SetWindowRegion(const TRegion& region) {
  if (windowRegion_ && *windowRegion_ == region) return;
  windowRegion_ = std::make_unique<TRegion>(region);
  InvalidateControlArea(BoundsRect());
}

void TWinControl::ClearWindowRegion() {
  if (!windowRegion_) return;
  windowRegion_.reset();
  InvalidateControlArea(BoundsRect());
}

int TWinControl::TabOrder() const {
  if (!parent_) return -1;
  auto& l = parent_->tabList_;
  auto it = std::find(l.begin(), l.end(), this);
  return it == l.end() ? -1 : static_cast<int>(it - l.begin());
}

void TWinControl::SetTabOrder(int order) {
  if (!parent_) return;
  auto& l = parent_->tabList_;
  auto it = std::find(l.begin(), l.end(), this);
  if (it == l.end()) return;
  l.erase(it);
  if (order < 0) order = 0;
  // The limit is applied after the control has been taken out: in a list of four, three remain, so
  // an order of 10 becomes 3 and puts the control last.
  if (order > static_cast<int>(l.size())) order = static_cast<int>(l.size());
  l.insert(l.begin() + order, this);
}

// Each control is followed directly by its own descendants, so tabbing goes through a panel's
// contents before moving on to the panel's next sibling.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const {
  for (auto* c : tabList_) {
    list.push_back(c);
    c->GetTabOrderList(list);
  }
}

// Walks the flattened tab list in a circle and returns the first control that passes the tests, or
// null after one full round. The current control is not returned even if it is the only candidate.
TWinControl* TWinControl::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop, bool checkParent) {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  const int n = static_cast<int>(list.size());
  auto it = std::find(list.begin(), list.end(), current);
  // An unknown current control starts one step before the end to be tried first: with three
  // entries, forward starts at 2 and tries 0, backward starts at 0 and tries 2.
  int start = it == list.end() ? (goForward ? n - 1 : 0) : static_cast<int>(it - list.begin());
  int i = start;
  do {
    i = goForward ? (i + 1) % n : (i == 0 ? n - 1 : i - 1);
    TWinControl* c = list[i];
    if (c != current && (!checkTabStop || c->tabStop_) && (!checkParent || c->parent_ == this) && c->CanFocus())
      return c;
  } while (i != start);
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool goForward, bool checkTabStop) {
  // The last argument limits the search to direct children when tab stops are ignored; with tab
  // stops checked, nested controls take part too.
  if (TWinControl* c = FindNextControl(current, goForward, checkTabStop, !checkTabStop)) c->SetFocus();
}

// Every control from this one up to the form must be visible and enabled. The form itself is not
// tested, so a control can be chosen before its form is shown.
bool TWinControl::CanFocus() {
  TCustomForm* form = GetParentForm(this);
  if (!form) return visible_ && GetEnabled();
  for (TControl* c = this; c && c != form; c = c->parent_)
    if (!c->visible_ || !c->GetEnabled()) return false;
  return true;
}

// Inside a form the request goes to the form, which keeps track of its focused control. Only a
// form itself, or a control outside a form, takes the focus from the host directly.
void TWinControl::SetFocus() {
  if (TCustomForm* form = GetParentForm(this); form && form != this) {
    form->FocusControl(this);
    return;
  }
  if (!CanFocus()) throw EUiError(Utf8ToCp1251("Невидимое или заблокированное окно не может принять фокус"));
  ControlHost().SetFocusTo(this);
}

bool TWinControl::Focused() { return ControlHost().FocusedControl() == this; }

void TWinControl::ChangeScale(int num, int den) {
  // The control first, with its children held in place; then the children against its new size (their
  // anchor rules are taken there); then one alignment.
  DisableAlign();
  TControl::ChangeScale(num, den);
  // Works on a copy, because scaling a child can run handlers that change the list.
  const std::vector<TControl*> children = controls_;
  for (TControl* c : children)
    if (!IsTopLevelControl(c)) c->ChangeScale(num, den);
  EnableAlign();
}

void TWinControl::DisableAlign() { ++alignLevel_; }

// Calls nest, and only the last one aligns, and then only if a request came in meanwhile. A
// surplus call is ignored and does not take the count below zero.
void TWinControl::EnableAlign() {
  if (alignLevel_ == 0) return;
  if (--alignLevel_ == 0 && (ControlState() & csAlignmentNeeded)) Realign();
}

void TWinControl::Realign() { AlignControl(nullptr); }

// Runs one alignment pass, or just notes that one is needed while alignment is disabled. The pass
// raises alignLevel_ itself, because each child's SetBounds asks this control to align again; such
// requests end at the check above instead of recursing.
void TWinControl::AlignControl(TControl* control) {
  if (IsDestroying()) return;
  if (alignLevel_ > 0) {
    SetControlState(ControlState() | csAlignmentNeeded);
    return;
  }
  ++alignLevel_;
  SetControlState((ControlState() | csAligning) & ~csAlignmentNeeded);
  // Restores the level even if a handler throws, and drops the requests the children raised during
  // the pass.
  struct TRestore {
    TWinControl* w;
    ~TRestore() {
      --w->alignLevel_;
      w->SetControlState(w->ControlState() & ~(csAligning | csAlignmentNeeded));
    }
  } restore{this};
  TRect r = GetClientRect();
  AdjustClientRect(r);
  AlignControls(control, r);
}

void TWinControl::CustomAlignPosition(TControl*, int&, int&, int&, int&, const TRect&) {}

// Gives each aligned child a slice of the rectangle and passes on what is left. In 200 by 100, a
// top child 20 high and a left child 50 wide leave the client child 150 by 80 at 50, 20. Top and
// bottom therefore span the full width, and left and right fit between them.
void TWinControl::AlignControls(TControl*, TRect& rect) {
  auto collect = [&](TAlign a) {
    std::vector<TControl*> v;
    for (auto* c : controls_)
      if (c->align_ == a && c->visible_ && !IsTopLevelControl(c)) v.push_back(c);
    return v;
  };
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient, alCustom}) {
    auto list = collect(a);
    switch (a) {
      // Children with the same alignment are stacked in the order of their present positions, so
      // moving one past another reorders them. The stable sort keeps list order for equal
      // positions.
      case alTop: std::stable_sort(list.begin(), list.end(), [](auto* x, auto* y) { return x->top_ < y->top_; }); break;
      case alBottom: std::stable_sort(list.begin(), list.end(), [](auto* x, auto* y) { return x->top_ + x->height_ > y->top_ + y->height_; }); break;
      case alLeft: std::stable_sort(list.begin(), list.end(), [](auto* x, auto* y) { return x->left_ < y->left_; }); break;
      case alRight: std::stable_sort(list.begin(), list.end(), [](auto* x, auto* y) { return x->left_ + x->width_ > y->left_ + y->width_; }); break;
      default: break;
    }
    for (auto* c : list) {
      switch (a) {
        case alTop:
          c->SetBounds(rect.Left, rect.Top, rect.Width(), c->height_);
          // Read after SetBounds, since the limits may have changed the height that was asked for.
          rect.Top += c->height_;
          break;
        case alBottom:
          c->SetBounds(rect.Left, rect.Bottom - c->height_, rect.Width(), c->height_);
          rect.Bottom -= c->height_;
          break;
        case alLeft:
          c->SetBounds(rect.Left, rect.Top, c->width_, rect.Height());
          rect.Left += c->width_;
          break;
        case alRight:
          c->SetBounds(rect.Right - c->width_, rect.Top, c->width_, rect.Height());
          rect.Right -= c->width_;
          break;
        // The rectangle is not reduced, so several alClient children lie over one another.
        case alClient: c->SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height()); break;
        case alCustom: {
          int l = c->left_, t = c->top_, w = c->width_, h = c->height_;
          CustomAlignPosition(c, l, t, w, h, rect);
          c->SetBounds(l, t, w, h);
          break;
        }
        default: break;
      }
    }
  }
  // Anchored controls follow the parent's size change since their rules were taken.
  const TRect pc = GetClientRect();
  for (auto* c : controls_) {
    if (c->align_ != alNone || !c->visible_ || IsTopLevelControl(c) || c->anchors_ == (akLeft | akTop)) continue;
    // Both changes are measured from the recorded state, not from the last pass, so rounding does
    // not add up. If the parent grows from 200 to 260, dw is 60: anchored left and right the child
    // gets 60 wider, right only it moves by 60, with neither it moves by 30.
    const int dw = pc.Width() - c->anchorParentSize_.cx, dh = pc.Height() - c->anchorParentSize_.cy;
    const TRect o = c->anchorOrigin_;
    int l = o.Left, t = o.Top, w = o.Width(), h = o.Height();
    if ((c->anchors_ & akRight) && (c->anchors_ & akLeft)) w += dw;
    else if (c->anchors_ & akRight) l += dw;
    else if (!(c->anchors_ & akLeft)) l += dw / 2;
    if ((c->anchors_ & akBottom) && (c->anchors_ & akTop)) h += dh;
    else if (c->anchors_ & akBottom) t += dh;
    else if (!(c->anchors_ & akTop)) t += dh / 2;
    c->SetBounds(l, t, w, h);
  }
}

HWND TWinControl::Handle() {
  if (!handle_) CreateHandle();
  return handle_;
}

void TWinControl::CreateHandle() {
  if (handle_) return;
  if (parent_ && !parent_->handle_) parent_->CreateHandle();
  // The cached parameters are discarded so that the new handle is made with the current style.
  paramsValid_ = false;
  Params();
  handle_ = g_nextHandle++;
  HandleTable()[handle_] = this;
  CreateWnd();
  for (auto* c : tabList_) c->CreateHandle();
  Realign();
}

// Takes things down from the inside out: the children's handles go first, then this one. The
// native window is hidden while the handle is still valid, and the host is told before native_ is
// freed.
void TWinControl::DestroyHandle() {
  if (!handle_) return;
  for (auto* c : tabList_) c->DestroyHandle();
  DestroyWnd();
  if (native_) ControlHost().ShowWindow(this, false);
  HandleTable().erase(handle_);
  handle_ = 0;
  if (native_) ControlHost().NativeWindowDestroying(this);
  native_.reset();
}

TWinControl* TWinControl::FindControl(HWND handle) {
  auto& t = HandleTable();
  auto it = t.find(handle);
  return it == t.end() ? nullptr : it->second;
}

void TWinControl::CreateParams(TCreateParams& params) {
  params.Style = parent_ ? (WS_CHILD | WS_CLIPSIBLINGS) : WS_POPUP;
  params.ExStyle = 0;
  params.WindowClassStyle = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
}

// The default class style asks for a full redraw on each size change. A descendant that removes
// both flags in CreateParams gets the cheaper repaint of the uncovered strip in SetBounds.
bool TWinControl::RedrawsWholeOnResize() const {
  if (!handle_) return true;  // nothing shown yet: the style is read when the window is made
  return (Params().WindowClassStyle & (CS_HREDRAW | CS_VREDRAW)) != 0 || IsTopLevelControl(this);
}

// CreateParams is called once and its answer kept until CreateHandle or RecreateWnd clears
// paramsValid_. A property that affects the style therefore shows no effect until RecreateWnd is
// called.
const TCreateParams& TWinControl::Params() const {
  if (!paramsValid_) {
    params_ = TCreateParams{};
    const_cast<TWinControl*>(this)->CreateParams(params_);
    paramsValid_ = true;
  }
  return params_;
}

// Reads the style again, but replaces the handle only when the control turns into a popup or stops
// being one. Other style changes just need a repaint, including the parent's area in case
// transparency changed.
void TWinControl::RecreateWnd() {
  const bool wasPopup = IsPopup();
  paramsValid_ = false;
  Params();
  if (wasPopup != IsPopup() && handle_) {
    const bool shown = Showing();
    DestroyHandle();
    CreateHandle();
    if (shown && IsTopLevelWindow()) ControlHost().ShowWindow(this, true);
  }
  Invalidate();
  if (parent_ && !IsTopLevelControl(this)) InvalidateControlArea(BoundsRect());
}

bool TWinControl::IsPopup() const { return parent_ && (Params().Style & WS_POPUP); }
bool TWinControl::IsTransparent() const { return Params().ExStyle & WS_EX_TRANSPARENT; }
bool TWinControl::IsTopLevelWindow() const { return IsTopLevelControl(this); }

// A top-level control depends on its native window being shown, not on a parent, and this is where
// the recursion in TControl::Showing ends.
bool TWinControl::Showing() const {
  if (IsTopLevelControl(this)) return visible_ && native_ && native_->shown;
  return TControl::Showing();
}

void TWinControl::UpdateShowing() {
  TControl::UpdateShowing();
  // Runs after this control's own update and over a copy, as a CM_SHOWINGCHANGED handler may add
  // or remove children.
  const auto copy = controls_;
  for (auto* c : copy)
    if (!IsTopLevelControl(c)) c->UpdateShowing();
}

void TWinControl::SetParent(TWinControl* parent) {
  TControl::SetParent(parent);
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  TControl::SetBounds(left, top, width, height);
}

// With a handle, the change is announced by messages, and WM_SIZE aligns the children and calls
// Resize. Without one, the same work is done directly, so a layout can be built before any window
// exists. In both cases the parent is asked to align as well.
void TWinControl::BoundsUpdated(bool sized, bool moved) {
  if (IsTopLevelControl(this) && native_) ControlHost().WindowBoundsChanged(this);
  if (handle_) {
    Perform(WM_WINDOWPOSCHANGED, 0, 1);
    if (sized) Perform(WM_SIZE, 0, MakeLParam(Width(), Height()));
    if (moved) Perform(WM_MOVE, 0, MakeLParam(Left(), Top()));
    RequestAlign();
  } else {
    if (sized) Realign();
    TControl::BoundsUpdated(sized, moved);
  }
}

void TWinControl::ScrollBy(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  // The positions are changed directly, not through SetBounds, so no child is repainted or aligned
  // by itself; ScrollWindow then shifts the whole picture once. The anchor rules are taken again,
  // or the next alignment would pull anchored children back.
  for (auto* c : controls_) {
    if (IsTopLevelControl(c)) continue;
    c->left_ += dx;
    c->top_ += dy;
    c->UpdateAnchorRules();
  }
  ScrollWindow(dx, dy);
}

void TWinControl::ScrollWindow(int dx, int dy, const TRect* area) {
  if (dx == 0 && dy == 0) return;
  ControlHost().ScrollControl(this, dx, dy, area ? *area : GetClientRect());
}

void TWinControl::Notification(TComponent* component, TOperation operation) {
  TControl::Notification(component, operation);
}

// Returns true when the key was used up. A form with KeyPreview sees it first and can stop it by
// setting it to 0; otherwise this control's handler gets it, perhaps already altered. The final
// value is written back for DefaultHandler.
bool TWinControl::DoKeyDown(TMessage& m) {
  const TShiftState shift = ControlHost().ShiftState();
  uint16_t key = static_cast<uint16_t>(m.WParam);
  TCustomForm* form = GetParentForm(this);
  if (form && form != this && form->KeyPreview) {
    static_cast<TWinControl*>(form)->KeyDown(key, shift);
    if (key == 0) return true;
  }
  KeyDown(key, shift);
  m.WParam = key;
  return key == 0;
}

bool TWinControl::DoKeyUp(TMessage& m) {
  const TShiftState shift = ControlHost().ShiftState();
  uint16_t key = static_cast<uint16_t>(m.WParam);
  TCustomForm* form = GetParentForm(this);
  if (form && form != this && form->KeyPreview) {
    static_cast<TWinControl*>(form)->KeyUp(key, shift);
    if (key == 0) return true;
  }
  KeyUp(key, shift);
  m.WParam = key;
  return key == 0;
}

bool TWinControl::DoKeyPress(TMessage& m) {
  char ch = static_cast<char>(m.WParam);
  TCustomForm* form = GetParentForm(this);
  if (form && form != this && form->KeyPreview) {
    static_cast<TWinControl*>(form)->KeyPress(ch);
    if (ch == 0) return true;
  }
  KeyPress(ch);
  // Goes through unsigned char so that a byte above 127 stays positive: 0xE0 is stored as 224, not
  // -32.
  m.WParam = static_cast<unsigned char>(ch);
  return ch == 0;
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}
void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}
void TWinControl::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::PaintWindow(TCanvas&) {}

// Paints once with the surface, origin and clip passed by pointer in WParam. A TCustomControl
// paints on its own canvas, so that its Paint can use Canvas(); others get a temporary one. Font,
// brush and pen are set anew, so nothing carries over from the previous painting.
void TWinControl::PaintHandler(TMessage& m) {
  auto* info = reinterpret_cast<TPaintInfo*>(m.WParam);
  if (!info) return;
  TCanvas temp;
  auto* custom = dynamic_cast<TCustomControl*>(this);
  TCanvas* canvas = custom ? &custom->Canvas() : &temp;
  canvas->Bind(info->surface, info->origin, info->clip);
  canvas->SetFont(Font());
  canvas->Brush().SetColor(Color());
  canvas->Pen().SetColor(clBlack);
  canvas->Pen().SetStyle(psSolid);
  canvas->Pen().SetWidth(1);
  canvas->Pen().SetMode(pmCopy);
  updateRegion_ = info->clientRegion;
  paintCanvas_ = canvas;
  // Unbinds the canvas even if painting throws; a custom control's canvas outlives this call and
  // must not keep the surface.
  struct TDone {
    TWinControl* w;
    TCanvas* c;
    ~TDone() {
      c->Unbind();
      w->paintCanvas_ = nullptr;
      w->updateRegion_.Clear();
    }
  } done{this, canvas};
  // Sent as a message so that a hook or a descendant can replace the background.
  Perform(WM_ERASEBKGND, reinterpret_cast<intptr_t>(canvas));
  PaintWindow(*canvas);
}

void TWinControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_PAINT: PaintHandler(m); return;
    case WM_ERASEBKGND:
      if (auto* canvas = reinterpret_cast<TCanvas*>(m.WParam); canvas && !IsTransparent()) {
        // The brush is put back so that PaintWindow starts with the one PaintHandler prepared.
        const TBrush saved = canvas->Brush();
        canvas->Brush().SetColor(Color());
        canvas->FillRect(GetClientRect());
        canvas->Brush().Assign(saved);
      }
      m.Result = 1;
      return;
    case WM_SETFOCUS:
      // The form can refuse the change, and then the caret is not shown again.
      if (TCustomForm* form = GetParentForm(this); form && !form->SetFocusedControl(this)) return;
      if (ControlHost().CaretVisible()) ControlHost().ShowCaret(true);
      return;
    case WM_KILLFOCUS: return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (!DoKeyDown(m)) DefaultHandler(m);
      return;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (!DoKeyUp(m)) DefaultHandler(m);
      return;
    case WM_CHAR:
    case WM_SYSCHAR:
      if (!DoKeyPress(m)) DefaultHandler(m);
      return;
    case CM_CHILDKEY:
      // Passes the key up from parent to parent until a control handles it or a top-level one is
      // reached.
      if (parent_ && !IsTopLevelControl(this)) m.Result = parent_->Perform(m.Msg, m.WParam, m.LParam);
      return;
    case CM_ENTER: DoEnter(); return;
    case CM_EXIT: DoExit(); return;
    case CM_VISIBLECHANGED:
      if (IsTopLevelControl(this)) {
        // Hiding a window that never had a handle needs no call to the host.
        if (handle_ || visible_) ControlHost().ShowWindow(this, visible_);
      } else if (!visible_) {
        if (TCustomForm* form = GetParentForm(this)) form->DefocusControl(this, false);
      }
      UpdateShowing();
      return;
    case CM_ENABLEDCHANGED:
      if (!GetEnabled()) {
        // The focus may be on a child of this control, so the form is asked to move it away; the
        // capture is then released if this control or a descendant holds it.
        if (TCustomForm* form = GetParentForm(this); form && form != this) form->DefocusControl(this, false);
        if (ControlHost().CaptureControl() && ContainsControl(ControlHost().CaptureControl()))
          ControlHost().SetCapture(nullptr);
      }
      Invalidate();
      return;
    case CM_COLORCHANGED: {
      Invalidate();
      // Children that follow the parent's colour fetch it themselves, and the others ignore the
      // message. The copy guards against handlers that change the list.
      const auto copy = controls_;
      for (auto* c : copy) c->Perform(CM_PARENTCOLORCHANGED);
      return;
    }
    case CM_FONTCHANGED: {
      Invalidate();
      const auto copy = controls_;
      for (auto* c : copy) c->Perform(CM_PARENTFONTCHANGED);
      return;
    }
    case CM_SHOWHINTCHANGED: {
      const auto copy = controls_;
      for (auto* c : copy) c->Perform(CM_PARENTSHOWHINTCHANGED);
      return;
    }
    case WM_SIZE:
      // Children are aligned first, so an OnResize handler sees them in their new places.
      Realign();
      Resize();
      return;
    default: TControl::WndProc(m);
  }
}

// =============================================================================================
// TControlCanvas and TCustomControl

void TControlCanvas::RequireBound() {
  // During painting the canvas is already bound and is used as it is. Otherwise it is bound to the
  // window's surface on demand, which requires the control to be showing.
  if (HandleAllocated()) return;
  TWinControl* top = control_->TopLevel();
  if (!top || !top->NativeWindow() || !top->NativeWindow()->surface || !control_->Showing())
    throw EUiError(Utf8ToCp1251("Элемент не показан: рисовать негде"));
  TNativeWindow& w = *top->NativeWindow();
  const TPoint off = WindowOffset(control_);
  TRect clip = Bounds(off.X, off.Y, control_->Width(), control_->Height());
  // The clip is cut down by each ancestor: a control 100 wide at x 80 in a parent 120 wide may
  // draw only its first 40 columns.
  for (const TControl* c = control_; c && !IsTopLevelControl(c); c = c->Parent()) {
    const TPoint po = WindowOffset(c->Parent());
    clip = IntersectRect(clip, Bounds(po.X, po.Y, c->Parent()->Width(), c->Parent()->Height()));
  }
  clip = IntersectRect(clip, Rect(0, 0, w.width, w.height));
  Bind(w.surface, off, TRegion(clip));
  // The host keeps track of canvases bound this way, so that ReleaseDemandCanvases can deal with
  // them later.
  ControlHost().RegisterDemandCanvas(this);
}

TCustomControl::TCustomControl(TComponent* owner)
    : TWinControl(owner), canvas_(std::make_unique<TControlCanvas>(this)) {}

TCustomControl::~TCustomControl() {
  // Done while canvas_ still exists, because the host may have it registered.
  ControlHost().ReleaseDemandCanvases();
}

// The argument is not needed: PaintHandler has bound this control's own canvas, and Paint draws on
// that.
void TCustomControl::PaintWindow(TCanvas&) { Paint(); }

}  // namespace kx::platform
