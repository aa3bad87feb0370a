// The goods task through the loopback application server (tools/kxtestserver --dir): the client half
// runs here and calls "DP_DataImport" over TCP, the server's own instance of the plugin applies the rows
// in its store as the logged-in designer; the stored goods read back (direct selection) are those the
// in-process run stores (import_sync_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dataparts/list_reader.h"
#include "engine/engine_library.h"
#include "foundation/startup.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_files.h"
#include "platform/codepage.h"
#include "platform/ui/headless.h"
#include "scenario/app_login_plugin.h"
#include "scenario/core_transport.h"
#include "scenario/sc_base.h"
#include "scenario/tests/built_application.h"
#include "scenario/tests/test_server.h"
#include "plugins/tests/import_world.h"
#include "values/typed_values.h"

namespace kx::import_tests {
namespace {

namespace fs = std::filesystem;

// Exercises the import plugin and a selection plugin against a server process started for each
// test, both plugins sharing one logged-in connection. SetUp has a fixed order: register the
// classes, load the metadata, start the server, connect, authorise, open the session, then create
// the plugins. TearDown frees the plugins while the transport is still attached and detaches it
// before stopping the server. One test imports goods and reads them back through the second
// plugin. The other opens a connection of its own beside the fixture's, to show that the user of
// the session decides what is served.
class ImportNetworkTest : public test::BuiltApplicationTest {
 protected:
  void SetUp() override {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    InitTableDriverUnit();
    RegisterEngineLibrary(startup);
    platform::InitHeadlessApplication(200, 200);
    // The metadata comes from the same folder the server gets with --dir, so the class and
    // attribute numbers looked up here are those the server works with.
    TFileMetaDeclKeeper keeper((Folder() / "Client" / "Update" / "meta" / "MetaClient.xml").string());
    declaration = keeper.Load();
    ASSERT_NE(declaration, nullptr);
    TType* goods = declaration->Types().FindByName(platform::Utf8ToCp1251("Товар"));
    TType* firm = declaration->Types().FindByName(platform::Utf8ToCp1251("Фирма"));
    // The lambda below dereferences its type, so both classes must be present before it is used. A
    // failed ASSERT skips the test body but not TearDown, which is why TearDown checks its
    // pointers.
    ASSERT_TRUE(goods && firm);
    // A missing attribute gives 0 rather than a crash; the ASSERT on the model then catches it.
    auto ida = [](TType* type, const char* utf8) {
      TAttr* attr = type->FindAttrByName(platform::Utf8ToCp1251(utf8));
      return attr ? attr->IDA : 0;
    };
    // The order of the list matters: goods class, its name, price and firm reference, then the
    // firm class and its name.
    model = {goods->IDT, ida(goods, "Название"), ida(goods, "Цена"), ida(goods, "Фирма"), firm->IDT, ida(firm, "Название")};
    ASSERT_TRUE(model.GoodsName && model.GoodsPrice && model.GoodsFirm && model.FirmName);
    constructor = std::make_unique<testing::TTestConstructor>(declaration.get());
    SetMetaConstructor(constructor.get());
    GetOMGlobal().Init(1);

    server = std::make_unique<test::TTestServer>("endpoints", std::vector<std::string>{"--dir", Folder().string()});
    ASSERT_TRUE(server->Started());
    auto* transport = new TClientCoreTransport(nullptr);
    app.SetTransport(transport);
    transport->Connect(server->Address());
    transport->Call(kLoginEndpoint, kLoginAuthorize,
                    {TMakerValue(std::string("designer")), TMakerValue(std::string("830517")), TMakerValue(int32_t(kBuildStamp))});
    // The number in field 1 of the authorisation reply must be passed back as the last value of
    // the session start, so a zero stops the set-up here.
    const int32_t ido = transport->GetReply().GetInt(1);
    ASSERT_NE(ido, 0);
    transport->Call(kLoginEndpoint, kLoginStartSession,
                    {TMakerValue(std::string("designer")), TMakerValue(std::string("-")), TMakerValue(int32_t{2}), TMakerValue(ido)});
    plugin = static_cast<TDataImportPlugin*>(TCustomPlugin::CreateForApplication(TDataImportPlugin::StaticClass(), &app));
    reader = static_cast<TDirectSelectionPlugin*>(
        TCustomPlugin::CreateForApplication(TDirectSelectionPlugin::StaticClass(), &app));
  }
  void TearDown() override {
    if (reader) reader->Free();
    if (plugin) plugin->Free();
    app.SetTransport(nullptr);
    if (server) {
      EXPECT_EQ(server->Stop(), 0);
    }
    // The task is a member and would otherwise live until the fixture is destroyed, after the
    // object model has been shut down by Done().
    task.reset();
    GetOMGlobal().Done();
    SetMetaConstructor(nullptr);
    platform::DestroyApplication();
    DoneTableDriverUnit();
  }

  // The text at the path from the object, read on the server.
  std::string Read(uint32_t ido, std::vector<uint32_t> ids) {
    TListDataReader list(true);
    // One number reads an attribute of the object itself. Two numbers go through a reference
    // first: firm, then name gives the name of the firm the good refers to.
    std::unique_ptr<TAtomPath> path = TAtomPath::CreateFromIds(ids, {});
    list.AddTask(new TSingleReaderTask(TAtomDataAddr::CreateForObject(ido).get(), path.get(), 0));
    reader->Request(list);
    const TAtomValue* atom = static_cast<TSingleReaderTask*>(list.GetTask(1))->Result();
    // A missing value and an empty text both come back as an empty string, so a caller cannot tell
    // them apart.
    return atom ? atom->GetText() : std::string();
  }

  TStartup startup;
  // Declared before the constructor that holds a pointer to it, so it is destroyed after it.
  std::unique_ptr<TDeclaration> declaration;
  std::unique_ptr<testing::TTestConstructor> constructor;
  TGoodsModel model;
  TCustomApplication app{nullptr};
  std::unique_ptr<test::TTestServer> server;
  TDataImportPlugin* plugin = nullptr;
  TDirectSelectionPlugin* reader = nullptr;
  std::unique_ptr<TImportDataScheme> task = std::make_unique<TImportDataScheme>();
};

// Runs the task with no UI object, then checks the result by two routes: the import plugin finds
// each object by name, and the selection plugin reads its values.
TEST_F(ImportNetworkTest, TheGoodsTaskStoresTheSameObjectsAsInProcess) {
  ASSERT_NE(plugin->Server(), nullptr);
  testing::TempFolder data;
  TDataImporter importer(*plugin->Server(), nullptr);
  RunGoodsTask(importer, *task, data.Path().string(), model);
  TGoodsRows stored;
  // Looking each good up by its expected name puts the stored rows in the expected order, so the
  // final comparison does not depend on the order in which the server stored them.
  for (const std::vector<std::string>& expected : ExpectedGoods()) {
    const uint32_t ido = importer.FindByKey(model.GoodsIDT, model.GoodsName, 0, expected[0]);
    ASSERT_NE(ido, 0u) << platform::Cp1251ToUtf8(expected[0]);
    stored.push_back({Read(ido, {static_cast<uint32_t>(model.GoodsName)}), Read(ido, {static_cast<uint32_t>(model.GoodsPrice)}),
                      Read(ido, {static_cast<uint32_t>(model.GoodsFirm), static_cast<uint32_t>(model.FirmName)})});
  }
  EXPECT_EQ(stored, ExpectedGoods());
  // Each firm must be found, and under different numbers; two names resolving to one object would
  // mean the rows had been linked to the wrong firm.
  const uint32_t north = importer.FindByKey(model.FirmIDT, model.FirmName, 0, "Север"_cp);
  const uint32_t south = importer.FindByKey(model.FirmIDT, model.FirmName, 0, "Юг"_cp);
  EXPECT_NE(north, 0u);
  EXPECT_NE(south, 0u);
  EXPECT_NE(north, south);
}

// The server half refuses a session whose user is no designer over the network as well.
TEST_F(ImportNetworkTest, AClerksSessionIsRefused) {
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
  auto* clerk = static_cast<TDataImportPlugin*>(TCustomPlugin::CreateForApplication(TDataImportPlugin::StaticClass(), &clerkApp));
  std::string refused;
  try {
    // The key need not exist. If the call were allowed it would return without raising, the text
    // would stay empty and the check below would fail.
    clerk->Server()->FindByKey(model.GoodsIDT, model.GoodsName, 0, "x");
  } catch (const std::exception& e) {
    refused = e.what();
  }
  // The refusal is searched for inside the message, not compared with the whole of it, so text
  // added on the way does not matter.
  EXPECT_NE(refused.find(std::string(kImportNotDesigner)), std::string::npos) << platform::Cp1251ToUtf8(refused);
  clerk->Free();
  clerkApp.SetTransport(nullptr);
}

}  // namespace
}  // namespace kx::import_tests
