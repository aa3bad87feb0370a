/*
 * Shared helpers for outgoing members: they fill declarations, build atomic results, and read and
 * round parameters. Declarations and stored lists are checked by dynamic_cast, and a wrong class
 * raises instead of passing as absent. The number and result helpers chain, so a numeric answer
 * passes through NewNumberResultValue, NewAtomResultValue and MakeAtomVal, taking its type from
 * the member and the point.
 */
#include "functionals/out_member_tools.h"

#include <cmath>
#include <limits>

#include "engine/value_engine.h"
#include "objmodel/func_point.h"
#include "objmodel/impulses.h"

namespace kx {

TOutFuncDecl& OutMemberDecl(TFuncDecl& decl) {
  auto* out = dynamic_cast<TOutFuncDecl*>(&decl);
  if (!out) RaiseInvalidCast();
  return *out;
}

void SetOutMemberCaptions(TOutFuncDecl& decl, std::string_view caption, std::string_view description,
                          std::string_view shortName) {
  decl.Caption = caption;
  decl.Description = description;
  decl.ShortName = shortName;
}

void SetOutMemberCaption(TOutFuncDecl& decl, std::string_view text) { SetOutMemberCaptions(decl, text, text, text); }

std::unique_ptr<TCustomVal> NewAtomResultValue(const TOutgoingFunc& func, const TFuncPnt& point,
                                               std::unique_ptr<TAtomValue> atom) {
  return MakeAtomVal(func.GetResultType(point), std::move(atom), 0);
}

std::unique_ptr<TCustomVal> NewNumberResultValue(const TOutgoingFunc& func, const TFuncPnt& point, long double value) {
  return NewAtomResultValue(func, point, TAtomFloat::CreateValue(value));
}

std::unique_ptr<TOutResult> NoViewResult() { return RefResult(nullptr); }

std::unique_ptr<TCustomVal> EmptyCopyOfView(const TCustomVal* view) {
  if (!view) return nullptr;
  if (dynamic_cast<const TListVal*>(view)) {
    std::unique_ptr<TCustomVal> empty = view->NewOfSameClass();
    empty->AssignContext(*view);
    return empty;
  }
  // The deep copy comes first so that MakeEmpty clears the copy and leaves the caller's view as it
  // was.
  std::unique_ptr<TCustomVal> copy = view->Clone(true);
  copy->MakeEmpty();
  return copy;
}

TListVal* StoredListOf(const TOutComputeRec& request) {
  if (!request.StoredValue) return nullptr;
  auto* list = dynamic_cast<TListVal*>(request.StoredValue);
  // Because a wrong class raises, a null return tells callers that nothing is stored.
  if (!list) RaiseInvalidCast();
  return list;
}

long double ParamNumber(const TCustomVal* view, long double absent) { return GetValFloat(view, absent); }

bool ParamLogic(const TCustomVal* view) {
  const TAtomLogic* atom = AtomOfView<TAtomLogic>(view);
  return atom && !atom->IsEmpty() && atom->GetValue();
}

namespace {

int64_t SaturateToInt(long double whole) {
  if (std::isnan(whole)) return 0;
  constexpr long double kLow = static_cast<long double>(std::numeric_limits<int64_t>::min());
  constexpr long double kHigh = static_cast<long double>(std::numeric_limits<int64_t>::max());
  // The limits are tested before the cast because converting an out-of-range floating value to an
  // integer is undefined. The comparisons include the limits, since a long double may hold the
  // upper one rounded up.
  if (whole <= kLow) return std::numeric_limits<int64_t>::min();
  if (whole >= kHigh) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(whole);
}

}  // namespace

int64_t RoundHalfEvenToInt(long double x) {
  if (std::isnan(x)) return 0;
  const long double down = std::floor(x);
  const long double fraction = x - down;
  long double whole = down;
  // An exact half moves up only from an odd floor: 3.5 goes from 3 to 4, 2.5 stays 2, and -2.5
  // goes from -3 to -2. For an infinity the fraction is NaN, both tests fail, and the infinite
  // floor is left to SaturateToInt.
  if (fraction > 0.5L || (fraction == 0.5L && std::fmod(down, 2.0L) != 0)) whole = down + 1;
  return SaturateToInt(whole);
}

int64_t TruncateToInt(long double x) { return SaturateToInt(std::trunc(x)); }

uint8_t HintKindMask(uint8_t complex) {
  return static_cast<uint8_t>(kKindEveryAttr | kKindSingle | ComplexKindMask(complex));
}

void HintOrAnyParamType(const TTypeAndKind* hint, TTypeAndKind& pair) {
  if (hint) {
    pair.TypeNumber = hint->TypeNumber;
    pair.Kind = HintKindMask(hint->Kind);
  } else {
    pair.TypeNumber = 1;
    pair.Kind = kOutAtomKindMask;
  }
}

}  // namespace kx
