#pragma once
// TServerApplication: the application of one client connection on an application server. It owns the
// connection's transport, answers "SrvApp", holds one instance of every network plugin class of
// PluginClasses (the login plugin among them, scenario/app_login_plugin.h) and, once the login plugin's
// command 3 started it, the connection's TServerSession with the server plugins of
// ServerPluginClassList. "SrvSession", "SrvGlobalVars", "SrvDSGroup" and the data sources hang off
// that session; freeing the application (a closed socket) frees all of them.
//
// "SrvApp":
//   3  -> 1 the server's local time: 8 raw bytes, a little-endian double of days since 30.12.1899
//   2  (1 an error report record, scenario/error_snap.h) the report is saved as files under
//      "Errors\<peer>" of the working folder
//
// The gate (DispatchMessage): until the login plugin's command 2 accepted a user, only commands 2 and 10
// of "TAppLoginPlugin" are dispatched. Every other call gets the error answer "Ошибка авторизации",
// every other post is dropped, and each is logged under "SC_ServerApp". Before each message the
// thread's current server session becomes the connection's session (none before command 3).
//
// One thread dispatches the messages of every connection; an application is used on that thread only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/text.h"
#include "scenario/app_login_plugin.h"
#include "scenario/sc_base.h"

namespace kx {

class TServerPlugin;
class TServerSession;

inline constexpr std::string_view kServerAppChannel = "SC_ServerApp";
inline constexpr std::string_view kSessionStartedTwice = "Повторный запуск сессии"_cp;

// What every server application of the process answers with: set once before connections come.
struct TServerAppSettings {
  // The stamp of command 2's answer; 0: the field is left out.
  uint32_t BuildStamp = kBuildStamp;
  // Command 2 answers IDO 0 (the session still gets the stored IDO).
  bool IdoZero = false;
  // Command 9 answers "not compatible" whatever the client sends.
  bool MetaIncompatible = false;
  // A stored password form (StoredPasswordMatches) that unknown user names are checked against, made
  // from the server's key, so that they take as long as known ones.
  std::string UnknownUserHash;
};
TServerAppSettings& ServerAppSettings();

// The pace of one connection's logins: the first kFreeLoginFailures wrong logins cost nothing more;
// after each further one the connection's next frame waits, kFirstLoginPauseMs after the first of
// them, twice as long after each next, at most kLongestLoginPauseMs. A login that succeeds clears it.
// The times come from the clock in use (platform/clock.h). While a login of the connection is being
// checked (BeginCheck .. EndCheck, the hashing on another thread) its next frame waits too, so that one
// connection has at most one login in the hashing at a time. Safe from any thread: the dispatch thread
// counts, the connection's receive thread waits.
inline constexpr uint32_t kFreeLoginFailures = 3;
inline constexpr uint32_t kFirstLoginPauseMs = 500;
inline constexpr uint32_t kLongestLoginPauseMs = 16000;

class TLoginPace {
 public:
  void Failed();
  void Succeeded();
  void BeginCheck() { checking_ = true; }
  void EndCheck() { checking_ = false; }
  bool Checking() const { return checking_.load(); }
  uint32_t Failures() const { return failures_.load(); }
  // How long from now the connection's next frame waits (0: it need not).
  uint32_t PauseMs() const;
  // Waits out the pause and a login being checked, in steps of at most stepMs, while goOn answers true;
  // false when it ended the wait early.
  bool Wait(const std::function<bool()>& goOn, uint32_t stepMs = 50) const;

 private:
  std::atomic<uint32_t> failures_{0};
  std::atomic<uint64_t> notBefore_{0};  // the clock's tick before which the next frame waits
  std::atomic<bool> checking_{false};
};

// Runs the password hashing of a login away from the dispatch thread: work on any thread, then done
// with work's result on the thread that dispatches the application's messages (or never, when the
// connection closed meanwhile).
using TLoginHashRunner = std::function<void(std::function<bool()> work, std::function<void(bool)> done)>;

// A network plugin that serves on the application server (and, in a local session, in the client's
// process, which makes every plugin): the server application makes its descendants besides those of
// TCoreNetworkPlugin. Its endpoint names are the ones its subclass gives.
class TCoreNetworkServerPlugin : public TCoreNetworkCustomPlugin {
  KX_CLASS(TCoreNetworkServerPlugin, TCoreNetworkCustomPlugin)
 public:
  using TCoreNetworkCustomPlugin::TCoreNetworkCustomPlugin;
};

class TServerApplication : public TCustomApplication {
  KX_CLASS(TServerApplication, TCustomApplication)
 public:
  // Takes the transport over (answering handler errors); peer names the connection in logs and in
  // the report folder ("127.0.0.1_50123").
  TServerApplication(TCustomTransport* transport, std::string peer);
  // Closes and frees the session with its data sources, the server plugins, then the network plugins.
  ~TServerApplication() override;

  // Registers "SrvApp" and makes the network plugins.
  void Initialize() override;

  // Checks a received message cell (taken over) and dispatches it through the gate. A damaged message
  // raises "Повреждено сообщение транспорта: ..." and nothing is dispatched.
  void DispatchMessage(PCell message);

  // ---- what the login plugin keeps per connection ----
  bool Authorized() const { return authorized_; }
  // Raises "Ошибка авторизации" when no command 2 succeeded.
  void RequireAuthorized() const;
  const TAuthorizeContext& Authorization() const { return authorization_; }
  void SetAuthorization(const TAuthorizeContext& context);
  // Starts the session of the authorised user (kind and IDO from the authorisation): the server
  // plugins (designer flag for kind 2) are made and started, then the session opens (which sends the
  // global variables' batch). Raises "Повторный запуск сессии" for a second start; a failing start
  // leaves no session.
  void StartServerSession();
  TServerSession* ServerSession() const;
  int32_t ServerPluginCount() const { return static_cast<int32_t>(serverPlugins_.size()); }
  const std::string& Peer() const { return peer_; }
  TLoginPace& LoginPace() { return loginPace_; }
  // With a runner command 2 answers once the hashing is done and the dispatch thread serves other
  // messages meanwhile; without one (the default) the dispatch thread hashes.
  void SetLoginHashRunner(TLoginHashRunner runner) { hashRunner_ = std::move(runner); }
  const TLoginHashRunner& LoginHashRunner() const { return hashRunner_; }

  // The handler of "SrvApp" (reply null for a post).
  void HandleAppMessage(int32_t command, TObjMaker& request, TObjMaker* reply);

 private:
  void FreeServerSession();

  std::string peer_;
  bool authorized_ = false;
  TAuthorizeContext authorization_;
  std::vector<TServerPlugin*> serverPlugins_;  // owned
  bool appEndpoint_ = false;
  TLoginPace loginPace_;
  TLoginHashRunner hashRunner_;
};

// The report folder of a peer: "Errors\" and the peer's name with characters a file name cannot hold
// replaced by "_".
std::string PeerReportFolder(std::string_view peer);

}  // namespace kx
