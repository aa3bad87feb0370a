/*
 * Feeds a table's records to a grid that keeps cells only for the rows in view. TUniDataList maps
 * grid columns to column records and produces cell texts and image strings, and TDataGrid pulls
 * these while filling its slots. Binding a table, scrolling, resizing and refreshing all end in
 * FillRows, which clamps the first row, rereads just the slots whose tag does not match and then
 * updates the scroll bar. A tag is the data row plus one, so 0 means a slot that must be filled.
 */
#include "plugins/import_grid.h"

#include <algorithm>

#include "foundation/sys_log.h"

namespace kx {

namespace {

void GridLog(std::string_view text) { TSysLog::WriteTo(kDataImportChannel, text); }

}  // namespace

// The position in the string is the slot number, so empty slots keep their colons: "right" in slot
// 2 alone gives "::right:::".
std::string JoinImageSlots(const std::array<std::string, 6>& slots) {
  std::string out = slots[0];
  for (size_t i = 1; i < slots.size(); ++i) out += ":" + slots[i];
  return out;
}

// ---- TUniDataList

void TUniDataList::SetTable(TIDSTable* table) {
  table_ = table;
  columns_.clear();
  if (!table) return;
  // Empty records are left out, so grid and record numbers can differ: with record 2 of 3 empty,
  // columns_ is {1, 3} and grid column 2 shows record 3.
  for (int32_t n = 1, count = table->ColumnRecordCount(); n <= count; ++n)
    if (!table->ColumnAt(n)->IsEmpty()) columns_.push_back(n);
}

// k is the grid column and starts at 1; column 0, the row headers, and numbers past the end give
// null.
TIDSColumn* TUniDataList::ColumnOf(int32_t k) const {
  if (!table_ || k < 1 || k > static_cast<int32_t>(columns_.size())) return nullptr;
  return table_->ColumnAt(columns_[static_cast<size_t>(k - 1)]);
}

int32_t TUniDataList::RowCount() {
  if (!table_) return 0;
  try {
    return table_->RowCount();
  } catch (const std::exception& e) {
    // A data file that cannot be read shows no rows; the tree tells that its data is not open.
    GridLog(e.what());
    return 0;
  }
}

std::string TUniDataList::CellText(int32_t k, int32_t row) {
  TIDSColumn* column = ColumnOf(k);
  if (!column) return {};
  ++CellReads;
  // Record numbers start at 1, the table's cell columns at 0.
  return table_->CellText(column->Number() - 1, row);
}

std::string TUniDataList::CellImages(int32_t k, int32_t row) {
  TIDSColumn* column = ColumnOf(k);
  if (!column) return {};
  std::array<std::string, 6> slots;
  try {
    // A key of 0 in a link column draws the warning; a row beyond the end of the key list gets no
    // mark.
    if (column->Kind() == TIDSColumnKind::LinkByKey)
      if (TTableIndexList* keys = column->KeyListOrNil();
          keys && row >= 0 && static_cast<size_t>(row) < keys->Items.size() && keys->Items[static_cast<size_t>(row)] == 0)
        slots[1] = "res>warning";
    if (table_->RowStateOrDefault(row).CellFlags(column->Number()) & kCellSkipValue) slots[2] = "right";
  } catch (const std::exception&) {
    GridLog(kIconLookupFailed);
    return {};
  }
  return JoinImageSlots(slots);
}

std::string TUniDataList::RowImages(int32_t row) {
  if (!table_) return {};
  std::array<std::string, 6> slots;
  try {
    if (importer_) {
      // Unresolved conflicts mark slot 0 and resolved ones slot 1, so the two never appear
      // together.
      const TRowConflicts conflicts = importer_->RowConflicts(*table_, row);
      if (conflicts.HasConflicts && !conflicts.Resolved) slots[0] = "res>warning";
      if (conflicts.HasConflicts && conflicts.Resolved) slots[1] = "res>warning";
    }
    const TRowState& state = table_->RowStateOrDefault(row);
    if (state.RowAction() == kRowActionSkip) slots[2] = "right";
    if (state.RowAction() == kRowActionOverwrite) slots[2] = "down";
    if (state.LinkedObject() != 0) slots[4] = "res>ok";
  } catch (const std::exception&) {
    GridLog(kRowIconFailed);
    return {};
  }
  return JoinImageSlots(slots);
}

// ---- TDataGrid

TDataGrid::TDataGrid(platform::TComponent* owner) : TKxCellGrid(owner) {
  AutoCreateCells = true;
  SetRowCount(0);
  VertScrollBar().SetVisible(false);
}

TDataGrid::~TDataGrid() = default;

int32_t TDataGrid::RowTag(int32_t i) const {
  return i >= 0 && i < VisibleRows() ? tags_[static_cast<size_t>(i)] : 0;
}

void TDataGrid::SetTable(TIDSTable* table) {
  data_.SetTable(table);
  // Read before the column count changes, so that the row header column gets its present width
  // back afterwards.
  const int32_t defaultWidth = GetColumnCount() > 0 ? GetColumn(0)->Width() : 0;
  SetColumnCount(static_cast<int32_t>(data_.Columns().size()) + 1);
  if (defaultWidth > 0) GetColumn(0)->SetBounds(GetColumn(0)->Left(), GetColumn(0)->Top(), defaultWidth, GetColumn(0)->Height());
  for (int32_t k = 1; k < GetColumnCount(); ++k) {
    TGridColumn* column = GetColumn(k);
    column->SetBounds(column->Left(), column->Top(), dataColumnWidth_, column->Height());
  }
  firstRow_ = 0;
  // The slots may hold rows of the previous table with the same numbers; without clearing,
  // FillRows would take them as already filled.
  std::fill(tags_.begin(), tags_.end(), 0);
  ResetCells();  // new columns: every cell anew
  UpdateVisibleRows();
}

void TDataGrid::ChangeScale(int num, int den) {
  TKxCellGrid::ChangeScale(num, den);
  // The columns already made grew with the grid; those a table binds later start at the grown width.
  dataColumnWidth_ = std::max(1, ScaleSize(dataColumnWidth_, num, den));
}

void TDataGrid::UpdateVisibleRows() {
  // Rows that stay keep their tags and cells: only rows that come into view are read.
  const int32_t visible = std::max(1, GetVisibleRowCount());
  // Added slots start at tag 0 and are therefore read by the fill that follows.
  if (visible != VisibleRows()) tags_.resize(static_cast<size_t>(visible), 0);
  FillRows();
}

void TDataGrid::FillRow(int32_t i, int32_t row) {
  TGridRow* gridRow = GetRow(i);
  if (!gridRow) return;
  for (int32_t k = 1; k < GetColumnCount(); ++k)
    if (TGridCell* cell = gridRow->GetCell(k)) {
      TGridCellValue* value = cell->GetValue(0);
      value->Text().SetText(data_.CellText(k, row));
      value->Image().SetImageAddr(data_.CellImages(k, row));
    }
  if (TGridCell* header = gridRow->GetCell(0)) header->GetValue(0)->Image().SetImageAddr(data_.RowImages(row));
  tags_[static_cast<size_t>(i)] = row + 1;
}

void TDataGrid::FillRows() {
  const int32_t count = data_.RowCount();
  // Keeps the last page full: with 100 rows and 20 slots, a request for row 95 becomes 80. A table
  // shorter than the view starts at 0.
  firstRow_ = std::clamp(firstRow_, 0, std::max(0, count - VisibleRows()));
  const int32_t shown = std::clamp(count - firstRow_, 0, VisibleRows());
  if (RowCount() != shown) SetRowCount(shown);
  for (int32_t i = 0; i < VisibleRows(); ++i) {
    if (i >= shown) {
      tags_[static_cast<size_t>(i)] = 0;
      continue;
    }
    const int32_t row = firstRow_ + i;
    // Tags are compared slot by slot, so moving by one row refills every slot, while a fill at an
    // unchanged position reads no cells.
    if (tags_[static_cast<size_t>(i)] == row + 1) continue;
    FillRow(i, row);
  }
  UpdateScrollBars();
  InvalidateRows();
}

void TDataGrid::SetFirstRow(int32_t row) {
  firstRow_ = row;
  FillRows();
}

// A row out of view matches no tag, so its cells are not read now; they are read when it scrolls
// into view.
void TDataGrid::RefreshRow(int32_t row) {
  for (int32_t& tag : tags_)
    if (tag == row + 1) tag = 0;
  FillRows();
}

void TDataGrid::RefreshAll() {
  std::fill(tags_.begin(), tags_.end(), 0);
  FillRows();
}

void TDataGrid::Scrolled(TKxCustomScrollBar* bar, int32_t& position) {
  if (bar == &VertScrollBar()) {
    // While set, UpdateScrollBars, reached through FillRows, leaves the bar's position alone; the
    // clamped row goes back through the position parameter instead.
    scrolling_ = true;
    SetFirstRow(position);
    scrolling_ = false;
    position = firstRow_;
    return;
  }
  TKxCellGrid::Scrolled(bar, position);
}

void TDataGrid::ClientResized() {
  TKxCellGrid::ClientResized();
  UpdateVisibleRows();
}

void TDataGrid::UpdateScrollBars() {
  TKxCellGrid::UpdateScrollBars();
  TKxPanelScroll& bar = VertScrollBar();
  const int32_t count = data_.RowCount();
  bar.SetMax(count);
  bar.SetPageSize(VisibleRows());
  bar.SetVisible(count > VisibleRows());
  // Brings the bar along when the first row changed by other means than the bar, such as a new
  // table or a clamp after resizing.
  if (!scrolling_ && bar.Position() != firstRow_) bar.SetPosition(firstRow_);
}

}  // namespace kx
