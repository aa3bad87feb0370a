// The Kestrovane program. The windowed client is assembled here as its subsystems are completed; until
// then the program starts the libraries, takes the single-instance guard and ends.
#include <cstdio>
#include <exception>

#include "app/startup.h"
#include "app/user_notices.h"
#include "foundation/sys_log.h"
#include "objmodel/decl_keeper.h"
#include "platform/codepage.h"
#include "script/runtime/script_errors.h"

int main() {
  using namespace kx;
  TStartup startup;
  try {
    StartKestrovane(startup);
    // A metadata read that passed over damage tells the user in a message box.
    TScopedLoadWarningHandler loadWarnings(ShowLoadWarningBox);
    RegisterIgnoredException<EScriptHidden>();
    if (!TakeSingleInstanceGuard()) return 0;  // the running instance was asked to come to the front
    std::puts("Kestrovane: the engine libraries are started (platform, foundation and the subsystems present).");
    std::puts("The windowed client is not assembled yet; run the tests to exercise the libraries.");
    ReleaseSingleInstanceGuard();
  } catch (const EAbort&) {
    return 1;  // the silent abort: no message
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", platform::Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}
