/*
 * Serves a personal store by passing the work to one TSimpleService; the states, accesses and
 * journal cursor here are thin adapters over what it offers. The constructor makes that service,
 * but its file paths are set in Start, which then starts it, makes the automatic backups and marks
 * this service started. Replay walks a second journal with NextReexecRecord, passing over what the
 * main journal already holds, and ends by renaming that journal's file so that the next start does
 * not replay it again.
 */
#include "storage/personal_service.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "foundation/file_services.h"
#include "foundation/format.h"
#include "platform/dir.h"
#include "platform/file_io.h"
#include "storage/custom_store.h"
#include "storage/unitary_files.h"
#include "values/date_engine.h"

namespace kx {

using simple_service::TSimpleService;
using simple_service::TSimpleServiceParams;

namespace {

constexpr std::string_view kPartSuffix = ".part";

std::string TwoDigits(int v) { return Format("%.2d", {v}); }

std::string DateName(const TEventRec& e) {
  return Format("%s_%s_%s", {Format("%.4d", {int(e.Date.Century) * 100 + e.Date.Year}), TwoDigits(e.Date.Month),
                             TwoDigits(e.Date.Day)});
}

// With a four-digit year this gives the 20 characters BackupNameMoment expects: 10 for the date, 2
// underscores and 8 for the time, as in "2024_03_05__07_08_09".
std::string DateTimeName(const TEventRec& e) {
  return DateName(e) + "__" + TwoDigits(e.Time.Hour) + "_" + TwoDigits(e.Time.Minute) + "_" + TwoDigits(e.Time.Second);
}

// The moment a backup folder's name spells: "yyyy_mm_dd" (00:00:00) or "yyyy_mm_dd__hh_nn_ss"; false
// for other names.
bool BackupNameMoment(const std::string& name, std::tuple<int, int, int, int, int, int>& moment) {
  auto digits = [&](size_t at, size_t n, int& v) {
    v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (name[i] < '0' || name[i] > '9') return false;
      v = v * 10 + (name[i] - '0');
    }
    return true;
  };
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (name.size() != 10 && name.size() != 20) return false;
  if (name[4] != '_' || name[7] != '_' || !digits(0, 4, y) || !digits(5, 2, mo) || !digits(8, 2, d)) return false;
  if (name.size() == 20 && (name[10] != '_' || name[11] != '_' || name[14] != '_' || name[17] != '_' ||
                            !digits(12, 2, h) || !digits(15, 2, mi) || !digits(18, 2, s)))
    return false;
  // Written only on success. Tuples compare field by field, so a plain day name counts as midnight
  // and comes before a later time of that day; digits and separators are checked, ranges are not.
  moment = {y, mo, d, h, mi, s};
  return true;
}

// A copy of the journal's record after `id` (the first record for 0); null at the end.
PObject NextRecordOf(TUnitaryTransactStore& journal, uint32_t id) {
  if (!journal.NextRecord(id)) return nullptr;
  return CompactObjectCopy(journal.CurrentRecord());
}

std::vector<platform::DirEntry> ListEntries(const std::string& folder) {
  std::vector<platform::DirEntry> entries;
  platform::ListFolder(platform::ToOsPath(folder), entries);
  return entries;
}

}  // namespace

// ---- Accesses and states ----

void TPOSObjAccess::Release() {
  if (!inner_) return;
  simple_service::TObjAccess* inner = inner_;
  // Cleared before Close, so a second Release, even one made during Close, does nothing.
  inner_ = nullptr;
  inner->Close();
}

TPOSReadState::TPOSReadState(TPersonalObjectService& service) : TReadState2(service) {
  inner_ = std::make_unique<simple_service::TReadState>(service.Simple());
}
// The inner state knows the next identifier to give out; LastUsedID turns it into the last one
// used, with the flag telling lists (false) from objects (true).
uint32_t TPOSReadState::GetLastListID() { return LastUsedID(false, inner_->GetNextIDL()); }
uint32_t TPOSReadState::GetLastObjectID() { return LastUsedID(true, inner_->GetNextIDO()); }
std::unique_ptr<TObjAccess2> TPOSReadState::ObjGet(uint32_t id) {
  return std::make_unique<TPOSObjAccess>(inner_->GetObj(id));
}
bool TPOSReadState::ObjRebind(TObjAccess2& access, uint32_t id) {
  // Only this service's own accesses move (told by their exact class: no cast across the hierarchy).
  if (typeid(access) != typeid(TPOSObjAccess)) return false;
  auto& own = static_cast<TPOSObjAccess&>(access);
  return own.Inner() && inner_->Rebind(*own.Inner(), id);
}
bool TPOSReadState::ObjExists(uint32_t) { RaiseKxError(kNotImplementedText); }

namespace {
// Finds the adapter behind a nested state's parent. A write state needs a write parent and a temp
// state a temp parent; another kind raises before the nested state is built, as this runs in the
// constructors' base initialisers.
template <class TAdapter>
TAdapter& ParentAdapter(TState2& parent) {
  auto* p = dynamic_cast<TAdapter*>(&parent);
  if (!p) RaiseKxError(simple_service::kCarrierClassMismatch);
  return *p;
}
}  // namespace

TPOSWriteState::TPOSWriteState(TPersonalObjectService&, TState2& parent)
    : TPOSWriteAdapter(parent, ParentAdapter<TPOSWriteState>(parent).Inner()) {}

TPOSTempState::TPOSTempState(TPersonalObjectService&, TState2& parent)
    : TPOSWriteAdapter(parent, ParentAdapter<TPOSTempState>(parent).Inner()) {}

// ---- The service ----

TPersonalObjectService::TPersonalObjectService(std::unique_ptr<TObjServParams> params)
    : TCustomObjService(std::move(params)) {
  // The store kind and switches are fixed here, any non-zero number counting as on. The paths
  // follow in Start.
  TSimpleServiceParams p;
  p.StoreKind = Params().SimpleStoreKind;
  p.ClearTrans = Params().ClearTransactions != 0;
  p.CanMultiCut = Params().MultiCutAllowed != 0;
  simple_ = std::make_unique<TSimpleService>(p);
}

TPersonalObjectService::~TPersonalObjectService() = default;

std::string TPersonalObjectService::SdbFolder() { return JoinPath(GetStartDir(), "sdb"); }

std::string TPersonalObjectService::BackupRoot() const {
  if (!Params().BackupFolder.empty()) return ExpandFromStartDir(Params().BackupFolder);
  return JoinPath(SdbFolder(), "BackUp");
}

int32_t TPersonalObjectService::WriteTransaction(uint32_t transactionId, PObject record, TJournalFlush flush) {
  // NoFlush becomes true, any other flush value false. The result 0 carries no news: a failure can
  // reach the caller only as an exception.
  simple_->AppendTransaction(transactionId, record, flush == TJournalFlush::NoFlush);
  return 0;
}

int32_t TPersonalObjectService::Transact_TructFrom(uint32_t transactionId) {
  simple_->Journal().TruncateAfter(transactionId);
  return 0;
}

void TPersonalObjectService::MakeArchive(std::string_view folder, std::string_view) {
  simple_->Store().CopyTo(std::string(folder));
  simple_->Journal().CopyTo(std::string(folder));
}

// The order matters: paths, then their folders, then the inner start that uses them, then backups
// and readme. An exception up to the backups leaves the service not marked started, while
// WriteReadme logs its own.
void TPersonalObjectService::Start() {
  const std::string sdb = SdbFolder();
  SetName(JoinPath(JoinPath(sdb, "BackUp"), "BeforReexec"));
  simple_->DataPath = JoinPath(sdb, "SDataStore") + ".kxb";
  simple_->JournalPath = Params().TransactionsFile.empty() ? JoinPath(sdb, "STransactStore") + ".kxt"
                                                           : ExpandFromStartDir(Params().TransactionsFile);
  ForceDirectories(ExtractFilePath(simple_->DataPath));
  ForceDirectories(ExtractFilePath(simple_->JournalPath));
  const std::string reexecFolder = JoinPath(sdb, "Reexec");
  ForceDirectories(reexecFolder);
  simple_->ReexecPath = JoinPath(reexecFolder, "STransactStore.kxt");
  simple_->Start();
  MakeAutoBackups();
  WriteReadme();
  SetStarted(true);
}

void TPersonalObjectService::WriteReadme() {
  try {
    // Built piece by piece from named constants: clang 14 crashes on a long sum of such literals.
    static constexpr std::string_view kLine1 = "Описание каталогов файлов."_cp;
    static constexpr std::string_view kLine2 = "- [ ] - В текщей директории хранятся текущие файл данных и транзакций"_cp;
    static constexpr std::string_view kLine3 = "- [BackUp] - данные для отката"_cp;
    static constexpr std::string_view kLine4Tail =
        "] - журнал транзакций для переисполнения. Если он есть, то переисполнение начинается автоматически."_cp;
    std::string text;
    text.append(kLine1).append("\r\n").append(kLine2).append("\r\n").append(kLine3).append("\r\n- [");
    text.append(simple_->ReexecPath).append(kLine4Tail).append("\r\n");
    const std::string name = JoinPath(SdbFolder(), "Readme.txt");
    // Rewritten only when it differs: every start would otherwise pay for a synced replacement.
    bool same = FileExists(name) && GetFileSize64(name) == int64_t(text.size());
    if (same) {
      TMemoryStream current;
      current.LoadFromFile(name);
      same = current.View() == text;
    }
    if (!same) WriteWholeFile(name, text);
  } catch (const std::exception& e) {
    log_.Write(std::string("Readme.txt: ") + e.what());
  }
}

void TPersonalObjectService::MakeBackup(const std::string& folder) {
  // Copied beside its name first, so that a crash never leaves a half backup under a proper name.
  const std::string part = folder + std::string(kPartSuffix);
  // Left by an earlier copy that was cut short; starting empty keeps its files out of this backup.
  if (DirectoryExists(part)) RemoveDirEx(part);
  ForceDirectories(part);
  MakeArchive(part, kAutoArchiveCaption);
  if (DirectoryExists(folder)) RemoveDirEx(folder);  // a second start within the same second
  // The rename is the step that makes the backup count: under its part name, MakeAutoBackups would
  // clear the folder away as a leftover at a later start.
  if (!platform::RenamePath(platform::ToOsPath(part), platform::ToOsPath(folder))) RaiseKxError(kCopyFailed);
}

void TPersonalObjectService::MakeAutoBackups() {
  if (Params().ArchiveDepth <= 0) return;
  const std::string root = BackupRoot();
  const std::string weeks = JoinPath(root, "1_by_weeks"), days = JoinPath(root, "2_by_days"),
                    starts = JoinPath(root, "3_by_start");
  for (const std::string& f : {weeks, days, starts}) {
    ForceDirectories(f);
    for (const platform::DirEntry& e : ListEntries(f))
      if (e.name.size() > kPartSuffix.size() && e.name.ends_with(kPartSuffix)) RemoveFileOrDir(JoinPath(f, e.name));
  }
  // A file that has not changed since the backups before (the newest of each kind, and those this start
  // made already) is linked to their copy rather than copied again: backups of an unchanged store take
  // no room, and the week's, the day's and the start's backups of one start share their files.
  std::vector<std::string> linkFrom;
  // Takes the newest backup by the moment in its name, not by listing order, and passes over names
  // that spell none. The loop order puts the start backup first in linkFrom.
  for (const std::string& f : {starts, days, weeks}) {
    std::string newest;
    std::tuple<int, int, int, int, int, int> best{}, moment;
    for (const platform::DirEntry& e : ListEntries(f))
      if (BackupNameMoment(e.name, moment) && (newest.empty() || moment > best)) {
        newest = e.name;
        best = moment;
      }
    if (!newest.empty()) linkFrom.push_back(JoinPath(f, newest));
  }
  // The link scope closes before linkFrom changes. A folder joins the list after MakeBackup has
  // renamed it, so a failed one is not offered as a source.
  auto backup = [&](const std::string& folder) {
    {
      TCopyLinkScope links(linkFrom);
      MakeBackup(folder);
    }
    linkFrom.insert(linkFrom.begin(), folder);
  };
  const TEventRec now = CurrentEvent();
  const int32_t day = PackedDateToDayNumber(now.Date) + 1;
  // Rounds down to the first day of a seven-day run. Example: day numbers 13 to 19 become 14 to 20
  // in `day`, and all give 14 - 1 = 13, so those days share one weekly folder.
  const TEventRec sunday{DayNumberToPackedDate((day / 7) * 7 - 1), {}};
  const std::string weekFolder = JoinPath(weeks, DateName(sunday));
  if (!DirectoryExists(weekFolder)) backup(weekFolder);
  const std::string dayFolder = JoinPath(days, DateName(now));
  if (!DirectoryExists(dayFolder)) backup(dayFolder);
  Prune(days, "- траблы с удалением старого BackUp за день"_cp);
  if (!DirectoryExists(JoinPath(starts, DateName(now)))) backup(JoinPath(starts, DateTimeName(now)));
  Prune(starts, "- траблы с удалением старого BackUp за запуск"_cp);
}

// Deletes the earliest backups until at most 7 entries remain. Every entry counts towards the 7,
// but one whose name spells no moment is not deleted. The folder is listed again after each
// removal, so the loop goes by what is really there.
void TPersonalObjectService::Prune(const std::string& folder, std::string_view troubleLine) {
  int deleted = 0;
  for (std::vector<platform::DirEntry> entries = ListEntries(folder); entries.size() > 7; entries = ListEntries(folder)) {
    const platform::DirEntry* earliest = nullptr;
    std::tuple<int, int, int, int, int, int> best{}, moment;
    for (const platform::DirEntry& e : entries) {
      if (!BackupNameMoment(e.name, moment)) continue;
      if (!earliest || moment < best) {
        earliest = &e;
        best = moment;
      }
    }
    // Only names that spell no moment are left, and no removal here could bring the count down.
    if (!earliest) return;
    // Bounds the loop when removals have no effect. Example: 108 entries take 101 removals and end
    // quietly; with 109 the trouble line is logged and 8 stay.
    if (deleted == 101) {
      log_.Write(troubleLine);
      return;
    }
    RemoveFileOrDir(JoinPath(folder, earliest->name));
    ++deleted;
  }
}

void TPersonalObjectService::Stop(TServiceStop) {
  simple_->Shutdown();
  SetStarted(false);
}

std::unique_ptr<TReadState2> TPersonalObjectService::OpenReadState() { return std::make_unique<TPOSReadState>(*this); }
std::unique_ptr<TWriteState2> TPersonalObjectService::OpenWriteState() { return std::make_unique<TPOSWriteState>(*this); }
std::unique_ptr<TTempState2> TPersonalObjectService::OpenTempState() { return std::make_unique<TPOSTempState>(*this); }
std::unique_ptr<TWriteState2> TPersonalObjectService::OpenNestedWriteState(TState2& parent) {
  return std::make_unique<TPOSWriteState>(*this, parent);
}
std::unique_ptr<TTempState2> TPersonalObjectService::OpenNestedTempState(TState2& parent) {
  return std::make_unique<TPOSTempState>(*this, parent);
}

uint32_t TPersonalObjectService::GetReexecLastID() {
  return simple_->ReexecJournal() ? simple_->ReexecJournal()->LastID() : 0;
}
uint32_t TPersonalObjectService::GetReexecFirstID() {
  // The first record the replay applies: the one after the journal's last (a crashed replay's source
  // may begin with records the journal already holds, which are passed over).
  if (!simple_->ReexecJournal()) return 0;
  const uint32_t done = simple_->Journal().LastID();
  // Example: a source that begins at 5 with a journal ending at 7 gives 8. At UINT32_MAX the plus
  // one is left out, since it would wrap to 0.
  return std::max(simple_->ReexecJournal()->FirstID(), done == UINT32_MAX ? done : done + 1);
}

// Example: with source records 5 to 8 and a journal ending at 7, one call steps through 5, 6 and 7
// and returns true on 8.
bool TPersonalObjectService::NextReexecRecord() {
  if (!simple_->ReexecJournal()) return false;
  // Records a crashed replay already journalled are passed over.
  const uint32_t done = simple_->Journal().LastID();
  for (;;) {
    const uint32_t after = GetReexecRecordID();
    PObject next = nullptr;
    try {
      // An unreadable record raises instead of returning false: false would look like the end of
      // the source, and the file could then be retired with records still unapplied.
      next = NextRecordOf(*simple_->ReexecJournal(), after);
    } catch (const std::exception& e) {
      // A record cut short or with a forged length: the file and the place are named.
      RaiseKxErrorFmt(kReexecRecordUnreadable, {simple_->ReexecPath, int64_t(after), std::string(e.what())});
    }
    if (!next) return false;
    // This also moves GetReexecRecordID on, which the next round starts from; without it the loop
    // would find the same record again.
    SetReexecRecord(next);
    if (GetReexecRecordID() > done) return true;
  }
}

std::unique_ptr<TJournalCursor> TPersonalObjectService::OpenJournalCursor() {
  // The cursor works on simple_, so the service must outlive it.
  return std::make_unique<TPOSJournalCursor>(*simple_);
}

namespace {

constexpr std::string_view kReexecRenameFailed =
    "Внимание! Не удалось переименовать файл переисполнения. Возможно начало нежелательного переисполнения."_cp;

}  // namespace

// True when the file has left ReexecPath. Errors are logged rather than thrown; on false the file
// may still lie there, and the next start can take it up again.
bool TPersonalObjectService::RetireReexecJournal(const std::string& target, bool replace) {
  try {
    // Closed first, since Windows can refuse to rename a file that is open.
    simple_->CloseReexecJournal();
    if (replace && FileExists(target)) DeleteFile(target);
    // Without replace the caller chose a free name: nothing already there is ever overwritten.
    if (!replace && FileExists(target)) RaiseKxErrorFmt("%s exists", {target});
    if (RenameFile(simple_->ReexecPath, target)) return true;
    log_.Write(kReexecRenameFailed);
  } catch (const std::exception& e) {
    log_.Write(std::string("EndReexec: ") + e.what());
    log_.Write(kReexecRenameFailed);
  }
  return false;
}

void TPersonalObjectService::EndReexec() {
  if (!simple_->ReexecJournal()) return;
  // Replaces the source of the replay before, so one finished source is kept; the result is not
  // needed, as a failure is already logged.
  RetireReexecJournal(ReexecSourcePlace(), true);
}

std::string TPersonalObjectService::ReexecSourcePlace() { return simple_->ReexecPath + "_"; }

std::string TPersonalObjectService::StoppedReexecPlace() const {
  // "_1", "_2", ... beside the "_" of a finished replay: the first number no file has.
  for (uint32_t n = 1;; ++n) {
    std::string name = simple_->ReexecPath + "_" + std::to_string(n);
    if (!FileExists(name) && !FileExists(ReplacementFileName(name)) && !FileExists(TempFileName(name))) return name;
  }
}

TReexecSource::TStoppedSource TPersonalObjectService::EndStoppedReexec() {
  if (!simple_->ReexecJournal()) return {};
  const std::string target = StoppedReexecPlace();
  if (RetireReexecJournal(target, false)) return {target, true};
  // Not renamed: the journal is still where the next start takes it from.
  return {simple_->ReexecPath, false};
}

// ---- Journal cursor ----

PObject TPOSJournalCursor::LoadTransaction(uint32_t transactionId) {
  return simple_.Journal().FindTransaction(transactionId).release();
}

std::vector<TObjectPtr> TPOSJournalCursor::LoadTransactionParts(uint32_t transactionId) {
  return simple_.Journal().FindTransactionParts(transactionId);
}

bool TPOSJournalCursor::NextTransaction() {
  PObject next = NextRecordOf(simple_.Journal(), GetCurrentTransactionID());
  // At the end the current record stays, so a later call can find records appended since.
  if (!next) return false;
  SetCurrentRecord(next);
  return true;
}

void TPOSJournalCursor::LoadLastTransaction() { SetCurrentRecord(simple_.Journal().LastTransaction().release()); }

std::unique_ptr<TObjAccess2> TPersonalObjectService::ObjGet(TState2& state, uint32_t id) {
  std::unique_ptr<TObjAccess2> access = state.ObjGet(id);
  const TCell* o = access->GetObject();
  // The identifier is compared only when there is an object whose header has at least 4 bytes; a
  // null object or a shorter header passes unchecked.
  if (o && GetObjectHeaderDataSize(o) >= 4 && ObjectHeaderID(o) != id) {
    // Given back before the raise, as the caller never receives the access.
    TObjAccess2::Release(access);
    RaiseKxError(kServiceReturnedOtherID);
  }
  return access;
}

bool TPersonalObjectService::ObjRebind(TState2& state, TObjAccess2& access, uint32_t id) {
  const uint32_t previous = access.GetID();
  if (!state.ObjRebind(access, id)) return false;
  const TCell* o = access.GetObject();
  if (o && GetObjectHeaderDataSize(o) >= 4 && ObjectHeaderID(o) != id) {
    state.ObjRebind(access, previous);  // the previous object is still cached: the access goes back
    RaiseKxError(kServiceReturnedOtherID);
  }
  return true;
}

std::unique_ptr<TState2> TPersonalObjectService::OpenState(TStateKind kind) {
  if (kPersonalStateOpenTries < 1) RaiseKxError(kCannotOpenDataSession);
  // Kinds other than Read get a write state; temp states come from OpenTempState.
  if (kind == TStateKind::Read) return OpenReadState();
  return OpenWriteState();
}

bool TPersonalObjectService::ObjExists(TState2&, uint32_t) { RaiseKxError(kNotImplementedText); }

}  // namespace kx
