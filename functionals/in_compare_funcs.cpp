/*
 * Calculates the incoming functionals that compare values or choose among them. A calculation
 * reads its sources with ReadParam or an OpenSources walk and leaves its answer in the single
 * modifier of the execution record, where a null new value clears. Parameter numbers start at 1
 * and follow the order of the AddInParam calls, so FillDecl, GetParamType and the numbers used in
 * the reads have to change together. Minimum and maximum share one base: its impulse handlers
 * settle a change from the old result when they can and otherwise fall back to CalcMinMax, asking
 * the derived class through Beats which value wins.
 */
#include "functionals/in_compare_funcs.h"

#include <cmath>
#include <string>

#include "engine/transact_error.h"
#include "foundation/errors.h"
#include "functionals/in_decl_tools.h"
#include "objmodel/types.h"

namespace kx {

namespace {

constexpr std::string_view kCompareParamCase = "Param";

// Raises when the record has no single modifier, so callers use the reference without a test. Most
// of them call this before reading a source, so the error comes before any source is computed.
TSingleModifier& CompareSingle(TInExec& rec) {
  TSingleModifier* single = rec.GetSingleModifier();
  if (!single) RaiseAlgorithmError("функционал выбора без модификатора значения"_cp);
  return *single;
}

// Callers treat both accepted modes alike and recalculate from the parameters; the check only
// keeps other codes out.
void CheckCompareMode(uint8_t mode) {
  if (mode != kCalcByImpulse && mode != kCalcFull) RaiseCaseOutOfRange("mode");
}

// No view, or a view that holds no atom.
bool CompareMissing(const TCustomVal* view) { return !view || !AtomOfView<TAtomValue>(view); }

// A copy of the view with its value taken away (same kind, no value).
std::unique_ptr<TCustomVal> EmptiedCopy(const TCustomVal& view) {
  // The emptying is done on a clone because the view still serves as the other operand or as the
  // old value.
  std::unique_ptr<TCustomVal> copy = view.Clone(true);
  copy->MakeEmpty();
  return copy;
}

const TAtomVal& AtomViewOf(const TCustomVal& view) {
  const auto* atom = dynamic_cast<const TAtomVal*>(&view);
  if (!atom) RaiseInvalidCast();
  return *atom;
}

// n rounded to the nearest whole number, halves to the even neighbour.
long double RoundHalfToEven(long double n) {
  // 2.5 has below 2 and fraction 0.5, and 2 is even, so the answer is 2; 3.5 has below 3 and gives
  // 4. A NaN fails both fraction tests and comes out as NaN, which the caller has to sort out.
  const long double below = std::floor(n);
  const long double fraction = n - below;
  if (fraction > 0.5L) return below + 1;
  if (fraction < 0.5L) return below;
  return std::fmod(below, 2.0L) == 0 ? below : below + 1;
}

}  // namespace

// ---- TInFunc_AnyComparison ----

void TInFunc_AnyComparison::FillDecl(TFuncDecl& decl) const {
  // The base fills the declaration first, so that the settings made afterwards are the ones that
  // stay.
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(*this, decl, "Сравнение (A операция B)"_cp, "cmp", "func_compare", "Сравнение"_cp);
  TInFuncDecl& in = AsInFuncDecl(decl);
  in.ValueType = kIdtLogic;
  in.KindMask = 168;
  AddInParam(decl, "A", "", {.DesignC = true});
  AddInParam(decl, "B", "", {.DesignC = true});
  AddInParam(decl, "операция"_cp, "", {.DesignC = true});
}

TType* TInFunc_AnyComparison::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2: return point.GetTypesRoot();
    case 3: return point.GetOperationType();
    default: RaiseCaseOutOfRange(kCompareParamCase);
  }
}

// A ParamValue that is already set means an earlier source has delivered. The test stands before
// the base call, so the second source is refused before it is taken.
void TInFunc_AnyComparison::CalcParamValue(TParamValueRec& rec) {
  if (rec.ParamValue) RaiseKxError(kComparisonSecondSource);
  TAtomIncomingFunc::CalcParamValue(rec);
}

void TInFunc_AnyComparison::CalcResult(TInExec& rec, uint8_t mode) {
  CheckCompareMode(mode);
  TSingleModifier& single = CompareSingle(rec);
  std::unique_ptr<TCustomVal> a = ReadParam(rec, 1);
  std::unique_ptr<TCustomVal> b = ReadParam(rec, 2);
  std::unique_ptr<TCustomVal> op = ReadParam(rec, 3);
  const bool noA = CompareMissing(a.get()), noB = CompareMissing(b.get());
  if (CompareMissing(op.get()) || (noA && noB)) {
    single.SetNewValue(nullptr);
    return;
  }
  // Both missing was handled above, so at most one of these two lines runs and the operand it
  // copies is present. With A missing and B = 5, A becomes an empty value of B's kind, which
  // compares as 0, so "A less than B" is true.
  if (noA) a = EmptiedCopy(*b);
  if (noB) b = EmptiedCopy(*a);
  // The translation to coEqual has to precede the loNOT test: the transfer code lies below that
  // bound and would otherwise give false even for equal values.
  uint8_t code = GetValOperation(op.get(), 0);
  if (code == doTransfer) code = coEqual;
  bool result = false;
  if (code > loNOT)
    result = TAtomValue::CompareWithOperation(AtomOfView<TAtomValue>(a.get()), static_cast<TOperation>(code),
                                              AtomOfView<TAtomValue>(b.get()));
  single.SetNewValue(NewPointLogic(rec, result));
}

// ---- TInFunc_Case ----

void TInFunc_Case::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  // The short name begins with the Cyrillic capital Es; the rest is Latin.
  SetInDeclTexts(*this, decl, "Выбор по числу (Case)"_cp, "\u0421ase"_cp, "func_case",
                 "Выбор значения из нескольких источников по номеру источника. Номер источника задается первым "
                 "параметром."_cp);
  TInFuncDecl& in = AsInFuncDecl(decl);
  in.ValueType = kIdtAtomic;
  in.KindMask = 172;
  AddInParam(decl, "Номер активного источника"_cp, "", {.DesignC = true});
  // Source k becomes parameter k + 1, because parameter 1 is the number: sources 1 to 70 are
  // parameters 2 to 71. GetParamType and CalcResult rely on this shift.
  for (int32_t k = 1; k <= kCaseSourceCount; ++k)
    AddInParam(decl, std::string("Источник № "_cp) + std::to_string(k), "", {.DesignC = true});
}

TType* TInFunc_Case::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == 1) return point.GetNumericRoot();
  if (n < 1 || n > kCaseSourceCount + 1) RaiseCaseOutOfRange(kCompareParamCase);
  return point.GetValueType();
}

void TInFunc_Case::CalcResult(TInExec& rec, uint8_t mode) {
  CheckCompareMode(mode);
  TSingleModifier& single = CompareSingle(rec);
  std::unique_ptr<TCustomVal> number = ReadParam(rec, 1);
  const long double n = GetValFloat(number.get(), 0);
  // Tested before rounding, so only an exact 0 keeps an emptied copy of the old value. 0.3 passes
  // on, rounds to 0 and is cleared by the range test.
  if (n == 0) {
    const TCustomVal* old = single.GetOldValue();
    single.SetNewValue(old ? EmptiedCopy(*old) : nullptr);
    return;
  }
  const long double k = RoundHalfToEven(n);
  // A NaN fails both tests and clears as well.
  if (!(k >= 1 && k <= kCaseSourceCount)) {
    single.SetNewValue(nullptr);
    return;
  }
  // Only the chosen source is read. n = 2.5 rounds to 2 and reads parameter 3; n = 70.6 rounds to
  // 71 and has already been cleared. The range test is also what makes the cast valid, since
  // converting a NaN or a number too large for int32_t is undefined.
  single.SetNewValue(ReadParam(rec, static_cast<int32_t>(k) + 1));
}

// ---- TInFunc_OdnoIliDrugoe ----

void TInFunc_OdnoIliDrugoe::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  const std::string_view caption = "Выбор по логике (Одно или другое)"_cp;
  SetInDeclTexts(*this, decl, caption, "Или"_cp, "func_case", caption);
  TInFuncDecl& in = AsInFuncDecl(decl);
  in.ValueType = kIdtTypesRoot;
  in.KindMask = 168;
  // Both branches are declared with CanReverse and the condition is not, in line with
  // ReverseParam, which tests only for parameters 1 and 2.
  AddInParam(decl, "Значение, если ДА"_cp, "если ДА"_cp, {.DesignA = true, .DesignC = true, .CanReverse = true});
  AddInParam(decl, "Значение, если НЕТ"_cp, "если НЕТ"_cp, {.DesignA = true, .DesignC = true, .CanReverse = true});
  AddInParam(decl, "Условие"_cp, "Да - брать первое значение, Нет - второе"_cp, {.DesignA = true, .DesignC = true});
}

TType* TInFunc_OdnoIliDrugoe::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2: return point.GetValueType();
    case 3: return point.GetLogicType();
    default: RaiseCaseOutOfRange(kCompareParamCase);
  }
}

void TInFunc_OdnoIliDrugoe::CalcResult(TInExec& rec, uint8_t mode) {
  CheckCompareMode(mode);
  TSingleModifier& single = CompareSingle(rec);
  // The condition is read first so that only the selected branch is read at all.
  std::unique_ptr<TCustomVal> condition = ReadParam(rec, 3);
  single.SetNewValue(ReadParam(rec, GetValLogic(condition.get(), false) ? 1 : 2));
}

std::unique_ptr<TCustomVal> TInFunc_OdnoIliDrugoe::ReverseParam(TReverseParamRec& rec) {
  if (!rec.Modification || !rec.Modifier) RaiseAlgorithmError("реверс без точки модификации"_cp);
  TFuncPnt& point = *rec.Modification;
  // The condition is read anew with the same fallback, false, as in CalcResult, so a write is
  // judged by the same rule that selects the branch for reading.
  std::unique_ptr<TCustomVal> condition = ReadParam(point, 3);
  const bool yes = GetValLogic(condition.get(), false);
  if ((yes && rec.N == 2) || (!yes && rec.N == 1))
    throw ETransactError(std::string(kBranchNotSelected), PointObjectAddress(point), point.GetAttr(), point.GetElem(),
                         false);
  // A copy goes to the branch; the modifier keeps its own new value.
  return TCustomVal::Clone(rec.Modifier->GetNewValue(), true);
}

// ---- minimum and maximum ----

bool TInFunc_AtomMinMaxBase::Counts(const TCustomVal* view) const {
  if (!view) return false;
  const TAtomValue* atom = AtomOfView<TAtomValue>(view);
  if (!atom || atom->IsEmpty()) return false;
  // Zero is an ordinary value for a number and may be the minimum; only on a temporal attribute
  // does it count as no value.
  return !IsTemporal || !atom->IsZero();
}

void TInFunc_AtomMinMaxBase::CalcMinMax(TInExec& rec) {
  std::unique_ptr<TCustomVal> result;
  std::unique_ptr<TGetParamState> walk = OpenSources(rec, GetMainParamIndex());
  while (NextSource(*walk)) {
    const TCustomVal* value = walk->Value;
    std::unique_ptr<TCustomVal> standIn;
    // Declared outside the test below so that it lives as long as value points to it. Off temporal
    // attributes a source without a value takes part as an empty value, which compares as zero:
    // the minimum of 5, missing and 7 is that empty value, the maximum is 7.
    if (!value) {
      if (IsTemporal) continue;
      standIn = NewPointValue(rec);
      value = standIn.get();
    }
    // The first value is taken without asking Counts. On a temporal attribute an empty or zero
    // moment taken here stays only if no later source counts.
    if (!result) {
      result = value->Clone(true);
      continue;
    }
    if (IsTemporal && !Counts(value)) continue;
    // An empty or zero moment that came first gives way to the first real one.
    if ((IsTemporal && !Counts(result.get())) || Beats(AtomViewOf(*value), AtomViewOf(*result), false))
      result = value->Clone(true);
  }
  // With no sources, or with all of them skipped, the result is a fresh value of the attribute's
  // type and not null.
  CompareSingle(rec).SetNewValue(result ? std::move(result) : NewPointValue(rec));
}

void TInFunc_AtomMinMaxBase::Calc_Direct(TInExec& rec) {
  TSingleModifier& single = CompareSingle(rec);
  // Impulse data of another class leaves value null; Counts then fails and the full walk decides.
  auto* data = dynamic_cast<TDirectIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
  const TCustomVal* value = data ? TValRef::GetVal(data->Third.get()) : nullptr;
  const TCustomVal* old = single.GetOldValue();
  // Only a strict win can be settled from the old result. With minimum 3, a source changing from 8
  // to 2 gives 2 at once. A source changing from 3 to 4 may have been the only one holding 3, so
  // all sources are walked again.
  if (Counts(value) && Counts(old) && Beats(AtomViewOf(*value), AtomViewOf(*old), false)) {
    single.SetNewValue(value->Clone(true));
    return;
  }
  CalcMinMax(rec);
}

void TInFunc_AtomMinMaxBase::Calc_URData(TInExec& rec) {
  TSingleModifier& single = CompareSingle(rec);
  auto* data = dynamic_cast<TURDataIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
  if (!data) RaiseIfElseError("Data is ...");
  const TCustomVal* value = TValRef::GetVal(data->First());
  const TCustomVal* old = single.GetOldValue();
  switch (data->EventCode) {
    case wpReset:
      // An arriving value cannot make the old extreme invalid, so a winning one is stored
      // directly. The flag true lets the maximum settle a tie here as well; the minimum ignores it
      // and walks the sources.
      if (Counts(value) && Counts(old) && Beats(AtomViewOf(*value), AtomViewOf(*old), true))
        single.SetNewValue(value->Clone(true));
      else
        CalcMinMax(rec);
      return;
    case wpUnset:
      // Compare answers 1 for equal. A leaving value equal to the old extreme may have been its
      // only holder, so the sources are walked again; with minimum 3, a leaving 8 keeps a copy of
      // 3.
      if (Counts(value) && Counts(old) && AtomViewOf(*old).Compare(AtomViewOf(*value)) == 1)
        CalcMinMax(rec);
      else
        single.SetNewValue(TCustomVal::Clone(old, true));
      return;
    default: RaiseCaseOutOfRange("D.Phase");
  }
}

// Only the texts are set here; the rest of the declaration is left to the base.
void TInFunc_AtomMinimum::FillDecl(TFuncDecl& decl) const {
  TInFunc_AtomMinMaxBase::FillDecl(decl);
  SetInDeclTexts(*this, decl, "Минимум"_cp, "min", "view:::::tree_minus", "Минимум"_cp);
}

bool TInFunc_AtomMinimum::Beats(const TAtomVal& candidate, const TAtomVal& current, bool) const {
  // Compare answers 2 when current is the greater one: current 7 against candidate 3 gives 2 and 3
  // wins. A tie never wins, whatever the flag.
  return current.Compare(candidate) == 2;
}

void TInFunc_AtomMaximum::FillDecl(TFuncDecl& decl) const {
  TInFunc_AtomMinMaxBase::FillDecl(decl);
  SetInDeclTexts(*this, decl, "Максимум"_cp, "Max", "view:::::tree_plus", "Максимум"_cp);
}

bool TInFunc_AtomMaximum::Beats(const TAtomVal& candidate, const TAtomVal& current, bool orEqual) const {
  // Compare answers 0 when current is the smaller one: current 3 against candidate 7 gives 0 and 7
  // wins. Current 7 against candidate 7 gives 1 and wins only with orEqual.
  const uint8_t answer = current.Compare(candidate);
  return answer == 0 || (orEqual && answer == 1);
}

// ---- TInFunc_ListMaxValue ----

void TInFunc_ListMaxValue::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  const std::string_view caption = "Взятие значения при максимальном ключе"_cp;
  SetInDeclTexts(*this, decl, caption, caption, "", caption);
  TInFuncDecl& in = AsInFuncDecl(decl);
  in.ValueType = kIdtTypesRoot;
  in.KindMask = 172;
  AddInParam(decl, "main", "", {});
}

TType* TInFunc_ListMaxValue::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n != 1) RaiseCaseOutOfRange(kCompareParamCase);
  return point.GetValueType();
}

void TInFunc_ListMaxValue::CalcResult(TInExec& rec, uint8_t mode) {
  TSingleModifier& single = CompareSingle(rec);
  // Owns the value read in full mode and must outlive the switch, because source merely points
  // into it. In impulse mode source points to a value the impulse holds.
  std::unique_ptr<TCustomVal> read;
  TCustomVal* source = nullptr;
  switch (mode) {
    case kCalcFull:
      read = ReadParam(rec, 1);
      source = read.get();
      break;
    case kCalcByImpulse: {
      auto* data = dynamic_cast<TDirectIID*>(rec.GetInImpulse() ? rec.GetInImpulse()->Data : nullptr);
      if (!data) RaiseIfElseError("Data is ...");
      source = TValRef::GetVal(data->Third.get());
      break;
    }
    default: RaiseCaseOutOfRange("mode");
  }
  // Starts as a value of the attribute's type, and stays so when the source is missing or the list
  // is empty. A source that is present but is no list raises an invalid cast.
  std::unique_ptr<TAtomVal> result = NewAtomPointValue(rec);
  if (source) {
    auto* list = dynamic_cast<TListVal*>(source);
    if (!list) RaiseInvalidCast();
    if (list->Count() > 0) {
      // GetData reads at the list's current position, so Last has to come first. The atom is then
      // assigned into the result's own atom, which leaves no pointer into the list.
      list->Last();
      const TAtomValue* last = list->GetData();
      if (last && result->GetValue()) result->GetValue()->Assign(*last);
    }
  }
  single.SetNewValue(std::move(result));
}

// ---- TInFunc_Sequence ----

void TInFunc_Sequence::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(*this, decl, "Последовательный вызов источников"_cp, "Sequence", "create_peer_to_peer",
                 "Последовательно опрашиваются входные параметры"_cp);
  TInFuncDecl& in = AsInFuncDecl(decl);
  in.ValueType = kIdtNumber;
  in.KindMask = 168;
  for (const char* name : {"1", "2", "3", "4", "5"})
    AddInParam(decl, name, "", {.Multi = true, .DesignA = true, .DesignB = true, .DesignC = true});
}

TType* TInFunc_Sequence::GetParamType(int32_t n, const TFuncPnt& point) const {
  // The limit 5 has to agree with the names declared in FillDecl and with the loop in Calc_Again.
  if (n < 1 || n > 5) RaiseCaseOutOfRange(kCompareParamCase);
  return point.GetTypesRoot();
}

void TInFunc_Sequence::Calc_Again(TInExec& rec) {
  TSingleModifier& single = CompareSingle(rec);
  single.SetNewValue(TCustomVal::Clone(single.GetOldValue(), true));
  // The reads matter only for computing the sources: each returned value is dropped at once,
  // before the next parameter is read. A read that raises stops the ones after it.
  for (int32_t n = 1; n <= 5; ++n) ReadParam(rec, n);
}

// An impulse reads no parameter; the old value is copied so that the attribute does not lose it.
void TInFunc_Sequence::Calc_Direct(TInExec& rec) {
  TSingleModifier& single = CompareSingle(rec);
  single.SetNewValue(TCustomVal::Clone(single.GetOldValue(), true));
}

void TInFunc_Sequence::Calc_UREvent(TInExec& rec) { Calc_Direct(rec); }
void TInFunc_Sequence::Calc_URData(TInExec& rec) { Calc_Direct(rec); }

}  // namespace kx
