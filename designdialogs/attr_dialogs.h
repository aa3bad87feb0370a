#pragma once
// Attributes of a class in the designer.
//
//   TOMAttrCreateDialog  "Создание нового атрибута": value type, name (proposed unique in the class and its
//                        descendants), the value structure (or, with "Расширенный", the four fields of the
//                        value physics) and the storage mode; after OK CreatedAddr names the new
//                        attribute. Keeps "Extended" and the chosen type ("Type", an IDT) with its state.
//   TOMAttrListPanel     "Список атрибутов": the attributes and/or relation ends of a class (ShowFlags)
//                        with creation, properties, relation, merge, raise and delete actions.
//   TOMAttrPropDialog    "Свойства атрибута": a tree of pages over one attribute: main settings, physics,
//                        functionality (func_panels.h), elements of an array, and for a relation end the embedding, relation,
//                        redefinition, sortings and triggers pages.
//
// Storage modes (the storage combo's item data): 0 "Стандартный", 1 "Динамически вычисляемое", 3
// "Разделяется между пользователями" (a user variable: offered for a plain user class, made and unmade
// through the metadata constructor, never stored as a mode) and 4 "Открытый параметр".
//
// Every change runs inside one level of the outward model's update, cancelled on an error, which then
// passes on (a dialog shows it and stays open). Dialogs and panels own the addresses handed to them.
// User-interface thread only; the global metadata constructor must be published and the outward object
// model open.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "controls/prop_panel.h"
#include "controls/tree_page_dialog.h"
#include "designdialogs/func_panels.h"
#include "foundation/text.h"

namespace kx {

class TAttr;
class TKxCheckBox;
class TKxComboBox;
class TKxData;
class TKxEdit;
class TKxGroupBox;
class TKxPopupMenu;
class TKxTabControl;
class TKxTree;
class TOMAttrAddr;
class TOMAttrTriggersPanel;
class TOMEmbedPropPanel;
class TOMRedefineRefPanel;
class TOMRelationPropPanel;
class TOMSortingsPanel;
class TOMTypeAddr;
class TOMTypesCombo;
class TTemplateField;
class TType;

inline constexpr std::string_view kAttrCreateCaption = "Создание нового атрибута"_cp;
inline constexpr std::string_view kAttrListCaption = "Список атрибутов"_cp;
inline constexpr std::string_view kAttrPropCaption = "Свойства атрибута"_cp;
inline constexpr std::string_view kAttrBaseName = "Атрибут"_cp;
inline constexpr std::string_view kNoAttrName = "Не указано имя атрибута"_cp;
inline constexpr std::string_view kNoAttrType = "Не указан тип данных атрибута"_cp;
inline constexpr std::string_view kNoAttrStructure = "Не указана структура значения"_cp;
inline constexpr std::string_view kBadExactness = "Точность значения должна быть от -32768 до 32767"_cp;
inline constexpr std::string_view kRelationInfoFormat = "<%s-[кратн:%d]>"_cp;
inline constexpr std::string_view kAttrExtendedKey = "Extended";
inline constexpr std::string_view kAttrTypeKey = "Type";

// Storage mode codes.
inline constexpr uint8_t kStoreStandard = 0, kStoreDynamic = 1, kStoreUserVariable = 3, kStoreParameter = 4;
// ShowFlags bits of TOMAttrListPanel.
inline constexpr uint8_t afCreate = 1, afChange = 2, afPlain = 4, afRelations = 8, afRelationInfo = 16;

// The storage modes a class offers, each with its code as item data.
void FillStoreCombo(TKxComboBox& combo, const TType* owner);
// The name of the TRelKind enumerator ("rkSingle"); empty outside 0..9.
std::string_view RelKindName(uint8_t kind);
// The relation information column of an end: the format filled with the kind's name and multiplicity.
std::string RelationInfoText(uint8_t kind, int32_t multiplicity);

class TOMAttrCreateDialog : public TKxPropDialog {
  KX_CLASS(TOMAttrCreateDialog, TKxPropDialog)

 public:
  explicit TOMAttrCreateDialog(platform::TComponent* owner);
  ~TOMAttrCreateDialog() override;

  // The owner class (taken over).
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address);
  // Types, stored state, "Расширенный", the proposed name and the storage modes.
  void FirstShow() override;
  void Apply() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;

  // Shows "Физика значения" and hides "Структура значения" when extended, the reverse otherwise.
  void ApplyExtended();
  // The value physics as the controls give it: structure in bits 0-7, element kind 8-15, element storage
  // 16-23, the interval flag in bit 24.
  uint32_t ComposePhysics() const;

  const TOMAttrAddr* CreatedAddr() const { return created_.get(); }
  TOMTypesCombo* TypeCombo() const { return type_; }
  TKxEdit* NameEdit() const { return name_; }
  TKxComboBox* StructureCombo() const { return structure_; }
  TKxComboBox* StoreCombo() const { return store_; }
  TKxGroupBox* PhysicsGroup() const { return physics_; }
  TKxComboBox* PhysStructureCombo() const { return physStructure_; }
  TKxComboBox* PhysElementCombo() const { return physElement_; }
  TKxComboBox* PhysMethodCombo() const { return physMethod_; }
  TKxCheckBox* IntervalBox() const { return interval_; }
  TKxCheckBox* ExtendedBox() const { return extended_; }

 private:
  std::unique_ptr<TOMTypeAddr> owner_;
  std::unique_ptr<TOMAttrAddr> created_;
  TOMTypesCombo* type_ = nullptr;
  TKxEdit* name_ = nullptr;
  TKxComboBox* structure_ = nullptr;
  TKxComboBox* store_ = nullptr;
  TKxGroupBox* physics_ = nullptr;
  TKxComboBox* physStructure_ = nullptr;
  TKxComboBox* physElement_ = nullptr;
  TKxComboBox* physMethod_ = nullptr;
  TKxCheckBox* interval_ = nullptr;
  TKxCheckBox* extended_ = nullptr;
  int32_t storedType_ = 0;
};

class TOMAttrListPanel : public TKxListPropPanel {
  KX_CLASS(TOMAttrListPanel, TKxListPropPanel)

 public:
  enum TAttrAction {
    aaCreate, aaProps, aaCreateRelation, aaRelationProps, aaMerge, aaRaise, aaDelete, aaCount
  };

  explicit TOMAttrListPanel(platform::TComponent* owner);
  ~TOMAttrListPanel() override;

  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address);
  // Columns by bit 16, then the list and the actions.
  void LoadValues() override;
  // The live attributes of the class that are neither sortings nor hidden, plain ones with bit 4 and
  // relation ends with bit 8; items are reused by address.
  void Fill();
  void UpdateActions();
  // The selected item's address (not owned); none.
  const TOMAttrAddr* SelectedAddr() const;
  // Selects the item of the address and expands its parents.
  void SelectAddr(const TOMAttrAddr& address);

  void CreateAttr();
  void ShowAttrProps();
  void CreateRelation();
  void ShowRelationProps();
  void MergeAttr();
  void RaiseAttr();
  void DeleteAttr();

  TKxAction* Action(TAttrAction which) const { return actions_[which]; }
  TKxPopupMenu* PopupMenu() const { return popup_; }

  uint8_t ShowFlags = afCreate | afChange | afPlain | afRelations;

 private:
  platform::TWinControl* DialogParent() const;
  std::unique_ptr<TOMTypeAddr> type_;
  TKxAction* actions_[aaCount] = {};
  TKxPopupMenu* popup_ = nullptr;
};

class TOMAttrPropDialog : public TKxTreePageDialog {
  KX_CLASS(TOMAttrPropDialog, TKxTreePageDialog)

 public:
  explicit TOMAttrPropDialog(platform::TComponent* owner);
  ~TOMAttrPropDialog() override;

  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  const TOMAttrAddr* AttrAddr() const { return attr_.get(); }
  // Fills the own pages from the attribute, decides which pages are shown, hands the panels their
  // addresses, then loads every page.
  void FirstShow() override;
  // Name, exactness, storage mode, template, interface flag, elements and hierarchy flag in one
  // virtual attribute; the user-variable change; then the pages.
  void Apply() override;

  // Elements page.
  void AddElement();
  void DeleteElement();
  void RenameElement();
  // The element names in row order.
  std::vector<std::string> ElementNames() const;

  // The page of a panel or own page is shown (its tree item shown and the page enabled).
  bool PageShown(TKxCustomPanel* page) const;

  TKxPanel* MainPage() const { return main_; }
  TKxPanel* PhysicsPage() const { return physicsPage_; }
  TKxPanel* FunctionalityPage() const { return funcPage_; }
  TKxTabControl* FunctionalityTabs() const { return funcTabs_; }
  const TFunctionalityPanels& Functionals() const { return funcPanels_; }
  TKxPanel* ElementsPage() const { return elementsPage_; }
  TKxEdit* NameEdit() const { return name_; }
  TKxData* TypeEdit() const { return type_; }
  TTemplateField* Template() const { return template_; }
  TKxEdit* ExactnessEdit() const { return exactness_; }
  TKxCheckBox* InterfaceBox() const { return interface_; }
  TKxComboBox* StoreCombo() const { return store_; }
  TKxEdit* PhysicsEdit(int i) const { return physicsEdits_[i]; }
  TKxCheckBox* HierarchyBox() const { return hierarchy_; }
  TKxTree* ElementsTree() const { return elements_; }
  TKxAction* ElementAction(int i) const { return elementActions_[i]; }
  TOMEmbedPropPanel* EmbedPage() const { return embed_; }
  TOMRelationPropPanel* RelationPage() const { return relation_; }
  TOMRedefineRefPanel* RedefinePage() const { return redefine_; }
  TOMSortingsPanel* SortingsPage() const { return sortings_; }
  TOMAttrTriggersPanel* TriggersPage() const { return triggers_; }

 private:
  void SetPageShown(TKxCustomPanel* page, bool shown);
  void AppendElementRow(int32_t number, std::string_view name);
  void UpdateElementActions();
  bool LastElementSelected() const;
  TAttr* Attr() const;
  TType* OwnerType() const;

  std::unique_ptr<TOMAttrAddr> attr_;
  TKxPanel* main_ = nullptr;
  TKxPanel* physicsPage_ = nullptr;
  TKxPanel* funcPage_ = nullptr;
  TKxTabControl* funcTabs_ = nullptr;
  TFunctionalityPanels funcPanels_;
  TKxPanel* elementsPage_ = nullptr;
  TKxEdit* name_ = nullptr;
  TKxData* type_ = nullptr;
  TTemplateField* template_ = nullptr;
  TKxEdit* exactness_ = nullptr;
  TKxCheckBox* interface_ = nullptr;
  TKxComboBox* store_ = nullptr;
  TKxEdit* physicsEdits_[6] = {};
  TKxCheckBox* hierarchy_ = nullptr;
  TKxTree* elements_ = nullptr;
  TKxAction* elementActions_[3] = {};
  TOMEmbedPropPanel* embed_ = nullptr;
  TOMRelationPropPanel* relation_ = nullptr;
  TOMRedefineRefPanel* redefine_ = nullptr;
  TOMSortingsPanel* sortings_ = nullptr;
  TOMAttrTriggersPanel* triggers_ = nullptr;
  bool templateKnown_ = false;
};

// Opens the properties dialog of the attribute without waiting, in the parent (the desktop when none);
// the dialog frees itself when closed. Answers the dialog.
TOMAttrPropDialog* OpenAttrPropDialog(const TOMAttrAddr& address, platform::TComponent* owner,
                                      platform::TWinControl* parent, platform::TControl* anchor);

}  // namespace kx
