/*
 * Exercises plugin creation and lookup, application start, session replacement, session open and
 * close failures, and one call between two network plugins. The doubles append a short text to a
 * trace when a constructor, hook or destructor runs, and the tests compare whole traces, so order
 * and repetition are checked as well as presence. Plugin doubles share one static trace, while
 * session doubles write to a vector that the test passes in. Tests that create plugins use the
 * fixture, which restarts the list of plugin classes and clears the shared trace; classes must be
 * registered before CreatePlugins can build them.
 */
#include "scenario/sc_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/errors.h"
#include "scenario/tests/transport_pair.h"
#include "scenario/transport.h"

namespace kx {
namespace {

// CreatePlugins builds plugins from their class descriptions and leaves no place to pass in a
// trace, so the doubles write to this static one. It outlives each test, which is why SetUp clears
// it.
std::vector<std::string>& BaseTestTrace() {
  static std::vector<std::string> trace;
  return trace;
}

class TZetaBasePlugin : public TCoreCustomPlugin {
  KX_CLASS(TZetaBasePlugin, TCoreCustomPlugin)
 public:
  explicit TZetaBasePlugin(platform::TComponent* owner) : TCoreCustomPlugin(owner) {
    // The application is reachable from the constructor already.
    BaseTestTrace().push_back("Z" + std::string(application_ ? "+app" : "-app"));
  }
  // Only the start is traced here. A stop therefore leaves no "Z" entry, and the expected session
  // trace has three entries rather than four.
  void SessionStarted() override { BaseTestTrace().push_back("Z started"); }
};

class TAlphaBasePlugin : public TCoreCustomPlugin {
  KX_CLASS(TAlphaBasePlugin, TCoreCustomPlugin)
 public:
  explicit TAlphaBasePlugin(platform::TComponent* owner) : TCoreCustomPlugin(owner) {
    BaseTestTrace().push_back("A");
  }
  void SessionStarted() override { BaseTestTrace().push_back("A started"); }
  void SessionStopped() override { BaseTestTrace().push_back("A stopped"); }
};

// Descends from TAlphaBasePlugin: found by base, not by exact class.
class TAlphaChildBasePlugin : public TAlphaBasePlugin {
  KX_CLASS(TAlphaChildBasePlugin, TAlphaBasePlugin)
 public:
  using TAlphaBasePlugin::TAlphaBasePlugin;
};

// Not a core plugin: skipped by CreatePlugins(TCoreCustomPlugin).
class TPlainBasePlugin : public TCustomPlugin {
  KX_CLASS(TPlainBasePlugin, TCustomPlugin)
 public:
  using TCustomPlugin::TCustomPlugin;
};

class TStartingApplication : public TCustomApplication {
  KX_CLASS(TStartingApplication, TCustomApplication)
 public:
  using TCustomApplication::TCustomApplication;
  // Counts before it can raise, so a failed attempt is included: one failed and one good start
  // give Starts == 2. On failure the base DoStart is not reached.
  void DoStart() override {
    ++Starts;
    if (FailStart) RaiseKxError("start failed");
    TCustomApplication::DoStart();
  }
  void StateChanged() override {
    ++StateChanges;
    TCustomApplication::StateChanged();
  }
  void SessionChanged() override {
    ++SessionChanges;
    TCustomApplication::SessionChanged();
  }
  // FailStart is read at each start, so a test can make one attempt fail and let the next one
  // through on the same object.
  bool FailStart = false;
  int Starts = 0, StateChanges = 0, SessionChanges = 0;
};

class TTracedSession : public TCustomSession {
  KX_CLASS(TTracedSession, TCustomSession)
 public:
  // The trace is borrowed and must outlive the session, because the destructor still writes to it.
  TTracedSession(std::vector<std::string>* trace, bool failOpen, bool failClose)
      : TCustomSession(nullptr), trace_(trace), failOpen_(failOpen), failClose_(failClose) {}
  ~TTracedSession() override { trace_->push_back("freed"); }
  // The entry is written before the error is raised, so the trace shows that the hook was entered
  // even when it fails. DoClose does the same.
  void DoOpen() override {
    trace_->push_back("open");
    if (failOpen_) RaiseKxError("open failed");
  }
  void DoClose() override {
    trace_->push_back("close");
    if (failClose_) RaiseKxError("close failed");
  }

 private:
  std::vector<std::string>* trace_;
  bool failOpen_, failClose_;
};

class PluginBaseTest : public ::testing::Test {
 protected:
  // Ending before starting drops classes left registered earlier, so the exact plugin counts in
  // the tests depend only on what each test registers.
  void SetUp() override {
    EndPluginClasses();
    StartPluginClasses();
    BaseTestTrace().clear();
  }
  void TearDown() override { EndPluginClasses(); }
};

TEST_F(PluginBaseTest, PluginsAreCreatedInClassNameOrderOnceEach) {
  // Registered Z first: created A, then Z.
  PluginClasses().RegisterClasses({&TZetaBasePlugin::StaticClass(), &TPlainBasePlugin::StaticClass(),
                                   &TAlphaBasePlugin::StaticClass()});
  TCustomApplication app(nullptr);
  app.CreatePlugins(TCoreCustomPlugin::StaticClass());
  // "Z+app" requires application_ to be set by the time the base constructor returns, since the
  // derived constructor body reads it. The plain plugin would leave no entry, so the count below
  // is what shows that it was skipped.
  EXPECT_EQ(BaseTestTrace(), (std::vector<std::string>{"A", "Z+app"}));
  ASSERT_EQ(app.PluginCount(), 2);
  // Nothing here sets a caption, so a new plugin starts with its class name as Caption.
  EXPECT_EQ(app.Plugin(0)->Caption, "TAlphaBasePlugin");
  EXPECT_EQ(app.Plugin(1)->Application(), &app);

  // Again with the same base: nothing more; with a wider base: only the missing plain plugin.
  app.CreatePlugins(TCoreCustomPlugin::StaticClass());
  EXPECT_EQ(app.PluginCount(), 2);
  app.CreatePlugins(TCustomPlugin::StaticClass());
  ASSERT_EQ(app.PluginCount(), 3);
  EXPECT_EQ(&app.Plugin(2)->ClassType(), &TPlainBasePlugin::StaticClass());

  // Plugins connect to the session signals in creation order; signals call the newest first.
  BaseTestTrace().clear();
  // Creation order was A, then Z, so Z hears the start before A. The plain plugin also exists by
  // now but writes nothing to the trace.
  app.SessionStarted();
  app.SessionStopped();
  EXPECT_EQ(BaseTestTrace(), (std::vector<std::string>{"Z started", "A started", "A stopped"}));
}

TEST_F(PluginBaseTest, FindPluginIsExactFindPluginByBaseTakesTheFirstDescendant) {
  PluginClasses().RegisterClasses({&TZetaBasePlugin::StaticClass(), &TAlphaChildBasePlugin::StaticClass()});
  TCustomApplication app(nullptr);
  app.CreatePlugins(TCoreCustomPlugin::StaticClass());
  // Only the child class is registered, so an exact search for its parent finds nothing, although
  // an instance of a descendant exists.
  EXPECT_EQ(app.FindPlugin(TAlphaBasePlugin::StaticClass()), nullptr);
  EXPECT_EQ(app.FindPlugin(TCoreCustomPlugin::StaticClass()), nullptr);
  TCustomPlugin* child = app.FindPlugin(TAlphaChildBasePlugin::StaticClass());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(app.FindPluginByBase(TAlphaBasePlugin::StaticClass()), child);
  // TAlphaChildBasePlugin sorts before TZetaBasePlugin, so it is first in creation order.
  EXPECT_EQ(app.FindPluginByBase(TCoreCustomPlugin::StaticClass()), child);
}

TEST(ApplicationBase, StartTwiceRaisesAndAFailedStartCanBeRepeated) {
  TStartingApplication app(nullptr);
  app.FailStart = true;
  // The error from DoStart reaches the caller, but the started flag is taken back first, which is
  // what makes the later retry possible.
  EXPECT_THROW(app.Start(), EKxException);
  EXPECT_FALSE(app.Started());
  EXPECT_EQ(app.StateChanges, 2);  // set, then cleared again

  app.FailStart = false;
  app.Start();
  EXPECT_TRUE(app.Started());
  EXPECT_EQ(app.Starts, 2);
  try {
    app.Start();
    FAIL() << "second start accepted";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kAppAlreadyStarted));
  }
  EXPECT_EQ(app.StateFlags(), kAppStarted);
  // Two changes came from the failed start and one from the good one. The refused start adds none,
  // and Starts stays at 2 because the refusal comes before DoStart.
  EXPECT_EQ(app.StateChanges, 3);
  EXPECT_EQ(app.Starts, 2);
}

TEST(ApplicationBase, SetSessionKeepsTheCurrentOneAndFreesAReplacedOne) {
  // Declared before the application so that they are destroyed after it; sessions it frees can
  // still write to them.
  std::vector<std::string> first, second;
  TStartingApplication app(nullptr);
  auto* s1 = new TTracedSession(&first, false, false);
  app.SetSession(s1);
  EXPECT_EQ(app.SessionChanges, 1);
  // Setting the same session again must be recognised by pointer. Otherwise the application would
  // free the object it is about to keep, and the trace would hold "freed".
  app.SetSession(s1);
  EXPECT_EQ(app.SessionChanges, 1);
  EXPECT_TRUE(first.empty());
  app.SetSession(new TTracedSession(&second, false, false));
  // No "close" comes before "freed": a session that was never opened is not closed on destruction.
  EXPECT_EQ(first, (std::vector<std::string>{"freed"}));
  EXPECT_EQ(app.SessionChanges, 2);
  app.SetSession(nullptr);
  EXPECT_EQ(second, (std::vector<std::string>{"freed"}));
  EXPECT_EQ(app.Session(), nullptr);
}

TEST(SessionBase, OpenCloseAndFailures) {
  test::TLogCapture log;
  std::vector<std::string> trace;
  {
    auto* failing = new TTracedSession(&trace, true, false);
    EXPECT_THROW(failing->Open(), EKxException);
    EXPECT_FALSE(failing->Opened());
    // A failed DoOpen is followed by DoClose, so a partly opened session gets its cleanup, and the
    // original error still reaches the caller.
    EXPECT_EQ(trace, (std::vector<std::string>{"open", "close"}));
    failing->Free();
  }
  trace.clear();
  {
    // Destroyed while opened: closed first, the failing close logged and ignored.
    auto* session = new TTracedSession(&trace, false, true);
    session->Open();
    EXPECT_TRUE(session->Opened());
    session->Free();
    EXPECT_EQ(trace, (std::vector<std::string>{"open", "close", "freed"}));
    EXPECT_TRUE(test::TLogCapture::Has(kBaseChannel, "close failed"));
  }
}

// Halves of one network plugin, each on its own application and transport.
class TEchoClientPlugin : public TCoreNetworkCustomPlugin {
  KX_CLASS(TEchoClientPlugin, TCoreNetworkCustomPlugin)
 public:
  // The two names mirror those of the server half: what is own on one side is remote on the other.
  // A mismatch would leave the call without its handler.
  explicit TEchoClientPlugin(platform::TComponent* owner) : TCoreNetworkCustomPlugin(owner) {
    ownName_ = "EchoCl";
    remoteName_ = "EchoSrv";
  }
};

class TEchoServerPlugin : public TCoreNetworkCustomPlugin {
  KX_CLASS(TEchoServerPlugin, TCoreNetworkCustomPlugin)
 public:
  explicit TEchoServerPlugin(platform::TComponent* owner) : TCoreNetworkCustomPlugin(owner) {
    ownName_ = "EchoSrv";
    remoteName_ = "EchoCl";
  }
  // The reply can be null, so it is checked before use. Command 7 with argument 5 gives 7 * 100 +
  // 5 = 705.
  void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) override {
    if (reply) reply->SetInt(1, command * 100 + request.GetInt(1));
  }
};

class TNamelessNetworkPlugin : public TCoreNetworkCustomPlugin {
  KX_CLASS(TNamelessNetworkPlugin, TCoreNetworkCustomPlugin)
 public:
  explicit TNamelessNetworkPlugin(platform::TComponent* owner) : TCoreNetworkCustomPlugin(owner) {
    ownName_ = "OnlyOwn";
  }
};

TEST_F(PluginBaseTest, NetworkPluginPairExchangesACall) {
  auto* clientTransport = new test::TMemoryTransport(false);
  auto* serverTransport = new test::TMemoryTransport(true);
  clientTransport->Peer = serverTransport;
  serverTransport->Peer = clientTransport;
  TCustomApplication client(nullptr), server(nullptr);
  client.SetTransport(clientTransport);
  server.SetTransport(serverTransport);

  PluginClasses().Register<TEchoClientPlugin>();
  client.CreatePlugins(TEchoClientPlugin::StaticClass());
  // The class list is restarted between the two applications, so the server's CreatePlugins sees
  // only the server half.
  EndPluginClasses();
  StartPluginClasses();
  PluginClasses().Register<TEchoServerPlugin>();
  server.CreatePlugins(TEchoServerPlugin::StaticClass());

  auto* cl = static_cast<TCoreNetworkCustomPlugin*>(client.FindPlugin(TEchoClientPlugin::StaticClass()));
  ASSERT_NE(cl, nullptr);
  ASSERT_NE(cl->Connection(), nullptr);
  TObjMaker& reply = cl->Connection()->Call(7, {TMakerValue(int32_t{5})});
  EXPECT_EQ(reply.GetInt(1), 705);
  // The server half is registered on its transport under its own name, which is the name the
  // client half holds as remote.
  EXPECT_NE(serverTransport->FindHandler("EchoSrv"), nullptr);
}

TEST_F(PluginBaseTest, NetworkPluginWithoutBothNamesIsNotConstructed) {
  TCustomApplication app(nullptr);
  PluginClasses().Register<TNamelessNetworkPlugin>();
  try {
    // The error passes out of CreatePlugins, and the plugin that could not be completed is not
    // left in the application's list.
    app.CreatePlugins(TCustomPlugin::StaticClass());
    FAIL() << "created without a remote name";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kPluginNoEndpointNames));
  }
  EXPECT_EQ(app.PluginCount(), 0);
}

}  // namespace
}  // namespace kx
