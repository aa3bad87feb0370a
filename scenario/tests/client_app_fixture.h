/*
 * Tests set up class lists and settings, build the application with MakeApp, and then read what
 * happened from the trace, the notice window, the Errors folder and the fixture's own members.
 * Sessions and plugins write to one process-wide trace, so the order of events can be compared
 * across objects that the test does not own. SetUp brings up global state before an application
 * exists; TearDown destroys the application first and then takes that state down. Work posted to
 * the application waits until the message loop is driven, which Run and RunUntil do.
 */
#pragma once
// The client application's tests: a headless screen, the registry store and the configuration in a
// temporary working folder, the class registries started, test sessions from the two session factories
// (with a shared trace), test plugins of both kinds, and helpers that read the notice and the report
// files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controls/kx_action.h"
#include "controls/kx_form.h"
#include "controls/notices.h"
#include "controls/size_editor.h"
#include "controls/skins.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/registry.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "scenario/client_application.h"
#include "scenario/loop_back_transport.h"
#include "values/kx_image.h"

namespace kx::testing {

inline std::vector<std::string>& ClAppTrace() {
  // A static inside an inline function is one object for the whole program, so every source file
  // that includes this header sees the same trace.
  static std::vector<std::string> trace;
  return trace;
}

class TClAppTestApplication : public TClientApplication {
 public:
  using TClientApplication::TClientApplication;
  void DoStart() override {
    // Counted before the raise, so a failed start still shows as one attempt; the inherited start
    // is not reached in that case.
    ++starts;
    if (failStart) RaiseKxError("start failed");
    TClientApplication::DoStart();
  }
  int starts = 0;
  bool failStart = false;
};

class TClAppTestSession : public TCustomSession {
  KX_CLASS(TClAppTestSession, TCustomSession)
 public:
  TClAppTestSession(std::string name, bool failOpen) : TCustomSession(nullptr), name_(std::move(name)), failOpen_(failOpen) {}
  // Closing and freeing leave separate entries, which lets a test check that a session is closed
  // before it is destroyed.
  ~TClAppTestSession() override { ClAppTrace().push_back(name_ + " freed"); }
  void DoOpen() override {
    // Written before the raise, so a failed open is still visible in the trace.
    ClAppTrace().push_back(name_ + " open");
    if (failOpen_) RaiseKxError("open failed");
  }
  void DoClose() override { ClAppTrace().push_back(name_ + " close"); }
  void AfterOpen() override { ClAppTrace().push_back(name_ + " after open"); }

 private:
  std::string name_;
  bool failOpen_;
};

class TClAppTestPluginA : public TCoreClientPlugin {
  KX_CLASS(TClAppTestPluginA, TCoreClientPlugin)
 public:
  using TCoreClientPlugin::TCoreClientPlugin;
  void SessionStarted() override { ClAppTrace().push_back("plugin A session started"); }
  void SessionStopped() override { ClAppTrace().push_back("plugin A session stopped"); }
};

// Brings an action of its own to the desktop, as plugins do from their constructors.
class TClAppTestPluginB : public TCoreClientPlugin {
  KX_CLASS(TClAppTestPluginB, TCoreClientPlugin)
 public:
  explicit TClAppTestPluginB(platform::TComponent* owner) : TCoreClientPlugin(owner) {
    auto* action = new TKxAction(this);
    // The plugin owns the action, and the name is what the tests look it up by.
    // GetClientApplication must already answer here, inside the constructor, or AddActions would
    // have no object to work on.
    action->SetName("PluginBAction");
    GetClientApplication()->AddActions({action});
  }
};

// Not a core plugin: Initialize makes none.
class TClAppPlainPlugin : public TCustomPlugin {
  KX_CLASS(TClAppPlainPlugin, TCustomPlugin)
 public:
  using TCustomPlugin::TCustomPlugin;
};

// Answers command * 10 to every call.
class TClAppNetPlugin : public TCoreNetworkPlugin {
  KX_CLASS(TClAppNetPlugin, TCoreNetworkPlugin)
 public:
  using TCoreNetworkPlugin::TCoreNetworkPlugin;
  void HandleMessage(int32_t command, TObjMaker&, TObjMaker* reply) override {
    commands.push_back(command);
    // The reply may be null, so the command is recorded first and the answer is written only when
    // there is a place for it. Command 7 puts 70 under key 1.
    if (reply) reply->SetInt(1, command * 10);
  }
  std::vector<int32_t> commands;
};

class TClAppServerPluginA : public TServerPlugin {
  KX_CLASS(TClAppServerPluginA, TServerPlugin)
 public:
  using TServerPlugin::TServerPlugin;
  ~TClAppServerPluginA() override { ClAppTrace().push_back("server plugin A freed"); }
  // The entry tells whether the plugin was started for a designer; two such classes, A and B, make
  // the order of starting and freeing visible.
  void Start() override { ClAppTrace().push_back(Designer() ? "server plugin A designer" : "server plugin A"); }
};

class TClAppServerPluginB : public TServerPlugin {
  KX_CLASS(TClAppServerPluginB, TServerPlugin)
 public:
  using TServerPlugin::TServerPlugin;
  ~TClAppServerPluginB() override { ClAppTrace().push_back("server plugin B freed"); }
  void Start() override { ClAppTrace().push_back(Designer() ? "server plugin B designer" : "server plugin B"); }
};

// A component that tells when it is freed.
class TClAppTracked : public platform::TComponent {
 public:
  // The flag belongs to the test and must outlive the object, whose destructor writes through the
  // pointer. With no owner, no other component frees it.
  explicit TClAppTracked(bool* freed) : platform::TComponent(nullptr), freed_(freed) {}
  ~TClAppTracked() override { *freed_ = true; }

 private:
  bool* freed_;
};

// A plain object that tells when it is freed.
class TClAppPlainTracked : public TObject {
 public:
  explicit TClAppPlainTracked(bool* freed) : freed_(freed) {}
  ~TClAppPlainTracked() override { *freed_ = true; }

 private:
  bool* freed_;
};

class ClientAppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = platform::InitHeadlessApplication(1000, 700);
    // A failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0));
    InitSkins();
    InitImageUnit();
    // Ended first, so that the start below does not build on a list left over from earlier in the
    // process.
    EndPluginClasses();
    StartPluginClasses();
    StartClientClassLists();
    StartServerPluginClassList();
    // Cleared here and not in TearDown, because sessions and plugins freed during TearDown still
    // add entries.
    ClAppTrace().clear();
    Config("");
  }
  void TearDown() override {
    // The application goes while everything it uses is still up. The notice is freed next, and Run
    // then handles messages still queued before the window layer is destroyed.
    app.reset();
    ClearNotice();
    Run();
    DoneImageUnit();
    DoneSizeEditors();
    DoneFormManager();
    platform::DestroyApplication();
    DoneSkins();
    CloseRegistryStore();
    EndServerPluginClassList();
    EndClientClassLists();
    EndPluginClasses();
  }
  void MakeApp() {
    // Assignment builds the new application before it destroys the old one, so a test that
    // restarts resets app first.
    app = std::make_unique<TClAppTestApplication>(nullptr);
    app->ShowErrorBoxHook = [this](std::string_view text) { errorBoxes.emplace_back(text); };
  }
  void Run() { backend->RunUntilIdle(); }
  // Handles the application's messages until `done` answers true (true) or 20 seconds passed (false):
  // for replies that arrive from another process.
  template <class F>
  bool RunUntil(F&& done) {
    // A steady clock keeps the limit right even if the system time changes. The condition is
    // tested before the first wait, so one that already holds returns at once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      platform::Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void Config(const std::string& commonLines) {
    // Binary mode keeps the line ends as written. The extra lines follow the section head, so they
    // belong to [common], and the temporary stream closes the file before the cached configuration
    // is dropped.
    std::ofstream(tmp.Path() / "config.ini", std::ios::binary) << "[common]\r\nFullScreen=0\r\n" << commonLines;
    FreeAppConfig();
  }
  std::string NoticeText() {
    TKxPopupWindow* w = CurrentNoticeWindow();
    // The marker tells a missing window from a notice with empty text.
    return w ? w->TextLabel()->Text().Text() : std::string("<no notice>");
  }
  void ClearNotice() {
    if (TKxPopupWindow* w = CurrentNoticeWindow()) w->Free();
  }
  // Files in the working folder's "Errors" folder.
  size_t ErrorFiles() const {
    // With the error code, a missing folder, or a plain file of that name, counts as 0 and does
    // not throw.
    std::error_code ec;
    const auto folder = tmp.Path() / "Errors";
    if (!std::filesystem::is_directory(folder, ec)) return 0;
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }
  void PostToApp(int32_t command, const TTransportArgs& args) { app->LoopBack()->PostTo(app.get(), command, args); }

  // Declared first and so destroyed last, after the members that may still use the folder.
  TempFolder tmp;
  TScopedConfig config_;
  platform::THeadlessBackend* backend = nullptr;
  // Read each time a client session is made, so a test can change it between two logins of one
  // application.
  bool failClientOpen = false;
  // Optional, so that a test can take the factory away before it starts a session.
  std::optional<TScopedClientSessionFactory> clientFactory{
      std::in_place, [this](TClientApplication&) { return new TClAppTestSession("client", failClientOpen); }};
  TScopedServerSessionFactory serverFactory{[](TClientApplication&) { return new TClAppTestSession("server", false); }};
  std::unique_ptr<TClAppTestApplication> app;
  std::vector<std::string> errorBoxes;
};

}  // namespace kx::testing
