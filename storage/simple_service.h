#pragma once
// The simple data service: the engine under the personal object service. It owns one user's data store
// and transaction journal, reconciles them at Start, and gives out read, write and temporary states.
//
// A state sees one consistent version of the data. A write state's changes become visible to states
// opened after its Apply and reach the store as soon as no open state still looks at the committed
// data; until then they wait, oldest first, in a queue of pending states (each newer state sees the
// data through the newest pending state at its creation, its base). Temporary states are write states
// that are never committed at the top level; the Apply of a top-level write state invalidates every
// temporary state that is not locked.
//
// Threads: states may be used from several threads (one thread per state at a time). The service lock
// guards every state, access and queue operation; the cache lock guards the object cache; the
// state-list lock the list of states; the writer lock admits one write state at a time and is held
// for its whole life (re-entrant for its thread, so a nested write state may be made by it). The
// service lock is taken before the cache lock and before the state-list lock.
//
// These state classes share their names with the enterprise service's; they live in this namespace.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "storage/data_store.h"
#include "storage/object_cache.h"
#include "storage/store_folder_lock.h"
#include "storage/unitary_journal.h"

namespace kx::simple_service {

inline constexpr std::string_view kSimpleServiceLogChannel = "SimpleDataService";
inline constexpr std::string_view kObjectDeletedInState = "Объект удален в этом состоянии"_cp;
inline constexpr std::string_view kObjectStillInUse = "Объект еще используется"_cp;
inline constexpr std::string_view kObjectAlreadyClosed = "Объект уже закрыт"_cp;
inline constexpr std::string_view kIdentifiersExhausted = "Дескрипторы закончились"_cp;
inline constexpr std::string_view kNotAllObjectsReleased = "не все объекты освобождены"_cp;
inline constexpr std::string_view kReadStateNotModifiable = "Для состояния чтения недопустима модификация"_cp;
inline constexpr std::string_view kTopTempApply = "Для временного самого нижнего уровня недопустимо применение"_cp;
inline constexpr std::string_view kStateNotLocked = "Состояние не заперто"_cp;
inline constexpr std::string_view kCarrierClassMismatch = "Классы вкладываемого и носителя должны совпадать"_cp;
inline constexpr std::string_view kMultiCutRefused =
    "Автоматический запуск не возможен. Есть возможность разрешить запуск с отсечением последних состояний. ключ: CanMultiCut"_cp;
inline constexpr std::string_view kVersionsDiffer = "Версии данных и транзакций не совпадают"_cp;

class TSimpleService;
class TCustomWriteState;
class TWriteObjAccess;

// A lock that its holder may enter again, and that may be left by a thread other than the one that
// entered it last (a write state may be freed by another thread than its maker).
class TReentrantLock {
 public:
  void Enter();
  void Leave();

 private:
  std::mutex lock_;
  std::condition_variable free_;
  std::thread::id owner_;
  int depth_ = 0;
};

struct TSimpleServiceParams {
  bool ClearTrans = false;   // compact the journal at start
  bool CanMultiCut = false;  // allow the start to drop more than one data version
  int32_t StoreKind = 1;     // 1 unitary store, 2 file store
};

// ---- Accesses ----

// One caller's grip on one object as its state sees it.
class TObjAccess {
 public:
  TObjAccess(uint32_t id, TSimpleService& service) : ID(id), Service(&service) {}
  virtual ~TObjAccess() = default;
  TObjAccess(const TObjAccess&) = delete;
  TObjAccess& operator=(const TObjAccess&) = delete;

  // After it the caller may change the object without disturbing other states.
  virtual void MakeWritable() = 0;
  // Gives the access back: a read access frees itself; a write access stays in its state's list.
  virtual void Close() = 0;

  // The object as the access sees it; none when nothing is stored under the identifier.
  virtual PObject GetObject() const { return Object; }

  uint32_t ID;
  PObject Object = nullptr;  // held by the access (for an access borrowing from its carrier: unused)
  TSimpleService* Service;
};

// An object of the committed data, borrowed from the cache.
class TReadObjAccess : public TObjAccess {
 public:
  using TObjAccess::TObjAccess;
  void MakeWritable() override;
  void Close() override;
};

enum TAccessSource : uint8_t { asOwnCopy = 0, asCarrier = 1, asCache = 3 };

class TWriteObjAccess : public TObjAccess {
 public:
  TWriteObjAccess(uint32_t id, TSimpleService& service, TCustomWriteState& owner)
      : TObjAccess(id, service), Owner(&owner) {}
  ~TWriteObjAccess() override { ReleaseHeld(); }
  // An object borrowed from the carrier is read through the carrier's access, so a later put there is
  // seen (and never leaves a stale pointer here).
  PObject GetObject() const override { return Source == asCarrier && Borrowed ? Borrowed->GetObject() : Object; }
  void MakeWritable() override;
  // Lowers the open counts; "Объект уже закрыт" when not open.
  void Close() override;

  // Gives back what the access borrowed (or frees its own copy); it then holds nothing.
  void ReleaseHeld();
  // Takes the container over as the access's own copy.
  void HoldOwn(PObject object);

  TCustomWriteState* Owner;
  TAccessSource Source = asOwnCopy;
  int32_t OpenCount = 0;
  bool Deleted = false;
  TWriteObjAccess* Borrowed = nullptr;  // the carrier's access (source 1)
};

// ---- States ----

class TState {
 public:
  virtual ~TState();
  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;

  virtual uint32_t GetNextIDL();
  virtual uint32_t GetNextIDO();
  // The object as the state sees it; the caller closes the access.
  virtual TObjAccess* GetObj(uint32_t id) = 0;

  TSimpleService& Service() const { return *service_; }
  uint32_t Version() const { return version_; }
  TCustomWriteState* Base() const { return base_; }
  int32_t Dependants() const { return dependants_; }

 protected:
  explicit TState(TSimpleService& service) : service_(&service) {}
  // Creation under the service lock: the newest pending state becomes the base and is held (else the
  // committed data), the version is the store's.
  virtual void Init();
  // Joins the state list and runs Init (the last step of every constructor).
  void Register();
  // Freeing: checks (write states), frees the accesses, leaves the list, stops holding, drops the
  // base, and with `flush` flushes the pending queue. May raise before anything changed.
  void End(bool flush);
  virtual void CheckClosedOnEnd() {}
  virtual void FreeAccesses() {}
  void StopHolding();

  int32_t dependants_ = 0;
  TCustomWriteState* base_ = nullptr;
  bool holding_ = false;
  uint32_t version_ = 0;
  TSimpleService* service_;
  bool registered_ = false;
  bool ended_ = false;

  friend class TSimpleService;
  friend class TCustomWriteState;
  friend class TTempState;
};

class TReadState : public TState {
 public:
  explicit TReadState(TSimpleService& service);
  ~TReadState() override;
  TObjAccess* GetObj(uint32_t id) override;
  // Moves a read access of this service to the object under the identifier, as GetObj(id) would give
  // it, keeping the access: the new object is got before the old one is given back, under one hold of
  // the cache lock (and no other lock). False, the access unchanged, when the state reads through a
  // pending state (its accesses are another kind) or the access is not a read access of this service.
  bool Rebind(TObjAccess& access, uint32_t id);
};

class TCustomWriteState : public TState {
 public:
  ~TCustomWriteState() override;

  uint32_t GetNextIDL() override { return nextIDL_; }
  uint32_t GetNextIDO() override { return nextIDO_; }
  TObjAccess* GetObj(uint32_t id) override;
  // Stores a compacted copy as this state's version of the object (the caller keeps the container).
  void PutObj(uint32_t id, const TCell* object);
  // Like PutObj, taking the container over.
  void TakeOver(uint32_t id, PObject object);
  void DeleteObj(uint32_t id);
  // Kind 1: the next free object identifier; kind 0: the next free list identifier.
  uint32_t NewID(uint8_t kind);
  void Rollback();
  // Makes the changes visible; afterwards the state is only freed.
  virtual void Apply();
  // A nested state applies into its carrier, which must be of the same class.
  virtual void SetCarrier(TCustomWriteState* carrier);

  TCustomWriteState* Carrier() const { return carrier_; }
  bool Pending() const { return pending_; }
  int32_t OpenAccessCount() const { return openAccessCount_; }
  size_t AccessCount() const { return accesses_.size(); }

 protected:
  explicit TCustomWriteState(TSimpleService& service) : TState(service) {}
  void Init() override;
  void CheckClosedOnEnd() override { CheckClosed(); }
  void FreeAccesses() override { accesses_.clear(); }
  // Logs every access still open and raises "не все объекты освобождены".
  void CheckClosed();
  TWriteObjAccess& FindOrCreate(uint32_t id);
  void TakeCounters();
  void ApplyNested();
  void ApplyTopLevel();
  // Writes the changes to the store and commits (under the service lock).
  void WriteToStore();

  TCustomWriteState* carrier_ = nullptr;
  uint32_t nextIDO_ = 0;
  uint32_t nextIDL_ = 0;
  std::map<uint32_t, std::unique_ptr<TWriteObjAccess>> accesses_;
  TCustomWriteState* nextPending_ = nullptr;  // the next newer pending state
  bool pending_ = false;
  int32_t openAccessCount_ = 0;

  friend class TSimpleService;
  friend class TWriteObjAccess;
  friend class TTempState;
};

class TWriteState : public TCustomWriteState {
 public:
  // Enters the writer lock (kept until the state is freed), then registers.
  explicit TWriteState(TSimpleService& service);
  // A state nested in the carrier.
  explicit TWriteState(TWriteState& carrier);
  ~TWriteState() override;
  void Apply() override;
  void SetCarrier(TCustomWriteState* carrier) override;
};

class TTempState : public TCustomWriteState {
 public:
  explicit TTempState(TSimpleService& service);
  explicit TTempState(TTempState& carrier);
  ~TTempState() override;
  void Apply() override;
  void SetCarrier(TCustomWriteState* carrier) override;

  bool IsLocked() const { return lockCount_ > 0; }
  void Lock();
  void Unlock();
  // false also rolls the state back.
  void SetValid(bool valid);
  bool Valid() const { return valid_; }

 private:
  bool valid_ = true;
  int32_t lockCount_ = 0;
  friend class TSimpleService;
};

// Apply, then free the state.
void ApplyAndFree(std::unique_ptr<TCustomWriteState> state);

// ---- The service ----

// What the statistics read of one state in the service's list.
struct TSimpleStateStatistic {
  std::string ClassName;  // "TReadState", "TWriteState" or "TTempState"
  uint32_t NextIDO = 0, NextIDL = 0, Version = 0;
  int32_t UseCount = 0;  // the state's dependants
};

// A copy of the service's counters for the statistics.
struct TSimpleServiceStatistic {
  int32_t CacheUses = 0, CachedObjects = 0;
  int64_t CacheMemory = 0, CacheIndexMemory = 0;
  int32_t ObjectsWritten = 0;
  int64_t BytesWritten = 0;
  uint32_t NextIDO = 0, NextIDL = 0, DBVersion = 0;
  int32_t JournalRecords = 0;
  int64_t JournalBytes = 0;
  uint32_t JournalLastID = 0;
  std::vector<TSimpleStateStatistic> States;  // in list order
};

class TSimpleService {
 public:
  explicit TSimpleService(TSimpleServiceParams params) : params_(params) {}
  ~TSimpleService();
  TSimpleService(const TSimpleService&) = delete;
  TSimpleService& operator=(const TSimpleService&) = delete;

  std::string DataPath, JournalPath, ReexecPath;

  // Opens the journal and the store, reconciles their versions (cutting one data version, refusing or
  // cutting several, moving surplus transactions into the re-execution journal), opens a valid
  // re-execution journal, compacts the journal with ClearTrans, checks the versions, optimises.
  // First of all the data file's folder is taken for this service (storage/store_folder_lock.h): a
  // folder another service holds is refused before any file is opened. A failed start closes what
  // it opened and gives the folder back.
  void Start();
  void Shutdown();
  bool HasReexecJournal() const { return reexec_ != nullptr; }
  bool IsListID(uint32_t id) const { return !IsObjectID(id); }
  bool IsObjID(uint32_t id) const { return IsObjectID(id); }

  const TSimpleServiceParams& Params() const { return params_; }
  TCustomDataStore& Store() { return *store_; }
  TUnitaryTransactStore& Journal() { return *journal_; }
  TUnitaryTransactStore* ReexecJournal() { return reexec_.get(); }
  // Closes the re-execution journal (the file stays).
  void CloseReexecJournal() { reexec_.reset(); }
  TDATAdvCache& Cache() { return *cache_; }
  int32_t OpenStates() const { return openStates_; }
  int32_t CommittedHolders() const { return committedHolders_; }
  // The pending states, oldest first.
  std::vector<TCustomWriteState*> PendingQueue();
  // The counters of the cache, the store and the journal, and every state of the list, copied under
  // the service lock (the cache's under the cache lock, the list under the state-list lock), so they
  // may be read while other threads work. A service not started gives zeros.
  TSimpleServiceStatistic Statistic();
  // Appends to the journal under the service lock (the statistics read its counters).
  void AppendTransaction(uint32_t id, const TCell* record, bool noFlush);

 private:
  friend class TState;
  friend class TReadState;
  friend class TReadObjAccess;
  friend class TCustomWriteState;
  friend class TWriteObjAccess;
  friend class TWriteState;
  friend class TTempState;

  void LogVersions();
  void SplitJournalFrom(uint32_t version);
  void FlushQueue();
  void InvalidateTempStates();
  PObject CacheGet(uint32_t id);
  void CacheRelease(uint32_t id);

  void OpenStores();

  TSimpleServiceParams params_;
  TStoreFolderLock folderLock_;  // the data file's folder, from Start to Shutdown
  std::unique_ptr<TUnitaryTransactStore> reexec_;
  std::vector<TState*> states_;
  std::mutex stateListLock_;
  std::unique_ptr<TCustomDataStore> store_;
  std::unique_ptr<TUnitaryTransactStore> journal_;
  int32_t committedHolders_ = 0;
  std::unique_ptr<TDATAdvCache> cache_;
  TCustomWriteState* newestPending_ = nullptr;
  int32_t openStates_ = 0;
  std::recursive_mutex serviceLock_;
  std::mutex cacheLock_;
  TReentrantLock writerLock_;
  bool flushing_ = false;
  TSysLog log_{std::string(kSimpleServiceLogChannel)};
};

}  // namespace kx::simple_service
