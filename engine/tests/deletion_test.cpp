// Deletion, restoration and destruction with the reference triggers, and the trash of deleted objects.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data_engine.h"
#include "engine/dobj_trash.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_declaration.h"
#include "engine/tests/view_session.h"
#include "engine/transact_error.h"
#include "engine/transaction.h"
#include "engine/transaction_engine.h"
#include "foundation/startup.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/func_manager.h"
#include "objmodel/obj_headers.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

// Two classes related twice:
//   40 "Левый"  : 5 "Правый" (a reference to "Правый") paired with "Правый"."Левый";
//                 6 "Правые" (a list of references to "Правый") paired with "Правый"."Хозяин"
//   41 "Правый" : 5 "Левый" (a reference to "Левый"); 6 "Хозяин" (a reference to "Левый")
inline constexpr int32_t kRelOne = 5, kRelMany = 6;

// Adds the two related classes to the declaration that the base type builds. Attributes 5 and 6
// depend on order: the inherited ones come first, then the single reference and then the list on
// "Левый", and "Левый" before "Хозяин" on "Правый". Swapping two of these calls would make kRelOne
// and kRelMany name the wrong attributes.
struct TRelDeclaration : TViewDeclaration {
  TType* Left = nullptr;
  TType* Right = nullptr;
  TRelDeclaration() {
    TDeclaration& d = *Decl;
    TTypes& types = d.Types();
    Left = AddTestType(d, "Левый"_cp, tkClass, types.GetStandardClassRoot());
    InheritAttrs(*Left, *types.GetStandardClassRoot());
    Right = AddTestType(d, "Правый"_cp, tkClass, types.GetStandardClassRoot());
    InheritAttrs(*Right, *types.GetStandardClassRoot());
    TAttr* one = AddTestAttr(*Left, "Правый"_cp, Right);
    TAttr* many = AddTestAttr(*Left, "Правые"_cp, Right);
    TAttr* back = AddTestAttr(*Right, "Левый"_cp, Left);
    TAttr* owner = AddTestAttr(*Right, "Хозяин"_cp, Left);
    // Storage is chosen after the attributes exist: the three single references are kept as
    // outside values, while the list gets an element list. AddRefHere and ListCount rely on
    // attribute 6 of "Левый" being that list.
    one->Physic = back->Physic = owner->Physic = PhysOutside;
    many->Physic = PhysElementList2Outside;
    // Each pair is linked from both ends, so either attribute leads to its partner. A pair linked
    // from one end only would behave differently depending on which object is deleted first.
    one->RelatedAttr = back;
    back->RelatedAttr = one;
    many->RelatedAttr = owner;
    owner->RelatedAttr = many;
  }
  // L and R hand out the live attribute, so a test can change a trigger after the session is built
  // and the next action meets the new value. The id must exist, since the result of GetAttr is
  // dereferenced unchecked.
  TAttr& L(int32_t ida) const { return *Left->GetAttr(ida); }
  TAttr& R(int32_t ida) const { return *Right->GetAttr(ida); }
};

// The data engine with the relation declaration over a new service, its root object made.
struct TRelSession {
  // Members are destroyed in reverse order, so the folder holding the service's data and the
  // declaration behind the metadata both outlive the engine. Keep the engine declared last.
  TempFolder tmp;
  TRelDeclaration d;
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;

  // A caller may pass its own data engine, for example one with other trash limits or one that
  // refuses a release; without it a plain TDataEngine is made. Ownership moves into the
  // transaction engine, which Data() later reads it back from.
  explicit TRelSession(TServiceKind kind = TServiceKind::Personal, std::unique_ptr<TDataEngine> data = nullptr) {
    RegisterEngineLibrary(startup);
    // The function registry is one shared instance rather than part of the session. The classes
    // are therefore registered and bound on each construction, before the engine starts, and the
    // destructor clears them again.
    TFuncManager& registry = TFuncManager::Instance();
    registry.RegisterStandardClasses();
    registry.BindClass(kFuncKindOutgoing, TOutFunc_AtomEqual::StaticClass());
    registry.BindClass(kFuncKindOutgoing, TOutFunc_ListEqual::StaticClass());
    engine = std::make_unique<TTransactionEngine>(data ? std::move(data) : std::make_unique<TDataEngine>(), nullptr, 0,
                                                  nullptr, nullptr,
                                                  MakeObjService(kind, platform::Utf8ToCp1251(tmp.Path().string())));
    engine->SetMeta(new TMetaObj(d.Decl.get(), false), true);
    engine->Start(false, false, true, false);
    // The metadata is set and the engine started first, because the creation needs both the type
    // and a running engine. This commit is the first transaction of every session, which is why
    // ReplayJournalInto begins with transaction 2.
    Modify([&] { Data().CreateDataObjectOfType(d.Types().GetSuperclassType()->IDT, kRootObjectId); });
  }
  // The engine is closed while the registered classes are still there; the registry is emptied
  // afterwards.
  ~TRelSession() {
    CloseViewEngine(engine);
    TFuncManager::Instance().Clear();
  }
  TRelSession(const TRelSession&) = delete;
  TRelSession& operator=(const TRelSession&) = delete;

  TDataEngine& Data() { return *engine->DataEngine; }
  void Modify(const std::function<void()>& work) { ModifyIn(*engine, work); }
  void Read(const std::function<void()>& work) { ReadIn(*engine, work); }

  // Runs the actions as top-level actions of one modify session and ends it with commit; answers the
  // text of the first refusal (the session then is not applied) or "".
  std::string Run(std::vector<std::unique_ptr<TOMDataAction>> actions) {
    engine->BeginModify(7);
    std::string refusal;
    try {
      // The first refusal leaves the loop, so later actions of the list do not run. With actions
      // X, Y, Z and a refusal in Y, the result is Y's text and Z is not executed.
      for (auto& action : actions) ThreadContext->ExecuteAction(*action);
    } catch (const EKxException& e) {
      // Engine texts are in code page 1251, and the answer is UTF-8. Tests therefore convert the
      // engine's message constants the same way before comparing; plain ASCII texts need no
      // conversion.
      refusal = platform::Cp1251ToUtf8(e.what());
    }
    // Reached after a refusal as well, so the session is closed on both paths. Although commit is
    // asked for, a refused session is discarded.
    engine->EndModify(true);
    return refusal;
  }
  // Makes an action that addresses the object as a whole. A test that wants a part of the object
  // extends the address in Object afterwards, as the nested destruction does.
  template <class A>
  static std::unique_ptr<TOMDataAction> On(uint32_t ido) {
    auto a = std::make_unique<A>();
    a->Object = TAtomDataAddr::CreateForObject(ido);
    return a;
  }
  std::string Delete(uint32_t ido) { return Run(Actions(On<TActionDObjDelete>(ido))); }
  std::string Restore(uint32_t ido) { return Run(Actions(On<TActionDObjRestore>(ido))); }
  std::string Destroy(uint32_t ido) { return Run(Actions(On<TActionDObjDestroy>(ido))); }
  // A vector of unique_ptr cannot be filled from a braced list, because that would copy the
  // elements, so the single action is pushed by hand.
  static std::vector<std::unique_ptr<TOMDataAction>> Actions(std::unique_ptr<TOMDataAction> a) {
    std::vector<std::unique_ptr<TOMDataAction>> v;
    v.push_back(std::move(a));
    return v;
  }

  // Inside a modify session.
  void SetRefHere(uint32_t ido, int32_t ida, uint32_t target) {
    // Element index 0 is used because the attribute holds a single value. The purge tests also
    // call this with target 0, just to have a session with a change that gets applied.
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    TAtomVal atom(TAtomDataAddr::CreateForObject(target), nullptr);
    Data().AssignValue(*object, *object->GetAttr(ida), 0, &atom, 0, nullptr);
  }
  void AddRefHere(uint32_t ido, int32_t ida, uint32_t target) {
    // The path holds only the attribute, so the object it starts from has to be made current
    // first. Without this the insertion would go to whatever object was current before.
    Data().SetCurrentObject(*TAtomDataAddr::CreateForObject(ido));
    TAtomPath path;
    path.Add(static_cast<uint32_t>(ida), 0);
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(target);
    // The data pointer and size are taken from the address object, which must stay alive until the
    // insertion returns; hence the named local instead of a temporary.
    Data().InsertListElement(path, TAtomValue::GetDataPtr(address.get()), TAtomValue::GetDataSize(address.get()),
                             nullptr, 0, 0);
  }

  // ---- reading, each in a read session ----
  uint8_t Flag(uint32_t ido, int offset) {
    // Reads the header byte at the given offset in a session of its own, so it shows the state
    // left by finished sessions. Tests inspecting a session that is still open read the object
    // directly instead.
    uint8_t value = 0;
    Read([&] {
      TObjectHeaderData header{};
      TStructValEx::CreateById(ido)->CopyHeader(header);
      value = header.Bytes[offset];
    });
    return value;
  }
  uint32_t Ref(uint32_t ido, int32_t ida) {
    uint32_t target = 0;
    Read([&] { target = ReadAttrObjectID(*TStructValEx::CreateById(ido), ida, 0); });
    return target;
  }
  int32_t ListCount(uint32_t ido, int32_t ida) {
    int32_t count = 0;
    Read([&] { count = ReadAttrListCount(*TStructValEx::CreateById(ido), ida, 0); });
    return count;
  }
  bool Hidden(uint32_t ido, int32_t ida) {
    bool hidden = false;
    // The data state is narrowed to bool: zero means a normal value and anything else counts as
    // hidden.
    Read([&] { hidden = TStructValEx::CreateById(ido)->GetDataState(ida, 0); });
    return hidden;
  }
  // The objects of first .. first + count - 1 that the store holds.
  std::vector<uint32_t> Existing(uint32_t first, int32_t count) {
    std::vector<uint32_t> out;
    Read([&] {
      for (int32_t i = 0; i < count; ++i)
        if (SessionHoldsObject(first + i)) out.push_back(first + i);
    });
    return out;
  }
  // The trash list in its order.
  std::vector<uint32_t> TrashList() {
    std::vector<uint32_t> out;
    Read([&] {
      // Reads the list straight from the root object's attribute instead of asking the trash
      // object, so it checks what was really stored. A missing value or one that is not a list
      // gives an empty result, because the loop condition tests the pointer first.
      TAttr* attr = TDObjTrash::TrashAttr();
      std::unique_ptr<TCustomVal> value = TStructValEx::CreateById(kRootObjectId)->GetAttrVal(attr->IDA, 0);
      auto* list = dynamic_cast<TListVal*>(value.get());
      for (int32_t i = 0; list && i < list->Count(); ++i) {
        list->SetPosition(i);
        out.push_back(dynamic_cast<const TAtomDataAddr*>(list->GetData())->GetObjectID());
      }
    });
    return out;
  }
};

constexpr uint32_t kA = 5000, kB = 5001, kC = 5002;

// ---- deletion by the trigger of each side ----

TEST(Deletion, EachDeletionTriggerOnASingleAndAListSide) {
  // Each row gives one trigger value for a single or a list reference, with the expected outcome.
  // Trigger 1 expects two queued deletions and trigger 2 one, yet both end with the same two
  // deleted objects. Trigger 4 differs by side: the single case clears A's own reference and keeps
  // B's, the list case keeps A's entry and clears B's.
  const struct {
    uint8_t trigger;
    bool list;
    bool cascades;       // the referenced object is deleted
    int deletionsLogged;  // cascaded deletions queued ("[SYSTEM] удалить")
    bool referenceKept;   // this side still names the referenced object
    bool partnerKept;     // the referenced object still names this one
    bool hidden;
  } cases[] = {
      {0, false, false, 0, true, true, false}, {1, false, true, 2, true, true, false},
      {2, false, true, 1, true, true, false},  {3, false, false, 0, true, true, false},
      {4, false, false, 0, false, true, false}, {5, false, false, 0, true, true, true},
      {0, true, false, 0, true, true, false},  {1, true, true, 2, true, true, false},
      {2, true, true, 1, true, true, false},   {3, true, false, 0, true, true, false},
      {4, true, false, 0, true, false, false}, {5, true, false, 0, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.trigger) + (c.list ? " list" : " single"));
    TRelSession s;
    const int32_t here = c.list ? kRelMany : kRelOne;
    const int32_t there = c.list ? kRelMany : kRelOne;
    // Both ends of the pair get the same trigger, so a cascade that reaches B applies the same
    // rule there. The change is made before any object exists.
    s.d.L(here).DelTrigger = c.trigger;
    s.d.R(there).DelTrigger = c.trigger;
    s.Modify([&] {
      s.Data().CreateDataObjectOfType(s.d.Left->IDT, kA);
      s.Data().CreateDataObjectOfType(s.d.Right->IDT, kB);
      if (c.list) {
        s.AddRefHere(kA, kRelMany, kB);
      } else {
        s.SetRefHere(kA, kRelOne, kB);
      }
      s.SetRefHere(kB, there, kA);
    });
    // Action logging is on only around the deletion, and the capture starts after the setup, so
    // the lines counted below come from this one deletion and its cascade.
    s.Data().Params().LogActions = 1;
    TLogCapture log;
    EXPECT_EQ(s.Delete(kA), "");
    s.Data().Params().LogActions = 0;
    int deletions = 0;
    for (const std::string& line : log.Get())
      if (line.find("[SYSTEM] удалить: ") != std::string::npos) ++deletions;
    EXPECT_EQ(deletions, c.deletionsLogged);
    EXPECT_EQ(s.Flag(kA, kHeaderDeletedFlag), 1);
    // A was deleted by request, so its cascade flag stays 0 even in the rows where B's own trigger
    // queues a second deletion. B carries the flag exactly when it was reached through A.
    EXPECT_EQ(s.Flag(kA, kHeaderCascadeFlag), 0);
    EXPECT_EQ(s.Flag(kB, kHeaderDeletedFlag), c.cascades ? 1 : 0);
    EXPECT_EQ(s.Flag(kB, kHeaderCascadeFlag), c.cascades ? 1 : 0);
    // The order matters too: the object deleted by request is listed before the one its cascade
    // reached.
    EXPECT_EQ(s.TrashList(), (c.cascades ? std::vector<uint32_t>{kA, kB} : std::vector<uint32_t>{kA}));
    if (c.list) {
      EXPECT_EQ(s.ListCount(kA, kRelMany), c.referenceKept ? 1 : 0);
    } else {
      EXPECT_EQ(s.Ref(kA, kRelOne), c.referenceKept ? kB : 0u);
    }
    EXPECT_EQ(s.Ref(kB, there), c.partnerKept ? kA : 0u);
    EXPECT_EQ(s.Hidden(kA, here), c.hidden);
    if (c.trigger == 5) {
      // Restoring makes the hidden references normal again.
      EXPECT_EQ(s.Restore(kA), "");
      EXPECT_FALSE(s.Hidden(kA, here));
      EXPECT_EQ(s.Flag(kA, kHeaderDeletedFlag), 0);
      EXPECT_EQ(s.TrashList(), std::vector<uint32_t>{});
    }
  }
}

// ---- restoration against the referenced object's state ----

TEST(Deletion, RestoringFollowsTheTriggerForADestroyedOrDeletedReferencedObject) {
  const std::string lackNothing = platform::Cp1251ToUtf8(std::string(kRestoreLackNothing));
  const std::string lackTrigger = platform::Cp1251ToUtf8(std::string(kRestoreLackByTrigger));
  const std::string lackRestore = platform::Cp1251ToUtf8(std::string(kRestoreLackRestore));
  const std::string deletedTrigger = platform::Cp1251ToUtf8(std::string(kRestoreDeletedByTrigger));
  // The first five rows meet a destroyed B, the others a deleted one. Trigger 2 restores A in both
  // groups but empties its reference. Trigger 3 is refused for a destroyed B, while for a deleted
  // B it brings B back as well, the one row that ends with B live.
  const struct {
    bool destroyed;  // the referenced object is destroyed, else only deleted
    uint8_t trigger;
    std::string refusal;
    uint32_t reference;   // what A names afterwards
    bool referencedLive;  // the referenced object is live afterwards
  } cases[] = {
      {true, 0, lackNothing, kB, false},  {true, 1, lackTrigger, kB, false},
      {true, 2, "", 0, false},             {true, 3, lackRestore, kB, false},
      {true, 4, "CASE OUT OF RANGE: Attr.RstrLackTrigger", kB, false},
      {false, 0, "", kB, false},           {false, 1, deletedTrigger, kB, false},
      {false, 2, "", 0, false},            {false, 3, "", kB, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.trigger) + (c.destroyed ? " destroyed" : " deleted"));
    TRelSession s;
    s.Modify([&] {
      s.Data().CreateDataObjectOfType(s.d.Left->IDT, kA);
      s.Data().CreateDataObjectOfType(s.d.Right->IDT, kB);
      s.SetRefHere(kA, kRelOne, kB);
    });
    // Each call is a session of its own, so both objects are already committed as deleted before
    // the restoring trigger is set and the restoration starts. ASSERT ends the test here, since
    // the later checks mean nothing after a failed setup.
    ASSERT_EQ(s.Delete(kA), "");
    ASSERT_EQ(c.destroyed ? s.Destroy(kB) : s.Delete(kB), "");
    (c.destroyed ? s.d.L(kRelOne).RstrLackTrgr : s.d.L(kRelOne).RstrDelTrgr) = c.trigger;
    EXPECT_EQ(s.Restore(kA), c.refusal);
    // An empty text means the restoration was applied. After a refusal the session is discarded,
    // so A must still be both deleted and listed in the trash.
    const bool restored = c.refusal.empty();
    EXPECT_EQ(s.Flag(kA, kHeaderDeletedFlag), restored ? 0 : 1);
    EXPECT_EQ(s.Flag(kA, kHeaderInTrashFlag), restored ? 0 : 1);
    EXPECT_EQ(s.Ref(kA, kRelOne), c.reference);
    // Destroyed objects carry the deleted flag as well, so this expects 1 for B in every destroyed
    // row, including the one where A is restored.
    EXPECT_EQ(s.Flag(kB, kHeaderDeletedFlag), c.referencedLive ? 0 : 1);
    EXPECT_EQ(s.Flag(kB, kHeaderDestroyedFlag), c.destroyed ? 1 : 0);
  }
}

TEST(Deletion, ADestroyedObjectIsNotRestoredAndStaysInTheTrashUntilThePurge) {
  TRelSession s;
  s.Modify([&] { s.Data().CreateDataObjectOfType(s.d.Left->IDT, kA); });
  // The object is live at this point: one destruction must set both flags and list it, with no
  // deletion before it.
  EXPECT_EQ(s.Destroy(kA), "");
  EXPECT_EQ(s.Flag(kA, kHeaderDestroyedFlag), 1);
  EXPECT_EQ(s.Flag(kA, kHeaderDeletedFlag), 1);
  EXPECT_EQ(s.TrashList(), std::vector<uint32_t>{kA});
  // Destroying again changes nothing.
  EXPECT_EQ(s.Destroy(kA), "");
  EXPECT_EQ(s.TrashList(), std::vector<uint32_t>{kA});
  EXPECT_EQ(s.Restore(kA), platform::Cp1251ToUtf8(std::string(kRestoreDestroyed)));
  EXPECT_EQ(s.Flag(kA, kHeaderDeletedFlag), 1);
  // A deleted object destroyed later stays listed as well.
  s.Modify([&] { s.Data().CreateDataObjectOfType(s.d.Left->IDT, kB); });
  ASSERT_EQ(s.Delete(kB), "");
  EXPECT_EQ(s.Destroy(kB), "");
  // Entries keep the order in which they arrived, and B appears once although it was first deleted
  // and then destroyed.
  EXPECT_EQ(s.TrashList(), (std::vector<uint32_t>{kA, kB}));
  EXPECT_EQ(s.Flag(kB, kHeaderDestroyedFlag), 1);
}

TEST(Deletion, ARefusalInACascadeDropsTheRestAndDiscardsTheSession) {
  TRelSession s;
  // Deleting A cascades along both of its attributes, to B through 5 and to C through 6. B names A
  // through its own attribute 6, whose trigger is invalid, so the deletion of B fails while that
  // of C is still waiting.
  s.d.L(kRelOne).DelTrigger = 1;
  s.d.L(kRelMany).DelTrigger = 1;
  s.d.R(kRelMany).DelTrigger = 6;  // out of range: the cascade into B fails
  s.Modify([&] {
    s.Data().CreateDataObjectOfType(s.d.Left->IDT, kA);
    s.Data().CreateDataObjectOfType(s.d.Right->IDT, kB);
    s.Data().CreateDataObjectOfType(s.d.Right->IDT, kC);
    s.SetRefHere(kA, kRelOne, kB);
    s.SetRefHere(kB, kRelMany, kA);
    s.AddRefHere(kA, kRelMany, kC);
  });
  // The session is opened by hand instead of through Run, because the checks after the refusal
  // look at the state before the session ends.
  s.engine->BeginModify(7);
  auto del = TRelSession::On<TActionDObjDelete>(kA);
  try {
    ThreadContext->ExecuteAction(*del);
    ADD_FAILURE() << "no refusal";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), "CASE OUT OF RANGE: Attr.DelTrigger");
  }
  // The deletion of C, queued after the failed one, never ran.
  EXPECT_FALSE(TStructValEx::CreateById(kC)->IsDeleted());
  // The refusal must also unwind the action stack; a depth above 0 would leave later actions
  // running inside a failed one.
  EXPECT_EQ(ThreadContext->GetCurrentBlock()->ActionStack->GetStackDepth(), 0);
  s.engine->EndModify(true);
  // Even A, whose own deletion went through before the cascade failed, is live again: commit was
  // requested, but the refused session was discarded as a whole.
  for (uint32_t ido : {kA, kB, kC}) EXPECT_EQ(s.Flag(ido, kHeaderDeletedFlag), 0) << ido;
  EXPECT_EQ(s.TrashList(), std::vector<uint32_t>{});
  // Destroying a nested object is refused.
  s.Modify([&] { s.Data().CreateDataObjectOfType(s.d.Doc->IDT, 6000); });
  auto embedded = TRelSession::On<TActionDObjDestroy>(6000);
  // The added step makes the address point at the object embedded in 6000 instead of 6000 itself,
  // which is what gets refused.
  static_cast<TActionDObjDestroy&>(*embedded).Object->Add(kDocAddress, 0);
  EXPECT_EQ(s.Run(TRelSession::Actions(std::move(embedded))),
            platform::Cp1251ToUtf8(std::string(kDestroyNested)));
}

// Both engines over enterprise services: what the first commits, the second gets by replaying its journal.
// Applies every record of the first engine's journal after the root's creation to the second engine, as
// the journal re-execution does; answers the number of records applied.
int ReplayJournalInto(TRelSession& first, TRelSession& second) {
  TCustomObjService& journal = *first.engine->ObjService;
  std::unique_ptr<TJournalCursor> cursor = journal.OpenJournalCursor();
  const uint32_t last = journal.GetLastTransactionID();
  int replayed = 0;
  // Transaction 1 made the root, and the second session made its own in its constructor, so it is
  // skipped. If the last id is 3, records 2 and 3 are applied and the answer is 2.
  for (uint32_t id = 2; id <= last; ++id) {
    TObjectPtr owned(cursor->LoadTransaction(id));
    // The record is either handed over by the load, and then freed through owned, or left in the
    // cursor, where it is just borrowed.
    const TCell* record = owned ? owned.get() : cursor->CurrentRecord();
    if (!record) ADD_FAILURE() << "no record " << id;
    // ADD_FAILURE records the failure but does not stop the function, so the loop is left
    // explicitly before the null record would be copied.
    if (!record) break;
    // The second engine works on its own copy, independent of the first engine's cursor.
    // ReexecRecord points at that copy, so it is reset before the copy dies at the end of the
    // pass.
    TObjectPtr copy(CompactObjectCopy(record));
    second.engine->EnterReexecMode();
    second.engine->ReexecRecord = copy.get();
    second.engine->ApplyReceivedTransaction(copy.get(), false);
    second.engine->ReexecRecord = nullptr;
    second.engine->LeaveReexecMode();
    ++replayed;
  }
  return replayed;
}

TEST(Deletion, ReplayingACommittedCascadeGivesTheSameObjectsFlagsAndTrash) {
  TRelSession first(TServiceKind::Enterprise);
  TRelSession second(TServiceKind::Enterprise);
  // Each session has its own declaration, so the triggers must be set in both for the two engines
  // to work under the same rules.
  for (TRelSession* s : {&first, &second}) {
    s->d.L(kRelOne).DelTrigger = 1;
    s->d.R(kRelOne).DelTrigger = 1;
    s->d.L(kRelMany).DelTrigger = 5;
  }
  // All setup actions run in one session and the deletion in another, so at least two records
  // follow the root's. Object creations come first because the later writes name those objects.
  std::vector<std::unique_ptr<TOMDataAction>> setup;
  setup.push_back(view_actions::CreateAction(*first.d.Left, kA));
  setup.push_back(view_actions::CreateAction(*first.d.Right, kB));
  setup.push_back(view_actions::CreateAction(*first.d.Right, kC));
  std::unique_ptr<TAtomDataAddr> a = TAtomDataAddr::CreateForObject(kA);
  std::unique_ptr<TAtomDataAddr> b = TAtomDataAddr::CreateForObject(kB);
  std::unique_ptr<TAtomDataAddr> c = TAtomDataAddr::CreateForObject(kC);
  setup.push_back(view_actions::SetAction(kA, kRelOne, b.get()));
  setup.push_back(view_actions::SetAction(kB, kRelOne, a.get()));
  for (auto& action : view_actions::ListActions<TActionListInsert>(kA, kRelMany, nullptr, *c))
    setup.push_back(std::move(action));
  ASSERT_EQ(first.Run(std::move(setup)), "");
  ASSERT_EQ(first.Delete(kA), "");
  ASSERT_EQ(first.TrashList(), (std::vector<uint32_t>{kA, kB}));
  EXPECT_GE(ReplayJournalInto(first, second), 2);
  // Both engines are held to the same values. B is cascaded through attribute 5, while C, reached
  // through the list with trigger 5, stays live and its entry in A is hidden.
  for (TRelSession* s : {&first, &second}) {
    EXPECT_EQ(s->TrashList(), (std::vector<uint32_t>{kA, kB}));
    EXPECT_EQ(s->Flag(kB, kHeaderCascadeFlag), 1);
    EXPECT_EQ(s->Flag(kA, kHeaderInTrashFlag), 1);
    EXPECT_EQ(s->Flag(kC, kHeaderDeletedFlag), 0);
    EXPECT_TRUE(s->Hidden(kA, kRelMany));
    EXPECT_EQ(s->Ref(kA, kRelOne), kB);
  }
}

// ---- nested actions in the journal record ----

// Links its object (a "Левый") and the next one (a "Правый") both ways: it runs the two writes
// unrecorded and keeps them in its own nested list, and it runs a third write (the next object's owner)
// that records itself into the list the engine records into. A replay runs the nested list, so the
// action itself does nothing then.
class TLinkPairAction : public TCellFieldsAction {
  KX_CLASS(TLinkPairAction, TCellFieldsAction)
 public:
  void Execute() override {
    // Without this return a replay would perform the writes twice: once from the nested list and
    // once from here.
    if (ThreadContext->ReexecMode) return;
    std::unique_ptr<TAtomDataAddr> self = TAtomDataAddr::CreateForObject(Object);
    std::unique_ptr<TAtomDataAddr> next = TAtomDataAddr::CreateForObject(Object + 1);
    // For Object 5000 the writes are 5000.5 = 5001 and 5001.5 = 5000, and the third one below is
    // 5001.6 = 5000. The caller must have created both neighbouring objects beforehand.
    std::unique_ptr<TOMDataAction> writes[] = {view_actions::SetAction(Object, kRelOne, next.get()),
                                               view_actions::SetAction(Object + 1, kRelOne, self.get())};
    for (std::unique_ptr<TOMDataAction>& write : writes) {
      // Mode 0 runs the write without recording it; adding it to the nested list is what brings it
      // into the journal. The order matters, as the pointer is empty after the move.
      SessionDataEngine().RunAction(*write, 0);
      GetNestedList().AddAction(std::move(write));
    }
    std::unique_ptr<TOMDataAction> owner = view_actions::SetAction(Object + 1, kRelMany, self.get());
    SessionDataEngine().RunAction(*owner, kRecordIntoAction);
  }
};

// Every stored value of the objects, as text, with the objects' header flags.
std::vector<std::string> ObjectsText(TRelSession& s, std::initializer_list<uint32_t> objects) {
  std::vector<std::string> out;
  s.Read([&] {
    for (uint32_t ido : objects) {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
      TObjectHeaderData header{};
      object->CopyHeader(header);
      out.push_back(std::to_string(ido) + " flags " + std::to_string(header.Bytes[kHeaderDeletedFlag]) +
                    std::to_string(header.Bytes[kHeaderInTrashFlag]));
      // NextAttr advances the pointer it is given and returns false after the last attribute;
      // starting from null yields the first one.
      for (TAttr* attr = nullptr; object->Type->NextAttr(attr);) {
        std::unique_ptr<TCustomVal> value = object->GetAttrVal(attr->IDA, 0);
        std::string text = TCustomVal::GetText(value.get());
        // A list is spelled out as its object ids, for example "5000.6 = list 5002", so two lists
        // compare equal only with the same entries in the same order. The elements are taken to be
        // object addresses.
        if (auto* list = dynamic_cast<TListVal*>(value.get())) {
          text = "list";
          for (int32_t i = 0; i < list->Count(); ++i) {
            list->SetPosition(i);
            text += " " + std::to_string(dynamic_cast<const TAtomDataAddr*>(list->GetData())->GetObjectID());
          }
        }
        out.push_back(std::to_string(ido) + "." + std::to_string(attr->IDA) + " = " + text);
      }
    }
  });
  return out;
}

TEST(ActionRecord, AnActionsOwnNestedActionsReachTheJournalAndAReplayRepeatsThem) {
  TRelSession first;
  TRelSession second;
  RegisterTestActionClasses({&TLinkPairAction::StaticClass()});
  std::vector<std::unique_ptr<TOMDataAction>> actions;
  actions.push_back(view_actions::CreateAction(*first.d.Left, kA));
  actions.push_back(view_actions::CreateAction(*first.d.Right, kB));
  auto link = std::make_unique<TLinkPairAction>();
  link->Object = kA;
  actions.push_back(std::move(link));
  ASSERT_EQ(first.Run(std::move(actions)), "");
  ASSERT_EQ(first.Ref(kA, kRelOne), kB);
  ASSERT_EQ(first.Ref(kB, kRelOne), kA);
  // Creations and link ran in a single session, so exactly one record follows the root's.
  EXPECT_EQ(ReplayJournalInto(first, second), 1);
  const std::vector<std::string> made = ObjectsText(first, {kA, kB});
  EXPECT_EQ(ObjectsText(second, {kA, kB}), made);
  EXPECT_EQ(second.Ref(kB, kRelOne), kA);
}

// ---- the trash ----

// Deletes `count` new objects in one session (the purge after it runs when due).
void FillTrash(TRelSession& s, uint32_t first, int32_t count) {
  s.Modify([&] {
    for (int32_t i = 0; i < count; ++i) s.Data().CreateDataObjectOfType(s.d.Left->IDT, first + i);
  });
  // Deleting in ascending order puts the lowest id at the head of the trash list, which the purge
  // tests rely on when they compute which entries went. The objects are committed by the session
  // before.
  s.Modify([&] {
    for (int32_t i = 0; i < count; ++i) s.Data().DeleteObject(*TAtomDataAddr::CreateForObject(first + i));
  });
}

std::string PurgeLine(int32_t sent, int32_t left) {
  return "omDObjTrash: " + platform::Cp1251ToUtf8(Format(kTrashPurgedFmt, {sent, left}));
}

std::vector<std::string> TrashLines(const TLogCapture& log) {
  std::vector<std::string> out;
  for (const std::string& line : log.Get())
    if (line.rfind("omDObjTrash: ", 0) == 0) out.push_back(line);
  return out;
}

TEST(Trash, ThePurgeAfterAnAppliedSessionKeepsTheMinimumAndSendsAtMostTheCap) {
  // At 1200 entries, 200 above the 1000 that are kept, nothing is sent yet. At 1201 the whole
  // excess of 201 goes. At 3000 the excess is 2000, but one purge sends at most 1000, so 2000
  // entries stay.
  const struct {
    int32_t entries;
    std::vector<std::string> lines;
    size_t left;
  } cases[] = {
      {1200, {}, 1200},
      {1201, {PurgeLine(201, 1000)}, 1000},
      {3000, {PurgeLine(1000, 2000)}, 2000},
  };
  for (const TServiceKind kind : {TServiceKind::Personal, TServiceKind::Enterprise})
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + (kind == TServiceKind::Personal ? " personal" : " enterprise"));
    TRelSession s(kind);
    s.engine->Params->PurgeTrash = 1;
    TLogCapture log;
    FillTrash(s, 10000, c.entries);
    EXPECT_EQ(TrashLines(log), c.lines);
    // The purge takes entries from the head. For 1201 entries with 1000 left, the first remaining
    // id must be 10000 + 1201 - 1000 = 10201.
    const std::vector<uint32_t> left = s.TrashList();
    ASSERT_EQ(left.size(), c.left);
    // Every object the purge did not release is still listed: none is left out of the list (the
    // personal store keeps released records readable).
    if (kind == TServiceKind::Enterprise) {
      EXPECT_EQ(s.Existing(10000, c.entries), left);
    }
    // The first entries of the list went: the purged objects' headers went with them.
    EXPECT_EQ(left.front(), static_cast<uint32_t>(10000 + c.entries - static_cast<int32_t>(c.left)));
    if (c.entries == 3000) {
      // The next applied session purges again.
      s.Modify([&] { s.SetRefHere(10000 + 2999, kRelOne, 0); });
      // The second purge finds 2000 entries, 1000 above the minimum, and sends them all. The log
      // capture is still running, so the line of the first purge is expected again before the new
      // one.
      EXPECT_EQ(TrashLines(log), (std::vector<std::string>{PurgeLine(1000, 2000), PurgeLine(1000, 1000)}));
      EXPECT_EQ(s.TrashList().size(), 1000u);
    }
  }
}

TEST(Trash, DeletedObjectsLeftOutOfTheListAreReleasedAndListedOnesKept) {
  TRelSession s(TServiceKind::Enterprise);
  FillTrash(s, 7000, 5);
  // Entries dropped without a release, as an older purge did: the objects still say they are listed.
  s.Modify([&] {
    EXPECT_TRUE(s.Data().Trash().Forget(7000));
    EXPECT_TRUE(s.Data().Trash().Forget(7003));
  });
  ASSERT_EQ(s.Existing(7000, 5), (std::vector<uint32_t>{7000, 7001, 7002, 7003, 7004}));
  TLogCapture log;
  // Starts at -1 so that a call that did not happen cannot pass for a count of 0.
  int32_t released = -1;
  s.Modify([&] { released = s.Data().Trash().ReleaseOrphans(); });
  // Objects 7000 and 7003 still carry the in-trash flag but have no entry, so exactly these two
  // count as orphans. The three listed ones must survive, in their old order.
  EXPECT_EQ(released, 2);
  EXPECT_EQ(s.Existing(7000, 5), (std::vector<uint32_t>{7001, 7002, 7004}));
  EXPECT_EQ(s.TrashList(), (std::vector<uint32_t>{7001, 7002, 7004}));
  EXPECT_EQ(TrashLines(log), std::vector<std::string>{"omDObjTrash: " + platform::Cp1251ToUtf8(Format(kTrashOrphansFmt, {2}))});
}

TEST(Trash, NestedOpeningKeepsOneViewAndWritesANewListAtTheOutermostClose) {
  TRelSession s;
  s.Modify([&] { s.Data().CreateDataObjectOfType(s.d.Left->IDT, kA); });
  s.Modify([&] {
    TDObjTrash& trash = s.Data().Trash();
    const int32_t ida = TDObjTrash::TrashAttr()->IDA;
    // Reads the list id from the root object afresh at each call, so it shows what has been
    // written there so far and not the trash's open view. An id of 0 means no list was written
    // yet.
    auto rootListId = [&] {
      std::unique_ptr<TCustomVal> v = TStructValEx::CreateById(kRootObjectId)->GetAttrVal(ida, 0);
      return dynamic_cast<TOuterListVal&>(*v).GetListId();
    };
    EXPECT_EQ(rootListId(), 0u);
    trash.Open();
    trash.Open();
    std::unique_ptr<TStructValEx> a = TStructValEx::CreateById(kA);
    // The flag is set by hand because Add refuses a live object; a real deletion would go through
    // the trash by itself and disturb the depth being tested.
    a->GetHeader()[kHeaderDeletedFlag] = 1;
    trash.Add(*a);  // opens and closes a third time around itself
    EXPECT_EQ(trash.Count(), 1);
    trash.Close();
    // One of the two openings is still in effect, so the entry exists in the open view but the
    // root has not been given a list. Only the close that brings the depth to 0 writes it.
    EXPECT_EQ(rootListId(), 0u);
    EXPECT_EQ(trash.Count(), 1);
    trash.Close();
    EXPECT_NE(rootListId(), 0u);
    // Counting needs an open view. ADD_FAILURE is reached only if the call does not throw, which
    // catches a missing refusal.
    try {
      trash.Count();
      ADD_FAILURE() << "counted while closed";
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), kTrashClosedAccess);
    }
    try {
      trash.Close();
      ADD_FAILURE() << "closed below open";
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), kTrashCloseWithoutOpen);
    }
  });
  EXPECT_EQ(s.TrashList(), std::vector<uint32_t>{kA});
  EXPECT_EQ(s.Flag(kA, kHeaderInTrashFlag), 1);
}

TEST(Trash, RefusalsChangeNothing) {
  TRelSession s;
  s.Modify([&] {
    s.Data().CreateDataObjectOfType(s.d.Left->IDT, kA);
    s.Data().CreateDataObjectOfType(s.d.Left->IDT, kB);
    s.Data().CreateDataObjectOfType(s.d.Doc->IDT, 6000);
  });
  s.Modify([&] {
    TDObjTrash& trash = s.Data().Trash();
    std::unique_ptr<TStructValEx> a = TStructValEx::CreateById(kA);
    std::unique_ptr<TStructValEx> b = TStructValEx::CreateById(kB);
    std::unique_ptr<TStructValEx> nested = TStructValEx::CreateById(6000);
    // Moves the value from object 6000 to the object embedded in it, giving Add a nested object to
    // refuse.
    nested->StepInto(kDocAddress, 0);
    a->GetHeader()[kHeaderDeletedFlag] = 1;
    trash.Add(*a);
    // A is deleted and already listed, B is live and unlisted. That gives one trigger for each
    // refusal: adding a nested object, adding A twice, adding live B, and removing B, which has no
    // entry.
    const struct {
      const char* what;
      std::function<void()> run;
      std::string_view text;
    } cases[] = {
        {"nested", [&] { trash.Add(*nested); }, kTrashNestedObject},
        {"listed", [&] { trash.Add(*a); }, kTrashAlreadyListed},
        {"live", [&] { trash.Add(*b); }, kTrashLiveObject},
        {"missing", [&] { trash.Remove(*b); }, kTrashEntryMissing},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      try {
        c.run();
        ADD_FAILURE() << "no refusal";
      } catch (const EKxException& e) {
        EXPECT_EQ(std::string(e.what()), c.text);
      }
      // A refused call must close what it opened. A leftover depth would keep later changes in the
      // open view, since the list is written at the outermost close.
      EXPECT_EQ(trash.OpenDepth(), 0);
      EXPECT_EQ(ThreadContext->TrashCount(), 1);
    }
    EXPECT_EQ(b->GetHeader()[kHeaderInTrashFlag], 0);
  });
  EXPECT_EQ(s.TrashList(), std::vector<uint32_t>{kA});
}

TEST(Trash, ScriptsCountAndReleaseEntriesThroughTheSession) {
  TRelSession s;
  FillTrash(s, 7000, 5);
  s.engine->BeginModify(7);
  EXPECT_EQ(ThreadContext->TrashCount(), 5);
  EXPECT_EQ(ThreadContext->ReleaseTrash(2), 2);
  EXPECT_EQ(ThreadContext->TrashCount(), 3);
  EXPECT_EQ(ThreadContext->Transaction->List1->Count(), 2);  // one journaled release each
  // Asking for more than the trash holds is allowed: with 3 entries left, a request for 10
  // releases those 3 and returns 3.
  EXPECT_EQ(ThreadContext->ReleaseTrash(10), 3);
  EXPECT_EQ(ThreadContext->TrashCount(), 0);
  s.engine->EndModify(true);
  EXPECT_EQ(s.TrashList(), std::vector<uint32_t>{});
}

TEST(Trash, OnlyTheEndThatAppliesTheSessionPurges) {
  auto params = std::make_unique<TDataEngineParams>();
  // These limits make a purge due with just a few entries. With 3 in the trash and 1 to keep, the
  // outer end sends 2 and leaves 7002.
  params->TrashKeepMinimum = 1;
  params->TrashClearMinimum = 1;
  auto data = std::make_unique<TDataEngine>();
  data->SetParams(std::move(params));
  TRelSession s(TServiceKind::Personal, std::move(data));
  s.engine->Params->PurgeTrash = 1;
  s.Modify([&] {
    for (uint32_t ido = 7000; ido < 7003; ++ido) s.Data().CreateDataObjectOfType(s.d.Left->IDT, ido);
  });
  s.engine->BeginModify(7);
  // The inner BeginModify replaces the thread's context, so the outer one is remembered to check
  // that the inner end brings it back.
  TSessionContext* outer = ThreadContext;
  s.engine->BeginModify(7);
  TWorkAction work([&] {
    for (uint32_t ido = 7000; ido < 7003; ++ido) s.Data().DeleteObject(*TAtomDataAddr::CreateForObject(ido));
  });
  ThreadContext->ExecuteAction(work);
  s.engine->EndModify(true);  // nested: nothing applied, nothing purged
  EXPECT_EQ(ThreadContext, outer);
  EXPECT_EQ(outer->InTrashPurge, 0);
  // The inner session's deletions are visible in the outer one, and all three entries are still
  // there, so the inner end has not purged.
  EXPECT_EQ(ThreadContext->TrashCount(), 3);
  s.engine->EndModify(true);
  EXPECT_EQ(s.TrashList(), std::vector<uint32_t>{7002});
}

// A data engine whose final release of one object fails.
class TRefusingReleaseEngine : public TDataEngine {
 public:
  // The id whose release is to fail. The default 0 refuses nothing in the test, whose objects
  // start at 7000, so resetting it turns the refusal off.
  uint32_t Refused = 0;
  void RunAction(TOMDataAction& action, uint8_t recordMode) override {
    // The refusal is thrown before the base class sees the action, so nothing of that release is
    // carried out. Every other action passes through unchanged.
    if (auto* release = dynamic_cast<TDisappearObj*>(&action); release && release->IDO == Refused)
      throw ETransactError("release refused");
    TDataEngine::RunAction(action, recordMode);
  }
};

TEST(Trash, AFailedReleaseStopsThePurgeAndDiscardsOnlyThePurgeSession) {
  auto params = std::make_unique<TDataEngineParams>();
  params->TrashKeepMinimum = 1;
  params->TrashClearMinimum = 1;
  auto data = std::make_unique<TRefusingReleaseEngine>();
  data->SetParams(std::move(params));
  // Taken before the pointer is moved into the session. The move hands over ownership but leaves
  // the object where it is, so the reference stays valid as long as the session lives.
  TRefusingReleaseEngine& refusing = *data;
  refusing.Refused = 7001;
  TRelSession s(TServiceKind::Personal, std::move(data));
  s.engine->Params->PurgeTrash = 1;
  TLogCapture log;
  FillTrash(s, 7000, 4);  // a purge of 3 is due; the second release fails
  EXPECT_EQ(TrashLines(log), std::vector<std::string>{});
  // Object 7000 was released before 7001 failed, yet it is listed again, because the purge session
  // is undone as a whole. The deletions themselves were applied earlier and remain.
  EXPECT_EQ(s.TrashList(), (std::vector<uint32_t>{7000, 7001, 7002, 7003}));
  for (uint32_t ido = 7000; ido < 7004; ++ido) EXPECT_EQ(s.Flag(ido, kHeaderInTrashFlag), 1) << ido;
  // Without the refusal the next applied session purges.
  refusing.Refused = 0;
  // The change is made to 7003, the last entry, which is the one that the purge keeps: 4 entries
  // less 1 to keep gives 3 sent.
  s.Modify([&] { s.SetRefHere(7003, kRelOne, 0); });
  EXPECT_EQ(TrashLines(log), std::vector<std::string>{PurgeLine(3, 1)});
  EXPECT_EQ(s.TrashList(), std::vector<uint32_t>{7003});
}

// ---- creating over a stored object, releasing in an open state ----

TEST(Deletion, ACreationOverAStoredObjectIsRefusedOutsideReplay) {
  TRelSession s;
  s.Modify([&] {
    s.Data().CreateDataObjectOfType(s.d.Left->IDT, kA);
    s.Data().CreateDataObjectOfType(s.d.Right->IDT, kB);
    s.SetRefHere(kA, kRelOne, kB);
  });
  // The new object would even be of the other class. The check on A's reference below shows that
  // the stored object was left as it was.
  const std::string refusal = s.Run(TRelSession::Actions(view_actions::CreateAction(*s.d.Right, kA)));
  EXPECT_EQ(refusal, platform::Cp1251ToUtf8(Format(kCreateOverExistingFmt, {static_cast<int32_t>(kA)})));
  EXPECT_EQ(s.Ref(kA, kRelOne), kB);  // nothing replaced
  // Replay repeats a creation over what it finds.
  s.engine->BeginModify(7);
  // The replay mode is switched on by hand for this one action and off again before the session
  // ends, which is done without commit.
  ThreadContext->ReexecMode = 1;
  auto again = view_actions::CreateAction(*s.d.Left, kA);
  EXPECT_TRUE(ThreadContext->ExecuteAction(*again));
  ThreadContext->ReexecMode = 0;
  s.engine->EndModify(false);
}

TEST(Deletion, AnObjectReleasedInAnOpenStateIsGoneAtOnce) {
  for (TServiceKind kind : {TServiceKind::Personal, TServiceKind::Enterprise}) {
    SCOPED_TRACE(ServiceKindName(kind));
    TRelSession s(kind);
    s.Modify([&] { s.Data().CreateDataObjectOfType(s.d.Left->IDT, kA); });
    s.Modify([&] {
      EXPECT_TRUE(SessionHoldsObject(kA));
      ThreadContext->DestroyObject(kA);
      // Checked inside the session that released the object: the absence must show before any
      // commit, with either kind of store.
      EXPECT_FALSE(SessionHoldsObject(kA));
    });
    // The personal store keeps released records readable by design; the enterprise store frees them.
    if (kind == TServiceKind::Enterprise) s.Read([&] { EXPECT_FALSE(SessionHoldsObject(kA)); });
  }
}

}  // namespace
}  // namespace kx::testing
