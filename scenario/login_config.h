#pragma once
// TLoginConfig: the configuration section `Login` that the login plugin and its dialogs read. The one
// instance (LoginConfig) keeps nothing: every getter reads the configuration (foundation/config.h) when
// called, so a default applies only when no source defines the key, and a boolean text that does not
// convert raises the conversion error.
//
// `Password` is kept in plain text for automatic logins (and for every login when `ShowUserLogin` is
// off). A settings file that holds it must be open to its owner only: reading a password from a file
// with any group or other permission raises an error naming the file (the password itself is never in
// a message or a log), and SaveLoginSettings creates the file open to its owner only and refuses to put
// a password into a wider existing one.
#include <optional>
#include <string>
#include <string_view>

namespace kx {

inline constexpr std::string_view kLoginSection = "Login";

// Keys of section `Login` to write; a key left empty is not touched.
struct TLoginSettings {
  std::optional<bool> AutoLogin;
  std::optional<std::string> User;
  std::optional<std::string> Password;
  std::optional<std::string> Server;
  std::optional<bool> LocalLogin;
  std::optional<std::string> Desktop;
  std::optional<bool> ShowUserButtons;
  std::optional<bool> ShowUserLogin;
  std::optional<std::string> Image;
};

class TLoginConfig {
 public:
  bool AutoLogin() const;         // false
  std::string User() const;       // ""
  // "" when unset; raises when the settings file that defines it is open beyond its owner.
  std::string Password() const;
  std::string Server() const;     // ""
  bool LocalLogin() const;        // false
  std::string Desktop() const;    // ""
  bool ShowUserButtons() const;   // true
  bool ShowUserLogin() const;     // true
  std::string Image() const;      // "ext\splash"

  // Writes the set keys into section `Login` of the ini file (Windows-1251 path, "\" or "/"), keeping
  // the rest of the file. A new file is made open to its owner only before anything is written into
  // it; writing a password into an existing file that is open beyond its owner is refused with the
  // same error as reading one. The global configuration is not reloaded.
  static void SaveLoginSettings(std::string_view fileName, const TLoginSettings& settings);
};

// The one login configuration of the program.
const TLoginConfig& LoginConfig();

}  // namespace kx
