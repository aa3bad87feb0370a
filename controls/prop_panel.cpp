/*
 * Gives property panels their Ok, Apply and Cancel actions and sends all three through one
 * handler. Ok and Apply run the virtual ApplyChanges before OnActionExecuted is told, so a
 * listener sees the values already applied; Cancel is only reported. The list panel adds a toolbar
 * and a tree, and rearranges them by changing its layout's direction and order.
 */
#include "controls/prop_panel.h"

#include "controls/form_builder.h"

namespace kx {

TKxPropPanelCustom::TKxPropPanelCustom(platform::TComponent* owner) : TKxPanel(owner) {
  auto handler = [this](TObject* sender) { ActionExecuted(static_cast<TKxCustomAction*>(sender)); };
  ok_ = TKxAction::CreateInCategory(this, "", "Ок"_cp, "Применить изменения"_cp, "res>ok", handler);
  apply_ = TKxAction::CreateInCategory(this, "", "Применить"_cp, "Применить изменения"_cp, "res>apply", handler);
  cancel_ = TKxAction::CreateInCategory(this, "", "Отмена"_cp, "Отменить изменения"_cp, "res>cancel", handler);
}

TKxPropPanelCustom::~TKxPropPanelCustom() = default;

void TKxPropPanelCustom::ActionExecuted(TKxCustomAction* action) {
  if (action == ok_ || action == apply_) ApplyChanges();
  if (OnActionExecuted) OnActionExecuted(action);
}

TKxListPropPanel::TKxListPropPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  PushLayout();
  NewLayout(this, lmColumn, 0, 4);
  toolBar_ = AddToolBar(kToolBarHorizontal, 0, 0);
  tree_ = AddTree(false, "", 0);
  PopLayout();
  StateControls.push_back(tree_);
}

TKxListPropPanel::~TKxListPropPanel() = default;

void TKxListPropPanel::SetArrangement(uint8_t value) {
  if (value == arrangement_) return;
  arrangement_ = value;
  TKxLayout* own = OwnLayout();
  TKxLayout* bar = toolBar_->OwnLayout();
  // Both layouts stay in update until every change below is made; TEnd ends the inner one first,
  // on leaving the scope.
  own->BeginUpdate();
  if (bar) bar->BeginUpdate();
  struct TEnd {
    TKxLayout* own;
    TKxLayout* bar;
    ~TEnd() {
      if (bar) bar->EndUpdate();
      own->EndUpdate();
    }
  } end{own, bar};
  const bool row = value == 0 || value == 2;
  own->SetMode(row ? lmRow : lmColumn);
  toolBar_->SetOrientation(row ? kToolBarVertical : kToolBarHorizontal);
  // Moving one item to the front is enough to order two: value 3 gives a column with the tree
  // first, so the horizontal toolbar lands at the bottom.
  if (value <= 1) own->MoveItem(toolBar_, 0);
  else own->MoveItem(tree_, 0);
}

void ReloadPanelValues(TKxPropPanelCustom* panel) { panel->LoadValues(); }

void ExecutePanelApply(TKxPropPanelCustom* panel) { panel->ApplyAction()->Execute(); }

}  // namespace kx
