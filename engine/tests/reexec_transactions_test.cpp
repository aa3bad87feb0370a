// Journal re-execution over the fake object service: records replayed in order in replay mode (not
// journaled again, LastId unmoved), a failing record stopping the replay and the engine's start, a
// listener skipping it, an unknown answer refused, and the manager's log lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/reexec_transactions.h"
#include "engine/tests/test_actions.h"
#include "engine/tests/test_data_engine.h"
#include "engine/transaction_engine.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/declaration.h"
#include "objmodel/tests/test_declaration.h"

namespace kx::testing {
namespace {

// Listens to a replay: answers errors with a fixed State and remembers what the end saw.
class TReplayListener : public TComponent {
 public:
  // The handlers are bound to this object, so it must stay alive until Run returns. The tests
  // declare it after the replay and before the call to Run.
  explicit TReplayListener(TReexecTransactions& replay, uint8_t errorAnswer)
      : TComponent(nullptr), errorAnswer_(errorAnswer) {
    replay.Error->Connect(SignalMethod<&TReplayListener::OnError>(this));
    replay.End->Connect(SignalMethod<&TReplayListener::OnEnd>(this));
  }
  // The answer travels back through the parameter: the replay reads State after the signal and
  // either goes on past the failed record or, for a value it does not know, raises an error.
  void OnError(TComponent*, void* parameter) {
    ++errors;
    static_cast<TReexecParam*>(parameter)->State = errorAnswer_;
  }
  // Copies the values out, so that a test can check them after Run has returned.
  void OnEnd(TComponent*, void* parameter) {
    auto* param = static_cast<TReexecParam*>(parameter);
    endCurrentId = param->CurrentId;
    endState = param->State;
  }
  int errors = 0;
  // No replay ends with -1 in these tests, so an unchanged -1 here and in endState means that the
  // End signal did not come.
  int64_t endCurrentId = -1;
  int endState = -1;

 private:
  uint8_t errorAnswer_;
};

struct ReexecFixture : ActionsFixture {
  // Borrowed: the engine owns the service. The constructor takes the pointer before the move, and
  // it is valid as long as the engine lives.
  TFakeObjService* service = nullptr;
  std::unique_ptr<TTransactionEngine> engine;
  TLogCapture log;

  ReexecFixture() {
    auto s = std::make_unique<TFakeObjService>();
    service = s.get();
    engine = std::make_unique<TTransactionEngine>(std::make_unique<TTestDataEngine>(), nullptr, 0, nullptr, nullptr,
                                                  std::move(s));
  }
  // ThreadContext outlives a single test, so a session left open by a failed replay would leak
  // into the next one. The check names the test that caused it.
  ~ReexecFixture() override { EXPECT_EQ(ThreadContext, nullptr) << "a test left a session open"; }

  // A pending record with the id; it writes the id into object 10 + id % 100, or fails when asked.
  void AddRecord(uint32_t id, bool failing = false) {
    // Adding an action to the list does not run it, so a failing record is built without trouble
    // and raises its error when the replay executes it.
    auto record = TTransaction::CreateNew(1, 45000.0);
    record->SetUser(3);
    TActionRecalc refused;
    if (failing)
      record->AddAction(*record->List1, refused, 0);
    else
      record->AddAction(*record->List1, *SetAction(10 + id % 100, static_cast<int32_t>(id)), 0);
    // The record is made by hand and not by a session, so its number is written into the header
    // here, before the container goes to the service. The replay takes the record's ID from there.
    EncodeFixed32(record->Point->GetRecordHeader(), id);
    service->AddReexecRecord(record->Container());
  }
  // Queues 101, 102 and 103, which write to objects 11, 12 and 13. With failingId 0 no id matches
  // and all three succeed; with 102 only the middle one fails.
  void AddRecords(uint32_t failingId) {
    for (uint32_t id = 101; id <= 103; ++id) AddRecord(id, id == failingId);
  }
  // Reads the number from the service's committed object, not from a session's state. -1 stands
  // both for a missing object and for one without data at child 1, and cannot be mistaken for a
  // record id.
  int32_t Committed(uint32_t id) {
    TObjectPtr o = service->Committed(id);
    if (!o) return -1;
    HDSPPtr p(o.get(), false);
    uint32_t size = 0;
    const uint8_t* b = p.GetData(size, 1);
    return b ? static_cast<int32_t>(DecodeFixed32(b)) : -1;
  }
  int Lines(const std::string& text) { return CountLines(log.Get(), text); }
};

TEST_F(ReexecFixture, EveryRecordReplaysInReplayModeWithoutJournalingAgain) {
  AddRecords(0);
  TReexecTransactions replay;
  TReplayListener listener(replay, kReexecContinue);
  EXPECT_TRUE(replay.Run(nullptr, *engine));
  EXPECT_EQ(listener.endCurrentId, 103);
  EXPECT_EQ(listener.endState, kReexecDone);
  EXPECT_EQ(listener.errors, 0);
  for (uint32_t id = 101; id <= 103; ++id) EXPECT_EQ(Committed(10 + id % 100), static_cast<int32_t>(id));
  EXPECT_EQ(engine->GetLastId(), 0) << "replayed actions take no new ids";
  ASSERT_EQ(service->Journal().size(), 3u) << "each record journaled once, as it was";
  EXPECT_EQ(engine->ReexecMode, 0);
  EXPECT_TRUE(service->ReexecEnded());
  EXPECT_EQ(Lines("omReexecTransactions: выполнилась транзакция c ID = 101"), 0);
  for (const std::string& line : log.Get()) EXPECT_EQ(line.find("выполнилась транзакция"), std::string::npos) << line;
}

// Only two records are replayed here, so the progress line depends on the transaction ID being 500
// and not on how many records have run.
TEST_F(ReexecFixture, TheFiveHundredthRecordIsLogged) {
  AddRecord(499);
  AddRecord(500);
  TReexecTransactions replay;
  EXPECT_TRUE(replay.Run(nullptr, *engine));
  EXPECT_EQ(Lines("omReexecTransactions: выполнилась транзакция c ID = 500"), 1);
  EXPECT_EQ(Lines("omReexecTransactions: выполнилась транзакция c ID = 499"), 0);
}

// No listener is connected, so nothing answers the error and the replay stops. The replayer's
// false result then makes Start answer false.
TEST_F(ReexecFixture, AFailedRecordStopsTheReplayRetiresTheSourceAndFailsTheStart) {
  AddRecords(102);
  engine->SetJournalReplayer(MakeJournalReplayer());
  EXPECT_FALSE(engine->Start(false, true, true, false));
  // This line carries 101, the last record applied, while the stop line checked below carries 102,
  // the record that failed.
  EXPECT_EQ(Lines("omReexecTransactions: Ошибка на транзакции ID=101"), 1);
  EXPECT_EQ(Committed(11), 101) << "the record before stays applied";
  EXPECT_EQ(Committed(13), -1) << "the record after is not replayed";
  EXPECT_TRUE(service->ReexecEnded()) << "applied records must not run twice";
  EXPECT_EQ(Lines("omReexecTransactions: Переисполнение остановлено на транзакции ID=102, последняя транзакция "
                  "источника ID=103"),
            1);
  // The manager's lines.
  EXPECT_EQ(Lines("omtStarterManager: Переисполнение с 101 по 103 транзакцию начинается"), 1);
  EXPECT_EQ(Lines("omtStarterManager: Переисполнение завершено, последняя исполнявшаяся транзакци = 101"), 1);
}

// The same damaged middle record as in the test before, but the answer to the error lets the
// replay go on. Run then still returns true, and Start succeeds on that result.
TEST_F(ReexecFixture, AListenerAnsweringContinueSkipsTheFailedRecord) {
  AddRecords(102);
  engine->SetJournalReplayer([](TTransactionEngine& e, bool) {
    TReexecTransactions replay;
    TReplayListener listener(replay, kReexecContinue);
    const bool done = replay.Run(nullptr, e);
    EXPECT_EQ(listener.errors, 1);
    EXPECT_EQ(listener.endCurrentId, 103);
    return done;
  });
  EXPECT_TRUE(engine->Start(false, true, true, false));
  EXPECT_EQ(Committed(11), 101);
  // The skipped record leaves nothing behind: object 12 does not exist or has no number, while its
  // neighbours 11 and 13 hold theirs.
  EXPECT_EQ(Committed(12), -1);
  EXPECT_EQ(Committed(13), 103);
  EXPECT_TRUE(service->Started());
}

// The very first record fails, so the answer is examined at once. The exception has to come out of
// Run itself, which is called here without Start.
TEST_F(ReexecFixture, AnUnknownAnswerToAnErrorIsRefused) {
  AddRecords(101);
  TReexecTransactions replay;
  TReplayListener listener(replay, 7);
  try {
    replay.Run(nullptr, *engine);
    ADD_FAILURE() << "the answer 7 was taken";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), "CASE OUT OF RANGE: reexec.Action");
  }
  EXPECT_EQ(engine->ReexecMode, 0) << "replay mode is left in every case";
  EXPECT_FALSE(service->Started());
}

TEST_F(ReexecFixture, NothingPendingAnswersTrueAtOnce) {
  TReexecTransactions replay;
  TReplayListener listener(replay, kReexecContinue);
  EXPECT_TRUE(replay.Run(nullptr, *engine));
  EXPECT_EQ(listener.endState, -1) << "no replay, no signals";
  EXPECT_FALSE(service->Started());
}

TEST_F(ReexecFixture, TheRecordsRunUnderTheGivenMetadataContainer) {
  AddRecords(0);
  TTestDeclaration td;
  // A recognisable identifier: finding it in the engine afterwards proves that the container
  // passed to Run was the metadata in use.
  td.Decl->MetaUID = "{REPLAY}";
  auto keeper = TContainerIndexKeeper::CreateNew();
  TomDeclarationKeeper().Write(*td.Decl, *keeper);
  TCellPtr raw(keeper->ExtractObject());
  // Run receives a plain pointer to this compact copy, so the copy is held here until the replay
  // is over.
  TCellPtr container(CompactObjectCopy(raw.get()));
  TReexecTransactions replay;
  EXPECT_TRUE(replay.Run(container.get(), *engine));
  EXPECT_EQ(engine->GetMetaVersion(), "{REPLAY}");
  EXPECT_EQ(Committed(13), 103);
}

}  // namespace
}  // namespace kx::testing
