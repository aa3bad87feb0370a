#pragma once
// TKxLayout arranges the child panels of a panel, and nested layouts, in a row (mode 1), a column
// (mode 2) or a flow of rows (mode 3); mode 0 leaves the items where they are. It owns no window and
// paints nothing: it computes rectangles and hands them to its items.
//
// Ownership: a layout belongs either to a panel (whose children it arranges; always the panel's client
// container, and a panel has at most one) or to a parent layout, which gives it a rectangle to arrange
// its own items in. A panel frees its own layout; a layout frees its nested layouts and takes its
// panel items out of itself when it goes.
//
// Rows and columns share the free length among the items in proportion to their registered sizes,
// holding each between its preferred and its maximum size, then spread the rounding remainder one
// pixel at a time from the last item backward. BeginUpdate/EndUpdate open and close updates in every
// nested layout too, so a batch of changes costs one arrangement when the outermost update closes.
//
// User-interface thread only.
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/cells.h"
#include "platform/geometry_types.h"
#include "platform/kx_object.h"

namespace kx {

class TKxCustomPanel;

inline constexpr std::string_view kLayoutItemNotRegistered = "Компонент не зарегистрирован"_cp;

// Sizing of an item along one direction.
inline constexpr uint8_t kSizingShare = 0, kSizingContent = 1, kSizingFixed = 2;
inline constexpr int32_t kLayoutUnbounded = 2147483647;

enum TKxLayoutMode : uint8_t { lmNone = 0, lmRow = 1, lmColumn = 2, lmFlow = 3 };

class TKxLayout : public TObject {
  KX_CLASS(TKxLayout, TObject)

 public:
  struct TItem {
    TKxCustomPanel* Panel = nullptr;  // exactly one of Panel and Layout is set
    TKxLayout* Layout = nullptr;
    int32_t Width = 0, Height = 0;    // registered size
  };

  TKxLayout();
  // Opens one update first when asked, then joins the owner (a panel or a layout) and takes the mode.
  static TKxLayout* CreateIn(TKxCustomPanel* owner, bool openUpdate, uint8_t mode);
  static TKxLayout* CreateIn(TKxLayout* owner, bool openUpdate, uint8_t mode);
  ~TKxLayout() override;

  // A row layout inside this one with margin 0.
  TKxLayout* AddSubLayout();

  TKxCustomPanel* OwnerPanel() const { return ownerPanel_; }
  TKxLayout* OwnerLayout() const { return ownerLayout_; }
  void SetOwner(TKxCustomPanel* panel);
  void SetOwner(TKxLayout* layout);

  void AddItem(TKxCustomPanel* panel);
  void AddItem(TKxLayout* layout);
  void RemoveItem(const void* item);
  // "Компонент не зарегистрирован" when the item is not here.
  void MoveItem(const void* item, int newIndex);
  // Moves this layout inside its parent layout; EUiError-like failure when the owner is no layout.
  void SetIndex(int newIndex);
  int GetCount() const { return static_cast<int>(items_.size()); }
  const TItem& GetItem(int index) const { return items_.at(index); }
  TItem& ItemAt(int index) { return items_.at(index); }
  int IndexOf(const void* item) const;
  // Up through parent layouts, the first owner that is not a layout (null when none).
  TKxCustomPanel* GetOwnerControl() const;

  uint8_t Mode() const { return mode_; }
  void SetMode(uint8_t mode);
  int32_t Spacing() const { return spacing_; }
  void SetSpacing(int32_t v);
  int32_t Margin() const { return margin_; }
  void SetMargin(int32_t v);
  uint8_t WidthSizing() const { return widthSizing_; }
  uint8_t HeightSizing() const { return heightSizing_; }
  void SetWidthSizing(uint8_t v);
  void SetHeightSizing(uint8_t v);
  const TRect& GetRect() const { return rect_; }
  void SetRect(const TRect& r);
  int GetLeft() const { return rect_.Left; }
  int GetTop() const { return rect_.Top; }
  int GetWidth() const;
  int GetHeight() const;
  void SetWidth(int32_t v);
  void SetHeight(int32_t v);
  void GetContentSize(TSize& size);

  void BeginUpdate(int count = 1);
  void EndUpdate(int count = 1);
  bool IsUpdating() const { return updateCount_ > 0; }
  int UpdateCount() const { return updateCount_; }

  bool GetVisible() const;
  void SetVisible(bool v);
  int GetVisibleCount() const;

  void Arrange();
  // Takes a new screen scale: the margin, the spacing, the registered sizes of the items and the rect
  // grow by num/den, sub-layouts with them; nothing is arranged (the owner panel's alignment follows).
  void ChangeScale(int num, int den);
  // Arrangements of this layout that placed its items (for measurements and tests).
  uint64_t ArrangeRuns() const { return arrangeRuns_; }

 private:
  friend class TKxCustomPanel;
  struct TWork {
    TItem Item;
    TRect Rect;
    int32_t PrefW = 0, PrefH = 0, MaxW = 0, MaxH = 0, RegW = 0, RegH = 0;
    uint8_t WidthSizing = 0, HeightSizing = 0;
    float Length = 0;
    int32_t Final = 0;
    bool Fixed = false;
  };
  bool IsLive() const;
  bool ItemTakesPart(const TItem& item) const;
  void Measure(const TItem& item, TWork& w);
  void BuildWork();
  void ArrangeLine(bool row);
  void ArrangeFlow();
  void ContentSizeLine(bool row, TSize& size);
  void ContentSizeFlow(TSize& size);
  // Closes a flow row: places its records from x = margin at row top y with row height h.
  void CloseFlowRow(size_t first, size_t end, int y, int h);
  // Breaks the records into flow rows; close(first, end, top, height) runs for every row but the last,
  // whose top and height are answered (its first record is left in lastRowStart_).
  template <class F>
  std::pair<int, int> BreakFlowRows(const std::vector<TWork>& records, F&& close);
  void TellPanelItems();
  void LeaveOwner();
  void JoinOwner();
  void AddRecord(TItem item);
  void SetExtent(int32_t v, bool width);
  template <class T>
  void StoreAndArrange(T& field, T v) {
    if (field == v) return;
    field = v;
    Arrange();
  }
  void RemoveRecord(const void* item);
  void ArrangeWork();

  std::vector<TItem> items_;
  uint8_t mode_ = lmNone;
  TKxCustomPanel* ownerPanel_ = nullptr;
  TKxLayout* ownerLayout_ = nullptr;
  int32_t spacing_ = 10;
  int32_t margin_ = 10;
  int32_t updateCount_ = 0;
  TRect rect_{0, 0, 50, 50};
  uint8_t heightSizing_ = 0;
  uint8_t widthSizing_ = 0;
  bool visible_ = true;
  bool destroying_ = false;
  bool arranging_ = false;
  uint64_t arrangeRuns_ = 0;
  size_t lastRowStart_ = 0;
  std::vector<TWork> work_;
};

// Told about every layout as its destructor starts (the form builder forgets it there); none by default.
inline void (*LayoutDestroyedHook)(TKxLayout* layout) = nullptr;

}  // namespace kx
