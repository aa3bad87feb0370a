/*
 * Gives a designer two actions: one picks the session's desktop from a list, the other flips the
 * edit switch. What the actions show is recomputed in UpdateActions from the application's
 * session, the running flag and the open list window; session, mode and window events change their
 * piece of that state and then call it. A desktop chosen in the list comes back through a signal
 * to DesktopChosen, which passes a copy of its address to the session.
 */
#include "designer/scenario_control.h"

#include <vector>

#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/notices.h"
#include "designdialogs/desktop_list.h"
#include "objmodel/signals.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {
namespace {

// Null both without an application and when its client session is of another class, so callers
// test one result.
TClientSession* SessionOf(TClientApplication* app) {
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

// The focused edit while its text is being edited in place; none.
TKxEdit* EditingFocusedEdit() {
  auto* edit = platform::Application ? dynamic_cast<TKxEdit*>(platform::Application->FocusedControl()) : nullptr;
  return edit && edit->TextBeingEdited() ? edit : nullptr;
}

// A focused field of an open form starts editing its object at once, so a form opened to be changed
// always holds a modification. One that edits an existing object and holds nothing written or typed loses
// nothing when it ends: such modifications are ended without applying (the focused field's in-place edit
// first) and the answer is true. Any other (a value written, text typed in the focused field, a new object
// being made) keeps everything as it is and answers false.
bool EndUntouchedModifications(TDSClGroup& group) {
  // The first loop only collects and checks. A refusal at the last source therefore leaves the
  // earlier ones open, and ending starts once nothing can refuse.
  std::vector<TClDataSource*> open;
  for (int32_t n = 1; n <= group.GetCount(); ++n)
    if (auto* ds = dynamic_cast<TClDataSource*>(group.GetDataSource(n)); ds && ds->IsModifying()) {
      if (ds->GetModifyMode() != 1 || ds->IsModified()) return false;
      open.push_back(ds);
    }
  // Text typed in place is asked of the edit itself, apart from what the data sources report
  // through IsModified.
  TKxEdit* edit = EditingFocusedEdit();
  if (edit && edit->Text().Edited()) return false;
  if (edit) edit->Text().CancelEdit();
  // IsModifying is asked again so that a source already ended along with an earlier one is not
  // ended twice.
  for (TClDataSource* ds : open)
    if (ds->IsModifying()) ds->EndModify(false, false);
  // The whole group is asked again: a source that stayed open, or one of another class that the
  // loop skipped, still makes the answer false.
  return !group.AnyModifying();
}

}  // namespace

TScenarioControlPlugin::TScenarioControlPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kScenarioControlCaption);
  Description = std::string(kScenarioControlDescription);
  Group = std::string(kSystemGroup);
  ImageName = std::string(kDesktopChoiceImage);
  desktopAction_ = TKxAction::CreateWithShortCut(this, kDesktopChoiceCaption, kDesktopChoiceImage,
                                                 platform::TextToShortCut("Ctrl+D"),
                                                 [this](TObject*) { ShowDesktopList(); });
  desktopAction_->SetCategory(std::string(kSystemGroup));
  modeAction_ = TKxAction::CreateWithShortCut(this, kNoSessionModeCaption, kEditModeImage,
                                              platform::TextToShortCut("F5"), [this](TObject*) { ToggleMode(); });
  modeAction_->SetCategory(std::string(kSystemGroup));
}

// A set dialog_ means the list outlives the plugin. Both of its links to the plugin are cut, or it
// would later call a destroyed object.
TScenarioControlPlugin::~TScenarioControlPlugin() {
  if (dialog_) {
    dialog_->RemoveFreeNotification(this);
    dialog_->DesktopChanged().DisconnectObject(this);
  }
}

void TScenarioControlPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (TClientApplication* app = GetClientApplication()) {
    app->AddActions({desktopAction_, modeAction_});
    Connections()->Connect(app->SessionChangedSignal(), SignalMethod<&TScenarioControlPlugin::StateChanged>(this));
  }
  UpdateActions();
}

// The running flag must be set before UpdateActions, which disables both actions without it. The
// mode signal is connected for any client session, the toolbar buttons are added for a designer
// only.
void TScenarioControlPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientSession* session = SessionOf(GetClientApplication());
  sessionRunning_ = session != nullptr;
  if (session && session->IsDesignerUser()) {
    session->ToolbarEmulator().AddButton(desktopAction_);
    session->ToolbarEmulator().AddButton(modeAction_);
  }
  if (session) Connections()->Connect(session->OnModeChanged(), SignalMethod<&TScenarioControlPlugin::StateChanged>(this));
  UpdateActions();
}

void TScenarioControlPlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  sessionRunning_ = false;
  UpdateActions();
}

void TScenarioControlPlugin::StateChanged(platform::TComponent*, void*) { UpdateActions(); }

void TScenarioControlPlugin::UpdateActions() {
  TClientSession* session = SessionOf(GetClientApplication());
  // False without a session, so the && below does not reach DesignDesktopSwitch through a null
  // pointer.
  const bool designer = session && sessionRunning_ && session->IsDesignerUser();
  desktopAction_->SetEnabled(designer && !dialog_);
  modeAction_->SetEnabled(designer && !session->DesignDesktopSwitch());
  // The caption depends on the session alone, not on the running flag. Without a session the
  // action pairs kNoSessionModeCaption with kEditModeImage.
  const std::string_view caption =
      !session ? kNoSessionModeCaption : session->RunMode() ? kRunModeCaption : kEditModeCaption;
  modeAction_->SetCaption(caption);
  modeAction_->SetHint(caption);
  modeAction_->SetImageName(session && session->RunMode() ? kRunModeImage : kEditModeImage);
}

void TScenarioControlPlugin::ToggleMode() {
  TClientSession* session = SessionOf(GetClientApplication());
  // The action is disabled for anyone else; the check guards a direct call as well.
  if (!session || !sessionRunning_ || !session->IsDesignerUser() || session->DesignDesktopSwitch()) return;
  // The order of the tests matters: EndUntouchedModifications really ends modifications, so it
  // runs last and only when something is open.
  if (TDSClGroup* group = session->GetDSGroup(); group && group->AnyModifying() && !EndUntouchedModifications(*group)) {
    ShowWarningNotice(kFinishModification, kModeSwitchRefused);
    return;
  }
  session->SetDesignMode(!session->DesignModeSwitch());
  UpdateActions();
}

void TScenarioControlPlugin::ShowDesktopList() {
  TClientApplication* app = GetClientApplication();
  TClientSession* session = SessionOf(app);
  if (dialog_ || !session || !sessionRunning_ || !session->IsDesignerUser()) return;
  auto* dialog = new TOMDesktopListDialog(app->GetDesktop());
  try {
    dialog->SetParent(app->GetDesktop());
    dialog->SetPlacementAnchor(desktopAction_);
    if (const TOMFormAddr* current = session->DesktopForm())
      dialog->SetCurrentDesktop(std::make_unique<TOMFormAddr>(current->IDT, current->UIDF));
    dialog->DesktopChanged().Connect(SignalMethod<&TScenarioControlPlugin::DesktopChosen>(this));
    dialog->FreeNotification(this);
    // Stored before UpdateActions, which disables the desktop action because dialog_ is set. From
    // here on Notification recognises the window when it goes.
    dialog_ = dialog;
    UpdateActions();
    dialog->Show();
  } catch (...) {
    // Cleared before Free, so the removal notice no longer matches dialog_ and the actions are
    // updated once, below.
    dialog_ = nullptr;
    dialog->Free();
    UpdateActions();
    throw;
  }
}

void TScenarioControlPlugin::DesktopChosen(platform::TComponent*, void* parameter) {
  const auto* chosen = static_cast<const TOMFormAddr*>(parameter);
  TClientSession* session = SessionOf(GetClientApplication());
  if (!chosen || !session) return;
  // The session takes ownership of an address, while the signal's parameter belongs to the sender,
  // so a new one is made.
  session->SetDesktopForm(std::make_unique<TOMFormAddr>(chosen->IDT, chosen->UIDF));
}

void TScenarioControlPlugin::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation == platform::opRemove && component == dialog_) {
    dialog_ = nullptr;
    UpdateActions();
  }
}

}  // namespace kx
