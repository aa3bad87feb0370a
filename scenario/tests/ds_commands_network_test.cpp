// The data-source command protocol over TCP: the client half in this process, the server group in the
// test peer (tools/kxtestserver) started as a child over a store this test made. The same cases as with
// both halves in one process, as far as the client sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells.h"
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
#include "scenario/ds_selection.h"
#include "scenario/srv_data_source.h"
#include "scenario/om_value.h"
#include "scenario/str_tree.h"
#include "scenario/tests/cl_selection_rows.h"
#include "scenario/tests/ds_unit_checks.h"
#include "scenario/tests/rvs_model.h"
#include "scenario/tests/test_server.h"
#include "script_runtime/script_values.h"
#include "script/script_system.h"
#include "values/atoms.h"

namespace kx::testing {
namespace {

using namespace std::chrono_literals;

// The server's store: made and closed before the peer opens it.
class TServerStore {
 public:
  // The model lives only inside the constructor body, so the store is closed again when the
  // constructor returns. The folder member is built before the body runs and its path is ready by
  // then.
  TServerStore() {
    TRvsModel made(platform::Utf8ToCp1251(folder.Path().string()), true);
  }
  TempFolder folder;
};

class DSCommandsNetworkTest : public ::testing::Test, protected ClSelectionRows {
 protected:
  // Everything here is local to the client process; the peer is started later by Start, when its
  // store has already been written and closed.
  DSCommandsNetworkTest() {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    RegisterOMValueClass();
    // The class list belongs to the whole process while the fixture is built anew for each test,
    // so it is started only if an earlier test has not done so.
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    store = std::make_unique<TServerStore>();
    // This model serves the tests only for its types and their ids. What the server stores is read
    // through a connection, not from here.
    model = std::make_unique<TRvsModel>();
    GetOMGlobal().Init(1);
    backend = platform::InitHeadlessApplication(200, 200);
  }
  // The order matters: the group holds a bare pointer to the transport and goes first, then the
  // connection closes, and only then is the peer stopped.
  ~DSCommandsNetworkTest() override {
    client.reset();
    transport.reset();
    // The pointer is null if a test ended before making the server, and a peer that is no longer
    // running is not stopped again.
    if (server && server->Running()) {
      EXPECT_EQ(server->Stop(), 0);
    }
    platform::DestroyApplication();
    GetOMGlobal().Done();
  }
  // Kept out of the constructor because the ASSERT macros need a function returning void. The
  // address is asked for only after the peer is known to have started.
  void Start() {
    server = std::make_unique<test::TTestServer>("endpoints",
                                                 std::vector<std::string>{"--ds-store", store->folder.Path().string()});
    ASSERT_TRUE(server->Started());
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->Connect(server->Address());
    ASSERT_TRUE(transport->IsConnected());
    client = std::make_unique<TDSClGroup>(nullptr);
    // The group borrows the transport, which must outlive it or be detached first.
    client->SetTransport(transport.get());
  }
  // Only the type's id goes into the address, so the local model and the server's store must
  // number their types alike.
  TClDataSource* New(TType* type) {
    TClDataSource* ds = client->CreateClientDataSource();
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
    return ds;
  }
  // Pumps messages until the condition holds or 20 seconds pass. The condition is tested before
  // the clock, so one that already holds returns true without handling a message. The steady clock
  // keeps the limit independent of changes to the system time.
  template <class F>
  bool RunUntil(F&& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      platform::Application->HandleMessage();
    }
    return true;
  }

  // Declared first and so destroyed last: the folder remains until the other members are gone.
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
  // No messages are pumped between the call and this check: the selection has arrived by the time
  // GoToObject returns, and only one was sent.
  EXPECT_EQ(ds->SelectionsReceived(), 1);

  TValueRef two(new TValueAtom(TAtomFloat::CreateValue(2)));
  TValueRef sum(ds->EvaluateScript("$PARAM + 1", two.get()));
  // The parameter 2 plus 1 gives 3, and the whole float is written without a fraction.
  EXPECT_EQ(ValueText(sum.get()), "3");
  TValueRef nothing(ds->EvaluateScript("$PARAM", nullptr));
  // A missing parameter is not an error: the script yields nothing and the caller gets null.
  EXPECT_EQ(nothing.get(), nullptr);
  // MessageOf gives this marker when nothing was thrown, so any other text means that the script's
  // error came back over the socket. Its wording is not fixed here.
  EXPECT_NE(MessageOf([&] { TValueRef bad(ds->EvaluateScript("1 / $UNDEFINED_NAME", nullptr)); }), "<nothing raised>");

  // With null for the object the server takes the current one, which is kClient2 after the move
  // above.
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
  // Number 1 is handed out again after the deletion. The server refuses a number still in use, so
  // this also shows that the old twin is gone.
  EXPECT_EQ(again->GetNumber(), 1);
}

TEST_F(DSCommandsNetworkTest, BadParametersGetClearErrorsAndAFailedPostANotice) {
  Start();
  TClDataSource* ds = New(model->d.Client);
  const std::string endpoint = "TSrvDataSource" + std::to_string(ds->GetNumber());
  // Builds the expected text from the command and the number of the offending field, counted from
  // 1: bad(24, 2) blames the second argument of command 24.
  auto bad = [](int32_t command, int32_t field) { return Format(kDSCommandBadParam, {command, field}); };
  EXPECT_EQ(MessageOf([&] { transport->Call(endpoint, 10, {5}); }), bad(10, 1));
  // The first argument is valid and the second is a position past the master links, of which this
  // data source has none.
  EXPECT_EQ(MessageOf([&] { transport->Call(endpoint, 24, {true, 9}); }), bad(24, 2));
  EXPECT_EQ(MessageOf([&] { transport->Call(endpoint, 4, {}); }), bad(4, 1));
  // Command 16 is not in the table, so it is refused as unknown before its parameters matter.
  EXPECT_EQ(MessageOf([&] { transport->Call(endpoint, 16, {}); }), kUnknownCommand);
  EXPECT_EQ(MessageOf([&] { transport->Call("SrvDSGroup", kDSGroupCreate, {5000}); }),
            Format(kDSNumberOutOfRange, {5000, kMaxDataSourceNumber}));

  std::vector<std::string> shown;
  // The handler is global and captures the local vector by reference, so the saved one must be put
  // back before this test returns.
  const TServerErrorShow saved = SetServerErrorShow(
      [&](std::string_view text, std::string_view) { shown.push_back(std::string(text)); });
  // A post has no reply to carry the error; it comes back later as a message, which is why the
  // loop below has to pump.
  transport->Post(endpoint, 6, {3});  // no master link at 3
  EXPECT_TRUE(RunUntil([&] { return !shown.empty(); }));
  SetServerErrorShow(saved);
  EXPECT_EQ(shown, std::vector<std::string>{bad(6, 1)});

  // A vanished number in a refresh writes nothing.
  TObjMaker params;
  // The numbers sit in a nested record in field 1. Leave must close it before the call, or the
  // record would be sent from the wrong level.
  params.Enter(1);
  params.SetInt(1, 33);
  params.Leave();
  transport->Call("SrvDSGroup", kDSGroupRefresh, {&params});
  const TCell* stream = transport->GetReply().FindCell(1);
  // A reply without the field and one with an empty stream both count as nothing written.
  EXPECT_EQ(stream ? GetCellDataSize(stream) : 0u, 0u);
}

TEST_F(DSCommandsNetworkTest, AnEditIsCommittedAndReadBackInANewSession) {
  Start();
  TClDataSource* ds = New(model->d.Client);
  std::unique_ptr<TOMDObjAddr> target = TOMDObjAddr::Create(kClient3);
  ds->GoToObject(target.get());
  TAttrSelectionContext name(&ds->Contexts(), std::make_unique<TOMAttrAddr>(model->d.Client->IDT, kClientName, 0));
  // Mode 1 edits the current object, as the selection's dmtEdit confirms; the creation tests pass
  // 2.
  ds->BeginModify(1, nullptr, false);
  EXPECT_EQ(ds->Selection().ModifyMode, dmtEdit);
  const std::string raw = DSNetRaw("Сидоров"_cp);
  // The value travels as the raw bytes of the text in a flags cell, not as a string cell.
  TCellPtr cell(MakeFlagsCell(raw.data(), raw.size()));
  ds->SetValueAt(name, cell.get(), false, false);
  // Counted before Apply so that a later increase proves a fresh selection; the current object
  // alone could still be the old answer.
  const int32_t before = ds->SelectionsReceived();
  ds->Apply();
  EXPECT_FALSE(ds->IsModifying());
  ASSERT_GT(ds->SelectionsReceived(), before);
  EXPECT_EQ(Id(ds->GetCurrentObject()), kClient3);

  // Another connection is another session of the server.
  TClientCoreTransport second(nullptr);
  second.Connect(server->Address());
  ASSERT_TRUE(second.IsConnected());
  {
    // The group borrows the second transport and ends with this block, before the connection does
    // and before the raw commands below.
    TDSClGroup group(nullptr);
    group.SetTransport(&second);
    TClDataSource* reader = group.CreateClientDataSource();
    reader->SetClassAddr(std::make_unique<TOMTypeAddr>(model->d.Client->IDT));
    std::unique_ptr<TCustomVal> stored =
        reader->ComputeValue(TOMAttrAddr(model->d.Client->IDT, kClientName, 0), 0, target.get());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetText(), "Сидоров"_cp);
  }

  // Command 9 with apply only drops an empty creation; with keep and apply the new object stays.
  const std::string endpoint = "TSrvDataSource" + std::to_string(ds->GetNumber());
  // Mode 2 starts a creation. The raw call bypasses the client half, so the refresh below is what
  // brings the outcome to it.
  transport->Call(endpoint, 8, {2});
  transport->Call(endpoint, 9, {true});
  ds->RequestRefresh();
  EXPECT_EQ(ds->GetCurrentObject(), nullptr);
  transport->Call(endpoint, 8, {2});
  transport->Call(endpoint, 9, {true, true});
  ds->RequestRefresh();
  ASSERT_NE(ds->GetCurrentObject(), nullptr);
  // A different id shows that the kept object is the new one and not the client that was current
  // before.
  EXPECT_NE(Id(ds->GetCurrentObject()), kClient3);
}

TEST_F(DSCommandsNetworkTest, ACreationADeleteAndAReportInAList) {
  Start();
  TClDataSource* master = New(model->d.Client);
  TClDataSource* orders = New(model->d.Order);
  orders->SetIsList(true);
  // Ten rows leave room for the existing order and the new one in the same window.
  orders->SetWindowSize(10);
  TDSLink* link = orders->CreateLink();
  // The link names its master by number, which is how the server half can find its own twin of
  // that data source.
  link->SetMasterNumber(static_cast<uint32_t>(master->GetNumber()));
  link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(model->d.Client->IDT, kClientOrders, 0));
  // The two references describe one relation from both ends: the client's list of orders and the
  // order's buyer.
  link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(model->d.Order->IDT, kOrderBuyer, 0));
  orders->SetActiveMasterLink(link);
  std::unique_ptr<TOMDObjAddr> first = TOMDObjAddr::Create(kClient1);
  master->GoToObject(first.get());
  orders->RequestRefresh();
  ASSERT_EQ(Rows(orders), std::vector<uint32_t>{kOrder});
  EXPECT_EQ(Id(orders->GetCurrentObject()), kOrder);

  TAttrSelectionContext number(&orders->Contexts(), std::make_unique<TOMAttrAddr>(model->d.Order->IDT, kOrderNumber, 0));
  orders->BeginModify(2, nullptr, false);
  const uint32_t created = Id(orders->GetCurrentObject());  // shown after the current row while it is made
  ASSERT_NE(created, 0u);
  // Zero would mean no object at all, and kOrder that the list still stands on the old row.
  ASSERT_NE(created, kOrder);
  const std::string raw = DSNetRaw("N2");
  TCellPtr cell(MakeFlagsCell(raw.data(), raw.size()));
  orders->SetValueAt(number, cell.get(), false, false);
  const int32_t beforeApply = orders->SelectionsReceived();
  orders->Apply();
  EXPECT_FALSE(orders->IsModifying());
  // The refreshed selection holds the new order, current, with its value.
  ASSERT_GT(orders->SelectionsReceived(), beforeApply);
  EXPECT_EQ(Rows(orders), (std::vector<uint32_t>{kOrder, created}));
  EXPECT_EQ(Id(orders->GetCurrentObject()), created);
  EXPECT_EQ(RowText(orders, number, 1), "N2");

  // The report: one row per order, then the end.
  orders->SetReportWaitTime(20000);
  orders->StartReport();
  std::vector<uint32_t> reported;
  // Each successful step makes the reported order current. Two orders take three steps: two that
  // take a row and one that finds the end. Any other state also leaves the loop, so the check
  // after it tells a normal end from a failure.
  for (;;) {
    orders->ReportStep();
    if (orders->ReportState() != kReportTook) break;
    reported.push_back(Id(orders->GetCurrentObject()));
  }
  EXPECT_EQ(orders->ReportState(), kReportEmpty);
  EXPECT_EQ(reported, (std::vector<uint32_t>{kOrder, created}));

  // The delete: the refreshed selection lacks the order; the one left is current.
  orders->RequestRefresh();
  // DeleteCurrent removes whatever is current, so the test stops here unless that is the new
  // order; otherwise it would delete kOrder.
  ASSERT_EQ(Id(orders->GetCurrentObject()), created);
  const int32_t received = orders->SelectionsReceived();
  orders->DeleteCurrent();
  ASSERT_GT(orders->SelectionsReceived(), received);
  EXPECT_EQ(Rows(orders), std::vector<uint32_t>{kOrder});
  EXPECT_EQ(Id(orders->GetCurrentObject()), kOrder);
}

TEST_F(DSCommandsNetworkTest, ScriptsOfTheDSUnitActOnTheirDataSourceOverTheSocket) {
  Start();
  TClDataSource* ds = New(model->d.Client);
  std::unique_ptr<TOMDObjAddr> target = TOMDObjAddr::Create(kClient2);
  ds->GoToObject(target.get());
  // The id must match the object the data source was just moved to. The same helpers serve the
  // test with both halves in one process.
  CheckScriptExecThroughTheTwin(ds, kClient2);
  CheckUpdateCloseAndApply(ds);
}

}  // namespace
}  // namespace kx::testing
