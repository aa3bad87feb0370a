#pragma once
// Property templates: named sets of property values a designer captures from one component and applies
// to others in one step.
//
//  - TPropValue: one property value (its id, the value cell as the property stores it, and whether it
//    belongs to the template). TComValues: the values of one component in capture order, with a name
//    when it is a template. TTemplateList: the templates.
//  - TCPropTemplate: the property "Шаблон свойств" every component has; its value is the component's
//    current values. TTemplatePropAdapter reads it by reading every other property of the component and
//    writes it by setting every other property whose id has a selected value.
//  - TPropTemplatePlugin: the templates of the session, read from the configuration store
//    "TPropTemplatePlugin", value "Templates", when the session starts and written when it stops.
//  - TTemplateTBEditor: the toolbar combo of templates with the button that adds a template or edits the
//    list (TTemplateEditDialog, TTemplListDialog). Dialogs work on copies: Cancel leaves everything.
//
// Record layouts (doc/prop_templates.md): a value set is field 1 = a record of value records
// {1 id STR, 2 value cell, 3 selected BOOL}, field 2 = the name STR; a list is field i = template i.
//
// Applying checks every selected value's cell against a scratch copy of its property first, so a cell
// that does not fit raises that property's cell error before anything is written into the component.
//
// A stored "Templates" value that is no list of value sets is logged; the session starts without
// templates and the stored value is not written over at the end, unless the designer changed the list.
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "designer/property_framework.h"
#include "foundation/cells.h"
#include "foundation/text.h"
#include "scenario/client_application.h"

namespace kx {
class TObjMaker;
class TKxAction;
class TKxButton;
class TKxComboBox;
class TKxEdit;
class TKxPopupMenu;
class TKxTree;
class TKxCustomTreeItem;
class TSignal;
class TSignalConnections;
}  // namespace kx

namespace kx::props {

inline constexpr std::string_view kTemplatePropId = "98E993575A8542CC8E87D90B6BF3CAAF";
inline constexpr std::string_view kTemplatePropCaption = "Шаблон свойств"_cp;
inline constexpr std::string_view kTemplatePropCategory = "Общие"_cp;
inline constexpr std::string_view kTemplatePluginStore = "TPropTemplatePlugin";
inline constexpr std::string_view kTemplatesValue = "Templates";
inline constexpr std::string_view kNoTemplateItem = "[ Не по шаблону ]"_cp;
inline constexpr std::string_view kTemplateEditHint = "Редактирование шаблонов"_cp;
inline constexpr std::string_view kAddTemplateCaption = "Добавить шаблон"_cp;
inline constexpr std::string_view kEditTemplateListCaption = "Редактировать список шаблонов"_cp;
inline constexpr std::string_view kTemplateEditCaption = "Редакция шаблона"_cp;
inline constexpr std::string_view kTemplateNameCaption = "Название шаблона"_cp;
inline constexpr std::string_view kAvailablePropsCaption = "Доступные свойства"_cp;
inline constexpr std::string_view kSelectedPropsCaption = "Выбранные свойства"_cp;
inline constexpr std::string_view kChoosePropCaption = "Выбрать свойство"_cp;
inline constexpr std::string_view kUnchoosePropCaption = "Отменить выбор"_cp;
inline constexpr std::string_view kTemplListCaption = "Список шаблонов"_cp;
inline constexpr std::string_view kCreateTemplateCaption = "Создать шаблон"_cp;
inline constexpr std::string_view kChangeTemplateCaption = "Изменить шаблон"_cp;
inline constexpr std::string_view kDeleteTemplateCaption = "Удалить шаблон"_cp;
// Raised for a record that is not a value set or a list of them.
inline constexpr std::string_view kBadTemplateRecord = "Неверная запись шаблона свойств: %s"_cp;
inline constexpr std::string_view kTemplateLogChannel = "TemplateProp";
inline constexpr int32_t kTemplateComboMinWidth = 200;

class TPropValue : public TObject {
  KX_CLASS(TPropValue, TObject)
 public:
  TPropValue() = default;
  TPropValue(std::string id, PCell value, bool selected) : Value(value), Id(std::move(id)), Selected(selected) {}
  ~TPropValue() override { FreeCell(Value); }
  TPropValue(const TPropValue&) = delete;
  TPropValue& operator=(const TPropValue&) = delete;
  // A deep copy.
  std::unique_ptr<TPropValue> Clone() const;

  PCell Value = nullptr;  // owned
  std::string Id;
  bool Selected = false;
};

class TComValues : public TObject {
  KX_CLASS(TComValues, TObject)
 public:
  TComValues() = default;
  TComValues(const TComValues&) = delete;
  TComValues& operator=(const TComValues&) = delete;

  // The name and a deep copy of every value.
  void Assign(const TComValues& source);
  // A new deep copy; none for none.
  static std::unique_ptr<TComValues> Clone(const TComValues* source);
  void Add(std::unique_ptr<TPropValue> value) { values_.push_back(std::move(value)); }
  // A new unselected value with the property's id and its value cell.
  TPropValue& AddFromProperty(const TComPropCustom& prop);
  // The first value whose id equals the text exactly; none.
  TPropValue* FindById(std::string_view id) const;
  int32_t Count() const { return static_cast<int32_t>(values_.size()); }
  TPropValue* Get(int32_t index) const { return values_.at(static_cast<size_t>(index)).get(); }
  // Reads the layout at the maker's current record; a record that is no value set raises
  // kBadTemplateRecord and leaves this set unchanged.
  void ReadFrom(const TObjMaker& maker);
  // Writes the layout into the maker's current record.
  void WriteTo(TObjMaker& maker) const;
  // True when every selected value of the template has a value of its id among the values with an equal
  // cell; a template without selected values matches everything.
  static bool Matches(const TComValues& templ, const TComValues& values);

  std::string Name;

 private:
  std::vector<std::unique_ptr<TPropValue>> values_;
};

class TTemplateList {
 public:
  TTemplateList() = default;
  TTemplateList(const TTemplateList&) = delete;
  TTemplateList& operator=(const TTemplateList&) = delete;

  // A deep copy of the other list.
  void Assign(const TTemplateList& source);
  // Clears, then reads as many templates as the record has fields; on error the list is unchanged.
  void ReadFrom(const TObjMaker& maker);
  void WriteTo(TObjMaker& maker) const;
  // The list record as a new container cell / a list from such a cell (checked as a whole first).
  PCell MakeCell() const;
  void ReadFromCell(const TCell* cell);

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TComValues* Get(int32_t index) const { return items_.at(static_cast<size_t>(index)).get(); }
  void Add(std::unique_ptr<TComValues> templ) { items_.push_back(std::move(templ)); }
  // Frees the template at the index.
  void Delete(int32_t index);
  int32_t IndexOf(const TComValues* templ) const;
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TComValues>> items_;
};

class TCPropTemplate : public TComPropCustom {
  KX_CLASS(TCPropTemplate, TComPropCustom)
 public:
  TCPropTemplate() = default;
  ~TCPropTemplate() override;

  // No list editor: the grid shows "Нет редактора".
  TComPropEditor* CreateListEditor() override { return nullptr; }
  TComPropEditor* CreateToolbarEditor() override;
  // A clone of the source's values; any other class raises the invalid-typecast error.
  void Assign(const TComPropCustom& source) override;
  PCell ValueAsCell() const override;
  void SetValueFromCell(const TCell* cell) override;

  // Frees the previous values, takes the new ones and refreshes the editors, equal or not.
  void SetValues(std::unique_ptr<TComValues> values);
  TComValues* Values() const { return values_; }

 private:
  TComValues* values_ = nullptr;  // owned
};

class TTemplatePropAdapter : public TComPropAdapter {
  KX_CLASS(TTemplatePropAdapter, TComPropAdapter)
 public:
  TTemplatePropAdapter();
  static bool Supports(TObject* entity) { return entity != nullptr; }
  void ReadFromEntity(TComPropCustom& prop) override;
  void WriteToEntity(TComPropCustom& prop) override;
  TCPropTemplate* Prop() const { return prop_; }

 private:
  TCPropTemplate* prop_ = nullptr;
};

class TPropTemplatePlugin : public TCoreClientPlugin {
  KX_CLASS(TPropTemplatePlugin, TCoreClientPlugin)
 public:
  explicit TPropTemplatePlugin(platform::TComponent* owner);
  ~TPropTemplatePlugin() override;

  void SessionStarted() override;
  void SessionStopped() override;
  // Emits the templates-changed signal; the list counts as changed by the designer.
  void NotifyTemplatesChanged();

  // Reads the stored list (see the header's comment); SessionStarted does this.
  void LoadTemplates();
  // Writes the list unless a damaged stored value is to be kept; SessionStopped does this.
  void SaveTemplates();

  TTemplateList& Templates() { return templates_; }
  TSignal& TemplatesChangedSignal() const { return *changed_; }
  // The stored value could not be read (and stays as it was unless the list changes).
  bool StoredValueDamaged() const { return damaged_; }

 private:
  TTemplateList templates_;
  TSignal* changed_ = nullptr;  // owned component
  bool damaged_ = false;
  bool changedByDesigner_ = false;
};

// The template plugin while it lives; none.
TPropTemplatePlugin* TemplatePlugin();

// Runs a template dialog modally near the anchor: true for OK. Tests install their own.
using TTemplateDialogRunner = std::function<bool(TKxPropDialog& dialog, platform::TControl* anchor)>;
TTemplateDialogRunner& TemplateDialogRunner();

class TTemplateTBEditor : public TTBPropEditor {
  KX_CLASS(TTemplateTBEditor, TTBPropEditor)
 public:
  TTemplateTBEditor();
  ~TTemplateTBEditor() override;

  void UpdateEnabled() override;
  void ShowValue() override;
  platform::TControl* GetControl() override;

  // Empties the combo, then "[ Не по шаблону ]" and one item per template of the plugin.
  void FillCombo();
  // "Добавить шаблон" / "Редактировать список шаблонов".
  void AddTemplate();
  void EditTemplateList();
  // The template an item carries; none for "[ Не по шаблону ]".
  TComValues* ItemTemplate(int32_t index) const;

  TKxComboBox& Combo() const { return *combo_; }
  TKxButton* EditButton() const { return editButton_; }
  TKxPopupMenu* Menu() const { return menu_; }
  TKxAction* AddAction() const { return addAction_; }
  TKxAction* ListAction() const { return listAction_; }

 private:
  void ComboChanged();
  void TemplatesChanged(platform::TComponent* sender, void* parameter);
  void ShowMenu();
  TCPropTemplate* TemplateProp() const;

  TKxComboBox* combo_ = nullptr;
  TKxButton* editButton_ = nullptr;
  TKxPopupMenu* menu_ = nullptr;
  TKxAction* addAction_ = nullptr;
  TKxAction* listAction_ = nullptr;
  TKxAction* editAction_ = nullptr;
  TSignalConnections* connections_ = nullptr;  // owned
  std::vector<TComValues*> itemTemplates_;     // by item index; not owned
};

class TTemplateEditDialog : public TKxPropDialog {
  KX_CLASS(TTemplateEditDialog, TKxPropDialog)
 public:
  explicit TTemplateEditDialog(platform::TComponent* owner);
  ~TTemplateEditDialog() override;

  // The values edited (not owned).
  void SetValues(TComValues* values) { values_ = values; }
  void FirstShow() override;
  // The edit's text becomes the template's name (an empty name is accepted).
  void Apply() override;

  // Moves the first tree's selected value to the second and marks it selected / the reverse.
  void ChooseProperty();
  void UnchooseProperty();

  TKxEdit* NameEdit() const { return name_; }
  TKxTree* AvailableTree() const { return available_; }
  TKxTree* ChosenTree() const { return chosen_; }
  TKxAction* ChooseAction() const { return choose_; }
  TKxAction* UnchooseAction() const { return unchoose_; }

 private:
  void AddValueItem(TKxTree& tree, TPropValue& value);
  void MoveSelected(TKxTree& from, TKxTree& to, bool selected);
  void UpdateActions();
  std::string CaptionOf(const TPropValue& value) const;

  TComValues* values_ = nullptr;
  TPropList* allProps_ = nullptr;  // owned, from the first show on
  TKxEdit* name_ = nullptr;
  TKxTree* available_ = nullptr;
  TKxTree* chosen_ = nullptr;
  TKxAction* choose_ = nullptr;
  TKxAction* unchoose_ = nullptr;
};

class TTemplListDialog : public TKxPropDialog {
  KX_CLASS(TTemplListDialog, TKxPropDialog)
 public:
  explicit TTemplListDialog(platform::TComponent* owner);
  ~TTemplListDialog() override;

  // The list edited and the values new templates start from (neither owned).
  void SetList(TTemplateList* list, const TComValues* current) {
    list_ = list;
    current_ = current;
  }
  void FirstShow() override;

  void CreateTemplate();
  void ChangeTemplate();
  void DeleteTemplate();

  TKxTree* Tree() const { return tree_; }
  TKxPopupMenu* Menu() const { return menu_; }
  TKxAction* CreateAction() const { return create_; }
  TKxAction* ChangeAction() const { return change_; }
  TKxAction* DeleteAction() const { return delete_; }

 private:
  void FillTree();
  void UpdateActions();
  // Runs the edit dialog on the values, anchored at the control that invoked the action; true for OK.
  bool RunEdit(TComValues& values, TKxAction& action);

  TTemplateList* list_ = nullptr;
  const TComValues* current_ = nullptr;
  TKxTree* tree_ = nullptr;
  TKxPopupMenu* menu_ = nullptr;
  TKxAction* create_ = nullptr;
  TKxAction* change_ = nullptr;
  TKxAction* delete_ = nullptr;
};

// Registers the adapter with the program's manager (once).
void RegisterTemplatePropAdapter();

}  // namespace kx::props
