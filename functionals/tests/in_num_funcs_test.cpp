// The numeric incoming functionals: their declarations, full calculations, incremental reactions,
// reverse answers and refusals, run over a hand-made execution record and a parameter walk that
// reports the sources a test gives; and, over random sequences of impulses, the incremental sum and
// totals staying equal to a full recalculation.
#include "functionals/in_num_funcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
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

// A source value for the walk: none for a source that delivers nothing.
using TNumSourceList = std::vector<std::shared_ptr<TCustomVal>>;

// The walk over one parameter's sources.
class TNumWalkState : public TGetParamState {
 public:
  // The list is taken by value, so the walk shares ownership of its sources and the raw pointers
  // it hands out stay valid as long as the walk does, even if the test refills its lists.
  explicit TNumWalkState(TFuncPnt* point, TNumSourceList list) : TGetParamState(point), List(std::move(list)) {}
  TNumSourceList List;
  size_t Next = 0;
};

// Reports the sources a test set for each parameter; an event impulse's walk reports the sources of
// the arriving or leaving object only. Counts the walks opened.
class TNumSources : public TParamSourceWalker {
 public:
  // In event mode the parameter number is ignored, since the impulse already names the parameter.
  // Otherwise the map's index operator creates an empty list for a number no test filled, so such
  // a parameter walks as having no sources instead of failing.
  std::unique_ptr<TGetParamState> OpenParamSources(TFuncPnt& point, int32_t n) override {
    ++Opened;
    if (EventOnly) return std::make_unique<TNumWalkState>(&point, EventSources);
    return std::make_unique<TNumWalkState>(&point, Params[n]);
  }
  // The answer false means the sources are used up, while true with a null Value means a source
  // that exists but delivers nothing. Functionals treat the two differently: a sum skips a null
  // source, a product counts it as 0. The cast relies on the state having come from
  // OpenParamSources.
  bool NextParamSource(TGetParamState& state) override {
    auto& walk = static_cast<TNumWalkState&>(state);
    if (walk.Next >= walk.List.size()) return false;
    walk.Value = walk.List[walk.Next++].get();
    return true;
  }
  // Keyed by parameter number, which counts from 1 as in the declarations.
  std::map<int32_t, TNumSourceList> Params;
  bool EventOnly = false;
  TNumSourceList EventSources;
  // A test sets this back to 0 after a full calculation and then reads it to prove that a reaction
  // opened no walk.
  int Opened = 0;
};

// One run on an attribute: the single-value modifier holds the old value and receives the new one.
class TNumExec : public TInExec {
 public:
  // Only the old value is filled in, the new one starts as null. A test can therefore tell a
  // refused calculation, which leaves the new value null, from one that wrote a result.
  TNumExec(TType* type, TAttr* attr, std::unique_ptr<TCustomVal> old, TIncomingImpulse* impulse)
      : TInExec(type, attr, kCalcFunc, 0), Modifier(std::move(old), nullptr, nullptr), impulse_(impulse) {}
  TStructVal* GetExecStruct() override { return nullptr; }
  TAttr* GetExecAttr() override { return GetAttr(); }
  int32_t GetElemNum() override { return 0; }
  bool GetExecFlag() override { return false; }
  TListModifier* GetListModifier() override { return nullptr; }
  TSingleModifier* GetSingleModifier() override { return &Modifier; }
  TModifier* GetExecModifier() override { return &Modifier; }
  // Follows the impulse's own number, so a test picks the reacting parameter through
  // SetImpulseNumber. A full calculation has no impulse and reports 0, which is no valid
  // parameter.
  int32_t GetParamIndex() override { return impulse_ ? impulse_->Number : 0; }
  TIncomingImpulse* GetInImpulse() override { return impulse_; }

  TSingleModifier Modifier;

 private:
  // Borrowed, and null for a full calculation. The test keeps the impulse alive for as long as the
  // record is in use.
  TIncomingImpulse* impulse_;
};

constexpr int32_t kNumInAdditive = 5, kNumInTotalize = 6, kNumInMultiplicative = 7, kNumInDivision = 8,
                  kNumInDiv = 13, kNumInMod = 14, kNumInNotSmalle = 67;

class InNumFuncs : public ::testing::Test {
 protected:
  // The manager is a process-wide instance, so each test fills it anew here and the destructor
  // empties it again. The functionals must be registered before a test can create one by number.
  InNumFuncs() {
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    // After the engine's start-up, which installs the engine's own walk.
    walker = std::make_unique<TScopedParamSourceWalker>(&sources);
    TTypes& types = t.Decl->Types();
    Number = testing::AddTestAttr(*t.Person, "Сумма"_cp, types.GetNumberType());
    // Two decimal places are what the exactness cases are measured against, and enough for the
    // quarters drawn by the random test.
    Number->Exactness = 2;
    Date = testing::AddTestAttr(*t.Person, "Дата"_cp, types.GetDateType());
    Time = testing::AddTestAttr(*t.Person, "Время"_cp, types.GetTimeType());
    Event = testing::AddTestAttr(*t.Person, "Событие"_cp, types.GetEventType());
    Text = testing::AddTestAttr(*t.Person, "Текст"_cp, types.GetStringType());
    Logic = testing::AddTestAttr(*t.Person, "Флаг"_cp, types.GetLogicType());
  }
  // Without this the registrations would remain in the shared instance when the next test's
  // constructor registers the same classes.
  ~InNumFuncs() override { TFuncManager::Instance().Clear(); }

  // Ownership is released before the cast and taken up again under the narrower type. If the
  // number gives no calculating functional, the failure is recorded but the test goes on with
  // null, so a caller that wants to stop must assert on the result itself.
  static std::unique_ptr<TCalcIncomingFunc> Make(int32_t number) {
    std::unique_ptr<TFuncEx> func = TFuncManager::Instance().CreateFunc(kFuncKindIncoming, number);
    auto* calc = dynamic_cast<TCalcIncomingFunc*>(func.release());
    EXPECT_NE(calc, nullptr);
    return std::unique_ptr<TCalcIncomingFunc>(calc);
  }
  // A value of the attribute's type: a number, a day number, a second of the day or an event second.
  std::shared_ptr<TCustomVal> Value(TAttr* attr, long double v) {
    TFuncPnt point(t.Person, attr, kCalcFunc, 0);
    // The view is created empty with the type of the point, then filled by the setter matching
    // that type. The setter is chosen by comparing attribute pointers, so an attribute a test adds
    // for itself takes the plain number branch. The integer casts drop any fraction.
    std::unique_ptr<TAtomVal> view = TAtomIncomingFunc::NewAtomPointValue(point);
    if (attr == Date)
      SetValDate(view.get(), static_cast<int32_t>(v));
    else if (attr == Time)
      SetValTime(view.get(), static_cast<int32_t>(v));
    else if (attr == Event)
      SetValEvent(view.get(), static_cast<int64_t>(v));
    else
      SetValFloat(view.get(), v);
    return view;
  }
  std::shared_ptr<TCustomVal> Num(long double v) { return Value(Number, v); }
  // An absent entry becomes a null source and keeps its place in the list, so a test can put a
  // source that delivers nothing between two that do.
  TNumSourceList Nums(const std::vector<std::optional<long double>>& values) {
    TNumSourceList list;
    for (const auto& v : values) list.push_back(v ? Num(*v) : nullptr);
    return list;
  }
  // The number, day, second or event second a view holds; "nil" for no value.
  std::string Read(TAttr* attr, const TCustomVal* view) {
    // A null view reads as "nil" so that a cleared value differs visibly from 0. As in Value, the
    // attribute selects the accessor and must be the one the view was made for.
    if (!view) return "nil";
    if (attr == Date) return std::to_string(GetValDate(view, 0));
    if (attr == Time) return std::to_string(GetValTime(view, 0));
    if (attr == Event) return std::to_string(GetValEvent(view, 0));
    const long double x = GetValFloat(view, 0);
    char text[64];
    // Fifteen significant digits hide the last bits of long double noise and print whole numbers
    // without a decimal point, so expected results can be written as "10" or "0.25".
    std::snprintf(text, sizeof text, "%.15Lg", x);
    return text;
  }
  // Runs the functional on the attribute with the old value and the impulse (none: full calculation)
  // and answers the new value read back.
  std::string Run(TCalcIncomingFunc& func, TAttr* attr, std::shared_ptr<TCustomVal> old,
                  TIncomingImpulse* impulse = nullptr) {
    // The old value is cloned because the record takes ownership of what it holds, while the
    // caller may share its value with the source lists.
    TNumExec rec(t.Person, attr, old ? old->Clone(true) : nullptr, impulse);
    // The presence of an impulse alone selects the mode, so a test cannot ask for a reaction
    // without supplying one.
    func.CalcResult(rec, impulse ? kCalcByImpulse : kCalcFull);
    return Read(attr, rec.Modifier.GetNewValue());
  }
  // The answer of ReverseParam for a written value.
  std::string Reverse(TCalcIncomingFunc& func, TAttr* attr, int32_t n, std::shared_ptr<TCustomVal> wanted) {
    TFuncPnt point(t.Person, attr, kCalcFunc, 0);
    // The value the user wrote sits in the modifier's new-value slot, and there is no old value.
    // ReverseParam finds there the result the attribute is meant to reach.
    TSingleModifier modifier(nullptr, nullptr, wanted ? wanted->Clone(true) : nullptr);
    TReverseParamRec rec;
    rec.Modification = &point;
    rec.N = n;
    rec.Modifier = &modifier;
    std::unique_ptr<TCustomVal> answer = func.ReverseParam(rec);
    return Read(attr, answer.get());
  }
  // ReverseSource over the sources in order, from the wanted value.
  std::string AdjustWanted(TCalcIncomingFunc& func, long double wanted, std::initializer_list<long double> sources) {
    TFuncPnt point(t.Person, Number, kCalcFunc, 0);
    std::unique_ptr<TCustomVal> value = Num(wanted)->Clone(true);
    // Each call takes over the wanted value and leaves the adjusted one in the record, from where
    // it moves into the next call. For a total of 50 and the sources 10 and 30 the value goes 50,
    // 40, 10, which is what remains for the one source not listed.
    for (long double s : sources) {
      std::shared_ptr<TCustomVal> source = Num(s);
      TReverseSourceRec rec;
      rec.Point = &point;
      rec.N = 1;
      rec.Wanted = std::move(value);
      rec.SourceValue = source.get();
      func.ReverseSource(rec);
      value = std::move(rec.Wanted);
    }
    return Read(Number, value.get());
  }

  TStartup startup;
  testing::TTestDeclaration t;
  TAttr *Number = nullptr, *Date = nullptr, *Time = nullptr, *Event = nullptr, *Text = nullptr, *Logic = nullptr;
  // Must be declared before the scoped walker that points to it. Members are destroyed in reverse
  // order, so the walker is gone before the sources are.
  TNumSources sources;
  std::unique_ptr<TScopedParamSourceWalker> walker;
};

TEST_F(InNumFuncs, DeclarationsAreThoseOfTheRegistry) {
  struct TParamRow {
    std::string_view Name, Hint;
    int Multi, DesignA, DesignC, CanReverse, Iterative, ReadSources;
  };
  struct TRow {
    int32_t Number;
    const char* Class;
    std::string_view Caption, ShortName, Icon, Description;
    int ValueType;
    std::vector<TParamRow> Params;
  };
  // Each of these texts fills two columns of its row: caption and description for the two integer
  // functionals, caption and short name for the lower bound.
  const std::string_view div = "A Div B (Целочисленное деления)"_cp;
  const std::string_view mod = "A Mod B (Остаток от целочисленного деление)"_cp;
  const std::string_view notSmalle = "Не меньше, чем другое значение."_cp;
  const TRow rows[] = {
      {kNumInAdditive, "TInFunc_NumAdditive", "Сложение чисел"_cp, "+", "func_add", "Сложение чисел"_cp, 15,
       {{"+", "Прибавляемые числа"_cp, 1, 0, 0, 1, 0, 0}, {"-", "Вычитаемые числа"_cp, 1, 0, 0, 1, 0, 0}}},
      {kNumInTotalize, "TInFunc_NumTotalize", "Тотализация чисел"_cp, "Summ", "func_totalize", "Тотализация чисел"_cp,
       15, {{"Totalize", "Тотализируемые числа"_cp, 1, 0, 0, 1, 1, 1}}},
      {kNumInMultiplicative, "TInFunc_NumMultiplicative", "Умножение чисел"_cp, "*", "func_mult",
       "Умножение чисел"_cp, 15, {{"Mul", "Умножаемые числа"_cp, 1, 0, 1, 1, 0, 0}}},
      {kNumInDivision, "TInFunc_NumDivision", "Деление чисел"_cp, "/", "func_div", "", 15,
       {{"*", "Умножаемые числа"_cp, 1, 0, 1, 1, 0, 0}, {"/", "Делители"_cp, 1, 0, 1, 1, 0, 0}}},
      {kNumInDiv, "TInFunc_Div", div, "Div", "func_div", div, 15,
       {{"A", "Делимое"_cp, 0, 0, 1, 0, 0, 0}, {"B", "Делитель"_cp, 0, 0, 1, 0, 0, 0}}},
      {kNumInMod, "TInFunc_Mod", mod, "Mod", "func_div", mod, 15,
       {{"A", "Делимое"_cp, 1, 0, 1, 0, 0, 0}, {"B", "Делитель"_cp, 1, 0, 1, 0, 0, 0}}},
      {kNumInNotSmalle, "TInFunc_NotSmalle", notSmalle, notSmalle, "up",
       "Result := Max(Result, Source + Delta). Удобно применять для получения функциональности интервалов. Есть "
       "возможность реверса в Source значение."_cp,
       14, {{"Другое значение"_cp, "", 0, 1, 1, 1, 0, 0}, {"Дельта"_cp, "по умолчанию = 0"_cp, 0, 1, 1, 0, 0, 0}}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Class);
    std::unique_ptr<TCalcIncomingFunc> func = Make(row.Number);
    ASSERT_NE(func, nullptr);
    EXPECT_EQ(func->ClassName(), row.Class);
    const TInFuncDecl* decl = func->GetInFuncDecl();
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(decl->FuncClass, &func->ClassType());
    EXPECT_EQ(decl->Caption, row.Caption);
    EXPECT_EQ(decl->ShortName, row.ShortName);
    EXPECT_EQ(decl->Icon, row.Icon);
    EXPECT_EQ(decl->Description, row.Description);
    EXPECT_EQ(decl->ValueType, row.ValueType);
    EXPECT_EQ(decl->KindMask, 168);
    // An assertion rather than an expectation, because the loop below indexes the row's parameters
    // up to the declared count.
    ASSERT_EQ(decl->Params.GetCount(), static_cast<int32_t>(row.Params.size()));
    for (int32_t n = 1; n <= decl->Params.GetCount(); ++n) {
      const TInParam& p = decl->Params.GetParam(n);
      // Declared parameters count from 1, the row's vector from 0.
      const TParamRow& want = row.Params[n - 1];
      SCOPED_TRACE(n);
      EXPECT_EQ(p.Name, want.Name);
      EXPECT_EQ(p.Hint, want.Hint);
      EXPECT_EQ(p.Multi, want.Multi);
      EXPECT_EQ(p.DesignFlagA, want.DesignA);
      EXPECT_EQ(p.DesignFlagC, want.DesignC);
      EXPECT_EQ(p.CanReverse, want.CanReverse);
      EXPECT_EQ(p.IterativeReverse, want.Iterative);
      EXPECT_EQ(p.ReadSourcesOnReverse, want.ReadSources);
    }
  }
  // Sole links are a property of the functional and not of the declaration record, so they are
  // checked apart from the table: a product allows one on its first parameter, a sum does not.
  EXPECT_TRUE(Make(kNumInMultiplicative)->ParamAllowsSoleLink(1));
  EXPECT_FALSE(Make(kNumInAdditive)->ParamAllowsSoleLink(1));
}

TEST_F(InNumFuncs, ParamTypesApplicabilityAndExactness) {
  TFuncPnt number(t.Person, Number, kCalcFunc, 0);
  TTypes& types = t.Decl->Types();
  std::unique_ptr<TCalcIncomingFunc> additive = Make(kNumInAdditive);
  std::unique_ptr<TCalcIncomingFunc> div = Make(kNumInDiv);
  std::unique_ptr<TCalcIncomingFunc> notSmalle = Make(kNumInNotSmalle);
  // The arithmetic functionals want numbers whatever the attribute is, as the date attribute on
  // the next line shows. The lower bound instead takes its source in the attribute's own type and
  // only its delta as a number.
  EXPECT_EQ(additive->GetParamType(2, number), types.GetNumberType());
  EXPECT_EQ(div->GetParamType(1, TFuncPnt(t.Person, Date, kCalcFunc, 0)), types.GetNumberType());
  TFuncPnt date(t.Person, Date, kCalcFunc, 0);
  EXPECT_EQ(notSmalle->GetParamType(1, date), types.GetDateType());
  EXPECT_EQ(notSmalle->GetParamType(2, date), types.GetNumericRoot());
  // Both ends of the range are tried: 3 is past the last parameter of a functional with two, and 0
  // is below the first.
  const std::string param = std::string(kCaseOutOfRangePrefix) + "Param";
  EXPECT_EQ(MessageOf([&] { notSmalle->GetParamType(3, date); }), param);
  EXPECT_EQ(MessageOf([&] { additive->GetParamType(0, number); }), param);

  // Offered beyond its value type: dates, times, events, numbers and enumerations other than logic.
  auto applicable = [&](TAttr* attr) { return notSmalle->IsApplicableTo(TFuncPnt(t.Person, attr, kCalcFunc, 0)); };
  EXPECT_TRUE(applicable(Number));
  EXPECT_TRUE(applicable(Date));
  EXPECT_TRUE(applicable(Time));
  EXPECT_TRUE(applicable(Event));
  EXPECT_FALSE(applicable(Text));
  EXPECT_FALSE(applicable(Logic));
  TAttr* weekDay = testing::AddTestAttr(*t.Person, "День"_cp, types.GetWeekDayType());
  EXPECT_TRUE(applicable(weekDay));

  // The sum and the totals lose exactness only into fewer decimal places; the integer members always.
  struct TCase {
    int32_t Func;
    int16_t Source;
    bool Loses;
  };
  // The attribute keeps 2 places, so a sum with a source of 3 places loses and one of 2 does not.
  // Products and quotients report no loss even for 9 places, whereas the integer functionals and
  // the lower bound report one even for 0.
  for (const TCase& c : {TCase{kNumInAdditive, 2, false}, TCase{kNumInAdditive, 3, true},
                         TCase{kNumInTotalize, 1, false}, TCase{kNumInTotalize, 4, true},
                         TCase{kNumInMultiplicative, 9, false}, TCase{kNumInDivision, 9, false},
                         TCase{kNumInDiv, 0, true}, TCase{kNumInMod, 0, true}, TCase{kNumInNotSmalle, 0, true}}) {
    SCOPED_TRACE(std::to_string(c.Func) + "/" + std::to_string(c.Source));
    EXPECT_EQ(Make(c.Func)->LosesExactness(number, 1, c.Source), c.Loses);
  }
}

TEST_F(InNumFuncs, FullCalculations) {
  using L = std::vector<std::optional<long double>>;
  struct TCase {
    int32_t Func;
    L First, Second;
    std::string Result;
  };
  // Integer division truncates toward zero and the remainder takes the sign of the dividend: -7 by
  // 2 gives -3 and -1, and 7 by -2 leaves 1. Operands are rounded first, so 7.5 by 3 is 8 by 3 and
  // leaves 2. Division multiplies within a parameter before dividing, so 6 and 2 over 3 give 4. A
  // divisor of 0, or one too close to it, answers 0 and raises nothing.
  const TCase cases[] = {
      {kNumInAdditive, {5, 7}, {2}, "10"},
      {kNumInAdditive, {5, std::nullopt}, {}, "5"},  // a missing source is skipped
      {kNumInAdditive, {}, {3}, "-3"},
      {kNumInTotalize, {10, 30, 60}, {}, "100"},
      {kNumInTotalize, {}, {}, "0"},
      {kNumInMultiplicative, {}, {}, "0"},
      {kNumInMultiplicative, {2, 3}, {}, "6"},
      {kNumInMultiplicative, {2, std::nullopt, 3}, {}, "0"},  // a missing value counts 0
      {kNumInDivision, {6, 2}, {3}, "4"},                     // sources of a parameter multiply
      {kNumInDivision, {6}, {3, std::nullopt}, "0"},          // a missing divisor makes the product 0
      {kNumInDivision, {6}, {1e-11L}, "0"},                    // within 1e-10 of 0
      {kNumInDivision, {6}, {}, "0"},
      {kNumInDivision, {1}, {4}, "0.25"},
      {kNumInDiv, {7}, {2}, "3"},
      {kNumInDiv, {-7}, {2}, "-3"},
      {kNumInDiv, {7.5L}, {2}, "4"},  // 7.5 becomes 8 first
      {kNumInDiv, {7}, {0}, "0"},
      {kNumInDiv, {7}, {0.4L}, "0"},  // a divisor that rounds to 0
      {kNumInMod, {-7}, {2}, "-1"},
      {kNumInMod, {7}, {-2}, "1"},
      {kNumInMod, {7.5L}, {3}, "2"},
      {kNumInMod, {7}, {0}, "0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Func) + " -> " + c.Result);
    // Both parameters are set for every case, also for functionals with one parameter, so no list
    // survives from the case before.
    sources.Params[1] = Nums(c.First);
    sources.Params[2] = Nums(c.Second);
    std::unique_ptr<TCalcIncomingFunc> func = Make(c.Func);
    // The old value of 99 appears in no expected result, which shows that a full calculation of
    // these functionals does not build on it.
    EXPECT_EQ(Run(*func, Number, Num(99)), c.Result);
  }
}

TEST_F(InNumFuncs, NotSmalleKeepsTheLargerOfOldAndSourcePlusDelta) {
  // Results are compared as day numbers, so a delta of 14 added to 1 May is exactly the day number
  // of 15 May.
  const int32_t may1 = PackedDateToDayNumber(MakeDate(2024, 5, 1));
  const int32_t may10 = PackedDateToDayNumber(MakeDate(2024, 5, 10));
  const int32_t may15 = PackedDateToDayNumber(MakeDate(2024, 5, 15));
  const int32_t may20 = PackedDateToDayNumber(MakeDate(2024, 5, 20));
  struct TCase {
    TAttr* Attr;
    std::optional<long double> Old, Source, Delta;
    std::string Result;
  };
  // The result is the larger of the old value and source plus delta: from 1 May, 14 days reach 15
  // May, which beats 10 May but not 20 May. Fractions are dropped for the whole-unit types, so
  // 1800 + 600.5 gives 2400 and 900 + 50.9 gives 950. An absent source differs from a source of 0:
  // the first clears the attribute, the second still competes with the old value.
  const TCase cases[] = {
      {Date, may10, may1, 14, std::to_string(may15)},
      {Date, may20, may1, 14, std::to_string(may20)},
      {Date, std::nullopt, may1, 14.9L, std::to_string(may15)},  // whole days
      {Date, may10, std::nullopt, 14, "nil"},                    // no source clears
      {Number, 3, 1, 5, "6"},
      {Number, 7, 1, 5, "7"},
      {Number, std::nullopt, -4, 1, "0"},  // a missing old value reads 0
      {Number, 3, 0, std::nullopt, "3"},   // a source of 0 is a value; the delta defaults to 0
      {Time, 3600, 1800, 600.5L, "3600"},
      {Time, 100, 1800, 600.5L, "2400"},
      {Event, 1000, 900, 50.9L, "1000"},
      {Event, 940, 900, 50.9L, "950"},
      {Event, -5, -100, 0, "-5"},  // signed comparison
  };
  std::unique_ptr<TCalcIncomingFunc> func = Make(kNumInNotSmalle);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Attr->Name + " -> " + c.Result);
    // A missing source or delta is still one entry in its list, holding null, so the functional
    // sees a link that delivers nothing rather than no link.
    sources.Params[1] = {c.Source ? Value(c.Attr, *c.Source) : nullptr};
    sources.Params[2] = {c.Delta ? Num(*c.Delta) : nullptr};
    EXPECT_EQ(Run(*func, c.Attr, c.Old ? Value(c.Attr, *c.Old) : nullptr), c.Result);
  }

  // The same rule for a reverse into the source: at most the written value less the delta.
  struct TReverseCase {
    TAttr* Attr;
    long double Wanted, Source, Delta;
    std::string Answer;
  };
  // The answer is the smaller of the present source and the written value less the delta: 20 - 5 =
  // 15 replaces 30, but a source of 4 stays. The fraction is dropped at different points: a time
  // subtracts first, 3600 - 60.5 = 3539.5, and gives 3539, while an event cuts 50.9 to 50 first
  // and gives 950. Changing either order shifts these answers by one second.
  const TReverseCase reverses[] = {
      {Number, 20, 30, 5, "15"}, {Number, 20, 4, 5, "4"},           {Date, may20, may15, 14, std::to_string(may20 - 14)},
      {Date, may20, may1, 14, std::to_string(may1)},               {Time, 3600, 3550, 60.5L, "3539"},
      {Event, 1000, 990, 50.9L, "950"},                            {Event, 1000, 10, 50.9L, "10"},
  };
  for (const TReverseCase& c : reverses) {
    SCOPED_TRACE(c.Attr->Name + " <- " + c.Answer);
    sources.Params[1] = {Value(c.Attr, c.Source)};
    sources.Params[2] = {Num(c.Delta)};
    EXPECT_EQ(Reverse(*func, c.Attr, 1, Value(c.Attr, c.Wanted)), c.Answer);
  }
}

TEST_F(InNumFuncs, TheSumReactsToOneChangeWithoutReadingTheOtherSources) {
  std::unique_ptr<TCalcIncomingFunc> additive = Make(kNumInAdditive);
  sources.Params[1] = Nums({5, 7});
  sources.Params[2] = Nums({2});
  EXPECT_EQ(Run(*additive, Number, nullptr), "10");
  // The full calculation above opened walks of its own, so the count starts afresh before the
  // reactions.
  sources.Opened = 0;
  struct TCase {
    std::string Kind;  // "direct", "data", "event"
    int32_t Param;
    uint8_t Phase;
    long double Old, New;
    std::string Result;
  };
  // Every case starts from an old value of 10 and applies only the difference: 7 becoming 9 at "+"
  // gives 10 - 7 + 9 = 12, and 2 becoming 5 at "-" gives 10 + 2 - 5 = 7. The source lists are left
  // as they were, so a reaction that recalculated from them would answer 10 and fail.
  const TCase cases[] = {
      {"direct", 1, 0, 7, 9, "12"},        // "+" 7 becomes 9
      {"direct", 2, 0, 2, 5, "7"},         // "-" 2 becomes 5
      {"data", 1, wpReset, 0, 4, "14"},    // 4 arrives at "+"
      {"data", 2, wpReset, 0, 4, "6"},     // 4 arrives at "-"
      {"data", 1, wpUnset, 0, 4, "6"},     // 4 leaves "+"
      {"data", 2, wpResetNil, 0, 1, "9"},  // folded to wpReset
  };
  // A direct impulse carries both the old and the new value of one source. A data impulse carries
  // a single value, and its phase says whether that value arrives or leaves, so Old goes unused
  // there.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind + std::to_string(c.Param) + " -> " + c.Result);
    std::unique_ptr<TInImpulseData> data;
    if (c.Kind == "direct")
      data = std::make_unique<TDirectIID>(std::make_unique<TValRef>(Num(c.Old)->Clone(true).release(), true), nullptr,
                                          std::make_unique<TValRef>(Num(c.New)->Clone(true).release(), true));
    else
      data = std::make_unique<TURDataIID>(c.Phase, true, new TValRef(Num(c.New)->Clone(true).release(), true), nullptr);
    TIncomingImpulse impulse;
    // The impulse gets a plain pointer and the local keeps ownership, so the data has to be
    // declared first and outlive the run.
    impulse.SetImpulseData(data.get());
    impulse.SetImpulseNumber(c.Param);
    EXPECT_EQ(Run(*additive, Number, Num(10), &impulse), c.Result);
  }
  EXPECT_EQ(sources.Opened, 0);

  // An event: the sources of the arriving object are added, of the leaving one taken away.
  sources.EventOnly = true;
  // The three sources add up to 7, the null one being skipped. From 10, an arrival at "+" gives
  // 17, while a departure from "+" and an arrival at "-" both give 3.
  sources.EventSources = Nums({3, std::nullopt, 4});
  for (const auto& [phase, param, result] :
       std::vector<std::tuple<uint8_t, int32_t, std::string>>{{wpReset, 1, "17"}, {wpUnset, 1, "3"}, {wpReset, 2, "3"}}) {
    TUREventIID data(phase);
    TIncomingImpulse impulse;
    impulse.SetImpulseData(&data);
    impulse.SetImpulseNumber(param);
    EXPECT_EQ(Run(*additive, Number, Num(10), &impulse), result);
  }
  // The totals take every source as added.
  std::unique_ptr<TCalcIncomingFunc> totalize = Make(kNumInTotalize);
  // The leaving object's sources are still 3 and 4, so the total of 10 falls to 3.
  TUREventIID leaves(wpUnset);
  TIncomingImpulse impulse;
  impulse.SetImpulseData(&leaves);
  impulse.SetImpulseNumber(1);
  EXPECT_EQ(Run(*totalize, Number, Num(10), &impulse), "3");
}

TEST_F(InNumFuncs, ImpulsesOfAnotherPhaseOrParameterAreRefusedAndTheValueStays) {
  std::unique_ptr<TCalcIncomingFunc> additive = Make(kNumInAdditive);
  std::unique_ptr<TCalcIncomingFunc> totalize = Make(kNumInTotalize);
  const std::string prefix(kCaseOutOfRangePrefix);
  // These impulse data are shared by the cases through plain pointers and must live until the loop
  // is done.
  TDirectIID direct(std::make_unique<TValRef>(Num(1)->Clone(true).release(), true), nullptr,
                    std::make_unique<TValRef>(Num(2)->Clone(true).release(), true));
  TURDataIID dataSet(wpSet, true, new TValRef(Num(1)->Clone(true).release(), true), nullptr);
  TURDataIID dataReset(wpReset, true, new TValRef(Num(1)->Clone(true).release(), true), nullptr);
  TUREventIID eventSet(wpSet);
  struct TCase {
    TCalcIncomingFunc* Func;
    TInImpulseData* Data;
    int32_t Param;
    std::string Error;
  };
  // The texts tell the paths apart: a bad phase names "D" for data and "UR" for events, and a bad
  // parameter names "Rec" for a direct impulse and "ARec" for a data one. The numbers 3 and 0 lie
  // just outside the two parameters of the sum.
  const TCase cases[] = {
      {additive.get(), &dataSet, 1, prefix + "D.Phase"},
      {totalize.get(), &dataSet, 1, prefix + "D.Phase"},
      {additive.get(), &eventSet, 1, prefix + "UR.Phase"},
      {totalize.get(), &eventSet, 1, prefix + "UR.Phase"},
      {additive.get(), &direct, 3, prefix + "Rec.InImpulse.ParamIndex"},
      {additive.get(), &dataReset, 0, prefix + "ARec.InImpulse.ParamIndex"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    TIncomingImpulse impulse;
    impulse.SetImpulseData(c.Data);
    impulse.SetImpulseNumber(c.Param);
    TNumExec rec(t.Person, Number, Num(10)->Clone(true), &impulse);
    EXPECT_EQ(MessageOf([&] { c.Func->CalcResult(rec, kCalcByImpulse); }), c.Error);
    // A refusal has to come before anything is written, so the new value is still null and the old
    // one still reads 10.
    EXPECT_EQ(rec.Modifier.GetNewValue(), nullptr);
    EXPECT_EQ(Read(Number, rec.Modifier.GetOldValue()), "10");
  }
  // A type the bound cannot compare is refused loudly, in the calculation and in a reverse.
  std::unique_ptr<TCalcIncomingFunc> notSmalle = Make(kNumInNotSmalle);
  // The source is a real string matching the text attribute, so the refusal comes from the type
  // and not from a missing value.
  sources.Params[1] = {std::make_shared<TAtomVal>(TAtomString::CreateValue("a"), t.Decl->Types().GetStringType())};
  TNumExec rec(t.Person, Text, nullptr, nullptr);
  EXPECT_EQ(RaisedBy([&] { notSmalle->CalcResult(rec, kCalcFull); }).Text, kNotSmalleTypeRefused);
  // The same record is run a second time to read the other half of the error. Not quiet sets this
  // refusal apart from the reverse through a zero divisor, which is quiet.
  EXPECT_FALSE(RaisedBy([&] { notSmalle->CalcResult(rec, kCalcFull); }).Quiet);
  EXPECT_EQ(rec.Modifier.GetNewValue(), nullptr);
  // The written value is null here, which shows that the type is refused before a value is needed.
  EXPECT_EQ(MessageOf([&] { Reverse(*notSmalle, Text, 1, nullptr); }), kNotSmalleReverseTypeRefused);
  // A record with nothing filled in is enough, because the lower bound refuses this call outright
  // without using its fields.
  TReverseSourceRec adjust;
  EXPECT_EQ(MessageOf([&] { notSmalle->ReverseSource(adjust); }), prefix + std::string(kNotSmalleReverseSource));
}

TEST_F(InNumFuncs, ReverseAnswersAndRefusals) {
  sources.Params[1] = Nums({5, 7});
  sources.Params[2] = Nums({2});
  std::unique_ptr<TCalcIncomingFunc> additive = Make(kNumInAdditive);
  // A reverse runs in two stages. ReverseParam gives what the whole parameter must come to, here
  // 20 + 2 = 22, and ReverseSource then takes off the sources that stay. With 5 staying, the other
  // becomes 17, and 17 + 5 - 2 is the written 20.
  EXPECT_EQ(Reverse(*additive, Number, 1, Num(20)), "22");  // 20 + 2
  EXPECT_EQ(Reverse(*additive, Number, 2, Num(20)), "-8");  // 12 - 20
  EXPECT_EQ(AdjustWanted(*additive, 22, {5}), "17");
  std::unique_ptr<TCalcIncomingFunc> totalize = Make(kNumInTotalize);
  // With a single added parameter the written total is already what that parameter must reach, so
  // it passes through unchanged.
  EXPECT_EQ(Reverse(*totalize, Number, 1, Num(50)), "50");
  EXPECT_EQ(AdjustWanted(*totalize, 50, {10, 30}), "10");
  std::unique_ptr<TCalcIncomingFunc> mul = Make(kNumInMultiplicative);
  EXPECT_EQ(Reverse(*mul, Number, 1, Num(24)), "24");
  // Each remaining factor is divided out: 24 / 2 / 3 = 4. When a remaining factor is 0, no value
  // could reach the product, and the answer is 0 rather than an error.
  EXPECT_EQ(AdjustWanted(*mul, 24, {2, 3}), "4");
  EXPECT_EQ(AdjustWanted(*mul, 24, {2, 0}), "0");
  std::unique_ptr<TCalcIncomingFunc> division = Make(kNumInDivision);
  sources.Params[1] = Nums({12});
  sources.Params[2] = Nums({4});
  // With 12 over 4, a wanted quotient of 5 needs a dividend of 5 * 4 = 20, and a wanted 6 needs a
  // divisor of 12 / 6 = 2.
  EXPECT_EQ(Reverse(*division, Number, 1, Num(5)), "20");
  EXPECT_EQ(Reverse(*division, Number, 2, Num(6)), "2");
  EXPECT_EQ(AdjustWanted(*division, 12, {4, 0}), "0");

  const std::string paramNum = std::string(kCaseOutOfRangePrefix) + "AParams.ParamNum";
  // The integer division and the remainder are left out, since their declarations mark no
  // parameter as reversible.
  for (int32_t func : {kNumInAdditive, kNumInTotalize, kNumInMultiplicative, kNumInDivision, kNumInNotSmalle}) {
    SCOPED_TRACE(func);
    std::unique_ptr<TCalcIncomingFunc> f = Make(func);
    EXPECT_EQ(MessageOf([&] { Reverse(*f, Number, 3, Num(1)); }), paramNum);
  }
  // The delta is a valid parameter but is declared as not reversible, so asking for it is refused
  // like a number out of range.
  EXPECT_EQ(MessageOf([&] { Reverse(*Make(kNumInNotSmalle), Number, 2, Num(1)); }), paramNum);

  // Through a zero divisor: a quiet data error for the attribute.
  sources.Params[2] = Nums({0});
  // The two directions meet zero in different places. For the dividend the present divisor is 0,
  // and for the divisor the written quotient is 0, so 12 would have to be divided by it.
  for (int32_t n : {1, 2}) {
    SCOPED_TRACE(n);
    try {
      Reverse(*division, Number, n, Num(n == 1 ? 5 : 0));
      ADD_FAILURE() << "nothing raised";
    } catch (const ETransactError& error) {
      EXPECT_EQ(error.Message, kReverseThroughZero);
      EXPECT_TRUE(error.Quiet);
    }
  }
}

TEST_F(InNumFuncs, TotalsSpreadAWrittenTotalInProportionAndReachItExactly) {
  struct TCase {
    std::vector<long double> Sources;
    int16_t Exactness;
    long double Written;
    std::vector<std::string> Shares;
  };
  // Each share is the written rest times the source over the rest of the sources, rounded to the
  // exactness, after which both rests shrink. For 10 over three sources of 1: 10 / 3 rounds to 3,
  // then 7 / 2 to 4, and the last takes the 3 left over. The shares thus add up to the written
  // total despite rounding.
  const TCase cases[] = {
      {{10, 30, 60}, 2, 50, {"5", "15", "30"}},
      {{1, 1, 1}, 0, 10, {"3", "4", "3"}},  // 3.5 rounds away from zero
      {{0, 0, 5}, 2, 7, {"0", "0", "7"}},   // a source of 0 receives 0 unless it is the last
      {{0, 0}, 2, 7, {"0", "0"}},           // nothing to share in
      {{1, 2}, 2, -3, {"-1", "-2"}},
  };
  std::unique_ptr<TCalcIncomingFunc> totalize = Make(kNumInTotalize);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Written);
    sources.Params[1].clear();
    for (long double s : c.Sources) sources.Params[1].push_back(Num(s));
    TFuncPnt point(t.Person, Number, kCalcFunc, 0);
    TSingleModifier modifier(nullptr, nullptr, Num(c.Written)->Clone(true));
    TIterativeReverseParams params;
    params.Modification = &point;
    params.N = 1;
    params.Modifier = &modifier;
    params.Exactness = c.Exactness;
    // Has to come before the first step: it sets up the running state the steps share and a first
    // result of the numeric root type.
    totalize->BeginIterativeReverse(params);
    ASSERT_NE(dynamic_cast<TNTIterateReverseSafe*>(params.State.get()), nullptr);
    ASSERT_NE(params.Result, nullptr);
    EXPECT_EQ(params.Result->Type, t.Decl->Types().GetNumericRoot());
    std::vector<std::string> shares;
    // The steps must follow the order of the sources, because each share depends on what the
    // earlier ones have used up.
    for (const auto& source : sources.Params[1]) {
      params.Current = source.get();
      totalize->IterativeReverseStep(params);
      shares.push_back(Read(Number, params.Result.get()));
      params.Result.reset();  // the engine takes each step's result away
    }
    EXPECT_EQ(shares, c.Shares);
  }
}

// Random sequences of direct, data and event impulses on the sum and the totals: after every impulse
// the incremental value equals a full recalculation over the sources as they now are.
TEST_F(InNumFuncs, IncrementalReactionsAgreeWithAFullRecalculation) {
  // A fixed seed makes each failure repeatable, and the trace names the sequence it came from. The
  // values drawn run from -500 to 500 in steps of 0.25, so they fit the two places of the
  // attribute and pass through text and back unchanged.
  std::mt19937 random(20261214);
  // Quarters keep every sum exact in binary.
  auto quarter = [&] { return static_cast<long double>(static_cast<int>(random() % 4001) - 2000) / 4; };
  for (int32_t number : {kNumInAdditive, kNumInTotalize}) {
    std::unique_ptr<TCalcIncomingFunc> func = Make(number);
    // The totals have one parameter, so for them every draw of a parameter number gives 1.
    const int32_t params = number == kNumInAdditive ? 2 : 1;
    for (int sequence = 0; sequence < 150; ++sequence) {
      SCOPED_TRACE(std::to_string(number) + " sequence " + std::to_string(sequence));
      // Each object contributes its sources to one parameter.
      struct TObject {
        int32_t Param;
        std::vector<long double> Values;
      };
      // The objects are the model of what is currently linked. Each step changes them first and
      // then derives both the impulse and the source lists from the change.
      std::vector<TObject> objects;
      // Rebuilds the lists from scratch and leaves event mode, so that the full recalculation sees
      // the sources of every object.
      auto refill = [&] {
        sources.EventOnly = false;
        sources.Params.clear();
        for (const TObject& o : objects)
          for (long double v : o.Values) sources.Params[o.Param].push_back(Num(v));
      };
      refill();
      std::string value = Run(*func, Number, nullptr);
      const int steps = 1 + static_cast<int>(random() % 20);
      for (int step = 0; step < steps; ++step) {
        const int32_t param = 1 + static_cast<int32_t>(random() % params);
        const int kind = static_cast<int>(random() % 3);
        std::unique_ptr<TInImpulseData> data;
        // With no objects there is nothing to change, and the step falls through to the second
        // branch, which then can only add one. The third branch is therefore reached only with at
        // least one object, which keeps its modulo by the count valid.
        if (kind == 0 && !objects.empty()) {  // one source changes
          TObject& o = objects[random() % objects.size()];
          // An object may have been added with no sources. The step is then skipped, with neither
          // model nor value touched.
          if (o.Values.empty()) continue;
          // A reference into the model, so the old number has to be copied before the new one is
          // assigned.
          long double& v = o.Values[random() % o.Values.size()];
          const long double old = v;
          v = quarter();
          data = std::make_unique<TDirectIID>(std::make_unique<TValRef>(Num(old)->Clone(true).release(), true),
                                              nullptr, std::make_unique<TValRef>(Num(v)->Clone(true).release(), true));
          refill();
          TIncomingImpulse impulse;
          impulse.SetImpulseData(data.get());
          impulse.SetImpulseNumber(o.Param);
          // The value carried forward is always the incremental one, never the recalculated one,
          // so an error in one reaction would not be quietly corrected before the next.
          value = Run(*func, Number, Num(std::stold(value)), &impulse);
        } else if (kind == 1 || objects.empty()) {  // a single value arrives or leaves
          const bool leaves = !objects.empty() && random() % 2 == 0;
          long double v = 0;
          int32_t at = param;
          if (leaves) {
            const size_t i = random() % objects.size();
            // A data impulse carries exactly one value, so only an object with a single source can
            // leave this way.
            if (objects[i].Values.size() != 1) continue;
            v = objects[i].Values[0];
            at = objects[i].Param;
            objects.erase(objects.begin() + static_cast<long>(i));
          } else {
            v = quarter();
            objects.push_back({param, {v}});
          }
          data = std::make_unique<TURDataIID>(leaves ? wpUnset : wpReset, true,
                                              new TValRef(Num(v)->Clone(true).release(), true), nullptr);
          refill();
          TIncomingImpulse impulse;
          impulse.SetImpulseData(data.get());
          impulse.SetImpulseNumber(at);
          value = Run(*func, Number, Num(std::stold(value)), &impulse);
        } else {  // an object with several sources arrives or leaves
          const bool leaves = random() % 2 == 0;
          TObject moved;
          if (leaves) {
            const size_t i = random() % objects.size();
            moved = objects[i];
            objects.erase(objects.begin() + static_cast<long>(i));
          } else {
            moved.Param = param;
            // From none to three sources. With none, the event has nothing to walk and the value
            // must stay as it was.
            const int count = static_cast<int>(random() % 4);
            for (int k = 0; k < count; ++k) moved.Values.push_back(quarter());
            objects.push_back(moved);
          }
          // The order matters: refill switches event mode off, so the mode and the moved object's
          // sources are set only after it.
          refill();
          sources.EventOnly = true;
          sources.EventSources.clear();
          // Taken from the copy, because a leaving object is no longer in the model by now.
          for (long double v : moved.Values) sources.EventSources.push_back(Num(v));
          TUREventIID event(leaves ? wpUnset : wpReset);
          TIncomingImpulse impulse;
          impulse.SetImpulseData(&event);
          impulse.SetImpulseNumber(moved.Param);
          value = Run(*func, Number, Num(std::stold(value)), &impulse);
          // Left before the check below, which would otherwise recalculate from the moved object's
          // sources alone.
          sources.EventOnly = false;
        }
        // The odd old value cannot be mistaken for a right answer, so a recalculation that leaned
        // on it would show. The assertion stops at the first difference, since every later step
        // builds on this value.
        ASSERT_EQ(value, Run(*func, Number, Num(-12345))) << "step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace kx
