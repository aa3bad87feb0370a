// Direct selection against the loopback application server (tools/kxtestserver --dir): the client half
// of the plugin sends its reader over TCP, the server's own instance answers it in the session's seance,
// by the same rules as the local mode (list_reader_test.cpp): values in task order, empty fields for an
// empty address, an object that is not there and a task class the server does not know.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dataparts/list_reader.h"
#include "foundation/class_registry.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_files.h"
#include "platform/codepage.h"
#include "platform/ui/headless.h"
#include "scenario/app_login_plugin.h"
#include "scenario/core_transport.h"
#include "scenario/sc_base.h"
#include "scenario/tests/built_application.h"
#include "scenario/tests/test_server.h"
#include "values/typed_values.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

class TServerUnknownTask : public TSingleReaderTask {
  KX_CLASS(TServerUnknownTask, TSingleReaderTask)
 public:
  using TSingleReaderTask::TSingleReaderTask;
};

std::unique_ptr<TAtomPath> OneStep(int32_t ida) {
  const uint32_t ids[] = {static_cast<uint32_t>(ida)};
  return TAtomPath::CreateFromIds(ids, {});
}

std::string ResultText(TListDataReader& reader, int32_t position) {
  const TAtomValue* atom = static_cast<TSingleReaderTask*>(reader.GetTask(position))->Result();
  return atom ? platform::Cp1251ToUtf8(atom->GetText()) : "<nil>";
}

class ListReaderNetworkTest : public test::BuiltApplicationTest {
 protected:
  void SetUp() override {
    RegisterAtomCellClasses();
    platform::InitHeadlessApplication(200, 200);
    TFileMetaDeclKeeper keeper((Folder() / "Client" / "Update" / "meta" / "MetaClient.xml").string());
    std::unique_ptr<TDeclaration> declaration = keeper.Load();
    ASSERT_NE(declaration, nullptr);
    TType* goods = declaration->Types().FindByName(platform::Utf8ToCp1251("Товар"));
    ASSERT_NE(goods, nullptr);
    TAttr* name = goods->FindAttrByName(platform::Utf8ToCp1251("Название"));
    ASSERT_NE(name, nullptr);
    nameIDA = name->IDA;

    server = std::make_unique<test::TTestServer>("endpoints", std::vector<std::string>{"--dir", Folder().string()});
    ASSERT_TRUE(server->Started());
    auto* transport = new TClientCoreTransport(nullptr);
    app.SetTransport(transport);
    transport->Connect(server->Address());
    transport->Call(kLoginEndpoint, kLoginAuthorize,
                    {TMakerValue(std::string("clerk")), TMakerValue(std::string("clerk-pass")), TMakerValue(int32_t(kBuildStamp))});
    const int32_t ido = transport->GetReply().GetInt(1);
    transport->Call(kLoginEndpoint, kLoginStartSession,
                    {TMakerValue(std::string("clerk")), TMakerValue(std::string("-")), TMakerValue(int32_t{1}), TMakerValue(ido)});
    plugin = static_cast<TDirectSelectionPlugin*>(
        TCustomPlugin::CreateForApplication(TDirectSelectionPlugin::StaticClass(), &app));
  }
  void TearDown() override {
    if (plugin) plugin->Free();
    app.SetTransport(nullptr);
    if (server) {
      EXPECT_EQ(server->Stop(), 0);
    }
    platform::DestroyApplication();
  }

  // The first stored object whose name is `utf8` (the goods --init made), found by one request over
  // the first identifiers.
  uint32_t FindGood(const char* utf8) {
    TListDataReader reader(true);
    for (uint32_t id = 1; id <= 64; ++id)
      reader.AddTask(new TSingleReaderTask(TAtomDataAddr::CreateForObject(id).get(), OneStep(nameIDA).get(), 0));
    plugin->Request(reader);
    for (int32_t i = 1; i <= reader.GetCount(); ++i)
      if (ResultText(reader, i) == utf8) return static_cast<uint32_t>(i);
    return 0;
  }

  TCustomApplication app{nullptr};
  std::unique_ptr<test::TTestServer> server;
  TDirectSelectionPlugin* plugin = nullptr;
  int32_t nameIDA = 0;
};

TEST_F(ListReaderNetworkTest, TheServerAnswersInTaskOrderWithEmptyFieldsWhereTheLocalModeHasThem) {
  const uint32_t pliers = FindGood("Клещи");
  const uint32_t file = FindGood("Напильник");
  ASSERT_NE(pliers, 0u);
  ASSERT_NE(file, 0u);

  TListDataReader reader(true);
  const auto task = [&](uint32_t object) {
    std::unique_ptr<TAtomDataAddr> address = object ? TAtomDataAddr::CreateForObject(object) : nullptr;
    return new TSingleReaderTask(address.get(), OneStep(nameIDA).get(), 0);
  };
  reader.AddTask(task(file));
  reader.AddTask(task(0));
  reader.AddTask(new TServerUnknownTask(TAtomDataAddr::CreateForObject(pliers).get(), OneStep(nameIDA).get(), 0));
  reader.AddTask(task(999999));
  reader.AddTask(task(pliers));
  plugin->Request(reader);
  const std::vector<std::string> expected{"Напильник", "<nil>", "<nil>", "<nil>", "Клещи"};
  for (int32_t i = 1; i <= reader.GetCount(); ++i) EXPECT_EQ(ResultText(reader, i), expected[i - 1]) << i;

  // Another command is not an error for the caller; the connection goes on serving.
  plugin->Connection()->Call(5, {});
  reader.Clear();
  reader.AddTask(task(pliers));
  plugin->Request(reader);
  EXPECT_EQ(ResultText(reader, 1), "Клещи");
}

}  // namespace
}  // namespace kx::testing
