/*
 * Offers designers an image browser through one shared action, opened from the desktop or with
 * Ctrl+I. The action starts disabled, joins the desktop when a session starts, and is enabled or
 * disabled as sessions come and go.
 */
#include "designdialogs/image_browser.h"

#include "controls/kx_action.h"
#include "designdialogs/image_dialog.h"
#include "platform/ui/actions.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "scenario/dialog_parent.h"

namespace kx {

TImageBrowserPlugin::TImageBrowserPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kImageBrowserCaption);
  Description = std::string(kImageBrowserCaption);
  Group = std::string(kImageBrowserGroup);
  ImageName = std::string(kImageBrowserImage);
  action_ = TKxAction::CreateWithShortCut(this, kImageBrowserCaption, kImageBrowserImage,
                                          platform::ShortCut('I', ssCtrl), [this](TObject*) { OpenBrowser(); });
  action_->SetCategory(std::string(kImageBrowserGroup));
  action_->SetEnabled(false);
}

void TImageBrowserPlugin::AddToApplication() {
  // Sessions can start repeatedly, so the flag keeps the action from being added twice. It is set
  // only after success, so a start without a desktop leaves the next one to retry.
  if (added_) return;
  TClientApplication* app = GetClientApplication();
  if (!app || !app->GetDesktop()) return;
  app->AddActions({action_});
  added_ = true;
}

void TImageBrowserPlugin::SessionStarted() {
  AddToApplication();
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  // A missing application, or a session of another type, leaves the action disabled.
  action_->SetEnabled(session && session->IsDesignerUser());
}

void TImageBrowserPlugin::SessionStopped() { action_->SetEnabled(false); }

TKxImageDialog* TImageBrowserPlugin::OpenBrowser() {
  auto* dialog = new TKxImageDialog(this);
  try {
    platform::TWinControl* parent = DesktopDialogParent(GetClientApplication());
    dialog->SetParent(parent);
    if (action_->InvokingControl()) dialog->SetPlacementAnchor(action_->InvokingControl());
    dialog->Show();
  } catch (...) {
    // A dialog that fails to show is freed here, before the caller could receive a pointer to it.
    dialog->Free();
    throw;
  }
  return dialog;
}

void RegisterImageBrowserPlugin() {
  // Does nothing before the class registry has started; repeated calls register once.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TImageBrowserPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TImageBrowserPlugin::StaticClass());
}

}  // namespace kx
