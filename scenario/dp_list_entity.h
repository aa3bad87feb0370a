#pragma once
// TDPListEntity: the scenario entity that carries a data-part property list (scenario/dp_prop_list.h):
// decorations, action buttons and editable data fields derive from it. It keeps the list bound to the
// entity's data source, saves and loads it under the key "DPPropList", and is told (DPPropChanged) when
// one of its properties reads a new value. UI thread only.
#include <string_view>
#include <vector>

#include "scenario/dp_prop_list.h"

namespace kx {

// The scenario entity that carries a property list (decorations, action buttons, editable fields).
class TDPListEntity : public TScenarioEntity, public IDPPropListHolder {
  KX_CLASS(TDPListEntity, TScenarioEntity)

 public:
  inline static constexpr std::string_view kKeyDPPropList = "DPPropList";
  explicit TDPListEntity(platform::TComponent* owner);

  TDPPropList* GetPropList() const override { return propList_; }
  // A property's value changed; nothing here.
  virtual void DPPropChanged(TDPProp& /*property*/) {}

  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void ControlCreated() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;

 private:
  TDPPropList* propList_;  // owned as a component
};

}  // namespace kx
