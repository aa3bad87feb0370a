/*
 * Runs the life of a form: first showing, activation, focus inside it, dialog keys and closing.
 * Requests go out to ControlHost, which holds the main form and the application-wide focus, while
 * messages come back through WndProc. activeControl_ is the control that should have the focus
 * whenever the form is active, and focusedControl_ is the one last reported as having it. Scaling
 * and placement happen once, on the first show.
 */
#include "platform/ui/form.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/ui/application.h"  // Screen()
#include "platform/ui/control_host.h"
#include "platform/ui/desktop_look.h"
#include "platform/ui/graphics.h"
#include "platform/ui/native_window.h"

namespace kx::platform {

TCustomForm::TCustomForm(TComponent* owner) : TCustomControl(owner) {
  // Written directly, because SetVisible also raises the show and hide events.
  visible_ = false;
  SetColor(clBtnFace);
  SetBounds(0, 0, 320, 240);
  SetTabStop(false);
}

TCustomForm::~TCustomForm() {
  // Leaves no pointer to a destroyed form in ControlHost.
  if (ControlHost().MainForm() == this) ControlHost().SetMainForm(nullptr);
}

void TCustomForm::SetIcon(const TBitmap& icon) {
  icon_ = std::make_unique<TBitmap>(icon);
  if (NativeWindow() && Application) Application->Backend().WindowIconChanged(*NativeWindow());
}

void TCustomForm::BeforeDestruction() {
  if (OnDestroy) OnDestroy(this);
  TCustomControl::BeforeDestruction();
}

void TCustomForm::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  // Only a form without a parent gets the popup style; an embedded one keeps what the base class
  // chose.
  if (!Parent()) params.Style = WS_POPUP | WS_CLIPCHILDREN;
}

void TCustomForm::SetWindowState(TWindowState s) {
  if (windowState_ == s) return;
  // The desktop minimises the window or gives it back; the bounds stay as they are.
  if ((s == wsMinimized) != (windowState_ == wsMinimized) && NativeWindow() && Application)
    Application->Backend().MinimizeWindow(*NativeWindow(), s == wsMinimized);
  if (s == wsMaximized) {
    // Saved before the bounds change, so that leaving the maximised state can restore them.
    normalBounds_ = BoundsRect();
    windowState_ = s;
    SetBoundsRect(Screen().WorkAreaRect());
  } else {
    const bool wasMax = windowState_ == wsMaximized;
    windowState_ = s;
    if (wasMax && !normalBounds_.IsEmpty()) SetBoundsRect(normalBounds_);
  }
}

// Centres by halving the spare space: a form 320 wide in an area 1920 wide starts 800 from its
// left edge. Positions not listed keep the bounds as they are, as does centring on a main form
// that is absent or is this form.
void TCustomForm::ApplyPosition() {
  TRect area = Screen().WorkAreaRect();
  switch (position_) {
    case poScreenCenter:
    case poDesktopCenter:
      SetBounds(area.Left + (area.Width() - Width()) / 2, area.Top + (area.Height() - Height()) / 2, Width(), Height());
      break;
    case poMainFormCenter:
    case poOwnerFormCenter:
      if (TCustomForm* m = ControlHost().MainForm(); m && m != this) {
        const TRect r = m->BoundsRect();
        SetBounds(r.Left + (r.Width() - Width()) / 2, r.Top + (r.Height() - Height()) / 2, Width(), Height());
      }
      break;
    default: break;
  }
  // Comes last, since a maximised form fills the work area whatever its position says.
  if (windowState_ == wsMaximized) SetBoundsRect(area);
}

void TCustomForm::TakeScreenScale() {
  // A form with a parent returns before the flag is set, so it can still take the scale if it
  // later stands alone.
  if (screenScaleTaken_ || Parent()) return;
  screenScaleTaken_ = true;
  if (ScreenPixelsPerInch() != kDefaultPixelsPerInch) ScaleBy(ScreenPixelsPerInch(), kDefaultPixelsPerInch);
}

void TCustomForm::SetVisible(bool visible) {
  if (visible == Visible()) return;
  if (visible && !shownOnce_) {
    shownOnce_ = true;
    // At 144 pixels per inch a width of 320 becomes 480; centring first would use the wrong width.
    TakeScreenScale();  // before it is placed
    ApplyPosition();
  }
  TCustomControl::SetVisible(visible);
  // Before the application runs, only the visibility changes; no events are raised and nothing is
  // activated.
  if (!ControlHost().Running()) return;
  if (visible) {
    DoShow();
    if (!Parent() || IsPopup()) ControlHost().ActivateForm(this);
  } else {
    DoHide();
    ControlHost().FormHidden(this);
  }
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}
void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}
void TCustomForm::Activate() {
  if (OnActivate) OnActivate(this);
}
void TCustomForm::Deactivate() {
  if (OnDeactivate) OnDeactivate(this);
}

void TCustomForm::SetActive(bool active) {
  if (active_ == active) return;
  // Set before Activate, so a handler that names an active control moves the focus at once, and a
  // nested call with the same value returns.
  active_ = active;
  if (active) {
    Activate();
    // Chosen after Activate, because its handler may have changed activeControl_.
    TWinControl* target = activeControl_ && activeControl_->CanFocus() ? activeControl_ : this;
    ControlHost().SetFocusTo(target);
  } else {
    Deactivate();
  }
}

bool TCustomForm::CanFocus() { return Visible() && GetEnabled(); }

void TCustomForm::SetFocus() {
  if (!Visible() || !GetEnabled())
    throw EUiError(Utf8ToCp1251("Невидимое или заблокированное окно не может принять фокус"));
  if (!active_) ControlHost().ActivateForm(this);
  else ControlHost().SetFocusTo(activeControl_ ? activeControl_ : this);
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  // The form itself is stored as null, which stands for "no control inside".
  if (control == this) control = nullptr;
  if (control == activeControl_) {
    // Named already, yet the focus may be elsewhere (a form that held it has gone and left none): the
    // control takes it again, so that keys reach it.
    if (active_ && control && ControlHost().FocusedControl() != control && control->CanFocus())
      ControlHost().SetFocusTo(control);
    return;
  }
  if (control && (GetParentForm(control) != this || !control->CanFocus()))
    throw EUiError(Utf8ToCp1251("Невидимое или заблокированное окно не может принять фокус"));
  activeControl_ = control;
  if (active_) ControlHost().SetFocusTo(control ? control : this);
}

void TCustomForm::FocusControl(TWinControl* control) {
  // An active form has its focus moved by SetActiveControl already; an inactive one still has to
  // be activated.
  const bool wasActive = active_;
  SetActiveControl(control);
  if (!wasActive) SetFocus();
}

bool TCustomForm::SetFocusedControl(TWinControl* control) {
  TWinControl* old = focusedControl_;
  // Both fields are updated before any notice goes out, so handlers see the new focus.
  focusedControl_ = control;
  if (control != this) activeControl_ = control;
  if (old == control) return true;
  // The deepest container holding both; notices stop there.
  TWinControl* common = control;
  while (common && old && !common->ContainsControl(old)) common = common->Parent();
  if (!old || !common) common = this;
  // Exits run from the inside out and enters from the outside in. Moving from an edit in panel A
  // to one in panel B exits the edit, then A, and enters B, then its edit.
  for (TWinControl* x = old; x && x != common; x = x->Parent()) x->Perform(CM_EXIT);
  std::vector<TWinControl*> chain;
  for (TWinControl* x = control; x && x != common; x = x->Parent()) chain.push_back(x);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->Perform(CM_ENTER);
  return true;
}

void TCustomForm::DefocusControl(TWinControl* control, bool removing) {
  if (!control) return;
  // A control being removed must not stay recorded, so its parent takes its place without notices.
  if (removing && control != this && control->ContainsControl(focusedControl_)) focusedControl_ = control->Parent();
  if (control->ContainsControl(activeControl_)) {
    activeControl_ = nullptr;
    if (active_ && !IsDestroying()) ControlHost().SetFocusTo(this);
  }
}

bool TCustomForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TCustomForm::Close() {
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  // caNone keeps the form open; any other action on the main form ends the program.
  if (action == caNone) return;
  if (ControlHost().MainForm() == this) {
    ControlHost().Terminate();
    return;
  }
  if (action == caFree) Release();
  else Hide();
}

void TCustomForm::Release() {
  // Posted rather than freed here, since the caller may be one of this form's own handlers.
  if (ControlHost().Running()) ControlHost().PostMessage(Handle(), CM_RELEASE);
}

bool TCustomForm::DialogKey(uint16_t key, TShiftState shift) {
  if (key == VK_TAB) {
    if (shift & (ssCtrl | ssAlt)) return false;
    SelectNext(activeControl_, !(shift & ssShift), true);
    return true;
  }
  if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
    if (activeControl_ && activeControl_->Parent())
      activeControl_->Parent()->SelectNext(activeControl_, key == VK_RIGHT || key == VK_DOWN, false);
    return activeControl_ != nullptr;
  }
  return false;
}

void TCustomForm::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CM_RELEASE:
      Free();
      // The form no longer exists after Free, so nothing may touch its members.
      return;
    case WM_CLOSE:
      Close();
      return;
    case CM_DIALOGKEY:
      m.Result = DialogKey(static_cast<uint16_t>(m.WParam), static_cast<TShiftState>(m.LParam)) ? 1 : 0;
      return;
    case WM_ACTIVATE:
      SetActive(m.WParam != 0);
      return;
    case CM_TEXTCHANGED:
      if (NativeWindow()) ControlHost().WindowTitleChanged(this);
      TCustomControl::WndProc(m);
      return;
    default: TCustomControl::WndProc(m);
  }
}

}  // namespace kx::platform
