// The enterprise object service over a bank store in a temporary folder: the service control's life
// cycle and write thread, the retries of ObjGet, ObjPut and OpenState (pauses on a fixed clock), and a
// store left in re-execution replayed through the service.
#include "storage/enterprise_service.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "foundation/tests/log_capture.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"
#include "storage/tests/child_process.h"
#include "storage/tests/service_fixture.h"
#include "storage/tests/unitary_test_support.h"

namespace kx {
namespace {

using testing::ExpectServiceError;
using testing::Mark;
using testing::MarkedObject;
using testing::MakeObject;

std::unique_ptr<TObjServParams> SmallServiceParams(const testing::TempFolder& tmp) {
  auto p = CreateObjServParams();
  p->WorkPath = tmp.File("kxs/WorkArea");
  p->RollbackPath = tmp.File("kxs/RollBack");
  p->CellTableSize = 64;
  p->CacheSize = 64 * 1024;
  p->LargestCachedObject = 8 * 1024;
  p->StateCount = 6;
  p->ObjectLoadWait = 1;
  p->StateOpenWait = 3;
  p->TempStateCloseWait = 30;
  p->ClusterSize = 64;
  p->ClustersPerBank = 64;
  p->RollbackPointFrequency = 0;
  p->StateOpenTries = 3;
  p->ObjectRetryCount = 3;
  p->ObjectRetryPause = 400;
  return p;
}

// Waits (bounded) until the condition holds.
template <class F>
bool WaitUntil(F&& f) {
  for (int i = 0; i < 5000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return f();
}

struct EnterpriseService : ::testing::Test {
  testing::TempFolder tmp;
  std::unique_ptr<TEnterpriseObjectService> service;

  void Start() {
    service = std::make_unique<TEnterpriseObjectService>(SmallServiceParams(tmp));
    service->Start();
  }
  TWriteManager& Manager() { return dynamic_cast<TWriteManager&>(service->Control().WriteManager()); }
  // One committed write state putting the object with the mark.
  void Commit(uint32_t id, uint32_t mark) {
    std::unique_ptr<TWriteState2> w = service->OpenWriteState();
    if (id > w->GetLastObjectID()) ReserveObjectIDs(*w, id);
    w->ObjPut(id, MarkedObject(id, mark).release());
    CloseState(std::move(w));
  }
  uint32_t ReadMark(TState2& s, uint32_t id) {
    std::unique_ptr<TObjAccess2> a = service->ObjGet(s, id);
    const uint32_t m = Mark(a->GetObject());
    TObjAccess2::Release(a);
    return m;
  }
  uint32_t FreshMark(uint32_t id) {
    std::unique_ptr<TReadState2> r = service->OpenReadState();
    return ReadMark(*r, id);
  }
};

TEST_F(EnterpriseService, InitTwiceIsRefusedAndStopStartKeepsTheData) {
  Start();
  ExpectServiceError([&] { service->Control().Init(service->MakeServiceParams()); }, secInfo,
                     kCantInitTwice);
  Commit(1, 11);
  EXPECT_EQ(FreshMark(1), 11u);
  service->Stop(TServiceStop::Plain);
  EXPECT_FALSE(service->Started());
  service->Start();
  EXPECT_EQ(FreshMark(1), 11u);
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() / "kxs" / "WorkArea"));
}

TEST_F(EnterpriseService, ACommitIsWrittenOnlyOnceNoReaderSeesAnOlderVersionAndNewerEditionsReplaceOlder) {
  Start();
  Commit(1, 1);
  ASSERT_TRUE(WaitUntil([&] { return Manager().WriteCount() == 1; }));
  std::unique_ptr<TReadState2> reader = service->OpenReadState();
  Commit(1, 2);
  Commit(1, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Manager().WriteCount(), 1);  // not absorbed while the reader holds the older SID
  EXPECT_EQ(ReadMark(*reader, 1), 1u);
  reader.reset();
  ASSERT_TRUE(WaitUntil([&] { return Manager().WriteCount() == 2; }));  // two commits, one write
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Manager().WriteCount(), 2);
  EXPECT_GT(Manager().WrittenBytes(), 0);
  // What the store holds is the newest edition.
  EXPECT_EQ(Mark(service->Control().ObjRead(1).get()), 3u);
}

TEST_F(EnterpriseService, StopWithAnOpenWriteStateRaisesAfterTheWriteThreadEnded) {
  Start();
  Commit(1, 1);
  std::unique_ptr<TWriteState2> w = service->OpenWriteState();
  TServiceControl& control = service->Control();
  ExpectServiceError([&] { control.Stop(false); }, secInfo, "Некоорректное завершение! Есть открытые состояния"_cp);
  EXPECT_FALSE(Manager().Running());
  ExpectServiceError([&] { control.WriteManager().Wake(); }, secInfo, kWriteThreadNotRunning);
  // The control is half stopped: the write thread starts again, the state closes and the stop ends it.
  control.WriteManager().Start();
  CloseState(std::move(w));
  control.Stop(false);
  service->Stop(TServiceStop::Plain);
  service->Start();
  EXPECT_EQ(FreshMark(1), 1u);
}

// A bulk load with the idle write thread held: each new write state writes the queue down to its bound
// itself, so the stop right after the load has little left to write; then with the thread let go (it
// and the sessions take turns at the queue). Object 1 takes a new mark every session. After the stop
// and a start, every object reads its session's mark and object 1 the last one.
TEST_F(EnterpriseService, AStopRightAfterABulkLoadKeepsEveryCommitAndFindsTheQueueWithinItsBound) {
  constexpr int64_t kBound = 8 * 1024;
  constexpr uint32_t kSessions = 60, kPerSession = 150;
  auto p = SmallServiceParams(tmp);
  p->CellTableSize = 20000;
  p->CacheSize = 4 << 20;
  p->ClustersPerBank = 16384;
  service = std::make_unique<TEnterpriseObjectService>(std::move(p));
  service->WriteLagBytes = kBound;
  service->Start();
  TServiceControl& control = service->Control();
  Manager().HoldThread(true);
  int64_t loaded = 0;
  for (uint32_t session = 1; session <= kSessions; ++session) {
    if (session == kSessions / 2) Manager().HoldThread(false);
    std::unique_ptr<TWriteState2> w = service->OpenWriteState();
    if (session < kSessions / 2) {
      EXPECT_LE(control.QueuedBytes(), kBound) << "session " << session;
    }
    const uint32_t first = 2 + (session - 1) * kPerSession;
    ReserveObjectIDs(*w, first + kPerSession - 1);
    w->ObjPut(1, MarkedObject(1, session).release());
    for (uint32_t id = first; id < first + kPerSession; ++id) {
      TObjectPtr o = MarkedObject(id, session);
      loaded += int64_t(GetObjectTotalSize(o.get()));
      w->ObjPut(id, o.release());
    }
    CloseState(std::move(w));
    if (session == kSessions / 2 - 1) {
      // What the stop would still have to write: the bound and one session at most.
      EXPECT_LE(control.QueuedBytes(), kBound + loaded / int64_t(session) + 1024);
      EXPECT_GT(loaded, 10 * kBound);
    }
  }
  service->Stop(TServiceStop::Plain);
  service->Start();
  std::unique_ptr<TReadState2> r = service->OpenReadState();
  EXPECT_EQ(ReadMark(*r, 1), kSessions);
  for (uint32_t session = 1; session <= kSessions; ++session)
    for (uint32_t id = 2 + (session - 1) * kPerSession, n = 0; n < kPerSession; ++id, ++n)
      ASSERT_EQ(ReadMark(*r, id), session) << "object " << id;
}

// A write state that finds no free cell while the queue's editions (the idle thread held) keep theirs
// writes the queue itself and goes on without a pause. A new object takes two cells while its session
// runs and its edition one in the queue; of the 64 cells 63 are free at the start. Each opening finds
// the last session's 28 editions past the queue's bound by cells (16) and writes it down to 8; the
// session then needs 56 cells and finds 55.
TEST_F(EnterpriseService, AWriteStateShortOfCellsWritesTheQueueAndGoesOnWithoutAPause) {
  Start();  // 64 cells
  Manager().HoldThread(true);
  platform::TFixedClock clock;
  platform::TScopedClock useClock(&clock);
  constexpr uint32_t kSessions = 6, kPerSession = 28;
  for (uint32_t session = 1; session <= kSessions; ++session) {
    std::unique_ptr<TWriteState2> w = service->OpenWriteState();
    EXPECT_LE(service->Control().QueuedCells(), 16) << "session " << session;
    const uint32_t first = 1 + (session - 1) * kPerSession;
    ReserveObjectIDs(*w, first + kPerSession - 1);
    for (uint32_t id = first; id < first + kPerSession; ++id) w->ObjPut(id, MarkedObject(id, session).release());
    CloseState(std::move(w));
  }
  EXPECT_EQ(clock.Elapsed(), 0u);
  EXPECT_GT(Manager().WriteCount(), 0);
  service->Stop(TServiceStop::Plain);
  service->Start();
  for (uint32_t id = 1; id <= kSessions * kPerSession; ++id)
    ASSERT_EQ(FreshMark(id), (id - 1) / kPerSession + 1) << "object " << id;
}

TEST_F(EnterpriseService, ClearDataLeavesAStartedServiceOverAnEmptyStoreInTheSameFolders) {
  Start();
  Commit(1, 7);
  Commit(2, 8);
  service->ClearData();
  EXPECT_TRUE(service->Started());
  std::unique_ptr<TReadState2> r = service->OpenReadState();
  EXPECT_EQ(r->GetLastObjectID(), 0u);
  EXPECT_FALSE(service->ObjExists(*r, 1));
  r.reset();
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() / "kxs" / "WorkArea"));
  Commit(1, 9);
  EXPECT_EQ(FreshMark(1), 9u);
}

TEST_F(EnterpriseService, InfoAndTruncationAsDocumented) {
  Start();
  std::string info;
  service->GetInfo(info);
  EXPECT_EQ(info, std::string(kEnterpriseGetInfoText));
  Commit(1, 5);
  TObjectPtr record = MakeObject(0, 40);
  WriteJournalRecord(*service, 1, record.get());
  testing::TLogCapture log;
  EXPECT_EQ(service->Transact_TructFrom(0), 0);
  EXPECT_EQ(service->GetLastTransactionID(), 1u);  // nothing cut
  bool logged = false;
  for (const std::string& l : log.Get()) logged |= l.find("Transact_TructFrom - не реализована") != std::string::npos;
  EXPECT_TRUE(logged);
}

// The store's cursor: LoadTransaction and LoadLastTransaction make the record current (nothing is
// handed to the caller); the current transaction is the store's last one; a cursor never restarts.
TEST_F(EnterpriseService, JournalCursorReadsTheStoresRecords) {
  Start();
  for (uint32_t t = 1; t <= 3; ++t) {
    Commit(1, t);
    WriteJournalRecord(*service, t, MakeObject(t, 40).get());
  }
  std::unique_ptr<TJournalCursor> cursor = service->OpenJournalCursor();
  EXPECT_EQ(cursor->CurrentRecord(), nullptr);
  EXPECT_EQ(cursor->LoadTransaction(2), nullptr);
  EXPECT_EQ(ObjectHeaderID(cursor->CurrentRecord()), 2u);
  cursor->LoadLastTransaction();
  EXPECT_EQ(ObjectHeaderID(cursor->CurrentRecord()), 3u);
  EXPECT_EQ(cursor->GetCurrentTransactionID(), 3u);
  EXPECT_EQ(testing::MessageOf([&] { cursor->ClearCurrentRecord(); }), "Не реализовано"_cp);
  EXPECT_EQ(testing::MessageOf([&] { service->ClearCurrentRecord(); }), "Не реализовано"_cp);
}

// A state whose reads fail with the given service error, counting the tries.
class TFailingState : public TReadState2 {
 public:
  TFailingState(TCustomObjService& s, int32_t code, bool critical) : TReadState2(s), code_(code), critical_(critical) {}
  uint32_t GetLastListID() override { return 0; }
  uint32_t GetLastObjectID() override { return 0; }
  uint32_t GetStateNumber() override { return 0; }
  std::unique_ptr<TObjAccess2> ObjGet(uint32_t) override {
    ++tries;
    throw EKxService(std::string("Не дождались загрузки!"_cp), code_, false, critical_);
  }
  bool ObjExists(uint32_t) override { return false; }
  int tries = 0;

 private:
  int32_t code_;
  bool critical_;
};

struct RetryCase {
  bool critical;
  int tries;
  uint64_t slept;
};

TEST_F(EnterpriseService, ObjGetRetriesNonCriticalErrorsWithGrowingPausesAndRaisesCriticalOnesAtOnce) {
  Start();
  for (const RetryCase& c : {RetryCase{false, 3, 400 + 800}, RetryCase{true, 1, 0}}) {
    platform::TFixedClock clock;
    platform::TScopedClock useClock(&clock);
    TFailingState state(*service, secBusy, c.critical);
    try {
      service->ObjGet(state, 5);
      ADD_FAILURE() << "no error";
    } catch (const EKxService& e) {
      EXPECT_TRUE(c.critical);
      EXPECT_EQ(e.Code(), secBusy);
    } catch (const EKxException& e) {
      EXPECT_FALSE(c.critical);
      EXPECT_EQ(e.Message, "ObjGet. не удалось получить объект из сервиса, исполнено 3 попыток"_cp);
    }
    EXPECT_EQ(state.tries, c.tries);
    EXPECT_EQ(clock.Elapsed(), c.slept);
  }
}

TEST_F(EnterpriseService, AnUnknownIdentifierIsReportedWithZeroAndNotRetried) {
  Start();
  Commit(1, 1);
  platform::TFixedClock clock;
  platform::TScopedClock useClock(&clock);
  std::unique_ptr<TReadState2> r = service->OpenReadState();
  try {
    service->ObjGet(*r, 40);
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message,
              "TEnterpriseObjectService.ObjGet: по переданному ID=40 сервис вернул объект с другим ID=0"_cp);
  }
  EXPECT_EQ(clock.Elapsed(), 0u);
}

// Fault mended: an access without a cell answers ID 0 and refuses BeginModify with a service error.
TEST_F(EnterpriseService, AnAccessWithoutACellAnswersZeroAndRefusesModification) {
  Start();
  std::unique_ptr<TReadState2> r = service->OpenReadState();
  std::unique_ptr<TObjAccess2> a = r->ObjGet(40);
  EXPECT_EQ(a->GetObject(), nullptr);
  EXPECT_EQ(a->GetID(), 0u);
  ExpectServiceError([&] { a->BeginModify(); }, secWrongCellState, kAccessWithoutCell);
  TObjAccess2::Release(a);
}

TEST_F(EnterpriseService, OpenStateOnAFullRingPausesThenReportsTheServerBusy) {
  Start();
  Commit(1, 1);
  std::unique_ptr<TReadState2> oldest = service->OpenReadState();
  for (uint32_t i = 0; i + 1 < 6; ++i) Commit(1, 50 + i);
  testing::TLogCapture log;
  platform::TFixedClock clock;
  clock.SetStep(1);  // each opening's own wait runs on the stepped clock
  platform::TScopedClock useClock(&clock);
  try {
    service->OpenState(TStateKind::Write);
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message,
              "Сервер был занят. Попробуйте выполнить действие позднее. (Выполнено 3 попыток исполнить действие)"_cp);
  }
  EXPECT_GE(clock.Elapsed(), 200u + 400u + 600u);
  std::vector<std::string> waits;
  for (const std::string& l : log.Get())
    if (l.find("Не удалось открыть состояние. Ждем") != std::string::npos) waits.push_back(l);
  ASSERT_EQ(waits.size(), 3u);
  EXPECT_NE(waits[0].find("Ждем 200 ms"), std::string::npos);
  EXPECT_NE(waits[1].find("Ждем 400 ms"), std::string::npos);
  EXPECT_NE(waits[2].find("Ждем 600 ms"), std::string::npos);
  EXPECT_EQ(ReadMark(*oldest, 1), 1u);
  oldest.reset();
  std::unique_ptr<TState2> w = service->OpenState(TStateKind::Write);  // free again
  EXPECT_NE(dynamic_cast<TEOSWriteState*>(w.get()), nullptr);
}

// The record of transaction t: its number, then the object it put and the object's mark.
TObjectPtr ReplayRecord(uint32_t t, uint32_t id) {
  TObjectPtr r = MakeObject(t, 44);
  EncodeFixed32(GetObjectHeaderData(r.get()) + 4, id);
  EncodeFixed32(GetObjectHeaderData(r.get()) + 8, t);
  return r;
}

// Commits transactions from..n as the engine does (the write state closed, then its record journaled):
// transaction t puts object (t - 1) % 4 + 1 with mark t.
void CommitJournaled(TEnterpriseObjectService& s, uint32_t n, uint32_t from = 1) {
  for (uint32_t t = from; t <= n; ++t) {
    const uint32_t id = (t - 1) % 4 + 1;
    std::unique_ptr<TWriteState2> w = s.OpenWriteState();
    if (id > w->GetLastObjectID()) ReserveObjectIDs(*w, id);
    w->ObjPut(id, MarkedObject(id, t).release());
    CloseState(std::move(w));
    TObjectPtr record = ReplayRecord(t, id);
    WriteJournalRecord(s, t, record.get());
  }
}

// The engine's re-execution: every record of the range is committed again.
uint32_t ReplayThroughService(TEnterpriseObjectService& s) {
  uint32_t last = 0;
  while (s.NextReexecRecord()) {
    PObject record = s.GetReexecRecord();
    EXPECT_EQ(ObjectHeaderID(record), s.GetReexecRecordID());
    last = s.GetReexecRecordID();
    const uint8_t* d = GetObjectHeaderData(record);
    const uint32_t id = DecodeFixed32(d + 4), mark = DecodeFixed32(d + 8);
    std::unique_ptr<TWriteState2> w = s.OpenWriteState();
    if (id > w->GetLastObjectID()) ReserveObjectIDs(*w, id);
    w->ObjPut(id, MarkedObject(id, mark).release());
    CloseState(std::move(w));
    WriteJournalRecord(s, last, record);  // already journaled
  }
  s.EndReexec();
  return last;
}

TEST_F(EnterpriseService, AStoreLeftInReexecutionIsReplayedThroughTheServiceAndComesBackWorking) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Crashes after ten transactions, the last five not yet written: nothing is stopped or closed.
    try {
      TEnterpriseObjectService s(SmallServiceParams(tmp));
      s.Start();
      CommitJournaled(s, 5);
      // A reader on the older version: the later commits stay unwritten when the crash comes.
      std::unique_ptr<TReadState2> reader = s.OpenReadState();
      CommitJournaled(s, 10, 6);
      _exit(0);
    } catch (const std::exception& e) {
      fprintf(stderr, "child: %s\n", e.what());
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  Start();
  ASSERT_TRUE(service->IsReexecPending());
  EXPECT_EQ(service->GetReexecLastID(), 10u);
  EXPECT_EQ(ReplayThroughService(*service), 10u);
  service->Stop(TServiceStop::Plain);
  service->Start();
  EXPECT_FALSE(service->IsReexecPending());
  for (uint32_t id = 1; id <= 4; ++id) EXPECT_EQ(FreshMark(id), id + 8 <= 10 ? id + 8 : id + 4);
}

// One service per store folder: a second one, in another process or in this one, is refused at its
// start with the folder named, and nothing of the first is touched or lost; a holder that dies
// blocks nobody.
TEST_F(EnterpriseService, ASecondServiceOnTheFoldersIsRefusedAndTheFirstKeepsEveryCommit) {
  using testing::ChildProcess;
  using testing::ErrorText;
  {
    ChildProcess child;
    ASSERT_TRUE(child.Fork([&](ChildProcess& c) {
      Start();
      CommitJournaled(*service, 4);
      c.Tell('r');
      if (c.Await() != 'g') return 3;
      CommitJournaled(*service, 6, 5);
      service->Stop(TServiceStop::Plain);
      return 0;
    }));
    ASSERT_EQ(child.Hear(), 'r');
    const std::string refused = ErrorText([&] { Start(); });
    EXPECT_NE(refused.find("Папка хранилища уже занята другим сервисом: " + ToUtf8(tmp.File("kxs/WorkArea"))),
              std::string::npos)
        << refused;
    service.reset();
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "kxs" / "WorkArea" / "damaged"));
    child.Say('g');
    ASSERT_EQ(child.Wait(), 0);
  }
  Start();
  EXPECT_FALSE(service->IsReexecPending());
  const uint32_t expected[] = {5, 6, 3, 4};
  for (uint32_t id = 1; id <= 4; ++id) EXPECT_EQ(FreshMark(id), expected[id - 1]) << id;
  TEnterpriseObjectService second(SmallServiceParams(tmp));
  EXPECT_NE(ErrorText([&] { second.Start(); }).find("уже занята"), std::string::npos);
  CommitJournaled(*service, 7, 7);
  EXPECT_EQ(FreshMark(3), 7u);
  service->Stop(TServiceStop::Plain);
  service.reset();

  ChildProcess crashing;
  ASSERT_TRUE(crashing.Fork([&](ChildProcess& c) {
    Start();
    CommitJournaled(*service, 8, 8);
    c.Tell('r');
    c.Await();  // killed here, nothing stopped
    return 0;
  }));
  ASSERT_EQ(crashing.Hear(), 'r');
  crashing.Kill();
  EXPECT_EQ(crashing.Wait(), 128 + SIGKILL);
  Start();
  if (service->IsReexecPending()) ReplayThroughService(*service);
  const uint32_t after[] = {5, 6, 7, 8};
  for (uint32_t id = 1; id <= 4; ++id) EXPECT_EQ(FreshMark(id), after[id - 1]) << id;
}

// A bank another program holds locked is in use, not damaged: the start is refused and nothing is set
// aside; once it is free the store starts with its data.
TEST_F(EnterpriseService, ABankLockedByAnotherHandleRefusesTheStartAndIsNeverSetAside) {
  Start();
  CommitJournaled(*service, 2);
  service->Stop(TServiceStop::Plain);
  service.reset();
  const std::filesystem::path work = tmp.Path() / "kxs" / "WorkArea";
  std::set<std::string> before;
  std::string bank;
  for (const auto& e : std::filesystem::directory_iterator(work)) {
    before.insert(e.path().filename().string());
    if (e.path().extension() == ".kxa") bank = e.path().string();
  }
  ASSERT_FALSE(bank.empty());
  const int fd = ::open(bank.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string refused = testing::ErrorText([&] { Start(); });
  ::close(fd);
  EXPECT_NE(refused.find("Не удалось открыть файл банка"), std::string::npos) << refused;
  service.reset();
  std::set<std::string> after;
  for (const auto& e : std::filesystem::directory_iterator(work)) after.insert(e.path().filename().string());
  EXPECT_EQ(after, before);
  Start();
  EXPECT_EQ(FreshMark(1), 1u);
  EXPECT_EQ(FreshMark(2), 2u);
}

// A folder the service cannot write is refused at its start with the folder named (not at the first
// commit). Root writes anywhere, so the start runs in a child as an unprivileged user.
TEST_F(EnterpriseService, AReadOnlyFolderIsRefusedAtStartNamingTheFolder) {
  Start();
  CommitJournaled(*service, 1);
  service->Stop(TServiceStop::Plain);
  service.reset();
  const std::filesystem::path kxs = tmp.Path() / "kxs";
  const auto readOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                        std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                        std::filesystem::perms::others_read | std::filesystem::perms::others_exec;
  std::filesystem::create_directories(tmp.Path() / "empty");
  for (const char* f : {"kxs/WorkArea", "kxs/RollBack", "kxs", "empty"})
    std::filesystem::permissions(tmp.Path() / f, readOnly);
  auto startWith = [&](std::unique_ptr<TObjServParams> params, const std::string& expected) {
    testing::ChildProcess child;
    if (!child.Fork([&](testing::ChildProcess&) {
          if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 4;
          TEnterpriseObjectService s(std::move(params));
          const std::string text = testing::ErrorText([&] { s.Start(); });
          if (text.find(expected) != std::string::npos) return 0;
          std::fprintf(stderr, "refusal: \"%s\"\n", text.c_str());
          return 5;
        }))
      return -1;
    return child.Wait();
  };
  EXPECT_EQ(startWith(SmallServiceParams(tmp),
                      "Папка хранилища доступна только для чтения: " + ToUtf8(tmp.File("kxs/WorkArea"))),
            0);
  auto fresh = SmallServiceParams(tmp);
  fresh->WorkPath = tmp.File("empty/WorkArea");
  fresh->RollbackPath = tmp.File("empty/RollBack");
  EXPECT_EQ(startWith(std::move(fresh), "Не удалось создать папку хранилища " + ToUtf8(tmp.File("empty/WorkArea"))), 0);
  for (const char* f : {"kxs", "kxs/WorkArea", "kxs/RollBack", "empty"})
    std::filesystem::permissions(tmp.Path() / f, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  Start();
  EXPECT_EQ(FreshMark(1), 1u);
}

}  // namespace
}  // namespace kx
