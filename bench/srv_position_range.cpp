// The server data source's user filter over catalogs of 1,000 and 100,000 stored clients named
// "K000000".., kept in a list sorted by name. The filter compares the sort key with two constants that
// leave a window of 200 clients in the middle of the list:
//   - joined by "and" the comparisons become a position range: finding the window is two searches of the
//     sorted list (BM_PositionRange; its cost must not grow with the list);
//   - joined by "or" there is no range, and the window is found by testing every element of the list
//     with the filter (BM_FilterScan), the comparison in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/srv_catalog_world.h"
#include "engine/struct_val.h"
#include "engine/tests/view_session.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/value_views.h"
#include "platform/clock.h"
#include "scenario/om_value.h"
#include "scenario/sc_seance.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/transport_pair.h"
#include "values/physics.h"
#include "values/typed_values.h"

using namespace kx;

namespace {

constexpr uint32_t kSmallCatalog = 10, kLargeCatalog = 11;
constexpr uint32_t kFirstClient = 1000;
constexpr uint32_t kWindow = 200;

struct TPositionRangeBench : bench::TServerCatalogWorld {
  TPositionRangeBench() : TServerCatalogWorld(kSmallCatalog, kLargeCatalog, kFirstClient, false) {}

  // The clients' data source over the catalog's list sorted by name, with the user filter joined by the
  // word, its list open.
  TSrvDataSource* Clients(uint32_t catalogIdo, uint32_t count, std::string_view join) {
    TSrvDataSource* ds = SortedClients(catalogIdo);
    const uint32_t low = count / 2 - kWindow / 2;
    TDSFilter filter;
    filter.SetClassAddr(std::make_unique<TOMTypeAddr>(model.client->IDT));
    filter.SetText("%{" + std::string("Имя"_cp) + "} > \"" + bench::CatalogClientName(low - 1) + "\" " + std::string(join) + " \"" +
                   bench::CatalogClientName(low + kWindow) + "\" > %{" + std::string("Имя"_cp) + "}");
    ds->State().SetCell(kDSFieldUserFilter, filter.SaveToRecord());
    ds->SetUserFilterUsed(true);
    TRoutePtr sortingField(MakeRoute({kDSFieldSortingAttr}));
    ds->FieldChanged(sortingField.get());
    TRoutePtr filterField(MakeRoute({kDSFieldUserFilter}));
    ds->FieldChanged(filterField.get());
    ds->OpenList(false);
    return ds;
  }
};

TPositionRangeBench& RangeBench() {
  static TPositionRangeBench bench;
  return bench;
}

uint32_t CatalogOf(int64_t count) { return count == 1000 ? kSmallCatalog : kLargeCatalog; }

void BM_PositionRange(benchmark::State& state) {
  TPositionRangeBench& b = RangeBench();
  const auto count = static_cast<uint32_t>(state.range(0));
  TSrvDataSource* ds = b.Clients(CatalogOf(count), count, "and");
  b.seance->Open(false);
  b.seance->Enter();
  for (auto _ : state) {
    ds->ComputePositionRange();
    const auto [from, to] = ds->PositionRange();
    if (!(ds->GetFilterFlags() & kDSFilterRange) || to - from != static_cast<int32_t>(kWindow))
      state.SkipWithError("wrong window");
  }
  b.seance->Leave();
  b.seance->CloseRead();
  ds->CloseList();
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_FilterScan(benchmark::State& state) {
  TPositionRangeBench& b = RangeBench();
  const auto count = static_cast<uint32_t>(state.range(0));
  TSrvDataSource* ds = b.Clients(CatalogOf(count), count, "or");
  b.seance->Open(false);
  b.seance->Enter();
  for (auto _ : state) {
    ds->ComputePositionRange();
    TListVal* list = ds->ListCursor();
    uint32_t passed = 0;
    list->First();
    for (int32_t i = 0, n = list->Count(); i < n; ++i, list->MoveBy(1)) {
      const auto* address = dynamic_cast<const TAtomDataAddr*>(list->GetData());
      std::unique_ptr<TStructValEx> view = TStructValEx::CreateByAddr(*address);
      if (ds->PassesFilters(*view)) ++passed;
    }
    // "or" of the two bounds passes every client.
    if ((ds->GetFilterFlags() & kDSFilterRange) || passed != count) state.SkipWithError("wrong scan");
  }
  b.seance->Leave();
  b.seance->CloseRead();
  ds->CloseList();
  state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_PositionRange)->Arg(1000)->Arg(100000);
BENCHMARK(BM_FilterScan)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
