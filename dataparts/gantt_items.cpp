// Elements of Gantt rows: the band's geometry, painting and dragging, and the rows that route the mouse
// to their elements.
#include "dataparts/gantt_items.h"

#include <algorithm>
#include <cmath>

#include "dataparts/gantt_panel.h"
#include "dataparts/gantt_tree.h"
#include "foundation/sys_log.h"
#include "foundation/utilities.h"
#include "platform/ui/application.h"

namespace kx {

using namespace platform;

namespace {

const TSysLog& Log() {
  static const TSysLog log("KxGanttCtrl");
  return log;
}

// Rectangles are limited to a few pixels around the clip before they are drawn: nothing far outside
// reaches the drawing code, and edges cut off this way stay out of sight.
TRect LimitToClip(const TRect& r, const TRect& clip) {
  const TRect bound = clip.Inflate(4, 4);
  return {std::clamp(r.Left, bound.Left, bound.Right), std::clamp(r.Top, bound.Top, bound.Bottom),
          std::clamp(r.Right, bound.Left, bound.Right), std::clamp(r.Bottom, bound.Top, bound.Bottom)};
}

int32_t AddLimited(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(a + b, -kScalePixelLimit, kScalePixelLimit));
}

}  // namespace

// ---- element

TKxGanttItemElemCustom::TKxGanttItemElemCustom(TKxGanttTreeItem* row) : row_(row) {}

TKxGanttItemElemCustom::~TKxGanttItemElemCustom() {
  if (TKxGanttPanel* panel = Panel()) panel->ElementGone(this);
  if (row_) row_->ElementGone(this);
}

TKxGanttPanel* TKxGanttItemElemCustom::Panel() const { return row_ ? row_->GanttPanel() : nullptr; }

void TKxGanttItemElemCustom::MouseDown(TMouseButton, TShiftState, int, int) {}
void TKxGanttItemElemCustom::MouseMove(TShiftState, int, int) {}
void TKxGanttItemElemCustom::MouseUp(TMouseButton, TShiftState, int, int) {}

void TKxGanttItemElemCustom::Invalidate() {
  TKxGanttPanel* panel = Panel();
  if (!panel) return;
  if (!painted_.IsEmpty()) panel->InvalidateChart(painted_);
  TRect bounds;
  GetBounds(panel->MeasureCanvas(), bounds);
  if (!bounds.IsEmpty()) panel->InvalidateChart(bounds);
}

// ---- band

TKxGanttBand::TKxGanttBand(TKxGanttTreeItem* row) : TKxGanttItemElemCustom(row), label_(std::make_unique<TKxTextContainer>()) {
  label_->BeginUpdate();
  label_->SetOwnedFont(std::make_unique<TFont>());
  label_->SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter | tsEllipsis);
  label_->EndUpdate();
  label_->OnChange = [this](TObject*) { Invalidate(); };
}

TKxGanttBand::~TKxGanttBand() {
  *alive_ = false;
  label_->OnChange = nullptr;
}

void TKxGanttBand::SetEndDate(double date) {
  if (date == end_) return;
  end_ = date;
  Invalidate();
}

void TKxGanttBand::SetStartDate(double date) {
  if (date == start_) return;
  start_ = date;
  Invalidate();
}

void TKxGanttBand::SetColor(TColor colour) {
  if (colour == color_) return;
  color_ = colour;
  Invalidate();
}

void TKxGanttBand::SetVerticalRange(int32_t topPercent, int32_t bottomPercent) {
  if (topPercent == top_ && bottomPercent == bottom_) return;
  top_ = topPercent;
  bottom_ = bottomPercent;
  Invalidate();
}

void TKxGanttBand::SetLabelPlace(uint8_t place) {
  if (place == labelPlace_) return;
  labelPlace_ = place;
  Invalidate();
}

void TKxGanttBand::SetShowLabel(bool show) {
  if (show == showLabel_) return;
  showLabel_ = show;
  Invalidate();
}

void TKxGanttBand::SetShowBand(bool show) {
  if (show == showBand_) return;
  showBand_ = show;
  Invalidate();
}

void TKxGanttBand::SetHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  Invalidate();
}

void TKxGanttBand::GetRect(TRect& rect) {
  TKxGanttTreeItem* row = Row();
  TSize size;
  if (row) row->GetSize(size);
  const int64_t h = std::max(size.cy, 0);
  int64_t top, bottom;
  if (top_ == 0 && bottom_ == 0) {
    // Automatic: each element of the row in a lane of 75 % of its share, 2 pixels apart, the lanes
    // centred as a block.
    const int64_t n = row ? std::max(row->ElementCount(), 1) : 1;
    const int64_t laneHeight = static_cast<int64_t>(static_cast<double>(h) / n * 0.75);
    const int64_t gaps = std::max<int64_t>(2 * n - 2, 0);
    top = (h - laneHeight * n - gaps) / 2 + (laneHeight + 2) * Index;
    bottom = top + laneHeight;
  } else {
    top = static_cast<int64_t>(static_cast<double>(h) * top_ / 100.0);
    bottom = static_cast<int64_t>(static_cast<double>(h) * bottom_ / 100.0);
  }
  top = std::clamp<int64_t>(top, -kScalePixelLimit, kScalePixelLimit);
  bottom = std::clamp<int64_t>(bottom, -kScalePixelLimit, kScalePixelLimit);
  if (bottom <= top) bottom = top + 1;
  rect.Top = static_cast<int32_t>(top);
  rect.Bottom = static_cast<int32_t>(bottom);
  if (TKxGanttPanel* panel = Panel()) {
    rect.Left = panel->LowerScale().DateToX(start_);
    rect.Right = panel->LowerScale().DateToX(end_);
  } else {
    rect.Left = rect.Right = 0;
  }
}

TRect TKxGanttBand::PanelRect() {
  TRect r;
  GetRect(r);
  if (r.Right < r.Left) std::swap(r.Left, r.Right);  // an end before the start: drawn between the two
  TRect chart;
  if (TKxGanttPanel* panel = Panel(); panel && Row()) chart = panel->ChartRectOf(Row());
  return {AddLimited(r.Left, chart.Left), AddLimited(r.Top, chart.Top), AddLimited(r.Right, chart.Left),
          AddLimited(r.Bottom, chart.Top)};
}

// The label's own font (the band's, assigned from its options at the plain resolution) is drawn at the
// chart's: at twice the screen's scale the label grows with the rows and the scale texts. Quietly: the
// chart is being painted or measured.
namespace {
void FollowPanelResolution(TKxGanttBand& band) {
  TKxGanttPanel* panel = band.Panel();
  TKxTextContainer& label = band.Label();
  TFont* font = label.Font();
  if (!panel || !font) return;
  const int ppi = panel->Font().PixelsPerInch();
  if (font->PixelsPerInch() == ppi) return;
  auto onChange = std::move(label.OnChange);
  label.OnChange = nullptr;
  font->SetPixelsPerInch(ppi);
  label.OnChange = std::move(onChange);
}
}  // namespace

TRect TKxGanttBand::LabelRect(TCanvas& canvas, const TRect& panelRect) {
  if (!showLabel_ || label_->IsEmpty()) return {};
  FollowPanelResolution(*this);
  TSize text;
  label_->GetTextSize(canvas, text);
  const TRect& b = label_->Borders();
  const int32_t w = text.cx + b.Left + b.Right, h = text.cy + b.Top + b.Bottom;
  const int32_t top = panelRect.Top + (panelRect.Height() - h) / 2;
  switch (labelPlace_) {
    case kGanttLabelLeft: return {AddLimited(panelRect.Left, -w), top, panelRect.Left, top + h};
    case kGanttLabelInside: return panelRect;
    default: return {panelRect.Right, top, AddLimited(panelRect.Right, w), top + h};
  }
}

void TKxGanttBand::GetBounds(TCanvas& canvas, TRect& rect) {
  const TRect band = PanelRect();
  rect = UnionRect(band, LabelRect(canvas, band));
}

void TKxGanttBand::Paint(TCanvas& canvas, const TRect& clip) {
  painted_ = {};
  const TRect band = PanelRect();
  if (showBand_ && RectsMeet(band, clip)) {
    const TColor fill = highlighted_ ? ShiftColor(ColorToRGB(color_), 20) : ColorToRGB(color_);
    const TRect r = LimitToClip(band, clip);
    canvas.Brush().SetColor(fill);
    canvas.FillRect(r);
    if (band.Width() > 3 && band.Height() > 3) {
      // A raised edge: light along the left and top, dark along the right and bottom.
      canvas.Pen().SetColor(ShiftColor(fill, 150));
      canvas.MoveTo(r.Left + 1, r.Bottom - 2);
      canvas.LineTo(r.Left + 1, r.Top + 1);
      canvas.LineTo(r.Right - 2, r.Top + 1);
      canvas.Pen().SetColor(ShiftColor(fill, -100));
      canvas.LineTo(r.Right - 2, r.Bottom - 2);
      canvas.LineTo(r.Left + 1, r.Bottom - 2);
    }
  }
  const TRect label = LabelRect(canvas, band);
  if (!label.IsEmpty() && RectsMeet(label, clip)) {
    canvas.Brush().SetStyle(bsClear);
    label_->Draw(canvas, label);
    canvas.Brush().SetStyle(bsSolid);
  }
  // What was painted, label included, is what a later change must repaint.
  painted_ = UnionRect(band, label);
}

// ---- band: dragging

uint8_t TKxGanttBand::ZoneAt(int x) {
  TRect r;
  GetRect(r);
  if (r.Right < r.Left) std::swap(r.Left, r.Right);
  if (x < static_cast<int64_t>(r.Left) + kGanttEdgeZone) return kGanttMoveLeft;
  if (x >= static_cast<int64_t>(r.Right) - kGanttEdgeZone) return kGanttMoveRight;
  return kGanttMoveBoth;
}

void TKxGanttBand::TakeCapture() {
  if (captureCount_++ > 0) return;
  if (TKxGanttTreeItem* row = Row()) {
    row->SetCaptureElement(this);
    if (TKxGanttPanel* panel = Panel()) panel->SetCaptureRow(row);
  }
}

void TKxGanttBand::ReleaseCapture() {
  if (captureCount_ == 0) return;
  if (--captureCount_ > 0) return;
  TKxGanttTreeItem* row = Row();
  if (row && row->CaptureElement() == this) row->SetCaptureElement(nullptr);
  if (TKxGanttPanel* panel = Panel(); panel && panel->CaptureRow() == row) {
    panel->SetCaptureRow(nullptr);
    if (panel->MouseCapture()) panel->SetMouseCapture(false);
  }
}

TRect TKxGanttBand::DragRectAt(int x) {
  TRect r = PanelRect();
  const int64_t dx = static_cast<int64_t>(x) - dragOriginX_;
  if (dragMode_ & kGanttMoveLeft) r.Left = AddLimited(r.Left, dx);
  if (dragMode_ & kGanttMoveRight) r.Right = AddLimited(r.Right, dx);
  return r;
}

void TKxGanttBand::SetDragRect(const TRect& r) {
  TKxGanttPanel* panel = Panel();
  // The old rectangle is erased and the new one drawn by the panel's next paint.
  if (panel && !dragRect_.IsEmpty()) panel->InvalidateChart(dragRect_);
  dragRect_ = r;
  if (panel && !dragRect_.IsEmpty()) panel->InvalidateChart(dragRect_);
}

void TKxGanttBand::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TakeCapture();
  if (button != mbLeft || dragMode_ != 0 || AllowedMoves == 0) return;
  TKxGanttPanel* panel = Panel();
  if (!panel) return;
  const TPoint screen = panel->ClientPanel().ClientToScreen(TPoint{x + Row()->ChartRect.Left, y + Row()->ChartRect.Top});
  const std::shared_ptr<bool> alive = alive_;
  if (!platform::DragDetect(panel, screen)) {
    // The release was taken by the drag detection: it is handled now, and changes no date.
    if (*alive) MouseUp(button, shift, x, y);
    return;
  }
  if (!*alive) return;
  // The detection took the capture (and with it the panel's pressed mark): both come back, so that
  // the moves and the release reach the panel wherever the mouse goes, and the release ends the press.
  panel->SetMouseCapture(true);
  panel->SetStatus(panel->Status() | kpsLeftDown);
  const uint8_t mode = ZoneAt(x) & AllowedMoves;
  if (mode == 0) return;
  dragMode_ = mode;
  dragOriginX_ = x;
  dragOriginY_ = y;
  SetDragRect(PanelRect());
}

void TKxGanttBand::MouseMove(TShiftState, int x, int) {
  TKxGanttPanel* panel = Panel();
  const uint8_t zone = dragMode_ != 0 ? dragMode_ : ZoneAt(x) & AllowedMoves;
  if (panel) {
    panel->SetCursorKind(zone == kGanttMoveBoth                               ? kGanttCursorMove
                         : zone == kGanttMoveLeft || zone == kGanttMoveRight ? kGanttCursorSizeWE
                                                                             : kGanttCursorNormal);
  }
  if (dragMode_ != 0) SetDragRect(DragRectAt(x));
}

void TKxGanttBand::MouseUp(TMouseButton, TShiftState, int x, int) {
  const std::shared_ptr<bool> alive = alive_;
  if (dragMode_ != 0) {
    // The drag ends where the button was let go (the last move before it may have been taken by the
    // drag detection).
    const TRect r = DragRectAt(x);
    const uint8_t mode = dragMode_;
    SetDragRect({});
    dragRect_ = r;
    FinishDrag(mode);
    if (!*alive) return;
    dragRect_ = {};
    dragMode_ = 0;
  }
  ReleaseCapture();
}

void TKxGanttBand::FinishDrag(uint8_t mode) {
  TKxGanttPanel* panel = Panel();
  if (panel) {
    const double start = panel->PanelXToDate(dragRect_.Left);
    const double end = panel->PanelXToDate(dragRect_.Right);
    if (mode == kGanttMoveBoth) {
      // The whole band moves: it keeps its length exactly.
      const double length = end_ - start_;
      SetStartDate(start);
      SetEndDate(start + length);
    } else if (mode & kGanttMoveLeft) {
      SetStartDate(start);
    } else if (mode & kGanttMoveRight) {
      SetEndDate(end);
    }
  }
  if (!OnMoved) return;
  try {
    OnMoved(this, mode);
  } catch (const std::exception& e) {
    // The drag is over whatever the handler did; its error goes to the log only.
    Log().Write(std::string("OnMoved: ") + e.what());
  }
}

// ---- row

TKxGanttTreeItem::~TKxGanttTreeItem() {
  if (TKxGanttPanel* panel = GanttPanel()) panel->RowGone(this);
  ClearElements();
}

TKxGanttPanel* TKxGanttTreeItem::GanttPanel() const {
  auto* tree = dynamic_cast<TKxGanttTree*>(Tree());
  return tree ? tree->GanttPanel() : nullptr;
}

TKxGanttItemElemCustom* TKxGanttTreeItem::GetElement(int32_t index) const {
  return index >= 0 && index < ElementCount() ? elements_[static_cast<std::size_t>(index)].get() : nullptr;
}

void TKxGanttTreeItem::SetElement(int32_t index, std::unique_ptr<TKxGanttItemElemCustom> element) {
  if (index < 0) return;
  if (static_cast<std::size_t>(index) >= elements_.size()) elements_.resize(static_cast<std::size_t>(index) + 1);
  if (element) element->Index = index;
  // The old element leaves before it is freed (its destructor tells the row and the panel).
  std::unique_ptr<TKxGanttItemElemCustom> old = std::move(elements_[static_cast<std::size_t>(index)]);
  elements_[static_cast<std::size_t>(index)] = std::move(element);
  old.reset();
  if (TKxGanttPanel* panel = GanttPanel()) panel->InvalidateChart(panel->ChartRectOf(this));
}

TKxGanttBand* TKxGanttTreeItem::AddBand() {
  auto band = std::make_unique<TKxGanttBand>(this);
  TKxGanttBand* b = band.get();
  SetElement(ElementCount(), std::move(band));
  return b;
}

void TKxGanttTreeItem::ClearElements() {
  while (!elements_.empty()) {
    std::unique_ptr<TKxGanttItemElemCustom> last = std::move(elements_.back());
    elements_.pop_back();
    last.reset();
  }
  hover_ = capture_ = nullptr;
}

void TKxGanttTreeItem::ElementGone(TKxGanttItemElemCustom* element) {
  if (hover_ == element) hover_ = nullptr;
  if (capture_ == element) capture_ = nullptr;
}

TKxGanttItemElemCustom* TKxGanttTreeItem::ElementAt(TPoint point) {
  if (capture_) return capture_;
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    TKxGanttItemElemCustom* e = it->get();
    if (!e || e->MouseTransparent) continue;
    TRect r;
    e->GetRect(r);
    if (r.Right < r.Left) std::swap(r.Left, r.Right);
    if (r.Contains(point)) return e;
  }
  return nullptr;
}

void TKxGanttTreeItem::SetHover(TKxGanttItemElemCustom* element) {
  if (element == hover_) return;
  TKxGanttItemElemCustom* old = hover_;
  hover_ = element;
  if (old) old->MouseLeave();
  if (element) element->MouseEnter();
}

void TKxGanttTreeItem::RowMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxGanttItemElemCustom* e = ElementAt({x, y});
  if (!e) return;
  if (e->Is<TKxGanttBand>())
    if (TKxGanttPanel* panel = GanttPanel()) panel->SetFocusedElement(e);
  e->MouseDown(button, shift, x, y);
}

void TKxGanttTreeItem::RowMouseMove(TShiftState shift, int x, int y) {
  TKxGanttItemElemCustom* e = ElementAt({x, y});
  if (!capture_) SetHover(e);
  if (e) e->MouseMove(shift, x, y);
}

void TKxGanttTreeItem::RowMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (TKxGanttItemElemCustom* e = ElementAt({x, y})) e->MouseUp(button, shift, x, y);
}

void TKxGanttTreeItem::RowMouseLeave() {
  if (!capture_) SetHover(nullptr);
}

void TKxGanttTreeItem::PaintElements(TCanvas& canvas, const TRect& clip) {
  for (std::size_t i = 0; i < elements_.size(); ++i)
    if (TKxGanttItemElemCustom* e = elements_[i].get()) e->Paint(canvas, clip);
}

}  // namespace kx
