#include "objmodel/obj_service.h"

#include <cstring>

#include "foundation/sys_log.h"
#include "foundation/utilities.h"

namespace kx {

namespace {
std::atomic<int64_t> gLiveAccesses{0};
std::atomic<int64_t> gCreatedAccesses{0};

const TSysLog& ServiceLog() {
  static const TSysLog log{std::string(kServiceLogChannel)};
  return log;
}
}  // namespace

std::unique_ptr<TObjServParams> CreateObjServParams() { return std::make_unique<TObjServParams>(); }

// ---- States ----
void TState2::ExternalDBVersionset(uint32_t) { ServiceLog().Write(kExternalVersionNotImplemented); }

TReadState2::TReadState2(TCustomObjService& service) : TState2(service) { ++service.readStates_; }
TReadState2::~TReadState2() { --Service().readStates_; }

TWriteState2::TWriteState2(TCustomObjService& service) : TCustomWriteState2(service) { ++service.writeStates_; }
TWriteState2::TWriteState2(TState2& parent) : TCustomWriteState2(parent) { ++Service().writeStates_; }
TWriteState2::~TWriteState2() { --Service().writeStates_; }

TTempState2::TTempState2(TCustomObjService& service) : TCustomWriteState2(service) { ++service.tempStates_; }
TTempState2::TTempState2(TState2& parent) : TCustomWriteState2(parent) { ++Service().tempStates_; }
TTempState2::~TTempState2() { --Service().tempStates_; }

void CloseState(std::unique_ptr<TCustomWriteState2> state) {
  if (state) state->Close();
}

void ReserveObjectIDs(TCustomWriteState2& state, uint32_t id) {
  uint32_t last = state.GetLastObjectID();
  while (last < id) {
    state.NewID(1);
    const uint32_t next = state.GetLastObjectID();
    if (next <= last) RaiseAlgorithmError("ReserveObjectIDs: NewID не продвинул последний идентификатор"_cp);
    last = next;
  }
}

// ---- Object access ----
TObjAccess2::TObjAccess2() {
  ++gLiveAccesses;
  ++gCreatedAccesses;
}
TObjAccess2::~TObjAccess2() { --gLiveAccesses; }

void TObjAccess2::Release(std::unique_ptr<TObjAccess2>& access) {
  if (!access) return;
  access->Release();
  access.reset();
}

int64_t TObjAccess2::LiveCount() { return gLiveAccesses; }
int64_t TObjAccess2::CreatedCount() { return gCreatedAccesses; }

// ---- Service ----
TCustomObjService::TCustomObjService(std::unique_ptr<TObjServParams> params)
    : params_(params ? std::move(params) : CreateObjServParams()), instanceId_(NewGUIDString()) {}

TCustomObjService::~TCustomObjService() {
  current_.reset();
  params_.reset();
  // Marks left for anyone who reads a freed service while debugging.
  instanceId_ = kDestroyedInstanceText;
  name_ = kDestroyedNameText;
}

uint32_t TCustomObjService::GetCurrentTransactionID() {
  const TCell* record = current_.get();
  if (!record || GetObjectHeaderDataSize(record) < 4) return 0;
  uint32_t id;
  std::memcpy(&id, GetObjectHeaderData(current_.get()), 4);
  return id;
}

void TCustomObjService::ReservedWithArgument(int32_t) { RaiseKxError(kNotImplementedLower); }

void TCustomObjService::SetParams(std::unique_ptr<TObjServParams> params) {
  params_ = params ? std::move(params) : CreateObjServParams();
}

void TCustomObjService::SetCurrentRecord(PObject record) { current_.reset(record); }

int32_t WriteJournalRecord(TCustomObjService& service, uint32_t transactionId, const TCell* record, uint8_t flag) {
  TObjectPtr copy(CompactObjectCopy(record));
  if (!copy || GetObjectHeaderDataSize(copy.get()) < 4) RaiseKxError(kRecordWithoutIdent);
  std::memcpy(GetObjectHeaderData(copy.get()), &transactionId, 4);
  return service.WriteTransaction(transactionId, copy.get(), flag);
}

std::unique_ptr<TState2> OpenNestedState(TCustomObjService& service, TState2& parent) {
  if (parent.Is<TWriteState2>()) return service.OpenNestedWriteState(parent);
  if (parent.Is<TTempState2>()) return service.OpenNestedTempState(parent);
  RaiseIfElseError(kNestedParentText);
}

}  // namespace kx
