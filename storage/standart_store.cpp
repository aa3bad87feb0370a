#include "storage/standart_store.h"

#include <algorithm>
#include <filesystem>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "platform/scope_exit.h"
#include "foundation/sys_log.h"
#include "platform/dir.h"
#include "platform/file_io.h"
#include "storage/store_ids.h"

namespace kx {

namespace {


[[noreturn]] void LogAndRaise(std::string_view text) {
  StoreLog(text);
  RaiseKxError(text);
}

struct TJobScope {
  TKxsCommunicator& comm;
  TJobScope(TKxsCommunicator& c, std::string_view caption) : comm(c) { comm.BeginJob(caption); }
  ~TJobScope() { comm.EndJob(); }
};

constexpr std::string_view kSituation0 = "Начало работы. Ситуация 0. Горячая точка - пустая"_cp;
constexpr std::string_view kSituation1Log =
    "Начало работы. Ситуация 1. Горячая точка завалена -> необходимо ручное вмешательство."_cp;
constexpr std::string_view kSituation1 =
    "Начало работы. Ситуация 1. Горячая точка восснановления содержит ошибки. Оратитесь в службу поддержки."_cp;
constexpr std::string_view kHotPointFromArchive =
    "Начало работы. Горячая точка %s завалена, но все ее транзакции (до %d) есть в целостном архиве (версия %d) -> новая контрольная точка из архива, поврежденная точка оставлена старой точкой."_cp;
constexpr std::string_view kPointFromArchiveName = "Точка из архива взамен заваленной"_cp;
constexpr std::string_view kSituation11Log =
    "Начало работы. Ситуация 1.1. Нет контрольной точки, данные и архив не корректны. -> необходимо ручное вмешательство."_cp;
constexpr std::string_view kSituation11 =
    "Начало работы. Ситуация 1.1. Нет горячей точки восстановления, данные и архив не корректны.. Оратитесь в службу поддержки."_cp;
constexpr std::string_view kSituation12 =
    "Начало работы. Ситуация 1.2. Архив завален или пуст -> Удаление данных архива."_cp;
constexpr std::string_view kSituation13 =
    "Начало работы. Ситуация 1.3. Рабочая область завалена или пуста -> Удаление данных рабочей области."_cp;
constexpr std::string_view kSituation2 = "Начало работы. Ситуация 2. Целостные даннные и заваленный архив"_cp;
constexpr std::string_view kSituation3 = "Начало работы. Ситуация 3. Архив младше рабочей области"_cp;
constexpr std::string_view kSituation4 = "Начало работы. Ситуация 4. Архив целостный, данные завалены."_cp;
constexpr std::string_view kSituation5 = "Начало работы. Ситуация 5. Архив старше данных"_cp;
constexpr std::string_view kSituation6 =
    "Ситуация 6. Архив и данные завалены, контрольной точки нет -> Автоматический запуск ханилища не возможен."_cp;
constexpr std::string_view kSituation7 =
    "Ситуация 7. Архив и данные завалены или пусты -> восстановление данных из контрольной точки."_cp;
constexpr std::string_view kSituation7Clear = "Ситуация 7 при начале работы."_cp;
constexpr std::string_view kSituation85 =
    "Ситуация 8,5. Данные и архив - целые, Контрольная точка пустая. -> Принудительное создание контрольной точки."_cp;
constexpr std::string_view kSituation9 =
    "Ситуация 9. Данные и архив - целые, нет соответствия контрольной точке -> Взять данные в контрольной точке."_cp;
constexpr std::string_view kSituation9Clear = "Ситуация 9 при старте."_cp;
constexpr std::string_view kCutJournalKeepsArchive =
    "Начало работы. Журнал горячей точки %s потерял транзакции %d..%d, а целостный архив (версия %d) хранит их и последнюю запись журнала -> данные архива сохранены, новая контрольная точка из архива, точка с обрезанным журналом оставлена старой точкой."_cp;
constexpr std::string_view kCutJournalPointName = "Точка из архива взамен обрезанного журнала"_cp;
constexpr std::string_view kNoLastRecord =
    "Начало работы. Архив (версия %d) не хранит последней записи журнала своей версии (записан до того, как ее стали хранить, или она повреждена), без нее идентификаторы действий выдавались бы повторно -> Ситуация 9, транзакции после %d теряются."_cp;
constexpr std::string_view kLastRecordOfOtherPoint =
    "Начало работы. Последняя запись архива (версия %d) взята из журнала точки %s, а горячая точка - %s: возврат к более старой точке -> Ситуация 9."_cp;
constexpr std::string_view kLastRecordOfSetAsidePoint =
    "Начало работы. Последняя запись архива (версия %d) взята из журнала точки %s, отложенной в damaged (Info.ini поврежден), а горячая точка - более старая %s: целостный архив хранит транзакции отложенной точки и ее последнюю запись -> данные архива сохранены, новая контрольная точка из архива."_cp;
constexpr std::string_view kSetAsidePointName = "Точка из архива взамен отложенной"_cp;
constexpr std::string_view kSituationReadOnly =
    "Начало работы. Ситуация -1. В режиме только для чтения рабочая область завалена."_cp;
// (Kept out of declarations in the functions: clang 14 fails on a declaration initialised by
// std::string("..."_cp) + text.)
constexpr std::string_view kArchiving = "Архивирование: "_cp;
constexpr std::string_view kArchiveCopiedWhole =
    "Архивирование: копия изменившихся банков не совпала с рабочей областью, архив копируется целиком"_cp;
constexpr std::string_view kRestoring = "Восстановление из архива: "_cp;
constexpr std::string_view kFromHotPoint = "Восстановление данных из контрольной точки"_cp;

constexpr std::string_view kTailSetAside =
    "Журнал горячей точки %s после транзакции %d (записи не по порядку) скопирован в %s и отрезан"_cp;
constexpr std::string_view kTailNotCut =
    "Журнал горячей точки не отрезан после транзакции %d: журнал хранит транзакции %d..%d"_cp;
constexpr std::string_view kTailCopyFailed = "Не удалось скопировать %s в %s: %s"_cp;

constexpr std::string_view kLeftByFirstStart =
    "Начало работы. Нет ни одной контрольной точки, рабочая область и архив не целостны и не хранят версии: хранилище не зафиксировало ни одной транзакции (первый запуск прерван) -> хранилище создается заново, оставшиеся файлы перенесены в %s"_cp;
constexpr std::string_view kMoveAsideFailed = "Не удалось перенести %s в %s: %s"_cp;

// Files directly in a folder: "<count>/<MB> Мб (<bytes>)", or "пусто".
std::string FolderStats(const std::string& folder) {
  std::vector<platform::DirEntry> entries;
  platform::ListFolder(platform::ToOsPath(folder), entries);
  int32_t files = 0;
  int64_t bytes = 0;
  for (const platform::DirEntry& e : entries) {
    if (e.isFolder || e.name == kStoreLockFileName) continue;
    ++files;
    bytes += e.size;
  }
  if (files == 0) return std::string("пусто"_cp);
  return Format("%d/%.2f Мб (%d)"_cp, {files, double(bytes) / 1048576.0, (long long)bytes});
}

// The database identifier in a bank file's header (bytes 35..72), trimmed; empty when unreadable.
std::string HeaderGuid(const std::string& file) {
  platform::FileHandle f;
  if (!f.Open(platform::ToOsPath(file), platform::FileOpen::Read)) return {};
  char buf[38];
  if (f.Seek(35, soBeginning) != 35 || f.Read(buf, sizeof buf) != int64_t(sizeof buf)) return {};
  std::string g(buf, sizeof buf);
  while (!g.empty() && (g.back() == ' ' || g.back() == '\0')) g.pop_back();
  while (!g.empty() && (g.front() == ' ' || g.front() == '\0')) g.erase(0, 1);
  return g;
}

std::string FolderGuid(const std::string& folder) {
  std::vector<platform::DirEntry> entries;
  if (!platform::ListFolder(platform::ToOsPath(folder), entries)) return {};
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (std::string_view ext : {".kxl", ".kxa", ".kxo", ".kxj", ".kxc"})
    for (const platform::DirEntry& e : entries) {
      if (e.isFolder || e.name.size() < ext.size() || e.name.compare(e.name.size() - ext.size(), ext.size(), ext) != 0)
        continue;
      const std::string g = HeaderGuid(JoinPath(folder, e.name));
      if (!g.empty()) return g;
    }
  return {};
}

// The highest transaction number a checkpoint's journal names: its banks' stamps and the records their
// last-record fields point at (a field that cannot be read counts nothing).
uint32_t HighestRecorded(TKxSSafePoint& point) {
  uint32_t highest = point.Version();
  TKxsTransactBlock& journal = point.Journal();
  for (int32_t i = 1; i <= journal.BankCount(); ++i) {
    try {
      highest = std::max(highest, journal.TBank(i).LastID());
    } catch (const std::exception&) {
    }
  }
  return highest;
}

// Whether an object bank file's size is one the store's own writes leave under the cluster size: the
// header and whole clusters (a body grows and shrinks by being cut to whole clusters before anything is
// written inside it), or nothing at all (a bank file made, its header not yet written).
bool BankSizeFits(const std::string& bankFile, int64_t clusterSize) {
  const int64_t size = platform::FileSizeOf(platform::ToOsPath(bankFile));
  return size == 0 || (size >= kBankHeaderSize && (size - kBankHeaderSize) % clusterSize == 0);
}

// Whether the first records of an object bank follow each other under the cluster size taken: each a
// free run or a record whose checksum matches, the next one the record's whole clusters further on.
// 1: a step from one record to the next (or to the body's end) was made; -1: a step landed where no
// record is; 0: nothing to tell (an empty body, a damaged first record, a large one not read). The
// first record lies at the body's start under any cluster size, so the steps after it are what tell
// a wrong one; a single torn bank does not decide (the caller takes a majority).
int StoreRecordsFollow(TKxCustomObjBank& bank) {
  constexpr int kSteps = 4;
  constexpr uint32_t kLargestRead = 64 << 10;
  const int64_t cs = bank.ClusterSize(), size = bank.DataSize();
  int64_t cluster = 1;
  for (int walked = 0; walked < kSteps; ++walked) {
    const int64_t at = bank.Seek(cluster, 0);
    if (at == size) return walked == 0 ? 0 : 1;
    const int failed = walked == 0 ? 0 : -1;
    if (at > size || size - at < kPrefixSize) return failed;
    try {
      const TKxPrefix p = bank.ReadPrefix(cluster);
      if (p.IsFreeRun()) {
        cluster += std::max<int64_t>(1, p.Size);
        continue;
      }
      if (p.Size == 0 || int64_t(p.Size) > size - at - kPrefixSize) return failed;
      if (p.Size > kLargestRead) return walked == 0 ? 0 : 1;
      const std::string bytes = bank.ReadObject(cluster);
      if (KxCrc(bytes.data(), bytes.size()) != p.Crc) return failed;
      cluster += (int64_t(p.Size) + kPrefixSize + cs - 1) / cs;
    } catch (const EBankLocked&) {
      throw;
    } catch (const std::exception&) {
      return failed;
    }
  }
  return 1;
}

}  // namespace

TStandartKxStore::TStandartKxStore(const TKxSParams& params, platform::IClock* clock)
    : TCustomKxStore(params), workPath_(params.WorkPath), rollBackPath_(params.RollBackPath),
      fullJournalPath_(params.FullJournalPath), comm_(params, clock) {
  comm_.SetVersionFunctions([this] { return DBVersion(); }, [this] { return LastTransID(); });
}

TStandartKxStore::~TStandartKxStore() {
  if (workArea_) workArea_->StopOptimizer();
}

// ---- objects and journal ----

TObjectPtr TStandartKxStore::DoObjRead(uint32_t id) { return workArea_->AreaObjRead(id); }
void TStandartKxStore::DoObjWrite(uint32_t id, const TCell* object) { workArea_->AreaObjWrite(id, object); }
bool TStandartKxStore::DoObjExists(uint32_t id) { return workArea_ && workArea_->AreaObjExists(id); }
void TStandartKxStore::DoObjFree(uint32_t id) { workArea_->AreaObjFree(id); }
void TStandartKxStore::DoObjWriteMany(const std::vector<TStoreWrite>& writes) { workArea_->AreaWriteMany(writes); }

void TStandartKxStore::DoTransWrite(uint32_t aid, const TCell* transaction, bool flush) {
  if (!Hot()) MakeFirstCheckpoint();
  rollBack_->AppendTrans(aid, transaction, true, flush);
  workArea_->MarkModified();
  if (reserve_ && reserve_->HotPoint()) reserve_->AppendTrans(aid, transaction, true, flush);
}

const TCell* TStandartKxStore::DoGetLastTrans() { return rollBack_->GetLastTrans(); }
uint32_t TStandartKxStore::DoGetLastTransID() { return rollBack_->GetLastTransID(); }
TObjectPtr TStandartKxStore::DoReadTrans(uint32_t id) { return rollBack_->ReadTrans(id); }
std::vector<TObjectPtr> TStandartKxStore::DoReadTransParts(uint32_t id) { return rollBack_->ReadTransParts(id); }
bool TStandartKxStore::DoNextTrans() { return DoEnumNext(); }
bool TStandartKxStore::DoEnumNext() { return Hot() && Hot()->Journal().EnumNext(); }

void TStandartKxStore::DoEnumReset() {
  if (Hot()) Hot()->Journal().EnumReset();
}

const TCell* TStandartKxStore::DoGetCurrentTrans() {
  if (!Hot()) return nullptr;
  current_ = Hot()->Journal().EnumCurrent();
  return current_.get();
}

const TCell* TStandartKxStore::DoGetCachedLastTrans() { return Hot() ? Hot()->Journal().GetLast() : nullptr; }

void TStandartKxStore::DoFlushJournal() {
  if (Hot()) Hot()->Journal().FlushJournal();
}

void TStandartKxStore::DoTruncateJournal(uint32_t id) {
  if (!Hot()) {
    StoreLog("нет горячей точки"_cp);
    return;
  }
  Hot()->TruncateJournal(id);
  if (reserve_ && reserve_->HotPoint()) reserve_->HotPoint()->TruncateJournal(id);
}

std::string TStandartKxStore::SetJournalTailAside(uint32_t lastSound) {
  TKxSSafePoint* hot = Hot();
  if (!hot) return {};
  TKxsTransactBlock& journal = hot->Journal();
  if (journal.IsEmpty() || lastSound < journal.FirstID() || lastSound > journal.LastID()) {
    TSysLog::WriteFmtTo(kStoreLogChannel, kTailNotCut, {lastSound, journal.FirstID(), journal.LastID()});
    return {};
  }
  const std::string from = hot->Folder();
  std::string aside;
  for (int n = 1;; ++n) {
    aside = JoinPath(rollBackPath_ + ".aside", ExtractFileName(from) + "_" + std::to_string(n));
    if (!DirectoryExists(aside)) break;
  }
  ForceDirectories(aside);
  std::vector<platform::DirEntry> entries;
  platform::ListFolder(platform::ToOsPath(from), entries);
  for (const platform::DirEntry& e : entries) {
    if (e.isFolder || e.name == kStoreLockFileName) continue;
    std::error_code ec;
    std::filesystem::copy_file(platform::ToOsPath(JoinPath(from, e.name)), platform::ToOsPath(JoinPath(aside, e.name)), ec);
    if (ec) RaiseKxErrorFmt(kTailCopyFailed, {JoinPath(from, e.name), aside, ec.message()});
  }
  TSysLog::WriteFmtTo(kStoreLogChannel, kTailSetAside, {hot->Name(), lastSound, aside});
  DoTruncateJournal(lastSound);
  return aside;
}

void TStandartKxStore::DoStartOptimizer() { workArea_->StartOptimizer(); }
void TStandartKxStore::DoStopOptimizer() {
  if (workArea_) workArea_->StopOptimizer();
}

// ---- life cycle ----

std::string TStandartKxStore::FindStoreGuid() {
  std::string g = FolderGuid(workPath_);
  if (!g.empty()) return g;
  for (const auto& [n, name] : TKxSRollBack::PointFolders(rollBackPath_))
    if (!(g = FolderGuid(JoinPath(rollBackPath_, name))).empty()) return g;
  return FolderGuid(JoinPath(workPath_, "arc"));
}

void TStandartKxStore::MakeParts() {
  workArea_.reset();
  archive_.reset();
  rollBack_.reset();
  reserve_.reset();
  if (comm_.IsWritable()) {
    ForceDirectories(workPath_);
    ForceDirectories(JoinPath(workPath_, "arc"));
    ForceDirectories(rollBackPath_);
  }
  {
    comm_.Opening = true;
    auto opened = ScopeExit([&] { comm_.Opening = false; });
    workArea_ = std::make_unique<TKxsWorkArea>(workPath_, comm_);
    archive_ = std::make_unique<TWorkAreaArchive>(JoinPath(workPath_, "arc"), comm_);
  }
  rollBack_ = std::make_unique<TKxSRollBack>(Params().PointsLimit, comm_, rollBackPath_);
  if (!fullJournalPath_.empty()) {
    if (comm_.IsWritable()) ForceDirectories(fullJournalPath_);
    reserve_ = std::make_unique<TKxSRollBack>(Params().PointsLimit2, comm_, fullJournalPath_);
  }
  partsStale_ = false;
}

void TStandartKxStore::LockFolders() {
  std::vector<std::string> taken;
  size_t n = 0;
  for (const std::string* folder : {&workPath_, &rollBackPath_, &fullJournalPath_}) {
    if (folder->empty()) continue;
    std::error_code ec;
    std::string key = std::filesystem::weakly_canonical(platform::ToOsPath(*folder), ec).string();
    if (ec) key = platform::ToOsPath(*folder);
    if (std::find(taken.begin(), taken.end(), key) != taken.end()) continue;  // one folder named twice
    taken.push_back(key);
    folderLocks_[n++].Acquire(*folder, comm_.IsWritable());
  }
}

void TStandartKxStore::DoOpen() {
  LockFolders();
  comm_.DBGuid(FindStoreGuid());
  MakeParts();
  TakeGeometry();
}

void TStandartKxStore::TakeGeometry() {
  // An existing store keeps the geometry it was made with; values no bank could have are ignored.
  const int64_t cs = workArea_->Map().MapClusterSize(), cpb = workArea_->Map().MapClustersPerBank();
  if (cs != 0 || cpb != 0) {
    const int64_t size = cs ? cs : Params().ClusterSize, per = cpb ? cpb : Params().ClustersByBank;
    if (size >= 1 && size <= 65535 && per > kBankHeaderSize / size && size * per <= INT32_MAX) {
      comm_.ClusterSize = uint16_t(size);
      comm_.ClustersPerBank = int32_t(per);
    } else {
      TSysLog::WriteFmtTo(kStoreLogChannel, "Неверная геометрия в карте банков: %d x %d"_cp, {cs, cpb});
    }
  }
}

uint8_t TStandartKxStore::DoStart() {
  if (partsStale_) MakeParts();
  LogSnapshot(std::string("Хранилище данных: запуск."_cp));
  TJobScope job(comm_, "Запуск хранилища данных"_cp);
  if (Hot() || workArea_->HasData() || archive_->HasData()) {
    if (LeftByFirstStart()) {
      StartAsNew();
    } else {
      CheckUnwitnessedGeometry();
      Recover();
      TakeGeometry();  // a work area brought back from the archive or a checkpoint has the geometry of its banks
    }
  }
  uint8_t state = kssWorking;
  const uint32_t version = workArea_->Version();
  TKxSSafePoint* hot = Hot();
  reexecFirst_ = reexecLast_ = 0;
  if (hot && version < hot->Version()) {
    hot->Journal().EnumSeek(version);
    reexecLast_ = rollBack_->GetLastTransID();
    reexecFirst_ = version + 1;
    StoreLog("Активирован режим переисполнения."_cp);
    state = kssReexec;
  }
  SetNextIDs(MakeID(kIdKindObject, uint32_t(workArea_->ObjDat().EntryCount() + 1)),
             MakeID(kIdKindList, uint32_t(workArea_->Lists().EntryCount() + 1)));
  SetDBVersionRaw(version);
  SetLastTransIDRaw(version);
  if (state == kssWorking && !hot && comm_.IsWritable()) {
    MakeFirstCheckpoint();
    LogSnapshot("");
  }
  hot = Hot();
  if (state == kssWorking && hot && !hot->Journal().IsJournalEmpty() &&
      archive_->Version() != hot->Journal().Version())
    RaiseKxError("относительная целосность архива рабочей области относительно горячей точки нарушена"_cp);
  if (state == kssWorking) {
    if (!reserve_) {
      StoreLog("Внимание! Резервное хранилище не задано."_cp);
    } else if (TKxSSafePoint* r = reserve_->HotPoint();
               r && !r->Journal().IsJournalEmpty() && r->Journal().Version() != archive_->Version()) {
      StoreLog("Относительная целосность архива рабочей области относительно горячей точки резервного хранилища нарушена!"_cp);
    }
  }
  workArea_->LoadTables();
  CheckGeometry();
  return state;
}

void TStandartKxStore::CheckGeometry() {
  // The map header's geometry decides where every DAT entry points. One that contradicts the banks (its
  // fields within their ranges all the same) makes nearly every read fail, and a commit accepted then
  // would be unreadable after a restart: a sample of objects and lists from both ends of the tables is
  // read, and a start where most of them fail is refused. A single damaged object does not stop it.
  // The sample says nothing when the tables themselves were lost, so the geometry is first compared
  // with what the archive's map and the hot point's record: the store keeps one geometry for life.
  const int64_t cs = workArea_->Map().MapClusterSize(), cpb = workArea_->Map().MapClustersPerBank();
  // A map recording a geometry no bank could have was not taken: the banks' own geometry is unknown.
  if ((cs != 0 || cpb != 0) && ((cs ? cs : Params().ClusterSize) != comm_.ClusterSize ||
                                (cpb ? cpb : Params().ClustersByBank) != comm_.ClustersPerBank))
    LogAndRaise(Format("Геометрия банков в карте рабочей области (кластер %d байт, %d кластеров в банке) не годится ни для одного банка"_cp,
                       {cs, cpb}));
  for (TKxsStorage* other : {static_cast<TKxsStorage*>(archive_.get()), static_cast<TKxsStorage*>(Hot())}) {
    if (!other || !other->Intact()) continue;
    int64_t otherCs = 0, otherCpb = 0;
    try {
      otherCs = other->Map().MapClusterSize();
      otherCpb = other->Map().MapClustersPerBank();
    } catch (const std::exception&) {
      continue;
    }
    if (otherCs == 0 || otherCpb == 0 || cs == 0 || cpb == 0) continue;
    // Each witness: a work area brought back from one of them matches that one by its copy.
    if (otherCs != cs || otherCpb != cpb)
      LogAndRaise(Format("Геометрия банков в карте рабочей области (кластер %d байт, %d кластеров в банке) противоречит карте %s (кластер %d байт, %d кластеров в банке)"_cp,
                         {cs, cpb, other->Caption(), otherCs, otherCpb}));
  }
  // Object banks grow by whole clusters, so under the right geometry each is a size the writes leave;
  // most banks that are not say the geometry is not theirs (a single torn bank does not stop the start).
  int32_t notWhole = 0;
  const int32_t banks = workArea_->Objects().BankCount();
  for (int32_t i = 1; i <= banks; ++i)
    if (!BankSizeFits(workArea_->ObjBank(i).FileName(), comm_.ClusterSize)) ++notWhole;
  if (notWhole * 2 > banks)
    LogAndRaise(Format("Геометрия банков в карте рабочей области (кластер %d байт, %d кластеров в банке) противоречит банкам: %d банков объектов из %d не состоят из целых кластеров"_cp,
                       {int64_t(comm_.ClusterSize), int64_t(comm_.ClustersPerBank), int64_t(notWhole), int64_t(banks)}));
  // Records follow each other by whole clusters: under a wrong cluster size the step from a bank's first
  // record lands inside or past the next. Judged on the first and last banks, this needs no table, so
  // it holds where the sample below has nothing to read (tables lost in the copy a work area was
  // brought back from, which is then its own only witness).
  int32_t follow = 0, broken = 0;
  for (int32_t i = 1; i <= banks; ++i) {
    if (i > 8 && i <= banks - 8) continue;
    const int r = StoreRecordsFollow(workArea_->ObjBank(i));
    follow += r > 0;
    broken += r < 0;
  }
  if (broken >= 2 && broken * 2 > follow + broken)
    LogAndRaise(Format("Геометрия банков в карте рабочей области (кластер %d байт, %d кластеров в банке) противоречит банкам: записи не следуют друг за другом в %d банках объектов из %d"_cp,
                       {int64_t(comm_.ClusterSize), int64_t(comm_.ClustersPerBank), int64_t(broken), int64_t(follow + broken)}));
  TKxsDatTable& dat = workArea_->Dat();
  std::vector<uint32_t> sample;
  constexpr size_t kEachEnd = 8;
  for (const auto& [kind, count] : {std::pair{kIdKindObject, dat.ObjectCount()}, std::pair{kIdKindList, dat.ListCount()}}) {
    const size_t start = sample.size();
    for (uint32_t i = 1; i <= count && sample.size() - start < kEachEnd; ++i)
      if (dat.Get(MakeID(kind, i)) != 0) sample.push_back(MakeID(kind, i));
    const uint32_t lowEnd = sample.size() > start ? IDIndex(sample.back(), kind) : 0;
    for (uint32_t i = count, taken = 0; i > lowEnd && taken < kEachEnd; --i)
      if (dat.Get(MakeID(kind, i)) != 0) {
        sample.push_back(MakeID(kind, i));
        ++taken;
      }
  }
  size_t failed = 0;
  for (uint32_t id : sample) {
    try {
      workArea_->AreaObjRead(id);
    } catch (const std::exception&) {
      ++failed;
    }
  }
  if (failed >= 2 && failed * 2 > sample.size())
    LogAndRaise(Format("Геометрия банков в карте рабочей области (кластер %d байт, %d кластеров в банке) противоречит банкам: не читаются %d объектов из %d"_cp,
                       {int64_t(comm_.ClusterSize), int64_t(comm_.ClustersPerBank), int64_t(failed), int64_t(sample.size())}));
}

void TStandartKxStore::CheckUnwitnessedGeometry() {
  // An intact archive or hot point whose map records a geometry witnesses the work area's map: the
  // comparison after the repairs decides. Unwitnessed, the work area's own banks are all the map can be
  // checked against, and the check must come before the start repairs anything: the repairs copy the
  // work area into the archive and a new point, whose maps would witness a damaged one at the next
  // start. Every write leaves an object bank a size that fits the geometry, so one that does not is
  // damage the map cannot be told apart from: the start is refused and every file stays as found. A
  // damaged work area is brought back from a copy instead, and is not checked here.
  TKxsWorkArea& wa = *workArea_;
  if (!wa.Intact()) return;
  for (TKxsStorage* other : {static_cast<TKxsStorage*>(archive_.get()), static_cast<TKxsStorage*>(Hot())}) {
    if (!other || !other->Intact()) continue;
    try {
      if (other->Map().MapClusterSize() != 0 && other->Map().MapClustersPerBank() != 0) return;
    } catch (const std::exception&) {
    }
  }
  for (int32_t i = 1; i <= wa.Objects().BankCount(); ++i) {
    const std::string file = wa.ObjBank(i).FileName();
    if (BankSizeFits(file, comm_.ClusterSize)) continue;
    LogAndRaise(Format("Геометрия банков в карте рабочей области (кластер %d байт, %d кластеров в банке) противоречит банкам: банк объектов %s (%d байт) не состоит из целых кластеров, а сверить геометрию не с чем"_cp,
                       {int64_t(comm_.ClusterSize), int64_t(comm_.ClustersPerBank), ExtractFileName(file),
                        platform::FileSizeOf(platform::ToOsPath(file))}));
  }
}

bool TStandartKxStore::LeftByFirstStart() {
  if (!comm_.IsWritable() || Hot() || (reserve_ && reserve_->HotPoint())) return false;
  if (workArea_->Intact() || archive_->Intact()) return false;
  for (const std::string& folder : {rollBackPath_, fullJournalPath_})
    if (!folder.empty() && DirectoryExists(JoinPath(folder, "damaged"))) return false;
  // A version one of them still tells must be 0; one that cannot be read tells nothing (the files are
  // moved aside, not removed).
  for (TKxsStorage* part : {static_cast<TKxsStorage*>(workArea_.get()), static_cast<TKxsStorage*>(archive_.get())}) {
    try {
      if (part->Version() != 0) return false;
    } catch (const std::exception&) {
    }
  }
  return true;
}

void TStandartKxStore::StartAsNew() {
  std::string aside;
  for (int n = 1;; ++n) {
    aside = JoinPath(workPath_ + ".aside", "first_start_" + std::to_string(n));
    if (!DirectoryExists(aside)) break;
  }
  TSysLog::WriteFmtTo(kStoreLogChannel, kLeftByFirstStart, {aside});
  LogSnapshot("");
  workArea_.reset();
  archive_.reset();
  ForceDirectories(aside);
  std::vector<platform::DirEntry> entries;
  platform::ListFolder(platform::ToOsPath(workPath_), entries);
  for (const platform::DirEntry& e : entries) {
    if (e.name == kStoreLockFileName) continue;
    if (!platform::RenamePath(platform::ToOsPath(JoinPath(workPath_, e.name)), platform::ToOsPath(JoinPath(aside, e.name))))
      LogAndRaise(Format(kMoveAsideFailed, {JoinPath(workPath_, e.name), aside, platform::LastOsErrorText()}));
  }
  MakeParts();
}

void TStandartKxStore::CarryNextIDs(uint32_t nextIDO, uint32_t nextIDL) {
  if (!workArea_ || State() != kssWorking) RaiseKxError("CarryNextIDs: хранилище не запущено"_cp);
  {
    platform::TMutexLock lock(workArea_->AreaLock());
    TKxsDatTable& dat = workArea_->Dat();
    const uint32_t lastObject = IDIndex(nextIDO, kIdKindObject) - 1, lastList = IDIndex(nextIDL, kIdKindList) - 1;
    if (lastObject > dat.ObjectCount()) dat.Set(MakeID(kIdKindObject, lastObject), 0);
    if (lastList > dat.ListCount()) dat.Set(MakeID(kIdKindList, lastList), 0);
  }
  SetNextIDs(nextIDO, nextIDL);
}

void TStandartKxStore::Recover() {
  TKxsWorkArea& wa = *workArea_;
  TWorkAreaArchive& arc = *archive_;
  if (!comm_.IsWritable()) {
    if (!wa.Intact()) LogAndRaise(kSituationReadOnly);
    return;
  }
  TKxSSafePoint* hot = Hot();
  if (hot && !hot->HasObjects()) {
    hot->Clear(std::string(kSituation0));
    rollBack_->Load();
    LogSnapshot("");
    hot = Hot();
  }
  // A damaged hot point stops the start only when it may hold transactions nothing else holds. When the
  // archive is intact and holds every transaction the point names (after a clean stop it does: the stop
  // brought it up to the journal's end), no bank of the point's journal was set aside and the work area
  // is not newer (the archive stays as it is), the work area is brought into step with the archive as
  // usual and a new point is made from the archive below; the damaged point stays as an older one (its
  // last record still names the last transaction).
  const bool pointFromArchive = hot && !hot->Intact() && !hot->Journal().HasSetAside() && arc.Intact() &&
                                arc.Version() >= HighestRecorded(*hot) && !(wa.Intact() && CompareWithArchive() > 0);
  if (hot && !hot->Intact() && !pointFromArchive) {
    StoreLog(kSituation1Log);
    RaiseKxError(kSituation1);
  }
  if (!hot && !wa.Intact() && !arc.Intact()) {
    StoreLog(kSituation11Log);
    RaiseKxError(kSituation11);
  }
  if (!arc.Intact()) {
    arc.Clear(std::string(kSituation12));
    arc.Check();
    LogSnapshot("");
  }
  if (!wa.Intact()) {
    wa.Clear(std::string(kSituation13));
    wa.Check();
    LogSnapshot("");
  }
  if (wa.Intact() && !arc.Intact()) {
    Archive(std::string(kSituation2));
    arc.Check();
    wa.Check();
    LogSnapshot("");
  }
  if (wa.Intact() && arc.Intact() && CompareWithArchive() > 0) {
    Archive(std::string(kSituation3));
    arc.Check();
    LogSnapshot("");
  }
  if (arc.Intact() && !wa.Intact()) {
    RestoreFromArchive(std::string(kSituation4));
    wa.Check();
    LogSnapshot("");
  }
  if (wa.Intact() && arc.Intact() && CompareWithArchive() < 0) {
    RestoreFromArchive(std::string(kSituation5));
    wa.Check();
    LogSnapshot("");
  }
  if (pointFromArchive) {
    const uint32_t recorded = HighestRecorded(*hot);
    if (!wa.Intact() || !arc.Intact() || arc.Version() < recorded) {
      StoreLog(kSituation1Log);
      RaiseKxError(kSituation1);
    }
    StoreLog("Внимание!"_cp);
    StoreLog(Format(kHotPointFromArchive, {hot->Name(), recorded, arc.Version()}));
    CreateCheckpoint(std::string(kPointFromArchiveName));
    LogSnapshot("");
    hot = Hot();
  }
  if (!wa.Intact() && !arc.Intact() && !hot) LogAndRaise(kSituation6);
  if (!wa.Intact() && !arc.Intact()) {
    StoreLog("Внимание!"_cp);
    StoreLog(kSituation7);
    wa.Clear(std::string(kSituation7Clear));
    arc.Clear(std::string(kSituation7Clear));
    RestoreFromHotPoint();
    FillArchiveFromHotPoint();
    arc.Check();
    wa.Check();
    LogSnapshot("");
  }
  if (wa.Intact() && arc.Intact() && hot && hot->Version() == 0) {
    StoreLog("Warning!");
    StoreLog(kSituation85);
    CreateCheckpoint(std::string(kSituation85));
    LogSnapshot("");
    hot = Hot();
  }
  if (wa.Intact() && arc.Intact() && hot && hot->Version() < arc.Version() && CutJournalKeepsArchive()) {
    hot = Hot();
    arc.Check();
    wa.Check();
  }
  if (wa.Intact() && arc.Intact() && hot && hot->Version() < arc.Version()) {
    StoreLog("Warning!");
    StoreLog(kSituation9);
    wa.Clear(std::string(kSituation9Clear));
    arc.Clear(std::string(kSituation9Clear));
    RestoreFromHotPoint();
    FillArchiveFromHotPoint();
    arc.Check();
    wa.Check();
  }
  // A store that crashed before its first archive has nothing but the journal of its first point, which
  // holds every transaction from the first: it starts empty and re-executes that journal.
  bool emptyWa = false, emptyArc = false;
  wa.Check(&emptyWa);
  arc.Check(&emptyArc);
  const bool journalFromStart = hot && hot->Intact() && hot->Lists().IsEmpty() && hot->ObjDat().IsEmpty() &&
                                hot->Objects().IsEmpty() &&
                                hot->Journal().FirstID() == 1 && emptyWa && emptyArc;
  if (journalFromStart) return;
  if (!wa.Intact()) RaiseKxError("целостность рабочей области нарушена"_cp);
  if (hot && !hot->Intact()) RaiseKxError("целостность горячей точки нарушена"_cp);
  if (!arc.Intact()) RaiseKxError("целостность архива нарушена"_cp);
  if (arc.Version() != wa.Version()) RaiseKxError("рабочая область должна соответствовать архиву"_cp);
}

int TStandartKxStore::CompareWithArchive() {
  const uint32_t w = workArea_->Version(), a = archive_->Version();
  if (w != a) return w > a ? 1 : -1;
  const int64_t ws = workArea_->AreaVersion(), as = archive_->ArchiveVersion();
  return ws == as ? 0 : ws > as ? 1 : -1;
}

void TStandartKxStore::DoStop() {
  {
    TJobScope job(comm_, "Завершение работы хранилища"_cp);
    workArea_->CloseArea();
    rollBack_->CloseHot();
    if (reserve_) reserve_->CloseHot();
    bool empty = false;
    workArea_->Check(&empty);
    if (!workArea_->Intact() && !empty) RaiseKxError("Рабочая область данных не целостна"_cp);
    if (comm_.IsWritable() && !Params().NotArc) Archive(std::string("завершение работы"_cp));
  }
  partsStale_ = true;
  LogSnapshot(std::string("Хранилище данных: работа завершена."_cp));
}

void TStandartKxStore::DoClose() {
  if (workArea_) workArea_->StopOptimizer();
  workArea_.reset();
  rollBack_.reset();
  reserve_.reset();
  archive_.reset();
  current_.reset();
  for (TStoreFolderLock& lock : folderLocks_) lock.Release();
}

void TStandartKxStore::DoDeleteFiles() {
  for (const std::string& folder : {workPath_, rollBackPath_, fullJournalPath_})
    if (!folder.empty()) RemoveFileOrDir(folder);
}

void TStandartKxStore::DoDeleteWorkArea() { RemoveFileOrDir(workPath_); }

// ---- archive and checkpoints ----

void TStandartKxStore::CopyStorage(TKxsStorage& from, TKxsStorage& to, int mode, int flags) {
  from.Lists().CopyTo(mode, to.Lists(), flags);
  from.ObjDat().CopyTo(mode, to.ObjDat(), flags);
  from.Objects().CopyTo(mode, to.Objects(), flags);
  from.Map().CopyTo(mode, to.Map(), flags);
}

void TStandartKxStore::Archive(const std::string& reason) {
  const std::string text = std::string(kArchiving) + reason;
  StoreLog(text);
  TJobScope job(comm_, text);
  bool empty = false;
  workArea_->Check(&empty);
  if (!workArea_->Intact() && !empty) RaiseKxError("Отсутствие целостности в рабочей области данных"_cp);
  CopyStorage(*workArea_, *archive_, 1, 14);
  // Only banks whose change count grew are copied. A bank's count grows when it is closed, so a process
  // killed between a bank's last write and its close leaves newer data under the old count, and the copy
  // would keep the archive's older bank beside newer ones. A copy that does not match the work area is
  // made again whole.
  if (workArea_->Intact()) {
    archive_->Check();
    if (!archive_->Intact() || CompareWithArchive() != 0) {
      StoreLog(kArchiveCopiedWhole);
      CopyStorage(*workArea_, *archive_, 1, 1);
    }
  }
  KeepLastRecord();
}

void TStandartKxStore::KeepLastRecord() {
  // The journal record of the archive's version, with the hot point whose journal held it; none found
  // (a journal that no longer reaches it), no copy: a record of another version would mislead the start.
  const uint32_t version = archive_->Version();
  TObjectPtr found;
  try {
    const TCell* last = rollBack_ ? rollBack_->GetLastTrans() : nullptr;
    if (last && ObjectHeaderID(last) == version)
      found.reset(CompactObjectCopy(last));
    else if (rollBack_ && version != 0)
      found = rollBack_->ReadTrans(version);
  } catch (const std::exception& e) {
    StoreLog(std::string("Запись журнала версии архива не читается: "_cp) + e.what());
    found.reset();
  }
  if (found && ObjectHeaderID(found.get()) == version) {
    archive_->WriteLastRecord(Hot() ? ExtractFileName(Hot()->Folder()) : std::string(), version, ObjectBytes(found.get()));
  } else {
    archive_->DropLastRecord();
  }
}

bool TStandartKxStore::CutJournalKeepsArchive() {
  // The hot point's journal once reached the archive's version when the archive's last record came from
  // it: records it lost (its repair cut them after a crash) are damage, not a return to an older point.
  // The archive keeps its data, a new point is made from it with that record, so the next identifiers
  // follow the last ones given out, and the cut point stays as an older one.
  TKxSSafePoint* hot = Hot();
  TWorkAreaArchive& arc = *archive_;
  const TLastRecord* last = arc.LastRecord(arc.Version());
  const std::string hotName = ExtractFileName(hot->Folder());
  if (!last) {
    StoreLog(Format(kNoLastRecord, {arc.Version(), hot->Version()}));
    return false;
  }
  if (last->Origin != hotName && rollBack_->WasSetAside(last->Origin)) {
    // The point that made the archive's last record was set aside as damaged by this start, not removed
    // to return to an older one: the archive holds its transactions and the record that carries the
    // identifiers on, so the archive keeps its data as above.
    StoreLog("Внимание!"_cp);
    StoreLog(Format(kLastRecordOfSetAsidePoint, {arc.Version(), last->Origin, hotName}));
    CreateCheckpoint(std::string(kSetAsidePointName));
    LogSnapshot("");
    return true;
  }
  if (last->Origin != hotName) {
    StoreLog(Format(kLastRecordOfOtherPoint, {arc.Version(), last->Origin, hotName}));
    return false;
  }
  StoreLog("Внимание!"_cp);
  StoreLog(Format(kCutJournalKeepsArchive, {hot->Name(), hot->Version() + 1, arc.Version(), arc.Version()}));
  CreateCheckpoint(std::string(kCutJournalPointName));
  LogSnapshot("");
  return true;
}

void TStandartKxStore::RestoreFromArchive(const std::string& reason) {
  const std::string text = std::string(kRestoring) + reason;
  StoreLog(text);
  TJobScope job(comm_, text);
  CopyStorage(*archive_, *workArea_, 2, 14);
}

void TStandartKxStore::RestoreFromHotPoint() {
  StoreLog(kFromHotPoint);
  TJobScope job(comm_, kFromHotPoint);
  CopyStorage(*Hot(), *workArea_, 2, 1);
}

void TStandartKxStore::FillArchiveFromHotPoint() {
  StoreLog(kFromHotPoint);
  TJobScope job(comm_, kFromHotPoint);
  CopyStorage(*Hot(), *archive_, 0, 1);
  Hot()->CopyLastRecordTo(*archive_);
}

void TStandartKxStore::MakeFirstCheckpoint() {
  if (!Hot()) MakeCheckpointIfDue(std::string(kFirstPointName), 0);
}

void TStandartKxStore::DoMakeCheckpoint(const std::string& name, int32_t frequency) {
  MakeCheckpointIfDue(name, frequency);
}

void TStandartKxStore::MakeCheckpointIfDue(std::string name, int32_t frequency) {
  if (DBVersion() == 0 && LastTransID() == 0) return;
  if (name.empty()) name = std::string("Очередная точка "_cp) + std::to_string(rollBack_->Count() + 1);
  TKxSSafePoint* hot = Hot();
  if (hot && hot->Lists().Version() == LastTransID()) {
    StoreLog("Контрольная точка не создана, так как версия существующей точки совпадает с версией рабочей области."_cp);
    return;
  }
  if (frequency != 0 && hot) {
    const int64_t done = int64_t(LastTransID()) - int64_t(hot->Lists().Version());
    if (done < frequency) {
      TSysLog::WriteFmtTo(kStoreLogChannel, "До автоматического создания контрольной точки осталось %d транзакций из %d. "_cp,
                          {(long long)(frequency - done), frequency});
      return;
    }
  }
  CreateCheckpoint(name);
  StoreLog("Создание контрольной завершено"_cp);
}

void TStandartKxStore::CreateCheckpoint(const std::string& name) {
  const bool first = rollBack_->Count() == 0;
  StoreLog(std::string("Создание контрольной точки: "_cp) + name);
  TJobScope job(comm_, "Создание контрольной точки"_cp);
  auto make = [&](TKxSRollBack& area) {
    TKxSSafePoint& p = area.NewPoint();
    p.SetName(std::string(kTempPointName));
    p.SetTime(comm_.Clock().Now());
    if (!first) {
      CopyStorage(*archive_, p, 0, 1);
      archive_->CopyLastRecordTo(p);
    } else if (workArea_->Version() != 0) {
      CopyStorage(*archive_, p, 0, 1);
      archive_->CopyLastRecordTo(p);
      StoreLog("Внимание! Создана первая контрольная точка из существующих данных."_cp);
    }
    p.SetName(name);
    p.Check();
    area.EnforceLimit();
  };
  make(*rollBack_);
  if (reserve_) {
    try {
      make(*reserve_);
    } catch (const std::exception& e) {
      StoreLog(std::string("Ошибка при создании резервной контрольной точки."_cp) + " " + e.what());
    }
  }
  StoreLog("Создание контрольной завершено"_cp);
}

// ---- snapshot ----

std::string TStandartKxStore::Snapshot() {
  try {
    std::string s = Format("рабочая область: %s;  архив: %s;"_cp,
                           {FolderStats(workPath_), FolderStats(JoinPath(workPath_, "arc"))});
    const auto points = TKxSRollBack::PointFolders(rollBackPath_);
    if (!points.empty())
      s = Format(" %s  %s: %s;", {s, points.front().second, FolderStats(JoinPath(rollBackPath_, points.front().second))});
    return s;
  } catch (const std::exception& e) {
    return std::string("При получении снимка файлов произошла ошибка: "_cp) + e.what();
  }
}

void TStandartKxStore::LogSnapshot(const std::string& text) { StoreLog(text + std::string(kSnapshotText) + Snapshot()); }

}  // namespace kx
