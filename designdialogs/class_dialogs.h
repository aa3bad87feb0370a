#pragma once
// Classes and value types in the designer.
//
//   Class creation        CreateClassUnderSuperclass, CreateHeirClass, CreateRoleClass, CreateUnitaryClass,
//                         CreateTransferClass: a new class of one kind under or beside a parent type, made
//                         inside the caller's open update of the outward model.
//   TOMClassCreateDialog  "Создание ..." for kinds 2 (heir) to 7 (transfer class), with an optional name
//                         attribute (and primary key) for a plain class; keeps its check boxes, the
//                         attribute's name and type and the task between openings.
//   TExactnessCombo       the exactness units a number, date, time or event type offers.
//   TOMClassTaskCombo     an editable list of the task texts the model's types use.
//   TOMClassPropsDialog   "Свойства класса": name, icon, task, the naming attribute and primary key (written
//                         by OK or Apply), the attribute list and the direct ancestors (changed at once).
//   TOMTypeDialog         "Создание нового типа" / "Свойства типа": name, icon, exactness, template.
//   TOMTypeListPanel      the value types below "Атомарные" with create, properties and delete actions.
//
// Every change runs inside one level of the outward model's update, cancelled on an error, which then
// passes on (a dialog shows it and stays open). Dialogs own the addresses handed to them.
// User-interface thread only; the global metadata constructor must be published and the outward object
// model open.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/combo_box.h"
#include "controls/dialogs.h"
#include "controls/prop_panel.h"
#include "controls/tree_page_dialog.h"
#include "foundation/text.h"

namespace kx {

class TKxAction;
class TKxCheckBox;
class TKxData;
class TKxPanel;
class TKxPopupMenu;
class TKxTree;
class TOMAttrListPanel;
class TOMTypeHierarchyTreeManager;
class TKxEdit;
class TKxGroupBox;
class TKxImageSelector;
class TOMTypeAddr;
class TOMTypesCombo;
class TTemplateField;
class TType;

inline constexpr std::string_view kCreateCaptionPrefix = "Создание "_cp;
inline constexpr std::string_view kSuperclassOnly = "ParentType только суперкласс"_cp;
inline constexpr std::string_view kBadCreationKind = "Неверное действие для создания класса"_cp;
inline constexpr std::string_view kNameAttrProposal = "Наименование"_cp;
inline constexpr std::string_view kDateAttrProposal = "Дата"_cp;
inline constexpr std::string_view kTypeCreateCaption = "Создание нового типа"_cp;
inline constexpr std::string_view kTypePropsCaption = "Свойства типа"_cp;
inline constexpr std::string_view kClassPropsCaption = "Свойства класса"_cp;
inline constexpr std::string_view kChooseKeyCaption = "Выбор основного ключа"_cp;
inline constexpr std::string_view kChooseNameAttrCaption = "Выбор имени объекта"_cp;
inline constexpr std::string_view kChooseKeyWarning =
    "Внимание! Выбор ключа при уже\r\nсуществующем списке данных приведет к ошибке.\r\nПодумайте 10 раз перед тем как "
    "продолжить.\r\n\r\nПродолжить?"_cp;
inline constexpr std::string_view kApplyKeyWarning =
    "Сейчас произойдет применение выбранного\r\nвами основного ключа \"%s\".\r\nДальнейшее изменение его "
    "невозможно.\r\nЕсли в данных уже есть список объектов этого класса,\r\nэто приведет к ошибке.\r\n\r\nПродолжить ?"_cp;
inline constexpr std::string_view kAncestorPickCaption = "Укажите класс-предок"_cp;
// The stored state of the creation dialog.
inline constexpr std::string_view kNameAttrKey = "NameAttr";
inline constexpr std::string_view kNameAttrNameKey = "NameAttrName";
inline constexpr std::string_view kNameAttrTypeKey = "NameAttrType";
inline constexpr std::string_view kTaskKey = "Task";
inline constexpr std::string_view kNameAttrKeyKey = "NameAttrKey";
// The exactness "no limit" of a number.
inline constexpr int32_t kNoExactnessLimit = 10;

// Creation kinds of TOMClassCreateDialog.
inline constexpr int32_t ckHeir = 2, ckClass = 3, ckSetting = 4, ckRole = 5, ckUnitary = 6, ckTransfer = 7;

// Each returns the new class of the current declaration; the caller holds the outward model's update open.
// Kind 3: the parent must be the superclass (IDT 30); the new class descends from the standard class.
TType* CreateClassUnderSuperclass(const TType& parent, std::string_view name);
// Kind 2: the new class descends from the parent.
TType* CreateHeirClass(const TType& parent, std::string_view name);
// Kind 5: refused ("Не реализовано").
TType* CreateRoleClass(const TType& parent, std::string_view name);
// Kinds 6 and 7: a class under the standard class joined to the parent by a relation of the kind; the new
// class's end unlinks on its side only (delete trigger 5), the parent's deletes the referenced objects
// (trigger 2).
TType* CreateLinkedClass(const TType& parent, std::string_view name, uint8_t relKind);
TType* CreateUnitaryClass(const TType& parent, std::string_view name);
TType* CreateTransferClass(const TType& parent, std::string_view name);

class TOMClassTaskCombo : public TKxComboBox {
  KX_CLASS(TOMClassTaskCombo, TKxComboBox)

 public:
  explicit TOMClassTaskCombo(platform::TComponent* owner);
  // The non-empty task texts of the live types in IDT order, each once (exact text), the first occurrence
  // fixing the order.
  void Fill();
};

class TExactnessCombo : public TKxComboBox {
  KX_CLASS(TExactnessCombo, TKxComboBox)

 public:
  explicit TExactnessCombo(platform::TComponent* owner);
  // The items of the first test that holds for TypeIDT: number, date, time, event; none for other types.
  void Fill();
  // The selected item's unit; 0 when none is selected.
  int32_t GetExactness() const { return static_cast<int32_t>(GetSelectedData()); }
  // Selects the item of that unit; no such item leaves nothing selected.
  void SetExactness(int32_t unit);

  int32_t TypeIDT = 0;
};

class TOMClassCreateDialog : public TKxPropDialog {
  KX_CLASS(TOMClassCreateDialog, TKxPropDialog)

 public:
  explicit TOMClassCreateDialog(platform::TComponent* owner);
  ~TOMClassCreateDialog() override;

  void SetParentAddr(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* ParentAddr() const { return parent_.get(); }
  void SetCreatedAddr(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* CreatedAddr() const { return created_.get(); }
  // Form 0 the genitive word of Kind (the caption's), 1 the nominative (the proposed name's); empty for
  // another form or an unknown kind.
  std::string_view GetKindWord(int form) const;

  // Caption, combos, stored state, preset task, icon, proposed names, then the type handler.
  void FirstShow() override;
  // Checks the name, then creates the class (and its name attribute) in one update level.
  void Apply() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;
  // Proposes the attribute name of a string or date type.
  void TypeChanged();
  // Shows the attribute rows as the kind and "Создать атрибут" say.
  void UpdateAttrGroup();

  TKxEdit* NameEdit() const { return name_; }
  TKxImageSelector* IconSelector() const { return icon_; }
  TKxCheckBox* CreateAttrBox() const { return createAttr_; }
  TKxGroupBox* AttrGroup() const { return group_; }
  TKxEdit* AttrNameEdit() const { return attrName_; }
  TOMTypesCombo* TypeCombo() const { return type_; }
  TKxCheckBox* PrimaryKeyBox() const { return primaryKey_; }
  TOMClassTaskCombo* TaskCombo() const { return task_; }

  int32_t Kind = 0;
  std::string PresetTask;

 private:
  std::unique_ptr<TOMTypeAddr> parent_;
  std::unique_ptr<TOMTypeAddr> created_;
  TKxEdit* name_ = nullptr;
  TKxImageSelector* icon_ = nullptr;
  TKxCheckBox* createAttr_ = nullptr;
  TKxGroupBox* group_ = nullptr;
  TKxEdit* attrName_ = nullptr;
  TOMTypesCombo* type_ = nullptr;
  TKxCheckBox* primaryKey_ = nullptr;
  TOMClassTaskCombo* task_ = nullptr;
  int32_t storedType_ = 0;
  std::string storedTask_;
  bool taskStored_ = false;
};

class TOMTypeDialog : public TKxPropDialog {
  KX_CLASS(TOMTypeDialog, TKxPropDialog)

 public:
  explicit TOMTypeDialog(platform::TComponent* owner);
  ~TOMTypeDialog() override;

  // Edit this type (taken over); after OK of a creation the new type.
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* TypeAddr() const { return type_.get(); }
  // Create a type under this one (taken over).
  void SetAncestorAddr(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* AncestorAddr() const { return ancestor_.get(); }

  void FirstShow() override;
  void Apply() override;

  TKxEdit* NameEdit() const { return name_; }
  TKxImageSelector* IconSelector() const { return icon_; }
  TExactnessCombo* ExactnessCombo() const { return exactness_; }
  TKxData* AncestorEdit() const { return ancestorEdit_; }
  TTemplateField* Template() const { return template_; }
  // The "Точность" row is shown.
  bool ExactnessShown() const;

 private:
  // The edited type, or the ancestor when creating; none when neither names a live type.
  TType* Subject() const;

  std::unique_ptr<TOMTypeAddr> type_;
  std::unique_ptr<TOMTypeAddr> ancestor_;
  TKxEdit* name_ = nullptr;
  TKxImageSelector* icon_ = nullptr;
  TExactnessCombo* exactness_ = nullptr;
  TKxData* ancestorEdit_ = nullptr;
  TTemplateField* template_ = nullptr;
  bool creating_ = false;
};

class TOMClassPropsDialog : public TKxTreePageDialog {
  KX_CLASS(TOMClassPropsDialog, TKxTreePageDialog)

 public:
  enum TAncestorAction { aaAdd, aaRemove, aaDefault, aaCount };

  explicit TOMClassPropsDialog(platform::TComponent* owner);
  ~TOMClassPropsDialog() override;

  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* TypeAddr() const { return type_.get(); }

  void FirstShow() override;
  // Asks before a new primary key is written (No ends silently), then name, icon, task, naming attribute
  // and key in one update level.
  void Apply() override;

  // The buttons of the two data edits.
  void ChooseNameAttr();
  void ChoosePrimaryKey();
  // The attributes offered as naming attribute or key: live, a single value kept inside, not logical.
  std::vector<const TObject*> KeyCandidates() const;
  void LoadAttrPage();

  // The ancestors page.
  void FillAncestors();
  void UpdateAncestorActions();
  void AddAncestor();
  void RemoveAncestor();
  void SetDefaultAncestor();
  // The IDTs of the listed ancestors, in order, and the one marked "ok" (0: none).
  std::vector<int32_t> ListedAncestors() const;
  int32_t MarkedAncestor() const;

  TKxEdit* NameEdit() const { return name_; }
  TKxImageSelector* IconSelector() const { return icon_; }
  TOMClassTaskCombo* TaskCombo() const { return task_; }
  TKxData* NameAttrEdit() const { return nameAttr_; }
  TKxData* PrimaryKeyEdit() const { return primaryKey_; }
  TKxEdit* IDTEdit() const { return idt_; }
  TOMAttrListPanel* AttrPage() const { return attrs_; }
  TKxTree* AncestorTree() const { return ancestors_; }
  TKxAction* AncestorAction(TAncestorAction which) const { return actions_[which]; }

 private:
  TType* Class() const;
  int32_t ShownIDA(TKxData* edit) const;
  void ShowAncestor(TKxCustomTreeItem* item, const TType& type);
  // A modal choice among the candidates into the data edit.
  void ChooseInto(TKxData* edit, std::string_view caption);

  std::unique_ptr<TOMTypeAddr> type_;
  TKxPanel* main_ = nullptr;
  TKxPanel* extra_ = nullptr;
  TKxPanel* ancestorPage_ = nullptr;
  TKxEdit* name_ = nullptr;
  TKxImageSelector* icon_ = nullptr;
  TOMClassTaskCombo* task_ = nullptr;
  TKxData* nameAttr_ = nullptr;
  TKxData* primaryKey_ = nullptr;
  TKxEdit* idt_ = nullptr;
  TOMAttrListPanel* attrs_ = nullptr;
  TKxTree* ancestors_ = nullptr;
  TKxPopupMenu* popup_ = nullptr;
  TKxAction* actions_[aaCount] = {};
};

class TOMTypeListPanel : public TKxListPropPanel {
  KX_CLASS(TOMTypeListPanel, TKxListPropPanel)

 public:
  enum TTypeAction { taCreate, taProps, taDelete, taCount };

  explicit TOMTypeListPanel(platform::TComponent* owner);
  ~TOMTypeListPanel() override;

  // Refreshes the tree and expands every item.
  void LoadValues() override;
  void UpdateActions();
  void CreateType();
  void ShowTypeProps();
  // Deletes the selected type without a question; a refusal cancels the update and passes on.
  void DeleteType();
  // A copy of the selected type's address; none.
  std::unique_ptr<TOMTypeAddr> SelectedAddr() const;

  TOMTypeHierarchyTreeManager& Manager() const { return *manager_; }
  TKxAction* Action(TTypeAction which) const { return actions_[which]; }
  TKxPopupMenu* PopupMenu() const { return popup_; }

 private:
  // After a dialog's OK: the tree again, the type selected and its parents expanded.
  void ShowType(const TOMTypeAddr& address);

  TOMTypeHierarchyTreeManager* manager_ = nullptr;
  TKxAction* actions_[taCount] = {};
  TKxPopupMenu* popup_ = nullptr;
};

}  // namespace kx
