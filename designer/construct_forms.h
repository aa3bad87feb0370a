#pragma once
// The object model shown as forms (construct mode):
//   TConstructCustomForm   a form panel (TKxForm) inside the session's desktop; its own close is refused,
//                          the entity closes itself after the load-errors question.
//   TConstructForm         the constructor form of a class (form type 5): the "place" header button
//                          (shown while something of the class is not on the form), the inherited-form
//                          marker, "Перейти на предка" in the header icon's menu, and the header caption
//                          renaming the class in place.
//   TConstructTask         a constructor task form (type 6); nothing of its own.
// Field entities (each stores `AttrAddr`, the attribute it shows):
//   TConstructAttr         an attribute: a data edit with a button, 100 x 20; its text renames the
//                          attribute in place, its button opens the attribute's incoming functional.
//   TConstructRef          a reference: a split button, 100 x 30, caption word-wrapped; the main part
//                          opens the referenced class's constructor form, the drop-down part its
//                          functional (or the embedding connection of a direct embedding end).
//   TConstructClass        a class on the constructor desktop: a transparent 40 x 40 button with one
//                          label below it; `AttrAddr` is the superclass's attribute leading to the class.
//   TConstructClassPanel   a referenced class shown inline: a caption panel, 200 x 100.
//
// Colour of a field's button: grey 224 blended (weight 50 of 256) with yellow for an attribute whose
// value is stored in a mode other than the standard one, else green when users may enter the value and
// red when they may not: (229, 229, 180), (180, 229, 180), (229, 180, 180). A field whose address is not
// valid shows the address's text and "res>help"; a class icon of a deleted class shows "cancel".
//
// A rename is one metadata change; one the metadata constructor refuses is cancelled silently and the
// old name shows again. UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "designer/construct_desktop.h"
#include "foundation/text.h"
#include "platform/color.h"
#include "scenario/form_plugin.h"

namespace kx {

class TKxAction;
class TKxButton;
class TKxCaptionPanel;
class TKxData;
class TKxForm;
class TKxPopupMenu;
class TKxSplittedButton;
class TOMAttr;
class TOMAttrAddr;
class TOMType;
class TOMTypeAddr;
class TSignal;

inline constexpr std::string_view kConstructFormKindCaption = "Форма класса"_cp;
inline constexpr std::string_view kConstructAttrKindCaption = "Атрибут"_cp;
inline constexpr std::string_view kConstructRefKindCaption = "Ссылка"_cp;
inline constexpr std::string_view kConstructClassKindCaption = "Класс"_cp;
inline constexpr std::string_view kConstructClassPanelKindCaption = "Панель класса"_cp;
inline constexpr std::string_view kGoToAncestorCaption = "Перейти на предка"_cp;
inline constexpr std::string_view kGoToAncestorFmt = "Перейти на предка \"%s\""_cp;
inline constexpr std::string_view kGoToAncestorImage = "up2";
inline constexpr std::string_view kPlaceButtonHint = "Разместить неразмещенные сущности"_cp;
inline constexpr std::string_view kPlaceButtonImage = "place";
inline constexpr std::string_view kAttrFuncCaptionFmt = "Функционал атрибута \"%s\""_cp;
inline constexpr std::string_view kRefFuncCaptionFmt = "Функционал ссылки \"%s\""_cp;
inline constexpr std::string_view kEmbedCaptionFmt = "Настройка подключения \"%s\""_cp;
inline constexpr std::string_view kEmbeddingHint = "Вложение"_cp;
inline constexpr std::string_view kAccordanceBackHint = "Функция (Соответствие)"_cp;
inline constexpr std::string_view kAccordanceHint = "Сущность (Соответствие)"_cp;
inline constexpr std::string_view kUserInputHint = "Доступен ввод пользователя.\nНажмите для выбора функционала."_cp;
inline constexpr std::string_view kInvalidFieldImage = "res>help";
inline constexpr std::string_view kDeletedClassImage = "cancel";
// What the log says of a loaded field or form naming what the model lacks.
inline constexpr std::string_view kFieldLacksModelFmt = "Поле конструктора ссылается на отсутствующий элемент модели: %s"_cp;
inline constexpr std::string_view kFormClassLackedFmt = "Форма конструктора отсутствующего класса: %s"_cp;

// Sizes of the field controls.
inline constexpr int32_t kConstructAttrWidth = 100, kConstructAttrHeight = 20;
inline constexpr int32_t kConstructRefWidth = 100, kConstructRefHeight = 30;
inline constexpr int32_t kConstructClassSize = 40;
inline constexpr int32_t kConstructClassPanelWidth = 200, kConstructClassPanelHeight = 100;
// Panel option bits of the field controls and of the class panel (and its client panel).
inline constexpr uint32_t kConstructFieldOptions = 0x8 | 0x20 | 0x80;
inline constexpr uint32_t kConstructClassPanelOptions = 0x8 | 0x20 | 0x800 | 0x800000;
inline constexpr uint32_t kConstructClassPanelClientOptions = 0x20 | 0x40;
// The grey base and the weight of the signal colour of a field's button.
inline constexpr platform::TColor kConstructFieldBase = platform::RGB(224, 224, 224);
inline constexpr int kConstructSignalWeight = 50;
// The container kind of a constructor form's client area.
inline constexpr int32_t kConstructFormContainerKind = 2;

// The button colour of a field showing the attribute (see the header); `attrField` is true for a
// TConstructAttr, which alone turns yellow.
platform::TColor ConstructFieldColor(const TOMAttr& attr, bool attrField);
// The image and hint of a field's button (see Part rules in the header); `refField` true for a reference.
struct TConstructFieldLook {
  std::string Image;
  std::string Hint;
};
TConstructFieldLook ConstructFieldLook(const TOMAttr& attr, bool refField);
// Renames the attribute (or class) in one metadata change. False when the name was refused: the change
// is cancelled and the model is as it was; nothing is reported.
bool RenameAttrInPlace(const TOMAttrAddr& address, std::string_view name);
bool RenameClassInPlace(int32_t IDT, std::string_view name);

class TConstructCustomForm : public TCustomFormEntity {
  KX_CLASS(TConstructCustomForm, TCustomFormEntity)

 public:
  explicit TConstructCustomForm(platform::TComponent* owner);
  ~TConstructCustomForm() override;

  // Base; then, the first time, the hidden form in the session's desktop (placed at the invoking
  // control or action of the request when it names one), movable and sizable, Escape closing it.
  void CreateControl() override;
  void DestroyControl() override;
  // Base; the form is shown.
  void AfterLoad() override;
  int32_t EntityKind() const override { return kConstructorEntityKind; }
  int32_t IsContainer() const override { return kConstructFormContainerKind; }

  // The form control's close: refused; after the load-errors question (unless cancelled) the form is
  // hidden and the entity released later.
  void CloseQuery();
  TKxForm* Form() const { return form_; }

 private:
  TKxForm* form_ = nullptr;  // owned as a component
};

class TConstructForm : public TConstructCustomForm {
  KX_CLASS(TConstructForm, TConstructCustomForm)

 public:
  explicit TConstructForm(platform::TComponent* owner);
  ~TConstructForm() override;

  // The TConstructCustomForm work; the place button, the inherited-form marker, the caption edit, the
  // header icon's menu with "Перейти на предка"; then UpdateCaption.
  void CreateControl() override;
  void DestroyControl() override;
  // Base; the place button and the marker follow.
  void AfterLoad() override;
  std::string GetDisplayName() const override { return std::string(kConstructFormKindCaption); }
  // Bit 1: an item of the header icon's menu (made on first use).
  void AddFormAction(TKxCustomAction* action, uint32_t places) override;

  // Caption = the class's name; icon = the class's icon; "Перейти на предка" visible with the ancestor's
  // name when the class has one (its prior ancestor, else its first); the marker visible for a form
  // without a declaration of its own.
  void UpdateCaption();
  // The place button is visible while the analyser finds something to place.
  void UpdatePlaceButton();
  // The class's ancestor the action goes to; none.
  TOMType* Ancestor();
  // Loads the ancestor's first constructor form at the header icon.
  void GoToAncestor();
  // "Переопределить форму" / "Продолжить ?": Yes gives the form its own declaration.
  void OverrideForm();
  // The header icon's click: exactly one visible menu item runs it; otherwise the menu pops up.
  void HeaderIconClick();
  // Commits the header caption's edit: renames the class (refused: the old name again).
  void CaptionEdited(std::string_view text);
  bool ShowsInheritedForm() const;

  TKxButton* PlaceButton() const { return placeButton_; }
  TKxButton* InheritedMarker() const { return marker_; }
  TKxAction* AncestorAction() const { return ancestorAction_; }
  TKxPopupMenu* PopupMenu() const { return popup_; }

 private:
  void Placed(platform::TComponent* sender, void* parameter);

  TKxButton* placeButton_ = nullptr;  // owned by the header
  TKxButton* marker_ = nullptr;       // owned by the header
  TKxPopupMenu* popup_ = nullptr;     // owned as a component, made on first use
  TKxAction* ancestorAction_ = nullptr;  // owned as a component
  bool placedConnected_ = false;
};

class TConstructTask : public TConstructCustomForm {
  KX_CLASS(TConstructTask, TConstructCustomForm)

 public:
  using TConstructCustomForm::TConstructCustomForm;
};

class TConstructCustomField : public TScenarioEntity {
  KX_CLASS(TConstructCustomField, TScenarioEntity)

 public:
  static void DefineProperties(TPropertyBuilder<TConstructCustomField>& p);

  explicit TConstructCustomField(platform::TComponent* owner);
  ~TConstructCustomField() override;

  // Base; in an overridden form of a class, an address on another class is rebased onto the class. A
  // field naming no live attribute (or a relation whose class is gone) marks a load error.
  void AfterLoad() override;
  int32_t EntityKind() const override { return kConstructorEntityKind; }

  // ---- new virtual operations, in slot order ----
  // Shows the model element again after it changed; nothing here.
  virtual void RefreshView() {}
  // Runs after AttrAddr changed; nothing here.
  virtual void AttrAddrChanged() {}

  TOMAttrAddr* GetAttrAddr() const { return attrAddr_.get(); }
  // Takes the address over; another object frees the old one and runs AttrAddrChanged.
  void SetAttrAddr(TOMAttrAddr* address);
  // The live attribute of a valid address; none.
  TOMAttr* Attr() const;
  // The attribute's value class (live); none.
  TOMType* ValueClass() const;
  // The address's text (shown for an invalid address).
  std::string AddrText() const;

 private:
  void RebaseOntoFormClass();

  std::unique_ptr<TOMAttrAddr> attrAddr_;
};

class TConstructAttr : public TConstructCustomField {
  KX_CLASS(TConstructAttr, TConstructCustomField)

 public:
  using TConstructCustomField::TConstructCustomField;
  void CreateControl() override;
  void DestroyControl() override;
  void ControlCreated() override { RefreshView(); }
  void AfterLoad() override;
  std::string GetDisplayName() const override { return std::string(kConstructAttrKindCaption); }
  // Text = the attribute's name; button colour, image and hint.
  void RefreshView() override;
  // The attribute's incoming functional in a host dialog; after OK the field refreshes.
  void ShowFunctional();
  // Commits the in-place edit: renames the attribute (refused: the old name again).
  void TextEdited(std::string_view text);
  TKxData* Data() const { return data_; }

 private:
  TKxData* data_ = nullptr;
};

class TConstructRef : public TConstructCustomField {
  KX_CLASS(TConstructRef, TConstructCustomField)

 public:
  using TConstructCustomField::TConstructCustomField;
  void CreateControl() override;
  void DestroyControl() override;
  void ControlCreated() override { RefreshView(); }
  void AfterLoad() override;
  std::string GetDisplayName() const override { return std::string(kConstructRefKindCaption); }
  // Caption = the attribute's caption; colour green or red; image and hint.
  void RefreshView() override;
  // The main part: the constructor form of the value class.
  void OpenValueClass();
  // The drop-down part: the embedding connection of a direct embedding end, else the functional.
  void ShowFunctional();
  TKxSplittedButton* Button() const { return button_; }

 private:
  TKxSplittedButton* button_ = nullptr;
};

class TConstructClass : public TConstructCustomField {
  KX_CLASS(TConstructClass, TConstructCustomField)

 public:
  using TConstructCustomField::TConstructCustomField;
  void CreateControl() override;
  void DestroyControl() override;
  // Refreshes; unless loading, one label below the icon when it has none yet.
  void ControlCreated() override;
  void AfterLoad() override;
  std::string GetDisplayName() const override { return std::string(kConstructClassKindCaption); }
  // The class's icon (bound to the address), or "cancel" for a deleted attribute or class, or "res>help"
  // for an invalid address; the label's text follows.
  void RefreshView() override;
  // The value class's name, or the address's text when it is not valid.
  virtual std::string LabelText() const;
  void OpenClass();
  TKxButton* Button() const { return button_; }
  // The label following the icon; none.
  TCustomScenarioEntity* Label();

 private:
  TKxButton* button_ = nullptr;
};

class TConstructClassPanel : public TConstructCustomField {
  KX_CLASS(TConstructClassPanel, TConstructCustomField)

 public:
  using TConstructCustomField::TConstructCustomField;
  void CreateControl() override;
  void DestroyControl() override;
  void ControlCreated() override { RefreshView(); }
  std::string GetDisplayName() const override { return std::string(kConstructClassPanelKindCaption); }
  int32_t IsContainer() const override { return kConstructFormContainerKind; }
  // Caption = the value class's name, the class's icon, then the place button.
  void RefreshView() override;
  void UpdatePlaceButton();
  // Commits the header caption's edit: renames the panel's class.
  void CaptionEdited(std::string_view text);
  TKxCaptionPanel* Panel() const { return panel_; }
  TKxButton* PlaceButton() const { return placeButton_; }

 private:
  TKxCaptionPanel* panel_ = nullptr;
  TKxButton* placeButton_ = nullptr;  // owned by the header
};

// What the constructor forms and fields ask of the constructor plugin, which installs itself here while
// it lives (designer/constructor_plugin.h). Without one the forms and fields open and place nothing.
class IConstructorHost {
 public:
  virtual ~IConstructorHost() = default;
  // The class's constructor form, brought to the front or loaded, anchored at the control; none.
  virtual TCoreComponent* OpenConstructForm(const TOMTypeAddr& classAddr, platform::TControl* invokingControl) = 0;
  // The place button: the entity becomes the selected entity with the point (0, 0), and the placement
  // command is enabled and run.
  virtual void PlaceInto(TScenarioEntity& entity) = 0;
  // Fired after a placement placed entities.
  virtual TSignal* PlacedSignal() const = 0;
  // Something of the entity's class is not shown under the entity yet.
  virtual bool HasUnplaced(TCustomScenarioEntity& entity) = 0;
};
IConstructorHost* ConstructorHost();
void SetConstructorHost(IConstructorHost* host);

// The constructor field the entity is, or none.
TConstructCustomField* AsConstructField(TCustomScenarioEntity* entity);

}  // namespace kx
