#pragma once
// The world of the server data-source benchmarks: the client catalog model (bench/client_catalog.h) in
// a personal store holding a catalog of 1,000 and one of 100,000 clients, a seance over the engine and
// a server data-source group on a transport pair.
#include <memory>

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

}  // namespace kx::bench
