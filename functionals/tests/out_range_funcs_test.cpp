// The range arithmetic and the outgoing range members: declarations as a golden table, the length and
// the ends with their writes, the combiners with the near and far parameters, the builders and
// changers at date and float exactness, and the refusals of element classes the arithmetic cannot move.
#include "functionals/out_range_funcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "functionals/range_arithmetic.h"
#include "functionals/tests/out_member_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/error_text.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

// These member numbers repeat the Number fields of the golden table below, so a renumbered
// declaration has to be changed in both places. Their order matters too: the builders test picks
// its attribute by comparing a member with kOutMake3.
constexpr int32_t kOutRangeLen = 31, kOutRangeFirst = 32, kOutRangeSecond = 33, kOutIntersection = 85,
                  kOutUnion = 86, kOutSubtraction = 87, kOutMake1 = 88, kOutMake2 = 89, kOutMake3 = 90,
                  kOutOffset = 91, kOutChangeV1 = 94, kOutChangeV2 = 95, kOutChangeLen = 96, kOutChangeAddLen = 97;

// A null end is skipped and stays as CreateForClass left it, so a half-filled range can be built.
// Both ends are moved into the range, which the caller then owns.
std::unique_ptr<TAtomRange> RangeOf(const TAtomClass& cls, std::unique_ptr<TAtomValue> low,
                                    std::unique_ptr<TAtomValue> high) {
  std::unique_ptr<TAtomRange> range = TAtomRange::CreateForClass(cls);
  if (low) range->SetLow(std::move(low));
  if (high) range->SetHigh(std::move(high));
  return range;
}

// The constructor runs before each test, so a test may change an attribute's Exactness halfway
// through and the next one still starts from the codes set here. Each attribute stands for one
// element class: floats, times, logic values and dates, with the document's own period as the date
// interval.
class OutRangeFuncs : public OutMemberFixture {
 protected:
  OutRangeFuncs() {
    TTypes& types = d.Types();
    Numbers = AddTestAttr(*d.Doc, "Числа"_cp, types.GetNumberType());
    Numbers->Physic = PhysInterval;
    // For floats code 2 makes the unit 0.01. The tests rely on it: a range of 1 to 1.5 is 50 units
    // long, and an offset of 3 moves an end by 0.03.
    Numbers->Exactness = 2;
    Hours = AddTestAttr(*d.Doc, "Часы"_cp, types.GetTimeType());
    Hours->Physic = PhysInterval;
    Hours->Exactness = 4;
    Flags = AddTestAttr(*d.Doc, "Флаги"_cp, types.GetLogicType());
    Flags->Physic = PhysInterval;
    // Day is the one added attribute whose Physic is left alone. It is the source for the
    // builders, which start from a single date and not from an interval.
    Day = AddTestAttr(*d.Doc, "День"_cp, types.GetDateType());
    // For dates code 3 counts days and code 2 counts months. Period and Day start on days, and the
    // tests switch them to months where they need calendar steps.
    Period()->Exactness = 3;
    Day->Exactness = 3;
  }
  // The period is looked up by its identifier on each call and needs no field, because it is not
  // one of the attributes added by this fixture.
  TAttr* Period() { return d.Doc->GetAttr(kDocPeriod); }
  TFuncPnt At(TAttr* attr) { return TFuncPnt(d.Doc, attr, 0, 0); }

  static std::unique_ptr<TAtomVal> Dates(TPackedDate a, TPackedDate b) {
    return View(RangeOf(TAtomDate::Class, TAtomDate::CreateFromPacked(a), TAtomDate::CreateFromPacked(b)));
  }
  static std::unique_ptr<TAtomVal> Floats(long double a, long double b) {
    return View(RangeOf(TAtomFloat::Class, TAtomFloat::CreateValue(a), TAtomFloat::CreateValue(b)));
  }
  // A range with neither end set. Its text also serves as the expected result wherever a combiner
  // leaves nothing.
  static std::unique_ptr<TAtomVal> EmptyFloats() { return View(TAtomRange::CreateForClass(TAtomFloat::Class)); }
  static std::unique_ptr<TAtomVal> Times(int32_t a, int32_t b) {
    return View(RangeOf(TAtomTime::Class, TAtomTime::CreateValue(a), TAtomTime::CreateValue(b)));
  }
  static std::string Text(const TAtomVal& view) { return view.GetText(); }

  // One read of a member at the attribute.
  std::unique_ptr<TOutResult> Read(int32_t member, TAttr* attr, TCustomVal* stored, TCustomVal* far = nullptr,
                                   TCustomVal* near = nullptr, uint8_t links = kOutLinkNear | kOutLinkFar) {
    // The point is a named local so that it outlives the Compute call that works on the request
    // made from it.
    TFuncPnt point = At(attr);
    TOutComputeRec request = Request(point, stored);
    request.FarParam = far;
    request.NearParam = near;
    std::unique_ptr<TOutgoingFunc> func = Make(member);
    // The links say which parameters count as bound. Both are on by default, so a test that passes
    // no parameter reads through a bound link without a value. Clearing a bit hides a parameter
    // even when a value is supplied.
    func->Options = links;
    return func->Compute(request);
  }
  // The value a write through the member leaves in a modifier whose current value is `current`; "-"
  // when it sets none. `emptySecond` tells whether the Second value it leaves is empty.
  std::string Written(int32_t member, TAttr* attr, std::unique_ptr<TCustomVal> current, TCustomVal* written,
                      bool* emptySecond = nullptr) {
    // The modifier takes ownership of the current value, so a caller needs a new or cloned value
    // for each write. A null current value stands for an attribute with nothing stored.
    TSingleModifier modifier(std::move(current), nullptr, nullptr);
    TSingleReverseImpulse impulse(written);
    TMemberReverseExec exec(&modifier);
    exec.Impulse = &impulse;
    TFuncPnt point = At(attr);
    // exec keeps only the address of the point, which therefore has to stay alive until
    // ReverseExec returns.
    exec.Modification = &point;
    Make(member)->ReverseExec(exec);
    if (emptySecond) {
      // The flag turns true only for a range whose high end is empty. A false answer can also mean
      // that the new value is not a range, so the tests check the text as well.
      const auto* range = dynamic_cast<const TAtomRange*>(TAtomVal::GetValue(dynamic_cast<TAtomVal*>(modifier.GetNewValue())));
      *emptySecond = range && range->High()->IsEmpty();
    }
    return modifier.GetNewValue() ? modifier.GetNewValue()->GetText() : "-";
  }

  TAttr* Numbers = nullptr;
  TAttr* Hours = nullptr;
  TAttr* Flags = nullptr;
  TAttr* Day = nullptr;
};

// Any change to a caption, mask or parameter mode has to be repeated in this table. Fields left
// out of an entry, such as AcceptsReverse for the three combiners, take the default of the
// declaration struct. The designators must keep the order in which that struct declares its
// fields.
TEST_F(OutRangeFuncs, DeclarationsAsWrittenDown) {
  const std::string_view first = "Первое значение интервала"_cp, second = "Второе значение интервала"_cp,
                         cut = "Пересечение интервалов"_cp, unite = "Объединение интервалов"_cp,
                         make1 = "Сборка интервала из Значения1 и Значения2"_cp,
                         v1 = "Замена ПЕРВОГО значения в интервале."_cp, v2 = "Замена ВТОРОГО значения в интервале."_cp,
                         len = "Замена значения длины в интервале."_cp, range2 = "Второй интервал"_cp,
                         range3 = "Третий интервал"_cp;
  // KindMask follows the source. Members that read an interval carry 164, builders that start from
  // one value carry 168, and the combiners carry 172, which is 164 | 168. The offset shares its
  // parent with the builders but still reads an interval, hence its 164.
  ExpectGoldenDecls({
      {.Number = 31, .ClassName = "TOutFunc_RangeLen", .Parent = "TAtomOutgoingFunc", .Caption = "Длина интервала."_cp,
       .Description = "Вычисляется в заданной точности значения."_cp, .ShortName = "Длина интервала."_cp,
       .SourceType = 2, .KindMask = 164, .UsageFlags = 0, .AcceptsReverse = 1},
      {.Number = 32, .ClassName = "TOutFunc_RangeFirstVal", .Parent = "TOutFunc_RangeValCustom", .Caption = first,
       .Description = first, .ShortName = first, .SourceType = 2, .KindMask = 164, .UsageFlags = 0, .AcceptsReverse = 1},
      {.Number = 33, .ClassName = "TOutFunc_RangeSecondVal", .Parent = "TOutFunc_RangeValCustom", .Caption = second,
       .Description = second, .ShortName = second, .SourceType = 2, .KindMask = 164, .UsageFlags = 0,
       .AcceptsReverse = 1},
      {.Number = 85, .ClassName = "TOutFunc_RangesIntersection", .Parent = "TOutFunc_AllRangesCustom", .Caption = cut,
       .Description = cut, .ShortName = cut, .SourceType = 2, .KindMask = 172, .UsageFlags = 0, .NearParamMode = 1,
       .NearCaption = range2, .FarParamMode = 1, .FarCaption = range3},
      {.Number = 86, .ClassName = "TOutFunc_RangesUnion", .Parent = "TOutFunc_AllRangesCustom", .Caption = unite,
       .Description = unite, .ShortName = unite, .SourceType = 2, .KindMask = 172, .UsageFlags = 0, .NearParamMode = 1,
       .NearCaption = range2, .FarParamMode = 1, .FarCaption = range3},
      {.Number = 87, .ClassName = "TOutFunc_RangesSubtraction", .Parent = "TOutFunc_AllRangesCustom",
       .Caption = "Вычетание интервалов"_cp, .Description = "Из источника вычетаются интервалы-параметры"_cp,
       .ShortName = "Вычетание интервалов"_cp, .SourceType = 2, .KindMask = 172, .UsageFlags = 0, .NearParamMode = 1,
       .NearCaption = range2, .FarParamMode = 1, .FarCaption = range3},
      {.Number = 88, .ClassName = "TOutFunc_RangesMake1", .Parent = "TOutFunc_RangesMakeCustom", .Caption = make1,
       .Description = make1, .ShortName = make1, .SourceType = 2, .KindMask = 168, .UsageFlags = 0,
       .AcceptsReverse = 1, .FarParamMode = 2, .FarCaption = "Значение2"_cp},
      {.Number = 89, .ClassName = "TOutFunc_RangesMake2", .Parent = "TOutFunc_RangesMakeCustom",
       .Caption = "Сборка интервала из Значения1 и длины"_cp,
       .Description = "Длина интервала прибавляется в единицах точности результата. Если результат в месяцах, то и "
                      "прибавится заданное количество месяцев."_cp,
       .ShortName = "Сборка интервала из Значения1 и длины"_cp, .SourceType = 2, .KindMask = 168, .UsageFlags = 0,
       .AcceptsReverse = 1, .FarParamMode = 2, .FarCaption = "Длина"_cp},
      {.Number = 90, .ClassName = "TOutFunc_RangesMake3", .Parent = "TOutFunc_RangesMakeCustom",
       .Caption = "Сборка интервала из Значения2 и длины"_cp,
       .Description = "Длина интервала отнимается в единицах точности результата. Если результат в месяцах, то и "
                      "прибавится заданное количество месяцев."_cp,
       .ShortName = "Сборка интервала из Значения2 и длины"_cp, .SourceType = 2, .KindMask = 168, .UsageFlags = 0,
       .AcceptsReverse = 1, .FarParamMode = 2, .FarCaption = "Длина"_cp},
      {.Number = 91, .ClassName = "TOutFunc_RangesOffset", .Parent = "TOutFunc_RangesMakeCustom",
       .Caption = "Смещение интервала."_cp, .Description = "На заданное количество единиц точности"_cp,
       .ShortName = "Смещение интервала."_cp, .SourceType = 2, .KindMask = 164, .UsageFlags = 0, .AcceptsReverse = 1,
       .FarParamMode = 2, .FarCaption = "Смещение в единицах целевой точности."_cp},
      {.Number = 94, .ClassName = "TOutFunc_RangesChangeV1", .Parent = "TOutFunc_RangesChangeCustom", .Caption = v1,
       .Description = v1, .ShortName = v1, .SourceType = 2, .KindMask = 164, .UsageFlags = 0, .AcceptsReverse = 1,
       .FarParamMode = 2, .FarCaption = "Новое ПЕРВОЕ значение"_cp},
      {.Number = 95, .ClassName = "TOutFunc_RangesChangeV2", .Parent = "TOutFunc_RangesChangeCustom", .Caption = v2,
       .Description = v2, .ShortName = v2, .SourceType = 2, .KindMask = 164, .UsageFlags = 0, .AcceptsReverse = 1,
       .FarParamMode = 2, .FarCaption = "Новое ВТОРОЕ значение "_cp},
      {.Number = 96, .ClassName = "TOutFunc_RangesChangeLen", .Parent = "TOutFunc_RangesChangeCustom", .Caption = len,
       .Description = len, .ShortName = len, .SourceType = 2, .KindMask = 164, .UsageFlags = 0, .AcceptsReverse = 1,
       .FarParamMode = 2, .FarCaption = "Новое значение длины"_cp},
      {.Number = 97, .ClassName = "TOutFunc_RangesChangeAddLen", .Parent = "TOutFunc_RangesChangeCustom",
       .Caption = "Изменить длину интервала на дельту."_cp,
       .Description = "Изменение производится в единицах точности целевого значения."_cp,
       .ShortName = "Изменить длину интервала на дельту."_cp, .SourceType = 2, .KindMask = 164, .UsageFlags = 0,
       .AcceptsReverse = 1, .FarParamMode = 2, .FarCaption = "Дельта длины"_cp},
  });
  // The unregistered bases name themselves.
  TOutFuncDecl base;
  // One record is reused for the three bases, so each check also shows that FillDecl replaces the
  // caption left by the call before it.
  TOutFunc_AllRangesCustom().FillDecl(base);
  EXPECT_EQ(base.Caption, "TOutFunc_AllRangesCustom");
  TOutFunc_RangesMakeCustom().FillDecl(base);
  EXPECT_EQ(base.Caption, "TOutFunc_RangesMakeCustom");
  TOutFunc_RangesChangeCustom().FillDecl(base);
  EXPECT_EQ(base.Caption, "TOutFunc_RangesChangeCustom");

  TFuncPnt period = At(Period());
  // The length is a plain number even over dates, while an end takes the value type of the
  // attribute it is read at.
  EXPECT_EQ(Make(kOutRangeLen)->GetResultType(period), d.Types().GetNumericRoot());
  EXPECT_EQ(Make(kOutRangeFirst)->GetResultType(period), d.Types().GetDateType());
  // Result kinds mirror the source masks: a length or an end is a single value, 168, and a builder
  // or the offset gives an interval, 164. For the union and the length change the expected mask is
  // computed from the interval physics instead of written out.
  const struct {
    int32_t Member;
    uint8_t Kinds;
  } kinds[] = {{kOutRangeLen, 168}, {kOutRangeSecond, 168}, {kOutMake1, 164}, {kOutOffset, 164},
               {kOutUnion, KindMaskFromPhysics(PhysInterval, false)}, {kOutChangeLen, KindMaskFromPhysics(PhysInterval, false)}};
  for (const auto& k : kinds) EXPECT_EQ(Make(k.Member)->GetResultKinds(period), k.Kinds) << k.Member;

  // The type-and-kind pairs the link check asks for.
  const struct {
    int32_t Member;
    bool Near;
    int32_t Type;
    uint8_t Kind;
  } pairs[] = {{kOutIntersection, true, kIdtDate, 164}, {kOutSubtraction, false, kIdtDate, 164},
               {kOutMake1, false, kIdtDate, 168},       {kOutChangeV2, false, kIdtDate, 168},
               {kOutMake2, false, kIdtNumericRoot, 168}, {kOutChangeAddLen, false, kIdtNumericRoot, 168}};
  // Combiners ask for another interval of the attribute's type, and a new end for a single date. A
  // length or a delta is numeric whatever the attribute holds. The pair is created inside the
  // loop, so nothing carries over from one case to the next.
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.Member);
    TTypeAndKind pair;
    if (p.Near)
      Make(p.Member)->GetNearParamType(period, nullptr, pair, false);
    else
      Make(p.Member)->GetFarParamType(period, nullptr, pair);
    EXPECT_EQ(pair.TypeNumber, p.Type);
    EXPECT_EQ(pair.Kind, p.Kind);
  }
}

TEST_F(OutRangeFuncs, LengthCountsExactnessUnitsAndAZeroLengthHasNoValue) {
  auto same = Dates(MakeDate(2024, 1, 10), MakeDate(2024, 1, 10));
  auto tenDays = Dates(MakeDate(2024, 1, 1), MakeDate(2024, 1, 11));
  auto intoFebruary = Dates(MakeDate(2024, 1, 1), MakeDate(2024, 2, 16));
  auto halfUnit = Floats(1.0L, 1.5L);
  // Two outcomes must stay apart: equal ends describe as "-", while an attribute with nothing
  // stored describes as "none".
  EXPECT_EQ(Describe(Read(kOutRangeLen, Period(), same.get()).get()), "-");
  EXPECT_EQ(Describe(Read(kOutRangeLen, Period(), nullptr).get()), "none");
  // The length is the difference of the ends and does not count the last day: 1 January to 11
  // January is 10, not 11.
  EXPECT_EQ(GetValFloat(ValueOf(Read(kOutRangeLen, Period(), tenDays.get()).get()), -1), 10);
  // The change acts on the reads that follow, since the exactness is taken from the attribute at
  // the moment of the read. It stays in force to the end of this test.
  Period()->Exactness = 2;
  // One month plus 15 of February's 29 days.
  EXPECT_NEAR(static_cast<double>(GetValFloat(ValueOf(Read(kOutRangeLen, Period(), intoFebruary.get()).get()), -1)),
              1.0 + 15.0 / 29.0, 1e-12);
  // (1.5 - 1) / 0.01 = 50. The comparison is approximate because 0.01 has no exact binary form.
  EXPECT_NEAR(static_cast<double>(GetValFloat(ValueOf(Read(kOutRangeLen, Numbers, halfUnit.get()).get()), -1)), 50.0,
              1e-12);
  // The length's result is a number of "Числовые типы".
  EXPECT_EQ(ValueOf(Read(kOutRangeLen, Numbers, halfUnit.get()).get())->Type, d.Types().GetNumericRoot());

  // The ends, typed with the attribute's value type.
  std::unique_ptr<TOutResult> firstEnd = Read(kOutRangeFirst, Period(), tenDays.get());
  // The period still counts months here, yet both ends come back with their day, 1.1.2024 and
  // 11.1.2024. Exactness scales the length and does not round the ends.
  EXPECT_EQ(Describe(firstEnd.get()), "1.1.2024");
  EXPECT_EQ(ValueOf(firstEnd.get())->Type, d.Types().GetDateType());
  EXPECT_EQ(Describe(Read(kOutRangeSecond, Period(), tenDays.get()).get()), "11.1.2024");
  EXPECT_EQ(Describe(Read(kOutRangeSecond, Period(), nullptr).get()), "none");

  // Elements that no unit counts.
  auto flags = View(RangeOf(TAtomLogic::Class, TAtomLogic::CreateValue(false), TAtomLogic::CreateValue(true)));
  // The refusal arrives as an exception, whose text MessageOf returns. Both ends are set and
  // differ, so neither an empty range nor a zero length can hide it.
  EXPECT_EQ(MessageOf([&] { Read(kOutRangeLen, Flags, flags.get()); }), "Не реализовано"_cp);
}

TEST_F(OutRangeFuncs, CombinersApplyTheBoundParameters) {
  const std::string empty = EmptyFloats()->GetText();
  // These locals own the ranges, while the table below holds raw pointers to them, so they must
  // live until the loop ends. The range 9 to 2 has its ends the wrong way round on purpose: the
  // combiners treat it like an empty one.
  auto r1to5 = Floats(1, 5), r7to9 = Floats(7, 9), r1to10 = Floats(1, 10), r0to3 = Floats(0, 3),
       r4to6 = Floats(4, 6), r0to20 = Floats(0, 20), r3to8 = Floats(3, 8), inverted = Floats(9, 2),
       none = EmptyFloats();
  // Each result is a single range. The union of 1..5 and 7..9 therefore covers the gap and gives
  // 1..9, and 1..10 minus 4..6 keeps only the lower piece, 1..4. With two parameters the near one
  // goes first: 1..10 minus 0..3 leaves 3..10, and minus 4..6 then leaves 3..4.
  const struct {
    int32_t Member;
    TAtomVal* Source;
    TAtomVal* Near;
    TAtomVal* Far;
    uint8_t Links;
    std::string Expected;
  } cases[] = {
      {kOutIntersection, r1to5.get(), r7to9.get(), nullptr, kOutLinkNear, empty},
      {kOutUnion, r1to5.get(), r7to9.get(), nullptr, kOutLinkNear, Text(*Floats(1, 9))},
      {kOutIntersection, r1to10.get(), r3to8.get(), r0to20.get(), kOutLinkNear | kOutLinkFar, Text(*Floats(3, 8))},
      {kOutIntersection, r1to10.get(), nullptr, r3to8.get(), kOutLinkFar, Text(*Floats(3, 8))},
      // An empty near parameter empties the intersection and is skipped by the others.
      {kOutIntersection, r1to5.get(), none.get(), nullptr, kOutLinkNear, empty},
      {kOutUnion, r1to5.get(), none.get(), nullptr, kOutLinkNear, Text(*r1to5)},
      {kOutSubtraction, r1to5.get(), none.get(), nullptr, kOutLinkNear, Text(*r1to5)},
      {kOutIntersection, r1to5.get(), inverted.get(), nullptr, kOutLinkNear, empty},
      {kOutUnion, r1to5.get(), inverted.get(), nullptr, kOutLinkNear, Text(*r1to5)},
      {kOutSubtraction, r1to10.get(), r0to3.get(), nullptr, kOutLinkNear, Text(*Floats(3, 10))},
      {kOutSubtraction, r1to10.get(), r4to6.get(), nullptr, kOutLinkNear, Text(*Floats(1, 4))},
      {kOutSubtraction, r1to10.get(), r0to20.get(), nullptr, kOutLinkNear, empty},
      {kOutSubtraction, r1to10.get(), r0to3.get(), r4to6.get(), kOutLinkNear | kOutLinkFar, Text(*Floats(3, 4))},
      // An unbound link is not read; an empty source comes back without a look at the parameters.
      {kOutIntersection, r1to5.get(), r7to9.get(), nullptr, 0, Text(*r1to5)},
      {kOutIntersection, none.get(), r7to9.get(), nullptr, kOutLinkNear, empty},
      {kOutUnion, none.get(), r7to9.get(), nullptr, kOutLinkNear, empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Member) + " " + c.Source->GetText());
    // Read takes the far parameter before the near one, the reverse of the field order in the
    // table. Both have the same type, so the compiler would not notice a swap.
    std::unique_ptr<TOutResult> result = Read(c.Member, Numbers, c.Source, c.Far, c.Near, c.Links);
    EXPECT_EQ(Describe(result.get()), c.Expected);
  }
  // The source itself is never changed.
  EXPECT_EQ(Text(*r1to5), Text(*Floats(1, 5)));
  // With nothing stored at the source, the bound far range does not take its place: the union
  // describes as "-", not as 1..5.
  EXPECT_EQ(Describe(Read(kOutUnion, Numbers, nullptr, r1to5.get()).get()), "-");
}

TEST_F(OutRangeFuncs, BuildersAndChangersMoveEndsByExactnessUnits) {
  auto march10 = Date(2024, 3, 10), january15 = Date(1, 1, 15), april2 = Date(2024, 4, 2);
  auto zero = Number(0), one = Number(1), three = Number(3), minusTwo = Number(-2);
  auto period = Dates(MakeDate(2024, 1, 10), MakeDate(2024, 1, 20));
  // Building by length treats a missing length as 0. Changing or adding to the length keeps the
  // first end and moves the second: 10 January plus 3 days gives 13 January, and 20 January minus
  // 2 gives 18 January. Replacing an end does not reorder the range, so 10.3.2024..20.1.2024 is an
  // expected result.
  const struct {
    int32_t Member;
    int16_t Exactness;
    TCustomVal* Source;
    TCustomVal* Far;
    std::string Expected;
  } cases[] = {
      {kOutMake1, 3, march10.get(), april2.get(), "10.3.2024..2.4.2024"},
      {kOutMake2, 3, march10.get(), zero.get(), "10.3.2024..10.3.2024"},
      {kOutMake2, 3, march10.get(), nullptr, "10.3.2024..10.3.2024"},
      {kOutMake2, 3, march10.get(), three.get(), "10.3.2024..13.3.2024"},
      {kOutMake3, 2, march10.get(), one.get(), "10.2.2024..10.3.2024"},
      // A move before 01.01.0001 stops there.
      {kOutMake3, 2, january15.get(), one.get(), "1.1.1..15.1.1"},
      {kOutOffset, 2, period.get(), one.get(), "10.2.2024..20.2.2024"},
      {kOutChangeV1, 3, period.get(), march10.get(), "10.3.2024..20.1.2024"},
      {kOutChangeV2, 3, period.get(), march10.get(), "10.1.2024..10.3.2024"},
      {kOutChangeLen, 3, period.get(), three.get(), "10.1.2024..13.1.2024"},
      {kOutChangeAddLen, 3, period.get(), minusTwo.get(), "10.1.2024..18.1.2024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Member);
    // Both attributes get the code, so the case does not depend on which of them the next line
    // picks.
    Day->Exactness = Period()->Exactness = c.Exactness;
    // Among the members in this table, those up to kOutMake3 build a range from a single date and
    // read Day. The higher ones work on a stored interval and read Period.
    TAttr* attr = c.Member <= kOutMake3 ? Day : Period();
    std::unique_ptr<TOutResult> result = Read(c.Member, attr, c.Source, c.Far);
    EXPECT_EQ(Describe(result.get()), c.Expected);
    // The result is labelled with the element type, date, although its value is a range; the next
    // check looks at the value itself.
    EXPECT_EQ(ValueOf(result.get())->Type, d.Types().GetDateType());
    EXPECT_TRUE(dynamic_cast<const TAtomRange*>(AtomOf(result.get())));
  }
  // Floats move by the unit value of the code: 3 units of 0.01.
  auto floats = Floats(1, 2);
  EXPECT_EQ(Describe(Read(kOutOffset, Numbers, floats.get(), three.get()).get()), Text(*Floats(1.03L, 2.03L)));
}

TEST_F(OutRangeFuncs, ClassesTheArithmeticCannotMoveAreRefused) {
  auto hours = Times(3600, 7200);
  auto one = Number(1), zero = Number(0);
  // The message begins with the name of the element class, so the same constant serves for times
  // here and for strings below.
  const std::string refused = "TAtomTime" + std::string(kRangeClassNotImplemented);
  for (int32_t member : {kOutOffset, kOutChangeLen, kOutChangeAddLen}) {
    SCOPED_TRACE(member);
    EXPECT_EQ(MessageOf([&] { Read(member, Hours, hours.get(), one.get()); }), refused);
  }
  // No move, no refusal.
  EXPECT_EQ(Describe(Read(kOutOffset, Hours, hours.get(), zero.get()).get()), hours->GetText());
  // The arguments are the class, the exactness code, the number of units and the value to move.
  // This call asks for one unit on a string and is refused.
  EXPECT_EQ(MessageOf([&] { RangeShiftValue(TAtomString::Class, 0, 1, 5); }),
            "TAtomString" + std::string(kRangeClassNotImplemented));
  // A count of zero returns the value unchanged before the class matters, which is why a zero
  // offset also works on times.
  EXPECT_EQ(RangeShiftValue(TAtomString::Class, 0, 0, 5), 5);
  // A date exactness of hours moves nothing that a day number keeps, a code outside the units is the
  // calendar's refusal.
  EXPECT_THROW(RangeShiftValue(TAtomDate::Class, 9, 1, 100), EKxException);
}

TEST_F(OutRangeFuncs, WritesMoveOrReplaceTheEnds) {
  // A lambda and not a shared object, since every write consumes the range it is given.
  auto current = [&] { return Dates(MakeDate(2024, 1, 10), MakeDate(2024, 1, 20)); };
  auto five = Number(5), march10 = Date(2024, 3, 10), noDate = EmptyAtomOf(TAtomDate::CreateValue(3));
  // Writing a length keeps the first end and moves the second: 10 January plus 5 days is 15
  // January.
  EXPECT_EQ(Written(kOutRangeLen, Period(), current(), five.get()), "10.1.2024..15.1.2024");
  EXPECT_EQ(Written(kOutRangeFirst, Period(), current(), march10.get()), "10.3.2024..20.1.2024");
  EXPECT_EQ(Written(kOutRangeSecond, Period(), current(), march10.get()), "10.1.2024..10.3.2024");
  bool emptySecond = false;
  // Only the first 11 characters, "10.1.2024..", are compared. How an empty end is printed is left
  // open, and the flag checks the emptiness itself.
  EXPECT_EQ(Written(kOutRangeSecond, Period(), current(), noDate.get(), &emptySecond).substr(0, 11), "10.1.2024..");
  EXPECT_TRUE(emptySecond);
  // Nothing stored yet: a new range of the attribute's type takes the end.
  EXPECT_EQ(Written(kOutRangeFirst, Period(), nullptr, march10.get(), &emptySecond).substr(0, 11), "10.3.2024..");
  EXPECT_TRUE(emptySecond);
  // The flag is still true from the write before, so this also shows that Written sets it anew
  // when the second end has a value.
  EXPECT_EQ(Written(kOutRangeFirst, Period(), current(), march10.get(), &emptySecond), "10.3.2024..20.1.2024");
  EXPECT_FALSE(emptySecond);
  Period()->Exactness = 2;
  // The same length of 5 now counts months, so the second end becomes 10 June and no longer
  // depends on the old 20 January.
  EXPECT_EQ(Written(kOutRangeLen, Period(), current(), five.get()), "10.1.2024..10.6.2024");
  auto floats = Floats(1, 2);
  // Five units of 0.01 from the first end: 1 + 0.05 = 1.05, whatever the second end was.
  EXPECT_EQ(Written(kOutRangeLen, Numbers, std::move(floats), five.get()), Text(*Floats(1, 1.05L)));

  // Writes the members have no way back for, and a length of elements no unit moves.
  auto flags = View(RangeOf(TAtomLogic::Class, TAtomLogic::CreateValue(false), TAtomLogic::CreateValue(true)));
  // The write consumes its current value, so it gets a clone and the original range stays with the
  // test.
  EXPECT_EQ(MessageOf([&] { Written(kOutRangeLen, Flags, flags->Clone(true), five.get()); }), "Не реализовано"_cp);
  // All eight carry AcceptsReverse = 1 in the golden table and still refuse here, so that flag
  // alone does not tell whether a write will succeed.
  for (int32_t member : {kOutMake1, kOutMake2, kOutMake3, kOutOffset, kOutChangeV1, kOutChangeV2, kOutChangeLen,
                         kOutChangeAddLen}) {
    SCOPED_TRACE(member);
    // The modifier is built here and not through Written because it has to be examined after the
    // exception.
    TSingleModifier modifier(current(), nullptr, nullptr);
    TSingleReverseImpulse impulse(five.get());
    TMemberReverseExec exec(&modifier);
    exec.Impulse = &impulse;
    EXPECT_EQ(MessageOf([&] { Make(member)->ReverseExec(exec); }), "Не реализовано"_cp);
    // A refused write must leave no new value behind, or the modifier would pass on a change that
    // never took place.
    EXPECT_EQ(modifier.GetNewValue(), nullptr);
  }
}

}  // namespace
}  // namespace kx::testing
