#pragma once
// The abstract data store under the enterprise object service: objects and lists by 32-bit ID, a
// journal of transactions numbered by the database version, checkpoints, and a life cycle of four
// states (0 closed, 1 open, 2 working, 3 working in re-execution mode). The base class keeps the
// parameters, the state machine with its checks, the next-ID counters and the version floor fixed at
// Start; everything else is a virtual operation of the implementation.
//
// Every public operation first checks the state and raises "ожидолось другое состояние хранилища
// данных" (nothing changed) when it is called in a state outside its set. Versions and transaction
// numbers compare as unsigned 32-bit numbers; transactions and SetDBVersion never go below the version
// at Start ("DBVersion > AID", "FDBVersionByStart > AValue").
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "foundation/global_settings.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "storage/store_ids.h"

namespace kx {

inline constexpr std::string_view kStoreLogChannel = "StandartKxStore";
// A line on the store's channel, and a formatted one.
void StoreLog(std::string_view text);
void StoreLogFmt(std::string_view fmt, std::initializer_list<TFormatArg> args);
inline constexpr std::string_view kStoreStateError = "ожидолось другое состояние хранилища данных"_cp;
inline constexpr std::string_view kStoreReadWrongObject =
    "!!! TCustomKxStore.ObjRead: Ошибка хранилища. По ID получен не тот объект."_cp;
inline constexpr std::string_view kStoreWriteWrongHeader =
    "!!! TCustomKxStore.ObjWrite: Ошибка использования хранилища. Переданный дескриптор не соответствует заголовку."_cp;
inline constexpr std::string_view kAutoCheckpointName = "Очередная контрольная точка"_cp;

// The store's parameters (copied into the store at creation).
struct TKxSParams {
  std::string WorkPath;
  std::string RollBackPath;
  std::string FullJournalPath;  // empty: no reserve rollback area
  int32_t PointsLimit = 20;     // 0 = no limit; 1 is taken as 2
  int32_t PointsLimit2 = 100;
  int32_t ClusterSize = kNewStoreClusterSize;  // used as a 16-bit unsigned value
  int32_t ClustersByBank = kNewStoreClustersByBank;
  int32_t RollBackPointFrequency = 2000;  // 0 = no automatic checkpoint
  bool ReadOnly = false;
  bool NotArc = false;
};

// The parameters as the configuration gives them (sections standart_store and common).
TKxSParams KxSParamsFromConfig();

// The first 32-bit field of a container's header data (an object's ID, a transaction's number);
// 0 for a container without header data.
uint32_t ObjectHeaderID(const TCell* container);
void SetObjectHeaderID(PObject container, uint32_t id);

enum TKxStoreState : uint8_t { kssClosed = 0, kssOpen = 1, kssWorking = 2, kssReexec = 3 };

// One object of a run of writes: its compact container, or none to free its place (when it has one).
struct TStoreWrite {
  uint32_t Id = 0;
  const TCell* Object = nullptr;
};

class TCustomKxStore {
 public:
  explicit TCustomKxStore(const TKxSParams& params) : params_(params) {}
  virtual ~TCustomKxStore() = default;
  TCustomKxStore(const TCustomKxStore&) = delete;
  TCustomKxStore& operator=(const TCustomKxStore&) = delete;

  // ---- public operations (state checked first) ----
  void Open();                    // 0 -> 1
  void Start();                   // 1 -> 2 or 3
  void Stop();                    // 2, 3 -> 1
  void Close();                   // 1 -> 0
  void DeleteFiles();             // 0
  void MakeCheckpoint(const std::string& name, int32_t frequency);  // 1, 2
  TObjectPtr ObjRead(uint32_t id);                    // 2, 3
  void ObjWrite(uint32_t id, const TCell* object);    // 2, 3
  // The writes and frees in their order, as ObjWrite, ObjExists and ObjFree would make them one by one;
  // a store may join them (the bank store writes records appended one after another at once). Every
  // header is checked before anything is written; a failure raises, those before it done.
  void ObjWriteMany(const std::vector<TStoreWrite>& writes);  // 2, 3
  void TransWrite(uint32_t aid, PObject transaction, bool flush);  // 2, 3
  TObjectPtr ReadTrans(uint32_t id);                  // 2, 3
  // Every record of the transaction, a chain of parts whole; empty when there is none.
  std::vector<TObjectPtr> ReadTransParts(uint32_t id);  // 2, 3
  TObjectPtr GetLastTrans();                          // 2, 3
  uint32_t GetLastTransID();                          // 2, 3
  bool NextTrans();                                   // 3
  uint32_t GetCurrentTransID();                       // any
  uint32_t GetCachedLastTransID();                    // any
  void SetDBVersion(uint32_t value);                  // 2, 3
  void SetNextIDs(uint32_t ido, uint32_t idl) { nextIDO_ = ido; nextIDL_ = idl; }
  uint32_t NewIDO();
  uint32_t NewIDL();
  void EnableOptimizer();
  void DisableOptimizer();
  bool IsListID(uint32_t id) const { return IDO2_gType(id) == kIdKindList; }
  bool IsObjectID(uint32_t id) const { return IDO2_gType(id) == kIdKindObject; }
  bool ObjExists(uint32_t id) { return DoObjExists(id); }
  void ObjFree(uint32_t id) { DoObjFree(id); }

  const TKxSParams& Params() const { return params_; }
  uint8_t State() const { return state_; }
  uint32_t DBVersion() const { return dbVersion_; }
  uint32_t LastTransID() const { return lastTransID_; }
  uint32_t DBVersionByStart() const { return dbVersionByStart_; }
  uint32_t NextIDO() const { return nextIDO_; }
  uint32_t NextIDL() const { return nextIDL_; }
  bool OptimizerRequested() const { return optimizerRequested_; }

  // ---- virtual operations, in slot order ----
  virtual TObjectPtr DoObjRead(uint32_t id) = 0;
  virtual void DoObjWrite(uint32_t id, const TCell* object) = 0;
  virtual void DoTransWrite(uint32_t aid, const TCell* transaction, bool flush) = 0;
  virtual const TCell* DoGetLastTrans() = 0;
  virtual uint32_t DoGetLastTransID() = 0;
  virtual bool DoNextTrans() = 0;
  virtual void DoOpen() = 0;
  virtual uint8_t DoStart() = 0;  // 2 or 3
  virtual void DoStop() = 0;
  virtual void DoDeleteFiles() = 0;
  virtual void DoClose() = 0;
  virtual void GetInfo(std::vector<std::string>& lines) { (void)lines; }
  virtual void DoMakeCheckpoint(const std::string& name, int32_t frequency) { (void)name; (void)frequency; }
  virtual const TCell* DoGetCurrentTrans() = 0;
  virtual uint32_t GetReexecLastID() { return 0; }
  virtual uint32_t GetReexecFirstID() { return 0; }
  virtual TObjectPtr DoReadTrans(uint32_t id) = 0;
  virtual const TCell* DoGetCachedLastTrans() = 0;
  virtual bool DoEnumNext() = 0;
  virtual void DoEnumReset() = 0;
  virtual bool DoObjExists(uint32_t id) = 0;
  virtual void DoStartOptimizer() {}
  virtual void DoStopOptimizer() {}
  virtual void DoTruncateJournal(uint32_t id) = 0;
  virtual void DoDeleteWorkArea() = 0;
  virtual void DoFlushJournal() = 0;
  virtual void DoObjFree(uint32_t id) = 0;
  // Base: each write or free in turn.
  virtual void DoObjWriteMany(const std::vector<TStoreWrite>& writes);
  // Base: DoReadTrans's record alone (a store whose journal keeps no chains).
  virtual std::vector<TObjectPtr> DoReadTransParts(uint32_t id);

 protected:
  void SetDBVersionRaw(uint32_t v) { dbVersion_ = v; }
  void SetLastTransIDRaw(uint32_t v) { lastTransID_ = v; }

 private:
  void RequireState(std::initializer_list<uint8_t> states) const;

  TKxSParams params_;
  uint32_t dbVersion_ = 0;
  uint32_t lastTransID_ = 0;
  uint32_t nextIDO_ = 1;
  uint32_t nextIDL_ = 0x7FFFFFFF;
  uint8_t state_ = kssClosed;
  bool optimizerRequested_ = false;
  uint32_t dbVersionByStart_ = 0;
};

}  // namespace kx
