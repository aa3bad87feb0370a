/*
 * Runs an object service over a store: it starts and stops the store, cell table, state table,
 * cache and write manager in a fixed order, and moves queued cells into the store. Committed work
 * waits as cells linked from QueueFirst to QueueLast, and WriteQueuedCells takes them off in
 * order. An idle-priority thread normally drives that, while BoundLag, WriteDown and Stop run the
 * same routine on their caller's thread. Journal calls go straight to the journal store under
 * journalLock_, apart from the cell queue.
 */
#include "storage/service_control.h"

#include "foundation/format.h"
#include "platform/scope_exit.h"
#include "foundation/sys_log.h"
#include "storage/service_states.h"
#include "storage/standart_store.h"
#include "foundation/file_services.h"

#include <unistd.h>
#include "storage/store_ids.h"

namespace kx {

// The write manager made here is the plain one. UseWriteThread swaps in the threaded one and
// belongs before StartCore, which starts whichever manager is held at that moment.
TServiceControl::TServiceControl()
    : cells_(std::make_unique<TControlAccessTable>()),
      states_(std::make_unique<control_access::TStateTable>()),
      writeManager_(std::make_unique<TWriteManagerCustom>(*this)) {}

TServiceControl::~TServiceControl() {
  // StopCore clears started_ before anything else, so a stop that raised is not run a second time
  // from here.
  if (!started_) return;
  try {
    // A store made by Start is closed along with the service; one passed to StartCore from outside
    // is left open for its owner. Exceptions are logged because one that left a destructor would
    // end the process.
    if (ownStore_) Stop(false);
    else StopCore();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kControlLogChannel, e.what());
  }
}

TKxSParams TServiceControl::StoreParams() const {
  TKxSParams p;
  p.WorkPath = params_.WorkPath;
  // RollBackPath2 changes its name here: the store knows it as FullJournalPath.
  p.RollBackPath = params_.RollBackPath;
  p.FullJournalPath = params_.RollBackPath2;
  p.PointsLimit = params_.PointsLimit;
  p.PointsLimit2 = params_.PointsLimit2;
  p.ClusterSize = params_.ClusterSize;
  p.ClustersByBank = params_.ClustersByBank;
  p.RollBackPointFrequency = params_.RollBackPointFrequency;
  p.ReadOnly = params_.ReadOnly;
  p.NotArc = params_.NotArc;
  return p;
}

bool TServiceControl::Init(const TServiceParams& params) {
  if (inited_) RaiseServiceInfo(this, kCantInitTwice);
  params_ = params;
  Start();
  // Set only after Start has returned, so an Init that raised may be tried again. Stop clears it,
  // which permits a new Init.
  inited_ = true;
  return inited_;
}

void TServiceControl::Start() {
  // Empty paths are skipped, the others are created before the store opens in them.
  const TKxSParams p = StoreParams();
  for (const std::string* folder : {&p.WorkPath, &p.RollBackPath, &p.FullJournalPath})
    if (!folder->empty()) ForceDirectories(*folder);
  ownStore_ = std::make_unique<TStandartKxStore>(p);
  ownStore_->Open();
  ownStore_->Start();
  StartCore(*ownStore_, params_);
}

void TServiceControl::Stop(bool deleteFiles) {
  // The core goes first because its write manager still puts queued cells into the store, which
  // must be open for that. Files are deleted only after Close, and only for a store this object
  // made.
  StopCore();
  if (ownStore_) {
    ownStore_->Stop();
    ownStore_->Close();
    if (deleteFiles) ownStore_->DeleteFiles();
    ownStore_.reset();
  }
  store_ = nullptr;
  inited_ = false;
}

void TServiceControl::Done() {
  if (started_) Stop(false);
}

// Stop leaves params_ as it was, so Start opens a new store with the same settings in the emptied
// folders.
void TServiceControl::RecreateEmpty() {
  Stop(true);
  Start();
  inited_ = true;
}

void TServiceControl::UseWriteThread() { writeManager_ = std::make_unique<TWriteManager>(*this); }

// ---- The write manager ----

namespace {
// The cells a writer takes off the queue at a time: their records reach the banks in few writes, and
// the locks are taken once a run. A write state that comes to help waits at most for the idle thread's
// run in hand (the idle thread stops taking cells as soon as one does).
constexpr size_t kWriteRun = 256;
}  // namespace

class TWriteManager::TWriteThread : public platform::TNamedThread {
 public:
  explicit TWriteThread(TWriteManager& owner) : TNamedThread("WriteManager"), owner_(owner) {}
  // The wait stands in this destructor, not in a base one, because Execute uses owner_ and Tid,
  // which are gone once this class's part is destroyed.
  ~TWriteThread() override { WaitFor(); }
  std::atomic<int> Tid{0};

 protected:
  void Execute() override {
    // Taken inside the thread, since gettid names its caller. It is stored before WriteObj sets
    // running_, so Start can log it after waiting for that flag.
    Tid = static_cast<int>(::gettid());
    owner_.WriteObj();
  }

 private:
  TWriteManager& owner_;
};

TWriteManager::TWriteManager(TServiceControl& control) : TWriteManagerCustom(control) {}

TWriteManager::~TWriteManager() {
  if (!thread_) return;
  try {
    Stop();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kWriteManagerLogChannel, e.what());
  }
}

void TWriteManager::Start() {
  if (active_ || thread_) ServiceError("", secWriteManager);
  // The counters exist before the thread that counts into them starts.
  operations_ = std::make_unique<TCounter>(0, "WriteManager", nullptr, 0, "Write Operation Count");
  bytes_ = std::make_unique<TCounter>(0, "WriteManager", nullptr, 0, "Writed Total Size");
  // The event is set in advance so that the first pass runs without a Wake.
  wake_.SetEvent();
  auto thread = std::make_unique<TWriteThread>(*this);
  thread->SetPriority(platform::TThreadPriority::Idle);
  thread->Start();
  thread_ = std::move(thread);
  while (!running_.load()) std::this_thread::yield();
  TSysLog::WriteFmtTo(kWriteManagerLogChannel, "Поток записи=%d"_cp, {thread_->Tid.load()});
}

// An exception in the write thread also clears running_, so after such a failure a caller of Wake
// gets an error instead of waiting on a writer that is gone.
void TWriteManager::Wake() {
  if (!running_.load()) RaiseServiceInfo(&control_, kWriteThreadNotRunning);
  wake_.SetEvent();
}

void TWriteManager::Stop() {
  // The thread ends after the edition it writes; this thread writes the rest at its own priority.
  active_ = false;
  bool failed = false;
  if (thread_) {
    // The thread may be asleep in its endless wait; woken, it sees active_ false and returns.
    wake_.SetEvent();
    thread_->WaitFor();
    // The exception must be fetched before reset destroys the thread object that holds it.
    const std::exception_ptr failure = thread_->FatalException();
    thread_.reset();
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        TSysLog::WriteTo(kWriteManagerLogChannel, e.what());
      }
      failed = true;
    }
  }
  running_ = false;
  // After a failure the rest is not written: the failed run has already left the queue, and newer
  // cells must not reach the store ahead of it.
  if (!failed && operations_) {
    try {
      control_.WriteQueuedCells(operations_.get(), bytes_.get(), {}, kWriteRun);
    } catch (const std::exception& e) {
      TSysLog::WriteTo(kWriteManagerLogChannel, e.what());
      failed = true;
    }
  }
  if (failed || control_.WriteFailed()) RaiseServiceInfo(&control_, kWriteManagerStopFailed);
  control_access::TStateTable& table = control_.States();
  table.Lock();
  // Cells can remain without an error, because writing stops at a head cell that is still
  // committed or in modification. That is logged, not raised.
  const bool queued = table.QueueFirst != 0;
  table.Unlock();
  if (queued) TSysLog::WriteTo(kWriteManagerLogChannel, kStopWithQueuedCells);
}

// Makes the calling writer help once the queue passes a limit, and lets it go at half of that.
// With CellCount 1000 the cell limit is 250: at 251 queued cells it starts, and it stops at 125. A
// limit of zero or less is ignored; with both in use, both must fall to half.
void TWriteManager::BoundLag() {
  const int64_t bound = control_.Params().WriteLagBytes;
  const int64_t cells = control_.Params().CellCount / 4;
  auto over = [&](int64_t bytesAbove, int64_t cellsAbove) {
    return (bound > 0 && control_.QueuedBytes() > bytesAbove) || (cells > 0 && control_.QueuedCells() > cellsAbove);
  };
  if (!running_.load() || !over(bound, cells)) return;
  // A nonzero helping_ makes the idle thread end its pass, which frees writeTurn_ for this caller.
  // The wake on leaving is needed because that thread may have used up its event and left cells
  // queued.
  ++helping_;
  auto done = ScopeExit([&] {
    --helping_;
    wake_.SetEvent();
  });
  control_.WriteQueuedCells(operations_.get(), bytes_.get(), [&] { return over(bound / 2, cells / 2); },
                            kWriteRun);
}

// Writes until the head of the queue offers nothing more, and tells whether the queue got shorter.
// Cells queued by other threads meanwhile count against the result.
bool TWriteManager::WriteDown() {
  if (!running_.load()) return false;
  const int64_t before = control_.QueuedCells();
  ++helping_;
  auto done = ScopeExit([&] {
    --helping_;
    wake_.SetEvent();
  });
  control_.WriteQueuedCells(operations_.get(), bytes_.get(), {}, kWriteRun);
  return control_.QueuedCells() < before;
}

void TWriteManager::WriteObj() {
  // The counters are made after the thread runs; the first pass waits for them.
  active_ = true;
  // Set after active_, and Start waits for it, so a Stop that follows Start cannot have its
  // active_ = false overwritten here.
  running_ = true;
  auto off = ScopeExit([&] { running_ = false; });
  const std::function<bool()> more = [&] { return active_.load() && helping_.load() == 0 && !held_.load(); };
  for (;;) {
    if (!wake_.WaitFor(platform::TEvent::kInfinite)) return;
    // Stop writes what is left on its own thread.
    if (!active_.load()) return;
    // An exception leaves through here, ends the thread and is picked up by Stop.
    control_.WriteQueuedCells(operations_.get(), bytes_.get(), more, kWriteRun);
  }
}

void TServiceControl::StartCore(TCustomKxStore& store, const TServiceParams& params) {
  store_ = &store;
  params_ = params;
  dat_.Reset();
  states_->Init(params.StateCount, this);
  cells_->Init(params.CellCount, this);
  cache_.Init(static_cast<uint32_t>(params.CacheSize), static_cast<uint32_t>(params.CacheObjMaxSize),
              [this](bool& wasStatic) { return cells_->TryFreeMemoryForCache(wasStatic); });
  // Started after the tables and the cache, since the write thread may walk the queue and the
  // cells at once. started_ follows last, so the destructor does not stop a half-made core.
  writeManager_->Start();
  started_ = true;
}

void TServiceControl::StopCore() {
  started_ = false;
  // The writer stops first because its last pass still needs the states and cells. dat_ is checked
  // for emptiness only after the cells are unloaded.
  writeManager_->Stop();
  states_->Close();
  cells_->UnloadAll();
  dat_.CheckEmpty();
  cells_->Shutdown();
  cache_.Done();
}

bool TServiceControl::Chance(int in, int of) {
  platform::TMutexLock lock(randomLock_);
  // The remainder runs from 0 to of - 1 and the top `in` values count as a hit: Chance(9, 100) is
  // true for 91 to 99. `of` must be above zero.
  return static_cast<int>(random_() % static_cast<unsigned>(of)) >= of - in;
}

void TServiceControl::TransWrite(uint32_t id, PObject record) {
  platform::TMutexLock lock(journalLock_);
  JournalStore().TransWrite(id, record, true);
}

TObjectPtr TServiceControl::ReadTrans(uint32_t id) {
  platform::TMutexLock lock(journalLock_);
  return JournalStore().ReadTrans(id);
}

std::vector<TObjectPtr> TServiceControl::ReadTransParts(uint32_t id) {
  platform::TMutexLock lock(journalLock_);
  return JournalStore().ReadTransParts(id);
}

TObjectPtr TServiceControl::GetLastTrans() {
  platform::TMutexLock lock(journalLock_);
  return JournalStore().GetLastTrans();
}

uint32_t TServiceControl::GetLastTransID() {
  platform::TMutexLock lock(journalLock_);
  return JournalStore().GetLastTransID();
}

bool TServiceControl::NextTrans(TObjectPtr& record) {
  platform::TMutexLock lock(journalLock_);
  TCustomKxStore& store = JournalStore();
  const bool more = store.NextTrans();
  const TCell* current = store.DoGetCurrentTrans();
  // The caller gets a copy of its own, made under the lock, so it does not depend on the store's
  // current record, which the next call may move. It is null when there is no current record.
  record.reset(current ? CompactObjectCopy(current) : nullptr);
  return more;
}

uint32_t TServiceControl::GetCurrentTransID() {
  platform::TMutexLock lock(journalLock_);
  return JournalStore().GetCurrentTransID();
}

uint32_t TServiceControl::GetCachedLastTransID() {
  platform::TMutexLock lock(journalLock_);
  return JournalStore().GetCachedLastTransID();
}

// Works in rounds: take up to `run` cells under the table locks, write them with those locks
// released, then mark them stored. With 600 writable cells and a run of 256 the rounds write 256,
// 256 and 88. An empty `more` means go on until the queue offers nothing.
void TServiceControl::WriteQueuedCells(TCounter* operations, TCounter* bytes, const std::function<bool()>& more,
                                       size_t run) {
  control_access::TStateTable& table = *states_;
  auto imageBytes = [](PObject image) { return image ? int64_t(GetObjectTotalSize(image)) : 0; };
  struct TTaken {
    TStaticObjAccess* cell;
    int64_t size;
  };
  std::vector<TTaken> taken;
  std::vector<TStoreWrite> writes;
  if (run == 0) run = 1;
  for (;;) {
    if (more && !more()) return;
    // Held for the whole round, so that runs taken by different threads reach the store in queue
    // order.
    platform::TMutexLock turn(writeTurn_);
    if (writeFailed_) ServiceError(kWriteManagerStopFailed, secWriteManager);
    // The run: the absorbed cells at the head of the queue, taken off it in order.
    taken.clear();
    writes.clear();
    bool last = false;     // the queue offers nothing more now
    bool damaged = false;  // a cell at the head is in no state to be written
    table.Lock();
    cells_->Lock();
    while (taken.size() < run) {
      // Asked only after the first cell, so a round that got its turn makes progress even if a
      // helper arrives meanwhile.
      if (!taken.empty() && more && !more()) break;
      if (table.QueueFirst == 0) {
        queuedBytes_ = 0;  // nothing queued: whatever the counts drifted by is gone
        queuedCells_ = 0;
        last = true;
        break;
      }
      TStaticObjAccess& cell = *cells_->Cell(table.QueueFirst);
      // Such a cell is not ready, and those behind it may not overtake it, so the run ends here
      // with the cell still at the head.
      if (cell.FStatus == cstCommitted || cell.FStatus == cstModification) {
        last = true;
        break;
      }
      // A queued cell must be in access memory, hold a count and have either an image or the
      // deleted mark. Cells taken before a bad one are still written; the error is raised after
      // that.
      if (cell.FMemory != camAccess || cell.FCount == 0 || (!cell.FisDeleted && !cell.Image())) {
        damaged = true;
        break;
      }
      if (table.QueueFirst == table.QueueLast) table.QueueFirst = table.QueueLast = 0;
      else table.QueueFirst = cell.FNext;
      // The image's size takes a walk of its cells: counted once, for the queue and the counter.
      const int64_t size = imageBytes(cell.Image());
      queuedBytes_ -= size;
      --queuedCells_;
      // An older edition already replaced by an absorbed one is not written: the newer one will be. A
      // base edition that only has a committed (not yet absorbed) successor is still what readers of the
      // base SID load from the store once its image is evicted, so it is written.
      TObjAccess* next = cells_->Ref(cell.FNE);
      if (cell.FStatus == cstOutside && next && next->FStatus != cstModification) {
        // A skipped edition gives up its count here and does not use up a place in the run.
        cell.FisStored = true;
        cell.CountDec();
        continue;
      }
      taken.push_back({&cell, size});
      // A null object tells the store to delete. The cell's count is dropped only after the write,
      // which keeps the image in place while the store reads it.
      writes.push_back({cell.GetIDO(), cell.FisDeleted ? nullptr : cell.Image()});
    }
    cells_->Unlock();
    table.Unlock();
    if (!writes.empty()) {
      try {
        store_->ObjWriteMany(writes);
      } catch (...) {
        // The cells left the queue unwritten: no later cell may reach the store after them.
        writeFailed_ = true;
        throw;
      }
      if (operations) operations->AddValue(int32_t(taken.size()));
      if (bytes) {
        int64_t total = 0;
        for (size_t i = 0; i < taken.size(); ++i)
          if (writes[i].Object) total += taken[i].size;
        bytes->AddValue(static_cast<int32_t>(total));
      }
      TCellLockGuard lock(*cells_);
      for (const TTaken& t : taken) {
        t.cell->FisStored = true;
        t.cell->CountDec();
      }
    }
    if (damaged) ServiceError("ошибка состояния объекта при записи"_cp, secInconsistent);
    if (last) return;
  }
}

// Checks that the object and list tables point at the right cells: entry i must lead to a cell
// whose ID has index i + 1, so entry 4 needs index 5. One walk reports all mismatches it finds,
// and after a failed one later calls only log an occasional reminder.
void TServiceControl::__CellTest() {
  if (cellTestFailed_) {
    if (Chance(9, 100))
      TSysLog::WriteTo(kControlLogChannel, "Напоминание: проверка ячеек нашла ошибку и более не производится."_cp);
    return;
  }
  bool failedNow = false;
  uint64_t took;
  {
    // Both walks run under the cell lock, so other users of the cells wait for as long as the time
    // measured here.
    TCellLockGuard lock(*cells_);
    const uint64_t start = platform::Clock().TickMs();
    auto walk = [&](const std::vector<int32_t>& table) {
      for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] == 0) continue;
        TObjAccess* cell = cells_->Cell(table[i]);
        // A redirect cell stands for another one, and the ID to compare is taken from the cell FPE
        // refers to.
        if (cell->FMemory == camRedirect && cell->FPE != 0) cell = cells_->Ref(cell->FPE);
        const uint32_t ido =
            cell->IsStatic() ? static_cast<TStaticObjAccess*>(cell)->GetIDOForTest() : cell->GetIDO();
        if (ido == 11111111u) continue;
        const uint32_t index = IDIndexOf(ido);
        if (index != 0 && index != i + 1) {
          cell->ReportError(Format("TServiceControl.__CellTest: ошибка в ячейке ido=%d или %d"_cp,
                                   {ido, static_cast<unsigned>(i + 1)}));
          cellTestFailed_ = true;
          failedNow = true;
        }
      }
    };
    walk(dat_.Objects());
    walk(dat_.Lists());
    took = platform::Clock().TickMs() - start;
  }
  if (Chance(1, 100))
    TSysLog::WriteFmtTo(kControlLogChannel, "Продолжительность проверки =%d ms"_cp, {static_cast<int>(took)});
  if (failedNow) TSysLog::WriteTo(kControlLogChannel, "Выполнение проверок __CellTest завершено."_cp);
}

}  // namespace kx
