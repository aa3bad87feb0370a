/*
 * Creates the two windows, hands them their inputs and shows them, and installs both openers as
 * hooks of the configurations window. The inputs are set before ShowSyncWindow, because the
 * synchronisation dialog starts reading its configurations on its first show.
 */
#include "designer/form_sync_windows.h"

#include "designer/form_group_copy.h"
#include "designer/form_sync.h"
#include "designer/res_conf_dialogs.h"
#include "designer/res_conf_plugin.h"
#include "objmodel/form_conf.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/dialog_parent.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {
namespace {

// Shows the window in the application's dialog host; a failure frees it.
template <class T>
T* ShowSyncWindow(T* window) {
  try {
    // Without a host the window is still shown, just with no parent set.
    if (platform::TWinControl* host = DesktopDialogParent(ClientApplication())) window->SetParent(host);
    window->Show();
  } catch (...) {
    window->Free();
    throw;
  }
  return window;
}

}  // namespace

TFormSyncDialog* OpenFormSync(std::string_view sourceGUID, std::string_view destGUID) {
  // No owner is given; ShowSyncWindow frees the window only when showing it fails.
  auto* dialog = new TFormSyncDialog(nullptr);
  dialog->SourceGUID = std::string(sourceGUID);
  dialog->DestGUID = std::string(destGUID);
  dialog->OnShowForm = [](const TFormConfAddr& form) { OpenForm(TOMFormAddr(form.Place.IDT, form.Place.FormGUID)); };
  return ShowSyncWindow(dialog);
}

TFormSelectionDialog* OpenFormGroupCopy() {
  auto* dialog = new TFormSelectionDialog(nullptr);
  // With no session the window still opens, but it is not connected to any form notices.
  if (TClientSession* session = ResConfSession()) dialog->ListenToFormsOpened(session->OnFormLoaded());
  return ShowSyncWindow(dialog);
}

void RegisterFormSyncWindows() {
  TResConfWindows& windows = ResConfWindows();
  windows.OpenSync = [](TFRConfiguration& source, TFRConfiguration& dest) { OpenFormSync(source.GUID, dest.GUID); };
  windows.OpenGroupCopy = [] { OpenFormGroupCopy(); };
}

}  // namespace kx
