/*
 * Brings a base's stored data up to date task by task, with the data version as the record of what
 * has been done. RunDataVersionTasks picks tasks by configuration name; TTaskDVAlt::Run reads the
 * version, runs the routines that are due and writes the new version after the last of them. A
 * later task reads the version again and sees what an earlier one wrote, so the list order
 * matters. InitDataVersionTasksUnit must come first: it makes the log and the two built-in tasks
 * and installs the runner.
 */
#include "functionals/data_version_tasks.h"

#include <algorithm>
#include <atomic>

#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/dobj_trash.h"
#include "engine/om_users.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/transaction.h"
#include "engine/transaction_engine.h"
#include "foundation/global_settings.h"
#include "foundation/job_manager.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

std::atomic<TSysLog*> gDataVersionLog{nullptr};

// A function-local static, so the list exists as soon as the first task constructor asks for it,
// whichever source file that task lives in.
std::vector<TTaskDVAlt*>& TaskList() {
  static std::vector<TTaskDVAlt*> tasks;
  return tasks;
}

std::unique_ptr<TSysUserPasswVAlt>& UsersTask() {
  static std::unique_ptr<TSysUserPasswVAlt> task;
  return task;
}

std::unique_ptr<TDObjTrashOrphansVAlt>& TrashOrphansTask() {
  static std::unique_ptr<TDObjTrashOrphansVAlt> task;
  return task;
}

// Has to be asked while the modify session is still open, because it looks at the action list of
// the thread's current transaction. No thread context or no transaction counts as nothing
// journaled.
bool SessionJournaledAction() {
  TTransaction* transaction = ThreadContext ? ThreadContext->Transaction.get() : nullptr;
  return transaction && transaction->List1->Count() > 0;
}

// Runs the work in a modify session of its own: a failure discards it and passes on; otherwise it is
// committed exactly when it journaled an action.
void InOwnModifySession(TTransactionEngine& engine, const std::function<void()>& work) {
  // Outside the try block: if the session cannot be opened, there is none to end.
  engine.BeginModify(0);
  try {
    work();
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  // The argument is evaluated before EndModify is entered, so the journal is still there to be
  // counted.
  engine.EndModify(SessionJournaledAction());
}

int32_t ReadDataVersion(TTransactionEngine& engine) {
  engine.BeginRead(0);
  int32_t version = 0;
  try {
    version = SessionDataEngine().GetDataVersion();
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();
  return version;
}

// The user among the base's users whose name equals the name without regard to case; 0 when none.
uint32_t FindUserByName(TTransactionEngine& engine, std::string_view name) {
  // An absent user list gives 0, the same answer as a name that is not found; callers treat 0 as
  // no user.
  std::unique_ptr<std::vector<uint32_t>> users = GetUserList();
  if (!users) return 0;
  for (uint32_t ido : *users)
    if (SameText(GetUserNameByIDO(engine, ido), name)) return ido;
  return 0;
}

}  // namespace

// ---- routines and tasks ----

TTaskDVAltFunc::TTaskDVAltFunc(std::string name, int32_t minMetaNumber, int32_t version, TTaskDVAltRoutine routine,
                               bool logged, bool ownSession)
    : MinMetaNumber(minMetaNumber),
      Version(version),
      Name(std::move(name)),
      Routine(std::move(routine)),
      Logged(logged ? 1 : 0),
      OwnSession(ownSession ? 1 : 0) {}

// Registers the task while its derived part is still being constructed; the list only stores the
// pointer here and calls nothing on it.
TTaskDVAlt::TTaskDVAlt() { TaskList().push_back(this); }

TTaskDVAlt::~TTaskDVAlt() {
  std::vector<TTaskDVAlt*>& tasks = TaskList();
  tasks.erase(std::remove(tasks.begin(), tasks.end(), this), tasks.end());
}

void TTaskDVAlt::AddFunc(std::unique_ptr<TTaskDVAltFunc> routine) { Routines.push_back(std::move(routine)); }

TDeclaration* TTaskDVAlt::Declaration() const { return Engine ? Engine->GetDeclaration() : nullptr; }

// Builds a two-step path from the root object, first listAttr and then attr, and returns what the
// mass recalculation returns. Usable only from inside a routine, since Engine is set just for the
// length of Run.
bool TTaskDVAlt::RecalcOverRoot(int32_t listAttr, int32_t attr) {
  if (!Engine) RaiseKxError("Задача версии данных не выполняется"_cp);
  const uint32_t ids[] = {static_cast<uint32_t>(listAttr), static_cast<uint32_t>(attr)};
  const uint32_t elements[] = {0, 0};
  return MassRecalc(*Engine, *TAtomDataAddr::CreateForObject(kRootObjectId), *MakeActionPath(ids, elements));
}

void TTaskDVAlt::Run(TTransactionEngine& engine) {
  TDeclaration* declaration = engine.GetDeclaration();
  if (!declaration || declaration->MetaVersion == 0 || !declaration->DataVersionAttr) return;
  Engine = &engine;
  try {
    // Read once and not refreshed in the loop, so several routines of the same version all run.
    // With the base at 1 and routines of versions 0, 1 and 2, the first and third run and
    // newVersion becomes 2.
    const int32_t current = ReadDataVersion(engine);
    int32_t newVersion = current;
    bool ran = false;
    TLongJob job(kDataVersionJobID, "Переход БД в новую версию."_cp, 0, 0, static_cast<int32_t>(Routines.size()));
    for (size_t i = 0; i < Routines.size(); ++i) {
      TTaskDVAltFunc& routine = *Routines[i];
      // A routine held back by the metadata number does not raise newVersion itself.
      if (routine.MinMetaNumber != 0 && declaration->MetaVersion < routine.MinMetaNumber) continue;
      if (routine.Version != 0 && current >= routine.Version) continue;
      newVersion = std::max(newVersion, routine.Version);
      ran = true;
      if (routine.Logged) WriteDataVersionLog(std::string("Автоматическая корректировка данных: "_cp) + routine.Name);
      TLongJob routineJob(std::string(kDataVersionRoutineJobID) + routine.Name, routine.Name, 0, 0, 0);
      // The version is written only after the whole loop. If a later routine fails, the sessions
      // committed here stay committed while the old version remains, so the next start runs these
      // routines again; they must tolerate a repeat.
      if (routine.OwnSession) InOwnModifySession(engine, [&] { routine.Routine(*this); });
      else routine.Routine(*this);
      // Progress follows the position in the list, not the number of routines run: when the first
      // two of three are skipped, it goes straight to 3.
      job.SetProgress(static_cast<int32_t>(i) + 1, std::string());
    }
    // When only routines of version 0 ran, newVersion still equals current and nothing is written.
    if (ran && newVersion != current) {
      const int32_t ida = declaration->DataVersionAttr->IDA;
      InOwnModifySession(engine, [&] {
        DoAction_SetCurrent(kRootObjectId);
        DoAction_SetFloat(ida, 0, newVersion);
      });
      WriteDataVersionLog(std::string("Версия данных переведена в "_cp) + std::to_string(newVersion));
    }
  } catch (...) {
    Engine = nullptr;
    throw;
  }
  Engine = nullptr;
}

// ---- the users task ----

TSysUserPasswVAlt::TSysUserPasswVAlt() {
  // The cast holds because Run passes its own task to the routine, and this routine is added only
  // to a TSysUserPasswVAlt.
  AddFunc(std::make_unique<TTaskDVAltFunc>(
      std::string("Подготовка к работе с пользователями"_cp), 0, 1,
      [](TTaskDVAlt& task) { static_cast<TSysUserPasswVAlt&>(task).SysUserPasswInit(); }, true, true));
}

void TSysUserPasswVAlt::SysUserPasswInit() {
  if (!Engine) RaiseKxError("Задача версии данных не выполняется"_cp);
  TDeclaration* declaration = Declaration();
  TAttr* password = declaration ? UserPasswordAttr(*declaration) : nullptr;
  std::string stored;
  for (std::string_view name : {"admin", "designer", "system"}) {
    const uint32_t ido = FindUserByName(*Engine, name);
    // A missing password attribute takes the same branch, so each of the three names is then
    // logged as not found and nothing is set.
    if (ido == 0 || !password) {
      WriteDataVersionLog(std::string("Внимание! Пользователь \""_cp) + std::string(name) +
                          std::string("\" не найден в базе."_cp));
      continue;
    }
    // Worked out at the first user found and reused, so all the users found receive the same
    // stored form.
    if (stored.empty()) stored = StoredPasswordForm(GetGlobalInfo().BuiltInPassword());
    DoAction_SetCurrent(ido);
    DoAction_SetString(password->IDA, 0, stored);
  }
}

// ---- the trash repair ----

TDObjTrashOrphansVAlt::TDObjTrashOrphansVAlt() {
  AddFunc(std::make_unique<TTaskDVAltFunc>(
      std::string("Зачистка удалённых объектов, выпавших из корзины"_cp), 0, 2,
      [](TTaskDVAlt&) {
        // Without a trash attribute the routine does nothing but still counts as run, so the
        // version moves to 2 all the same.
        if (TDObjTrash::TrashAttr()) SessionDataEngine().Trash().ReleaseOrphans();
      },
      true, true));
}

// ---- the list and the unit ----

const std::vector<TTaskDVAlt*>& DataVersionTasks() { return TaskList(); }

void RunDataVersionTasks(TTransactionEngine& engine) {
  TDeclaration* declaration = engine.GetDeclaration();
  const std::string taskUID = declaration ? declaration->TaskUID : std::string();
  // A copy: a routine may make or free tasks.
  const std::vector<TTaskDVAlt*> tasks = TaskList();
  for (TTaskDVAlt* task : tasks) {
    const std::string config = task->GetConfigName();
    // A task with an empty configuration name is never run, even when the base's task UID is empty
    // too.
    if (config == kTaskForAllBases || (!config.empty() && config == taskUID)) task->Run(engine);
  }
}

void InitDataVersionTasksUnit() {
  if (!gDataVersionLog.load()) gDataVersionLog = new TSysLog(std::string(kDataVersionLogChannel));
  // Must be made before the trash repair. The users routine has version 1 and the repair version
  // 2; in the reverse order a base at 0 would be moved to 2 first, and the users routine would
  // then be skipped because 2 >= 1.
  if (!UsersTask()) UsersTask() = std::make_unique<TSysUserPasswVAlt>();
  if (!TrashOrphansTask()) TrashOrphansTask() = std::make_unique<TDObjTrashOrphansVAlt>();
  // Installed last, when the log and both tasks are ready for a run.
  SetDataVersionTasksRunner([](TTransactionEngine& engine) { RunDataVersionTasks(engine); });
}

void DoneDataVersionTasksUnit() {
  // The runner goes first, so no run can start through it while the tasks are being freed.
  SetDataVersionTasksRunner(nullptr);
  // Freed explicitly here, while the global list that the task destructors erase themselves from
  // is still alive.
  TrashOrphansTask().reset();
  UsersTask().reset();
  delete gDataVersionLog.exchange(nullptr);
}

void WriteDataVersionLog(std::string_view text) {
  if (TSysLog* log = gDataVersionLog.load()) log->Write(text);
}

}  // namespace kx
