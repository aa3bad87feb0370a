#pragma once
// Transaction actions for the tests of views and the engine's crash test (the writer
// tools/engine_crash_writer.cpp and engine/tests/engine_crash_test.cpp), under the registry's names so
// that their records replay. Creation and set-value are the data engine's own actions
// (engine/engine_actions.h: TActionCreateNewObject id 10, TActionSetAtomValue2 id 19, whose path starts
// at its object; TActionDObjSetCurrent, TActionSetAtomValue and TActionFillEmpty keep their places);
// the list actions are the engine's own too, run from the object made current before them.
//
// The crash model: session k creates document 1000 + k (the engine initialises it: its type, its own
// address, the embedded "Адрес", every other slot explicitly empty) and writes "Номер" "N<k>", "Сумма" k,
// element 1 + k mod 3 of "Строки" and the city of its embedded address; from the second session on it
// also points the new document's "Родитель" at the previous one and sets the previous document's "Сумма"
// to 10 k. Session 1 journals 5 actions, every later one 7, so committed session k ends at LastId 7 k - 2.
//
// The list crash model: one large stored list, "Ставки" of register 2000. Session 1 creates the register
// and inserts 600 elements; every later session k inserts 20 and deletes the first 5 that session k - 1
// inserted. Element i of session k has key (7919 k + 104729 i) mod 5000 (so keys repeat) and data
// 10000 k + i. The list actions work from the current object: creating the register makes it current,
// every later session makes it current first, so session 1 journals 601 actions and every later one 26.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/engine_actions.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/registry_actions.h"
#include "engine/tests/view_declaration.h"
#include "engine/transaction.h"
#include "engine/transaction_engine.h"
#include "engine/value_engine.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_actions.h"
#include "platform/byte_order.h"
#include "values/path_atoms.h"

namespace kx::view_actions {

using kx::TActionCreateNewObject;
using kx::TActionDObjSetCurrent;
using kx::TActionFillEmpty;
using kx::TActionSetAtomValue;
using kx::TActionSetAtomValue2;

using kx::TActionListDelete;
using kx::TActionListInsert;

// The other registry names are the engine's own actions.
using kx::TActionDObjDelete;
using kx::TActionDObjRestore;
using kx::TActionDObjDestroy;
using kx::TActionRecalc;
using kx::TActionPeriodClosing;
using kx::TActionNewMeta;
using kx::TActionNewScenario;
using kx::TActionClear;
using kx::TActionBlinkValue;
using kx::TActionRecalc2;
using kx::TActionRecalcPath;
using kx::TActionMetaOnNewMetaAfter;
using kx::TActionScenarioClear;
using kx::TActionObjReLateFill;
using kx::TDisappearObj;
using kx::TActionClearPath;

// Registers the 23 actions in the action-class registry (ActionClasses()) and binds the equalities the
// engine's writes run through.
inline void RegisterViewActions() {
  static const TClassList* list = KX_REGISTRY_ACTION_CLASSES();
  RegisterTransactionActions(*list);
  testing::BindEngineEqualities();
}

// ---- building actions ----

inline std::unique_ptr<TActionCreateNewObject> CreateAction(const TType& type, uint32_t ido) {
  auto a = std::make_unique<TActionCreateNewObject>();
  a->IDO = ido;
  a->IDT = type.IDT;
  return a;
}

// A set-value of the atom at (IDA, element) of the object, and one more step into an embedded value.
inline std::unique_ptr<TActionSetAtomValue2> SetAction(uint32_t ido, int32_t ida, const TAtomValue* atom,
                                                      int32_t element = 0, int32_t innerIda = 0) {
  auto a = std::make_unique<TActionSetAtomValue2>();
  a->Object = TAtomDataAddr::CreateForObject(ido);
  a->SetPath(ida, element);
  if (innerIda) a->Path->Add(static_cast<uint32_t>(innerIda), 0);
  a->SetBytes(TAtomValue::GetDataPtr(atom), TAtomValue::GetDataSize(atom));
  return a;
}

// The list actions work from the session's current object: a change of the list at (IDA) of object
// `ido` is the object made current (journaled only when it is not current already), then the action.
template <class A>
std::vector<std::unique_ptr<TCustomTransactionAction>> ListActions(uint32_t ido, int32_t ida, const TAtomValue* key,
                                                                   const TAtomValue& data) {
  std::vector<std::unique_ptr<TCustomTransactionAction>> actions;
  auto current = std::make_unique<TActionDObjSetCurrent>();
  current->Object = TAtomDataAddr::CreateForObject(ido);
  actions.push_back(std::move(current));
  auto a = std::make_unique<A>();
  a->SetPath(ida, 0);
  a->SetKey(TAtomValue::GetDataPtr(key), TAtomValue::GetDataSize(key));
  a->SetData(TAtomValue::GetDataPtr(&data), TAtomValue::GetDataSize(&data));
  actions.push_back(std::move(a));
  return actions;
}

template <class A, class Action>
void AddListActions(std::vector<std::unique_ptr<Action>>& actions, uint32_t ido, int32_t ida, const TAtomValue* key,
                    const TAtomValue& data) {
  for (auto& a : ListActions<A>(ido, ida, key, data)) actions.push_back(std::move(a));
}

// Runs the list change in the calling thread's modify session; false when an action failed.
template <class A>
bool ExecuteListActions(uint32_t ido, int32_t ida, const TAtomValue* key, const TAtomValue& data) {
  for (auto& a : ListActions<A>(ido, ida, key, data))
    if (!ThreadContext->ExecuteAction(*a)) return false;
  return true;
}

// ---- the crash model ----

inline constexpr uint32_t kFirstCrashObject = 1000;
inline uint32_t CrashObject(uint32_t session) { return kFirstCrashObject + session; }
inline int32_t LastIdAfterSession(uint32_t session) { return session == 0 ? 0 : static_cast<int32_t>(7 * session - 2); }
// The session that a LastId ends (the LastId of a session boundary).
inline uint32_t SessionOfLastId(int32_t lastId) { return lastId <= 0 ? 0 : static_cast<uint32_t>((lastId + 2) / 7); }
// The city of the embedded address that session k writes.
inline std::string CrashCity(uint32_t k) { return "C" + std::to_string(k); }
// The element of the array "Строки" that session k writes (its value is k).
inline int32_t CrashLineElement(uint32_t k) { return static_cast<int32_t>(1 + k % 3); }

// The actions of session k.
inline std::vector<std::unique_ptr<TCustomTransactionAction>> CrashSessionActions(const testing::TViewDeclaration& d,
                                                                                 uint32_t k) {
  std::vector<std::unique_ptr<TCustomTransactionAction>> actions;
  const uint32_t object = CrashObject(k);
  actions.push_back(CreateAction(*d.Doc, object));
  TAtomString number("N" + std::to_string(k));
  actions.push_back(SetAction(object, testing::kDocNumber, &number));
  TAtomFloat sum(static_cast<long double>(k));
  actions.push_back(SetAction(object, testing::kDocSum, &sum));
  TAtomFloat line(static_cast<long double>(k));
  actions.push_back(SetAction(object, testing::kDocLines, &line, CrashLineElement(k)));
  TAtomString city(CrashCity(k));
  actions.push_back(SetAction(object, testing::kDocAddress, &city, 0, testing::kAddressCity));
  if (k > 1) {
    std::unique_ptr<TAtomDataAddr> parent = TAtomDataAddr::CreateForObject(CrashObject(k - 1));
    actions.push_back(SetAction(object, testing::kDocParent, parent.get()));
    TAtomFloat previousSum(static_cast<long double>(10 * k));
    actions.push_back(SetAction(CrashObject(k - 1), testing::kDocSum, &previousSum));
  }
  return actions;
}

// Runs session k as one modify session of the calling thread and commits it.
inline void RunCrashSession(TTransactionEngine& engine, const testing::TViewDeclaration& d, uint32_t k) {
  engine.BeginModify(0);
  try {
    for (auto& action : CrashSessionActions(d, k)) ThreadContext->ExecuteAction(*action);
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
}

// What document 1000 + j holds once session `last` is committed.
struct TCrashDoc {
  std::string Number;
  long double Sum;
  uint32_t Parent;  // 0: none
};
inline TCrashDoc ExpectedCrashDoc(uint32_t j, uint32_t last) {
  return {"N" + std::to_string(j), static_cast<long double>(j < last ? 10 * (j + 1) : j), j > 1 ? CrashObject(j - 1) : 0};
}

// Records replayed by ReplayPendingJournal in this process.
inline int& ReplayedRecords() {
  static int count = 0;
  return count;
}

// Replays the service's pending journal as the journal re-execution does: the service started, every
// record applied in its own modify session in replay mode (the record journaled again by the apply),
// the replay retired and the service stopped again (the engine's start starts it).
inline bool ReplayPendingJournal(TTransactionEngine& engine, bool /*replayMeta*/) {
  TCustomObjService& service = *engine.ObjService;
  service.Start();
  if (service.IsReexecPending()) {
    engine.EnterReexecMode();
    try {
      while (service.NextReexecRecord()) {
        engine.ReexecRecord = service.GetReexecRecord();
        engine.ApplyReceivedTransaction(engine.ReexecRecord, false);
        ++ReplayedRecords();
      }
    } catch (...) {
      engine.ReexecRecord = nullptr;
      engine.LeaveReexecMode();
      throw;
    }
    engine.ReexecRecord = nullptr;
    engine.LeaveReexecMode();
    service.EndReexec();
  }
  service.Stop(TServiceStop::BeforeRestart);
  return true;
}

// ---- the list crash model ----

inline constexpr uint32_t kListRegister = 2000;
inline constexpr int32_t kFirstListSessionInserts = 600;
inline constexpr int32_t kListSessionInserts = 20;
inline constexpr int32_t kListSessionDeletes = 5;
// A later session's journaled actions: the register made current, the inserts and the deletes.
inline constexpr int32_t kListSessionActions = 1 + kListSessionInserts + kListSessionDeletes;

inline int32_t ListCrashKey(uint32_t k, int32_t i) {
  return static_cast<int32_t>((7919ull * k + 104729ull * static_cast<uint64_t>(i)) % 5000);
}
inline int32_t ListCrashData(uint32_t k, int32_t i) { return static_cast<int32_t>(10000 * k) + i; }
inline int32_t ListSessionInserts(uint32_t k) { return k == 1 ? kFirstListSessionInserts : kListSessionInserts; }
inline int32_t LastIdAfterListSession(uint32_t k) {
  return k == 0 ? 0 : 1 + kFirstListSessionInserts + static_cast<int32_t>(k - 1) * kListSessionActions;
}
inline uint32_t ListSessionOfLastId(int32_t lastId) {
  if (lastId < LastIdAfterListSession(1)) return 0;
  return 1 + static_cast<uint32_t>((lastId - LastIdAfterListSession(1)) / kListSessionActions);
}

inline std::vector<std::unique_ptr<TCustomTransactionAction>> ListCrashSessionActions(
    const testing::TViewDeclaration& d, uint32_t k) {
  std::vector<std::unique_ptr<TCustomTransactionAction>> actions;
  if (k == 1) actions.push_back(CreateAction(*d.Register, kListRegister));
  for (int32_t i = 0; i < ListSessionInserts(k); ++i) {
    TAtomFloat key(ListCrashKey(k, i)), data(ListCrashData(k, i));
    AddListActions<TActionListInsert>(actions, kListRegister, testing::kRegisterRates, &key, data);
  }
  if (k > 1)
    for (int32_t i = 0; i < kListSessionDeletes; ++i) {
      TAtomFloat key(ListCrashKey(k - 1, i)), data(ListCrashData(k - 1, i));
      AddListActions<TActionListDelete>(actions, kListRegister, testing::kRegisterRates, &key, data);
    }
  return actions;
}

inline void RunListCrashSession(TTransactionEngine& engine, const testing::TViewDeclaration& d, uint32_t k) {
  engine.BeginModify(0);
  try {
    for (auto& action : ListCrashSessionActions(d, k)) ThreadContext->ExecuteAction(*action);
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
}

// The (key, data) pairs of the list in list order once session `last` is committed: ascending keys, an
// element after the equal keys inserted before it.
inline std::vector<std::pair<int32_t, int32_t>> ExpectedCrashList(uint32_t last) {
  std::vector<std::pair<int32_t, int32_t>> list;
  for (uint32_t k = 1; k <= last; ++k) {
    for (int32_t i = 0; i < ListSessionInserts(k); ++i) {
      const int32_t key = ListCrashKey(k, i);
      auto at = list.begin();
      while (at != list.end() && at->first <= key) ++at;
      list.insert(at, {key, ListCrashData(k, i)});
    }
    if (k > 1)
      for (int32_t i = 0; i < kListSessionDeletes; ++i)
        for (auto it = list.begin(); it != list.end(); ++it)
          if (it->first == ListCrashKey(k - 1, i) && it->second == ListCrashData(k - 1, i)) {
            list.erase(it);
            break;
          }
  }
  return list;
}

}  // namespace kx::view_actions
