#pragma once
// Object access cells of the enterprise object service and the cell table that holds them.
//
// A cell stands for one edition of one stored object (or list): the committed base edition, editions
// committed later that older readers must not see yet, and uncommitted modification editions of open
// write and temporary states, linked to each other by FPE (previous edition) and FNE (next edition).
// Static cells live in the fixed cell table and are named by their index (1 .. size - 1); dynamic cells
// belong to temporary states, come from the heap one by one and are named by a negative handle, so a
// link (FPE, FNE, FNext, FPrev) is one 32-bit number either way and 0 is no cell.
//
// Unused static cells wait in three chains of the table: free (cleared), unused clean (stored base
// editions without an image that still map their ID) and unused object (stored base editions whose
// image is loaded but unreferenced, oldest first). When a cell's count of references drops to 0,
// QueueReleased decides where it goes.
//
// Thread safety: every cell field, the chains, the DAT and the write queue links are guarded by the
// table's cell lock (a critical section that the holding thread may take again). Callers hold it
// around whole operations; it is left only while an image is read from the store and between the
// pauses of a wait for a cell that another thread loads. The analysis checks the table's own members
// (the chains and the handles of dynamic cells); a cell cannot name its table's lock, so the table's
// operations on cells assert that the caller holds it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/obj_container.h"
#include "foundation/text.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"
#include "storage/chains.h"
#include "storage/counters.h"

namespace kx {

class TServiceControl;
namespace control_access {
class TState;
}

// FMemory: where the image is.
enum TCellMemory : uint8_t { camEmpty = 0, camLoading = 1, camAccess = 2, camRedirect = 3 };
// FStatus.
enum TCellStatus : uint8_t { cstOutside = 0, cstBase = 1, cstCommitted = 2, cstModification = 3 };

inline constexpr int32_t kMaxCellCount = 4095;
inline constexpr std::string_view kDynamicCellGroup = "Динамические Ячейки"_cp;
inline constexpr std::string_view kDynamicCellCounter = "Общее количество"_cp;
inline constexpr std::string_view kNoFreeCells = "Нет свободных ячеек!"_cp;
inline constexpr std::string_view kBadCellCount = "Ошибка проверки счетчика у объекта!"_cp;
inline constexpr std::string_view kBadCellIndex = "Неверный индекс ячейки! "_cp;
inline constexpr std::string_view kQueueReleasedTwice = "Постановка в очередь освобожденной ячейки!"_cp;
inline constexpr std::string_view kUnloadedLeft = "Внимание! При завершении состояния остались не выгруженные ячейки!"_cp;

class TObjAccess {
 public:
  explicit TObjAccess(TServiceControl* control) : control_(control) {}
  virtual ~TObjAccess() = default;
  TObjAccess(const TObjAccess&) = delete;
  TObjAccess& operator=(const TObjAccess&) = delete;

  bool IsDeleted() const { return FisDeleted; }
  // The IDO: kept in the cell while it has no image, read from the image's header when it is loaded,
  // from the previous edition when redirected.
  virtual uint32_t GetIDO() = 0;
  // The image as this edition sees it (a redirected cell reads through its previous edition).
  virtual PObject GetObject() = 0;
  virtual bool IsStatic() const = 0;
  // Its name in links: the table index, or the negative handle of a dynamic cell.
  virtual int32_t GetIndex() const = 0;
  TServiceControl* GetControl() const { return control_; }

  // Count checks: below 0 or above 4095 raises code 91 (critical).
  void SetCount(int32_t count);
  void CountInc() { SetCount(FCount + 1); }
  // Down by one; at 0 the cell is queued (QueueReleased).
  void CountDec();
  // Under the cell lock: CountDec.
  void Release();
  // Takes a reference on the previous edition (this edition reads through it).
  void HoldPreviousEdition();
  bool HoldsPreviousEdition() const { return holdsPE_; }
  void SetHoldsPreviousEdition(bool holds) { holdsPE_ = holds; }
  // Drops this edition's reference on its previous edition (when it holds one: a second drop is
  // nothing); with clearLink the previous edition forgets this one as its next edition (only when it
  // names this cell), and one left unreferenced is queued where it now belongs.
  void PrevEditionCntDec(bool clearLink);
  virtual void QueueReleased() = 0;
  // Makes a modification edition writable: a redirected one gets a private copy of the image it read.
  void BeginModify();
  virtual std::string AsText() = 0;
  virtual std::string FieldsText() { return std::string("не реализовано"_cp); }
  // Step numbers of the cell algorithms, and texts of consistency checks, go to the control's hooks.
  void Trace(int step);
  void ReportError(std::string_view text);
  virtual void SetMemory(uint8_t memory) { FMemory = memory; }

  // The image (FMemory 2) or none; the IDO kept while unloaded.
  PObject Image() const { return image_; }
  void SetImage(PObject image) { image_ = image; }
  uint32_t KeptIDO() const { return keptIDO_; }
  void SetKeptIDO(uint32_t ido) { keptIDO_ = ido; }
  // The owning state of a modification edition; the DBV of an unloaded image.
  control_access::TState* Owner() const { return owner_; }
  void SetOwner(control_access::TState* owner) { owner_ = owner; }
  uint32_t OwnerDBV() const { return ownerDBV_; }
  void SetOwnerDBV(uint32_t dbv) { ownerDBV_ = dbv; }
  // The DBV of the image's header (third word); 0 without image.
  static uint32_t ImageDBV(const TCell* image);
  static void SetImageDBV(PObject image, uint32_t dbv);

  int32_t FPE = 0;
  int32_t FNE = 0;
  int32_t FNext = 0;
  int32_t FPrev = 0;
  uint16_t FCount = 0;
  int32_t FLevel = 0;
  uint8_t FMemory = camEmpty;
  uint8_t FStatus = cstOutside;
  bool FisDeleted = false;
  bool FisStored = false;
  bool FisUnused = false;

 protected:
  void ClearFields();
  std::string MemoryText() const;
  std::string StatusText() const;

  TServiceControl* control_;
  PObject image_ = nullptr;
  uint32_t keptIDO_ = 0;
  control_access::TState* owner_ = nullptr;
  uint32_t ownerDBV_ = 0;
  bool holdsPE_ = false;  // this edition's reference on FPE is counted there
};

class TStaticObjAccess : public TObjAccess {
 public:
  TStaticObjAccess() : TObjAccess(nullptr) {}
  void Setup(TServiceControl* control, int32_t index) { control_ = control; TableIndex = index; }

  uint32_t GetIDO() override;
  PObject GetObject() override;
  bool IsStatic() const override { return true; }
  int32_t GetIndex() const override { return TableIndex; }
  void QueueReleased() override;
  std::string AsText() override;
  std::string FieldsText() override;
  // The DBV of the edition: kept while unloaded, of the previous edition when redirected, of the image.
  uint32_t GetDBV();
  // The IDO for the cell test: 11111111 for a cell being loaded instead of reporting.
  uint32_t GetIDOForTest();
  // Zeroes every field but the control and the index.
  void Clear() { ClearFields(); }
  bool IsUnCl() const { return FisUnused && FMemory == camEmpty && FisStored && FNE == 0; }
  bool IsUnOb() const { return FisUnused && FMemory == camAccess && FisStored; }

  int32_t TableIndex = 0;
};

class TDynamicObjAccess : public TObjAccess {
 public:
  // Registers the cell with the control's table (its handle) and counts it.
  explicit TDynamicObjAccess(TServiceControl* control);
  // Releases a loaded image to the store cache, unregisters the cell and counts it off.
  ~TDynamicObjAccess() override;

  uint32_t GetIDO() override;
  PObject GetObject() override;
  bool IsStatic() const override { return false; }
  int32_t GetIndex() const override { return handle_; }
  void QueueReleased() override;
  std::string AsText() override;
  void SetMemory(uint8_t memory) override;

 private:
  int32_t handle_ = 0;
};

class TControlAccessTable;

// The free chain: singly linked through FNext.
class TFreeCellChain : public TCustomOneChain {
 public:
  explicit TFreeCellChain(TControlAccessTable& table) : table_(table) {}
  int32_t GetNext(int32_t item) override;
  void SetNext(int32_t item, int32_t next) override;

 private:
  TControlAccessTable& table_;
};

// The unused chains: doubly linked through FNext and FPrev; oldest first.
class TUnUsedCellChain : public TCustomTwoChain {
 public:
  explicit TUnUsedCellChain(TControlAccessTable& table) : table_(table) {}
  int32_t GetNext(int32_t item) override;
  void SetNext(int32_t item, int32_t next) override;
  int32_t GetPrev(int32_t item) override;
  void SetPrev(int32_t item, int32_t prev) override;

 private:
  TControlAccessTable& table_;
};

class TControlAccessTable {
 public:
  TControlAccessTable() = default;
  ~TControlAccessTable();
  TControlAccessTable(const TControlAccessTable&) = delete;
  TControlAccessTable& operator=(const TControlAccessTable&) = delete;

  // size cells (index 0 unused), all free. The table's memory is reserved, not touched: a cell is built
  // when first named, so the start costs nothing per cell; cells never handed out count as free
  // without standing in the free chain (they follow the chain's own cells, lowest index first).
  void Init(int32_t size, TServiceControl* control);
  bool Inited() const { return cells_ != nullptr; }
  int32_t Size() const { return size_; }

  // The static cell of the index; nullptr for 0; outside the table raises code 90.
  TStaticObjAccess* Cell(int32_t index) {
    if (index == 0) return nullptr;
    if (index < 0 || index >= size_) BadCellIndex();
    if (!chunkBuilt_[index >> kChunkShift].load(std::memory_order_acquire)) BuildChunk(index >> kChunkShift);
    return &cells_[index];
  }
  // The cell a link names: a static index, a dynamic handle (negative) or nothing (0).
  TObjAccess* Ref(int32_t ref);

  // The index of a cleared cell: a free one (the last free cell is kept back), else the oldest unused
  // clean one, else unused objects oldest first; none raises code 93 (hidden, not critical).
  int32_t GetFreeCell();
  // The store cache's eviction callback: unloads the oldest unused object; the bytes freed (0: none).
  uint32_t TryFreeMemoryForCache(bool& wasStatic);
  // First step of shutdown: unloads both unused chains.
  void UnloadAll();
  // Logs and clears the cells still in use, then frees everything.
  void Shutdown();

  void Lock() ACQUIRE(lock_) { lock_.Enter(); }
  void Unlock() RELEASE(lock_) { lock_.Leave(); }
  platform::TCriticalSection& CellLock() RETURN_CAPABILITY(lock_) { return lock_; }

  // Chain operations (each sets or clears FisUnused); the caller holds the cell lock.
  void PutFree(TStaticObjAccess& cell);  // clears the cell
  void AddUnusedObject(TStaticObjAccess& cell);
  void AddUnusedClean(TStaticObjAccess& cell);
  void RemoveUnused(TStaticObjAccess& cell);  // from whichever unused chain holds it
  // Frees a cell whose count reached 0: out of its owner's chain, image released, into the free chain.
  void FreeCell(TStaticObjAccess& cell);

  int32_t FreeCount() const;
  int32_t UnusedCleanCount() const;
  int32_t UnusedObjectCount() const;
  int32_t UnusedCleanHead() const;
  int32_t UnusedObjectHead() const;
  int32_t FreeHead() const;
  const TCounter* DynamicCounter() const { return dynamicCounter_.get(); }

  // Handles of dynamic cells.
  int32_t RegisterDynamic(TDynamicObjAccess* cell);
  void UnregisterDynamic(int32_t handle);
  int32_t DynamicCount() const;

 private:
  friend class TDynamicObjAccess;
  void UnloadUnusedObject(TStaticObjAccess& cell);
  [[noreturn]] static void BadCellIndex();
  // Cells are built a chunk of 2^kChunkShift at a time, when one of them is first named.
  static constexpr int kChunkShift = 10;
  // Builds the chunk's cells: free cells, not yet handed out.
  void BuildChunk(int32_t chunk);
  // Destroys the built cells and gives the table's memory back.
  void ReleaseCells();
  int32_t FreeTotal() const REQUIRES(lock_) { return free_->Count() + (size_ - fresh_); }

  mutable platform::TCriticalSection lock_;
  TServiceControl* control_ = nullptr;
  int32_t size_ = 0;
  TStaticObjAccess* cells_ = nullptr;  // room for size_ cells, mapped at Init
  size_t mappedBytes_ = 0;
  std::unique_ptr<std::atomic<bool>[]> chunkBuilt_;  // a flag for each chunk of cells
  int32_t fresh_ GUARDED_BY(lock_) = 0;    // cells [fresh_, size_) were never handed out
  std::unique_ptr<TFreeCellChain> free_ GUARDED_BY(lock_);
  std::unique_ptr<TUnUsedCellChain> unusedClean_ GUARDED_BY(lock_);
  std::unique_ptr<TUnUsedCellChain> unusedObject_ GUARDED_BY(lock_);
  std::unique_ptr<TCounter> dynamicCounter_;
  std::vector<TDynamicObjAccess*> dynamic_ GUARDED_BY(lock_);
  std::vector<int32_t> dynamicFree_ GUARDED_BY(lock_);
};

// Holds the cell lock for a scope.
class SCOPED_CAPABILITY TCellLockGuard {
 public:
  explicit TCellLockGuard(TControlAccessTable& table) ACQUIRE(table.CellLock()) : table_(table) { table_.Lock(); }
  ~TCellLockGuard() RELEASE() { table_.Unlock(); }
  TCellLockGuard(const TCellLockGuard&) = delete;
  TCellLockGuard& operator=(const TCellLockGuard&) = delete;

 private:
  TControlAccessTable& table_;
};

}  // namespace kx
