/*
 * Implements atoms that keep a day, a second of the day or a moment as one integer, and a range
 * that pairs two atoms of one element class. Packed values and texts are turned into that integer
 * by the date engine, then checked against the calendar limits or wrapped to one day, and stored
 * through SetValue, which also marks the atom filled. Raw data arrives through PutData, which
 * checks its size but not its value. A range needs an element class before it takes bounds, raw
 * data or text; reading those builds new bounds first and swaps them in last. The closing
 * functions give typed access through a base atom pointer.
 */
#include "values/date_atoms.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/string_tools.h"

namespace kx {

namespace {


// An empty string passes, so callers must settle the length first.
bool AllDigits(std::string_view s) {
  for (char c : s)
    if (!IsAsciiDigit(c)) return false;
  return true;
}

// "^[0-9]{2}\.[0-9]{2}\.[0-9]{2,4}$"
bool CanParseDateText(std::string_view text) {
  // Two fixed groups and two dots take 6 characters, which leaves 2 to 4 for the year: "05.03.24"
  // has 8, "05.03.2024" has 10. The check also makes positions 2 and 5 valid to index. Only the
  // shape is tested, so "99.99.99" passes.
  if (text.size() < 8 || text.size() > 10) return false;
  return AllDigits(text.substr(0, 2)) && text[2] == '.' && AllDigits(text.substr(3, 2)) &&
         text[5] == '.' && AllDigits(text.substr(6));
}

// "^[0-9]{2}\:[0-9]{2}(\:[0-9]{2})?$"
bool CanParseTimeText(std::string_view text) {
  // Exactly "09:05" or "09:05:00"; with 8 characters the tail after position 6 is exactly two
  // digits. Values are not checked, so "99:99" passes.
  if (text.size() != 5 && text.size() != 8) return false;
  if (!AllDigits(text.substr(0, 2)) || text[2] != ':' || !AllDigits(text.substr(3, 2))) return false;
  return text.size() == 5 || (text[5] == ':' && AllDigits(text.substr(6)));
}

bool IsNow(std::string_view text) { return Trim(text) == "*"; }

[[noreturn]] void RaiseDateTextError() { RaiseKxError("Ошибка перевода"_cp); }

// The truncated number, saturated at the limits of the type (NaN gives 0).
template <class T>
T TruncatedNumber(long double value) {
  // NaN fails both limit comparisons below and would reach the cast, whose result is then
  // undefined.
  if (std::isnan(value)) return 0;
  const long double t = std::trunc(value);
  // The limits are tested before the cast because converting an out-of-range number to an integer
  // is undefined. For int32_t, 3e9 gives 2147483647 and -1.9 gives -1. The comparisons include
  // equality because the int64_t maximum may round up to 2^63 where long double is no wider than
  // double.
  if (t <= static_cast<long double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (t >= static_cast<long double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(t);
}

// Result codes: 0 below, 1 equal, 2 above. TAtomRange::CompareData relies on 1 meaning equal.
template <class T>
uint8_t CompareNumbers(T a, T b) {
  return a < b ? 0 : a == b ? 1 : 2;
}

// Both ends, day 0 and DayLimit, are accepted. Throwing here, before the caller stores anything,
// keeps the atom's old value.
int32_t CheckedDayNumber(TPackedDate date) {
  const int32_t n = PackedDateToDayNumber(date);
  if (n < 0) throw ETimeLimitError("Days <= 0");
  if (n > DayLimit) throw ETimeLimitError("Days > DayLimit");
  return n;
}

// A field left unspecified ("#") in a text has no day number or second of the day. Century 255 is
// a real century (years 25500..25599) and stays.
bool HasUnspecifiedField(TPackedDate d) { return d.Year == 255 || d.Month == 255 || d.Day == 255; }
bool HasUnspecifiedField(TPackedTime t) { return t.Hour == 255 || t.Minute == 255 || t.Second == 255; }

// The last second, 23:59:59, of day DayLimit. The widening to 64 bits comes first so that the
// product is not computed in 32 bits.
constexpr int64_t kLastEventCount = int64_t(DayLimit) * 86400 + 86399;

}  // namespace

// constinit makes these records constant-initialized, so they are ready before any dynamic
// initializer runs. The number 4 is the fixed data size, which is what lets this class serve as a
// range element.
constinit const TAtomClass TAtomDate::Class{"TAtomDate", &TAtomValue::Class, &NewAtomOf<TAtomDate>,
                                            &CanParseDateText, true, 4, nullptr};
constinit const TAtomClass TAtomTime::Class{"TAtomTime", &TAtomValue::Class, &NewAtomOf<TAtomTime>,
                                            &CanParseTimeText, true, 4, nullptr};
constinit const TAtomClass TAtomEvent::Class{"TAtomEvent", &TAtomValue::Class, &NewAtomOf<TAtomEvent>,
                                             &CanParseAnyText, true, 8, nullptr};
// The fixed data size 0 makes CheckElementClass refuse this class, so a range cannot be the
// element of another range.
constinit const TAtomClass TAtomRange::Class{"TAtomRange", &TAtomValue::Class, &NewAtomOf<TAtomRange>,
                                             &CanParseAnyText, false, 0, nullptr};

// ---- the number shape ----------------------------------------------------------------------------

template <class Derived, class Stored, class Order>
void TNumberAtomOf<Derived, Stored, Order>::SetValue(Stored value) {
  // Zero is a real value here: SetValue(0) leaves a filled atom, which is different from an empty
  // one.
  value_ = value;
  this->MarkFilled();
}

template <class Derived, class Stored, class Order>
uint8_t TNumberAtomOf<Derived, Stored, Order>::CompareData(const TAtomValue& other) const {
  // The cast to Derived is unchecked, so the caller must pass an atom of the same class. Order
  // decides how negative numbers sort: in uint32_t order a day number of -1 becomes 4294967295 and
  // comes after every non-negative one.
  return CompareNumbers(static_cast<Order>(value_), static_cast<Order>(static_cast<const Derived&>(other).GetValue()));
}

template <class Derived, class Stored, class Order>
void TNumberAtomOf<Derived, Stored, Order>::PutData(const void* data, int32_t size) {
  if (!data) {
    value_ = 0;
    return;
  }
  // Only the size is checked. A day number or event count outside the calendar is accepted here
  // and raises later, when it is converted to its packed form.
  if (size != static_cast<int32_t>(sizeof(Stored))) RaiseKxError(kBadDataSize);
  // Copying bytes puts no alignment demand on the caller's buffer.
  std::memcpy(&value_, data, sizeof(Stored));
}

template <class Derived, class Stored, class Order>
void TNumberAtomOf<Derived, Stored, Order>::SetAsFloat(long double value) {
  // Goes through SetValue, so the atom becomes filled, but the calendar limits are not applied,
  // only those of the stored type.
  SetValue(TruncatedNumber<Stored>(value));
}

// These match the extern template declarations in the header. The member bodies are defined only
// in this file, so a new number atom needs a line in both places.
template class TNumberAtomOf<TAtomDate, int32_t, uint32_t>;
template class TNumberAtomOf<TAtomTime, int32_t, uint32_t>;
template class TNumberAtomOf<TAtomEvent, int64_t, int64_t>;

// ---- TAtomDate ---------------------------------------------------------------------------------------

std::unique_ptr<TAtomDate> TAtomDate::CreateFromPacked(TPackedDate date) {
  auto atom = std::make_unique<TAtomDate>();
  atom->SetPackedDate(date);
  return atom;
}

void TAtomDate::SetPackedDate(TPackedDate date) { SetValue(CheckedDayNumber(date)); }

std::string TAtomDate::GetText() const { return DateToText(GetPackedDate()); }

void TAtomDate::SetText(std::string_view text) {
  // An empty text gives a filled atom with day 0, not an empty atom.
  if (text.empty()) {
    SetValue(0);
    return;
  }
  if (IsNow(text)) {
    SetPackedDate(CurrentEvent().Date);
    return;
  }
  const TPackedDate date = TextToDate(text);
  // Must come before SetPackedDate: 255 in a field is a marker, not a number to calculate with.
  if (HasUnspecifiedField(date)) RaiseDateTextError();
  SetPackedDate(date);
}

void TAtomDate::ApplyExactness(int exactness) {
  // An empty atom returns early because SetPackedDate would fill it. Exactness 3 is the day, the
  // finest unit a date has. At 2, 17.3.2024 becomes 1.3.2024.
  if (IsEmpty() || exactness >= 3) return;
  SetPackedDate(DateLimit(GetPackedDate(), exactness, dlStart));
}

void TAtomDate::SetAsEvent(const TEventRec& event) { SetPackedDate(event.Date); }

// ---- TAtomTime ---------------------------------------------------------------------------------------

std::unique_ptr<TAtomTime> TAtomTime::CreateFromPacked(TPackedTime time) {
  auto atom = std::make_unique<TAtomTime>();
  atom->SetPackedTime(time);
  return atom;
}

// The unsigned cast keeps the remainder within 0..86399, where a signed one could be negative. Raw
// -1 is read as 4294967295, whose remainder 23295 gives 6:28:15.
TPackedTime TAtomTime::GetPackedTime() const {
  // Raw data from outside may hold any number; the time of day is taken modulo one day.
  return SecondsToTime(int32_t(uint32_t(value_) % 86400));
}

// 25:00:00 is 90000 seconds and is stored as 3600, that is 1:00:00.
void TAtomTime::SetPackedTime(TPackedTime time) { SetValue(TimeToSeconds(time) % 86400); }

std::string TAtomTime::GetText() const { return TimeToText(GetPackedTime()); }

void TAtomTime::SetText(std::string_view text) {
  if (IsNow(text)) {
    SetPackedTime(CurrentEvent().Time);
    return;
  }
  const TPackedTime time = TextToTime(text);
  if (HasUnspecifiedField(time)) RaiseDateTextError();
  SetPackedTime(time);
}

void TAtomTime::ApplyExactness(int exactness) {
  // The scale is shared with dates and events, so 6 is the second and nothing finer is left to
  // cut. At 5, 9:05:37 becomes 9:05:00.
  if (IsEmpty() || exactness >= 6) return;
  SetPackedTime(TimeLimit(GetPackedTime(), exactness, dlStart));
}

void TAtomTime::SetAsEvent(const TEventRec& event) { SetPackedTime(event.Time); }

// ---- TAtomEvent --------------------------------------------------------------------------------------

std::unique_ptr<TAtomEvent> TAtomEvent::CreateFromRecord(const TEventRec& event) {
  auto atom = std::make_unique<TAtomEvent>();
  atom->SetRecord(event);
  return atom;
}

void TAtomEvent::SetRecord(const TEventRec& event) {
  // The limits are tested on the combined count of date and time, before SetValue, so a refused
  // event leaves the atom unchanged.
  const int64_t count = EventSeconds(event);
  if (count < 0) throw ETimeLimitError("Days <= 0");
  if (count > kLastEventCount) throw ETimeLimitError("Days > DayLimit");
  SetValue(count);
}

std::string TAtomEvent::GetText() const { return EventToText(GetRecord()); }

void TAtomEvent::SetText(std::string_view text) {
  if (IsNow(text)) {
    SetRecord(CurrentEvent());
    return;
  }
  const TEventRec event = TextToEvent(text);
  // One unspecified field in either half rejects the whole text, since the count needs both a day
  // and a second.
  if (HasUnspecifiedField(event.Date) || HasUnspecifiedField(event.Time)) RaiseDateTextError();
  SetRecord(event);
}

void TAtomEvent::ApplyExactness(int exactness) {
  if (IsEmpty() || exactness >= 6) return;
  SetRecord(EventLimit(GetRecord(), exactness, dlStart));
}

void TAtomEvent::SetAsEvent(const TEventRec& event) { SetRecord(event); }

// ---- TAtomRange --------------------------------------------------------------------------------------

namespace {
// A fixed size is needed because the raw data of a range is split at that offset with no stored
// lengths, and Construct is needed to make the empty bounds.
void CheckElementClass(const TAtomClass& elementClass) {
  if (elementClass.FixedDataSize <= 0 || !elementClass.Construct)
    RaiseAlgorithmError("TAtomRange: element class without a fixed data size");
}
}  // namespace

TAtomRange::TAtomRange(const TAtomClass& elementClass) { SetElementClass(elementClass); }

std::unique_ptr<TAtomRange> TAtomRange::CreateForClass(const TAtomClass& elementClass) {
  return std::make_unique<TAtomRange>(elementClass);
}

std::unique_ptr<TAtomRange> TAtomRange::CreateFromBounds(const TAtomClass& elementClass, const void* low,
                                                         int32_t lowSize, const void* high,
                                                         int32_t highSize) {
  auto range = CreateForClass(elementClass);
  const int32_t size = elementClass.FixedDataSize;
  // Both sizes are checked before either bound is filled. The size given with a null bound is
  // ignored, so a range open on one side can be made.
  if ((low && lowSize != size) || (high && highSize != size)) RaiseKxError(kBadDataSize);
  range->low_->SetData(low, low ? size : 0);
  range->high_->SetData(high, high ? size : 0);
  return range;
}

std::unique_ptr<TAtomRange> TAtomRange::CreateFromData(const TAtomClass& elementClass, const void* data,
                                                       int32_t size) {
  auto range = CreateForClass(elementClass);
  range->SetData(data, data ? size : 0);
  return range;
}

void TAtomRange::SetElementClass(const TAtomClass& elementClass) {
  // Classes are compared by the address of their record. Setting the current class again therefore
  // keeps the bounds and their values.
  if (&elementClass == elementClass_) return;
  CheckElementClass(elementClass);
  // Both atoms are created before the members change, so a failure leaves the old bounds and class
  // in place. Afterwards elementClass_, low_ and high_ are all set; the other methods rely on the
  // three being set or unset together.
  auto low = elementClass.Create();
  auto high = elementClass.Create();
  buffer_.assign(std::size_t(elementClass.FixedDataSize) * 2, 0);
  low_ = std::move(low);
  high_ = std::move(high);
  elementClass_ = &elementClass;
}

void TAtomRange::RequireElementClass() const {
  if (!elementClass_) RaiseAlgorithmError("TAtomRange: no element class");
}

void TAtomRange::CheckBound(const TAtomValue& bound) const {
  RequireElementClass();
  // The class must be the very same one; a descendant of the element class is refused too. low_
  // can be dereferenced for the message because an element class implies both bounds exist.
  if (&bound.AtomClass() != elementClass_) TAtomValue::RaiseTypeMismatch(*low_, bound);
}

void TAtomRange::SetLow(std::unique_ptr<TAtomValue> bound) {
  RequireElementClass();
  // Null means an empty bound, not a missing one: a new atom takes its place, so low_ stays
  // non-null.
  if (!bound) bound = elementClass_->Create();
  CheckBound(*bound);
  low_ = std::move(bound);
}

void TAtomRange::SetHigh(std::unique_ptr<TAtomValue> bound) {
  RequireElementClass();
  if (!bound) bound = elementClass_->Create();
  CheckBound(*bound);
  high_ = std::move(bound);
}

long double TAtomRange::GetLength() const {
  if (!elementClass_) return 0;
  // The unit is that of the element: days for dates, seconds for times and events. The high bound
  // itself is not counted, so 1.1.2024..31.12.2024 gives 365 although the year has 366 days.
  return high_->AsFloat() - low_->AsFloat();
}

// True when either bound is empty, whereas IsEmpty needs both; a range open on one side is told
// apart by using the two together.
bool TAtomRange::HasEmptyBound() const { return !elementClass_ || low_->IsEmpty() || high_->IsEmpty(); }

void TAtomRange::AssignData(const TAtomValue& other) {
  const auto* range = dynamic_cast<const TAtomRange*>(&other);
  if (!range) TAtomValue::RaiseTypeMismatch(*this, other);
  if (range == this) return;
  // Copying from a range without an element class returns this one to the same unset state,
  // dropping its bounds.
  if (!range->elementClass_) {
    low_.reset();
    high_.reset();
    buffer_.clear();
    elementClass_ = nullptr;
    return;
  }
  // Cloning gives each range its own bounds, and doing it before any member changes keeps this
  // range whole if a clone fails.
  auto low = TAtomValue::Clone(range->low_.get());
  auto high = TAtomValue::Clone(range->high_.get());
  buffer_.assign(range->buffer_.size(), 0);
  low_ = std::move(low);
  high_ = std::move(high);
  elementClass_ = range->elementClass_;
}

uint8_t TAtomRange::CompareData(const TAtomValue& other) const {
  const auto& range = static_cast<const TAtomRange&>(other);
  // The low bounds decide; the high ones count only when the lows are equal. For
  // 1.1.2024..5.1.2024 against 1.1.2024..9.1.2024 the lows give 1 and the highs 0, so the result
  // is 0.
  const uint8_t low = TAtomValue::Compare(low_.get(), range.low_.get());
  return low == 1 ? TAtomValue::Compare(high_.get(), range.high_.get()) : low;
}

int32_t TAtomRange::DataSize() const { return elementClass_ ? elementClass_->FixedDataSize * 2 : 0; }

const void* TAtomRange::DataPtr() const {
  if (!elementClass_) return nullptr;
  const std::size_t size = std::size_t(elementClass_->FixedDataSize);
  // The buffer is rebuilt on each call because bounds can be changed through Low() and High()
  // without the range knowing. The returned pointer is good only until the next call or change of
  // the range. Zeroing first means a bound without data leaves zeros in its half.
  buffer_.assign(size * 2, 0);
  const TAtomValue* bounds[2] = {low_.get(), high_.get()};
  for (int i = 0; i < 2; ++i) {
    const void* data = TAtomValue::GetDataPtr(bounds[i]);
    const auto boundSize = std::size_t(TAtomValue::GetDataSize(bounds[i]));
    // For a date range the low bound fills bytes 0..3 and the high bound 4..7. The smaller size is
    // used so that a copy cannot run into the other half or past the end.
    if (data) std::memcpy(buffer_.data() + i * size, data, std::min(size, boundSize));
  }
  return buffer_.data();
}

void TAtomRange::PutData(const void* data, int32_t size) {
  if (!data) {
    // Clearing keeps the element class, so data or text can be set again afterwards. Without a
    // class there is nothing to clear.
    if (elementClass_) {
      TAtomValue::Clear(low_.get());
      TAtomValue::Clear(high_.get());
    }
    return;
  }
  RequireElementClass();
  const int32_t elementSize = elementClass_->FixedDataSize;
  if (size != elementSize * 2) RaiseKxError(kBadDataSize);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Both atoms are built before either bound is replaced, so an error on the second leaves the
  // range as it was.
  auto low = TAtomValue::CreateWithData(*elementClass_, bytes, elementSize);
  auto high = TAtomValue::CreateWithData(*elementClass_, bytes + elementSize, elementSize);
  low_ = std::move(low);
  high_ = std::move(high);
}

bool TAtomRange::IsEmpty() const { return !elementClass_ || (low_->IsEmpty() && high_->IsEmpty()); }

bool TAtomRange::IsZero() const {
  return TAtomValue::IsEmptyOrZero(low_.get()) && TAtomValue::IsEmptyOrZero(high_.get());
}

std::string TAtomRange::GetText() const {
  if (!elementClass_) return "..";
  return low_->GetText() + ".." + high_->GetText();
}

void TAtomRange::SetText(std::string_view text) {
  RequireElementClass();
  std::string_view lowText = text, highText = text;
  if (!text.empty()) {
    // Single dots inside dates do not match. In "1.1.2024..31.12.2024" the cut is at 8, so the low
    // text is the first 8 characters and the high text starts at 10. A side may be empty: for
    // dates "..5.3.2024" gives a low bound of day 0, filled.
    const std::size_t cut = text.find("..");
    if (cut == std::string_view::npos) RaiseKxError(kRangeSeparatorMissing);
    lowText = text.substr(0, cut);
    highText = text.substr(cut + 2);
  }
  // Both sides are read before either bound changes.
  auto low = TAtomValue::Clone(low_.get());
  auto high = TAtomValue::Clone(high_.get());
  low->SetText(lowText);
  high->SetText(highText);
  low_ = std::move(low);
  high_ = std::move(high);
}

void TAtomRange::ApplyExactness(int exactness) {
  // With only one bound empty the work goes on, and the date, time and event atoms leave an empty
  // one alone. Both bounds move to the start of their period, the high one too: at exactness 2,
  // 15.3.2024..20.5.2024 becomes 1.3.2024..1.5.2024.
  if (IsEmpty()) return;
  auto low = TAtomValue::Clone(low_.get());
  auto high = TAtomValue::Clone(high_.get());
  low->ApplyExactness(exactness);
  high->ApplyExactness(exactness);
  low_ = std::move(low);
  high_ = std::move(high);
}

// ---- Typed access ------------------------------------------------------------------------------------

namespace {
[[noreturn]] void RaiseInvalidCast() { throw EInvalidCast(std::string(kInvalidCastText)); }

template <class T>
T* CastAtom(TAtomValue* atom) {
  // Descendants of T are accepted as well. The atom is dereferenced without a check, so callers
  // deal with null first.
  if (!atom->InheritsFrom(T::Class)) RaiseInvalidCast();
  return static_cast<T*>(atom);
}
}  // namespace

TPackedDate GetDateValue(const TAtomValue* atom) {
  if (!atom) return ZeroDate;
  // The const_cast only lets the getter share CastAtom with the setters; the atom is just read.
  return CastAtom<TAtomDate>(const_cast<TAtomValue*>(atom))->GetPackedDate();
}

TPackedTime GetTimeValue(const TAtomValue* atom) {
  if (!atom) return ZeroTime;
  return CastAtom<TAtomTime>(const_cast<TAtomValue*>(atom))->GetPackedTime();
}

TEventRec GetEventValue(const TAtomValue* atom) {
  if (!atom) return ZeroEvent;
  // A date or time atom supplies its own half of the event and the other half is the zero form, so
  // a date reads as its midnight.
  if (atom->InheritsFrom(TAtomEvent::Class)) return static_cast<const TAtomEvent*>(atom)->GetRecord();
  if (atom->InheritsFrom(TAtomDate::Class))
    return {static_cast<const TAtomDate*>(atom)->GetPackedDate(), ZeroTime};
  if (atom->InheritsFrom(TAtomTime::Class))
    return {ZeroDate, static_cast<const TAtomTime*>(atom)->GetPackedTime()};
  RaiseKxError(kTypeMismatch);
}

void SetDateValue(TAtomValue* atom, TPackedDate date) {
  // Unlike the getters, which answer null with a zero form, a setter has nowhere to store the
  // value and must raise.
  if (!atom) RaiseInvalidCast();
  CastAtom<TAtomDate>(atom)->SetPackedDate(date);
}

void SetTimeValue(TAtomValue* atom, TPackedTime time) {
  if (!atom) RaiseInvalidCast();
  CastAtom<TAtomTime>(atom)->SetPackedTime(time);
}

void SetEventValue(TAtomValue* atom, const TEventRec& event) {
  if (!atom) RaiseInvalidCast();
  // Only event atoms are accepted, although GetEventValue also reads date and time atoms: storing
  // into those would lose half of the event.
  CastAtom<TAtomEvent>(atom)->SetRecord(event);
}

}  // namespace kx
