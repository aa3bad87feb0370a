#pragma once
// SQLite as the stores' yardstick: a database in WAL mode with synchronous=FULL holding one table of
// id INTEGER PRIMARY KEY and a BLOB, and the primary-key read measured against the stores' reads; and
// the records the store benchmarks write.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/obj_container.h"
#include "platform/tests/temp_folder.h"
#include "storage/custom_store.h"

namespace kx::bench {

// A compact container of `size` bytes whose header ID is `id`.
inline TObjectPtr StoreRecord(uint32_t id, uint32_t size) {
  TObjectPtr o(CreateObjectCell(size - kObjectHeaderSize));
  SetObjectHeaderID(o.get(), id);
  return o;
}

struct TSqlite {
  sqlite3* db = nullptr;
  explicit TSqlite(const std::string& path) {
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB);", nullptr, nullptr, nullptr);
  }
  ~TSqlite() { sqlite3_close(db); }
};

// One row of `size` bytes inserted per transaction (autocommit: a durable commit each).
inline void OneRowTransactions(benchmark::State& state, TSqlite& s, size_t size) {
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(s.db, "INSERT INTO t(id, data) VALUES(?, ?)", -1, &ins, nullptr);
  const std::string blob(size, 'x');
  int64_t id = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(ins, 1, ++id);
    sqlite3_bind_blob(ins, 2, blob.data(), int(blob.size()), SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) state.SkipWithError("insert failed");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Rows 1..rows of `size`-byte blobs, in one transaction.
inline void FillRows(TSqlite& s, uint32_t rows, size_t size) {
  const std::string blob(size, 'x');
  sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(s.db, "INSERT INTO t(id, data) VALUES(?, ?)", -1, &ins, nullptr);
  for (uint32_t id = 1; id <= rows; ++id) {
    sqlite3_bind_int64(ins, 1, id);
    sqlite3_bind_blob(ins, 2, blob.data(), int(blob.size()), SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
}

// Fills rows 1..rows with `size`-byte blobs in one transaction, then reads random rows by primary key
// for as long as the benchmark runs.
inline void SelectByPrimaryKey(benchmark::State& state, TSqlite& s, uint32_t rows, size_t size) {
  FillRows(s, rows, size);
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(s.db, "SELECT data FROM t WHERE id = ?", -1, &sel, nullptr);
  std::mt19937 rng(1);
  for (auto _ : state) {
    sqlite3_bind_int64(sel, 1, 1 + rng() % rows);
    if (sqlite3_step(sel) != SQLITE_ROW) state.SkipWithError("select failed");
    std::string bytes(static_cast<const char*>(sqlite3_column_blob(sel, 0)), size_t(sqlite3_column_bytes(sel, 0)));
    benchmark::DoNotOptimize(bytes.data());
    sqlite3_reset(sel);
  }
  sqlite3_finalize(sel);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// Fills rows 1..rows with `size`-byte blobs in one transaction, then updates one random row's blob per
// transaction (autocommit: a durable commit each).
inline void OneRowUpdates(benchmark::State& state, TSqlite& s, uint32_t rows, size_t size) {
  FillRows(s, rows, size);
  const std::string blob(size, 'x');
  sqlite3_stmt* upd = nullptr;
  sqlite3_prepare_v2(s.db, "UPDATE t SET data = ? WHERE id = ?", -1, &upd, nullptr);
  std::mt19937 rng(2);
  std::string changed = blob;
  for (auto _ : state) {
    changed[0] = char('a' + rng() % 26);
    sqlite3_bind_blob(upd, 1, changed.data(), int(changed.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(upd, 2, 1 + rng() % rows);
    if (sqlite3_step(upd) != SQLITE_DONE) state.SkipWithError("update failed");
    sqlite3_reset(upd);
  }
  sqlite3_finalize(upd);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// Inserts rows first .. first + count - 1 of `size`-byte blobs in transactions of `perSession` rows
// each (a durable commit each); answers the seconds it took.
inline double BulkInsert(TSqlite& s, uint32_t first, uint32_t count, uint32_t perSession, size_t size) {
  const auto start = std::chrono::steady_clock::now();
  const std::string blob(size, 'x');
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(s.db, "INSERT INTO t(id, data) VALUES(?, ?)", -1, &ins, nullptr);
  for (uint32_t done = 0; done < count; done += perSession) {
    sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr);
    for (uint32_t id = first + done; id < first + std::min(count, done + perSession); ++id) {
      sqlite3_bind_int64(ins, 1, id);
      sqlite3_bind_blob(ins, 2, blob.data(), int(blob.size()), SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(ins);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rows 1..rows of `size`-byte blobs in one transaction, into a database at `path` that is then closed.
inline void FillAndClose(const std::string& path, uint32_t rows, size_t size) {
  TSqlite s(path);
  FillRows(s, rows, size);
}

// Opens the database at `path` afresh and reads the rows of `ids` by primary key, each once (the
// statement prepared before the clock starts); answers the seconds the reads took.
inline double FreshSelects(const std::string& path, const std::vector<uint32_t>& ids) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db, "SELECT data FROM t WHERE id = ?", -1, &sel, nullptr);
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t id : ids) {
    sqlite3_bind_int64(sel, 1, id);
    if (sqlite3_step(sel) != SQLITE_ROW) break;
    std::string bytes(static_cast<const char*>(sqlite3_column_blob(sel, 0)), size_t(sqlite3_column_bytes(sel, 0)));
    benchmark::DoNotOptimize(bytes.data());
    sqlite3_reset(sel);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sqlite3_finalize(sel);
  sqlite3_close(db);
  return seconds;
}

// `count` distinct identifiers among 1..rows in a random order.
inline std::vector<uint32_t> DistinctIds(uint32_t rows, uint32_t count, uint32_t seed) {
  std::vector<uint32_t> ids(rows);
  for (uint32_t i = 0; i < rows; ++i) ids[i] = i + 1;
  std::mt19937 rng(seed);
  std::shuffle(ids.begin(), ids.end(), rng);
  ids.resize(std::min(rows, count));
  return ids;
}

// The same two in a database of their own in a temporary folder: one-row transactions of
// state.range(0) bytes, and primary-key reads among `rows` rows of `size` bytes.
inline void SqliteOneRowTransactions(benchmark::State& state) {
  testing::TempFolder tmp;
  TSqlite s((tmp.Path() / "t.db").string());
  OneRowTransactions(state, s, size_t(state.range(0)));
}

// Durable commits of a store against SQLite's one-row transactions, taken in turns of `turn` commits
// each inside one iteration, so that both meet the same load of a shared machine and disk: a figure
// taken from two benchmarks run one after the other swings with whatever else ran meanwhile. `commit`
// makes one durable commit of the store. Counters: commit_ms and sqlite_ms a commit, and x_sqlite,
// SQLite's time over the store's (above 1: the store commits faster).
template <class TCommit>
void CommitsInTurnsWithSqlite(benchmark::State& state, size_t size, int turn, TCommit&& commit) {
  testing::TempFolder tmp;
  TSqlite s((tmp.Path() / "turns.db").string());
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(s.db, "INSERT INTO t(id, data) VALUES(?, ?)", -1, &ins, nullptr);
  const std::string blob(size, 'x');
  int64_t id = 0;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < turn; ++i) commit();
    auto mid = std::chrono::steady_clock::now();
    for (int i = 0; i < turn; ++i) {
      sqlite3_bind_int64(ins, 1, ++id);
      sqlite3_bind_blob(ins, 2, blob.data(), int(blob.size()), SQLITE_STATIC);
      if (sqlite3_step(ins) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_reset(ins);
    }
    auto end = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(mid - start).count();
    theirs += std::chrono::duration<double>(end - mid).count();
  }
  sqlite3_finalize(ins);
  const double n = double(state.iterations()) * turn;
  state.counters["commit_ms"] = ours / n * 1e3;
  state.counters["sqlite_ms"] = theirs / n * 1e3;
  state.counters["x_sqlite"] = ours > 0 ? theirs / ours : 0;
}

inline void SqliteSelectRandom(benchmark::State& state, uint32_t rows, size_t size) {
  testing::TempFolder tmp;
  TSqlite s((tmp.Path() / "t.db").string());
  SelectByPrimaryKey(state, s, rows, size);
}

}  // namespace kx::bench
