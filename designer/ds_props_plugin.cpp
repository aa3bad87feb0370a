/*
 * Opens a modal list of data sources for the entity selected first in the designer. The plugin's
 * constructor makes the action once, SessionStarted hands it to the client session, and the
 * handler looks that session up afresh on each run. The mapper is a separate class that judges the
 * current selection; it and the plugin are tied only by the shared action name.
 */
#include "designer/ds_props_plugin.h"

#include "controls/desktop_panel.h"
#include "designdialogs/ds_dialogs.h"
#include "designer/design_forms.h"
#include "designer/scenario_control.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/decor_entities.h"
#include "scenario/entity_session.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "scenario/dialog_parent.h"

namespace kx {
namespace {

// Entity kinds 2, 3 and 4 (bit k: shown in the design menu of entity kind k).
constexpr uint8_t kShowDSPropsKinds = (1 << 2) | (1 << 3) | (1 << 4);

}  // namespace

TDSPropsPlugin::TDSPropsPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kDSPropsPluginCaption);
  Description = std::string(kDSPropsPluginDescription);
  Group = std::string(kSystemGroup);
  // The kinds mask is 4 + 8 + 16 = 28; bit 1 is clear, so entity kind 1 does not get the action.
  action_ = TDesignAction::CreateNamed(
      this, kShowDSPropsKinds, kShowDSPropsActionName, kShowDSPropsCaption, "", kShowDSPropsImage,
      [this](TObject*) {
        TClientApplication* app = GetClientApplication();
        if (auto* session = app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr)
          ShowDSProps(*session);
      },
      0);
}

void TDSPropsPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientApplication* app = GetClientApplication();
  if (auto* session = app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr)
    session->AddActions({action_});
}

void TDSPropsPlugin::ShowDSProps(IEntitySession& session) {
  TScenarioEntity* entity = session.Selection().GetPrimary();
  if (!entity) return;
  auto* dialog = new TDSListDialog(nullptr);
  try {
    // The main window's desktop; without an application (a session driven on its own) the main form.
    if (platform::TWinControl* parent = DesktopDialogParent(GetClientApplication())) dialog->SetParent(parent);
    if (action_->InvokingControl()) dialog->SetPlacementAnchor(action_->InvokingControl());
    dialog->Entity = entity;
    // Dialog() answers the dialog only from here until ShowModal ends. Both ways out clear the
    // pointer before Free, so it does not outlive the dialog, which has no owner and must be freed
    // here.
    dialog_ = dialog;
    dialog->ShowModal();
  } catch (...) {
    dialog_ = nullptr;
    dialog->Free();
    throw;
  }
  dialog_ = nullptr;
  dialog->Free();
}

void TDSPropsActionMapper::MapActions() {
  IEntitySession* session = GetSession();
  TScenarioEntity* entity = session ? session->Selection().GetPrimary() : nullptr;
  // A null entity fails both casts, so without a session or a selection the action is not allowed.
  if (dynamic_cast<TDesignCustomForm*>(entity) || dynamic_cast<TDecorPanel*>(entity))
    AllowAction(kShowDSPropsActionName);
}

void RegisterDSPropsPlugin() {
  // The plugin list may not be running, and then only the mapper is registered. Looking up by
  // class name makes a repeated call harmless.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TDSPropsPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TDSPropsPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TDSPropsActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TDSPropsActionMapper::StaticClass());
}

}  // namespace kx
