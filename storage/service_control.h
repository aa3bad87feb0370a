#pragma once
// TServiceControl: the engine room of the enterprise object service. It holds the store cache, the cell
// table, the DAT, the state table and the write manager over a store, and offers the store's operations
// to the states. StartCore builds the tables and the cache over a started store; StopCore tears them
// down again (the store itself is opened, started, stopped and closed by its owner).
//
// Lock order: the state table's writer lock, then the write turn (WriteQueuedCells), then the table
// lock, then the cell lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/mutex.h"
#include "platform/named_thread.h"
#include "storage/counters.h"
#include "storage/custom_store.h"
#include "storage/dat.h"
#include "storage/obj_access.h"
#include "storage/service_errors.h"
#include "storage/store_cache.h"

namespace kx {

namespace control_access {
class TStateTable;
}

inline constexpr std::string_view kControlLogChannel = "Control Service";
inline constexpr std::string_view kWriteManagerLogChannel = "WriteManager_new";
inline constexpr std::string_view kCantInitTwice = "Cant Init not Uninited service!";
inline constexpr std::string_view kWriteThreadNotRunning = "Внимание! Поток записи не работает!"_cp;
inline constexpr std::string_view kWriteManagerStopFailed = "Ошибка завершения менеджера записи!"_cp;
inline constexpr std::string_view kStopWithQueuedCells = "Остановка сервиса с не закрытыми состояниями"_cp;

// The service parameters (copied in at start).
struct TServiceParams {
  int32_t ObjectWaitPause = 50;        // ms between checks of a cell another thread loads
  int32_t StateWaitTimeout = 30000;    // ms to wait for a free SID when a write state opens
  int32_t TempStateWaitTimeout = 5000; // ms to wait for temporary states during absorption
  int32_t CacheSize = 16 * 1024 * 1024;
  int32_t CacheObjMaxSize = 64 * 1024;
  int32_t CellCount = 100000;
  uint16_t StateCount = 100;
  std::string WorkPath, RollBackPath, RollBackPath2;
  int32_t PointsLimit = 20, PointsLimit2 = 100, ClusterSize = kNewStoreClusterSize,
          ClustersByBank = kNewStoreClustersByBank, RollBackPointFrequency = 2000;
  bool ReadOnly = false;
  bool NotArc = false;
  // The image bytes committed editions may wait in the write queue before a new write state's opening
  // writes the queue down to half of it on its own thread (0: no bound). It bounds what a stop still
  // has to write, whatever the commits' rate and the machine's load.
  int64_t WriteLagBytes = 16 * 1024 * 1024;
};

// The write manager's interface; the base does nothing.
class TWriteManagerCustom {
 public:
  explicit TWriteManagerCustom(TServiceControl& control) : control_(control) {}
  virtual ~TWriteManagerCustom() = default;
  virtual void Start() {}
  virtual void Stop() {}
  virtual void Wake() {}
  // Called by a top-level write state before it opens: keeps the write queue's lag within its bound.
  virtual void BoundLag() {}
  // Writes what the queue offers on the calling thread (a write state short of cells: the queue's
  // editions hold them until written); true when it wrote anything.
  virtual bool WriteDown() { return false; }

 protected:
  TServiceControl& control_;
};

// The write thread: woken by the state table after each absorption, it writes the absorbed editions
// of the write queue in commit order (WriteQueuedCells, in runs of cells) at idle priority. On a busy
// machine an idle thread gets next to no processor time, so what must be written now is written by the
// thread that needs it, at its own priority, the idle thread standing aside meanwhile:
// - BoundLag: a write state about to open while the queue holds more than WriteLagBytes of images
//   writes it down to half of that, so the queue never holds much more than the bound; likewise when
//   the queue holds more than a quarter of the cell table (each edition keeps its cell until written);
// - WriteDown: a write state that finds no free cell writes the queue and goes on at once;
// - Stop: the thread ends after the edition it writes, and the stopping thread writes what the queue
//   offers (at most about the bound, unless a state kept the editions from being absorbed).
// A write that fails stops every later one (WriteQueuedCells); Stop then raises, so the store is not
// closed as whole and its next start rebuilds the work area from the archive and the journal.
class TWriteManager : public TWriteManagerCustom {
 public:
  explicit TWriteManager(TServiceControl& control);
  ~TWriteManager() override;
  void Start() override;
  void Stop() override;
  void Wake() override;
  void BoundLag() override;
  bool WriteDown() override;
  bool Running() const { return running_.load(); }
  // Keeps the idle thread from writing (true) or lets it go on (false): the queue is then written only
  // by the write states (BoundLag, WriteDown) and by Stop (tests of those).
  void HoldThread(bool hold) {
    held_ = hold;
    if (!hold) wake_.SetEvent();
  }
  int32_t WriteCount() const { return operations_ ? operations_->GetValue() : 0; }
  int32_t WrittenBytes() const { return bytes_ ? bytes_->GetValue() : 0; }

 private:
  class TWriteThread;
  void WriteObj();

  std::atomic<bool> active_{false};
  std::atomic<bool> running_{false};
  std::atomic<int> helping_{0};  // threads writing the queue in BoundLag: the idle thread stands aside
  std::atomic<bool> held_{false};
  platform::TEvent wake_{false, true};
  std::unique_ptr<TWriteThread> thread_;
  std::unique_ptr<TCounter> operations_, bytes_;
};

class TServiceControl {
 public:
  TServiceControl();
  ~TServiceControl();
  TServiceControl(const TServiceControl&) = delete;
  TServiceControl& operator=(const TServiceControl&) = delete;

  // Over a started store (not owned): the DAT empty, the state table, the cell table, the cache with the
  // cell table's eviction callback, then the write manager's Start.
  void StartCore(TCustomKxStore& store, const TServiceParams& params);
  // The write manager's Stop, the state table's close (raises while states are open, leaving the rest
  // standing), the cells unloaded, the DAT checked, the cells shut down, the cache freed.
  void StopCore();
  bool Started() const { return started_; }
  bool Inited() const { return inited_; }

  // The service's own life cycle over a bank store it makes in the params' folders (created when
  // missing): Init copies the params and starts (raises "Cant Init not Uninited service!" when already
  // inited); Start opens and starts the store, then StartCore; Stop runs StopCore, then stops and closes
  // the store, deleting its files when asked; Done stops a started service; RecreateEmpty stops with
  // the files deleted and starts again over an empty store.
  bool Init(const TServiceParams& params);
  void Start();
  void Stop(bool deleteFiles);
  void Done();
  void RecreateEmpty();
  TKxSParams StoreParams() const;

  // The journal operations of the store, each under the journal lock: one caller at a time appends,
  // reads, or moves the store's one walk of the journal (journal cursors and the re-execution take turns
  // along it).
  void TransWrite(uint32_t id, PObject record) EXCLUDES(journalLock_);
  TObjectPtr ReadTrans(uint32_t id) EXCLUDES(journalLock_);
  std::vector<TObjectPtr> ReadTransParts(uint32_t id) EXCLUDES(journalLock_);
  TObjectPtr GetLastTrans() EXCLUDES(journalLock_);
  uint32_t GetLastTransID() EXCLUDES(journalLock_);
  // Moves the walk on and hands out a copy of the record it then stands on (null when none); false at
  // the end.
  bool NextTrans(TObjectPtr& record) EXCLUDES(journalLock_);
  uint32_t GetCurrentTransID() EXCLUDES(journalLock_);
  uint32_t GetCachedLastTransID() EXCLUDES(journalLock_);
  // Runs `work` (which changes the store's journal itself) under the journal lock.
  template <class Work>
  auto WithJournal(Work work) EXCLUDES(journalLock_) {
    platform::TMutexLock lock(journalLock_);
    return work();
  }
  uint32_t GetReexecFirstID() { return store_->GetReexecFirstID(); }
  uint32_t GetReexecLastID() { return store_->GetReexecLastID(); }
  bool IsReexecMode() const { return store_->State() == kssReexec; }
  bool IsOptimizerRequested() const { return store_->OptimizerRequested(); }
  void EnableOptimizer() { store_->EnableOptimizer(); }
  void DisableOptimizer() { store_->DisableOptimizer(); }
  void MakeCheckpoint(const std::string& caption, int32_t number) { store_->MakeCheckpoint(caption, number); }

  TCache& Cache() { return cache_; }
  TControlAccessTable& Cells() { return *cells_; }
  TDAT& DAT() { return dat_; }
  control_access::TStateTable& States() { return *states_; }
  TCustomKxStore& Store() { return *store_; }
  const TServiceParams& Params() const { return params_; }
  TWriteManagerCustom& WriteManager() { return *writeManager_; }
  // Installs the write thread's manager (TWriteManager) in place of the empty one; before Init.
  void UseWriteThread();
  void SetWriteManager(std::unique_ptr<TWriteManagerCustom> manager) { writeManager_ = std::move(manager); }

  // The store's operations (the store serialises its callers).
  uint32_t GetDBVersion() { return store_->DBVersion(); }
  void SetDBVersion(uint32_t v) { store_->SetDBVersion(v); }
  uint32_t GetNextIDO() { return store_->NextIDO(); }
  uint32_t GetNextIDL() { return store_->NextIDL(); }
  uint32_t NewIDO() { return store_->NewIDO(); }
  uint32_t NewIDL() { return store_->NewIDL(); }
  bool ObjExists(uint32_t ido) { return store_->ObjExists(ido); }
  TObjectPtr ObjRead(uint32_t ido) { return store_->ObjRead(ido); }
  void ObjWrite(uint32_t ido, const TCell* image) { store_->ObjWrite(ido, image); }
  void ObjFree(uint32_t ido) { store_->ObjFree(ido); }
  bool IsListID(uint32_t id) const { return store_->IsListID(id); }
  bool IsObjectID(uint32_t id) const { return store_->IsObjectID(id); }
  int32_t GetCellIndex(uint32_t ido) const { return dat_.GetCell(ido); }
  void SetCellIndex(uint32_t ido, int32_t index) { dat_.SetiCache(ido, index); }

  // One pass of a writer: writes the absorbed cells at the head of the write queue, in commit order,
  // and stops at the first cell not yet absorbed, or before a cell when `more` (if given) answers false.
  // Writers of several threads take turns a run of up to `run` cells at a time (one call of the store's
  // ObjWriteMany, which joins records appended one after another), so the cells reach the store in
  // queue order. Each write adds 1 to `operations` and the image's total size to `bytes` (when given).
  // A failed write is not retried: it and every later pass raise (the cells stay for no one to write).
  void WriteQueuedCells(TCounter* operations = nullptr, TCounter* bytes = nullptr,
                        const std::function<bool()>& more = {}, size_t run = 1);
  // The image bytes of the committed editions in the write queue (counted at Apply, uncounted as the
  // writers take them).
  int64_t QueuedBytes() const { return queuedBytes_.load(); }
  int64_t QueuedCells() const { return queuedCells_.load(); }
  void AddQueued(int64_t cells, int64_t bytes) {
    queuedCells_ += cells;
    queuedBytes_ += bytes;
  }
  bool WriteFailed() const { return writeFailed_.load(); }
  // The cell test: every DAT entry leads to a cell of that ID.
  void __CellTest();
  bool CellTestFailed() const { return cellTestFailed_; }
  // True with a chance of `in` out of `of` (the random checks after closing states).
  bool Chance(int in, int of);
  // Seeds the random source of Chance (tests make the random checks repeatable).
  void SetRandomSeed(uint32_t seed) {
    platform::TMutexLock lock(randomLock_);
    random_.seed(seed);
  }

  // Hooks of the cells' Trace and ReportError (tests watch them); none by default.
  std::function<void(TObjAccess&, int)> TraceHook;
  std::function<void(TObjAccess&, std::string_view)> ReportErrorHook;

 private:
  // The store for a journal operation.
  TCustomKxStore& JournalStore() REQUIRES(journalLock_) { return *store_; }

  TCustomKxStore* store_ = nullptr;
  std::unique_ptr<TCustomKxStore> ownStore_;
  bool inited_ = false;
  TServiceParams params_;
  TCache cache_;
  TDAT dat_;
  std::unique_ptr<TControlAccessTable> cells_;
  std::unique_ptr<control_access::TStateTable> states_;
  std::unique_ptr<TWriteManagerCustom> writeManager_;
  bool started_ = false;
  std::atomic<bool> cellTestFailed_{false};
  platform::TMutex journalLock_;
  platform::TMutex writeTurn_;  // one cell's writer at a time, before the table lock
  std::atomic<int64_t> queuedBytes_{0};
  std::atomic<int64_t> queuedCells_{0};
  std::atomic<bool> writeFailed_{false};
  platform::TMutex randomLock_;
  std::minstd_rand random_ GUARDED_BY(randomLock_){12345};
};

}  // namespace kx
