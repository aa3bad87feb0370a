#pragma once
// A service control over an in-memory store for the tests of cells and states, with small tables and
// a small cache. The write manager is manual (Flush writes what the queue offers) unless a test starts
// the threaded one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/event.h"
#include "platform/tests/temp_folder.h"
#include "storage/service_control.h"
#include "storage/service_states.h"
#include "storage/tests/memory_store.h"
#include "storage/tests/store_test_support.h"

namespace kx::testing {

// Writes when asked (and when stopped).
class TManualWriteManager : public TWriteManagerCustom {
 public:
  using TWriteManagerCustom::TWriteManagerCustom;
  void Stop() override { control_.WriteQueuedCells(); }
  void Wake() override { ++wakes; }
  std::atomic<int> wakes{0};
};

// A write thread woken by an auto-reset event, as the service's own: writes after every wake and once
// more when stopped.
class TThreadWriteManager : public TWriteManagerCustom {
 public:
  using TWriteManagerCustom::TWriteManagerCustom;
  ~TThreadWriteManager() override { Stop(); }
  void Start() override {
    active_ = true;
    thread_ = std::thread([this] {
      while (active_.load()) {
        wake_.WaitFor(platform::TEvent::kInfinite);
        control_.WriteQueuedCells();
      }
      control_.WriteQueuedCells();
    });
  }
  void Stop() override {
    if (!thread_.joinable()) return;
    active_ = false;
    wake_.SetEvent();
    thread_.join();
  }
  void Wake() override { wake_.SetEvent(); }

 private:
  std::atomic<bool> active_{false};
  platform::TEvent wake_{false, true};
  std::thread thread_;
};

// An object of the ID with a 20-byte header: the ID, 4 bytes, the DBV, a mark that tells editions
// apart.
inline TObjectPtr MarkedObject(uint32_t id, uint32_t mark) {
  TObjectPtr o = MakeObject(id, 32);
  EncodeFixed32(GetObjectHeaderData(o.get()) + 12, mark);
  return o;
}
inline uint32_t Mark(const TCell* image) {
  return image ? DecodeFixed32(GetObjectHeaderData(const_cast<PObject>(image)) + 12) : 0xFFFFFFFF;
}

struct ServiceFixture : ::testing::Test {
  TempFolder folder;
  TMemoryKxStore store;
  TServiceControl control;
  TServiceParams params;
  TManualWriteManager* writer = nullptr;

  ServiceFixture() {
    params.CellCount = 16;
    params.CacheSize = 4096;
    params.CacheObjMaxSize = 1024;
    params.StateCount = 6;
    params.StateWaitTimeout = 30;
    params.TempStateWaitTimeout = 30;
    params.ObjectWaitPause = 1;
    store.OpenAndStart();
  }
  ~ServiceFixture() override {
    if (control.Started()) {
      try {
        control.StopCore();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "stop: " << e.what();
      }
    }
  }
  void Start() {
    auto w = std::make_unique<TManualWriteManager>(control);
    writer = w.get();
    control.SetWriteManager(std::move(w));
    control.StartCore(store, params);
  }
  // Puts objects 1..n into the store directly (mark = ID) and moves the store's next ID past them.
  void Seed(uint32_t n) {
    for (uint32_t id = 1; id <= n; ++id) store.ObjWrite(id, MarkedObject(id, id).get());
    store.SetNextIDs(n + 1, 0x7FFFFFFF);
  }
  TControlAccessTable& Cells() { return control.Cells(); }
  control_access::TStateTable& States() { return control.States(); }
  // Every static cell is in one of the three chains (nothing in use).
  void ExpectAllCellsInChains() {
    EXPECT_EQ(Cells().FreeCount() + Cells().UnusedCleanCount() + Cells().UnusedObjectCount() + 1, Cells().Size());
  }
  // The mark of the object as a fresh reader sees it (0xFFFFFFFF: none).
  uint32_t ReadMark(control_access::TState& s, uint32_t id) {
    TObjAccess* a = s.GetObjAccess(id);
    if (!a) return 0xFFFFFFFF;
    uint32_t m;
    {
      TCellLockGuard lock(Cells());
      m = a->IsDeleted() ? 0xDE1E7Eu : Mark(a->GetObject());
    }
    a->Release();
    return m;
  }
  // Changes the object's mark in the write or temporary state.
  void Modify(control_access::TState& s, uint32_t id, uint32_t mark) {
    TObjAccess* a = s.GetObjAccess(id);
    ASSERT_NE(a, nullptr);
    a->BeginModify();
    {
      TCellLockGuard lock(Cells());
      EncodeFixed32(GetObjectHeaderData(a->GetObject()) + 12, mark);
    }
    a->Release();
  }
};

// Raises EKxService with this code and text.
template <class F>
void ExpectServiceError(F&& f, int32_t code, std::string_view text = {}) {
  try {
    f();
    ADD_FAILURE() << "no service error";
  } catch (const EKxService& e) {
    EXPECT_EQ(e.Code(), code);
    if (!text.empty()) {
      EXPECT_EQ(e.Message, std::string(text));
    }
  }
}

}  // namespace kx::testing
