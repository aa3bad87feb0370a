#pragma once
// TKxCellGrid: the grid control with one cell object per row and column. A cell (TGridCell) draws its
// values stacked in equal bands (each value a text and an image, TGridCellValue), a background colour
// and a row of small square buttons (TGCButton) at its right end; an OnDraw handler replaces all of
// that. A cell whose first text did not fit (TextCut, set by drawing) shows its whole text as a hint
// while the mouse rests on it.
//
// Rows (TGridRow) own their cells; the grid owns its rows and keeps one per visible row (SyncRows):
// rows past RowCount are freed, missing ones made, and under AutoCreateCells every empty slot gets a
// cell. ScrollRows moves the row objects with the picture, so the rows that stay keep their cells.
//
// Mouse: a press on a cell goes to the cell (in cell coordinates) before the grid selects it; the
// button under the point goes down. A release is handed to the cell after the grid's own handling: a
// button that is down under the point goes up and clicks (OnClick, then its action with the button as
// the invoking object). A release anywhere else puts the pressed cell's buttons up without a click.
//
// Cell lookups out of range answer null. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/grid.h"
#include "controls/kx_action.h"
#include "controls/kx_object.h"

namespace kx {

class TKxCellGrid;
class TGridCell;
class TGCButton;
class TSignalConnections;

using TGridCellDrawEvent = std::function<void(TObject* sender, TGridDrawInfo& info)>;

// The text wrapped for a hint: lines broken after blanks and hyphens so that none is longer than
// `width` characters where a break is possible, joined by CR LF. Existing line ends are kept.
std::string WrapHintText(std::string_view text, int32_t width);

// One row of cells; owns its cells and an optional object of the grid's owner.
class TGridRow : public TObjList {
  KX_CLASS(TGridRow, TObjList)

 public:
  TGridRow() : TObjList(okObjects) {}
  ~TGridRow() override;
  // Null outside 0..count − 1.
  TGridCell* GetCell(int32_t index) const;
  // Grows the row, stores the cell (freeing one it replaces), sets its position and grid.
  void SetCell(int32_t index, TGridCell* cell);
  TObject* DataObject() const { return data_.get(); }
  void SetDataObject(std::unique_ptr<TObject> object) { data_ = std::move(object); }

  int32_t Index = 0;
  TKxCellGrid* Grid = nullptr;

 private:
  std::unique_ptr<TObject> data_;
};

// One band of a cell: a text and an image, each made on first use.
class TGridCellValue : public TObject {
  KX_CLASS(TGridCellValue, TObject)

 public:
  explicit TGridCellValue(TGridCell* cell) : cell_(cell) {}
  ~TGridCellValue() override;
  // Border 2, style 9.
  TKxImageContainer& Image();
  // Inner borders 4, 0, 4, 0; style tsVertAlignCenter + tsEllipsis.
  TKxTextContainer& Text();
  bool HasText() const { return text_ && !text_->IsEmpty(); }
  bool HasImage() const { return image_ && !image_->IsEmpty(); }
  TGridCell* Cell() const { return cell_; }

 private:
  TGridCell* cell_;
  std::unique_ptr<TKxImageContainer> image_;
  std::unique_ptr<TKxTextContainer> text_;
};

// Ties a cell button to an action: only the action's image reaches the button.
class TGCButtonActionLink : public TKxCustomActionLink {
 public:
  explicit TGCButtonActionLink(TGCButton* button) : TKxCustomActionLink(nullptr), button_(button) {}
  void SetCaption(const std::string&) override {}
  void SetHint(const std::string&) override {}
  void SetEnabled(bool) override {}
  void SetVisible(bool) override {}
  void SetImageName(const std::string& name) override;
  void SetImage(const TKxImage* image) override;

 private:
  TGCButton* button_;
};

class TGCButton : public TKxObject {
  KX_CLASS(TGCButton, TKxObject)

 public:
  TGCButton(TGridCell* cell, int32_t index);
  ~TGCButton() override;

  bool Down() const { return down_; }
  // Repaints the cell when changed; the image gets style bit 0x40 while down.
  void SetDown(bool b);
  TGridCell* Cell() const { return cell_; }
  // Border 1, style 9.
  TKxImageContainer& Image() { return *image_; }
  int32_t Index() const { return index_; }
  // The square of side s = the cell's height at the right end of the cell, in cell coordinates.
  TRect GetRect() const;
  platform::TBasicAction* Action() const { return link_->Action(); }
  // Stores the action (null: none) and takes its image.
  void SetAction(platform::TBasicAction* action);
  void UpdateFromAction();
  // OnClick when assigned, then the action with this button as the invoking object.
  void Click();
  // The screen point of the button's centre.
  void GetAnchorPoint(TPoint& point) override;

  platform::TNotifyEvent OnClick;

 private:
  bool down_ = false;
  TGridCell* cell_;
  std::unique_ptr<TKxImageContainer> image_;
  int32_t index_;
  std::unique_ptr<TGCButtonActionLink> link_;
};

class TGridCell : public TKxObject {
  KX_CLASS(TGridCell, TKxObject)

 public:
  TGridCell();
  ~TGridCell() override;

  // ---- virtual operations added, in slot order
  virtual void Draw(TGridDrawInfo& info);
  virtual void Unused(int32_t) {}
  // Points in cell coordinates (0, 0: the cell's top-left corner).
  virtual void MouseDown(TMouseButton button, TShiftState shift, TPoint point);
  virtual void MouseMove(TShiftState shift, TPoint point);
  virtual void MouseUp(TMouseButton button, TShiftState shift, TPoint point);

  TKxCellGrid* Grid() const { return grid_; }
  void SetGrid(TKxCellGrid* grid) { grid_ = grid; }
  TPoint Position;  // column, row
  TSignalConnections& Connections();

  platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor c);
  int32_t GetButtonCount() const { return buttons_ ? buttons_->Count() : 0; }
  void SetButtonCount(int32_t n);
  // Made on demand; null outside 0..count − 1.
  TGCButton* GetButton(int32_t index);
  // The button whose rectangle holds the point (cell coordinates), or null.
  TGCButton* ButtonAt(TPoint point);
  int32_t GetValueCount() const { return values_ ? values_->Count() : 0; }
  // Grows the list and makes the value on demand; null for a negative index.
  TGridCellValue* GetValue(int32_t index);
  TKxTextContainer& GetText() { return GetValue(0)->Text(); }
  TKxImageContainer& GetImage() { return GetValue(0)->Image(); }
  bool IsCurrentColumn() const;
  bool IsCurrentRow() const;

  // The grid's CellRect of the position (empty without a grid).
  TRect GetRect() const;
  TPoint CellToScreen(TPoint point) const;
  TPoint ScreenToCell(TPoint point) const;
  void Invalidate();
  void GetAnchorPoint(TPoint& point) override;

  bool TextCut = false;
  TGridCellDrawEvent OnDraw;

 protected:
  // One band of the cell: colour, image, buttons, text.
  void DrawValue(TGridDrawInfo& info, const TRect& band, int32_t k);
  void DrawButton(platform::TCanvas& canvas, TGCButton& button, const TRect& rect);

 private:
  TKxCellGrid* grid_ = nullptr;
  std::unique_ptr<TSignalConnections> connections_;
  platform::TColor color_ = 0;
  std::unique_ptr<TObjList> buttons_;
  std::unique_ptr<TObjList> values_;
};

class TKxCellGrid : public TKxCustomGrid2 {
  KX_CLASS(TKxCellGrid, TKxCustomGrid2)

 public:
  explicit TKxCellGrid(platform::TComponent* owner);
  ~TKxCellGrid() override;

  // Made on first use.
  TObjList& Rows();
  // Null outside the rows.
  TGridRow* GetRow(int32_t index);
  void SyncRows();
  // Frees every row, then SyncRows.
  void ResetCells();
  TGridCell* GetCurrentCellObject() { return CellAt(CurrentCell()); }
  TGridCell* CellAt(TPoint cell);
  // The cell under a client-panel point, or null.
  TGridCell* CellAtClientPoint(TPoint point);
  // Shows the cut text of the cell under the mouse (null: none) as a hint, or takes it away.
  void UpdateHint(TGridCell* cell);
  TGridCell* HintCell() const { return hintCell_; }

  bool AutoCreateCells = false;

  void RowCountChanged() override { SyncRows(); }
  void ColumnCountChanged() override { SyncRows(); }
  void DrawCell(TGridDrawInfo& info) override;
  void ScrollRows(int32_t index, int32_t count) override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  friend class TGridCell;
  // A cell being freed: no reference to it stays.
  void CellGoing(TGridCell* cell);

  std::unique_ptr<TObjList> rows_;
  TGridCell* hintCell_ = nullptr;
  TGridCell* pressedCell_ = nullptr;
};

}  // namespace kx
