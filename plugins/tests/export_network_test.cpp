// The export through the loopback application server (tools/kxtestserver --dir): the client half runs
// here and calls "DP_ExportPlugin" over TCP; the server's own instance of the plugin reads the store as
// the logged-in designer and streams the rows back, which arrive during the call, in order. The goods
// are imported first (the import's goods task), then exported; every row read back through the driver
// holds what direct selection reads from the store for that object.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/skins.h"
#include "dataparts/list_reader.h"
#include "engine/engine_library.h"
#include "foundation/startup.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_files.h"
#include "platform/codepage.h"
#include "platform/ui/headless.h"
#include "plugins/data_export_plugin.h"
#include "plugins/export_dialog.h"
#include "plugins/tests/import_world.h"
#include "scenario/app_login_plugin.h"
#include "scenario/core_transport.h"
#include "scenario/sc_base.h"
#include "scenario/tests/built_application.h"
#include "scenario/tests/test_server.h"
#include "values/kx_image.h"
#include "values/typed_values.h"

namespace kx::import_tests {
namespace {

namespace fs = std::filesystem;

class ExportNetworkTest : public test::BuiltApplicationTest {
 protected:
  void SetUp() override {
    InitSkins();
    InitImageUnit();
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    InitTableDriverUnit();
    RegisterEngineLibrary(startup);
    platform::InitHeadlessApplication(200, 200);
    TFileMetaDeclKeeper keeper((Folder() / "Client" / "Update" / "meta" / "MetaClient.xml").string());
    declaration = keeper.Load();
    ASSERT_NE(declaration, nullptr);
    TType* goods = declaration->Types().FindByName(platform::Utf8ToCp1251("Товар"));
    TType* firm = declaration->Types().FindByName(platform::Utf8ToCp1251("Фирма"));
    ASSERT_TRUE(goods && firm);
    auto ida = [](TType* type, const char* utf8) {
      TAttr* attr = type->FindAttrByName(platform::Utf8ToCp1251(utf8));
      return attr ? attr->IDA : 0;
    };
    model = {goods->IDT, ida(goods, "Название"), ida(goods, "Цена"), ida(goods, "Фирма"), firm->IDT, ida(firm, "Название")};
    ASSERT_TRUE(model.GoodsName && model.GoodsPrice && model.GoodsFirm && model.FirmName);
    constructor = std::make_unique<testing::TTestConstructor>(declaration.get());
    SetMetaConstructor(constructor.get());
    GetOMGlobal().Init(1);
    server = std::make_unique<test::TTestServer>("endpoints", std::vector<std::string>{"--dir", Folder().string()});
    ASSERT_TRUE(server->Started());
    ConnectAs("designer", "830517");
  }
  void TearDown() override {
    if (dialog) dialog->Free();
    for (TCustomPlugin* p : {static_cast<TCustomPlugin*>(reader), static_cast<TCustomPlugin*>(importer),
                             static_cast<TCustomPlugin*>(exporter)})
      if (p) p->Free();
    app.SetTransport(nullptr);
    if (server) {
      EXPECT_EQ(server->Stop(), 0);
    }
    task.reset();
    GetOMGlobal().Done();
    SetMetaConstructor(nullptr);
    platform::DestroyApplication();
    DoneTableDriverUnit();
    DoneImageUnit();
    DoneSkins();
  }
  void ConnectAs(const std::string& user, const std::string& password) {
    auto* transport = new TClientCoreTransport(nullptr);
    app.SetTransport(transport);
    transport->Connect(server->Address());
    transport->Call(kLoginEndpoint, kLoginAuthorize,
                    {TMakerValue(user), TMakerValue(password), TMakerValue(int32_t(kBuildStamp))});
    const int32_t ido = transport->GetReply().GetInt(1);
    ASSERT_NE(ido, 0);
    transport->Call(kLoginEndpoint, kLoginStartSession,
                    {TMakerValue(user), TMakerValue(std::string("-")), TMakerValue(int32_t{2}), TMakerValue(ido)});
    exporter = static_cast<TAppExportPlugin*>(TCustomPlugin::CreateForApplication(TAppExportPlugin::StaticClass(), &app));
    importer = static_cast<TDataImportPlugin*>(TCustomPlugin::CreateForApplication(TDataImportPlugin::StaticClass(), &app));
    reader = static_cast<TDirectSelectionPlugin*>(
        TCustomPlugin::CreateForApplication(TDirectSelectionPlugin::StaticClass(), &app));
    dialog = new TKxExportDataDialog(nullptr);
    exporter->SetDialog(dialog);
    dialog->ExportCall = [this](const TExportDataScheme& t) { exporter->CallExport(t); };
  }
  // The text at the path from the object, read on the server.
  std::string Read(uint32_t ido, std::vector<uint32_t> ids) {
    TListDataReader list(true);
    std::unique_ptr<TAtomPath> path = TAtomPath::CreateFromIds(ids, {});
    list.AddTask(new TSingleReaderTask(TAtomDataAddr::CreateForObject(ido).get(), path.get(), 0));
    reader->Request(list);
    const TAtomValue* atom = static_cast<TSingleReaderTask*>(list.GetTask(1))->Result();
    return atom ? atom->GetText() : std::string();
  }

  TStartup startup;
  std::unique_ptr<TDeclaration> declaration;
  std::unique_ptr<testing::TTestConstructor> constructor;
  TGoodsModel model;
  TCustomApplication app{nullptr};
  std::unique_ptr<test::TTestServer> server;
  TAppExportPlugin* exporter = nullptr;
  TDataImportPlugin* importer = nullptr;
  TDirectSelectionPlugin* reader = nullptr;
  TKxExportDataDialog* dialog = nullptr;
  std::unique_ptr<TImportDataScheme> task = std::make_unique<TImportDataScheme>();
};

TEST_F(ExportNetworkTest, TheRowsStreamedByTheServerHoldWhatTheStoreHolds) {
  testing::TempFolder data;
  fs::create_directories(data.Path() / "in");
  fs::create_directories(data.Path() / "out");
  TDataImporter goodsImport(*importer->Server(), nullptr);
  RunGoodsTask(goodsImport, *task, data.File("in"), model);

  TEDSClass* goods = dialog->Task().Class(dialog->Task().AddClass(TOMTypeAddr(model.GoodsIDT), "goods"));
  goods->AddAttr(TOMAttrAddr(model.GoodsIDT, model.GoodsName, 0), "name");
  goods->AddAttr(TOMAttrAddr(model.GoodsIDT, model.GoodsPrice, 0), "price");
  TOMAttrAddr firm(model.GoodsIDT, model.FirmName, 0);
  firm.AddStep(model.GoodsFirm, 0);
  goods->AddAttr(firm, "firm");
  dialog->Task().SetDriverName(TBaseTableDriver::StaticDriverClass().DriverName);
  dialog->Task().SetFolder(data.File("out"));
  dialog->RunExport();

  TBaseTableDriver table;
  table.SetMode(kTableModeRead);
  table.SetFileName(data.File("out/goods.tbl"));
  ASSERT_EQ(table.ColumnCount(), 3);
  EXPECT_EQ(table.Column(2).Type, static_cast<uint32_t>(model.FirmIDT));
  // The two goods --init stored and the two the import added, each once.
  ASSERT_EQ(table.RowCount(), 4);
  // The goods --init stored have no price and no firm: empty cells (direct selection reads a missing
  // number as "0"; the export keeps "no value" apart from 0). The imported ones hold what the store holds.
  int32_t imported = 0;
  for (int32_t r = 0; r < table.RowCount(); ++r) {
    table.GoToRow(r);
    const std::string name = ReadStrCell(table.GetCell(0));
    const uint32_t ido = goodsImport.FindByKey(model.GoodsIDT, model.GoodsName, 0, name);
    ASSERT_NE(ido, 0u) << platform::Cp1251ToUtf8(name);
    if (ReadStrCell(table.GetCell(2)).empty()) {
      EXPECT_EQ(ReadStrCell(table.GetCell(1)), "") << platform::Cp1251ToUtf8(name);
      continue;
    }
    ++imported;
    EXPECT_EQ(ReadStrCell(table.GetCell(1)), Read(ido, {static_cast<uint32_t>(model.GoodsPrice)}));
    EXPECT_EQ(ReadStrCell(table.GetCell(2)),
              Read(ido, {static_cast<uint32_t>(model.GoodsFirm), static_cast<uint32_t>(model.FirmName)}));
  }
  EXPECT_EQ(imported, 2);
  EXPECT_EQ(dialog->Driver(), nullptr);
}

// The server half refuses a clerk over the network as well; nothing is written.
TEST_F(ExportNetworkTest, AClerksSessionIsRefused) {
  // A connection of its own, logged in as the clerk --init made.
  TCustomApplication clerkApp{nullptr};
  auto* transport = new TClientCoreTransport(nullptr);
  clerkApp.SetTransport(transport);
  transport->Connect(server->Address());
  transport->Call(kLoginEndpoint, kLoginAuthorize,
                  {TMakerValue(std::string("clerk")), TMakerValue(std::string("clerk-pass")), TMakerValue(int32_t(kBuildStamp))});
  const int32_t ido = transport->GetReply().GetInt(1);
  transport->Call(kLoginEndpoint, kLoginStartSession,
                  {TMakerValue(std::string("clerk")), TMakerValue(std::string("-")), TMakerValue(int32_t{2}), TMakerValue(ido)});
  auto* clerk = static_cast<TAppExportPlugin*>(TCustomPlugin::CreateForApplication(TAppExportPlugin::StaticClass(), &clerkApp));
  auto* clerkDialog = new TKxExportDataDialog(nullptr);
  clerk->SetDialog(clerkDialog);
  clerkDialog->ExportCall = [clerk](const TExportDataScheme& t) { clerk->CallExport(t); };
  testing::TempFolder data;
  clerkDialog->Task().AddClass(TOMTypeAddr(model.GoodsIDT), "goods");
  std::string refused;
  try {
    clerkDialog->RunExport();
  } catch (const std::exception& e) {
    refused = e.what();
  }
  EXPECT_NE(refused.find(std::string(kExportNotDesigner)), std::string::npos) << platform::Cp1251ToUtf8(refused);
  EXPECT_FALSE(fs::exists(data.Path() / "goods.txt"));
  clerkDialog->Free();
  clerk->Free();
  clerkApp.SetTransport(nullptr);
}

}  // namespace
}  // namespace kx::import_tests
