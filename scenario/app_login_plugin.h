#pragma once
// TAppLoginPlugin: the network plugin that logs a user in (endpoint "TAppLoginPlugin" on both sides).
// This file holds the plugin's identity and its server half: the answers to the login commands for a
// peer that calls it over a server application's connection (scenario/server_application.h). The
// client half (the login loop, the dialogs, the loop-back commands 1 and 4) completes the class later;
// HandleMessage already splits into the two branches.
//
// Server commands (request fields / reply fields):
//   2  1 user name, 2 password            -> 1 user IDO, 2 user kind, 3 build stamp, 4 desktop list
//      the password is checked against the user's salted hash in one read block of the engine; a wrong
//      password and an unknown name both fail with "Ошибка авторизации" after the same work (an
//      unknown name is compared against a hash made from the server's key); the kind follows from the
//      user's type (0->0, 1->3, 2->2, 3->1, else "Неизвестный тип пользователя")
//   3  (1 name, 2 password, 3 kind, 4 IDO: read, never trusted) starts the session of the user command 2
//      authorised on this connection, with the kind and IDO from the store
//   7  -> 1 the client file list: every file under "Client\Update" (init false), then "Client\Init"
//   8  1 init flag, 2 file name, 3 offset, 4 length -> 1 a raw cell of exactly length bytes; only names
//      of the command-7 lists (relative, no "..", no absolute path or drive), read only, offset and
//      length checked against the file before anything is read
//   9  1 client metadata version, 2 client metadata id -> 1 compatible (boolean)
//   other commands are logged under "DP_Login" with "неизвестный запрос..." and answered empty.
// Commands 3, 7 and 8 need an authorised connection (the application's gate already refuses them
// before command 2; the plugin checks again). The password is never logged or kept.
//
// Runs on the thread that dispatches the connection's messages.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "scenario/client_application.h"

namespace kx {

class TFileList;
class TServerApplication;

inline constexpr std::string_view kLoginEndpoint = "TAppLoginPlugin";
inline constexpr std::string_view kLoginChannel = "DP_Login";
inline constexpr std::string_view kLoginCaption = "Авторизация"_cp;
inline constexpr std::string_view kLoginDescription = "Отвечает за процессы авторизации в системе (login, logout)."_cp;
inline constexpr std::string_view kLoginGroup = "Системные"_cp;
inline constexpr std::string_view kLoginAccessRight = "accessuser";
inline constexpr std::string_view kLoginFailed = "Ошибка авторизации"_cp;
inline constexpr std::string_view kUnknownUserType = "Неизвестный тип пользователя"_cp;
inline constexpr std::string_view kUnknownLoginRequest = "неизвестный запрос..."_cp;
inline constexpr std::string_view kClientFileRefused = "Файл клиента не выдается: "_cp;
inline constexpr std::string_view kClientFileRange = "Чтение за пределами файла"_cp;
inline constexpr std::string_view kLoginBadParameter = "Неверный параметр запроса авторизации: "_cp;
inline constexpr uint32_t kBuildStamp = 0x78D3E34C;
inline constexpr std::string_view kClientUpdateFolder = "Client\\Update";
inline constexpr std::string_view kClientInitFolder = "Client\\Init";
// The most bytes one command 8 hands out.
inline constexpr int32_t kMaxFilePart = 4 * 1024 * 1024;

// Commands of "TAppLoginPlugin".
inline constexpr int32_t kLoginLogout = 1;
inline constexpr int32_t kLoginAuthorize = 2;
inline constexpr int32_t kLoginStartSession = 3;
inline constexpr int32_t kLoginRunLoop = 4;
inline constexpr int32_t kLoginHousekeeping = 6;
inline constexpr int32_t kLoginFileList = 7;
inline constexpr int32_t kLoginFilePart = 8;
inline constexpr int32_t kLoginMetaCheck = 9;
inline constexpr int32_t kLoginPing = 10;

// What command 2 found: the user, the kind and IDO from the store, the desktop list.
struct TAuthorizeContext {
  std::string UserName;
  int32_t UserKind = 0;
  uint32_t UserIDO = 0;
  std::string DesktopList;
};

// The kind of a user's stored type: 0->0, 1->3, 2->2, 3->1; others raise "Неизвестный тип пользователя".
int32_t UserKindOfType(int32_t type);

// Whether a file name of a peer may name a file under a client folder: relative, not empty, no ".."
// part, no drive, no leading "\" or "/".
bool IsSafeClientFileName(std::string_view name);

class TAppLoginPlugin : public TCoreNetworkPlugin {
  KX_CLASS(TAppLoginPlugin, TCoreNetworkPlugin)
 public:
  // Sets the identity (caption, description, group, access right).
  explicit TAppLoginPlugin(platform::TComponent* owner);
  ~TAppLoginPlugin() override;

  // The server branch when the plugin's application is a server application; the client branch (the
  // loop-back commands) is not built here and ignores everything.
  void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) override;

  std::string AccessRight;

 private:
  void HandleServerMessage(TServerApplication& application, int32_t command, TObjMaker& request, TObjMaker* reply);
  void Authorize(TServerApplication& application, TObjMaker& request, TObjMaker* reply);
  void StartSession(TServerApplication& application, TObjMaker& request);
  void ReadFilePart(TServerApplication& application, TObjMaker& request, TObjMaker* reply);
  void CheckMetadata(TServerApplication& application, TObjMaker& request, TObjMaker* reply);
};

// The lists of command 7: "Client\Update" (init false), then "Client\Init" (init true).
void ScanClientFiles(TFileList& list);

// Registers TAppLoginPlugin in PluginClasses (once).
void RegisterAppLoginPlugin();

}  // namespace kx
