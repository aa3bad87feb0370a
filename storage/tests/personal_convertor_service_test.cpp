// A personal store converted into the bank store reads the same through the enterprise service as it
// did through the personal service: every object and list, the data version and the next identifiers,
// also after the enterprise service was stopped and started again.
#include <gtest/gtest.h>

#include <map>

#include "foundation/file_services.h"
#include "platform/byte_order.h"
#include "platform/tests/temp_folder.h"
#include "storage/enterprise_service.h"
#include "storage/personal_convertor.h"
#include "storage/personal_service.h"
#include "storage/tests/store_test_support.h"

namespace kx {
namespace {

// What a service shows through a fresh read state.
struct TServiceView {
  std::map<uint32_t, std::string> Objects;  // by identifier, lists among them
  uint32_t Version = 0, LastObjectID = 0, LastListID = 0;
};

std::unique_ptr<TObjServParams> ConvertedServiceParams(const testing::TempFolder& tmp) {
  auto p = CreateObjServParams();
  p->ArchiveDepth = 0;
  p->WorkPath = tmp.File("kxs/WorkArea");
  p->RollbackPath = tmp.File("kxs/RollBack");
  p->SecondRollbackPath = tmp.File("kxs/RollBack2");
  p->ClusterSize = 64;
  p->ClustersPerBank = 1024;
  p->RollbackPointFrequency = 0;
  p->CellTableSize = 512;
  p->CacheSize = 256 * 1024;
  p->LargestCachedObject = 8 * 1024;
  p->ObjectLoadWait = 1;
  return p;
}

// An object of varying size whose header carries the identifier and a mark of its edition.
TObjectPtr Edition(uint32_t id, uint32_t mark) {
  TObjectPtr o = testing::MakeObject(id, 32 + (id % 5) * 24);
  EncodeFixed32(GetObjectHeaderData(o.get()) + 12, mark);
  return o;
}

struct ConvertedStoreThroughServices : ::testing::Test {
  testing::TempFolder tmp;

  // Reads every identifier up to the last ones the state shows; `askExists` tells whether to ask first
  // (the enterprise service answers an unknown identifier with an error, the personal with none).
  static TServiceView Read(TCustomObjService& service, bool askExists) {
    TServiceView v;
    std::unique_ptr<TReadState2> r = service.OpenReadState();
    v.Version = r->GetStateNumber();
    v.LastObjectID = r->GetLastObjectID();
    v.LastListID = r->GetLastListID();
    auto take = [&](uint32_t id) {
      if (askExists && !r->ObjExists(id)) return;
      std::unique_ptr<TObjAccess2> a = service.ObjGet(*r, id);
      if (PObject o = a->GetObject()) v.Objects[id] = std::string(ObjectBytes(o));
      TObjAccess2::Release(a);
    };
    for (uint32_t id = 1; id <= v.LastObjectID; ++id) take(id);
    for (uint32_t id = kFirstFreeIDL; id >= v.LastListID && id >= kFirstListIdent; --id) take(id);
    return v;
  }

  // A few thousand objects in several commits: holes (identifiers taken and never written), a deleted
  // object, several editions of some objects, lists with a hole, and both kinds ending in holes.
  TServiceView MakePersonalStore() {
    TPersonalObjectService svc(ConvertedServiceParams(tmp));
    svc.Start();
    uint32_t mark = 0;
    auto commit = [&](auto&& body) {
      std::unique_ptr<TWriteState2> w = svc.OpenWriteState();
      const uint32_t version = w->GetStateNumber();
      body(*w);
      CloseState(std::move(w));
      WriteJournalRecord(svc, version, testing::MakeObject(version, 40).get());
    };
    for (int batch = 0; batch < 6; ++batch)
      commit([&](TWriteState2& w) {
        for (int i = 0; i < 500; ++i) {
          const uint32_t id = w.NewID(TIdKind::Object);
          if (id % 211 != 0) w.ObjPut(id, Edition(id, ++mark).release());
        }
      });
    for (int round = 0; round < 3; ++round)
      commit([&](TWriteState2& w) {
        for (uint32_t id = 1 + round; id <= 3000; id += 7)
          if (id % 211 != 0) w.ObjPut(id, Edition(id, ++mark).release());
        for (uint32_t id = 97 * (round + 1); id <= 3000; id += 970)
          if (id % 211 != 0) w.ObjDelete(id);
      });
    commit([&](TWriteState2& w) {
      for (int i = 0; i < 43; ++i) {
        const uint32_t id = w.NewID(TIdKind::List);
        if (i % 13 != 5) w.ObjPut(id, Edition(id, ++mark).release());
      }
      for (int i = 0; i < 4; ++i) {
        const uint32_t id = w.NewID(TIdKind::Object);
        w.ObjPut(id, Edition(id, ++mark).release());
      }
    });
    commit([&](TWriteState2& w) {
      w.ObjDelete(3004);  // the unitary store keeps the last record readable
      w.NewID(TIdKind::Object);         // taken and never written: the store does not keep it
      w.ObjPut(5, Edition(5, ++mark).release());
    });
    svc.Stop(TServiceStop::Plain);
    // Zero entries at the end of both index files, as a crash between growing an index file and writing
    // its entry leaves them: identifiers counted as given out that hold nothing.
    for (const char* name : {"Objs.dat", "Lists.dat"}) {
      const std::string file = JoinPath(TPersonalObjectService::SdbFolder(), name);
      testing::WriteAll(file, testing::ReadAll(file) + std::string(8 * 3, '\0'));
    }
    // The store as the conversion finds it: read through a fresh start of the service.
    TPersonalObjectService again(ConvertedServiceParams(tmp));
    again.Start();
    TServiceView view = Read(again, false);
    again.Stop(TServiceStop::Plain);
    return view;
  }
};

TEST_F(ConvertedStoreThroughServices, EnterpriseServiceReadsWhatThePersonalServiceRead) {
  const TServiceView before = MakePersonalStore();
  ASSERT_EQ(before.LastObjectID, 3007u);
  ASSERT_EQ(before.LastListID, IndexToID(false, 46));
  ASSERT_EQ(before.Version, 11u);
  ASSERT_GT(before.Objects.size(), 2900u);
  ASSERT_TRUE(before.Objects.count(3004));
  ASSERT_FALSE(before.Objects.count(3005));
  ASSERT_FALSE(before.Objects.count(211));
  ASSERT_TRUE(before.Objects.count(IndexToID(false, 43)));
  ASSERT_FALSE(before.Objects.count(IndexToID(false, 44)));

  ConvertPersonalToKxS(*ConvertedServiceParams(tmp), kConvertSkipTransactions | kConvertDeleteOldFiles);
  for (int start = 0; start < 2; ++start) {
    TEnterpriseObjectService svc(ConvertedServiceParams(tmp));
    svc.Start();
    const TServiceView after = Read(svc, true);
    EXPECT_EQ(after.Version, before.Version) << start;
    EXPECT_EQ(after.LastObjectID, before.LastObjectID) << start;
    EXPECT_EQ(after.LastListID, before.LastListID) << start;
    EXPECT_EQ(after.Objects.size(), before.Objects.size()) << start;
    EXPECT_TRUE(after.Objects == before.Objects) << start;
    // New identifiers continue after the last ones the personal service gave out (the state is dropped).
    std::unique_ptr<TWriteState2> w = svc.OpenWriteState();
    EXPECT_EQ(w->NewID(TIdKind::Object), before.LastObjectID + 1) << start;
    EXPECT_EQ(w->NewID(TIdKind::List), before.LastListID - 1) << start;
    w.reset();
    svc.Stop(TServiceStop::Plain);
  }
}

}  // namespace
}  // namespace kx
