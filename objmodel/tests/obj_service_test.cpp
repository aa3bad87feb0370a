#include "objmodel/obj_service.h"

#include <gtest/gtest.h>

#include "platform/tests/error_text.h"

#include <cstring>
#include <vector>

#include "foundation/text.h"

namespace kx {
namespace {

using testing::MessageOf;

// ---- A small in-memory service standing in for the real ones ----
class TFakeAccess : public TObjAccess2 {
 public:
  explicit TFakeAccess(uint32_t id) : id_(id) {}
  PObject GetObject() override { return nullptr; }
  uint32_t GetID() override { return id_; }
  void BeginModify() override {}
  void Release() override { ++released; }
  static inline int released = 0;

 private:
  uint32_t id_;
};

template <class Base>
class TFakeStateOps : public Base {
 public:
  using Base::Base;
  uint32_t GetLastListID() override { return 0x7FFFFFFF; }
  uint32_t GetLastObjectID() override { return lastObject; }
  uint32_t GetStateNumber() override { return 1; }
  std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) override { return std::make_unique<TFakeAccess>(id); }
  bool ObjExists(uint32_t) override { return false; }
  uint32_t lastObject = 0;
};

template <class Base>
class TFakeWriteOps : public TFakeStateOps<Base> {
 public:
  using TFakeStateOps<Base>::TFakeStateOps;
  bool IsModified() override { return false; }
  void ObjPut(uint32_t, PObject object) override { FreeObject(object); }
  void ObjDelete(uint32_t) override {}
  uint32_t NewID(uint8_t kind) override {
    ++newIdCalls;
    if (kind == 1 && !stuck) ++this->lastObject;
    return this->lastObject;
  }
  void Rollback() override {}
  void Close() override { ++closed; }
  uint32_t Apply() override { return 2; }
  int newIdCalls = 0;
  bool stuck = false;
  static inline int closed = 0;
};

using TFakeRead = TFakeStateOps<TReadState2>;
using TFakeWrite = TFakeWriteOps<TWriteState2>;

class TFakeTemp : public TFakeWriteOps<TTempState2> {
 public:
  using TFakeWriteOps<TTempState2>::TFakeWriteOps;
  bool IsOpen() override { return true; }
  void CloseIfNot(uint8_t) override {}
  bool IsLocked() override { return false; }
  void Lock() override {}
  void Unlock() override {}
};

class TFakeService : public TCustomObjService {
 public:
  explicit TFakeService(std::unique_ptr<TObjServParams> p = nullptr) : TCustomObjService(std::move(p)) {}
  int32_t WriteTransaction(uint32_t id, PObject record, uint8_t flag) override {
    if (failWrites) RaiseKxError("запись не удалась"_cp);
    written.push_back({id, CellToHex(record), flag});
    return 0;
  }
  uint32_t GetLastTransactionID() override { return 0; }
  int32_t Transact_TructFrom(uint32_t) override { return 0; }
  void MakeArchive(std::string_view, std::string_view) override {}
  void Start() override { SetStarted(true); }
  void Stop(uint8_t) override { SetStarted(false); }
  void ClearData() override {}
  void ClearJournal() override {}
  std::unique_ptr<TReadState2> OpenReadState() override { return std::make_unique<TFakeRead>(*this); }
  std::unique_ptr<TWriteState2> OpenWriteState() override { return std::make_unique<TFakeWrite>(*this); }
  std::unique_ptr<TTempState2> OpenTempState() override { return std::make_unique<TFakeTemp>(*this); }
  std::unique_ptr<TWriteState2> OpenNestedWriteState(TState2& parent) override {
    return std::make_unique<TFakeWrite>(parent);
  }
  std::unique_ptr<TTempState2> OpenNestedTempState(TState2& parent) override {
    return std::make_unique<TFakeTemp>(parent);
  }
  uint32_t GetReexecLastID() override { return 0; }
  uint32_t GetReexecFirstID() override { return 0; }
  bool NextReexecRecord() override { return false; }
  PObject GetReexecRecord() override { return nullptr; }
  uint32_t GetReexecRecordID() override { return 0; }
  PObject LoadTransaction(uint32_t) override { return nullptr; }
  void ClearCurrentRecord() override { SetCurrentRecord(nullptr); }
  bool NextTransaction() override { return false; }
  void LoadLastTransaction() override {}
  std::unique_ptr<TObjAccess2> ObjGet(TState2& state, uint32_t id) override { return state.ObjGet(id); }
  std::unique_ptr<TState2> OpenState(bool read) override {
    if (read) return OpenReadState();
    return OpenWriteState();
  }
  bool ObjExists(TState2& state, uint32_t id) override { return state.ObjExists(id); }

  struct Written {
    uint32_t id;
    std::string hex;
    uint8_t flag;
  };
  std::vector<Written> written;
  bool failWrites = false;
};

// A journal record: a container whose header data holds the transaction number, with one INT cell.
PObject MakeRecord(uint32_t number, uint32_t headerSize = 32) {
  PObject record = CreateObjectCell(headerSize);
  if (headerSize >= 4) std::memcpy(GetObjectHeaderData(record), &number, 4);
  TRoutePtr route(MakeRoute({2}));
  SetObjectCell(record, route.get(), MakeIntCell(5));
  return record;
}

TEST(ObjServParams, CreationDefaults) {
  auto p = CreateObjServParams();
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
  TObjServParams* kept = params.get();
  TFakeService s(std::move(params));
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
  s.CreateCheckpoint("x", 1);
  s.EndReexec();
  s.StartOptimizer();
  s.StopOptimizer();
  s.Reserved();
  // A fresh GUID in its braced text form, different for each instance.
  EXPECT_EQ(s.InstanceID().size(), 38u);
  EXPECT_EQ(s.InstanceID().front(), '{');
  TFakeService other;
  EXPECT_NE(other.InstanceID(), s.InstanceID());
  EXPECT_EQ(other.Params().CacheSize, 10485760);
  other.SetParams(nullptr);
  EXPECT_EQ(other.Params().StateCount, 100);
}

TEST(ObjService, IdentifierRanges) {
  TFakeService s;
  struct Case {
    uint32_t id;
    bool object;
  } cases[] = {{0, true}, {1, true}, {0x3FFFFFFE, true}, {0x3FFFFFFF, false},
               {0x40000000, false}, {0x7FFFFFFF, false}, {0x80000000, false}, {0xFFFFFFFF, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(s.IsObjectID(c.id), c.object) << std::hex << c.id;
    EXPECT_EQ(s.IsListID(c.id), !c.object) << std::hex << c.id;
  }
  static_assert(IsObjectIdent(0x3FFFFFFE) && IsListIdent(0x3FFFFFFF));
}

TEST(ObjService, StateCountersFollowTheStatesLives) {
  TFakeService s;
  {
    auto r1 = s.OpenReadState();
    auto r2 = s.OpenReadState();
    auto r3 = s.OpenState(true);
    auto w1 = s.OpenWriteState();
    auto w2 = s.OpenState(false);
    auto t1 = s.OpenTempState();
    EXPECT_EQ(s.ReadStateCount(), 3);
    EXPECT_EQ(s.WriteStateCount(), 2);
    EXPECT_EQ(s.TempStateCount(), 1);
    auto nested = OpenNestedState(s, *t1);
    EXPECT_EQ(s.TempStateCount(), 2);
  }
  EXPECT_EQ(s.ReadStateCount(), 0);
  EXPECT_EQ(s.WriteStateCount(), 0);
  EXPECT_EQ(s.TempStateCount(), 0);
}

TEST(ObjService, NestedStatesFollowTheParentsKind) {
  TFakeService s;
  auto w = s.OpenWriteState();
  auto nw = OpenNestedState(s, *w);
  ASSERT_TRUE(nw->Is<TWriteState2>());
  EXPECT_EQ(static_cast<TCustomWriteState2&>(*nw).Parent(), w.get());
  EXPECT_EQ(&nw->Service(), &s);
  auto t = s.OpenTempState();
  auto nt = OpenNestedState(s, *t);
  EXPECT_TRUE(nt->Is<TTempState2>());
  EXPECT_EQ(static_cast<TCustomWriteState2&>(*nt).Parent(), t.get());
  EXPECT_EQ(static_cast<TCustomWriteState2&>(*w).Parent(), nullptr);
  auto r = s.OpenReadState();
  EXPECT_EQ(MessageOf([&] { OpenNestedState(s, *r); }), "IF ... ELSE ...: AParent is...");
  EXPECT_EQ(s.WriteStateCount(), 2);
}

TEST(ObjService, CurrentTransactionComesFromTheCurrentRecord) {
  TFakeService s;
  EXPECT_EQ(s.GetCurrentTransactionID(), 0u);
  s.SetCurrentRecord(MakeRecord(42));
  EXPECT_EQ(s.GetCurrentTransactionID(), 42u);
  s.SetCurrentRecord(MakeRecord(43));  // the previous record is freed
  EXPECT_EQ(s.GetCurrentTransactionID(), 43u);
  s.ClearCurrentRecord();
  EXPECT_EQ(s.GetCurrentTransactionID(), 0u);
  s.SetCurrentRecord(MakeRecord(0, 2));  // a header too short to hold a number
  EXPECT_EQ(s.GetCurrentTransactionID(), 0u);
}

TEST(ObjService, JournalRecordIsWrittenAsANumberedCompactCopy) {
  TFakeService s;
  TObjectPtr record(MakeRecord(0));
  const std::string before = CellToHex(record.get());
  EXPECT_EQ(WriteJournalRecord(s, 0x01020304, record.get(), 0), 0);
  EXPECT_EQ(CellToHex(record.get()), before);  // the caller's record is unchanged
  ASSERT_EQ(s.written.size(), 1u);
  EXPECT_EQ(s.written[0].id, 0x01020304u);
  EXPECT_EQ(s.written[0].flag, 0);
  TObjectPtr expected(CompactObjectCopy(record.get()));
  std::memcpy(GetObjectHeaderData(expected.get()), "\x04\x03\x02\x01", 4);
  EXPECT_EQ(s.written[0].hex, CellToHex(expected.get()));
}

TEST(ObjService, FailedJournalWritePassesTheErrorOn) {
  TFakeService s;
  s.failWrites = true;
  TObjectPtr record(MakeRecord(0));
  EXPECT_EQ(MessageOf([&] { WriteJournalRecord(s, 1, record.get(), 0); }), "запись не удалась"_cp);
  TObjectPtr headless(MakeRecord(0, 0));
  s.failWrites = false;
  EXPECT_EQ(MessageOf([&] { WriteJournalRecord(s, 1, headless.get(), 0); }),
            "Журнальная запись без заголовка идентификатора"_cp);
  EXPECT_TRUE(s.written.empty());
}

TEST(ObjAccess, CountersCountLiveAndCreatedAccesses) {
  TFakeService s;
  auto state = s.OpenReadState();
  const int64_t live = TObjAccess2::LiveCount();
  const int64_t created = TObjAccess2::CreatedCount();
  auto a = s.ObjGet(*state, 5);
  auto b = s.ObjGet(*state, 6);
  EXPECT_EQ(a->GetID(), 5u);
  EXPECT_EQ(TObjAccess2::LiveCount(), live + 2);
  EXPECT_EQ(TObjAccess2::CreatedCount(), created + 2);
  const int released = TFakeAccess::released;
  TObjAccess2::Release(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(TFakeAccess::released, released + 1);  // given back to the service, then freed
  b.reset();
  EXPECT_EQ(TObjAccess2::LiveCount(), live);
  EXPECT_EQ(TObjAccess2::CreatedCount(), created + 2);
}

TEST(WriteStates, ReserveObjectIdsIssuesIdsUpToTheGivenOne) {
  TFakeService s;
  TFakeWrite w(s);
  w.lastObject = 3;
  ReserveObjectIDs(w, 10);
  EXPECT_EQ(w.GetLastObjectID(), 10u);
  EXPECT_EQ(w.newIdCalls, 7);
  ReserveObjectIDs(w, 5);  // already beyond
  EXPECT_EQ(w.newIdCalls, 7);
  w.stuck = true;
  EXPECT_THROW(ReserveObjectIDs(w, 20), EKxException);
}

TEST(WriteStates, CloseStateClosesAndFrees) {
  TFakeService s;
  const int closed = TFakeWrite::closed;
  CloseState(s.OpenWriteState());
  EXPECT_EQ(TFakeWrite::closed, closed + 1);
  EXPECT_EQ(s.WriteStateCount(), 0);
  auto r = s.OpenReadState();
  r->ExternalDBVersionset(5);  // only logged
}

}  // namespace
}  // namespace kx
