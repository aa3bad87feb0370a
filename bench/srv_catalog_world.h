#pragma once
// The world of the server data-source benchmarks: the client catalog model (bench/client_catalog.h) in
// a personal store holding a catalog of 1,000 and one of 100,000 clients, a seance over the engine and
// a server data-source group on a transport pair; and SQLite as their yardstick.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "bench/client_catalog.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/view_session.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/clock.h"
#include "platform/tests/temp_folder.h"
#include "scenario/om_value.h"
#include "scenario/sc_seance.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/transport_pair.h"

namespace kx::bench {

struct TServerCatalogWorld {
  testing::TempFolder tmp;
  testing::TTestDeclaration d;
  testing::TTestConstructor constructor{d.Decl.get()};
  TScopedMetaConstructor published{&constructor};
  TStartup startup;
  platform::TFixedClock clock{{2026, 12, 14, 10, 0, 0}};
  std::unique_ptr<TTransactionEngine> engine;
  TClientCatalogModel model;
  std::unique_ptr<TSCSeance> seance;
  test::TTransportPair pair;
  std::unique_ptr<TDSSrvGroup> group;

  // The small catalog's clients are numbered from firstClient, the large one's from firstClient + 1000.
  // Value actions need the engine's equalities bound (bindEqualities).
  TServerCatalogWorld(uint32_t smallCatalog, uint32_t largeCatalog, uint32_t firstClient, bool bindEqualities) {
    model = AddClientCatalogModel(d, constructor);
    RegisterEngineLibrary(startup);
    testing::RegisterTestActionClasses({&testing::TWorkAction::StaticClass()});
    engine = testing::MakeViewEngine(testing::TServiceKind::Personal, platform::Utf8ToCp1251(tmp.Path().string()),
                                     *d.Decl);
    engine->Start(false, false, true, false);
    FillClientCatalog(*engine, model, smallCatalog, firstClient, 1000);
    FillClientCatalog(*engine, model, largeCatalog, firstClient + 1000, 100000);
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    RegisterOMValueClass();
    platform::SetClock(&clock);
    GetOMGlobal().Init(1);
    seance = std::make_unique<TSCSeance>(*engine, 0);
    group = std::make_unique<TDSSrvGroup>(nullptr);
    group->SetTransport(&pair.Server);
    group->SetSeance(seance.get());
    if (bindEqualities) testing::BindEngineEqualities();
  }
  ~TServerCatalogWorld() {
    group.reset();
    seance.reset();
    GetOMGlobal().Done();
    platform::SetClock(nullptr);
    engine->EmergencyClose();
    engine->ObjService->Stop(TServiceStop::Plain);
    engine.reset();
  }

  // A list data source over the catalog's clients sorted by name, its master standing on the catalog.
  TSrvDataSource* SortedClients(uint32_t catalogIdo) {
    TSrvDataSource* master = group->CreateServerDataSource(0);
    master->SetClassAddr(std::make_unique<TOMTypeAddr>(model.catalog->IDT));
    master->SetCurrentAddr(TOMDObjAddr::Create(catalogIdo));
    TSrvDataSource* ds = group->CreateServerDataSource(0);
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(model.client->IDT));
    ds->SetIsList(true);
    TDSLink* link = ds->CreateLink();
    link->SetOwnerDS(ds);
    link->SetMaster(master);
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(model.catalog->IDT, kCatalogListIda, 0));
    ds->SetSortingAttr(std::make_unique<TOMAttrAddr>(model.client->IDT, kClientNameIda, 0));
    return ds;
  }
};

// SQLite as the yardstick (WAL, synchronous=FULL): a table client(id INTEGER PRIMARY KEY, name TEXT)
// indexed by name, holding 100,000 clients named as the catalog names them. Made once per program.
struct TCatalogSqlite {
  testing::TempFolder tmp;
  sqlite3* db = nullptr;
  TCatalogSqlite() {
    sqlite3_open((tmp.Path() / "window.db").string().c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE client(id INTEGER PRIMARY KEY, name TEXT);"
                     "CREATE INDEX client_name ON client(name);", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO client(id, name) VALUES(?, ?)", -1, &ins, nullptr);
    for (uint32_t k = 0; k < 100000; ++k) {
      const std::string text = CatalogClientName(k);
      sqlite3_bind_int64(ins, 1, k + 1);
      sqlite3_bind_text(ins, 2, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~TCatalogSqlite() { sqlite3_close(db); }
  TCatalogSqlite(const TCatalogSqlite&) = delete;
  TCatalogSqlite& operator=(const TCatalogSqlite&) = delete;
};

inline TCatalogSqlite& CatalogSqlite() {
  static TCatalogSqlite s;
  return s;
}

// 50 rows by the indexed name from a position.
inline void SqliteWindowSelect(benchmark::State& state) {
  TCatalogSqlite& s = CatalogSqlite();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(s.db, "SELECT id, name FROM client WHERE name >= ? ORDER BY name LIMIT 50", -1, &select, nullptr);
  const std::string from = CatalogClientName(50000);
  for (auto _ : state) {
    sqlite3_bind_text(select, 1, from.c_str(), -1, SQLITE_STATIC);
    int rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) ++rows;
    sqlite3_reset(select);
    if (rows != 50) state.SkipWithError("wrong rows");
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(int64_t(state.iterations()) * 50);
}

// One row's name updated in its own transaction (autocommit: a durable commit each).
inline void SqliteDurableUpdate(benchmark::State& state) {
  TCatalogSqlite& s = CatalogSqlite();
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(s.db, "UPDATE client SET name = ? WHERE id = 8", -1, &update, nullptr);
  int64_t n = 0;
  for (auto _ : state) {
    const std::string value = "E" + std::to_string(++n);
    sqlite3_bind_text(update, 1, value.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(update) != SQLITE_DONE) state.SkipWithError("update failed");
    sqlite3_reset(update);
  }
  sqlite3_finalize(update);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace kx::bench
