#pragma once
// The list data reader and direct selection: many single values of many objects read in one request.
//
// A part that needs values describes each as a reader task (an object, a path from it and an outgoing
// functional), collects the tasks in a TListDataReader and hands the reader to the current
// TDirectSelectionPlugin, which sends the whole list as one call (command 1) to its server half. The
// server half evaluates every task inside one read session of the session's seance and answers the
// values in task order; in local mode the same plugin answers in-process.
//
// Request record (a property record, values/component_saver.h):
//   "tasks"   record cell; field i (from 1) is task i, itself a property record:
//               "_class"   STR, the task's class name (looked up in ReaderTaskClasses)
//               the task's own keys; TSingleReaderTask: "ObjAddr" and "Path" (cells of type 0 whose
//               payload is the raw data of the data-address atom and of the path atom) and "OutFunc"
//               (INT, the outgoing functional's id, 0 for the attribute's default)
// Results record: field i is task i's result as an atom cell (values/typed_values.h: class code, then
// the raw data), or empty when the task has no value. The wire form is doc/list_reader.md.
//
// A task class the serving side does not know keeps its position: it answers an empty field (and is
// logged once per request), so every later result still lands on its own task.
//
// Requests come from peers: every cell is checked before use, and a damaged request raises
// "Запрос чтения поврежден: ..." before any task runs. User-interface thread (or the server's dispatch
// thread); a reader is used by one thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "foundation/text.h"
#include "platform/kx_object.h"
#include "scenario/client_application.h"
#include "scenario/transport.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx {

class TClassList;
class TSCSeance;

inline constexpr std::string_view kListReaderChannel = "omListDataReader";
inline constexpr std::string_view kDirectSelectionChannel = "DP_DirectSelection";
inline constexpr std::string_view kReaderRequestDamaged = "Запрос чтения поврежден: "_cp;
inline constexpr std::string_view kDirectSelectionNoSeance = "Прямая выборка: нет сеанса сервера"_cp;
inline constexpr std::string_view kDirectSelectionUnknownCommand = "неизвестная команда"_cp;
inline constexpr std::string_view kTaskClassNotAssigned = "not assigned(TaskCls)";
inline constexpr int32_t kDirectSelectionRead = 1;

// A reader task; the base reads and writes nothing and answers no result (it also stands in for a
// task whose class is not registered, so that the results keep their positions).
class TCustomReaderTask : public TObject {
  KX_CLASS(TCustomReaderTask, TObject)
 public:
  TCustomReaderTask() = default;
  ~TCustomReaderTask() override = default;

  // Writes the task's own keys into the property record at the saver's position.
  virtual void SaveTo(TObjMaker& record) const { (void)record; }
  // Reads them back; a key of the wrong type or damaged data raises "Запрос чтения поврежден: ...".
  virtual void LoadFrom(TObjMaker& record) { (void)record; }
  // Evaluates the task in the caller's read session.
  virtual void Execute() {}
  // A new result cell (the caller owns it), or none.
  virtual PCell GetResult() const { return nullptr; }
  // Takes a result back (not taken over); none clears the result.
  virtual void SetResult(const TCell* cell) { (void)cell; }
};

// One value: the object at the address, the attribute at the end of the path, read through the
// outgoing functional.
class TSingleReaderTask : public TCustomReaderTask {
  KX_CLASS(TSingleReaderTask, TCustomReaderTask)
 public:
  TSingleReaderTask();
  // The task of one value; the atoms are copied.
  TSingleReaderTask(const TAtomDataAddr* object, const TAtomPath* path, int32_t outFunc);
  ~TSingleReaderTask() override;

  void SaveTo(TObjMaker& record) const override;
  void LoadFrom(TObjMaker& record) override;
  // The value at the path when the object's address holds a value and the object opens; else none.
  void Execute() override;
  PCell GetResult() const override;
  void SetResult(const TCell* cell) override;

  const TAtomDataAddr& ObjAddr() const { return *objAddr_; }
  const TAtomPath& Path() const { return *path_; }
  int32_t OutFunc() const { return outFunc_; }
  // The value read (none until read, or when nothing was there).
  const TAtomValue* Result() const { return result_.get(); }

 private:
  std::unique_ptr<TAtomDataAddr> objAddr_;
  std::unique_ptr<TAtomPath> path_;
  int32_t outFunc_ = 0;
  std::unique_ptr<TAtomValue> result_;
};

// The registry of task classes (base TCustomReaderTask); TSingleReaderTask is registered by
// RegisterListReader.
TClassList& ReaderTaskClasses();

class TListDataReader {
 public:
  explicit TListDataReader(bool ownsTasks = true);
  ~TListDataReader();
  TListDataReader(const TListDataReader&) = delete;
  TListDataReader& operator=(const TListDataReader&) = delete;

  // Appends the task (taken over when the reader owns its tasks).
  void AddTask(TCustomReaderTask* task);
  void Clear();
  int32_t GetCount() const { return static_cast<int32_t>(tasks_.size()); }
  // 1-based; a position outside the list raises.
  TCustomReaderTask* GetTask(int32_t position) const;

  // A new request record (the caller owns it).
  PCell BuildRequest() const;
  // Reads a request record (not taken over): the list is cleared, then LoadTasks.
  void LoadRequest(const TCell* request);
  // The tasks of a "tasks" record in the maker's current record.
  void LoadTasks(TObjMaker& tasks);
  // ExecuteAll, then CollectResults (a new results record the caller owns).
  PCell Run();
  void ExecuteAll();
  PCell CollectResults() const;
  // Task i takes field i of the results record (an empty field clears its result). A field of the wrong
  // type raises "Запрос чтения поврежден: ..."; fields beyond the list are ignored.
  void ApplyResults(const TCell* results);

 private:
  bool ownsTasks_;
  std::vector<TCustomReaderTask*> tasks_;
};

// Evaluates a request in one read session of the seance (opened and entered for the run, closed also
// when a task fails); answers the new results record.
PCell ServeReaderRequest(TSCSeance& seance, const TCell* request);

// The network plugin of direct selection: the client half sends readers, the server half (on the
// application server, or in-process in local mode) answers them. Its connection is named after its
// class on both sides.
class TDirectSelectionPlugin : public TCoreNetworkPlugin {
  KX_CLASS(TDirectSelectionPlugin, TCoreNetworkPlugin)
 public:
  // Becomes the program's current direct-selection plugin.
  explicit TDirectSelectionPlugin(platform::TComponent* owner);
  ~TDirectSelectionPlugin() override;

  // Client side: command 1 with the reader's request; the answer's field 1 goes to ApplyResults.
  void Request(TListDataReader& reader);
  // Command 1 serves a request; any other command is logged as "неизвестная команда".
  void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) override;
  // Server side: field 1 of the message is the request; field 1 of the reply gets the results.
  void ServeRequest(TObjMaker& message, TObjMaker* reply);

  // The seance requests are served in: the one set here (tests), else the seance of the in-process
  // server session (local mode), else that of the thread's current server session (a server).
  void SetSeance(TSCSeance* seance) { seance_ = seance; }
  TSCSeance* ServingSeance() const;

 private:
  TSCSeance* seance_ = nullptr;
};

// The current direct-selection plugin, or none.
TDirectSelectionPlugin* DirectSelectionPlugin();

// Unit "DP_ListReader": ReaderTaskClasses with TSingleReaderTask, TDirectSelectionPlugin in the plugin
// registry.
void RegisterListReader();

}  // namespace kx
