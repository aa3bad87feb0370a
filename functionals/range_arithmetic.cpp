/*
 * Moves, measures and combines ranges, mostly by turning their ends into numbers and writing the
 * results back. The end-shifting functions share RangeShiftValue, which knows only date and float
 * classes, while RangeSpan and RangeMoveEndByUnits choose by the atom's own type and also have
 * branches for times and events. The combiners compare ends by number and clone the winning atom
 * into the result. They do not check their arguments, so callers should pass ranges that satisfy
 * RangeIsUsable.
 */
#include "functionals/range_arithmetic.h"

#include <cmath>
#include <memory>
#include <string>

#include "foundation/errors.h"
#include "values/decimal.h"

namespace kx {

namespace {

// The end with the greater (smaller) number of the two, cloned into the result's place.
void TakeRangeEnd(TAtomRange& result, const TAtomValue& end, bool first) {
  // The clone gives the result an atom of its own, so the other range keeps its end and later
  // changes to one do not reach the other.
  std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(&end);
  if (first)
    result.SetLow(std::move(copy));
  else
    result.SetHigh(std::move(copy));
}

// An absent atom counts as 0 in the comparisons.
long double RangeEndNumber(const TAtomValue* end) { return end ? end->AsFloat() : 0; }

}  // namespace

bool RangeIsDateClass(const TAtomClass& elementClass) { return elementClass.InheritsFrom(TAtomDate::Class); }

bool RangeIsFloatClass(const TAtomClass& elementClass) { return elementClass.InheritsFrom(TAtomFloat::Class); }

long double RangeShiftValue(const TAtomClass& elementClass, int16_t code, long double delta, long double value) {
  // This return comes before the class tests, so a zero or NaN delta never raises, even for a
  // class that cannot be moved. A date's number also comes back untruncated.
  if (delta == 0 || std::isnan(delta)) return value;
  if (RangeIsDateClass(elementClass)) {
    const TPackedDate start = DayNumberToPackedDate(static_cast<int64_t>(std::trunc(value)));
    int status = 0;
    return PackedDateToDayNumber(OffsetDateFrac(start, code, true, &status, delta));
  }
  // With code 2 the unit is 0.01, so a value of 1.5 moved by 3 gives 1.53.
  if (RangeIsFloatClass(elementClass)) return value + delta * PowerOfTenNeg(code);
  RaiseKxError(std::string(elementClass.Name) + std::string(kRangeClassNotImplemented));
}

// The old Second is not read. A zero delta therefore copies the number of First onto it.
void RangeSetEndFromStart(TAtomRange& range, int16_t code, long double delta) {
  if (!range.ElementClass()) return;
  range.High()->SetAsFloat(RangeShiftValue(*range.ElementClass(), code, delta, range.Low()->AsFloat()));
}

void RangeSetStartFromEnd(TAtomRange& range, int16_t code, long double delta) {
  if (!range.ElementClass()) return;
  range.Low()->SetAsFloat(RangeShiftValue(*range.ElementClass(), code, delta, range.High()->AsFloat()));
}

void RangeShiftBoth(TAtomRange& range, int16_t code, long double delta) {
  if (!range.ElementClass()) return;
  // Both are worked out before either end changes, so a refusal leaves the range as it was.
  const long double first = RangeShiftValue(*range.ElementClass(), code, delta, range.Low()->AsFloat());
  const long double second = RangeShiftValue(*range.ElementClass(), code, delta, range.High()->AsFloat());
  range.Low()->SetAsFloat(first);
  range.High()->SetAsFloat(second);
}

void RangeShiftEnd(TAtomRange& range, int16_t code, long double delta) {
  if (!range.ElementClass()) return;
  range.High()->SetAsFloat(RangeShiftValue(*range.ElementClass(), code, delta, range.High()->AsFloat()));
}

// Only the first atom's type is tested; the static_casts rely on both ends being of the same
// element class.
long double RangeSpan(const TAtomRange& range, int16_t code) {
  const TAtomValue* first = range.Low();
  const TAtomValue* second = range.High();
  if (const auto* date = dynamic_cast<const TAtomDate*>(first))
    return DateDiff(date->GetPackedDate(), static_cast<const TAtomDate*>(second)->GetPackedDate(), code);
  if (const auto* time = dynamic_cast<const TAtomTime*>(first))
    return TimeDiff(time->GetPackedTime(), static_cast<const TAtomTime*>(second)->GetPackedTime(), code);
  if (const auto* event = dynamic_cast<const TAtomEvent*>(first))
    return EventDiff(event->GetRecord(), static_cast<const TAtomEvent*>(second)->GetRecord(), code);
  // This undoes the float shift: from 1.5 to 1.53 with code 2 is 3 units. A Second below First
  // gives a negative span.
  if (dynamic_cast<const TAtomFloat*>(first)) return (second->AsFloat() - first->AsFloat()) / PowerOfTenNeg(code);
  RaiseNotImplemented();
}

// The type of `from` picks the branch. For dates, times and events a `to` of another type throws
// std::bad_cast from the reference cast, while the float branch only needs `to` to accept a
// number.
void RangeMoveEndByUnits(const TAtomValue& from, int16_t code, long double amount, TAtomValue& to) {
  int status = 0;
  if (const auto* date = dynamic_cast<const TAtomDate*>(&from)) {
    dynamic_cast<TAtomDate&>(to).SetPackedDate(OffsetDateFrac(date->GetPackedDate(), code, true, &status, amount));
    return;
  }
  if (const auto* time = dynamic_cast<const TAtomTime*>(&from)) {
    dynamic_cast<TAtomTime&>(to).SetPackedTime(OffsetTimeFrac(code, true, &status, amount, time->GetPackedTime()));
    return;
  }
  if (const auto* event = dynamic_cast<const TAtomEvent*>(&from)) {
    dynamic_cast<TAtomEvent&>(to).SetRecord(OffsetEventFrac(event->GetRecord(), code, true, &status, amount));
    return;
  }
  if (dynamic_cast<const TAtomFloat*>(&from)) {
    to.SetAsFloat(from.AsFloat() + amount * PowerOfTenNeg(code));
    return;
  }
  RaiseNotImplemented();
}

void RangeClear(TAtomRange& range) { range.SetData(nullptr, 0); }

// The null test must stay first, as the other two dereference the range.
bool RangeIsUsable(const TAtomRange* range) { return range && !range->IsEmpty() && !range->IsReversed(); }

// [1, 5] with [3, 9] gives [3, 5]. For [1, 2] with [4, 6] First becomes 4 while Second stays 2,
// and that reversal is how disjoint ranges are recognised and cleared. Ranges that only touch, [1,
// 3] and [3, 5], leave [3, 3].
void RangeIntersect(TAtomRange& result, const TAtomRange& other) {
  if (RangeEndNumber(other.Low()) > RangeEndNumber(result.Low())) TakeRangeEnd(result, *other.Low(), true);
  if (RangeEndNumber(other.High()) < RangeEndNumber(result.High())) TakeRangeEnd(result, *other.High(), false);
  if (result.IsReversed()) RangeClear(result);
}

// A gap between the ranges is swallowed: [1, 2] with [5, 6] gives [1, 6].
void RangeUnite(TAtomRange& result, const TAtomRange& other) {
  if (RangeEndNumber(other.Low()) < RangeEndNumber(result.Low())) TakeRangeEnd(result, *other.Low(), true);
  if (RangeEndNumber(other.High()) > RangeEndNumber(result.High())) TakeRangeEnd(result, *other.High(), false);
}

// [1, 10] minus [4, 20] leaves [1, 4], and minus [0, 5] leaves [5, 10]; the cutting end itself
// stays in the result. A subtrahend wholly outside, such as [12, 15], changes nothing.
void RangeSubtract(TAtomRange& result, const TAtomRange& subtrahend) {
  const long double cutFirst = RangeEndNumber(subtrahend.Low());
  const long double cutSecond = RangeEndNumber(subtrahend.High());
  if (cutFirst >= RangeEndNumber(result.Low()) || cutSecond <= RangeEndNumber(result.High())) {
    // The subtrahend reaches inside from one side: keep what lies before (after) it.
    if (cutFirst > RangeEndNumber(result.Low()) && cutFirst < RangeEndNumber(result.High()))
      TakeRangeEnd(result, *subtrahend.Low(), false);
    // This reads Second as the step above may have left it. With [3, 5] taken from [1, 10], Second
    // is already 3, so the test fails and [1, 3] remains.
    if (cutSecond < RangeEndNumber(result.High()) && cutSecond > RangeEndNumber(result.Low()))
      TakeRangeEnd(result, *subtrahend.High(), true);
  } else {
    // Reached when the subtrahend starts before the result and ends after it, as [0, 20] does for
    // [1, 10].
    RangeClear(result);
  }
  if (result.IsReversed()) RangeClear(result);
}

}  // namespace kx
