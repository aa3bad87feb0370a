/*
 * Supplies the property editing of Gantt trees: adapters that expose a chart's and a band's
 * settings as numbered or text entries, the pages and modal dialogs that edit them, and the plugin
 * and mapper that place a new tree. A band travels from the bands page through EditBand into the
 * band dialog, whose pages read it on loading and write it back on applying. The visual page and
 * the property grid work on the same band, linked by OnPropChanged and by a remembered look that
 * tells user edits from followed ones. RegisterGanttTreeDesign hooks the classes and the item
 * editor into the shared registries and may run repeatedly.
 */
#include "dataparts/dp_gantt_pages.h"

#include <algorithm>
#include <limits>

#include "controls/check_box.h"
#include "controls/group_box.h"
#include "controls/image_panel.h"
#include "controls/kx_edit.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/client_session.h"
#include "scenario/entity_session.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_base.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "controls/kx_tree.h"
#include "controls/spin_edit.h"
#include "dataparts/dp_gantt_tree.h"
#include "dataparts/gantt_panel.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "scenario/data_part.h"
#include "scenario/design_dialogs.h"
#include "scenario/designer_faces.h"
#include "foundation/sys_log.h"

namespace kx {

namespace {

constexpr std::string_view kBandCategory = "Полоска"_cp;
constexpr std::string_view kLabelCategory = "Подпись"_cp;
// Holds a backslash because LoadValues of the visual page joins category and caption with one, so
// the font rows get the path "Подпись\Шрифт\Имя" below the label rows.
constexpr std::string_view kFontCategory = "Подпись\\Шрифт"_cp;
constexpr std::string_view kVisualCategory = "Визуальные"_cp;

// One label placement: the caption shown to the user and the image that goes with it.
struct TLabelPlaceChoice {
  std::string_view Text, Image;
};
// The position in this table is the number kept in a band's LabelPlace: 0 left, 1 right, 2 inside.
// Reordering the rows changes the meaning of stored bands, and the loops and range checks below
// use the literal 3, so a new row needs them changed too.
constexpr TLabelPlaceChoice kLabelPlaceChoices[] = {
    {"Слева"_cp, "format-left"}, {"Справа"_cp, "format-right"}, {"Внутри по центру"_cp, "format-center"}};

// Reading a font property through this can itself change the band, since a missing font is created
// and handed to the label options.
platform::TFont& LabelFont(TGanttBand& band) {
  // A band's label options always have a font of their own; one made here if a caller took it away.
  if (!band.LabelOpts().Font()) band.LabelOpts().SetOwnedFont(std::make_unique<platform::TFont>());
  return *band.LabelOpts().Font();
}

// Touches one style bit and keeps the others: switching bold off on a bold italic font leaves it
// italic.
void SetFontStyleBit(platform::TFont& font, platform::TFontStyles bit, bool on) {
  font.SetStyle(on ? font.Style() | bit : font.Style() & ~bit);
}

}  // namespace

// ---- TCPropLabelPos

TCPropLabelPos::TCPropLabelPos(std::string_view id, std::string_view caption, std::string_view category) {
  Id = std::string(id);
  Caption = std::string(caption);
  Category = std::string(category);
  Image = "format-left";
  Kind = cpkChoice;
  // Each choice pairs the stored number with its text; the read-only list of the visual page finds
  // the text by that number.
  for (int32_t i = 0; i < 3; ++i) Choices.emplace_back(i, std::string(kLabelPlaceChoices[i].Text));
}

// A number outside 0 to 2 gives an empty name instead of reading past the table.
std::string_view TCPropLabelPos::ChoiceImage(int32_t value) {
  return value >= 0 && value < 3 ? kLabelPlaceChoices[value].Image : std::string_view();
}

// ---- TLabelPlaceListEditor

TLabelPlaceListEditor::TLabelPlaceListEditor(platform::TComponent* owner) : TKxComboBox(owner) {
  SetHeight(21);
  // Items are added in table order, so the item index equals the placement number; Value and
  // SetValue rely on this and convert nothing.
  for (int32_t i = 0; i < 3; ++i) AddItem(kLabelPlaceChoices[i].Text, kLabelPlaceChoices[i].Image, i);
}

int32_t TLabelPlaceListEditor::Value() const { return GetItemIndex(); }

// A number outside the table selects index -1, no item, so 3 leaves the combo empty rather than
// showing a wrong placement.
void TLabelPlaceListEditor::SetValue(int32_t value) { SetItemIndex(value >= 0 && value < 3 ? value : -1); }

// ---- TGanttTreePropAdapter

bool TGanttTreePropAdapter::Serves(const TObject& object) const {
  // Tests for the interface, not for a concrete class, so whatever object implements
  // IGanttChartOwner gets the chart colour entry.
  return dynamic_cast<const IGanttChartOwner*>(&object) != nullptr;
}

std::vector<TComPropCustom> TGanttTreePropAdapter::Entries() const {
  return {MakeComPropEntry(kGanttCurDateColorId, "Цвет полоски  текущей даты"_cp, kVisualCategory, "", cpkColor)};
}

// The reference cast throws std::bad_cast for an object that Serves refuses, so callers must ask
// Serves first.
int64_t TGanttTreePropAdapter::GetValue(TObject& object, std::string_view id) const {
  if (id != kGanttCurDateColorId) RaiseUnknownEntry(id);
  TKxGanttPanel* chart = dynamic_cast<IGanttChartOwner&>(object).GanttChart();
  // Without a chart the default marker colour is reported, so a grid can still show the entry;
  // writing in that state raises instead.
  return chart ? chart->CurDateColor() : kGanttMarkerFrameColour;
}

void TGanttTreePropAdapter::SetValue(TObject& object, std::string_view id, int64_t value) const {
  if (id != kGanttCurDateColorId) RaiseUnknownEntry(id);
  TKxGanttPanel* chart = dynamic_cast<IGanttChartOwner&>(object).GanttChart();
  // The colour lives in the chart alone, so without one there is nowhere to keep it and the write
  // is refused rather than lost silently.
  if (!chart) RaiseUnknownEntry(id);
  chart->SetCurDateColor(static_cast<platform::TColor>(ComPropInt(value)));
}

// ---- TDPGanttBandPropAdapter

bool TDPGanttBandPropAdapter::Serves(const TObject& object) const {
  return dynamic_cast<const TGanttBand*>(&object) != nullptr;
}

std::vector<TComPropCustom> TDPGanttBandPropAdapter::Entries() const {
  // The kind decides which accessors serve an entry: cpkText goes through GetTextValue and
  // SetTextValue, the rest through GetValue and SetValue. A new entry needs a branch in the
  // matching pair, because the visual page reads every entry listed here and an unknown id raises.
  // The list holds TComPropCustom by value, so the placement entry keeps just what its constructor
  // put into the base fields.
  return {MakeComPropEntry(kGanttBandColorId, "Цвет полоски"_cp, kBandCategory, "", cpkColor),
          MakeComPropEntry(kGanttBandShowId, "Показывать"_cp, kBandCategory, "xeyes", cpkBoolean),
          MakeComPropEntry(kGanttLabelShowId, "Показывать"_cp, kLabelCategory, "xeyes", cpkBoolean),
          MakeComPropEntry(kGanttLabelTemplateId, "Шаблон"_cp, kLabelCategory, "", cpkText),
          TCPropLabelPos(kGanttLabelPlaceId, "Размещение"_cp, kLabelCategory),
          MakeComPropEntry(kGanttFontNameId, "Имя"_cp, kFontCategory, "", cpkText),
          MakeComPropEntry(kGanttFontSizeId, "Размер"_cp, kFontCategory, "", cpkInteger),
          MakeComPropEntry(kGanttFontColorId, "Цвет"_cp, kFontCategory, "", cpkColor),
          MakeComPropEntry(kGanttFontBoldId, "Жирный"_cp, kFontCategory, "format-text-bold", cpkBoolean),
          MakeComPropEntry(kGanttFontItalicId, "Наклонный"_cp, kFontCategory, "format-text-italic", cpkBoolean),
          MakeComPropEntry(kGanttLabelShadowId, "Тень"_cp, kFontCategory, "shadow", cpkBoolean)};
}

// Adds to the fixed entries what depends on this band: with a label part set, the template entry
// takes its value kind and default template from that part. Without one the plain entries are
// returned.
std::vector<TComPropCustom> TDPGanttBandPropAdapter::EntriesFor(TObject& object) const {
  std::vector<TComPropCustom> entries = Entries();
  const TCustomDataPart* label = dynamic_cast<TGanttBand&>(object).LabelDP();
  if (!label) return entries;
  for (TComPropCustom& entry : entries)
    if (entry.Id == kGanttLabelTemplateId) {
      entry.ValueKind = TemplateValueKindOf(label);
      // The visual page shows this default when the band's own template is empty.
      label->GetTemplate(entry.DefaultTemplate);
    }
  return entries;
}

// Answers the numeric entries; the template and font name ids fall through to the error because
// they belong to GetTextValue. Booleans come back as 0 or 1.
int64_t TDPGanttBandPropAdapter::GetValue(TObject& object, std::string_view id) const {
  auto& band = dynamic_cast<TGanttBand&>(object);
  if (id == kGanttBandColorId) return band.Color;
  if (id == kGanttBandShowId) return band.ShowBand ? 1 : 0;
  if (id == kGanttLabelShowId) return band.ShowLabel ? 1 : 0;
  if (id == kGanttLabelPlaceId) return band.LabelPlace;
  if (id == kGanttFontSizeId) return LabelFont(band).Size();
  if (id == kGanttFontColorId) return LabelFont(band).Color();
  if (id == kGanttFontBoldId) return (LabelFont(band).Style() & platform::fsBold) != 0;
  if (id == kGanttFontItalicId) return (LabelFont(band).Style() & platform::fsItalic) != 0;
  // The shadow is a flag of the label's text style, not of its font, although its entry is listed
  // under the font category.
  if (id == kGanttLabelShadowId) return (band.LabelOpts().TextStyle() & tsShadow) != 0;
  RaiseUnknownEntry(id);
}

void TDPGanttBandPropAdapter::SetValue(TObject& object, std::string_view id, int64_t value) const {
  auto& band = dynamic_cast<TGanttBand&>(object);
  if (id == kGanttBandColorId) {
    band.Color = static_cast<platform::TColor>(ComPropInt(value));
  } else if (id == kGanttBandShowId) {
    band.ShowBand = value != 0;
  } else if (id == kGanttLabelShowId) {
    band.ShowLabel = value != 0;
  } else if (id == kGanttLabelPlaceId) {
    // Checked before the narrowing below: 256 cast to uint8_t would become 0 and quietly put the
    // label on the left.
    if (value < kGanttLabelLeft || value > kGanttLabelInside) RaiseKxError(kGanttLabelPlaceRange);
    band.LabelPlace = static_cast<uint8_t>(value);
  } else if (id == kGanttFontSizeId) {
    // An out-of-range size is corrected, not refused as a placement is: 0 becomes 1, and a too
    // large number becomes kGanttMaxFontSize.
    LabelFont(band).SetSize(std::clamp<int32_t>(ComPropInt(value), 1, kGanttMaxFontSize));
  } else if (id == kGanttFontColorId) {
    LabelFont(band).SetColor(static_cast<platform::TColor>(ComPropInt(value)));
  } else if (id == kGanttFontBoldId) {
    SetFontStyleBit(LabelFont(band), platform::fsBold, value != 0);
  } else if (id == kGanttFontItalicId) {
    SetFontStyleBit(LabelFont(band), platform::fsItalic, value != 0);
  } else if (id == kGanttLabelShadowId) {
    // The current style is read first so that the other text style flags survive the change of the
    // shadow bit.
    const TTextStyle style = band.LabelOpts().TextStyle();
    band.LabelOpts().SetTextStyle(value != 0 ? style | tsShadow : style & ~tsShadow);
  } else {
    RaiseUnknownEntry(id);
  }
  // Reached after a value was stored, as an unknown id or a bad placement has raised by then. The
  // visual page hangs FollowBand here to refresh its preview.
  if (band.OnPropChanged) band.OnPropChanged();
}

// An empty template is returned as it is; putting the label part's default in its place is left to
// the caller.
std::string TDPGanttBandPropAdapter::GetTextValue(TObject& object, std::string_view id) const {
  auto& band = dynamic_cast<TGanttBand&>(object);
  if (id == kGanttLabelTemplateId) return band.LabelTemplate;
  if (id == kGanttFontNameId) return LabelFont(band).Name();
  RaiseUnknownEntry(id);
}

void TDPGanttBandPropAdapter::SetTextValue(TObject& object, std::string_view id, std::string_view value) const {
  auto& band = dynamic_cast<TGanttBand&>(object);
  if (id == kGanttLabelTemplateId) band.LabelTemplate = std::string(value);
  else if (id == kGanttFontNameId) LabelFont(band).SetName(value);
  else RaiseUnknownEntry(id);
  // As in SetValue, listeners hear of the change after it is stored, so they can read the new
  // value from the band.
  if (band.OnPropChanged) band.OnPropChanged();
}

// ---- TGanttBandVisualPage

TGanttBandVisualPage::TGanttBandVisualPage(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kGanttBandVisualPage);
  ImageAddr = "prop_width";
  preview_ = new TKxImagePanel(this);
  preview_->SetParent(this);
  preview_->SetFrameWidth(1);
  preview_->SetBounds(8, 8, 380, 28);
  // Running top of the next control: below the preview, which ends at 36. Each selector moves it
  // down by its height plus 4.
  int32_t top = 42;
  // Without installed design dialogs the page has no selectors and the list starts right under the
  // preview.
  if (IDesignDialogs* dialogs = DesignDialogs()) {
    const std::pair<TVisualSelectorKind, uint8_t> kinds[] = {{TVisualSelectorKind::Color, 1},
                                                             {TVisualSelectorKind::Font, 3},
                                                             {TVisualSelectorKind::TextAlign, 3}};
    for (const auto& [kind, mode] : kinds) {
      std::unique_ptr<IVisualEditor> selector = dialogs->CreateVisualSelector(this, kind, mode);
      // A selector that cannot be made takes no room, and the next one moves up into its place.
      if (!selector) continue;
      platform::TWinControl& control = selector->Control();
      control.SetParent(this);
      auto* panel = dynamic_cast<TKxCustomPanel*>(&control);
      // Uses the panel's preferred height but at least 24. A panel wanting 30 placed at 42 puts
      // the next selector at 76.
      const int32_t height = panel ? std::max<int32_t>(24, panel->GetPreferredSize().cy) : 24;
      control.SetBounds(8, top, 380, height);
      top += height + 4;
      selectors_.push_back(std::move(selector));
    }
  }
  // The list takes what is left down to 300 but at least 120 in height: three selectors of 24 end
  // at 126 and leave 174, while a top beyond 180 gets the minimum.
  list_ = new TKxTree(this);
  list_->SetParent(this);
  // Within the dialog's page area (about 320 pixels high): a taller list made the dialog grow past its
  // place as soon as the page was chosen.
  list_->SetBounds(8, top, 380, std::max<int32_t>(120, 300 - top));
  list_->AddColumn(kGanttPropColumn, "", 220);
  list_->AddColumn(kGanttValueColumn, "", 150);
  list_->SetHeaderVisible(true);
}

TGanttBandVisualPage::~TGanttBandVisualPage() {
  // The callback set in ShowPropEditor captures this page. Left in place, the next property change
  // of the band would call into a destroyed object.
  if (editorBand_) editorBand_->OnPropChanged = nullptr;
}

// Brings a change made in the property grid into the preview. Colour is one group, font and text
// style another; a group is refreshed when the preview still equals loaded_, meaning the selectors
// have not touched it.
void TGanttBandVisualPage::FollowBand() {
  if (!editorBand_) return;
  const TLook now = LookOf(*preview_);
  // A part the selectors changed and not yet applied stays as the user left it.
  if (now.Color == loaded_.Color) {
    preview_->SetColor(editorBand_->Color);
    // The remembered look moves along with the preview; otherwise ApplyChanges would take the
    // followed colour for an edit by the user.
    loaded_.Color = editorBand_->Color;
  }
  if (now.Font == loaded_.Font && now.Style == loaded_.Style) {
    // The preview's sample text is kept aside and set again, so that taking over the band's label
    // options cannot alter it.
    const std::string text = preview_->Text().Text();
    preview_->Text().Assign(&editorBand_->LabelOpts());
    preview_->Text().SetText(text);
    // Read back from the preview rather than from the band, so that later comparisons run against
    // exactly what LookOf reports for it.
    const TLook followed = LookOf(*preview_);
    loaded_.Font.Assign(followed.Font);
    loaded_.Style = followed.Style;
  }
  // The selectors show the preview again: the colour button kept the colour it was bound with.
  TControlList list;
  list.Items.push_back(preview_);
  for (const auto& selector : selectors_) selector->SetControls(list);
}

// Takes a snapshot: the font is copied into the result, so later edits of the panel do not reach
// it. A panel without a font leaves the default one.
TGanttBandVisualPage::TLook TGanttBandVisualPage::LookOf(TKxImagePanel& panel) const {
  TLook look;
  look.Color = panel.Color();
  if (panel.Text().Font()) look.Font.Assign(*panel.Text().Font());
  look.Style = panel.Text().TextStyle();
  return look;
}

// Writes back just the groups that differ from loaded_. If the user changed the font with a
// selector and the colour in the grid, the label options are written and the grid's colour stays.
void TGanttBandVisualPage::ApplyChanges() {
  if (!band_) return;
  const TLook now = LookOf(*preview_);
  if (now.Color != loaded_.Color) band_->Color = now.Color;
  if (!(now.Font == loaded_.Font) || now.Style != loaded_.Style) {
    TKxTextContainer& label = band_->LabelOpts();
    // The band's label keeps its own text; the preview's text is a sample name and must not end up
    // in the band.
    const std::string text = label.Text();
    label.Assign(&preview_->Text());
    label.SetText(text);
  }
}

// Puts the designer's property grid in the place of the read-only list. Does nothing without
// designer tools or a band, or when the grid already edits this band; for another band the old
// grid is freed and its band's callback cleared first.
void TGanttBandVisualPage::ShowPropEditor() {
  IDesignerTools* tools = DesignerTools();
  if (!tools || !band_ || (editor_ && editorBand_ == band_)) return;
  if (editor_) {
    editor_->Free();
    editor_ = nullptr;
  }
  if (editorBand_) {
    editorBand_->OnPropChanged = nullptr;
    editorBand_ = nullptr;
  }
  try {
    editor_ = tools->CreatePropEditorPanel(this, TDPGanttBandPropAdapter::StaticClass(), band_);
  } catch (const std::exception& error) {
    // The read-only list stays in its place.
    TSysLog::WriteTo(kGanttPagesChannel, error.what());
    editor_ = nullptr;
  }
  if (!editor_) return;
  // Set once the editor exists, so editorBand_ names a band exactly while this page's callback
  // hangs on it; the destructor and the next switch rely on that.
  editorBand_ = band_;
  // The preview follows what the grid changes.
  band_->OnPropChanged = [this] { FollowBand(); };
  editor_->SetParent(this);
  // The grid takes the list's exact rectangle; the list is hidden but kept, and LoadValues goes on
  // filling it.
  editor_->SetBounds(list_->Left(), list_->Top(), list_->Width(), list_->Height());
  list_->SetVisible(false);
}

// Fills the preview, remembers it as the starting look, binds the selectors and then builds the
// value list. The list is cleared even without a band, so no rows of an earlier one remain.
void TGanttBandVisualPage::LoadValues() {
  list_->Items().Clear();
  if (!band_) return;
  preview_->SetColor(band_->Color);
  preview_->Text().Assign(&band_->LabelOpts());
  // The preview needs some text to show the font on: the band's name, or a page caption when the
  // band has none.
  preview_->Text().SetText(band_->Name.empty() ? std::string(kGanttBandPartPages[2]) : band_->Name);
  // Taken after the preview is filled and before the grid is hooked up, because FollowBand and
  // ApplyChanges compare against it.
  loaded_ = LookOf(*preview_);
  TControlList list;
  list.Items.push_back(preview_);
  for (const auto& selector : selectors_) selector->SetControls(list);
  ShowPropEditor();
  const TDPGanttBandPropAdapter adapter;
  // Uses EntriesFor rather than Entries so that the template row knows the label part's default.
  for (const TComPropCustom& entry : adapter.EntriesFor(*band_)) {
    std::string value;
    switch (entry.Kind) {
      case cpkText:
        value = adapter.GetTextValue(*band_, entry.Id);
        if (value.empty()) value = entry.DefaultTemplate;
        break;
      // Shown in hexadecimal with at least six digits, so 255 reads "$0000ff".
      case cpkColor: value = Format("$%.6x", {static_cast<int32_t>(adapter.GetValue(*band_, entry.Id))}); break;
      case cpkBoolean: value = adapter.GetValue(*band_, entry.Id) ? std::string("Да"_cp) : std::string("Нет"_cp); break;
      case cpkChoice: {
        const int64_t number = adapter.GetValue(*band_, entry.Id);
        // Looks the text up by its number; a number without a choice leaves the value cell empty.
        for (const auto& [n, text] : entry.Choices)
          if (n == number) value = text;
        break;
      }
      default: value = std::to_string(adapter.GetValue(*band_, entry.Id)); break;
    }
    TKxTreeItem* item = TKxTreeItem::CreateWithText(list_, entry.Image, entry.Category + "\\" + entry.Caption);
    item->GetItemValue(1).Text().SetText(value);
  }
}

// ---- TDPGanttBandPropDialog

namespace {

// The dialog owns the box while the page or group it sits on is its parent; top is therefore
// measured inside that parent.
TKxCheckBox* DialogCheckBox(TKxTreePageDialog* owner, platform::TWinControl* parent, std::string_view caption,
                            int32_t top) {
  auto* box = new TKxCheckBox(owner);
  box->SetParent(parent);
  box->Text().SetText(caption);
  box->SetBounds(8, top, 380, 20);
  return box;
}

// Builds a frameless label with a spin edit to its right and returns the edit. The limits 0 and
// 100 belong to the control; Apply clamps the value again before storing it.
TKxSpinEdit* DialogPercentEdit(TKxTreePageDialog* owner, platform::TWinControl* parent, std::string_view caption,
                               int32_t top) {
  auto* label = new TKxImagePanel(owner);
  label->SetParent(parent);
  label->SetOptions(label->Options() | kpoNoFrame);
  label->Text().SetText(caption);
  label->SetBounds(8, top, 200, 20);
  auto* edit = new TKxSpinEdit(owner);
  edit->SetParent(parent);
  edit->MinValue = 0;
  edit->MaxValue = 100;
  edit->SetBounds(220, top, 80, 22);
  return edit;
}

}  // namespace

TDPGanttBandPropDialog::TDPGanttBandPropDialog(platform::TComponent* owner) : TKxTreePageDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kGanttBandDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kGanttBandImage);
  SetBounds(0, 0, 620, 420);
  TKxPanel* main = PageControl()->AddPage(kGanttBandMainPage, "object", nullptr);
  auto* nameLabel = new TKxImagePanel(this);
  nameLabel->SetParent(main);
  nameLabel->SetOptions(nameLabel->Options() | kpoNoFrame);
  nameLabel->Text().SetText(kGanttBandNameCaption);
  nameLabel->SetBounds(8, 8, 380, 18);
  name_ = new TKxEdit(this);
  name_->SetParent(main);
  name_->SetBounds(8, 28, 380, 24);
  addOneDay_ = DialogCheckBox(this, main, kGanttAddOneDayCaption, 60);
  moveLeft_ = DialogCheckBox(this, main, kGanttMoveLeftCaption, 84);
  moveRight_ = DialogCheckBox(this, main, kGanttMoveRightCaption, 108);
  transparent_ = DialogCheckBox(this, main, kGanttMouseTransparentCaption, 132);
  auto* group = new TKxGroupBox(this);
  group->SetParent(main);
  group->Caption().SetText(kGanttVertGroupCaption);
  group->SetBounds(8, 160, 380, 110);
  auto_ = DialogCheckBox(this, group, kGanttVertAutoCaption, 22);
  top_ = DialogPercentEdit(this, group, kGanttVertTopCaption, 48);
  bottom_ = DialogPercentEdit(this, group, kGanttVertBottomCaption, 76);
  auto_->OnChange = [this](TObject*) { AutoChanged(); };
  visual_ = PageControl()->AddPanelPage<TGanttBandVisualPage>(nullptr);
  TKxPanel* entry = PageControl()->AddPage(kGanttBandPartsEntry, kGanttBandImage, nullptr);
  TKxCustomTreeItem* entryItem = PageControl()->ItemOf(entry);
  // The loop index is the TGanttBandPart number, in SetBand and Apply as well, so
  // kGanttBandPartPages must list its captions in the order of that enumeration.
  for (int i = 0; i < kGanttBandPartCount; ++i) {
    parts_[i] = PageControl()->AddPanelPage<TSelectDataPartPropPanel>(entryItem, kGanttBandPartPages[i]);
    parts_[i]->SetEditBoxVisible(false);
  }
  // Gives the percent fields a state that matches the box before a band is set.
  AutoChanged();
}

// The two percent fields are open for input just while automatic placement is off.
void TDPGanttBandPropDialog::AutoChanged() {
  const bool manual = !auto_->Checked();
  top_->SetEnabled(manual);
  bottom_->SetEnabled(manual);
}

// Loads the band into the controls. The band is edited in place and not owned; with null the
// controls keep their contents and Apply writes nothing.
void TDPGanttBandPropDialog::SetBand(TGanttBand* band, TClDataSource* dataSource) {
  band_ = band;
  visual_->SetBand(band);
  if (!band_) return;
  name_->Text().SetText(band_->Name);
  addOneDay_->SetChecked(band_->AddOneDay);
  moveLeft_->SetChecked((band_->AllowedMoves & kGanttMoveLeft) != 0);
  moveRight_->SetChecked((band_->AllowedMoves & kGanttMoveRight) != 0);
  transparent_->SetChecked(band_->MouseTransparent);
  // Automatic placement has no flag of its own: it is stored as top and bottom both 0. A band with
  // 0 and 50 therefore opens with the box cleared.
  auto_->SetChecked(band_->VertTop == 0 && band_->VertBottom == 0);
  top_->SetValue(band_->VertTop);
  bottom_->SetValue(band_->VertBottom);
  // Called directly so that the fields' state does not depend on whether setting the box fires
  // OnChange.
  AutoChanged();
  for (int i = 0; i < kGanttBandPartCount; ++i) {
    parts_[i]->SetEditedPart(band_->Part(static_cast<TGanttBandPart>(i)));
    parts_[i]->SetDefaultDataSource(dataSource);
  }
}

void TDPGanttBandPropDialog::Apply() {
  TKxTreePageDialog::Apply();
  if (!band_) return;
  band_->Name = name_->Text().Text();
  // A page that hands over no part leaves the band's present part alone; one that does passes its
  // ownership to the band.
  for (int i = 0; i < kGanttBandPartCount; ++i)
    if (std::unique_ptr<TCustomDataPart> part = parts_[i]->TakeDataPart())
      band_->SetPart(static_cast<TGanttBandPart>(i), std::move(part));
  band_->AddOneDay = addOneDay_->Checked();
  band_->MouseTransparent = transparent_->Checked();
  // The mask is built anew from the two boxes, not merged with the old value.
  band_->AllowedMoves =
      static_cast<uint8_t>((moveLeft_->Checked() ? kGanttMoveLeft : 0) | (moveRight_->Checked() ? kGanttMoveRight : 0));
  if (auto_->Checked()) {
    band_->VertTop = band_->VertBottom = 0;
  } else {
    // Fractions are cut off after clamping, then the two numbers are sorted: 80 as top and 20 as
    // bottom are stored as 20 and 80. Entering 0 and 0 by hand stores the same state as automatic
    // placement.
    const auto a = static_cast<int32_t>(std::clamp(top_->Value(), 0.0, 100.0));
    const auto b = static_cast<int32_t>(std::clamp(bottom_->Value(), 0.0, 100.0));
    band_->VertTop = std::min(a, b);
    band_->VertBottom = std::max(a, b);
  }
}

// Looks each class up by name before registering it, so repeated calls add nothing.
void RegisterGanttTreeAdapters() {
  TClassList& adapters = PropAdapterClasses();
  for (const TClassInfo* cls : {&TGanttTreePropAdapter::StaticClass(), &TDPGanttBandPropAdapter::StaticClass()})
    if (!adapters.FindClassOrNil(cls->Name())) adapters.RegisterClass(*cls);
}

// ---- TGanttTreePlugin

TGanttTreePlugin::TGanttTreePlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kGanttPluginName);
  ImageName = "tree";
  place_ = TDesignAction::CreateNamed(
      this, kGanttDesignActionKinds, kPlaceGanttTreeAction, kPlaceGanttTreeCaption, "", "tree",
      [this](TObject*) {
        // The session is looked up when the action runs, not when the plugin is made, so the tree
        // goes into the session current at that moment.
        auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
        if (session) PlaceGanttTree(*session);
      },
      0);
}

// Offers the placing action to a client session; without an application or with another kind of
// session nothing is added.
void TGanttTreePlugin::SessionStarted() {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session) session->AddActions({place_});
}

// Creates a tree inside the primary selected entity at the selection's control point and returns
// it, or null when nothing is selected.
TDPGanttTree* TGanttTreePlugin::PlaceGanttTree(IEntitySession& session) {
  TScenarioSelection& selection = session.Selection();
  TScenarioEntity* parent = selection.GetPrimary();
  if (!parent) return nullptr;
  auto* client = dynamic_cast<TClientSession*>(&session);
  // Only a client session can name a selected data source; for others the tree is placed without
  // one.
  TCustomDataSource* source = client ? client->GetSelectedDataSource() : nullptr;
  auto* tree = new TDPGanttTree(parent);
  // Parent, session and data source are set before BuildControl, so the control is built with all
  // of them known.
  PlaceNewEntity(*tree, selection.ControlPoint, [&] {
    tree->SetParentEntity(parent);
    tree->SetSession(&session);
    if (source) tree->SetDataSource(source);
    tree->BuildControl();
  });
  return tree;
}

// Allows the placing action by looking at the first selected entity alone: it must be of kind 2
// and report container value 1 or 2. In other cases the action is simply not allowed.
void TActionGanttTreeMapper::MapActions() {
  IEntitySession* session = GetSession();
  if (!session || session->Selection().GetCount() == 0) return;
  TScenarioEntity* first = session->Selection().GetItem(0);
  if (!first || GetEntityKind(first) != 2) return;
  const int32_t container = first->IsContainer();
  if (container == 1 || container == 2) AllowAction(kPlaceGanttTreeAction);
}

// ---- TGanttTreePropPanel

TGanttTreePropPanel::TGanttTreePropPanel(platform::TComponent* owner) : TTreeItemsPropPanelCustom(owner) {
  Caption = std::string("Свойства диаграммы Гантта"_cp);
  Classes = {&TDPTreeItemLabel::StaticClass(), &TDPTreeItemGantt::StaticClass()};
  MakeActions();
  auto* label = new TKxImagePanel(this);
  label->SetParent(this);
  label->SetOptions(label->Options() | kpoNoFrame);
  label->Text().SetText("Текущий масштаб"_cp);
  // Right under the list, so that the combo stays within the entity dialog's page area (about 300
  // pixels high): lower, it was cut off there.
  const int32_t below = List()->Top() + List()->Height() + 6;
  label->SetBounds(8, below, 300, 20);
  scale_ = new TKxComboBox(this);
  scale_->SetParent(this);
  scale_->SetBounds(8, below + 22, 300, 22);
  // Presets are added in order, so the item index is the scale number that LoadValues and
  // ApplyChanges pass to and from the tree directly.
  for (int32_t i = 0; i < kScalePresetCount; ++i) scale_->AddItem(kGanttScaleNames[i], "", i);
}

void TGanttTreePropPanel::LoadValues() {
  TTreeItemsPropPanelCustom::LoadValues();
  if (auto* tree = dynamic_cast<TDPGanttTree*>(GetEntity())) scale_->SetItemIndex(tree->GetScale());
}

void TGanttTreePropPanel::ApplyChanges() {
  TTreeItemsPropPanelCustom::ApplyChanges();
  auto* tree = dynamic_cast<TDPGanttTree*>(GetEntity());
  // With no item chosen the index is negative and the tree keeps its scale.
  if (tree && scale_->GetItemIndex() >= 0) tree->SetScale(scale_->GetItemIndex());
}

// ---- TGanttTreeCurDatePropPanel

TGanttTreeCurDatePropPanel::TGanttTreeCurDatePropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string("Текущая дата диаграммы Гантта"_cp);
  ImageAddr = "types\\date";
  nested_ = new TSelectDataPartPropPanel(this);
  nested_->SetParent(this);
  nested_->SetBounds(0, 0, 400, 300);
  nested_->SetEditBoxVisible(false);
}

// Hands the tree's current-date part and data source to the nested page, then loads it, as this
// page shows nothing of its own. A data source of another class counts as none.
void TGanttTreeCurDatePropPanel::LoadValues() {
  auto* tree = dynamic_cast<TDPGanttTree*>(GetEntity());
  nested_->SetEditedPart(tree ? tree->CurrentDP() : nullptr);
  nested_->SetDefaultDataSource(tree ? dynamic_cast<TClDataSource*>(tree->GetDataSource()) : nullptr);
  nested_->LoadValues();
}

void TGanttTreeCurDatePropPanel::ApplyChanges() {
  // The nested page applies first, so that the part taken from it below carries the user's last
  // input.
  nested_->ApplyChanges();
  auto* tree = dynamic_cast<TDPGanttTree*>(GetEntity());
  if (!tree) return;
  // No part handed over means the tree keeps the one it has; otherwise the tree becomes its owner.
  if (std::unique_ptr<TCustomDataPart> part = nested_->TakeDataPart()) tree->SetCurrentDP(std::move(part));
}

// ---- TDPGanttItemBandsPropPanel

TDPGanttItemBandsPropPanel::TDPGanttItemBandsPropPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kGanttBandsPageCaption);
  ImageAddr = std::string(kGanttBandImage);
  // The editing step is a replaceable function; the default opens the modal band dialog. It must
  // return true to accept, and an empty function counts as a cancel in AddBand and EditSelected.
  EditBand = [](TGanttBand& band, TClDataSource* source) { return EditGanttBand(band, source); };
  list_ = new TKxTree(this);
  list_->SetParent(this);
  list_->SetBounds(0, 28, 400, 220);
  list_->AddColumn("Название"_cp, "", 140);
  list_->AddColumn("Начало"_cp, "", 120);
  list_->AddColumn("Конец"_cp, "", 120);
  list_->SetHeaderVisible(true);
  list_->OnChange = [this](TObject*) { UpdateActions(); };
  add_ = TKxAction::CreateInCategory(this, "", "Добавить"_cp, "Добавить"_cp, "add", [this](TObject*) { AddBand(); });
  edit_ = TKxAction::CreateInCategory(this, "", "Изменить"_cp, "Изменить"_cp, "view",
                                      [this](TObject*) { EditSelected(); });
  delete_ = TKxAction::CreateInCategory(this, "", "Удалить"_cp, "Удалить"_cp, "delete",
                                        [this](TObject*) { DeleteSelected(); });
  up_ = TKxAction::CreateInCategory(this, "", "Вверх"_cp, "Вверх"_cp, "up", [this](TObject*) { MoveSelected(true); });
  down_ = TKxAction::CreateInCategory(this, "", "Вниз"_cp, "Вниз"_cp, "down",
                                      [this](TObject*) { MoveSelected(false); });
  list_->DblClickAction = edit_;
  toolBar_ = new TKxToolBar(this);
  toolBar_->SetParent(this);
  toolBar_->SetBounds(0, 0, 400, 26);
  popup_ = new TKxPopupMenu(this);
  // Toolbar and popup menu share the same action objects, so one SetEnabled in UpdateActions
  // reaches both.
  for (TKxAction* action : {add_, edit_, delete_, up_, down_}) {
    toolBar_->AddActionButton(action);
    auto* item = new platform::TMenuItem(popup_);
    item->SetAction(action);
    popup_->Items().Add(item);
  }
  KeepBelow(toolBar_, list_, 2);
  UpdateActions();
}

// The item is not owned. Setting it reloads the list at once, and null empties it.
void TDPGanttItemBandsPropPanel::SetTemplate(TDPTreeItemGantt* item) {
  item_ = item;
  LoadValues();
}

void TDPGanttItemBandsPropPanel::ShowBand(TKxTreeItem* item, TGanttBand& band) {
  // The line keeps a plain pointer to the band, from which SelectedBand finds it again; the line
  // must not outlive the band.
  item->Data = &band;
  // A band without a name is shown by its index, so the band at index 2 reads "2".
  item->SetText(band.Name.empty() ? std::to_string(band.Index) : band.Name);
  // The name in the band's colour.
  auto font = std::make_unique<platform::TFont>();
  font->SetColor(band.Color);
  item->GetTextContainer().SetOwnedFont(std::move(font));
  // Start and end columns show where the parts take their values from, not the values; a missing
  // part leaves its cell empty.
  std::string start, end;
  if (band.StartDP()) band.StartDP()->GetSourceCaption(start);
  if (band.EndDP()) band.EndDP()->GetSourceCaption(end);
  item->GetItemValue(1).Text().SetText(start);
  item->GetItemValue(2).Text().SetText(end);
}

void TDPGanttItemBandsPropPanel::LoadValues() {
  // Read before the list is cleared, since the selection is known only through the selected line.
  // Below, the pointer serves to find the same band among the new lines.
  TGanttBand* selected = SelectedBand();
  list_->Items().Clear();
  if (item_)
    for (int32_t i = 0; i < item_->BandCount(); ++i) {
      auto* line = TKxTreeItem::CreateIn<TKxTreeItem>(list_);
      ShowBand(line, *item_->Band(i));
      if (item_->Band(i) == selected) list_->SelectItem(line);
    }
  UpdateActions();
}

// Returns the band behind the selected line, or null without a selection; the handlers below use
// it as their common precondition.
TGanttBand* TDPGanttItemBandsPropPanel::SelectedBand() const {
  TKxCustomTreeItem* item = list_ ? list_->GetSelectedItem() : nullptr;
  return item ? dynamic_cast<TGanttBand*>(item->Data) : nullptr;
}

// Only editing and deleting follow the selection here; moving checks for a selected band in its
// own handler.
void TDPGanttItemBandsPropPanel::UpdateActions() {
  const bool any = SelectedBand() != nullptr;
  edit_->SetEnabled(any);
  delete_->SetEnabled(any);
}

void TDPGanttItemBandsPropPanel::AddBand() {
  if (!item_) return;
  // The new band stays outside the item until the dialog is accepted, so cancelling leaves the
  // item as it was.
  auto band = std::make_unique<TGanttBand>(item_);
  band->SetPart(gbpStart, std::make_unique<TDPAttr>(nullptr));
  band->SetPart(gbpEnd, std::make_unique<TDPAttr>(nullptr));
  // Numbered as the last one: with bands 0 to 2 present the new band gets 3.
  band->Index = item_->BandCount();
  if (!EditBand || !EditBand(*band, item_->GetDataSource())) return;  // cancelled: the band goes
  // Ownership passes to the item here; the line is bound to the returned pointer because the local
  // one is empty after the move.
  TGanttBand* added = item_->AddBand(std::move(band));
  auto* line = TKxTreeItem::CreateIn<TKxTreeItem>(list_);
  ShowBand(line, *added);
  list_->SelectItem(line);
  UpdateActions();
}

void TDPGanttItemBandsPropPanel::EditSelected() {
  TGanttBand* band = SelectedBand();
  if (!band || !item_) return;
  // Edits a copy, because the dialog's pages write into the band they are given; a cancelled
  // dialog then costs the real band nothing.
  TGanttBand copy(item_);
  copy.Assign(*band);
  if (!EditBand || !EditBand(copy, item_->GetDataSource())) return;
  // The index is the band's place in the item, not something the dialog edits, so it is kept
  // across the assignment whatever the copy carries.
  const int32_t index = band->Index;
  band->Assign(copy);
  band->Index = index;
  if (auto* line = dynamic_cast<TKxTreeItem*>(list_->GetSelectedItem())) ShowBand(line, *band);
}

void TDPGanttItemBandsPropPanel::DeleteSelected() {
  TGanttBand* band = SelectedBand();
  if (!band || !item_) return;
  if (AskFormQuestion("Удаление"_cp, "Продолжить?"_cp, dbYes | dbNo) != mrYes) return;
  // The line goes before the band, since its Data points at the band that RemoveBand frees.
  delete list_->GetSelectedItem();
  item_->RemoveBand(band);  // freed here
  UpdateActions();
}

void TDPGanttItemBandsPropPanel::MoveSelected(bool up) {
  TGanttBand* band = SelectedBand();
  if (!band || !item_) return;
  item_->MoveBand(band, up);
  // The list is rebuilt in the new order; the moved band is found by its pointer and selected
  // again, so it can be moved several steps in a row.
  LoadValues();
}

// ---- TDPGanttItemPropDialog

TDPGanttItemPropDialog::TDPGanttItemPropDialog(platform::TComponent* owner) : TKxTreePageDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kGanttItemDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  SetBounds(0, 0, 620, 420);
  listPage_ = PageControl()->AddPanelPage<TDPDSListPropPanel>(nullptr);
  fieldsPage_ = PageControl()->AddPanelPage<TDPFieldsPropPanel>(nullptr);
  bands_ = PageControl()->AddPanelPage<TDPGanttItemBandsPropPanel>(nullptr);
}

// All three pages work on the same item; the first two take it as a list of data parts, the last
// for its bands.
void TDPGanttItemPropDialog::SetTemplate(TDPTreeItemGantt* item) {
  listPage_->SetList(item);
  fieldsPage_->SetList(item);
  bands_->SetTemplate(item);
}

// Runs the band dialog and returns true when it closes with OK. The property grid on the visual
// page writes into the band at once, before OK, so cancelling does not undo those changes: pass a
// band that may be thrown away, as AddBand and EditSelected do.
bool EditGanttBand(TGanttBand& band, TClDataSource* source) {
  auto* dialog = new TDPGanttBandPropDialog(nullptr);
  // Frees the dialog on every way out, also when ShowModal throws, and after the modal result has
  // been read.
  struct TFreeDialog {
    TDPGanttBandPropDialog* d;
    ~TFreeDialog() { d->Free(); }
  } freeAtEnd{dialog};
  dialog->SetParent(platform::Application ? platform::Application->MainForm() : nullptr);
  dialog->SetBand(&band, source);
  return dialog->ShowModal() == mrOk;
}

// Makes the whole design side known. Each registration checks for an earlier one by name, so a
// second call does not register a class twice.
void RegisterGanttTreeDesign() {
  RegisterTreePages();
  RegisterGanttTreeClasses();
  // The plugin is registered only once the plugin class list has been started; an earlier call
  // leaves it out, and a later one adds it.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TGanttTreePlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TGanttTreePlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TActionGanttTreeMapper::StaticClass().Name()))
    mappers.RegisterClass(TActionGanttTreeMapper::StaticClass());
  std::vector<const TClassInfo*>& pages = GanttTreePages();
  // Fills the page list only while it is empty, so pages already put there stay as they are.
  if (pages.empty()) pages = {&TGanttTreePropPanel::StaticClass(), &TGanttTreeCurDatePropPanel::StaticClass()};
  // Installs the item editor called with a tree item. Unlike band editing here, it gives the
  // dialog the item itself and not a copy, so its pages work on the live item.
  GanttItemEditor() = [](TDPTreeItemGantt& item, platform::TBasicAction*) {
    auto* dialog = new TDPGanttItemPropDialog(nullptr);
    struct TFreeDialog {
      TDPGanttItemPropDialog* d;
      ~TFreeDialog() { d->Free(); }
    } freeAtEnd{dialog};
    dialog->SetParent(platform::Application ? platform::Application->MainForm() : nullptr);
    dialog->SetTemplate(&item);
    return dialog->ShowModal() == mrOk;
  };
}

}  // namespace kx
