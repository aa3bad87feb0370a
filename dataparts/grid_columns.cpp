// Grid columns: headers and sorting, filling cells per row, the in-place and search editors, and the
// check column's arm-then-move-on.
#include "dataparts/grid_columns.h"

#include <algorithm>

#include "controls/containers.h"
#include "controls/desktop.h"
#include "controls/notices.h"
#include "dataparts/dp_grid.h"
#include "dataparts/grid_pages.h"
#include "foundation/string_tools.h"
#include "objmodel/signals.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "platform/ui/application.h"
#include "scenario/app_signals.h"
#include "scenario/cl_data_source.h"
#include "scenario/dp_prop_list.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "values/atoms.h"
#include "values/component_saver.h"

namespace kx {

using namespace platform;

namespace {

// Whether the template is one of dates (its kind letter is "D").
bool IsDateTemplate(std::string_view text) { return text.size() > 1 && text[0] == '|' && (text[1] == 'D' || text[1] == 'd'); }

}  // namespace

// The red channel sits in the low byte of the colour and moves towards 255, while green and blue
// move towards 0. White at weight 40 keeps red at 255 and takes the others to 255 * 216 / 256 =
// 215, giving $D7D7FF. The weight must lie in 0..256: 0 keeps the base's three channels and 256
// gives pure red.
TColor BlendTowardsRed(TColor base, int32_t weight) {
  const auto channel = [&](int shift, uint32_t target) {
    const uint32_t c = (base >> shift) & 0xFF;
    return ((c * static_cast<uint32_t>(256 - weight) + target * static_cast<uint32_t>(weight)) / 256) << shift;
  };
  return static_cast<TColor>(channel(0, 0xFF) | channel(8, 0) | channel(16, 0));
}

// ---- TDGridColumn ----

void TDGridColumn::DefineProperties(TPropertyBuilder<TDGridColumn>& p) {
  p.String("Template", &TDGridColumn::GetTemplate, [](TDGridColumn& c, const std::string& v) { c.SetTemplate(v); });
}

TDGridColumn::TDGridColumn(TComponent* owner) : TEditableDataFieldCustom(owner) {
  std::vector<std::unique_ptr<TDPProp>> props;
  auto caption = TDPProp::Caption();
  // The raw pointer is taken before the property moves into the list, which owns it from then on.
  // DPPropChanged compares against it to recognise a caption change.
  captionProp_ = caption.get();
  props.push_back(std::move(caption));
  GetPropList()->AddProps(std::move(props));
  copyAction_ = TKxAction::CreateWithShortCut(this, kGridColumnCopyCaption, "editcopy", ShortCut('C', ssCtrl),
                                              [this](TObject*) { CopyCell(); });
  copyAction_->AddShortCut(ShortCut(VK_INSERT, ssCtrl));
  pasteAction_ = TKxAction::CreateWithShortCut(this, kGridColumnPasteCaption, "editpaste", ShortCut('V', ssCtrl),
                                               [this](TObject*) { PasteCell(); });
  pasteAction_->AddShortCut(ShortCut(VK_INSERT, ssShift));
  // Both start hidden; UpdateColumnActions shows them while this column is the current one.
  copyAction_->SetVisible(false);
  pasteAction_->SetVisible(false);
}

TDGridColumn::~TDGridColumn() { RegisterActions(false); }

TDGrid* TDGridColumn::Grid() const { return dynamic_cast<TDGrid*>(TCustomScenarioEntity::GetParentEntity()); }

bool TDGridColumn::InRun() const {
  IEntitySession* session = GetSession();
  return session && session->IsRunMode();
}

int32_t TDGridColumn::ColumnIndex() const { return header_ ? header_->GetIndex() : -1; }

bool TDGridColumn::IsCurrentColumn() const {
  TDGrid* grid = Grid();
  // The header test matters: without a header ColumnIndex is -1, which must not match a current X
  // of -1.
  return grid && grid->Ctrl() && header_ && grid->Ctrl()->CurrentCell().X == ColumnIndex();
}

std::string TDGridColumn::EffectiveTemplate() const {
  if (!template_.empty()) return template_;
  std::string text;
  if (TCustomDataPart* part = GetDataPart()) part->GetTemplate(text);
  return text;
}

bool TDGridColumn::CanPlaceOn(const TCustomScenarioEntity* entity) const {
  return entity && GetEntityKind(entity) == 2 && entity->IsContainer() == 3;
}

void TDGridColumn::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  if (TCustomDataPart* part = GetDataPart()) part->SetContextFlag(true);
  // The header is created hidden. In design mode UpdateHint shows it, and in either mode a change
  // of the visibility property sets it through DPPropChanged.
  header_ = new TGridColumn(this);
  header_->SetVisible(false);
  header_->SetOptions(header_->Options() | kGridHeaderOptions);
  // Only a column that is not being loaded gets this starting size.
  if (!IsLoading()) header_->SetBounds(0, 0, 100, 21);
  header_->OnClick = [this](TObject*) { HeaderClick(); };
  header_->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState shift) { HeaderKeyDown(key, shift); };
  if (TWinControl* parent = GetParentClientPanel()) header_->SetParent(parent);
  SetControl(header_);
  // Passing the mark already held skips the loop over the other columns and only puts the icon on
  // the new header.
  SetSortMark(sortMark_);
  UpdateView();
  RegisterActions(true);
  if (TDGrid* grid = Grid()) {
    // The grid is remembered so that DestroyControl disconnects from the same grid it connected
    // to, whatever Grid() returns by then.
    connectedGrid_ = grid;
    Connections()->Connect(&grid->DefaultActionChangedSignal(),
                           SignalMethod<&TDGridColumn::GridDefaultActionChanged>(this));
  }
}

void TDGridColumn::DestroyControl() {
  // Unregistering comes first, while the parent grid and the part can still be reached to list the
  // actions.
  RegisterActions(false);
  if (connectedGrid_) {
    Connections()->Disconnect(&connectedGrid_->DefaultActionChangedSignal());
    connectedGrid_ = nullptr;
  }
  TEditableDataFieldCustom::DestroyControl();
  if (header_) {
    TGridColumn* header = header_;
    // The field is cleared before the header is freed, so code that runs during the free finds no
    // header and returns early.
    header_ = nullptr;
    header->Free();
  }
}

void TDGridColumn::RegisterActions(bool on) {
  TDGrid* grid = Grid();
  if (!grid) return;
  std::vector<TKxCustomAction*> list{copyAction_, pasteAction_, KindAction()};
  // Only selected part actions are registered, but all of them are unregistered. An action
  // deselected after its registration is therefore still taken off the grid.
  if (TCustomDataPart* part = GetDataPart())
    for (int32_t i = 0; i < part->Actions().GetCount(); ++i)
      if (auto* action = dynamic_cast<TDPAction*>(part->Actions().GetAction(i)); action && (action->Selected || !on))
        list.push_back(action);
  for (TKxCustomAction* action : list) {
    if (!action) continue;
    if (on) grid->RegisterColumnAction(action);
    else grid->UnregisterColumnAction(action);
  }
}

void TDGridColumn::DisconnectDataPart() { RegisterActions(false); }

void TDGridColumn::ConnectDataPart() {
  TEditableDataFieldCustom::ConnectDataPart();
  // Before the control exists nothing is registered here, since CreateControl does it at its end.
  // Later this covers a part that is connected to a living column.
  if (header_) RegisterActions(true);
}

void TDGridColumn::HeaderKeyDown(uint16_t& key, TShiftState) {
  // Enter starts editing the caption in design mode only. Setting the key to 0 marks it as used.
  if (key == VK_RETURN && header_ && !InRun()) {
    header_->EditCaption();
    key = 0;
  }
}

void TDGridColumn::UpdateView() {
  TEditableDataFieldCustom::UpdateView();
  if (!header_) return;
  // A caption text set explicitly carries tmText and is left alone; otherwise the header follows
  // the field's own caption.
  if (!(header_->Caption().ModifyFlags & tmText)) header_->Caption().SetText(GetCaptionText());
  TCustomDataPart* part = GetDataPart();
  header_->SetClickable(InRun() && part && part->CanSort());
}

void TDGridColumn::UpdateHint() {
  TEditableDataFieldCustom::UpdateHint();
  if (!header_) return;
  if (InRun()) {
    header_->SetOptions(header_->Options() & ~kGridHeaderDesignOption);
    // While running, DPPropChanged may overwrite the header with the property's text, so the
    // current text is kept here and put back in the design branch. Without an assigned caption
    // property nothing is stored.
    if (captionProp_ && captionProp_->IsAssigned()) designText_ = header_->Caption().Text();
  } else {
    header_->SetOptions(header_->Options() | kGridHeaderDesignOption);
    if (!designText_.empty()) header_->Caption().SetText(designText_);
    header_->SetVisible(true);
  }
  UpdateView();
}

void TDGridColumn::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TEditableDataFieldCustom::GetPropPanelClasses(list);
  // The general data field panel is removed from the inherited list before the panels for grid
  // columns are added.
  list.erase(std::remove(list.begin(), list.end(), &TDataFieldPropPanel::StaticClass()), list.end());
  AddGridColumnPropPanels(*this, list);
}

void TDGridColumn::DPPropChanged(TDPProp& property) {
  TEditableDataFieldCustom::DPPropChanged(property);
  if (!header_) return;
  if (&property == captionProp_) header_->Caption().SetText(property.GetText());
  else if (property.Id() == kVisibilityPropId) header_->SetVisible(property.GetBool());
}

void TDGridColumn::ValueChanged() {
  TCustomDataPart* part = GetDataPart();
  TCustomDataSource* ds = GetDataSource();
  // Mark 0 means not sorted, 1 sorted in the normal direction and 2 sorted with the source's list
  // inverted.
  if (!part || !ds || !part->IsSorted()) SetSortMark(0);
  else SetSortMark(ds->GetInvertList() ? 2 : 1);
}

void TDGridColumn::SetSortMark(uint8_t mark) {
  if (mark != sortMark_) {
    sortMark_ = mark;
    // Setting a mark clears it on the other columns of the grid. The recursion goes one level
    // deep, because a call with 0 does not enter this loop.
    if (mark != 0)
      if (TDGrid* grid = Grid())
        for (int32_t i = 0; i < grid->GetChildCount(); ++i)
          if (auto* other = dynamic_cast<TDGridColumn*>(grid->TCustomScenarioEntity::GetChild(i)); other && other != this)
            other->SetSortMark(0);
  }
  if (!header_) return;
  TColumnIconList& icons = header_->LeftIcons();
  // The first left icon is reused when there is one, so repeated changes do not pile up icons. An
  // empty address stands for the unsorted state.
  TKxImageContainer* icon = icons.Count() > 0 ? icons.Icon(0) : icons.AddIcon();
  icon->SetImageAddr(sortMark_ == 1 ? kGridSortAscendingImage : sortMark_ == 2 ? kGridSortDescendingImage : "");
}

void TDGridColumn::HeaderClick() {
  TCustomDataPart* part = GetDataPart();
  TClDataSource* ds = dynamic_cast<TClDataSource*>(GetDataSource());
  if (!InRun() || !part || !ds || !part->CanSort()) return;
  // A column that is already sorted only flips the direction and asks for a refresh; another one
  // sorts by its part. ValueChanged then reads the resulting state back, so the mark shows what
  // the source reports and not what the click intended.
  if (part->IsSorted()) {
    ds->SetInvertList(!ds->GetInvertList());
    ds->RequestRefresh();
  } else {
    part->Sort(true);
  }
  ValueChanged();
}

void TDGridColumn::GridDefaultActionChanged(TComponent*, void*) {
  // While a data source is freed the grid hears of it before its columns: a column still bound to
  // another data source than its grid's leaves its actions alone, since its part would read the one
  // being freed.
  TDGrid* grid = Grid();
  if (grid && grid->GetDataSource() != GetDataSource()) return;
  UpdateColumnActions();
}

void TDGridColumn::UpdateColumnActions() {
  TCustomDataPart* part = GetDataPart();
  TDGrid* grid = Grid();
  if (!grid) return;
  const bool current = IsCurrentColumn();
  if (part) {
    // Visibility is first reset from the selection, then the part may adjust it in UpdateActions.
    // That second step runs only for the current column in internal modify mode, and the reverse
    // order would overwrite its result.
    for (int32_t i = 0; i < part->Actions().GetCount(); ++i)
      if (auto* action = dynamic_cast<TDPAction*>(part->Actions().GetAction(i))) action->SetVisible(action->Selected);
    if (current && grid->GetModifyMode() == gmmInternal) part->UpdateActions();
  }
  copyAction_->SetVisible(current);
  pasteAction_->SetVisible(current && CanModifyField() && grid->GetModifyMode() == gmmInternal);
}

// One part serves all rows of the column, and filling cells leaves it on whichever row was filled
// last. Code that reads or writes a particular row must therefore call this first.
void TDGridColumn::PointPartAt(int32_t row, bool followCurrent) {
  TCustomDataPart* part = GetDataPart();
  if (!part) return;
  part->SetFollowCurrentRow(followCurrent);
  part->SetRowIndex(row);
}

void TDGridColumn::CopyCell() {
  const std::string text = GetCopyText();
  // An empty text leaves the clipboard as it was and shows no notice. The notice gets a shortened
  // text, while the clipboard gets the whole one.
  if (text.empty()) return;
  CopyTextToClipboard(text);
  ShowInfoNotice(AbbreviateText(text, 100, 1), kGridCopiedCaption);
}

void TDGridColumn::PasteCell() {
  StartEdit(kGridEditTyped);
  PasteText(GetClipboardText());
}

// ---- TDGridCellEditor ----

void TDGridCellEditor::SetButtonImage(std::string_view image) {
  hasButton_ = !image.empty();
  Image().SetImageAddr(image);
}

void TDGridCellEditor::Click(const TKxClickRecord& click) {
  TKxCaptionEditor::Click(click);
  // The base handles the click first and may already be closing the editor, hence the Closing test
  // before Finish. The click counts as Enter, so after an in-place edit EditorClosed would also
  // move on.
  if (hasButton_ && !Closing() && ImageCell().Contains(click.Point)) {
    EnterPressed = true;
    Finish();
  }
}

void TDGridCellEditor::KeyDown(uint16_t& key, TShiftState shift) {
  // The flags are set before the base sees the key, because its handling may close the editor and
  // EditorClosed reads them then. Enter with Shift, Ctrl or Alt does not count as the closing
  // Enter.
  if (key == VK_ESCAPE) Escaped = true;
  else if (key == VK_RETURN && !(shift & (ssShift | ssCtrl | ssAlt))) EnterPressed = true;
  TKxCaptionEditor::KeyDown(key, shift);
}

// ---- TDGridEdit ----

bool ShowGridValueText(TKxTextContainer& text, TCustomDataPart& part, bool hideZero, const TKxTextContainer& options,
                       const std::function<std::string()>& effectiveTemplate) {
  text.BeginUpdate();
  // The guard ends the update on each way out, including an exception from the part or the
  // template callback.
  struct TUnlock {
    TKxTextContainer& t;
    ~TUnlock() { t.EndUpdate(); }
  } unlock{text};
  std::string shown;
  // A value made just now is read at once: its kind decides the alignment and zero hiding.
  part.EnsureValue();
  const TAtomVal* value = part.GetValue();
  const TAtomValue* atom = TAtomVal::GetValue(value);
  const bool isFloat = dynamic_cast<const TAtomFloat*>(atom) != nullptr;
  const bool zero = TAtomVal::IsEmptyValue(value) || (isFloat && static_cast<const TAtomFloat*>(atom)->GetValue() == 0);
  // A hidden zero leaves the text empty, and an empty text is then set without a template. With
  // hideZero a float 0 and a missing value both give a blank cell; without it the part decides the
  // text.
  if (!(hideZero && zero)) part.GetText(shown);
  bool ok = true;
  try {
    // The template goes in before the value, because the value text is interpreted through it.
    // Either call may throw for a value that does not fit, and the cell then falls back to the
    // plain marker text.
    text.SetInputTemplate(shown.empty() ? std::string() : effectiveTemplate());
    text.SetValueText(shown);
  } catch (const std::exception&) {
    text.SetInputTemplate("");
    text.SetText(kGridUnshownText);
    ok = false;
  }
  if (options.ModifyFlags & tmStyle) {
    // A style set in the options replaces the whole style. Otherwise only the horizontal alignment
    // bits change, and the container's vertical alignment and other bits survive.
    text.SetTextStyle(options.TextStyle());
  } else {
    TTextStyle style = text.TextStyle();
    if (isFloat) style = static_cast<TTextStyle>((style & ~(tsHorizAlignLeft | tsHorizAlignCenter)) | tsHorizAlignRight);
    else style = static_cast<TTextStyle>((style & ~(tsHorizAlignCenter | tsHorizAlignRight)) | tsHorizAlignLeft);
    text.SetTextStyle(style);
  }
  if (options.ModifyFlags & tmBorders) text.SetBorders(options.Borders());
  if ((options.ModifyFlags & tmFont) && options.Font()) {
    // The font is copied because the container takes ownership of what it is given, while the
    // options keep their own.
    auto font = std::make_unique<TFont>();
    font->Assign(*options.Font());
    text.SetOwnedFont(std::move(font));
  }
  return ok;
}

void MarkGridCellUnshown(TGridCell& cell, TDGrid* grid) {
  cell.SetColor(BlendTowardsRed(grid && grid->Ctrl() ? grid->Ctrl()->Color() : clWhite, kGridUnshownRedWeight));
}

void TDGridEdit::DefineProperties(TPropertyBuilder<TDGridEdit>& p) {
  p.Boolean("HideZeroValue", &TDGridEdit::GetHideZeroValue, &TDGridEdit::SetHideZeroValue, false);
  p.Boolean("DenyAutoSelect", &TDGridEdit::GetDenyAutoSelect, &TDGridEdit::SetDenyAutoSelect, false);
}

TDGridEdit::TDGridEdit(TComponent* owner) : TDGridColumn(owner), textOpts_(std::make_unique<TKxTextContainer>()) {
  textOpts_->SetBorders(TRect{4, 0, 4, 0});
  textOpts_->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  // The defaults set above must not count as changes. With the flags at 0 SaveToMaker writes no
  // record and ShowGridValueText does not impose these borders or this style on a cell.
  textOpts_->ModifyFlags = 0;
  searchAction_ = TKxAction::CreateWithShortCut(this, kGridSearchCaption, "view", ShortCut('F', ssCtrl),
                                                [this](TObject*) { OpenSearchEditor(); });
  searchAction_->SetVisible(false);
}

TDGridEdit::~TDGridEdit() {
  if (editor_) {
    // The editor is owned by this column and may be closed while the base destructors run. Without
    // its handler it cannot call EditorClosed on a column that is partly destroyed.
    editor_->OnClose = nullptr;
    editor_ = nullptr;
  }
}

void TDGridEdit::Notification(TComponent* component, platform::TOperation operation) {
  TDGridColumn::Notification(component, operation);
  if (operation == platform::opRemove && component == editor_) editor_ = nullptr;
}

bool TDGridEdit::AcceptsValue(const TValueDescriptor& descriptor) const {
  return GetTypeAtomKind(descriptor.Type) != 0;
}

void TDGridEdit::LoadFromMaker(TObjMaker& record) {
  TDGridColumn::LoadFromMaker(record);
  if (const TCell* cell = FindContainerRecord(record, kKeyTextOpts)) textOpts_->LoadFromRecord(cell);
}

void TDGridEdit::SaveToMaker(TObjMaker& record) {
  TDGridColumn::SaveToMaker(record);
  // Untouched options are not saved; on loading, the missing key leaves the constructor's defaults
  // in place.
  if (textOpts_->ModifyFlags == 0) return;
  if (PCell cell = textOpts_->SaveToRecord()) TComponentSaver::StoreValue(record, kKeyTextOpts, cell);
}

void TDGridEdit::CreateControl() {
  TDGridColumn::CreateControl();
  if (TDGrid* grid = Grid()) {
    hookedGrid_ = grid;
    Connections()->Connect(&grid->CreateStartedSignal(), SignalMethod<&TDGridEdit::CreateStarted>(this));
  }
}

void TDGridEdit::DataSourceChanged(TCustomDataSource* old) {
  TDGridColumn::DataSourceChanged(old);
  if (hookedSource_) {
    // The stored pointers are only compared with the list of live connections and not read, so a
    // signal that is already gone is skipped. Unhooking also comes before hooking, which keeps a
    // repeated call for the same source from connecting twice.
    const std::vector<TSignal*>& listed = Connections()->Signals();
    for (TSignal* signal : {hookedClosing_, hookedNavigate_})
      if (signal && std::find(listed.begin(), listed.end(), signal) != listed.end()) Connections()->Disconnect(signal);
    hookedSource_ = nullptr;
    hookedClosing_ = hookedNavigate_ = nullptr;
  }
  if (auto* ds = dynamic_cast<TClDataSource*>(GetDataSource())) {
    hookedSource_ = ds;
    hookedClosing_ = &ds->ClosingSignal();
    hookedNavigate_ = &ds->BeforeNavigateSignal();
    Connections()->Connect(&ds->ClosingSignal(), SignalMethod<&TDGridEdit::ModificationFinished>(this));
    Connections()->Connect(&ds->BeforeNavigateSignal(), SignalMethod<&TDGridEdit::BeforeNavigate>(this));
  }
}

void TDGridEdit::FillCell(TGridCell& cell, int32_t row) {
  TCustomDataPart* part = GetDataPart();
  auto* ds = dynamic_cast<TClDataSource*>(GetDataSource());
  if (!ds || !part) return;
  const bool currentRow = row == ds->Selection().CurrentRow;
  PointPartAt(row, currentRow);
  const bool shown = ShowGridValueText(cell.GetText(), *part, hideZero_, *textOpts_,
                                       [this] { return EffectiveTemplate(); });
  if (!shown) MarkGridCellUnshown(cell, Grid());
  // Only the current row's outcome is remembered. StartEditing uses it to open the editor without
  // the template when the value could not be shown through it.
  if (currentRow) failedToShow_ = !shown;
}

void TDGridEdit::UpdateCellButtons(TGridCell& cell, int32_t row) {
  TDGrid* grid = Grid();
  TCustomDataPart* part = GetDataPart();
  auto* ds = dynamic_cast<TClDataSource*>(GetDataSource());
  std::vector<TDPAction*> shown;
  if (grid && part && ds && grid->GetModifyMode() == gmmInternal && row == ds->Selection().CurrentRow &&
      IsCurrentColumn()) {
    for (int32_t i = 0; i < part->Actions().GetCount(); ++i)
      if (auto* action = dynamic_cast<TDPAction*>(part->Actions().GetAction(i));
          action && action->Selected && action->Enabled() && action->Visible())
        shown.push_back(action);
    part->InvokingControl = &cell;
  }
  // This also runs for cells that do not qualify, with a count of 0, so buttons are removed when
  // the current cell or the modify mode changes.
  cell.SetButtonCount(static_cast<int32_t>(shown.size()));
  for (size_t i = 0; i < shown.size(); ++i)
    if (TGCButton* button = cell.GetButton(static_cast<int32_t>(i))) button->SetAction(shown[i]);
}

void TDGridEdit::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  TCustomDataPart* part = GetDataPart();
  const bool current = IsCurrentColumn();
  searchAction_->SetVisible(current && part && part->CanFilter());
  // Only the current column sets the grid's default action; a column that is not current must not
  // replace that choice.
  if (current)
    if (TDGrid* grid = Grid()) grid->SetDefaultAction(grid->OwnAction(gaEdit));
}

TDGridCellEditor* TDGridEdit::OpenEditor(const TRect& clientRect, std::string_view inputTemplate,
                                         std::string_view valueText) {
  TDGrid* grid = Grid();
  if (!grid || !grid->Ctrl()) return nullptr;
  TKxGridCtrl* ctrl = grid->Ctrl();
  TRect rect = clientRect;
  rect.Right -= 1;
  rect.Bottom -= 1;
  auto* editor = new TDGridCellEditor(this);
  editor->EditOnFocus = false;
  // The editor does not write into its target itself. EditorClosed takes the text and passes it to
  // the part or to the filter.
  editor->WriteBackEnabled = false;
  editor->Grow = false;
  editor->SetParent(&ctrl->ClientPanel());
  // The cell's rectangle is in client coordinates of the grid's panel, while the editor is placed
  // in screen coordinates.
  editor->SetBoundsRect(ctrl->ClientPanel().ClientToScreen(rect));
  if (TGridCell* cell = ctrl->GetCurrentCellObject()) editor->SetTargetContainer(&cell->GetText());
  editor->SetTarget(ctrl);
  // A cell holds one line: the Enter that opened the editor (its character comes after the key) and a
  // later one type no line break over the value.
  editor->Text().SetTextStyle(static_cast<TTextStyle>(editor->Text().TextStyle() & ~tsMultiline));
  editor->Text().SetInputTemplate(inputTemplate);
  try {
    // A value that the template rejects is still opened for editing, as plain text without a
    // template.
    editor->Text().SetValueText(valueText);
  } catch (const std::exception& e) {
    editor->Text().SetInputTemplate("");
    editor->Text().SetText(valueText);
  }
  editor->Text().OnEditEnd = [editor](TObject*, uint32_t& flags) { editor->EditEnded(flags); };
  // The handler, the pointer and the free notification are set before Show, so an editor that
  // closes or is freed early is still noticed.
  editor->OnClose = [this](TObject* sender) { EditorClosed(*static_cast<TDGridCellEditor*>(sender)); };
  editor_ = editor;
  FreeNotification(editor);
  editor->Show();
  editor->SetFocus();
  editor->BeginTextEdit(emCaret);
  return editor;
}

void TDGridEdit::StartEditing() {
  TCustomDataPart* part = GetDataPart();
  TDGrid* grid = Grid();
  if (!part || !grid || !grid->Ctrl()) return;
  // A part that takes neither text nor editing but has a main action runs that action and opens no
  // editor. PartActionExecuted then moves on if it succeeds.
  if (TDPAction* main = part->DefaultAction(); main && !part->AcceptsText() && !part->CanEdit()) {
    main->SetInvokingControl(grid->Ctrl());
    main->Execute();
    return;
  }
  // The column is made current first, because the cell rectangle and the target cell below are
  // taken from the current cell.
  if (!IsCurrentColumn() && ColumnIndex() >= 0) grid->Ctrl()->SetCurrentColumn(ColumnIndex());
  auto* ds = dynamic_cast<TClDataSource*>(GetDataSource());
  const int32_t row = ds ? ds->Selection().CurrentRow : 0;
  const std::string tpl = failedToShow_ ? std::string() : EffectiveTemplate();
  PointPartAt(row, true);
  std::string value;
  part->GetValue();
  part->GetText(value);
  TKxGridCtrl* ctrl = grid->Ctrl();
  TDGridCellEditor* editor = OpenEditor(ctrl->CellRect({ColumnIndex(), ctrl->CurrentCell().Y}), tpl, value);
  editorIsSearch_ = false;
  // The whole value is selected so that typing replaces it. Dates, whose template starts with
  // "|D", keep only the caret, and DenyAutoSelect has the same effect on other values.
  if (editor && !IsDateTemplate(tpl) && !denyAutoSelect_) editor->Text().SelectAll();
}

void TDGridEdit::OpenSearchEditor() {
  TDGrid* grid = Grid();
  TCustomDataPart* part = GetDataPart();
  if (!grid || !grid->Ctrl() || !part) return;
  TKxGridCtrl* ctrl = grid->Ctrl();
  TRect rect = ctrl->CellRect({ColumnIndex(), ctrl->CurrentCell().Y});
  // With no current cell, as in a grid without rows, the editor takes the place of the first row:
  // the column's left and right edges, the top of the rows area and one row's height.
  if (!ctrl->GetCurrentCellObject()) {
    const TRect rows = ctrl->GetRowsRect();
    const TRect column = ctrl->CellRect({ColumnIndex(), 0});
    rect = TRect{column.Left, rows.Top, column.Right, rows.Top + ctrl->RowHeight()};
  }
  std::string tpl;
  part->GetTemplate(tpl);
  TDGridCellEditor* editor = OpenEditor(rect, tpl, lastSearch_);
  editorIsSearch_ = true;
  if (editor) {
    // The search text does not belong to the current cell, so the link to its text is dropped. The
    // editor's target stays the grid, which EditorClosed needs to treat the search as committed.
    editor->SetTargetContainer(nullptr);
    editor->SetButtonImage(kGridSearchButtonImage);
  }
}

void TDGridEdit::EditorClosed(TDGridCellEditor& editor) {
  // A call from an editor that is no longer the open one is ignored. Clearing the pointer next
  // means that anything called from here, such as the move to another column, finds no open editor
  // to commit again.
  if (editor_ != &editor) return;
  editor_ = nullptr;
  const bool committed = !editor.Escaped && editor.Target() != nullptr;
  // Esc in the cell's editor cancels the row's edit, as Esc in the grid does: the row does not stay
  // modifying (and coloured) behind a closed editor.
  if (editor.Escaped && !editorIsSearch_)
    if (TDGrid* grid = Grid()) {
      // The call is posted so that it runs after the editor has finished closing; without the
      // signals object it runs at once. The move after Enter below is handled the same way.
      if (TAppSignals* signals = AppSignals()) signals->PostCall(DeferredMethod<&TDGrid::CancelEdit>(grid));
      else grid->CancelEdit();
    }
  if (!committed) return;
  std::string text;
  try {
    text = editor.Text().GetValueText();
  } catch (const std::exception&) {
    text = editor.Text().Text();
  }
  TCustomDataPart* part = GetDataPart();
  if (!part) return;
  if (editorIsSearch_) {
    lastSearch_ = text;
    try {
      if (!part->Filter(text)) {
        ShowInfoNotice(kGridNothingFound, kGridSearchNoticeCaption);
        // After a search with no hits the filter is lifted, so the grid does not stay narrowed to
        // nothing. The text is kept in lastSearch_ and offered the next time.
        part->ClearFilter();
      }
    } catch (const std::exception& e) {
      ShowErrorNotice(e.what(), kGridSearchNoticeCaption);
    }
    return;
  }
  auto* ds = dynamic_cast<TClDataSource*>(GetDataSource());
  // Cells may have been filled while the editor was open, leaving the part on another row, so it
  // is pointed at the current row before the comparison and the write.
  PointPartAt(ds ? ds->Selection().CurrentRow : 0, true);
  std::string before;
  part->GetText(before);
  // An unchanged text is not written, so opening and closing an editor does not by itself modify
  // the row.
  if (text != before) part->SetText(text);
  if (editor.EnterPressed)
    if (TDGrid* grid = Grid()) {
      if (TAppSignals* signals = AppSignals()) signals->PostCall(DeferredMethod<&TDGrid::MoveToNextEditableColumn>(grid));
      else grid->MoveToNextEditableColumn();
    }
}

void TDGridEdit::ConnectDataPart() {
  TDGridColumn::ConnectDataPart();
  if (TCustomDataPart* part = GetDataPart()) {
    part->OnActionStarted = [this](TDPAction& action) { PartActionStarting(action); };
    part->OnActionFinished = [this](TDPAction& action, bool success) { PartActionExecuted(action, success); };
  }
}

void TDGridEdit::PartActionStarting(TDPAction& action) {
  if (action.FocusAfter) SetFormControlEnabled(false);
}

void TDGridEdit::PartActionExecuted(TDPAction& action, bool success) {
  TDGrid* grid = Grid();
  if (action.FocusAfter) {
    // The form is enabled again whether or not the action succeeded, or a failure would leave it
    // disabled. It comes before the focus call because a disabled form could not take the focus.
    SetFormControlEnabled(true);
    if (grid && grid->Ctrl() && grid->Ctrl()->CanFocus()) grid->Ctrl()->SetFocus();
  }
  TCustomDataPart* part = GetDataPart();
  if (grid && part && success && &action == part->DefaultAction()) grid->MoveToNextEditableColumn();
}

void TDGridEdit::CommitEditor() {
  // The Closing test keeps a signal that arrives during the close from finishing the same editor
  // twice.
  if (editor_ && !editor_->Closing()) editor_->Finish();
}

void TDGridEdit::ModificationFinished(TComponent*, void* parameter) {
  if (!editor_ || editorIsSearch_) return;
  // Modes 0 and 1 commit the open edit, and a null parameter counts as 0. Any other mode discards
  // the text: with Escaped set, EditorClosed does not write and also asks the grid to cancel the
  // edit. An open search editor is left alone.
  const int32_t mode = parameter ? *static_cast<int32_t*>(parameter) : 0;
  if (mode == 0 || mode == 1) {
    CommitEditor();
  } else {
    editor_->Escaped = true;
    editor_->CloseEditor();
  }
}

void TDGridEdit::BeforeNavigate(TComponent*, void*) {
  // EditorClosed writes to the row that is current when it runs, so the edit must be committed
  // before the selection moves or the text would land in another row.
  if (!editorIsSearch_) CommitEditor();
}

void TDGridEdit::CreateStarted(TComponent*, void*) {
  if (TCustomDataPart* part = GetDataPart(); part && part->IsFiltered()) part->ClearFilter();
}

bool TDGridEdit::StartTyping() {
  // The search action is visible only on the current column of a part that can filter, so typing
  // elsewhere is refused. True is returned only when an editor really opened to receive the
  // character.
  if (!searchAction_->Visible() || !searchAction_->Enabled()) return false;
  searchAction_->Execute();
  return editor_ != nullptr;
}

std::string TDGridEdit::GetCopyText() {
  TDGrid* grid = Grid();
  TKxGridCtrl* ctrl = grid ? grid->Ctrl() : nullptr;
  const int32_t row = ctrl ? ctrl->CurrentCell().Y : -1;
  // Having no valid current row is an error reported to the user. The copied text is what the cell
  // shows, formatted by the template, and not the raw value.
  if (!ctrl || row < 0 || row >= ctrl->RowCount()) RaiseKxError(kGridNoDataToCopy);
  TGridCell* cell = ctrl->CellAt({ColumnIndex(), row});
  return cell ? cell->GetText().Text() : std::string();
}

void TDGridEdit::PasteText(std::string_view text) {
  StartEdit(kGridEditTyped);
  // StartEdit may end without an editor, for example when the part runs its main action instead;
  // the paste is then dropped.
  if (!editor_) return;
  // The whole text replaces the editor's, TABs and line breaks included (typing would drop a TAB).
  editor_->Text().SelectAll();
  editor_->Text().InsertText(text);
  // Inserting may alter or drop characters, so the result is compared and, if it differs, the
  // whole text is set directly.
  if (editor_->Text().Text() != text) editor_->Text().SetText(text);
  editor_->DoTextChange();
}

void TDGridEdit::ReceiveTypedText(std::string_view text) {
  if (!editor_ || text.empty()) return;
  // Typed into the open edit at once (replacing the selection), so that a following paste into the
  // next column, which finishes this editor, finds the text already there.
  if (!editor_->Text().IsEditing()) editor_->BeginTextEdit(emCaret);
  editor_->Text().InsertText(text);
}

// ---- TDGridCheck ----

TDGridCheck::TDGridCheck(TComponent* owner) : TDGridColumn(owner) {
  toggleAction_ = TKxAction::CreateWithShortCut(this, kGridToggleCaption, "checkbox#1", ShortCut(VK_SPACE, 0),
                                                [this](TObject*) { ToggleValue(); });
  toggleAction_->SetVisible(false);
}

bool TDGridCheck::AcceptsValue(const TValueDescriptor& descriptor) const {
  const TAtomClass* atom = descriptor.Type ? GetTypeAtomClass(descriptor.Type) : nullptr;
  return atom && atom->InheritsFrom(TAtomLogic::Class);
}

void TDGridCheck::FillCell(TGridCell& cell, int32_t row) {
  TCustomDataPart* part = GetDataPart();
  if (!part || !GetDataSource()) return;
  PointPartAt(row, false);
  const TAtomValue* atom = TAtomVal::GetValue(part->GetValue());
  const auto* logic = dynamic_cast<const TAtomLogic*>(atom);
  // A missing or empty logic value is drawn unchecked, the same as false.
  const bool on = logic && !logic->IsEmpty() && logic->GetValue();
  cell.GetImage().SetImageAddr(on ? "checkbox#1" : "checkbox#0");
  // Filling a cell while another column is current disarms this one, so coming back later needs a
  // fresh Enter.
  if (!IsCurrentColumn()) armed_ = false;
}

void TDGridCheck::ToggleValue() {
  TCustomDataPart* part = GetDataPart();
  auto* ds = dynamic_cast<TClDataSource*>(GetDataSource());
  if (!part || !ds) return;
  PointPartAt(ds->Selection().CurrentRow, true);
  part->GetValue();
  std::string text;
  part->GetText(text);
  // Only the exact text "true" becomes "false"; anything else, an empty value included, becomes
  // "true".
  part->SetText(text == "true" ? "false" : "true");
}

void TDGridCheck::StartEditing() {
  const uint8_t reason = StartEditKind();
  // On an unarmed cell the first Enter arms it and the second disarms it and moves on. Arriving
  // from another column (kGridEditMovedOn) arms at once, so a single Enter then continues. Other
  // reasons leave the state unchanged.
  if (armed_ && reason == kGridEditTyped) {
    armed_ = false;
    if (TDGrid* grid = Grid()) grid->MoveToNextEditableColumn();
  } else if (reason == kGridEditTyped || reason == kGridEditMovedOn) {
    armed_ = true;
  }
}

void TDGridCheck::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  TDGrid* grid = Grid();
  const bool current = IsCurrentColumn();
  // Unlike paste, the toggle is also offered when only the grid's create mode is internal.
  toggleAction_->SetVisible(current && CanModifyField() && grid &&
                            (grid->GetModifyMode() == gmmInternal || grid->GetCreateMode() == gmmInternal));
  if (current && grid) grid->SetDefaultAction(toggleAction_);
}

}  // namespace kx
