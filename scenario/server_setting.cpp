/*
 * Runs the server side of choosing an object for a reference attribute. Client messages enter
 * through HandleMessage, which passes them to Start or Step or answers them itself. Start checks
 * the request, builds the steps and starts a selector; the selector's position picks a step,
 * PrepareCurrentStep copies the selector's state into it, and ShowStep puts it on the client and
 * makes it current_. Step then works from current_: it moves on, goes back or sends a result. A
 * step must have been shown before a step code can move anything, and finished_ closes the choice
 * until the next start.
 */
#include "scenario/server_setting.h"

#include <vector>

#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/om_entities.h"
#include "objmodel/signals.h"
#include "objmodel/types.h"
#include "scenario/ds_links.h"
#include "scenario/rvs_filters.h"
#include "scenario/server_session.h"
#include "scenario/srv_data_source.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

inline constexpr std::string_view kSettingNoStepFmt = "Нет шага выбора для позиции %d"_cp;

// The slot is a function-local static, built on first use, so a factory may be installed during
// static initialisation of another unit without depending on the order.
TSettingSelectorFactory& SettingSelectorFactorySlot() {
  static TSettingSelectorFactory factory;
  return factory;
}

template <class T>
std::unique_ptr<T> ServerSettingCopy(const T* address) {
  // A null address passes through as null, so callers can copy optional addresses without testing
  // them first.
  if (!address) return nullptr;
  auto copy = std::make_unique<T>();
  copy->Assign(*address);
  return copy;
}

// The address in the field: none when absent; a cell of another kind raises.
template <class T>
std::unique_ptr<T> ServerSettingAddr(TObjMaker& request, uint32_t field) {
  const TCell* cell = request.FindCell(field);
  if (!cell) return nullptr;
  if (GetCellType(cell) != CELL_ROUTE) RaiseKxError(kSettingMessageDamaged);
  return TCustomValue::CreateFromCell<T>(cell);
}

int32_t ServerSettingInt(TObjMaker& record, uint32_t field) {
  const TCell* cell = record.FindCell(field);
  // Unlike an address field, an integer field is required: absence, another cell type or a width
  // other than 4 bytes all raise the same error, before GetInt reads the value.
  if (!cell || GetCellType(cell) != CELL_INT || GetCellDataSize(cell) != 4) RaiseKxError(kSettingMessageDamaged);
  return record.GetInt(field);
}

// The step's type: the option's, or the value type of the step attribute when that is a proper
// descendant of it.
std::unique_ptr<TOMTypeAddr> ServerStepType(const TSettingExecRec& step) {
  const TOMTypeAddr* own = step.Option().Type();
  std::unique_ptr<TOMTypeAddr> type = ServerSettingCopy(own);
  // With no valid step attribute or no valid option type there is nothing to compare, so the copy
  // of the option's own type is returned. That copy may be null; ShowStep tests for this before
  // using it.
  if (!IsValidOMAddr(step.StepAttribute()) || !IsValidOMAddr(own)) return type;
  TOMGlobal& model = GetOMGlobal();
  const TOMAttr* attribute = model.GetAttrByAddr(*step.StepAttribute());
  const TOMType* ownType = model.GetTypeByAddr(*own);
  if (!attribute || !attribute->ValueType || !ownType || !attribute->ValueType->Type || !ownType->Type) return type;
  const TOMType* valueType = attribute->ValueType;
  // Only narrowing is allowed. If the option names type A and the attribute's values are of B,
  // which inherits from A, the step uses B; an ancestor of A or an unrelated type leaves A in
  // place.
  if (valueType != ownType && valueType->Type->InheritsFrom(ownType->Type))
    type = ServerSettingCopy(&valueType->GetAddr());
  return type;
}

}  // namespace

TSettingSelectorFactory SetSettingSelectorFactory(TSettingSelectorFactory factory) {
  // After the swap the parameter holds the previous factory, and returning it lets a caller put it
  // back later.
  std::swap(SettingSelectorFactorySlot(), factory);
  return factory;
}

TServerSetting::TServerSetting(platform::TComponent* owner, int32_t number, TCustomTransport* transport,
                               TDSSrvGroup* group)
    : TCustomSetting(owner, number, group) {
  Reconnect(nullptr, transport);
}

TServerSetting::~TServerSetting() {
  // The transport is given up in the destructor's body, while steps_ and selector_ still exist,
  // because members are destroyed only after the body ends.
  current_ = nullptr;
  Reconnect(Transport(), nullptr);
}

std::string TServerSetting::GetRemoteName() const {
  return std::string(kClientSettingName) + std::to_string(Number());
}

void TServerSetting::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCustomSetting::Notification(component, operation);
  if (operation != platform::TOperation::opRemove) return;
  // edited_ and the steps' data sources are plain pointers to components owned elsewhere. Clearing
  // them here keeps them from dangling; a step that loses its source this way opens its form again
  // when it is next shown.
  if (component == edited_) edited_ = nullptr;
  for (int32_t i = 0; i < steps_.GetCount(); ++i)
    if (steps_.GetItem(i)->DataSource == component) steps_.GetItem(i)->DataSource = nullptr;
}

void TServerSetting::InReadBlock(const std::function<void()>& work) {
  auto* group = dynamic_cast<TDSSrvGroup*>(Group());
  // Without an edited source there is nothing to open a read session on, which also covers a
  // source removed in the middle of a choice. Otherwise the session object spans the call and ends
  // even when the work raises.
  if (!edited_ || !group || !group->Seance()) {
    work();
    return;
  }
  TSrvDataSource::TReadSession session(*edited_);
  work();
}

void TServerSetting::HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) {
  try {
    switch (command) {
      case kSettingStart:
        Start(request);
        break;
      case kSettingStep:
        Step(request);
        break;
      case kSettingCancel:
        // A choice that already answered has nothing left to cancel.
        if (!finished_) SendEmptyResult();
        break;
      case kSettingState: {
        // The bits are worked out even when the caller wants no reply, so an error in computing
        // them still surfaces.
        const uint8_t bits = StateBits();
        if (reply) reply->SetCell(1, CreateCell(CELL_NONE, &bits, 1));
        break;
      }
      case kSettingFree:
        // The handler runs from a copy the transport keeps: the half may go here.
        Free();
        return;
      default:
        break;
    }
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kSettingChannel, e.what());
    // A failed state query does not end the choice, as the client is only asking what it may do.
    // Any other failing command sends the empty result.
    if (command != kSettingState) {
      try {
        // Sending may fail too. That second error is logged and swallowed in its own handler, so
        // the rethrow below still passes on the original one.
        SendEmptyResult();
      } catch (const std::exception& lost) {
        TSysLog::WriteTo(kSettingChannel, lost.what());
      }
    }
    throw;
  }
}

void TServerSetting::Start(TObjMaker& request) {
  // Reopens the choice. The narrowing is dropped here as well, because narrowedStep_ points to a
  // record that the rebuilding of the steps destroys.
  finished_ = false;
  narrowedStep_ = nullptr;
  narrowedTo_.clear();
  // 1. Everything the client sent is checked before anything changes.
  const int32_t number = ServerSettingInt(request, 1);
  auto* edited = number >= 1 && number <= kMaxDataSourceNumber
                     ? dynamic_cast<TSrvDataSource*>(Group()->GetDataSource(number))
                     : nullptr;
  if (!edited) RaiseKxErrorFmt(kSettingNoSourceFmt, {number});
  auto options = std::make_unique<TSettingOptions>();
  // An absent options cell leaves the list empty, which IsValid rejects, so the default option is
  // used further down. A cell that is present but damaged raises instead of falling back.
  options->LoadFromCell(request.FindCell(2));
  std::unique_ptr<TOMAttrAddr> attribute = ServerSettingAddr<TOMAttrAddr>(request, 3);
  if (!IsValidOMAddr(attribute.get())) RaiseKxError(kSettingMessageDamaged);
  std::unique_ptr<TOMAttrAddr> searchAttribute = ServerSettingAddr<TOMAttrAddr>(request, 4);
  std::unique_ptr<TCustomValue> searchValue = CreateCustomValueFromCell(request.FindCell(5));
  // 2-3.
  if (!options->IsValid()) options = DefaultSettingOptions(*attribute);
  // Build destroys the earlier step records, so current_ would point to freed memory if it were
  // not cleared right after.
  steps_.Build(*options);
  current_ = nullptr;
  std::unique_ptr<TAtomPath> callPath = steps_.MakeCallPath();
  const TOMAttrAddr* firstAttribute = steps_.GetFirst() ? steps_.GetFirst()->Option().Attribute() : nullptr;
  if (!firstAttribute) RaiseKxError(kSettingOptionsDamaged);
  const TSettingSelectorFactory& factory = SettingSelectorFactorySlot();
  if (!factory) RaiseKxError(kNoSettingSelector);
  // The notification link moves from the old source to the new one, so that Notification hears of
  // the removal of the source that edited_ now points to.
  if (edited_) edited_->RemoveFreeNotification(this);
  edited_ = edited;
  edited_->FreeNotification(this);
  attribute_ = std::move(attribute);
  selector_ = factory();
  if (!selector_) RaiseKxError(kNoSettingSelector);
  // 4-5.
  InReadBlock([&] {
    selector_->Start(edited_->GetCurrentAddr(), *callPath, *firstAttribute);
    // The direction is fixed once per choice from the selector's first position. At position 1 the
    // walk starts at the first step; at position 3 it starts at step index 2 and chain mode is on.
    chainMode_ = selector_->Position() > 1;
    PrepareCurrentStep();
    TSettingExecRec& step = *StepAtPosition();
    const bool search = IsValidOMAddr(searchAttribute.get()) && !TCustomValue::IsNilOrEmpty(searchValue.get());
    if (!search) {
      ShowStep(step);
      return;
    }
    if (!selector_->IsPattern(*searchValue)) {
      bool conclusive = false;
      std::unique_ptr<TOMDObjAddr> found =
          selector_->Lookup(*searchAttribute, *searchValue, step.Filters(), conclusive);
      // A match that is not the only one is still kept as the selected object, so ShowStep can
      // place the list on it. A conclusive match ends the choice without a form being opened.
      if (found) step.SetSelectedObject(ServerSettingCopy(found.get()));
      if (found && conclusive) {
        SendResult(found.get(), step.Option().Attribute());
        return;
      }
    }
    // The list opens narrowed to the candidates holding the typed text; it shows them all when none
    // does (the user then sees what there is to choose).
    std::vector<uint32_t> matches = selector_->Matches(*searchAttribute, *searchValue, step.Filters());
    if (!matches.empty()) {
      // Must be set before ShowStep, since ConnectFilters looks at narrowedStep_ to decide whether
      // this step needs the row filter.
      narrowedStep_ = &step;
      narrowedTo_.insert(matches.begin(), matches.end());
    }
    ShowStep(step);
  });
}

TSettingExecRec* TServerSetting::StepAtPosition() const {
  // Positions count from 1 and steps from 0. Without a selector the position is 0, the index
  // becomes -1, GetItem returns null and the error is raised, so callers may dereference the
  // result.
  const int32_t position = selector_ ? selector_->Position() : 0;
  TSettingExecRec* step = steps_.GetItem(position - 1);
  if (!step) RaiseKxErrorFmt(kSettingNoStepFmt, {position});
  return step;
}

void TServerSetting::PrepareCurrentStep() {
  TSettingExecRec& step = *StepAtPosition();
  step.SetFilters(selector_->CopyFilters());
  step.SetStepObject(selector_->SourceObject());
  step.SetStepAttribute(selector_->SourceAttribute());
  step.SetSelectedObject(selector_->ChosenObject());
}

// Can be called again for a step shown before: its form and link are reused as long as the class
// still matches, and only filters, master object and cursor are set anew.
void TServerSetting::ShowStep(TSettingExecRec& step) {
  // 1.
  std::unique_ptr<TOMTypeAddr> type = ServerStepType(step);
  if (!IsValidOMAddr(type.get())) RaiseKxError(kSettingOptionsDamaged);
  // 2. A data source of another class is dropped.
  if (step.DataSource && !TCustomValue::IsEqual(step.DataSource->GetClassAddr(), type.get())) {
    // The number is read before the pointer is cleared, and the pointer is cleared before the
    // call, so a failing call does not leave the step tied to the dropped source.
    const int32_t dropped = step.DataSource->GetNumber();
    step.DataSource = nullptr;
    Connection()->Call(kSettingDropSource, {dropped});
  }
  // 3. The client opens the step's form and names its candidate data source.
  if (!step.DataSource) {
    TObjMaker& answer = Connection()->Call(kSettingOpenForm, {TCustomValue::SaveToCell(type.get()), step.Index()});
    const int32_t number = ServerSettingInt(answer, 1);
    auto* source = number >= 1 && number <= kMaxDataSourceNumber
                       ? dynamic_cast<TSrvDataSource*>(Group()->GetDataSource(number))
                       : nullptr;
    if (!source) RaiseKxErrorFmt(kSettingNoSourceFmt, {number});
    TDSLink* link = source->CreateLink();
    step.DataSource = source;
    // The link is remembered by its index in the source's master links; later showings look it up
    // again by that index.
    step.LinkIndex = source->MasterLinks().IndexOf(link);
    source->FreeNotification(this);
  }
  auto* source = static_cast<TSrvDataSource*>(step.DataSource);
  // 4.
  ConnectFilters(step);
  // 5. The step object's attribute lists the candidates.
  const TDSMasterLinkList& links = source->MasterLinks();
  // The index was taken when the form was opened, so it is checked against the present list at
  // each showing before it is used.
  if (step.LinkIndex < 0 || step.LinkIndex >= links.GetCount()) RaiseKxError(kSettingOptionsDamaged);
  TDSLink* link = links.Get(step.LinkIndex);
  // The link's properties change one after another, so the source stays suspended until they
  // agree. Resume is called on both the normal and the failing path to keep the pair balanced.
  source->Suspend();
  try {
    link->SetFixedMasterObject(ServerSettingCopy(step.StepObject()));
    link->SetMasterRefAddr(ServerSettingCopy(step.StepAttribute()));
    std::unique_ptr<TOMAttrAddr> opposite;
    if (IsValidOMAddr(step.StepAttribute()))
      if (const TOMAttr* attribute = GetOMGlobal().GetAttrByAddr(*step.StepAttribute()))
        if (const TOMAttr* reverse = attribute->GetOppositeAttr()) opposite = ServerSettingCopy(&reverse->GetAddr());
    link->SetSlaveRefAddr(std::move(opposite));
    source->SetActiveMasterLink(link);
    source->MasterChanged(link);
    // The cursor is placed after MasterChanged, when the source has been told about its new master
    // object.
    if (step.SelectedObject()) source->GoToObject(step.SelectedObject());
  } catch (...) {
    source->Resume();
    throw;
  }
  source->Resume();
  // 6-7.
  SendVisibility(step);
  // Set last: if anything above raises, current_ still names the step shown before. This is also
  // why SendVisibility takes the step as a parameter.
  current_ = &step;
}

void TServerSetting::SendVisibility(TSettingExecRec& current) {
  if (!current.DataSource) RaiseKxError(kNoSelectionSource);
  TDSVisibleArray visible;
  for (int32_t i = 0; i < steps_.GetCount(); ++i) {
    TSettingExecRec* step = steps_.GetItem(i);
    // Steps whose form was never opened have no data source to show or hide.
    if (!step->DataSource) continue;
    // Of four steps with index 1 current, chain mode marks 1, 2 and 3 active, while the other mode
    // marks 0 and 1: the steps passed through on the way to the current one stay visible.
    step->Active = chainMode_ ? i >= current.Index() : i <= current.Index();
    visible.Items.push_back({step->DataSource->GetNumber(), step->Active});
  }
  Connection()->Post(kSettingVisibility, {visible.MakeCell(), current.DataSource->GetNumber()});
}

void TServerSetting::ConnectFilters(TSettingExecRec& step) {
  auto* source = static_cast<TSrvDataSource*>(step.DataSource);
  TSignalConnections* connections = Connections();
  if (!connections) return;
  const TSignalMethod row = SignalMethod<&TServerSetting::FilterRow>(this);
  const TSignalMethod texts = SignalMethod<&TServerSetting::FilterTexts>(this);
  // The row filter is needed for the step's own filters or for a narrowed search. The two signals
  // are connected and disconnected as a pair, so testing the row signal answers for both; when
  // nothing changes, the flags are not recomputed.
  const bool wanted = TRVSFilters::HasAny(step.Filters()) || narrowedStep_ == &step;
  if (wanted && !source->ExternalFilterSignal().IsConnected(row)) {
    connections->Connect(&source->ExternalFilterSignal(), row);
    connections->Connect(&source->ExternalFilterTextSignal(), texts);
  } else if (!wanted && source->ExternalFilterSignal().IsConnected(row)) {
    source->ExternalFilterSignal().Disconnect(row);
    source->ExternalFilterTextSignal().Disconnect(texts);
  } else {
    return;
  }
  // The data source's filter flags, worked out before, now count the row filter or no longer do.
  source->ComputeFilterFlags();
}

void TServerSetting::FilterRow(platform::TComponent* sender, void* parameter) {
  auto* params = static_cast<TDSExternalFilterParams*>(parameter);
  // One handler serves the sources of all steps, so the sender tells which step's filters apply.
  // Result is only ever turned to false here, which leaves a refusal by another filter in force.
  const TSettingExecRec* step = steps_.FindBySource(dynamic_cast<TCustomDataSource*>(sender));
  if (!params || !params->Object || !step) return;
  if (step == narrowedStep_) {
    const TAtomDataAddr* address = params->Object->GetAddr();
    // In a narrowed step an object without an address cannot be matched against the ids and is
    // hidden. Objects that pass still have to meet the step's own filters below.
    if (!address || !narrowedTo_.contains(address->GetObjectID())) {
      params->Result = false;
      return;
    }
  }
  if (step->Filters() && !step->Filters()->Check(*params->Object)) params->Result = false;
}

void TServerSetting::FilterTexts(platform::TComponent* sender, void* parameter) {
  auto* texts = static_cast<std::vector<std::string>*>(parameter);
  const TSettingExecRec* step = steps_.FindBySource(dynamic_cast<TCustomDataSource*>(sender));
  if (!texts || !step || !step->Filters()) return;
  // Filters are numbered from 1. The narrowing by a search adds no text of its own.
  for (int32_t i = 1; i <= step->Filters()->Count(); ++i) texts->push_back(step->Filters()->Get(i)->ToText());
}

void TServerSetting::Step(TObjMaker& request) {
  const int32_t code = ServerSettingInt(request, 1);
  if (code < 0 || code > kSettingLastStepCode) RaiseKxErrorFmt(kSettingStepCodeFmt, {code});
  if (finished_) return;
  // With no step shown there is no object to act on, so the client gets the empty result and its
  // choice ends.
  if (!current_ || !selector_) {
    SendEmptyResult();
    return;
  }
  InReadBlock([&] {
    switch (code) {
      case sscChoose:
        Choose();
        break;
      case sscSelectOrChoose:
        // SelectDown returns false both when nothing is selected and when the selector refuses to
        // go on. Choose then sends the selected object, or does nothing if there is none.
        if (!SelectDown(false)) Choose();
        break;
      case sscBack:
        Back();
        break;
      case sscSelect:
        SelectDown(false);
        break;
      case sscUp:
        SelectDown(true);
        break;
      default:
        break;
    }
  });
}

void TServerSetting::Choose() {
  // The source's cursor is copied into the step first. If no object is selected, nothing is sent
  // and the choice stays open.
  current_->TakeSelectedFromSource();
  if (const TOMDObjAddr* selected = current_->SelectedObject())
    SendResult(selected, current_->Option().Attribute());
}

bool TServerSetting::SelectDown(bool up) {
  current_->TakeSelectedFromSource();
  const TOMDObjAddr* selected = current_->SelectedObject();
  if (!selected) return false;
  // The position comes from the shown step, not from the selector, because Back shows another step
  // without moving the selector. With the selector at 3 and step index 1 shown, 2 is passed.
  const int32_t position = current_->Index() + 1;
  const bool moved = up ? selector_->CanUp(*selected, position) && selector_->Up(*selected, position)
                        : selector_->CanSelect(*selected, position) && selector_->Select(*selected, position);
  if (!moved) return false;
  // The selector has moved by now, so its position names the new step, which must be filled from
  // the selector before it is shown.
  PrepareCurrentStep();
  ShowStep(*StepAtPosition());
  return true;
}

void TServerSetting::Back() {
  // Going back means toward higher indexes in chain mode and lower ones otherwise. At the end of
  // the list, or at a step without a step object, there is nowhere to return to and the choice
  // ends empty. For example, Back from index 0 outside chain mode sends the empty result.
  TSettingExecRec* previous = chainMode_ ? current_->Next() : current_->Prior();
  if (previous && previous->StepObject())
    ShowStep(*previous);
  else
    SendEmptyResult();
}

uint8_t TServerSetting::StateBits() {
  uint8_t bits = kSettingStateAlways;
  if (!current_ || !selector_) return bits;
  InReadBlock([&] {
    if (current_->Index() == 0 && current_->DataSource) bits |= kSettingStateCanChoose;
    // Reads the source's live cursor and leaves the step's stored selection alone, so asking for
    // the state does not change the choice.
    const TOMDObjAddr* object = current_->DataSource ? current_->DataSource->GetCurrentAddr() : nullptr;
    if (!object) return;
    const int32_t position = current_->Index() + 1;
    if (selector_->CanSelect(*object, position)) bits |= kSettingStateCanSelect;
    if (selector_->CanUp(*object, position)) bits |= kSettingStateCanUp;
  });
  return bits;
}

void TServerSetting::SendResult(const TOMDObjAddr* object, const TOMAttrAddr* attribute) {
  // Set before posting, so the choice counts as answered even if the post raises.
  finished_ = true;
  if (Connection())
    Connection()->Post(kSettingResult, {TCustomValue::SaveToCell(object), TCustomValue::SaveToCell(attribute)});
}

void TServerSetting::SendEmptyResult() {
  finished_ = true;
  if (Connection()) Connection()->PostCommand(kSettingResult);
}

void RegisterServerSettingFactory() {
  // The group is taken from the session at each call, and the session is passed as owner of the
  // new component.
  SetServerSettingFactory([](TServerSession& session, int32_t number, TCustomTransport* transport) {
    return static_cast<platform::TComponent*>(new TServerSetting(&session, number, transport, session.GetDSGroup()));
  });
}

}  // namespace kx
