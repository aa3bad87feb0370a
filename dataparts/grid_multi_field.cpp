/*
 * Implements a grid column made of a list of sub-cells, the storage of that list, and the panel
 * and dialog that edit it. Each sub-cell has its own data part, which takes its source, session
 * and owner from the column, so the column must be known before the part can be bound. On filling,
 * each part is moved to the row and writes into the cell's sub-value of the same index. Loading
 * has two steps: the records are read with the parts marked as loading, then AfterLoad releases
 * them. The column owns the sub-cells, while the panel and dialog hold plain pointers to them.
 */
#include "dataparts/grid_multi_field.h"

#include <utility>

#include "controls/check_box.h"
#include "controls/containers.h"
#include "controls/group_box.h"
#include "controls/image_panel.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "controls/template_field.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_grid.h"
#include "dataparts/grid_pages.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/cl_data_source.h"
#include "scenario/design_dialogs.h"
#include "scenario/form_plugin.h"
#include "values/atoms.h"
#include "values/date_atoms.h"
#include "values/component_saver.h"

namespace kx {

namespace {

// Fields of a sub-cell's "DataPart" record.
constexpr uint32_t kGMFPartClassField = 1, kGMFPartRecordField = 2;

}  // namespace

// ---- TGMFValue ----

void TGMFValue::DefineProperties(TPropertyBuilder<TGMFValue>& p) {
  p.Boolean("HideZeroValue", &TGMFValue::GetHideZeroValue, &TGMFValue::SetHideZeroValue, false);
  // SetTemplate takes a string_view, so the lambda adapts it to a setter that receives a
  // std::string.
  p.String("Template", &TGMFValue::GetTemplate, [](TGMFValue& v, const std::string& text) { v.SetTemplate(text); });
}

TGMFValue::TGMFValue() : textOpts_(std::make_unique<TKxTextContainer>()) {
  textOpts_->SetBorders(TRect{4, 0, 4, 0});
  textOpts_->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  // Cleared last, so that the borders and style above do not count as modifications. WriteTo saves
  // the text options only when a flag is set.
  textOpts_->ModifyFlags = 0;
}

// Members are destroyed in reverse order of declaration, so without this reset the text options
// would go before the part.
TGMFValue::~TGMFValue() { part_.reset(); }

std::string TGMFValue::EffectiveTemplate() const {
  // The sub-cell's own template wins. Without one the part supplies it, and with no part either
  // the result is empty.
  if (!template_.empty()) return template_;
  std::string text;
  if (part_) part_->GetTemplate(text);
  return text;
}

void TGMFValue::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  part_ = std::move(part);
  BindPart();
  // Binding comes before activation, so the part starts with its source and session in place. If
  // the control is not built yet, activation is left to the column's ControlCreated.
  if (part_ && column_ && (column_->GetStateFlags() & kEntityControlBuilt)) part_->Activate();
}

void TGMFValue::BindPart() {
  // Does nothing until both the part and the column are known, so a sub-cell may be put together
  // in either order and bound later by AddValue.
  if (!part_ || !column_) return;
  part_->SetContextFlag(true);
  // A source of another class turns into null here, and the part is then left without a source.
  part_->SetDataSource(dynamic_cast<TClDataSource*>(column_->GetDataSource()));
  part_->SetSession(column_->GetSession());
  part_->SetOwningEntity(column_);
  TDGridMultiField* column = column_;
  // The callback holds the column, not this sub-cell, and so applies the column's own type rules.
  // A sub-cell given another column must be bound again, or it would keep asking the old one.
  part_->FieldClassAccepts = [column](const TValueDescriptor& descriptor) { return column->AcceptsValue(descriptor); };
}

std::string TGMFValue::Caption() const {
  std::string text;
  if (part_) part_->GetSourceCaption(text);
  return text;
}

void TGMFValue::ReadFrom(TObjMaker& record) {
  // The key is optional: a sub-cell saved without a part loads without one, and its other settings
  // are still read below.
  if (const TCell* stored = TComponentSaver::FindValue(record, kKeyDataPart)) {
    if (GetCellType(stored) != CELL_OBJECT) RaiseKxError(kGMFRecordDamaged);
    TObjMaker view(const_cast<PCell>(stored), false);
    const TCell* className = view.FindCell(kGMFPartClassField);
    if (!className || GetCellType(className) != CELL_STR) RaiseKxError(kGMFRecordDamaged);
    std::unique_ptr<TCustomDataPart> part = CreateDataPart(ReadStrCell(className));
    // Marked before the part's own record is read. The mark stays on until the column's AfterLoad
    // clears it.
    part->SetLoading(true);
    if (const TCell* own = view.FindCell(kGMFPartRecordField)) part->LoadFromRecord(own);
    // The part is bound here, which works only because LoadFromMaker gives the sub-cell its column
    // before calling ReadFrom.
    SetDataPart(std::move(part));
  }
  TComponentSaver::ReadComponent(*this, record);
  // Without a stored record the look set by the constructor stays.
  if (const TCell* cell = FindContainerRecord(record, kKeyTextOpts)) textOpts_->LoadFromRecord(cell);
}

void TGMFValue::WriteTo(TObjMaker& record) const {
  if (part_) {
    TObjMaker partRecord;
    // The class name is stored beside the part's record because ReadFrom has to create the part
    // before it can load it.
    partRecord.SetStr(kGMFPartClassField, part_->ClassName());
    partRecord.SetCell(kGMFPartRecordField, part_->SaveToRecord());
    TComponentSaver::StoreValue(record, kKeyDataPart, partRecord.ExtractObject(true));
  }
  TComponentSaver::WriteComponent(*this, record);
  if (textOpts_->ModifyFlags != 0)
    if (PCell cell = textOpts_->SaveToRecord()) TComponentSaver::StoreValue(record, kKeyTextOpts, cell);
}

bool TGMFValue::FillSubCell(TGridCell& cell, int32_t index, int32_t row) {
  TGridCellValue* sub = cell.GetValue(index);
  auto* ds = column_ ? dynamic_cast<TClDataSource*>(column_->GetDataSource()) : nullptr;
  // With nothing to fill from, the answer is true: a missing part or source does not count as a
  // value that failed to show, so the cell is not marked.
  if (!sub || !part_ || !ds) return true;
  const bool currentRow = row == ds->Selection().CurrentRow;
  // The part is reused for one row after another, so both the flag and the index are set on every
  // call; otherwise the flag of an earlier row would carry over.
  part_->SetFollowCurrentRow(currentRow);
  part_->SetRowIndex(row);
  // The template is passed as a callable, so it is worked out only if it is asked for.
  return ShowGridValueText(sub->Text(), *part_, hideZero_, *textOpts_, [this] { return EffectiveTemplate(); });
}

// ---- TDGridMultiField ----

TDGridMultiField::TDGridMultiField(platform::TComponent* owner) : TDGridColumn(owner) {}

// The parts point back to the column through their owner and callback, so the sub-cells are freed
// first, before the column's other members and base classes go.
TDGridMultiField::~TDGridMultiField() { values_.clear(); }

void TDGridMultiField::ControlCreated() {
  TDGridColumn::ControlCreated();
  // Catches up on parts that were set before the control existed, for which SetDataPart skipped
  // activation.
  for (auto& value : values_)
    if (TCustomDataPart* part = value->DataPart()) part->Activate();
}

void TDGridMultiField::AfterLoad() {
  for (auto& value : values_)
    if (TCustomDataPart* part = value->DataPart()) {
      // Ends the loading state that ReadFrom began, and does so before the base class finishes the
      // column's own load.
      part->SetLoading(false);
      part->AfterLoad();
    }
  // When a part arrives during loading, ConnectDataPart copies it into a sub-cell but leaves the
  // original on the column; it is dropped here. The flag keeps that removal from being treated as
  // a new conversion.
  if (GetDataPart()) {
    suppressConversion_ = true;
    SetDataPart(nullptr);
    suppressConversion_ = false;
  }
  TDGridColumn::AfterLoad();
  // Comes after the base call because RefreshCaption does nothing while the column counts as
  // loading.
  RefreshCaption();
}

void TDGridMultiField::DataSourceChanged(TCustomDataSource* old) {
  TDGridColumn::DataSourceChanged(old);
  // Only the source is passed on; the session, owner and callback set by BindPart stay as they
  // are.
  for (auto& value : values_)
    if (TCustomDataPart* part = value->DataPart()) part->SetDataSource(dynamic_cast<TClDataSource*>(GetDataSource()));
}

void TDGridMultiField::LoadFromMaker(TObjMaker& record) {
  TDGridColumn::LoadFromMaker(record);
  // Cleared before the key is looked up, so a record without "Values" gives an empty column and
  // not the previous list.
  values_.clear();
  const TCell* stored = TComponentSaver::FindValue(record, kKeyValues);
  if (!stored) return;
  if (GetCellType(stored) != CELL_OBJECT) RaiseKxError(kGMFRecordDamaged);
  TObjMaker view(const_cast<PCell>(stored), false);
  const uint32_t count = view.GetFieldCount(0);
  // Fields count from 1 while the vector counts from 0: three sub-cells occupy fields 1, 2 and 3
  // and become indexes 0, 1 and 2.
  for (uint32_t i = 1; i <= count; ++i) {
    if (!view.IsNode(i)) RaiseKxError(kGMFRecordDamaged);
    auto value = std::make_unique<TGMFValue>();
    value->SetColumn(this);
    view.Enter(i);
    try {
      value->ReadFrom(view);
    } catch (...) {
      // Keeps Enter and Leave paired before the exception travels on. The half-read sub-cell is
      // freed by its unique_ptr; those read before it remain in the list.
      view.Leave();
      throw;
    }
    view.Leave();
    values_.push_back(std::move(value));
  }
}

void TDGridMultiField::SaveToMaker(TObjMaker& record) {
  TDGridColumn::SaveToMaker(record);
  // An empty list writes no key, which LoadFromMaker reads back as no sub-cells.
  if (values_.empty()) return;
  TObjMaker list;
  for (size_t i = 0; i < values_.size(); ++i) {
    list.Enter(static_cast<uint32_t>(i + 1));
    values_[i]->WriteTo(list);
    list.Leave();
  }
  TComponentSaver::StoreValue(record, kKeyValues, list.ExtractObject(true));
}

std::string TDGridMultiField::GetCaptionText() const {
  std::string text;
  for (const auto& value : values_) {
    const std::string caption = value->Caption();
    // Sub-cells without a caption leave no stray comma: "A", "" and "B" give "A, B".
    if (caption.empty()) continue;
    if (!text.empty()) text += ", ";
    text += caption;
  }
  return text;
}

std::string TDGridMultiField::GetHintText() const { return std::string(kMultiFieldCaption); }

std::unique_ptr<TKxImage> TDGridMultiField::GetImage() const { return LoadKxImageByName(kMultiFieldImage); }

void TDGridMultiField::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TDGridColumn::GetPropPanelClasses(list);
  const TClassInfo* dataPartPage = SEDataPartPropPanelClass();
  // Runs after the base call has filled the list. The data part page goes because the column keeps
  // no part of its own; parts are chosen for each sub-cell in its dialog.
  std::erase_if(list, [dataPartPage](const TClassInfo* cls) {
    return cls == dataPartPage || cls == &TDGridColumnPropPanel::StaticClass();
  });
  list.push_back(&TGMFSubCellsPanel::StaticClass());
}

void TDGridMultiField::ConnectDataPart() {
  TCustomDataPart* own = GetDataPart();
  // Conversion happens only for the first part of a column without sub-cells. With no part, with
  // sub-cells present, or while the column itself is removing its part, the base class does the
  // usual work.
  if (!own || !values_.empty() || suppressConversion_) {
    TDGridColumn::ConnectDataPart();
    return;
  }
  auto value = std::make_unique<TGMFValue>();
  value->SetColumn(this);
  // A clone goes into the sub-cell, since the original still belongs to the column.
  value->SetDataPart(CloneDataPart(own));
  if (!IsLoading()) {
    // The list is still empty here and could not stop a second conversion; the flag does, should
    // clearing the part lead back into this method. While loading, the removal is left to
    // AfterLoad.
    suppressConversion_ = true;
    SetDataPart(nullptr);
    suppressConversion_ = false;
  }
  AddValue(std::move(value));
}

bool TDGridMultiField::AcceptsValue(const TValueDescriptor& descriptor) const {
  // The part of each bound sub-cell uses this same list through FieldClassAccepts, so a class
  // added here is accepted there too.
  return DataFieldAcceptsAtomClasses(descriptor, {&TAtomString::Class, &TAtomFloat::Class, &TAtomDate::Class,
                                                  &TAtomTime::Class, &TAtomEvent::Class});
}

void TDGridMultiField::FillCell(TGridCell& cell, int32_t row) {
  bool shown = true;
  // The loop goes on after a failure, so one value that cannot be shown does not leave the
  // sub-cells after it unfilled.
  for (size_t i = 0; i < values_.size(); ++i)
    if (!values_[i]->FillSubCell(cell, static_cast<int32_t>(i), row)) shown = false;
  // A reused cell may hold the bands of sub-cells removed since: they show nothing.
  for (int32_t k = static_cast<int32_t>(values_.size()); k < cell.GetValueCount(); ++k) {
    TKxTextContainer& text = cell.GetValue(k)->Text();
    // If a cell once held three values and two sub-cells remain, only index 2 is cleared. The
    // template is emptied together with the text so that no old format stays behind.
    text.SetInputTemplate("");
    text.SetText("");
  }
  if (!shown) MarkGridCellUnshown(cell, Grid());
  // Overwritten by each fill, so it tells only about the last cell filled, not about the whole
  // column.
  failedToShow_ = !shown;
}

void TDGridMultiField::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  if (IsCurrentColumn())
    if (TDGrid* grid = Grid()) grid->SetDefaultAction(grid->OwnAction(gaEdit));
}

TGMFValue* TDGridMultiField::AddValue(std::unique_ptr<TGMFValue> value) {
  TGMFValue* added = value.get();
  if (!added) return nullptr;
  // Set and bound again even if the caller has done it, so a sub-cell prepared without a column or
  // for another one ends up attached to this one.
  added->SetColumn(this);
  added->BindPart();
  values_.push_back(std::move(value));
  RefreshCaption();
  // The returned pointer stays valid when the vector grows, because only the unique_ptrs move and
  // not the sub-cells. It lasts until RemoveValue, a reload or the column's end.
  return added;
}

void TDGridMultiField::RemoveValue(TGMFValue* value) {
  for (auto it = values_.begin(); it != values_.end(); ++it)
    if (it->get() == value) {
      // Frees the sub-cell, so the caller's pointer is dead afterwards. The erase also invalidates
      // the iterator, hence the return straight after the refresh.
      values_.erase(it);
      RefreshCaption();
      return;
    }
}

void TDGridMultiField::RefreshCaption() {
  if (!IsLoading()) UpdateView();
}

// ---- TGMFSubCellsPanel ----

TGMFSubCellsPanel::TGMFSubCellsPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kGMFSubCellsCaption);
  ImageAddr = "list:apply";
  // The actions come first because the tool bar, the list and the popup menu all use the same
  // three objects; enabling or disabling one therefore takes effect in all these places.
  add_ = TKxAction::CreateWithShortCut(this, kGMFAddCaption, "add", 0, [this](TObject*) { AddSubCell(); });
  props_ = TKxAction::CreateWithShortCut(this, kGMFPropsCaption, "view", 0, [this](TObject*) { EditSubCell(); });
  delete_ = TKxAction::CreateWithShortCut(this, kGMFDeleteCaption, "delete", 0, [this](TObject*) { DeleteSubCell(); });
  auto* bar = new TKxToolBar(this);
  bar->SetParent(this);
  bar->SetBounds(0, 0, 400, 28);
  bar->AddActionButton(add_);
  bar->AddActionButton(props_);
  bar->AddSpacer();
  bar->AddActionButton(delete_);
  list_ = new TKxTree(this);
  list_->SetParent(this);
  list_->SetBounds(0, 32, 400, 200);
  KeepBelow(bar, list_, 4);
  list_->SetFlatListLook();
  list_->DblClickAction = props_;
  list_->EnterAction = props_;
  list_->OnChange = [this](TObject*) { UpdateActions(); };
  popup_ = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(popup_, add_);
  TKxMenuItem::CreateForAction(popup_, props_);
  TKxMenuItem::CreateSeparator(popup_);
  TKxMenuItem::CreateForAction(popup_, delete_);
  list_->OnMouseUp = [this](TObject*, platform::TMouseButton button, TShiftState, int x, int y) {
    if (button != platform::mbRight) return;
    // The mouse position is relative to the list, while the menu is placed in screen coordinates.
    const TPoint at = list_->ClientToScreen(TPoint{x, y});
    popup_->PopupComponent = list_;
    popup_->Popup(at.X, at.Y);
  };
  // Nothing is selected yet, so this disables the properties and delete actions from the start.
  UpdateActions();
}

std::string TGMFSubCellsPanel::ItemText(const TGMFValue& value) {
  const std::string caption = value.Caption();
  // A caption X gives Ячейка "X"; a sub-cell without a caption gets the bare word, without empty
  // quotes.
  return caption.empty() ? std::string(kGMFItemNoCaption) : Format(kGMFItemFmt, {caption});
}

// Null when the edited entity is not a multi-field column; the callers test for that.
TDGridMultiField* TGMFSubCellsPanel::Column() const { return dynamic_cast<TDGridMultiField*>(GetEntity()); }

TGMFValue* TGMFSubCellsPanel::SelectedValue() const {
  TKxCustomTreeItem* item = list_->GetSelectedItem();
  return item ? dynamic_cast<TGMFValue*>(item->Data) : nullptr;
}

void TGMFSubCellsPanel::LoadValues() {
  list_->BeginUpdate();
  list_->Items().Clear();
  if (TDGridMultiField* column = Column())
    for (int32_t i = 0; i < column->ValueCount(); ++i) {
      TGMFValue* value = column->Value(i);
      // Each item keeps a plain pointer to a sub-cell owned by the column, so an item must not
      // outlive its sub-cell.
      TKxTreeItem::CreateWithText(list_, "attribute", ItemText(*value))->Data = value;
    }
  list_->EndUpdate();
  UpdateActions();
}

void TGMFSubCellsPanel::UpdateActions() {
  const bool selected = SelectedValue() != nullptr;
  props_->SetEnabled(selected);
  delete_->SetEnabled(selected);
}

bool TGMFSubCellsPanel::RunValueDialog(TGMFValue& value) {
  auto* dialog = new TGMFValuePropDialog(nullptr);
  // Frees the dialog on every way out, including an exception from ShowModal. The modal result is
  // read before the guard runs.
  struct TFreeDialog {
    TGMFValuePropDialog* d;
    ~TFreeDialog() { d->Free(); }
  } freeAtEnd{dialog};
  dialog->SetParent(platform::Application ? platform::Application->MainForm() : nullptr);
  dialog->SetPlacementAnchor(add_);
  dialog->SetValue(&value);
  return dialog->ShowModal() == mrOk;
}

void TGMFSubCellsPanel::AddSubCell() {
  TDGridMultiField* column = Column();
  if (!column) return;
  auto value = std::make_unique<TGMFValue>();
  // Set before the part, so that SetDataPart binds it at once and the dialog can take its default
  // data source from the part.
  value->SetColumn(column);
  value->SetDataPart(std::make_unique<TDPAttr>(nullptr));
  // Until OK the sub-cell belongs only to this method: on cancel it is freed on return and the
  // column has not changed.
  if (!RunValueDialog(*value)) return;
  TGMFValue* added = column->AddValue(std::move(value));
  TKxTreeItem* item = TKxTreeItem::CreateWithText(list_, "attribute", ItemText(*added));
  item->Data = added;
  list_->SelectItem(item);
  UpdateActions();
}

void TGMFSubCellsPanel::EditSubCell() {
  TGMFValue* value = SelectedValue();
  if (!value || !RunValueDialog(*value)) return;
  // The dialog may have replaced the data part, and both the item's text and the column header are
  // built from the part's caption, so both are renewed.
  if (auto* item = dynamic_cast<TKxTreeItem*>(list_->GetSelectedItem())) item->SetText(ItemText(*value));
  if (TDGridMultiField* column = Column()) column->RefreshCaption();
}

void TGMFSubCellsPanel::DeleteSubCell() {
  TGMFValue* value = SelectedValue();
  TDGridMultiField* column = Column();
  if (!value || !column) return;
  if (AskFormQuestion(kGMFDeleteQuestionCaption, kGMFDeleteQuestion, dbYes | dbNo) != mrYes) return;
  // The item goes first because its Data points to the sub-cell that RemoveValue frees. The
  // pointer was fetched before the question, since the selection is lost with the item.
  delete list_->GetSelectedItem();
  column->RemoveValue(value);
  UpdateActions();
}

// ---- TGMFValuePropDialog ----

TGMFValuePropDialog::TGMFValuePropDialog(platform::TComponent* owner) : TKxTreePageDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kGMFDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  SetBounds(0, 0, 560, 400);
  TKxPanel* main = PageControl()->AddPage(kGMFMainPageCaption, "object", nullptr);
  auto* label = new TKxImagePanel(this);
  label->SetParent(main);
  label->SetOptions(label->Options() | kpoNoFrame);
  label->Text().SetText(kGridColumnTemplate);
  label->SetBounds(8, 8, 380, 18);
  template_ = new TTemplateField(this);
  template_->SetParent(main);
  template_->SetBounds(8, 28, 380, 24);
  hideZero_ = new TKxCheckBox(this);
  hideZero_->SetParent(main);
  hideZero_->Text().SetText(kGridColumnHideZero);
  hideZero_->SetBounds(8, 60, 380, 20);
  auto* group = new TKxGroupBox(this);
  group->SetParent(main);
  group->Caption().SetText(kGMFVisualGroup);
  group->SetBounds(8, 88, 380, 120);
  textEditor_ = std::make_unique<TTextOptsEditor>(this, main, group, 20);
  partPage_ = PageControl()->AddPanelPage<TSelectDataPartPropPanel>(nullptr);
}

// Defined here because the header only forward-declares TTextOptsEditor, and the unique_ptr needs
// the complete type to delete it.
TGMFValuePropDialog::~TGMFValuePropDialog() = default;

void TGMFValuePropDialog::SetValue(TGMFValue* value) {
  value_ = value;
  // With null only the target is forgotten: the pages keep what they show, and Apply then changes
  // no sub-cell.
  if (!value_) return;
  TCustomDataPart* part = value_->DataPart();
  partPage_->SetEditedPart(part);
  partPage_->SetDefaultDataSource(part ? part->GetDataSource() : nullptr);
  std::string defaultTemplate;
  if (part) part->GetTemplate(defaultTemplate);
  template_->SetValueKind(TemplateValueKindOf(part));
  template_->SetDefaultTemplate(defaultTemplate);
  // Loads the sub-cell's own template, not the effective one. An empty template therefore stays
  // empty, and the sub-cell goes on following its part.
  template_->SetTemplate(value_->GetTemplate());
  hideZero_->SetChecked(value_->GetHideZeroValue());
  textEditor_->Load(value_->TextOpts());
}

void TGMFValuePropDialog::Apply() {
  TKxTreePageDialog::Apply();
  if (!value_) return;
  // A null result means that there is no part to take over, and the sub-cell keeps its present
  // one. Otherwise SetDataPart frees the old part, so pointers to it must not be used after this.
  if (std::unique_ptr<TCustomDataPart> part = partPage_->TakeDataPart()) value_->SetDataPart(std::move(part));
  value_->SetTemplate(template_->GetTemplateText());
  value_->SetHideZeroValue(hideZero_->Checked());
  textEditor_->Store(value_->TextOpts());
}

}  // namespace kx
