#pragma once
// TKxGanttPanel: the chart of a Gantt tree. Under a two-row time header (a pair of time scales sharing
// the header height) it draws, for each row the bound tree shows, the row's elements at the height of
// that row, over striped rows and vertical grid lines at the lower scale's cells, and a current-date
// marker the user may drag (clamped to the shown range; the chart scrolls by itself while the mouse is
// held beyond its left or right edge).
//
// Geometry: a scale's pixel 0 is the start date; the chart keeps a margin of 20 pixels on each side, so
// the horizontal scroll range is the lower scale's total width + 2 × margin and the scroll offset (the
// scale pixel at the client area's left edge) is the horizontal position − margin. Both scales use the
// finer one's pixels per day, so the coarser header row's cells are whole multiples of the finer row's.
// The layout (scales measured, resolutions matched, scroll bars set) is rebuilt before the next paint
// after the dates, the preset or the font change.
//
// Bad input holds: dates are taken within 01.01.0001 .. 31.12.9999 (NaN as 30.12.1899), an unknown
// preset leaves the scales unchanged, and every pixel position is limited before it is drawn.
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "controls/scroll_panel.h"
#include "dataparts/gantt_scales.h"

namespace kx {

class TKxGanttTree;
class TKxGanttTreeItem;
class TKxGanttItemElemCustom;
class TKxCustomTreeItem;

// Cursor kinds of the chart.
inline constexpr uint8_t kGanttCursorNormal = 0, kGanttCursorMove = 2, kGanttCursorSizeWE = 4;
inline constexpr platform::TColor kGanttStripeColour = 0xF0F0F0;
inline constexpr platform::TColor kGanttMarkerFrameColour = 0xC0C0C0;
inline constexpr uint32_t kGanttAutoscrollMs = 50;
// Posted to itself when the autoscroll timer stopped from inside its own call: it is freed then.
inline constexpr uint32_t WM_KX_GANTTAUTOSCROLLDONE = platform::WM_USER + 60;

class TKxGanttPanel : public TKxCustomScrollPanel {
  KX_CLASS(TKxGanttPanel, TKxCustomScrollPanel)

 public:
  explicit TKxGanttPanel(platform::TComponent* owner);
  ~TKxGanttPanel() override;

  // ---- settings
  // Builds the preset's scale pair, records the preset, invalidates the layout and repaints; a value
  // outside 0..9 only repaints.
  void SetScalePreset(int preset);
  uint8_t ScalePreset() const { return preset_; }
  double StartDate() const { return start_; }
  void SetStartDate(double date);
  double EndDate() const { return end_; }
  void SetEndDate(double date);
  double CurrentDate() const { return current_; }
  // When different: stores, repaints the marker and fires OnCurrentDateChanged.
  void SetCurrentDate(double date);
  platform::TColor CurDateColor() const { return markerColour_; }
  void SetCurDateColor(platform::TColor colour);
  bool StripedRows() const { return striped_; }
  void SetStripedRows(bool striped);
  int32_t HeaderHeight() const { return headerHeight_; }
  // Limited to 0..10000.
  void SetHeaderHeight(int32_t pixels);
  bool MarkerMovable() const { return markerMovable_; }
  void SetMarkerMovable(bool movable);
  int32_t Margin() const { return margin_; }
  TScaleInfo& UpperScale() { return *upper_; }
  TScaleInfo& LowerScale() { return *lower_; }
  // Replaces a scale (the old one is freed) and invalidates the layout; null is refused.
  void SetUpperScale(std::unique_ptr<TScaleInfo> scale);
  void SetLowerScale(std::unique_ptr<TScaleInfo> scale);

  // ---- layout and positions
  void EnsureLayout();
  bool LayoutValid() const { return layoutValid_; }
  void InvalidateLayout();
  // The horizontal position − margin: the scale pixel at the client area's left edge.
  int32_t ScrollOffset();
  // Scrolls so that the date stands at the chart's left edge.
  void ScrollToDate(double date);
  // The date at the client area's left edge.
  double GetLeftDate();
  // The date at x of the client panel.
  double PanelXToDate(int32_t x);
  // The client-panel x of a date (limited for drawing).
  int32_t DateToPanelX(double date);
  // The shown row of the bound tree whose chart rectangle holds the point (client-panel coordinates).
  TKxGanttTreeItem* GetRowAt(TPoint point);
  // The row's chart rectangle now (client-panel coordinates; empty when the tree does not show it).
  TRect ChartRectOf(TKxCustomTreeItem* row);
  // The least non-zero start and greatest non-zero end of the bands of the shown rows; the current
  // local date and time (the clock in use) for both when there is no such band.
  void GetBandsRange(double& start, double& end);
  // The client area without the header (client-panel coordinates).
  TRect RowsArea();
  // The marker's rectangle (client-panel coordinates).
  TRect MarkerRect();

  // ---- the tree
  // Draws that tree's rows (null: none); its scrolling and changes repaint the chart.
  void BindTree(TKxGanttTree* tree);
  TKxGanttTree* Tree() const { return tree_; }

  // ---- what rows and elements tell the panel
  // Repaints a rectangle of the client panel (limited to it).
  void InvalidateChart(const TRect& rect);
  TKxGanttTreeItem* CaptureRow() const { return captureRow_; }
  void SetCaptureRow(TKxGanttTreeItem* row) { captureRow_ = row; }
  TKxGanttItemElemCustom* FocusedElement() const { return focused_; }
  void SetFocusedElement(TKxGanttItemElemCustom* element) { focused_ = element; }
  TKxGanttTreeItem* HoverRow() const { return hoverRow_; }
  uint8_t CursorKind() const { return cursorKind_; }
  void SetCursorKind(uint8_t kind) { cursorKind_ = kind; }
  // Forgets a row (and anything inside it) or an element that goes.
  void RowGone(TKxCustomTreeItem* row);
  void ElementGone(TKxGanttItemElemCustom* element);
  // The client panel's canvas with the panel's font (measuring labels).
  platform::TCanvas& MeasureCanvas();

  // ---- the marker drag
  bool MarkerDragging() const { return markerDragging_; }
  double DragDate() const { return dragDate_; }
  bool AutoscrollRunning() const;

  // Set by the composite control: it shows the panel's scroll bars and keeps the vertical one in step
  // with the tree's. The rows' pixels then move with every vertical scroll of either (instead of a
  // whole new paint), by the difference to the offset they show.
  bool ScrollBarsManaged = false;

  platform::TNotifyEvent OnLayoutChanged;
  platform::TNotifyEvent OnCurrentDateChanged;
  std::function<void(int32_t position)> OnVertScrolled;
  // A mouse button message in design mode that the owner takes (true: the panel does not see it).
  std::function<bool(TMessage& m)> DesignMouseHook;

  // ---- overrides
  void PaintContent(platform::TCanvas& canvas) override;
  void UpdateScrollBars() override;
  void Scrolled(TKxCustomScrollBar* bar, int32_t& position) override;
  void ClientResized() override;
  TPoint GetAnchorPoint() override;
  void WndProc(TMessage& m) override;

 protected:
  void MouseDown(platform::TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(platform::TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  friend class TKxGanttTree;
  void PaintStripes(platform::TCanvas& canvas, const TRect& clip);
  void PaintHeader(platform::TCanvas& canvas, const TRect& clip);
  void PaintRows(platform::TCanvas& canvas);
  void PaintMarker(platform::TCanvas& canvas, const TRect& clip);
  // A scale pixel as a client-panel x, limited for drawing.
  int32_t ScaleToPanelX(int32_t scaleX);
  double ClampToRange(double date) const;
  void InvalidateMarker();
  void AutoscrollCheck();
  void StopAutoscroll();
  void ApplyCursor();
  void HandleWheel(int delta);
  void TreeChanged();
  // The tree scrolls its rows to a new vertical position (before its bar stores it).
  void TreeScrolled(int32_t position);
  // Moves the pixels of the rows to show them at a vertical offset of the tree.
  void ScrollRowsTo(int32_t offset);
  void TreeGone();
  // The index among all shown rows of the first row the tree has on screen.
  int32_t FirstShownRowIndex();

  int32_t headerHeight_ = 40;
  double end_, start_;
  std::unique_ptr<TScaleInfo> upper_, lower_;
  bool layoutValid_ = false;
  bool painting_ = false;
  uint8_t preset_ = tsDays;
  TKxGanttTree* tree_ = nullptr;
  bool striped_ = false;
  int32_t margin_ = 20;
  double current_ = 0;
  bool markerDragging_ = false;
  bool markerMoved_ = false;
  double dragDate_ = 0;
  int32_t grabOffset_ = 0;
  platform::TColor markerColour_ = kGanttMarkerFrameColour;
  std::unique_ptr<platform::TTimer> autoscroll_;
  bool inAutoscroll_ = false;
  bool markerMovable_ = false;
  TKxGanttTreeItem* hoverRow_ = nullptr;
  uint8_t cursorKind_ = kGanttCursorNormal;
  TKxGanttTreeItem* captureRow_ = nullptr;
  TKxGanttItemElemCustom* focused_ = nullptr;
  // The tree's vertical offset that the rows on the panel's pixels stand at.
  int32_t rowsOffset_ = 0;
};

}  // namespace kx
