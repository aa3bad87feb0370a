/*
 * Lays out a Gantt chart's header and rows as child report items. Setters only record a value and
 * mark the layout stale; Paint or a direct EnsureBuilt call then runs the virtual Rebuild once.
 * The base Rebuild gives both scales the same dates and pixels per day and places the markers, and
 * the header or row version then adds cells, grid lines and bands using those scales, so the base
 * call has to come first. Labels are drawn from the pools in order, counted in used_, and CutPools
 * deletes what the pass did not reach.
 */
#include "reports/rep_gantt_items.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "controls/containers.h"
#include "foundation/geometry.h"
#include "values/component_saver.h"

namespace kx {

namespace {

// A key of the record read as an INT; a key of another cell type counts as absent.
bool ReadGanttIntKey(const TComponentSaver& saver, std::string_view key, int32_t& value) {
  const TCell* c = saver.GetValue(key);
  // The size is checked along with the type before the read. On false the output is left
  // untouched, so a caller may pass in its current value as the default.
  if (!c || GetCellType(c) != CELL_INT || GetCellDataSize(c) != 4) return false;
  value = ReadIntCell(c);
  return true;
}

bool ReadGanttBoolKey(const TComponentSaver& saver, std::string_view key, bool& value) {
  const TCell* c = saver.GetValue(key);
  if (!c || GetCellType(c) != CELL_BOOL) return false;
  value = ReadBoolCell(c, value);
  return true;
}

bool ReadGanttByteKey(const TComponentSaver& saver, std::string_view key, uint8_t& value) {
  const TCell* c = saver.GetValue(key);
  if (!c || GetCellType(c) != CELL_FLAGS || GetCellDataSize(c) != 1) return false;
  ReadCellInto(c, &value, 1);
  return true;
}

std::unique_ptr<platform::TFont> MakeGanttFont() {
  auto font = std::make_unique<platform::TFont>();
  font->SetName(kGanttFontName);
  font->SetColor(platform::clBlack);
  return font;
}

// The rectangle cut to the item; all zero when nothing is left.
TRect CutToGanttItem(const TRect& r, const TRect& item) {
  TRect result;
  IntersectRects(r, item, result);
  return result;
}

// A width from a record or a property editor, kept within what a frame or a cell can sensibly be.
int32_t SaneGanttWidth(int32_t w) { return std::clamp(w, 0, kMaxReportFrameWidth); }

}  // namespace

// ---- TKxReportGanttItemCustom

TKxReportGanttItemCustom::TKxReportGanttItemCustom() = default;

TKxReportGanttItemCustom::~TKxReportGanttItemCustom() {
  // The labels go with the children; the pools only point at them.
  for (auto& pool : pools_) pool.clear();
}

// Start, End and the two scales are not written here. A new item loaded from a record therefore
// shows no cells, lines or bands until its owner sets both scales.
void TKxReportGanttItemCustom::SaveProperties(TObjMaker& maker) {
  TKxReportItem::SaveProperties(maker);
  TComponentSaver saver(&maker);
  saver.SetValue("ColumnWidth", MakeIntCell(columnWidth_));
  saver.SetValue("InnerFrameWidth", MakeIntCell(innerFrameWidth_));
  saver.SetValue("AutoScale", MakeBoolCell(autoScale_ ? -1 : 0));
}

void TKxReportGanttItemCustom::LoadProperties(TObjMaker& maker) {
  TKxReportItem::LoadProperties(maker);
  TComponentSaver saver(&maker);
  int32_t v = 0;
  // Loading goes through the setters, so a stored value is clamped like any other (-5 becomes 0)
  // and a real change marks the layout stale.
  if (ReadGanttIntKey(saver, "ColumnWidth", v)) SetColumnWidth(v);
  if (ReadGanttIntKey(saver, "InnerFrameWidth", v)) SetInnerFrameWidth(v);
  bool flag = autoScale_;
  if (ReadGanttBoolKey(saver, "AutoScale", flag)) SetAutoScale(flag);
}

void TKxReportGanttItemCustom::AlignChildren(TKxReportItem* changedChild) {
  TKxReportItem::AlignChildren(changedChild);
  if (!rebuilding_) dirty_ = true;
}

void TKxReportGanttItemCustom::Paint(platform::TCanvas& canvas) {
  TKxReportItem::Paint(canvas);
  EnsureBuilt();
}

// Sets only the flag and requests no repaint, unlike SetColumnWidth. The new date takes effect at
// the next paint, or when the caller runs EnsureBuilt.
void TKxReportGanttItemCustom::SetStart(double date) {
  if (date == start_) return;
  start_ = date;
  dirty_ = true;
}

void TKxReportGanttItemCustom::SetEnd(double date) {
  if (date == end_) return;
  end_ = date;
  dirty_ = true;
}

void TKxReportGanttItemCustom::SetAutoScale(bool value) {
  if (value == autoScale_) return;
  autoScale_ = value;
  dirty_ = true;
}

void TKxReportGanttItemCustom::SetColumnWidth(int32_t width) {
  width = SaneGanttWidth(width);
  if (width == columnWidth_) return;
  columnWidth_ = width;
  Invalidate();
}

void TKxReportGanttItemCustom::SetInnerFrameWidth(int32_t width) {
  width = SaneGanttWidth(width);
  if (width == innerFrameWidth_) return;
  innerFrameWidth_ = width;
  Invalidate();
}

// After a null scale the next rebuild stops at HasScales with nothing drawn from the pools, so
// CutPools frees all pooled labels. Bands and markers keep the bounds they had.
void TKxReportGanttItemCustom::SetUpperScale(std::unique_ptr<TScaleInfo> scale) {
  upper_ = std::move(scale);
  dirty_ = true;
}

void TKxReportGanttItemCustom::SetLowerScale(std::unique_ptr<TScaleInfo> scale) {
  lower_ = std::move(scale);
  dirty_ = true;
}

void TKxReportGanttItemCustom::Invalidate() {
  dirty_ = true;
  TKxReportItem::Invalidate();
}

void TKxReportGanttItemCustom::EnsureBuilt() {
  // The rebuilding_ test stops recursion: a paint or EnsureBuilt call set off by the child changes
  // below returns at once.
  if (!dirty_ || rebuilding_) return;
  rebuilding_ = true;
  BeginUpdate();
  try {
    used_.fill(0);
    Rebuild();
    CutPools();
  } catch (...) {
    // dirty_ is still true on this path, so the next paint tries again. The pools are left uncut,
    // and the next pass reuses whatever labels they hold.
    EndUpdate();
    rebuilding_ = false;
    throw;
  }
  // The update is closed while rebuilding_ is still set, so an arrangement or paint it sets off
  // cannot start a second pass. dirty_ is cleared last, which also drops any Invalidate raised
  // during the rebuild itself.
  EndUpdate();
  rebuilding_ = false;
  dirty_ = false;
}

void TKxReportGanttItemCustom::Rebuild() {
  if (!HasScales()) return;
  PrepareScales();
  PlaceMarkers();
}

// Both scales must end up with the same pixels per day, otherwise the header's two rows would not
// line up with each other or with the bands. Recalc runs on both before DayPixels is read, because
// the larger value is chosen from the two: 20 and 35 give 35 for both.
void TKxReportGanttItemCustom::PrepareScales() {
  for (TScaleInfo* scale : {upper_.get(), lower_.get()}) {
    scale->StartDate = start_;
    scale->EndDate = end_;
    scale->FixedCellWidth = columnWidth_;
    scale->Recalc();
  }
  double pixels;
  if (autoScale_) {
    const double width = std::max(Width(), 0);
    // A 2000-wide item over 10 days gets 200 per day. The equality test avoids dividing by zero
    // when the range is empty.
    pixels = end_ == start_ ? 1.0 : width / (end_ - start_);
  } else {
    pixels = std::max(upper_->DayPixels(), lower_->DayPixels());
  }
  upper_->SetDayPixels(pixels);
  lower_->SetDayPixels(pixels);
}

void TKxReportGanttItemCustom::PlaceMarkers() {
  const TRect item = LocalRect();
  std::vector<TKxReportGanttMarker*> markers;
  // The markers are gathered first because BringToFront changes the child order, and walking the
  // children by index at the same time could skip or repeat some.
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (auto* marker = dynamic_cast<TKxReportGanttMarker*>(GetChild(i))) markers.push_back(marker);
  for (TKxReportGanttMarker* marker : markers) {
    // Centres the strip on its date with integer halving: at x 500 and width 5 it spans 498 to
    // 503. At x 0 it would span -2 to 3 and is cut to 0 to 3; a marker wholly outside the item
    // collapses to an empty rectangle.
    const int32_t x = lower_->DateToX(marker->Date()) - marker->MarkerWidth() / 2;
    marker->SetBoundsRect(CutToGanttItem({x, 0, x + marker->MarkerWidth(), item.Bottom}, item));
    marker->BringToFront();
  }
}

// Hands out labels from the front of the pool and adds one only when all are in use. A reused
// label keeps its settings from the previous rebuild, so the caller must set every property that
// can differ between cells.
TKxReportLabel* TKxReportGanttItemCustom::PoolLabel(int pool) {
  auto& labels = pools_[static_cast<size_t>(pool)];
  size_t& used = used_[static_cast<size_t>(pool)];
  if (used == labels.size()) {
    auto label = std::make_unique<TKxReportLabel>();
    label->HitFlag = false;
    label->Movable = false;
    label->EditOnEnter = false;
    label->SetText("");
    label->SetParentObject(this);
    // The parent set just above owns the label from here on; the pool keeps a plain pointer.
    labels.push_back(label.release());
  }
  return labels[used++];
}

void TKxReportGanttItemCustom::CutPools() {
  for (size_t p = 0; p < pools_.size(); ++p) {
    auto& labels = pools_[p];
    // Labels are handed out from the front, so the unused ones are at the back: with 12 in the
    // pool and 8 used, the last 4 go. The pointer leaves the pool before the delete, so the pool
    // never holds a dead label.
    while (labels.size() > used_[p]) {
      TKxReportLabel* surplus = labels.back();
      labels.pop_back();
      delete surplus;  // leaves the child list itself
    }
  }
}

// ---- TKxReportGanttHeader

TKxReportGanttHeader::TKxReportGanttHeader() : text_(std::make_unique<TKxTextContainer>()) {
  text_->SetOwnedFont(MakeGanttFont());
  text_->ModifyFlags = 0;
  SetDefaultBounds({0, 0, 100, 50});
  SetInnerFrameWidth(FrameWidth());
  Caption = std::string(kGanttHeaderCaption);
}

TKxReportGanttHeader::~TKxReportGanttHeader() = default;

void TKxReportGanttHeader::Rebuild() {
  TKxReportGanttItemCustom::Rebuild();
  if (!HasScales()) return;
  // With an odd height the lower row gets the extra unit: 51 splits into 0 to 25 and 25 to 51.
  const int32_t half = Height() / 2;
  BuildScaleRow(*UpperScale(), 0, half);
  BuildScaleRow(*LowerScale(), half, Height());
}

void TKxReportGanttHeader::BuildScaleRow(TScaleInfo& scale, int32_t top, int32_t bottom) {
  const TRect item = LocalRect();
  if (item.Right <= 0) return;
  // This starting range is empty, so the loop does nothing if CellIndexRange leaves it unchanged.
  int64_t first = 0, last = -1;
  scale.CellIndexRange(0, item.Right, first, last);
  for (int64_t i = first; i <= last; ++i) {
    int32_t x1 = 0, x2 = 0;
    scale.CellRange(i, x1, x2);
    // Cells run left to right, so the first one starting past the right edge ends the row. One
    // starting exactly on the edge is cut to nothing and skipped below.
    if (x1 > item.Right) break;
    const TRect cell = CutToGanttItem({x1, top, x2, bottom}, item);
    if (cell.IsEmpty()) continue;
    TKxReportLabel* label = PoolLabel(0);
    label->TextContainer().SetBorders({0, 0, 0, 0});
    label->SetFrameWidth(InnerFrameWidth());
    if (platform::TFont* font = label->TextContainer().Font(); font && text_->Font()) font->Assign(*text_->Font());
    label->SetBoundsRect(cell);
    // Sides lying on the header's own edge are dropped, leaving only the lines between cells. In a
    // 100 by 50 header the upper cell from 0 to 40 keeps its right and bottom sides.
    uint8_t sides = fsAllSides;
    if (cell.Left == 0) sides &= ~fsLeft;
    if (cell.Right == item.Right) sides &= ~fsRight;
    if (cell.Top == 0) sides &= ~fsTop;
    if (cell.Bottom == item.Bottom) sides &= ~fsBottom;
    label->SetFrameSides(sides);
    TTextStyle style = tsVertAlignCenter | tsHorizAlignCenter;
    // Tests the uncut right end, so a cell from 80 to 120 in a header 100 wide gets the ellipsis.
    // A cell cut only on the left does not.
    if (x2 > item.Right) style |= tsEllipsis;
    label->TextContainer().SetTextStyle(style);
    label->SetText(scale.CellLabel(i));
  }
}

// ---- TKxReportGanttItem

TKxReportGanttItem::TKxReportGanttItem() { Caption = std::string(kGanttRowCaption); }

TKxReportGanttItem::~TKxReportGanttItem() {
  // The bands are children and go with them; they must not reach back into this list.
  for (TKxReportGanttBand* band : bands_) band->row_ = nullptr;
  bands_.clear();
}

void TKxReportGanttItem::SaveProperties(TObjMaker& maker) {
  TKxReportGanttItemCustom::SaveProperties(maker);
  TComponentSaver saver(&maker);
  saver.SetValue("LinesWidth", MakeIntCell(linesWidth_));
  saver.SetValue("LinesColor", MakeIntCell(static_cast<int32_t>(linesColor_)));
}

void TKxReportGanttItem::LoadProperties(TObjMaker& maker) {
  TKxReportGanttItemCustom::LoadProperties(maker);
  TComponentSaver saver(&maker);
  int32_t v = 0;
  // Unlike the other keys, a missing one resets the field: loading such a record turns the grid
  // lines off even on a row that had them.
  SetLinesWidth(ReadGanttIntKey(saver, "LinesWidth", v) ? v : 0);
  if (ReadGanttIntKey(saver, "LinesColor", v)) SetLinesColor(static_cast<platform::TColor>(v));
}

// Null and a band already listed are ignored, and a band listed in another row is moved here. This
// does not set the band's parent: the band must also be a child of this row, because its setters
// find the row to invalidate through the parent.
void TKxReportGanttItem::AddBand(TKxReportGanttBand* band) {
  if (!band || std::find(bands_.begin(), bands_.end(), band) != bands_.end()) return;
  if (band->row_ && band->row_ != this) band->row_->RemoveBand(band);
  bands_.push_back(band);
  band->row_ = this;
  Invalidate();
}

void TKxReportGanttItem::RemoveBand(TKxReportGanttBand* band) {
  auto it = std::find(bands_.begin(), bands_.end(), band);
  if (it == bands_.end()) return;
  bands_.erase(it);
  band->row_ = nullptr;
  Invalidate();
}

void TKxReportGanttItem::SetLinesWidth(int32_t width) {
  width = SaneGanttWidth(width);
  if (width == linesWidth_) return;
  linesWidth_ = width;
  Invalidate();
}

void TKxReportGanttItem::SetLinesColor(platform::TColor color) {
  if (color == linesColor_) return;
  linesColor_ = color;
  Invalidate();
}

void TKxReportGanttItem::Rebuild() {
  TKxReportGanttItemCustom::Rebuild();
  if (!HasScales()) return;
  const TRect item = LocalRect();
  // Band edges are percentages of the row height: at height 200 this is 2.0, so the default 10 and
  // 90 give 20 and 180.
  const double onePercent = item.Bottom / 100.0;
  if (linesWidth_ > 0) BuildGridLines(item);
  for (TKxReportGanttBand* band : bands_) PlaceBand(*band, item, onePercent);
}

// Draws the grid as one label per lower-scale cell, each framed only on its right side, rather
// than as separate line items.
void TKxReportGanttItem::BuildGridLines(const TRect& item) {
  if (item.Right <= 0) return;
  TScaleInfo& scale = *LowerScale();
  int64_t first = 0, last = -1;
  scale.CellIndexRange(0, item.Right, first, last);
  for (int64_t i = first; i <= last; ++i) {
    int32_t x1 = 0, x2 = 0;
    scale.CellRange(i, x1, x2);
    if (x1 > item.Right) break;
    const TRect cell = CutToGanttItem({x1, 0, x2, item.Bottom}, item);
    if (cell.IsEmpty()) continue;
    TKxReportLabel* line = PoolLabel(0);
    // Index 0 keeps the grid cells beneath the bands and markers, even when a label is newly added
    // to the pool.
    line->SetIndex(0);
    line->SetBoundsRect(cell);
    line->SetFrameWidth(linesWidth_);
    line->SetFrameColor(linesColor_);
    // A cell reaching the row's right edge draws no line there. With cells of 40 in a row 100
    // wide, lines appear at 40 and 80, and the cell from 80 to 120 has none.
    line->SetFrameSides(x2 >= item.Right ? 0 : fsRight);
  }
}

void TKxReportGanttItem::PlaceBand(TKxReportGanttBand& band, const TRect& item, double onePercent) {
  TScaleInfo& scale = *LowerScale();
  const TRect wanted{scale.DateToX(band.Start()), static_cast<int32_t>(std::trunc(band.BandTop() * onePercent)),
                     scale.DateToX(band.End()), static_cast<int32_t>(std::trunc(band.BandBottom() * onePercent))};
  const TRect r = CutToGanttItem(wanted, item);
  // A band outside the visible range, or too short to cover one unit, is collapsed and takes no
  // label from pool 1, so a label it used earlier is reused or freed.
  if (r.Width() < 1 || r.IsEmpty()) {
    band.SetBoundsRect({0, 0, 0, 0});
    return;
  }
  band.SetBoundsRect(r);
  // In run mode the filled bit decides whether the bar is opaque. Otherwise it is always drawn
  // solid and can be selected and moved, whatever its style.
  if (RunMode) {
    band.SetTransparent((band.Style() & gbsFilled) == 0);
  } else {
    band.HitFlag = true;
    band.Movable = true;
    band.SetTransparent(false);
  }
  if (band.LabelPos() == glpInside) {
    band.TextContainer().Assign(band.label_.get());
    return;
  }
  TKxReportLabel* outside = PoolLabel(1);
  outside->SetTransparent(true);
  outside->TextContainer().Assign(band.label_.get());
  // The size depends on the text and font, so it is measured only after the container has been
  // assigned.
  const TSize content = outside->GetContentSize();
  const int32_t height = std::max(content.cy, r.Height());
  // Centres the label on the visible part of the band. For a band 40 high at top 20 with text 60
  // high, the label is 60 high and starts at 20 + (40 - 60) / 2 = 10.
  const int32_t top = r.Top + (r.Height() - height) / 2;
  TRect place = band.LabelPos() == glpLeft ? TRect{r.Left - content.cx, top, r.Left, top + height}
                                           : TRect{r.Right, top, r.Right + content.cx, top + height};
  // A label beside a band near the edge is cut to the row: with the band starting at 30 and text
  // 50 wide, the left label would run from -20 to 30 and ends up 0 to 30.
  outside->SetBoundsRect(CutToGanttItem(place, item));
  band.SetText("");
}

// ---- TKxReportGanttBand

TKxReportGanttBand::TKxReportGanttBand() : label_(std::make_unique<TKxTextContainer>()) {
  label_->SetOwnedFont(MakeGanttFont());
  label_->SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter);
  label_->SetBorders({10, 0, 10, 0});
  label_->ModifyFlags = 0;
  // Attached after the defaults are set, so setting them does not call back into a band still
  // being constructed. The handler captures this, which is why the destructor detaches it first.
  label_->OnChange = [this](TObject*) { InvalidateRow(); };
  SetColor(0xFF0000);
  Caption = std::string(kGanttBandCaption);
}

TKxReportGanttBand::~TKxReportGanttBand() {
  label_->OnChange = nullptr;
  // row_ is already null when the row itself is being destroyed, since its destructor clears it in
  // every listed band. Only a band deleted on its own takes itself off the list.
  if (row_) row_->RemoveBand(this);
}

// Uses the parent, not row_, which only records whose list the band is in. A band without a row as
// parent can be changed freely, and nothing is invalidated.
TKxReportGanttItem* TKxReportGanttBand::Row() const { return dynamic_cast<TKxReportGanttItem*>(GetParentItem()); }

void TKxReportGanttBand::InvalidateRow() {
  if (TKxReportGanttItem* row = Row()) row->Invalidate();
}

void TKxReportGanttBand::SetStart(double date) {
  if (date == start_) return;
  start_ = date;
  InvalidateRow();
}

void TKxReportGanttBand::SetEnd(double date) {
  if (date == end_) return;
  end_ = date;
  InvalidateRow();
}

// The percentage is not limited to 0 to 100; PlaceBand cuts the result to the row, so a bottom of
// 120 simply ends at the row's lower edge.
void TKxReportGanttBand::SetTop(int32_t percent) {
  if (percent == top_) return;
  top_ = percent;
  InvalidateRow();
}

void TKxReportGanttBand::SetBottom(int32_t percent) {
  if (percent == bottom_) return;
  bottom_ = percent;
  InvalidateRow();
}

void TKxReportGanttBand::SetLabelPos(uint8_t position) {
  if (position > glpInside) position = glpInside;
  if (position == labelPos_) return;
  labelPos_ = position;
  InvalidateRow();
}

// Start and End are not part of the record, so whoever loads a band has to supply its dates.
void TKxReportGanttBand::SaveProperties(TObjMaker& maker) {
  TKxReportLabel::SaveProperties(maker);
  TComponentSaver saver(&maker);
  saver.SetValue("Top", MakeIntCell(top_));
  saver.SetValue("Bottom", MakeIntCell(bottom_));
  saver.SetValue("LabelPos", MakeIntCell(labelPos_));
  saver.SetValue("Style", MakeFlagsCell(&style_, 1));
  // The constructor cleared ModifyFlags, so a label with content gets its text flag here, before
  // SaveToRecord runs. When that returns null, no "Label" key is written.
  if (!label_->IsEmpty()) label_->ModifyFlags |= tmText;
  if (PCell cell = label_->SaveToRecord()) saver.SetValue("Label", cell);
}

void TKxReportGanttBand::LoadProperties(TObjMaker& maker) {
  TKxReportLabel::LoadProperties(maker);
  TComponentSaver saver(&maker);
  int32_t v = 0;
  if (ReadGanttIntKey(saver, "Top", v)) SetTop(v);
  if (ReadGanttIntKey(saver, "Bottom", v)) SetBottom(v);
  // The range is checked on the full integer before the cast; otherwise 256 would wrap to 0 and
  // read as glpLeft. An invalid stored value is ignored, whereas SetLabelPos turns a too large one
  // into glpInside.
  if (ReadGanttIntKey(saver, "LabelPos", v) && v >= glpLeft && v <= glpInside) SetLabelPos(static_cast<uint8_t>(v));
  uint8_t style = style_;
  if (ReadGanttByteKey(saver, "Style", style)) SetStyle(style);
  if (const TCell* c = FindContainerRecord(maker, "Label")) label_->LoadFromRecord(c);
}

// ---- TKxReportGanttMarker

TKxReportGanttMarker::TKxReportGanttMarker() {
  SetDefaultFrameWidth(0);
  SetColor(255);
  // A marker's position follows from its date at each rebuild, so a dragged position would not
  // last.
  Movable = false;
  Caption = std::string(kGanttMarkerCaption);
}

void TKxReportGanttMarker::InvalidateParent() {
  if (auto* holder = dynamic_cast<TKxReportGanttItemCustom*>(GetParentItem())) holder->Invalidate();
}

void TKxReportGanttMarker::SetDate(double date) {
  if (date == date_) return;
  date_ = date;
  InvalidateParent();
}

void TKxReportGanttMarker::SetWidth(int32_t width) {
  // Zero is a permitted width: the marker then gets an empty rectangle at the next rebuild and
  // does not show.
  width = SaneGanttWidth(width);
  if (width == width_) return;
  width_ = width;
  InvalidateParent();
}

// Only the width is stored; the date has to be set again after loading into a new marker.
void TKxReportGanttMarker::SaveProperties(TObjMaker& maker) {
  TKxReportItem::SaveProperties(maker);
  TComponentSaver saver(&maker);
  saver.SetValue("Width", MakeIntCell(width_));
}

void TKxReportGanttMarker::LoadProperties(TObjMaker& maker) {
  TKxReportItem::LoadProperties(maker);
  TComponentSaver saver(&maker);
  int32_t v = 0;
  if (ReadGanttIntKey(saver, "Width", v)) SetWidth(v);
}

}  // namespace kx
