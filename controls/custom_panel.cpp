// The custom panel: life, bit sets, enabling, painting, sizes, layout membership and the unit functions.
// The window procedure, mouse handling, moving and sizing are in panel_mouse.cpp.
#include "controls/custom_panel.h"

#include <algorithm>
#include <climits>

#include "controls/action_links.h"
#include "controls/kx_action.h"
#include "controls/kx_form.h"
#include "controls/size_editor.h"
#include "controls/layout.h"
#include "foundation/errors.h"
#include "objmodel/signals.h"
#include "platform/ui/application.h"
#include "platform/ui/control_host.h"

namespace kx {

using namespace platform;

namespace {

// The static sits inside the function, so it is built on the first call, even if a panel is made
// during static initialisation. The constructor appends and the destructor erases, so a loop that
// may make or free panels must run over a copy, as SetDesignMode does.
std::vector<TKxCustomPanel*>& LiveList() {
  static std::vector<TKxCustomPanel*> list;
  return list;
}

// SetDesignMode changes this flag and then tells the live panels; writing it directly would leave
// their painting and cursors in the old mode.
bool g_designMode = false;

// Resolves a colour for the skins, which paint with plain RGB values.
TColor PanelRgb(TColor c) { return ColorToRGB(c); }

// Binds a skin to a canvas for the life of the scope.
struct TSkinPaint {
  TCustomSkin& skin;
  TSkinPaint(TCustomSkin& s, TCanvas& c) : skin(s) { skin.BeginPaint(c); }
  // The destructor pairs EndPaint with BeginPaint on every way out of the scope, including an
  // exception from a draw call.
  ~TSkinPaint() { skin.EndPaint(); }
};

// The skins leave parts of the frame area unpainted (raised and sunken frames draw one-pixel lines
// in a band as wide as the frame), and the panel skips the window's erase: fill the frame area with
// the panel colour first, so that no pixel keeps whatever the window held before.
void FillFrameArea(TKxCustomPanel& panel) {
  // The client rectangle minus the content rectangle leaves a ring. With a client of 100 x 50 and
  // a content rectangle 2 pixels in on each side, the ring is 2 pixels wide. Without a frame it is
  // empty and nothing is filled.
  TRegion band(panel.GetClientRect());
  band.Subtract(panel.GetContentRect());
  if (band.IsEmpty()) return;
  TCanvas& c = panel.Canvas();
  // The canvas brush is also used by the painting that follows, so a copy is kept and put back at
  // the end.
  const TBrush saved = c.Brush();
  c.Brush().SetColor(PanelRgb(panel.Color()));
  c.Brush().SetStyle(bsSolid);
  for (const TRect& r : band.Rects()) c.FillRect(r);
  c.Brush().Assign(saved);
}

}  // namespace

// =============================================================================================
// Life

TKxCustomPanel::TKxCustomPanel(TComponent* owner) : TCustomControl(owner) {
  // The signals must exist before SetBounds below: without a window it calls BoundsChanged itself,
  // and that emits boundsSignal_.
  clickSignal_ = new TSignal(this);
  boundsSignal_ = new TSignal(this);
  fontSignal_ = new TSignal(this);
  SetBounds(0, 0, 40, 40);
  LiveList().push_back(this);
  SetControlStyle(ControlStyle() & ~csClickEvents);
  // The csCreating bit is up just for the two font changes, so code that reacts to them can tell
  // them from a later change.
  SetControlState(ControlState() | csCreating);
  Font().SetName("Tahoma");
  Font().SetColor(clBlack);
  SetControlState(ControlState() & ~csCreating);
}

TKxCustomPanel::~TKxCustomPanel() {
  delete sizeEditor_;  // the editor clears the reference itself
  DropRubberBand(this);
  secondOwnedObject_.reset();
  // Release may have run these already. The list is emptied by each run, so here only
  // notifications added since then are called.
  RunFreeNotifications();
  // This unlinks both directions. The panel that this one was blocking is enabled again; the
  // second call drops this panel's own blocker and, as the panel is being destroyed, leaves its
  // enabled state alone.
  if (blockedPanel_) blockedPanel_->SetBlockingPanel(nullptr);
  SetBlockingPanel(nullptr);
  EndMoveSize();
  if (properties_) {
    if (properties_->OnFree) properties_->OnFree(this);
    delete properties_;
    properties_ = nullptr;
  }
  propertiesMade_ = true;  // none is made while the panel goes
  // Membership in the parent's layout ends before the panel's own layout is deleted, and
  // ownedObject_ outlives both.
  SetLayout(nullptr);
  delete ownLayout_;  // leaves this panel on the way (SetOwnLayout(nullptr))
  ownLayout_ = nullptr;
  ownedObject_.reset();
  updateRegion_.Clear();
  // The entry goes last, so IsLivePanel still answers true for this panel to code called from the
  // steps above.
  std::erase(LiveList(), this);
}

void TKxCustomPanel::BeforeDestruction() {
  TCustomControl::BeforeDestruction();
  // No form around it may keep this panel (or one inside it) as its active control: an outer form (a
  // desktop holding a data form) keeps the control focused inside the inner one too.
  for (TKxCustomForm* form = OwningForm(Parent()); form; form = OwningForm(form->Parent()))
    if (TWinControl* active = form->ActiveControl(); active && ContainsControl(active)) {
      // The form first gets the chance to correct its active control by itself. Only when the
      // result still lies inside this panel is it forced to null.
      form->ValidateActiveControl();
      if (form->ActiveControl() && ContainsControl(form->ActiveControl())) form->AssignActiveControl(nullptr);
    }
}

TKxProperties* TKxCustomPanel::CreateProperties() { return new TKxProperties(static_cast<IKxPanelOwner*>(this)); }

TKxProperties* TKxCustomPanel::Properties() {
  if (!propertiesMade_) {
    // The flag is set before CreateProperties runs, so a nested call gets null and not a second
    // object, and a descendant that makes none is not asked again.
    propertiesMade_ = true;
    properties_ = CreateProperties();
    // SetVisible passes the bit on only once the object exists, so the current visibility is
    // copied in here.
    if (properties_) properties_->SetVisibleBit(Visible());
  }
  return properties_;
}

// The panel is freed by a posted message, not here, so that its own handlers still on the call
// stack can finish. The status bit makes a second call do nothing, which keeps a second message
// from being posted.
void TKxCustomPanel::Release() {
  if (status_ & kpsReleaseRequested) return;
  ControlHost().PostMessage(Handle(), WM_KX_RELEASE);
  SetStatus(status_ | kpsReleaseRequested);
  RunFreeNotifications();
}

// Ids are not checked for duplicates: the same id added twice is called twice and has to be
// removed twice.
void TKxCustomPanel::AddFreeNotification(const TKxPanelNotify& method, const void* id) {
  freeNotifications_.push_back({method, id});
}

// The search runs from the newest entry back. With ids A, B, A, removing A takes the third entry
// and leaves the first. An id that is not found raises an error.
void TKxCustomPanel::RemoveFreeNotification(const void* id) {
  for (auto it = freeNotifications_.rbegin(); it != freeNotifications_.rend(); ++it)
    if (it->Id == id) {
      // The base of a reverse iterator points one place after its element, so the iterator is
      // advanced once to make base() point at the element itself.
      freeNotifications_.erase(std::next(it).base());
      return;
    }
  RaiseKxError(kPanelEventNotRegistered);
}

void TKxCustomPanel::RunFreeNotifications() {
  // The list is moved out first, so a method may add notifications without disturbing this loop.
  // RemoveFreeNotification no longer finds the entries being run and raises for them. They run
  // newest first.
  auto list = std::move(freeNotifications_);
  freeNotifications_.clear();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->Method) it->Method(this);
}

// The panel takes ownership: setting another object deletes the one held before, and null just
// deletes it.
void TKxCustomPanel::SetOwnedObject(TObject* object) { ownedObject_.reset(object); }
void TKxCustomPanel::SetSecondOwnedObject(TObject* object) { secondOwnedObject_.reset(object); }

void TKxCustomPanel::FreeChildControls() {
  // Children are freed from the container's last index, and the count is read again on each round
  // because freeing one child may take others with it. The loop relies on Free removing the child
  // from the container.
  TWinControl* client = GetClientContainer();
  while (client->ControlCount() > 0) client->Controls(client->ControlCount() - 1)->Free();
}

TKxActionList& TKxCustomPanel::GetActionList() {
  if (!actionList_) actionList_ = new TKxActionList(this);
  return *actionList_;
}

void TKxCustomPanel::PostChar(char ch) {
  // The cast keeps a char above 127 from being sign-extended: where char is signed, 0xC0 would
  // otherwise be posted as -64 and not as 192.
  ControlHost().PostMessage(Handle(), WM_CHAR, static_cast<unsigned char>(ch));
}


// =============================================================================================
// Bit sets and the simple hooks

void TKxCustomPanel::SetOptions(uint32_t options) {
  if (options == options_) return;
  const uint32_t old = options_;
  options_ = options;
  // The hook gets the bits that differ, and options_ already holds the new set. Going from 0x402
  // to 0x802 passes 0xC00: kpoAutoSize went off and kpoFocusable came on, and the hook reads the
  // direction from options_.
  OptionsChanged(old ^ options);
}

void TKxCustomPanel::OptionsChanged(uint32_t changed) {
  if (changed & kpoTransparent) {
    if (HandleAllocated()) RecreateWnd();  // the extended style is read again
    if (Transparent()) DoubleBuffered = false;
    Invalidate();
  }
  // This runs when the option goes either way, but ApplyAutoSize tests the option itself, so
  // switching it off leaves the size as it is.
  if (changed & kpoAutoSize) ApplyAutoSize();
  if (changed & kpoFocusable) SetTabStop(options_ & kpoFocusable);
  // This option changes what HasStatus answers for bits 9 and 10 without touching status_, so no
  // status change would report it.
  if (changed & kpoAlwaysFocused) FocusChanged();
}

void TKxCustomPanel::SetStatus(uint16_t status) {
  if (status == status_) return;
  const uint16_t old = status_;
  status_ = status;
  StatusChanged(old ^ status);
}

// Bits 9 and 10 are kpsFocused (0x200) and kpsEntered (0x400). Under kpoAlwaysFocused the answer
// can therefore differ from Status(). A bit number outside 0 to 15 answers false.
bool TKxCustomPanel::HasStatus(int bit) const {
  if ((bit == 9 || bit == 10) && (options_ & kpoAlwaysFocused)) return true;
  return bit >= 0 && bit < 16 && ((status_ >> bit) & 1);
}

void TKxCustomPanel::SetState(uint8_t state) {
  if (state == state_) return;
  const uint8_t old = state_;
  state_ = state;
  StateChanged(old ^ state);
}

void TKxCustomPanel::StateChanged(uint8_t) { Invalidate(); }

void TKxCustomPanel::FocusChanged() {
  if (IsDestroying()) return;
  UpdateActiveLook();  // a focused panel shows the active look
  if (OnFocusChange) OnFocusChange(this);
}

void TKxCustomPanel::CheckedButtonChanged() {
  if (OnCheckedButtonChange) OnCheckedButtonChange(this);
}

void TKxCustomPanel::ShowingChanged() {
  if (!Visible()) return;
  // The layouts are arranged first, because FitSize measures the content as it then stands.
  RelayoutTree(this);
  FitSize();
}

// A parent that is not a windowed control becomes null in the cast, which leaves the panel without
// a parent.
void TKxCustomPanel::PropertyChanged(int32_t kind) {
  // Kind 0 reparents to the properties object's parent; kind 3 needs nothing more here (the panel
  // has shown or hidden itself already).
  if (kind == 0 && properties_) SetParent(dynamic_cast<TWinControl*>(properties_->Parent()));
}

void TKxCustomPanel::MoveSizeEnded() {
  if (OnMoveSizeEnd) OnMoveSizeEnd(this);
}

void TKxCustomPanel::MoveSizeStarted() {
  if (OnMoveSizeStart) OnMoveSizeStart(this);
}

void TKxCustomPanel::BoundsChanged() { boundsSignal_->Emit(nullptr); }

TPoint TKxCustomPanel::GetAnchorPoint() {
  const TRect r = GetContentRect();
  return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

void TKxCustomPanel::ApplyAutoSize() {
  if (Parent() && (options_ & kpoAutoSize)) AdjustSize();
}

void TKxCustomPanel::DesignModeChanged() {
  if (options_ & kpoDesignAware) Invalidate();
  ApplyCursorKind();
}

// Locks nest: after two locks one unlock leaves the count at 1 and painting stays locked.
// Invalidate does nothing meanwhile, so the last unlock should ask for a repaint if something
// changed.
void TKxCustomPanel::LockPaint(bool lock, bool repaint) {
  if (lock) {
    ++paintLock_;
    SetStatus(status_ | kpsPaintLocked);
    return;
  }
  if (paintLock_ > 0) --paintLock_;
  if (paintLock_ == 0) {
    // The bit has to go before Invalidate, which returns at once while it is set.
    SetStatus(status_ & ~kpsPaintLocked);
    if (repaint) Invalidate();
  }
}

// =============================================================================================
// Appearance

TCustomSkin& TKxCustomPanel::GetSkin() { return Skins().GetSkin(skinType_); }

void TKxCustomPanel::SetSkinType(uint8_t kind) {
  if (kind == skinType_) return;
  Skins().GetSkin(kind);  // an unknown kind raises before anything changes
  skinType_ = kind;
  // The content rectangle depends on the skin, so children have to be aligned again as well as
  // repainted.
  Realign();
  Invalidate();
}

namespace {
// Stores the value and answers whether it changed, so that setting the same value costs nothing.
// Setters whose value moves the content rectangle realign and repaint; the colour setters only
// repaint.
template <class T>
bool Store(T& field, T v) {
  if (field == v) return false;
  field = v;
  return true;
}
}  // namespace

void TKxCustomPanel::SetFrame(TFrameStyle f) {
  if (Store(frame_, f)) Realign(), Invalidate();
}
void TKxCustomPanel::SetSides(TSkinBoxSides s) {
  if (Store(sides_, s)) Realign(), Invalidate();
}
void TKxCustomPanel::SetFrameColor1(TColor c) {
  if (Store(frameColor1_, c)) Invalidate();
}
void TKxCustomPanel::SetFrameColor2(TColor c) {
  if (Store(frameColor2_, c)) Invalidate();
}
void TKxCustomPanel::SetFrameWidth(int w) {
  if (Store(frameWidth_, w)) Realign(), Invalidate();
}

TSize TKxCustomPanel::GetFrameExtent() {
  TRect out;
  // What the skin takes from a 1000 x 1000 box is the sum of both sides: a content rectangle from
  // 2 to 998 is 996 wide and gives an extent of 4.
  GetSkin().GetContentRect(Rect(0, 0, 1000, 1000), frame_, out, frameWidth_, sides_);
  return {1000 - out.Width(), 1000 - out.Height()};
}

TRect TKxCustomPanel::GetContentRect() {
  const TRect client = GetClientRect();
  // A transparent panel draws no frame (see PaintFrame), so its whole client area is content.
  if (Transparent()) return client;
  TRect out;
  GetSkin().GetContentRect(client, frame_, out, frameWidth_, sides_);
  return out;
}

// =============================================================================================
// Painting

void TKxCustomPanel::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  if (Transparent()) params.ExStyle |= WS_EX_TRANSPARENT;
  // A resize repaints only what changed (see Resize), not the whole window.
  params.WindowClassStyle &= ~(CS_VREDRAW | CS_HREDRAW);
  // The window itself stays enabled even when the panel is disabled; the disable count does that
  // job.
  params.Style &= ~WS_DISABLED;
  // Clipping the children keeps this panel's background from being painted over their windows.
  params.Style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
}

void TKxCustomPanel::Paint() {
  if (IsDestroying()) return;
  // The region is taken before the painting hooks run, because they may ask for it through
  // GetUpdateBox.
  updateRegion_ = UpdateRegion();
  if (!Transparent()) {
    FillFrameArea(*this);
    PaintBackground();
  }
  PaintFrame();
  if ((options_ & kpoDesignGrid) && g_designMode) PaintDesignGrid();
  if (NeedsDesignOutline()) {
    TCanvas& c = Canvas();
    c.Pen().SetColor(clBlack);
    c.Pen().SetStyle(psDot);
    c.Pen().SetWidth(1);
    // With a clear brush the rectangle draws its outline only and does not fill over what was just
    // painted.
    c.Brush().SetStyle(bsClear);
    c.Rectangle(GetClientRect());
    c.Brush().SetStyle(bsSolid);
    c.Pen().SetStyle(psSolid);
  }
}

void TKxCustomPanel::PaintBackground() {
  if (options_ & kpoNoBackground) return;
  // The skin is looked up by kind and does not belong to the panel, so its colours are set again
  // before each drawing.
  TSkinPaint p(GetSkin(), Canvas());
  p.skin.BackgroundColor = PanelRgb(Color());
  p.skin.DrawBackground(GetContentRect(), state_);
}

void TKxCustomPanel::PaintFrame() {
  if (Transparent() || (options_ & kpoNoFrame)) return;
  TSkinPaint p(GetSkin(), Canvas());
  p.skin.FrameColor = PanelRgb(frameColor1_);
  p.skin.BackgroundColor = PanelRgb(Color());
  if (Parent()) p.skin.ParentColor = PanelRgb(Parent()->Color());
  p.skin.DrawFrame(GetClientRect(), frame_, frameWidth_, sides_, state_);
}

void TKxCustomPanel::PaintDesignGrid() {
  const TColor colour = ShiftColor(PanelRgb(Color()), -30);
  const TRect content = GetContentRect();
  const TRect clip = Canvas().ClipRect();
  // The grid starts at the content corner, not at zero: with content.Left at 2 the dots stand at
  // 2, 7, 12 and so on. Dots outside the clip are skipped to save the pixel calls.
  for (int y = content.Top; y < content.Bottom; y += kDesignGridStep)
    for (int x = content.Left; x < content.Right; x += kDesignGridStep)
      if (clip.Contains({x, y})) Canvas().SetPixel(x, y, colour);
}

// The outline marks design-aware panels that would show no edge of their own: transparent ones
// and, with the option for it, those with a solid frame of width 0.
bool TKxCustomPanel::NeedsDesignOutline() const {
  if (!g_designMode || !(options_ & kpoDesignAware)) return false;
  return (options_ & kpoTransparent) ||
         ((options_ & kpoOutlineInvisibleFrame) && frame_ == fsSolid && frameWidth_ == 0);
}

void TKxCustomPanel::Invalidate() {
  if ((status_ & kpsPaintLocked) || !HandleAllocated()) return;
  InvalidateRect(GetClientRect());
}

void TKxCustomPanel::InvalidateRect(const TRect& r) {
  InvalidateThroughParents(this, r);
  InvalidateTransparentChildren(this, r);
}

// A transparent panel shows what lies behind it, so the same area is first invalidated in its
// parent. The walk goes up through transparent panels and ends with the first opaque panel or with
// a parent that is no panel.
void InvalidateThroughParents(TKxCustomPanel* panel, const TRect& r) {
  if (!panel->HandleAllocated()) return;
  if (panel->Transparent() && panel->Parent()) {
    // The rectangle moves by the panel's position: (0, 0, 10, 10) in a panel at 30, 20 becomes
    // (30, 20, 40, 30) in the parent.
    const TRect inParent = r.Offset(panel->Left(), panel->Top());
    if (auto* p = AsPanel(panel->Parent())) InvalidateThroughParents(p, inParent);
    else if (panel->Parent()->HandleAllocated()) static_cast<TControl*>(panel->Parent())->InvalidateRect(inParent);
  }
  // The cast picks the platform's InvalidateRect. The panel's own would start the walks up and
  // down over again.
  static_cast<TControl*>(panel)->InvalidateRect(r);
}

// Transparent child panels show this panel through themselves and must repaint with it. An opaque
// child ends the descent, so what is inside it is not visited.
void InvalidateTransparentChildren(TKxCustomPanel* panel, const TRect& r) {
  if (!panel->HandleAllocated()) return;
  for (int i = 0; i < panel->ControlCount(); ++i) {
    auto* child = AsPanel(panel->Controls(i));
    if (!child || child->IsDestroying() || !child->Transparent()) continue;
    const TRect inChild = r.Offset(-child->Left(), -child->Top());
    static_cast<TControl*>(child)->InvalidateRect(inChild);
    InvalidateTransparentChildren(child, inChild);
  }
}

void TKxCustomPanel::Resize() {
  if (options_ & kpoFullRepaintOnResize) {
    Invalidate();
  } else {
    TRect content = GetContentRect();
    // One pixel less on each side puts the dotted outline into the repainted band. As the reduced
    // rectangle is also the one remembered, the outline at the old edge is repainted too.
    if (NeedsDesignOutline()) content = content.Inflate(-1, -1);
    // Only the band between the old and the new content rectangle (and the frame) changed.
    TRegion band(GetClientRect());
    // Only what lay inside both the old and the new content is left alone. Growing a frameless
    // panel from 100 x 50 to 120 x 50 repaints just the 20 pixel strip on the right.
    band.Subtract(IntersectRect(content, lastContentRect_));
    if (HandleAllocated())
      for (const TRect& r : band.Rects()) static_cast<TControl*>(this)->InvalidateRect(r);
    lastContentRect_ = content;
    SetStatus(status_ | kpsResized);
  }
  TCustomControl::Resize();
}

// =============================================================================================
// Visibility and enabling

void TKxCustomPanel::SetVisible(bool visible) {
  if (visible == Visible()) return;
  if (visible) {
    SetStatus(status_ | kpsShowing);
    // The layout is arranged before the window is shown, so that the panel appears in its final
    // place.
    if (layout_) layout_->Arrange();
  }
  TCustomControl::SetVisible(visible);
  // Hiding a panel ends its blocking, so the panel it kept disabled becomes enabled again.
  if (!visible && blockedPanel_) blockedPanel_->SetBlockingPanel(nullptr);
  if (properties_) properties_->SetVisibleBit(Visible());
  if (Visible()) SetStatus(status_ & ~kpsShowing);
}

void TKxCustomPanel::SetEnabled(bool enabled) {
  // GetEnabled reads the panel's own kpsDisabled bit, not the count: a panel inside a disabled one
  // still answers true. This test also keeps a repeated call from counting twice.
  if (enabled == GetEnabled()) return;
  SetStatus(enabled ? status_ & ~kpsDisabled : status_ | kpsDisabled);
  ChangeDisableCount(this, !enabled, 1);
  // The layer never sees a disabled panel: the count filters input instead.
  TCustomControl::SetEnabled(true);
}

// Counts add up over nested panels. Disable an outer panel and then panel A inside it: the outer
// one stands at 1 and A at 2. Enabling the outer one leaves A at 1, still disabled by its own
// flag. Enabling a panel that stands at 0 changes nothing in it.
void TKxCustomPanel::ChangeDisableCount(TKxCustomPanel* panel, bool disable, int n) {
  if (n == 0) return;
  const bool wasDisabled = panel->disableCount_ > 0;
  if (disable) {
    panel->disableCount_ += n;
    panel->EnabledChanged();
  } else if (panel->disableCount_ > 0) {
    panel->disableCount_ = std::max(0, panel->disableCount_ - n);
    panel->EnabledChanged();
  }
  // Every panel paints its disabled look from its own count, while the state's disabled bit is the
  // outermost panel's only: one whose count leaves or reaches zero repaints here, or it would keep the
  // old look until something else repaints it.
  if (wasDisabled != (panel->disableCount_ > 0) && panel->HandleAllocated()) panel->Invalidate();
  // The panel's own count is settled before its children are visited, because a child's
  // EnabledChanged reads the parent's count to decide whether it shows ssDisabled.
  for (int i = 0; i < panel->ControlCount(); ++i)
    if (auto* child = AsPanel(panel->Controls(i))) ChangeDisableCount(child, disable, 1);
}

void TKxCustomPanel::EnabledChanged() {
  if (disableCount_ > 0) {
    uint8_t s = state_ & ~ssHot;
    // Only the outermost disabled panel shows the disabled look.
    auto* parent = AsPanel(Parent());
    if (!parent || parent->disableCount_ == 0) s |= ssDisabled;
    else s &= ~ssDisabled;
    SetState(s);
    // The pointer may be resting on the panel without moving, so the cursor is chosen again here.
    if (Showing()) UpdateCursor(ScreenToClient(GetCursorPos()));
  } else {
    SetState(state_ & ~ssDisabled);
  }
}

void TKxCustomPanel::SetParent(TWinControl* parent) {
  if (parent == Parent()) return;
  // The old parent's share is taken off while that parent is still known, and the new parent's is
  // added after the move. A panel disabled by itself under a parent at 2 stands at 3; moved to an
  // enabled parent it keeps 1.
  if (auto* old = AsPanel(Parent())) ChangeDisableCount(this, false, old->disableCount_);
  ApplyAlignClient();
  TCustomControl::SetParent(parent);
  if (auto* now = AsPanel(parent)) ChangeDisableCount(this, true, now->disableCount_);
  ApplyAlignClient();
}

void TKxCustomPanel::SetBlockingPanel(TKxCustomPanel* panel) {
  // The back link is cleared only if it still points here; the old blocker may have been given
  // another panel since.
  if (blockingPanel_ && blockingPanel_->blockedPanel_ == this) blockingPanel_->blockedPanel_ = nullptr;
  blockingPanel_ = panel;
  if (panel) panel->blockedPanel_ = this;
  if (!IsDestroying()) SetEnabled(panel == nullptr);
}

// =============================================================================================
// Layout membership

void TKxCustomPanel::SetLayout(TKxLayout* layout) {
  if (layout == layout_) return;
  if (TKxLayout* old = layout_) {
    // The field is cleared before the layout drops its record, so a SetLayout(nullptr) coming back
    // from there returns at once.
    layout_ = nullptr;
    old->RemoveRecord(this);
  }
  layout_ = layout;
  // The record starts with the panel's current size, which GetLayoutSize then reports.
  if (layout) layout->AddRecord({this, nullptr, Width(), Height()});
  LayoutChanged();
}

// An assigned layout cannot be replaced directly: null has to be set first. Nothing is deleted
// here; the destructor deletes the layout still held.
void TKxCustomPanel::SetOwnLayout(TKxLayout* layout) {
  if (layout == ownLayout_) return;
  if (layout && ownLayout_) RaiseKxError(kPanelLayoutAssigned);
  ownLayout_ = layout;
}

int TKxCustomPanel::GetLayoutIndex() const {
  if (!layout_) RaiseKxError(kPanelNotInLayout);
  return layout_->IndexOf(this);
}

void TKxCustomPanel::SetLayoutIndex(int index) {
  if (!layout_) RaiseKxError(kPanelNotInLayout);
  layout_->MoveItem(this, index);
}

void TKxCustomPanel::ChangeScale(int num, int den) {
  if (ownLayout_) ownLayout_->ChangeScale(num, den);
  TCustomControl::ChangeScale(num, den);
}

TSize TKxCustomPanel::GetLayoutSize() const {
  // Without a layout the getter answers zeros, while SetLayoutSize raises an error.
  if (!layout_) return {};
  const int i = layout_->IndexOf(this);
  if (i < 0) return {};
  const auto& item = layout_->GetItem(i);
  return {item.Width, item.Height};
}

void TKxCustomPanel::SetLayoutSize(TSize size) {
  if (!layout_) RaiseKxError(kPanelNoLayout);
  auto& item = layout_->ItemAt(layout_->IndexOf(this));
  if (item.Width == size.cx && item.Height == size.cy) return;
  item.Width = size.cx;
  item.Height = size.cy;
  layout_->Arrange();
}

// The other dimension comes from the record, not from the window: a record of 80 x 20 becomes 100
// x 20 after SetLayoutWidth(100).
void TKxCustomPanel::SetLayoutWidth(int w) { SetLayoutSize({w, GetLayoutSize().cy}); }
void TKxCustomPanel::SetLayoutHeight(int h) { SetLayoutSize({GetLayoutSize().cx, h}); }

void TKxCustomPanel::SetAlignClient(bool v) {
  alignClient_ = v;
  if (v) {
    ApplyAlignClient();
  } else {
    // Both are undone, since ApplyAlignClient uses the layout or the alignment depending on the
    // kind of parent.
    SetAlign(alNone);
    SetLayout(nullptr);
  }
}

// Inside another panel the filling is done by that panel's own layout, which is made here as a
// column without margin or spacing if there is none. A panel already in a layout stays where it
// is. Other parents use the platform's alClient.
void TKxCustomPanel::ApplyAlignClient() {
  if (!Parent() || IsDestroying() || !alignClient_) return;
  if (auto* parent = AsPanel(Parent())) {
    if (layout_) return;
    TKxLayout* l = parent->OwnLayout();
    if (!l) {
      l = TKxLayout::CreateIn(parent, true, lmColumn);
      l->SetMargin(0);
      l->SetSpacing(0);
      l->EndUpdate(1);
    }
    l->AddItem(this);
  } else {
    SetAlign(alClient);
  }
}

// =============================================================================================
// Sizes

TSize TKxCustomPanel::GetContentSize() {
  TSize size;
  if (!HandleAllocated()) return size;
  const TRect content = GetContentRect();
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    // An aligned child takes its size from the panel, so counting it would let the panel's size
    // depend on itself.
    if (!c->Visible() || c->Align() != alNone) continue;
    // Panels in a layout are measured through ownLayout_ below.
    if (auto* p = AsPanel(c); p && (p->layout_ || (p->options_ & kpoNotInContentSize))) continue;
    TRect b = c->BoundsRect();
    // A child anchored to the right moves with the panel's right edge and would keep the panel
    // from ever shrinking. A right edge of 0 cannot raise the maximum, so its width drops out.
    if (c->Anchors() & akRight) b.Right = 0;
    if (c->Anchors() & akBottom) b.Bottom = 0;
    size.cx = std::max(size.cx, b.Right - content.Left);
    size.cy = std::max(size.cy, b.Bottom - content.Top);
  }
  if (ownLayout_) {
    TSize need;
    ownLayout_->GetContentSize(need);
    size.cx = std::max(size.cx, need.cx);
    size.cy = std::max(size.cy, need.cy);
  }
  return size;
}

TSize TKxCustomPanel::GetPreferredSize() {
  const TSize content = GetContentSize();
  const TRect client = GetClientRect(), inner = GetContentRect();
  // The frame is what the client has beyond the content rectangle: content of 88, a client of 100
  // and an inner width of 96 give 92, unless the minimum width is larger.
  return {std::max(content.cx + client.Width() - inner.Width(), Constraints().MinWidth()),
          std::max(content.cy + client.Height() - inner.Height(), Constraints().MinHeight())};
}

TSize TKxCustomPanel::GetMaxSize() {
  TSize max{INT_MAX, INT_MAX};
  const uint8_t edges = moveSize_ ? moveSize_->Edges : 0;  // (and the size editor's drag, later)
  // A limit applies only while edges are being dragged; INT_MAX stands for none.
  if (!edges || !Parent()) return max;
  TRect pc;
  if (auto* p = AsPanel(Parent())) pc = p->GetContentRect();
  else pc = Parent()->ClientRect();
  const TRect b = BoundsRect();
  // Dragging the left edge keeps the right one in place, so the panel can grow only to the
  // parent's left side: with b.Right at 150 and pc.Left at 10 the width may reach 140.
  if (edges & kEdgeLeft) max.cx = std::min(max.cx, b.Right - pc.Left);
  if (edges & kEdgeTop) max.cy = std::min(max.cy, b.Bottom - pc.Top);
  if (edges & kEdgeRight) max.cx = std::min(max.cx, pc.Right - b.Left);
  if (edges & kEdgeBottom) max.cy = std::min(max.cy, pc.Bottom - b.Top);
  return max;
}

TSize TKxCustomPanel::GetSizeLimit() {
  TSize s = GetMaxSize();
  if (Constraints().MaxWidth() > 0) s.cx = std::min(s.cx, Constraints().MaxWidth());
  if (Constraints().MaxHeight() > 0) s.cy = std::min(s.cy, Constraints().MaxHeight());
  return s;
}

TSize TKxCustomPanel::ApplySizeRules(TSize size) {
  const TSize min = Parent() ? GetPreferredSize() : TSize{Constraints().MinWidth(), Constraints().MinHeight()};
  const int maxW = Constraints().MaxWidth() > 0 ? Constraints().MaxWidth() : INT_MAX;
  const int maxH = Constraints().MaxHeight() > 0 ? Constraints().MaxHeight() : INT_MAX;
  if (widthSizing_ == kSizingContent) size.cx = min.cx;
  if (heightSizing_ == kSizingContent) size.cy = min.cy;
  // The maximum is applied last and wins over the content: a needed width of 120 under a maximum
  // of 100 gives 100.
  size.cx = std::min(std::max(size.cx, min.cx), maxW);
  size.cy = std::min(std::max(size.cy, min.cy), maxH);
  return size;
}

void TKxCustomPanel::FitSize() {
  const TSize s = ApplySizeRules({Width(), Height()});
  SetBounds(Left(), Top(), s.cx, s.cy);
}

void TKxCustomPanel::ApplySizing() {
  if (widthSizing_ == kSizingContent || heightSizing_ == kSizingContent) FitSize();
}

// Unlike FitSize, which keeps a larger size unless that dimension follows the content, this also
// shrinks the panel to its preferred size.
void TKxCustomPanel::AdjustSize() {
  const TSize s = GetPreferredSize();
  SetBounds(Left(), Top(), s.cx, s.cy);
}

void TKxCustomPanel::AdjustHeight() { SetBounds(Left(), Top(), Width(), GetPreferredSize().cy); }

void TKxCustomPanel::SetBounds(int left, int top, int width, int height) {
  width = std::max(width, Constraints().MinWidth());
  height = std::max(height, Constraints().MinHeight());
  // GetContentSize answers zero without a window, so the content can only be considered once there
  // is one.
  if ((options_ & kpoAtLeastPreferred) && HandleAllocated()) {
    const TSize pref = GetPreferredSize();
    width = std::max(width, pref.cx);
    height = std::max(height, pref.cy);
  }
  const TRect before = BoundsRect();
  TCustomControl::SetBounds(left, top, width, height);
  // With a window the position message reports the change.
  if (!HandleAllocated() && BoundsRect() != before) BoundsChanged();
}

void TKxCustomPanel::AlignControls(TControl* control, TRect& rect) {
  TCustomControl::AlignControls(control, rect);
  // The walk starts at the panel itself, so a lock on it or on a panel around it stops the
  // follow-up; the platform's alignment above has already run.
  for (TControl* c = this; c; c = c->Parent())
    if (auto* p = AsPanel(c); p && (p->status_ & kpsAlignLock)) return;
  // The calls below change bounds and would otherwise start alignment again from inside itself.
  // The guard object enables it on every way out.
  DisableAlign();
  struct TEnable {
    TWinControl* w;
    ~TEnable() { w->EnableAlign(); }
  } enable{this};
  ApplySizing();
  if (ownLayout_ && Parent()) ownLayout_->Arrange();
  // For a panel in a layout that layout decides the size, so growing to the preferred size is left
  // to free panels. This step never shrinks.
  if ((options_ & kpoAtLeastPreferred) && !layout_) {
    const TSize pref = GetPreferredSize();
    if (Width() < pref.cx || Height() < pref.cy)
      SetBounds(Left(), Top(), std::max(Width(), pref.cx), std::max(Height(), pref.cy));
  }
}

TRect TKxCustomPanel::GetScreenRect() const {
  // The bounds of a top-level window are screen coordinates already, so nothing is added.
  const TPoint o = Parent() && !IsTopLevelWindow() ? Parent()->ClientOrigin() : TPoint{0, 0};
  return BoundsRect().Offset(o.X, o.Y);
}

void TKxCustomPanel::SetScreenRect(const TRect& r) {
  const TPoint o = Parent() && !IsTopLevelWindow() ? Parent()->ClientOrigin() : TPoint{0, 0};
  SetBounds(r.Left - o.X, r.Top - o.Y, std::max(0, r.Width()), std::max(0, r.Height()));
}

TPoint TKxCustomPanel::MapPointFrom(TControl* other, TPoint p) const {
  const TPoint screen = other ? other->ClientToScreen(p) : p;
  return ScreenToClient(screen);
}

// =============================================================================================
// Exclusive button groups

TKxCustomPanel* FindPressedButton(TWinControl* container) {
  for (int i = 0; i < container->ControlCount(); ++i)
    if (auto* b = AsPanel(container->Controls(i)); b && b->IsGroupButton() && b->ButtonPressed())
      return b;
  return nullptr;
}

// The old button is released before the new one is pressed, and the container is told once, after
// both. A null button just releases the pressed one; pressing the button already down reports
// nothing.
void PressButtonInGroup(TWinControl* container, TKxCustomPanel* button) {
  TKxCustomPanel* old = FindPressedButton(container);
  if (old == button) return;
  if (old) old->SetButtonPressed(false);
  if (button) button->SetButtonPressed(true);
  if (auto* p = AsPanel(container)) p->CheckedButtonChanged();
}

// The index counts group buttons only: with a label, a button and a pressed button the answer is
// 1, not 2. With none pressed it is -1.
int TKxCustomPanel::GetPressedButtonIndex() {
  int index = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    auto* b = AsPanel(Controls(i));
    if (!b || !b->IsGroupButton()) continue;
    if (b->ButtonPressed()) return index;
    ++index;
  }
  return -1;
}

// Uses the same counting as GetPressedButtonIndex. An index that matches no button, -1 included,
// leaves the pressed button as it is.
void TKxCustomPanel::SetPressedButtonIndex(int index) {
  int n = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    auto* b = AsPanel(Controls(i));
    if (!b || !b->IsGroupButton()) continue;
    if (n++ == index) {
      PressButtonInGroup(this, b);
      return;
    }
  }
}

// =============================================================================================
// Unit functions

const std::vector<TKxCustomPanel*>& LivePanels() { return LiveList(); }

// Only addresses are compared and the object is not read, so the pointer may belong to a panel
// that has been freed.
bool IsLivePanel(const TObject* object) {
  const auto& l = LiveList();
  return std::find(l.begin(), l.end(), object) != l.end();
}

TKxCustomPanel* FindParentForm(TControl* control) {
  for (TControl* c = control; c; c = c->Parent()) {
    auto* p = AsPanel(c);
    if (!p) continue;
    // The class chain is walked by name, so descendants of the form class match as well.
    for (const TClassInfo* k = &p->ClassType(); k; k = k->Parent())
      if (k->Name() == "TKxCustomForm") return p;
  }
  return nullptr;
}

TKxCustomPanel* FocusableAncestor(TKxCustomPanel* panel) {
  for (TControl* c = panel; c; c = c->Parent())
    if (auto* p = AsPanel(c); p && p->CanFocus()) return p;
  return nullptr;
}

bool AllParentsVisible(TControl* control) {
  for (TControl* c = control; c; c = c->Parent())
    if (!c->Visible()) return false;
  return true;
}

TWinControl* ChildWindowAtPoint(TPoint screenPoint) {
  return Application ? Application->WindowFromPoint(screenPoint) : nullptr;
}

TPoint GetTargetScreenPoint(TObject* component) {
  if (!component) return {-1, -1};
  // An action stands for the control that invoked it; with no invoking object the answer is (-1,
  // -1), as for null.
  if (auto* a = dynamic_cast<TKxCustomAction*>(component)) return GetTargetScreenPoint(a->InvokingObject());
  // This test has to come before the one for TWinControl, which a panel would also pass: a panel
  // answers its own anchor point, which descendants may move.
  if (auto* p = dynamic_cast<TKxCustomPanel*>(component)) return p->ClientToScreen(p->GetAnchorPoint());
  // Drawn items (grid cells, cell buttons) answer their anchor on the screen.
  if (auto* item = dynamic_cast<TKxObject*>(component)) {
    TPoint point;
    item->GetAnchorPoint(point);
    return point;
  }
  if (auto* w = dynamic_cast<TWinControl*>(component)) {
    const TRect r = w->ClientRect();
    return w->ClientToScreen(TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  }
  RaiseKxError(kPanelUnknownTarget);
}

// For a panel the count also covers disabling by the panels around it; another control answers for
// its own flag only. Null counts as not disabled.
bool IsPanelDisabled(TControl* control) {
  if (auto* p = AsPanel(control)) return p->DisableCount() > 0;
  return control && !control->GetEnabled();
}

// A panel's own layout is arranged before the controls inside it, so the inner layouts work with
// their new sizes. The walk also passes through windowed controls that are not panels.
void RelayoutTree(TWinControl* control) {
  if (auto* p = AsPanel(control); p && p->OwnLayout()) p->OwnLayout()->Arrange();
  for (int i = 0; i < control->ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(control->Controls(i))) RelayoutTree(w);
}

bool DesignMode() { return g_designMode; }

void SetDesignMode(bool on) {
  if (on == g_designMode) return;
  g_designMode = on;
  // A handler may make or free panels, so the loop runs over a copy and skips those no longer
  // listed.
  const auto panels = LiveList();
  for (TKxCustomPanel* p : panels)
    if (IsLivePanel(p)) p->DesignModeChanged();
}

std::unique_ptr<TControlActionLink> TKxCustomPanel::CreateActionLink() {
  return std::make_unique<TKxActionLink>(this);
}

}  // namespace kx
