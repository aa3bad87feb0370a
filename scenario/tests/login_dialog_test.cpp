// The login dialog run modally: its controls, the histories kept without case duplicates, the quick
// buttons, `ShowUserLogin` and `ShowUserButtons` off, and a typed password that reaches the result but no
// store, no file and no log line.
#include "scenario/login_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/kx_edit.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/tests/log_capture.h"
#include "scenario/login_config.h"
#include "scenario/login_dialog_prompts.h"
#include "scenario/login_history.h"
#include "scenario/splash_window.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

namespace kx {
namespace {

using namespace kx::platform;

class LoginDialogTest : public testing::DialogFixture {
 protected:
  TLoginDialog* NewDialog() {
    auto* d = new TLoginDialog(form);
    d->SetParent(desktop);
    return d;
  }
  void Store(std::string_view key, std::string_view text) {
    TConfigStore store{std::string(kLoginDialogStore)};
    store.WriteValue(key, MakeStrCell(text));
  }
  std::string Stored(std::string_view key) {
    TConfigStore store{std::string(kLoginDialogStore)};
    const TCell* cell = store.ReadValue(key);
    return cell ? ReadStrCell(cell) : std::string("<none>");
  }
  void Settings(std::string_view ini) {
    const std::filesystem::path file = tmp.Path() / "config.ini";
    std::ofstream(file, std::ios::binary) << ini;
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    FreeAppConfig();
  }
  // Whether any file under the working folder holds the bytes (the registry store closed first, so
  // that everything written is on disk).
  bool AnyFileHolds(std::string_view bytes) {
    CloseRegistryStore();
    bool found = false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.Path())) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (content.find(bytes) != std::string::npos) found = true;
    }
    EXPECT_TRUE(OpenRegistryStore("kx.kxr", 0));
    return found;
  }
  // The login dialog the prompts run (a child of the main window).
  TLoginDialog* Running() {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* d = dynamic_cast<TLoginDialog*>(form->Controls(i))) return d;
    ADD_FAILURE() << "no login dialog runs";
    return nullptr;
  }
  void TearDown() override {
    FreeAppConfig();
    DialogFixture::TearDown();
  }
};

// The banner above the fields is the user's own picture "ext\login" of the system images: while the
// images hold none the dialog asks for none (no miss in the log); one put there shows.
TEST_F(LoginDialogTest, TheBannerIsAskedForOnlyWhenTheSystemImagesHoldOne) {
  InitImageUnit();
  RegisterRegistryImageStores();
  {
    testing::TLogCapture log;
    TLoginDialog* d = NewDialog();
    Run();
    EXPECT_EQ(d->Picture()->Image().ImageAddr(), "");
    for (const std::string& line : log.Get()) EXPECT_EQ(line.find("login"), std::string::npos) << line;
    d->Free();
  }
  TCellPtr banner(testing::MakeSolidImageCell(40, 20, 255, 0, 0));
  ImageMan().StoreAt(2)->WriteImage(banner.get(), kLoginPicture);
  TLoginDialog* d = NewDialog();
  Run();
  EXPECT_EQ(d->Picture()->Image().ImageAddr(), kLoginPicture);
  EXPECT_GE(d->Picture()->Height(), 20) << "the banner takes its height";
  d->Free();
  DoneImageUnit();
}

TEST_F(LoginDialogTest, IsBuiltWithItsControlsAndCaption) {
  TLoginDialog* d = NewDialog();
  EXPECT_EQ(d->GetCaption()->Text(), "Вход в систему"_cp);
  EXPECT_FALSE(d->MessageLabel()->Visible()) << "no message before a failed attempt";
  EXPECT_EQ(d->GetIcon()->ImageAddr(), "accessuser");
  EXPECT_TRUE(d->ServerCombo()->Editable());
  EXPECT_TRUE(d->NameCombo()->Editable());
  EXPECT_EQ(GetCaptionLabel(d->ServerCombo())->Text().Text(), "Сервер"_cp);
  EXPECT_EQ(GetCaptionLabel(d->NameCombo())->Text().Text(), "Имя"_cp);
  EXPECT_EQ(GetCaptionLabel(d->PasswordEdit())->Text().Text(), "Пароль"_cp);
  EXPECT_EQ(d->PasswordEdit()->Text().PasswordChar(), '*');
  struct TQuick {
    TKxButton* button;
    const char* image;
    std::string hint;
  };
  for (const TQuick& q : {TQuick{d->UserButton(), "user", std::string("Пользователь"_cp)},
                          TQuick{d->DesignerButton(), "designer", std::string("Дизайнер"_cp)}}) {
    EXPECT_EQ(q.button->Image().ImageAddr(), q.image);
    EXPECT_EQ(q.button->Hint(), q.hint);
    EXPECT_EQ(q.button->Width(), 25);
    EXPECT_EQ(q.button->Height(), 25);
    EXPECT_TRUE(q.button->Flat());
    EXPECT_EQ(q.button->Layout(), d->LeadingButtonLayout()) << "in the button row";
  }
  d->Free();
}

// The first run knows no user: the name is typed first. A remembered name leaves the password to type.
TEST_F(LoginDialogTest, TheFocusStartsInTheNameWhileItIsEmptyElseInThePassword) {
  for (bool remembered : {false, true}) {
    if (remembered) Store("NameCombo", "user");
    TLoginDialog* d = NewDialog();
    TWinControl* focused = nullptr;
    Steps({[&] { focused = Focus(); }, [&] { backend->PressKey(VK_ESCAPE); }});
    EXPECT_EQ(d->ShowModal(), mrCancel);
    StopSteps();
    EXPECT_EQ(focused, remembered ? static_cast<TWinControl*>(d->PasswordEdit()) : d->NameCombo()) << remembered;
    d->Free();
  }
}

// The failure of the attempt before stands in the dialog under the fields; the prompts pass it on from
// the login record and clear it from the result.
TEST_F(LoginDialogTest, TheMessageOfAFailedAttemptShowsInTheDialog) {
  TLoginDialog* d = NewDialog();
  const int32_t plainHeight = d->Height();
  d->SetMessage("Ошибка авторизации"_cp);
  EXPECT_TRUE(d->MessageLabel()->Visible());
  EXPECT_EQ(d->MessageLabel()->Text().Text(), "Ошибка авторизации"_cp);
  EXPECT_GT(d->Height(), plainHeight) << "the dialog grows to hold it";
  EXPECT_GE(d->MessageLabel()->Top(), d->PasswordEdit()->Top() + d->PasswordEdit()->Height()) << "under the fields";
  d->SetMessage("");
  EXPECT_FALSE(d->MessageLabel()->Visible());
  d->Free();

  TDialogLoginPrompts prompts;
  TLoginInfoRec login{"user", "", "", "", std::string("Ошибка авторизации"_cp)};
  std::string shown;
  bool visible = false;
  Steps({[&] {
           TLoginDialog* running = Running();
           if (!running) return;
           visible = running->MessageLabel()->Visible();
           shown = running->MessageLabel()->Text().Text();
         },
         [&] { backend->PressKey(VK_RETURN); }});
  EXPECT_TRUE(prompts.AskLogin(login));
  StopSteps();
  EXPECT_TRUE(visible);
  EXPECT_EQ(shown, "Ошибка авторизации"_cp);
  EXPECT_TRUE(login.Error.empty());
}

// The password typed reaches the result; the histories keep server and user, an entry differing only
// in case is not added again, and neither the store, nor any file, nor the log holds the password.
TEST_F(LoginDialogTest, OkGivesTheResultsAndStoresHistoriesButNeverThePassword) {
  Store("ServerComboList", "srv-a\r\nsrv-b\r\n");
  Store("ServerCombo", "srv-b");
  Store("NameComboList", "Иванов\r\nadmin\r\n"_cp);
  Store("NameCombo", "Иванов"_cp);
  testing::TLogCapture log;
  TLoginDialog* d = NewDialog();
  std::vector<std::string> shownServers;
  Steps({[&] {
           shownServers = d->ServerCombo()->GetStrings();
           shownServers.push_back(d->ServerCombo()->GetText());
           d->NameCombo()->SetTextSilently("ADMIN");
         },
         [&] { backend->TypeText("Zq9-secret"); },
         [&] { backend->PressKey(VK_RETURN, ssCtrl); }});
  EXPECT_EQ(d->ShowModal(), mrOk);
  StopSteps();
  EXPECT_EQ(shownServers, (std::vector<std::string>{"srv-a", "srv-b", "srv-b"}));
  EXPECT_EQ(d->UserName(), "ADMIN");
  EXPECT_EQ(d->Password(), "Zq9-secret");
  EXPECT_EQ(d->Server(), "srv-b");
  d->Free();

  EXPECT_EQ(Stored("NameComboList"), "Иванов\r\nadmin\r\n"_cp) << "ADMIN is admin";
  EXPECT_EQ(Stored("NameCombo"), "ADMIN");
  EXPECT_EQ(Stored("ServerComboList"), "srv-a\r\nsrv-b\r\n");
  for (const char* key : {"ServerCombo", "ServerComboList", "NameCombo", "NameComboList", "PasswordCombo",
                          "Password", "PasswordList"})
    EXPECT_EQ(Stored(key).find("Zq9-secret"), std::string::npos) << key;
  EXPECT_FALSE(AnyFileHolds("Zq9-secret"));
  for (const std::string& line : log.Get()) EXPECT_EQ(line.find("Zq9-secret"), std::string::npos) << line;
}

// Enter in any field is OK: "user", an empty password and Enter log in. An open drop-down keeps its
// Enter (it takes the list's item) and the dialog stays.
TEST_F(LoginDialogTest, EnterInAFieldIsOkButAnOpenListKeepsIt) {
  Store("ServerComboList", "srv-a\r\nsrv-b\r\n");
  Store("NameCombo", "Иванов"_cp);
  struct TCase {
    const char* field;
    const char* typed;
    const char* user;
    const char* password;
  };
  for (const TCase& c : {TCase{"password", "pw", "Иванов", "pw"}, TCase{"name", "user", "user", ""}}) {
    TLoginDialog* d = NewDialog();
    TKxEdit* field = std::string_view(c.field) == "name" ? static_cast<TKxEdit*>(d->NameCombo()) : d->PasswordEdit();
    Steps({[&] { field->SetFocus(); }, [&] { backend->TypeText(c.typed); }, [&] { backend->PressKey(VK_RETURN); },
           [&] { backend->PressKey(VK_ESCAPE); }});
    EXPECT_EQ(d->ShowModal(), mrOk) << c.field;
    StopSteps();
    EXPECT_EQ(d->UserName(), std::string_view(c.user) == "user" ? std::string("user") : std::string("Иванов"_cp));
    EXPECT_EQ(d->Password(), c.password);
    d->Free();
  }

  TLoginDialog* d = NewDialog();
  bool openAfterListEnter = false;
  Steps({[&] { d->ServerCombo()->SetFocus(); }, [&] { d->ServerCombo()->DropDown(); },
         [&] { backend->PressKey(VK_DOWN); }, [&] { backend->PressKey(VK_RETURN); },
         [&] { openAfterListEnter = d->Visible() && !d->ServerCombo()->IsDroppedDown(); },
         [&] { backend->PressKey(VK_RETURN); }});
  EXPECT_EQ(d->ShowModal(), mrOk);
  StopSteps();
  EXPECT_TRUE(openAfterListEnter) << "the list's Enter closed only the list";
  EXPECT_FALSE(d->Server().empty()) << "the item the list's Enter took";
  d->Free();
}

TEST_F(LoginDialogTest, QuickButtonsLogInAsUserWithoutPasswordOrAsDesignerWithIt) {
  struct TCase {
    bool designer;
    const char* user;
    const char* password;
  };
  for (const TCase& c : {TCase{false, "user", ""}, TCase{true, "designer", "pw"}}) {
    TLoginDialog* d = NewDialog();
    Steps({[&] { backend->TypeText("pw"); }, [&] { ClickOn(c.designer ? d->DesignerButton() : d->UserButton()); }});
    EXPECT_EQ(d->ShowModal(), mrOk) << c.user;
    StopSteps();
    EXPECT_EQ(d->UserName(), c.user);
    EXPECT_EQ(d->Password(), c.password);
    d->Free();
  }
  EXPECT_EQ(Stored("NameComboList"), "user\r\ndesigner\r\n");
}

TEST_F(LoginDialogTest, WithoutUserLoginOnlyTheServerShowsAndTheConfiguredUserIsUsed) {
  Settings("[Login]\r\nShowUserLogin=no\r\nShowUserButtons=no\r\nUser=clerk\r\nPassword=c0nf\r\n");
  TLoginDialog* d = NewDialog();
  bool nameShown = true, passwordShown = true, serverShown = false, userShown = true, designerShown = true;
  TWinControl* focused = nullptr;
  Steps({[&] {
           // A row is its caption and its control.
           nameShown = d->NameCombo()->Visible() || GetCaptionLabel(d->NameCombo())->Visible();
           passwordShown = d->PasswordEdit()->Visible() || GetCaptionLabel(d->PasswordEdit())->Visible();
           serverShown = d->ServerCombo()->Visible() && GetCaptionLabel(d->ServerCombo())->Visible();
           userShown = d->UserButton()->Visible();
           designerShown = d->DesignerButton()->Visible();
           focused = Focus();
           d->ServerCombo()->SetTextSilently("srv-c");
           d->NameCombo()->SetTextSilently("typed");
         },
         [&] { ClickOn(d->DialogButton(TKxCustomDialog::daOk)); }, [&] { backend->PressKey(VK_ESCAPE); }});
  EXPECT_EQ(d->ShowModal(), mrOk);
  StopSteps();
  EXPECT_TRUE(shownErrors.empty());
  EXPECT_TRUE(serverShown);
  EXPECT_FALSE(nameShown);
  EXPECT_FALSE(passwordShown);
  EXPECT_FALSE(userShown);
  EXPECT_FALSE(designerShown);
  EXPECT_EQ(focused, d->ServerCombo());
  EXPECT_EQ(d->Server(), "srv-c");
  EXPECT_EQ(d->UserName(), "clerk");
  EXPECT_EQ(d->Password(), "c0nf");
  d->Free();
}

// A folder made for one server names it in its settings: the dialog offers it while neither the caller
// nor the history names another.
TEST_F(LoginDialogTest, TheConfiguredServerIsOfferedWhenNothingElseNamesOne) {
  Settings("[Login]\r\nLocalLogin=0\r\nServer=127.0.0.1:11000\r\n");
  struct TCase {
    const char* remembered;  // the history's last server; empty: none
    const char* initial;     // SetInitial's server; empty: none
    const char* shown;
  };
  for (const TCase& c : {TCase{"", "", "127.0.0.1:11000"}, TCase{"srv-h", "", "srv-h"},
                         TCase{"srv-h", "srv-i", "srv-i"}}) {
    if (*c.remembered) Store("ServerCombo", c.remembered);
    TLoginDialog* d = NewDialog();
    d->SetInitial(c.initial, "");
    std::string shown;
    Steps({[&] { shown = d->ServerCombo()->GetText(); }, [&] { backend->PressKey(VK_ESCAPE); }});
    EXPECT_EQ(d->ShowModal(), mrCancel);
    StopSteps();
    EXPECT_EQ(shown, c.shown) << c.remembered << " " << c.initial;
    d->Free();
  }
}

// A damaged history costs only its own suggestions: the dialog shows and works.
TEST_F(LoginDialogTest, ADamagedHistoryIsSkipped) {
  {
    TConfigStore store{std::string(kLoginDialogStore)};
    store.WriteValue("ServerComboList", MakeIntCell(7));
    store.WriteValue("NameComboList", MakeStrCell("kept\r\n"));
  }
  TLoginDialog* d = NewDialog();
  Steps({[&] { d->ServerCombo()->SetTextSilently("srv"); },
         [&] { ClickOn(d->DialogButton(TKxCustomDialog::daOk)); }});
  EXPECT_EQ(d->ShowModal(), mrOk);
  StopSteps();
  EXPECT_EQ(d->Server(), "srv");
  EXPECT_EQ(d->NameCombo()->GetStrings(), std::vector<std::string>{"kept"}) << "the other history still loads";
  EXPECT_TRUE(shownErrors.empty());
  d->Free();
  EXPECT_EQ(Stored("ServerComboList"), "srv\r\n");
}

// The program's prompts: the login dialog fills the record on OK and leaves it on cancel; the splash
// shows its image and goes with HideSplash; the installer makes them the prompts in use.
TEST_F(LoginDialogTest, DialogPromptsAskThroughTheDialogAndShowTheSplash) {
  TDialogLoginPrompts prompts;
  TLoginInfoRec login{"clerk", "", "srv-9", std::string("Склад"_cp)};
  Steps({[&] { backend->TypeText("pw1"); }, [&] { ClickOn(Running()->DialogButton(TKxCustomDialog::daOk)); }});
  ASSERT_TRUE(prompts.AskLogin(login));
  StopSteps();
  EXPECT_EQ(login.Server, "srv-9") << "shown again";
  EXPECT_EQ(login.Password, "pw1");
  EXPECT_EQ(login.Desktop, "");
  Steps({[&] { backend->TypeText("other"); }, [&] { ClickOn(Running()->DialogButton(TKxCustomDialog::daCancel)); }});
  EXPECT_FALSE(prompts.AskLogin(login));
  StopSteps();
  EXPECT_EQ(login.Password, "pw1") << "a cancelled dialog changes nothing";

  prompts.ShowSplash("ext\\splash");
  TSplashWindow* splash = prompts.Splash();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->Visible());
  EXPECT_TRUE(splash->CountingDown());
  EXPECT_EQ(splash->Picture()->Image().ImageAddr(), "ext\\splash");
  prompts.HideSplash();
  EXPECT_EQ(prompts.Splash(), nullptr);
  prompts.HideSplash();  // nothing shown: nothing to do
  // A splash freed with its parent is forgotten, not freed twice.
  prompts.ShowSplash("ext\\splash");
  delete prompts.Splash();
  EXPECT_EQ(prompts.Splash(), nullptr);

  InstallDialogLoginPrompts();
  EXPECT_NE(dynamic_cast<TDialogLoginPrompts*>(LoginPrompts()), nullptr);
  SetLoginPrompts(nullptr);
}

}  // namespace
}  // namespace kx
