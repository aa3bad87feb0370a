#include "values/date_atoms.h"

#include <gtest/gtest.h>

#include "platform/tests/error_text.h"

#include <cstring>
#include <functional>

#include "foundation/conversion.h"

namespace kx {
namespace {

using testing::MessageOf;

int32_t Day(int d, int m, int y) { return PackedDateToDayNumber(MakeDate(y, m, d)); }

// A fixed "now" for the "*" texts.
TEventRec FixedNow() { return {MakeDate(2024, 3, 5), {9, 5, 7}}; }
struct FixedClock {
  TScopedNowSource now{&FixedNow};
};

TEST(DateAtoms, KindGuessTestsOfDatesAndTimes) {
  struct Case {
    const char* text;
    bool date, time;
  } cases[] = {
      {"01.02.2024", true, false}, {"01.02.24", true, false},  {"01.02.202", true, false},
      {"1.2.2024", false, false},  {"01.02.20245", false, false}, {"01.02.2", false, false},
      {"01/02/2024", false, false}, {"14:45", false, true},     {"14:45:30", false, true},
      {"7:15", false, false},       {"14:45:3", false, false},  {"14:45 ", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TAtomDate::Class.CanParse(c.text), c.date) << c.text;
    EXPECT_EQ(TAtomTime::Class.CanParse(c.text), c.time) << c.text;
  }
  EXPECT_TRUE(TAtomEvent::Class.CanParse("anything"));
  EXPECT_EQ(TAtomDate::Class.FixedDataSize, 4);
  EXPECT_EQ(TAtomTime::Class.FixedDataSize, 4);
  EXPECT_EQ(TAtomEvent::Class.FixedDataSize, 8);
  EXPECT_EQ(TAtomRange::Class.FixedDataSize, 0);
  EXPECT_FALSE(TAtomRange::Class.Scalar);
}

TEST(DateAtoms, TextsReadAndWritten) {
  FixedClock clock;
  struct Case {
    const TAtomClass& cls;
    const char* text;
    int64_t value;
    const char* written;
  } cases[] = {
      {TAtomDate::Class, "05.03.2024", Day(5, 3, 2024), "5.3.2024"},
      {TAtomDate::Class, "5.3.24", Day(5, 3, 24), "5.3.24"},
      {TAtomDate::Class, " * ", Day(5, 3, 2024), "5.3.2024"},
      {TAtomDate::Class, "", 0, "1.1.1"},
      {TAtomDate::Class, "31.12.#99", DayLimit, "31.12.#99"},
      {TAtomTime::Class, "7:15", 26100, "7:15:0"},
      {TAtomTime::Class, "09:05:00", 32700, "9:5:0"},
      {TAtomTime::Class, "5.3.2024 23:59:59", 86399, "23:59:59"},
      {TAtomTime::Class, "*", 32707, "9:5:7"},
      {TAtomEvent::Class, "5.3.2024 9:5:0", Day(5, 3, 2024) * 86400LL + 32700, "5.3.2024 9:5:0"},
      {TAtomEvent::Class, "14:45", 14 * 3600 + 45 * 60, "1.1.1 14:45:0"},
      {TAtomEvent::Class, "5.3.2024", Day(5, 3, 2024) * 86400LL, "5.3.2024 0:0:0"},
      {TAtomEvent::Class, "*", Day(5, 3, 2024) * 86400LL + 32707, "5.3.2024 9:5:7"},
  };
  for (const auto& c : cases) {
    auto atom = c.cls.Create();
    atom->SetText(c.text);
    EXPECT_FALSE(atom->IsEmpty()) << c.text;
    EXPECT_EQ(atom->AsFloat(), static_cast<long double>(c.value)) << c.text;
    EXPECT_EQ(atom->GetText(), c.written) << c.text;
  }
  // An empty text is day 0 and still a filled atom.
  TAtomDate date;
  date.SetText("");
  EXPECT_FALSE(date.IsEmpty());
  EXPECT_TRUE(date.IsZero());
}

TEST(DateAtoms, UnreadableTextsRaiseAndLeaveTheValue) {
  struct Case {
    const TAtomClass& cls;
    const char* text;
    std::string_view message;
  } cases[] = {
      {TAtomDate::Class, "14:45", "Ошибка перевода"_cp},
      {TAtomDate::Class, "5..", "Ошибка перевода"_cp},
      {TAtomDate::Class, "#.3.2024", "Ошибка перевода"_cp},
      {TAtomDate::Class, "x.3.2024", "'x' is not a valid integer value"},
      {TAtomDate::Class, "1.13.2024", "некорректная дата"_cp},
      {TAtomDate::Class, "1.1.0", "Days <= 0"},
      {TAtomDate::Class, "32.12.#99", "Days > DayLimit"},
      {TAtomTime::Class, "", "Ошибка перевода"_cp},
      {TAtomTime::Class, "14", "Ошибка перевода"_cp},
      {TAtomTime::Class, "#:30", "Ошибка перевода"_cp},
      {TAtomEvent::Class, "", "Ошибка перевода"_cp},
      {TAtomEvent::Class, "5.3.2024 #:00", "Ошибка перевода"_cp},
      {TAtomEvent::Class, "1.1.0 10:00", "Days <= 0"},
  };
  for (const auto& c : cases) {
    auto atom = c.cls.Create();
    atom->SetAsFloat(1234);
    EXPECT_EQ(MessageOf([&] { atom->SetText(c.text); }), c.message) << c.text;
    EXPECT_EQ(atom->AsFloat(), 1234) << c.text;
  }
}

TEST(DateAtoms, RawDataOfEachKind) {
  TAtomDate date(Day(5, 3, 2024));
  EXPECT_EQ(TAtomValue::GetDataSize(&date), 4);
  int32_t day = 0;
  std::memcpy(&day, TAtomValue::GetDataPtr(&date), 4);
  EXPECT_EQ(day, 738949);

  const int64_t count = 63845226300;  // 05.03.2024 09:05:00
  auto event = TAtomValue::CreateWithData(TAtomEvent::Class, &count, 8);
  EXPECT_EQ(event->GetText(), "5.3.2024 9:5:0");
  EXPECT_FALSE(event->IsEmpty());

  // Raw data of the wrong size is refused and the atom keeps its value.
  const char bytes[16] = {1};
  for (const TAtomClass* cls : {&TAtomDate::Class, &TAtomTime::Class, &TAtomEvent::Class}) {
    auto atom = cls->Create();
    atom->SetAsFloat(77);
    EXPECT_EQ(MessageOf([&] { atom->SetData(bytes, 3); }), kBadDataSize) << cls->Name;
    EXPECT_EQ(MessageOf([&] { atom->SetData(bytes, 16); }), kBadDataSize) << cls->Name;
    EXPECT_EQ(atom->AsFloat(), 77);
    EXPECT_FALSE(atom->IsEmpty());
    atom->SetData(nullptr, 0);
    EXPECT_TRUE(atom->IsEmpty());
    EXPECT_EQ(atom->AsFloat(), 0);
  }
  // A day number outside the calendar from raw data is refused when shown, not misread.
  const int32_t beyond = DayLimit + 1;
  auto far = TAtomValue::CreateWithData(TAtomDate::Class, &beyond, 4);
  EXPECT_EQ(MessageOf([&] { far->GetText(); }), "Days > DayLimit");
}

TEST(DateAtoms, ComparisonOrders) {
  TAtomDate a(5), b(6), negative(-1);
  EXPECT_EQ(TAtomValue::Compare(&a, &b), 0);
  EXPECT_EQ(TAtomValue::Compare(&b, &a), 2);
  EXPECT_EQ(TAtomValue::Compare(&negative, &b), 2);  // unsigned order of the day numbers
  TAtomTime t1(10), t2(10);
  EXPECT_EQ(TAtomValue::Compare(&t1, &t2), 1);
  TAtomEvent e1(-5), e2(3);
  EXPECT_EQ(TAtomValue::Compare(&e1, &e2), 0);  // signed order of the counts
  TAtomTime t;
  EXPECT_EQ(MessageOf([&] { TAtomValue::Compare(&a, &t); }),
            Format(kAtomTypeMismatchFmt, {"TAtomDate", "TAtomTime"}));
}

TEST(DateAtoms, ExactnessCutsToTheStartOfThePeriod) {
  struct Case {
    int exactness;
    const char* date;
    const char* time;
    const char* event;
  } cases[] = {
      {0, "1.1.2001", "0:0:0", "1.1.2001 0:0:0"},
      {1, "1.1.2024", "0:0:0", "1.1.2024 0:0:0"},
      {2, "1.5.2024", "0:0:0", "1.5.2024 0:0:0"},
      {3, "17.5.2024", "0:0:0", "17.5.2024 0:0:0"},
      {4, "17.5.2024", "10:0:0", "17.5.2024 10:0:0"},
      {5, "17.5.2024", "10:20:0", "17.5.2024 10:20:0"},
      {6, "17.5.2024", "10:20:30", "17.5.2024 10:20:30"},
  };
  for (const auto& c : cases) {
    TAtomDate date;
    date.SetText("17.05.2024");
    date.ApplyExactness(c.exactness);
    EXPECT_EQ(date.GetText(), c.date) << c.exactness;
    TAtomTime time;
    time.SetText("10:20:30");
    time.ApplyExactness(c.exactness);
    EXPECT_EQ(time.GetText(), c.time) << c.exactness;
    TAtomEvent event;
    event.SetText("17.5.2024 10:20:30");
    event.ApplyExactness(c.exactness);
    EXPECT_EQ(event.GetText(), c.event) << c.exactness;
  }
  TAtomDate empty;
  empty.ApplyExactness(0);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.GetValue(), 0);
}

TEST(DateAtoms, EventsGivenToEachKind) {
  const TEventRec moment{MakeDate(2024, 3, 5), {9, 5, 0}};
  TAtomDate date;
  date.SetAsEvent(moment);
  EXPECT_EQ(date.GetValue(), Day(5, 3, 2024));
  TAtomTime time;
  time.SetAsEvent(moment);
  EXPECT_EQ(time.GetValue(), 32700);
  TAtomEvent event;
  event.SetAsEvent(moment);
  EXPECT_EQ(event.GetRecord(), moment);
  EXPECT_FALSE(event.IsEmpty());
  TAtomString text;
  EXPECT_EQ(MessageOf([&] { text.SetAsEvent(moment); }), kNoEventValue);

  EXPECT_EQ(GetEventValue(&date), (TEventRec{MakeDate(2024, 3, 5), ZeroTime}));
  EXPECT_EQ(GetEventValue(&time), (TEventRec{ZeroDate, {9, 5, 0}}));
  EXPECT_EQ(GetEventValue(&event), moment);
  EXPECT_EQ(GetEventValue(nullptr), ZeroEvent);
  EXPECT_EQ(MessageOf([&] { GetEventValue(&text); }), "Несоответствие типов"_cp);
  EXPECT_EQ(GetDateValue(&date), MakeDate(2024, 3, 5));
  EXPECT_EQ(GetDateValue(nullptr), ZeroDate);
  EXPECT_EQ(GetTimeValue(nullptr), ZeroTime);
  EXPECT_THROW(GetDateValue(&time), EInvalidCast);
  EXPECT_THROW(GetTimeValue(&date), EInvalidCast);
  SetDateValue(&date, MakeDate(2000, 1, 1));
  EXPECT_EQ(date.GetText(), "1.1.2000");
  SetTimeValue(&time, {25, 0, 0});  // hours beyond 23 wrap
  EXPECT_EQ(time.GetText(), "1:0:0");
  SetEventValue(&event, ZeroEvent);
  EXPECT_EQ(event.GetValue(), 0);
  EXPECT_THROW(SetEventValue(&date, moment), EInvalidCast);
  EXPECT_DOUBLE_EQ(event.GetDateTime(), -693593.0);  // 01.01.0001 counted from 30.12.1899
}

TEST(DateAtoms, ADateRangeReadFromText) {
  TAtomRange range(TAtomDate::Class);
  EXPECT_TRUE(range.IsEmpty());
  range.SetText("01.01.2024..31.12.2024");
  EXPECT_FALSE(range.IsEmpty());
  EXPECT_FALSE(range.HasEmptyBound());
  EXPECT_EQ(range.GetText(), "1.1.2024..31.12.2024");
  ASSERT_EQ(TAtomValue::GetDataSize(&range), 8);
  int32_t days[2];
  std::memcpy(days, TAtomValue::GetDataPtr(&range), 8);
  EXPECT_EQ(days[0], Day(1, 1, 2024));
  EXPECT_EQ(days[1], Day(31, 12, 2024));
  EXPECT_EQ(range.GetLength(), 365);
  EXPECT_FALSE(range.IsReversed());

  // The raw data builds the same range again, and clones keep everything.
  auto copy = TAtomRange::CreateFromData(TAtomDate::Class, days, 8);
  EXPECT_EQ(TAtomValue::Compare(copy.get(), &range), 1);
  EXPECT_TRUE(range.IsEqual(copy.get()));
  auto clone = TAtomValue::Clone(&range);
  EXPECT_EQ(clone->GetText(), "1.1.2024..31.12.2024");
  EXPECT_TRUE(clone->IsEqual(&range));

  range.ApplyExactness(1);
  EXPECT_EQ(range.GetText(), "1.1.2024..1.1.2024");
}

TEST(DateAtoms, RangeWithOneEmptyBound) {
  TAtomRange range(TAtomTime::Class);
  range.High()->SetText("10:00");
  EXPECT_FALSE(range.IsEmpty());
  EXPECT_TRUE(range.HasEmptyBound());
  uint32_t raw[2] = {7, 7};
  std::memcpy(raw, TAtomValue::GetDataPtr(&range), 8);
  EXPECT_EQ(raw[0], 0u);
  EXPECT_EQ(raw[1], 36000u);
  // Read back from its raw data both bounds are filled.
  auto back = TAtomRange::CreateFromData(TAtomTime::Class, raw, 8);
  EXPECT_FALSE(back->HasEmptyBound());
  auto none = TAtomRange::CreateFromData(TAtomTime::Class, nullptr, 0);
  EXPECT_TRUE(none->IsEmpty());
  EXPECT_TRUE(none->IsZero());
  auto bounds = TAtomRange::CreateFromBounds(TAtomTime::Class, nullptr, 0, &raw[1], 4);
  EXPECT_TRUE(bounds->Low()->IsEmpty());
  EXPECT_EQ(bounds->High()->GetText(), "10:0:0");
}

TEST(DateAtoms, RangeComparisonAndLength) {
  struct Case {
    const char* a;
    const char* b;
    uint8_t answer;
  } cases[] = {
      {"1.1.2024..5.1.2024", "1.1.2024..5.1.2024", 1},
      {"1.1.2024..5.1.2024", "2.1.2024..3.1.2024", 0},
      {"1.1.2024..5.1.2024", "1.1.2024..4.1.2024", 2},
      {"1.1.2024..5.1.2024", "1.1.2024..6.1.2024", 0},
  };
  for (const auto& c : cases) {
    TAtomRange a(TAtomDate::Class), b(TAtomDate::Class);
    a.SetText(c.a);
    b.SetText(c.b);
    EXPECT_EQ(TAtomValue::Compare(&a, &b), c.answer) << c.a << " / " << c.b;
  }
  TAtomRange reversed(TAtomDate::Class);
  reversed.SetText("10.1.2024..1.1.2024");
  EXPECT_EQ(reversed.GetLength(), -9);
  EXPECT_TRUE(reversed.IsReversed());
  TAtomRange times(TAtomTime::Class), dates(TAtomDate::Class);
  EXPECT_EQ(MessageOf([&] { TAtomValue::Compare(&times, &dates); }),
            Format(kAtomTypeMismatchFmt, {"TAtomTime", "TAtomDate"}));
}

TEST(DateAtoms, RangeTextsAndDataThatCannotBeReadChangeNothing) {
  TAtomRange range(TAtomDate::Class);
  range.SetText("1.1.2024..31.12.2024");
  for (const char* bad : {"1.1.2024", "1.1.2024..x.1.2024", "1.1.2024..14:45", "1.1.2024.. "}) {
    EXPECT_NE(MessageOf([&] { range.SetText(bad); }), "<nothing raised>") << bad;
    EXPECT_EQ(range.GetText(), "1.1.2024..31.12.2024") << bad;
  }
  EXPECT_EQ(MessageOf([&] { range.SetText("1.1.2024"); }), "разделитель не найден"_cp);
  const int32_t six[3] = {1, 2, 3};
  EXPECT_EQ(MessageOf([&] { range.SetData(six, 12); }), kBadDataSize);
  EXPECT_EQ(MessageOf([&] { range.SetData(six, 4); }), kBadDataSize);
  EXPECT_EQ(range.GetText(), "1.1.2024..31.12.2024");
  // An empty text goes to both bounds.
  range.SetText("");
  EXPECT_EQ(range.GetText(), "1.1.1..1.1.1");
  EXPECT_FALSE(range.IsEmpty());
  EXPECT_TRUE(range.IsZero());
  range.SetData(nullptr, 0);
  EXPECT_TRUE(range.IsEmpty());
}

TEST(DateAtoms, RangeBoundsAndElementClass) {
  TAtomRange range(TAtomDate::Class);
  range.SetLow(TAtomDate::CreateValue(10));
  EXPECT_EQ(range.Low()->AsFloat(), 10);
  EXPECT_EQ(MessageOf([&] { range.SetHigh(TAtomTime::CreateValue(10)); }),
            Format(kAtomTypeMismatchFmt, {"TAtomDate", "TAtomTime"}));
  EXPECT_TRUE(range.High()->IsEmpty());
  range.SetElementClass(TAtomDate::Class);  // the same class keeps the bounds
  EXPECT_EQ(range.Low()->AsFloat(), 10);
  range.SetElementClass(TAtomEvent::Class);
  EXPECT_EQ(range.DataSize(), 16);
  EXPECT_TRUE(range.IsEmpty());
  EXPECT_EQ(&range.Low()->AtomClass(), &TAtomEvent::Class);
  EXPECT_THROW((void)TAtomRange(TAtomString::Class), EKxException);

  // A range made by the virtual constructor takes its element class from an assigned range.
  auto made = TAtomRange::Class.Create();
  TAtomRange floats(TAtomFloat::Class);
  floats.SetText("1,5..2");
  made->Assign(floats);
  EXPECT_EQ(made->GetText(), "1,5..2");
  EXPECT_EQ(made->DataSize(), 20);
  auto bare = TAtomRange::Class.Create();
  EXPECT_TRUE(bare->IsEmpty());
  EXPECT_THROW(bare->SetText("1..2"), EKxException);
  const int32_t two[2] = {1, 2};
  EXPECT_THROW(bare->SetData(two, 8), EKxException);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

std::string HexOf(const TAtomValue& atom) {
  std::string s;
  const auto* p = static_cast<const uint8_t*>(TAtomValue::GetDataPtr(&atom));
  for (int i = 0; i < TAtomValue::GetDataSize(&atom); ++i) s += Format("%.2x ", {unsigned(p[i])});
  return s;
}

TEST(DateAtoms, RawBlocksByteForByte) {
  TAtomDate date;
  date.SetText("05.03.2024");
  EXPECT_EQ(HexOf(date), "85 46 0B 00 ");
  TAtomTime time;
  time.SetText("07:15");
  EXPECT_EQ(HexOf(time), "F4 65 00 00 ");
  TAtomRange range(TAtomDate::Class);
  range.SetText("1.1.2024..31.12.2024");
  EXPECT_EQ(HexOf(range), "45 46 0B 00 B2 47 0B 00 ");
  TAtomEvent event;
  event.SetText("5.3.2024 9:5:0");
  EXPECT_EQ(HexOf(event), "3C D7 78 DD 0E 00 00 00 ");
}

}  // namespace
}  // namespace kx
