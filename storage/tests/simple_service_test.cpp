#include "storage/simple_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "foundation/tests/log_capture.h"
#include "platform/tests/temp_folder.h"
#include "storage/tests/unitary_test_support.h"
#include "storage/unitary_store.h"

namespace kx {
namespace {

using namespace kx::testing;
using namespace kx::simple_service;

struct SimpleFixture : ::testing::Test {
  TempFolder tmp;
  std::unique_ptr<TSimpleService> svc;

  std::string Data() { return tmp.File("SDataStore.kxb"); }
  std::string Journal() { return tmp.File("STransactStore.kxt"); }
  std::string Reexec() { return tmp.File("Reexec/STransactStore.kxt"); }

  void Start(TSimpleServiceParams p = {}) {
    svc = std::make_unique<TSimpleService>(p);
    svc->DataPath = Data();
    svc->JournalPath = Journal();
    svc->ReexecPath = Reexec();
    std::filesystem::create_directories(tmp.Path() / "Reexec");
    svc->Start();
  }
  void Stop() {
    svc->Shutdown();
    svc.reset();
  }
  // One committed write with its journal record, as the engine commits.
  void Commit(std::initializer_list<std::pair<uint32_t, uint8_t>> items, bool journal = true) {
    uint32_t version;
    {
      TWriteState w(*svc);
      for (auto [id, fill] : items) w.PutObj(id, MakeRecord(id, 32, 0, fill).get());
      version = w.Version();
      w.Apply();
    }
    if (journal) svc->Journal().AppendTransaction(version, MakeRecord(version, 40).get(), false);
  }
  static int Fill(TState& s, uint32_t id) {
    TObjAccess* a = s.GetObj(id);
    const int fill = RecordFill(a->GetObject());
    a->Close();
    return fill;
  }
};

TEST_F(SimpleFixture, ApplyWithNoOtherStateWritesAtOnceWithTheNewVersion) {
  Start();
  {
    TWriteState w(*svc);
    EXPECT_EQ(w.Version(), 1u);
    w.PutObj(1, MakeRecord(1, 32, 0, 0x11).get());
    w.PutObj(2, MakeRecord(2, 32, 0, 0x22).get());
    w.Apply();
    EXPECT_EQ(w.AccessCount(), 0u);
  }
  EXPECT_EQ(svc->Store().DBVersion, 1u);
  for (uint32_t id : {1u, 2u}) EXPECT_EQ(RecordVersion(svc->Store().ReadObject(id).get()), 1u);
  EXPECT_EQ(svc->Store().NextIDO, 3u);
  TReadState r(*svc);
  EXPECT_EQ(Fill(r, 2), 0x22);
  EXPECT_EQ(r.Version(), 1u);
}

TEST_F(SimpleFixture, ApplyBehindAReaderIsQueuedAndWrittenWhenTheCommittedDataIsFree) {
  Start();
  Commit({{1, 1}});
  auto early = std::make_unique<TReadState>(*svc);
  EXPECT_EQ(Fill(*early, 1), 1);
  Commit({{1, 2}}, false);
  Commit({{1, 3}, {2, 3}}, false);
  Commit({{2, 4}}, false);
  EXPECT_EQ(svc->PendingQueue().size(), 3u);
  EXPECT_EQ(svc->Store().DBVersion, 1u);
  EXPECT_EQ(Fill(*early, 1), 1);  // the early reader keeps its data
  {
    TReadState late(*svc);  // sees the newest pending state
    EXPECT_EQ(Fill(late, 1), 3);
    EXPECT_EQ(Fill(late, 2), 4);
    TWriteState w(*svc);
    EXPECT_EQ(w.Version(), 5u);
    EXPECT_EQ(w.GetNextIDO(), 3u);
  }
  EXPECT_EQ(svc->Store().DBVersion, 1u);
  early.reset();  // the last holder of the committed data: the queue goes to the store in order
  EXPECT_TRUE(svc->PendingQueue().empty());
  EXPECT_EQ(svc->Store().DBVersion, 4u);
  // Object 1 was read through the newest pending state, which copied it: it is written again, unchanged.
  EXPECT_EQ(RecordFill(svc->Store().ReadObject(1).get()), 3);
  EXPECT_EQ(RecordVersion(svc->Store().ReadObject(2).get()), 4u);
  EXPECT_EQ(svc->OpenStates(), 0);
  TReadState r(*svc);
  EXPECT_EQ(Fill(r, 1), 3);
}

TEST_F(SimpleFixture, StartCutsOneVersionAndRefusesMoreWithoutCanMultiCut) {
  struct Case {
    uint32_t journalled;  // journal records of the 3 committed versions
    bool canMultiCut;
    const char* error;
    uint32_t version;     // DBVersion after a successful start
  };
  const Case cases[] = {
      {3, false, "", 3},
      {2, false, "", 2},
      {1, false, "Автоматический запуск не возможен. Есть возможность разрешить запуск с отсечением последних "
                 "состояний. ключ: CanMultiCut", 0},
      {1, true, "", 1},
      {0, false, "Автоматический запуск не возможен. Есть возможность разрешить запуск с отсечением последних "
                 "состояний. ключ: CanMultiCut", 0},
      {0, true, "Версии данных и транзакций не совпадают", 0},  // a cut to 0 restricts nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.journalled);
    for (const char* f : {"SDataStore.kxb", "Objs.dat", "Lists.dat", "STransactStore.kxt"})
      std::filesystem::remove(tmp.Path() / f);
    Start();
    Commit({{1, 1}}, c.journalled >= 1);
    Commit({{1, 2}}, c.journalled >= 2);
    Commit({{1, 3}}, c.journalled >= 3);
    Stop();
    TLogCapture log;
    TSimpleServiceParams p;
    p.CanMultiCut = c.canMultiCut;
    EXPECT_EQ(ErrorText([&] { Start(p); }), c.error);
    if (*c.error) continue;
    EXPECT_EQ(svc->Store().DBVersion, c.version);
    TReadState r(*svc);
    EXPECT_EQ(Fill(r, 1), int(c.version));
    EXPECT_EQ(HasLine(log.Get(), "Откидывается одно состояние данных"), c.version == 2);
    EXPECT_EQ(HasLine(log.Get(), "Опасная операция для данных.... завершена"), c.canMultiCut);
  }
}

// A new store killed after its first state reached the data and before its journal record: it starts
// empty and works on.
TEST_F(SimpleFixture, AFirstStateWithoutItsJournalRecordIsDroppedAndTheStoreStartsEmpty) {
  Start();
  Commit({{1, 1}}, false);
  Stop();
  TLogCapture log;
  Start();
  EXPECT_EQ(svc->Store().DBVersion, 0u);
  EXPECT_EQ(svc->Journal().LastID(), 0u);
  EXPECT_TRUE(HasLine(log.Get(), "Откидывается одно состояние данных"));
  Commit({{1, 5}});
  EXPECT_EQ(svc->Store().DBVersion, 1u);
  TReadState r(*svc);
  EXPECT_EQ(Fill(r, 1), 5);
}

TEST_F(SimpleFixture, SurplusTransactionsMoveIntoTheReexecutionJournal) {
  for (uint32_t dataVersion : {1u, 0u}) {
    SCOPED_TRACE(dataVersion);
    for (const char* f : {"SDataStore.kxb", "Objs.dat", "Lists.dat", "STransactStore.kxt"})
      std::filesystem::remove(tmp.Path() / f);
    Start();
    if (dataVersion == 1) Commit({{1, 1}});
    for (uint32_t id = dataVersion + 1; id <= 3; ++id)
      svc->Journal().AppendTransaction(id, MakeRecord(id, 40).get(), false);
    Stop();
    Start();
    ASSERT_TRUE(svc->HasReexecJournal());
    EXPECT_EQ(svc->Journal().LastID(), dataVersion);
    EXPECT_EQ(svc->ReexecJournal()->FirstID(), dataVersion + 1);
    EXPECT_EQ(svc->ReexecJournal()->LastID(), 3u);
    Stop();
    std::filesystem::remove(tmp.Path() / "Reexec/STransactStore.kxt");
  }
}

TEST_F(SimpleFixture, ReexecutionJournalThatDoesNotFollowIsDeleted) {
  Start();
  Commit({{1, 1}});
  Stop();
  {
    TUnitaryTransactStore stale(Reexec());
    stale.AppendTransaction(5, MakeRecord(5, 40).get(), false);
  }
  Start();
  EXPECT_FALSE(svc->HasReexecJournal());
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "Reexec/STransactStore.kxt"));
}

TEST_F(SimpleFixture, IdentifierCountersFollowPutsAndNewIDs) {
  Start();
  TWriteState w(*svc);
  for (int i = 0; i < 6; ++i) w.NewID(1);
  EXPECT_EQ(w.GetNextIDO(), 7u);
  w.PutObj(10, MakeRecord(10).get());
  EXPECT_EQ(w.NewID(1), 11u);
  w.PutObj(5, MakeRecord(5).get());  // below: no change
  EXPECT_EQ(w.NewID(1), 12u);
  EXPECT_EQ(w.NewID(0), 0x7FFFFFFFu);
  w.PutObj(0x7FFFFFF0, MakeRecord(0x7FFFFFF0).get());
  EXPECT_EQ(w.NewID(0), 0x7FFFFFEFu);
  w.Rollback();
  EXPECT_EQ(w.GetNextIDO(), 1u);
  w.PutObj(0x3FFFFFFE, MakeRecord(0x3FFFFFFE).get());
  w.PutObj(0x3FFFFFFF, MakeRecord(0x3FFFFFFF).get());  // the lowest list identifier
  EXPECT_EQ(ErrorText([&] { w.NewID(1); }), "Дескрипторы закончились");
}

TEST_F(SimpleFixture, RefusalsCarryTheirTexts) {
  Start();
  Commit({{1, 1}, {2, 2}});
  TLogCapture log;
  TWriteState w(*svc);
  TObjAccess* a = w.GetObj(1);
  EXPECT_EQ(ErrorText([&] { w.DeleteObj(1); }), "Объект еще используется");
  EXPECT_EQ(ErrorText([&] { w.Apply(); }), "не все объекты освобождены");
  EXPECT_TRUE(HasLine(log.Get(), "SimpleDataService: Не все объекты освобождены: "));
  EXPECT_TRUE(HasLine(log.Get(), "SimpleDataService: IDO=1, Count=1"));
  a->Close();
  EXPECT_EQ(ErrorText([&] { a->Close(); }), "Объект уже закрыт");
  w.DeleteObj(2);
  EXPECT_EQ(ErrorText([&] { w.GetObj(2); }), "Объект удален в этом состоянии");
  {
    TReadState r(*svc);
    TObjAccess* ra = r.GetObj(1);
    EXPECT_EQ(ErrorText([&] { ra->MakeWritable(); }), "Для состояния чтения недопустима модификация");
    ra->Close();
  }
  TTempState t(*svc);
  EXPECT_EQ(ErrorText([&] { t.Unlock(); }), "Состояние не заперто");
  EXPECT_EQ(ErrorText([&] { t.Apply(); }), "Для временного самого нижнего уровня недопустимо применение");
  EXPECT_EQ(ErrorText([&] { w.SetCarrier(&t); }), "Классы вкладываемого и носителя должны совпадать");
  w.Apply();
}

TEST_F(SimpleFixture, TopLevelWriteApplyInvalidatesUnlockedTemporaryStates) {
  Start();
  Commit({{1, 1}});
  TTempState loose(*svc), locked(*svc);
  locked.Lock();
  loose.PutObj(1, MakeRecord(1, 32, 0, 7).get());
  locked.PutObj(1, MakeRecord(1, 32, 0, 8).get());
  Commit({{1, 2}});
  EXPECT_FALSE(loose.Valid());
  EXPECT_EQ(loose.AccessCount(), 0u);  // rolled back
  EXPECT_TRUE(locked.Valid());
  EXPECT_EQ(Fill(locked, 1), 8);
  EXPECT_EQ(svc->Store().DBVersion, 1u);  // the locked state still holds the committed data
  locked.Unlock();
}

// A temporary state with an object open keeps its view; one whose objects are only borrowed by its
// nested state is invalidated after the nested state gave them back; an invalidated state reads copies,
// so a later write never finds its object in use in the cache.
TEST_F(SimpleFixture, InvalidationSparesOpenTemporaryStatesAndInvalidOnesReadCopies) {
  Start();
  Commit({{1, 1}});
  auto busy = std::make_unique<TTempState>(*svc);
  TTempState carrier(*svc);
  TTempState nested(carrier);
  EXPECT_EQ(Fill(nested, 1), 1);  // closed, but carrier's access stays borrowed
  TObjAccess* held = busy->GetObj(1);
  Commit({{1, 2}});
  EXPECT_TRUE(busy->Valid());
  EXPECT_FALSE(nested.Valid());
  EXPECT_FALSE(carrier.Valid());
  EXPECT_EQ(RecordFill(held->GetObject()), 1);
  held->Close();
  EXPECT_EQ(svc->Store().DBVersion, 1u);  // busy still holds the committed data: the apply waits
  TObjAccess* kept = carrier.GetObj(1);    // a copy, not a cache object
  EXPECT_EQ(RecordFill(kept->GetObject()), 1);
  kept->Close();
  EXPECT_EQ(svc->PendingQueue().size(), 1u);
  busy.reset();  // the write goes through while carrier still has object 1
  EXPECT_EQ(svc->Store().DBVersion, 2u);
  EXPECT_EQ(Fill(carrier, 1), 1);
}

TEST_F(SimpleFixture, NestedStatesApplyIntoTheirCarrier) {
  Start();
  Commit({{1, 1}, {2, 2}});
  {
    TWriteState w(*svc);
    {
      TWriteState nested(w);
      EXPECT_EQ(Fill(nested, 1), 1);  // borrowed from the carrier's access
      nested.PutObj(3, MakeRecord(3, 32, 0, 3).get());
      nested.DeleteObj(2);
      TObjAccess* a = nested.GetObj(1);
      a->MakeWritable();
      GetObjectHeaderData(a->GetObject())[12] = 9;
      a->Close();
      nested.Apply();
    }
    EXPECT_EQ(w.GetNextIDO(), 4u);
    EXPECT_EQ(Fill(w, 1), 9);
    EXPECT_EQ(ErrorText([&] { w.GetObj(2); }), "Объект удален в этом состоянии");
    w.Apply();
  }
  TReadState r(*svc);
  EXPECT_EQ(Fill(r, 1), 9);
  EXPECT_EQ(Fill(r, 3), 3);
  EXPECT_EQ(svc->Store().DBVersion, 2u);
}

TEST_F(SimpleFixture, NestedAccessReadsThroughItsCarrierAfterACarrierPut) {
  Start();
  Commit({{1, 1}});
  TWriteState w(*svc);
  TWriteState nested(w);
  TObjAccess* a = nested.GetObj(1);
  w.PutObj(1, MakeRecord(1, 32, 0, 2).get());  // the carrier replaces the object the nested access borrowed
  EXPECT_EQ(RecordFill(a->GetObject()), 2);
  a->Close();
}

// A read access moved to another object gives what GetObj gives for it, in the cache's use counts too;
// a state that reads through a pending state, or an access of another kind, is not moved.
TEST_F(SimpleFixture, AReadAccessMovesToAnotherObjectAsGetObjWouldGiveIt) {
  Start();
  Commit({{1, 1}, {2, 2}});
  TDATAdvCache& cache = svc->Cache();
  auto early = std::make_unique<TReadState>(*svc);
  TObjAccess* a = early->GetObj(1);
  ASSERT_TRUE(early->Rebind(*a, 2));
  EXPECT_EQ(a->ID, 2u);
  EXPECT_EQ(RecordFill(a->GetObject()), 2);
  EXPECT_EQ(cache.UseCountOf(1), 0);
  EXPECT_EQ(cache.UseCountOf(2), 1);
  ASSERT_TRUE(early->Rebind(*a, 9));  // nothing stored under 9: no object, as GetObj(9) gives
  EXPECT_EQ(a->GetObject(), nullptr);
  EXPECT_EQ(cache.UseCountOf(2), 0);
  // Changes committed behind the reader: it still sees the data it began with, moved or got afresh.
  Commit({{1, 3}, {2, 4}}, false);
  ASSERT_TRUE(early->Rebind(*a, 1));
  EXPECT_EQ(RecordFill(a->GetObject()), 1);
  EXPECT_EQ(Fill(*early, 1), 1);
  {
    // A later reader reads through the pending state: it moves no access, its own or the early one's.
    TReadState late(*svc);
    TObjAccess* b = late.GetObj(2);
    EXPECT_EQ(RecordFill(b->GetObject()), 4);
    EXPECT_FALSE(late.Rebind(*b, 1));
    EXPECT_FALSE(late.Rebind(*a, 2));
    EXPECT_FALSE(early->Rebind(*b, 1));  // not a read access of the committed data
    EXPECT_EQ(b->ID, 2u);
    EXPECT_EQ(a->ID, 1u);
    EXPECT_EQ(RecordFill(a->GetObject()), 1);
    b->Close();
  }
  a->Close();
  EXPECT_EQ(cache.UseCountOf(1), 0);
  early.reset();  // the queue is written
  TReadState r(*svc);
  TObjAccess* c = r.GetObj(2);
  ASSERT_TRUE(r.Rebind(*c, 1));
  EXPECT_EQ(RecordFill(c->GetObject()), 3);
  c->Close();
}

// Two write states of one thread (the writer lock admits its own thread): the later apply waits behind
// the earlier one, so the store takes them in the order applied.
TEST_F(SimpleFixture, ChangesReachTheStoreInTheOrderApplied) {
  Start();
  Commit({{1, 1}});
  auto first = std::make_unique<TWriteState>(*svc);
  auto second = std::make_unique<TWriteState>(*svc);
  first->PutObj(1, MakeRecord(1, 32, 0, 2).get());
  first->Apply();  // waits: the second state holds the committed data
  second->PutObj(1, MakeRecord(1, 32, 0, 3).get());
  second->Apply();  // waits behind the first
  first.reset();
  second.reset();
  EXPECT_EQ(svc->Store().DBVersion, 3u);
  EXPECT_EQ(RecordFill(svc->Store().ReadObject(1).get()), 3);
}

TEST_F(SimpleFixture, OneWriteStateAtATimeAcrossThreads) {
  Start();
  auto first = std::make_unique<TWriteState>(*svc);
  std::atomic<bool> secondMade{false};
  std::thread other([&] {
    TWriteState second(*svc);
    secondMade = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(secondMade);
  first.reset();
  other.join();
  EXPECT_TRUE(secondMade);
}

}  // namespace
}  // namespace kx
