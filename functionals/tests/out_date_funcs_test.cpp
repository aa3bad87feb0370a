// The date, time and event members: their declarations as a golden table, the parts they read of
// stored dates, times and events, and the writes through the event members that replace the date or
// the time of the stored event.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "functionals/out_date_funcs.h"
#include "functionals/tests/out_member_fixture.h"
#include "platform/tests/error_text.h"

namespace kx::testing {
namespace {

// Adds one date, one time and one event attribute to the document type, so each member can be
// tried on a slot of the kind it reads.
class OutDateFuncs : public OutMemberFixture {
 protected:
  // Only the IDA of each new attribute is kept. The tests turn it back into a point with
  // Point(d.Doc, ida).
  void SetUp() override {
    OutMemberFixture::SetUp();
    dateIda = AddTestAttr(*d.Doc, "Дата"_cp, d.Types().GetDateType())->IDA;
    timeIda = AddTestAttr(*d.Doc, "Время"_cp, d.Types().GetTimeType())->IDA;
    eventIda = AddTestAttr(*d.Doc, "Событие"_cp, d.Types().GetEventType())->IDA;
  }
  // The casts are required because braces do not allow an int to narrow to uint8_t. They also cut
  // larger values to eight bits, so 256 would become 0.
  static std::unique_ptr<TAtomVal> Time(int hour, int minute, int second) {
    return View(TAtomTime::CreateFromPacked({uint8_t(hour), uint8_t(minute), uint8_t(second)}));
  }
  // Joins a date and an hour, minute, second triple into one event record. This is the form that
  // members 61 and 69 take apart again.
  static std::unique_ptr<TAtomVal> Event(int year, int month, int day, int hour, int minute, int second) {
    return View(TAtomEvent::CreateFromRecord(
        MakeEvent(MakeDate(year, month, day), {uint8_t(hour), uint8_t(minute), uint8_t(second)})));
  }
  // The expected text comes from a date atom's own GetText, so the tables compare dates without
  // fixing how a date is written out.
  static std::string DateText(int year, int month, int day) { return Date(year, month, day)->GetText(); }

  int32_t dateIda = 0, timeIda = 0, eventIda = 0;
};

TEST_F(OutDateFuncs, DeclarationsAsWrittenDown) {
  // Holds only the columns that differ between the date and time members. The loop below fills in
  // what they share: the caption repeated as description and short name, KindMask 168 and
  // UsageFlags 0.
  const struct {
    int32_t Number;
    const char* ClassName;
    const char* Parent;
    std::string_view Caption;
    uint8_t SourceType;
  } rows[] = {
      {47, "TOutFunc_DataYear", "TOutFunc_CustomDateSource", "Номер года"_cp, 11},
      {46, "TOutFunc_DataMonth", "TOutFunc_CustomDateSource", "Номер месяца"_cp, 11},
      {48, "TOutFunc_DataDay", "TOutFunc_CustomDateSource", "Номер дня"_cp, 11},
      {103, "TOutFunc_DataKvartal", "TOutFunc_DataMonth", "Номер квартала"_cp, 11},
      {34, "TOutFunc_DataMonthFirstDate", "TOutFunc_CustomDateSource", "Начало месяца"_cp, 11},
      {35, "TOutFunc_DataMonthLastDate", "TOutFunc_CustomDateSource", "Конец месяца"_cp, 11},
      {36, "TOutFunc_DataYearFirstDate", "TOutFunc_CustomDateSource", "Начало года"_cp, 11},
      {37, "TOutFunc_DataYearLastDate", "TOutFunc_CustomDateSource", "Конец года"_cp, 11},
      {62, "TOutFunc_TimeHour", "TOutFunc_CustomTimeSource", "Час"_cp, 12},
      {63, "TOutFunc_TimeMinute", "TOutFunc_CustomTimeSource", "Минута"_cp, 12},
      {64, "TOutFunc_TimeSecond", "TOutFunc_CustomTimeSource", "Секунда"_cp, 12},
      {65, "TOutFunc_TimeIsAfterNoon", "TOutFunc_CustomTimeSource", "После полудня"_cp, 12},
  };
  // AcceptsReverse is not named in this initializer, so it keeps its default, while the two event
  // rows below set it to 1.
  for (const auto& r : rows)
    ExpectGoldenDecls({{.Number = r.Number, .ClassName = r.ClassName, .Parent = r.Parent, .Caption = r.Caption,
                        .Description = r.Caption, .ShortName = r.Caption, .SourceType = r.SourceType,
                        .KindMask = 168, .UsageFlags = 0}});
  // The event members are spelled out because their description differs from their caption and
  // they accept a write back, which the last test of this file exercises.
  ExpectGoldenDecls({
      {.Number = 61, .ClassName = "TOutFunc_EventDate", .Parent = "TOutFunc_CustomEventSource", .Caption = "Дата"_cp,
       .Description = "Возвращает дату из события"_cp, .ShortName = "Дата"_cp, .SourceType = 13, .KindMask = 168,
       .UsageFlags = 0, .AcceptsReverse = 1},
      {.Number = 69, .ClassName = "TOutFunc_EventTime", .Parent = "TOutFunc_CustomEventSource", .Caption = "Время"_cp,
       .Description = "Возвращает время из события"_cp, .ShortName = "Время"_cp, .SourceType = 13, .KindMask = 168,
       .UsageFlags = 0, .AcceptsReverse = 1},
  });
  // The unregistered bases declare no class and no captions.
  TOutFunc_CustomEventSource base;
  // The base is built directly and not through Make, since it is not registered under a number. It
  // still passes on the source type, 13, that both event members show above.
  std::unique_ptr<TFuncDecl> decl = base.CreateDecl();
  EXPECT_EQ(decl->FuncClass, nullptr);
  EXPECT_EQ(decl->Caption, "");
  EXPECT_EQ(decl->ShortName, "Custom исходящий функционал"_cp);
  // A cast to a reference throws on a wrong class, so this line also checks that the declaration
  // is a TOutFuncDecl.
  EXPECT_EQ(dynamic_cast<TOutFuncDecl&>(*decl).SourceType, 13);
  EXPECT_EQ(MessageOf([&] { base.FromEvent(TFuncPnt(), 0); }),
            std::string(kAbstractCall) + ": TOutFunc_CustomEventSource.FromEvent");
}

TEST_F(OutDateFuncs, PartsOfStoredDatesTimesAndEvents) {
  // The points are named locals because the tables below store their addresses, and they must live
  // until the last loop has run.
  TFuncPnt date = Point(d.Doc, dateIda), time = Point(d.Doc, timeIda), event = Point(d.Doc, eventIda);
  // The dates sit on boundaries: 31 March and 1 April fall in quarters 1 and 2, February 2024 ends
  // on the 29th and February 2023 on the 28th. 12:00:00 is not yet after noon, 12:00:01 is.
  std::unique_ptr<TAtomVal> july = Date(1987, 7, 5), march = Date(2024, 3, 31), april = Date(2024, 4, 1),
                            leap = Date(2024, 2, 10), plain = Date(2023, 2, 10), autumn = Date(2023, 9, 17),
                            emptyDate = EmptyAtomOf(TAtomDate::CreateFromPacked(MakeDate(2024, 1, 1))),
                            noon = Time(12, 0, 0), afterNoon = Time(12, 0, 1), morning = Time(10, 20, 30),
                            moment = Event(2019, 3, 15, 10, 20, 30);
  // Stored is a borrowed pointer, since the unique_ptrs above own the atoms. A null Stored means
  // the slot holds nothing, and a Read of "none" means that Compute returns no result.
  const struct {
    int32_t Member;
    TFuncPnt* At;
    TCustomVal* Stored;
    std::string Read;
  } cases[] = {
      {47, &date, july.get(), "1987"},
      {46, &date, july.get(), "7"},
      {48, &date, july.get(), "5"},
      {103, &date, march.get(), "1"},
      {103, &date, april.get(), "2"},
      {35, &date, leap.get(), DateText(2024, 2, 29)},
      {35, &date, plain.get(), DateText(2023, 2, 28)},
      {35, &date, march.get(), DateText(2024, 3, 31)},
      {34, &date, leap.get(), DateText(2024, 2, 1)},
      {36, &date, autumn.get(), DateText(2023, 1, 1)},
      {37, &date, autumn.get(), DateText(2023, 12, 31)},
      {37, &date, plain.get(), DateText(2023, 12, 31)},
      // A date slot that stores nothing, or an empty date, gives no result.
      {47, &date, nullptr, "none"},
      {35, &date, emptyDate.get(), "none"},
      {103, &date, nullptr, "none"},
      // Times; nothing stored reads 00:00:00.
      {62, &time, morning.get(), "10"},
      {63, &time, morning.get(), "20"},
      {64, &time, morning.get(), "30"},
      {62, &time, nullptr, "0"},
      {64, &time, nullptr, "0"},
      {65, &time, noon.get(), "False"},
      {65, &time, afterNoon.get(), "True"},
      {65, &time, nullptr, "False"},
      // Events; nothing stored is the zero event.
      {61, &event, moment.get(), DateText(2019, 3, 15)},
      {69, &event, moment.get(), Time(10, 20, 30)->GetText()},
      {61, &event, nullptr, DateText(1, 1, 1)},
      {69, &event, nullptr, Time(0, 0, 0)->GetText()},
  };
  // The texts of true and false are taken from logic atoms, so the rows for member 65 can say
  // "True" and "False" however a logic atom writes itself.
  const std::string yes = TAtomLogic::CreateValue(true)->GetText(), no = TAtomLogic::CreateValue(false)->GetText();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Member << " " << c.Read);
    TOutComputeRec request = Request(*c.At, c.Stored);
    std::unique_ptr<TOutResult> result = Make(c.Member)->Compute(request);
    // Describe also accepts the null result of a date member on an empty slot and turns it into
    // the "none" of the table.
    std::string read = Describe(result.get());
    if (read == yes) read = "True";
    if (read == no) read = "False";
    EXPECT_EQ(read, c.Read);
    // The parts are computed and do not exist in the stored atom, so the result has to own its
    // value. Rows without a result have nothing to check here.
    if (result) {
      EXPECT_TRUE(result->Value->Owned());
    }
  }
  // Result types.
  const struct {
    int32_t Member;
    TFuncPnt* At;
    TType* Type;
  } types[] = {{47, &date, d.Types().GetNumberType()}, {103, &date, d.Types().GetNumberType()},
               {35, &date, d.Types().GetDateType()},   {62, &time, d.Types().GetNumberType()},
               {65, &time, d.Types().GetLogicType()},  {61, &event, d.Types().GetDateType()},
               {69, &event, d.Types().GetTimeType()}};
  for (const auto& t : types) {
    EXPECT_EQ(Make(t.Member)->GetResultType(*t.At), t.Type) << t.Member;
  }
  // Member 1, equality, has no fixed result type and takes the one of the attribute, here the date
  // type.
  EXPECT_EQ(Make(1)->GetResultType(date), d.Types().GetDateType());
  // A stored atom of another class is refused.
  std::unique_ptr<TAtomVal> number = Number(5);
  // A number in the date slot must raise EInvalidCast and not be read as a date. The second
  // request puts a date where a time is expected.
  TOutComputeRec request = Request(date, number.get());
  EXPECT_THROW(Make(47)->Compute(request), EInvalidCast);
  request = Request(time, july.get());
  EXPECT_THROW(Make(62)->Compute(request), EInvalidCast);
}

TEST_F(OutDateFuncs, WritingADateOrATimeReplacesThatPartOfTheEvent) {
  TFuncPnt event = Point(d.Doc, eventIda);
  // Runs one write through a member and returns the text of the new event, or "empty". The
  // modifier takes over the old value, while the new value stays with the caller.
  const auto written = [&](int32_t member, std::unique_ptr<TAtomVal> old, TCustomVal* value) {
    TSingleModifier modifier(std::move(old), nullptr, nullptr);
    TSingleReverseImpulse impulse(value);
    TMemberReverseExec exec(&modifier);
    exec.Impulse = &impulse;
    exec.Modification = &event;
    Make(member)->ReverseExec(exec);
    auto* stored = dynamic_cast<TAtomVal*>(modifier.GetNewValue());
    EXPECT_NE(stored, nullptr);
    // The expectations do not stop the lambda, so this line and the return below guard against
    // null themselves.
    EXPECT_EQ(stored ? stored->Type : nullptr, d.Types().GetEventType());
    const auto* atom = dynamic_cast<const TAtomEvent*>(TAtomVal::GetValue(stored));
    EXPECT_NE(atom, nullptr);
    return atom && !atom->IsEmpty() ? atom->GetText() : std::string("empty");
  };
  std::unique_ptr<TAtomVal> newYear = Date(2020, 1, 1), eight = Time(8, 0, 0),
                            emptyDate = EmptyAtomOf(TAtomDate::CreateFromPacked(MakeDate(2020, 1, 1)));
  // Member 61 replaces the date and keeps 10:20:30, member 69 replaces the time and keeps 15 March
  // 2019.
  EXPECT_EQ(written(61, Event(2019, 3, 15, 10, 20, 30), newYear.get()), Event(2020, 1, 1, 10, 20, 30)->GetText());
  EXPECT_EQ(written(69, Event(2019, 3, 15, 10, 20, 30), eight.get()), Event(2019, 3, 15, 8, 0, 0)->GetText());
  // With no old event the part not written comes from the zero event: 1 January of year 1 for the
  // date, 00:00:00 for the time.
  EXPECT_EQ(written(61, nullptr, newYear.get()), Event(2020, 1, 1, 0, 0, 0)->GetText());
  EXPECT_EQ(written(69, nullptr, eight.get()), Event(1, 1, 1, 8, 0, 0)->GetText());
  // An empty date or a missing value empties the whole event. The other half, here 10:20:30 or 15
  // March 2019, is not kept.
  EXPECT_EQ(written(61, Event(2019, 3, 15, 10, 20, 30), emptyDate.get()), "empty");
  EXPECT_EQ(written(69, Event(2019, 3, 15, 10, 20, 30), nullptr), "empty");

  // A value of another class is refused and nothing is written.
  TSingleModifier modifier(Event(2019, 3, 15, 10, 20, 30), nullptr, nullptr);
  // The text looks like a date but is still refused, because the class of the atom decides and not
  // its content.
  std::unique_ptr<TAtomVal> text = Text("1.1.2020");
  TSingleReverseImpulse impulse(text.get());
  TMemberReverseExec exec(&modifier);
  exec.Impulse = &impulse;
  EXPECT_THROW(Make(61)->ReverseExec(exec), EInvalidCast);
  EXPECT_EQ(modifier.GetNewValue(), nullptr);
  // exec points at this impulse, so changing Value changes what the next ReverseExec writes. The
  // modifier can be used again because the refused write left it without a new value.
  impulse.Value = newYear.get();
  EXPECT_THROW(Make(69)->ReverseExec(exec), EInvalidCast);  // a date where a time belongs
  EXPECT_EQ(modifier.GetNewValue(), nullptr);
  // The impulse still holds a valid date for member 61, so the refusal can only come from the list
  // modifier.
  TListModifier listModifier(TInnerListVal::CreateEmpty());
  TMemberReverseExec listExec(&listModifier);
  listExec.Impulse = &impulse;
  EXPECT_EQ(MessageOf([&] { Make(61)->ReverseExec(listExec); }), std::string(kAlgorithmErrorPrefix) + std::string(kNotSingleModifier));
}

}  // namespace
}  // namespace kx::testing
