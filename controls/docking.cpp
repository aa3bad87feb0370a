/*
 * Lets panels stand docked in a host or float in a window of their own, and moves them between the
 * two with the mouse. Float and DockTo make the switch: each takes the panel out of its old
 * layout, gives it the new parent and scale, and calls DockChanged. Moving a floating window
 * starts the dock manager's timer, which looks for a close host while Shift is held and has it
 * show a placeholder; the end of the move docks the panel there. Panel, window, host and manager
 * hold plain pointers to one another, so their destructors clear these links.
 */
#include "controls/docking.h"

#include <algorithm>
#include <cmath>

#include "controls/desktop.h"
#include "values/component_saver.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/layout.h"
#include "foundation/geometry.h"
#include "platform/ui/application.h"

namespace kx {

using namespace kx::platform;

namespace {
TWinControl* dockDesktop = nullptr;
TDockMan* dockMan = nullptr;

// Closeness of two screen rectangles as the dock manager compares them: RectDistance truncated.
int Closeness(const TRect& a, const TRect& b) { return static_cast<int>(std::trunc(RectDistance(a, b))); }

bool ShiftHeld() { return (GetShiftState() & ssShift) != 0; }
}  // namespace

// Answers the desktop set before, which the swap leaves in the parameter, so a caller can put it
// back later.
TWinControl* SetDockDesktop(TWinControl* desktop) {
  std::swap(dockDesktop, desktop);
  return desktop;
}
TWinControl* DockDesktop() { return dockDesktop; }

// =============================================================================================
// TDockMan

TDockMan::~TDockMan() { delete dragTimer_; }

// Made at first use. Destructors test dockMan itself instead of calling this, so that they do not
// create a new manager after DoneDockMan.
TDockMan& DockMan() {
  if (!dockMan) dockMan = new TDockMan();
  return *dockMan;
}

void DoneDockMan() {
  delete dockMan;
  dockMan = nullptr;
}

// A second registration of the same host is ignored. The order of registration matters: it decides
// ties in SearchTarget. The bounds stay empty until a drag starts.
void TDockMan::RegisterHost(TDockHostPanel* host) {
  for (const THostRecord& r : hosts_)
    if (r.Host == host) return;
  hosts_.push_back({host, {}});
}

void TDockMan::UnregisterHost(TDockHostPanel* host) {
  // Called from the host's destructor, so the target is just forgotten; SetTarget would call
  // ShowDropPreview on a host that is going away.
  if (target_ == host) target_ = nullptr;
  std::erase_if(hosts_, [host](const THostRecord& r) { return r.Host == host; });
}

TDockHostPanel* TDockMan::FindHostByName(std::string_view name) const {
  for (const THostRecord& r : hosts_)
    if (r.Host->HostName() == name) return r.Host;
  return nullptr;
}

void TDockMan::StartDrag(TDockWindow* window) {
  // The hosts' places are taken once, at the start. A placeholder can change a host's size during
  // the drag, and distances measured to the changed place could make the target jump back and
  // forth.
  for (THostRecord& r : hosts_) r.Bounds = r.Host->GetScreenRect();
  dragWindow_ = window;
  if (!dragTimer_) {
    dragTimer_ = new TTimer(nullptr);
    dragTimer_->SetInterval(kDockTimerMs);
    dragTimer_->OnTimer = [this](TObject*) { SearchTarget(); };
  }
  dragTimer_->SetEnabled(true);
}

// Runs on each timer tick. Without Shift the candidate stays null, so letting go of Shift removes
// the preview and the window will just stay floating.
void TDockMan::SearchTarget() {
  if (!dragWindow_) return;
  TDockHostPanel* candidate = nullptr;
  if (ShiftHeld()) {
    const TRect window = dragWindow_->GetScreenRect();
    // One more than the limit, because the test below is strict: a host exactly at
    // kDockMaxCloseness still qualifies, one at kDockMaxCloseness + 1 does not.
    int best = kDockMaxCloseness + 1;
    for (const THostRecord& r : hosts_) {
      const int c = Closeness(r.Bounds, window);
      if (c < best) {  // strictly smaller: the first registered wins a tie
        best = c;
        candidate = r.Host;
      }
    }
  }
  SetTarget(candidate);
}

void TDockMan::SetTarget(TDockHostPanel* host) {
  // An unchanged target keeps its placeholder; otherwise it would be torn down and built again on
  // every tick.
  if (host == target_) return;
  if (target_) target_->ShowDropPreview(nullptr);
  target_ = host;
  if (target_) target_->ShowDropPreview(dragWindow_);
}

void TDockMan::EndDrag() {
  // Both are copied first because the drag's state is cleared before docking. The placeholder is
  // then gone from the slots when the panel joins them, and the old window's destructor finds no
  // drag to end. The target is the one from the last tick; nothing is measured again here.
  TDockHostPanel* target = target_;
  TDockWindow* window = dragWindow_;
  SetTarget(nullptr);
  dragWindow_ = nullptr;
  delete dragTimer_;
  dragTimer_ = nullptr;
  if (target && window && window->Panel()) window->Panel()->DockTo(target);
}

// The end of a drag without docking, for a window destroyed in the middle of it. Other windows
// leave the running drag alone.
void TDockMan::WindowGone(TDockWindow* window) {
  if (dragWindow_ != window) return;
  SetTarget(nullptr);
  dragWindow_ = nullptr;
  delete dragTimer_;
  dragTimer_ = nullptr;
}

// =============================================================================================
// TKxSlotPanel

TKxSlotPanel::TKxSlotPanel(TComponent* owner, TDockHostPanel* host) : TKxCustomPanel(owner), host_(host) {
  SetFrameWidth(0);
  SetParentColor(true);
}

void TKxSlotPanel::WndProc(TMessage& m) {
  TKxCustomPanel::WndProc(m);
  // CM_CONTROLCHANGE brings the child in WParam and, in LParam, non-zero for a child that joins
  // and zero for one that leaves. Children that are not docking panels are passed over, so the
  // drop placeholder is put into the layout by ShowDropPreview itself.
  if (m.Msg != CM_CONTROLCHANGE || !host_ || IsDestroying()) return;
  auto* control = reinterpret_cast<TControl*>(m.WParam);
  if (!control || !control->InheritsFrom(TDockingPanel::StaticClass())) return;
  auto* panel = static_cast<TDockingPanel*>(control);
  if (m.LParam) {
    panel->orientation_ = host_->Orientation();
    host_->SlotLayout()->AddItem(panel);
  } else if (panel->Layout() == host_->SlotLayout()) {
    // Only a panel still in the slot layout is taken out; DockTo and Float have done this already
    // before changing the parent.
    panel->SetLayout(nullptr);
  }
  host_->SlotsChanged();
}

void TKxSlotPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomPanel::MouseUp(button, shift, x, y);
  if (button == mbRight && host_) host_->ShowPopup(ClientToScreen(TPoint{x, y}));
}

// =============================================================================================
// TDockHostPanel

TDockHostPanel::TDockHostPanel(TComponent* owner) : TKxCustomPanel(owner) {
  SetColor(clSilver);
  DockMan().RegisterHost(this);
  autoHideAction_ = TKxAction::CreateInCategory(this, "", kDockAutoHideCaption, "", kDockAutoHideImageOff,
                                                [this](TObject*) { ToggleAutoHide(); });
  popupMenu_ = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(popupMenu_, autoHideAction_);
  // The true passed to CreateIn leaves a layout in an update, which the EndUpdate calls below
  // finish, the inner layout first. The outer layout holds just the slot panel; docked panels go
  // into the slot layout inside it.
  TKxLayout* own = TKxLayout::CreateIn(this, true, lmColumn);
  own->SetMargin(0);
  slotPanel_ = new TKxSlotPanel(this, this);
  slotPanel_->SetParent(this);
  own->AddItem(slotPanel_);
  slotLayout_ = TKxLayout::CreateIn(slotPanel_, true, lmColumn);
  slotLayout_->SetMargin(0);
  slotLayout_->SetSpacing(0);
  slotLayout_->EndUpdate();
  own->EndUpdate();
}

TDockHostPanel::~TDockHostPanel() {
  // Tests the pointer, so a host that outlives the manager does not bring it back.
  if (dockMan) dockMan->UnregisterHost(this);
}

// The host itself stands in until the constructor has made the slot panel.
TWinControl* TDockHostPanel::GetClientContainer() { return slotPanel_ ? static_cast<TWinControl*>(slotPanel_) : this; }

// 0 puts the slots in a row, other values in a column. A panel copies the value when it joins the
// slots, not here.
void TDockHostPanel::SetOrientation(uint8_t value) {
  orientation_ = value;
  slotLayout_->SetMode(value == 0 ? lmRow : lmColumn);
}

void TDockHostPanel::ShowPopup(TPoint screen) {
  popupMenu_->PopupComponent = this;
  popupMenu_->Popup(screen.X, screen.Y);
}

void TDockHostPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomPanel::MouseUp(button, shift, x, y);
  if (button == mbRight) ShowPopup(ClientToScreen(TPoint{x, y}));
}

// A host in a layout leaves its size to that layout. An auto-hiding host was taken out of its
// layout by SetAutoHide, so it has to fit itself.
void TDockHostPanel::SlotsChanged() {
  if (IsDestroying()) return;
  if (TKxLayout* layout = Layout()) layout->Arrange();
  else if (autoHide_) FitToContent();
}

void TDockHostPanel::EndPreview() {
  delete previewTimer_;
  previewTimer_ = nullptr;
  // Remembered before the pointer is cleared: the slots are arranged again only if there was a
  // placeholder to close up.
  const bool had = placeholder_ != nullptr;
  delete placeholder_;  // leaves the slot layout, which closes up
  placeholder_ = nullptr;
  previewWindow_ = nullptr;
  if (had) SlotsChanged();
}

// The same window again changes nothing, and null just ends the preview. Otherwise the old preview
// goes before the new one is built, so a host has at most one placeholder.
void TDockHostPanel::ShowDropPreview(TDockWindow* window) {
  if (window == previewWindow_) return;
  EndPreview();
  if (!window) return;
  previewWindow_ = window;
  TDockingPanel* panel = window->Panel();
  placeholder_ = new TKxCustomPanel(this);
  placeholder_->Hide();
  placeholder_->SetParent(slotPanel_);
  placeholder_->SetColor(clBlue);
  if (panel) {
    // The placeholder takes the panel's size and sizings, with the preferred size as its minimum,
    // so the gap in the slots is about what the panel will need there.
    placeholder_->SetBounds(0, 0, panel->Width(), panel->Height());
    placeholder_->SetWidthSizing(panel->WidthSizing());
    placeholder_->SetHeightSizing(panel->HeightSizing());
    const TSize pref = panel->GetPreferredSize();
    placeholder_->Constraints().SetMinWidth(pref.cx);
    placeholder_->Constraints().SetMinHeight(pref.cy);
  }
  slotLayout_->AddItem(placeholder_);
  previewTimer_ = new TTimer(this);
  previewTimer_->SetInterval(kDockTimerMs);
  previewTimer_->OnTimer = [this](TObject*) {
    if (placeholder_) placeholder_->Show();
  };
  placeholder_->Show();
  SlotsChanged();
}

// Only the side across the slots is set: the height of a row, the width of a column. The other
// side is left to the alignment or the layout.
void TDockHostPanel::FitToContent() {
  const TSize pref = GetPreferredSize();
  if (orientation_ == 0) SetHeight(pref.cy);
  else SetWidth(pref.cx);
}

void TDockHostPanel::SetAutoHide(bool value) {
  if (value == autoHide_) return;
  autoHide_ = value;
  autoHideAction_->SetImageName(value ? kDockAutoHideImageOn : kDockAutoHideImageOff);
  if (value) {
    // The layout and the place in it are noted before the host leaves, for the way back below.
    savedLayout_ = Layout();
    savedIndex_ = savedLayout_ ? savedLayout_->IndexOf(this) : -1;
    SetLayout(nullptr);
    // The edge is read from the present position: a row host at Top 0 aligns to the top, one at
    // Top 600 to the bottom; a column host chooses between left and right in the same way.
    if (orientation_ == 0) SetAlign(Top() != 0 ? alBottom : alTop);
    else SetAlign(Left() != 0 ? alRight : alLeft);
    FitToContent();
    autoHideTimer_ = new TTimer(this);
    autoHideTimer_->SetInterval(kDockTimerMs);
    autoHideTimer_->OnTimer = [this](TObject*) { CheckAutoHide(); };
    // Checked at once, so the host does not stay open until the first tick when the cursor is far
    // away.
    CheckAutoHide();
  } else {
    // The timer goes first, so that no later tick can hide the slot panel shown below.
    delete autoHideTimer_;
    autoHideTimer_ = nullptr;
    slotPanel_->Show();
    SetAlign(alNone);
    if (TKxLayout* layout = savedLayout_) {
      layout->BeginUpdate();
      layout->AddItem(this);
      // AddItem puts the host at the end. With a saved index of 0 in a layout that now has three
      // items, it moves from 2 back to 0; an index beyond the present count leaves it at the end.
      if (savedIndex_ >= 0 && savedIndex_ < layout->GetCount()) layout->MoveItem(this, savedIndex_);
      layout->EndUpdate();
    }
    savedLayout_ = nullptr;
    savedIndex_ = -1;
  }
}

void TDockHostPanel::CheckAutoHide() {
  const TPoint p = GetCursorPos();
  // The cursor counts as an empty rectangle, and the distance is to the host's present bounds. An
  // opened host therefore stays open while the cursor is over its whole area, not just over the
  // narrow strip it had when hidden.
  const bool near = Closeness(TRect{p.X, p.Y, p.X, p.Y}, GetScreenRect()) < kDockShowCloseness;
  slotPanel_->SetVisible(near);
  FitToContent();
}

void TDockHostPanel::SaveProperties(TObjMaker& maker) {
  TComponentSaver(&maker).SetValue(kDockAutoHideKey, MakeBoolCell(autoHide_ ? -1 : 0));
}

void TDockHostPanel::LoadProperties(TObjMaker& maker) {
  const TCell* value = TComponentSaver(&maker).GetValue(kDockAutoHideKey);
  // A missing value or one of another type switches auto-hide off; it does not keep the present
  // setting.
  SetAutoHide(value && GetCellType(value) == CELL_BOOL && ReadBoolCell(value, false));
}

// =============================================================================================
// TDockingPanel

TDockingPanel::TDockingPanel(TComponent* owner) : TKxCustomPanel(owner) {}

TDockingPanel::~TDockingPanel() {
  if (window_) {
    // The window is owned by this panel and is freed later in its destruction; with the pointer
    // cleared, the window's destructor does not reach back into the panel.
    window_->panel_ = nullptr;  // the window goes with its owner, this panel
    window_ = nullptr;
  }
}

// Looks at the direct parent only; a floating panel or one without a parent has no host.
TDockHostPanel* TDockingPanel::GetHost() const {
  TWinControl* parent = Parent();
  if (!parent) return nullptr;
  if (parent->InheritsFrom(TKxSlotPanel::StaticClass())) return static_cast<TKxSlotPanel*>(parent)->Host();
  if (parent->InheritsFrom(TDockHostPanel::StaticClass())) return static_cast<TDockHostPanel*>(parent);
  return nullptr;
}

void TDockingPanel::DockChanged() {
  if (OnDockChanged) OnDockChanged(this);
  // A window made by Float starts with an empty caption line, so it gets the panel's caption here.
  if (window_) window_->SetCaptionText(caption_);
}

void TDockingPanel::SetCaption(std::string_view text) {
  if (text == caption_) return;
  caption_.assign(text);
  if (window_) window_->SetCaptionText(caption_);
}

void TDockingPanel::DockTo(TDockHostPanel* host) {
  if (!host) return;
  TDockWindow* old = window_;
  // The link is cut before the panel moves, so nothing called on the way treats the panel as
  // floating. Moving from one host to another takes the same path without an old window.
  window_ = nullptr;
  SetLayout(nullptr);
  SetParent(host->SlotPanel());  // the slot panel puts it at the end of the slots
  TakeParentScale();
  if (old) {
    old->panel_ = nullptr;
    // Without this, CloseQuery would refuse to close and hide the window instead.
    old->closeHandling_ = false;
    old->Close();  // freed later, from the loop
  }
  DockChanged();
}

// The part of the desktop's client area left by row hosts at its top and column hosts at its
// right. In an area of 1000 by 700, a row host over 0..30 and a column host over 960..1000 leave
// {0, 30, 960, 700}. Hosts at the bottom or left take nothing away.
TRect DockFreeArea(TWinControl* desktop) {
  TRect area = desktop->GetClientRect();
  const TPoint origin = desktop->ClientToScreen(TPoint{0, 0});
  for (int i = 0; i < DockMan().GetHostCount(); ++i) {
    TDockHostPanel* host = DockMan().GetHost(i);
    if (!host->Showing()) continue;
    TRect r = host->GetScreenRect();
    // From screen to the desktop's client coordinates, in which the area is kept.
    r = TRect{r.Left - origin.X, r.Top - origin.Y, r.Right - origin.X, r.Bottom - origin.Y};
    if (r.Bottom <= area.Top || r.Top >= area.Bottom || r.Right <= area.Left || r.Left >= area.Right) continue;
    if (host->Orientation() == 0 && r.Top <= area.Top) area.Top = std::max(area.Top, r.Bottom);
    if (host->Orientation() == 1 && r.Right >= area.Right) area.Right = std::min(area.Right, r.Left);
  }
  return area;
}

// Answers the new window, or null when the panel already floats; raises when no desktop has been
// set.
TDockWindow* TDockingPanel::Float() {
  if (window_) return nullptr;
  TWinControl* desktop = DockDesktop();
  if (!desktop) RaiseKxError(kDockNoDesktop);
  const bool placed = Parent() != nullptr;
  // The place and the drag state are read first: the parent change and EndMoveSize below would
  // lose them.
  TRect r = placed ? GetScreenRect() : Bounds(0, 0, Width(), Height());
  const bool dragged = MoveSizing();
  if (dragged) {
    const TPoint cursor = GetCursorPos();
    // Keeps the grabbed point under the cursor: with the cursor at (500, 300) and the grab at (10,
    // 5), the panel's corner goes to (490, 295).
    r = MoveRectTo(r, cursor.X - grabPoint_.X, cursor.Y - grabPoint_.Y);
  }
  EndMoveSize();
  auto* window = new TDockWindow(this, this);
  window->Hide();
  window->SetParent(desktop);
  // The window takes the desktop's scale while still empty: the panel keeps the size it has on the
  // screen, and a rectangle kept in screen pixels is set on it as it is, not grown again when it shows.
  window->TakeParentScale();
  window_ = window;
  const int ppi = window->ScalePixelsPerInch();
  const int frameLeft = ScaleSize(kDockWindowLeftMargin, ppi, kDefaultPixelsPerInch);
  const int frameTop = ScaleSize(kDockWindowTopMargin, ppi, kDefaultPixelsPerInch);
  // Moved out by the frame on the left and top, so that the panel inside keeps its place rather
  // than the window's corner taking it.
  window->SetScreenRect(TRect{r.Left - frameLeft, r.Top - frameTop, r.Right, r.Bottom});
  // The sizings are kept over the change of layout and set again once the panel has joined the
  // window's.
  const uint8_t ws = WidthSizing(), hs = HeightSizing();
  SetLayout(nullptr);
  SetParent(window->GetClientContainer());
  TakeParentScale();
  window->WindowLayout()->AddItem(this);
  SetWidthSizing(ws);
  SetHeightSizing(hs);
  const TSize pref = window->GetPreferredSize();
  // The window shrinks or grows to its preferred size, with its top left corner held.
  window->SetBounds(window->Left(), window->Top(), pref.cx, pref.cy);
  if (Visible()) window->Show();
  DockChanged();
  // Sized now: one that never stood anywhere goes to the top right corner, under the hosts docked along
  // the desktop's top and left of those along its right.
  if (!placed && !dragged) {
    const TRect area = DockFreeArea(desktop);
    const int margin = ScaleSize(kDockNewWindowMargin, ppi, kDefaultPixelsPerInch);
    // With the area's right edge at 960 and a window 200 wide, the left is 760 less the margin. A
    // window too wide for the area starts at its left edge.
    window->SetBounds(std::max(area.Left, area.Right - margin - window->Width()), area.Top + margin, window->Width(),
                      window->Height());
  }
  return window;
}

void TDockingPanel::ChangeScale(int num, int den) {
  TKxCustomPanel::ChangeScale(num, den);
  // Kept in step with each scaling, so TakeParentScale knows what scale the panel is at: 96 scaled
  // by 144/96 gives 144.
  scalePpi_ = ScaleSize(scalePpi_, num, den);
}

// The parent's font tells its scale (a window waiting to take the desktop's keeps its own).
void TDockingPanel::TakeParentScale() {
  TWinControl* parent = Parent();
  if (!parent) return;
  const int ppi = parent->Font().PixelsPerInch();
  // Equal scales end here, so repeated calls do not grow the panel again.
  if (ppi == scalePpi_) return;
  // A copy, because ScaleBy changes scalePpi_ through ChangeScale and the old value is needed
  // again below.
  const int from = scalePpi_;
  // The layout keeps the size the panel had when it joined (a fixed size is held to it): it grows too.
  const TSize joined = GetLayoutSize();
  ScaleBy(ppi, from);
  if (Layout()) SetLayoutSize(TSize{ScaleSize(joined.cx, ppi, from), ScaleSize(joined.cy, ppi, from)});
}

// The rectangle is meant for the window's client area, so the frame is added on each side. With
// the window at {100, 100, 300, 200} and its client at {104, 120, 296, 196}, a wish for {50, 50,
// 150, 100} sets the window to {46, 30, 154, 104}. A docked panel ignores the call.
void TDockingPanel::SetFloatRect(const TRect& screenRect) {
  if (!window_) return;
  const TRect client = window_->GetClientContainer()->ClientToScreen(window_->GetClientContainer()->GetClientRect());
  const TRect outer = window_->GetScreenRect();
  window_->SetScreenRect(TRect{screenRect.Left - (client.Left - outer.Left), screenRect.Top - (client.Top - outer.Top),
                               screenRect.Right + (outer.Right - client.Right),
                               screenRect.Bottom + (outer.Bottom - client.Bottom)});
}

void TDockingPanel::SetVisible(bool visible) {
  // Compared before the base changes it: the host arranges its slots only on a real change, while
  // a floating panel's window follows in either case.
  const bool changed = visible != Visible();
  TKxCustomPanel::SetVisible(visible);
  if (window_) window_->SetVisible(visible);
  if (TDockHostPanel* host = GetHost(); host && changed) host->SlotsChanged();
}

void TDockingPanel::SetEnabled(bool enabled) {
  TKxCustomPanel::SetEnabled(enabled);
  if (window_) window_->SetEnabled(enabled);
}

void TDockingPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && (shift & ssShift) && !MoveSizing() && Application) {
    TDockHostPanel* host = GetHost();
    // A press that does not turn into a drag falls through to the ordinary handling, as does one
    // on a panel that neither floats nor has a host.
    if ((host || window_) && Application->DragDetect(this, ClientToScreen(TPoint{x, y}))) {
      SetStatus(Status() & ~kpsLeftDown);
      // In client coordinates; Float uses it to hold the panel under the cursor.
      grabPoint_ = {x, y};
      if (host) {
        // Inside a row the panel is dragged by its left and right edges, inside a column by top
        // and bottom; tearing it off is left to MouseMove.
        BeginMoveSize(host->Orientation() == 0 ? kEdgeLeft | kEdgeRight : kEdgeTop | kEdgeBottom);
      } else {
        window_->BeginMoveSize(kEdgeMove);  // a floating panel drags its own window
      }
      return;
    }
  }
  TKxCustomPanel::MouseDown(button, shift, x, y);
}

void TDockingPanel::MouseMove(TShiftState shift, int x, int y) {
  TKxCustomPanel::MouseMove(shift, x, y);
  if (!MoveSizing()) return;
  // The tear-off test uses the cursor's present position. A panel 200 wide stays docked while X
  // lies between -kDockTearOffDistance and 200 + kDockTearOffDistance, both included, and Y
  // likewise.
  const TPoint p = ScreenToClient(GetCursorPos());
  const TRect r = GetClientRect();
  const bool beyond = p.X < r.Left - kDockTearOffDistance || p.X > r.Right + kDockTearOffDistance ||
                      p.Y < r.Top - kDockTearOffDistance || p.Y > r.Bottom + kDockTearOffDistance;
  if (!beyond) return;
  // A floating panel has its window already: that window is the one to move on.
  TDockWindow* window = Float();
  if (!window) {
    // Float ends the panel's own move when it makes a window; when it returned null early, that
    // has to be done here before the window takes over.
    EndMoveSize();
    window = window_;
  }
  if (window) window->BeginMoveSize(kEdgeMove);
}

// =============================================================================================
// TDockWindow

TDockWindow::TDockWindow(TComponent* owner, TDockingPanel* panel) : TKxForm(owner), panel_(panel) {
  TKxFormHeader* header = Header();
  header->IconButton()->Hide();
  TKxButton* close = header->CloseButton();
  close->SetTransparent(true);
  close->Image().SetImageAddr("res>cancel");
  close->Constraints().SetMaxWidth(10);
  close->Constraints().SetMaxHeight(10);
  header->MaximizeButton()->Hide();
  header->MinimizeButton()->Hide();
  if (header->GetCaptionLineCount() > 0) {
    TKxHeaderTextContainer* line = header->GetCaptionLine(0);
    line->SetBorders(TRect{0, 0, 0, 0});
    line->Font()->SetSize(7);
    line->SetText("");
  }
  SetOptions(Options() | kpoUserMoveSize);
  SetFrameWidth(0);
  layout_ = TKxLayout::CreateIn(ClientPanel(), false, lmColumn);
  layout_->SetMargin(0);
  layout_->SetSpacing(0);
}

TDockWindow::~TDockWindow() {
  if (dockMan) {
    dockMan->WindowGone(this);
    // A host can still show a placeholder for this window outside a running drag; it would
    // otherwise keep a pointer to a freed window.
    for (int i = 0; i < dockMan->GetHostCount(); ++i)
      if (dockMan->GetHost(i)->PreviewWindow() == this) dockMan->GetHost(i)->ShowDropPreview(nullptr);
  }
  // Freed by its parent going (not by its owner, the panel): the panel leaves first and lives on
  // without a window, and its owner list forgets this window so it is not freed twice.
  if (panel_) {
    if (panel_->window_ == this) panel_->window_ = nullptr;
    if (panel_->Parent() == ClientPanel()) {
      panel_->SetLayout(nullptr);
      panel_->SetParent(nullptr);
    }
    panel_ = nullptr;
  }
  if (Owner()) Owner()->RemoveComponent(this);
}

void TDockWindow::SetCaptionText(std::string_view text) {
  if (Header()->GetCaptionLineCount() > 0) Header()->GetCaptionLine(0)->SetText(text);
  Header()->Invalidate();
}

// While closeHandling_ is set, closing means hiding: the close is refused and the panel hidden,
// which hides this window with it, so both can be shown again later. DockTo clears the flag when
// the window is really to go.
void TDockWindow::CloseQuery(bool& canClose) {
  if (!closeHandling_) {
    TKxForm::CloseQuery(canClose);
    return;
  }
  canClose = false;
  if (panel_) panel_->Hide();
  else Hide();
}

void TDockWindow::MoveSizeStarted() {
  TKxForm::MoveSizeStarted();
  // Runs for a move begun by the panel's mouse handling as well as for one begun on the window
  // itself, so both can end in docking.
  DockMan().StartDrag(this);
}

void TDockWindow::MoveSizeEnded() {
  TKxForm::MoveSizeEnded();
  // Last, because EndDrag may dock the panel and close this window. The test leaves a drag of
  // another window alone.
  if (DockMan().DragWindow() == this) DockMan().EndDrag();
}

}  // namespace kx
