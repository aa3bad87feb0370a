#pragma once
// The everyday fields of a scenario form, each an editable data field over a data part (normally the
// attribute part):
//   TDEditField   a one-line edit with the part's actions as buttons (or one drop-down button); Enter or
//                 leaving commits the text, Enter moves along the form's edit chain;
//   TDCheckField  a check box for a logic value ("true"/"false" written);
//   TDComboField  a drop-down list of the values of an enumeration.
// TDEditPropPanel is the text field's property page.
//
// Saved keys of the text field, after those of the editable field: "Template" (STR), "HideZeroValue",
// "DenyAutoSelect", "ShowPopupMenu" (BOOL). They are read by the field itself: a key of the wrong cell
// type, or a template that does not parse, loads the default and is noted as a load problem (logged on
// "DP_Fields" and marked on the form being read). The error colour of a "###" display is never saved.
//
// RegisterDataFields puts the three kinds into the entity class registry and DataFieldClasses, and
// TDPAttr into DataPartClasses. UI thread only.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataparts/editable_data_field.h"
#include "foundation/text.h"
#include "platform/color.h"

namespace kx {

class TKxComboBox;
class TKxImage;
class TAtomValue;
struct TAtomClass;
class TKxData;
class TKxPopupMenu;
class TTemplateField;

inline constexpr std::string_view kDataFieldsChannel = "DP_Fields";
inline constexpr std::string_view kEditFieldKindCaption = "Текстовое поле"_cp;
inline constexpr std::string_view kCheckFieldKindCaption = "Чекбокс"_cp;
inline constexpr std::string_view kComboFieldKindCaption = "Выпадающий список"_cp;
inline constexpr std::string_view kEditFieldErrorText = "###";
inline constexpr std::string_view kEditFieldMenuHint = "Выпадающее меню с действиями"_cp;
inline constexpr std::string_view kEditFieldMenuImage = "res>ctl_combo_down";
inline constexpr std::string_view kEditPropCaption = "Редактор"_cp;
inline constexpr std::string_view kEditPropTemplate = "Шаблон"_cp;
inline constexpr std::string_view kEditPropHideZero = "Скрыть нулевые значения"_cp;
inline constexpr std::string_view kEditPropAutoSelect = "Автовыделение текста при фокусировке"_cp;
inline constexpr std::string_view kEditPropPopupMenu = "Показ выпадающего меню с действиями вместо кнопок"_cp;
// End flags of a text edit: bit 1 ended, bit 2 the text is taken, bit 4 ended with Enter.
inline constexpr uint32_t kEditEndEnded = 1, kEditEndTake = 2, kEditEndEnter = 4;

// The colour blended 40/256 towards pure red: each channel c becomes (c * 216) / 256, red gains
// (255 * 40) / 256.
platform::TColor EditFieldErrorColor(platform::TColor color);

class TDEditField : public TEditableDataFieldCustom {
  KX_CLASS(TDEditField, TEditableDataFieldCustom)

 public:
  // An edit stop; no saved colour.
  explicit TDEditField(platform::TComponent* owner);
  ~TDEditField() override;

  // ---- field operations ----
  void CreateControl() override;
  void DestroyControl() override;
  void ConnectDataPart() override;
  void DataPartChanged() override;
  void ValueChanged() override;
  void StartEditing() override;
  void DPPropChanged(TDPProp& property) override;
  void UpdateHint() override;
  void UserHintChanged() override;
  void AfterLoad() override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override;
  void KindCaption(std::string& text) const override { text = kEditFieldKindCaption; }
  void KindImage(std::string& text) const override { text = "attribute"; }
  int32_t PlacingOrder() const override { return 1; }
  std::string GetDisplayName() const override { return std::string(kEditFieldKindCaption); }

  // ---- properties ----
  const std::string& GetTemplate() const { return template_; }
  void SetTemplate(std::string_view text);
  bool GetHideZeroValue() const { return hideZeroValue_; }
  void SetHideZeroValue(bool value);
  bool GetDenyAutoSelect() const { return denyAutoSelect_; }
  void SetDenyAutoSelect(bool value);
  bool GetShowPopupMenu() const { return showPopupMenu_; }
  void SetShowPopupMenu(bool value);

  // ---- state ----
  TKxData* Edit() const { return edit_; }
  TKxPopupMenu* PopupMenu() const { return menu_; }
  bool ErrorMarkShown() const { return errorMark_; }
  bool LoadProblems() const { return loadProblems_; }
  // Read-only, focus chain and the buttons (see the .cpp).
  void UpdateLook();
  // The edit's input template and its select-on-focus.
  void ApplyTemplate();
  // Fills the drop-down menu from the part's shown and enabled actions and shows it below the button.
  void ShowActionMenu();
  // The filling alone; false without an edit or a part.
  bool FillActionMenu();
  // The text edit's events (the edit calls them; tests may too).
  void EditAboutToStart();
  void EditStarted();
  void EditEnded(uint32_t flags);
  void EnterPressed();

 private:
  void ShowValue();
  bool ValueHidden() const;
  void WireActionEvents();
  void PartActionStarted(TDPAction& action);
  void PartActionFinished(TDPAction& action, bool success);
  void RestoreColor();
  void PostNextEditStop();

  std::string template_;
  bool hideZeroValue_ = false;
  bool denyAutoSelect_ = false;
  bool showPopupMenu_ = false;
  TKxData* edit_ = nullptr;
  bool enteredByEnter_ = false;
  TKxPopupMenu* menu_ = nullptr;
  int64_t savedColor_ = -1;  // none
  bool errorMark_ = false;
  bool errorMarkCleared_ = false;
  bool loadProblems_ = false;
};

class TDCheckField : public TEditableDataFieldCustom {
  KX_CLASS(TDCheckField, TEditableDataFieldCustom)

 public:
  explicit TDCheckField(platform::TComponent* owner);

  void CreateControl() override;
  void DestroyControl() override;
  void ConnectDataPart() override;
  void ValueChanged() override;
  void UpdateHint() override;
  void UserHintChanged() override;
  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override;
  void KindCaption(std::string& text) const override { text = kCheckFieldKindCaption; }
  void KindImage(std::string& text) const override { text = "checkbox#1"; }
  int32_t PlacingOrder() const override { return 0; }
  std::string GetHintText() const override { return std::string(kCheckFieldKindCaption); }
  std::unique_ptr<TKxImage> GetImage() const override;

  TKxCheckBox* Box() const { return box_; }
  // Read-only and focusable by mode and CanModify.
  void UpdateState();

 private:
  void BoxChanging(bool& allow);
  void BoxChanged();

  TKxCheckBox* box_ = nullptr;
  bool settingValue_ = false;
};

class TDComboField : public TEditableDataFieldCustom {
  KX_CLASS(TDComboField, TEditableDataFieldCustom)

 public:
  explicit TDComboField(platform::TComponent* owner);
  ~TDComboField() override;

  void CreateControl() override;
  void DestroyControl() override;
  void ConnectDataPart() override;
  void DataPartChanged() override;
  void AfterLoad() override;
  void ValueChanged() override;
  void UpdateHint() override;
  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override;
  void KindCaption(std::string& text) const override { text = kComboFieldKindCaption; }
  void KindImage(std::string& text) const override { text = "button:combo_down"; }

  TKxComboBox* Combo() const { return combo_; }
  // The items again from the part's value type (an enumeration).
  void FillItems();

 private:
  void ItemPicked();

  TKxComboBox* combo_ = nullptr;
  std::vector<std::unique_ptr<TAtomValue>> values_;  // the items' values, by item index
  bool settingValue_ = false;
};

// The template field's value kind for a part's value type: string, number or date kind; 0 for others.
uint8_t TemplateValueKindOf(const TCustomDataPart* part);
// Shows a field's template in a template editor: the part's value kind and default template, then the
// field's own template.
void ShowFieldTemplate(TTemplateField& editor, const TCustomDataPart* part, const std::string& own);
// A plain single value (value options without their two lowest bits clear) of one of the atom classes.
bool DataFieldAcceptsAtomClasses(const TValueDescriptor& descriptor,
                                 std::initializer_list<const TAtomClass*> classes);

// The text field's page "Редактор": the base page's check box, then the template and three check boxes.
class TDEditPropPanel : public TDataFieldPropPanel {
  KX_CLASS(TDEditPropPanel, TDataFieldPropPanel)

 public:
  explicit TDEditPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;

  TTemplateField* TemplateField() const { return template_; }
  TKxCheckBox* HideZeroBox() const { return hideZero_; }
  TKxCheckBox* AutoSelectBox() const { return autoSelect_; }
  TKxCheckBox* PopupMenuBox() const { return popupMenu_; }

 private:
  TDEditField* Field() const;

  TTemplateField* template_ = nullptr;
  TKxCheckBox* hideZero_ = nullptr;
  TKxCheckBox* autoSelect_ = nullptr;
  TKxCheckBox* popupMenu_ = nullptr;
};

// The three field kinds into the entity class registry and DataFieldClasses, TDPAttr into
// DataPartClasses (each once).
void RegisterDataFields();

}  // namespace kx
