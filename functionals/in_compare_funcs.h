#pragma once
// Incoming functionals that compare and choose values of any kind (incoming numbers 9, 10, 11, 12, 15,
// 39 and 41): a comparison with an operation, selection of one of 70 sources by number or of one of two
// by a logic condition, the minimum and the maximum over many sources, the value of a list's last
// element and a functional that only reads its parameters in order.
//
// Atoms are compared as the value model compares them (TAtomValue::Compare and CompareWithOperation):
// atoms of different kinds are refused with the value model's error, and an empty atom compares as the
// zero value of its kind.
//
// The minimum and the maximum react to a single source change incrementally where the change decides the
// result (a value below the minimum, above the maximum) and recompute over every source otherwise. On
// date, time and event attributes sources without a value are skipped and an empty or zero moment never
// becomes the extreme.
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/incoming_funcs.h"
#include "foundation/text.h"
#include "functionals/in_service_funcs.h"

namespace kx {

inline constexpr std::string_view kComparisonSecondSource = "assigned(Rec.ParamValue)";
inline constexpr std::string_view kBranchNotSelected = "Нет возможности ввести значение."_cp;
inline constexpr int32_t kCaseSourceCount = 70;

// 15: A compared with B by the operation of parameter 3; the result is a logic value. Each parameter
// takes one source; a second one is refused with "assigned(Rec.ParamValue)".
class TInFunc_AnyComparison : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_AnyComparison, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // 1 and 2 any type, 3 the operation type; another number raises CASE OUT OF RANGE "Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  void CalcParamValue(TParamValueRec& rec) override;
  // No operation, or neither A nor B: no new value. One of them missing: an emptied copy of the other
  // stands in. Operation 0 counts as "="; 1 to 7 give false; the others go to the value model, which
  // refuses "inside" (14) and codes it does not know.
  void CalcResult(TInExec& rec, uint8_t mode) override;
};

// 9: the value of source number round(n) (halves to even) of 70, n read from parameter 1. n exactly 0
// empties the old value; a number outside 1..70, or a source without value, clears.
class TInFunc_Case : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_Case, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // 1 "Числовые типы", 2..71 the attribute's own type; another number raises CASE OUT OF RANGE "Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  void CalcResult(TInExec& rec, uint8_t mode) override;
};

// 10: parameter 1 when the condition (parameter 3) is true, else parameter 2. A write goes back into
// the selected branch only; a write into the other one is refused.
class TInFunc_OdnoIliDrugoe : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_OdnoIliDrugoe, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // 1 and 2 the attribute's own type, 3 logic; another number raises CASE OUT OF RANGE "Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool ParamAllowsSoleLink(int32_t) const override { return true; }
  void CalcResult(TInExec& rec, uint8_t mode) override;
  // The wanted value itself for the selected branch; the other branch raises ETransactError
  // "Нет возможности ввести значение." for the object and attribute.
  std::unique_ptr<TCustomVal> ReverseParam(TReverseParamRec& rec) override;
  // The value still wanted stays as it is.
  void ReverseSource(TReverseSourceRec&) override {}
};

// The shared part of minimum and maximum: the recalculation over every source (CalcMinMax) and the
// incremental reactions; a member says only which of two values wins.
class TInFunc_AtomMinMaxBase : public TInFunc_AtomMinMaxCustom {
  KX_CLASS(TInFunc_AtomMinMaxBase, TInFunc_AtomMinMaxCustom)
 public:
  void CalcExtreme(TInExec& rec) override { CalcMinMax(rec); }
  // A source changed to v: v when it beats the old result, else CalcMinMax.
  void Calc_Direct(TInExec& rec) override;
  // Phase 4 (v arrives): v when it beats the old result (the maximum also on a tie), else CalcMinMax.
  // Phase 0 (v leaves): CalcMinMax when v equals the old result, else the old value kept. Another
  // phase raises CASE OUT OF RANGE "D.Phase".
  void Calc_URData(TInExec& rec) override;
  // The extreme over the sources of the main parameter; an empty value of the attribute's type when
  // there is none.
  void CalcMinMax(TInExec& rec);

 protected:
  // Whether `candidate` replaces `current` (both present): the minimum when current compares greater,
  // the maximum when it compares less (or, with orEqual, equal).
  virtual bool Beats(const TAtomVal& candidate, const TAtomVal& current, bool orEqual) const = 0;
  // A view that counts as a value: present, with an atom that is not empty, and on a date, time or
  // event attribute not the zero moment.
  bool Counts(const TCustomVal* view) const;
};

// 11: the least value.
class TInFunc_AtomMinimum : public TInFunc_AtomMinMaxBase {
  KX_CLASS(TInFunc_AtomMinimum, TInFunc_AtomMinMaxBase)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  bool Beats(const TAtomVal& candidate, const TAtomVal& current, bool orEqual) const override;
};

// 12: the greatest value.
class TInFunc_AtomMaximum : public TInFunc_AtomMinMaxBase {
  KX_CLASS(TInFunc_AtomMaximum, TInFunc_AtomMinMaxBase)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  bool Beats(const TAtomVal& candidate, const TAtomVal& current, bool orEqual) const override;
};

// 39 (hidden from choice): the value of the last element (in a keyed list the greatest key) of the list
// parameter 1 delivers; an empty value of the attribute's type for an empty or missing list.
class TInFunc_ListMaxValue : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_ListMaxValue, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  bool IsHiddenFromChoice() const override { return true; }
  // 1 the attribute's own type; another number raises CASE OUT OF RANGE "Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Mode 1 reads parameter 1; mode 0 takes the new value of the direct impulse (other impulse data
  // raises IF ... ELSE "Data is ..."); another mode raises CASE OUT OF RANGE "mode".
  void CalcResult(TInExec& rec, uint8_t mode) override;
};

// 41: keeps the old value; a full calculation reads parameters 1 to 5 in this order and drops what it
// reads (so their sources are computed in a fixed order).
class TInFunc_Sequence : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_Sequence, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // 1..5 the types' root; another number raises CASE OUT OF RANGE "Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // 188 for every parameter.
  uint8_t GetParamKindMask(int32_t, const TFuncPnt&) const override { return 188; }
  void Calc_Again(TInExec& rec) override;
  void Calc_Direct(TInExec& rec) override;
  void Calc_UREvent(TInExec& rec) override;
  void Calc_URData(TInExec& rec) override;
};

}  // namespace kx
