/*
 * Runs both ends of logging in. On a server application the incoming commands check a name and
 * password, start the session, list and send client files, tidy the store and compare metadata
 * versions; on a client the code asks for a login, makes the matching calls and opens a start
 * desktop. The server keeps the accepted user on the application object, and session start relies
 * on it, so authorization must come first. The client runs one attempt at a time under inLogin_
 * and watches the session it started: when that session goes away, a posted message brings the
 * login dialog back.
 */
#include "scenario/app_login_plugin.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/kx_action.h"
#include "engine/data_starter.h"
#include "engine/om_users.h"
#include "engine/transaction_engine.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "foundation/obj_maker.h"
#include "foundation/streams.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "platform/scope_exit.h"
#include "platform/ui/application.h"
#include "scenario/client_session.h"
#include "scenario/core_transport.h"
#include "scenario/error_snap.h"
#include "scenario/login_config.h"
#include "scenario/login_messages.h"
#include "scenario/loop_back_transport.h"
#include "scenario/file_list.h"
#include "scenario/server_application.h"
#include "scenario/transport.h"

namespace kx {

namespace {

// The log object is built on first use, so calls do not depend on the order in which static
// objects of other units are initialized.
const TSysLog& LoginLog() {
  static const TSysLog log{std::string(kLoginChannel)};
  return log;
}

// The text of a request field that must be a string when present; a missing field reads as empty.
std::string LoginTextField(TObjMaker& request, uint32_t field) {
  const TCell* cell = request.FindCell(field);
  if (!cell) return {};
  if (GetCellType(cell) != CELL_STR) RaiseKxError(std::string(kLoginBadParameter) + std::to_string(field));
  return request.GetStr(field);
}

// Unlike the text reader, a missing field is an error here. The size must be exactly 4 bytes, so
// an integer cell of another width is refused instead of being narrowed.
int32_t LoginIntField(TObjMaker& request, uint32_t field) {
  const TCell* cell = request.FindCell(field);
  if (!cell || GetCellType(cell) != CELL_INT || GetCellDataSize(cell) != 4)
    RaiseKxError(std::string(kLoginBadParameter) + std::to_string(field));
  return request.GetInt(field);
}

// One read block of the engine around the work; the block ends also when the work raises.
template <class F>
auto InLoginReadBlock(TTransactionEngine& engine, F&& work) {
  // The block is opened before the guard exists, so a BeginRead that raises is not answered by an
  // EndRead.
  engine.BeginRead(0);
  struct TEnd {
    TTransactionEngine& Engine;
    ~TEnd() { Engine.EndRead(); }
  } end{engine};
  // The result is returned by value and is complete before the guard closes the block, so callers
  // may use it afterwards, for example while a password is being hashed.
  return work();
}

}  // namespace

// Returns the first user whose name SameText accepts. Zero stands for both "no user list" and "no
// such name", so callers cannot tell the two apart.
uint32_t FindLoginUser(std::string_view name) {
  const std::unique_ptr<std::vector<uint32_t>> users = GetUserList();
  if (!users) return 0;
  for (uint32_t ido : *users)
    if (SameText(GetSessionUserName(ido), name)) return ido;
  return 0;
}

// Stored types 1 and 3 trade places while 0 and 2 keep their number: a stored 3 becomes kind 1.
// The results stay within 0..3, the range ReadLoginReply accepts, so a new kind has to be added in
// both places.
int32_t UserKindOfType(int32_t type) {
  switch (type) {
    case 0: return 0;
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    default: RaiseKxError(kUnknownUserType);
  }
}

namespace {

// In the caller's read block: the context of the user of that IDO.
void ReadUserContext(uint32_t ido, TAuthorizeContext& context) {
  const TOMUser user(ido);
  context.UserIDO = ido;
  // The name is taken from the store, so it replaces whatever spelling the caller had put into the
  // context.
  context.UserName = user.Name;
  context.UserKind = UserKindOfType(user.Kind);
  context.DesktopList = GetSessionUserDesktops(ido);
}

}  // namespace

// On a refusal the context is left as it was; it is filled only after the password has been
// accepted. The caller must already hold a read block.
bool ReadStoreLogin(std::string_view name, std::string_view password, TAuthorizeContext& context) {
  const TUserLogin login = CheckUserLogin(name, password);
  if (!login.Found) return false;
  ReadUserContext(login.IDO, context);
  return true;
}

// An empty or all-space list gives no entries, but an empty entry inside a list raises: "A,,B" and
// a trailing comma are both refused. Spaces and quotes around an entry are dropped before it is
// checked.
std::vector<std::string> SplitDesktopList(std::string_view list) {
  std::vector<std::string> entries;
  if (list.find_first_not_of(' ') == std::string_view::npos) return entries;
  size_t start = 0;
  for (;;) {
    // A missing comma yields npos, which min turns into the end of the list. For two bare 32-digit
    // entries (65 characters) the first pass ends at 32, the next starts at 33 and ends at 65,
    // where the loop returns.
    const size_t end = std::min(list.find(',', start), list.size());
    std::string_view entry = list.substr(start, end - start);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '"')) entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '"')) entry.remove_suffix(1);
    const bool hex = entry.size() == 32 && entry.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    if (!hex) RaiseKxError(Format(kBadDesktopEntry, {std::string(entry)}));
    entries.emplace_back(entry);
    if (end == list.size()) return entries;
    start = end + 1;
  }
}

// Accepts only a relative path whose parts are all real names. "sub/x.dll" passes with the parts
// "sub" and "x.dll", while "sub/../x" fails at its second part. Both slashes count as separators,
// whichever one the caller uses.
bool IsSafeClientFileName(std::string_view name) {
  if (name.empty() || name.front() == '\\' || name.front() == '/') return false;
  // A colon could name a drive or a file stream, and a zero byte would end the name early for
  // system calls that take C strings.
  if (name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  // The comparison includes the end of the name so that a trailing separator is noticed: for
  // "sub/" the second pass starts at 4, equal to the size, finds an empty part and refuses.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Each folder goes with its own flag value. ReadFilePart repeats the same pairs when it looks a
// name up, so a change to one pair must be made there too.
void ScanClientFiles(TFileList& list) {
  ScanClientFolder(std::string(kClientUpdateFolder), list, false);
  ScanClientFolder(std::string(kClientInitFolder), list, true);
}

TAppLoginPlugin::TAppLoginPlugin(platform::TComponent* owner) : TCoreNetworkPlugin(owner) {
  Caption = std::string(kLoginCaption);
  Description = std::string(kLoginDescription);
  Group = std::string(kLoginGroup);
  AccessRight = std::string(kLoginAccessRight);
}

TAppLoginPlugin::~TAppLoginPlugin() {
  // The flag is set only in the client branch of AfterConstruction, so a plugin on a server has
  // nothing to undo.
  if (!clientSide_) return;
  if (TDataStarter* starter = DataStarter(); starter && starter->IsStarted()) {
    // An exception leaving a destructor would end the program, so a failed stop is only logged and
    // the remaining steps still run.
    try {
      starter->Stop();
    } catch (const std::exception& e) {
      LoginLog().Write(std::string("Остановка данных при выходе: "_cp) + e.what());
    }
  }
  // The endpoint's handler holds a bare pointer to this plugin and must go before the plugin does.
  // The pointer is null here when the loopback was freed first, because Notification clears it.
  if (loopBack_) loopBack_->UnregisterEndpoint(this);
  // The plugins are freed after the client application's own part: its close handler is ours to drop
  // only while it still lives whole.
  if (TClientApplication* application = ClientApplication(); application && application == application_)
    application->OnMainFormClose = nullptr;
}

// The server test comes first; without either kind of application the message is dropped. The
// reply may be null, so each server branch that answers checks it before writing.
void TAppLoginPlugin::HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) {
  if (auto* server = dynamic_cast<TServerApplication*>(application_)) {
    HandleServerMessage(*server, command, request, reply);
    return;
  }
  if (GetClientApplication()) HandleClientMessage(command);
}

void TAppLoginPlugin::HandleServerMessage(TServerApplication& application, int32_t command, TObjMaker& request,
                                          TObjMaker* reply) {
  switch (command) {
    case kLoginAuthorize:
      Authorize(application, request, reply);
      return;
    case kLoginStartSession:
      StartSession(application, request);
      return;
    case kLoginFileList: {
      application.RequireAuthorized();
      TFileList list;
      ScanClientFiles(list);
      if (reply) reply->SetCell(1, list.MakeCell());
      return;
    }
    case kLoginFilePart:
      ReadFilePart(application, request, reply);
      return;
    case kLoginHousekeeping:
      application.RequireAuthorized();
      RunStoreHousekeeping();
      return;
    case kLoginMetaCheck:
      CheckMetadata(application, request, reply);
      return;
    default:
      // An unknown command is logged and not raised, so the caller gets a reply without fields
      // instead of an error.
      LoginLog().Write(kUnknownLoginRequest);
  }
}

// Two routes end in FinishAuthorize: without a hash runner the answer is made within this call,
// with one it is sent later from the runner's callback.
void TAppLoginPlugin::Authorize(TServerApplication& application, TObjMaker& request, TObjMaker* reply) {
  TTransactionEngine* engine = GetTransactionEngine();
  if (!engine) {
    // Without a running engine nobody can be checked: refused like a wrong login.
    FinishAuthorize(application, {}, 0, false, reply);
    return;
  }
  const std::string name = LoginTextField(request, 1);
  const std::string password = LoginTextField(request, 2);
  // The user and its stored form are read here, in a short read block; the hashing is the slow part.
  // An unknown name gets the same hashing work as a known one, so the answer's time does not tell
  // names apart.
  const TUserPasswordForm user = InLoginReadBlock(*engine, [&] { return FindUserPasswordForm(name); });
  std::string stored = user.Found ? user.Stored : ServerAppSettings().UnknownUserHash;
  const TLoginHashRunner& runner = application.LoginHashRunner();
  if (!runner) {
    FinishAuthorize(application, name, user.IDO, user.Found && StoredPasswordMatches(stored, password), reply);
    return;
  }
  // The answer goes when the hashing is done; meanwhile the connection reads no further frame.
  const TDeferredAnswer call = application.Transport()->DeferAnswer();
  // Paired with the EndCheck in the callback, whose scope guard runs after an accepted login and
  // after a refused one alike.
  application.LoginPace().BeginCheck();
  // The callback keeps this bare pointer, so the application must still exist when the runner
  // reports back. The plugin itself is not captured.
  TServerApplication* served = &application;
  const bool found = user.Found;
  const uint32_t ido = user.IDO;
  // The stored form and the password are carried by value, since the request and the locals of
  // this method are gone by the time the work runs.
  runner([stored = std::move(stored), password] { return StoredPasswordMatches(stored, password); },
         [served, call, name, found, ido](bool matched) {
           const auto endCheck = ScopeExit([served] { served->LoginPace().EndCheck(); });
           TObjMaker answer;
           try {
             FinishAuthorize(*served, name, ido, found && matched, &answer);
           } catch (const std::exception& e) {
             // The method that took the request has already returned, so nothing above could turn
             // an exception into a reply. A refusal raised by FinishAuthorize therefore reaches
             // the client through this call.
             served->Transport()->AnswerError(call, e);
             return;
           }
           served->Transport()->Answer(call, answer);
         });
}

// The common end of both routes: it either records the authorization and fills the reply, or
// raises kLoginFailed. It never returns after a refusal.
void TAppLoginPlugin::FinishAuthorize(TServerApplication& application, const std::string& name, uint32_t ido,
                                      bool matched, TObjMaker* reply) {
  TAuthorizeContext context;
  TTransactionEngine* engine = GetTransactionEngine();
  // The read block that found the user was closed before the hashing, so the user's data is read
  // in a new one.
  if (matched && engine) InLoginReadBlock(*engine, [&] { ReadUserContext(ido, context); });
  if (!matched || !engine) {
    if (engine) LoginLog().Write(std::string("Отказ в авторизации пользователю \""_cp) + name + "\"");
    application.LoginPace().Failed();  // the connection's next frames wait (after a few free tries)
    RaiseKxError(kLoginFailed);
  }
  // From here on StartSession can take the user from the application; this holds even when there
  // is no reply to fill.
  application.SetAuthorization(context);
  LoginLog().Write(std::string("Авторизован пользователь \""_cp) + context.UserName + "\"");
  if (!reply) return;
  const TServerAppSettings& settings = ServerAppSettings();
  // The unsigned IDO travels as a signed integer with the same bits: 3000000000 is sent as
  // -1294967296, and the client's GetCardinal reads 3000000000 again. With IdoZero set the client
  // gets 0, which its Login refuses.
  reply->SetInt(1, settings.IdoZero ? 0 : static_cast<int32_t>(context.UserIDO));
  reply->SetInt(2, context.UserKind);
  if (settings.BuildStamp != 0) reply->SetInt(3, static_cast<int32_t>(settings.BuildStamp));
  reply->SetStr(4, context.DesktopList);
}

void RunStoreHousekeeping() {
  TTransactionEngine* engine = GetTransactionEngine();
  if (!engine) return;
  // A write state taken and given back without a change: the service drops what the closed states
  // held, no data moves and nothing is journaled; the engine is back in its read state.
  engine->BeginModify(0);
  engine->EndModify(false);
  LoginLog().Write("Обслуживание хранилища выполнено"_cp);
}

void TAppLoginPlugin::StartSession(TServerApplication& application, TObjMaker& request) {
  application.RequireAuthorized();
  const TAuthorizeContext& authorized = application.Authorization();
  // Name, kind and IDO of the request are the peer's word: the stored ones decide.
  const std::string asked = LoginTextField(request, 1);
  // A request without a name passes, since it contradicts nothing; the session is started for the
  // authorized user in either case.
  if (!asked.empty() && !SameText(asked, authorized.UserName)) {
    LoginLog().Write(std::string("Запуск сессии для другого пользователя отклонен: \""_cp) + asked + "\"");
    RaiseKxError(kLoginFailed);
  }
  application.StartServerSession();
}

// The checks run from cheap to costly: authorization, field types, the form of the name, the
// folder listing, the range. The file is opened only after the name has been found in the listing.
void TAppLoginPlugin::ReadFilePart(TServerApplication& application, TObjMaker& request, TObjMaker* reply) {
  application.RequireAuthorized();
  const TCell* initCell = request.FindCell(1);
  if (initCell && GetCellType(initCell) != CELL_BOOL) RaiseKxError(std::string(kLoginBadParameter) + "1");
  // A missing first field means the update folder; the init folder has to be asked for.
  const bool init = initCell && request.GetBool(1);
  const std::string name = LoginTextField(request, 2);
  const int32_t offset = LoginIntField(request, 3);
  const int32_t length = LoginIntField(request, 4);
  if (!IsSafeClientFileName(name)) RaiseKxError(std::string(kClientFileRefused) + name);
  // Only a name of the lists command 7 gives, with its folder.
  TFileList list;
  ScanClientFolder(std::string(init ? kClientInitFolder : kClientUpdateFolder), list, init);
  const TFileInfo* listed = list.Find(name);
  if (!listed) RaiseKxError(std::string(kClientFileRefused) + name);
  if (offset < 0 || length < 0 || length > kMaxFilePart) RaiseKxError(kClientFileRange);
  TFileStream stream(JoinPath(init ? kClientInitFolder : kClientUpdateFolder, name), fmOpenRead);
  const int64_t size = stream.GetSize();
  // The sum is made in 64 bits, as two large 32-bit values could overflow. A part must lie wholly
  // inside the file: with 100 bytes, offset 90 and length 10 pass, while length 11 is refused and
  // not shortened.
  if (static_cast<int64_t>(offset) + length > size) RaiseKxError(kClientFileRange);
  std::string bytes(static_cast<size_t>(length), '\0');
  stream.Seek(offset, soBeginning);
  // A length of zero skips the read and gives an empty part. A short read, for instance when the
  // file shrank after its size was taken, is an error, so a partly filled buffer is not sent.
  if (length > 0 && stream.Read(bytes.data(), length) != length) RaiseKxError(kClientFileRange);
  if (reply) reply->SetCell(1, CreateCell(CELL_NONE, bytes.data(), bytes.size()));
}

// Answers false without a running engine or when the settings demand it; otherwise the client's
// version must not be above the server's.
void TAppLoginPlugin::CheckMetadata(TServerApplication&, TObjMaker& request, TObjMaker* reply) {
  const std::string version = LoginTextField(request, 1);
  const std::string id = LoginTextField(request, 2);
  TTransactionEngine* engine = GetTransactionEngine();
  bool compatible = false;
  if (engine && !ServerAppSettings().MetaIncompatible) {
    const TDeclaration* declaration = engine->GetDeclaration();
    const std::string current = engine->GetMetaVersion();
    // The versions compare as text, character by character. An empty one sorts before any other,
    // so a client that holds no metadata yet passes. An empty id skips the comparison with the
    // task, and that is what Login sends.
    compatible = version <= current && (id.empty() || (declaration && id == declaration->TaskUID));
  }
  if (reply) reply->SetBool(1, compatible);
}

// ---- client half ----

namespace {

// Sets the flag for the life of the scope.
class TLoginFlagScope {
 public:
  // The end clears the flag and does not restore an earlier value, so scopes on one flag must not
  // nest. LoginLoop keeps to this by leaving when the flag is set and by handing over to AutoLogin
  // before it makes its own scope.
  explicit TLoginFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TLoginFlagScope() { flag_ = false; }
  TLoginFlagScope(const TLoginFlagScope&) = delete;
  TLoginFlagScope& operator=(const TLoginFlagScope&) = delete;

 private:
  bool& flag_;
};

// For the steps that cannot go on without a dialog. AutoLogin asks LoginPrompts directly, because
// its splash may be missing.
TLoginPrompts& RequireLoginPrompts() {
  TLoginPrompts* prompts = LoginPrompts();
  if (!prompts) RaiseKxError(kNoLoginPrompts);
  return *prompts;
}

TDataStarter& RequireLoginDataStarter() {
  TDataStarter* starter = DataStarter();
  if (!starter) RaiseKxError(kNoDataStarter);
  return *starter;
}

// Lets pending window messages through before a long blocking step, so that a splash just shown
// gets the chance to paint.
void LetLoginMessagesRun() {
  if (platform::Application) platform::Application->ProcessMessages();
}

bool IsLoginReplyInt(const TCell* cell) { return cell && GetCellType(cell) == CELL_INT && GetCellDataSize(cell) == 4; }

// The metadata version the client holds: the running engine's, else that of the client metadata file.
std::string ClientMetadataVersion() {
  if (TTransactionEngine* engine = GetTransactionEngine()) return engine->GetMetaVersion();
  if (TDataStarter* starter = DataStarter()) return starter->GetClientMetaVersion();
  return {};
}

}  // namespace

// Fields 1 and 2 are required; 3 and 4 may be missing, and the result then keeps its defaults. A
// field that is present with the wrong type is an error naming its number.
TLoginReply ReadLoginReply(TObjMaker& reply) {
  TLoginReply parsed;
  for (uint32_t field : {1u, 2u})
    if (!IsLoginReplyInt(reply.FindCell(field))) RaiseKxError(Format(kBadLoginReply, {static_cast<int32_t>(field)}));
  parsed.UserIDO = reply.GetCardinal(1);
  parsed.UserKind = reply.GetInt(2);
  if (parsed.UserKind < 0 || parsed.UserKind > 3) RaiseKxError(kUnknownUserType);
  if (const TCell* stamp = reply.FindCell(3)) {
    if (!IsLoginReplyInt(stamp)) RaiseKxError(Format(kBadLoginReply, {3}));
    parsed.BuildStamp = reply.GetCardinal(3);
  }
  if (const TCell* list = reply.FindCell(4)) {
    if (GetCellType(list) != CELL_STR) RaiseKxError(Format(kBadLoginReply, {4}));
    parsed.DesktopList = reply.GetStr(4);
  }
  return parsed;
}

TClientApplication& TAppLoginPlugin::ClientApp() const {
  TClientApplication* application = GetClientApplication();
  if (!application) RaiseKxError("Нет клиентского приложения"_cp);
  return *application;
}

void TAppLoginPlugin::AfterConstruction() {
  TCoreNetworkPlugin::AfterConstruction();
  TClientApplication* application = GetClientApplication();
  // Outside a client application the pointers set below stay unset and clientSide_ stays false, so
  // the destructor has nothing to undo.
  if (!application) return;
  onLoggedIn_ = new TSignal(this);
  logoutAction_ = new TKxAction(this);
  logoutAction_->SetName(std::string(kLogoutActionName));
  logoutAction_->SetImageName("logout");
  logoutAction_->SetCaption(kLogoutCaption);
  logoutAction_->SetHint(kLogoutHint);
  logoutAction_->SetCategory(kLoginGroup);
  logoutAction_->SetShortCut(platform::ShortCut('L', ssCtrl));
  logoutAction_->OnExecute = [this](TObject*) { Logout(); };
  exitAction_ = new TKxAction(this);
  exitAction_->SetName(std::string(kExitActionName));
  exitAction_->SetImageName("exit");
  exitAction_->SetCaption(kExitCaption);
  exitAction_->SetHint(kExitHint);
  exitAction_->SetCategory(kLoginGroup);
  exitAction_->SetShortCut(platform::ShortCut('Q', ssCtrl));
  exitAction_->OnExecute = [this](TObject*) { ConfirmExit(); };
  if (application->GetDesktop()) application->AddActions({logoutAction_, exitAction_});

  // ConfirmExit has already started the shutdown when the user agrees; when the user declines,
  // caNone keeps the window open.
  application->OnMainFormClose = [this](TObject*, platform::TCloseAction& action) {
    if (!ConfirmExit()) action = platform::caNone;
  };
  Connections()->Connect(application->StartSignal(), SignalMethod<&TAppLoginPlugin::HandleAppStart>(this));
  Connections()->Connect(application->SessionChangedSignal(),
                         SignalMethod<&TAppLoginPlugin::HandleSessionChanged>(this));
  clientSide_ = true;
  loopBack_ = application->LoopBack();
  loopBack_->RegisterEndpoint(
      this, [this](int32_t command, TObjMaker& request, TObjMaker* reply) { HandleMessage(command, request, reply); });
  // Asks to be told when the loopback is destroyed, so that Notification can clear the pointer
  // before anyone posts through it.
  FreeNotification(loopBack_);
  UpdateLogoutAction();

  // Files an interrupted update left behind; one that stays locked is left for the next start.
  TStringVector leftovers;
  FindFilesByMask(kUpdaterFileMask, false, leftovers);
  for (const std::string& file : leftovers) DeleteFileWithRetry(file, 1000);
}

// These commands are ones the plugin posts to itself: the logout from its action, the login loop
// after a session has ended.
void TAppLoginPlugin::HandleClientMessage(int32_t command) {
  switch (command) {
    case kLoginLogout:
      ClientApp().StopSessionOutsideModal();
      return;
    case kLoginRunLoop:
      LoginLoop();
      return;
    default:
      return;
  }
}

void TAppLoginPlugin::HandleAppStart(platform::TComponent*, void*) {
  UpdateLogoutAction();
  LoginLoop();
}

void TAppLoginPlugin::HandleSessionChanged(platform::TComponent*, void*) { UpdateLogoutAction(); }

// The action is usable only while a client session exists, so this must run again at each session
// change.
void TAppLoginPlugin::UpdateLogoutAction() {
  TClientApplication* application = GetClientApplication();
  if (logoutAction_) logoutAction_->SetEnabled(application && application->GetClientSession() != nullptr);
}

void TAppLoginPlugin::SessionStarted() {
  TClientApplication* application = GetClientApplication();
  auto* session = application ? dynamic_cast<TClientSession*>(application->GetClientSession()) : nullptr;
  if (!session) return;
  // The toolbar belongs to the session, so the buttons are added anew for every session that
  // starts.
  session->ToolbarEmulator().AddButton(exitAction_);
  session->ToolbarEmulator().AddButton(logoutAction_);
}

// Reacts only to removals. Losing the loopback clears the pointer; losing the watched session asks
// for a new login unless the program is closing.
void TAppLoginPlugin::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCoreNetworkPlugin::Notification(component, operation);
  if (operation != platform::opRemove) return;
  if (component == loopBack_) loopBack_ = nullptr;
  if (component != watchedSession_) return;
  watchedSession_ = nullptr;
  TClientApplication* application = GetClientApplication();
  // During a login attempt the loop already running shows the next dialog itself, so a second one
  // must not be queued. The remaining tests keep a closing program from asking for a login.
  if (inLogin_ || !application || application != ClientApplication() || application->Terminating()) return;
  if (platform::Application && platform::Application->Terminated()) return;
  // Posted and not called, because the session is still being destroyed at this point and a new
  // login must wait until that has finished.
  if (loopBack_) loopBack_->PostTo(this, kLoginRunLoop, {});
}

bool TAppLoginPlugin::ConfirmExit() {
  if (!LoginMessages().Ask(kExitQuestionCaption, kExitQuestionText)) return false;
  ClientApp().Terminate();
  return true;
}

void TAppLoginPlugin::Logout() {
  // Posted so that the session is stopped after the action's own handler has returned, not from
  // within it.
  if (loopBack_) loopBack_->PostTo(this, kLoginLogout, {});
}

// Shows the dialog until a login succeeds, the user cancels or the application is closing.
// Cancelling the dialog ends the application.
void TAppLoginPlugin::LoginLoop() {
  TClientApplication& application = ClientApp();
  if (application.Terminating() || inLogin_) return;
  if (LoginConfig().AutoLogin()) {
    AutoLogin();
    return;
  }
  TLoginFlagScope scope(inLogin_);
  TLoginPrompts& prompts = RequireLoginPrompts();
  // The failure of an attempt is shown in the dialog that comes next, where the user looks.
  std::string failure;
  for (;;) {
    // The last name and server are offered again, but the password has to be typed anew for each
    // attempt.
    TLoginInfoRec typed = lastLogin_;
    typed.Password.clear();
    typed.Error = std::move(failure);
    // A moved-from string holds no defined value, so it is emptied explicitly; otherwise an old
    // message could turn up after an attempt that failed silently.
    failure.clear();
    if (!prompts.AskLogin(typed)) {
      application.Terminate();
      return;
    }
    lastLogin_ = TLoginInfoRec{typed.UserName, typed.Password, typed.Server, std::string()};
    typed.Password.clear();
    try {
      DoLogin(lastLogin_);
      lastLogin_.Password.clear();
      return;
    } catch (const EAbort&) {
      // declined or cancelled: the dialog comes again
    } catch (const std::exception& e) {
      failure = e.what();
      LoginLog().Write(std::string("Вход не выполнен: "_cp) + failure);
    }
    lastLogin_.Password.clear();
    // An attempt can itself end the application, as Login does when a listener asks for it, so
    // this is checked before another dialog is shown.
    if (application.Terminating()) {
      // No dialog comes again: the failure goes where the program can still show it.
      if (!failure.empty()) LoginMessages().ErrorBox(failure, kErrorReportCaption);
      return;
    }
  }
}

// Chooses one of three ways: the designer's name always works on local data, the configuration can
// make other users local too, and the rest log in at a server.
void TAppLoginPlugin::DoLogin(const TLoginInfoRec& login) {
  TClientApplication& application = ClientApp();
  if (SameText(login.UserName, kDesignerUserName)) {
    {
      TLongJob job(kLocalLoginJobID, kDesignerJobCaption, 0, 0, 0);
      RequireLoginDataStarter().Restart(kStarterModeLocal, kDesignerSubmode, 3);
      // The in-process server session checks name and password when it opens.
      StartSession(TUserLoginInfo{login.UserName, login.Password, 2}, 0);
    }
    const std::string desktop = LoginConfig().Desktop();
    if (desktop.empty()) return;
    // The designer's forms are the design configuration's: a user desktop the folder names may not be
    // among them. The designer then stays on the design desktop the session opened (one log line).
    if (!FindDesktopForm([&desktop](const TOMForm& f) { return SameText(f.GetFormDecl()->Name, desktop); })) {
      LoginLog().Write(Format(kDesktopNameNotFound, {desktop}));
      return;
    }
    try {
      // When the desktop cannot be set, the session opened above is stopped before the error goes
      // on, so the next attempt does not meet it.
      SetSessionDesktop(FindDesktopByName(desktop));
    } catch (...) {
      application.StopSession();
      throw;
    }
    return;
  }
  if (LoginConfig().LocalLogin()) {
    LoginLocally(login);
    return;
  }
  Login(login);
}

// The order matters: Authorize needs the engine that the restarted data brings, and StartSession
// needs the name, kind and IDO that Authorize fills in. The job ends with the inner block, before
// a desktop question may appear.
void TAppLoginPlugin::LoginLocally(const TLoginInfoRec& login) {
  TAuthorizeContext context;
  context.UserName = login.UserName;
  {
    TLongJob job(kLocalLoginJobID, kLocalJobCaption, 0, 0, 0);
    RequireLoginDataStarter().Restart(kStarterModeLocal, 3, 2);
    Authorize(context, login.Password);
    StartSession(TUserLoginInfo{context.UserName, login.Password, context.UserKind}, context.UserIDO);
  }
  OpenDesktopOrStop(context.DesktopList);
}

// Asks the server to authorize, checks its answer, lets listeners object, compares build and
// metadata, starts the server's session and only then the client's own. A failure at any of these
// steps disconnects the transport.
void TAppLoginPlugin::Login(const TLoginInfoRec& login) {
  TClientApplication& application = ClientApp();
  TClientCoreTransport& transport = *application.GetTransport();
  // Held in an optional so that it can be ended early: a question to the user should not appear
  // while the job is still shown as running.
  std::optional<TLongJob> job(std::in_place, kConnectJobID, kConnectJobCaption, 0, 0, 0);
  TLoginReply accepted;
  try {
    transport.SetLocal(false);
    transport.Connect(login.Server);
    if (!Connection()) RaiseKxError("Нет соединения авторизации"_cp);
    accepted = ReadLoginReply(Connection()->Call(
        kLoginAuthorize, {std::string(login.UserName), std::string(login.Password), static_cast<int32_t>(kBuildStamp)}));
    if (accepted.UserIDO == 0) RaiseKxError(kUserIdoZero);
    // The entries are checked before anything starts.
    SplitDesktopList(accepted.DesktopList);
    bool terminate = false;
    onLoggedIn_->Send(this, nullptr, &terminate);
    if (terminate) {
      application.Terminate();
      throw EAbort();
    }
    // A different build does not refuse the login by itself: the user may go on, and declining
    // counts as a quiet cancel.
    if (accepted.BuildStamp != kBuildStamp) {
      job.reset();
      if (!LoginMessages().Ask(kBuildDiffersCaption, kBuildDiffersText)) throw EAbort();
    }
    const TCell* compatible =
        Connection()->Call(kLoginMetaCheck, {ClientMetadataVersion(), std::string()}).FindCell(1);
    // A missing or wrongly typed answer counts the same as "not compatible".
    if (!compatible || GetCellType(compatible) != CELL_BOOL || !ReadBoolCell(compatible, false))
      RaiseKxError(kMetaIncompatible);
    Connection()->Call(kLoginStartSession, {std::string(login.UserName), std::string(login.Password),
                                            accepted.UserKind, accepted.UserIDO});
    StartSession(TUserLoginInfo{login.UserName, login.Password, accepted.UserKind}, accepted.UserIDO);
  } catch (...) {
    transport.Disconnect();
    throw;
  }
  job.reset();
  // Outside the try block, as the session is running by now: a failure here stops the session
  // instead of only dropping the connection.
  OpenDesktopOrStop(accepted.DesktopList);
}

// Logs in from the configuration with no dialog to fall back on, so a failed attempt ends the
// application. A local failure goes to the log, a remote one to a message box. A missing user or
// server name raises to the caller instead.
void TAppLoginPlugin::AutoLogin() {
  TClientApplication& application = ClientApp();
  TLoginFlagScope scope(inLogin_);
  TLoginPrompts* prompts = LoginPrompts();
  if (prompts) prompts->ShowSplash(LoginConfig().Image());
  // Hides the splash on every way out, exceptions included. Being declared after the flag scope,
  // it runs while inLogin_ is still set.
  struct THideSplash {
    TLoginPrompts* Prompts;
    ~THideSplash() {
      if (Prompts) Prompts->HideSplash();
    }
  } hide{prompts};
  LetLoginMessagesRun();
  const TLoginConfig& config = LoginConfig();
  TLoginInfoRec login;
  login.UserName = config.User();
  if (login.UserName.empty()) RaiseKxError(kNoAutoLoginUser);
  login.Password = config.Password();
  login.Desktop = config.Desktop();
  if (config.LocalLogin()) {
    try {
      LoginLocally(login);
    } catch (const std::exception& e) {
      LoginLog().Write(std::string("Автоматический вход не выполнен: "_cp) + e.what());
      LetLoginMessagesRun();
      application.Terminate();
    }
    return;
  }
  if (TDataStarter* starter = DataStarter(); starter && starter->IsStarted()) starter->Stop();
  login.Server = config.Server();
  if (login.Server.empty()) RaiseKxError(kNoAutoLoginServer);
  try {
    Login(login);
  } catch (const EAbort&) {
    application.Terminate();
  } catch (const std::exception& e) {
    LoginMessages().ErrorBox(e.what(), kAutoLoginBoxCaption);
    application.Terminate();
  }
}

void TAppLoginPlugin::Authorize(TAuthorizeContext& context, std::string_view password) {
  TTransactionEngine* engine = GetTransactionEngine();
  if (!engine) RaiseKxError(kLoginFailed);
  // A copy is needed because accepting the login overwrites context.UserName, which the name view
  // would otherwise point into.
  const std::string name = context.UserName;
  const bool accepted = InLoginReadBlock(*engine, [&] { return ReadStoreLogin(name, password, context); });
  if (!accepted) RaiseKxError(kLoginFailed);
}

void TAppLoginPlugin::StartSession(const TUserLoginInfo& login, uint32_t) {
  TClientApplication& application = ClientApp();
  // The first argument is true for kind 2 whatever the configuration says, so the designer,
  // started with the literal 2, gets it without LocalLogin.
  application.StartSession(login.UserKind == 2 || LoginConfig().LocalLogin(), login);
  if (TCustomSession* session = application.GetClientSession()) {
    // Remembered so that Notification can recognize the end of this very session and bring the
    // login back.
    watchedSession_ = session;
    FreeNotification(session);
  }
}

void TAppLoginPlugin::OpenDesktopOrStop(std::string_view desktopList) {
  try {
    OpenStartDesktop(desktopList);
  } catch (...) {
    ClientApp().StopSession();
    throw;
  }
}

// One entry opens directly. Several are offered for choice, and the configured name is then not
// looked at. With none, the configured desktop is used, or the user chooses without a list when no
// name is set.
void TAppLoginPlugin::OpenStartDesktop(std::string_view desktopList) {
  const std::vector<std::string> entries = SplitDesktopList(desktopList);
  if (entries.size() == 1) {
    SetSessionDesktop(FindDesktopByGUID(entries.front()));
    return;
  }
  if (entries.empty()) {
    const std::string name = LoginConfig().Desktop();
    if (!name.empty()) {
      SetSessionDesktop(FindDesktopByName(name));
      return;
    }
  }
  // Cancelling the choice raises a quiet abort; OpenDesktopOrStop then stops the session, and in
  // the dialog loop the login is asked again.
  if (!SelectDesktop(entries.empty() ? nullptr : &entries)) throw EAbort();
}

bool TAppLoginPlugin::SelectDesktop(const std::vector<std::string>* list) {
  std::unique_ptr<TOMFormAddr> chosen = RequireLoginPrompts().AskDesktop(list);
  if (!chosen) return false;
  SetSessionDesktop(std::move(chosen));
  return true;
}

void TAppLoginPlugin::SetSessionDesktop(std::unique_ptr<TOMFormAddr> address) {
  TClientApplication& application = ClientApp();
  // Only a client session shows desktops; a session of another kind has none to set.
  if (auto* session = dynamic_cast<TClientSession*>(application.GetClientSession()))
    session->SetDesktopForm(std::move(address));
}

// Returns the first form of the superclass that is an undeleted desktop and satisfies the test, or
// null. The test sees only forms with a declaration, so it may use GetFormDecl without checking
// it.
TOMForm* TAppLoginPlugin::FindDesktopForm(const std::function<bool(const TOMForm&)>& match) {
  TOMType* superclass = GetOMGlobal().Declaration() ? GetOMGlobal().GetSuperclass() : nullptr;
  if (!superclass) return nullptr;
  const int32_t count = superclass->GetFormCount();
  // Form positions count from 1, so the last one equals the count.
  for (int32_t position = 1; position <= count; ++position) {
    TOMForm* form = superclass->GetForm(position);
    const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
    if (decl && !decl->Deleted && decl->Type == ftDesktop && match(*form)) return form;
  }
  return nullptr;
}

std::unique_ptr<TOMFormAddr> TAppLoginPlugin::FindDesktopByName(std::string_view name) {
  TOMForm* form = FindDesktopForm([name](const TOMForm& f) { return SameText(f.GetFormDecl()->Name, name); });
  if (!form) RaiseKxError(Format(kDesktopNameNotFound, {std::string(name)}));
  return std::make_unique<TOMFormAddr>(form->GetAddr());
}

std::unique_ptr<TOMFormAddr> TAppLoginPlugin::FindDesktopByGUID(std::string_view guid) {
  // Entries have passed SplitDesktopList by now, so this is 32 hex digits. Comparing GUID values
  // instead of text makes upper and lower case equal.
  const TGUID wanted = HexToGUID(guid);
  TOMForm* form = FindDesktopForm([&wanted](const TOMForm& f) { return f.FormGUID == wanted; });
  if (!form) RaiseKxError(Format(kDesktopGUIDNotFound, {GUIDToHex(wanted)}));
  return std::make_unique<TOMFormAddr>(form->GetAddr());
}

void RegisterAppLoginPlugin() {
  TClassList& registry = PluginClasses();
  // Calling this again is harmless: a class already in the registry is not registered twice.
  if (!registry.FindClassOrNil(TAppLoginPlugin::StaticClass().Name())) registry.Register<TAppLoginPlugin>();
}

}  // namespace kx
