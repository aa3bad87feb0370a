/*
 * Computes incoming values from ranges: it intersects, unites, subtracts and assembles them, tests
 * values for lying inside them, and refuses a list element that overlaps a held one. FillDecl
 * describes a functional and its numbered parameters, while GetParamType and GetParamKindMask
 * answer for the same numbers, so the three must stay in step. In the single-value functionals
 * Calc_Again reads the sources, through a walk or ReadParam, and leaves the answer as the new
 * value of the single modifier. The assembly can also run backwards, from a written range to one
 * of its parts. The list functional hooks its check in front of the inherited calculation and
 * throws to stop it.
 */
#include "functionals/in_range_funcs.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "functionals/out_member_tools.h"
#include "functionals/range_arithmetic.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"
#include "values/date_atoms.h"
#include "values/physics.h"

namespace kx {

namespace {

// Some of these masks describe both a functional's own value and its parameters, so changing a
// number here can affect both sides.
constexpr uint8_t kInRangeSingleRange = 164, kInRangeSingleAtom = 168, kInRangeAtomOrRange = 172,
                  kInRangeAnySingle = 188, kInRangeList = 156;
constexpr std::string_view kInRangeParamCase = "Param";
constexpr std::string_view kInRangeIndexCase = "index";

// A declaration of the wrong kind raises here, so callers can use the reference without a test.
TInFuncDecl& InRangeDecl(TFuncDecl& decl) {
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) RaiseInvalidCast();
  return *in;
}

// Runs after the inherited FillDecl, so the values set here replace whatever that call put into
// the same fields.
TInFuncDecl& FillInRangeDecl(const TIncomingFunc& func, TFuncDecl& decl, std::string_view caption,
                             std::string_view shortName, std::string_view icon, std::string_view description,
                             uint8_t valueType, uint8_t kindMask) {
  TInFuncDecl& d = InRangeDecl(decl);
  d.FuncClass = &func.ClassType();
  d.Caption = caption;
  d.ShortName = shortName;
  d.Icon = icon;
  d.Description = description;
  d.ValueType = valueType;
  d.KindMask = kindMask;
  return d;
}

// The fields are named at the call, so a declaration lists just the flags it turns on and the rest
// stay false.
struct TInRangeParamFlags {
  bool First = false, Second = false, Third = false, CanReverse = false;
};

// The order of the calls must match the 1-based numbers used by GetParamType, GetParamKindMask and
// ReadParam. Inserting a parameter in the middle means renumbering all of those.
void AddInRangeParam(TFuncDecl& decl, std::string_view name, std::string_view hint, bool multi,
                     const TInRangeParamFlags& flags) {
  TInParam& param = InRangeDecl(decl).Params.AddParam(name, hint, multi, false);
  param.DesignFlagA = flags.First ? 1 : 0;
  param.DesignFlagB = flags.Second ? 1 : 0;
  param.DesignFlagC = flags.Third ? 1 : 0;
  param.CanReverse = flags.CanReverse ? 1 : 0;
}

// The cast gives null for a missing view and for one that holds no atom, such as a list; that null
// is what GetValue then receives.
const TAtomValue* InRangeAtomOf(const TCustomVal* view) {
  return TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(view));
}
const TAtomRange* InRangeOf(const TCustomVal* view) { return dynamic_cast<const TAtomRange*>(InRangeAtomOf(view)); }
// The pointer leads into the view's own value, so a change made through it changes the view. The
// subtraction and the intersection and union walks rely on this to work in place.
TAtomRange* InRangeOf(TCustomVal* view) {
  auto* atomView = dynamic_cast<TAtomVal*>(view);
  return atomView ? dynamic_cast<TAtomRange*>(atomView->GetValue()) : nullptr;
}

// A value that is there and neither empty nor zero.
bool InRangeHasData(const TCustomVal* view) { return !TAtomValue::IsEmptyOrZero(InRangeAtomOf(view)); }

TSingleModifier& InRangeSingle(TInExec& rec) {
  TSingleModifier* single = rec.GetSingleModifier();
  if (!single) RaiseAlgorithmError("функционал интервалов без модификатора значения"_cp);
  return *single;
}

// Making the result empty: the current value is copied when nothing new exists yet, then cleared.
void MakeInRangeResultEmpty(TInExec& rec) {
  TSingleModifier& single = InRangeSingle(rec);
  if (!single.GetNewValue())
    single.SetNewValue(single.GetOldValue() ? single.GetOldValue()->Clone(true) : NewPointValue(rec));
  // Clearing in place also wipes a partial result that a walk has already stored.
  single.GetNewValue()->MakeEmpty();
}

// The new value as a range, for the walks that widen or narrow it.
TAtomRange* InRangeNewRange(TInExec& rec) { return InRangeOf(InRangeSingle(rec).GetNewValue()); }

// A point without an attribute counts as exactness 0.
int16_t InRangeExactness(const TFuncPnt& point) {
  const TAttr* attr = point.GetAttr();
  return attr ? attr->Exactness : 0;
}

// Numbers start at 1 and count itself is allowed. The default branches of the switches below rely
// on this test to keep undeclared numbers out.
void CheckInRangeParam(int32_t n, int32_t count, std::string_view caseText) {
  if (n < 1 || n > count) RaiseCaseOutOfRange(caseText);
}

}  // namespace

// ---- 50 ----

void TInFunc_RangeIntersection::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInRangeDecl(*this, decl, "Пересечение интервалов"_cp, "|-|*", "func_mult",
                  "Результат - интервал, лежащий на пересечении переданных интервалов"_cp, kIdtAtomic,
                  kInRangeSingleRange);
  AddInRangeParam(decl, "*", "Пересекаемые интервалы"_cp, true, {.Third = true});
}

// RangeParams is virtual: the subtraction accepts 1 and 2 here, the intersection and union just 1.
TType* TInFunc_RangeMakerCustom::GetParamType(int32_t n, const TFuncPnt& point) const {
  CheckInRangeParam(n, RangeParams(), kInRangeParamCase);
  return point.GetValueType();
}

uint8_t TInFunc_RangeMakerCustom::GetParamKindMask(int32_t n, const TFuncPnt&) const {
  CheckInRangeParam(n, RangeParams(), kInRangeIndexCase);
  return kInRangeSingleRange;
}

// Folds the sources into the modifier's new value: the first one is copied there and the later
// ones narrow it. For example, [1;10] followed by [5;20] leaves [5;10], and a further [12;15] has
// nothing in common with that and empties the result.
void TInFunc_RangeIntersection::Calc_Again(TInExec& rec) {
  TSingleModifier& single = InRangeSingle(rec);
  bool any = false;
  std::unique_ptr<TGetParamState> walk = OpenSources(rec, 1);
  while (NextSource(*walk)) {
    // A source without a value is passed over; it does not count as an empty range, which would
    // empty the whole result.
    if (!walk->Value) continue;
    const TAtomRange* range = InRangeOf(walk->Value);
    if (!any) {
      any = true;
      // The copy gives the later steps an object they may narrow without touching the source's
      // value.
      single.SetNewValue(walk->Value->Clone(true));
      // An empty end is tolerated in this first range, while the later ones are refused for it
      // below.
      if (!range || range->IsReversed()) {
        MakeInRangeResultEmpty(rec);
        return;
      }
      continue;
    }
    // Fetched from the modifier on each turn, because that is where the running result lives; null
    // means the stored value is not a range.
    TAtomRange* result = InRangeNewRange(rec);
    if (!range || range->HasEmptyBound() || range->IsReversed() || !result) {
      MakeInRangeResultEmpty(rec);
      return;
    }
    RangeIntersect(*result, *range);
    // Once nothing is left, no later source can bring anything back, so the walk ends here.
    if (result->IsEmpty()) {
      MakeInRangeResultEmpty(rec);
      return;
    }
  }
  // Reached with the flag unset when no source had a value; without this the modifier would get no
  // new value from this calculation.
  if (!any) MakeInRangeResultEmpty(rec);
}

// ---- 51 ----

void TInFunc_RangeUnion::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInRangeDecl(*this, decl, "Объединение интервалов"_cp, "|-|U", "func_totalize",
                  "Результат - интервал, включающий переданные интервалы"_cp, kIdtAtomic, kInRangeSingleRange);
  AddInRangeParam(decl, "U", "Объединяемые интервалы"_cp, true, {.Third = true});
}

// Widens a copy of the first usable range by the later ones. The result is one range, so gaps are
// covered too: [1;3] and [7;9] give [1;9]. Unlike the intersection, a source that is not a range
// or is reversed is skipped and does not empty the result.
void TInFunc_RangeUnion::Calc_Again(TInExec& rec) {
  TSingleModifier& single = InRangeSingle(rec);
  bool any = false;
  std::unique_ptr<TGetParamState> walk = OpenSources(rec, 1);
  while (NextSource(*walk)) {
    const TAtomRange* range = InRangeOf(walk->Value);
    if (!range || range->IsReversed()) continue;
    if (!any) {
      any = true;
      single.SetNewValue(walk->Value->Clone(true));
      continue;
    }
    if (TAtomRange* result = InRangeNewRange(rec)) RangeUnite(*result, *range);
  }
  if (!any) MakeInRangeResultEmpty(rec);
}

// ---- 52 ----

void TInFunc_RangeSubtraction::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  const std::string_view caption = "Вычетание интервалов"_cp;
  FillInRangeDecl(*this, decl, caption, "|-|", "func_add", caption, kIdtAtomic, kInRangeSingleRange);
  AddInRangeParam(decl, "[=]", "Исходный интервал"_cp, false, {.Third = true});
  AddInRangeParam(decl, "[-]", "Вычетаемый интервал"_cp, false, {.Third = true});
}

// Parameter 1 serves as both the input and the result: it is cut in place and then handed to the
// modifier. With parameter 1 missing, the new value is set to null.
void TInFunc_RangeSubtraction::Calc_Again(TInExec& rec) {
  std::unique_ptr<TCustomVal> source = ReadParam(rec, 1);
  std::unique_ptr<TCustomVal> subtrahend = ReadParam(rec, 2);
  TAtomRange* result = InRangeOf(source.get());
  const TAtomRange* cut = InRangeOf(subtrahend.get());
  // If either range is missing, empty or zero, or the subtrahend is reversed, parameter 1 goes
  // through uncut.
  if (result && !TAtomValue::IsEmptyOrZero(result) && cut && !TAtomValue::IsEmptyOrZero(cut) && !cut->IsReversed())
    RangeSubtract(*result, *cut);
  // The move has to come last, since result points into the object that source owns.
  InRangeSingle(rec).SetNewValue(std::move(source));
}

// ---- 49 ----

void TInFunc_RangeAssembly::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInRangeDecl(*this, decl, "Сборка интервала"_cp, "|-|<=", "list:new", "Сборка интервалов"_cp, kIdtAtomic,
                  kInRangeSingleRange);
  // CanReverse is set for all five parameters because ReverseParam has an answer for each of them.
  const TInRangeParamFlags flags{.Third = true, .CanReverse = true};
  AddInRangeParam(decl, "Первое значение"_cp, "Первое значение собираемого значения."_cp, true, flags);
  AddInRangeParam(decl, "Второе значение"_cp, "Второе значение собираемого значения."_cp, true, flags);
  AddInRangeParam(decl, "Интервал"_cp,
                  "Если значение интервала передано, то оно берется за основу для сборки нового значения."_cp, true,
                  flags);
  AddInRangeParam(decl, "Продолжительность интервала"_cp,
                  "Задается в текущей точности интервала, можно передавать нецелое число (например -  1,5 месяца)."_cp,
                  true, flags);
  AddInRangeParam(decl, "Смещение интервала"_cp,
                  "Смещение начала интервала в единицах текущей точности. данный параметр применяется последним"_cp,
                  true, flags);
}

// Length and offset count units of exactness, so they are plain numbers even when the range itself
// is made of dates.
TType* TInFunc_RangeAssembly::GetParamType(int32_t n, const TFuncPnt& point) const {
  CheckInRangeParam(n, 5, kInRangeParamCase);
  return n <= 3 ? point.GetValueType() : point.GetNumericRoot();
}

uint8_t TInFunc_RangeAssembly::GetParamKindMask(int32_t n, const TFuncPnt&) const {
  CheckInRangeParam(n, 5, kInRangeIndexCase);
  return n == 3 ? kInRangeSingleRange : kInRangeSingleAtom;
}

// Builds the range in layers: the base range, then the separate ends over it, then rounding, then
// the end worked out from the length, and last the offset. ReverseParam undoes these steps, so a
// change in their order must be repeated there.
void TInFunc_RangeAssembly::Calc_Again(TInExec& rec) {
  std::unique_ptr<TCustomVal> params[5];
  bool anything = false;
  for (int32_t n = 1; n <= 5; ++n) {
    params[n - 1] = ReadParam(rec, n);
    // A parameter that is present but empty counts as not given.
    if (params[n - 1] && !params[n - 1]->IsEmpty()) anything = true;
  }
  TSingleModifier& single = InRangeSingle(rec);
  if (!anything) {
    // With nothing given the old value is kept as a copy, or null is set when there was none; it
    // is not replaced by an empty range.
    single.SetNewValue(single.GetOldValue() ? single.GetOldValue()->Clone(true) : nullptr);
    return;
  }
  const int16_t exactness = InRangeExactness(rec);
  // The range is built in a value owned here: a refusal of the arithmetic leaves the modifier alone.
  std::unique_ptr<TAtomVal> built = NewAtomPointValue(rec);
  TAtomRange* range = InRangeOf(built.get());
  // The point must be of a range type, as all the steps below write into a range.
  if (!range) RaiseInvalidCast();
  // The base goes first because it fills both ends; parameters 1 and 2 can then replace one end
  // and leave the other as the base had it.
  if (InRangeHasData(params[2].get())) range->Assign(*InRangeAtomOf(params[2].get()));
  if (InRangeHasData(params[0].get())) range->SetLow(TAtomValue::Clone(InRangeAtomOf(params[0].get())));
  if (InRangeHasData(params[1].get())) range->SetHigh(TAtomValue::Clone(InRangeAtomOf(params[1].get())));
  // Rounding precedes the length and the offset because both are counted in units of this
  // exactness, starting from the rounded ends.
  range->ApplyExactness(exactness);
  // A usable second value wins over the length: parameter 4 is consulted just when parameter 2 has
  // no data.
  if (!InRangeHasData(params[1].get())) RangeSetEndFromStart(*range, exactness, ParamNumber(params[3].get()));
  // Moves both ends of the finished range by the same offset, which is why it must follow the step
  // that fixes the end.
  RangeShiftBoth(*range, exactness, ParamNumber(params[4].get()));
  single.SetNewValue(std::move(built));
}

// Works out one parameter from the range just written, taking the others as they stand. Number 5
// is the distance from the unshifted start to the written one. For 1 to 4 the present offset is
// first taken off a copy, and then the low end, the high end, the whole range or its length is
// returned.
std::unique_ptr<TCustomVal> TInFunc_RangeAssembly::ReverseParam(TReverseParamRec& rec) {
  if (!rec.Modification || !rec.Modifier) RaiseAlgorithmError("реверс без модификатора"_cp);
  TFuncPnt& point = *rec.Modification;
  CheckInRangeParam(rec.N, 5, kInRangeParamCase);
  const int16_t exactness = InRangeExactness(point);
  const TAtomRange* target = InRangeOf(rec.Modifier->GetNewValue());
  TType* numeric = point.GetNumericRoot();
  if (rec.N == 5) {
    std::unique_ptr<TCustomVal> first = ReadParam(point, 1);
    std::unique_ptr<TCustomVal> base = ReadParam(point, 3);
    // The start is chosen with the same priority as in Calc_Again: parameter 1 if it has a value,
    // otherwise the low end of the base range. The pointer leads into first or base, so both must
    // outlive its use.
    const TAtomValue* baseAtom = InRangeAtomOf(first.get());
    if (!baseAtom || baseAtom->IsEmpty()) {
      const TAtomRange* baseRange = InRangeOf(base.get());
      if (baseRange && !TAtomValue::IsEmptyOrZero(baseRange->Low())) baseAtom = baseRange->Low();
    }
    // Without a base value there is no offset to work out: an empty number.
    if (!baseAtom || baseAtom->IsEmpty() || !target || !target->ElementClass())
      return MakeAtomVal(numeric, std::make_unique<TAtomFloat>(), vcSimple);
    // Rounded on a copy, because the forward calculation also rounds the start before it applies
    // the offset; otherwise the rounding difference would end up in the offset.
    std::unique_ptr<TAtomValue> start = TAtomValue::Clone(baseAtom);
    start->ApplyExactness(exactness);
    long double offset = 0;
    // Dates are subtracted in units of the exactness, other values as numbers: a start of 10 and a
    // written low end of 13 give an offset of 3.
    if (const auto* date = dynamic_cast<const TAtomDate*>(start.get()))
      offset = DateDiff(date->GetPackedDate(), GetDateValue(target->Low()), exactness);
    else
      offset = target->Low()->AsFloat() - start->AsFloat();
    return MakeAtomVal(numeric, TAtomFloat::CreateValue(offset), vcSimple);
  }
  std::unique_ptr<TCustomVal> shiftView = ReadParam(point, 5);
  const long double shift = ParamNumber(shiftView.get());
  // The shift below changes its object, so it works on a copy and the written range stays as it
  // is.
  std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(target);
  auto* moved = dynamic_cast<TAtomRange*>(copy.get());
  if (!moved || moved->IsEmpty()) {
    // Nothing written: the part goes empty (moving the empty ends would fill them with 01.01.0001).
    if (rec.N == 4) return MakeAtomVal(numeric, std::make_unique<TAtomFloat>(), vcSimple);
    if (rec.N == 3) return NewPointValue(point);
    const TAtomClass* elementClass = GetTypeAtomClass(point.GetValueType());
    return MakeAtomVal(point.GetValueType(), elementClass ? elementClass->Create() : nullptr, vcSimple);
  }
  // The negative shift cancels the last step of Calc_Again. With an offset of 3 whole units, a
  // written [13;23] goes back to [10;20], from which the parts are read.
  RangeShiftBoth(*moved, exactness, -shift);
  switch (rec.N) {
    case 1: return MakeAtomVal(point.GetValueType(), TAtomValue::Clone(moved->Low()), vcSimple);
    case 2: return MakeAtomVal(point.GetValueType(), TAtomValue::Clone(moved->High()), vcSimple);
    // Hands over the shifted copy itself; moved points into it and must not be used after this.
    case 3: return MakeAtomVal(point.GetValueType(), std::move(copy), vcInterval);
    // This is parameter 4: number 5 has returned above and the others have their own cases.
    default: return MakeAtomVal(numeric, TAtomFloat::CreateValue(moved->GetLength()), vcSimple);
  }
}

// ---- 61, 64 ----

void TInFunc_RangeSubvalues::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInRangeDecl(*this, decl, "Вхождение всех значений во все интервалы"_cp, "|-|?vals", "res>help",
                  "True, когда все значения входят во все интервалы. Значения могут быть как интервальные, так и "
                  "атомарные."_cp,
                  kIdtLogic, kInRangeSingleAtom);
  AddInRangeParam(decl, "Интервалы"_cp, "Интервалы"_cp, true, {});
  AddInRangeParam(decl, "Значения"_cp, "Значения"_cp, true, {});
  AddInRangeParam(decl, "По-умолчанию, если интервалов нет"_cp,
                  "значение по умолчанию (если нет интервалов). TRUE, если не трогать"_cp, false, {});
  AddInRangeParam(decl, "Интервалы Min Pos"_cp, "для списка интервалов"_cp, false, {});
  AddInRangeParam(decl, "Интервалы Max Pos"_cp, "для списка интервалов"_cp, false, {});
}

// The inherited call declares the parameters, masks and icon, so a parameter added there appears
// here as well; just the class and the texts are replaced.
void TInFunc_RangeAnySubvalues::FillDecl(TFuncDecl& decl) const {
  TInFunc_RangeSubvalues::FillDecl(decl);
  TInFuncDecl& d = InRangeDecl(decl);
  d.FuncClass = &ClassType();
  d.Caption = "Вхождение любого из значений в любой интервал"_cp;
  d.Description =
      "True, когда любое значение входят в любой интервал. Значения могут быть как интервальные, так и атомарные."_cp;
}

// The functional's own value is logical, so the ranges and values cannot take their type from the
// attribute and use the general atomic type.
TType* TInFunc_RangeSubvalues::GetParamType(int32_t n, const TFuncPnt& point) const {
  CheckInRangeParam(n, 5, kInRangeParamCase);
  switch (n) {
    case 1:
    case 2: return point.StdType(kIdtAtomic);
    case 3: return point.GetLogicType();
    default: return point.GetNumericRoot();
  }
}

uint8_t TInFunc_RangeSubvalues::GetParamKindMask(int32_t n, const TFuncPnt&) const {
  CheckInRangeParam(n, 5, kInRangeIndexCase);
  switch (n) {
    // Parameter 1 has a mask of its own; Calc_Again accepts both single ranges and lists of ranges
    // from it.
    case 1: return kInRangeAnySingle;
    case 2: return kInRangeAtomOrRange;
    default: return kInRangeSingleAtom;
  }
}

namespace {

// One value of parameter 2 as the span it covers.
struct TTestedSpan {
  long double Start;
  long double End;
};

// The usable values of parameter 2: a range gives its two ends, an atom its number twice; sources
// without a value, with an empty atom or with a list are passed over.
std::vector<TTestedSpan> TestedSpans(TFuncPnt& point) {
  std::vector<TTestedSpan> spans;
  std::unique_ptr<TGetParamState> walk = OpenSources(point, 2);
  while (NextSource(*walk)) {
    const TAtomValue* atom = InRangeAtomOf(walk->Value);
    if (!atom || atom->IsEmpty()) continue;
    if (const auto* range = dynamic_cast<const TAtomRange*>(atom))
      spans.push_back({range->Low()->AsFloat(), range->High()->AsFloat()});
    else
      spans.push_back({atom->AsFloat(), atom->AsFloat()});
  }
  return spans;
}

// A list position from a parameter: its number rounded half to even, 1-based turned 0-based; absent
// gives -2.
int64_t ListPositionParam(const TCustomVal* view) { return RoundHalfEvenToInt(ParamNumber(view, -1)) - 1; }

}  // namespace

// Compares the ranges with the tested values and stops as soon as the answer is known. With the
// range [1;10] and the values 3 and 12, the "all" form passes 3, misses on 12 and gives false,
// while the "any" form hits on 3 and gives true at once.
void TInFunc_RangeSubvalues::Calc_Again(TInExec& rec) {
  std::unique_ptr<TCustomVal> fallbackView = ReadParam(rec, 3);
  // No value (or an empty one) answers true.
  const TAtomLogic* flag = AtomOfView<TAtomLogic>(fallbackView.get());
  const bool fallback = !flag || flag->IsEmpty() || flag->GetValue();
  std::unique_ptr<TCustomVal> lowView = ReadParam(rec, 4);
  std::unique_ptr<TCustomVal> highView = ReadParam(rec, 5);
  // Position 1 arrives as 0. An absent position, or a number that rounds below 1, is negative here
  // and means no limit on that side.
  const int64_t low = ListPositionParam(lowView.get());
  const int64_t high = ListPositionParam(highView.get());
  // Collected once before the walk, since the whole set is compared again with every range tested.
  const std::vector<TTestedSpan> spans = TestedSpans(rec);
  const bool any = AnyValue();

  // Starts from the answer that holds until a comparison overturns it: true for "all", false for
  // "any".
  bool result = !any;
  bool decided = false;  // the answer is final: a miss of "all", a hit of "any"
  // Counts the comparisons that did not settle the answer. Zero at the end, with nothing decided,
  // means no range met a value.
  int64_t passed = 0;
  // Tests one range; answers whether the walk goes on.
  auto test = [&](const TAtomValue* atom) {
    const auto* range = dynamic_cast<const TAtomRange*>(atom);
    if (!range) return true;
    // A range with an empty end cannot be compared. The "any" form ignores it; the "all" form
    // takes the fallback for it, and a false fallback ends the walk with false.
    if (range->HasEmptyBound()) {
      if (!any) result = fallback;
      return any || result;
    }
    const long double first = range->Low()->AsFloat(), second = range->High()->AsFloat();
    for (const TTestedSpan& span : spans) {
      // Both ends are inclusive and the whole span must fit: for [1;10] the value 10 is inside,
      // the span [5;12] is not.
      const bool inside = first <= span.Start && span.End <= second;
      if (any) {
        if (inside) {
          result = true;
          decided = true;
          return false;
        }
        ++passed;
      } else {
        if (!inside) {
          result = false;
          decided = true;
          return false;
        }
        ++passed;
      }
    }
    return true;
  };

  std::unique_ptr<TGetParamState> walk = OpenSources(rec, 1);
  bool goOn = true;
  while (goOn && NextSource(*walk)) {
    if (!walk->Value) continue;
    // The list is read through its current position, and moving that position needs a non-const
    // object.
    if (auto* list = dynamic_cast<TListVal*>(const_cast<TCustomVal*>(walk->Value))) {
      const int64_t count = list->Count();
      if (count == 0) continue;
      int64_t position = low < 0 ? 0 : low;
      // A first position past the end leaves this list with nothing to test; the walk goes on to
      // the next source.
      if (low >= 0 && low >= count) continue;
      // The upper position is included: parameters 2 and 3 arrive as 1 and 2 and select the second
      // and third elements.
      for (; goOn && position < count && (high < 0 || position <= high); ++position) {
        list->SetPosition(static_cast<int32_t>(position));
        goOn = test(list->GetData());
      }
      continue;
    }
    goOn = test(InRangeAtomOf(walk->Value));
  }
  // Covers missing ranges, missing values and lists with no element in the chosen positions. In
  // the "any" form, misses alone have raised the counter, so the answer stays false and does not
  // turn into the fallback.
  if (!decided && passed == 0) result = fallback;
  InRangeSingle(rec).SetNewValue(NewPointLogic(rec, result));
}

// ---- 63 ----

void TInFunc_ListOfNonIntersectionRange::FillDecl(TFuncDecl& decl) const {
  TInFunc_ListOfValues::FillDecl(decl);
  TInFuncDecl& d = InRangeDecl(decl);
  d.FuncClass = &ClassType();
  d.Caption = "Список непересекающихся интервалов"_cp;
  d.ShortName = d.Caption;
  d.Description = "При пересечении интервалов - ошибка"_cp;
  d.ValueType = 1;
  d.KindMask = kInRangeList;
  // The inherited declaration supplies parameter 1, which is just renamed; the two added below
  // must become numbers 2 and 3, as CheckNoIntersection reads them.
  if (d.Params.GetCount() >= 1) d.Params.GetParam(1).Name = "интервалы"_cp;
  const TInRangeParamFlags flags{.First = true, .Second = true, .Third = true};
  AddInRangeParam(decl, "Строка ошибки"_cp, "", false, flags);
  AddInRangeParam(decl, "НЕ контролировать[false]"_cp, "", false, flags);
}

TType* TInFunc_ListOfNonIntersectionRange::GetParamType(int32_t n, const TFuncPnt& point) const {
  CheckInRangeParam(n, 3, kInRangeParamCase);
  switch (n) {
    case 1: return TInFunc_ListOfValues::GetParamType(n, point);
    case 2: return point.GetStringType();
    default: return point.GetLogicType();
  }
}

uint8_t TInFunc_ListOfNonIntersectionRange::GetParamKindMask(int32_t n, const TFuncPnt& point) const {
  CheckInRangeParam(n, 3, kInRangeIndexCase);
  return n == 1 ? TInFunc_ListOfValues::GetParamKindMask(n, point) : kInRangeSingleAtom;
}

// The check stands before the inherited call because it refuses by throwing, which keeps that call
// from changing the list. An impulse without data of this kind goes straight to the inherited
// calculation.
void TInFunc_ListOfNonIntersectionRange::Calc_Direct(TInExec& rec) {
  TIncomingImpulse* impulse = rec.GetInImpulse();
  if (auto* data = impulse ? dynamic_cast<TDirectIID*>(impulse->Data) : nullptr)
    CheckNoIntersection(rec, InRangeAtomOf(TValRef::GetVal(data->Third.get())));
  TInFunc_ListOfValues::Calc_Direct(rec);
}

// The value is checked before it joins the list; afterwards it would be found to intersect itself.
void TInFunc_ListOfNonIntersectionRange::AddElement(TInExec& rec, const TAtomValue* key, const TAtomValue* value) {
  CheckNoIntersection(rec, value);
  TInFunc_ListOfValues::AddElement(rec, key, value);
}

// Returns quietly when the value may enter and throws when it may not. The tests that need no
// parameter come first, and the refusal text is read just before it is used. The search moves the
// list's current position and does not put it back.
void TInFunc_ListOfNonIntersectionRange::CheckNoIntersection(TInExec& rec, const TAtomValue* value) {
  const auto* entering = dynamic_cast<const TAtomRange*>(value);
  // Values that are not ranges, and empty, zero or reversed ranges, enter without a comparison.
  if (!entering || TAtomValue::IsEmptyOrZero(entering) || entering->IsReversed()) return;
  TAttr* attr = rec.GetExecAttr();
  if (attr && attr->DataVersionRewrite) return;
  TListModifier* modifier = rec.GetListModifier();
  TListVal* list = modifier ? modifier->GetList() : nullptr;
  if (!list || list->Count() == 0) return;
  std::unique_ptr<TCustomVal> uncontrolled = ReadParam(rec, 3);
  if (ParamLogic(uncontrolled.get())) return;

  const long double first = entering->Low()->AsFloat(), second = entering->High()->AsFloat();
  bool intersects = false;
  for (int32_t p = 0; p < list->Count() && !intersects; ++p) {
    list->SetPosition(p);
    const auto* held = dynamic_cast<const TAtomRange*>(list->GetData());
    // Held elements that are not complete, properly ordered ranges cannot conflict with the new
    // one.
    if (!held || held->HasEmptyBound() || held->IsReversed()) continue;
    // The common part runs from the larger low end to the smaller high end, and it exists when it
    // does not finish before it starts. Held [1;5] against entering [5;9] gives 5 and 5, an
    // intersection; against [6;9] it gives 6 and 5, none.
    const int64_t start = RoundHalfEvenToInt(std::max(held->Low()->AsFloat(), first));
    const int64_t finish = RoundHalfEvenToInt(std::min(held->High()->AsFloat(), second));
    intersects = finish >= start;
  }
  if (!intersects) return;
  std::unique_ptr<TCustomVal> textView = ReadParam(rec, 2);
  // The default text is used when parameter 2 is missing or holds no atom.
  const std::string text = textView && InRangeAtomOf(textView.get())
                               ? textView->GetText()
                               : Format(kRangesIntersectFmt, {attr ? attr->GetCaption() : std::string()});
  std::unique_ptr<TAtomValue> object;
  // The error carries a copy of the object's address where the structure has one to give;
  // otherwise the object stays null.
  if (const auto* view = dynamic_cast<const TStructValEx*>(rec.GetExecStruct())) object = TAtomValue::Clone(view->GetAddr());
  throw ETransactError(text, std::move(object), attr, rec.GetElemNum(), false);
}

}  // namespace kx
