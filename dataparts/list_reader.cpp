/*
 * Carries a list of single-value reads from one side to the other and brings the answers back by
 * position. The asking side turns its tasks into a request record, sends it through the current
 * plugin and hands the reply to the same reader, whose tasks must still be in the order they were
 * sent. The serving side rebuilds the tasks from the record, runs them inside one read session and
 * collects their results. Field i of either record belongs to task i, so a task without a value
 * leaves a gap and never shifts the others. Damage found while reading records is raised under one
 * common message prefix.
 */
#include "dataparts/list_reader.h"

#include <set>
#include <stdexcept>

#include "engine/data_engine.h"
#include "engine/struct_val.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "scenario/sc_base.h"
#include "scenario/sc_seance.h"
#include "scenario/server_session.h"
#include "scenario/transport.h"
#include "values/component_saver.h"
#include "values/typed_values.h"

namespace kx {

namespace {

constexpr std::string_view kKeyTasks = "tasks";
constexpr std::string_view kKeyClass = "_class";
constexpr std::string_view kKeyObjAddr = "ObjAddr";
constexpr std::string_view kKeyPath = "Path";
constexpr std::string_view kKeyOutFunc = "OutFunc";

// The plugin constructed last. Destroying it leaves none current; an earlier plugin that is still
// alive does not take the place back.
TDirectSelectionPlugin* gDirectSelection = nullptr;

[[noreturn]] void RaiseRequestDamaged(std::string_view detail) {
  RaiseKxError(std::string(kReaderRequestDamaged) + std::string(detail));
}

// A record cell from outside: an object container whose block is checked before any link is followed.
void CheckRecordCell(const TCell* cell, std::string_view what) {
  if (!cell || GetCellType(cell) != CELL_OBJECT) RaiseRequestDamaged(what);
  // The block check's own error is rewrapped, so that the caller sees the common prefix and which
  // cell was at fault.
  try {
    CheckObjectBlock(cell, GetCellSize(cell));
  } catch (const EKxException& e) {
    RaiseRequestDamaged(std::string(what) + ": " + e.what());
  }
}

// The payload of a type-0 cell as an atom's raw data; a missing key is the atom's empty value.
void LoadRawAtom(TAtomValue& atom, const TCell* cell, std::string_view key) {
  if (!cell) {
    atom.SetData(nullptr, 0);
    return;
  }
  if (GetCellType(cell) != CELL_NONE) RaiseRequestDamaged(key);
  const uint32_t size = GetCellDataSize(cell);
  try {
    // A present cell with no payload passes a null pointer with size 0, the same call as for a
    // missing key.
    atom.SetData(size ? GetCellData(cell) : nullptr, static_cast<int32_t>(size));
  } catch (const EKxException& e) {
    RaiseRequestDamaged(std::string(key) + ": " + e.what());
  }
}

PCell RawAtomCell(const TAtomValue& atom) {
  const int32_t size = TAtomValue::GetDataSize(&atom);
  return CreateCell(CELL_NONE, TAtomValue::GetDataPtr(&atom), static_cast<size_t>(size));
}

}  // namespace

// ---- TSingleReaderTask ----

TSingleReaderTask::TSingleReaderTask()
    : objAddr_(std::make_unique<TAtomDataAddr>()), path_(std::make_unique<TAtomPath>()) {}

// A null object or path leaves the empty atom made by the default constructor, so both pointers
// are set in every task and can be dereferenced without a check.
TSingleReaderTask::TSingleReaderTask(const TAtomDataAddr* object, const TAtomPath* path, int32_t outFunc)
    : TSingleReaderTask() {
  if (object) objAddr_->Assign(*object);
  if (path) path_->Assign(*path);
  outFunc_ = outFunc;
}

TSingleReaderTask::~TSingleReaderTask() = default;

// Writes at the maker's current position; BuildRequest has already entered the task's field and
// stored its class name there.
void TSingleReaderTask::SaveTo(TObjMaker& record) const {
  TComponentSaver::StoreValue(record, kKeyObjAddr, RawAtomCell(*objAddr_));
  TComponentSaver::StoreValue(record, kKeyPath, RawAtomCell(*path_));
  TComponentSaver::StoreValue(record, kKeyOutFunc, MakeIntCell(outFunc_));
}

void TSingleReaderTask::LoadFrom(TObjMaker& record) {
  LoadRawAtom(*objAddr_, TComponentSaver::FindValue(record, kKeyObjAddr), kKeyObjAddr);
  const TCell* path = TComponentSaver::FindValue(record, kKeyPath);
  // The path payload must be a whole number of 8-byte units: 16 bytes pass, 12 raise. A cell of
  // another type skips this test and is refused by LoadRawAtom just below, under the same key.
  if (path && GetCellType(path) == CELL_NONE && GetCellDataSize(path) % 8 != 0) RaiseRequestDamaged(kKeyPath);
  LoadRawAtom(*path_, path, kKeyPath);
  const TCell* outFunc = TComponentSaver::FindValue(record, kKeyOutFunc);
  // The length is tested as well as the type, so that ReadIntCell never gets an INT cell with
  // fewer than 4 bytes of payload.
  if (outFunc && (GetCellType(outFunc) != CELL_INT || GetCellDataSize(outFunc) < 4)) RaiseRequestDamaged(kKeyOutFunc);
  outFunc_ = outFunc ? ReadIntCell(outFunc) : 0;
  result_.reset();
}

// Every early return leaves the result empty, which the asking side sees as a task without a
// value. Only a failure to open the object is absorbed; an exception from following the path or
// from reading the value leaves the method and ends the whole run.
void TSingleReaderTask::Execute() {
  result_.reset();
  if (objAddr_->IsEmpty() || objAddr_->IsZero() || path_->GetCount() == 0) return;
  std::unique_ptr<TStructValEx> object;
  try {
    object = TStructValEx::CreateByAddr(*objAddr_);
  } catch (const EKxException&) {
    return;  // an object that does not open (deleted, never made) has no value
  }
  if (!object || !object->Type) return;
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructVal> owner = object->FollowPathToOwner(*path_, attr, element);
  auto* ownerView = dynamic_cast<TStructValEx*>(owner.get());
  if (!ownerView || !attr) return;
  // Functional 0 is the attribute's own value, read as the data sources read it; another goes through
  // the outgoing functional of that id.
  std::unique_ptr<TCustomVal> value =
      outFunc_ != 0 ? SessionDataEngine().ReadThroughOutFunc(*ownerView, attr->IDA, element, outFunc_, nullptr, nullptr)
                    : ownerView->GetAttrVal(attr->IDA, element);
  const TAtomValue* atom = TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(value.get()));
  // Cloned because the value read is released when this method returns, while the result is kept
  // for GetResult.
  if (atom) result_ = TAtomValue::Clone(atom);
}

PCell TSingleReaderTask::GetResult() const { return result_ ? WriteAtomValueToRecord(result_.get()) : nullptr; }

// The old result goes first, so a null cell or a damaged one leaves the task with no result rather
// than a stale one.
void TSingleReaderTask::SetResult(const TCell* cell) {
  result_.reset();
  if (!cell) return;
  if (GetCellType(cell) != CELL_NONE) RaiseRequestDamaged("результат");
  try {
    result_ = CreateAtomValueFromRecord(cell);
  } catch (const EKxException& e) {
    RaiseRequestDamaged(std::string("результат: "_cp) + e.what());
  }
}

// ---- registry ----

TClassList& ReaderTaskClasses() {
  // Built on the first call, so registration does not depend on the order in which static objects
  // of different units are initialised.
  static TClassList classes(&TCustomReaderTask::StaticClass());
  return classes;
}

// ---- TListDataReader ----

TListDataReader::TListDataReader(bool ownsTasks) : ownsTasks_(ownsTasks) {}

TListDataReader::~TListDataReader() { Clear(); }

// A null task is ignored. An owning reader takes the task over even when the append fails and
// deletes it then; LoadTasks relies on this when it releases its pointer into the call.
void TListDataReader::AddTask(TCustomReaderTask* task) {
  if (!task) return;
  try {
    tasks_.push_back(task);
  } catch (...) {
    if (ownsTasks_) delete task;
    throw;
  }
}

void TListDataReader::Clear() {
  if (ownsTasks_)
    for (TCustomReaderTask* task : tasks_) delete task;
  tasks_.clear();
}

TCustomReaderTask* TListDataReader::GetTask(int32_t position) const {
  // With three tasks, positions 1 to 3 map to indexes 0 to 2, while 0 and 4 raise.
  if (position < 1 || position > GetCount()) throw std::out_of_range("TListDataReader::GetTask");
  return tasks_[static_cast<size_t>(position - 1)];
}

PCell TListDataReader::BuildRequest() const {
  TObjMaker tasks;
  for (size_t i = 0; i < tasks_.size(); ++i) {
    tasks.Enter(static_cast<uint32_t>(i + 1));
    TComponentSaver::StoreValue(tasks, kKeyClass, MakeStrCell(tasks_[i]->ClassName()));
    tasks_[i]->SaveTo(tasks);
    tasks.Leave();
  }
  TObjMaker request;
  TComponentSaver::StoreValue(request, kKeyTasks, tasks.ExtractObject(true));
  return request.ExtractObject(true);
}

// The list is cleared before any check, so a refused request never leaves the previous tasks
// behind. A null request raises, but a record without the "tasks" key is accepted as an empty
// list.
void TListDataReader::LoadRequest(const TCell* request) {
  Clear();
  CheckRecordCell(request, "не запись"_cp);
  TObjMaker record(const_cast<PCell>(request), false);
  const TCell* tasks = TComponentSaver::FindValue(record, kKeyTasks);
  if (!tasks) return;
  CheckRecordCell(tasks, kKeyTasks);
  TObjMaker list(const_cast<PCell>(tasks), false);
  LoadTasks(list);
}

void TListDataReader::LoadTasks(TObjMaker& tasks) {
  // Loaded tasks are made here, so only a reader that owns its tasks can hold them.
  if (!ownsTasks_) RaiseKxError("TListDataReader: загрузка задач в читатель, не владеющий ими"_cp);
  Clear();
  std::set<std::string> unknown;
  const uint32_t count = tasks.GetFieldCount(0);
  for (uint32_t i = 1; i <= count; ++i) {
    const TCell* field = tasks.FindCell(i);
    // An empty field is let through here and ends as a placeholder or a task like any other
    // position; only a filled field that is not a nested record is damage.
    if (field && GetCellType(field) != CELL_NODE) RaiseRequestDamaged("задача " + std::to_string(i));
    tasks.Enter(i);
    std::unique_ptr<TCustomReaderTask> task;
    const TCell* name = field ? TComponentSaver::FindValue(tasks, kKeyClass) : nullptr;
    if (name && GetCellType(name) != CELL_STR) RaiseRequestDamaged(kKeyClass);
    const std::string className = ReadStrCell(name);
    const TClassInfo* cls = ReaderTaskClasses().FindClassOrNil(className);
    if (cls && cls->CanCreatePlain()) {
      // The cast relies on the registry, whose base class is TCustomReaderTask.
      task.reset(static_cast<TCustomReaderTask*>(cls->CreatePlain()));
      task->LoadFrom(tasks);
    } else {
      // The task keeps its position with an empty answer, so the later results stay on their tasks.
      if (unknown.insert(className).second)
        TSysLog::WriteTo(kListReaderChannel, std::string(kTaskClassNotAssigned) + ": " + className);
      task = std::make_unique<TCustomReaderTask>();
    }
    tasks.Leave();
    AddTask(task.release());
  }
}

// Tasks run in list order, and an exception from one stops those after it.
void TListDataReader::ExecuteAll() {
  for (TCustomReaderTask* task : tasks_) task->Execute();
}

// A null result sets no field: if only task 2 of 3 has no value, the record gets fields 1 and 3.
PCell TListDataReader::CollectResults() const {
  TObjMaker results;
  for (size_t i = 0; i < tasks_.size(); ++i)
    if (PCell result = tasks_[i]->GetResult()) results.SetCell(static_cast<uint32_t>(i + 1), result);
  return results.ExtractObject(true);
}

PCell TListDataReader::Run() {
  ExecuteAll();
  return CollectResults();
}

// Null results clear every task. Otherwise all tasks are visited, including those with no field; a
// damaged field raises at its own task, when the earlier ones already hold their new results.
void TListDataReader::ApplyResults(const TCell* results) {
  if (!results) {
    for (TCustomReaderTask* task : tasks_) task->SetResult(nullptr);
    return;
  }
  CheckRecordCell(results, "результаты"_cp);
  TObjMaker record(const_cast<PCell>(results), false);
  for (size_t i = 0; i < tasks_.size(); ++i) tasks_[i]->SetResult(record.FindCell(static_cast<uint32_t>(i + 1)));
}

PCell ServeReaderRequest(TSCSeance& seance, const TCell* request) {
  TListDataReader reader(true);
  // Parsed before the seance is opened, so a damaged request costs no read session.
  reader.LoadRequest(request);
  seance.Open(false);
  try {
    // Opening and entering are undone separately: a failed Enter needs only CloseRead, while a
    // failed run needs Leave first and then CloseRead.
    seance.Enter();
  } catch (...) {
    seance.CloseRead();
    throw;
  }
  PCell results = nullptr;
  try {
    results = reader.Run();
  } catch (...) {
    seance.Leave();
    seance.CloseRead();
    throw;
  }
  // Held by an owner while the session is closed, so the cell is freed if Leave or CloseRead
  // throws.
  TCellPtr owned(results);
  seance.Leave();
  seance.CloseRead();
  return owned.release();
}

// ---- TDirectSelectionPlugin ----

TDirectSelectionPlugin::TDirectSelectionPlugin(platform::TComponent* owner) : TCoreNetworkPlugin(owner) {
  Caption = "TDirectSelectionPlugin";
  gDirectSelection = this;
}

// The check matters when a newer plugin has already become current: destroying the older one must
// not clear it.
TDirectSelectionPlugin::~TDirectSelectionPlugin() {
  if (gDirectSelection == this) gDirectSelection = nullptr;
}

TDirectSelectionPlugin* DirectSelectionPlugin() { return gDirectSelection; }

void TDirectSelectionPlugin::Request(TListDataReader& reader) {
  if (!Connection()) RaiseKxError("TDirectSelectionPlugin: нет соединения"_cp);
  TObjMaker& reply = Connection()->Call(kDirectSelectionRead, {TMakerValue(reader.BuildRequest())});
  // An answer without field 1 reaches ApplyResults as null and clears the results of all tasks.
  reader.ApplyResults(reply.FindCell(1));
}

// An unknown command is logged and not raised, and the reply is left untouched.
void TDirectSelectionPlugin::HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) {
  if (command == kDirectSelectionRead) {
    ServeRequest(request, reply);
    return;
  }
  TSysLog::WriteTo(kDirectSelectionChannel, std::string(kDirectSelectionUnknownCommand) + " " + std::to_string(command));
}

TSCSeance* TDirectSelectionPlugin::ServingSeance() const {
  if (seance_) return seance_;
  // An in-process session that has no seance yet falls through to the thread's current session.
  if (auto* session = dynamic_cast<TServerSession*>(GetServerSession()))
    if (session->Seance()) return session->Seance();
  TServerSession* current = GetCurrentServerSession();
  return current ? current->Seance() : nullptr;
}

void TDirectSelectionPlugin::ServeRequest(TObjMaker& message, TObjMaker* reply) {
  TSCSeance* seance = ServingSeance();
  if (!seance) RaiseKxError(kDirectSelectionNoSeance);
  PCell results = ServeReaderRequest(*seance, message.FindCell(1));
  // The reply takes the results cell over. Without a reply the tasks have still been run, and the
  // cell has to be freed here.
  if (reply)
    reply->SetCell(1, results);
  else
    FreeCell(results);
}

// May be called repeatedly, since each class is looked up by name before it is registered.
void RegisterListReader() {
  TClassList& tasks = ReaderTaskClasses();
  if (!tasks.FindClassOrNil(TSingleReaderTask::StaticClass().Name())) tasks.Register<TSingleReaderTask>();
  TClassList& plugins = PluginClasses();
  if (!plugins.FindClassOrNil(TDirectSelectionPlugin::StaticClass().Name())) plugins.Register<TDirectSelectionPlugin>();
}

}  // namespace kx
