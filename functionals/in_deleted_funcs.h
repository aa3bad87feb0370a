#pragma once
// Functionals that act on objects rather than on plain values.
//
// TInFunc_Deleted computes "Удален" of every class: an object is marked when all its automatic-deletion
// sources (parameter 1) say so and nothing forbids it, an embedded object whenever its owner is deleted.
// When a deletion is written, it is refused while parameter 2 forbids it or an attribute with deletion
// trigger 3 still holds a value (the attribute through which a cascade is deleting the object excepted);
// a restoration of an automatically deleted object is refused, or, inside nested execution, turned back.
//
// TInFunc_RefAutoFill creates an object when its control flag (parameter 2) is true and links it into the
// target attribute fed to parameter 1: a single target is filled once, a list target gets one more object
// at every full calculation. The attribute itself counts the objects made. Nothing is created in replay.
#include <cstdint>

#include "engine/incoming_funcs.h"

namespace kx {

class TInFunc_Deleted : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_Deleted, TAtomIncomingFunc)
 public:
  uint8_t GetUsageFlags() const override { return 1; }
  void FillDecl(TFuncDecl& decl) const override;
  // Logic for both parameters.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Full calculation and impulse alike; a change through parameter 2 keeps the mark.
  void CalcResult(TInExec& rec, uint8_t mode) override;
  // The written mark checked against the prohibitions (the point is the calculation record).
  void ReverseNotify(TReverseNotifyRec& rec) override;

 private:
  struct TVerdict {
    bool AutoDelete = false;
    bool Forbid = false;
    TAttr* Reporting = nullptr;  // the last attribute with trigger 3 holding a value
  };
  TVerdict Evaluate(TInExec& rec);
};

class TInFunc_RefAutoFill : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_RefAutoFill, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // 1: the standard class root; 2: logic; another CASE OUT OF RANGE "Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // 1: 184; 2: 168.
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const override;
  // Every impulse runs the full calculation.
  bool LosesExactness(const TFuncPnt&, int32_t, int16_t) const override { return true; }
  void Calc_Again(TInExec& rec) override;
};

}  // namespace kx
