// The string functionals run by hand: their declarations, tables of texts for each, the regular
// expression's logging of a broken expression and its refusal of a search that cannot finish, and the
// counter's refusal of a number beyond 32 bits.
#include "functionals/in_string_funcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/reg_expr.h"
#include "foundation/tests/log_capture.h"
#include "functionals/tests/in_member_run.h"
#include "platform/tests/error_text.h"

namespace kx::testing {
namespace {

// These are the numbers under which the registry makes the functionals, and Make takes them as
// they stand. The auto-increment lies apart from the run of 42 to 48.
constexpr int32_t kStrConcat = 42, kStrFormat = 43, kStrReduction = 44, kStrUnion = 45, kStrCopy = 46,
                  kStrCopyByDelim = 47, kStrRegExpr = 48, kStrAutoInc = 82;

class StringFuncs : public MemberRun {
 protected:
  // Texts as the sources of parameter N ("-" a source without value).
  void Texts(int32_t n, const std::vector<std::string>& texts) {
    // The sources are replaced, not added to, so a parameter can be filled again without clearing
    // the rest. A "-" gives a null view, which is not the same as "", a view with an empty text.
    params.Views[n].clear();
    for (const std::string& t : texts) params.Views[n].push_back(t == "-" ? nullptr : Text(t));
  }
};

TEST_F(StringFuncs, TheRegistryMakesEachClassWithItsDeclaration) {
  struct TRow {
    int32_t Number;
    const char* Class;
    std::string_view Caption, ShortName, Icon;
    int Params;
    std::string_view LastParam;
  };
  const TRow rows[] = {
      {kStrConcat, "TInFunc_StrConcatenation", "Конкатенация строк"_cp, "s+", "caption", 10, "Конкатенируемая строка №10"_cp},
      {kStrFormat, "TInFunc_StrFormat", "Форматирование строки"_cp, "str_format", "caption", 31, "#30"},
      {kStrReduction, "TInFunc_StringReduction", "Сведение строк"_cp, "Сведение строк"_cp, "caption", 2,
       "Сводимая строка №2"_cp},
      {kStrUnion, "TInFunc_StringUnion", "Объединение строк с использованием разделителя"_cp, "SU", "caption", 11,
       "Набор строк №10"_cp},
      {kStrCopy, "TInFunc_StrCopy", "Извлечение части строки"_cp, "Copy", "view", 3, "Количество символов"_cp},
      {kStrCopyByDelim, "TInFunc_StrCopyByDelim", "Извлечение части строки по разделителю"_cp, "DelimCopy", "view", 4,
       "взять последний разделитель(false)"_cp},
      {kStrRegExpr, "TInFunc_RegExpr", "Разбор строки по регулярному выражению"_cp, "RegExpr", "view", 3,
       "Номер результата (def=1)"_cp},
      {kStrAutoInc, "TInFunc_StringAutoInc", "Строковый автоинкремент"_cp, "Строковый автоинкремент"_cp, "add", 2,
       "Количество позиций"_cp},
  };
  const TFuncPnt point(d.Person, text, kCalcFunc, 0);
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Class);
    std::unique_ptr<TCalcIncomingFunc> func = Make(row.Number);
    EXPECT_EQ(func->ClassName(), row.Class);
    // The cast to a reference throws if the declaration is of another class, so a wrong kind fails
    // here and not in the checks below.
    const auto& decl = dynamic_cast<const TInFuncDecl&>(*func->Decl);
    EXPECT_EQ(decl.Caption, row.Caption);
    EXPECT_EQ(decl.ShortName, row.ShortName);
    EXPECT_EQ(decl.Icon, row.Icon);
    EXPECT_EQ(decl.ValueType, 10);
    EXPECT_EQ(decl.KindMask, 168);
    // The count is also the number of the last parameter, which the next line asks for, so a
    // mismatch has to stop the test first.
    ASSERT_EQ(decl.Params.GetCount(), row.Params);
    EXPECT_EQ(decl.Params.GetParam(row.Params).Name, row.LastParam);
    EXPECT_EQ(MessageOf([&] { func->GetParamType(row.Params + 1, point); }), std::string(kCaseOutOfRangePrefix) + "Param");
  }
  std::unique_ptr<TCalcIncomingFunc> concat = Make(kStrConcat);
  // The parameter itself accepts any type, while its source is asked for as a string.
  EXPECT_EQ(concat->GetParamType(1, point), types.GetUnboundedRoot());
  EXPECT_EQ(concat->GetParamSourceType(1, point), types.GetStringType());
  EXPECT_EQ(concat->GetParamKindMask(1, point), 172);
  std::unique_ptr<TCalcIncomingFunc> format = Make(kStrFormat);
  EXPECT_FALSE(format->ParamCountsAsSource(2));
  EXPECT_TRUE(Make(kStrUnion)->LosesExactness(point, 2, 0));
  EXPECT_EQ(Make(kStrAutoInc)->GetParamType(2, point), types.GetNumericRoot());
  EXPECT_EQ(Make(kStrCopyByDelim)->GetParamType(4, point), types.GetLogicType());
}

TEST_F(StringFuncs, FormatReplacesPlaceholdersWithTheJoinedSources) {
  struct TCase {
    std::string Format;
    std::vector<std::string> First, Second;  // sources of "#1" and "#2"
    std::string Expected;
  };
  // Placeholder #1 reads parameter 2, because parameter 1 is the format. Sources are joined with a
  // comma and a space, and empty or missing ones are skipped. A "##;" ahead of the placeholder or
  // a source "##/" changes the joiner, and a source "###." supplies the ending, which is dropped
  // when there is nothing to end. At most two digits are read, so "#123" is #12 followed by a
  // plain 3.
  const TCase cases[] = {
      {std::string("Параметр ##1=#1"_cp), {"7"}, {}, std::string("Параметр #1=7"_cp)},
      {"#1", {"a", "b"}, {}, "a, b"},
      {"##;#1", {"a", "b"}, {}, "a; b"},
      {"#1", {"a", "b", "###."}, {}, "a, b."},
      {"#1", {"a", "##/", "b", "c"}, {}, "a/b/c"},
      {"#1", {"a", "", "-", "b"}, {}, "a, b"},
      {"#1!", {"###."}, {}, "!"},
      {"[#1|#2]", {}, {"x"}, "[|x]"},
      {"#0#2", {"a"}, {"x"}, "x"},
      {"#12 #123", {}, {}, " 3"},
      {"a##b#", {}, {}, "a#b#"},
      {"#45", {}, {}, ""},
      {"", {"a"}, {}, ""},
  };
  std::unique_ptr<TCalcIncomingFunc> func = Make(kStrFormat);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Format);
    params.Views.clear();
    // The walker adds to this list on each opening, so it is emptied to let the check below speak
    // for one format only.
    params.Opened.clear();
    Texts(1, {c.Format});
    Texts(2, c.First);
    Texts(3, c.Second);
    EXPECT_EQ(Run(*func, text, nullptr), c.Expected);
    // A placeholder beyond the declared parameters reads nothing.
    for (int32_t n : params.Opened) EXPECT_LE(n, 31);
  }
}

TEST_F(StringFuncs, ConcatenationUnionAndReduction) {
  std::unique_ptr<TCalcIncomingFunc> concat = Make(kStrConcat);
  Texts(1, {"1"});
  Texts(3, {"3"});
  Texts(10, {"0"});
  // The parts follow the numbers of the parameters, 1, 3 and 10, and the gaps between them add
  // nothing.
  EXPECT_EQ(Run(*concat, text, nullptr), "130");
  params.Views.clear();
  // With no source at all the result is an empty text, and the old value does not survive.
  EXPECT_EQ(Run(*concat, text, Text("old")), "");

  std::unique_ptr<TCalcIncomingFunc> join = Make(kStrUnion);
  params.Views.clear();
  // The delimiter is set directly because Texts would turn "-" into a source without value.
  On(1, Text("-"));
  Texts(2, {"a", "", "b"});
  Texts(3, {"", "c"});
  Texts(11, {"z"});
  // Empty texts are left out together with their delimiter: a, b, c and z come from three
  // parameters, and no double dash appears where the empty ones stood.
  EXPECT_EQ(Run(*join, text, nullptr), "a-b-c-z");
  // An arriving object carries no text of its own, so the whole union must be computed again and
  // match the full calculation.
  EXPECT_EQ(Run(*join, text, nullptr, std::make_unique<TUREventIID>(wpReset)), "a-b-c-z");

  std::unique_ptr<TCalcIncomingFunc> reduce = Make(kStrReduction);
  struct TCase {
    std::string A, B, Expected;  // "-": no value
  };
  // The second text covers the end of the first: "12" over "00000" keeps the first 5 - 2 = 3 zeros
  // and gives "00012". A longer second text replaces the first completely, and a missing or empty
  // one leaves it as it is.
  for (const TCase& c : {TCase{"00000", "12", "00012"}, TCase{"12", "abc", "abc"}, TCase{"-", "12", "12"},
                         TCase{"abc", "-", "abc"}, TCase{"abc", "", "abc"}}) {
    SCOPED_TRACE(c.A + " / " + c.B);
    params.Views.clear();
    Texts(1, {c.A});
    Texts(2, {c.B});
    EXPECT_EQ(Run(*reduce, text, nullptr), c.Expected);
  }
}

TEST_F(StringFuncs, AutoIncrementCountsInTextAndRefusesNumbersBeyond32Bits) {
  std::unique_ptr<TCalcIncomingFunc> func = Make(kStrAutoInc);
  struct TCase {
    std::string Previous;
    long double Positions;
    std::string Expected;
  };
  // The width comes from the number of positions and not from the previous text, so twenty digits
  // ending in 7 with two positions become "08". A text that is no number starts again at 1. The
  // width is only a minimum, so 99 grows to 100, and zero or negative positions add no padding.
  // The largest 32-bit value is still accepted and its successor is written out in full.
  for (const TCase& c : {TCase{"0041", 4, "0042"}, TCase{"A7", 3, "001"}, TCase{"", 3, "001"}, TCase{"9", 0, "10"},
                         TCase{"99", 1.9L, "100"}, TCase{"5", -3, "6"}, TCase{"2147483647", 0, "2147483648"},
                         TCase{"00000000000000000007", 2, "08"}}) {
    SCOPED_TRACE(c.Previous);
    params.Views.clear();
    Texts(1, {c.Previous});
    On(2, Num(c.Positions));
    EXPECT_EQ(Run(*func, text, nullptr), c.Expected);
  }
  // The value stays as it was when the counter refuses.
  for (const auto& [previous, positions, message] :
       {std::tuple{"2147483648", 4.0L, std::string(kAutoIncOutOfRange) + "2147483648"},
        std::tuple{"99999999999999999999999", 4.0L, std::string(kAutoIncOutOfRange) + "99999999999999999999999"},
        std::tuple{"1", 1e12L, std::string(kAutoIncPositionsOutOfRange) + "1000000000000"}}) {
    SCOPED_TRACE(previous);
    Texts(1, {previous});
    On(2, Num(positions));
    TMemberExec rec(d.Person, text, nullptr);
    // A new value is put in beforehand, so finding it again shows that the refusal comes before
    // anything is written.
    rec.GetSingleModifier()->SetNewValue(Text("before"));
    EXPECT_EQ(MessageOf([&] { func->CalcResult(rec, kCalcFull); }), message);
    EXPECT_EQ(Shown(rec.NewValue()), "before");
  }
}

TEST_F(StringFuncs, CopyByPositionAndByDelimiter) {
  std::unique_ptr<TCalcIncomingFunc> copy = Make(kStrCopy);
  struct TCopyCase {
    std::string Text;
    long double First, Count;
    std::string Expected;
  };
  // Positions count from 1, so 3 and 2 take "cd" from "abcdef". A count that runs past the end is
  // cut to what is there, while a start outside the text or a count of 0 empties the value, shown
  // as "nil". A start of 2.5 acts as 3 and gives "c", and 1e30 must be handled although it fits no
  // integer type.
  for (const TCopyCase& c : {TCopyCase{"abcdef", 3, 2, "cd"}, TCopyCase{"abcdef", 0, 2, "nil"},
                             TCopyCase{"abcdef", 3, 0, "nil"}, TCopyCase{"abcdef", 5, 10, "ef"},
                             TCopyCase{"abcdef", 7, 1, "nil"}, TCopyCase{"abcdef", 2.5L, 1, "c"},
                             TCopyCase{"abcdef", 1e30L, 1e30L, "nil"}, TCopyCase{"", 1, 1, "nil"}}) {
    SCOPED_TRACE(c.Text + " " + std::to_string(static_cast<double>(c.First)));
    Texts(1, {c.Text});
    On(2, Num(c.First));
    On(3, Num(c.Count));
    EXPECT_EQ(Run(*copy, text, Text("old")), c.Expected);
  }

  std::unique_ptr<TCalcIncomingFunc> delim = Make(kStrCopyByDelim);
  struct TDelimCase {
    std::string Text, Delimiter;
    bool After, Last;
    std::string Expected;
  };
  // After chooses the side of the delimiter and Last chooses which delimiter, so "a,b,c" yields
  // "a", "b,c", "a,b" or "c". When the delimiter is empty or not found, or nothing follows it, the
  // value is emptied and the whole text is not returned instead.
  for (const TDelimCase& c : {TDelimCase{"a,b,c", ",", false, false, "a"}, TDelimCase{"a,b,c", ",", true, false, "b,c"},
                              TDelimCase{"a,b,c", ",", false, true, "a,b"}, TDelimCase{"a,b,c", ",", true, true, "c"},
                              TDelimCase{"abc", ";", false, false, "nil"}, TDelimCase{"a,", ",", true, false, "nil"},
                              TDelimCase{"abc", "", false, false, "nil"}, TDelimCase{"", ",", false, false, "nil"}}) {
    SCOPED_TRACE(c.Text + " " + c.Delimiter);
    Texts(1, {c.Text});
    Texts(2, {c.Delimiter});
    On(3, Logic(c.After));
    On(4, Logic(c.Last));
    EXPECT_EQ(Run(*delim, text, Text("old")), c.Expected);
  }
}

TEST_F(StringFuncs, RegularExpressionTakesTheSubExpression) {
  std::unique_ptr<TCalcIncomingFunc> func = Make(kStrRegExpr);
  // The marker must differ from every number in the table, which tries 0 and a negative one as
  // real input.
  constexpr long double kNoNumber = -1000;
  struct TCase {
    std::string Text, Expression;
    long double Number;  // kNoNumber: parameter 3 without a source
    std::string Expected;
  };
  // Without a number, or with 0, the first sub-expression is taken. Number 1 means the first pair
  // of brackets and not the whole match, so "[0-9]+" gives nothing although it matches. The same
  // happens with a number beyond the brackets, a negative one, or a group in an expression that
  // does not match.
  for (const TCase& c : {TCase{"key=42;v=7", "([a-z]+)=([0-9]+)", 2, "42"}, TCase{"key=42", "([a-z]+)=([0-9]+)", kNoNumber, "key"},
                         TCase{"key=42", "([a-z]+)=([0-9]+)", 0, "key"}, TCase{"key=42", "[0-9]+", 1, "nil"},
                         TCase{"key=42", "([a-z]+)=([0-9]+)", 3, "nil"}, TCase{"key=42", "([a-z]+)=([0-9]+)", -2, "nil"},
                         TCase{"key=42", "x(y)?", 1, "nil"}, TCase{std::string("Дом"_cp), std::string("(?i)(дом)"_cp), 1, std::string("Дом"_cp)},
                         TCase{"", "(a)", 1, "nil"}, TCase{"a", "", 1, "nil"}}) {
    SCOPED_TRACE(c.Expression);
    params.Views.clear();
    Texts(1, {c.Text});
    Texts(2, {c.Expression});
    if (c.Number != kNoNumber) On(3, Num(c.Number));
    EXPECT_EQ(Run(*func, text, Text("old")), c.Expected);
  }

  // On an array attribute number 0 takes the sub-expression of the element being computed.
  TAttr* array = AddTestAttr(*d.Person, "Части"_cp, types.GetStringType());
  // The bit and the element count together turn the attribute into an array of three, where 0 no
  // longer means the first sub-expression.
  array->Physic |= 0x80;
  array->ElementCount = 3;
  Texts(1, {"a-b-c"});
  Texts(2, {"(.)-(.)-(.)"});
  On(3, Num(0));
  TMemberExec rec(d.Person, array, nullptr);
  // Element 3 of "a-b-c" picks the third pair of brackets and so "c". On a plain attribute the
  // same 0 would have given "a".
  rec.Element = 3;
  func->CalcResult(rec, kCalcFull);
  EXPECT_EQ(Shown(rec.NewValue()), "c");
}

TEST_F(StringFuncs, ABrokenExpressionClearsAndIsLoggedOncePerFunctional) {
  TLogCapture log;
  std::unique_ptr<TCalcIncomingFunc> first = Make(kStrRegExpr);
  std::unique_ptr<TCalcIncomingFunc> second = Make(kStrRegExpr);
  Texts(1, {"text"});
  Texts(2, {"(unclosed"});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Run(*first, text, Text("old")), "nil");
  // The compilation is tried again on each run, so the counter reaches 3, while the log below
  // shows only one line for the three.
  EXPECT_EQ(dynamic_cast<TInFunc_RegExpr&>(*first).FailedCompiles, 3);
  Texts(2, {"[also broken"});
  // A different broken expression in the same functional adds no line, since the log is limited
  // per functional and not per expression. The second functional then reports it on its own
  // account.
  EXPECT_EQ(Run(*first, text, Text("old")), "nil");
  EXPECT_EQ(Run(*second, text, Text("old")), "nil");
  std::vector<std::string> logged;
  // Only lines that begin with this prefix are kept, so other messages written during the test do
  // not disturb the comparison.
  for (const std::string& line : log.Get())
    if (line.find("omInFuncSimplest") == 0) logged.push_back(line);
  EXPECT_EQ(logged, (std::vector<std::string>{"omInFuncSimplest: Регулярное выражение некорректно: (unclosed",
                                              "omInFuncSimplest: Регулярное выражение некорректно: [also broken"}));
}

TEST_F(StringFuncs, ASearchThatCannotFinishFailsTheModificationAndKeepsTheValue) {
  std::unique_ptr<TCalcIncomingFunc> func = Make(kStrRegExpr);
  // The closing "!" makes the match fail after the 40 letters, and the nested repetition can
  // divide those letters into groups in 2 to the power of 39 ways, which a backtracking search
  // would go through one by one.
  Texts(1, {std::string(40, 'a') + "!"});
  Texts(2, {"^(\\w+\\s?)*$"});
  TMemberExec rec(d.Person, text, Text("old"));
  rec.GetSingleModifier()->SetNewValue(Text("before"));
  // Unlike a broken expression, which empties the value and goes on, an abandoned search must
  // throw, so that a missing answer is not taken for a text that does not match.
  EXPECT_THROW(func->CalcResult(rec, kCalcFull), ERegExpr);
  EXPECT_EQ(Shown(rec.NewValue()), "before");
}

}  // namespace
}  // namespace kx::testing
