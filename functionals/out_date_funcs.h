#pragma once
// Date, time and event outgoing functionals (outgoing numbers 34 to 37, 46 to 48, 61 to 65, 69 and
// 103): a part of a stored date (year, quarter, month, day, the first or last day of its month or
// year), of a stored time (hour, minute, second, after noon) or of a stored event (its date, its time).
// The two event members also take writes: the date or the time written replaces that part of the
// stored event.
//
// Three family bases (not registered) read the stored atom and hand it to one conversion each. A date
// slot that stores nothing, or an empty date, gives no result; a time or event slot that stores
// nothing reads as 00:00:00 or the zero event. A stored atom of another class raises EInvalidCast.
#include <cstdint>
#include <memory>

#include "engine/outgoing_funcs.h"

namespace kx {

class TOutFunc_CustomDateSource : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_CustomDateSource, TAtomOutgoingFunc)
 public:
  // SourceType 11, KindMask 168, empty Caption and Description, no FuncClass.
  void FillDecl(TFuncDecl& decl) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetNumberType(); }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // The result view for a day number; abstract here.
  virtual std::unique_ptr<TCustomVal> FromDate(const TFuncPnt& point, int32_t dayNumber) const;
};

class TOutFunc_CustomTimeSource : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_CustomTimeSource, TAtomOutgoingFunc)
 public:
  // SourceType 12, KindMask 168, empty Caption and Description, no FuncClass.
  void FillDecl(TFuncDecl& decl) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetNumberType(); }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // The result view for a second of the day; abstract here.
  virtual std::unique_ptr<TCustomVal> FromTime(const TFuncPnt& point, int32_t second) const;
};

class TOutFunc_CustomEventSource : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_CustomEventSource, TAtomOutgoingFunc)
 public:
  // SourceType 13, KindMask 168, empty Caption and Description, no FuncClass.
  void FillDecl(TFuncDecl& decl) const override;
  // The numeric types (14).
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetNumericRoot(); }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // The result view for an event count; abstract here.
  virtual std::unique_ptr<TCustomVal> FromEvent(const TFuncPnt& point, int64_t event) const;
};

// 47, 46, 48: the year (century × 100 + year in century), the month, the day of the month.
class TOutFunc_DataYear : public TOutFunc_CustomDateSource {
  KX_CLASS(TOutFunc_DataYear, TOutFunc_CustomDateSource)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

class TOutFunc_DataMonth : public TOutFunc_CustomDateSource {
  KX_CLASS(TOutFunc_DataMonth, TOutFunc_CustomDateSource)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

class TOutFunc_DataDay : public TOutFunc_CustomDateSource {
  KX_CLASS(TOutFunc_DataDay, TOutFunc_CustomDateSource)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

// 103: the quarter, (month − 1) div 3 + 1.
class TOutFunc_DataKvartal : public TOutFunc_DataMonth {
  KX_CLASS(TOutFunc_DataKvartal, TOutFunc_DataMonth)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

// 62, 63, 64: the hour, the minute, the second.
class TOutFunc_TimeHour : public TOutFunc_CustomTimeSource {
  KX_CLASS(TOutFunc_TimeHour, TOutFunc_CustomTimeSource)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> FromTime(const TFuncPnt& point, int32_t second) const override;
};

class TOutFunc_TimeMinute : public TOutFunc_CustomTimeSource {
  KX_CLASS(TOutFunc_TimeMinute, TOutFunc_CustomTimeSource)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> FromTime(const TFuncPnt& point, int32_t second) const override;
};

class TOutFunc_TimeSecond : public TOutFunc_CustomTimeSource {
  KX_CLASS(TOutFunc_TimeSecond, TOutFunc_CustomTimeSource)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> FromTime(const TFuncPnt& point, int32_t second) const override;
};

// 34 to 37: the first or last day of the date's month or year, a date of the attribute's type.
class TOutFunc_DataMonthFirstDate : public TOutFunc_CustomDateSource {
  KX_CLASS(TOutFunc_DataMonthFirstDate, TOutFunc_CustomDateSource)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetValueType(); }
  std::unique_ptr<TCustomVal> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

class TOutFunc_DataMonthLastDate : public TOutFunc_CustomDateSource {
  KX_CLASS(TOutFunc_DataMonthLastDate, TOutFunc_CustomDateSource)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetValueType(); }
  std::unique_ptr<TCustomVal> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

class TOutFunc_DataYearFirstDate : public TOutFunc_CustomDateSource {
  KX_CLASS(TOutFunc_DataYearFirstDate, TOutFunc_CustomDateSource)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetValueType(); }
  std::unique_ptr<TCustomVal> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

class TOutFunc_DataYearLastDate : public TOutFunc_CustomDateSource {
  KX_CLASS(TOutFunc_DataYearLastDate, TOutFunc_CustomDateSource)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetValueType(); }
  std::unique_ptr<TCustomVal> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

// 65: whether the time is strictly later than 12:00:00, a logic value.
class TOutFunc_TimeIsAfterNoon : public TOutFunc_CustomTimeSource {
  KX_CLASS(TOutFunc_TimeIsAfterNoon, TOutFunc_CustomTimeSource)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetLogicType(); }
  std::unique_ptr<TCustomVal> FromTime(const TFuncPnt& point, int32_t second) const override;
};

// 61: the event's date. A date written through it replaces the date of the stored event (the
// modifier's old value; the zero event when there is none) and keeps its time; writing an empty date
// stores an empty event.
class TOutFunc_EventDate : public TOutFunc_CustomEventSource {
  KX_CLASS(TOutFunc_EventDate, TOutFunc_CustomEventSource)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetDateType(); }
  std::unique_ptr<TCustomVal> FromEvent(const TFuncPnt& point, int64_t event) const override;
  void ReverseExec(TOutReverseExec& exec) override;
};

// 69: the event's time. A time written through it replaces the hour, minute and second of the stored
// event and keeps its date; writing an empty time stores an empty event.
class TOutFunc_EventTime : public TOutFunc_CustomEventSource {
  KX_CLASS(TOutFunc_EventTime, TOutFunc_CustomEventSource)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetTimeType(); }
  std::unique_ptr<TCustomVal> FromEvent(const TFuncPnt& point, int64_t event) const override;
  void ReverseExec(TOutReverseExec& exec) override;
};

}  // namespace kx
