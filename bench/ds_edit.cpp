// The end-to-end edit of a data source, as a form makes it through its client half: BeginModify (8 and a
// refresh), SetValueAt (4), Apply (17, 9 and a refresh) until the refreshed 50-row window of the list
// has arrived. Over the selector's stored model (scenario/tests/rvs_model.h) whose catalog holds 64
// clients, the list showing the catalog's clients in a 50-row window:
//   - BM_EditEndToEndLocal: both halves in this process (the client core transport in local mode);
//   - BM_EditEndToEndTcp: the client half here, the server group in the test peer (tools/kxtestserver,
//     --ds-store) over loopback TCP;
//   - BM_RefreshEndToEndLocal / BM_RefreshEndToEndTcp: the refresh alone (one 102 call and its 50 rows);
// against SQLite (WAL, synchronous=FULL) in the same run: BM_SqliteDurableUpdate, a one-row UPDATE in its
// own transaction; BM_SqliteWindowSelect, 50 rows by an indexed key; BM_SqliteUpdateThenWindow, both.
// Wall-clock time: the durable commits and the second process are the point.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/srv_catalog_world.h"
#include "engine/tests/engine_equalities.h"
#include "foundation/class_registry.h"
#include "objmodel/om_entities.h"
#include "platform/clock.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/headless.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/distributed_maker.h"
#include "scenario/ds_commands.h"
#include "scenario/om_value.h"
#include "scenario/sc_seance.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/rvs_model.h"
#include "scenario/tests/test_server.h"
#include "values/atoms.h"

using namespace kx;

namespace {

constexpr uint32_t kEditFirstClient = 1000, kEditClients = 64, kEditWindow = 50;

// The catalog's extra clients, named as the catalog benchmarks name theirs.
void AddEditClients(kx::testing::TRvsModel& model) {
  model.Modify([&] {
    std::unique_ptr<TStructValEx> catalog = kx::testing::TRvsModel::View(kx::testing::kCatalog);
    for (uint32_t k = 0; k < kEditClients; ++k) {
      std::unique_ptr<TStructValEx> client = kx::testing::TRvsModel::New(model.d.Client, kEditFirstClient + k);
      kx::testing::TRvsModel::SetText(*client, kx::testing::kClientName, bench::CatalogClientName(k));
      kx::testing::TRvsModel::AddToList(*catalog, kx::testing::kCatalogClients, kEditFirstClient + k);
    }
  });
}

// The raw value cell of a text, as a selection holds it.
TCellPtr EditTextCell(const std::string& text) {
  TAtomString atom(text);
  return TCellPtr(MakeFlagsCell(TAtomValue::GetDataPtr(&atom), static_cast<size_t>(TAtomValue::GetDataSize(&atom))));
}

// One client side: a catalog data source standing on the catalog and the list of its clients in a 50-row
// window, a client of the middle current, the name shown.
struct TEditClientSide {
  std::unique_ptr<TDSClGroup> group;
  TClDataSource* catalog = nullptr;
  TClDataSource* clients = nullptr;
  std::unique_ptr<TAttrSelectionContext> name;

  TEditClientSide(TCustomTransport& transport, const kx::testing::TRvsDeclaration& d) {
    group = std::make_unique<TDSClGroup>(nullptr);
    group->SetTransport(&transport);
    catalog = group->CreateClientDataSource();
    catalog->SetClassAddr(std::make_unique<TOMTypeAddr>(d.Catalog->IDT));
    clients = group->CreateClientDataSource();
    clients->SetClassAddr(std::make_unique<TOMTypeAddr>(d.Client->IDT));
    clients->SetIsList(true);
    clients->SetWindowSize(kEditWindow);
    TDSLink* link = clients->CreateLink();
    link->SetMasterNumber(static_cast<uint32_t>(catalog->GetNumber()));
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(d.Catalog->IDT, kx::testing::kCatalogClients, 0));
    clients->SetActiveMasterLink(link);
    name = std::make_unique<TAttrSelectionContext>(&clients->Contexts(),
                                                   std::make_unique<TOMAttrAddr>(d.Client->IDT, kx::testing::kClientName, 0));
    std::unique_ptr<TOMDObjAddr> owner = TOMDObjAddr::Create(kx::testing::kCatalog);
    catalog->GoToObject(owner.get());
    std::unique_ptr<TOMDObjAddr> middle = TOMDObjAddr::Create(kEditFirstClient + kEditClients / 2);
    clients->GoToObject(middle.get());
  }
  ~TEditClientSide() {
    name.reset();
    group.reset();
  }

  bool FullWindow() const { return clients->Selection().GetRowCount() == static_cast<int32_t>(kEditWindow); }

  // The edit; false when the refreshed window did not arrive whole.
  bool Edit(int64_t n) {
    const int32_t before = clients->SelectionsReceived();
    clients->BeginModify(1, nullptr, false);
    TCellPtr value = EditTextCell("E" + std::to_string(n));
    clients->SetValueAt(*name, value.get(), false, false);
    clients->Apply();
    return clients->SelectionsReceived() > before + 1 && !clients->IsModifying() && FullWindow();
  }
  bool Refresh() {
    const int32_t before = clients->SelectionsReceived();
    clients->RequestRefresh();
    return clients->SelectionsReceived() == before + 1 && FullWindow();
  }
};

// The registrations both modes need, a headless application for the posted messages, the test peer's
// store (made and closed first, as one model at a time is open here) and the model whose declaration the
// client side names types by (in local mode also the server's store).
struct TEditProcess {
  platform::TFixedClock clock{{2026, 12, 14, 10, 0, 0}};
  kx::testing::TempFolder peerStore;
  std::unique_ptr<kx::testing::TRvsModel> model;
  TEditProcess() {
    {
      kx::testing::TRvsModel made(platform::Utf8ToCp1251(peerStore.Path().string()), true);
      AddEditClients(made);
    }
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    RegisterOMValueClass();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    model = std::make_unique<kx::testing::TRvsModel>();
    AddEditClients(*model);
    platform::SetClock(&clock);
    GetOMGlobal().Init(1);
    platform::InitHeadlessApplication(200, 200);
    kx::testing::BindEngineEqualities();
  }
  ~TEditProcess() {
    platform::DestroyApplication();
    GetOMGlobal().Done();
    platform::SetClock(nullptr);
  }
};

// Both halves here: the server group on the same local transport, its seance over the model's engine.
struct TEditLocal {
  TEditProcess& process;
  TSCSeance seance;
  TClientCoreTransport transport{nullptr};
  std::unique_ptr<TDSSrvGroup> server;
  std::unique_ptr<TEditClientSide> side;
  explicit TEditLocal(TEditProcess& p) : process(p), seance(*p.model->engine, 0) {
    transport.SetLocal(true);
    server = std::make_unique<TDSSrvGroup>(nullptr);
    server->SetSeance(&seance);
    server->SetTransport(&transport);
    side = std::make_unique<TEditClientSide>(transport, p.model->d);
  }
  ~TEditLocal() {
    side.reset();
    server.reset();
  }
};

// The server in the test peer over the process's peer store.
struct TEditTcp {
  std::unique_ptr<test::TTestServer> server;
  TClientCoreTransport transport{nullptr};
  std::unique_ptr<TEditClientSide> side;
  explicit TEditTcp(TEditProcess& p) {
    server = std::make_unique<test::TTestServer>("endpoints",
                                                 std::vector<std::string>{"--ds-store", p.peerStore.Path().string()});
    if (!server->Started()) return;
    transport.Connect(server->Address());
    if (transport.IsConnected()) side = std::make_unique<TEditClientSide>(transport, p.model->d);
  }
  ~TEditTcp() {
    side.reset();
    transport.Disconnect();
    if (server && server->Running()) server->Stop();
  }
};

TEditProcess& EditProcess() {
  static TEditProcess process;
  return process;
}

template <class World>
void RunEdits(benchmark::State& state) {
  World world(EditProcess());
  if (!world.side || !world.side->FullWindow()) {
    state.SkipWithError("the list did not show a full window");
    return;
  }
  int64_t n = 0;
  for (auto _ : state)
    if (!world.side->Edit(++n)) state.SkipWithError("the refreshed window did not arrive");
  state.SetItemsProcessed(int64_t(state.iterations()));
}

template <class World>
void RunRefreshes(benchmark::State& state) {
  World world(EditProcess());
  if (!world.side || !world.side->FullWindow()) {
    state.SkipWithError("the list did not show a full window");
    return;
  }
  for (auto _ : state)
    if (!world.side->Refresh()) state.SkipWithError("the refreshed window did not arrive");
  state.SetItemsProcessed(int64_t(state.iterations()) * kEditWindow);
}

void BM_EditEndToEndLocal(benchmark::State& state) { RunEdits<TEditLocal>(state); }
void BM_EditEndToEndTcp(benchmark::State& state) { RunEdits<TEditTcp>(state); }
void BM_RefreshEndToEndLocal(benchmark::State& state) { RunRefreshes<TEditLocal>(state); }
void BM_RefreshEndToEndTcp(benchmark::State& state) { RunRefreshes<TEditTcp>(state); }
void BM_SqliteDurableUpdate(benchmark::State& state) { bench::SqliteDurableUpdate(state); }
void BM_SqliteWindowSelect(benchmark::State& state) { bench::SqliteWindowSelect(state); }

// The durable update and the window read again, as the edit and its refresh do.
void BM_SqliteUpdateThenWindow(benchmark::State& state) {
  bench::TCatalogSqlite& s = bench::CatalogSqlite();
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(s.db, "UPDATE client SET name = ? WHERE id = 50008", -1, &update, nullptr);
  sqlite3_prepare_v2(s.db, "SELECT id, name FROM client WHERE name >= ? ORDER BY name LIMIT 50", -1, &select, nullptr);
  const std::string from = bench::CatalogClientName(50000);
  int64_t n = 0;
  for (auto _ : state) {
    const std::string value = bench::CatalogClientName(50007) + "E" + std::to_string(++n);
    sqlite3_bind_text(update, 1, value.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(update) != SQLITE_DONE) state.SkipWithError("update failed");
    sqlite3_reset(update);
    sqlite3_bind_text(select, 1, from.c_str(), -1, SQLITE_STATIC);
    int rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) ++rows;
    sqlite3_reset(select);
    if (rows != 50) state.SkipWithError("wrong rows");
  }
  sqlite3_finalize(update);
  sqlite3_finalize(select);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_EditEndToEndLocal)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EditEndToEndTcp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RefreshEndToEndLocal)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RefreshEndToEndTcp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SqliteDurableUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SqliteWindowSelect)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SqliteUpdateThenWindow)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
