// The server data source's selection window over catalogs of 1,000 and 100,000 stored clients in a list
// sorted by name, against SQLite (WAL, synchronous=FULL) in the same run:
//   - BM_BuildSelection: a 50-row window in the middle of the list (its cost must not grow with the
//     list); BM_SqliteWindowSelect: 50 rows by an indexed key from a position;
//   - BM_MoveOneRowKeepingRows: one row down with the scroll map and the selection built again (49 rows
//     kept, one read);
//   - BM_EditOneValue: begin an edit, set the name, apply (a durable modify session each);
//     BM_SqliteDurableUpdate: one-row UPDATE in its own transaction.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/srv_catalog_world.h"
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
#include "values/typed_values.h"

using namespace kx;

namespace {

constexpr uint32_t kSelSmallCatalog = 20, kSelLargeCatalog = 21;
constexpr uint32_t kSelFirstClient = 1000;
constexpr uint32_t kSelWindow = 50;

struct TSelectionBench : bench::TServerCatalogWorld {
  TSelectionBench() : TServerCatalogWorld(kSelSmallCatalog, kSelLargeCatalog, kSelFirstClient, true) {}

  // The clients of the catalog sorted by name, a 50-row window, the middle client current.
  TSrvDataSource* Clients(uint32_t catalogIdo, uint32_t firstClient, uint32_t count) {
    TSrvDataSource* ds = SortedClients(catalogIdo);
    ds->SetWindowSize(kSelWindow);
    TRoutePtr sortingField(MakeRoute({kDSFieldSortingAttr}));
    ds->FieldChanged(sortingField.get());
    ds->SetCurrentAddr(TOMDObjAddr::Create(firstClient + count / 2));
    return ds;
  }
};

TSelectionBench& SelBench() {
  static TSelectionBench bench;
  return bench;
}

uint32_t SelCatalogOf(int64_t count) { return count == 1000 ? kSelSmallCatalog : kSelLargeCatalog; }
uint32_t SelFirstOf(int64_t count) { return count == 1000 ? kSelFirstClient : kSelFirstClient + 1000; }

void BM_BuildSelection(benchmark::State& state) {
  TSelectionBench& b = SelBench();
  const auto count = static_cast<uint32_t>(state.range(0));
  TSrvDataSource* ds = b.Clients(SelCatalogOf(count), SelFirstOf(count), count);
  const uint32_t middle = SelFirstOf(count) + count / 2;
  for (auto _ : state) {
    ds->SetCurrentAddr(TOMDObjAddr::Create(middle));
    ds->Selection().CurrentRow = kSelWindow / 2;
    if (!ds->BuildSelection(false, false) || ds->Selection().GetRowCount() != static_cast<int32_t>(kSelWindow))
      state.SkipWithError("wrong window");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSelWindow);
}

void BM_MoveOneRowKeepingRows(benchmark::State& state) {
  TSelectionBench& b = SelBench();
  const auto count = static_cast<uint32_t>(state.range(0));
  TSrvDataSource* ds = b.Clients(SelCatalogOf(count), SelFirstOf(count), count);
  const uint32_t middle = SelFirstOf(count) + count / 2;
  for (auto _ : state) {
    state.PauseTiming();
    ds->SetCurrentAddr(TOMDObjAddr::Create(middle));
    ds->Selection().CurrentRow = kSelWindow - 1;
    ds->BuildSelection(false, false);
    state.ResumeTiming();
    ds->Navigate(0, 1, true);
    if (!ds->BuildSelection(false, false)) state.SkipWithError("no selection");
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_EditOneValue(benchmark::State& state) {
  TSelectionBench& b = SelBench();
  TSrvDataSource* ds = b.Clients(kSelSmallCatalog, kSelFirstClient, 1000);
  ds->SetCurrentAddr(TOMDObjAddr::Create(kSelFirstClient + 7));
  const TOMAttrAddr name(b.model.client->IDT, bench::kClientNameIda, 0);
  int64_t n = 0;
  for (auto _ : state) {
    TAtomString value("E" + std::to_string(++n));
    ds->BeginModify(dmtEdit, nullptr, false);
    ds->SetAttrValue(name, &value, false, 0);
    ds->EndModify(true, false);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_SqliteWindowSelect(benchmark::State& state) { bench::SqliteWindowSelect(state); }
void BM_SqliteDurableUpdate(benchmark::State& state) { bench::SqliteDurableUpdate(state); }

BENCHMARK(BM_BuildSelection)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteWindowSelect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveOneRowKeepingRows)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditOneValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteDurableUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
