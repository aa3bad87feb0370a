/*
 * Turns the live state of an object service into a tree of named integers that a viewer can read.
 * Refresh asks a source for the service, copies its counters into fixed members, then drops the
 * old detail group and builds a new one chosen by the service's concrete class. The two builders
 * work mostly from a statistic copied once at the start, so the figures taken from it agree with
 * each other, while cache and cell figures are read a little later. A group belongs to its parent
 * as soon as it is added, so raw pointers to it are only borrowed.
 */
#include "storage/service_statistics.h"

#include <algorithm>
#include <mutex>

#include "foundation/errors.h"
#include "storage/enterprise_service.h"
#include "storage/personal_service.h"

namespace kx {

namespace {

// Guards gSource and is held just long enough to move or copy it, not while the source runs.
std::mutex gSourceLock;
TStatisticsServiceSource gSource;

// Saturates instead of wrapping: 3000000000 is shown as 2147483647, not as a negative number.
int32_t Clip(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// The unique_ptr keeps ownership until Add has returned, so a raising Add does not leak the group.
// After release the parent owns it, and the returned pointer is good only while the parent keeps
// the group.
TTracedValueGroup* AddGroup(TTracedValueGroup& parent, std::string_view name) {
  auto g = std::make_unique<TTracedValueGroup>(name);
  parent.Add(g.get());
  return g.release();
}

void AddCacheGroup(TTracedValueGroup& parent, TCache& cache) {
  TTracedValueGroup& g = *AddGroup(parent, "Cache");
  auto mib = [&](std::string_view name, TCache::Counter c) {
    // Whole megabytes, rounded down: 3670016 bytes (3.5 MB) show as 3, and anything below 1048576
    // as 0.
    g.AddInteger(std::string(name) + std::string(" (Мб)"_cp), cache.Counters(c).GetValue() / 1048576);
  };
  mib("Всего выделено памяти"_cp, TCache::cTotal);
  mib("Свободная статическая память"_cp, TCache::cStaticFree);
  mib("Занятая статическая память"_cp, TCache::cStaticUsed);
  mib("Занятая динамическая память"_cp, TCache::cDynamicUsed);
  g.AddInteger("Количество отказов запросов стат памяти "_cp, cache.Counters(TCache::cRefused).GetValue());
  g.AddInteger("Количество блоков свободной памяти"_cp, cache.Counters(TCache::cFreeBlocks).GetValue());
  g.AddInteger("Количество блоков занятой памяти"_cp, cache.Counters(TCache::cUsedBlocks).GetValue());
  g.AddInteger("Общее количество блоков"_cp, cache.Counters(TCache::cAllBlocks).GetValue());
}

void AddCellGroup(TTracedValueGroup& parent, TControlAccessTable& cells) {
  TTracedValueGroup& g = *AddGroup(parent, "Таблица ячеек"_cp);
  int32_t dynamic = 0, free = 0, unusedObjects = 0, unusedClean = 0;
  // Without a dynamic counter the member still appears, under this default name and with value 0.
  std::string dynamicName(kDynamicCellCounter);
  {
    // The cell values are copied into locals under the lock, and the members are built after it is
    // released, so cell users do not wait for string and group allocation.
    TCellLockGuard lock(cells);
    if (const TCounter* c = cells.DynamicCounter()) {
      dynamicName = c->Name();
      dynamic = c->GetValue();
    }
    free = cells.FreeCount();
    unusedObjects = cells.UnusedObjectCount();
    unusedClean = cells.UnusedCleanCount();
  }
  g.AddInteger(dynamicName, dynamic);
  g.AddInteger("Статические Ячейки.Свободные"_cp, free);
  g.AddInteger("Статические Ячейки.Объекты на вытеснение"_cp, unusedObjects);
  g.AddInteger("Статические Ячейки.Ячейки на вытеснение"_cp, unusedClean);
}

// Every SID in use: Count of them from Base along the ring (after N comes 1), which ends at Last, or
// one past it while a write state has applied its SID and not yet closed.
void AddStateGroups(TTracedValueGroup& parent, const control_access::TStateTableStatistic& st) {
  const size_t n = st.Records.size();
  if (st.Base < 1 || st.Base > n) return;
  // Capping at n limits the walk to one lap, so no SID is listed twice. With n = 5, Base = 4 and
  // Count = 3 the loop visits 4, 5 and 1, reading Records[3], Records[4] and Records[0].
  const size_t count = std::min<size_t>(st.Count, n);
  for (size_t sid = st.Base, shown = 0; shown < count; ++shown, sid = sid >= n ? 1 : sid + 1) {
    const control_access::TStateRecStatistic& r = st.Records[sid - 1];
    TTracedValueGroup& g = *AddGroup(parent, "State " + std::to_string(sid));
    g.AddInteger("DBVer", static_cast<int32_t>(r.DBVer));
    g.AddInteger("First", r.First);
    g.AddInteger("StCount", r.StCount);
    g.AddInteger("LastObjIDO", static_cast<int32_t>(r.LastObjIDO));
    g.AddInteger("LastListIDO", static_cast<int32_t>(r.LastListIDO));
  }
}

}  // namespace

void SetServiceStatisticsSource(TStatisticsServiceSource source) {
  std::lock_guard lock(gSourceLock);
  gSource = std::move(source);
}

std::unique_ptr<TTracedValueGroup> MakeEnterpriseServiceGroup(TEnterpriseObjectService& service) {
  auto g = std::make_unique<TTracedValueGroup>(kEnterpriseGroupName);
  TServiceControl& control = service.Control();
  // A control that is not started yields the bare named group; its state table, cache and cells
  // are not touched.
  if (!control.Started()) return g;
  // One copy feeds both the summary members and the per-SID groups, so Count and Base match the
  // SIDs listed below them.
  const control_access::TStateTableStatistic st = control.States().Statistic();
  g->AddInteger("Count", st.Count);
  g->AddInteger("Base", st.Base);
  g->AddInteger("Last", st.Last);
  g->AddInteger("Transact", st.Transact);
  g->AddInteger("TransactWaitedCnt", st.TransactWaitedCnt);
  g->AddInteger("AbsorpWaited", st.AbsorpWaited ? 1 : 0);
  AddCacheGroup(*g, control.Cache());
  AddGroup(*g, "Write Manager");
  AddCellGroup(*g, control.Cells());
  AddStateGroups(*g, st);
  return g;
}

std::unique_ptr<TTracedValueGroup> MakePersonalServiceGroup(TPersonalObjectService& service) {
  auto g = std::make_unique<TTracedValueGroup>(kPersonalGroupName);
  // Everything in this group comes from this one copy, so no service lock is held while the tree
  // is built. Identifiers are shown as signed values: 4294967295 appears as -1.
  const simple_service::TSimpleServiceStatistic st = service.Simple().Statistic();
  TTracedValueGroup& cache = *AddGroup(*g, "Cache");
  cache.AddInteger("Количество использований"_cp, st.CacheUses);
  cache.AddInteger("Закешировано объектов"_cp, st.CachedObjects);
  cache.AddInteger("Память под объекты (Кб)"_cp, Clip(st.CacheMemory / 1024));
  cache.AddInteger("Память под DAT (Кб)"_cp, Clip(st.CacheIndexMemory / 1024));
  TTracedValueGroup& store = *AddGroup(*g, "Хранилище данных"_cp);
  store.AddInteger("Записано объектов"_cp, st.ObjectsWritten);
  store.AddInteger("Записано (Кб)"_cp, Clip(st.BytesWritten / 1024));
  store.AddInteger("NextObjIDO", static_cast<int32_t>(st.NextIDO));
  store.AddInteger("NextListIDO", static_cast<int32_t>(st.NextIDL));
  store.AddInteger("DBState", static_cast<int32_t>(st.DBVersion));
  TTracedValueGroup& journal = *AddGroup(*g, "Транзакции"_cp);
  journal.AddInteger("Записано штук"_cp, st.JournalRecords);
  journal.AddInteger("Записано (Кб)"_cp, Clip(st.JournalBytes / 1024));
  journal.AddInteger("ID последней записи"_cp, static_cast<int32_t>(st.JournalLastID));
  // Each state under its class name and its 0-based position in the list.
  for (size_t i = 0; i < st.States.size(); ++i) {
    const simple_service::TSimpleStateStatistic& s = st.States[i];
    // The index runs over all states rather than per class, which keeps names distinct: a reader
    // followed by a writer gives TReadState0 and TWriteState1.
    TTracedValueGroup& sg = *AddGroup(*g, s.ClassName + std::to_string(i));
    sg.AddInteger("NextObjIDO", static_cast<int32_t>(s.NextIDO));
    sg.AddInteger("State.NextListIDO", static_cast<int32_t>(s.NextIDL));
    sg.AddInteger("State.DBVersion", static_cast<int32_t>(s.Version));
    sg.AddInteger("UseCount", s.UseCount);
  }
  return g;
}

TServiceTracedValues::TServiceTracedValues(std::string_view name, TStatisticsServiceSource source)
    : TTracedValueGroup(name), source_(std::move(source)) {
  total_ = AddInteger("Всего открытых состояний"_cp, 0);
  read_ = AddInteger("Состояний чтения"_cp, 0);
  write_ = AddInteger("Состояний записи"_cp, 0);
  temp_ = AddInteger("Состояний временных"_cp, 0);
  liveAccesses_ = AddInteger("Ячеек доступа актуальных"_cp, 0);
  createdAccesses_ = AddInteger("Обращений к ячейкам"_cp, 0);
}

TCustomObjService* TServiceTracedValues::Service() const {
  if (source_) return source_();
  TStatisticsServiceSource installed;
  {
    std::lock_guard lock(gSourceLock);
    // The installed source is copied here and called after the lock is released. It may therefore
    // take its own locks, or even install another source, without deadlocking on gSourceLock.
    installed = gSource;
  }
  return installed ? installed() : nullptr;
}

void TServiceTracedValues::Refresh() {
  TTracedValueGroup::Refresh();
  TCustomObjService* service = Service();
  const int32_t reads = service ? service->ReadStateCount() : 0;
  const int32_t writes = service ? service->WriteStateCount() : 0;
  const int32_t temps = service ? service->TempStateCount() : 0;
  read_->SetValue(reads);
  write_->SetValue(writes);
  temp_->SetValue(temps);
  // Summed from the three values just read, so the total matches its parts even if states open or
  // close meanwhile.
  total_->SetValue(reads + writes + temps);
  liveAccesses_->SetValue(service ? Clip(TObjAccess2::LiveCount()) : 0);
  createdAccesses_->SetValue(service ? Clip(TObjAccess2::CreatedCount()) : 0);

  Remove(serviceGroup_);
  // Cleared before the new group is built: if a builder raises, the next Refresh must not remove a
  // group that is already gone. A service of neither class leaves it null.
  serviceGroup_ = nullptr;
  std::unique_ptr<TTracedValueGroup> group;
  if (auto* e = dynamic_cast<TEnterpriseObjectService*>(service))
    group = MakeEnterpriseServiceGroup(*e);
  else if (auto* p = dynamic_cast<TPersonalObjectService*>(service))
    group = MakePersonalServiceGroup(*p);
  if (group) {
    Add(group.get());
    serviceGroup_ = group.release();
  }
}

TServiceTracedValues* RegisterServiceStatistics() {
  TTracedValueGroup* global = GlobalTracedGroup();
  if (!global) RaiseKxError("Глобальная группа не создана"_cp);
  // No source is passed, so the object reads whatever SetServiceStatisticsSource has installed at
  // each Refresh.
  auto values = std::make_unique<TServiceTracedValues>(kServiceStatisticsName);
  global->Add(values.get());
  return values.release();
}

}  // namespace kx
