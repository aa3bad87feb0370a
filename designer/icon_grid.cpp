/*
 * Provides a grid without header or fixed columns whose cells are objects that paint themselves,
 * and an icon cell for it. The grid owns its cells in rows of varying length, and DrawCell looks
 * them up through CellAt, where a gap is simply null. A click is reported when the left button
 * goes down and up over the same cell. With automatic width on, a change of column count or client
 * size shares the width out again.
 */
#include "designer/icon_grid.h"

#include <algorithm>

#include "controls/containers.h"
#include "foundation/errors.h"

namespace kx {

TIconCell::TIconCell(std::string_view imageName, int32_t tag)
    : icon_(std::make_unique<TKxImageContainer>(imageName, kIconCellImageStyle)) {
  Tag = tag;
  icon_->SetBorder(1);
}

TIconCell::~TIconCell() = default;

void TIconCell::Paint(platform::TCanvas& canvas, int32_t, int32_t, const TRect& rect, bool) { icon_->Draw(canvas, rect); }

TKxSimpleGrid::TKxSimpleGrid(platform::TComponent* owner) : TKxCustomGrid2(owner) {
  SetHeaderVisible(false);
  SetFixedColumnCount(0);
}

TKxSimpleGrid::~TKxSimpleGrid() = default;

TSimpleCell* TKxSimpleGrid::CellAt(int32_t column, int32_t row) const {
  if (row < 0 || column < 0 || static_cast<size_t>(row) >= cells_.size()) return nullptr;
  const auto& cells = cells_[static_cast<size_t>(row)];
  return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)].get() : nullptr;
}

void TKxSimpleGrid::SetCell(int32_t column, int32_t row, TSimpleCell* cell) {
  // Ownership is taken before the check, so the cell is freed even when the position is refused.
  std::unique_ptr<TSimpleCell> owned(cell);
  if (column < 0 || row < 0) RaiseKxErrorFmt("Неверная ячейка (%d, %d)"_cp, {column, row});
  // Storage grows on demand: setting row 2 in an empty grid makes 3 rows, the first two without
  // cells. It does not change the grid's own row or column count.
  if (cells_.size() <= static_cast<size_t>(row)) cells_.resize(static_cast<size_t>(row) + 1);
  auto& cells = cells_[static_cast<size_t>(row)];
  if (cells.size() <= static_cast<size_t>(column)) cells.resize(static_cast<size_t>(column) + 1);
  cells[static_cast<size_t>(column)] = std::move(owned);
  InvalidateCell(TPoint{column, row});
}

void TKxSimpleGrid::ClearCells() {
  cells_.clear();
  InvalidateRows();
}

void TKxSimpleGrid::SetAutoColumnWidth(bool flag) {
  autoColumnWidth_ = flag;
  if (flag) FitColumns();
}

void TKxSimpleGrid::FitColumns() {
  const int32_t n = GetColumnCount();
  if (n == 0) return;
  // Integer division drops the remainder: a width of 100 over 3 columns gives 33 each and leaves 1
  // unused.
  const int32_t width = std::max(0, GetContentRect().Width()) / n;
  for (int32_t i = 0; i < n; ++i) GetColumn(i)->SetWidth(width);
  ArrangeColumns();
  InvalidateRows();
}

void TKxSimpleGrid::DrawCell(TGridDrawInfo& info) {
  TKxCustomGrid2::DrawCell(info);
  if (TSimpleCell* cell = CellAt(info.Column, info.Row))
    cell->Paint(*info.Canvas, info.Column, info.Row, info.Rect, info.Current);
}

void TKxSimpleGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomGrid2::MouseDown(button, shift, x, y);
  pressed_ = button == platform::mbLeft ? CellInRange(ToClientPanel({x, y})) : TPoint{-1, -1};
}

void TKxSimpleGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomGrid2::MouseUp(button, shift, x, y);
  if (button != platform::mbLeft) return;
  const TPoint pressed = pressed_;
  // Cleared before the handler runs, so one press can yield at most one click.
  pressed_ = {-1, -1};
  const TPoint cell = CellInRange(ToClientPanel({x, y}));
  // The X test is needed because a release outside the cells could otherwise equal the {-1, -1}
  // that stands for no press.
  if (cell.X >= 0 && cell == pressed && OnCellClick) OnCellClick(*this, cell.X, cell.Y);
}

void TKxSimpleGrid::ColumnCountChanged() {
  TKxCustomGrid2::ColumnCountChanged();
  if (autoColumnWidth_) FitColumns();
}

void TKxSimpleGrid::ClientResized() {
  TKxCustomGrid2::ClientResized();
  if (autoColumnWidth_) FitColumns();
}

}  // namespace kx
