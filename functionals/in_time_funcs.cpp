/*
 * Calculates date, time and event values: shifts a value, assembles one from parts, measures the
 * span between two, takes the limit of a coarser unit, or creates one object per step between two
 * dates. As a rule Calc_Again reads the parameters and puts a result into the single modifier,
 * while ReverseParam starts from the modifier's new value and works out one parameter. The date
 * loop instead changes other data through actions of the session's engine. The log has to be set
 * up by InitIncomingTimeFuncsUnit; messages written without it are dropped.
 */
#include "functionals/in_time_funcs.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"

#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/wave_point.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/impulses.h"
#include "objmodel/types.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"

namespace kx {

namespace {

constexpr uint8_t kTimeSingleAtom = kKindEveryAttr | kKindSingle | kKindAtomic;                  // 168
constexpr uint8_t kTimeSingleAtomOrRange = kKindEveryAttr | kKindSingle | kKindAtomic | kKindInterval;  // 172
// What one unit weighs when a number is shifted, years to seconds.
constexpr long double kShiftNumberWeights[6] = {100000, 10000, 1000, 100, 10, 1};

std::string_view kTimeParamCase = "Param";
std::string_view kTimeReverseCase = "AParams.ParamNum";
std::string_view kShiftReverseCase = "AParamIndex";

std::atomic<TSysLog*> gIncomingTimeLog{nullptr};

TInFuncDecl& TimeDecl(TFuncDecl& decl) {
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) RaiseInvalidCast();
  return *in;
}

void SetTimeCaptions(const TIncomingFunc& func, TFuncDecl& decl, std::string_view caption,
                     std::string_view shortName, std::string_view icon, std::string_view description) {
  // Takes the class of the functional actually passed in, so members that share a helper still
  // declare themselves and not their base.
  decl.FuncClass = &func.ClassType();
  decl.Caption = caption;
  decl.ShortName = shortName;
  decl.Icon = icon;
  decl.Description = description;
}

void AddReversibleParam(TFuncDecl& decl, std::string_view name, std::string_view hint) {
  TInParam& param = TimeDecl(decl).Params.AddParam(name, hint, false, false);
  param.CanReverse = 1;
}

// Whether the point's value type is that standard type or descends from it.
bool TimePointIs(const TFuncPnt& point, int32_t idt) {
  const TType* type = point.GetValueType();
  const TType* standard = point.StdType(idt);
  return type && standard && type->InheritsFrom(standard);
}

// The atom a view holds; none for no view or no atom; a view that is not atomic raises EInvalidCast.
const TAtomValue* TimeAtomOf(const TCustomVal* view) {
  if (!view) return nullptr;
  const auto* atomView = dynamic_cast<const TAtomVal*>(view);
  if (!atomView) RaiseInvalidCast();
  return atomView->GetValue();
}

bool TimeHasValue(const TCustomVal* view) {
  const TAtomValue* atom = TimeAtomOf(view);
  return atom && !atom->IsEmpty();
}

// A value a shift leaves alone: none, empty, or a number 0. Dates, times and events count from
// 01.01.0001 00:00:00, so their first moment is a real value and moves like any other.
bool ShiftLeavesAlone(const TAtomValue* atom) {
  if (!atom || atom->IsEmpty()) return true;
  // A range counts as untouched only when both ends do. With one end set the shift goes ahead and
  // repeats this test for each end.
  if (const auto* range = dynamic_cast<const TAtomRange*>(atom)) return ShiftLeavesAlone(range->Low()) && ShiftLeavesAlone(range->High());
  return dynamic_cast<const TAtomFloat*>(atom) && atom->IsZero();
}

// The number of a view; 0 for none; another atom class raises EInvalidCast.
long double TimeNumberOf(const TCustomVal* view) { return GetValFloat(view, 0); }

// A number truncated toward zero, held inside the 32-bit range so that a wild input cannot overflow.
int64_t TimeWhole(long double value) {
  if (!std::isfinite(value)) return 0;
  const long double whole = std::trunc(value);
  // Values beyond the range stick to its ends: 3e9 gives 2147483647. Within it the fraction is
  // dropped, so -2.7 gives -2.
  if (whole > 2147483647.0L) return 2147483647;
  if (whole < -2147483648.0L) return -2147483648LL;
  return static_cast<int64_t>(whole);
}

TSingleModifier& TimeSingle(TInExec& rec) {
  TSingleModifier* single = rec.GetSingleModifier();
  if (!single) RaiseAlgorithmError("функционал времени без модификатора значения"_cp);
  return *single;
}

const TCustomVal* TimeWanted(const TReverseParamRec& rec) {
  if (!rec.Modification || !rec.Modifier) RaiseAlgorithmError("реверс без точки модификации"_cp);
  return rec.Modifier->GetNewValue();
}

std::unique_ptr<TAtomVal> TimeFloat(const TFuncPnt& point, long double value) {
  return std::make_unique<TAtomVal>(TAtomFloat::CreateValue(value), point.StdType(kIdtNumericRoot));
}

// The unit arguments of a shift from parameters 2 to 7; `skip` is left out (0: none).
TShiftUnits ReadShiftUnits(TCalcIncomingFunc& func, TFuncPnt& point, int32_t skip) {
  TShiftUnits units;
  for (int32_t n = 2; n <= 7; ++n) {
    // Parameter n fills slot n - 2, so the slots run from years (0) to seconds (5). A reverse
    // leaves out the parameter it is solving for, because that parameter's present value must not
    // count. A missing or empty parameter leaves its slot unset, and the shift passes over it.
    if (n == skip) continue;
    std::unique_ptr<TCustomVal> view = func.ReadParam(point, n);
    if (TimeHasValue(view.get())) units[static_cast<size_t>(n - 2)] = TimeNumberOf(view.get());
  }
  return units;
}

// The event record of a date, time or event view (a date at 00:00:00, a time on 01.01.0001).
TEventRec TimeEventOf(const TCustomVal* view) { return GetEventValue(TimeAtomOf(view)); }

// An atom of the class that the standard type holds, set from the event.
std::unique_ptr<TAtomValue> TimeAtomFromEvent(int32_t idt, const TEventRec& event) {
  switch (idt) {
    case kIdtDate: return TAtomDate::CreateFromPacked(event.Date);
    case kIdtTime: return TAtomTime::CreateFromPacked(event.Time);
    default: return TAtomEvent::CreateFromRecord(event);
  }
}

}  // namespace

// ---- the shared routines ----

void AtomValue_Shift(TAtomValue* value, const TShiftUnits& units, bool backwards) {
  if (ShiftLeavesAlone(value)) return;
  // A backward shift negates the amounts but still applies them in the order from years to
  // seconds.
  auto amount = [&](size_t k) { return backwards ? -*units[k] : *units[k]; };
  if (auto* range = dynamic_cast<TAtomRange*>(value)) {
    // Each end passes the test at the top again, so an empty end of a range stays empty while the
    // other one moves.
    AtomValue_Shift(range->Low(), units, backwards);
    AtomValue_Shift(range->High(), units, backwards);
    return;
  }
  if (auto* date = dynamic_cast<TAtomDate*>(value)) {
    TPackedDate d = date->GetPackedDate();
    // Slot k is unit k + 1, from 1 for years to 6 for seconds. Each unit is applied to the result
    // of the one before, so the order is part of the result.
    for (size_t k = 0; k < units.size(); ++k)
      if (units[k]) d = OffsetDateFrac(d, static_cast<int>(k) + 1, false, nullptr, amount(k));
    date->SetPackedDate(d);
    return;
  }
  if (auto* time = dynamic_cast<TAtomTime*>(value)) {
    TPackedTime t = time->GetPackedTime();
    // A time of day has no years, months or days, so slots 0 to 2 are ignored and the walk starts
    // at hours.
    for (size_t k = 3; k < units.size(); ++k)
      if (units[k]) t = OffsetTimeFrac(static_cast<int>(k) + 1, true, nullptr, amount(k), t);
    time->SetPackedTime(t);
    return;
  }
  if (auto* event = dynamic_cast<TAtomEvent*>(value)) {
    TEventRec e = event->GetRecord();
    for (size_t k = 0; k < units.size(); ++k)
      if (units[k]) e = OffsetEventFrac(e, static_cast<int>(k) + 1, false, nullptr, amount(k));
    event->SetRecord(e);
    return;
  }
  if (auto* number = dynamic_cast<TAtomFloat*>(value)) {
    // Each set unit adds its amount times its weight: 5 shifted by 2 hours and 3 seconds becomes 5
    // + 2 * 100 + 3 * 1 = 208.
    long double result = number->AsFloat();
    for (size_t k = 0; k < units.size(); ++k)
      if (units[k]) result += amount(k) * kShiftNumberWeights[k];
    number->SetAsFloat(result);
    return;
  }
  RaiseKxError(kShiftClassRefused);
}

long double AtomValueShiftDiff(const TAtomValue* from, const TAtomValue* to, int unit) {
  // Comes before the unit check, so a wrong unit is noticed only when both values are really
  // compared.
  if (ShiftLeavesAlone(from) || ShiftLeavesAlone(to)) return 0;
  if (unit < 1 || unit > 6) RaiseCaseOutOfRange("AUnit");
  // The static casts below rely on this check: from here on both atoms have the same class.
  if (&from->AtomClass() != &to->AtomClass()) RaiseKxError(kShiftClassRefused);
  // Only the lower ends are compared; the upper ends play no part in the difference.
  if (const auto* range = dynamic_cast<const TAtomRange*>(from))
    return AtomValueShiftDiff(range->Low(), static_cast<const TAtomRange*>(to)->Low(), unit);
  if (const auto* date = dynamic_cast<const TAtomDate*>(from))
    return DateDiff(date->GetPackedDate(), static_cast<const TAtomDate*>(to)->GetPackedDate(), unit);
  if (const auto* time = dynamic_cast<const TAtomTime*>(from))
    return TimeDiff(time->GetPackedTime(), static_cast<const TAtomTime*>(to)->GetPackedTime(), unit);
  if (const auto* event = dynamic_cast<const TAtomEvent*>(from))
    return EventDiff(event->GetRecord(), static_cast<const TAtomEvent*>(to)->GetRecord(), unit);
  // The inverse of the weighting in AtomValue_Shift: from 5 to 205 in hours (unit 4) is 200 / 100
  // = 2.
  if (dynamic_cast<const TAtomFloat*>(from))
    return (to->AsFloat() - from->AsFloat()) / kShiftNumberWeights[unit - 1];
  RaiseKxError(kShiftClassRefused);
}

// ---- shift ----

namespace {

void FillShiftDecl(const TIncomingFunc& func, TFuncDecl& decl, std::string_view descriptionPrefix) {
  static constexpr std::string_view kShiftDescription =
      "Умеет смещать дату, время, событие, число и их интервалы. Доступен реверс в любой из параметров. "
      "Если смещается число, то секундам соответствуют единицы, минутам - десятки, часам - сотни и т.д."_cp;
  SetTimeCaptions(func, decl, "Смещение значения (дата, время, событие, числа)"_cp, "Shift", "right",
                  std::string(descriptionPrefix) + std::string(kShiftDescription));
  TInFuncDecl& d = TimeDecl(decl);
  d.ValueType = 0;
  d.KindMask = kTimeSingleAtomOrRange;
  // The order fixes the parameter numbers: 1 is the value, and 2 to 7 are the offsets from years
  // to seconds that ReadShiftUnits maps to its slots.
  for (std::string_view name : {"Смещаемое значение"_cp, "смещение на года"_cp, "смещение на месяца"_cp,
                                "смещение на дни"_cp, "смещение на часы"_cp, "смещение на минуты"_cp,
                                "смещение на секунды"_cp})
    AddReversibleParam(decl, name, name);
}

constexpr std::string_view kShiftOutdated = "Устарел, но работает! "_cp;

}  // namespace

void TInFunc_EventShiftCustom::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillShiftDecl(*this, decl, "");
}

void TInFunc_DataShift::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillShiftDecl(*this, decl, kShiftOutdated);
}
void TInFunc_TimeShift::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillShiftDecl(*this, decl, kShiftOutdated);
}
void TInFunc_EventShift::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillShiftDecl(*this, decl, kShiftOutdated);
}

bool TInFunc_EventShiftCustom::IsApplicableTo(const TFuncPnt& point) const {
  for (int32_t idt : {kIdtDate, kIdtTime, kIdtEvent, kIdtNumericRoot})
    if (TimePointIs(point, idt)) return true;
  return false;
}

TType* TInFunc_EventShiftCustom::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n < 1 || n > 7) RaiseCaseOutOfRange(kTimeParamCase);
  if (n > 1) return point.StdType(kIdtNumericRoot);
  // These are the types that IsApplicableTo accepts, so the raise after the loop is reached only
  // for a point the functional does not apply to.
  for (int32_t idt : {kIdtDate, kIdtEvent, kIdtTime, kIdtNumericRoot})
    if (TimePointIs(point, idt)) return point.StdType(idt);
  RaiseKxError("");
}

uint8_t TInFunc_EventShiftCustom::GetParamKindMask(int32_t n, const TFuncPnt& point) const {
  // The shifted value has to match the kind of the attribute itself, which may be an interval. The
  // offsets are single atoms in any case.
  if (n == 1 && point.GetAttr()) return KindMaskFromPhysics(point.GetPhysic(), true);
  return kTimeSingleAtom;
}

bool TInFunc_EventShiftCustom::IsParamHidden(const TFuncPnt& point, int32_t n) const {
  // For a time the offsets in years, months and days are hidden, as AtomValue_Shift does not use
  // them there.
  return n >= 2 && n <= 4 && TimePointIs(point, kIdtTime);
}

void TInFunc_EventShiftCustom::Calc_Again(TInExec& rec) {
  std::unique_ptr<TCustomVal> value = ReadParam(rec, 1);
  const TShiftUnits units = ReadShiftUnits(*this, rec, 0);
  TSingleModifier& single = TimeSingle(rec);
  const TAtomValue* atom = TimeAtomOf(value.get());
  // Tested apart from ShiftLeavesAlone, which covers an empty value too: only a missing or empty
  // source clears the modifier.
  if (!atom || atom->IsEmpty()) {
    single.SetNewValue(nullptr);
    return;
  }
  if (ShiftLeavesAlone(atom)) return;
  std::unique_ptr<TCustomVal> shifted = NewPointValue(rec);
  // The shift works in place, so it is given a copy held in a value made for this point, and the
  // source value stays as it was read.
  shifted->Assign(*value, true);
  auto* shiftedView = dynamic_cast<TAtomVal*>(shifted.get());
  if (!shiftedView) RaiseInvalidCast();
  // Runs before SetNewValue, so a shift past the date limits leaves the modifier untouched. The
  // error is raised again with the object, attribute and element, which the date routines do not
  // know.
  try {
    AtomValue_Shift(shiftedView->GetValue(), units, false);
  } catch (const ETimeLimitError& e) {
    throw ETransactError(std::string(kShiftFailedPrefix) + e.Message, PointObjectAddress(rec), rec.GetAttr(),
                         rec.GetElem(), false);
  }
  single.SetNewValue(std::move(shifted));
}

std::unique_ptr<TCustomVal> TInFunc_EventShiftCustom::ReverseParam(TReverseParamRec& rec) {
  if (rec.N < 1 || rec.N > 7) RaiseCaseOutOfRange(kShiftReverseCase);
  const TCustomVal* wanted = TimeWanted(rec);
  TFuncPnt& point = *rec.Modification;
  // Takes the known offsets back off the wanted value. For parameter 1 the rest is the answer; for
  // an offset the answer is the distance from parameter 1 to that rest, in the offset's unit. With
  // the value 5, 2 hours and a wanted 508, the seconds are solved as 508 - 200 = 308 and 308 - 5 =
  // 303.
  const TShiftUnits units = ReadShiftUnits(*this, point, rec.N);
  std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(TimeAtomOf(wanted));
  AtomValue_Shift(copy.get(), units, true);
  if (rec.N == 1) return std::make_unique<TAtomVal>(std::move(copy), GetParamType(1, point));
  std::unique_ptr<TCustomVal> value = ReadParam(point, 1);
  // Parameter numbers are one ahead of the unit numbers: parameter 2 holds years, which is unit 1.
  return TimeFloat(point, AtomValueShiftDiff(TimeAtomOf(value.get()), copy.get(), rec.N - 1));
}

// ---- assembly ----

namespace {

// The numbers follow the order in which FillDecl adds the parameters, and ReverseParam uses the
// first and the last as its range. A new parameter has to be entered in both places.
constexpr int32_t kAsmEvent = 1, kAsmDate = 2, kAsmTime = 3, kAsmYear = 4, kAsmMonth = 5, kAsmDay = 6,
                  kAsmHour = 7, kAsmMinute = 8, kAsmSecond = 9;

void FillAssemblyCaptions(const TIncomingFunc& func, TFuncDecl& decl) {
  SetTimeCaptions(func, decl, "Сборка значения (дата, время, событие)"_cp, "E<=", "new",
                  "сборка значения: время, дата, событие"_cp);
  TInFuncDecl& d = TimeDecl(decl);
  d.ValueType = kIdtEvent;
  d.KindMask = kTimeSingleAtom;
}

// The year, month and day parameters applied to a packed date (a year not above 0 counts as 1; a
// month or day of 0 as 1).
void ApplyDateParts(TPackedDate& d, const TCustomVal* year, const TCustomVal* month, const TCustomVal* day) {
  if (TimeHasValue(year)) {
    // The year is stored in two parts: 2024 becomes century 20 and year 24. A fraction is dropped
    // first, so 2024.9 is still 2024.
    int64_t y = TimeWhole(TimeNumberOf(year));
    if (y <= 0) y = 1;
    d.Century = static_cast<uint8_t>(y / 100);
    d.Year = static_cast<uint8_t>(y % 100);
  }
  if (TimeHasValue(month)) d.Month = static_cast<uint8_t>(TimeWhole(TimeNumberOf(month)) & 0xFF);
  if (TimeHasValue(day)) d.Day = static_cast<uint8_t>(TimeWhole(TimeNumberOf(day)) & 0xFF);
  // Runs after the parts are applied, so a year alone gives the first day of that year: 2024
  // becomes 01.01.2024. Whether the day exists in the month is not tested here; the callers do
  // that with AssembledDateValid.
  if (d.Month == 0) d.Month = 1;
  if (d.Day == 0) d.Day = 1;
}

bool AssembledDateValid(TPackedDate d) { return PackedYear(d) >= 1 && IsValidDate(d); }

}  // namespace

void TInFunc_EventAssemblyCustom::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillAssemblyCaptions(*this, decl);
  for (std::string_view name : {"событие"_cp, "дата"_cp, "время"_cp, "год"_cp, "месяц"_cp, "день"_cp, "час"_cp,
                                "минута"_cp, "секунда"_cp})
    AddReversibleParam(decl, name, name);
}

bool TInFunc_EventAssemblyCustom::IsApplicableTo(const TFuncPnt& point) const {
  return TimePointIs(point, kIdtDate) || TimePointIs(point, kIdtTime);
}

TType* TInFunc_EventAssemblyCustom::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case kAsmEvent: return point.StdType(kIdtEvent);
    case kAsmDate: return point.StdType(kIdtDate);
    case kAsmTime: return point.StdType(kIdtTime);
    case kAsmYear:
    case kAsmMonth:
    case kAsmDay:
    case kAsmHour:
    case kAsmMinute:
    case kAsmSecond: return point.StdType(kIdtNumericRoot);
    default: RaiseCaseOutOfRange(kTimeParamCase);
  }
}

bool TInFunc_EventAssemblyCustom::IsParamHidden(const TFuncPnt& point, int32_t n) const {
  const bool time = TimePointIs(point, kIdtTime);
  const bool date = TimePointIs(point, kIdtDate);
  // A time hides the parameters of the date side, and a date those of the time side. The whole
  // event is hidden for both.
  switch (n) {
    case kAsmEvent: return time || date;
    case kAsmDate:
    case kAsmYear:
    case kAsmMonth:
    case kAsmDay: return time;
    case kAsmTime:
    case kAsmHour:
    case kAsmMinute:
    case kAsmSecond: return date;
    default: return false;
  }
}

void TInFunc_EventAssemblyCustom::Calc_Again(TInExec& rec) {
  // Slot 0 stays unused so that the index equals the parameter number.
  std::unique_ptr<TCustomVal> p[10];
  for (int32_t n = 1; n <= 9; ++n) p[n] = ReadParam(rec, n);
  TSingleModifier& single = TimeSingle(rec);
  const bool dated = TimePointIs(rec, kIdtDate) || TimePointIs(rec, kIdtEvent);
  // A date or an event needs a starting point: an event, a date or at least a year. A month, a day
  // or an hour alone clears the value. A time is not held to this.
  if (dated && !TimeHasValue(p[kAsmEvent].get()) && !TimeHasValue(p[kAsmDate].get()) &&
      !TimeHasValue(p[kAsmYear].get())) {
    single.SetNewValue(nullptr);
    return;
  }
  std::unique_ptr<TAtomVal> result = NewAtomPointValue(rec);
  // The sources are laid over each other from coarse to fine, and the finer one wins: the event
  // first, then a whole date or time, then the single parts. The event 05.03.2020 10:20:30 with
  // the time 08:00:00 and the minute 15 gives 05.03.2020 08:15:00.
  TEventRec e = TimeHasValue(p[kAsmEvent].get()) ? TimeEventOf(p[kAsmEvent].get()) : ZeroEvent;
  if (TimeHasValue(p[kAsmDate].get())) e.Date = DayNumberToPackedDate(GetValDate(p[kAsmDate].get(), 0));
  if (TimeHasValue(p[kAsmTime].get())) e.Time = SecondsToTime(GetValTime(p[kAsmTime].get(), 0));
  ApplyDateParts(e.Date, p[kAsmYear].get(), p[kAsmMonth].get(), p[kAsmDay].get());
  const auto part = [&](int32_t n, uint8_t& field) {
    if (TimeHasValue(p[n].get())) field = static_cast<uint8_t>(TimeWhole(TimeNumberOf(p[n].get())) & 0xFF);
  };
  part(kAsmHour, e.Time.Hour);
  part(kAsmMinute, e.Time.Minute);
  part(kAsmSecond, e.Time.Second);
  // An impossible combination such as 31 April is not corrected. The whole event falls back to
  // ZeroEvent, including the half that was valid.
  if (!AssembledDateValid(e.Date) || !IsValidTime(e.Time)) e = ZeroEvent;
  if (!result->GetValue()) RaiseInvalidCast();
  // The atom made for the point is filled from the event, so the same steps serve attributes of
  // each type the functional applies to.
  result->GetValue()->SetAsEvent(e);
  single.SetNewValue(std::move(result));
}

std::unique_ptr<TCustomVal> TInFunc_EventAssemblyCustom::ReverseParam(TReverseParamRec& rec) {
  const TCustomVal* wanted = TimeWanted(rec);
  TFuncPnt& point = *rec.Modification;
  if (rec.N < kAsmEvent || rec.N > kAsmSecond) RaiseCaseOutOfRange(kTimeReverseCase);
  // Each parameter is read straight out of the wanted value; the other parameters are not
  // consulted, unlike in the reverse of a shift.
  const TEventRec e = TimeEventOf(wanted);
  switch (rec.N) {
    case kAsmEvent: return std::make_unique<TAtomVal>(TAtomEvent::CreateFromRecord(e), point.StdType(kIdtEvent));
    case kAsmDate: return std::make_unique<TAtomVal>(TAtomDate::CreateFromPacked(e.Date), point.StdType(kIdtDate));
    case kAsmTime: return std::make_unique<TAtomVal>(TAtomTime::CreateFromPacked(e.Time), point.StdType(kIdtTime));
    case kAsmYear: return TimeFloat(point, PackedYear(e.Date));
    case kAsmMonth: return TimeFloat(point, e.Date.Month);
    case kAsmDay: return TimeFloat(point, e.Date.Day);
    case kAsmHour: return TimeFloat(point, e.Time.Hour);
    case kAsmMinute: return TimeFloat(point, e.Time.Minute);
    default: return TimeFloat(point, e.Time.Second);
  }
}

// ---- date assembly ----

void TInFunc_DataAssembly::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillAssemblyCaptions(*this, decl);
  TInFuncDecl& d = TimeDecl(decl);
  // Emptied so that the four parameters below are numbered from 1, as GetParamType, Calc_Again and
  // ReverseParam expect.
  d.Params.Clear();
  for (std::string_view name : {"дата"_cp, "года"_cp, "месяца"_cp, "дни"_cp}) AddReversibleParam(decl, name, name);
}

TType* TInFunc_DataAssembly::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1: return point.StdType(kIdtDate);
    case 2:
    case 3:
    case 4: return point.StdType(kIdtNumericRoot);
    default: RaiseCaseOutOfRange(kTimeParamCase);
  }
}

void TInFunc_DataAssembly::Calc_Again(TInExec& rec) {
  std::unique_ptr<TCustomVal> date = ReadParam(rec, 1), year = ReadParam(rec, 2), month = ReadParam(rec, 3),
                              day = ReadParam(rec, 4);
  TSingleModifier& single = TimeSingle(rec);
  // Either a whole date or a year has to be there to start from; a month or a day alone clears the
  // value.
  if (!TimeHasValue(date.get()) && !TimeHasValue(year.get())) {
    single.SetNewValue(nullptr);
    return;
  }
  TPackedDate d = TimeHasValue(date.get()) ? DayNumberToPackedDate(GetValDate(date.get(), 0)) : ZeroDate;
  // The parts overwrite those of the date: 15.02.2020 with the month 7 gives 15.07.2020.
  ApplyDateParts(d, year.get(), month.get(), day.get());
  if (!AssembledDateValid(d)) d = ZeroDate;
  single.SetNewValue(std::make_unique<TAtomVal>(TAtomDate::CreateFromPacked(d), rec.StdType(kIdtDate)));
}

std::unique_ptr<TCustomVal> TInFunc_DataAssembly::ReverseParam(TReverseParamRec& rec) {
  const TCustomVal* wanted = TimeWanted(rec);
  TFuncPnt& point = *rec.Modification;
  if (rec.N < 1 || rec.N > 4) RaiseCaseOutOfRange(kTimeReverseCase);
  // The whole date goes back as a copy in the wanted value's own class, while the parts below go
  // back as numbers.
  if (rec.N == 1) {
    std::unique_ptr<TCustomVal> copy = wanted ? wanted->NewOfSameClass() : std::make_unique<TAtomVal>();
    if (wanted) copy->Assign(*wanted, true);
    return copy;
  }
  const TPackedDate d = TimeEventOf(wanted).Date;
  switch (rec.N) {
    case 2: return TimeFloat(point, PackedYear(d));
    case 3: return TimeFloat(point, d.Month);
    default: return TimeFloat(point, d.Day);
  }
}

// ---- span ----

void TInFunc_ValsRangeLenCustom::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetTimeCaptions(*this, decl, "Расстояние между двух значений."_cp, "|-E-| ", "create_peer_to_peer",
                  "Вычисляет разницу между двумя значениями в точности значения атрибута. Ранее назывался "
                  "Интервал дат, событий, времени"_cp);
  TInFuncDecl& d = TimeDecl(decl);
  d.ValueType = kIdtTimeDiscretes;
  d.KindMask = kTimeSingleAtom;
  AddReversibleParam(decl, "Первое значение"_cp, "");
  AddReversibleParam(decl, "Второе значение"_cp, "");
}

void TInFunc_DataRange::FillDecl(TFuncDecl& decl) const {
  // Has to run first: the base sets its own caption, which the next line replaces.
  TInFunc_ValsRangeLenCustom::FillDecl(decl);
  decl.Caption = "Расстояние меджу датами"_cp;
}
void TInFunc_TimeRange::FillDecl(TFuncDecl& decl) const {
  TInFunc_ValsRangeLenCustom::FillDecl(decl);
  decl.Caption = "Расстояние меджу временами"_cp;
}
void TInFunc_EventRange::FillDecl(TFuncDecl& decl) const {
  TInFunc_ValsRangeLenCustom::FillDecl(decl);
  decl.Caption = "Расстояние меджу событиями"_cp;
}

TType* TInFunc_ValsRangeLenCustom::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n < 1 || n > 2) RaiseCaseOutOfRange(kTimeParamCase);
  return point.StdType(EndTypeIdt());
}

void TInFunc_ValsRangeLenCustom::Calc_Again(TInExec& rec) {
  std::unique_ptr<TCustomVal> first = ReadParam(rec, 1), second = ReadParam(rec, 2);
  TSingleModifier& single = TimeSingle(rec);
  if (!TimeHasValue(first.get()) || !TimeHasValue(second.get())) {
    single.SetNewValue(nullptr);
    return;
  }
  const TType* type = rec.GetValueType();
  if (!type) RaiseIfElseError(kTimeDiscreteArgText);
  // The unit comes from the attribute's own type, so the same two ends give a number of days on
  // one attribute and a number of hours on another.
  const int unit = type->GetTimeDiscreteUnit();
  // Both ends are turned into events first, so dates and times share one way of measuring. The
  // length counts from the first to the second value: from 01.03.2020 to 11.03.2020 in days it is
  // 10.
  single.SetNewValue(TimeFloat(rec, EventDiff(TimeEventOf(first.get()), TimeEventOf(second.get()), unit)));
}

std::unique_ptr<TCustomVal> TInFunc_ValsRangeLenCustom::ReverseParam(TReverseParamRec& rec) {
  const TCustomVal* wanted = TimeWanted(rec);
  TFuncPnt& point = *rec.Modification;
  if (rec.N < 1 || rec.N > 2) RaiseCaseOutOfRange(kTimeReverseCase);
  const TType* type = point.GetValueType();
  if (!type) RaiseIfElseError(kTimeDiscreteArgText);
  const int unit = type->GetTimeDiscreteUnit();
  const long double length = TimeNumberOf(wanted);
  std::unique_ptr<TCustomVal> other = ReadParam(point, rec.N == 1 ? 2 : 1);
  const TEventRec base = TimeHasValue(other.get()) ? TimeEventOf(other.get()) : ZeroEvent;
  // The second value is the first plus the length, and the first is the second minus the length.
  // For the end 11.03.2020 and a wanted length of 10 days, parameter 1 becomes 01.03.2020. When
  // the other end is missing, the count starts from ZeroEvent.
  const TEventRec moved = OffsetEventFrac(base, unit, false, nullptr, rec.N == 1 ? -length : length);
  // The end takes the class of its parameter's type; the untyped base keeps the other end's class.
  int32_t idt = EndTypeIdt();
  if (idt == kIdtAtomic) {
    const TAtomValue* atom = TimeAtomOf(other.get());
    // When the other end is missing there is no class to follow, and the result is an event.
    idt = dynamic_cast<const TAtomDate*>(atom) ? kIdtDate
          : dynamic_cast<const TAtomTime*>(atom) ? kIdtTime
                                                 : kIdtEvent;
  }
  return std::make_unique<TAtomVal>(TimeAtomFromEvent(idt, moved), GetParamType(rec.N, point));
}

// ---- date loop ----

namespace {

// The numbers left out between the last date and the list, 3 to 8, are the six steps from years to
// seconds. Calc_Again and GetParamType both turn them into an index by subtracting 3.
constexpr int32_t kLoopFirst = 1, kLoopLast = 2, kLoopListUid = 9, kLoopRelation = 10, kLoopAttrUid = 11,
                  kLoopElement = 12;
constexpr int32_t kLoopStepTypes[6] = {kIdtTimeDiscreteFirst + 1, kIdtTimeDiscreteFirst + 2, kIdtTimeDiscreteFirst + 3,
                                       kIdtTimeDiscreteFirst + 4, kIdtTimeDiscreteFirst + 5, kIdtTimeDiscreteFirst + 6};

// The loop moment moved by the steps, years to seconds; a move before 01.01.0001 raises.
int64_t LoopNext(int64_t moment, const long double (&steps)[6]) {
  TEventRec e = SecondsToEvent(moment);
  // The steps are added one after another, each to the result of the one before: from 10.01.2020 a
  // step of 1 month and 2 days goes to 10.02.2020 and then to 12.02.2020.
  for (int k = 0; k < 6; ++k)
    if (steps[k] != 0) e = OffsetEventFrac(e, k + 1, false, nullptr, steps[k]);
  return EventSeconds(e);
}

void RunLoopAction(TOMDataAction& action) { SessionDataEngine().RunAction(action, kRecordIntoAction); }

}  // namespace

void TInFunc_DateLoop::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetTimeCaptions(*this, decl, "цикл по дате"_cp, "Date Loop ", "", "цикл по дате"_cp);
  TInFuncDecl& d = TimeDecl(decl);
  d.ValueType = kIdtDate;
  d.KindMask = kTimeSingleAtom;
  // The position in this table is the parameter number less one, so the rows must keep the order
  // of the kLoop numbers.
  const std::string_view names[12][2] = {
      {"Первая Дата"_cp, "Первая Дата"_cp},
      {"Песледняя Дата"_cp, "Песледняя Дата"_cp},
      {"шаг_лет"_cp, "шаг_лет"_cp},
      {"шаг_месяцев"_cp, "шаг_месяцев"_cp},
      {"шаг_дней"_cp, "шаг_дней"_cp},
      {"шаг_часов"_cp, "шаг_часов"_cp},
      {"шаг_минут"_cp, "шаг_минут"_cp},
      {"шаг_секунд"_cp, "шаг_секунд"_cp},
      {"UID атрибута ссылки (список)"_cp,
       "уникальный идентификатор атрибута, который будет заполнятся значениями в соответствии с циклом"_cp},
      {"Номер реляции ссылки"_cp, "Если целевой атрибут не массив, то нет необходимости указывать"_cp},
      {"UID атрибута цикла"_cp,
       "уникальный идентификатор атрибута в подмножестве, который будет заполнен значением переменной цикла"_cp},
      {"Элемент атрибута цикла"_cp, ""},
  };
  for (const auto& [name, hint] : names) {
    TInParam& param = d.Params.AddParam(name, hint, false, false);
    param.DesignFlagA = 1;
    param.DesignFlagC = 1;
  }
}

TType* TInFunc_DateLoop::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case kLoopFirst:
    case kLoopLast: return point.GetAType();
    case kLoopListUid:
    case kLoopAttrUid: return point.StdType(kIdtAttribute);
    case kLoopRelation:
    case kLoopElement: return point.StdType(kIdtNumber);
    default:
      if (n > kLoopLast && n < kLoopListUid) return point.StdType(kLoopStepTypes[n - 3]);
      RaiseCaseOutOfRange(kTimeParamCase);
  }
}

void TInFunc_DateLoop::Calc_Again(TInExec& rec) {
  std::unique_ptr<TCustomVal> p[13];
  for (int32_t n = 1; n <= 12; ++n) p[n] = ReadParam(rec, n);
  const bool hasFirst = TimeHasValue(p[kLoopFirst].get()), hasLast = TimeHasValue(p[kLoopLast].get());
  const int32_t first = hasFirst ? GetValDate(p[kLoopFirst].get(), 0) : 0;
  const int32_t last = hasLast ? GetValDate(p[kLoopLast].get(), 0) : 0;
  long double steps[6];
  for (int k = 0; k < 6; ++k) steps[k] = TimeHasValue(p[k + 3].get()) ? TimeNumberOf(p[k + 3].get()) : 0;
  const auto whole = [&](int32_t n) {
    return TimeHasValue(p[n].get()) ? static_cast<int32_t>(TimeWhole(TimeNumberOf(p[n].get()))) : 0;
  };
  // A missing parameter reads as 0, and for the two attribute UIDs 0 means that none was given.
  const int32_t listUid = whole(kLoopListUid), relation = whole(kLoopRelation), loopUid = whole(kLoopAttrUid),
                loopElement = whole(kLoopElement);

  TDeclaration* declaration = rec.GetDeclaration();
  TAttr* list = declaration && listUid ? declaration->Entities().GetAttr(listUid) : nullptr;
  TAttr* loop = declaration && loopUid ? declaration->Entities().GetAttr(loopUid) : nullptr;
  // This check and the two after it come before any data action, so a wrongly configured loop is
  // only logged and the existing list stays as it is.
  if (!list || !list->IsList()) return WriteIncomingTimeFuncsLog(kDateLoopNeedsList);
  if (!list->AType || !list->AType->IsClass()) return WriteIncomingTimeFuncsLog(kDateLoopNeedsClassList);
  const TAttr* own = rec.GetAttr();
  // The loop attribute is optional: without one the objects are still created, but no date is
  // written to them. When given, its type has to descend from the type of the functional's own
  // attribute.
  if (loop && !(loop->AType && own && loop->AType->InheritsFrom(own->AType)))
    return WriteIncomingTimeFuncsLog(kDateLoopWrongLoopAttr);
  // Past this point stored data is changed, which must not happen without a session context or in
  // re-execution mode.
  if (!ThreadContext || ThreadContext->ReexecMode) return;
  auto* owner = dynamic_cast<TStructValEx*>(rec.GetExecStruct());
  if (!owner) RaiseAlgorithmError("цикл по дате без объекта"_cp);

  // The loop runs only between two set dates after 01.01.0001, the first before the last. Its first
  // step is tried before the list is touched: a step that does not move would otherwise wipe the list.
  int64_t moment = EventCountOfDay(first, 0);
  const int64_t end = EventCountOfDay(last, 0);
  // The last date itself is not reached: from 01.01.2024 to 04.01.2024 with a step of one day the
  // loop creates objects for the 1st, 2nd and 3rd.
  const bool runs = hasFirst && hasLast && moment != 0 && end != 0 && moment < end;
  int64_t next = runs ? LoopNext(moment, steps) : 0;
  // A step that goes backwards could never reach the last date either.
  if (runs && next <= moment) return WriteIncomingTimeFuncsLog(kDateLoopZeroStep);

  // Every object the list refers to is deleted, in list order.
  std::vector<std::unique_ptr<TAtomDataAddr>> old;
  // The addresses are copied out first and the objects deleted in a second pass, so the walk over
  // the list is finished before any data changes.
  if (std::unique_ptr<TCustomVal> value = owner->GetAttrVal(list->IDA, 0)) {
    if (auto* elements = dynamic_cast<TListVal*>(value.get())) {
      for (int32_t i = 0; i < elements->Count(); ++i) {
        elements->SetPosition(i);
        if (const auto* address = dynamic_cast<const TAtomDataAddr*>(elements->GetData()))
          old.push_back(TAtomDataAddr::CreateForObject(address->GetObjectID()));
      }
    }
  }
  for (auto& address : old) {
    TActionDObjDelete del;
    del.Object = std::move(address);
    RunLoopAction(del);
  }
  // Comes after the deletions on purpose of order: with a date missing, or the first not before
  // the last, the old objects are gone and no new ones are made.
  if (!runs) return;

  // A type from the list's legal types takes precedence; the declared type of the list is used
  // only when there is none.
  const TType* elementType = list->VTL_LEGAL.GetCount() > 0 ? list->VTL_LEGAL.GetItem(1) : nullptr;
  if (!elementType) elementType = list->AType;
  const TAttr* partner = list->RelatedAttr;
  std::unique_ptr<TAtomValue> ownerAddress = TAtomValue::Clone(owner->GetAddr());
  while (moment < end) {
    std::unique_ptr<TCustomVal> saved;
    // A view of the same stored object (as the engine keeps it around follow-ups): a deep copy would be
    // detached from the store, so that the actions after the loop would stamp and write a copy.
    if (TStructVal* current = ThreadContext->GetCurrentObject()) saved = TCustomVal::Clone(current, false);
    TActionCreateNewObject create;
    // The two actions below name an attribute and an element but no object, so they depend on this
    // one having run just before them.
    create.IDT = elementType->IDT;
    RunLoopAction(create);
    // The new object is linked back to the owner through the partner attribute. A list without a
    // partner skips the link, and the objects are still created.
    if (partner) {
      TActionSetAtomValue link;
      link.SetPath(partner->IDA, relation);
      link.SetBytes(TAtomValue::GetDataPtr(ownerAddress.get()), TAtomValue::GetDataSize(ownerAddress.get()));
      RunLoopAction(link);
    }
    if (loop) {
      // The moment is kept in seconds, and the division by 86400 leaves whole days. With a step of
      // 12 hours two objects in a row therefore get the same date.
      TAtomDate date(static_cast<int32_t>(moment / 86400));
      TActionSetAtomValue set;
      set.SetPath(loop->IDA, loopElement);
      set.SetBytes(date.DataPtr(), date.DataSize());
      RunLoopAction(set);
    }
    if (auto* back = dynamic_cast<TStructVal*>(saved.get())) {
      // Released only once the cast has succeeded, since ownership then passes to the context. If
      // it fails, saved still owns the value and frees it.
      saved.release();
      ThreadContext->SetCurrentObject(std::unique_ptr<TStructVal>(back));
    }
    // For the first pass next was worked out before the deletions; later passes use the one
    // computed at the end of the pass before.
    moment = next;
    if (moment < end) {
      // Computed only when another pass will follow, so a step beyond the last date can neither
      // raise nor log. The check is repeated on each pass, because a loop that stops advancing
      // would never end.
      next = LoopNext(moment, steps);
      if (next <= moment) return WriteIncomingTimeFuncsLog(kDateLoopZeroStep);
    }
  }
}

// ---- discrete limits ----

void TInFunc_DiscreteLimitCustom::FillLimitDecl(TFuncDecl& decl, int32_t valueType, std::string_view paramName) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Icon.clear();
  TInFuncDecl& d = TimeDecl(decl);
  d.ValueType = static_cast<uint8_t>(valueType);
  d.KindMask = kTimeSingleAtom;
  TInParam& param = d.Params.AddParam(paramName, paramName, false, false);
  param.DesignFlagA = 1;
  param.DesignFlagC = 1;
}

TType* TInFunc_DiscreteLimitCustom::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n != 1) RaiseCaseOutOfRange(kTimeParamCase);
  return LimitIdt() == kIdtEvent ? point.GetValueType() : point.GetAType();
}

void TInFunc_DiscreteLimitCustom::Calc_Again(TInExec& rec) {
  std::unique_ptr<TCustomVal> value = ReadParam(rec, 1);
  TSingleModifier& single = TimeSingle(rec);
  const int32_t idt = LimitIdt();
  if (!TimeHasValue(value.get())) {
    // An empty source clears a time or an event attribute; for a date the modifier is not touched.
    if (idt != kIdtDate) single.SetNewValue(nullptr);
    return;
  }
  // One unit coarser than the attribute's exactness; a century-exact attribute has no coarser unit.
  const int unit = static_cast<int>(static_cast<int16_t>(rec.GetExactness())) - 1;
  const int kind = Upper() ? dlEnd : dlStart;
  std::unique_ptr<TAtomVal> result = NewAtomPointValue(rec);
  // The result starts as a copy of the old value. Should that leave it without an atom, a fresh
  // one is made, because the setters below need an atom to write into.
  if (const TCustomVal* current = single.GetOldValue()) result->Assign(*current, true);
  if (!result->GetValue()) result = NewAtomPointValue(rec);
  // Outside this range, as with -1 for a century-exact attribute, the source value is taken over
  // unchanged. For an attribute exact to the day the unit is 2, the month, so the lower limit of
  // 15.02.2006 is 01.02.2006.
  const bool inRange = unit >= 0 && unit <= 6;
  switch (idt) {
    case kIdtDate: {
      const TPackedDate d = GetDateValue(TimeAtomOf(value.get()));
      SetDateValue(result->GetValue(), inRange ? DateLimit(d, unit, kind) : d);
      break;
    }
    case kIdtTime: {
      const TPackedTime t = GetTimeValue(TimeAtomOf(value.get()));
      SetTimeValue(result->GetValue(), inRange ? TimeLimit(t, unit, kind) : t);
      break;
    }
    default: {
      const TEventRec e = GetEventValue(TimeAtomOf(value.get()));
      SetEventValue(result->GetValue(), inRange ? EventLimit(e, unit, kind) : e);
      break;
    }
  }
  single.SetNewValue(std::move(result));
}

void TInFunc_DateDiscreteLimitCustom::FillDecl(TFuncDecl& decl) const { FillLimitDecl(decl, kIdtDate, "Дата"_cp); }
void TInFunc_TimeDiscreteLimitCustom::FillDecl(TFuncDecl& decl) const { FillLimitDecl(decl, kIdtTime, "Время"_cp); }
void TInFunc_EventDiscreteLimitCustom::FillDecl(TFuncDecl& decl) const { FillLimitDecl(decl, kIdtEvent, "Событие"_cp); }

void TInFunc_DateDiscreteLimitLow::FillDecl(TFuncDecl& decl) const {
  TInFunc_DateDiscreteLimitCustom::FillDecl(decl);
  // Follows the call above because that one clears the icon, which is set here again. The other
  // five members keep the same order.
  SetTimeCaptions(*this, decl, "Нижний предел дискрета даты"_cp, "LowDiscrete", "down",
                  "взятие нижнего предела дискрета даты. Например 15.02.2006 -> 01.02.2006"_cp);
}
void TInFunc_DateDiscreteLimitHigh::FillDecl(TFuncDecl& decl) const {
  TInFunc_DateDiscreteLimitCustom::FillDecl(decl);
  SetTimeCaptions(*this, decl, "Верхний предел дискрета даты"_cp, "HighDiscrete", "up",
                  "взятие верхнего предела дискрета даты. Например 15.03.2006 -> 31.03.2006"_cp);
}
void TInFunc_TimeDiscreteLimitLow::FillDecl(TFuncDecl& decl) const {
  TInFunc_TimeDiscreteLimitCustom::FillDecl(decl);
  SetTimeCaptions(*this, decl, "взятие нижнего предела дискрета времени"_cp, "LowTimeDiscrete", "down",
                  "взятие верхнего предела дискрета времени. Например 22:15:03 -> 22:15:00"_cp);
}
void TInFunc_TimeDiscreteLimitHigh::FillDecl(TFuncDecl& decl) const {
  TInFunc_TimeDiscreteLimitCustom::FillDecl(decl);
  SetTimeCaptions(*this, decl, "взятие верхнего предела дискрета времени"_cp, "HighTimeDiscrete", "up",
                  "взятие верхнего предела дискрета времени. Например 22:15:03 -> 22:15:59"_cp);
}
void TInFunc_EventDiscreteLimitLow::FillDecl(TFuncDecl& decl) const {
  TInFunc_EventDiscreteLimitCustom::FillDecl(decl);
  SetTimeCaptions(*this, decl, "взятие нижнего предела дискрета события"_cp, "LowEventDiscrete", "down",
                  "взятие нижнего предела дискрета события."_cp);
}
void TInFunc_EventDiscreteLimitHigh::FillDecl(TFuncDecl& decl) const {
  TInFunc_EventDiscreteLimitCustom::FillDecl(decl);
  SetTimeCaptions(*this, decl, "взятие верхнего предела дискрета события"_cp, "HighEventDiscrete", "up",
                  "взятие верхнего предела дискрета события."_cp);
}

// ---- the unit ----

void InitIncomingTimeFuncsUnit() {
  // A second call keeps the log that already exists.
  if (!gIncomingTimeLog.load()) gIncomingTimeLog = new TSysLog(std::string(kIncomingTimeFuncsLogChannel));
}

// The pointer is taken out before the log is deleted, so later messages find none and are dropped,
// and a second call deletes nothing.
void DoneIncomingTimeFuncsUnit() { delete gIncomingTimeLog.exchange(nullptr); }

void WriteIncomingTimeFuncsLog(std::string_view text) {
  if (TSysLog* log = gIncomingTimeLog.load()) log->Write(text);
}

}  // namespace kx
