// The date and time incoming functionals: shift, assembly and span over a hand-made execution
// record and a parameter walk that reports the values a test gives, with their reverses and refusals.
#include "functionals/in_time_funcs.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine_library.h"
#include "engine/transact_error.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/types.h"
#include "platform/tests/error_text.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"

namespace kx {
namespace {

using testing::MessageOf;
using testing::RaisedBy;

// One source per parameter; none delivers nothing.
class TTimeWalkState : public TGetParamState {
 public:
  // The state only borrows the value. The map in TTimeSources owns it, so Params must not be
  // replaced while a walk is still open.
  TTimeWalkState(TFuncPnt* point, const TCustomVal* value) : TGetParamState(point), Source(value) {}
  const TCustomVal* Source;
  bool Done = false;
};

// Answers parameter walks from a map keyed by parameter number, so that a test states its inputs
// without building sources in the declaration.
class TTimeSources : public TParamSourceWalker {
 public:
  // Looks up with find, so that asking for an absent number adds no entry. An absent number still
  // opens a walk, with a null Source, and that walk ends on its first step.
  std::unique_ptr<TGetParamState> OpenParamSources(TFuncPnt& point, int32_t n) override {
    auto found = Params.find(n);
    return std::make_unique<TTimeWalkState>(&point, found == Params.end() ? nullptr : found->second.get());
  }
  // The cast holds because OpenParamSources above creates the states as TTimeWalkState. The first
  // step hands over the value and sets Done, so the second step ends the walk.
  bool NextParamSource(TGetParamState& state) override {
    auto& walk = static_cast<TTimeWalkState&>(state);
    if (walk.Done || !walk.Source) return false;
    walk.Done = true;
    walk.Value = walk.Source;
    return true;
  }
  std::map<int32_t, std::shared_ptr<TCustomVal>> Params;
};

// Carries the old value into a calculation and collects the new one in Modifier, which the tests
// read afterwards. There is no structure, list or impulse behind it, so those getters answer null.
class TTimeExec : public TInExec {
 public:
  // Takes ownership of the old value. The new value starts out null, so a null after the
  // calculation means that none was set or that it was cleared.
  TTimeExec(TType* type, TAttr* attr, std::unique_ptr<TCustomVal> old)
      : TInExec(type, attr, kCalcFunc, 0), Modifier(std::move(old), nullptr, nullptr) {}
  TStructVal* GetExecStruct() override { return nullptr; }
  TAttr* GetExecAttr() override { return GetAttr(); }
  int32_t GetElemNum() override { return 0; }
  bool GetExecFlag() override { return false; }
  TListModifier* GetListModifier() override { return nullptr; }
  // This getter and GetExecModifier answer the same object, so a result written through either one
  // ends up where the tests look.
  TSingleModifier* GetSingleModifier() override { return &Modifier; }
  TModifier* GetExecModifier() override { return &Modifier; }
  int32_t GetParamIndex() override { return 0; }
  TIncomingImpulse* GetInImpulse() override { return nullptr; }
  TSingleModifier Modifier;
};

// Numbers within the incoming kind, since Make passes them along with kFuncKindIncoming. Each Low
// number is followed directly by its High one, which the limits test relies on.
constexpr int32_t kInDataShift = 29, kInDataAssembly = 30, kInDataRange = 31, kInTimeShift = 32,
                  kInTimeAssembly = 33, kInEventRange = 37, kInShift = 53, kInAssembly = 54,
                  kInDateLow = 55, kInTimeLow = 57, kInEventLow = 59;

// The atoms are wrapped with a null type. A type found on a result therefore did not come from
// these inputs.
std::shared_ptr<TCustomVal> DateVal(int y, int m, int d) {
  return std::make_shared<TAtomVal>(TAtomDate::CreateFromPacked(MakeDate(y, m, d)), nullptr);
}
// The casts are needed because braces refuse to narrow an int. An argument outside 0..255 would
// wrap silently, so a test must stay inside that range.
std::shared_ptr<TCustomVal> TimeVal(int h, int m, int s) {
  return std::make_shared<TAtomVal>(TAtomTime::CreateFromPacked({uint8_t(h), uint8_t(m), uint8_t(s)}), nullptr);
}
std::shared_ptr<TCustomVal> EventVal(int y, int mo, int d, int h, int mi, int s) {
  return std::make_shared<TAtomVal>(
      TAtomEvent::CreateFromRecord({MakeDate(y, mo, d), {uint8_t(h), uint8_t(mi), uint8_t(s)}}), nullptr);
}
std::shared_ptr<TCustomVal> NumVal(long double v) {
  return std::make_shared<TAtomVal>(TAtomFloat::CreateValue(v), nullptr);
}
// Both ends lie in the same year. The range is created for the date class first and then receives
// its ends.
std::shared_ptr<TCustomVal> DateRangeVal(int y, int m1, int d1, int m2, int d2) {
  auto range = TAtomRange::CreateForClass(TAtomDate::Class);
  range->SetLow(TAtomDate::CreateFromPacked(MakeDate(y, m1, d1)));
  range->SetHigh(TAtomDate::CreateFromPacked(MakeDate(y, m2, d2)));
  return std::make_shared<TAtomVal>(std::move(range), nullptr);
}
// A null view reads as "nil", so the tables can expect a missing value in the same column as a
// text.
std::string TextOf(const TCustomVal* view) { return view ? view->GetText() : "nil"; }

class InTimeFuncs : public ::testing::Test {
 protected:
  // The classes are registered before their members are bound, and both steps come before the
  // first Make, which creates functionals through the same manager.
  InTimeFuncs() {
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    // Holds a pointer to sources. Members are destroyed in reverse order, so walker must stay
    // declared after sources to be gone before them.
    walker = std::make_unique<TScopedParamSourceWalker>(&sources);
    TTypes& types = t.Decl->Types();
    Date = testing::AddTestAttr(*t.Person, "Дата"_cp, types.GetDateType());
    Time = testing::AddTestAttr(*t.Person, "Время"_cp, types.GetTimeType());
    Event = testing::AddTestAttr(*t.Person, "Событие"_cp, types.GetEventType());
    Number = testing::AddTestAttr(*t.Person, "Сумма"_cp, types.GetNumberType());
    DateRange = testing::AddTestAttr(*t.Person, "Период"_cp, types.GetDateType());
    // Same type as the "Дата" attribute. This bit is what sets it apart, and the shift tests give
    // it date ranges.
    DateRange->Physic |= 0x04;
    // The span test shows the units behind the two types: from 1.1.2024 to 1.3.2024 this attribute
    // receives 2 and the next one 60.
    Months = testing::AddTestAttr(*t.Person, "Месяцев"_cp, types.GetType(kIdtTimeDiscreteFirst + 2));
    Days = testing::AddTestAttr(*t.Person, "Дней"_cp, types.GetType(kIdtTimeDiscreteFirst + 3));
    Text = testing::AddTestAttr(*t.Person, "Текст"_cp, types.GetStringType());
  }
  // The manager is a singleton that outlives the fixture, so it is emptied here and the next test
  // registers from the start.
  ~InTimeFuncs() override { TFuncManager::Instance().Clear(); }

  // EXPECT is used because gtest's ASSERT macros do not compile in a function that returns a
  // value. A failed cast is therefore recorded, but the test goes on with null.
  static std::unique_ptr<TCalcIncomingFunc> Make(int32_t number) {
    std::unique_ptr<TFuncEx> func = TFuncManager::Instance().CreateFunc(kFuncKindIncoming, number);
    auto* calc = dynamic_cast<TCalcIncomingFunc*>(func.release());
    EXPECT_NE(calc, nullptr);
    return std::unique_ptr<TCalcIncomingFunc>(calc);
  }
  // The new value of a full calculation on the attribute ("unchanged" when none was set).
  std::string Run(TCalcIncomingFunc& func, TAttr* attr, std::shared_ptr<TCustomVal> old = nullptr) {
    // The old value is cloned because the record takes ownership, while the caller's shared value
    // may serve again.
    TTimeExec rec(t.Person, attr, old ? old->Clone(true) : nullptr);
    func.CalcResult(rec, kCalcFull);
    // Without a new value the answer is "nil", whatever the old value was.
    return TextOf(rec.Modifier.GetNewValue());
  }
  // Asks which value parameter n must have for the functional to yield the wanted one. The wanted
  // value goes in as the modifier's third argument, and the other parameters come from Params. The
  // record only points to point and modifier, so both must live until ReverseParam returns.
  std::unique_ptr<TCustomVal> ReverseView(TCalcIncomingFunc& func, TAttr* attr, int32_t n,
                                          std::shared_ptr<TCustomVal> wanted) {
    TFuncPnt point(t.Person, attr, kCalcFunc, 0);
    TSingleModifier modifier(nullptr, nullptr, wanted->Clone(true));
    TReverseParamRec rec;
    rec.Modification = &point;
    rec.N = n;
    rec.Modifier = &modifier;
    return func.ReverseParam(rec);
  }
  std::string Reverse(TCalcIncomingFunc& func, TAttr* attr, int32_t n, std::shared_ptr<TCustomVal> wanted) {
    return TextOf(ReverseView(func, attr, n, std::move(wanted)).get());
  }
  // Replaces the whole map, so parameters of an earlier step do not leak into the next one.
  void Params(std::map<int32_t, std::shared_ptr<TCustomVal>> params) { sources.Params = std::move(params); }

  testing::TTestDeclaration t;
  TStartup startup;
  TTimeSources sources;
  std::unique_ptr<TScopedParamSourceWalker> walker;
  TAttr *Date, *Time, *Event, *Number, *DateRange, *Months, *Days, *Text;
};

TEST_F(InTimeFuncs, ShiftMovesEachKindOfValue) {
  auto shift = Make(kInShift);
  // Parameter 1 is the value to shift; 2 to 7 are years, months, days, hours, minutes and seconds.
  // The time case gives 22 + 3 = 25 hours, which wraps to 1. The event goes from 28.2.2024 23:00
  // to 29.2 23:00 and, two hours later, to 1.3 1:00. Numbers fit a sum with decimal weights: 7 +
  // 2*100 + 3 = 210, and 1 + 100000 + 10000 + 1000 + 10 = 111011.
  struct TCase {
    TAttr* Attr;
    std::map<int32_t, std::shared_ptr<TCustomVal>> Params;
    std::string Result;
  } cases[] = {
      // Half of January's 31 days is 15 days and 12 hours; the date keeps its date part.
      {Date, {{1, DateVal(2024, 1, 1)}, {3, NumVal(0.5)}}, "16.1.2024"},
      // 31.01.2025 plus a month is 31.02, which counts as 03.03.
      {Date, {{1, DateVal(2024, 1, 31)}, {2, NumVal(1)}, {3, NumVal(1)}, {4, NumVal(1)}}, "4.3.2025"},
      {Date, {{1, DateVal(2024, 3, 1)}, {4, NumVal(-1)}}, "29.2.2024"},
      // A time ignores years, months and days and wraps around midnight.
      {Time, {{1, TimeVal(22, 0, 0)}, {2, NumVal(5)}, {4, NumVal(3)}, {5, NumVal(3)}, {7, NumVal(30)}}, "1:0:30"},
      {Event, {{1, EventVal(2024, 2, 28, 23, 0, 0)}, {4, NumVal(1)}, {5, NumVal(2)}}, "1.3.2024 1:0:0"},
      {Number, {{1, NumVal(7)}, {5, NumVal(2)}, {7, NumVal(3)}}, "210"},
      {Number, {{1, NumVal(1)}, {2, NumVal(1)}, {3, NumVal(1)}, {4, NumVal(1)}, {6, NumVal(1)}}, "111011"},
      {DateRange, {{1, DateRangeVal(2024, 1, 1, 1, 10)}, {4, NumVal(1)}}, "2.1.2024..11.1.2024"},
      {Date, {}, "nil"},
  };
  for (const TCase& c : cases) {
    Params(c.Params);
    // Every case starts from the old value 5.5.2000. The case without parameters still expects
    // "nil", so the old value must not turn up as a new one.
    EXPECT_EQ(Run(*shift, c.Attr, DateVal(2000, 5, 5)), c.Result) << c.Result;
  }
  // A number 0 stays as the attribute has it: no new value is set.
  Params({{1, NumVal(0)}, {4, NumVal(3)}});
  TTimeExec rec(t.Person, Number, NumVal(9)->Clone(true));
  // A new value is preset to tell the outcomes apart: untouched reads 9, cleared would read "nil",
  // and a shifted zero would read some other number.
  rec.Modifier.SetNewValue(NumVal(9)->Clone(true));
  shift->CalcResult(rec, kCalcFull);
  EXPECT_EQ(TextOf(rec.Modifier.GetNewValue()), "9");
}

TEST_F(InTimeFuncs, ShiftBeforeTheFirstDayFailsAsTransactionError) {
  auto shift = Make(kInShift);
  // One day before 01.01.0001 cannot be expressed as a date.
  Params({{1, DateVal(1, 1, 1)}, {4, NumVal(-1)}});
  TTimeExec rec(t.Person, Date, nullptr);
  // A try block instead of EXPECT_THROW, because the message is checked too: rfind with position 0
  // yields 0 only if the text starts with the prefix.
  try {
    shift->CalcResult(rec, kCalcFull);
    FAIL() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(std::string(kShiftFailedPrefix), 0), 0u) << e.what();
  }
  // The failed shift must leave no half-made result in the modifier.
  EXPECT_EQ(rec.Modifier.GetNewValue(), nullptr);
  // Elsewhere the time error passes through as it is.
  Params({{4, NumVal(1)}});
  // To get 01.01.0001 after adding one day, parameter 1 would have to be the day before it. On the
  // reverse path the limit error is not wrapped in a transaction error.
  EXPECT_THROW(ReverseView(*shift, Date, 1, DateVal(1, 1, 1)), ETimeLimitError);
}

TEST_F(InTimeFuncs, ShiftReversesIntoEveryParameter) {
  auto shift = Make(kInDataShift);
  Params({{1, NumVal(7)}, {5, NumVal(2)}, {7, NumVal(3)}});
  // The parameter asked for is solved from the others: (210 - 7 - 3) / 100 = 2 hours, then 210 - 7
  // - 200 = 3 seconds, and 210 - 200 - 3 = 7 for the value itself.
  EXPECT_EQ(Reverse(*shift, Number, 5, NumVal(210)), "2");
  EXPECT_EQ(Reverse(*shift, Number, 7, NumVal(210)), "3");
  EXPECT_EQ(Reverse(*shift, Number, 1, NumVal(210)), "7");
  Params({{1, DateRangeVal(2024, 1, 1, 1, 10)}, {4, NumVal(1)}});
  // The view is kept in a variable because its type is checked as well as its text. The wanted
  // range has a null type, so the date type must have been supplied by the functional.
  std::unique_ptr<TCustomVal> back = ReverseView(*shift, DateRange, 1, DateRangeVal(2024, 1, 2, 1, 11));
  EXPECT_EQ(TextOf(back.get()), "1.1.2024..10.1.2024");
  EXPECT_EQ(back->Type, t.Decl->Types().GetDateType());
  Params({{1, DateVal(2024, 1, 1)}, {3, NumVal(1)}});
  // The other parameters are applied first: 1.1.2024 plus one month is 1.2, and ten days are left
  // up to 11.2.
  EXPECT_EQ(Reverse(*shift, Date, 4, DateVal(2024, 2, 11)), "10");
  // The month already given does not count when months are asked for: from 1.1 to 1.4 the answer
  // is 3, not 2.
  EXPECT_EQ(Reverse(*shift, Date, 3, DateVal(2024, 4, 1)), "3");
  // 8 is the first number past the seven parameters.
  EXPECT_EQ(MessageOf([&] { Reverse(*shift, Date, 8, DateVal(2024, 4, 1)); }), "CASE OUT OF RANGE: AParamIndex");
}

TEST_F(InTimeFuncs, ShiftDeclaresAndRefuses) {
  auto shift = Make(kInShift);
  auto old = Make(kInTimeShift);
  TFuncPnt time(t.Person, Time, kCalcFunc, 0), date(t.Person, Date, kCalcFunc, 0), text(t.Person, Text, kCalcFunc, 0);
  EXPECT_FALSE(shift->IsHiddenFromChoice());
  EXPECT_TRUE(old->IsHiddenFromChoice());
  TInFuncDecl decl;
  old->FillDecl(decl);
  EXPECT_EQ(decl.Description.rfind("Устарел, но работает! "_cp, 0), 0u);
  // One value to shift and six units.
  EXPECT_EQ(decl.Params.GetCount(), 7);
  EXPECT_TRUE(shift->IsApplicableTo(time));
  EXPECT_FALSE(shift->IsApplicableTo(text));
  // Months mean nothing to a time, so parameter 3 is hidden there, while hours stay visible. A
  // date does show its months.
  EXPECT_TRUE(shift->IsParamHidden(time, 3));
  EXPECT_FALSE(shift->IsParamHidden(time, 5));
  EXPECT_FALSE(shift->IsParamHidden(date, 3));
  // Parameter 1 takes the type of the attribute it is computed for, and the units are plain
  // numbers.
  EXPECT_EQ(shift->GetParamType(1, time), t.Decl->Types().GetTimeType());
  EXPECT_EQ(shift->GetParamType(4, time), t.Decl->Types().GetNumericRoot());
  EXPECT_EQ(MessageOf([&] { shift->GetParamType(8, time); }), "CASE OUT OF RANGE: Param");
  // For a text attribute the expected error text is empty, unlike the named case error for
  // parameter 8.
  EXPECT_TRUE(RaisedBy([&] { shift->GetParamType(1, text); }).Text.empty());
  // A text where a number is expected, and a text to be shifted.
  Params({{1, DateVal(2024, 1, 1)}, {4, std::make_shared<TAtomVal>(TAtomString::CreateValue("x"), nullptr)}});
  EXPECT_EQ(MessageOf([&] { Run(*shift, Date); }), "Invalid class typecast");
  TAtomString word("x");
  TShiftUnits units;
  units[2] = 1;
  // Calls the shift helper directly. The functional already declines a text attribute, so the
  // refusal by value class is checked one level lower.
  EXPECT_EQ(MessageOf([&] { AtomValue_Shift(&word, units, false); }), kShiftClassRefused);
}

TEST_F(InTimeFuncs, AssemblyBuildsAndTakesApart) {
  auto assembly = Make(kInAssembly);
  auto dateAssembly = Make(kInDataAssembly);
  auto timeAssembly = Make(kInTimeAssembly);
  // The date assembly counts date, year, month, day as 1 to 4; the other two use the numbers 1 to
  // 9 of the parts array below. Month or day 0 counts as 1, and 9.7 is cut to 9. An impossible
  // date (31 February) becomes 1.1.1, hour 25 gives 0:0:0, and year -5 is raised to 1. Single
  // parts override those of a whole value, so 10:20:30 with minute 45 is 10:45:30. A lone month or
  // hour yields nothing.
  struct TCase {
    TCalcIncomingFunc* Func;
    TAttr* Attr;
    std::map<int32_t, std::shared_ptr<TCustomVal>> Params;
    std::string Result;
  } cases[] = {
      {dateAssembly.get(), Date, {{2, NumVal(2000)}, {3, NumVal(0)}, {4, NumVal(31)}}, "31.1.2000"},
      {dateAssembly.get(), Date, {{2, NumVal(2000)}, {3, NumVal(2)}, {4, NumVal(31)}}, "1.1.1"},
      {dateAssembly.get(), Date, {{1, DateVal(2024, 5, 6)}, {4, NumVal(9.7)}}, "9.5.2024"},
      {dateAssembly.get(), Date, {{3, NumVal(5)}}, "nil"},
      {timeAssembly.get(), Time, {{7, NumVal(25)}}, "0:0:0"},
      {timeAssembly.get(), Time, {{3, TimeVal(10, 20, 30)}, {8, NumVal(45)}}, "10:45:30"},
      {assembly.get(), Event, {{2, DateVal(2024, 3, 5)}, {3, TimeVal(9, 8, 7)}, {6, NumVal(0)}}, "1.3.2024 9:8:7"},
      {assembly.get(), Event, {{1, EventVal(2024, 3, 5, 1, 2, 3)}, {4, NumVal(-5)}, {9, NumVal(59)}}, "5.3.1 1:2:59"},
      {assembly.get(), Event, {{7, NumVal(5)}}, "nil"},
  };
  for (const TCase& c : cases) {
    Params(c.Params);
    EXPECT_EQ(Run(*c.Func, c.Attr), c.Result) << c.Result;
  }
  const std::shared_ptr<TCustomVal> target = EventVal(2024, 3, 5, 9, 8, 7);
  const std::string parts[] = {"5.3.2024 9:8:7", "5.3.2024", "9:8:7", "2024", "3", "5", "9", "8", "7"};
  // Parameters count from 1 and the array from 0. The sources still hold hour 5 from the last
  // case, yet hour 9 is expected: each part is taken from the target alone.
  for (int32_t n = 1; n <= 9; ++n) EXPECT_EQ(Reverse(*assembly, Event, n, target), parts[n - 1]) << n;
  // A date has no time of day, so its hour comes back as 0.
  EXPECT_EQ(Reverse(*assembly, Date, 7, DateVal(2024, 3, 5)), "0");
  const std::string dateParts[] = {"5.3.2024", "2024", "3", "5"};
  for (int32_t n = 1; n <= 4; ++n) EXPECT_EQ(Reverse(*dateAssembly, Date, n, DateVal(2024, 3, 5)), dateParts[n - 1]);
  // 5 is already out of range here, while the general assembly accepts numbers up to 9.
  EXPECT_EQ(MessageOf([&] { Reverse(*dateAssembly, Date, 5, DateVal(2024, 3, 5)); }),
            "CASE OUT OF RANGE: AParams.ParamNum");
  EXPECT_EQ(MessageOf([&] { Reverse(*assembly, Event, 10, target); }), "CASE OUT OF RANGE: AParams.ParamNum");
  // Declarations: the date assembly has its own four parameters.
  TInFuncDecl decl;
  dateAssembly->FillDecl(decl);
  EXPECT_EQ(decl.Params.GetCount(), 4);
  EXPECT_EQ(decl.Params.GetParam(2).Name, "года"_cp);
  TFuncPnt date(t.Person, Date, kCalcFunc, 0), time(t.Person, Time, kCalcFunc, 0);
  // What the attribute cannot hold is hidden: the hour for a date, the date part for a time. The
  // year stays visible for a date.
  EXPECT_TRUE(assembly->IsParamHidden(date, 7));
  EXPECT_FALSE(assembly->IsParamHidden(date, 4));
  EXPECT_TRUE(assembly->IsParamHidden(time, 2));
  EXPECT_TRUE(assembly->IsApplicableTo(time));
  // A date where a number is expected.
  Params({{2, DateVal(2000, 1, 1)}});
  EXPECT_EQ(MessageOf([&] { Run(*dateAssembly, Date); }), "Invalid class typecast");
}

TEST_F(InTimeFuncs, SpanCountsInTheUnitOfTheResultType) {
  auto span = Make(kInDataRange);
  Params({{1, DateVal(2024, 1, 1)}, {2, DateVal(2024, 3, 1)}});
  EXPECT_EQ(Run(*span, Months), "2");
  // 2024 is a leap year: 31 days of January and 29 of February make 60.
  EXPECT_EQ(Run(*span, Days), "60");
  Params({{1, DateVal(2024, 1, 1)}});
  // With one end missing there is no span, not a span of zero.
  EXPECT_EQ(Run(*span, Days), "nil");
  Params({{1, DateVal(2024, 1, 1)}, {2, DateVal(2024, 3, 1)}});
  EXPECT_EQ(Reverse(*span, Days, 1, NumVal(60)), "1.1.2024");
  EXPECT_EQ(Reverse(*span, Months, 2, NumVal(3)), "1.4.2024");
  EXPECT_EQ(MessageOf([&] { Reverse(*span, Days, 3, NumVal(1)); }), "CASE OUT OF RANGE: AParams.ParamNum");
  // A plain number type names no unit to count in, so it is refused.
  EXPECT_EQ(MessageOf([&] { Run(*span, Number); }), "IF ... ELSE ...: AType.ISA[...");
  // An end moved before 01.01.0001.
  Params({{1, DateVal(1, 1, 1)}, {2, DateVal(1, 1, 5)}});
  // The start would be 5.1.0001 less 10 days.
  EXPECT_THROW(Reverse(*span, Days, 1, NumVal(10)), ETimeLimitError);
  auto events = Make(kInEventRange);
  Params({{1, EventVal(2024, 1, 1, 10, 0, 0)}, {2, EventVal(2024, 1, 2, 22, 0, 0)}});
  // From 10:00 to 22:00 on the next day is 36 hours, or 1.5 days; the text uses a decimal comma.
  EXPECT_EQ(Run(*events, Days), "1,5");
  // A quarter of a day is 6 hours, counted from 10:00.
  EXPECT_EQ(Reverse(*events, Days, 2, NumVal(0.25)), "1.1.2024 16:0:0");
}

TEST_F(InTimeFuncs, DiscreteLimitsTakeTheUnitAboveTheExactness) {
  // Day exactness yields the ends of the month, month exactness those of the year, second
  // exactness those of the minute, and minute exactness those of the hour. For a century the date
  // comes back unchanged. February 2006 ends on the 28th.
  struct TCase {
    int32_t Low;  // the High member follows its Low member
    TAttr* Attr;
    int16_t Exactness;
    std::shared_ptr<TCustomVal> Param;
    std::string LowResult, HighResult;
  } cases[] = {
      {kInDateLow, Date, etnDay, DateVal(2006, 2, 15), "1.2.2006", "28.2.2006"},
      {kInDateLow, Date, etnMonth, DateVal(2006, 2, 15), "1.1.2006", "31.12.2006"},
      {kInDateLow, Date, etnCentury, DateVal(2006, 2, 15), "15.2.2006", "15.2.2006"},
      {kInTimeLow, Time, etnSecond, TimeVal(22, 15, 3), "22:15:0", "22:15:59"},
      {kInTimeLow, Time, etnMinute, TimeVal(22, 15, 3), "22:0:0", "22:59:59"},
      {kInEventLow, Event, etnDay, EventVal(2006, 2, 15, 10, 20, 30), "1.2.2006 0:0:0", "28.2.2006 23:59:59"},
  };
  for (const TCase& c : cases) {
    // Changes the fixture's attribute, and the last setting stays: the checks after the loop run
    // with century exactness on the date.
    c.Attr->Exactness = c.Exactness;
    Params({{1, c.Param}});
    auto low = Make(c.Low), high = Make(c.Low + 1);
    EXPECT_EQ(Run(*low, c.Attr), c.LowResult);
    EXPECT_EQ(Run(*high, c.Attr), c.HighResult);
  }
  // An empty parameter: a date stays as it is, a time or an event is cleared.
  Params({});
  // The three tuples must deduce to the same type, or the braced list does not compile.
  for (auto [number, attr, old] : {std::tuple{kInDateLow, Date, DateVal(2006, 2, 15)},
                                   std::tuple{kInTimeLow, Time, TimeVal(1, 2, 3)},
                                   std::tuple{kInEventLow, Event, EventVal(2006, 2, 15, 1, 2, 3)}}) {
    auto low = Make(number);
    TTimeExec rec(t.Person, attr, old->Clone(true));
    // The new value is preset so that leaving it alone and clearing it give different texts.
    rec.Modifier.SetNewValue(old->Clone(true));
    low->CalcResult(rec, kCalcFull);
    EXPECT_EQ(TextOf(rec.Modifier.GetNewValue()), number == kInDateLow ? old->GetText() : "nil");
  }
  auto dateLow = Make(kInDateLow);
  TFuncPnt date(t.Person, Date, kCalcFunc, 0);
  EXPECT_EQ(dateLow->GetParamType(1, date), t.Decl->Types().GetDateType());
  // These functionals have a single parameter, so 2 is out of range.
  EXPECT_EQ(MessageOf([&] { dateLow->GetParamType(2, date); }), "CASE OUT OF RANGE: Param");
  // A time where a date is expected.
  Params({{1, TimeVal(1, 2, 3)}});
  EXPECT_EQ(MessageOf([&] { Run(*dateLow, Date); }), "Invalid class typecast");
}

}  // namespace
}  // namespace kx
