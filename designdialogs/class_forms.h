#pragma once
// Forms of a class: the designer's tools over the set of forms (scenarios) a class owns.
//
//   TOMFormTreeManager  fills a tree with the forms of one class, grouped by form type: one group item
//                       per type present (its Data the type code), under it one item per live form bound
//                       to the form's address, showing its icon and caption with " (переопределена)" or
//                       " (унаследована)", and in columns 1..4 the marks of the class's default create,
//                       modify, list and select forms.
//   TOMFormListPanel    "Список форм": the tree with its toolbar, popup menu and actions (create,
//                       delete, properties, edit in the designer, export, import, the four defaults,
//                       override and cancel override).
//   TFormCreateDialog   "Создание формы": name, form type and form kind; OK declares the form on the
//                       class (CreateClassForm) and keeps its address.
//   TOMFormPropsDialog  "Свойства формы": the name (written through TFormModifier) and the read-only UID;
//                       an inherited form is overridden first, after a question.
//   TFormExportDialog   "Экспорт формы": writes one form to a form file (".kxf").
//
// Nothing here writes form declarations by itself: that goes through TFormModifier, TTypeModifier and
// TOMForm (objmodel/om_forms.h) and the form-file functions (scenario/form_files.h). Dialogs own the
// addresses they hold. User-interface thread only; the outward object model must be open.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "controls/dialogs.h"
#include "controls/prop_panel.h"
#include "designdialogs/om_tree_managers.h"
#include "objmodel/form_decl.h"

namespace kx {

class TKxComboBox;
class TKxData;
class TKxEdit;
class TKxPopupMenu;
class TOMForm;
class TOMFormAddr;
class TOMType;

inline constexpr std::string_view kFormListCaption = "Список форм"_cp;
inline constexpr std::string_view kFormListImage = "forms";
inline constexpr std::string_view kOverriddenSuffix = " (переопределена)"_cp;
inline constexpr std::string_view kInheritedSuffix = " (унаследована)"_cp;
inline constexpr std::string_view kEditFormInRunMode =
    "Нельзя открывать форму при исполнении. \rПерейдите в режим редакции"_cp;
inline constexpr std::string_view kFormCreateCaption = "Создание формы"_cp;
inline constexpr std::string_view kFormPropsCaption = "Свойства формы"_cp;
inline constexpr std::string_view kFormExportCaption = "Экспорт формы"_cp;
inline constexpr std::string_view kOverrideQuestion = "Форма унаследована. Переопределить?"_cp;
inline constexpr std::string_view kApplyChangesCaption = "Применение изменений"_cp;
inline constexpr std::string_view kFormExportedCaption = "Форма экспортирована в файл"_cp;
inline constexpr std::string_view kFormFileFilter = "Формы (*.kxf)|*.kxf|Все Файлы|*.*"_cp;

// The group caption and image of a form type (empty for ftNone, ftFolder and unknown codes).
std::string_view FormGroupCaption(uint8_t formType);
std::string_view FormGroupImage(uint8_t formType);
// The create action's caption when a group of that type is selected (0: nothing selected).
std::string_view CreateFormCaption(uint8_t formType);
// The proposed export file name: the caption with " * / : < > ? \ | replaced by "_" and ".kxf" appended.
std::string FormExportFileName(std::string_view caption);

class TOMFormTreeManager : public TCustomTreeManager {
  KX_CLASS(TOMFormTreeManager, TCustomTreeManager)

 public:
  explicit TOMFormTreeManager(platform::TComponent* owner = nullptr);

  // Only the top level is filled (an item is ignored).
  void Fill(TKxCustomTreeItem* item) override;
  // The class whose forms are shown (not owned; none empties the tree).
  const TOMTypeAddr* ClassAddr = nullptr;
  // A copy of the form address bound to the selected item; none for a group or no selection.
  std::unique_ptr<TOMFormAddr> GetSelectedFormAddr() const;
  // The form type of the group above the selected item (the item itself for a group); 0 for none.
  uint8_t GetSelectedGroupType() const;
};

class TFormCreateDialog : public TKxPropDialog {
  KX_CLASS(TFormCreateDialog, TKxPropDialog)

 public:
  explicit TFormCreateDialog(platform::TComponent* owner);
  ~TFormCreateDialog() override;

  void FirstShow() override;
  // "Type" and "Kind": the item indices of the two combos.
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;
  // Declares the form on FormClassType from the name and the two combos' data; no field is validated.
  void Apply() override;

  TKxEdit* NameEdit() const { return name_; }
  TKxComboBox* TypeCombo() const { return type_; }
  TKxComboBox* KindCombo() const { return kind_; }
  // After OK: the new form's address (owned by the dialog); none before.
  const TOMFormAddr* CreatedForm() const { return created_.get(); }
  std::unique_ptr<TOMFormAddr> TakeCreatedForm() { return std::move(created_); }

  // The outward class that gets the form (the class type of the dialog's caller).
  TOMType* FormClassType = nullptr;
  uint8_t PresetType = 0;
  bool TypeChangeable = true;
  uint8_t PresetKind = 0;
  bool KindChangeable = true;

 private:
  TKxEdit* name_;
  TKxComboBox* type_;
  TKxComboBox* kind_;
  std::unique_ptr<TOMFormAddr> created_;
};

class TOMFormPropsDialog : public TKxPropDialog {
  KX_CLASS(TOMFormPropsDialog, TKxPropDialog)

 public:
  explicit TOMFormPropsDialog(platform::TComponent* owner);
  ~TOMFormPropsDialog() override;

  void SetFormAddr(std::unique_ptr<TOMFormAddr> address);
  void FirstShow() override;
  // An inherited form asks "Форма унаследована. Переопределить?" first; No keeps the dialog open.
  void ModalResultChanging(int32_t& newResult) override;
  // Overrides an inherited form, then writes the name through a form modifier.
  void Apply() override;
  TKxEdit* NameEdit() const { return name_; }
  TKxEdit* UIDEdit() const { return uid_; }

 private:
  TKxEdit* name_;
  TKxEdit* uid_;
  std::unique_ptr<TOMFormAddr> form_;
};

class TFormExportDialog : public TKxPropDialog {
  KX_CLASS(TFormExportDialog, TKxPropDialog)

 public:
  explicit TFormExportDialog(platform::TComponent* owner);
  ~TFormExportDialog() override;

  void SetFormAddr(std::unique_ptr<TOMFormAddr> address);
  void FirstShow() override;
  // Writes the form to the named file (".kxf" added when it has no extension, a relative name taken
  // against the start folder) and tells where.
  void Apply() override;
  TKxEdit* FormEdit() const { return form_; }
  TKxData* FileEdit() const { return file_; }

 private:
  void ChooseFile();
  TKxEdit* form_;
  TKxData* file_;
  std::unique_ptr<TOMFormAddr> formAddr_;
};

class TOMFormListPanel : public TKxListPropPanel {
  KX_CLASS(TOMFormListPanel, TKxListPropPanel)

 public:
  enum TFormAction {
    faCreate, faDelete, faProps, faEdit, faExport, faImport, faDefaultCreate, faDefaultModify, faDefaultList,
    faDefaultSelect, faOverride, faCancelOverride, faCount
  };

  explicit TOMFormListPanel(platform::TComponent* owner);
  ~TOMFormListPanel() override;

  // Takes the address over (the held one is freed when it differs); the host then runs LoadValues.
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* ClassAddr() const { return classAddr_.get(); }
  // Refills the tree and updates the actions.
  void LoadValues() override;

  TKxAction* Action(TFormAction which) const { return actions_[which]; }
  TOMFormTreeManager& Manager() const { return *manager_; }
  TKxPopupMenu* PopupMenu() const { return popup_; }
  // Empties the tree, fills it for the class and expands every item.
  void RefreshList();
  void UpdateActions();

 private:
  void CreateFormAction();
  void DeleteForm();
  void ShowProps();
  void EditForm();
  void ExportForm();
  void ImportForm();
  void SetDefault(int purpose);
  void SetOverridden(bool on);
  TOMForm* SelectedForm() const;

  std::unique_ptr<TOMTypeAddr> classAddr_;
  TOMFormTreeManager* manager_;
  TKxAction* actions_[faCount] = {};
  TKxPopupMenu* popup_ = nullptr;
};

}  // namespace kx
