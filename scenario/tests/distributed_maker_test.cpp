// The distributed record: a client and a server twin over the in-memory transport pair. Posts wait in
// the receiving side's inbox until that side pumps.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "scenario/distributed_maker.h"
#include "scenario/tests/transport_pair.h"

namespace kx {
namespace {

using test::TLogCapture;
using test::TTransportPair;

// The text of a ROUTE cell read through an aligned copy (in a message it lies unaligned).
std::string RouteText(const TCell* cell) {
  const TCellPtr copy(CloneCell(cell));
  return RouteToText(ReadRouteCell(copy.get()));
}

// A container whose root is a value, not a record.
PCell ContainerWithLeafRoot() {
  PCell c = CreateObjectCell(0);
  SetObjectCell(c, EmptyRoute(), MakeIntCell(1));
  CompactObject(c);
  return c;
}

class DistributedMakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    Join(client, p.Client, "ClMaker1", "SrvMaker1");
    Join(server, p.Server, "SrvMaker1", "ClMaker1");
    server.OnFieldChanged = [this](TDistributedMaker& sender, TConstRoute route) {
      // Every report also notes what the twin holds at that moment.
      reports.push_back(RouteToText(route) + "=" + std::to_string(sender.GetInt(1)) + "," +
                        (sender.IsNode(2) ? "{}" : sender.GetStr(2)) + "," +
                        std::to_string(sender.GetFieldCount(4)));
    };
    server.OnPeerChanged = [this](TDistributedMaker&) { ++serverPeerChanged; };
  }
  static void Join(TDistributedMaker& record, TCustomTransport& transport, const char* local, const char* remote) {
    record.SetTransport(&transport);
    record.SetLocalName(local);
    record.SetRemoteName(remote);
  }
  // The command and the parameter record of the n-th message the client sent.
  TObjMaker ClientSent(size_t n) { return p.Client.SentRecord(n); }
  std::string RecordBytes(TDistributedMaker& record) {
    TObjectPtr copy(CompactObjectCopy(record.Object()));
    return std::string(reinterpret_cast<const char*>(copy.get()), GetCellSize(copy.get()));
  }

  TTransportPair p;
  TDistributedMaker client;
  TDistributedMaker server;
  std::vector<std::string> reports;
  int serverPeerChanged = 0;
};

TEST_F(DistributedMakerTest, OnlyRealChangesAreSentAndTheTwinAppliesThemWithoutEcho) {
  client.SetInt(1, 5);
  client.SetInt(1, 5);      // the same value again
  client.ClearField(3);     // clearing an empty field
  EXPECT_EQ(p.Client.Sent.size(), 1u);
  TOMTypeAddr address(12);
  client.SetAddr(5, &address);
  client.SetAddr(5, &address);
  EXPECT_EQ(p.Client.Sent.size(), 2u);
  client.SetStr(2, "abc");
  client.ClearField(1);
  EXPECT_EQ(p.Client.Sent.size(), 4u);

  TObjMaker change = ClientSent(0);
  EXPECT_EQ(change.GetStr(kMsgReceiver), "SrvMaker1");
  EXPECT_EQ(change.GetInt(kMsgCommand), kRecordChangeCommand);
  change.Enter(kMsgParams);
  EXPECT_EQ(RouteText(change.GetCell(1)), "1");
  EXPECT_EQ(change.GetInt(2), 5);
  TObjMaker cleared = ClientSent(3);
  cleared.Enter(kMsgParams);
  EXPECT_EQ(cleared.GetCell(2), nullptr);  // a cleared field travels without a cell

  p.Server.Pump();
  EXPECT_EQ(server.GetCell(1), nullptr);
  EXPECT_EQ(server.GetStr(2), "abc");
  ASSERT_NE(server.GetAddr(5), nullptr);
  EXPECT_TRUE(server.GetAddr(5)->IsEqualData(address));
  EXPECT_EQ(reports, (std::vector<std::string>{"1=5,,0", "5=5,,0", "2=5,abc,0", "1=0,abc,0"}));
  EXPECT_EQ(serverPeerChanged, 4);
  EXPECT_TRUE(p.Server.Sent.empty());  // nothing comes back
}

TEST_F(DistributedMakerTest, AnAddressChangedByTheTwinIsReadAgain) {
  TOMTypeAddr first(12), second(13);
  client.SetAddr(5, &first);
  p.Server.Pump();
  ASSERT_NE(server.GetAddr(5), nullptr);  // now cached on the server
  client.SetAddr(5, &second);
  p.Server.Pump();
  EXPECT_TRUE(server.GetAddr(5)->IsEqualData(second));
}

TEST_F(DistributedMakerTest, ChangesInAnUpdateTravelAsOneBatchAppliedBeforeAnyReport) {
  client.SetInt(4, 1);  // a field the batch will clear
  p.Server.Pump();
  reports.clear();
  serverPeerChanged = 0;
  const size_t before = p.Client.Sent.size();

  client.BeginUpdate();
  client.SetInt(1, 7);
  client.SetStr(2, "b");
  client.Enter(3);
  client.SetInt(2, 9);
  client.Leave();
  client.ClearField(4);
  EXPECT_EQ(client.EndUpdate(), &client);
  ASSERT_EQ(p.Client.Sent.size(), before + 1);

  TObjMaker batchMessage = ClientSent(before);
  EXPECT_EQ(batchMessage.GetInt(kMsgCommand), kRecordBatchCommand);
  batchMessage.Enter(kMsgParams);
  const TCell* batchCell = batchMessage.GetCell(1);
  ASSERT_NE(batchCell, nullptr);
  EXPECT_EQ(GetCellType(batchCell), CELL_OBJECT);
  TObjMaker batch(CloneCell(batchCell), true);
  EXPECT_EQ(batch.GetInt(1), 7);
  EXPECT_EQ(GetCellType(batch.GetCell(4)), kClearedFieldCellType);  // the cleared field's mark
  EXPECT_EQ(GetCellSize(batch.GetCell(4)), 4u);

  p.Server.Pump();
  EXPECT_EQ(server.GetCell(4), nullptr);
  server.Enter(3);
  EXPECT_EQ(server.GetInt(2), 9);
  server.Leave();
  // Each report already sees all four changes in place.
  EXPECT_EQ(reports, (std::vector<std::string>{"1=7,b,0", "2=7,b,0", "3.2=7,b,0", "4=7,b,0"}));
  EXPECT_EQ(serverPeerChanged, 1);
  EXPECT_TRUE(p.Server.Sent.empty());
}

TEST_F(DistributedMakerTest, NestedUpdatesOfASubRecordFlushOnceAtTheRootsEnd) {
  TDistributedMaker sub(TObjMaker::CreateSub, &client, 3, 0);
  EXPECT_EQ(sub.Parent(), &client);
  client.BeginUpdate();
  sub.EndUpdate();  // an end without its begin changes nothing
  sub.BeginUpdate();
  sub.SetInt(1, 5);
  EXPECT_EQ(sub.EndUpdate(), &client);
  EXPECT_TRUE(p.Client.Sent.empty());
  client.SetInt(1, 2);
  client.EndUpdate();
  ASSERT_EQ(p.Client.Sent.size(), 1u);
  EXPECT_EQ(ClientSent(0).GetInt(kMsgCommand), kRecordBatchCommand);
  p.Server.Pump();
  server.Enter(3);
  EXPECT_EQ(server.GetInt(1), 5);
  server.Leave();
  EXPECT_EQ(server.GetInt(1), 2);

  // Outside an update the sub-record sends through its root at once, with the route from the root.
  sub.SetInt(2, 6);
  ASSERT_EQ(p.Client.Sent.size(), 2u);
  TObjMaker change = ClientSent(1);
  change.Enter(kMsgParams);
  EXPECT_EQ(RouteText(change.GetCell(1)), "3.2");
}

TEST_F(DistributedMakerTest, AChangeBelowASubRecordIsReportedOnTheChildViewingIt) {
  TDistributedMaker child(TObjMaker::CreateSub, &server, 3, 0);
  std::vector<std::string> childReports;
  int childPeerChanged = 0, signalled = 0;
  child.OnFieldChanged = [&](TDistributedMaker&, TConstRoute route) { childReports.push_back(RouteToText(route)); };
  child.OnPeerChanged = [&](TDistributedMaker&) { ++childPeerChanged; };
  struct TListener : TObject {
    int* Count;
    void Heard(TComponent*, void* route) {
      if (RouteToText(static_cast<TConstRoute>(route)) == "2") ++*Count;
    }
  } listener;
  listener.Count = &signalled;
  child.Changed()->Connect(SignalMethod<&TListener::Heard>(&listener));

  client.Enter(3);
  client.SetInt(2, 4);  // route 3.2
  client.Leave();
  client.Enter(5);
  client.SetInt(1, 1);  // route 5.1: no child views 5
  client.Leave();
  p.Server.Pump();
  EXPECT_EQ(childReports, (std::vector<std::string>{"2"}));
  EXPECT_EQ(child.GetInt(2), 4);
  EXPECT_EQ(childPeerChanged, 1);
  EXPECT_EQ(signalled, 1);
  EXPECT_EQ(reports, (std::vector<std::string>{"5.1=0,,0"}));
  EXPECT_EQ(serverPeerChanged, 0);  // reported on the root without the mark
}

TEST_F(DistributedMakerTest, ClearingASubRecordClearsItOnTheTwin) {
  client.Enter(3);
  client.SetInt(1, 1);
  client.SetInt(2, 2);
  client.Leave();
  client.ClearField(3);
  p.Server.Pump();
  EXPECT_EQ(server.GetCell(3), nullptr);
}

TEST_F(DistributedMakerTest, ASubRecordSentAsAWholeValueIsStoredLeafByLeaf) {
  server.Enter(4);
  server.SetInt(9, 1);  // replaced whole
  server.Leave();
  TObjMaker params;
  TRoutePtr route(MakeRoute({4}));
  params.SetCell(1, MakeRouteCell(route.get()));
  params.Enter(2);
  params.SetInt(1, 8);
  params.SetStr(2, "z");
  params.Leave();
  p.Client.Post("SrvMaker1", kRecordChangeCommand, {&params});
  p.Client.Sent.clear();
  p.Server.Pump();
  server.Enter(4);
  EXPECT_EQ(server.GetInt(1), 8);
  EXPECT_EQ(server.GetStr(2), "z");
  EXPECT_EQ(server.GetCell(9), nullptr);
  server.Leave();
}

TEST_F(DistributedMakerTest, AnUnknownCommandRaises) {
  p.Server.Post("ClMaker1", 9, {});
  try {
    p.Client.Pump();
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kUnknownCommand));
  }
}

// Commands a damaged or hostile twin could send: refused whole, the record unchanged.
TEST_F(DistributedMakerTest, DamagedCommandsRaiseAndChangeNothing) {
  client.SetInt(1, 3);
  client.Enter(2);
  client.SetInt(1, 4);
  client.Leave();
  std::string firstError;
  p.Server.OnHandlerError = [&](const std::exception& e) { firstError = e.what(); };
  p.Server.Pump();
  EXPECT_EQ(firstError, "");
  EXPECT_EQ(p.Client.Sent.size(), 2u);
  const std::string before = RecordBytes(server);

  auto routeCell = [](std::initializer_list<TRouteId> ids) {
    TRoutePtr r(MakeRoute(ids));
    return MakeRouteCell(r.get());
  };
  // A batch whose first cells are fine and whose last one lies too deep: nothing may be applied.
  auto deepBatch = [] {
    TObjMaker b;
    b.SetInt(1, 100);
    for (uint32_t i = 0; i <= kMaxDistributedDepth; ++i) b.Enter(1 + (i == 0));
    b.SetInt(1, 1);
    return b.ExtractObject(true);
  };
  PCell cutBatch = [] {
    TObjMaker b;
    b.SetInt(1, 100);
    PCell c = b.ExtractObject(true);
    SetCellSize(c, GetCellSize(c) - 2);
    return c;
  }();
  struct TCase {
    const char* What;
    int32_t Command;
    TTransportArgs Args;
  };
  std::vector<TCase> cases;
  cases.push_back({"route not a route", 1, {MakeIntCell(1), 5}});
  cases.push_back({"empty route", 1, {routeCell({}), 5}});
  cases.push_back({"no route", 1, {5, 5}});
  cases.push_back({"slot no NODE can have", 1, {routeCell({1, 0x7FFFFFFF}), 5}});
  cases.push_back({"batch not a container", 2, {MakeIntCell(1)}});
  cases.push_back({"batch cut short", 2, {cutBatch}});
  cases.push_back({"batch root not a record", 2, {ContainerWithLeafRoot()}});
  cases.push_back({"batch too deep", 2, {deepBatch()}});
  {
    // A route cell whose ids hold a 0 in the middle.
    TRoutePtr r(MakeRoute({2, 5, 1}));
    PCell c = MakeRouteCell(r.get());
    std::memset(GetCellData(c) + 8, 0, 4);
    cases.push_back({"route holding 0", 1, {c, 5}});
  }
  for (TCase& c : cases) {
    p.Client.Post("SrvMaker1", c.Command, c.Args);
    std::string error;
    p.Server.OnHandlerError = [&](const std::exception& e) { error = e.what(); };
    p.Server.Pump();  // the server answers errors, so a post's error only reaches OnHandlerError
    EXPECT_EQ(error.rfind(std::string(kDamagedRecordMessage), 0), 0u) << c.What << ": " << error;
    EXPECT_EQ(RecordBytes(server), before) << c.What;
  }
  EXPECT_EQ(reports, (std::vector<std::string>{"1=3,,0", "2.1=3,{},0"}));  // only the two real changes
}

TEST_F(DistributedMakerTest, AnErrorOfThePeerChangedEventIsLoggedAndTheChangeStays) {
  TLogCapture log;
  server.OnPeerChanged = [](TDistributedMaker&) { throw EKxException(std::string("обработчик упал"_cp)); };
  client.SetInt(1, 8);
  p.Server.Pump();
  EXPECT_EQ(server.GetInt(1), 8);
  EXPECT_TRUE(TLogCapture::Has(kTransportChannel, "обработчик упал"_cp));
}

TEST_F(DistributedMakerTest, TheEndpointFollowsItsNameAndTransportAndGoesWithTheRecord) {
  server.SetLocalName("Other");
  EXPECT_EQ(p.Server.FindHandler("SrvMaker1"), nullptr);
  EXPECT_NE(p.Server.FindHandler("Other"), nullptr);
  server.SetTransport(&p.Client);
  EXPECT_EQ(p.Server.FindHandler("Other"), nullptr);
  EXPECT_NE(p.Client.FindHandler("Other"), nullptr);

  {
    // A name taken already is refused, and the refused record leaves the holder's endpoint alone.
    TDistributedMaker intruder;
    intruder.SetTransport(&p.Client);
    EXPECT_THROW(intruder.SetLocalName("Other"), EKxException);
  }
  EXPECT_NE(p.Client.FindHandler("Other"), nullptr);

  auto root = std::make_unique<TDistributedMaker>();
  root->SetTransport(&p.Server);
  root->SetLocalName("Tmp");
  TDistributedMaker first(TObjMaker::CreateSub, root.get(), 2, 0);
  {
    TDistributedMaker second(TObjMaker::CreateSub, root.get(), 3, 0);
    EXPECT_EQ(root->Children().size(), 2u);
  }
  EXPECT_EQ(root->Children(), (std::vector<TDistributedMaker*>{&first}));  // a freed child leaves
  root.reset();
  EXPECT_EQ(p.Server.FindHandler("Tmp"), nullptr);
  EXPECT_EQ(first.Parent(), nullptr);  // the record it viewed is gone: it views nothing
  EXPECT_EQ(first.GetObject(), nullptr);
}

TEST(DistributedMakerLocalTest, WithoutATransportChangesStayLocalAndFreeFieldsAreFound) {
  TDistributedMaker record;
  EXPECT_EQ(record.FirstFreeField(), 1u);
  record.SetInt(1, 1);
  record.SetInt(2, 2);
  EXPECT_EQ(record.FirstFreeField(), 3u);
  record.SetInt(4, 4);
  EXPECT_EQ(record.FirstFreeField(), 3u);
  record.BeginUpdate();
  record.SetInt(3, 3);
  record.EndUpdate();
  EXPECT_EQ(record.FirstFreeField(), 5u);
  TDistributedMaker sub(TObjMaker::CreateSub, &record, 6, 0);
  EXPECT_EQ(sub.FirstFreeField(), 1u);
}

}  // namespace
}  // namespace kx
