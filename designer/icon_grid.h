#pragma once
// TKxSimpleGrid: a grid whose cells are paintable objects (icons, colour swatches) placed by column and
// row, as the drop-downs of the property toolbar show them. The grid owns its cells; a cell never set
// is none. Its columns share the client width equally (truncated) while AutoColumnWidth is on: at once
// when switched on, and at every resize or change of the column count. No column headers, no fixed
// column. The caller sets the column and row counts.
//
// Painting a cell: the grid's own cell first (the box of the current cell), then the cell object.
// A left click on a cell makes it current (the grid's own behaviour) and, when the button is let go over
// that cell, calls OnCellClick with its column and row, so that a drop-down can take the cell.
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/grid.h"

namespace kx {

class TKxImageContainer;

class TSimpleCell : public TObject {
  KX_CLASS(TSimpleCell, TObject)

 public:
  TSimpleCell() = default;
  int32_t Tag = 0;
  // Draws the cell into its rectangle; nothing here.
  virtual void Paint(platform::TCanvas& /*canvas*/, int32_t /*column*/, int32_t /*row*/, const TRect& /*rect*/,
                     bool /*current*/) {}
};

// An image of the image stores, drawn stretched in proportion with a border of 1.
class TIconCell : public TSimpleCell {
  KX_CLASS(TIconCell, TSimpleCell)

 public:
  TIconCell(std::string_view imageName, int32_t tag);
  ~TIconCell() override;
  void Paint(platform::TCanvas& canvas, int32_t column, int32_t row, const TRect& rect, bool current) override;
  TKxImageContainer& Icon() const { return *icon_; }

 private:
  std::unique_ptr<TKxImageContainer> icon_;
};

inline constexpr uint8_t kIconCellImageStyle = 9;

class TKxSimpleGrid : public TKxCustomGrid2 {
  KX_CLASS(TKxSimpleGrid, TKxCustomGrid2)

 public:
  explicit TKxSimpleGrid(platform::TComponent* owner);
  ~TKxSimpleGrid() override;

  // The cell, or null (also outside the rows and columns set so far).
  TSimpleCell* CellAt(int32_t column, int32_t row) const;
  TSimpleCell* CurrentCell() const { return CellAt(TKxCustomGrid2::CurrentCell().X, TKxCustomGrid2::CurrentCell().Y); }
  // Stores the cell (taking it), freeing a cell stored there before; negative places raise.
  void SetCell(int32_t column, int32_t row, TSimpleCell* cell);
  // Frees every cell.
  void ClearCells();
  bool AutoColumnWidth() const { return autoColumnWidth_; }
  void SetAutoColumnWidth(bool flag);
  // Every column becomes the content width (not below 0) divided by the column count, truncated.
  void FitColumns();

  std::function<void(TKxSimpleGrid& grid, int32_t column, int32_t row)> OnCellClick;

  void DrawCell(TGridDrawInfo& info) override;
  void ColumnCountChanged() override;
  void ClientResized() override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  std::vector<std::vector<std::unique_ptr<TSimpleCell>>> cells_;
  TPoint pressed_{-1, -1};  // the cell a left button went down on  // rows of cells by column
  bool autoColumnWidth_ = true;
};

}  // namespace kx
