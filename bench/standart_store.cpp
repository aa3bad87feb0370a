// The bank store against SQLite (WAL, synchronous=FULL, a table of id INTEGER PRIMARY KEY and a BLOB) in
// the same folder and run:
//   - a durable one-object commit (TransWrite with flush, ObjWrite, SetDBVersion) against a one-row
//     SQLite transaction; the counter syncs_per_commit is the journal's (one fdatasync after the record
//     and its last-record field; the work area is not synced per commit);
//   - a point read of a stored object (random IDs among 100,000, page cache warm) against a primary-key
//     SELECT;
//   - object writes with the optimiser running and stopped;
//   - start-up in situation 4 (work area restored from the archive) with the re-execution of the
//     journal behind it, against one plain read of the store's files.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/sqlite_bench.h"
#include "platform/tests/temp_folder.h"
#include "storage/standart_store.h"
#include "storage/tests/store_crash_model.h"

using namespace kx;
namespace fs = std::filesystem;

namespace {

TKxSParams StoreParams(const testing::TempFolder& tmp) {
  TKxSParams p;
  p.WorkPath = tmp.File("kxs/WorkArea");
  p.RollBackPath = tmp.File("kxs/RollBack");
  p.RollBackPointFrequency = 0;
  return p;
}

TObjectPtr Object(uint32_t id, uint32_t size) { return crash_model::MakeFilledObject(id, size, id); }

TObjectPtr Transaction(uint32_t v, uint32_t objectId) {
  TObjectPtr t(CreateObjectCell(20));
  SetObjectHeaderID(t.get(), v);
  EncodeFixed32(GetObjectHeaderData(t.get()) + 4, objectId);
  return t;
}


void BM_StoreCommit(benchmark::State& state) {
  testing::TempFolder tmp;
  TStandartKxStore store(StoreParams(tmp));
  store.Open();
  store.Start();
  const uint32_t size = uint32_t(state.range(0));
  uint32_t v = 0;
  for (auto _ : state) {
    ++v;
    TObjectPtr t = Transaction(v, v);
    store.TransWrite(v, t.get(), true);
    store.ObjWrite(v, Object(v, size).get());
    store.SetDBVersion(v);
  }
  store.Stop();
  store.Close();
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["syncs_per_commit"] = 1;
}
BENCHMARK(BM_StoreCommit)->Arg(200)->Arg(4096)->UseRealTime();

void BM_SqliteCommit(benchmark::State& state) { bench::SqliteOneRowTransactions(state); }
BENCHMARK(BM_SqliteCommit)->Arg(200)->Arg(4096)->UseRealTime();

constexpr uint32_t kObjects = 100000;

void BM_StoreObjRead(benchmark::State& state) {
  testing::TempFolder tmp;
  TStandartKxStore store(StoreParams(tmp));
  store.Open();
  store.Start();
  store.TransWrite(1, Transaction(1, 0).get(), true);
  for (uint32_t id = 1; id <= kObjects; ++id) store.ObjWrite(id, Object(id, 200).get());
  store.SetDBVersion(1);
  std::mt19937 rng(1);
  for (auto _ : state) {
    TObjectPtr o = store.ObjRead(1 + rng() % kObjects);
    benchmark::DoNotOptimize(o.get());
  }
  store.Stop();
  store.Close();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StoreObjRead);

void BM_SqliteSelectPk(benchmark::State& state) { bench::SqliteSelectRandom(state, kObjects, 200); }
BENCHMARK(BM_SqliteSelectPk);

// Rewrites of random objects among 20,000 with changing sizes (records move and leave holes), the
// optimiser running (1) or stopped (0). Small banks, so that banks fill and need packing.
void BM_StoreWritesOptimizer(benchmark::State& state) {
  testing::TempFolder tmp;
  TKxSParams p = StoreParams(tmp);
  p.ClustersByBank = 16384;  // 256 KiB banks
  TStandartKxStore store(p);
  store.Open();
  store.Start();
  constexpr uint32_t kIds = 20000;
  store.TransWrite(1, Transaction(1, 0).get(), true);
  for (uint32_t id = 1; id <= kIds; ++id) store.ObjWrite(id, Object(id, 100).get());
  store.SetDBVersion(1);
  store.Stop();
  store.Start();
  if (state.range(0)) store.EnableOptimizer();
  std::mt19937 rng(3);
  for (auto _ : state) {
    const uint32_t id = 1 + rng() % kIds;
    store.ObjWrite(id, Object(id, 60 + rng() % 300).get());
  }
  if (state.range(0)) store.WorkArea()->WaitOptimizerIdle();
  state.counters["moves"] = store.WorkArea()->MoveCount();
  store.Stop();
  store.Close();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StoreWritesOptimizer)->Arg(0)->Arg(1)->UseRealTime();

// A store of 100,000 objects archived at version 1, then 100 transactions of 10 objects each journaled
// and written, then a crash. Each iteration lays those files again (not timed) and starts: situation 4
// restores the work area from the archive and the 100 transactions are re-executed.
void BM_StartSituation4(benchmark::State& state) {
  testing::TempFolder tmp;
  const TKxSParams p = StoreParams(tmp);
  {
    auto s = std::make_unique<TStandartKxStore>(p);
    s->Open();
    s->Start();
    s->TransWrite(1, Transaction(1, 0).get(), true);
    for (uint32_t id = 1; id <= kObjects; ++id) s->ObjWrite(id, Object(id, 200).get());
    s->SetDBVersion(1);
    s->Stop();
    s->Start();
    for (uint32_t v = 2; v <= 101; ++v) crash_model::Commit(*s, v, false);
    s->DoFlushJournal();
    s.reset();  // crash: nothing closed
  }
  const fs::path kxs = tmp.Path() / "kxs", saved = tmp.Path() / "saved";
  fs::copy(kxs, saved, fs::copy_options::recursive);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(kxs);
    fs::copy(saved, kxs, fs::copy_options::recursive);
    state.ResumeTiming();
    TStandartKxStore s(p);
    s.Open();
    s.Start();
    if (s.State() != kssReexec) state.SkipWithError("not in state 3");
    crash_model::Replay(s);
    s.Stop();
    s.Close();
  }
}
BENCHMARK(BM_StartSituation4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One plain read of every file of the same store.
void BM_PlainReadOfStoreFiles(benchmark::State& state) {
  testing::TempFolder tmp;
  const TKxSParams p = StoreParams(tmp);
  {
    TStandartKxStore s(p);
    s.Open();
    s.Start();
    s.TransWrite(1, Transaction(1, 0).get(), true);
    for (uint32_t id = 1; id <= kObjects; ++id) s.ObjWrite(id, Object(id, 200).get());
    s.SetDBVersion(1);
    s.Stop();
    s.Close();
  }
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    int64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(tmp.Path() / "kxs")) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) total += in.gcount();
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_PlainReadOfStoreFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
