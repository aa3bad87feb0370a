// The data-source command protocol over TCP: the client half in this process, the server group in the
// test peer (tools/kxtestserver) started as a child over a store this test made. The same cases as with
// both halves in one process, as far as the client sees them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "objmodel/om_entities.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/headless.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/distributed_maker.h"
#include "scenario/ds_commands.h"
#include "scenario/om_value.h"
#include "scenario/str_tree.h"
#include "scenario/tests/rvs_model.h"
#include "scenario/tests/test_server.h"
#include "script/runtime/script_values.h"
#include "script/script_system.h"
#include "values/atoms.h"

namespace kx::testing {
namespace {

using namespace std::chrono_literals;

// The server's store: made and closed before the peer opens it.
class TServerStore {
 public:
  TServerStore() {
    TRvsModel made(platform::Utf8ToCp1251(folder.Path().string()), true);
  }
  TempFolder folder;
};

class DSCommandsNetworkTest : public ::testing::Test {
 protected:
  DSCommandsNetworkTest() {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    RegisterOMValueClass();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    store = std::make_unique<TServerStore>();
    model = std::make_unique<TRvsModel>();
    GetOMGlobal().Init(1);
    backend = platform::InitHeadlessApplication(200, 200);
  }
  ~DSCommandsNetworkTest() override {
    client.reset();
    transport.reset();
    if (server && server->Running()) {
      EXPECT_EQ(server->Stop(), 0);
    }
    platform::DestroyApplication();
    GetOMGlobal().Done();
  }
  void Start() {
    server = std::make_unique<test::TTestServer>("endpoints",
                                                 std::vector<std::string>{"--ds-store", store->folder.Path().string()});
    ASSERT_TRUE(server->Started());
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->Connect(server->Address());
    ASSERT_TRUE(transport->IsConnected());
    client = std::make_unique<TDSClGroup>(nullptr);
    client->SetTransport(transport.get());
  }
  TClDataSource* New(TType* type) {
    TClDataSource* ds = client->CreateClientDataSource();
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
    return ds;
  }
  template <class F>
  bool RunUntil(F&& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      platform::Application->HandleMessage();
    }
    return true;
  }
  static uint32_t Id(const TOMDObjAddr* address) {
    return address && address->IsValid() ? address->DataAddr().GetObjectID() : 0;
  }

  std::unique_ptr<TServerStore> store;
  std::unique_ptr<TRvsModel> model;
  platform::THeadlessBackend* backend = nullptr;
  std::unique_ptr<test::TTestServer> server;
  std::unique_ptr<TClientCoreTransport> transport;
  std::unique_ptr<TDSClGroup> client;
};

TEST_F(DSCommandsNetworkTest, GoingToAnObjectAndScriptsOverTheSocket) {
  Start();
  TClDataSource* ds = New(model->d.Client);
  std::unique_ptr<TOMDObjAddr> target = TOMDObjAddr::Create(kClient2);
  ds->GoToObject(target.get());
  EXPECT_EQ(Id(ds->GetCurrentObject()), kClient2);
  EXPECT_EQ(ds->SelectionsReceived(), 1);

  TValueRef two(new TValueAtom(TAtomFloat::CreateValue(2)));
  TValueRef sum(ds->EvaluateScript("$PARAM + 1", two.get()));
  EXPECT_EQ(ValueText(sum.get()), "3");
  TValueRef nothing(ds->EvaluateScript("$PARAM", nullptr));
  EXPECT_EQ(nothing.get(), nullptr);
  EXPECT_NE(MessageOf([&] { TValueRef bad(ds->EvaluateScript("1 / $UNDEFINED_NAME", nullptr)); }), "<nothing raised>");

  std::unique_ptr<TCustomVal> name = ds->ComputeValue(TOMAttrAddr(model->d.Client->IDT, kClientName, 0), 0, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->GetText(), "Иваненко"_cp);
  TStrTreeRead tree;
  tree.SetCell(ds->GetDebugTree());
  ASSERT_EQ(tree.Next(), 0);
  EXPECT_EQ(tree.Name(), "ModifyType");
  EXPECT_FALSE(ds->AskPending());

  // The twin goes with the client data source; the connection goes on.
  delete ds;
  TClDataSource* again = New(model->d.Region);
  EXPECT_EQ(again->GetNumber(), 1);
}

TEST_F(DSCommandsNetworkTest, BadParametersGetClearErrorsAndAFailedPostANotice) {
  Start();
  TClDataSource* ds = New(model->d.Client);
  const std::string endpoint = "TSrvDataSource" + std::to_string(ds->GetNumber());
  auto bad = [](int32_t command, int32_t field) { return Format(kDSCommandBadParam, {command, field}); };
  EXPECT_EQ(MessageOf([&] { transport->Call(endpoint, 10, {5}); }), bad(10, 1));
  EXPECT_EQ(MessageOf([&] { transport->Call(endpoint, 24, {true, 9}); }), bad(24, 2));
  EXPECT_EQ(MessageOf([&] { transport->Call(endpoint, 4, {}); }), kUnknownCommand);
  EXPECT_EQ(MessageOf([&] { transport->Call("SrvDSGroup", kDSGroupCreate, {5000}); }),
            Format(kDSNumberOutOfRange, {5000, kMaxDataSourceNumber}));

  std::vector<std::string> shown;
  const TServerErrorShow saved = SetServerErrorShow(
      [&](std::string_view text, std::string_view) { shown.push_back(std::string(text)); });
  ds->StartReport();
  EXPECT_TRUE(RunUntil([&] { return !shown.empty(); }));
  SetServerErrorShow(saved);
  EXPECT_EQ(shown, std::vector<std::string>{std::string(kUnknownCommand)});
  EXPECT_EQ(ds->QueuedReportAnswers(), 0);

  // A vanished number in a refresh writes nothing.
  TObjMaker params;
  params.Enter(1);
  params.SetInt(1, 33);
  params.Leave();
  transport->Call("SrvDSGroup", kDSGroupRefresh, {&params});
  const TCell* stream = transport->GetReply().FindCell(1);
  EXPECT_EQ(stream ? GetCellDataSize(stream) : 0u, 0u);
}

}  // namespace
}  // namespace kx::testing
