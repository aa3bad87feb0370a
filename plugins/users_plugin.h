#pragma once
// TDPUsers (unit "DP_Users"): which users exist and what a user is called, over the endpoint
// "DP_CurrentUser" (both halves; numbered-field records, doc/users_channel.md):
//   1  ()          -> 1 the user ids, a list of INT fields 1..n, in list order
//   2  (1 INT id)  -> 1 STR the user's name; empty for an id that is no user
// Both are read in a read session of the requesting session's user. On an application server every
// logged-in connection may ask (the program shows users and their names to every user anyway); a
// connection that has not logged in is refused by the server's gate, and a call that reaches the
// handler without a session is refused here ("Пользователи: сессия не начата"). Command 2 answers
// names of users only: an id of any other object answers an empty name.
//
// On the client: the user list TUserList (the document catalogue chooses its filter user with it) and
// the action "Текущий пользователь" (Ctrl+Alt+U), enabled and a toolbar button only in a designer's
// session, which shows the documents the session's user holds. User-interface thread only (the server
// half: the dispatching thread).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/transport.h"

namespace kx {

class TKxAction;
class TKxCustomAction;
class TKxTree;
class TObjMaker;
class TTransactionEngine;
class TTransportConnection;

inline constexpr std::string_view kUsersChannel = "DP_Users";
inline constexpr std::string_view kUsersEndpoint = "DP_CurrentUser";
inline constexpr int32_t kUsersCmdList = 1;
inline constexpr int32_t kUsersCmdName = 2;
inline constexpr std::string_view kUsersCaption = "Текущий пользователь"_cp;
inline constexpr std::string_view kUsersImage = "accessuser";
inline constexpr std::string_view kUsersCategory = "Системные"_cp;
inline constexpr std::string_view kUsersNoId = "AIDO = ni";
inline constexpr std::string_view kUserListCaption = "Список пользователей"_cp;
inline constexpr std::string_view kUserChooseCaption = "Выбор пользователя"_cp;
// Our own.
inline constexpr std::string_view kUsersNoSession = "Пользователи: сессия не начата"_cp;
inline constexpr std::string_view kUsersListUnread = "Пользователи: список пользователей не прочитан"_cp;
inline constexpr std::string_view kUsersBadField = "Пользователи: неверный запрос: поле %d"_cp;

struct TUserInfo {
  std::string Name;
};

// The server half: answers command 1 or 2 in a read session of the user on the engine (the thread's
// session when it has one). An unknown command is logged and answered with nothing; a missing or
// mistyped field raises kUsersBadField.
void ServeUsersCommand(TTransactionEngine& engine, int32_t user, int32_t command, const TObjMaker& request,
                       TObjMaker& reply);

class TDPUsers : public TCoreNetworkPlugin {
  KX_CLASS(TDPUsers, TCoreNetworkPlugin)
 public:
  explicit TDPUsers(platform::TComponent* owner);
  ~TDPUsers() override;

  // The endpoint "DP_CurrentUser" on the application's transport; on a client the main action
  // (Ctrl+Alt+U, disabled until a designer's session starts) into the desktop's action list.
  void AfterConstruction() override;
  void SessionStarted() override;
  void SessionStopped() override;
  // The endpoint's handler (the requesting session: the in-process one, else the thread's current one).
  void HandleUsersMessage(int32_t command, TObjMaker& request, TObjMaker* reply);

  // ---- client operations ----
  std::vector<int32_t> ListUsers();
  // Raises kUsersNoId for 0, without a call.
  TUserInfo GetUserInfo(int32_t id);
  // The session's user: the handling session's on a server, the in-process one's on a client, else 0.
  int32_t GetSessionUser() const;
  // TUserList, modal at the action's control (or at `near`, a control of a dialog the list is chosen
  // from), beside that control's form so that it stands above it; over the desktop without either. The
  // chosen id after OK, else 0.
  int32_t SelectUser(bool choose, TKxCustomAction* invoking, platform::TControl* near = nullptr);
  // The documents the session's user holds (the main action).
  void ShowSessionUserDocuments();

  TKxAction* MainAction() const { return action_; }
  TTransportConnection* UsersConnection() const { return connection_.get(); }
  // The engine the server half reads: the one set here (tests), else the data starter's.
  void SetEngine(TTransactionEngine* engine) { engine_ = engine; }

 private:
  TObjMaker& Call(int32_t command, const TTransportArgs& args);

  TKxAction* action_ = nullptr;
  std::unique_ptr<TTransportConnection> connection_;
  TTransactionEngine* engine_ = nullptr;
};

// The application's instance (client or server), none when there is none.
TDPUsers* FindUsersPlugin();

class TUserList : public TKxCustomDialog {
  KX_CLASS(TUserList, TKxCustomDialog)
 public:
  explicit TUserList(platform::TComponent* owner);

  void SetPlugin(TDPUsers* plugin) { plugin_ = plugin; }
  // Choose mode ("Выбор пользователя", OK and Cancel, the list active, double-click and Enter run OK);
  // else Cancel hidden and OK captioned "Закрыть". Before the dialog is shown.
  void SetChooseMode(bool choose);
  bool ChooseMode() const { return choose_; }
  // Fills the list: one row a user (its position, its name).
  void FirstShow() override;
  void Fill();

  // The id of the selected row, 0 without one.
  int32_t SelectedId() const;
  const std::vector<int32_t>& RowIds() const { return ids_; }
  TKxTree* List() const { return tree_; }

 private:
  TDPUsers* plugin_ = nullptr;
  TKxTree* tree_ = nullptr;
  std::vector<int32_t> ids_;
  bool choose_ = false;
};

// Unit "DP_Users": the plugin class in the plugin registry.
void RegisterUsersPlugin();

}  // namespace kx
