// The login plugin's local and designer logins over a temporary store (the real client and server
// sessions of the session fixture, whose users class carries the desktop-list attribute here): the
// check against the store, the desktop choice from the user's list, `Desktop` and the desktop forms of
// the superclass, the automatic local login, the toolbar buttons, the clean-up of updater leftovers.
// Dialogs and questions are scripted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/tests/log_capture.h"
#include "foundation/utilities.h"
#include "objmodel/om_forms.h"
#include "platform/tests/error_text.h"
#include "scenario/app_login_plugin.h"
#include "scenario/core_transport.h"
#include "scenario/toolbars.h"
#include "scenario/tests/login_script.h"
#include "scenario/tests/session_fixture.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLocalDeskA = "00112233445566778899AABBCCDDEEFF";
constexpr const char* kLocalDeskB = "FFEEDDCCBBAA99887766554433221100";

class AppLoginLocalTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    // Every start of the engine links the users list of the loaded declaration, as metadata
    // construction does, so that the login finds the users before any session runs.
    SetDataVersionTasksRunner([](TTransactionEngine& engine) {
      TSessTestServerPlugin::LinkUsersList(*engine.GetDeclaration());
    });
    RegisterAppLoginPlugin();
    script.trace = &ClAppTrace();
  }
  void TearDown() override {
    app.reset();
    SessionFixture::TearDown();
  }
  // The [Login] lines in a settings file only its owner may read.
  void LoginLines(const std::string& lines) {
    Config("[object_service]\r\nPersonal=1\r\n[Login]\r\n" + lines);
    fs::permissions(tmp.Path() / "config.ini", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    FreeAppConfig();
  }
  // The store's users before anyone logs in ("designer" 830517 and "user" without a password, listed by
  // the root), with the desktop list of "user".
  void PrepareUsers(const std::string& userDesktops) {
    // A designer start applies the metadata to a new store first.
    DataStarter()->Restart(kStarterModeLocal, kDesignerSubmode, 3);
    TSessTestServerPlugin seed(nullptr);
    seed.Start();
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginModify(0);
    try {
      SetSessionUserDesktops(CheckUserLogin("user", "").IDO, userDesktops);
    } catch (...) {
      engine.EndModify(false);
      throw;
    }
    engine.EndModify(true);
    GetOMGlobal().Done();
  }
  // Frees the previous application, so that a test may start several in turn (each registers the
  // image stores again).
  void MakeLoginApp() {
    app.reset();
    if (appsMade++ > 0) {
      DoneImageUnit();
      InitImageUnit();
    }
    MakeInitializedApp();
    plugin = dynamic_cast<TAppLoginPlugin*>(app->FindPlugin(TAppLoginPlugin::StaticClass()));
    ASSERT_NE(plugin, nullptr);
  }
  // A desktop form (or a form of another type) of the superclass, saved into the open configuration.
  TOMFormAddr AddSuperclassForm(std::string_view name, TFormType type, bool deleted = false) {
    auto form = TFormModifier::CreateNewForm();
    form->IDT = GetOMGlobal().GetSuperclass()->Index;
    form->Decl.Name = std::string(name);
    form->Decl.Type = type;
    form->Decl.Kind = fkObject;
    form->Decl.Deleted = deleted;
    form->SaveForm();
    return form->GetFormAddr();
  }
  static TLoginInfoRec Typed(const std::string& user, const std::string& password) { return {user, password, "", ""}; }
  bool DesktopIs(const TOMFormAddr& address) const {
    const TOMFormAddr* desktop = ClientSession() ? ClientSession()->DesktopForm() : nullptr;
    return desktop && desktop->IsEqualData(address);
  }

  TLoginScript script;
  TScopedLoginScript scripted{script};
  TAppLoginPlugin* plugin = nullptr;
  int appsMade = 0;
};

TEST_F(AppLoginLocalTest, ALocalLoginChecksNameAndPasswordAgainstTheStore) {
  TLogCapture log;
  LoginLines("LocalLogin=1\r\n");
  PrepareUsers("");
  MakeLoginApp();
  script.logins = {Typed("user", "wrong-secret"), Typed("nobody", "wrong-secret"), Typed("USER", "")};
  const TOMFormAddr chosen(30, HexToGUID(kLocalDeskA));
  script.desktops.push_back(chosen);
  app->Start();

  EXPECT_EQ(script.errorsShown, (std::vector<std::string>(2, std::string(kLoginFailed))));
  ASSERT_TRUE(app->SessionRunning());
  EXPECT_TRUE(app->IsLocal());
  EXPECT_EQ(app->GetClientSession()->LoginInfo().UserKind, 1);  // "user" is of type 3
  EXPECT_EQ(script.desktopLists.size(), 1u);
  EXPECT_TRUE(DesktopIs(chosen));
  for (const std::string& line : log.Get()) EXPECT_EQ(line.find("wrong-secret"), std::string::npos) << line;
}

TEST_F(AppLoginLocalTest, TheUsersDesktopListChoosesTheStartDesktop) {
  const TOMFormAddr picked(30, HexToGUID(kLocalDeskB));
  struct TCase {
    const char* what;
    std::string desktops;  // the user's list
    std::string lines;     // further [Login] lines
    std::string notice;    // of the first attempt; "" when it got in
    std::vector<std::string> offered;  // the list the choice showed; empty: no choice
  } cases[] = {
      {"one GUID naming no desktop", kLocalDeskA, "",
       "Рабочий стол c UID="_cp.data() + std::string(kLocalDeskA) + " не найден"_cp.data(), {}},
      {"an entry that is no GUID", "xyz", "", "Неверный идентификатор рабочего стола: \"xyz\""_cp.data(), {}},
      {"several: the choice among them", std::string(kLocalDeskA) + "," + kLocalDeskB, "", "",
       {kLocalDeskA, kLocalDeskB}},
      {"none: `Desktop` names no form", "", "Desktop=Главный\r\n"_cp.data(),
       "Рабочий стол \"Главный\" не найден"_cp.data(), {}},
  };
  for (const TCase& c : cases) {
    script = TLoginScript{};
    LoginLines("LocalLogin=1\r\n" + c.lines);
    PrepareUsers(c.desktops);
    MakeLoginApp();
    script.logins = {Typed("user", "")};
    script.desktops.push_back(picked);
    app->Start();
    if (c.notice.empty()) {
      EXPECT_TRUE(script.errorsShown.empty()) << c.what;
      EXPECT_TRUE(DesktopIs(picked)) << c.what;
      ASSERT_EQ(script.desktopLists.size(), 1u) << c.what;
      EXPECT_EQ(script.desktopLists.front(), c.offered) << c.what;
    } else {
      EXPECT_EQ(script.errorsShown, std::vector<std::string>{c.notice}) << c.what;
      EXPECT_EQ(app->GetClientSession(), nullptr) << c.what << ": the session stopped";
      EXPECT_EQ(script.loginsShown.size(), 2u) << c.what << ": the dialog again";
      EXPECT_TRUE(app->Terminating()) << c.what;
    }
    app.reset();
  }
}

TEST_F(AppLoginLocalTest, TheDesignerLogsInWithoutAServerAndFindsDesktopFormsOfTheSuperclass) {
  LoginLines("LocalLogin=0\r\n");
  MakeLoginApp();
  script.logins = {Typed("designer", "not-830517"), Typed("DeSiGnEr", "830517")};
  app->Start();
  ASSERT_TRUE(app->SessionRunning()) << (script.notices.empty() ? "" : script.notices.front());
  EXPECT_EQ(script.errorsShown.size(), 1u) << "the wrong password was refused by the server session";
  EXPECT_EQ(app->GetClientSession()->LoginInfo().UserKind, 2);
  EXPECT_TRUE(app->IsLocal());
  EXPECT_NE(app->GetServerSession(), nullptr);
  EXPECT_TRUE(script.desktopLists.empty()) << "no `Desktop`: the designer gets no choice";

  // The exit and logout actions became the session's tools, exit first.
  std::vector<TKxCustomAction*> tools;
  TSCToolbarManager& manager = ClientSession()->ToolbarManager();
  for (int i = 0; i < manager.GetToolCount(); ++i)
    if (auto* tool = dynamic_cast<TActionTool*>(manager.GetTool(i))) tools.push_back(tool->Action());
  const auto exitAt = std::find(tools.begin(), tools.end(), plugin->ExitAction());
  const auto logoutAt = std::find(tools.begin(), tools.end(), plugin->LogoutAction());
  ASSERT_NE(exitAt, tools.end());
  ASSERT_NE(logoutAt, tools.end());
  EXPECT_LT(exitAt, logoutAt);

  const TOMFormAddr main = AddSuperclassForm("Главный"_cp, ftDesktop);
  const TOMFormAddr card = AddSuperclassForm("Карточка"_cp, ftClass);
  AddSuperclassForm("Старый"_cp, ftDesktop, true);  // deleted
  EXPECT_TRUE(plugin->FindDesktopByName("гЛАВНЫЙ"_cp)->IsEqualData(main));
  EXPECT_TRUE(plugin->FindDesktopByGUID(GUIDToHex(main.UIDF))->IsEqualData(main));
  EXPECT_EQ(MessageOf([&] { plugin->FindDesktopByName("Карточка"_cp); }), "Рабочий стол \"Карточка\" не найден"_cp);
  EXPECT_EQ(MessageOf([&] { plugin->FindDesktopByGUID(GUIDToHex(card.UIDF)); }),
            "Рабочий стол c UID="_cp.data() + GUIDToHex(card.UIDF) + " не найден"_cp.data());
  EXPECT_EQ(MessageOf([&] { plugin->FindDesktopByName("Старый"_cp); }), "Рабочий стол \"Старый\" не найден"_cp);
  plugin->OpenStartDesktop(GUIDToHex(main.UIDF));
  EXPECT_TRUE(DesktopIs(main));
}

TEST_F(AppLoginLocalTest, AnAutomaticLocalLoginOfAnUnknownUserEndsTheProgramWithoutAWord) {
  LoginLines("AutoLogin=1\r\nLocalLogin=1\r\nUser=nobody\r\nPassword=x-secret\r\n");
  PrepareUsers("");
  MakeLoginApp();
  app->Start();
  EXPECT_TRUE(app->Terminating());
  EXPECT_FALSE(app->SessionRunning());
  EXPECT_TRUE(script.notices.empty() && script.boxes.empty() && script.loginsShown.empty());
  EXPECT_EQ(script.splashes, std::vector<std::string>{"ext\\splash"});
  EXPECT_EQ(script.splashHides, 1);
}

TEST_F(AppLoginLocalTest, AnAutomaticLocalLoginWithThePasswordSetLogsIn) {
  PrepareUsers("");
  const TOMFormAddr chosen(30, HexToGUID(kLocalDeskA));
  script.desktops.push_back(chosen);
  LoginLines("AutoLogin=1\r\nLocalLogin=1\r\nUser=designer\r\nPassword=830517\r\n");
  MakeLoginApp();
  app->Start();
  ASSERT_TRUE(app->SessionRunning()) << (script.notices.empty() ? "" : script.notices.front());
  EXPECT_EQ(app->GetClientSession()->LoginInfo().UserKind, 2);
  EXPECT_TRUE(DesktopIs(chosen));
  EXPECT_FALSE(app->Terminating());
}

TEST_F(AppLoginLocalTest, UpdaterLeftoversAreDeletedAtTheStart) {
  for (const char* name : {"updater.$$$", "updater17.$$$", "UPDATER2.$$$", "other.$$$", "updater.txt"})
    std::ofstream(tmp.Path() / name) << "x";
  MakeLoginApp();
  for (const char* name : {"updater.$$$", "updater17.$$$", "UPDATER2.$$$"}) EXPECT_FALSE(fs::exists(tmp.Path() / name)) << name;
  for (const char* name : {"other.$$$", "updater.txt"}) EXPECT_TRUE(fs::exists(tmp.Path() / name)) << name;
}

}  // namespace
}  // namespace kx::testing
