// The enterprise service's read path: a read state opened, one object got from the cell table (its
// image already in the store cache) and released, the state closed; with 1, 2 and 4 threads sharing
// one service (they meet on the table lock and the cell lock).
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/byte_order.h"
#include "storage/service_control.h"
#include "storage/service_states.h"
#include "storage/tests/memory_store.h"

using namespace kx;

namespace {

std::unique_ptr<testing::TMemoryKxStore> gStore;
std::unique_ptr<TServiceControl> gControl;

void SetUp() {
  gStore = std::make_unique<testing::TMemoryKxStore>();
  gStore->OpenAndStart();
  for (uint32_t id = 1; id <= 64; ++id) {
    TObjectPtr o(CreateObjectCell(20));
    SetObjectHeaderID(o.get(), id);
    gStore->ObjWrite(id, o.get());
  }
  gStore->SetNextIDs(65, 0x7FFFFFFF);
  TServiceParams params;
  params.CellCount = 1024;
  params.CacheSize = 1 << 20;
  gControl = std::make_unique<TServiceControl>();
  gControl->StartCore(*gStore, params);
}

void TearDown() {
  gControl->StopCore();
  gControl.reset();
  gStore.reset();
}

void BM_ReadStateGetCached(benchmark::State& state) {
  if (state.thread_index() == 0) SetUp();
  uint32_t id = 1 + static_cast<uint32_t>(state.thread_index()) * 16;
  for (auto _ : state) {
    control_access::TReadState r(gControl.get());
    r.Open();
    TObjAccess* a = r.GetObjAccess(id);
    benchmark::DoNotOptimize(a);
    a->Release();
    r.Close();
    id = id % 64 + 1;
  }
  if (state.thread_index() == 0) TearDown();
}
BENCHMARK(BM_ReadStateGetCached)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

}  // namespace
