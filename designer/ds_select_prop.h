#pragma once
// The data-source property: the binding of a scenario entity to one data source of its form, edited in
// the property grid and on the property toolbar.
//
//  - TCPropDSSelect: the value is a data source (none allowed), not owned. It is never stored outside
//    the entity: its cell is none and a cell sets nothing. Becoming disabled clears the value.
//  - TDSSelectAdapter: every scenario entity of an entity kind other than 1; reads the entity's bound
//    data source and writes it back with SetDataSource (which rebinds and runs the entity's hook).
//  - TSelectDSCombo: a combo of the data sources of the selection's common directory, with a side
//    button "Свойства источника" that opens the data source's properties dialog.
//  - TDSSelectListEditor / TDSSelectTBEditor: the grid row and the toolbar editor over that combo.
//
// Committing a choice: when the property has a data source, the combo has another one selected, the
// designer is asked "Смена источника данных"; No keeps the property (and the entity) on the old source
// and writes nothing, while the combo keeps the chosen item until it shows the value again. No question
// when the entity had no source or when the selection is cleared.
//
// User-interface thread only.
#include <functional>
#include <string_view>

#include "controls/combo_box.h"
#include "controls/kx_action.h"
#include "designer/property_framework.h"
#include "foundation/text.h"

namespace kx {
class TCustomDataSource;
class TKxButton;
}  // namespace kx

namespace kx::props {

inline constexpr std::string_view kDSSelectPropId = "A5BE536B8B68457B87C731377CD5139D";
inline constexpr std::string_view kDSSelectCategory = "Источники данных"_cp;
inline constexpr std::string_view kDSSelectCaption = "Источник данных"_cp;
inline constexpr std::string_view kDSPropsActionCaption = "Свойства источника"_cp;
inline constexpr std::string_view kDSPropsActionImage = "view";
inline constexpr std::string_view kDSChangeCaption = "Смена источника данных"_cp;
inline constexpr std::string_view kDSChangeQuestion = "Будут сброшены настройки атрибутов. Продолжить?"_cp;
inline constexpr int32_t kDSSelectTBMinWidth = 200;

// The yes/no question before a data source is replaced (caption, text, anchor): true for Yes. The
// modal yes/no box unless a test installed another.
using TDSChangeQuestion = std::function<bool(std::string_view caption, std::string_view text, TObject* anchor)>;
TDSChangeQuestion& DSChangeQuestion();
// Opens the properties dialog of a data source near the anchor, modally; the data source properties
// dialog on the application's desktop unless a test installed another.
using TDSPropsRunner = std::function<void(TCustomDataSource& source, platform::TControl* anchor)>;
TDSPropsRunner& DSPropsRunner();

class TCPropDSSelect : public TComPropCustom {
  KX_CLASS(TCPropDSSelect, TComPropCustom)

 public:
  TCPropDSSelect() = default;
  ~TCPropDSSelect() override;
  // Stores it (watching for its end) and refreshes the editors when it differs.
  void SetValue(TCustomDataSource* value);
  TCustomDataSource* Value() const { return value_; }
  // Stores without refreshing the editors (an editor's commit).
  void StoreValue(TCustomDataSource* value);

  TComPropEditor* CreateListEditor() override;
  TComPropEditor* CreateToolbarEditor() override;
  // From another data-source property only; any other class raises the invalid-typecast error.
  void Assign(const TComPropCustom& source) override;
  // Disabled: the value becomes none (editors not refreshed).
  void EnabledChanged() override;
  PCell ValueAsCell() const override { return nullptr; }
  void SetValueFromCell(const TCell* /*cell*/) override {}

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TCustomDataSource* value_ = nullptr;  // not owned; free notification
};

class TDSSelectAdapter : public TComPropAdapter {
  KX_CLASS(TDSSelectAdapter, TComPropAdapter)

 public:
  TDSSelectAdapter();
  // A scenario entity whose entity kind is not 1.
  static bool Supports(TObject* entity);
  void ReadFromEntity(TComPropCustom& prop) override;
  void WriteToEntity(TComPropCustom& prop) override;
  TCPropDSSelect* Prop() const { return prop_; }

 private:
  TCPropDSSelect* prop_ = nullptr;
};

// The data-source combo. Items carry their data source in Data.
class TSelectDSCombo : public TKxComboBox {
  KX_CLASS(TSelectDSCombo, TKxComboBox)

 public:
  explicit TSelectDSCombo(platform::TComponent* owner);

  // Empties the combo; with a selection of entities that all share one directory, one item per data
  // source of it, in index order, empty slots skipped.
  void FillDataSources();
  // FillDataSources; selects the source's item (appended when the directory lacks it), or nothing for
  // none; then the action's enabled state.
  void SelectDataSource(TCustomDataSource* source);
  // The selected item's data source; none.
  TCustomDataSource* GetDataSource() const;
  void SelectionChanged() override;
  // "Свойства источника": the selected source's properties dialog at the button.
  void ShowDSProps();

  TKxAction* PropsAction() const { return propsAction_; }
  TKxButton* PropsButton() const { return propsButton_; }

 private:
  TKxComboItem* AddSourceItem(TCustomDataSource* source);
  void UpdateAction();

  TKxAction* propsAction_ = nullptr;
  TKxButton* propsButton_ = nullptr;
};

class TDSSelectListEditor : public TListPropEditor {
  KX_CLASS(TDSSelectListEditor, TListPropEditor)
 public:
  TDSSelectListEditor();
  void ShowValue() override;
  platform::TControl* GetControl() override;
  TSelectDSCombo& Combo() const { return *combo_; }

 private:
  TSelectDSCombo* combo_ = nullptr;
};

class TDSSelectTBEditor : public TTBPropEditor {
  KX_CLASS(TDSSelectTBEditor, TTBPropEditor)
 public:
  TDSSelectTBEditor();
  void ShowValue() override;
  // Enables or disables the combo; enabled it commits the user's choices, disabled it clears its
  // selection and commits nothing.
  void UpdateEnabled() override;
  platform::TControl* GetControl() override;
  TSelectDSCombo& Combo() const { return *combo_; }

 private:
  void Hook(bool on);
  TSelectDSCombo* combo_ = nullptr;
};

// Registers the adapter with the program's manager (once).
void RegisterDSSelectAdapter();

}  // namespace kx::props
