// The drop-down popup: placement under or over its owner, mouse routing to its children, closing.
#include "controls/popup_panel.h"

#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/control_host.h"

namespace kx {

using namespace platform;

namespace {

bool IsButtonDown(uint32_t msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_LBUTTONDBLCLK ||
         msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
}

bool IsMouseButtonUp(uint32_t msg) { return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP; }

// Works down the whole tree. A child that took the capture on a press would take it from the
// popup, which closes when it loses it.
void DropCaptureStyle(TWinControl* control) {
  for (int i = 0; i < control->ControlCount(); ++i) {
    TControl* c = control->Controls(i);
    c->SetControlStyle(c->ControlStyle() & ~csCaptureMouse);
    if (auto* w = dynamic_cast<TWinControl*>(c)) DropCaptureStyle(w);
  }
}

}  // namespace

TKxCtlPopupPanel::TKxCtlPopupPanel(TComponent* owner) : TKxCustomPanel(owner) {
  SetOptions(Options() | kpoNotInContentSize | kpoNoBackground);
  SetFrameWidth(1);
  SetVisible(false);
}

void TKxCtlPopupPanel::CreateParams(TCreateParams& params) {
  TKxCustomPanel::CreateParams(params);
  params.Style = WS_POPUP;
  params.ExStyle = WS_EX_TOPMOST;
  params.WindowClassStyle |= CS_SAVEBITS | CS_DROPSHADOW;
}

void TKxCtlPopupPanel::ShowAt(TControl* owner) {
  if (!owner) return;
  SetParent(owner->Parent());
  HandleNeeded();
  DropCaptureStyle(this);
  // State left from an earlier opening must not steer this one.
  mouseTarget_ = nullptr;
  pressSeen_ = false;
  // Stays null when the first child is not a panel; key messages then go to the popup's own
  // handling.
  content_ = ControlCount() > 0 ? AsPanel(Controls(0)) : nullptr;
  if (content_) content_->SetOptions((content_->Options() & ~kpoFocusable) | kpoAlwaysFocused);

  const TSize preferred = GetPreferredSize();
  // The handler starts from the current size and may change it, but the result never drops below
  // the preferred size. With preferred 120, asked 150 and an owner 180 wide, the width is 180.
  TSize asked{Width(), Height()};
  if (OnGetSize) OnGetSize(this, asked);
  const int width = std::max({preferred.cx, asked.cx, owner->Width()});
  const int height = std::max(preferred.cy, asked.cy);

  const TPoint origin = owner->ClientToScreen(TPoint{0, 0});
  const TRect work = Screen().WorkAreaRect();
  const int below = origin.Y + owner->Height();
  // With an owner at 1000, 24 high, a popup of 200 and a work area ending at 1040, the bottom
  // would be 1224, so the popup goes above, at 800.
  const int top = below + height <= work.Bottom ? below : origin.Y - height;
  SetBounds(origin.X, top, width, height);
  open_ = true;
  SetVisible(true);
  BringToFront();
  SetMouseCapture(true);
}

void TKxCtlPopupPanel::Close() {
  if (!open_) return;
  // Cleared first: releasing the capture below sends WM_CAPTURECHANGED, and a second Close must
  // return at once so that OnClose fires a single time.
  open_ = false;
  mouseTarget_ = nullptr;
  SetVisible(false);
  if (MouseCapture()) SetMouseCapture(false);
  if (OnClose) OnClose(this);
}

TControl* TKxCtlPopupPanel::DeepestChildAt(TPoint screenPoint) {
  TWinControl* at = this;
  for (;;) {
    TWinControl* next = nullptr;
    // Goes from the last child back, so the later of two overlapping ones wins. Hidden children
    // and those without a window are passed over.
    for (int i = at->ControlCount() - 1; i >= 0 && !next; --i) {
      auto* w = dynamic_cast<TWinControl*>(at->Controls(i));
      if (!w || !w->Visible()) continue;
      if (w->ClientToScreen(w->GetClientRect()).Contains(screenPoint)) next = w;
    }
    if (!next) return at == this ? nullptr : at;
    at = next;
  }
}

bool TKxCtlPopupPanel::RouteMouse(TMessage& m) {
  const bool wheel = m.Msg == WM_MOUSEWHEEL;
  // Wheel messages carry screen coordinates, the other mouse messages client ones. The wheel's
  // point is therefore also passed on unchanged below.
  const TPoint screen = wheel ? LParamPoint(m.LParam) : ClientToScreen(LParamPoint(m.LParam));
  TControl* target = mouseTarget_ ? mouseTarget_ : DeepestChildAt(screen);
  if (!target) return false;
  if (IsButtonDown(m.Msg) && target != mouseTarget_) {
    if (mouseTarget_) mouseTarget_->Perform(WM_CAPTURECHANGED, 0, 0);
    mouseTarget_ = target;
  }
  intptr_t lParam = m.LParam;
  if (!wheel) {
    const TPoint p = target->ScreenToClient(screen);
    lParam = MakeLParam(p.X, p.Y);
  }
  // Cleared before the release is delivered, because its handler may close the popup or show it
  // again.
  if (IsMouseButtonUp(m.Msg)) mouseTarget_ = nullptr;
  m.Result = target->Perform(m.Msg, m.WParam, lParam);
  return true;
}

void TKxCtlPopupPanel::WndProc(TMessage& m) {
  if (open_) {
    if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST) {
      // False means that no child is under the point and none is pressed; just then can the click
      // be outside.
      if (RouteMouse(m)) return;
      if (IsButtonDown(m.Msg)) pressSeen_ = true;
      // A click outside closes; the release of the press that opened the popup does not.
      if (IsMouseButtonUp(m.Msg) && pressSeen_ && !GetClientRect().Contains(LParamPoint(m.LParam))) {
        Close();
        return;
      }
    } else if (m.Msg >= WM_KEYFIRST && m.Msg <= WM_KEYLAST && content_) {
      // The popup itself need not have the focus moved to its content: keys are handed on
      // directly.
      m.Result = content_->Perform(m.Msg, m.WParam, m.LParam);
      return;
    } else if (m.Msg == WM_CAPTURECHANGED) {
      Close();
      return;
    } else if (m.Msg == CM_CHILDKEY || m.Msg == WM_GETDLGCODE) {
      // Escape and the arrows do not move the focus between controls while the popup is open.
      m.Result = m.Msg == WM_GETDLGCODE ? DLGC_WANTARROWS | DLGC_WANTALLKEYS : 0;
      return;
    }
  }
  TKxCustomPanel::WndProc(m);
}

}  // namespace kx
