// The personal service against SQLite (WAL, synchronous=FULL) in the same folder and run: a commit
// through the service (write state, ObjPut, Close, WriteTransaction with flush: the journal's one sync) against a
// one-row transaction; a read through a read state of random objects among 100,000, cached and not,
// against a primary-key SELECT; the start of a 100,000-object store, with and without its backups,
// against one plain read of its files; restarts of an unchanged store with its backups on, with the
// bytes each start adds to the backups beside the store's files and SQLite's database of the same rows.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "bench/read_after_restart.h"
#include "bench/sqlite_bench.h"
#include "platform/tests/temp_folder.h"
#include "storage/custom_store.h"
#include "storage/personal_service.h"

using namespace kx;

namespace {

constexpr uint32_t kManyObjects = 100000;

std::unique_ptr<TPersonalObjectService> StartService(int32_t archiveDepth) {
  auto p = CreateObjServParams();
  p->ArchiveDepth = archiveDepth;
  auto s = std::make_unique<TPersonalObjectService>(std::move(p));
  s->Start();
  return s;
}

void Commit(TPersonalObjectService& s, uint32_t id, uint32_t size) {
  std::unique_ptr<TWriteState2> w = s.OpenWriteState();
  const uint32_t version = w->GetStateNumber();
  w->ObjPut(id, bench::StoreRecord(id, size).release());
  CloseState(std::move(w));
  WriteJournalRecord(s, version, bench::StoreRecord(version, 40).get());
}

// A working folder with a 100,000-object store of 200-byte objects, made once.
struct TBigService {
  testing::TempFolder tmp;
  TBigService() {
    auto s = StartService(0);
    std::unique_ptr<TWriteState2> w = s->OpenWriteState();
    for (uint32_t id = 1; id <= kManyObjects; ++id) w->ObjPut(id, bench::StoreRecord(id, 200).release());
    CloseState(std::move(w));
    WriteJournalRecord(*s, 1, bench::StoreRecord(1, 40).get());
    s->Stop(TServiceStop::Plain);
  }
};

void BM_ServiceCommit(benchmark::State& state) {
  testing::TempFolder tmp;
  auto s = StartService(0);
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
  auto s = StartService(0);
  const uint32_t size = uint32_t(state.range(0));
  bench::CommitsInTurnsWithSqlite(state, size, 20, [&] { Commit(*s, 1, size); });
  s->Stop(TServiceStop::Plain);
}
BENCHMARK(BM_ServiceCommitInTurnsWithSqlite)->Arg(200)->Arg(4096)->Iterations(50)->UseRealTime();

// Arg 1: cached (every object read once before); arg 0: each object dropped from the cache after use.
void BM_ServiceReadRandom(benchmark::State& state) {
  TBigService big;
  auto s = StartService(0);
  const bool cached = state.range(0) != 0;
  std::unique_ptr<TReadState2> r = s->OpenReadState();
  std::mt19937 rng(1);
  auto readOne = [&](uint32_t id) {
    std::unique_ptr<TObjAccess2> a = s->ObjGet(*r, id);
    benchmark::DoNotOptimize(a->GetObject());
    TObjAccess2::Release(a);
    if (!cached) s->Simple().Cache().Remove(id);
  };
  if (cached)
    for (uint32_t id = 1; id <= kManyObjects; ++id) readOne(id);
  for (auto _ : state) readOne(1 + rng() % kManyObjects);
  r.reset();
  s->Stop(TServiceStop::Plain);
}
BENCHMARK(BM_ServiceReadRandom)->Arg(1)->Arg(0);

void BM_SqliteSelectRandom(benchmark::State& state) { bench::SqliteSelectRandom(state, kManyObjects, 200); }
BENCHMARK(BM_SqliteSelectRandom);

// Loaded reads after a restart: the service started afresh on the 100,000-object store (its default
// parameters), then 10,000 distinct random objects read once each, none of them cached; against SQLite
// opened afresh on the same rows, reading the same identifiers by primary key. read_us and sqlite_read_us
// are a read's time, ratio SQLite's over ours.
void BM_ReadAfterRestart(benchmark::State& state) {
  TBigService big;
  // Beside the store: another temporary folder would become the working folder, and the service
  // would start an empty store there.
  const std::string db = (big.tmp.Path() / "r.db").string();
  bench::FillAndClose(db, kManyObjects, 200 - kObjectHeaderSize);
  bench::ReadAfterRestart(state, db, kManyObjects, [] { return StartService(0); });
}
BENCHMARK(BM_ReadAfterRestart)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: the archive depth (0: no backups; 5: the backups of a start, made anew each time).
void BM_ServiceStart(benchmark::State& state) {
  TBigService big;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(big.tmp.Path() / "sdb/BackUp");
    state.ResumeTiming();
    auto s = StartService(int32_t(state.range(0)));
    state.PauseTiming();
    s->Stop(TServiceStop::Plain);
    s.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ServiceStart)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes the files under a folder take on disk, a file with several links counted once.
uint64_t DiskBytes(const std::filesystem::path& folder) {
  std::set<std::pair<dev_t, ino_t>> seen;
  uint64_t bytes = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st {};
    if (!e.is_regular_file() || ::stat(e.path().c_str(), &st) != 0) continue;
    if (seen.insert({st.st_dev, st.st_ino}).second) bytes += uint64_t(st.st_blocks) * 512;
  }
  return bytes;
}

// Restarts of a 100,000-object store with its backups on (depth 5), unchanged (Arg 0) or after one
// committed object (Arg 1): the time of a start, and the bytes the backup folder grows by at each (a
// start backup a second), beside the store's own files and SQLite's database (WAL checkpointed) holding
// the same rows.
void BM_ServiceRestartWithBackups(benchmark::State& state) {
  TBigService big;
  StartService(5)->Stop(TServiceStop::Plain);  // the first backups: week, day and start
  const std::filesystem::path backups = big.tmp.Path() / "sdb/BackUp";
  const uint64_t first = DiskBytes(backups);
  int64_t starts = 0;
  uint32_t next = kManyObjects;
  for (auto _ : state) {
    state.PauseTiming();
    if (state.range(0) != 0) {
      auto s = StartService(0);
      Commit(*s, ++next, 200);
      s->Stop(TServiceStop::Plain);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // a start backup is named by its second
    state.ResumeTiming();
    auto s = StartService(5);
    state.PauseTiming();
    s->Stop(TServiceStop::Plain);
    s.reset();
    ++starts;
    state.ResumeTiming();
  }
  uint64_t store = 0;
  for (const char* f : {"sdb/SDataStore.kxb", "sdb/Objs.dat", "sdb/Lists.dat", "sdb/STransactStore.kxt"})
    store += std::filesystem::file_size(big.tmp.Path() / f);
  testing::TempFolder sq;
  uint64_t sqlite = 0;
  {
    bench::TSqlite db((sq.Path() / "b.db").string());
    const std::string blob(200 - kObjectHeaderSize, 'x');
    sqlite3_exec(db.db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db.db, "INSERT INTO t(id, data) VALUES(?, ?)", -1, &ins, nullptr);
    for (uint32_t id = 1; id <= kManyObjects; ++id) {
      sqlite3_bind_int64(ins, 1, id);
      sqlite3_bind_blob(ins, 2, blob.data(), int(blob.size()), SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db.db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
  }
  sqlite = std::filesystem::file_size(sq.Path() / "b.db");
  state.counters["first_backups_bytes"] = double(first);
  state.counters["growth_per_start_bytes"] = starts ? double(DiskBytes(backups) - first) / double(starts) : 0;
  state.counters["store_bytes"] = double(store);
  state.counters["sqlite_bytes"] = double(sqlite);
}
BENCHMARK(BM_ServiceRestartWithBackups)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainReadOfStoreFiles(benchmark::State& state) {
  TBigService big;
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    for (const char* f : {"sdb/SDataStore.kxb", "sdb/Objs.dat", "sdb/Lists.dat", "sdb/STransactStore.kxt"}) {
      std::ifstream in(big.tmp.Path() / f, std::ios::binary);
      while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) benchmark::DoNotOptimize(buf.data());
    }
  }
}
BENCHMARK(BM_PlainReadOfStoreFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
