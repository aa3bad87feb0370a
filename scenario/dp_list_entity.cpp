/*
 * Ties a property list to a scenario entity. The overrides run the inherited step first and then
 * pass the event to the list: activation, end of loading, a changed data source, saving and
 * loading. Value changes travel the other way, through the callback set in the constructor to
 * DPPropChanged.
 */
#include "scenario/dp_list_entity.h"

#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "scenario/cl_data_source.h"
#include "values/component_saver.h"

namespace kx {

TDPListEntity::TDPListEntity(platform::TComponent* owner)
    : TScenarioEntity(owner), propList_(new TDPPropList(this)) {
  propList_->OwningEntity = this;
  propList_->OnPropChanged = [this](TDPProp& property) { DPPropChanged(property); };
}

void TDPListEntity::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TScenarioEntity::GetPropPanelClasses(list);
  list.push_back(&TDPListPropPanel::StaticClass());
}

void TDPListEntity::ControlCreated() {
  TScenarioEntity::ControlCreated();
  propList_->ActivateAll();
}

void TDPListEntity::AfterLoad() {
  TScenarioEntity::AfterLoad();
  propList_->LoadedAll();
}

void TDPListEntity::DataSourceChanged(TCustomDataSource* old) {
  TScenarioEntity::DataSourceChanged(old);
  // A data source of another class, or none, casts to null, which unbinds the list from the old
  // source.
  propList_->SetDataSource(dynamic_cast<TClDataSource*>(GetDataSource()));
}

void TDPListEntity::LoadFromMaker(TObjMaker& record) {
  TScenarioEntity::LoadFromMaker(record);
  // The same flag stops the save, so clipboard records carry no list.
  if (GetStateFlags() & kEntityClipboard) return;
  if (const TCell* list = TComponentSaver::FindValue(record, kKeyDPPropList)) propList_->LoadFromRecord(list);
}

void TDPListEntity::SaveToMaker(TObjMaker& record) {
  TScenarioEntity::SaveToMaker(record);
  if (GetStateFlags() & kEntityClipboard) return;
  if (PCell list = propList_->SaveToRecord()) TComponentSaver::StoreValue(record, kKeyDPPropList, list);
}

}  // namespace kx
