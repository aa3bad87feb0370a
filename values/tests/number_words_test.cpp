/*
 * Checks the spelling of numbers and money amounts in Russian words, the digit that selects plural
 * endings, and the start and end of the unit's log channel. Numbers arrive as digit text, amounts
 * as long double; an amount is rounded to kopecks before it is split and spoken, and one too large
 * for words comes back in exponent notation.
 */
#include "values/number_words.h"

#include <gtest/gtest.h>

#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/text.h"

namespace kx {
namespace {

// Texts are compared as UTF-8 so failures print readably; the conversion is one-to-one.
std::string Words(std::string_view number) { return ToUtf8(NumberToWords(number)); }
std::string Money(bool asMoney, long double x) { return ToUtf8(MoneyToWords(asMoney, x)); }

// The result is the last digit, unless the digit before it is 1: "115" ends in 15 and gives '0',
// so it takes the same ending as 5 or 10, while "21" gives '1'.
TEST(PluralDigit, TeensCountAsZero) {
  EXPECT_EQ(PluralDigit("11"), '0');
  EXPECT_EQ(PluralDigit("115"), '0');
  EXPECT_EQ(PluralDigit("21"), '1');
  EXPECT_EQ(PluralDigit("3"), '3');
  EXPECT_EQ(PluralDigit("1"), '1');
}

// Digits are spoken in groups of three from the right, and a group of zeros is skipped. Thousands
// are feminine ("одна", "две"), millions masculine ("один", "два"). The word for zero has no
// trailing blank, unlike the others, which callers joining texts must allow for.
TEST(NumberToWords, SpeaksGroupsWithGenderAndEndingsTrailingBlankKept) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "ноль"},
      {"", "ноль"},
      {"1001", "одна тысяча один "},
      {"11000", "одиннадцать тысяч "},
      {"2000000", "два миллиона "},
      {"-5", "минус пять "},
      {"-0", "минус ноль"},
      {"10", "десять "},
      {"12", "двенадцать "},
      {"14", "четырнадцать "},
      {"219", "двести девятнадцать "},
      {"2002", "две тысячи два "},
      {"5000", "пять тысяч "},
      {"21000", "двадцать одна тысяча "},
      {"1000000", "один миллион "},
      {"1000001000", "один миллиард одна тысяча "},
      {"7000000000000", "семь триллионов "},
      {"999999999999999999",
       "девятьсот девяносто девять квадраллионов девятьсот девяносто девять триллионов "
       "девятьсот девяносто девять миллиардов девятьсот девяносто девять миллионов "
       "девятьсот девяносто девять тысяч девятьсот девяносто девять "},
      {"3000000000000000", "три квадраллиона "},
      // digits beyond the eighteenth are not spoken
      {"5000000000000000000", "ноль"},
      {"1000000000000000001", "один "},
  };
  for (const auto& [number, words] : cases) EXPECT_EQ(Words(number), words) << number;
}

TEST(NumberToWords, RefusesAnythingButDigits) {
  for (std::string_view bad : {"12a", " 12", "1-2", "--1", "1.5"}) {
    try {
      // A minus sign is accepted once and in front; blanks are not trimmed. The message quotes the
      // whole input.
      NumberToWords(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

// Rounding comes first, so 2.999 is spoken as three even without kopecks. The sign depends on the
// rounded amount: -0.5 keeps it although the rubles are zero, -0.001 loses it. Kopecks are two
// digits, with an ending chosen by the same rule as the words.
TEST(MoneyToWords, SpellsAmountsExactlyWithTheirBlanks) {
  struct Case { bool asMoney; long double x; const char* words; };
  const Case cases[] = {
      {true, 1, "Один  рубль 00 копеек"},
      {true, 22.31L, "Двадцать два  рубля 31 копейка"},
      {false, 2.999L, "Три "},
      {true, -0.5L, "Минус ноль рублей 50 копеек"},
      {true, 0, "Ноль рублей 00 копеек"},
      {true, 11.11L, "Одиннадцать  рублей 11 копеек"},
      {true, 5.02L, "Пять  рублей 02 копейки"},
      {true, 1000, "Одна тысяча  рублей 00 копеек"},
      {true, 2.005L, "Два  рубля 01 копейка"},   // half a kopeck rounds up
      {true, -0.001L, "Ноль рублей 00 копеек"},  // rounds to nothing: no sign
      {false, -1234567.891L, "Минус один миллион двести тридцать четыре тысячи пятьсот шестьдесят семь "},
  };
  for (const auto& c : cases) EXPECT_EQ(Money(c.asMoney, c.x), c.words) << static_cast<double>(c.x);
}

TEST(MoneyToWords, TooLargeOrNotANumberComesBackAsText) {
  EXPECT_EQ(MoneyToWords(true, 1e19L), "1.00000000000000E+0019");
  EXPECT_EQ(MoneyToWords(true, -2.5e20L), "-2.50000000000000E+0020");
  EXPECT_EQ(MoneyToWords(true, std::numeric_limits<long double>::infinity()), std::string(18, ' ') + "INF");
  // 18 integer digits are still spoken
  EXPECT_EQ(Money(false, 100000000000000000.0L), "Сто квадраллионов ");
}

TEST(FloatEngineUnit, OwnsItsChannelFromStartToEnd) {
  // Clears a channel that may be left from earlier; the single end after two starts shows that
  // starts are not counted.
  DoneFloatEngineUnit();
  EXPECT_EQ(FloatEngineLog(), nullptr);
  InitFloatEngineUnit();
  InitFloatEngineUnit();  // a second start keeps the channel
  ASSERT_NE(FloatEngineLog(), nullptr);
  EXPECT_EQ(FloatEngineLog()->Name(), "FloatEngine");
  DoneFloatEngineUnit();
  EXPECT_EQ(FloatEngineLog(), nullptr);
}

}  // namespace
}  // namespace kx
