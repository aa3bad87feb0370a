/*
 * Integrates a stored list over days, reading it as a step function: an element's data is a daily
 * rate that holds from its key to the next key. IntegrateDays turns two days into a weight and
 * DateByWeight turns a weight into a day; the Compute methods convert their parameters, call one
 * of the two and wrap the answer. Day 0 stands for no date, and a zero answer becomes a result
 * without a view. Both operations need keys that rise along the list, and both move its current
 * element without putting it back.
 */
#include "functionals/out_integral_funcs.h"

#include <algorithm>
#include <cmath>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "functionals/out_member_tools.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_point.h"
#include "objmodel/types.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"
#include "values/decimal.h"

namespace kx {

namespace {

constexpr uint8_t kIntegralMask = 168;
// Differs from 168 by having bit 4 in place of the atomic bit 8; it is used only for the parameter
// that must hold a TAtomRange.
constexpr uint8_t kIntegralIntervalMask = 164;
constexpr int32_t kIntegralDateType = 11;
constexpr int32_t kIntegralNumericTypes = 14;

// The day number an atom holds; 0 (no data) for none or an empty atom.
int64_t IntegralDayOfAtom(const TAtomValue* atom) {
  if (!atom || atom->IsEmpty()) return 0;
  // A fraction is cut off, so 45.75 gives day 45.
  return static_cast<int64_t>(std::trunc(atom->AsFloat()));
}

int64_t IntegralDayOfView(const TCustomVal* view) {
  if (!view) return 0;
  const auto* atom = dynamic_cast<const TAtomVal*>(view);
  // A missing view is merely no date, but a view that is not an atom raises.
  if (!atom) RaiseInvalidCast();
  return IntegralDayOfAtom(atom->GetValue());
}

long double IntegralRate(TListVal& list) {
  const TAtomValue* data = list.GetData();
  // Empty data is a rate of 0: its days add nothing, yet the element still ends the segment before
  // it.
  return data && !data->IsEmpty() ? data->AsFloat() : 0;
}

// In a list without keys the data itself serves as the day.
int64_t IntegralKey(TListVal& list) { return IntegralDayOfAtom(list.HasKey() ? list.GetKey() : list.GetData()); }

// The list searched at the day with the mode; a search that leaves no element current stands on the
// nearest end, so that the caller always reads an element.
void IntegralSearch(TListVal& list, int32_t mode, int64_t day) {
  // The probe atom is made by the list, so it has the class of the list's keys, or of its data
  // when there are no keys.
  std::unique_ptr<TAtomValue> key = list.NewKeyAtom(false);
  if (!key) key = list.NewDataAtom(false);
  key->SetAsFloat(static_cast<long double>(day));
  key->SetEmpty(false);
  list.Find(mode, key.get(), nullptr);
  // The list must not be empty, or neither end would give an element to read; both callers check
  // Count first. In a list of two, position -1 becomes the first element and position 2 the last.
  if (list.GetPosition() < 0) list.First();
  if (list.GetPosition() >= list.Count()) list.Last();
}

void IntegralDecl(TFuncDecl& decl, std::string_view caption, std::string_view description, int32_t sourceType) {
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaptions(d, caption, description, caption);
  d.SourceType = static_cast<uint8_t>(sourceType);
}

void IntegralFar(TFuncDecl& decl, std::string_view caption) {
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.FarParamMode = 2;
  d.FarParamCaption = caption;
}

void IntegralNear(TFuncDecl& decl, std::string_view caption) {
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.NearParamMode = 2;
  d.NearParamCaption = caption;
}

void IntegralPair(TTypeAndKind& pair, int32_t type, uint8_t mask) {
  pair.TypeNumber = type;
  pair.Kind = mask;
}

}  // namespace

// ---- the two inner operations ----

long double IntegrateDays(TListVal* list, int64_t start, int64_t end) {
  // The end day itself is not counted, so equal limits make an empty period, just as reversed or
  // missing ones do.
  if (start <= 0 || end <= 0 || start >= end || !list || list->Count() == 0) return 0;
  IntegralSearch(*list, 1, start);
  int64_t e = IntegralKey(*list);
  long double rate = IntegralRate(*list);
  // The first usable element begins after the period, so no rate applies within it.
  if (end < e) return 0;
  long double sum = 0;
  for (;;) {
    // With rate 2 from day 10 and rate 3 from day 20, start 15, end 25 and the search standing on
    // day 10, the first segment is 15 to 20 and adds 2 × 5 = 10. The second is 20 to 25 and adds 3
    // × 5 = 15, so the sum is 25.
    const int64_t segmentStart = std::max(start, e);
    int64_t segmentEnd = end;
    // Stays true when there is no next element, so the last rate holds on up to the end.
    bool last = true;
    int64_t f = 0;
    long double next = 0;
    if (MoveListValNext(*list)) {
      f = IntegralKey(*list);
      next = IntegralRate(*list);
      // An element that begins on the end day or later cannot contribute; the segment then keeps
      // the end as its limit.
      last = f >= end;
      if (!last) segmentEnd = f;
    }
    // A segment that lies wholly before the start adds nothing.
    if (segmentEnd > segmentStart) sum += rate * static_cast<long double>(segmentEnd - segmentStart);
    if (last) return sum;
    rate = next;
    e = f;
  }
}

int64_t DateByWeight(TListVal* list, int64_t start, long double weight) {
  if (!list || list->Count() == 0) return 0;
  const bool forward = weight >= 0;
  const int64_t direction = forward ? 1 : -1;
  if (start <= 0) {
    // A start of 0 means from the beginning of the list: the first key becomes the start.
    list->First();
    start = IntegralKey(*list);
  } else {
    IntegralSearch(*list, forward ? 1 : 0, start);
  }
  int64_t result = start;
  int64_t k = IntegralKey(*list);
  long double rate = IntegralRate(*list);
  // No weight determines no day; the 0 reaches the caller as a result without a view.
  if (weight == 0) return 0;
  const auto clampAndAnswer = [&](int64_t day) {
    // A day beyond DayLimit falls back to the key of the element the list stands on by then, and a
    // negative day becomes 0, no date.
    if (day > DayLimit) day = IntegralKey(*list);
    return day >= 0 ? day : 0;
  };
  long double remaining = weight;
  for (int pass = 1;; ++pass) {
    const int64_t previousKey = k;
    const long double previousRate = rate;
    // The first pass counts from the given start, later ones from the key of the element being
    // consumed.
    if (pass > 1) result = previousKey;
    const bool moved = forward ? MoveListValNext(*list) : MoveListValPrev(*list);
    if (!moved) {
      // A zero rate can never use up the remaining weight, and this test also keeps the division
      // below from dividing by zero.
      if (previousRate == 0) return clampAndAnswer(result);
      // Past the last element its rate goes on without end. With rate 2 from day 10, rate 3 from
      // day 20, start 0 and weight 25, the first pass uses 2 × 10 and leaves 5; here 5 / 3 is cut
      // to 1 and the answer is 20 + 1 + 1 = 22.
      const auto t = static_cast<int64_t>(std::trunc(remaining / previousRate));
      return clampAndAnswer(k + direction * std::llabs(t) + direction);
    }
    k = IntegralKey(*list);
    rate = IntegralRate(*list);
    const long double x = remaining - static_cast<long double>(k - previousKey) * previousRate;
    // The sign has flipped, so the weight runs out inside this segment. Going backward, the key
    // difference and the weight are negative, hence the mirrored test.
    if (forward ? x < 0 : x > 0) {
      // The rate cannot be 0 here, since x would then equal the remaining weight and keep its
      // sign. With rate 2 from day 10 to day 20 and weight 8, this gives 10 + 4 + 1 = 15.
      const long double q = RoundToDigits(0, remaining / previousRate);
      return clampAndAnswer(result + static_cast<int64_t>(std::fabs(q)) + direction);
    }
    remaining = x;
    // The weight ended exactly on a key: 20 at rate 2 from day 10 gives 20 + 1 = 21. Returning
    // here keeps a zero remainder out of the next pass, whose sign test needs a nonzero one.
    if (remaining == 0) return clampAndAnswer(k + direction);
  }
}

// ---- the base ----

void TOutFunc_IntegralCustom::FillDecl(TFuncDecl& decl) const {
  // The members call this row first and then add only captions, source type and parameters, so the
  // settings below hold for them all, including that they take no writes.
  TAtomOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.KindMask = 152;
  d.IteratesInMemory = 0;
  d.ListTransport = 0;
  d.SkipsOldValue = 0;
  d.ElementLink = 0;
  d.AcceptsReverse = 0;
}

std::unique_ptr<TOutResult> TOutFunc_IntegralCustom::WeightResult(const TOutComputeRec& request, long double x) const {
  // A sum of 0 and a missing limit give the same answer, a result without a view.
  if (x == 0 || !request.Point) return NoViewResult();
  return OwnedResult(NewNumberResultValue(*this, *request.Point, x));
}

std::unique_ptr<TOutResult> TOutFunc_IntegralCustom::DateResult(const TOutComputeRec& request, int64_t day) const {
  if (day == 0 || !request.Point) return NoViewResult();
  return OwnedResult(NewAtomResultValue(*this, *request.Point, std::make_unique<TAtomDate>(static_cast<int32_t>(day))));
}

// ---- 81 ----

void TOutFunc_IntegralWeightByInterval::FillDecl(TFuncDecl& decl) const {
  TOutFunc_IntegralCustom::FillDecl(decl);
  IntegralDecl(decl, "Интеграл за период (по дням)"_cp,
               "Если хотя бы один элемент интервала пустой, возвращается пустое значение."_cp, kIntegralNumericTypes);
  IntegralFar(decl, "Интервал"_cp);
}

void TOutFunc_IntegralWeightByInterval::GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  IntegralPair(pair, kIntegralDateType, kIntegralIntervalMask);
}

std::unique_ptr<TOutResult> TOutFunc_IntegralWeightByInterval::Compute(TOutComputeRec& request) {
  const TAtomValue* atom = nullptr;
  if (request.FarParam) {
    const auto* view = dynamic_cast<const TAtomVal*>(request.FarParam);
    if (!view) RaiseInvalidCast();
    atom = view->GetValue();
  }
  const auto* interval = dynamic_cast<const TAtomRange*>(atom);
  // Separates the two reasons for having no interval: an atom of another class raises, while no
  // atom at all gives a result without a view.
  if (atom && !interval) RaiseInvalidCast();
  if (!interval) return NoViewResult();
  // An interval open at one side gives day 0 for that side, and IntegrateDays answers 0 for it.
  return WeightResult(request, IntegrateDays(StoredListOf(request), IntegralDayOfAtom(interval->Low()),
                                             IntegralDayOfAtom(interval->High())));
}

// ---- 98 ----

void TOutFunc_IntegralWeightByDates::FillDecl(TFuncDecl& decl) const {
  TOutFunc_IntegralCustom::FillDecl(decl);
  IntegralDecl(decl, "Интеграл между датами (даты в днях)"_cp,
               "Если хотя бы одна из дат пуста, возвращается пустое значение."_cp, kIntegralNumericTypes);
  IntegralFar(decl, "Начальная дата"_cp);
  IntegralNear(decl, "Конечная дата"_cp);
}

void TOutFunc_IntegralWeightByDates::GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  IntegralPair(pair, kIntegralDateType, kIntegralMask);
}

void TOutFunc_IntegralWeightByDates::GetFirstNearParamType(const TFuncPnt&, const TTypeAndKind*,
                                                           TTypeAndKind& pair) const {
  IntegralPair(pair, kIntegralDateType, kIntegralMask);
}

std::unique_ptr<TOutResult> TOutFunc_IntegralWeightByDates::Compute(TOutComputeRec& request) {
  // The far parameter is the start and the near one the end.
  return WeightResult(request, IntegrateDays(StoredListOf(request), IntegralDayOfView(request.FarParam),
                                             IntegralDayOfView(request.NearParam)));
}

// ---- 99 and 100 ----

void TOutFunc_IntegralWeightUntil::FillDecl(TFuncDecl& decl) const {
  TOutFunc_IntegralCustom::FillDecl(decl);
  IntegralDecl(decl, "Интеграл до даты (по дням)"_cp, "Интеграл до даты (по дням)"_cp, kIntegralNumericTypes);
  IntegralFar(decl, "Дата"_cp);
}

void TOutFunc_IntegralWeightUntil::GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  IntegralPair(pair, kIntegralDateType, kIntegralMask);
}

std::unique_ptr<TOutResult> TOutFunc_IntegralWeightUntil::Compute(TOutComputeRec& request) {
  // From the first day that counts as a date with data.
  return WeightResult(request, IntegrateDays(StoredListOf(request), 1, IntegralDayOfView(request.FarParam)));
}

// ---- 82 ----

void TOutFunc_IntegralGetSecondDate::FillDecl(TFuncDecl& decl) const {
  TOutFunc_IntegralCustom::FillDecl(decl);
  IntegralDecl(decl, "Вычисление второго предела интеграла от начала функции"_cp,
               "Вычисление второго предела интеграла по значению интеграла от начала функции. Только для дат / "
               "Вычисление даты от начала аналитики по заданному весу."_cp,
               2);
  IntegralFar(decl, "Вес от начала аналитики"_cp);
}

// The answer is a day on the list's key axis, so it takes the key type and not a number type.
TType* TOutFunc_IntegralGetSecondDate::ResultTypeFor(const TFuncPnt& point) const { return point.GetKeyType(); }

void TOutFunc_IntegralGetSecondDate::GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  IntegralPair(pair, kIntegralNumericTypes, kIntegralMask);
}

std::unique_ptr<TOutResult> TOutFunc_IntegralGetSecondDate::Compute(TOutComputeRec& request) {
  return DateResult(request, DateByWeight(StoredListOf(request), 0, ParamNumber(request.FarParam, 0)));
}

// ---- 101 ----

void TOutFunc_IntegralGetSecondDate2::FillDecl(TFuncDecl& decl) const {
  TOutFunc_IntegralCustom::FillDecl(decl);
  IntegralDecl(decl, "Вычисление второго предела интеграла от первого пердела"_cp,
               "Вычисление второго предела интеграла по значению интеграла от первого предела функции. Если "
               "первый предел не задан, то возвращается пустое значение. Только для дат / Вычисление даты от "
               "начала аналитики по заданному весу."_cp,
               2);
  IntegralFar(decl, "Значение интеграла"_cp);
  IntegralNear(decl, "Первый предел"_cp);
}

TType* TOutFunc_IntegralGetSecondDate2::ResultTypeFor(const TFuncPnt& point) const { return point.GetKeyType(); }

void TOutFunc_IntegralGetSecondDate2::GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  IntegralPair(pair, kIntegralNumericTypes, kIntegralMask);
}

void TOutFunc_IntegralGetSecondDate2::GetFirstNearParamType(const TFuncPnt&, const TTypeAndKind*,
                                                            TTypeAndKind& pair) const {
  IntegralPair(pair, kIntegralDateType, kIntegralMask);
}

std::unique_ptr<TOutResult> TOutFunc_IntegralGetSecondDate2::Compute(TOutComputeRec& request) {
  const int64_t first = IntegralDayOfView(request.NearParam);
  // An empty first limit has to stop here: DateByWeight reads a start of 0 as the beginning of the
  // list and would answer with a date.
  if (first == 0) return NoViewResult();
  return DateResult(request, DateByWeight(StoredListOf(request), first, ParamNumber(request.FarParam, 0)));
}

}  // namespace kx
