/*
 * Shows a colour dialog and a font dialog, each wrapped in a Run function that writes the result
 * back only when the user confirms. In the colour dialog the palette, the custom slots, the code
 * field and the part editors all lead to ShowColor, which stores the colour and refreshes the
 * other displays. The showing_ flag and the silent setters keep those refreshes from being taken
 * for user input. Custom colours go in and out as text lines such as ColorA=808080, so the caller
 * can keep them between runs. The font dialog holds a full copy of the given font and changes only
 * what its controls cover.
 */
#include "designdialogs/visual_dialogs.h"

#include <algorithm>

#include "controls/form_builder.h"
#include "controls/kx_edit.h"
#include "controls/spin_edit.h"
#include "controls/layout.h"
#include "designdialogs/visual_selectors.h"
#include "foundation/format.h"
#include "scenario/client_application.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {

// Eight entries form one row of buttons. kPaletteSize must stay a multiple of 8: the constructor
// builds kPaletteSize / 8 rows, and a remainder would get no buttons although ShowColor walks the
// whole of palette_.
const std::array<platform::TColor, kPaletteSize> kColorPalette = {
    0xFFFFFF, 0xE0E0E0, 0xC0C0C0, 0xA0A0A0, 0x808080, 0x606060, 0x404040, 0x000000,  //
    0x8080FF, 0x0000FF, 0x0000C0, 0x000080, 0x80C0FF, 0x0080FF, 0x0060C0, 0x004080,  //
    0x80FFFF, 0x00FFFF, 0x00C0C0, 0x008080, 0x80FF80, 0x00FF00, 0x00C000, 0x008000,  //
    0xFFFF80, 0xFFFF00, 0xC0C000, 0x808000, 0xFF8080, 0xFF0000, 0xC00000, 0x800000,  //
    0xFF80FF, 0xFF00FF, 0xC000C0, 0x800080, 0xC080FF, 0x8000FF, 0x6000C0, 0x400080,  //
    0xF0F0F0, 0xF0E0C0, 0xC0E0F0, 0xC0F0C0, 0xF0C0C0, 0xC0C0F0, 0xE0F0F0, 0xF0F0E0};

namespace {

constexpr std::string_view kFontNameCaption = "Имя"_cp;
constexpr std::string_view kFontSizeCaption = "Размер"_cp;
constexpr std::string_view kFontStyleCaptions[3] = {"Жирный"_cp, "Наклонный"_cp, "Подчёркнутый"_cp};
constexpr std::string_view kFontColorCaption = "Цвет"_cp;
// Must keep the order of kFontStyleCaptions, since one index selects the caption, the check box
// and the bit.
constexpr platform::TFontStyles kFontStyleBits[3] = {platform::fsBold, platform::fsItalic, platform::fsUnderline};
// Suggestions only: the combo is editable, and SetFont shows a name outside this list as plain
// text.
const char* const kFontNames[] = {"Arial", "Courier New", "MS Sans Serif", "Tahoma", "Times New Roman",
                                  "Verdana"};

// Leaves out the top byte and pads to six digits, so 0x80 is shown as $000080.
std::string ColorText(platform::TColor color) {
  return Format("$%.6x", {static_cast<int32_t>(color & 0xFFFFFF)});
}

platform::TWinControl* VisualDialogsParent() {
  TClientApplication* app = ClientApplication();
  if (app && app->GetDesktop()) return app->GetDesktop();
  return platform::Application ? platform::Application->MainForm() : nullptr;
}

// Owns a dialog for the length of one call and frees it on an early return or an error too. The
// anchor may be null; the dialog then gets no placement anchor.
template <class T>
struct TAnchoredDialog {
  T* dialog = new T(nullptr);
  explicit TAnchoredDialog(platform::TControl* anchor) {
    dialog->SetParent(VisualDialogsParent());
    if (anchor) dialog->SetPlacementAnchor(anchor);
  }
  ~TAnchoredDialog() { dialog->Free(); }
};

}  // namespace

// ---- TKxColorDialog

namespace {

// The value of 1 to 8 hexadecimal digits (an optional "$" in front); false for anything else.
bool ParseColorCode(std::string_view text, platform::TColor& color) {
  // Only one "$" is taken off; a second one fails as a digit below.
  if (!text.empty() && text.front() == '$') text.remove_prefix(1);
  // Eight digits fill exactly 32 bits, so this limit keeps the multiplication below from
  // overflowing.
  if (text.empty() || text.size() > 8) return false;
  uint32_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  // Assigned only after every digit has passed, so a failed parse leaves the caller's colour as it
  // was. "$FF" gives 255.
  color = static_cast<platform::TColor>(value);
  return true;
}

std::string UpperHex(platform::TColor color, int digits) {
  // Going through uint32_t keeps a colour with its top bit set from being widened as a negative
  // number, which would print far more than eight digits.
  return Format(digits == 8 ? "%.8x" : "%.6x", {static_cast<int64_t>(static_cast<uint32_t>(color))});
}

TColorButton* AddSwatchButton(platform::TColor color, int side) {
  TColorButton* button = AddControl<TColorButton>();
  // Fixed sizing in both directions keeps the swatch a square of the given side, whatever room the
  // row has.
  button->SetWidthSizing(kSizingFixed);
  button->SetHeightSizing(kSizingFixed);
  button->SetLayoutWidth(side);
  button->SetLayoutHeight(side);
  button->SetColor(color);
  return button;
}

}  // namespace

TKxColorDialog::TKxColorDialog(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kColorDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("visualeditor");
  // Filled before the buttons are made, because each custom button takes its first colour from
  // here.
  custom_.fill(platform::clWhite);
  TKxLayout* saved = CurrentLayout();
  // The palette and the custom slots on the left, the chosen colour's swatch, code and parts beside them.
  NewLayout(ClientLayout(), lmRow, 10, 10);
  // Each PushLayout has its PopLayout: one pair for the left column, one for each row inside it
  // and one for the right column. A missing PopLayout would put later controls inside the wrong
  // row.
  PushLayout();
  NewSubLayout(lmColumn, 0, 2);
  for (int row = 0; row < kPaletteSize / 8; ++row) {
    PushLayout();
    NewSubLayout(lmRow, 0, 2);
    for (int i = row * 8; i < row * 8 + 8; ++i) {
      palette_[i] = AddSwatchButton(kColorPalette[i], 22);
      palette_[i]->OnPress = [this, i] { SetColor(kColorPalette[i]); };
    }
    PopLayout();
  }
  AddLabel(kCustomColorsCaption, "", tsVertAlignCenter | tsHorizAlignLeft);
  for (int row = 0; row < kCustomColorSlots / 8; ++row) {
    PushLayout();
    NewSubLayout(lmRow, 0, 2);
    for (int i = row * 8; i < row * 8 + 8; ++i) {
      customButtons_[i] = AddSwatchButton(custom_[i], 22);
      // Pressing a slot both takes its colour and makes it the slot that RememberColor writes
      // next.
      customButtons_[i]->OnPress = [this, i] {
        SelectSlot(i);
        SetColor(custom_[i]);
      };
    }
    PopLayout();
  }
  AddButton(1, kRememberColorCaption, "", [this](TObject*) { RememberColor(); }, "", ckLeft);
  PopLayout();
  PushLayout();
  NewSubLayout(lmColumn, 0, 4);
  value_ = AddLabel("", "", tsVertAlignCenter | tsHorizAlignLeft);
  code_ = AddEdit(kColorCodeCaption, ckAbove);
  code_->OnChange = [this](TObject*) { CodeTyped(); };
  for (int i = 0; i < 3; ++i) {
    parts_[i] = AddSpinEdit(kColorPartCaptions[i], ckAbove);
    parts_[i]->MinValue = 0;
    parts_[i]->MaxValue = 255;
    parts_[i]->OnChange = [this](TObject*) { PartChanged(); };
  }
  PopLayout();
  SetCurrentLayout(saved);
  // These two come last because they write to the buttons, the code field and the part editors,
  // whose pointers are set only above.
  SelectSlot(0);
  SetColor(color_);
}

void TKxColorDialog::SetColor(platform::TColor color) { ShowColor(color, nullptr); }

// The source is the control the user is typing in, or null. It is skipped in the refresh, so its
// text is not rewritten during typing.
void TKxColorDialog::ShowColor(platform::TColor color, const void* source) {
  color_ = color;
  for (TColorButton* button : palette_) {
    // Only the low 24 bits are compared, so a colour with a non-zero top byte can still match a
    // palette entry.
    const bool chosen = (button->Color() & 0xFFFFFF) == (color & 0xFFFFFF);
    button->SetFrameWidth(chosen ? 3 : 1);
    button->SetFrameColor1(chosen ? platform::TColor(0x0000FF) : platform::TColor(0x808080));
  }
  value_->Text().SetText(ColorText(color));
  value_->SetColor(color);
  // While this is set, CodeTyped and PartChanged return at once. It is cleared on an error as
  // well, otherwise the dialog would ignore later input.
  showing_ = true;
  try {
    // Eight digits are used when the top byte is not zero, so that reading the code back gives the
    // same colour. The parts below start at the lowest byte: 0x0080FF is shown as 255, 128 and 0.
    if (source != code_) code_->SetTextSilently("$" + UpperHex(color, (color & 0xFF000000) ? 8 : 6));
    for (int i = 0; i < 3; ++i)
      if (source != parts_[i]) parts_[i]->SetValueSilently((color >> (8 * i)) & 0xFF);
  } catch (...) {
    showing_ = false;
    throw;
  }
  showing_ = false;
}

void TKxColorDialog::CodeTyped() {
  platform::TColor color = 0;
  // Text that is not a valid code is left in the field and the last colour stays. Short codes
  // count, so typing $8 on the way to $808080 already sets the colour 8.
  if (showing_ || !ParseColorCode(code_->Text().Text(), color)) return;
  ShowColor(color, code_);
}

void TKxColorDialog::PartChanged() {
  if (showing_) return;
  // The parts cover three bytes only, so the top byte is carried over from the current colour.
  // Parts 255, 128 and 0 with a zero top byte give 0x0080FF.
  platform::TColor color = color_ & static_cast<platform::TColor>(0xFF000000);
  for (int i = 0; i < 3; ++i) color |= (static_cast<int32_t>(parts_[i]->Value()) & 0xFF) << (8 * i);
  // With no source named, the edited part is rewritten too and shows the byte that was actually
  // used.
  ShowColor(color, nullptr);
}

void TKxColorDialog::SelectSlot(int slot) {
  // Ignoring a bad index keeps slot_ usable as an array index in RememberColor.
  if (slot < 0 || slot >= kCustomColorSlots) return;
  slot_ = slot;
  for (int i = 0; i < kCustomColorSlots; ++i) {
    customButtons_[i]->SetFrameWidth(i == slot_ ? 3 : 1);
    customButtons_[i]->SetFrameColor1(i == slot_ ? platform::clBlack : platform::TColor(0x808080));
  }
}

void TKxColorDialog::RememberColor() {
  custom_[slot_] = color_;
  customButtons_[slot_]->SetColor(color_);
  // Moves on to the next slot and from the last one back to the first, so repeated presses fill
  // the slots in turn and then overwrite the oldest.
  SelectSlot((slot_ + 1) % kCustomColorSlots);
}

void TKxColorDialog::SetCustomColors(const std::vector<std::string>& lines) {
  // Lines of another form are skipped and their slots keep their colour; if a slot occurs twice,
  // the later line wins. ColorB=8000FF puts 0x8000FF into slot 1. The length test guarantees that
  // positions 5 to 7 exist.
  for (const std::string& line : lines) {
    // "Color" + one letter + "=" + the value.
    if (line.size() < 8 || line.compare(0, 5, "Color") != 0 || line[6] != '=') continue;
    const int slot = line[5] - 'A';
    platform::TColor color = 0;
    // The "$" is refused here because ParseColorCode would accept it, while these lines carry bare
    // digits.
    if (slot < 0 || slot >= kCustomColorSlots || line[7] == '$' || !ParseColorCode(std::string_view(line).substr(7), color))
      continue;
    custom_[slot] = color;
    customButtons_[slot]->SetColor(color);
  }
}

std::vector<std::string> TKxColorDialog::CustomColors() const {
  // Writes one line per slot in the form SetCustomColors reads, with eight digits where the top
  // byte is set, so a later run restores the same colours.
  std::vector<std::string> lines;
  for (int i = 0; i < kCustomColorSlots; ++i)
    lines.push_back("Color" + std::string(1, static_cast<char>('A' + i)) + "=" +
                    UpperHex(custom_[i], (custom_[i] & 0xFF000000) ? 8 : 6));
  return lines;
}

// ---- TKxFontDialog

TKxFontDialog::TKxFontDialog(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kFontDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("font");
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientLayout(), lmColumn, 10, 6);
  name_ = AddComboBox(kFontNameCaption, ckAbove, nullptr);
  name_->SetEditable(true);
  for (const char* name : kFontNames) name_->AddItem(name, "", 0);
  size_ = AddSpinEdit(kFontSizeCaption, ckLeft);
  // The same range that GetFont clamps to; change both together.
  size_->MinValue = 1;
  size_->MaxValue = 200;
  for (int i = 0; i < 3; ++i) styles_[i] = AddCheckBox(kFontStyleCaptions[i], nullptr);
  PushLayout();
  NewSubLayout(lmRow, 0, -1);
  AddLabel(kFontColorCaption, "", tsVertAlignCenter | tsHorizAlignLeft);
  color_ = AddControl<TColorButton>();
  color_->SetWidthSizing(kSizingFixed);
  color_->SetLayoutWidth(60);
  color_->OnPress = [this] {
    // A local copy is edited, and the button changes only when the nested dialog is confirmed.
    platform::TColor color = color_->Color();
    if (RunColorDialog(color_, color)) color_->SetColor(color);
  };
  PopLayout();
  SetCurrentLayout(saved);
  AssignActiveControl(name_);
}

void TKxFontDialog::SetFont(const platform::TFont& font) {
  // Keeps the whole font, so properties without a control here come back unchanged from GetFont.
  font_.Assign(font);
  if (TKxComboItem* item = name_->FindByText(font.Name())) name_->SetSelectedItem(item);
  else name_->Text().SetText(font.Name());
  size_->SetValueSilently(font.Size());
  for (int i = 0; i < 3; ++i) styles_[i]->SetChecked((font.Style() & kFontStyleBits[i]) != 0);
  color_->SetColor(font.Color());
}

platform::TFont TKxFontDialog::GetFont() const {
  platform::TFont font(font_);
  const std::string name = name_->GetText();
  // An emptied name field keeps the name the font came with.
  if (!name.empty()) font.SetName(name);
  // A size of 250 becomes 200, and 0 becomes 1.
  font.SetSize(std::clamp(static_cast<int>(size_->Value()), 1, 200));
  // Clears only the three bits that have check boxes; any other style bit of the given font passes
  // through.
  auto style = static_cast<platform::TFontStyles>(font.Style() &
                                                  ~(platform::fsBold | platform::fsItalic | platform::fsUnderline));
  for (int i = 0; i < 3; ++i)
    if (styles_[i]->Checked()) style |= kFontStyleBits[i];
  font.SetStyle(style);
  font.SetColor(color_->Color());
  return font;
}

bool RunColorDialog(platform::TControl* anchor, platform::TColor& color, std::vector<std::string>* customColors) {
  TAnchoredDialog<TKxColorDialog> call(anchor);
  call.dialog->SetColor(color);
  if (customColors) call.dialog->SetCustomColors(*customColors);
  // On cancel neither argument is written, so colours remembered during this run are dropped along
  // with the choice.
  if (!call.dialog->Execute()) return false;
  color = call.dialog->Color();
  if (customColors) *customColors = call.dialog->CustomColors();
  return true;
}

bool RunFontDialog(platform::TControl* anchor, platform::TFont& font) {
  TAnchoredDialog<TKxFontDialog> call(anchor);
  call.dialog->SetFont(font);
  // The caller's font is assigned only after confirmation, and a cancelled dialog leaves it
  // untouched.
  if (!call.dialog->Execute()) return false;
  font.Assign(call.dialog->GetFont());
  return true;
}

}  // namespace kx
