#pragma once
// The assignments that build on the assignment with emptying (in_simple_equal.h); they differ in what
// happens when the source has no value or loses it, and in how several sources combine.
//
// TInFunc_AnySimpleEqualWithoutUnset, the standard incoming functional of single attributes, keeps the
// last value when its source is gone. TInFunc_AtomBack only initialises: while the attribute holds a
// value it ignores its sources. TInFunc_AnyMultySimpleEqualWithClearing takes the last source (in the
// engine's source order) whose value is not empty, and empties the attribute when there is none.
#include <cstdint>

#include "functionals/in_func_shapes.h"
#include "functionals/in_simple_equal.h"

namespace kx {

class TInFunc_AnySimpleEqualWithoutUnset : public TInFunc_AnySimpleEqual {
  KX_CLASS(TInFunc_AnySimpleEqualWithoutUnset, TInFunc_AnySimpleEqual)
 public:
  // "Присвоение", "=[nil]"; parameter 1 gains DesignFlagA.
  void FillDecl(TFuncDecl& decl) const override;
  // Parameter 1, the old value kept when there is none.
  void Calc_Again(TInExec& rec) override;
  // Phase 0 keeps the old value.
  void Calc_URData(TInExec& rec) override;
  void Calc_UREvent(TInExec& rec) override;
};

class TInFunc_AtomBack : public TInFunc_AnySimpleEqualWithoutUnset {
  KX_CLASS(TInFunc_AtomBack, TInFunc_AnySimpleEqualWithoutUnset)
 public:
  // "Back"; parameter 1 takes several sources.
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t GetUsageFlags() const override { return 2; }
  bool IsHiddenFromChoice() const override { return true; }
  // A filled attribute keeps its value; an empty one takes the changed source's new value.
  void Calc_Direct(TInExec& rec) override;
  // The same rule with the arriving or leaving value, in both phases.
  void Calc_URData(TInExec& rec) override;
};

// Every impulse recomputes the whole value.
class TInFunc_AnyMultySimpleEqualWithClearing : public TRecalcOnEveryImpulse<TInFunc_AnySimpleEqual> {
  KX_CLASS(TInFunc_AnyMultySimpleEqualWithClearing, TRecalcOnEveryImpulse<TInFunc_AnySimpleEqual>)
 public:
  // "=[nil]*"; parameter 1 takes several sources and cannot be reversed.
  void FillDecl(TFuncDecl& decl) const override;
  // Empty sources are skipped; otherwise as the assignment.
  void CalcParamValue(TParamValueRec& rec) override;
};

}  // namespace kx
