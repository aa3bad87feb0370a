#pragma once
// TServerSession: the server half of a user's session. In this program it exists only in local mode:
// the client application makes it next to the client session, and both speak through the same
// in-process core transport, so the server halves of data sources, settings and network plugins run in
// the client process as they would on the application server.
//
// Opening (after the client session opened, which started the data engine, and after the server
// plugins started):
//   1. the data-source group (a TDSSrvGroup) is attached to the application's core transport;
//   2. the endpoint "SrvSession" is registered on it;
//   3. with no user IDO yet, name and password are checked inside one read block of the transaction
//      engine (CheckUserLogin: name without regard to case, password exactly); a failure raises
//      "Ошибка авторизации. Проверьте имя и пароль.";
//   4. the seance is made for the user, and the group reads through it;
//   5. the session variables' record is bound to "SrvGlobalVars" -> "ClGlobalVars", every global
//      variable of the outward model not yet held is added, and the pending changes go to the client
//      twin as one batch.
// Closing unregisters "SrvSession" and unbinds the variables' record, so neither answers any more.
//
// "SrvSession" command 3 (request field 1: the setting number) makes the server twin of a client
// setting through the server setting factory, which the selection settings' unit installs; the twin is
// a component the session owns. Other commands are ignored.
//
// The password of the login record is used only for the check: never logged or written anywhere.
//
// The calling thread's current server session (GetCurrentServerSession) is set by the constructor and
// cleared by the destructor; server-side code reads it instead of receiving the session.
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "foundation/text.h"
#include "platform/scoped_seam.h"
#include "scenario/sc_base.h"

namespace kx {

class TDSSrvGroup;
class TSCSeance;
class TServerSession;

inline constexpr std::string_view kServerSessionChannel = "SC_Server";
inline constexpr std::string_view kServerSessionEndpoint = "SrvSession";
inline constexpr std::string_view kClientSessionEndpoint = "ClSession";
inline constexpr std::string_view kServerGlobalVarsEndpoint = "SrvGlobalVars";
inline constexpr std::string_view kClientGlobalVarsEndpoint = "ClGlobalVars";
inline constexpr std::string_view kAuthorizationFailed = "Ошибка авторизации. Проверьте имя и пароль."_cp;
inline constexpr std::string_view kNoServerSettingFactory = "Не установлен создатель серверной настройки"_cp;
inline constexpr std::string_view kSettingNumberMissing = "Не указан номер настройки"_cp;

// Commands of "SrvSession".
inline constexpr int32_t kSrvSessionCreateSetting = 3;

// Makes the server twin of client setting `number`, owned by the session (made with the session as its
// owner component), bound to the session's group and the transport. The selection settings' unit
// installs it.
using TServerSettingFactory =
    std::function<platform::TComponent*(TServerSession& session, int32_t number, TCustomTransport* transport)>;
TServerSettingFactory SetServerSettingFactory(TServerSettingFactory factory);
using TScopedServerSettingFactory = platform::TScopedSeam<TServerSettingFactory, &SetServerSettingFactory>;

class TServerSession : public TCustomSession {
  KX_CLASS(TServerSession, TCustomSession)

 public:
  // Becomes the calling thread's current server session; makes the server data-source group.
  explicit TServerSession(platform::TComponent* owner);
  // Clears the current-session slot (when it holds this session), frees the group and its data sources,
  // then the seance.
  // Open modifications of its data sources end first, without being applied.
  ~TServerSession() override;

  void DoOpen() override;
  void DoClose() override;

  // The handler of "SrvSession" (reply null for a post).
  void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply);

  // The authorised user's object id; 0 until authorised (a network server may set it beforehand).
  uint32_t GetUserIDO() const { return userIDO_; }
  void SetUserIDO(uint32_t ido) { userIDO_ = ido; }
  TDSSrvGroup* GetDSGroup() const;
  // The seance; none before the open authorised the user.
  TSCSeance* Seance() const { return seance_.get(); }
  // Whether "SrvSession" is registered.
  bool EndpointRegistered() const { return endpointRegistered_; }

 private:
  void AuthorizeUser();
  void BindGlobalVariables();
  // Ends every open modification of the group's data sources without applying it; a failure is logged.
  void DiscardOpenModifications();

  std::unique_ptr<TSCSeance> seance_;
  uint32_t userIDO_ = 0;
  bool endpointRegistered_ = false;
};

// The calling thread's current server session; none when the thread has none.
TServerSession* GetCurrentServerSession();
// Makes the session (or none) the calling thread's current one: a server that dispatches several
// connections' packets on one thread sets it before each packet.
void SetCurrentServerSession(TServerSession* session);

// Installs the factory of the client application that makes a TServerSession (the "SC_Server" unit).
void RegisterServerSessionFactory();
void UnregisterServerSessionFactory();

}  // namespace kx
