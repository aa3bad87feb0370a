/*
 * Runs the login windows and copies their results back to the caller. Each modal dialog lives for
 * one call: it is created, filled from the arguments, executed, read on OK and freed by a guard on
 * every way out. The splash window outlives the call that shows it, so its pointer is kept in the
 * object and must be cleared when the window goes.
 */
#include "scenario/login_dialog_prompts.h"

#include "objmodel/om_addresses.h"
#include "platform/ui/application.h"
#include "scenario/client_application.h"
#include "scenario/login_dialog.h"
#include "scenario/main_form.h"
#include "scenario/select_desktop_dialog.h"
#include "scenario/splash_window.h"
#include "scenario/transport.h"  // completes the application's connection type for every compiler

namespace kx {

namespace {

// Where the login windows go: the client application's desktop, else the main window.
platform::TWinControl* LoginWindowsParent() {
  if (TClientApplication* app = ClientApplication())
    if (TMainPanel* desktop = app->GetDesktop()) return desktop;
  // An application without a desktop falls through to here; with no application object either, the
  // windows get a null parent.
  return platform::Application ? platform::Application->MainForm() : nullptr;
}

// Frees a modal dialog when the call ends, also when showing it raises.
template <class T>
struct TLoginWindowCall {
  T* dialog;
  ~TLoginWindowCall() { dialog->Free(); }
};

}  // namespace

TDialogLoginPrompts::TDialogLoginPrompts() = default;

// The splash window's free notification captures this object, so it has to be withdrawn before the
// object goes.
TDialogLoginPrompts::~TDialogLoginPrompts() { HideSplash(); }

bool TDialogLoginPrompts::AskLogin(TLoginInfoRec& login) {
  TLoginWindowCall<TLoginDialog> call{new TLoginDialog(nullptr)};
  call.dialog->SetParent(LoginWindowsParent());
  call.dialog->SetInitial(login.Server, login.UserName);
  call.dialog->SetMessage(login.Error);
  // On cancel the record stays as it came in, because its fields are written only after OK.
  if (!call.dialog->Execute()) return false;
  login.UserName = call.dialog->UserName();
  login.Password = call.dialog->Password();
  login.Server = call.dialog->Server();
  login.Desktop.clear();
  login.Error.clear();
  return true;
}

std::unique_ptr<TOMFormAddr> TDialogLoginPrompts::AskDesktop(const std::vector<std::string>* allowed) {
  TLoginWindowCall<TSelectDesktopDialog> call{new TSelectDesktopDialog(nullptr)};
  call.dialog->SetParent(LoginWindowsParent());
  call.dialog->SetAllowed(allowed);
  if (!call.dialog->Execute()) return nullptr;
  return call.dialog->GetSelected();
}

void TDialogLoginPrompts::ShowSplash(std::string_view image) {
  HideSplash();
  splash_ = new TSplashWindow(nullptr);
  // Forgotten when something else frees it (its parent going first).
  splash_->AddFreeNotification([this](TObject*) { splash_ = nullptr; }, this);
  splash_->SetParent(LoginWindowsParent());
  splash_->SetImage(image);
  const TSize size = splash_->GetPreferredSize();
  splash_->SetBounds(splash_->Left(), splash_->Top(), size.cx, size.cy);
  splash_->ShowSplash();
}

void TDialogLoginPrompts::HideSplash() {
  if (!splash_) return;
  TSplashWindow* splash = splash_;
  // The member is cleared and the notification withdrawn before Free, so freeing the window here
  // does not call back into this object.
  splash_ = nullptr;
  splash->RemoveFreeNotification(this);
  splash->HideSplash();
  splash->Free();
}

void InstallDialogLoginPrompts() { SetLoginPrompts(std::make_unique<TDialogLoginPrompts>()); }

}  // namespace kx
