#include "storage/storages.h"

#include <algorithm>
#include <cstdio>
#include <regex>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "platform/scope_exit.h"
#include "foundation/sys_log.h"
#include "platform/dir.h"

namespace kx {

namespace {
void StorageLog(std::string_view text) { TSysLog::WriteTo(kStoreLogChannel, text); }
constexpr std::string_view kStatusOk = "ок"_cp;
constexpr std::string_view kClearing = "Очистка данных: "_cp;
constexpr std::string_view kAccessError = "Ошибка при доступе к данным: "_cp;
}  // namespace

TKxsStorage::TKxsStorage(std::string folder, TKxsCommunicator& comm) : comm_(comm), folder_(std::move(folder)) {
  lists_ = std::make_unique<TKxsListDatBlock>(folder_, comm_);
  map_ = std::make_unique<TKxsMapBlock>(folder_, comm_);
  objDat_ = std::make_unique<TKxsObjDatBlock>(folder_, comm_);
  objects_ = std::make_unique<TKxsObjectsBlock>(folder_, comm_);
}

bool TKxsStorage::HasData() {
  return !lists_->IsEmpty() || !map_->IsEmpty() || !objDat_->IsEmpty() || !objects_->IsEmpty();
}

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
  auto endJob = ScopeExit([&] { comm_.EndJob(); });
  lists_->Clear();
  objDat_->Clear();
  objects_->Clear();
  map_->Clear();
  AfterClear();
  Check();
}

std::string TWorkAreaArchive::Caption() { return std::string("Архив рабочей области"_cp); }

// ---- checkpoint ----

TKxSSafePoint::TKxSSafePoint(std::string folder, TKxsCommunicator& comm) : TKxsStorage(folder, comm) {
  if (comm.IsWritable() && !ForceDirectories(folder)) RaiseKxError("not ForceDirectories(AFullDir)");
  ini_.LoadFromFile(JoinPath(folder, "Info.ini"));
  journal_ = std::make_unique<TKxsTransactBlock>(folder, comm);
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

uint32_t TKxSSafePoint::Version() { return journal_->IsJournalEmpty() ? Lists().Version() : journal_->Version(); }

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
    if (Lists().IsEmpty() && ObjDat().IsEmpty() && Objects().IsEmpty()) {
      intact_ = !journal_->IsEmpty() && journal_->Intact();
      isEmpty = !intact_;
    } else {
      uint32_t cur = 0;
      const std::string guid = journal_->BlockGuid();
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
        StorageLog("Внимание! Не удалось очистить контрольную точку. Возможные причины: использование данных к каталоге контрольной точки, вирусная активность."_cp);
      }
      continue;
    }
    points_.push_back(std::move(p));
    numbers_.push_back(n);
  }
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

TKxSSafePoint& TKxSRollBack::NewPoint() {
  const uint32_t n = numbers_.empty() ? 1 : numbers_.back() + 1;
  const platform::LocalDateTime t = comm_.Clock().Now();
  char name[40];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d_%06u", t.year, t.month, t.day, n);
  points_.push_back(std::make_unique<TKxSSafePoint>(JoinPath(folder_, name), comm_));
  numbers_.push_back(n);
  return *points_.back();
}

void TKxSRollBack::EnforceLimit() {
  if (limit_ <= 0 || Count() <= limit_) return;
  TKxSSafePoint& oldest = *points_.front();
  oldest.SetName(std::string(kTempPointName));
  char reason[64];
  std::snprintf(reason, sizeof reason, "%s=%d", std::string("Превышен заданный лимит"_cp).c_str(), limit_);
  oldest.Clear(reason);
  Load();
}

TObjectPtr TKxSRollBack::ReadTrans(uint32_t id) {
  for (auto& p : points_) {
    if (p->Journal().LastID() < id) continue;
    if (TObjectPtr t = p->Journal().ReadTrans(id)) return t;
  }
  return nullptr;
}

const TCell* TKxSRollBack::GetLastTrans() {
  for (size_t i = points_.size(); i-- > 0;)
    if (const TCell* t = points_[i]->Journal().GetLast()) return t;
  return nullptr;
}

void TKxSRollBack::AppendTrans(uint32_t id, const TCell* transaction, bool lenient, bool flush) {
  TKxSSafePoint* hot = HotPoint();
  if (!hot) RaiseKxError("Нет горячей точки для журнала"_cp);
  TKxsTransactBlock& j = hot->Journal();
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
