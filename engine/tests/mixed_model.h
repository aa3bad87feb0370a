#pragma once
// The mixed crash model: sessions of the engine's crash writer ("mixed") that run every journaled
// action class of the engine but period closing (whose execution always raises) through the real
// actions and their journal fields, and what the store holds after session `last`.
//
// Objects: register 2990 (created by session 1), document 900000 - k (created by session k) and the person
// the fill-empty of session k makes for the document's "Автор" (its identifier allocated by the store,
// above every identifier used before it: the documents count down so that no later document is created
// under an identifier a person already has).
// Session k:
//   (session 1 first creates the root object 1, which holds the trash);
//   create the node pair of k, link it, delete its parent (a cascade deletes the child); from session 2
//   on restore the previous parent (the child comes back) and destroy it (both go to the trash again);
//   create D = 900000 - k; set "Номер" "N<k>"; set-value-2 (D) "Сумма" k; fill-empty (D) "Автор" (a
//   creation, a set-current and a set-value journaled before it); blink (D) "Сумма"; recalculate
//   "Адрес" and recalculate-2 (D) "Адрес" (the embedded address is initialised again); set "Проведен"
//   and clear it; set "Строки"[2] k and clear it from a scenario; late fill of D; delete and restore
//   the person; from session 2 on: set "Родитель" D(k-1), recalculate-path and clear-path (type
//   "Документ") from D(k-1) over "Дети", destroy and finally release the person of session k - 1; then
//   make the register current (session 1 creates it), insert (k, k) into "Ставки" and, from session 2 on,
//   delete (k-1, k-1); make D current again.
// Session 1 journals 25 actions, every later one 32, and the trash purge after it 2 (see below). On a base the
// data starter made (TMixedBase), the metadata transaction created the root before the first session and took
// the first action ids: session 1 then journals 24 actions, and every last id lies that many ids further on.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_declaration.h"
#include "engine/transaction_engine.h"
#include "objmodel/value_views.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx::mixed_crash {

inline constexpr uint32_t kMixedRegister = 2990;
inline uint32_t MixedDoc(uint32_t k) { return 900000 - k; }
inline constexpr int32_t kMixedLine = 2;

// The node pair of session k: a parent whose "Вниз" names its child. Their identifiers grow with k, so
// that the trash list (in address order) holds the oldest pairs first.
inline uint32_t MixedParent(uint32_t k) { return 500000 + 2 * k; }
inline uint32_t MixedChild(uint32_t k) { return 500001 + 2 * k; }
// The trash keeps 2 entries and purges above 3: every session from the second on leaves 4 (its own pair
// and the previous one, deleted again), and the purge after it releases the previous pair, one journaled
// release each. A session whose purge was lost in a kill leaves its purge to the next one, which then
// releases 4: after every purge the trash holds the last pair alone, whatever was lost before.
inline constexpr int32_t kMixedTrashKeep = 2;
inline constexpr int32_t kMixedTrashClear = 1;
inline constexpr int32_t kMixedFirstSessionActions = 25;
inline constexpr int32_t kMixedSessionActions = 32;
inline constexpr int32_t kMixedPurgeActions = 2;
inline constexpr int32_t kMixedSessionSpan = kMixedSessionActions + kMixedPurgeActions;

// The base the sessions run on: one of their own (empty; session 1 creates the root object 1), or one the
// data starter made, whose metadata transaction created the root and took the first `Offset` action ids.
struct TMixedBase {
  int32_t Offset = 0;
  bool RootMade = false;
};
inline TMixedBase MixedStartedBase(int32_t metaIds) { return TMixedBase{metaIds, true}; }

inline int32_t MixedFirstSessionActions(const TMixedBase& base) {
  return base.RootMade ? kMixedFirstSessionActions - 1 : kMixedFirstSessionActions;
}
// The last action id once session k and the purge after it are applied.
inline int32_t MixedLastIdAfterSession(uint32_t k, const TMixedBase& base = {}) {
  return base.Offset +
         (k == 0 ? 0 : MixedFirstSessionActions(base) + kMixedSessionSpan * static_cast<int32_t>(k - 1));
}
// A purge lost in a kill leaves the last id two releases short; the next applied session's purge makes
// up for it. The session of a last id, counting lost purges (at most 16 in a row) as not made up yet.
inline uint32_t MixedSessionOfLastId(int32_t lastId, const TMixedBase& base = {}) {
  const int32_t own = lastId - base.Offset;
  const int32_t first = MixedFirstSessionActions(base);
  if (own < first) return 0;
  return 1 + static_cast<uint32_t>((own - first + kMixedSessionActions) / kMixedSessionSpan);
}
// How many purges at the end were lost: the last id lies that many releases pairs short of session k's
// boundary (a purge follows from the second session on); -1 when it is no such point.
inline int32_t MixedPurgesLost(uint32_t k, int32_t lastId, const TMixedBase& base = {}) {
  const int32_t shortBy = MixedLastIdAfterSession(k, base) - lastId;
  if (shortBy < 0 || shortBy % kMixedPurgeActions != 0) return -1;
  const int32_t lost = shortBy / kMixedPurgeActions;
  return lost <= static_cast<int32_t>(k) - 1 || lost == 0 ? lost : -1;
}

// The model's triggers (the writer and the checker, which replays, wire the same declaration): deleting
// a node deletes the node its "Вниз" names, carrying itself; restoring it restores that node.
inline void WireMixedModel(testing::TViewDeclaration& d) {
  TAttr* down = d.Node->GetAttr(testing::kNodeDown);
  down->DelTrigger = 2;
  down->RstrDelTrgr = 3;
}

// The trash settings of the writer: the purge after every applied session, small minimums.
inline void ConfigureMixedTrash(TTransactionEngine& engine) {
  auto params = std::make_unique<TDataEngineParams>();
  params->TrashKeepMinimum = kMixedTrashKeep;
  params->TrashClearMinimum = kMixedTrashClear;
  engine.DataEngine->SetParams(std::move(params));
  engine.Params->PurgeTrash = 1;
}

// The same trash settings as configuration keys, for an engine the data starter builds.
inline std::string MixedTrashConfig() {
  return "[objtrash]\r\nautoclear=true\r\nkeepminimum=" + std::to_string(kMixedTrashKeep) +
         "\r\nclearminimum=" + std::to_string(kMixedTrashClear) + "\r\n";
}

// The person a document's "Автор" refers to (0: none).
inline uint32_t MixedPersonOf(uint32_t doc) {
  std::unique_ptr<TCustomVal> author = TStructValEx::CreateById(doc)->GetAttrVal(testing::kDocAuthor, 0);
  const auto* view = dynamic_cast<const TAtomVal*>(author.get());
  const auto* address = view ? dynamic_cast<const TAtomDataAddr*>(view->GetValue()) : nullptr;
  return address && !address->IsEmpty() ? address->GetObjectID() : 0;
}

namespace detail {

inline void Run(TOMDataAction& action) { ThreadContext->ExecuteAction(action); }

inline std::unique_ptr<TAtomDataAddr> Addr(uint32_t ido) { return TAtomDataAddr::CreateForObject(ido); }

inline void SetCurrent(uint32_t ido) {
  TActionDObjSetCurrent a;
  a.Object = Addr(ido);
  Run(a);
}

template <class A>
void Set(int32_t ida, int32_t element, const A& atom) {
  TActionSetAtomValue a;
  a.SetPath(ida, element);
  a.SetBytes(TAtomValue::GetDataPtr(&atom), TAtomValue::GetDataSize(&atom));
  Run(a);
}

template <class A>
void OnDoc(uint32_t doc, int32_t ida) {
  A a;
  a.Object = Addr(doc);
  a.SetPath(ida, 0);
  Run(a);
}

template <class A>
void OnObject(uint32_t ido) {
  A a;
  a.Object = Addr(ido);
  Run(a);
}

template <class A>
void AlongChildren(uint32_t doc, int32_t ida, int32_t filter) {
  A a;
  a.Object = Addr(doc);
  a.SetPath(testing::kDocChildren, 0);
  a.Path->Add(static_cast<uint32_t>(ida), 0);
  a.TypeFilter = filter;
  Run(a);
}

template <class A>
void ListChange(uint32_t k) {
  TAtomFloat key(static_cast<long double>(k)), data(static_cast<long double>(k));
  A a;
  a.SetPath(testing::kRegisterRates, 0);
  a.SetKey(TAtomValue::GetDataPtr(&key), TAtomValue::GetDataSize(&key));
  a.SetData(TAtomValue::GetDataPtr(&data), TAtomValue::GetDataSize(&data));
  Run(a);
}

}  // namespace detail

// The actions of session k, run one by one in the calling thread's modify session.
inline void RunMixedActions(const testing::TViewDeclaration& d, uint32_t k, const TMixedBase& base = {}) {
  const uint32_t doc = MixedDoc(k);
  if (k == 1 && !base.RootMade) {
    TActionCreateNewObject root;  // the root object holds the trash
    root.IDT = d.Decl->Types().GetSuperclassType()->IDT;
    root.IDO = 1;
    detail::Run(root);
  }
  for (uint32_t node : {MixedParent(k), MixedChild(k)}) {
    TActionCreateNewObject create;
    create.IDT = d.Node->IDT;
    create.IDO = node;
    detail::Run(create);
  }
  {
    std::unique_ptr<TAtomDataAddr> child = detail::Addr(MixedChild(k));
    TActionSetAtomValue2 a;
    a.Object = detail::Addr(MixedParent(k));
    a.SetPath(testing::kNodeDown, 0);
    a.SetBytes(TAtomValue::GetDataPtr(child.get()), TAtomValue::GetDataSize(child.get()));
    detail::Run(a);
  }
  detail::OnObject<TActionDObjDelete>(MixedParent(k));  // the child follows
  if (k > 1) {
    detail::OnObject<TActionDObjRestore>(MixedParent(k - 1));  // the child comes back with it
    detail::OnObject<TActionDObjDestroy>(MixedParent(k - 1));  // and goes with it again
  }
  {
    TActionCreateNewObject create;
    create.IDT = d.Doc->IDT;
    create.IDO = doc;
    detail::Run(create);
  }
  detail::Set(testing::kDocNumber, 0, TAtomString("N" + std::to_string(k)));
  {
    TAtomFloat sum(static_cast<long double>(k));
    TActionSetAtomValue2 a;
    a.Object = detail::Addr(doc);
    a.SetPath(testing::kDocSum, 0);
    a.SetBytes(TAtomValue::GetDataPtr(&sum), TAtomValue::GetDataSize(&sum));
    a.FuncNumber = 7;  // journaled, never used
    detail::Run(a);
  }
  detail::OnDoc<TActionFillEmpty>(doc, testing::kDocAuthor);
  detail::OnDoc<TActionBlinkValue>(doc, testing::kDocSum);
  {
    TActionRecalc a;
    a.SetPath(testing::kDocAddress, 0);
    detail::Run(a);
  }
  detail::OnDoc<TActionRecalc2>(doc, testing::kDocAddress);
  detail::Set(testing::kDocPosted, 0, TAtomLogic(true));
  {
    TActionClear a;
    a.SetPath(testing::kDocPosted, 0);
    detail::Run(a);
  }
  detail::Set(testing::kDocLines, kMixedLine, TAtomFloat(static_cast<long double>(k)));
  {
    TActionScenarioClear a;
    a.SetPath(testing::kDocLines, kMixedLine);
    detail::Run(a);
  }
  detail::OnObject<TActionObjReLateFill>(doc);
  const uint32_t person = MixedPersonOf(doc);
  detail::OnObject<TActionDObjDelete>(person);
  detail::OnObject<TActionDObjRestore>(person);
  if (k > 1) {
    std::unique_ptr<TAtomDataAddr> parent = detail::Addr(MixedDoc(k - 1));
    detail::Set(testing::kDocParent, 0, *parent);
    detail::AlongChildren<TActionRecalcPath>(MixedDoc(k - 1), testing::kDocSum, 0);
    detail::AlongChildren<TActionClearPath>(MixedDoc(k - 1), testing::kDocPosted, d.Doc->IDT);
    const uint32_t previous = MixedPersonOf(MixedDoc(k - 1));
    detail::OnObject<TActionDObjDestroy>(previous);
    TDisappearObj release;
    release.IDO = previous;
    detail::Run(release);
  }
  if (k == 1) {
    TActionCreateNewObject create;
    create.IDT = d.Register->IDT;
    create.IDO = kMixedRegister;
    detail::Run(create);
  } else {
    detail::SetCurrent(kMixedRegister);
  }
  detail::ListChange<TActionListInsert>(k);
  if (k > 1) detail::ListChange<TActionListDelete>(k - 1);
  detail::SetCurrent(doc);
}

// Runs session k as one modify session and commits it.
inline void RunMixedSession(TTransactionEngine& engine, const testing::TViewDeclaration& d, uint32_t k,
                            const TMixedBase& base = {}) {
  engine.BeginModify(0);
  try {
    RunMixedActions(d, k, base);
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
}

}  // namespace kx::mixed_crash
