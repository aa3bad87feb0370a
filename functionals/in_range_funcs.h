#pragma once
// Incoming functionals of ranges (incoming numbers 49-52, 61, 63 and 64): the intersection, union and
// subtraction of the ranges fed to the parameters, the assembly of a range from its parts (with a
// reverse into each part), the two membership tests of values in ranges, and the list of ranges that
// refuses a range overlapping one it holds.
//
// The atomic members keep no state and recompute their whole result on every impulse; they lose
// exactness on every socket, so the engine runs the full calculation for each. Ends are compared by
// number and moved by the range arithmetic of functionals/range_arithmetic.h, whose refusals pass
// through and fail the calculation. A parameter number a member does not declare raises CASE OUT OF
// RANGE "Param" (types) or "index" (kind masks).
//
// The list keeps every value fed to it (TInFunc_ListOfValues) and checks each range entering it
// against the ranges already in the list: ranges that only touch count as intersecting, and an edited
// element is checked while its old value is still in the list. The check is off while the attribute is
// rewritten by a data-version alteration task or when parameter 3 says so.
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/incoming_funcs.h"
#include "foundation/text.h"
#include "functionals/in_chain_funcs.h"
#include "functionals/in_func_shapes.h"

namespace kx {

inline constexpr std::string_view kRangesIntersectFmt = "Атрибут %s: интервалы пересекаются"_cp;

// The four range makers recompute on every impulse (ValueType 2, KindMask 164).

// The base of 50, 51 and 52: every declared parameter (the first RangeParams) takes ranges of the
// attribute's value type (164) and may be linked to a sole source. It has no class name of its own, so
// the members' class chain is still TAtomIncomingFunc's.
class TInFunc_RangeMakerCustom : public TRecomputingAtomInFunc {
 public:
  bool ParamAllowsSoleLink(int32_t) const override { return true; }
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const override;

 protected:
  virtual int32_t RangeParams() const { return 1; }
};

// 50: the ranges of parameter 1 intersected in source order; an inverted first range, a later one with
// an empty end or inverted, an empty intersection or no range at all give an empty value.
class TInFunc_RangeIntersection : public TInFunc_RangeMakerCustom {
  KX_CLASS(TInFunc_RangeIntersection, TInFunc_RangeMakerCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Calc_Again(TInExec& rec) override;
};

// 51: the smallest range covering the ranges of parameter 1 (inverted ones skipped).
class TInFunc_RangeUnion : public TInFunc_RangeMakerCustom {
  KX_CLASS(TInFunc_RangeUnion, TInFunc_RangeMakerCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Calc_Again(TInExec& rec) override;
};

// 52: parameter 1 minus parameter 2.
class TInFunc_RangeSubtraction : public TInFunc_RangeMakerCustom {
  KX_CLASS(TInFunc_RangeSubtraction, TInFunc_RangeMakerCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Calc_Again(TInExec& rec) override;

 protected:
  int32_t RangeParams() const override { return 2; }
};

// 49: a range from its First value (1), Second value (2), a base range (3), a length (4) and an offset
// (5), at the attribute's exactness. Reversible into each parameter.
class TInFunc_RangeAssembly : public TRecomputingAtomInFunc {
  KX_CLASS(TInFunc_RangeAssembly, TRecomputingAtomInFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  bool ParamAllowsSoleLink(int32_t) const override { return true; }
  // 1, 2: the value type's atoms (168); 3: a range (164); 4, 5: numbers of "Числовые типы" (168).
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const override;
  void Calc_Again(TInExec& rec) override;
  // The value parameter N must take for the written range; none of the sources is adjusted.
  std::unique_ptr<TCustomVal> ReverseParam(TReverseParamRec& rec) override;
  void ReverseSource(TReverseSourceRec&) override {}
};

// 61: true when every value of parameter 2 lies in every range of parameter 1 (optionally only the
// list positions 4 to 5 of a list of ranges); parameter 3 answers when no range could be tested.
class TInFunc_RangeSubvalues : public TRecomputingAtomInFunc {
  KX_CLASS(TInFunc_RangeSubvalues, TRecomputingAtomInFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const override;
  void Calc_Again(TInExec& rec) override;

 protected:
  // Whether the member answers "any value in any range" instead of "all in all".
  virtual bool AnyValue() const { return false; }
};

// 64: true when some value of parameter 2 lies in some range of parameter 1.
class TInFunc_RangeAnySubvalues : public TInFunc_RangeSubvalues {
  KX_CLASS(TInFunc_RangeAnySubvalues, TInFunc_RangeSubvalues)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  bool AnyValue() const override { return true; }
};

// 63: the list of values whose ranges may not intersect. Parameter 2 is the refusal's text (default
// kRangesIntersectFmt with the attribute's caption), parameter 3 switches the check off.
class TInFunc_ListOfNonIntersectionRange : public TInFunc_ListOfValues {
  KX_CLASS(TInFunc_ListOfNonIntersectionRange, TInFunc_ListOfValues)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // 1 as the list of values; 2 the standard string type, 3 the logic type.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamKindMask(int32_t n, const TFuncPnt& point) const override;
  // A changed source's new range is checked before its old values leave the list.
  void Calc_Direct(TInExec& rec) override;
  // Checks the range, then adds it as the list of values does. A refusal raises ETransactError and
  // leaves the list unchanged.
  void AddElement(TInExec& rec, const TAtomValue* key, const TAtomValue* value) override;

 private:
  void CheckNoIntersection(TInExec& rec, const TAtomValue* value);
};

}  // namespace kx
