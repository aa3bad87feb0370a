#pragma once
// Server data sources over the selector's stored model (scenario/tests/rvs_model.h) with an extra
// catalog of numbered clients: the catalog (a single-object data source) is the master of a list data
// source over its list of clients. Clients get ids from kSelFirstClient on, named "K000", "K001", ...
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/struct_val.h"
#include "engine/tests/engine_equalities.h"
#include "foundation/routes.h"
#include "objmodel/om_entities.h"
#include "objmodel/signals.h"
#include "platform/clock.h"
#include "platform/tests/error_text.h"
#include "scenario/om_value.h"
#include "scenario/sc_seance.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/rvs_model.h"
#include "scenario/tests/transport_pair.h"

namespace kx::testing {

inline constexpr uint32_t kSelCatalog = 610, kSelFirstClient = 1000;

// Rejects the objects with odd ids (the external filter signal).
class TOddRejecter : public TObject {
  KX_CLASS(TOddRejecter, TObject)
 public:
  void Heard(TComponent*, void* parameter) {
    auto* params = static_cast<TDSExternalFilterParams*>(parameter);
    const TAtomDataAddr* address = params->Object->GetAddr();
    if (address && address->GetObjectID() % 2 == 1) params->Result = false;
  }
};

class SrvSelectionFixture : public ::testing::Test {
 protected:
  SrvSelectionFixture() {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    RegisterOMValueClass();
    platform::SetClock(&clock);
    GetOMGlobal().Init(1);
    group.SetTransport(&pair.Server);
    group.SetSeance(&seance);
    BindEngineEqualities();
  }
  void TearDown() override {
    for (int32_t n = group.GetCount(); n >= 1; --n) delete group.GetDataSource(n);
    GetOMGlobal().Done();
    platform::SetClock(nullptr);
  }

  // The catalog with `count` clients in its lists (ids from kSelFirstClient).
  void MakeCatalog(int32_t count) {
    m.Modify([&] {
      std::unique_ptr<TStructValEx> catalog = TRvsModel::New(m.d.Catalog, kSelCatalog);
      for (int32_t i = 0; i < count; ++i) {
        const uint32_t ido = kSelFirstClient + static_cast<uint32_t>(i);
        std::unique_ptr<TStructValEx> client = TRvsModel::New(m.d.Client, ido);
        char name[16];
        std::snprintf(name, sizeof name, "K%03d", i);
        TRvsModel::SetText(*client, kClientName, name);
        TRvsModel::AddToList(*catalog, kCatalogClients, ido);
        TAtomString key(name);
        TRvsModel::AddToList(*catalog, kCatalogByName, ido, &key);
      }
    });
  }
  TSrvDataSource* NewDS(TType* type, bool list, uint32_t current = 0) {
    TSrvDataSource* ds = group.CreateServerDataSource(0);
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
    ds->SetIsList(list);
    if (current) ds->SetCurrentAddr(TOMDObjAddr::Create(current));
    return ds;
  }
  // The catalog's data source and the list of its clients with the window size.
  TSrvDataSource* ClientList(uint32_t window, bool inverted = false) {
    catalogDS = NewDS(m.d.Catalog, false, kSelCatalog);
    TSrvDataSource* clients = NewDS(m.d.Client, true);
    clientLink = clients->CreateLink();
    clientLink->SetOwnerDS(clients);
    clientLink->SetMaster(catalogDS);
    clientLink->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(m.d.Catalog->IDT, kCatalogClients, 0));
    clients->SetWindowSize(window);
    if (inverted) {
      clients->SetInvertList(true);
      TRoutePtr route(MakeRoute({kDSFieldInvertList}));
      clients->FieldChanged(route.get());
    }
    return clients;
  }
  void RejectOdd(TSrvDataSource* ds) {
    ds->ExternalFilterSignal().Connect(SignalMethod<&TOddRejecter::Heard>(&rejecter));
    TRoutePtr route(MakeRoute({kDSFieldUserFilterUsed}));
    ds->FieldChanged(route.get());
  }
  static uint32_t IdOf(const TOMDObjAddr* address) {
    return address && address->IsValid() ? address->DataAddr().GetObjectID() : 0;
  }
  static uint32_t CurrentId(TSrvDataSource* ds) { return IdOf(ds->GetCurrentAddr()); }
  // The ids of the selection's rows (0 for a row without object).
  static std::vector<uint32_t> RowIds(TSrvDataSource* ds) {
    std::vector<uint32_t> ids;
    TDSSelection& selection = ds->Selection();
    for (int32_t i = 0; i < selection.GetRowCount(); ++i) ids.push_back(IdOf(selection.GetRow(i).Main().GetAddr()));
    return ids;
  }
  // The ids of the selection list's records.
  static std::vector<uint32_t> ListIds(TSrvDataSource* ds) {
    std::vector<uint32_t> ids;
    const TSelectionList& list = ds->GetSelectionList();
    for (int32_t i = 0; i < list.GetCount(); ++i) ids.push_back(IdOf(list.Get(i).Object.get()));
    return ids;
  }
  static std::vector<uint32_t> Ids(uint32_t first, int32_t count, int32_t step = 1) {
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < count; ++i) ids.push_back(first + static_cast<uint32_t>(i * step));
    return ids;
  }
  static bool Build(TSrvDataSource* ds) { return ds->BuildSelection(false, false); }
  bool Deleted(uint32_t ido) {
    bool deleted = false;
    m.Read([&] { deleted = TRvsModel::View(ido)->IsDeleted(); });
    return deleted;
  }

  platform::TFixedClock clock{{2026, 12, 14, 10, 0, 0}};
  TRvsModel m;
  TSCSeance seance{*m.engine, 0};
  test::TTransportPair pair;
  TDSSrvGroup group{nullptr};
  TSrvDataSource* catalogDS = nullptr;
  TDSLink* clientLink = nullptr;
  TOddRejecter rejecter;
};

}  // namespace kx::testing
