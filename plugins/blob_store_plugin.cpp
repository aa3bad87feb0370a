/*
 * Keeps versioned documents that one user at a time can check out, split into two halves joined by
 * numbered commands. The plugin's client methods pack arguments into Call. On the serving side
 * HandleMessage builds a TBlobStoreServer for the sending session, and Handle works on the store
 * and fills numbered reply fields, so the numbers must agree in both halves. The acting user is
 * taken from the session, not from the request. An edit runs from FetchVersion in modify mode,
 * through a file in the local store, to StoreLocalCopy or Release.
 */
#include "plugins/blob_store_plugin.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "controls/file_open_dialog.h"
#include "controls/kx_action.h"
#include "engine/data_starter.h"
#include "engine/om_users.h"
#include "engine/session_context.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/index_list.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "foundation/string_tools.h"
#include "foundation/text.h"
#include "platform/date_time_text.h"
#include "platform/ui/application.h"
#include "scenario/sc_base.h"
#include "scenario/server_session.h"
#include "storage/blob_store.h"
#include "storage/file_blob_store.h"

namespace kx {
namespace {

void BlobLog(std::string_view text) { TSysLog::WriteTo(kBlobChannel, text); }

// Field n of a request of the cell type, or the clear error.
const TCell* BlobField(const TObjMaker& request, uint32_t field, uint8_t type) {
  // Both raises leave the function, so callers get a cell that is not null and has the right type.
  // An integer must also be 4 bytes wide, the size ReadIntCell is used for here; another width is
  // refused instead of being cut.
  const TCell* cell = request.FindCell(field);
  if (!cell) RaiseKxErrorFmt(kBlobBadField, {static_cast<int32_t>(field), "отсутствует"_cp});
  if (GetCellType(cell) != type || (type == CELL_INT && GetCellDataSize(cell) != 4))
    RaiseKxErrorFmt(kBlobBadField, {static_cast<int32_t>(field), std::string("типа "_cp) + GetCellTypeName(cell)});
  return cell;
}

int32_t BlobIntField(const TObjMaker& request, uint32_t field) { return ReadIntCell(BlobField(request, field, CELL_INT)); }

// The content cell of a request: type 0, its bytes.
TKxFileBlobValue BlobContentField(const TObjMaker& request, uint32_t field) {
  const TCell* cell = BlobField(request, field, CELL_NONE);
  TKxFileBlobValue value;
  value.LoadFromCell(cell);
  return value;
}

// Steps from number - 1 and checks that the next existing version is the one wanted. With versions
// 1, 2 and 4, asking for 3 starts at 2, lands on 4 and fails; asking for 4 starts at 3 and lands
// on 4.
bool BlobHasVersion(TKxBlobCustom& blob, int32_t number) {
  if (number <= 0) return false;
  int32_t n = number - 1;
  return blob.NextVersion(n) && n == number;
}

// The document of an id, or kBlobNoDocument: a document has at least its first version.
std::unique_ptr<TKxBlobCustom> BlobOfId(TKxBlobStoreCustom& store, int32_t id) {
  // The sign is tested before the cast, which would turn -1 into 4294967295. GetBlob hands out an
  // object for an unused id too, so it is the version number that tells whether a document exists.
  if (id > 0) {
    std::unique_ptr<TKxBlobCustom> blob = store.GetBlob(static_cast<uint32_t>(id));
    if (blob->LastVersionNumber() > 0) return blob;
  }
  RaiseKxErrorFmt(kBlobNoDocument, {id});
}

// The list counts from 1. A null list is written as an empty one, so for the client "nothing held"
// and "no list" look the same.
void BlobWriteIds(TObjMaker& reply, const TIndexList* list) {
  std::vector<int32_t> ids;
  if (list)
    for (int32_t i = 1; i <= list->Count(); ++i) ids.push_back(static_cast<int32_t>(list->GetValue(i)));
  reply.WriteIntValues(1, ids);
}

// The counterpart of BlobWriteIds: ids travel as signed integers and are cast back here. A reply
// without a list in field 1 is read as empty.
std::vector<uint32_t> BlobReadIds(const TObjMaker& reply) {
  std::vector<uint32_t> ids;
  if (!reply.FindCell(1) || !reply.IsNode(1)) return ids;
  for (int32_t id : reply.ReadIntValues(1)) ids.push_back(static_cast<uint32_t>(id));
  return ids;
}

// Rejects control characters and those Windows forbids in file names. The parameter is unsigned
// because Cyrillic bytes above 0x7F would be negative in a signed char and fail the first test.
bool BlobFileNameChar(unsigned char c) {
  return c >= 0x20 && c != '"' && c != '*' && c != '/' && c != ':' && c != '<' && c != '>' && c != '?' && c != '\\' &&
         c != '|';
}

// Cuts at the last slash of either kind: "docs\a.txt" gives "a.txt". A name ending in a slash
// gives an empty string, which both callers handle.
std::string BlobPathPart(std::string_view name) {
  const size_t cut = name.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

}  // namespace

// Gives the name kept on the server and raises on a bad one instead of repairing it. Characters
// such as "?" are allowed, because BlobLocalFileName replaces them when a file is made.
std::string BlobDocumentName(std::string_view name) {
  std::string base = BlobPathPart(name);
  // A control character (a line break above all) cannot be kept in the document's "Caption.ini".
  const bool control = std::any_of(base.begin(), base.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (base.empty() || base == "." || base == ".." || control) RaiseKxErrorFmt(kBlobBadName, {std::string(name)});
  return base;
}

// Repairs instead of raising, since the document already exists and must be openable: "a?.txt"
// becomes "a_.txt".
std::string BlobLocalFileName(std::string_view name, uint32_t id) {
  std::string base = BlobPathPart(name);
  for (char& c : base)
    if (!BlobFileNameChar(static_cast<unsigned char>(c))) c = '_';
  // The caption file's name is excluded in any letter case so that the content is not saved under
  // it. For id 12 the fallback is "12.txt".
  if (base.empty() || base == "." || base == ".." || SameText(base, kBlobCaptionFile))
    return std::to_string(id) + ".txt";
  return base;
}

std::string BlobShortDate(double dateTime) {
  if (dateTime == 0) return {};
  std::string text = platform::GeneralDateTimeText(dateTime);
  // Keeps the text before the first blank, where the time begins; a text without a blank is
  // returned whole.
  const size_t blank = text.find(' ');
  if (blank != std::string::npos) text.resize(blank);
  return text;
}

// ---- the server half ----

std::string TBlobStoreServer::UserName(int32_t user) const {
  // User 0 means nobody, and the name callback may be unset; both give an empty name, not an
  // error.
  if (user == 0 || !userName_) return {};
  return userName_(user);
}

// Fills the fields that TBlobStorePlugin::GetInfo reads by the same numbers. Without a last
// version the author, time and checksum are 0. The check-out time is sent only when there is a
// holder.
int32_t TBlobStoreServer::Info(uint32_t id, TObjMaker& reply) {
  std::unique_ptr<TKxBlobCustom> blob = store_.GetBlob(id);
  std::unique_ptr<TKxBlobVersionCustom> last = blob->LastVersion();
  const int32_t author = last ? last->GetUser() : 0;
  const int32_t holder = blob->GetCheckOutUser();
  reply.SetStr(1, blob->Caption());
  reply.SetInt(2, author);
  reply.SetStr(3, UserName(author));
  reply.SetFloat(4, last ? last->GetTime() : 0);
  reply.SetInt(5, blob->VersionCount());
  reply.SetInt(6, holder);
  reply.SetStr(7, UserName(holder));
  reply.SetFloat(8, holder != 0 ? blob->GetCheckOutTime() : 0);
  reply.SetBool(9, true);
  reply.SetInt(10, last ? last->GetChecksum() : 0);
  return holder;
}

// Runs one command for user_. The request is read and checked before the store is changed, so a
// refused request leaves the documents as they were; refusals are raised, not written into the
// reply.
void TBlobStoreServer::Handle(int32_t command, const TObjMaker& request, TObjMaker& reply) {
  switch (command) {
    case kBlobCmdInfo: {
      const int32_t id = BlobIntField(request, 1);
      // An id no document has is answered as such, never read as a document.
      if (id <= 0 || store_.GetBlob(static_cast<uint32_t>(id))->LastVersionNumber() == 0) {
        // The only field set in this case; the client looks at it before reading any other.
        reply.SetBool(9, false);
        return;
      }
      Info(static_cast<uint32_t>(id), reply);
      return;
    }
    case kBlobCmdCreate: {
      // Checked before AddBlob, so a bad name does not leave a document without a caption behind.
      const std::string name = BlobDocumentName(ReadStrCell(BlobField(request, 1, CELL_STR)));
      const TKxFileBlobValue content = BlobContentField(request, 2);
      const uint32_t id = store_.AddBlob(content, user_, 0);
      store_.GetBlob(id)->SetCaption(name);
      reply.SetCardinal(1, id);
      return;
    }
    case kBlobCmdGetVersion: {
      const int32_t id = BlobIntField(request, 1);
      const int32_t asked = BlobIntField(request, 2);
      // Only the low byte counts: 257 is read as mode 1.
      const int32_t mode = BlobIntField(request, 3) & 0xFF;
      if (mode != kBlobModeView && mode != kBlobModeModify) RaiseKxErrorFmt(kBlobBadMode, {mode});
      std::unique_ptr<TKxBlobCustom> blob = BlobOfId(store_, id);
      const int32_t last = blob->LastVersionNumber();
      // 0 asks for the latest version. With 5 as the last number, 0 becomes 5, while 3 stays 3 and
      // is not the last.
      const int32_t number = asked == 0 ? last : asked;
      if (!BlobHasVersion(*blob, number)) RaiseKxError(kBlobVersionNotFound);
      const bool isLast = number == last;
      const int32_t holder = blob->GetCheckOutUser();
      // Has to be worked out before the check-out below. It tells the client that the user already
      // held the document, so a local copy with edits may exist.
      const bool heldBefore = isLast && holder != 0 && holder == user_;
      // The reply's content cell is made first: a content too large for a cell refuses before the check-out.
      TCellPtr cell(blob->VersionObject(number)->GetValue()->ToCell());
      if (mode == kBlobModeModify) {
        if (!isLast) RaiseKxError(kBlobOldVersionForWrite);
        if (holder != 0 && holder != user_) RaiseKxError(kBlobHeldByOther);
        // A user who already holds the document passes the checks without a second check-out.
        if (holder == 0) blob->CheckOut(user_, 0);
      }
      reply.SetInt(1, user_);
      reply.SetStr(2, blob->Caption());
      reply.SetCell(3, cell.release());
      // The holder is asked again after the possible check-out. A first modify therefore answers
      // true here and false in field 5; reopening one's own document answers true in both; an
      // older version answers false in both.
      reply.SetBool(4, isLast && blob->GetCheckOutUser() == user_);
      reply.SetBool(5, heldBefore);
      return;
    }
    case kBlobCmdRelease:
    case kBlobCmdStore: {
      // Releasing and storing share the holder check and differ only in the content, which is read
      // before the store is touched.
      const int32_t id = BlobIntField(request, 1);
      std::unique_ptr<TKxBlobCustom> blob = BlobOfId(store_, id);
      std::unique_ptr<TKxFileBlobValue> content;
      if (command == kBlobCmdStore) content = std::make_unique<TKxFileBlobValue>(BlobContentField(request, 2));
      const int32_t holder = blob->GetCheckOutUser();
      // A free document is refused by the store itself; one held by somebody else is not the caller's.
      if (holder != 0 && holder != user_) RaiseKxErrorFmt(kBlobNotHolder, {blob->Caption()});
      if (content)
        blob->CheckIn(*content, 0);
      else
        blob->CheckCancel();
      return;
    }
    case kBlobCmdVersionInfo: {
      std::unique_ptr<TKxBlobCustom> blob = BlobOfId(store_, BlobIntField(request, 1));
      const int32_t number = BlobIntField(request, 2);
      if (!BlobHasVersion(*blob, number)) RaiseKxError(kBlobVersionNotFound);
      std::unique_ptr<TKxBlobVersionCustom> version = blob->VersionObject(number);
      const int32_t author = version->GetUser();
      reply.SetInt(1, author);
      reply.SetStr(2, UserName(author));
      reply.SetFloat(3, version->GetTime());
      return;
    }
    case kBlobCmdRollback: {
      const int32_t id = BlobIntField(request, 1);
      const int32_t number = BlobIntField(request, 2);
      // Field 3 (a user id) is not read: the author is the session's user.
      if (id == 0 || number == 0) RaiseKxError(kBlobNoParams);
      std::unique_ptr<TKxBlobCustom> blob = BlobOfId(store_, id);
      if (!BlobHasVersion(*blob, number)) RaiseKxError(kBlobVersionNotFound);
      blob->RestoreVersion(number, user_, 0);
      return;
    }
    case kBlobCmdListHeld: {
      // User 0 lists the documents held by anybody.
      const int32_t user = BlobIntField(request, 1);
      std::unique_ptr<TIndexList> list = user == 0 ? store_.CheckedOutBlobs() : store_.CheckedOutBlobsOf(user);
      BlobWriteIds(reply, list.get());
      return;
    }
    case kBlobCmdListAll: {
      std::unique_ptr<TIndexList> list = store_.AllBlobIDs();
      // Here a missing list is an error, while for held documents it counts as an empty one.
      if (!list) RaiseKxError(kBlobNoStore);
      BlobWriteIds(reply, list.get());
      return;
    }
    case kBlobCmdCurrentUser:
      reply.SetInt(1, user_);
      return;
    case kBlobCmdAccess: {
      const int32_t id = BlobIntField(request, 1);
      uint8_t flags = 0;
      if (id != 0) {
        std::unique_ptr<TKxBlobCustom> blob = BlobOfId(store_, id);
        // The two values differ in bits 0x04 and 0x08, which are set only while the document is
        // checked out. Id 0 answers 0 without asking the store.
        flags = blob->IsCheckedOut() ? 0x1F : 0x13;
      }
      reply.SetCell(1, MakeFlagsCell(&flags, 1));
      return;
    }
    case kBlobCmdRename: {
      const int32_t id = BlobIntField(request, 1);
      const std::string name = BlobDocumentName(ReadStrCell(BlobField(request, 2, CELL_STR)));
      std::unique_ptr<TKxBlobCustom> blob = BlobOfId(store_, id);
      const int32_t holder = blob->GetCheckOutUser();
      // A free document may be renamed by any caller that reaches this command, a held one only by
      // its holder.
      if (holder != 0 && holder != user_) RaiseKxErrorFmt(kBlobNotHolder, {blob->Caption()});
      blob->SetCaption(name);
      return;
    }
    case kBlobCmdTakeOver: {
      const int32_t id = BlobIntField(request, 1);
      std::unique_ptr<TKxBlobCustom> blob = BlobOfId(store_, id);
      // Holder and caption are read first because the log line needs the holder, who is gone after
      // CheckCancel. Cancelling one's own check-out this way is not logged.
      const int32_t holder = blob->GetCheckOutUser();
      const std::string caption = blob->Caption();
      blob->CheckCancel();  // a free document is refused by the store
      if (holder != user_) BlobLog(Format(kBlobTakeOverLog, {user_, id, caption, holder}));
      return;
    }
    default:
      // An unknown command is logged and not raised; the reply stays without fields.
      BlobLog(std::string("TBlobStorePlugin: неизвестная команда "_cp) + std::to_string(command));
      return;
  }
}

// ---- the plugin ----

TBlobStorePlugin::TBlobStorePlugin(platform::TComponent* owner) : TCoreNetworkPlugin(owner) {
  // The opener is a replaceable function; by default the file goes to the program the system has
  // registered for it.
  OpenFile = [](const std::string& path) { return platform::ShellOpen(path); };
}

TBlobStorePlugin::~TBlobStorePlugin() = default;

void TBlobStorePlugin::AfterConstruction() {
  TCoreNetworkPlugin::AfterConstruction();
  TClientApplication* client = GetClientApplication();
  // Without a client application there is nobody to show the catalogue to, so no action is made.
  // With one, the action is made in any case but added to the application only if there is a
  // desktop.
  if (!client) return;
  // No descriptive fields are set: the action's caption is the class name.
  action_ = TKxAction::CreateInCategory(this, Group, ClassName(), Description, ImageName,
                                        [this](TObject*) { ShowCatalogue(); });
  if (client->GetDesktop()) client->AddActions({action_});
}

void TBlobStorePlugin::SessionStarted() {
  TCoreNetworkPlugin::SessionStarted();
  // The new session may belong to another user, so the remembered id is dropped; 0 means "ask
  // again".
  cachedUser_ = 0;
}

// A store set on the plugin takes precedence over the engine's. The result may be null, which
// HandleMessage checks along with WorkStarted.
TKxBlobStoreCustom* TBlobStorePlugin::ServerStore() const {
  if (store_) return store_;
  TTransactionEngine* engine = GetTransactionEngine();
  return engine ? engine->BlobStore.get() : nullptr;
}

TKxLocalBlobStoreCustom* TBlobStorePlugin::LocalStore() const {
  if (local_) return local_;
  TTransactionEngine* engine = GetTransactionEngine();
  return engine ? engine->LocalBlobStore.get() : nullptr;
}

void TBlobStorePlugin::HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) {
  TCoreNetworkPlugin::HandleMessage(command, request, reply);
  // The sending session: the in-process one in a local session, else the connection's on the server.
  auto* session = dynamic_cast<TServerSession*>(GetServerSession());
  if (!session) session = GetCurrentServerSession();
  TKxBlobStoreCustom* store = ServerStore();
  if (!session || !store || !store->WorkStarted()) RaiseKxError(kBlobNoStore);
  TTransactionEngine* engine = GetTransactionEngine();
  // Built for a single command, with the user of the sending session fixed for its duration. The
  // lambda copies the engine pointer, which may be null, and then gives an empty name.
  TBlobStoreServer server(*store, static_cast<int32_t>(session->GetUserIDO()), [engine](int32_t user) {
    // Names are read in the thread's session, or in a read session of their own.
    if (ThreadContext) return GetSessionUserName(static_cast<uint32_t>(user));
    return engine ? GetUserNameByIDO(*engine, static_cast<uint32_t>(user)) : std::string();
  });
  // Handle needs somewhere to write even when the sender wants no answer; this object takes the
  // fields and is dropped.
  TObjMaker none;
  server.Handle(command, request, reply ? *reply : none);
}

// Sends one command and returns a reference to the connection's reply, not a copy. The callers
// here take what they need from it before making another call, and new code should do the same.
// Attempts are counted before the sending, so failed ones count too.
TObjMaker& TBlobStorePlugin::Call(int32_t command, const TTransportArgs& args) {
  if (!Connection()) RaiseKxError(kBlobNoStore);
  ++calls_;
  return Connection()->Call(command, args);
}

// The result is cleared first, so a false answer leaves no values of an earlier document. Id 0 is
// answered without a call. The raise flag concerns only a missing document; a failing call raises
// either way.
bool TBlobStorePlugin::GetInfo(uint32_t id, TBlobInfo& info, bool raise) {
  info = TBlobInfo();
  if (id != 0) {
    TObjMaker& reply = Call(kBlobCmdInfo, {id});
    if (reply.GetBool(9)) {
      info.Exists = true;
      info.Name = reply.GetStr(1);
      info.LastUser = reply.GetInt(2);
      info.LastUserName = reply.GetStr(3);
      info.LastTime = reply.GetFloat(4);
      info.VersionCount = reply.GetInt(5);
      info.HolderId = reply.GetInt(6);
      info.HolderName = reply.GetStr(7);
      info.CheckOutTime = reply.GetFloat(8);
      info.LastChecksum = reply.GetInt(10);
      return true;
    }
  }
  if (raise) RaiseKxError(kBlobNotGetInfo);
  return false;
}

uint32_t TBlobStorePlugin::CreateFromFile(const std::string& fullFileName) {
  if (!FileExists(fullFileName)) RaiseKxError(kBlobNoFile);
  TKxFileBlobValue content;
  content.LoadFromFile(fullFileName);
  PCell cell = content.ToCell();  // more than a cell holds raises here, before anything is sent
  // Only the file name is sent, not the folder it came from.
  TObjMaker& reply = Call(kBlobCmdCreate, {ExtractFileName(fullFileName), cell});
  return reply.GetCardinal(1);
}

// Brings a version into the local store and returns the path of its file. The local store is
// checked before the call because in modify mode the call checks the document out, which would be
// pointless with nowhere to put the copy.
std::string TBlobStorePlugin::FetchVersion(uint32_t id, int32_t version, int32_t mode) {
  TKxLocalBlobStoreCustom* local = LocalStore();
  if (!local || !local->WorkStarted()) RaiseKxError(kBlobNoLocalStore);
  TObjMaker& reply = Call(kBlobCmdGetVersion, {id, version, mode});
  const int32_t user = reply.GetInt(1);
  const std::string name = BlobLocalFileName(reply.GetStr(2), id);
  const TCell* cell = reply.FindCell(3);
  if (!cell || GetCellType(cell) != CELL_NONE) RaiseKxError(kBlobVersionNotFound);
  TKxFileBlobValue content;
  content.LoadFromCell(cell);
  const bool heldNow = reply.GetBool(4);
  const bool heldBefore = reply.GetBool(5);
  // Copies of documents the user holds go under that user, where StoreLocalCopy looks for them;
  // the rest go under user 0. Viewing an old version of one's own document thus does not overwrite
  // the edited copy.
  const int32_t owner = heldBefore || heldNow ? user : 0;
  std::unique_ptr<TKxLocalBlobCustom> copy = local->GetUser(owner)->GetLocalBlob(id);
  // Edits not handed back yet survive a second opening of a document the user holds.
  if (!heldBefore || !copy->Exists()) copy->SetValue(content);
  // Name and read-only state are set even when the content was kept, so a rename on the server
  // reaches the local copy. It is writable only while the user holds the document.
  copy->SetFileName(name);
  copy->SetReadOnly(!heldNow);
  // The cast requires a local store whose copies are files; a store of another kind cannot be used
  // here.
  return static_cast<TKxFileLocalBlob&>(*copy).DataFile();
}

void TBlobStorePlugin::OpenDocument(uint32_t id, int32_t mode, int32_t version) {
  const std::string path = FetchVersion(id, version, mode);
  // A check-out made by FetchVersion stays in force when opening fails, and the message names the
  // path where the copy lies.
  if (!OpenFile || !OpenFile(path)) RaiseKxErrorFmt(kBlobOpenFailed, {path});
}

void TBlobStorePlugin::Release(uint32_t id) {
  if (id == 0) return;
  Call(kBlobCmdRelease, {id});
}

void TBlobStorePlugin::StoreLocalCopy(uint32_t id) {
  TKxLocalBlobStoreCustom* local = LocalStore();
  if (!local || !local->WorkStarted()) RaiseKxError(kBlobNoLocalStore);
  // FetchVersion puts held documents under the same user, so this finds the file that was edited.
  std::unique_ptr<TKxLocalBlobCustom> copy = local->GetUser(GetCurrentUser())->GetLocalBlob(id);
  const std::string path = static_cast<TKxFileLocalBlob&>(*copy).DataFile();
  try {
    std::unique_ptr<TKxBlobValueCustom> content = copy->GetValue();
    // Raised inside the try on purpose: a missing file is reported through the same message as a
    // refused call, with the path.
    if (!content || !copy->Exists()) RaiseKxErrorFmt(kFileNotFound, {path});
    PCell cell = content->ToCell();
    Call(kBlobCmdStore, {id, cell});
  } catch (const std::exception& e) {
    // The failure is shown; the local copy stays as it is, with the edits in it.
    RaiseKxErrorFmt(kBlobStoreFailed, {std::string(e.what()), path});
  }
}

// Id or version 0 gives a cleared info and false without a call; a version that the document lacks
// is raised by the server instead.
bool TBlobStorePlugin::GetVersionInfo(uint32_t id, int32_t version, TBlobVersionInfo& info) {
  info = TBlobVersionInfo();
  if (id == 0 || version == 0) return false;
  TObjMaker& reply = Call(kBlobCmdVersionInfo, {id, version});
  info.User = reply.GetInt(1);
  info.UserName = reply.GetStr(2);
  info.Time = reply.GetFloat(3);
  return true;
}

void TBlobStorePlugin::Rollback(uint32_t id, int32_t version) {
  // Raises where Release silently ignores id 0, so a rollback without a target does not pass for a
  // finished one.
  if (id == 0 || version == 0) RaiseKxError(kBlobNoParams);
  // Field 3 stays on the wire for older servers; the server takes the author from the session.
  Call(kBlobCmdRollback, {id, version, GetCurrentUser()});
}

std::vector<uint32_t> TBlobStorePlugin::ListHeld(int32_t user) { return BlobReadIds(Call(kBlobCmdListHeld, {user})); }

std::vector<uint32_t> TBlobStorePlugin::ListAll() { return BlobReadIds(Call(kBlobCmdListAll, {})); }

// Tries the in-process session first, then, only where there is no client application, the session
// being served, and otherwise asks the server. The answer is kept until SessionStarted, so the
// card's repeated questions cost one call. A result of 0 is not treated as known and is asked for
// again.
int32_t TBlobStorePlugin::GetCurrentUser() {
  if (cachedUser_ != 0) return cachedUser_;
  if (auto* local = dynamic_cast<TServerSession*>(GetServerSession())) {
    cachedUser_ = static_cast<int32_t>(local->GetUserIDO());  // the in-process server session
  } else if (TServerSession* serving = GetClientApplication() ? nullptr : GetCurrentServerSession()) {
    cachedUser_ = static_cast<int32_t>(serving->GetUserIDO());  // the server's handling session
  } else {
    cachedUser_ = Call(kBlobCmdCurrentUser, {}).GetInt(1);
  }
  return cachedUser_;
}

void TBlobStorePlugin::Rename(uint32_t id, std::string_view name) {
  const std::string trimmed = Trim(name);
  // A name of blanks only is refused before anything is sent; the remaining name rules are applied
  // by the server.
  if (trimmed.empty()) RaiseKxError(kBlobNoName);
  Call(kBlobCmdRename, {id, trimmed});
}

void TBlobStorePlugin::TakeOver(uint32_t id) { Call(kBlobCmdTakeOver, {id}); }

// False means the file dialog was cancelled, and id is then left unwritten. A failure to read or
// create raises, so the log line is written only for a document that exists.
bool TBlobStorePlugin::AddFromFile(uint32_t* id) {
  TFileDialogOptions options;
  std::string path;
  if (!ExecuteFileDialog(options, path)) return false;
  const uint32_t created = CreateFromFile(path);
  if (id) *id = created;
  BlobLog(std::string(kBlobCreatedLog) + std::to_string(created) + std::string(kBlobCreatedLog2) + path);
  return true;
}

TBlobStorePlugin* FindBlobStorePlugin() {
  TClientApplication* client = ClientApplication();
  // Null when there is no client application or it has no such plugin, so callers must check.
  return client ? dynamic_cast<TBlobStorePlugin*>(client->FindPluginByBase(TBlobStorePlugin::StaticClass())) : nullptr;
}

void RegisterBlobStorePlugin() {
  // Does nothing until the plugin classes have been started. The lookup by name makes a second
  // call harmless, as the class is not registered twice.
  if (!PluginClassesStarted()) return;
  TClassList& plugins = PluginClasses();
  if (!plugins.FindClassOrNil(TBlobStorePlugin::StaticClass().Name())) plugins.Register<TBlobStorePlugin>();
}

}  // namespace kx
