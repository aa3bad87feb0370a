/*
 * Holds the client half of a data source: the selection last received, the state fields waiting to
 * be sent and the modify mode, with numbered commands that go to the twin on the server. Navigate
 * shows the usual path: open modifications of dependent sources are applied, the twin is called,
 * and the group is asked for a refresh. The group orders the sources, flushes their state, makes
 * one call, reads every returned selection and only then lets SelectionArrived tell the listeners.
 * Report rows come as separate messages and wait in a queue until WaitReportAnswer takes them.
 */
#include "scenario/cl_data_source.h"

#include <algorithm>
#include <string>
#include <utility>

#include "controls/notices.h"
#include "engine/tuple_reader.h"
#include "foundation/cell_streams.h"
#include "foundation/class_registry.h"
#include "values/component_saver.h"
#include "foundation/errors.h"
#include "foundation/global_settings.h"
#include "foundation/job_manager.h"
#include "foundation/sys_log.h"
#include "objmodel/signals.h"
#include "objmodel/types.h"
#include "objmodel/om_entities.h"
#include "platform/clock.h"
#include "platform/scope_exit.h"
#include "platform/ui/application.h"
#include "scenario/data_value_formula.h"
#include "scenario/ds_commands.h"
#include "scenario/entity_addresses.h"
#include "scenario/om_value.h"
#include "scenario/srv_data_source.h"
#include "script_runtime/script_values.h"
#include "script/value_stream.h"
#include "values/typed_values.h"

namespace kx {

namespace {

inline constexpr std::string_view kClDSNoTwin = "Источник данных не связан с сервером"_cp;
inline constexpr std::string_view kClPropUserFilter = "UserFilter", kClPropSortingProps = "SortingProps",
                                  kClPropDefSortingAttr = "DefSortingAttrAddr";
// Data sources that depend on each other in a ring end the walk here.
inline constexpr int kClDSMaxDepth = kMaxDataSourceNumber;

// While this function is empty, HandleMessage shows server errors with ShowErrorNotice.
TServerErrorShow& ServerErrorShow() {
  static TServerErrorShow show;
  return show;
}

PCell ClAddrCell(const TCustomValue* address) { return TCustomValue::SaveToCell(address); }

// Each dependent data source (through unblocked slave links), once.
std::vector<TClDataSource*> ClDependents(TClDataSource& ds, bool skipBlocked) {
  std::vector<TClDataSource*> out;
  for (TDSLink* link : ds.SlaveLinks().Items()) {
    if (skipBlocked && link->GetBlocked()) continue;
    auto* slave = dynamic_cast<TClDataSource*>(link->GetOwnerDS());
    // Several links can lead to one slave and a link can lead back to ds itself; both cases are
    // filtered here so that callers treat each source once.
    if (slave && slave != &ds && std::find(out.begin(), out.end(), slave) == out.end()) out.push_back(slave);
  }
  return out;
}

void ClApplySlaves(TClDataSource& ds, int depth) {
  if (depth > kClDSMaxDepth) return;
  for (TClDataSource* slave : ClDependents(ds, true)) {
    // EndModify reaches CheckRequired, which applies the slave's own slaves before command 9 goes
    // out, so nested modifications finish from the bottom up. The recursion below is still needed
    // for a slave that is not modifying itself but has slaves that are.
    if (slave->IsModifying()) slave->EndModify(true, false);
    ClApplySlaves(*slave, depth + 1);
  }
}

// Follows blocked links too, unlike ClApplySlaves: the state of a blocked dependent is still
// written, only its modification is left open.
void ClFlushDeep(TClDataSource& ds, int depth) {
  if (depth > kClDSMaxDepth) return;
  ds.FlushState();
  for (TClDataSource* slave : ClDependents(ds, false)) ClFlushDeep(*slave, depth + 1);
}

void ClCollectDependents(TClDataSource& ds, TDSList& list, int depth) {
  if (depth > kClDSMaxDepth) return;
  for (TClDataSource* slave : ClDependents(ds, false)) {
    // The list is also the record of visited sources, so a ring of links ends here. A suspended
    // source is skipped without looking at its own dependents.
    if (slave->IsRefreshSuspended() || list.IndexOf(slave) >= 0) continue;
    TDSGroup::InsertOrdered(list, slave);
    ClCollectDependents(*slave, list, depth + 1);
  }
}

}  // namespace

// ---- TClDataSource ----

TClDataSource::TClDataSource(platform::TComponent* owner)
    : TCustomDataSource(owner),
      selectionArrived_(new TSignal(this)),
      beforeFinish_(new TSignal(this)),
      beforeNavigate_(new TSignal(this)),
      closing_(new TSignal(this)),
      beforeDestruction_(new TSignal(this)),
      requiredField_(new TSignal(this)),
      closeAfterApply_(new TSignal(this)),
      classChanged_(new TSignal(this)),
      beforeFree_(new TSignal(this)) {}

// The loop-back handler captures this object, so its connection is released before the members go.
// Listeners of the first signal still find it in place, those of the second do not.
TClDataSource::~TClDataSource() {
  beforeDestruction_->Send(this, nullptr, nullptr);
  loopBack_.reset();
  beforeFree_->Send(this, nullptr, nullptr);
}

void TClDataSource::SignalBeforeDestruction() { beforeDestruction_->Send(this, nullptr, nullptr); }

// One mark shared by all client data sources, because HandleMessage compares the sequence numbers
// of pushed selections across sources and not per source.
int32_t& TClDataSource::LastSequenceNumber() {
  static int32_t last = 0;
  return last;
}

// The twin's class names the endpoints of both halves; it is known here whether or not the class list
// holds it (a session whose list lacks it would name endpoints that the other half never answers).
const TClassInfo* TClDataSource::GetPeerClass() const { return &TSrvDataSource::StaticClass(); }

// Null for a source without a group or in a group of another class; RequestRefresh then does
// nothing.
TDSClGroup* TClDataSource::ClGroup() const { return dynamic_cast<TDSClGroup*>(GetGroup()); }

TObjMaker& TClDataSource::CallTwin(int32_t command, const TTransportArgs& args) {
  TTransportConnection* connection = Connection();
  if (!connection) {
    // Callers pass freshly cloned cells and give up their ownership. With no connection to hand
    // them to, they have to be freed here before the error is raised, or they would leak.
    for (const TMakerValue& v : args)
      if (v.kind() == TMakerValue::Kind::Cell) {
        PCell cell = v.AsCell();
        FreeCell(cell);
      }
    RaiseKxError(kClDSNoTwin);
  }
  return connection->Call(command, args);
}

void TClDataSource::PostTwin(int32_t command, const TTransportArgs& args) {
  TTransportConnection* connection = Connection();
  // Cell arguments are freed as in CallTwin. A post returns no reply, so this way is for commands
  // whose result the caller does not need.
  if (!connection) {
    for (const TMakerValue& v : args)
      if (v.kind() == TMakerValue::Kind::Cell) {
        PCell cell = v.AsCell();
        FreeCell(cell);
      }
    RaiseKxError(kClDSNoTwin);
  }
  connection->Post(command, args);
}

void TClDataSource::ReadSelection(TCellReadStream& stream, bool report) {
  selection_.ReadFrom(stream);
  selection_.Report = report;
}

void TClDataSource::HandleMessage(int32_t command, TObjMaker& request, TObjMaker* /*reply*/) {
  switch (command) {
    case kDSMsgSelection: {
      TCellReadStream stream(request.FindCell(1));
      ReadSelection(stream, false);
      int32_t& last = LastSequenceNumber();
      // A number out of order is only logged; the selection is used all the same and the mark
      // follows it, even downwards. With 7 seen last, a 5 is logged and becomes the mark, so a 6
      // after it passes without an entry.
      if (selection_.SequenceNumber < last) TSysLog::WriteTo(kClientDSChannel, kSelectionOrderBroken);
      last = selection_.SequenceNumber;
      SelectionArrived();
      return;
    }
    case kDSMsgPostError:
      if (reportListening_) {  // the report's wait raises it
        // The first error wins: later ones are dropped until WaitReportAnswer has taken it.
        if (!reportError_) reportError_ = request.GetStr(1);
        return;
      }
      if (ServerErrorShow())
        ServerErrorShow()(request.GetStr(1), kServerErrorCaption);
      else
        ShowErrorNotice(request.GetStr(1), kServerErrorCaption);
      return;
    case kDSMsgDeferredRefresh:
      // Cleared before the refresh, so that a request made while the refresh runs can post a new
      // command.
      deferredPending_ = false;
      RequestRefresh();
      return;
    case kDSMsgReportRow: {
      const TCell* cell = request.FindCell(1);
      // Several rows may come in before ReportStep takes one, hence the queue. The cell is cloned
      // because it belongs to the request, and a missing cell is queued as null since it still
      // counts as an answer.
      reportAnswers_.emplace_back(cell ? CloneCell(cell) : nullptr);
      return;
    }
    default:
      return;
  }
}

TDSLink* TClDataSource::CreateLink() {
  // Applying and posting come before the local link is made, so an error in either leaves the
  // local list unchanged. Later commands name a link to the twin by its position alone, which
  // requires the link lists of both halves to stay in step.
  ApplySlaves();
  PostTwin(5, {});
  return TCustomDataSource::CreateLink();
}

void TClDataSource::ClassChanged() {
  TCustomDataSource::ClassChanged();
  classChanged_->Send(this, nullptr, nullptr);
  // During loading this is left to AfterLoad, which updates the structure once all properties are
  // in place.
  if (!IsLoadingMark()) UpdateStructure();
}

void TClDataSource::UpdateStructure() {
  TCustomDataSource::UpdateStructure();
  RebindUserFilter();
}

void TClDataSource::RebindUserFilter() {
  const TCell* record = State().GetCell(kDSFieldUserFilter);
  if (!record || !GetClassAddr()) return;
  TDSFilter filter;
  filter.SetClassAddr(GetClassAddr()->Clone());
  filter.Vars = &Vars();
  filter.LoadFromRecord(record);
  // The record is written back only when Rebind answers true; otherwise the state field is not
  // touched.
  if (filter.Rebind()) State().SetCell(kDSFieldUserFilter, filter.SaveToRecord());
}

void TClDataSource::AfterLoad() {
  TCustomDataSource::AfterLoad();
  UpdateStructure();
}

void TClDataSource::SaveToMaker(TObjMaker& record) {
  TCustomDataSource::SaveToMaker(record);
  if (const TCell* filter = State().GetCell(kDSFieldUserFilter))
    TComponentSaver::StoreValue(record, kClPropUserFilter, CloneCell(filter));
  TComponentSaver::StoreValue(record, kClPropSortingProps, sortingProps_.Save());
}

void TClDataSource::LoadFromMaker(TObjMaker& record) {
  // Everything this class reads is checked and parsed into locals before the inherited load
  // changes the object, so a damaged property raises while the source is still as it was.
  const TCell* filter = CheckDSCellType(TComponentSaver::FindValue(record, kClPropUserFilter), CELL_OBJECT,
                                        kClPropUserFilter);
  const TCell* sorting = CheckDSCellType(TComponentSaver::FindValue(record, kClPropSortingProps), CELL_OBJECT,
                                         kClPropSortingProps);
  std::unique_ptr<TOMAttrAddr> defAttr =
      ReadDSAddrCell<TOMAttrAddr>(TComponentSaver::FindValue(record, kClPropDefSortingAttr), 0);
  if (filter) CheckDSRecordCell(filter);
  TDSSortingProps loaded;
  if (sorting) loaded.LoadFromCell(sorting);
  TCustomDataSource::LoadFromMaker(record);
  if (filter) State().SetCell(kDSFieldUserFilter, CloneCell(filter));
  if (sorting) sortingProps_.Assign(loaded);
  // Set after Assign, so that a default attribute stored under its own name has the last word.
  if (defAttr) sortingProps_.SetDefaultAttr(std::move(defAttr));
}

void TClDataSource::Assign(const TCustomDataSource& other) {
  // The changes of the base class and of this one form a single update of the state; the scope
  // exit closes it even when a step raises.
  State().BeginUpdate();
  const auto end = ScopeExit([&] { State().EndUpdate(); });
  TCustomDataSource::Assign(other);
  if (const auto* source = dynamic_cast<const TClDataSource*>(&other)) {
    autoApplyMode_ = source->autoApplyMode_;
    defInvertList_ = source->defInvertList_;
    auto& sourceState = const_cast<TClDataSource*>(source)->State();
    // A source without a filter must clear the field here, or this object would keep its old
    // filter after the assignment.
    if (const TCell* filter = sourceState.GetCell(kDSFieldUserFilter))
      State().SetCell(kDSFieldUserFilter, CloneCell(filter));
    else
      State().ClearField(kDSFieldUserFilter);
    sortingProps_.Assign(source->sortingProps_);
  }
}

// ---- commands ----

void TClDataSource::SetValueAt(const TAttrSelectionContext& context, const TCell* value, bool directEdit, bool whole) {
  ApplySlaves();
  // Command 4 names the attribute only by its context number, so changed contexts have to reach
  // the twin first.
  FlushContexts();
  CallTwin(4, {context.GetNumber(), value ? CloneCell(value) : nullptr, directEdit, whole});
  modified_ = true;
}

void TClDataSource::RemoveLink(TDSLink* link) {
  // The position is taken before the link leaves the list, because the twin finds the link by it.
  // With links A, B and C, removing B sends 1.
  const int32_t position = MasterLinks().IndexOf(link);
  if (position < 0) RaiseKxError(kLinkNotOfThisSource);
  MasterLinks().Remove(link);
  PostTwin(6, {position});
}

void TClDataSource::Navigate(int32_t code, int32_t distance) {
  beforeNavigate_->Send(this, nullptr, nullptr);
  ApplySlaves();
  bool keepRows = true;
  if (modifyMode_ != 0) {
    // FinishModify is used instead of EndModify because Navigate asks for the refresh itself after
    // the move; EndModify would add a second one. The twin is then told not to keep the rows.
    FinishModify(true, false);
    keepRows = false;
  }
  CallTwin(7, {code, distance, keepRows});
  RequestRefresh();
}

void TClDataSource::BeginModify(int32_t mode, const TOMTypeAddr* type, bool noMasterFill) {
  ApplySlaves();
  if (GetForceMasterModifyApply()) ApplyMasters();
  if (modifyMode_ != 0) RaiseKxError(kModifyAlreadyOn);
  // Mode 1 works on an existing row, so it is refused on an empty selection; other modes may start
  // there.
  if (mode == 1 && !HasRows()) RaiseKxError(kNoObjectToModify);
  modified_ = false;
  FlushState();
  CallTwin(8, {mode, type ? ClAddrCell(type) : nullptr, noMasterFill});
  // Set only after the call has returned: when the twin raises, the source stays outside a
  // modification and BeginModify can be tried again.
  modifyMode_ = mode;
  RequestRefresh();
}

void TClDataSource::FinishModify(bool apply, bool keep) {
  if (modifyMode_ == 0) RaiseKxError(kNoModification);
  if (apply) {
    // Only an apply checks the required attributes. An empty one raises before command 9, so the
    // modification stays open with its mode and can still be completed or cancelled.
    if (std::unique_ptr<TOMAttrAddr> empty = CheckRequired()) {
      requiredField_->Send(this, nullptr, empty.get());
      RaiseKxErrorFmt(kRequiredFieldEmpty, {AttrAddrToText(*empty)});
    }
  }
  bool applyFlag = apply;
  beforeFinish_->Send(this, nullptr, &applyFlag);
  CallTwin(9, {apply, keep});
  modifyMode_ = 0;
  modified_ = false;
  if (apply && autoApplyMode_ == aamApplyAndClose) {
    bool close = false;
    closeAfterApply_->Send(this, nullptr, &close);
    if (close) closeRequested_ = true;
  }
}

void TClDataSource::EndModify(bool apply, bool keep) {
  FinishModify(apply, keep);
  // After an apply under aamApplyAndClose the source may be about to close, so no refresh is
  // requested; a cancel in the same mode still gets one.
  if (!(apply && autoApplyMode_ == aamApplyAndClose)) RequestRefresh();
}

// Modes 0 and 1 apply an open modification, 2 and 3 cancel it, and 0 and 2 set the close mark
// first. Mode 2, for example, sets the mark and then runs EndModify(false, false). The closing
// signal goes out even when nothing was being modified.
void TClDataSource::CloseModification(int32_t mode) {
  ApplySlaves();
  if (modifyMode_ != 0) {
    if (mode == 0 || mode == 2) SetCloseMark(true);
    if (mode == 0 || mode == 1)
      EndModify(true, false);
    else if (mode == 2 || mode == 3)
      EndModify(false, false);
  }
  int32_t closingMode = mode;
  closing_->Send(this, nullptr, &closingMode);
}

void TClDataSource::GoToObject(const TOMDObjAddr* address) {
  ApplySlaves();
  if (!address || !address->IsValid()) return;
  CallTwin(10, {ClAddrCell(address)});
  RequestRefresh();
}

void TClDataSource::DeleteCurrent() {
  ApplySlaves();
  CallTwin(11, {});
  RequestRefresh();
}

bool TClDataSource::CheckText(const TOMAttrAddr& attribute, std::string_view text) {
  ApplySlaves();
  // The result is copied out of the reply before the refresh, since the reply is only a reference
  // and the refresh makes further calls.
  const bool found = CallTwin(13, {ClAddrCell(&attribute), text}).GetBool(1);
  RequestRefresh();
  return found;
}

void TClDataSource::SetAttrValue(const TOMAttrAddr& attribute, const TCell* value, bool flag, int32_t number) {
  ApplySlaves();
  CallTwin(15, {ClAddrCell(&attribute), value ? CloneCell(value) : nullptr, flag, number});
  // With flag set the change does not count as a modification by the user of this source. The
  // attribute travels as an address and not as a context number, so no context flush is needed
  // here.
  if (!flag) modified_ = true;
}

std::unique_ptr<TOMAttrAddr> TClDataSource::CheckRequired() {
  ApplySlaves();
  const TCell* cell = CallTwin(17, {}).FindCell(1);
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value = CreateCustomValueFromCell(cell);
  // Only a valid attribute address reports an empty field; a missing cell or any other value means
  // that nothing is missing. Ownership is released after the cast has succeeded, so a value of
  // another class is still freed by its first owner.
  if (auto* attr = dynamic_cast<TOMAttrAddr*>(value.get()); attr && attr->IsValid()) {
    value.release();
    return std::unique_ptr<TOMAttrAddr>(attr);
  }
  return nullptr;
}

void TClDataSource::ClearValue(const TOMAttrAddr& attribute) {
  ApplySlaves();
  FlushContexts();
  CallTwin(18, {ClAddrCell(&attribute), true});
  modified_ = true;
}

void TClDataSource::Recalculate(int32_t mode, const TOMAttrAddr& attribute) {
  if (modifyMode_ != 0) RaiseKxError(kFinishBeforeRecalc);
  CallTwin(19, {mode, ClAddrCell(&attribute)});
}

void TClDataSource::StartReport() {
  ApplySlaves();
  FlushStateDeep();
  // An error left from an earlier report must not be raised by the first wait of this one.
  reportError_.reset();
  reportListening_ = true;
  // Listening covers just this post and later each WaitReportAnswer. An error message handled in
  // between is shown to the user at once instead of being kept.
  const auto listened = ScopeExit([this] { reportListening_ = false; });
  PostTwin(20, {});
}

std::unique_ptr<TCustomVal> TClDataSource::ComputeValue(const TOMAttrAddr& attribute, int32_t number,
                                                          const TOMDObjAddr* object) {
  ApplySlaves();
  TObjMaker& reply = CallTwin(22, {ClAddrCell(&attribute), number, object ? ClAddrCell(object) : nullptr});
  const TCell* cell = reply.FindCell(1);
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value = CreateCustomValueFromCell(cell);
  auto* omValue = dynamic_cast<TOMValue*>(value.get());
  if (!omValue) return nullptr;
  // The inner value is taken out of its wrapper, which is freed on return; the caller owns the
  // result.
  return omValue->TakeValue();
}

PCell TClDataSource::GetDebugTree() {
  ApplySlaves();
  const TCell* cell = CallTwin(23, {}).FindCell(1);
  // The cell is part of the reply, so the caller gets a copy of its own.
  return cell ? CloneCell(cell) : nullptr;
}

void TClDataSource::SetLinkMaster(TDSLink* link, const TOMDObjAddr* object) {
  ApplySlaves();
  // A position means nothing without its list, so the flag goes with it. A link found first among
  // the slave links is sent as false and 0.
  bool masterList = true;
  int32_t position = MasterLinks().IndexOf(link);
  if (position < 0) {
    masterList = false;
    position = SlaveLinks().IndexOf(link);
  }
  if (position < 0) RaiseKxError(kLinkNotOfThisSource);
  CallTwin(24, {masterList, position, object ? ClAddrCell(object) : nullptr});
}

bool TClDataSource::AskPending() {
  ApplySlaves();
  return CallTwin(25, {}).GetBool(1);
}

TValue* TClDataSource::EvaluateScript(std::string_view text, TValue* value) {
  ApplySlaves();
  const TCell* cell = CallTwin(26, {text, ScriptValueToCell(value)}).FindCell(1);
  return cell ? CellToScriptValue(cell) : nullptr;
}

void TClDataSource::SetObjectAddr(const TOMDObjAddr* address) {
  ApplySlaves();
  if (!address || !address->IsValid()) return;
  CallTwin(27, {ClAddrCell(address)});
  RequestRefresh();
}

TObjMaker& TClDataSource::SetObjectAttr(const TOMDObjAddr& object, const TOMAttrAddr& attribute, const TCell* value,
                                        int32_t number) {
  // This call applies no dependents, requests no refresh and leaves modified_ alone; a caller that
  // needs any of these has to do it itself.
  return CallTwin(28, {ClAddrCell(&object), ClAddrCell(&attribute), value ? CloneCell(value) : nullptr, number});
}

// ---- state ----

void TClDataSource::FlushState() {
  // Writes pending client changes into the state fields under one update. Contexts are the
  // exception: FlushContexts posts them to the twin at once.
  State().BeginUpdate();
  const auto end = ScopeExit([&] { State().EndUpdate(); });
  if (TSCVarList* globals = GetGlobalVars()) globals->Flush();
  Vars().Flush();
  // The default direction applies only until the first refresh: RefreshSelections calls
  // ClearInitialInvert right after the flush.
  if (initialInvert_) State().SetBool(kDSFieldInvertList, defInvertList_);
  FlushAttrOptions();
  FlushContexts();
  if (sortingProps_.IsChanged()) {
    State().SetCell(kDSFieldSortingProps, sortingProps_.Save());
    sortingProps_.SetChanged(false);
  }
  // The default attribute steps in only when no sorting is set, so a sorting that was already
  // chosen stays. The clone gives the state its own copy.
  if (sortingProps_.GetDefaultAttr() && !GetSortingAttr())
    SetSortingAttr(std::unique_ptr<TOMAttrAddr>(
        static_cast<TOMAttrAddr*>(sortingProps_.GetDefaultAttr()->Clone().release())));
}

void TClDataSource::FlushStateDeep() { ClFlushDeep(*this, 0); }

void TClDataSource::FlushContexts() {
  if (!Contexts().IsChanged()) return;
  PostTwin(2, {Contexts().Save()});
  // Cleared after the post, so contexts that could not be sent stay marked and go out with the
  // next flush. The reader's query is then marked for rebuilding in EnsureReader.
  Contexts().ClearChanged(false);
  readerStale_ = true;
}

void TClDataSource::ApplySlaves() { ClApplySlaves(*this, 0); }

void TClDataSource::ApplyMasters() {
  for (TDSLink* link : MasterLinks().Items()) {
    auto* master = dynamic_cast<TClDataSource*>(link->GetMaster());
    // Ending a master first applies that master's slaves, so through an unblocked link an open
    // modification of this source is ended as well.
    if (master && master != this && master->IsModifying()) master->EndModify(true, true);
  }
}

// ---- refreshing ----

void TClDataSource::RequestRefresh(bool withDependents) {
  if (IsRefreshSuspended()) return;
  if (TDSClGroup* group = ClGroup()) group->RefreshSelections({this}, withDependents, false);
}

void TClDataSource::RequestDeferredRefresh() {
  // Requests made before the posted command arrives collapse into one. The flag falls when that
  // command is handled or when a selection arrives earlier.
  if (IsRefreshSuspended() || deferredPending_) return;
  if (!loopBack_) {
    // Without a loop-back connection there is nothing to post to, so the refresh runs immediately.
    RequestRefresh();
    return;
  }
  deferredPending_ = true;
  loopBack_->PostCommand(kDSMsgDeferredRefresh);
}

void TClDataSource::SetLoopBack(TCustomTransport* transport) {
  loopBack_.reset();
  if (transport)
    loopBack_ = TTransportConnection::CreateLoopBack(
        transport, [this](int32_t command, TObjMaker& request, TObjMaker* reply) { HandleMessage(command, request, reply); },
        this);
}

void TClDataSource::SelectionArrived() {
  deferredPending_ = false;
  // The mode sent by the twin replaces the one set by BeginModify or FinishModify, so the server's
  // view holds after each arrival.
  modifyMode_ = selection_.ModifyMode;
  if (modifyMode_ == 0) modified_ = false;
  ++selectionsReceived_;
  // Sent last, so listeners see the new mode and count.
  selectionArrived_->Send(this, nullptr, nullptr);
}

// ---- local reading ----

const TOMDObjAddr* TClDataSource::GetCurrentObject() const {
  const TDSSelectionRow* row = selection_.GetCurrentRow();
  return row ? row->Main().GetAddr() : nullptr;
}

// The reader is made on first use and its query is rebuilt only when marked stale, so reading many
// rows in a row builds the query once.
void TClDataSource::EnsureReader() {
  if (!reader_) reader_ = std::make_unique<TCortegeReader>();
  if (readerStale_) {
    reader_->SetQuery(BuildQuery(0xFF, nullptr));
    readerStale_ = false;
  }
}

void TClDataSource::ReadValue(TAttrSelectionContext& context, TCustomVal& value) {
  ReadValueAt(context, selection_.CurrentRow, value);
}

void TClDataSource::ReadValueAt(TAttrSelectionContext& context, int32_t row, TCustomVal& value) {
  // Emptied first, so every early return below hands back an empty value and not the caller's old
  // content.
  value.MakeEmpty();
  if (!HasRows() || row < 0 || row >= selection_.GetHeldRowCount() || !context.GetPath()) return;
  TDSSelectionRow& selRow = selection_.GetRow(row);
  TDSSelectionObj& object =
      context.GetObjectAddr() ? selRow.FindOrAddExtra(*context.GetObjectAddr()) : selRow.Main();
  const TCell* data = object.GetData();
  if (!data) return;
  EnsureReader();
  // The data cell is the tuple itself (header and body), as the peer sent it: checked before it is read.
  TObjectPtr tuple = TupleFromBytes(data, GetCellSize(data));
  reader_->SetResult(tuple.get());
  // The reader must not hold the tuple once it is freed. This guard is declared after the tuple
  // and so runs before the tuple is released, also when GetValue raises.
  const auto drop = ScopeExit([&] { reader_->SetResult(nullptr); });
  const auto* tag = reinterpret_cast<const TObject*>(static_cast<uintptr_t>(context.GetBoundTag()));
  TOMType* type = GetClassType();
  reader_->GetValue(type ? type->Type : nullptr, value, *context.GetPath(), static_cast<int32_t>(context.GetCondition()), tag);
}

const TCell* TClDataSource::ReadContextValue(const TAttrSelectionContext& context) const {
  return ReadContextValueAt(context, selection_.CurrentRow);
}

const TCell* TClDataSource::ReadContextValueAt(const TAttrSelectionContext& context, int32_t row) const {
  if (row < 0 || row >= selection_.GetHeldRowCount()) return nullptr;
  return const_cast<TDSSelection&>(selection_).GetRow(row).GetValue(context.GetNumber());
}

TDSLink* TClDataSource::GetActiveLink() const {
  const int32_t position = selection_.ActiveLink;
  // ActiveLink counts from 1 while the list counts from 0. With three links, 3 gives the last one
  // through Get(2), and 0 or 4 gives null.
  if (position < 1 || position > MasterLinks().GetCount()) return nullptr;
  return MasterLinks().Get(position - 1);
}

TOMType* TClDataSource::ComputeTypeOf(const TOMAttrAddr& address, const TOMDObjAddr* object) {
  // Works on a copy turned to the type attribute, so the caller's address stays unchanged. The
  // twin computes the value, and its text is read as a type index.
  TOMAttrAddr typeAttr(address);
  typeAttr.IDA = kIdaType;
  typeAttr.Elem = 0;
  std::unique_ptr<TCustomVal> value = ComputeValue(typeAttr, 0, object);
  if (!value) return nullptr;
  int32_t index = 0;
  try {
    // Text that is no number, or too large for an int, raises here and ends as null. "12" gives
    // type 12, while "0" and "-1" also end as null.
    index = std::stoi(value->GetText());
  } catch (const std::exception&) {
    return nullptr;
  }
  return index > 0 ? GetOMGlobal().GetType(index) : nullptr;
}

// ---- filters ----

std::string TClDataSource::GetUserFilterText() {
  TDSFilter filter;
  if (GetClassAddr()) filter.SetClassAddr(GetClassAddr()->Clone());
  filter.Vars = &Vars();
  filter.LoadFromRecord(State().GetCell(kDSFieldUserFilter));
  return filter.GetText();
}

// Parsing happens in a temporary filter. When the text raises an error, SetUserFilterText has not
// yet touched the state and the former filter stays in force.
PCell TClDataSource::ParseUserFilter(std::string_view text, const TOMTypeAddr* classAddr) {
  TDSFilter filter;
  if (classAddr) filter.SetClassAddr(classAddr->Clone());
  filter.Vars = &Vars();
  filter.SetText(text);
  return filter.SaveToRecord();
}

void TClDataSource::SetUserFilterRecord(PCell record) { State().SetCell(kDSFieldUserFilter, std::move(record)); }

void TClDataSource::SetUserFilterText(std::string_view text) {
  SetUserFilterRecord(ParseUserFilter(text, GetClassAddr()));
}

void TClDataSource::WriteFilterSlot(size_t slot, TDSFilter* filter) {
  // Slots count from 0 and fields from 1, so slot 0 is kept in field 1. Leave has to follow on
  // every path, or later writes would land inside the filter record.
  State().Enter(kDSFieldDynFilters);
  const auto leave = ScopeExit([&] { State().Leave(); });
  if (filter)
    State().SetCell(static_cast<uint32_t>(slot + 1), filter->SaveToRecord());
  else
    State().ClearField(static_cast<uint32_t>(slot + 1));
}

void TClDataSource::AddFilter(TDSFilter* filter) {
  // An emptied slot is used again and the others do not move, so each filter keeps its field. With
  // A, empty, C the new filter takes slot 1 and field 2. The list holds plain pointers and does
  // not own the filters.
  auto empty = std::find(filters_.begin(), filters_.end(), nullptr);
  size_t slot;
  if (empty != filters_.end()) {
    slot = static_cast<size_t>(empty - filters_.begin());
    *empty = filter;
  } else {
    slot = filters_.size();
    filters_.push_back(filter);
  }
  WriteFilterSlot(slot, filter);
}

void TClDataSource::UpdateFilter(TDSFilter* filter) {
  auto it = std::find(filters_.begin(), filters_.end(), filter);
  // The null test matters because a search for null would find an emptied slot; RemoveFilter has
  // the same test for the same reason.
  if (it != filters_.end() && filter) WriteFilterSlot(static_cast<size_t>(it - filters_.begin()), filter);
}

void TClDataSource::RemoveFilter(TDSFilter* filter) {
  auto it = std::find(filters_.begin(), filters_.end(), filter);
  if (it == filters_.end() || !filter) return;
  WriteFilterSlot(static_cast<size_t>(it - filters_.begin()), nullptr);
  *it = nullptr;
}

// ---- reports ----

bool TClDataSource::WaitReportAnswer() {
  // A kept answer is reported again from its saved result, without waiting or touching the queue.
  if (reportState_ & kReportKeep) return reportState_ & kReportTook;
  // The timeout is read once and then reused, with negative settings taken as 0. A timeout of 0 is
  // read again each time and gives up on the first pass when the queue is empty.
  if (reportWaitMs_ == 0) reportWaitMs_ = static_cast<uint32_t>(std::max(0, GetGlobalInfo().NetworkTimeout()));
  const uint64_t start = platform::Clock().TickMs();
  reportListening_ = true;
  const auto listened = ScopeExit([this] { reportListening_ = false; });
  // The queue is looked at before the error, so rows that arrived ahead of a failure are still
  // handed out.
  while (reportAnswers_.empty()) {
    if (reportError_) {
      // Moved out and reset before the raise, so the next wait does not report the same error
      // twice.
      const std::string error = std::move(*reportError_);
      reportError_.reset();
      reportState_ = 0;
      RaiseKxError(error);
    }
    if (platform::Application && platform::Application->Terminated()) return false;
    if (platform::Clock().TickMs() - start >= reportWaitMs_) {
      TSysLog::WriteTo(kClientDSChannel, kReportWaitExpired);
      reportState_ = 0;
      return false;
    }
    // Answers come in as messages on this same thread, so the wait has to process them itself or
    // the queue would stay empty. The short sleep follows only when nothing came.
    if (platform::Application) platform::Application->ProcessMessages();
    if (reportAnswers_.empty() && !reportError_) platform::Clock().Sleep(1);
  }
  // The answer stays at the front of the queue; ReportStep removes it afterwards through
  // DropReportAnswer.
  const TCell* answer = reportAnswers_.front().get();
  // A null or empty cell is a real answer that says there is no selection, so it ends the wait
  // with false but without a log entry.
  if (answer && GetCellDataSize(answer) > 0) {
    TCellReadStream stream(answer);
    ReadSelection(stream, true);
    SelectionArrived();
    reportState_ = kReportTook;
    return true;
  }
  reportState_ = kReportEmpty;
  return false;
}

void TClDataSource::DropReportAnswer() {
  // For a kept answer only the mark goes and the queue stays as it is, so the next wait looks at
  // the queue again.
  if (reportState_ & kReportKeep)
    reportState_ &= static_cast<uint8_t>(~kReportKeep);
  else if (!reportAnswers_.empty())
    reportAnswers_.pop_front();
}

void TClDataSource::ReportStep() {
  // Read before DropReportAnswer clears the mark.
  const bool kept = reportState_ & kReportKeep;
  const bool took = WaitReportAnswer();
  DropReportAnswer();
  // Dependents move on only when this source took a new answer; after an empty or kept one they
  // stay where they are. Dependents that are lists are not stepped from here.
  if (!took || kept) return;
  for (TClDataSource* slave : ClDependents(*this, false))
    if (!slave->GetIsList()) slave->ReportStep();
}

// ---- TDSClGroup ----

TDSClGroup::TDSClGroup(platform::TComponent* owner) : TDSGroup(owner) {}

TDSClGroup::~TDSClGroup() = default;

void TDSClGroup::ConnectTransport() {
  // The old connection goes first, since the new one uses the same endpoint names. A group without
  // a transport is left unconnected, and calls that need the twin then raise.
  connection_.reset();
  if (!Transport()) return;
  connection_ = std::make_unique<TTransportConnection>(Transport(), "ClDSGroup", "SrvDSGroup",
                                                       [](int32_t, TObjMaker&, TObjMaker*) {});
}

void TDSClGroup::RemoveDataSource(TCustomDataSource* dataSource) {
  // Taken before the base class removes the source, because the free command needs the number.
  const int32_t number = dataSource->GetNumber();
  TDSGroup::RemoveDataSource(dataSource);
  // A listener may free a source while NotifyArrived is walking its list. Replacing the entry with
  // null lets that walk skip it.
  for (std::vector<TClDataSource*>* list : notifying_)
    std::replace(list->begin(), list->end(), static_cast<TClDataSource*>(dataSource),
                 static_cast<TClDataSource*>(nullptr));
  if (IsDestroying() || !connection_ || noFreeCall_) return;
  // An error is logged and not passed on, because removal can run while the source is being
  // deleted, where an exception must not escape.
  try {
    connection_->Call(kDSGroupFree, {number});
  } catch (const Exception& error) {
    TSysLog::WriteTo(kClientDSChannel, error.Message);
  }
}

TClDataSource* TDSClGroup::CreateClientDataSource() {
  auto* ds = static_cast<TClDataSource*>(CreateDataSource(TClDataSource::StaticClass(), 0));
  try {
    if (!connection_) RaiseKxError(kClDSNoTwin);
    // The local source is made first because the twin is created under its number. When this call
    // fails the source is deleted again, so none stays in the group without a twin.
    connection_->Call(kDSGroupCreate, {ds->GetNumber()});
  } catch (...) {
    noFreeCall_ = true;  // no 101 for a twin that was never made
    const auto restore = ScopeExit([&] { noFreeCall_ = false; });
    delete ds;
    throw;
  }
  return ds;
}

bool TDSClGroup::AnyModifying() const {
  // Numbers run from 1 to GetCount(); one that gives no client data source is passed over by the
  // cast.
  for (int32_t n = 1; n <= GetCount(); ++n)
    if (auto* ds = dynamic_cast<TClDataSource*>(GetDataSource(n)); ds && ds->IsModifying()) return true;
  return false;
}

void TDSClGroup::RefreshAll() {
  std::vector<TClDataSource*> all;
  for (int32_t n = 1; n <= GetCount(); ++n)
    if (auto* ds = dynamic_cast<TClDataSource*>(GetDataSource(n))) all.push_back(ds);
  RefreshSelections(all, false, false);
}

void TDSClGroup::ResetAll() {
  if (!connection_) RaiseKxError(kClDSNoTwin);
  connection_->Call(kDSGroupCheckChanged, {});
  RefreshAll();
}

// Brings the selections of the listed sources up to date in one call to the twin. The caller's
// list is only a starting set: null and suspended sources are dropped, and dependents are added
// when withDependents is set without secondFlag. When nothing remains, no call is made.
void TDSClGroup::RefreshSelections(const std::vector<TClDataSource*>& list, bool withDependents, bool secondFlag) {
  TLongJob job(kRefreshJobID, kRefreshJobCaption, 0, 0, 0);
  // 1. the order, masters first
  TDSList ordered(false);
  for (TClDataSource* ds : list) {
    if (!ds || ds->IsRefreshSuspended()) continue;
    TDSGroup::InsertOrdered(ordered, ds);
    if (withDependents && !secondFlag) ClCollectDependents(*ds, ordered, 0);
  }
  if (ordered.GetCount() == 0) return;
  std::vector<TClDataSource*> sources;
  for (int32_t i = 0; i < ordered.GetCount(); ++i) sources.push_back(static_cast<TClDataSource*>(ordered.GetItem(i)));
  // 2. the dependents' open modifications
  for (TClDataSource* ds : sources) ds->ApplySlaves();
  // 3. the state
  for (TClDataSource* ds : sources) {
    // Without dependents in the request, each source flushes the state of those below it as well,
    // although no selection is asked for them.
    if (withDependents)
      ds->FlushState();
    else
      ds->FlushStateDeep();
    ds->ClearInitialInvert();
  }
  // 4. the call
  if (!connection_) RaiseKxError(kClDSNoTwin);
  // Field 1 is a nested record of source numbers in the order found above: sources 4 and 7 become
  // 1 = 4 and 2 = 7. Fields 2 and 3 carry the two flags.
  TObjMaker params;
  params.Enter(1);
  for (size_t i = 0; i < sources.size(); ++i) params.SetInt(static_cast<uint32_t>(i + 1), sources[i]->GetNumber());
  params.Leave();
  params.SetBool(2, withDependents);
  params.SetBool(3, secondFlag);
  // The reply is only a reference, and listeners may start further calls while its selections are
  // announced, so its cell is cloned before reading.
  TObjMaker& reply = connection_->Call(kDSGroupRefresh, {&params});
  // 5. the selections, 6. their arrival
  const TCellPtr stream(reply.FindCell(1) ? CloneCell(reply.FindCell(1)) : nullptr);
  std::vector<TClDataSource*> read;
  try {
    ReadRefreshStream(stream.get(), read);
  } catch (...) {
    // Sources read before the damage already hold their new selections, so their listeners are
    // told before the error goes on.
    NotifyArrived(read);
    throw;
  }
  NotifyArrived(read);
}

void TDSClGroup::ReadRefreshStream(const TCell* cell, std::vector<TClDataSource*>& read) {
  if (!cell) return;
  TCellReadStream stream(cell);
  while (!stream.AtEnd()) {
    // Each entry starts with a four-byte number, so one to three bytes left over mean that the
    // stream was cut off.
    if (stream.Left() < 4) RaiseKxError(kRefreshStreamDamaged);
    const int32_t number = ReadStreamInt(stream);
    auto* ds = dynamic_cast<TClDataSource*>(number >= 1 && number <= GetCount() ? GetDataSource(number) : nullptr);
    // An entry carries no length in front, so even an unwanted selection has to be read through to
    // reach the next number.
    if (!ds) {
      TDSSelection scratch;  // a number naming no data source: read and dropped
      scratch.ReadFrom(stream);
      continue;
    }
    ds->ReadSelection(stream, false);
    // Added only after its selection was read completely, so a source whose reading raised is not
    // announced.
    read.push_back(ds);
  }
}

void TDSClGroup::NotifyArrived(const std::vector<TClDataSource*>& list) {
  std::vector<TClDataSource*> pending = list;
  // The copy is registered so that RemoveDataSource can null its entries. Registered lists form a
  // stack, because a listener may start another refresh that announces its own list inside this
  // one.
  notifying_.push_back(&pending);
  const auto pop = ScopeExit([&] { notifying_.pop_back(); });
  for (size_t i = 0; i < pending.size(); ++i)
    if (TClDataSource* ds = pending[i]) ds->SelectionArrived();
}

// Hands back the former function, so a caller can restore it later.
TServerErrorShow SetServerErrorShow(TServerErrorShow show) { return std::exchange(ServerErrorShow(), std::move(show)); }

void RegisterDataSourceClasses() {
  // Either list may not be started yet and is then skipped. Classes are looked up by name first,
  // so a repeated call adds nothing.
  for (TClassList* list : {DataSourceClassListStarted() ? &DataSourceClassList() : nullptr,
                           GlobalClassListStarted() ? &GlobalClassList() : nullptr}) {
    if (!list) continue;
    if (!list->FindClassOrNil("TClDataSource")) list->RegisterClass(TClDataSource::StaticClass());
    if (!list->FindClassOrNil("TSrvDataSource")) list->RegisterClass(TSrvDataSource::StaticClass());
  }
}

}  // namespace kx
