/*
 * Computes numeric attributes from their sources, plus a lower bound that also covers dates, times
 * and events. A full calculation reads the parameters, combines them and stores the result in the
 * record's single-value modifier. The sum and the totals also have incremental handlers that start
 * from the old result, so their signs must agree with the full calculation. In a reverse,
 * ReverseParam solves for one parameter from the written result, and ReverseSource takes one
 * source's part out of the value still wanted. Functional objects hold no fields; a spread total
 * keeps its progress in params.State, which BeginIterativeReverse must create before the first
 * step.
 */
#include "functionals/in_num_funcs.h"

#include <cmath>
#include <functional>

#include "engine/exec_records.h"
#include "engine/socket_queries.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/wave_point.h"
#include "foundation/errors.h"
#include "functionals/in_decl_tools.h"
#include "functionals/impulse_sources.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"
#include "values/decimal.h"

namespace kx {

namespace {

constexpr uint8_t kNumKindMask = kKindEveryAttr | kKindSingle | kKindAtomic;  // 168
// A divisor this close to 0 gives 0 instead of a quotient that is only rounding noise.
constexpr long double kNumDivisionNoise = 1e-10L;

std::string_view kNumParamCase = "Param";
std::string_view kNumReverseParamCase = "AParams.ParamNum";

// Whether the type is the standard type of that number or descends from it.
bool NumTypeIs(const TFuncPnt& point, const TType* type, int32_t idt) {
  const TType* standard = point.StdType(idt);
  return type && standard && (type == standard || type->InheritsFrom(standard));
}

// The number a view holds; 0 for no view or no number in it.
long double NumOf(const TCustomVal* view) { return TAtomVal::GetValFloat(view, 0); }

// The quiet data error of a reverse that would have to divide by zero; the modification is refused.
[[noreturn]] void RaiseReverseThroughZero(TFuncPnt& point) {
  throw ETransactError(std::string(kReverseThroughZero), PointObjectAddress(point), point.GetAttr(),
                       point.GetElem(), true);
}

// The phase of a data or event impulse as a sign: +1 arriving, -1 leaving; another phase is refused.
long double NumPhaseSign(uint8_t phase, std::string_view caseText) {
  switch (phase) {
    case wpReset: return 1;
    case wpUnset: return -1;
    default: RaiseCaseOutOfRange(caseText);
  }
}

}  // namespace

// ---- TInFunc_CustomNumber ----

void TInFunc_CustomNumber::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  TInFuncDecl& d = AsInFuncDecl(decl);
  d.ValueType = kIdtNumber;
  d.KindMask = kNumKindMask;
}

TType* TInFunc_CustomNumber::GetParamType(int32_t n, const TFuncPnt& point) const {
  // DeclaredParams is virtual, so this one check serves classes with one parameter and, through
  // their override, those with two. Numbering starts at 1.
  if (n < 1 || n > DeclaredParams()) RaiseCaseOutOfRange(kNumParamCase);
  return point.GetValueType();
}

long double TInFunc_CustomNumber::ReadNumber(TFuncPnt& point, int32_t n) {
  std::unique_ptr<TCustomVal> value = ReadParam(point, n);
  return NumOf(value.get());
}

// A modifier must be present, but an absent new value in it is accepted and reads as 0.
long double TInFunc_CustomNumber::WantedNumber(const TReverseParamRec& rec) {
  if (!rec.Modifier) RaiseAlgorithmError("реверс без модификатора"_cp);
  return NumOf(rec.Modifier->GetNewValue());
}

TSingleModifier& TInFunc_CustomNumber::Single(TInExec& rec) {
  TSingleModifier* single = rec.GetSingleModifier();
  if (!single) RaiseAlgorithmError("числовой функционал без модификатора значения"_cp);
  return *single;
}

void TInFunc_CustomNumber::TakeNumber(TInExec& rec, long double value) {
  Single(rec).SetNewValue(NewPointFloat(rec, value));
}

std::unique_ptr<TCustomVal> TInFunc_CustomNumber::PointNumber(const TFuncPnt& point, long double value) {
  return NewPointFloat(point, value);
}

// ---- TInFunc_CustomAdditive ----

void TInFunc_CustomAdditive::Calc_Direct(TInExec& rec) {
  const long double sign = ParamSign(rec.GetParamIndex(), "Rec.InImpulse.ParamIndex");
  auto* direct = dynamic_cast<TDirectIID*>(rec.GetInImpulse()->Data);
  const long double change = GetRefValFloat(direct->Third.get(), 0) - GetRefValFloat(direct->First.get(), 0);
  TakeNumber(rec, NumOf(Single(rec).GetOldValue()) + sign * change);
}

// Phase and parameter each give a sign and the two are multiplied. A value of 4 leaving the
// subtracted parameter gives -1 * -1 * 4, so the result rises by 4.
void TInFunc_CustomAdditive::Calc_URData(TInExec& rec) {
  const long double sign = ParamSign(rec.GetParamIndex(), "ARec.InImpulse.ParamIndex");
  auto* data = dynamic_cast<TURDataIID*>(rec.GetInImpulse()->Data);
  const long double direction = NumPhaseSign(data->EventCode, "D.Phase");
  TakeNumber(rec, NumOf(Single(rec).GetOldValue()) + direction * sign * GetRefValFloat(data->First(), 0));
}

// One event can concern several sources, so the changes are gathered in `result` and the modifier
// is written once, after the walk. A source without a value is skipped, which matches
// CalcParamValue.
void TInFunc_CustomAdditive::Calc_UREvent(TInExec& rec) {
  const int32_t param = rec.GetParamIndex();
  const long double sign = ParamSign(param, "ARec.InImpulse.ParamIndex");
  auto* event = dynamic_cast<TUREventIID*>(rec.GetInImpulse()->Data);
  const long double direction = NumPhaseSign(event->EventCode, "UR.Phase");
  long double result = NumOf(Single(rec).GetOldValue());
  ForEachImpulseSource(*this, rec, param, [&](const TCustomVal* value, const TCustomVal*) {
    if (value) result += direction * sign * NumOf(value);
  });
  TakeNumber(rec, result);
}

void TInFunc_CustomAdditive::CalcParamValue(TParamValueRec& rec) {
  // Returning before the value is created leaves the parameter null when no source has a value;
  // ReadNumber then answers 0.
  if (!rec.SourceValue) return;
  if (!rec.ParamValue) rec.ParamValue = std::make_unique<TAtomVal>(TAtomFloat::CreateValue(0), rec.Point->StdType(kIdtNumber));
  SetValFloat(rec.ParamValue.get(), NumOf(rec.ParamValue.get()) + NumOf(rec.SourceValue));
}

// The incremental handlers start from the stored result, so decimal places the attribute cannot
// keep would be missing from the next step. For an attribute with 2 places and a source with 4 the
// answer is true; with equal places, or without an attribute, it is false.
bool TInFunc_CustomAdditive::LosesExactness(const TFuncPnt& point, int32_t, int16_t sourceExactness) const {
  const TAttr* attr = point.GetAttr();
  return attr && attr->Exactness < sourceExactness;
}

// The difference is taken before the view is created, with a missing Wanted read as 0. From a
// wanted 10, a source of 3 leaves 7 for the others.
void TInFunc_CustomAdditive::ReverseSource(TReverseSourceRec& rec) {
  const long double wanted = NumOf(rec.Wanted.get()) - NumOf(rec.SourceValue);
  if (!rec.Wanted) rec.Wanted = std::make_unique<TAtomVal>(TAtomFloat::CreateValue(0), rec.Point->StdType(kIdtNumber));
  SetValFloat(rec.Wanted.get(), wanted);
}

// ---- TInFunc_NumAdditive ----

void TInFunc_NumAdditive::FillDecl(TFuncDecl& decl) const {
  TInFunc_CustomAdditive::FillDecl(decl);
  SetInDeclTexts(*this, decl, "Сложение чисел"_cp, "+", "func_add", "Сложение чисел"_cp);
  AddInParam(decl, "+", "Прибавляемые числа"_cp, {.Multi = true, .CanReverse = true});
  AddInParam(decl, "-", "Вычитаемые числа"_cp, {.Multi = true, .CanReverse = true});
}

// Parameter 1 counts plus and parameter 2 minus, the same signs that ParamSign gives the
// incremental handlers. If the two disagreed, the result would depend on which path ran.
void TInFunc_NumAdditive::Calc_Again(TInExec& rec) { TakeNumber(rec, ReadNumber(rec, 1) - ReadNumber(rec, 2)); }

// Solves result = P1 - P2 for one parameter while the other keeps its current value. For a written
// 10 with P2 = 4, P1 must become 14; for a written 10 with P1 = 15, P2 must become 5.
std::unique_ptr<TCustomVal> TInFunc_NumAdditive::ReverseParam(TReverseParamRec& rec) {
  if (!rec.Modification) RaiseAlgorithmError("реверс без точки модификации"_cp);
  switch (rec.N) {
    case 1: return PointNumber(*rec.Modification, WantedNumber(rec) + ReadNumber(*rec.Modification, 2));
    case 2: return PointNumber(*rec.Modification, ReadNumber(*rec.Modification, 1) - WantedNumber(rec));
    default: RaiseCaseOutOfRange(kNumReverseParamCase);
  }
}

long double TInFunc_NumAdditive::ParamSign(int32_t param, std::string_view caseText) const {
  switch (param) {
    case 1: return 1;
    case 2: return -1;
    default: RaiseCaseOutOfRange(caseText);
  }
}

// ---- TInFunc_NumTotalize ----

void TInFunc_NumTotalize::FillDecl(TFuncDecl& decl) const {
  TInFunc_CustomAdditive::FillDecl(decl);
  SetInDeclTexts(*this, decl, "Тотализация чисел"_cp, "Summ", "func_totalize", "Тотализация чисел"_cp);
  AddInParam(decl, "Totalize", "Тотализируемые числа"_cp,
              {.Multi = true, .CanReverse = true, .Iterative = true, .ReadSources = true});
}

void TInFunc_NumTotalize::Calc_Again(TInExec& rec) { TakeNumber(rec, ReadNumber(rec, 1)); }

std::unique_ptr<TCustomVal> TInFunc_NumTotalize::ReverseParam(TReverseParamRec& rec) {
  if (!rec.Modification) RaiseAlgorithmError("реверс без точки модификации"_cp);
  if (rec.N != 1) RaiseCaseOutOfRange(kNumReverseParamCase);
  return PointNumber(*rec.Modification, WantedNumber(rec));
}

void TInFunc_NumTotalize::BeginIterativeReverse(TIterativeReverseParams& params) {
  if (!params.Modification || !params.Modifier) RaiseAlgorithmError("реверс без точки модификации"_cp);
  // Reads the sources' current sum, against which the first share is measured. The steps then
  // subtract each source's current value from it, so both must describe the same set of sources.
  std::unique_ptr<TCustomVal> total = ReadParam(params);
  auto state = std::make_unique<TNTIterateReverseSafe>();
  state->RemainingTotal = NumOf(total.get());
  state->RemainingWanted = NumOf(params.Modifier->GetNewValue());
  params.State = std::move(state);
  params.Result = std::make_unique<TAtomVal>(TAtomFloat::CreateValue(0), params.Modification->StdType(kIdtNumericRoot));
  // The result starts out empty; a step fills in the share of its own source.
  params.Result->MakeEmpty();
}

// Gives one source its part of what is still wanted, in proportion to its value within what is
// left of the sum. Sources 1, 1, 1 with a written 10 and no decimal places: 10/3 rounds to 3,
// leaving 2 and 7; half of 7 rounds to 4, leaving 1 and 3; the last share is 1 and takes 3. The
// parts add up to 10.
void TInFunc_NumTotalize::IterativeReverseStep(TIterativeReverseParams& params) {
  auto* state = dynamic_cast<TNTIterateReverseSafe*>(params.State.get());
  if (!state) RaiseAlgorithmError("шаг реверса без начала"_cp);
  const long double base = NumOf(params.Current);
  // A remaining sum of 0 gives a share of 0, which avoids the division.
  const long double share = state->RemainingTotal == 0 ? 0 : base / state->RemainingTotal;
  const long double part = RoundToDigits(params.Exactness, share * state->RemainingWanted);
  // The sum loses the source's old value, while the wanted total loses the rounded part.
  // Subtracting the rounded part is what hands the rounding difference on to the following
  // sources; with the unrounded one the parts could miss the total.
  state->RemainingTotal -= base;
  state->RemainingWanted -= part;
  if (!params.Result) params.Result = std::make_unique<TAtomVal>(TAtomFloat::CreateValue(0), params.Modification->StdType(kIdtNumericRoot));
  SetValFloat(params.Result.get(), part);
}

// ---- TInFunc_NumMultiplicative ----

void TInFunc_NumMultiplicative::FillDecl(TFuncDecl& decl) const {
  TInFunc_CustomFullNumber::FillDecl(decl);
  SetInDeclTexts(*this, decl, "Умножение чисел"_cp, "*", "func_mult", "Умножение чисел"_cp);
  AddInParam(decl, "Mul", "Умножаемые числа"_cp, {.Multi = true, .DesignC = true, .CanReverse = true});
}

// Walks the sources itself instead of calling ReadNumber, since this class does not override
// CalcParamValue to multiply. The product has to start at 1, so `any` is needed to tell no
// sources, which give 0, from sources whose product is 1.
void TInFunc_NumMultiplicative::Calc_Again(TInExec& rec) {
  long double product = 1;
  bool any = false;
  std::unique_ptr<TGetParamState> walk = OpenSources(rec, 1);
  while (NextSource(*walk)) {
    product *= NumOf(walk->Value);
    any = true;
  }
  TakeNumber(rec, any ? product : 0);
}

std::unique_ptr<TCustomVal> TInFunc_NumMultiplicative::ReverseParam(TReverseParamRec& rec) {
  if (!rec.Modification) RaiseAlgorithmError("реверс без точки модификации"_cp);
  if (rec.N != 1) RaiseCaseOutOfRange(kNumReverseParamCase);
  return PointNumber(*rec.Modification, WantedNumber(rec));
}

// Divides the wanted product by one source at a time: from 24, a source of 2 leaves 12 and a
// source of 3 then leaves 4. A missing Wanted reads as 0 and stays 0.
void TInFunc_NumMultiplicative::ReverseSource(TReverseSourceRec& rec) {
  const long double source = NumOf(rec.SourceValue);
  const long double wanted = source == 0 ? 0 : NumOf(rec.Wanted.get()) / source;
  if (!rec.Wanted) rec.Wanted = std::make_unique<TAtomVal>(TAtomFloat::CreateValue(0), rec.Point->StdType(kIdtNumber));
  SetValFloat(rec.Wanted.get(), wanted);
}

// ---- TInFunc_NumDivision ----

void TInFunc_NumDivision::FillDecl(TFuncDecl& decl) const {
  TInFunc_CustomFullNumber::FillDecl(decl);
  SetInDeclTexts(*this, decl, "Деление чисел"_cp, "/", "func_div", "");
  AddInParam(decl, "*", "Умножаемые числа"_cp, {.Multi = true, .DesignC = true, .CanReverse = true});
  AddInParam(decl, "/", "Делители"_cp, {.Multi = true, .DesignC = true, .CanReverse = true});
}

// Starts at 1, the neutral factor. A missing source stores 0, and later factors cannot lift it
// again: 4, missing, 5 gives 4, 0, 0. With no source at all this method does not run and the
// parameter reads 0, not 1.
void TInFunc_NumDivision::CalcParamValue(TParamValueRec& rec) {
  if (!rec.ParamValue) rec.ParamValue = std::make_unique<TAtomVal>(TAtomFloat::CreateValue(1), rec.Point->StdType(kIdtNumber));
  SetValFloat(rec.ParamValue.get(), rec.SourceValue ? NumOf(rec.ParamValue.get()) * NumOf(rec.SourceValue) : 0);
}

void TInFunc_NumDivision::Calc_Again(TInExec& rec) {
  // The divisor is read first so that the dividend is read only when there is something to divide.
  // A parameter 2 without sources reads 0 and so gives a result of 0.
  const long double divisor = ReadNumber(rec, 2);
  TakeNumber(rec, std::fabs(divisor) <= kNumDivisionNoise ? 0 : ReadNumber(rec, 1) / divisor);
}

// Solves result = P1 / P2 for one parameter. For a written 3 with a divisor of 4, P1 becomes 12;
// for a written 3 with a dividend of 12, P2 becomes 4.
std::unique_ptr<TCustomVal> TInFunc_NumDivision::ReverseParam(TReverseParamRec& rec) {
  if (!rec.Modification) RaiseAlgorithmError("реверс без точки модификации"_cp);
  TFuncPnt& point = *rec.Modification;
  switch (rec.N) {
    case 1: {
      const long double divisor = ReadNumber(point, 2);
      // With a divisor of 0 the result is 0 whatever parameter 1 holds, so no dividend could
      // produce the written value.
      if (divisor == 0) RaiseReverseThroughZero(point);
      return PointNumber(point, WantedNumber(rec) * divisor);
    }
    case 2: {
      const long double wanted = WantedNumber(rec);
      // The new divisor is found by dividing by the written value, so a written 0 has no answer.
      if (wanted == 0) RaiseReverseThroughZero(point);
      return PointNumber(point, ReadNumber(point, 1) / wanted);
    }
    default: RaiseCaseOutOfRange(kNumReverseParamCase);
  }
}

// The same step serves both parameters, because each of them is a product of its sources. The
// division between the two has already been handled by ReverseParam.
void TInFunc_NumDivision::ReverseSource(TReverseSourceRec& rec) {
  const long double source = NumOf(rec.SourceValue);
  const long double wanted = source == 0 ? 0 : NumOf(rec.Wanted.get()) / source;
  if (!rec.Wanted) rec.Wanted = std::make_unique<TAtomVal>(TAtomFloat::CreateValue(0), rec.Point->StdType(kIdtNumber));
  SetValFloat(rec.Wanted.get(), wanted);
}

// ---- TInFunc_CustomIntDivision ----

void TInFunc_CustomIntDivision::Calc_Again(TInExec& rec) {
  const long double a = RoundToDigits(0, ReadNumber(rec, 1));
  const long double b = RoundToDigits(0, ReadNumber(rec, 2));
  TakeNumber(rec, b == 0 ? 0 : Combine(a, b));
}

// Differs from the base class, which answers the attribute's own value type: the operands are
// plain numbers whatever numeric type the attribute has.
TType* TInFunc_CustomIntDivision::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n < 1 || n > DeclaredParams()) RaiseCaseOutOfRange(kNumParamCase);
  return point.StdType(kIdtNumber);
}

// The order of the two AddInParam calls gives the numbers by which Calc_Again reads them, A as 1
// and B as 2. `multi` tells whether an operand may have several sources; Div passes false and Mod
// passes true.
void TInFunc_CustomIntDivision::FillIntDivisionDecl(TFuncDecl& decl, std::string_view caption,
                                                    std::string_view shortName, bool multi) const {
  TInFunc_CustomFullNumber::FillDecl(decl);
  SetInDeclTexts(*this, decl, caption, shortName, "func_div", caption);
  AddInParam(decl, "A", "Делимое"_cp, {.Multi = multi, .DesignC = true});
  AddInParam(decl, "B", "Делитель"_cp, {.Multi = multi, .DesignC = true});
}

void TInFunc_Div::FillDecl(TFuncDecl& decl) const {
  FillIntDivisionDecl(decl, "A Div B (Целочисленное деления)"_cp, "Div", false);
}

// Cuts toward zero, so -7 and 2 give -3 and not -4.
long double TInFunc_Div::Combine(long double a, long double b) const { return std::trunc(a / b); }

void TInFunc_Mod::FillDecl(TFuncDecl& decl) const {
  FillIntDivisionDecl(decl, "A Mod B (Остаток от целочисленного деление)"_cp, "Mod", true);
}

// fmod cuts the quotient toward zero as well, so it fits Div: for -7 and 2 the remainder is -1,
// and -3 * 2 - 1 gives back -7.
long double TInFunc_Mod::Combine(long double a, long double b) const { return std::fmod(a, b); }

// ---- TInFunc_NotSmalle ----

namespace {

enum class TNotSmalleKind { Number, Date, Time, Event, Other };

// The first match decides how values are read, compared and written. Other is refused by both
// Calc_Again and ReverseParam.
TNotSmalleKind NotSmalleKindOf(const TFuncPnt& point) {
  if (NumTypeIs(point, point.GetValueType(), kIdtNumericRoot)) return TNotSmalleKind::Number;
  if (NumTypeIs(point, point.GetValueType(), kIdtDate)) return TNotSmalleKind::Date;
  if (NumTypeIs(point, point.GetAType(), kIdtTime)) return TNotSmalleKind::Time;
  if (NumTypeIs(point, point.GetValueType(), kIdtEvent)) return TNotSmalleKind::Event;
  return TNotSmalleKind::Other;
}

// A value view of the point's attribute type holding the whole number of the kind (day, second of the
// day or event second).
std::unique_ptr<TCustomVal> NotSmalleValue(const TFuncPnt& point, TNotSmalleKind kind, long double value) {
  std::unique_ptr<TAtomVal> view = TAtomIncomingFunc::NewAtomPointValue(point);
  switch (kind) {
    case TNotSmalleKind::Number: SetValFloat(view.get(), value); break;
    case TNotSmalleKind::Date: SetValDate(view.get(), static_cast<int32_t>(std::trunc(value))); break;
    case TNotSmalleKind::Time: SetValTime(view.get(), static_cast<int32_t>(std::trunc(value))); break;
    default: RaiseAlgorithmError(kNotSmalleReverseSource);
  }
  return view;
}

// No view, no atom or an atom without data (a number 0 is a value here).
bool NotSmalleMissing(const TCustomVal* view) {
  if (!view) return true;
  const auto* atom = dynamic_cast<const TAtomVal*>(view);
  return atom ? !atom->GetValue() || atom->GetValue()->IsEmpty() : view->IsEmpty();
}

// The whole number a date or time view holds; false for no value.
bool NotSmalleWhole(const TCustomVal* view, TNotSmalleKind kind, long double& out) {
  if (NotSmalleMissing(view)) return false;
  out = kind == TNotSmalleKind::Date ? GetValDate(view, 0) : GetValTime(view, 0);
  return true;
}

}  // namespace

void TInFunc_NotSmalle::FillDecl(TFuncDecl& decl) const {
  TInFunc_CustomFullNumber::FillDecl(decl);
  const std::string_view caption = "Не меньше, чем другое значение."_cp;
  SetInDeclTexts(*this, decl, caption, caption, "up",
                 "Result := Max(Result, Source + Delta). Удобно применять для получения функциональности "
                 "интервалов. Есть возможность реверса в Source значение."_cp);
  // Replaces the value type set by the base FillDecl, so it has to come after that call.
  AsInFuncDecl(decl).ValueType = kIdtNumericRoot;
  AddInParam(decl, "Другое значение"_cp, "", {.DesignA = true, .DesignC = true, .CanReverse = true});
  AddInParam(decl, "Дельта"_cp, "по умолчанию = 0"_cp, {.DesignA = true, .DesignC = true});
}

TType* TInFunc_NotSmalle::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1: return point.GetValueType();
    case 2: return point.StdType(kIdtNumericRoot);
    default: RaiseCaseOutOfRange(kNumParamCase);
  }
}

bool TInFunc_NotSmalle::IsApplicableTo(const TFuncPnt& point) const {
  const TType* type = point.GetValueType();
  for (int32_t idt : {kIdtDate, kIdtTime, kIdtEvent, kIdtNumericRoot})
    if (NumTypeIs(point, type, idt)) return true;
  return NumTypeIs(point, type, kIdtEnumerations) && !NumTypeIs(point, type, kIdtLogic);
}

// The old result is itself an operand, so a falling source does not pull the attribute down. With
// a delta of 4, a source of 3 raises an old 5 to 7; if the source then drops to 1, the bound is 5
// and the 7 stays.
void TInFunc_NotSmalle::Calc_Again(TInExec& rec) {
  std::unique_ptr<TCustomVal> source = ReadParam(rec, 1);
  TSingleModifier& single = Single(rec);
  // An empty source ends the calculation before the delta and the old value are looked at, so the
  // attribute is cleared even if it held a larger value.
  if (NotSmalleMissing(source.get())) {
    single.SetNewValue(nullptr);
    return;
  }
  const long double delta = ReadNumber(rec, 2);
  const TCustomVal* old = single.GetOldValue();
  const bool hasOld = !NotSmalleMissing(old);
  switch (const TNotSmalleKind kind = NotSmalleKindOf(rec)) {
    case TNotSmalleKind::Number: {
      const long double bound = NumOf(source.get()) + delta;
      TakeNumber(rec, std::fmax(NumOf(old), bound));
      return;
    }
    case TNotSmalleKind::Date:
    case TNotSmalleKind::Time: {
      long double s = 0, o = 0;
      NotSmalleWhole(source.get(), kind, s);
      const long double bound = s + delta;
      // Without an old value there is nothing to compare with, and the bound is taken as it is
      // instead of being measured against day or second 0.
      const long double result = NotSmalleWhole(old, kind, o) ? std::fmax(o, bound) : bound;
      single.SetNewValue(NotSmalleValue(rec, kind, result));
      return;
    }
    case TNotSmalleKind::Event: {
      // The delta is cut to whole seconds before the addition, so the sum and the comparison stay
      // in 64-bit integers. A delta of 1.9 adds 1.
      const int64_t bound = static_cast<int64_t>(std::trunc(delta)) + GetValEvent(source.get(), 0);
      const int64_t o = GetValEvent(old, 0);
      single.SetNewValue(NewPointEvent(rec, hasOld && o > bound ? o : bound));
      return;
    }
    default: RaiseKxError(kNotSmalleTypeRefused);
  }
}

// Finds the largest source that still satisfies source + delta <= written value, and lowers the
// current source only if it exceeds that. For a written 10 and a delta of 3 the limit is 7: a
// source of 5 stays 5, a source of 9 becomes 7, and a missing source takes the 7 itself.
std::unique_ptr<TCustomVal> TInFunc_NotSmalle::ReverseParam(TReverseParamRec& rec) {
  if (!rec.Modification || !rec.Modifier) RaiseAlgorithmError("реверс без точки модификации"_cp);
  if (rec.N != 1) RaiseCaseOutOfRange(kNumReverseParamCase);
  TFuncPnt& point = *rec.Modification;
  const TNotSmalleKind kind = NotSmalleKindOf(point);
  // Refused before anything is read, so the default branch of the switch below is reached by
  // events alone.
  if (kind == TNotSmalleKind::Other) RaiseKxError(kNotSmalleReverseTypeRefused);
  const TCustomVal* wanted = rec.Modifier->GetNewValue();
  std::unique_ptr<TCustomVal> source = ReadParam(point, 1);
  const long double delta = ReadNumber(point, 2);
  const bool hasSource = !NotSmalleMissing(source.get());
  // The source may stay as it is while it does not exceed the wanted value less the delta.
  switch (kind) {
    case TNotSmalleKind::Number: {
      const long double most = NumOf(wanted) - delta;
      return NotSmalleValue(point, kind, hasSource ? std::fmin(most, NumOf(source.get())) : most);
    }
    case TNotSmalleKind::Date:
    case TNotSmalleKind::Time: {
      long double w = 0, s = 0;
      NotSmalleWhole(wanted, kind, w);
      const long double most = w - delta;
      return NotSmalleValue(point, kind, NotSmalleWhole(source.get(), kind, s) ? std::fmin(most, s) : most);
    }
    default: {
      // The delta is truncated as in Calc_Again, so the limit found here plus the same delta gives
      // back exactly the written second.
      const int64_t most = GetValEvent(wanted, 0) - static_cast<int64_t>(std::trunc(delta));
      const int64_t s = GetValEvent(source.get(), 0);
      return NewPointEvent(point, hasSource && s < most ? s : most);
    }
  }
}

void TInFunc_NotSmalle::ReverseSource(TReverseSourceRec&) { RaiseCaseOutOfRange(kNotSmalleReverseSource); }

}  // namespace kx
