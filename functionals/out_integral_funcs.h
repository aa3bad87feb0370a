#pragma once
// Integral outgoing functionals (outgoing numbers 81, 82, 98, 99, 100 and 101). A list keyed by dates
// whose values are numbers is a step function of time: each element gives a daily rate that holds from
// its date until the next element's date, the last one's up to any end. These members integrate it over
// days (between two dates, over an interval, from the beginning up to a date) and invert it (the date a
// weight is reached, counted from the first element or from a given first limit). None takes a write.
//
// The list is read through the list view's own search (mode 1 for the date in effect): a list in list
// storage stands on the last element not after the date; a list kept inside its object finds only an
// element dated exactly then and otherwise stands on its last element, and the integral follows that.
// A result of 0 (also for an empty date or list) reads as no value.
#include <cstdint>
#include <memory>

#include "engine/outgoing_funcs.h"

namespace kx {

class TListVal;

// The weight of the list's step function from start to end (day numbers; 0 or less: no data). 0 when a
// date has no data, start is not before end, or the list is none or empty.
long double IntegrateDays(TListVal* list, int64_t start, int64_t end);
// The day on which the weight is reached from start (0: from the first element's date); forward for a
// weight of 0 or more, backward below 0. 0 for none (an empty list, a zero weight, a day before 0).
int64_t DateByWeight(TListVal* list, int64_t start, long double weight);

// The base of the members (not registered): KindMask 152, result kinds 168, no write back.
class TOutFunc_IntegralCustom : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_IntegralCustom, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t ResultKindsFor(const TFuncPnt&) const override { return 168; }

 protected:
  // A weight member's answer: a number of the result type, no value for 0.
  std::unique_ptr<TOutResult> WeightResult(const TOutComputeRec& request, long double x) const;
  // A date member's answer: a date of the result type, no value for 0.
  std::unique_ptr<TOutResult> DateResult(const TOutComputeRec& request, int64_t day) const;
};

// 81: over the interval of two dates the far parameter gives.
class TOutFunc_IntegralWeightByInterval : public TOutFunc_IntegralCustom {
  KX_CLASS(TOutFunc_IntegralWeightByInterval, TOutFunc_IntegralCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 98: from the far parameter's date to the near parameter's.
class TOutFunc_IntegralWeightByDates : public TOutFunc_IntegralCustom {
  KX_CLASS(TOutFunc_IntegralWeightByDates, TOutFunc_IntegralCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  void GetFirstNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 99 and 100 (one class, two registrations): from the first day up to the far parameter's date.
class TOutFunc_IntegralWeightUntil : public TOutFunc_IntegralCustom {
  KX_CLASS(TOutFunc_IntegralWeightUntil, TOutFunc_IntegralCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 82: the date the far parameter's weight is reached from the first element.
class TOutFunc_IntegralGetSecondDate : public TOutFunc_IntegralCustom {
  KX_CLASS(TOutFunc_IntegralGetSecondDate, TOutFunc_IntegralCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // The attribute's key type.
  TType* ResultTypeFor(const TFuncPnt& point) const override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 101: the date the far parameter's weight is reached from the near parameter's date; no value without
// that first limit.
class TOutFunc_IntegralGetSecondDate2 : public TOutFunc_IntegralCustom {
  KX_CLASS(TOutFunc_IntegralGetSecondDate2, TOutFunc_IntegralCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override;
  void GetFarParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  void GetFirstNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

}  // namespace kx
