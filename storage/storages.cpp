/*
 * Checks, clears and reads back the folders that hold a copy of the store's data, and orders
 * checkpoint folders into a rollback area. A storage builds its four blocks first, and Check then
 * compares them and leaves the verdict in the intact flag and status. The rollback area's Load
 * rebuilds its list oldest first, so the front is what EnforceLimit clears and the back is the hot
 * point that AppendTrans writes to. Load destroys the point objects it held, so a reference or
 * pointer to a point must not be kept across Load or EnforceLimit. The last-record functions keep
 * one checksummed transaction beside the blocks, read on demand and cached until the next write or
 * drop.
 */
#include "storage/storages.h"

#include <algorithm>
#include <cstdio>
#include <regex>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "platform/scope_exit.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"
#include "platform/dir.h"
#include "platform/file_io.h"

namespace kx {

namespace {
void StorageLog(std::string_view text) { TSysLog::WriteTo(kStoreLogChannel, text); }
constexpr std::string_view kStatusOk = "ок"_cp;
constexpr std::string_view kClearing = "Очистка данных: "_cp;
constexpr std::string_view kAccessError = "Ошибка при доступе к данным: "_cp;
}  // namespace

// ---- the last record ----

std::string EncodeLastRecord(std::string_view origin, uint32_t number, std::string_view packed) {
  // The cut keeps the origin within the bound that DecodeLastRecord enforces; a longer one would
  // make the whole file unreadable.
  if (origin.size() > kLastRecordOriginMax) origin = origin.substr(0, kLastRecordOriginMax);
  std::string out(kLastRecordMagic);
  char n[4];
  EncodeFixed32(n, uint32_t(origin.size()));
  out.append(n, 4).append(origin);
  // The prefix starts right after the origin: with a 17-byte origin such as "2024-01-02_000003" it
  // begins at byte 8 + 4 + 17 = 29. The checksum covers the packed bytes only, neither the origin
  // nor the number.
  char prefix[kPrefixSize];
  EncodeFixed32(prefix, uint32_t(packed.size()));
  EncodeFixed32(prefix + 4, KxCrc(packed.data(), packed.size()));
  EncodeFixed32(prefix + 8, number);
  out.append(prefix, kPrefixSize).append(packed);
  return out;
}

// Each length is checked before it is used, so a short or damaged file is refused without reading
// past its end. The output is filled only after every check has passed.
bool DecodeLastRecord(std::string_view bytes, TLastRecord& out) {
  const size_t head = kLastRecordMagic.size() + 4;
  if (bytes.size() < head || bytes.substr(0, kLastRecordMagic.size()) != kLastRecordMagic) return false;
  const uint32_t n = DecodeFixed32(bytes.data() + kLastRecordMagic.size());
  // The subtraction cannot wrap, because the size was compared with the head above. This test also
  // guarantees that the whole prefix is there before its three numbers are decoded.
  if (n > kLastRecordOriginMax || bytes.size() - head < size_t(n) + kPrefixSize) return false;
  const char* prefix = bytes.data() + head + n;
  const uint32_t size = DecodeFixed32(prefix), crc = DecodeFixed32(prefix + 4), number = DecodeFixed32(prefix + 8);
  const std::string_view packed = bytes.substr(head + n + kPrefixSize);
  if (size == 0 || packed.size() != size || KxCrc(packed.data(), packed.size()) != crc) return false;
  try {
    TObjectPtr record = ObjectFromBytes(packed);
    // The checksum does not cover the number in the prefix, so it is compared with the identifier
    // inside the record itself.
    if (!record || ObjectHeaderID(record.get()) != number) return false;
    out.Number = number;
    out.Origin.assign(bytes.data() + head, n);
    out.Record = std::move(record);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string TKxsStorage::LastRecordPath() const { return JoinPath(folder_, kLastRecordFile); }

namespace {
// Reads a last-record file: 1 whole, 0 absent, -1 present but damaged. Bounded before anything is read
// by the layout's head and one largest record.
int LoadLastRecordFile(const std::string& path, TLastRecord& out) {
  platform::FileHandle f;
  // A file that exists but cannot be opened counts as damaged, not absent, so LastRecord logs it
  // instead of passing over it silently.
  if (!f.Open(platform::ToOsPath(path), platform::FileOpen::Read)) return FileExists(path) ? -1 : 0;
  const int64_t size = f.Size();
  if (size < 0 || size > int64_t(kLastRecordMagic.size() + 4 + kLastRecordOriginMax + kPrefixSize + kMaxStoredObject))
    return -1;
  std::string bytes(size_t(size), '\0');
  if (f.Read(bytes.data(), size) != size) return -1;
  return DecodeLastRecord(bytes, out) ? 1 : -1;
}
}  // namespace

// The file is read at the first call and the outcome is kept, failure included, so a damaged file
// is logged once per read and not at every call. A record of another version gives nil but stays
// cached for a later call with its own number. The pointer leads into this storage's cache, which
// is replaced at the first call after a write, drop or clear.
const TLastRecord* TKxsStorage::LastRecord(uint32_t version) {
  if (lastState_ == 0) {
    last_ = {};
    lastState_ = LoadLastRecordFile(LastRecordPath(), last_) == 1 ? 1 : -1;
    if (lastState_ < 0 && FileExists(LastRecordPath()))
      StorageLog(std::string("Внимание! Последняя запись журнала повреждена и не учитывается: "_cp) + LastRecordPath());
  }
  return lastState_ == 1 && last_.Number == version ? &last_ : nullptr;
}

void TKxsStorage::WriteLastRecord(std::string_view origin, uint32_t number, std::string_view packed) {
  comm_.CheckWritable();
  // The cache is dropped before the file is touched, so even when the write raises, the next
  // LastRecord reads what is really on disk.
  lastState_ = 0;
  const std::string path = LastRecordPath();
  if (const int err = platform::WriteWholeFileAtomic(platform::ToOsPath(path), EncodeLastRecord(origin, number, packed)))
    RaiseKxError(std::string("Не удалось записать последнюю запись журнала: "_cp) + path + " (" +
                 platform::OsErrorText(err) + ")");
}

void TKxsStorage::DropLastRecord() {
  lastState_ = 0;
  const std::string path = LastRecordPath();
  // A missing file is success: only a file that exists and cannot be deleted raises, since a
  // record left behind could be taken for the storage's current one.
  if (FileExists(path) && !DeleteFile(path))
    RaiseKxError(std::string("Не удалось удалить последнюю запись журнала: "_cp) + path + " (" +
                 platform::LastOsErrorText() + ")");
}

void TKxsStorage::CopyLastRecordTo(TKxsStorage& target) {
  // The origin stays that of the journal that held the record; a damaged file is not passed on.
  TLastRecord r;
  if (LoadLastRecordFile(LastRecordPath(), r) == 1)
    target.WriteLastRecord(r.Origin, r.Number, ObjectBytes(r.Record.get()));
  else
    target.DropLastRecord();
}

TKxsStorage::TKxsStorage(std::string folder, TKxsCommunicator& comm) : comm_(comm), folder_(std::move(folder)) {
  lists_ = std::make_unique<TKxsListDatBlock>(folder_, comm_);
  map_ = std::make_unique<TKxsMapBlock>(folder_, comm_);
  objDat_ = std::make_unique<TKxsObjDatBlock>(folder_, comm_);
  objects_ = std::make_unique<TKxsObjectsBlock>(folder_, comm_);
}

bool TKxsStorage::HasData() {
  return !lists_->IsEmpty() || !map_->IsEmpty() || !objDat_->IsEmpty() || !objects_->IsEmpty();
}

// All four blocks must be intact and carry the given identifier. The lists' version is the
// reference, returned in cur. With an empty map the DAT objects and objects must have that
// version; otherwise the map's version is the one compared. Last, the bank counts the map records
// must equal the banks found, so a lost or extra bank file fails the check. After a false answer
// cur must not be relied on.
bool TKxsStorage::DataBlocksConsistent(const std::string& guid, uint32_t& cur) {
  for (TKxSBlock* b : {static_cast<TKxSBlock*>(lists_.get()), static_cast<TKxSBlock*>(map_.get()),
                       static_cast<TKxSBlock*>(objDat_.get()), static_cast<TKxSBlock*>(objects_.get())})
    if (!b->Intact() || b->BlockGuid() != guid) return false;
  cur = lists_->Version();
  if (map_->IsEmpty()) {
    if (objDat_->Version() != cur || objects_->Version() != cur) return false;
  } else if (map_->Version() != cur) {
    return false;
  }
  return map_->ObjectBankCount() == objects_->BankCount() && map_->ObjDatBankCount() == objDat_->BankCount() &&
         map_->ListDatBankCount() == lists_->BankCount();
}

// Blocks that disagree are reported through empty as true, just like a storage with no objects, so
// a caller that must tell the two apart has to look at HasData. When a block raises, empty is not
// written at all and the text goes to the status.
void TKxsStorage::Check(bool* empty) {
  status_ = std::string(kStatusOk);
  intact_ = false;
  bool isEmpty = true;
  try {
    uint32_t cur = 0;
    if (DataBlocksConsistent(StorageGuid(), cur)) {
      isEmpty = objects_->IsEmpty();
      intact_ = true;
    }
    AfterCheck();
    // Consistent blocks without objects are still not intact: there is nothing in them to restore
    // from.
    if (isEmpty) intact_ = false;
    if (empty) *empty = isEmpty;
  } catch (const std::exception& e) {
    intact_ = false;
    status_ = std::string(kAccessError) + e.what();
  }
}

void TKxsStorage::Clear(const std::string& reason) {
  comm_.CheckWritable();
  std::string text(kClearing);
  text += Caption() + "(" + reason + ")";
  StorageLog(text);
  comm_.BeginJob(text);
  // Ends the job on every way out, including when one of the clears below raises.
  auto endJob = ScopeExit([&] { comm_.EndJob(); });
  lists_->Clear();
  objDat_->Clear();
  objects_->Clear();
  map_->Clear();
  DropLastRecord();
  // The checkpoint's own files go here, after the blocks, and the Check that follows resets the
  // flag and status to match the emptied folder.
  AfterClear();
  Check();
}

std::string TWorkAreaArchive::Caption() { return std::string("Архив рабочей области"_cp); }

// ---- checkpoint ----

TKxSSafePoint::TKxSSafePoint(std::string folder, TKxsCommunicator& comm) : TKxsStorage(folder, comm) {
  if (comm.IsWritable() && !ForceDirectories(folder)) RaiseKxError("not ForceDirectories(AFullDir)");
  ini_.LoadFromFile(JoinPath(folder, "Info.ini"));
  journal_ = std::make_unique<TKxsTransactBlock>(folder, comm);
  // The base constructor makes the blocks but does not check them. The check has to wait until the
  // journal exists, because this class's Check reads it.
  Check();
}

std::string TKxSSafePoint::Caption() { return std::string("Контрольная точка "_cp) + Name(); }

void TKxSSafePoint::SetName(const std::string& name) {
  ini_.WriteString("main", "name", name);
  ini_.SaveToFile(JoinPath(Folder(), "Info.ini"));
}

void TKxSSafePoint::SetTime(const platform::LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute,
                t.second);
  ini_.WriteString("main", "time", buf);
  ini_.SaveToFile(JoinPath(Folder(), "Info.ini"));
}

bool TKxSSafePoint::InfoDamaged() {
  return Name().empty() && (FileExists(JoinPath(Folder(), "Info.ini")) || HasData());
}

// The version reached by replaying the journal on the copy: blocks at 120 with a journal up to 135
// give the journal's version, and without records 120 stands.
uint32_t TKxSSafePoint::Version() { return journal_->IsJournalEmpty() ? Lists().Version() : journal_->Version(); }

// Info.ini is deleted after the journal, so a clear cut short leaves a point still named as
// temporary, which the next Load clears again. The folder goes last because only an empty one can
// be removed.
void TKxSSafePoint::AfterClear() {
  journal_->Clear();
  DeleteFile(JoinPath(Folder(), "Info.ini"));
  ini_.SetText("");
  platform::DeleteEmptyFolder(platform::ToOsPath(Folder()));
}

void TKxSSafePoint::Check(bool* empty) {
  SetStatus(std::string(kStatusOk));
  intact_ = false;
  bool isEmpty = true;
  try {
    // A point without data blocks can still be intact through its journal alone.
    if (Lists().IsEmpty() && ObjDat().IsEmpty() && Objects().IsEmpty()) {
      intact_ = !journal_->IsEmpty() && journal_->Intact();
      isEmpty = !intact_;
    } else {
      uint32_t cur = 0;
      const std::string guid = journal_->BlockGuid();
      // The journal must continue the copy without a gap or overlap: blocks at version 120 need a
      // first record 121. The identifier compared with the blocks is the journal's.
      if (journal_->Intact() && DataBlocksConsistent(guid, cur) &&
          (journal_->IsJournalEmpty() || journal_->FirstID() == cur + 1)) {
        isEmpty = Objects().IsEmpty() && journal_->IsJournalEmpty();
        intact_ = true;
      }
    }
    if (isEmpty) intact_ = false;
    if (empty) *empty = isEmpty;
  } catch (const std::exception& e) {
    intact_ = false;
    SetStatus(std::string(kAccessError) + e.what());
  }
}

// Mends a journal whose stamped version differs from its last record, for example 57 stamped while
// record 58 was written: the last bank is stamped and closed with 58 and the journal is scanned
// again. An intact or empty journal, or a read-only store, is left alone. Load runs Check
// afterwards to see the outcome.
bool TKxSSafePoint::CorrectVersion() {
  TKxsTransactBlock& j = *journal_;
  if (!Comm().IsWritable() || j.Intact() || j.IsEmpty() || j.LastID() == j.Version()) return false;
  TSysLog::WriteFmtTo(kStoreLogChannel, "ВНИМАНИЕ! Выполнена корректировка DBVersion в горячей точке с %d на %d"_cp,
                      {j.Version(), j.LastID()});
  TKxTransactBank& last = j.TBank(j.BankCount());
  const uint32_t lastId = j.LastID();
  if (last.Analyse(false)) last.WriteStamp(lastId);
  last.Close(lastId);
  j.Rescan();
  return false;
}

void TKxSSafePoint::CloseAll() {
  const uint32_t v = Comm().DBVersion();
  Lists().CloseAll(v);
  ObjDat().CloseAll(v);
  Objects().CloseAll(v);
  Map().CloseAll(v);
  journal_->CloseAll(Comm().LastTransID());
}

// Both "2024-03-05_000012" and "point000012 2024_3_5" give 12. The match is on the whole name, so
// folders with anything added are passed over, and six digits cannot overflow the conversion.
uint32_t TKxSSafePoint::FolderNumber(const std::string& name) {
  static const std::regex kNew(R"(^\d{4}-\d{2}-\d{2}_(\d{6})$)");
  static const std::regex kOld(R"(^point(\d{6}) \d{1,4}_\d{1,2}_\d{1,2}$)");
  std::smatch m;
  if (std::regex_match(name, m, kNew) || std::regex_match(name, m, kOld)) return uint32_t(std::stoul(m[1].str()));
  return 0;
}

// ---- rollback area ----

TKxSRollBack::TKxSRollBack(int32_t limit, TKxsCommunicator& comm, std::string folder)
    : folder_(std::move(folder)), comm_(comm), limit_(limit == 1 ? 2 : limit) {
  Load();
}

std::vector<std::pair<uint32_t, std::string>> TKxSRollBack::PointFolders(const std::string& folder) {
  std::vector<platform::DirEntry> entries;
  platform::ListFolder(platform::ToOsPath(folder), entries);
  std::vector<std::pair<uint32_t, std::string>> found;
  for (const platform::DirEntry& e : entries) {
    if (!e.isFolder) continue;
    const uint32_t n = TKxSSafePoint::FolderNumber(e.name);
    if (n != 0) found.push_back({n, e.name});
  }
  // The order comes from the sequence number, not the date, so a clock set back does not change
  // which point is the newest.
  std::stable_sort(found.begin(), found.end());
  return found;
}

void TKxSRollBack::Load() {
  points_.clear();
  numbers_.clear();
  for (const auto& [n, name] : PointFolders(folder_)) {
    auto p = std::make_unique<TKxSSafePoint>(JoinPath(folder_, name), comm_);
    if (p->InfoDamaged()) {
      // Its data may still be wanted: kept aside, never cleared.
      p.reset();
      setAside_.push_back(name);
      SetAsideDamaged(folder_, JoinPath(folder_, name),
                      "Внимание! Имя контрольной точки не читается (Info.ini поврежден), точка отложена в damaged: "_cp,
                      comm_.Clock());
      continue;
    }
    std::string_view reason;
    if (p->IsTemporary())
      reason = "Временная/незавершенная точка"_cp;
    else if (!p->HasData())
      reason = "Пустая точка"_cp;
    if (!reason.empty()) {
      try {
        p->Clear(std::string(reason));
      } catch (const std::exception& e) {
        // A failed clear does not stop the load: the point is left out of the list, and its folder
        // stays for the next Load to try again.
        StorageLog("Внимание! Не удалось очистить контрольную точку. Возможные причины: использование данных к каталоге контрольной точки, вирусная активность."_cp);
      }
      continue;
    }
    points_.push_back(std::move(p));
    numbers_.push_back(n);
  }
  // Only the newest point's journal is analysed here, since it is the one that was being written
  // and may have been cut off by a crash.
  TKxSSafePoint* hot = HotPoint();
  if (hot && hot->HasData()) {
    if (hot->Journal().AnalyseJournal(true)) {
      if (!hot->Journal().Intact()) hot->CorrectVersion();
      hot->Check();
    } else {
      StorageLog(std::string("ВНИМАНИЕ! Файл транзакций содержит ошибку данных! "_cp) + hot->Name());
      hot->Journal().SetIntact(false);
      hot->Check();  // the point is not intact with it
    }
  }
}

bool TKxSRollBack::WasSetAside(const std::string& name) const {
  return std::find(setAside_.begin(), setAside_.end(), name) != setAside_.end();
}

// Numbers go on from the newest listed point: after 41 comes a folder ending in "_000042". The
// point has no name yet, and the caller must set one, because the next Load clears an unnamed
// point or, if it holds data, sets it aside as damaged.
TKxSSafePoint& TKxSRollBack::NewPoint() {
  const uint32_t n = numbers_.empty() ? 1 : numbers_.back() + 1;
  const platform::LocalDateTime t = comm_.Clock().Now();
  char name[40];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d_%06u", t.year, t.month, t.day, n);
  points_.push_back(std::make_unique<TKxSSafePoint>(JoinPath(folder_, name), comm_));
  numbers_.push_back(n);
  return *points_.back();
}

// Clears at most one point per call, the oldest; with a limit of 5 the sixth point causes it. A
// limit of 0 or less keeps everything, and the constructor raises 1 to 2 so that a point before
// the hot one remains.
void TKxSRollBack::EnforceLimit() {
  if (limit_ <= 0 || Count() <= limit_) return;
  TKxSSafePoint& oldest = *points_.front();
  // Marked as temporary before anything is deleted: if the clearing is interrupted, the next Load
  // recognises the half-cleared point and finishes the work.
  oldest.SetName(std::string(kTempPointName));
  char reason[64];
  std::snprintf(reason, sizeof reason, "%s=%d", std::string("Превышен заданный лимит"_cp).c_str(), limit_);
  oldest.Clear(reason);
  Load();
}

// Searches from the oldest point, skipping journals that end before the identifier, and returns
// the first copy found; nil when none holds it.
TObjectPtr TKxSRollBack::ReadTrans(uint32_t id) {
  for (auto& p : points_) {
    if (p->Journal().LastID() < id) continue;
    if (TObjectPtr t = p->Journal().ReadTrans(id)) return t;
  }
  return nullptr;
}

std::vector<TObjectPtr> TKxSRollBack::ReadTransParts(uint32_t id) {
  for (auto& p : points_) {
    if (p->Journal().LastID() < id) continue;
    if (std::vector<TObjectPtr> parts = p->Journal().ReadTransParts(id); !parts.empty()) return parts;
  }
  return {};
}

const TCell* TKxSRollBack::GetLastTrans() {
  // The newest journal record, or the last record a newer point with an empty journal keeps, whichever
  // is the higher: a point made from the archive starts with the archive's last record.
  const TCell* best = nullptr;
  for (size_t i = points_.size(); i-- > 0;) {
    TKxSSafePoint& p = *points_[i];
    // The first journal with a record ends the walk, as older ones hold lower numbers. If a newer
    // point with an empty journal keeps record 130 and this journal ends at 128, 130 is returned;
    // on equal numbers the journal's own record wins.
    if (const TCell* t = p.Journal().GetLast()) return best && ObjectHeaderID(best) > ObjectHeaderID(t) ? best : t;
    if (const TLastRecord* r = p.LastRecord(p.Lists().Version()))
      if (!best || r->Number > ObjectHeaderID(best)) best = r->Record.get();
  }
  return best;
}

void TKxSRollBack::AppendTrans(uint32_t id, const TCell* transaction, bool lenient, bool flush) {
  TKxSSafePoint* hot = HotPoint();
  if (!hot) RaiseKxError("Нет горячей точки для журнала"_cp);
  TKxsTransactBlock& j = hot->Journal();
  // Journal bank numbers run on across checkpoints: when the nearest older journal that has banks
  // ends with bank 7, this one starts with 8. Without such a journal numbering starts at 1.
  if (j.IsEmpty()) {
    uint32_t n = 1;
    for (size_t i = points_.size() - 1; i-- > 0;) {
      TKxsTransactBlock& prev = points_[i]->Journal();
      if (!prev.IsEmpty()) {
        n = prev.BankNumber(prev.BankCount()) + 1;
        break;
      }
    }
    j.CreateBankNumbered(n);
  }
  j.Append(id, transaction, flush, lenient);
}

}  // namespace kx
