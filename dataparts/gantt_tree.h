#pragma once
// TKxGanttTree: the tree of a Gantt chart. It is the ordinary tree with search (TKxTree) that also tells
// the chart panel bound to it what the chart must follow: its layout (OnLayoutChanged, after its scroll
// bars were recomputed), its selection (OnSelect, not while it is destroyed), its vertical scrolling,
// the rows it shows and the rows that go.
//
// When ScrollBarsManaged is set (the composite control does) the tree computes the ranges and pages of
// its scroll bars as always but leaves showing and hiding them to its owner (SetManagedBarsVisible).
// User-interface thread only.
#include <cstdint>
#include <functional>

#include "controls/tree_search.h"

namespace kx {

class TKxGanttPanel;

// Posted to itself after a vertical scroll: the owner hears of it then.
inline constexpr uint32_t WM_KX_GANTTTREESCROLLED = platform::WM_USER + 61;

class TKxGanttTree : public TKxTree {
  KX_CLASS(TKxGanttTree, TKxTree)

 public:
  explicit TKxGanttTree(platform::TComponent* owner);
  // Unbinds the panel before the items go.
  ~TKxGanttTree() override;

  void UpdateScrollBars() override;
  void SelectionChanged() override;
  void ItemRemoving(TKxCustomTreeItem* item) override;
  void ItemsChanged() override;
  void Scrolled(TKxCustomScrollBar* bar, int32_t& position) override;
  void ClientResized() override;
  void WndProc(TMessage& m) override;

  // The panel that draws this tree's rows (set by TKxGanttPanel::BindTree), or null.
  TKxGanttPanel* GanttPanel() const { return panel_; }

  bool ScrollBarsManaged() const { return managed_; }
  void SetScrollBarsManaged(bool managed);
  // The visibility the owner wants for the bars while they are managed.
  void SetManagedBarsVisible(bool horizontal, bool vertical);

  // Counts changes of the shown rows (expansion, insertion, removal, hiding).
  uint64_t RowsVersion() const { return rowsVersion_; }

  platform::TNotifyEvent OnLayoutChanged;
  platform::TNotifyEvent OnSelect;
  // A scroll of the vertical bar, told once the bar holds the new position (a posted message later).
  std::function<void(int32_t position)> OnVertScrolled;
  // A mouse button message in design mode that the owner takes (true: the tree does not see it).
  std::function<bool(TMessage& m)> DesignMouseHook;

 private:
  friend class TKxGanttPanel;
  TKxGanttPanel* panel_ = nullptr;
  bool managed_ = false;
  bool horzShown_ = false, vertShown_ = false;
  uint64_t rowsVersion_ = 0;
  bool syncPosted_ = false;
};

}  // namespace kx
