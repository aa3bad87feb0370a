/*
 * Checks the text helpers: splitting and joining, escaping, padding, searching, regular
 * expressions, case tables and bit flags. Most tests feed literal inputs to one function and
 * compare the exact result, with tables where edge cases matter. Text positions count from 1 and 0
 * means not found, while list indexes count from 0 and -1 means not found. Cyrillic samples use
 * the _cp suffix, which gives text with one byte per letter.
 */
#include "foundation/string_tools.h"

#include <gtest/gtest.h>

#include "foundation/reg_expr.h"

namespace kx {
namespace {

TEST(StringTools, SplitStringKeepsThePieceAfterTheLastSeparator) {
  // Empty text still yields one empty piece, and an empty separator yields the whole text as a
  // single piece.
  struct Case {
    std::string text, sep;
    TStringVector expected;
  } cases[] = {
      {"a,b,", ",", {"a", "b", ""}},
      {"a::b", "::", {"a", "b"}},
      {"", ",", {""}},
      {"abc", "", {"abc"}},
  };
  for (const auto& c : cases) {
    // The list starts with an entry because SplitString appends to it and must not clear it.
    TStringVector list{"kept"};
    SplitString(c.text, list, c.sep);
    TStringVector expected{"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(list, expected) << c.text;
  }
}

TEST(StringTools, NextSubStrSkipsLeadingSeparatorAndGivesNoEmptyLastToken) {
  // One leading separator is skipped, the empty token between the two commas is kept, and the
  // final comma adds nothing. SplitString would give five pieces for the same text.
  TEnumSubStrRec e = InitSubStrEnum(",a,,b,", ',');
  TStringVector tokens;
  while (NextSubStr(e)) tokens.push_back(e.Token);
  EXPECT_EQ(tokens, (TStringVector{"a", "", "b"}));
  EXPECT_FALSE(NextSubStr(e));

  TEnumSubStrRec empty = InitSubStrEnum("", ',');
  EXPECT_FALSE(NextSubStr(empty));
}

TEST(StringTools, EscapeAndUnescapeRoundTrip) {
  // Each escaped character becomes a backslash and two uppercase hex digits: tab 09, quote 22,
  // backslash 5C.
  EXPECT_EQ(EscapeText("a\tb\"c\\d"), "a\\09b\\22c\\5Cd");
  EXPECT_EQ(UnescapeText("\\41", '\\'), "A");
  EXPECT_EQ(UnescapeText("\\4g\\", '\\'), "\\4g\\");  // not two hex digits: kept as is
  EXPECT_EQ(UnescapeBackslashText("\\e9\\E9"), "\xE9\xE9");
  // Built byte by byte so that it holds all 256 values, the zero byte included.
  const std::string all = [] {
    std::string s;
    for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
    return s;
  }();
  EXPECT_EQ(UnescapeBackslashText(EscapeText(all)), all);
  // The escape character is escaped too, though it is not in the list; otherwise a literal % could
  // not be told from an escape.
  EXPECT_EQ(EscapeChars("a%b", "a", '%'), "%61%25b");
}

TEST(StringTools, PadNumber) {
  EXPECT_EQ(PadNumber(42, 5, '0'), "00042");
  // A number too wide for its field fills the field with "!" instead of being cut.
  EXPECT_EQ(PadNumber(123456, 3, '0'), "!!!");
  EXPECT_EQ(PadNumber(7, 2, ' '), " 7");
  EXPECT_EQ(PadNumber(4294967295u, 10, '0'), "4294967295");
  // The width is taken modulo 256, so 259 acts as 3.
  EXPECT_EQ(PadNumberZero(5, 256 + 3), "005");
}

TEST(StringTools, AbbreviateText) {
  const std::string t = "0123456789";
  // Mode 0 keeps the end, 2 the start and 1 both. The dots use three characters: max 7 leaves two
  // on each side, while max 5 in mode 1 leaves two, both given to the end. At max 3 there are no
  // dots, and mode 1 keeps one leading and two trailing characters. An unknown mode gives an empty
  // text.
  struct Case {
    int max, mode;
    std::string expected;
  } cases[] = {
      {5, 0, "...89"}, {5, 2, "01..."}, {5, 1, "...89"}, {7, 1, "01...89"},
      {10, 1, t},      {3, 0, "789"},   {3, 2, "012"},   {3, 1, "019"},
      {7, 3, ""},      {0, 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AbbreviateText(t, c.max, c.mode), c.expected) << c.max << "/" << c.mode;
}

TEST(StringTools, TextBeforeOrAfter) {
  // The third argument chooses the part after the separator, the fourth the last separator instead
  // of the first.
  EXPECT_EQ(TextBeforeOrAfter("a::b::c", "::", false, false), "a");
  EXPECT_EQ(TextBeforeOrAfter("a::b::c", "::", true, false), "b::c");
  EXPECT_EQ(TextBeforeOrAfter("a::b::c", "::", true, true), "c");
  EXPECT_EQ(TextBeforeOrAfter("a::b::c", "::", false, true), "a::b");
  EXPECT_EQ(TextBeforeOrAfter("::x", "::", false, false), "");
  EXPECT_EQ(TextBeforeOrAfter("abc", "::", true, false), "");
}

TEST(StringTools, TextToBool) {
  EXPECT_TRUE(TextToBool(" Yes "));
  EXPECT_TRUE(TextToBool("1"));
  EXPECT_FALSE(TextToBool("N"));
  try {
    TextToBool("maybe");
    FAIL();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "константа не распознана"_cp);
  }
}

TEST(StringTools, PosFromAndReplacements) {
  EXPECT_EQ(PosFrom("b", "abcb", 1), 2);
  EXPECT_EQ(PosFrom("b", "abcb", 3), 4);
  EXPECT_EQ(PosFrom("cb", "abcb", 4), 0);  // cannot fit
  EXPECT_EQ(PosFrom("b", "abcb", 0), 0);
  EXPECT_EQ(PosFrom("", "abcb", 1), 0);
  EXPECT_EQ(ReplaceAll("aXbXc", "X", "--"), "a--b--c");
  // Replaced text is not searched again: the first two letters become "b" and the single "a" left
  // over stays.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAllNoCase("Привет ПРИВЕТ x"_cp, "привет"_cp, "y"), "y y x");
  EXPECT_EQ(ReplaceHash("#1-#2", "N"), "N1-N2");
  EXPECT_EQ(RepeatString("ab", 3), "ababab");
  EXPECT_EQ(RepeatString("ab", -1), "");
}

TEST(StringTools, JoinAndIndex) {
  TStringVector lines{"a", "", "b"};
  EXPECT_EQ(JoinStringList(&lines, ", ", false), "a, , b");
  // With true, empty entries are dropped together with their separator.
  EXPECT_EQ(JoinStringList(&lines, ", ", true), "a, b");
  EXPECT_EQ(JoinStringList(nullptr, ", ", true), "");
  EXPECT_EQ(IndexOfStr("b", lines), 2);
  EXPECT_EQ(IndexOfStr("B", lines), -1);
  EXPECT_TRUE(IsStrInArray("", lines));
}

TEST(StringTools, TextPosToLineColCountsLinesAndSkipsCr) {
  const std::string t = "ab\r\ncd\nef";
  // TPoint holds a column counted from 0 and a line counted from 1. A position past the end is
  // clamped to the end of the text.
  EXPECT_EQ(TextPosToLineCol(t, 1), (TPoint{0, 1}));
  EXPECT_EQ(TextPosToLineCol(t, 3), (TPoint{2, 1}));  // at the CR
  EXPECT_EQ(TextPosToLineCol(t, 5), (TPoint{0, 2}));  // "c"
  EXPECT_EQ(TextPosToLineCol(t, 9), (TPoint{1, 3}));  // "f"
  EXPECT_EQ(TextPosToLineCol(t, 1000), (TPoint{2, 3}));
}

TEST(StringTools, RegularExpressionsOnWindows1251Text) {
  EXPECT_TRUE(MatchRegExpr("Счёт 15"_cp, "(?i)^счЁт \\d+$"_cp));
  EXPECT_FALSE(MatchRegExpr("Счёт"_cp, "^счёт"_cp));
  EXPECT_EQ(ExtractRegExprMatch("Дата: 12.05.2024"_cp, "(\\d+)\\.(\\d+)\\.(\\d+)", 2), "05");
  EXPECT_EQ(ExtractRegExprMatch("Дата: 12.05.2024"_cp, "Д(ат)а"_cp, 0), "Дата"_cp);
  EXPECT_EQ(ExtractRegExprMatch("abc", "x(y)", 1), "");
  // A group that took no part in the match gives an empty text, as a failed match does.
  EXPECT_EQ(ExtractRegExprMatch("abc", "a(x)?b", 1), "");
  EXPECT_THROW(MatchRegExpr("abc", "(unclosed"), ERegExpr);
  TRegExpr re("ё+"_cp);
  ASSERT_TRUE(re.Exec("жжёёж"_cp));
  // Positions count bytes from 1, and each letter is one byte, so two letters precede the match;
  // in UTF-8 this would be 5.
  EXPECT_EQ(re.MatchPos(0), 3);
  EXPECT_EQ(re.MatchLen(0), 2);
}

TEST(StringTools, CaseAndOemTables) {
  EXPECT_EQ(UpperText("abcяёўґ"_cp), "ABCЯЁЎҐ"_cp);
  EXPECT_EQ(LowerText("ABCЯЁЎҐ№"_cp), "abcяёўґ№"_cp);
  EXPECT_TRUE(SameText("Ёлка"_cp, "ёЛКА"_cp));
  // OEM 866: "Привет" is 8F E0 A8 A2 A5 E2; Ё is F0; a box corner becomes "+".
  EXPECT_EQ(OemToAnsiText("\x8F\xE0\xA8\xA2\xA5\xE2\xF0\xDA|"), "ПриветЁ+|"_cp);
}

TEST(StringTools, FlagsAndNumbers) {
  EXPECT_TRUE(IsNumberInRange(1, 3));
  EXPECT_TRUE(IsNumberInRange(3, 3));
  EXPECT_FALSE(IsNumberInRange(0, 3));
  EXPECT_FALSE(IsNumberInRange(-1, 3));  // compared unsigned
  EXPECT_TRUE(IsNumberInRange(1, -1));  // count -1 is the largest unsigned
  EXPECT_TRUE(HasAllFlags(0b111, 0b101));
  EXPECT_FALSE(HasAllFlags(0b011, 0b101));
  // An empty set of flags counts as not present.
  EXPECT_FALSE(HasAllFlags(0b111, 0));
  uint32_t v = 0b1000;
  SetFlagBits(&v, 0b0011, true);
  EXPECT_EQ(v, 0b1011u);
  SetFlagBits(&v, 0b1001, false);
  EXPECT_EQ(v, 0b0010u);
  SetFlagBits(nullptr, 1, true);
  const int32_t arr[] = {4, 8};
  EXPECT_TRUE(IntInArray(8, arr));
  EXPECT_FALSE(IntInArray(5, arr));
  EXPECT_EQ(SwapOneTwo(1), 2);
  EXPECT_EQ(SwapOneTwo(2), 1);
  EXPECT_EQ(SwapOneTwo(3), 0);
  // Only a difference is checked, as C++ leaves open which argument is evaluated first.
  EXPECT_NE(ReadCycleCounter(), ReadCycleCounter());
}

}  // namespace
}  // namespace kx
