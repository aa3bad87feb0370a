#pragma once
// Numeric incoming functionals (incoming numbers 5, 6, 7, 8, 13, 14 and 67): sum and difference,
// totals, product, quotient, integer quotient and remainder, and the not-less-than bound that also
// works on dates, times and events.
//
// Numbers are read from value views as 80-bit floats (a missing view reads 0); a calculation's new
// value is a number of the attribute's own value type.
//
// The sum and the totals react to a single source change incrementally, from the old value of the
// attribute: a direct impulse adds the difference of the source's new and old value, a data impulse
// adds the arriving value (phase wpReset) or takes the leaving one away (phase wpUnset), an event
// impulse does the same for every source that belongs to the impulse. Any other phase is refused. The
// others run the full calculation on every impulse (integer quotient, remainder and the bound say so
// through LosesExactness; product and quotient do it themselves).
//
// Reverse (a value written into the computed attribute): ReverseParam answers the value parameter N
// must take, ReverseSource adjusts the value still wanted for each existing source. The totals spread a
// written total over their sources in proportion to the sources' current values (the iterative
// reverse, state in TNTIterateReverseSafe); each share is rounded to the source attribute's decimal
// places and the last source takes what is still wanted, so the total is reached exactly. A reverse
// through a zero divisor is refused with a quiet data error.
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/incoming_funcs.h"
#include "foundation/text.h"
#include "functionals/in_func_shapes.h"

namespace kx {

inline constexpr std::string_view kReverseThroughZero = "реверс MUL через нуль => реверс не может быть отработан"_cp;
inline constexpr std::string_view kNotSmalleTypeRefused = "Тип данных в функционале не поддерживается"_cp;
inline constexpr std::string_view kNotSmalleReverseTypeRefused = "остальные типы не поддерживаются"_cp;
inline constexpr std::string_view kNotSmalleReverseSource = "Алгоритмическая ошибка"_cp;

// The state of one proportional reverse of the totals: what is left of the sources' sum and of the
// written total.
class TNTIterateReverseSafe : public TIterateReverseSafe {
  KX_CLASS(TNTIterateReverseSafe, TIterateReverseSafe)
 public:
  long double RemainingTotal = 0;
  long double RemainingWanted = 0;
};

// The base of the members below (not registered): ValueType 15, KindMask 168, parameters of the
// attribute's own type; a parameter the class does not declare raises CASE OUT OF RANGE "Param".
class TInFunc_CustomNumber : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_CustomNumber, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;

 protected:
  // Parameter N read at the point as a number; 0 when no source delivered.
  long double ReadNumber(TFuncPnt& point, int32_t n);
  // The wanted result of a reverse (the modifier's new value) as a number.
  static long double WantedNumber(const TReverseParamRec& rec);
  // The record's single-value modifier; a run without one is a fault of the caller.
  static TSingleModifier& Single(TInExec& rec);
  // The new value becomes a number of the attribute's value type.
  static void TakeNumber(TInExec& rec, long double value);
  // A number of the point's attribute value type for a reverse answer.
  static std::unique_ptr<TCustomVal> PointNumber(const TFuncPnt& point, long double value);
  // The declared number of parameters (the declaration's, else the class's own count).
  virtual int32_t DeclaredParams() const { return 1; }
};

// The base of the sum and the totals: the incremental reactions with the parameter's sign.
class TInFunc_CustomAdditive : public TInFunc_CustomNumber {
  KX_CLASS(TInFunc_CustomAdditive, TInFunc_CustomNumber)
 public:
  void Calc_Direct(TInExec& rec) override;
  void Calc_URData(TInExec& rec) override;
  void Calc_UREvent(TInExec& rec) override;
  // Present source values are added up, starting from 0; missing ones are skipped.
  void CalcParamValue(TParamValueRec& rec) override;
  // True when the attribute keeps fewer decimal places than the source.
  bool LosesExactness(const TFuncPnt& point, int32_t n, int16_t sourceExactness) const override;
  // wanted := wanted - source.
  void ReverseSource(TReverseSourceRec& rec) override;

 protected:
  // +1 or -1 for the parameter an impulse arrived at; `caseText` names the refusal of another one.
  virtual long double ParamSign(int32_t param, std::string_view caseText) const = 0;
};

// 5: ReadParam(1) - ReadParam(2).
class TInFunc_NumAdditive : public TInFunc_CustomAdditive {
  KX_CLASS(TInFunc_NumAdditive, TInFunc_CustomAdditive)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Calc_Again(TInExec& rec) override;
  // N = 1: W + ReadParam(2); N = 2: ReadParam(1) - W.
  std::unique_ptr<TCustomVal> ReverseParam(TReverseParamRec& rec) override;

 protected:
  long double ParamSign(int32_t param, std::string_view caseText) const override;
  int32_t DeclaredParams() const override { return 2; }
};

// 6: the sum of every source of parameter 1; a written total is spread over the sources.
class TInFunc_NumTotalize : public TInFunc_CustomAdditive {
  KX_CLASS(TInFunc_NumTotalize, TInFunc_CustomAdditive)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Calc_Again(TInExec& rec) override;
  // W itself (the sources take it through the iterative reverse).
  std::unique_ptr<TCustomVal> ReverseParam(TReverseParamRec& rec) override;
  void BeginIterativeReverse(TIterativeReverseParams& params) override;
  void IterativeReverseStep(TIterativeReverseParams& params) override;

 protected:
  long double ParamSign(int32_t, std::string_view) const override { return 1; }
};

// The base of the members with only a full calculation: every impulse recomputes.
class TInFunc_CustomFullNumber : public TRecalcOnEveryImpulse<TInFunc_CustomNumber> {
  KX_CLASS(TInFunc_CustomFullNumber, TRecalcOnEveryImpulse<TInFunc_CustomNumber>)
};

// 7: the product of every source of parameter 1 (a missing value counts 0; no source gives 0).
class TInFunc_NumMultiplicative : public TInFunc_CustomFullNumber {
  KX_CLASS(TInFunc_NumMultiplicative, TInFunc_CustomFullNumber)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Calc_Again(TInExec& rec) override;
  bool ParamAllowsSoleLink(int32_t) const override { return true; }
  // W itself.
  std::unique_ptr<TCustomVal> ReverseParam(TReverseParamRec& rec) override;
  // wanted := wanted / source; 0 when the source is exactly 0.
  void ReverseSource(TReverseSourceRec& rec) override;
};

// 8: ReadParam(1) / ReadParam(2), 0 when the divisor is within 1e-10 of 0. A parameter's sources are
// multiplied together; a missing one makes the product 0.
class TInFunc_NumDivision : public TInFunc_CustomFullNumber {
  KX_CLASS(TInFunc_NumDivision, TInFunc_CustomFullNumber)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Calc_Again(TInExec& rec) override;
  void CalcParamValue(TParamValueRec& rec) override;
  // N = 1: W * ReadParam(2); N = 2: ReadParam(1) / W; a divisor of exactly 0 is refused.
  std::unique_ptr<TCustomVal> ReverseParam(TReverseParamRec& rec) override;
  // wanted := wanted / source; 0 when the source is exactly 0.
  void ReverseSource(TReverseSourceRec& rec) override;

 protected:
  int32_t DeclaredParams() const override { return 2; }
};

// The base of the integer quotient and remainder: both operands rounded to whole numbers (halves away
// from zero), 0 for a divisor of 0; parameters of the standard type "Число".
class TInFunc_CustomIntDivision : public TInFunc_CustomFullNumber {
  KX_CLASS(TInFunc_CustomIntDivision, TInFunc_CustomFullNumber)
 public:
  void Calc_Again(TInExec& rec) override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool LosesExactness(const TFuncPnt&, int32_t, int16_t) const override { return true; }

 protected:
  // The result for whole a and b (b not 0).
  virtual long double Combine(long double a, long double b) const = 0;
  int32_t DeclaredParams() const override { return 2; }
  void FillIntDivisionDecl(TFuncDecl& decl, std::string_view caption, std::string_view shortName, bool multi) const;
};

// 13: the truncating quotient a div b.
class TInFunc_Div : public TInFunc_CustomIntDivision {
  KX_CLASS(TInFunc_Div, TInFunc_CustomIntDivision)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  long double Combine(long double a, long double b) const override;
};

// 14: the remainder a mod b, with the sign of a.
class TInFunc_Mod : public TInFunc_CustomIntDivision {
  KX_CLASS(TInFunc_Mod, TInFunc_CustomIntDivision)
 public:
  void FillDecl(TFuncDecl& decl) const override;

 protected:
  long double Combine(long double a, long double b) const override;
};

// 67: Result := Max(Result, Source + Delta) on numbers, dates (days), times (seconds of the day) and
// events (seconds); an empty source clears the value. Parameter 2, the delta, is a number (missing: 0).
// A reverse through parameter 1 keeps the source at most W - Delta.
class TInFunc_NotSmalle : public TInFunc_CustomFullNumber {
  KX_CLASS(TInFunc_NotSmalle, TInFunc_CustomFullNumber)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void Calc_Again(TInExec& rec) override;
  // Parameter 1 the attribute's own type, 2 "Числовые типы".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Dates, times, events, numbers and enumerations other than logic.
  bool IsApplicableTo(const TFuncPnt& point) const override;
  bool LosesExactness(const TFuncPnt&, int32_t, int16_t) const override { return true; }
  std::unique_ptr<TCustomVal> ReverseParam(TReverseParamRec& rec) override;
  // Refused: the bound has no source-by-source reverse.
  void ReverseSource(TReverseSourceRec& rec) override;

 protected:
  int32_t DeclaredParams() const override { return 2; }
};

}  // namespace kx
