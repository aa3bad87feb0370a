#pragma once
// TKxReportPageCustom: the drawing surface of the page-report designer. A scroll panel that shows one
// sheet of paper at a zoom, holds the tree of report items (reports/report_item.h) in 0.1 mm, draws the
// paper, its print area, a grid and the items, and lets the user select, move and resize items with the
// mouse and the arrow keys. TKxReportPage adds the arrangement of report bands by band type.
//
// Coordinates: page geometry in 0.1 mm; "client" points are pixels of the scroll panel's client panel
// (where the sheet is drawn). PageToClient (x, y) = (rnd(x * scale X) + page left, rnd(y * scale Y) +
// page top); ClientToPage inverts it. rnd rounds halves to even.
//
// Persisted keys, after the panel's: "Orientation" (INT), "PageSize" (8-byte untyped cell: width,
// height), "PrintSpace" (16-byte rectangle cell). A stored colour clGray loads as white. A cell of
// another size, a size not above 0 or beyond kMaxReportCoordinate, or a print rectangle outside those
// limits raises "Недопустимое значение свойства " with the key.
//
// Companions: TKxLevelPanel (the nesting chain of the single selected item, left of the sheet),
// TReportSelector (the rubber band) and TKxReportMover (XOR frames of items being moved or sized).
// UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/custom_panel.h"
#include "controls/scroll_panel.h"
#include "reports/report_item.h"

namespace kx {

class TKxReportPageCustom;


// Page options.
inline constexpr uint8_t rpoCenterHorz = 1, rpoCenterVert = 2, rpoShadow = 4, rpoGrid = 8, rpoPrintRect = 16,
                         rpoNoMouseEdit = 32, rpoBlackBorder = 64, rpoDefault = 0x5F;
// Zoom modes.
inline constexpr uint8_t rzmFixed = 0, rzmWholePage = 1, rzmPageWidth = 2;

// The rubber band: anchor and current point in client pixels.
class TReportSelector : public TObject {
  KX_CLASS(TReportSelector, TObject)

 public:
  TReportSelector(TKxReportPageCustom* page, TPoint anchor) : Page(page), Anchor(anchor), Current(anchor) {}
  TRect Normalized() const;
  TKxReportPageCustom* Page;
  TPoint Anchor, Current;
};

// The move/resize tracker: each record holds an item, its start and its current rectangle (absolute,
// 0.1 mm). Snap(v, b) = rnd((v + b) / step) x step - b moves b + v onto the grid; all records move by the
// amounts snapped through the first one.
class TKxReportMover : public TObject {
  KX_CLASS(TKxReportMover, TObject)

 public:
  struct TRecord {
    TKxReportItem* Item;
    TRect Start, Current;
  };
  TKxReportMover(double zoom, TPoint start, int32_t step, TPoint origin, double baseX, double baseY, uint8_t edges);

  void Add(TKxReportItem* item, const TRect& absolute) { records_.push_back({item, absolute, absolute}); }
  // Takes the current point (client pixels) and recomputes every record.
  void Update(TPoint current);
  int32_t Snap(int32_t v, int32_t b) const;
  const std::vector<TRecord>& Records() const { return records_; }
  uint8_t Edges() const { return edges_; }
  TPoint StartPoint() const { return start_; }
  TPoint CurrentPoint() const { return current_; }

 private:
  std::vector<TRecord> records_;
  TPoint start_, current_;
  uint8_t edges_;
  double zoom_;
  int32_t step_;
  TPoint origin_;
  double baseX_, baseY_;
};

// The level panel: one vertical bar per level of the single selected item's chain.
class TKxLevelPanel : public TKxCustomPanel {
  KX_CLASS(TKxLevelPanel, TKxCustomPanel)

 public:
  TKxLevelPanel(platform::TComponent* owner, TKxReportPageCustom* page);
  ~TKxLevelPanel() override;
  // Rebuilds the records from the page's selection and repaints.
  void Refresh();
  struct TLevel {
    TKxReportItem* Item;
    TRect Bar;  // client pixels of this panel
  };
  const std::vector<TLevel>& Levels() const { return levels_; }
  TSize GetContentSize() override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  int32_t BarWidth();
  TKxReportPageCustom* page_;
  std::vector<TLevel> levels_;
  std::unique_ptr<platform::TFont> verticalFont_;
};

using TRepSelectEvent = std::function<void(TKxReportPageCustom* page, TKxReportItem* item, bool selected)>;
using TRepPageEvent = std::function<void(TKxReportPageCustom* page)>;
using TRepPageClickEvent = std::function<void(TKxReportPageCustom* page, TPoint pagePoint)>;

class TKxReportPageCustom : public TKxScrollPanel {
  KX_CLASS(TKxReportPageCustom, TKxScrollPanel)

 public:
  explicit TKxReportPageCustom(platform::TComponent* owner);
  ~TKxReportPageCustom() override;

  // ---- virtual operations added, in slot order
  virtual void DrawGrid(platform::TCanvas& canvas, const TRect& clip);
  virtual void AlignItems(TKxReportItem* changed) { (void)changed; }
  virtual void PaintBackground(platform::TCanvas& canvas, const TRect& clip) { (void)canvas, (void)clip; }
  using TKxScrollPanel::PaintBackground;  // the panel's own (no background of the scroll panel)

  // ---- items
  void AddItem(TKxReportItem* item);
  void RemoveItem(TKxReportItem* item);
  int32_t GetItemCount() const { return items_ ? items_->Count() : 0; }
  TKxReportItem* GetItem(int32_t i) const { return items_->Item(i); }
  TRepItemList* Items() { return items_.get(); }
  // Frees every item.
  void ClearItems();

  // ---- geometry
  TSize PageSize() const { return {pageWidth_, pageHeight_}; }
  void SetPageSize(int32_t width, int32_t height);
  const TRect& PrintRect() const { return printRect_; }
  void SetPrintRect(const TRect& r);
  uint8_t Orientation() const { return orientation_; }
  void SetOrientation(uint8_t orientation);
  double Zoom() const { return zoom_; }
  void SetZoom(double zoom);
  uint8_t ZoomMode() const { return zoomMode_; }
  void SetZoomMode(uint8_t mode);
  int32_t Margin() const { return margin_; }
  void SetMargin(int32_t pixels);
  uint8_t PageOptions() const { return pageOptions_; }
  void SetPageOptions(uint8_t bits);
  double BaseScaleX() const { return baseX_; }
  double BaseScaleY() const { return baseY_; }
  void SetBaseScale(double x, double y);
  double ScaleX() const { return scaleX_; }
  double ScaleY() const { return scaleY_; }
  double GetZoomFactor();
  int32_t GridStep() const { return gridStep_; }
  // The sheet in client pixels (recomputed).
  TRect GetPageRect();
  TPoint PageToClient(TPoint p);
  TPoint ClientToPage(TPoint p);
  TRect PageToClient(const TRect& r);
  TRect ClientToPage(const TRect& r);
  TRect ItemClientRect(TKxReportItem* item);
  platform::TColor SurroundColor = platform::clGray;
  bool DoubleBuffering = true;
  bool FlatSelection = false;

  // ---- selection
  TKxReportItem* HitTest(TPoint clientPoint);
  void SelectInRect(const TRect& clientRect);
  void ClearSelection();
  int32_t GetSelectedCount() const { return static_cast<int32_t>(selection_.size()); }
  TKxReportItem* GetSelected(int32_t i) const { return selection_[static_cast<size_t>(i)]; }
  void SetCapturedItem(TKxReportItem* item) { captured_ = item; }
  TKxReportItem* CapturedItem() const { return captured_; }
  // Called by TKxReportItem::SetSelected.
  void AddSelected(TKxReportItem* item);
  void RemoveSelected(TKxReportItem* item);

  // ---- arrangement
  void RequestAlign(TKxReportItem* item);
  void RealignAll();
  bool AlignSuspended() const { return alignSuspended_; }
  void SetAlignSuspended(bool value) { alignSuspended_ = value; }
  bool AlignPending() const { return alignPending_; }

  // ---- painting
  void PaintItems(platform::TCanvas& canvas, const TRect& clip, bool withSelection);
  // Repaints a client-pixel rectangle of the sheet.
  void InvalidatePageRect(const TRect& clientRect);
  // Counts a change of any item's place, look or tree, or of the page's scale or position: items'
  // client rectangles are computed again on the next paint (until then a paint passes subtrees outside
  // its clip without walking them).
  void GeometryChanged() { ++geometry_; }
  TKxLevelPanel& LevelPanel() { return *levelPanel_; }
  bool Destroying() const { return destroying_; }
  // The nearest report form among the parents (none until the preview form exists).
  TObject* GetReportForm() { return nullptr; }

  // ---- mouse: what is moving, the last status and hint texts
  TKxReportMover* Mover() const { return mover_.get(); }
  TReportSelector* Selector() const { return selector_.get(); }
  // "%d, %d, %d, %d (%d-%d)" of the first moved rectangle while moving, else empty; the report preview
  // form shows it (OnStatusText tells every change).
  const std::string& StatusText() const { return statusText_; }
  std::function<void(const std::string& text)> OnStatusText;
  // The hint shown for the item under the mouse ("X=%2.2f Y=%2.2f " LF "W=%2.2f H=%2.2f", centimetres,
  // decimal comma); empty when none.
  const std::string& HintText() const { return hintText_; }
  // The hint of an item (public for the preview form and tests).
  static std::string ItemHint(const TRect& absolute);
  static std::string MoverStatus(const TRect& r);
  // The cursor chosen at the last mouse move.
  platform::TCursor LastCursor() const { return lastCursor_; }
  void StartMove(TPoint clientPoint);

  TRepSelectEvent OnSelect;
  TRepPageEvent OnBeforeMove;
  TRepPageClickEvent OnPageClick;

  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;
  void PaintContent(platform::TCanvas& canvas) override;
  void UpdateScrollBars() override;
  void Scrolled(TKxCustomScrollBar* bar, int32_t& position) override;
  void ClientResized() override;
  void WndProc(TMessage& m) override;
  // A double click goes to the item under the mouse.
  void DblClick(const TKxClickRecord& click) override;
  using TKxScrollPanel::DblClick;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void VisibleChanging() override;

 private:
  void Rescale();
  // The first paint pass over one subtree; answers the client pixels it covers.
  TRect PaintSubtree(TKxReportItem* item, platform::TCanvas& canvas, const TRect& clip);
  void ComputeGridStep();
  void DrawMoverFrames();
  void SetStatusText(const std::string& text);
  void ShowHint(const std::string& text, TPoint clientPoint);
  void HideHint();
  // The nearest selected item among the item and its ancestors, or null.
  static TKxReportItem* SelectedAncestorOrSelf(TKxReportItem* item);
  TKxReportItem* HandleHit(TPoint p);
  void ApplyMove(TPoint clientPoint);
  TRepClickRecord MakeClick(TKxReportItem* item, TMouseButton b, TShiftState s, TPoint clientPoint);
  void PlainClick(TKxReportItem* hit, TShiftState shift, TPoint clientPoint);
  void RightClick(TKxReportItem* hit, TShiftState shift, TPoint clientPoint);
  bool ItemTakesMouse(TKxReportItem* hit) const;
  void ForwardMouse(TKxReportItem* item, int kind, TMouseButton b, TShiftState s, TPoint clientPoint);

  std::unique_ptr<TRepItemList> items_;
  int32_t pageWidth_ = 2100, pageHeight_ = 2980;
  double zoom_ = 1.0;
  double scaleX_ = 1.0, scaleY_ = 1.0;
  std::unique_ptr<TReportSelector> selector_;
  std::unique_ptr<TKxReportMover> mover_;
  TRect pageRect_;
  std::unique_ptr<platform::TBitmap> buffer_;
  TRect printRect_{100, 100, 2000, 2880};
  std::vector<TKxReportItem*> selection_;
  int32_t gridStep_ = 1;
  TKxLevelPanel* levelPanel_ = nullptr;
  int32_t pendingLevelScroll_ = 0;
  uint8_t orientation_ = 0;
  uint8_t zoomMode_ = rzmFixed;
  int32_t margin_ = 50;
  uint8_t pageOptions_ = rpoDefault;
  TKxReportItem* captured_ = nullptr;
  double baseX_, baseY_;
  bool alignPending_ = false;
  bool alignSuspended_ = false;
  bool destroying_ = false;
  std::string statusText_, hintText_;
  uint64_t geometry_ = 1;
  TRect paintedPageRect_;
  double paintedScaleX_ = 0, paintedScaleY_ = 0;
  platform::TCursor lastCursor_ = platform::crDefault;
};

// The report page: arranges the top-level report panels band by band inside the print rectangle.
class TKxReportPage : public TKxReportPageCustom {
  KX_CLASS(TKxReportPage, TKxReportPageCustom)

 public:
  explicit TKxReportPage(platform::TComponent* owner) : TKxReportPageCustom(owner) {}
  void AlignItems(TKxReportItem* changed) override;
};

}  // namespace kx
