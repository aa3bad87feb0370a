// Scroll panels, their client panels and the scroll bar's link to its scroll panel.
#include "controls/scroll_panel.h"

#include "controls/layout.h"
#include "platform/ui/application.h"
#include "platform/ui/control_host.h"

namespace kx {

using namespace platform;

namespace {

bool IsMouseMessage(uint32_t msg) { return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST; }

// Gives null for null and for any other class, so callers can pass Parent() unchecked and test the
// result.
TKxCustomScrollPanel* AsScrollPanel(TControl* c) {
  return c && c->InheritsFrom(TKxCustomScrollPanel::StaticClass()) ? static_cast<TKxCustomScrollPanel*>(c) : nullptr;
}

// Hands the message to the parent's window procedure, a mouse point (not the wheel's screen point)
// mapped into the parent's client coordinates. A client panel without parent drops it.
void PassToParent(TControl& client, TMessage& m) {
  TWinControl* parent = client.Parent();
  if (!parent) return;
  // Only the copy gets the parent's coordinates; the caller's message keeps its own point and
  // receives just the result.
  TMessage copy = m;
  if (IsMouseMessage(m.Msg) && m.Msg != WM_MOUSEWHEEL) {
    const TPoint p = parent->ScreenToClient(client.ClientToScreen(LParamPoint(m.LParam)));
    copy.LParam = MakeLParam(p.X, p.Y);
  }
  static_cast<TControl*>(parent)->WndProc(copy);
  m.Result = copy.Result;
}

}  // namespace

// ---- client panels

bool TKxClientPanel::PassedToParent(uint32_t msg) {
  // Both kinds of client panel use this list, so the parent handles mouse, key-down and scroll
  // messages as if they had reached it directly. Other keyboard messages, such as WM_KEYUP and
  // WM_CHAR, stay with the client panel.
  return IsMouseMessage(msg) || msg == WM_KEYDOWN || msg == WM_HSCROLL || msg == WM_VSCROLL ||
         msg == WM_CAPTURECHANGED || msg == CM_CHILDKEY || msg == CM_CONTROLCHANGE;
}

void TKxClientPanel::WndProc(TMessage& m) {
  if (PassedToParent(m.Msg)) PassToParent(*this, m);
  else TKxCustomPanel::WndProc(m);
}

TKxScrollClientPanel::TKxScrollClientPanel(TComponent* owner) : TKxCustomPanel(owner) {}

void TKxScrollClientPanel::CreateParams(TCreateParams& params) {
  TKxCustomPanel::CreateParams(params);
  // Without this style Windows no longer leaves out the areas of child windows when the client
  // panel paints.
  if (!ClipChildren) params.Style &= ~WS_CLIPCHILDREN;
}

void TKxScrollClientPanel::WndProc(TMessage& m) {
  if (TKxClientPanel::PassedToParent(m.Msg)) PassToParent(*this, m);
  else TKxCustomPanel::WndProc(m);
}

void TKxScrollClientPanel::AlignControls(TControl* control, TRect& rect) {
  TKxCustomPanel::AlignControls(control, rect);
  // Called after the base has placed the children, so the scroll panel sees the finished
  // arrangement.
  if (auto* sp = AsScrollPanel(Parent())) sp->ClientAligned(control);
}

TSize TKxScrollClientPanel::GetContentSize() {
  auto* sp = AsScrollPanel(Parent());
  if (!sp) return TKxCustomPanel::GetContentSize();
  TSize size;
  sp->GetScrolledContentSize(size);
  return size;
}

void TKxScrollClientPanel::PaintFrame() {
  // The scroll panel's content is drawn in the frame step, and the base's frame is not painted.
  if (auto* sp = AsScrollPanel(Parent())) sp->PaintContent(Canvas());
}

// ---- the scroll bar of a scroll panel

void TKxPanelScroll::DoScroll(uint8_t code, int32_t& position) {
  // The OnScroll handler goes first, so the scroll panel receives the position as the handler left
  // it.
  TKxCustomScrollBar::DoScroll(code, position);
  if (auto* sp = AsScrollPanel(Parent())) sp->Scrolled(this, position);
}

// ---- scroll panel

TKxCustomScrollPanel::TKxCustomScrollPanel(TComponent* owner) : TKxCustomPanel(owner) {
  // The column holds the row and the horizontal bar; the row holds the client panel and then the
  // vertical bar. Both bars start hidden with range and page 0, which HandleWheel takes as nothing
  // to scroll.
  TKxLayout* column = TKxLayout::CreateIn(this, true, lmColumn);
  column->SetMargin(0);
  column->SetSpacing(0);
  row_ = TKxLayout::CreateIn(column, false, lmRow);
  row_->SetMargin(0);
  row_->SetSpacing(0);
  SetFrame(fsSunken);
  SetColor(clWhite);
  horz_ = new TKxPanelScroll(this);
  horz_->SetVisible(false);
  horz_->SetParent(this);
  horz_->SetOrientation(sbHorizontal);
  horz_->SetMax(0);
  horz_->SetPageSize(0);
  horz_->SetHeightSizing(kSizingContent);
  column->AddItem(horz_);
  client_ = new TKxScrollClientPanel(this);
  client_->SetParent(this);
  client_->SetFrameWidth(0);
  client_->OnResize = [this](TObject*) { ClientResized(); };
  row_->AddItem(client_);
  vert_ = new TKxPanelScroll(this);
  vert_->SetVisible(false);
  vert_->SetParent(this);
  vert_->SetOrientation(sbVertical);
  // SetOrientation keeps the old width and height, so the vertical bar is given its thickness as
  // width here.
  vert_->SetBounds(0, 0, vert_->Thickness(), 100);
  vert_->SetMax(0);
  vert_->SetPageSize(0);
  vert_->SetWidthSizing(kSizingContent);
  row_->AddItem(vert_);
  SetTabStop(true);
  column->EndUpdate();
}

TKxCustomScrollPanel::~TKxCustomScrollPanel() = default;

TWinControl* TKxCustomScrollPanel::GetClientContainer() {
  // Until the constructor has created the client panel, the scroll panel itself is the container.
  if (OwnLayout() && client_) return client_;
  return this;
}

void TKxCustomScrollPanel::SetLineSteps(int32_t pixels) {
  for (TKxPanelScroll* bar : {horz_, vert_}) {
    bar->SetLineStep(pixels);
    // A page step repeats one line of the page it leaves: with a page of 200 and lines of 20 it
    // moves 180.
    bar->SetPageOverlap(pixels);
  }
}

void TKxCustomScrollPanel::RequestScrollBarUpdate() {
  // One pending update answers any number of requests; without a window handle the request is
  // dropped, as there is nothing to post to.
  if (updatePending_ || !HandleAllocated()) return;
  updatePending_ = true;
  // Posted, so the update runs after the alignment that asked for it. While the client's painting
  // is locked nothing is posted, and the flag stays set for LockPaint to find.
  if (client_->PaintLockCount() == 0) ControlHost().PostMessage(Handle(), WM_KX_UPDATESCROLLBARS, 1);
}

void TKxCustomScrollPanel::LockPaint(bool lock, bool repaint) {
  client_->LockPaint(lock, repaint);
  if (!lock && client_->PaintLockCount() == 0 && updatePending_) {
    // Cleared before the update, so a request made during it is posted anew instead of being taken
    // as already pending.
    updatePending_ = false;
    UpdateScrollBars();
  }
}

void TKxCustomScrollPanel::InvalidateContent() {
  if (PaintLockCount() > 0 || !HandleAllocated()) return;
  client_->Invalidate();
}

void TKxCustomScrollPanel::InvalidateContentRect(const TRect& rect) {
  if (PaintLockCount() > 0) return;
  client_->InvalidateRect(rect);
}

void TKxCustomScrollPanel::ScrollContent(const TRect& rect, int dx, int dy) {
  if (client_->HandleAllocated()) client_->ScrollWindow(dx, dy, &rect);
}

void TKxCustomScrollPanel::CursorChanged() {
  TKxCustomPanel::CursorChanged();
  // The client panel has a cursor of its own, so it must be given each change; it is still null
  // early in the constructor.
  if (client_) client_->SetCursorName(CursorName());
}

void TKxCustomScrollPanel::OptionsChanged(uint32_t changed) {
  TKxCustomPanel::OptionsChanged(changed);
  if ((changed & kpoDesignAware) && client_)
    client_->SetOptions((client_->Options() & ~kpoDesignAware) | (Options() & kpoDesignAware));
}

void TKxCustomScrollPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // Presses on the client panel arrive here too, through PassToParent, so a click on the content
  // also gives the panel the focus.
  if (Visible() && CanFocus() && !Focused()) SetFocus();
  TKxCustomPanel::MouseDown(button, shift, x, y);
}

void TKxCustomScrollPanel::HandleScroll(TKxCustomScrollBar* bar, uint8_t code) {
  switch (code) {
    case sbLineBack: case sbLineForward: case sbPageBack: case sbPageForward: case sbStart: case sbEnd:
      bar->Step(code);
      break;
    default: break;  // the system's thumb tracking and the rest are ignored
  }
}

void TKxCustomScrollPanel::HandleWheel(int delta) {
  TKxCustomScrollBar* bar = nullptr;
  // The vertical bar has precedence; the wheel moves the horizontal one only when the vertical
  // page covers its whole range.
  if (vert_->PageSize() < vert_->Max()) bar = vert_;
  else if (horz_->PageSize() < horz_->Max()) bar = horz_;
  if (!bar) return;
  // A notch away from the user is +120 and scrolls back: with 3 wheel lines and a line step of 20,
  // the distance is -1 * 3 * 20 = -60.
  bar->ScrollBy(delta / -120 * GetWheelScrollLines() * bar->LineStep());
}

void TKxCustomScrollPanel::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_KX_UPDATESCROLLBARS:
      if (m.WParam == 1) {
        updatePending_ = false;
        UpdateScrollBars();
        return;
      }
      break;
    case WM_HSCROLL: HandleScroll(horz_, static_cast<uint8_t>(m.WParam & 0xFFFF)); return;
    case WM_VSCROLL: HandleScroll(vert_, static_cast<uint8_t>(m.WParam & 0xFFFF)); return;
    case WM_MOUSEWHEEL:
      // The high word is signed: 0xFF88 has to become -120, not 65416, for the wheel to scroll
      // forward.
      HandleWheel(static_cast<int16_t>((m.WParam >> 16) & 0xFFFF));
      m.Result = 1;
      return;
    default: break;
  }
  TKxCustomPanel::WndProc(m);
}

}  // namespace kx
