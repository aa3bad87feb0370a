// The Gantt chart's tree: the notices its chart panel follows and the scroll bars its owner shows.
#include "dataparts/gantt_tree.h"

#include <algorithm>

#include "dataparts/gantt_panel.h"
#include "platform/ui/control_host.h"

namespace kx {

using namespace platform;

TKxGanttTree::TKxGanttTree(TComponent* owner) : TKxTree(owner) {}

TKxGanttTree::~TKxGanttTree() {
  if (panel_) panel_->TreeGone();
  panel_ = nullptr;
}

void TKxGanttTree::SetScrollBarsManaged(bool managed) {
  if (managed == managed_) return;
  managed_ = managed;
  if (managed_) {
    HorzScrollBar().SetVisible(horzShown_);
    VertScrollBar().SetVisible(vertShown_);
  }
  RequestScrollBarUpdate();
}

void TKxGanttTree::SetManagedBarsVisible(bool horizontal, bool vertical) {
  horzShown_ = horizontal;
  vertShown_ = vertical;
  if (!managed_) return;
  HorzScrollBar().SetVisible(horizontal);
  VertScrollBar().SetVisible(vertical);
}

void TKxGanttTree::UpdateScrollBars() {
  if (!managed_) {
    TKxTree::UpdateScrollBars();
  } else if (ClientPanel().PaintLockCount() == 0 && HandleAllocated()) {
    // As the tree computes them, without touching the bars' visibility (its owner decides that, and
    // a bar shown here and hidden there again would resize the tree back and forth).
    const int32_t oldX = HorzScrollBar().Position(), oldY = VertScrollBar().Position();
    const TSize content = ContentExtent();
    int32_t width = content.cx;
    if (GetColumnCount() > 0) {
      width = 0;
      for (int32_t i = 0; i < GetColumnCount(); ++i) width += GetColumn(i)->Width();
    }
    const TRect area = RowsArea();
    VertScrollBar().SetMax(content.cy);
    VertScrollBar().SetPageSize(std::max(area.Height(), 0));
    HorzScrollBar().SetMax(width);
    HorzScrollBar().SetPageSize(std::max(area.Width(), 0));
    if (HorzScrollBar().Position() != oldX || VertScrollBar().Position() != oldY) {
      InvalidateCaches(kcfShownRows);
      InvalidateContent();
    }
  }
  if (OnLayoutChanged) OnLayoutChanged(this);
}

void TKxGanttTree::SelectionChanged() {
  TKxTree::SelectionChanged();
  if (!Destroying() && OnSelect) OnSelect(this);
}

void TKxGanttTree::ItemRemoving(TKxCustomTreeItem* item) {
  if (panel_ && !Destroying()) panel_->RowGone(item);
  TKxTree::ItemRemoving(item);
  ++rowsVersion_;
}

void TKxGanttTree::ItemsChanged() {
  TKxTree::ItemsChanged();
  ++rowsVersion_;
  if (panel_) panel_->TreeChanged();
}

void TKxGanttTree::Scrolled(TKxCustomScrollBar* bar, int32_t& position) {
  TKxTree::Scrolled(bar, position);
  if (bar != &VertScrollBar()) return;
  if (panel_) panel_->TreeScrolled(position);
  // The owner hears of it once the bar holds the new position: a bar that follows now would repaint
  // the window (scroll bars update at once) while this tree still answers its old rows.
  if (!HandleAllocated()) {
    if (OnVertScrolled) OnVertScrolled(position);
  } else if (!syncPosted_) {
    syncPosted_ = true;
    ControlHost().PostMessage(Handle(), WM_KX_GANTTTREESCROLLED);
  }
}

void TKxGanttTree::ClientResized() {
  TKxTree::ClientResized();
  if (panel_) panel_->TreeChanged();
}

void TKxGanttTree::WndProc(TMessage& m) {
  if (DesignMouseHook && DesignMouseHook(m)) return;
  if (m.Msg == WM_KX_GANTTTREESCROLLED) {
    syncPosted_ = false;
    if (OnVertScrolled) OnVertScrolled(VertScrollBar().Position());
    return;
  }
  TKxTree::WndProc(m);
}

}  // namespace kx
