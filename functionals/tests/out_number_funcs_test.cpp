// The number, distribution and string members: their declarations as a golden table, the zero test,
// the steps with their undoing writes, case conversion with Cyrillic letters, and the distribution of
// a sum over element bases, with a property test that the rounded shares always add up to the sum.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "functionals/out_number_funcs.h"
#include "functionals/tests/out_member_fixture.h"
#include "platform/tests/error_text.h"

namespace kx::testing {
namespace {

// Feeds members with views made by the test and checks the values they compute, the values they
// hand to a modifier on a write back, and the inputs they refuse. The distribution needs a fixed
// order of calls, which the helper keeps: parameters first, then BeginIteration, then one
// IterationStep for each element, with the iteration state carried in the same parameter record.
// Shares are compared as whole units of their last decimal, so binary fractions do not disturb the
// results.
class OutNumberFuncs : public OutMemberFixture {
 protected:
  // The shares the distribution gives to elements of these bases, at that many decimals.
  std::vector<long double> Distribute(long double sum, long double base, const std::vector<long double>& bases,
                                      int digits) {
    // Each call makes its own member and parameter record, so no remainder from one distribution
    // can leak into the next.
    std::unique_ptr<TOutgoingFunc> distribution = Make(9);
    TFuncPnt point = Point(d.Doc, kDocSum);
    TMemIterateParams params;
    params.SetPoint(&point, false);
    params.SetSourceValue(Number(sum));
    // The view is held in a local because the reference set from it is used until the last step;
    // an element's view is needed for its own step only.
    std::unique_ptr<TAtomVal> baseView = Number(base);
    params.SetNear(baseView->MakeRef(false));
    params.Exactness = static_cast<int16_t>(digits);
    // The sum, the base and the number of decimals are in place before this call, which prepares
    // the state the steps work from.
    distribution->BeginIteration(params);
    std::vector<long double> shares;
    for (long double w : bases) {
      std::unique_ptr<TAtomVal> element = Number(w);
      params.SetCurrent(element->MakeRef(false));
      // The steps must run in the order of the bases, since the rounding remainder of one element
      // changes the share of the next.
      EXPECT_TRUE(distribution->IterationStep(params));
      shares.push_back(GetValFloat(params.Result.get(), -1));
    }
    return shares;
  }
  // A value in units of its last decimal.
  static long long Units(long double x, int digits) { return std::llround(x * std::pow(10.0L, digits)); }
};

TEST_F(OutNumberFuncs, DeclarationsAsWrittenDown) {
  const std::string_view zero = "Равно ли число нулю?"_cp, split = "распределение"_cp;
  // Designated initializers have to follow the field order of TGoldenMemberDecl, so a field added
  // there fixes where it may stand in these rows.
  ExpectGoldenDecls({
      {.Number = 10, .ClassName = "TOutFunc_NumberEqualZero", .Parent = "TOutFunc_CustomNumberCompareWithZero",
       .Caption = zero, .Description = zero, .ShortName = "=0?", .SourceType = 15, .KindMask = 168, .UsageFlags = 4},
      {.Number = 12, .ClassName = "TOutFunc_NumberInc", .Parent = "TOutFunc_CustomNumber", .Caption = "+1",
       .Description = "+1", .ShortName = "+1", .SourceType = 15, .KindMask = 168, .UsageFlags = 0, .AcceptsReverse = 1},
      {.Number = 13, .ClassName = "TOutFunc_NumberDec", .Parent = "TOutFunc_CustomNumber", .Caption = "-1",
       .Description = "-1", .ShortName = "-1", .SourceType = 15, .KindMask = 168, .UsageFlags = 0, .AcceptsReverse = 1},
      {.Number = 76, .ClassName = "TOutFunc_StrUpperCase", .Parent = "TOutFunc_StrToStrCustom",
       .Caption = "Верхний регистр (аБв->АБВ)"_cp, .Description = "Преобразует все символы в верхний регистр."_cp,
       .ShortName = "UpperCase", .SourceType = 10, .KindMask = 172, .UsageFlags = 0, .SkipsOldValue = 1},
      {.Number = 77, .ClassName = "TOutFunc_StrLowerCase", .Parent = "TOutFunc_StrToStrCustom",
       .Caption = "Нижний регистр (аБв->абв)"_cp,
       .Description = "Преобразует все символы строки в нижний регистр."_cp, .ShortName = "LowerCase",
       .SourceType = 10, .KindMask = 172, .UsageFlags = 0, .SkipsOldValue = 1},
      {.Number = 9, .ClassName = "TOutFunc_NumDistribution", .Parent = "TOutFunc_CustomEventSource", .Caption = split,
       .Description = split, .ShortName = split, .SourceType = 15, .KindMask = 168, .UsageFlags = 0,
       .IteratesInMemory = 1, .NearParamMode = 2, .NearCaption = "База распределяемой суммы"_cp, .FarParamMode = 2,
       .FarCaption = "База итогового значения"_cp},
  });
  TFuncPnt sum = Point(d.Doc, kDocSum);
  EXPECT_EQ(Make(9)->GetResultType(sum), d.Types().GetNumericRoot());
  EXPECT_EQ(Make(10)->GetResultType(sum), d.Types().GetLogicType());
  EXPECT_EQ(Make(12)->GetResultType(sum), d.Types().GetNumberType());
  // The result kinds are not the declared mask: the row above expects 172 for this member, while
  // its results have 168.
  EXPECT_EQ(Make(76)->GetResultKinds(Point(d.Doc, kDocNumber)), 168);
  TTypeAndKind pair;
  // Both parameters of the distribution are numbers of the same type and kind; the loop only
  // switches between the two calls, because the near one takes an extra flag.
  for (bool far : {false, true}) {
    if (far) Make(9)->GetFarParamType(sum, nullptr, pair);
    else Make(9)->GetNearParamType(sum, nullptr, pair, false);
    EXPECT_EQ(pair.TypeNumber, 14);
    EXPECT_EQ(pair.Kind, 168);
  }
}

TEST_F(OutNumberFuncs, ZeroTestStepsAndCase) {
  TFuncPnt sum = Point(d.Doc, kDocSum), number = Point(d.Doc, kDocNumber);
  // Two kinds of absence are tested: a null pointer for a slot with nothing stored, and
  // emptyNumber, a number view whose data was cleared after it was made with 3.
  std::unique_ptr<TAtomVal> zero = Number(0), five = Number(5), tiny = Number(-0.001L), mixed = Text("аБв"_cp),
                            latin = Text("Ёлка Tree"_cp), emptyNumber = EmptyAtomOf(TAtomFloat::CreateValue(3));
  const std::string yes = TAtomLogic::CreateValue(true)->GetText(), no = TAtomLogic::CreateValue(false)->GetText();
  // Absence counts as 0 here: the zero test says yes, 12 reads 0 + 1 = 1 and 13 reads 0 - 1 = -1,
  // while the case members give an empty text. The zero test has no tolerance, so -0.001 is not
  // zero. Letters without case and Latin letters share a row with Ё, which lies outside the main
  // Cyrillic range.
  const struct {
    int32_t Member;
    TFuncPnt* At;
    TCustomVal* Stored;
    std::string Read;
  } cases[] = {
      {10, &sum, nullptr, yes},     {10, &sum, zero.get(), yes},   {10, &sum, five.get(), no},
      {10, &sum, tiny.get(), no},   {12, &sum, nullptr, "1"},      {12, &sum, five.get(), "6"},
      {12, &sum, emptyNumber.get(), "1"},
      {13, &sum, five.get(), "4"},  {13, &sum, nullptr, "-1"},
      {76, &number, mixed.get(), std::string("АБВ"_cp)},           {77, &number, mixed.get(), std::string("абв"_cp)},
      {76, &number, latin.get(), std::string("ЁЛКА TREE"_cp)},     {77, &number, latin.get(), std::string("ёлка tree"_cp)},
      {76, &number, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Member);
    TOutComputeRec request = Request(*c.At, c.Stored);
    std::unique_ptr<TOutResult> result = Make(c.Member)->Compute(request);
    EXPECT_EQ(Describe(result.get()), c.Read);
    // The value is newly computed and has no other holder, so the result itself must own it.
    EXPECT_TRUE(result->Value->Owned());
  }
  // A stored value of another class is refused.
  TOutComputeRec wrong = Request(sum, mixed.get());
  // The refusal is an exception, not a conversion, and it works in both directions: a text for the
  // number step, then a number for the case member.
  EXPECT_THROW(Make(12)->Compute(wrong), EInvalidCast);
  wrong = Request(number, five.get());
  EXPECT_THROW(Make(76)->Compute(wrong), EInvalidCast);
}

TEST_F(OutNumberFuncs, WritesThroughTheStepsUndoThem) {
  // Runs one write back against a fresh modifier and names what arrived there: "none" when nothing
  // was set, "empty" for a number without data, else its text.
  const auto written = [&](int32_t member, TCustomVal* value) {
    TSingleModifier modifier;
    TSingleReverseImpulse impulse(value);
    TMemberReverseExec exec(&modifier);
    exec.Impulse = &impulse;
    Make(member)->ReverseExec(exec);
    TCustomVal* stored = modifier.GetNewValue();
    if (!stored) return std::string("none");
    EXPECT_NE(stored, value);  // a copy of its own
    // Emptiness is looked at before the text, so a cleared number is reported by name and not by
    // whatever text it would give.
    const TAtomFloat* number = AtomOfView<TAtomFloat>(stored);
    return number && number->IsEmpty() ? std::string("empty") : stored->GetText();
  };
  std::unique_ptr<TAtomVal> five = Number(5), four = Number(4), empty = EmptyAtomOf(TAtomFloat::CreateValue(1));
  // Reading through 12 adds 1, so writing 5 must store 4, which then reads as 5 again; 13 mirrors
  // this by storing 5 for a written 4.
  EXPECT_EQ(written(12, five.get()), "4");
  EXPECT_EQ(written(13, four.get()), "5");
  EXPECT_EQ(five->AsFloat(), 5);  // the written value itself stays
  // An empty number stays empty and does not turn into 0 - 1 = -1; a null value reaches the
  // modifier as nothing.
  EXPECT_EQ(written(12, empty.get()), "empty");
  EXPECT_EQ(written(12, nullptr), "none");

  // Set up by hand and not through the lambda, because the modifier has to be looked at after the
  // exception: a refused write must leave it without a new value.
  TSingleModifier modifier;
  std::unique_ptr<TAtomVal> text = Text("5");
  TSingleReverseImpulse impulse(text.get());
  TMemberReverseExec exec(&modifier);
  exec.Impulse = &impulse;
  EXPECT_THROW(Make(12)->ReverseExec(exec), EInvalidCast);
  EXPECT_EQ(modifier.GetNewValue(), nullptr);
}

TEST_F(OutNumberFuncs, TheDistributionCarriesRoundingIntoTheNextShares) {
  // Three equal shares of 100 at 2 decimals show the carry: 33.3333 rounds to 33.33 and leaves
  // 0.0033, the next 33.3333 + 0.0033 = 33.3367 rounds to 33.34 and leaves -0.0033, and the last
  // comes to 33.33. Together they make 100.00, where separate rounding would give 99.99. A total
  // base of 0 yields zero shares, so in that case they do not add up to the sum.
  const struct {
    const char* Name;
    long double Sum, Base;
    std::vector<long double> Bases;
    int Digits;
    std::vector<long double> Shares;
  } cases[] = {
      {"1, 2, 3 of 6", 100, 6, {1, 2, 3}, 2, {16.67L, 33.33L, 50.00L}},
      {"negative", -100, 6, {1, 2, 3}, 2, {-16.67L, -33.33L, -50.00L}},
      {"three equal", 100, 3, {1, 1, 1}, 2, {33.33L, 33.34L, 33.33L}},
      {"base 0", 100, 0, {1, 2, 3}, 2, {0, 0, 0}},
      {"whole units", 10, 3, {1, 1, 1}, 0, {3, 4, 3}},
      {"an element of base 0", 10, 2, {1, 0, 1}, 2, {5, 0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<long double> shares = Distribute(c.Sum, c.Base, c.Bases, c.Digits);
    // Asserted, not just expected, because the loop below indexes both vectors by the same
    // position.
    ASSERT_EQ(shares.size(), c.Shares.size());
    for (std::size_t i = 0; i < shares.size(); ++i) EXPECT_EQ(Units(shares[i], c.Digits), Units(c.Shares[i], c.Digits)) << i;
  }
  // A step without the state of the first call is refused.
  TMemIterateParams params;
  // The record is fresh and BeginIteration was not called on it; the exact message is part of what
  // is checked.
  EXPECT_EQ(MessageOf([&] { Make(9)->IterationStep(params); }), "IF ... ELSE ...: State is TNumDistributionSafe");
  // A base that is no number is refused.
  TFuncPnt point = Point(d.Doc, kDocSum);
  params.SetPoint(&point, false);
  std::unique_ptr<TAtomVal> text = Text("6");
  params.SetNear(text->MakeRef(false));
  // No source value was set, so the refusal comes from the base alone.
  EXPECT_THROW(Make(9)->BeginIteration(params), EInvalidCast);
}

TEST_F(OutNumberFuncs, RandomDistributionsAddUpExactlyToTheSum) {
  // The fixed seed brings up the same trials on each run of a build, so the trial number in a
  // failure message is enough to find the case again.
  std::mt19937 random(20261213);
  for (int trial = 0; trial < 2000; ++trial) {
    const int digits = static_cast<int>(random() % 5);
    const int count = 1 + static_cast<int>(random() % 12);
    std::vector<long double> bases;
    long double base = 0;
    for (int i = 0; i < count; ++i) {
      // Bases are whole numbers up to 999 or eighths such as 124.875. Both are exact in binary, so
      // the total base is exactly the sum of its elements and an error in the result must come
      // from the distribution.
      const long double w = static_cast<long double>(random() % 1000) / (random() % 2 ? 1 : 8);
      bases.push_back(w);
      base += w;
    }
    // All the drawn bases can be 0. Such a base gives zero shares, which could not add up to a sum
    // other than 0.
    if (base == 0) continue;  // nothing to distribute over
    // The sum is drawn in units of its last decimal, so at 2 digits it runs from -50000.00 to
    // 49999.99. A sum with more decimals than the shares could not be reached exactly.
    const long long sumUnits = static_cast<long long>(random() % 10000000) - 5000000;
    const long double sum = static_cast<long double>(sumUnits) / std::pow(10.0L, digits);
    const std::vector<long double> shares = Distribute(sum, base, bases, digits);
    long long total = 0;
    for (long double share : shares) {
      // Every share has no more decimals than the digits.
      EXPECT_NEAR(static_cast<double>(share * std::pow(10.0L, digits)), static_cast<double>(Units(share, digits)), 1e-6);
      // Adding integers keeps rounding errors of the test's own arithmetic out of the total.
      total += Units(share, digits);
    }
    // An assertion ends the test at the first bad trial, so one defect does not report itself for
    // the remaining trials.
    ASSERT_EQ(total, sumUnits) << "trial " << trial << ", " << count << " elements at " << digits << " digits";
  }
}

}  // namespace
}  // namespace kx::testing
