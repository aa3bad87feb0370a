#pragma once
// TLoginPrompts: what the login plugin asks the user through windows, as one interface, so that the
// plugin's handshake and loop do not depend on the dialogs' controls. The program installs the dialog
// prompts (the login dialog, the desktop selection dialog and the splash window); tests install
// scripted ones. The password a prompt returns lives in the record only: it is never logged, shown
// again, put into a history, a setting or an error report.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class TOMFormAddr;

// What the login dialog returned (user name, password, server address) and the desktop to open; going
// into the dialog, Error holds the message of the attempt before (empty: none).
struct TLoginInfoRec {
  std::string UserName;
  std::string Password;
  std::string Server;
  std::string Desktop;
  std::string Error{};
};

class TLoginPrompts {
 public:
  virtual ~TLoginPrompts() = default;
  // The login dialog, run modally; `login` holds what was typed before (shown again, the password
  // excepted) and the message of a failed attempt. True on OK with user name, password and server
  // filled; false on cancel.
  virtual bool AskLogin(TLoginInfoRec& login) = 0;
  // The desktop selection dialog over the desktop forms whose GUID (32 hex digits) is in `allowed`,
  // or over every desktop form when `allowed` is null. The chosen form's address, or null on cancel.
  virtual std::unique_ptr<TOMFormAddr> AskDesktop(const std::vector<std::string>* allowed) = 0;
  // The splash window of an automatic login, with the image of `Login` key `Image`.
  virtual void ShowSplash(std::string_view image) = 0;
  virtual void HideSplash() = 0;
};

// The prompts the login plugin uses; null until the program (or a test) installs them.
TLoginPrompts* LoginPrompts();
// Installs the prompts (taking them over); null removes them. Returns the previous ones.
std::unique_ptr<TLoginPrompts> SetLoginPrompts(std::unique_ptr<TLoginPrompts> prompts);

}  // namespace kx
