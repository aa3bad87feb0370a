#pragma once
// The selectors of the visual property editor (visual_editor.h), each a small panel that edits one kind
// of property of every control of its list:
//
//   TColorSelector        "Фон": background colour, "Рамка": frame colour      panels, report items
//   TFrameSidesSelector   "Рамка": the sides drawn (left, right, top, bottom)  panels, report items
//   TLineStyleSelector    "Рамка": frame style and width                       panels, report items
//   TTransparentSelector  "Фон": opaque or transparent                         image panels, report items
//   TFontSelector         "Подпись": the text's font                           text carriers
//   TTextAlignSelector    "Подпись": alignment, clipping and shadow            text carriers
//   TTextSelector         "Подпись": the text                                  image panels, columns, report labels
//   TTextBorderSelector   "Подпись": inner margins in cm (borders / 100)       report labels
//   TImageModeSelector    "Изображение": centred, stretched, top left      image panels, report labels
//   TImageSelector        "Изображение": the composed image                    image panels, forms, labels, columns
//   TStyleSelector        "Фон": skin kind and stretching inside the parent    panels
//
// The text carriers are forms (their caption), image panels (their text), report labels (their text) and
// grid columns (their caption); their image is an image panel's image, a TKxForm's icon, a report
// label's image, a grid column's first icon. A selector appears for the classes named above (GetGroups)
// but, bound to a list, writes into every control of it that has the property, and marks what it wrote
// as changed so that the control's persistence stores it.
//
// The colour and font dialogs are reached through ColorChooser and FontChooser (the library's own
// dialogs by default; tests answer in their place).
#include <cstdint>
#include <functional>
#include <memory>

#include "designdialogs/visual_editor.h"
#include "platform/ui/graphics.h"

namespace kx {

class TKxButton;
class TKxCheckBox;
class TKxComboBox;
class TKxImagePanel;
class TKxMemo;
class TKxSpinEdit;
class TKxTextContainer;
class TKxImageContainer;
class TKxImageSelector;

inline constexpr std::string_view kFontButtonText = "Font / Шрифт"_cp;
inline constexpr std::string_view kShadowCaption = "Отображать тень"_cp;
inline constexpr std::string_view kTextGroupCaption = "Текст"_cp;
inline constexpr std::string_view kBordersGroupCaption = "Отступы (см)"_cp;
inline constexpr std::string_view kBorderHints[4] = {"Левый"_cp, "Верхний"_cp, "Правый"_cp, "Нижний"_cp};
inline constexpr std::string_view kStyleGroupCaption = "Визуальный стиль"_cp;
inline constexpr std::string_view kStretchCaption = "Растянуть внутри родителя"_cp;

// The text container of a text carrier; none for other controls.
TKxTextContainer* VisualTextOf(TObject* control);
// The image container of a control that has an image; none for other controls. A grid column's first
// icon is made on first use when `make` is set (a change), else a column without icons answers none.
TKxImageContainer* VisualImageOf(TObject* control, bool make = true);

// Asks the user for a colour starting from `color`; true with the choice in `color` when confirmed.
using TColorChooser = std::function<bool(platform::TControl* anchor, platform::TColor& color)>;
// Asks the user for a font starting from `font`; true with the choice in `font` when confirmed.
using TFontChooser = std::function<bool(platform::TControl* anchor, platform::TFont& font)>;
TColorChooser& ColorChooser();
TFontChooser& FontChooser();

// A flat panel showing its colour; a click runs OnClick.
class TColorButton : public TKxCustomPanel {
  KX_CLASS(TColorButton, TKxCustomPanel)

 public:
  explicit TColorButton(platform::TComponent* owner);
  void Click(const TKxClickRecord& click) override;
  std::function<void()> OnPress;
};

class TColorSelector : public TCustomSelector {
  KX_CLASS(TColorSelector, TCustomSelector)

 public:
  explicit TColorSelector(platform::TComponent* owner);
  static TSelectorGroups GetGroups(TObject* control);
  void Refresh() override;
  // What a click on the button does: the colour dialog, then the colour into every control.
  void ChooseColor();
  TColorButton* Button() const { return button_; }

 private:
  void ApplyColor(platform::TColor color);
  TColorButton* button_ = nullptr;
};

class TFrameSidesSelector : public TCustomSelector {
  KX_CLASS(TFrameSidesSelector, TCustomSelector)

 public:
  explicit TFrameSidesSelector(platform::TComponent* owner);
  static TSelectorGroups GetGroups(TObject* control);
  void Refresh() override;
  // Left, right, top, bottom.
  TKxButton* SideButton(int i) const { return buttons_[i]; }

 private:
  void ApplySides();
  TKxButton* buttons_[4] = {};
};

class TLineStyleSelector : public TCustomSelector {
  KX_CLASS(TLineStyleSelector, TCustomSelector)

 public:
  explicit TLineStyleSelector(platform::TComponent* owner);
  static TSelectorGroups GetGroups(TObject* control);
  void Refresh() override;
  TKxComboBox* StyleCombo() const { return style_; }
  TKxComboBox* WidthCombo() const { return width_; }

 private:
  void ApplyLine();
  TKxComboBox* style_ = nullptr;
  TKxComboBox* width_ = nullptr;
};

// A row of exclusive image buttons (frames of one image) in a transparent panel.
class TButtonGroupPanel;

class TTransparentSelector : public TCustomSelector {
  KX_CLASS(TTransparentSelector, TCustomSelector)

 public:
  explicit TTransparentSelector(platform::TComponent* owner);
  static TSelectorGroups GetGroups(TObject* control);
  void Refresh() override;
  // 0 opaque, 1 transparent; -1 none pressed.
  int PressedIndex() const;
  void Press(int index);

 private:
  void ApplyTransparent();
  TButtonGroupPanel* group_ = nullptr;
};

class TFontSelector : public TCustomSelector {
  KX_CLASS(TFontSelector, TCustomSelector)

 public:
  explicit TFontSelector(platform::TComponent* owner);
  static TSelectorGroups GetGroups(TObject* control);
  void Refresh() override;
  // What a click on the button does: the font dialog, then the font into every control.
  void ChooseFont();
  TKxButton* Button() const { return button_; }

 private:
  void ApplyFont();
  TKxButton* button_ = nullptr;
};

class TTextAlignSelector : public TCustomSelector {
  KX_CLASS(TTextAlignSelector, TCustomSelector)

 public:
  explicit TTextAlignSelector(platform::TComponent* owner);
  static TSelectorGroups GetGroups(TObject* control);
  void Refresh() override;
  // Row 0 horizontal, 1 vertical, 2 clipping: the pressed button (-1 none); pressing applies.
  int PressedIndex(int row) const;
  void Press(int row, int index);
  TKxCheckBox* ShadowBox() const { return shadow_; }

 private:
  void ApplyStyle();
  TButtonGroupPanel* rows_[3] = {};
  TKxCheckBox* shadow_ = nullptr;
};

class TTextSelector : public TCustomSelector {
  KX_CLASS(TTextSelector, TCustomSelector)

 public:
  explicit TTextSelector(platform::TComponent* owner);
  static TSelectorGroups GetGroups(TObject* control);
  void Refresh() override;
  TKxMemo* Memo() const { return memo_; }

 private:
  void ApplyText();
  TKxMemo* memo_ = nullptr;
};

class TTextBorderSelector : public TCustomSelector {
  KX_CLASS(TTextBorderSelector, TCustomSelector)

 public:
  explicit TTextBorderSelector(platform::TComponent* owner);
  static TSelectorGroups GetGroups(TObject* control);
  void Refresh() override;
  // Left, top, right, bottom.
  TKxSpinEdit* Field(int i) const { return fields_[i]; }

 private:
  void ApplyBorders();
  TKxSpinEdit* fields_[4] = {};
};

class TImageModeSelector : public TCustomSelector {
  KX_CLASS(TImageModeSelector, TCustomSelector)

 public:
  explicit TImageModeSelector(platform::TComponent* owner);
  static TSelectorGroups GetGroups(TObject* control);
  void Refresh() override;
  int PressedIndex() const;
  void Press(int index);

 private:
  void ApplyMode();
  TButtonGroupPanel* group_ = nullptr;
};

class TImageSelector : public TCustomSelector {
  KX_CLASS(TImageSelector, TCustomSelector)

 public:
  explicit TImageSelector(platform::TComponent* owner);
  static TSelectorGroups GetGroups(TObject* control);
  void Refresh() override;
  // The composite selector (composite mode, its default stores).
  TKxImageSelector* Composite() const { return composite_; }

 private:
  void ApplyImage();
  TKxImageSelector* composite_ = nullptr;
};

class TStyleSelector : public TCustomSelector {
  KX_CLASS(TStyleSelector, TCustomSelector)

 public:
  explicit TStyleSelector(platform::TComponent* owner);
  static TSelectorGroups GetGroups(TObject* control);
  void Refresh() override;
  TKxComboBox* Combo() const { return combo_; }
  TKxCheckBox* StretchBox() const { return stretch_; }

 private:
  void ApplyStyle();
  TKxComboBox* combo_ = nullptr;
  TKxCheckBox* stretch_ = nullptr;
};

// Registers the selectors in their order.
void RegisterVisualSelectors();

}  // namespace kx
