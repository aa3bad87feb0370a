// The template, file-name and in-words members: declarations, the Windows file-name parts read and
// written back, the template applied to the stored text, and numbers and dates in words.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "functionals/out_text_view_funcs.h"
#include "functionals/tests/out_member_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/impulses.h"
#include "objmodel/modifiers.h"
#include "values/number_words.h"

namespace kx::testing {
namespace {

class OutTextViewFuncs : public OutMemberFixture {
 protected:
  // Every read also checks that the result is typed as a string, whatever the type of the
  // attribute behind it. A null `stored` stands for an empty slot and must still give a typed
  // result, not a missing one.
  std::string ReadThrough(int32_t member, TCustomVal* stored, int32_t ida = kDocNumber) {
    TFuncPnt point = Point(d.Doc, ida);
    TOutComputeRec request = Request(point, stored);
    std::unique_ptr<TOutResult> result = Make(member)->Compute(request);
    EXPECT_EQ(ValueOf(result.get())->Type, d.Types().GetStringType());
    return Describe(result.get());
  }
  // The text a write of `written` over the stored `old` stores through the member.
  std::string WriteThrough(int32_t member, std::string_view old, std::string_view written) {
    // The modifier starts with the old text, because a member that replaces one part of a file
    // name has to take the other part from it.
    TSingleModifier modifier(Text(old), nullptr, nullptr);
    std::unique_ptr<TAtomVal> value = Text(written);
    // The impulse is given a bare pointer, so `value` must stay alive until ReverseExec has
    // returned.
    TSingleReverseImpulse impulse(value.get());
    TMemberReverseExec exec(&modifier);
    exec.Impulse = &impulse;
    TFuncPnt point = Point(d.Doc, kDocNumber);
    exec.Modification = &point;
    Make(member)->ReverseExec(exec);
    // The write has no return value to check: the member leaves its outcome in the modifier, and
    // it is picked up from there.
    TCustomVal* stored = modifier.GetNewValue();
    // A member that set nothing gives "none", which keeps that case apart from one that stored an
    // empty text.
    if (!stored) return "none";
    EXPECT_EQ(stored->Type, d.Types().GetStringType());
    return stored->GetText();
  }
};

TEST_F(OutTextViewFuncs, DeclarationsAsWrittenDown) {
  const std::string_view custom = "Custom исходящий функционал"_cp;
  // Members 92 and 93 are the two that accept a reverse write, and both read through on it. Of the
  // two, 93 alone skips the old value.
  ExpectGoldenDecls({
      {.Number = 50, .ClassName = "TOutFunc_StrTemplate", .Parent = "TOutFunc_TextViewCustom",
       .Caption = "По шаблону"_cp, .Description = "К хранимому значению применяется пользовательский шаблон"_cp,
       .ShortName = custom, .SourceType = 2, .KindMask = 188, .UsageFlags = 0, .SkipsOldValue = 1},
      {.Number = 92, .ClassName = "TOutFunc_StrFileNameWOExt", .Parent = "TOutFunc_TextViewCustom",
       .Caption = "Имя файла без расширения"_cp,
       .Description = "Возвращает строку, содержащую имя файла без расширения. Поддерживает реверс."_cp,
       .ShortName = "FileNameWOExt", .SourceType = 2, .KindMask = 188, .UsageFlags = 0, .AcceptsReverse = 1,
       .ReadThroughOnReverse = 1},
      {.Number = 93, .ClassName = "TOutFunc_StrFileNameExt", .Parent = "TOutFunc_TextViewCustom",
       .Caption = "Расширение имени файла"_cp,
       .Description = "Возвращает строку, содержащую расширение файла без точки. Поддерживает реверс."_cp,
       .ShortName = "FileNameExt", .SourceType = 2, .KindMask = 188, .UsageFlags = 0, .SkipsOldValue = 1,
       .AcceptsReverse = 1, .ReadThroughOnReverse = 1},
      {.Number = 51, .ClassName = "TOutFunc_NumInWords", .Parent = "TOutFunc_InWordsCustom", .Caption = "Прописью"_cp,
       .Description = "Прописью целая часть числа ... 345,321 -> стриста цорок пять"_cp, .ShortName = custom,
       .SourceType = 14, .KindMask = 168, .UsageFlags = 0},
      {.Number = 52, .ClassName = "TOutFunc_NumInWordsValuta", .Parent = "TOutFunc_NumInWords",
       .Caption = "Прописью + рубли/копейки"_cp,
       .Description = "Прописью... 345 -> стриста цорок пять рублей 00 копеек"_cp, .ShortName = custom,
       .SourceType = 14, .KindMask = 168, .UsageFlags = 0},
      {.Number = 53, .ClassName = "TOutFunc_DateInWords", .Parent = "TOutFunc_InWordsCustom",
       .Caption = "Прописью / именительный падеж"_cp, .Description = "Прописью. 2006.12.11 -> 11 декабрь 2006 г."_cp,
       .ShortName = custom, .SourceType = 11, .KindMask = 168, .UsageFlags = 0},
      {.Number = 54, .ClassName = "TOutFunc_DateInWordsGenitive", .Parent = "TOutFunc_DateInWords",
       .Caption = "Прописью / родительный падеж"_cp, .Description = "Прописью. 2006.12.11 -> 11 декабря 2006 г."_cp,
       .ShortName = custom, .SourceType = 11, .KindMask = 168, .UsageFlags = 0},
  });
}

TEST_F(OutTextViewFuncs, FileNamePartsFollowTheWindowsRules) {
  // The last dot after the last separator divides name from extension, so "report.final.doc" gives
  // "report.final" and "doc". A drive colon also ends the path, as in "C:report.txt". A trailing
  // dot belongs to neither part: "name." gives "name" and an empty extension.
  const struct {
    const char* Stored;
    const char* Name;
    const char* Ext;
  } cases[] = {
      {"C:\\Docs\\report.final.doc", "report.final", "doc"},
      {"README", "README", ""},
      {"C:report.txt", "report", "txt"},
      {"\\\\server\\share.d\\file", "file", ""},  // a dot in the path is no extension
      {"name.", "name", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    std::unique_ptr<TAtomVal> stored = Text(c.Stored);
    EXPECT_EQ(ReadThrough(92, stored.get()), c.Name);
    EXPECT_EQ(ReadThrough(93, stored.get()), c.Ext);
  }
  // An empty slot reads the same as the stored empty text in the table.
  EXPECT_EQ(ReadThrough(92, nullptr), "");
  EXPECT_EQ(ReadThrough(93, nullptr), "");
}

TEST_F(OutTextViewFuncs, WritesReplaceOnlyTheirPartAndDropThePath) {
  // The extension comes from the old text and the name from the written one. The folder is not
  // carried over, so the result is "summary.doc" without "C:\Docs\".
  EXPECT_EQ(WriteThrough(92, "C:\\Docs\\report.doc", "summary"), "summary.doc");
  EXPECT_EQ(WriteThrough(93, "C:\\Docs\\report.doc", "txt"), "report.txt");
  // Writing an empty extension removes the dot as well, giving "report" and not "report.".
  EXPECT_EQ(WriteThrough(93, "C:\\Docs\\report.doc", ""), "report");
  EXPECT_EQ(WriteThrough(92, "README", "LICENSE"), "LICENSE");
  // The reverse case: with no old name the dot is still put before the extension.
  EXPECT_EQ(WriteThrough(93, "", "txt"), ".txt");
}

TEST_F(OutTextViewFuncs, TheTemplateFormatsTheStoredText) {
  std::unique_ptr<TAtomVal> phone = Text("4951234567");
  EXPECT_EQ(ReadThrough(50, phone.get()), "4951234567");  // no template: the plain text
  EXPECT_EQ(ReadThrough(50, nullptr), "");
  std::unique_ptr<TAtomVal> sum = Number(0.5L);
  // The template is taken from the attribute, not from the member, so it is set there before the
  // read. With it 0.5 gets one whole digit, a decimal comma and two decimals.
  d.Doc->GetAttr(kDocSum)->IOMask = "|n|990.00|";
  EXPECT_EQ(ReadThrough(50, sum.get(), kDocSum), "0,50");
  // 12345 has five whole digits and the template has places for three, so the read must fail
  // instead of giving a shortened number.
  std::unique_ptr<TAtomVal> tooLarge = Number(12345);
  EXPECT_ANY_THROW(ReadThrough(50, tooLarge.get(), kDocSum));
}

TEST_F(OutTextViewFuncs, NumbersAndDatesInWords) {
  std::unique_ptr<TAtomVal> number = Number(345.321L);
  // The expected texts come from MoneyToWords itself, so these checks fix what the members pass to
  // it, not the wording. Member 51 passes the whole part, 345, without currency, and member 52
  // passes 345.321 with it.
  EXPECT_EQ(ReadThrough(51, number.get(), kDocSum), MoneyToWords(false, 345));
  EXPECT_EQ(ReadThrough(52, number.get(), kDocSum), MoneyToWords(true, 345.321L));
  // Without this the two checks above would also pass if the currency flag and the fraction made
  // no difference.
  EXPECT_NE(ReadThrough(51, number.get(), kDocSum), ReadThrough(52, number.get(), kDocSum));
  EXPECT_EQ(ReadThrough(51, nullptr, kDocSum), "");

  // Both settings shape the text of the date, so they are made before the reads below.
  d.Doc->GetAttr(kDocPeriod)->Physic = 0;
  d.Doc->GetAttr(kDocPeriod)->Exactness = 3;  // days
  std::unique_ptr<TAtomVal> date = Date(2006, 12, 11);
  // The same date goes through both members, and the month alone differs: nominative here,
  // genitive in the next check.
  EXPECT_EQ(ReadThrough(53, date.get(), kDocPeriod), "11 декабрь 2006 г."_cp);
  EXPECT_EQ(ReadThrough(54, date.get(), kDocPeriod), "11 декабря 2006 г."_cp);
  EXPECT_EQ(ReadThrough(54, nullptr, kDocPeriod), "");
  // At this exactness the day and month drop out of the text, although the stored date still has
  // them.
  d.Doc->GetAttr(kDocPeriod)->Exactness = 1;  // years
  EXPECT_EQ(ReadThrough(54, date.get(), kDocPeriod), "2006 г."_cp);
}

}  // namespace
}  // namespace kx::testing
