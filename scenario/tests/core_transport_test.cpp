// The client core transport in local mode (in-process calls and posted packets), the loop-back
// transport and the chain of message hooks they share with the application signals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/errors.h"
#include "platform/tests/loopback_peer.h"
#include "platform/ui/headless.h"
#include "scenario/app_signals.h"
#include "scenario/core_transport.h"
#include "scenario/loop_back_transport.h"

namespace kx {
namespace {

using platform::Application;
using platform::PostMessage;
using platform::THeadlessBackend;
using platform::TMsg;

class CoreTransportLocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = InitHeadlessApplication(200, 200);
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->SetLocal(true);
  }
  void TearDown() override {
    transport.reset();
    DestroyApplication();
  }
  // An endpoint that notes "<name><command>" for every message.
  void Note(const std::string& name) {
    transport->RegisterHandler(name, [this, name](int32_t command, TObjMaker&, TObjMaker*) {
      seen.push_back(name + std::to_string(command));
    });
  }

  THeadlessBackend* backend = nullptr;
  std::unique_ptr<TClientCoreTransport> transport;
  std::vector<std::string> seen;
};

TEST_F(CoreTransportLocalTest, ACallIsDispatchedInProcessAndAnsweredWithoutTheLoop) {
  std::thread::id handledOn;
  transport->RegisterHandler("Srv", [&](int32_t command, TObjMaker& request, TObjMaker* reply) {
    handledOn = std::this_thread::get_id();
    ASSERT_NE(reply, nullptr);
    reply->SetInt(1, request.GetInt(1) * command);
    reply->SetStr(2, request.GetStr(2) + "!");
  });
  transport->Call("Srv", 3, {14, "да"_cp});
  EXPECT_EQ(transport->GetReply().GetInt(1), 42);
  EXPECT_EQ(transport->GetReply().GetStr(2), "да!"_cp);
  EXPECT_EQ(handledOn, std::this_thread::get_id());
  EXPECT_EQ(transport->Pending(), 0);
  // An endpoint nobody registered answers an empty reply.
  transport->Call("Nobody", 1, {});
  EXPECT_EQ(transport->GetReply().GetFieldCount(0), 0u);
}

TEST_F(CoreTransportLocalTest, AHandlersExceptionReachesTheCallerAndTheTransportGoesOn) {
  transport->RegisterHandler("Srv", [](int32_t command, TObjMaker&, TObjMaker*) {
    if (command == 1) throw EKxException(std::string("Нет доступа"_cp), true);
    throw std::runtime_error("plain");
  });
  transport->RegisterHandler("Ok", [](int32_t, TObjMaker&, TObjMaker* reply) { reply->SetInt(1, 1); });
  try {
    transport->Call("Srv", 1, {});
    FAIL() << "no exception";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string("Нет доступа"_cp));
    EXPECT_TRUE(e.Quiet);
  }
  EXPECT_THROW(transport->Call("Srv", 2, {}), std::runtime_error);  // not turned into another class
  transport->Call("Ok", 0, {});
  EXPECT_EQ(transport->GetReply().GetInt(1), 1);
  // Posts sent after the failures still go the posted way.
  Note("P");
  transport->Post("P", 1, {});
  EXPECT_EQ(transport->Pending(), 1);
  backend->RunUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"P1"}));
}

// A post waits for the loop, but a call first handles the posts sent before it; posts its handler
// sends are handled before the call returns.
TEST_F(CoreTransportLocalTest, PostsSentBeforeACallAreHandledBeforeItsRequest) {
  Note("A");
  Note("C");
  transport->RegisterHandler("B", [this](int32_t command, TObjMaker&, TObjMaker*) {
    seen.push_back("B" + std::to_string(command));
    transport->Post("C", 1, {});
    EXPECT_TRUE(seen.size() == 3);  // the post waits until the handler is done
  });
  transport->Post("A", 1, {});
  transport->Post("A", 2, {});
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(transport->Pending(), 2);
  transport->Call("B", 1, {});
  EXPECT_EQ(seen, (std::vector<std::string>{"A1", "A2", "B1", "C1"}));
  EXPECT_EQ(transport->Pending(), 0);
}

TEST_F(CoreTransportLocalTest, NestedCallsAnswerEachTheirOwnCaller) {
  transport->RegisterHandler("Inner", [](int32_t command, TObjMaker& request, TObjMaker* reply) {
    if (command == 9) throw EKxException(std::string("внутри"_cp));
    reply->SetInt(1, request.GetInt(1) + 1);
  });
  transport->RegisterHandler("Outer", [this](int32_t, TObjMaker& request, TObjMaker* reply) {
    const int32_t given = request.GetInt(1);
    transport->Call("Inner", 1, {given * 10});
    const int32_t inner = transport->GetReply().GetInt(1);
    std::string failure;
    try {
      transport->Call("Inner", 9, {});
    } catch (const EKxException& e) {
      failure = e.what();
    }
    reply->SetInt(1, inner);
    reply->SetInt(2, given);  // the request outlives the nested calls
    reply->SetStr(3, failure);
  });
  transport->Call("Outer", 0, {4});
  EXPECT_EQ(transport->GetReply().GetInt(1), 41);
  EXPECT_EQ(transport->GetReply().GetInt(2), 4);
  EXPECT_EQ(transport->GetReply().GetStr(3), "внутри"_cp);
}

TEST_F(CoreTransportLocalTest, APostedHandlersExceptionGoesIntoTheLoopAndTheNextPacketsStillRun) {
  std::vector<std::string> loopErrors;
  Application->OnException = [&](const std::exception& e) { loopErrors.push_back(e.what()); };
  transport->RegisterHandler("Bad", [](int32_t, TObjMaker&, TObjMaker*) { throw EKxException(std::string("сбой"_cp)); });
  Note("Good");
  transport->Post("Bad", 1, {MakeStrCell("a cell the message owns")});
  transport->Post("Good", 2, {});
  backend->RunUntilIdle();
  EXPECT_EQ(loopErrors, (std::vector<std::string>{std::string("сбой"_cp)}));
  EXPECT_EQ(seen, (std::vector<std::string>{"Good2"}));
  EXPECT_EQ(transport->Pending(), 0);
}

TEST_F(CoreTransportLocalTest, PacketsNeverHandledAreFreedWithTheTransport) {
  Note("A");
  transport->Post("A", 1, {MakeStrCell(std::string(1000, 'x'))});
  transport.reset();        // the message is still queued: its cell goes with the transport
  backend->RunUntilIdle();  // and the message reaches nobody
  EXPECT_TRUE(seen.empty());
}

TEST_F(CoreTransportLocalTest, AnInactiveTransportsCallLeavesAnEmptyReply) {
  transport->RegisterHandler("Srv", [](int32_t, TObjMaker&, TObjMaker* reply) { reply->SetInt(1, 9); });
  transport->Call("Srv", 0, {});
  ASSERT_EQ(transport->GetReply().GetInt(1), 9);
  transport->Disconnect();  // never connected: it only goes inactive
  EXPECT_FALSE(transport->Active());
  transport->Call("Srv", 0, {});
  EXPECT_EQ(transport->GetReply().GetFieldCount(0), 0u);
  EXPECT_EQ(transport->GetReply().GetInt(1), 0);
}

// ---- the receive thread's hand-over ----

// A message cell: a post to "C" with one integer.
std::string PostBytes(int32_t n) {
  TObjMaker m;
  m.SetStr(kMsgReceiver, "C");
  m.SetInt(kMsgCommand, n);
  m.Enter(kMsgParams);
  m.SetInt(1, n);
  m.Leave();
  TCellPtr cell(m.ExtractObject(true));
  return std::string(reinterpret_cast<const char*>(cell.get()), GetCellSize(cell.get()));
}

// The thread offers cells only while a call waits. Switching the hand-over off posts a cell offered
// and not taken, whenever the thread offered it, so the thread never stays blocked; a thread that
// ended fails a wait at once and reports the loss.
TEST_F(CoreTransportLocalTest, TheReceiveThreadIsNeverLeftBlockedByAHandOver) {
  transport->SetLocal(false);
  std::vector<int32_t> posted;
  int lost = 0;
  transport->RegisterHandler("C", [&](int32_t command, TObjMaker&, TObjMaker*) { posted.push_back(command); });
  transport->OnConnectionLost = [&](TObject*) { ++lost; };
  int mine = -1, theirs = -1;
  ASSERT_TRUE(kx::testing::MakeSocketPair(mine, theirs));
  kx::testing::LoopbackConnection peer(theirs);
  TTransportClient client;
  client.Attach(mine);
  auto runUntil = [&](auto done) {
    for (int i = 0; i < 100000 && !done(); ++i) Application->HandleMessage();
    return done();
  };
  {
    TRecvThread thread(*transport, client);
    thread.SetHandOver(true);
    thread.Start();
    ASSERT_TRUE(peer.Send(PostBytes(1)));
    TCellPtr first(thread.WaitForCell(10000));  // handed over, not posted
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(peer.Send(PostBytes(2)));  // offered to nobody: no call waits any more
    thread.SetHandOver(false);
    ASSERT_TRUE(runUntil([&] { return posted.size() == 1; }));
    ASSERT_TRUE(peer.Send(PostBytes(3)));  // later cells are posted
    ASSERT_TRUE(runUntil([&] { return posted.size() == 2; }));
    EXPECT_EQ(posted, (std::vector<int32_t>{2, 3}));
    try {
      thread.WaitForCell(20);  // nothing is offered with the hand-over off
      FAIL() << "no exception";
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), std::string(kNoAnswer));
    }
    peer.Close();  // the thread ends by itself: a waiting call fails, the loss is reported
    try {
      thread.WaitForCell(0);  // without limit: only the thread's end ends it
      FAIL() << "no exception";
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), std::string(kNoAnswer));
    }
    EXPECT_TRUE(thread.Ended());
    ASSERT_TRUE(runUntil([&] { return lost == 1; }));
  }
  backend->RunUntilIdle();
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(transport->Pending(), 0);
}

// ---- the loop-back transport ----

class LoopBackTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = InitHeadlessApplication(200, 200);
    loopBack = std::make_unique<TLoobBackTransport>(nullptr);
  }
  void TearDown() override {
    loopBack.reset();
    DestroyApplication();
  }
  THeadlessBackend* backend = nullptr;
  std::unique_ptr<TLoobBackTransport> loopBack;
  std::vector<std::string> seen;
};

TEST_F(LoopBackTransportTest, PostsRunAfterTheCurrentMessageInTheOrderPosted) {
  int a = 0, b = 0;
  loopBack->RegisterEndpoint(&a, [&](int32_t command, TObjMaker& request, TObjMaker* reply) {
    EXPECT_EQ(reply, nullptr);
    seen.push_back("a" + std::to_string(command) + request.GetStr(1));
  });
  loopBack->RegisterEndpoint(&b, [&](int32_t command, TObjMaker&, TObjMaker*) {
    seen.push_back("b" + std::to_string(command));
    if (command == 1) {
      loopBack->PostTo(&a, 3, {"x"});
      loopBack->PostTo(&b, 4, {});
      seen.push_back("b1 done");  // nothing posted runs inside the handler
    }
  });
  Application->QueueCall([&] {
    loopBack->PostTo(&b, 1, {});
    loopBack->PostTo(&a, 2, {"y"});
    seen.push_back("current");
  });
  backend->RunUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"current", "b1", "b1 done", "a2y", "a3x", "b4"}));
}

// Two live objects whose addresses share their low 32 bits get different names and each its own posts.
TEST_F(LoopBackTransportTest, NamesAreHandlesUniqueAmongLiveObjects) {
  const auto* first = reinterpret_cast<const void*>(uintptr_t{0x100001234});
  const auto* second = reinterpret_cast<const void*>(uintptr_t{0x200001234});
  EXPECT_EQ(TLoobBackTransport::EndpointName(first), "00000000");  // no endpoint yet: a name nobody has
  loopBack->RegisterEndpoint(first, [&](int32_t c, TObjMaker&, TObjMaker*) { seen.push_back("1:" + std::to_string(c)); });
  loopBack->RegisterEndpoint(second, [&](int32_t c, TObjMaker&, TObjMaker*) { seen.push_back("2:" + std::to_string(c)); });
  const std::string name1 = TLoobBackTransport::EndpointName(first), name2 = TLoobBackTransport::EndpointName(second);
  EXPECT_NE(name1, name2);
  for (const std::string& name : {name1, name2}) {
    EXPECT_EQ(name.size(), 8u) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    EXPECT_NE(name, "00000000");
  }
  loopBack->PostTo(second, 5, {});
  loopBack->PostTo(first, 6, {});
  backend->RunUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"2:5", "1:6"}));
  // Registering an object twice raises the dictionary's message with its name.
  try {
    loopBack->RegisterEndpoint(first, [](int32_t, TObjMaker&, TObjMaker*) {});
    FAIL() << "no exception";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string("В словаре уже имеется запись с таким именем '"_cp) + name1 + "'");
  }
  loopBack->UnregisterEndpoint(first);
  loopBack->UnregisterEndpoint(second);
}

// A message to an object that unregistered reaches nobody, even an object that registers again at
// the same address before the message is handled.
TEST_F(LoopBackTransportTest, AMessageForAGoneEndpointReachesNobody) {
  int object = 0;
  loopBack->RegisterEndpoint(&object, [&](int32_t, TObjMaker&, TObjMaker*) { seen.push_back("old"); });
  const std::string oldName = TLoobBackTransport::EndpointName(&object);
  loopBack->PostTo(&object, 1, {});
  loopBack->UnregisterEndpoint(&object);
  loopBack->RegisterEndpoint(&object, [&](int32_t, TObjMaker&, TObjMaker*) { seen.push_back("new"); });
  EXPECT_NE(TLoobBackTransport::EndpointName(&object), oldName);
  backend->RunUntilIdle();
  EXPECT_TRUE(seen.empty());
  loopBack->PostTo(&object, 2, {});
  backend->RunUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"new"}));
}

TEST_F(LoopBackTransportTest, ALoopBackConnectionHoldsItsObjectsHandleWhileItLives) {
  int object = 0;
  {
    auto connection = TTransportConnection::CreateLoopBack(
        loopBack.get(), [&](int32_t c, TObjMaker&, TObjMaker*) { seen.push_back(std::to_string(c)); }, &object);
    EXPECT_EQ(connection->LocalName(), TLoobBackTransport::EndpointName(&object));
    EXPECT_EQ(connection->RemoteName(), connection->LocalName());
    EXPECT_NE(FindLoopBackHandle(&object), 0u);
    connection->PostCommand(7);
    backend->RunUntilIdle();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"7"}));
  EXPECT_EQ(FindLoopBackHandle(&object), 0u);
}

// Each holder of a hook link sees its own messages whatever order the links go in; the earlier hook
// of the application comes back when the last link goes.
TEST(AppMessageHookTest, LinksGoInAnyOrderAndTheEarlierHookComesBack) {
  for (int order = 0; order < 3; ++order) {
    THeadlessBackend* backend = InitHeadlessApplication(100, 100);
    int earlier = 0;
    Application->OnMessage = [&](TMsg& m, bool&) {
      if (m.message == WM_USER + 50) ++earlier;
    };
    auto signals = std::make_unique<TAppSignals>();
    auto loopBack = std::make_unique<TLoobBackTransport>(nullptr);
    auto core = std::make_unique<TClientCoreTransport>(nullptr);
    core->SetLocal(true);
    int heard = 0;
    loopBack->RegisterEndpoint(&heard, [&](int32_t, TObjMaker&, TObjMaker*) { ++heard; });
    core->RegisterHandler("C", [&](int32_t, TObjMaker&, TObjMaker*) { ++heard; });
    // One of the three goes first; the other two must still get their messages.
    if (order == 0) signals.reset();
    if (order == 1) loopBack.reset();
    if (order == 2) core.reset();
    if (loopBack) loopBack->PostTo(&heard, 1, {});
    if (core) core->Post("C", 1, {});
    Application->PostMessage(0, WM_USER + 50);
    backend->RunUntilIdle();
    EXPECT_EQ(heard, 2 - (order == 0 ? 0 : 1)) << order;
    EXPECT_EQ(earlier, 1) << order;
    if (loopBack) loopBack->UnregisterEndpoint(&heard);
    core.reset();
    loopBack.reset();
    signals.reset();
    Application->PostMessage(0, WM_USER + 50);
    backend->RunUntilIdle();
    EXPECT_EQ(earlier, 2) << order;
    DestroyApplication();
  }
}

}  // namespace
}  // namespace kx
