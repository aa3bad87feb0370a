// The grid control: columns on the client panel, the header layout, painting, the current cell, keys,
// mouse and the property record.
#include "controls/grid.h"

#include <algorithm>
#include <climits>

#include "controls/caption_editor.h"
#include "foundation/errors.h"
#include "platform/ui/control_host.h"
#include "values/component_saver.h"

namespace kx {

using namespace platform;

namespace {

// Heights and counts a record may carry: far beyond any screen.
constexpr int32_t kMaxGridMetric = 1 << 16;


[[noreturn]] void RaiseBadGridValue(std::string_view key) {
  RaiseKxError(std::string(kPanelBadPropertyValue) + std::string(key));
}

// Accepts values from least to 65536, both included. Anything else raises with the key in the
// message, where the public setters would clamp: a recorded HeaderHeight of 70000 raises, while
// SetHeaderHeight(70000) stores 65536.
int32_t ReadGridMetric(const TCell* cell, std::string_view key, int32_t least) {
  const int32_t v = ReadIntCell(cell);
  if (v < least || v > kMaxGridMetric) RaiseBadGridValue(key);
  return v;
}

}  // namespace

// ---- icon lists and the column list

TKxImageContainer* TGridIconList::AddIcon() {
  // The style and the change handler come from Notify when the list reports the addition, so
  // nothing more is set up here.
  auto* icon = new TKxImageContainer();
  Add(static_cast<TObject*>(icon));
  return icon;
}

// Entries can be null, hence the test on item. The handler is attached after the style is set, so
// that first style change does not come back through it. Additions and removals alike end in
// IconsChanged.
void TGridIconList::Notify(void* item, TListNotification action) {
  TObjList::Notify(item, action);
  if (action == TListNotification::Added && item) {
    auto* icon = static_cast<TKxImageContainer*>(static_cast<TObject*>(item));
    icon->SetStyle(kGridFittedImage);
    icon->OnChange = [this](TObject*) { IconsChanged(); };
  }
  IconsChanged();
}

void TColumnIconList::IconsChanged() {
  if (column_) column_->Invalidate();
}

int32_t TGridColumns::GetTotalWidth() const {
  int32_t total = 0;
  for (int32_t i = 0; i < Count(); ++i) total += GetColumn(i)->Width();
  return total;
}

// ---- column

TGridColumn::TGridColumn(TComponent* owner) : TKxCustomPanel(owner) {
  SetSkinType(9);
  // The constructor runs before SetParent, so ColumnJoined later copies this width of 100 as the
  // starting weight of a column made by SetColumnCount.
  SetBounds(0, 0, 100, 20);
  DoubleBuffered = true;
  SetSides(fsRight | fsBottom);
  SetColor(0xE0E0E0);
  caption_ = std::make_unique<TKxTextContainer>();
  caption_->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  caption_->SetBorders({4, 0, 4, 0});
  caption_->OnChange = [this](TObject*) { Invalidate(); };
  rightIcons_ = std::make_unique<TColumnIconList>(this);
  leftIcons_ = std::make_unique<TColumnIconList>(this);
}

TGridColumn::~TGridColumn() {
  // Leave the grid's list before the panel goes: the list must never hold a freed column.
  if (grid_) grid_->ColumnLeft(this);
  // The icon lists would call back into the column while they free their items.
  leftIcons_->Detach();
  rightIcons_->Detach();
  leftIcons_.reset();
  rightIcons_.reset();
}

// Searches the list on each call, so the index stays right after moves and removals. A column
// without a grid gives -1.
int32_t TGridColumn::GetIndex() const {
  return grid_ ? grid_->Columns().IndexOf(static_cast<const TObject*>(this)) : -1;
}

// A position outside the list is ignored without an error. The test for from < 0 comes first
// because it also covers a column without a grid, where grid_ must not be used.
void TGridColumn::SetIndex(int32_t n) {
  const int32_t from = GetIndex();
  if (from < 0 || n < 0 || n >= grid_->GetColumnCount() || n == from) return;
  grid_->Columns().Move(from, n);
  grid_->ColumnsReordered();
}

bool TGridColumn::IsCurrent() const { return grid_ && GetIndex() == grid_->CurrentCell().X; }

// Hot tracking goes together with being clickable. Switching it off in the middle of a press also
// ends the tracking, so later mouse moves cannot bring the pressed look back.
void TGridColumn::SetClickable(bool b) {
  if (clickable_ == b) return;
  clickable_ = b;
  SetOptions(b ? Options() | kpoHotTrack : Options() & ~kpoHotTrack);
  if (!b) {
    tracking_ = false;
    SetPressed(false);
  }
}

// The pressed look is kept in three places that must change together: the panel state, the active
// bit of the caption style and the left icons. Right icons keep their look. The early return
// spares a repaint for each mouse move that changes nothing.
void TGridColumn::SetPressed(bool b) {
  if (pressed_ == b) return;
  pressed_ = b;
  SetState(b ? State() | ssPressed : State() & ~ssPressed);
  caption_->SetTextStyle(b ? caption_->TextStyle() | tsActive : caption_->TextStyle() & ~tsActive);
  for (int32_t i = 0; i < leftIcons_->Count(); ++i)
    if (TKxImageContainer* icon = leftIcons_->Icon(i))
      icon->SetStyle(b ? icon->Style() | isPressedLook : icon->Style() & ~isPressedLook);
  Invalidate();
}

bool TGridColumn::EditCaption() {
  StartCaptionEditor(this, caption_.get());
  return true;
}

// Icons take their widths from both ends and the caption gets what remains. The right list is
// walked backwards, so its last icon touches the right edge. With a content of 0 to 100, a left
// icon 16 wide and right icons 16 and 20 wide, the last right icon lies at 80 to 100, the first at
// 64 to 80 and the caption at 16 to 64.
void TGridColumn::PaintFrame() {
  TKxCustomPanel::PaintFrame();
  TCanvas& c = Canvas();
  const TRect r = GetContentRect();
  const TRect clip = c.ClipRect();
  const int32_t h = r.Height();
  auto visible = [&](const TRect& x) { return x.Right > clip.Left && x.Left < clip.Right; };
  int32_t left = r.Left, right = r.Right;
  for (int32_t i = 0; i < leftIcons_->Count(); ++i) {
    TKxImageContainer* icon = leftIcons_->Icon(i);
    if (!icon || icon->IsEmpty()) continue;
    const TRect place{left, r.Top, left + icon->GetSize(0, h).cx, r.Bottom};
    if (visible(place)) icon->Draw(c, place);
    // The edge advances even when the icon was outside the clip; otherwise a partial repaint would
    // place the following icons and the caption differently from a full one.
    left = place.Right;
  }
  for (int32_t i = rightIcons_->Count() - 1; i >= 0; --i) {
    TKxImageContainer* icon = rightIcons_->Icon(i);
    if (!icon || icon->IsEmpty()) continue;
    const TRect place{right - icon->GetSize(0, h).cx, r.Top, right, r.Bottom};
    if (visible(place)) icon->Draw(c, place);
    right = place.Left;
  }
  // When the icons need more than the whole width, left passes right; the maximum then gives an
  // empty rectangle instead of one with a negative width.
  const TRect text{left, r.Top, std::max(left, right), r.Bottom};
  if (!visible(text)) return;
  // A clear brush keeps the text from filling the background that the base has just painted. The
  // solid style is put back for whatever draws on this canvas next.
  c.Brush().SetStyle(bsClear);
  caption_->Draw(c, text);
  c.Brush().SetStyle(bsSolid);
}

// Writes the caption and the image only when they carry modification marks. Of the icons, just the
// first one on the left is recorded.
void TGridColumn::SaveProperties(TObjMaker& maker) {
  TKxCustomPanel::SaveProperties(maker);
  if (caption_->ModifyFlags != 0)
    if (PCell cell = caption_->SaveToRecord()) TComponentSaver::StoreValue(maker, "Caption", cell);
  if (TKxImageContainer* icon = leftIcons_->Icon(0); icon && icon->ModifiedParts != 0)
    if (PCell cell = icon->SaveToRecord()) TComponentSaver::StoreValue(maker, "Image", cell);
}

void TGridColumn::LoadProperties(TObjMaker& maker) {
  TKxCustomPanel::LoadProperties(maker);
  if (const TCell* cell = FindContainerRecord(maker, "Caption")) caption_->LoadFromRecord(cell);
  if (const TCell* cell = FindContainerRecord(maker, "Image")) {
    // The first left slot may be missing or hold null, so it is created and filled before the
    // record is read into it. An icon already there is reused.
    TKxImageContainer* icon = leftIcons_->Icon(0);
    if (!icon) {
      leftIcons_->EnsureCount(1);
      leftIcons_->PutAt(0, static_cast<TObject*>(new TKxImageContainer()));
      icon = leftIcons_->Icon(0);
    }
    icon->LoadFromRecord(cell);
    // SaveProperties skips an icon without marks; this one makes sure that a loaded image is
    // written again on the next save.
    icon->ModifiedParts |= mpImage;
  }
}

void TGridColumn::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomPanel::MouseDown(button, shift, x, y);
  if (clickable_ && button == mbLeft) {
    tracking_ = true;
    SetPressed(true);
  }
}

// While the button is held, the pressed look follows the pointer: it goes when the pointer leaves
// the column and returns when it comes back.
void TGridColumn::MouseMove(TShiftState shift, int x, int y) {
  TKxCustomPanel::MouseMove(shift, x, y);
  if (tracking_) SetPressed(GetClientRect().Contains({x, y}));
}

// The pressed look is removed before the base handles the release, so code run from there finds
// the column already up.
void TGridColumn::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (tracking_ && button == mbLeft) {
    tracking_ = false;
    SetPressed(false);
  }
  TKxCustomPanel::MouseUp(button, shift, x, y);
}

// ---- grid: construction and columns

TKxCustomGrid2::TKxCustomGrid2(TComponent* owner) : TKxCustomScrollPanel(owner) {
  columns_ = new TGridColumns();
  SetSkinType(1);
  SetFrame(fsSunken);
  Font().SetName("Tahoma");
  TKxScrollClientPanel& client = ClientPanel();
  client.Font().SetName("Tahoma");
  client.SetColor(clWhite);
  client.DoubleBuffered = true;
  client.ClipChildren = false;
  HorzScrollBar().SetLineStep(10);
  SetOptions(Options() | kpoFocusable | kpoActiveOnEnter);
}

TKxCustomGrid2::~TKxCustomGrid2() {
  // The list goes first and frees the columns; leaving columns then find no list.
  TGridColumns* list = columns_;
  columns_ = nullptr;
  for (int32_t i = list->Count() - 1; i >= 0; --i) {
    auto* column = static_cast<TGridColumn*>(static_cast<TObject*>(list->ExtractAt(i)));
    // With grid_ cleared, the column's destructor does not call ColumnLeft. A control change
    // message that still arrives there finds columns_ null and leaves the list alone.
    column->grid_ = nullptr;
    delete column;
  }
  delete list;
}

// Both loops depend on the joining and leaving calls to change the count. SetParent leads through
// CM_CONTROLCHANGE to ColumnJoined, which appends the column; the column's destructor calls
// ColumnLeft, which takes it out. Going from 5 to 2 deletes the columns 4, 3 and 2 in that order.
// Alignment is held back meanwhile and the columns are placed once at the end.
void TKxCustomGrid2::SetColumnCount(int32_t n) {
  n = std::max(0, n);
  const int32_t before = GetColumnCount();
  if (n == before) return;
  TKxScrollClientPanel& client = ClientPanel();
  client.DisableAlign();
  while (GetColumnCount() < n) {
    auto* column = new TGridColumn(this);
    column->SetParent(&client);
  }
  while (GetColumnCount() > n) delete GetColumn(GetColumnCount() - 1);
  client.EnableAlign();
  ColumnCountChanged();
  ArrangeColumns();
  RequestScrollBarUpdate();
  InvalidateContent();
}

// Reached for a column put on the client panel from anywhere, not just from SetColumnCount. The
// width at this moment becomes the weight for shared sizing. Joining twice raises, since a doubled
// entry would be counted and freed twice. Placing the column is left to the caller or to
// alignment.
void TKxCustomGrid2::ColumnJoined(TGridColumn* column) {
  if (!columns_) return;
  if (columns_->IndexOf(static_cast<TObject*>(column)) >= 0) throw EGridColumnTwice();
  columns_->Add(static_cast<TObject*>(column));
  column->weight_ = column->Width();
  column->grid_ = this;
  InvalidateContent();
}

// May be called twice for one column, from its destructor and from the control change message; the
// second call finds no entry. The column is extracted, not deleted, because it is either being
// freed already or just moving to another parent. A grid_ that points to another grid is left as
// it is.
void TKxCustomGrid2::ColumnLeft(TGridColumn* column) {
  if (columns_) {
    const int32_t i = columns_->IndexOf(static_cast<TObject*>(column));
    if (i >= 0) columns_->ExtractAt(i);
  }
  if (column->grid_ == this) column->grid_ = nullptr;
  if (!IsDestroying()) InvalidateContent();
}

void TKxCustomGrid2::ColumnsReordered() {
  ArrangeColumns();
  HeaderChanged();
  InvalidateContent();
}

// Sizing mode 0 keeps the columns' own widths and applies the scroll offset; other modes share the
// client width by weight and ignore the offset. The arranging_ flag stops the SetBounds calls
// below from coming back here through ClientAligned.
void TKxCustomGrid2::ArrangeColumns() {
  if (arranging_ || !columns_) return;
  arranging_ = true;
  TKxScrollClientPanel& client = ClientPanel();
  client.DisableAlign();
  const int32_t n = GetColumnCount();
  if (columnSizing_ == 0) {
    const int32_t fixed = std::min(n, fixedColumnCount_);
    int32_t x = 0;
    for (int32_t i = 0; i < fixed; ++i) {
      TGridColumn* c = GetColumn(i);
      c->SetBounds(x, 0, c->Width(), headerHeight_);
      // Fixed columns stay in front, so scrolled columns slide under them.
      c->BringToFront();
      x += c->Width();
    }
    // With a fixed width of 50 and an offset of 30 the first scrolled column starts at 20, its
    // first 30 pixels behind the fixed ones.
    x = GetFixedWidth() - scrollOffset_;
    for (int32_t i = fixed; i < n; ++i) {
      TGridColumn* c = GetColumn(i);
      c->SetBounds(x, 0, c->Width(), headerHeight_);
      x += c->Width();
    }
  } else if (n > 0) {
    // Sums and products are 64-bit because weight times room can exceed 32 bits. Weights 100, 100,
    // 100 in a room of 320 give 106 each, 318 in all; the rest of 2 goes to the first two columns,
    // making 107, 107, 106.
    int64_t weights = 0;
    for (int32_t i = 0; i < n; ++i) weights += GetColumn(i)->Weight();
    const int64_t room = std::max(0, GetContentRect().Width());
    std::vector<int64_t> widths(static_cast<size_t>(n), 0);
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
      // With all weights zero the division is avoided and the whole room becomes the rest: a room
      // of 10 for three columns gives rounds 3 and extra 1, so 4, 3, 3.
      widths[static_cast<size_t>(i)] = weights == 0 ? 0 : GetColumn(i)->Weight() * room / weights;
      sum += widths[static_cast<size_t>(i)];
    }
    // The rest goes one pixel at a time from the first column on, cycling: n pixels a round.
    const int64_t rest = room - sum, rounds = rest / n, extra = rest % n;
    int32_t x = 0;
    for (int32_t i = 0; i < n; ++i) {
      int64_t w = widths[static_cast<size_t>(i)] + rounds;
      // A negative rest is taken away in the same manner, one pixel from each of the first
      // columns.
      if (i < (extra < 0 ? -extra : extra)) w += extra < 0 ? -1 : 1;
      const int32_t width = static_cast<int32_t>(std::clamp<int64_t>(w, INT32_MIN / 4, INT32_MAX / 4));
      TGridColumn* c = GetColumn(i);
      c->SetBounds(x, 0, width, headerHeight_);
      c->BringToFront();
      x += width;
    }
  }
  // Hidden header columns keep their widths. CellRect and PaintRow read them, so the cells below
  // stay in place without a visible header.
  for (int32_t i = 0; i < n; ++i) GetColumn(i)->SetVisible(headerVisible_);
  // No re-alignment is left pending: the columns were placed by hand.
  client.SetControlState(client.ControlState() & ~csAlignmentNeeded);
  client.EnableAlign();
  arranging_ = false;
}

// ---- rows, header and options

void TKxCustomGrid2::SetRowCount(int32_t n) {
  n = std::max(0, n);
  if (n == rowCount_) return;
  rowCount_ = n;
  RowCountChanged();
  InvalidateRows();
}

// The lower bound of 1 matters: the row height is a divisor in PaintContent, which does not test
// it. Neither a repaint nor a new arrangement is requested here.
void TKxCustomGrid2::SetRowHeight(int32_t h) { rowHeight_ = std::clamp(h, 1, kMaxGridMetric); }

// ClientAligned also comes here with the height of a single column; ArrangeColumns then gives that
// height to all the others. The header event is left out while the header is hidden.
void TKxCustomGrid2::SetHeaderHeight(int32_t h) {
  h = std::clamp(h, 0, kMaxGridMetric);  // a record can always carry what the grid holds
  if (h == headerHeight_) return;
  headerHeight_ = h;
  ArrangeColumns();
  InvalidateContent();
  if (headerVisible_) HeaderChanged();
}

void TKxCustomGrid2::SetHeaderVisible(bool b) {
  if (b == headerVisible_) return;
  headerVisible_ = b;
  ArrangeColumns();
  HeaderChanged();
  InvalidateContent();
}

// The number may exceed the current column count, so it can be set before the columns exist. Code
// that walks the fixed columns takes the smaller of the two.
void TKxCustomGrid2::SetFixedColumnCount(int32_t n) {
  n = std::clamp(n, 0, kMaxGridMetric);
  if (n == fixedColumnCount_) return;
  fixedColumnCount_ = n;
  ArrangeColumns();
  InvalidateContent();
}

void TKxCustomGrid2::SetDrawLines(bool b) {
  if (b == drawLines_) return;
  drawLines_ = b;
  InvalidateRows();
}

// Shared sizing overwrites the column widths. Going back to mode 0 keeps the shared widths and
// does not restore the earlier ones.
void TKxCustomGrid2::SetColumnSizing(uint8_t mode) {
  if (mode == columnSizing_) return;
  columnSizing_ = mode;
  ArrangeColumns();
  RequestScrollBarUpdate();
  InvalidateContent();
}

// ---- current cell

void TKxCustomGrid2::SetCurrentCell(TPoint cell) {
  if (cell == currentCell_) return;
  TPoint target = cell;
  CellChanging(target);
  if (target == currentCell_) return;
  const TPoint old = currentCell_;
  currentCell_ = target;
  CurrentCellChanged();
  InvalidateCell(old);
  InvalidateCell(target);
  ScrollIntoView(target);
}

void TKxCustomGrid2::SetCurrentColumn(int32_t column) {
  if (column == currentCell_.X) return;
  SetCurrentCell({column, currentCell_.Y});
}

void TKxCustomGrid2::HeaderChanged() {
  if (OnHeaderChange) OnHeaderChange(this);
}

void TKxCustomGrid2::CellChanging(TPoint& cell) {
  if (OnCellChanging) OnCellChanging(this, cell);
}

void TKxCustomGrid2::CurrentCellChanged() {
  if (OnCurrentCellChanged) OnCurrentCellChanged(this);
}

// ---- geometry

TRect TKxCustomGrid2::CellRect(TPoint cell) const {
  if (cell.X < 0 || cell.X >= GetColumnCount()) return {0, 0, 0, 0};
  int32_t left = 0;
  for (int32_t i = 0; i < cell.X; ++i) left += GetColumn(i)->Width();
  if (cell.X >= fixedColumnCount_) left -= scrollOffset_;
  const int32_t top = GetHeaderOffset() + cell.Y * rowHeight_;
  return {left, top, left + GetColumn(cell.X)->Width(), top + rowHeight_};
}

TPoint TKxCustomGrid2::CellAtPoint(TPoint p) const {
  if (rowHeight_ <= 0) return {-1, -1};
  // Division rounding down keeps the header apart from the first row: with a header offset of 20
  // and rows of 18, a point at 10 gives row -1, where plain division would give 0.
  const int32_t row = GridFloorDiv(p.Y - GetHeaderOffset(), rowHeight_);
  // Columns are tried from the left, so where a scrolled column lies behind a fixed one the fixed
  // column is found, as on the screen.
  for (int32_t i = 0; i < GetColumnCount(); ++i)
    if (CellRect({i, row}).Contains(p)) return {i, row};
  return {-1, -1};
}

// CellAtPoint may return a row of -1 or one past the data; here both become {-1, -1}, and callers
// need to test just X.
TPoint TKxCustomGrid2::CellInRange(TPoint p) const {
  const TPoint cell = CellAtPoint(p);
  if (cell.X < 0 || cell.X >= GetColumnCount() || cell.Y < 0 || cell.Y >= rowCount_) return {-1, -1};
  return cell;
}

// Counts whole rows: a height of 100 with rows of 18 gives 5, without the partly visible sixth.
int32_t TKxCustomGrid2::GetVisibleRowCount() {
  return rowHeight_ > 0 ? std::max(0, GetRowsRect().Height()) / rowHeight_ : 0;
}

TRect TKxCustomGrid2::GetRowsRect() {
  TRect r = ClientPanel().GetContentRect();
  r.Top += GetHeaderOffset();
  // A header taller than the client area leaves an empty rectangle, not one with a negative
  // height.
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

int32_t TKxCustomGrid2::GetFixedWidth() const {
  int32_t w = 0;
  const int32_t fixed = std::min(GetColumnCount(), fixedColumnCount_);
  for (int32_t i = 0; i < fixed; ++i) w += GetColumn(i)->Width();
  return w;
}

void TKxCustomGrid2::InvalidateCell(TPoint cell) {
  const TRect r = CellRect(cell);
  if (r.IsEmpty() || PaintLockCount() > 0) return;
  ClientPanel().InvalidateRect(r);
}

void TKxCustomGrid2::InvalidateRows() {
  if (PaintLockCount() > 0) return;
  ClientPanel().InvalidateRect(GetRowsRect());
}

// Scrolls sideways only; rows are not touched and fixed columns are in view without it. The left
// edge is tested last so that it wins for a column wider than the area: with an area of 50 to 200
// and a cell at 60 to 260 the first shift is 60, then the second test replaces it by 10, and the
// cell starts at 50.
void TKxCustomGrid2::ScrollIntoView(TPoint cell) {
  if (cell.X < fixedColumnCount_ || cell.X >= GetColumnCount()) return;
  TRect area = ClientPanel().GetContentRect();
  area.Left += GetFixedWidth();
  const TRect r = CellRect(cell);
  int32_t shift = 0;
  if (r.Right > area.Right) shift = r.Right - area.Right;
  if (r.Left - shift < area.Left) shift = r.Left - area.Left;
  if (shift != 0) HorzScrollBar().SetPosition(scrollOffset_ + shift);
}

// ---- rows scrolling

void TKxCustomGrid2::ScrollRows(int32_t index, int32_t count) {
  if (count == 0) return;
  const TPoint saved = currentCell_;
  // The highlight belongs to a row on the screen, not to the moving content, so it is taken off
  // before the scroll and put back after it. Both steps go through SetCurrentCell, so the cell
  // events fire for them too.
  SetCurrentCell({-1, saved.Y});
  const TRect rows = GetRowsRect();
  // A row index times the row height can exceed 32 bits, so the edges are computed in 64 bits and
  // narrowed after clamping to the visible rows. With a header offset of 20, rows of 18 and index
  // 2 the moved area starts at 56.
  const int64_t top = int64_t{GetHeaderOffset()} + int64_t{index} * rowHeight_;
  const int64_t bottom = int64_t{GetHeaderOffset()} + int64_t{rowCount_} * rowHeight_;
  const TRect area{rows.Left, static_cast<int32_t>(std::clamp<int64_t>(top, rows.Top, rows.Bottom)), rows.Right,
                   static_cast<int32_t>(std::clamp<int64_t>(bottom, rows.Top, rows.Bottom))};
  const int64_t dy = int64_t{count} * rowHeight_;
  if (!area.IsEmpty() && dy > -area.Height() && dy < area.Height()) ScrollContent(area, 0, static_cast<int32_t>(dy));
  else if (!area.IsEmpty()) InvalidateContentRect(area);  // everything moves out: repaint it all
  SetCurrentCell(saved);
}

// ---- painting

void TKxCustomGrid2::PaintContent(TCanvas& canvas) {
  const TRect content = ClientPanel().GetContentRect();
  // The band spans the whole client width, so the header also shows to the right of the last
  // column.
  if (headerVisible_ && headerHeight_ > 0) {
    TGridSkinPass p(Skins().GetSkin(9), canvas);
    p.skin.BackgroundColor = 0xE0E0E0;
    const TRect band{content.Left, content.Top, content.Right, content.Top + headerHeight_};
    p.skin.DrawFrame(band, fsRaised, 1, fsBottom, 0);
    TRect inside;
    p.skin.GetContentRect(band, fsRaised, inside, 1, fsBottom);
    p.skin.DrawBackground(inside, 0);
  }
  if (rowCount_ <= 0 || GetColumnCount() == 0) return;
  TRect scrolledClip = content;
  scrolledClip.Left += GetFixedWidth();
  // Only the rows that meet the clip are visited.
  const TRect clip = canvas.ClipRect();
  const int32_t top0 = GetHeaderOffset();
  const int32_t first = std::max(0, GridFloorDiv(clip.Top - top0, rowHeight_));
  // The clip's bottom edge is exclusive, hence the 1 taken off: a clip of 20 to 56 with a header
  // offset of 20 and rows of 18 gives rows 0 and 1, not a needless row 2.
  const int32_t last = std::min(rowCount_ - 1, GridFloorDiv(clip.Bottom - 1 - top0, rowHeight_));
  const int32_t fixed = std::min(GetColumnCount(), fixedColumnCount_);
  // A region of scattered rows (the row a scroll uncovered and the current cell) paints those rows only,
  // not every row of its bounding box.
  const TRegion region = canvas.ClipRegion();
  for (int32_t row = first; row <= last; ++row) {
    const int32_t top = top0 + row * rowHeight_;
    if (region.Intersects(TRect{clip.Left, top, clip.Right, top + rowHeight_}))
      PaintRow(canvas, row, clip, scrolledClip, fixed);
  }
  canvas.ResetClip();
}

void TKxCustomGrid2::PaintRow(TCanvas& canvas, int32_t row, const TRect& clip, const TRect& scrolledClip,
                              int32_t fixed) {
  const int32_t top = GetHeaderOffset() + row * rowHeight_;
  int32_t left = 0;
  for (int32_t col = 0; col < GetColumnCount(); ++col) {
    const int32_t width = GetColumn(col)->Width();
    TRect r{left, top, left + width, top + rowHeight_};
    left += width;
    // left runs on without the offset, so fixed and scrolled columns share one sum and the shift
    // is applied to this cell's rectangle alone.
    if (col >= fixed) r = r.Offset(-scrollOffset_, 0);
    if (r.Right <= clip.Left || r.Left >= clip.Right || r.IsEmpty()) continue;
    // The last pixel column and row of the cell are kept for the lines, so neither the background
    // nor DrawCell, which gets this reduced rectangle, covers them.
    if (drawLines_) {
      --r.Right;
      --r.Bottom;
    }
    // Intersecting can only narrow a clip, so each cell starts from a reset one; otherwise the
    // previous cell's clip would leave nothing to draw in.
    canvas.ResetClip();
    if (col < fixed) {
      TGridSkinPass p(Skins().GetSkin(2), canvas);
      p.skin.BackgroundColor = 0xE0E0E0;
      p.skin.DrawBackground(r, 0);
    } else {
      // Keeps a scrolled cell, and its line, from painting over the fixed columns it lies behind.
      canvas.IntersectClipRect(scrolledClip);
    }
    if (drawLines_) {
      canvas.Pen().SetColor(LineColor);
      canvas.Pen().SetWidth(1);
      canvas.MoveTo(r.Right, r.Top);
      canvas.LineTo(r.Right, r.Bottom);
    }
    // Set after the vertical line, which lies just outside the reduced rectangle and would be
    // clipped away.
    canvas.IntersectClipRect(r);
    TGridDrawInfo info{&canvas, col, row, r, IsCurrent(col, row)};
    DrawCell(info);
  }
  canvas.ResetClip();
  if (drawLines_) {
    // Drawn once for the whole row after the cells, with their clips removed, and ending at the
    // right edge of the last column.
    const int32_t y = top + rowHeight_ - 1;
    canvas.Pen().SetColor(LineColor);
    canvas.Pen().SetWidth(1);
    canvas.MoveTo(0, y);
    canvas.LineTo(columns_->GetTotalWidth() - scrollOffset_, y);
  }
}

// Paints the highlight of the current cell and nothing for other cells. The state depends on the
// focus, which is why FocusChanged repaints this cell. Without grid lines the highlight has its
// own frame with the fill inside it; with lines it is a plain fill.
void TKxCustomGrid2::DrawCell(TGridDrawInfo& info) {
  if (!info.Current) return;
  TCustomSkin& skin = Skins().GetSkin(7);
  TGridSkinPass p(skin, *info.Canvas);
  skin.BackgroundColor = kGridAccent;  // the item skin's fill colour
  if (auto* item = dynamic_cast<TItemSkin*>(&skin)) item->ItemFrameColor = kGridAccent;
  const TSkinState state = Focused() ? ssActive : ssPressed;
  if (!drawLines_) {
    skin.DrawFrame(info.Rect, fsRaised, 1, fsAllSides, state);
    TRect inside;
    skin.GetContentRect(info.Rect, fsRaised, inside, 1, fsAllSides);
    skin.DrawBackground(inside, state);
  } else {
    skin.DrawBackground(info.Rect, state);
  }
}

// ---- scroll panel overrides

void TKxCustomGrid2::ClientAligned(TControl* control) {
  if (arranging_) return;
  if (control && control->InheritsFrom(TGridColumn::StaticClass())) {
    SetHeaderHeight(control->Height());
    InvalidateContent();
  }
  ArrangeColumns();
  RequestScrollBarUpdate();
}

void TKxCustomGrid2::AlignControls(TControl* control, TRect& rect) {
  TKxCustomScrollPanel::AlignControls(control, rect);
  RequestScrollBarUpdate();
}

void TKxCustomGrid2::Scrolled(TKxCustomScrollBar* bar, int32_t& position) {
  if (bar != &HorzScrollBar()) return;
  const int32_t old = scrollOffset_;
  scrollOffset_ = position;
  scrollingColumns_ = true;
  ArrangeColumns();
  scrollingColumns_ = false;
  TRect area = ClientPanel().GetContentRect();
  area.Left += GetFixedWidth();
  // Moves the pixels already drawn and leaves the fixed columns out. Going from offset 30 to 50
  // gives -20, so the content moves left.
  if (!area.IsEmpty() && old != position) ScrollContent(area, old - position, 0);
}

void TKxCustomGrid2::ClientResized() {
  if (columnSizing_ == 1) ArrangeColumns();
  HeaderChanged();
}

void TKxCustomGrid2::GetScrolledContentSize(TSize& size) {
  if (GetColumnCount() > 0) size = {0, rowHeight_};
  else TKxCustomScrollPanel::GetScrolledContentSize(size);
}

// The bar shows when the columns do not fit; a page exactly as wide as the columns hides it. Once
// everything fits, the position returns to 0, or the columns would stay shifted with no bar to
// bring them back.
void TKxCustomGrid2::UpdateScrollBars() {
  TKxPanelScroll& bar = HorzScrollBar();
  const int32_t total = columns_ ? columns_->GetTotalWidth() : 0;
  const int32_t page = std::max(0, ClientPanel().GetContentRect().Width());
  bar.SetMax(total);
  bar.SetPageSize(page);
  bar.SetVisible(page < total);
  if (page >= total && scrollOffset_ != 0) bar.SetPosition(0);
}

// The cell is known in client panel coordinates, so its centre goes through screen coordinates to
// reach those of the grid. With no current column the empty rectangle gives the panel's origin.
TPoint TKxCustomGrid2::GetAnchorPoint() {
  const TRect r = CellRect(currentCell_);
  const TPoint centre{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  return ScreenToClient(ClientPanel().ClientToScreen(centre));
}

void TKxCustomGrid2::FocusChanged() {
  TKxCustomScrollPanel::FocusChanged();
  InvalidateCell(currentCell_);
}

void TKxCustomGrid2::VisibleChanging() {
  // A grid being shown starts on its first scrolled column when the current one is fixed or none.
  // The field is written directly, so no cell events fire.
  if (Showing() && Visible() && currentCell_.X < fixedColumnCount_) currentCell_.X = fixedColumnCount_;
  TKxCustomScrollPanel::VisibleChanging();
}

// ---- input

void TKxCustomGrid2::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseDown(button, shift, x, y);
  if (button == mbMiddle) return;
  // Buttons other than the middle one select a cell. A press on the header or beyond the data
  // leaves the current cell as it is.
  const TPoint cell = CellInRange(ToClientPanel({x, y}));
  if (cell.X >= 0) SetCurrentCell(cell);
}

void TKxCustomGrid2::MouseMove(TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseMove(shift, x, y);
  if (!(shift & ssLeft)) return;
  const TPoint cell = CellInRange(ToClientPanel({x, y}));
  if (cell.X >= 0) SetCurrentCell(cell);
}

void TKxCustomGrid2::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseUp(button, shift, x, y);
}

void TKxCustomGrid2::KeyDown(uint16_t& key, TShiftState shift) {
  // The base goes first and receives key by reference; a key cleared there falls to the default
  // branch and moves nothing.
  TKxCustomScrollPanel::KeyDown(key, shift);
  TPoint target = currentCell_;
  const int32_t lastColumn = GetColumnCount() - 1, lastRow = std::max(0, rowCount_ - 1);
  switch (key) {
    case VK_LEFT: target.X = std::max(fixedColumnCount_, currentCell_.X - 1); break;
    case VK_RIGHT: target.X = std::min(lastColumn, currentCell_.X + 1); break;
    // Up and down are not limited: from row 9 of 10, down asks for row 10, and CellChanging may
    // load more data, redirect or refuse. Left and right stop at the first scrolled and the last
    // column.
    case VK_UP: target.Y = currentCell_.Y - 1; break;
    case VK_DOWN: target.Y = currentCell_.Y + 1; break;
    // A page key goes to the first or last row and stays there: a row past the edge would leave no
    // cell highlighted. An owner paging data takes the page keys in OnKeyDown (the arrows past the
    // edge still reach its CellChanging).
    case VK_PRIOR: target.Y = 0; break;
    case VK_NEXT: target.Y = lastRow; break;
    case VK_HOME:
      target.X = fixedColumnCount_;
      if (shift & ssCtrl) target.Y = 0;
      break;
    case VK_END:
      target.X = lastColumn;
      if (shift & ssCtrl) target.Y = lastRow;
      break;
    default: return;
  }
  SetCurrentCell(target);
}

void TKxCustomGrid2::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CM_CONTROLCHANGE: {
      auto* control = reinterpret_cast<TControl*>(m.WParam);
      // Columns are accepted as direct children of the client panel. A nonzero LParam means the
      // control was inserted, zero that it is leaving. The message still goes on to the base
      // afterwards.
      if (control && control->Parent() == &ClientPanel() && control->InheritsFrom(TGridColumn::StaticClass())) {
        auto* column = static_cast<TGridColumn*>(control);
        if (m.LParam) ColumnJoined(column);
        else ColumnLeft(column);
      }
      break;
    }
    case CM_CHILDKEY: {
      // The arrows move the current cell; they never reach the focus movement of the panels.
      const auto key = static_cast<uint16_t>(m.WParam);
      // The four arrow codes are consecutive (left, up, right, down), so one range test covers
      // them.
      if (key >= VK_LEFT && key <= VK_DOWN) {
        m.Result = 0;
        return;
      }
      break;
    }
    // Without this answer, dialog key handling would use the arrows to move the focus and KeyDown
    // would not see them.
    case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS; return;
    default: break;
  }
  TKxCustomScrollPanel::WndProc(m);
}

// ---- property record

void TKxCustomGrid2::SaveProperties(TObjMaker& maker) {
  TKxCustomScrollPanel::SaveProperties(maker);
  TComponentSaver saver(&maker);
  saver.SetValue("DrawLines", MakeBoolCell(drawLines_ ? -1 : 0));
  saver.SetValue("HeaderVisible", MakeBoolCell(headerVisible_ ? -1 : 0));
  saver.SetValue("HeaderHeight", MakeIntCell(headerHeight_));
  // This key holds the number of fixed columns, not the column count; LoadProperties reads it back
  // the same way.
  saver.SetValue("DefaultColumnCount", MakeIntCell(fixedColumnCount_));
  saver.SetValue("RowHeight", MakeIntCell(rowHeight_));
}

// A missing key keeps the present value. A number out of range raises on the spot, with the
// properties read before it already applied.
void TKxCustomGrid2::LoadProperties(TObjMaker& maker) {
  TKxCustomScrollPanel::LoadProperties(maker);
  TComponentSaver saver(&maker);
  if (const TCell* c = saver.GetValue("DefaultColumnCount"))
    SetFixedColumnCount(ReadGridMetric(c, "DefaultColumnCount", 0));
  if (const TCell* c = saver.GetValue("DrawLines")) SetDrawLines(ReadBoolCell(c, drawLines_));
  if (const TCell* c = saver.GetValue("HeaderHeight")) SetHeaderHeight(ReadGridMetric(c, "HeaderHeight", 0));
  if (const TCell* c = saver.GetValue("HeaderVisible")) SetHeaderVisible(ReadBoolCell(c, headerVisible_));
  if (const TCell* c = saver.GetValue("RowHeight")) SetRowHeight(ReadGridMetric(c, "RowHeight", 1));
}

void TKxCustomGrid2::ChangeScale(int num, int den) {
  TKxCustomScrollPanel::ChangeScale(num, den);
  // The setters clamp the results, so scaling down cannot bring the row height below 1.
  SetRowHeight(ScaleSize(rowHeight_, num, den));
  SetHeaderHeight(ScaleSize(headerHeight_, num, den));
}

}  // namespace kx
