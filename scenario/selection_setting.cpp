/*
 * Runs the client half of one object choice, driven by server messages over a numbered connection.
 * A request to open a form ends in OpenStepForm, which finds and loads the form, records its
 * accepted data sources as candidates and answers with the number of one of them. A later
 * visibility message names candidates by such numbers, so ShowSources works only on what
 * OpenStepForm recorded, and then refreshes the sources waiting in pending_. Forms and sources are
 * held as plain pointers without ownership; Notification drops them as they are destroyed.
 * Listeners follow the choice through three signals.
 */
#include "scenario/selection_setting.h"

#include <algorithm>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/signals.h"
#include "objmodel/types.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "scenario/cl_data_source.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/sc_entity.h"

namespace kx {

namespace {

// The model's type of the address; none when it names none.
TOMType* SettingTypeOf(const TOMTypeAddr* address) {
  if (!IsValidOMAddr(address)) return nullptr;
  return GetOMGlobal().GetTypeByAddr(*address);
}

// The type is the ancestor itself or inherits from it.
bool SettingTypeInherits(const TOMTypeAddr& type, const TOMTypeAddr& ancestor) {
  // Equal addresses settle the question before the model is asked, so a type the model does not
  // know still counts as inheriting from itself.
  if (TCustomValue::IsEqual(&type, &ancestor)) return true;
  const TOMType* own = SettingTypeOf(&type);
  const TOMType* other = SettingTypeOf(&ancestor);
  return own && other && own->Type && other->Type && own->Type->InheritsFrom(other->Type);
}

// The first ancestor of the type; none at the root or for a type the model does not know.
std::unique_ptr<TOMTypeAddr> SettingFirstAncestor(const TOMTypeAddr& type) {
  const TOMType* own = SettingTypeOf(&type);
  if (!own || !own->Type || own->Type->Ancestors.GetCount() < 1) return nullptr;
  return std::make_unique<TOMTypeAddr>(own->Type->Ancestors.GetItem(1)->IDT);
}

// Gives the caller an address of its own, which an ancestor walk can replace or a data source can
// take over.
std::unique_ptr<TOMTypeAddr> SettingCopyType(const TOMTypeAddr& type) {
  auto copy = std::make_unique<TOMTypeAddr>();
  copy->Assign(type);
  return copy;
}

// The address value in the field: none when absent; a cell of another kind raises.
template <class T>
std::unique_ptr<T> SettingMessageAddr(TObjMaker& request, uint32_t field) {
  const TCell* cell = request.FindCell(field);
  if (!cell) return nullptr;
  if (GetCellType(cell) != CELL_ROUTE) RaiseKxError(kSettingMessageDamaged);
  return TCustomValue::CreateFromCell<T>(cell);
}

// Ancestor walks stop here, so a cycle in damaged metadata ends.
constexpr int kSettingMaxAncestorWalk = 64;

}  // namespace

// ---- TCustomSetting ----

TCustomSetting::TCustomSetting(platform::TComponent* owner, int32_t number, TDSGroup* group)
    : TCoreComponent(owner), number_(number), group_(group) {}

// The connection's handler captures this object, so the connection goes first.
TCustomSetting::~TCustomSetting() { connection_.reset(); }

std::string TCustomSetting::GetLocalName() const { return std::string(ClassName()) + std::to_string(number_); }

// The old connection is dropped before a new one is made under the same local name. A null
// transport only disconnects; the methods that send check Connection() for that case.
void TCustomSetting::Reconnect(TCustomTransport* /*oldTransport*/, TCustomTransport* newTransport) {
  connection_.reset();
  transport_ = newTransport;
  if (!newTransport) return;
  connection_ = std::make_unique<TTransportConnection>(
      newTransport, GetLocalName(), GetRemoteName(),
      [this](int32_t command, TObjMaker& request, TObjMaker* reply) { HandleMessage(command, request, reply); });
}

// ---- TClientSetting ----

TClientSetting::TClientSetting(platform::TComponent* owner, int32_t number, TCustomTransport* transport,
                               TDSClGroup* group, TSettingFormLoader loader)
    : TCustomSetting(owner, number, group),
      loader_(std::move(loader)),
      onResult_(new TSignal(this)),
      onSourceState_(new TSignal(this)),
      onFormState_(new TSignal(this)) {
  PointerPosition = [] { return platform::GetCursorPos(); };
  // Connecting belongs here and not in the base constructor, because GetRemoteName is pure virtual
  // there and resolves only once this class is being constructed. Setting 7 connects
  // "TClientSetting7" to "TServerSetting7".
  Reconnect(nullptr, transport);
}

// The order matters: listeners are told to close the forms while the records still name them, then
// the surviving forms are unlinked, and the free command is posted while the connection still
// exists. The whole sequence sits in a try block because an exception must not leave a destructor.
TClientSetting::~TClientSetting() {
  try {
    // RecordForms returns a separate vector, so a form that is destroyed during the signal, and so
    // leaves records_, does not disturb this loop.
    for (TCustomScenarioEntity* form : RecordForms()) {
      TSettingFormState state{kSettingFormClose, form};
      onFormState_->Emit(&state);
    }
    records_.Clear();
    // A form that outlives the choice no longer names it.
    for (TCustomScenarioEntity* form : loadedForms_)
      if (form->GetSetting() == this) form->SetOwnSetting(nullptr);
    loadedForms_.clear();
    if (Connection()) Connection()->PostCommand(kSettingFree);
  } catch (const std::exception& e) {
    // The other half may be gone already; the client half ends all the same.
    TSysLog::WriteTo(kSettingChannel, e.what());
  }
  // Stands outside the try block so that the connection is dropped even when a step above failed.
  Reconnect(Transport(), nullptr);
}

std::string TClientSetting::GetRemoteName() const {
  return std::string(kServerSettingName) + std::to_string(Number());
}

// The source is not owned. Registering for its free notification lets Notification clear the
// pointer when the source is destroyed; the early return keeps the registration untouched when the
// same source is set again.
void TClientSetting::SetEditedSource(TCustomDataSource* source) {
  if (edited_ == source) return;
  if (edited_) edited_->RemoveFreeNotification(this);
  edited_ = source;
  if (edited_) edited_->FreeNotification(this);
}

void TClientSetting::SetAnchor(platform::TControl* anchor) {
  if (anchor_ == anchor) return;
  if (anchor_) anchor_->RemoveFreeNotification(this);
  anchor_ = anchor;
  if (anchor_) anchor_->FreeNotification(this);
}

// Clears every plain pointer this object holds to the component being removed. One component can
// match several of them, for example as the current source, a pending source and a candidate, so
// all the checks run without an early exit.
void TClientSetting::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCustomSetting::Notification(component, operation);
  if (operation != platform::TOperation::opRemove) return;
  if (component == edited_) edited_ = nullptr;
  if (component == anchor_) anchor_ = nullptr;
  if (component == current_) current_ = nullptr;
  std::erase(pending_, component);
  // The component is half destroyed here: it is matched by address, never cast. A form going, or a
  // candidate freed with its form, leaves no record of that form behind.
  std::erase_if(loadedForms_, [component](const TCustomScenarioEntity* form) {
    return static_cast<const platform::TComponent*>(form) == component;
  });
  // The forms are collected first because RemoveEntity changes the list that the loop walks by
  // index.
  std::vector<TCustomScenarioEntity*> gone;
  for (int32_t i = 0; i < records_.GetCount(); ++i) {
    const TCSDSRecord* record = records_.GetItem(i);
    if (static_cast<const platform::TComponent*>(record->FormEntity) == component || record->DataSource == component)
      gone.push_back(record->FormEntity);
  }
  for (TCustomScenarioEntity* form : gone) records_.RemoveEntity(form);
}

// Sends the choice's settings in the field order of the start message. A missing edited source
// travels as number 0, and missing options as an empty field. Set the source, attribute and
// options before this call, since they are read here and not sent again.
void TClientSetting::Start(const TOMAttrAddr* searchAttribute, const TCustomValue* searchValue) {
  if (!Connection()) return;
  // Search attribute and value travel together or not at all: a valid attribute with an empty
  // value leaves both fields empty.
  const bool search = IsValidOMAddr(searchAttribute) && !TCustomValue::IsNilOrEmpty(searchValue);
  Connection()->Post(kSettingStart,
                     {edited_ ? edited_->GetNumber() : 0, options_ ? options_->MakeCell() : nullptr,
                      TCustomValue::SaveToCell(attribute_.get()),
                      search ? TCustomValue::SaveToCell(searchAttribute) : nullptr,
                      search ? TCustomValue::SaveToCell(searchValue) : nullptr});
}

void TClientSetting::SendStep(uint8_t code) {
  // The range check comes before the connection check, so a bad code raises even when the setting
  // is disconnected.
  if (code > kSettingLastStepCode) RaiseKxErrorFmt(kSettingStepCodeFmt, {static_cast<int32_t>(code)});
  if (Connection()) Connection()->Post(kSettingStep, {static_cast<int32_t>(code)});
}

void TClientSetting::Cancel() {
  if (Connection()) Connection()->PostCommand(kSettingCancel);
}

// Waits for the server's answer, unlike the posted commands. With a reply byte of 20 (4 + 16),
// asking for bit 16 gives true and asking for bit 8 gives false. A disconnected setting answers
// false.
bool TClientSetting::IsStepAvailable(uint8_t bit) {
  if (!Connection()) return false;
  TObjMaker& reply = Connection()->CallCommand(kSettingState);
  const TCell* state = reply.FindCell(1);
  if (!state || GetCellType(state) != CELL_NONE || GetCellDataSize(state) != 1) RaiseKxError(kSettingMessageDamaged);
  return (GetCellData(state)[0] & bit) != 0;
}

// Scans every option, not just the one for the current type. If the options pair class A with form
// F, a source of class A found on form G is refused, while a source of class B that no option
// mentions is accepted. Class comparison is exact, so a descendant of A is not affected by that
// entry.
bool TClientSetting::AcceptsSource(const TCustomScenarioEntity* form, const TCustomDataSource* source) const {
  if (!options_ || !source) return true;
  const TOMTypeAddr* sourceClass = source->GetClassAddr();
  if (!sourceClass) return true;
  const auto* formEntity = dynamic_cast<const TCustomFormEntity*>(form);
  const TOMFormAddr* formAddr = formEntity ? formEntity->GetFormAddr() : nullptr;
  for (int32_t i = 0; i < options_->GetCount(); ++i) {
    const TSettingOption& option = options_->GetItem(i);
    for (int32_t j = 0; j < option.GetFormCount(); ++j) {
      const TSettingForm& configured = option.GetForm(j);
      // Entries lacking a type or a form restrict nothing.
      if (!configured.Type() || !configured.Form() || !TCustomValue::IsEqual(configured.Type(), sourceClass))
        continue;
      // Another form is configured for exactly this class: its sources belong to that form.
      if (!formAddr || !TCustomValue::IsEqual(configured.Form(), formAddr)) return false;
    }
  }
  return true;
}

// Lists each form once, in the order of its first record, so a form with three candidate sources
// gets one state signal and not three.
std::vector<TCustomScenarioEntity*> TClientSetting::RecordForms() const {
  std::vector<TCustomScenarioEntity*> forms;
  for (int32_t i = 0; i < records_.GetCount(); ++i) {
    TCustomScenarioEntity* form = records_.GetItem(i)->FormEntity;
    if (form && std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
  }
  return forms;
}

void TClientSetting::HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) {
  switch (command) {
    // The server waits for this reply, so the error is rethrown to it after the cancel. The two
    // posted commands below have no waiting caller and report through EndWithError instead.
    case kSettingOpenForm: {
      // A call: a failure cancels the choice and reaches the server as the call's error.
      try {
        std::unique_ptr<TOMTypeAddr> type = SettingMessageAddr<TOMTypeAddr>(request, 1);
        // The cell's kind and size are checked before GetInt reads it.
        const TCell* step = request.FindCell(2);
        if (!IsValidOMAddr(type.get()) || !step || GetCellType(step) != CELL_INT || GetCellDataSize(step) != 4)
          RaiseKxError(kSettingMessageDamaged);
        const int32_t number = OpenStepForm(*type, request.GetInt(2));
        if (reply) reply->SetInt(1, number);
      } catch (const std::exception&) {
        Cancel();
        throw;
      }
      break;
    }
    case kSettingVisibility:
      try {
        ShowSources(request);
      } catch (const std::exception& e) {
        EndWithError(e);
      }
      break;
    case kSettingResult:
      try {
        TakeResult(request);
      } catch (const std::exception& e) {
        EndWithError(e);
      }
      break;
    default:
      break;
  }
}

// Listeners get the null result first, which tells them that nothing was chosen; the cancel then
// stops the server half.
void TClientSetting::EndWithError(const std::exception& error) {
  TSysLog::WriteTo(kSettingChannel, error.what());
  onResult_->Emit(nullptr);
  Cancel();
}

void TClientSetting::TakeResult(TObjMaker& request) {
  std::unique_ptr<TOMDObjAddr> object = SettingMessageAddr<TOMDObjAddr>(request, 1);
  std::unique_ptr<TOMAttrAddr> attribute = SettingMessageAddr<TOMAttrAddr>(request, 2);
  // A missing or invalid object means an empty result, reported as a null parameter. The attribute
  // is not checked, so a listener can receive a result whose Attribute is null.
  if (!IsValidOMAddr(object.get())) {
    onResult_->Emit(nullptr);
    return;
  }
  // The result points at addresses owned by this function, so a listener must copy what it wants
  // to keep after the signal.
  TSettingResult result{object.get(), attribute.get()};
  onResult_->Emit(&result);
}

// Answers the number of the data source that serves this step. An open candidate of the type is
// reused without loading anything; otherwise a form is found, loaded and searched for a fitting
// source. Failure at any stage raises, and HandleMessage then cancels the choice.
int32_t TClientSetting::OpenStepForm(const TOMTypeAddr& type, int32_t step) {
  // 1. A candidate of the type is already open.
  if (const TCSDSRecord* found = records_.FindByClass(type)) return found->DataSource->GetNumber();
  // 2. The form.
  int32_t number = 0;
  std::unique_ptr<TOMFormAddr> formAddr = FindStepForm(type, number);
  // 3. Loaded with this setting, shifted left and up by the step.
  TFormLoadParams params;
  params.SetValue(std::move(formAddr));
  params.Setting = this;
  params.InvokingControl = anchor_;
  params.Position = StepFormPosition(step);
  if (!loader_) RaiseKxError(kNoSelectionForm);
  // The cast yields null both for a failed load and for a root component that is not a scenario
  // entity, and both end in the same error.
  auto* form = dynamic_cast<TCustomScenarioEntity*>(loader_(params));
  if (!form) RaiseKxError(kNoSelectionSource);
  form->SetOwnSetting(this);
  // The loader may return a form that is already listed; it is then neither listed nor registered
  // a second time. Listing it before its sources are examined lets the destructor unlink it even
  // if the step fails later.
  if (std::find(loadedForms_.begin(), loadedForms_.end(), form) == loadedForms_.end()) {
    loadedForms_.push_back(form);
    form->FreeNotification(this);
  }
  // 4. Its data sources: pending for the next visibility change; the accepted ones become candidates.
  std::unique_ptr<TDSList> sources = form->CollectDataSources(false);
  TCustomDataSource* stepSource = nullptr;
  for (int32_t i = 0; i < TDSList::CountOf(sources.get()); ++i) {
    TCustomDataSource* source = sources->GetItem(i);
    if (!source) continue;
    if (std::find(pending_.begin(), pending_.end(), source) == pending_.end()) {
      pending_.push_back(source);
      source->FreeNotification(this);
    }
    // A refused source stays in pending_ and is still refreshed with the others, but it cannot
    // answer the step or be named by a visibility message.
    if (!AcceptsSource(form, source)) continue;
    records_.Add(source, form);
    // The first fitting source wins; the loop goes on only to record the remaining ones.
    if (stepSource) continue;
    const TOMTypeAddr* sourceClass = source->GetClassAddr();
    // A positive number from the configured form selects the source by its directory index. With 0
    // the source is chosen by class: its class must be the wanted type or one of that type's
    // ancestors.
    if (number > 0 ? source->GetDirectoryIndex() == number
                   : sourceClass != nullptr && SettingTypeInherits(type, *sourceClass))
      stepSource = source;
  }
  // 5.
  if (!stepSource) RaiseKxError(kNoSelectionSource);
  // 6.
  if (!TCustomValue::IsEqual(stepSource->GetClassAddr(), &type)) stepSource->SetClassAddr(SettingCopyType(type));
  return stepSource->GetNumber();
}

// Prefers a configured form that belongs to the type itself, then a select or list form of the
// type or its ancestors, and last a configured form of another class. The number is set together
// with the address: the configured entry's own number, or 0 for a form found through the class.
std::unique_ptr<TOMFormAddr> TClientSetting::FindStepForm(const TOMTypeAddr& type, int32_t& number) const {
  // The configured form: the option for the type or its first ancestors, and in it the first form whose
  // type the type inherits from.
  std::unique_ptr<TOMFormAddr> configured;
  if (options_) {
    std::unique_ptr<TOMTypeAddr> walk = SettingCopyType(type);
    // The walk stops at the first level that yields a form, so an option for the type itself beats
    // one for its ancestor.
    for (int depth = 0; walk && !configured && depth < kSettingMaxAncestorWalk; ++depth) {
      if (const TSettingOption* option = options_->FindForType(*walk, true)) {
        for (int32_t j = 0; j < option->GetFormCount(); ++j) {
          const TSettingForm& form = option->GetForm(j);
          // The test uses the original type and not the ancestor reached by the walk, so an option
          // found higher up can still hold a form configured for the more specific type.
          if (!form.Type() || !IsValidOMAddr(form.Form()) || !SettingTypeInherits(type, *form.Type())) continue;
          configured = std::make_unique<TOMFormAddr>(form.Form()->IDT, form.Form()->UIDF);
          number = form.Number;
          break;
        }
      }
      walk = SettingFirstAncestor(*walk);
    }
  }
  // Suppose type T inherits from B and the options name a form of B. That form is set aside here,
  // a select or list form found on T or B wins, and the configured one returns only when the walk
  // below finds nothing.
  if (configured && configured->IDT == type.IDT) return configured;
  // The type's select form, else its first list form, up the first ancestors.
  std::unique_ptr<TOMTypeAddr> walk = SettingCopyType(type);
  for (int depth = 0; walk && depth < kSettingMaxAncestorWalk; ++depth) {
    TOMForm* form = FindClassForm(*walk, 3);
    if (!form) form = FindFirstClassForm(*walk, 0, 1);
    if (form) {
      // Discards the number of a configured form that was set aside, since it does not apply to
      // this form's sources.
      number = 0;
      const TOMFormAddr& address = form->GetAddr();
      return std::make_unique<TOMFormAddr>(address.IDT, address.UIDF);
    }
    walk = SettingFirstAncestor(*walk);
  }
  if (configured) return configured;
  RaiseKxError(kNoSelectionForm);
}

// With the anchor's corner at screen point (500, 300), step 0 opens there and step 2 opens at
// (460, 260), 40 pixels left and up. A negative step counts as 0, and without an anchor or a
// pointer function the start is (0, 0).
TPoint TClientSetting::StepFormPosition(int32_t step) const {
  TPoint at{};
  if (anchor_)
    at = anchor_->ClientToScreen(TPoint{0, 0});
  else if (PointerPosition)
    at = PointerPosition();
  const int32_t shift = kSettingFormShift * std::max(step, 0);
  return TPoint{at.X - shift, at.Y - shift};
}

// Works in two phases: it decodes the message and resolves all its numbers, then updates current_,
// signals form states, signals source states and requests data. A bad number therefore raises
// before any listener has been told of a change.
void TClientSetting::ShowSources(TObjMaker& request) {
  TDSVisibleArray visible;
  visible.LoadFromCell(request.FindCell(1), -1);
  const TCell* currentCell = request.FindCell(2);
  if (!currentCell || GetCellType(currentCell) != CELL_INT || GetCellDataSize(currentCell) != 4)
    RaiseKxError(kSettingMessageDamaged);
  // Every number must name a candidate before anything changes.
  auto candidateOf = [this](int32_t number) -> const TCSDSRecord* {
    for (int32_t i = 0; i < records_.GetCount(); ++i) {
      const TCSDSRecord* record = records_.GetItem(i);
      if (record->DataSource && record->DataSource->GetNumber() == number) return record;
    }
    RaiseKxErrorFmt(kSettingNoSourceFmt, {number});
  };
  const TCSDSRecord* current = candidateOf(request.GetInt(2));
  std::vector<const TCSDSRecord*> shown;
  for (const TDSVisibleItem& item : visible.Items) {
    const TCSDSRecord* record = candidateOf(item.Index);
    // Inactive items are looked up as well, so an unknown number among them also raises, but they
    // do not make their form visible.
    if (item.Active) shown.push_back(record);
  }
  current_ = current->DataSource;
  if (current_) current_->FreeNotification(this);
  // Each form gets one state, and being current outranks being shown. Say form A has sources 1 and
  // 2, B has 3 and C has 4: with 1 and 3 active, 4 inactive and 3 current, A is shown, B is
  // current and C is hidden.
  for (TCustomScenarioEntity* form : RecordForms()) {
    int32_t state = kSettingFormHidden;
    if (form == current->FormEntity)
      state = kSettingFormCurrent;
    else if (std::any_of(shown.begin(), shown.end(), [form](const TCSDSRecord* r) { return r->FormEntity == form; }))
      state = kSettingFormShown;
    TSettingFormState formState{state, form};
    onFormState_->Emit(&formState);
  }
  for (int32_t i = 0; i < records_.GetCount(); ++i) {
    TCustomDataSource* source = records_.GetItem(i)->DataSource;
    if (!source) continue;
    TSettingSourceState sourceState{source, source == current_};
    onSourceState_->Emit(&sourceState);
  }
  // The new forms' data sources are refreshed in one group request, else the current one alone.
  std::vector<TClDataSource*> pending;
  // Only client data sources can be refreshed here; other kinds are passed over and leave the list
  // with the rest.
  for (TCustomDataSource* source : pending_)
    if (auto* client = dynamic_cast<TClDataSource*>(source)) pending.push_back(client);
  // Emptied before the request, so the next visibility message refreshes only sources from forms
  // opened after this one.
  pending_.clear();
  if (!pending.empty()) {
    // The group is taken from the first source and used for the whole request.
    if (auto* group = dynamic_cast<TDSClGroup*>(pending.front()->GetGroup())) group->RefreshSelections(pending, false, false);
  } else if (auto* client = dynamic_cast<TClDataSource*>(current_)) {
    client->RequestRefresh();
  }
}

}  // namespace kx
