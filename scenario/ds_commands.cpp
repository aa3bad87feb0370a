/*
 * Carries out the commands a client sends to a server data source and to its group. HandleMessage
 * leads to DispatchDSCommand, which first applies open edits of the slaves where the command calls
 * for it, then lets RunDSCommand check the fields and call the data source. Failures of a call go
 * back to the caller, those of a post as a separate message. The group's own commands arrive
 * through the connection made in ConnectTransport; the largest, the refresh, collects the
 * selections of many data sources into one stream.
 */
#include "scenario/ds_commands.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/session_context.h"
#include "engine/transaction_engine.h"
#include "foundation/cell_streams.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "platform/kx_exception.h"
#include "platform/scope_exit.h"
#include "scenario/distributed_maker.h"
#include "scenario/om_value.h"
#include "scenario/sc_seance.h"
#include "scenario/srv_data_source.h"
#include "scenario/str_tree.h"
#include "script_runtime/script_values.h"
#include "script/value_stream.h"
#include "values/typed_values.h"

namespace kx {

namespace {

// ---- parameters from the peer, checked ----

[[noreturn]] void RaiseDSCommandParam(int32_t command, uint32_t field) {
  // Command and field both go into the message, so a refusal names the exact parameter.
  RaiseKxErrorFmt(kDSCommandBadParam, {command, static_cast<int32_t>(field)});
}

const TCell* DSCommandCellOfType(const TObjMaker& request, int32_t command, uint32_t field, uint8_t type) {
  const TCell* cell = request.FindCell(field);
  // An absent field and one of the wrong type are refused alike; the optional variants test for
  // absence before they come here.
  if (!cell || GetCellType(cell) != type) RaiseDSCommandParam(command, field);
  return cell;
}

int32_t DSCommandInt(const TObjMaker& request, int32_t command, uint32_t field) {
  return ReadIntCell(DSCommandCellOfType(request, command, field, CELL_INT));
}

bool DSCommandBool(const TObjMaker& request, int32_t command, uint32_t field) {
  return ReadBoolCell(DSCommandCellOfType(request, command, field, CELL_BOOL), false);
}

// An absent field reads as false; a present one must be a BOOL.
bool DSCommandOptionalBool(const TObjMaker& request, int32_t command, uint32_t field) {
  return request.FindCell(field) ? DSCommandBool(request, command, field) : false;
}

std::string DSCommandStr(const TObjMaker& request, int32_t command, uint32_t field) {
  return ReadStrCell(DSCommandCellOfType(request, command, field, CELL_STR));
}

// An address value of class A from a value cell; with `optional` an absent field gives none.
template <class A>
std::unique_ptr<A> DSCommandAddr(const TObjMaker& request, int32_t command, uint32_t field, bool optional) {
  const TCell* cell = request.FindCell(field);
  if (!cell) {
    if (optional) return nullptr;
    RaiseDSCommandParam(command, field);
  }
  // Three checks in turn: the cell type, whether a value can be built from it, and whether that
  // value is of class A. Each failure ends in the same parameter error, so the peer does not see
  // the inner one.
  if (GetCellType(cell) != CELL_ROUTE) RaiseDSCommandParam(command, field);
  std::unique_ptr<TCustomValue> value;
  try {
    value = CreateCustomValueFromCell(cell);
  } catch (const Exception&) {
    RaiseDSCommandParam(command, field);
  }
  if (!value || !dynamic_cast<A*>(value.get())) RaiseDSCommandParam(command, field);
  // Ownership is released only after the class check has passed; until then the unique_ptr frees a
  // refused value.
  return std::unique_ptr<A>(static_cast<A*>(value.release()));
}

// An atom from a value record (class code, then the value body); an absent field gives none.
std::unique_ptr<TAtomValue> DSCommandAtom(const TObjMaker& request, int32_t command, uint32_t field) {
  const TCell* cell = request.FindCell(field);
  if (!cell) return nullptr;
  try {
    // A null result means the field was absent, and the callers hand it on as no value; a record
    // that cannot be read is refused instead.
    return CreateAtomValueFromRecord(cell);
  } catch (const Exception&) {
    RaiseDSCommandParam(command, field);
  }
}

// An INT field that must lie in [low, high].
int32_t DSCommandIntIn(const TObjMaker& request, int32_t command, uint32_t field, int32_t low, int32_t high) {
  const int32_t value = DSCommandInt(request, command, field);
  if (value < low || value > high) RaiseDSCommandParam(command, field);
  return value;
}

// A read session of the group's seance entered for a command's scope (a script reads stored data).
bool CommandAppliesSlavesFirst(int32_t command) {
  // These commands move the current object or change its data, so pending edits in the slaves must
  // be settled first. A new command of that kind has to be added here, or it runs with the slaves
  // still in edit.
  switch (command) {
    case 4: case 7: case 8: case 9: case 10: case 11: case 13: case 15: case 18:
      return true;
    default:
      return false;
  }
}

// Works depth first: with A master of B and B master of C, a call for A ends the edit of C, then
// that of B, and leaves A's own edit open. A blocked link cuts off everything reached through it.
void ApplySlavesOf(TSrvDataSource& dataSource, int depth) {
  if (depth > kMaxDataSourceNumber) return;  // links that form a ring
  // A copy of the list, so a change to it during an EndModify does not upset the loop.
  const std::vector<TDSLink*> links = dataSource.SlaveLinks().Items();
  for (TDSLink* link : links) {
    if (link->GetBlocked()) continue;
    auto* slave = dynamic_cast<TSrvDataSource*>(link->GetOwnerDS());
    if (!slave || slave == &dataSource) continue;
    ApplySlavesOf(*slave, depth + 1);
    // Applies the edit and does not keep it open, the same two flags that command 9 reads from its
    // request.
    if (slave->GetModifyType() != dmtNone) slave->EndModify(true, false);
  }
}

// The commands of the table.
void RunDSCommand(TSrvDataSource& ds, int32_t command, TObjMaker& request, TObjMaker* reply) {
  // Each case reads its fields before it changes the data source, so a refused parameter leaves
  // this source unchanged, though its slaves may already have been applied by the dispatcher.
  // Answers are written only when there is a reply, since a post has none.
  switch (command) {
    case 2: {  // the selection contexts
      const TCell* cell = DSCommandCellOfType(request, command, 1, CELL_OBJECT);
      ds.Contexts().LoadFromCell(cell);
      ds.MarkQueriesStale();
      return;
    }
    case 4: {  // a value into the selection context's attribute
      const int32_t context = DSCommandInt(request, command, 1);
      // Contexts are numbered from 1: with three of them 1 to 3 are accepted, 0 and 4 refused. A
      // context without an attribute is refused too, as there is nothing to write to.
      const TAttrSelectionContext* selectionContext =
          context >= 1 && context <= ds.Contexts().GetCount() ? ds.Contexts().Get(context) : nullptr;
      if (!selectionContext || !selectionContext->GetAttr()) RaiseDSCommandParam(command, 1);
      // Not checked here; an absent field goes on to SetValueAt as null.
      const TCell* value = request.FindCell(2);
      const bool outsideModify = DSCommandOptionalBool(request, command, 3);
      const bool wholeAttr = DSCommandOptionalBool(request, command, 4);
      ds.SetValueAt(context, value, outsideModify, wholeAttr);
      return;
    }
    case 5:  // a new link; the client made its twin link at the same moment
      ds.CreateLink();
      return;
    case 6: {  // removes the master link at the position
      const int32_t position = DSCommandInt(request, command, 1);
      // Link positions start at 0, unlike context numbers: with three master links 0 to 2 are
      // valid.
      if (position < 0 || position >= ds.MasterLinks().GetCount()) RaiseDSCommandParam(command, 1);
      ds.MasterLinks().Remove(ds.MasterLinks().Get(position));
      return;
    }
    case 7: {  // navigation: rows, pages, to an end, scroll
      const int32_t kind = DSCommandIntIn(request, command, 1, 0, 3);
      const int32_t amount = DSCommandInt(request, command, 2);
      const bool keepRows = DSCommandOptionalBool(request, command, 3);
      ds.Navigate(kind, amount, keepRows);
      return;
    }
    case 8: {  // 1 edit, 2 create
      // The range check is what makes the cast to TDSModifyType below valid for a number sent by
      // the peer.
      const int32_t mode = DSCommandIntIn(request, command, 1, dmtEdit, dmtNew);
      // May be absent; BeginModify then gets a null type.
      const std::unique_ptr<TOMTypeAddr> type = DSCommandAddr<TOMTypeAddr>(request, command, 2, true);
      const bool noMasterFill = DSCommandOptionalBool(request, command, 3);
      ds.BeginModify(static_cast<TDSModifyType>(mode), type.get(), noMasterFill);
      return;
    }
    case 9: {  // keep may be absent: false
      const bool apply = DSCommandBool(request, command, 1);
      const bool keep = DSCommandOptionalBool(request, command, 2);
      ds.EndModify(apply, keep);
      return;
    }
    case 10: {
      const std::unique_ptr<TOMDObjAddr> address = DSCommandAddr<TOMDObjAddr>(request, command, 1, false);
      ds.GoToObject(address.get());
      return;
    }
    case 11:
      ds.DeleteCurrent(true);
      return;
    case 12:
      // Nothing is looked up: the answer is a fixed false.
      if (reply) reply->SetBool(1, false);
      return;
    case 13: {
      const std::unique_ptr<TOMAttrAddr> attribute = DSCommandAddr<TOMAttrAddr>(request, command, 1, false);
      const std::string text = DSCommandStr(request, command, 2);
      // The search runs for a post as well; only its result is dropped.
      const bool found = ds.Search(*attribute, text);
      if (reply) reply->SetBool(1, found);
      return;
    }
    case 15: {  // field 3 is the client's own
      const std::unique_ptr<TOMAttrAddr> attribute = DSCommandAddr<TOMAttrAddr>(request, command, 1, false);
      const std::unique_ptr<TAtomValue> value = DSCommandAtom(request, command, 2);
      const int32_t element = DSCommandInt(request, command, 4);
      ds.SetAttrValue(*attribute, value.get(), false, element);
      return;
    }
    case 17:  // the first required attribute left empty in the current object, or nothing
      if (const TOMAttrAddr* empty = ds.FindEmptyRequired(); empty && reply)
        reply->SetCell(1, TCustomValue::SaveToCell(empty));
      return;
    case 18: {  // field 2 is always true and not read
      const std::unique_ptr<TOMAttrAddr> attribute = DSCommandAddr<TOMAttrAddr>(request, command, 1, false);
      ds.ClearAttr(*attribute);
      return;
    }
    case 19: {
      const int32_t kind = DSCommandIntIn(request, command, 1, 0, 2);
      const std::unique_ptr<TOMAttrAddr> attribute = DSCommandAddr<TOMAttrAddr>(request, command, 2, false);
      ds.Recalculate(kind, *attribute);
      return;
    }
    case 20:
      ds.Report();
      return;
    case 22: {
      std::unique_ptr<TOMAttrAddr> attribute = DSCommandAddr<TOMAttrAddr>(request, command, 1, false);
      // The element number travels in its own field and replaces whatever the address carried,
      // which is why this address is not const.
      attribute->Elem = DSCommandInt(request, command, 2);
      const std::unique_ptr<TOMDObjAddr> object = DSCommandAddr<TOMDObjAddr>(request, command, 3, true);
      const std::unique_ptr<TOMValue> value = ds.ComputeValue(*attribute, object.get());
      // Without a value the reply stays empty, so the caller tells "none" by the missing field 1.
      if (reply && value) reply->SetCell(1, TCustomValue::SaveToCell(value.get()));
      return;
    }
    case 23: {
      TStrTreeWrite tree;
      ds.DebugTree(tree);
      if (reply) reply->SetCell(1, tree.ExtractCell());
      return;
    }
    case 24: {
      const bool masterList = DSCommandBool(request, command, 1);
      const int32_t position = DSCommandInt(request, command, 2);
      std::unique_ptr<TOMDObjAddr> object = DSCommandAddr<TOMDObjAddr>(request, command, 3, true);
      // The fields are read before this return, so a malformed one is refused for a slave link
      // too.
      if (!masterList) return;  // a slave link's master object is not the slave's to set
      if (position < 0 || position >= ds.MasterLinks().GetCount()) RaiseDSCommandParam(command, 2);
      // An absent field 3 arrives here as null.
      ds.MasterLinks().Get(position)->SetFixedMasterObject(std::move(object));
      return;
    }
    case 25:
      if (reply) reply->SetBool(1, ds.HasUnconfirmedNew());
      return;
    case 26: {
      const std::string text = DSCommandStr(request, command, 1);
      const TCell* parameterCell = request.FindCell(2);
      // Without field 2 the script gets a null parameter.
      TValueRef parameter(parameterCell ? CellToScriptValue(parameterCell) : nullptr);
      TValueRef result;
      {
        // The read session spans only the evaluation; it is closed before the result is turned
        // into a cell for the reply.
        TSrvDataSource::TReadSession session(ds);
        result.reset(ds.EvaluateScript(text, parameter.get()));
      }
      if (reply) reply->SetCell(1, ScriptValueToCell(result.get()));
      return;
    }
    case 27:
      // The data source takes over the address, unlike in the cases that only lend a pointer for
      // the call.
      ds.SetInsertedObject(DSCommandAddr<TOMDObjAddr>(request, command, 1, false));
      return;
    case 28: {
      const std::unique_ptr<TOMDObjAddr> object = DSCommandAddr<TOMDObjAddr>(request, command, 1, false);
      const std::unique_ptr<TOMAttrAddr> attribute = DSCommandAddr<TOMAttrAddr>(request, command, 2, false);
      const std::unique_ptr<TAtomValue> value = DSCommandAtom(request, command, 3);
      const int32_t element = DSCommandInt(request, command, 4);
      ds.SetObjectAttrValue(*object, *attribute, value.get(), element);
      return;
    }
    default:
      RaiseKxError(kUnknownCommand);
  }
}

// A session of the engine that the command left open on this thread is logged and closed.
void CloseSessionLeftOpen(TSrvDataSource& ds, int32_t command) {
  // A thread context that is still set after the command means a session was not closed. Without a
  // group or a seance it is only logged.
  if (!ThreadContext) return;
  TSysLog::WriteTo(kServerDSChannel, kSessionLeftOpen);
  TSysLog::WriteTo(kServerDSChannel, Format(kSessionLeftOpenCommand, {command}));
  TDSSrvGroup* group = ds.SrvGroup();
  if (group && group->Seance()) group->Seance()->Engine().EmergencyClose();
}

}  // namespace

// Starts at depth 0; the data source passed in keeps its own edit.
void ApplySrvSlaveModifications(TSrvDataSource& dataSource) { ApplySlavesOf(dataSource, 0); }

// The two scope exits run in reverse order of their declaration: first the data source is resumed,
// then the thread is checked for an open session. Keep that order when adding steps, so the check
// also covers what Resume does.
void DispatchDSCommand(TSrvDataSource& ds, int32_t command, TObjMaker& request, TObjMaker* reply) {
  const auto checkSession = ScopeExit([&] {
    if (command == 5) return;
    // The handler keeps errors inside, because an exception that leaves a scope exit during
    // unwinding would end the process.
    try {
      CloseSessionLeftOpen(ds, command);
    } catch (const std::exception& error) {  // may run while the command's own error leaves
      TSysLog::WriteTo(kServerDSChannel, error.what());
    }
  });
  // Remembered in a local, since the command itself may change the mark. Resume is also skipped
  // when the suspend count has already fallen to zero.
  const bool suspended = ds.GetCloseMark();
  if (suspended) ds.Suspend();
  const auto resume = ScopeExit([&] {
    if (suspended && ds.SuspendCount() > 0) ds.Resume();
  });
  try {
    // Inside the try on purpose: when a slave's edit cannot be applied, the command does not run
    // and the error is reported as its own.
    if (CommandAppliesSlavesFirst(command)) ApplySrvSlaveModifications(ds);
    RunDSCommand(ds, command, request, reply);
  } catch (const Exception& error) {
    if (reply) throw;  // a call: the transport answers the caller with the error
    // A post cannot be answered: its failure goes back as message 14 and ends here.
    if (TTransportConnection* connection = ds.Connection()) connection->Post(kDSMsgPostError, {error.Message});
  }
}

void TSrvDataSource::HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) {
  DispatchDSCommand(*this, command, request, reply);
}

// ---- the group ----

void TDSSrvGroup::ConnectTransport() {
  // The old connection goes first, so two with the same pair of names do not exist side by side.
  // Without a transport the group simply stays unconnected.
  connection_.reset();
  if (!Transport()) return;
  connection_ = std::make_unique<TTransportConnection>(
      Transport(), "SrvDSGroup", "ClDSGroup",
      [this](int32_t command, TObjMaker& request, TObjMaker* reply) { HandleGroupCommand(command, request, reply); });
}

void TDSSrvGroup::HandleGroupCommand(int32_t command, TObjMaker& request, TObjMaker* reply) {
  switch (command) {
    case kDSGroupCreate:
      CreateServerDataSource(DSCommandInt(request, command, 1));
      return;
    case kDSGroupFree: {
      const int32_t number = DSCommandInt(request, command, 1);
      // A number out of range is ignored, and a number without a data source gives null, on which
      // delete does nothing.
      if (number >= 1 && number <= GetCount()) delete GetDataSource(number);
      return;
    }
    case kDSGroupRefresh: {
      DSCommandCellOfType(request, command, 1, CELL_NODE);
      const bool rederive = DSCommandOptionalBool(request, command, 2);
      const bool slaveQuiet = DSCommandOptionalBool(request, command, 3);
      // The refresh list: those marked before, then the listed ones, masters first.
      auto pending = std::make_unique<TDSList>(false);
      for (int32_t number : TakeRefreshList())
        if (TCustomDataSource* ds = GetDataSource(number)) TDSGroup::InsertOrdered(*pending, ds);
      request.Enter(1);
      const uint32_t count = request.GetFieldCount(0);
      // The numbers are collected first and looked up after Leave, so the request is back at its
      // top level before other code runs.
      std::vector<int32_t> listed;
      for (uint32_t i = 1; i <= count; ++i) {
        const TCell* cell = request.FindCell(i);
        if (!cell) continue;
        if (GetCellType(cell) != CELL_INT) {
          // Steps out of field 1 before raising, so the error does not leave the request inside
          // the list.
          request.Leave();
          RaiseDSCommandParam(command, 1);
        }
        listed.push_back(ReadIntCell(cell));
      }
      request.Leave();
      for (int32_t number : listed)
        if (TCustomDataSource* ds = GetDataSource(number)) TDSGroup::InsertOrdered(*pending, ds);

      TCellWriteStream stream;
      std::vector<TCustomDataSource*> answered;
      std::vector<TCustomDataSource*> markedAgain;
      // Takes the first source, builds its selection and goes on with the rest. Say 1 and 2 are
      // pending and building 1 marks 3 and 1: 3 joins the rest in order, while 1, already
      // answered, is put aside. Sources that were answered do not come back into the list, so
      // marking cannot keep the loop going.
      while (pending->GetCount() > 0) {
        TCustomDataSource* ds = pending->GetItem(0);
        auto rest = std::make_unique<TDSList>(false);
        for (int32_t i = 1; i < pending->GetCount(); ++i) rest->Add(pending->GetItem(i));
        answered.push_back(ds);
        if (auto* srv = dynamic_cast<TSrvDataSource*>(ds)) {
          // Each selection goes to a scratch stream first: one that is not built leaves no number behind.
          TCellWriteStream selection;
          // The previous stream is put back by the scope exit even when BuildSelection raises;
          // otherwise the group would keep a pointer to a local that is gone.
          TStream* const outer = RefreshStream();
          SetRefreshStream(&selection);
          const auto detach = ScopeExit([&] { SetRefreshStream(outer); });
          if (srv->BuildSelection(rederive, slaveQuiet)) {
            // The number goes directly before the selection's bytes, and no length is written here
            // between them.
            WriteStreamInt(stream, ds->GetNumber());
            PCell bytes = selection.ExtractCell();
            stream.Write(GetCellData(bytes), GetCellDataSize(bytes));
            // The extracted cell belongs to this code and is freed once its bytes are copied.
            FreeCell(bytes);
          }
        }
        // Those marked meanwhile join this answer in order; one answered already waits for the next.
        for (int32_t number : TakeRefreshList()) {
          TCustomDataSource* marked = GetDataSource(number);
          if (!marked) continue;
          if (std::find(answered.begin(), answered.end(), marked) != answered.end())
            markedAgain.push_back(marked);
          else
            TDSGroup::InsertOrdered(*rest, marked);
        }
        pending = std::move(rest);
      }
      // Done only after the loop: marked inside it, these sources would be returned by the next
      // TakeRefreshList at once.
      for (TCustomDataSource* ds : markedAgain) MarkForRefresh(ds);
      // For a post the selections are still built, but the stream is discarded.
      if (reply) reply->SetCell(1, stream.ExtractCell());
      return;
    }
    case kDSGroupCheckChanged:
      // Data source numbers run from 1 to the count inclusive; numbers without a server data
      // source are passed over.
      for (int32_t n = 1; n <= GetCount(); ++n)
        if (auto* srv = dynamic_cast<TSrvDataSource*>(GetDataSource(n))) srv->CheckChanged();
      return;
    default:
      RaiseKxError(kUnknownCommand);
  }
}

}  // namespace kx
