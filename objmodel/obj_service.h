#pragma once
// The object service: the one door through which the data engine reaches stored objects.
//
// TCustomObjService is abstract; the enterprise (multi-user) and the personal (single-user) services
// implement it, and the engine only ever calls through this base. Objects are read and written
// through states: a read state sees one data version; a write state collects modifications that
// Apply (or Close) commits; a temporary state is a write state that is never committed. A TObjAccess2
// is one caller's grip on one object as its state sees it.
//
// An object is an object container whose header data starts with the object's 32-bit ID. Object IDs
// count up from 1, list IDs count down from 0x7FFFFFFF; an ID below 0x3FFFFFFF is an object's, any
// other a list's. A journal record is an object container whose header data starts with its
// transaction number.
//
// Threads: one service instance is shared by every session thread; each state belongs to one
// session. The state and access counters feed the service statistics only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "platform/kx_object.h"
#include "foundation/obj_container.h"

namespace kx {

class TCustomObjService;
class TObjAccess2;

inline constexpr uint32_t kFirstListIdent = 0x3FFFFFFF;  // the lowest ID of the list range
// An ID below 0x3FFFFFFF is an object's; any other is a list's.
constexpr bool IsObjectIdent(uint32_t id) { return id < kFirstListIdent; }
constexpr bool IsListIdent(uint32_t id) { return id >= kFirstListIdent; }

inline constexpr std::string_view kServiceLogChannel = "CustomObjService";
inline constexpr std::string_view kNoInfoText = "Информация не задана"_cp;
inline constexpr std::string_view kNotImplementedLower = "не реализовано"_cp;
inline constexpr std::string_view kExternalVersionNotImplemented = "TState2.ExternalDBVersionset - не реализована"_cp;
inline constexpr std::string_view kDestroyedInstanceText = "РАЗРУШЕН!!!!"_cp;
inline constexpr std::string_view kDestroyedNameText = "РАЗРУШЕН!!!"_cp;
inline constexpr std::string_view kNestedParentText = "AParent is...";
inline constexpr std::string_view kRecordWithoutIdent = "Журнальная запись без заголовка идентификатора"_cp;

// The parameters of an object service; owned by the service it is given to. The defaults are the
// creation defaults; the engine's start-up fills them from the global settings.
class TObjServParams : public TObject {
  KX_CLASS(TObjServParams, TObject)

 public:
  int32_t ObjectLoadWait = 200;             // ms of pause while an object is being loaded
  int32_t StateOpenWait = 3;                // ms of wait for a free state slot
  int32_t TempStateCloseWait = 10000;       // ms of wait for temporary states to close
  int32_t CacheSize = 10485760;             // object cache size in bytes
  int32_t LargestCachedObject = 1048576;    // bytes
  int32_t CellTableSize = 50000;            // number of object cells
  int32_t StateCount = 100;                 // states open at once (the enterprise service uses 16 bits)
  std::string WorkPath;                     // bank store work area
  std::string RollbackPath;
  std::string SecondRollbackPath;
  int32_t PointsLimit = 1;
  int32_t SecondPointsLimit = 1;
  int32_t ClusterSize = 64;
  int32_t ClustersPerBank = 262144;
  int32_t RollbackPointFrequency = 2000;
  uint8_t ReadOnly = 0;
  uint8_t NoArchiving = 0;
  std::string BackupFolder;                 // personal service backups
  int32_t ArchiveDepth = 0;                 // above 0 the personal service keeps dated backups
  std::string TransactionsFile;             // personal service journal file
  int32_t ObjectRetryCount = 3;             // tries of ObjGet and ObjPut
  int32_t ObjectRetryPause = 100;           // ms; the i-th retry sleeps i times this
  int32_t StateOpenTries = 2;               // tries of OpenState
  int32_t SimpleStoreKind = 1;              // personal store variant
  uint8_t MultiCutAllowed = 0;
  uint8_t ClearTransactions = 0;
};

// A new parameter record with the creation defaults.
std::unique_ptr<TObjServParams> CreateObjServParams();

// ---- States ----
class TState2 : public TObject {
  KX_CLASS(TState2, TObject)

 public:
  explicit TState2(TCustomObjService& service) : service_(&service) {}
  TCustomObjService& Service() const { return *service_; }

  virtual uint32_t GetLastListID() = 0;     // last list ID issued through or visible to the state
  virtual uint32_t GetLastObjectID() = 0;   // last object ID issued through or visible to the state
  virtual uint32_t GetStateNumber() = 0;    // the data version the state sees
  // Access to the object as the state sees it; the caller owns the access (see TObjAccess2::Release).
  virtual std::unique_ptr<TObjAccess2> ObjGet(uint32_t id) = 0;
  // Sets the state's number from outside. Base: logs that it is not implemented.
  virtual void ExternalDBVersionset(uint32_t number);
  virtual bool ObjExists(uint32_t id) = 0;

 private:
  TCustomObjService* service_;
};

// Counts itself in the service's read-state counter while it lives.
class TReadState2 : public TState2 {
  KX_CLASS(TReadState2, TState2)

 public:
  explicit TReadState2(TCustomObjService& service);
  ~TReadState2() override;
};

class TCustomWriteState2 : public TState2 {
  KX_CLASS(TCustomWriteState2, TState2)

 public:
  explicit TCustomWriteState2(TCustomObjService& service) : TState2(service) {}
  // A state nested in the parent: the parent's service, and the parent recorded.
  explicit TCustomWriteState2(TState2& parent) : TState2(parent.Service()), parent_(&parent) {}
  TState2* Parent() const { return parent_; }  // null for a top-level state

  virtual bool IsModified() = 0;
  // Stores the object under its ID (the object's header ID must equal it); the service takes the
  // container over.
  virtual void ObjPut(uint32_t id, PObject object) = 0;
  virtual void ObjDelete(uint32_t id) = 0;
  // A new list ID for kind 0, a new object ID for kind 1.
  virtual uint32_t NewID(uint8_t kind) = 0;
  // Drops every modification; the state stays open.
  virtual void Rollback() = 0;
  // Applies the state for closing; the owner frees the state afterwards (CloseState does both).
  virtual void Close() = 0;
  // Applies the modifications; returns the new state number.
  virtual uint32_t Apply() = 0;

 private:
  TState2* parent_ = nullptr;
};

// Counts itself in the service's write-state counter while it lives.
class TWriteState2 : public TCustomWriteState2 {
  KX_CLASS(TWriteState2, TCustomWriteState2)

 public:
  explicit TWriteState2(TCustomObjService& service);
  explicit TWriteState2(TState2& parent);
  ~TWriteState2() override;
};

// Counts itself in the service's temporary-state counter while it lives.
class TTempState2 : public TCustomWriteState2 {
  KX_CLASS(TTempState2, TCustomWriteState2)

 public:
  explicit TTempState2(TCustomObjService& service);
  explicit TTempState2(TState2& parent);
  ~TTempState2() override;

  virtual bool IsOpen() = 0;  // the state has not been closed
  // keep = 0 resets the state and its nested states and detaches them; other values do nothing.
  virtual void CloseIfNot(uint8_t keep) = 0;
  virtual bool IsLocked() = 0;  // the top-level temporary state's lock count is not 0
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// Calls Close and frees the state.
void CloseState(std::unique_ptr<TCustomWriteState2> state);
// Calls NewID(1) until GetLastObjectID is no longer below the ID (makes an externally chosen object
// ID safe to use). A state whose NewID does not advance raises an algorithm error.
void ReserveObjectIDs(TCustomWriteState2& state, uint32_t id);

// ---- Object access ----
// One caller's grip on one object. Two process-wide counters count live accesses and accesses ever
// created.
class TObjAccess2 : public TObject {
  KX_CLASS(TObjAccess2, TObject)

 public:
  TObjAccess2();
  ~TObjAccess2() override;

  virtual PObject GetObject() = 0;  // null when none
  virtual uint32_t GetID() = 0;
  // Prepares the object for modification: afterwards the caller may change the container without
  // disturbing other states' view.
  virtual void BeginModify() = 0;
  // Gives the access back to the service. Base: nothing. Use Release(access), which also frees it.
  virtual void Release() {}
  static void Release(std::unique_ptr<TObjAccess2>& access);

  static int64_t LiveCount();
  static int64_t CreatedCount();
};

// ---- The service ----
class TCustomObjService : public TObject {
  KX_CLASS(TCustomObjService, TObject)

 public:
  // Adopts the parameters (null takes the creation defaults); gives the instance a fresh GUID text.
  explicit TCustomObjService(std::unique_ptr<TObjServParams> params);
  ~TCustomObjService() override;

  // ---- Virtual operations, in order ----
  virtual bool IsOptimizerActive() { return false; }
  // Appends one transaction record to the journal (the engine passes flag 0). The record stays the
  // caller's.
  virtual int32_t WriteTransaction(uint32_t transactionId, PObject record, uint8_t flag) = 0;
  virtual void GetInfo(std::string& text) { text = kNoInfoText; }
  // Creates a rollback point with the caption. Base: nothing.
  virtual void CreateCheckpoint(std::string_view, int32_t) {}
  virtual uint32_t GetLastTransactionID() = 0;
  // The first 32-bit field of the current record's header data; 0 without a current record.
  virtual uint32_t GetCurrentTransactionID();
  // Cuts the journal back so that the transaction is the last (0 empties it).
  virtual int32_t Transact_TructFrom(uint32_t transactionId) = 0;
  virtual void MakeArchive(std::string_view folder, std::string_view caption) = 0;
  virtual void Start() = 0;
  virtual void Stop(uint8_t flag) = 0;
  virtual void ClearData() = 0;
  virtual void ClearJournal() = 0;
  virtual void Reserved() {}  // no caller relies on it
  virtual std::unique_ptr<TReadState2> OpenReadState() = 0;
  virtual std::unique_ptr<TWriteState2> OpenWriteState() = 0;
  virtual std::unique_ptr<TTempState2> OpenTempState() = 0;
  virtual std::unique_ptr<TWriteState2> OpenNestedWriteState(TState2& parent) = 0;
  virtual std::unique_ptr<TTempState2> OpenNestedTempState(TState2& parent) = 0;
  virtual uint32_t GetReexecLastID() = 0;
  virtual uint32_t GetReexecFirstID() = 0;  // 0 when there is none
  // Advances the re-execution cursor (to the first record when the current id is 0) and makes a copy
  // of that record current; false at the end.
  virtual bool NextReexecRecord() = 0;
  virtual bool IsReexecPending() { return false; }
  virtual PObject GetReexecRecord() = 0;  // not owned by the caller
  virtual uint32_t GetReexecRecordID() = 0;
  // Retires a replayed re-execution journal. Base: nothing.
  virtual void EndReexec() {}
  // Finds the journal record of the transaction: a service either makes it the current record and
  // returns null, or returns it to the caller, who then owns it.
  virtual PObject LoadTransaction(uint32_t transactionId) = 0;
  virtual void ClearCurrentRecord() = 0;
  // Moves past the current record (to the first when there is none) and makes a copy of it current;
  // false at the end.
  virtual bool NextTransaction() = 0;
  // Makes a copy of the last journal record current (none when the journal is empty).
  virtual void LoadLastTransaction() = 0;
  // The reserved one-argument operation. Base: raises "не реализовано".
  virtual void ReservedWithArgument(int32_t argument);
  virtual std::unique_ptr<TObjAccess2> ObjGet(TState2& state, uint32_t id) = 0;
  // A read state when `read`, else a write state.
  virtual std::unique_ptr<TState2> OpenState(bool read) = 0;
  virtual bool ObjExists(TState2& state, uint32_t id) = 0;
  virtual void StartOptimizer() {}
  virtual void StopOptimizer() {}
  virtual bool IsListID(uint32_t id) { return IsListIdent(id); }
  virtual bool IsObjectID(uint32_t id) { return IsObjectIdent(id); }

  // ---- Plain operations ----
  void SetParams(std::unique_ptr<TObjServParams> params);
  TObjServParams& Params() const { return *params_; }
  // Takes the record over and frees the previous one (null drops it).
  void SetCurrentRecord(PObject record);
  PObject CurrentRecord() const { return current_.get(); }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& InstanceID() const { return instanceId_; }
  bool Started() const { return started_; }
  void SetStarted(bool started) { started_ = started; }

  int32_t TempStateCount() const { return tempStates_; }
  int32_t WriteStateCount() const { return writeStates_; }
  int32_t ReadStateCount() const { return readStates_; }

 private:
  friend class TReadState2;
  friend class TWriteState2;
  friend class TTempState2;

  std::string name_;
  TObjectPtr current_;
  std::atomic<int32_t> tempStates_{0};
  std::atomic<int32_t> writeStates_{0};
  std::atomic<int32_t> readStates_{0};
  std::unique_ptr<TObjServParams> params_;
  std::string instanceId_;
  bool started_ = false;
};

// Writes a compact copy of the record, with the transaction id in the first 32-bit field of its
// header data, through WriteTransaction; the copy is freed whatever happens and the caller's record
// is left unchanged. A record whose header data is shorter than 4 bytes raises.
int32_t WriteJournalRecord(TCustomObjService& service, uint32_t transactionId, const TCell* record, uint8_t flag);
// A nested write state for a write-state parent, a nested temporary state for a temporary parent;
// any other parent raises the if-else error "AParent is...".
std::unique_ptr<TState2> OpenNestedState(TCustomObjService& service, TState2& parent);

}  // namespace kx
