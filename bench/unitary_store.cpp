// The personal store against SQLite (WAL, synchronous=FULL, a table of id INTEGER PRIMARY KEY and a
// BLOB) in the same folder and run: put and commit of one object with its journal record flushed (four
// syncs: the data, the data head, the journal record, the journal head) against a one-row transaction;
// ReadObject of random objects among 100,000 against a primary-key SELECT; RebuildIndex and
// RebuildDataFile of about 100 MB against one sequential read of the data file.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>

#include "platform/byte_order.h"
#include "bench/sqlite_bench.h"
#include "platform/tests/temp_folder.h"
#include "storage/custom_store.h"
#include "storage/unitary_journal.h"
#include "storage/unitary_store.h"

using namespace kx;

namespace {

constexpr uint32_t kManyObjects = 100000;

void FillStore(TUnitaryStore& s, uint32_t count, uint32_t size) {
  TObjectPtr o = bench::StoreRecord(1, size);
  for (uint32_t id = 1; id <= count; ++id) {
    SetObjectHeaderID(o.get(), id);
    WriteObjectVersioned(s, id, o.get());
  }
  s.Commit();
}

void BM_UnitaryPutCommitJournal(benchmark::State& state) {
  testing::TempFolder tmp;
  TUnitaryStore store(tmp.File("SDataStore.kxb"));
  TUnitaryTransactStore journal(tmp.File("STransactStore.kxt"));
  TObjectPtr o = bench::StoreRecord(1, uint32_t(state.range(0)));
  TObjectPtr t = bench::StoreRecord(1, 40);
  for (auto _ : state) {
    WriteObjectVersioned(store, 1, o.get());
    store.Commit();
    SetObjectHeaderID(t.get(), store.DBVersion);
    journal.AppendTransaction(store.DBVersion, t.get(), false);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  state.counters["syncs_per_commit"] = 4;
}
BENCHMARK(BM_UnitaryPutCommitJournal)->Arg(200)->Arg(4096)->UseRealTime();

void BM_SqliteOneRowTransaction(benchmark::State& state) { bench::SqliteOneRowTransactions(state); }
BENCHMARK(BM_SqliteOneRowTransaction)->Arg(200)->Arg(4096)->UseRealTime();

void BM_UnitaryReadRandom(benchmark::State& state) {
  testing::TempFolder tmp;
  TUnitaryStore store(tmp.File("SDataStore.kxb"));
  FillStore(store, kManyObjects, 200);
  std::mt19937 rng(1);
  for (auto _ : state) {
    TObjectPtr o = store.ReadObject(1 + rng() % kManyObjects);
    benchmark::DoNotOptimize(o.get());
  }
}
BENCHMARK(BM_UnitaryReadRandom);

void BM_SqliteSelectRandom(benchmark::State& state) { bench::SqliteSelectRandom(state, kManyObjects, 200); }
BENCHMARK(BM_SqliteSelectRandom);

// About 100 MB: 100,000 objects of 1 KiB, each written once.
struct TBigStore {
  testing::TempFolder tmp;
  std::unique_ptr<TUnitaryStore> store;
  TBigStore() {
    store = std::make_unique<TUnitaryStore>(tmp.File("SDataStore.kxb"));
    FillStore(*store, kManyObjects, 1024);
  }
};

void BM_UnitaryRebuildIndex(benchmark::State& state) {
  TBigStore big;
  for (auto _ : state) big.store->RebuildIndex(NoProgress());
  state.SetBytesProcessed(int64_t(state.iterations()) * kManyObjects * 1024);
}
BENCHMARK(BM_UnitaryRebuildIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnitaryRebuildDataFile(benchmark::State& state) {
  TBigStore big;
  for (auto _ : state) big.store->CutToVersion(-1, NoProgress());
  state.SetBytesProcessed(int64_t(state.iterations()) * kManyObjects * 1024);
}
BENCHMARK(BM_UnitaryRebuildDataFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SequentialReadOfDataFile(benchmark::State& state) {
  TBigStore big;
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    std::ifstream f(big.tmp.Path() / "SDataStore.kxb", std::ios::binary);
    while (f.read(buf.data(), std::streamsize(buf.size())) || f.gcount() > 0) benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kManyObjects * 1024);
}
BENCHMARK(BM_SequentialReadOfDataFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
