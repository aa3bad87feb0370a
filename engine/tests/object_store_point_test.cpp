// Store points bound to stored objects, new objects and identifiers, the object holders (plain and the
// metadata object), the open-object counter and the wave point.
//
// The states here work in place, as the real services do: an access reads the committed edition of its
// object until BeginModify gives the write state an edition of its own, so a write made without asking
// for change first would land in the committed edition, where the tests see it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/dobj_custom.h"
#include "engine/object_store_point.h"
#include "engine/session_context.h"
#include "engine/tests/test_data_engine.h"
#include "engine/wave_point.h"
#include "foundation/obj_container.h"
#include "foundation/routes.h"
#include "objmodel/obj_headers.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/tests/test_views.h"
#include "platform/byte_order.h"

namespace kx::testing {
namespace {

// Shared by the states and accesses below, which keep references to it, so it has to outlive them.
// An object is visible through its entry in Editions if there is one, else through Committed.
// Nothing moves an edition into Committed, so a test can inspect both versions after a write.
struct TInPlaceStore {
  std::map<uint32_t, TObjectPtr> Committed;
  std::map<uint32_t, TObjectPtr> Editions;  // the write state's own editions
  // Starts above the committed identifiers 3 and 4, so the first allocated identifier is 11. NewID
  // is the only code that advances it.
  uint32_t LastId = 10;
  int BeginModifies = 0;
  int Released = 0;

  // Looks the object up afresh on every call, so the answer changes from the committed cell to the
  // edition once BeginModify has copied it. An unknown identifier gives null.
  PObject Current(uint32_t id) {
    if (auto it = Editions.find(id); it != Editions.end()) return it->second.get();
    auto it = Committed.find(id);
    return it == Committed.end() ? nullptr : it->second.get();
  }
  // A committed object whose header names `headerId` (its own id unless told otherwise).
  void Commit(uint32_t id, uint32_t headerId = 0) {
    // The identifier sits in the first four bytes of the header. Commit(9, 8) therefore files a
    // cell under 9 that calls itself 8, which a load must reject. Zero stands for "same as id", so
    // a header naming 0 cannot be requested.
    PObject cell = CreateObjectWithHeader(nullptr);
    EncodeFixed32(GetObjHeader(cell), headerId ? headerId : id);
    Committed[id].reset(cell);
  }
};

// Keeps the identifier rather than a cell pointer. That way several accesses to one object all see
// an edition as soon as one of them has caused it.
class TInPlaceAccess : public TObjAccess2 {
 public:
  TInPlaceAccess(TInPlaceStore& store, uint32_t id, bool writable) : store_(store), id_(id), writable_(writable) {}
  PObject GetObject() override { return store_.Current(id_); }
  uint32_t GetID() override { return id_; }
  // In a read state it raises before anything is counted or copied. In a write state each call is
  // counted, even when an edition already exists.
  void BeginModify() override {
    if (!writable_) RaiseKxError("BeginModify in a read state");
    ++store_.BeginModifies;
    // Copies only on the first request: a second copy would overwrite the writes already made in
    // the edition. An object created in this session has no committed cell and is edited where it
    // is.
    if (!store_.Editions.count(id_) && store_.Committed.count(id_))
      store_.Editions[id_].reset(CompactObjectCopy(store_.Committed[id_].get()));
  }
  void Release() override { ++store_.Released; }

 private:
  TInPlaceStore& store_;
  uint32_t id_;
  bool writable_;
};

// Reads and writes go through the shared store. Rollback drops the editions, so the committed
// cells show again, but LastId is not wound back; Apply and Close leave the store as it is.
class TInPlaceWriteState : public TCustomWriteState2 {
 public:
  TInPlaceWriteState(TObjStates& service, TInPlaceStore& store) : TCustomWriteState2(service), store_(store) {}
  uint32_t GetLastListID() override { return 0; }
  uint32_t GetLastObjectID() override { return store_.LastId; }
  uint32_t GetStateNumber() override { return 1; }
  // Hands out an access even for an unknown identifier; the absence shows only as a null
  // GetObject. The load of 77 depends on this to reach its "not received" error.
  std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) override {
    return std::make_unique<TInPlaceAccess>(store_, id, true);
  }
  bool ObjExists(uint32_t id) override { return store_.Current(id) != nullptr; }
  bool IsModified() override { return !store_.Editions.empty(); }
  // Takes ownership of the cell and files it as an edition, so a new object never appears in
  // Committed.
  void ObjPut(uint32_t id, PObject object) override { store_.Editions[id].reset(object); }
  void ObjDelete(uint32_t id) override { store_.Editions.erase(id); }
  uint32_t NewID(TIdKind) override { return ++store_.LastId; }
  void Rollback() override { store_.Editions.clear(); }
  void Close() override {}
  uint32_t Apply() override { return 1; }

 private:
  TInPlaceStore& store_;
};

// Its accesses refuse BeginModify. Existence is judged by Committed alone, while the accesses
// still prefer an edition, so the tests switch to this state before any edition is made.
class TInPlaceReadState : public TState2 {
 public:
  TInPlaceReadState(TObjStates& service, TInPlaceStore& store) : TState2(service), store_(store) {}
  uint32_t GetLastListID() override { return 0; }
  uint32_t GetLastObjectID() override { return store_.LastId; }
  uint32_t GetStateNumber() override { return 1; }
  std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) override {
    return std::make_unique<TInPlaceAccess>(store_, id, false);
  }
  bool ObjExists(uint32_t id) override { return store_.Committed.count(id) != 0; }

 private:
  TInPlaceStore& store_;
};

// A session of this thread over one in-place state; objects 3 and 4 are committed.
struct ObjectStorePointFixture : ::testing::Test {
  TFakeObjStates service;  // hands ObjGet on to the state
  // Declared before the context so that it is destroyed after it: the session's state holds a
  // reference to the store.
  TInPlaceStore store;
  std::unique_ptr<TSessionContext> context;
  // A baseline taken before the test opens anything; the tests check differences from it, not
  // absolute counts.
  int64_t openBefore = OpenObjectCount();

  // Replaces the whole session, so a test calls it before making any store point. The thread's
  // context pointer is switched last, once the new session has its state.
  void Enter(bool write) {
    context = std::make_unique<TSessionContext>(1, false);
    context->ObjService = &service;
    if (write)
      context->PushBlock(std::make_unique<TInPlaceWriteState>(service, store));
    else
      context->PushBlock(std::make_unique<TInPlaceReadState>(service, store));
    ThreadContext = context.get();
  }
  ObjectStorePointFixture() {
    store.Commit(3);
    store.Commit(4);
    Enter(true);
  }
  ~ObjectStorePointFixture() override {
    // Cleared first so that the thread is not left pointing at a destroyed session.
    ThreadContext = nullptr;
    context.reset();
  }
  // The payload at child `slot` of a container, as text.
  static std::string DataAt(PObject container, int32_t slot) {
    // Works directly on the given cell, bypassing session and access, which lets a test look into
    // the committed cell and the edition separately.
    HDSPPtr point(container, false);
    uint32_t size = 0;
    const uint8_t* data = point.GetData(size, slot);
    // The marker keeps a missing payload distinct from one that is present but empty.
    return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string("<none>");
  }
};

// Compares the complete text, not a part of it. An exception of another type is not caught here
// and fails the test by itself.
void ExpectStorePointError(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no error; expected " << message;
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST_F(ObjectStorePointFixture, APointHoldsOneCountedAccessWhileItLives) {
  {
    HDSPService point(3);
    EXPECT_EQ(point.Identifier(), 3u);
    EXPECT_EQ(point.GetContainer(), store.Current(3));
    EXPECT_EQ(OpenObjectCount(), openBefore + 1);
    point.Load(4);  // the previous record is given back
    EXPECT_EQ(point.Identifier(), 4u);
    EXPECT_EQ(store.Released, 1);
    EXPECT_EQ(OpenObjectCount(), openBefore + 1);
  }
  // One release from Load(4) and one from the destructor.
  EXPECT_EQ(store.Released, 2);
  EXPECT_EQ(OpenObjectCount(), openBefore);
}

TEST_F(ObjectStorePointFixture, LoadFailuresRaiseAndLeaveNothingOpen) {
  store.Commit(9, 8);  // object 9's header names 8
  // Through a named view: clang 14 crashes on a string made straight from a converted literal.
  constexpr std::string_view kNotReceived = "Объект по IDO=77 не получен. OA.Obj = nil"_cp;
  struct Case {
    uint32_t id;
    std::string message;
  } cases[] = {
      {77, std::string(kNotReceived)},
      {9, std::string(kObjectWithOtherId)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The point's own destructor does not run when its constructor throws, so the unchanged count
    // shows that the failed load cleaned up after itself.
    ExpectStorePointError([&] { HDSPService point(c.id); }, c.message);
    EXPECT_EQ(OpenObjectCount(), openBefore);
  }
  // One for 77, whose access had no object, and one for 9, whose header named 8: each failed load
  // still gave its access back.
  EXPECT_EQ(store.Released, 2);
  // A failed reload keeps the object loaded before.
  HDSPService point(3);
  EXPECT_THROW(point.Load(77), EKxException);
  EXPECT_EQ(point.Identifier(), 3u);
  EXPECT_EQ(OpenObjectCount(), openBefore + 1);
}

TEST_F(ObjectStorePointFixture, WritesGoIntoTheWriteStatesEditionNeverTheCommittedOne) {
  HDSPService point(3);
  // Taken before the first write. It stays valid because BeginModify copies the committed cell and
  // leaves the original in place.
  PObject committed = store.Committed[3].get();
  point.WriteData("abc", 3, 1);
  point.Enter(2);
  point.WriteDataKind("de", 2, kFlagPresent);
  point.Leave();
  // Leave has returned the point to the root, so slot 5 is a root child and not one below 2.
  point.SetFlagByte(kFlagEmpty, 5);
  // Has to stop the test on failure: the operator[] on the next line would insert a null entry for
  // a missing edition.
  ASSERT_TRUE(store.Editions.count(3));
  PObject edition = store.Editions[3].get();
  EXPECT_EQ(DataAt(edition, 1), "abc");
  EXPECT_EQ(DataAt(edition, 2), "de");
  EXPECT_EQ(HDSPPtr(edition, false).GetFlagByte(5), kFlagEmpty);
  EXPECT_EQ(DataAt(committed, 1), "<none>");
  EXPECT_EQ(DataAt(committed, 2), "<none>");
  EXPECT_EQ(HDSPPtr(committed, false).GetFlagByte(5), kFlagAbsent);
  // A tree copied into an object not yet changed (the copy writes the container directly after
  // BeginWrite) lands in a new edition as well.
  HDSPService other(4);
  HDSPPtr source(true);
  source.WriteData("t", 1, 1);
  // The tree is copied below the point's current position, so the source's slot 1 arrives at route
  // 7/1, where it is read back.
  other.Enter(7);
  CopyTree(source, other);
  other.Leave();
  ASSERT_TRUE(store.Editions.count(4));
  uint32_t size = 0;
  const uint8_t* copied = HDSPPtr(store.Editions[4].get(), false).GetData(size, 7, 1);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copied), size), "t");
  EXPECT_EQ(HDSPPtr(store.Committed[4].get(), false).GetFlagByte(7), kFlagAbsent);
  // The header handed out for writing is the edition's.
  uint8_t* header = point.GetObjectHeader();
  EXPECT_EQ(header, GetObjectHeaderData(edition));
}

TEST_F(ObjectStorePointFixture, APointInAReadStateReadsWithoutAskingForChange) {
  // Frees the fixture's empty object 3. The replacement gets its payload straight into the
  // committed cell, since going through a store point would produce an edition instead.
  store.Committed[3].reset();
  {
    PObject cell = CreateObjectWithHeader(nullptr);
    EncodeFixed32(GetObjHeader(cell), 3);
    HDSPPtr writer(cell, false);
    writer.WriteData("x", 1, 1);
    store.Committed[3].reset(cell);
  }
  Enter(false);
  HDSPService point(3);
  uint32_t size = 0;
  const uint8_t* data = point.GetData(size, 1);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "x");
  ASSERT_NE(point.GetObjectHeader(), nullptr);
  EXPECT_EQ(DecodeFixed32(point.GetObjectHeader()), 3u);
  EXPECT_EQ(store.BeginModifies, 0);
  // Writing in a read state is refused by the service.
  EXPECT_THROW(point.WriteData("y", 1, 1), EKxException);
}

TEST_F(ObjectStorePointFixture, TheObjectCellCannotBeReplaced) {
  HDSPService point(3);
  // Owned by the test, so the refused cell is freed here.
  TObjectPtr other(CreateObjectWithHeader(nullptr));
  ExpectStorePointError([&] { point.SetContainer(other.get()); }, std::string(kObjectCellFixed));
  EXPECT_EQ(point.GetContainer(), store.Current(3));
}

TEST_F(ObjectStorePointFixture, CopiesAndChildrenHoldTheirOwnRecordsOfTheSameObject) {
  HDSPService point(3);
  point.Enter(2);
  std::unique_ptr<THDSPoint> copy = point.Clone();
  std::unique_ptr<THDSPoint> child = point.CreateChild(6, 1);
  auto* boundCopy = dynamic_cast<HDSPService*>(copy.get());
  auto* boundChild = dynamic_cast<HDSPService*>(child.get());
  ASSERT_NE(boundCopy, nullptr);
  ASSERT_NE(boundChild, nullptr);
  EXPECT_NE(boundCopy->Access(), point.Access());
  EXPECT_NE(boundChild->Access(), point.Access());
  EXPECT_EQ(boundChild->Identifier(), 3u);
  // The point, its copy and its child hold one record each.
  EXPECT_EQ(OpenObjectCount(), openBefore + 3);
  EXPECT_EQ(GetRouteLength(copy->Route()), 1u);
  // The point stands at 2 and the child is made at 6, 1 below it, so its route is 2/6/1; the copy
  // keeps the route 2.
  ASSERT_EQ(GetRouteLength(child->Route()), 3u);
  EXPECT_EQ(GetRouteLast(child->Route()), 1u);
  // A write through the child is seen through the parent point: one object.
  child->WriteData("v", 1);
  uint32_t size = 0;
  // Relative to the point's position 2, so 6, 1 reaches the child's 2/6/1.
  const uint8_t* data = point.GetData(size, 6, 1);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "v");
  copy.reset();
  child.reset();
  EXPECT_EQ(OpenObjectCount(), openBefore + 1);
}

TEST_F(ObjectStorePointFixture, NewObjectsReuseAGivenIdentifierOrTakeTheNextOne) {
  TTestDeclaration declaration;
  const TType* person = declaration.Person;
  struct Case {
    const char* name;
    uint32_t given;
    uint32_t expected;
    uint32_t lastAfter;
  } cases[] = {
      {"a recorded creation replays its identifier", 50, 50, 50},
      {"a given identifier below the last is kept", 20, 20, 50},
      {"without one the next is allocated", 0, 51, 51},
  };
  // The cases share one store, so their order matters. Replaying 50 advances LastId from 10 to 50,
  // 20 then leaves it at 50, and the case without an identifier gets 51.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HDSPService> point = HDSPService::CreateNew(person, c.given);
    EXPECT_EQ(point->Identifier(), c.expected);
    EXPECT_EQ(store.LastId, c.lastAfter);
    // The header: u32 identifier, u32 type number, then 24 zero bytes.
    const uint8_t* header = point->GetObjectHeader();
    uint8_t expected[kObjectHeaderDataSize] = {};
    // One byte is enough because the identifiers here are below 256 and the header stores the low
    // byte first; the type number has to fit in a byte as well.
    expected[0] = static_cast<uint8_t>(c.expected);
    expected[4] = static_cast<uint8_t>(person->IDT);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header), kObjectHeaderDataSize),
              std::string(reinterpret_cast<const char*>(expected), kObjectHeaderDataSize));
    EXPECT_EQ(GetObjectHeaderDataSize(store.Editions.at(c.expected).get()), kObjectHeaderDataSize);
  }
  EXPECT_EQ(NewIdentifier(), 52u);
  EXPECT_EQ(NewIdentifier(), 53u);
}

TEST_F(ObjectStorePointFixture, NewObjectsAndIdentifiersNeedAWriteState) {
  Enter(false);
  EXPECT_THROW(HDSPService::CreateNew(nullptr, 0), EKxException);
  EXPECT_THROW(NewIdentifier(), EKxException);
  EXPECT_TRUE(store.Editions.empty());
  // With no session at all, even loading a committed object has to raise.
  ThreadContext = nullptr;
  EXPECT_THROW(HDSPService point(3), EKxException);
}

// ---- object holders ----

TEST_F(ObjectStorePointFixture, AnObjectHolderLoadsOnceAndUnloadsOnce) {
  {
    TDObjCustom holder;
    ExpectStorePointError([&] { holder.Create(0); }, std::string(kNilIdentifierText));
    EXPECT_FALSE(holder.Loaded());
    holder.Create(3);
    holder.Load(4);  // already loaded: nothing
    EXPECT_EQ(holder.Access()->GetID(), 3u);
    EXPECT_EQ(OpenObjectCount(), openBefore + 1);
    EXPECT_EQ(DecodeFixed32(holder.GetHeader()), 3u);
    EXPECT_EQ(store.BeginModifies, 0);
    // Unlike GetHeader above, this asks for change first, so the pointer belongs to the new
    // edition.
    uint8_t* writable = holder.GetHeaderW();
    ASSERT_TRUE(store.Editions.count(3));
    EXPECT_EQ(writable, GetObjectHeaderData(store.Editions.at(3).get()));

    holder.Reload(*holder.Access());  // its own record: the identifier survives the release
    EXPECT_EQ(holder.Access()->GetID(), 3u);
    EXPECT_EQ(OpenObjectCount(), openBefore + 1);
    holder.Unload();
    // Must do nothing: a second release would push the open count below the baseline.
    holder.Unload();
    EXPECT_FALSE(holder.Loaded());
    EXPECT_EQ(OpenObjectCount(), openBefore);

    // An unloaded holder can be used again. The store has allocated nothing so far, so the new
    // object gets 10 + 1 = 11.
    holder.CreateNew(nullptr, 0);
    EXPECT_EQ(holder.Access()->GetID(), 11u);
  }
  EXPECT_EQ(OpenObjectCount(), openBefore);
}

TEST_F(ObjectStorePointFixture, TheMetadataObjectWritesItsBytesAtTheRootAndRefusesItsHeader) {
  store.Commit(kMetaObjectIdent);
  {
    TMDObj meta;
    ExpectStorePointError([&] { meta.WriteMetaBytes("m", 1); }, std::string(kMetaNotLoaded));
    meta.Create(kMetaObjectIdent);
    ASSERT_NE(meta.StorePoint(), nullptr);
    EXPECT_EQ(meta.StorePoint()->Identifier(), kMetaObjectIdent);
    EXPECT_EQ(OpenObjectCount(), openBefore + 2);  // the holder's record and its point's
    ExpectStorePointError([&] { meta.GetHeader(); }, std::string(kMetaHeaderRefused));
    ExpectStorePointError([&] { meta.GetHeaderW(); }, std::string(kMetaHeaderWRefused));

    meta.WriteMetaBytes("meta", 4);
    PObject edition = store.Editions.at(kMetaObjectIdent).get();
    HDSPPtr root(edition, false);
    uint32_t size = 0;
    const uint8_t* data = root.GetData(size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "meta");

    meta.Unload();
    EXPECT_EQ(meta.StorePoint(), nullptr);
    // Unload gives back both records, the holder's and its point's.
    EXPECT_EQ(OpenObjectCount(), openBefore);
    // A failed load leaves nothing loaded.
    store.Commit(6, 7);
    EXPECT_THROW(meta.Create(6), EKxException);
    EXPECT_FALSE(meta.Loaded());
    EXPECT_EQ(OpenObjectCount(), openBefore);
    // Loads again after the failure and stays loaded, so the check after the block covers the
    // release of both records by the destructor.
    meta.Create(kMetaObjectIdent);
  }
  EXPECT_EQ(OpenObjectCount(), openBefore);
}

// ---- wave point ----

TEST(WavePntTest, TheAttributeIsLookedUpByIdaInTheViewsType) {
  TTestDeclaration declaration;
  test::TTestObjects objects;
  test::TTestStructVal view(objects, 3);
  view.Type = declaration.Person;
  // The arguments are the view, the functional kind 2, the element 4 and the IDA 5.
  TWavePnt point(&view, 2, 4, 5);
  EXPECT_EQ(point.GetObject(), &view);
  EXPECT_EQ(point.GetType(), declaration.Person);
  ASSERT_NE(point.GetAttr(), nullptr);
  EXPECT_EQ(point.GetAttr()->Name, std::string("Имя"_cp));
  EXPECT_EQ(point.GetFuncKind(), 2);
  EXPECT_EQ(point.GetElem(), 4);

  // An IDA the type does not have gives a null attribute, not an error.
  TWavePnt missing(&view, 1, 0, 99);
  EXPECT_EQ(missing.GetAttr(), nullptr);
  // Without a type there is nothing to search, so the lookup has to yield null before touching the
  // type.
  test::TTestStructVal untyped(objects, 4);
  TWavePnt noType(&untyped, 1, 0, 5);
  EXPECT_EQ(noType.GetType(), nullptr);
  EXPECT_EQ(noType.GetAttr(), nullptr);
}

}  // namespace
}  // namespace kx::testing
