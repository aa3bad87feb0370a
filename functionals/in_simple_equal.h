#pragma once
// The assignment with emptying: the attribute takes the value of its single source (parameter 1, "=")
// and loses it when the source loses its value or its object. A value whose object type the attribute's
// type lists refuse is not taken. The event-fed equality builds on it.
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/incoming_funcs.h"

namespace kx {

// The log channel of the assignment, list and reference functionals.
inline constexpr std::string_view kInFuncSimplestChannel = "omInFuncSimplest";
void WriteInFuncSimplestLog(std::string_view text);

class TInFunc_AnySimpleEqual : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_AnySimpleEqual, TAtomIncomingFunc)
 public:
  // "Присвоение (с опустошением)", value type 1, kind mask 172, parameter 1 "=".
  void FillDecl(TFuncDecl& decl) const override;
  // The attribute's own value type.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool ParamAllowsSoleLink(int32_t) const override { return true; }
  bool ParamCountsForEditCheck(int32_t) const override { return false; }
  // A reverse goes back through the reversed socket only.
  bool ReverseOnlyThroughSocket() const override { return true; }
  bool IsIterativeReverseParam(int32_t) const override { return false; }
  // The newest source value when the attribute's type lists allow it, else none.
  void CalcParamValue(TParamValueRec& rec) override;
  // A copy of the wanted value.
  std::unique_ptr<TCustomVal> ReverseParam(TReverseParamRec& rec) override;
  // Parameter 1, emptied when there is none.
  void Calc_Again(TInExec& rec) override;
  // The source's new value when allowed, else the old value kept.
  void Calc_Direct(TInExec& rec) override;
  // Phase 4: as a direct change with the arriving value; phase 0: emptied; another phase keeps the value.
  void Calc_URData(TInExec& rec) override;
  // Phase 4: parameter 1; phase 0: emptied; another phase keeps the value.
  void Calc_UREvent(TInExec& rec) override;

 protected:
  // The new value: a copy of the view, or an empty value of the attribute for none.
  static void TakeValue(TInExec& rec, const TCustomVal* view);
  static void KeepOldValue(TInExec& rec);
  // The candidate taken when the attribute's type lists allow it, else the old value kept.
  static void TakeIfAllowed(TInExec& rec, const TCustomVal* candidate);
};

}  // namespace kx
