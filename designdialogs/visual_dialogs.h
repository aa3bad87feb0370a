#pragma once
// The colour and font dialogs of the visual property editor's selectors: small modal dialogs of the
// library's own controls (the platform has no common colour or font dialog).
//
//   TKxColorDialog  "Цвет": a palette of 48 colours in a grid of buttons (the chosen one is framed),
//                   any colour through its code ($BBGGRR, the platform's form) or its red, green and blue
//                   parts (0 .. 255), and 16 custom slots: a click on a slot takes its colour and makes it
//                   the slot "Запомнить цвет" fills next. The custom slots are given and taken as lines
//                   "Color<letter>=<hexadecimal digits>" (A the first slot .. P the sixteenth).
//   TKxFontDialog   "Шрифт": the font name (free text with the usual names offered), the size in points
//                   (1 .. 200), bold, italic, underline and a colour button.
// Both start from the value given and hand it back only on OK. User-interface thread only.
#include <array>
#include <string>
#include <vector>

#include "controls/dialogs.h"
#include "platform/ui/graphics.h"

namespace kx {

class TColorButton;
class TKxCheckBox;
class TKxComboBox;
class TKxEdit;
class TKxImagePanel;
class TKxSpinEdit;

inline constexpr std::string_view kColorDialogCaption = "Цвет"_cp;
inline constexpr std::string_view kFontDialogCaption = "Шрифт"_cp;
inline constexpr int kPaletteSize = 48;
inline constexpr int kCustomColorSlots = 16;
inline constexpr std::string_view kColorCodeCaption = "Код ($BBGGRR)"_cp;
inline constexpr std::string_view kColorPartCaptions[3] = {"Красный"_cp, "Зелёный"_cp, "Синий"_cp};
inline constexpr std::string_view kRememberColorCaption = "Запомнить цвет"_cp;
inline constexpr std::string_view kCustomColorsCaption = "Дополнительные цвета"_cp;
// The colours offered, row by row ($BBGGRR).
extern const std::array<platform::TColor, kPaletteSize> kColorPalette;

class TKxColorDialog : public TKxCustomDialog {
  KX_CLASS(TKxColorDialog, TKxCustomDialog)

 public:
  explicit TKxColorDialog(platform::TComponent* owner);
  platform::TColor Color() const { return color_; }
  // Shows the colour everywhere: the palette's frame, the swatch, the code and the three parts.
  void SetColor(platform::TColor color);
  TColorButton* PaletteButton(int i) const { return palette_[i]; }

  // Fills the slots from "Color<letter>=<hex>" lines; a line of another form, of a letter beyond P or
  // whose value is not 1 to 8 hexadecimal digits leaves its slot as it was (white at first).
  void SetCustomColors(const std::vector<std::string>& lines);
  // The 16 slots as "ColorA=XXXXXX" .. "ColorP=XXXXXX" (upper-case hexadecimal, the platform's form).
  std::vector<std::string> CustomColors() const;
  platform::TColor CustomColor(int slot) const { return custom_[slot]; }
  TColorButton* CustomButton(int slot) const { return customButtons_[slot]; }
  // The slot "Запомнить цвет" fills; a click on a slot selects it.
  int SelectedSlot() const { return slot_; }
  void SelectSlot(int slot);
  // Stores the colour in the selected slot, then selects the next one (after P the first).
  void RememberColor();
  TKxEdit* CodeEdit() const { return code_; }
  // 0 red, 1 green, 2 blue.
  TKxSpinEdit* PartEdit(int i) const { return parts_[i]; }

 private:
  // Shows the colour in every control but the one the user is typing in.
  void ShowColor(platform::TColor color, const void* source);
  void CodeTyped();
  void PartChanged();

  platform::TColor color_ = 0;
  std::array<TColorButton*, kPaletteSize> palette_{};
  TKxImagePanel* value_ = nullptr;
  TKxEdit* code_ = nullptr;
  std::array<TKxSpinEdit*, 3> parts_{};
  std::array<platform::TColor, kCustomColorSlots> custom_{};
  std::array<TColorButton*, kCustomColorSlots> customButtons_{};
  int slot_ = 0;
  bool showing_ = false;
};

class TKxFontDialog : public TKxCustomDialog {
  KX_CLASS(TKxFontDialog, TKxCustomDialog)

 public:
  explicit TKxFontDialog(platform::TComponent* owner);
  void SetFont(const platform::TFont& font);
  // The font as the controls now say.
  platform::TFont GetFont() const;
  TKxComboBox* NameCombo() const { return name_; }
  TKxSpinEdit* SizeEdit() const { return size_; }
  TKxCheckBox* StyleBox(int i) const { return styles_[i]; }  // bold, italic, underline

 private:
  TKxComboBox* name_ = nullptr;
  TKxSpinEdit* size_ = nullptr;
  TKxCheckBox* styles_[3] = {};
  TColorButton* color_ = nullptr;
  platform::TFont font_;
};

// Run the dialogs modally in the desktop (or the main window), placed at the anchor when given.
// With custom colours given, the dialog's slots start from those lines and, after OK, the lines are
// replaced by its 16 slots.
bool RunColorDialog(platform::TControl* anchor, platform::TColor& color,
                    std::vector<std::string>* customColors = nullptr);
bool RunFontDialog(platform::TControl* anchor, platform::TFont& font);

}  // namespace kx
