// The custom panel's window procedure: mouse filtering and handling, clicks, the frame hit test and
// cursor kinds, and moving and sizing by mouse.
#include <algorithm>
#include <memory>

#include "controls/custom_panel.h"
#include "controls/drag_object.h"
#include "controls/kx_action.h"
#include "controls/kx_cursor.h"
#include "controls/layout.h"
#include "controls/size_editor.h"
#include "objmodel/signals.h"
#include "platform/ui/actions.h"
#include "platform/ui/application.h"
#include "platform/ui/control_host.h"

namespace kx {

using namespace platform;

namespace {

// The down bit of a button message; 0 for other messages.
uint16_t DownBit(uint32_t msg) {
  // A double click counts as a press, so its bit is set and later cleared like that of a plain
  // press. Moves and the wheel give 0 and so skip the button bookkeeping in WndProc.
  switch (msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: case WM_LBUTTONUP: return kpsLeftDown;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: case WM_RBUTTONUP: return kpsRightDown;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: case WM_MBUTTONUP: return kpsMiddleDown;
    default: return 0;
  }
}

bool IsButtonUp(uint32_t msg) { return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP; }

// Any kind not listed, kCursorOwn among them, falls back to the cursor the caller passes in.
TCursor CursorOfKind(uint8_t kind, TCursor own) {
  switch (kind) {
    case kCursorArrow: return crArrow;
    case kCursorSizeWE: return crSizeWE;
    case kCursorSizeNS: return crSizeNS;
    case kCursorSizeNWSE: return crSizeNWSE;
    case kCursorSizeNESW: return crSizeNESW;
    default: return own;
  }
}

}  // namespace

void TKxCustomPanel::WndProc(TMessage& m) {
  // The message hook (SetMessageHook) has been offered the message by Perform already.
  if (m.Msg == WM_KX_RELEASE) {
    // Free ends the panel, so nothing may touch a member afterwards. The test keeps a release
    // message that arrives during destruction from starting a second one.
    if (!IsDestroying()) Free();
    return;
  }
  if (m.Msg < WM_MOUSEFIRST || m.Msg > WM_MOUSELAST) {
    if (HandleFocusMessage(m)) return;
    switch (m.Msg) {
      case WM_ERASEBKGND: m.Result = 1; return;  // Paint covers everything
      case CM_ENABLEDCHANGED: return;
      case WM_SETCURSOR:
        // WParam is the window under the pointer. Zero is ruled out first so that it cannot match
        // a handle that is itself zero. Result 1 tells Windows that the cursor is set.
        if (m.WParam != 0 && static_cast<HWND>(m.WParam) == HandleIfAllocated()) {
          ApplyCursorKind();
          m.Result = 1;
          return;
        }
        break;
      // Losing the capture means the release may go elsewhere, so all three press bits are
      // dropped. A button-up that still arrives then fails the bit test below and makes no click.
      case WM_CAPTURECHANGED:
        TCustomControl::WndProc(m);
        SetStatus(status_ & ~(kpsLeftDown | kpsRightDown | kpsMiddleDown));
        return;
      case WM_WINDOWPOSCHANGED: AfterPositionChanged(m); return;
      case CM_MOUSEENTER:
      case CM_MOUSELEAVE:
        if (options_ & kpoHotTrack) {
          // A disabled panel stops the message here, with state_ as it was and the base not
          // called.
          if (disableCount_ > 0) return;
          SetState(m.Msg == CM_MOUSEENTER ? state_ | ssHot : state_ & ~ssHot);
        }
        break;
      // kpsHiding is cleared last, so ShowingChanged can still see it.
      case CM_SHOWINGCHANGED:
        TCustomControl::WndProc(m);
        ShowingChanged();
        SetStatus(status_ & ~kpsHiding);
        return;
      case CM_FONTCHANGED:
        TCustomControl::WndProc(m);
        fontSignal_->Emit(nullptr);
        return;
      case CM_WANTSPECIALKEY:
        // The arrow key codes are consecutive, 0x25 to 0x28, so one range test covers all four.
        // Result 1 claims the key for the panel.
        if (m.WParam >= VK_LEFT && m.WParam <= VK_DOWN) {
          m.Result = 1;
          return;
        }
        break;
      case CM_CONTROLCHANGE:
        // A non-zero LParam means the control is being inserted, not removed. With exclusive
        // buttons, a group button becomes a toggle as it joins the panel.
        if (m.LParam && (options_ & kpoExclusiveButtons))
          if (TKxCustomPanel* b = AsPanel(reinterpret_cast<TControl*>(m.WParam)); b && b->IsGroupButton())
            b->SetButtonToggle(true);
        break;
      case WM_KX_DRAGOVER:
      case WM_KX_DROP:
        m.Result = PropsDragOverOrDrop(m.Msg == WM_KX_DROP, m.WParam, LParamPoint(m.LParam)) ? -1 : 0;
        return;
      default: break;
    }
    TCustomControl::WndProc(m);
    return;
  }
  if (!HandleMouseMessage(m)) return;
  const uint16_t bit = DownBit(m.Msg);
  if (bit) {
    if (IsButtonUp(m.Msg)) {
      // Without a recorded press the release never reaches the base, so it causes neither MouseUp
      // nor Click.
      if (!(status_ & bit)) return;  // the press went elsewhere
    } else {
      SetStatus(status_ | bit);
    }
  }
  TCustomControl::WndProc(m);
  // Cleared only after the base has run, because MouseUp reads kpsNoClick. In a double click the
  // second press sets the flag, its release sees it and skips Click, and the flag is removed here.
  if (bit && IsButtonUp(m.Msg)) SetStatus(status_ & ~(bit | kpsNoClick));
}

// Steps of the mouse part before the button bookkeeping; false ends the handling.
bool TKxCustomPanel::HandleMouseMessage(TMessage& m) {
  // A disabled panel swallows the mouse, but one that holds the capture still gets its messages,
  // so a drag under way can finish.
  if (disableCount_ > 0 && !MouseCapture()) {
    m.Result = 1;
    return false;
  }
  // A Result that is already set counts as handled.
  if (m.Result != 0) return false;
  if (!HandlePressFocus(m)) return false;
  // While a band is open on this panel, the tests for starting a band or a move are skipped. The
  // press that opened it below returned false before its down bit was set, so WndProc drops the
  // matching release after the band has ended: no click follows.
  if (TFrameSelector* band = RubberBand(); band && band->Panel == this) {
    if (m.Msg == WM_MOUSEMOVE) TrackRubberBand(LParamPoint(m.LParam));
    if (m.Msg == WM_LBUTTONUP) {
      SetMouseCapture(false);
      EndRubberBand(LParamPoint(m.LParam), (m.WParam & MK_SHIFT) != 0);
    }
    return true;
  }
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
      // In design mode the band comes before moving and sizing, even for a press on the frame.
      if (DesignMode() && (options_ & kpoRubberBand)) {
        BeginRubberBand(this, LParamPoint(m.LParam));
        SetMouseCapture(true);
        return false;
      }
      // An aligned panel gets its bounds from the alignment, so only an unaligned one can be
      // dragged. A hit of 0 leaves the press an ordinary one; otherwise it is used up here and
      // MouseDown does not run.
      if ((options_ & kpoUserMoveSize) && Align() == alNone) {
        if (const uint8_t edges = HitTestFrame(LParamPoint(m.LParam))) {
          BeginMoveSize(edges);
          return false;
        }
      }
      break;
    // Must happen here: the press that began the move was never recorded, so WndProc will drop
    // this release.
    case WM_LBUTTONUP: EndMoveSize(); break;
    default: break;
  }
  return true;
}

void TKxCustomPanel::SetZOrder(bool topMost) {
  TCustomControl::SetZOrder(topMost);
  // Raising the panel would otherwise put it over its own size editor.
  if (topMost && sizeEditor_) sizeEditor_->BringToFront();
}

void TKxCustomPanel::AfterPositionChanged(TMessage& m) {
  // The base goes first so that the bounds are current for the event and for BoundsChanged. A
  // transparent panel is repainted because what shows through it differs at the new place.
  TCustomControl::WndProc(m);
  if (Transparent()) Invalidate();
  if (OnBoundsChange) OnBoundsChange(this);
  BoundsChanged();
}

// ---- mouse handlers

TKxClickRecord TKxCustomPanel::MakeClick(TMouseButton button, TShiftState shift, int x, int y) {
  return {this, button, shift, {x, y}, ClientToScreen(TPoint{x, y})};
}

void TKxCustomPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button == mbLeft) PropsDragStart();
  // A double click is reported on the second press, and kpsNoClick then silences its release. A
  // plain press clears the flag, which may be left over when the capture was lost before the
  // release.
  if ((shift & ssDouble) && (ControlStyle() & csDoubleClicks) && !(status_ & kpsNoClick)) {
    DblClick(MakeClick(button, shift, x, y));
    SetStatus(status_ | kpsNoClick);
  } else {
    SetStatus(status_ & ~kpsNoClick);
  }
}

void TKxCustomPanel::MouseMove(TShiftState shift, int x, int y) {
  UpdateCursor({x, y});
  if ((options_ & kpoHotTrack) && GetClientRect().Contains({x, y})) {
    if (disableCount_ > 0) return;
    SetState(state_ | ssHot);
  }
  TCustomControl::MouseMove(shift, x, y);
  TrackMoveSize();
}

void TKxCustomPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // Letting go outside the client area cancels the click. The button is not tested: each one
  // clicks, and the record tells which it was.
  if (GetClientRect().Contains({x, y}) && !(status_ & kpsNoClick)) Click(MakeClick(button, shift, x, y));
  TCustomControl::MouseUp(button, shift, x, y);
}

void TKxCustomPanel::Click(const TKxClickRecord& click) {
  if (disableCount_ > 0) return;
  // Set before the base Click, which may run the action, so that the action can tell which control
  // invoked it.
  if (ActionLink())
    if (auto* a = dynamic_cast<TKxCustomAction*>(ActionLink()->Action())) a->SetInvokingControl(this);
  TCustomControl::Click();  // OnClick, or the action when there is no OnClick
  PropsClick(click);
  // A locked click signal drops the click: it is not sent later.
  if (!clickSignal_->IsLocked()) {
    // Emit takes a pointer to non-const data, so listeners get a copy and cannot alter the
    // caller's record.
    TKxClickRecord copy = click;
    clickSignal_->Emit(&copy);
  }
}

void TKxCustomPanel::DblClick(const TKxClickRecord& click) {
  if (disableCount_ > 0) return;
  TCustomControl::DblClick();
  PropsDblClick(click);
}

// Hooks of the properties object (none made yet means no hook is set).
void TKxCustomPanel::PropsClick(const TKxClickRecord& click) {
  if (properties_ && properties_->OnClick) properties_->OnClick(this, click);
}

void TKxCustomPanel::PropsDblClick(const TKxClickRecord& click) {
  if (properties_ && properties_->OnDblClick) properties_->OnDblClick(this, click);
}

// The drag-start hook may hand data and an image: non-zero data starts a drag, which takes the image.
void TKxCustomPanel::PropsDragStart() {
  if (!properties_ || !properties_->OnDragStart) return;
  intptr_t data = 0;
  TBitmap* image = nullptr;
  properties_->OnDragStart(this, data, image);
  // Owned before data is tested, so an image handed over without data is deleted here.
  std::unique_ptr<TBitmap> owned(image);
  if (data) TKxDragObject::StartDrag(data, std::move(owned));
}

// True when the drop hook (or the drag-over hook) accepts.
bool TKxCustomPanel::PropsDragOverOrDrop(bool drop, intptr_t data, TPoint screenPoint) {
  if (!properties_) return false;
  const TKxDragHook& hook = drop ? properties_->OnDrop : properties_->OnDragOver;
  if (!hook) return false;
  // Starts as a refusal: a hook has to set it to accept.
  bool accept = false;
  hook(this, data, accept, screenPoint);
  return accept;
}

// ---- frame hit test and cursor

uint8_t TKxCustomPanel::HitTestFrame(TPoint p) {
  const TRect r = GetClientRect();
  // The sensitive band is 4 pixels wide, or half the size on a panel under 8 pixels, where the
  // inner rectangle becomes empty and every point is in the band.
  int bx = 4, by = 4;
  if (r.Width() < 2 * bx) bx = r.Width() / 2;
  if (r.Height() < 2 * by) by = r.Height() / 2;
  if (r.Inflate(-bx, -by).Contains(p)) return 0;
  // Inside the band, corners reach 10 pixels along each side. On a 100 by 50 panel with all sides
  // shown, (2, 7) gives left and top, while (2, 20) gives left only. The limit of half the size
  // keeps opposite zones apart: at width 12 they are 0 to 5 and 6 to 11. A side missing from
  // sides_ gives no edge.
  const int zx = std::min(10, Width() / 2), zy = std::min(10, Height() / 2);
  uint8_t edges = 0;
  if (p.X >= r.Left && p.X < r.Left + zx && (sides_ & fsLeft)) edges |= kEdgeLeft;
  if (p.Y >= r.Top && p.Y < r.Top + zy && (sides_ & fsTop)) edges |= kEdgeTop;
  if (p.X < r.Right && p.X >= r.Right - zx && (sides_ & fsRight)) edges |= kEdgeRight;
  if (p.Y < r.Bottom && p.Y >= r.Bottom - zy && (sides_ & fsBottom)) edges |= kEdgeBottom;
  return edges;
}

void TKxCustomPanel::UpdateCursor(TPoint p) {
  // During a drag the edges come from its start, so the cursor keeps its shape when the pointer
  // leaves the frame.
  const uint8_t edges = moveSize_ ? moveSize_->Edges : HitTestFrame(p);
  uint8_t kind = disableCount_ > 0 ? kCursorArrow : kCursorOwn;
  if (options_ & kpoUserMoveSize) {
    // Edges are summed bits: 3 and 12 are the two ends of one diagonal, 6 and 9 those of the
    // other. Other sums, such as all four edges in a move, keep the kind chosen above.
    switch (edges) {
      case 1: case 4: kind = kCursorSizeWE; break;
      case 2: case 8: kind = kCursorSizeNS; break;
      case 3: case 12: kind = kCursorSizeNWSE; break;
      case 6: case 9: kind = kCursorSizeNESW; break;
      default: break;
    }
  }
  SetCursorKind(kind);
}

void TKxCustomPanel::SetCursorKind(uint8_t kind) {
  if (kind == cursorKind_) return;
  cursorKind_ = kind;
  // The layer asks for the cursor before the move reaches the panel: show the new kind at once.
  if (ControlHost().MouseControl() == this || ControlHost().CaptureControl() == this) ApplyCursorKind();
}

void TKxCustomPanel::SetCursorName(std::string_view name) {
  if (name == cursorName_) return;
  cursorName_.assign(name);
  CursorChanged();
  if (ControlHost().MouseControl() == this || ControlHost().CaptureControl() == this) ApplyCursorKind();
}

void TKxCustomPanel::ApplyCursorKind() {
  TCursor c = Screen().Cursor();
  // A cursor set for the whole screen wins over the panel's own. If both are crDefault, the arrow
  // is shown.
  if (c == crDefault) c = CursorOfKind(cursorKind_, KxCursorShape(0, cursorName_));
  ControlHost().SetCursorShape(c == crDefault ? crArrow : c);
}

// ---- moving and sizing

void TKxCustomPanel::BeginMoveSize(uint8_t edges, const TRect& limit) {
  auto ms = std::make_unique<TMoveSize>();
  ms->Edges = edges;
  // Kept in screen coordinates because the panel itself moves under the pointer. TrackMoveSize
  // works from these start values each time, so clamping in one step does not add up over later
  // ones.
  ms->StartCursor = GetCursorPos();
  ms->StartPoint = ScreenToClient(ms->StartCursor);
  ms->StartBounds = BoundsRect();
  ms->Limit = limit;
  moveSize_ = std::move(ms);
  if (ControlStyle() & csCaptureMouse) SetMouseCapture(true);
  SetStatus(status_ | kpsMoveSizing);
  MoveSizeStarted();
}

void TKxCustomPanel::TrackMoveSize() {
  if (!moveSize_) return;
  const TMoveSize& ms = *moveSize_;
  const TPoint cursor = GetCursorPos();
  const int dx = cursor.X - ms.StartCursor.X, dy = cursor.Y - ms.StartCursor.Y;
  TRect r = ms.StartBounds;
  const TSize pref = GetPreferredSize(), limit = GetSizeLimit();
  // When the preferred size is above the limit, the preferred size wins; std::clamp would be
  // undefined there.
  auto clamp = [](int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); };
  // A single edge moves against a fixed opposite one. With bounds from 100 to 300, a preferred
  // width of 150 and dx 80, Left becomes 180, the width 120 is raised to 150, and Left ends at
  // 150. With both edges set, each shifts by dx and the width stays, which is a move.
  if (ms.Edges & kEdgeLeft) {
    r.Left += dx;
    if (!(ms.Edges & kEdgeRight)) r.Left = r.Right - clamp(r.Right - r.Left, pref.cx, limit.cx);
  }
  if (ms.Edges & kEdgeTop) {
    r.Top += dy;
    if (!(ms.Edges & kEdgeBottom)) r.Top = r.Bottom - clamp(r.Bottom - r.Top, pref.cy, limit.cy);
  }
  if (ms.Edges & kEdgeRight) {
    r.Right += dx;
    if (!(ms.Edges & kEdgeLeft)) r.Right = r.Left + clamp(r.Right - r.Left, pref.cx, limit.cx);
  }
  if (ms.Edges & kEdgeBottom) {
    r.Bottom += dy;
    if (!(ms.Edges & kEdgeTop)) r.Bottom = r.Top + clamp(r.Bottom - r.Top, pref.cy, limit.cy);
  }
  const TRect& lim = ms.Limit;
  // An all-zero limit means none. Otherwise the rectangle is shifted back whole: 450 to 550 within
  // 0 to 500 becomes 400 to 500. Right and bottom are corrected last, so they win when it is
  // larger than the limit.
  if (lim.Left || lim.Top || lim.Right || lim.Bottom) {
    if (r.Left < lim.Left) r = r.Offset(lim.Left - r.Left, 0);
    if (r.Right > lim.Right) r = r.Offset(lim.Right - r.Right, 0);
    if (r.Top < lim.Top) r = r.Offset(0, lim.Top - r.Top);
    if (r.Bottom > lim.Bottom) r = r.Offset(0, lim.Bottom - r.Bottom);
  }
  const TSize size = ApplySizeRules({r.Width(), r.Height()});
  SetBounds(r.Left, r.Top, size.cx, size.cy);
  // Repaints the uncovered area at once instead of after the drag's queued messages.
  if (Parent()) Parent()->Update();
}

bool TKxCustomPanel::EndMoveSize() {
  // Lets the caller run this on every left release, drag or not.
  if (!moveSize_) return false;
  // Dropped before the capture is released, since that sends WM_CAPTURECHANGED to the panel at
  // once; by then no move is open.
  moveSize_.reset();
  SetMouseCapture(false);
  SetStatus(status_ & ~kpsMoveSizing);
  MoveSizeEnded();
  return true;
}

}  // namespace kx
