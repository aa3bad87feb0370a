/*
 * Carries the client program from construction to shutdown. The constructor sets up message
 * routing and both transports; Initialize then builds the window and the plugins, and activating
 * that window posts a start command to the loop-back endpoint. StartSession makes its sessions
 * through the installed factories and undoes a failed start with StopSession, which also serves a
 * lost connection and the destructor. Work that must not happen inside the current call, such as
 * freeing an object or ending a session under a dialog, is posted as a loop-back command and
 * returns through RouteWindowMessage and HandleLoopBack. Initialize has to run before the action
 * list is used, and the factories must be in place before StartSession.
 */
#include "scenario/client_application.h"

#include <chrono>
#include <cstring>

#include "controls/controls_init.h"
#include "controls/desktop_painter.h"
#include "controls/docking.h"
#include "controls/kx_action.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/clock_setter.h"
#include "platform/ui/application.h"
#include "platform/ui/graphics.h"
#include "scenario/core_transport.h"
#include "scenario/error_snap.h"
#include "scenario/loop_back_transport.h"
#include "scenario/main_form.h"
#include "values/kx_image.h"

namespace kx {

namespace {

const TSysLog& ClientAppLog() {
  static const TSysLog log{std::string(kClientChannel)};
  return log;
}

// Does not own the object: the constructor sets it, and the destructor clears it only while it
// still points to that same object.
TClientApplication* gClientApplication = nullptr;

// The slot is a local static, built on first use, so a unit that installs its factory during
// static initialisation finds it ready.
TSessionFactory& ClientSessionFactorySlot() {
  static TSessionFactory factory;
  return factory;
}

TSessionFactory& ServerSessionFactorySlot() {
  static TSessionFactory factory;
  return factory;
}

// Never returns null: an empty factory and a factory that yields null raise the same error, so
// StartSession can use the result unchecked.
TCustomSession* MakeClientAppSession(const TSessionFactory& factory, TClientApplication& application) {
  if (!factory) RaiseKxError(kNoSessionFactory);
  TCustomSession* session = factory(application);
  if (!session) RaiseKxError(kNoSessionFactory);
  return session;
}

// Frees an object of the release table: a component through Free (its BeforeDestruction runs whole).
void FreeReleasedObject(TObject* object) {
  if (auto* component = dynamic_cast<platform::TComponent*>(object))
    component->Free();
  else
    delete object;
}

}  // namespace

// Hands back the factory it replaces, so a scoped replacement can put the earlier one back
// afterwards.
TSessionFactory SetClientSessionFactory(TSessionFactory factory) {
  TSessionFactory previous = std::move(ClientSessionFactorySlot());
  ClientSessionFactorySlot() = std::move(factory);
  return previous;
}

TSessionFactory SetServerSessionFactory(TSessionFactory factory) {
  TSessionFactory previous = std::move(ServerSessionFactorySlot());
  ServerSessionFactorySlot() = std::move(factory);
  return previous;
}

TClientApplication* ClientApplication() { return gClientApplication; }

// ---- construction ----

TClientApplication::TClientApplication(platform::TComponent* owner) : TCustomApplication(owner) {
  // Set before anything else is built, so code run by the steps below already gets this object
  // from ClientApplication().
  gClientApplication = this;
  // The application routes the transports' window messages itself, from the message signal.
  if (platform::Application) {
    // Must be read before InitAppSignals makes the signals. The destructor calls DoneAppSignals
    // only when they did not exist yet at this point.
    ownsAppSignals_ = AppSignals() == nullptr;
    Connections()->Connect(&InitAppSignals().MessageSignal(),
                           SignalMethod<&TClientApplication::RouteWindowMessage>(this));
  }
  onMessage_ = new TSignal(this);
  loopBack_ = new TLoobBackTransport(this);
  // RouteWindowMessage passes messages to this transport, so its own hook is taken off; with both
  // in place a message could reach it twice.
  loopBack_->DetachMessageHook();
  loopBack_->RegisterEndpoint(this, [this](int32_t command, TObjMaker& request, TObjMaker* reply) {
    HandleLoopBack(command, request, reply);
  });
  // Made without an owner, unlike loopBack_, and given to the base through SetTransport; the
  // destructor of this class does not free it.
  coreTransport_ = new TClientCoreTransport(nullptr);
  coreTransport_->DetachMessageHook();
  coreTransport_->SetActive(false);  // nothing goes out before the login connects
  SetTransport(coreTransport_);
  coreTransport_->OnConnectionLost = [this](TObject* sender) { HandleConnectionLost(sender); };
  // The server application's endpoint takes requests; this one answers none.
  appConnection_ = std::make_unique<TTransportConnection>(coreTransport_, std::string(kClientAppEndpoint),
                                                          std::string(kServerAppEndpoint),
                                                          [](int32_t, TObjMaker&, TObjMaker*) {});
  // Has to exist before Initialize, because LoadPainter assigns into this object and the main
  // window is given a plain pointer to it.
  painter_ = std::make_unique<TDesktopPainterImage>();
  ShowErrorBoxHook = [](std::string_view text) { ShowErrorBox(text, kErrorReportCaption); };
}

TClientApplication::~TClientApplication() {
  // The connection goes first because it works on coreTransport_. The server plugins are freed
  // next, so the call to FreeServerPlugins inside StopSession finds an empty list.
  appConnection_.reset();
  FreeServerPlugins();
  loopBack_->UnregisterEndpoint(this);
  // An exception leaving a destructor would end the program, so a failed stop is only logged and
  // the remaining cleanup still runs.
  try {
    StopSession();
  } catch (const std::exception& e) {
    ClientAppLog().Write(std::string("Ошибка завершения сессии: "_cp) + e.what());
  }
  // What still waits to be freed goes now.
  while (!releases_.empty()) ReleaseNow(releases_.begin()->first);
  if (mainForm_) {
    // Compared while mainForm_ is still set, since GetDesktop reads it. The pointer is then
    // cleared before Free, so code running during the window's destruction sees no main window.
    if (DockDesktop() == GetDesktop()) SetDockDesktop(nullptr);
    TKxMainForm* form = mainForm_;
    mainForm_ = nullptr;
    form->Free();
  }
  painter_.reset();
  if (ownsAppSignals_) DoneAppSignals();
  if (gClientApplication == this) gClientApplication = nullptr;
}

// ---- initialisation ----

void TClientApplication::Initialize() {
  TCustomApplication::Initialize();
  if (mainForm_) RaiseKxError(kFormAlreadyCreated);
  LoadPainter();
  mainForm_ = new TKxMainForm(nullptr);
  if (platform::Application) platform::Application->SetMainForm(mainForm_);
  LoadAppIcon();
  mainForm_->OnActivate = [this](TObject* sender) { HandleMainFormActivate(sender); };
  mainForm_->OnClose = [this](TObject* sender, platform::TCloseAction& action) { HandleMainFormClose(sender, action); };
  mainForm_->SetPainter(painter_.get());
  // Follows the creation of the window, because SetTitle passes the caption on only when mainForm_
  // exists.
  SetTitle(kWindowingTitle);
  RegisterRegistryImageStores();
  // The default pictures go in before the plugins make their tools: a picture looked up before it is
  // installed stays blank for the whole session (a failed look-up is cached), as the save indicator's
  // "filesave" did on the first start, and with it every other "filesave" tool.
  InstallDefaultSysImages();
  // Needs the main window: plugins call AddActions from their constructors, and GetActionList
  // raises while there is no desktop panel.
  CreatePlugins(TCoreCustomPlugin::StaticClass());
  // The progress of long jobs shows in kxjobman's own terminal: no owner window to give.
  SetDockDesktop(GetDesktop());
}

void TClientApplication::LoadAppIcon() {
  const std::string file = GetConfigValue("common", "AppIcon").GetString("");
  if (file.empty()) return;
  try {
    platform::TBitmap icon;
    icon.LoadFromFile(file);  // relative names against the working folder
    mainForm_->SetIcon(icon);
  } catch (const std::exception& e) {
    // A missing or unreadable icon leaves the default one; the program starts anyway.
    ClientAppLog().Write(Format("Иконка приложения %s не загружена: %s"_cp, {file, std::string(e.what())}));
  }
}

TMainPanel* TClientApplication::GetDesktop() const { return mainForm_ ? mainForm_->GetMainPanel() : nullptr; }

TKxActionList& TClientApplication::GetActionList() const {
  TMainPanel* desktop = GetDesktop();
  if (!desktop) RaiseKxError("Нет главного окна"_cp);
  return desktop->GetActionList();
}

void TClientApplication::AddActions(std::initializer_list<TKxCustomAction*> actions) {
  GetActionList().AddActions(actions);
}

void TClientApplication::SetTitle(std::string_view text) {
  const TACValue configured = GetConfigValue("common", "AppTitle");
  title_ = !configured.IsEmpty() && !configured.Value.empty() ? configured.Value : std::string(text);
  if (mainForm_) mainForm_->SetCaption(title_);
}

void TClientApplication::LoadPainter() {
  TConfigStore store{std::string(kClientAppStore)};
  const TCell* cell = store.ReadValue(kPainterKey);
  if (!cell) return;
  // The store gives back whatever bytes were written: a damaged value leaves the default painter. The
  // record is read into a painter of its own first, so a record failing half-way changes nothing.
  try {
    // The block is checked against its own size before LoadFromCell interprets it.
    CheckObjectBlock(cell, GetCellSize(cell));
    TDesktopPainterImage loaded;
    loaded.LoadFromCell(cell);
    painter_->Assign(&loaded);
  } catch (const EKxException& e) {
    ClientAppLog().Write(std::string("Фон рабочего стола не загружен: "_cp) + e.what());
  }
}

void TClientApplication::SavePainter() {
  TConfigStore store{std::string(kClientAppStore)};
  store.WriteValue(kPainterKey, painter_->SaveToCell());
}

// ---- messages ----

void TClientApplication::RouteWindowMessage(platform::TComponent*, void* parameter) {
  auto* msg = static_cast<platform::TMsg*>(parameter);
  if (!msg) return;
  // Listeners get every message first, including those for windows. Only messages without a window
  // handle, which are posted to the thread, go on to the transports, and one taken by the
  // loop-back transport does not reach the core transport.
  onMessage_->Send(this, nullptr, msg);
  if (msg->hwnd != 0) return;
  if (loopBack_->HandleWindowMessage(*msg)) return;
  coreTransport_->HandleWindowMessage(*msg);
}

void TClientApplication::HandleLoopBack(int32_t command, TObjMaker& request, TObjMaker*) {
  switch (command) {
    case kLoopBackRelease: {
      const TCell* handle = request.FindCell(1);
      // The field must be a 4-byte integer before it is read as a handle; a message of another
      // shape is ignored.
      if (handle && GetCellType(handle) == CELL_INT && GetCellDataSize(handle) == 4)
        ReleaseNow(request.GetCardinal(1));
      return;
    }
    case kLoopBackStart:
      Start();
      return;
    case kLoopBackStopSession:
      StopSessionOutsideModal();
      return;
    default:
      return;
  }
}

void TClientApplication::HandleMainFormActivate(TObject*) {
  if (TMainPanel* desktop = GetDesktop()) {
    desktop->Show();
    desktop->BringToFront();
  }
  // Posted rather than called, so the activation handler returns before Start runs.
  if (!Started()) loopBack_->PostTo(this, kLoopBackStart, {});
}

void TClientApplication::HandleMainFormClose(TObject*, platform::TCloseAction& action) {
  if (OnMainFormClose) OnMainFormClose(this, action);
}

void TClientApplication::HandleConnectionLost(TObject*) {
  // The user is told before the session and its desktop go. The loss may arrive while another
  // dialog is open, hence the stop that waits for modal runs.
  if (ShowErrorBoxHook) ShowErrorBoxHook(kConnectionLostText);
  StopSessionOutsideModal();
}

void TClientApplication::PostCall(const TDeferredMethod& method) {
  // Without application signals the call is dropped silently.
  if (TAppSignals* signals = AppSignals()) signals->PostCall(method);
}

// Puts the object in the table and posts only its handle. A component freed elsewhere meanwhile is
// struck out by Notification; any other object sends no such notice, so nobody else may delete it
// while it waits.
void TClientApplication::ReleaseLater(TObject* object) {
  if (!object) return;
  // The handle is a number of the table, never 0, unique among the objects waiting.
  do {
    // The counter may wrap: after 4294967295 comes 0, which is skipped, then 1, and if 1 is still
    // waiting, 2.
    ++lastRelease_;
  } while (lastRelease_ == 0 || releases_.contains(lastRelease_));
  releases_[lastRelease_] = object;
  if (auto* component = dynamic_cast<platform::TComponent*>(object)) FreeNotification(component);
  loopBack_->PostTo(this, kLoopBackRelease, {lastRelease_});
}

void TClientApplication::ReleaseNow(uint32_t handle) {
  auto it = releases_.find(handle);
  if (it == releases_.end()) return;  // freed already, or never ours
  TObject* object = it->second;
  // Removed before the object is freed, so its destructor may change the table without disturbing
  // this call. If one object waits under handles 5 and 6, the message for 5 erases that entry and
  // returns because 6 remains; the message for 6 frees it.
  releases_.erase(it);
  for (const auto& [other, waiting] : releases_)
    if (waiting == object) return;  // asked twice: the later message frees it
  if (auto* component = dynamic_cast<platform::TComponent*>(object)) RemoveFreeNotification(component);
  FreeReleasedObject(object);
}

void TClientApplication::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCustomApplication::Notification(component, operation);
  if (operation != platform::opRemove) return;
  // Freed by someone else while it waited: its handle now frees nothing.
  std::erase_if(releases_, [component](const auto& entry) { return entry.second == component; });
  if (component == mainForm_) mainForm_ = nullptr;
}

void TClientApplication::Terminate() {
  terminating_ = true;
  if (platform::Application) platform::Application->Terminate();
}

// ---- sessions ----

void TClientApplication::StartSession(bool local, const TUserLoginInfo& login) {
  if (Session() || serverSession_) RaiseKxError(kSessionAlreadyStarted);
  // Set first, because SyncClock and the steps after it ask IsLocal().
  local_ = local;
  try {
    SyncClock();
    {
      // The signal stays locked until the sessions have their application and login data. The
      // guard's destructor unlocks it on an exception too, before the catch block below calls
      // StopSession.
      TSignal* changed = SessionChangedSignal();
      changed->Lock();
      struct TUnlockChanged {
        TSignal* Signal;
        ~TUnlockChanged() { Signal->Unlock(0); }
      } unlock{changed};
      if (local_) {
        // Stored at once in the member, so StopSession can free it if a later step fails.
        serverSession_ = MakeClientAppSession(ServerSessionFactorySlot(), *this);
        serverSession_->SetApplication(this);
        serverSession_->LoginInfo() = login;
      }
      TCustomSession* session = MakeClientAppSession(ClientSessionFactorySlot(), *this);
      SetSession(session);
      session->SetApplication(this);
      session->LoginInfo() = login;
    }
    coreTransport_->SetActive(true);
    coreTransport_->SetLocal(IsLocal());
    Session()->Open();
    if (local_) {
      StartServerPlugins(serverPlugins_, login.UserKind == 2);
      serverSession_->Open();
    }
    SessionStarted();
    Session()->AfterOpen();
    // Set only after AfterOpen has returned, so a start that fails earlier is undone without a
    // call to SessionStopped.
    sessionRunning_ = true;
  } catch (...) {
    // A second failure during the cleanup is logged here, so the rethrow below still delivers the
    // error that broke the start.
    try {
      StopSession();
    } catch (const std::exception& e) {
      ClientAppLog().Write(std::string("Ошибка завершения сессии: "_cp) + e.what());
    }
    throw;
  }
}

void TClientApplication::FreeServerPlugins() {
  while (!serverPlugins_.empty()) {
    TServerPlugin* plugin = serverPlugins_.back();
    // Taken off the list before Free, so the list never holds a plugin being destroyed. The
    // plugins go from last to first.
    serverPlugins_.pop_back();
    plugin->Free();
  }
}

// Can be called repeatedly or after a half-finished start: the server session is tested for null,
// SessionStopped depends on sessionRunning_, and the plugin list may be empty. The transport is
// made inactive before the sessions go and is disconnected after the plugins are freed.
void TClientApplication::StopSession() {
  TLongJob job(kStopSessionJobID, kStopSessionJobCaption, 0, 0, 0);
  coreTransport_->SetActive(false);
  if (serverSession_) {
    TCustomSession* server = serverSession_;
    serverSession_ = nullptr;
    server->Free();
  }
  SetSession(nullptr);
  if (sessionRunning_) SessionStopped();
  FreeServerPlugins();
  coreTransport_->Disconnect();
  sessionRunning_ = false;
}

void TClientApplication::StopSessionOutsideModal() {
  // Cancelled runs unwind only after this call returns, so the stop is posted. HandleLoopBack
  // calls this method again: if the modal level is still 1 by then, it cancels and posts once
  // more, and at 0 it stops the session.
  if (platform::Application && platform::Application->ModalLevel() > 0) {
    platform::Application->CancelModalRuns();
    loopBack_->PostTo(this, kLoopBackStopSession, {});
    return;
  }
  StopSession();
}

// ---- clock and errors ----

void TClientApplication::SyncClock() {
  // In local mode the server runs in this process and shares the computer's clock.
  if (IsLocal()) return;
  // An exception from this call is not caught here, so it makes StartSession fail; the problems
  // handled below only leave the clock unchanged.
  TObjMaker& reply = appConnection_->CallCommand(kSrvAppServerTime);
  const TCell* field = reply.FindCell(1);
  if (!field) return;
  // Checked before decoding, which reads eight bytes from the field.
  if (GetCellDataSize(field) != 8) {
    ClientAppLog().WriteFmt("Время сервера: поле неверного размера (%d байт), часы не изменены"_cp,
                         {static_cast<int32_t>(GetCellDataSize(field))});
    return;
  }
  const uint64_t bits = DecodeFixed64(GetCellData(field));
  double serverTime = 0;
  // Copies the bit pattern into the double; a numeric conversion would turn the bits into a
  // different value.
  std::memcpy(&serverTime, &bits, sizeof serverTime);
  platform::LocalDateTimeMs time;
  if (!platform::DateTimeToLocal(serverTime, time)) {
    ClientAppLog().Write("Время сервера вне допустимого диапазона, часы не изменены"_cp);
    return;
  }
  // Stays false when the setting cannot be read as a boolean, so a bad configuration value never
  // permits a clock change.
  bool allowed = false;
  try {
    allowed = GetConfigValue("common", "SyncClock").GetBool(false);
  } catch (const std::exception& e) {
    ClientAppLog().Write(std::string("Настройка SyncClock не распознана: "_cp) + e.what());
  }
  const std::string serverText = DefaultDateTimeText(serverTime);
  if (!allowed) {
    const double here = platform::LocalToDateTime({platform::Clock().Now(), 0});
    // Days times 86400000 gives milliseconds: 0.00001 day is 864 ms. The log line limits the
    // result to two billion either way, because a gap of 30 days, 2592000000 ms, would not fit a
    // 32-bit integer.
    const double differenceMs = (serverTime - here) * 86400000.0;
    ClientAppLog().WriteFmt("Время сервера %s, расхождение с часами компьютера %d мс (часы не изменяются)"_cp,
                         {serverText, static_cast<int32_t>(std::max(-2e9, std::min(2e9, differenceMs)))});
    return;
  }
  try {
    platform::SetLocalClockTime(time);
    ClientAppLog().Write(std::string("Часы компьютера установлены по серверу: "_cp) + serverText);
  } catch (const std::exception& e) {
    ClientAppLog().Write(std::string("Часы компьютера не установлены: "_cp) + e.what());
  }
}

void TClientApplication::HandleException(const std::exception& error) {
  if (dynamic_cast<const EAbort*>(&error)) return;
  const auto* own = dynamic_cast<const EKxException*>(&error);
  // An exception that is not an EKxException leaves `own` null and counts as not quiet, so a
  // std::runtime_error gets both a report and a notice, while a quiet EKxException gets only the
  // notice.
  if (!own || !own->Quiet) {
    try {
      ReportError();
    } catch (const std::exception& e) {
      ClientAppLog().Write(std::string("Отчет об ошибке не сделан: "_cp) + e.what());
    }
  }
  try {
    ShowErrorNotice(error.what(), kErrorReportCaption);
  } catch (const std::exception& e) {
    // The handler of the loop must not raise: what cannot be shown is at least logged.
    ClientAppLog().Write(std::string("Ошибка не показана: "_cp) + error.what() + " (" + e.what() + ")");
  }
}

void TClientApplication::ReportError() {
  TErrorSnap report(kErrorReportCaption, SysLogFileName(), kClientReportKind);
  // The server takes reports only from a logged-in network session.
  if (IsLocal() || !Session() || !coreTransport_->IsConnected()) {
    report.SaveToFiles();
    return;
  }
  appConnection_->Post(kSrvAppReportError, {report.MakeCell()});
}

// ---- plugin bases ----

TClientApplication* TCoreClientPlugin::GetClientApplication() const {
  // Yields null when the plugin has no application or belongs to one of another class, so callers
  // have to test the result.
  return dynamic_cast<TClientApplication*>(application_);
}

// The connection's handler captures this object, so the connection is dropped before the base
// parts are destroyed.
TCoreNetworkPlugin::~TCoreNetworkPlugin() { connection_.reset(); }

// Done here rather than in a constructor, where virtual calls would not yet reach the final class
// whose name both endpoints carry.
void TCoreNetworkPlugin::AfterConstruction() {
  TCoreCustomPlugin::AfterConstruction();
  // Without an application or a transport no connection is made, and Connection() stays null.
  if (!application_ || !application_->Transport()) return;
  const std::string name = ClassName();
  connection_ = std::make_unique<TTransportConnection>(
      application_->Transport(), name, name,
      [this](int32_t command, TObjMaker& request, TObjMaker* reply) { HandleMessage(command, request, reply); });
}

void TCoreNetworkPlugin::HandleMessage(int32_t, TObjMaker&, TObjMaker*) {}

TClientApplication* TCoreNetworkPlugin::GetClientApplication() const {
  return dynamic_cast<TClientApplication*>(application_);
}

TCustomSession* TCoreNetworkPlugin::GetServerSession() const {
  // An application of another class gives null here as well, so a null result does not by itself
  // mean that the session is remote.
  TClientApplication* application = GetClientApplication();
  return application ? application->GetServerSession() : nullptr;
}

TClientApplication* TCoreNetworkClientPlugin::GetClientApplication() const {
  return dynamic_cast<TClientApplication*>(application_);
}

}  // namespace kx
