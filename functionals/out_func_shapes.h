#pragma once
// Shapes that many outgoing functionals share, so that a member states only what differs from them. The
// shapes are templates over the member's base class and carry no class name of their own: a member's
// class chain, name and registration are those it had before.
#include <cstdint>

#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"

namespace kx {

// The result is one atom of the type the point names (its standard number, logic or string type, the
// attribute's key type), for an attribute of any kind.
template <class Base, TType* (TFuncPnt::*ResultType)() const>
class TAtomResultOf : public Base {
 public:
  TType* ResultTypeFor(const TFuncPnt& point) const override { return (point.*ResultType)(); }
  uint8_t ResultKindsFor(const TFuncPnt&) const override { return kKindEveryAttr | kKindSingle | kKindAtomic; }
};

template <class Base>
using TNumberResultOf = TAtomResultOf<Base, &TFuncPnt::GetNumberType>;
template <class Base>
using TLogicResultOf = TAtomResultOf<Base, &TFuncPnt::GetLogicType>;
template <class Base>
using TStringResultOf = TAtomResultOf<Base, &TFuncPnt::GetStringType>;

}  // namespace kx
