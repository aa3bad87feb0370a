#pragma once
// TAppLoginPlugin: the network plugin that logs a user in and out (endpoint "TAppLoginPlugin" on both
// sides). Its server half answers the login commands for a peer that calls it over a server
// application's connection (scenario/server_application.h); its client half runs the login loop when
// the client application starts, owns the logout and exit actions and takes the loop-back commands it
// posts to itself. HandleMessage splits into the two branches by the kind of application.
//
// Client side:
//   start signal -> LoginLoop: AutoLogin when `Login` `AutoLogin` is on; otherwise the login dialog
//   (LoginPrompts()->AskLogin) again and again until DoLogin succeeds (an error is an error notice, a
//   cancel terminates the program). DoLogin: the user "designer" (any letter case) logs in locally as a
//   designer; with `LocalLogin` the user is checked against the local store (Authorize); otherwise Login
//   runs the network handshake: connect, command 2, OnLoggedIn, the build stamp, command 9, command 3,
//   the session, the start desktop. Every failure of a network login leaves the transport disconnected.
//   When the session is freed while no login runs (logout, a lost connection), loop-back command 4
//   brings the loop back. Questions, notices and boxes go through LoginMessages(), the dialogs through
//   LoginPrompts(): tests install scripted ones. The password typed lives in memory only: it is never
//   logged, shown again or kept after the login.
//
// Loop-back commands (client): 1 stops the session (the logout action), 4 runs the login loop.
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
//   6  store housekeeping: a write state taken and given back unchanged (authorised connections only)
//   9  1 client metadata version, 2 client metadata id -> 1 compatible (boolean)
//   other commands are logged under "DP_Login" with "неизвестный запрос..." and answered empty.
// Commands 3, 6, 7 and 8 need an authorised connection (the application's gate already refuses them
// before command 2; the plugin checks again). The password is never logged or kept.
//
// Runs on the thread that dispatches the connection's messages.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <memory>
#include <vector>

#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/login_prompts.h"

namespace kx {

class TFileList;
class TKxAction;
class TLoobBackTransport;
class TOMForm;
class TOMFormAddr;
class TServerApplication;
class TSignal;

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
// Client texts.
inline constexpr std::string_view kLogoutCaption = "Завершить сеанс"_cp;
inline constexpr std::string_view kLogoutHint = "Завершение текущего сеанса и переход в режим авторизации"_cp;
inline constexpr std::string_view kExitCaption = "Выйти из приложения"_cp;
inline constexpr std::string_view kExitHint = "Завершение работы приложения"_cp;
inline constexpr std::string_view kExitQuestionCaption = "Выход из приложения"_cp;
inline constexpr std::string_view kExitQuestionText = "Вы уверены ?"_cp;
inline constexpr std::string_view kConnectJobID = "5A6A4D96-069A-4A5D-B934-AE9025D308C5";
inline constexpr std::string_view kConnectJobCaption = "Подключение к серверу"_cp;
inline constexpr std::string_view kLocalLoginJobID = "A7978C27-B2CC-4F4C-9BD1-714BB1EF87F1";
inline constexpr std::string_view kDesignerJobCaption = "Вход дизайнера"_cp;
inline constexpr std::string_view kLocalJobCaption = "Локальный вход"_cp;
inline constexpr std::string_view kUserIdoZero = "UserIDO = 0";
inline constexpr std::string_view kBuildDiffersCaption = "Внимание"_cp;
inline constexpr std::string_view kBuildDiffersText = "Сборка сервера и клиента разнятся.\r\rПродолжить ?"_cp;
inline constexpr std::string_view kMetaIncompatible = "Метаданные не совместимы с метаданными на сервере"_cp;
inline constexpr std::string_view kNoAutoLoginUser = "Не указан пользователь"_cp;
inline constexpr std::string_view kNoAutoLoginServer = "Не указан сервер"_cp;
inline constexpr std::string_view kAutoLoginBoxCaption = "Вход в систему"_cp;
inline constexpr std::string_view kDesktopGUIDNotFound = "Рабочий стол c UID=%s не найден"_cp;
inline constexpr std::string_view kDesktopNameNotFound = "Рабочий стол \"%s\" не найден"_cp;
// Our own texts for a server reply the client cannot use and a damaged desktop list.
inline constexpr std::string_view kBadLoginReply = "Неверный ответ сервера авторизации: поле %d"_cp;
inline constexpr std::string_view kBadDesktopEntry = "Неверный идентификатор рабочего стола: \"%s\""_cp;
inline constexpr std::string_view kNoLoginPrompts = "Не установлены окна входа в систему"_cp;
inline constexpr std::string_view kDesignerUserName = "designer";
inline constexpr std::string_view kUpdaterFileMask = "updater*.$$$";
inline constexpr std::string_view kLogoutActionName = "LoginLogoutAction";
inline constexpr std::string_view kExitActionName = "LoginExitAction";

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

// What command 2 (or the local check) found: the user, the kind and IDO from the store, the desktop
// list. The password is never kept in it.
struct TAuthorizeContext {
  std::string UserName;
  int32_t UserKind = 0;
  uint32_t UserIDO = 0;
  std::string DesktopList;
};

// The kind of a user's stored type: 0->0, 1->3, 2->2, 3->1; others raise "Неизвестный тип пользователя".
int32_t UserKindOfType(int32_t type);

// In the caller's session: the first user of the store's users list whose name equals the name without
// regard to case; 0 for none.
uint32_t FindLoginUser(std::string_view name);

// In the caller's read block of the engine: checks name and password against the store's users
// (CheckUserLogin) and fills the context with the IDO, the stored name, the kind of the user's type and
// the user's desktop list; false when they do not match. Raises "Неизвестный тип пользователя".
bool ReadStoreLogin(std::string_view name, std::string_view password, TAuthorizeContext& context);

// What the client takes from the reply of command 2. ReadLoginReply raises "Неверный ответ сервера
// авторизации: поле %d" for a missing IDO or kind and for a field of another type than the table's,
// and "Неизвестный тип пользователя" for a kind outside 0..3; an absent stamp reads as 0.
struct TLoginReply {
  uint32_t UserIDO = 0;
  int32_t UserKind = 0;
  uint32_t BuildStamp = 0;
  std::string DesktopList;
};
TLoginReply ReadLoginReply(TObjMaker& reply);

// The entries of a desktop list (comma text; blanks and quotes around an entry dropped); an entry that
// is not 32 hexadecimal digits raises "Неверный идентификатор рабочего стола".
std::vector<std::string> SplitDesktopList(std::string_view list);

// Whether a file name of a peer may name a file under a client folder: relative, not empty, no ".."
// part, no drive, no leading "\" or "/".
bool IsSafeClientFileName(std::string_view name);

class TAppLoginPlugin : public TCoreNetworkPlugin {
  KX_CLASS(TAppLoginPlugin, TCoreNetworkPlugin)
 public:
  // Sets the identity (caption, description, group, access right).
  explicit TAppLoginPlugin(platform::TComponent* owner);
  // Client: stops the data engine when it runs and gives back the loop-back endpoint.
  ~TAppLoginPlugin() override;
  // Client: the OnLoggedIn signal, the actions, the main window's close question, the start and
  // session-changed signals, the loop-back endpoint, and the clean-up of leftover updater files.
  void AfterConstruction() override;

  // The server branch when the plugin's application is a server application; else the client branch
  // (loop-back commands 1 and 4; others are ignored).
  void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) override;
  // Client: the exit and the logout action become toolbar buttons of a client session, exit first.
  void SessionStarted() override;

  // ---- client half ----
  void LoginLoop();
  void AutoLogin();
  void DoLogin(const TLoginInfoRec& login);
  // The network handshake with the server of login.Server.
  void Login(const TLoginInfoRec& login);
  // The local check inside one read block (context.UserName in, the rest out); "Ошибка авторизации".
  void Authorize(TAuthorizeContext& context, std::string_view password);
  void StartSession(const TUserLoginInfo& login, uint32_t userIDO);
  // One entry: that desktop; several: the choice among them; none: `Desktop` or the choice among all.
  // A cancelled choice raises EAbort.
  void OpenStartDesktop(std::string_view desktopList);
  // The desktop selection (among the GUIDs of the list, or all desktop forms); false on cancel.
  bool SelectDesktop(const std::vector<std::string>* list);
  // The desktop forms of the superclass (declaration kind 3) by name (any letter case) and by GUID;
  // "Рабочий стол \"%s\" не найден" / "Рабочий стол c UID=%s не найден" when there is none.
  std::unique_ptr<TOMFormAddr> FindDesktopByName(std::string_view name);
  std::unique_ptr<TOMFormAddr> FindDesktopByGUID(std::string_view guid);
  // "Выход из приложения" / "Вы уверены ?": yes terminates the application and answers true.
  bool ConfirmExit();
  // Posts loop-back command 1 to itself.
  void Logout();

  // Fired after the server accepted the user; the parameter is a bool* "terminate" that listeners may
  // set to end the program.
  TSignal* OnLoggedIn() const { return onLoggedIn_; }
  TKxAction* LogoutAction() const { return logoutAction_; }
  TKxAction* ExitAction() const { return exitAction_; }
  bool InLogin() const { return inLogin_; }
  // What the login dialog returned last, the password excepted (it is dropped once the login ends).
  const TLoginInfoRec& LastLogin() const { return lastLogin_; }

  std::string AccessRight;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TClientApplication& ClientApp() const;
  void HandleClientMessage(int32_t command);
  void HandleAppStart(platform::TComponent* sender, void* parameter);
  void HandleSessionChanged(platform::TComponent* sender, void* parameter);
  void UpdateLogoutAction();
  void LoginLocally(const TLoginInfoRec& login);
  // OpenStartDesktop; a failure stops the session before it propagates.
  void OpenDesktopOrStop(std::string_view desktopList);
  void SetSessionDesktop(std::unique_ptr<TOMFormAddr> address);
  TOMForm* FindDesktopForm(const std::function<bool(const TOMForm&)>& match);

  TSignal* onLoggedIn_ = nullptr;     // owned as a component
  TKxAction* logoutAction_ = nullptr;  // owned as a component
  TKxAction* exitAction_ = nullptr;    // owned as a component
  TLoginInfoRec lastLogin_;
  bool inLogin_ = false;
  bool clientSide_ = false;
  TLoobBackTransport* loopBack_ = nullptr;  // the application's, registered with our endpoint
  platform::TComponent* watchedSession_ = nullptr;

  void HandleServerMessage(TServerApplication& application, int32_t command, TObjMaker& request, TObjMaker* reply);
  void Authorize(TServerApplication& application, TObjMaker& request, TObjMaker* reply);
  // After the hashing: a match authorises the connection and fills the reply; anything else counts a
  // wrong login on the connection's pace and raises "Ошибка авторизации".
  static void FinishAuthorize(TServerApplication& application, const std::string& name, uint32_t ido, bool matched,
                              TObjMaker* reply);
  void StartSession(TServerApplication& application, TObjMaker& request);
  void ReadFilePart(TServerApplication& application, TObjMaker& request, TObjMaker* reply);
  void CheckMetadata(TServerApplication& application, TObjMaker& request, TObjMaker* reply);
};

// Command 6: a write state of the store taken and given back unchanged, then the read state again.
void RunStoreHousekeeping();

// The lists of command 7: "Client\Update" (init false), then "Client\Init" (init true).
void ScanClientFiles(TFileList& list);

// Registers TAppLoginPlugin in PluginClasses (once).
void RegisterAppLoginPlugin();

}  // namespace kx
