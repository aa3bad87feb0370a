// The limit functionals and the text-formula limit run by hand: parameters handed out by a stand-in of
// the engine's parameter enumeration, the value under test in a modifier the test owns.
#include "functionals/in_limit_funcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/engine_library.h"
#include "foundation/startup.h"
#include "foundation/string_tools.h"
#include "functionals/in_formula_limit.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/error_text.h"
#include "values/date_atoms.h"

namespace kx::testing {
namespace {

using testing::MessageOf;

// "Персона" with a number, a string, a logic and a date to guard.
struct TLimitDeclaration : TTestDeclaration {
  // The constructor fills all four. Check takes the one to guard as its last argument and falls
  // back to Number when none is given.
  TAttr *Number = nullptr, *Text = nullptr, *Flag = nullptr, *Date = nullptr;
  TLimitDeclaration() {
    TTypes& types = Decl->Types();
    Number = Add("Сумма"_cp, types.GetNumberType());
    Text = Add("Название"_cp, types.GetStringType());
    Flag = Add("Закрыт"_cp, types.GetLogicType());
    Date = Add("Срок"_cp, types.GetDateType());
  }
  TAttr* Add(std::string_view name, TType* type) {
    return AddNumberedTestAttr(*Person, name, type);
  }
};

// Wraps one float atom as a value the caller owns. It serves as the old or new side of a change,
// as the stored value for CheckCondition, and for its text when a message is expected.
std::unique_ptr<TCustomVal> LimitNumberView(long double value) {
  return std::make_unique<TAtomVal>(TAtomFloat::CreateValue(value), nullptr);
}

class LimitFuncs : public ::testing::Test {
 protected:
  // The walker below is built from the address of `params`, so `params` has to be declared before
  // it. Members are destroyed in reverse order, so the walker goes first.
  TLimitDeclaration d;
  TServiceParams params;
  TScopedParamSourceWalker walker{&params};
  TFuncPnt point{d.Person, d.Number, kLimitFunc, 0};

  // CheckValue of a change from `old` to `value` (either may be none); the reason lands in `reason`.
  bool Check(TLimitIncomingFunc& limit, std::unique_ptr<TCustomVal> value, std::unique_ptr<TCustomVal> old,
             std::string* reason = nullptr, TAttr* attr = nullptr) {
    // CheckValue gets its own point because the guarded attribute can vary. The member `point` is
    // fixed on Number and serves CheckCondition and the GetParamType calls.
    TFuncPnt at(d.Person, attr ? attr : d.Number, kLimitFunc, 0);
    // The modifier takes the old value first and the new one last and owns both from here on.
    // `rec` holds only plain pointers to these locals, so nothing in it may be kept after Check
    // returns.
    TSingleModifier modifier(std::move(old), nullptr, std::move(value));
    TLimitValParams rec;
    rec.Point = &at;
    rec.Modifier = &modifier;
    const bool passed = limit.CheckValue(rec);
    // The text is copied after a pass as well, replacing whatever the caller's string held. Tests
    // can therefore also verify what the limit leaves in ErrorText when it accepts a value.
    if (reason) *reason = rec.ErrorText;
    return passed;
  }
  bool CheckNumber(TLimitIncomingFunc& limit, long double value, std::string* reason = nullptr) {
    return Check(limit, LimitNumberView(value), nullptr, reason);
  }
  // CheckCondition, as the wave asks when a source of the limit changes.
  bool Condition(TLimitIncomingFunc& limit, const TCustomVal* value) {
    // No modifier takes part here: the limit sees the value as it stands, not a change from old to
    // new. Any text it might set is not handed back.
    TLimitCondParams rec;
    rec.Point = &point;
    rec.Value = value;
    rec.Attr = d.Number;
    return limit.CheckCondition(rec);
  }
};

TEST_F(LimitFuncs, TheNumberLimitsPassTheirRangeAndNameTheValueWithTwoDecimals) {
  TInLimit_NumMoreEqualZero positive;
  std::string reason;
  // Zero itself is accepted, so the limit is inclusive although its message reads "> 0".
  EXPECT_TRUE(CheckNumber(positive, 0));
  EXPECT_TRUE(CheckNumber(positive, 3.25L));
  EXPECT_TRUE(Check(positive, nullptr, nullptr));  // no value reads 0
  EXPECT_FALSE(CheckNumber(positive, -0.5L, &reason));
  EXPECT_EQ(reason, "Значение должно быть > 0, текущее значение = -0,50"_cp);

  struct Case {
    long double Lo, Hi;  // -1: no source
    long double Value;
    bool Passes;
  };
  // Both bounds are inclusive: with 1..10 the values 1 and 10 pass, 10.01 and 0.99 do not. A bound
  // without a source reads as 0, so two missing bounds admit 0 alone, a missing minimum with
  // maximum 5 admits 3, and minimum 2 with no maximum gives 2..0, which refuses 0.
  const Case cases[] = {{1, 10, 1, true},   {1, 10, 10, true},  {1, 10, 10.01L, false}, {1, 10, 0.99L, false},
                        {-1, -1, 0, true},  {-1, -1, 1, false}, {-1, -1, -1, false},    {-1, 5, 3, true},
                        {2, -1, 0, false}};
  TInLimit_NumInterval interval;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<double>(c.Lo)) + ".." + std::to_string(static_cast<double>(c.Hi)) +
                 " " + std::to_string(static_cast<double>(c.Value)));
    // The parameter views live in the fixture and outlast a loop turn. Without this a bound from
    // the previous row would still be there in a row that wants no source.
    params.Views.clear();
    if (c.Lo >= 0) params.Number(1, c.Lo);
    if (c.Hi >= 0) params.Number(2, c.Hi);
    reason.clear();
    EXPECT_EQ(CheckNumber(interval, c.Value, &reason), c.Passes);
    // The reason is filled exactly when the value is refused; an accepted value leaves it empty.
    EXPECT_EQ(reason.empty(), c.Passes);
  }
  params.Views.clear();
  params.Number(1, 1);
  params.Number(2, 10);
  ASSERT_FALSE(CheckNumber(interval, 10.01L, &reason));
  EXPECT_EQ(reason, "Значение должно быть больше 1,00 и меньше 10,00, текущее значение = 10,01"_cp);
  // The bounds are declared with the numeric root type, not with the plain number type that the
  // relative control uses for its second value.
  EXPECT_EQ(interval.GetParamType(2, point), d.Decl->Types().GetNumericRoot());
}

TEST_F(LimitFuncs, AChangeOfASourceOfTheValueLimitsPasses) {
  // A new bound or permission is not checked against the stored value; the next change of the value is.
  TInLimit_NumMoreEqualZero positive;
  TInLimit_NumInterval interval;
  TInLimit_ChangePermission permission;
  TInLimit_TextFormula formula;
  // CheckValue would refuse -5 both for the "> 0" limit and for an interval starting at 1. A pass
  // from CheckCondition therefore shows that these limits do not test the stored value when one of
  // their sources changes.
  auto below = LimitNumberView(-5);
  params.Number(1, 1);
  for (TLimitIncomingFunc* limit : std::initializer_list<TLimitIncomingFunc*>{&positive, &interval, &permission,
                                                                             &formula}) {
    SCOPED_TRACE(limit->ClassType().Name());
    EXPECT_TRUE(Condition(*limit, below.get()));
  }
}

TEST_F(LimitFuncs, ThePermissionRefusesARealChangeWithTheJoinedTexts) {
  TInLimit_ChangePermission permission;
  std::string reason;
  // No permission source, or permission true: every change passes.
  EXPECT_TRUE(Check(permission, LimitNumberView(6), LimitNumberView(5)));
  params.Logic(1, true);
  EXPECT_TRUE(Check(permission, LimitNumberView(6), LimitNumberView(5)));

  params.Logic(1, false);
  // Parameter 2 takes several sources, and their texts are joined in order with no separator
  // added. The space in the expected "Сумма закрыта" comes from the end of the first piece.
  params.Views[2].push_back(std::make_unique<TAtomVal>(TAtomString::CreateValue("Сумма "_cp), nullptr));
  params.Views[2].push_back(std::make_unique<TAtomVal>(TAtomString::CreateValue("закрыта"_cp), nullptr));
  EXPECT_FALSE(Check(permission, LimitNumberView(6), LimitNumberView(5), &reason));
  EXPECT_EQ(reason, "Сумма закрыта"_cp);
  EXPECT_TRUE(Check(permission, LimitNumberView(5), LimitNumberView(5)));  // nothing really changes
  EXPECT_FALSE(Check(permission, LimitNumberView(5), nullptr));       // a first value is a change
  EXPECT_FALSE(Check(permission, nullptr, LimitNumberView(5)));       // so is clearing it

  EXPECT_EQ(permission.GetParamType(1, point), d.Decl->Types().GetLogicType());
  EXPECT_EQ(permission.GetParamType(2, point), d.Decl->Types().GetStringType());
  // Only parameters 1 and 2 exist. The type query and the value calculation each reject a third
  // one, and the different text after the colon tells which of the two raised.
  EXPECT_EQ(MessageOf([&] { permission.GetParamType(3, point); }), "CASE OUT OF RANGE: Param");
  TParamValueRec third;
  third.Param = 3;
  EXPECT_EQ(MessageOf([&] { permission.CalcParamValue(third); }), "CASE OUT OF RANGE: Rec.Param");
}

TEST_F(LimitFuncs, TheRelativeControlComparesWithTheSecondValue) {
  struct Case {
    int Operation;         // -1: no source
    long double Second;    // -1: no source
    long double Value;     // -1: an empty value
    bool Passes;
  };
  // With a second value of 10, "less" refuses 12 and accepts 9. An empty value, a missing second
  // value or a missing operation leaves nothing to compare, so the change passes. doTransfer acts
  // as equality here: 10 against 10 passes, 11 does not.
  const Case cases[] = {
      {coLess, 10, 12, false}, {coLess, 10, 9, true},     {coLess, 10, -1, true},  {coLess, -1, 12, true},
      {-1, 10, 12, true},      {doTransfer, 10, 10, true}, {doTransfer, 10, 11, false}, {coMoreEqual, 10, 10, true},
      {coNotEqual, 10, 10, false}, {coLessEqual, 10, 10.5L, false},
  };
  TInLimit_RelativeControl control;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Operation) + " " + std::to_string(static_cast<double>(c.Value)));
    params.Views.clear();
    params.Text(1, "больше нельзя"_cp);
    if (c.Operation >= 0) params.Set(2, TAtomOperation::CreateValue(static_cast<uint8_t>(c.Operation)));
    if (c.Second >= 0) params.Number(3, c.Second);
    // The empty case is a value object whose float atom was never given a number. It is not a null
    // pointer, so the limit has to look inside the atom to find that there is nothing to compare.
    std::unique_ptr<TCustomVal> value =
        c.Value >= 0 ? LimitNumberView(c.Value) : std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(), nullptr);
    std::string reason;
    // Check hands its argument to a modifier that destroys it on return. The clone keeps `value`
    // alive for the CheckCondition call two lines down.
    EXPECT_EQ(Check(control, value->Clone(true), nullptr, &reason), c.Passes);
    EXPECT_EQ(reason, "больше нельзя"_cp);  // the standard limit always fills its text
    // Unlike the value limits tested above, this one does compare the stored value when a source
    // changes, so CheckCondition must give the same answer as CheckValue in every row.
    EXPECT_EQ(Condition(control, value.get()), c.Passes);
  }
  EXPECT_EQ(control.GetParamType(2, point), d.Decl->Types().GetOperationType());
  EXPECT_EQ(control.GetParamType(3, point), d.Decl->Types().GetNumberType());
}

TEST_F(LimitFuncs, TheObjectModifyLimitRefusesItsOwnAttributeAndJoinsItsControls) {
  TInLimit_FixObjectModify fix;
  EXPECT_EQ(fix.GetLimitMode(), 2);
  params.Text(1, "Документ проведен"_cp);
  std::string reason;
  // Parameter 2, the control, has no source at this point, and the change is refused all the same.
  // A missing control therefore counts as active.
  EXPECT_FALSE(Check(fix, std::make_unique<TAtomVal>(TAtomLogic::CreateValue(false), nullptr), nullptr, &reason,
                     d.Flag));
  EXPECT_EQ(reason, "Документ проведен"_cp);
  // The control: the conjunction of all its sources; a source without a value takes no part.
  struct Case {
    std::vector<int> Sources;  // 1 true, 0 false, -1 no value
    int Expected;              // -1: no value at all
  };
  // One false source is enough: {1, 0, 1} gives false. A missing value is skipped, so {-1, 1}
  // gives true, while {-1} alone yields no value at all, which is different from false.
  for (const Case& c : {Case{{1, 1}, 1}, Case{{1, 0, 1}, 0}, Case{{-1, 1}, 1}, Case{{-1}, -1}, Case{{0}, 0}}) {
    params.Views[2].clear();
    for (int s : c.Sources)
      params.Views[2].push_back(s < 0 ? nullptr : std::make_unique<TAtomVal>(TAtomLogic::CreateValue(s == 1), nullptr));
    TFuncPnt at(d.Person, d.Flag, kLimitFunc, 0);
    std::unique_ptr<TCustomVal> control = ReadInParam(fix, at, 2, kLimitFunc);
    if (c.Expected < 0) {
      EXPECT_EQ(control, nullptr);
    } else {
      // This has to be an ASSERT, since the next line reads through the pointer.
      ASSERT_NE(control, nullptr);
      // The second argument is the opposite of the expected answer. If the control held no logic
      // value and this fallback came back instead, the comparison would fail rather than pass by
      // luck.
      EXPECT_EQ(GetValLogic(control.get(), c.Expected == 0), c.Expected == 1);
    }
  }
}

// ---- the text formula ----

TEST_F(LimitFuncs, TheTextFormulaChecksTheNewValue) {
  struct Case {
    std::string Formula;
    long double Value;
    bool Passes;
  };
  // x, value, val, SELF in capitals and ? all stand for the new value. Multiplication binds
  // tighter than addition: for 5, "x + 1 * 2" is 7 but "(x + 1) * 2" is 12. "not" covers the whole
  // comparison after it, so "not x = 4" refuses 4. An empty or blank formula accepts anything.
  const Case cases[] = {
      {"x > 1 and x < 10", 5, true},      {"x > 1 and x < 10", 15, false}, {"x > 1 and x < 10", 1, false},
      {"value >= 0 or val = -1", 0, true}, {" SELF <> 3 ", 3, false},       {"? * 2 = 8", 4, true},
      {"x + 1 * 2 = 7", 5, true},          {"(x + 1) * 2 = 7", 5, false},  {"not x = 4", 4, false},
      {"", 1e9L, true},                    {"   ", -3, true},
  };
  TInLimit_TextFormula limit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Formula + " " + std::to_string(static_cast<double>(c.Value)));
    params.Views.clear();
    params.Text(1, c.Formula);
    std::string reason;
    EXPECT_EQ(CheckNumber(limit, c.Value, &reason), c.Passes);
    if (!c.Passes) {
      // The message is built from the attribute's name, the value's own text and the trimmed
      // formula, so " SELF <> 3 " is reported without its outer spaces.
      EXPECT_EQ(reason, Format("Новое значение атрибута: %s, равное: %s не соответствует ограничению: %s"_cp,
                               {"Сумма"_cp, LimitNumberView(c.Value)->GetText(), Trim(c.Formula)}));
    }
  }
  // Strings: operands are read as strings with their quotes; an empty formula passes every value.
  params.Text(1, "x <> \"\"");
  EXPECT_TRUE(Check(limit, std::make_unique<TAtomVal>(TAtomString::CreateValue("abc"), nullptr), nullptr, nullptr,
                    d.Text));
  // A string operand may also stand without quotes; abc is then compared as it is written.
  params.Text(1, "x = abc");
  EXPECT_TRUE(Check(limit, std::make_unique<TAtomVal>(TAtomString::CreateValue("abc"), nullptr), nullptr, nullptr,
                    d.Text));
  // Dates: the operand is read as a date.
  params.Text(1, "x >= 01.01.2026");
  auto date = [](int32_t day) { return std::make_unique<TAtomVal>(TAtomDate::CreateValue(day), nullptr); };
  // The day number is obtained by parsing the same text the formula contains, so the test does not
  // depend on how dates are numbered. That day passes because >= includes it, and the day before
  // is refused.
  TAtomDate first;
  first.SetText("01.01.2026");
  EXPECT_TRUE(Check(limit, date(first.GetValue()), nullptr, nullptr, d.Date));
  EXPECT_FALSE(Check(limit, date(first.GetValue() - 1), nullptr, nullptr, d.Date));
  // A value without an atom has nothing to check.
  EXPECT_TRUE(Check(limit, nullptr, nullptr));

  EXPECT_EQ(limit.GetParamType(1, point), d.Decl->Types().GetStringType());
}

TEST_F(LimitFuncs, ABadLimitFormulaIsAClearError) {
  TInLimit_TextFormula limit;
  struct Case {
    std::string Formula, Message;
  };
  // The rows fail at different stages: a bracket left open, a bracket closed once too often, a
  // formula that calculates properly but ends in a number instead of a logic value, and "and"
  // applied to a number.
  const Case cases[] = {
      {"(x > 1", std::string(kFormulaExpectedClose)},
      {"x > 1) and x < 3", std::string(kFormulaTrailingGarbage)},
      {"x + 1", std::string(kLimitFormulaNotLogic) + "x + 1"},
      {"x and 1", std::string(kFormulaEvaluationError)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Formula);
    params.Text(1, c.Formula);
    EXPECT_EQ(MessageOf([&] { CheckNumber(limit, 5); }), c.Message);
  }
  // An operand that is no value of the attribute's kind names itself.
  params.Text(1, "x > 1 x");
  // Everything after the comparison sign is taken as one operand, "1 x", which is no number. Only
  // that fragment is searched for, so the rest of the wording may change freely.
  EXPECT_NE(MessageOf([&] { CheckNumber(limit, 5); }).find("1 x"), std::string::npos);
}

TEST_F(LimitFuncs, DeclarationsNameTheirParameters) {
  struct Row {
    std::unique_ptr<TIncomingFunc> Func;
    std::string_view Caption, ShortName;
    uint8_t ValueType, KindMask;
    std::vector<std::string_view> Params;  // name, then the flags A, B, C and M(ulti) as letters
  };
  // Flag letters must be written in the order A, B, C, M, because the loop below builds them in
  // that order and compares whole strings. A parameter with no flags is written without a colon.
  Row rows[] = {
      {std::make_unique<TInLimit_NumMoreEqualZero>(), "Число > 0"_cp, "Число > 0"_cp, 15, 168, {}},
      {std::make_unique<TInLimit_NumInterval>(), "Число в интервале"_cp, "Число в интервале"_cp, 15, 168,
       {"минимум:ABC"_cp, "максимум:ABC"_cp}},
      {std::make_unique<TInLimit_ChangePermission>(), "Ограничение модификации значения"_cp, "Can Modify", 1, 188,
       {"Разрешение на модификацию:ABC"_cp, "Строка для генерации ошибки:ABCM"_cp}},
      {std::make_unique<TInLimit_RelativeControl>(), "контроль относительно другого значения"_cp,
       "контроль относительно другого значения"_cp, 1, 188,
       {"Текст ошибки:M"_cp, "Операция сравнения:ABC"_cp, "Второе значение:AC"_cp}},
      {std::make_unique<TInLimit_FixObjectModify>(), "Запрет модификации объекта"_cp, "Запрет модификации объекта"_cp,
       1, 168, {"Текст ошибки:M"_cp, "Активен ли контроль (false):ABCM"_cp}},
      {std::make_unique<TInLimit_TextFormula>(), "Текстовая формула"_cp, "Формула"_cp, 2, 168, {"Формула"_cp}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.Func->ClassType().Name());
    std::unique_ptr<TFuncDecl> made = row.Func->CreateDecl();
    // The cast is unchecked: every functional listed in `rows` must return a TInFuncDecl from
    // CreateDecl.
    auto& decl = static_cast<TInFuncDecl&>(*made);
    EXPECT_EQ(decl.Caption, row.Caption);
    EXPECT_EQ(decl.ShortName, row.ShortName);
    EXPECT_TRUE(decl.Icon.empty());
    EXPECT_EQ(decl.ValueType, row.ValueType);
    EXPECT_EQ(decl.KindMask, row.KindMask);
    std::vector<std::string> names;
    // Parameters are numbered from 1, the same numbers that GetParamType and the parameter views
    // use.
    for (int32_t n = 1; n <= decl.Params.GetCount(); ++n) {
      const TInParam& p = decl.Params.GetParam(n);
      std::string flags = std::string(p.DesignFlagA ? "A" : "") + (p.DesignFlagB ? "B" : "") +
                          (p.DesignFlagC ? "C" : "") + (p.Multi ? "M" : "");
      names.push_back(p.Name + (flags.empty() ? "" : ":" + flags));
    }
    EXPECT_EQ(names, std::vector<std::string>(row.Params.begin(), row.Params.end()));
  }
}

}  // namespace
}  // namespace kx::testing
