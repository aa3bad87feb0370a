/*
 * Runs read, write and temporary states against an in-memory store and checks which edition of an
 * object each one sees. Objects carry a mark, so a test follows an edition from the state that
 * made it, through Apply and Close, into the ring of SIDs, then by absorption into the write queue
 * and at last into the store. Absorption advances when states close, and the manual write manager
 * stores queued cells when a test asks, so each stage can be checked by itself. Many tests end by
 * checking that the static cells are back in their chains, which shows a cell still in use.
 */
#include "storage/service_states.h"

#include <gtest/gtest.h>

#include "foundation/file_services.h"
#include "foundation/tests/log_capture.h"
#include "storage/tests/service_fixture.h"

namespace kx {
namespace {

using namespace kx::testing;
using control_access::TReadState;
using control_access::TTempState;
using control_access::TWriteState;

using ServiceStates = ServiceFixture;
// Both values stand outside the marks the tests use. ReadMark gives the first for an object that
// is not there and the second for one deleted in the state that reads it.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kDeleted = 0xDE1E7E;

// Reads the store's bytes past the cells and the cache, so it shows what the queue has really
// written, whatever the open states see.
uint32_t StoredMark(TMemoryKxStore& store, uint32_t id) {
  const std::string b = store.Bytes(id);
  return b.empty() ? kNone : Mark(reinterpret_cast<const TCell*>(b.data()));
}

// Commits one change of object 1.
void Commit(ServiceFixture& f, uint32_t mark) {
  // The constructor opens the state and takes the writer lock, so there is no Open call. Apply has
  // to come before Close, because a close alone drops the change.
  TWriteState w(&f.control);
  f.Modify(w, 1, mark);
  w.Apply();
  w.Close();
}

TEST_F(ServiceStates, AReaderKeepsItsSnapshotAndNoStateSeesAnothersModification) {
  Seed(2);
  Start();
  TReadState r1(&control);
  r1.Open();
  // Reads once before the change and once after it: the second read must give 1 again although the
  // table has moved on to 100.
  EXPECT_EQ(ReadMark(r1, 1), 1u);
  {
    TWriteState w(&control);
    Modify(w, 1, 100);
    EXPECT_EQ(ReadMark(w, 1), 100u);
    TReadState r2(&control);
    r2.Open();
    EXPECT_EQ(ReadMark(r2, 1), 1u);
    r2.Close();
    TTempState t(&control);
    t.Open();
    EXPECT_EQ(ReadMark(t, 1), 1u);
    t.Close();
    w.Apply();
    w.Close();
  }
  EXPECT_EQ(ReadMark(r1, 1), 1u);  // still the old edition
  TReadState r3(&control);
  r3.Open();
  EXPECT_EQ(ReadMark(r3, 1), 100u);
  EXPECT_EQ(ReadMark(r3, 2), 2u);
  // Two SIDs are in use: the one r1 holds with mark 1 and the one the commit made with mark 100.
  // The older cannot be absorbed before r1 closes.
  EXPECT_EQ(States().Statistic().Count, 2);
  control.WriteQueuedCells();
  EXPECT_EQ(StoredMark(store, 1), 1u);  // not absorbed: not written
  r1.Close();
  EXPECT_EQ(States().Statistic().Count, 1);
  // Closing r1 let the table absorb the newer edition, and that wakes the write manager. The
  // manual one just counts the wake, so the store changes at the next explicit call.
  EXPECT_GT(writer->wakes.load(), 0);
  control.WriteQueuedCells();
  EXPECT_EQ(StoredMark(store, 1), 100u);
  EXPECT_EQ(ReadMark(r3, 1), 100u);
  r3.Close();
  ExpectAllCellsInChains();
}

TEST_F(ServiceStates, ANestedWriteStateSeesItsParentAndAppliesIntoIt) {
  Seed(2);
  Start();
  TWriteState w(&control);
  Modify(w, 1, 10);
  {
    TWriteState n(&control, TWriteState::NestedTag{});
    // The nested state takes no new SID for itself to publish: it reads through its parent, and
    // its Apply hands the changes to w. Until then w goes on reading 10 and 2.
    n.InitNested(w);
    EXPECT_EQ(n.Level, 1);
    EXPECT_EQ(ReadMark(n, 1), 10u);
    Modify(n, 1, 20);
    Modify(n, 2, 30);
    EXPECT_EQ(ReadMark(w, 1), 10u);
    EXPECT_EQ(ReadMark(w, 2), 2u);
    uint32_t id = n.NewID(kIdKindObject);
    n.ObjPut(id, MarkedObject(id, 40).get(), true);
    n.Apply();
    // Seed(2) makes 3 the first free ID, and the nested state takes it. Apply must carry the
    // counter up as well, or the parent could give out 3 a second time.
    EXPECT_EQ(w.LastObjIDO, id);
    n.Close();
  }
  EXPECT_EQ(w.Child, nullptr);
  EXPECT_EQ(ReadMark(w, 1), 20u);
  EXPECT_EQ(ReadMark(w, 2), 30u);
  EXPECT_EQ(ReadMark(w, 3), 40u);
  w.Apply();
  w.Close();
  control.WriteQueuedCells();
  EXPECT_EQ(StoredMark(store, 1), 20u);
  EXPECT_EQ(StoredMark(store, 2), 30u);
  EXPECT_EQ(StoredMark(store, 3), 40u);
  ExpectAllCellsInChains();
}

TEST_F(ServiceStates, AWriteStateClosedWithoutApplyLeavesLastAndKeepsItsIdentifiers) {
  Seed(1);
  Start();
  // Last is noted before the write state opens. The state works under Last + 1, but Last moves on
  // only for an applied state, so after this close the same SID is free for the next writer.
  const uint16_t last = States().Statistic().Last;
  {
    TWriteState w(&control);
    EXPECT_EQ(w.SID, last + 1);
    const uint32_t id = w.NewID(kIdKindObject);
    EXPECT_EQ(id, 2u);
    w.ObjPut(id, MarkedObject(id, 5).get(), true);
    Modify(w, 1, 9);
    w.Close();
  }
  EXPECT_EQ(States().Statistic().Last, last);
  EXPECT_EQ(States().Statistic().Count, 1);
  EXPECT_EQ(store.NextIDO(), 3u);  // identifiers taken stay used
  TReadState r(&control);
  r.Open();
  EXPECT_EQ(ReadMark(r, 1), 1u);
  EXPECT_FALSE(r.ObjExists(2));
  r.Close();
  TWriteState again(&control);
  EXPECT_EQ(again.SID, last + 1);  // the SID is given again
  // The abandoned state took ID 2, and the next writer starts from 2 as its last ID, so its first
  // new object would get 3. The SID is used again, the identifier is not.
  EXPECT_EQ(again.LastObjIDO, 2u);
  again.Close();
  control.WriteQueuedCells();
  EXPECT_EQ(store.WriteCount(), 1);  // the seed only
  ExpectAllCellsInChains();
}

TEST_F(ServiceStates, AFullRingWaitsThenRaisesBusy) {
  Seed(1);
  Start();
  TLogCapture log;
  TReadState oldest(&control);
  oldest.Open();
  // With StateCount 6 the loop makes five commits, marks 50 to 54. Together with the SID the
  // reader holds they fill all six places, so the next write state finds none.
  for (uint32_t i = 0; i + 1 < params.StateCount; ++i) Commit(*this, 50 + i);
  EXPECT_EQ(States().Statistic().Count, params.StateCount);
  try {
    TWriteState w(&control);
    ADD_FAILURE();
  } catch (const EKxServiceHidden& e) {
    EXPECT_EQ(e.Code(), secBusy);
    EXPECT_EQ(e.Message, std::string(control_access::kWriteOpenTimeout));
    EXPECT_FALSE(e.Critical);
  }
  const auto lines = log.Get();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Таблица состояний полна! всего=6 состояний. Начато ожидание!"), std::string::npos);
  EXPECT_NE(lines[1].find("Не дождались состояния записи!"), std::string::npos);
  EXPECT_EQ(ReadMark(oldest, 1), 1u);
  oldest.Close();
  EXPECT_EQ(States().Statistic().Count, 1);
  control.WriteQueuedCells();
  EXPECT_EQ(StoredMark(store, 1), 54u);
  // Marks 50 to 53 were replaced by absorbed successors before the queue ran, so writing them
  // would be wasted. One write, of 54, brings the store up to date.
  EXPECT_EQ(store.WriteCount(), 2);  // the seed and the newest edition: older ones were skipped
  // A failed open must not keep the writer lock, or this commit could not open its write state.
  Commit(*this, 60);  // the writer lock was given back
  control.WriteQueuedCells();
  ExpectAllCellsInChains();
}

TEST_F(ServiceStates, TemporaryStatesDelayAbsorptionOnlyWhileTheRingHasRoom) {
  Seed(1);
  Start();
  TTempState t(&control);
  t.Open();
  Modify(t, 1, 7);
  // Three commits and the SID the temporary state stands on make 4 of 6, below the limit of 5 at
  // which the table begins to close temporary states.
  for (uint32_t i = 0; i < 3; ++i) Commit(*this, 20 + i);
  EXPECT_EQ(States().Statistic().Count, 4);  // left alone: room in the ring
  EXPECT_TRUE(t.IsOpen());
  EXPECT_EQ(ReadMark(t, 1), 7u);
  Commit(*this, 30);  // N - 1 SIDs in use: waited for, then closed
  EXPECT_FALSE(t.IsOpen());
  EXPECT_EQ(States().Statistic().Count, 1);
  t.Close();

  TTempState locked(&control);
  locked.Open();
  locked.Lock();
  EXPECT_TRUE(locked.IsLocked());
  // Four commits reach 5 SIDs, the count at which the unlocked state above was closed. The lock
  // makes the difference: the state stays open and the SIDs stay in use.
  for (uint32_t i = 0; i < 4; ++i) Commit(*this, 40 + i);
  EXPECT_TRUE(locked.IsOpen());  // a locked state stops the absorption
  EXPECT_EQ(States().Statistic().Count, 5);
  locked.Unlock();
  // Lock and Unlock must pair up. The first Unlock used up the single Lock, so one more raises
  // instead of letting the lock count go wrong.
  ExpectServiceError([&] { locked.Unlock(); }, secInfo, control_access::kUnlockUnlocked);
  locked.Close();
  EXPECT_EQ(States().Statistic().Count, 1);
  control.WriteQueuedCells();
  EXPECT_EQ(StoredMark(store, 1), 43u);
  ExpectAllCellsInChains();
}

// A state opened between a write state's Apply and its close takes the SID before it: an absorption run
// meanwhile (a reader closing) must not move the base past that SID, or the state reads the newer
// edition at once and the next commit under it as well.
TEST_F(ServiceStates, AStateOpenedBetweenApplyAndCloseKeepsItsSnapshotThroughLaterCommits) {
  Seed(2);
  Start();
  TReadState r(&control);
  TTempState t(&control);
  {
    TWriteState w(&control);
    Modify(w, 1, 10);
    Modify(w, 2, 10);
    w.Apply();
    TReadState passing(&control);
    // The SID of w is applied but w is not closed, so a state opened now still gets the SID before
    // it. Closing this reader starts an absorption run at just that moment.
    passing.Open();
    passing.Close();  // absorbs what it may
    r.Open();
    t.Open();
    // The base has to stay on the SID r and t stand on. Past it, their reads of objects 1 and 2
    // would give 10 instead of 1 and 2.
    EXPECT_EQ(States().Statistic().Base, r.SID);
    w.Close();
  }
  EXPECT_EQ(ReadMark(r, 1), 1u);
  EXPECT_EQ(ReadMark(t, 1), 1u);
  {
    TWriteState w(&control);
    Modify(w, 1, 20);
    Modify(w, 2, 20);
    w.Apply();
    w.Close();
  }
  control.WriteQueuedCells();
  // Object 2 is read here for the first time by r and t, after two commits changed it to 10 and
  // 20. The snapshot must hold for objects a state had not touched before, too.
  EXPECT_EQ(ReadMark(r, 2), 2u);
  EXPECT_EQ(ReadMark(t, 2), 2u);
  EXPECT_EQ(StoredMark(store, 1), 1u);  // nothing absorbed under the open states
  t.Close();
  r.Close();
  EXPECT_EQ(States().Statistic().Count, 1);
  control.WriteQueuedCells();
  EXPECT_EQ(StoredMark(store, 1), 20u);
  EXPECT_EQ(StoredMark(store, 2), 20u);
  TReadState fresh(&control);
  fresh.Open();
  EXPECT_EQ(ReadMark(fresh, 1), 20u);
  EXPECT_EQ(ReadMark(fresh, 2), 20u);
  fresh.Close();
  ExpectAllCellsInChains();
}

TEST_F(ServiceStates, NestingRulesAndTheirTexts) {
  Seed(1);
  Start();
  TTempState t(&control);
  t.Open();
  // A temporary state without a parent has nowhere to apply to. The nested one below may apply,
  // once: its second Apply raises the same text.
  ExpectServiceError([&] { t.Apply(); }, secInfo, control_access::kCannotApplyTemp);
  TTempState n(&control);
  n.InitNested(t);
  TTempState second(&control);
  // A parent has room for one child at a time. The refused state must leave the link alone, so
  // that n can still apply into t and clear the link when it closes.
  ExpectServiceError([&] { second.InitNested(t); }, secInfo, control_access::kParentHasChild);
  Modify(n, 1, 3);
  EXPECT_EQ(ReadMark(t, 1), 1u);
  n.Apply();
  EXPECT_EQ(ReadMark(t, 1), 3u);
  ExpectServiceError([&] { n.Apply(); }, secInfo, control_access::kCannotApplyTemp);
  n.Close();
  EXPECT_EQ(t.Child, nullptr);
  TWriteState w(&control);
  ExpectServiceError([&] { w.Open(); }, secInfo, "Не доступно"_cp);
  // The first writer is still open on this thread, so waiting for the lock could not end. The
  // second open raises at once instead.
  ExpectServiceError([&] { TWriteState again(&control); }, secInfo, control_access::kWriterTwice);
  w.Close();
  t.Close();
  EXPECT_EQ(Cells().DynamicCount(), 0);
  ExpectAllCellsInChains();
}

TEST_F(ServiceStates, TemporaryIdentifiersAreLocalAndRunOut) {
  Seed(1);
  Start();
  TTempState t(&control);
  t.Open();
  const uint32_t id = t.NewID(kIdKindObject);
  EXPECT_EQ(id, 2u);
  t.ObjPut(id, MarkedObject(id, 8).get(), true);
  EXPECT_EQ(ReadMark(t, id), 8u);
  EXPECT_EQ(store.NextIDO(), 2u);  // the store gave nothing
  // Makes the object counter meet the list counter instead of taking all the identifiers between
  // them. NewID then has no free ID left and raises.
  t.LastObjIDO = t.LastListIDO;
  ExpectServiceError([&] { t.NewID(kIdKindObject); }, secTempIdsUsedUp, control_access::kTempIdsUsedUp);
  t.Close();
  EXPECT_EQ(Cells().DynamicCount(), 0);
  ExpectAllCellsInChains();
}

TEST_F(ServiceStates, ClosingTheTableWithOpenStatesRaises) {
  Seed(1);
  Start();
  TReadState r(&control);
  r.Open();
  // The refused stop must leave the service working: the reader can still close, and the same call
  // then succeeds.
  ExpectServiceError([&] { control.StopCore(); }, secInfo, control_access::kOpenStatesAtClose);
  r.Close();
  control.StopCore();
}

TEST_F(ServiceStates, ANestedStateFreedWithoutClosingLeavesItsParent) {
  Seed(1);
  Start();
  TWriteState w(&control);
  auto n = std::make_unique<TWriteState>(&control, TWriteState::NestedTag{});
  n->InitNested(w);
  Modify(*n, 1, 5);
  // Freeing the state stands in for a Close. The parent is still alive and would keep a pointer to
  // freed memory if the destructor did not clear Child.
  n.reset();
  EXPECT_EQ(w.Child, nullptr);
  EXPECT_EQ(ReadMark(w, 1), 1u);  // its change went with it
  auto t = std::make_unique<TTempState>(&control);
  t->InitNested(w);
  Modify(*t, 1, 6);
  t.reset();
  EXPECT_EQ(w.Child, nullptr);
  EXPECT_EQ(Cells().DynamicCount(), 0);
  w.Close();
  ExpectAllCellsInChains();
}

TEST_F(ServiceStates, DeletingAnUnknownObjectRaisesAndANestedDeletionReachesTheParent) {
  Seed(2);
  Start();
  {
    TWriteState w(&control);
    // Object 77 is neither in a cell nor in the store. The raise names the ID, and the write state
    // stays usable for the deletion that follows.
    ExpectServiceError([&] { w.ObjDelete(77); }, secWrongCellState, std::string(control_access::kDeleteMissing) + "77");
    TTempState t(&control);
    // A temporary state may also hang below a write state. Its deletion is seen by w after Apply,
    // and reaches the store through the commit of w.
    t.InitNested(w);
    t.ObjDelete(1);
    EXPECT_EQ(ReadMark(t, 1), kDeleted);
    EXPECT_EQ(ReadMark(w, 1), 1u);
    t.Apply();
    t.Close();
    EXPECT_EQ(ReadMark(w, 1), kDeleted);
    w.Apply();
    w.Close();
  }
  control.WriteQueuedCells();
  EXPECT_FALSE(store.ObjExists(1));
  EXPECT_TRUE(store.ObjExists(2));
  // Inside temporary states only.
  TTempState root(&control);
  root.Open();
  TTempState n(&control);
  // Here the root is temporary too, so the deletion ends with it: root reads object 2 as deleted,
  // while the store keeps it.
  n.InitNested(root);
  n.ObjDelete(2);
  n.Apply();
  n.Close();
  EXPECT_EQ(ReadMark(root, 2), kDeleted);
  root.Close();
  EXPECT_TRUE(store.ObjExists(2));
  ExpectAllCellsInChains();
}

TEST_F(ServiceStates, PutAfterDeleteMakesTheObjectExistAgain) {
  Seed(1);
  Start();
  TWriteState w(&control);
  w.ObjDelete(1);
  // The put comes after the deletion in the same state, so the later call must win, and a single
  // commit leaves the object stored with mark 12.
  w.ObjPut(1, MarkedObject(1, 12).get(), true);
  EXPECT_EQ(ReadMark(w, 1), 12u);
  w.Apply();
  w.Close();
  control.WriteQueuedCells();
  EXPECT_EQ(StoredMark(store, 1), 12u);
}

TEST_F(ServiceStates, AnObjectCreatedInAWriteStateHasABaseCellThatNeedsNoWriting) {
  Start();
  TWriteState w(&control);
  const uint32_t id = w.NewID(kIdKindObject);
  w.ObjPut(id, MarkedObject(id, 3).get(), true);
  // The index of an ID leads to its base cell, not to the new edition. For an object the store
  // never had, the base holds no memory and counts as stored, so the queue has nothing to write
  // for it. Its FNE link leads to the edition of w.
  TObjAccess* base = Cells().Cell(control.GetCellIndex(id));
  EXPECT_EQ(base->FStatus, cstBase);
  EXPECT_EQ(base->FMemory, camEmpty);
  EXPECT_TRUE(base->FisStored);
  EXPECT_EQ(base->GetIDO(), id);
  EXPECT_EQ(base->FNE, w.Head());
  ExpectServiceError([&] { w.ObjPut(id + 1, MarkedObject(id, 3).get(), true); }, secInfo, "IDO <> CustomObjGetID(Obj)");
  w.Apply();
  w.Close();
  control.WriteQueuedCells();
  EXPECT_EQ(store.WriteCount(), 1);
  EXPECT_EQ(StoredMark(store, id), 3u);
  ExpectAllCellsInChains();
}

TEST_F(ServiceStates, ABaseEditionWithOnlyACommittedSuccessorIsWrittenBeforeItCanBeEvicted) {
  Seed(1);
  Start();
  TReadState first(&control);
  first.Open();
  Commit(*this, 10);
  TReadState second(&control);  // sees 10 until it closes
  second.Open();
  Commit(*this, 20);
  first.Close();  // absorbs 10; 20 waits for the second reader
  control.WriteQueuedCells();
  EXPECT_EQ(StoredMark(store, 1), 10u);
  // Drops whatever can be evicted, so that the next read has to load from the store. Had edition
  // 10 been passed over because 20 already exists, the store would still hold 1 and the second
  // reader would get that.
  bool wasStatic;
  while (Cells().TryFreeMemoryForCache(wasStatic) != 0) {
  }
  EXPECT_EQ(ReadMark(second, 1), 10u);  // loaded again from the store
  second.Close();
  control.WriteQueuedCells();
  EXPECT_EQ(StoredMark(store, 1), 20u);
  ExpectAllCellsInChains();
}

// The queue written in runs of cells reaches the store as it does cell by cell: a run stops at the
// first edition not yet absorbed, leaves out an edition an absorbed one replaced, writes a base edition
// whose successor is only committed, and frees a deleted object's place.
struct QueueRuns : ServiceFixture, ::testing::WithParamInterface<size_t> {};

TEST_P(QueueRuns, ReachTheStoreAsSingleCellsDo) {
  Seed(4);
  Start();
  // Later counts are taken relative to this one, so the seed's writes do not matter.
  const int seeded = store.WriteCount();
  TReadState first(&control);
  first.Open();
  {
    TWriteState w(&control);
    Modify(w, 1, 10);
    w.ObjDelete(2);
    Modify(w, 3, 30);
    w.Apply();
    w.Close();
  }
  Commit(*this, 11);  // replaces 10 before either is written
  TReadState second(&control);
  second.Open();
  {
    TWriteState w(&control);
    Modify(w, 3, 33);
    Modify(w, 4, 44);
    w.Apply();
    w.Close();
  }
  control.WriteQueuedCells(nullptr, nullptr, {}, GetParam());
  // The first reader stands on the SID before every commit here, so even the first queued cell is
  // not absorbed and a run of any size has to stop before it.
  EXPECT_EQ(store.WriteCount(), seeded);  // the first reader holds every edition
  first.Close();
  control.WriteQueuedCells(nullptr, nullptr, {}, GetParam());
  EXPECT_EQ(StoredMark(store, 1), 11u);
  EXPECT_FALSE(store.ObjExists(2));
  EXPECT_EQ(StoredMark(store, 3), 30u);
  EXPECT_EQ(StoredMark(store, 4), 4u);
  // Two writes, not three or four: 11 for object 1 and 30 for object 3. Edition 10 was replaced,
  // the deletion of object 2 is no object write, and 33 and 44 wait for the second reader.
  EXPECT_EQ(store.WriteCount(), seeded + 2);
  second.Close();
  control.WriteQueuedCells(nullptr, nullptr, {}, GetParam());
  EXPECT_EQ(StoredMark(store, 3), 33u);
  EXPECT_EQ(StoredMark(store, 4), 44u);
  EXPECT_EQ(store.WriteCount(), seeded + 4);
  EXPECT_EQ(control.QueuedCells(), 0);
  ExpectAllCellsInChains();
}

// Size 1 writes cell by cell and is the measure for the others. Size 2 splits the queued changes
// over several runs, and 64 is more than the test ever queues.
INSTANTIATE_TEST_SUITE_P(Sizes, QueueRuns, ::testing::Values(size_t(1), size_t(2), size_t(64)));

TEST_F(ServiceStates, AWrittenDeletionLeavesNoCellBehind) {
  Seed(1);
  Start();
  {
    TWriteState w(&control);
    w.ObjDelete(1);
    w.Apply();
    w.Close();
  }
  control.WriteQueuedCells();
  EXPECT_FALSE(store.ObjExists(1));
  // Index 0 means the ID has no cell. Later lookups must then ask the store, which no longer has
  // the object, so deleting it again raises as for an unknown ID.
  EXPECT_EQ(control.GetCellIndex(1), 0);
  TWriteState w(&control);
  EXPECT_FALSE(w.ObjExists(1));
  ExpectServiceError([&] { w.ObjDelete(1); }, secWrongCellState);
  w.Close();
  ExpectAllCellsInChains();
}

TEST_F(ServiceStates, CellTestFindsACellThatHoldsAnotherID) {
  Seed(2);
  Start();
  std::vector<std::string> reports;
  control.ReportErrorHook = [&](TObjAccess&, std::string_view t) { reports.push_back(ToUtf8(t)); };
  TReadState r(&control);
  r.Open();
  // Both objects are read first so that each has a cell: the false link below needs the index of a
  // real cell for ID 1.
  ReadMark(r, 1);
  ReadMark(r, 2);
  control.__CellTest();
  EXPECT_FALSE(control.CellTestFailed());
  control.DAT().SetiCache(2, control.GetCellIndex(1));  // ID 2 now leads to the cell of ID 1
  // The mismatch is reported but does not stop the read, which returns the object of the cell it
  // was led to.
  EXPECT_EQ(ReadMark(r, 2), 1u);
  EXPECT_EQ(reports.back(), "В ячейке ожидался ID=2, а реально 1");
  control.__CellTest();
  EXPECT_TRUE(control.CellTestFailed());
  EXPECT_EQ(reports.back(), "TServiceControl.__CellTest: ошибка в ячейке ido=1 или 2");
  // Takes the false link out before the reader closes and the fixture stops the service.
  control.DAT().SetiCache(2, 0);
  r.Close();
}

TEST_F(ServiceStates, DumpWritesEveryVisibleObjectAndExternalVersionIsTaken) {
  Seed(3);
  Start();
  // The dump folder is named after the time of day. A fixed clock at 10:20:30 makes the name known
  // in advance.
  platform::TFixedClock clock({2024, 5, 17, 10, 20, 30});
  platform::TScopedClock useClock(&clock);
  TReadState r(&control);
  r.Open();
  r.LastObjIDO = 4;  // one more than there is: skipped
  r.DumpObjects();
  const std::string folder = JoinPath(ExpandFromStartDir("States"), "10_20_30");
  for (uint32_t id = 1; id <= 3; ++id) {
    TObjectPtr o(LoadObjectFromFile(JoinPath(folder, std::to_string(id) + ".kxo")));
    EXPECT_EQ(Mark(o.get()), id);
  }
  EXPECT_FALSE(FileExists(JoinPath(folder, "4.kxo")));
  TLogCapture log;
  r.ExternalDBVersionset(77);
  EXPECT_EQ(r.DBV, 77u);
  // SIDs count from 1 and the copied records from 0, hence the - 1. For the same reason Rec(0)
  // below is out of range.
  EXPECT_EQ(States().Statistic().Records[r.SID - 1].DBVer, 77u);
  EXPECT_EQ(log.Get().size(), 2u);
  r.Close();
  ExpectServiceError([&] {
    platform::TCriticalSectionGuard table(States().TableLock());
    States().Rec(0);
  }, secBadSID);
}

}  // namespace
}  // namespace kx
