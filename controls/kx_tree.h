#pragma once
// TKxCustomTree: the list and tree view of the library. It draws a hierarchy of light items (not
// windows), each with one value per column, optionally under a header of columns the mouse can resize,
// with tree lines, expand buttons, striped rows, a focused item, a selection of any number of items,
// keyboard and mouse navigation, lazy filling (an item may show an expand button before it has
// children), hidden and unselectable items, optional sorting of siblings (SortCompare) and saving and
// restoring which items are expanded.
//
// Ownership: the tree owns its top-level item list, each item owns its child list and its values, a
// value owns its data object. Deleting an item takes it out of its list and out of the tree (focus and
// selection move on as ItemRemoving says); deleting the tree deletes everything without selection events.
// An item's Data is a reference the user attaches; nothing frees it.
//
// Caches (all items, shown items with their row tops, content size, the rows on screen) are marked
// stale by changes and rebuilt when asked for. Scrolling and painting look up the first visible row by
// binary search over the row tops, so their cost follows the visible rows, not the number of items.
//
// Coordinates: item rectangles, ItemAt and ItemRect are in the client panel's coordinates; mouse
// handlers of the tree receive the tree's own client coordinates (the client panel passes its mouse
// messages up) and convert them.
//
// User-interface thread only.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/containers.h"
#include "controls/kx_action.h"
#include "controls/kx_object.h"
#include "controls/scroll_panel.h"
#include "controls/text_container.h"
#include "foundation/obj_list.h"

namespace kx {

class TKxCustomTree;
class TKxCustomTreeItem;
class TKxTreeItem;
class TSignal;

inline constexpr std::string_view kTreeBadParent = "Указанный родитель не является деревом или итемом"_cp;
inline constexpr std::string_view kTreeNotDerivable = "Из переданного объекта нельзя получить дерево"_cp;

// The posted message that finishes a scroll: wParam 2 repaints the selected and focused rows (row
// select), 3 repaints the tree at once.
inline constexpr uint32_t WM_KX_TREESCROLLED = platform::WM_USER + 3;

// Background of odd rows when rows are striped.
inline constexpr platform::TColor kTreeStripeColour = 0xF0F0F0;

// Whether two rectangles share any pixel; their common part.
inline bool RectsMeet(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}
inline TRect RectIntersection(const TRect& a, const TRect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

// The list of the top-level items of a tree or of the children of an item. It owns its items: an item
// leaves it when it is deleted or moved. Owner is the tree or the item the list belongs to.
class TKxTreeItemList : public TObjList {
  KX_CLASS(TKxTreeItemList, TObjList)

 public:
  explicit TKxTreeItemList(TObject* owner) : TObjList(1), Owner(owner) {}
  // Deletes the items from the last to the first, each telling its tree.
  ~TKxTreeItemList() override;
  void Clear() override;

  TKxCustomTreeItem* GetItem(int32_t index) const { return GetAs<TKxCustomTreeItem>(index); }
  // The first item whose Data is the object, or null.
  TKxCustomTreeItem* FindByData(const TObject* data) const;

  TObject* const Owner;
  // A list the user of the tree may attach; freed with this list.
  std::unique_ptr<TObject> Attached;

 protected:
  void FreeItem(void* item) override;
};

// One column: its width, header image and caption; the tree lays out its header rectangle.
class TKxTreeColumn : public TObject {
  KX_CLASS(TKxTreeColumn, TObject)

 public:
  explicit TKxTreeColumn(TKxCustomTree* tree);
  TKxCustomTree* const Tree;
  int32_t Width() const { return width_; }
  void SetWidth(int32_t w);
  TKxImageContainer& Image() { return image_; }
  TKxTextContainer& Caption() { return caption_; }
  const TRect& HeaderRect() const { return rect_; }

 private:
  friend class TKxCustomTree;
  int32_t width_ = 100;
  TKxImageContainer image_;
  TKxTextContainer caption_;
  TRect rect_;
};

// What the tree hands an item to draw its row.
struct TKxTreeDrawRecord {
  platform::TCanvas* Canvas = nullptr;
  TRect Row;        // the row rectangle (client panel coordinates)
  TRect Clip;       // the clip the row may paint in
  int32_t RowIndex = 0;  // index in the shown-items list
  int32_t Depth = 0;
  bool Selected = false;
};

// One cell of an item: drawn into a rectangle, measured, clicked.
class TKxCustomItemValue : public TObject {
  KX_CLASS(TKxCustomItemValue, TObject)

 public:
  explicit TKxCustomItemValue(TKxCustomTreeItem* item) : Item(item) {}
  ~TKxCustomItemValue() override;
  // Virtual operations in slot order.
  // Drops the item's cached size and tells the item.
  virtual void Changed();
  // Point relative to the value's rectangle; the base does nothing.
  virtual void Click(const TKxClickRecord& click) { (void)click; }
  virtual void Draw(platform::TCanvas& canvas, const TRect& rect) = 0;
  virtual void GetSize(platform::TCanvas& canvas, TSize& size) = 0;

  TKxCustomTreeItem* Item;
  TObject* DataObject() const { return data_.get(); }
  // Frees the old data object.
  void SetDataObject(std::unique_ptr<TObject> object) { data_ = std::move(object); }
  bool Selected = false;  // set by the item before every drawing

 private:
  std::unique_ptr<TObject> data_;
};

// A value of a text (made on demand) and images drawn left of it, each fitted to the item height.
class TKxItemValue : public TKxCustomItemValue {
  KX_CLASS(TKxItemValue, TKxCustomItemValue)

 public:
  explicit TKxItemValue(TKxCustomTreeItem* item) : TKxCustomItemValue(item) {}
  ~TKxItemValue() override;
  void Draw(platform::TCanvas& canvas, const TRect& rect) override;
  void GetSize(platform::TCanvas& canvas, TSize& size) override;

  TKxTextContainer& Text();
  bool HasText() const { return text_ != nullptr; }
  // Image i, made (with its predecessors) on demand.
  TKxImageContainer& Image(int32_t i);
  int32_t ImageCount() const { return static_cast<int32_t>(images_.size()); }

 private:
  int32_t FittedImageWidth(TKxImageContainer& image) const;
  std::unique_ptr<TKxTextContainer> text_;
  std::vector<std::unique_ptr<TKxImageContainer>> images_;
};

using TKxTreeItemFlagEvent = std::function<void(TKxCustomTreeItem* item, bool& value)>;
using TKxTreeCompare = std::function<int(TKxCustomTreeItem* a, TKxCustomTreeItem* b)>;

// Item flags.
inline constexpr uint8_t kifSizeValid = 0x1, kifHidden = 0x2, kifHasChildren = 0x4, kifUnselectable = 0x8;

class TKxCustomTreeItem : public TKxObject {
  KX_CLASS(TKxCustomTreeItem, TKxObject)

 public:
  TKxCustomTreeItem();
  // Frees the children, leaves its list (the tree hears of it), frees the values.
  ~TKxCustomTreeItem() override;

  // ---- overrides of TKxObject
  void CreateProperties(std::unique_ptr<TKxProperties>& properties) override { properties.reset(); }
  // The screen point of the centre of Rect.
  void GetAnchorPoint(TPoint& point) override;

  // ---- virtual operations in slot order
  virtual void GetSize(TSize& size);
  virtual void DrawButton(platform::TCanvas& canvas, const TRect& rect);
  virtual void Changed();
  virtual void ToggleExpanded() { SetExpanded(!expanded_); }
  // Point in client panel coordinates.
  virtual void Click(const TKxClickRecord& click);
  virtual void ColumnResized(int32_t width) { (void)width; }
  // Draws the row: stripe, lines, selection box, button and values.
  virtual void Draw(const TKxTreeDrawRecord& record);

  // ---- structure
  // parent: a tree, an item or null; anything else raises "Указанный родитель не является деревом или
  // итемом".
  void CreateIn(TObject* parent) { SetParent(parent); }
  void SetParent(TObject* parent);
  void SetIndex(int32_t index);
  // Takes the item out of its list and inserts it into the list at the index (clamped).
  void MoveTo(TKxTreeItemList* list, int32_t index);
  int32_t GetIndex() const;
  // Number of children.
  int32_t GetCount() const { return items_ ? items_->Count() : 0; }
  TKxCustomTreeItem* GetChild(int32_t i) const { return items_ ? items_->GetItem(i) : nullptr; }
  // The children list, made on first use.
  TKxTreeItemList& Items();
  bool HasItemList() const { return items_ != nullptr; }
  TKxTreeItemList* OwnerList() const { return ownerList_; }
  TKxCustomTree* Tree() const { return tree_; }
  // The owner of OwnerList: the tree or the parent item (null without list).
  TObject* GetParent() const { return ownerList_ ? ownerList_->Owner : nullptr; }
  TKxCustomTreeItem* GetParentItem() const;
  int32_t GetDepth() const;
  TKxCustomTreeItem* GetNextSibling() const;
  TKxCustomTreeItem* GetPrevSibling() const;
  // Depth-first order: first child, else next sibling, else the next sibling of the nearest ancestor.
  TKxCustomTreeItem* GetNextItem() const;
  // The last descendant of the previous sibling, else the parent.
  TKxCustomTreeItem* GetPrevItem() const;
  bool IsFocused() const;
  // Every ancestor expanded.
  bool IsOnShownPath() const;

  // ---- state
  bool Expanded() const { return expanded_; }
  void SetExpanded(bool value);
  void ExpandParents();
  bool Selected() const { return selected_; }
  void SetSelected(bool value);
  bool Shown() const { return !(flags_ & kifHidden); }
  void SetShown(bool value);
  bool HasChildrenFlag() const { return flags_ & kifHasChildren; }
  void SetHasChildren(bool value);
  bool Unselectable() const { return flags_ & kifUnselectable; }
  void SetUnselectable(bool value);
  uint8_t Flags() const { return flags_; }
  // The cached size is measured again when next asked for.
  void InvalidateSize() { flags_ &= static_cast<uint8_t>(~kifSizeValid); }
  // Has children or the has-children flag: an expand button shows.
  bool CanExpand() const { return GetCount() > 0 || HasChildrenFlag(); }

  // ---- values
  int32_t GetValueCount() const { return static_cast<int32_t>(values_.size()); }
  // Null beyond the count.
  TKxCustomItemValue* GetValue(int32_t i) const;
  // Grows the list, takes the value over (freeing one it replaces), then Changed.
  void SetValue(int32_t i, std::unique_ptr<TKxCustomItemValue> value);

  // Heights of all children, recursing into expanded ones (hidden ones left out).
  int32_t GetSubtreeHeight();
  // 1 in the button cell, 2 elsewhere in Rect, 0 outside (point in client panel coordinates).
  int32_t HitTest(TPoint point) const;

  // The rectangle in the client panel, set whenever the item is among the shown rows.
  TRect Rect;
  // A reference the user attaches; not owned.
  TObject* Data = nullptr;

 protected:
  // Value i's rectangle inside the row of the item (point tests of Click); false when none.
  bool ValueRect(int32_t i, TRect& out);
  void SetFlag(uint8_t flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }

 private:
  friend class TKxCustomTree;
  friend class TKxTreeItemList;
  // Sets OwnerList and finds Tree again (for the item and its descendants).
  void LinkTo(TKxTreeItemList* list);
  void SetTreeRecursive(TKxCustomTree* tree);
  void Insert(TKxTreeItemList* list, int32_t index);

  bool expanded_ = false;
  std::unique_ptr<TKxTreeItemList> items_;
  TKxTreeItemList* ownerList_ = nullptr;
  TKxCustomTree* tree_ = nullptr;
  TSize size_;
  uint8_t flags_ = 0;
  std::vector<std::unique_ptr<TKxCustomItemValue>> values_;
  bool selected_ = false;
  int32_t shownIndex_ = -1;  // position in the tree's shown-items cache; valid only where that list holds this item
  mutable int32_t siblingIndex_ = 0;  // last known place in OwnerList (checked before use)
};

// The ordinary item: TKxItemValue values made on demand; value 0 holds its text and image.
class TKxTreeItem : public TKxCustomTreeItem {
  KX_CLASS(TKxTreeItem, TKxCustomTreeItem)

 public:
  TKxTreeItem() = default;
  // The item, placed under the parent (tree, item or null), with the text and image in value 0.
  static TKxTreeItem* CreateWithText(TObject* parent, std::string_view imageAddr, std::string_view text);
  template <class T>
  static T* CreateIn(TObject* parent) {
    auto* item = new T();
    try {
      item->SetParent(parent);
    } catch (...) {
      delete item;
      throw;
    }
    return item;
  }
  TKxItemValue& GetItemValue(int32_t i);
  TKxTextContainer& GetTextContainer() { return GetItemValue(0).Text(); }
  TKxImageContainer& GetImageContainer() { return GetItemValue(0).Image(0); }
  // Value 0's text ("" without one).
  std::string Text() const;
  void SetText(std::string_view text) { GetTextContainer().SetText(text); }
};

class TKxCustomTree : public TKxCustomScrollPanel {
  KX_CLASS(TKxCustomTree, TKxCustomScrollPanel)

 public:
  explicit TKxCustomTree(platform::TComponent* owner);
  ~TKxCustomTree() override;

  // ---- virtual operations added, in slot order
  virtual void Expanding(TKxCustomTreeItem* item, bool& expanded);
  virtual void ItemRemoving(TKxCustomTreeItem* item);
  // After items were added, removed, moved, changed, expanded or collapsed (deferred to the end of a
  // paint lock); the base does nothing.
  virtual void ItemsChanged() {}
  // Fires OnChange and emits the selection signal.
  virtual void SelectionChanged();

  // ---- overrides
  void StateChanged(uint8_t changed) override;
  void Click(const TKxClickRecord& click) override;
  void DblClick(const TKxClickRecord& click) override;
  TPoint GetAnchorPoint() override;
  void Scrolled(TKxCustomScrollBar* bar, int32_t& position) override;
  void PaintContent(platform::TCanvas& canvas) override;
  void ClientResized() override;
  void UpdateScrollBars() override;
  void WndProc(TMessage& m) override;

  // ---- items and columns
  TKxTreeItemList& Items() { return *items_; }
  TKxTreeColumn* AddColumn(std::string_view caption, std::string_view imageAddr, int32_t width);
  void SetColumnCount(int32_t n);
  void ClearColumns() { SetColumnCount(0); }
  int32_t GetColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  TKxTreeColumn* GetColumn(int32_t i) const;
  void ColumnWidthChanged(TKxTreeColumn* column);

  // ---- look
  bool HeaderVisible() const { return headerVisible_; }
  void SetHeaderVisible(bool v);
  int32_t HeaderHeight() const { return headerHeight_; }
  void SetHeaderHeight(int32_t v);
  bool ShowLines() const { return showLines_; }
  void SetShowLines(bool v);
  bool ShowButtons() const { return showButtons_; }
  void SetShowButtons(bool v);
  int32_t Indent() const { return indent_; }
  void SetIndent(int32_t v);
  int32_t ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int32_t v);
  bool RowSelect() const { return rowSelect_; }
  void SetRowSelect(bool v);
  bool StripedRows() const { return striped_; }
  void SetStripedRows(bool v);
  // Row select on, no lines, no buttons, indent 0.
  void SetFlatListLook();
  bool MultiSelect = false;
  // The header shows: columns exist and HeaderVisible.
  bool HeaderShown() const { return headerVisible_ && !columns_.empty(); }

  // ---- updates
  void BeginUpdate();
  void EndUpdate();
  void BeginSelectionUpdate() { ++selectionUpdates_; }
  void EndSelectionUpdate();

  // ---- selection and focus
  TKxCustomTreeItem* GetSelectedItem() const { return selection_.empty() ? nullptr : selection_.front(); }
  int32_t GetSelectedCount() const { return static_cast<int32_t>(selection_.size()); }
  TKxCustomTreeItem* GetSelectedAt(int32_t i) const;
  void SelectItem(TKxCustomTreeItem* item);
  void ClearSelection();
  void SelectAll();
  void EnsureSelection();
  TKxCustomTreeItem* FocusedItem() const { return focused_; }
  void FocusItem(TKxCustomTreeItem* item);

  // ---- expansion
  void ExpandAll() { SetAllExpanded(true); }
  void SetAllExpanded(bool value);
  void SaveExpandedState();
  void RestoreExpandedState();

  // ---- lists and geometry
  // The size of all shown rows (widest row with its indent, summed heights). Kept apart from the
  // client panel's content size so that the panel's layout does not grow it to the rows.
  TSize ContentExtent();
  const std::vector<TKxCustomTreeItem*>& GetAllItems();
  const std::vector<TKxCustomTreeItem*>& GetShownItems();
  // The rows on screen, each with Rect set.
  const std::vector<TKxCustomTreeItem*>& GetShownRows();
  // The shown row under a client panel point, or null.
  TKxCustomTreeItem* ItemAt(TPoint point);
  // Client panel coordinates, from the heights of the shown items before it (empty when not shown).
  TRect ItemRect(TKxCustomTreeItem* item);
  void ScrollToItem(TKxCustomTreeItem* item);
  // Scrolls the item into view at the tree's next scroll-bar update, once it has its size (a tree not
  // yet shown cannot scroll): as long as the item is still the focused one then.
  void ScrollToItemWhenShown(TKxCustomTreeItem* item);
  void InvalidateItem(TKxCustomTreeItem* item);
  // The client panel's content rectangle below the header.
  TRect RowsArea();
  // The scroll positions (inside Scrolled: the new ones, before the bars store them).
  int32_t ScrollX();
  int32_t ScrollY();
  // The item's rectangle relative to its row (left = depth × Indent).
  TRect ItemRowRect(TKxCustomTreeItem* item, int32_t depth);
  // The client panel's canvas (measuring and painting).
  platform::TCanvas& MeasureCanvas();

  // ---- sorting
  TKxTreeCompare SortCompare;
  void SortItems(TKxTreeItemList& list);
  // Every list, children before parents.
  void SortAll();

  // ---- actions, events
  TKxActionList& GetActions() { return GetActionList(); }
  platform::TNotifyEvent OnChange;
  TKxTreeItemFlagEvent OnExpanding, OnSelecting;
  TKxCustomAction* DblClickAction = nullptr;
  TKxCustomAction* EnterAction = nullptr;
  TSignal& SelectionSignal() { return *selectionSignal_; }

  // ---- what items tell the tree
  void ItemChanged(TKxCustomTreeItem* item);
  void ItemExpandedChanged(TKxCustomTreeItem* item);
  void ItemInserted(TKxCustomTreeItem* item);
  void ItemSelectedChanged(TKxCustomTreeItem* item);
  // Hidden flag changed: the lists and sizes are rebuilt.
  void ItemShownChanged(TKxCustomTreeItem* item);
  bool Destroying() const { return destroying_; }
  // Repaint (unless locked), scroll-bar update and ItemsChanged (deferred while locked).
  void StructureRefresh();
  // The "tree_status" image: frame 0 collapsed, frame 1 expanded.
  TKxImageContainer& StatusImage() { return statusImage_; }

  // The tree of an item, a tree or an item list; "Из переданного объекта нельзя получить дерево" else.
  static TKxCustomTree* TreeOf(TObject* object);
  // A tree's or an item's Items; null for others.
  static TKxTreeItemList* ChildListOf(TObject* object);

  // Counters for measures: shown-row rebuilds and items walked by them.
  int64_t RowWalkCount() const { return rowWalks_; }

 protected:
  // Items, their indent and the columns grow with the scale.
  void ChangeScale(int num, int den) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  // The tree's navigation by key (after the shortcuts); true when the key was one of the table's.
  bool HandleTreeKey(uint16_t key, TShiftState shift);
  void InvalidateCaches(uint8_t cacheFlags) { cache_ &= static_cast<uint8_t>(~cacheFlags); }

 private:
  void BuildAllItems();
  void BuildShownItems();
  void BuildContentSize();
  void BuildShownRows();
  void BuildColumnRects();
  void AnnounceItemsChanged();
  void PaintHeader(platform::TCanvas& canvas);
  int32_t ColumnEdgeAt(TPoint point);
  void SortList(TKxTreeItemList& list);
  void FocusAndSelect(TKxCustomTreeItem* item);
  void SetScrollPosition(TKxCustomScrollBar& bar, int32_t position);
  bool Locked() { return ClientPanel().PaintLockCount() > 0; }

  std::unique_ptr<TKxTreeItemList> items_;
  std::vector<std::unique_ptr<TKxTreeColumn>> columns_;
  bool headerVisible_ = true;
  int32_t headerHeight_ = 20;
  uint8_t cache_ = 0;
  bool showLines_ = true;
  int32_t indent_ = 24;
  int32_t itemHeight_ = 24;
  std::vector<TKxCustomTreeItem*> shownRows_;
  bool showButtons_ = true;
  bool rowSelect_ = false;
  TSize contentSize_;
  std::vector<TKxCustomTreeItem*> selection_;
  std::vector<TKxCustomTreeItem*> allItems_;
  std::vector<TKxCustomTreeItem*> shownItems_;
  std::vector<int32_t> shownTops_;  // top of shown item i from the content's top; one more at the end
  TKxCustomTreeItem* focused_ = nullptr;
  TKxCustomTreeItem* pendingScroll_ = nullptr;  // compared with focused_ only, never read through
  int32_t selectionUpdates_ = 0;
  struct TColumnResize {
    TKxTreeColumn* Column;
    TPoint Start;
    int32_t StartWidth;
  };
  std::unique_ptr<TColumnResize> resize_;
  bool striped_ = false;
  TSignal* selectionSignal_ = nullptr;
  std::unique_ptr<std::vector<int32_t>> savedExpansion_;
  int32_t scrollX_ = 0, scrollY_ = 0;
  bool destroying_ = false;
  int64_t rowWalks_ = 0;
  TKxImageContainer statusImage_;
  std::vector<int32_t> shownDepths_;
  bool scrolling_ = false;
};

// Cache flags of the tree.
inline constexpr uint8_t kcfColumnRects = 0x1, kcfContentSize = 0x2, kcfShownRows = 0x4, kcfAllItems = 0x8,
                         kcfShownItems = 0x10, kcfSelectionChanged = 0x20, kcfItemsChangedLocked = 0x40;

}  // namespace kx
