#include "controls/prop_panel.h"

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

void ReloadPanelValues(TKxPropPanelCustom* panel) { panel->LoadValues(); }

void ExecutePanelApply(TKxPropPanelCustom* panel) { panel->ApplyAction()->Execute(); }

}  // namespace kx
