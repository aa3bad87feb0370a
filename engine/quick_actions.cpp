/*
 * Runs single data actions in the calling thread's session and builds mass recalculation and
 * metadata changes on top of them. The short DoAction calls fill an action object, hand it to
 * RunQuickAction and return its answer; they open no transaction themselves. MassRecalc and
 * ApplyNewMetaRecord do open them on the given engine and close them on success and on a caught
 * error. Every action needs a session context on the thread, otherwise it raises.
 */
#include "engine/quick_actions.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/exec_records.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/job_manager.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/meta_actions.h"
#include "objmodel/types.h"
#include "values/atoms.h"
#include "values/date_atoms.h"

namespace kx {

namespace {

bool RunQuickAction(TOMDataAction& action) {
  if (!ThreadContext) RaiseKxError(kNoEngineSession);
  return ThreadContext->ExecuteAction(action);
}

template <class T>
std::unique_ptr<T> CopyAtom(const T& atom) {
  // The cast down is unchecked: it relies on Clone returning an atom of the same class as its
  // source.
  return std::unique_ptr<T>(static_cast<T*>(TAtomValue::Clone(&atom).release()));
}

void QuickLog(std::string_view text) { TSysLog::WriteTo(kQActionsLogChannel, text); }

// A set-value action at the path with the value's raw data (none: an empty value).
bool RunSetValue(std::unique_ptr<TAtomPath> path, const TAtomValue* value) {
  TActionSetAtomValue action;
  action.Path = std::move(path);
  if (value) action.SetBytes(TAtomValue::GetDataPtr(value), TAtomValue::GetDataSize(value));
  return RunQuickAction(action);
}

}  // namespace

std::unique_ptr<TAtomPath> MakeActionPath(std::span<const uint32_t> ids, std::span<const uint32_t> elements) {
  return TAtomPath::CreateFromIds(ids, elements);
}

std::unique_ptr<TAtomPath> MakeStepPath(int32_t ida, int32_t element) {
  auto path = std::make_unique<TAtomPath>();
  path->Add(static_cast<uint32_t>(ida), static_cast<uint32_t>(element));
  return path;
}

bool DoAction_CreateObject(const TType& type, uint32_t& ido) {
  TActionCreateNewObject action;
  action.IDT = type.IDT;
  const bool ok = RunQuickAction(action);
  // On failure the caller's ido keeps its former value.
  if (ok) ido = action.IDO;
  return ok;
}

std::unique_ptr<TStructValEx> CreateObjectView(const TType& type) {
  uint32_t ido = 0;
  if (!DoAction_CreateObject(type, ido)) RaiseKxError(kNotCreateObject);
  return TStructValEx::CreateById(ido);
}

bool DoAction_SetCurrent(uint32_t ido) {
  TActionDObjSetCurrent action;
  action.Object = TAtomDataAddr::CreateForObject(ido);
  return RunQuickAction(action);
}

bool DoAction_SetValue(const TAtomPath& path, TAtomValue* value, bool ownsValue) {
  // Takes ownership before anything can raise, so an owned atom is freed on every way out. It
  // lives until the return, which keeps value valid while the action runs.
  std::unique_ptr<TAtomValue> owned(ownsValue ? value : nullptr);
  return RunSetValue(CopyAtom(path), value);
}

bool DoAction_SetValue(int32_t ida, int32_t element, TAtomValue* value, bool ownsValue) {
  std::unique_ptr<TAtomValue> owned(ownsValue ? value : nullptr);
  return RunSetValue(MakeStepPath(ida, element), value);
}

bool DoAction_SetFloat(int32_t ida, int32_t element, long double value) {
  TAtomFloat atom(value);
  return RunSetValue(MakeStepPath(ida, element), &atom);
}

bool DoAction_SetLogic(int32_t ida, int32_t element, bool value) {
  TAtomLogic atom(value);
  return RunSetValue(MakeStepPath(ida, element), &atom);
}

bool DoAction_ListObject(int32_t ida, int32_t element, uint32_t ido) {
  // Declared before the action, so the address bytes handed to SetData outlive it.
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(ido);
  TActionListInsert insert;
  insert.SetPath(ida, element);
  insert.SetData(TAtomValue::GetDataPtr(address.get()), TAtomValue::GetDataSize(address.get()));
  return RunQuickAction(insert);
}

bool DoAction_SetDate(int32_t ida, int32_t element, int32_t dayNumber) {
  TAtomDate atom(dayNumber);
  return RunSetValue(MakeStepPath(ida, element), &atom);
}

bool DoAction_SetString(const TAtomPath& path, std::string_view value) {
  TAtomString atom(value);
  return RunSetValue(CopyAtom(path), &atom);
}

bool DoAction_SetString(int32_t ida, int32_t element, std::string_view value) {
  TAtomString atom(value);
  return RunSetValue(MakeStepPath(ida, element), &atom);
}

bool DoAction_SetObject(const TAtomPath& path, uint32_t ido) {
  std::unique_ptr<TAtomDataAddr> atom = TAtomDataAddr::CreateForObject(ido);
  return RunSetValue(CopyAtom(path), atom.get());
}

bool DoAction_SetObject(int32_t ida, int32_t element, uint32_t ido) {
  std::unique_ptr<TAtomDataAddr> atom = TAtomDataAddr::CreateForObject(ido);
  return RunSetValue(MakeStepPath(ida, element), atom.get());
}

bool DoAction_Recalc(const TAtomPath& path) {
  TActionRecalc action;
  action.Path = CopyAtom(path);
  return RunQuickAction(action);
}

bool DoAction_RecalcAttr(int32_t ida, int32_t element) {
  TActionRecalc action;
  action.SetPath(ida, element);
  return RunQuickAction(action);
}

bool DoAction_RecalcPath(const TAtomDataAddr& object, const TAtomPath& path) {
  TActionRecalcPath action;
  action.Object = CopyAtom(object);
  action.Path = CopyAtom(path);
  return RunQuickAction(action);
}

std::unique_ptr<TCustomVal> RootListValue(const TType& type) {
  TAttr* super = type.GetSuperObjectAttr();
  TAttr* list = super ? super->RelatedAttr : nullptr;
  // A type without a super-object attribute, or one whose attribute has no related list, gives no
  // view.
  if (!list) return nullptr;
  return SessionDataEngine().RootObject()->GetAttrVal(list->IDA, 0);
}

bool MassRecalc(TTransactionEngine& engine, const TAtomDataAddr& object, const TAtomPath& path) {
  // A path of at most one step is recalculated by one action in one transaction, and an error
  // makes the result false.
  if (path.GetCount() <= 1) {
    engine.BeginModify(0);
    try {
      DoAction_RecalcPath(object, path);
    } catch (const std::exception& e) {
      QuickLog(e.what());
      engine.EndModify(false);
      return false;
    }
    engine.EndModify(true);
    return true;
  }

  const std::string pathText = path.PathText();
  std::vector<TRecalcElem> targets;
  {
    // The targets are collected under a read transaction that is closed, on errors too, before the
    // first modify begins. The block also ends this job before the processing job starts.
    TLongJob job(std::string(kCollectJobID) + pathText, kCollectJobCaption, 0, 0, 0);
    engine.BeginRead(0);
    try {
      targets = SessionDataEngine().CollectPath(object, path, 0);
    } catch (...) {
      engine.EndRead();
      throw;
    }
    engine.EndRead();
  }
  const auto n = static_cast<int32_t>(targets.size());
  TLongJob job(std::string(kProcessJobID) + pathText, kProcessJobCaption, 0, 0, n);
  int32_t batch = kMassRecalcBatch;
  int32_t done = 0;  // targets done in the current batch
  for (int32_t i = 1; i <= n; ++i) {
    // Opens a transaction at each batch's first target. With a batch of 3 and 7 targets,
    // transactions open at 1, 4 and 7 and close at 3, 6 and 7. The second test is needed because i
    // % 1 is never 1.
    if (i % batch == 1 || batch == 1) {
      engine.BeginModify(0);
      done = 0;
    }
    try {
      const TRecalcElem& target = targets[static_cast<size_t>(i - 1)];
      TActionRecalc2 action;
      action.Object = CopyAtom(*target.Address);
      action.SetPath(target.IDA, target.Element);
      RunQuickAction(action);  // its answer is not looked at
      ++done;
    } catch (const std::exception&) {
      QuickLog(kMassRecalcError);
      if (batch > 1) {
        batch = 1;
        // With a batch of 3 and an error at target 5, done is 1 (target 4), so i drops to 3 and
        // the loop step makes it 4. Targets 4 and 5 are then repeated alone, since their shared
        // transaction ends unsuccessfully below. The batch size stays 1 to the end; a target that
        // fails alone is logged and passed over.
        i -= done + 1;  // the loop's step brings it to the batch's first target
        QuickLog(kMassRecalcOneByOne);
      }
      engine.EndModify(false);
      continue;
    }
    if (i % batch == 0 || i == n) {
      job.SetProgress(i, "");
      engine.EndModify(true);
    }
  }
  // Reached also when single targets failed or none were found; failures show up in the log only.
  return true;
}

void ApplyNewMetaRecord(TTransactionEngine& engine, PCell metadata) {
  TActionNewMeta action;
  action.SetCell(metadata);
  engine.BeginModify(0);
  try {
    // A false answer becomes an exception inside the try, so it ends the transaction the same way
    // as a raised error. The successful EndModify stands outside, so an error there does not lead
    // to a second EndModify.
    if (!RunQuickAction(action)) RaiseKxError(kMetaActionFailed);
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
}

}  // namespace kx
