// The key search (scenario/key_search.h) over a catalog of 100,000 stored clients, each named
// "K000000".."K099999", kept in a plain list and in a list sorted by name, against SQLite's indexed
// SELECT by name over the same rows (WAL, synchronous=FULL) in the same run:
//   - a sorted search for an equal key (the list's own key search);
//   - a scan of the plain list, reading each client's name through its object view, for an equal key
//     (the clients are looked up at random positions, so a scan walks half the list on average);
//   - a wildcard scan of the sorted list (the keys come from the list, no object is opened);
//   - SQLite: SELECT id FROM clients WHERE name = ? with an index on name.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "bench/client_catalog.h"
#include "bench/sqlite_bench.h"
#include "engine/struct_val.h"
#include "engine/tests/view_session.h"
#include "objmodel/om_addresses.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "scenario/key_search.h"
#include "values/physics.h"

using namespace kx;

namespace {

constexpr uint32_t kClients = 100000;
constexpr uint32_t kFirstClient = 1000;
constexpr uint32_t kCatalogIdo = 10;
using bench::CatalogClientName;
constexpr int32_t kNameIda = bench::kClientNameIda, kListIda = bench::kCatalogListIda;

struct TKeySearchBench {
  testing::TempFolder tmp;
  testing::TTestDeclaration d;
  testing::TTestConstructor constructor{d.Decl.get()};
  TScopedMetaConstructor published{&constructor};
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;
  TType* client = nullptr;
  TType* catalog = nullptr;
  bench::TSqlite sqlite;

  TKeySearchBench() : sqlite(platform::Utf8ToCp1251((tmp.Path() / "clients.db").string())) {
    const bench::TClientCatalogModel model = bench::AddClientCatalogModel(d, constructor);
    client = model.client;
    catalog = model.catalog;

    RegisterEngineLibrary(startup);
    testing::RegisterTestActionClasses({&testing::TWorkAction::StaticClass()});
    engine = testing::MakeViewEngine(testing::TServiceKind::Personal, platform::Utf8ToCp1251(tmp.Path().string()),
                                     *d.Decl);
    engine->Start(false, false, true, false);
    Fill();
  }
  ~TKeySearchBench() {
    engine->EmergencyClose();
    engine->ObjService->Stop(TServiceStop::Plain);
    engine.reset();
  }

  void Fill() {
    bench::FillClientCatalog(*engine, {client, catalog}, kCatalogIdo, kFirstClient, kClients);
    sqlite3_exec(sqlite.db,
                 "CREATE TABLE clients(id INTEGER PRIMARY KEY, name TEXT);"
                 "CREATE INDEX clients_name ON clients(name); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite.db, "INSERT INTO clients(id, name) VALUES(?, ?)", -1, &insert, nullptr);
    for (uint32_t k = 0; k < kClients; ++k) {
      const std::string name = CatalogClientName(k);
      sqlite3_bind_int64(insert, 1, kFirstClient + k);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(sqlite.db, "COMMIT", nullptr, nullptr, nullptr);
  }
};

TKeySearchBench& Bench() {
  static TKeySearchBench bench;
  return bench;
}

// Searches random names through the key search inside one read session.
void RunSearches(benchmark::State& state, int32_t listIda, bool scan, bool wildcard) {
  TKeySearchBench& b = Bench();
  const auto master = TAtomDataAddr::CreateForObject(kCatalogIdo);
  TOMAttrAddr list(b.catalog->IDT, listIda, 0);
  TOMAttrAddr name(b.client->IDT, kNameIda, 0);
  TOMAttrAddr unsorted(b.client->IDT, kIdaType, 0);  // no sorting has it: the plain list is scanned
  std::mt19937 rng(7);
  b.engine->BeginRead(0);
  for (auto _ : state) {
    const uint32_t k = rng() % kClients;
    TAtomString key(wildcard ? CatalogClientName(k).substr(0, 6) + "*" : CatalogClientName(k));
    TKeySearchRequest request;
    request.MasterObject = master.get();
    request.ListAttr = &list;
    request.KeyAttr = &name;
    request.KeyValue = &key;
    request.SortAttr = scan ? &unsorted : nullptr;
    request.PreferExact = !wildcard;
    std::unique_ptr<TAtomDataAddr> found = FindByKeyValue(request);
    if (!found || found->GetObjectID() < kFirstClient + k / 10 * 10 || found->GetObjectID() > kFirstClient + k)
      state.SkipWithError("wrong object found");
    benchmark::DoNotOptimize(found.get());
  }
  b.engine->EndRead();
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_KeySearch_Sorted(benchmark::State& state) { RunSearches(state, kListIda, false, false); }
void BM_KeySearch_Scan(benchmark::State& state) { RunSearches(state, kListIda, true, false); }
void BM_KeySearch_WildcardScanOfSortedList(benchmark::State& state) { RunSearches(state, kListIda, false, true); }

void BM_Sqlite_IndexedSelectByName(benchmark::State& state) {
  TKeySearchBench& b = Bench();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(b.sqlite.db, "SELECT id FROM clients WHERE name = ?", -1, &select, nullptr);
  std::mt19937 rng(7);
  for (auto _ : state) {
    const uint32_t k = rng() % kClients;
    const std::string name = CatalogClientName(k);
    sqlite3_bind_text(select, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(select) != SQLITE_ROW || sqlite3_column_int64(select, 0) != kFirstClient + k)
      state.SkipWithError("select failed");
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_KeySearch_Sorted);
BENCHMARK(BM_KeySearch_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeySearch_WildcardScanOfSortedList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_IndexedSelectByName);

}  // namespace
