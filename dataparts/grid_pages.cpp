/*
 * Builds the design-mode pages that edit a grid, its columns and their text, and keeps the
 * starting row height of new grids in a config store. Each page makes its controls in the
 * constructor, fills them from the entity in LoadValues and writes them back in ApplyChanges. The
 * entity is fetched and cast anew each time, so a page without a fitting entity leaves its own
 * part undone. Text options go through a hidden label: the selectors change the label, and storing
 * copies the label back to the column.
 */
#include "dataparts/grid_pages.h"

#include <algorithm>
#include <string>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/group_box.h"
#include "controls/image_panel.h"
#include "controls/kx_edit.h"
#include "controls/layout.h"
#include "controls/template_field.h"
#include "controls/text_container.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_grid.h"
#include "dataparts/grid_columns.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/om_addresses.h"
#include "scenario/data_part.h"
#include "scenario/data_source.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_load_options.h"

namespace kx {

namespace {

constexpr std::string_view kGridPathClearImage = "res>cancel";
constexpr std::string_view kGridPathChooseImage = "view";

// A frameless caption at the place given.
TKxImagePanel* GridPageLabel(platform::TComponent* owner, platform::TWinControl* parent, std::string_view text,
                             int32_t left, int32_t top, int32_t width) {
  return MakeCaptionLabel(owner, parent, text, left, top, width, 18);
}

TKxCheckBox* GridPageCheckBox(platform::TComponent* owner, platform::TWinControl* parent, std::string_view text,
                              int32_t left, int32_t top) {
  auto* box = new TKxCheckBox(owner);
  box->SetParent(parent);
  box->Text().SetText(text);
  box->SetBounds(left, top, 380, 20);
  return box;
}

}  // namespace

// ---- the stored row height ----

std::optional<int32_t> ReadDefaultGridRowHeight(const TSysLog& log) {
  try {
    TConfigStore store{std::string(kGridStoreName)};
    const TCell* cell = store.ReadValue(kGridRowHeightKey);
    if (!cell) return std::nullopt;
    if (GetCellType(cell) == CELL_INT) {
      const int32_t height = ReadIntCell(cell);
      // Both limits are accepted: 1 and 1000 are returned, while 0 and 1001 are logged and fall
      // through to the empty result at the end.
      if (height >= kGridRowHeightMin && height <= kGridRowHeightMax) return height;
      log.WriteFmt(kGridRowHeightIgnoredFmt, {std::to_string(height)});
    } else {
      log.WriteFmt(kGridRowHeightIgnoredFmt, {CellToHex(cell)});
    }
  } catch (const std::exception& e) {
    // The stored row height is a preference: a store that cannot be read leaves the default.
    log.Write(e.what());
  }
  return std::nullopt;
}

void WriteDefaultGridRowHeight(int32_t height) {
  TConfigStore store{std::string(kGridStoreName)};
  store.WriteValue(kGridRowHeightKey, MakeIntCell(height));
}

TKxComboBox* AddGridModeCombo(platform::TComponent* owner, platform::TWinControl* parent, std::string_view caption,
                              int32_t left, int32_t top) {
  GridPageLabel(owner, parent, caption, left, top, 190);
  auto* combo = new TKxComboBox(owner);
  combo->SetParent(parent);
  // The caption takes 18 pixels and the combo starts 20 below its top: with top 8 the combo covers
  // 28 to 50, which leaves 56 free for the next row of the forms page.
  combo->SetBounds(left, top + 20, 190, 22);
  // The mode travels as the item's data, which SelectByData and GetSelectedData use, so the order
  // and captions of the items can change without changing what is stored.
  combo->AddItem(kGridModeNone, "cancel", gmmNone);
  combo->AddItem(kGridModeInternal, "grid", gmmInternal);
  combo->AddItem(kGridModeForm, "form", gmmForm);
  return combo;
}

void AddGridPropPanels(std::vector<const TClassInfo*>& list) {
  list.push_back(&TGridPropsPanel::StaticClass());
  list.push_back(&TGridFormsPanel::StaticClass());
}

void AddGridColumnPropPanels(const TDGridColumn& column, std::vector<const TClassInfo*>& list) {
  // Inserted at the front, so a list that already holds page A becomes the column page, A and, for
  // a text column, the text page last.
  list.insert(list.begin(), &TDGridColumnPropPanel::StaticClass());
  if (dynamic_cast<const TDGridEdit*>(&column)) list.push_back(&TGridEditTextPropsPanel::StaticClass());
}

// ---- TGridPropsPanel ----

TGridPropsPanel::TGridPropsPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kGridPropsCaption);
  ImageAddr = "grid";
  group_ = new TKxGroupBox(this);
  group_->SetParent(this);
  group_->Caption().SetText(kGridVisualGroup);
  group_->SetBounds(8, 8, 400, 140);
  header_ = GridPageCheckBox(this, group_, kGridShowHeader, 8, 22);
  lines_ = GridPageCheckBox(this, group_, kGridShowLines, 8, 46);
  GridPageLabel(this, group_, kGridRowHeightCaption, 8, 72, 120);
  rowHeight_ = new TKxEdit(this);
  rowHeight_->SetParent(group_);
  rowHeight_->SetBounds(132, 70, 80, 22);
  slaveList_ = GridPageCheckBox(this, group_, kGridDefineSlaveList, 8, 100);
}

TDGrid* TGridPropsPanel::Grid() const { return dynamic_cast<TDGrid*>(GetEntity()); }

void TGridPropsPanel::LoadValues() {
  TDGrid* grid = Grid();
  // Header, lines and row height are read from the grid's control, so a grid that has none leaves
  // the page as it was.
  if (!grid || !grid->Ctrl()) return;
  header_->SetChecked(grid->Ctrl()->HeaderVisible());
  lines_->SetChecked(grid->Ctrl()->DrawLines());
  rowHeight_->Text().SetText(std::to_string(grid->Ctrl()->RowHeight()));
  slaveList_->SetChecked(grid->GetDefineSlaveList());
}

void TGridPropsPanel::ApplyChanges() {
  TDGrid* grid = Grid();
  if (!grid || !grid->Ctrl()) return;
  const int32_t height = StrToInt(rowHeight_->Text().Text());
  grid->Ctrl()->SetHeaderVisible(header_->Checked());
  grid->Ctrl()->SetDrawLines(lines_->Checked());
  grid->Ctrl()->SetRowHeight(height);
  // The height is read back from the control, so the store gets what the control holds after the
  // setter rather than the typed number.
  WriteDefaultGridRowHeight(grid->Ctrl()->RowHeight());
  grid->SetDefineSlaveList(slaveList_->Checked());
}

// ---- TGridFormsPanel ----

TGridFormsPanel::TGridFormsPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kGridFormsCaption);
  ImageAddr = "::new::edit";
  create_ = AddGridModeCombo(this, this, kGridCreateModeCaption, 8, 8);
  modify_ = AddGridModeCombo(this, this, kGridModifyModeCaption, 206, 8);
  GridPageLabel(this, this, kGridModifyPathCaption, 8, 56, 388);
  path_ = new TKxData(this);
  path_->SetParent(this);
  path_->SetBounds(8, 76, 388, 22);
  path_->SetButtonShown(true);
  path_->OnButtonClick = [this](TObject*) { PathButtonClick(); };
  delete_ = GridPageCheckBox(this, this, kGridDeleteAllowed, 8, 106);
  if (IDesignDialogs* dialogs = DesignDialogs()) options_ = dialogs->CreateFormLoadOptPanel(this);
  if (options_) {
    TKxPropPanelCustom& panel = options_->Panel();
    panel.SetParent(this);
    panel.SetBounds(8, 134, 388, 180);
  }
  UpdatePathButton();
}

// Defined here because the header only declares IFormLoadOptPanel and TOMAttrAddr ahead, and
// unique_ptr needs the complete types to delete them.
TGridFormsPanel::~TGridFormsPanel() = default;

TDGrid* TGridFormsPanel::Grid() const { return dynamic_cast<TDGrid*>(GetEntity()); }

// The one place that changes shownPath_, so the text and the button image stay in step with it. It
// takes over the address; null empties the field.
void TGridFormsPanel::ShowPath(std::unique_ptr<TOMAttrAddr> path) {
  shownPath_ = std::move(path);
  std::string text;
  if (shownPath_) {
    try {
      text = GetEntityCaption(shownPath_.get());
    } catch (const std::exception& e) {
      // An address the model no longer knows is still shown, by its numbers.
      TSysLog::WriteTo(kGridLogChannel, e.what());
      // An IDT of 12 and an IDA of 34 read 12.34. The address itself is kept, so ApplyChanges
      // still writes it.
      text = std::to_string(shownPath_->IDT) + "." + std::to_string(shownPath_->IDA);
    }
  }
  path_->Text().SetText(text);
  UpdatePathButton();
}

void TGridFormsPanel::UpdatePathButton() {
  if (TKxButton* button = path_->GetButton())
    button->Image().SetImageAddr(shownPath_ ? kGridPathClearImage : kGridPathChooseImage);
}

void TGridFormsPanel::LoadValues() {
  TDGrid* grid = Grid();
  if (!grid) return;
  create_->SelectByData(grid->GetCreateMode());
  modify_->SelectByData(grid->GetModifyMode());
  const TOMAttrAddr* path = grid->GetModifyPath();
  // A copy, so clearing or choosing a path on the page does not touch the grid before
  // ApplyChanges.
  ShowPath(path ? std::make_unique<TOMAttrAddr>(*path) : nullptr);
  delete_->SetChecked(!grid->GetDeleteDisabled());
  const TCustomDataSource* ds = grid->GetDataSource();
  const TOMTypeAddr* cls = ds ? ds->GetClassAddr() : nullptr;
  // This changes the grid during loading, not on apply. It has to come before SetOptions, so that
  // the panel is handed the options just made. Without a data source or a valid class nothing is
  // made.
  if (!grid->FormOptions() && cls && cls->IsValid()) grid->SetFormOptions(TFormLoadOptions::CreateForClass(*cls));
  if (options_) {
    options_->SetOptions(grid->FormOptions(), 3);
    options_->ReloadPanelValues();
  }
}

void TGridFormsPanel::ApplyChanges() {
  TDGrid* grid = Grid();
  if (!grid) return;
  // A combo with nothing selected leaves the grid's mode as it is, instead of casting data that
  // belongs to no item.
  if (create_->SelectedItem()) grid->SetCreateMode(static_cast<TGridModifyMode>(create_->GetSelectedData()));
  if (modify_->SelectedItem()) grid->SetModifyMode(static_cast<TGridModifyMode>(modify_->GetSelectedData()));
  grid->SetDeleteDisabled(!delete_->Checked());
  // The grid is given a separate copy, so the page keeps shownPath_ for its display and for
  // another apply; null stands for no path.
  grid->SetModifyPath(shownPath_ ? new TOMAttrAddr(*shownPath_) : nullptr);
  if (options_) options_->Panel().ApplyChanges();
}

// One button does two things, chosen by shownPath_: it clears a shown path or opens the chooser.
// Either way only the page changes; the grid follows in ApplyChanges.
void TGridFormsPanel::PathButtonClick() {
  if (shownPath_) {
    ShowPath(nullptr);
    return;
  }
  TDGrid* grid = Grid();
  const TCustomDataSource* ds = grid ? grid->GetDataSource() : nullptr;
  const TOMTypeAddr* cls = ds ? ds->GetClassAddr() : nullptr;
  if (!cls || !cls->IsValid()) RaiseKxError(kNoClassInDataSource);
  IDesignDialogs* dialogs = DesignDialogs();
  if (!dialogs) return;
  TSelectEntityRequest request;
  request.RootAddr = cls;
  request.FilterFlags = kGridModifyPathFilter;
  std::unique_ptr<TOMAddr> chosen = dialogs->SelectEntity(request);
  // A null result or an address of another kind fails the cast, and the field stays empty.
  if (auto* attr = dynamic_cast<TOMAttrAddr*>(chosen.get())) ShowPath(std::make_unique<TOMAttrAddr>(*attr));
}

// ---- TDGridColumnPropPanel ----

TDGridColumnPropPanel::TDGridColumnPropPanel(platform::TComponent* owner) : TDataFieldPropPanel(owner) {
  Caption = std::string(kGridColumnPageCaption);
  ImageAddr = "attr_store_mode#0";
  GridPageLabel(this, this, kGridColumnTemplate, 8, 36, 400);
  template_ = new TTemplateField(this);
  template_->SetParent(this);
  template_->SetBounds(8, 56, 400, 24);
  hideZero_ = GridPageCheckBox(this, this, kGridColumnHideZero, 8, 88);
  autoSelect_ = GridPageCheckBox(this, this, kGridColumnAutoSelect, 8, 116);
}

TDGridColumn* TDGridColumnPropPanel::Column() const { return dynamic_cast<TDGridColumn*>(GetEntity()); }

void TDGridColumnPropPanel::LoadValues() {
  TDataFieldPropPanel::LoadValues();
  TDGridColumn* column = Column();
  if (!column) return;
  TCustomDataPart* part = column->GetDataPart();
  template_->SetValueKind(TemplateValueKindOf(part));
  std::string defaultTemplate;
  // Without a data part the default stays an empty text, set all the same so that it replaces the
  // default of a column loaded earlier.
  if (part) part->GetTemplate(defaultTemplate);
  template_->SetDefaultTemplate(defaultTemplate);
  template_->SetTemplate(column->GetTemplate());
  auto* edit = dynamic_cast<TDGridEdit*>(column);
  // Visibility is set both ways, so a reload with another kind of column shows or hides the boxes
  // to match.
  hideZero_->SetVisible(edit != nullptr);
  autoSelect_->SetVisible(edit != nullptr);
  if (edit) {
    hideZero_->SetChecked(edit->GetHideZeroValue());
    autoSelect_->SetChecked(!edit->GetDenyAutoSelect());
  }
}

void TDGridColumnPropPanel::ApplyChanges() {
  TDataFieldPropPanel::ApplyChanges();
  TDGridColumn* column = Column();
  if (!column) return;
  column->SetTemplate(template_->GetTemplateText());
  if (auto* edit = dynamic_cast<TDGridEdit*>(column)) {
    edit->SetHideZeroValue(hideZero_->Checked());
    edit->SetDenyAutoSelect(!autoSelect_->Checked());
  }
}

// ---- TTextOptsEditor ----

TTextOptsEditor::TTextOptsEditor(platform::TComponent* owner, platform::TWinControl* parent,
                                 platform::TWinControl* selectorsParent, int32_t top, bool withText) {
  // The label stays hidden: it holds the working copy of the text options, and the selectors get
  // it as the control to edit.
  label_ = new TKxImagePanel(owner);
  label_->SetParent(parent);
  label_->SetVisible(false);
  label_->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignRight | tsWordWrap);
  nextTop_ = top;
  IDesignDialogs* dialogs = DesignDialogs();
  // Without dialogs the label alone remains: Load and Store still pass the options through it,
  // NextTop answers the given top and there are no selectors.
  if (!dialogs) return;
  TControlList list;
  list.Items.push_back(label_);
  // Selectors in a box of their own stand in a column that follows their sizes: a selector fits itself
  // to what it shows once it is laid out, and placed by pixels it would grow over the one below.
  auto* box = dynamic_cast<TKxCustomPanel*>(selectorsParent);
  TKxLayout* column = nullptr;
  // A layout is made only in a box apart from the label's parent that has none yet. The text page
  // passes itself as both, so its selectors are placed by pixels.
  if (box && selectorsParent != parent && !box->OwnLayout()) {
    column = TKxLayout::CreateIn(box, false, lmColumn);
    column->SetMargin(8);
    column->SetSpacing(4);
  }
  std::vector<TVisualSelectorKind> kinds = {TVisualSelectorKind::Font, TVisualSelectorKind::TextAlign,
                                            TVisualSelectorKind::TextBorder};
  if (withText) kinds.push_back(TVisualSelectorKind::Text);
  for (TVisualSelectorKind kind : kinds) {
    std::unique_ptr<IVisualEditor> selector = dialogs->CreateVisualSelector(owner, kind, 3);
    if (!selector) continue;
    platform::TWinControl& control = selector->Control();
    control.SetParent(selectorsParent);
    control.SetBounds(8, nextTop_, 380, 26);
    // Given its controls first: a selector's height follows what it shows of them.
    selector->SetControls(list);
    auto* panel = dynamic_cast<TKxCustomPanel*>(&control);
    // 26 is the least height: from top 8, a preferred 40 gives the next top 52, while a preferred
    // 20 is raised to 26 and gives 38.
    const int32_t height = panel ? std::max<int32_t>(26, panel->GetPreferredSize().cy) : 26;
    control.SetBounds(8, nextTop_, 380, height);
    nextTop_ += height + 4;
    if (column && panel) column->AddItem(panel);
    selectors_.push_back(std::move(selector));
  }
}

TTextOptsEditor::~TTextOptsEditor() = default;

void TTextOptsEditor::Load(const TKxTextContainer& options) {
  label_->Text().Assign(&options);
  TControlList list;
  list.Items.push_back(label_);
  // The controls are set again after the label has changed, so that the selectors show the new
  // values.
  for (const auto& selector : selectors_) selector->SetControls(list);
}

void TTextOptsEditor::Store(TKxTextContainer& options) const { options.Assign(&label_->Text()); }

// ---- TGridEditTextPropsPanel ----

TGridEditTextPropsPanel::TGridEditTextPropsPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kGridTextPropsCaption);
  ImageAddr = "caption";
  editor_ = std::make_unique<TTextOptsEditor>(this, this, this, 8);
}

TGridEditTextPropsPanel::~TGridEditTextPropsPanel() = default;

TDGridEdit* TGridEditTextPropsPanel::Column() const { return dynamic_cast<TDGridEdit*>(GetEntity()); }

void TGridEditTextPropsPanel::LoadValues() {
  if (TDGridEdit* column = Column()) editor_->Load(column->TextOpts());
}

void TGridEditTextPropsPanel::ApplyChanges() {
  // Until this copy the column keeps its old options; the selectors have changed only the hidden
  // label.
  if (TDGridEdit* column = Column()) editor_->Store(column->TextOpts());
}

}  // namespace kx
