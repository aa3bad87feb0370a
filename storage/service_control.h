#pragma once
// TServiceControl: the engine room of the enterprise object service. It holds the store cache, the cell
// table, the DAT, the state table and the write manager over a store, and offers the store's operations
// to the states. StartCore builds the tables and the cache over a started store; StopCore tears them
// down again (the store itself is opened, started, stopped and closed by its owner).
//
// Lock order: the state table's writer lock, then its table lock, then the cell lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "platform/clock.h"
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
  int32_t PointsLimit = 20, PointsLimit2 = 100, ClusterSize = 64, ClustersByBank = 262144, RollBackPointFrequency = 2000;
  bool ReadOnly = false;
  bool NotArc = false;
};

// The write manager's interface; the base does nothing.
class TWriteManagerCustom {
 public:
  explicit TWriteManagerCustom(TServiceControl& control) : control_(control) {}
  virtual ~TWriteManagerCustom() = default;
  virtual void Start() {}
  virtual void Stop() {}
  virtual void Wake() {}

 protected:
  TServiceControl& control_;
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

  TCache& Cache() { return cache_; }
  TControlAccessTable& Cells() { return *cells_; }
  TDAT& DAT() { return dat_; }
  control_access::TStateTable& States() { return *states_; }
  TCustomKxStore& Store() { return *store_; }
  const TServiceParams& Params() const { return params_; }
  TWriteManagerCustom& WriteManager() { return *writeManager_; }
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

  // One pass of the write thread: writes the absorbed cells at the head of the write queue, in commit
  // order, and stops at the first cell not yet absorbed.
  void WriteQueuedCells();
  // The cell test: every DAT entry leads to a cell of that ID.
  void __CellTest();
  bool CellTestFailed() const { return cellTestFailed_; }
  // True with a chance of `in` out of `of` (the random checks after closing states).
  bool Chance(int in, int of);

  // Hooks of the cells' Trace and ReportError (tests watch them); none by default.
  std::function<void(TObjAccess&, int)> TraceHook;
  std::function<void(TObjAccess&, std::string_view)> ReportErrorHook;

 private:
  TCustomKxStore* store_ = nullptr;
  TServiceParams params_;
  TCache cache_;
  TDAT dat_;
  std::unique_ptr<TControlAccessTable> cells_;
  std::unique_ptr<control_access::TStateTable> states_;
  std::unique_ptr<TWriteManagerCustom> writeManager_;
  bool started_ = false;
  std::atomic<bool> cellTestFailed_{false};
  std::mutex randomLock_;
  std::minstd_rand random_{12345};
};

}  // namespace kx
