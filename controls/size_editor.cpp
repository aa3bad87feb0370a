// The size editor, the global list of editors, keyboard nudging, design-mode selection and the rubber band.
#include "controls/size_editor.h"

#include <algorithm>
#include <climits>

#include "controls/kx_form.h"
#include "objmodel/signals.h"
#include "platform/ui/application.h"
#include "platform/ui/control_host.h"

namespace kx {

using namespace platform;

namespace {

// Handle number to the sides it moves: 1 top-left, 2 top, 3 top-right, 4 right, 5 bottom-right,
// 6 bottom, 7 bottom-left, 8 left.
constexpr uint8_t kHandleSides[9] = {15, 3, 2, 6, 4, 12, 8, 9, 1};
constexpr TColor kMoveHandle = 0x00FFFF, kResizeHandle = 0x00FF00, kInactiveHandle = 0xA0A0A0;

// Reading the slot does not create the list, so code that only wants to know whether one exists
// asks here; SizeEditors fills it on demand.
std::unique_ptr<TSizeEditorList>& ListSlot() {
  static std::unique_ptr<TSizeEditorList> list;
  return list;
}

// Snaps v to the grid g starting at origin, rounding to the nearest step (halves to even).
int Snap(int v, int origin, int g) {
  // Example with origin 0 and g 5: v 13 gives q 2 and r 3, and 6 > 5 raises q to 3, so the result
  // is 15. For v -3 the division gives q 0 and r -3; the correction makes them -1 and 2, and the
  // result is -5.
  const int d = v - origin;
  int q = d / g, r = d % g;
  if (r < 0) r += g, --q;  // floor division
  if (2 * r > g || (2 * r == g && (q & 1))) ++q;
  return origin + q * g;
}

// One band exists at a time for the whole program. The slot owns it by raw pointer, so whoever
// deletes the band must also refill or clear the slot.
TFrameSelector*& BandSlot() {
  static TFrameSelector* band = nullptr;
  return band;
}

// The lower size bound shared by mouse dragging and keyboard nudging, so both stop at the same
// size. Panels answer with their preferred size, other controls with their constraints.
TSize MinimumSize(TControl* c) {
  if (auto* p = AsPanel(c)) return p->GetPreferredSize();
  return {c->Constraints().MinWidth(), c->Constraints().MinHeight()};
}

}  // namespace

// The list is made at the first call, so the result is usable at once; even a mere query such as
// GetCount creates it.
TSizeEditorList& SizeEditors() {
  auto& slot = ListSlot();
  if (!slot) slot = std::make_unique<TSizeEditorList>();
  return *slot;
}

void DoneSizeEditors() { ListSlot().reset(); }

// =============================================================================================
// TSizeEditor

TSizeEditor::TSizeEditor(TComponent* owner) : TCustomControl(owner) {
  // Decided once, while the editor is not yet in the list: AddDesignSelection adds it only after
  // construction, so the first editor sees a count of 0.
  primary_ = SizeEditors().GetCount() == 0;
  SetAlign(alCustom);
  SetControlStyle(ControlStyle() | csCaptureMouse);
}

TSizeEditor::~TSizeEditor() {
  // An editor freed in mid-drag still finishes it: the tracking frame is erased and the control
  // gets the last tracked bounds.
  if (drag_) EndHandleDrag();
  // The timer's callback holds this editor's address, so it must be gone before the object is.
  if (timer_ && Application) Application->RemoveTimer(timer_);
  // RemoveDesignSelection relies on this to clear the panel's pointer. The comparison keeps an
  // editor from clearing a pointer that names another one.
  if (auto* p = AsPanel(control_); p && p->SizeEditor() == this) p->SetSizeEditor(nullptr);
  if (ListSlot()) ListSlot()->Extract(this);
}

// The handle rectangles do not depend on the sides; UpdateHandles is called for its repaint,
// because Paint takes the colours from HandleSides.
void TSizeEditor::SetAllowedResizeSides(uint8_t sides) {
  if (sides == resizeSides_) return;
  resizeSides_ = sides;
  if (HandleAllocated()) UpdateHandles();
}

void TSizeEditor::SetControl(TControl* control) {
  if (control == control_) return;
  control_ = control;
  // Hidden while it changes place. The last rectangle is cleared so that CheckPosition sees a
  // difference and repositions even when the new control lies exactly where the old one did.
  SetVisible(false);
  lastScreenRect_ = {};
  CheckPosition();
  // One timer serves the editor for its whole life, whatever control it is given; with no control
  // CheckPosition returns at once.
  if (!timer_ && Application) timer_ = Application->AddTimer(50, [this] { CheckPosition(); });
  SetVisible(control != nullptr);
}

void TSizeEditor::CheckPosition() {
  if (!control_ || !control_->Parent()) return;
  // Compared in screen coordinates, so the editor also notices when an ancestor moves and the
  // control's own bounds stay the same.
  const TRect r = control_->Parent()->ClientToScreen(control_->BoundsRect());
  if (r == lastScreenRect_) return;
  lastScreenRect_ = r;
  Reposition();
}

// The control and the editor may have different parents, so the position goes through the screen.
// A control at 100, 50 of size 80 x 30 in the editor parent's coordinates gives an editor at 96,
// 46 of size 88 x 38, which centres the corner handles on its corners.
void TSizeEditor::Reposition() {
  if (!control_ || !control_->Parent() || !Parent()) return;
  const TRect screen = control_->Parent()->ClientToScreen(control_->BoundsRect());
  const TPoint o = Parent()->ScreenToClient(TPoint{screen.Left, screen.Top});
  const int half = kHandleSize / 2;
  SetBounds(o.X - half, o.Y - half, screen.Width() + 2 * half, screen.Height() + 2 * half);
}

void TSizeEditor::Resize() {
  UpdateHandles();
  TCustomControl::Resize();
}

void TSizeEditor::UpdateHandles() {
  const int w = Width(), h = Height(), s = kHandleSize;
  // A handle left out below stays empty, which is how HandleAt, Paint and the window region know
  // to skip it.
  for (TRect& r : handles_) r = {};
  // The middle handles appear only when more than three handle lengths fit. The editor is 8 pixels
  // larger than its control, so a control 17 high gives 25 and shows them, while one 16 high gives
  // 24 and does not.
  if (3 * s < h) {
    handles_[3] = Bounds(w - s, h / 2 - s / 2, s, s);
    handles_[7] = Bounds(0, h / 2 - s / 2, s, s);
  }
  if (3 * s < w) {
    handles_[1] = Bounds(w / 2 - s / 2, 0, s, s);
    handles_[5] = Bounds(w / 2 - s / 2, h - s, s, s);
  }
  handles_[0] = Bounds(0, 0, s, s);
  handles_[2] = Bounds(w - s, 0, s, s);
  handles_[4] = Bounds(w - s, h - s, s, s);
  handles_[6] = Bounds(0, h - s, s, s);
  TRegion shape;
  for (const TRect& r : handles_)
    if (!r.IsEmpty()) shape.Union(r);
  SetWindowRegion(shape);
  Invalidate();
}

// On a very small control the handles overlap and the lowest number wins: over a control of size 0
// x 0 all four corner handles coincide and the answer is 1.
int TSizeEditor::HandleAt(TPoint p) const {
  for (int i = 0; i < 8; ++i)
    if (!handles_[i].IsEmpty() && handles_[i].Contains(p)) return i + 1;
  return 0;
}

uint8_t TSizeEditor::HandleSides(int handle) const {
  if (!primary_) return 0;
  // Barred sides drop out of a handle singly. With resizeSides_ 12 (right and bottom) the
  // top-right handle, 6, still moves the right side, 4, while the top-left one, 3, becomes 0 and
  // does nothing.
  return kHandleSides[handle >= 1 && handle <= 8 ? handle : 0] & resizeSides_;
}

void TSizeEditor::Paint() {
  TCanvas& c = Canvas();
  c.Pen().SetColor(clBlack);
  c.Pen().SetStyle(psSolid);
  for (int i = 1; i <= 8; ++i) {
    const TRect& r = handles_[i - 1];
    if (r.IsEmpty()) continue;
    const uint8_t sides = HandleSides(i);
    // No sides means grey, whether the editor is not primary or all the sides of this handle are
    // barred.
    c.Brush().SetColor(!sides ? kInactiveHandle : IsMoveSides(sides) ? kMoveHandle : kResizeHandle);
    c.Rectangle(r);
  }
}

uint8_t TSizeEditor::CursorModeAt(TPoint p) const {
  const int handle = HandleAt(p);
  // Mode 0 covers a barred handle as well as an editor that is not primary. Opposite handles share
  // a mode below because they move along the same axis.
  if (!primary_ || (handle && !HandleSides(handle))) return 0;
  switch (handle) {
    case 2: case 6: return 5;
    case 4: case 8: return 4;
    case 3: case 7: return 7;
    case 1: case 5: return 6;
    default: return 3;
  }
}

void TSizeEditor::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_SETCURSOR:
      // During a full move the shape stays fixed; taken from the pointer's place, it would change
      // whenever the pointer crossed a handle.
      cursor_.SetMode(drag_ && drag_->Sides == 15 ? 3 : CursorModeAt(ScreenToClient(GetCursorPos())));
      SetCursor(cursor_.Cursor());
      TCustomControl::WndProc(m);  // shows it, unless a screen-wide cursor is set
      return;
    case WM_CAPTURECHANGED:
      TCustomControl::WndProc(m);
      // Losing the capture ends the drag as a button release does, with the tracked bounds
      // applied.
      if (drag_) EndHandleDrag();
      return;
    // Reported as erased, so no background is painted before Paint fills the handles.
    case WM_ERASEBKGND: m.Result = 1; return;
    default: TCustomControl::WndProc(m);
  }
}

// ---- dragging

void TSizeEditor::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft || drag_) return;
  const int handle = HandleAt({x, y});
  // Off the handles the press is a move with the permitted sides: moveSides_ 5 gives left and
  // right together, a horizontal move. If nothing remains, no drag starts.
  const uint8_t sides = handle ? HandleSides(handle) : (primary_ ? 15 & moveSides_ : 0);
  if (!sides) return;
  const TPoint screen = ClientToScreen(TPoint{x, y});
  // The detection releases the capture and, when no drag follows, takes the button release.
  if (!Application || !Application->DragDetect(this, screen)) return;
  StartHandleDrag(sides, screen);
  // The pointer has already moved by the time a drag is detected, so the first step is tracked now
  // instead of at the next mouse message. GetKeyState is negative while Alt is held, hence >= 0
  // means snap.
  TrackHandleDrag(GetCursorPos(), GetKeyState(VK_MENU) >= 0);
}

void TSizeEditor::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  if (drag_) TrackHandleDrag(ClientToScreen(TPoint{x, y}), GetKeyState(VK_MENU) >= 0);
}

void TSizeEditor::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (drag_) EndHandleDrag();
}

bool TSizeEditor::MoveFromControlPress(TPoint screenPoint) {
  // These tests come before the detection, so a press that could not move anything is left to the
  // control untouched.
  if (drag_ || !primary_ || !(15 & moveSides_)) return false;
  // Without a drag the press goes on to the control, and so must its release: a click on the selected
  // control (a constructor class opening its form) reaches it.
  if (!Application || !Application->DragDetect(this, screenPoint, true)) return false;
  StartHandleDrag(15 & moveSides_, screenPoint);
  TrackHandleDrag(GetCursorPos(), GetKeyState(VK_MENU) >= 0);
  return true;
}

void TSizeEditor::StartHandleDrag(uint8_t sides, TPoint screenPoint) {
  if (drag_ || !control_ || !control_->Parent()) return;
  SetMouseCapture(true);
  auto d = std::make_unique<TDrag>();
  d->Sides = sides & (sides == 15 ? moveSides_ : resizeSides_);
  d->Start = screenPoint;
  d->StartBounds = d->Current = control_->BoundsRect();
  TWinControl* parent = control_->Parent();
  // The limit serves as grid origin and as the bound for moves. For a panel parent it is the
  // content rectangle of its client container, when that is a panel too.
  if (auto* p = AsPanel(parent)) {
    TWinControl* client = p->GetClientContainer();
    auto* cp = AsPanel(client);
    d->Limit = cp ? cp->GetContentRect() : client->ClientRect();
  } else {
    d->Limit = parent->ClientRect();
  }
  drag_ = std::move(d);
  // One status flag marks moving and sizing alike; the sides are the editor's drag state.
  if (auto* p = AsPanel(control_)) p->SetStatus(p->Status() | kpsMoveSizing);
  if (drag_->Sides == 15) cursor_.SetMode(3);  // shown at once: the editor holds the capture
  // From here until EndHandleDrag the frame stands on the screen at drag_->Current. Drawing it
  // again removes it, so each change of Current needs one call before and one after.
  DrawTrackingFrame();
}

void TSizeEditor::TrackHandleDrag(TPoint screenPoint, bool snap) {
  if (!drag_) return;
  TDrag& d = *drag_;
  const int dx = screenPoint.X - d.Start.X, dy = screenPoint.Y - d.Start.Y;
  // Every step starts from the bounds at the press, not from the last tracked ones, so snapping
  // errors do not add up.
  TRect r = d.StartBounds;
  if (d.Sides & kEdgeLeft) r.Left += dx;
  if (d.Sides & kEdgeRight) r.Right += dx;
  if (d.Sides & kEdgeTop) r.Top += dy;
  if (d.Sides & kEdgeBottom) r.Bottom += dy;
  const bool move = IsMoveSides(d.Sides);
  if (snap) {
    const int ox = d.Limit.Left, oy = d.Limit.Top, g = kDesignGridStep;
    if (move) {
      // A move snaps the left and top edges and rebuilds the others from the old size. With origin
      // 0, a left edge at 12 and a width of 33 become 10 and 43; snapping both edges could change
      // the width.
      const int w = r.Width(), h = r.Height();
      if (d.Sides & kEdgeLeft) r.Left = Snap(r.Left, ox, g), r.Right = r.Left + w;
      if (d.Sides & kEdgeTop) r.Top = Snap(r.Top, oy, g), r.Bottom = r.Top + h;
    } else {
      if (d.Sides & kEdgeLeft) r.Left = Snap(r.Left, ox, g);
      if (d.Sides & kEdgeRight) r.Right = Snap(r.Right, ox, g);
      if (d.Sides & kEdgeTop) r.Top = Snap(r.Top, oy, g);
      if (d.Sides & kEdgeBottom) r.Bottom = Snap(r.Bottom, oy, g);
    }
  }
  // Size limits: the change goes to the moving side.
  const TSize min = MinimumSize(control_);
  // A maximum of 0 or less means no limit here.
  TSize max{control_->Constraints().MaxWidth() > 0 ? control_->Constraints().MaxWidth() : INT_MAX,
            control_->Constraints().MaxHeight() > 0 ? control_->Constraints().MaxHeight() : INT_MAX};
  if (auto* p = AsPanel(control_)) max = p->GetSizeLimit();
  auto fit = [](int& lo, int& hi, bool loMoves, int minSize, int maxSize) {
    // The maximum wins over a larger minimum. Dragging the left edge to 95 with the right at 100
    // and a minimum of 20 moves the left back to 80; the edge that is not dragged stays.
    const int size = std::min(std::max(hi - lo, minSize), maxSize);
    if (size == hi - lo) return;
    if (loMoves) lo = hi - size;
    else hi = lo + size;
  };
  fit(r.Left, r.Right, d.Sides & kEdgeLeft, min.cx, max.cx);
  fit(r.Top, r.Bottom, d.Sides & kEdgeTop, min.cy, max.cy);
  const TRect& lim = d.Limit;
  // Right and bottom are corrected last and so win when the control is larger than the limit: with
  // limits 0 to 100, edges -10 and 110 become 0 and 120, then -20 and 100.
  if (move && !lim.IsEmpty()) {
    if (r.Left < lim.Left) r = r.Offset(lim.Left - r.Left, 0);
    if (r.Top < lim.Top) r = r.Offset(0, lim.Top - r.Top);
    if (r.Right > lim.Right) r = r.Offset(lim.Right - r.Right, 0);
    if (r.Bottom > lim.Bottom) r = r.Offset(0, lim.Bottom - r.Bottom);
  }
  // Snapping maps many pointer positions to the same rectangle; without this test the frame would
  // flicker at each mouse move.
  if (r == d.Current) return;
  DrawTrackingFrame();
  d.Current = r;
  DrawTrackingFrame();
}

void TSizeEditor::EndHandleDrag() {
  if (!drag_) return;
  // Must come while drag_ is still set: DrawTrackingFrame does nothing without it, and the frame
  // would stay on the screen.
  DrawTrackingFrame();
  const TRect bounds = drag_->Current;
  // Emptied before the capture is released below, so the resulting WM_CAPTURECHANGED finds no drag
  // and cannot end it twice.
  std::unique_ptr<TDrag> done = std::move(drag_);
  if (ListSlot()) ListSlot()->NotifyBoundsChanged();
  // kpsMoveSizing is still set here, so code run by this change of bounds can tell that a drag
  // caused it.
  if (control_) control_->SetBoundsRect(bounds);
  if (auto* p = AsPanel(control_)) p->SetStatus(p->Status() & ~kpsMoveSizing);
  if (MouseCapture()) SetMouseCapture(false);
  Reposition();
}

void TSizeEditor::DrawTrackingFrame() {
  if (!drag_ || !Application || !control_ || !control_->Parent()) return;
  const TRect r = control_->Parent()->ClientToScreen(drag_->Current);
  for (int i = 0; i < 3; ++i) Application->DrawScreenFocusRect(r.Inflate(-i, -i));
}

// =============================================================================================
// TSizeEditorList

TSizeEditorList::TSizeEditorList()
    : listSignal_(std::make_unique<TSignal>(nullptr)), boundsSignal_(std::make_unique<TSignal>(nullptr)) {}

TSizeEditorList::~TSizeEditorList() { Clear(); }

void TSizeEditorList::Add(TSizeEditor* editor) {
  TSizeEditorListChange change{editor, 0};
  listSignal_->Emit(&change);
  items_.push_back(editor);
}

void TSizeEditorList::Extract(TSizeEditor* editor) {
  const auto it = std::find(items_.begin(), items_.end(), editor);
  if (it == items_.end()) return;
  TSizeEditorListChange change{editor, 1};
  listSignal_->Emit(&change);
  // Searched again because a listener that adds an editor during Emit may have reallocated items_
  // and made the first iterator invalid.
  items_.erase(std::find(items_.begin(), items_.end(), editor));
}

void TSizeEditorList::Clear() {
  while (!items_.empty()) delete items_.back();  // each editor takes itself out
}

void TSizeEditorList::MoveSizeSelected(int dx, int dy, uint8_t sides) {
  const auto editors = items_;
  for (TSizeEditor* e : editors) {
    TControl* c = e->Control();
    if (!c) continue;
    TRect r = c->BoundsRect();
    if (sides & kEdgeLeft) r.Left += dx;
    if (sides & kEdgeRight) r.Right += dx;
    if (sides & kEdgeTop) r.Top += dy;
    if (sides & kEdgeBottom) r.Bottom += dy;
    // The left and top edges stay and the others give way: a control 40 wide with a minimum of 38,
    // narrowed by 5, ends 38 wide.
    const TSize min = MinimumSize(c);
    r.Right = r.Left + std::max(r.Width(), min.cx);
    r.Bottom = r.Top + std::max(r.Height(), min.cy);
    c->SetBoundsRect(r);
    e->Reposition();
  }
}

void TSizeEditorList::NotifyBoundsChanged() { boundsSignal_->Emit(nullptr); }

void NudgeSelection(TKxCustomPanel*, uint16_t& key, TShiftState shift) {
  if (shift & ssCtrl) return;
  // The four arrow codes are consecutive (left, up, right, down), so one range test suffices and
  // the default case below can only be down.
  if (key < VK_LEFT || key > VK_DOWN) return;
  const bool resize = shift & ssShift;
  const int step = (shift & ssAlt) ? 1 : kDesignGridStep;
  int dx = 0, dy = 0;
  switch (key) {
    case VK_LEFT: dx = -step; break;
    case VK_UP: dy = -step; break;
    case VK_RIGHT: dx = step; break;
    default: dy = step; break;
  }
  SizeEditors().MoveSizeSelected(dx, dy, resize ? kEdgeRight | kEdgeBottom : kEdgeMove);
  // Taken even when nothing is selected.
  key = 0;
}

// =============================================================================================
// Design-mode selection

bool DesignClick(TKxCustomPanel* panel, bool left, bool shift) {
  // The result says whether the press stops here. Shift with the left button toggles this panel's
  // selection; a plain left press selects it alone or, if it is already selected, tries to drag
  // it.
  const uint32_t o = panel->Options();
  if (!(o & kpoDesignAware)) return false;
  if (left && shift) {
    if (!(o & kpoDesignSelect)) return false;
    if (panel->SizeEditor()) RemoveDesignSelection(panel);
    else AddDesignSelection(panel, false);
    return true;
  }
  if (left) {
    if (!(o & kpoDesignSelect)) {
      // A press on a panel that cannot be selected drops the selection but is not taken, so the
      // caller can still act on it.
      SizeEditors().Clear();
      return false;
    }
    // A press on a selected control drags it, as a press between its handles would.
    if (TSizeEditor* editor = panel->SizeEditor()) return editor->MoveFromControlPress(GetCursorPos());
    AddDesignSelection(panel, true);
    return true;
  }
  // With another button a selected panel keeps the whole selection; an unselected one becomes the
  // only one. The press goes on in either case.
  if (panel->SizeEditor()) return false;
  if (o & kpoDesignSelect) AddDesignSelection(panel, true);
  else SizeEditors().Clear();
  return false;
}

void AddDesignSelection(TKxCustomPanel* panel, bool clearOthers) {
  if (!(panel->Options() & kpoDesignSelect)) return;
  // Clearing comes first for two reasons: the new editor then finds an empty list and becomes
  // primary, and an editor this panel already had is gone before the test below.
  if (clearOthers) SizeEditors().Clear();
  if (panel->SizeEditor() || panel->IsDestroying()) return;
  TWinControl* parent = panel->Parent();
  if (TKxCustomForm* form = OwningForm(panel->Parent())) parent = form->GetClientContainer();
  if (!parent) return;
  auto* editor = new TSizeEditor(nullptr);
  // The parent must be set before the control. CheckPosition records the screen rectangle even
  // when Reposition gives up for lack of a parent, so in the other order later timer ticks would
  // see no change and leave the editor misplaced.
  editor->SetParent(parent);
  editor->SetControl(panel);
  panel->SetSizeEditor(editor);
  SizeEditors().Add(editor);
}

void RemoveDesignSelection(TKxCustomPanel* panel) { delete panel->SizeEditor(); }

// =============================================================================================
// The rubber band

TRect TFrameSelector::GetRect() const {
  // Orders the corners, so a band may be drawn in any direction: from 50, 40 to 10, 90 gives 10,
  // 40, 50, 90.
  return {std::min(Start.X, Current.X), std::min(Start.Y, Current.Y), std::max(Start.X, Current.X),
          std::max(Start.Y, Current.Y)};
}

TFrameSelector* RubberBand() { return BandSlot(); }

void DrawRubberBand() {
  TFrameSelector* band = BandSlot();
  if (!band || !Application) return;
  // Clipped to the panel, so a pointer outside it does not draw the frame over neighbouring
  // windows.
  const TRect r = IntersectRect(band->GetRect(), band->Panel->ClientRect());
  if (!r.IsEmpty()) Application->DrawScreenFocusRect(band->Panel->ClientToScreen(r));
}

void BeginRubberBand(TKxCustomPanel* panel, TPoint point) {
  delete BandSlot();
  BandSlot() = new TFrameSelector{panel, point, point};
  DrawRubberBand();
}

void TrackRubberBand(TPoint point) {
  if (!BandSlot()) return;
  // Erases the frame at its old place; this must happen before Current changes.
  DrawRubberBand();
  BandSlot()->Current = point;
  DrawRubberBand();
}

void EndRubberBand(TPoint point, bool shift) {
  TFrameSelector* band = BandSlot();
  if (!band) return;
  DrawRubberBand();
  band->Current = point;
  const TRect r = band->GetRect();
  // The band is gone and the slot empty before the selection changes, so code run by that change
  // sees no running band.
  TKxCustomPanel* panel = band->Panel;
  delete band;
  BandSlot() = nullptr;
  if (!shift) SizeEditors().Clear();
  // Collected first, since selecting a child may put its new editor into this very panel and
  // change the list of controls being walked.
  std::vector<TKxCustomPanel*> inside;
  for (int i = 0; i < panel->ControlCount(); ++i) {
    auto* child = AsPanel(panel->Controls(i));
    if (!child || !child->Visible()) continue;
    const TRect b = child->BoundsRect();
    if (b.Left >= r.Left && b.Top >= r.Top && b.Right <= r.Right && b.Bottom <= r.Bottom) inside.push_back(child);
  }
  // Acts as a left press with Shift on each child, which toggles: when Shift kept the old
  // selection, children already selected are deselected. Children without the design options are
  // left alone.
  for (TKxCustomPanel* child : inside) DesignClick(child, true, true);
}

void DropRubberBand(TKxCustomPanel* panel) {
  if (BandSlot() && BandSlot()->Panel == panel) {
    delete BandSlot();
    BandSlot() = nullptr;
  }
}

}  // namespace kx
