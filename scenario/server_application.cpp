/*
 * Runs one client connection on the server: DispatchMessage checks a cell, holds back what may not
 * pass before the login, sets the thread's current session and hands the message to the
 * transport's handlers. SetAuthorization opens that gate and stores the user; StartServerSession
 * needs it to have run and builds the session and the server plugins from the stored record.
 * FreeServerSession undoes that, after a failed start as well as from the destructor. TLoginPace
 * counts wrong logins in atomics and tells the waiting thread how long to pause.
 */
#include "scenario/server_application.h"

#include <algorithm>
#include <cstring>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/clock_setter.h"
#include "scenario/error_snap.h"
#include "scenario/sc_registries.h"
#include "scenario/serv_core_transport.h"
#include "scenario/server_session.h"
#include "scenario/transport.h"

namespace kx {

namespace {

const TSysLog& ServerAppLog() {
  static const TSysLog log{std::string(kServerAppChannel)};
  return log;
}

}  // namespace

TServerAppSettings& ServerAppSettings() {
  static TServerAppSettings settings;
  return settings;
}

std::string PeerReportFolder(std::string_view peer) {
  // Only the peer's part is cleaned, so the backslash added here stays a folder separator.
  return std::string(kErrorReportsFolder) + "\\" + ReplaceInvalidFileNameChars(peer, '_');
}

// ---- TLoginPace ----

void TLoginPace::Failed() {
  const uint32_t failures = failures_.fetch_add(1) + 1;
  if (failures <= kFreeLoginFailures) return;
  // The fourth failure gives 0 doublings and 500 ms, the fifth 1000 ms, the ninth 500 << 5 = 16000
  // ms, which is also the ceiling. The limit of 16 keeps the shift in range however high the count
  // grows.
  const uint32_t doublings = std::min<uint32_t>(failures - kFreeLoginFailures - 1, 16);
  const uint64_t pause = std::min<uint64_t>(uint64_t{kFirstLoginPauseMs} << doublings, kLongestLoginPauseMs);
  notBefore_ = platform::Clock().TickMs() + pause;
}

void TLoginPace::Succeeded() {
  failures_ = 0;
  notBefore_ = 0;
}

uint32_t TLoginPace::PauseMs() const {
  const uint64_t notBefore = notBefore_.load();
  const uint64_t now = platform::Clock().TickMs();
  // Compared before subtracting, because the unsigned difference would wrap to a huge pause once
  // the moment has passed.
  return notBefore > now ? static_cast<uint32_t>(notBefore - now) : 0;
}

// The pause is worked out anew in each round, so a failure or success recorded by another thread
// meanwhile lengthens or ends the wait. goOn is asked only when there is something to wait for.
bool TLoginPace::Wait(const std::function<bool()>& goOn, uint32_t stepMs) const {
  for (;;) {
    uint32_t pause = PauseMs();
    // A login being checked ends within a hash's time: looked at often.
    if (pause == 0 && Checking()) pause = 2;
    if (pause == 0) return true;
    if (!goOn()) return false;
    // A stepMs of 0 counts as 1, so the loop sleeps between looks instead of spinning.
    platform::Clock().Sleep(std::min(pause, std::max<uint32_t>(stepMs, 1)));
  }
}

// ---- TServerApplication ----

TServerApplication::TServerApplication(TCustomTransport* transport, std::string peer)
    : TCustomApplication(nullptr), peer_(std::move(peer)) {
  transport->SetAnswerErrors(true);
  SetTransport(transport);
}

TServerApplication::~TServerApplication() {
  // The session and server plugins go while the transport and its handlers are still in place.
  FreeServerSession();
  if (appEndpoint_) Transport()->UnregisterHandler(kServerAppEndpoint);
  SetCurrentServerSession(nullptr);
}

void TServerApplication::Initialize() {
  Transport()->RegisterHandler(kServerAppEndpoint, [this](int32_t command, TObjMaker& request, TObjMaker* reply) {
    HandleAppMessage(command, request, reply);
  });
  // Set before the plugins are made, so that the destructor unregisters the handler even if making
  // them raises.
  appEndpoint_ = true;
  CreatePlugins(TCoreNetworkPlugin::StaticClass());
  CreatePlugins(TCoreNetworkServerPlugin::StaticClass());
}

void TServerApplication::DispatchMessage(PCell cell) {
  TCellPtr owned(cell);  // a plain cell until it is checked
  CheckMessageCell(owned.get());
  // Ownership moves on only after the check; if the check raises, owned still frees the cell.
  TObjMaker message(owned.release(), true);
  const std::string receiver = message.GetStr(kMsgReceiver);
  const int32_t command = message.GetInt(kMsgCommand);
  const uint32_t callId = message.FindCell(kMsgCallId) ? message.GetCardinal(kMsgCallId) : 0;
  const bool answer = message.FindCell(kMsgAnswer) && message.GetBool(kMsgAnswer);
  const bool loginOpen = receiver == kLoginEndpoint && (command == kLoginAuthorize || command == kLoginPing);
  if (!authorized_ && !answer && !loginOpen) {
    ServerAppLog().Write(std::string(callId ? "Вызов до авторизации отклонен: "_cp : "Сообщение до авторизации отброшено: "_cp) +
                         receiver + " " + std::to_string(command) + " (" + peer_ + ")");
    // A call number of 0 marks a post: nobody waits for an answer, so it is only logged.
    if (callId) Transport()->SendMessage(receiver, command, {}, callId, true, kLoginFailed, false);
    return;
  }
  // The thread also serves other connections, so the slot may hold another one's session. Without
  // a session of its own this connection sets it to null.
  SetCurrentServerSession(ServerSession());
  Transport()->Dispatch(message);
}

void TServerApplication::RequireAuthorized() const {
  if (!authorized_) RaiseKxError(kLoginFailed);
}

void TServerApplication::SetAuthorization(const TAuthorizeContext& context) {
  // A connection that opened its session keeps its user: a second command 2 cannot swap it.
  if (Session() && authorized_ && context.UserIDO != authorization_.UserIDO) RaiseKxError(kSessionStartedTwice);
  authorization_ = context;
  authorized_ = true;
  loginPace_.Succeeded();
  // Only this transport type has limits to lift; for other types the cast gives null and nothing
  // happens.
  if (auto* served = dynamic_cast<TServCoreTransport*>(Transport())) served->LoggedIn();
}

TServerSession* TServerApplication::ServerSession() const { return static_cast<TServerSession*>(Session()); }

void TServerApplication::StartServerSession() {
  RequireAuthorized();
  if (Session()) RaiseKxError(kSessionStartedTwice);
  auto* session = new TServerSession(nullptr);
  session->SetApplication(this);
  session->LoginInfo().UserName = authorization_.UserName;
  session->LoginInfo().UserKind = authorization_.UserKind;
  // A nonzero IDO set before Open makes the session's DoOpen skip its own name and password check.
  session->SetUserIDO(authorization_.UserIDO);
  // Attached before the plugins start, so that the handler below finds it through Session() and
  // can take a half-started session down.
  SetSession(session);
  SetCurrentServerSession(session);
  try {
    StartServerPlugins(serverPlugins_, authorization_.UserKind == 2);
    session->Open();
    SessionStarted();
  } catch (...) {
    FreeServerSession();
    throw;
  }
  ServerAppLog().Write(std::string("Сессия открыта: "_cp) + authorization_.UserName + std::string(", вид "_cp) +
                       std::to_string(authorization_.UserKind) + ", IDO " + std::to_string(authorization_.UserIDO) + " (" +
                       peer_ + ")");
}

void TServerApplication::FreeServerSession() {
  if (Session()) {
    SetCurrentServerSession(ServerSession());  // its data sources may read the slot while they go
    SetSession(nullptr);
    SessionStopped();
    ServerAppLog().Write(std::string("Сессия закрыта: "_cp) + authorization_.UserName + " (" + peer_ + ")");
  }
  while (!serverPlugins_.empty()) {
    TServerPlugin* plugin = serverPlugins_.back();
    // Taken off the list before it is freed, so the list does not hold a dead pointer. Plugins go
    // in reverse order, the last in the list first.
    serverPlugins_.pop_back();
    plugin->Free();
  }
  SetCurrentServerSession(nullptr);
}

void TServerApplication::HandleAppMessage(int32_t command, TObjMaker& request, TObjMaker* reply) {
  if (command == 3) {
    if (!reply) return;
    const double now = platform::LocalToDateTime({platform::Clock().Now(), 0});
    uint64_t bits = 0;
    // Copies the double's bit pattern unchanged into an integer, which EncodeFixed64 can then lay
    // out in a fixed byte order.
    std::memcpy(&bits, &now, sizeof bits);
    char bytes[8];
    EncodeFixed64(bytes, bits);
    reply->SetCell(1, CreateCell(CELL_NONE, bytes, sizeof bytes));
    return;
  }
  if (command == 2) {
    const TCell* record = request.FindCell(1);
    if (!record) RaiseKxError(kErrorReportDamaged);
    TErrorSnap report = TErrorSnap::CreateEmpty();
    report.LoadFromCell(record);
    // Assigned after the load, so the folder comes from this connection's peer name whatever the
    // record held.
    report.Folder = PeerReportFolder(peer_);
    report.SaveToFiles();
    ServerAppLog().Write(std::string("Отчет об ошибке сохранен: "_cp) + report.Folder + "\\" + report.ReportName());
    return;
  }
  ServerAppLog().Write(std::string("SrvApp: неизвестная команда "_cp) + std::to_string(command));
}

}  // namespace kx
