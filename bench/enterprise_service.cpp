// The enterprise service against SQLite (WAL, synchronous=FULL) in the same folder and run: a durable
// one-object commit through the service (write state, ObjPut, Close, WriteTransaction with flush)
// against a one-row transaction; a read through a read state (ObjGet and Release) of random objects
// among 100,000, with the cell cached and with the object loaded from the store, against a primary-key
// SELECT; 1, 2 and 4 reader threads beside one committing writer (reads and commits per second); and
// the start of a 100,000-object store with a cell table of 100,000 and of 1,048,575 cells against one
// sequential read of the store's files; a bulk load of 100,000 and 1,000,000 small objects in sessions
// of 1,000 and the stop right after it, against SQLite's inserts 1,000 a transaction.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/read_after_restart.h"
#include "bench/sqlite_bench.h"
#include "platform/tests/temp_folder.h"
#include "storage/enterprise_service.h"

using namespace kx;

namespace {

constexpr uint32_t kManyObjects = 100000;

std::unique_ptr<TEnterpriseObjectService> StartService(const testing::TempFolder& tmp, int32_t cells,
                                                       int32_t cacheBytes) {
  auto p = CreateObjServParams();
  p->WorkPath = tmp.File("kxs/WorkArea");
  p->RollbackPath = tmp.File("kxs/RollBack");
  p->CellTableSize = cells;
  p->CacheSize = cacheBytes;
  p->RollbackPointFrequency = 0;
  auto s = std::make_unique<TEnterpriseObjectService>(std::move(p));
  s->Start();
  return s;
}

void Commit(TEnterpriseObjectService& s, uint32_t id, uint32_t size) {
  std::unique_ptr<TWriteState2> w = s.OpenWriteState();
  if (id > w->GetLastObjectID()) ReserveObjectIDs(*w, id);
  w->ObjPut(id, bench::StoreRecord(id, size).release());
  CloseState(std::move(w));
  const uint32_t n = s.GetLastTransactionID() + 1;
  WriteJournalRecord(s, n, bench::StoreRecord(n, 40).get());
}

// Puts objects 1..count (a multiple of 1,000) of `objectBytes` each in write sessions of 1,000, each session
// with a journal record of `recordBytes`.
void LoadInSessions(TEnterpriseObjectService& s, uint32_t count, uint32_t objectBytes, uint32_t recordBytes) {
  for (uint32_t first = 1; first <= count; first += 1000) {
    std::unique_ptr<TWriteState2> w = s.OpenWriteState();
    ReserveObjectIDs(*w, first + 999);
    for (uint32_t id = first; id < first + 1000; ++id) w->ObjPut(id, bench::StoreRecord(id, objectBytes).release());
    CloseState(std::move(w));
    const uint32_t n = s.GetLastTransactionID() + 1;
    WriteJournalRecord(s, n, bench::StoreRecord(n, recordBytes).get());
  }
}

// A folder with a 100,000-object store of 200-byte objects, made once per benchmark.
struct TBigStore {
  testing::TempFolder tmp;
  TBigStore() {
    auto s = StartService(tmp, int32_t(kManyObjects) + 1000, 64 << 20);
    LoadInSessions(*s, kManyObjects, 200, 40);
    s->Stop(TServiceStop::Plain);
  }
};

void BM_ServiceCommit(benchmark::State& state) {
  testing::TempFolder tmp;
  auto s = StartService(tmp, 1000, 1 << 20);
  for (auto _ : state) Commit(*s, 1, uint32_t(state.range(0)));
  state.SetItemsProcessed(int64_t(state.iterations()));
  s->Stop(TServiceStop::Plain);
}
BENCHMARK(BM_ServiceCommit)->Arg(200)->Arg(4096)->UseRealTime();

void BM_SqliteOneRowTransaction(benchmark::State& state) { bench::SqliteOneRowTransactions(state); }
BENCHMARK(BM_SqliteOneRowTransaction)->Arg(200)->Arg(4096)->UseRealTime();

// The same commits and SQLite's one-row transactions in turns of 20 inside one run (x_sqlite: SQLite's
// time over the service's).
void BM_ServiceCommitInTurnsWithSqlite(benchmark::State& state) {
  testing::TempFolder tmp;
  auto s = StartService(tmp, 1000, 1 << 20);
  const uint32_t size = uint32_t(state.range(0));
  bench::CommitsInTurnsWithSqlite(state, size, 20, [&] { Commit(*s, 1, size); });
  s->Stop(TServiceStop::Plain);
}
BENCHMARK(BM_ServiceCommitInTurnsWithSqlite)->Arg(200)->Arg(4096)->Iterations(50)->UseRealTime();

// Arg 1: every cell cached (a table and cache that hold them all, each read once before); arg 0: a
// small table and cache, so nearly every read loads the object from the store.
void BM_ServiceReadRandom(benchmark::State& state) {
  TBigStore big;
  const bool cached = state.range(0) != 0;
  auto s = cached ? StartService(big.tmp, int32_t(kManyObjects) + 1000, 64 << 20) : StartService(big.tmp, 500, 64 << 10);
  std::unique_ptr<TReadState2> r = s->OpenReadState();
  auto readOne = [&](uint32_t id) {
    std::unique_ptr<TObjAccess2> a = s->ObjGet(*r, id);
    benchmark::DoNotOptimize(a->GetObject());
    TObjAccess2::Release(a);
  };
  if (cached)
    for (uint32_t id = 1; id <= kManyObjects; ++id) readOne(id);
  std::mt19937 rng(1);
  for (auto _ : state) readOne(1 + rng() % kManyObjects);
  state.SetItemsProcessed(int64_t(state.iterations()));
  r.reset();
  s->Stop(TServiceStop::Plain);
}
BENCHMARK(BM_ServiceReadRandom)->Arg(1)->Arg(0);

void BM_SqliteSelectRandom(benchmark::State& state) { bench::SqliteSelectRandom(state, kManyObjects, 200); }
BENCHMARK(BM_SqliteSelectRandom);

// Loaded reads after a restart: the service started afresh on the 100,000-object store with its
// default cell table and cache, then 10,000 distinct random objects read once each, none of them
// cached (Arg 1: the small table and cache of BM_ServiceReadRandom/0 instead, whose cells and cache
// memory are reused from read to read); against SQLite opened afresh on the same rows, reading the same
// identifiers by primary key. read_us and sqlite_read_us are a read's time, ratio SQLite's over ours.
void BM_ReadAfterRestart(benchmark::State& state) {
  TBigStore big;
  testing::TempFolder sq;
  const std::string db = (sq.Path() / "r.db").string();
  bench::FillAndClose(db, kManyObjects, 200 - kObjectHeaderSize);
  const TObjServParams defaults;
  bench::ReadAfterRestart(state, db, kManyObjects, [&] {
    return state.range(0) == 0 ? StartService(big.tmp, defaults.CellTableSize, defaults.CacheSize)
                               : StartService(big.tmp, 500, 64 << 10);
  });
}
BENCHMARK(BM_ReadAfterRestart)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: reader threads beside one writer committing 200-byte objects; each iteration runs them for
// half a second.
void BM_ReadersBesideWriter(benchmark::State& state) {
  TBigStore big;
  auto s = StartService(big.tmp, int32_t(kManyObjects) + 1000, 64 << 20);
  const int readers = int(state.range(0));
  int64_t reads = 0, commits = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> r{0}, c{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < readers; ++i)
      threads.emplace_back([&, i] {
        std::mt19937 rng(uint32_t(i) + 7);
        while (!stop.load()) {
          std::unique_ptr<TReadState2> st = s->OpenReadState();
          for (int k = 0; k < 100; ++k) {
            std::unique_ptr<TObjAccess2> a = s->ObjGet(*st, 1 + rng() % kManyObjects);
            benchmark::DoNotOptimize(a->GetObject());
            TObjAccess2::Release(a);
          }
          r += 100;
        }
      });
    threads.emplace_back([&] {
      std::mt19937 rng(3);
      while (!stop.load()) {
        Commit(*s, 1 + rng() % kManyObjects, 200);
        ++c;
      }
    });
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    for (std::thread& t : threads) t.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reads += r.load();
    commits += c.load();
  }
  state.counters["reads_per_s"] = double(reads) / seconds;
  state.counters["commits_per_s"] = double(commits) / seconds;
  s->Stop(TServiceStop::Plain);
}
BENCHMARK(BM_ReadersBesideWriter)->Arg(1)->Arg(2)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: the cell table's size. The start opens the store in its folders and builds the tables; the
// stop is not timed.
void BM_ServiceStart(benchmark::State& state) {
  TBigStore big;
  for (auto _ : state) {
    auto s = StartService(big.tmp, int32_t(state.range(0)), 64 << 20);
    state.PauseTiming();
    s->Stop(TServiceStop::Plain);
    s.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ServiceStart)->Arg(int64_t(kManyObjects) + 1000)->Arg(1048575)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 1: objects of 64 bytes loaded in sessions of 1,000 (each a write state closed, then its journal
// record with flush), then the service stopped: load_s is the load, stop_s the stop (the work area's
// writes still queued, the archive), sqlite_load_s the same rows inserted 1,000 a transaction. Arg 2
// = 1 holds the idle write thread throughout, as a machine busy enough never to run it would.
void BM_BulkLoadThenStop(benchmark::State& state) {
  const uint32_t count = uint32_t(state.range(0));
  const bool held = state.range(1) != 0;
  double load = 0, stop = 0, sqlite = 0;
  for (auto _ : state) {
    testing::TempFolder tmp;
    auto s = StartService(tmp, 100000, 64 << 20);
    if (held) dynamic_cast<TWriteManager&>(s->Control().WriteManager()).HoldThread(true);
    const auto start = std::chrono::steady_clock::now();
    LoadInSessions(*s, count, 64, 32 * 1000);
    const auto loaded = std::chrono::steady_clock::now();
    s->Stop(TServiceStop::Plain);
    const auto stopped = std::chrono::steady_clock::now();
    load += std::chrono::duration<double>(loaded - start).count();
    stop += std::chrono::duration<double>(stopped - loaded).count();
    s.reset();
    bench::TSqlite db(tmp.File("b.db"));
    sqlite += bench::BulkInsert(db, 1, count, 1000, 64 - kObjectHeaderSize);
  }
  const double n = double(state.iterations());
  state.counters["load_s"] = load / n;
  state.counters["stop_s"] = stop / n;
  state.counters["sqlite_load_s"] = sqlite / n;
}
BENCHMARK(BM_BulkLoadThenStop)
    ->Args({100000, 0})->Args({1000000, 0})->Args({1000000, 1})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Every file of the store's folders read once from start to end.
void BM_PlainReadOfStoreFiles(benchmark::State& state) {
  TBigStore big;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(big.tmp.Path()))
    if (e.is_regular_file()) files.push_back(e.path());
  std::vector<char> buf(1 << 20);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) {
        bytes += in.gcount();
        benchmark::DoNotOptimize(buf.data());
      }
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PlainReadOfStoreFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
