/*
 * Checks the common parts of the object service against fakes: parameter defaults, identifier
 * ranges, the lives of read, write and temporary states, the journal, object accesses and the
 * reserving of ids. States come from the service as owned objects, and the service's counters
 * follow them until they are destroyed. Nested states are opened on a parent state and take their
 * kind from it. Journal tests pass record cells in and compare the stored bytes with cells built
 * here.
 */
#include "objmodel/obj_service.h"

#include <gtest/gtest.h>

#include "objmodel/test_support/fake_obj_service.h"
#include "platform/tests/error_text.h"

#include <cstring>
#include <vector>

#include "foundation/text.h"

namespace kx {
namespace {

using testing::MessageOf;
using testing::TFakeObjJournal;
using testing::TFakeObjService;
using testing::TFakeObjStates;

// A journal record: a container whose header data holds the transaction number, with one INT cell.
PObject MakeRecord(uint32_t number, uint32_t headerSize = 32) {
  // The caller receives the cell and must own or hand it on. A header under 4 bytes is made
  // without a number, which the tests use for records that cannot carry one.
  PObject record = CreateObjectCell(headerSize);
  if (headerSize >= 4) std::memcpy(GetObjectHeaderData(record), &number, 4);
  TRoutePtr route(MakeRoute({2}));
  SetObjectCell(record, route.get(), MakeIntCell(5));
  return record;
}

TEST(ObjServParams, CreationDefaults) {
  auto p = CreateObjServParams();
  // Fields are widened to int64_t so that one loop can compare numbers and flags alike; the name
  // tells which row failed.
  struct Case {
    const char* name;
    int64_t actual, expected;
  } cases[] = {{"object load wait", p->ObjectLoadWait, 200},
               {"state open wait", p->StateOpenWait, 3},
               {"temporary close wait", p->TempStateCloseWait, 10000},
               {"cache size", p->CacheSize, 10485760},
               {"largest cached object", p->LargestCachedObject, 1048576},
               {"cell table size", p->CellTableSize, 50000},
               {"state count", p->StateCount, 100},
               {"points limit", p->PointsLimit, 1},
               {"second points limit", p->SecondPointsLimit, 1},
               {"cluster size", p->ClusterSize, 64},
               {"clusters per bank", p->ClustersPerBank, 262144},
               {"rollback point frequency", p->RollbackPointFrequency, 2000},
               {"read only", p->ReadOnly, 0},
               {"no archiving", p->NoArchiving, 0},
               {"archive depth", p->ArchiveDepth, 0},
               {"object retry count", p->ObjectRetryCount, 3},
               {"object retry pause", p->ObjectRetryPause, 100},
               {"state open tries", p->StateOpenTries, 2},
               {"simple store kind", p->SimpleStoreKind, 1},
               {"multi-cut", p->MultiCutAllowed, 0},
               {"clear transactions", p->ClearTransactions, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  for (const std::string* text : {&p->WorkPath, &p->RollbackPath, &p->SecondRollbackPath, &p->BackupFolder,
                                  &p->TransactionsFile})
    EXPECT_TRUE(text->empty());
}

TEST(ObjService, BaseDefaults) {
  auto params = CreateObjServParams();
  params->CacheSize = 77;
  // Remembered before the move for comparing identities; the service owns the record from the next
  // line on.
  TObjServParams* kept = params.get();
  TFakeObjService s(std::move(params));
  EXPECT_EQ(&s.Params(), kept);  // the service adopts the record
  EXPECT_EQ(s.Params().CacheSize, 77);
  std::string info;
  s.GetInfo(info);
  EXPECT_EQ(info, "Информация не задана"_cp);
  EXPECT_FALSE(s.IsOptimizerActive());
  EXPECT_FALSE(s.IsReexecPending());
  EXPECT_FALSE(s.Started());
  EXPECT_TRUE(s.Name().empty());
  EXPECT_EQ(MessageOf([&] { s.ReservedWithArgument(1); }), "не реализовано"_cp);
  // These calls do nothing visible in the base class; the test is that they return without
  // raising.
  s.CreateCheckpoint("x", 1);
  s.EndReexec();
  s.StartOptimizer();
  s.StopOptimizer();
  s.Reserved();
  // A fresh GUID in its braced text form, different for each instance.
  EXPECT_EQ(s.InstanceID().size(), 38u);
  EXPECT_EQ(s.InstanceID().front(), '{');
  TFakeObjService other;
  EXPECT_NE(other.InstanceID(), s.InstanceID());
  EXPECT_EQ(other.Params().CacheSize, 10485760);
  // A null record is replaced by the creation defaults, so Params() can still be used afterwards:
  // the state count is 100 again.
  other.SetParams(nullptr);
  EXPECT_EQ(other.Params().StateCount, 100);
}

TEST(ObjService, IdentifierRanges) {
  TFakeObjStates s;
  struct Case {
    uint32_t id;
    bool object;
  } cases[] = {{0, true}, {1, true}, {0x3FFFFFFE, true}, {0x3FFFFFFF, false},
               {0x40000000, false}, {0x7FFFFFFF, false}, {0x80000000, false}, {0xFFFFFFFF, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(s.IsObjectID(c.id), c.object) << std::hex << c.id;
    EXPECT_EQ(s.IsListID(c.id), !c.object) << std::hex << c.id;
  }
  // The free functions must agree with the service at the border and stay usable in constant
  // expressions.
  static_assert(IsObjectIdent(0x3FFFFFFE) && IsListIdent(0x3FFFFFFF));
}

TEST(ObjService, StateCountersFollowTheStatesLives) {
  TFakeObjStates s;
  // Two independent write states are open at the same time below.
  s.SetOneWriter(false);
  {
    auto r1 = s.OpenReadState();
    auto r2 = s.OpenReadState();
    // Opening by kind must count just like the dedicated call, giving 3 read states here.
    auto r3 = s.OpenState(TStateKind::Read);
    auto w1 = s.OpenWriteState();
    auto w2 = s.OpenState(TStateKind::Write);
    auto t1 = s.OpenTempState();
    EXPECT_EQ(s.ReadStateCount(), 3);
    EXPECT_EQ(s.WriteStateCount(), 2);
    EXPECT_EQ(s.TempStateCount(), 1);
    // A nested state counts as one more of its parent's kind, so one temporary state becomes two.
    auto nested = OpenNestedState(s, *t1);
    EXPECT_EQ(s.TempStateCount(), 2);
  }
  // The states were destroyed at the end of the block, with no explicit close, and that alone
  // brings the counters back to zero.
  EXPECT_EQ(s.ReadStateCount(), 0);
  EXPECT_EQ(s.WriteStateCount(), 0);
  EXPECT_EQ(s.TempStateCount(), 0);
}

TEST(ObjService, NestedStatesFollowTheParentsKind) {
  TFakeObjStates s;
  auto w = s.OpenWriteState();
  auto nw = OpenNestedState(s, *w);
  ASSERT_TRUE(nw->Is<TWriteState2>());
  // The nested state keeps a plain pointer to its parent, so the parent has to live longer. Here w
  // is declared first and is therefore destroyed last.
  EXPECT_EQ(static_cast<TCustomWriteState2&>(*nw).Parent(), w.get());
  EXPECT_EQ(&nw->Service(), &s);
  auto t = s.OpenTempState();
  auto nt = OpenNestedState(s, *t);
  EXPECT_TRUE(nt->Is<TTempState2>());
  EXPECT_EQ(static_cast<TCustomWriteState2&>(*nt).Parent(), t.get());
  EXPECT_EQ(static_cast<TCustomWriteState2&>(*w).Parent(), nullptr);
  auto r = s.OpenReadState();
  // A read state cannot be a parent. The refusal leaves the counters alone: the two write states
  // are w and nw.
  EXPECT_EQ(MessageOf([&] { OpenNestedState(s, *r); }), "IF ... ELSE ...: AParent is...");
  EXPECT_EQ(s.WriteStateCount(), 2);
}

TEST(ObjService, CurrentTransactionComesFromTheCurrentRecord) {
  TFakeObjJournal journal;
  std::unique_ptr<TJournalCursor> s = journal.OpenJournalCursor();
  // Without a current record the transaction number is 0, the same answer as for a record with too
  // short a header.
  EXPECT_EQ(s->GetCurrentTransactionID(), 0u);
  s->SetCurrentRecord(MakeRecord(42));
  EXPECT_EQ(s->GetCurrentTransactionID(), 42u);
  s->SetCurrentRecord(MakeRecord(43));  // the previous record is freed
  EXPECT_EQ(s->GetCurrentTransactionID(), 43u);
  s->ClearCurrentRecord();
  EXPECT_EQ(s->GetCurrentTransactionID(), 0u);
  s->SetCurrentRecord(MakeRecord(0, 2));  // a header too short to hold a number
  EXPECT_EQ(s->GetCurrentTransactionID(), 0u);
}

TEST(ObjService, JournalRecordIsWrittenAsANumberedCompactCopy) {
  TFakeObjJournal s;
  TObjectPtr record(MakeRecord(0));
  // Taken before the call because the number goes into a copy and the zero in the caller's header
  // must stay.
  const std::string before = CellToHex(record.get());
  EXPECT_EQ(WriteJournalRecord(s, 0x01020304, record.get()), 0);
  EXPECT_EQ(CellToHex(record.get()), before);  // the caller's record is unchanged
  const auto written = s.Journal();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].Id, 0x01020304u);
  EXPECT_EQ(written[0].Flush, TJournalFlush::Flush);
  // Builds the expected bytes independently: compact the record, then put 0x01020304 into the
  // header as 04 03 02 01, lowest byte first.
  TObjectPtr expected(CompactObjectCopy(record.get()));
  std::memcpy(GetObjectHeaderData(expected.get()), "\x04\x03\x02\x01", 4);
  EXPECT_EQ(CellToHex(reinterpret_cast<const TCell*>(written[0].Bytes.data())), CellToHex(expected.get()));
}

TEST(ObjService, FailedJournalWritePassesTheErrorOn) {
  TFakeObjJournal s;
  s.FailWrites("запись не удалась"_cp);
  TObjectPtr record(MakeRecord(0));
  EXPECT_EQ(MessageOf([&] { WriteJournalRecord(s, 1, record.get()); }), "запись не удалась"_cp);
  // A header of size 0 has no room for the transaction number, so the record is refused.
  TObjectPtr headless(MakeRecord(0, 0));
  s.FailWrites("");
  EXPECT_EQ(MessageOf([&] { WriteJournalRecord(s, 1, headless.get()); }),
            "Журнальная запись без заголовка идентификатора"_cp);
  // Neither failed call may leave a record behind.
  EXPECT_TRUE(s.Journal().empty());
}

TEST(ObjAccess, CountersCountLiveAndCreatedAccesses) {
  TFakeObjStates s;
  auto state = s.OpenReadState();
  // The counters are shared by the whole class, so the test compares with the values found at its
  // start.
  const int64_t live = TObjAccess2::LiveCount();
  const int64_t created = TObjAccess2::CreatedCount();
  auto a = s.ObjGet(*state, 5);
  auto b = s.ObjGet(*state, 6);
  EXPECT_EQ(a->GetID(), 5u);
  EXPECT_EQ(TObjAccess2::LiveCount(), live + 2);
  EXPECT_EQ(TObjAccess2::CreatedCount(), created + 2);
  const int released = s.ReleasedAccesses();
  // Release takes the pointer by reference and clears it, so the access cannot be used or freed
  // again through it.
  TObjAccess2::Release(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(s.ReleasedAccesses(), released + 1);  // given back to the service, then freed
  // Plain destruction lowers the live count too, while the created count does not go down.
  b.reset();
  EXPECT_EQ(TObjAccess2::LiveCount(), live);
  EXPECT_EQ(TObjAccess2::CreatedCount(), created + 2);
}

TEST(WriteStates, ReserveObjectIdsIssuesIdsUpToTheGivenOne) {
  TFakeObjStates s;
  std::unique_ptr<TWriteState2> state = s.OpenWriteState();
  TWriteState2& w = *state;
  s.SetLastObjectID(3);
  ReserveObjectIDs(w, 10);
  EXPECT_EQ(w.GetLastObjectID(), 10u);
  // From 3 to 10 takes seven calls, one for each of the ids 4 to 10.
  EXPECT_EQ(s.NewIDCalls(), 7);
  ReserveObjectIDs(w, 5);  // already beyond
  EXPECT_EQ(s.NewIDCalls(), 7);
  s.FreezeObjectIDs(true);
  // While the ids are frozen the last id cannot move from 10 to 20, so the call must end in an
  // error and not go on asking for ids.
  EXPECT_THROW(ReserveObjectIDs(w, 20), EKxException);
}

TEST(WriteStates, CloseStateClosesAndFrees) {
  TFakeObjStates s;
  const uint32_t closed = s.Version();  // every close of a top-level write state commits a version
  // The state is moved in: CloseState both closes and destroys it, hence the version one higher
  // and the write count of zero.
  CloseState(s.OpenWriteState());
  EXPECT_EQ(s.Version(), closed + 1);
  EXPECT_EQ(s.WriteStateCount(), 0);
  auto r = s.OpenReadState();
  r->ExternalDBVersionset(5);  // only logged
}

}  // namespace
}  // namespace kx
