// The program's run: the recorded order of the libraries' units and the program's own steps, the
// second instance that ends at once, a client application whose Initialize fails, and the activation of
// a minimised main window by a later start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/client_run.h"
#include "objmodel/om_addresses.h"
#include "scenario/login_prompts.h"
#include "designer/design_forms.h"
#include "foundation/errors.h"
#include "foundation/startup.h"
#include "platform/codepage.h"
#include "platform/process_singleton.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "platform/ui/native_window.h"
#include "scenario/client_application.h"
#include "scenario/sc_base.h"

namespace kx {
namespace {

// An application name no other test or program uses at the same moment.
std::string UniqueAppName() {
  static std::random_device random;
  return "kx-run-test-" + std::to_string(random()) + std::to_string(random());
}

void WriteConfig(const std::filesystem::path& folder, const std::string& appName) {
  std::ofstream(folder / "config.ini", std::ios::binary) << "[common]\r\nappname=" << appName << "\r\n";
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TRunRecorder {
  std::vector<std::string> starts, ends;
  TStartup::TTrace Trace() {
    return [this](bool starting, std::string_view unit) { (starting ? starts : ends).emplace_back(unit); };
  }
  int IndexOf(const std::string& unit) const {
    auto it = std::find(starts.begin(), starts.end(), unit);
    return it == starts.end() ? -1 : static_cast<int>(it - starts.begin());
  }
};

// Records what it saw of the run, and ends the loop as soon as it runs.
class TRunTestApplication : public TClientApplication {
 public:
  using TClientApplication::TClientApplication;
  void Initialize() override {
    if (failInitialize) RaiseKxError("initialize failed");
    TClientApplication::Initialize();
    sawDesignFormPlugin = PluginClasses().FindClassOrNil(TDesignFormPlugin::StaticClass().Name()) != nullptr;
    sawTitle = Title();
    platform::Application->QueueCall([this] { Terminate(); });
  }
  static inline bool failInitialize = false;
  static inline bool sawDesignFormPlugin = false;
  static inline std::string sawTitle;
};

TKestrovaneRun HeadlessRun(TRunRecorder& recorder, bool* made = nullptr) {
  TKestrovaneRun run;
  run.MakeWindowing = [] { platform::InitHeadlessApplication(); };
  run.MakeApplication = [made] {
    if (made) *made = true;
    return new TRunTestApplication(nullptr);
  };
  run.Trace = recorder.Trace();
  return run;
}

TEST(ProgramRun, LibrariesStartFirstThenTheProgramsStepsAndEverythingEndsInReverse) {
  testing::TempFolder tmp;
  WriteConfig(tmp.Path(), UniqueAppName());
  TRunRecorder recorder;
  TRunTestApplication::failInitialize = false;
  TRunTestApplication::sawDesignFormPlugin = false;
  EXPECT_EQ(RunKestrovane(HeadlessRun(recorder)), 0);

  // The registries are made before any unit registers into them.
  const int pluginRegistry = recorder.IndexOf("SC_Base"), entityRegistry = recorder.IndexOf("SC_Client");
  for (const char* registering : {"DecorEntities", "DP_Login", "DP_ValueParts", "DesignForms", "ImageTypePlugin"}) {
    EXPECT_GT(recorder.IndexOf(registering), pluginRegistry) << registering;
    EXPECT_GT(recorder.IndexOf(registering), entityRegistry) << registering;
  }
  EXPECT_LT(recorder.IndexOf("KxControls"), recorder.IndexOf("SC_Base"));
  // Every library's registration comes before the program's own steps, which close the list in order.
  const std::vector<std::string> programSteps = {"IgnoredExceptions", "SingleInstanceGuard", "Windowing"};
  ASSERT_GE(recorder.starts.size(), programSteps.size());
  EXPECT_EQ(std::vector<std::string>(recorder.starts.end() - 3, recorder.starts.end()), programSteps);
  EXPECT_EQ(recorder.starts[recorder.starts.size() - 4], "DataStarter");
  // The ends are the starts reversed: the window layer first, then the guard, then the libraries.
  EXPECT_EQ(recorder.ends, std::vector<std::string>(recorder.starts.rbegin(), recorder.starts.rend()));
  EXPECT_TRUE(TRunTestApplication::sawDesignFormPlugin);
  EXPECT_EQ(TRunTestApplication::sawTitle, "Kestrovane");
  EXPECT_EQ(ClientApplication(), nullptr);
  EXPECT_EQ(platform::Application, nullptr);
  EXPECT_EQ(SingleInstanceGuard(), nullptr);
}

// Prompts that only say whether they are still installed.
class TRunTestPrompts : public TLoginPrompts {
 public:
  TRunTestPrompts() { alive = true; }
  ~TRunTestPrompts() override { alive = false; }
  bool AskLogin(TLoginInfoRec&) override { return false; }
  std::unique_ptr<TOMFormAddr> AskDesktop(const std::vector<std::string>*) override { return nullptr; }
  void ShowSplash(std::string_view) override {}
  void HideSplash() override {}
  static inline bool alive = false;
};

TEST(ProgramRun, TheLoginPromptsAreInstalledWithTheWindowsAndGoFirst) {
  testing::TempFolder tmp;
  WriteConfig(tmp.Path(), UniqueAppName());
  TRunRecorder recorder;
  TRunTestApplication::failInitialize = false;
  TKestrovaneRun run = HeadlessRun(recorder);
  bool installedWithWindows = false;
  run.InstallLoginPrompts = [&] {
    installedWithWindows = platform::Application != nullptr;
    SetLoginPrompts(std::make_unique<TRunTestPrompts>());
  };
  EXPECT_EQ(RunKestrovane(run), 0);
  EXPECT_TRUE(installedWithWindows);
  ASSERT_FALSE(recorder.starts.empty());
  EXPECT_EQ(recorder.starts.back(), "LoginPrompts");
  EXPECT_EQ(recorder.ends.front(), "LoginPrompts");
  EXPECT_FALSE(TRunTestPrompts::alive);
  EXPECT_EQ(LoginPrompts(), nullptr);
}

TEST(ProgramRun, ConfiguredTitleWinsOverTheProgramsOwn) {
  testing::TempFolder tmp;
  std::ofstream(tmp.Path() / "config.ini", std::ios::binary)
      << "[common]\r\nappname=" << UniqueAppName() << "\r\nAppTitle=" << platform::Utf8ToCp1251("Склад") << "\r\n";
  TRunRecorder recorder;
  TRunTestApplication::failInitialize = false;
  EXPECT_EQ(RunKestrovane(HeadlessRun(recorder)), 0);
  EXPECT_EQ(TRunTestApplication::sawTitle, "Склад"_cp);
}

TEST(ProgramRun, SecondStartOfTheSameNameEndsWithoutWindowAndWritesNothing) {
  testing::TempFolder tmp;
  const std::string name = UniqueAppName();
  WriteConfig(tmp.Path(), name);
  // A first run that stays: its guard, and a store and configuration that a second run must leave alone.
  TRunRecorder first;
  {
    TRunTestApplication::failInitialize = false;
    ASSERT_EQ(RunKestrovane(HeadlessRun(first)), 0);  // makes "kx.kxr"
  }
  platform::TProcessSingleton running(name);
  ASSERT_TRUE(running.Holds());
  int activations = 0;
  running.SetActivationHandler([&] { ++activations; });
  const std::string storeBefore = ReadAll(tmp.Path() / "kx.kxr");
  const std::string configBefore = ReadAll(tmp.Path() / "config.ini");
  const auto storeTime = std::filesystem::last_write_time(tmp.Path() / "kx.kxr");

  TRunRecorder second;
  bool made = false;
  EXPECT_EQ(RunKestrovane(HeadlessRun(second, &made)), 0);
  EXPECT_FALSE(made);  // no client application, so no window
  EXPECT_EQ(second.IndexOf("Windowing"), -1);
  EXPECT_EQ(platform::Application, nullptr);
  EXPECT_EQ(ReadAll(tmp.Path() / "kx.kxr"), storeBefore);
  EXPECT_EQ(std::filesystem::last_write_time(tmp.Path() / "kx.kxr"), storeTime);
  EXPECT_EQ(ReadAll(tmp.Path() / "config.ini"), configBefore);
  // The running one was asked to come to the front.
  for (int i = 0; i < 200 && activations == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(activations, 1);
}

TEST(ProgramRun, FailedInitializeFreesTheApplicationAndTheGuardAndEndsWithCodeZero) {
  testing::TempFolder tmp;
  const std::string name = UniqueAppName();
  WriteConfig(tmp.Path(), name);
  TRunRecorder recorder;
  TRunTestApplication::failInitialize = true;
  EXPECT_EQ(RunKestrovane(HeadlessRun(recorder)), 0);
  TRunTestApplication::failInitialize = false;
  EXPECT_EQ(ClientApplication(), nullptr);  // freed: the global is cleared by its destructor
  EXPECT_EQ(SingleInstanceGuard(), nullptr);
  EXPECT_EQ(recorder.ends, std::vector<std::string>(recorder.starts.rbegin(), recorder.starts.rend()));
  // The guard is free again: a new holder of the name takes it.
  platform::TProcessSingleton next(name);
  EXPECT_TRUE(next.Holds());
  // The failure is in the program's log (named after the test program, in the working folder).
  const std::string log = platform::Cp1251ToUtf8(ReadAll(tmp.Path() / "kx_app_tests.log"));
  EXPECT_NE(log.find("Kestrovane: Приложение завершено из-за ошибки: initialize failed"), std::string::npos) << log;
}

TEST(ProgramRun, ActivationRequestRestoresAndRaisesTheMinimisedMainWindow) {
  platform::THeadlessBackend* backend = platform::InitHeadlessApplication();
  auto* main = new platform::TForm(platform::Application);
  main->SetBounds(10, 10, 300, 200);
  platform::Application->SetMainForm(main);
  main->Show();
  auto* other = new platform::TForm(platform::Application);
  other->SetBounds(50, 50, 300, 200);
  other->Show();
  backend->RunUntilIdle();
  main->SetWindowState(platform::wsMinimized);
  ASSERT_TRUE(main->NativeWindow()->minimized);
  ASSERT_NE(platform::Application->ShownWindows().front(), main->NativeWindow());

  const std::string name = UniqueAppName();
  platform::TProcessSingleton guard(name);
  ASSERT_TRUE(guard.Holds());
  InstallActivationHandler(guard);
  platform::TProcessSingleton later(name);
  ASSERT_TRUE(later.ActivateOtherInstance());
  // The request comes on the guard's thread and is posted to this one.
  for (int i = 0; i < 500 && main->WindowState() == platform::wsMinimized; ++i) {
    backend->RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(main->WindowState(), platform::wsNormal);
  EXPECT_FALSE(main->NativeWindow()->minimized);
  EXPECT_EQ(platform::Application->ShownWindows().front(), main->NativeWindow());
  EXPECT_EQ(platform::Application->ActiveForm(), main);
  guard.SetActivationHandler(nullptr);
  platform::DestroyApplication();
}

}  // namespace
}  // namespace kx
