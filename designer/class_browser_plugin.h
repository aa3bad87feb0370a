#pragma once
// TClassBrowserPlugin: the designer's command "Список классов" (Ctrl+B, group "Системные", image
// "classes::::view"), which opens the object-model browser (designdialogs/om_browser.h) on the desktop
// without waiting. The browser is owned by the client session (it goes with it) and works on the
// session's variables. The action is a main-window action; at the start of a session a designer (user
// kind 2) gets it on the main toolbar, enabled; any other user has it disabled. User-interface thread only.
#include <string_view>

#include "foundation/text.h"
#include "scenario/client_application.h"

namespace kx {

class TKxAction;
class TOMBrowserDialog;

inline constexpr std::string_view kClassBrowserCaption = "Браузер классов"_cp;
inline constexpr std::string_view kClassBrowserDescription = "Позволяет просматривать и редактировать классовую модель"_cp;
inline constexpr std::string_view kClassBrowserAction = "Список классов"_cp;
inline constexpr std::string_view kClassBrowserImage = "classes::::view";

class TClassBrowserPlugin : public TCoreClientPlugin {
  KX_CLASS(TClassBrowserPlugin, TCoreClientPlugin)

 public:
  explicit TClassBrowserPlugin(platform::TComponent* owner);

  // The action goes into the main window's action list.
  void AfterConstruction() override;
  void SessionStarted() override;
  void SessionStopped() override;
  // A new browser for the session on the desktop, shown without waiting; none without a session.
  TOMBrowserDialog* OpenBrowser();

  TKxAction* BrowserAction() const { return action_; }

 private:
  TKxAction* action_ = nullptr;
};

}  // namespace kx
