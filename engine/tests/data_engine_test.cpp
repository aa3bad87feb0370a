// The data engine and its modification wave over a real personal service: actions with their record
// modes and follow-ups, creation, set-value waves with domain and limit checks, the parked slot kept
// through a failed wave, state changes and the engine's own actions in the journal.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/incoming_funcs.h"
#include "engine/modify_wave.h"
#include "engine/outgoing_funcs.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/new_meta_action.h"
#include "engine/tests/registry_actions.h"
#include "engine/tests/view_session.h"
#include "engine/transact_error.h"
#include "foundation/startup.h"
#include "platform/tests/temp_folder.h"
#include "foundation/obj_container.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/hds_point.h"
#include "foundation/index_keeper.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/engine_services.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_actions.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/modifiers.h"
#include "objmodel/types.h"
#include "platform/codepage.h"

namespace kx::engine_test {

using testing::kDocAddress;
using testing::kDocNumber;
using testing::kDocParent;
using testing::kDocSum;
using testing::TViewSession;

using testing::TOutFunc_AtomEqual;
using testing::TOutFunc_ListEqual;

// A limit that refuses the number 13 (reason "несчастливое число").
class TTestUnluckyLimit : public TLimitIncomingFunc {
  KX_CLASS(TTestUnluckyLimit, TLimitIncomingFunc)
 public:
  // Returning true accepts the value. A slot being emptied has no number, so the fallback 0 is
  // compared and passes. On 13 the reason goes into ErrorText before false is returned; the engine
  // puts its own prefix before that text in the error it raises, which the refusal test compares
  // in full.
  bool CheckValue(TLimitValParams& rec) override {
    if (TAtomVal::GetValFloat(rec.Modifier->GetNewValue(), 0) != 13) return true;
    rec.ErrorText = "несчастливое число"_cp;
    return false;
  }
};

// The 23 registry names are the engine's own actions.
using kx::TActionCreateNewObject;
using kx::TActionDObjSetCurrent;
using kx::TActionFillEmpty;
using kx::TActionMetaOnNewMetaAfter;
using kx::TActionNewMeta;
using kx::TActionNewScenario;
using kx::TActionSetAtomValue;
using kx::TActionSetAtomValue2;
using kx::TActionDObjDelete;
using kx::TActionDObjRestore;
using kx::TActionDObjDestroy;
using kx::TActionListInsert;
using kx::TActionListDelete;
using kx::TActionRecalc;
using kx::TActionPeriodClosing;
using kx::TActionClear;
using kx::TActionBlinkValue;
using kx::TActionRecalc2;
using kx::TActionRecalcPath;
using kx::TActionScenarioClear;
using kx::TActionObjReLateFill;
using kx::TDisappearObj;
using kx::TActionClearPath;

// An action that runs a function (for record modes and follow-ups).
class TFnAction : public TCustomTransactionAction {
  KX_CLASS(TFnAction, TCustomTransactionAction)
 public:
  // Makes an action without a function, which Execute runs as a no-op. Tests use it where only the
  // recording of an action matters, not its effect.
  TFnAction() = default;
  // followUp sets Composite, the flag by which a queued action is kept in the list of the action
  // that queued it. optional is what IsBlock answers: a data error thrown by such an action is
  // swallowed by the engine instead of reaching the caller.
  explicit TFnAction(std::function<void()> fn, bool followUp = false, bool optional = false)
      : fn_(std::move(fn)), optional_(optional) {
    Composite = followUp ? 1 : 0;
  }
  void Execute() override {
    if (fn_) fn_();
  }
  // Takes over the function when the source is also a TFnAction; any other source leaves fn_ as it
  // was. A copied std::function still refers to the same locals its lambda captured by reference,
  // so a copy must not run after the test that made it has returned.
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override {
    TCustomTransactionAction::AssignFrom(source, deep);
    if (const auto* s = dynamic_cast<const TFnAction*>(&source)) fn_ = s->fn_;
  }
  bool IsBlock() override { return optional_; }
  void GetCaption(std::string& text) override { text = "fn"; }
  void GetKindName(std::string& text) override { text = "fn"; }
  bool RefersToObject() override { return false; }

 private:
  std::function<void()> fn_;
  bool optional_ = false;
};

// Each test gets its own session and declaration, and its helpers build actions without running
// them. The set-value helpers name a path but no object, so they act on the current object, which
// has to be set first by Create or Current in the same session.
struct DataEngine : ::testing::Test {
  TViewSession s;
  testing::TViewDeclaration& d = s.declaration;
  // The function manager is one instance for the whole process, so it is filled here for each test
  // and emptied in the destructor. Classes that a single test registers later, such as the options
  // probe, therefore do not stay for the next one. The two equality functionals are bound after
  // the standard classes are registered.
  DataEngine() {
    RegisterTransactionActions(EngineActionClassList());
    testing::RegisterTestActionClasses({&TFnAction::StaticClass(), &testing::TWorkAction::StaticClass()});
    TFuncManager& registry = TFuncManager::Instance();
    registry.RegisterStandardClasses();
    registry.BindClass(kFuncKindOutgoing, TOutFunc_AtomEqual::StaticClass());
    registry.BindClass(kFuncKindOutgoing, TOutFunc_ListEqual::StaticClass());
  }
  ~DataEngine() override { TFuncManager::Instance().Clear(); }

  TDataEngine& Engine() { return *s.engine->DataEngine; }

  // Runs the actions in one committed modify session.
  void Run(std::vector<std::unique_ptr<TCustomTransactionAction>> actions) {
    // One session holds the whole list, so a creation can be followed directly by a write to the
    // object it made. When an action throws, the session is closed with false before the error
    // goes on; otherwise the next BeginModify would find it still open. Only a list that ran to
    // its end is committed.
    s.engine->BeginModify(7);
    try {
      for (auto& a : actions) ThreadContext->ExecuteAction(*a);
    } catch (...) {
      s.engine->EndModify(false);
      throw;
    }
    s.engine->EndModify(true);
  }
  // An ido of 0 leaves the choice of identifier to the engine, which takes the next one: after a
  // creation with 700 it gives 701.
  static std::unique_ptr<TActionCreateNewObject> Create(const TType& type, uint32_t ido) {
    auto a = std::make_unique<TActionCreateNewObject>();
    a->IDT = type.IDT;
    a->IDO = ido;
    return a;
  }
  static std::unique_ptr<TActionDObjSetCurrent> Current(uint32_t ido) {
    auto a = std::make_unique<TActionDObjSetCurrent>();
    a->Object = TAtomDataAddr::CreateForObject(ido);
    return a;
  }
  // The value travels as the atom's raw bytes and carries no type of its own. SetNumber and SetRef
  // pass atoms that die when they return, so the action has to hold its own copy in Bytes. The
  // path has one step, the attribute with element 0.
  static std::unique_ptr<TActionSetAtomValue> Set(int32_t ida, const TAtomValue* atom) {
    auto a = std::make_unique<TActionSetAtomValue>();
    a->SetPath(ida, 0);
    a->SetBytes(TAtomValue::GetDataPtr(atom), TAtomValue::GetDataSize(atom));
    return a;
  }
  static std::unique_ptr<TActionSetAtomValue> SetNumber(int32_t ida, long double value) {
    TAtomFloat atom(value);
    return Set(ida, &atom);
  }
  static std::unique_ptr<TActionSetAtomValue> SetRef(int32_t ida, uint32_t ido) {
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(ido);
    return Set(ida, address.get());
  }
  std::vector<std::unique_ptr<TCustomTransactionAction>> Actions() { return {}; }

  // The number in attribute IDA of the object, read in a read session; -1 when empty.
  long double Number(uint32_t ido, int32_t ida) {
    // The answer -1 stands for an empty slot, so a test must not store -1 and check it with this.
    // It opens its own read session, so it is called after EndModify; inside a modification the
    // tests read through a view directly.
    long double value = -1;
    s.Read([&] {
      std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(ido);
      std::unique_ptr<TCustomVal> v = view->GetAttrVal(ida, 0);
      value = v && !v->IsEmpty() ? TAtomVal::GetValFloat(v.get(), -1) : -1;
    });
    return value;
  }
  uint8_t Fill(uint32_t ido, int32_t ida) {
    uint8_t fill = 0;
    s.Read([&] { fill = TStructValEx::CreateById(ido)->GetState(ida, 0); });
    return fill;
  }
};

// ---- actions ----

TEST_F(DataEngine, RecordModesPutNestedActionsIntoTheActionOrACopyIntoTheRecordingList) {
  s.engine->BeginModify(7);
  // Flags 3: the nested action recorded with flag 1 lands in the outer action's own list; the outer
  // action itself is left to its caller.
  TFnAction outer([&] { Engine().RunAction(*std::make_unique<TFnAction>(), kRecordIntoAction); });
  ASSERT_TRUE(ThreadContext->ExecuteAction(outer));
  ASSERT_EQ(outer.GetNestedCount(), 1);
  // Nested actions are numbered from 1, so with a count of 1 the only one is at 1, not at 0.
  EXPECT_NE(dynamic_cast<TFnAction*>(outer.GetNestedList().GetAction(1)), nullptr);
  EXPECT_EQ(ThreadContext->GetCurrentBlock()->RecordedActions->GetActionCount(), 0);
  // In replay nothing is recorded.
  ThreadContext->ReexecMode = 1;
  TFnAction replayed([&] { Engine().RunAction(*std::make_unique<TFnAction>(), kRecordIntoAction); });
  ASSERT_TRUE(ThreadContext->ExecuteAction(replayed));
  EXPECT_EQ(replayed.GetNestedCount(), 0);
  // The replay mode is a field of the thread's context and not of the action, so it is put back by
  // hand once the replayed action has run.
  ThreadContext->ReexecMode = 0;
  s.engine->EndModify(false);
}

// Two actions are queued by the parent, so its count is fixed at 2 when the queue starts. The
// first one adds "late" as a third entry, which lies beyond the count, and "nested" to its own
// queue, which is worked off before the parent goes on. Hence the order first, nested, second.
TEST_F(DataEngine, FollowUpsRunInQueueOrderOnlyWithinTheCountTakenWhenTheQueueStarted) {
  std::vector<std::string> runs;
  TOMDataActionList* parentQueue = nullptr;
  s.engine->BeginModify(7);
  TFnAction parent([&] {
    // The top queue belongs to the action running now. Inside the first follow-up the top is that
    // follow-up's own queue, so the parent's has to be noted here to be reachable from there.
    parentQueue = ThreadContext->GetCurrentBlock()->ActionStack->TopFollowUps();
    Engine().QueueAction(std::make_unique<TFnAction>(
        [&] {
          runs.push_back("first");
          // Into the parent's queue while it runs: outside the count, never run.
          parentQueue->AddAction(std::make_unique<TFnAction>([&] { runs.push_back("late"); }));
          // Into its own queue: runs after it.
          Engine().QueueAction(std::make_unique<TFnAction>([&] { runs.push_back("nested"); }, true));
        },
        true));
    Engine().QueueAction(std::make_unique<TFnAction>([&] { runs.push_back("second"); }));
  });
  ASSERT_TRUE(ThreadContext->ExecuteAction(parent));
  EXPECT_EQ(runs, (std::vector<std::string>{"first", "nested", "second"}));
  // The follow-up flagged for recording is kept in the parent's list with its own recorded follow-up.
  ASSERT_EQ(parent.GetNestedCount(), 1);
  // The second follow-up ran too but was queued without the flag, so it adds nothing to the
  // parent's list. The nested one is found one level down, under the first, because that is the
  // action that queued it.
  EXPECT_EQ(parent.GetNestedList().GetAction(1)->GetNestedCount(), 1);
  s.engine->EndModify(false);
}

// The optional action writes 5 and then throws, so there is something to undo. The outer action
// must finish normally, record nothing of the failed one, and leave the sum empty.
TEST_F(DataEngine, AnOptionalActionsFailureIsSwallowedAndLeavesNothingOfIt) {
  // A vector of unique_ptr cannot be built from a braced list, because the elements of an
  // initializer list can only be copied. It is therefore filled in a lambda that is called at
  // once.
  Run([&] {
    std::vector<std::unique_ptr<TCustomTransactionAction>> a;
    a.push_back(Create(*d.Doc, 500));
    return a;
  }());
  s.engine->BeginModify(7);
  auto optional = std::make_unique<TFnAction>(
      [&] {
        // The write comes before the throw on purpose: an action that failed without having
        // changed anything would not show whether its changes are taken back.
        ThreadContext->ExecuteAction(*SetNumber(kDocSum, 5));
        throw ETransactError("refused");
      },
      false, true);
  TFnAction outer([&] { Engine().RunAction(*optional, kRecordIntoAction); });
  // The write inside the optional action names no object. Document 500 was created in an earlier
  // session, so it is made current here before the action runs.
  ThreadContext->SetCurrentObject(TStructValEx::CreateById(500));
  EXPECT_NO_THROW(ThreadContext->ExecuteAction(outer));
  EXPECT_EQ(outer.GetNestedCount(), 0);
  // The session is committed, not rolled back: a rollback would remove a write left over from the
  // failed action and hide it from the check below.
  s.engine->EndModify(true);
  EXPECT_EQ(Number(500, kDocSum), -1);
}

TEST_F(DataEngine, ANonDataErrorIsLoggedWithTheCurrentObject) {
  // The document is created in the same session so that there is a current object for the log to
  // name. The failing action raises a plain EKxException, not a transaction error, and the error
  // still reaches the caller after it has been logged.
  s.engine->BeginModify(7);
  ThreadContext->ExecuteAction(*Create(*d.Doc, 600));
  // Capturing starts after the creation, so the lines searched below come from the failing action
  // and not from what went before.
  testing::TLogCapture log;
  TFnAction failing([] { RaiseKxError("boom"); });
  EXPECT_THROW(ThreadContext->ExecuteAction(failing), EKxException);
  // The format and the type's name are in code page 1251 while captured lines are UTF-8, so the
  // expected text is converted before the search. It is looked for inside the lines, since a line
  // may hold more around it.
  const std::string expected =
      platform::Cp1251ToUtf8(Format(kCurrentObjectFmt, {ThreadContext->GetCurrentObject()->GetAddrText(), d.Doc->name}));
  bool found = false;
  for (const std::string& line : log.Get()) found = found || line.find(expected) != std::string::npos;
  EXPECT_TRUE(found);
  s.engine->EndModify(false);
}

// ---- creation ----

TEST_F(DataEngine, CreationFillsTypeSuperclassObjectAndTheEmbeddedStructure) {
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 700));
  // Identifier 0 asks the engine to choose. This creation has to follow the one with 700, because
  // the last check expects 701.
  a.push_back(Create(*d.Doc, 0));
  Run(std::move(a));
  s.Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(700);
    EXPECT_EQ(TAtomVal::GetValFloat(doc->GetAttrVal(kIdaType, 0).get(), 0), d.Doc->IDT);
    EXPECT_EQ(doc->GetAttrVal(3, 0)->GetText(), doc->GetAddrText());
    TAttr* super = d.Doc->GetSuperObjectAttr();
    ASSERT_NE(super, nullptr);
    std::unique_ptr<TCustomVal> root = doc->GetAttrVal(super->IDA, 0);
    // Two steps with different failures: the cast to a reference throws when the view is not an
    // atom at all, while the cast to a pointer gives null when the atom is not an address, which
    // the assertion then reports.
    auto* address = dynamic_cast<TAtomDataAddr*>(dynamic_cast<TAtomVal&>(*root).GetValue());
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->GetObjectID(), kRootObjectId);
    // The embedded address is there with its own type.
    EXPECT_EQ(doc->GetState(kDocAddress, 0), kFillValue);
    // Stepping into the embedded attribute gives a view of the structure inside the document, and
    // its type is the attribute's own type rather than the document's.
    std::unique_ptr<TStructValEx> embedded = doc->StepCopy(kDocAddress, 0);
    EXPECT_EQ(embedded->Type, d.Address);
    // Slots without initialisation are explicitly empty.
    EXPECT_EQ(doc->GetState(kDocSum, 0), kFillEmpty);
    // No identifier given: the next one after 700.
    EXPECT_TRUE(TStructValEx::CreateById(701)->Type == d.Doc);
  });
}

// A class embedding itself (through the embedded address) is refused with a clear error at the depth
// bound instead of recursing until the stack runs out; nothing of the failed creation is committed.
TEST_F(DataEngine, AClassEmbeddingItselfIsRefusedAtTheDepthBound) {
  // The address type gets an attribute of its own type, held in place. A document embeds an
  // address, so creating one would need an address in an address without end. Creation has to stop
  // at its bound and raise an error that can be caught.
  testing::AddTestAttr(*d.Address, "Вложенный"_cp, d.Address)->Physic = PhysSimple;
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 800));
  try {
    Run(std::move(a));
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the known text and lets details follow it.
    EXPECT_EQ(std::string(e.what()).rfind(std::string(kEmbeddedTooDeep), 0), 0u) << e.what();
  }
  // Opening a view of an identifier that has no object throws, which shows that the document
  // itself was not left behind by the failed run.
  s.Read([&] { EXPECT_THROW(TStructValEx::CreateById(800), EKxException); });
}

// The statistics: objects created (in total and of the type), actions executed and the modifications
// begun and applied on an attribute grow only while statistics are on, and reset to 0.
TEST_F(DataEngine, StatisticsCountOnlyWhileOnAndReset) {
  TAttr& sum = *d.Doc->GetAttr(kDocSum);
  // Building the session may already have counted something on the declaration and the engine, so
  // both sets of counters start from 0 here. They are reset separately because the type's and
  // attribute's counters lie in the declaration, not in the engine.
  TDataEngine::ResetDeclarationCounters(*d.Decl);
  Engine().ResetCounters();
  // Each call needs an identifier of its own, because the documents of earlier calls are committed
  // and stay in the base.
  auto runOnce = [&](uint32_t ido) {
    std::vector<std::unique_ptr<TCustomTransactionAction>> a;
    a.push_back(Create(*d.Doc, ido));
    a.push_back(SetNumber(kDocSum, 5));
    Run(std::move(a));
  };
  runOnce(600);
  const uint32_t objects = Engine().ObjectCount, actions = Engine().ActionCount;
  EXPECT_EQ(objects, 1u);  // the document (its embedded address lives inside it)
  // A lower bound only: the two actions of the list are certain, while the engine may run more of
  // its own during a creation.
  EXPECT_GE(actions, 2u);
  EXPECT_EQ(TDataEngine::TypeObjectsCreated(*d.Doc), 1u);
  EXPECT_GE(sum.RunTimeA, 1);
  EXPECT_GE(sum.RunTimeB, 1);
  const int32_t begun = sum.RunTimeA, applied = sum.RunTimeB;

  // The switch is set on the class, not on one engine, so it goes back on right after the run. The
  // test of dynamic attributes reads these same counters and would see no growth if they stayed
  // off.
  TDataEngine::SetStatisticsOn(false);
  runOnce(601);
  TDataEngine::SetStatisticsOn(true);
  EXPECT_EQ(Engine().ObjectCount, objects);
  EXPECT_EQ(Engine().ActionCount, actions);
  EXPECT_EQ(TDataEngine::TypeObjectsCreated(*d.Doc), 1u);
  EXPECT_EQ(sum.RunTimeA, begun);
  EXPECT_EQ(sum.RunTimeB, applied);

  runOnce(602);
  // Three documents exist now, but 601 was created while counting was off. The total is therefore
  // 1 + 1 = 2, twice the first figure.
  EXPECT_EQ(Engine().ObjectCount, 2 * objects);
  EXPECT_EQ(TDataEngine::TypeObjectsCreated(*d.Doc), 2u);

  Engine().ResetCounters();
  TDataEngine::ResetDeclarationCounters(*d.Decl);
  EXPECT_EQ(Engine().ObjectCount, 0u);
  EXPECT_EQ(Engine().ActionCount, 0u);
  EXPECT_EQ(TDataEngine::TypeObjectsCreated(*d.Doc), 0u);
  EXPECT_EQ(sum.RunTimeA, 0);
  EXPECT_EQ(sum.RunTimeB, 0);
}

// ---- the wave ----

TEST_F(DataEngine, SetValueWavesStoreAndReportChanges) {
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 800));
  a.push_back(SetNumber(kDocSum, 5));
  Run(std::move(a));
  EXPECT_EQ(Number(800, kDocSum), 5);
  struct Case {
    long double value;
    bool changed;
  } cases[] = {{5, false}, {6, true}, {6, false}};
  // Each case is committed, so the next one starts from its value. From a stored 5, writing 5
  // changes nothing, writing 6 is a change, and writing 6 again is none. A write without effect
  // marks its action as not to be journaled, which is how the action reports it.
  for (const Case& c : cases) {
    s.engine->BeginModify(7);
    ThreadContext->ExecuteAction(*Current(800));
    auto set = SetNumber(kDocSum, c.value);
    ThreadContext->ExecuteAction(*set);
    EXPECT_EQ(set->NotJournaled == 0, c.changed) << static_cast<double>(c.value);
    s.engine->EndModify(true);
    EXPECT_EQ(Number(800, kDocSum), c.value);
  }
}

TEST_F(DataEngine, TheDomainOfAReferenceRefusesWithItsCode) {
  // The first write, 900 to 901, passes because both are documents and no lists are set. Each case
  // then gives one reason for refusal: a person where a document belongs, a list of legal types
  // without the document, and a list of forbidden types with it.
  TAttr* parent = d.Doc->GetAttr(kDocParent);
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 900));
  a.push_back(Create(*d.Doc, 901));
  a.push_back(Create(*d.Person, 902));
  a.push_back(Current(900));
  a.push_back(SetRef(kDocParent, 901));
  Run(std::move(a));
  struct Case {
    uint32_t target;
    std::function<void()> setUp;
    std::string_view code;
  } cases[] = {
      {902, [] {}, kDomainCode1},
      {901, [&] { parent->VTL_LEGAL.Add(d.Person); }, kDomainCode2},
      {901, [&] { parent->VTL_TABOO.Add(d.Doc); }, kDomainCode3},
  };
  for (Case& c : cases) {
    // Both lists are emptied before each case. A legal list left over from the second case would
    // refuse the third one with the wrong code.
    parent->VTL_LEGAL.Clear();
    parent->VTL_TABOO.Clear();
    c.setUp();
    s.engine->BeginModify(7);
    ThreadContext->ExecuteAction(*Current(900));
    try {
      // 901 is what the slot already holds, and writing it again would be no change. The cases
      // that name 901 therefore write 900, another object of the same type, so that a real change
      // meets the check.
      ThreadContext->ExecuteAction(*SetRef(kDocParent, c.target == 901 ? 900 : c.target));
      ADD_FAILURE() << "no refusal for " << c.code;
    } catch (const ETransactValueDomain& e) {
      EXPECT_EQ(e.GetDomainText(), c.code);
      EXPECT_EQ(e.GetAttr(), parent);
    }
    s.engine->EndModify(false);
  }
  // The lists belong to the declaration the session works with, so they are emptied again before
  // the stored reference is read.
  parent->VTL_LEGAL.Clear();
  parent->VTL_TABOO.Clear();
  // The refused writes left the stored reference as it was.
  s.Read([&] {
    std::unique_ptr<TCustomVal> v = TStructValEx::CreateById(900)->GetAttrVal(kDocParent, 0);
    EXPECT_EQ(dynamic_cast<TAtomDataAddr*>(dynamic_cast<TAtomVal&>(*v).GetValue())->GetObjectID(), 901u);
  });
}

TEST_F(DataEngine, ALimitRefusalLeavesTheSlotUnlessTheJournalIsReplayed) {
  TAttr* sum = d.Doc->GetAttr(kDocSum);
  // The limit is in place before the document is made, so the creation and the first write pass
  // through it too. Both are let through, since neither an empty sum nor 5 is the refused number.
  sum->SetLimitFunc(new TTestUnluckyLimit);
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 1000));
  a.push_back(SetNumber(kDocSum, 5));
  Run(std::move(a));
  s.engine->BeginModify(7);
  ThreadContext->ExecuteAction(*Current(1000));
  try {
    ThreadContext->ExecuteAction(*SetNumber(kDocSum, 13));
    ADD_FAILURE() << "no refusal";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.GetText(), std::string(kLimitViolationPrefix) + std::string("несчастливое число"_cp));
  }
  // Read in the session in which the refusal happened, so the 5 is not the effect of a rollback.
  // The refused write itself left the slot alone.
  EXPECT_EQ(TAtomVal::GetValFloat(TStructValEx::CreateById(1000)->GetAttrVal(kDocSum, 0).get(), 0), 5);
  // Replaying: the refusal is only logged and the value written.
  ThreadContext->ReexecMode = 1;
  testing::TLogCapture log;
  // The failed action did not change the current object, so the same document is written here. The
  // limit still answers false for 13, but in replay mode that is no longer an error.
  EXPECT_NO_THROW(ThreadContext->ExecuteAction(*SetNumber(kDocSum, 13)));
  EXPECT_EQ(TAtomVal::GetValFloat(TStructValEx::CreateById(1000)->GetAttrVal(kDocSum, 0).get(), 0), 13);
  ThreadContext->ReexecMode = 0;
  s.engine->EndModify(false);
  sum->SetLimitFunc(nullptr);
}

// A socket walk for the test below: the first slot's modifier is parked, then a dependent write is refused
// by the limit.
TDataEngine* gWalkEngine = nullptr;
// Stands in for the walk over a slot's listeners while it is installed. It acts on the number
// alone; the write it makes to the sum is a modification too, and if that one comes here it passes
// untouched instead of starting a further write.
void ParkAndWriteRefused(TDataEngine& engine, TModifyCustom& element, const TWaveSkipSource*) {
  if (element.Attr().IDA != kDocNumber) return;
  element.Park();
  TAttr& sum = *element.Object().GetAttr(kDocSum);
  TAtomVal thirteen(std::make_unique<TAtomFloat>(13), nullptr);
  // The limit on the sum refuses 13, so this throws while the number's modifier is still parked in
  // its slot. The error then leaves through the wave of the number, which has to clean up after
  // itself.
  engine.AssignValue(element.Object(), sum, 0, &thirteen, 0, nullptr);
}

TEST_F(DataEngine, AFailedWaveGivesTheParkedSlotItsValueAndStateBack) {
  TAttr* sum = d.Doc->GetAttr(kDocSum);
  sum->SetLimitFunc(new TTestUnluckyLimit);
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 1100));
  TAtomString number("N1");
  a.push_back(Set(kDocNumber, &number));
  Run(std::move(a));
  // Installed after the document has been created and given its first number. Had it been there
  // earlier, that first write would already have been refused. The object takes the walk out again
  // at the end of the test.
  TScopedWaveSocketWalk walk(&ParkAndWriteRefused);
  s.engine->BeginModify(7);
  ThreadContext->ExecuteAction(*Current(1100));
  TAtomString other("N2");
  EXPECT_THROW(ThreadContext->ExecuteAction(*Set(kDocNumber, &other)), ETransactError);
  // Read again in the same block: the old value and fill state, no parked modifier left behind.
  std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(1100);
  EXPECT_EQ(doc->GetState(kDocNumber, 0), kFillValue);
  EXPECT_EQ(TAtomVal::GetValText(doc->GetAttrVal(kDocNumber, 0).get(), ""), "N1");
  // Two waves were open when the error was thrown, the number's and the sum's inside it. Both must
  // have lowered the depth on their way out, or later modifications would count as nested.
  EXPECT_EQ(ThreadContext->WaveDepth, 0);
  // The view works within the open session, so it is let go before the session ends, as are the
  // other views the tests hold.
  doc.reset();
  s.engine->EndModify(false);
  sum->SetLimitFunc(nullptr);
}

// The stored value is 1 and the first modification brings 2 without having finished. The steps a
// wave normally takes are made by hand here, so that the slot can be looked at between them.
TEST_F(DataEngine, ASecondModificationInsideTheWaveTakesTheFirstsNewValueAsOld) {
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 1200));
  a.push_back(SetNumber(kDocSum, 1));
  Run(std::move(a));
  s.engine->BeginModify(7);
  std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(1200);
  TAttr& sum = *doc->GetAttr(kDocSum);
  std::unique_ptr<TModifyCustom> first = Engine().BeginSlotModify(*doc, sum, false, false, 0);
  dynamic_cast<TSingleModifier&>(first->GetModifier()).SetNewValue(std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(2), nullptr));
  first->Park();
  // Filled in by MakeModifier: when the slot already holds a parked modifier, it comes back
  // pointing to that one, so the second modification knows which one it runs under.
  TModifier* primary = nullptr;
  std::unique_ptr<TModifier> second = Engine().MakeModifier(*doc, sum, primary, false, false, 0);
  EXPECT_EQ(primary, &first->GetModifier());
  // The old value is the 2 the first modification is bringing, not the 1 still counted as stored
  // before it. Comparing with 1 would take a repeated 2 for a change.
  EXPECT_EQ(TAtomVal::GetValFloat(second->GetOldValue(), 0), 2);
  // A state change over the parked modifier is refused.
  EXPECT_THROW(Engine().MakeModifier(*doc, sum, primary, false, true, 0), ETransactError);
  // Writing the same value again under the primary changes nothing and does not store.
  bool done = false;
  TAtomVal same(std::make_unique<TAtomFloat>(2), nullptr);
  Engine().AssignValue(*doc, sum, 0, &same, 0, &done);
  EXPECT_FALSE(done);
  EXPECT_EQ(doc->GetState(kDocSum, 0), kFillParked);
  bool firstDone = false;
  // Ending with true stores the parked value. From 1 to 2 is a change, so done comes back true,
  // although the repeated write in between reported false.
  Engine().EndSlotModify(first, true, &firstDone, nullptr, false);
  EXPECT_TRUE(firstDone);
  EXPECT_EQ(TAtomVal::GetValFloat(doc->GetAttrVal(kDocSum, 0).get(), 0), 2);
  doc.reset();
  s.engine->EndModify(false);
}

TEST_F(DataEngine, DeleteAndRestoreInOneActionCancelTheirStateChanges) {
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 1300));
  Run(std::move(a));
  s.engine->BeginModify(7);
  ThreadContext->ExecuteAction(*Current(1300));
  // Starts at -1, which no queue can count, so a result of 0 also proves that the action ran.
  int queued = -1;
  auto deleted = [&](bool value) {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(1300);
    TAtomVal flag(std::make_unique<TAtomLogic>(value), nullptr);
    Engine().AssignValue(*doc, *doc->GetAttr(kIdaDeleted), 0, &flag, 0, nullptr);
  };
  // Both writes must happen inside one action, because a change of state is queued in the running
  // action's follow-ups. The restore finds the queued deletion of the same object and cancels it,
  // so the queue is empty again.
  TFnAction both([&] {
    deleted(true);
    deleted(false);
    queued = ThreadContext->GetCurrentBlock()->ActionStack->TopFollowUps()->GetActionCount();
  });
  ThreadContext->ExecuteAction(both);
  EXPECT_EQ(queued, 0);
  TFnAction twice([&] {
    deleted(true);
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(1300);
    TAtomVal flag(std::make_unique<TAtomLogic>(false), nullptr);
    // This write goes to the cell directly and queues nothing, so the flag is false while the
    // first deletion is still waiting. The next call then sees a true change from false to true
    // and asks for a second deletion of the same object, which is refused. Without this line that
    // call would find the flag already true.
    doc->WriteValue(kIdaDeleted, 0, &flag);  // behind the wave's back
    deleted(true);
  });
  try {
    ThreadContext->ExecuteAction(twice);
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    EXPECT_NE(std::string(e.what()).find(kStateChangeTwice), std::string::npos);
  }
  s.engine->EndModify(false);
}

// Each action written to a point and read back into a fresh one keeps its fields; a set-value record
// without field 5 reads functional 0, and a creation without its integers is refused.
TEST_F(DataEngine, TheEnginesActionsKeepTheirJournalFields) {
  // The container is copied before it is read back, so the fresh action depends on the stored
  // cells and on nothing the first point may still hold. The fresh object is made from the
  // action's own runtime class, which lets one helper serve every action type.
  auto roundTrip = [](TOMDataAction& action) {
    HDSPPtr point(true);
    action.SaveToPoint(point);
    HDSPPtr again(CompactObjectCopy(point.GetContainer()), true);
    auto fresh = std::unique_ptr<TOMDataAction>(static_cast<TOMDataAction*>(action.ClassType().CreatePlain()));
    fresh->LoadFromPoint(again);
    return fresh;
  };
  auto set = SetNumber(kDocSum, 9);
  set->FuncNumber = 3;
  auto setBack = roundTrip(*set);
  auto& s2 = dynamic_cast<TActionSetAtomValue&>(*setBack);
  EXPECT_EQ(s2.Bytes, set->Bytes);
  EXPECT_EQ(s2.FuncNumber, 3);
  EXPECT_EQ(s2.Path->GetText(), set->Path->GetText());

  auto create = Create(*d.Doc, 77);
  auto createBack = roundTrip(*create);
  auto& c2 = dynamic_cast<TActionCreateNewObject&>(*createBack);
  EXPECT_EQ(c2.IDT, d.Doc->IDT);
  EXPECT_EQ(c2.IDO, 77u);

  TActionFillEmpty fill;
  fill.Object = TAtomDataAddr::CreateForObject(55);
  fill.Path = std::make_unique<TAtomPath>();
  fill.Path->Add(kDocParent, 0);
  auto fillBack = roundTrip(fill);
  auto& f2 = dynamic_cast<TActionFillEmpty&>(*fillBack);
  EXPECT_EQ(f2.Object->GetObjectID(), 55u);
  EXPECT_EQ(f2.Path->GetText(), fill.Path->GetText());

  auto current = Current(56);
  auto currentBack = roundTrip(*current);
  EXPECT_EQ(dynamic_cast<TActionDObjSetCurrent&>(*currentBack).Object->GetObjectID(), 56u);

  // Field 5 missing: functional 0. Integers of a creation missing: refused.
  HDSPPtr partial(true);
  // Writes only the value's bytes, in field 3. The set-value action can be read from that, with
  // functional 0 in place of the missing field, but the same point gives a creation neither of its
  // integers.
  partial.WriteDataKind(set->Bytes.data(), static_cast<uint32_t>(set->Bytes.size()), kFlagPresent, 3);
  TActionSetAtomValue old;
  old.LoadFromPoint(partial);
  EXPECT_EQ(old.FuncNumber, 0);
  EXPECT_EQ(old.Bytes, set->Bytes);
  TActionCreateNewObject broken;
  EXPECT_THROW(broken.LoadFromPoint(partial), EKxException);
}

// The cells of two actions, byte for byte (doc/engine_actions.md).
TEST(EngineActionFields, CreationAndSetValueCellsArePinned) {
  // A field that was not written gives an empty vector, so an absent cell can be compared in the
  // same way as one with content.
  auto cell = [](THDSPoint& point, int32_t field) {
    uint32_t size = 0;
    const uint8_t* data = point.GetData(size, field);
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{};
  };
  TActionCreateNewObject create;
  create.IDT = 36;
  create.IDO = 77;
  HDSPPtr createPoint(true);
  create.SaveToPoint(createPoint);
  // Integers are stored in four bytes with the lowest first: 36 is 24 in hexadecimal and 77 is 4D,
  // each followed by three zero bytes. A changed size or order would make existing journals
  // unreadable, which is why the bytes are written out here.
  EXPECT_EQ(cell(createPoint, 1), (std::vector<uint8_t>{0x24, 0, 0, 0}));
  EXPECT_EQ(cell(createPoint, 2), (std::vector<uint8_t>{0x4D, 0, 0, 0}));
  TActionSetAtomValue set;
  set.SetPath(6, 0);
  TAtomFloat five(5);
  set.SetBytes(TAtomValue::GetDataPtr(&five), TAtomValue::GetDataSize(&five));
  HDSPPtr setPoint(true);
  set.SaveToPoint(setPoint);
  EXPECT_EQ(cell(setPoint, 1), (std::vector<uint8_t>{6, 0, 0, 0, 0, 0, 0, 0}));
  // The number is a ten-byte extended value, lowest byte first. 5 is 1.25 times 4: the mantissa
  // begins with A0, and the exponent 2 added to the bias 16383 gives 4001 in hexadecimal, stored
  // as 01 40.
  EXPECT_EQ(cell(setPoint, 3), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0xA0, 0x01, 0x40}));
  // The functional's number is written even when it is 0, so a record made now differs from one
  // that has no field 5.
  EXPECT_EQ(cell(setPoint, 5), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_TRUE(cell(setPoint, 2).empty());
}

// ---- metadata ----

struct StoredMetadata : ::testing::Test {
  // The order of the members matters: the folder's path is taken from the temporary folder, and
  // the scoped installer needs the constructor it points to. Members are destroyed in reverse, so
  // the folder on disk outlives everything that was built on it.
  testing::TempFolder tmp;
  std::string folder = platform::Utf8ToCp1251(tmp.Path().string());
  TStartup startup;
  testing::TTestConstructor constructor;
  TScopedMetaConstructor useConstructor{&constructor};
  StoredMetadata() {
    RegisterEngineLibrary(startup);
    testing::RegisterTestActionClasses({&TFnAction::StaticClass(), &testing::TWorkAction::StaticClass()});
    TFuncManager::Instance().RegisterStandardClasses();
    TFuncManager::Instance().BindClass(kFuncKindOutgoing, TOutFunc_AtomEqual::StaticClass());
    TFuncManager::Instance().BindClass(kFuncKindOutgoing, TOutFunc_ListEqual::StaticClass());
  }
  ~StoredMetadata() override { TFuncManager::Instance().Clear(); }
  // Each call makes a new engine over the same folder, so what a second one finds can have come
  // only from disk. The first has to be closed before that.
  std::unique_ptr<TTransactionEngine> Open() {
    auto engine = std::make_unique<TTransactionEngine>(std::make_unique<TDataEngine>(), nullptr, 0, nullptr, nullptr,
                                                       testing::MakeObjService(testing::TServiceKind::Enterprise, folder));
    engine->Start(false, false, true, false);
    return engine;
  }
  // The service is stopped while the engine still exists, and only then is the engine destroyed.
  // Taking the pointer by reference leaves the caller's variable null and ready for the next Open.
  static void Close(std::unique_ptr<TTransactionEngine>& engine) {
    engine->ObjService->Stop(TServiceStop::Plain);
    engine.reset();
  }
};

// The first engine finds no metadata in the empty folder, receives some through an action and
// commits it. The second engine, which shares no objects with the first, must load the same
// version and find the root object that was made along with it.
TEST_F(StoredMetadata, ANewBaseKeepsItsMetadataAndRootForTheNextEngine) {
  std::unique_ptr<TTransactionEngine> engine = Open();
  EXPECT_FALSE(engine->LoadStoredMetadata());
  engine->BeginModify(0);
  ASSERT_TRUE(ThreadContext->ExecuteAction(*testing::NewMetaAction("{M1}")));
  engine->EndModify(true);
  EXPECT_EQ(engine->GetMetaVersion(), "{M1}");
  Close(engine);

  engine = Open();
  ASSERT_TRUE(engine->LoadStoredMetadata());
  EXPECT_EQ(engine->GetMetaVersion(), "{M1}");
  engine->BeginRead(0);
  std::unique_ptr<TStructValEx> root = TStructValEx::CreateById(kRootObjectId);
  EXPECT_EQ(root->GetIDT(), kIdtSuperclass);
  // The view is dropped before the read session it was opened in ends.
  root.reset();
  engine->EndRead();
  Close(engine);
}

// New metadata in a new base needs the first identifiers for itself. Creating an ordinary object
// beforehand uses up identifier 1, so the reservation fails, and the message has to name 1 as the
// identifier in the way.
TEST_F(StoredMetadata, ANewBaseWhoseFirstIdentifiersAreTakenIsRefused) {
  std::unique_ptr<TTransactionEngine> engine = Open();
  testing::TTestDeclaration td;
  td.Decl->TaskUID = "task";
  // The engine has no stored metadata here, so a test declaration is set directly. Without it
  // there would be no type from which to create the object that takes the identifier.
  engine->SetMeta(new TMetaObj(td.Decl.get(), false), true);
  engine->BeginModify(0);
  auto create = std::make_unique<TActionCreateNewObject>();
  create->IDT = td.Person->IDT;
  ThreadContext->ExecuteAction(*create);  // takes identifier 1
  try {
    ThreadContext->ExecuteAction(*testing::NewMetaAction("{M2}"));
    ADD_FAILURE() << "no refusal";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), Format(kReserveIdsFailedFmt, {1}));
  }
  engine->EndModify(false);
  // The metadata object was built on a declaration that belongs to td, so the engine lets go of it
  // before it is closed.
  engine->SetMeta(nullptr, false);
  Close(engine);
}

// ---- reads and logs ----

TEST_F(DataEngine, ReadsThroughTheFunctionalSetItsLinkBitsAndBlinkingAParkedSlotIsRefused) {
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 1500));
  a.push_back(SetNumber(kDocSum, 4));
  Run(std::move(a));
  s.engine->BeginModify(7);
  ThreadContext->ExecuteAction(*Current(1500));
  std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(1500);
  TAtomFloat nearValue(1), farValue(2);
  std::unique_ptr<TCustomVal> read = Engine().ReadThroughOutFunc(*doc, kDocSum, 0, 0, &nearValue, &farValue);
  EXPECT_EQ(TAtomVal::GetValFloat(read.get(), 0), 4);
  // A parked slot: blinking it is refused, a read without socket sees the modifier's new value.
  TAttr& sum = *doc->GetAttr(kDocSum);
  // Opens a modification and leaves it parked, so that the slot has two values at once: 4 as
  // stored and 8 as the one being brought. The checks up to the end of this modification are made
  // in that condition.
  std::unique_ptr<TModifyCustom> running = Engine().BeginSlotModify(*doc, sum, false, false, 0);
  dynamic_cast<TSingleModifier&>(running->GetModifier()).SetNewValue(std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(8), nullptr));
  running->Park();
  EXPECT_EQ(TAtomVal::GetValFloat(Engine().ReadSlot(*doc, sum, 0, nullptr, nullptr).get(), 0), 8);
  // A parked slot may not be changed by a user; only mode 2 is known.
  EXPECT_FALSE(Engine().CheckAttrChange(*doc, sum, 0, 2));
  EXPECT_THROW(Engine().CheckAttrChange(*doc, sum, 0, 0), EKxException);
  TAtomPath path;
  path.Add(kDocSum, 0);
  try {
    // No object is given, so the path starts at the current object, which was set to 1500 above.
    Engine().BlinkValue(nullptr, path);
    ADD_FAILURE() << "no refusal";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.GetText(), kReinitOverModifier);
  }
  // Ending with false gives the modification up: the 8 is dropped, the slot reads 4 again, and the
  // user's change and the blinking refused a moment ago are both allowed.
  Engine().EndSlotModify(running, false, nullptr, nullptr, false);
  EXPECT_EQ(TAtomVal::GetValFloat(doc->GetAttrVal(kDocSum, 0).get(), 0), 4);
  EXPECT_TRUE(Engine().CheckAttrChange(*doc, sum, 0, 2));
  EXPECT_TRUE(Engine().CheckAttrChange(*doc, path, 2));
  // Blinking a filled slot keeps its value.
  EXPECT_TRUE(Engine().BlinkValue(nullptr, path));
  EXPECT_EQ(TAtomVal::GetValFloat(doc->GetAttrVal(kDocSum, 0).get(), 0), 4);
  doc.reset();
  s.engine->EndModify(false);
}

// The functional whose Options the read leaves, for the check below.
uint8_t gSeenOptions = 0;
class TOptionsProbe : public TAtomOutgoingFunc {
  KX_CLASS(TOptionsProbe, TAtomOutgoingFunc)
 public:
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override {
    // The options are noted at the moment of the call, because the functional object belongs to
    // the engine and the test has no access to it afterwards.
    gSeenOptions = Options;
    return RefResult(request.StoredValue);
  }
};

TEST_F(DataEngine, AReadThroughTheFunctionalMarksTheLinksItWasGiven) {
  // Registration answers the number by which the reads below select this functional; with 0 they
  // would go through the attribute's ordinary reading and the probe would not be called.
  const int32_t probe = TFuncManager::Instance().RegisterClass(kFuncKindOutgoing, TOptionsProbe::StaticClass());
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 1600));
  Run(std::move(a));
  s.Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(1600);
    TAtomFloat value(1);
    struct Case {
      TAtomValue* nearValue;
      TAtomValue* farValue;
      uint8_t options;
    } cases[] = {{nullptr, nullptr, 0}, {&value, nullptr, kOutLinkNear}, {nullptr, &value, kOutLinkFar},
                 {&value, &value, kOutLinkNear | kOutLinkFar}};
    for (const Case& c : cases) {
      // Overwritten before each read, since the first case expects 0, the value the variable
      // starts with. A read that did not reach the probe would otherwise pass.
      gSeenOptions = 0xFF;
      Engine().ReadThroughOutFunc(*doc, kDocSum, 0, probe, c.nearValue, c.farValue);
      EXPECT_EQ(gSeenOptions, c.options);
    }
  });
}

// A write-back functional that changes the value it is given before keeping it, as a functional may: it
// doubles the number in place and keeps a copy of the result.
const TCustomVal* gGivenValue = nullptr;
class TDoublingWriteBack : public TOutFunc_AtomEqual {
  KX_CLASS(TDoublingWriteBack, TOutFunc_AtomEqual)
 public:
  void ReverseExec(TOutReverseExec& exec) override {
    auto* impulse = dynamic_cast<TSingleReverseImpulse*>(exec.Impulse);
    auto* given = impulse ? dynamic_cast<TAtomVal*>(impulse->Value) : nullptr;
    // Noted before the check for null, so the test can compare addresses and see which object the
    // functional was handed.
    gGivenValue = given;
    if (!given) RaiseKxError("no value given");
    given->SetValue(TAtomFloat::CreateValue(2 * TAtomVal::GetValFloat(given, 0)));
    // The modifier gets a copy of its own, because the given value belongs to whoever passed it in
    // and may be gone before the modifier is.
    dynamic_cast<TSingleModifier&>(*exec.GetModifier()).SetNewValue(TCustomVal::Clone(given, true));
  }
};

TEST_F(DataEngine, AWriteBackFunctionalChangesItsOwnValueNeverTheCallers) {
  const int32_t doubling = TFuncManager::Instance().RegisterClass(kFuncKindOutgoing, TDoublingWriteBack::StaticClass());
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 1650));
  Run(std::move(a));
  s.engine->BeginModify(7);
  std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(1650);
  TAttr& sum = *doc->GetAttr(kDocSum);
  // A value the caller keeps: the functional is given a copy to change.
  TAtomVal five(std::make_unique<TAtomFloat>(5), nullptr);
  gGivenValue = nullptr;
  // The functional doubles what it is given. The slot ends with 10 while the caller's atom still
  // holds 5, which is possible only if a copy was passed on.
  Engine().AssignValue(*doc, sum, 0, &five, doubling, nullptr);
  EXPECT_NE(gGivenValue, nullptr);
  EXPECT_NE(gGivenValue, &five);
  EXPECT_EQ(TAtomVal::GetValFloat(&five, 0), 5);
  EXPECT_EQ(TAtomVal::GetValFloat(doc->GetAttrVal(kDocSum, 0).get(), 0), 10);
  // A value given up: the functional is given that value itself.
  auto seven = std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(7), nullptr);
  // The address is taken before the value is moved away. Afterwards it serves for comparison only;
  // the object may no longer exist, so it must not be read through.
  const TCustomVal* given = seven.get();
  Engine().AssignOwnedValue(*doc, sum, 0, std::move(seven), doubling, nullptr);
  EXPECT_EQ(gGivenValue, given);
  EXPECT_EQ(TAtomVal::GetValFloat(doc->GetAttrVal(kDocSum, 0).get(), 0), 14);
  doc.reset();
  s.engine->EndModify(false);
}

// What the wave's listeners see of a new object's slots: each modification's old value is the slot's empty
// value (none for a structure) as read from its cell, and the new one what creation writes.
std::vector<std::string> gSeenSlots;
// Gives "none" for no view, otherwise the text followed by "/empty" or "/full" and, for an atom
// that holds a value, its class. Two values with the same text but different classes thus give
// different pictures.
std::string SlotPicture(const TCustomVal* view) {
  if (!view) return "none";
  const auto* atom = dynamic_cast<const TAtomVal*>(view);
  return DescribeVal(view, false) + (view->IsEmpty() ? "/empty" : "/full") +
         (atom && atom->GetValue() ? std::string("/") + atom->GetValue()->ClassName() : std::string());
}
// Called while the modification is open and its new value not yet stored, so the cell read here
// still shows the slot's earlier content. The three pictures are joined as old, cell and new, in a
// form the test can split again.
void SeeCreatedSlot(TDataEngine&, TModifyCustom& element, const TWaveSkipSource*) {
  TModifier& modifier = element.GetModifier();
  std::unique_ptr<TCustomVal> cell = element.Object().GetAttrVal(element.Attr().IDA, element.GetElem());
  gSeenSlots.push_back(std::to_string(element.Attr().IDA) + ": " + SlotPicture(modifier.GetOldValue()) + " | " +
                       SlotPicture(cell.get()) + " -> " + SlotPicture(modifier.GetNewValue()));
}

TEST_F(DataEngine, ListenersOfANewObjectSeeItsEmptySlotsAsReadFromTheirCells) {
  gSeenSlots.clear();
  {
    // The walk is installed for this block alone, so that it is out again before the collected
    // lines are examined.
    TScopedWaveSocketWalk walk(&SeeCreatedSlot);
    std::vector<std::unique_ptr<TCustomTransactionAction>> a;
    a.push_back(Create(*d.Doc, 1660));
    Run(std::move(a));
  }
  ASSERT_GE(gSeenSlots.size(), 2u);  // at least the type and the object's own address
  for (const std::string& seen : gSeenSlots) {
    SCOPED_TRACE(seen);
    // The separators cut the line into its parts. In "4: none | none -> ..." the bar is at 7, so
    // the old value starts at 3 and is 7 - 1 - 2 = 4 characters long; the cell's picture runs from
    // 10 up to the arrow at 14.
    const size_t bar = seen.find(" | "), arrow = seen.find(" -> ");
    ASSERT_NE(bar, std::string::npos);
    const std::string old = seen.substr(seen.find(": ") + 2, bar - seen.find(": ") - 2);
    EXPECT_EQ(old, seen.substr(bar + 3, arrow - bar - 3));
    EXPECT_TRUE(old == "none" || old.find("/empty") != std::string::npos);  // a structure's empty slot is none
    EXPECT_NE(seen.substr(arrow + 4).find("/full"), std::string::npos);
  }
}

TEST_F(DataEngine, ClearingAListValueStoresWithoutAWaveAndListWritesGoThroughTheWave) {
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Register, 1700));
  Run(std::move(a));
  s.engine->BeginModify(7);
  ThreadContext->ExecuteAction(*Current(1700));
  TAtomPath rates;
  rates.Add(testing::kRegisterRates, 0);
  TAtomPath notes;
  notes.Add(testing::kRegisterNotes, 0);
  TAtomFloat key(1), data(10), key2(2), data2(20);
  TAtomString text("x");
  // The paths name no object, so the elements go to the current register. The rates get 10 under
  // key 1 and 20 under key 2, the notes one text under key 1.
  TFnAction inserts([&] {
    Engine().InsertListElement(rates, TAtomValue::GetDataPtr(&data), TAtomValue::GetDataSize(&data),
                               TAtomValue::GetDataPtr(&key), TAtomValue::GetDataSize(&key), 0);
    Engine().InsertListElement(rates, TAtomValue::GetDataPtr(&data2), TAtomValue::GetDataSize(&data2),
                               TAtomValue::GetDataPtr(&key2), TAtomValue::GetDataSize(&key2), 0);
    Engine().InsertListElement(notes, TAtomValue::GetDataPtr(&text), TAtomValue::GetDataSize(&text),
                               TAtomValue::GetDataPtr(&key), TAtomValue::GetDataSize(&key), 0);
  });
  ThreadContext->ExecuteAction(inserts);
  // Gives -1 when the attribute is not read as a list, so that this is not taken for an empty
  // list.
  auto count = [&](int32_t ida) {
    std::unique_ptr<TCustomVal> v = TStructValEx::CreateById(1700)->GetAttrVal(ida, 0);
    auto* list = dynamic_cast<TListVal*>(v.get());
    return list ? list->Count() : -1;
  };
  EXPECT_EQ(count(testing::kRegisterRates), 2);
  EXPECT_EQ(count(testing::kRegisterNotes), 1);
  // Noted after the insertions, which went through waves of their own. An unchanged count after
  // the clearing shows that no wave was started for it.
  const int64_t waves = ThreadContext->GetCurrentBlock()->FModifyWaveCount;
  TFnAction clear([&] {
    std::unique_ptr<TStructValEx> reg = TStructValEx::CreateById(1700);
    // Key 1 and data 10 together name one entry, so one of the two rates is removed and the entry
    // under key 2 stays.
    Engine().ClearListValue(*reg->GetAttr(testing::kRegisterRates), 0, &key, &data);
  });
  ThreadContext->ExecuteAction(clear);
  EXPECT_EQ(count(testing::kRegisterRates), 1);
  EXPECT_EQ(ThreadContext->GetCurrentBlock()->FModifyWaveCount, waves);
  // A list kind outside 1..2 where a list modifier is made.
  std::unique_ptr<TStructValEx> reg = TStructValEx::CreateById(1700);
  // An attribute built by hand, not part of the declaration. The kind of list sits above the
  // lowest four bits of Physic, so 3 shifted by 4 gives kind 3, while the identifier and the type
  // are ordinary ones.
  TAttr odd;
  odd.IDA = testing::kRegisterRates;
  odd.AType = d.Types().GetNumberType();
  odd.Physic = 3 << 4;
  TModifier* primary = nullptr;
  try {
    Engine().MakeModifier(*reg, odd, primary, false, false, 0);
    ADD_FAILURE() << "no refusal";
  } catch (const EKxException& e) {
    EXPECT_NE(std::string(e.what()).find("AAttr.Elem"), std::string::npos);
  }
  reg.reset();
  s.engine->EndModify(false);
}

TEST_F(DataEngine, TheModificationLogKeepsItsIndentAlsoAfterAnError) {
  auto params = std::make_unique<TDataEngineParams>();
  params->LogDataModify = 1;
  Engine().SetParams(std::move(params));
  TAttr* sum = d.Doc->GetAttr(kDocSum);
  sum->SetLimitFunc(new TTestUnluckyLimit);
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 1800));
  Run(std::move(a));
  s.engine->BeginModify(7);
  ThreadContext->ExecuteAction(*Current(1800));
  testing::TLogCapture log;
  EXPECT_THROW(ThreadContext->ExecuteAction(*SetNumber(kDocSum, 13)), ETransactError);
  // The refused wave had already indented the log. If the error skipped the step back, every later
  // line of this thread would be shifted, and the check of the next change's line would fail.
  EXPECT_EQ(ThreadContext->LogIndent, "");
  ThreadContext->ExecuteAction(*SetNumber(kDocSum, 3));
  // The line of the change begins with "." and the indent of its wave (two blanks).
  bool found = false;
  // A result of 0 means the line starts with this text, so the number of blanks after the dot is
  // checked exactly from the left while the rest of the line is free.
  for (const std::string& line : log.Get()) found = found || line.find("omDataEngine: .  ") == 0;
  EXPECT_TRUE(found);
  s.engine->EndModify(false);
  sum->SetLimitFunc(nullptr);
  Engine().SetParams(nullptr);
}

TEST_F(DataEngine, ALateFillAttributeIsFilledWhenTheBlockCommits) {
  TAttr* author = d.Doc->GetAttr(testing::kDocAuthor);
  // The option is on for the creating run alone. Filling happens when that run commits, so it can
  // be turned off right after it, and the reading below sees what was stored.
  author->SetOption(kOptIsLateFill, true);
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 1900));
  Run(std::move(a));
  author->SetOption(kOptIsLateFill, false);
  s.Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(1900);
    ASSERT_EQ(doc->GetState(testing::kDocAuthor, 0), kFillValue);
    // The step follows the stored reference to another object. Nothing in the test created a
    // person, so finding one there shows that the late filling made it.
    std::unique_ptr<TStructValEx> person = doc->StepCopy(testing::kDocAuthor, 0);
    EXPECT_EQ(person->Type, d.Person);
  });
}

TEST_F(DataEngine, RewritingTheHeldValuePropagatesOnlyForADynamicAttribute) {
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 2000));
  a.push_back(SetNumber(kDocSum, 5));
  Run(std::move(a));
  TAttr& sum = *d.Doc->GetAttr(kDocSum);
  TAttr& posted = *d.Doc->GetAttr(testing::kDocPosted);
  posted.Store = 1;  // computed on every read; it has no functional, so it reads as nothing
  struct Case {
    TAttr* attr;
    const char* what;
    int propagated;
  } cases[] = {{&sum, "stored, same value", 0}, {&posted, "dynamic", 1}};
  s.engine->BeginModify(7);
  for (const Case& c : cases) {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(2000);
    // The value is read from the slot and written straight back, so no write here brings anything
    // new. For both attributes a modification is begun, but it is carried on for the dynamic one
    // alone, whose held value says nothing about what it gives on the next read.
    std::unique_ptr<TCustomVal> held = doc->GetAttrVal(c.attr->IDA, 0);
    const int32_t before = c.attr->RunTimeB;
    const int32_t begun = c.attr->RunTimeA;
    TFnAction write([&] { Engine().AssignValue(*doc, *c.attr, 0, held.get(), 0, nullptr); });
    ThreadContext->ExecuteAction(write);
    EXPECT_EQ(c.attr->RunTimeA - begun, 1) << c.what;
    EXPECT_EQ(c.attr->RunTimeB - before, c.propagated) << c.what;
  }
  EXPECT_EQ(TAtomVal::GetValFloat(TStructValEx::CreateById(2000)->GetAttrVal(kDocSum, 0).get(), 0), 5);
  s.engine->EndModify(false);
  posted.Store = 0;
}

TEST_F(DataEngine, OptionFiveValuesComeFromTheOwnerAndGoToTheObjectsBelow) {
  TAttr& posted = *d.Doc->GetAttr(testing::kDocPosted);
  posted.SetOption(kOptIsObjHEntry, true);
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 2100));
  TAtomLogic yes(true);
  a.push_back(Set(testing::kDocPosted, &yes));
  a.push_back(Create(*d.Doc, 2101));
  // The creation just before made 2101 current, so this gives 2101 its owner. Its own posted flag
  // is not written anywhere in the list; the true found later came from 2100.
  a.push_back(SetRef(kDocParent, 2100));  // taken from the new owner
  Run(std::move(a));
  s.Read([&] {
    // The fallback is false here and true in the last check, each the opposite of what is
    // expected. A slot without a value would therefore fail both checks instead of passing by
    // chance.
    EXPECT_TRUE(TAtomVal::GetValLogic(TStructValEx::CreateById(2101)->GetAttrVal(testing::kDocPosted, 0).get(), false));
  });
  // The owner's list of children names the child (both ends written here); a change goes down.
  s.engine->BeginModify(7);
  ThreadContext->ExecuteAction(*Current(2100));
  // The reference written on the child does not enter it into the owner's list by itself in this
  // setup. Changes go down along that list, so the child is added before the owner's flag is
  // changed.
  TFnAction link([&] {
    std::unique_ptr<TAtomDataAddr> child = TAtomDataAddr::CreateForObject(2101);
    TAtomPath children;
    children.Add(testing::kDocChildren, 0);
    Engine().InsertListElement(children, TAtomValue::GetDataPtr(child.get()), TAtomValue::GetDataSize(child.get()),
                               nullptr, 0, 0);
  });
  ThreadContext->ExecuteAction(link);
  TAtomLogic no(false);
  ThreadContext->ExecuteAction(*Set(testing::kDocPosted, &no));
  s.engine->EndModify(true);
  s.Read([&] {
    EXPECT_FALSE(TAtomVal::GetValLogic(TStructValEx::CreateById(2101)->GetAttrVal(testing::kDocPosted, 0).get(), true));
  });
  posted.SetOption(kOptIsObjHEntry, false);
}

// A before-modify listener that notes the attribute being changed, and a limit that fails as a system error.
std::vector<int32_t> gBeforeModify;
class TTestBeforeModify : public TIncomingFunc {
  KX_CLASS(TTestBeforeModify, TIncomingFunc)
 public:
  void HandleBeforeModify(TEventAttrBeforModifyParams& point) override {
    // The wave point is the modification running now. Without one, -1 is noted in place of an
    // attribute, which the comparison in the test would show.
    auto* wave = ThreadContext->CurrentWavePoint;
    gBeforeModify.push_back(wave && wave->GetAttr() ? wave->GetAttr()->IDA : -1);
    EXPECT_EQ(point.GetObject(), static_cast<TModifyCustom*>(wave)->GetObject());
  }
};
class TTestBrokenLimit : public TLimitIncomingFunc {
  KX_CLASS(TTestBrokenLimit, TLimitIncomingFunc)
 public:
  // Raises an error of its own instead of answering false. The engine has to treat this as a
  // failure of the system and log the element, not as a refusal of the value.
  bool CheckValue(TLimitValParams&) override { RaiseKxError("broken limit"); }
};

TEST_F(DataEngine, BeforeModifyEventsSeeTheWavePointAndASystemErrorLogsTheElement) {
  TAttr& number = *d.Doc->GetAttr(kDocNumber);
  TAttr& sum = *d.Doc->GetAttr(kDocSum);
  number.SetInitFunc(new TTestBeforeModify);
  // The function is held by the number attribute, but the handler is attached to the type, so it
  // hears of changes to other attributes as well. That is why a write to the sum is noted although
  // the number is not touched.
  d.Doc->AddEventHandler(1, new TTypeEventHandler(kDocNumber, kInitFunc));
  std::vector<std::unique_ptr<TCustomTransactionAction>> a;
  a.push_back(Create(*d.Doc, 2200));
  Run(std::move(a));
  // The creation has already reported its own slots, so the list is emptied to leave room for the
  // one write that is checked.
  gBeforeModify.clear();
  s.engine->BeginModify(7);
  ThreadContext->ExecuteAction(*Current(2200));
  ThreadContext->ExecuteAction(*SetNumber(kDocSum, 7));
  EXPECT_EQ(gBeforeModify, std::vector<int32_t>{kDocSum});
  EXPECT_EQ(ThreadContext->CurrentWavePoint, nullptr);
  // Put in place after 7 has been written, so that the failing write has an old value to show in
  // the log.
  sum.SetLimitFunc(new TTestBrokenLimit);
  testing::TLogCapture log;
  EXPECT_THROW(ThreadContext->ExecuteAction(*SetNumber(kDocSum, 8)), EKxException);
  const std::vector<std::string> lines = log.Get();
  // Compares whole lines, including the engine's prefix, after converting the expected text to
  // UTF-8. A line with anything more or less on it does not count.
  auto hasLine = [&](const std::string& text) {
    for (const std::string& line : lines)
      if (line == "omDataEngine: " + platform::Cp1251ToUtf8(text)) return true;
    return false;
  };
  EXPECT_TRUE(hasLine("Except_OnModifyEnd..............................................."));
  EXPECT_TRUE(hasLine(std::string("addr=2200  type=Документ"_cp)));
  EXPECT_TRUE(hasLine(Format(kExceptAttrFmt, {sum.GetCaption(), 0})));
  // The new value stands before the old one: 8 was to replace 7. The slot still reads 7 afterwards
  // in the same session.
  EXPECT_TRUE(hasLine(std::string(kExceptCurrent) + " / 8 <- 7"));
  EXPECT_EQ(TAtomVal::GetValFloat(TStructValEx::CreateById(2200)->GetAttrVal(kDocSum, 0).get(), 0), 7);
  s.engine->EndModify(false);
  sum.SetLimitFunc(nullptr);
  number.SetInitFunc(nullptr);
  d.Doc->ClearEventHandlers();
}

TEST_F(DataEngine, TheEngineStartInstallsItsServicesForTheObjectModel) {
  s.engine->BeginModify(7);
  // The object model reaches the engine through this service, and it must answer with the very
  // declaration of the session, compared by address.
  EXPECT_EQ(DataEngineServices().GetDeclaration(), d.Decl.get());
  s.engine->EndModify(false);
  EXPECT_THROW(Engine().ClosePeriod(nullptr, nullptr), EKxException);
}

}  // namespace kx::engine_test
