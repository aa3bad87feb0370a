/*
 * Implements data parts, components that hold a typed value, tie it to a data source and save
 * themselves to records, together with the panels that edit their settings. A changed value goes
 * through CommitValue and WriteValue to BeginEdit, which refuses it outside a running session and
 * may open a modification on the data source. Typed text is merged with the current date or time
 * before it takes that route. Copies are made by saving one part to a record and loading it into a
 * new part of the same class. The selection panel works on such a copy, so the edited part stays
 * unchanged while kinds and options are tried.
 */
#include "scenario/data_part.h"

#include <vector>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/group_box.h"
#include "controls/kx_form.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "objmodel/value_views.h"
#include "scenario/cl_data_source.h"
#include "scenario/entity_session.h"
#include "scenario/form_plugin.h"
#include "objmodel/shown_value_text.h"
#include "values/component_saver.h"
#include "values/date_atoms.h"

namespace kx {

namespace {

// The key names the damaged piece: the actions field, or the class name when the whole record is
// not an object.
[[noreturn]] void RaiseDataPartRecordDamaged(std::string_view key) {
  RaiseKxErrorFmt(kDataPartRecordDamagedFmt, {std::string(key)});
}

// The fields of one part of a typed date or time text ("15", "15.4", ":30"), split at the separator;
// empty fields stand for fields left out.
std::vector<std::string> SplitDatePartFields(std::string_view text, char separator) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    // A separator at the edge yields an empty field: ".5" gives "" and "5", and "15." gives "15"
    // and "". Both later count as left out.
    fields.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return fields;
}

// "d.m.y" with each field left out taken from `current` (day, month, full year).
std::string CompleteDateText(std::string_view typed, const TPackedDate& current) {
  std::vector<std::string> fields = SplitDatePartFields(typed, '.');
  // The packed year is split, so century 20 and year 24 give 2024.
  const int32_t known[3] = {current.Day, current.Month, current.Century * 100 + current.Year};
  std::string out;
  for (size_t i = 0; i < 3; ++i) {
    if (i) out += '.';
    // With 4.3.2024 as the current date, "15" becomes "15.3.2024" and ".5" becomes "4.5.2024".
    // Empty input repeats the current date, and fields after the third are ignored.
    out += i < fields.size() && !fields[i].empty() ? fields[i] : std::to_string(known[i]);
  }
  return out;
}

// Works like CompleteDateText: with 10:20:05 as the current time, ":30" gives "10:30:05". Seconds
// that were not typed keep their current value.
std::string CompleteTimeText(std::string_view typed, const TPackedTime& current) {
  std::vector<std::string> fields = SplitDatePartFields(typed, ':');
  const int32_t known[3] = {current.Hour, current.Minute, current.Second};
  std::string out;
  for (size_t i = 0; i < 3; ++i) {
    if (i) out += ':';
    out += i < fields.size() && !fields[i].empty() ? fields[i] : std::to_string(known[i]);
  }
  return out;
}

// Returns a view into the caller's text, so the result is valid only as long as that text.
std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The typed text split into its date part and its time part (either may be empty).
void SplitTypedMoment(std::string_view text, std::string_view& datePart, std::string_view& timePart) {
  // After trimming, a blank can only stand between two parts. "15 10:30" splits into "15" and
  // "10:30", a lone "10:30" is a time because of its colon, and a lone "15" counts as a date.
  text = TrimmedBlanks(text);
  const size_t blank = text.find(' ');
  if (blank != std::string_view::npos) {
    datePart = text.substr(0, blank);
    timePart = TrimmedBlanks(text.substr(blank + 1));
  } else if (text.find(':') != std::string_view::npos) {
    datePart = {};
    timePart = text;
  } else {
    datePart = text;
    timePart = {};
  }
}

}  // namespace

// ---- TDPAction ----

void TDPAction::DefineProperties(TPropertyBuilder<TDPAction>& p) {
  p.Boolean("Selected", [](const TDPAction& a) { return a.Selected; }, [](TDPAction& a, bool v) { a.Selected = v; },
            false);
}

void TDPAction::SaveToMaker(TObjMaker& record) {
  // The name is the key by which a saved action is found again on loading, so an unnamed action
  // cannot be stored.
  if (Name().empty()) RaiseKxError(kActionNameEmpty);
  TComponentSaver::WriteComponent(*this, record);
}

void TDPAction::LoadFromMaker(TObjMaker& record) {
  const TCell* name = TComponentSaver::FindValue(record, "Name");
  // The record must carry this action's own name as a string; the check comes before
  // ReadComponent, so a wrong record changes nothing.
  if (!name || GetCellType(name) != CELL_STR || ReadStrCell(name) != Name()) RaiseKxError(kActionNameMismatch);
  TComponentSaver::ReadComponent(*this, record);
}

// ---- TCustomDataPart ----

void TCustomDataPart::DefineProperties(TPropertyBuilder<TCustomDataPart>& p) {
  p.Enumeration("EditMode", {"dpemAuto", "dpemAlwaysOff", "dpemAlwaysOn"}, &TCustomDataPart::GetEditMode,
                &TCustomDataPart::SetEditMode, dpemAuto);
  p.String("Name", &TCustomDataPart::Name, [](TCustomDataPart& d, const std::string& v) { d.SetName(v); });
  p.Integer("Tag", [](const TCustomDataPart& d) { return static_cast<int64_t>(d.Tag); },
            [](TCustomDataPart& d, int64_t v) { d.Tag = static_cast<intptr_t>(v); }, 0);
}

TCustomDataPart::TCustomDataPart(platform::TComponent* owner)
    : TCoreComponent(owner), actions_(new TKxActionList(this)) {}

TCustomDataPart::~TCustomDataPart() { value_.reset(); }

// A part refuses sorting unless a derived class overrides this.
void TCustomDataPart::Sort(bool) { RaiseKxError(kSortNotAllowed); }

// value_ is empty while BeginEdit runs, so code called from there that asks for the value gets a
// newly created one. Either way out puts the written value back, replacing whatever was made
// meanwhile.
void TCustomDataPart::WriteValue() {
  // Opening the modification refreshes the data source, which may read a new value: the value being
  // written is kept aside and put back.
  std::unique_ptr<TAtomVal> writing = std::move(value_);
  try {
    BeginEdit();
  } catch (...) {
    value_ = std::move(writing);
    throw;
  }
  value_ = std::move(writing);
}

void TCustomDataPart::DataSourceChanged(TClDataSource* old) {
  // HasConnections is asked first because Connections() would create the object merely to
  // disconnect nothing from it.
  if (old && HasConnections()) Connections()->Disconnect(&old->ClassChangedSignal());
  if (dataSource_)
    Connections()->Connect(&dataSource_->ClassChangedSignal(),
                           SignalMethod<&TCustomDataPart::DataSourceResetArrived>(this));
}

void TCustomDataPart::DataSourceResetArrived(platform::TComponent*, void*) { DataSourceReset(); }

void TCustomDataPart::ActionStarted(TDPAction& action) {
  if (OnActionStarted) OnActionStarted(action);
}

void TCustomDataPart::ActionFinished(TDPAction& action, bool success) {
  if (OnActionFinished) OnActionFinished(action, success);
}

void TCustomDataPart::ValueChanged() {
  if (OnValueChanged) OnValueChanged(*this);
}

void TCustomDataPart::Changed() {
  if (OnChanged) OnChanged(*this);
}

void TCustomDataPart::KindCaption(std::string& text) const { text = ClassName(); }

void TCustomDataPart::GetReceiverText(std::string& text) const { text = ClassName(); }

void TCustomDataPart::SaveToMaker(TObjMaker& record) {
  TComponentSaver saver(&record, this);
  saver.SaveProperties();
  if (actions_->GetCount() == 0) return;
  TObjMaker list;
  for (int i = 0; i < actions_->GetCount(); ++i) {
    auto* action = dynamic_cast<TDPAction*>(actions_->GetAction(i));
    if (!action) continue;  // only data-part actions are kept
    // Fields are numbered from 1 by list position, and skipped actions leave a gap: if only the
    // first and third of three are data-part actions, fields 1 and 3 are written.
    list.Enter(static_cast<uint32_t>(i + 1));
    action->SaveToMaker(list);
    list.Leave();
  }
  TComponentSaver::StoreValue(record, kKeyActions, list.ExtractObject(true));
}

void TCustomDataPart::LoadFromMaker(TObjMaker& record) {
  const TCell* actions = TComponentSaver::FindValue(record, kKeyActions);
  // The actions field is checked before any property is loaded, so damage found here leaves the
  // part as it was. A record without the field is valid, since SaveToMaker leaves it out when
  // there are no actions.
  if (actions && GetCellType(actions) != CELL_OBJECT) RaiseDataPartRecordDamaged(kKeyActions);
  if (actions) CheckObjectBlock(actions, GetCellSize(actions));
  TComponentSaver saver(&record, this);
  saver.LoadProperties();
  if (!actions) return;
  TObjMaker list(const_cast<PCell>(actions), false);
  for (uint32_t i = 1, n = list.GetFieldCount(0); i <= n; ++i) {
    if (!list.IsNode(i)) continue;  // no action record
    list.Enter(i);
    const TCell* name = TComponentSaver::FindValue(list, "Name");
    // Actions are matched by name rather than position, so reordering them does not disturb
    // loading. A record whose name is missing or unknown to this part is passed over.
    auto* action = name && GetCellType(name) == CELL_STR
                       ? dynamic_cast<TDPAction*>(actions_->FindByName(ReadStrCell(name)))
                       : nullptr;
    try {
      if (action) action->LoadFromMaker(list);
    } catch (...) {
      // The maker must return to the level it was entered from on the error path too.
      list.Leave();
      throw;
    }
    list.Leave();
  }
}

// The first call creates the value and later calls refresh the existing object through ReadValue.
// The pointer stays owned by the part and ends when the value is replaced.
TAtomVal* TCustomDataPart::GetValue() {
  if (!value_)
    value_ = CreateValue();
  else
    ReadValue();
  return value_.get();
}

// Unlike GetValue this does not refresh an existing value, which lets SetText change it without a
// read in between.
TAtomVal* TCustomDataPart::EnsureValue() {
  if (!value_) value_ = CreateValue();
  return value_.get();
}

// Only swaps the value; nothing is written and no event runs. SetValue is the variant that
// commits.
void TCustomDataPart::ReplaceValue(std::unique_ptr<TAtomVal> value) { value_ = std::move(value); }

void TCustomDataPart::SetValue(std::unique_ptr<TAtomVal> value) {
  value_ = std::move(value);
  CommitValue();
}

// OnAfterEdit runs only after a successful write, because an exception from WriteValue leaves
// before it.
void TCustomDataPart::CommitValue() {
  WriteValue();
  if (OnAfterEdit) OnAfterEdit(*this);
}

// The session must exist and be in run mode, even for a part without a data source. A modification
// already open is reused rather than started again.
void TCustomDataPart::BeginEdit() {
  if (!session_ || !session_->IsRunMode()) RaiseKxError(kModificationNotAllowed);
  if (automaticModify_ && dataSource_ && !dataSource_->IsModifying()) dataSource_->BeginModify(1, nullptr, false);
}

// dpemAlwaysOff wins over everything else; the other two modes leave the decision to CanEdit.
bool TCustomDataPart::CanModify() const { return editMode_ != dpemAlwaysOff && CanEdit(); }

void TCustomDataPart::RequestEdit() {
  if (OnEditRequested) OnEditRequested(*this);
}

bool TCustomDataPart::FieldAcceptsValue(const TValueDescriptor& descriptor) const {
  // Without a predicate every field is accepted.
  return !FieldClassAccepts || FieldClassAccepts(descriptor);
}

void TCustomDataPart::SetDataSource(TClDataSource* dataSource) {
  if (dataSource == dataSource_) return;
  TClDataSource* old = dataSource_;
  // The free notification follows the data source, so Notification can clear the pointer when the
  // source is destroyed. The old source is passed on because its signal must still be disconnected
  // after dataSource_ has changed.
  if (old) RemoveFreeNotification(old);
  dataSource_ = dataSource;
  if (dataSource_) FreeNotification(dataSource_);
  DataSourceChanged(old);
}

void TCustomDataPart::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation == platform::opRemove && component == dataSource_) {
    // The data source goes: its signals go with it.
    dataSource_ = nullptr;
  }
}

void TCustomDataPart::SetContextFlag(bool flag) {
  // An unchanged flag returns early, so the hook runs only on real changes; the row index and the
  // edit mode follow the same rule.
  if (flag == contextFlag_) return;
  contextFlag_ = flag;
  ContextFlagChanged();
}

void TCustomDataPart::SetRowIndex(int32_t index) {
  if (index == rowIndex_) return;
  rowIndex_ = index;
  RowChanged();
}

void TCustomDataPart::SetEditMode(TDPEditMode mode) {
  if (mode == editMode_) return;
  editMode_ = mode;
  EditModeChanged();
}

PCell TCustomDataPart::SaveToRecord() {
  TObjMaker record;
  SaveToMaker(record);
  return record.ExtractObject(true);
}

void TCustomDataPart::LoadFromRecord(const TCell* cell) {
  if (!cell || GetCellType(cell) != CELL_OBJECT) RaiseDataPartRecordDamaged(ClassName());
  // The block is checked before the maker walks it. The maker only views the caller's cell here,
  // so the cell must stay alive until loading ends.
  CheckObjectBlock(cell, GetCellSize(cell));
  TObjMaker view(const_cast<PCell>(cell), false);
  LoadFromMaker(view);
}

// Only what SaveToMaker writes is carried over. The base writes properties and actions but not the
// data source, the session or the event handlers, so a caller that needs those sets them itself.
void TCustomDataPart::Assign(const TCustomDataPart& source) {
  TCellPtr record(const_cast<TCustomDataPart&>(source).SaveToRecord());
  LoadFromRecord(record.get());
}

// ---- TDPCustomText ----

void TDPCustomText::DefineProperties(TPropertyBuilder<TDPCustomText>& p) {
  p.String("Template", &TDPCustomText::GetTemplateText,
           [](TDPCustomText& d, const std::string& v) { d.SetTemplate(v); });
}

void TDPCustomText::SetTemplate(std::string_view text) {
  if (text == template_) return;
  template_ = text;
  Changed();
}

void TDPCustomText::GetText(std::string& text) { text = ShownValueText(CurrentValue()); }

// Gives a date, time or event value a fresh empty atom of its kind; false for other values.
static bool ErasedMomentToEmpty(TAtomVal& value) {
  // The result tells SetText whether the input is finished. On true the old atom has been
  // replaced, so pointers to it must not be used afterwards.
  TAtomValue* atom = value.GetValue();
  if (dynamic_cast<TAtomEvent*>(atom))
    value.SetValue(std::make_unique<TAtomEvent>());
  else if (dynamic_cast<TAtomDate*>(atom))
    value.SetValue(std::make_unique<TAtomDate>());
  else if (dynamic_cast<TAtomTime*>(atom))
    value.SetValue(std::make_unique<TAtomTime>());
  else
    return false;
  return true;
}

// The branch depends on the kind of the current atom, and fields left out are taken from it. For
// an event at 4.3.2024 10:20:05, typing "15 11:00" sets 15.3.2024 11:00:05, while "11:00" alone
// keeps the date. Blank input empties a date, time or event; other atoms receive the original
// untrimmed text, except a range, which raises.
void TDPCustomText::SetText(std::string_view text) {
  TAtomVal* value = EnsureValue();
  if (!value) return;
  TAtomValue* atom = value->GetValue();
  std::string_view datePart, timePart;
  SplitTypedMoment(text, datePart, timePart);
  if (datePart.empty() && timePart.empty() && ErasedMomentToEmpty(*value)) {
    // An erased date or time is an empty value, not the zero moment (a date of year 1).
  } else if (auto* date = dynamic_cast<TAtomDate*>(atom); date && !datePart.empty()) {
    auto fresh = std::make_unique<TAtomDate>();
    // The new atom is filled before it enters the value, so an exception while parsing leaves the
    // old one in place.
    fresh->SetText(CompleteDateText(datePart, date->GetPackedDate()));
    value->SetValue(std::move(fresh));
  } else if (auto* time = dynamic_cast<TAtomTime*>(atom); time && !(datePart.empty() && timePart.empty())) {
    // A time value reads a lone part as its time.
    auto fresh = std::make_unique<TAtomTime>();
    // SplitTypedMoment files a lone "15" under the date, but for a time value it is the hour: at
    // 10:20:05 it gives "15:20:05".
    fresh->SetText(CompleteTimeText(timePart.empty() ? datePart : timePart, time->GetPackedTime()));
    value->SetValue(std::move(fresh));
  } else if (auto* event = dynamic_cast<TAtomEvent*>(atom); event && !(datePart.empty() && timePart.empty())) {
    const TEventRec current = event->GetRecord();
    auto fresh = std::make_unique<TAtomEvent>();
    fresh->SetText(CompleteDateText(datePart, current.Date) + " " + CompleteTimeText(timePart, current.Time));
    value->SetValue(std::move(fresh));
  } else if (dynamic_cast<TAtomRange*>(atom)) {
    // A date range takes no typed moment.
    RaiseKxError(kInvalidValueType);
  } else if (atom) {
    atom->SetText(text);
  } else {
    value->SetText(text);
  }
  CommitValue();
}

// ---- registry ----

TClassList& DataPartClasses() {
  // A static inside the function exists from the first call on, so classes may be registered from
  // initialisers of other source files whatever their order.
  static TClassList classes(&TCustomDataPart::StaticClass());
  return classes;
}

std::unique_ptr<TCustomDataPart> CreateDataPart(std::string_view className) {
  const TClassInfo& cls = DataPartClasses().FindClass(className);
  // Created without an owner component, so the returned pointer is the sole owner.
  return std::unique_ptr<TCustomDataPart>(cls.Create<TCustomDataPart>(nullptr));
}

std::unique_ptr<TCustomDataPart> CloneDataPart(const TCustomDataPart* part) {
  if (!part) return nullptr;
  // The class is taken from the part itself, so a derived part is cloned as its own kind. A null
  // part gives a null copy.
  std::unique_ptr<TCustomDataPart> copy(part->ClassType().Create<TCustomDataPart>(nullptr));
  copy->Assign(*part);
  return copy;
}

// ---- TDataPartPropPanel ----

TDataPartPropPanel::TDataPartPropPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  editBox_ = new TKxCheckBox(this);
  editBox_->SetParent(this);
  editBox_->Text().SetText(kEditBoxCaption);
  editBox_->SetBounds(8, 8, 160, 20);
}

void TDataPartPropPanel::LoadValues() {
  // Three modes share two states: dpemAuto and dpemAlwaysOn both show as checked, and only
  // dpemAlwaysOff clears the box. Without a part the box keeps its state.
  if (part_) editBox_->SetChecked(part_->GetEditMode() != dpemAlwaysOff);
}

void TDataPartPropPanel::ApplyChanges() {
  if (part_) part_->SetEditMode(editBox_->Checked() ? dpemAuto : dpemAlwaysOff);
}

void TDataPartPropPanel::SetDataPart(TCustomDataPart* part) {
  // The pointer is not owned; the part must outlive its use by this panel, or be replaced with
  // another SetDataPart call.
  part_ = part;
  LoadValues();
}

void TDataPartPropPanel::SetEditBoxVisible(bool visible) {
  editOptionsShown_ = visible;
  editBox_->SetVisible(visible);
}

// ---- TSelectDataPartPropPanel ----

TSelectDataPartPropPanel::TSelectDataPartPropPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kReceiverCaption);
  ImageAddr = std::string(kReceiverImage);
  combo_ = new TKxComboBox(this);
  combo_->SetParent(this);
  combo_->SetBounds(8, 8, 240, 22);
  combo_->OnChange = [this](TObject*) { KindChosen(); };
  group_ = new TKxGroupBox(this);
  group_->SetParent(this);
  group_->Caption().SetText(kReceiverPropsCaption);
  group_->SetBounds(8, 38, 240, 160);
}

TSelectDataPartPropPanel::~TSelectDataPartPropPanel() { copy_.reset(); }

// The working copy comes first; the edited part is only the fallback when no copy exists.
TCustomDataPart* TSelectDataPartPropPanel::GetDataPart() const { return copy_ ? copy_.get() : edited_; }

// Ownership passes to the caller and copy_ becomes empty, so GetDataPart answers the edited part
// again.
std::unique_ptr<TCustomDataPart> TSelectDataPartPropPanel::TakeDataPart() { return std::move(copy_); }

void TSelectDataPartPropPanel::FillKinds() {
  TClassList& classes = DataPartClasses();
  // The list is refilled only when the number of registered classes differs from the number of
  // items, so reopening the panel usually costs nothing.
  if (combo_->GetCount() == classes.GetCount()) return;
  selecting_ = true;
  combo_->Clear();
  for (int32_t i = 0; i < classes.GetCount(); ++i) {
    const TClassInfo& cls = classes.GetItem(i);
    // A temporary part is created only to ask for its caption. Items are added in the order of the
    // class list, which lets KindChosen use the item index as a class index.
    std::unique_ptr<TCustomDataPart> sample(cls.Create<TCustomDataPart>(nullptr));
    std::string caption;
    sample->KindCaption(caption);
    combo_->AddItem(caption, "", i);
  }
  selecting_ = false;
}

void TSelectDataPartPropPanel::SelectCurrentKind() {
  // The flag makes KindChosen ignore changes made by the program, which would otherwise bring up
  // the question for the user.
  selecting_ = true;
  // With no part, or a part whose class is not registered, -1 leaves nothing selected.
  int32_t index = -1;
  if (TCustomDataPart* part = GetDataPart()) {
    TClassList& classes = DataPartClasses();
    for (int32_t i = 0; i < classes.GetCount(); ++i)
      if (&classes.GetItem(i) == &part->ClassType()) index = i;
  }
  combo_->SetItemIndex(index);
  selecting_ = false;
}

void TSelectDataPartPropPanel::RebuildNestedPanel() {
  if (nested_) {
    nested_->Free();
    nested_ = nullptr;
  }
  TCustomDataPart* part = GetDataPart();
  const TClassInfo* panelClass = part ? part->PropPanelClass() : nullptr;
  // No part, or a part without its own panel class, leaves the group empty with nested_ at null.
  if (!panelClass) return;
  TDataPartPropPanel* panel = panelClass->Create<TDataPartPropPanel>(group_);
  panel->SetParent(group_);
  panel->SetEditBoxVisible(editBoxVisible_);
  panel->SetDataPart(part);
  nested_ = panel;
}

void TSelectDataPartPropPanel::LoadValues() {
  copy_.reset();
  if (edited_) {
    copy_ = CloneDataPart(edited_);
    // Cloning does not carry the data source, so the copy is attached to the same one here.
    copy_->SetDataSource(edited_->GetDataSource());
  }
  FillKinds();
  SelectCurrentKind();
  RebuildNestedPanel();
}

void TSelectDataPartPropPanel::ApplyChanges() {
  // The nested panel writes into the part it was given, normally the copy; the owner of this panel
  // gets the result through TakeDataPart.
  if (nested_) nested_->ApplyChanges();
}

void TSelectDataPartPropPanel::KindChosen() {
  if (selecting_) return;
  const int32_t index = combo_->GetItemIndex();
  TClassList& classes = DataPartClasses();
  if (index < 0 || index >= classes.GetCount()) return;
  const TClassInfo& chosen = classes.GetItem(index);
  TCustomDataPart* current = GetDataPart();
  // Choosing the current kind again neither asks nor throws away its settings.
  if (current && &current->ClassType() == &chosen) return;
  if (AskFormQuestion(kReceiverChangeCaption, kReceiverChangeQuestion, dbYes | dbNo) != mrYes) {
    // A refusal puts the previous kind back in the list, which already shows the new choice.
    SelectCurrentKind();
    return;
  }
  // The new part keeps the copy's data source; the default serves only when there was no copy, as
  // when the panel opened without an edited part.
  TClDataSource* dataSource = copy_ ? copy_->GetDataSource() : defaultDataSource_;
  std::unique_ptr<TCustomDataPart> fresh(chosen.Create<TCustomDataPart>(nullptr));
  fresh->SetDataSource(dataSource);
  copy_ = std::move(fresh);
  // The nested panel still holds a pointer to the part just replaced, so the rebuild must follow
  // at once and come before OnChanged.
  RebuildNestedPanel();
  if (OnChanged) OnChanged();
}

}  // namespace kx
