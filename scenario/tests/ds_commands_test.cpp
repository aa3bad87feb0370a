// The data-source command protocol with both halves in one process (the client core transport in local
// mode) over the selector's stored model: the server group's commands and refresh stream, the
// dispatcher's checks (parameters from the peer, the close mark, the slaves applied first, message 14
// for a failed post, sessions left open) and the client half's commands that the server answers.
#include "scenario/ds_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/session_context.h"
#include "engine/tests/engine_equalities.h"
#include "foundation/cell_streams.h"
#include "foundation/cells.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "objmodel/obj_headers.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "platform/clock.h"
#include "platform/tests/error_text.h"
#include "platform/ui/headless.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/distributed_maker.h"
#include "scenario/om_value.h"
#include "scenario/sc_seance.h"
#include "scenario/srv_data_source.h"
#include "scenario/str_tree.h"
#include "scenario/tests/cl_selection_rows.h"
#include "scenario/tests/ds_unit_checks.h"
#include "scenario/tests/rvs_model.h"
#include "scenario/tests/transport_pair.h"
#include "script_runtime/script_values.h"
#include "script/script_system.h"
#include "values/atoms.h"

namespace kx::testing {
namespace {

class DSCommandsTest : public ::testing::Test, protected ClSelectionRows {
 protected:
  DSCommandsTest() {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    RegisterOMValueClass();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    platform::SetClock(&clock);
    GetOMGlobal().Init(1);
    backend = platform::InitHeadlessApplication(200, 200);
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->SetLocal(true);
    server = std::make_unique<TDSSrvGroup>(nullptr);
    BindEngineEqualities();
    server->SetSeance(&seance);
    server->SetTransport(transport.get());
    client = std::make_unique<TDSClGroup>(nullptr);
    client->SetTransport(transport.get());
  }
  ~DSCommandsTest() override {
    client.reset();
    server.reset();
    transport.reset();
    platform::DestroyApplication();
    GetOMGlobal().Done();
    platform::SetClock(nullptr);
  }

  // A client data source of the class with its twin.
  TClDataSource* New(TType* type, bool list = false) {
    TClDataSource* ds = client->CreateClientDataSource();
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
    ds->SetIsList(list);
    platform::Application->ProcessMessages();  // the state record reaches the twin
    return ds;
  }
  TSrvDataSource* Twin(TClDataSource* ds) { return dynamic_cast<TSrvDataSource*>(server->GetDataSource(ds->GetNumber())); }
  std::string Endpoint(TClDataSource* ds) { return "TSrvDataSource" + std::to_string(ds->GetNumber()); }
  // A raw call to the twin of ds; the error text, empty when none.
  std::string CallTwin(TClDataSource* ds, int32_t command, const TTransportArgs& args) {
    return MessageOf([&] { transport->Call(Endpoint(ds), command, args); });
  }
  static PCell Addr(const TOMAddr& address) { return TCustomValue::SaveToCell(&address); }
  std::string StoredName(uint32_t ido) {  // read in a session of its own
    std::string name;
    m.Read([&] { name = ReadAttrText(*TRvsModel::View(ido), kClientName, 0); });
    return name;
  }
  // The client's orders as a list under a client data source at kClient1.
  std::pair<TClDataSource*, TClDataSource*> ClientAndOrders() {
    TClDataSource* master = New(m.d.Client);
    TClDataSource* orders = New(m.d.Order, true);
    TDSLink* link = orders->CreateLink();
    link->SetMaster(master);
    platform::Application->ProcessMessages();
    TDSLink* twinLink = Twin(orders)->MasterLinks().Get(0);
    twinLink->SetMaster(Twin(master));
    twinLink->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientOrders, 0));
    twinLink->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderBuyer, 0));
    Twin(orders)->SetActiveMasterLink(twinLink);
    std::unique_ptr<TOMDObjAddr> first = TOMDObjAddr::Create(kClient1);
    master->GoToObject(first.get());
    orders->RequestRefresh();
    return {master, orders};
  }

  platform::TFixedClock clock{{2026, 12, 14, 10, 0, 0}};
  TRvsModel m;
  TSCSeance seance{*m.engine, 0};
  platform::THeadlessBackend* backend = nullptr;
  std::unique_ptr<TClientCoreTransport> transport;
  std::unique_ptr<TDSSrvGroup> server;
  std::unique_ptr<TDSClGroup> client;
};

TEST_F(DSCommandsTest, TwinsAreMadeAndFreedByTheGroupCommands) {
  TClDataSource* ds = New(m.d.Client);
  TSrvDataSource* twin = Twin(ds);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->GetClassType(), ds->GetClassType());  // the state record travelled
  EXPECT_EQ(MessageOf([&] { transport->Call("SrvDSGroup", kDSGroupCreate, {ds->GetNumber()}); }), kDSNumberTaken);
  delete ds;
  EXPECT_EQ(server->GetDataSource(1), nullptr);
  // 101 for a number without a data source does nothing.
  EXPECT_EQ(MessageOf([&] { transport->Call("SrvDSGroup", kDSGroupFree, {77}); }), "<nothing raised>");
}

TEST_F(DSCommandsTest, GoingToAnObjectRefreshesTheSelectionEndToEnd) {
  TClDataSource* ds = New(m.d.Client);
  std::unique_ptr<TOMDObjAddr> target = TOMDObjAddr::Create(kClient2);
  ds->GoToObject(target.get());
  EXPECT_EQ(Id(Twin(ds)->GetCurrentAddr()), kClient2);
  EXPECT_EQ(Id(ds->GetCurrentObject()), kClient2);
  EXPECT_EQ(ds->SelectionsReceived(), 1);
  EXPECT_EQ(ThreadContext, nullptr);

  // 27 remembers the object for the next selection, which shows it in its current row.
  std::unique_ptr<TOMDObjAddr> inserted = TOMDObjAddr::Create(kClient3);
  ds->SetObjectAddr(inserted.get());
  EXPECT_EQ(Twin(ds)->InsertedObject(), nullptr);
  EXPECT_EQ(Id(ds->GetCurrentObject()), kClient3);
  EXPECT_FALSE(ds->AskPending());
}

TEST_F(DSCommandsTest, VariablesSetOnEitherSideReachTheOther) {
  auto own = std::make_unique<TOMLocalVar>();
  own->Name = "Фильтр"_cp;
  own->VarType = GetOMGlobal().GetType(kIdtString);
  GetOMGlobal().AddVar(std::move(own));
  const TOMVarAddr address(GetOMGlobal().GetVarCount());
  TClDataSource* ds = New(m.d.Client);
  ds->Vars().Add(std::make_unique<TOMVarAddr>(address));
  SetValString(&ds->Vars().GetValue(address).GetValue(), "с клиента"_cp);
  ds->Vars().Changed(address);
  ds->RequestRefresh();  // the state goes to the twin before the refresh
  TSrvDataSource* twin = Twin(ds);
  ASSERT_TRUE(twin->Vars().Contains(address));
  EXPECT_EQ(GetValString(&twin->Vars().GetValue(address).GetValue(), ""), std::string("с клиента"_cp));

  SetValString(&twin->Vars().GetValue(address).GetValue(), "с сервера"_cp);
  twin->Vars().Changed(address);
  twin->Vars().Flush();
  platform::Application->ProcessMessages();
  EXPECT_EQ(GetValString(&ds->Vars().GetValue(address).GetValue(), ""), std::string("с сервера"_cp));
}

TEST_F(DSCommandsTest, RefreshStreamAnswersMastersFirstAndThoseMarkedMeanwhile) {
  TClDataSource* master = New(m.d.Client);
  TClDataSource* slave = New(m.d.Order, true);
  TClDataSource* other = New(m.d.Region);
  TDSLink* link = slave->CreateLink();
  link->SetMaster(master);
  platform::Application->ProcessMessages();
  ASSERT_EQ(Twin(slave)->MasterLinks().GetCount(), 1);
  TDSLink* twinLink = Twin(slave)->MasterLinks().Get(0);
  twinLink->SetMaster(Twin(master));
  twinLink->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientOrders, 0));
  twinLink->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderBuyer, 0));
  Twin(slave)->SetActiveMasterLink(twinLink);
  std::unique_ptr<TOMDObjAddr> first = TOMDObjAddr::Create(kClient1);
  master->GoToObject(first.get());
  const int32_t masterBefore = master->SelectionsReceived();
  const int32_t slaveBefore = slave->SelectionsReceived();

  // Listed slave first, answered master first; the other one is not asked for.
  client->RefreshSelections({slave, master}, false, false);
  EXPECT_EQ(master->SelectionsReceived(), masterBefore + 1);
  EXPECT_EQ(slave->SelectionsReceived(), slaveBefore + 1);
  EXPECT_LT(master->Selection().SequenceNumber, slave->Selection().SequenceNumber);
  EXPECT_EQ(other->SelectionsReceived(), 0);
  EXPECT_EQ(Id(slave->GetCurrentObject()), kOrder);  // the real selection: the client's order

  // Moving the master marks its slave while the master's selection is built: it joins the same answer.
  std::unique_ptr<TOMDObjAddr> second = TOMDObjAddr::Create(kClient2);
  master->GoToObject(second.get());
  EXPECT_EQ(slave->SelectionsReceived(), slaveBefore + 2);
  EXPECT_FALSE(server->IsMarkedForRefresh(Twin(slave)));
}

TEST_F(DSCommandsTest, ADataSourceMarkedAgainDuringItsOwnAnswerWaitsForTheNextRefresh) {
  // Client 201 has an order, but its orders sorted by number were never built: opening that list while
  // the selection is built queues the sorting and marks the data source again.
  m.Modify([&] { TRvsModel::AddToList(*TRvsModel::View(kClient2), kClientOrders, kOrder); });
  TClDataSource* master = New(m.d.Client);
  TClDataSource* orders = New(m.d.Order, true);
  TDSLink* link = orders->CreateLink();
  link->SetMaster(master);
  orders->SetSortingAttr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderNumber, 0));
  platform::Application->ProcessMessages();
  TDSLink* twinLink = Twin(orders)->MasterLinks().Get(0);
  twinLink->SetMaster(Twin(master));
  twinLink->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientOrders, 0));
  Twin(orders)->SetActiveMasterLink(twinLink);
  std::unique_ptr<TOMDObjAddr> second = TOMDObjAddr::Create(kClient2);
  master->GoToObject(second.get());
  // The slave joined its master's answer once, and stays marked instead of being answered again.
  EXPECT_EQ(orders->SelectionsReceived(), 1);
  EXPECT_TRUE(server->IsMarkedForRefresh(Twin(orders)));
  EXPECT_EQ(Twin(orders)->RecalcQueueCount(), 1);
  ASSERT_NE(Twin(orders)->ListAttr(), nullptr);
  EXPECT_EQ(Twin(orders)->ListAttr()->IDA, kClientOrdersByNumber);
  // The next refresh answers it once more. This model has no functional that builds a sorting list, so
  // the queue runs, the list stays unbuilt and marks the data source again: still one answer a call.
  client->RefreshSelections({orders}, false, false);
  EXPECT_EQ(orders->SelectionsReceived(), 2);
  EXPECT_TRUE(server->IsMarkedForRefresh(Twin(orders)));
  EXPECT_EQ(Twin(orders)->RecalcQueueCount(), 1);
  EXPECT_EQ(ThreadContext, nullptr);
}

TEST_F(DSCommandsTest, RefreshStreamWritesNothingForAVanishedNumberOrAMissingSelection) {
  TClDataSource* ds = New(m.d.Client);
  auto refresh = [&](std::initializer_list<int32_t> numbers) {
    TObjMaker params;
    params.Enter(1);
    uint32_t field = 0;
    for (int32_t n : numbers) params.SetInt(++field, n);
    params.Leave();
    transport->Call("SrvDSGroup", kDSGroupRefresh, {&params});
    const TCell* cell = transport->GetReply().FindCell(1);
    return cell ? GetCellDataSize(cell) : 0u;
  };
  EXPECT_EQ(refresh({55, -3, 0}), 0u);
  Twin(ds)->Suspend();  // the builder writes no selection for a suspended data source
  EXPECT_EQ(refresh({ds->GetNumber()}), 0u);
  Twin(ds)->Resume();
  EXPECT_GT(refresh({ds->GetNumber()}), 4u);
}

TEST_F(DSCommandsTest, ParametersFromThePeerAreCheckedWithAClearError) {
  TClDataSource* ds = New(m.d.Client);
  const TOMAttrAddr name(m.d.Client->IDT, kClientName, 0);
  const std::string taken = Format(kDSNumberOutOfRange, {5000, kMaxDataSourceNumber});
  struct TCase {
    const char* what;
    int32_t command;
    std::function<TTransportArgs()> args;
    std::string error;
  };
  auto bad = [](int32_t command, int32_t field) { return Format(kDSCommandBadParam, {command, field}); };
  const std::vector<TCase> cases = {
      {"10 without its address", 10, [] { return TTransportArgs{}; }, bad(10, 1)},
      {"10 with an integer", 10, [] { return TTransportArgs{5}; }, bad(10, 1)},
      {"10 with an attribute address", 10, [&] { return TTransportArgs{Addr(name)}; }, bad(10, 1)},
      {"13 with a number for text", 13, [&] { return TTransportArgs{Addr(name), 4}; }, bad(13, 2)},
      {"22 without its element", 22, [&] { return TTransportArgs{Addr(name)}; }, bad(22, 2)},
      {"24 past the master links", 24, [] { return TTransportArgs{true, 7}; }, bad(24, 2)},
      {"24 with a negative position", 24, [] { return TTransportArgs{true, -1}; }, bad(24, 2)},
      {"26 without text", 26, [] { return TTransportArgs{}; }, bad(26, 1)},
      {"26 with a damaged value", 26, [] { return TTransportArgs{"1", MakeStrCell("x")}; }, ""},
      {"4 with a context number past the list", 4, [] { return TTransportArgs{9, nullptr, true, false}; }, bad(4, 1)},
      {"4 with a negative context number", 4, [] { return TTransportArgs{-2}; }, bad(4, 1)},
      {"7 with an unknown kind", 7, [] { return TTransportArgs{4, 1, false}; }, bad(7, 1)},
      {"7 without its amount", 7, [] { return TTransportArgs{0}; }, bad(7, 2)},
      {"8 with an unknown mode", 8, [] { return TTransportArgs{0}; }, bad(8, 1)},
      {"8 with a number for the type", 8, [] { return TTransportArgs{2, 5}; }, bad(8, 2)},
      {"9 without apply", 9, [] { return TTransportArgs{}; }, bad(9, 1)},
      {"15 with a damaged value record", 15, [&] { return TTransportArgs{Addr(name), MakeStrCell("x"), false, 0}; }, bad(15, 2)},
      {"15 without its element", 15, [&] { return TTransportArgs{Addr(name), nullptr, false}; }, bad(15, 4)},
      {"18 without its attribute", 18, [] { return TTransportArgs{}; }, bad(18, 1)},
      {"19 with an unknown kind", 19, [&] { return TTransportArgs{3, Addr(name)}; }, bad(19, 1)},
      {"28 with an attribute for the object", 28, [&] { return TTransportArgs{Addr(name), Addr(name), nullptr, 0}; }, bad(28, 1)},
      {"a command the table does not hold", 16, [] { return TTransportArgs{1}; }, std::string(kUnknownCommand)},
      {"a command number out of any table", 1000000, [] { return TTransportArgs{}; }, std::string(kUnknownCommand)},
  };
  for (const TCase& c : cases) {
    const std::string error = CallTwin(ds, c.command, c.args());
    if (c.error.empty())
      EXPECT_NE(error, "<nothing raised>") << c.what;
    else
      EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(ThreadContext, nullptr) << c.what;
  }
  // The group's numbers: out of range and of the wrong type; 102 with no record of numbers.
  EXPECT_EQ(MessageOf([&] { transport->Call("SrvDSGroup", kDSGroupCreate, {5000}); }), taken);
  EXPECT_EQ(MessageOf([&] { transport->Call("SrvDSGroup", kDSGroupCreate, {"1"}); }), bad(100, 1));
  EXPECT_EQ(MessageOf([&] { transport->Call("SrvDSGroup", kDSGroupFree, {}); }), bad(101, 1));
  EXPECT_EQ(MessageOf([&] { transport->Call("SrvDSGroup", kDSGroupRefresh, {7}); }), bad(102, 1));
  EXPECT_EQ(MessageOf([&] { transport->Call("SrvDSGroup", 103, {}); }), kUnknownCommand);
  EXPECT_EQ(server->GetCount(), 1);
}

TEST_F(DSCommandsTest, AFailedPostComesBackOnceAsMessage14) {
  TClDataSource* ds = New(m.d.Client);
  int32_t notices = 0;
  std::string text;
  transport->UnregisterHandler("TClDataSource" + std::to_string(ds->GetNumber()));
  transport->RegisterHandler("TClDataSource" + std::to_string(ds->GetNumber()),
                             [&](int32_t command, TObjMaker& request, TObjMaker*) {
                               if (command == kDSMsgPostError) ++notices, text = request.GetStr(1);
                             });
  transport->Post(Endpoint(ds), 6, {3});  // no master link at 3
  transport->Post(Endpoint(ds), 3, {});   // no such command
  platform::Application->ProcessMessages();
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(text, kUnknownCommand);
}

TEST_F(DSCommandsTest, AFailedPostIsShownAsAServerNotice) {
  TClDataSource* ds = New(m.d.Client);
  std::vector<std::string> shown;
  const TServerErrorShow saved = SetServerErrorShow(
      [&](std::string_view text, std::string_view caption) { shown.push_back(std::string(caption) + std::string(text)); });
  server->SetSeance(nullptr);  // the report cannot read: it fails before its first row
  ds->StartReport();
  platform::Application->ProcessMessages();
  server->SetSeance(&seance);
  SetServerErrorShow(saved);
  EXPECT_EQ(shown, std::vector<std::string>{std::string(kServerErrorCaption) + std::string(kSrvDSNoSeance)});
  EXPECT_EQ(ds->QueuedReportAnswers(), 0);  // no report rows after the failure
}

TEST_F(DSCommandsTest, ASessionLeftOpenIsLoggedAndClosedExceptAfterCommand5) {
  test::TLogCapture log;
  TClDataSource* ds = New(m.d.Client);
  TSrvDataSource* twin = Twin(ds);
  TObjMaker none;
  m.engine->BeginRead(0);
  DispatchDSCommand(*twin, 5, none, nullptr);
  EXPECT_NE(ThreadContext, nullptr);
  EXPECT_FALSE(test::TLogCapture::Has(kServerDSChannel, kSessionLeftOpen));
  TObjMaker reply;
  DispatchDSCommand(*twin, 12, none, &reply);
  EXPECT_EQ(ThreadContext, nullptr);
  EXPECT_TRUE(test::TLogCapture::Has(kServerDSChannel, kSessionLeftOpen));
  EXPECT_TRUE(test::TLogCapture::Has(kServerDSChannel, "ProcessQuery Command=12"));
  // Also after a failing command.
  m.engine->BeginRead(0);
  EXPECT_EQ(MessageOf([&] { DispatchDSCommand(*twin, 10, none, &reply); }), Format(kDSCommandBadParam, {10, 1}));
  EXPECT_EQ(ThreadContext, nullptr);
}

TEST_F(DSCommandsTest, SlavesApplyBeforeTheCommandsThatNeedItAndTheCloseMarkSuspends) {
  TClDataSource* master = New(m.d.Client);
  TClDataSource* slave = New(m.d.Order);
  TClDataSource* leaf = New(m.d.Order);
  TDSLink* l1 = Twin(slave)->CreateLink();
  l1->SetMaster(Twin(master));
  TDSLink* l2 = Twin(leaf)->CreateLink();
  l2->SetMaster(Twin(slave));
  Twin(slave)->SetModifyState(dmtEdit, TOMDObjAddr::Create(kOrder));
  Twin(leaf)->SetModifyState(dmtEdit, TOMDObjAddr::Create(kOrder));
  TObjMaker none;
  TObjMaker reply;
  DispatchDSCommand(*Twin(master), 12, none, &reply);  // no slaves applied for 12
  EXPECT_EQ(Twin(slave)->GetModifyType(), dmtEdit);
  master->SetCloseMark(true);
  platform::Application->ProcessMessages();
  std::unique_ptr<TOMDObjAddr> target = TOMDObjAddr::Create(kClient1);
  master->GoToObject(target.get());
  // The slave and its own slave are applied; the close mark held only for the command.
  EXPECT_EQ(Twin(slave)->GetModifyType(), dmtNone);
  EXPECT_EQ(Twin(leaf)->GetModifyType(), dmtNone);
  EXPECT_EQ(Twin(master)->SuspendCount(), 0);
  EXPECT_EQ(Twin(slave)->SuspendCount(), 0);
}

TEST_F(DSCommandsTest, MasterObjectOfALinkIsSetOnlyForTheMasterList) {
  TClDataSource* master = New(m.d.Client);
  TClDataSource* slave = New(m.d.Order, true);
  TDSLink* link = slave->CreateLink();
  link->SetMaster(master);
  platform::Application->ProcessMessages();
  TDSLink* twinLink = Twin(slave)->MasterLinks().Get(0);
  std::unique_ptr<TOMDObjAddr> object = TOMDObjAddr::Create(kClient2);
  EXPECT_EQ(CallTwin(slave, 24, {false, 0, Addr(*object)}), "<nothing raised>");
  EXPECT_EQ(twinLink->GetMasterObject(), nullptr);
  slave->SetLinkMaster(link, object.get());
  ASSERT_NE(twinLink->GetMasterObject(), nullptr);
  EXPECT_EQ(Id(twinLink->GetMasterObject()), kClient2);

  // Removing the link removes its twin.
  slave->RemoveLink(link);
  platform::Application->ProcessMessages();
  EXPECT_EQ(Twin(slave)->MasterLinks().GetCount(), 0);
}

TEST_F(DSCommandsTest, ScriptsValuesSearchAndDebugTreeThroughTheClient) {
  TClDataSource* clients = New(m.d.Client);
  std::unique_ptr<TOMDObjAddr> first = TOMDObjAddr::Create(kClient1);
  clients->GoToObject(first.get());

  // 26: an atom, a list, nothing, an error.
  TValueRef two(new TValueAtom(TAtomFloat::CreateValue(2)));
  TValueRef sum(clients->EvaluateScript("$PARAM + 1", two.get()));
  EXPECT_EQ(ValueText(sum.get()), "3");
  TValueRef list(new TValueListSimple());
  static_cast<TValueListSimple*>(list.get())->Add(new TValueAtom(TAtomFloat::CreateValue(5)));
  TValueRef same(clients->EvaluateScript("$PARAM", list.get()));
  ASSERT_NE(dynamic_cast<TValueListSimple*>(same.get()), nullptr);
  EXPECT_EQ(static_cast<TValueListSimple*>(same.get())->GetCount(), 1);
  TValueRef nothing(clients->EvaluateScript("$PARAM", nullptr));
  EXPECT_EQ(nothing.get(), nullptr);
  // A script error (not one of the system's errors) reaches the caller as it is.
  EXPECT_THROW(TValueRef bad(clients->EvaluateScript("1 / $UNDEFINED_NAME", nullptr)), std::exception);
  EXPECT_EQ(ThreadContext, nullptr);

  // 22: the value of the current object's attribute.
  std::unique_ptr<TCustomVal> value = clients->ComputeValue(TOMAttrAddr(m.d.Client->IDT, kClientName, 0), 0, nullptr);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetText(), "Иванов"_cp);
  // Of another object named by the call.
  std::unique_ptr<TCustomVal> other =
      clients->ComputeValue(TOMAttrAddr(m.d.Client->IDT, kClientName, 0), 0, TOMDObjAddr::Create(kVip).get());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->GetText(), "Smith");

  // 23: the debug tree.
  TStrTreeRead tree;
  tree.SetCell(clients->GetDebugTree());
  ASSERT_EQ(tree.Next(), 0);
  EXPECT_EQ(tree.Name() + "=" + tree.Value(), "ModifyType=dmtNone");

  // 13: search in the client's orders.
  TClDataSource* orders = New(m.d.Order, true);
  TDSLink* link = orders->CreateLink();
  link->SetMaster(clients);
  platform::Application->ProcessMessages();
  TDSLink* twinLink = Twin(orders)->MasterLinks().Get(0);
  twinLink->SetMaster(Twin(clients));
  twinLink->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientOrders, 0));
  twinLink->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderBuyer, 0));
  Twin(orders)->SetActiveMasterLink(twinLink);
  EXPECT_TRUE(orders->CheckText(TOMAttrAddr(m.d.Order->IDT, kOrderNumber, 0), "N1"));
  EXPECT_EQ(Id(Twin(orders)->GetCurrentAddr()), kOrder);
  EXPECT_EQ(Id(orders->GetCurrentObject()), kOrder);
}

TEST_F(DSCommandsTest, AnEditIsCommittedAndTheRefreshedSelectionShowsIt) {
  TClDataSource* ds = New(m.d.Client);
  std::unique_ptr<TOMDObjAddr> target = TOMDObjAddr::Create(kClient3);
  ds->GoToObject(target.get());
  TAttrSelectionContext name(&ds->Contexts(), std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientName, 0));
  ds->BeginModify(1, nullptr, false);
  EXPECT_EQ(Twin(ds)->GetModifyType(), dmtEdit);
  EXPECT_EQ(ds->GetModifyMode(), 1);
  EXPECT_EQ(ds->Selection().ModifyMode, dmtEdit);  // the selection after 8 tells the mode
  TAtomString text("Сидоров"_cp);
  const std::string raw(static_cast<const char*>(TAtomValue::GetDataPtr(&text)),
                        static_cast<size_t>(TAtomValue::GetDataSize(&text)));
  TCellPtr cell(MakeFlagsCell(raw.data(), raw.size()));
  ds->SetValueAt(name, cell.get(), false, false);
  EXPECT_TRUE(ds->IsModified());
  const int32_t before = ds->SelectionsReceived();
  ds->Apply();
  EXPECT_EQ(Twin(ds)->GetModifyType(), dmtNone);
  EXPECT_FALSE(ds->IsModifying());
  EXPECT_EQ(StoredName(kClient3), "Сидоров"_cp);
  ASSERT_GT(ds->SelectionsReceived(), before);
  EXPECT_EQ(Id(ds->GetCurrentObject()), kClient3);
  EXPECT_EQ(ThreadContext, nullptr);

  // Writing outside a modification is refused unless allowed; the other values' commands.
  EXPECT_EQ(MessageOf([&] { ds->SetValueAt(name, cell.get(), false, false); }), kSrvDSModifyInactive);
  const TOMAttrAddr nameAttr(m.d.Client->IDT, kClientName, 0);
  TAtomString other("Другой"_cp);
  TCellPtr record(WriteAtomValueToRecord(&other));
  ds->SetObjectAttr(*TOMDObjAddr::Create(kClient2), nameAttr, record.get(), 0);
  EXPECT_EQ(StoredName(kClient2), "Другой"_cp);
  EXPECT_EQ(StoredName(kClient3), "Сидоров"_cp);
  ds->ClearValue(nameAttr);
  EXPECT_EQ(StoredName(kClient3), "");
  // 17 names the required attribute left empty in the current object, or nothing.
  EXPECT_EQ(ds->CheckRequired(), nullptr);
  auto options = std::make_unique<TDSAttrOptions>();
  options->SetClass(Twin(ds)->GetClassType());
  auto option = std::make_unique<TDSAttrOption>(std::make_unique<TOMAttrAddr>(nameAttr));
  option->SetFirstFlag(true);
  options->Add(std::move(option));
  Twin(ds)->SetAttrOptions(std::move(options));
  TAttrSelectionContext twinName(&Twin(ds)->Contexts(), std::make_unique<TOMAttrAddr>(nameAttr));
  const std::unique_ptr<TOMAttrAddr> empty = ds->CheckRequired();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->IDA, kClientName);
}

TEST_F(DSCommandsTest, ACreationAndADeleteInAListShowInTheRefreshedSelection) {
  auto [master, orders] = ClientAndOrders();
  orders->SetWindowSize(10);
  orders->RequestRefresh();
  ASSERT_EQ(Rows(orders), std::vector<uint32_t>{kOrder});
  TAttrSelectionContext number(&orders->Contexts(), std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderNumber, 0));
  orders->BeginModify(2, nullptr, false);
  const uint32_t created = Id(Twin(orders)->ModifyObject());
  ASSERT_NE(created, 0u);
  EXPECT_EQ(Id(orders->GetCurrentObject()), created);  // shown after the current row while it is made
  TAtomString text("N2");
  TCellPtr cell(MakeFlagsCell(TAtomValue::GetDataPtr(&text), static_cast<size_t>(TAtomValue::GetDataSize(&text))));
  orders->SetValueAt(number, cell.get(), false, false);
  const int32_t beforeApply = orders->SelectionsReceived();
  orders->Apply();
  EXPECT_FALSE(orders->IsModifying());
  EXPECT_EQ(Twin(orders)->UnconfirmedNew(), nullptr);  // confirmed by its value
  std::string stored;
  m.Read([&] { stored = ReadAttrText(*TRvsModel::View(created), kOrderNumber, 0); });
  EXPECT_EQ(stored, "N2");
  // The refreshed selection holds the new order, current, with its value.
  ASSERT_GT(orders->SelectionsReceived(), beforeApply);
  EXPECT_EQ(Rows(orders), (std::vector<uint32_t>{kOrder, created}));
  EXPECT_EQ(Id(orders->GetCurrentObject()), created);
  EXPECT_EQ(RowText(orders, number, 1), "N2");

  // The delete: stored as deleted, and the refreshed selection lacks the order; the one left is current.
  const int32_t beforeDelete = orders->SelectionsReceived();
  orders->DeleteCurrent();
  bool deleted = false;
  m.Read([&] { deleted = TRvsModel::View(created)->IsDeleted(); });
  EXPECT_TRUE(deleted);
  ASSERT_GT(orders->SelectionsReceived(), beforeDelete);
  EXPECT_EQ(Rows(orders), std::vector<uint32_t>{kOrder});
  EXPECT_EQ(Id(orders->GetCurrentObject()), kOrder);
  EXPECT_EQ(ThreadContext, nullptr);
}

TEST_F(DSCommandsTest, ARowTupleIsReadLocallyAndADamagedOneIsRefusedClearly) {
  auto [master, orders] = ClientAndOrders();
  TAttrSelectionContext number(&orders->Contexts(), std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderNumber, 0));
  orders->RequestRefresh();
  ASSERT_EQ(Rows(orders), std::vector<uint32_t>{kOrder});
  EXPECT_EQ(RowText(orders, number, 0), "N1");
  // Tuples that came damaged: a cell that is no container, and a container cut short.
  TCellPtr good(CloneCell(orders->Selection().GetRow(0).Main().GetData()));
  ASSERT_NE(good, nullptr);
  const std::string bytes(reinterpret_cast<const char*>(good.get()), GetCellSize(good.get()));
  for (PCell damaged : {MakeStrCell("x"), MakeFlagsCell(bytes.data() + 4, bytes.size() / 2)}) {
    orders->Selection().GetRow(0).Main().SetData(damaged);
    const std::string error = MessageOf([&] { RowText(orders, number, 0); });
    EXPECT_EQ(error.rfind(std::string(kObjectDamaged), 0), 0u) << error;
  }
}

TEST_F(DSCommandsTest, EndingWithApplyOnlyDropsAnEmptyCreationAndKeepHoldsIt) {
  TClDataSource* ds = New(m.d.Client);
  const std::string ended = CallTwin(ds, 8, {2});  // a creation in a single object, no value set
  ASSERT_EQ(ended, "<nothing raised>");
  const uint32_t dropped = Id(Twin(ds)->ModifyObject());
  ASSERT_NE(dropped, 0u);
  EXPECT_EQ(CallTwin(ds, 9, {true}), "<nothing raised>");  // keep absent: as false
  EXPECT_EQ(Twin(ds)->GetModifyType(), dmtNone);
  EXPECT_EQ(Id(Twin(ds)->GetCurrentAddr()), 0u);
  ASSERT_EQ(CallTwin(ds, 8, {2}), "<nothing raised>");
  const uint32_t kept = Id(Twin(ds)->ModifyObject());
  EXPECT_EQ(CallTwin(ds, 9, {true, true}), "<nothing raised>");
  EXPECT_EQ(Id(Twin(ds)->GetCurrentAddr()), kept);
  EXPECT_EQ(CallTwin(ds, 9, {true}), std::string(kSrvDSNoModify));
}

TEST_F(DSCommandsTest, AReportOverAListGivesOneRowPerObjectThenTheEnd) {
  auto [master, orders] = ClientAndOrders();
  TAttrSelectionContext number(&orders->Contexts(), std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderNumber, 0));
  orders->SetReportWaitTime(1000);
  orders->StartReport();
  orders->ReportStep();
  ASSERT_EQ(orders->ReportState(), kReportTook);
  EXPECT_EQ(Id(orders->GetCurrentObject()), kOrder);
  orders->ReportStep();
  EXPECT_EQ(orders->ReportState(), kReportEmpty);
  EXPECT_EQ(orders->QueuedReportAnswers(), 0);
  EXPECT_FALSE(Twin(orders)->ReportInProgress());
}

TEST_F(DSCommandsTest, ScriptsOfTheDSUnitActOnTheirDataSource) {
  TClDataSource* clients = New(m.d.Client);
  std::unique_ptr<TOMDObjAddr> first = TOMDObjAddr::Create(kClient1);
  clients->GoToObject(first.get());
  CheckScriptExecThroughTheTwin(clients, kClient1);
  // A client script reads the current object's attribute through its server half (a script button
  // naming the current object): the value read outlives the server's session and context.
  {
    std::unique_ptr<TContext> root = DSUnitRoot(clients);
    const std::string text =
        "USE DS; SCRIPTEXEC(\"USE DB; TRANSREAD(GET(%{" + std::to_string(kClientName) + "}))\", 0)";
    std::string expected;
    m.Read([&] { expected = ReadAttrText(*TRvsModel::View(kClient1), kClientName, 0); });
    EXPECT_EQ(RunText(root.get(), text), expected);
    // The server half answers inside its read session: a modification begun there is refused (the
    // engine's error reaches the script as an internal one), leaving that session as it was.
    const std::string refused = RunText(root.get(), "USE DS; SCRIPTEXEC(\"USE DB; TRANSWRITE(1)\", 0)");
    EXPECT_NE(refused.find('@'), std::string::npos) << platform::Cp1251ToUtf8(refused);
    EXPECT_EQ(RunText(root.get(), text), expected) << "the session is still there";
  }
  CheckUpdateCloseAndApply(clients);
  EXPECT_EQ(ThreadContext, nullptr);
}

}  // namespace
}  // namespace kx::testing
