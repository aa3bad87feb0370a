#pragma once
// TDialogLoginPrompts: the program's TLoginPrompts (scenario/login_prompts.h), asking through the
// windows of the control library: the login dialog, the desktop selection dialog and the splash window,
// each placed in the client application's desktop (else the main window). The program's start installs
// them with InstallDialogLoginPrompts before the login runs.
//
// User-interface thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/login_prompts.h"

namespace kx {

class TSplashWindow;

class TDialogLoginPrompts : public TLoginPrompts {
 public:
  TDialogLoginPrompts();
  ~TDialogLoginPrompts() override;

  // The login dialog, run modally; server and user name of `login` are shown instead of the histories'
  // last ones when set. On OK the record takes user name, password and server (desktop cleared).
  bool AskLogin(TLoginInfoRec& login) override;
  std::unique_ptr<TOMFormAddr> AskDesktop(const std::vector<std::string>* allowed) override;
  // Shows a new splash window with the image (one at a time: a shown one is hidden and freed first).
  void ShowSplash(std::string_view image) override;
  // Hides and frees the splash window; nothing when none is shown.
  void HideSplash() override;

  // The splash window while one is shown (null otherwise).
  TSplashWindow* Splash() const { return splash_; }

 private:
  TSplashWindow* splash_ = nullptr;
};

// Installs a TDialogLoginPrompts as the program's login prompts.
void InstallDialogLoginPrompts();

}  // namespace kx
