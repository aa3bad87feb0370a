// The Kestrovane program: the client of a business database application, in a window of its own.
#include "app/client_run.h"
#include "scenario/login_dialog_prompts.h"

int main() {
  kx::TKestrovaneRun run;
  // The login asks through the program's dialogs.
  run.InstallLoginPrompts = kx::InstallDialogLoginPrompts;
  return kx::RunKestrovane(run);
}
