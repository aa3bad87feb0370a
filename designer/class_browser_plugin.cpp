/*
 * Ties a shortcut action to the object-model browser. The action is created disabled along with
 * the plugin, offered to the application once construction is over, and switched on or off as
 * sessions start and stop. OpenBrowser serves both the action and direct callers, so it checks
 * session and desktop itself instead of relying on the action's state.
 */
#include "designer/class_browser_plugin.h"

#include "controls/kx_action.h"
#include "designdialogs/om_browser.h"
#include "designer/scenario_control.h"
#include "platform/ui/actions.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {
namespace {

// Gives null for a missing application, a missing session or a session of another type, so callers
// need to test only one pointer.
TClientSession* SessionOf(TClientApplication* app) {
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

}  // namespace

TClassBrowserPlugin::TClassBrowserPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kClassBrowserCaption);
  Description = std::string(kClassBrowserDescription);
  Group = std::string(kSystemGroup);
  ImageName = std::string(kClassBrowserImage);
  action_ = TKxAction::CreateWithShortCut(this, kClassBrowserAction, kClassBrowserImage,
                                          platform::ShortCut('B', ssCtrl), [this](TObject*) { OpenBrowser(); });
  action_->SetCategory(std::string(kSystemGroup));
  action_->SetEnabled(false);
}

void TClassBrowserPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (TClientApplication* app = GetClientApplication(); app && app->GetDesktop()) app->AddActions({action_});
}

void TClassBrowserPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientSession* session = SessionOf(GetClientApplication());
  const bool designer = session && session->IsDesignerUser();
  if (designer) session->ToolbarEmulator().AddButton(action_);
  action_->SetEnabled(designer);
}

void TClassBrowserPlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  action_->SetEnabled(false);
}

TOMBrowserDialog* TClassBrowserPlugin::OpenBrowser() {
  TClientApplication* app = GetClientApplication();
  TClientSession* session = SessionOf(app);
  if (!session || !app->GetDesktop()) return nullptr;
  auto* browser = new TOMBrowserDialog(session);
  // If a step up to Show throws, the new dialog is freed before the error goes on; otherwise a
  // half-prepared browser would stay with the session that owns it.
  try {
    browser->SetParent(app->GetDesktop());
    if (action_->InvokingControl()) browser->SetPlacementAnchor(action_->InvokingControl());
    browser->VarList = &session->Variables();
    browser->Show();
  } catch (...) {
    browser->Free();
    throw;
  }
  return browser;
}

}  // namespace kx
