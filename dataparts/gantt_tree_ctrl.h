#pragma once
// TKxGanttTreeCtrl: the Gantt chart control. A row of three parts, left to right: the tree
// (TKxGanttTree), a splitter (TKxSpacer) and the chart (TKxGanttPanel) drawing the tree's rows. The
// control keeps the two halves in step: the tree's header is as high as the chart's (twice the tree's
// usual header at the start), the vertical bars follow each other (a guard stops the echo), the tree's
// vertical bar is hidden and the chart's shown when the rows do not fit, and both horizontal bars show
// as soon as either half can scroll, so the rows stay level.
//
// Control record: the panel's keys, then "SpacerPos" (integer: the tree's share of the width around
// the splitter in hundredths of a per cent, 0..10000) and "CurDateColor" (integer: the marker colour),
// each read when present. Published: ShowColumns (the tree's header; true at the start).
//
// In design mode, when the control has option 0x20, left and right button presses and releases on its
// three parts go to the control itself (the designer's selection and sizing) and the parts do not see
// them. User-interface thread only.
#include <cstdint>

#include "controls/custom_panel.h"
#include "controls/kx_spacer.h"
#include "dataparts/gantt_panel.h"
#include "dataparts/gantt_tree.h"

namespace kx {

class TKxGanttTreeCtrl : public TKxCustomPanel {
  KX_CLASS(TKxGanttTreeCtrl, TKxCustomPanel)

 public:
  static void DefineProperties(TPropertyBuilder<TKxGanttTreeCtrl>& p);

  explicit TKxGanttTreeCtrl(platform::TComponent* owner);
  ~TKxGanttTreeCtrl() override;

  TKxGanttTree& Tree() { return *tree_; }
  TKxGanttPanel& Panel() { return *panel_; }
  TKxSpacer& Spacer() { return *spacer_; }

  bool ShowColumns() const { return showColumns_; }
  void SetShowColumns(bool show);

  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;

  // Brings the bars of the two halves in step (run whenever either half's layout changed).
  void SyncScrollBars();

 private:
  // Takes a design-mode button message of a part (point in the part's client coordinates).
  bool TakeDesignMouse(TControl* part, TMessage& m);
  void SyncVertical(TKxCustomScrollBar& to, int32_t position);

  TKxGanttTree* tree_ = nullptr;
  TKxSpacer* spacer_ = nullptr;
  TKxGanttPanel* panel_ = nullptr;
  bool showColumns_ = true;
  bool syncingVertical_ = false;
  bool syncingBars_ = false;
};

}  // namespace kx
