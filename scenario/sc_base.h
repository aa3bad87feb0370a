#pragma once
// The application, session and plugin bases of the scenario runtime.
//
// TCustomApplication owns the process's one message transport, the current session and one instance
// of every plugin class it was asked to create. Plugins are never created by name: each plugin class
// is registered in PluginClasses (a class registry without base, kept in name order) by its unit's
// start-up, and CreatePlugins(base) makes one instance of every registered descendant of base, in the
// order of their class names, skipping classes of which an instance exists already.
//
// TCustomSession is the user's working period after login: it owns its variables and its data-source
// group (made by the concrete session class). TCoreNetworkCustomPlugin is a plugin with a named endpoint
// pair on the application's transport, so that its client and server halves exchange records.
//
// Destruction: components are freed with Free(), which runs BeforeDestruction while the object is still
// whole; a session closes there (running its concrete DoClose), and a failing close is logged and
// ignored. The application frees its plugins, then its session, then its transport.
//
// User-interface thread only; signals are sent synchronously.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/class_registry.h"
#include "foundation/text.h"
#include "scenario/core_component.h"

namespace kx {

class TCustomTransport;
class TTransportConnection;
class TObjMaker;
class TSCVarList;
class TDSGroup;
class TCustomSession;
class TCustomPlugin;

inline constexpr std::string_view kBaseChannel = "SC_Base";
inline constexpr std::string_view kAppAlreadyStarted = "Приложение уже запущено"_cp;
inline constexpr std::string_view kPluginNoEndpointNames = "Не указано собственное имя или имя удаленного плагина"_cp;

// The plugin registry PluginClassList: made and freed by the scenario library's start-up ("SC_Base").
void StartPluginClasses();
void EndPluginClasses();
bool PluginClassesStarted();
// Raises when the registry is not started.
TClassList& PluginClassList();
// The same registry under the name its callers have long used.
inline TClassList& PluginClasses() { return PluginClassList(); }

// The login record a session is opened with; kind 2 is a designer.
struct TUserLoginInfo {
  std::string UserName;
  std::string Password;
  int32_t UserKind = 0;
};

inline constexpr uint8_t kAppStarted = 1;  // bit 0 of the application's state flags

class TCustomApplication : public TCoreComponent {
  KX_CLASS(TCustomApplication, TCoreComponent)
 public:
  // Creates the five signals and the plugin list.
  explicit TCustomApplication(platform::TComponent* owner);
  // Frees the plugins (last created first), the session, the transport, then the owned components.
  ~TCustomApplication() override;

  // ---- virtual operations, in slot order ----
  virtual void StateChanged();    // sends the state signal with no parameter
  virtual void SessionChanged();  // sends the session-changed signal
  virtual void SessionStarted();  // sends the session-started signal
  virtual void SessionStopped();  // sends the session-stopped signal
  virtual void DoStart();         // sends the start signal
  // The application-wide exception handler; nothing in the base.
  virtual void HandleException(const std::exception& error);
  // Whether the server halves run in this process; false in the base.
  virtual bool IsLocal() const { return false; }
  // Installs the exception hook on the windowing application (when there is one).
  virtual void Initialize();

  // Raises "Приложение уже запущено" when started (flags unchanged); otherwise sets the started bit and
  // runs DoStart. A raising DoStart clears the bit again and the error passes on.
  void Start();
  // Stores the flags and runs StateChanged when they differ from the stored ones.
  void SetStarted(uint8_t flags);
  uint8_t StateFlags() const { return stateFlags_; }
  bool Started() const { return stateFlags_ & kAppStarted; }

  // The current session is kept (not freed, no signal); otherwise the current one is freed, the new one
  // (may be null) taken over and SessionChanged run.
  void SetSession(TCustomSession* session);
  TCustomSession* Session() const { return session_; }
  // Frees the current transport and takes over the new one; no signal.
  void SetTransport(TCustomTransport* transport);
  TCustomTransport* Transport() const { return transport_; }

  // The first plugin whose class is exactly cls / is cls or a descendant, in creation order; null if none.
  TCustomPlugin* FindPlugin(const TClassInfo& cls) const;
  TCustomPlugin* FindPluginByBase(const TClassInfo& cls) const;
  // One instance of every registered descendant of base that has none yet, in class-name order.
  void CreatePlugins(const TClassInfo& base);
  int32_t PluginCount() const { return static_cast<int32_t>(plugins_.size()); }
  TCustomPlugin* Plugin(int32_t index) const { return plugins_.at(index); }

  TSignal* StateSignal() const { return stateSignal_; }
  TSignal* StartSignal() const { return startSignal_; }
  TSignal* SessionChangedSignal() const { return sessionChangedSignal_; }
  TSignal* SessionStartedSignal() const { return sessionStartedSignal_; }
  TSignal* SessionStoppedSignal() const { return sessionStoppedSignal_; }

 private:
  uint8_t stateFlags_ = 0;
  TSignal* stateSignal_;           // owned as components
  TSignal* startSignal_;
  TSignal* sessionChangedSignal_;
  TSignal* sessionStartedSignal_;
  TSignal* sessionStoppedSignal_;
  std::vector<TCustomPlugin*> plugins_;  // owned, creation order
  TCustomTransport* transport_ = nullptr;  // owned
  TCustomSession* session_ = nullptr;      // owned
  bool hookInstalled_ = false;
};

inline constexpr uint8_t kSessionOpened = 1;  // bit 0 of the session's flags

class TCustomSession : public TCoreComponent {
  KX_CLASS(TCustomSession, TCoreComponent)
 public:
  // Creates the open signal and the variables list.
  explicit TCustomSession(platform::TComponent* owner);
  // Closes an opened session (a failing close is logged and ignored), then frees its group.
  ~TCustomSession() override;
  void BeforeDestruction() override;

  // ---- virtual operations, in slot order ----
  // Attaches the data-source group to the application's transport.
  virtual void DoOpen();
  virtual void DoClose() {}
  // Run by the concrete application last, after the session and its plugins are started.
  virtual void AfterOpen() {}

  // DoOpen, the opened bit, the open signal; if anything raises, DoClose runs and the error passes on
  // with the session closed.
  void Open();
  // DoClose, then the opened bit cleared.
  void Close();
  bool Opened() const { return flags_ & kSessionOpened; }

  TUserLoginInfo& LoginInfo() { return loginInfo_; }
  TCustomApplication* Application() const { return application_; }
  void SetApplication(TCustomApplication* application) { application_ = application; }
  TSignal* OpenSignal() const { return openSignal_; }
  TSCVarList& Variables() { return *variables_; }
  TDSGroup* Group() const { return group_; }

 protected:
  // The concrete session's group, taken over.
  void SetGroup(TDSGroup* group);

 private:
  void CloseIgnoringErrors();

  TUserLoginInfo loginInfo_;
  TSignal* openSignal_;  // owned as a component
  TCustomApplication* application_ = nullptr;
  uint8_t flags_ = 0;
  std::unique_ptr<TSCVarList> variables_;
  TDSGroup* group_ = nullptr;  // owned
};

class TCustomPlugin : public TCoreComponent {
  KX_CLASS(TCustomPlugin, TCoreComponent)
 public:
  using TVirtualConstructor = TCustomPlugin*(platform::TComponent* owner);

  // Sets the caption to the class name (of the concrete class when made through CreateForApplication;
  // a concrete constructor sets its own caption anyway).
  explicit TCustomPlugin(platform::TComponent* owner);

  // Makes an instance of cls whose application is set before any constructor runs, then completes its
  // construction (AfterConstruction); a failure frees it and passes on.
  static TCustomPlugin* CreateForApplication(const TClassInfo& cls, TCustomApplication* application);

  // Run once the whole constructor chain has run; nothing here.
  virtual void AfterConstruction() {}

  TCustomApplication* Application() const { return application_; }

  std::string Description;  // the hint of the plugin's action
  std::string Caption;
  std::string Group;        // "Системные", "Дизайн", "Администратор"
  std::string ImageName;

 protected:
  TCustomApplication* application_ = nullptr;
};

class TCoreCustomPlugin : public TCustomPlugin {
  KX_CLASS(TCoreCustomPlugin, TCustomPlugin)
 public:
  // Connects the application's session-started and session-stopped signals (when there is an application).
  explicit TCoreCustomPlugin(platform::TComponent* owner);

  virtual void SessionStarted() {}
  virtual void SessionStopped() {}

 private:
  void OnSessionStarted(platform::TComponent* sender, void* parameter);
  void OnSessionStopped(platform::TComponent* sender, void* parameter);
};

class TCoreNetworkCustomPlugin : public TCoreCustomPlugin {
  KX_CLASS(TCoreNetworkCustomPlugin, TCoreCustomPlugin)
 public:
  explicit TCoreNetworkCustomPlugin(platform::TComponent* owner);
  ~TCoreNetworkCustomPlugin() override;

  // Opens the connection on the application's transport (local OwnName, remote RemoteName); raises
  // "Не указано собственное имя или имя удаленного плагина" when either is empty.
  void AfterConstruction() override;

  // A message from the twin: reply is null for a post. Nothing here.
  virtual void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply);

  TTransportConnection* Connection() const { return connection_.get(); }
  const std::string& OwnName() const { return ownName_; }
  const std::string& RemoteName() const { return remoteName_; }

 protected:
  std::string ownName_;     // set by the concrete constructor
  std::string remoteName_;  // set by the concrete constructor

 private:
  std::unique_ptr<TTransportConnection> connection_;
};

}  // namespace kx
