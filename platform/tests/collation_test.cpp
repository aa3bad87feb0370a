/*
 * Checks the ordering and case folding of Windows-1251 names. Fixed pairs and one mixed list pin
 * the order itself, random names test that comparison and sorting are consistent, and walks over
 * all 256 byte values test the primary weights and the case functions. Non-ASCII literals are
 * UTF-8 here and pass through Cp first, because the functions under test work on single bytes.
 */
#include "platform/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace kx::platform {
namespace {

std::string Cp(const char* utf8) { return Utf8ToCp1251(utf8); }

// Case only breaks ties: "aB" precedes "Ab" because the letters match and the first case
// difference decides, while "Aa" precedes "ab" because the second letter outranks case. The hyphen
// counts as a character below the digits, so "x-1" precedes "x1".
TEST(Collation, PairsSortInTheLocaleOrder) {
  // Each pair: first sorts strictly before second (in both argument orders).
  const std::pair<const char*, const char*> ordered[] = {
      {"a", "A"},      {"A", "b"},       {"a", "b"},       {"aB", "Ab"},     {"Aa", "ab"},
      {"ab", "abc"},   {"", "a"},        {"z", "а"},       {"Z", "а"},       {"9", "a"},
      {"0", "9"},      {"!", "0"},       {" ", "!"},       {"\t", "!"},      {"_", "0"},
      {"е", "ё"},      {"ё", "Ё"},       {"Ё", "ж"},       {"Е", "ё"},       {"елка", "ёлка"},
      {"ёлка", "жук"}, {"я", "Я"},       {"а", "Б"},       {"Иван", "иванов"}, {"x-1", "x1"},
      {"file 2", "file2"}, {"г", "ґ"},   {"ґ", "д"},       {"и", "і"},       {"у", "ў"},
  };
  for (const auto& [a, b] : ordered) {
    EXPECT_LT(CompareNames(Cp(a), Cp(b)), 0) << a << " < " << b;
    EXPECT_GT(CompareNames(Cp(b), Cp(a)), 0) << b << " > " << a;
  }
}

TEST(Collation, OnlyIdenticalNamesAreEqualAndTheOrderIsTotal) {
  std::mt19937 rng(7);
  // 0x98 has no character in Windows-1251, so it is added as a raw byte instead of through Cp.
  const std::string alphabet = Cp("aAbBzZ09 !-_еЕёЁжЖяЯ") + std::string("\x98\xA0", 2);
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) {
    std::string s;
    // Lengths run from 0 to 4, so empty names and duplicates turn up among the 400 and the
    // equality check meets both outcomes.
    const int len = static_cast<int>(rng() % 5);
    for (int k = 0; k < len; ++k) s += alphabet[rng() % alphabet.size()];
    names.push_back(s);
  }
  for (const auto& a : names)
    for (const auto& b : names) {
      const int ab = CompareNames(a, b), ba = CompareNames(b, a);
      EXPECT_EQ(ab == 0, a == b);
      // Only signs are compared: results of 5 and -2 would both reduce to 1 here.
      EXPECT_EQ((ab > 0) - (ab < 0), -((ba > 0) - (ba < 0)));
    }
  // Transitivity through a sort: every neighbour pair of the sorted list is in order.
  std::sort(names.begin(), names.end(), TNameLess());
  for (std::size_t i = 1; i < names.size(); ++i) EXPECT_LE(CompareNames(names[i - 1], names[i]), 0);
  // Names two apart are compared directly, since neighbours in order do not prove transitivity.
  // Writing i + 2 on the left avoids an unsigned wrap.
  for (std::size_t i = 0; i + 2 < names.size(); i += 7)
    EXPECT_LE(CompareNames(names[i], names[i + 2]), 0);
}

TEST(Collation, EveryByteHasItsOwnPrimaryPlaceExceptLetterPairs) {
  std::vector<std::pair<uint16_t, int>> w;
  for (int b = 0; b < 256; ++b) w.push_back({PrimaryWeight1251(static_cast<char>(b)), b});
  // Sorting by weight puts equal weights side by side, so each upper and lower pair is counted
  // once below.
  std::sort(w.begin(), w.end());
  int shared = 0;
  for (std::size_t i = 1; i < w.size(); ++i)
    if (w[i].first == w[i - 1].first) {
      ++shared;
      const char x = static_cast<char>(w[i].second), y = static_cast<char>(w[i - 1].second);
      EXPECT_TRUE(IsLetter1251(x) && IsLetter1251(y));
      EXPECT_EQ(UpperChar1251(x), UpperChar1251(y));
    }
  EXPECT_EQ(shared, 26 + 33 + 14);  // Latin, Russian, and the other Cyrillic pairs of the code page
}

TEST(Collation, CaseInsensitiveComparisonAndFolding) {
  EXPECT_EQ(CompareNamesNoCase(Cp("ПрИвЕт Ёж"), Cp("привет ёЖ")), 0);
  EXPECT_TRUE(SameNamesNoCase("TFoo", "tfoo"));
  EXPECT_FALSE(SameNamesNoCase("TFoo", "tfoo1"));
  EXPECT_LT(CompareNamesNoCase("abc", "ABD"), 0);
  EXPECT_LT(CompareNamesNoCase(Cp("е"), Cp("Ё")), 0);
  // Ё and І lie outside the main Cyrillic block and have their own case distances; digits and the
  // hyphen stay unchanged.
  EXPECT_EQ(UpperCase1251(Cp("ёжzі1-")), Cp("ЁЖZІ1-"));
  EXPECT_EQ(LowerCase1251(Cp("ЁЖZЇ1-")), Cp("ёжzї1-"));
}

TEST(Collation, SortsAMixedListLikeTheUserLocale) {
  std::vector<std::string> names = {Cp("Яблоко"), Cp("ёж"), "beta", "Beta", "alpha", "10", "2", " x",
                                    Cp("еж"), Cp("Ёж"), Cp("жук"), "_", "ALPHA"};
  std::sort(names.begin(), names.end(), TNameLess());
  // Digits compare as characters, so "10" precedes "2".
  const std::vector<std::string> expected = {" x", "_", "10", "2", "alpha", "ALPHA", "beta", "Beta",
                                             Cp("еж"), Cp("ёж"), Cp("Ёж"), Cp("жук"), Cp("Яблоко")};
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace kx::platform

#include "platform/char_tables.h"

namespace kx::platform {
namespace {

// The collation's case pairs and the platform's case tables are two views of one alphabet.
TEST(Collation, CaseFoldingAgreesWithTheCaseTables) {
  // An int counter can reach 256 and end the loop.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(UpperChar1251(c), UpperCp1251(c)) << b;
    EXPECT_EQ(LowerChar1251(c), LowerCp1251(c)) << b;
  }
}

}  // namespace
}  // namespace kx::platform
