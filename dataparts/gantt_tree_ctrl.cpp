// The Gantt chart control: its three parts, their scroll bars in step, its record and design-mode
// presses.
#include "dataparts/gantt_tree_ctrl.h"

#include <algorithm>

#include "controls/layout.h"
#include "foundation/obj_maker.h"
#include "values/component_saver.h"

namespace kx {

using namespace platform;

namespace {

// Moves, wheel and middle-button messages give false, so the parts go on handling those themselves
// even in design mode.
bool IsDesignButtonMessage(uint32_t msg) {
  switch (msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
      return true;
    default: return false;
  }
}

}  // namespace

void TKxGanttTreeCtrl::DefineProperties(TPropertyBuilder<TKxGanttTreeCtrl>& p) {
  p.Boolean("ShowColumns", &TKxGanttTreeCtrl::ShowColumns, &TKxGanttTreeCtrl::SetShowColumns, true);
}

TKxGanttTreeCtrl::TKxGanttTreeCtrl(TComponent* owner) : TKxCustomPanel(owner) {
  TKxLayout* row = TKxLayout::CreateIn(this, true, lmRow);
  row->SetMargin(0);
  row->SetSpacing(0);
  tree_ = new TKxGanttTree(this);
  tree_->SetParent(this);
  spacer_ = new TKxSpacer(this);
  spacer_->SetKind(kSpacerSplitter);
  spacer_->SetParent(this);
  panel_ = new TKxGanttPanel(this);
  panel_->SetParent(this);
  row->AddItem(tree_);
  row->AddItem(spacer_);
  row->AddItem(panel_);

  // The tree: striped rows, one column, row select, its bars shown by this control (the vertical one
  // never: the chart's stands for it), a header as high as the chart's.
  tree_->SetStripedRows(true);
  tree_->SetScrollBarsManaged(true);
  tree_->SetManagedBarsVisible(false, false);
  tree_->AddColumn("", "", 200);
  tree_->SetRowSelect(true);
  // The chart's height is taken from the tree's header before the next line changes that, then
  // read back so both hold the same value: a tree header of 24 gives 48 on both sides.
  panel_->SetHeaderHeight(2 * tree_->HeaderHeight());
  tree_->SetHeaderHeight(panel_->HeaderHeight());
  // The chart: the same frame as the tree, so that rows stand level.
  panel_->SetSkinType(tree_->SkinType());
  panel_->ScrollBarsManaged = true;
  panel_->BindTree(tree_);
  panel_->SetStripedRows(true);
  panel_->VertScrollBar().SetLineStep(tree_->VertScrollBar().LineStep());

  // The notices are connected only after both halves are set up and bound, so layout changes
  // raised by the calls above do not run a sync on a half-built control.
  tree_->OnVertScrolled = [this](int32_t position) { SyncVertical(panel_->VertScrollBar(), position); };
  panel_->OnVertScrolled = [this](int32_t position) { SyncVertical(tree_->VertScrollBar(), position); };
  tree_->OnLayoutChanged = [this](TObject*) { SyncScrollBars(); };
  panel_->OnLayoutChanged = [this](TObject*) { SyncScrollBars(); };
  tree_->DesignMouseHook = [this](TMessage& m) { return TakeDesignMouse(tree_, m); };
  panel_->DesignMouseHook = [this](TMessage& m) { return TakeDesignMouse(panel_, m); };
  spacer_->SetMessageHook([this](TMessage& m) { return TakeDesignMouse(spacer_, m); });

  row->EndUpdate();
  // 3000 hundredths of a per cent gives the tree 30% of the width; a loaded record may replace it.
  spacer_->SetStoredPosition(3000);
}

TKxGanttTreeCtrl::~TKxGanttTreeCtrl() {
  // The parts go with the control; their notices must not come back here meanwhile.
  tree_->OnVertScrolled = nullptr;
  tree_->OnLayoutChanged = nullptr;
  tree_->DesignMouseHook = nullptr;
  panel_->OnVertScrolled = nullptr;
  panel_->OnLayoutChanged = nullptr;
  panel_->DesignMouseHook = nullptr;
  spacer_->SetMessageHook(nullptr);
}

void TKxGanttTreeCtrl::SetShowColumns(bool show) {
  if (show == showColumns_) return;
  showColumns_ = show;
  tree_->SetHeaderVisible(show);
}

// One flag serves both directions: if moving `to` raises its own scroll notice at once, the nested
// call returns here instead of writing back to the bar that started it.
void TKxGanttTreeCtrl::SyncVertical(TKxCustomScrollBar& to, int32_t position) {
  if (syncingVertical_) return;
  syncingVertical_ = true;
  try {
    to.SetPosition(position);
  } catch (...) {
    // Without this reset a single exception would leave the flag set and the bars would stop
    // following each other for good.
    syncingVertical_ = false;
    throw;
  }
  syncingVertical_ = false;
}

// Header, range and visibility changes made here can raise OnLayoutChanged in either half, which
// leads back to this method; the flag ends that recursion.
void TKxGanttTreeCtrl::SyncScrollBars() {
  if (syncingBars_) return;
  syncingBars_ = true;
  try {
    if (tree_->HeaderHeight() != panel_->HeaderHeight()) tree_->SetHeaderHeight(panel_->HeaderHeight());
    TKxCustomScrollBar &treeHorz = tree_->HorzScrollBar(), &treeVert = tree_->VertScrollBar();
    TKxCustomScrollBar &panelHorz = panel_->HorzScrollBar(), &panelVert = panel_->VertScrollBar();
    // Both horizontal bars or none, so that both halves keep the same height for their rows.
    const bool horizontal = treeHorz.PageSize() < treeHorz.Max() || panelHorz.PageSize() < panelHorz.Max();
    // If the tree's page is 200 of 200 and the chart's 500 of 900, the second test holds and both
    // bars appear.
    tree_->SetManagedBarsVisible(horizontal, false);
    panelHorz.SetVisible(horizontal);
    // The tree supplies the row range, while the page comes from the chart's own height below its
    // header: 400 high with a header of 48 gives 352, and a chart lower than its header gives 0.
    panelVert.SetMax(treeVert.Max());
    panelVert.SetPageSize(std::max(panel_->ClientPanel().GetContentRect().Height() - panel_->HeaderHeight(), 0));
    panelVert.SetVisible(treeVert.Max() > treeVert.PageSize());
    // Copied last, so that the position is set against the new range and page.
    SyncVertical(panelVert, treeVert.Position());
  } catch (...) {
    syncingBars_ = false;
    throw;
  }
  syncingBars_ = false;
}

bool TKxGanttTreeCtrl::TakeDesignMouse(TControl* part, TMessage& m) {
  if (!IsDesignButtonMessage(m.Msg) || !DesignMode() || !(Options() & kpoDesignAware)) return false;
  // The point goes through screen coordinates because each part has its own origin: (10, 20) in a
  // part placed at (300, 0) becomes (310, 20) here.
  const TPoint p = ScreenToClient(part->ClientToScreen(LParamPoint(m.LParam)));
  m.Result = Perform(m.Msg, m.WParam, MakeLParam(p.X, p.Y));
  return true;
}

// ---- record

void TKxGanttTreeCtrl::SaveProperties(TObjMaker& maker) {
  TKxCustomPanel::SaveProperties(maker);
  TComponentSaver saver(&maker);
  saver.SetValue("SpacerPos", MakeIntCell(spacer_->GetStoredPosition()));
  saver.SetValue("CurDateColor", MakeIntCell(panel_->CurDateColor()));
}

void TKxGanttTreeCtrl::LoadProperties(TObjMaker& maker) {
  TKxCustomPanel::LoadProperties(maker);
  TComponentSaver saver(&maker);
  // A missing key leaves the current value in place, such as the constructor's 3000.
  if (const TCell* c = saver.GetValue("SpacerPos")) spacer_->SetStoredPosition(ReadIntCell(c));
  if (const TCell* c = saver.GetValue("CurDateColor")) panel_->SetCurDateColor(ReadIntCell(c));
}

}  // namespace kx
