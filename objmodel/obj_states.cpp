/*
 * Keeps the bookkeeping shared by object-service states and accesses. State constructors raise a
 * per-kind counter in their service and destructors lower it, while accesses count in two
 * process-wide atomics. The free functions drive the virtual interface: closing a state, advancing
 * its object IDs and opening a nested state that matches its parent.
 */
#include "objmodel/obj_states.h"

#include "foundation/sys_log.h"

namespace kx {

namespace {
std::atomic<int64_t> gLiveAccesses{0};
std::atomic<int64_t> gCreatedAccesses{0};

const TSysLog& ServiceLog() {
  static const TSysLog log{std::string(kServiceLogChannel)};
  return log;
}
}  // namespace

// ---- States ----
void TState2::ExternalDBVersionset(uint32_t) { ServiceLog().Write(kExternalVersionNotImplemented); }

TReadState2::TReadState2(TObjStates& service) : TState2(service) { ++service.readStates_; }
// The destructor still reaches the counter through Service(), so the service must outlive its
// states.
TReadState2::~TReadState2() { --Service().readStates_; }

TWriteState2::TWriteState2(TObjStates& service) : TCustomWriteState2(service) { ++service.writeStates_; }
TWriteState2::TWriteState2(TState2& parent) : TCustomWriteState2(parent) { ++Service().writeStates_; }
TWriteState2::~TWriteState2() { --Service().writeStates_; }

TTempState2::TTempState2(TObjStates& service) : TCustomWriteState2(service) { ++service.tempStates_; }
TTempState2::TTempState2(TState2& parent) : TCustomWriteState2(parent) { ++Service().tempStates_; }
TTempState2::~TTempState2() { --Service().tempStates_; }

// Ownership arrives by value, so the state is freed even when Close raises.
void CloseState(std::unique_ptr<TCustomWriteState2> state) {
  if (state) state->Close();
}

void ReserveObjectIDs(TCustomWriteState2& state, uint32_t id) {
  uint32_t last = state.GetLastObjectID();
  // With the last ID at 5 and a request for 8, steps of one take three NewID calls; a request for
  // 5 or less takes none.
  while (last < id) {
    state.NewID(TIdKind::Object);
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

std::unique_ptr<TState2> OpenNestedState(TObjStates& service, TState2& parent) {
  if (parent.Is<TWriteState2>()) return service.OpenNestedWriteState(parent);
  if (parent.Is<TTempState2>()) return service.OpenNestedTempState(parent);
  RaiseIfElseError(kNestedParentText);
}

}  // namespace kx
