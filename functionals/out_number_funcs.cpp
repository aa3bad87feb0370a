/*
 * Computes number and text members from a stored value and spreads a sum over a series of rows.
 * The simple members share a base Compute or helper that reads the stored value, applies a step,
 * Test or Transform, and wraps the answer in the member's result type. The step members also write
 * back, with the step reversed. The distribution keeps running totals in a state object:
 * BeginIteration must create it before IterationStep is called, and each step depends on what
 * earlier steps took away.
 */
#include "functionals/out_number_funcs.h"

#include <cmath>

#include "engine/struct_val.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "foundation/string_tools.h"
#include "functionals/out_equal_funcs.h"
#include "functionals/out_member_tools.h"
#include "objmodel/func_manager.h"
#include "values/decimal.h"
#include "objmodel/types.h"

namespace kx {

namespace {

constexpr uint8_t kNumberSingleMask = kKindEveryAttr | kKindSingle | kKindAtomic;  // 168
// A rest of the sum this small is rounding noise of the 80-bit arithmetic, not money.
constexpr long double kDistributionNoise = 1e-11L;

// Run it after the base FillDecl: TOutFunc_CustomNumber clears the captions and sets the class to
// null, and this fills them again. It sets nothing numeric, so the string members use it too.
void FillNumberMemberDecl(const TOutgoingFunc& member, TFuncDecl& decl, std::string_view caption,
                          std::string_view description, std::string_view shortName) {
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.FuncClass = &member.ClassType();
  SetOutMemberCaptions(d, caption, description, shortName);
}

// The write back of the step members: a deep copy of the new value with the step undone.
void WriteStepUndone(TOutReverseExec& exec, long double undo) {
  auto* modifier = dynamic_cast<TSingleModifier*>(exec.GetModifier());
  if (!modifier) RaiseAlgorithmError(kNotSingleModifier);
  auto* impulse = dynamic_cast<TSingleReverseImpulse*>(exec.Impulse);
  if (!impulse) RaiseIfElseError("SI is ...");
  // The change is made on a deep copy, so the value held by the impulse stays as the writer gave
  // it.
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(impulse->Value, true);
  const TAtomFloat* number = AtomOfView<TAtomFloat>(copy.get());
  // An empty number skips the arithmetic and is passed on empty, so it does not turn into a bare
  // step such as -1.
  if (number && !number->IsEmpty()) WritableAtomOfView<TAtomFloat>(copy.get()).SetValue(number->GetValue() + undo);
  modifier->SetNewValue(std::move(copy));
}

std::unique_ptr<TOutResult> StoredNumberPlus(const TOutgoingFunc& func, const TOutComputeRec& request, long double step) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  // With no stored view the number counts as 0, so the +1 member answers 1 and the -1 member
  // answers -1.
  return OwnedResult(NewNumberResultValue(func, *request.Point, ParamNumber(request.StoredValue) + step));
}

void SetNumericParamType(TTypeAndKind& pair) {
  pair.TypeNumber = kIdtNumericRoot;
  pair.Kind = kNumberSingleMask;
}

}  // namespace

// ---- bases ----

void TOutFunc_CustomNumber::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.KindMask = kNumberSingleMask;
  // Captions and class are left blank for the concrete member, which must fill them after this
  // call.
  d.Caption.clear();
  d.Description.clear();
  d.FuncClass = nullptr;
  d.SourceType = 15;
}

// Derived members supply only Test. No stored view is tested as 0, so "equal to zero" is true when
// nothing is stored.
std::unique_ptr<TOutResult> TOutFunc_CustomNumberCompareWithZero::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  return OwnedResult(NewResultLogic(*this, *request.Point, Test(ParamNumber(request.StoredValue))));
}

bool TOutFunc_CustomNumberCompareWithZero::Test(long double) const { RaiseAbstract("Test"); }

void TOutFunc_StrToStrCustom::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.FuncClass = &ClassType();
  d.SourceType = 10;
  d.SkipsOldValue = 1;
}

std::unique_ptr<TOutResult> TOutFunc_StrToStrCustom::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  // The empty string is the fallback for a missing text, and it goes through Transform like any
  // other.
  const std::string text = GetValString(request.StoredValue, std::string());
  return OwnedResult(NewAtomResultValue(*this, *request.Point, TAtomString::CreateValue(Transform(text))));
}

std::string TOutFunc_StrToStrCustom::Transform(std::string_view) const { RaiseAbstract("Transform"); }

// ---- 10, 12, 13 ----

void TOutFunc_NumberEqualZero::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomNumberCompareWithZero::FillDecl(decl);
  const std::string_view caption = "Равно ли число нулю?"_cp;
  FillNumberMemberDecl(*this, decl, caption, caption, "=0?");
}

// True when x is neither below nor above zero; NaN fails both comparisons and so gives true as
// well.
bool TOutFunc_NumberEqualZero::Test(long double x) const { return !(x < 0) && !(x > 0); }

void TOutFunc_NumberInc::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomNumber::FillDecl(decl);
  FillNumberMemberDecl(*this, decl, "+1", "+1", "+1");
  // Declares that a write back is accepted; ReverseExec below does the work.
  OutMemberDecl(decl).AcceptsReverse = 1;
}

std::unique_ptr<TOutResult> TOutFunc_NumberInc::Compute(TOutComputeRec& request) {
  return StoredNumberPlus(*this, request, 1);
}

// The stored number is one less than the one shown, so writing 8 to this member stores 7.
void TOutFunc_NumberInc::ReverseExec(TOutReverseExec& exec) { WriteStepUndone(exec, -1); }

void TOutFunc_NumberDec::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomNumber::FillDecl(decl);
  FillNumberMemberDecl(*this, decl, "-1", "-1", "-1");
  OutMemberDecl(decl).AcceptsReverse = 1;
}

std::unique_ptr<TOutResult> TOutFunc_NumberDec::Compute(TOutComputeRec& request) {
  return StoredNumberPlus(*this, request, -1);
}

// The opposite step: writing 8 to this member stores 9.
void TOutFunc_NumberDec::ReverseExec(TOutReverseExec& exec) { WriteStepUndone(exec, 1); }

// ---- 76, 77 ----

void TOutFunc_StrUpperCase::FillDecl(TFuncDecl& decl) const {
  TOutFunc_StrToStrCustom::FillDecl(decl);
  FillNumberMemberDecl(*this, decl, "Верхний регистр (аБв->АБВ)"_cp, "Преобразует все символы в верхний регистр."_cp,
                       "UpperCase");
}

std::string TOutFunc_StrUpperCase::Transform(std::string_view text) const { return UpperText(text); }

void TOutFunc_StrLowerCase::FillDecl(TFuncDecl& decl) const {
  TOutFunc_StrToStrCustom::FillDecl(decl);
  FillNumberMemberDecl(*this, decl, "Нижний регистр (аБв->абв)"_cp,
                       "Преобразует все символы строки в нижний регистр."_cp, "LowerCase");
}

std::string TOutFunc_StrLowerCase::Transform(std::string_view text) const { return LowerText(text); }

// ---- 9 ----

void TOutFunc_NumDistribution::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomEventSource::FillDecl(decl);
  const std::string_view caption = "распределение"_cp;
  FillNumberMemberDecl(*this, decl, caption, caption, caption);
  // The inherited FillDecl is not that of the number members, so the source type and kind mask
  // they get from TOutFunc_CustomNumber are set here by hand.
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.SourceType = 15;
  d.KindMask = kNumberSingleMask;
  d.IteratesInMemory = 1;
  d.NearParamMode = 2;
  d.NearParamCaption = "База распределяемой суммы"_cp;
  d.FarParamMode = 2;
  d.FarParamCaption = "База итогового значения"_cp;
}

void TOutFunc_NumDistribution::GetFirstNearParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  SetNumericParamType(pair);
}

void TOutFunc_NumDistribution::GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  SetNumericParamType(pair);
}

// The view starts with an empty number; IterationStep writes each share into it.
std::unique_ptr<TCustomVal> TOutFunc_NumDistribution::NewResultValue(const TFuncPnt& point) const {
  return NewAtomResultValue(*this, point, std::make_unique<TAtomFloat>());
}

// Near gives the total of the weights. The sum to spread comes from Base when there is one,
// otherwise from the source value.
void TOutFunc_NumDistribution::BeginIteration(TMemIterateParams& params) {
  if (!params.Point) RaiseKxError(kOutInvalidCall);
  auto state = std::make_unique<TNumDistributionSafe>();
  state->BaseLeft = GetRefValFloat(params.Near.get(), 0);
  state->SumLeft = params.Base ? GetRefValFloat(params.Base.get(), 0) : ParamNumber(params.SourceValue.get());
  state->Negative = state->SumLeft < 0;
  // Shares are worked out on the size of the sum and the sign is put back at the end of each step.
  // This lets the step treat a remainder below zero as a share rounded too high.
  if (state->Negative) state->SumLeft = -state->SumLeft;
  params.SetResult(NewResultValue(*params.Point));
  params.SetState(std::move(state));
}

bool TOutFunc_NumDistribution::IterationStep(TMemIterateParams& params) {
  auto* state = dynamic_cast<TNumDistributionSafe*>(params.State.get());
  if (!state) RaiseIfElseError("State is TNumDistributionSafe");
  const long double weight = GetRefValFloat(params.Current.get(), 0);
  const int digits = params.Exactness;
  // The share is taken from what is left, so rounding differences carry into later rows. With sum
  // 100, base 7, two digits and weights 2, 2, 3 the shares are 28.57, 28.57 and 42.86, exactly
  // 100. A row whose weight equals the base left receives the whole remainder before rounding.
  const long double share = state->BaseLeft != 0 ? weight / state->BaseLeft * state->SumLeft : 0;
  long double rounded = RoundToDigits(digits, share);
  // A base of 0, or one used up, hands out nothing more: taking the weight from it would turn the
  // following shares negative and far beyond the sum.
  if (state->BaseLeft != 0) state->BaseLeft -= weight;
  state->SumLeft -= rounded;
  // Runs before the sign test, so that a tiny negative rest does not cost this row a unit of its
  // last digit.
  if (std::fabs(state->SumLeft) < kDistributionNoise) state->SumLeft = 0;
  if (state->SumLeft < 0) {
    // Rounding up took more than was left, so one unit of the last digit is given back. With two
    // digits and 0.008 left, the share rounds to 0.01, the rest becomes -0.002, and the row gets
    // 0.01 - 0.01 = 0 with nothing left over.
    rounded -= std::pow(10.0L, static_cast<long double>(-digits));
    state->SumLeft = 0;
  }
  // BeginIteration made a result view, but it may be gone by the time of this step, so a new one
  // is created when the point is known.
  if (!params.Result && params.Point) params.SetResult(NewResultValue(*params.Point));
  SetValFloat(params.Result.get(), state->Negative ? -rounded : rounded);
  return true;
}

}  // namespace kx
