#pragma once
// The questions incoming functionals and the modification wave ask about the sockets that feed an
// attribute:
//   - InFuncApplicable: does the attribute's functional of a kind have a live source now;
//   - Source_isActual: does one incoming socket reach a source at all (a reference that is filled, an
//     address carrying the relation the socket reads, an object of the type the link requires);
//   - ClearTest: may a calculated value be cleared;
//   - EnumParamData: every current value of one parameter of an incoming functional at a point, which
//     is what a functional reads its parameters through (EngineParamSourceWalker);
//   - IsAttrEntered: is the attribute's value entered by the user rather than computed.
//
// An incoming socket feeds the attribute's functional of kind FuncKind, parameter FuncParam. Its get link
// (GetA/GetS) names the attribute of this object the source is read through and the socket on it; when
// GetS is a transport socket the source lies in the objects GetA refers to. The relation an address must
// carry is the get socket's relation number (0: any).
//
// Everything runs on the thread of the session; nothing here changes stored data.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/data_engine.h"
#include "engine/exec_records.h"
#include "engine/incoming_funcs.h"
#include "objmodel/attrs.h"
#include "objmodel/impulses.h"
#include "objmodel/value_views.h"

namespace kx {

inline constexpr std::string_view kParamDataState = "ParamDataRec.State";
inline constexpr std::string_view kParamDataSocketKind = "Rec.CurSocket.Kind";
inline constexpr std::string_view kClearKindCase = "AClearKind";
inline constexpr int kSocketOptWpSet = 2;
inline constexpr std::string_view kSocketChainTooLong = "Цепочка связей сокетов зациклена"_cp;
inline constexpr int kSocketOptReverse = 5;
inline constexpr std::string_view kSourceExpectedList =
    "WARNING: TDataEngine.Source_isActual._ObjHierWorking_Do_Elem.ожидался список"_cp;

// The incoming socket an impulse of the wave came through: the source data of a TFullIncomingImpulse
// (the wave builds every impulse with the dependant's socket there); none for another impulse or none.
const TSocket* ImpulseSocket(const TIncomingImpulse* impulse);

// Whether the socket feeds element `element` of its attribute: a socket of element 0 feeds every element.
bool SocketFeedsElement(const TSocket& socket, int32_t element);

// The object is held through its type's internal relation (it has a value in that attribute): what a
// socket or attribute that needs an owner asks of its object.
bool HeldByOwner(TStructValEx& object);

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

// Whether a calculated value may be cleared (clear kind 0, 1 or 2; another raises CASE OUT OF RANGE
// "AClearKind"). Without a Calc functional always. An attribute with option 5 (its value comes down the
// object hierarchy) on an object not held through its type's hierarchy attribute: never. Otherwise the
// first incoming skMain socket, in IDS order, that feeds the Calc functional and the element, names a
// parameter the functional counts as a source and for the edit check (ParamCountsForEditCheck), is, for
// clear kinds 0 and 1, a binding source (its get chain ends in a socket taking part in phase wpSet,
// option 2), and passes Source_isActual decides: a reverse socket (option 5) allows, any other refuses.
// With no such socket: allowed.
bool ClearTest(TStructVal& object, TAttr& attr, uint8_t clearKind, int32_t element);

// The cursor of EnumParamData (also the state of a functional's walk over the sources of a parameter):
// Value and Key hold the value just reported (not owned; valid until the next step), Counter the number
// of values reported, Socket the socket being read. State 0 start, 1 on a socket, 2 finished.
class TParamDataCursor : public TGetParamDataRec {
  KX_CLASS(TParamDataCursor, TGetParamDataRec)

 public:
  TParamDataCursor(TStructVal* object, uint8_t funcKind, int32_t element, int32_t ida)
      : TGetParamDataRec(object, funcKind, element, ida) {}
  ~TParamDataCursor() override;

  // Whether the socket being read is a binding source (its get chain ends in a socket taking part in
  // phase wpSet).
  bool IsBindingSource() override;

  TDataEngine* Engine = nullptr;        // none: values are read through the views themselves
  uint8_t State = 0;
  const TSocket* Excluded = nullptr;    // a socket the caller leaves out
  bool ImpulseSocketOnly = false;
  int32_t VisitElement = 0;             // the element the current socket is read for
  int32_t LastElement = 0;              // the last element an element-wise socket is read for
  uint8_t SocketStep = 0;               // 0 the impulse's own value next, 1 the get chain, 2 done
  bool ImpulseReported = false;         // the impulse's own value is reported once in the enumeration

  // The values reported (owned while reported).
  std::unique_ptr<TCustomVal> OwnValue;
  std::unique_ptr<TValRef> OwnResult, OwnKey;
};

// Opens a cursor over parameter `param` of the point's functional kind at the point (a wave point or an
// execution point of an incoming functional), with the impulse being served (none for a full
// calculation). The point's attribute must be there.
std::unique_ptr<TParamDataCursor> OpenParamData(TFuncPnt& point, int32_t param, TIncomingImpulse* impulse,
                                                bool impulseSocketOnly, const TSocket* excluded = nullptr);
// Moves to the next value; false when the enumeration has ended.
//  1. Sockets: the point's attribute's incoming sockets of kind skMain or skConstant whose parameter is
//     `param`, which feed the point's element and functional kind, in IDS order, except the excluded
//     one; with impulseSocketOnly only the socket the impulse came through. An element-wise socket (of
//     an array attribute, element 0) read at element 0 is read for its elements 1..N in turn.
//  2. skMain: when the impulse came through it, the impulse's own value first, once: the new value and
//     key of a TDirectIID, the value and key of a TURDataIID of phase wpReset (another phase reports
//     nothing for itself). Then a get iterator walks the get link (GetA/GetS) from the value the impulse
//     carries, when it came through this socket over a transport get socket and holds objects, else from
//     the value read through the context link (GetCtxA/GetCtxS; the object itself without one), and
//     reports every value it finds; what the
//     iterator skips (the impulse's own object) and points whose read was unfinished are passed over.
//  3. skConstant: the source functional's value for the object (its parameter 1 as an atom of the
//     point's attribute's value type; none without one).
// A state outside 0..2 raises CASE OUT OF RANGE "ParamDataRec.State", a socket of another kind
// "Rec.CurSocket.Kind".
bool NextParamData(TParamDataCursor& cursor);

// Hands every value of the parameter, in order, to the callback with the functional and the cursor
// (Value, Key, Counter); the cursor is freed at the end, also after an error, which passes on.
using TParamDataCallback = std::function<void(TIncomingFunc& func, TParamDataCursor& cursor)>;
void EnumParamData(TIncomingFunc& func, TFuncPnt& point, int32_t param, TIncomingImpulse* impulse,
                   const TParamDataCallback& callback, bool impulseSocketOnly, const TSocket* excluded = nullptr);

// The engine's walk over the sources of a parameter (OpenParamData and NextParamData for the point's
// impulse when the point is an execution point); the engine's start-up installs it.
TParamSourceWalker& EngineParamSourceWalker();

// ---- socket lookups of the incoming functions ----
// Element numbers above 255 never match a socket's element in these lookups.
//
// The first incoming skMain socket of the attribute (NextSocket order, mask 1) with the parameter index,
// the incoming-function kind and the element; its chain of get links (GetS) is followed to the link
// before the last, whose source socket is answered with that source's element number. None (and
// element 0) without such a socket or when the socket has no get link.
TSocket* FindParamSocket(const TAttr& attr, int32_t param, uint8_t funcKind, int32_t element, int32_t& sourceElement);
// From the socket after `socket` (none: from the first), the next incoming skMain socket of the point's
// attribute whose incoming-function kind is the point's, whose parameter index is `param` and whose
// element is the point's; none resets the variable and answers false.
bool FindPointSocket(const TFuncPnt& point, int32_t param, TSocket*& socket);
// Follows the socket's get links to the last socket that still has one, and answers that socket's get
// attribute and its get link's element number.
TAttr* ChainSource(const TSocket& socket, int32_t& element);

// Whether the user enters the attribute's value rather than the engine computing it (for the object when
// given): true without a Calc functional; else true when an incoming socket feeding the Calc functional
// writes back to its source (a reverse socket, option 5), false when one skMain or skConstant socket
// feeding it counts as a source (InFuncApplicable: for the object when given, its source actual), true
// when none does.
bool IsAttrEntered(const TAttr& attr, TStructVal* object);

}  // namespace kx
