#pragma once
// Property panels: TKxPropPanelCustom is the base of the panels that edit properties and can be shown
// alone in a host dialog (controls/dialogs.h) or as pages of larger dialogs. It carries the caption and
// image a host shows, the actions OK, Apply and Cancel (OK and Apply run ApplyChanges, then every action
// is reported through OnActionExecuted), LoadValues that a host runs when it shows the panel, and the
// list of sub-controls whose state the hosting stored form keeps.
//
// User-interface thread only.
#include <functional>
#include <string>
#include <vector>

#include "controls/kx_action.h"
#include "controls/kx_panel.h"
#include "controls/kx_tool_bar.h"
#include "controls/tree_search.h"

namespace kx {

inline constexpr std::string_view kPropPanelCaption = "Редактор скрипта"_cp;

using TKxActionEvent = std::function<void(TKxCustomAction* action)>;

class TKxPropPanelCustom : public TKxPanel {
  KX_CLASS(TKxPropPanelCustom, TKxPanel)

 public:
  explicit TKxPropPanelCustom(platform::TComponent* owner);
  ~TKxPropPanelCustom() override;

  // ---- virtual operations added, in slot order
  // Controls into values (the base: nothing).
  virtual void ApplyChanges() {}
  // Values into controls (the base: nothing).
  virtual void LoadValues() {}
  virtual void ActionExecuted(TKxCustomAction* action);

  std::string Caption = std::string(kPropPanelCaption);
  std::string ImageAddr;
  TKxAction* OkAction() const { return ok_; }
  TKxAction* ApplyAction() const { return apply_; }
  TKxAction* CancelAction() const { return cancel_; }
  TKxActionEvent OnActionExecuted;
  // Sub-controls whose state the hosting stored form keeps (not owned).
  std::vector<TControl*> StateControls;

 private:
  TKxAction* ok_ = nullptr;
  TKxAction* apply_ = nullptr;
  TKxAction* cancel_ = nullptr;
};

// A property panel made of a toolbar and a tree (whose column widths the host keeps). Arrangements:
// 0 toolbar on the left, 1 on top (at creation), 2 on the right, 3 at the bottom.
class TKxListPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TKxListPropPanel, TKxPropPanelCustom)

 public:
  explicit TKxListPropPanel(platform::TComponent* owner);
  ~TKxListPropPanel() override;

  TKxToolBar* ToolBar() const { return toolBar_; }
  TKxTree* Tree() const { return tree_; }
  uint8_t Arrangement() const { return arrangement_; }
  void SetArrangement(uint8_t value);

 private:
  TKxToolBar* toolBar_ = nullptr;
  TKxTree* tree_ = nullptr;
  uint8_t arrangement_ = 1;
};

// Runs the panel's LoadValues.
void ReloadPanelValues(TKxPropPanelCustom* panel);
// Executes the panel's Apply action.
void ExecutePanelApply(TKxPropPanelCustom* panel);

}  // namespace kx
