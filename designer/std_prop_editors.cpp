/*
 * Builds the editing controls that show and change single properties, in list form and in toolbar
 * form, for strings, text alignment, fonts, booleans, integers, enumerations, colours and images.
 * Data runs both ways: ShowValue copies the property's Value into the control, and a control event
 * writes the user's choice back and then calls NotifyChange. Many of the controls raise the same
 * events when code changes them, so handlers are taken off, or silent setters used, while a value
 * is being shown. The editors look their property up again on each call and do nothing while none
 * of the right kind is attached. In the toolbar editors UpdateEnabled greys the control, and some
 * also blank it, without touching the property.
 */
#include "designer/std_prop_editors.h"

#include <cmath>
#include <utility>

#include "controls/form_builder.h"
#include "controls/kx_form.h"
#include "controls/layout.h"
#include "controls/kx_panel.h"
#include "controls/kx_tool_bar.h"
#include "designdialogs/image_selector.h"
#include "foundation/conversion.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace kx::props {

namespace {

constexpr std::string_view kEditorLogChannel = "StdProps";
constexpr TTextStyle kStringEditStyle = tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis;

// Takes a handler off its slot for a scope and puts it back, also on error.
template <class F>
class TUnhooked {
 public:
  // A moved-from slot need not be empty, so it is cleared explicitly. A handler assigned to the
  // slot during the scope is lost, because the destructor puts the saved one back over it.
  explicit TUnhooked(F& slot) : slot_(slot), saved_(std::move(slot)) { slot_ = nullptr; }
  ~TUnhooked() { slot_ = std::move(saved_); }
  // A copy would restore the slot a second time, with a handler that may be outdated by then.
  TUnhooked(const TUnhooked&) = delete;
  TUnhooked& operator=(const TUnhooked&) = delete;

 private:
  // Held by reference, so the control that owns the slot must outlive the scope.
  F& slot_;
  F saved_;
};

// The property of the kind an editor shows; null without one (a detached editor does nothing).
template <class P>
P* PropOf(const TComPropEditor& editor) {
  // A property of another kind gives null just like a missing one, so callers need a single check.
  return dynamic_cast<P*>(editor.Prop);
}

// Stores the user's value into the property's field and tells the property.
template <class P, class V>
void Commit(TComPropEditor& editor, V&& value) {
  // The field is written before the notification, so whoever reacts to NotifyChange already reads
  // the new value. There is no comparison with the old value; a caller that wants to skip
  // unchanged input has to compare first.
  if (P* prop = PropOf<P>(editor)) {
    prop->Value = std::forward<V>(value);
    editor.NotifyChange();
  }
}

// The integer field of the two integer kinds (font sizes and integers with their enumerations).
int32_t* IntegerField(TComPropCustom* prop) {
  // Returns a pointer into the property itself, so writing through it changes the property, and it
  // is valid only as long as the property lives. Null for any other kind and for a null property.
  if (auto* size = dynamic_cast<TCPropFontSize*>(prop)) return &size->Value;
  if (auto* integer = dynamic_cast<TCPropInteger*>(prop)) return &integer->Value;
  return nullptr;
}

void SetListHeight(platform::TControl& control) { control.SetBounds(control.Left(), control.Top(), control.Width(), kListEditorHeight); }

// An empty hint also switches hint display off, so passing "" is the way to have no hint at all.
void SetHintText(platform::TControl& control, std::string_view hint) {
  control.SetHint(hint);
  control.SetShowHint(!hint.empty());
}

TKxEdit* MakeStringEdit(TComPropEditor& owner) {
  auto* edit = new TKxEdit(&owner);
  edit->Text().SetTextStyle(kStringEditStyle);
  return edit;
}

// Replaces the text without running the edit-end handler, which would otherwise take the shown
// text for user input and could commit it.
void ShowText(TKxEdit& edit, std::string_view text) {
  TUnhooked<TEditEndEvent> unhook(edit.Text().OnEditEnd);
  edit.SetTextSilently(text);
}

// ---- spin edits

TKxSpinEdit* MakeSpin(TComPropEditor& owner) {
  auto* spin = new TKxSpinEdit(&owner);
  // The preferred height may come out as zero or less; the lower bound of 1 keeps the control from
  // collapsing.
  spin->SetBounds(0, 0, spin->Width(), std::max(1, spin->GetPreferredSize().cy));
  SetHintText(*spin, "");
  spin->OnChange = [&owner, spin](TObject*) {
    // The spin value is fractional while the field is an integer: the fraction is cut toward zero,
    // so 2.9 gives 2 and -2.9 gives -2. The field is looked up at each change, because the
    // property is not known when the spin is made.
    if (int32_t* field = IntegerField(owner.Prop)) {
      *field = static_cast<int32_t>(std::trunc(spin->Value()));
      owner.NotifyChange();
    }
  };
  return spin;
}

// Serves both integer kinds through IntegerField. The silent setter keeps OnChange from writing
// the shown value straight back.
void ShowSpin(TComPropEditor& owner, TKxSpinEdit& spin) {
  if (const int32_t* field = IntegerField(owner.Prop)) spin.SetValueSilently(*field);
}

// ---- enumerations

void ShowEnum(TComPropEditor& owner, TKxComboBox& combo) {
  auto* prop = PropOf<TCPropEnum>(owner);
  if (!prop) return;
  // Both filling the combo and selecting in it can raise OnChange, so the handler stays off until
  // the function returns.
  TUnhooked<TKxPanelNotify> unhook(combo.OnChange);
  // The items are taken from the property only while the combo is empty; later calls just move the
  // selection. Each item carries the enumeration value as its data, and selection goes by that
  // data, not by position or caption.
  if (combo.GetCount() == 0)
    for (const TPropEnumRec& rec : prop->Items) combo.AddItem(rec.Caption, rec.Image, rec.Value);
  combo.SelectByData(prop->Value);
}

void HookEnum(TComPropEditor& owner, TKxComboBox& combo) {
  combo.OnChange = [&owner, &combo](TObject*) {
    // Without a selected item there is no value to store, so the property keeps its old one.
    if (TKxComboItem* item = combo.SelectedItem()) Commit<TCPropEnum>(owner, static_cast<int32_t>(item->IntData));
  };
}

// ---- font combos

void HookFont(TComPropEditor& owner, TFontCombobox& combo) {
  // The combo's text itself is the font name to store, so no item data is involved.
  combo.OnChange = [&owner, &combo](TObject*) { Commit<TCPropTextFont>(owner, combo.GetText()); };
}

void ShowFont(TComPropEditor& owner, TFontCombobox& combo) {
  auto* prop = PropOf<TCPropTextFont>(owner);
  if (!prop) return;
  TUnhooked<TKxPanelNotify> unhook(combo.OnChange);
  // Selecting by text could raise OnChange and commit the name that is only being shown.
  combo.SelectByText(prop->Value);
}

}  // namespace

// ---- the editors each kind makes

TComPropEditor* TCPropString::CreateListEditor() { return new TStringListEditor(); }
TComPropEditor* TCPropString::CreateToolbarEditor() { return new TStringTBEditor(); }
TComPropEditor* TCPropTextAlign::CreateListEditor() { return new TTextAlignListEditor(); }
TComPropEditor* TCPropTextAlign::CreateToolbarEditor() { return new TTextAlignTBEditor(); }
TComPropEditor* TCPropTextFont::CreateListEditor() { return new TTextFontListEditor(); }
TComPropEditor* TCPropTextFont::CreateToolbarEditor() { return new TTextFontTBEditor(); }
TComPropEditor* TCPropBoolean::CreateListEditor() { return new TBooleanListEditor(); }
TComPropEditor* TCPropBoolean::CreateToolbarEditor() { return new TBooleanTBEditor(); }
TComPropEditor* TCPropFontSize::CreateListEditor() { return new TFontSizeListEditor(); }
TComPropEditor* TCPropFontSize::CreateToolbarEditor() { return new TFontSizeTBEditor(); }
TComPropEditor* TCPropInteger::CreateListEditor() { return new TIntegerListEditor(); }
TComPropEditor* TCPropInteger::CreateToolbarEditor() { return new TIntegerTBEditor(); }
TComPropEditor* TCPropEnum::CreateListEditor() { return new TEnumListEditor(); }
TComPropEditor* TCPropEnum::CreateToolbarEditor() { return new TEnumTBEditor(); }
TComPropEditor* TCPropColor::CreateListEditor() { return new TColorListEditor(); }
TComPropEditor* TCPropColor::CreateToolbarEditor() { return new TColorTBEditor(); }
TComPropEditor* TCPropImage::CreateListEditor() { return new TImageListEditor(); }

// ---- string

TStringListEditor::TStringListEditor() : edit_(MakeStringEdit(*this)) {
  SetListHeight(*edit_);
  edit_->Text().OnEditEnd = [this](TObject*, uint32_t& flags) {
    auto* prop = PropOf<TCPropString>(*this);
    // Commits only an accepted text that differs from the stored one: leaving "abc" as "abc" sends
    // no notification, and a cancelled edit leaves the property alone.
    if (prop && (flags & efAccept) && edit_->Text().Text() != prop->Value) Commit<TCPropString>(*this, edit_->Text().Text());
  };
}

void TStringListEditor::ShowValue() {
  if (auto* prop = PropOf<TCPropString>(*this)) ShowText(*edit_, prop->Value);
}

platform::TControl* TStringListEditor::GetControl() { return edit_; }

TStringTBEditor::TStringTBEditor() : edit_(MakeStringEdit(*this)) {
  edit_->Constraints().SetMinWidth(200);
  edit_->Constraints().SetMinHeight(25);
  edit_->SetBounds(0, 0, 200, 25);
  SetHintText(*edit_, kStringTBHint);
  // Acceptance asked (leaving the field, Enter) commits even an unchanged text; the container clears
  // efAccept for an unchanged text but keeps the caller's bit 1.
  edit_->Text().OnEditEnd = [this](TObject*, uint32_t& flags) {
    if (flags & (efAccept | 1)) Commit<TCPropString>(*this, edit_->Text().Text());
  };
}

void TStringTBEditor::ShowValue() {
  if (auto* prop = PropOf<TCPropString>(*this)) ShowText(*edit_, prop->Value);
}

void TStringTBEditor::UpdateEnabled() {
  if (!Prop) return;
  const bool enabled = IsEnabled();
  // A disabled field is blanked on screen only. ShowText bypasses the edit-end handler, so the
  // empty text does not reach the property, and the stored text returns with the next ShowValue.
  if (!enabled) ShowText(*edit_, "");
  edit_->SetEnabled(enabled);
}

platform::TControl* TStringTBEditor::GetControl() { return edit_; }

// ---- text alignment

TTextAlignListEditor::TTextAlignListEditor() : combo_(new TKxComboBox(this)) {
  SetListHeight(*combo_);
  // Item data is the position index plus one, so index 4 is stored as 5. The change handler
  // subtracts the one and ShowValue adds it; all three places have to agree.
  for (int32_t i = 0; i < kTextAlignPositions; ++i) combo_->AddItem("", TextAlignImage(i), i + 1);
  combo_->OnChange = [this](TObject*) {
    if (TKxComboItem* item = combo_->SelectedItem())
      Commit<TCPropTextAlign>(*this, TextAlignOfIndex(static_cast<int32_t>(item->IntData) - 1));
  };
}

void TTextAlignListEditor::ShowValue() {
  auto* prop = PropOf<TCPropTextAlign>(*this);
  if (!prop) return;
  TUnhooked<TKxPanelNotify> unhook(combo_->OnChange);
  // IndexOfTextAlign gives a zero-based index, shifted by one to match the item data set in the
  // constructor.
  combo_->SelectByData(IndexOfTextAlign(prop->Value) + 1);
}

platform::TControl* TTextAlignListEditor::GetControl() { return combo_; }

TTextAlignTBEditor::TTextAlignTBEditor() : button_(new TKxComboButton(this)) {
  ApplyToolButtonLook(*button_, kTBButtonSide);
  SetHintText(*button_, kTextAlignTBHint);
  // The grid lives in the button's drop-down panel and fills it.
  TKxCtlPopupPanel& popup = button_->DropDownPanel();
  popup.SetBounds(0, 0, 100, 100);
  grid_ = new TKxSimpleGrid(&popup);
  grid_->SetOptions(grid_->Options() | kpoNoFrame);
  grid_->SetFrameWidth(0);
  grid_->SetDrawLines(false);
  grid_->SetParent(&popup);
  grid_->SetAlign(platform::alClient);
  grid_->SetColumnCount(3);
  grid_->SetRowCount(3);
  // Integer division gives rows of 33, so three rows take 99 of the panel's 100 units and fit
  // without overflow.
  grid_->SetRowHeight(100 / 3);
  // Positions run row by row: index 5 lands in column 5 % 3 = 2 and row 5 / 3 = 1. CellClicked
  // reverses this with row * 3 + column, 1 * 3 + 2 = 5, so both formulas must change together.
  for (int32_t i = 0; i < kTextAlignPositions; ++i) grid_->SetCell(i % 3, i / 3, new TIconCell(TextAlignImage(i), i));
  grid_->OnCellClick = [this](TKxSimpleGrid&, int32_t column, int32_t row) { CellClicked(column, row); };
}

void TTextAlignTBEditor::CellClicked(int32_t column, int32_t row) {
  // The popup closes first, before the commit notifies others. ShowValue afterwards brings the
  // button's picture and the current cell in line with what the property now holds.
  button_->CloseUp();
  if (!PropOf<TCPropTextAlign>(*this)) return;
  Commit<TCPropTextAlign>(*this, TextAlignOfIndex(row * 3 + column));
  ShowValue();
}

void TTextAlignTBEditor::ShowValue() {
  auto* prop = PropOf<TCPropTextAlign>(*this);
  if (!prop) return;
  const int32_t index = IndexOfTextAlign(prop->Value);
  button_->Image().SetImageAddr(TextAlignImage(index));
  // Marks the current alignment in the grid, so the popup opens with it selected.
  grid_->SetCurrentCell({index % 3, index / 3});
}

void TTextAlignTBEditor::UpdateEnabled() {
  if (!Prop) return;
  button_->SetEnabled(IsEnabled());
}

platform::TControl* TTextAlignTBEditor::GetControl() { return button_; }

// ---- font name

TTextFontListEditor::TTextFontListEditor() : combo_(new TFontCombobox(this)) {
  SetListHeight(*combo_);
  // The font list is loaded before the handler is hooked, so filling the combo cannot commit a
  // font.
  combo_->LoadFonts();
  HookFont(*this, *combo_);
}

void TTextFontListEditor::ShowValue() { ShowFont(*this, *combo_); }

platform::TControl* TTextFontListEditor::GetControl() { return combo_; }

TTextFontTBEditor::TTextFontTBEditor() : combo_(new TFontCombobox(this)) {
  combo_->Constraints().SetMinWidth(200);
  combo_->SetBounds(0, 0, 200, combo_->Height());
  SetHintText(*combo_, kTextFontTBHint);
  combo_->LoadFonts();
  HookFont(*this, *combo_);
}

void TTextFontTBEditor::ShowValue() { ShowFont(*this, *combo_); }

// The handler has to be off before the selection is cleared, otherwise the cleared combo could
// commit an empty font name. It stays off while the editor is disabled. Enabling hooks it again
// but does not reselect the font; that is left to ShowValue.
void TTextFontTBEditor::UpdateEnabled() {
  if (!Prop) return;
  const bool enabled = IsEnabled();
  if (enabled) {
    HookFont(*this, *combo_);
  } else {
    combo_->OnChange = nullptr;
    combo_->SetSelectedItem(nullptr);
  }
  combo_->SetEnabled(enabled);
}

platform::TControl* TTextFontTBEditor::GetControl() { return combo_; }

// ---- boolean

TBooleanListEditor::TBooleanListEditor() : check_(new TKxCheckBox(this)) {
  check_->Text().SetText(" ");
  check_->OnChange = [this](TObject*) { Commit<TCPropBoolean>(*this, check_->Checked()); };
}

void TBooleanListEditor::ShowValue() {
  auto* prop = PropOf<TCPropBoolean>(*this);
  if (!prop) return;
  // Only a change by the user should commit, so the handler is off while the stored state is
  // shown.
  TUnhooked<TKxPanelNotify> unhook(check_->OnChange);
  check_->SetChecked(prop->Value);
}

platform::TControl* TBooleanListEditor::GetControl() { return check_; }

TBooleanTBEditor::TBooleanTBEditor() : button_(MakeToolButton(this, 0)) {
  button_->SetToggle(true);
  button_->OnClick = [this](TObject*) { Pressed(); };
}

// The toggle button's state after the click is the new value. ShowValue then reads the property
// back, so the button, its caption and its hint follow the property even if a listener changed it
// during the notification.
void TBooleanTBEditor::Pressed() {
  if (!PropOf<TCPropBoolean>(*this)) return;
  Commit<TCPropBoolean>(*this, button_->Down());
  ShowValue();
}

// Picture, text and hint all depend on the property, and the hint also on its current value, so
// this runs after each shown value and each enable change. A property captioned "Bold" without a
// picture shows "B"; with a picture the text is emptied.
void TBooleanTBEditor::UpdateLook() {
  auto* prop = PropOf<TCPropBoolean>(*this);
  if (!prop) return;
  button_->Image().SetImageAddr(prop->ButtonImage());
  // Without its picture the button would be a blank square: it shows the caption's first letter.
  const std::string caption = prop->GetCaption();
  button_->Text().SetText(button_->Image().IsEmpty() && !caption.empty() ? caption.substr(0, 1) : std::string());
  SetHintText(*button_, Format("%s: %s", {prop->GetCaption(), prop->Value ? kBooleanOnText : kBooleanOffText}));
}

void TBooleanTBEditor::ShowValue() {
  auto* prop = PropOf<TCPropBoolean>(*this);
  if (!prop) return;
  {
    TUnhooked<TKxPanelNotify> unhook(button_->OnDownChange);
    button_->SetDown(prop->Value);
  }
  UpdateLook();
}

void TBooleanTBEditor::UpdateEnabled() {
  if (!Prop) return;
  button_->SetEnabled(IsEnabled());
  UpdateLook();
}

platform::TControl* TBooleanTBEditor::GetControl() { return button_; }

// ---- integers

TIntegerListEditor::TIntegerListEditor() : spin_(MakeSpin(*this)) {}
void TIntegerListEditor::ShowValue() { ShowSpin(*this, *spin_); }
platform::TControl* TIntegerListEditor::GetControl() { return spin_; }

TIntegerTBEditor::TIntegerTBEditor() : spin_(MakeSpin(*this)) {
  spin_->Constraints().SetMinWidth(100);
  spin_->Constraints().SetMinHeight(25);
  // The spin's own height is kept when it exceeds 25, so a larger preferred size is not cut off.
  spin_->SetBounds(0, 0, 100, std::max(25, spin_->Height()));
}
void TIntegerTBEditor::ShowValue() { ShowSpin(*this, *spin_); }
void TIntegerTBEditor::UpdateEnabled() {
  if (!Prop) return;
  spin_->SetEnabled(IsEnabled());
}
platform::TControl* TIntegerTBEditor::GetControl() { return spin_; }

// ---- font size on the toolbar

TFontSizeTBEditor::TFontSizeTBEditor() : combo_(new TKxComboBox(this)) {
  combo_->Constraints().SetMinWidth(50);
  combo_->SetBounds(0, 0, 50, combo_->Height());
  SetHintText(*combo_, kFontSizeTBHint);
  combo_->SetEditable(true);
  combo_->Clear();
  // Each item has the size both as its text and as its data; ComboChanged reads the text, so a
  // picked size and a typed one take the same path.
  for (int32_t size : kFontSizes) combo_->AddItem(std::to_string(size), "", size);
  Hook(true);
}

// Two events lead to a commit: OnChange, and the end of an edit that was accepted. Both are
// switched together, since leaving either on while code changes the combo could commit a value
// nobody entered.
void TFontSizeTBEditor::Hook(bool on) {
  if (!on) {
    combo_->OnChange = nullptr;
    combo_->Text().OnEditEnd = nullptr;
    return;
  }
  combo_->OnChange = [this](TObject*) { ComboChanged(); };
  combo_->Text().OnEditEnd = [this](TObject*, uint32_t& flags) {
    if (flags & efAccept) ComboChanged();
  };
}

void TFontSizeTBEditor::ComboChanged() {
  auto* prop = PropOf<TCPropFontSize>(*this);
  if (!prop) return;
  // The text is converted before Commit is entered, so input such as "abc" that StrToInt rejects
  // never reaches the property. The error is logged, not passed on.
  try {
    Commit<TCPropFontSize>(*this, StrToInt(combo_->GetText()));
  } catch (const std::exception& e) {
    // Not a size (or the write failed): the value comes back into the combo.
    TSysLog::WriteTo(kEditorLogChannel, e.what());
    ShowValue();
  }
}

void TFontSizeTBEditor::ShowValue() {
  auto* prop = PropOf<TCPropFontSize>(*this);
  if (!prop) return;
  Hook(false);
  try {
    combo_->Text().SetText(std::to_string(prop->Value));
    // Shown text is not a user edit; clearing the mark keeps a later edit end from treating it as
    // one.
    combo_->Text().ClearEdited();
  } catch (...) {
    // The handlers must come back on the error path too, or the combo would go on accepting input
    // without storing it.
    Hook(true);
    throw;
  }
  Hook(true);
}

void TFontSizeTBEditor::UpdateEnabled() {
  if (!Prop) return;
  // The handlers are off while the enabled state changes, so a side effect of that change cannot
  // commit a size.
  Hook(false);
  combo_->SetEnabled(IsEnabled());
  Hook(true);
}

platform::TControl* TFontSizeTBEditor::GetControl() { return combo_; }

// ---- enumeration

TEnumListEditor::TEnumListEditor() : combo_(new TColorCombo(this)) {
  SetListHeight(*combo_);
  HookEnum(*this, *combo_);
}
void TEnumListEditor::ShowValue() { ShowEnum(*this, *combo_); }
platform::TControl* TEnumListEditor::GetControl() { return combo_; }

TEnumTBEditor::TEnumTBEditor() : combo_(new TKxComboBox(this)) {
  combo_->Constraints().SetMinWidth(200);
  combo_->SetBounds(0, 0, 200, combo_->Height());
  SetHintText(*combo_, "");
  HookEnum(*this, *combo_);
}
void TEnumTBEditor::ShowValue() { ShowEnum(*this, *combo_); }
void TEnumTBEditor::UpdateEnabled() {
  if (!Prop) return;
  combo_->SetEnabled(IsEnabled());
}
platform::TControl* TEnumTBEditor::GetControl() { return combo_; }

// ---- colour

TColorListEditor::TColorListEditor() : combo_(new TColorCombo(this)) {
  SetListHeight(*combo_);
  combo_->SetButtonShown(true);
  // Makes room for a second button on the right; the colour dialog's button takes index 1.
  combo_->SetRightButtonCount(2);
  choose_ = combo_->AddButton(kSideRight, 1);
  choose_->Image().SetImageAddr("new");
  SetHintText(*choose_, kChooseColorHint);
  choose_->OnClick = [this](TObject*) { ChooseColor(); };
  combo_->OnChange = [this](TObject*) {
    if (TKxComboItem* item = combo_->SelectedItem()) Commit<TCPropColor>(*this, static_cast<platform::TColor>(item->IntData));
  };
  // Comes last in the constructor: LoadColors takes the change handler off and puts it back, so
  // filling the combo commits nothing.
  LoadColors();
}

// Rebuilds the combo from the user's stored colours or, without them, from the defaults. The text
// form of the list is kept in list_ for the colour dialog. Clearing the combo drops the selection
// and any extra colour added by ShowValue, so a caller with a property attached has to show the
// value again.
void TColorListEditor::LoadColors() {
  std::vector<platform::TColor> colors;
  list_ = LoadUserColorsOrDefault(kDefaultUserColors, colors);
  TUnhooked<TKxPanelNotify> unhook(combo_->OnChange);
  combo_->Clear();
  for (platform::TColor color : colors) combo_->AddColor(color);
}

void TColorListEditor::ShowValue() {
  auto* prop = PropOf<TCPropColor>(*this);
  if (!prop) return;
  TUnhooked<TKxPanelNotify> unhook(combo_->OnChange);
  TKxComboItem* found = nullptr;
  for (int32_t i = 0; i < combo_->GetCount() && !found; ++i)
    if (combo_->GetItem(i)->IntData == prop->Value) found = combo_->GetItem(i);
  // A colour outside the list shows as an extra item; the user list stays as it is.
  if (!found) found = combo_->AddColor(prop->Value);
  // An added colour stays in the combo until the next LoadColors, so showing the same colour again
  // finds that item and adds no duplicate.
  combo_->SetSelectedItem(found);
}

void TColorListEditor::ChooseColor() {
  if (!PropOf<TCPropColor>(*this)) return;
  // The dialog works on copies of the colour and the list, so a cancel leaves the property, list_
  // and the stored colours unchanged.
  platform::TColor color = static_cast<platform::TColor>(combo_->GetSelectedData());
  std::string list = list_;
  if (!UserColorDialog()(combo_, color, list)) return;
  // The order matters: the list is written first so that LoadColors reads the new one, and
  // ShowValue comes last because the reload dropped the selection.
  WriteUserColors(list);
  LoadColors();
  Commit<TCPropColor>(*this, color);
  ShowValue();
}

platform::TControl* TColorListEditor::GetControl() { return combo_; }

TColorTBEditor::TColorTBEditor() : button_(new TColorButton(this)) {
  ApplyToolButtonLook(*button_, kTBButtonSide);
  button_->OnColorChange = [this](TColorButton& sender) { Commit<TCPropColor>(*this, sender.Color()); };
}

void TColorTBEditor::ShowValue() {
  auto* prop = PropOf<TCPropColor>(*this);
  if (!prop) return;
  button_->SetColorSilently(prop->Value);
  // The hint joins category and caption with a backslash, for example "Text\Colour".
  SetHintText(*button_, prop->Category + "\\" + prop->GetCaption());
}

void TColorTBEditor::UpdateEnabled() {
  if (!Prop) return;
  const bool enabled = IsEnabled();
  // Colour 0 is only displayed for a disabled button; it is set silently, so the property keeps
  // its own colour until the next ShowValue.
  if (!enabled) button_->SetColorSilently(0);
  button_->SetEnabled(enabled);
}

platform::TControl* TColorTBEditor::GetControl() { return button_; }

// ---- image

TImageSelectDialog::TImageSelectDialog(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kImageSelectCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("image");
  // The dialog's current layout is put back at the end, so controls added later do not land in
  // this column.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientLayout(), lmColumn, 10, 2);
  selector_ = AddControl<TKxImageSelector>();
  selector_->SetLayoutWidth(160);
  selector_->SetLayoutHeight(160);
  SetCurrentLayout(saved);
}

void TImageSelectDialog::SetImage(const TKxImage* image) { selector_->SetImage(image); }

// The caller owns the returned image.
std::unique_ptr<TKxImage> TImageSelectDialog::GetImage() const { return selector_->GetImage(); }

namespace {

// The container of the form that holds the control, else the main form.
platform::TWinControl* DialogParentOf(platform::TControl* control) {
  // The walk starts at the control itself and goes up. A form without a parent of its own is
  // passed over, so the result is the container of an embedded form; failing that it is the main
  // form, or null without an application object.
  for (platform::TControl* c = control; c; c = c->Parent())
    if (auto* form = dynamic_cast<TKxCustomForm*>(c); form && form->Parent()) return form->Parent();
  return platform::Application ? platform::Application->MainForm() : nullptr;
}

}  // namespace

// Returns true only when the dialog ended with acceptance; after a cancel the result argument is
// untouched. The image may be null, as it is for a property without a picture.
bool RunImageSelectDialog(platform::TControl* anchor, const TKxImage* image, std::unique_ptr<TKxImage>& result) {
  auto* dialog = new TImageSelectDialog(nullptr);
  // The dialog has no owner to free it, so this guard does so on each way out, including the early
  // return and exceptions.
  struct TFree {
    TImageSelectDialog* dialog;
    ~TFree() { dialog->Free(); }
  } freeAtEnd{dialog};
  dialog->SetParent(DialogParentOf(anchor));
  if (anchor) dialog->SetPlacementAnchor(anchor);
  dialog->SetImage(image);
  if (!dialog->Execute()) return false;
  result = dialog->GetImage();
  return true;
}

// Hands out a reference to one shared runner, so assigning to it changes how all later image
// choices are run.
TImageSelectRunner& ImageSelectRunner() {
  static TImageSelectRunner runner = &RunImageSelectDialog;
  return runner;
}

TImageListEditor::TImageListEditor() : data_(new TKxData(this)) {
  SetListHeight(*data_);
  // The field only displays the picture; changes go through its two buttons.
  data_->SetOptions(data_->Options() | kpoReadOnly);
  data_->SetRightButtonCount(2);
  TKxButton* choose = data_->AddButton(kSideRight, 0);
  choose->Image().SetImageAddr("view");
  SetHintText(*choose, kChooseImageHint);
  choose->OnClick = [this](TObject*) { ChooseImage(); };
  TKxButton* clear = data_->AddButton(kSideRight, 1);
  clear->Image().SetImageAddr("eraser");
  SetHintText(*clear, kClearImageHint);
  clear->OnClick = [this](TObject*) { ClearImage(); };
  data_->SetButtonShown(true);
}

void TImageListEditor::ShowValue() {
  auto* prop = PropOf<TCPropImage>(*this);
  if (!prop) return;
  // The control gets a clone, so the property's own image object is not shared with it. A property
  // without an image empties the display.
  data_->Image().SetImage(prop->Value ? prop->Value->Clone() : nullptr);
}

void TImageListEditor::ChooseImage() {
  auto* prop = PropOf<TCPropImage>(*this);
  if (!prop) return;
  std::unique_ptr<TKxImage> chosen;
  // The runner is fetched at each click, so a replacement takes effect at once. On a cancel the
  // function ends here, with neither a change nor a notification.
  if (!ImageSelectRunner()(data_->GetSideButton(kSideRight, 0), prop->Value.get(), chosen)) return;
  prop->Value = std::move(chosen);
  // The chosen image may be null even after acceptance; the property is then empty and so is the
  // display.
  data_->Image().SetImage(prop->Value ? prop->Value->Clone() : nullptr);
  NotifyChange();
}

void TImageListEditor::ClearImage() {
  auto* prop = PropOf<TCPropImage>(*this);
  if (!prop) return;
  // Clearing notifies even if the property held no image.
  prop->Value.reset();
  data_->Image().SetImage(nullptr);
  NotifyChange();
}

platform::TControl* TImageListEditor::GetControl() { return data_; }

}  // namespace kx::props
