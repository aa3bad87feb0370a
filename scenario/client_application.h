#pragma once
// TClientApplication: the one application object of the client program, and the client plugin bases.
//
// The application owns the main window, the client's two transports (the core transport to the
// application server, or in-process in local mode, and the loop-back transport for work posted to
// itself), the connection of its endpoint "ClApp" to the server's "SrvApp", the client plugins, the
// running session and, in local mode, the in-process server session and the server plugins. It routes
// window messages to the transports (through the application signals' message signal: 1035 to the
// loop-back transport, 1034 to the core transport), posts the start to itself when the main window is
// first activated, starts and stops sessions, synchronises the clock with the server, and turns
// unhandled exceptions into error reports (scenario/error_snap.h) and notices.
//
// Sessions are made by two factories (the client session, and the server session of local mode) that
// the session units install; none installed, StartSession fails.
//
// Loop-back commands to the application's own endpoint:
//   1  free an object later: field 1 is the 32-bit handle of the object in the application's table of
//      objects to free (no address travels); a handle no longer in the table frees nothing
//   2  start the application (TCustomApplication::Start)
//
// Clock synchronisation: command 3 of "SrvApp" answers the server's time in field 1 (an 8-byte
// little-endian double of days since 30.12.1899). The computer's clock is set only when configuration
// `common` `SyncClock` allows it (default off); otherwise the difference is logged. A refused change, a
// field of another size and a date out of range are logged and ignored.
//
// UI thread only. One global refers to the application while it lives (ClientApplication()).
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "platform/scoped_seam.h"
#include "platform/ui/form.h"
#include "scenario/app_signals.h"
#include "scenario/sc_base.h"
#include "scenario/sc_registries.h"

namespace kx {

class TKxMainForm;
class TMainPanel;
class TDesktopPainterImage;
class TLoobBackTransport;
class TClientCoreTransport;
class TClientApplication;
class TKxActionList;
class TKxCustomAction;

inline constexpr std::string_view kClientChannel = "SC_Client";
inline constexpr std::string_view kFormAlreadyCreated = "Форма уже создана"_cp;
inline constexpr std::string_view kSessionAlreadyStarted = "Повторный запуск сессии"_cp;
inline constexpr std::string_view kConnectionLostText = "Произошел разрыв соединения с сервером."_cp;
inline constexpr std::string_view kNoSessionFactory = "Не установлен создатель сессии"_cp;
inline constexpr std::string_view kStopSessionJobID = "01F421BF-C0C4-49FF-9261-31BB052F123A";
inline constexpr std::string_view kStopSessionJobCaption = "Завершение работы"_cp;
inline constexpr std::string_view kWindowingTitle = "Kestrovane";
inline constexpr std::string_view kClientAppEndpoint = "ClApp";
inline constexpr std::string_view kServerAppEndpoint = "SrvApp";
inline constexpr std::string_view kClientReportKind = "Client";
inline constexpr std::string_view kClientAppStore = "TClientApplication";
inline constexpr std::string_view kPainterKey = "Painter";

// Commands of "SrvApp".
inline constexpr int32_t kSrvAppReportError = 2;
inline constexpr int32_t kSrvAppServerTime = 3;
// Commands of the application's loop-back endpoint.
inline constexpr int32_t kLoopBackRelease = 1;
inline constexpr int32_t kLoopBackStart = 2;
inline constexpr int32_t kLoopBackStopSession = 3;

// Makes a session for the application (the caller takes it over). The client session factory is
// installed by the client session's unit, the server session factory by the server session's unit.
using TSessionFactory = std::function<TCustomSession*(TClientApplication& application)>;
TSessionFactory SetClientSessionFactory(TSessionFactory factory);
TSessionFactory SetServerSessionFactory(TSessionFactory factory);
using TScopedClientSessionFactory = platform::TScopedSeam<TSessionFactory, &SetClientSessionFactory>;
using TScopedServerSessionFactory = platform::TScopedSeam<TSessionFactory, &SetServerSessionFactory>;

class TClientApplication : public TCustomApplication {
  KX_CLASS(TClientApplication, TCustomApplication)

 public:
  // Becomes the global application, routes the window messages, makes the loop-back and core
  // transports, the "ClApp" connection and the desktop painter.
  explicit TClientApplication(platform::TComponent* owner);
  // Frees the connection, the server plugins and the painter, gives back the loop-back endpoint, stops
  // the session (a failure is logged), frees the objects still waiting to be freed and the main window.
  ~TClientApplication() override;

  // ---- slots of TCustomApplication ----
  // EAbort: nothing. Not a quiet EKxException: ReportError (a failing report is logged and dropped).
  // Then the message as an error notice.
  void HandleException(const std::exception& error) override;
  bool IsLocal() const override { return local_; }
  // The exception hook; "Форма уже создана" when run before; the painter; the main window (its icon from
  // `common` `AppIcon`, activation and close handlers, painter); the title; the image stores 2 and 3;
  // one plugin of every TCoreCustomPlugin class; the desktop for docking.
  void Initialize() override;

  // Starts a session after a login: "Повторный запуск сессии" when one exists. Any failure stops the
  // session again before it propagates, so none is left.
  void StartSession(bool local, const TUserLoginInfo& login);
  // Ends the running session (safe when none runs), inside the long job "Завершение работы".
  void StopSession();
  // Ends the session where no modal run is going: the dialogs such runs show live in the session's
  // desktop and would go with it under the loops still running them. The runs end as cancelled first and
  // the session ends from the queue once they have unwound (at once when none runs).
  void StopSessionOutsideModal();

  TCustomSession* GetClientSession() const { return Session(); }
  // The in-process server session; nil outside local mode.
  TCustomSession* GetServerSession() const { return serverSession_; }
  // The main window's client panel; nil before Initialize.
  TMainPanel* GetDesktop() const;
  // The desktop panel's action list; raises before Initialize.
  TKxActionList& GetActionList() const;
  // Adds the actions to the desktop panel's action list (plugins call it from their constructors).
  void AddActions(std::initializer_list<TKxCustomAction*> actions);
  TClientCoreTransport* GetTransport() const { return coreTransport_; }
  TLoobBackTransport* LoopBack() const { return loopBack_; }
  TKxMainForm* MainForm() const { return mainForm_; }
  TDesktopPainterImage* Painter() const { return painter_.get(); }
  TTransportConnection* AppConnection() const { return appConnection_.get(); }

  // The windowing application's title and the main window's caption: `common` `AppTitle` when set,
  // else the text.
  void SetTitle(std::string_view text);
  const std::string& Title() const { return title_; }

  // Makes an error report and saves it under "Errors" (local mode, no connection, or no session yet),
  // or posts it to "SrvApp" as command 2.
  void ReportError();
  // See the header comment.
  void SyncClock();

  // A deferred call on the user-interface thread (TAppSignals::PostCall: pending identical calls merge).
  void PostCall(const TDeferredMethod& method);
  // Frees the object after the current message is handled (loop-back command 1); nil posts nothing.
  // An object freed otherwise meanwhile is dropped from the table.
  void ReleaseLater(TObject* object);
  template <class T>
  void ReleaseLaterAndNil(T*& variable) {
    T* object = variable;
    variable = nullptr;
    ReleaseLater(object);
  }
  // Objects waiting in the table.
  int32_t PendingReleases() const { return static_cast<int32_t>(releases_.size()); }

  // Ends the message loop.
  void Terminate();
  bool Terminating() const { return terminating_; }

  // The desktop painter in the configuration store "TClientApplication", key "Painter".
  void LoadPainter();
  void SavePainter();
  void SaveDesktopPainter() { SavePainter(); }

  bool SessionRunning() const { return sessionRunning_; }
  int32_t ServerPluginCount() const { return static_cast<int32_t>(serverPlugins_.size()); }
  TServerPlugin* ServerPlugin(int32_t index) const { return serverPlugins_.at(index); }

  // Fired with every window message the application routes (parameter: the TMsg).
  TSignal* OnMessage() const { return onMessage_; }
  // Run when the main window closes (the login plugin sets it).
  platform::TCloseEvent OnMainFormClose;
  // The modal error box of a lost connection (ShowErrorBox; tests answer it themselves).
  std::function<void(std::string_view text)> ShowErrorBoxHook;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void RouteWindowMessage(platform::TComponent* sender, void* parameter);
  void HandleLoopBack(int32_t command, TObjMaker& request, TObjMaker* reply);
  void HandleMainFormActivate(TObject* sender);
  void HandleMainFormClose(TObject* sender, platform::TCloseAction& action);
  void HandleConnectionLost(TObject* sender);
  void LoadAppIcon();
  void ReleaseNow(uint32_t handle);
  void FreeServerPlugins();

  TCustomSession* serverSession_ = nullptr;  // owned
  bool sessionRunning_ = false;
  TKxMainForm* mainForm_ = nullptr;           // owned
  TSignal* onMessage_ = nullptr;              // owned as a component
  TLoobBackTransport* loopBack_ = nullptr;    // owned as a component
  TClientCoreTransport* coreTransport_ = nullptr;  // the base's transport
  bool local_ = false;
  bool terminating_ = false;
  std::unique_ptr<TTransportConnection> appConnection_;
  std::vector<TServerPlugin*> serverPlugins_;  // owned
  std::unique_ptr<TDesktopPainterImage> painter_;
  std::string title_;
  std::map<uint32_t, TObject*> releases_;  // objects to free later, by handle
  uint32_t lastRelease_ = 0;
  bool ownsAppSignals_ = false;
};

// The client application while it lives, else nil.
TClientApplication* ClientApplication();

// A plugin that exists only on the client.
class TCoreClientPlugin : public TCoreCustomPlugin {
  KX_CLASS(TCoreClientPlugin, TCoreCustomPlugin)
 public:
  using TCoreCustomPlugin::TCoreCustomPlugin;
  TClientApplication* GetClientApplication() const;
};

// A plugin with a twin of the same class on the application server: both endpoint names are the class
// name. In local mode the one instance receives what its client half sends.
class TCoreNetworkPlugin : public TCoreCustomPlugin {
  KX_CLASS(TCoreNetworkPlugin, TCoreCustomPlugin)
 public:
  using TCoreCustomPlugin::TCoreCustomPlugin;
  ~TCoreNetworkPlugin() override;

  // Opens the connection on the application's transport.
  void AfterConstruction() override;
  // A message from the twin (reply null for a post); nothing in the base.
  virtual void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply);

  TTransportConnection* Connection() const { return connection_.get(); }
  TClientApplication* GetClientApplication() const;
  // The in-process server session of the client application; nil outside local mode.
  TCustomSession* GetServerSession() const;

 private:
  std::unique_ptr<TTransportConnection> connection_;
};

// A network plugin whose endpoint names its subclass gives.
class TCoreNetworkClientPlugin : public TCoreNetworkCustomPlugin {
  KX_CLASS(TCoreNetworkClientPlugin, TCoreNetworkCustomPlugin)
 public:
  using TCoreNetworkCustomPlugin::TCoreNetworkCustomPlugin;
  TClientApplication* GetClientApplication() const;
};

}  // namespace kx
