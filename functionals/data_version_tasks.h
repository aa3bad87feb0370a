#pragma once
// Data-version alteration tasks. A base keeps its data version in the root object's data-version
// attribute; each task holds ordered routines that bring the data up to some version. At every start in
// modes 0 and 2 the data starter calls RunDataVersionTasks, which runs every task meant for all bases
// ("ForAll") or for the declaration's task UID; a task runs the routines the base has not had yet (a
// routine of version 0 runs every time) and moves the data version to the highest version run. A
// failing routine stops the task and the start.
//
// Tasks add themselves to the global list when made and leave it when freed; the list does not own
// them. The unit's start makes the list's users task (TSysUserPasswVAlt) and the trash repair
// (TDObjTrashOrphansVAlt), its log channel
// "DP_DataVersionAlteration" and installs the runner in the data starter; its end undoes all three.
// Tasks run on the starter's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kx_object.h"

namespace kx {

class TTransactionEngine;
class TDeclaration;
class TTaskDVAlt;

inline constexpr std::string_view kDataVersionLogChannel = "DP_DataVersionAlteration";
inline constexpr std::string_view kTaskForAllBases = "ForAll";
inline constexpr std::string_view kDataVersionJobID = "{A047CEB0-3C4F-47B0-B3FA-A99B117E477C}";
inline constexpr std::string_view kDataVersionRoutineJobID = "{FAF6D75F-C0F2-4B6C-B28B-59228D2ACCE7}";

// The work of a routine; called with its task.
using TTaskDVAltRoutine = std::function<void(TTaskDVAlt& task)>;

class TTaskDVAltFunc : public TObject {
  KX_CLASS(TTaskDVAltFunc, TObject)
 public:
  TTaskDVAltFunc(std::string name, int32_t minMetaNumber, int32_t version, TTaskDVAltRoutine routine, bool logged,
                 bool ownSession);

  int32_t MinMetaNumber = 0;  // runs only when the metadata number is at least this (0: always)
  int32_t Version = 0;        // the version it brings the base to (0: runs at every start)
  std::string Name;           // caption of its job and log line
  TTaskDVAltRoutine Routine;
  uint8_t Logged = 0;      // logs "Автоматическая корректировка данных: <Name>" first
  uint8_t OwnSession = 0;  // runs in a modify session of its own
};

class TTaskDVAlt : public TObject {
  KX_CLASS(TTaskDVAlt, TObject)
 public:
  TTaskDVAlt();
  ~TTaskDVAlt() override;
  TTaskDVAlt(const TTaskDVAlt&) = delete;
  TTaskDVAlt& operator=(const TTaskDVAlt&) = delete;

  // ---- virtual operations, in order ----
  // The task UID of the application the task is for, or "ForAll"; empty here.
  virtual std::string GetConfigName() const { return std::string(); }
  // Runs the routines the base has not had (see the header's top); nothing without a metadata number
  // or a data-version attribute.
  virtual void Run(TTransactionEngine& engine);

  void AddFunc(std::unique_ptr<TTaskDVAltFunc> routine);
  // For routines: the running engine's declaration (none while the task does not run), and the mass
  // recalculation of attr over the objects the root object lists in listAttr (element 0 both).
  TDeclaration* Declaration() const;
  bool RecalcOverRoot(int32_t listAttr, int32_t attr);

  std::vector<std::unique_ptr<TTaskDVAltFunc>> Routines;
  TTransactionEngine* Engine = nullptr;  // set only while the task runs
};

// "ForAll": sets the built-in users' passwords (version 1, own session, logged).
class TSysUserPasswVAlt : public TTaskDVAlt {
  KX_CLASS(TSysUserPasswVAlt, TTaskDVAlt)
 public:
  TSysUserPasswVAlt();
  std::string GetConfigName() const override { return std::string(kTaskForAllBases); }
  // "admin", "designer" and "system" get the stored form of the built-in password; a name not found is
  // logged and skipped.
  void SysUserPasswInit();
};

// "ForAll": releases the deleted objects that an older purge dropped from the trash list without
// releasing them (version 2, own session, logged): every stored object is read once, so the routine
// runs once for a base.
class TDObjTrashOrphansVAlt : public TTaskDVAlt {
  KX_CLASS(TDObjTrashOrphansVAlt, TTaskDVAlt)
 public:
  TDObjTrashOrphansVAlt();
  std::string GetConfigName() const override { return std::string(kTaskForAllBases); }
};

// The tasks in registration order.
const std::vector<TTaskDVAlt*>& DataVersionTasks();
void RunDataVersionTasks(TTransactionEngine& engine);

void InitDataVersionTasksUnit();
void DoneDataVersionTasksUnit();
// Lines of the unit's channel (nothing outside the unit's lifetime).
void WriteDataVersionLog(std::string_view text);

}  // namespace kx
