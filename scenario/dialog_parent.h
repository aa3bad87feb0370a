#pragma once
// The window a desktop dialog opens in: the running application's desktop, else (a session driven
// without an application) the program's main form; none without either.
#include "controls/kx_action.h"
#include "controls/kx_form.h"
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

// Puts a dialog an action opens into the desktop window, at the tool or menu item that ran the action.
// Run by its shortcut, the action names nothing, or the window whose action list holds it, which holds
// the dialog too: the dialog then opens in the middle of that window rather than at its corner.
inline void PlaceActionDialog(TKxCustomForm* dialog, TClientApplication* app, const TKxCustomAction& action) {
  if (platform::TWinControl* parent = DesktopDialogParent(app)) dialog->SetParent(parent);
  platform::TControl* invoking = action.InvokingControl();
  for (platform::TWinControl* w = dialog->Parent(); w && invoking; w = w->Parent())
    if (w == invoking) invoking = nullptr;
  if (invoking) dialog->SetPlacementAnchor(invoking);
  else dialog->SetPlacement(dialog->Parent() ? kplParentCenter : kplScreenCenter);
}

}  // namespace kx
