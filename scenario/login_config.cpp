/*
 * Reads login settings through one helper bound to the `Login` section and writes them back by
 * loading, changing and saving a whole ini file. Password and SaveLoginSettings share one
 * permission check, so a file too open to read a password from is also refused when a password is
 * to be written.
 */
#include "scenario/login_config.h"

#include "foundation/config.h"
#include "foundation/config_sources.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/ini_file.h"
#include "foundation/text.h"
#include "platform/dir.h"
#include "platform/file_io.h"

namespace kx {

namespace {

TACValue LoginConfigValue(std::string_view key) { return GetConfigValue(kLoginSection, key); }

[[noreturn]] void RaiseLoginFileTooOpen(std::string_view fileName) {
  RaiseKxErrorFmt(
      "Файл настроек \"%s\" хранит пароль и доступен не только владельцу; оставьте доступ к нему "
      "только владельцу (права 0600)"_cp,
      {std::string(fileName)});
}

// A file holding a password must give no permission to group or others.
void CheckLoginFileOwnerOnly(std::string_view fileName) {
  if (platform::FileOpenBeyondOwner(platform::ToOsPath(fileName)) == 1) RaiseLoginFileTooOpen(fileName);
}

}  // namespace

bool TLoginConfig::AutoLogin() const { return LoginConfigValue("AutoLogin").GetBool(false); }
std::string TLoginConfig::User() const { return LoginConfigValue("User").GetString(""); }

std::string TLoginConfig::Password() const {
  const TACValue value = LoginConfigValue("Password");
  // Returns before the permission check, so a widely readable file raises no error while it
  // defines no password.
  if (value.IsEmpty() || value.Value.empty()) return {};
  const std::string file = ConfigSourceFileName(value.Source);
  // The check needs a file; a value whose source has no file name is returned without it.
  if (!file.empty()) CheckLoginFileOwnerOnly(file);
  return value.Value;
}

std::string TLoginConfig::Server() const { return LoginConfigValue("Server").GetString(""); }
bool TLoginConfig::LocalLogin() const { return LoginConfigValue("LocalLogin").GetBool(false); }
std::string TLoginConfig::Desktop() const { return LoginConfigValue("Desktop").GetString(""); }
bool TLoginConfig::ShowUserButtons() const { return LoginConfigValue("ShowUserButtons").GetBool(true); }
bool TLoginConfig::ShowUserLogin() const { return LoginConfigValue("ShowUserLogin").GetBool(true); }
std::string TLoginConfig::Image() const { return LoginConfigValue("Image").GetString("ext\\splash"); }

void TLoginConfig::SaveLoginSettings(std::string_view fileName, const TLoginSettings& settings) {
  const std::string name(fileName);
  if (!FileExists(name)) {
    // Made private while still empty, so the password never sits in a wider file; later whole-file
    // writes keep the file's bits.
    WriteWholeFile(name, "");
    // Raising here stops before any setting is written, leaving only the empty file just created.
    if (!platform::SetFileOwnerOnly(platform::ToOsPath(name)))
      RaiseKxErrorFmt("Не удалось закрыть доступ к файлу \"%s\": %s"_cp, {name, platform::LastOsErrorText()});
  } else if (settings.Password && !settings.Password->empty()) {
    // Needed only when a non-empty password is about to be written; clearing it with "" or saving
    // other keys skips the check.
    CheckLoginFileOwnerOnly(name);
  }
  TIniFile ini;
  // Loaded first because SaveToFile writes the file from this object, and sections not loaded
  // would be lost.
  ini.LoadFromFile(name);
  auto text = [&](std::string_view key, const std::optional<std::string>& v) {
    // An empty string is still a value: User set to "" overwrites the stored name, while an unset
    // User leaves it alone.
    if (v) ini.WriteString(kLoginSection, key, *v);
  };
  auto flag = [&](std::string_view key, const std::optional<bool>& v) {
    // False is written out too, since leaving out ShowUserButtons would bring back its default of
    // true.
    if (v) ini.WriteBool(kLoginSection, key, *v);
  };
  flag("AutoLogin", settings.AutoLogin);
  text("User", settings.User);
  text("Password", settings.Password);
  text("Server", settings.Server);
  flag("LocalLogin", settings.LocalLogin);
  text("Desktop", settings.Desktop);
  flag("ShowUserButtons", settings.ShowUserButtons);
  flag("ShowUserLogin", settings.ShowUserLogin);
  text("Image", settings.Image);
  // Until this call the changes exist only in memory, so an error before it leaves the stored
  // settings as they were.
  ini.SaveToFile(name);
}

const TLoginConfig& LoginConfig() {
  // Built on the first call and shared afterwards; it has no fields, so callers share no state
  // through it.
  static const TLoginConfig config;
  return config;
}

}  // namespace kx
