#include "app/client_run.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "app/startup.h"
#include "app/user_notices.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "objmodel/decl_keeper.h"
#include "platform/codepage.h"
#include "platform/scope_exit.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/sdl_backend.h"
#include "scenario/client_application.h"
#include "scenario/login_prompts.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"
#include "script_runtime/script_errors.h"

namespace kx {
namespace {

// The windowing application that activation requests go to while it lives; the guard's thread reads it
// under the lock, so a request never reaches an application being destroyed.
std::mutex gActivationLock;
platform::TApplication* gActivationTarget = nullptr;

void SetActivationTarget(platform::TApplication* application) {
  std::lock_guard lock(gActivationLock);
  gActivationTarget = application;
}

void LogProgramLine(std::string_view text) { TSysLog::WriteTo(kProgramChannel, text); }

}  // namespace

void ActivateMainWindow() {
  if (!platform::Application) return;
  platform::Application->RestoreAndRaise(platform::Application->MainForm());
}

void InstallActivationHandler(platform::TProcessSingleton& guard) {
  SetActivationTarget(platform::Application);
  guard.SetActivationHandler([] {
    std::lock_guard lock(gActivationLock);
    if (gActivationTarget) gActivationTarget->QueueCall(ActivateMainWindow);
  });
}

void RunClientApplication(const TClientApplicationMaker& make) {
  std::unique_ptr<TClientApplication> application(make ? make() : new TClientApplication(nullptr));
  // Initialize registers the system image store and puts the default images into it.
  application->Initialize();
  // The windowing application shows its main form as its loop begins; the form's first activation
  // posts the application's start.
  if (TKxMainForm* main = application->MainForm()) main->Show();
  while (!application->Terminating() && !platform::Application->Terminated()) platform::Application->HandleMessage();
}

int RunKestrovane(const TKestrovaneRun& run) {
  TStartup startup(run.Trace);
  try {
    StartKestrovane(startup);
  } catch (const EAbort&) {
    return 1;  // the silent abort: no message
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", platform::Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
  try {
    // A metadata read that passed over damage tells the user in a message box.
    TScopedLoadWarningHandler loadWarnings(ShowLoadWarningBox);
    startup.Start("IgnoredExceptions", [] { RegisterIgnoredException<EScriptHidden>(); }, nullptr);
    bool single = false;
    startup.Start("SingleInstanceGuard", [&] { single = TakeSingleInstanceGuard(); }, ReleaseSingleInstanceGuard);
    if (!single) return 0;  // the running instance was asked to come to the front
    startup.Start("Windowing", [&] {
      if (run.MakeWindowing) run.MakeWindowing();
      else platform::InitSdlApplication();
      if (platform::TProcessSingleton* guard = SingleInstanceGuard()) InstallActivationHandler(*guard);
    }, [] {
      SetActivationTarget(nullptr);
      platform::DestroyApplication();
    });
    if (run.InstallLoginPrompts)
      startup.Start("LoginPrompts", run.InstallLoginPrompts, [] { SetLoginPrompts(nullptr); });
    try {
      RunClientApplication(run.MakeApplication);
    } catch (const std::exception& e) {
      LogProgramLine(Format(kClientAppFailedFmt, {e.what()}));
    }
    startup.EndAll();
  } catch (const std::exception& e) {
    // A step of the program's own failed (no display, a guard the platform refuses): said and logged.
    LogProgramLine(e.what());
    std::fprintf(stderr, "%s\n", platform::Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}

}  // namespace kx
