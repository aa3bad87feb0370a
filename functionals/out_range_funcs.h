#pragma once
// Outgoing functionals of ranges (outgoing numbers 31-33, 85-91 and 94-97): the length of a range and
// its two ends, each with a write back; the intersection, union and subtraction of the stored range
// with the ranges bound to the near and far parameters; and the builders and changers that make a new
// range from the stored value and the far parameter. None keeps state between calls.
//
// The length is counted in the exactness unit of the attribute read (functionals/range_arithmetic.h);
// a length of exactly zero reads as a result without a value. The builders and changers give a range
// of the attribute's value type; moving an end of a range that is neither of dates nor of floats is
// refused by the range arithmetic. They take no write back: a value written through them is refused
// with "Не реализовано" and nothing changes.
#include <cstdint>
#include <memory>

#include "engine/outgoing_funcs.h"

namespace kx {

class TAtomRange;

// 31: the length of the range in the point's exactness unit, a float of "Числовые типы"; a written
// length moves the Second value to First + length units.
class TOutFunc_RangeLen : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_RangeLen, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override;
  uint8_t ResultKindsFor(const TFuncPnt&) const override { return 168; }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  void ReverseExec(TOutReverseExec& exec) override;
};

// The base of the two end readers (not registered): a copy of one end; a written atom replaces it.
class TOutFunc_RangeValCustom : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_RangeValCustom, TAtomOutgoingFunc)
 public:
  // KindMask 164, SourceType 2, AcceptsReverse, no captions.
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t ResultKindsFor(const TFuncPnt&) const override { return 168; }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  void ReverseExec(TOutReverseExec& exec) override;

 protected:
  // The end the member reads: true for the First value.
  virtual bool ReadsFirst() const { return true; }
};

// 32, 33.
class TOutFunc_RangeFirstVal : public TOutFunc_RangeValCustom {
  KX_CLASS(TOutFunc_RangeFirstVal, TOutFunc_RangeValCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
};

class TOutFunc_RangeSecondVal : public TOutFunc_RangeValCustom {
  KX_CLASS(TOutFunc_RangeSecondVal, TOutFunc_RangeValCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  bool ReadsFirst() const override { return false; }
};

// The base of the combiners (not registered): a copy of the stored range, returned as it is when empty
// or zero; otherwise the near parameter's range is applied when the near link is bound, then the far
// one. Both parameters are ranges of the attribute's value type.
class TOutFunc_AllRangesCustom : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_AllRangesCustom, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  void GetFirstNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;

 protected:
  // Applies one parameter (none when absent or not a range) to the result; abstract here.
  virtual void ApplyParam(TAtomRange& result, const TAtomRange* param) const;
};

// 85: an absent, empty or inverted parameter empties the result.
class TOutFunc_RangesIntersection : public TOutFunc_AllRangesCustom {
  KX_CLASS(TOutFunc_RangesIntersection, TOutFunc_AllRangesCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  void ApplyParam(TAtomRange& result, const TAtomRange* param) const override;
};

// 86, 87: an absent, empty or inverted parameter is skipped.
class TOutFunc_RangesUnion : public TOutFunc_AllRangesCustom {
  KX_CLASS(TOutFunc_RangesUnion, TOutFunc_AllRangesCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  void ApplyParam(TAtomRange& result, const TAtomRange* param) const override;
};

class TOutFunc_RangesSubtraction : public TOutFunc_AllRangesCustom {
  KX_CLASS(TOutFunc_RangesSubtraction, TOutFunc_AllRangesCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  void ApplyParam(TAtomRange& result, const TAtomRange* param) const override;
};

// What a builder or changer is given: the stored value's atom, the far parameter's atom and number
// (0 when absent) and the point's exactness code.
struct TRangeMakeArgs {
  const TAtomValue* Source = nullptr;
  const TAtomValue* Far = nullptr;
  long double FarNumber = 0;
  int16_t Exactness = 0;
};

// The base of the builders (not registered): a new range of the point's value type, filled by Fill,
// returned typed with that type; a write back raises "Не реализовано". KindMask 168, result kinds 164.
class TOutFunc_RangesMakeCustom : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_RangesMakeCustom, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t ResultKindsFor(const TFuncPnt&) const override { return 164; }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  void ReverseExec(TOutReverseExec& exec) override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;

  // Fills the new range; abstract here.
  virtual void Fill(TAtomRange& range, const TRangeMakeArgs& args) const;
  // Whether the far parameter is a value of the attribute's type (else a number).
  virtual bool FarIsValue() const { return false; }
};

// 88: (source, far parameter).
class TOutFunc_RangesMake1 : public TOutFunc_RangesMakeCustom {
  KX_CLASS(TOutFunc_RangesMake1, TOutFunc_RangesMakeCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Fill(TAtomRange& range, const TRangeMakeArgs& args) const override;
  bool FarIsValue() const override { return true; }
};

// 89: (source, source + length).
class TOutFunc_RangesMake2 : public TOutFunc_RangesMakeCustom {
  KX_CLASS(TOutFunc_RangesMake2, TOutFunc_RangesMakeCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Fill(TAtomRange& range, const TRangeMakeArgs& args) const override;
};

// 90: (source - length, source).
class TOutFunc_RangesMake3 : public TOutFunc_RangesMakeCustom {
  KX_CLASS(TOutFunc_RangesMake3, TOutFunc_RangesMakeCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Fill(TAtomRange& range, const TRangeMakeArgs& args) const override;
};

// 91: the stored range with both ends moved (KindMask 164).
class TOutFunc_RangesOffset : public TOutFunc_RangesMakeCustom {
  KX_CLASS(TOutFunc_RangesOffset, TOutFunc_RangesMakeCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Fill(TAtomRange& range, const TRangeMakeArgs& args) const override;
};

// The base of the changers (not registered): as the builders, with KindMask 164 and the attribute's
// own result kinds.
class TOutFunc_RangesChangeCustom : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_RangesChangeCustom, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  void ReverseExec(TOutReverseExec& exec) override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;

  virtual void Fill(TAtomRange& range, const TRangeMakeArgs& args) const;
  virtual bool FarIsValue() const { return false; }
};

// 94, 95: the far parameter as the new First (Second) value.
class TOutFunc_RangesChangeV1 : public TOutFunc_RangesChangeCustom {
  KX_CLASS(TOutFunc_RangesChangeV1, TOutFunc_RangesChangeCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Fill(TAtomRange& range, const TRangeMakeArgs& args) const override;
  bool FarIsValue() const override { return true; }
};

class TOutFunc_RangesChangeV2 : public TOutFunc_RangesChangeCustom {
  KX_CLASS(TOutFunc_RangesChangeV2, TOutFunc_RangesChangeCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Fill(TAtomRange& range, const TRangeMakeArgs& args) const override;
  bool FarIsValue() const override { return true; }
};

// 96: Second := First + the far number; 97: Second moved by the far number.
class TOutFunc_RangesChangeLen : public TOutFunc_RangesChangeCustom {
  KX_CLASS(TOutFunc_RangesChangeLen, TOutFunc_RangesChangeCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Fill(TAtomRange& range, const TRangeMakeArgs& args) const override;
};

class TOutFunc_RangesChangeAddLen : public TOutFunc_RangesChangeCustom {
  KX_CLASS(TOutFunc_RangesChangeAddLen, TOutFunc_RangesChangeCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Fill(TAtomRange& range, const TRangeMakeArgs& args) const override;
};

}  // namespace kx
