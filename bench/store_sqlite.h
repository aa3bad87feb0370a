#pragma once
// The SQLite yardstick of the store benchmarks: a database in WAL mode with synchronous=FULL and one
// table t(id INTEGER PRIMARY KEY, data BLOB); one-row transactions and primary-key reads.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <random>
#include <string>

#include "foundation/obj_container.h"
#include "platform/tests/temp_folder.h"
#include "storage/custom_store.h"

namespace kx::bench {

struct TSqliteTable {
  sqlite3* db = nullptr;
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* get = nullptr;
  explicit TSqliteTable(const std::string& path) {
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB);", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t(id, data) VALUES(?, ?)", -1, &put, nullptr);
    sqlite3_prepare_v2(db, "SELECT data FROM t WHERE id = ?", -1, &get, nullptr);
  }
  ~TSqliteTable() {
    sqlite3_finalize(put);
    sqlite3_finalize(get);
    sqlite3_close(db);
  }
  // One row; a transaction of its own unless inside Fill.
  void Put(int64_t id, const std::string& blob) {
    sqlite3_bind_int64(put, 1, id);
    sqlite3_bind_blob(put, 2, blob.data(), int(blob.size()), SQLITE_STATIC);
    sqlite3_step(put);
    sqlite3_reset(put);
  }
  // Rows 1..count of `size` bytes in one transaction.
  void Fill(uint32_t count, uint32_t size) {
    const std::string blob(size, 'x');
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (uint32_t id = 1; id <= count; ++id) Put(id, blob);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  const void* Get(int64_t id) {
    sqlite3_bind_int64(get, 1, id);
    sqlite3_step(get);
    const void* data = sqlite3_column_blob(get, 0);
    sqlite3_reset(get);
    return data;
  }
};

// A compact container of `size` bytes whose header ID is `id`.
inline TObjectPtr StoreRecord(uint32_t id, uint32_t size) {
  TObjectPtr o(CreateObjectCell(size - kObjectHeaderSize));
  SetObjectHeaderID(o.get(), id);
  return o;
}

// One-row transactions of state.range(0) bytes, each replacing row 1.
inline void SqliteOneRowTransactions(benchmark::State& state) {
  testing::TempFolder tmp;
  TSqliteTable t((tmp.Path() / "t.db").string());
  const std::string blob(size_t(state.range(0)), 'x');
  for (auto _ : state) t.Put(1, blob);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Primary-key reads of random rows among `count` rows of `size` bytes.
inline void SqliteSelectRandom(benchmark::State& state, uint32_t count, uint32_t size) {
  testing::TempFolder tmp;
  TSqliteTable t((tmp.Path() / "t.db").string());
  t.Fill(count, size);
  std::mt19937 rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(t.Get(1 + rng() % count));
}

}  // namespace kx::bench
