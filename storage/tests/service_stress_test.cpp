// Readers, one writer and temporary states on their own threads over a small cell table and a small
// cache, so that eviction, unloading and reuse of cells happen all the time; the threaded write manager
// writes behind them. Afterwards the cell test finds nothing, the chains hold every cell and nothing is
// left in use. Built with ThreadSanitizer (KX_TSAN) it also checks the locking.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "storage/tests/service_fixture.h"

namespace kx {
namespace {

using namespace kx::testing;
using control_access::TReadState;
using control_access::TTempState;
using control_access::TWriteState;

constexpr uint32_t kObjects = 40;

struct ServiceStress : ServiceFixture {
  std::atomic<bool> done{false};
  std::mutex failLock;
  std::vector<std::string> failures;
  std::atomic<int> retries{0};

  void Fail(const std::string& what) {
    std::lock_guard lock(failLock);
    failures.push_back(what);
  }
  // Runs one unit of work; busy (9) and no free cells (93) are retried by the caller, as the service
  // layer does; anything else is a failure.
  template <class F>
  void Run(F&& f) {
    try {
      f();
    } catch (const EKxService& e) {
      if (e.Code() == secBusy || e.Code() == secNoFreeCells) ++retries;
      else Fail("service error " + std::to_string(e.Code()) + ": " + ToUtf8(e.Message));
    } catch (const std::exception& e) {
      Fail(std::string("error: ") + ToUtf8(e.what()));
    }
  }
  uint32_t Peek(control_access::TState& s, uint32_t id) {
    TObjAccess* a = s.GetObjAccess(id);
    if (!a) return kNoMark;
    uint32_t m;
    {
      TCellLockGuard lock(Cells());
      m = a->IsDeleted() ? kNoMark : Mark(a->GetObject());
    }
    a->Release();
    return m;
  }
  static constexpr uint32_t kNoMark = 0xFFFFFFFF;
};

TEST_F(ServiceStress, ReadersWriterAndTemporaryStatesKeepTheCellsConsistent) {
  params.CellCount = 160;
  params.CacheSize = 1024;  // about 20 images: eviction all the time
  params.StateCount = 8;
  params.TempStateWaitTimeout = 5;
  params.StateWaitTimeout = 2000;
  Seed(kObjects);
  for (uint32_t id : {1u, 2u}) store.ObjWrite(id, MarkedObject(id, 0).get());  // 1 and 2 move together
  control.SetWriteManager(std::make_unique<TThreadWriteManager>(control));
  control.StartCore(store, params);

  auto reader = [&](int seed) {
    std::minstd_rand rnd(seed);
    while (!done.load()) {
      Run([&] {
        TReadState r(&control);
        r.Open();
        const uint32_t a = Peek(r, 1);
        for (int k = 0; k < 4; ++k) {
          const uint32_t id = 3 + rnd() % (kObjects - 2);
          if (Peek(r, id) != Peek(r, id)) Fail("a reader's object changed under it");
        }
        const uint32_t b = Peek(r, 2);
        if (b != a) Fail("a reader saw half a commit: " + std::to_string(a) + " and " + std::to_string(b));
        r.Close();
      });
    }
  };
  auto temp = [&](int seed) {
    std::minstd_rand rnd(seed);
    while (!done.load()) {
      Run([&] {
        TTempState t(&control);
        t.Open();
        t.Lock();
        if (!t.IsOpen()) {  // closed by an absorption while it was still unlocked, as it may be
          t.Unlock();
          ++retries;
          return;
        }
        Modify(t, 3 + rnd() % (kObjects - 2), 900);
        {
          TTempState n(&control);
          n.InitNested(t);
          Modify(n, 3 + rnd() % (kObjects - 2), 901);
          if (rnd() % 2) n.Apply();
          n.Close();
        }
        if (Peek(t, 1) != Peek(t, 2)) Fail("a temporary state saw half a commit");
        t.Unlock();
        std::this_thread::yield();  // unlocked and idle: an absorption may close it
        t.Close();
      });
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back(reader, i + 1);
  threads.emplace_back(temp, 7);
  std::minstd_rand rnd(99);
  std::vector<uint32_t> created;
  for (uint32_t g = 1; g <= 300; ++g) {
    Run([&] {
      TWriteState w(&control);
      Modify(w, 1, g);
      Modify(w, 2, g);
      Modify(w, 3 + rnd() % (kObjects - 2), g);
      if (rnd() % 5 == 0) {
        TWriteState n(&control, TWriteState::NestedTag{});
        n.InitNested(w);
        Modify(n, 3 + rnd() % (kObjects - 2), g + 10000);
        if (rnd() % 2) n.Apply();
        n.Close();
      }
      if (rnd() % 6 == 0) {
        const uint32_t id = w.NewID(kIdKindObject);
        w.ObjPut(id, MarkedObject(id, g).get(), true);
        created.push_back(id);
      }
      if (!created.empty() && rnd() % 9 == 0) {
        const uint32_t id = created[rnd() % created.size()];
        if (w.ObjExists(id)) w.ObjDelete(id);
      }
      if (rnd() % 4 != 0) w.Apply();
      w.Close();
    });
  }
  done = true;
  for (auto& t : threads) t.join();
  {
    std::lock_guard lock(failLock);
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front() << " / " << failures.back();
  }
  control.WriteManager().Stop();
  EXPECT_EQ(States().Statistic().Count, 1);
  std::vector<std::string> reports;
  control.ReportErrorHook = [&](TObjAccess&, std::string_view t) { reports.push_back(ToUtf8(t)); };
  control.__CellTest();
  EXPECT_FALSE(control.CellTestFailed());
  ExpectAllCellsInChains();
  EXPECT_EQ(Cells().DynamicCount(), 0);
  EXPECT_GT(control.Cache().Counters(TCache::cRefused).GetValue() + Cells().UnusedCleanCount(), 0);
  control.StopCore();
  EXPECT_TRUE(reports.empty()) << reports.front();
  // The store holds the last committed generation of 1 and 2.
  EXPECT_EQ(Mark(reinterpret_cast<const TCell*>(store.Bytes(1).data())),
            Mark(reinterpret_cast<const TCell*>(store.Bytes(2).data())));
}

}  // namespace
}  // namespace kx
