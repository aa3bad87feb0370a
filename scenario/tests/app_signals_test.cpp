// Deferred calls through the application signals and the core component's connections.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ui/headless.h"
#include "scenario/app_signals.h"
#include "scenario/core_component.h"

namespace kx {
namespace {

using platform::Application;
using platform::DestroyApplication;
using platform::InitHeadlessApplication;
using platform::PostMessage;
using platform::TComponent;
using platform::THeadlessBackend;
using platform::TMsg;
using platform::WM_USER;

class TCounter : public TCoreComponent {
 public:
  explicit TCounter(TComponent* owner) : TCoreComponent(owner) {}
  int calls = 0, others = 0, failures = 0, messages = 0;
  void Count() { ++calls; }
  void CountOther() { ++others; }
  void Fail() {
    ++failures;
    throw std::runtime_error("deferred call failed");
  }
  void Seen(TComponent*, void* parameter) {
    if (static_cast<TMsg*>(parameter)->message == WM_USER + 7) ++messages;
  }
};

class AppSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = InitHeadlessApplication(200, 200);
    signals = &InitAppSignals();
  }
  void TearDown() override {
    DoneAppSignals();
    DestroyApplication();
  }
  THeadlessBackend* backend = nullptr;
  TAppSignals* signals = nullptr;
};

TEST_F(AppSignalsTest, PostCallMergesIdenticalPendingCallsWhilePostRunsEveryTime) {
  TCounter a(nullptr), b(nullptr);
  signals->PostCall(DeferredMethod<&TCounter::Count>(&a));
  signals->PostCall(DeferredMethod<&TCounter::Count>(&a));
  signals->PostCall(DeferredMethod<&TCounter::CountOther>(&a));  // another method of the same object
  signals->PostCall(DeferredMethod<&TCounter::Count>(&b));       // the same method of another object
  signals->Post(DeferredMethod<&TCounter::Count>(&b));
  signals->Post(DeferredMethod<&TCounter::Count>(&b));
  EXPECT_EQ(a.calls, 0);  // nothing runs before the loop does
  backend->RunUntilIdle();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.others, 1);
  EXPECT_EQ(b.calls, 3);
  EXPECT_EQ(signals->PendingCount(), 0);
  // Once run, the call is no longer pending: the next PostCall posts again.
  signals->PostCall(DeferredMethod<&TCounter::Count>(&a));
  backend->RunUntilIdle();
  EXPECT_EQ(a.calls, 2);
}

TEST_F(AppSignalsTest, ARaisingCallDoesNotStopTheLoopOrTheCallsAfterIt) {
  TCounter a(nullptr);
  signals->Post(DeferredMethod<&TCounter::Fail>(&a));
  signals->Post(DeferredMethod<&TCounter::Count>(&a));
  bool other = false;
  Application->QueueCall([&] { other = true; });
  EXPECT_NO_THROW(backend->RunUntilIdle());
  EXPECT_EQ(a.failures, 1);
  EXPECT_EQ(a.calls, 1);
  EXPECT_TRUE(other);
}

TEST_F(AppSignalsTest, AFreedComponentsPendingCallsAreDropped) {
  auto* a = new TCounter(nullptr);
  TCounter b(nullptr);
  signals->PostCall(DeferredMethod<&TCounter::Count>(a));
  signals->PostCall(DeferredMethod<&TCounter::Count>(&b));
  delete a;
  EXPECT_EQ(signals->PendingCount(), 1);
  backend->RunUntilIdle();  // would call into the freed object otherwise
  EXPECT_EQ(b.calls, 1);
}

// The application went away with a merged call pending (a process that makes a second application
// without DoneAppSignals): that call's message went with it, so the next PostCall of the same method
// and object must post anew on the new application instead of joining the lost one.
TEST_F(AppSignalsTest, AnInstanceWhoseApplicationWasDestroyedIsReplacedAndItsLostCallsForgotten) {
  TCounter a(nullptr);
  signals->PostCall(DeferredMethod<&TCounter::Count>(&a));
  DestroyApplication();
  EXPECT_EQ(AppSignals(), nullptr) << "an instance without its application is not answered";
  backend = InitHeadlessApplication(200, 200);
  signals = &InitAppSignals();
  EXPECT_EQ(signals->PendingCount(), 0);
  signals->PostCall(DeferredMethod<&TCounter::Count>(&a));
  backend->RunUntilIdle();
  EXPECT_EQ(a.calls, 1);
}

TEST_F(AppSignalsTest, OtherMessagesGoThroughTheSignalAndTheEarlierHook) {
  DoneAppSignals();
  int earlier = 0;
  Application->OnMessage = [&](TMsg& m, bool&) {
    if (m.message == WM_USER + 7) ++earlier;
  };
  signals = &InitAppSignals();
  TCounter a(nullptr);
  a.Connections()->Connect(&signals->MessageSignal(), SignalMethod<&TCounter::Seen>(&a));
  Application->PostMessage(0, WM_USER + 7);
  signals->Post(DeferredMethod<&TCounter::Count>(&a));
  backend->RunUntilIdle();
  EXPECT_EQ(a.messages, 1);
  EXPECT_EQ(earlier, 1);  // a deferred call is not offered to it
  EXPECT_EQ(a.calls, 1);
  DoneAppSignals();  // the earlier hook comes back
  Application->PostMessage(0, WM_USER + 7);
  backend->RunUntilIdle();
  EXPECT_EQ(earlier, 2);
  signals = &InitAppSignals();
}

TEST(CoreComponentTest, ConnectionsAreMadeOnRequestAndDisconnectWhenTheComponentGoes) {
  TSignal signal(nullptr);
  auto* c = new TCounter(nullptr);
  EXPECT_FALSE(c->HasConnections());
  TSignalConnections* connections = c->Connections();
  ASSERT_NE(connections, nullptr);
  EXPECT_EQ(c->Connections(), connections);  // made once
  connections->Connect(&signal, SignalMethod<&TCounter::Seen>(c));
  EXPECT_TRUE(signal.HasConnections());
  c->BeforeDestruction();
  delete c;
  EXPECT_FALSE(signal.HasConnections());
}

TEST(CoreComponentTest, NoConnectionsAreMadeWhileDestroying) {
  TCounter c(nullptr);
  c.BeforeDestruction();
  EXPECT_EQ(c.Connections(), nullptr);
}

}  // namespace
}  // namespace kx
