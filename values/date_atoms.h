#pragma once
// Atoms of time and of intervals. A date atom holds a day number, a time atom a second of the day, an
// event atom a count of seconds since 01.01.0001 00:00:00, and a range atom two atoms of one element
// class with a fixed data size. The calendar work, the packed forms and the text forms come from the
// date engine (values/date_engine.h). Raw data (little-endian):
//   TAtomDate   4 bytes, signed day number
//   TAtomTime   4 bytes, second of the day 0..86399
//   TAtomEvent  8 bytes, signed event count
//   TAtomRange  the low bound's raw data followed by the high bound's, each the element size
// Raw data of another size raises "передан некорректный размер данных"; a text that cannot be read
// raises and leaves the atom as it was.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "values/atoms.h"
#include "values/date_engine.h"

namespace kx {

inline constexpr std::string_view kRangeSeparatorMissing = "разделитель не найден"_cp;
inline constexpr std::string_view kTypeMismatch = "Несоответствие типов"_cp;

// The shape of the date, time and event atoms: one number of type Stored whose raw data is the number
// as it lies in memory. It holds the value and setting it (which fills the atom), the raw data (null
// data gives 0, another size than the number's raises), the zero test, the number and its truncated
// setting, and the comparison in the order of type Order. It declares no KX_CLASS: a member's class
// name and parent are those its own KX_CLASS states.
template <class Derived, class Stored, class Order>
class TNumberAtomOf : public TAtomOf<Derived, TAtomValue, Stored> {
 public:
  Stored GetValue() const { return value_; }
  static Stored GetValue(const Derived* atom) { return atom ? atom->GetValue() : 0; }
  void SetValue(Stored value);

  uint8_t CompareData(const TAtomValue& other) const override;
  int32_t DataSize() const override { return static_cast<int32_t>(sizeof(Stored)); }
  const void* DataPtr() const override { return &value_; }
  void PutData(const void* data, int32_t size) override;
  bool IsZero() const override { return value_ == 0; }
  long double AsFloat() const override { return static_cast<long double>(value_); }
  void SetAsFloat(long double value) override;  // the truncated number, saturated at the type's limits

 protected:
  Stored value_ = 0;
};

class TAtomDate;
class TAtomTime;
class TAtomEvent;
extern template class TNumberAtomOf<TAtomDate, int32_t, uint32_t>;
extern template class TNumberAtomOf<TAtomTime, int32_t, uint32_t>;
extern template class TNumberAtomOf<TAtomEvent, int64_t, int64_t>;

// Compared in unsigned 32-bit order.
class TAtomDate : public TNumberAtomOf<TAtomDate, int32_t, uint32_t> {
  KX_CLASS(TAtomDate, TAtomValue)

 public:
  static const TAtomClass Class;
  TAtomDate() = default;
  explicit TAtomDate(int32_t dayNumber) { SetValue(dayNumber); }
  // The day number of the packed date (see SetPackedDate for the errors).
  static std::unique_ptr<TAtomDate> CreateFromPacked(TPackedDate date);

  // Through the day number: a day number outside 0..DayLimit raises "Days <= 0"/"Days > DayLimit".
  TPackedDate GetPackedDate() const { return DayNumberToPackedDate(value_); }
  // A month outside 1..12 raises "некорректная дата"; a date whose day number lies outside
  // 0..DayLimit raises "Days <= 0"/"Days > DayLimit". 31.02 is taken as 02.03 (03.03 in leap years).
  void SetPackedDate(TPackedDate date);
  // The automation date-time of the day at 00:00.
  double GetDateTime() const { return PackedDateToDateTime(GetPackedDate()); }

  std::string GetText() const override;  // "5.3.2024"
  // "" gives day 0 (filled); "*" after trimming gives today; otherwise the engine's date reader.
  void SetText(std::string_view text) override;
  // The start of the period at the exactness: 2 the first of the month, 1 the first of January,
  // 0 the first of January of the century's year 01; 3 and finer change nothing.
  void ApplyExactness(int exactness) override;
  void SetAsEvent(const TEventRec& event) override;  // takes the event's date
};

// Compared in unsigned 32-bit order.
class TAtomTime : public TNumberAtomOf<TAtomTime, int32_t, uint32_t> {
  KX_CLASS(TAtomTime, TAtomValue)

 public:
  static const TAtomClass Class;
  TAtomTime() = default;
  explicit TAtomTime(int32_t second) { SetValue(second); }
  static std::unique_ptr<TAtomTime> CreateFromPacked(TPackedTime time);

  TPackedTime GetPackedTime() const;
  // Through the second of the day; hours beyond 23 wrap to the next day's time.
  void SetPackedTime(TPackedTime time);

  std::string GetText() const override;  // "9:5:0"
  // "*" after trimming gives the current time; otherwise the engine's time reader (a date part in
  // front is skipped).
  void SetText(std::string_view text) override;
  // 5 clears the seconds, 4 the minutes and seconds, below 4 gives 00:00:00.
  void ApplyExactness(int exactness) override;
  void SetAsEvent(const TEventRec& event) override;  // takes the event's time
};

// Compared in signed 64-bit order.
class TAtomEvent : public TNumberAtomOf<TAtomEvent, int64_t, int64_t> {
  KX_CLASS(TAtomEvent, TAtomValue)

 public:
  static const TAtomClass Class;
  TAtomEvent() = default;
  explicit TAtomEvent(int64_t count) { SetValue(count); }
  static std::unique_ptr<TAtomEvent> CreateFromRecord(const TEventRec& event);

  // Outside the calendar's range raises "Days <= 0"/"Days > DayLimit".
  TEventRec GetRecord() const { return SecondsToEvent(value_); }
  // A month outside 1..12 raises "некорректная дата"; a moment outside the range the limit errors.
  void SetRecord(const TEventRec& event);
  double GetDateTime() const { return EventToDateTime(GetRecord()); }

  std::string GetText() const override;  // "5.3.2024 9:5:0"
  // "*" after trimming gives the current moment; otherwise a date part, blanks and a time part,
  // either of which may be missing (not both: "Ошибка перевода").
  void SetText(std::string_view text) override;
  void ApplyExactness(int exactness) override;       // the start of the period at the exactness
  void SetAsEvent(const TEventRec& event) override;  // the event's count
};

// Two atoms of one element class (an atom class with a fixed data size). The range is empty only
// when both bounds are; a range made by the virtual constructor has no element class until one is
// set or assigned, and refuses raw data and texts until then.
class TAtomRange : public TAtomOf<TAtomRange, TAtomValue> {
  KX_CLASS(TAtomRange, TAtomValue)

 public:
  static const TAtomClass Class;
  TAtomRange() = default;
  // Empty bounds of the class. A class without a fixed data size raises.
  explicit TAtomRange(const TAtomClass& elementClass);
  static std::unique_ptr<TAtomRange> CreateForClass(const TAtomClass& elementClass);
  // Each bound from its raw data (the element size); a null bound stays empty.
  static std::unique_ptr<TAtomRange> CreateFromBounds(const TAtomClass& elementClass, const void* low,
                                                      int32_t lowSize, const void* high, int32_t highSize);
  // Low at the start of the data, high right after it; null data leaves both bounds empty.
  static std::unique_ptr<TAtomRange> CreateFromData(const TAtomClass& elementClass, const void* data,
                                                    int32_t size);

  const TAtomClass* ElementClass() const { return elementClass_; }
  // Nothing for the current class; otherwise both bounds become new empty atoms of the class.
  void SetElementClass(const TAtomClass& elementClass);
  const TAtomValue* Low() const { return low_.get(); }
  const TAtomValue* High() const { return high_.get(); }
  TAtomValue* Low() { return low_.get(); }
  TAtomValue* High() { return high_.get(); }
  // Replace a bound (the old one is freed); a bound of another class than the element class raises
  // "Ошибка атомарных типов: %s и %s".
  void SetLow(std::unique_ptr<TAtomValue> bound);
  void SetHigh(std::unique_ptr<TAtomValue> bound);

  // High minus low as numbers; reversed when below 0.
  long double GetLength() const;
  bool IsReversed() const { return GetLength() < 0; }
  bool HasEmptyBound() const;

  void AssignData(const TAtomValue& other) override;  // the element class and both bounds
  uint8_t CompareData(const TAtomValue& other) const override;
  int32_t DataSize() const override;
  const void* DataPtr() const override;
  // Null empties both bounds; otherwise exactly twice the element size, both bounds filled.
  void PutData(const void* data, int32_t size) override;
  bool IsEmpty() const override;
  bool IsZero() const override;
  std::string GetText() const override;  // "1.1.2024..31.12.2024"
  // An empty text goes to both bounds; otherwise the text is cut at the first ".." ("разделитель не
  // найден" when there is none) and each side is read by its bound.
  void SetText(std::string_view text) override;
  void ApplyExactness(int exactness) override;

 private:
  void RequireElementClass() const;
  void CheckBound(const TAtomValue& bound) const;

  const TAtomClass* elementClass_ = nullptr;
  std::unique_ptr<TAtomValue> low_, high_;
  mutable std::vector<uint8_t> buffer_;
};

// ---- Typed access from any atom (an absent atom answers the zero form) ----
// The packed date of a date atom; another kind raises EInvalidCast.
TPackedDate GetDateValue(const TAtomValue* atom);
// The packed time of a time atom; another kind raises EInvalidCast.
TPackedTime GetTimeValue(const TAtomValue* atom);
// The event of an event atom, of a date atom (at 00:00:00) or of a time atom (on 01.01.0001); another
// kind raises "Несоответствие типов".
TEventRec GetEventValue(const TAtomValue* atom);
// Store into an atom of the matching class; another kind raises EInvalidCast.
void SetDateValue(TAtomValue* atom, TPackedDate date);
void SetTimeValue(TAtomValue* atom, TPackedTime time);
void SetEventValue(TAtomValue* atom, const TEventRec& event);

}  // namespace kx
