#pragma once
// TScenarioControlPlugin: the designer's choice of the desktop shown in the main window. Its action
// "Выбор рабочего стола" (Ctrl+D, group "Системные", image "desktops") is a plain action of the main
// window (added to the desktop panel's actions, so its shortcut works everywhere) and opens the desktop
// list (designdialogs/desktop_list.h) non-modally over the application's desktop, preselecting the
// session's current desktop. While the list lives the action is disabled; a desktop chosen in it becomes
// the session's desktop (TClientSession::SetDesktopForm opens it).
//
// The action is enabled while a session runs; at the start of a session it is put on the main toolbar and
// enabled for a designer user, disabled for any other. The run-mode switch of the same plugin is not
// built yet. User-interface thread only.
#include <string_view>

#include "foundation/text.h"
#include "scenario/client_application.h"

namespace kx {

class TKxAction;
class TOMDesktopListDialog;

inline constexpr std::string_view kScenarioControlCaption = "Управление сценарием и рабочими столами"_cp;
inline constexpr std::string_view kScenarioControlDescription =
    "Переключает рабочие столы в режиме дизайнера и режим исполнения"_cp;
inline constexpr std::string_view kSystemGroup = "Системные"_cp;
inline constexpr std::string_view kDesktopChoiceCaption = "Выбор рабочего стола"_cp;
inline constexpr std::string_view kDesktopChoiceImage = "desktops";

class TScenarioControlPlugin : public TCoreClientPlugin {
  KX_CLASS(TScenarioControlPlugin, TCoreClientPlugin)

 public:
  explicit TScenarioControlPlugin(platform::TComponent* owner);
  ~TScenarioControlPlugin() override;

  // The action goes into the main window's action list.
  void AfterConstruction() override;
  // A designer gets the action on the main toolbar, enabled; any other user has it disabled.
  void SessionStarted() override;
  void SessionStopped() override;

  // Enabled while a session runs and no desktop list is open.
  void UpdateActions();
  // Opens the desktop list unless it is open.
  void ShowDesktopList();

  TKxAction* DesktopAction() const { return desktopAction_; }
  TOMDesktopListDialog* DesktopList() const { return dialog_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void DesktopChosen(platform::TComponent* sender, void* parameter);
  TKxAction* desktopAction_;
  TOMDesktopListDialog* dialog_ = nullptr;
};

}  // namespace kx
