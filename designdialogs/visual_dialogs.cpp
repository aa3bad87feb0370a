#include "designdialogs/visual_dialogs.h"

#include <algorithm>

#include "controls/form_builder.h"
#include "controls/layout.h"
#include "designdialogs/visual_selectors.h"
#include "foundation/format.h"
#include "scenario/client_application.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {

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
constexpr platform::TFontStyles kFontStyleBits[3] = {platform::fsBold, platform::fsItalic, platform::fsUnderline};
const char* const kFontNames[] = {"Arial", "Courier New", "MS Sans Serif", "Tahoma", "Times New Roman",
                                  "Verdana"};

std::string ColorText(platform::TColor color) {
  return Format("$%.6x", {static_cast<int32_t>(color & 0xFFFFFF)});
}

platform::TWinControl* VisualDialogsParent() {
  TClientApplication* app = ClientApplication();
  if (app && app->GetDesktop()) return app->GetDesktop();
  return platform::Application ? platform::Application->MainForm() : nullptr;
}

template <class T>
struct TOwnedDialog {
  T* dialog = new T(nullptr);
  explicit TOwnedDialog(platform::TControl* anchor) {
    dialog->SetParent(VisualDialogsParent());
    if (anchor) dialog->SetPlacementAnchor(anchor);
  }
  ~TOwnedDialog() { dialog->Free(); }
};

}  // namespace

// ---- TKxColorDialog

TKxColorDialog::TKxColorDialog(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kColorDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("visualeditor");
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientLayout(), lmColumn, 10, 2);
  for (int row = 0; row < kPaletteSize / 8; ++row) {
    PushLayout();
    NewSubLayout(lmRow, 0, 2);
    for (int i = row * 8; i < row * 8 + 8; ++i) {
      TColorButton* button = AddControl<TColorButton>();
      button->SetWidthSizing(kSizingFixed);
      button->SetHeightSizing(kSizingFixed);
      button->SetLayoutWidth(22);
      button->SetLayoutHeight(22);
      button->SetColor(kColorPalette[i]);
      button->OnPress = [this, i] { SetColor(kColorPalette[i]); };
      palette_[i] = button;
    }
    PopLayout();
  }
  value_ = AddLabel("", "", tsVertAlignCenter | tsHorizAlignLeft);
  SetCurrentLayout(saved);
  SetColor(color_);
}

void TKxColorDialog::SetColor(platform::TColor color) {
  color_ = color;
  for (TColorButton* button : palette_) {
    const bool chosen = (button->Color() & 0xFFFFFF) == (color & 0xFFFFFF);
    button->SetFrameWidth(chosen ? 3 : 1);
    button->SetFrameColor1(chosen ? platform::TColor(0x0000FF) : platform::TColor(0x808080));
  }
  value_->Text().SetText(ColorText(color));
  value_->SetColor(color);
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
    platform::TColor color = color_->Color();
    if (RunColorDialog(color_, color)) color_->SetColor(color);
  };
  PopLayout();
  SetCurrentLayout(saved);
  AssignActiveControl(name_);
}

void TKxFontDialog::SetFont(const platform::TFont& font) {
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
  if (!name.empty()) font.SetName(name);
  font.SetSize(std::clamp(static_cast<int>(size_->Value()), 1, 200));
  auto style = static_cast<platform::TFontStyles>(font.Style() &
                                                  ~(platform::fsBold | platform::fsItalic | platform::fsUnderline));
  for (int i = 0; i < 3; ++i)
    if (styles_[i]->Checked()) style |= kFontStyleBits[i];
  font.SetStyle(style);
  font.SetColor(color_->Color());
  return font;
}

bool RunColorDialog(platform::TControl* anchor, platform::TColor& color) {
  TOwnedDialog<TKxColorDialog> call(anchor);
  call.dialog->SetColor(color);
  if (!call.dialog->Execute()) return false;
  color = call.dialog->Color();
  return true;
}

bool RunFontDialog(platform::TControl* anchor, platform::TFont& font) {
  TOwnedDialog<TKxFontDialog> call(anchor);
  call.dialog->SetFont(font);
  if (!call.dialog->Execute()) return false;
  font.Assign(call.dialog->GetFont());
  return true;
}

}  // namespace kx
