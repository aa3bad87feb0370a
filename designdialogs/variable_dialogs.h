#pragma once
// Scenario variables in the designer: the list of the variables of a session or of a data source, and
// the dialogs that create a variable, show and change one, and pick a global variable.
//
//   TVarListPanel     "Список переменных" over one variable list (TSCVarList, not owned): in global mode
//                     (Mode bit 0) only the global variables of the list, in data-source mode (bit 1)
//                     every entry; create, add, change and delete commands.
//   TVarCreateDialog  "Создание переменной" of a local variable (Kind 0), a global variable (1) or a
//                     reference to a global variable (2); after OK CreatedVar holds its address.
//   TVarPropsDialog   "Свойства переменной": name, description, initial value, saving, init mode, and the
//                     variable's current value in the list.
//   SelectGlobalVar   "Выбор переменной" over the client session's variables.
//
// Declarations change inside one outward update (TOMGlobal::BeginUpdate .. EndUpdate; an error cancels
// the update and passes on). A list is published (TSCVarList::Flush) after a create, a change and a
// delete, not after adding an existing global variable (that goes out with the next publish).
// User-interface thread only; the outward object model must be open.
#include <cstdint>
#include <memory>
#include <string_view>

#include "controls/dialogs.h"
#include "controls/prop_panel.h"
#include "objmodel/om_addresses.h"

namespace kx {

class TKxAction;
class TKxCheckBox;
class TKxComboBox;
class TKxData;
class TKxEdit;
class TKxMemo;
class TKxPopupMenu;
class TKxTypeHierarchyCombo;
class TOMCustomVar;
class TSCVarList;

inline constexpr std::string_view kVarListCaption = "Список переменных"_cp;
inline constexpr std::string_view kVarListImage = "scroll:object";
inline constexpr std::string_view kVarCreateCaption = "Создание переменной"_cp;
inline constexpr std::string_view kVarCreateLocalCaption = "Создание локальной переменной"_cp;
inline constexpr std::string_view kVarCreateGlobalCaption = "Создание глобальной переменной"_cp;
inline constexpr std::string_view kVarCreateRefCaption = "Создание ссылки на глобальную переменную"_cp;
inline constexpr std::string_view kVarPropsCaption = "Свойства переменной"_cp;
inline constexpr std::string_view kSelectVarCaption = "Выбор переменной"_cp;
inline constexpr std::string_view kVarTypeRequired = "Необходимо указать тип переменной"_cp;
inline constexpr std::string_view kInitModeDirect = "Напрямую из глобальной переменной"_cp;
inline constexpr std::string_view kInitModeSearch = "Поискать в окружении"_cp;
inline constexpr std::string_view kSaveValueCaption = "Сохранять содержимое между сеансами работы"_cp;
inline constexpr int32_t kVarMemoMinHeight = 70;

// Mode bits of TVarListPanel.
inline constexpr uint8_t vmGlobal = 1, vmDataSource = 2;
// Kinds of TVarCreateDialog.
inline constexpr uint8_t vkLocal = 0, vkGlobal = 1, vkReference = 2;

class TVarListPanel : public TKxListPropPanel {
  KX_CLASS(TVarListPanel, TKxListPropPanel)

 public:
  enum TVarAction { vaCreateGlobal, vaCreateLocal, vaAddGlobal, vaAddReference, vaChange, vaDelete, vaCount };

  explicit TVarListPanel(platform::TComponent* owner);
  ~TVarListPanel() override;

  // Fills the tree, then updates the actions.
  void LoadValues() override;
  // One item per non-empty slot, in slot order: every entry in data-source mode, only the global
  // variables in global mode.
  void Fill();
  void UpdateActions();

  // The commands.
  void CreateVar(uint8_t kind);
  void AddExistingGlobal();
  void ChangeVar();
  void DeleteVar();

  TKxAction* Action(TVarAction which) const { return actions_[which]; }
  TKxPopupMenu* PopupMenu() const { return popup_; }
  // The selected item's variable address (not owned); none.
  const TOMVarAddr* SelectedAddr() const;

  TSCVarList* List = nullptr;
  uint8_t Mode = 0;
  // Where global variables are picked from; none: the client session's variables.
  TSCVarList* Globals = nullptr;

 private:
  // Appends an item for the address, selects it and shows its parents.
  void AppendItem(const TOMVarAddr& address);
  TKxAction* actions_[vaCount] = {};
  TKxPopupMenu* popup_ = nullptr;
};

class TVarCreateDialog : public TKxPropDialog {
  KX_CLASS(TVarCreateDialog, TKxPropDialog)

 public:
  explicit TVarCreateDialog(platform::TComponent* owner);
  ~TVarCreateDialog() override;

  // Caption, image and the rows of the kind; the type tree is filled for kinds 0 and 1.
  void FirstShow() override;
  // Kinds 0 and 1 need a type ("Необходимо указать тип переменной"); the variable is made with a new
  // GUID and registered with the outward model inside one update.
  void Apply() override;
  // "Глобальная переменная": a global variable of the session's list, shown and bound to the field.
  void ChooseGlobalVar();

  TKxEdit* NameEdit() const { return name_; }
  TKxTypeHierarchyCombo* TypeCombo() const { return type_; }
  TKxData* InitEdit() const { return init_; }
  TKxData* GlobalEdit() const { return global_; }
  TKxCheckBox* SaveValueBox() const { return saveValue_; }
  TKxComboBox* InitModeCombo() const { return initMode_; }
  TKxMemo* AboutMemo() const { return about_; }
  const TOMVarAddr* CreatedVar() const { return created_.get(); }

  uint8_t Kind = vkLocal;
  // Where "Глобальная переменная" picks from; none: the client session's variables.
  TSCVarList* Globals = nullptr;

 private:
  TKxEdit* name_;
  TKxTypeHierarchyCombo* type_;
  TKxData* init_;
  TKxData* global_;
  TKxCheckBox* saveValue_;
  TKxComboBox* initMode_;
  TKxMemo* about_;
  std::unique_ptr<TOMVarAddr> created_;
};

class TVarPropsDialog : public TKxPropDialog {
  KX_CLASS(TVarPropsDialog, TKxPropDialog)

 public:
  explicit TVarPropsDialog(platform::TComponent* owner);
  ~TVarPropsDialog() override;

  void SetVarAddr(std::unique_ptr<TOMVarAddr> address) { varAddr_ = std::move(address); }
  const TOMVarAddr* VarAddr() const { return varAddr_.get(); }
  // The rows of the variable's class, its settings and its current value in List.
  void FirstShow() override;
  // Writes the settings of the variable's class and the value, inside one outward update.
  void Apply() override;
  void ChooseGlobalVar();

  TKxEdit* NameEdit() const { return name_; }
  TKxData* TypeEdit() const { return type_; }
  TKxData* InitEdit() const { return init_; }
  TKxData* GlobalEdit() const { return global_; }
  TKxCheckBox* SaveValueBox() const { return saveValue_; }
  TKxComboBox* InitModeCombo() const { return initMode_; }
  TKxMemo* AboutMemo() const { return about_; }
  TKxMemo* ValueMemo() const { return value_; }

  // The list through which the current value is read and written (not owned); none: no value.
  TSCVarList* List = nullptr;
  // Where "Глобальная переменная" picks from; none: the client session's variables.
  TSCVarList* Globals = nullptr;

 private:
  TOMCustomVar* Var() const;
  TKxEdit* name_;
  TKxData* type_;
  TKxData* init_;
  TKxData* global_;
  TKxCheckBox* saveValue_;
  TKxComboBox* initMode_;
  TKxMemo* about_;
  TKxMemo* value_;
  std::unique_ptr<TOMVarAddr> varAddr_;
  // The value's text as shown; the value is written back only when it could be shown.
  bool valueShown_ = false;
};

// "Выбор переменной" over the non-empty addresses of the list (none: the client session's variables),
// anchored at the invoking action or control (may be none): a copy of the chosen address; none when
// cancelled or without a list.
std::unique_ptr<TOMVarAddr> SelectGlobalVar(TObject* anchor, TSCVarList* list = nullptr);
// The same pick with the caption (empty: the pick dialog's own "Выбор").
std::unique_ptr<TOMVarAddr> SelectVarFrom(TSCVarList* list, TObject* anchor, std::string_view caption);

}  // namespace kx
