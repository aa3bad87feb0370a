#pragma once
// The window a desktop dialog opens in: the running application's desktop, else (a session driven
// without an application) the program's main form; none without either.
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/client_application.h"
#include "scenario/main_form.h"

namespace kx {

inline platform::TWinControl* DesktopDialogParent(TClientApplication* app) {
  if (app && app->GetDesktop()) return app->GetDesktop();
  if (platform::Application && platform::Application->MainForm())
    return static_cast<platform::TWinControl*>(platform::Application->MainForm());
  return nullptr;
}

}  // namespace kx
