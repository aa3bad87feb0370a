/*
 * Derives numbers, flags, dates and times from a stored date, time or event, and writes a new date
 * or time back into an event. Each of the three bases takes its atom out of the stored view and
 * passes the plain count (day number, second of the day, or event seconds) to a virtual method
 * that the members override. Declarations are filled base first, because the base clears the class
 * and captions that the member then sets. Reading and writing events share EventDayOf and
 * EventSecondOf, so a part written back joins the other part exactly as a read would split them.
 */
#include "functionals/out_date_funcs.h"

#include "engine/struct_val.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "functionals/out_equal_funcs.h"
#include "functionals/out_member_tools.h"
#include "objmodel/func_manager.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"

namespace kx {

namespace {

constexpr int64_t kSecondsInDay = 86400;
constexpr uint8_t kDatePartKindMask = kKindEveryAttr | kKindSingle | kKindAtomic;  // 168

// Clears the class and captions, so it has to run before FillDatePartMemberDecl. The source types
// passed in, 11, 12 and 13, are the standard types of date, time and event.
void FillDatePartBaseDecl(TFuncDecl& decl, uint8_t sourceType) {
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.SourceType = sourceType;
  d.KindMask = kDatePartKindMask;
  d.Caption.clear();
  d.Description.clear();
  d.FuncClass = nullptr;
}

// Sets only what differs between members; the source type and kind mask stay as the base call left
// them. A second call simply replaces the class and caption of the first.
void FillDatePartMemberDecl(const TOutgoingFunc& member, TFuncDecl& decl, std::string_view caption) {
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.FuncClass = &member.ClassType();
  SetOutMemberCaption(d, caption);
}

// Rounds down for negative counts as well. Count 90000 is day 1; count -1 gives -((1 + 86399) /
// 86400) = -1, where plain division would give day 0; count -86400 is exactly day -1.
int64_t EventDayOf(int64_t count) { return count >= 0 ? count / kSecondsInDay : -((-count + kSecondsInDay - 1) / kSecondsInDay); }
// Since the day is rounded down, the rest stays within 0 to 86399: count 90000 leaves 3600, and
// count -1 leaves -1 + 86400 = 86399.
int64_t EventSecondOf(int64_t count) { return count - EventDayOf(count) * kSecondsInDay; }

// The write back of the event members: the new value's date (or time) put in place of that part of
// the modifier's old event.
void ReplaceEventPart(TOutReverseExec& exec, bool datePart) {
  auto* modifier = dynamic_cast<TSingleModifier*>(exec.GetModifier());
  if (!modifier) RaiseAlgorithmError(kNotSingleModifier);
  auto* impulse = dynamic_cast<TSingleReverseImpulse*>(exec.Impulse);
  if (!impulse) RaiseIfElseError("SI is ...");
  const TAtomEvent* old = AtomOfView<TAtomEvent>(modifier->GetOldValue());
  // A missing old event counts as 0, so a date written into it gets midnight and a time written
  // into it lands on day 0.
  const int64_t count = old ? old->GetValue() : 0;
  std::unique_ptr<TAtomEvent> event;
  if (datePart) {
    const TAtomDate* date = AtomOfView<TAtomDate>(impulse->Value);
    // With an old count of 90000 (day 1, second 3600) and a new day 5, the event becomes 5 * 86400
    // + 3600 = 435600. The 64-bit constant makes the product 64-bit; in 32 bits it would overflow
    // from day 24856 on.
    if (date && !date->IsEmpty()) event = TAtomEvent::CreateValue(date->GetValue() * kSecondsInDay + EventSecondOf(count));
  } else {
    const TAtomTime* time = AtomOfView<TAtomTime>(impulse->Value);
    // The mirror case keeps the day: old count 90000 and a new time of 02:00:00 give 1 * 86400 +
    // 7200 = 93600.
    if (time && !time->IsEmpty())
      event = TAtomEvent::CreateValue(EventDayOf(count) * kSecondsInDay + TimeToSeconds(time->GetPackedTime()));
  }
  // An empty or missing new part, or one of another class, empties the whole event; the part that
  // was not written is not kept.
  if (!event) event = std::make_unique<TAtomEvent>();
  TType* type = nullptr;
  // The attribute being modified decides the value type; the old value's type is used only when
  // there is no such attribute. With neither, the type stays null.
  if (exec.Modification && exec.Modification->GetAttr()) type = exec.Modification->GetValueType();
  else if (modifier->GetOldValue()) type = modifier->GetOldValue()->Type;
  modifier->SetNewValue(MakeAtomVal(type, std::move(event), 0));
}

}  // namespace

// ---- the bases ----

void TOutFunc_CustomDateSource::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  FillDatePartBaseDecl(decl, 11);
}

std::unique_ptr<TOutResult> TOutFunc_CustomDateSource::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  const TAtomDate* date = AtomOfView<TAtomDate>(request.StoredValue);
  // A missing or empty date gives no result at all, unlike the time and event bases below, which
  // carry on with 0 when their atom is missing.
  if (!date || date->IsEmpty()) return nullptr;
  return OwnedResult(FromDate(*request.Point, date->GetValue()));
}

std::unique_ptr<TCustomVal> TOutFunc_CustomDateSource::FromDate(const TFuncPnt&, int32_t) const {
  RaiseAbstract("FromDate");
}

void TOutFunc_CustomTimeSource::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  FillDatePartBaseDecl(decl, 12);
}

std::unique_ptr<TOutResult> TOutFunc_CustomTimeSource::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  const TAtomTime* time = AtomOfView<TAtomTime>(request.StoredValue);
  // A missing time is passed on as second 0, so the hour, minute and second members answer 0 for
  // it rather than giving no result.
  return OwnedResult(FromTime(*request.Point, time ? time->GetValue() : 0));
}

std::unique_ptr<TCustomVal> TOutFunc_CustomTimeSource::FromTime(const TFuncPnt&, int32_t) const {
  RaiseAbstract("FromTime");
}

void TOutFunc_CustomEventSource::FillDecl(TFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  FillDatePartBaseDecl(decl, 13);
}

std::unique_ptr<TOutResult> TOutFunc_CustomEventSource::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  const TAtomEvent* event = AtomOfView<TAtomEvent>(request.StoredValue);
  // A missing event is passed on as count 0, which the members split into day 0 and second 0.
  return OwnedResult(FromEvent(*request.Point, event ? event->GetValue() : 0));
}

std::unique_ptr<TCustomVal> TOutFunc_CustomEventSource::FromEvent(const TFuncPnt&, int64_t) const {
  RaiseAbstract("FromEvent");
}

// ---- date parts ----

void TOutFunc_DataYear::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  FillDatePartMemberDecl(*this, decl, "Номер года"_cp);
}

std::unique_ptr<TCustomVal> TOutFunc_DataYear::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  return NewNumberResultValue(*this, point, PackedYear(DayNumberToPackedDate(dayNumber)));
}

void TOutFunc_DataMonth::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  FillDatePartMemberDecl(*this, decl, "Номер месяца"_cp);
}

std::unique_ptr<TCustomVal> TOutFunc_DataMonth::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  return NewNumberResultValue(*this, point, DayNumberToPackedDate(dayNumber).Month);
}

void TOutFunc_DataDay::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  FillDatePartMemberDecl(*this, decl, "Номер дня"_cp);
}

std::unique_ptr<TCustomVal> TOutFunc_DataDay::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  return NewNumberResultValue(*this, point, DayNumberToPackedDate(dayNumber).Day);
}

void TOutFunc_DataKvartal::FillDecl(TFuncDecl& decl) const {
  // Starts from the month's declaration, then replaces the class and caption with its own.
  TOutFunc_DataMonth::FillDecl(decl);
  FillDatePartMemberDecl(*this, decl, "Номер квартала"_cp);
}

std::unique_ptr<TCustomVal> TOutFunc_DataKvartal::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  // Counting months from 0 makes the integer division fall on quarter borders: March gives 2 / 3 +
  // 1 = 1, April 3 / 3 + 1 = 2 and December 11 / 3 + 1 = 4.
  return NewNumberResultValue(*this, point, (DayNumberToPackedDate(dayNumber).Month - 1) / 3 + 1);
}

void TOutFunc_DataMonthFirstDate::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  FillDatePartMemberDecl(*this, decl, "Начало месяца"_cp);
}

std::unique_ptr<TCustomVal> TOutFunc_DataMonthFirstDate::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  TPackedDate date = DayNumberToPackedDate(dayNumber);
  // Every month has a day 1, so changing the day alone always leaves a valid date to pack.
  date.Day = 1;
  return NewAtomResultValue(*this, point, TAtomDate::CreateFromPacked(date));
}

void TOutFunc_DataMonthLastDate::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  FillDatePartMemberDecl(*this, decl, "Конец месяца"_cp);
}

std::unique_ptr<TCustomVal> TOutFunc_DataMonthLastDate::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  TPackedDate date = DayNumberToPackedDate(dayNumber);
  // The year is needed for February: 10.02.2024 gives 29.02.2024, while 10.02.2023 gives
  // 28.02.2023.
  date.Day = static_cast<uint8_t>(MonthDayCount(PackedYear(date), date.Month));
  return NewAtomResultValue(*this, point, TAtomDate::CreateFromPacked(date));
}

void TOutFunc_DataYearFirstDate::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  FillDatePartMemberDecl(*this, decl, "Начало года"_cp);
}

std::unique_ptr<TCustomVal> TOutFunc_DataYearFirstDate::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  TPackedDate date = DayNumberToPackedDate(dayNumber);
  // Month and day are both replaced and the year is kept: 15.08.2023 gives 01.01.2023.
  date.Month = 1;
  date.Day = 1;
  return NewAtomResultValue(*this, point, TAtomDate::CreateFromPacked(date));
}

void TOutFunc_DataYearLastDate::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  FillDatePartMemberDecl(*this, decl, "Конец года"_cp);
}

std::unique_ptr<TCustomVal> TOutFunc_DataYearLastDate::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  TPackedDate date = DayNumberToPackedDate(dayNumber);
  // December has 31 days in every year, so no month length has to be looked up here.
  date.Month = 12;
  date.Day = 31;
  return NewAtomResultValue(*this, point, TAtomDate::CreateFromPacked(date));
}

// ---- time parts ----

void TOutFunc_TimeHour::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  FillDatePartMemberDecl(*this, decl, "Час"_cp);
}

std::unique_ptr<TCustomVal> TOutFunc_TimeHour::FromTime(const TFuncPnt& point, int32_t second) const {
  // The three clock members split the same count: second 3725 is 01:02:05, so they answer 1, 2 and
  // 5.
  return NewNumberResultValue(*this, point, SecondsToTime(second).Hour);
}

void TOutFunc_TimeMinute::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  FillDatePartMemberDecl(*this, decl, "Минута"_cp);
}

std::unique_ptr<TCustomVal> TOutFunc_TimeMinute::FromTime(const TFuncPnt& point, int32_t second) const {
  return NewNumberResultValue(*this, point, SecondsToTime(second).Minute);
}

void TOutFunc_TimeSecond::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  FillDatePartMemberDecl(*this, decl, "Секунда"_cp);
}

std::unique_ptr<TCustomVal> TOutFunc_TimeSecond::FromTime(const TFuncPnt& point, int32_t second) const {
  return NewNumberResultValue(*this, point, SecondsToTime(second).Second);
}

void TOutFunc_TimeIsAfterNoon::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  FillDatePartMemberDecl(*this, decl, "После полудня"_cp);
}

std::unique_ptr<TCustomVal> TOutFunc_TimeIsAfterNoon::FromTime(const TFuncPnt& point, int32_t second) const {
  return NewResultLogic(*this, point, IsAfternoon(SecondsToTime(second)));
}

// ---- event parts ----

void TOutFunc_EventDate::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomEventSource::FillDecl(decl);
  FillDatePartMemberDecl(*this, decl, "Дата"_cp);
  TOutFuncDecl& d = OutMemberDecl(decl);
  // Set after the base call, which clears the description.
  d.Description = "Возвращает дату из события"_cp;
  d.AcceptsReverse = 1;
}

std::unique_ptr<TCustomVal> TOutFunc_EventDate::FromEvent(const TFuncPnt& point, int64_t event) const {
  // Dividing by 86400 comes before the narrowing to 32 bits; the raw count of seconds could be too
  // large for the cast.
  return NewAtomResultValue(*this, point, TAtomDate::CreateValue(static_cast<int32_t>(EventDayOf(event))));
}

void TOutFunc_EventDate::ReverseExec(TOutReverseExec& exec) { ReplaceEventPart(exec, true); }

void TOutFunc_EventTime::FillDecl(TFuncDecl& decl) const {
  TOutFunc_CustomEventSource::FillDecl(decl);
  FillDatePartMemberDecl(*this, decl, "Время"_cp);
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.Description = "Возвращает время из события"_cp;
  d.AcceptsReverse = 1;
}

std::unique_ptr<TCustomVal> TOutFunc_EventTime::FromEvent(const TFuncPnt& point, int64_t event) const {
  // The second of the day is never negative, so even an event before day 0 gives a proper clock
  // time: count -1 reads as 23:59:59 of day -1.
  return NewAtomResultValue(*this, point, TAtomTime::CreateValue(static_cast<int32_t>(EventSecondOf(event))));
}

// Passing false replaces the time of day and keeps the event's date; the date member above passes
// true for the opposite.
void TOutFunc_EventTime::ReverseExec(TOutReverseExec& exec) { ReplaceEventPart(exec, false); }

}  // namespace kx
