#pragma once
// TBlobStorePlugin (unit "DP_BlobStore"): documents in the database. Both halves of the endpoint
// "TBlobStorePlugin" (numbered-field records, doc/blob_store_channel.md): the client operations below
// each send one command; the server half (TBlobStoreServer) runs it on the application's blob store
// (storage/blob_store.h) as the user of the requesting server session. In a local session the call is
// dispatched in-process to the same plugin.
//
// Local copies of opened versions live in the client's local blob store ("blobs/Local" under the work
// folder): owner 0 (shared, read-only) for viewing, the user's own area (writable) while the user holds
// the document.
//
// Safety (the server half answers any caller):
//   - every command refuses an id that no document has (kBlobNoDocument); command 1 answers field 9
//     false for it instead, so nothing is made or moved by a stray id;
//   - commands 4 and 5 are served only for the holder; command 12 only while the document is free or for
//     its holder; command 13 for every user, logged with who took which document from whom;
//   - command 7 takes its author from the session's user; field 3 stays on the wire and is not read;
//   - command 3 takes modes 0 (view) and 1 (modify) only;
//   - a document name keeps only its last path part; an empty name, "." and "..", and control characters
//     are refused. The
//     client's local file name also keeps only the name part, with the characters a file name may not
//     hold replaced by "_", and is the id + ".txt" when nothing usable is left;
//   - fields that are missing or of another type, and a content cell that is not of type 0, give a clear
//     error and change nothing.
// StoreLocalCopy raises its failures (the server's text, with the local copy's path) and leaves the
// local copy as it is.
// User-interface thread only (the server half: the dispatching thread).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/transport.h"

namespace kx {

class TKxAction;
class TKxBlobStoreCustom;
class TKxLocalBlobStoreCustom;
class TObjMaker;
class TTransactionEngine;

inline constexpr std::string_view kBlobChannel = "DP_BlobStore";
inline constexpr int32_t kBlobMaxContent = static_cast<int32_t>(kMaxCellSize) - 4;

// Commands.
inline constexpr int32_t kBlobCmdInfo = 1;
inline constexpr int32_t kBlobCmdCreate = 2;
inline constexpr int32_t kBlobCmdGetVersion = 3;
inline constexpr int32_t kBlobCmdRelease = 4;
inline constexpr int32_t kBlobCmdStore = 5;
inline constexpr int32_t kBlobCmdVersionInfo = 6;
inline constexpr int32_t kBlobCmdRollback = 7;
inline constexpr int32_t kBlobCmdListHeld = 8;
inline constexpr int32_t kBlobCmdListAll = 9;
inline constexpr int32_t kBlobCmdCurrentUser = 10;
inline constexpr int32_t kBlobCmdAccess = 11;
inline constexpr int32_t kBlobCmdRename = 12;
inline constexpr int32_t kBlobCmdTakeOver = 13;

// Modes of command 3.
inline constexpr int32_t kBlobModeView = 0;
inline constexpr int32_t kBlobModeModify = 1;

// Texts (Windows-1251).
inline constexpr std::string_view kBlobNotGetInfo = "not Blob_GetInfo";
inline constexpr std::string_view kBlobNoFile = "not FileExists(AFullFileName)";
inline constexpr std::string_view kBlobVersionNotFound = "Версия блоба не получена"_cp;
inline constexpr std::string_view kBlobOldVersionForWrite = "Недопустимо открытие старой версии объекта на запись"_cp;
inline constexpr std::string_view kBlobHeldByOther = "Объект захвачен другим пользователем"_cp;
inline constexpr std::string_view kBlobNoName = "Имя не задано."_cp;
inline constexpr std::string_view kBlobNoParams = "параметры не заданы"_cp;
inline constexpr std::string_view kBlobCreatedLog = "Создан Блоб... "_cp;
inline constexpr std::string_view kBlobCreatedLog2 = " из файла"_cp;
// Our own.
inline constexpr std::string_view kBlobNoDocument = "Документ %d отсутствует в базе"_cp;
inline constexpr std::string_view kBlobNotHolder = "Документ \"%s\" взят другим пользователем"_cp;
inline constexpr std::string_view kBlobBadMode = "Недопустимый режим открытия документа: %d"_cp;
inline constexpr std::string_view kBlobBadName = "Недопустимое имя документа: \"%s\""_cp;
inline constexpr std::string_view kBlobBadField = "Документы: неверный запрос: поле %d %s"_cp;
inline constexpr std::string_view kBlobTakeOverLog = "Пользователь %d забрал документ %d \"%s\" у пользователя %d"_cp;
inline constexpr std::string_view kBlobNoStore = "Документы: хранилище документов недоступно"_cp;
inline constexpr std::string_view kBlobNoLocalStore = "Документы: локальное хранилище документов недоступно"_cp;
inline constexpr std::string_view kBlobStoreFailed = "%s\rИзменения остались в локальной копии: %s"_cp;
inline constexpr std::string_view kBlobOpenFailed = "Не удалось открыть файл \"%s\""_cp;

struct TBlobInfo {
  bool Exists = false;
  std::string Name;
  int32_t LastUser = 0;
  std::string LastUserName;
  double LastTime = 0;
  int32_t VersionCount = 0;
  int32_t HolderId = 0;
  std::string HolderName;
  double CheckOutTime = 0;
  int32_t LastChecksum = 0;
};

struct TBlobVersionInfo {
  int32_t User = 0;
  std::string UserName;
  double Time = 0;
};

// The last path part of a document name ("/" and "\" both separate); empty, "." and "..", and a name
// with a control character raise kBlobBadName.
std::string BlobDocumentName(std::string_view name);
// The local data file's name of a document: the name part with the characters a file name may not hold
// (control characters, " * / : < > ? \ |) replaced by "_"; the id + ".txt" when that leaves nothing, ".",
// "..", or the local copy's "Caption.ini".
std::string BlobLocalFileName(std::string_view name, uint32_t id);
// The short date "dd.mm.yyyy" of a date-time; empty for 0.
std::string BlobShortDate(double dateTime);

// The server half on one blob store, as one user.
class TBlobStoreServer {
 public:
  // store must be started; userName looks up a user's name (ids not 0).
  TBlobStoreServer(TKxBlobStoreCustom& store, int32_t user, std::function<std::string(int32_t)> userName)
      : store_(store), user_(user), userName_(std::move(userName)) {}

  // Answers one command (see the channel's page). Refusals and bad input raise EKxException with
  // nothing changed; an unknown command is logged and answered with nothing.
  void Handle(int32_t command, const TObjMaker& request, TObjMaker& reply);

 private:
  std::string UserName(int32_t user) const;
  int32_t Info(uint32_t id, TObjMaker& reply);

  TKxBlobStoreCustom& store_;
  int32_t user_;
  std::function<std::string(int32_t)> userName_;
};

class TBlobStorePlugin : public TCoreNetworkPlugin {
  KX_CLASS(TBlobStorePlugin, TCoreNetworkPlugin)
 public:
  explicit TBlobStorePlugin(platform::TComponent* owner);
  ~TBlobStorePlugin() override;

  // The main action (caption the class name) into the desktop's action list on a client.
  void AfterConstruction() override;
  // Clears the cached user id.
  void SessionStarted() override;
  void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) override;

  // ---- client operations ----
  bool GetInfo(uint32_t id, TBlobInfo& info, bool raise);
  uint32_t CreateFromFile(const std::string& fullFileName);
  // The full path of the local copy (Windows-1251).
  std::string FetchVersion(uint32_t id, int32_t version, int32_t mode);
  void OpenDocument(uint32_t id, int32_t mode, int32_t version);
  void Release(uint32_t id);
  void StoreLocalCopy(uint32_t id);
  bool GetVersionInfo(uint32_t id, int32_t version, TBlobVersionInfo& info);
  void Rollback(uint32_t id, int32_t version);
  std::vector<uint32_t> ListHeld(int32_t user);
  std::vector<uint32_t> ListAll();
  int32_t GetCurrentUser();
  void Rename(uint32_t id, std::string_view name);
  void TakeOver(uint32_t id);
  // The file-open dialog, then CreateFromFile; false when cancelled.
  bool AddFromFile(uint32_t* id);

  // The dialogs (plugins/blob_dialogs.h).
  void ShowCatalogue();
  bool SelectDocument(uint32_t& id);
  void ShowDocument(uint32_t id);
  void ShowUser(int32_t user);

  TKxAction* MainAction() const { return action_; }
  // The stores used: those set here (tests), else the transaction engine's.
  void SetStores(TKxBlobStoreCustom* store, TKxLocalBlobStoreCustom* local) {
    store_ = store;
    local_ = local;
  }
  // Opens a local file (ShellOpen by default); false when it could not.
  std::function<bool(const std::string& path)> OpenFile;
  // Calls the twin: the connection's call by default.
  TObjMaker& Call(int32_t command, const TTransportArgs& args);
  // The calls made so far.
  int32_t CallCount() const { return calls_; }

 private:
  TKxBlobStoreCustom* ServerStore() const;
  TKxLocalBlobStoreCustom* LocalStore() const;

  TKxAction* action_ = nullptr;
  int32_t cachedUser_ = 0;
  int32_t calls_ = 0;
  TKxBlobStoreCustom* store_ = nullptr;
  TKxLocalBlobStoreCustom* local_ = nullptr;
};

// The application's instance (the first plugin of the class or a descendant); none when there is none.
TBlobStorePlugin* FindBlobStorePlugin();

// Unit "DP_BlobStore": the plugin class in the plugin registry.
void RegisterBlobStorePlugin();

}  // namespace kx
