// The text report entities' hold on their design controls.
#include "reports/rep_text_design.h"

#include "reports/report_model.h"
#include "scenario/client_session.h"
#include "scenario/control_interface.h"
#include "scenario/scenario_entity.h"

namespace kx {

void TRepTextItemSlot::Attach(TCustomScenarioEntity& entity, TKxReportItem* item, int32_t axis) {
  Free();
  try {
    item_ = item;
    AttachReportItem(entity, item, [this] { Forget(); });
    if (axis != kNoMover)
      mover_ = std::make_unique<TRepElemMover>(nullptr, item, static_cast<uint8_t>(axis), &entity);
  } catch (...) {
    Free();
    throw;
  }
}

void TRepTextItemSlot::Forget() {
  item_ = nullptr;
  // The item is on its way out: the mover must not touch it any more.
  if (mover_) mover_->ForgetControl();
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
