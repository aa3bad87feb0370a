#pragma once
// States of the enterprise object service and the state table.
//
// A read state sees the data as of the last committed transaction (its SID); the write state is the one
// running transaction (one at a time: the writer lock); a temporary state is a private sandbox whose
// changes vanish unless it is nested in another state and applied into it. Every commit takes the next
// SID of a ring of N; the editions it wrote stay in memory, linked after the editions they replace,
// until no state can see the older ones: then the SID is absorbed (AbsorbStates), its editions become
// the base editions and the write manager writes them to the store in commit order.
//
// The simple data service has its own classes of the same names; these live in control_access.
//
// Locks, always in this order: the writer lock (held by a top-level write state from its opening to its
// close, by whichever thread), the table lock, the cell lock (both critical sections). Opening a read
// or temporary state takes only the table lock, so readers never wait for a running write state.
// A state object itself is used by one thread at a time (the absorption may close a temporary state
// of another thread when the ring runs full, as the owner of the state allows by not locking it).
// The table's fields and records are guarded by its table lock (checked by the analysis).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/obj_container.h"
#include "platform/critical_section.h"
#include "platform/event.h"
#include "platform/mutex.h"
#include "storage/chains.h"
#include "storage/obj_access.h"

namespace kx {

class TServiceControl;

namespace control_access {

inline constexpr std::string_view kWriteOpenTimeout = "Открытие сессии записи - таймаут!"_cp;
inline constexpr std::string_view kCannotApplyTemp = "Нельзя применить временное состояние"_cp;
inline constexpr std::string_view kUnlockUnlocked = "Попытка разблокировать разблокированное состояние"_cp;
inline constexpr std::string_view kParentHasChild = "Родительское состояние уже имеет вложенное!"_cp;
inline constexpr std::string_view kTooDeep = "Слишком много вложенных состояний!"_cp;
inline constexpr std::string_view kOpenStatesAtClose = "Некоорректное завершение! Есть открытые состояния"_cp;
inline constexpr std::string_view kTempIdsUsedUp = "Закончились IDO временного состояния!"_cp;
inline constexpr std::string_view kLoadWaitTimeout = "Не дождались загрузки!"_cp;
inline constexpr std::string_view kApplyBadCell = "Некорректное состояние объекта при применении модиф."_cp;
inline constexpr std::string_view kDeleteMissing = "Удаление отсутствующего объекта! ido="_cp;
inline constexpr std::string_view kWriterTwice = "Поток уже держит открытое состояние записи!"_cp;
// An applied state takes no new editions: they could be neither applied nor reset.
inline constexpr std::string_view kAlreadyApplied = "Состояние уже применено!"_cp;
// A temporary state closed (by its owner or by an absorption that needed its SID) takes no new editions.
inline constexpr std::string_view kTempClosed = "Временное состояние закрыто!"_cp;
inline constexpr std::string_view kStateClosed = "Состояние закрыто!"_cp;
inline constexpr int32_t kMaxNesting = 4095;

class TState;
class TCustomWriteState;
class TWriteState;
class TTempState;

// One SID of the ring.
struct TStateRec {
  int32_t First = 0;        // first cell of the chain this SID committed
  int32_t StCount = 0;      // open read states on the SID (+1 while it belongs to the open write state)
  uint32_t LastObjIDO = 0;
  uint32_t LastListIDO = 0;
  TWriteState* Writer = nullptr;         // while the SID belongs to the open write state
  std::unique_ptr<TSignalList> Temps;    // temporary states opened on the SID (their TTempState*)
  uint32_t DBVer = 0;
};

// One SID's record as the statistics copy it (TStateRecArray holds one for every SID 1 .. N).
struct TStateRecStatistic {
  int32_t First = 0;
  int32_t StCount = 0;
  uint32_t LastObjIDO = 0;
  uint32_t LastListIDO = 0;
  uint32_t DBVer = 0;
};
using TStateRecArray = std::vector<TStateRecStatistic>;

// A copy of the state table for the statistics.
struct TStateTableStatistic {
  uint16_t Count = 0, Base = 0, Last = 0, Transact = 0;
  TStateRecArray Records;  // Records[sid - 1]
  bool AbsorpWaited = false;
  int32_t TransactWaitedCnt = 0;
};

// The writer lock: one top-level write state at a time; released by whichever thread closes it. A
// thread that already holds it and asks again is refused (it would wait for itself).
class TWriterLock {
 public:
  void Acquire();
  void Release();
  bool HeldByMe() const;

 private:
  mutable platform::TMutex lock_;
  platform::TConditionVariable free_;
  bool held_ GUARDED_BY(lock_) = false;
  std::thread::id owner_ GUARDED_BY(lock_);
};

class TStateTable {
 public:
  TStateTable() = default;
  ~TStateTable();
  TStateTable(const TStateTable&) = delete;
  TStateTable& operator=(const TStateTable&) = delete;

  // N SIDs; record 1 holds the store's identifiers and version.
  void Init(uint16_t n, TServiceControl* control);
  // Refuses while states are open or the write queue holds more than one cell; frees the records.
  void Close();
  bool Inited() const {
    platform::TCriticalSectionGuard guard(lock_);
    return !records_.empty();
  }

  // The record of a SID (1 .. N); another raises code 110.
  TStateRec& Rec(int32_t sid) REQUIRES(lock_);
  void Lock() ACQUIRE(lock_) { lock_.Enter(); }
  void Unlock() RELEASE(lock_) { lock_.Leave(); }
  platform::TCriticalSection& TableLock() RETURN_CAPABILITY(lock_) { return lock_; }
  TWriterLock& WriterLock() { return writer_; }

  // A copy of the fields and the records, taken under the table lock. Between a write state's Apply and
  // its close, Count already holds its SID while Last still names the one before.
  TStateTableStatistic Statistic();

  // Absorbs every SID that no state can still see (not while another absorption runs).
  void AbsorbStates();
  // The free-slot event: set while Count < N.
  void UpdateFreeSlot() REQUIRES(lock_);
  int32_t NextSID(int32_t sid) const REQUIRES(lock_) { return sid >= N ? 1 : sid + 1; }

  uint16_t N GUARDED_BY(lock_) = 0;
  int32_t Count GUARDED_BY(lock_) = 0;
  uint16_t Base GUARDED_BY(lock_) = 0;
  uint16_t Last GUARDED_BY(lock_) = 0;
  uint16_t Transact GUARDED_BY(lock_) = 0;
  int32_t QueueFirst GUARDED_BY(lock_) = 0;  // the write queue
  int32_t QueueLast GUARDED_BY(lock_) = 0;
  int32_t TransactWaitedCnt GUARDED_BY(lock_) = 0;
  bool AbsorpWaited GUARDED_BY(lock_) = false;
  platform::TEvent FreeSlot{false, true};

 private:
  void AbsorpObject(TStaticObjAccess& cell) REQUIRES(lock_);

  mutable platform::TCriticalSection lock_;
  TServiceControl* control_ = nullptr;
  std::vector<TStateRec> records_ GUARDED_BY(lock_);
  TWriterLock writer_;
};

class TState : public TCustomTwoChain {
 public:
  explicit TState(TServiceControl* control);
  ~TState() override = default;
  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;

  // The modification chain, linked through the cells' FNext and FPrev.
  int32_t GetNext(int32_t item) override;
  void SetNext(int32_t item, int32_t next) override;
  int32_t GetPrev(int32_t item) override;
  void SetPrev(int32_t item, int32_t prev) override;

  virtual TObjAccess* InsertNewCellToState() = 0;
  virtual void RemoveCellFromState(int32_t item) = 0;
  virtual TObjAccess* GetFirstObjectCell(uint32_t ido, bool create);
  virtual TObjAccess* GetVisibleEdition(TObjAccess* cell);
  virtual TObjAccess* GetWorkObject(TObjAccess* cell) = 0;
  // The cell of the ID as the state sees it, ready to read (none when there is none).
  TObjAccess* GetCell(uint32_t ido, bool create);
  virtual void Close() = 0;
  virtual void Open() = 0;
  // Writes every object 1 .. LastObjIDO the state sees as "<ido>.kxo" into a folder "States/<time>".
  void DumpObjects();

  // Under the cell lock.
  bool ObjExists(uint32_t ido);
  // A referenced cell (the caller releases it with Release); none when the state sees no such object.
  TObjAccess* GetObjAccess(uint32_t ido);
  void ExternalDBVersionset(uint32_t dbv);

  TServiceControl* Control() const { return control_; }
  uint16_t SID = 0;
  uint32_t LastObjIDO = 0;
  uint32_t LastListIDO = 0;
  uint32_t SavedObjIDO = 0;
  uint32_t SavedListIDO = 0;
  uint32_t DBV = 0;
  int32_t Level = 0;
  bool Created = false;

 protected:
  // Whether the state moves onto modification editions of its levels (write states).
  virtual bool SeesModifications() const { return false; }
  // The committed edition as of the state's DBV (read states' and temporary states' view of a
  // static chain).
  TObjAccess* CommittedEdition(TObjAccess* cell);
  void CellToWorkCondition(TObjAccess* cell);
  void WaitLoading(TObjAccess* cell);
  void LoadObjectFromFile(uint32_t ido, TObjAccess* cell);
  // Links a new edition after the cell (and before its next edition), referencing the cell.
  void LinkEdition(TObjAccess* cell, TObjAccess* edition);
  void CheckID(TObjAccess* cell, uint32_t ido);

  TServiceControl* control_;
};

class TReadState : public TState {
 public:
  explicit TReadState(TServiceControl* control) : TState(control) {}
  ~TReadState() override;
  TObjAccess* InsertNewCellToState() override { return nullptr; }
  void RemoveCellFromState(int32_t) override {}
  TObjAccess* GetWorkObject(TObjAccess* cell) override;
  void Open() override;
  void Close() override;
  bool IsOpen() const { return open_; }

 private:
  bool open_ = false;
};

class TCustomWriteState : public TState {
 public:
  explicit TCustomWriteState(TServiceControl* control) : TState(control) {}
  // A nested state still attached to its parent is reset and detached: the parent never reaches a
  // freed child.
  ~TCustomWriteState() override;

  // The cell itself when it is this state's own edition, else a new modification edition after it.
  TObjAccess* GetWorkObject(TObjAccess* cell) override;
  virtual void ResetModifications_NS() = 0;
  virtual void Detach() = 0;
  virtual void InitNested(TCustomWriteState& parent);
  virtual uint32_t NewID(uint8_t kind) = 0;
  void ResetModifications();
  // Puts an image under the ID (copy: a compact copy, else the state takes the object over).
  virtual void ObjPut(uint32_t ido, PObject object, bool copy);
  void ApplyAndFree(std::unique_ptr<TCustomWriteState> self);
  virtual void Apply() = 0;
  void ObjDelete(uint32_t ido);
  TCustomWriteState* GetRoot();

  TCustomWriteState* Parent = nullptr;
  TCustomWriteState* Child = nullptr;
  bool Applied = false;

 protected:
  bool SeesModifications() const override { return true; }
  // Hands an applied edition to the parent: its image, or its deletion.
  void HandToParent(TObjAccess& cell);
  void DetachFromParent();
};

class TWriteState : public TCustomWriteState {
 public:
  // A top-level write state: waits for the writer lock, then for a free SID (code 9 after
  // StateWaitTimeout).
  explicit TWriteState(TServiceControl* control);
  // A nested write state (opened with InitNested).
  struct NestedTag {};
  TWriteState(TServiceControl* control, NestedTag) : TCustomWriteState(control) {}
  ~TWriteState() override;

  TObjAccess* InsertNewCellToState() override;
  void RemoveCellFromState(int32_t item) override;
  void Open() override;
  void Close() override;
  void ResetModifications_NS() override;
  void Detach() override;
  uint32_t NewID(uint8_t kind) override;
  void Apply() override;

 private:
  // Takes an unreferenced redirected edition (it changes nothing) out of the state and frees it.
  void DropUnchangedEdition(TStaticObjAccess& cell);
  bool closed_ = false;
};

class TTempState : public TCustomWriteState {
 public:
  explicit TTempState(TServiceControl* control) : TCustomWriteState(control) {}
  ~TTempState() override;

  int32_t GetNext(int32_t item) override;
  void SetNext(int32_t item, int32_t next) override;
  int32_t GetPrev(int32_t item) override;
  void SetPrev(int32_t item, int32_t prev) override;

  TObjAccess* InsertNewCellToState() override;
  void RemoveCellFromState(int32_t item) override;
  TObjAccess* GetFirstObjectCell(uint32_t ido, bool create) override;
  TObjAccess* GetVisibleEdition(TObjAccess* cell) override;
  void Open() override;
  void Close() override;
  void InitNested(TCustomWriteState& parent) override;
  void ResetModifications_NS() override;
  void Detach() override;
  uint32_t NewID(uint8_t kind) override;
  void Apply() override;

  // This state's dynamic cell of the ID; none.
  TObjAccess* FindCell(uint32_t ido);
  void Lock();
  void Unlock();
  bool IsLocked();
  bool IsOpen() const { return open_.load(); }
  void CloseAll();

 private:
  TTempState* TempRoot();
  std::atomic<bool> open_{false};
  int32_t lockCount_ = 0;
  std::unordered_map<uint32_t, int32_t> byIDO_;  // the chain's cells by IDO (a quick FindCell)
};

}  // namespace control_access
}  // namespace kx
