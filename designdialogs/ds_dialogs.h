#pragma once
// The data sources of a form in the designer:
//
//   TDSListDialog    "Список предоставляемых источников данных": the data sources of the form's directory
//                    of an entity; adds (with an optional link to the selected source), deletes and opens
//                    them. Adding and deleting act on the entity at once.
//   TDSCreateDialog  "Создание источника данных": name, class, object or list, and the link attribute
//                    towards a relative source; the caller makes the data source from the results.
//   TDSPropsDialog   "Свойства источника данных": a tree-page dialog over one data source's settings. It
//                    edits working copies of the sorting properties and the attribute options and writes
//                    everything on apply; only the dependency actions (and the variables page's own
//                    actions) change the source at once.
//
// The settings of a client data source (auto-apply, create-menu text, sortings, inverted list, user filter)
// are read and written only when the source is one; a plain data source shows them empty and keeps them.
// Data sources and entities handed over are the caller's. User-interface thread only; the outward object
// model must be open.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "controls/dialogs.h"
#include "controls/tree_page_dialog.h"
#include "objmodel/om_addresses.h"

namespace kx {

class TCustomDataSource;
class TCustomScenarioEntity;
class TDSAttrOption;
class TDSAttrOptions;
class TDSLink;
class TDSSortingProps;
class IFormulaTextPanel;
class TKxAction;
class TKxCheckBox;
class TKxComboBox;
class TKxData;
class TKxEdit;
class TKxPopupMenu;
class TKxTree;
class TVarListPanel;

inline constexpr std::string_view kDSListCaption = "Список предоставляемых источников данных"_cp;
inline constexpr std::string_view kDSCreateCaption = "Создание источника данных"_cp;
inline constexpr std::string_view kDSPropsCaption = "Свойства источника данных"_cp;
inline constexpr std::string_view kDSNoMaster = "[нет источника]"_cp;
inline constexpr std::string_view kDSAddRelative = "Добавить относительно "_cp;
inline constexpr std::string_view kDSDeleteCaption = "Удаление источника данных"_cp;
inline constexpr std::string_view kDSDeleteQuestion = "Вы уверены ?"_cp;
inline constexpr std::string_view kDSClassNotSet = "Класс не задан"_cp;
inline constexpr std::string_view kDSNotSet = "[не задано]"_cp;
inline constexpr std::string_view kDSSelectClassName = "SelectClassForNewDSDialog";
inline constexpr std::string_view kDSSelectClassCaption = "Укажите класс"_cp;
// The filter flags of the attribute picker of the attribute settings.
inline constexpr uint32_t kDSAttrOptionFlags = 0x140050;

class TDSListDialog : public TKxCustomListDialog {
  KX_CLASS(TDSListDialog, TKxCustomListDialog)

 public:
  enum TListAction { laAdd, laDelete, laProps, laCount };
  explicit TDSListDialog(platform::TComponent* owner);
  ~TDSListDialog() override;

  // The entity whose form's data sources are listed; set by the caller.
  TCustomScenarioEntity* Entity = nullptr;

  void FirstShow() override;
  void Fill();
  void UpdateActions();
  void AddSource();
  void DeleteSource();
  void ShowProps();
  // The selected item's data source while the form's directory holds it; none.
  TCustomDataSource* GetSelected() const;
  TKxAction* Action(TListAction which) const { return actions_[which]; }

 private:
  void ShowItem(TKxTreeItem& item, TCustomDataSource& source);
  TKxAction* actions_[laCount] = {};
  TKxPopupMenu* popup_;
};

class TDSCreateDialog : public TKxPropDialog {
  KX_CLASS(TDSCreateDialog, TKxPropDialog)

 public:
  explicit TDSCreateDialog(platform::TComponent* owner);
  ~TDSCreateDialog() override;

  // The data source the new one is made relative to; none.
  TCustomDataSource* RelativeSource = nullptr;

  void FirstShow() override;
  void PickClass();
  void PickLink();
  // The class, the link attribute and the list kind set one another (see the contract of the dialog).
  void Recompute();
  void Apply() override;

  // The results, after OK.
  std::string ResultName;
  bool ResultIsList = false;
  const TOMTypeAddr* GetClassAddr() const { return resultClass_.get(); }
  const TOMAttrAddr* GetLinkAttr() const { return resultLink_.get(); }

  TKxData* RelativeEdit() const { return relative_; }
  TKxEdit* NameEdit() const { return name_; }
  TKxData* ClassEdit() const { return class_; }
  TKxData* LinkEdit() const { return link_; }
  TKxComboBox* KindCombo() const { return kind_; }
  // Shows the type in "Класс" and clears the link, as choosing it does.
  void ChooseClass(const TOMTypeAddr& address);
  void ChooseLink(const TOMAttrAddr& address);

 private:
  TKxData* relative_;
  TKxEdit* name_;
  TKxData* class_;
  TKxData* link_;
  TKxComboBox* kind_;
  std::unique_ptr<TOMTypeAddr> resultClass_;
  std::unique_ptr<TOMAttrAddr> resultLink_;
};

class TDSPropsDialog : public TKxTreePageDialog {
  KX_CLASS(TDSPropsDialog, TKxTreePageDialog)

 public:
  enum TPropsAction {
    paAddLink, paDeleteLink, paLinkProps, paAddOption, paDeleteOption, paSetDefault, paResetDefault, paToggleUse,
    paConflicts, paCount
  };
  explicit TDSPropsDialog(platform::TComponent* owner);
  ~TDSPropsDialog() override;

  // The data source edited; set by the caller.
  TCustomDataSource* Source = nullptr;

  void FirstShow() override;
  void Apply() override;

  // Fills.
  void FillLinks();
  void FillFilterKeys();
  void FillSortings();
  void FillOptions();
  void LoadOptionEditors();
  // Actions.
  void UpdateActions();
  void AddLink();
  void DeleteLink();
  void ShowLinkProps();
  void AddOption();
  void DeleteOption();
  void SetDefaultSorting();
  void ResetDefaultSorting();
  void ToggleUse();
  void ShowConflicts();
  void PickClass();

  TKxAction* Action(TPropsAction which) const { return actions_[which]; }
  TKxPanel* ListPage() const { return listPage_; }
  TKxEdit* NameEdit() const { return name_; }
  TKxData* ClassEdit() const { return class_; }
  TKxCheckBox* IsListBox() const { return isList_; }
  TKxEdit* CreateStringEdit() const { return createString_; }
  TKxCheckBox* DependModifyBox() const { return dependModify_; }
  TKxCheckBox* ForceMasterBox() const { return forceMaster_; }
  TKxComboBox* AutoApplyCombo() const { return autoApply_; }
  TKxCheckBox* CreateAutoApplyBox() const { return createAutoApply_; }
  TKxTree* SortingTree() const { return sortings_; }
  TKxCheckBox* DynamicBox() const { return dynamic_; }
  TKxCheckBox* InvertBox() const { return invert_; }
  TKxComboBox* FilterKeyCombo() const { return filterKey_; }
  TKxTree* OptionList() const { return options_; }
  TKxEdit* DefaultValueEdit() const { return defaultValue_; }
  TKxCheckBox* MustInitBox() const { return mustInit_; }
  TKxCheckBox* NoLinkInitBox() const { return noLinkInit_; }
  TKxTree* LinkTree() const { return links_; }
  TVarListPanel* VarsPage() const { return vars_; }
  TKxCheckBox* FilterUsedBox() const { return filterUsed_; }
  IFormulaTextPanel* FilterPanel() const { return filter_.get(); }
  TDSSortingProps* WorkingSortings() const { return sortingCopy_.get(); }
  TDSAttrOptions* WorkingOptions() const { return optionsCopy_.get(); }

 private:
  TDSLink* SelectedLink() const;
  TDSAttrOption* SelectedOption() const;
  void ShowLinkItem(TKxTreeItem& item, TDSLink& link);
  void ShowSortingItem(TKxTreeItem& item);
  void DefaultValueEdited();
  void ShowPopupOn(TKxTree* tree, TKxPopupMenu* menu);

  TKxAction* actions_[paCount] = {};
  TKxPanel* listPage_ = nullptr;
  TKxEdit* name_ = nullptr;
  TKxData* class_ = nullptr;
  TKxCheckBox* isList_ = nullptr;
  TKxEdit* createString_ = nullptr;
  TKxCheckBox* dependModify_ = nullptr;
  TKxCheckBox* forceMaster_ = nullptr;
  TKxComboBox* autoApply_ = nullptr;
  TKxCheckBox* createAutoApply_ = nullptr;
  TKxTree* sortings_ = nullptr;
  TKxCheckBox* dynamic_ = nullptr;
  TKxCheckBox* invert_ = nullptr;
  TKxComboBox* filterKey_ = nullptr;
  TKxTree* options_ = nullptr;
  TKxEdit* defaultValue_ = nullptr;
  TKxCheckBox* mustInit_ = nullptr;
  TKxCheckBox* noLinkInit_ = nullptr;
  TKxTree* links_ = nullptr;
  TVarListPanel* vars_ = nullptr;
  TKxCheckBox* filterUsed_ = nullptr;
  std::unique_ptr<IFormulaTextPanel> filter_;
  TKxPopupMenu* sortingMenu_ = nullptr;
  TKxPopupMenu* optionMenu_ = nullptr;
  TKxPopupMenu* linkMenu_ = nullptr;
  std::unique_ptr<TDSSortingProps> sortingCopy_;
  std::unique_ptr<TDSAttrOptions> optionsCopy_;
  bool loadingOption_ = false;
};

// Opens the properties of the data source modally near the control (none: the main window); true on OK.
bool ShowDSProps(TCustomDataSource& source, platform::TControl* near);
// Opens the list of the data sources of the entity's form modally.
void ShowDSList(TCustomScenarioEntity& entity, platform::TControl* near);

}  // namespace kx
