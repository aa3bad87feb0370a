#pragma once
// The grid of a table page in the data import dialog.
//
// TUniDataList answers what the grid shows of one import table: its row count, the text of a cell, and
// the image lists of a cell and of a row header. An image list is six image names joined by ":" (empty
// names allowed), in slot order from 1:
//   cell:        slot 2 "res>warning" for a link-by-key cell whose stored object was not found, slot 3
//                "right" for a skipped cell;
//   row header:  slot 1 "res>warning" for a conflict that blocks, slot 2 "res>warning" when every conflict
//                is resolved, slot 3 "right" (skip) or "down" (write over), slot 5 "res>ok" for a row
//                linked to a stored object.
// A lookup that fails logs its line and answers no images.
//
// TDataGrid materialises only the rows it shows: a fixed number of visible rows (what fits), each tagged
// with the data row it shows plus 1 (0 = nothing), and a vertical scroll bar over the data rows (maximum
// the row count, page the visible rows) shown only when the rows do not fit. Filling leaves a row whose
// tag already names its data row as it is, so scrolling and resizing read only the rows that changed.
// User-interface thread only.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controls/cell_grid.h"
#include "foundation/text.h"
#include "plugins/import_sync.h"
#include "plugins/import_task.h"

namespace kx {

inline constexpr std::string_view kIconLookupFailed = "Ошибка в процессе получения имени иконы"_cp;
inline constexpr std::string_view kRowIconFailed = "TUniDataList.RowIcon: Не удалось получить икону"_cp;
inline constexpr int32_t kDataColumnWidth = 200;

// The six slots (from 1) joined by ":".
std::string JoinImageSlots(const std::array<std::string, 6>& slots);

class TUniDataList {
 public:
  explicit TUniDataList(TDataImporter* importer = nullptr) : importer_(importer) {}
  void SetImporter(TDataImporter* importer) { importer_ = importer; }
  // Binds the table (none: no rows); the shown columns are its non-empty column records.
  void SetTable(TIDSTable* table);
  TIDSTable* Table() const { return table_; }
  // The column record numbers (from 1) of grid columns 1.. in order.
  const std::vector<int32_t>& Columns() const { return columns_; }
  // The column record of grid column k (from 1); none outside.
  TIDSColumn* ColumnOf(int32_t k) const;

  // 0 without a table or when its data is not available.
  int32_t RowCount();
  // Grid column k (from 1): the text of a text cell, empty otherwise.
  std::string CellText(int32_t k, int32_t row);
  std::string CellImages(int32_t k, int32_t row);
  std::string RowImages(int32_t row);

  // Cell texts read so far.
  int64_t CellReads = 0;

 private:
  TDataImporter* importer_;
  TIDSTable* table_ = nullptr;
  std::vector<int32_t> columns_;
};

class TDataGrid : public TKxCellGrid {
  KX_CLASS(TDataGrid, TKxCellGrid)

 public:
  explicit TDataGrid(platform::TComponent* owner);
  ~TDataGrid() override;

  TUniDataList& Data() { return data_; }
  // Binds the table: columns (0 the row headers, then one of width 200 a shown column, grown with the
  // screen's scale), first row 0, every row filled.
  void SetTable(TIDSTable* table);
  // The width a shown column starts at: kDataColumnWidth at the plain scale.
  int32_t DataColumnWidth() const { return dataColumnWidth_; }

  int32_t VisibleRows() const { return static_cast<int32_t>(tags_.size()); }
  // Tag of visible row i: the data row it shows plus 1; 0 for none.
  int32_t RowTag(int32_t i) const;
  int32_t FirstRow() const { return firstRow_; }
  // Scrolls so that the data row is the first visible one (clamped) and fills.
  void SetFirstRow(int32_t row);
  // Fills the visible rows whose tag changed.
  void FillRows();
  // The data row refilled where it shows.
  void RefreshRow(int32_t row);
  // Every visible row refilled.
  void RefreshAll();
  // Recomputes the visible rows from the height and fills.
  void UpdateVisibleRows();
  // The data row shown in visible row i; -1 when none.
  int32_t DataRowAt(int32_t i) const { return RowTag(i) - 1; }

  void Scrolled(TKxCustomScrollBar* bar, int32_t& position) override;
  void ClientResized() override;
  void UpdateScrollBars() override;

 protected:
  void ChangeScale(int num, int den) override;

 private:
  void FillRow(int32_t i, int32_t row);
  TUniDataList data_;
  std::vector<int32_t> tags_;
  int32_t firstRow_ = 0;
  bool scrolling_ = false;  // the bar's own scroll: its position is stored after Scrolled
  int32_t dataColumnWidth_ = kDataColumnWidth;
};

}  // namespace kx
