/*
 * Builds the options dialog from the registered page classes and gives the user an action that
 * opens it. The plugin's constructor makes the action, AfterConstruction hands it to the desktop,
 * and SessionStarted puts it on the session's toolbar. ShowOptions creates the dialog, and
 * Notification clears dialog_ when that dialog goes away, which lets the next call open a new one.
 * dialog_ is therefore both the guard against a second dialog and the pointer that the free
 * notification keeps valid.
 */
#include "plugins/app_options_plugin.h"

#include <exception>

#include "controls/kx_action.h"
#include "controls/kx_form.h"
#include "foundation/sys_log.h"
#include "platform/ui/messages.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "scenario/dialog_parent.h"

namespace kx {

// ---- TAppOptionsDialog

TAppOptionsDialog::TAppOptionsDialog(platform::TComponent* owner) : TKxTreePageDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kAppOptionsDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kAppOptionsImage);
  // Wide enough for the toolbar page's row of a combo and three buttons beside the page tree, which keeps
  // a width of its own so that the pages get the rest (not only their least width).
  SetBounds(0, 0, 900, 560);
  PageControl()->Tree()->SetLayoutWidth(210);
  PageControl()->Tree()->SetWidthSizing(kSizingFixed);
  if (AppOptPagesStarted()) {
    for (const TAppOptPageClass& entry : AppOptPages().Entries()) {
      // The try block is inside the loop and also covers IsAvailable, so a class that throws costs
      // only its own page and the loop goes on.
      try {
        if (!entry.IsAvailable()) continue;
        // The cast is unchecked: a registered Create must return a TAppOptPropPanelCustom.
        auto* page = static_cast<TAppOptPropPanelCustom*>(PageControl()->AddPanelPage(
            [&entry](platform::TComponent* o) -> TKxPropPanelCustom* { return entry.Create(o); }, nullptr, {}));
        // Reached only when the page was made, so pages_ holds no entry for a failed class.
        pages_.push_back(page);
      } catch (const std::exception& e) {
        TSysLog::WriteFmtTo(kAppOptionsChannel, "Страница \"%s\" не создана: %s"_cp,
                            {entry.Class->Name(), std::string(e.what())});
      }
    }
  }
  PageControl()->SelectFirstPage();
}

TAppOptionsDialog::~TAppOptionsDialog() = default;

// Matches the exact class: a page of a class derived from cls is not found.
TAppOptPropPanelCustom* TAppOptionsDialog::FindPage(const TClassInfo& cls) const {
  for (TAppOptPropPanelCustom* page : pages_)
    if (&page->ClassType() == &cls) return page;
  return nullptr;
}

// ---- TAppOptionsPlugin

TAppOptionsPlugin::TAppOptionsPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kAppOptionsPluginCaption);
  Description = std::string(kAppOptionsPluginHint);
  Group = std::string(kPluginsSystemCategory);
  ImageName = std::string(kAppOptionsImage);
  action_ = TKxAction::CreateNamedWithShortCut(this, kAppOptionsActionCaption, kAppOptionsActionName, kAppOptionsImage,
                                               platform::ShortCut('O', ssCtrl | ssAlt),
                                               [this](TObject*) { ShowOptions(); });
  action_->SetHint(std::string(kAppOptionsActionCaption));
  action_->SetCategory(std::string(kPluginsSystemCategory));
}

TAppOptionsPlugin::~TAppOptionsPlugin() {
  // The dialog must not keep a registration that points to a destroyed plugin.
  if (dialog_) RemoveFreeNotification(dialog_);
}

void TAppOptionsPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (TClientApplication* app = GetClientApplication(); app && app->GetDesktop()) app->AddActions({action_});
}

void TAppOptionsPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientApplication* app = GetClientApplication();
  if (auto* session = app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr)
    session->ToolbarEmulator().AddButton(action_);
}

void TAppOptionsPlugin::ShowOptions() {
  // The shortcut may reach the handler directly; the open dialog keeps the action disabled anyway.
  if (dialog_) return;
  auto* dialog = new TAppOptionsDialog(this);
  try {
    PlaceActionDialog(dialog, GetClientApplication(), *action_);
    new TKxActionDisabler(dialog, action_);
    // Set only after placement and the disabler have succeeded. If one of them throws, dialog_ is
    // still null and the handler below has no notification to remove.
    dialog_ = dialog;
    FreeNotification(dialog_);
    dialog->Show();
  } catch (...) {
    if (dialog_) RemoveFreeNotification(dialog_);
    // Cleared before Free, so the plugin never holds a pointer to the freed dialog and the action
    // can be tried again.
    dialog_ = nullptr;
    dialog->Free();
    throw;
  }
}

void TAppOptionsPlugin::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  // Removals of other components arrive here too, hence the comparison with dialog_.
  if (operation == platform::TOperation::opRemove && component == dialog_) dialog_ = nullptr;
}

}  // namespace kx
