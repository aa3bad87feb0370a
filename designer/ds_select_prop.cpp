/*
 * Lets the designer bind an entity to a data source through a property shown in a combo box, in
 * the property list or on a toolbar. The adapter reads the entity's source into TCPropDSSelect,
 * whose value the editors show; a user's pick goes back through CommitChoice into the property and
 * then, by WriteToEntity, to the entity. The combo takes its items from the directory shared by
 * the selected entities, not from the property. Showing a value and committing one use the same
 * combo, so its change handler is taken off while a value is being shown.
 */
#include "designer/ds_select_prop.h"

#include "controls/button.h"
#include "controls/data_edit.h"
#include "controls/desktop_panel.h"
#include "controls/message_box.h"
#include "designdialogs/ds_dialogs.h"
#include "designer/std_prop_editors.h"
#include "designer/std_props.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/entity_addresses.h"
#include "scenario/main_form.h"
#include "scenario/sc_selection.h"
#include "scenario/scenario_entity.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "scenario/dialog_parent.h"

namespace kx::props {
namespace {

// Takes a handler off its slot for a scope and puts it back, also on error.
class TUnhookedChange {
 public:
  // The slot is cleared explicitly because a move alone does not promise to leave it empty. The
  // slot must outlive this object, and a handler set on it meanwhile is overwritten by the saved
  // one.
  explicit TUnhookedChange(TKxPanelNotify& slot) : slot_(slot), saved_(std::move(slot)) { slot_ = nullptr; }
  ~TUnhookedChange() { slot_ = std::move(saved_); }
  TUnhookedChange(const TUnhookedChange&) = delete;
  TUnhookedChange& operator=(const TUnhookedChange&) = delete;

 private:
  TKxPanelNotify& slot_;
  TKxPanelNotify saved_;
};

// The designer selection of the running client session; none without one.
TScenarioSelection* DesignerSelection() {
  TClientApplication* app = ClientApplication();
  auto* session = app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
  return session ? &session->Selection() : nullptr;
}

void RunDSPropsDialog(TCustomDataSource& source, platform::TControl* anchor) {
  auto* dialog = new TDSPropsDialog(nullptr);
  try {
    if (platform::TWinControl* parent = DesktopDialogParent(ClientApplication())) dialog->SetParent(parent);
    if (anchor) dialog->SetPlacementAnchor(anchor);
    dialog->Source = &source;
    dialog->ShowModal();
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog->Free();
}

// What both editors do when the user picks an item: see the header's comment.
void CommitChoice(TComPropEditor& editor, TSelectDSCombo& combo) {
  auto* prop = dynamic_cast<TCPropDSSelect*>(editor.Prop);
  if (!prop) return;
  TCustomDataSource* chosen = combo.GetDataSource();
  TCustomDataSource* current = prop->Value();
  // Only replacing one source by another is asked about. With A current, picking B asks; picking A
  // again, clearing the choice, or picking A when nothing was bound goes straight through. An
  // empty question function counts as a refusal.
  if (current && chosen && current != chosen) {
    const TDSChangeQuestion& ask = DSChangeQuestion();
    // No: the entity stays on its source; nothing is written.
    if (!ask || !ask(kDSChangeCaption, kDSChangeQuestion, &combo)) return;
  }
  // StoreValue is used rather than SetValue because the combo already shows the choice and needs
  // no refresh; NotifyChange then reports the edit.
  prop->StoreValue(chosen);
  editor.NotifyChange();
}

void ShowChoice(TComPropEditor& editor, TSelectDSCombo& combo) {
  auto* prop = dynamic_cast<TCPropDSSelect*>(editor.Prop);
  if (!prop) return;
  // SelectDataSource rebuilds the items and moves the selection. With the handler off, a change
  // raised by that cannot reach CommitChoice and be taken for the user's pick.
  TUnhookedChange unhook(combo.OnChange);
  combo.SelectDataSource(prop->Value());
}

}  // namespace

// Returned by reference so that a caller can put another question in place of the message box;
// CommitChoice reads it anew for each pick.
TDSChangeQuestion& DSChangeQuestion() {
  static TDSChangeQuestion question = [](std::string_view caption, std::string_view text, TObject* anchor) {
    return ShowQuestion(caption, text, anchor);
  };
  return question;
}

TDSPropsRunner& DSPropsRunner() {
  static TDSPropsRunner runner = RunDSPropsDialog;
  return runner;
}

// ---- TCPropDSSelect

TCPropDSSelect::~TCPropDSSelect() { StoreValue(nullptr); }

// Keeps one rule: a free notification is held for exactly the current value. The early return for
// an equal value avoids asking for it twice, and the old source is released before the new one is
// taken.
void TCPropDSSelect::StoreValue(TCustomDataSource* value) {
  if (value == value_) return;
  if (value_) RemoveFreeNotification(value_);
  value_ = value;
  if (value_) FreeNotification(value_);
}

// Unlike StoreValue, this also refreshes the editors, as is needed when the value comes from the
// entity or another property.
void TCPropDSSelect::SetValue(TCustomDataSource* value) {
  if (value == value_) return;
  StoreValue(value);
  UpdateEditors();
}

TComPropEditor* TCPropDSSelect::CreateListEditor() { return new TDSSelectListEditor(); }
TComPropEditor* TCPropDSSelect::CreateToolbarEditor() { return new TDSSelectTBEditor(); }

void TCPropDSSelect::Assign(const TComPropCustom& source) {
  const auto* same = dynamic_cast<const TCPropDSSelect*>(&source);
  // RaisePropTypecast must not return, since the next line dereferences the cast result.
  if (!same) RaisePropTypecast();
  SetValue(same->value_);
}

void TCPropDSSelect::EnabledChanged() {
  if (!Enabled()) StoreValue(nullptr);
}

void TCPropDSSelect::Notification(platform::TComponent* component, platform::TOperation operation) {
  TComPropCustom::Notification(component, operation);
  // The source is already being destroyed, so the pointer is just dropped, without StoreValue's
  // call to RemoveFreeNotification.
  if (operation == platform::opRemove && component == value_) value_ = nullptr;
}

// ---- TDSSelectAdapter

TDSSelectAdapter::TDSSelectAdapter() {
  prop_ = TComPropCustom::Create<TCPropDSSelect>(kDSSelectPropId, kDSSelectCaption, "", kDSSelectCategory);
  AddProperties({prop_});
}

bool TDSSelectAdapter::Supports(TObject* entity) {
  auto* scenarioEntity = dynamic_cast<TScenarioEntity*>(entity);
  // Objects that are not scenario entities, null among them, and entities of kind 1 do not get
  // this property.
  return scenarioEntity && GetEntityKind(scenarioEntity) != 1;
}

void TDSSelectAdapter::ReadFromEntity(TComPropCustom& prop) {
  auto* entity = dynamic_cast<TCustomScenarioEntity*>(Entity());
  if (&prop == prop_ && entity) prop_->SetValue(entity->GetDataSource());
}

void TDSSelectAdapter::WriteToEntity(TComPropCustom& prop) {
  auto* entity = dynamic_cast<TCustomScenarioEntity*>(Entity());
  if (&prop == prop_ && entity) entity->SetDataSource(prop_->Value());
}

// ---- TSelectDSCombo

TSelectDSCombo::TSelectDSCombo(platform::TComponent* owner) : TKxComboBox(owner) {
  propsAction_ = TKxAction::CreateInCategory(this, "", kDSPropsActionCaption, kDSPropsActionCaption,
                                             kDSPropsActionImage, [this](TObject*) { ShowDSProps(); });
  SetButtonShown(true);
  SetRightButtonCount(2);
  propsButton_ = AddButton(kSideRight, 1);
  propsButton_->SetAction(propsAction_);
  propsButton_->Text().SetText("");
  UpdateAction();
}

TKxComboItem* TSelectDSCombo::AddSourceItem(TCustomDataSource* source) {
  TKxComboItem* item = AddItem("", "", 0);
  ShowEntityOnControl(item, source, kShowIcon | kShowCaption | kShowBind);
  // The item keeps the bare source pointer; SelectDataSource finds items by it and GetDataSource
  // reads the choice back from it, so captions need not be unique.
  item->Data = source;
  return item;
}

void TSelectDSCombo::FillDataSources() {
  Clear();
  TScenarioSelection* selection = DesignerSelection();
  const int32_t count = selection ? selection->GetCount() : 0;
  if (count == 0) return;
  TDSDirectory* directory = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    TScenarioEntity* entity = selection->GetItem(i);
    TDSDirectory* own = entity ? entity->GetDirectory() : nullptr;
    // The first entity sets the directory and the others must match it. Two entities with
    // directory D list its sources; one with D and one with E, or with none, leave the list empty.
    if (i == 0) directory = own;
    else if (own != directory) return;  // entities of two forms share no source
  }
  if (!directory) return;
  // Directory indexes start at 1: a count of 3 reads 1, 2 and 3. Empty places are skipped.
  for (int32_t index = 1; index <= directory->GetCount(); ++index)
    if (TCustomDataSource* source = directory->GetDataSource(index)) AddSourceItem(source);
}

void TSelectDSCombo::SelectDataSource(TCustomDataSource* source) {
  // The refill comes first because it clears the list, so an item found earlier could not be used.
  // A null source ends with nothing selected.
  FillDataSources();
  TKxComboItem* found = nullptr;
  if (source) {
    for (int32_t i = 0; i < GetCount() && !found; ++i)
      if (GetItem(i)->Data == source) found = GetItem(i);
    // A source bound from outside the selection's directory still shows.
    if (!found) found = AddSourceItem(source);
  }
  SetSelectedItem(found);
  UpdateAction();
}

TCustomDataSource* TSelectDSCombo::GetDataSource() const {
  TKxComboItem* item = SelectedItem();
  return item ? dynamic_cast<TCustomDataSource*>(item->Data) : nullptr;
}

void TSelectDSCombo::SelectionChanged() {
  TKxComboBox::SelectionChanged();
  UpdateAction();
}

void TSelectDSCombo::UpdateAction() {
  if (propsAction_) propsAction_->SetEnabled(GetDataSource() != nullptr);
}

void TSelectDSCombo::ShowDSProps() {
  TCustomDataSource* source = GetDataSource();
  // An empty runner or no chosen source makes this do nothing.
  const TDSPropsRunner& run = DSPropsRunner();
  if (source && run) run(*source, propsButton_);
}

// ---- editors

TDSSelectListEditor::TDSSelectListEditor() : combo_(new TSelectDSCombo(this)) {
  combo_->SetBounds(combo_->Left(), combo_->Top(), combo_->Width(), kListEditorHeight);
  combo_->OnChange = [this](TObject*) { CommitChoice(*this, *combo_); };
}

void TDSSelectListEditor::ShowValue() { ShowChoice(*this, *combo_); }
platform::TControl* TDSSelectListEditor::GetControl() { return combo_; }

TDSSelectTBEditor::TDSSelectTBEditor() : combo_(new TSelectDSCombo(this)) {
  combo_->Constraints().SetMinWidth(kDSSelectTBMinWidth);
  combo_->SetBounds(0, 0, kDSSelectTBMinWidth, combo_->Height());
  combo_->SetHint(kDSSelectCaption);
  combo_->SetShowHint(true);
  Hook(true);
}

// The toolbar editor takes its handler off while disabled, whereas the list editor keeps its own
// from construction on.
void TDSSelectTBEditor::Hook(bool on) {
  if (on) combo_->OnChange = [this](TObject*) { CommitChoice(*this, *combo_); };
  else combo_->OnChange = nullptr;
}

void TDSSelectTBEditor::ShowValue() { ShowChoice(*this, *combo_); }

void TDSSelectTBEditor::UpdateEnabled() {
  if (!Prop) return;
  const bool enabled = IsEnabled();
  combo_->SetEnabled(enabled);
  // The hook must be settled before the selection is cleared below, or emptying a disabled combo
  // could be committed as a choice of no source.
  Hook(enabled);
  if (!enabled) combo_->SetSelectedItem(nullptr);
}

platform::TControl* TDSSelectTBEditor::GetControl() { return combo_; }

void RegisterDSSelectAdapter() {
  TPropMan* man = PropMan();
  // Does nothing before the property manager exists, so StartPropMan has to run first; the name
  // check keeps a second call from registering the adapter twice.
  if (man && !man->AdapterClasses().FindClassOrNil(TDSSelectAdapter::StaticClass().Name()))
    man->RegisterAdapter<TDSSelectAdapter>();
}

}  // namespace kx::props
