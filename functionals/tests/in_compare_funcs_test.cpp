// The comparison, selection and extreme functionals run by hand: their declarations in the registry, a
// table of full calculations and impulses for each, and their refusals.
#include "functionals/in_compare_funcs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/transact_error.h"
#include "functionals/tests/in_member_run.h"
#include "platform/tests/error_text.h"

namespace kx::testing {
namespace {

// Drives each functional through its registry number: Make builds it, On or params.Views lays out
// the sources by parameter, and Run calculates and returns the result as text. In these texts
// "nil" is no value and "empty" is a value that was emptied. Passing an impulse to Run switches
// from the full calculation to the impulse mode. params is shared by the runs of a test: Views
// keeps its sources until they are replaced or cleared, and Opened records which parameters were
// read, which is how the tests tell a shortcut from a walk over the sources.
constexpr int32_t kCmpCase = 9, kCmpOdno = 10, kCmpMin = 11, kCmpMax = 12, kCmpComparison = 15, kCmpListMax = 39,
                  kCmpSequence = 41;

class CompareFuncs : public MemberRun {
 protected:
  // Taken from real logic values instead of being spelled out, so the tables do not depend on how
  // true and false are written.
  const std::string yes = Shown(Logic(true).get()), no = Shown(Logic(false).get());
};

TEST_F(CompareFuncs, TheRegistryMakesEachClassWithItsDeclaration) {
  struct TRow {
    // Used twice: as the key that Make looks up and as the Index expected in the declaration, so
    // the two numberings must agree.
    int32_t Number;
    const char* Class;
    std::string_view Caption, ShortName, Icon;
    int ValueType, KindMask, Params;
    bool Hidden;
  };
  const TRow rows[] = {
      {kCmpComparison, "TInFunc_AnyComparison", "Сравнение (A операция B)"_cp, "cmp", "func_compare", 4, 168, 3, false},
      // The short name starts with the Cyrillic capital Es (0xD1 in Windows-1251).
      {kCmpCase, "TInFunc_Case", "Выбор по числу (Case)"_cp, "\xD1" "ase", "func_case", 2, 172, 71, false},
      {kCmpOdno, "TInFunc_OdnoIliDrugoe", "Выбор по логике (Одно или другое)"_cp, "Или"_cp, "func_case", 1, 168, 3, false},
      {kCmpMin, "TInFunc_AtomMinimum", "Минимум"_cp, "min", "view:::::tree_minus", 14, 168, 1, false},
      {kCmpMax, "TInFunc_AtomMaximum", "Максимум"_cp, "Max", "view:::::tree_plus", 14, 168, 1, false},
      {kCmpListMax, "TInFunc_ListMaxValue", "Взятие значения при максимальном ключе"_cp,
       "Взятие значения при максимальном ключе"_cp, "", 1, 172, 1, true},
      {kCmpSequence, "TInFunc_Sequence", "Последовательный вызов источников"_cp, "Sequence", "create_peer_to_peer", 15,
       168, 5, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Class);
    std::unique_ptr<TCalcIncomingFunc> func = Make(row.Number);
    // Fatal, since the following lines dereference func; the declaration read from it is also
    // valid only while func lives.
    ASSERT_TRUE(func);
    EXPECT_EQ(func->ClassName(), row.Class);
    const auto& decl = dynamic_cast<const TInFuncDecl&>(*func->Decl);
    EXPECT_EQ(decl.Index, row.Number);
    EXPECT_EQ(decl.Caption, row.Caption);
    EXPECT_EQ(decl.ShortName, row.ShortName);
    EXPECT_EQ(decl.Icon, row.Icon);
    EXPECT_EQ(decl.ValueType, row.ValueType);
    EXPECT_EQ(decl.KindMask, row.KindMask);
    EXPECT_EQ(decl.Params.GetCount(), row.Params);
    EXPECT_EQ(func->IsHiddenFromChoice(), row.Hidden);
  }
  std::unique_ptr<TCalcIncomingFunc> caseFunc = Make(kCmpCase);
  const auto& caseDecl = dynamic_cast<const TInFuncDecl&>(*caseFunc->Decl);
  // Parameter 1 is the selecting number, so source k sits at parameter k + 1: parameter 71 is
  // source 70, the last one.
  EXPECT_EQ(caseDecl.Params.GetParam(71).Name, "Источник № 70"_cp);
  std::unique_ptr<TCalcIncomingFunc> odno = Make(kCmpOdno);
  const auto& odnoDecl = dynamic_cast<const TInFuncDecl&>(*odno->Decl);
  EXPECT_EQ(odnoDecl.Params.GetParam(3).Hint, "Да - брать первое значение, Нет - второе"_cp);
  EXPECT_EQ(odnoDecl.Params.GetParam(1).CanReverse, 1);
  // The two value parameters and the condition differ here: a written result can go back into a
  // branch, but not into the condition.
  EXPECT_EQ(odnoDecl.Params.GetParam(3).CanReverse, 0);
  std::unique_ptr<TCalcIncomingFunc> sequence = Make(kCmpSequence);
  const TFuncPnt point(d.Person, text, kCalcFunc, 0);
  EXPECT_EQ(sequence->GetParamKindMask(3, point), 188);
  EXPECT_EQ(sequence->GetParamType(5, point), types.GetTypesRoot());

  // A parameter number the class does not declare.
  for (int32_t n : {kCmpComparison, kCmpOdno}) {
    std::unique_ptr<TCalcIncomingFunc> func = Make(n);
    // Both classes declare three parameters, so 4 is the first number out of range.
    EXPECT_EQ(MessageOf([&] { func->GetParamType(4, point); }), std::string(kCaseOutOfRangePrefix) + "Param");
  }
  std::unique_ptr<TCalcIncomingFunc> comparison = Make(kCmpComparison);
  EXPECT_EQ(comparison->GetParamType(3, point), types.GetOperationType());
}

TEST_F(CompareFuncs, ComparisonAnswersByTheOperation) {
  using V = std::unique_ptr<TCustomVal>;
  struct TCase {
    std::string Name;
    // Factories rather than values: the table is const and a unique_ptr can be handed to On once,
    // so a fresh value is made when a case runs. An empty factory means that the parameter gets no
    // source.
    std::function<V()> A, B, Op;
    std::string Expected;
  };
  const auto num = [](long double x) { return [x] { return Num(x); }; };
  const auto txt = [](const char* s) { return [s] { return Text(s); }; };
  const auto op = [](uint8_t code) { return [code] { return Op(code); }; };
  const std::function<V()> none;
  const TCase cases[] = {
      // B missing: an emptied 5 (a zero number) stands in for it.
      {"5 > missing", num(5), none, op(coMore), yes},
      {"-5 > missing", num(-5), none, op(coMore), no},
      {"missing < 5", none, num(5), op(coLess), yes},
      {"no operation leaves no value", num(5), num(3), none, "nil"},
      {"neither side leaves no value", none, none, op(coEqual), "nil"},
      {"code 0 counts as equal", num(2), num(2), op(doTransfer), yes},
      {"arithmetic codes give false", num(2), num(2), op(doAdd), no},
      {"logic codes give false", num(2), num(2), op(loNOT), no},
      {"not equal", txt("a"), txt("b"), op(coNotEqual), yes},
      {"texts less or equal", txt("b"), txt("a"), op(coLessEqual), no},
      {"more or equal on a tie", num(7), num(7), op(coMoreEqual), yes},
  };
  std::unique_ptr<TCalcIncomingFunc> func = Make(kCmpComparison);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Needed for the cases with a missing operand, which would otherwise read the operand left by
    // the case before.
    params.Views.clear();
    if (c.A) On(1, c.A());
    if (c.B) On(2, c.B());
    if (c.Op) On(3, c.Op());
    // The old value is false, so a "nil" here shows that the old result is really dropped and not
    // merely left unset.
    EXPECT_EQ(Run(*func, logic, Logic(false)), c.Expected);
    // The same in the impulse mode.
    EXPECT_EQ(Run(*func, logic, nullptr, std::make_unique<TUREventIID>(wpReset)), c.Expected);
  }
}

TEST_F(CompareFuncs, ComparisonRefusesASecondSourceInsideAndMixedKinds) {
  std::unique_ptr<TCalcIncomingFunc> func = Make(kCmpComparison);
  // Two sources on one parameter; the comparison accepts a single value for a side and raises on
  // the second.
  On(1, Num(1), Num(2));
  On(2, Num(1));
  On(3, Op(coEqual));
  EXPECT_EQ(MessageOf([&] { Run(*func, logic, nullptr); }), "assigned(Rec.ParamValue)");
  // On replaces the sources of the parameter, so the double source is gone and the operation alone
  // can cause the next refusal.
  On(1, Num(1));
  On(3, Op(coInside));
  EXPECT_EQ(MessageOf([&] { Run(*func, logic, nullptr); }), std::string(kCaseOutOfRangePrefix) + std::string(kOperationOutOfRange));
  On(2, Text("1"));
  // The operation must return to a valid one, or coInside would raise by itself and hide the check
  // of a number against a text.
  On(3, Op(coEqual));
  // The exact message is left open; the check is merely that MessageOf does not report a run
  // without an exception.
  EXPECT_NE(MessageOf([&] { Run(*func, logic, nullptr); }), "<nothing raised>");
}

TEST_F(CompareFuncs, CaseSelectsTheSourceByTheRoundedNumber) {
  std::unique_ptr<TCalcIncomingFunc> func = Make(kCmpCase);
  // Fills parameters 2 to 71 with s1 to s70, so the text of the result names the source that was
  // chosen.
  for (int32_t k = 1; k <= 70; ++k) On(k + 1, Text("s" + std::to_string(k)));
  params.Views[6].clear();  // source 5 delivers nothing
  struct TCase {
    long double N;
    bool Old;
    std::string Expected;
  };
  // Halves go to the even neighbour: 2.5 selects s2 and 3.5 selects s4, while 70.4 still rounds to
  // 70. Numbers without a source, such as 71 and -1, leave no value even when there was an old
  // one. Zero is special before rounding: an exact 0 empties the old value, whereas 0.4 rounds to
  // 0 and finds no source, giving "nil".
  const TCase cases[] = {
      {1, true, "s1"},     {2.5, true, "s2"},    {3.5, true, "s4"},      {2.4999, true, "s2"}, {70, true, "s70"},
      {70.4, true, "s70"}, {71, true, "nil"},    {-1, true, "nil"},      {0.4, true, "nil"},   {5, true, "nil"},
      {0, true, "empty"},  {0, false, "nil"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<double>(c.N)) + (c.Old ? " with an old value" : ""));
    // Replaces the selecting number alone; the sources in the other parameters stay for the whole
    // table.
    On(1, Num(c.N));
    EXPECT_EQ(Run(*func, text, c.Old ? Text("old") : nullptr), c.Expected);
  }
  // No number at all reads 0.
  params.Views[1].clear();
  EXPECT_EQ(Run(*func, text, Text("old")), "empty");
}

TEST_F(CompareFuncs, OneOrTheOtherFollowsTheConditionAndRefusesAWriteIntoTheOtherBranch) {
  std::unique_ptr<TCalcIncomingFunc> func = Make(kCmpOdno);
  On(1, Text("yes"));
  On(2, Text("no"));
  On(3, Logic(true));
  EXPECT_EQ(Run(*func, text, nullptr), "yes");
  On(3, Logic(false));
  EXPECT_EQ(Run(*func, text, nullptr), "no");
  params.Views[3].clear();
  // A missing condition counts as false, so the second source is taken.
  EXPECT_EQ(Run(*func, text, nullptr), "no");
  params.Views[2].clear();
  // The selected branch has no source now. The result is neither the old value nor the "yes" still
  // waiting in the other branch.
  EXPECT_EQ(Run(*func, text, Text("old")), "nil");

  TFuncPnt point(d.Person, text, kCalcFunc, 0);
  TSingleModifier written(nullptr, nullptr, Text("w"));
  // Asks what would be written back into parameter n if the result were changed to "w"; the
  // refusal, when there is one, comes out of ReverseParam as an exception.
  const auto reverse = [&](int32_t n) {
    TReverseParamRec rec;
    rec.Modification = &point;
    rec.N = n;
    rec.Modifier = &written;
    return Shown(func->ReverseParam(rec).get());
  };
  // The condition was cleared above and must be set again, because ReverseParam decides by it
  // which branch may be written.
  On(3, Logic(true));
  EXPECT_EQ(reverse(1), "w");
  // Caught by hand instead of through MessageOf, since the attribute and the Quiet flag of the
  // error are checked as well as its text.
  try {
    reverse(2);
    ADD_FAILURE() << "a write into the branch not selected passed";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.GetText(), std::string(kBranchNotSelected));
    EXPECT_EQ(e.GetAttr(), text);
    EXPECT_FALSE(e.Quiet);
  }
  On(3, Logic(false));
  // Parameter 2 has had no source since it was cleared above; the written value comes from the
  // modifier, not from the branch.
  EXPECT_EQ(reverse(2), "w");
  // Only the beginning is compared, because the full message may go on after the fixed text.
  EXPECT_EQ(MessageOf([&] { reverse(1); }).substr(0, kBranchNotSelected.size()), kBranchNotSelected);
}

TEST_F(CompareFuncs, MinimumAndMaximumReactToImpulsesAndRecomputeOnlyWhenTheyMust) {
  using D = std::function<std::unique_ptr<TInImpulseData>()>;
  // Captures plain numbers and builds the impulse when called, since an impulse owns its values
  // and cannot be copied out of the table.
  const auto change = [](long double from, long double to) -> D {
    return [=] { return std::make_unique<TDirectIID>(Ref(Num(from)), nullptr, Ref(Num(to))); };
  };
  const auto data = [](uint8_t phase, long double v) -> D {
    return [=] { return std::make_unique<TURDataIID>(phase, true, Ref(Num(v)).release(), nullptr); };
  };
  struct TCase {
    std::string Name;
    int32_t Number;
    std::vector<long double> Sources;  // after the change
    // Zero means no old value here, so a case cannot use 0 as a real previous extreme.
    long double Old;
    D Impulse;
    std::string Expected;
    bool Reads;  // the sources are walked
  };
  // A walk is needed when the extreme itself may have gone: with old 3, a change from 3 to 9
  // leaves 5, 9, 8 and the answer 5 must be searched for, while a change from 8 to 1 settles it at
  // once because 1 is below 3. Ties are not symmetric: an equal arrival makes the minimum read its
  // sources, but the maximum takes it directly.
  const TCase cases[] = {
      {"minimum of 5, 3, 8", kCmpMin, {5, 3, 8}, 0, nullptr, "3", true},
      {"8 becomes 1: at once", kCmpMin, {5, 3, 1}, 3, change(8, 1), "1", false},
      {"3 becomes 9: recomputed", kCmpMin, {5, 9, 8}, 3, change(3, 9), "5", true},
      {"the 1 leaves: recomputed", kCmpMin, {5, 3, 8}, 1, data(wpUnset, 1), "3", true},
      {"a larger value leaves: kept", kCmpMin, {3, 8}, 3, data(wpUnset, 5), "3", false},
      {"a smaller value arrives: at once", kCmpMin, {5, 3, 2}, 3, data(wpReset, 2), "2", false},
      {"an equal value arrives: recomputed", kCmpMin, {3, 3}, 3, data(wpReset, 3), "3", true},
      {"maximum of 5, 3, 8", kCmpMax, {5, 3, 8}, 0, nullptr, "8", true},
      {"maximum: 3 becomes 10 at once", kCmpMax, {5, 10, 8}, 8, change(3, 10), "10", false},
      {"maximum: an equal value arrives at once", kCmpMax, {8, 8}, 8, data(wpReset, 8), "8", false},
      {"maximum: the 8 leaves", kCmpMax, {5, 3}, 8, data(wpUnset, 8), "5", true},
      {"event impulses recompute", kCmpMax, {4, 6}, 9, [] { return std::make_unique<TUREventIID>(wpReset); }, "6", true},
      {"no source: an empty value", kCmpMin, {}, 4, nullptr, "empty", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TCalcIncomingFunc> func = Make(c.Number);
    // Must come before the run: the functional is tied to an attribute, and the type of that
    // attribute decides how values are compared, as the test of dates shows.
    func->Bind(TFuncPnt(d.Person, number, kCalcFunc, 0));
    params.Views.clear();
    params.Opened.clear();
    for (long double v : c.Sources) params.Views[1].push_back(Num(v));
    EXPECT_EQ(Run(*func, number, c.Old ? Num(c.Old) : nullptr, c.Impulse ? c.Impulse() : nullptr), c.Expected);
    // An empty Opened means that no parameter was read, so the result came from the old value and
    // the impulse alone.
    EXPECT_EQ(!params.Opened.empty(), c.Reads);
  }
  std::unique_ptr<TCalcIncomingFunc> min = Make(kCmpMin);
  EXPECT_EQ(MessageOf([&] { Run(*min, number, Num(1), std::make_unique<TURDataIID>(wpSet, true, Ref(Num(1)).release(), nullptr)); }),
            std::string(kCaseOutOfRangePrefix) + "D.Phase");
}

TEST_F(CompareFuncs, ExtremesOfDatesSkipMissingValuesAndZeroDatesButNumbersDoNot) {
  const TFuncPnt datePoint(d.Person, date, kCalcFunc, 0);
  std::unique_ptr<TCalcIncomingFunc> min = Make(kCmpMin);
  min->Bind(datePoint);
  // Filled by push_back because an initializer list copies its elements and a unique_ptr cannot be
  // copied. A nullptr entry is a source that exists but has no value.
  std::vector<std::unique_ptr<TCustomVal>> dates;
  dates.push_back(Day(0));  // a zero date first: it never becomes the minimum
  dates.push_back(nullptr);
  dates.push_back(Day(45000));
  dates.push_back(Day(0));
  dates.push_back(Day(44000));
  Sources(1, std::move(dates));
  // Of 0, missing, 45000, 0 and 44000, just two dates take part, so the minimum is 44000.
  EXPECT_EQ(Run(*min, date, nullptr), Shown(Day(44000).get()));
  std::unique_ptr<TCalcIncomingFunc> max = Make(kCmpMax);
  max->Bind(datePoint);
  // The same sources are still in params, and the greatest real date among them is 45000.
  EXPECT_EQ(Run(*max, date, nullptr), Shown(Day(45000).get()));
  // A zero date arriving does not replace the minimum.
  EXPECT_EQ(Run(*min, date, Day(44000), std::make_unique<TDirectIID>(Ref(Day(44000)), nullptr, Ref(Day(0)))),
            Shown(Day(44000).get()));

  // On numbers a source without value stands as an empty number, which is below 5.
  std::unique_ptr<TCalcIncomingFunc> numbers = Make(kCmpMin);
  numbers->Bind(TFuncPnt(d.Person, number, kCalcFunc, 0));
  std::vector<std::unique_ptr<TCustomVal>> values;
  values.push_back(Num(5));
  values.push_back(nullptr);
  Sources(1, std::move(values));
  // The missing value wins as the smaller one, and the result is that empty number itself, hence
  // "empty" and not "0".
  EXPECT_EQ(Run(*numbers, number, nullptr), "empty");
}

TEST_F(CompareFuncs, ListMaxValueGivesTheLastElementOfTheList) {
  // Elements are put in under numeric keys, so the order in the list follows the keys and not the
  // order of the calls.
  const auto keyed = [&](std::vector<std::pair<int, const char*>> elements) {
    std::unique_ptr<TInnerListVal> list = TInnerListVal::Create();
    list->Type = types.GetStringType();
    list->KeyType = types.GetNumberType();
    for (const auto& [key, value] : elements) list->Insert(TAtomFloat::CreateValue(key).get(), *TAtomString::CreateValue(value));
    return list;
  };
  std::unique_ptr<TCalcIncomingFunc> func = Make(kCmpListMax);
  // Inserted as 3, 1, 2 but ordered as a, b, c, so the last element is c, the one under the
  // greatest key.
  On(1, keyed({{3, "c"}, {1, "a"}, {2, "b"}}));
  EXPECT_EQ(Run(*func, text, nullptr), "c");
  On(1, keyed({}));
  EXPECT_EQ(Run(*func, text, Text("old")), "empty");
  // A parameter without a source ends the same way as an empty list: the old value is emptied.
  params.Views.clear();
  EXPECT_EQ(Run(*func, text, Text("old")), "empty");

  // An impulse hands the new list itself.
  EXPECT_EQ(Run(*func, text, nullptr, std::make_unique<TDirectIID>(nullptr, nullptr, Ref(keyed({{7, "z"}, {9, "y"}})))), "y");
  EXPECT_EQ(Run(*func, text, nullptr, std::make_unique<TDirectIID>(nullptr, nullptr, nullptr)), "empty");
  // An event impulse carries no list, and this class does not fall back to reading its source, so
  // it refuses.
  EXPECT_EQ(MessageOf([&] { Run(*func, text, nullptr, std::make_unique<TUREventIID>(wpReset)); }),
            std::string(kIfElsePrefix) + "Data is ...");
  TMemberExec rec(d.Person, text, nullptr);
  // Calls CalcResult directly to pass a mode that is neither full nor by impulse.
  EXPECT_EQ(MessageOf([&] { func->CalcResult(rec, 2); }), std::string(kCaseOutOfRangePrefix) + "mode");
}

TEST_F(CompareFuncs, SequenceKeepsTheOldValueAndReadsItsParametersInOrder) {
  std::unique_ptr<TCalcIncomingFunc> func = Make(kCmpSequence);
  On(2, Num(1));
  EXPECT_EQ(Run(*func, number, Num(42)), "42");
  // All five parameters are opened in ascending order, although parameter 2 alone has a source,
  // and its 1 does not reach the result.
  EXPECT_EQ(params.Opened, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  params.Opened.clear();
  EXPECT_EQ(Run(*func, number, Num(42), std::make_unique<TDirectIID>(nullptr, nullptr, Ref(Num(7)))), "42");
  // An impulse neither opens a parameter nor creates a value: the 7 above is ignored, and without
  // an old value the result stays missing.
  EXPECT_EQ(Run(*func, number, nullptr, std::make_unique<TUREventIID>(wpUnset)), "nil");
  EXPECT_TRUE(params.Opened.empty());
}

}  // namespace
}  // namespace kx::testing
