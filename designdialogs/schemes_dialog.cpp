/*
 * Hosts the scheme editor in a dialog and offers a command that opens it. The plugin makes a new
 * dialog for each command run; the dialog builds its editor at once but reads its settings only at
 * first show, when the remembered folder must be set before the remembered scheme is opened by
 * name. On destruction the place, folder and scheme name are written back for the next dialog.
 * Trouble with the settings or the remembered scheme is logged and does not stop the dialog.
 */
#include "designdialogs/schemes_dialog.h"

#include "controls/kx_action.h"
#include "designdialogs/scheme_actions.h"
#include "designdialogs/scheme_canvas.h"
#include "foundation/config.h"
#include "foundation/file_services.h"
#include "foundation/sys_log.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "scenario/client_session.h"
#include "scenario/designer_actions.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "scenario/dialog_parent.h"

namespace kx {

// ---- TOMSchemesDialog

TOMSchemesDialog::TOMSchemesDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kSchemesCommandCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kSchemesCommandImage);
  SetOptions(Options() | kpoUserMoveSize);
  SetBounds(Left(), Top(), 900, 640);
  editor_ = std::make_unique<TKxschemeC2dEditor>(ClientPanel(), std::make_unique<TKxschemeStdStore>(),
                                                 std::make_unique<TKxschemeManager>());
  editor_->Rebuild();
  // The dialog is the timer's owner, so the destructor only stops it. The title is polled: a
  // change of scheme name shows at the next tick, about a second later at most.
  timer_ = new platform::TTimer(this);
  timer_->SetInterval(1000);
  timer_->OnTimer = [this](TObject*) { RefreshCaption(); };
  timer_->SetEnabled(true);
}

// Saves only if BeforeDestruction has not done so. The editor goes here, before the base
// destructor runs, because it was built on this dialog's client panel.
TOMSchemesDialog::~TOMSchemesDialog() {
  if (!settingsSaved_) SaveSettings();
  if (timer_) timer_->SetEnabled(false);
  editor_.reset();
}

void TOMSchemesDialog::BeforeDestruction() {
  SaveSettings();
  settingsSaved_ = true;
  TKxPropDialog::BeforeDestruction();
}

void TOMSchemesDialog::RefreshCaption() {
  std::string name = editor_ ? editor_->GetSchemeName() : std::string();
  if (name.empty()) name = std::string(kSchemesDialogNoName);
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(std::string(kSchemesDialogCaptionPrefix) + name);
}

void TOMSchemesDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  if (loaded_) return;
  // Set before loading, so a failed attempt is not repeated and a later first-show call cannot
  // replace the scheme being edited.
  loaded_ = true;
  LoadSettings();
  if (remembered_.empty()) return;
  try {
    editor_->OpenScheme(remembered_);
    editor_->Rebuild();
    editor_->FillHistory();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kSchemesChannel, kSchemesPreviousFailed);
    TSysLog::WriteTo(kSchemesChannel, e.what());
    // The editor holds what it held before: the empty scheme, drawn again.
    editor_->Rebuild();
  }
}

// All four bounds are read before one is applied, so a damaged "H" leaves the place untouched, and
// also skips the name and folder. A damaged "store" comes later: the bounds and the name already
// read are kept.
void TOMSchemesDialog::LoadSettings() {
  TConfigStore store{std::string(kSchemesSettingsStore)};
  try {
    const int32_t x = ReadIntCell(store.ReadValue("X"));
    const int32_t y = ReadIntCell(store.ReadValue("Y"));
    const int32_t w = ReadIntCell(store.ReadValue("W"));
    const int32_t h = ReadIntCell(store.ReadValue("H"));
    if (w > 0 && h > 0) {
      // A remembered place wins over the placement the command asked for.
      SetPlacement(kplAsIs);
      SetBounds(x, y, w, h);
    }
    remembered_ = ReadStrCell(store.ReadValue("url"));
    const std::string folder = ReadStrCell(store.ReadValue("store"));
    // A folder that no longer exists is ignored, which leaves the store on its default.
    if (!folder.empty() && DirectoryExists(folder)) editor_->Store()->SetFolder(folder);
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kSchemesChannel, e.what());  // a damaged value: the defaults for the rest
  }
  // Only a bare name inside the scheme folder is reopened: the settings file names no other file.
  if (!remembered_.empty() && !IsBareSchemeName(remembered_)) {
    TSysLog::WriteTo(kSchemesChannel, kSchemesPreviousFailed);
    remembered_.clear();
  }
}

void TOMSchemesDialog::SaveSettings() {
  // The settings are a convenience: a store that cannot be written costs the next dialog its place,
  // never this dialog its work.
  try {
    TConfigStore store{std::string(kSchemesSettingsStore)};
    store.WriteValue("X", MakeIntCell(Left()));
    store.WriteValue("Y", MakeIntCell(Top()));
    store.WriteValue("W", MakeIntCell(Width()));
    store.WriteValue("H", MakeIntCell(Height()));
    if (editor_) {
      // With no folder set this writes the default folder's full path, which the next dialog then
      // sets explicitly if it still exists.
      store.WriteValue("store", MakeStrCell(editor_->Store()->GetFolder()));
      store.WriteValue("url", MakeStrCell(editor_->GetSchemeName()));
    }
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kSchemesChannel, e.what());
  }
}

// ---- TOMSchemesPlugin

TOMSchemesPlugin::TOMSchemesPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kSchemesCommandCaption);
  Description = std::string(kSchemesCommandCaption);
  Group = std::string(kSchemesCommandGroup);
  ImageName = std::string(kSchemesCommandImage);
  action_ = TKxAction::CreateWithShortCut(this, kSchemesCommandCaption, kSchemesCommandImage,
                                          platform::ShortCut('S', ssCtrl | ssAlt),
                                          [this](TObject*) { ShowSchemesDialog(); });
  action_->SetHint(kSchemesCommandCaption);
  action_->SetCategory(std::string(kSchemesCommandGroup));
  // Stays disabled until a session starts, while the action may already be added to the
  // application.
  action_->SetEnabled(false);
  AddToApplication();
}

// Called from the constructor and again at each session start, since the desktop may not exist at
// the first call. added_ is set only after the action was handed over, so an early return is
// retried and a success is not repeated.
void TOMSchemesPlugin::AddToApplication() {
  if (added_) return;
  TClientApplication* app = GetClientApplication();
  if (!app || !app->GetDesktop()) return;
  app->AddActions({action_});
  added_ = true;
}

void TOMSchemesPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  AddToApplication();
  OfferToDesignersOnly(Application() ? Application()->Session() : nullptr, action_);
}

// The action stays with the application and added_ stays true, so the next session reuses it.
void TOMSchemesPlugin::SessionStopped() { action_->SetEnabled(false); }

// The plugin is the dialog's owner, so the returned pointer is not the caller's to free. If
// anything fails before the dialog is shown, it is freed here and the error passes on.
TOMSchemesDialog* TOMSchemesPlugin::ShowSchemesDialog() {
  auto* dialog = new TOMSchemesDialog(this);
  try {
    platform::TWinControl* parent = DesktopDialogParent(GetClientApplication());
    dialog->SetParent(parent);
    if (action_->InvokingControl()) dialog->SetPlacementAnchor(action_->InvokingControl());
    dialog->Show();
  } catch (...) {
    dialog->Free();
    throw;
  }
  return dialog;
}

void RegisterSchemesPlugin() {
  // The lookup by class name makes repeated calls harmless; before the registry has started the
  // call does nothing and must be made again.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TOMSchemesPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TOMSchemesPlugin::StaticClass());
}

}  // namespace kx
