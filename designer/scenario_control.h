#pragma once
// TScenarioControlPlugin: the designer's choice of the desktop shown in the main window. Its action
// "Выбор рабочего стола" (Ctrl+D, group "Системные", image "desktops") is a plain action of the main
// window (added to the desktop panel's actions, so its shortcut works everywhere) and opens the desktop
// list (designdialogs/desktop_list.h) non-modally over the application's desktop, preselecting the
// session's current desktop. While the list lives the action is disabled; a desktop chosen in it becomes
// the session's desktop (TClientSession::SetDesktopForm opens it).
//
// The mode action (F5, group "Системные") toggles the session's edit switch: "Режим исполнения" with the
// image "execution" in run mode, "Режим редакции" with "construct" in editing mode, "Изменение режима
// исполнения" without a session; its hint is its caption. It is disabled while a constructor desktop
// shows. An open modification of a client data source of the session refuses it with a warning notice,
// unless every open one edits an existing object with nothing written or typed yet: a form's focused field
// opens such a modification as soon as the form shows, and the designer switches to editing the form
// that was opened. Those end without applying (nothing is lost) and the mode changes.
//
// Both actions are enabled only while a session of a designer user runs: the state is recomputed after
// every session change and every run-mode change, and a user who is not a designer never gets them, so
// an ordinary user can neither switch to editing mode nor manage desktops. At the start of a designer's
// session both are put on the main toolbar. User-interface thread only.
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
inline constexpr std::string_view kRunModeCaption = "Режим исполнения"_cp;
inline constexpr std::string_view kEditModeCaption = "Режим редакции"_cp;
inline constexpr std::string_view kNoSessionModeCaption = "Изменение режима исполнения"_cp;
inline constexpr std::string_view kRunModeImage = "execution";
inline constexpr std::string_view kEditModeImage = "construct";
inline constexpr std::string_view kFinishModification = "Завершите модификацию данных"_cp;
inline constexpr std::string_view kModeSwitchRefused = "Переключение режима исполнения невозможно"_cp;

class TScenarioControlPlugin : public TCoreClientPlugin {
  KX_CLASS(TScenarioControlPlugin, TCoreClientPlugin)

 public:
  explicit TScenarioControlPlugin(platform::TComponent* owner);
  ~TScenarioControlPlugin() override;

  // The actions go into the main window's action list; the plugin follows the application's sessions.
  void AfterConstruction() override;
  // A designer gets the actions on the main toolbar, enabled; any other user has them disabled. The
  // plugin follows the session's run-mode changes.
  void SessionStarted() override;
  void SessionStopped() override;

  // Desktop action: enabled while a designer's session runs and no desktop list is open. Mode action:
  // enabled while a designer's session runs and no constructor desktop shows; caption, hint and image
  // follow the mode.
  void UpdateActions();
  // Toggles the edit switch; an open modification that is not untouched (above) shows the warning notice
  // and nothing changes.
  void ToggleMode();
  // Opens the desktop list unless it is open; nothing outside a designer's session.
  void ShowDesktopList();

  TKxAction* DesktopAction() const { return desktopAction_; }
  TKxAction* ModeAction() const { return modeAction_; }
  TOMDesktopListDialog* DesktopList() const { return dialog_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void DesktopChosen(platform::TComponent* sender, void* parameter);
  void StateChanged(platform::TComponent* sender, void* parameter);
  TKxAction* desktopAction_;
  TKxAction* modeAction_;
  bool sessionRunning_ = false;  // between SessionStarted and SessionStopped
  TOMDesktopListDialog* dialog_ = nullptr;
};

}  // namespace kx
