#pragma once
// TImageBrowserPlugin: the designer's command "Браузер икон" (Ctrl+I), which opens the image dialog
// (designdialogs/image_dialog.h) as a non-modal browser over every image store. The command is in the
// client application's actions; it is enabled while a session of a designer (user kind 2) runs.
// User-interface thread only.
#include "scenario/client_application.h"

namespace kx {

class TKxAction;
class TKxImageDialog;

inline constexpr std::string_view kImageBrowserCaption = "Браузер икон"_cp;
inline constexpr std::string_view kImageBrowserGroup = "Системные"_cp;
inline constexpr std::string_view kImageBrowserImage = "image::::view";

class TImageBrowserPlugin : public TCoreClientPlugin {
  KX_CLASS(TImageBrowserPlugin, TCoreClientPlugin)

 public:
  explicit TImageBrowserPlugin(platform::TComponent* owner);
  void SessionStarted() override;
  void SessionStopped() override;
  // A new browser owned by the plugin in the main window, anchored at the control that ran the command.
  TKxImageDialog* OpenBrowser();
  TKxAction* BrowserAction() const { return action_; }

 private:
  void AddToApplication();
  TKxAction* action_ = nullptr;
  bool added_ = false;
};

// Registers the plugin class (once) with the client plugins.
void RegisterImageBrowserPlugin();

}  // namespace kx
