#include "engine/socket_queries.h"

#include <memory>

#include "engine/exec_records.h"
#include "engine/incoming_funcs.h"
#include "engine/iterators.h"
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
bool HierarchyValuePasses(const TCustomVal* value, uint32_t relation) {
  if (!value || value->IsEmpty()) return false;
  if (relation == 0) return true;
  if (auto* list = dynamic_cast<TListVal*>(const_cast<TCustomVal*>(value))) {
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

}  // namespace

const TSocket* ImpulseSocket(const TIncomingImpulse* impulse) {
  const auto* full = dynamic_cast<const TFullIncomingImpulse*>(impulse);
  return full ? static_cast<const TSocket*>(full->SourceData) : nullptr;
}

bool SocketFeedsElement(const TSocket& socket, int32_t element) { return socket.Elem == 0 || socket.Elem == element; }

bool InFuncApplicable(TDataEngine& engine, TStructVal* object, TAttr& attr, uint8_t funcKind, int32_t element) {
  (void)engine;  // the applicability reads the declaration and the object view only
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

bool Source_isActual(TStructVal& object, const TSocket& socket, int32_t element) {
  if (socket.IsConstant()) return true;
  if (ReadsThroughHierarchy(object, socket))
    return HierarchySourceActual(object, socket, element);
  return TransportChainActual(object, socket, element);
}

}  // namespace kx
