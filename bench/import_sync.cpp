// The data import in a local session on a durable personal store: a ".txt" table of N goods (a unique
// name, a price, and the firm's name linked by key to one of 100 stored firms) synchronised and imported,
// every row its own transaction through the in-process server half (command 4), against SQLite (WAL,
// synchronous=FULL) inserting the same rows one transaction each, the firm looked up by name per row.
// Arg: N rows (CI runs the 1000-row cases only: --benchmark_filter=/1000). Counters: rows/s and the
// server calls per row.
// Run on two quiet cores (taskset -c 0-1) and compare the two rates within one run.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "plugins/tests/import_world.h"

namespace kx {
namespace {

inline constexpr int kFirms = 100;

std::string GoodName(int64_t i) { return "G" + std::to_string(i); }
std::string FirmName(int64_t i) { return "F" + std::to_string(i % kFirms); }

void BM_ImportGoods(benchmark::State& state) {
  const int64_t rows = state.range(0);
  int64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<import_tests::TImportWorld>();
    std::vector<std::string> firms;
    for (int i = 0; i < kFirms; ++i) firms.push_back(FirmName(i));
    w->Store(*w->Supplier, *w->SupplierName, firms);
    std::vector<std::vector<std::string>> table;
    for (int64_t i = 0; i < rows; ++i) table.push_back({GoodName(i), std::to_string(i % 997), FirmName(i)});
    w->WriteTable("goods.txt", {"Name", "Price", "Firm"}, table);
    TIDSTable& goods = w->AddTable("goods.txt", w->Goods);
    import_tests::TImportWorld::Fill(goods, 1, *w->Goods, *w->GoodsName, true);
    import_tests::TImportWorld::Fill(goods, 2, *w->Goods, *w->GoodsPrice);
    import_tests::TImportWorld::LinkByKey(goods, 3, *w->Goods, *w->GoodsSupplier, *w->SupplierName);
    state.ResumeTiming();
    if (!w->importer->Synchronise(*w->task) || !w->importer->CanImportAll(*w->task)) state.SkipWithError("not synchronised");
    w->importer->ImportAll(*w->task);
    state.PauseTiming();
    calls += w->server->Finds + w->server->Applies;
    if (w->Listed(*w->Goods).size() != static_cast<size_t>(rows)) state.SkipWithError("rows missing");
    w.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
  state.counters["calls_per_row"] = double(calls) / double(int64_t(state.iterations()) * rows);
}
BENCHMARK(BM_ImportGoods)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteGoodsRowPerTransaction(benchmark::State& state) {
  const int64_t rows = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    testing::TempFolder tmp;
    sqlite3* db = nullptr;
    sqlite3_open((tmp.Path() / "g.db").string().c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE firm(id INTEGER PRIMARY KEY, name TEXT UNIQUE);"
                 "CREATE TABLE goods(id INTEGER PRIMARY KEY, name TEXT UNIQUE, price REAL, firm INTEGER);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kFirms; ++i)
      sqlite3_exec(db, ("INSERT INTO firm(name) VALUES('" + FirmName(i) + "')").c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* find = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM firm WHERE name = ?", -1, &find, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO goods(name, price, firm) VALUES(?, ?, ?)", -1, &insert, nullptr);
    state.ResumeTiming();
    for (int64_t i = 0; i < rows; ++i) {
      const std::string firm = FirmName(i), name = GoodName(i);
      sqlite3_bind_text(find, 1, firm.c_str(), -1, SQLITE_TRANSIENT);
      const int64_t firmId = sqlite3_step(find) == SQLITE_ROW ? sqlite3_column_int64(find, 0) : 0;
      sqlite3_reset(find);
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 2, double(i % 997));
      sqlite3_bind_int64(insert, 3, firmId);
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_reset(insert);
    }
    state.PauseTiming();
    sqlite3_finalize(find);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}
BENCHMARK(BM_SqliteGoodsRowPerTransaction)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kx
