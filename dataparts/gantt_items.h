#pragma once
// What a Gantt chart draws in a row: elements (TKxGanttItemElemCustom), of which the band
// (TKxGanttBand) is the one this library has, held by the rows of the Gantt tree (TKxGanttTreeItem).
//
// Coordinates: an element's rectangle (GetRect) and the points its mouse operations receive are
// relative to its row's chart rectangle, the strip of the row under the chart's time axis; the row's
// chart rectangle and an element's bounds are in the chart panel's client-panel coordinates.
//
// A band runs from its start date to its end date (an end before the start is drawn between the two
// as they fall), in a lane of its own when placed automatically (both percentages 0) or between two
// percentages of the row height; its label stands left of it, right of it or inside it. The user moves
// the edges the band allows with the mouse: a press that turns into a drag takes the zone under the
// pointer (10 pixels at either edge or the middle, masked by the allowed moves), shows three nested
// dotted rectangles while the mouse moves, and on the release writes the new dates and fires OnMoved
// (whose errors are logged and go no further). A press without a drag changes nothing.
//
// Ownership: a row owns its elements (an element is put at an index, the list growing to hold it); an
// element knows its row, the row finds its panel through its tree. An element or row that goes is
// forgotten by the panel (hover, capture, focus). User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/kx_tree.h"
#include "controls/text_container.h"

namespace kx {

class TKxGanttPanel;
class TKxGanttTreeItem;
class TKxGanttBand;

// Dragging zones and allowed moves (a set).
inline constexpr uint8_t kGanttMoveLeft = 1, kGanttMoveRight = 2, kGanttMoveBoth = 3;
// Label places.
inline constexpr uint8_t kGanttLabelLeft = 0, kGanttLabelRight = 1, kGanttLabelInside = 2;
// The width of the zone at either edge of a band that moves that edge alone.
inline constexpr int32_t kGanttEdgeZone = 10;

class TKxGanttItemElemCustom : public TObject {
  KX_CLASS(TKxGanttItemElemCustom, TObject)

 public:
  explicit TKxGanttItemElemCustom(TKxGanttTreeItem* row);
  // The panel forgets the element (hover, capture, focus).
  ~TKxGanttItemElemCustom() override;

  // ---- virtual operations, in slot order
  // The rectangle the element covers on the panel (client-panel coordinates), its label included.
  virtual void GetBounds(platform::TCanvas& canvas, TRect& rect) = 0;
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  // Points relative to the row's chart rectangle.
  virtual void MouseDown(platform::TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(platform::TMouseButton button, TShiftState shift, int x, int y);
  virtual void Paint(platform::TCanvas& canvas, const TRect& clip) = 0;
  // Relative to the row's chart rectangle; the base: empty.
  virtual void GetRect(TRect& rect) { rect = {}; }

  // Invalidates on the row's panel what was painted last and what the element covers now.
  void Invalidate();

  TKxGanttTreeItem* Row() const { return row_; }
  // The panel of the row (null while the row is in no tree bound to a panel).
  TKxGanttPanel* Panel() const;
  // The rectangle the element was last painted in (empty when it was not).
  const TRect& PaintedRect() const { return painted_; }
  // The place among the row's elements.
  int32_t Index = 0;
  // Left out of hit testing.
  bool MouseTransparent = false;

 protected:
  TRect painted_;

 private:
  TKxGanttTreeItem* row_;
};

using TKxGanttMovedEvent = std::function<void(TKxGanttBand* band, uint8_t dragMode)>;

class TKxGanttBand : public TKxGanttItemElemCustom {
  KX_CLASS(TKxGanttBand, TKxGanttItemElemCustom)

 public:
  explicit TKxGanttBand(TKxGanttTreeItem* row);
  ~TKxGanttBand() override;

  void GetBounds(platform::TCanvas& canvas, TRect& rect) override;
  void MouseEnter() override { SetHighlighted(true); }
  void MouseLeave() override { SetHighlighted(false); }
  void MouseDown(platform::TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(platform::TMouseButton button, TShiftState shift, int x, int y) override;
  void Paint(platform::TCanvas& canvas, const TRect& clip) override;
  void GetRect(TRect& rect) override;

  // ---- properties (each setter does nothing for the same value, else stores and invalidates)
  double EndDate() const { return end_; }
  void SetEndDate(double date);
  double StartDate() const { return start_; }
  void SetStartDate(double date);
  platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor colour);
  // Top and bottom as per cent of the row height; both 0: automatic placement in a lane.
  int32_t TopPercent() const { return top_; }
  int32_t BottomPercent() const { return bottom_; }
  void SetVerticalRange(int32_t topPercent, int32_t bottomPercent);
  uint8_t LabelPlace() const { return labelPlace_; }
  void SetLabelPlace(uint8_t place);
  bool ShowLabel() const { return showLabel_; }
  void SetShowLabel(bool show);
  bool ShowBand() const { return showBand_; }
  void SetShowBand(bool show);
  bool Highlighted() const { return highlighted_; }
  void SetHighlighted(bool highlighted);
  // The label's text and font; a change of its text or style repaints the band.
  TKxTextContainer& Label() { return *label_; }
  // The edges the user may move (kGanttMoveLeft, kGanttMoveRight).
  uint8_t AllowedMoves = 0;

  // ---- dragging
  // 0, or the edges being moved.
  uint8_t DragMode() const { return dragMode_; }
  // The dotted rectangle shown while dragging (client-panel coordinates).
  const TRect& DragRect() const { return dragRect_; }
  int32_t CaptureCount() const { return captureCount_; }
  // The zone of a point's x (row chart coordinates): 1 near the left edge, 2 near the right, 3 inside.
  uint8_t ZoneAt(int x);

  // The band's rectangle on the panel (client-panel coordinates), left and right in order.
  TRect PanelRect();
  // Where the label stands for a band at panelRect (empty when the label is not shown).
  TRect LabelRect(platform::TCanvas& canvas, const TRect& panelRect);

  TKxGanttMovedEvent OnMoved;

 private:
  void TakeCapture();
  void ReleaseCapture();
  // The drag rectangle for the pointer at x (row chart coordinates).
  TRect DragRectAt(int x);
  void SetDragRect(const TRect& r);
  // Applies a finished drag to the dates and tells OnMoved.
  void FinishDrag(uint8_t mode);

  double end_ = 0, start_ = 0;
  platform::TColor color_ = platform::clBlue;
  int32_t top_ = 0, bottom_ = 0;
  std::unique_ptr<TKxTextContainer> label_;
  uint8_t labelPlace_ = kGanttLabelRight;
  bool showLabel_ = true, showBand_ = true, highlighted_ = false;
  uint8_t dragMode_ = 0;
  TRect dragRect_;
  int32_t dragOriginX_ = 0, dragOriginY_ = 0;
  int32_t captureCount_ = 0;
  // Cleared when the band goes, so that a drag outlives an OnMoved handler that frees the band.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TKxGanttTreeItem : public TKxTreeItem {
  KX_CLASS(TKxGanttTreeItem, TKxTreeItem)

 public:
  TKxGanttTreeItem() = default;
  // Frees the elements while the row still knows its panel.
  ~TKxGanttTreeItem() override;

  // The panel of the row's tree (null while there is none).
  TKxGanttPanel* GanttPanel() const;

  // ---- elements
  int32_t ElementCount() const { return static_cast<int32_t>(elements_.size()); }
  // Null beyond the count or for an empty place.
  TKxGanttItemElemCustom* GetElement(int32_t index) const;
  // Puts the element at the index (the list grows to hold it; an element there before is freed) and
  // sets its Index; null only frees. A negative index is refused (nothing changes).
  void SetElement(int32_t index, std::unique_ptr<TKxGanttItemElemCustom> element);
  // A new band at the end of the list.
  TKxGanttBand* AddBand();
  void ClearElements();

  // ---- the panel's side (row chart coordinates)
  // Set by the panel at each paint.
  TRect ChartRect;
  TKxGanttItemElemCustom* HoverElement() const { return hover_; }
  TKxGanttItemElemCustom* CaptureElement() const { return capture_; }
  void SetCaptureElement(TKxGanttItemElemCustom* element) { capture_ = element; }
  // The captured element, or the topmost element under the point that takes the mouse.
  TKxGanttItemElemCustom* ElementAt(TPoint point);
  void RowMouseDown(platform::TMouseButton button, TShiftState shift, int x, int y);
  void RowMouseMove(TShiftState shift, int x, int y);
  void RowMouseUp(platform::TMouseButton button, TShiftState shift, int x, int y);
  // The mouse has left the row: its element under the mouse hears MouseLeave.
  void RowMouseLeave();
  // Paints every element (clip in client-panel coordinates).
  void PaintElements(platform::TCanvas& canvas, const TRect& clip);
  // Forgets an element that goes.
  void ElementGone(TKxGanttItemElemCustom* element);

 private:
  void SetHover(TKxGanttItemElemCustom* element);
  std::vector<std::unique_ptr<TKxGanttItemElemCustom>> elements_;
  TKxGanttItemElemCustom* hover_ = nullptr;
  TKxGanttItemElemCustom* capture_ = nullptr;
};

}  // namespace kx
