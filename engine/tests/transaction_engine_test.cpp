// The transaction engine over the fake object service of the test-support library: nesting of
// sessions, application and discarding, action ids over records, the journal written, emergency close,
// replay mode, received records, the trash purge after a session, the metadata check, and sessions of
// several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <set>
#include <thread>
#include <vector>

#include "engine/tests/test_data_engine.h"
#include "engine/tests/test_actions.h"
#include "engine/transact_error.h"
#include "engine/transaction_engine.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/declaration.h"

namespace kx::testing {
namespace {

// A data engine whose trash asks for a purge when told, and counts purge passes.
class TPurgingDataEngine : public TTestDataEngine {
 public:
  bool TrashPurgeDue() override { return due; }
  int32_t PurgeTrashPass() override {
    ++passes;
    if (failPass) throw ETransactError("purge failed");
    // The purge changes an object, so that its session has something to journal.
    ThreadContext->ExecuteAction(*SetAction(900, passes));
    return 1;
  }
  bool RootNeedsLateFill() override {
    ++rootChecks;
    return lateFill;
  }
  void RecalcRootLateFills() override { ThreadContext->ExecuteAction(*SetAction(1, 77)); }
  std::atomic<bool> due{false};
  bool failPass = false;
  bool lateFill = false;
  int passes = 0;
  int rootChecks = 0;
};

struct EngineFixture : ActionsFixture {
  TFakeObjService* service = nullptr;
  TPurgingDataEngine* data = nullptr;
  std::unique_ptr<TTransactionEngine> engine;

  EngineFixture() {
    auto s = std::make_unique<TFakeObjService>();
    auto d = std::make_unique<TPurgingDataEngine>();
    service = s.get();
    data = d.get();
    engine = std::make_unique<TTransactionEngine>(std::move(d), nullptr, 0, nullptr, nullptr, std::move(s));
  }
  ~EngineFixture() override { EXPECT_EQ(ThreadContext, nullptr) << "a test left a session open"; }

  // One committed session that journals the actions (object, number).
  void Session(std::initializer_list<std::pair<uint32_t, int32_t>> sets, bool commit = true) {
    engine->BeginModify(5);
    for (auto [object, number] : sets) ThreadContext->ExecuteAction(*SetAction(object, number));
    engine->EndModify(commit);
  }
  std::unique_ptr<TTransaction> JournalRecord(size_t i) {
    auto journal = service->Journal();
    PObject copy = ContainerFromBytes(journal.at(i).Bytes);
    CheckJournalRecord(copy, GetCellSize(copy), &ActionClasses());
    return TTransaction::CreateFromRecord(copy, true);
  }
  int32_t Committed(uint32_t id) {
    TObjectPtr o = service->Committed(id);
    if (!o) return -1;
    HDSPPtr p(o.get(), false);
    uint32_t size = 0;
    const uint8_t* b = p.GetData(size, 1);
    return b ? static_cast<int32_t>(DecodeFixed32(b)) : -1;
  }
};

TEST_F(EngineFixture, NestedModifySessionsApplyOnceAtTheOutermostEnd) {
  engine->BeginModify(5);
  TSessionContext* outer = ThreadContext;
  ThreadContext->ExecuteAction(*SetAction(3, 1));
  engine->BeginModify(6, true, 99.0);  // the inner call's user, rollback flag and time are ignored
  EXPECT_EQ(ThreadContext, outer);
  EXPECT_EQ(outer->FModifyDeep, 2);
  ThreadContext->ExecuteAction(*SetAction(4, 1));
  engine->EndModify(true);
  EXPECT_EQ(ThreadContext, outer);
  EXPECT_TRUE(service->Journal().empty());
  engine->EndModify(true);
  EXPECT_EQ(ThreadContext, nullptr);
  ASSERT_EQ(service->Journal().size(), 1u);
  auto record = JournalRecord(0);
  EXPECT_EQ(record->GetUser(), 5);
  EXPECT_EQ(record->List1->Count(), 2);
  EXPECT_EQ(Committed(4), 1);
  EXPECT_EQ(engine->ModifySessionCount, 1);
  EXPECT_EQ(engine->SavedContextCount(), 0u);
}

TEST_F(EngineFixture, AReadSessionCannotBecomeAModifySessionButAModifySessionMayRead) {
  engine->BeginRead(0);
  try {
    engine->BeginModify(0);
    ADD_FAILURE() << "modify inside read";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), kModifyInsideRead);
  }
  engine->EndRead();
  EXPECT_EQ(ThreadContext, nullptr);

  engine->BeginModify(5);
  ThreadContext->ExecuteAction(*SetAction(3, 1));
  engine->BeginRead(0);
  EXPECT_EQ(ThreadContext->FReadDeep, 1);
  engine->EndRead();
  engine->EndModify(true);
  EXPECT_EQ(service->Journal().size(), 1u);
  EXPECT_EQ(engine->ReadSessionCount, 1);
}

// The outermost EndModify comes while a read of the same session is open: the last EndRead applies the
// session as EndModify asked, journal record and all (closing it as a read would commit unjournaled
// changes, even after EndModify(false)).
TEST_F(EngineFixture, AModifySessionEndedInsideItsReadIsAppliedByTheLastEndRead) {
  for (bool commit : {true, false}) {
    engine->BeginModify(5);
    ThreadContext->ExecuteAction(*SetAction(3, commit ? 1 : 2));
    engine->BeginRead(0);
    engine->EndModify(commit);
    EXPECT_EQ(ThreadContext->FReadDeep, 1);
    EXPECT_TRUE(service->Journal().size() == (commit ? 0u : 1u));
    engine->EndRead();
    EXPECT_EQ(ThreadContext, nullptr);
  }
  ASSERT_EQ(service->Journal().size(), 1u);
  EXPECT_EQ(JournalRecord(0)->List1->Count(), 1);
  EXPECT_EQ(Committed(3), 1);  // the discarded session's change is not committed
  EXPECT_EQ(engine->GetLastId(), 1);
}

TEST_F(EngineFixture, AnEmptySessionLeavesNoRecordAndKeepsLastId) {
  engine->LastId = 10;
  Session({});
  Session({{3, 1}}, /*commit=*/false);
  EXPECT_TRUE(service->Journal().empty());
  EXPECT_EQ(engine->GetLastId(), 10);
  EXPECT_EQ(Committed(3), -1);
  EXPECT_EQ(service->Version(), 0u);  // the discarded write states were never applied
}

// A session held open (a trial the caller will discard) while another commits (LastId set as that
// commit leaves it): the discard leaves LastId after the committed session, so the next session never
// gives its ids out again.
TEST_F(EngineFixture, ADiscardedSessionNeverMovesLastIdBackBelowACommittedOne) {
  engine->LastId = 10;
  std::unique_ptr<TSessionContext> held = engine->CreateModifyContext(5, false, 0);
  engine->EnterContext(held.get(), kEnterModify);
  ThreadContext->ExecuteAction(*SetAction(3, 1));
  engine->LeaveContext(kEnterModify);
  engine->LastId = 12;
  engine->Apply(std::move(held), false);
  EXPECT_EQ(engine->GetLastId(), 12);
  Session({{4, 3}});
  ASSERT_EQ(service->Journal().size(), 1u);
  EXPECT_EQ(JournalRecord(0)->GetFirstId(), 13);
  EXPECT_EQ(Committed(3), -1);
}

TEST_F(EngineFixture, ActionIdsAreConsecutiveOverRecords) {
  engine->LastId = 10;
  Session({{1, 1}, {2, 1}, {3, 1}});
  Session({{1, 2}, {2, 2}});
  EXPECT_EQ(engine->GetLastId(), 15);
  auto journal = service->Journal();
  ASSERT_EQ(journal.size(), 2u);
  auto first = JournalRecord(0);
  auto second = JournalRecord(1);
  EXPECT_EQ(first->GetFirstId(), 11);
  EXPECT_EQ(first->GetLastId(), 13);
  EXPECT_EQ(second->GetFirstId(), 14);
  // The journal writer put the session's state version into the stored copy's first header field.
  EXPECT_EQ(static_cast<uint32_t>(second->GetStateVersion()), journal[1].Id);
  EXPECT_EQ(journal[1].Id, 1u);
  // Object 1 was last changed by action 11 before action 14 changed it.
  EXPECT_EQ(second->List1->GetEntry(1).PreviousStamp, 11);
  EXPECT_EQ(engine->GetLastIdFromStore(), 15);
}

TEST_F(EngineFixture, ASessionWithAFailedActionIsDiscardedAtApply) {
  engine->LastId = 10;
  TLogCapture log;
  engine->BeginModify(5);
  ThreadContext->ExecuteAction(*SetAction(3, 1));
  TActionRecalc failing;
  EXPECT_THROW(ThreadContext->ExecuteAction(failing), ETransactError);
  engine->EndModify(true);
  EXPECT_EQ(CountLines(log.Get(), std::string("omDataEngine: ") + ToUtf8(kApplyCancelled)), 1);
  EXPECT_TRUE(service->Journal().empty());
  EXPECT_EQ(engine->GetLastId(), 10);
  EXPECT_EQ(Committed(3), -1);
}

TEST_F(EngineFixture, AFailedStoreCommitDiscardsReleasesTheLockAndPassesTheError) {
  engine->LastId = 10;
  engine->BeginModify(5);
  ThreadContext->ExecuteAction(*SetAction(3, 1));
  service->FailNextApply();
  EXPECT_THROW(engine->EndModify(true), EKxException);
  EXPECT_EQ(ThreadContext, nullptr);
  EXPECT_EQ(engine->GetLastId(), 10);
  EXPECT_TRUE(service->Journal().empty());
  // The apply lock and the service's writer are free again: the next session applies.
  Session({{3, 2}});
  EXPECT_EQ(Committed(3), 2);
  EXPECT_EQ(engine->GetLastId(), 11);
}

TEST_F(EngineFixture, TheTrashIsPurgedOnlyAfterACommittedSessionAndNotAfterThePurgeItself) {
  engine->Params->PurgeTrash = 1;
  data->due = true;
  Session({{3, 1}}, /*commit=*/false);
  EXPECT_EQ(data->passes, 0);
  Session({{3, 1}});
  EXPECT_EQ(data->passes, 1);
  EXPECT_EQ(service->Journal().size(), 2u);  // the session and the purge
  EXPECT_EQ(Committed(900), 1);
  // A purge that fails is discarded and goes no further.
  data->failPass = true;
  Session({{3, 2}});
  EXPECT_EQ(data->passes, 2);
  EXPECT_EQ(service->Journal().size(), 3u);
  // In replay mode nothing is purged.
  data->failPass = false;
  engine->EnterReexecMode();
  Session({{3, 3}});
  engine->LeaveReexecMode();
  EXPECT_EQ(data->passes, 2);
}

TEST_F(EngineFixture, EmergencyCloseEndsEveryOpenLevelAndDiscardsTheModification) {
  TLogCapture log;
  engine->BeginModify(5);
  ThreadContext->ExecuteAction(*SetAction(3, 1));
  engine->BeginRead(0);
  engine->BeginRead(0);
  engine->EmergencyClose();
  EXPECT_EQ(ThreadContext, nullptr);
  EXPECT_TRUE(service->Journal().empty());
  EXPECT_EQ(Committed(3), -1);
  const auto lines = log.Get();
  EXPECT_EQ(CountLines(lines, "omDataEngine: " + std::string(49, '+')), 1);
  EXPECT_EQ(CountLines(lines, "Количество открытий на чтение = 2"), 1);
  EXPECT_EQ(CountLines(lines, "Количество открытий на модификацию = 1"), 1);
  EXPECT_EQ(CountLines(lines, "ВНИМАНИЕ: ВЫПОЛНЕНО аварийное закрытие сессии"), 1);
  engine->EmergencyClose();  // nothing open: nothing happens
}

TEST_F(EngineFixture, ContextsOfAnotherEngineAndWrongModesAreRefused) {
  auto otherEngine = std::make_unique<TTransactionEngine>(std::make_unique<TTestDataEngine>(), nullptr, 0, nullptr,
                                                          nullptr, std::make_unique<TFakeObjService>());
  std::unique_ptr<TSessionContext> foreign = otherEngine->CreateReadContext(0);
  try {
    engine->EnterContext(foreign.get(), kEnterRead);
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), kForeignContextEnter);
  }
  otherEngine->EnterContext(foreign.get(), kEnterRead);
  try {
    engine->LeaveContext(kEnterRead);
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), kForeignContextLeave);
  }
  EXPECT_THROW(otherEngine->LeaveContext(kEnterModify), EKxException);  // "FModifyDeep = 0"
  EXPECT_THROW(otherEngine->LeaveContext(7), EKxException);             // "AMode"
  EXPECT_EQ(otherEngine->LeaveContext(kEnterRead), foreign.get());
  EXPECT_EQ(ThreadContext, nullptr);
  EXPECT_THROW(otherEngine->EnterContext(foreign.get(), 2), EKxException);
  EXPECT_THROW(engine->EndRead(), EKxException);
}

TEST_F(EngineFixture, ReplayModeIsEnteredAndLeftOnceAndJournalsTheReplayedRecord) {
  Session({{3, 1}});
  auto original = service->Journal().at(0);
  engine->EnterReexecMode();
  EXPECT_THROW(engine->EnterReexecMode(), EKxException);
  PObject replayed = ContainerFromBytes(original.Bytes);
  engine->ReexecRecord = replayed;
  auto view = TTransaction::CreateFromRecord(replayed, false);
  engine->BeginModify(view->GetUser());
  ThreadContext->Replay(*view, false);
  EXPECT_EQ(ThreadContext->Transaction->List1->Count(), 0);  // replayed actions are not journaled again
  engine->EndModify(true);
  engine->LeaveReexecMode();
  EXPECT_THROW(engine->LeaveReexecMode(), EKxException);
  engine->ReexecRecord = nullptr;
  FreeObject(replayed);
  ASSERT_EQ(service->Journal().size(), 2u);
  auto again = JournalRecord(1);
  EXPECT_EQ(again->GetFirstId(), 1);
  EXPECT_EQ(again->List1->Count(), 1);
}

TEST_F(EngineFixture, AReceivedRecordIsReplayedWithItsUserAndAlignsTheStateVersion) {
  auto record = TTransaction::CreateNew(1, 45000.0);
  record->SetUser(12);
  record->AddAction(*record->List1, *SetAction(3, 8), 0);
  EncodeFixed32(record->Point->GetRecordHeader(), 40);  // stored at state version 40
  TLogCapture log;
  engine->ApplyReceivedTransaction(record->Container(), false);
  EXPECT_EQ(Committed(3), 8);
  ASSERT_EQ(service->Journal().size(), 1u);
  auto stored = JournalRecord(0);
  EXPECT_EQ(stored->GetUser(), 12);
  EXPECT_EQ(stored->GetTime(), 45000.0);
  EXPECT_EQ(CountLines(log.Get(), "Версия состояния = 0, ID транзакции = 40"), 1);
  EXPECT_EQ(stored->GetStateVersion(), 40);
}

TEST_F(EngineFixture, StartReadsTheLastIdFromTheNewestRecord) {
  Session({{1, 1}, {2, 1}});
  Session({{1, 2}, {2, 2}, {3, 2}});
  // The newest record holds ids 3 to 5.
  EXPECT_EQ(engine->GetLastIdFromStore(), 5);
  bool replayed = false;
  engine->SetJournalReplayer([&](TTransactionEngine&, bool) { return replayed = true, false; });
  engine->LastId = 0;
  EXPECT_FALSE(engine->Start(true, true, true, false));
  EXPECT_TRUE(replayed);
  EXPECT_EQ(engine->GetLastId(), 0);  // a replay that did not finish stops the start
  engine->SetJournalReplayer(nullptr);
  EXPECT_TRUE(engine->Start(true, true, true, false));
  EXPECT_EQ(engine->GetLastId(), 5);
  EXPECT_TRUE(service->Started());
}

TEST_F(EngineFixture, IsBaseNewAnswersForAStoreWithoutCommittedState) {
  EXPECT_TRUE(engine->IsBaseNew());
  Session({{1, 1}});
  EXPECT_FALSE(engine->IsBaseNew());
}

TEST_F(EngineFixture, TheMetadataCheckRecalculatesTheRootOncePerMetadataVersion) {
  TDeclaration* declaration = new TDeclaration();
  declaration->MetaUID = "{META-1}";
  engine->SetMeta(new TMetaObj(declaration, true), true);
  engine->Flags = kFlagCheckMetaVersion;
  data->lateFill = true;
  Session({});  // state version 0: nothing is checked yet
  EXPECT_EQ(data->rootChecks, 0);
  service->SetVersion(5);
  Session({});
  EXPECT_EQ(data->rootChecks, 1);
  EXPECT_EQ(Committed(1), 77);
  EXPECT_EQ(engine->SeenMetaVersion, "{META-1}");
  Session({});
  EXPECT_EQ(data->rootChecks, 1);
  EXPECT_EQ(engine->GetMetaVersion(), "{META-1}");
}

TEST_F(EngineFixture, StatisticsResetClearsTheCounters) {
  Session({{1, 1}});
  engine->BeginRead(0);
  engine->EndRead();
  EXPECT_EQ(engine->ModifySessionCount, 1);
  EXPECT_EQ(engine->ReadSessionCount, 1);
  engine->ResetStatistics();
  EXPECT_EQ(engine->ModifySessionCount + engine->ReadSessionCount + engine->TransactionCount, 0);
}

// ---- threads ----

TEST_F(EngineFixture, ModifySessionsOfTwoThreadsGetConsecutiveUniqueIds) {
  constexpr int kSessions = 100;
  auto writer = [&](uint32_t object) {
    for (int i = 1; i <= kSessions; ++i) {
      engine->BeginModify(static_cast<int32_t>(object));
      ThreadContext->ExecuteAction(*SetAction(object, i));
      ThreadContext->ExecuteAction(*SetAction(object + 1, i));
      engine->EndModify(true);
    }
  };
  std::thread a(writer, 10), b(writer, 20);
  a.join();
  b.join();
  EXPECT_EQ(engine->GetLastId(), 4 * kSessions);
  auto journal = service->Journal();
  ASSERT_EQ(journal.size(), size_t(2 * kSessions));
  // Records arrive in apply order; each starts right after the one before.
  int32_t expected = 1;
  for (size_t i = 0; i < journal.size(); ++i) {
    auto record = JournalRecord(i);
    EXPECT_EQ(record->GetFirstId(), expected) << i;
    expected = record->GetLastId() + 1;
  }
  EXPECT_EQ(Committed(10), kSessions);
  EXPECT_EQ(Committed(21), kSessions);
}

TEST_F(EngineFixture, ReadersRunAlongsideAModifySession) {
  Session({{3, 1}});
  std::atomic<bool> writing{false}, readersDone{false};
  std::atomic<int> reads{0};
  std::thread writerThread([&] {
    engine->BeginModify(1);
    ThreadContext->ExecuteAction(*SetAction(3, 2));
    writing = true;
    while (!readersDone) std::this_thread::yield();
    engine->EndModify(true);
  });
  while (!writing) std::this_thread::yield();
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        engine->BeginRead(0);
        engine->BeginRead(0);  // nested read on the same context
        // The uncommitted change is not seen by readers.
        if (StoredNumber(*ThreadContext->GetState(), 3) == 1) ++reads;
        engine->EndRead();
        engine->EndRead();
        EXPECT_EQ(ThreadContext, nullptr);
      }
    });
  for (auto& t : readers) t.join();
  readersDone = true;
  writerThread.join();
  EXPECT_EQ(reads, 60);
  EXPECT_EQ(Committed(3), 2);
  EXPECT_EQ(engine->SavedContextCount(), 0u);
}

// Threads that enter and leave out of nesting order still each get their own saved context back:
// thread A opens a nested level, thread B enters, A leaves its nested level while B is still in.
TEST_F(EngineFixture, InterleavedThreadsGetTheirOwnSavedContextsBack) {
  std::atomic<int> step{0};
  auto waitFor = [&](int s) {
    while (step.load() < s) std::this_thread::yield();
  };
  TSessionContext* aContext = nullptr;
  TSessionContext* aAfterInnerEnd = reinterpret_cast<TSessionContext*>(1);
  std::thread a([&] {
    engine->BeginModify(1);
    aContext = ThreadContext;
    engine->BeginRead(0);  // nested level of A's session
    step = 1;
    waitFor(2);
    engine->EndRead();  // B's entry is above A's on the shared stack now
    aAfterInnerEnd = ThreadContext;
    step = 3;
    waitFor(4);
    ThreadContext->ExecuteAction(*SetAction(3, 1));
    engine->EndModify(true);
  });
  std::thread b([&] {
    waitFor(1);
    engine->BeginRead(0);
    step = 2;
    waitFor(3);
    engine->EndRead();
    EXPECT_EQ(ThreadContext, nullptr);
    step = 4;
  });
  a.join();
  b.join();
  EXPECT_EQ(aAfterInnerEnd, aContext);
  EXPECT_EQ(Committed(3), 1);
  EXPECT_EQ(engine->SavedContextCount(), 0u);
}

}  // namespace
}  // namespace kx::testing
