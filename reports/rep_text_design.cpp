// The text report entities' hold on their design controls.
#include "reports/rep_text_design.h"

#include "scenario/client_session.h"
#include "scenario/control_interface.h"
#include "scenario/scenario_entity.h"

namespace kx {

void TRepTextItemSlot::Attach(TCustomScenarioEntity& entity, TKxReportItem* item, int32_t axis) {
  Free();
  try {
    TObject* parent = entity.GetParentEntity() ? entity.GetParentEntity()->GetControl() : nullptr;
    if (dynamic_cast<TKxReportItem*>(parent) || dynamic_cast<TKxReportPageCustom*>(parent))
      item->SetParentObject(parent);
    item_ = item;
    // The item may go with its parent control: the entity then forgets it rather than freeing it again.
    if (item->Properties())
      item->Properties()->OnFree = [this, &entity](TObject*) {
        Forget();
        if (entity.Adapter()) entity.Adapter()->SetControl(nullptr);
      };
    entity.SetControl(item);
    if (axis != kNoMover)
      mover_ = std::make_unique<TRepElemMover>(nullptr, item, static_cast<uint8_t>(axis), &entity);
  } catch (...) {
    Free();
    throw;
  }
}

void TRepTextItemSlot::Forget() {
  item_ = nullptr;
  mover_.reset();
}

void TRepTextItemSlot::Free() {
  TKxReportItem* item = item_;
  if (!item) return;
  mover_.reset();
  item_ = nullptr;
  if (item->Properties()) item->Properties()->OnFree = nullptr;
  delete item;
}

void AnnounceTextDesignChange(TCustomScenarioEntity& entity, std::string_view caption) {
  auto* scenario = dynamic_cast<TScenarioEntity*>(&entity);
  if (auto* session = scenario ? dynamic_cast<TClientSession*>(scenario->GetSession()) : nullptr)
    session->NotifyDesignChange(&entity, caption);
}

}  // namespace kx
