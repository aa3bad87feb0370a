#pragma once
// The questions incoming functionals and the modification wave ask about the sockets that feed an
// attribute:
//   - InFuncApplicable: does the attribute's functional of a kind have a live source now;
//   - Source_isActual: does one incoming socket reach a source at all (a reference that is filled, an
//     address carrying the relation the socket reads, an object of the type the link requires);
//
// An incoming socket feeds the attribute's functional of kind FuncKind, parameter FuncParam. Its get link
// (GetA/GetS) names the attribute of this object the source is read through and the socket on it; when
// GetS is a transport socket the source lies in the objects GetA refers to. The relation an address must
// carry is the get socket's relation number (0: any).
//
// Everything runs on the thread of the session; nothing here changes stored data.
#include <cstdint>
#include <string_view>

#include "engine/data_engine.h"
#include "objmodel/attrs.h"
#include "objmodel/impulses.h"
#include "objmodel/value_views.h"

namespace kx {

inline constexpr std::string_view kSourceExpectedList =
    "WARNING: TDataEngine.Source_isActual._ObjHierWorking_Do_Elem.ожидался список"_cp;

// The incoming socket an impulse of the wave came through: the source data of a TFullIncomingImpulse
// (the wave builds every impulse with the dependant's socket there); none for another impulse or none.
const TSocket* ImpulseSocket(const TIncomingImpulse* impulse);

// Whether the socket feeds element `element` of its attribute: a socket of element 0 feeds every element.
bool SocketFeedsElement(const TSocket& socket, int32_t element);

// True when the attribute has a functional of the kind and one of its incoming sockets of kind skMain or
// skConstant feeds that kind, feeds the element, names a parameter the functional counts as a source
// (ParamCountsAsSource; within its declared parameters when it declares any) and, with an object view
// given, passes Source_isActual.
bool InFuncApplicable(TDataEngine& engine, TStructVal* object, TAttr& attr, uint8_t funcKind, int32_t element);

// Whether the incoming socket reaches a source from the object:
//   1. a socket that reads through the object hierarchy (its get attribute is the hierarchy attribute of
//      the object's type or the list paired with it) examines the get attribute's value: for the get
//      socket's element when the get socket has no option 0, else for `element` when this socket has
//      option 0, else for every element 1..N of the get attribute. A value is refused when it is empty,
//      when it is a list none of whose elements is an address with the get socket's relation, or when it
//      is a single value although the get socket names a relation (then the warning
//      kSourceExpectedList is logged); with no relation named any non-empty value passes;
//   2. a socket whose get link is a transport socket over a class-typed attribute follows the chain of
//      get links upward while it stays so: refused when a value on the way is empty, when no address in
//      it carries the relation of the link (when the link names one), or when it leads to an object
//      whose type does not descend from the type the link requires (its type filter, else the
//      attribute's value type); a list goes on from its first element that passes;
//   3. a constant socket, and any other, is actual.
// Reading a value that raises passes the error on.
bool Source_isActual(TStructVal& object, const TSocket& socket, int32_t element);

}  // namespace kx
