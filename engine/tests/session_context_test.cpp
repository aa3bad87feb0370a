// Session contexts and blocks, driven directly (without the transaction engine): blocks over the
// fake object states, the journaling of actions, stamps, deferred actions, rollback, the loop
// trap, numerators, the open-context stack and the value cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/session_context.h"
#include "engine/tests/test_data_engine.h"
#include "engine/tests/test_actions.h"
#include "engine/transact_error.h"
#include "foundation/tests/log_capture.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx::testing {
namespace {

// A modify context over the fake object states, entered on this thread for the test's life.
struct SessionFixture : ActionsFixture {
  TFakeObjStates service;
  TTestDataEngine engine;
  // Holds plain pointers to the service and the data engine. It is declared after them, so that it
  // is destroyed before them.
  std::unique_ptr<TSessionContext> context;

  // Can be called again to replace the context with one of another kind. The caller first sets
  // ThreadContext to null, because the assignment destroys the old context and the thread would
  // point to it until the last line here. The new context is published only when it is complete.
  void Open(bool rollbackOnError = false, bool readOnly = false) {
    context = std::make_unique<TSessionContext>(42, rollbackOnError);
    context->DataEngine = &engine;
    context->ObjService = &service;
    context->OpenBlock(readOnly);
    // A read-only context gets no transaction, as it has no changes to journal. Tests that use
    // Transaction need a modify context.
    if (!readOnly) context->Transaction = TTransaction::CreateNew(1, 1.0);
    ThreadContext = context.get();
  }
  SessionFixture() { Open(); }
  // The thread's pointer is cleared first, so that it does not refer to a context that is being
  // destroyed.
  ~SessionFixture() override {
    ThreadContext = nullptr;
    context.reset();
  }
  // Reads through the context's current state, so it sees changes that have not been committed to
  // the service, including those of an open nested block.
  int32_t Stored(uint32_t id) { return StoredNumber(*context->GetState(), id); }
};

TEST_F(SessionFixture, ExecutedActionsAreNumberedStampedAndJournaled) {
  ASSERT_TRUE(context->ExecuteAction(*SetAction(3, 1)));
  ASSERT_TRUE(context->ExecuteAction(*SetAction(4, 1)));
  ASSERT_TRUE(context->ExecuteAction(*SetAction(3, 2)));
  EXPECT_EQ(context->RunningId, 3);
  TActionList& list = *context->Transaction->List1;
  ASSERT_EQ(list.Count(), 3);
  // Each entry links to the action that last changed the same object (0 for the first change).
  EXPECT_EQ(list.GetEntry(1).PreviousStamp, 0);
  EXPECT_EQ(list.GetEntry(2).PreviousStamp, 0);
  // Object 3 was last changed by action 1, as action 2 touched object 4, so the link skips 2 and
  // names 1.
  EXPECT_EQ(list.GetEntry(3).PreviousStamp, 1);
  EXPECT_EQ(list.GetEntry(3).ClassId, 5);
  // The object header carries the last stamp and the session's user.
  std::unique_ptr<TObjAccess2> access = context->GetState()->ObjGet(3);
  const uint8_t* header = GetObjHeader(access->GetObject());
  // In the header the stamp lies at byte 16 and the user at byte 12: 3 is the number of the last
  // action on the object, 42 the user that Open gave the context.
  EXPECT_EQ(DecodeFixed32(header + 16), 3u);
  EXPECT_EQ(DecodeFixed32(header + 12), 42u);
  EXPECT_EQ(Stored(3), 2);
}

// ExecuteAction answers true for an action without effect as well, so the result does not tell
// whether anything changed; RunningId and the list do.
TEST_F(SessionFixture, ANoEffectActionIsNeitherNumberedNorJournaled) {
  ASSERT_TRUE(context->ExecuteAction(*SetAction(3, 1)));
  ASSERT_TRUE(context->ExecuteAction(*SetAction(3, 1)));  // the same number again: nothing changes
  EXPECT_EQ(context->RunningId, 1);
  EXPECT_EQ(context->Transaction->List1->Count(), 1);
}

// Making object 8 current is action 1 and the change of object 3 is action 2. Object 8 then
// carries stamp 2: with a current object set, the stamp goes there although the action writes
// elsewhere.
TEST_F(SessionFixture, TheCurrentObjectIsStampedBeforeTheActionsOwnObject) {
  auto current = std::make_unique<TActionDObjSetCurrent>();
  current->Object = 8;
  ASSERT_TRUE(context->ExecuteAction(*current));
  ASSERT_TRUE(context->ExecuteAction(*SetAction(3, 1)));
  std::unique_ptr<TObjAccess2> eight = context->GetState()->ObjGet(8);
  ASSERT_NE(eight->GetObject(), nullptr);
  EXPECT_EQ(DecodeFixed32(GetObjHeader(eight->GetObject()) + 16), 2u);
}

TEST_F(SessionFixture, NothingToStampLogsAndJournalsWithStampZero) {
  TLogCapture log;
  TActionClear nothing;  // no current object, no object address
  ASSERT_TRUE(context->ExecuteAction(nothing));
  EXPECT_EQ(CountLines(log.Get(), "omSessionContext: not assigned(ThreadContext.TransactObject)"), 1);
  EXPECT_EQ(context->Transaction->List1->GetEntry(1).PreviousStamp, 0);
}

// The context was opened without rollback on error, so the exception reaches the caller after the
// log line is written and the block is marked. The journal keeps only the action that succeeded.
TEST_F(SessionFixture, AFailedActionIsLoggedMarksTheBlockAndPassesOn) {
  TLogCapture log;
  ASSERT_TRUE(context->ExecuteAction(*SetAction(3, 1)));
  TActionRecalc failing;
  EXPECT_THROW(context->ExecuteAction(failing), ETransactError);
  EXPECT_EQ(CountLines(log.Get(), "omSessionContext: Действие не выполнено... причина: recalc refused"), 1);
  EXPECT_TRUE(context->GetCurrentBlock()->HasDataErrors);
  EXPECT_EQ(context->Transaction->List1->Count(), 1);
}

// With this option the failure comes back as the result false instead of an exception. The fixture
// has already opened an ordinary context, which is replaced here.
TEST_F(SessionFixture, WithRollbackOnErrorAFailureRollsBackToTheLastSuccessfulAction) {
  ThreadContext = nullptr;
  Open(/*rollbackOnError=*/true);
  TLogCapture log;
  ASSERT_TRUE(context->ExecuteAction(*SetAction(3, 1)));
  ASSERT_TRUE(context->ExecuteAction(*SetAction(3, 2)));
  TActionRecalc failing;
  EXPECT_FALSE(context->ExecuteAction(failing));
  EXPECT_EQ(CountLines(log.Get(), "omSessionContext: откат..."), 1);
  // The block was reset and the two successful actions replayed, without being journaled again.
  EXPECT_EQ(Stored(3), 2);
  EXPECT_EQ(context->RunningId, 2);
  EXPECT_EQ(context->Transaction->List1->Count(), 2);
  EXPECT_FALSE(context->RollingBack);
  EXPECT_FALSE(context->GetCurrentBlock()->HasDataErrors);
  // Set by hand to stand for a rollback already under way: a second one inside it is refused. The
  // flag is put back before the fixture closes the context.
  context->RollingBack = 1;
  EXPECT_THROW(context->Rollback(), EKxException);
  context->RollingBack = 0;
}

TEST_F(SessionFixture, DeferredActionsRunInQueueOrderAtACommittedCloseAndAreDroppedOtherwise) {
  context->OpenBlock(false);  // a nested block
  auto chain = std::make_unique<TActionFillEmpty>();
  chain->Number = 2;  // defers fill 1, which defers fill 0
  context->DeferAction(std::move(chain));
  auto other = std::make_unique<TActionFillEmpty>();
  other->Number = 0;
  context->DeferAction(std::move(other));
  context->CloseBlock(true);
  // New deferrals go to the end of the queue. It starts as 2, 0; running 2 appends 1, giving 0, 1;
  // after 0 runs, 1 appends another 0. The close goes on until the queue is empty.
  EXPECT_EQ(TestRuns(), (std::vector<std::string>{"fill 2", "fill 0", "fill 1", "fill 0"}));

  // The list of runs is shared with the first half of the test, so it is emptied before the
  // abandoned block is checked.
  TestRuns().clear();
  context->OpenBlock(false);
  context->DeferAction(std::make_unique<TActionFillEmpty>());
  context->CloseBlock(false);
  EXPECT_TRUE(TestRuns().empty());
}

// Object 3 goes from 1 to 2 in the abandoned block and is 1 again after it, then takes 5 from the
// committed one. The outer block stays open throughout, hence the depth of 1 at the end.
TEST_F(SessionFixture, NestedBlocksCommitIntoTheirParentOrAreAbandoned) {
  ASSERT_TRUE(context->ExecuteAction(*SetAction(3, 1)));
  context->OpenBlock(false);
  EXPECT_TRUE(context->GetCurrentBlock()->Nested);
  ASSERT_TRUE(context->ExecuteAction(*SetAction(3, 2)));
  context->CloseBlock(false);
  EXPECT_EQ(Stored(3), 1);
  context->OpenBlock(false);
  ASSERT_TRUE(context->ExecuteAction(*SetAction(3, 5)));
  context->CloseBlock(true);
  EXPECT_EQ(Stored(3), 5);
  EXPECT_EQ(context->BlockDepth(), 1);
}

TEST_F(SessionFixture, ANestedBlockStartsWithACloneOfTheOuterCurrentObject) {
  context->SetCurrentObject(std::make_unique<test::TTestStructVal>(TestObjects(), 8));
  TStructVal* outer = context->GetCurrentObject();
  context->OpenBlock(false);
  TStructVal* inner = context->GetCurrentObject();
  ASSERT_NE(inner, nullptr);
  // A separate copy of the same object: replacing it inside the nested block must leave the outer
  // block's pointer valid and still naming object 8.
  EXPECT_NE(inner, outer);
  EXPECT_EQ(dynamic_cast<test::TTestStructVal&>(*inner).Id(), 8u);
  context->SetCurrentObject(std::make_unique<test::TTestStructVal>(TestObjects(), 9));
  context->CloseBlock(false);
  EXPECT_EQ(context->GetCurrentObject(), outer);
  EXPECT_EQ(dynamic_cast<test::TTestStructVal&>(*outer).Id(), 8u);
}

TEST_F(SessionFixture, NoNestedBlockOverAReadBlock) {
  ThreadContext = nullptr;
  Open(false, /*readOnly=*/true);
  try {
    context->OpenBlock(false);
    FAIL() << "opened";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), kNestedOverReadBlock);
  }
  // The refused call must not leave a half-opened block on the stack: only the read block remains.
  EXPECT_EQ(context->BlockDepth(), 1);
  EXPECT_FALSE(context->IsWriteBlock());
}

// The general text is counted too, so two matches in total prove that no depth other than 50 and
// 200 gives a warning.
TEST_F(SessionFixture, TheLoopTrapWarnsAtFiftyAndTwoHundredAndStopsTheNext) {
  TLogCapture log;
  for (int i = 1; i <= 200; ++i) context->EnterWave();
  const auto lines = log.Get();
  EXPECT_EQ(CountLines(lines, "предупреждение: глубина стека = 50"), 1);
  EXPECT_EQ(CountLines(lines, "предупреждение: глубина стека = 200"), 1);
  EXPECT_EQ(CountLines(lines, "предупреждение: глубина стека"), 2);
  try {
    context->EnterWave();
    FAIL() << "no trap";
  } catch (const ETransactError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kLoopTrapText) + "201");
  }
  // The refused entry is not counted: the message names 201, but the depth stays at 200, so a
  // caller that gets the exception has no entry to undo.
  EXPECT_EQ(context->WaveDepth, 200);
}

// The first decrement balances the increment and brings the count to zero; the second has nothing
// to match and must raise an error instead of going negative.
TEST_F(SessionFixture, ModificationRecordCountBelowZeroIsAnError) {
  TSessionBlock& block = *context->GetCurrentBlock();
  block.IncModifyWave();
  block.DecModifyWave();
  EXPECT_THROW(block.DecModifyWave(), EKxException);
}

// A counter is found by its name and remembers its base. "n" reaches 3 under object 1 and starts
// again at 1 when object 2 is given, while "m" and "N" count on their own.
TEST_F(SessionFixture, SessionNumeratorsCountPerNameAndRestartOnANewBase) {
  auto base1 = TAtomDataAddr::CreateForObject(1);
  auto base2 = TAtomDataAddr::CreateForObject(2);
  EXPECT_EQ(context->NextSessionNumber("n", base1.get()), 1);
  EXPECT_EQ(context->NextSessionNumber("n", base1.get()), 2);
  EXPECT_EQ(context->NextSessionNumber("n", base1.get()), 3);
  EXPECT_EQ(context->NextSessionNumber("n", base2.get()), 1);
  EXPECT_EQ(context->NextSessionNumber("m", base2.get()), 1);
  EXPECT_EQ(context->NextSessionNumber("N", base2.get()), 1);  // names are case-sensitive
  // A counter made without a base never restarts.
  EXPECT_EQ(context->NextSessionNumber("free", nullptr), 1);
  EXPECT_EQ(context->NextSessionNumber("free", base1.get()), 2);

  // Pushing starts a fresh set of counters, so "n" gives 1 again. Popping brings the earlier set
  // back, where "n" stood at 1 under object 2, and the next number is 2.
  context->PushNumerators();
  EXPECT_EQ(context->NextSessionNumber("n", base2.get()), 1);
  context->PopNumerators();
  EXPECT_EQ(context->NextSessionNumber("n", base2.get()), 2);
}

TEST_F(SessionFixture, TheOpenContextStackFindsTheLatestPairOfAKey) {
  TCloseCtxStack stack;
  // The addresses of these variables serve as the keys. Both hold 0, so telling them apart shows
  // that the values play no part.
  int keyA = 0, keyB = 0;
  stack.Push(&keyA, test::AddressView(1));
  stack.Push(&keyB, test::AddressView(2));
  stack.Push(&keyA, test::AddressView(3));
  // Unwraps the address inside the found value and gives its object id, or 0 when there is no
  // value.
  auto id = [](TCustomVal* v) {
    return TAtomVal::GetValue(dynamic_cast<TAtomVal*>(v)) ? dynamic_cast<const TAtomDataAddr*>(TAtomVal::GetValue(dynamic_cast<TAtomVal*>(v)))->GetObjectID() : 0u;
  };
  EXPECT_EQ(id(stack.Find(&keyA)), 3u);
  // Popping none changes nothing. Popping one removes the newest pair, A with 3, and uncovers the
  // older A with 1. Popping five with two left simply empties the stack.
  stack.Pop(0);
  EXPECT_EQ(stack.Count(), 3);
  stack.Pop(1);
  EXPECT_EQ(id(stack.Find(&keyA)), 1u);
  EXPECT_EQ(id(stack.Find(&keyB)), 2u);
  stack.Pop(5);
  EXPECT_EQ(stack.Find(&keyA), nullptr);
}

// Storing in a write block is silently ignored, since later changes could make a kept value stale.
// The same call in a read block keeps the value, and it is found only under the attribute it was
// stored for.
TEST_F(SessionFixture, TheValueCacheIsOffWhileTheBlockWrites) {
  test::TTestStructVal owner(TestObjects(), 5);
  auto value = test::AddressView(7);
  context->StoreCachedValue(owner, 1, 0, *value);
  EXPECT_EQ(context->FindCachedValue(owner, 1, 0), nullptr);
  ThreadContext = nullptr;
  Open(false, /*readOnly=*/true);
  context->StoreCachedValue(owner, 1, 0, *value);
  EXPECT_NE(context->FindCachedValue(owner, 1, 0), nullptr);
  EXPECT_EQ(context->FindCachedValue(owner, 2, 0), nullptr);
}

// Both lists write to object 3, so the stored number shows what ran. List one alone leaves 1; the
// full replay writes 1 and then 7, and would end with 1 if the order were reversed. The record's
// user 9 replaces the 42 from Open.
TEST_F(SessionFixture, ReplayRunsListOneThenListTwoUnderTheRecordsUser) {
  auto record = TTransaction::CreateNew(1, 1.0);
  record->SetUser(9);
  record->AddAction(*record->List1, *SetAction(3, 1), 0);
  record->AddAction(*record->List2, *SetAction(3, 7), 0);
  context->Replay(*record, /*topLevelOnly=*/true);
  EXPECT_EQ(context->UserIDO, 9);
  EXPECT_EQ(Stored(3), 1);
  context->Replay(*record, false);
  EXPECT_EQ(Stored(3), 7);
  // An action that fails during replay stops it.
  auto bad = TTransaction::CreateNew(1, 1.0);
  TActionRecalc failing;
  bad->AddAction(*bad->List1, failing, 0);
  EXPECT_THROW(context->Replay(*bad, false), ETransactError);
}

}  // namespace
}  // namespace kx::testing
