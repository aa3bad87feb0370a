/*
 * Runs the lifetimes of the application, its session and its plugins. Plugin classes are collected
 * in a registry that must be started before CreatePlugins reads it; each plugin then receives its
 * application through a thread-local record while its base constructor runs. Session events reach
 * the plugins through the application's signals, which TCoreCustomPlugin connects to its virtual
 * methods. Network plugins and the session's group pick up the transport when they are completed
 * or opened, so it has to be set on the application before that.
 */
#include "scenario/sc_base.h"

#include <algorithm>

#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "platform/ui/application.h"
#include "scenario/data_source.h"
#include "scenario/sc_variables.h"
#include "scenario/transport.h"

namespace kx {

namespace {

// An empty slot means the registry is not started. As a function-local static it is constructed on
// first use, whatever the order in which other units initialise.
std::unique_ptr<TClassList>& PluginClassesSlot() {
  static std::unique_ptr<TClassList> registry;
  return registry;
}

const TSysLog& BaseLog() {
  static const TSysLog log(std::string{kBaseChannel});
  return log;
}

// The application and class of the plugin CreateForApplication is making, read by the TCustomPlugin
// constructor before any descendant's constructor runs.
struct TPluginUnderConstruction {
  TCustomApplication* Application = nullptr;
  const TClassInfo* Class = nullptr;
};
// Filled only from CreateForApplication until the base constructor has read it; a plugin
// constructed directly finds it empty and gets no application.
thread_local TPluginUnderConstruction gPluginUnderConstruction;

}  // namespace

// ---- plugin registry ----

void StartPluginClasses() {
  // A repeated call keeps the existing registry together with the classes already in it.
  if (!PluginClassesSlot()) PluginClassesSlot() = std::make_unique<TClassList>();
}

void EndPluginClasses() { PluginClassesSlot().reset(); }

bool PluginClassesStarted() { return PluginClassesSlot() != nullptr; }

TClassList& PluginClassList() {
  if (!PluginClassesSlot()) RaiseKxError("PluginClassList is not started");
  return *PluginClassesSlot();
}

// ---- TCustomApplication ----

TCustomApplication::TCustomApplication(platform::TComponent* owner)
    : TCoreComponent(owner),
      stateSignal_(new TSignal(this)),
      startSignal_(new TSignal(this)),
      sessionChangedSignal_(new TSignal(this)),
      sessionStartedSignal_(new TSignal(this)),
      sessionStoppedSignal_(new TSignal(this)) {}

TCustomApplication::~TCustomApplication() {
  // The hook captures this object, so it must not outlive it. The flag keeps an application that
  // never installed a hook from clearing someone else's.
  if (hookInstalled_ && platform::Application) platform::Application->OnException = nullptr;
  // Each plugin leaves the list before it is freed, so a search made during its destruction cannot
  // return it. Plugins go before the transport because network plugins hold connections on it.
  while (!plugins_.empty()) {
    TCustomPlugin* plugin = plugins_.back();
    plugins_.pop_back();
    plugin->Free();
  }
  // The session goes before the transport its group is attached to.
  if (session_) {
    TCustomSession* session = session_;
    session_ = nullptr;
    session->Free();
  }
  delete transport_;
  transport_ = nullptr;
}

void TCustomApplication::StateChanged() { stateSignal_->Emit(nullptr); }
void TCustomApplication::SessionChanged() { sessionChangedSignal_->Emit(nullptr); }
void TCustomApplication::SessionStarted() { sessionStartedSignal_->Emit(nullptr); }
void TCustomApplication::SessionStopped() { sessionStoppedSignal_->Emit(nullptr); }
void TCustomApplication::DoStart() { startSignal_->Emit(nullptr); }
void TCustomApplication::HandleException(const std::exception& /*error*/) {}

void TCustomApplication::Initialize() {
  if (!platform::Application) return;
  // Replaces the handler set before; the call is virtual, so a descendant's HandleException
  // receives the error.
  platform::Application->OnException = [this](const std::exception& error) { HandleException(error); };
  hookInstalled_ = true;
}

void TCustomApplication::Start() {
  if (Started()) RaiseKxError(kAppAlreadyStarted);
  // The bit is set before DoStart, so receivers of the start signal see Started() as true and a
  // nested Start raises. When DoStart fails, StateChanged has run twice: once for setting the bit
  // and once for clearing it.
  SetStarted(stateFlags_ | kAppStarted);
  try {
    DoStart();
  } catch (...) {
    SetStarted(stateFlags_ & ~kAppStarted);
    throw;
  }
}

// The whole flag byte is replaced, so a caller that changes one bit combines it with the stored
// flags, as Start does.
void TCustomApplication::SetStarted(uint8_t flags) {
  if (flags == stateFlags_) return;
  stateFlags_ = flags;
  StateChanged();
}

void TCustomApplication::SetSession(TCustomSession* session) {
  if (session == session_) return;
  TCustomSession* old = session_;
  // Session() answers null while the old session closes and is freed; SessionChanged runs only
  // when the new one is in place.
  session_ = nullptr;
  if (old) old->Free();
  session_ = session;
  SessionChanged();
}

void TCustomApplication::SetTransport(TCustomTransport* transport) {
  if (transport == transport_) return;
  delete transport_;
  transport_ = transport;
}

TCustomPlugin* TCustomApplication::FindPlugin(const TClassInfo& cls) const {
  for (TCustomPlugin* plugin : plugins_)
    if (&plugin->ClassType() == &cls) return plugin;
  return nullptr;
}

TCustomPlugin* TCustomApplication::FindPluginByBase(const TClassInfo& cls) const {
  for (TCustomPlugin* plugin : plugins_)
    if (plugin->InheritsFrom(cls)) return plugin;
  return nullptr;
}

void TCustomApplication::CreatePlugins(const TClassInfo& base) {
  TClassList& registry = PluginClasses();
  for (int32_t i = 0; i < registry.GetCount(); ++i) {
    const TClassInfo& cls = registry.GetItem(i);
    // The test is for the exact class, so an existing instance of a descendant does not stop its
    // parent class from getting one. A second call with the same base adds only what is still
    // lacking.
    if (!cls.InheritsFrom(base) || FindPlugin(cls)) continue;
    plugins_.push_back(TCustomPlugin::CreateForApplication(cls, this));
  }
}

// ---- TCustomSession ----

TCustomSession::TCustomSession(platform::TComponent* owner)
    : TCoreComponent(owner), openSignal_(new TSignal(this)), variables_(std::make_unique<TSCVarList>()) {}

TCustomSession::~TCustomSession() {
  // Reached without Free: only the base DoClose can run now.
  CloseIgnoringErrors();
  delete group_;
  group_ = nullptr;
}

void TCustomSession::BeforeDestruction() {
  // Virtual calls still reach the concrete DoClose here. The opened bit is clear afterwards, so
  // the destructor's own attempt returns at once.
  CloseIgnoringErrors();
  TCoreComponent::BeforeDestruction();
}

void TCustomSession::CloseIgnoringErrors() {
  if (!Opened()) return;
  try {
    Close();
  } catch (const std::exception& error) {
    // Close raised before it could clear the bit; left set, it would make the destructor close the
    // session a second time.
    flags_ &= ~kSessionOpened;
    BaseLog().Write(error.what());
  }
}

// Does nothing until both the group and the application are set, so a concrete session sets them
// before this runs.
void TCustomSession::DoOpen() {
  if (group_ && application_) group_->SetTransport(application_->Transport());
}

void TCustomSession::Open() {
  try {
    DoOpen();
    flags_ |= kSessionOpened;
    // Receivers already see an opened session. An exception from one of them undoes the opening
    // just like a failing DoOpen, so DoClose has to cope with a session that was only partly
    // opened.
    openSignal_->Emit(nullptr);
  } catch (...) {
    flags_ &= ~kSessionOpened;
    DoClose();
    throw;
  }
}

void TCustomSession::Close() {
  // Opened() is still true during DoClose, and stays true if it raises.
  DoClose();
  flags_ &= ~kSessionOpened;
}

void TCustomSession::SetGroup(TDSGroup* group) {
  // Setting the same group again must not delete it.
  if (group == group_) return;
  delete group_;
  group_ = group;
}

// ---- plugins ----

TCustomPlugin::TCustomPlugin(platform::TComponent* owner)
    : TCoreComponent(owner), application_(gPluginUnderConstruction.Application) {
  // While this base constructor runs, the object is not yet of its concrete class, so the class
  // name has to come from the record.
  const TClassInfo* cls = gPluginUnderConstruction.Class;
  Caption = cls ? cls->Name() : ClassName();
  // Cleared at once, so that another plugin constructed directly inside a descendant's constructor
  // does not pick up this application and class.
  gPluginUnderConstruction = {};
}

TCustomPlugin* TCustomPlugin::CreateForApplication(const TClassInfo& cls, TCustomApplication* application) {
  gPluginUnderConstruction = {application, &cls};
  TCustomPlugin* plugin = nullptr;
  try {
    plugin = cls.Create<TCustomPlugin>(nullptr);
  } catch (...) {
    // The constructor may have failed before the base constructor cleared the record.
    gPluginUnderConstruction = {};
    throw;
  }
  try {
    // Called only after the concrete constructor has finished, because network plugins need the
    // endpoint names set there.
    plugin->AfterConstruction();
  } catch (...) {
    plugin->Free();
    throw;
  }
  return plugin;
}

TCoreCustomPlugin::TCoreCustomPlugin(platform::TComponent* owner) : TCustomPlugin(owner) {
  if (!application_) return;
  TSignalConnections* connections = Connections();
  // The handlers are private forwarders to the virtual SessionStarted and SessionStopped, so
  // descendants override those without connecting anything themselves.
  connections->Connect(application_->SessionStartedSignal(),
                       SignalMethod<&TCoreCustomPlugin::OnSessionStarted>(this));
  connections->Connect(application_->SessionStoppedSignal(),
                       SignalMethod<&TCoreCustomPlugin::OnSessionStopped>(this));
}

void TCoreCustomPlugin::OnSessionStarted(platform::TComponent*, void*) { SessionStarted(); }
void TCoreCustomPlugin::OnSessionStopped(platform::TComponent*, void*) { SessionStopped(); }

TCoreNetworkCustomPlugin::TCoreNetworkCustomPlugin(platform::TComponent* owner) : TCoreCustomPlugin(owner) {}

// The connection's handler captures this plugin, so the connection is dropped before the base
// parts are destroyed.
TCoreNetworkCustomPlugin::~TCoreNetworkCustomPlugin() { connection_.reset(); }

void TCoreNetworkCustomPlugin::AfterConstruction() {
  TCoreCustomPlugin::AfterConstruction();
  // Checked before the transport, so missing names raise even in an application without one.
  if (ownName_.empty() || remoteName_.empty()) RaiseKxError(kPluginNoEndpointNames);
  // Without an application or transport the plugin remains usable but Connection() answers null,
  // which callers must expect.
  if (!application_ || !application_->Transport()) return;
  connection_ = std::make_unique<TTransportConnection>(
      application_->Transport(), ownName_, remoteName_,
      [this](int32_t command, TObjMaker& request, TObjMaker* reply) { HandleMessage(command, request, reply); });
}

void TCoreNetworkCustomPlugin::HandleMessage(int32_t, TObjMaker&, TObjMaker*) {}

}  // namespace kx
