#include "foundation/reg_expr.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace kx {
namespace {

TEST(RegExpr, WordClassesSeeCyrillicLetters) {
  struct Case {
    std::string_view pattern, text;
    bool found;
  } cases[] = {
      {"(?i)\\bдом\\b"_cp, "Наш Дом стоит"_cp, true},
      {"(?i)\\bдом\\b"_cp, "Домик"_cp, false},     // part of a longer word
      {"(?i)\\bдом\\b"_cp, "гардом"_cp, false},
      {"^\\w+$", "Счёт"_cp, true},
      {"^\\w+$", "Счёт 1"_cp, false},
      {"\\W", "ёЁ"_cp, false},
      {"^\\d+$", "2024", true},
  };
  for (const auto& c : cases) {
    TRegExpr re(c.pattern);
    EXPECT_EQ(re.Exec(c.text), c.found) << platform::Cp1251ToUtf8(c.pattern) << " on "
                                        << platform::Cp1251ToUtf8(c.text);
  }
  TRegExpr word("\\w+");
  ASSERT_TRUE(word.Exec("  Привет, мир"_cp));
  EXPECT_EQ(word.Match(0), "Привет"_cp);
  EXPECT_EQ(word.MatchPos(0), 3);
}

TEST(RegExpr, DotMatchesLineBreaksOnlyWhenAsked) {
  const std::string text("начало\r\nконец"_cp);
  TRegExpr plain("начало.+конец"_cp);
  EXPECT_FALSE(plain.Exec(text));
  TRegExpr dotAll("начало.+конец"_cp, TRegExpr::roDotAll);
  ASSERT_TRUE(dotAll.Exec(text));
  EXPECT_EQ(dotAll.Match(0), text);
}

TEST(RegExpr, ARunawaySearchRaisesInsteadOfAnsweringNoMatch) {
  // Nested repeats over a long line that fails at its end backtrack past PCRE2's match limit.
  TRegExpr re("^(\\w+\\s?)*$");
  const std::string text = std::string(40, 'a') + "!";
  try {
    re.Exec(text);
    FAIL() << "the search should have stopped at the match limit";
  } catch (const ERegExpr& e) {
    EXPECT_NE(std::string(e.what()).find("TRegExpr(exec): "), std::string::npos) << e.what();
  }
  // The same object still answers ordinary searches afterwards.
  EXPECT_TRUE(re.Exec("слово и слово"_cp));
  EXPECT_FALSE(re.Exec("!"));
}

TEST(RegExpr, CyrillicRangesTakeYoWhenAsked) {
  struct Case {
    std::string_view pattern, text;
    bool widened, plain;  // found with roCyrillicRanges, found without it
  } cases[] = {
      {"^[а-я]+$"_cp, "ёж"_cp, true, false},
      {"^[А-Я]+$"_cp, "ЁЖ"_cp, true, false},
      {"^[А-я]+$"_cp, "Ёё"_cp, true, false},         // spans both
      {"^[^а-я]+$"_cp, "ё"_cp, false, true},          // a negated class excludes it as well
      {"^[б-я]+$"_cp, "ё"_cp, false, false},          // does not span а..я
      {"^[\\]а-я]+$"_cp, "]ё"_cp, true, false},      // an escaped "]" inside the class
      {"^[[:digit:]а-я]+$"_cp, "1ё"_cp, true, false},  // a POSIX class inside it
      {"^\\[а-я\\]$"_cp, "[а-я]"_cp, true, true},  // escaped brackets are no class: nothing added
      {"^\\[а-я\\]$"_cp, "[а-яё]"_cp, false, false},
  };
  for (const auto& c : cases) {
    TRegExpr widened(c.pattern, TRegExpr::roCyrillicRanges);
    TRegExpr plain(c.pattern);
    EXPECT_EQ(widened.Exec(c.text), c.widened) << platform::Cp1251ToUtf8(c.pattern);
    EXPECT_EQ(plain.Exec(c.text), c.plain) << platform::Cp1251ToUtf8(c.pattern);
  }
}

}  // namespace
}  // namespace kx
