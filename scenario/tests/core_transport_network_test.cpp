// The client core transport in network mode against the test peer in a second process
// (tools/kxtestserver): calls and posts through the receive thread, requests of the server during a
// call, queued answers, error answers, lost connections, time-outs and the slow-connect line.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/config.h"
#include "foundation/errors.h"
#include "platform/clock.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/headless.h"
#include "scenario/core_transport.h"
#include "scenario/tests/test_server.h"
#include "scenario/tests/transport_pair.h"

namespace kx {
namespace {

using testing::RaisedBy;
using testing::TRaised;

using namespace std::chrono_literals;
using platform::Application;
using test::TLogCapture;
using test::TTestServer;

// A core transport whose call wait is chosen by the test (a minute unless a test wants a time-out: a
// correct test never reaches it).
class TTestCoreTransport : public TClientCoreTransport {
 public:
  explicit TTestCoreTransport(uint32_t answerWaitMs = 60000)
      : TClientCoreTransport(nullptr, TCoreTransportTimings{answerWaitMs, TTransportTimings{}}) {}
};

class CoreTransportNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = platform::InitHeadlessApplication(200, 200);
    uiThread = std::this_thread::get_id();
  }
  void TearDown() override {
    transport.reset();
    // Every peer ends cleanly on SIGTERM: connections closed, threads joined.
    if (server && server->Running()) {
      EXPECT_EQ(server->Stop(), 0);
    }
    platform::DestroyApplication();
  }
  // Starts the peer in the mode and connects a transport with the call wait to it.
  void Start(const std::string& mode = "endpoints", uint32_t answerWaitMs = 60000) {
    server = std::make_unique<TTestServer>(mode);
    ASSERT_TRUE(server->Started()) << test::TestToolPath("kxtestserver");
    transport = std::make_unique<TTestCoreTransport>(answerWaitMs);
    transport->OnConnectionLost = [this](TObject* sender) {
      EXPECT_EQ(sender, transport.get());
      EXPECT_EQ(std::this_thread::get_id(), uiThread);
      ++lost;
    };
    transport->Connect(server->Address());
    ASSERT_TRUE(transport->IsConnected());
  }
  // Runs the message loop until the condition holds (false after 20 s: a broken test, not a wait).
  template <class F>
  bool RunUntil(F&& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Application->HandleMessage();
    }
    return true;
  }
  // The peer's exit code after SIGTERM: 0 when it closed its connections and joined its threads.
  int StopServer() { return server->Stop(); }

  platform::THeadlessBackend* backend = nullptr;
  std::thread::id uiThread;
  std::unique_ptr<TTestServer> server;
  std::unique_ptr<TTestCoreTransport> transport;
  int lost = 0;
};

TEST_F(CoreTransportNetworkTest, EchoCallsReturnTheirParametersOverTheSocket) {
  Start();
  for (int32_t i = 0; i < 50; ++i) {
    transport->Call("Echo", i, {i, "текст"_cp, true, MakeStrCell(std::string(i * 100, 'z'))});
    TObjMaker& reply = transport->GetReply();
    ASSERT_EQ(reply.GetInt(1), i);
    EXPECT_EQ(reply.GetStr(2), "текст"_cp);
    EXPECT_TRUE(reply.GetBool(3));
    EXPECT_EQ(reply.GetStr(4), std::string(i * 100, 'z'));
  }
  transport->Disconnect();
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(CoreTransportNetworkTest, AnErrorAnswerIsRaisedWithItsTextAndQuietFlag) {
  Start();
  for (const bool quiet : {false, true}) {
    const TRaised raised = RaisedBy([&] { transport->Call("Fail", quiet ? 2 : 1, {"Нет доступа"_cp}); });
    EXPECT_EQ(raised.Text, std::string("Нет доступа"_cp));
    EXPECT_EQ(raised.Quiet, quiet);
  }
  transport->Call("Echo", 0, {5});  // the connection goes on
  EXPECT_EQ(transport->GetReply().GetInt(1), 5);
}

// The server calls back into the client before it answers; the client's handler runs inside the wait
// on the user-interface thread and itself calls the server.
TEST_F(CoreTransportNetworkTest, ARequestDuringACallIsDispatchedInsideTheWaitAndMayCallBack) {
  Start();
  std::vector<std::string> steps;
  transport->RegisterHandler("ClAsk", [&](int32_t command, TObjMaker& request, TObjMaker* reply) {
    EXPECT_EQ(std::this_thread::get_id(), uiThread);
    ASSERT_NE(reply, nullptr);
    const int32_t given = request.GetInt(1);
    steps.push_back("asked " + std::to_string(command) + ":" + std::to_string(given));
    transport->Call("Echo", 0, {given * 2});
    reply->SetInt(1, transport->GetReply().GetInt(1) + 1);
    steps.push_back("answered");
  });
  transport->Call("CallBack", 0, {"ClAsk", 3, 21});
  EXPECT_EQ(transport->GetReply().GetInt(1), 43);
  EXPECT_EQ(steps, (std::vector<std::string>{"asked 3:21", "answered"}));
  EXPECT_EQ(transport->Pending(), 0);
}

// The server posts to the client and answers at once. The post runs inside the client's wait and makes
// an inner call, whose wait receives the outer answer first: it is queued and ends the outer call.
TEST_F(CoreTransportNetworkTest, AnOuterAnswerArrivingDuringAnInnerCallIsQueued) {
  Start();
  int32_t inner = 0;
  transport->RegisterHandler("ClInner", [&](int32_t, TObjMaker& request, TObjMaker* reply) {
    EXPECT_EQ(reply, nullptr);
    transport->Call("Echo", 0, {request.GetInt(1) * 16});
    inner = transport->GetReply().GetInt(1);
  });
  transport->Call("PostFirst", 0, {"ClInner", 1, 5});
  EXPECT_EQ(inner, 80);
  EXPECT_EQ(transport->GetReply().GetInt(1), 70);
  EXPECT_EQ(transport->FindQueuedResult(transport->LastCallId() - 1), -1);
}

TEST_F(CoreTransportNetworkTest, PostsOfTheServerAreHandledInOrderOnTheUserInterfaceThread) {
  Start();
  std::vector<int32_t> order;
  transport->RegisterHandler("ClCount", [&](int32_t command, TObjMaker& request, TObjMaker* reply) {
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(std::this_thread::get_id(), uiThread);
    EXPECT_EQ(request.GetInt(1), command);
    order.push_back(command);
  });
  // Posted outside a call: they reach the message loop one by one.
  transport->Post("Posts", 0, {"ClCount", 200});
  ASSERT_TRUE(RunUntil([&] { return order.size() == 200; }));
  for (int32_t i = 0; i < 200; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i + 1);
  EXPECT_EQ(transport->Pending(), 0);
  // Arriving during a call: handled inside the call, before it returns.
  order.clear();
  transport->Call("Posts", 0, {"ClCount", 20});
  EXPECT_EQ(transport->GetReply().GetInt(1), 20);
  EXPECT_EQ(order.size(), 20u);
  EXPECT_EQ(transport->Pending(), 0);
}

TEST_F(CoreTransportNetworkTest, OurDisconnectReportsNothingAndLaterCallsAreSilent) {
  Start();
  transport->Call("Echo", 0, {1});
  transport->Disconnect();
  EXPECT_FALSE(transport->IsConnected());
  EXPECT_FALSE(transport->Active());
  transport->Post("Echo", 0, {});
  transport->Call("Echo", 0, {2});
  EXPECT_EQ(transport->GetReply().GetFieldCount(0), 0u);
  // The server sees the connection close and ends cleanly; nothing reports a loss.
  EXPECT_EQ(StopServer(), 0);
  backend->RunUntilIdle();
  EXPECT_EQ(lost, 0);
}

// The peer goes away while a call waits: the call ends at once (its wait is a minute), and the loss is
// reported once, on the user-interface thread.
TEST_F(CoreTransportNetworkTest, APeerKilledDuringACallEndsTheCallAtOnceAndTheLossIsReportedOnce) {
  Start();
  transport->RegisterHandler("ClKill", [&](int32_t, TObjMaker&, TObjMaker* reply) {
    server->Kill();  // the server waits for this answer, inside its own call
    reply->SetInt(1, 1);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RaisedBy([&] { transport->Call("CallBack", 0, {"ClKill", 1, 0}); }).Text, std::string(kNoAnswer));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_FALSE(transport->IsConnected());
  ASSERT_TRUE(RunUntil([&] { return lost > 0; }));
  backend->RunUntilIdle();
  EXPECT_EQ(lost, 1);
  // Later sends fail plainly instead of waiting.
  EXPECT_EQ(RaisedBy([&] { transport->Call("Echo", 0, {}); }).Text, std::string(kNotConnected));
}

// The raw modes of the peer: each ends the waiting call with "Не дождались ответа"; those that break
// the connection do it at once and report the loss once, the others after the (shortened) wait,
// leaving the connection up.
TEST_F(CoreTransportNetworkTest, BrokenAndSilentPeersEndTheCallAsTheyShould) {
  struct TCase {
    const char* Mode;
    uint32_t WaitMs;
    bool Lost;
    const char* LogLine;  // a line of channel "Transport", or none
  };
  const TCase cases[] = {
      {"close-in-frame", 60000, true, nullptr},
      {"bad-header", 60000, true, "Frame header 08FFFFFF is no cell header: connection closed"},
      {"keep-alive", 300, false, nullptr},  // only keep-alives: never a cell
      {"no-answer", 300, false, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    TLogCapture log;
    lost = 0;
    Start(c.Mode, c.WaitMs);
    if (HasFatalFailure()) return;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RaisedBy([&] { transport->Call("Echo", 0, {1}); }).Text, std::string(kNoAnswer));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(transport->IsConnected(), !c.Lost);
    if (c.Lost) {
      ASSERT_TRUE(RunUntil([&] { return lost > 0; }));
    }
    backend->RunUntilIdle();
    EXPECT_EQ(lost, c.Lost ? 1 : 0);
    if (c.LogLine) {
      EXPECT_TRUE(TLogCapture::Has(kTransportChannel, c.LogLine)) << ::testing::PrintToString(TLogCapture::Lines());
    }
    transport.reset();
    EXPECT_EQ(StopServer(), 0);
  }
}

// A call that times out leaves the receive thread free: the late answer and the cells after it are
// posted to the loop (the answer, having no caller any more, is dropped) and calls go on.
TEST_F(CoreTransportNetworkTest, AnUnansweredCallFailsAfterTheWaitAndLaterCellsArePosted) {
  TLogCapture log;
  Start("endpoints", 300);
  int late = 0;
  transport->RegisterHandler("ClLate", [&](int32_t, TObjMaker&, TObjMaker*) { ++late; });
  EXPECT_EQ(RaisedBy([&] { transport->Call("Hold", 4, {}); }).Text, std::string(kNoAnswer));
  const uint32_t heldId = transport->LastCallId();
  transport->Post("Release", 0, {"ClLate"});
  ASSERT_TRUE(RunUntil([&] { return late == 1; }));
  EXPECT_TRUE(TLogCapture::Has(kTransportChannel, Format("Ответ на вызов %u вне вызова отброшен"_cp, {heldId})));
  transport->Call("Echo", 0, {9});
  EXPECT_EQ(transport->GetReply().GetInt(1), 9);
  EXPECT_EQ(lost, 0);
}

TEST_F(CoreTransportNetworkTest, ASlowConnectLogsOneLineAndStillSucceeds) {
  TLogCapture log;
  server = std::make_unique<TTestServer>();
  ASSERT_TRUE(server->Started());
  for (const bool slow : {false, true}) {
    platform::TFixedClock clock;
    clock.SetStep(1000);  // every reading of the tick moves the clock by a second
    std::optional<platform::TScopedClock> useClock;
    if (slow) useClock.emplace(&clock);
    TLogCapture::Lines().clear();
    transport = std::make_unique<TTestCoreTransport>();
    transport->Connect(server->Address());
    transport->Call("Echo", 0, {3});
    EXPECT_EQ(transport->GetReply().GetInt(1), 3);
    transport.reset();
    useClock.reset();
    int lines = 0;
    for (const std::string& line : TLogCapture::Lines())
      if (line.rfind(std::string(kConnectChannel) + "|", 0) == 0) {
        ++lines;
        EXPECT_EQ(line.rfind("Connect|Внимание: Соединение происходило долго: "_cp, 0), 0u) << line;
        EXPECT_NE(line.find(" мсек"_cp), std::string::npos) << line;
      }
    EXPECT_EQ(lines, slow ? 1 : 0);
  }
}

TEST_F(CoreTransportNetworkTest, WithoutAPortTheAddressTakesTheConfiguredOne) {
  server = std::make_unique<TTestServer>();
  ASSERT_TRUE(server->Started());
  testing::TempFolder folder;
  std::ofstream(folder.Path() / "config.ini", std::ios::binary)
      << "[common]\r\nNetworkPort=" << server->Port() << "\r\n";
  TScopedConfig config;
  transport = std::make_unique<TTestCoreTransport>();
  transport->Connect("127.0.0.1");
  EXPECT_EQ(transport->SocketClient()->GetPort(), server->Port());
  transport->Call("Echo", 0, {8});
  EXPECT_EQ(transport->GetReply().GetInt(1), 8);
  transport.reset();
}

TEST_F(CoreTransportNetworkTest, AFailedConnectRaisesTheSocketError) {
  server = std::make_unique<TTestServer>();
  ASSERT_TRUE(server->Started());
  const std::string address = server->Address();
  EXPECT_EQ(StopServer(), 0);  // nothing listens there now
  transport = std::make_unique<TTestCoreTransport>();
  EXPECT_EQ(RaisedBy([&] { transport->Connect(address); }).Text,
            "Connect\r" + std::string("Сервер по указанному адресу не доступен"_cp) + " (10061)");
  EXPECT_FALSE(transport->IsConnected());
}

// The peer drops a connection whose first frame is not the STR cell "client".
TEST_F(CoreTransportNetworkTest, APeerDropsAConnectionThatDoesNotIntroduceItself) {
  server = std::make_unique<TTestServer>();
  ASSERT_TRUE(server->Started());
  for (const char* first : {"server", "client "}) {
    TTransportClient client;
    client.Connect(server->Address());
    TCellPtr cell(MakeStrCell(first));
    client.SendCell(cell.get());
    EXPECT_EQ(client.ReceiveCell(), nullptr) << first;  // closed by the peer
    EXPECT_FALSE(client.IsConnected());
  }
}

}  // namespace
}  // namespace kx
