/*
 * Lets a user move the open form into or out of the current form configuration, and gives
 * designers the action that opens the configurations window. Both form commands work in the same
 * order: ask, find the selected form, close it, change its stored record, then load it again by
 * address. The plugin creates the actions and ties their availability to the session and to the
 * one dialog it tracks. The mapper decides, for the selected form, which of the two commands is
 * offered and under what caption.
 */
#include "designer/res_conf_plugin.h"

#include "controls/kx_action.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/form_conf.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "platform/ui/application.h"
#include "reports/report_model.h"
#include "scenario/client_session.h"
#include "scenario/dialog_parent.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {
namespace {

// Entity kinds 1 to 4 (bit k: offered in the design menu of entity kind k).
constexpr uint8_t kResConfKinds = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4);

// Closes the form entity (a design form through its close, any other by freeing it), then lets the
// pending messages run, so that a posted release has happened before the form's records change.
void CloseFormEntity(TCustomFormEntity* form) {
  // The form pointer must be treated as dead after either branch, so callers copy the address and
  // configuration id out of it first.
  if (auto* design = dynamic_cast<TDesignForm*>(form))
    design->CloseForm();
  else
    form->Free();
  if (platform::Application) platform::Application->ProcessMessages();
}

}  // namespace

// One instance is built on first use and shared by all callers, so an installed hook replaces the
// standard boxes for each later question and notice.
TResConfPrompts& ResConfPrompts() {
  static TResConfPrompts prompts;
  return prompts;
}

bool AskResConf(std::string_view caption, std::string_view text) {
  if (ResConfPrompts().Ask) return ResConfPrompts().Ask(caption, text);
  return ShowQuestion(caption, text, nullptr);
}

void ResConfNotice(std::string_view text, std::string_view caption, bool warning) {
  if (ResConfPrompts().Notice) return ResConfPrompts().Notice(text, caption, warning);
  if (warning)
    ShowWarningNotice(text, caption);
  else
    ShowInfoNotice(text, caption);
}

TClientSession* ResConfSession() {
  TClientApplication* app = ClientApplication();
  // Null when there is no application, no session, or a session of another class; callers test for
  // it.
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

// Loads the form through the session and returns its entity, raising an error when no session is
// connected. The request owns its own copy of the address.
TCoreComponent* OpenForm(const TOMFormAddr& address) {
  TClientSession* session = ResConfSession();
  if (!session) RaiseKxError(kSessionNotConnected);
  TFormLoadParams request;
  request.SetValue(std::make_unique<TOMFormAddr>(address.IDT, address.UIDF));
  TCoreComponent* entity = session->LoadForm(request);
  TOMForm* form = GetOMGlobal().GetFormByAddr(address);
  const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
  // A form the model cannot find, or one without a declaration, is still returned but does not
  // become the session's desktop.
  if (decl && (decl->Type == ftDesktop || decl->Type == ftConstructDesktop)) session->SetDesktopEntity(entity);
  return entity;
}

TCustomFormEntity* SelectedFormEntity(IEntitySession& session) {
  TScenarioEntity* entity = session.Selection().GetPrimary();
  if (!entity) return nullptr;
  // For a report page the search for the enclosing form starts at the page's parent, which may be
  // absent, hence the second null test.
  if (dynamic_cast<TReportPage*>(entity)) entity = entity->GetParentEntity();
  if (!entity) return nullptr;
  return dynamic_cast<TCustomFormEntity*>(entity->FindParentOfClass(TCustomFormEntity::StaticClass()));
}

void AddFormToCurrentConfiguration(IEntitySession& session) {
  TFRConfManager& m = FormConfManager();
  TFRConfiguration* current = m.FindConfigurationOrRaise("");
  if (!AskResConf(kAddToConfCaption, Format(kAddToConfQuestion, {current->Name}))) return;
  TCustomFormEntity* form = SelectedFormEntity(session);
  if (!form || !form->GetFormAddr()) return;
  // The source id must be read before the form is given the destination id, otherwise the copy
  // would run from the current configuration onto itself.
  const std::string source = form->ConfigurationId();
  const std::string dest = current->GUID;
  form->SetConfigurationId(dest);
  // A copy of the address, because closing the form can destroy the one it holds.
  const TOMFormAddr address(form->GetFormAddr()->IDT, form->GetFormAddr()->UIDF);
  CloseFormEntity(form);
  CopyForm(source, dest, {address.IDT, address.UIDF});
  OpenForm(address);
}

void RemoveFormFromCurrentConfiguration(IEntitySession& session) {
  TFRConfManager& m = FormConfManager();
  TFRConfiguration* current = m.FindConfigurationOrRaise("");
  if (!AskResConf(kRemoveFromConfCaption, Format(kRemoveFromConfQuestion, {current->Name}))) return;
  TCustomFormEntity* form = SelectedFormEntity(session);
  if (!form || !form->GetFormAddr()) return;
  const std::string conf = form->ConfigurationId();
  const TOMFormAddr address(form->GetFormAddr()->IDT, form->GetFormAddr()->UIDF);
  CloseFormEntity(form);
  DeleteForm(conf, {address.IDT, address.UIDF});
  // The address may still resolve after the deletion, and then that form is opened; otherwise
  // there is nothing to load and the user gets a warning.
  if (GetOMGlobal().GetFormByAddr(address))
    OpenForm(address);
  else
    ResConfNotice(kRemovedNotReloaded, kRemoveFromConfCaption, true);
}

// ---- TResConfPlugin ----

TResConfPlugin::TResConfPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kResConfCaption);
  Description = std::string(kResConfDescription);
  ImageName = std::string(kResConfImage);
  editor_ = TKxAction::CreateNamedInCategory(this, kResConfEditorName, "", kResConfEditorCaption,
                                             kResConfEditorCaption, kResConfImage, [this](TObject*) { OpenEditor(); });
  // Stays disabled until a session starts for a designer user.
  editor_->SetEnabled(false);
  // The kinds mask is 2 + 4 + 8 + 16 = 30, bits 1 to 4.
  add_ = TDesignAction::CreateNamed(
      this, kResConfKinds, kResConfAddName, kResConfAddCaption, "", "add",
      [](TObject*) {
        // The session is looked up at each click rather than captured, so the action does nothing
        // while none exists.
        if (TClientSession* session = ResConfSession()) AddFormToCurrentConfiguration(*session);
      },
      0);
  remove_ = TDesignAction::CreateNamed(
      this, kResConfKinds, kResConfRemoveName, kResConfRemoveCaption, "", "delete",
      [](TObject*) {
        if (TClientSession* session = ResConfSession()) RemoveFormFromCurrentConfiguration(*session);
      },
      0);
}

TResConfPlugin::~TResConfPlugin() {
  if (dialogComponent_) {
    platform::TComponent* dialog = dialogComponent_;
    // Notifications are dropped and the fields cleared before the dialog is freed, so its removal
    // does not call back into a plugin that is being destroyed.
    RemoveFreeNotification(dialog);
    dialog_ = nullptr;
    dialogComponent_ = nullptr;
    dialog->Free();
  }
}

void TResConfPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (TClientApplication* app = ClientApplication(); app && app->GetDesktop()) app->AddActions({editor_});
}

void TResConfPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientSession* session = ResConfSession();
  if (!session) return;
  designer_ = session->IsDesignerUser();
  if (designer_) session->AddToolActions({editor_});
  // Adding and removing forms is offered in any client session; only the editor action depends on
  // the designer right.
  session->AddActions({add_, remove_});
  editor_->SetEnabled(designer_ && !dialog_);
}

void TResConfPlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  // Must be cleared before the dialog is freed: the removal notification sets the editor action
  // from this flag and would otherwise enable it again.
  designer_ = false;
  editor_->SetEnabled(false);
  if (dialogComponent_) dialogComponent_->Free();  // its notification forgets it
}

void TResConfPlugin::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation == platform::opRemove && component == dialogComponent_) {
    dialog_ = nullptr;
    dialogComponent_ = nullptr;
    editor_->SetEnabled(designer_);
  }
}

// ---- TActionResConfMapper ----

void TActionResConfMapper::MapActions() {
  TCustomActionMapper::MapActions();
  IEntitySession* session = GetSession();
  TCustomFormEntity* form = session ? SelectedFormEntity(*session) : nullptr;
  TFRConfManager* m = form ? GetOMGlobal().FormsConf() : nullptr;
  TFRConfiguration* current = m ? m->GetCurrentConfiguration() : nullptr;
  // Past this point the session and form are known to be non-null, since a current configuration
  // is looked up only when both exist.
  if (!current) return;
  TKxActionList& actions = session->DesignActions();
  if (form->ConfigurationId() != current->GUID) {
    if (TKxCustomAction* add = actions.FindByName(kResConfAddName)) {
      // The caption is rebuilt on each mapping because it carries the current configuration's
      // name, which can change.
      add->SetCaption(Format(kResConfAddOffer, {current->Name}));
      AllowAction(add);
    }
  } else if (current != m->GetBaseConfiguration()) {
    if (TKxCustomAction* remove = actions.FindByName(kResConfRemoveName)) {
      remove->SetCaption(Format(kResConfRemoveOffer, {current->Name}));
      AllowAction(remove);
    }
  }
}

// Repeated calls are harmless, as each class is looked up by name first. The mapper is registered
// even when the plugin class list has not started; a later call can then add the plugin.
void RegisterResConfPlugin() {
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TResConfPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TResConfPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TActionResConfMapper::StaticClass().Name()))
    mappers.RegisterClass(TActionResConfMapper::StaticClass());
}

}  // namespace kx
