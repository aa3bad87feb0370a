#pragma once
// TKxCustomGrid2: a grid of equal-height rows under a header of column panels. The grid is a view: it
// never scrolls vertically by itself; its owner decides what each row shows and pages data through the
// rows, using ScrollRows to move the rows' picture instead of repainting it. Horizontally the columns
// scroll, except FixedColumnCount leading columns. The grid keeps a current cell that it never clamps:
// every change goes through CellChanging, whose handler may redirect it (a row outside 0..RowCount − 1
// may become current and then no cell is highlighted).
//
// Columns are TGridColumn panels on the grid's client panel; a column joins the grid's Columns list by
// becoming a child of the client panel and leaves it when it stops being one (or is freed). The list
// owns the columns: freeing the grid frees them.
//
// Cells are addressed as TPoint: X the column, Y the row. Rectangles are in client-panel coordinates.
//
// Keys move the current cell: the arrows; PgUp and PgDn to the first or last row, where they stay (an
// owner that pages data takes them in OnKeyDown); Home and End to the first scrolling or the last
// column, with Ctrl also to the first or last row.
//
// Property record of the grid (after the panel's own keys, written every time):
//   "DrawLines" boolean, "HeaderVisible" boolean, "HeaderHeight" integer, "DefaultColumnCount" integer
//   (FixedColumnCount), "RowHeight" integer. Loading applies the keys present and leaves the others;
//   a row height below 1 or a header height or fixed count out of range raises the panel's bad-value
//   error with the key.
// Property record of a column: "Caption" (the caption container's record, when it has modified parts)
// and "Image" (the first left icon's record, when that icon has modified parts).
//
// UI thread only.
#include <cstdint>
#include <functional>

#include "controls/scroll_panel.h"
#include "controls/text_container.h"
#include "foundation/obj_list.h"

namespace kx {

class TKxCustomGrid2;
class TGridColumn;

inline constexpr std::string_view kGridColumnTwice = "Колонка повторно пытается добавиться в список"_cp;

// The style of header icons and cell images: stretched to their place, proportions kept.
inline constexpr TKxImageStyle kGridFittedImage = isStretch | isProportional;

// The colour of the grid lines and the accent of the current cell.
inline constexpr platform::TColor kGridLineColor = 0xC0C0C0;
inline constexpr platform::TColor kGridAccent = 0xE06828;

// The duplicate column: a plain error, outside the system's own error family.
class EGridColumnTwice : public Exception {
 public:
  EGridColumnTwice() : Exception(std::string(kGridColumnTwice)) {}
};

// A skin bound to a canvas for one drawing step.
struct TGridSkinPass {
  TCustomSkin& skin;
  TGridSkinPass(TCustomSkin& s, platform::TCanvas& c) : skin(s) { skin.BeginPaint(c); }
  ~TGridSkinPass() { skin.EndPaint(); }
};

// Division rounding down: points above the first row belong to negative rows.
inline int32_t GridFloorDiv(int32_t a, int32_t b) {
  const int32_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// What DrawCell gets for one cell.
struct TGridDrawInfo {
  platform::TCanvas* Canvas = nullptr;
  int32_t Column = 0;
  int32_t Row = 0;
  TRect Rect;
  bool Current = false;
};

using TGridCellChanging = std::function<void(TObject* sender, TPoint& cell)>;

// Icons at one end of a column header: an owning list of image containers that get style 9 when they
// join; adding, removing or changing an icon runs IconsChanged (the header repaints).
class TGridIconList : public TObjList {
  KX_CLASS(TGridIconList, TObjList)

 public:
  TGridIconList() : TObjList(okObjects) {}
  // A new empty icon at the end.
  TKxImageContainer* AddIcon();
  TKxImageContainer* Icon(int32_t i) const { return GetAs<TKxImageContainer>(i); }

 protected:
  virtual void IconsChanged() {}
  void Notify(void* item, TListNotification action) override;
};

class TColumnIconList : public TGridIconList {
  KX_CLASS(TColumnIconList, TGridIconList)

 public:
  explicit TColumnIconList(TGridColumn* column) : column_(column) {}
  TGridColumn* Column() const { return column_; }
  // The column is going: changes stop reaching it.
  void Detach() { column_ = nullptr; }

 protected:
  void IconsChanged() override;

 private:
  TGridColumn* column_;
};

// The grid's columns in display order; frees a column that is deleted from it.
class TGridColumns : public TObjList {
  KX_CLASS(TGridColumns, TObjList)

 public:
  TGridColumns() : TObjList(okObjects) {}
  TGridColumn* GetColumn(int32_t i) const { return GetAs<TGridColumn>(i); }
  int32_t GetTotalWidth() const;
};

class TGridColumn : public TKxCustomPanel {
  KX_CLASS(TGridColumn, TKxCustomPanel)

 public:
  explicit TGridColumn(platform::TComponent* owner);
  ~TGridColumn() override;

  TKxTextContainer& Caption() { return *caption_; }
  TColumnIconList& LeftIcons() { return *leftIcons_; }
  TColumnIconList& RightIcons() { return *rightIcons_; }
  TKxCustomGrid2* Grid() const { return grid_; }
  int32_t Weight() const { return weight_; }
  void SetWeight(int32_t w) { weight_ = w; }

  // Its place in the grid's columns (−1 outside a grid).
  int32_t GetIndex() const;
  // Moves it in the grid's list, then the grid re-lays the header.
  void SetIndex(int32_t n);
  bool IsCurrent() const;
  bool Clickable() const { return clickable_; }
  void SetClickable(bool b);
  bool Pressed() const { return pressed_; }
  // The pressed look: state bit 1, tsActive on the caption, image style 0x40 on every left icon.
  void SetPressed(bool b);
  // Opens the library's in-place caption editor over the header's content rectangle on the caption;
  // answers true.
  bool EditCaption();

  void PaintFrame() override;
  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  friend class TKxCustomGrid2;
  void Repaint();

  std::unique_ptr<TKxTextContainer> caption_;
  bool pressed_ = false;
  std::unique_ptr<TColumnIconList> rightIcons_, leftIcons_;
  TKxCustomGrid2* grid_ = nullptr;
  bool clickable_ = false;
  bool tracking_ = false;
  int32_t weight_ = 100;
};

class TKxCustomGrid2 : public TKxCustomScrollPanel {
  KX_CLASS(TKxCustomGrid2, TKxCustomScrollPanel)

 public:
  explicit TKxCustomGrid2(platform::TComponent* owner);
  ~TKxCustomGrid2() override;

  // ---- virtual operations added, in slot order
  virtual void RowCountChanged() {}
  virtual void ColumnCountChanged() {}
  virtual void Unused() {}
  virtual void DrawCell(TGridDrawInfo& info);
  // Moves the picture of the rows from `index` to the last one by `count` rows (positive: down).
  virtual void ScrollRows(int32_t index, int32_t count);
  virtual void HeaderChanged();
  virtual void CellChanging(TPoint& cell);
  virtual void CurrentCellChanged();

  // ---- columns
  TGridColumns& Columns() { return *columns_; }
  int32_t GetColumnCount() const { return columns_ ? columns_->Count() : 0; }
  TGridColumn* GetColumn(int32_t i) const { return columns_->GetColumn(i); }
  // Creates columns owned by the grid on its client panel, or deletes columns from the end.
  void SetColumnCount(int32_t n);
  // A column becoming a child of the client panel: appended with its width as weight. A column
  // already listed raises "Колонка повторно пытается добавиться в список" and changes nothing.
  void ColumnJoined(TGridColumn* column);
  // A column leaving the client panel (or being freed): taken out of the list, not freed.
  void ColumnLeft(TGridColumn* column);
  void ColumnsReordered();
  void ArrangeColumns();

  // ---- rows and header
  int32_t RowCount() const { return rowCount_; }
  void SetRowCount(int32_t n);
  int32_t RowHeight() const { return rowHeight_; }
  // Stored without a repaint, limited to 1 .. 65536 (every row is at least a pixel high).
  void SetRowHeight(int32_t h);
  int32_t GetRowHeight(int32_t row) const { (void)row; return rowHeight_; }
  int32_t HeaderHeight() const { return headerHeight_; }
  // Limited to 0 .. 65536, as the property record's reader takes it; the fixed count likewise.
  void SetHeaderHeight(int32_t h);
  bool HeaderVisible() const { return headerVisible_; }
  void SetHeaderVisible(bool b);
  int32_t FixedColumnCount() const { return fixedColumnCount_; }
  void SetFixedColumnCount(int32_t n);
  bool DrawLines() const { return drawLines_; }
  void SetDrawLines(bool b);
  uint8_t ColumnSizing() const { return columnSizing_; }
  void SetColumnSizing(uint8_t mode);
  int32_t ScrollOffset() const { return scrollOffset_; }
  platform::TColor LineColor = kGridLineColor;

  // ---- current cell
  TPoint CurrentCell() const { return currentCell_; }
  void SetCurrentCell(TPoint cell);
  void SetCurrentColumn(int32_t column);

  // ---- geometry (client-panel coordinates)
  // The empty rectangle for a column outside 0..count − 1.
  TRect CellRect(TPoint cell) const;
  // (−1, −1) when no cell lies there; points above the rows give negative rows.
  TPoint CellAtPoint(TPoint p) const;
  int32_t GetVisibleRowCount();
  int32_t GetHeaderOffset() const { return headerVisible_ ? headerHeight_ : 0; }
  TRect GetRowsRect();
  int32_t GetFixedWidth() const;
  void InvalidateCell(TPoint cell);
  void InvalidateRows();
  void ScrollIntoView(TPoint cell);

  TKxPanelNotify OnHeaderChange, OnCurrentCellChanged;
  TGridCellChanging OnCellChanging;

  // ---- overrides
  TPoint GetAnchorPoint() override;
  void FocusChanged() override;
  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;
  void ClientAligned(TControl* control) override;
  void Scrolled(TKxCustomScrollBar* bar, int32_t& position) override;
  void PaintContent(platform::TCanvas& canvas) override;
  void ClientResized() override;
  void GetScrolledContentSize(TSize& size) override;
  void UpdateScrollBars() override;
  void WndProc(TMessage& m) override;

 protected:
  void AlignControls(TControl* control, TRect& rect) override;
  // Row and header heights grow with the scale (the columns, being children, grow of themselves).
  void ChangeScale(int num, int den) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void VisibleChanging() override;
  // The cell under a client-panel point inside the grid's rows and columns, or (−1, −1).
  TPoint CellInRange(TPoint p) const;
  // The row of the cell that the current cell lies in, for painting: the current cell is only drawn
  // when it is in range.
  bool IsCurrent(int32_t column, int32_t row) const { return currentCell_.X == column && currentCell_.Y == row; }

 private:
  void PaintRow(platform::TCanvas& canvas, int32_t row, const TRect& content, const TRect& scrolledClip,
                int32_t fixedCount);

  TGridColumns* columns_ = nullptr;
  int32_t rowHeight_ = 20;
  int32_t rowCount_ = 20;
  TPoint currentCell_{0, 0};
  uint8_t columnSizing_ = 0;
  int32_t headerHeight_ = 20;
  int32_t scrollOffset_ = 0;
  bool scrollingColumns_ = false;
  bool headerVisible_ = true;
  int32_t fixedColumnCount_ = 1;
  bool drawLines_ = true;
  bool arranging_ = false;
};

}  // namespace kx
