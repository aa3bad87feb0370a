// The first-generation grid: header and rows over a scrolled panel, the focus cell in data rows, and the
// cell grid whose cells slide with whole-row scrolling.
#include "controls/ext_cell_grid.h"

#include <algorithm>


namespace kx::KxExtCtrls {

using namespace platform;

namespace {

// The text container of a header or cell: inner borders 4 left and right, centred vertically, cut
// with an ellipsis.
std::unique_ptr<TKxTextContainer> MakeCellText() {
  auto text = std::make_unique<TKxTextContainer>();
  text->SetBorders({4, 0, 4, 0});
  text->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  return text;
}
}  // namespace

// ---- icon lists and columns

void TColumnIconList::IconsChanged() {
  if (column_) column_->InvalidateHeader();
}

TGridColumn::TGridColumn(TKxCustomGrid* grid) : grid_(grid) {
  caption_ = MakeCellText();
  caption_->OnChange = [this](TObject*) { InvalidateHeader(); };
  leftIcons_ = std::make_unique<TColumnIconList>(this);
  rightIcons_ = std::make_unique<TColumnIconList>(this);
  image_ = std::make_unique<TKxImageContainer>();
  image_->SetStyle(kGridFittedImage);
  image_->OnChange = [this](TObject*) { InvalidateHeader(); };
}

// The icon lists are members and still exist while this body runs. Detaching them first keeps a
// change notice raised during their destruction from calling into a column that is already partly
// destroyed.
TGridColumn::~TGridColumn() {
  leftIcons_->Detach();
  rightIcons_->Detach();
}

void TGridColumn::InvalidateHeader() {
  if (!grid_) return;
  // GetColumnCount gives 0 while the grid is being destroyed, which keeps Columns() from
  // dereferencing a null list. A column still being built is not in the list yet, so IndexOf finds
  // nothing and no cell is repainted.
  const int32_t i = grid_->GetColumnCount() > 0 ? grid_->Columns().IndexOf(static_cast<TObject*>(this)) : -1;
  if (i >= 0) grid_->InvalidateCell(i, -1);
}

void TGridColumn::SetWidth(int32_t w) {
  w = std::max(0, w);
  if (w == width_) return;
  width_ = w;
  if (grid_) {
    grid_->RequestScrollBarUpdate();
    grid_->InvalidateContent();
  }
}

void TGridColumn::SetPressed(bool b) {
  if (b == pressed_) return;
  pressed_ = b;
  caption_->SetTextStyle(b ? caption_->TextStyle() | tsActive : caption_->TextStyle() & ~tsActive);
  for (int32_t i = 0; i < leftIcons_->Count(); ++i)
    if (TKxImageContainer* icon = leftIcons_->Icon(i))
      icon->SetStyle(b ? icon->Style() | isPressedLook : icon->Style() & ~isPressedLook);
  InvalidateHeader();
}

// Left icons are laid from the left edge inwards, right icons from the right edge inwards, and the
// caption gets what remains. In a rect from 0 to 100 with two left icons and one right icon, each
// 16 wide, the caption runs from 32 to 84. Empty icons take no room.
void TGridColumn::Draw(TCanvas& canvas, const TRect& rect) {
  const int32_t h = rect.Height();
  int32_t left = rect.Left, right = rect.Right;
  for (int32_t i = 0; i < leftIcons_->Count(); ++i) {
    TKxImageContainer* icon = leftIcons_->Icon(i);
    if (!icon || icon->IsEmpty()) continue;
    const int32_t w = icon->GetSize(0, h).cx;
    icon->Draw(canvas, {left, rect.Top, left + w, rect.Bottom});
    left += w;
  }
  for (int32_t i = rightIcons_->Count() - 1; i >= 0; --i) {
    TKxImageContainer* icon = rightIcons_->Icon(i);
    if (!icon || icon->IsEmpty()) continue;
    const int32_t w = icon->GetSize(0, h).cx;
    icon->Draw(canvas, {right - w, rect.Top, right, rect.Bottom});
    right -= w;
  }
  canvas.Brush().SetStyle(bsClear);
  caption_->Draw(canvas, {left, rect.Top, std::max(left, right), rect.Bottom});
  canvas.Brush().SetStyle(bsSolid);
}

// ---- grid

TKxCustomGrid::TKxCustomGrid(TComponent* owner) : TKxCustomScrollPanel(owner) {
  columns_ = new TGridColumns();
  SetSkinType(1);
  SetFrame(fsSunken);
  Font().SetName("Tahoma");
  ClientPanel().Font().SetName("Tahoma");
  ClientPanel().SetColor(clWhite);
  HorzScrollBar().SetLineStep(10);
  SetOptions(Options() | kpoFocusable | kpoActiveOnEnter);
}

TKxCustomGrid::~TKxCustomGrid() {
  // columns_ is cleared before the list is deleted: the columns hold a pointer to this grid, and
  // from here on GetColumnCount answers 0, so a repaint they ask for while dying stops in
  // InvalidateHeader.
  TGridColumns* list = columns_;
  columns_ = nullptr;
  delete list;
}

void TKxCustomGrid::SetRowCount(int32_t n) {
  n = std::max(0, n);
  if (n == rowCount_) return;
  rowCount_ = n;
  // Runs before the repaint is asked for, so a descendant has brought its rows to the new count by
  // the time they are drawn; TKxCellGrid makes or trims its cells here.
  RowCountChanged();
  RequestScrollBarUpdate();
  InvalidateContent();
}

void TKxCustomGrid::SetRowHeight(int32_t h) {
  // The height is a divisor in CellAt and GetRowCapacity, so it must stay at least 1.
  h = std::max(1, h);
  if (h == rowHeight_) return;
  rowHeight_ = h;
  InvalidateContent();
}

void TKxCustomGrid::SetColumnCount(int32_t n) {
  n = std::max(0, n);
  if (n == GetColumnCount()) return;
  while (GetColumnCount() < n) columns_->Add(static_cast<TObject*>(new TGridColumn(this)));
  while (GetColumnCount() > n) columns_->Delete(GetColumnCount() - 1);
  ColumnsChanged();
  RequestScrollBarUpdate();
  InvalidateContent();
}

void TKxCustomGrid::SetFixedFirstColumn(bool b) {
  if (b == fixedFirstColumn_) return;
  fixedFirstColumn_ = b;
  InvalidateContent();
}

void TKxCustomGrid::SetDataRowCount(int32_t n) {
  VertScrollBar().SetMax(std::max(0, n));
  UpdateScrollBars();
}

int32_t TKxCustomGrid::TotalWidth() const {
  int32_t total = 0;
  for (int32_t i = 0; i < GetColumnCount(); ++i) total += GetColumn(i)->Width();
  return total;
}

// Only the column is checked; a row outside the window gives a rect too. The + 1 leaves room for
// the header: with a row height of 20, row -1 spans 0 to 20 and row 2 spans 60 to 80.
TRect TKxCustomGrid::GetCellRect(int32_t column, int32_t row) {
  if (column < 0 || column >= GetColumnCount()) return {0, 0, 0, 0};
  int32_t left;
  if (fixedFirstColumn_ && column == 0) {
    left = 0;
  } else {
    // With widths of 100 and a scroll of 30, column 2 starts at -30 + 100 + 100 = 170. The fixed
    // column's width counts too, so at scroll 0 column 1 starts right beside it.
    left = -scrollX_;
    for (int32_t i = 0; i < column; ++i) left += GetColumn(i)->Width();
  }
  const int32_t top = (row + 1) * rowHeight_;
  return {left, top, left + GetColumn(column)->Width(), top + rowHeight_};
}

TPoint TKxCustomGrid::CellAt(TPoint p) {
  // With a row height of 20, y = 45 lies in band 2, which is row 1. The row is not held to the
  // visible ones: a point below the last row gives rowCount_ or more, so the callers check it.
  const int32_t row = GridFloorDiv(p.Y, rowHeight_) - 1;
  // Column 0 is tried first, so where a scrolled column has slid beneath the fixed one the point
  // belongs to the fixed column.
  for (int32_t i = 0; i < GetColumnCount(); ++i)
    if (GetCellRect(i, row).Contains(p)) return {i, row};
  return {-1, -1};
}

void TKxCustomGrid::InvalidateCell(int32_t column, int32_t row) {
  const TRect r = GetCellRect(column, row);
  if (!r.IsEmpty() && PaintLockCount() == 0) ClientPanel().InvalidateRect(r);
}

int32_t TKxCustomGrid::GetRowCapacity() { return std::max(0, ClientPanel().ClientHeight() / rowHeight_ - 1); }

void TKxCustomGrid::SetFocusCell(int32_t column, int32_t row) {
  if (TPoint{column, row} == focusCell_) return;
  // focusCell_ is in data rows while InvalidateCell wants window rows, hence the subtraction of
  // the top row. Both cells are invalidated against the old top, before the bar is moved below.
  const int32_t top = TopRow();
  InvalidateCell(focusCell_.X, focusCell_.Y - top);
  // The row is held to the data rows and falls to 0 when there are none; the column is taken as
  // given.
  focusCell_ = {column, std::max(0, std::min(row, DataRowCount() - 1))};
  InvalidateCell(focusCell_.X, focusCell_.Y - top);
  // Scrolls just far enough to show the row; one above the window becomes the top row. With 20
  // rows shown from row 0, a focus on row 25 sets the position to 25 - 20 + 1 = 6, which puts row
  // 25 on the last line.
  if (focusCell_.Y < top) VertScrollBar().SetPosition(focusCell_.Y);
  else if (focusCell_.Y > top + rowCount_ - 1) VertScrollBar().SetPosition(focusCell_.Y - rowCount_ + 1);
}

void TKxCustomGrid::SetHotCell(TPoint cell) {
  if (cell == hotCell_) return;
  InvalidateCell(hotCell_.X, hotCell_.Y);
  hotCell_ = cell;
  InvalidateCell(hotCell_.X, hotCell_.Y);
}

void TKxCustomGrid::ScrollRows(int32_t delta) {
  if (delta == 0) return;
  const TRect area{0, rowHeight_, ClientPanel().ClientWidth(), (rowCount_ + 1) * rowHeight_};
  // Pixels are moved only while some shown row stays in view; a jump of rowCount_ rows or more
  // repaints the area. From position 5 to 8 delta is -3, so at 20 a row the content moves up by
  // 60. The 64-bit value keeps abs defined for the lowest int32_t.
  if (std::abs(int64_t{delta}) < rowCount_) ScrollContent(area, 0, delta * rowHeight_);
  else InvalidateContentRect(area);
  if (hotCell_.Y >= 0) hotCell_.Y += delta;
}

// ---- painting

void TKxCustomGrid::PaintHeader(TCanvas& canvas, const TRect& content, const TRect& scrolledClip) {
  TCustomSkin& skin = Skins().GetSkin(9);
  int32_t right = 0;
  for (int32_t col = 0; col < GetColumnCount(); ++col) {
    const TRect r = GetCellRect(col, -1);
    right = std::max(right, r.Right);
    canvas.ResetClip();
    // The fixed header is clipped to its own cell and the others to the room beside it, so a
    // scrolled header cannot paint over it.
    if (fixedFirstColumn_ && col == 0) canvas.IntersectClipRect(r);
    else canvas.IntersectClipRect(scrolledClip);
    TSkinState state = hotCell_ == TPoint{col, -1} ? ssHot : 0;
    if (GetColumn(col)->Pressed()) state |= ssPressed;
    {
      TGridSkinPass p(skin, canvas);
      p.skin.BackgroundColor = 0xE0E0E0;
      p.skin.DrawFrame(r, fsRaised, 1, fsRight | fsBottom, state);
      TRect inside;
      p.skin.GetContentRect(r, fsRaised, inside, 1, fsRight | fsBottom);
      p.skin.DrawBackground(inside, state);
    }
    GetColumn(col)->Draw(canvas, r);
  }
  canvas.ResetClip();
  if (right < content.Right) {
    const TRect rest{right, 0, content.Right, rowHeight_};
    TGridSkinPass p(skin, canvas);
    p.skin.BackgroundColor = 0xE0E0E0;
    p.skin.DrawFrame(rest, fsRaised, 1, fsBottom, 0);
    TRect inside;
    p.skin.GetContentRect(rest, fsRaised, inside, 1, fsBottom);
    p.skin.DrawBackground(inside, 0);
  }
}

void TKxCustomGrid::PaintContent(TCanvas& canvas) {
  const TRect content = ClientPanel().GetClientRect();
  TRect scrolledClip = content;
  if (fixedFirstColumn_ && GetColumnCount() > 0) scrolledClip.Left += GetColumn(0)->Width();
  PaintHeader(canvas, content, scrolledClip);
  const int32_t top = TopRow();
  const TRect clip = canvas.ClipRect();
  for (int32_t row = 0; row < rowCount_; ++row) {
    const int32_t y = (row + 1) * rowHeight_;
    if (y >= clip.Bottom || y + rowHeight_ <= clip.Top) continue;
    for (int32_t col = 0; col < GetColumnCount(); ++col) {
      TRect r = GetCellRect(col, row);
      if (r.Right <= clip.Left || r.Left >= clip.Right) continue;
      // The last pixel on the right and at the bottom belongs to the grid lines: a cell from 100
      // to 200 gives its content 100 to 199 and has its line at x = 199.
      --r.Right;
      --r.Bottom;
      canvas.ResetClip();
      if (fixedFirstColumn_ && col == 0) {
        TGridSkinPass p(Skins().GetSkin(2), canvas);
        p.skin.BackgroundColor = 0xE0E0E0;
        p.skin.DrawBackground(r, hotCell_ == TPoint{col, row} ? ssHot : 0);
      } else {
        canvas.IntersectClipRect(scrolledClip);
      }
      canvas.Pen().SetColor(kExtGridLineColor);
      canvas.Pen().SetWidth(1);
      canvas.MoveTo(r.Right, r.Top);
      canvas.LineTo(r.Right, r.Bottom + 1);
      // Narrowed after the line is drawn, since the line lies just outside r; from here a cell
      // cannot paint beyond its own rect.
      canvas.IntersectClipRect(r);
      TCellPaintInfo info{&canvas, col, row, r, col == focusCell_.X && row == focusCell_.Y - top};
      DrawCell(info);
    }
    canvas.ResetClip();
    canvas.Pen().SetColor(kExtGridLineColor);
    canvas.MoveTo(0, y + rowHeight_ - 1);
    canvas.LineTo(std::max(content.Right, TotalWidth() - scrollX_), y + rowHeight_ - 1);
  }
  canvas.ResetClip();
}

void TKxCustomGrid::DrawCell(TCellPaintInfo& info) {
  if (!info.Focused) return;
  TCustomSkin& skin = Skins().GetSkin(7);
  TGridSkinPass p(skin, *info.Canvas);
  skin.BackgroundColor = kSkinAccent;
  skin.DrawBackground(info.Rect, Focused() ? ssActive : ssPressed);
}

// ---- scroll panel overrides

void TKxCustomGrid::Scrolled(TKxCustomScrollBar* bar, int32_t& position) {
  if (bar == &VertScrollBar()) {
    // The bar still has its old position here and position is the new one, so moving down the data
    // gives a negative delta and the rows go up.
    ScrollRows(bar->Position() - position);
    return;
  }
  const int32_t old = scrollX_;
  scrollX_ = position;
  TRect area = ClientPanel().GetClientRect();
  if (fixedFirstColumn_ && GetColumnCount() > 0) area.Left += GetColumn(0)->Width();
  // Moves the part beside the fixed column: going from 0 to 30 shifts it by -30. The new offset is
  // stored first, because the repaint of the uncovered strip places its cells by scrollX_.
  if (!area.IsEmpty() && old != position) ScrollContent(area, old - position, 0);
}

// The client panel takes the room the grid has: the content asks only for one row.
void TKxCustomGrid::GetScrolledContentSize(TSize& size) { size = {0, rowHeight_}; }

void TKxCustomGrid::UpdateScrollBars() {
  const int32_t total = TotalWidth();
  const int32_t width = ClientPanel().ClientWidth();
  TKxPanelScroll& h = HorzScrollBar();
  h.SetMax(total);
  h.SetPageSize(width);
  h.SetVisible(width < total);
  TKxPanelScroll& v = VertScrollBar();
  v.SetPageSize(rowCount_);
  v.SetVisible(v.Max() > rowCount_);
}

void TKxCustomGrid::AlignControls(TControl* control, TRect& rect) {
  TKxCustomScrollPanel::AlignControls(control, rect);
  RequestScrollBarUpdate();
}

void TKxCustomGrid::FocusChanged() {
  TKxCustomScrollPanel::FocusChanged();
  InvalidateCell(focusCell_.X, focusCell_.Y - TopRow());
}

// ---- input

void TKxCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  const TPoint cell = CellAt(ToClientPanel({x, y}));
  pressedCell_ = cell;
  if (cell.X < 0) return;
  if (cell.Y == -1) GetColumn(cell.X)->SetPressed(true);
  else if (cell.X != 0 && cell.Y >= 0 && cell.Y < rowCount_) SetFocusCell(cell.X, cell.Y + TopRow());
}

void TKxCustomGrid::MouseMove(TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseMove(shift, x, y);
  const TPoint cell = CellAt(ToClientPanel({x, y}));
  SetHotCell(cell.X >= 0 && (cell.Y == -1 || cell.X == 0) ? cell : TPoint{-1, -1});
  if (!(shift & (ssLeft | ssRight | ssMiddle)) || cell.X <= 0) return;
  pressedCell_ = cell;
  if (cell.Y >= 0 && cell.Y < rowCount_) SetFocusCell(cell.X, cell.Y + TopRow());
}

void TKxCustomGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomScrollPanel::MouseUp(button, shift, x, y);
  if (button != mbLeft) return;
  // The button may come up over another column than the one pressed, so each column is released.
  for (int32_t i = 0; i < GetColumnCount(); ++i) GetColumn(i)->SetPressed(false);
  pressedCell_ = {-1, -1};
}

void TKxCustomGrid::KeyDown(uint16_t& key, TShiftState shift) {
  TKxCustomScrollPanel::KeyDown(key, shift);
  TPoint target = focusCell_;
  const int32_t lastColumn = GetColumnCount() - 1, lastRow = DataRowCount() - 1;
  // A page is the rows shown less one, so the row left stays in view (as in the tree).
  const int32_t page = std::max(1, rowCount_ - 1);
  switch (key) {
    case VK_LEFT: target.X = std::max(1, focusCell_.X - 1); break;
    case VK_RIGHT: target.X = std::min(lastColumn, focusCell_.X + 1); break;
    case VK_UP: target.Y = std::max(0, focusCell_.Y - 1); break;
    case VK_DOWN: target.Y = std::min(lastRow, focusCell_.Y + 1); break;
    case VK_PRIOR: target.Y = std::max(0, focusCell_.Y - page); break;
    // With 20 rows shown a page is 19, so from row 5 the focus goes to row 24. The outer max
    // answers 0 when there are no data rows and lastRow is -1.
    case VK_NEXT: target.Y = std::max(0, std::min(lastRow, focusCell_.Y + page)); break;
    case VK_HOME:
      target.X = std::min(1, lastColumn);
      if (shift & ssCtrl) target.Y = 0;
      break;
    case VK_END:
      target.X = lastColumn;
      if (shift & ssCtrl) target.Y = std::max(0, lastRow);
      break;
    default: return;
  }
  SetFocusCell(target.X, target.Y);
}

void TKxCustomGrid::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CM_CHILDKEY:
      if (m.WParam >= VK_LEFT && m.WParam <= VK_DOWN) {
        m.Result = 0;
        return;
      }
      break;
    case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS; return;
    case CM_MOUSELEAVE: SetHotCell({-1, -1}); break;
    default: break;
  }
  TKxCustomScrollPanel::WndProc(m);
}

// ---- cells

TGridCell::~TGridCell() = default;

TKxTextContainer& TGridCell::Text() {
  if (!text_) {
    text_ = MakeCellText();
    text_->OnChange = [this](TObject*) { Invalidate(); };
  }
  return *text_;
}

TKxImageContainer& TGridCell::Image() {
  if (!image_) {
    image_ = std::make_unique<TKxImageContainer>();
    image_->SetBorder(2);
    image_->SetStyle(kGridFittedImage);
    image_->OnChange = [this](TObject*) { Invalidate(); };
  }
  return *image_;
}

void TGridCell::Invalidate() {
  if (grid_) grid_->InvalidateCell(Position.X, Position.Y);
}

void TGridCell::Draw(TCellPaintInfo& info) {
  TCanvas& c = *info.Canvas;
  int32_t textLeft = info.Rect.Left;
  if (HasImage()) {
    TRect place = info.Rect;
    if (HasText()) place.Right = place.Left + image_->GetSize(0, place.Height()).cx;
    image_->Draw(c, place);
    textLeft = place.Right;
  }
  if (!HasText()) return;
  c.Brush().SetStyle(bsClear);
  // The colour is overridden for this one draw. The update bracket is there because a change
  // notice from the text would call Invalidate on the cell being painted.
  text_->BeginUpdate();
  text_->ColorOverride = true;
  // White on the accent of a grid with the focus; on the grey box of one without it the text stays
  // black, so it stays readable.
  text_->OverrideColor = info.Focused && grid_ && grid_->Focused() ? clWhite : clBlack;
  text_->Draw(c, {textLeft, info.Rect.Top, std::max(textLeft, info.Rect.Right), info.Rect.Bottom});
  text_->ColorOverride = false;
  text_->EndUpdate(false);
  c.Brush().SetStyle(bsSolid);
}

// ---- cell grid

TKxCellGrid::TKxCellGrid(TComponent* owner) : TKxCustomGrid(owner) { SyncCells(); }

TKxCellGrid::~TKxCellGrid() = default;

TGridCell* TKxCellGrid::GetCell(int32_t column, int32_t row) const {
  if (row < 0 || row >= static_cast<int32_t>(rows_.size())) return nullptr;
  return rows_[static_cast<size_t>(row)]->GetAs<TGridCell>(column);
}

int32_t TKxCellGrid::GetRowData(int32_t row) const {
  return row >= 0 && row < static_cast<int32_t>(rowData_.size()) ? rowData_[static_cast<size_t>(row)] : 0;
}

void TKxCellGrid::SetRowData(int32_t row, int32_t value) {
  if (row >= 0 && row < static_cast<int32_t>(rowData_.size())) rowData_[static_cast<size_t>(row)] = value;
}

// Cells that still fit keep their text and image; rows go from the bottom and columns from the
// end. New row data starts at 0. The constructor calls this itself, since rowCount_ starts at 20
// without a RowCountChanged.
void TKxCellGrid::SyncCells() {
  const auto visible = static_cast<size_t>(RowCount());
  rowData_.resize(visible, 0);
  if (rows_.size() > visible) rows_.resize(visible);
  while (rows_.size() < visible) rows_.push_back(std::make_unique<TObjList>(okObjects));
  const int32_t columns = GetColumnCount();
  for (size_t r = 0; r < rows_.size(); ++r) {
    TObjList& row = *rows_[r];
    while (row.Count() > columns) row.Delete(row.Count() - 1);
    for (int32_t c = 0; c < columns; ++c) {
      const TPoint position{c, static_cast<int32_t>(r)};
      if (auto* cell = row.GetAs<TGridCell>(c)) cell->Position = position;
      else row.PutAt(c, static_cast<TObject*>(new TGridCell(this, position)));
    }
  }
}

// Slides the cells and the row data alike. With five rows a b c d e, a delta of -2 leaves c d e
// and two empty rows, and a delta of 2 gives two empty rows and then a b c. A jump beyond the
// window empties it, as k stops at the visible count.
void TKxCellGrid::ScrollRows(int32_t delta) {
  if (delta == 0) return;
  const auto visible = static_cast<int64_t>(rows_.size());
  const auto k = static_cast<size_t>(std::min<int64_t>(std::abs(int64_t{delta}), visible));
  if (delta < 0) {
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(k));
    std::rotate(rowData_.begin(), rowData_.begin() + static_cast<std::ptrdiff_t>(k), rowData_.end());
    std::fill(rowData_.end() - static_cast<std::ptrdiff_t>(k), rowData_.end(), 0);
  } else {
    // rows_ is now k rows too long; SyncCells, run through RowCountChanged below, cuts the surplus
    // off the bottom. In the other direction it appends the missing rows.
    for (size_t i = 0; i < k; ++i) rows_.insert(rows_.begin(), std::make_unique<TObjList>(okObjects));
    std::rotate(rowData_.rbegin(), rowData_.rbegin() + static_cast<std::ptrdiff_t>(k), rowData_.rend());
    std::fill(rowData_.begin(), rowData_.begin() + static_cast<std::ptrdiff_t>(k), 0);
  }
  for (size_t r = 0; r < rows_.size(); ++r)
    for (int32_t c = 0; c < rows_[r]->Count(); ++c)
      if (auto* cell = rows_[r]->GetAs<TGridCell>(c)) cell->Position = {c, static_cast<int32_t>(r)};
  // Fills the new rows with cells before the base class scrolls the pixels, so a repaint finds the
  // cells in their new rows.
  RowCountChanged();
  TKxCustomGrid::ScrollRows(delta);
}

void TKxCellGrid::DrawCell(TCellPaintInfo& info) {
  TKxCustomGrid::DrawCell(info);
  if (TGridCell* cell = GetCell(info.Column, info.Row)) cell->Draw(info);
}

void TKxCellGrid::AutoFitColumns() {
  TCanvas& canvas = ClientPanel().Canvas();
  canvas.SetFont(ClientPanel().Font());
  for (int32_t c = 1; c < GetColumnCount(); ++c) {
    int32_t widest = 0;
    for (size_t r = 0; r < rows_.size(); ++r) {
      TGridCell* cell = rows_[r]->GetAs<TGridCell>(c);
      if (!cell || !cell->HasText()) continue;
      TSize size;
      cell->Text().GetTextSize(canvas, size);
      widest = std::max(widest, size.cx + cell->Text().Borders().Left + cell->Text().Borders().Right);
    }
    TGridColumn* column = GetColumn(c);
    // Columns grow and do not shrink: a text of 80 with borders 4 and 4 asks for 88 + 1 = 89, the
    // extra pixel being the grid line, and a column of 100 stays as it is. A column without text
    // keeps its width.
    if (widest > 0) column->SetWidth(std::max(column->Width(), widest + 1));
  }
}

void TKxCustomGrid::ChangeScale(int num, int den) {
  TKxCustomScrollPanel::ChangeScale(num, den);
  SetRowHeight(ScaleSize(rowHeight_, num, den));
}

}  // namespace kx::KxExtCtrls
