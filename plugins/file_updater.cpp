/*
 * Brings the files of the client's work folder up to a signed list from the server. The plugin
 * reacts to the login signal and makes a TFileUpdater for that login; its UpdateFiles fetches the
 * list, compares it with the local record, asks the user and then downloads one file after
 * another. A download goes into a temporary file beside its target, is checked by size and
 * SHA-256, and then either replaces the target or is queued for a separate updater program.
 * Failures travel as exceptions, while a false from UpdateFiles means the user declined.
 */
#include "plugins/file_updater.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "controls/message_box.h"
#include "controls/notices.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/file_executer.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "foundation/obj_maker.h"
#include "foundation/reg_expr.h"
#include "foundation/sys_log.h"
#include "platform/codepage.h"
#include "platform/dir.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "scenario/app_login_plugin.h"
#include "scenario/file_list.h"
#include "scenario/login_messages.h"
#include "plugins/update_server.h"

namespace kx {

namespace {

const TSysLog& UpdaterLog() {
  static const TSysLog log{std::string(kUpdaterChannel)};
  return log;
}

// The whole file's bytes; nothing when it cannot be read.
std::optional<std::string> ReadWhole(const std::string& osPath) {
  platform::FileHandle file;
  if (!file.Open(osPath, platform::FileOpen::Read)) return std::nullopt;
  std::string bytes;
  std::array<char, 65536> buffer;
  for (;;) {
    const int64_t count = file.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    // A failed read drops the bytes gathered so far, so a caller cannot take a truncated file for
    // a whole one. An empty file is different: it yields an empty string, not nullopt.
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    bytes.append(buffer.data(), static_cast<size_t>(count));
  }
  return bytes;
}

// The file is reopened for each part and written at its end, so parts must arrive in order. A
// write that takes fewer bytes than asked counts as a failure.
bool AppendBytes(const std::string& osPath, const uint8_t* data, size_t size) {
  platform::FileHandle file;
  if (!file.Open(osPath, platform::FileOpen::Write) || file.Seek(0, 2) < 0) return false;
  return file.Write(data, static_cast<int64_t>(size)) == static_cast<int64_t>(size);
}

bool CreateEmpty(const std::string& osPath) {
  platform::FileHandle file;
  return file.Open(osPath, platform::FileOpen::Create);
}

// The size must be exactly 16 bytes, because ToDigest copies that many without a check of its own.
const TCell* DigestCell(const TObjMaker& reply, uint32_t field, const std::string& name) {
  const TCell* cell = reply.FindCell(field);
  if (!cell || GetCellType(cell) != CELL_NONE || GetCellDataSize(cell) != 16) RaiseKxErrorFmt(kServerAnswerDiffers, {name});
  return cell;
}

int32_t IntField(const TObjMaker& reply, uint32_t field, const std::string& name) {
  const TCell* cell = reply.FindCell(field);
  if (!cell || GetCellType(cell) != CELL_INT || GetCellDataSize(cell) != 4) RaiseKxErrorFmt(kServerAnswerDiffers, {name});
  const int32_t value = ReadIntCell(cell);
  // A negative size would end Fetch's loop before its first part and leave an empty file.
  if (value < 0) RaiseKxErrorFmt(kServerAnswerDiffers, {name});
  return value;
}

TMD5Digest ToDigest(const TCell* cell) {
  TMD5Digest digest{};
  std::copy_n(GetCellData(cell), digest.size(), digest.begin());
  return digest;
}

}  // namespace

bool IsMappedByThisProcess(const std::string& osPath) {
  std::error_code error;
  // The kernel lists resolved paths, so symbolic links and relative parts are resolved before
  // comparing.
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(osPath, error);
  if (error) return false;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // address perms offset device inode path: the path starts at the first "/" after the inode.
    const size_t slash = line.find('/');
    // Anonymous mappings and names such as "[heap]" hold no slash and belong to no file.
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    static constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) continue;  // an older file of that name, not the one there now
    if (path == wanted.string()) return true;
  }
  return false;
}

// ---- TFileUpdaterHost ----

bool TFileUpdaterHost::Ask(std::string_view caption, std::string_view text) { return LoginMessages().Ask(caption, text); }

void TFileUpdaterHost::Inform(std::string_view caption, std::string_view text, int32_t autoCloseMs) {
  ShowInfoBox(caption, text, autoCloseMs);
}

void TFileUpdaterHost::Notice(std::string_view text) { ShowInfoNotice(text, kUpdaterCaption); }

// ---- TFileUpdater ----

TFileUpdater::TFileUpdater(TFileUpdaterHost& host, std::string workFolder)
    : XDeltaPath(kUpdateDefaultXDelta), InUse(IsMappedByThisProcess), host_(host), work_(std::move(workFolder)) {}

std::string TFileUpdater::Target(std::string_view name) const { return JoinPath(work_, name); }

// The digest in the name keeps the temporary files of different versions apart. NeedsWork searches
// for the very name that DownloadFile creates, so both must go through here.
std::string TFileUpdater::TempName(std::string_view name, const TMD5Digest& digest) const {
  return Target(name) + Format(".%s.tmp", {DigestToHex(digest)});
}

std::unique_ptr<TObjMaker> TFileUpdater::CallRecord(int32_t command, const TTransportArgs& args) {
  PCell cell = host_.Call(command, args);
  // A null reply becomes an empty record, so callers handle it like a reply that lacks the fields
  // they look for.
  if (!cell) return std::make_unique<TObjMaker>();
  return std::make_unique<TObjMaker>(cell, true);
}

bool TFileUpdater::ReadLocalList(TFileList& local) const {
  local.Clear();
  const std::optional<std::string> text = ReadWhole(platform::ToOsPath(JoinPath(work_, kLocalListFile)));
  if (!text) return false;
  // Every line must be an entry of a name inside the folder; anything else is damage.
  TRegExpr pattern(kFileListLinePattern);
  size_t start = 0;
  int32_t lines = 0;
  while (start < text->size()) {
    size_t end = text->find_first_of("\r\n", start);
    if (end == std::string::npos) end = text->size();
    const std::string_view line = std::string_view(*text).substr(start, end - start);
    // A CR LF pair counts as one line end. For "a\r\nb" the first end is 1 and the next start 3;
    // then the end is 4, the text's size, and start becomes 5, which stops the loop.
    start = end + (text->compare(end, 2, "\r\n") == 0 ? 2 : 1);
    // Blank lines are not counted, so that lines can be compared with the number of loaded entries
    // below.
    if (line.empty()) continue;
    ++lines;
    if (!pattern.Exec(line) || !IsSafeUpdateName(pattern.Match(1))) {
      local.Clear();
      return false;
    }
  }
  local.LoadFromTextContent(*text);
  // A differing count means the list's own parser understood the text differently from the check
  // above, so the record is dropped as damaged.
  if (local.GetCount() != lines) {
    local.Clear();
    return false;
  }
  return true;
}

void TFileUpdater::BuildLocalList(const std::vector<TUpdateEntry>& entries, TFileList& local) const {
  for (const TUpdateEntry& entry : entries) {
    const std::string target = Target(entry.Name);
    // A file absent from disk gets no entry, which makes NeedsWork choose it for download.
    if (!FileExists(target)) continue;
    try {
      std::unique_ptr<TFileInfo> info = TFileInfo::CreateForFile(target);
      // The file was opened by its full path, but the record is searched by the name used in the
      // server's list.
      info->Name = entry.Name;
      local.Add(std::move(info));
    } catch (const std::exception&) {
      break;  // the first file that cannot be read ends the building
    }
  }
}

bool TFileUpdater::NeedsWork(const TUpdateEntry& entry, const TFileList& local) const {
  const TFileInfo* known = local.Find(entry.Name);
  // This comes before the Init test, so an unrecorded Init file is selected too; DownloadFile then
  // leaves it alone if it already exists on disk.
  if (!known) return true;
  if (entry.Init) return false;  // an Init file the record knows is never updated
  if (known->Size != entry.Size || known->MD5 != entry.MD5) return true;
  // A replacement left to the updater that did not happen leaves its temporary file beside the target.
  return FileExists(TempName(entry.Name, entry.MD5));
}

void TFileUpdater::WriteLocalList(const TFileList& local) const {
  const std::string path = JoinPath(work_, kLocalListFile);
  if (const int error = platform::WriteWholeFileAtomic(platform::ToOsPath(path), local.MakeText()))
    RaiseKxErrorFmt(kFileNotReplaced, {path, platform::OsErrorText(error)});
}

// The order is fixed: the signature is checked before anything is compared, and the user is asked
// before the first download or write. The method sets terminate but never clears it, so the caller
// must initialise it.
bool TFileUpdater::UpdateFiles(bool& terminate) {
  replacements_.clear();
  if (!PublicKey) {
    // Static because each login makes a new TFileUpdater: the notice must show once per process,
    // while the log line is written every time.
    static bool told = false;
    UpdaterLog().Write(kNoPublicKey);
    if (!told) host_.Notice(kNoPublicKey);
    told = true;
    return true;
  }
  std::unique_ptr<TObjMaker> reply = CallRecord(kUpdateCmdList, {});
  const TCell* listCell = reply->FindCell(kUpdateReplyList);
  if (!listCell) return true;
  // Names, sizes and digests below come from this list. Later replies are compared with it and
  // stop the update when they differ.
  const std::vector<TUpdateEntry> entries =
      ReadSignedUpdateList(listCell, reply->FindCell(kUpdateReplySignature), *PublicKey);
  if (entries.empty()) return true;

  TFileList local;
  // With a readable record the files on disk are not examined here; they are read only when the
  // record has to be rebuilt.
  if (!ReadLocalList(local)) BuildLocalList(entries, local);
  // The pointers refer into entries, which is const and outlives them, so they stay valid through
  // the downloads.
  std::vector<const TUpdateEntry*> work;
  for (const TUpdateEntry& entry : entries)
    if (NeedsWork(entry, local)) work.push_back(&entry);
  if (work.empty()) return true;

  const auto count = static_cast<int32_t>(work.size());
  if (!host_.Ask(kUpdateQuestionCaption, Format(kUpdateQuestionText, {count}))) return false;
  // The entries before this run: what "files.lst" keeps for files the updater does not get to replace.
  std::vector<std::unique_ptr<TFileInfo>> before;
  // Copies are needed because DownloadFile overwrites the entries in local. A file without an
  // earlier entry gets no copy, which matters if the updater fails to start.
  for (const TUpdateEntry* entry : work)
    if (const TFileInfo* known = local.Find(entry->Name)) before.push_back(std::make_unique<TFileInfo>(*known));

  // Held in an optional so that the progress display can be ended before the restart box appears.
  std::optional<TLongJob> job(std::in_place, kUpdateJobID, kUpdaterCaption, 0, 0, count);
  int32_t done = 0;
  for (const TUpdateEntry* entry : work) {
    const TFileInfo* known = local.Find(entry->Name);
    // A null digest tells DownloadFile that no earlier version is recorded, which rules out a
    // delta.
    DownloadFile(*entry, known ? known->MD5 : TMD5Digest{}, local);
    job->SetProgress(++done, "");
  }

  // The final record is built from the server's list, not from local, so names the server no
  // longer lists drop out of it. Their files on disk are not touched.
  TFileList result;
  for (const TUpdateEntry& entry : entries)
    result.Add(std::make_unique<TFileInfo>(entry.Name, entry.MD5, entry.Size, false));
  if (!replacements_.empty()) {
    terminate = true;
    job.reset();
    host_.Inform(kRestartCaption, kRestartText, kRestartBoxMs);
    // The updater waits for this process to end, so the record written afterwards is in place
    // before it replaces anything.
    const std::string failure = host_.StartUpdater(replacements_);
    if (!failure.empty()) {
      const std::string text = Format(kUpdaterNotStarted, {failure});
      UpdaterLog().Write(text);
      host_.Notice(text);
      // The files stay as they were: the record keeps their previous entries, the temporary files go.
      for (const TUpdateReplacement& replacement : replacements_) {
        DeleteFile(replacement.TempFile);
        for (int32_t i = 0; i < result.GetCount(); ++i) {
          TFileInfo& item = result.GetItem(i);
          // A replacement carries full paths and no list name, so the entry is found by building
          // its target path again.
          if (Target(item.Name) != replacement.Target) continue;
          const auto old = std::find_if(before.begin(), before.end(), [&](const auto& b) { return b->Name == item.Name; });
          if (old != before.end()) {
            // If the old size was 100 and the new one is 120, the record returns to 100, and at
            // the next login NeedsWork sees the difference and offers the file again.
            item = **old;
          } else {
            item.Size = -1;  // dropped below
          }
        }
      }
      // Entries marked -1 are left out, so the next login finds them unrecorded and downloads them
      // again.
      TFileList kept;
      for (int32_t i = 0; i < result.GetCount(); ++i)
        if (result.GetItem(i).Size >= 0) kept.Add(std::make_unique<TFileInfo>(result.GetItem(i)));
      WriteLocalList(kept);
      return true;
    }
  }
  // Files handed to the updater are already recorded as new here. If their replacement does not
  // happen, the temporary file left behind makes NeedsWork select them again.
  WriteLocalList(result);
  return true;
}

// The file must exist and be empty on entry, since parts are appended rather than written at their
// offset. A size of zero requests nothing and leaves it empty.
void TFileUpdater::Fetch(const TUpdateEntry& entry, const std::string& file, bool delta, const TMD5Digest& serverDigest,
                         const TMD5Digest& expected, int32_t size) {
  TLongJob job(kDownloadJobID, entry.Name, 0, kDownloadJobFlags, size);
  UpdaterLog().WriteFmt(kDownloadLogLine, {entry.Name});
  const std::string osFile = platform::ToOsPath(file);
  int32_t offset = 0;
  while (offset < size) {
    // For a size of 25000 the requests are 10240 bytes at 0, 10240 at 10240 and 4520 at 20480.
    const int32_t length = std::min(size - offset, kDownloadPart);
    // The delta command also names the present version's digest, because a delta fits just one
    // pair of old and new contents.
    std::unique_ptr<TObjMaker> part =
        delta ? CallRecord(kUpdateCmdDeltaPart, {entry.Name, MakeDigestField(serverDigest), MakeDigestField(expected), offset, length})
              : CallRecord(kUpdateCmdPart, {entry.Name, MakeDigestField(serverDigest), offset, length});
    const TCell* bytes = part->FindCell(1);
    // A part answered empty, short or long would leave the offset where it was or the file wrong.
    if (!bytes || GetCellDataSize(bytes) != static_cast<uint32_t>(length)) RaiseKxErrorFmt(kShortPart, {entry.Name});
    if (!AppendBytes(osFile, GetCellData(bytes), static_cast<size_t>(length)))
      RaiseKxErrorFmt(kFileNotReplaced, {file, platform::LastOsErrorText()});
    offset += length;
    job.SetProgress(offset, "");
  }
}

// Runs in stages: agree on digest and size with the server, choose delta or whole file, fetch,
// check, then install or queue. The target is not changed before the check has passed, and local
// is updated only after the last stage.
void TFileUpdater::DownloadFile(const TUpdateEntry& entry, const TMD5Digest& expected, TFileList& local) {
  const std::string target = Target(entry.Name);
  const std::string osTarget = platform::ToOsPath(target);
  // An existing Init file may hold local changes, so it is kept whatever its content.
  if (entry.Init && FileExists(target)) return;

  std::unique_ptr<TObjMaker> info = CallRecord(kUpdateCmdInfo, {entry.Name, MakeDigestField(expected)});
  const TMD5Digest serverDigest = ToDigest(DigestCell(*info, 1, entry.Name));
  // The server must offer what its signed list says.
  if (serverDigest != entry.MD5) RaiseKxErrorFmt(kServerAnswerDiffers, {entry.Name});
  const TCell* deltaFlag = info->FindCell(2);
  int32_t size = IntField(*info, 3, entry.Name);
  if (size != entry.Size) RaiseKxErrorFmt(kServerAnswerDiffers, {entry.Name});

  bool delta = false;
  // All conditions must hold, else the whole file is fetched. The MD5 comes last because it reads
  // the entire target; it must match since the delta is applied to exactly those bytes.
  if (deltaFlag && GetCellType(deltaFlag) == CELL_BOOL && ReadBoolCell(deltaFlag, false) && FileExists(XDeltaPath) &&
      !IsNullDigest(expected) && FileExists(target) && MD5OfFile(target) == expected) {
    std::unique_ptr<TObjMaker> deltaInfo = CallRecord(kUpdateCmdDeltaInfo, {entry.Name, MakeDigestField(expected)});
    if (ToDigest(DigestCell(*deltaInfo, 1, entry.Name)) != entry.MD5) RaiseKxErrorFmt(kServerAnswerDiffers, {entry.Name});
    // From here size is the length of the delta. The finished file is still checked against
    // entry.Size.
    size = IntField(*deltaInfo, 2, entry.Name);
    delta = true;
  }

  const std::string temp = TempName(entry.Name, serverDigest);
  const std::string deltaFile = target + Format(".%s.delta", {DigestToHex(serverDigest)});
  // A listed name may include subfolders that do not exist yet.
  ForceDirectories(ExtractFilePath(temp));
  DeleteFile(temp);
  // In the delta case only the delta file is created here; the temporary file is the output of
  // xdelta3.
  if (!CreateEmpty(platform::ToOsPath(delta ? deltaFile : temp)))
    RaiseKxErrorFmt(kFileNotReplaced, {target, platform::LastOsErrorText()});
  try {
    Fetch(entry, delta ? deltaFile : temp, delta, serverDigest, expected, size);
    if (delta) {
      TFileExecuter run;
      run.FileName = XDeltaPath;
      // Parameters reach the program as given: OS paths (Windows-1251 here, converted on the way out).
      const auto os = [](const std::string& path) { return platform::Utf8ToCp1251(platform::ToOsPath(path)); };
      // For xdelta3, -d decodes, -f overwrites an existing output and -s names the source; the
      // delta and the output follow.
      run.Parameters = {"-d", "-f", "-s", os(target), os(deltaFile), os(temp)};
      // Waiting is required, because the temporary file is read right after the run.
      run.Options = TFileExecuter::feHidden | TFileExecuter::feWait;
      run.RunChecked();
      DeleteFile(deltaFile);
    }
  } catch (...) {
    DeleteFile(deltaFile);
    // A partial temporary file must not stay, since NeedsWork would take it for a replacement
    // still to be made.
    DeleteFile(temp);
    throw;
  }

  // Only a file of the signed size and SHA-256 is used; the bytes checked are the bytes written.
  const std::optional<std::string> bytes = ReadWhole(platform::ToOsPath(temp));
  if (!bytes || bytes->size() != static_cast<size_t>(entry.Size) || Sha256OfBytes(*bytes) != entry.Sha256) {
    DeleteFile(temp);
    UpdaterLog().WriteFmt(kFileCheckFailed, {entry.Name});
    RaiseKxErrorFmt(kFileCheckFailed, {entry.Name});
  }

  // A target that does not exist cannot be mapped and is written directly. In the queued case the
  // temporary file stays, because the updater takes its content from there.
  if (FileExists(target) && InUse && InUse(osTarget)) {
    replacements_.push_back(TUpdateReplacement{temp, target, entry.Sha256});
  } else {
    if (const int error = platform::WriteWholeFileAtomic(osTarget, *bytes)) {
      DeleteFile(temp);
      RaiseKxErrorFmt(kFileNotReplaced, {entry.Name, platform::OsErrorText(error)});
    }
    DeleteFile(temp);
  }

  TFileInfo* record = IsNullDigest(expected) ? nullptr : local.Find(entry.Name);
  // UpdateFiles passes a null digest when the record had no entry, so a new one is added without a
  // search.
  if (!record) record = &local.Add(std::make_unique<TFileInfo>(entry.Name, entry.MD5, entry.Size, false));
  record->Size = entry.Size;
  record->MD5 = entry.MD5;
  // Saving after each file keeps finished work: if the third of five downloads fails, the first
  // two are not fetched again.
  WriteLocalList(local);
}

// ---- the updater program ----

std::string StartUpdaterProgram(const std::string& updater, const std::string& program, const std::string& log,
                                const std::string& folder, const std::vector<TUpdateReplacement>& replacements) {
  // The arguments are the log, the program and then three per replacement, so two replacements
  // give eight. The updater depends on this order.
  std::vector<std::string> args{log, program};
  for (const TUpdateReplacement& replacement : replacements) {
    args.push_back(platform::ToOsPath(replacement.TempFile));
    args.push_back(platform::ToOsPath(replacement.Target));
    args.push_back(Sha256ToHex(replacement.Sha256));
  }
  // Kept until this process ends: the end of its input tells the updater that we have gone.
  static std::vector<std::unique_ptr<platform::ChildProcess>> started;
  auto child = std::make_unique<platform::ChildProcess>();
  platform::ProcessOptions options;
  options.workFolder = folder;
  options.pipeStdin = true;
  options.quiet = true;
  options.detached = true;
  if (!child->Start(updater, args, options)) return platform::LastOsErrorText() + ": " + platform::Utf8ToCp1251(updater);
  // Only a started child is kept; one that failed to start is destroyed on return.
  started.push_back(std::move(child));
  return {};
}

// ---- TFileUpdaterPlugin ----

class TFileUpdaterPlugin::THost : public TFileUpdaterHost {
 public:
  explicit THost(TFileUpdaterPlugin& plugin) : plugin_(plugin) {}
  PCell Call(int32_t command, const TTransportArgs& args) override {
    // The transport's reply is a route into its message: its fields are copied into a record of our own.
    TObjMaker& reply = plugin_.Connection()->Call(command, args);
    TObjMaker record;
    const uint32_t count = reply.GetFieldCount(0);
    // Fields count from 1, so the last number is included. Each keeps its number in the copy,
    // because the updater looks fields up by number.
    for (uint32_t field = 1; field <= count; ++field) reply.CopyTo(field, record, field);
    return record.ExtractObject(true);
  }
  std::string StartUpdater(const std::vector<TUpdateReplacement>& replacements) override {
    const std::string program = platform::ProgramFilePath();
    const std::string updater = std::filesystem::path(program).parent_path() / std::string(kUpdaterProgram);
    const std::string folder = platform::ToOsPath(platform::WorkingFolder());
    return StartUpdaterProgram(updater, program, folder + "/" + std::string(kUpdaterLogFile), folder, replacements);
  }

 private:
  TFileUpdaterPlugin& plugin_;
};

TFileUpdaterPlugin::TFileUpdaterPlugin(platform::TComponent* owner) : TCoreNetworkClientPlugin(owner) {
  ownName_ = std::string(kUpdateClientEndpoint);
  remoteName_ = std::string(kUpdateServerEndpoint);
  Caption = std::string(kUpdaterCaption);
  Description = std::string(kUpdaterHint);
  Group = std::string(kUpdaterGroup);
}

// Defined here because destroying host_ needs the complete THost, which the header only declares.
TFileUpdaterPlugin::~TFileUpdaterPlugin() = default;

void TFileUpdaterPlugin::AfterConstruction() {
  TCoreNetworkClientPlugin::AfterConstruction();
  // The host must exist before the signal is connected, since the handler dereferences it.
  host_ = std::make_unique<THost>(*this);
  TClientApplication* application = GetClientApplication();
  // Without a client application or a login plugin nothing is connected, and no update runs.
  if (!application) return;
  auto* login = dynamic_cast<TAppLoginPlugin*>(application->FindPluginByBase(TAppLoginPlugin::StaticClass()));
  if (login && login->OnLoggedIn())
    Connections()->Connect(login->OnLoggedIn(), SignalMethod<&TFileUpdaterPlugin::UpdateFiles>(this));
}

void TFileUpdaterPlugin::UpdateFiles(platform::TComponent*, void* parameter) {
  // Stands in for the flag when the signal passes no parameter, so UpdateFiles can write to it
  // either way.
  bool ignored = false;
  bool& terminate = parameter ? *static_cast<bool*>(parameter) : ignored;
  TFileUpdater updater(*host_, platform::WorkingFolder());
  updater.PublicKey = ParseUpdatePublicKey(GetConfigValue("FileUpdater", "PublicKey").GetString(""));
  updater.XDeltaPath = GetConfigValue("FileUpdater", "XDelta").GetString(kUpdateDefaultXDelta);
  if (!updater.UpdateFiles(terminate)) throw EAbort();
}

void RegisterFileUpdaterPlugin() {
  TClassList& registry = PluginClasses();
  if (!registry.FindClassOrNil(TFileUpdaterPlugin::StaticClass().Name())) registry.Register<TFileUpdaterPlugin>();
}

}  // namespace kx
