#include "engine/socket_queries.h"

#include <memory>

#include "engine/exec_records.h"
#include "engine/incoming_funcs.h"
#include "engine/iterators.h"
#include "engine/session_context.h"
#include "engine/store_functional.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/types.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// The object's type: the view's own, else the type of its IDT in the declaration the attribute belongs to.
const TType* QueryTypeOf(TStructVal& object, const TAttr* attr) {
  if (object.Type && object.Type->IsStructured()) return object.Type;
  TDeclaration* declaration = attr ? attr->GetDeclaration() : nullptr;
  return declaration ? declaration->GetType(object.GetIDT()) : nullptr;
}

const TAtomDataAddr* QueryAddrOf(const TAtomValue* atom) { return dynamic_cast<const TAtomDataAddr*>(atom); }

// The address an atomic view holds; none for another view.
const TAtomDataAddr* QueryViewAddr(const TCustomVal* value) {
  const auto* atomView = dynamic_cast<const TAtomVal*>(value);
  return atomView ? QueryAddrOf(atomView->GetValue()) : nullptr;
}

bool QueryAddrHasRelation(const TAtomDataAddr* address, uint32_t relation) {
  return address && address->GetObjectID() != 0 && address->GetRelation() == relation;
}

// Whether the socket's get attribute is the hierarchy attribute of the object's type or its pair.
bool ReadsThroughHierarchy(TStructVal& object, const TSocket& socket) {
  if (!socket.GetA || !socket.GetS) return false;
  const TType* type = QueryTypeOf(object, socket.GetA);
  if (!type || !type->InternalRelAttr) return false;
  const TAttr* hierarchy = type->InternalRelAttr;
  return socket.GetA->IDA == hierarchy->IDA || (hierarchy->RelatedAttr && socket.GetA->IDA == hierarchy->RelatedAttr->IDA);
}

// One examined value of a hierarchy socket.
bool HierarchyValuePasses(TCustomVal* value, uint32_t relation) {
  if (!value || value->IsEmpty()) return false;
  if (relation == 0) return true;
  if (auto* list = dynamic_cast<TListVal*>(value)) {
    list->First();
    do {
      if (QueryAddrHasRelation(QueryAddrOf(list->GetData()), relation)) return true;
    } while (MoveListValNext(*list));
    return false;
  }
  WriteDataEngineLog(kSourceExpectedList);
  return false;
}

bool HierarchySourceActual(TStructVal& object, const TSocket& socket, int32_t element) {
  const TSocket& getSocket = *socket.GetS;
  const TAttr& getAttr = *socket.GetA;
  const uint32_t relation = SocketRelationNumber(getSocket);
  if (!getSocket.HasOption(kSocketOptElemFromContext))
    return HierarchyValuePasses(object.GetAttrVal(getAttr.IDA, getSocket.Elem).get(), relation);
  if (socket.HasOption(kSocketOptElemFromContext))
    return HierarchyValuePasses(object.GetAttrVal(getAttr.IDA, element).get(), relation);
  if (!getAttr.IsArray()) return HierarchyValuePasses(object.GetAttrVal(getAttr.IDA, 0).get(), relation);
  for (int32_t n = 1; n <= getAttr.ElementCount; ++n)
    if (!HierarchyValuePasses(object.GetAttrVal(getAttr.IDA, n).get(), relation)) return false;
  return true;
}

// The object an address leads to when it carries the relation (any relation for 0) and its type
// descends from the required one; none otherwise.
std::unique_ptr<TStructVal> ChainStepObject(const TAtomDataAddr* address, uint32_t relation, const TType* required,
                                            const TAttr& attr) {
  if (!address || address->GetObjectID() == 0) return nullptr;
  if (relation != 0 && address->GetRelation() != 0 && address->GetRelation() != relation) return nullptr;
  std::unique_ptr<TStructVal> next = TStructVal::CreateByAddr(*address);
  if (!next) return nullptr;
  if (required) {
    const TType* type = QueryTypeOf(*next, &attr);
    if (!type || !type->InheritsFrom(required)) return nullptr;
  }
  return next;
}

bool TransportChainActual(TStructVal& object, const TSocket& socket, int32_t element) {
  std::unique_ptr<TStructVal> held;
  TStructVal* current = &object;
  const TSocket* link = &socket;
  // A chain of sockets is finite in a bound declaration; the bound keeps a damaged one from going round.
  for (int depth = 0; depth < 256; ++depth) {
    const TSocket* getSocket = link->GetS;
    const TAttr* getAttr = link->GetA;
    if (!getSocket || !getSocket->IsTransport() || !getAttr || !getAttr->AType || !getAttr->AType->IsClass())
      return true;
    std::unique_ptr<TCustomVal> value = current->GetAttrVal(getAttr->IDA, getSocket->GetElem(element));
    if (!value || value->IsEmpty()) return false;
    const uint32_t relation = SocketRelationNumber(*getSocket);
    const TType* required = getSocket->LinkType ? getSocket->LinkType : getAttr->GetValueType();
    std::unique_ptr<TStructVal> next;
    if (auto* embedded = dynamic_cast<TStructVal*>(value.get())) {
      value.release();
      next.reset(embedded);
      if (required) {
        const TType* type = QueryTypeOf(*next, getAttr);
        if (type && !type->InheritsFrom(required)) return false;
      }
    } else if (auto* list = dynamic_cast<TListVal*>(value.get())) {
      list->First();
      do {
        next = ChainStepObject(QueryAddrOf(list->GetData()), relation, required, *getAttr);
      } while (!next && MoveListValNext(*list));
      if (!next) return false;
    } else if (const TAtomDataAddr* address = QueryViewAddr(value.get())) {
      next = ChainStepObject(address, relation, required, *getAttr);
      if (!next) return false;
    } else {
      return true;  // an atomic value is read in place
    }
    held = std::move(next);
    current = held.get();
    link = getSocket;
  }
  return true;
}

// Whether the functional takes the socket's parameter as a source.
bool FuncCountsParam(const TIncomingFunc& func, int32_t param) {
  if (param < 1) return false;
  if (const TInFuncDecl* decl = func.GetInFuncDecl())
    if (decl->Params.GetCount() > 0 && param > decl->Params.GetCount()) return false;
  return func.ParamCountsAsSource(param);
}

// An incoming socket of kind skMain or skConstant feeding the functional of the kind at the element with a
// parameter it counts as a source (and, with an object, an actual source).
bool HasCountingSource(TStructVal* object, const TAttr& attr, uint8_t funcKind, int32_t element) {
  auto* func = dynamic_cast<TIncomingFunc*>(attr.GetInFunc(funcKind));
  if (!func) return false;
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 0)) {
    if (!socket->IsIncoming() || !(socket->IsMain() || socket->IsConstant())) continue;
    if (socket->FuncKind != funcKind || !SocketFeedsElement(*socket, element)) continue;
    if (!FuncCountsParam(*func, socket->FuncParam)) continue;
    if (object && !Source_isActual(*object, *socket, element)) continue;
    return true;
  }
  return false;
}

// Whether the socket's get chain ends in a socket taking part in phase wpSet.
bool EndsInWpSetSocket(const TSocket& socket) {
  const TSocket* last = socket.GetS;
  for (int depth = 0; last && last->GetS && depth < 256; ++depth) last = last->GetS;
  return last && last->HasOption(kSocketOptWpSet);
}

// Whether the object is held through its type's hierarchy attribute (it has a value there); an engine
// view answers as the wave asks it, another view by its type's attribute.
bool HeldThroughHierarchy(TStructVal& object, const TAttr& attr) {
  if (auto* view = dynamic_cast<TStructValEx*>(&object); view && view->Type) return HeldByOwner(*view);
  const TType* type = QueryTypeOf(object, &attr);
  if (!type || !type->InternalRelAttr) return false;
  std::unique_ptr<TCustomVal> value = object.GetAttrVal(type->InternalRelAttr->IDA, 0);
  return value && !value->IsEmpty();
}

// ---- the parameter cursor ----

// The object a point works on: a wave point's view or an execution point's structure.
TStructVal* PointObject(TFuncPnt& point) {
  if (auto* wave = dynamic_cast<TWavePnt*>(&point)) return wave->GetObject();
  if (auto* exec = dynamic_cast<TInExec*>(&point)) return exec->GetExecStruct();
  return nullptr;
}

TIncomingImpulse* PointImpulse(TFuncPnt& point) {
  auto* exec = dynamic_cast<TInExec*>(&point);
  return exec ? exec->GetInImpulse() : nullptr;
}

bool CursorTakesSocket(const TParamDataCursor& cursor, const TSocket& socket) {
  if (!socket.IsIncoming() || !(socket.IsMain() || socket.IsConstant())) return false;
  if (socket.FuncParam != cursor.ParamNumber || socket.FuncKind != cursor.GetFuncKind()) return false;
  if (&socket == cursor.Excluded) return false;
  if (cursor.ImpulseSocketOnly && ImpulseSocket(cursor.Impulse) != &socket) return false;
  return true;
}

void ClearReported(TParamDataCursor& cursor) {
  cursor.Value = nullptr;
  cursor.Key = nullptr;
  cursor.OwnValue.reset();
  cursor.OwnResult.reset();
  cursor.OwnKey.reset();
}

// The next element of an element-wise socket, else the next socket taken; false at the end.
bool AdvanceCursor(TParamDataCursor& cursor) {
  cursor.Iterator.reset();
  cursor.ValueRef.reset();
  cursor.SocketStep = 0;
  if (cursor.Socket && cursor.VisitElement < cursor.LastElement) {
    ++cursor.VisitElement;
    return true;
  }
  TAttr* attr = cursor.GetAttr();
  if (!attr) return false;
  const int32_t element = cursor.GetElem();
  for (;;) {
    TSocket* next = cursor.Socket;
    if (!attr->NextSocket(next, 0)) {
      cursor.Socket = nullptr;
      return false;
    }
    cursor.Socket = next;
    if (!CursorTakesSocket(cursor, *next)) continue;
    if (element == 0 && attr->IsArray() && next->Elem == 0) {
      if (attr->ElementCount <= 0) continue;
      cursor.VisitElement = 1;
      cursor.LastElement = attr->ElementCount;
      return true;
    }
    if (!SocketFeedsElement(*next, element)) continue;
    cursor.VisitElement = cursor.LastElement = element;
    return true;
  }
}

// The impulse's own value, when it came through the socket: the new value and key of a TDirectIID, the
// value and key of a TURDataIID of phase wpReset.
bool ReportImpulseValue(TParamDataCursor& cursor) {
  if (cursor.ImpulseReported || !cursor.Impulse || ImpulseSocket(cursor.Impulse) != cursor.Socket) return false;
  cursor.ImpulseReported = true;
  TInImpulseData* data = cursor.Impulse->Data;
  if (auto* direct = dynamic_cast<TDirectIID*>(data)) {
    cursor.Value = TValRef::GetVal(direct->Third.get());
    cursor.Key = TValRef::GetVal(direct->Second.get());
    return true;
  }
  if (auto* urData = dynamic_cast<TURDataIID*>(data)) {
    if (urData->EventCode != wpReset) return false;
    cursor.Value = TValRef::GetVal(urData->First());
    cursor.Key = TValRef::GetVal(urData->Second());
    return true;
  }
  return false;
}

// Whether a chain can walk from the value: an object view, an address or a list (of addresses).
bool HoldsObjects(TCustomVal* value) {
  return dynamic_cast<TStructVal*>(value) || dynamic_cast<TListVal*>(value) || QueryViewAddr(value);
}

// Starts the get iterator of a main socket: from the value the impulse carries when it came through the
// socket and the chain goes through a transport (a value that holds no objects is not walked from), else
// from the value of the context link, else from the object itself. A context value that holds no objects
// leaves nothing to walk.
void StartGetChain(TParamDataCursor& cursor, TStructVal& object) {
  const TSocket& socket = *cursor.Socket;
  if (!socket.GetS) return;
  auto iterator = std::make_unique<TGetIterator>(cursor.Engine, &object, socket.GetA, socket.GetS, cursor.VisitElement);
  // Only the socket the impulse came through passes over the impulse's own object (its value was
  // reported from the impulse); another socket reaching the same object still reads it.
  const bool impulseSocket = cursor.Impulse && ImpulseSocket(cursor.Impulse) == &socket;
  if (impulseSocket) iterator->Impulse = cursor.Impulse;
  const auto* full = dynamic_cast<const TFullIncomingImpulse*>(cursor.Impulse);
  TCustomVal* carried = full && impulseSocket ? TValRef::GetVal(full->Value.get()) : nullptr;
  if (carried && socket.GetS->IsTransport() && HoldsObjects(carried)) {
    iterator->Preset = carried;
  } else if (socket.GetCtxA) {
    bool unfinished = false;
    std::unique_ptr<TCustomVal> context =
        IterReadValue(cursor.Engine, object, *socket.GetCtxA, socket.GetElem(cursor.VisitElement), socket.GetCtxS,
                      unfinished);
    if (unfinished || !context || !HoldsObjects(context.get())) return;  // no source to walk from
    cursor.ValueRef = std::make_unique<TValRef>(context.release(), true);
    iterator->Preset = cursor.ValueRef->GetVal();
  }
  cursor.Iterator = std::move(iterator);
}

bool NextFromGetChain(TParamDataCursor& cursor) {
  TGetIterator* iterator = cursor.Iterator.get();
  if (!iterator) return false;
  for (;;) {
    iterator->Unfinished = 0;
    iterator->Result.reset();
    iterator->ResultKey.reset();
    if (!iterator->Next()) return false;
    if (iterator->Unfinished) continue;  // the source is itself being modified
    cursor.OwnResult = std::move(iterator->Result);
    cursor.OwnKey = std::move(iterator->ResultKey);
    cursor.Value = TValRef::GetVal(cursor.OwnResult.get());
    cursor.Key = TValRef::GetVal(cursor.OwnKey.get());
    return true;
  }
}

bool NextFromMainSocket(TParamDataCursor& cursor) {
  TStructVal* object = cursor.GetObject();
  if (cursor.SocketStep == 0) {
    cursor.SocketStep = 1;
    if (ReportImpulseValue(cursor)) return true;
  }
  if (cursor.SocketStep == 1) {
    if (!cursor.Iterator && object) StartGetChain(cursor, *object);
    if (NextFromGetChain(cursor)) return true;
    cursor.SocketStep = 2;
  }
  return false;
}

// The source functional's value for the object, as a view of the attribute's value type; none when
// the socket has no source functional or it gives nothing.
bool NextFromConstantSocket(TParamDataCursor& cursor) {
  if (cursor.SocketStep != 0) return false;
  cursor.SocketStep = 2;
  auto* source = dynamic_cast<TSourceFunc*>(cursor.Socket->GetSourceFunc());
  if (source) {
    TAttr* attr = cursor.GetAttr();
    cursor.OwnValue = source->GetValue(cursor.GetObject(), attr ? attr->GetValueType() : nullptr);
  }
  cursor.Value = cursor.OwnValue.get();
  cursor.Key = nullptr;
  return true;
}

class TEngineParamWalker : public TParamSourceWalker {
 public:
  std::unique_ptr<TGetParamState> OpenParamSources(TFuncPnt& point, int32_t n) override {
    return OpenParamData(point, n, PointImpulse(point), false);
  }
  std::unique_ptr<TGetParamState> OpenParamSourcesExcept(TFuncPnt& point, int32_t n,
                                                         const TSocket* excluded) override {
    return OpenParamData(point, n, PointImpulse(point), false, excluded);
  }
  bool NextParamSource(TGetParamState& state) override {
    auto* cursor = dynamic_cast<TParamDataCursor*>(&state);
    if (!cursor) RaiseAlgorithmError("перебор источников параметра без курсора движка"_cp);
    return NextParamData(*cursor);
  }
};

TEngineParamWalker gEngineParamWalker;

}  // namespace

TParamDataCursor::~TParamDataCursor() = default;

bool TParamDataCursor::IsBindingSource() { return Socket && EndsInWpSetSocket(*Socket); }

std::unique_ptr<TParamDataCursor> OpenParamData(TFuncPnt& point, int32_t param, TIncomingImpulse* impulse,
                                                bool impulseSocketOnly, const TSocket* excluded) {
  TAttr* attr = point.GetAttr();
  if (!attr) RaiseAlgorithmError("точка функционала без атрибута"_cp);
  auto cursor = std::make_unique<TParamDataCursor>(PointObject(point), point.GetFuncKind(), point.GetElem(), attr->IDA);
  cursor->Wave.SetAttr(attr);
  cursor->Point = &point;
  cursor->ParamNumber = param;
  cursor->Impulse = impulse;
  cursor->ImpulseSocketOnly = impulseSocketOnly;
  cursor->Excluded = excluded;
  cursor->Engine = ThreadContext ? ThreadContext->DataEngine : nullptr;
  return cursor;
}

bool NextParamData(TParamDataCursor& cursor) {
  ClearReported(cursor);
  for (;;) {
    switch (cursor.State) {
      case 0:
        cursor.State = 1;
        cursor.Socket = nullptr;
        if (!AdvanceCursor(cursor)) {
          cursor.State = 2;
          return false;
        }
        continue;
      case 1: {
        bool reported = false;
        switch (cursor.Socket->Kind) {
          case skMain: reported = NextFromMainSocket(cursor); break;
          case skConstant: reported = NextFromConstantSocket(cursor); break;
          default: RaiseCaseOutOfRange(kParamDataSocketKind);
        }
        if (reported) {
          ++cursor.Counter;
          return true;
        }
        if (!AdvanceCursor(cursor)) {
          cursor.State = 2;
          return false;
        }
        continue;
      }
      case 2:
        return false;
      default:
        RaiseCaseOutOfRange(kParamDataState);
    }
  }
}

void EnumParamData(TIncomingFunc& func, TFuncPnt& point, int32_t param, TIncomingImpulse* impulse,
                   const TParamDataCallback& callback, bool impulseSocketOnly, const TSocket* excluded) {
  std::unique_ptr<TParamDataCursor> cursor = OpenParamData(point, param, impulse, impulseSocketOnly, excluded);
  while (NextParamData(*cursor)) callback(func, *cursor);
}

TParamSourceWalker& EngineParamSourceWalker() { return gEngineParamWalker; }

bool ClearTest(TStructVal& object, TAttr& attr, uint8_t clearKind, int32_t element) {
  if (clearKind > 2) RaiseCaseOutOfRange(kClearKindCase);
  auto* calc = dynamic_cast<TIncomingFunc*>(attr.GetInFunc(kCalcFunc));
  if (!calc) return true;
  if (attr.HasOption(kOptIsObjHEntry) && !HeldThroughHierarchy(object, attr)) return false;
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 0)) {
    if (!socket->IsIncoming() || !socket->IsMain() || socket->FuncKind != kCalcFunc) continue;
    if (!SocketFeedsElement(*socket, element) || !FuncCountsParam(*calc, socket->FuncParam)) continue;
    if (!calc->ParamCountsForEditCheck(socket->FuncParam)) continue;
    if (clearKind <= 1 && !EndsInWpSetSocket(*socket)) continue;
    if (!Source_isActual(object, *socket, element)) continue;
    return socket->HasOption(kSocketOptReverse);
  }
  return true;
}

bool IsAttrEntered(const TAttr& attr, TStructVal* object) {
  if (!attr.GetInFunc(kCalcFunc)) return true;
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 0))
    if (socket->IsIncoming() && socket->FuncKind == kCalcFunc && socket->HasOption(kSocketOptReverse)) return true;
  return !HasCountingSource(object, attr, kCalcFunc, 0);
}

const TSocket* ImpulseSocket(const TIncomingImpulse* impulse) {
  const auto* full = dynamic_cast<const TFullIncomingImpulse*>(impulse);
  return full ? static_cast<const TSocket*>(full->SourceData) : nullptr;
}

bool SocketFeedsElement(const TSocket& socket, int32_t element) { return socket.Elem == 0 || socket.Elem == element; }

bool HeldByOwner(TStructValEx& object) {
  if (!object.Type || !object.Type->InternalRelAttr) return false;
  TAttr* relation = object.MatchAttr(object.Type->InternalRelAttr);
  const int32_t ida = relation ? relation->IDA : object.Type->InternalRelAttr->IDA;
  if (IsNoValueFill(object.GetState(ida, 0))) return false;
  std::unique_ptr<TCustomVal> value = object.GetAttrVal(ida, 0);
  return value && !value->IsEmpty();
}

bool InFuncApplicable(TDataEngine& engine, TStructVal* object, TAttr& attr, uint8_t funcKind, int32_t element) {
  (void)engine;  // the applicability reads the declaration and the object view only
  return HasCountingSource(object, attr, funcKind, element);
}

bool Source_isActual(TStructVal& object, const TSocket& socket, int32_t element) {
  if (socket.IsConstant()) return true;
  if (ReadsThroughHierarchy(object, socket))
    return HierarchySourceActual(object, socket, element);
  return TransportChainActual(object, socket, element);
}

// ---- socket lookups of the incoming functions ----

namespace {

// Get chains longer than this are taken for a loop in the metadata.
constexpr int kMaxGetChain = 1000;

bool SocketElemMatches(const TSocket& socket, int32_t element) {
  return element >= 0 && element <= 255 && socket.Elem == element;
}

// The last link of the chain that still has a get link (none when the socket itself has none).
const TSocket* LinkBeforeLast(const TSocket& socket) {
  const TSocket* link = &socket;
  if (!link->GetS) return nullptr;
  for (int n = 0; link->GetS->GetS; ++n) {
    if (n >= kMaxGetChain) RaiseKxError(kSocketChainTooLong);
    link = link->GetS;
  }
  return link;
}

}  // namespace

TSocket* FindParamSocket(const TAttr& attr, int32_t param, uint8_t funcKind, int32_t element, int32_t& sourceElement) {
  sourceElement = 0;
  for (TSocket* socket = nullptr; attr.NextSocket(socket, 1);) {
    if (socket->Vector != svIn || socket->Kind != skMain || socket->FuncParam != param ||
        socket->FuncKind != funcKind || !SocketElemMatches(*socket, element))
      continue;
    const TSocket* link = LinkBeforeLast(*socket);
    if (!link) return nullptr;
    sourceElement = link->GetS->Elem;
    return link->GetS;
  }
  return nullptr;
}

bool FindPointSocket(const TFuncPnt& point, int32_t param, TSocket*& socket) {
  TAttr* attr = point.GetAttr();
  if (!attr) {
    socket = nullptr;
    return false;
  }
  while (attr->NextSocket(socket, 1)) {
    if (socket->Vector == svIn && socket->Kind == skMain && socket->FuncKind == point.GetFuncKind() &&
        socket->FuncParam == param && SocketElemMatches(*socket, point.GetElem()))
      return true;
  }
  socket = nullptr;
  return false;
}

TAttr* ChainSource(const TSocket& socket, int32_t& element) {
  element = 0;
  const TSocket* link = LinkBeforeLast(socket);
  if (!link) link = &socket;
  if (link->GetS) element = link->GetS->Elem;
  return link->GetA;
}

}  // namespace kx
