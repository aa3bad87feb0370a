// A table report generated over the test application server (tools/kxtestserver, started as a child over
// a store this test made): the report rows of a client list whose server half runs in the peer, laid
// out into a listing compared with the listing written by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/skins.h"
#include "foundation/class_registry.h"
#include "objmodel/om_entities.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/headless.h"
#include "reports/report_generate.h"
#include "reports/report_scale.h"
#include "reports/tests/table_report_page.h"
#include "scenario/core_transport.h"
#include "scenario/ds_commands.h"
#include "scenario/om_value.h"
#include "scenario/sc_registries.h"
#include "scenario/tests/rvs_model.h"
#include "scenario/tests/test_server.h"
#include "values/kx_image.h"

namespace kx::testing {
namespace {

// The peer reads objects stored by the first model, while the second model, built without a store
// path, gives this process the declaration ids. Both sides must agree on those ids, or the
// addresses set below would name other classes.
TEST(ReportOverServer, TheRowsOfAListWhoseServerHalfRunsInThePeerMakeTheListing) {
  TempFolder store;
  { TRvsModel made(platform::Utf8ToCp1251(store.Path().string()), true); }
  RegisterReportWorldClasses();
  TRvsModel model;
  GetOMGlobal().Init(1);
  platform::InitHeadlessApplication(200, 200);
  InitSkins();
  InitImageUnit();
  SetReportBaseScale(0.25);
  {
    test::TTestServer server("endpoints", std::vector<std::string>{"--ds-store", store.Path().string()});
    ASSERT_TRUE(server.Started());
    TClientCoreTransport transport(nullptr);
    transport.Connect(server.Address());
    ASSERT_TRUE(transport.IsConnected());
    {
      // The group is given a pointer to the transport, so it lives in an inner block that ends
      // before Disconnect.
      TDSClGroup group(nullptr);
      group.SetTransport(&transport);
      TClDataSource* catalog = group.CreateClientDataSource();
      catalog->SetClassAddr(std::make_unique<TOMTypeAddr>(model.d.Catalog->IDT));
      TClDataSource* clients = group.CreateClientDataSource();
      clients->SetClassAddr(std::make_unique<TOMTypeAddr>(model.d.Client->IDT));
      clients->SetIsList(true);
      clients->SetReportWaitTime(20000);
      TDSLink* link = clients->CreateLink();
      link->SetMasterNumber(static_cast<uint32_t>(catalog->GetNumber()));
      // The link makes the client list a detail of the catalog through its kCatalogClients
      // attribute, so the rows depend on the object the catalog stands on.
      link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(model.d.Catalog->IDT, kCatalogClients, 0));
      clients->SetActiveMasterLink(link);
      std::unique_ptr<TOMDObjAddr> owner = TOMDObjAddr::Create(kCatalog);
      // Positioning the master comes after the link is active, and the report is generated only
      // after that, when there is a catalog to take clients from.
      catalog->GoToObject(owner.get());
      // Lines of 1000 on a print area of 2770: two rows a sheet.
      TTableReportPage report(clients, std::make_unique<TOMAttrAddr>(model.d.Client->IDT, kClientName, 0), 1000);
      TReportStream root;
      root.Compressed = 0;
      StartReportCounters();
      GenerateReportSheets(root, report.page.get(), false);
      std::vector<std::string> lines = root.CollectAllLines();
      // The head of the listing is dropped up to the first empty line, which itself stays and
      // matches the empty string that begins each expected sheet. Without an empty line everything
      // would go and the comparison would fail.
      lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), std::string()));
      // One data row is two cells side by side: row(1100, "Smith") gives rect=100,1100,500,2100
      // for the label and rect=500,1100,2000,2100 for the name.
      const auto row = [](int32_t top, const std::string& name) {
        const std::string bottom = std::to_string(top + 1000), at = std::to_string(top);
        return std::vector<std::string>{
            "  rect=100," + at + ",500," + bottom + " text=\"Client\",18,\"Arial\",10,0,$000000,(10,0,10,0)",
            "  rect=500," + at + ",2000," + bottom + " text=\"" + name + "\",18,\"Arial\",10,0,$000000,(10,0,10,0)"};
      };
      std::vector<std::string> expected;
      const std::string names[] = {std::string("Иванов"_cp), std::string("Иваненко"_cp), std::string("Петров"_cp), "Smith"};
      for (int sheet = 0; sheet < 2; ++sheet) {
        for (const std::string& line : {std::string(), std::string("; страница "_cp) + std::to_string(sheet + 1),
                                        std::string("page size=2100,2970 printrect=100,100,2000,2870 align=0 printdate=0")})
          expected.push_back(line);
        // Tops are 100 and 1100 on both sheets, since two rows take 2000 of 2770 and a third would
        // need 3000. The second row of the second sheet is names[1 * 2 + 1], "Smith".
        for (int k = 0; k < 2; ++k)
          for (const std::string& line : row(100 + 1000 * k, names[sheet * 2 + k])) expected.push_back(line);
      }
      EXPECT_EQ(lines, expected);
    }
    transport.Disconnect();
    EXPECT_EQ(server.Stop(), 0);
  }
  // Shutdown runs in the reverse order of the initialisation above, images and skins before the
  // application and the object model last.
  DoneImageUnit();
  DoneSkins();
  platform::DestroyApplication();
  GetOMGlobal().Done();
  EndClientClassLists();
}

}  // namespace
}  // namespace kx::testing
