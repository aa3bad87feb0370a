#pragma once
// The property dialog of an entity placed on a form, and the data-part page of an editable data field.
//
//   TSEPropDialog          "Свойства сущности": one tree page for each page class the entity lists (in the
//                          entity's order; classes that are no entity property pages are skipped). Its
//                          state is kept per entity class ("<class>_PropDialog"). Apply runs every page's
//                          apply without reloading the pages, so the data-part page stays empty until the
//                          dialog is opened again; an error of a page is shown and the dialog stays open.
//   TSEDataPartPropPanel   "Метод получения данных": the data part's class ("Тип получателя", over the
//                          data-part registry), the part's own property panel ("Свойства") and which of the
//                          part's actions are switched on ("Действия"). A change of class and the switching
//                          of actions act on the field at once; the part panel's settings act on apply,
//                          after which the panel is freed.
//
// User-interface thread only.
#include <string_view>

#include "controls/tree_page_dialog.h"
#include "foundation/text.h"
#include "scenario/scenario_entity.h"

namespace kx {

class TCustomDataPart;
class TDataPartPropPanel;
class TEditableDataFieldCustom;
class TKxAction;
class TKxComboBox;
class TKxLayout;
class TKxPanel;
class TKxPopupMenu;
class TKxTabControl;
class TKxTree;

inline constexpr std::string_view kSEPropDialogCaption = "Свойства сущности"_cp;
inline constexpr std::string_view kSEPropDialogNameFmt = "%s_PropDialog";
inline constexpr std::string_view kSEDataPartCaption = "Метод получения данных"_cp;
inline constexpr std::string_view kToggleActionCaption = "Включить / выключить"_cp;

class TSEPropDialog : public TKxTreePageDialog {
  KX_CLASS(TSEPropDialog, TKxTreePageDialog)

 public:
  explicit TSEPropDialog(platform::TComponent* owner);

  // Holds the entity (not owned) and builds its pages; nothing when it is the held one.
  void SetEntity(TScenarioEntity* entity);
  TScenarioEntity* Entity() const { return entity_; }
  // The property pages built, in order.
  std::vector<TSEPropPanel*> Pages() const;

  // Opens centred over the control rather than at an anchor: a form's dialog stands over the form, which
  // an anchor at the form's middle would push to the screen's edge. Read when the dialog first shows;
  // the control must live until then.
  void SetPlaceOver(platform::TControl* control) { placeOver_ = control; }

  // Apply keeps the pages as they are after applying (no reload).
  void ModalResultChanging(int32_t& newResult) override;
  // The pages loaded and the first selected, then the dialog centred over its control when one is set.
  void FirstShow() override;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TScenarioEntity* entity_ = nullptr;
  platform::TControl* placeOver_ = nullptr;
};

class TSEDataPartPropPanel : public TSEPropPanel {
  KX_CLASS(TSEDataPartPropPanel, TSEPropPanel)

 public:
  explicit TSEDataPartPropPanel(platform::TComponent* owner);
  ~TSEDataPartPropPanel() override;

  // The class combo (items only when their count differs from the registry's), the field's class
  // selected, the "Свойства" page rebuilt and the action list filled.
  void LoadValues() override;
  // Base apply, then the part panel applies and is freed.
  void ApplyChanges() override;

  // The combo's change handler: asks, then on Yes a new part of the chosen class replaces the field's.
  void ClassChosen();
  // Switches the selected action's Selected at once.
  void ToggleAction();
  void UpdateActions();

  // The edited field; none when the entity is no editable data field.
  TEditableDataFieldCustom* Field() const;
  TKxComboBox* ClassCombo() const { return combo_; }
  TKxTabControl* Tabs() const { return tabs_; }
  TKxPanel* PropsPage() const { return propsPage_; }
  TKxTree* ActionTree() const { return actionTree_; }
  TKxAction* ToggleActionItem() const { return toggle_; }
  TKxPopupMenu* PopupMenu() const { return popup_; }
  // The data part's own panel on "Свойства"; none.
  TDataPartPropPanel* PartPanel() const { return partPanel_; }

 private:
  void FillClasses();
  void SelectCurrentClass();
  void RebuildPropsPage();
  void FreePartPanel();
  void FillActions();
  void ShowActionItem(TKxCustomTreeItem& item);

  TKxComboBox* combo_ = nullptr;
  TKxTabControl* tabs_ = nullptr;
  TKxPanel* propsPage_ = nullptr;
  TKxLayout* propsLayout_ = nullptr;
  TKxTree* actionTree_ = nullptr;
  TKxAction* toggle_ = nullptr;
  TKxPopupMenu* popup_ = nullptr;
  TDataPartPropPanel* partPanel_ = nullptr;
  bool selecting_ = false;
};

}  // namespace kx
