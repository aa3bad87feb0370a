#pragma once
// Button fields beside a reference attribute, and the design commands of the data fields.
//
// TDRefButton (30 x 30) and TDRefIcon (40 x 40, transparent, its caption label below) sit over an
// attribute part (TDPAttr). A left click (Open) opens the form of the referenced object (modify), of the
// list of referencing objects (a back relation), or, when the reference is empty and CanCreate allows it,
// a form that creates a new object and links it back to the field's current object through the opposite
// attribute of the relation. In run mode the class of the referenced object is asked from the server
// when the reference class has subclasses, so a subclass object opens its own class's form; an object
// outside the reference class is refused with kRefObjectNotDescendantFmt. With ModalMode the form the
// button sits in is disabled until the opened form is destroyed.
//
// The button is enabled (UpdateEnabled, on every new selection and mode switch) when both its flags are
// set: enabled by data (design mode always; run mode only with rows, and for an object reference only
// with a part and a reference that is set, or empty but creatable) and unlocked ("Разблокированность").
// A bound "caption" property sets the text in run mode; design mode gets the designer's text back.
//
// TFieldActionButton shows and runs the first action of its part that is marked Selected.
//
// Saved keys after those of the editable field: the published CanCreate and ModalMode, "SuccTypeAddr"
// (an address value cell, always written) and "FormOptions" (the form-load options' record, unless none
// or empty). A damaged stored key keeps the default, is logged and marks the form as loaded with errors.
//
// TDataFieldsPlugin gives the designer "ShowFormsAction" and "AttrPropsAction";
// TDataFieldsActionMapper offers them, "EditTextAction" and "CreateLabelAction" for the selected field.
// UI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataparts/editable_data_field.h"
#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/sc_selection.h"

namespace kx {

class TDesignAction;
class TDPAttr;
class TFormLoadOptions;
class TKxButton;
class TKxCheckBox;
class TOMAttr;
class TOMTypeAddr;
class IFormLoadOptPanel;

inline constexpr std::string_view kRefButtonsChannel = "DP_RefButton";
inline constexpr std::string_view kUnsupportedRefType = "Неподдерживаемый тип ссылки"_cp;
inline constexpr std::string_view kRefObjectNotDescendantFmt =
    "По ссылке \"%s\" лежит объект класса \"%s\" не наследник класса ссылки \"%s\""_cp;
inline constexpr std::string_view kNoFormSourceOfClassFmt = "Источник данных типа \"%s\" в загружаемой форме не найден"_cp;
inline constexpr std::string_view kUnknownRefType = "Неизвестный тип ссылки"_cp;
inline constexpr std::string_view kRefOpenFormJobID = "852D5AF2B6BC4FF8920841E5C2BDA453";
inline constexpr std::string_view kRefButtonKindCaption = "Кнопка класса"_cp;
inline constexpr std::string_view kRefIconKindCaption = "Икона класса"_cp;
inline constexpr std::string_view kFieldActionButtonKindCaption = "Кнопка действия"_cp;
inline constexpr std::string_view kRefFormPanelCaption = "Формы"_cp;
inline constexpr std::string_view kRefFormPanelImage = "::new::edit";
inline constexpr std::string_view kRefCanCreateCaption = "Возможность создавать объект по ссылке при его отсутствии"_cp;
inline constexpr std::string_view kRefModalCaption = "Модальное открытие формы"_cp;
inline constexpr int32_t kRefButtonSize = 30, kRefIconSize = 40;

inline constexpr std::string_view kDataFieldsPluginCaption = "Стандартные поля ввода вывода"_cp;
inline constexpr std::string_view kDataFieldsPluginCategory = "Дизайн"_cp;
inline constexpr std::string_view kShowFormsActionName = "ShowFormsAction";
inline constexpr std::string_view kAttrPropsActionName = "AttrPropsAction";
inline constexpr std::string_view kShowFormsCaption = "Показать формы класса"_cp;
inline constexpr std::string_view kAttrPropsCaption = "Свойства атрибута"_cp;
inline constexpr std::string_view kClassFormListTitleFmt = "Список форм класса \"%s\""_cp;

class TDCustomRefButton : public TEditableDataFieldCustom {
  KX_CLASS(TDCustomRefButton, TEditableDataFieldCustom)

 public:
  // What the part's attribute refers to.
  enum class TRefKind : uint8_t { ObjectRef, BackList };

  static void DefineProperties(TPropertyBuilder<TDCustomRefButton>& p);
  // The "caption" property after the three base ones; both enable flags set.
  explicit TDCustomRefButton(platform::TComponent* owner);
  ~TDCustomRefButton() override;

  // ---- new virtual operation ----
  // The target class's icon on the button unless the designer gave it its own image; the part's
  // AttrAddr bound to the button.
  virtual void ShowClass();

  // ---- field operations ----
  // The hidden button (0xA8, image style 9), 30 x 30 at 0, 0 unless loading; a left click runs Open.
  void CreateControl() override;
  void DestroyControl() override;
  void UpdateView() override;
  void SelectionChanged() override;
  // See the header comment.
  void UpdateHint() override;
  void DPPropChanged(TDPProp& property) override;
  std::unique_ptr<TKxImage> GetImage() const override;
  // The caption of the target class.
  std::string GetCaptionText() const override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void AfterLoad() override;
  void UserHintChanged() override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  bool AcceptsValue(const TValueDescriptor&) const override { return false; }
  bool CanPlaceOn(const TCustomScenarioEntity*) const override { return false; }
  int32_t PlacingOrder() const override { return 1; }

  // ---- operations ----
  // True for an attribute holding one object of a class, false for the base of a back relation; any
  // other attribute (or none) raises kUnsupportedRefType.
  bool IsObjectRef() const;
  // The attribute is a valid relation base holding one object.
  bool CanCreateRef() const;
  // The class of the form-load options, else SuccTypeAddr when valid, else the attribute's value type;
  // none when none of them is known.
  std::unique_ptr<TOMTypeAddr> TargetClass() const;
  // See the header comment; errors pass to the caller.
  void Open();
  void UpdateEnabled();

  // ---- properties and state ----
  const TOMTypeAddr& GetSuccTypeAddr() const { return *succTypeAddr_; }
  void SetSuccTypeAddr(const TOMTypeAddr& address);
  bool GetCanCreate() const { return canCreate_; }
  void SetCanCreate(bool value) { canCreate_ = value; }
  bool GetModalMode() const { return modalMode_; }
  void SetModalMode(bool value) { modalMode_ = value; }
  TFormLoadOptions* FormOptions() const { return formOptions_.get(); }
  void SetFormOptions(std::unique_ptr<TFormLoadOptions> options);
  // Empty options for SuccTypeAddr when valid, else for the attribute's value type, when there are none.
  TFormLoadOptions& EnsureFormOptions();
  TKxButton* Button() const { return button_; }
  TDPProp& CaptionProp() const { return *captionProp_; }
  TCustomScenarioEntity* OpenedForm() const { return openedForm_; }
  bool EnabledByData() const { return enabledByData_; }
  bool Unlocked() const { return unlocked_; }
  TDPAttr* AttrPart() const;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  // The outward attribute of the part's AttrAddr; none.
  TOMAttr* RefAttr() const;
  bool InRunMode() const;

 private:
  void ButtonClicked(platform::TComponent* sender, void* parameter);
  // The class of the referenced object as the server tells it, checked against the reference class.
  void NarrowToReferencedClass(TOMTypeAddr& cls);
  void SetOwnFormEnabled(bool enabled);
  void MarkLoadError(std::string_view what);

  TKxButton* button_ = nullptr;  // owned as a component
  std::unique_ptr<TFormLoadOptions> formOptions_;
  std::unique_ptr<TOMTypeAddr> succTypeAddr_;
  bool canCreate_ = false;
  bool modalMode_ = false;
  TCustomScenarioEntity* openedForm_ = nullptr;  // free notification
  TDPProp* captionProp_;
  bool enabledByData_ = true;
  bool unlocked_ = true;
  std::string designText_;
  const TKxImage* classImage_ = nullptr;  // the class icon ShowClass put on the button (not owned)
};

class TDRefButton : public TDCustomRefButton {
  KX_CLASS(TDRefButton, TDCustomRefButton)
 public:
  using TDCustomRefButton::TDCustomRefButton;
  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  // A form (entity kind 2, container kind 2).
  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override;
  void KindCaption(std::string& text) const override { text = kRefButtonKindCaption; }
  void KindImage(std::string& text) const override { text = "button:classes"; }
};

class TDRefIcon : public TDCustomRefButton {
  KX_CLASS(TDRefIcon, TDCustomRefButton)
 public:
  using TDCustomRefButton::TDCustomRefButton;
  // The base button made transparent, 40 x 40, with its caption label below.
  void CreateControl() override;
  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  // A desktop (entity kind 2, container kind 1).
  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override;
  void KindCaption(std::string& text) const override { text = kRefIconKindCaption; }
  void KindImage(std::string& text) const override { text = "classes"; }
};

class TFieldActionButton : public TEditableDataFieldCustom {
  KX_CLASS(TFieldActionButton, TEditableDataFieldCustom)

 public:
  explicit TFieldActionButton(platform::TComponent* owner);
  ~TFieldActionButton() override;

  void CreateControl() override;
  void DestroyControl() override;
  void ConnectDataPart() override;
  void ValueChanged() override;
  void UpdateHint() override;
  void UpdateView() override;
  void UserHintChanged() override;
  void DPPropChanged(TDPProp& property) override;
  std::unique_ptr<TKxImage> GetImage() const override;
  bool AcceptsValue(const TValueDescriptor&) const override { return true; }
  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override;
  void KindCaption(std::string& text) const override { text = kFieldActionButtonKindCaption; }
  void KindImage(std::string& text) const override { text = "button:special_field"; }
  int32_t PlacingOrder() const override { return 2; }

  // The first Selected action of the part; its image and caption on the button unless the designer set
  // them; enabled in design mode, in run mode when the action is enabled and visible; the hint.
  void TakeAction();
  // A left click without modifier keys in run mode runs the action when it is enabled and visible.
  void Click(const TKxClickRecord& click);

  TKxButton* Button() const { return button_; }
  TDPAction* Action() const { return action_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void ButtonClicked(platform::TComponent* sender, void* parameter);

  TKxButton* button_ = nullptr;  // owned as a component
  TDPAction* action_ = nullptr;  // free notification
  std::string shownImage_;       // the action image and text put on the button (not the designer's)
  std::string shownText_;
};

// The forms page of a reference button: the form-load options page (when the design dialogs are there)
// and the two check boxes.
class TRefFormPanel : public TSEPropPanel {
  KX_CLASS(TRefFormPanel, TSEPropPanel)

 public:
  explicit TRefFormPanel(platform::TComponent* owner);
  ~TRefFormPanel() override;
  // The button's options made when missing and edited in place; the create box shown only when the
  // reference can be created; the options page's mode by the reference kind (3 object reference with
  // the create box, 2 without it, 4 back list; kUnknownRefType otherwise).
  void LoadValues() override;
  void ApplyChanges() override;

  TKxCheckBox* CanCreateBox() const { return canCreate_; }
  TKxCheckBox* ModalBox() const { return modal_; }
  // The mode handed to the options page at the last load (0 before).
  uint8_t OptionsMode() const { return optionsMode_; }

 private:
  TDCustomRefButton* RefButton() const;

  std::unique_ptr<IFormLoadOptPanel> options_;
  TKxCheckBox* canCreate_ = nullptr;
  TKxCheckBox* modal_ = nullptr;
  uint8_t optionsMode_ = 0;
};

inline constexpr size_t kDataFieldsActionCount = 2;

class TDataFieldsPlugin : public TCoreClientPlugin {
  KX_CLASS(TDataFieldsPlugin, TCoreClientPlugin)

 public:
  explicit TDataFieldsPlugin(platform::TComponent* owner);
  // The two actions join the session's design actions.
  void SessionStarted() override;
  // The form list of the reference button's class, titled with the class caption; a failure is logged
  // and shows nothing. Nothing for another entity. The actions run it for the designer's selection.
  void ShowForms(TScenarioEntity* selected);
  // The attribute properties of the field's AttrAddr; failures pass on. Nothing for another entity.
  void ShowAttrProps(TScenarioEntity* selected);

  TDesignAction* ShowFormsAction() const { return actions_[0]; }
  TDesignAction* AttrPropsAction() const { return actions_[1]; }

 private:
  TScenarioEntity* SelectedEntity() const;
  std::array<TDesignAction*, kDataFieldsActionCount> actions_{};
};

class TDataFieldsActionMapper : public TCustomActionMapper {
  KX_CLASS(TDataFieldsActionMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

// The three button fields into the entity class registry and DataFieldClasses, the plugin and the
// mapper (each once).
void RegisterRefButtons();

}  // namespace kx
