// The program logged in over the network when the application server goes: the test server (tools/
// kxtestserver --dir, a child process over an application its --init built once for the suite) is
// killed while the user edits a field, presses «Ок» in a good's form, runs a report over the desktop's
// list or refreshes the desktop. Every case ends with the connection's error box, the session stopped
// and the login dialog asked again, the process alive.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "controls/button.h"
#include "controls/controls_init.h"
#include "controls/kx_action.h"
#include "controls/data_edit.h"
#include "controls/message_box.h"
#include "dataparts/data_fields.h"
#include "dataparts/std_buttons.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "foundation/text.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "reports/report_generate.h"
#include "scenario/data_source.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/error_snap.h"
#include "scenario/main_form.h"
#include "scenario/tests/login_script.h"
#include "scenario/tests/built_application.h"
#include "scenario/tests/test_server.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class NetworkLoss : public test::BuiltApplicationTest {
 protected:
  // The client folder as README says for network mode, the libraries started, the server running, the
  // program's application logged in as clerk on the desktop.
  void SetUp() override {
    const fs::path server = Folder();
    fs::path forms;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(server))
      if (entry.path().filename() == "Scenario.stg") forms = entry.path();
    ASSERT_FALSE(forms.empty()) << "the server's folder holds no Scenario.stg";
    const fs::path formsCopy = tmp_.Path() / fs::relative(forms, server);
    fs::create_directories(formsCopy.parent_path());
    fs::copy_file(forms, formsCopy);
    fs::create_directories(tmp_.Path() / "meta");
    fs::copy_file(server / "Client" / "Update" / "meta" / "MetaClient.xml", tmp_.Path() / "meta" / "MetaClient.xml");
    std::ofstream(tmp_.Path() / "kestrovane.ini", std::ios::binary)
        << "[Login]\r\nLocalLogin=0\r\nDesktop=" << "Рабочий стол"_cp << "\r\n";

    server_ = std::make_unique<test::TTestServer>("endpoints", std::vector<std::string>{"--dir", server.string()});
    ASSERT_TRUE(server_->Started());
    StartKestrovane(startup_);
    backend_ = platform::InitHeadlessApplication(1280, 800);
    backend_->SetAutoAdvance(true);
    previousPrompts_ = SetLoginPrompts(std::make_unique<testing::TScriptedLoginPrompts>(script_));
    previousMessages_ = SetLoginMessages(std::make_unique<testing::TScriptedLoginMessages>(script_));
    script_.logins.push_back({"clerk", "clerk-pass", server_->Address(), ""});

    app_ = std::make_unique<TClientApplication>(nullptr);
    app_->Initialize();
    InstallDefaultSysImages();
    // The connection's box is the program's own; each one is answered by its button.
    app_->ShowErrorBoxHook = [this](std::string_view text) {
      boxes_.emplace_back(text);
      ShowErrorBox(text, kErrorReportCaption);
    };
    app_->MainForm()->Show();
    ASSERT_TRUE(RunUntil([&] { return Desktop() != nullptr; })) << Said();
  }
  void TearDown() override {
    if (app_) app_->StopSession();
    app_.reset();
    platform::DestroyApplication();
    startup_.EndAll();
    SetLoginPrompts(std::move(previousPrompts_));
    SetLoginMessages(std::move(previousMessages_));
    if (server_ && server_->Running()) server_->Kill();
  }

  TClientSession* Session() const { return dynamic_cast<TClientSession*>(app_->GetClientSession()); }
  TDesignDesktop* Desktop() const {
    TClientSession* session = Session();
    return session ? dynamic_cast<TDesignDesktop*>(session->DesktopEntity()) : nullptr;
  }
  // What the login and the application said so far, for a failure's message.
  std::string Said() const {
    std::string text;
    for (const std::string& line : script_.notices) text += "notice: " + line + "\n";
    for (const std::string& line : script_.boxes) text += "box: " + line + "\n";
    for (const std::string& line : boxes_) text += "error box: " + line + "\n";
    return text;
  }
  // Runs the loop until `done`, at most 20 s; every message box that opens is answered by its first
  // button (as the user presses Enter).
  template <class F>
  bool RunUntil(F&& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    const uint32_t timer = platform::Application->AddTimer(20, [this] { AnswerBoxes(); });
    bool reached = true;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end || platform::Application->Terminated()) {
        reached = done();
        break;
      }
      platform::Application->HandleMessage();
    }
    platform::Application->RemoveTimer(timer);
    return reached;
  }
  void AnswerBoxes() {
    for (int i = 0; i < app_->MainForm()->ControlCount(); ++i)
      if (auto* box = dynamic_cast<TKxMessageBox*>(app_->MainForm()->Controls(i)); box && box->Visible())
        box->SetModalResult(mrOk);
  }
  template <class T>
  static T* ChildOf(TCustomScenarioEntity& parent) {
    for (int32_t i = 0; i < parent.GetChildCount(); ++i)
      if (auto* child = dynamic_cast<T*>(parent.GetChild(i))) return child;
    return nullptr;
  }
  void Click(TDActionButton& button) {
    TKxButton* control = button.Button();
    ASSERT_NE(control, nullptr);
    backend_->Click(control->ClientToScreen(TPoint{control->Width() / 2, control->Height() / 2}));
  }
  // The server killed, then `act` at once: the session ends, the error box says the connection was
  // lost and the login dialog comes back (the script then cancels it, which ends the program's loop).
  void KillThen(const std::function<void()>& act) {
    server_->Kill();
    act();
    EXPECT_TRUE(RunUntil([&] { return script_.loginsShown.size() >= 2; })) << Said();
    EXPECT_EQ(Session(), nullptr) << "the session ended";
    ASSERT_FALSE(boxes_.empty()) << Said();
    EXPECT_EQ(boxes_.front(), kConnectionLostText);
  }

  testing::TempFolder tmp_;
  TStartup startup_;
  platform::THeadlessBackend* backend_ = nullptr;
  std::unique_ptr<test::TTestServer> server_;
  testing::TLoginScript script_;
  std::unique_ptr<TLoginPrompts> previousPrompts_;
  std::unique_ptr<TLoginMessages> previousMessages_;
  std::unique_ptr<TClientApplication> app_;
  std::vector<std::string> boxes_;
};

// A field's edit began (its modification open on the server), a character typed: the focus comes back
// to it after the box, where starting the edit again must not end the process.
TEST_F(NetworkLoss, MidEditTheLoginDialogComesBack) {
  TDEditField* field = ChildOf<TDEditField>(*Desktop());
  ASSERT_NE(field, nullptr);
  ASSERT_NE(field->Edit(), nullptr);
  field->Edit()->SetFocus();
  backend_->RunUntilIdle();
  backend_->TypeText("7");
  backend_->RunUntilIdle();
  KillThen([&] { backend_->PressKey(platform::VK_RETURN); });
}

TEST_F(NetworkLoss, MidFormOkTheLoginDialogComesBack) {
  auto* modify = ChildOf<TDModifyButton>(*Desktop());
  ASSERT_NE(modify, nullptr);
  Click(*modify);
  TDesignObjectForm* form = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    for (int32_t i = Session()->GetOpenFormCount() - 1; i >= 0 && !form; --i)
      form = dynamic_cast<TDesignObjectForm*>(Session()->GetOpenForm(i));
    return form != nullptr;
  })) << Said();
  auto* ok = ChildOf<TDOkButton>(*form);
  ASSERT_NE(ok, nullptr);
  KillThen([&] { Click(*ok); });
}

// A report's run over the desktop's list: its pass over the rows, as a report button starts it.
TEST_F(NetworkLoss, MidReportTheLoginDialogComesBack) {
  TCustomDataSource* list = nullptr;
  for (TCustomDataSource* source : Desktop()->OwnDataSources())
    if (source->GetIsList()) list = source;
  ASSERT_NE(list, nullptr);
  KillThen([&] {
    platform::Application->QueueCall([list] {
      StartReportRows(list);
      while (NextReportRow(list)) {
      }
    });
  });
}

TEST_F(NetworkLoss, MidRefreshTheLoginDialogComesBack) {
  TKxAction* refresh = Desktop()->RefreshAction();
  ASSERT_NE(refresh, nullptr);
  // Run from the loop, as its shortcut Ctrl+R runs it.
  KillThen([&] { platform::Application->QueueCall([refresh] { refresh->Execute(); }); });
}

}  // namespace
}  // namespace kx
