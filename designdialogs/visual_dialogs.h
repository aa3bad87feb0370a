#pragma once
// The colour and font dialogs of the visual property editor's selectors: small modal dialogs of the
// library's own controls (the platform has no common colour or font dialog).
//
//   TKxColorDialog  "Цвет": a palette of 48 colours in a grid of buttons; the chosen one is framed and
//                   shown with its $BBGGRR value.
//   TKxFontDialog   "Шрифт": the font name (free text with the usual names offered), the size in points
//                   (1 .. 200), bold, italic, underline and a colour button.
// Both start from the value given and hand it back only on OK. User-interface thread only.
#include <array>

#include "controls/dialogs.h"
#include "platform/ui/graphics.h"

namespace kx {

class TColorButton;
class TKxCheckBox;
class TKxComboBox;
class TKxImagePanel;
class TKxSpinEdit;

inline constexpr std::string_view kColorDialogCaption = "Цвет"_cp;
inline constexpr std::string_view kFontDialogCaption = "Шрифт"_cp;
inline constexpr int kPaletteSize = 48;
// The colours offered, row by row ($BBGGRR).
extern const std::array<platform::TColor, kPaletteSize> kColorPalette;

class TKxColorDialog : public TKxCustomDialog {
  KX_CLASS(TKxColorDialog, TKxCustomDialog)

 public:
  explicit TKxColorDialog(platform::TComponent* owner);
  platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor color);
  TColorButton* PaletteButton(int i) const { return palette_[i]; }

 private:
  platform::TColor color_ = 0;
  std::array<TColorButton*, kPaletteSize> palette_{};
  TKxImagePanel* value_ = nullptr;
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
bool RunColorDialog(platform::TControl* anchor, platform::TColor& color);
bool RunFontDialog(platform::TControl* anchor, platform::TFont& font);

}  // namespace kx
