#pragma once
// Shapes that many incoming functionals share, so that a member states only what differs from them.
// The shapes are templates over the member's base class and carry no class name of their own: a member's
// class chain, name and registration are those it had before.
#include <cstdint>

#include "engine/incoming_funcs.h"

namespace kx {

// Every impulse (direct, an event's arrival or leaving, a data change) runs the full calculation.
template <class Base>
class TRecalcOnEveryImpulse : public Base {
 public:
  using Base::Base;
  void Calc_Direct(TInExec& rec) override { this->Calc_Again(rec); }
  void Calc_UREvent(TInExec& rec) override { this->Calc_Again(rec); }
  void Calc_URData(TInExec& rec) override { this->Calc_Again(rec); }
};

// As TRecalcOnEveryImpulse, and the result loses exactness on every socket, so the engine runs the full
// calculation for each: a member that keeps no state and recomputes its whole result.
template <class Base>
class TRecomputeOnEveryImpulse : public TRecalcOnEveryImpulse<Base> {
 public:
  using TRecalcOnEveryImpulse<Base>::TRecalcOnEveryImpulse;
  bool LosesExactness(const TFuncPnt&, int32_t, int16_t) const override { return true; }
};

using TRecalcAtomInFunc = TRecalcOnEveryImpulse<TAtomIncomingFunc>;
using TRecomputingAtomInFunc = TRecomputeOnEveryImpulse<TAtomIncomingFunc>;

}  // namespace kx
