/*
 * Wraps the virtual Do operations of a store in checks: operations bound to a state test it first,
 * then a header ID or a version where one applies, and only then hand the work to the
 * implementation. Open, Start, Stop and Close change the state byte after their Do call returns,
 * so an error raised there leaves the previous state in force. Start also fixes the version floor
 * that TransWrite and SetDBVersion compare against later.
 */
#include "storage/custom_store.h"

#include <algorithm>

#include "foundation/errors.h"
#include "foundation/global_settings.h"
#include "platform/byte_order.h"

namespace kx {

void StoreLog(std::string_view text) { TSysLog::WriteTo(kStoreLogChannel, text); }
void StoreLogFmt(std::string_view fmt, std::initializer_list<TFormatArg> args) {
  TSysLog::WriteFmtTo(kStoreLogChannel, fmt, args);
}

TKxSParams KxSParamsFromConfig() {
  TKxGlobalInfo& g = GetGlobalInfo();
  TKxSParams p;
  p.WorkPath = g.WorkPath();
  p.RollBackPath = g.RollbackPath();
  p.FullJournalPath = g.FullJournalPath();
  p.PointsLimit = g.PointsLimit();
  p.PointsLimit2 = g.PointsLimit2();
  p.ClusterSize = g.ClasterSize();
  p.ClustersByBank = g.ClastersByBank();
  p.RollBackPointFrequency = g.RollBackPointFrequency();
  p.NotArc = g.NotArc();
  return p;
}

uint32_t ObjectHeaderID(const TCell* container) {
  // A header under four bytes holds no whole word to decode, so it reads as 0, just like null. The
  // const_cast only satisfies the accessor's signature; nothing is written here.
  if (!container || GetObjectHeaderDataSize(container) < 4) return 0;
  return DecodeFixed32(GetObjectHeaderData(const_cast<PObject>(container)));
}

void SetObjectHeaderID(PObject container, uint32_t id) {
  // Writing has no quiet fallback: null or a short header raises before any byte changes.
  if (!container || GetObjectHeaderDataSize(container) < 4) RaiseKxError(kStoreWriteWrongHeader);
  EncodeFixed32(GetObjectHeaderData(container), id);
}

void TCustomKxStore::RequireState(std::initializer_list<uint8_t> states) const {
  if (std::find(states.begin(), states.end(), state_) == states.end()) RaiseKxError(kStoreStateError);
}

void TCustomKxStore::Open() {
  RequireState({kssClosed});
  DoOpen();
  state_ = kssOpen;
}

void TCustomKxStore::Start() {
  RequireState({kssOpen});
  // The state must be set before the steps below, because EnableOptimizer starts the optimizer
  // only in state 2 or 3.
  state_ = DoStart();
  // Taken after DoStart, so a version the implementation sets while starting becomes the floor.
  dbVersionByStart_ = dbVersion_;
  // A request made before Start only set the flag; it takes effect here.
  if (optimizerRequested_) EnableOptimizer();
  if (state_ == kssWorking && params_.RollBackPointFrequency != 0 && !params_.ReadOnly)
    DoMakeCheckpoint(std::string(kAutoCheckpointName), params_.RollBackPointFrequency);
}

void TCustomKxStore::Stop() {
  RequireState({kssWorking, kssReexec});
  // This clears the request flag too, so a later Start leaves the optimizer off until
  // EnableOptimizer is called again.
  DisableOptimizer();
  DoStop();
  state_ = kssOpen;
}

void TCustomKxStore::Close() {
  RequireState({kssOpen});
  DoClose();
  state_ = kssClosed;
}

void TCustomKxStore::DeleteFiles() {
  RequireState({kssClosed});
  DoDeleteFiles();
}

void TCustomKxStore::MakeCheckpoint(const std::string& name, int32_t frequency) {
  RequireState({kssOpen, kssWorking});
  DoMakeCheckpoint(name, frequency);
}

TObjectPtr TCustomKxStore::ObjRead(uint32_t id) {
  RequireState({kssWorking, kssReexec});
  TObjectPtr o = DoObjRead(id);
  // Null passes through as "no object"; only a container carrying another ID raises.
  if (o && ObjectHeaderID(o.get()) != id) RaiseKxError(kStoreReadWrongObject);
  return o;
}

void TCustomKxStore::ObjWrite(uint32_t id, const TCell* object) {
  RequireState({kssWorking, kssReexec});
  if (ObjectHeaderID(object) != id) RaiseKxError(kStoreWriteWrongHeader);
  DoObjWrite(id, object);
}

void TCustomKxStore::ObjWriteMany(const std::vector<TStoreWrite>& writes) {
  RequireState({kssWorking, kssReexec});
  // The whole batch is checked first, so a bad header in the last entry stops the first write too.
  // Entries without an object are frees and have no header to compare.
  for (const TStoreWrite& w : writes)
    if (w.Object && ObjectHeaderID(w.Object) != w.Id) RaiseKxError(kStoreWriteWrongHeader);
  DoObjWriteMany(writes);
}

void TCustomKxStore::DoObjWriteMany(const std::vector<TStoreWrite>& writes) {
  for (const TStoreWrite& w : writes) {
    // Entries take effect in order: a write followed by a free of the same ID ends with the place
    // freed. Freeing an ID that is not stored is skipped.
    if (w.Object) DoObjWrite(w.Id, w.Object);
    else if (DoObjExists(w.Id)) DoObjFree(w.Id);
  }
}

void TCustomKxStore::TransWrite(uint32_t aid, PObject transaction, bool flush) {
  RequireState({kssWorking, kssReexec});
  // The floor itself is accepted: with a floor of 500, 500 passes and 499 raises. The test
  // precedes the stamping, so a refused record keeps its header.
  if (aid < dbVersionByStart_) RaiseKxError("DBVersion > AID");
  SetObjectHeaderID(transaction, aid);
  lastTransID_ = aid;
  DoTransWrite(aid, transaction, flush);
}

TObjectPtr TCustomKxStore::ReadTrans(uint32_t id) {
  RequireState({kssWorking, kssReexec});
  return DoReadTrans(id);
}

std::vector<TObjectPtr> TCustomKxStore::ReadTransParts(uint32_t id) {
  RequireState({kssWorking, kssReexec});
  return DoReadTransParts(id);
}

std::vector<TObjectPtr> TCustomKxStore::DoReadTransParts(uint32_t id) {
  std::vector<TObjectPtr> records;
  if (TObjectPtr record = DoReadTrans(id)) records.push_back(std::move(record));
  return records;
}

TObjectPtr TCustomKxStore::GetLastTrans() {
  RequireState({kssWorking, kssReexec});
  const TCell* t = DoGetLastTrans();
  // The implementation hands out a bare pointer; the caller gets its own compact copy.
  return TObjectPtr(t ? CompactObjectCopy(t) : nullptr);
}

uint32_t TCustomKxStore::GetLastTransID() {
  RequireState({kssWorking, kssReexec});
  return DoGetLastTransID();
}

bool TCustomKxStore::NextTrans() {
  RequireState({kssReexec});
  return DoNextTrans();
}

uint32_t TCustomKxStore::GetCurrentTransID() { return ObjectHeaderID(DoGetCurrentTrans()); }
uint32_t TCustomKxStore::GetCachedLastTransID() { return ObjectHeaderID(DoGetCachedLastTrans()); }

void TCustomKxStore::SetDBVersion(uint32_t value) {
  RequireState({kssWorking, kssReexec});
  // The limit is the version at Start, not the current one, so the version may go down: with a
  // floor of 100 and a current 120, 110 is accepted and 99 raises.
  if (value < dbVersionByStart_) RaiseKxError("FDBVersionByStart > AValue");
  dbVersion_ = value;
}

uint32_t TCustomKxStore::NewIDO() {
  // The counter holds the next free ID, so its value is returned before it advances.
  const uint32_t r = nextIDO_;
  nextIDO_ = NextID(kIdKindObject, nextIDO_);
  return r;
}

uint32_t TCustomKxStore::NewIDL() {
  const uint32_t r = nextIDL_;
  nextIDL_ = NextID(kIdKindList, nextIDL_);
  return r;
}

void TCustomKxStore::EnableOptimizer() {
  // A read-only store does not even record the request.
  if (params_.ReadOnly) return;
  optimizerRequested_ = true;
  if (state_ == kssWorking || state_ == kssReexec) DoStartOptimizer();
}

void TCustomKxStore::DisableOptimizer() {
  optimizerRequested_ = false;
  DoStopOptimizer();
}

}  // namespace kx
