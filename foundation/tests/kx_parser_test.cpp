/*
 * Checks a text parser that moves a one-based position over its input. Successful matches and
 * reads advance that position, failed ones leave it in place, and a stack of saved positions lets
 * a caller go back. Bracketed spans are tested as a table, the other calls as one continuous walk
 * in which each step starts where the last one stopped.
 */
#include "foundation/kx_parser.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(KxParser, BracketedSpansNestAndQuotesEndAtTheNextOne) {
  struct Case {
    const char* text;
    const char* open;
    const char* close;
    bool ok;
    const char* inner;
    // One past the closing mark on success: in "{{}{}}tail" the outer bracket closes at 6, so 7.
    // Failure leaves 1. When both marks are equal nothing can nest, so 'ab'c' ends at its second
    // quote.
    int positionAfter;
  } cases[] = {
      {"{{x}}", "{", "}", true, "{x}", 6},
      {"{a}{b}", "{", "}", true, "a", 4},
      {"{}}", "{", "}", true, "", 3},
      {"{{}{}}tail", "{", "}", true, "{}{}", 7},
      {"'ab'c'", "'", "'", true, "ab", 5},
      {"<<a>>b>>", "<<", ">>", true, "a", 6},
      {"{{x}", "{", "}", false, "", 1},
      {"x{}", "{", "}", false, "", 1},
      {"", "{", "}", false, "", 1},
      {"{x}", "", "}", false, "", 1},
      {"{x}", "{", "", false, "", 1},
  };
  for (const auto& c : cases) {
    TKxParser p(c.text);
    std::string r = "untouched";
    EXPECT_EQ(p.ExtractBracketed(c.open, c.close, r), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r, c.inner) << c.text;
    }
    EXPECT_EQ(p.Position(), c.positionAfter) << c.text;
  }
}

TEST(KxParser, ExpectBracketedRaisesWithUnknownPosition) {
  TKxParser p("(abc");
  try {
    p.ExpectBracketed("(", ")");
    FAIL() << "nothing raised";
  } catch (const EKxParse& e) {
    EXPECT_EQ(e.Message, "Ождается строка"_cp);
    // The exception carries -1 instead of a place in the text, and the parser itself has not
    // moved.
    EXPECT_EQ(e.Position, -1);
  }
  EXPECT_EQ(p.Position(), 1);
  EXPECT_EQ(TKxParser("(abc)").ExpectBracketed("(", ")"), "abc");
}

TEST(KxParser, MatchSkipReadAndSavedPositions) {
  TKxParser p(std::string("  SELECT ") + std::string("Имя"_cp) + ", x;rest");
  EXPECT_EQ(p.SkipBlanks(), 2);
  EXPECT_FALSE(p.Match("select"));
  EXPECT_EQ(p.Position(), 3);
  EXPECT_TRUE(p.Match("select", false));
  EXPECT_EQ(p.Position(), 9);
  p.SavePosition();
  p.SkipBlanks();
  EXPECT_TRUE(p.Match("имя"_cp, false));
  // The parser already stands on the comma at 13, so the text read is empty and the delimiter is
  // not consumed.
  EXPECT_EQ(p.ReadUntil({";", ","}), "");
  EXPECT_TRUE(p.Match(","));
  // The empty delimiter is ignored. If it matched, nothing would be read.
  EXPECT_EQ(p.ReadUntil({";", ""}), " x");
  EXPECT_EQ(p.Position(), 16);
  p.RestorePosition(true);  // pops, stays
  EXPECT_EQ(p.Position(), 16);
  p.PushPosition(3);
  p.RestorePosition();
  EXPECT_EQ(p.Position(), 3);
  EXPECT_EQ(p.PopPosition(), 1);  // empty stack
  p.SetPosition(17);
  // No delimiter is found, so the rest of the text is read.
  EXPECT_EQ(p.ReadUntil({"zz"}), "rest");
  EXPECT_TRUE(p.AtEnd());
  EXPECT_FALSE(p.Match("x"));
  EXPECT_TRUE(p.Match(""));

  TKxParser d("aaab");
  EXPECT_EQ(d.SkipChars("a", 2), 2);
  EXPECT_EQ(d.SkipChars("ab"), 2);
  EXPECT_TRUE(d.AtEnd());
  EXPECT_EQ(d.SkipChars("ab"), 0);
}

}  // namespace
}  // namespace kx
