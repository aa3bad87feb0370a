// The login plugin's client half against the loopback application server (tools/kxtestserver --dir, a
// child process over an application its --init built once for this suite): the handshake and its
// failures, the login loop, the automatic network login, and the password kept out of both logs. The
// client runs the test sessions of the client application's fixture; dialogs and questions are
// scripted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/log_capture.h"
#include "platform/tests/error_text.h"
#include "scenario/app_login_plugin.h"
#include "scenario/core_transport.h"
#include "scenario/tests/client_app_fixture.h"
#include "scenario/tests/login_script.h"
#include "scenario/tests/test_server.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test starts a child server, builds a client application with the login plugin, fills a
// script with the answers the dialogs are to give, and runs the start. Results are read from the
// script's records, the shared trace, the transport and the two logs. The order matters: the
// server must run before its address goes into a login or a settings line, and the settings must
// be written before the application is made. One application folder serves the whole suite, so
// what one server start stores is still there for the next.
constexpr const char* kNetClerkPassword = "clerk-pass";
constexpr const char* kDeskA = "0123456789ABCDEF0123456789ABCDEF";
constexpr const char* kDeskB = "FEDCBA9876543210FEDCBA9876543210";

// Reads in binary, so that the length equals the file's size in bytes and can serve as an offset
// into a later reading. A file that cannot be opened reads as empty, which gives offset 0.
std::string NetLoginFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets the terminate flag of OnLoggedIn when asked to.
class TNetLoggedInListener : public platform::TComponent {
 public:
  TNetLoggedInListener() : platform::TComponent(nullptr) {}
  // The parameter points to the caller's flag. It is written only to set it, so a listener that
  // does not ask to end leaves the flag as it came.
  void LoggedIn(platform::TComponent*, void* parameter) {
    ClAppTrace().push_back("logged in");
    if (terminate) *static_cast<bool*>(parameter) = true;
  }
  // Read when the signal fires, so a test may set it after the application is made, as long as it
  // does so before the start.
  bool terminate = false;
};

class AppLoginNetworkTest : public ClientAppFixture {
 protected:
  static void SetUpTestSuite() {
    AppFolder() = test::BuildTestApplication("kx-login-");
    ASSERT_FALSE(AppFolder().empty()) << "the application could not be built";
  }
  static void TearDownTestSuite() {
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the suite.
    std::error_code error;
    fs::remove_all(AppFolder(), error);
  }
  // Returned by reference, because the suite's set-up assigns the built folder through it and the
  // later calls read the same object.
  static fs::path& AppFolder() {
    static fs::path folder;
    return folder;
  }

  void SetUp() override {
    ClientAppFixture::SetUp();
    RegisterAppLoginPlugin();
    // Dialogs write to the same list as the sessions and the listener, so one comparison checks
    // their order among each other.
    script.trace = &ClAppTrace();
  }
  void TearDown() override {
    // The client goes first, while the server it may be connected to still runs. A server the test
    // has already stopped is skipped below.
    app.reset();
    if (server && server->Running()) {
      EXPECT_EQ(server->Stop(), 0);
    }
    ClientAppFixture::TearDown();
  }

  // The clerk's desktop list is written at every start (empty unless given).
  void StartServer(std::vector<std::string> switches = {}, const std::string& clerkDesktops = "") {
    // The list is passed even when empty: "clerk=" clears what an earlier start stored in the
    // shared folder. Without it a test would inherit the desktops of the one before.
    std::vector<std::string> arguments{"--dir", AppFolder().string(), "--user-desktops", "clerk=" + clerkDesktops};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    // Taken before the process starts, because the log carries over from one start to the next and
    // only the part after this offset belongs to this run.
    logStart = NetLoginFileText(AppFolder() / "kxtestserver.log").size();
    // The new server object is made before the assignment frees the old one, so a test that starts
    // several must stop the earlier one itself.
    server = std::make_unique<test::TTestServer>("endpoints", arguments);
    ASSERT_TRUE(server->Started());
  }
  // The [Login] lines, in a settings file its owner alone may read (it may hold a password).
  void LoginConfigLines(const std::string& lines) {
    Config("[Login]\r\n" + lines);
    // Replacing sets exactly these two bits and so drops whatever group or other rights the file
    // was created with.
    fs::permissions(tmp.Path() / "config.ini", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    FreeAppConfig();
  }
  // Frees the previous application, so that a test may start several in turn (each registers the
  // image stores again).
  void MakeLoginApp() {
    app.reset();
    // The first call sees 0 and leaves the image stores alone; from the second call on they are
    // taken down and set up again.
    if (appsMade++ > 0) {
      DoneImageUnit();
      InitImageUnit();
    }
    MakeApp();
    app->Initialize();
    plugin = dynamic_cast<TAppLoginPlugin*>(app->FindPlugin(TAppLoginPlugin::StaticClass()));
    ASSERT_NE(plugin, nullptr);
    // The signal keeps the address of a fixture member. That holds because TearDown frees the
    // application before the fixture's members go.
    plugin->OnLoggedIn()->Connect(SignalMethod<&TNetLoggedInListener::LoggedIn>(&listener));
  }
  // Needs a started server, since the address comes from it.
  TLoginInfoRec Clerk(const std::string& password = kNetClerkPassword) const {
    return {"clerk", password, server->Address(), ""};
  }
  bool Connected() const { return app->GetTransport()->IsConnected(); }
  // What the server logged since it started; it is stopped first so that its log is complete.
  std::string StoppedServerLog() {
    EXPECT_EQ(server->Stop(), 0);
    const std::string text = NetLoginFileText(AppFolder() / "kxtestserver.log");
    // With an offset of 1200 and a log of 1500 bytes this gives the last 300. A log shorter than
    // the offset is returned whole, as substr would throw there.
    return text.size() >= logStart ? text.substr(logStart) : text;
  }

  TLoginScript script;
  // Declared after the script it refers to, so it is made later and destroyed sooner. Tests reset
  // the script by assignment, which keeps the same object in place.
  TScopedLoginScript scripted{script};
  TNetLoggedInListener listener;
  std::unique_ptr<test::TTestServer> server;
  size_t logStart = 0;
  TAppLoginPlugin* plugin = nullptr;
  int appsMade = 0;
};

TEST_F(AppLoginNetworkTest, TheHandshakeLogsInAndStartsTheSessionOfTheStoredKind) {
  TLogCapture clientLog;
  StartServer();
  MakeLoginApp();
  EXPECT_FALSE(plugin->LogoutAction()->Enabled());
  script.logins.push_back(Clerk());
  script.desktops.push_back(TOMFormAddr(30, HexToGUID(kDeskA)));
  app->Start();

  ASSERT_TRUE(app->SessionRunning()) << (script.notices.empty() ? "" : script.notices.front());
  EXPECT_TRUE(Connected());
  // The listener hears of the login before the session opens, and the desktop is chosen only once
  // the session is open.
  EXPECT_EQ(ClAppTrace(), (std::vector<std::string>{"login dialog", "logged in", "client open", "client after open",
                                                    "desktop dialog"}));
  // An empty desktop list and no `Desktop`: the choice among all desktops.
  ASSERT_EQ(script.desktopLists.size(), 1u);
  EXPECT_FALSE(script.desktopLists.front().has_value());
  const TUserLoginInfo& login = app->GetClientSession()->LoginInfo();
  EXPECT_EQ(login.UserName, "clerk");
  EXPECT_EQ(login.UserKind, 1);  // a plain user's type 3
  EXPECT_FALSE(app->IsLocal());
  EXPECT_TRUE(plugin->LogoutAction()->Enabled());
  EXPECT_TRUE(plugin->LastLogin().Password.empty()) << "the password is not kept after the login";
  EXPECT_TRUE(script.questions.empty() && script.notices.empty());

  // This also frees the session, so the reference to its login data above must not be used from
  // here on.
  app.reset();
  const std::string serverLog = StoppedServerLog();
  // The server's log is in Windows-1251, hence the converted literal.
  EXPECT_NE(serverLog.find("Авторизован пользователь \"clerk\""_cp), std::string::npos);
  for (const std::string& line : clientLog.Get()) EXPECT_EQ(line.find(kNetClerkPassword), std::string::npos) << line;
  EXPECT_EQ(serverLog.find(kNetClerkPassword), std::string::npos);
}

// Only one login is scripted per case. The second dialog finds nothing left and counts as
// cancelled, which ends the program; hence two dialogs shown and a terminating application in
// every case.
TEST_F(AppLoginNetworkTest, EveryFailedLoginIsANoticeADisconnectedTransportAndTheDialogAgain) {
  struct TCase {
    const char* what;
    std::vector<std::string> switches;
    std::string desktops;  // the clerk's desktop list
    std::string password;
    // Answers to the question about differing builds; cases that never reach it leave this empty.
    std::deque<bool> answers;
    std::string notice;  // "" for a silent end
    bool sessionStarted;  // the failure came after the session started (and stopped it)
  } cases[] = {
      {"wrong password", {}, "", "not-it", {}, std::string(kLoginFailed), false},
      {"IDO 0", {"--ido-zero"}, "", kNetClerkPassword, {}, std::string(kUserIdoZero), false},
      {"no stamp, declined", {"--stamp", "0"}, "", kNetClerkPassword, {false}, "", false},
      {"other stamp, declined", {"--stamp", "0x12345678"}, "", kNetClerkPassword, {false}, "", false},
      {"metadata refused", {"--meta-incompatible"}, "", kNetClerkPassword, {}, std::string(kMetaIncompatible), false},
      {"a desktop entry that is no GUID", {}, "0123,ABC", kNetClerkPassword, {},
       "Неверный идентификатор рабочего стола: \"0123\""_cp.data(), false},
      {"one GUID naming no desktop", {}, kDeskA, kNetClerkPassword, {},
       "Рабочий стол c UID="_cp.data() + std::string(kDeskA) + " не найден"_cp.data(), true},
      {"several, the choice cancelled", {}, std::string(kDeskA) + "," + kDeskB, kNetClerkPassword, {}, "", true},
  };
  for (const TCase& c : cases) {
    // The trace outlives the script. Left uncleared, a "client open" of an earlier case would
    // count for a later one.
    ClAppTrace().clear();
    script = TLoginScript{};
    // The fresh script has lost its trace pointer, so it is set again.
    script.trace = &ClAppTrace();
    StartServer(c.switches, c.desktops);
    MakeLoginApp();
    script.logins.push_back(Clerk(c.password));
    script.answers = c.answers;
    app->Start();

    EXPECT_EQ(script.loginsShown.size(), 2u) << c.what << ": the dialog comes again after the failure";
    EXPECT_TRUE(app->Terminating()) << c.what << ": the second dialog was cancelled";
    EXPECT_FALSE(Connected()) << c.what;
    EXPECT_EQ(app->GetClientSession(), nullptr) << c.what;
    if (c.notice.empty()) {
      // Declining the question or cancelling the desktop choice is the user's own decision and
      // shows no error.
      EXPECT_TRUE(script.errorsShown.empty()) << c.what;
    } else {
      EXPECT_EQ(script.errorsShown, std::vector<std::string>{c.notice}) << c.what;
    }
    // Tells how far the login got. "0123,ABC" fails on its form before any session opens, while
    // kDeskA is a well-formed GUID and fails only when the open session looks for the desktop.
    const bool opened = std::find(ClAppTrace().begin(), ClAppTrace().end(), "client open") != ClAppTrace().end();
    EXPECT_EQ(opened, c.sessionStarted) << c.what;
    EXPECT_EQ(script.loginsShown.back().UserName, "clerk") << c.what << ": the dialog shows the last name again";
    EXPECT_TRUE(script.loginsShown.back().Password.empty()) << c.what << ": but never the password";
    app.reset();
    EXPECT_EQ(server->Stop(), 0);
  }
}

TEST_F(AppLoginNetworkTest, TheBuildQuestionAndTheDesktopChoiceFollowTheReply) {
  // Another build asks once; Yes goes on. Two desktops offer only those two.
  StartServer({"--stamp", "0"}, std::string(kDeskA) + ", " + kDeskB);
  MakeLoginApp();
  script.logins.push_back(Clerk());
  script.answers = {true};
  script.desktops.push_back(TOMFormAddr(30, HexToGUID(kDeskB)));
  app->Start();
  ASSERT_TRUE(app->SessionRunning());
  EXPECT_EQ(script.questions,
            std::vector<std::string>{std::string("Внимание|Сборка сервера и клиента разнятся.\r\rПродолжить ?"_cp)});
  // The build question stands between the login and the opening of the session, so a refusal there
  // has no session to stop.
  EXPECT_EQ(ClAppTrace(), (std::vector<std::string>{"login dialog", "logged in", "question", "client open",
                                                    "client after open", "desktop dialog"}));
  ASSERT_EQ(script.desktopLists.size(), 1u);
  // The list was stored with a blank after the comma, which must not end up in the second entry.
  EXPECT_EQ(script.desktopLists.front(), (std::vector<std::string>{kDeskA, kDeskB}));
}

TEST_F(AppLoginNetworkTest, AListenerThatAsksToTerminateEndsTheProgramSilently) {
  StartServer();
  MakeLoginApp();
  listener.terminate = true;
  script.logins.push_back(Clerk());
  app->Start();
  EXPECT_TRUE(app->Terminating());
  // Both the application's own flag and the platform's must be set.
  EXPECT_TRUE(platform::Application->Terminated());
  EXPECT_EQ(script.loginsShown.size(), 1u) << "no second dialog";
  EXPECT_TRUE(script.notices.empty() && script.questions.empty());
  EXPECT_FALSE(Connected());
  EXPECT_EQ(app->GetClientSession(), nullptr);
}

TEST_F(AppLoginNetworkTest, LogoutAndALostConnectionBringTheLoginLoopBack) {
  // Logout.
  StartServer();
  MakeLoginApp();
  // Each round of the login loop uses up one login and one desktop, so two rounds need two of
  // each.
  script.logins = {Clerk(), Clerk()};
  script.desktops = {TOMFormAddr(30, HexToGUID(kDeskA)), TOMFormAddr(30, HexToGUID(kDeskA))};
  app->Start();
  ASSERT_TRUE(app->SessionRunning());
  ASSERT_TRUE(plugin->LogoutAction()->Execute());
  ASSERT_TRUE(RunUntil([&] { return script.loginsShown.size() == 2; }));
  EXPECT_TRUE(app->SessionRunning()) << "logged in again";
  EXPECT_TRUE(errorBoxes.empty());
  app.reset();
  EXPECT_EQ(server->Stop(), 0);

  // The server closes the connection once the login is through: the box, then the dialog again.
  script = TLoginScript{};
  // The server closes the connection after the fourth call, so the whole login has to fit into
  // four. If the login comes to need more calls, this number must grow with it.
  StartServer({"--close-after", "4"});
  MakeLoginApp();
  script.logins.push_back(Clerk());
  script.desktops.push_back(TOMFormAddr(30, HexToGUID(kDeskA)));
  app->Start();
  ASSERT_TRUE(app->SessionRunning()) << (script.notices.empty() ? "" : script.notices.front());
  // The fresh script counts from zero: the first dialog is the login above, the second follows the
  // lost connection.
  ASSERT_TRUE(RunUntil([&] { return script.loginsShown.size() == 2; }));
  // The list of boxes is not reset between the halves; the check after the logout makes sure that
  // this box is the only one.
  EXPECT_EQ(errorBoxes, std::vector<std::string>{std::string(kConnectionLostText)});
  EXPECT_EQ(app->GetClientSession(), nullptr);
  EXPECT_TRUE(app->Terminating()) << "the second dialog was cancelled";
}

TEST_F(AppLoginNetworkTest, ClosingTheMainWindowAsksAndNoKeepsItRunning) {
  StartServer();
  MakeLoginApp();
  ASSERT_TRUE(app->OnMainFormClose);
  script.answers = {false, true};
  platform::TCloseAction action = platform::caFree;
  // The handler is called directly, without a login or a window. No turns the action into caNone,
  // Yes leaves it as passed.
  app->OnMainFormClose(app.get(), action);
  EXPECT_EQ(action, platform::caNone);
  EXPECT_FALSE(app->Terminating());
  // Set again, or the caNone of the first call would still be there for the second.
  action = platform::caFree;
  app->OnMainFormClose(app.get(), action);
  EXPECT_EQ(action, platform::caFree);
  EXPECT_TRUE(app->Terminating());
  EXPECT_EQ(script.questions, (std::vector<std::string>(2, std::string("Выход из приложения|Вы уверены ?"_cp))));
}

TEST_F(AppLoginNetworkTest, TheActionsCarryTheirShortcutsAndJoinTheDesktop) {
  StartServer();
  MakeLoginApp();
  TKxActionList& actions = app->GetActionList();
  EXPECT_EQ(actions.FindByShortCut(platform::ShortCut('L', ssCtrl)), plugin->LogoutAction());
  EXPECT_EQ(actions.FindByShortCut(platform::ShortCut('Q', ssCtrl)), plugin->ExitAction());
  EXPECT_EQ(plugin->LogoutAction()->Caption(), kLogoutCaption);
  EXPECT_EQ(plugin->ExitAction()->Caption(), kExitCaption);
  EXPECT_EQ(plugin->LogoutAction()->ImageName(), "logout");
  EXPECT_EQ(plugin->ExitAction()->ImageName(), "exit");
  // The exit action asks; No leaves the program running.
  ASSERT_TRUE(plugin->ExitAction()->Execute());
  // No answer is scripted, and the question then counts as answered with No.
  EXPECT_FALSE(app->Terminating());
  EXPECT_EQ(script.questions.size(), 1u);
}

TEST_F(AppLoginNetworkTest, AutomaticNetworkLogins) {
  // The last row spells out the clerk's password instead of using kNetClerkPassword, so the two
  // must be changed together.
  struct TCase {
    const char* what;
    std::string lines;
    std::string error;  // raised out of the start
    std::string box;    // the box "Вход в систему"
    bool loggedIn;
  } cases[] = {
      {"no user", "AutoLogin=1\r\n", std::string(kNoAutoLoginUser), "", false},
      {"no server", "AutoLogin=1\r\nUser=clerk\r\n", std::string(kNoAutoLoginServer), "", false},
      {"wrong password", "AutoLogin=1\r\nUser=clerk\r\nPassword=nope\r\nServer=@\r\n", "",
       "Вход в систему|"_cp.data() + std::string(kLoginFailed), false},
      {"right password", "AutoLogin=1\r\nUser=clerk\r\nPassword=clerk-pass\r\nServer=@\r\nImage=ext\\logo\r\n", "", "",
       true},
  };
  for (const TCase& c : cases) {
    script = TLoginScript{};
    script.desktops.push_back(TOMFormAddr(30, HexToGUID(kDeskA)));
    StartServer();
    std::string lines = c.lines;
    // The address is known only once the server runs, so "@" stands for it in the table. Rows
    // without a server line have no "@" and stay as they are.
    if (const size_t at = lines.find('@'); at != std::string::npos) lines.replace(at, 1, server->Address());
    LoginConfigLines(lines);
    MakeLoginApp();
    // Missing settings are raised out of the start, whereas a refused password is shown in a box
    // and the start returns normally.
    EXPECT_EQ(MessageOf([&] { app->Start(); }), c.error.empty() ? "<nothing raised>" : c.error) << c.what;
    EXPECT_TRUE(script.loginsShown.empty()) << c.what << ": no dialog";
    EXPECT_EQ(app->SessionRunning(), c.loggedIn) << c.what;
    // True for the wrong password alone: the first two rows raise an error instead, and the last
    // one logs in.
    EXPECT_EQ(app->Terminating(), !c.loggedIn && c.error.empty()) << c.what;
    EXPECT_EQ(script.boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box}) << c.what;
    // The mark must be gone on every way out, including the one by exception.
    EXPECT_FALSE(plugin->InLogin()) << c.what;
    if (c.loggedIn) {
      EXPECT_EQ(script.splashes, std::vector<std::string>{"ext\\logo"}) << c.what;
      EXPECT_EQ(script.splashHides, 1) << c.what;
    }
    if (!c.loggedIn) {
      EXPECT_FALSE(Connected()) << c.what;
    }
    app.reset();
    EXPECT_EQ(server->Stop(), 0);
  }
}

}  // namespace
}  // namespace kx::testing
