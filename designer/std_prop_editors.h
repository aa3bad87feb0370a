#pragma once
// The editors of the standard property kinds (designer/std_props.h): one for a row of the property grid
// (T...ListEditor) and one for the property toolbar (T...TBEditor) per kind. Each is made without owner,
// makes its control with itself as owner and hands it out through GetControl; whoever places the control
// owns the editor.
//
// Committing stores the user's value straight into the property's value field and calls NotifyChange.
// Showing a value unhooks the editor's own change handler from the control (or uses the control's
// silent setter), so that showing never reads as a user's change. What commits, per editor:
//   string        list: the edit ends in-place editing with acceptance and the text differs from the
//                 value; toolbar: the edit ends with acceptance, also unchanged (leaving the field).
//   alignment     list: a selection; toolbar: a click on a cell of the 3 by 3 grid of its drop-down.
//   font          a selection in the font combo.
//   boolean       list: the check box; toolbar: pressing the toggle button.
//   font size     list: the spin value; toolbar: the combo's text, parsed as a decimal integer (a text
//                 that is none, or an error while committing, is dropped and the value shown again).
//   integer       the spin value (spin edits keep 0 .. 2147483647: a negative value shows as 0).
//   enumeration   a selection (an enumeration without items has none and commits nothing).
//   colour        list: a selection, or a colour chosen through the side button's dialog (the user list
//                 then stored); toolbar: the colour button's colour.
//   image         "Выбор" (the image selection dialog) and "Очистка" (no image).
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/dialogs.h"
#include "controls/kx_edit.h"
#include "controls/spin_edit.h"
#include "designer/color_controls.h"
#include "designer/font_combo.h"
#include "designer/icon_grid.h"
#include "designer/property_framework.h"
#include "designer/std_props.h"

namespace kx {
class TKxImageSelector;
}

namespace kx::props {

inline constexpr std::string_view kStringTBHint = "Текст компонента"_cp;
inline constexpr std::string_view kTextAlignTBHint = "Выравнивание текста"_cp;
inline constexpr std::string_view kTextFontTBHint = "Шрифт"_cp;
inline constexpr std::string_view kFontSizeTBHint = "Размер шрифта"_cp;
inline constexpr std::string_view kBooleanOnText = "Включено"_cp;
inline constexpr std::string_view kBooleanOffText = "Выключено"_cp;
inline constexpr std::string_view kChooseColorHint = "Выбрать цвет"_cp;
inline constexpr std::string_view kChooseImageHint = "Выбор"_cp;
inline constexpr std::string_view kClearImageHint = "Очистка"_cp;
inline constexpr std::string_view kImageSelectCaption = "Редакция картинки"_cp;
inline constexpr int32_t kListEditorHeight = 21;
// The side of the toolbar's buttons (the dock toolbar's standard size).
inline constexpr int32_t kTBButtonSide = 30;

// ---- string

class TStringListEditor : public TListPropEditor {
  KX_CLASS(TStringListEditor, TListPropEditor)
 public:
  TStringListEditor();
  void ShowValue() override;
  platform::TControl* GetControl() override;
  TKxEdit& Edit() const { return *edit_; }

 private:
  TKxEdit* edit_ = nullptr;
};

class TStringTBEditor : public TTBPropEditor {
  KX_CLASS(TStringTBEditor, TTBPropEditor)
 public:
  TStringTBEditor();
  void ShowValue() override;
  void UpdateEnabled() override;
  platform::TControl* GetControl() override;
  TKxEdit& Edit() const { return *edit_; }

 private:
  TKxEdit* edit_ = nullptr;
};

// ---- text alignment

class TTextAlignListEditor : public TListPropEditor {
  KX_CLASS(TTextAlignListEditor, TListPropEditor)
 public:
  TTextAlignListEditor();
  void ShowValue() override;
  platform::TControl* GetControl() override;
  TKxComboBox& Combo() const { return *combo_; }

 private:
  TKxComboBox* combo_ = nullptr;
};

class TTextAlignTBEditor : public TTBPropEditor {
  KX_CLASS(TTextAlignTBEditor, TTBPropEditor)
 public:
  TTextAlignTBEditor();
  void ShowValue() override;
  void UpdateEnabled() override;
  platform::TControl* GetControl() override;
  TKxComboButton& Button() const { return *button_; }
  TKxSimpleGrid& Grid() const { return *grid_; }
  // What a click on a grid cell does.
  void CellClicked(int32_t column, int32_t row);

 private:
  TKxComboButton* button_ = nullptr;
  TKxSimpleGrid* grid_ = nullptr;
};

// ---- font name

class TTextFontListEditor : public TListPropEditor {
  KX_CLASS(TTextFontListEditor, TListPropEditor)
 public:
  TTextFontListEditor();
  void ShowValue() override;
  platform::TControl* GetControl() override;
  TFontCombobox& Combo() const { return *combo_; }

 private:
  TFontCombobox* combo_ = nullptr;
};

class TTextFontTBEditor : public TTBPropEditor {
  KX_CLASS(TTextFontTBEditor, TTBPropEditor)
 public:
  TTextFontTBEditor();
  void ShowValue() override;
  void UpdateEnabled() override;
  platform::TControl* GetControl() override;
  TFontCombobox& Combo() const { return *combo_; }

 private:
  TFontCombobox* combo_ = nullptr;
};

// ---- boolean

class TBooleanListEditor : public TListPropEditor {
  KX_CLASS(TBooleanListEditor, TListPropEditor)
 public:
  TBooleanListEditor();
  void ShowValue() override;
  platform::TControl* GetControl() override;
  TKxCheckBox& CheckBox() const { return *check_; }

 private:
  TKxCheckBox* check_ = nullptr;
};

class TBooleanTBEditor : public TTBPropEditor {
  KX_CLASS(TBooleanTBEditor, TTBPropEditor)
 public:
  TBooleanTBEditor();
  void ShowValue() override;
  void UpdateEnabled() override;
  platform::TControl* GetControl() override;
  TKxButton& Button() const { return *button_; }

 private:
  // The image of the value and the hint "<caption>: Включено/Выключено".
  void UpdateLook();
  void Pressed();
  TKxButton* button_ = nullptr;
};

// ---- integers: spin edits (font sizes and integers alike)

class TIntegerListEditor : public TListPropEditor {
  KX_CLASS(TIntegerListEditor, TListPropEditor)
 public:
  TIntegerListEditor();
  void ShowValue() override;
  platform::TControl* GetControl() override;
  TKxSpinEdit& Spin() const { return *spin_; }

 protected:
  TKxSpinEdit* spin_ = nullptr;
};

class TFontSizeListEditor : public TIntegerListEditor {
  KX_CLASS(TFontSizeListEditor, TIntegerListEditor)
 public:
  TFontSizeListEditor() = default;
};

class TIntegerTBEditor : public TTBPropEditor {
  KX_CLASS(TIntegerTBEditor, TTBPropEditor)
 public:
  TIntegerTBEditor();
  void ShowValue() override;
  void UpdateEnabled() override;
  platform::TControl* GetControl() override;
  TKxSpinEdit& Spin() const { return *spin_; }

 private:
  TKxSpinEdit* spin_ = nullptr;
};

class TFontSizeTBEditor : public TTBPropEditor {
  KX_CLASS(TFontSizeTBEditor, TTBPropEditor)
 public:
  TFontSizeTBEditor();
  void ShowValue() override;
  void UpdateEnabled() override;
  platform::TControl* GetControl() override;
  TKxComboBox& Combo() const { return *combo_; }
  // The combo's change notice: its text committed as a decimal integer, else the value shown again.
  void ComboChanged();

 private:
  void Hook(bool on);
  TKxComboBox* combo_ = nullptr;
};

// ---- enumeration

class TEnumListEditor : public TListPropEditor {
  KX_CLASS(TEnumListEditor, TListPropEditor)
 public:
  TEnumListEditor();
  void ShowValue() override;
  platform::TControl* GetControl() override;
  TColorCombo& Combo() const { return *combo_; }

 private:
  TColorCombo* combo_ = nullptr;
};

class TEnumTBEditor : public TTBPropEditor {
  KX_CLASS(TEnumTBEditor, TTBPropEditor)
 public:
  TEnumTBEditor();
  void ShowValue() override;
  void UpdateEnabled() override;
  platform::TControl* GetControl() override;
  TKxComboBox& Combo() const { return *combo_; }

 private:
  TKxComboBox* combo_ = nullptr;
};

// ---- colour

class TColorListEditor : public TListPropEditor {
  KX_CLASS(TColorListEditor, TListPropEditor)
 public:
  TColorListEditor();
  void ShowValue() override;
  platform::TControl* GetControl() override;
  TColorCombo& Combo() const { return *combo_; }
  TKxButton& ChooseButton() const { return *choose_; }
  // The user colours (stored, else the default) as the combo's items.
  void LoadColors();
  // What the side button does.
  void ChooseColor();

 private:
  TColorCombo* combo_ = nullptr;
  TKxButton* choose_ = nullptr;
  std::string list_;
};

class TColorTBEditor : public TTBPropEditor {
  KX_CLASS(TColorTBEditor, TTBPropEditor)
 public:
  TColorTBEditor();
  void ShowValue() override;
  void UpdateEnabled() override;
  platform::TControl* GetControl() override;
  TColorButton& Button() const { return *button_; }

 private:
  TColorButton* button_ = nullptr;
};

// ---- image

// The image selection dialog "Редакция картинки": one image selector; the image given is shown, and after
// OK a copy without empty parts is handed out (the caller owns it).
class TImageSelectDialog : public TKxCustomDialog {
  KX_CLASS(TImageSelectDialog, TKxCustomDialog)
 public:
  explicit TImageSelectDialog(platform::TComponent* owner);
  void SetImage(const TKxImage* image);
  std::unique_ptr<TKxImage> GetImage() const;
  TKxImageSelector& Selector() const { return *selector_; }

 private:
  TKxImageSelector* selector_ = nullptr;
};

// Runs the image selection dialog near the anchor from the image; true after OK with the result set.
using TImageSelectRunner =
    std::function<bool(platform::TControl* anchor, const TKxImage* image, std::unique_ptr<TKxImage>& result)>;
bool RunImageSelectDialog(platform::TControl* anchor, const TKxImage* image, std::unique_ptr<TKxImage>& result);
// The seam the image editor calls (RunImageSelectDialog unless a test installed another).
TImageSelectRunner& ImageSelectRunner();

class TImageListEditor : public TListPropEditor {
  KX_CLASS(TImageListEditor, TListPropEditor)
 public:
  TImageListEditor();
  void ShowValue() override;
  platform::TControl* GetControl() override;
  TKxData& Data() const { return *data_; }
  // What "Выбор" and "Очистка" do.
  void ChooseImage();
  void ClearImage();

 private:
  TKxData* data_ = nullptr;
};

}  // namespace kx::props
