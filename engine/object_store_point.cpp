#include "engine/object_store_point.h"

#include <atomic>
#include <utility>

#include "engine/session_context.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/routes.h"
#include "platform/scope_exit.h"
#include "objmodel/obj_headers.h"
#include "objmodel/types.h"
#include "platform/byte_order.h"

namespace kx {

namespace {

std::atomic<int64_t> gOpenObjects{0};

TSessionContext& SessionWithService() {
  if (!ThreadContext || !ThreadContext->ObjService) RaiseKxError(kNoSessionObjectService);
  return *ThreadContext;
}

TCustomWriteState2& SessionWriteState() {
  auto* state = dynamic_cast<TCustomWriteState2*>(SessionWithService().GetState());
  if (!state) RaiseIfElseError(kNoSessionWriteState);
  return *state;
}

}  // namespace

int64_t OpenObjectCount() { return gOpenObjects.load(); }
void IncOpenObjects() { gOpenObjects.fetch_add(1); }
void DecOpenObjects() { gOpenObjects.fetch_sub(1); }

uint32_t NewIdentifier() { return SessionWriteState().NewID(TIdKind::Object); }

uint32_t CreateNewStoredObject(const TType* type, uint32_t ido) {
  TCustomWriteState2& state = SessionWriteState();
  if (ido != 0)
    ReserveObjectIDs(state, ido);
  else
    ido = state.NewID(TIdKind::Object);
  PObject cell = CreateObjectWithHeader(nullptr);
  uint8_t* header = GetObjHeader(cell);
  EncodeFixed32(header, ido);
  EncodeFixed32(header + 4, static_cast<uint32_t>(type ? type->IDT : 0));
  // The state takes the cell over, also when it refuses it.
  state.ObjPut(ido, cell);
  return ido;
}

std::unique_ptr<TObjAccess2> LoadObjectAccess(uint32_t ido, bool& writable) {
  TSessionContext& session = SessionWithService();
  TState2* state = session.GetState();
  if (!state) RaiseKxError(kNoSessionWriteState);
  std::unique_ptr<TObjAccess2> access = session.ObjService->ObjGet(*state, ido);
  if (!access) RaiseKxErrorFmt(kObjectNotReceivedFmt, {static_cast<int32_t>(ido)});
  IncOpenObjects();
  writable = dynamic_cast<TCustomWriteState2*>(state) != nullptr;
  return access;
}

void ReleaseObjectAccess(std::unique_ptr<TObjAccess2>& access) {
  if (!access) return;
  DecOpenObjects();
  TObjAccess2::Release(access);
}

// ---- HDSPService ----

HDSPService::HDSPService(TObjAccess2& access) { Load(access.GetID()); }

HDSPService::HDSPService(uint32_t ido) { Load(ido); }

HDSPService::~HDSPService() { ReleaseObjectAccess(access_); }

std::unique_ptr<HDSPService> HDSPService::CreateNew(const TType* type, uint32_t ido) {
  return std::make_unique<HDSPService>(CreateNewStoredObject(type, ido));
}

bool HDSPService::Rebind(uint32_t ido) {
  TSessionContext& session = SessionWithService();
  TState2* state = session.GetState();
  if (!state) return false;
  const uint32_t previous = access_->GetID();
  if (!session.ObjService->ObjRebind(*state, *access_, ido)) return false;
  PObject object = access_->GetObject();
  if (!object || GetObjCellID(object) != ido) {
    // Back on the previous object, as a failed load leaves the point; an access that cannot go back
    // is given up (the point then holds no object).
    bool back = false;
    try {
      back = session.ObjService->ObjRebind(*state, *access_, previous);
    } catch (...) {
    }
    if (!back) ReleaseObjectAccess(access_);
    if (!object) RaiseKxErrorFmt(kObjectNotReceivedFmt, {static_cast<int32_t>(ido)});
    RaiseKxError(kObjectWithOtherId);
  }
  // The state's kind from its class record (a walk up its parents, cheaper than a failing cast).
  writable_ = state->ClassType().InheritsFrom(TCustomWriteState2::StaticClass());
  return true;
}

void HDSPService::Load(uint32_t ido) {
  // The held access moves to the object when the state can move it (no access made or freed).
  if (access_ && Rebind(ido)) return;
  bool writable = false;
  std::unique_ptr<TObjAccess2> access = LoadObjectAccess(ido, writable);
  // A record that fails the checks is given back at once: a failed load keeps the previous object
  // (and a failed constructor leaves no record open).
  PObject object = access->GetObject();
  if (!object || GetObjCellID(object) != ido) {
    ReleaseObjectAccess(access);
    if (!object) RaiseKxErrorFmt(kObjectNotReceivedFmt, {static_cast<int32_t>(ido)});
    RaiseKxError(kObjectWithOtherId);
  }
  ReleaseObjectAccess(access_);
  access_ = std::move(access);
  writable_ = writable;
}

uint32_t HDSPService::Identifier() const { return access_ ? access_->GetID() : 0; }

void HDSPService::Refresh() {
  if (access_ && writable_) access_->BeginModify();
}

void HDSPService::RefreshForWrite() {
  if (access_) access_->BeginModify();
}

uint8_t* HDSPService::GetObjectHeader() {
  Refresh();
  return THDSPoint::GetObjectHeader();
}

uint8_t* HDSPService::GetRecordHeader() {
  Refresh();
  return THDSPoint::GetRecordHeader();
}

void HDSPService::SetContainer(PObject /*container*/) { RaiseKxError(kObjectCellFixed); }

PObject HDSPService::GetContainer() { return access_ ? access_->GetObject() : nullptr; }

THDSPoint* HDSPService::BeginWrite() {
  THDSPoint::BeginWrite();
  RefreshForWrite();
  return this;
}

std::unique_ptr<HDSPService> HDSPService::CloneBound(int32_t step1, int32_t step2) {
  std::unique_ptr<HDSPService> copy(new HDSPService());
  CopyRouteTo(*copy);
  if (step1 != 0 || step2 != 0) {
    // The steps are appended to a route of our own first: the copy keeps its route until that worked.
    TRoute route = CopyRoute(copy->Route());
    auto freeRoute = ScopeExit([&] { FreeRoute(route); });
    if (step1 != 0) RouteAppend(route, static_cast<TRouteId>(step1));
    if (step2 != 0) RouteAppend(route, static_cast<TRouteId>(step2));
    copy->SetRoute(std::exchange(route, nullptr));
  }
  if (access_) copy->Load(access_->GetID());
  return copy;
}

std::unique_ptr<THDSPoint> HDSPService::Clone() { return CloneBound(0, 0); }

std::unique_ptr<THDSPoint> HDSPService::CreateChild(int32_t step1, int32_t step2) {
  return CloneBound(step1, step2);
}

void HDSPService::WriteData(const void* data, uint32_t size) {
  RefreshForWrite();
  THDSPoint::WriteData(data, size);
}

void HDSPService::WriteDataKind(const void* data, uint32_t size, uint8_t kind) {
  RefreshForWrite();
  THDSPoint::WriteDataKind(data, size, kind);
}

void HDSPService::SetFlagByte(uint8_t flags) {
  RefreshForWrite();
  THDSPoint::SetFlagByte(flags);
}

}  // namespace kx
