#pragma once
// Number, distribution and string outgoing functionals (outgoing numbers 9, 10, 12, 13, 76 and 77):
// whether a number is zero, the number plus or minus one (writes undo the step), the upper- or
// lower-case form of a text, and the distribution that splits a stored sum over the elements it
// reaches in proportion to their bases so that the rounded shares add up exactly to the sum.
//
// The distribution is read by in-memory iteration: the engine makes one iteration record for the
// value read, calls BeginIteration once and IterationStep once for each element of the iterated set
// in order, and takes the Result of the element it serves. Each rounding difference is carried into
// the following shares; the element whose base uses up the distribution base takes what is left of
// the sum, and a distribution base of 0 (or one used up) hands out 0 to every further element. The shares are rounded to the iteration record's Exactness (the target attribute's number
// of decimals).
#include <memory>
#include <string>
#include <string_view>

#include "engine/outgoing_funcs.h"
#include "functionals/out_date_funcs.h"

namespace kx {

// The base of the number members (not registered): SourceType 15, KindMask 168, empty Caption and
// Description, no FuncClass.
class TOutFunc_CustomNumber : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_CustomNumber, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
};

// The base of the zero tests (not registered): a new logic value Test(stored number, 0 for nothing).
class TOutFunc_CustomNumberCompareWithZero : public TOutFunc_CustomNumber {
  KX_CLASS(TOutFunc_CustomNumberCompareWithZero, TOutFunc_CustomNumber)
 public:
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetLogicType(); }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // Abstract here.
  virtual bool Test(long double x) const;
};

// 10: true when the number is neither less nor greater than 0.
class TOutFunc_NumberEqualZero : public TOutFunc_CustomNumberCompareWithZero {
  KX_CLASS(TOutFunc_NumberEqualZero, TOutFunc_CustomNumberCompareWithZero)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t GetUsageFlags() const override { return kFuncUsagePresenceTest; }
  bool Test(long double x) const override;
};

// 12 and 13: the stored number plus / minus one (nothing stored counts 0); a number written through
// is stored minus / plus one (an empty value is stored empty).
class TOutFunc_NumberInc : public TOutFunc_CustomNumber {
  KX_CLASS(TOutFunc_NumberInc, TOutFunc_CustomNumber)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  void ReverseExec(TOutReverseExec& exec) override;
};

class TOutFunc_NumberDec : public TOutFunc_CustomNumber {
  KX_CLASS(TOutFunc_NumberDec, TOutFunc_CustomNumber)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  void ReverseExec(TOutReverseExec& exec) override;
};

// The base of the text members (not registered): the stored text (empty for nothing) through
// Transform, as a new text of the attribute's type. FuncClass the class declared, SourceType 10,
// SkipsOldValue 1; result kinds 168.
class TOutFunc_StrToStrCustom : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_StrToStrCustom, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t ResultKindsFor(const TFuncPnt&) const override { return kKindEveryAttr | kKindSingle | kKindAtomic; }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // Abstract here.
  virtual std::string Transform(std::string_view text) const;
};

// 76 and 77: upper and lower case by the rules of the system code page, Cyrillic included.
class TOutFunc_StrUpperCase : public TOutFunc_StrToStrCustom {
  KX_CLASS(TOutFunc_StrUpperCase, TOutFunc_StrToStrCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::string Transform(std::string_view text) const override;
};

class TOutFunc_StrLowerCase : public TOutFunc_StrToStrCustom {
  KX_CLASS(TOutFunc_StrLowerCase, TOutFunc_StrToStrCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::string Transform(std::string_view text) const override;
};

// The state of one distribution, owned by its iteration record.
class TNumDistributionSafe : public TMemIterateSafe {
  KX_CLASS(TNumDistributionSafe, TMemIterateSafe)
 public:
  long double BaseLeft = 0;  // the part of the distribution base not yet handed out
  long double SumLeft = 0;   // the part of the sum not yet handed out (kept non-negative)
  bool Negative = false;     // the sum was negative
};

// 9: the distribution (see the header's top). Near parameter: the distribution base; the sum is the
// value read through the socket (the record's Base, else its SourceValue); each element's own base is
// the record's Current. Compute is not used.
class TOutFunc_NumDistribution : public TOutFunc_CustomEventSource {
  KX_CLASS(TOutFunc_NumDistribution, TOutFunc_CustomEventSource)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // Numeric types (14), mask 168, both.
  void GetFirstNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  // An atomic view of the result type holding an empty number.
  std::unique_ptr<TCustomVal> NewResultValue(const TFuncPnt& point) const override;
  // Makes the state and the Result. The record needs its point; a parameter view that is no number
  // raises EInvalidCast.
  void BeginIteration(TMemIterateParams& params) override;
  // The share of the current element into the Result; true. Without the state of BeginIteration raises
  // IF ... ELSE "State is TNumDistributionSafe".
  bool IterationStep(TMemIterateParams& params) override;
};

}  // namespace kx
