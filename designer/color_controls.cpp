/*
 * Keeps a palette of user colours as comma-separated hexadecimal text and provides the combo, grid
 * cell and drop-down button that show colours. The button reloads the stored palette each time it
 * drops down. Clicking a cell sets the colour and closes the popup, while the other-colour button
 * runs a replaceable dialog and stores the palette it returns. For that dialog the text is turned
 * into named lines and back again.
 */
#include "designer/color_controls.h"

#include <algorithm>
#include <cmath>

#include "controls/kx_panel.h"
#include "controls/kx_tool_bar.h"
#include "designdialogs/visual_dialogs.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/conversion.h"
#include "foundation/sys_log.h"
#include "platform/ui/application.h"
#include "platform/ui/desktop_look.h"
#include "platform/ui/handler_errors.h"

namespace kx::props {

namespace {

constexpr std::string_view kColorLogChannel = "StdProps";

// Accepts both letter cases and answers -1 for anything else, which ParseColorPart takes as a bad
// part.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Builds the number digit by digit, so "FF" gives 15 * 16 + 15 = 255. With at most 8 digits the
// 32-bit value cannot overflow. An empty part, a longer one or a foreign character, a space
// included, throws EConvertError.
platform::TColor ParseColorPart(std::string_view part) {
  uint32_t value = 0;
  bool good = !part.empty() && part.size() <= 8;
  for (size_t i = 0; good && i < part.size(); ++i) {
    const int digit = HexDigit(part[i]);
    good = digit >= 0;
    value = value * 16 + static_cast<uint32_t>(std::max(digit, 0));
  }
  if (!good) throw EConvertError("'$" + std::string(part) + "' is not a valid integer value");
  return static_cast<platform::TColor>(value);
}

// Paints the frames of a current swatch: black on the edge, white 1 pixel in, black 2 pixels in.
void PaintCurrentFrames(platform::TCanvas& canvas, const TRect& rect) {
  // Each frame is inset by its index: a 20 pixel square gets frames from 0 to 20, 1 to 19 and 2 to
  // 18. Alternating black and white keeps the mark visible on dark and light swatches alike.
  const platform::TColor colours[3] = {platform::clBlack, platform::clWhite, platform::clBlack};
  for (int i = 0; i < 3; ++i) {
    canvas.Brush().SetColor(colours[i]);
    canvas.FrameRect(TRect{rect.Left + i, rect.Top + i, rect.Right - i, rect.Bottom - i});
  }
}

}  // namespace

// ---- user colours

bool ReadUserColors(std::string& list) {
  TConfigStore store{std::string(kUserColorsStore)};
  const TCell* cell = store.ReadValue(kUserColorsKey);
  if (!cell) return false;
  list = ReadStrCell(cell);
  return true;
}

void WriteUserColors(std::string_view list) {
  TConfigStore(std::string(kUserColorsStore)).WriteValue(kUserColorsKey, MakeStrCell(list));
}

// An empty list gives no colours, but an empty part inside a list, as in "FF,,0" or after a
// trailing comma, throws through ParseColorPart.
std::vector<platform::TColor> ParseUserColors(std::string_view list) {
  std::vector<platform::TColor> colors;
  if (list.empty()) return colors;
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    colors.push_back(ParseColorPart(list.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                        : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return colors;
}

// Returns the text that `colors` was parsed from, so the two match. The stored list wins, then
// `fallback`, and kDefaultUserColors replaces either one when reading or parsing throws.
std::string LoadUserColorsOrDefault(std::string_view fallback, std::vector<platform::TColor>& colors) {
  try {
    std::string list(fallback);
    // The result can be ignored: when nothing is stored, `list` is left untouched and still holds
    // the fallback.
    ReadUserColors(list);
    colors = ParseUserColors(list);
    return list;
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kColorLogChannel, e.what());
    if (platform::Application && platform::Application->OnException)
      platform::HandOverHandlerError(std::current_exception());
  }
  colors = ParseUserColors(kDefaultUserColors);
  return std::string(kDefaultUserColors);
}

// Turns "FF,FF00" into "ColorA=FF" and "ColorB=FF00". The parts are copied unchecked, and those
// beyond kColorDialogSlots are left out.
std::vector<std::string> CustomColorLines(std::string_view list) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (!list.empty() && static_cast<int>(lines.size()) < kColorDialogSlots) {
    const size_t comma = list.find(',', start);
    const std::string_view part =
        list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    lines.push_back("Color" + std::string(1, static_cast<char>('A' + lines.size())) + "=" + std::string(part));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return lines;
}

// Scans each line backwards, so "ColorA=FF00AA" yields FF00AA: the equals sign ends the run before
// the letter of the name is reached. Lower-case digits end it too, and a line with fewer than 6
// digits adds nothing.
std::string UserColorsFromLines(const std::vector<std::string>& lines) {
  std::string list;
  for (const std::string& line : lines) {
    // The run of upper-case hexadecimal digits that ends the line, 6 to 8 of them.
    size_t begin = line.size();
    while (begin > 0 && line.size() - begin < 8 &&
           ((line[begin - 1] >= '0' && line[begin - 1] <= '9') || (line[begin - 1] >= 'A' && line[begin - 1] <= 'F')))
      --begin;
    if (line.size() - begin < 6) continue;
    if (!list.empty()) list += ',';
    list += line.substr(begin);
  }
  return list;
}

// The dialog works on copies, so a cancel leaves both `color` and `list` as they were.
bool RunUserColorDialog(platform::TControl* anchor, platform::TColor& color, std::string& list) {
  std::vector<std::string> custom = CustomColorLines(list);
  platform::TColor chosen = color;
  if (!RunColorDialog(anchor, chosen, &custom)) return false;
  color = chosen;
  list = UserColorsFromLines(custom);
  return true;
}

// Returns a reference to the one shared hook, so assigning to it replaces the dialog for later
// calls of ChooseOtherColor.
TUserColorDialog& UserColorDialog() {
  static TUserColorDialog dialog = &RunUserColorDialog;
  return dialog;
}

// ---- TColorValue

void TColorValue::SetColor(platform::TColor color) {
  if (color_ == color) return;
  color_ = color;
  Changed();
}

void TColorValue::SetWidth(int32_t width) {
  if (width_ == width) return;
  width_ = width;
  Changed();
}

void TColorValue::SetHeight(int32_t height) {
  if (height_ == height) return;
  height_ = height;
  Changed();
}

// Centres the value's size in the cell, then takes 4 pixels off each side. A 60 by 20 value in a
// cell of 100 by 24 starts at 20, 2 and gives the swatch 24, 6, 76, 18.
TRect TColorValue::SwatchRect(const TRect& cell) const {
  const int32_t left = cell.Left + (cell.Right - cell.Left - width_) / 2;
  const int32_t top = cell.Top + (cell.Bottom - cell.Top - height_) / 2;
  return TRect{left + 4, top + 4, left + width_ - 4, top + height_ - 4};
}

void TColorValue::Draw(platform::TCanvas& canvas, const TRect& rect) {
  canvas.Pen().SetColor(platform::clBlack);
  canvas.Pen().SetStyle(platform::psSolid);
  canvas.Brush().SetColor(color_);
  canvas.Brush().SetStyle(platform::bsSolid);
  canvas.Rectangle(SwatchRect(rect));
}

void TColorValue::GetSize(platform::TCanvas&, TSize& size) { size = TSize{width_, height_}; }

// ---- TColorCombo

TColorCombo::TColorCombo(platform::TComponent* owner) : TKxComboBox(owner) {}

int32_t TColorCombo::InnerWidth() {
  UpdateCells();
  return std::max(0, TextCell().Right - TextCell().Left);
}

TKxComboItem* TColorCombo::AddColor(platform::TColor color) {
  TKxComboItem* item = AddItem("", "", color);
  auto value = std::make_unique<TColorValue>(item, color);
  value->SetWidth(InnerWidth());
  value->SetHeight(20);
  // Slot 0 matters: BoundsChanged looks there for the swatch whose width must follow the combo.
  item->SetValue(0, std::move(value));
  return item;
}

void TColorCombo::SelectionChanged() {
  // Used as a plain combo (the enumeration editor's items have captions), a chosen item shows its caption
  // as in any combo: left without text, a choice taken from the list showed an empty field.
  if (TKxComboItem* item = SelectedItem(); item && !item->Text().empty()) {
    TKxComboBox::SelectionChanged();
    return;
  }
  // This path skips the base method, so it must ask for the repaint and raise OnChange itself. It
  // also runs when no item is selected.
  Invalidate();
  if (OnChange) OnChange(this);
}

void TColorCombo::PaintFrame() {
  TKxComboBox::PaintFrame();
  TKxComboItem* item = SelectedItem();
  // An item with a caption shows as the combo's text (SelectionChanged): drawing its values too drew the
  // caption twice.
  if (!item || IsDestroying() || !item->Text().empty()) return;
  platform::TCanvas& canvas = Canvas();
  TRect cell = TextCell();
  // The values side by side, each as wide as it asks.
  for (int32_t i = 0; i < item->GetValueCount(); ++i) {
    TKxCustomItemValue* value = item->GetValue(i);
    if (!value) continue;
    TSize size{0, 0};
    value->GetSize(canvas, size);
    // The width is cut to what is left of the cell: two values of 60 in a cell of 100 get 60 and
    // 40.
    const int32_t width = std::min(size.cx, cell.Right - cell.Left);
    value->Draw(canvas, TRect{cell.Left, cell.Top, cell.Left + width, cell.Bottom});
    cell.Left += width;
  }
}

// A swatch stores its width instead of measuring the combo, so every resize has to pass the new
// width on. Items whose first value is of another type are passed over.
void TColorCombo::BoundsChanged() {
  TKxComboBox::BoundsChanged();
  const int32_t width = InnerWidth();
  for (int32_t i = 0; i < GetCount(); ++i)
    if (auto* value = dynamic_cast<TColorValue*>(GetItem(i)->GetValue(0))) value->SetWidth(width);
}

// ---- TColorCell

void TColorCell::Paint(platform::TCanvas& canvas, int32_t, int32_t, const TRect& rect, bool current) {
  canvas.Brush().SetStyle(platform::bsSolid);
  canvas.Brush().SetColor(Color);
  canvas.FillRect(rect);
  // Drawn after the fill, which would otherwise cover the frames.
  if (current) PaintCurrentFrames(canvas, rect);
}

// ---- TColorButton

void ApplyToolButtonLook(TKxCustomButton& button, int32_t side) {
  button.SetBounds(button.Left(), button.Top(), side, side);
  button.SetWidthSizing(kSizingFixed);
  button.SetHeightSizing(kSizingFixed);
  button.SetFlat(true);
  button.SetParentColor(true);
  button.SetOptions(button.Options() & ~kpoFocusable);
  button.SetTabStop(false);
  button.Image().SetBorder(kToolButtonImageBorder);
  button.Image().SetStyle(kToolButtonImageStyle);
  button.Image().SetSizesComposedIcons(true);
}

TColorButton::TColorButton(platform::TComponent* owner) : TKxCustomComboButton(owner) {
  TKxCtlPopupPanel& popup = DropDownPanel();
  // Only a starting size; DropDown enlarges it for the screen's scale and the caption's width.
  popup.SetBounds(0, 0, 100, 100);
  auto* content = new TKxPanel(&popup);
  content->SetOptions(content->Options() | kpoNoFrame);
  content->SetFrameWidth(0);
  content->SetParent(&popup);
  content->SetAlign(platform::alClient);
  otherButton_ = new TKxButton(content);
  otherButton_->Text().SetText(kOtherColorCaption);
  otherButton_->Text().SetBorders(TRect{4, 2, 8, 4});
  otherButton_->SetParent(content);
  otherButton_->SetAlign(platform::alBottom);
  // Measured after the text and borders are set, because the content size depends on them.
  otherButton_->SetHeight(std::max(24, otherButton_->GetContentSize().cy));
  otherButton_->OnClick = [this](TObject*) {
    // The popup closes first so that it is not left open while the dialog runs.
    CloseUp();
    ChooseOtherColor();
  };
  grid_ = new TKxSimpleGrid(content);
  grid_->SetOptions(grid_->Options() | kpoNoFrame);
  grid_->SetFrameWidth(0);
  grid_->SetDrawLines(false);
  grid_->SetParent(content);
  grid_->SetAlign(platform::alClient);
  grid_->OnCellClick = [this](TKxSimpleGrid&, int32_t column, int32_t row) { CellClicked(column, row); };
}

// The new colour is stored before OnColorChange runs, so a handler reading the button sees it.
// Setting the same colour again raises nothing.
void TColorButton::SetColor(platform::TColor color) {
  if (color_ == color) return;
  color_ = color;
  Invalidate();
  if (OnColorChange) OnColorChange(*this);
}

// Lets a caller show a value without OnColorChange firing, as when the button is filled from data.
void TColorButton::SetColorSilently(platform::TColor color) {
  color_ = color;
  Invalidate();
}

// Lays the palette out in the smallest square that holds it: 10 colours give a side of 4, and the
// 6 cells left over get colour 0. No colours give a side of 0, which the row height step must skip
// to avoid dividing by zero.
void TColorButton::RebuildGrid() {
  std::vector<platform::TColor> colors;
  ColorList = LoadUserColorsOrDefault(ColorList, colors);
  const auto count = static_cast<int32_t>(colors.size());
  int32_t side = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  while (side * side < count) ++side;  // guards the rounding of the square root
  while (side > 0 && (side - 1) * (side - 1) >= count) --side;
  grid_->ClearCells();
  grid_->SetColumnCount(side);
  grid_->SetRowCount(side);
  // Before its first layout the grid may have no height, so 76 stands in; DropDown sets the rows
  // again once the real height is known.
  const int32_t height = grid_->Height() > 0 ? grid_->Height() : 76;
  if (side > 0) grid_->SetRowHeight(std::max(1, height / side));
  for (int32_t i = 0; i < side * side; ++i)
    grid_->SetCell(i % side, i / side, new TColorCell(i < count ? colors[static_cast<size_t>(i)] : 0));
}

void TColorButton::DropDown() {
  // The drop-down's plain 100 px grow with the screen's scale and never leave "Другой цвет" cut.
  TKxCtlPopupPanel& popup = DropDownPanel();
  const int side = platform::ScaleSize(100, platform::ScreenPixelsPerInch(), platform::kDefaultPixelsPerInch);
  // The popup's own border is added to the caption's width, because the button only gets the
  // client area.
  const int frame = popup.Width() - popup.ClientWidth();
  popup.SetBounds(popup.Left(), popup.Top(), std::max(side, otherButton_->GetContentSize().cx + frame),
                  std::max(side, popup.Height()));
  RebuildGrid();
  TKxCustomComboButton::DropDown();
  // The rows follow the grid's height now that the drop-down is laid out.
  if (grid_->RowCount() > 0 && grid_->Height() > 0) grid_->SetRowHeight(std::max(1, grid_->Height() / grid_->RowCount()));
}

// The colour is set before the popup closes, so OnColorChange runs while it is still open. A
// position without a colour cell is ignored.
void TColorButton::CellClicked(int32_t column, int32_t row) {
  auto* cell = dynamic_cast<TColorCell*>(grid_->CellAt(column, row));
  if (!cell) return;
  SetColor(cell->Color);
  CloseUp();
}

void TColorButton::ChooseOtherColor() {
  platform::TColor color = color_;
  std::string list = ColorList;
  if (!UserColorDialog()(this, color, list)) return;
  ColorList = list;
  SetColor(color);
  // Must come before RebuildGrid, which reads the store again and overwrites ColorList; in the
  // other order the previously stored palette would come back.
  WriteUserColors(ColorList);
  RebuildGrid();
}

void TColorButton::PaintFrame() {
  TKxCustomComboButton::PaintFrame();
  if (IsDestroying()) return;
  platform::TCanvas& canvas = Canvas();
  // A 24 pixel button shows a swatch from 4 to 20; at 8 pixels or less in either direction nothing
  // is left to draw.
  const TRect box{4, 4, Width() - 4, Height() - 4};
  if (box.Right <= box.Left || box.Bottom <= box.Top) return;
  canvas.Brush().SetStyle(platform::bsSolid);
  canvas.Brush().SetColor(color_);
  canvas.FillRect(box);
  canvas.Brush().SetColor(platform::clGray);
  canvas.FrameRect(box);
}

}  // namespace kx::props
