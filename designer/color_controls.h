#pragma once
// The colour-choosing controls of the colour properties and the user colours they share.
//
// User colours: a text of parts joined by ",", each part the hexadecimal digits of a colour value in the
// platform's form (read as "$" followed by the part: "0000FF" is red). The list lives in the
// configuration store "TCPropColor" under "Colors" as a STR cell; without a stored value the 16 default
// colours apply. A part that is not hexadecimal raises EConvertError; a stored value that is no text
// raises the cell reader's error. The editors report either as an error and fall back to the default
// list (LoadUserColorsOrDefault), so a damaged store never stops them.
//
// The colour dialog of both editors (RunUserColorDialog) opens the library's colour dialog on the
// current colour with the list as its custom colours, one line "Color<letter>=<part>" a part (A for the
// first; the dialog has 16 slots); on OK the colour and the list come back, the list rebuilt from the
// dialog's custom colours (the hexadecimal digits at the end of each line). It goes through a seam that
// tests replace.
//
//   TColorValue   a tree-item value drawing a framed swatch (Width by Height, default 50 by 20, centred
//                 in its cell and shrunk by 4 on each side).
//   TColorCombo   a combo whose items are swatches (AddColor); it draws the selected item's values in
//                 its text area instead of a text, and widens the swatches with the combo.
//   TColorCell    a swatch cell of the simple grid; the current cell is framed black, white, black.
//   TColorButton  a toolbar combo button showing its colour; its drop-down is a square grid of the
//                 user colours with the button "Другой цвет" below it.
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/button.h"
#include "controls/combo_box.h"
#include "designer/icon_grid.h"
#include "platform/color.h"

namespace kx::props {

inline constexpr std::string_view kUserColorsStore = "TCPropColor";
inline constexpr std::string_view kUserColorsKey = "Colors";
inline constexpr std::string_view kDefaultUserColors =
    "000000,000080,008000,008080,800000,800080,808000,808080,C0C0C0,0000FF,00FF00,00FFFF,FF0000,FF00FF,FFFF00,"
    "FFFFFF";
inline constexpr std::string_view kOtherColorCaption = "Другой цвет"_cp;
inline constexpr int kColorDialogSlots = 16;

// The stored list, or none (an empty optional) when nothing is stored. A value that is no text raises
// the cell reader's error.
bool ReadUserColors(std::string& list);
void WriteUserColors(std::string_view list);
// The colours of a list in order; an empty list has none. A part that is not 1 to 8 hexadecimal digits
// raises EConvertError "'$<part>' is not a valid integer value".
std::vector<platform::TColor> ParseUserColors(std::string_view list);
// The stored list (else `fallback`) with its colours; when reading or parsing raises, the error is
// handed to the application's error display and logged, and the default list is used.
std::string LoadUserColorsOrDefault(std::string_view fallback, std::vector<platform::TColor>& colors);

// The dialog's custom colour lines of a list ("ColorA=000000", ...), at most 16.
std::vector<std::string> CustomColorLines(std::string_view list);
// The list made of the dialog's lines: the 6 to 8 hexadecimal digits (upper case) ending each line,
// joined by ","; a line without them adds nothing.
std::string UserColorsFromLines(const std::vector<std::string>& lines);

// Runs the colour dialog near the anchor; true after OK with `color` and `list` replaced.
using TUserColorDialog = std::function<bool(platform::TControl* anchor, platform::TColor& color, std::string& list)>;
bool RunUserColorDialog(platform::TControl* anchor, platform::TColor& color, std::string& list);
// The seam the editors call (RunUserColorDialog unless a test installed another).
TUserColorDialog& UserColorDialog();

class TColorValue : public TKxCustomItemValue {
  KX_CLASS(TColorValue, TKxCustomItemValue)

 public:
  explicit TColorValue(TKxCustomTreeItem* item, platform::TColor color = 0) : TKxCustomItemValue(item), color_(color) {}
  platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor color);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetWidth(int32_t width);
  void SetHeight(int32_t height);
  void Draw(platform::TCanvas& canvas, const TRect& rect) override;
  void GetSize(platform::TCanvas& canvas, TSize& size) override;
  // The swatch's rectangle inside a cell.
  TRect SwatchRect(const TRect& cell) const;

 private:
  platform::TColor color_;
  int32_t width_ = 50;
  int32_t height_ = 20;
};

class TColorCombo : public TKxComboBox {
  KX_CLASS(TColorCombo, TKxComboBox)

 public:
  explicit TColorCombo(platform::TComponent* owner);
  // Appends an item without caption and image whose data is the colour and whose value is a swatch of
  // the combo's inner text width (not below 0) by 20; returns it.
  TKxComboItem* AddColor(platform::TColor color);
  // The width of the text area (the swatches' width).
  int32_t InnerWidth();
  // Repaints, then the change handler; the combo shows no text. An item with a caption (the combo used
  // as a plain one) shows its caption and image as in any combo, and PaintFrame leaves it to that.
  void SelectionChanged() override;
  void PaintFrame() override;
  void BoundsChanged() override;
};

class TColorCell : public TSimpleCell {
  KX_CLASS(TColorCell, TSimpleCell)

 public:
  explicit TColorCell(platform::TColor color = 0) : Color(color) {}
  void Paint(platform::TCanvas& canvas, int32_t column, int32_t row, const TRect& rect, bool current) override;
  platform::TColor Color;
};

class TColorButton : public TKxCustomComboButton {
  KX_CLASS(TColorButton, TKxCustomComboButton)

 public:
  explicit TColorButton(platform::TComponent* owner);
  platform::TColor Color() const { return color_; }
  // When different: stores, repaints and fires OnColorChange.
  void SetColor(platform::TColor color);
  // Stores and repaints without the change event (showing a value).
  void SetColorSilently(platform::TColor color);
  // Rebuilds the grid, then opens the drop-down.
  void DropDown() override;
  // The grid of the user colours: the stored list replaces ColorList when present; a side of the
  // ceiling of the square root of the count, filled row by row, the cells beyond the list colour 0.
  void RebuildGrid();
  // What "Другой цвет" does: the colour dialog from Color with ColorList; after OK the chosen colour,
  // ColorList written to the store and the grid rebuilt.
  void ChooseOtherColor();
  TKxSimpleGrid& Grid() const { return *grid_; }
  TKxButton& OtherColorButton() const { return *otherButton_; }
  void PaintFrame() override;

  std::string ColorList{kDefaultUserColors};
  std::function<void(TColorButton& sender)> OnColorChange;

 private:
  void CellClicked(int32_t column, int32_t row);

  platform::TColor color_ = 0;
  TKxSimpleGrid* grid_ = nullptr;       // in the drop-down
  TKxButton* otherButton_ = nullptr;    // in the drop-down
};

// The look of a toolbar's tool button on any button: flat, square of the side, fixed in its layout,
// the parent's colour, not focusable, the tool image border and style.
void ApplyToolButtonLook(TKxCustomButton& button, int32_t side);

}  // namespace kx::props
