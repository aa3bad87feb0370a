/*
 * Turns an attribute number and element into a place where the value is found, and reads, writes
 * or computes it there. Callers reach a store object through the process-wide registry, which is
 * indexed by the attribute's store kind. The stored kind maps the attribute to a route step and
 * works on cells under the object's point. The computed kind runs a calculation inside the
 * thread's session, and the values it pushes on the session's open-context stack are what the
 * open-context kind finds. The registry has to be started before a store is asked for, and the
 * socket reader installed before a computed attribute with open-context sockets is read.
 */
#include "engine/store_functional.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/array_val.h"
#include "engine/incoming_funcs.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/value_engine.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/modifiers.h"
#include "objmodel/types.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// ---- the registry ----

struct TStoreRegistry {
  std::vector<std::unique_ptr<TStoreFunctional>> Entries;  // kind k at index k (entry k+1)
  std::unique_ptr<TSysLog> Log;
};

std::mutex gStoreUnitLock;  // start-up and shut-down only
// Changed only under gStoreUnitLock; the registry is built on the step 0 to 1 and freed on the
// step 1 to 0.
int32_t gStoreUnitStarts = 0;
// Owns the registry through a raw pointer. Readers load it without the lock and keep references
// into it, so the last end must not run while a store is in use.
std::atomic<TStoreRegistry*> gStoreRegistry{nullptr};
std::atomic<TOpenCtxSocketReader> gOpenCtxReader{nullptr};

THDSPoint& StorePointOf(TStructValEx& object) {
  if (!object.GetPoint()) throw ETransactError(std::string(kNoDataObject));
  return *object.GetPoint();
}

TAttr& StoreAttrOf(TStructValEx& object, int32_t ida) {
  TAttr* attr = object.GetAttr(ida);
  if (!attr) {
    const std::string typeName = object.Type ? object.Type->name : std::string();
    RaiseKxErrorFmt(kNoAttributeFmt, {typeName, ida});
  }
  return *attr;
}

// The value of this attribute in this slot is a cell tree of its own: an embedded structure or an inner
// list (element 0 of an array attribute is the array's NODE, which is no value).
bool SlotHoldsTree(const TAttr& attr, int32_t element) {
  if (attr.IsArray() && element == 0) return false;
  // This test has to come before the list test: a list attribute of element kind 1 is a tree in
  // the slot, while other lists are not.
  if (attr.GetElementKind() == 1) return true;
  if (attr.IsList()) return false;
  const TType* type = attr.AType;
  return type && type->IsStructured() && attr.GetMethod() == 0;
}

// Restores the point's route when it leaves scope.
struct TStoreRouteGuard {
  // Create the guard only after Enter has succeeded; if Enter raises, there is no step to take
  // back.
  THDSPoint& Point;
  ~TStoreRouteGuard() { Point.Leave(); }
};

// Being noreturn lets GetModifier of the kinds that keep nothing end without a return value.
[[noreturn]] void RaiseStoreInvalidCall() { RaiseAlgorithmError(kStoreInvalidCall); }

}  // namespace

void InitStoreFunctionalUnit() {
  std::lock_guard<std::mutex> lock(gStoreUnitLock);
  if (gStoreUnitStarts++ > 0) return;
  auto registry = std::make_unique<TStoreRegistry>();
  // The order of these calls is the store kind itself, because GetStoreByKind uses the kind as the
  // index. Inserting or swapping an entry would send existing attributes to another store.
  registry->Entries.push_back(std::make_unique<TStoreStd>());
  registry->Entries.push_back(std::make_unique<TStoreDynamic>());
  registry->Entries.push_back(std::make_unique<TStoreUserObject>());
  registry->Entries.push_back(std::make_unique<TStoreUserVarsObject>());
  registry->Entries.push_back(std::make_unique<TStoreOpenCtx>());
  registry->Log = std::make_unique<TSysLog>(std::string(kStoreFunctionalLogChannel));
  // Published last, so a reader that loads the pointer sees either none or a registry with its
  // entries and log in place.
  gStoreRegistry = registry.release();
}

void DoneStoreFunctionalUnit() {
  std::lock_guard<std::mutex> lock(gStoreUnitLock);
  // The zero test comes first so that an end without a start cannot push the count below zero.
  // After two starts the first end takes 2 to 1 and leaves the registry, the second takes 1 to 0
  // and frees it.
  if (gStoreUnitStarts == 0 || --gStoreUnitStarts > 0) return;
  delete gStoreRegistry.exchange(nullptr);
}

TStoreFunctional& GetStoreByKind(uint8_t kind) {
  TStoreRegistry* registry = gStoreRegistry.load();
  // The kind is unsigned, so one upper bound is enough: with five entries kind 4 passes and kind 5
  // raises.
  if (!registry || kind >= registry->Entries.size()) RaiseKxErrorFmt(kStoreNotInstalledFmt, {static_cast<int32_t>(kind)});
  return *registry->Entries[kind];
}

TStoreFunctional& GetStore(const TAttr& attr) { return GetStoreByKind(attr.Store); }

void WriteStoreFunctionalLog(std::string_view text) {
  TStoreRegistry* registry = gStoreRegistry.load();
  if (registry && registry->Log) {
    registry->Log->Write(text);
    return;
  }
  // Before the first start and after the last end there is no open log, so the line goes to the
  // channel by name.
  TSysLog::WriteTo(kStoreFunctionalLogChannel, text);
}

int32_t StorageIndex(const TStructValEx& object, int32_t ida) {
  const TType* type = object.Type;
  if (!type) return ida;
  const TDeclaration* declaration = type->GetDeclaration();
  if (declaration && declaration->StoreByNumber) return ida;
  if (!type->Attrs().HasSlot(ida)) return ida;
  const int16_t order = type->Attrs().GetOrder(ida);
  // The order is kept as a signed 16-bit number but means an unsigned one. An order of 40000 is
  // held as -25536, and the cast brings back 40000; without it the route step would be negative.
  return order != 0 ? static_cast<uint16_t>(order) : ida;
}

void EnterAttr(TStructValEx& object, int32_t ida) {
  if (!object.GetPoint()) RaiseKxError(kNoDataObject);
  object.GetPoint()->Enter(StorageIndex(object, ida));
}

void SaveStructValue(TStructValEx& object, THDSPoint& point) {
  if (!object.Type) return;
  const TAttrs& attrs = object.Type->Attrs();
  for (int32_t ida = 1; ida <= attrs.GetCount(); ++ida) {
    TAttr* attr = attrs.GetAttr(ida);
    // Attribute numbers may have gaps, so an empty slot is passed over.
    if (!attr) continue;
    std::unique_ptr<TCustomVal> value = GetStore(*attr).ReadValue(object, ida, 0);
    // Tested before the point descends, so an attribute without a value adds no step to the
    // target.
    if (!value) continue;
    point.Enter(StorageIndex(object, ida));
    // Climbs back at the end of each pass, so each attribute is entered from the same level, also
    // when SaveTo raises.
    TStoreRouteGuard leave{point};
    value->SaveTo(point);
  }
}

const void* SocketCtxKey(const TSocket& socket) {
  // TStoreOpenCtx looks values up by the attribute's key, so only a socket linked to a context
  // attribute pushes a value that such a read can find.
  if (socket.GetCtxA) return OpenCtxKey(*socket.GetCtxA);
  return &socket;
}

TOpenCtxSocketReader SetOpenCtxSocketReader(TOpenCtxSocketReader reader) { return gOpenCtxReader.exchange(reader); }

// ---- TStoreStd ----

namespace {

// The fill state of an element from its cell (none: never filled).
uint8_t FillOfCell(TStructValEx& o, int32_t ida, int32_t e, const TCell* cell) {
  if (!cell) return kFillNever;
  // A NODE has no flag byte, so its fill state comes from the attribute's shape instead of from
  // bits.
  if (GetCellType(cell) == CELL_NODE) return SlotHoldsTree(StoreAttrOf(o, ida), e) ? kFillValue : kFillNever;
  return GetCellType(cell) & kFlagKindMask;  // a leaf's flag byte is its cell type: no second walk
}

}  // namespace

uint8_t TStoreStd::GetState(TStructValEx& o, int32_t ida, int32_t e) {
  return FillOfCell(o, ida, e, StorePointOf(o).GetCell(StorageIndex(o, ida), e));
}

void TStoreStd::GetStates(TStructValEx& o, int32_t ida, int32_t e, uint8_t& fill, bool& hidden) {
  // One lookup serves both answers. A leaf whose flag byte is 9 (bits 0 and 3) gives fill 1 and
  // hidden true.
  const PCell cell = StorePointOf(o).GetCell(StorageIndex(o, ida), e);
  fill = FillOfCell(o, ida, e, cell);
  // The data state is bit 3 of the flag byte: a leaf's cell type; a NODE's or a missing cell's has none.
  hidden = cell && GetCellType(cell) != CELL_NODE && (GetCellType(cell) & kFlagBit3) != 0;
}

bool TStoreStd::GetMark(TStructValEx& o, int32_t ida, int32_t e) {
  // The bit accessors must use the same storage index as ReadValue and WriteValue, otherwise a bit
  // would land on another attribute's cell.
  return StorePointOf(o).GetBit2(StorageIndex(o, ida), e);
}

bool TStoreStd::GetDataState(TStructValEx& o, int32_t ida, int32_t e) {
  return StorePointOf(o).GetBit3(StorageIndex(o, ida), e);
}

void TStoreStd::SetState(TStructValEx& o, int32_t ida, int32_t e, uint8_t state) {
  StorePointOf(o).SetKind(state, StorageIndex(o, ida), e);
}

void TStoreStd::SetMark(TStructValEx& o, int32_t ida, int32_t e, bool mark) {
  StorePointOf(o).SetBit2(mark, StorageIndex(o, ida), e);
}

void TStoreStd::SetDataState(TStructValEx& o, int32_t ida, int32_t e, bool hidden) {
  StorePointOf(o).SetBit3(hidden, StorageIndex(o, ida), e);
}

bool TStoreStd::GetRecalcNeeded(TStructValEx& o, int32_t ida, int32_t e) {
  return StorePointOf(o).GetBit4(StorageIndex(o, ida), e);
}

void TStoreStd::SetRecalcNeeded(TStructValEx& o, int32_t ida, int32_t e, bool needed) {
  StorePointOf(o).SetBit4(needed, StorageIndex(o, ida), e);
}

std::unique_ptr<TCustomVal> TStoreStd::ReadValue(TStructValEx& o, int32_t ida, int32_t e) {
  const TAttr& attr = StoreAttrOf(o, ida);
  THDSPoint& point = StorePointOf(o);
  const int32_t index = StorageIndex(o, ida);
  const TValViewShape shape = AttrValueShape(attr);
  if (attr.IsArray() && e == 0) {
    std::unique_ptr<TArrayVal> array = TArrayVal::CreateChild(point, index);
    TakeShape(*array, shape);
    array->ElementListKind = shape.ListKind;
    array->KeyExactness = shape.KeyExactness;
    // The array view gets an address of its own, since it is extended below and the object's must
    // stay unchanged. An object without an address starts from an empty one.
    std::unique_ptr<TAtomDataAddr> address =
        o.GetAddr() ? CloneAtomDataAddr(o.GetAddr()) : std::make_unique<TAtomDataAddr>();
    address->Add(static_cast<uint32_t>(ida), 0);
    array->SetAddr(std::move(address));
    return array;
  }
  // A single attribute ignores the element in the route: with index 7 and e = 3 the step is (7,
  // 0), while an array attribute steps to (7, 3).
  point.Enter(index, attr.IsArray() ? e : 0);
  TStoreRouteGuard leave{point};
  return MakeValView(point, o.GetAddr(), ida, e, shape);
}

std::unique_ptr<TCustomVal> TStoreStd::ReadEmptyValue(TStructValEx& o, int32_t ida, int32_t e, bool& made) {
  made = false;
  const TAttr& attr = StoreAttrOf(o, ida);
  // Element 0 of an array is the container and not a leaf, so `made` stays false and the caller
  // goes through ReadValue.
  if (attr.IsArray() && e == 0) return nullptr;
  return MakeEmptyLeafView(AttrValueShape(attr), made);
}

void TStoreStd::WriteValue(TStructValEx& o, int32_t ida, int32_t e, TCustomVal* value) {
  THDSPoint& point = StorePointOf(o);
  const int32_t index = StorageIndex(o, ida);
  if (!value) {
    point.WriteDataKind(nullptr, 0, kFillEmpty, index, e);
  } else if (auto* atom = dynamic_cast<TAtomVal*>(value)) {
    const void* data = TAtomValue::GetDataPtr(atom->GetValue());
    const int32_t size = TAtomValue::GetDataSize(atom->GetValue());
    // The pointer decides, not the size: a value of size 0 with a data pointer is still stored as
    // a value.
    if (data) {
      point.WriteDataKind(data, static_cast<uint32_t>(size), kFillValue, index, e);
    } else {
      point.WriteDataKind(nullptr, 0, kFillEmpty, index, e);
    }
  } else if (auto* outer = dynamic_cast<TOuterListVal*>(value)) {
    const uint32_t idl = outer->GetListId();
    // List id 0 means no list, so it is written as explicitly empty and not as four zero bytes.
    if (idl != 0) {
      uint8_t bytes[4];
      EncodeFixed32(bytes, idl);
      point.WriteDataKind(bytes, 4, kFillValue, index, e);
    } else {
      point.WriteDataKind(nullptr, 0, kFillEmpty, index, e);
    }
  } else if (auto* object = dynamic_cast<TStructValEx*>(value)) {
    if (!object->GetPoint()) RaiseKxError(kNoDataObject);
    // The tree is copied from the source view's own point, so a view without a point is refused
    // before the slot is touched.
    CopyTreeToChild(*object->GetPoint(), point, index, e);
  } else if (auto* inner = dynamic_cast<TInnerListVal*>(value)) {
    if (!inner->GetPoint()) RaiseKxError(kNoDataObject);
    CopyTreeToChild(*inner->GetPoint(), point, index, e);
  } else {
    RaiseKxError(std::string(kStoreUnknownViewFmt) + value->ClassName());
  }
}

void TStoreStd::WriteModifier(TStructValEx& o, int32_t ida, int32_t e, TModifier* modifier) {
  if (!modifier) RaiseAlgorithmError(kStoreInvalidCall);
  THDSPoint& point = StorePointOf(o);
  uint8_t bytes[4];
  // The handle becomes the cell's data in place of the old value, so whoever needs the old value
  // must read it before parking.
  EncodeFixed32(bytes, ParkModifier(*modifier));
  point.WriteDataKind(bytes, 4, kFillParked, StorageIndex(o, ida), e);
}

TModifier* TStoreStd::GetModifier(TStructValEx& o, int32_t ida, int32_t e) {
  THDSPoint& point = StorePointOf(o);
  const int32_t index = StorageIndex(o, ida);
  uint32_t size = 0;
  // The fill state is checked before the bytes are taken, because an outer list's id is also 4
  // bytes long and would otherwise be looked up as a handle.
  const uint8_t* data = point.GetKind(index, e) == kFillParked ? point.GetData(size, index, e) : nullptr;
  TModifier* modifier = data && size == 4 ? FindParkedModifier(DecodeFixed32(data)) : nullptr;
  // A cell that is not parked, data of another size and a handle whose modifier is gone all end in
  // this one error.
  if (!modifier) RaiseKxErrorFmt(kParkedModifierLost, {ida, e});
  return modifier;
}

// ---- kinds that keep nothing ----

void TStoreNotStored::SetState(TStructValEx&, int32_t, int32_t, uint8_t) { RaiseStoreInvalidCall(); }
void TStoreNotStored::SetMark(TStructValEx&, int32_t, int32_t, bool) { RaiseStoreInvalidCall(); }
void TStoreNotStored::SetDataState(TStructValEx&, int32_t, int32_t, bool) { RaiseStoreInvalidCall(); }
void TStoreNotStored::SetRecalcNeeded(TStructValEx&, int32_t, int32_t, bool) { RaiseStoreInvalidCall(); }
void TStoreNotStored::WriteValue(TStructValEx&, int32_t, int32_t, TCustomVal*) { RaiseStoreInvalidCall(); }
void TStoreNotStored::WriteModifier(TStructValEx&, int32_t, int32_t, TModifier*) { RaiseStoreInvalidCall(); }
TModifier* TStoreNotStored::GetModifier(TStructValEx&, int32_t, int32_t) { RaiseStoreInvalidCall(); }

// ---- TStoreDynamic ----

namespace {

// Everything a dynamic read changes in the session, put back whatever happens.
struct TDynamicReadScope {
  TSessionContext* Session = nullptr;
  // Counts only pushes that succeeded, so the destructor removes exactly this read's values and
  // leaves those of enclosing reads.
  int32_t Pushed = 0;
  bool DepthRaised = false;
  ~TDynamicReadScope() {
    // Without a session nothing was pushed or raised, so there is nothing to put back.
    if (!Session) return;
    if (DepthRaised) Session->LeaveWave();
    if (Pushed > 0 && Session->CloseStack) Session->CloseStack->Pop(Pushed);
  }
};

bool SocketServesElement(const TSocket& socket, int32_t element) {
  if (socket.HasOption(kSocketOptElemFromContext)) return true;
  // A socket with Elem 0 serves every element; one with Elem 2 serves element 2 but not 3.
  return socket.Elem == 0 || socket.Elem == element;
}

}  // namespace

std::unique_ptr<TCustomVal> TStoreDynamic::ReadValue(TStructValEx& o, int32_t ida, int32_t e) {
  TAttr& attr = StoreAttrOf(o, ida);
  // A functional of another class counts as no calculating function, and the read answers none.
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(attr.GetInFunc(kCalcFunc));
  if (!calc) return nullptr;
  TSessionContext* session = ThreadContext;
  // The same flag guards the lookup here and the store at the end, so values of lists, arrays and
  // structured types never enter the cache from here.
  const bool cached = session && attr.IsSingle() && attr.AType && attr.AType->IsAtomic();
  if (cached) {
    if (TCustomVal* hit = session->FindCachedValue(o, ida, e)) return hit->Clone(true);
  }
  // Taken after the cache miss, so the time stored with the value covers the open-context reads as
  // well as the calculation.
  const uint64_t started = platform::Clock().TickMs();

  // Declared outside the block so that it outlives the scope guard: depth and stack are restored
  // before the modifier is destroyed, on the normal path and on a raise.
  std::unique_ptr<TModifier> modifier;
  std::unique_ptr<TCustomVal> result;
  {
    TDynamicReadScope scope;
    scope.Session = session;
    for (TSocket* socket : attr.GetSocketOrder()) {
      if (!socket || socket->FuncKind != 4 || !SocketServesElement(*socket, e)) continue;
      TOpenCtxSocketReader reader = gOpenCtxReader.load();
      // Checked per matching socket, so an attribute without open-context sockets can be computed
      // with neither a reader nor a session.
      if (!reader) RaiseKxError(kOpenCtxReaderMissing);
      if (!session) RaiseKxError(kNoSessionDeclaration);
      // Sockets are read one at a time, so each read runs with the values of the earlier sockets
      // already on the stack. Changing the socket order can therefore change what a read sees.
      std::unique_ptr<TCustomVal> value = reader(o, attr, *socket, e);
      if (!session->CloseStack) session->CloseStack = std::make_unique<TCloseCtxStack>();
      session->CloseStack->Push(SocketCtxKey(*socket), std::move(value));
      ++scope.Pushed;
    }
    if (session) {
      session->EnterWave();
      // Set only after EnterWave has returned; if that call raises, the destructor makes no
      // unmatched LeaveWave.
      scope.DepthRaised = true;
    }
    if (attr.IsList()) {
      // A list of its own: the read changes no stored cell (it may run in a read session).
      std::unique_ptr<TInnerListVal> list = TInnerListVal::CreateEmpty();
      const TValViewShape shape = AttrValueShape(attr);
      TakeShape(*list, shape);
      modifier = std::make_unique<TListModifier>(std::move(list));
    } else {
      modifier = std::make_unique<TSingleModifier>();
    }
    // Holds plain pointers to the object, attribute and modifier, so it must not outlive this
    // block. CalcResult leaves its answer in the modifier, from where it is picked up below.
    TRecalcInExec exec(o, kCalcFunc, e, attr, *modifier);
    calc->CalcResult(exec, kCalcFull);
    // Copied because the modifier is freed before the result is returned. A calculation that sets
    // no new value yields none.
    if (TCustomVal* value = modifier->GetNewValue()) result = value->Clone(true);
  }
  modifier.reset();
  // Applied before caching, so a later hit carries the same exactness as the fresh result. A
  // result of none is not cached and is computed again on the next read.
  ApplyValExactness(result.get(), attr.Exactness);
  if (cached && result) session->StoreCachedValue(o, ida, e, *result, platform::Clock().TickMs() - started);
  return result;
}

// ---- user objects ----

uint8_t TStoreUserObject::GetState(TStructValEx&, int32_t, int32_t) {
  // A thread without a session counts as having no user.
  return ThreadContext && ThreadContext->UserIDO != 0 ? kFillValue : kFillEmpty;
}

namespace {

std::unique_ptr<TAtomVal> UserObjectView(TStructValEx& o, bool ownPart) {
  // Without a session the id is 0 and a view is still made; callers that need to know whether
  // there is a user must ask GetState.
  const uint32_t user = ThreadContext ? static_cast<uint32_t>(ThreadContext->UserIDO) : 0;
  TDeclaration* declaration = o.Type ? o.Type->GetDeclaration() : nullptr;
  TType* userClass = declaration ? declaration->UserClass : nullptr;
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(user);
  if (ownPart) {
    const TAttr* perUser = declaration ? declaration->UserVarsAttr : nullptr;
    if (!perUser) RaiseKxError(kStoreInvalidCall);
    // For user 42 and a per-user attribute with IDA 7 the address is object 42 followed by the
    // step (7, 1).
    address->Add(static_cast<uint32_t>(perUser->IDA), 1);
  }
  return MakeAtomVal(userClass, std::move(address), 0);
}

}  // namespace

std::unique_ptr<TCustomVal> TStoreUserObject::ReadValue(TStructValEx& o, int32_t, int32_t) {
  return UserObjectView(o, false);
}

std::unique_ptr<TCustomVal> TStoreUserVarsObject::ReadValue(TStructValEx& o, int32_t, int32_t) {
  return UserObjectView(o, true);
}

// ---- open context ----

std::unique_ptr<TCustomVal> TStoreOpenCtx::ReadValue(TStructValEx& o, int32_t ida, int32_t) {
  TSessionContext* session = ThreadContext;
  const TAttr* attr = o.GetAttr(ida);
  // A missing session, stack or attribute reads as no value here instead of raising.
  if (!session || !session->CloseStack || !attr) return nullptr;
  TCustomVal* value = session->CloseStack->Find(OpenCtxKey(*attr));
  // The stack keeps its own value, which is popped when the read that pushed it ends, so the
  // caller gets a copy.
  return value ? value->Clone(true) : nullptr;
}

// ---- TRecalcInExec ----

TRecalcInExec::TRecalcInExec(TStructValEx& object, uint8_t funcKind, int32_t element, TAttr& attr, TModifier& modifier)
    : TInExec(object.Type, &attr, funcKind, element), object_(&object), attr_(&attr), modifier_(&modifier) {}

TStructVal* TRecalcInExec::GetExecStruct() { return object_; }
// Answers none when the read runs on a single modifier, so a functional can tell from it which
// form of result is expected.
TListModifier* TRecalcInExec::GetListModifier() { return dynamic_cast<TListModifier*>(modifier_); }
TSingleModifier* TRecalcInExec::GetSingleModifier() { return dynamic_cast<TSingleModifier*>(modifier_); }

}  // namespace kx
