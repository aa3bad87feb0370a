#pragma once
// Report items: lightweight drawn objects (not windows) on a report page control or inside another
// report item. Each keeps its rectangle in 0.1 mm relative to its parent (BoundsRect), a background
// colour, a frame, an arrangement rule among its siblings (Align and Order) and the bookkeeping the
// report generator needs. The page stores every item's rectangle in client pixels at each paint
// (SetClientRect), which rebuilds its resize handles.
//
// Tree and ownership: an item's parent is the parent of its properties object (TKxReportProps), a
// TKxReportItem or a TKxReportPageCustom; the parent's TRepItemList owns it and frees it. Changing the
// parent (Properties()->SetParent, or SetParentObject) moves the item from the old list to the new one.
//
// Property record (the component saver's keys), written by SaveProperties when the bit of the save mask
// is set and applied by LoadProperties, through the setters, when present:
//   1 "BoundsRect" 16-byte rectangle    2 "Color" INT          4 "FrameStyle" 1-byte set
//   8 "FrameColor" INT                 16 "FrameWidth" INT    32 "FrameSides" 1-byte set
//  64 "Transparent" BOOL              128 "Order" INT        256 "Align" INT
// 512 "MultiPrint" BOOL (stored directly)
// Values a record cannot hold sensibly (coordinates beyond kMaxReportCoordinate, a negative or huge
// frame width, an Align above 3, a cell of the wrong size) raise "Недопустимое значение свойства " and
// the key; an unknown frame style is kept and drawn solid.
//
// UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/kx_object.h"
#include "controls/skins.h"
#include "platform/ui/graphics.h"
#include "scenario/control_interface.h"

namespace kx {

class TKxReportItem;
class TKxReportPageCustom;
class TExpander;
class TSignal;

// The frame styles of report items are the skins' TFrameStyle (fsSolid .. fsSunken = 0 .. 6); report
// frames draw fsRaised, fsSunken and any unknown value solid.
platform::TPenStyle ReportFramePenStyle(uint8_t style);

// An owning list of report items (the page's top-level items, an item's children). Freeing the list
// frees its items; an item leaving the list (a parent change) is taken out without being freed.
class TRepItemList {
 public:
  TRepItemList() = default;
  ~TRepItemList();
  TRepItemList(const TRepItemList&) = delete;
  TRepItemList& operator=(const TRepItemList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TKxReportItem* Item(int32_t i) const { return items_[static_cast<size_t>(i)]; }
  int32_t IndexOf(const TKxReportItem* item) const;
  void Add(TKxReportItem* item) { items_.push_back(item); }
  void Remove(const TKxReportItem* item);
  void Move(int32_t from, int32_t to);
  // Frees every item (last first).
  void Clear();
  const std::vector<TKxReportItem*>& Items() const { return items_; }

 private:
  std::vector<TKxReportItem*> items_;
};

// The properties object of a report item: save and load forward to the item.
class TKxReportProps : public TKxProperties {
  KX_CLASS(TKxReportProps, TKxProperties)

 public:
  explicit TKxReportProps(TKxObject* owner) : TKxProperties(owner) {}
  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;
};

// What a click on an item hands on.
struct TRepClickRecord {
  TKxReportPageCustom* Page = nullptr;
  platform::TMouseButton Button = platform::mbLeft;
  TShiftState Shift = 0;
  TPoint Point;        // the item's own coordinates, 0.1 mm
  TPoint ScreenPoint;  // screen pixels
};

// Save-mask bits.
inline constexpr uint16_t rsmBoundsRect = 1, rsmColor = 2, rsmFrameStyle = 4, rsmFrameColor = 8,
                          rsmFrameWidth = 16, rsmFrameSides = 32, rsmTransparent = 64, rsmOrder = 128,
                          rsmAlign = 256, rsmMultiPrint = 512, rsmAll = 1023;
// Align values.
inline constexpr uint8_t raNone = 0, raTop = 1, raClient = 2, raBottom = 3;
// The largest frame width (0.1 mm) an item takes.
inline constexpr int32_t kMaxReportFrameWidth = 10000;

class TKxReportItem : public TKxObject, public IKxReportItem {
  KX_CLASS(TKxReportItem, TKxObject)

 public:
  TKxReportItem();
  // Opens an update, frees the expander and the children, deselects, repaints its area (unless the page
  // is being destroyed) and leaves its parent.
  ~TKxReportItem() override;

  // ---- TKxObject operations
  void CreateProperties(std::unique_ptr<TKxProperties>& properties) override;
  void BeforeChange(int32_t kind) override;
  void AfterChange(int32_t kind) override;
  void GetAnchorPoint(TPoint& point) override;
  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;

  // ---- virtual operations, in slot order
  virtual void AlignChildren(TKxReportItem* changedChild);
  virtual void Paint(platform::TCanvas& canvas);
  virtual TSize GetSizeHook() { return {0, 0}; }
  virtual void Click(const TRepClickRecord& click);
  virtual void DblClick(const TRepClickRecord& click) { (void)click; }
  virtual void MouseDown(platform::TMouseButton button, TShiftState shift, TPoint point);
  virtual void MouseMove(TShiftState shift, TPoint point) { (void)shift, (void)point; }
  virtual void MouseUp(platform::TMouseButton button, TShiftState shift, TPoint point);
  virtual void SelectionChanged();
  virtual void ChildrenChanged(int32_t number);
  // Arrow keys (37..40) move the item by the grid step (1 with Alt); with Shift they size it.
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void NoArgumentHook() {}
  // Width 0 and the content height (0.1 mm).
  virtual TSize GetContentSize() { return {0, contentHeight_}; }
  virtual void StreamRectCreated(TObject* streamRect) { (void)streamRect; }

  // ---- geometry and look (each setter: nothing when unchanged, else repaint)
  const TRect& BoundsRect() const { return bounds_; }
  int32_t Left() const { return bounds_.Left; }
  int32_t Top() const { return bounds_.Top; }
  int32_t Width() const { return bounds_.Width(); }
  int32_t Height() const { return bounds_.Height(); }
  void SetBoundsRect(const TRect& rect);
  platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor c);
  uint8_t FrameStyle() const { return frameStyle_; }
  void SetFrameStyle(uint8_t style);
  platform::TColor FrameColor() const { return frameColor_; }
  void SetFrameColor(platform::TColor c);
  int32_t FrameWidth() const { return frameWidth_; }
  void SetFrameWidth(int32_t width);
  uint8_t FrameSides() const { return frameSides_; }
  void SetFrameSides(uint8_t sides);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  uint8_t Cursor() const { return cursor_; }
  void SetCursor(uint8_t kind) { cursor_ = kind; }
  uint8_t ResizeEdges() const { return resizeEdges_; }
  void SetResizeEdges(uint8_t edges);
  int32_t Order() const { return order_; }
  void SetOrder(int32_t order);
  uint8_t Align() const { return align_; }
  void SetAlign(uint8_t align);
  // The frame pen's width in pixels: rnd(base scale X x FrameWidth x 2 x zoom factor) of the page
  // (the page's values; 1.0 and the process scale without a page).
  int32_t GetFrameWidthPixels();

  // The rectangle in page coordinates; (0, 0, width, height); conversions through the item ancestors.
  TRect GetAbsoluteRect() const;
  TRect GetSize() const { return {0, 0, bounds_.Width(), bounds_.Height()}; }
  TPoint LocalToPage(TPoint p) const;
  TPoint PageToLocal(TPoint p) const;

  // ---- tree
  int32_t GetChildCount() const { return children_ ? children_->Count() : 0; }
  TKxReportItem* GetChild(int32_t i) const { return children_->Item(i); }
  TKxReportItem* GetParentItem() const;
  TKxReportPageCustom* GetPage();
  // The parent's child list or the page's item list (null without a parent).
  TRepItemList* GetSiblingList();
  void SetIndex(int32_t newIndex);
  void BringToFront();
  // Sets the parent (an item, a page or null) through the properties object.
  void SetParentObject(TObject* parent);
  TObject* ParentObject() const;
  // Called by a child entering or leaving this item.
  void AddChild(TKxReportItem* child);
  void RemoveChild(TKxReportItem* child);

  // ---- arrangement
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  bool Updating() const { return updateCount_ > 0; }
  void Realign();
  void ClearDone();
  // Asks the parent to arrange its children (a page: RequestAlign).
  void RequestParentAlign();
  // Runs AlignChildren now unless updating or suspended (then align pending is set).
  void RequestOwnAlign(TKxReportItem* changedChild);
  bool AlignPending() const { return alignPending_; }
  bool AlignSuspended() const;
  void SetAlignSuspended(bool value) { alignSuspended_ = value; }

  // ---- selection and painting
  bool Selected() const { return selected_; }
  void SetSelected(bool value);
  void Invalidate();
  void InvalidateHandles();
  const TRect& ClientRect() const { return clientRect_; }
  void SetClientRect(const TRect& r);
  // The 7 x 7 handle squares (client pixels): left, top, right, bottom, top-left, top-right, bottom-right,
  // bottom-left; an absent one is empty. None while not selected.
  const std::vector<TRect>& Handles() const { return handles_; }
  int32_t HandleCount() const;
  TRect GetHitRect();
  // The code (1, 2, 4, 8, 3, 6, 12, 9) of the first handle containing the point, ANDed with the resize
  // edges; 0 for none.
  uint8_t HandleAt(TPoint clientPoint) const;
  TExpander* GetExpander();
  TExpander* Expander() const { return expander_.get(); }

  // ---- the rest of the fields
  std::string Caption;
  bool Dynamic = false;
  bool Done = false;
  bool MultiPrint = false;
  int32_t ContentHeight() const { return contentHeight_; }
  void SetContentHeight(int32_t h) { contentHeight_ = h; }
  TObject* ElementReference = nullptr;
  std::function<void(TKxReportItem* item)> OnSelectionChanged;
  std::function<void(TKxReportItem* item, int32_t number)> OnChildrenChanged;
  std::function<void(TKxReportItem* item, TRect& rect)> OnAdjustBounds;
  uint16_t SaveMask = rsmAll;
  bool Movable = true;
  bool HitFlag = true;
  bool OwnMouse = false;
  TSignal& ClickSignal() { return *clickSignal_; }
  TSignal& BoundsChangedSignal() { return *boundsSignal_; }
  TSignal& BoundsChangingSignal() { return *changingSignal_; }
  bool Visible() { return !Properties() || Properties()->GetVisible(); }

  // Applies a rectangle from a mouse move (absolute, 0.1 mm): into the parent's coordinates, through
  // OnAdjustBounds, then SetBoundsRect.
  void ApplyMovedRect(const TRect& absolute);

  // ---- the scenario runtime's face of a report item
  TRect GetItemBounds() const override { return bounds_; }
  void SetItemBoundsRect(const TRect& rect) override { SetBoundsRect(rect); }
  bool IsItemSelected() const override { return selected_; }
  void SetItemSelected(bool selected) override { SetSelected(selected); }
  TSignal& ItemBoundsSignal() override { return *boundsSignal_; }
  TSignal& ItemClickSignal() override { return *clickSignal_; }
  void ClearPageSelection() override;
  intptr_t GetItemTag() const override { return Tag; }
  void SetItemTag(intptr_t tag) override { Tag = tag; }
  bool ReadItemClick(const void* parameter, bool& contextButton, TPoint& screenPoint,
                     TPoint& itemPoint) const override {
    if (!parameter) return false;
    const auto* click = static_cast<const TRepClickRecord*>(parameter);
    contextButton = click->Button == platform::mbRight;
    screenPoint = click->ScreenPoint;
    itemPoint = click->Point;
    return true;
  }

 protected:
  // Base paint: background unless transparent, then the frame.
  void PaintFrame(platform::TCanvas& canvas);
  void RebuildHandles();
  // Defaults of descendants.
  void SetDefaultBounds(const TRect& r) { bounds_ = r; }
  void SetDefaultFrameWidth(int32_t w) { frameWidth_ = w; }
  void SetDefaultTransparent(bool v) { transparent_ = v; }
  // The page's zoom factor and base scales (1.0 and the process scale without a page).
  double ZoomFactor();
  double BaseScaleX();
  double BaseScaleY();
  bool PageDestroying();

 private:
  friend class TKxReportPageCustom;
  void InvalidateArea(const TRect& absolute, bool withHandles);
  void DeselectTree();

  TRect bounds_{0, 0, 100, 100};
  TKxReportPageCustom* page_ = nullptr;
  bool pageFound_ = false;
  std::unique_ptr<TRepItemList> children_;
  int32_t frameWidth_ = 2;
  platform::TColor color_ = 0xFFFFFF;
  uint8_t frameStyle_ = fsSolid;
  uint8_t frameSides_ = fsAllSides;
  TRect clientRect_;
  platform::TColor frameColor_ = 0;
  std::vector<TRect> handles_;
  bool transparent_ = false;
  int32_t order_ = 0;
  uint8_t align_ = raNone;
  int32_t updateCount_ = 0;
  bool alignPending_ = false;
  std::unique_ptr<TExpander> expander_;
  int32_t contentHeight_ = 0;
  std::unique_ptr<TSignal> clickSignal_, boundsSignal_, changingSignal_;
  uint8_t resizeEdges_ = 15;
  uint8_t cursor_ = 0;
  bool alignSuspended_ = false;
  bool selected_ = false;
  bool destroying_ = false;
  // What the page's last paint walk stored: its geometry count then, and the client pixels the item and
  // its subtree cover (frames included), so that a later paint can pass a subtree outside its clip.
  uint64_t paintedGeometry_ = 0;
  TRect subtreePixels_;
};

}  // namespace kx
