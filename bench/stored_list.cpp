// A stored list of 100,000 INT keys (INT data) in the personal service's write state: inserting them in
// random order (each a key search for the place after the equal keys, then the insert with its splits),
// finding every key, and deleting every element by key. The yardstick is std::multimap doing the same
// in plain memory; the cursor pays for the object service (a node read is a copy out of the state, a
// changed node a copy back in) and for checking every node it reads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "engine/data_list.h"
#include "platform/tests/temp_folder.h"
#include "storage/personal_service.h"

using namespace kx;

namespace {

constexpr int32_t kKeys = 100000;

std::vector<int32_t> ShuffledKeys() {
  std::vector<int32_t> keys(kKeys);
  std::iota(keys.begin(), keys.end(), 0);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  return keys;
}

struct TListBench {
  testing::TempFolder tmp;
  std::unique_ptr<TPersonalObjectService> service;
  std::unique_ptr<TWriteState2> state;
  TDataList list;

  TListBench() {
    service = std::make_unique<TPersonalObjectService>(CreateObjServParams());
    service->Start();
    state = service->OpenWriteState();
    list.CreateNew(*state);
  }
  ~TListBench() {
    if (list.IsOpen()) list.Close();
    state->Rollback();
    state.reset();
    service->Stop(TServiceStop::Plain);
  }
  void InsertAll(const std::vector<int32_t>& keys) {
    for (int32_t k : keys) {
      TCellPtr key(MakeIntCell(k));
      list.Find(3, key.get(), nullptr);
      list.Insert(key.release(), MakeIntCell(k));
    }
  }
};

void BM_StoredListInsert(benchmark::State& st) {
  const std::vector<int32_t> keys = ShuffledKeys();
  for (auto _ : st) {
    st.PauseTiming();
    auto bench = std::make_unique<TListBench>();
    st.ResumeTiming();
    bench->InsertAll(keys);
    benchmark::DoNotOptimize(bench->list.Count());
    st.PauseTiming();
    bench.reset();
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * kKeys);
}
BENCHMARK(BM_StoredListInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StoredListFind(benchmark::State& st) {
  const std::vector<int32_t> keys = ShuffledKeys();
  TListBench bench;
  bench.InsertAll(keys);
  for (auto _ : st) {
    for (int32_t k : keys) {
      TCellPtr key(MakeIntCell(k));
      if (!bench.list.Find(0, key.get(), nullptr)) st.SkipWithError("key not found");
    }
  }
  st.SetItemsProcessed(st.iterations() * kKeys);
}
BENCHMARK(BM_StoredListFind)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StoredListDelete(benchmark::State& st) {
  const std::vector<int32_t> keys = ShuffledKeys();
  for (auto _ : st) {
    st.PauseTiming();
    auto bench = std::make_unique<TListBench>();
    bench->InsertAll(keys);
    st.ResumeTiming();
    for (int32_t k : keys) {
      TCellPtr key(MakeIntCell(k));
      bench->list.Find(0, key.get(), nullptr);
      bench->list.Delete();
    }
    if (bench->list.Count() != 0) st.SkipWithError("list not emptied");
    st.PauseTiming();
    bench.reset();
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * kKeys);
}
BENCHMARK(BM_StoredListDelete)->Unit(benchmark::kMillisecond)->Iterations(3);

// The yardstick: the same three passes on a std::multimap.
void BM_MultimapInsertFindDelete(benchmark::State& st) {
  const std::vector<int32_t> keys = ShuffledKeys();
  for (auto _ : st) {
    std::multimap<int32_t, int32_t> m;
    for (int32_t k : keys) m.emplace(k, k);
    for (int32_t k : keys) benchmark::DoNotOptimize(m.find(k));
    for (int32_t k : keys) m.erase(m.find(k));
  }
  st.SetItemsProcessed(st.iterations() * kKeys * 3);
}
BENCHMARK(BM_MultimapInsertFindDelete)->Unit(benchmark::kMillisecond);

}  // namespace
