#pragma once
// The program's run, from the libraries' start to their end:
//   1. the libraries' units start in the order of building (StartKestrovane, app/startup.h);
//   2. EScriptHidden is never logged;
//   3. the single-instance guard named by `common` `appname`: when another instance of that name runs it
//      is asked to come to the front and this run ends at once, with no window and nothing written;
//   4. the process priority (`common` `Priority`), the windowing application titled "Kestrovane";
//   5. RunClientApplication; an exception escaping it is logged and dropped;
//   6. everything ends in the reverse order: the windowing application, the guard, the units.
// Each step after the libraries' start is a unit of the same start-up, so the trace of a run shows the
// program's own steps after every library's registrations and the ends in the reverse order.
//
// The guard's activation requests arrive on the guard's thread; they are posted to the user-interface
// thread, which restores the main window when it is minimised and raises it.
#include <functional>
#include <string_view>

#include "foundation/startup.h"
#include "foundation/text.h"

namespace kx {

class TClientApplication;

inline constexpr std::string_view kProgramChannel = "Kestrovane";
inline constexpr std::string_view kClientAppFailedFmt = "Приложение завершено из-за ошибки: %s"_cp;

// Makes the client application (the caller owns it); the program's default makes a TClientApplication.
using TClientApplicationMaker = std::function<TClientApplication*()>;

// Creates the client application, runs its Initialize, puts the default system images into its store,
// shows the main window, runs the windowing application's message loop until it terminates and frees the client application on
// every way out. Needs the windowing application.
void RunClientApplication(const TClientApplicationMaker& make = {});

// The windowing application the program runs with: a real window of the desktop by default; tests give a
// headless one.
using TWindowingMaker = std::function<void()>;

struct TKestrovaneRun {
  TWindowingMaker MakeWindowing;        // none: the desktop's (SDL) back end
  TClientApplicationMaker MakeApplication;  // none: a TClientApplication
  TStartup::TTrace Trace;               // every unit's start and end, for tests
  // Installs the windows through which the login asks the user (the program's dialogs); none: the
  // caller's own, or none at all (the login then stops with its error).
  std::function<void()> InstallLoginPrompts;
};

// The whole run (see the header comment). Answers the process's exit code: 0, also after a failure of
// the client application (logged) and when another instance runs; 1 when the libraries could not start
// (an unreadable "kx.kxr" ends quietly, other errors are printed).
int RunKestrovane(const TKestrovaneRun& run = {});

// The guard's requests restore and raise the main window on the user-interface thread (posted there from
// the guard's thread). Needs the windowing application.
void InstallActivationHandler(platform::TProcessSingleton& guard);
// Restores the windowing application's main form when minimised and brings it to the front; nothing
// without one. User-interface thread.
void ActivateMainWindow();

}  // namespace kx
