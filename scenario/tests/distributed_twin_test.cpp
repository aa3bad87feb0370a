// The distributed record against its twin in the test peer (tools/kxtestserver, a second process): the
// client's record "ClTwin" and the peer's "SrvTwin" over the client core transport. The peer answers
// what its twin holds, reported and received ("TwinControl" 1) and changes its twin on request (2).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/obj_container.h"
#include "platform/ui/headless.h"
#include "scenario/core_transport.h"
#include "scenario/distributed_maker.h"
#include "scenario/tests/test_server.h"
#include "values/typed_values.h"

namespace kx {
namespace {

using test::TTestServer;

std::string Hex(const TCell* cell) {
  std::string out;
  const auto* b = reinterpret_cast<const uint8_t*>(cell);
  for (uint32_t i = 0; i < GetCellSize(cell); ++i) {
    char text[4];
    std::snprintf(text, sizeof text, i ? " %02x" : "%02x", b[i]);
    out += text;
  }
  return out;
}

std::string TwinCellBytes(const TCell* cell) { return std::string(reinterpret_cast<const char*>(cell), GetCellSize(cell)); }

// What the peer's twin holds and did.
struct TTwinState {
  std::string Record;                  // its record, compacted
  std::vector<std::string> Routes;     // the routes it reported, in order
  std::vector<std::string> Snapshots;  // its record (compacted) as it stood at each report
  int32_t Received = 0;                // messages it received
  int32_t PeerChanged = 0;             // runs of its peer-changed event
};

// One change for the peer's twin: a route and the new cell (none: cleared).
struct TTwinChange {
  std::vector<TRouteId> Route;
  PCell Cell;
};

class DistributedTwinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAtomCellClasses();
    backend = platform::InitHeadlessApplication(200, 200);
    server = std::make_unique<TTestServer>();
    ASSERT_TRUE(server->Started());
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->Connect(server->Address());
    // The record sends to the peer's twin; what the twin sends arrives here first (counted, its bytes
    // kept) and is then applied.
    client.SetTransport(transport.get());
    client.SetRemoteName("SrvTwin");
    transport->RegisterHandler("ClTwin", [this](int32_t command, TObjMaker& request, TObjMaker* reply) {
      received.push_back(Hex(request.Object()));
      client.HandleMessage(command, request, reply);
    });
    client.OnFieldChanged = [this](TDistributedMaker& sender, TConstRoute route) {
      reports.push_back(RouteToText(route));
      TObjectPtr copy(CompactObjectCopy(sender.Object()));
      snapshots.push_back(TwinCellBytes(copy.get()));
    };
  }
  void TearDown() override {
    client.SetTransport(nullptr);
    transport.reset();
    if (server) {
      EXPECT_EQ(server->Stop(), 0);
    }
    platform::DestroyApplication();
  }

  TTwinState Twin() {
    transport->Call("TwinControl", 1, {});
    TObjMaker& reply = transport->GetReply();
    TTwinState state;
    state.Record = TwinCellBytes(reply.GetCell(1));
    reply.Enter(2);
    for (uint32_t i = 1; i <= reply.GetFieldCount(0); ++i) {
      reply.Enter(i);
      state.Routes.push_back(reply.GetStr(1));
      state.Snapshots.push_back(TwinCellBytes(reply.GetCell(2)));
      reply.Leave();
    }
    reply.Leave();
    state.Received = reply.GetInt(3);
    state.PeerChanged = reply.GetInt(4);
    return state;
  }
  // Has the peer's twin make the changes (one batch when asked); its messages arrive during the call
  // and are applied before it returns.
  void ChangeTwin(bool batch, std::initializer_list<TTwinChange> changes) {
    TObjMaker params;
    params.SetBool(1, batch);
    uint32_t n = 2;
    for (const TTwinChange& change : changes) {
      params.Enter(n++);
      TRoutePtr route(MakeRoute(change.Route));
      params.SetCell(1, MakeRouteCell(route.get()));
      if (change.Cell) params.SetCell(2, change.Cell);
      params.Leave();
    }
    transport->Call("TwinControl", 2, {&params});
  }
  std::string ClientRecord() {
    TObjectPtr copy(CompactObjectCopy(client.Object()));
    return TwinCellBytes(copy.get());
  }

  platform::THeadlessBackend* backend = nullptr;
  std::unique_ptr<TTestServer> server;
  std::unique_ptr<TClientCoreTransport> transport;
  TDistributedMaker client;
  std::vector<std::string> received, reports, snapshots;
};

TEST_F(DistributedTwinTest, OnlyRealChangesReachTheTwinAndItsCopyNeverComesBack) {
  client.SetInt(1, 5);
  client.SetInt(1, 5);   // the same value again
  client.ClearField(3);  // clearing an empty field
  client.SetStr(2, "abc");
  client.ClearField(1);
  const TTwinState twin = Twin();
  EXPECT_EQ(twin.Received, 3);
  // The twin holds the same values (the client's record keeps an empty slot 3 that no change made).
  TObjMaker copy(CloneCell(reinterpret_cast<const TCell*>(twin.Record.data())), true);
  EXPECT_EQ(copy.GetCell(1), nullptr);
  EXPECT_EQ(copy.GetStr(2), "abc");
  EXPECT_EQ(copy.GetFieldCount(0), 2u);
  EXPECT_EQ(twin.Routes, (std::vector<std::string>{"1", "2", "1"}));
  EXPECT_EQ(twin.PeerChanged, 3);
  EXPECT_TRUE(received.empty());  // applying a change sends nothing back
}

TEST_F(DistributedTwinTest, ChangesInAnUpdateTravelAsOneBatchAppliedBeforeAnyReport) {
  client.SetInt(4, 1);  // a field the batch will clear
  client.BeginUpdate();
  client.SetInt(1, 7);
  client.SetStr(2, "b");
  client.Enter(3);
  client.SetInt(2, 9);
  client.Leave();
  client.ClearField(4);  // reaches the twin as an empty cell of type 11
  client.EndUpdate();
  const TTwinState twin = Twin();
  EXPECT_EQ(twin.Received, 2);
  EXPECT_EQ(twin.Record, ClientRecord());
  EXPECT_EQ(twin.Routes, (std::vector<std::string>{"4", "1", "2", "3.2", "4"}));
  ASSERT_EQ(twin.Snapshots.size(), 5u);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(twin.Snapshots[i], twin.Record) << twin.Routes[i];
  EXPECT_EQ(twin.PeerChanged, 2);
}

TEST_F(DistributedTwinTest, NestedUpdatesOfASubRecordFlushOnceAtTheRootsEnd) {
  TDistributedMaker sub(TObjMaker::CreateSub, &client, 3, 0);
  client.BeginUpdate();
  sub.BeginUpdate();
  sub.SetInt(1, 5);
  sub.EndUpdate();
  client.SetInt(1, 2);
  client.EndUpdate();
  sub.SetInt(2, 6);  // outside the update: at once, with the route from the root
  const TTwinState twin = Twin();
  EXPECT_EQ(twin.Received, 2);
  EXPECT_EQ(twin.Record, ClientRecord());
  EXPECT_EQ(twin.Routes, (std::vector<std::string>{"1", "3.1", "3.2"}));  // a batch: slots in ascending order
}

TEST_F(DistributedTwinTest, TheTwinsChangesReachTheClientAndAChildViewingASubRecordReportsItsPart) {
  TDistributedMaker child(TObjMaker::CreateSub, &client, 3, 0);
  std::vector<std::string> childReports;
  int childPeerChanged = 0;
  child.OnFieldChanged = [&](TDistributedMaker&, TConstRoute route) { childReports.push_back(RouteToText(route)); };
  child.OnPeerChanged = [&](TDistributedMaker&) { ++childPeerChanged; };
  ChangeTwin(false, {{{3, 2}, MakeIntCell(4)}, {{5, 1}, MakeIntCell(1)}});
  EXPECT_EQ(childReports, (std::vector<std::string>{"2"}));
  EXPECT_EQ(child.GetInt(2), 4);
  EXPECT_EQ(childPeerChanged, 1);
  EXPECT_EQ(reports, (std::vector<std::string>{"5.1"}));
  // A batch of the twin: every value is in place before the first report.
  reports.clear();
  snapshots.clear();
  ChangeTwin(true, {{{1}, MakeIntCell(7)}, {{2}, MakeStrCell("x")}, {{5, 1}, nullptr}});
  EXPECT_EQ(reports, (std::vector<std::string>{"1", "2", "5.1"}));
  for (const std::string& snapshot : snapshots) EXPECT_EQ(snapshot, ClientRecord());
  EXPECT_EQ(client.GetInt(1), 7);
  const TTwinState twin = Twin();
  EXPECT_EQ(twin.Record, ClientRecord());
  EXPECT_EQ(twin.Received, 0);  // the client applied without answering
}

// The two commands as the peer's twin sends them (doc/message_record.md): the whole message cells.
TEST_F(DistributedTwinTest, TheTwinsCommandsArePinnedByteForByte) {
  ChangeTwin(false, {{{1}, MakeIntCell(5)}});
  ChangeTwin(true, {{{2}, MakeStrCell("ab")}, {{1}, nullptr}});
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0],
            "53 00 00 64 0c 00 00 00 04 00 00 00 "                          // 83 bytes, type 100; root at 12
            "10 00 00 fe 1c 00 00 00 27 00 00 00 2f 00 00 00 "              // root NODE of 3 slots -> 28, 39, 47
            "0b 00 00 08 43 6c 54 77 69 6e 00 "                             // 1 STR "ClTwin"
            "08 00 00 06 01 00 00 00 "                                      // 2 INT 1: one change
            "0c 00 00 fe 3b 00 00 00 4b 00 00 00 "                          // 3 parameter record -> 59, 75
            "10 00 00 0a 04 00 01 00 01 00 00 00 00 00 00 00 "              //   1 ROUTE 1
            "08 00 00 06 05 00 00 00");                                     //   2 INT 5: the new cell
  EXPECT_EQ(received[1],
            "5a 00 00 64 0c 00 00 00 04 00 00 00 "                          // 90 bytes
            "10 00 00 fe 1c 00 00 00 27 00 00 00 2f 00 00 00 "              // root NODE of 3 slots
            "0b 00 00 08 43 6c 54 77 69 6e 00 "                             // 1 STR "ClTwin"
            "08 00 00 06 02 00 00 00 "                                      // 2 INT 2: a batch
            "08 00 00 fe 37 00 00 00 "                                      // 3 parameter record -> 55
            "23 00 00 64 0c 00 00 00 04 00 00 00 "                          //   1 the batch: 35 bytes, type 100
            "0c 00 00 fe 18 00 00 00 1c 00 00 00 "                          //     its root NODE -> 24, 28
            "04 00 00 0b "                                                  //     1 cleared: empty type 11
            "07 00 00 08 61 62 00");                                        //     2 STR "ab"
  EXPECT_EQ(client.GetCell(1), nullptr);
  EXPECT_EQ(client.GetStr(2), "ab");
}

}  // namespace
}  // namespace kx
