#pragma once
// "Общие свойства", the entity property page of an entity's data source and user hint (TSEDSPropPanel):
// the data source is chosen among every data source of the form's directory, and "Показать источник
// данных" opens the chosen source's properties without waiting. Both act on apply; the properties dialog
// acts on its own OK. User-interface thread only.
#include <memory>
#include <string_view>

#include "scenario/scenario_entity.h"

namespace kx {

class TDSList;
class TDSSelectCombo;
class TKxAction;
class TKxEdit;

inline constexpr std::string_view kSEDSPropCaption = "Общие свойства"_cp;
inline constexpr std::string_view kShowDSCaption = "Показать источник данных"_cp;

class TSEDSPropPanel : public TSEPropPanel {
  KX_CLASS(TSEDSPropPanel, TSEPropPanel)

 public:
  explicit TSEDSPropPanel(platform::TComponent* owner);
  ~TSEDSPropPanel() override;

  // The list of the form's data sources is made anew; the combo shows it with the entity's data source
  // selected, the edit the entity's user hint.
  void LoadValues() override;
  // The selected data source (none clears the entity's) and the hint go to the entity.
  void ApplyChanges() override;
  // The selected source's properties, shown without waiting; nothing without a selection.
  void ShowDataSource();

  TDSSelectCombo* Combo() const { return combo_; }
  TKxEdit* HintEdit() const { return hint_; }
  TKxAction* ShowAction() const { return show_; }

 private:
  std::unique_ptr<TDSList> list_;
  TDSSelectCombo* combo_;
  TKxEdit* hint_;
  TKxAction* show_;
};

}  // namespace kx
