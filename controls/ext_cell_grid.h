#pragma once
// The first-generation grid of the library. Its classes share names with the grid control's
// (controls/grid.h, controls/cell_grid.h) but are a separate design, so they live in KxExtCtrls.
//
// TKxCustomGrid draws a header row and RowCount visible rows over a scrolled panel. The data behind it
// may be much longer: the vertical bar's range is the number of data rows and its position the first
// data row shown; a descendant fills the visible rows. Column 0 is fixed (it does not scroll
// horizontally, looks like a row header and never takes the focus). The focus cell is in data rows;
// the hot and pressed cells are in window rows (row −1 is the header). Scrolling the vertical bar by
// whole rows runs ScrollRows(old − new position). Keys move the focus cell, the rows shown following:
// the arrows, PgUp and PgDn by the rows shown less one, Home and End to the first or last column (with
// Ctrl also to the first or last data row).
//
// TKxCellGrid keeps one TGridCell (a text and an image) per visible cell and slides the cells with
// ScrollRows, so the rows that stay visible keep their cells and new rows come in empty.
//
// UI thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/grid.h"
#include "controls/scroll_panel.h"
#include "controls/text_container.h"
#include "foundation/obj_list.h"

namespace kx::KxExtCtrls {

class TKxCustomGrid;
class TGridColumn;

// The colour of the grid lines.
inline constexpr platform::TColor kExtGridLineColor = 0x808080;

// What DrawCell gets: the row is a window row.
struct TCellPaintInfo {
  platform::TCanvas* Canvas = nullptr;
  int32_t Column = 0;
  int32_t Row = 0;
  TRect Rect;
  bool Focused = false;
};

// Icons at one end of a column header (style 9); their changes repaint the header.
class TColumnIconList : public TGridIconList {
  KX_CLASS(TColumnIconList, TGridIconList)

 public:
  explicit TColumnIconList(TGridColumn* column) : column_(column) {}
  void Detach() { column_ = nullptr; }

 protected:
  void IconsChanged() override;

 private:
  TGridColumn* column_;
};

class TGridColumn : public TObject {
  KX_CLASS(TGridColumn, TObject)

 public:
  explicit TGridColumn(TKxCustomGrid* grid);
  ~TGridColumn() override;

  virtual void Draw(platform::TCanvas& canvas, const TRect& rect);

  TKxCustomGrid* Grid() const { return grid_; }
  int32_t Width() const { return width_; }
  void SetWidth(int32_t w);
  bool Pressed() const { return pressed_; }
  // Pressed: tsActive on the caption and style bit 0x40 on every left icon; released: both removed.
  void SetPressed(bool b);
  TKxTextContainer& Caption() { return *caption_; }
  TColumnIconList& LeftIcons() { return *leftIcons_; }
  TColumnIconList& RightIcons() { return *rightIcons_; }
  TKxImageContainer& Image() { return *image_; }
  // Repaints the column's header cell.
  void InvalidateHeader();

 private:
  TKxCustomGrid* grid_;
  int32_t width_ = 100;
  std::unique_ptr<TKxTextContainer> caption_;
  std::unique_ptr<TColumnIconList> leftIcons_, rightIcons_;
  std::unique_ptr<TKxImageContainer> image_;
  bool pressed_ = false;
};

class TGridColumns : public TObjList {
  KX_CLASS(TGridColumns, TObjList)

 public:
  TGridColumns() : TObjList(okObjects) {}
  TGridColumn* GetColumn(int32_t i) const { return GetAs<TGridColumn>(i); }
};

class TKxCustomGrid : public TKxCustomScrollPanel {
  KX_CLASS(TKxCustomGrid, TKxCustomScrollPanel)

 public:
  explicit TKxCustomGrid(platform::TComponent* owner);
  ~TKxCustomGrid() override;

  // ---- virtual operations added, in slot order
  virtual void RowCountChanged() {}
  virtual void ColumnsChanged() {}
  virtual void Unused() {}
  virtual void DrawCell(TCellPaintInfo& info);
  // Scrolls the row area by delta rows (positive: down) and moves the hot cell's row with it.
  virtual void ScrollRows(int32_t delta);

  // ---- rows and columns
  int32_t RowCount() const { return rowCount_; }
  // The visible rows; runs RowCountChanged and repaints.
  void SetRowCount(int32_t n);
  int32_t RowHeight() const { return rowHeight_; }
  void SetRowHeight(int32_t h);
  int32_t GetColumnCount() const { return columns_ ? columns_->Count() : 0; }
  // Adds columns at the end or deletes them from the end; ColumnsChanged and a repaint when it changed.
  void SetColumnCount(int32_t n);
  TGridColumn* GetColumn(int32_t i) const { return columns_->GetColumn(i); }
  TGridColumns& Columns() { return *columns_; }
  bool FixedFirstColumn() const { return fixedFirstColumn_; }
  void SetFixedFirstColumn(bool b);
  // The data rows behind the grid: the vertical bar's range.
  int32_t DataRowCount() { return VertScrollBar().Max(); }
  void SetDataRowCount(int32_t n);
  int32_t TopRow() { return VertScrollBar().Position(); }

  // ---- cells (window rows; −1 is the header)
  TRect GetCellRect(int32_t column, int32_t row);
  // (−1, −1) when no cell lies there.
  TPoint CellAt(TPoint p);
  void InvalidateCell(int32_t column, int32_t row);
  TPoint HotCell() const { return hotCell_; }
  TPoint PressedCell() const { return pressedCell_; }
  // The focus cell in data rows.
  TPoint FocusCell() const { return focusCell_; }
  void SetFocusCell(int32_t column, int32_t row);
  // Whole rows below the header that fit the client height.
  int32_t GetRowCapacity();

  // ---- overrides
  void Scrolled(TKxCustomScrollBar* bar, int32_t& position) override;
  void PaintContent(platform::TCanvas& canvas) override;
  void GetScrolledContentSize(TSize& size) override;
  void UpdateScrollBars() override;
  void FocusChanged() override;
  void WndProc(TMessage& m) override;

 protected:
  void AlignControls(TControl* control, TRect& rect) override;
  // The row height grows with the scale (the columns, being children, grow of themselves).
  void ChangeScale(int num, int den) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  int32_t TotalWidth() const;

 private:
  void SetHotCell(TPoint cell);
  void PaintHeader(platform::TCanvas& canvas, const TRect& content, const TRect& scrolledClip);

  TGridColumns* columns_ = nullptr;
  int32_t rowHeight_ = 20;
  int32_t rowCount_ = 20;
  bool fixedFirstColumn_ = true;
  TPoint hotCell_{-1, -1}, pressedCell_{-1, -1}, focusCell_{1, 0};
  int32_t scrollX_ = 0;
};

class TKxCellGrid;

class TGridCell : public TObject {
  KX_CLASS(TGridCell, TObject)

 public:
  TGridCell(TKxCellGrid* grid, TPoint position) : Position(position), grid_(grid) {}
  ~TGridCell() override;

  virtual void Draw(TCellPaintInfo& info);

  TKxCellGrid* Grid() const { return grid_; }
  // Made on first use: the text with inner borders 4, 0, 4, 0 and style tsVertAlignCenter + tsEllipsis;
  // the image with border 2 and style 9.
  TKxTextContainer& Text();
  TKxImageContainer& Image();
  bool HasText() const { return text_ && !text_->IsEmpty(); }
  bool HasImage() const { return image_ && !image_->IsEmpty(); }
  void Invalidate();

  TPoint Position;  // column, window row

 private:
  TKxCellGrid* grid_;
  std::unique_ptr<TKxTextContainer> text_;
  std::unique_ptr<TKxImageContainer> image_;
};

class TKxCellGrid : public TKxCustomGrid {
  KX_CLASS(TKxCellGrid, TKxCustomGrid)

 public:
  explicit TKxCellGrid(platform::TComponent* owner);
  ~TKxCellGrid() override;

  // Null outside the columns and visible rows.
  TGridCell* GetCell(int32_t column, int32_t row) const;
  int32_t GetRowData(int32_t row) const;
  void SetRowData(int32_t row, int32_t value);
  // Every column from 1 on takes the larger of its width and its widest cell text + 1.
  void AutoFitColumns();

  void RowCountChanged() override { SyncCells(); }
  void ColumnsChanged() override { SyncCells(); }
  void DrawCell(TCellPaintInfo& info) override;
  void ScrollRows(int32_t delta) override;

 private:
  // Row data to the visible count, rows trimmed or made, each row brought to the column count.
  void SyncCells();

  std::vector<std::unique_ptr<TObjList>> rows_;
  std::vector<int32_t> rowData_;
};

}  // namespace kx::KxExtCtrls
