// The Gantt chart panel: settings and layout, positions, painting, the mouse and the marker drag.
#include "dataparts/gantt_panel.h"

#include <algorithm>
#include <cmath>

#include "controls/kx_cursor.h"
#include "controls/kx_tree.h"
#include "controls/skins.h"
#include "dataparts/gantt_items.h"
#include "dataparts/gantt_tree.h"
#include "foundation/utilities.h"
#include "objmodel/om_forms.h"
#include "platform/ui/application.h"
#include "platform/ui/control_host.h"

namespace kx {

using namespace platform;

namespace {

// Client-panel x positions handed to the drawing code stay within this distance of 0.
constexpr int64_t kDrawLimit = 1 << 24;
// A header row never draws more cells than this, whatever the scales answer.
constexpr int64_t kMaxHeaderCells = 100000;

// The sum is formed in 64 bits and then clamped, so a position near the end of the range stays
// there instead of wrapping: INT32_MAX plus 5 gives INT32_MAX.
int32_t AddClamped(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(a) + b, INT32_MIN, INT32_MAX));
}

// Climbs from the item through its parents. An item counts as part of its own subtree, and a null
// item is in none.
bool InSubtree(const TKxCustomTreeItem* item, const TKxCustomTreeItem* root) {
  for (const TKxCustomTreeItem* p = item; p; p = p->GetParentItem())
    if (p == root) return true;
  return false;
}

// Three nested dotted rectangles, each limited to a little more than the area so that no edge far
// outside is walked and cut edges stay out of sight.
void DrawDragFrame(TCanvas& canvas, const TRect& r, const TRect& area) {
  const TRect bound = area.Inflate(3, 3);
  for (int i = 0; i < 3; ++i) {
    // Each pass shrinks the frame by one more pixel on every side: a rectangle from 100 to 200 is
    // drawn at 100 to 200, 101 to 199 and 102 to 198.
    const TRect q = r.Inflate(-i, -i);
    const TRect limited{std::clamp(q.Left, bound.Left, bound.Right), std::clamp(q.Top, bound.Top, bound.Bottom),
                        std::clamp(q.Right, bound.Left, bound.Right), std::clamp(q.Bottom, bound.Top, bound.Bottom)};
    if (!limited.IsEmpty()) canvas.DrawFocusRect(limited);
  }
}

}  // namespace

TKxGanttPanel::TKxGanttPanel(TComponent* owner)
    : TKxCustomScrollPanel(owner), end_(ScaleDate(2008, 3, 5)), start_(ScaleDate(2007, 6, 1)) {
  CreateScalePair(tsDays, upper_, lower_);
  SetOptions(Options() | kpoFocusable);
  ClientPanel().DoubleBuffered = true;
  ClientPanel().SetParentFont(true);
  // The marker and the grid lines run to the bottom: a new height repaints everything.
  ClientPanel().SetOptions(ClientPanel().Options() | kpoFullRepaintOnResize);
  // The client area shows the chart's cursor kind while one is set, and tells the chart when the mouse
  // leaves it.
  ClientPanel().SetMessageHook([this](TMessage& m) {
    if (m.Msg == CM_MOUSELEAVE) {
      // The mouse has left the chart: the row under it (and its element) hears of it.
      if (hoverRow_) hoverRow_->RowMouseLeave();
      hoverRow_ = nullptr;
      return false;
    }
    if (m.Msg != WM_SETCURSOR || cursorKind_ == kGanttCursorNormal) return false;
    ApplyCursor();
    m.Result = 1;
    return true;
  });
}

TKxGanttPanel::~TKxGanttPanel() {
  // The hook and the autoscroll timer both hold this panel's pointer, so they go first. The tree
  // then loses its pointer back to the panel, which it would otherwise go on using.
  ClientPanel().SetMessageHook(nullptr);
  autoscroll_.reset();
  if (tree_) tree_->panel_ = nullptr;
  tree_ = nullptr;
}

// ---- settings

void TKxGanttPanel::SetScalePreset(int preset) {
  // The preset number is stored only when a pair of scales was made for it; an unknown preset
  // keeps the old number.
  if (CreateScalePair(preset, upper_, lower_)) {
    preset_ = static_cast<uint8_t>(preset);
    InvalidateLayout();
  }
  InvalidateContent();
}

void TKxGanttPanel::SetUpperScale(std::unique_ptr<TScaleInfo> scale) {
  // A null scale is refused because layout, painting and position code use both scales without a
  // check.
  if (!scale) return;
  upper_ = std::move(scale);
  InvalidateLayout();
}

void TKxGanttPanel::SetLowerScale(std::unique_ptr<TScaleInfo> scale) {
  if (!scale) return;
  lower_ = std::move(scale);
  InvalidateLayout();
}

void TKxGanttPanel::SetStartDate(double date) {
  // The date is brought into the valid range before the comparison, so that it is compared in the
  // form in which it would be stored.
  date = SaneScaleDate(date);
  if (date == start_) return;
  start_ = date;
  InvalidateLayout();
}

void TKxGanttPanel::SetEndDate(double date) {
  date = SaneScaleDate(date);
  if (date == end_) return;
  end_ = date;
  InvalidateLayout();
}

void TKxGanttPanel::SetCurrentDate(double date) {
  date = SaneScaleDate(date);
  if (date == current_) return;
  // MarkerRect works from current_, so the marker is invalidated on both sides of the assignment:
  // first where it stands, then where it will stand. The event follows once the new date is in
  // place.
  InvalidateMarker();
  current_ = date;
  InvalidateMarker();
  if (OnCurrentDateChanged) OnCurrentDateChanged(this);
}

void TKxGanttPanel::SetCurDateColor(TColor colour) {
  if (colour == markerColour_) return;
  markerColour_ = colour;
  InvalidateMarker();
}

void TKxGanttPanel::SetStripedRows(bool striped) {
  if (striped == striped_) return;
  striped_ = striped;
  InvalidateContent();
}

void TKxGanttPanel::SetHeaderHeight(int32_t pixels) {
  pixels = std::clamp(pixels, 0, 10000);
  if (pixels == headerHeight_) return;
  headerHeight_ = pixels;
  InvalidateContent();
  // The header height takes no part in the scales, so the layout stays valid and only the bars are
  // set again.
  if (layoutValid_) UpdateScrollBars();
}

void TKxGanttPanel::SetMarkerMovable(bool movable) { markerMovable_ = movable; }

// ---- layout and positions

void TKxGanttPanel::InvalidateLayout() {
  // Nothing is computed here. The scales are worked out by the next call that needs them, through
  // EnsureLayout, so several settings changed in a row cost one calculation.
  layoutValid_ = false;
  InvalidateContent();
  RequestScrollBarUpdate();
}

TCanvas& TKxGanttPanel::MeasureCanvas() {
  TCanvas& c = ClientPanel().Canvas();
  c.SetFont(Font());
  return c;
}

void TKxGanttPanel::EnsureLayout() {
  // Every conversion between dates and pixels comes through here first. The scales get the canvas
  // and the date range before Recalc, and the shared resolution is set only after both have worked
  // out their own.
  if (layoutValid_) return;
  TCanvas& canvas = MeasureCanvas();
  for (TScaleInfo* s : {upper_.get(), lower_.get()}) {
    s->Canvas = &canvas;
    s->StartDate = start_;
    s->EndDate = end_;
    s->Recalc();
  }
  // The coarser row takes the finer row's resolution: its cells are whole multiples of the finer ones.
  const double pixels = std::max(upper_->DayPixels(), lower_->DayPixels());
  // The larger of the two resolutions wins: with 3 pixels a day above and 18 below, both rows use
  // 18, and a date falls on the same x in either row.
  upper_->SetDayPixels(pixels);
  lower_->SetDayPixels(pixels);
  // The flag must be set before UpdateScrollBars is called: that method calls EnsureLayout while
  // the layout is invalid, and the two would otherwise call each other without end.
  layoutValid_ = true;
  // Inside a paint the bars (whose changes may resize the client area) are set right after it.
  if (painting_) RequestScrollBarUpdate();
  else UpdateScrollBars();
}

void TKxGanttPanel::UpdateScrollBars() {
  if (!layoutValid_) {
    EnsureLayout();  // computes the scales, then comes back here
    return;
  }
  TKxCustomScrollBar& bar = HorzScrollBar();
  // The scrollable width is the scale plus a margin at both ends, added in 64 bits and then
  // limited. A scale of 1000 pixels with a margin of 20 gives 1040.
  const int64_t range = static_cast<int64_t>(lower_->TotalWidth()) + 2 * static_cast<int64_t>(margin_);
  const int32_t page = std::max(ClientPanel().GetContentRect().Width(), 0);
  bar.SetMax(static_cast<int32_t>(std::min<int64_t>(range, kScalePixelLimit)));
  bar.SetPageSize(page);
  int32_t left = 0, right = 0;
  lower_->CellRange(0, left, right);
  // One line step is the width of the first lower cell, and at least 1 so that a step moves even
  // when that cell has no width. Autoscroll and the wheel move by this step too.
  bar.SetLineStep(std::max(right - left, 1));
  if (!ScrollBarsManaged) bar.SetVisible(bar.PageSize() < bar.Max());
  if (OnLayoutChanged) OnLayoutChanged(this);
}

// The scale pixel at the left edge of the content area. It is negative while the bar stands inside
// the left margin: position 0 with a margin of 20 gives -20.
int32_t TKxGanttPanel::ScrollOffset() { return HorzScrollBar().Position() - margin_; }

// With the content starting at 0 and a scroll offset of 100, scale pixel 250 lands on panel x 150.
// The result is limited because a long scale can put a date far outside what the drawing code
// should receive.
int32_t TKxGanttPanel::ScaleToPanelX(int32_t scaleX) {
  const int64_t x = static_cast<int64_t>(scaleX) - ScrollOffset() + ClientPanel().GetContentRect().Left;
  return static_cast<int32_t>(std::clamp(x, -kDrawLimit, kDrawLimit));
}

int32_t TKxGanttPanel::DateToPanelX(double date) {
  EnsureLayout();
  return ScaleToPanelX(lower_->DateToX(date));
}

double TKxGanttPanel::PanelXToDate(int32_t x) {
  EnsureLayout();
  // The reverse of ScaleToPanelX: panel x 150 at offset 100 becomes scale pixel 250. The sum is
  // made in double, so it can't overflow.
  return lower_->XToDate(static_cast<double>(ScrollOffset()) + x - ClientPanel().GetContentRect().Left);
}

void TKxGanttPanel::ScrollToDate(double date) {
  EnsureLayout();
  // Adding the margin cancels the one ScrollOffset subtracts, which brings the date to the left
  // edge as far as the bar's range allows.
  HorzScrollBar().SetPosition(AddClamped(lower_->DateToX(date), margin_));
}

double TKxGanttPanel::GetLeftDate() {
  EnsureLayout();
  return lower_->XToDate(ScrollOffset());
}

double TKxGanttPanel::ClampToRange(double date) const {
  // The range may be set with its end before its start, and std::clamp needs ordered bounds, hence
  // the minimum and maximum.
  return std::clamp(SaneScaleDate(date), std::min(start_, end_), std::max(start_, end_));
}

TRect TKxGanttPanel::RowsArea() {
  TRect r = ClientPanel().GetContentRect();
  // A header taller than the client area leaves an empty rows area, not one with its top below its
  // bottom.
  r.Top = std::min(r.Bottom, r.Top + headerHeight_);
  return r;
}

TRect TKxGanttPanel::MarkerRect() {
  const TRect rows = RowsArea();
  // During a drag the marker stands at dragDate_ while current_ keeps the old date. Code that
  // changes either date, or ends the drag, must therefore invalidate the marker before and after.
  // The rectangle is 5 pixels wide, with the date's pixel in the middle.
  const int32_t x = DateToPanelX(markerDragging_ ? dragDate_ : current_);
  return {x - 2, rows.Top, x + 3, rows.Bottom};
}

void TKxGanttPanel::InvalidateMarker() {
  if (!HandleAllocated()) return;
  InvalidateChart(MarkerRect());
}

void TKxGanttPanel::InvalidateChart(const TRect& rect) {
  if (!HandleAllocated()) return;
  const TRect r = IntersectRect(rect, ClientPanel().GetContentRect());
  if (!r.IsEmpty()) InvalidateContentRect(r);
}

// Left and right come from the scale, top and bottom from the tree, shifted by the difference
// between the two rows areas: an item at 60 in a tree whose rows start at 20 lands at 80 when the
// chart's rows start at 40. A row for which the tree has no rectangle gives an empty one.
TRect TKxGanttPanel::ChartRectOf(TKxCustomTreeItem* row) {
  if (!tree_ || !row) return {};
  const TRect item = tree_->ItemRect(row);
  if (item.IsEmpty()) return {};
  EnsureLayout();
  const int64_t top = static_cast<int64_t>(RowsArea().Top) + item.Top - tree_->RowsArea().Top;
  const int32_t left = ScaleToPanelX(0);
  const int64_t right = static_cast<int64_t>(left) + lower_->TotalWidth();
  auto limit = [](int64_t v) { return static_cast<int32_t>(std::clamp(v, -kDrawLimit, kDrawLimit)); };
  return {left, limit(top), limit(right), limit(top + item.Height())};
}

TKxGanttTreeItem* TKxGanttPanel::GetRowAt(TPoint point) {
  if (!tree_) return nullptr;
  // A chart rectangle is only as wide as the scale, so a point in the margins beside it hits no
  // row.
  for (TKxCustomTreeItem* item : tree_->GetShownRows())
    if (auto* row = dynamic_cast<TKxGanttTreeItem*>(item); row && ChartRectOf(row).Contains(point)) return row;
  return nullptr;
}

// Start and end are searched separately, and a date of 0 counts as not set: bands 10 to 20 and 0
// to 35 give 10 to 35. A side for which no date is found becomes the current time, so both
// arguments are always written.
void TKxGanttPanel::GetBandsRange(double& start, double& end) {
  bool haveStart = false, haveEnd = false;
  if (tree_)
    for (TKxCustomTreeItem* item : tree_->GetShownItems()) {
      auto* row = dynamic_cast<TKxGanttTreeItem*>(item);
      if (!row) continue;
      for (int32_t i = 0; i < row->ElementCount(); ++i) {
        auto* band = dynamic_cast<TKxGanttBand*>(row->GetElement(i));
        if (!band) continue;
        if (band->StartDate() != 0 && (!haveStart || band->StartDate() < start)) {
          start = band->StartDate();
          haveStart = true;
        }
        if (band->EndDate() != 0 && (!haveEnd || band->EndDate() > end)) {
          end = band->EndDate();
          haveEnd = true;
        }
      }
    }
  if (!haveStart) start = NowAsDateTime();
  if (!haveEnd) end = NowAsDateTime();
}

// ---- the tree

void TKxGanttPanel::BindTree(TKxGanttTree* tree) {
  if (tree == tree_) return;
  if (tree_) tree_->panel_ = nullptr;
  // These pointers belong to rows and elements of the old tree and must not outlive the binding.
  hoverRow_ = captureRow_ = nullptr;
  focused_ = nullptr;
  tree_ = tree;
  if (tree_) {
    // Panel and tree point at each other one to one. A tree taken from another panel is removed
    // from that panel before it gets its new pointer.
    if (tree_->panel_ && tree_->panel_ != this) tree_->panel_->tree_ = nullptr;
    tree_->panel_ = this;
    rowsOffset_ = tree_->VertScrollBar().Position();
  }
  InvalidateContent();
}

void TKxGanttPanel::TreeChanged() {
  // The row is told before it is forgotten, so that its highlighted element gets MouseLeave.
  // RowGone has already dropped the pointer if that row was freed.
  if (hoverRow_) hoverRow_->RowMouseLeave();
  hoverRow_ = nullptr;
  focused_ = nullptr;
  InvalidateContent();
  if (tree_) rowsOffset_ = tree_->VertScrollBar().Position();
}

void TKxGanttPanel::TreeScrolled(int32_t position) {
  if (hoverRow_) hoverRow_->RowMouseLeave();
  hoverRow_ = nullptr;
  focused_ = nullptr;
  if (ScrollBarsManaged) {
    ScrollRowsTo(position);
  } else {
    InvalidateContent();
    rowsOffset_ = position;
  }
}

// rowsOffset_ is the offset at which the pixels on screen were drawn. Going from 100 to 140 shifts
// them by -40, upwards. A repeated call with the same offset does nothing, so one scroll reported
// from two sides moves the pixels once.
void TKxGanttPanel::ScrollRowsTo(int32_t offset) {
  if (offset == rowsOffset_) return;
  // Pending repaints move with the pixels; what the move uncovers is painted anew.
  ScrollContent(RowsArea(), 0, rowsOffset_ - offset);
  rowsOffset_ = offset;
}

void TKxGanttPanel::TreeGone() {
  hoverRow_ = captureRow_ = nullptr;
  focused_ = nullptr;
  tree_ = nullptr;
  InvalidateContent();
}

void TKxGanttPanel::RowGone(TKxCustomTreeItem* row) {
  // Descendants are checked as well as the row itself, since a stored pointer may name a row
  // deeper in the branch that goes.
  if (hoverRow_ && InSubtree(hoverRow_, row)) hoverRow_ = nullptr;
  if (captureRow_ && InSubtree(captureRow_, row)) captureRow_ = nullptr;
  if (focused_ && focused_->Row() && InSubtree(focused_->Row(), row)) focused_ = nullptr;
}

void TKxGanttPanel::ElementGone(TKxGanttItemElemCustom* element) {
  if (focused_ == element) focused_ = nullptr;
  // This relies on the element's destructor telling the panel before its row: the row then still
  // names the element as captured. In the other order the comparison would fail and captureRow_
  // would stay set.
  if (captureRow_ && captureRow_->CaptureElement() == element) captureRow_ = nullptr;
}

int32_t TKxGanttPanel::FirstShownRowIndex() {
  const auto& rows = tree_->GetShownRows();
  if (rows.empty()) return 0;
  const std::vector<TKxCustomTreeItem*> shown = tree_->GetShownItems();
  TKxCustomTreeItem* first = rows.front();
  // Rows on screen follow each other in the shown list, whose tops grow: a binary search by top.
  const int32_t top = tree_->ItemRect(first).Top;
  std::size_t lo = 0, hi = shown.empty() ? 0 : shown.size() - 1;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (tree_->ItemRect(shown[mid]).Top < top) lo = mid + 1;
    else hi = mid;
  }
  // The search finds the first row with that top. Should it be a different row with the same top,
  // the plain search below finds the right one. The caller makes sure that there is a tree.
  if (lo < shown.size() && shown[lo] == first) return static_cast<int32_t>(lo);
  const auto it = std::find(shown.begin(), shown.end(), first);
  return it == shown.end() ? 0 : static_cast<int32_t>(it - shown.begin());
}

// ---- painting

void TKxGanttPanel::PaintContent(TCanvas& canvas) {
  TKxCustomScrollPanel::PaintContent(canvas);
  // While this is set, EnsureLayout only requests the scroll bar update. The flag must be cleared
  // on an exception too, or later layouts outside a paint would keep putting the bars off.
  painting_ = true;
  try {
    EnsureLayout();
  } catch (...) {
    painting_ = false;
    throw;
  }
  painting_ = false;
  canvas.SetFont(Font());
  const TRect clip = canvas.ClipRect();
  // The order is the stacking: stripes at the bottom, then the header with its grid lines, then
  // the bands, and the marker over them all.
  PaintStripes(canvas, clip);
  PaintHeader(canvas, clip);
  PaintRows(canvas);
  PaintMarker(canvas, clip);
}

void TKxGanttPanel::PaintStripes(TCanvas& canvas, const TRect& clip) {
  if (!striped_ || !tree_) return;
  const TRect rows = RowsArea();
  const TRect treeRows = tree_->RowsArea();
  int32_t index = FirstShownRowIndex();
  canvas.Brush().SetColor(kGanttStripeColour);
  for (TKxCustomTreeItem* item : tree_->GetShownRows()) {
    // Parity comes from the place in the whole shown list, not on the screen, so a stripe stays
    // with its row while scrolling. The index advances for skipped rows too: starting at 3, rows 3
    // and 5 are striped and 4 is not.
    const bool odd = index++ % 2 == 1;
    if (!odd) continue;
    const int64_t top = static_cast<int64_t>(rows.Top) + item->Rect.Top - treeRows.Top;
    const TRect strip{rows.Left, static_cast<int32_t>(std::clamp<int64_t>(top, rows.Top, rows.Bottom)), rows.Right,
                      static_cast<int32_t>(std::clamp<int64_t>(top + item->Rect.Height(), rows.Top, rows.Bottom))};
    if (RectsMeet(strip, clip)) canvas.FillRect(RectIntersection(strip, clip));
  }
}

void TKxGanttPanel::PaintHeader(TCanvas& canvas, const TRect& clip) {
  const TRect area = ClientPanel().GetContentRect();
  const int32_t top = area.Top, middle = area.Top + headerHeight_ / 2, bottom = RowsArea().Top;
  const int32_t offset = ScrollOffset();
  // The part of the client area to paint, in scale pixels.
  const int32_t visibleLeft = std::max(area.Left, clip.Left), visibleRight = std::min(area.Right, clip.Right);
  if (visibleLeft >= visibleRight) return;
  const int32_t x1 = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(offset) + visibleLeft - area.Left,
                                                              -kScalePixelLimit, kScalePixelLimit));
  const int32_t x2 = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(offset) + visibleRight - area.Left,
                                                              -kScalePixelLimit, kScalePixelLimit));
  const TColor gridColour = ShiftColor(ColorToRGB(ClientPanel().Color()), -40);
  TCustomSkin& skin = Skins().GetSkin(9);
  struct TRow {
    TScaleInfo* Scale;
    int32_t Top, Bottom;
    TSkinBoxSides Sides;
    bool Lower;
  };
  const TRow rows[2] = {{upper_.get(), top, middle, fsRight, false},
                        {lower_.get(), middle, bottom, fsRight | fsBottom, true}};
  skin.BeginPaint(canvas);
  try {
    for (const TRow& row : rows) {
      // The range starts out empty, so the loop draws nothing if the scale leaves it unchanged.
      int64_t first = 0, last = -1;
      row.Scale->CellIndexRange(x1, x2, first, last);
      last = std::min(last, first + kMaxHeaderCells);
      for (int64_t i = first; i <= last; ++i) {
        int32_t l = 0, r = 0;
        row.Scale->CellRange(i, l, r);
        const TRect cell{ScaleToPanelX(l), row.Top, ScaleToPanelX(r), row.Bottom};
        if (row.Lower) {
          // Only the horizontal position is tested here. The grid line runs below the header and
          // must be drawn even when the clip doesn't touch the header; the full test for the cell
          // itself comes after it.
          if (cell.Left >= clip.Right || cell.Right <= clip.Left) continue;
          // A grid line at the left edge of each lower cell, down through the rows.
          canvas.Pen().SetColor(gridColour);
          canvas.MoveTo(cell.Left, bottom);
          canvas.LineTo(cell.Left, area.Bottom);
        }
        if (cell.IsEmpty() || !RectsMeet(cell, clip)) continue;
        const TRect drawn = RectIntersection(cell, clip.Inflate(2, 0));
        // A very wide cell is drawn only around the clip, with the cut edges outside it. For a
        // cell from 0 to 5000 and a clip from 1000 to 1100, drawn is 998 to 1102 and the frame 996
        // to 1104.
        const TRect frame{std::max(cell.Left, drawn.Left - 2), cell.Top, std::min(cell.Right, drawn.Right + 2), cell.Bottom};
        skin.DrawFrame(frame, fsSolid, 1, row.Sides, 0);
        TRect inner;
        skin.GetContentRect(frame, fsSolid, inner, 1, row.Sides);
        skin.DrawBackground(inner, 0);
        // The label is centred on the whole cell, even where only a part of it is painted.
        TRect text{cell.Left, cell.Top, cell.Right - 1, cell.Bottom};
        canvas.Brush().SetStyle(bsClear);
        canvas.DrawText(row.Scale->CellLabel(i), text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        canvas.Brush().SetStyle(bsSolid);
      }
    }
  } catch (...) {
    skin.EndPaint();
    throw;
  }
  skin.EndPaint();
}

void TKxGanttPanel::PaintRows(TCanvas& canvas) {
  if (!tree_) return;
  const TRect rows = RowsArea();
  canvas.IntersectClipRect(rows);
  const TRect rowsClip = canvas.ClipRect();
  for (TKxCustomTreeItem* item : tree_->GetShownRows()) {
    auto* row = dynamic_cast<TKxGanttTreeItem*>(item);
    if (!row) continue;
    // Stored before the clip test, so rows on screen that need no painting now get their current
    // rectangle as well.
    row->ChartRect = ChartRectOf(row);
    const TRect strip{rows.Left, row->ChartRect.Top, rows.Right, row->ChartRect.Bottom};
    if (RectsMeet(strip, rowsClip)) row->PaintElements(canvas, rowsClip);
  }
  // A paint of all the rows leaves them at the tree's offset, whatever the pixels showed before.
  if (rowsClip.ContainsRect(rows)) rowsOffset_ = tree_->VertScrollBar().Position();
  // The dotted rectangle of a band being dragged goes over everything else.
  if (captureRow_)
    if (auto* band = dynamic_cast<TKxGanttBand*>(captureRow_->CaptureElement()); band && !band->DragRect().IsEmpty())
      DrawDragFrame(canvas, band->DragRect(), rows);
  canvas.ResetClip();
}

void TKxGanttPanel::PaintMarker(TCanvas& canvas, const TRect& clip) {
  const TRect r = MarkerRect();
  if (!RectsMeet(r, clip) || r.IsEmpty()) return;
  TCustomSkin& skin = Skins().GetSkin(0);
  skin.BeginPaint(canvas);
  // The skin comes from the common list, so its own colours are kept and put back on both ways
  // out; otherwise other users of this skin would draw in the marker's colours.
  const TColor frame = skin.FrameColor, background = skin.BackgroundColor;
  skin.FrameColor = kGanttMarkerFrameColour;
  skin.BackgroundColor = ColorToRGB(markerColour_);
  try {
    skin.DrawFrame(r, fsRaised, 1, fsLeft | fsRight, 0);
    TRect inner;
    skin.GetContentRect(r, fsRaised, inner, 1, fsLeft | fsRight);
    skin.DrawBackground(inner, 0);
  } catch (...) {
    skin.FrameColor = frame;
    skin.BackgroundColor = background;
    skin.EndPaint();
    throw;
  }
  skin.FrameColor = frame;
  skin.BackgroundColor = background;
  skin.EndPaint();
}

// ---- scroll bars, scrolling, size

void TKxGanttPanel::Scrolled(TKxCustomScrollBar* bar, int32_t& position) {
  TKxCustomScrollPanel::Scrolled(bar, position);
  // The bar still holds the old position here, while the base class may have adjusted the new one
  // through the reference. Going from 100 to 130 shifts the content by -30, to the left. A
  // vertical scroll moves the rows area only, so the header stays.
  const int32_t old = bar->Position();
  if (bar == &HorzScrollBar()) {
    ScrollContent(ClientPanel().GetContentRect(), old - position, 0);
  } else {
    ScrollRowsTo(position);
    if (OnVertScrolled) OnVertScrolled(position);
  }
}

void TKxGanttPanel::ClientResized() {
  TKxCustomScrollPanel::ClientResized();
  RequestScrollBarUpdate();
}

TPoint TKxGanttPanel::GetAnchorPoint() {
  if (focused_) {
    TRect bounds;
    // For a band the label is left out, so the anchor is the middle of the bar's visible part. A
    // focused element that is out of sight falls back to the base class's point.
    if (auto* band = dynamic_cast<TKxGanttBand*>(focused_)) bounds = band->PanelRect();
    else focused_->GetBounds(MeasureCanvas(), bounds);
    const TRect r = IntersectRect(bounds, ClientPanel().GetContentRect());
    if (!r.IsEmpty())
      return ScreenToClient(ClientPanel().ClientToScreen(TPoint{r.Left + r.Width() / 2, r.Top + r.Height() / 2}));
  }
  return TKxCustomScrollPanel::GetAnchorPoint();
}

// ---- mouse

void TKxGanttPanel::ApplyCursor() {
  TCursor shape = cursorKind_ == kGanttCursorSizeWE ? crSizeWE
                  : cursorKind_ == kGanttCursorMove ? crSizeAll
                                                    : KxCursorShape(0, ClientPanel().CursorName());
  IControlHost& host = ControlHost();
  // The shape is set only while the mouse is over this chart or captured by it, so that the cursor
  // of another control is left alone.
  if (host.MouseControl() == &ClientPanel() || host.MouseControl() == this || host.CaptureControl() == this)
    host.SetCursorShape(shape);
}

void TKxGanttPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseDown(button, shift, x, y);
  // The base class may run code that starts destroying the panel, and nothing below may run after
  // that.
  if (IsDestroying()) return;
  EnsureLayout();
  const TPoint p = ToClientPanel({x, y});
  if (button == mbLeft && !(shift & (ssRight | ssMiddle)) && markerMovable_ && !markerDragging_ &&
      MarkerRect().Contains(p)) {
    markerDragging_ = true;
    markerMoved_ = false;
    dragDate_ = current_;
    // The distance between pointer and marker is kept for the whole drag. Grabbed at 152 with the
    // marker at 150, it is 2, and a pointer at 180 puts the marker at 178. Without it the marker
    // would jump on the first move.
    grabOffset_ = p.X - DateToPanelX(current_);
    InvalidateMarker();
    return;
  }
  TKxGanttTreeItem* row = captureRow_ ? captureRow_ : GetRowAt(p);
  if (!row) return;
  // The rectangle is refreshed before the call because the row's coordinates are relative to it,
  // and a band reads it to work out the screen point for drag detection.
  row->ChartRect = ChartRectOf(row);
  row->RowMouseDown(button, shift, p.X - row->ChartRect.Left, p.Y - row->ChartRect.Top);
}

void TKxGanttPanel::MouseMove(TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseMove(shift, x, y);
  EnsureLayout();
  const TPoint p = ToClientPanel({x, y});
  if (markerDragging_) {
    InvalidateMarker();
    dragDate_ = ClampToRange(PanelXToDate(p.X - grabOffset_));
    markerMoved_ = true;
    InvalidateMarker();
    cursorKind_ = kGanttCursorSizeWE;
    // A running timer already makes this check, so mouse moves don't add extra scroll steps to it.
    if (!AutoscrollRunning()) AutoscrollCheck();
    ApplyCursor();
    return;
  }
  // This is only a first choice: the band under the pointer may replace it through SetCursorKind
  // during RowMouseMove, which is why ApplyCursor comes last.
  cursorKind_ = markerMovable_ && MarkerRect().Contains(p) ? kGanttCursorSizeWE : kGanttCursorNormal;
  TKxGanttTreeItem* row = captureRow_ ? captureRow_ : GetRowAt(p);
  if (row != hoverRow_) {
    if (hoverRow_) hoverRow_->RowMouseLeave();
    hoverRow_ = row;
  }
  if (row) {
    row->ChartRect = ChartRectOf(row);
    row->RowMouseMove(shift, p.X - row->ChartRect.Left, p.Y - row->ChartRect.Top);
  }
  ApplyCursor();
}

void TKxGanttPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseUp(button, shift, x, y);
  const TPoint p = ToClientPanel({x, y});
  if (button == mbLeft && markerDragging_) {
    StopAutoscroll();
    InvalidateMarker();
    // A press and release without a move leaves the date as it was.
    const double date = markerMoved_ ? ClampToRange(PanelXToDate(p.X - grabOffset_)) : current_;
    // The drag must be over before SetCurrentDate, so that the marker is invalidated at current_
    // and no longer at the drag position, and a handler of the event finds the drag finished.
    markerDragging_ = false;
    SetCurrentDate(date);
    InvalidateMarker();
    cursorKind_ = kGanttCursorNormal;
    ApplyCursor();
    return;
  }
  StopAutoscroll();
  if (TKxGanttTreeItem* row = captureRow_ ? captureRow_ : GetRowAt(p)) {
    row->ChartRect = ChartRectOf(row);
    row->RowMouseUp(button, shift, p.X - row->ChartRect.Left, p.Y - row->ChartRect.Top);
  }
  ApplyCursor();
}

void TKxGanttPanel::AutoscrollCheck() {
  // A drag whose button went up unseen (the capture taken away) scrolls no further.
  if (!markerDragging_ || !(ControlHost().GetKeyState(VK_LBUTTON) & 0x8000)) {
    StopAutoscroll();
    return;
  }
  const TPoint p = ClientPanel().ScreenToClient(GetCursorPos());
  const TRect area = ClientPanel().GetContentRect();
  TKxCustomScrollBar& bar = HorzScrollBar();
  const bool outside = p.X < area.Left || p.X >= area.Right;
  // Each call outside the area scrolls by one line step towards the pointer. Back inside, the
  // timer stops and ordinary mouse moves take over.
  if (p.X < area.Left) bar.SetPosition(bar.Position() - bar.LineStep());
  else if (p.X >= area.Right) bar.SetPosition(bar.Position() + bar.LineStep());
  if (!outside) {
    StopAutoscroll();
    return;
  }
  // The chart moved under a pointer that stands still: the marker keeps following the pointer.
  InvalidateMarker();
  dragDate_ = ClampToRange(PanelXToDate(p.X - grabOffset_));
  InvalidateMarker();
  if (!autoscroll_) {
    autoscroll_ = std::make_unique<TTimer>(nullptr);
    autoscroll_->SetInterval(kGanttAutoscrollMs);
    autoscroll_->OnTimer = [this](TObject*) {
      // This tells StopAutoscroll that the timer is in its own call, so it is switched off there
      // and not freed. The posted message frees it later.
      inAutoscroll_ = true;
      AutoscrollCheck();
      inAutoscroll_ = false;
      if (autoscroll_ && !autoscroll_->Enabled()) {
        // Freed once its own call is over (see StopAutoscroll).
        ControlHost().PostMessage(Handle(), WM_KX_GANTTAUTOSCROLLDONE);
      }
    };
  }
  autoscroll_->SetEnabled(true);
}

bool TKxGanttPanel::AutoscrollRunning() const { return autoscroll_ && autoscroll_->Enabled(); }

void TKxGanttPanel::StopAutoscroll() {
  if (!autoscroll_) return;
  // A timer is not freed from inside its own call: it is stopped there and freed right after.
  if (inAutoscroll_) autoscroll_->SetEnabled(false);
  else autoscroll_.reset();
}

void TKxGanttPanel::HandleWheel(int delta) {
  TKxCustomScrollBar* bar = nullptr;
  if (HorzScrollBar().PageSize() < HorzScrollBar().Max()) bar = &HorzScrollBar();
  else if (VertScrollBar().PageSize() < VertScrollBar().Max()) bar = &VertScrollBar();
  if (!bar) return;
  // A full notch is 120. Two notches towards the user are -240, so with 3 lines and a step of 20
  // the bar moves by 120. The horizontal bar comes first; the vertical one is used only when the
  // chart fits across.
  bar->ScrollBy(-(delta / 120) * GetWheelScrollLines() * bar->LineStep());
}

void TKxGanttPanel::WndProc(TMessage& m) {
  if (DesignMouseHook && DesignMouseHook(m)) return;
  switch (m.Msg) {
    case WM_MOUSEWHEEL:
      // The wheel distance is a signed value in the high word, and the cast keeps its sign: 0xFF88
      // becomes -120.
      HandleWheel(static_cast<int16_t>((m.WParam >> 16) & 0xFFFF));
      m.Result = 1;
      return;
    case WM_KX_GANTTAUTOSCROLLDONE:
      // A new drag may have switched the timer on again before this message arrived, so only a
      // stopped one is freed.
      if (autoscroll_ && !autoscroll_->Enabled()) autoscroll_.reset();
      return;
    case WM_SETCURSOR:
      if (cursorKind_ != kGanttCursorNormal) {
        ApplyCursor();
        m.Result = 1;
        return;
      }
      break;
    case CM_FONTCHANGED:
      // The base class handles the change first; the scales are measured with the panel's font, so
      // their layout is then out of date.
      TKxCustomScrollPanel::WndProc(m);
      InvalidateLayout();
      return;
    default: break;
  }
  TKxCustomScrollPanel::WndProc(m);
}

}  // namespace kx
