#include "scenario/app_login_plugin.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/data_starter.h"
#include "engine/om_users.h"
#include "engine/transaction_engine.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/obj_maker.h"
#include "foundation/streams.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "scenario/file_list.h"
#include "scenario/server_application.h"
#include "scenario/transport.h"

namespace kx {

namespace {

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

int32_t LoginIntField(TObjMaker& request, uint32_t field) {
  const TCell* cell = request.FindCell(field);
  if (!cell || GetCellType(cell) != CELL_INT || GetCellDataSize(cell) != 4)
    RaiseKxError(std::string(kLoginBadParameter) + std::to_string(field));
  return request.GetInt(field);
}

// One read block of the engine around the work; the block ends also when the work raises.
template <class F>
auto InLoginReadBlock(TTransactionEngine& engine, F&& work) {
  engine.BeginRead(0);
  struct TEnd {
    TTransactionEngine& Engine;
    ~TEnd() { Engine.EndRead(); }
  } end{engine};
  return work();
}

// The first user whose name equals the name without regard to case; 0 for none.
uint32_t FindLoginUser(std::string_view name) {
  const std::unique_ptr<std::vector<uint32_t>> users = GetUserList();
  if (!users) return 0;
  for (uint32_t ido : *users)
    if (SameText(GetSessionUserName(ido), name)) return ido;
  return 0;
}

}  // namespace

int32_t UserKindOfType(int32_t type) {
  switch (type) {
    case 0: return 0;
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    default: RaiseKxError(kUnknownUserType);
  }
}

bool IsSafeClientFileName(std::string_view name) {
  if (name.empty() || name.front() == '\\' || name.front() == '/') return false;
  if (name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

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

TAppLoginPlugin::~TAppLoginPlugin() = default;

void TAppLoginPlugin::HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) {
  if (auto* server = dynamic_cast<TServerApplication*>(application_)) {
    HandleServerMessage(*server, command, request, reply);
    return;
  }
  // The client branch (loop-back commands 1 and 4) comes with the client half of the plugin.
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
    case kLoginMetaCheck:
      CheckMetadata(application, request, reply);
      return;
    default:
      LoginLog().Write(kUnknownLoginRequest);
  }
}

void TAppLoginPlugin::Authorize(TServerApplication& application, TObjMaker& request, TObjMaker* reply) {
  const TServerAppSettings& settings = ServerAppSettings();
  TTransactionEngine* engine = GetTransactionEngine();
  TAuthorizeContext context;
  bool accepted = false;
  if (engine) {
    const std::string name = LoginTextField(request, 1);
    const std::string password = LoginTextField(request, 2);
    accepted = InLoginReadBlock(*engine, [&] {
      const uint32_t known = FindLoginUser(name);
      if (known == 0) {
        // The same hashing work as for a known name, so the answer's time does not tell names apart.
        StoredPasswordMatches(settings.UnknownUserHash, password);
        return false;
      }
      const TUserLogin login = CheckUserLogin(name, password);
      if (!login.Found) return false;
      context.UserIDO = login.IDO;
      const TOMUser user(login.IDO);
      context.UserName = user.Name;
      context.UserKind = UserKindOfType(user.Kind);
      return true;
    });
    if (accepted) context.DesktopList.clear();  // the users class keeps no desktop list here
    if (!accepted) LoginLog().Write(std::string("Отказ в авторизации пользователю \""_cp) + name + "\"");
  }
  if (!accepted) RaiseKxError(kLoginFailed);
  application.SetAuthorization(context);
  LoginLog().Write(std::string("Авторизован пользователь \""_cp) + context.UserName + "\"");
  if (!reply) return;
  reply->SetInt(1, settings.IdoZero ? 0 : static_cast<int32_t>(context.UserIDO));
  reply->SetInt(2, context.UserKind);
  if (settings.BuildStamp != 0) reply->SetInt(3, static_cast<int32_t>(settings.BuildStamp));
  reply->SetStr(4, context.DesktopList);
}

void TAppLoginPlugin::StartSession(TServerApplication& application, TObjMaker& request) {
  application.RequireAuthorized();
  const TAuthorizeContext& authorized = application.Authorization();
  // Name, kind and IDO of the request are the peer's word: the stored ones decide.
  const std::string asked = LoginTextField(request, 1);
  if (!asked.empty() && !SameText(asked, authorized.UserName)) {
    LoginLog().Write(std::string("Запуск сессии для другого пользователя отклонен: \""_cp) + asked + "\"");
    RaiseKxError(kLoginFailed);
  }
  application.StartServerSession();
}

void TAppLoginPlugin::ReadFilePart(TServerApplication& application, TObjMaker& request, TObjMaker* reply) {
  application.RequireAuthorized();
  const TCell* initCell = request.FindCell(1);
  if (initCell && GetCellType(initCell) != CELL_BOOL) RaiseKxError(std::string(kLoginBadParameter) + "1");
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
  if (static_cast<int64_t>(offset) + length > size) RaiseKxError(kClientFileRange);
  std::string bytes(static_cast<size_t>(length), '\0');
  stream.Seek(offset, soBeginning);
  if (length > 0 && stream.Read(bytes.data(), length) != length) RaiseKxError(kClientFileRange);
  if (reply) reply->SetCell(1, CreateCell(CELL_NONE, bytes.data(), bytes.size()));
}

void TAppLoginPlugin::CheckMetadata(TServerApplication&, TObjMaker& request, TObjMaker* reply) {
  const std::string version = LoginTextField(request, 1);
  const std::string id = LoginTextField(request, 2);
  TTransactionEngine* engine = GetTransactionEngine();
  bool compatible = false;
  if (engine && !ServerAppSettings().MetaIncompatible) {
    const TDeclaration* declaration = engine->GetDeclaration();
    const std::string current = engine->GetMetaVersion();
    compatible = version <= current && (id.empty() || (declaration && id == declaration->TaskUID));
  }
  if (reply) reply->SetBool(1, compatible);
}

void RegisterAppLoginPlugin() {
  TClassList& registry = PluginClasses();
  if (!registry.FindClassOrNil(TAppLoginPlugin::StaticClass().Name())) registry.Register<TAppLoginPlugin>();
}

}  // namespace kx
