// The report page's mouse and keys: selection by clicks and the rubber band, moving and sizing through
// the mover, the hint and the cursor over items, and the arrow keys handed to the first selected item.
#include <algorithm>
#include <cstdio>

#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "reports/report_page.h"
#include "reports/report_scale.h"

namespace kx {

using namespace platform;

namespace {

// A formatted number pair with the decimal comma of the locale the system was made for.
std::string ReportDecimalComma(std::string s) {
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

// The frame of a moved rectangle in client pixels (as items are drawn: one pixel more right and down).
TRect MoverFrame(TKxReportPageCustom& page, const TRect& absolute) {
  // Resizing can pull one edge past the opposite one, so the mover's rectangle may be reversed;
  // the final normalizing gives the drawing and the repaint area ordered edges.
  TRect r = page.PageToClient(absolute);
  r.Right += 1;
  r.Bottom += 1;
  return NormalizeReportRect(r);
}

// The screen cursor of an item's cursor kind: 1 the arrow, 2 the hand; others the default.
TCursor ReportItemCursor(uint8_t kind) {
  switch (kind) {
    case 1: return crArrow;
    case 2: return crHandPoint;
    default: return crDefault;
  }
}

}  // namespace

// ---- TKxReportMover

TKxReportMover::TKxReportMover(double zoom, TPoint start, int32_t step, TPoint origin, double baseX, double baseY,
                               uint8_t edges)
    : start_(start), current_(start), edges_(edges), zoom_(zoom), step_(std::max(step, 1)), origin_(origin),
      baseX_(baseX), baseY_(baseY) {}

// Returns the shift nearest to v that puts an edge, now at b from the grid origin, on a multiple
// of step_. With step 50, b 120 and v 37, 157 / 50 = 3.14 rounds to 3, and 3 * 50 - 120 = 30 moves
// the edge to 150. The constructor keeps step_ at 1 or more, so the division is sound.
int32_t TKxReportMover::Snap(int32_t v, int32_t b) const {
  const double snapped = static_cast<double>(RoundHalfEven((static_cast<double>(v) + b) / step_)) * step_ - b;
  return RoundHalfEven(snapped);
}

// Works from the start point and each record's Start, not from the last position, so rounding does
// not add up over many mouse steps and a repeated call with the same point gives the same result.
void TKxReportMover::Update(TPoint current) {
  current_ = current;
  if (records_.empty()) return;
  // Pixels become 0.1 mm: 80 pixels at zoom 2 and base scale 0.4 are 80 / 0.8 = 100, that is 10
  // mm.
  const int32_t dx = RoundHalfEven((current.X - start_.X) / (zoom_ * baseX_));
  const int32_t dy = RoundHalfEven((current.Y - start_.Y) / (zoom_ * baseY_));
  // Only the first record is snapped; the others take the same shift, so the items keep their
  // distances from each other.
  const TRect& first = records_.front().Start;
  int32_t u = dx, v = dy;
  // 15 is all four edges, a move of the whole item. Only left and top are snapped then: snapping
  // right and bottom as well would replace those shifts.
  if (edges_ == 15) {
    u = Snap(dx, first.Left - origin_.X);
    v = Snap(dy, first.Top - origin_.Y);
  } else {
    // The edge bits are 1 left, 2 top, 4 right and 8 bottom; a corner sets two of them, so 3 sizes
    // left and top together.
    if (edges_ & 1) u = Snap(u, first.Left - origin_.X);
    if (edges_ & 2) v = Snap(v, first.Top - origin_.Y);
    if (edges_ & 4) u = Snap(u, first.Right - origin_.X);
    if (edges_ & 8) v = Snap(v, first.Bottom - origin_.Y);
  }
  // The sum is made in 64 bits, so it cannot overflow before it is brought inside the coordinate
  // limits.
  auto moved = [](int32_t a, int32_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + d, -kMaxReportCoordinate, kMaxReportCoordinate));
  };
  for (TRecord& r : records_) {
    r.Current = r.Start;
    if (edges_ & 1) r.Current.Left = moved(r.Start.Left, u);
    if (edges_ & 2) r.Current.Top = moved(r.Start.Top, v);
    if (edges_ & 4) r.Current.Right = moved(r.Start.Right, u);
    if (edges_ & 8) r.Current.Bottom = moved(r.Start.Bottom, v);
  }
}

// ---- texts

std::string TKxReportPageCustom::ItemHint(const TRect& a) {
  char buf[160];
  // Coordinates are in 0.1 mm, so dividing by 100 gives centimetres: 1250 is shown as 12,50.
  std::snprintf(buf, sizeof buf, "X=%2.2f Y=%2.2f \nW=%2.2f H=%2.2f", a.Left / 100.0, a.Top / 100.0, a.Width() / 100.0,
                a.Height() / 100.0);
  return ReportDecimalComma(buf);
}

std::string TKxReportPageCustom::MoverStatus(const TRect& r) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d, %d, %d, %d (%d-%d)", r.Left, r.Top, r.Right, r.Bottom, r.Width(), r.Height());
  return buf;
}

void TKxReportPageCustom::SetStatusText(const std::string& text) {
  // Unchanged text is dropped here, so a mover that stays on the same grid point does not call
  // OnStatusText at every mouse step.
  if (text == statusText_) return;
  statusText_ = text;
  if (OnStatusText) OnStatusText(text);
}

// The application's hint window: the mouse passes through it to the page below.
void TKxReportPageCustom::ShowHint(const std::string& text, TPoint clientPoint) {
  hintText_ = text;
  if (!Application) return;
  if (text.empty()) {
    HideHint();
    return;
  }
  const TPoint screen = ClientPanel().ClientToScreen(clientPoint);
  // The offset keeps the hint to the right of and below the pointer instead of under it.
  Application->ActivateHint({screen.X + 12, screen.Y + 20}, text);
}

void TKxReportPageCustom::HideHint() {
  // Read before the text is cleared, since the stored text is the only record that a hint was
  // shown.
  const bool shown = !hintText_.empty();
  hintText_.clear();
  if (shown && Application) Application->CancelHint();
}

// ---- moving

void TKxReportPageCustom::DrawMoverFrames() {
  if (!mover_) return;
  // The buffer is used only while its size matches the client area; otherwise the frames go
  // straight to the panel.
  const bool buffered = DoubleBuffering && buffer_ && !buffer_->Empty() &&
                        buffer_->Width() == ClientPanel().ClientWidth() && buffer_->Height() == ClientPanel().ClientHeight();
  TCanvas& c = buffered ? buffer_->Canvas() : ClientPanel().Canvas();
  if (buffered) c.ResetClip();
  c.Pen().SetColor(clWhite);
  c.Pen().SetWidth(1);
  c.Pen().SetStyle(psSolid);
  // With the XOR pen a second drawing of the same rectangles restores what was below. Calls
  // therefore come in pairs, and the records must not change between drawing and erasing.
  c.Pen().SetMode(pmXor);
  c.Brush().SetStyle(bsClear);
  for (const auto& r : mover_->Records()) c.Rectangle(MoverFrame(*this, r.Current));
  c.Pen().SetMode(pmCopy);
  c.Brush().SetStyle(bsSolid);
}

void TKxReportPageCustom::StartMove(TPoint p) {
  if (mover_) return;
  HideHint();
  TKxReportItem* item = SelectedAncestorOrSelf(HitTest(p));
  // Returning without a mover tells MouseDown to start a rubber band instead.
  if (!item || !item->Selected() || !item->Movable) return;
  // A point on no sizing handle gives 0, which becomes 15: the whole item is moved.
  uint8_t edges = item->HandleAt(p);
  if (edges == 0) edges = 15;
  mover_ = std::make_unique<TKxReportMover>(GetZoomFactor(), p, gridStep_, TPoint{printRect_.Left, printRect_.Top},
                                            baseX_, baseY_, edges);
  try {
    // In selection order: the first selected item is the one snapped to the grid.
    for (TKxReportItem* s : selection_) mover_->Add(s, s->GetAbsoluteRect());
    DrawMoverFrames();
    SetStatusText(MoverStatus(mover_->Records().front().Current));
  } catch (...) {
    // A half-filled mover must not stay, because later mouse steps read its first record and would
    // treat the page as moving.
    mover_.reset();
    throw;
  }
}

void TKxReportPageCustom::ApplyMove(TPoint p) {
  if (OnBeforeMove) OnBeforeMove(this);
  SetStatusText("");
  // Has to run before Update, while the records still hold the rectangles that were drawn.
  DrawMoverFrames();  // erases them
  mover_->Update(p);
  // The mover leaves the page before the items change, so code run by ApplyMovedRect finds no move
  // in progress.
  std::unique_ptr<TKxReportMover> mover = std::move(mover_);
  for (const auto& r : mover->Records()) r.Item->ApplyMovedRect(r.Current);
  if (DoubleBuffering) InvalidateContent();
  levelPanel_->Refresh();
}

// ---- mouse

bool TKxReportPageCustom::ItemTakesMouse(TKxReportItem* hit) const { return captured_ || (hit && hit->OwnMouse); }

void TKxReportPageCustom::ForwardMouse(TKxReportItem* item, int kind, TMouseButton b, TShiftState s, TPoint p) {
  // Items take points in their own coordinates, so the client point goes through page coordinates
  // first. Kind 0 is a press, 1 a move and anything else a release.
  const TPoint local = item->PageToLocal(ClientToPage(p));
  if (kind == 0) item->MouseDown(b, s, local);
  else if (kind == 1) item->MouseMove(s, local);
  else item->MouseUp(b, s, local);
}

TRepClickRecord TKxReportPageCustom::MakeClick(TKxReportItem* item, TMouseButton b, TShiftState s, TPoint p) {
  TRepClickRecord r;
  r.Page = this;
  r.Button = b;
  r.Shift = s;
  // Without an item the point stays in page coordinates.
  r.Point = item ? item->PageToLocal(ClientToPage(p)) : ClientToPage(p);
  r.ScreenPoint = ClientPanel().ClientToScreen(p);
  return r;
}

void TKxReportPageCustom::PlainClick(TKxReportItem* hit, TShiftState shift, TPoint p) {
  if (!hit) {
    ClearSelection();
    if (GetPageRect().Contains(p)) {
      TKxClickRecord click;
      click.Panel = this;
      click.Shift = shift;
      click.Point = ClientToPage(p);
      click.ScreenPoint = ClientPanel().ClientToScreen(p);
      Click(click);
      if (OnPageClick) OnPageClick(this, click.Point);
    }
    return;
  }
  // Shift toggles this one item and leaves the rest of the selection alone.
  if (shift & ssShift) {
    hit->SetSelected(!hit->Selected());
    return;
  }
  if (FlatSelection) {
    ClearSelection();
    hit->SetSelected(true);
    return;
  }
  // Repeated clicks climb the nesting. For C inside B inside A, clicks on C select C, B, A and
  // then C again; an item without a parent is switched on and off. The selected ancestor has to be
  // found before the selection is cleared.
  TKxReportItem* selected = SelectedAncestorOrSelf(hit);
  ClearSelection();
  if (selected && selected->GetParentItem()) selected->GetParentItem()->SetSelected(true);
  else if (selected != hit) hit->SetSelected(true);
}

void TKxReportPageCustom::RightClick(TKxReportItem* hit, TShiftState shift, TPoint p) {
  if (!hit) {
    ClearSelection();
    if (GetPageRect().Contains(p)) {
      TKxClickRecord click;
      click.Panel = this;
      click.Button = mbRight;
      click.Shift = shift;
      click.Point = ClientToPage(p);
      click.ScreenPoint = ClientPanel().ClientToScreen(p);
      Click(click);
      if (OnPageClick) OnPageClick(this, click.Point);
    }
    return;
  }
  // A right click on a selected item, or inside one when selection is not flat, keeps the
  // selection and goes to that selected item. Otherwise the item hit becomes the only selected one
  // first.
  TKxReportItem* used = FlatSelection ? nullptr : SelectedAncestorOrSelf(hit);
  if (!used) {
    if (!FlatSelection || !hit->Selected()) ClearSelection();
    hit->SetSelected(true);
    used = hit;
  }
  used->Click(MakeClick(used, mbRight, shift, p));
}

void TKxReportPageCustom::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxScrollPanel::MouseDown(button, shift, x, y);
  const TPoint p = ToClientPanel({x, y});
  pageRect_ = GetPageRect();
  TKxReportItem* hit = HitTest(p);
  if (ItemTakesMouse(hit)) {
    // A captured item takes the press even when the pointer is over another item.
    ForwardMouse(captured_ ? captured_ : hit, 0, button, shift, p);
    return;
  }
  if (button != mbLeft || (pageOptions_ & rpoNoMouseEdit)) return;
  HideHint();
  // Tells a drag from a click: a drag starts a move or a rubber band, anything else falls through
  // to PlainClick.
  if (Application && Application->DragDetect(&ClientPanel(), ClientPanel().ClientToScreen(p))) {
    // Capture keeps the moves and the release coming to the panel when the pointer leaves it.
    ClientPanel().SetMouseCapture(true);
    // The capture changes on the way cleared the pressed button: the release must still reach the page.
    SetStatus(Status() | kpsLeftDown);
    StartMove(p);
    if (!mover_) {
      selector_ = std::make_unique<TReportSelector>(this, p);
      ClientPanel().Canvas().DrawFocusRect(selector_->Normalized());
    }
    return;
  }
  PlainClick(hit, shift, p);
}

void TKxReportPageCustom::MouseMove(TShiftState shift, int x, int y) {
  TKxScrollPanel::MouseMove(shift, x, y);
  const TPoint p = ToClientPanel({x, y});
  // While a band or a mover follows the mouse only a captured item takes it: no hit test per step.
  TKxReportItem* hit = selector_ || mover_ ? nullptr : HitTest(p);
  if (ItemTakesMouse(hit)) {
    TKxReportItem* item = captured_ ? captured_ : hit;
    // The button is only filler here, as ForwardMouse does not pass it on for a move.
    ForwardMouse(item, 1, mbLeft, shift, p);
    if (!mover_) {
      lastCursor_ = ReportItemCursor(item->Cursor());
      ClientPanel().SetCursor(lastCursor_);
    }
    return;
  }
  if (selector_) {
    TCanvas& c = ClientPanel().Canvas();
    // A focus rectangle is drawn by XOR, so drawing the old band again erases it; this must come
    // before Current changes.
    c.DrawFocusRect(selector_->Normalized());
    selector_->Current = p;
    c.DrawFocusRect(selector_->Normalized());
    return;
  }
  if (mover_) {
    TRect area;
    // The area gathers the frames before and after the step, so the copy from the buffer both
    // removes the old ones and shows the new ones.
    for (const auto& r : mover_->Records()) area = UnionRect(area, MoverFrame(*this, r.Current));
    DrawMoverFrames();
    mover_->Update(p);
    DrawMoverFrames();
    for (const auto& r : mover_->Records()) area = UnionRect(area, MoverFrame(*this, r.Current));
    if (DoubleBuffering && buffer_ && !buffer_->Empty())
      ClientPanel().Canvas().CopyRect(area.Inflate(1, 1), buffer_->Canvas(), area.Inflate(1, 1));
    SetStatusText(MoverStatus(mover_->Records().front().Current));
    return;
  }
  if (!hit) {
    HideHint();
    lastCursor_ = crDefault;
    ClientPanel().SetCursor(lastCursor_);
    return;
  }
  ShowHint(ItemHint(hit->GetAbsoluteRect()), p);
  TKxReportItem* selected = SelectedAncestorOrSelf(hit);
  // The code is the same set of edge bits the mover uses: 3 (left, top) and 12 (right, bottom) lie
  // on one diagonal, 6 (top, right) and 9 (left, bottom) on the other.
  const uint8_t code = selected ? selected->HandleAt(p) : 0;
  switch (code) {
    case 1: case 4: lastCursor_ = crSizeWE; break;
    case 2: case 8: lastCursor_ = crSizeNS; break;
    case 3: case 12: lastCursor_ = crSizeNWSE; break;
    case 6: case 9: lastCursor_ = crSizeNESW; break;
    default:
      // Off the handles, a movable selected item shows the move cursor, since a drag from there
      // moves it whole.
      lastCursor_ = selected && selected->Movable ? crSizeAll : ReportItemCursor(hit->Cursor());
      break;
  }
  ClientPanel().SetCursor(lastCursor_);
}

void TKxReportPageCustom::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // The page runs its own clicks (an item's below, its own on empty space with the point in 0.1 mm): the
  // panel's click on every release would run the page's as well, and a right click on an item opened
  // the page's design menu before the item's.
  const bool noClick = (Status() & kpsNoClick) != 0;
  SetStatus(Status() | kpsNoClick);
  TKxScrollPanel::MouseUp(button, shift, x, y);
  // The flag is cleared only if it was not set before this release, so a caller's own setting
  // survives.
  if (!noClick) SetStatus(Status() & ~kpsNoClick);
  const TPoint p = ToClientPanel({x, y});
  if (ClientPanel().MouseCapture()) ClientPanel().SetMouseCapture(false);
  TRect band;
  const bool hadBand = selector_ != nullptr;
  if (selector_) {
    // The band is erased and dropped before any item or click handler runs; the copy in band
    // serves the selection below.
    band = selector_->Normalized();
    ClientPanel().Canvas().DrawFocusRect(band);
    selector_.reset();
  }
  TKxReportItem* hit = HitTest(p);
  if (ItemTakesMouse(hit)) {
    ForwardMouse(captured_ ? captured_ : hit, 2, button, shift, p);
    return;
  }
  if (button == mbRight) {
    RightClick(hit, shift, p);
    return;
  }
  if (hadBand) SelectInRect(band);
  if (mover_) ApplyMove(p);
}

// ---- keys and double clicks

void TKxReportPageCustom::WndProc(TMessage& m) {
  TKxScrollPanel::WndProc(m);
  // The selection is checked after the panel has handled the message, as front() needs at least
  // one item.
  if (m.Msg >= WM_KEYFIRST && m.Msg <= WM_KEYLAST && !selection_.empty() &&
      (m.Msg == WM_KEYDOWN || m.Msg == WM_SYSKEYDOWN)) {
    // Alt held makes the key a system key; both reach the item as a key press.
    uint16_t key = static_cast<uint16_t>(m.WParam);
    selection_.front()->KeyDown(key, GetShiftState());
  }
}

void TKxReportPageCustom::DblClick(const TKxClickRecord& click) {
  TKxScrollPanel::DblClick(click);
  // The click's point is converted to the client panel, the coordinates HitTest and MakeClick
  // expect.
  const TPoint p = ToClientPanel(click.Point);
  if (TKxReportItem* hit = HitTest(p)) hit->DblClick(MakeClick(hit, click.Button, click.Shift, p));
}

}  // namespace kx
