// The client application against the test peer in a second process (tools/kxtestserver with its test
// "SrvApp"): clock synchronisation under the setting, error reports posted to the server only from a
// logged-in network session, and the peer closing the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "foundation/obj_container.h"
#include "platform/clock_setter.h"
#include "platform/tests/file_test_support.h"
#include "scenario/core_transport.h"
#include "scenario/error_snap.h"
#include "scenario/tests/client_app_fixture.h"
#include "scenario/tests/test_server.h"
#include "scenario/tests/transport_pair.h"

namespace kx::testing {
namespace {

using namespace std::chrono_literals;

class ClientAppNetworkTest : public ClientAppFixture {
 protected:
  void TearDown() override {
    app.reset();
    if (server && server->Running()) {
      EXPECT_EQ(server->Stop(), 0);
    }
    ClientAppFixture::TearDown();
  }
  // Starts the peer with the SrvApp options and connects the application's transport to it.
  void Connect(const std::vector<std::string>& options) {
    server = std::make_unique<test::TTestServer>("endpoints", options);
    ASSERT_TRUE(server->Started()) << test::TestToolPath("kxtestserver");
    if (!app) MakeApp();
    app->GetTransport()->Connect(server->Address());
    ASSERT_TRUE(app->GetTransport()->IsConnected());
  }

  std::unique_ptr<test::TTestServer> server;
  std::vector<platform::LocalDateTimeMs> clockSets;
  bool refuseClock = false;
  platform::TScopedClockSetter clockSetter{[this](const platform::LocalDateTimeMs& time) {
    if (refuseClock) RaiseKxError("Operation not permitted");
    clockSets.push_back(time);
  }};
};

TEST_F(ClientAppNetworkTest, ClockIsSetOnlyWhenTheSettingAllowsIt) {
  // 46370.5 is 14.12.2026 12:00:00; 1e10 days lies past the year 9999.
  struct TCase {
    const char* what;
    std::string serverTime;
    const char* setting;  // the [common] line, or ""
    bool refuse;
    bool set;
    const char* logged;  // a part of the line the channel gets, or nullptr for none
  } cases[] = {
      {"allowed", "46370.5", "SyncClock=1\r\n", false, true, "установлены"},
      {"default off: only logged", "46370.5", "", false, false, "расхождение"},
      {"switched off", "46370.5", "SyncClock=0\r\n", false, false, "расхождение"},
      {"refused by the system", "46370.5", "SyncClock=1\r\n", true, false, "не установлены"},
      {"wrongly sized field", "short", "SyncClock=1\r\n", false, false, "неверного размера"},
      {"out of range", "1e10", "SyncClock=1\r\n", false, false, "вне допустимого"},
      {"no time at all", "none", "SyncClock=1\r\n", false, false, nullptr},
  };
  for (const TCase& c : cases) {
    test::TLogCapture log;
    clockSets.clear();
    refuseClock = c.refuse;
    Config(c.setting);
    Connect({"--srvapp-time", c.serverTime});
    app->SyncClock();  // a refusal is logged, never raised
    ASSERT_EQ(clockSets.size(), c.set ? 1u : 0u) << c.what;
    if (c.set) {
      const platform::LocalDateTimeMs& t = clockSets[0];
      EXPECT_EQ(t.Time.year * 10000 + t.Time.month * 100 + t.Time.day, 20261214) << c.what;
      EXPECT_EQ(t.Time.hour * 3600 + t.Time.minute * 60 + t.Time.second + t.Millisecond, 12 * 3600) << c.what;
    }
    if (c.logged) {
      EXPECT_TRUE(log.Has(kClientChannel, platform::Utf8ToCp1251(c.logged))) << c.what;
    } else {
      EXPECT_FALSE(log.Has(kClientChannel, "")) << c.what;
    }
    app.reset();
    EXPECT_EQ(server->Stop(), 0);
  }
}

TEST_F(ClientAppNetworkTest, ALocalSessionAsksTheServerNothing) {
  Config("SyncClock=1\r\n");
  Connect({"--srvapp-time", "46370.5"});
  app->Initialize();
  app->StartSession(true, TUserLoginInfo{});
  EXPECT_TRUE(clockSets.empty());
}

TEST_F(ClientAppNetworkTest, ReportsGoToTheServerOnlyFromANetworkSession) {
  const std::string reports = (tmp.Path() / "reports.cell").string();
  Connect({"--srvapp-reports", reports});
  app->Initialize();
  // Connected, but nobody logged in: the server would take nothing, so the report is saved.
  app->HandleException(EKxException(std::string("до входа"_cp)));
  EXPECT_EQ(ErrorFiles(), 2u);

  std::filesystem::remove_all(tmp.Path() / "Errors");
  app->StartSession(false, TUserLoginInfo{"user", "", 0});
  app->HandleException(EKxException(std::string("в сессии"_cp)));
  EXPECT_EQ(NoticeText(), "в сессии"_cp);
  ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(reports); }));
  EXPECT_EQ(ErrorFiles(), 0u);
  const std::string bytes = ReadFileBytes(reports);
  CheckObjectBlock(bytes.data(), bytes.size());
  TErrorSnap received = TErrorSnap::CreateEmpty();
  received.LoadFromCell(reinterpret_cast<const TCell*>(bytes.data()));
  EXPECT_EQ(received.Caption, kErrorReportCaption);
  EXPECT_EQ(received.Text, "");  // this process writes no log file
}

TEST_F(ClientAppNetworkTest, ThePeerClosingShowsTheBoxAndStopsTheSession) {
  Connect({});
  app->Initialize();
  app->StartSession(false, TUserLoginInfo{});
  ASSERT_TRUE(app->SessionRunning());
  EXPECT_EQ(app->GetServerSession(), nullptr);
  EXPECT_EQ(server->Stop(), 0);
  ASSERT_TRUE(RunUntil([&] { return !errorBoxes.empty(); }));
  EXPECT_EQ(errorBoxes, std::vector<std::string>{std::string(kConnectionLostText)});
  EXPECT_EQ(app->GetClientSession(), nullptr);
  EXPECT_FALSE(app->SessionRunning());
  EXPECT_FALSE(app->GetTransport()->IsConnected());
}

TEST_F(ClientAppNetworkTest, OurOwnStopShowsNothing) {
  Connect({});
  app->Initialize();
  app->StartSession(false, TUserLoginInfo{});
  app->StopSession();
  EXPECT_FALSE(app->GetTransport()->IsConnected());
  for (int i = 0; i < 20; ++i) {
    platform::Application->ProcessMessages();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(errorBoxes.empty());
}

}  // namespace
}  // namespace kx::testing
