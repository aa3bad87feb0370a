// A grid's slave lists (DefineSlaveList) over the selector's stored model, both data-source halves in
// one process: a grid over the clients and a list of orders linked to it through the clients' orders
// (a back-relation base attribute). On entering the grid the orders take that link as their list link
// and follow the grid's current row; a link through another attribute is left alone, and without
// DefineSlaveList nothing changes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/skins.h"
#include "dataparts/dp_grid.h"
#include "engine/tests/engine_equalities.h"
#include "objmodel/om_entities.h"
#include "platform/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/ds_links.h"
#include "scenario/ds_selection.h"
#include "scenario/om_value.h"
#include "scenario/sc_seance.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/entity_tree_world.h"
#include "scenario/tests/rvs_model.h"

namespace kx::testing {
namespace {

class GridSlaveListTest : public ::testing::Test {
 protected:
  GridSlaveListTest() {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    RegisterOMValueClass();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    platform::SetClock(&clock);
    GetOMGlobal().Init(1);
    InitSkins();
    backend = platform::InitHeadlessApplication(400, 300);
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->SetLocal(true);
    server = std::make_unique<TDSSrvGroup>(nullptr);
    BindEngineEqualities();
    server->SetSeance(&seance);
    server->SetTransport(transport.get());
    client = std::make_unique<TDSClGroup>(nullptr);
    client->SetTransport(transport.get());
  }
  ~GridSlaveListTest() override {
    if (grid) grid->Free();
    if (form) form->Free();
    client.reset();
    server.reset();
    transport.reset();
    platform::DestroyApplication();
    DoneSkins();
    GetOMGlobal().Done();
    platform::SetClock(nullptr);
  }

  TClDataSource* New(TType* type, bool list) {
    TClDataSource* ds = client->CreateClientDataSource();
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
    ds->SetIsList(list);
    platform::Application->ProcessMessages();
    return ds;
  }
  TSrvDataSource* Twin(TClDataSource* ds) { return dynamic_cast<TSrvDataSource*>(server->GetDataSource(ds->GetNumber())); }
  // A link of `slave` under `master` through the master's attribute (and the slave's, when not 0), on
  // both halves; not active.
  TDSLink* Link(TClDataSource* slave, TClDataSource* master, TType* masterType, int32_t masterAttr, TType* slaveType,
                int32_t slaveAttr) {
    TDSLink* link = slave->CreateLink();
    link->SetMaster(master);
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(masterType->IDT, masterAttr, 0));
    platform::Application->ProcessMessages();
    TSrvDataSource* twin = Twin(slave);
    TDSLink* twinLink = twin->MasterLinks().Get(twin->MasterLinks().GetCount() - 1);
    twinLink->SetMaster(Twin(master));
    twinLink->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(masterType->IDT, masterAttr, 0));
    if (slaveAttr != 0) twinLink->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(slaveType->IDT, slaveAttr, 0));
    return link;
  }
  // The grid over the catalog's clients in run mode, its first window shown; the orders linked to it first through
  // the orders sorted by number (a list, but no relation: the server's own first choice), then through
  // the orders (the back relation); a list of regions linked through the client's region (a direct
  // reference).
  void MakeWorld(bool defineSlaveList) {
    catalog = New(m.d.Catalog, false);
    clients = New(m.d.Client, true);
    orders = New(m.d.Order, true);
    regions = New(m.d.Region, true);
    Link(clients, catalog, m.d.Catalog, kCatalogClients, m.d.Client, 0);
    Twin(clients)->SetActiveMasterLink(Twin(clients)->MasterLinks().Get(0));
    std::unique_ptr<TOMDObjAddr> at = TOMDObjAddr::Create(kCatalog);
    catalog->GoToObject(at.get());
    byNumberLink = Link(orders, clients, m.d.Client, kClientOrdersByNumber, m.d.Order, kOrderBuyer);
    ordersLink = Link(orders, clients, m.d.Client, kClientOrders, m.d.Order, kOrderBuyer);
    regionsLink = Link(regions, clients, m.d.Client, kClientRegion, m.d.Region, kRegionClients);
    form = new platform::TForm(platform::Application);
    form->SetBounds(0, 0, 400, 300);
    form->Show();
    entities.RunMode = true;
    grid = new TDGrid(nullptr);
    grid->SetSession(&entities);
    grid->SetDefineSlaveList(defineSlaveList);
    grid->BuildControl();
    grid->Ctrl()->SetParent(form);
    grid->Ctrl()->SetRowHeight(20);
    grid->Ctrl()->SetBounds(0, 0, 380, 150);
    grid->Ctrl()->SetVisible(true);
    grid->SetDataSource(clients);
    grid->UpdateHint();
    clients->RequestRefresh();
    platform::Application->ProcessMessages();
    ordersBefore = orders->SelectionsReceived();
    regionsBefore = regions->SelectionsReceived();
  }
  void EnterGrid() {
    grid->Ctrl()->SetFocus();
    platform::Application->ProcessMessages();
  }
  uint32_t CurrentClient() {
    const TOMDObjAddr* at = clients->GetCurrentObject();
    return at ? at->DataAddr().GetObjectID() : 0;
  }
  uint32_t CurrentOrder() {
    const TOMDObjAddr* at = orders->GetCurrentObject();
    return at ? at->DataAddr().GetObjectID() : 0;
  }

  platform::TFixedClock clock{{2026, 12, 14, 10, 0, 0}};
  TRvsModel m;
  TSCSeance seance{*m.engine, 0};
  platform::THeadlessBackend* backend = nullptr;
  std::unique_ptr<TClientCoreTransport> transport;
  std::unique_ptr<TDSSrvGroup> server;
  std::unique_ptr<TDSClGroup> client;
  test::TTestEntitySession entities;
  platform::TForm* form = nullptr;
  TDGrid* grid = nullptr;
  TClDataSource* catalog = nullptr;
  TClDataSource* clients = nullptr;
  TClDataSource* orders = nullptr;
  TClDataSource* regions = nullptr;
  TDSLink* byNumberLink = nullptr;
  TDSLink* ordersLink = nullptr;
  TDSLink* regionsLink = nullptr;
  int32_t ordersBefore = 0, regionsBefore = 0;
};

TEST_F(GridSlaveListTest, EnteringTheGridMakesTheBackRelationLinkTheSlavesListAndItFollowsTheCurrentRow) {
  MakeWorld(true);
  ASSERT_GE(clients->Selection().GetRowCount(), 2);
  ASSERT_NE(orders->GetActiveMasterLink(), ordersLink);
  EnterGrid();
  EXPECT_EQ(orders->GetActiveMasterLink(), ordersLink);
  // The choice travelled: the server half reads the orders through the back relation.
  EXPECT_EQ(Twin(orders)->GetActiveMasterLink(), Twin(orders)->MasterLinks().Get(1));
  ASSERT_NE(Twin(orders)->ListAttr(), nullptr);
  EXPECT_EQ(Twin(orders)->ListAttr()->IDA, kClientOrders);
  EXPECT_GT(orders->SelectionsReceived(), ordersBefore);
  // The direct reference is no list link of the grid's rows.
  EXPECT_EQ(regions->GetActiveMasterLink(), nullptr);
  EXPECT_EQ(regions->SelectionsReceived(), regionsBefore);

  // The first client has the order; moving the grid to another client empties the orders.
  ASSERT_EQ(CurrentClient(), kClient1);
  EXPECT_EQ(CurrentOrder(), kOrder);
  clients->Navigate(0, 1);
  platform::Application->ProcessMessages();
  ASSERT_NE(CurrentClient(), kClient1);
  EXPECT_EQ(orders->Selection().GetRowCount(), 0);
  clients->Navigate(0, -1);
  platform::Application->ProcessMessages();
  EXPECT_EQ(CurrentOrder(), kOrder);
}

TEST_F(GridSlaveListTest, WithoutDefineSlaveListEnteringTheGridChangesNoSlave) {
  MakeWorld(false);
  TDSLink* before = orders->GetActiveMasterLink();
  EnterGrid();
  EXPECT_EQ(orders->GetActiveMasterLink(), before);
  EXPECT_NE(orders->GetActiveMasterLink(), ordersLink);
  EXPECT_EQ(orders->SelectionsReceived(), ordersBefore);
}

}  // namespace
}  // namespace kx::testing
