// The incoming range members run by hand over a single-value or list modifier the test owns and a walk
// that hands out the sources a test gives: declarations and parameter answers, intersection, union
// and subtraction, the assembly with its reverse into every parameter, the two membership tests, and
// the list of non-intersecting ranges with its refusals.
#include "functionals/in_range_funcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_library.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "functionals/range_arithmetic.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/error_text.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

// Numbers that Make hands to TFuncManager::CreateFunc under the incoming kind. The golden table in
// the first test ties six of them to a class name and the assembly to its own row there, so a
// renumbered member fails in that table before its calculations are looked at.
constexpr int32_t kInRangeAssembly = 49, kInRangeIntersection = 50, kInRangeUnion = 51, kInRangeSubtraction = 52,
                  kInRangeAll = 61, kInRangeList = 63, kInRangeAny = 64;

// An end passed as null is left unset, which is how the membership test gets a range with an empty
// end. The order of the ends is not checked, so InFloats(9, 2) makes the inverted range that
// several cases rely on.
std::unique_ptr<TAtomRange> InTestRange(const TAtomClass& cls, std::unique_ptr<TAtomValue> low,
                                        std::unique_ptr<TAtomValue> high) {
  std::unique_ptr<TAtomRange> range = TAtomRange::CreateForClass(cls);
  if (low) range->SetLow(std::move(low));
  if (high) range->SetHigh(std::move(high));
  return range;
}
std::unique_ptr<TAtomValue> InDate(int year, int month, int day) {
  return TAtomDate::CreateFromPacked(MakeDate(year, month, day));
}
std::unique_ptr<TAtomRange> InDates(TPackedDate a, TPackedDate b) {
  return InTestRange(TAtomDate::Class, TAtomDate::CreateFromPacked(a), TAtomDate::CreateFromPacked(b));
}
std::unique_ptr<TAtomRange> InFloats(long double a, long double b) {
  return InTestRange(TAtomFloat::Class, TAtomFloat::CreateValue(a), TAtomFloat::CreateValue(b));
}

// The engine's view services, started before the test's own walk is installed.
struct TInRangeUnits {
  TStartup startup;
  // The classes are registered before the members are bound, and both before Make can create a
  // member by number.
  TInRangeUnits() {
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
  }
  // The manager is one shared instance, while gtest builds a new fixture for each test. Clearing
  // it here lets the next constructor register into an empty manager.
  ~TInRangeUnits() { TFuncManager::Instance().Clear(); }
};

// A calculation of a list attribute over a list modifier the test owns.
class TRangeListExec : public TInExec {
 public:
  // The object and the list are borrowed: both must outlive this record.
  TRangeListExec(TType* type, TAttr* attr, TStructVal* object, TListModifier* list)
      : TInExec(type, attr, kCalcFunc, 0), object_(object), list_(list) {}
  TStructVal* GetExecStruct() override { return object_; }
  TAttr* GetExecAttr() override { return GetAttr(); }
  int32_t GetElemNum() override { return 0; }
  bool GetExecFlag() override { return false; }
  // Together with the null single modifier below, this presents the attribute as a list, so the
  // member's changes land in the list that the test inspects afterwards.
  TListModifier* GetListModifier() override { return list_; }
  TSingleModifier* GetSingleModifier() override { return nullptr; }
  TModifier* GetExecModifier() override { return list_; }
  int32_t GetParamIndex() override { return 1; }
  // An impulse is reported only once its data is set. A record used as built has none, and the
  // edit test fills Impulse before it asks for kCalcByImpulse.
  TIncomingImpulse* GetInImpulse() override { return Impulse.Data ? &Impulse : nullptr; }
  TIncomingImpulse Impulse;

 private:
  TStructVal* object_;
  TListModifier* list_;
};

// Stands in for the wave that follows a change of a list element, so the list tests see only what
// happens to the list itself.
void IgnoreRangeElementWave(TInExec&) {}

class InRangeFuncs : public ::testing::Test {
 protected:
  InRangeFuncs() {
    TTypes& types = d.Decl->Types();
    // With Exactness 3 lengths and offsets count days: 1 January with length 3 ends on 4 January.
    // The assembly test switches it to 2, where they count months, and sets it back.
    Period = AddTestAttr(*d.Person, "Период"_cp, types.GetDateType());
    Period->Physic = PhysInterval;
    Period->Exactness = 3;
    Numbers = AddTestAttr(*d.Person, "Числа"_cp, types.GetNumberType());
    Numbers->Physic = PhysInterval;
    Flag = AddTestAttr(*d.Person, "Флаг"_cp, types.GetLogicType());
    Periods = AddTestAttr(*d.Person, "Периоды"_cp, types.GetDateType());
    Periods->Physic = 0x14;  // a list of ranges kept inside the object
  }

  static std::unique_ptr<TCalcIncomingFunc> Make(int32_t number) {
    // The result is owned through the base type, so ownership is released and taken up again under
    // the narrower type after the cast. EXPECT is used because gtest's ASSERT macros return
    // without a value and cannot stand in a function that returns one; after a failed cast the
    // caller gets null.
    std::unique_ptr<TFuncEx> func = TFuncManager::Instance().CreateFunc(kFuncKindIncoming, number);
    auto* calc = dynamic_cast<TCalcIncomingFunc*>(func.release());
    EXPECT_NE(calc, nullptr);
    return std::unique_ptr<TCalcIncomingFunc>(calc);
  }
  // The sources of parameter n; none stands for a source that delivers nothing.
  void Feed(int32_t n, std::vector<std::unique_ptr<TAtomValue>> atoms) {
    // Replaces only the sources of parameter n. Other parameters keep what earlier steps fed them,
    // so a test that needs one silent must feed it null or clear Views.
    params.Views[n].clear();
    for (auto& atom : atoms)
      params.Views[n].push_back(atom ? std::make_unique<TAtomVal>(std::move(atom), nullptr) : nullptr);
  }
  // Feeding null gives the parameter one source that delivers nothing, which is not the same as
  // having no source in the list.
  void Feed(int32_t n, std::unique_ptr<TAtomValue> atom) {
    std::vector<std::unique_ptr<TAtomValue>> atoms;
    atoms.push_back(std::move(atom));
    Feed(n, std::move(atoms));
  }
  template <class... A>
  static std::vector<std::unique_ptr<TAtomValue>> Atoms(A... atoms) {
    // Move-only pointers cannot be taken out of an initializer list, so the arguments are pushed
    // one by one. A plain nullptr argument becomes an empty pointer and then a silent source.
    std::vector<std::unique_ptr<TAtomValue>> out;
    (out.push_back(std::move(atoms)), ...);
    return out;
  }
  // The full calculation of the member on the attribute: the new value's text, "nil" for none.
  std::string Calc(int32_t member, TAttr* attr, std::unique_ptr<TCustomVal> old = nullptr) {
    // The old value goes into the record as the current one, so a member that changes nothing
    // gives the old text back. "nil" means no value at all and differs from the text of an empty
    // range; the tests depend on that difference.
    TServiceExec rec(d.Person, attr, nullptr, std::move(old));
    Make(member)->CalcResult(rec, kCalcFull);
    return rec.NewValue() ? rec.NewValue()->GetText() : "nil";
  }
  std::string Yes() const { return TAtomLogic::CreateValue(true)->GetText(); }
  std::string No() const { return TAtomLogic::CreateValue(false)->GetText(); }

  // Declaration order matters here. The units come first so that the members are registered before
  // anything else is built, and params precedes the walker that keeps its address. Destruction
  // runs backwards: the walker goes before params, and the manager is cleared last.
  TInRangeUnits units;
  TTestDeclaration d;
  TServiceParams params;
  TScopedParamSourceWalker walker{&params};
  TAttr* Period = nullptr;
  TAttr* Numbers = nullptr;
  TAttr* Flag = nullptr;
  TAttr* Periods = nullptr;
};

TEST_F(InRangeFuncs, DeclarationsAndParameterAnswers) {
  // One row per member: number, class name, then the declaration's fields and the parameter names
  // in order. A changed name or a reordered parameter shows up here.
  const struct {
    int32_t Number;
    const char* ClassName;
    std::string_view ShortName, Icon;
    uint8_t ValueType, KindMask;
    std::vector<std::string_view> Params;
  } golden[] = {
      {kInRangeIntersection, "TInFunc_RangeIntersection", "|-|*", "func_mult", 2, 164, {"*"}},
      {kInRangeUnion, "TInFunc_RangeUnion", "|-|U", "func_totalize", 2, 164, {"U"}},
      {kInRangeSubtraction, "TInFunc_RangeSubtraction", "|-|", "func_add", 2, 164, {"[=]", "[-]"}},
      {kInRangeAssembly, "TInFunc_RangeAssembly", "|-|<=", "list:new", 2, 164,
       {"Первое значение"_cp, "Второе значение"_cp, "Интервал"_cp, "Продолжительность интервала"_cp,
        "Смещение интервала"_cp}},
      {kInRangeAll, "TInFunc_RangeSubvalues", "|-|?vals", "res>help", 4, 168,
       {"Интервалы"_cp, "Значения"_cp, "По-умолчанию, если интервалов нет"_cp, "Интервалы Min Pos"_cp,
        "Интервалы Max Pos"_cp}},
      {kInRangeAny, "TInFunc_RangeAnySubvalues", "|-|?vals", "res>help", 4, 168,
       {"Интервалы"_cp, "Значения"_cp, "По-умолчанию, если интервалов нет"_cp, "Интервалы Min Pos"_cp,
        "Интервалы Max Pos"_cp}},
      {kInRangeList, "TInFunc_ListOfNonIntersectionRange", "Список непересекающихся интервалов"_cp, "scroll", 1, 156,
       {"интервалы"_cp, "Строка ошибки"_cp, "НЕ контролировать[false]"_cp}},
  };
  for (const auto& g : golden) {
    SCOPED_TRACE(g.ClassName);
    std::unique_ptr<TCalcIncomingFunc> func = Make(g.Number);
    EXPECT_EQ(func->ClassName(), g.ClassName);
    const auto* decl = func->GetInFuncDecl();
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(decl->ShortName, g.ShortName);
    EXPECT_EQ(decl->Icon, g.Icon);
    EXPECT_EQ(decl->ValueType, g.ValueType);
    EXPECT_EQ(decl->KindMask, g.KindMask);
    // An assertion rather than an expectation, because the loop below would otherwise ask for
    // parameters beyond the declared count. Parameters are numbered from 1, hence i + 1.
    ASSERT_EQ(decl->Params.GetCount(), static_cast<int32_t>(g.Params.size()));
    for (size_t i = 0; i < g.Params.size(); ++i) EXPECT_EQ(decl->Params.GetParam(int32_t(i) + 1).Name, g.Params[i]);
  }
  // Flags and hints that the designer reads.
  const TInFuncDecl* assembly = Make(kInRangeAssembly)->GetInFuncDecl();
  // The member made in the line above is destroyed at the end of that statement while its
  // declaration is still read here, so a declaration must outlive the instance that returned it.
  const TInParam& length = assembly->Params.GetParam(4);
  EXPECT_EQ(length.Hint,
            "Задается в текущей точности интервала, можно передавать нецелое число (например -  1,5 месяца)."_cp);
  EXPECT_EQ(length.Multi, 1);
  EXPECT_EQ(length.DesignFlagC, 1);
  EXPECT_EQ(length.CanReverse, 1);
  EXPECT_EQ(length.DesignFlagA, 0);
  const TInParam& text = Make(kInRangeList)->GetInFuncDecl()->Params.GetParam(2);
  // One sum checks three flags at once: with flags of 0 or 1, a total of 3 means that each is set.
  EXPECT_EQ(text.DesignFlagA + text.DesignFlagB + text.DesignFlagC, 3);
  EXPECT_EQ(text.Multi, 0);
  EXPECT_EQ(Make(kInRangeList)->GetInFuncDecl()->Params.GetParam(1).ListParam, 1);
  EXPECT_EQ(Make(kInRangeAny)->GetInFuncDecl()->Caption, "Вхождение любого из значений в любой интервал"_cp);

  TFuncPnt period(d.Person, Period, kCalcFunc, 0);
  // The answers are asked for the date attribute Period. Parameters that deliver ranges or ends
  // take its date type, whereas offset and position parameters are numeric and the fallback and
  // the switch are logical.
  const struct {
    int32_t Member, N;
    TType* Type;
    uint8_t Kinds;
  } answers[] = {
      {kInRangeIntersection, 1, d.Decl->Types().GetDateType(), 164},
      {kInRangeSubtraction, 2, d.Decl->Types().GetDateType(), 164},
      {kInRangeAssembly, 1, d.Decl->Types().GetDateType(), 168},
      {kInRangeAssembly, 3, d.Decl->Types().GetDateType(), 164},
      {kInRangeAssembly, 5, d.Decl->Types().GetNumericRoot(), 168},
      {kInRangeAll, 1, period.StdType(kIdtAtomic), 188},
      {kInRangeAny, 2, period.StdType(kIdtAtomic), 172},
      {kInRangeAll, 3, d.Decl->Types().GetLogicType(), 168},
      {kInRangeAll, 4, d.Decl->Types().GetNumericRoot(), 168},
      {kInRangeList, 2, d.Decl->Types().GetStringType(), 168},
      {kInRangeList, 3, d.Decl->Types().GetLogicType(), 168},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(std::to_string(a.Member) + "/" + std::to_string(a.N));
    std::unique_ptr<TCalcIncomingFunc> func = Make(a.Member);
    EXPECT_EQ(func->GetParamType(a.N, period), a.Type);
    EXPECT_EQ(func->GetParamKindMask(a.N, period), a.Kinds);
  }
  // The largest member here has five parameters, so 6 lies beyond each of them and 0 lies before
  // the first. The two questions fail with different texts, "Param" for the type and "index" for
  // the kind mask.
  for (int32_t member : {kInRangeIntersection, kInRangeSubtraction, kInRangeAssembly, kInRangeAll, kInRangeList}) {
    SCOPED_TRACE(member);
    std::unique_ptr<TCalcIncomingFunc> func = Make(member);
    EXPECT_EQ(MessageOf([&] { func->GetParamType(6, period); }), "CASE OUT OF RANGE: Param");
    EXPECT_EQ(MessageOf([&] { func->GetParamKindMask(0, period); }), "CASE OUT OF RANGE: index");
  }
  EXPECT_TRUE(Make(kInRangeAll)->LosesExactness(period, 1, 0));
  EXPECT_TRUE(Make(kInRangeUnion)->ParamAllowsSoleLink(1));
  EXPECT_FALSE(Make(kInRangeAll)->ParamAllowsSoleLink(1));
}

TEST_F(InRangeFuncs, IntersectionUnionAndSubtraction) {
  const std::string jan15to31 = InDates(MakeDate(2024, 1, 15), MakeDate(2024, 1, 31))->GetText();
  // The silent first source is passed over. Of the other two, the later start (15 January) and the
  // earlier end (31 January) remain.
  Feed(1, Atoms(nullptr, InDates(MakeDate(2024, 1, 1), MakeDate(2024, 1, 31)),
                InDates(MakeDate(2024, 1, 15), MakeDate(2024, 2, 20))));
  EXPECT_EQ(Calc(kInRangeIntersection, Period), jan15to31);
  // A third range outside the others empties the result.
  params.Views[1].push_back(std::make_unique<TAtomVal>(InDates(MakeDate(2024, 3, 1), MakeDate(2024, 3, 5)), nullptr));
  // The third range starts on 1 March, after the 31 January where the others end, so nothing is
  // common. The result is an empty range, not a missing value.
  const std::string empty = TAtomRange::CreateForClass(TAtomDate::Class)->GetText();
  EXPECT_EQ(Calc(kInRangeIntersection, Period), empty);
  // No range at all empties the current value.
  Feed(1, Atoms(nullptr));
  // The old value is given to show that it does not survive: with no range the intersection writes
  // an empty one. The assembly keeps the old value in that situation, and the subtraction ends
  // with no value.
  auto old = std::make_unique<TAtomVal>(InDates(MakeDate(2024, 1, 1), MakeDate(2024, 1, 2)), nullptr);
  EXPECT_EQ(Calc(kInRangeIntersection, Period, std::move(old)), empty);
  // An inverted first range empties it at once.
  Feed(1, Atoms(InFloats(5, 1), InFloats(1, 9)));
  EXPECT_EQ(Calc(kInRangeIntersection, Numbers), TAtomRange::CreateForClass(TAtomFloat::Class)->GetText());

  // The union skips an inverted range.
  Feed(1, Atoms(InFloats(9, 2), InFloats(1, 5)));
  EXPECT_EQ(Calc(kInRangeUnion, Numbers), InFloats(1, 5)->GetText());
  Feed(1, Atoms(InFloats(1, 5), nullptr, InFloats(7, 9)));
  // The attribute holds a single range, so the union stretches from the lowest start to the
  // highest end: 1..5 and 7..9 give 1..9, and the gap between 5 and 7 is covered too.
  EXPECT_EQ(Calc(kInRangeUnion, Numbers), InFloats(1, 9)->GetText());
  Feed(1, Atoms(InFloats(9, 2)));
  // With nothing but an inverted range to join, the answer is an empty range rather than "nil".
  EXPECT_EQ(Calc(kInRangeUnion, Numbers), TAtomRange::CreateForClass(TAtomFloat::Class)->GetText());

  // A cut over the start leaves the rest: 1..10 less 0..3 is 3..10. A cut in the middle would
  // leave two pieces, but one range can hold only one, so 1..10 less 4..6 keeps the left piece
  // 1..4 and drops 6..10. A cut over the whole source empties it, and a missing or inverted cut
  // changes nothing.
  const struct {
    std::unique_ptr<TAtomRange> Source, Cut;
    std::string Expected;
  } subtractions[] = {
      {InFloats(1, 10), InFloats(0, 3), InFloats(3, 10)->GetText()},
      {InFloats(1, 10), InFloats(4, 6), InFloats(1, 4)->GetText()},
      {InFloats(1, 10), InFloats(0, 20), TAtomRange::CreateForClass(TAtomFloat::Class)->GetText()},
      {InFloats(1, 10), nullptr, InFloats(1, 10)->GetText()},
      {InFloats(1, 10), InFloats(6, 4), InFloats(1, 10)->GetText()},
  };
  for (const auto& s : subtractions) {
    SCOPED_TRACE(s.Expected);
    // Feed takes ownership and the table rows are const, so the sources are fed as clones.
    Feed(1, TAtomValue::Clone(s.Source.get()));
    Feed(2, TAtomValue::Clone(s.Cut.get()));
    EXPECT_EQ(Calc(kInRangeSubtraction, Numbers), s.Expected);
  }
  // No source range clears the attribute.
  Feed(1, Atoms(nullptr));
  EXPECT_EQ(Calc(kInRangeSubtraction, Numbers), "nil");
}

TEST_F(InRangeFuncs, AssemblyBuildsARangeAndReversesIntoEachPart) {
  // Each row names the parts given, in parameter order. First comes from parameter 1, else from
  // the base range. Second, when given, beats the length: in the last row 1 February stays
  // although a length of 3 is present, and the offset 1 then moves both ends by a day. In the
  // offset-only row the base starts on 5 January, so First is 7 January and Second equals it; the
  // base's own end, 9 January, plays no part.
  const struct {
    int16_t Exactness;
    std::unique_ptr<TAtomValue> First, Second;
    std::unique_ptr<TAtomRange> Base;
    std::optional<long double> Length, Offset;
    std::string Expected;
  } cases[] = {
      {3, InDate(2024, 3, 10), nullptr, nullptr, {}, {}, "10.3.2024..10.3.2024"},
      {2, InDate(2024, 3, 10), nullptr, nullptr, 1.5L, {}, "1.3.2024..16.4.2024"},
      {3, nullptr, InDate(2024, 3, 10), nullptr, {}, {}, "1.1.1..10.3.2024"},
      // Without a Second value the length (none: 0) makes the Second value from the First.
      {3, nullptr, nullptr, InDates(MakeDate(2024, 1, 5), MakeDate(2024, 1, 9)), {}, 2.0L, "7.1.2024..7.1.2024"},
      {3, InDate(2024, 1, 1), nullptr, InDates(MakeDate(2024, 1, 5), MakeDate(2024, 1, 9)), 3.0L, {},
       "1.1.2024..4.1.2024"},
      {3, InDate(2024, 1, 1), InDate(2024, 2, 1), nullptr, 3.0L, 1.0L, "2.1.2024..2.2.2024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    // At Exactness 2 the First value drops to the start of its month: 10 March becomes 1 March,
    // and a length of 1.5 months then leads to 16 April. The attribute is shared by the rows, so
    // each sets its own exactness.
    Period->Exactness = c.Exactness;
    // Each of the five parameters is fed in every row, with null where the row has nothing, so
    // that no row inherits a source from the one before.
    Feed(1, TAtomValue::Clone(c.First.get()));
    Feed(2, TAtomValue::Clone(c.Second.get()));
    Feed(3, TAtomValue::Clone(c.Base.get()));
    Feed(4, c.Length ? TAtomFloat::CreateValue(*c.Length) : nullptr);
    Feed(5, c.Offset ? TAtomFloat::CreateValue(*c.Offset) : nullptr);
    EXPECT_EQ(Calc(kInRangeAssembly, Period), c.Expected);
  }
  // Nothing given: the value stays.
  Period->Exactness = 3;
  for (int32_t n = 1; n <= 5; ++n) Feed(n, nullptr);
  auto kept = std::make_unique<TAtomVal>(InDates(MakeDate(2024, 5, 1), MakeDate(2024, 5, 2)), nullptr);
  EXPECT_EQ(Calc(kInRangeAssembly, Period, std::move(kept)), "1.5.2024..2.5.2024");
  // A date moved beyond the calendar fails the calculation and leaves no new value.
  Feed(1, InDate(25599, 12, 1));
  // The exactness is back at days, and 100 days from 1 December 25599 run into the year 25600.
  Feed(4, TAtomFloat::CreateValue(100));
  // The record is built here instead of through Calc because it has to be examined after the
  // throw.
  TServiceExec failing(d.Person, Period, nullptr);
  EXPECT_THROW(Make(kInRangeAssembly)->CalcResult(failing, kCalcFull), EKxException);
  EXPECT_EQ(failing.NewValue(), nullptr);

  // The reverse: each parameter gets the value that rebuilds the written range.
  Feed(1, InDate(2024, 3, 1));
  Feed(4, nullptr);
  Feed(5, TAtomFloat::CreateValue(2));
  // The range to take apart, 12 to 20 March. With an offset of 2 days the reverse subtracts it
  // from the ends: First is 10 March, Second 18 March, the base range 10..18 March. The length is
  // 20 - 12 = 8 and does not depend on the offset.
  TSingleModifier written(nullptr, nullptr,
                          std::make_unique<TAtomVal>(InDates(MakeDate(2024, 3, 12), MakeDate(2024, 3, 20)), nullptr));
  TFuncPnt point(d.Person, Period, kCalcFunc, 0);
  // The sources are read anew at each call, so a Feed between two calls changes the next answer.
  auto reverse = [&](int32_t n) {
    TReverseParamRec rec{&point, n, &written};
    std::unique_ptr<TCustomVal> value = Make(kInRangeAssembly)->ReverseParam(rec);
    return value ? value->GetText() : std::string("nil");
  };
  const std::string ten = TAtomFloat::CreateValue(10)->GetText(), eight = TAtomFloat::CreateValue(8)->GetText();
  EXPECT_EQ(reverse(1), "10.3.2024");
  EXPECT_EQ(reverse(2), "18.3.2024");
  EXPECT_EQ(reverse(3), "10.3.2024..18.3.2024");
  EXPECT_EQ(reverse(4), eight);
  // The offset from parameter 1's date to the written First value.
  Feed(5, nullptr);
  // The written start, 12 March, less 1 March gives 11. The offset's own source is silenced first,
  // since the offset is now what is being asked for.
  EXPECT_EQ(reverse(5), TAtomFloat::CreateValue(11)->GetText());
  // Without parameter 1 the base range's First value is the base; with neither the answer is empty.
  Feed(1, nullptr);
  Feed(3, InDates(MakeDate(2024, 3, 2), MakeDate(2024, 3, 3)));
  // The base range starts on 2 March, so the offset to 12 March is 10.
  EXPECT_EQ(reverse(5), ten);
  Feed(3, nullptr);
  EXPECT_EQ(reverse(5), std::make_unique<TAtomFloat>()->GetText());
  EXPECT_EQ(MessageOf([&] { reverse(6); }), "CASE OUT OF RANGE: Param");
  // An emptied range gives empty parts, not 01.01.0001.
  written.SetNewValue(std::make_unique<TAtomVal>(TAtomRange::CreateForClass(TAtomDate::Class), nullptr));
  // Asked outside the helper, which gives only text: here the part must exist as a value and be
  // empty inside.
  TReverseParamRec emptied{&point, 1, &written};
  std::unique_ptr<TCustomVal> part = Make(kInRangeAssembly)->ReverseParam(emptied);
  ASSERT_NE(part, nullptr);
  EXPECT_TRUE(TAtomVal::GetValue(dynamic_cast<TAtomVal*>(part.get()))->IsEmpty());
  written.SetNewValue(std::make_unique<TAtomVal>(InDates(MakeDate(2024, 3, 12), MakeDate(2024, 3, 20)), nullptr));

  // Round trip: what the reverse answers for parameters 1 and 4 (with the offset) rebuilds the range.
  Feed(5, TAtomFloat::CreateValue(2));
  Feed(1, InDate(2024, 3, 10));
  Feed(2, nullptr);
  Feed(3, nullptr);
  Feed(4, TAtomFloat::CreateValue(8));
  // First 10 March plus offset 2 is 12 March, and the length 8 leads to 20 March, the range that
  // the reverse took apart above.
  EXPECT_EQ(Calc(kInRangeAssembly, Period), "12.3.2024..20.3.2024");
}

TEST_F(InRangeFuncs, MembershipTestsOfValuesInRanges) {
  // Builds one source that carries several number ranges as a list, the form in which the position
  // parameters 4 and 5 choose among them.
  auto list = [&](std::vector<std::pair<long double, long double>> ranges) {
    std::unique_ptr<TInnerListVal> out = TInnerListVal::Create();
    out->Type = d.Decl->Types().GetNumberType();
    out->Complex = vcInterval;
    // The list keeps its own order; the list cases below read the same whichever way it runs.
    for (const auto& [a, b] : ranges) out->Insert(nullptr, *InFloats(a, b));
    return out;
  };
  // The fallback answers only when no range is tested, and without a fallback source the answer is
  // then true. "All" wants each value in each range: 3 lies in 1..10 but not in 5..20, so it
  // fails, while 7 lies in both. "Any" needs one match: 25 lies in 20..30. With ranges present and
  // no match it is false even if the fallback is true, as the row with 7 shows.
  const struct {
    int32_t Member;
    std::vector<std::pair<long double, long double>> Ranges;
    bool AsList;
    std::vector<long double> Values;
    // Unset and false are different cases: unset feeds no source to parameter 3.
    std::optional<bool> Fallback;
    std::optional<long double> Low, High;
    bool Expected;
  } cases[] = {
      {kInRangeAll, {}, false, {3}, {}, {}, {}, true},
      {kInRangeAll, {}, false, {3}, false, {}, {}, false},
      {kInRangeAll, {{1, 10}}, false, {3, 12}, {}, {}, {}, false},
      {kInRangeAll, {{1, 10}}, false, {3, 7}, false, {}, {}, true},
      {kInRangeAll, {{1, 10}, {5, 20}}, false, {7}, false, {}, {}, true},
      {kInRangeAll, {{1, 10}, {5, 20}}, false, {3}, {}, {}, {}, false},
      {kInRangeAny, {{1, 5}, {20, 30}}, false, {25}, {}, {}, {}, true},
      {kInRangeAny, {{1, 5}, {20, 30}}, false, {7}, true, {}, {}, false},
      {kInRangeAny, {}, false, {7}, {}, {}, {}, true},
      // Positions 2 to 2 (1-based) of a list: only the middle range 20..30 is tested.
      {kInRangeAll, {{1, 5}, {20, 30}, {40, 50}}, true, {25}, false, 2, 2, true},
      {kInRangeAll, {{1, 5}, {20, 30}, {40, 50}}, true, {25}, false, {}, {}, false},
      // 1.5 and 2.5 both round to 2 (the even neighbour).
      {kInRangeAny, {{1, 5}, {20, 30}, {40, 50}}, true, {25}, false, 1.5L, 1.5L, true},
      {kInRangeAny, {{1, 5}, {20, 30}, {40, 50}}, true, {25}, false, 2.5L, 2.5L, true},
      {kInRangeAny, {{1, 5}, {20, 30}, {40, 50}}, true, {25}, false, 3, 3, false},
      // A start beyond the list skips it.
      {kInRangeAll, {{1, 5}}, true, {25}, true, 4, {}, true},
  };
  for (const auto& c : cases) {
    // The row is taken by reference, so its address less the array's start is its index.
    SCOPED_TRACE(::testing::Message() << c.Member << " case " << (&c - cases));
    // Clears every parameter, so that an unset fallback or position in this row really has no
    // source.
    params.Views.clear();
    if (c.AsList) {
      params.Views[1].push_back(list(c.Ranges));
    } else {
      for (const auto& [a, b] : c.Ranges) params.Views[1].push_back(std::make_unique<TAtomVal>(InFloats(a, b), nullptr));
    }
    for (long double v : c.Values) params.Views[2].push_back(std::make_unique<TAtomVal>(TAtomFloat::CreateValue(v), nullptr));
    if (c.Fallback) params.Logic(3, *c.Fallback);
    if (c.Low) params.Number(4, *c.Low);
    if (c.High) params.Number(5, *c.High);
    EXPECT_EQ(Calc(c.Member, Flag), c.Expected ? Yes() : No());
  }
  // A range value among the tested ones must lie inside whole.
  params.Views.clear();
  // The range 2..11 starts inside 1..10 but ends at 11, past its end. No fallback is fed here, so
  // the default true cannot be what produces this No.
  params.Views[1].push_back(std::make_unique<TAtomVal>(InFloats(1, 10), nullptr));
  params.Views[2].push_back(std::make_unique<TAtomVal>(InFloats(2, 11), nullptr));
  EXPECT_EQ(Calc(kInRangeAll, Flag), No());
  // A range with an empty end answers the fallback.
  params.Views[1].clear();
  params.Views[1].push_back(std::make_unique<TAtomVal>(InTestRange(TAtomFloat::Class, TAtomFloat::CreateValue(1), nullptr), nullptr));
  // The fallback is set to false because the default answer, true, would not show that it was
  // used.
  params.Logic(3, false);
  EXPECT_EQ(Calc(kInRangeAll, Flag), No());
}

class InRangeList : public InRangeFuncs {
 protected:
  // The ranges go straight into the list, without the member's check, so a test can start from any
  // content. The numbers are day numbers, which makes touching ends easy to see: 1..5 and 5..8
  // share day 5.
  std::unique_ptr<TListModifier> Held(const std::vector<std::pair<long double, long double>>& ranges) {
    std::unique_ptr<TInnerListVal> list = TInnerListVal::Create();
    list->Type = d.Decl->Types().GetDateType();
    list->Complex = vcInterval;
    for (const auto& [a, b] : ranges)
      list->Insert(nullptr, *InTestRange(TAtomDate::Class, std::make_unique<TAtomDate>(int32_t(a)),
                                          std::make_unique<TAtomDate>(int32_t(b))));
    return std::make_unique<TListModifier>(std::move(list));
  }
  static std::unique_ptr<TAtomRange> Days(int32_t a, int32_t b) {
    return InTestRange(TAtomDate::Class, std::make_unique<TAtomDate>(a), std::make_unique<TAtomDate>(b));
  }
  // Adds the range to a list holding 1..5; the error's text, empty when it was taken.
  std::string Add(std::unique_ptr<TAtomRange> range, TListModifier& held) {
    // Each call gets a fresh record without an impulse, while the held list and the sources in
    // params carry over from one call to the next.
    TRangeListExec rec(d.Person, Periods, object.get(), &held);
    auto* list = dynamic_cast<TListIncomingFunc*>(func.get());
    try {
      list->AddElement(rec, nullptr, range.get());
    } catch (const ETransactError& error) {
      // The error must also name the list attribute, not just carry the right text.
      EXPECT_EQ(error.GetAttr(), Periods);
      return error.GetText();
    }
    return "";
  }

  TScopedListElementWave wave{&IgnoreRangeElementWave};
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateDetached(TAtomDataAddr::CreateForObject(10), d.Person);
  // Base class members are built before these, so the manager is already filled when Make runs
  // here. On the way out the member is destroyed before the manager is cleared.
  std::unique_ptr<TCalcIncomingFunc> func = Make(kInRangeList);
};

TEST_F(InRangeList, AnOverlappingRangeIsRefusedUnlessNotControlled) {
  // The default text names the attribute; a text from parameter 2 replaces it whole, as the
  // "занято" checks below show.
  const std::string refused(std::string_view("Атрибут Периоды: интервалы пересекаются"_cp));
  std::unique_ptr<TListModifier> held = Held({{1, 5}});
  EXPECT_EQ(Add(Days(5, 8), *held), refused);  // touching counts
  // A refusal must come before the insertion: the list still has its single range.
  EXPECT_EQ(held->GetList()->Count(), 1);
  EXPECT_EQ(Add(Days(0, 1), *held), refused);
  // Day 6 follows day 5 without sharing it, so neighbouring ranges are taken.
  EXPECT_EQ(Add(Days(6, 8), *held), "");
  EXPECT_EQ(held->GetList()->Count(), 2);
  // An inverted range and an empty list are not checked.
  EXPECT_EQ(Add(Days(9, 2), *held), "");
  std::unique_ptr<TListModifier> none = Held({});
  EXPECT_EQ(Add(Days(1, 5), *none), "");

  // Parameter 2 gives the text; parameter 3 true switches the check off.
  held = Held({{1, 5}});
  params.Text(2, "занято"_cp);
  EXPECT_EQ(Add(Days(5, 8), *held), "занято"_cp);
  // An explicit false keeps the check on, just like a missing source.
  params.Logic(3, false);
  EXPECT_EQ(Add(Days(5, 8), *held), "занято"_cp);
  params.Logic(3, true);
  EXPECT_EQ(Add(Days(5, 8), *held), "");
  EXPECT_EQ(held->GetList()->Count(), 2);

  // So does the flag of a data-version alteration task rewriting the attribute.
  params.Views.clear();
  held = Held({{1, 5}});
  Periods->DataVersionRewrite = 1;
  EXPECT_EQ(Add(Days(2, 3), *held), "");
  Periods->DataVersionRewrite = 0;
  // The flag is consulted at each addition: once it is lowered, 2..3 is refused again.
  EXPECT_EQ(Add(Days(2, 3), *held), refused);
}

TEST_F(InRangeList, AnElementEditedIntoItsOwnOldRangeIsRefused) {
  std::unique_ptr<TListModifier> held = Held({{1, 5}, {10, 12}});
  TRangeListExec rec(d.Person, Periods, object.get(), held.get());
  auto oldRange = std::make_unique<TAtomVal>(Days(1, 5), nullptr);
  auto newRange = std::make_unique<TAtomVal>(Days(2, 6), nullptr);
  // An edit that replaces 1..5 by 2..6. The new range is compared while the old one is still in
  // the list; they share days 2 to 5, so the edit is refused although 2..6 would not meet the
  // other range, 10..12.
  TDirectIID change(oldRange->MakeRef(false), nullptr, newRange->MakeRef(false));
  rec.Impulse.SetImpulseData(&change);
  EXPECT_THROW(func->CalcResult(rec, kCalcByImpulse), ETransactError);
  // The list is as it was.
  std::vector<std::string> texts;
  for (int32_t p = 0; p < held->GetList()->Count(); ++p) {
    held->GetList()->SetPosition(p);
    texts.push_back(held->GetList()->GetData()->GetText());
  }
  // Sorted because the list's own order is not assumed. The order is that of the texts, not of the
  // days, which is why 10..12 is expected before 1..5.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{Days(10, 12)->GetText(), Days(1, 5)->GetText()}));

  // A full calculation refuses overlapping sources and keeps separate ones.
  params.Views[1].push_back(std::make_unique<TAtomVal>(Days(1, 5), nullptr));
  params.Views[1].push_back(std::make_unique<TAtomVal>(Days(7, 9), nullptr));
  func->CalcResult(rec, kCalcFull);
  EXPECT_EQ(held->GetList()->Count(), 2);
  params.Views[1].push_back(std::make_unique<TAtomVal>(Days(9, 12), nullptr));
  EXPECT_THROW(func->CalcResult(rec, kCalcFull), ETransactError);
}

}  // namespace
}  // namespace kx::testing
