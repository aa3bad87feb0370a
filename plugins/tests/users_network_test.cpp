// The current users through the loopback application server (tools/kxtestserver --dir): a logged-in
// connection lists the users and their names; one that has not logged in is refused and gets nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/skins.h"
#include "engine/engine_library.h"
#include "foundation/obj_maker.h"
#include "foundation/registry.h"
#include "foundation/startup.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/headless.h"
#include "plugins/users_plugin.h"
#include "scenario/app_login_plugin.h"
#include "scenario/core_transport.h"
#include "scenario/sc_base.h"
#include "scenario/tests/built_application.h"
#include "scenario/tests/test_server.h"
#include "values/kx_image.h"

namespace kx::users_network_test {

// Turns the outcome of a call into text, so a refusal and an unexpected success are both checked
// by one string comparison: a call that doesn't throw gives "no error", which then shows in the
// failed expectation.
std::string ErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

class UsersNetworkTest : public test::BuiltApplicationTest {
 protected:
  // A failed ASSERT leaves SetUp at once, so server may still be null, or may not have started,
  // when TearDown runs.
  void SetUp() override {
    RegisterEngineLibrary(startup);
    platform::InitHeadlessApplication(200, 200);
    ASSERT_TRUE(OpenRegistryStore(tmp.File("kx.kxr"), 0));
    InitSkins();
    InitImageUnit();
    server = std::make_unique<test::TTestServer>("endpoints", std::vector<std::string>{"--dir", Folder().string()});
    ASSERT_TRUE(server->Started());
  }
  // Undoes SetUp from the user inwards: the plugin goes first, then the application lets go of its
  // transport, and only then is the server stopped, which must end with exit code 0.
  void TearDown() override {
    if (users) users->Free();
    app.SetTransport(nullptr);
    if (server) {
      EXPECT_EQ(server->Stop(), 0);
    }
    DoneImageUnit();
    platform::DestroyApplication();
    DoneSkins();
    CloseRegistryStore();
  }
  // A connection of the test's application; logged in as the user when a name is given.
  TClientCoreTransport* Connect(const std::string& name, const std::string& password) {
    auto* transport = new TClientCoreTransport(nullptr);
    app.SetTransport(transport);
    transport->Connect(server->Address());
    // With an empty name no login call is made: ido stays 0, but the plugin is still created over
    // the open connection, which is what the refusal test needs.
    if (!name.empty()) {
      transport->Call(kLoginEndpoint, kLoginAuthorize,
                      {TMakerValue(name), TMakerValue(password), TMakerValue(int32_t(kBuildStamp))});
      // The user's id is field 1 of the authorize reply. It is read before the next Call because
      // the session start sends it back as its last argument.
      ido = transport->GetReply().GetInt(1);
      transport->Call(kLoginEndpoint, kLoginStartSession,
                      {TMakerValue(name), TMakerValue(std::string("-")), TMakerValue(int32_t{2}), TMakerValue(ido)});
    }
    users = static_cast<TDPUsers*>(TCustomPlugin::CreateForApplication(TDPUsers::StaticClass(), &app));
    return transport;
  }

  TStartup startup;
  testing::TempFolder tmp;
  std::unique_ptr<test::TTestServer> server;
  TCustomApplication app{nullptr};
  TDPUsers* users = nullptr;
  int32_t ido = 0;
};

TEST_F(UsersNetworkTest, ALoggedInConnectionListsTheUsersAndTheirNames) {
  Connect("clerk", "clerk-pass");
  ASSERT_NE(ido, 0);
  const std::vector<int32_t> ids = users->ListUsers();
  EXPECT_NE(std::find(ids.begin(), ids.end(), ido), ids.end());
  std::vector<std::string> names;
  // Names arrive in code page 1251 and the literals below are UTF-8, so the Cyrillic name would
  // not match without the conversion.
  for (int32_t id : ids) names.push_back(platform::Cp1251ToUtf8(users->GetUserInfo(id).Name));
  for (const char* name : {"clerk", "designer", "Кладовщик"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  EXPECT_EQ(users->GetUserInfo(ido).Name, "clerk");
  // An id that is no user answers an empty name.
  EXPECT_EQ(users->GetUserInfo(1).Name, "");
  EXPECT_EQ(users->GetUserInfo(-5).Name, "");
}

TEST_F(UsersNetworkTest, AConnectionNotLoggedInIsRefused) {
  Connect("", "");
  // Both requests must fail with the login error itself; an empty list or an empty name would not
  // pass.
  EXPECT_EQ(ErrorOf([&] { users->ListUsers(); }), std::string(kLoginFailed));
  EXPECT_EQ(ErrorOf([&] { users->GetUserInfo(1); }), std::string(kLoginFailed));
}

}  // namespace kx::users_network_test
