#include "values/templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include "foundation/tests/log_capture.h"
#include "foundation/text.h"
#include "values/template_editing.h"

namespace kx {
namespace {

std::string Cp(std::string_view utf8) { return FromUtf8(utf8); }

std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return ToUtf8(e.Message);
  }
  return "<nothing raised>";
}

// Formatting: template, value, expected text (UTF-8 in the table, Windows-1251 inside).
struct TFormatCase {
  const char* templateText;
  const char* value;
  const char* expected;
};

TEST(ValueTemplates, FormatsValuesOfTheThreeKinds) {
  const TFormatCase cases[] = {
      {"|n|999 990.00|", "1234,5", "1 234,50"},
      {"|n|990.00|", "0,5", "0,50"},
      {"|n|990|", "-7", "7"},
      {"|n|@990|", "-7", "-7"},
      {"Сумма: |n|990.00| руб.", "3", "Сумма: 3,00 руб."},
      {"|n|0 000|", "5", "0 005"},
      {"|n|999 999|", "123456", "123 456"},
      {"|n|990.00|", "2,345", "2,34"},   // half to even
      {"|n|990.00|", "2,355", "2,36"},
      {"|n|990.99|", "3", "3"},          // optional decimals stay empty
      {"|n|9a9|", "1,5", "1a5"},          // 'a' is the decimal point of this body
      {"|n2|99*99|", "1,5", "1,5"},       // '*' with a decimal count writes the system separator
      {"|n|99*99|", "1,5", "1*5"},        // '*' without one writes itself
      {"|d|D MM CY|", "5.3.2024", "05 марта 2024"},
      {"|d|MM CY|", "5.3.2024", "март 2024"},
      {"|d|D.M.CY h:m:s|", "5.3.2024 9:5:7", "05.03.2024 09:05:07"},
      {"Дата: |d|D.M.CY| г.", "31.12.1999", "Дата: 31.12.1999 г."},
      {"|s|(999) 000-00-00|", "(495) 123-45-67", "(495) 123-45-67"},
      {"|s|(999) 000-00-00|", "(45) 123-45-67", "(45) 123-45-67"},
      {"", "любой текст", "любой текст"},
      {"|s|*|", "", ""},
      {"<|s|AAA-000|>", "abc", "<abc-000>"},   // required digits complete with zeros
      {"|s|\\(000\\)|", "(12", "(120)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.templateText) + " / " + c.value);
    EXPECT_EQ(ToUtf8(FormatValueByMask(Cp(c.value), Cp(c.templateText))), c.expected);
  }
}

// Errors: template, value, message.
TEST(ValueTemplates, RaisesTheSystemsErrorTexts) {
  const TFormatCase cases[] = {
      {"abc", "1", "Ошибка в синтаксисе шаблона"},
      {"|x|999|", "1", "Ошибка в синтаксисе шаблона"},
      {"|n|abc|", "1", "Ошибка в числовом шаблоне"},
      {"|n|9.9.9|", "1", "Ошибка в числовом шаблоне"},
      {"|n|990.00|", "12345", "Не удалось перевести из числа в шаблон"},
      {"|n|990.00|", "12x", "Error use FloatToStrF or StrToFloat in template!"},
      {"|n|990.00|", "1234.5", "Error use FloatToStrF or StrToFloat in template!"},
      {"|s|(999) 000-00-00|", "4951234567", "Не удалось перевести из строки в шаблон"},
      {"|d|D.M.CY|", "вчера", "Не удалось перевести из даты в шаблон"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.templateText) + " / " + c.value);
    EXPECT_EQ(MessageOf([&] { FormatValueByMask(Cp(c.value), Cp(c.templateText)); }), c.expected);
  }
}

TEST(ValueTemplates, ABrokenTemplateLeavesTheOutputUntouched) {
  std::string out = Cp("прежнее значение");
  EXPECT_EQ(MessageOf([&] { FormatValueByMask("1", "abc", out); }), "Ошибка в синтаксисе шаблона");
  EXPECT_EQ(MessageOf([&] { ParseValueByMask("1", "|n|abc|", out); }), "Ошибка в числовом шаблоне");
  EXPECT_EQ(MessageOf([&] { FormatValueByMask("99999", "|n|990|", out); }),
            "Не удалось перевести из числа в шаблон");
  EXPECT_EQ(ToUtf8(out), "прежнее значение");
}

TEST(ValueTemplates, ReadsTemplatedTextsBack) {
  const TFormatCase cases[] = {
      {"Сумма: |n|990.00| руб.", "Сумма: 3,00 руб.", "3"},
      {"|n|999 990.00|", "1 234,50", "1234,5"},
      {"|n|@990|", "-7", "-7"},
      {"|n|990.00|", "0,00", "0"},
      {"|n|990|", "", "0"},
      {"|d|D.M.CY|", "05.03.2024", "5.3.2024 #:#:#"},
      {"|d|D MM CY|", "05 марта 2024", "5.3.2024 #:#:#"},
      {"|d|MM CY|", "март 2024", "#.3.2024 #:#:#"},
      {"|d|h:m|", "09:30", "#.#.## 9:30:#"},
      {"|s|(999) 000-00-00|", "(495) 123-45-67", "(495) 123-45-67"},
      {"|s|*|", "что угодно", "что угодно"},
      {"<|s|AAA|>", "<xyz>", "xyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.templateText) + " / " + c.value);
    EXPECT_EQ(ToUtf8(ParseValueByMask(Cp(c.value), Cp(c.templateText))), c.expected);
  }
}

TEST(ValueTemplates, UnreadableTextsRaise) {
  const TFormatCase cases[] = {
      {"|s|(999) 000-00-00|", "4951234567", "Строка не коректна для данного шаблона"},
      {"|s|(999) 000-00-00|", "(495) 123", "Строка не закончена"},
      {"|d|D.M.CY|", "05-03-2024", "Не удалось перевести шаблона в дату"},
      {"|d|D MM CY|", "05 мартобря 2024", "Не удалось перевести шаблона в дату"},
      {"|d|D.M.CY|", "05.03.20", "Не удалось перевести шаблона в дату"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.templateText) + " / " + c.value);
    EXPECT_EQ(MessageOf([&] { ParseValueByMask(Cp(c.value), Cp(c.templateText)); }), c.expected);
  }
}

// Rounding takes a shortcut for plain texts that it cannot change; the shortcut writes exactly what
// the float round trip writes.
TEST(ValueTemplates, PlainRoundingAgreesWithTheFloatRoundTrip) {
  std::mt19937 rng(99);
  int plainTaken = 0;
  auto check = [&](const std::string& v, int decimals) {
    std::string plain, viaFloat;
    if (!RoundedNumberTextForTest(v, decimals, true, plain)) return;
    ++plainTaken;
    ASSERT_TRUE(RoundedNumberTextForTest(v, decimals, false, viaFloat)) << v;
    ASSERT_EQ(plain, viaFloat) << v << " / " << decimals;
  };
  for (const char* v : {"0", "000", "0,0001", "0,00001", "0,5", "12,", "007,50", "999999999999999",
                        "1000000000000000", "123456789012345,6", "0,000123456789012345"})
    for (int decimals = 0; decimals <= 20; ++decimals) check(v, decimals);
  for (int i = 0; i < 20000; ++i) {
    std::string v(1 + rng() % 16, '0');
    for (char& c : v) c = static_cast<char>('0' + (rng() % 3 == 0 ? 0 : rng() % 10));
    if (rng() % 2) v.insert(1 + rng() % v.size(), ",") ;
    check(v, static_cast<int>(rng() % 8));
  }
  EXPECT_GT(plainTaken, 5000);
}

// The rounding of number texts before it was done on the digits: the text read as an extended float,
// scaled, rounded to nearest-even, scaled back and written with 15 significant digits. Kept here as the
// reference the digit rounding is held against.
bool FloatRoundingReference(std::string_view s, int decimals, std::string& out) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  std::string plain;
  size_t i = b;
  auto digit = [&](size_t j) { return s[j] >= '0' && s[j] <= '9'; };
  if (i < e && (s[i] == '-' || s[i] == '+')) plain += s[i++];
  int digits = 0;
  while (i < e && digit(i)) plain += s[i++], ++digits;
  if (i < e && s[i] == ',') {
    plain += '.';
    ++i;
    while (i < e && digit(i)) plain += s[i++], ++digits;
  }
  if (digits == 0) return false;
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < e && (s[i] == '-' || s[i] == '+')) plain += s[i++];
    int expDigits = 0;
    while (i < e && digit(i)) plain += s[i++], ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != e) return false;
  errno = 0;
  char* end = nullptr;
  long double x = std::strtold(plain.c_str(), &end);
  if (end != plain.c_str() + plain.size() || errno == ERANGE || !std::isfinite(x)) return false;
  if (decimals <= 18) {
    const long double scale = std::pow(10.0L, decimals);
    const long double scaled = x * scale;
    if (std::isfinite(scaled) && std::fabs(scaled) <= 1e30L) x = std::nearbyint(scaled) / scale;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15Lg", x);
  std::string r(buf);
  const size_t ePos = r.find('e');
  if (ePos != std::string::npos) {
    std::string mant = r.substr(0, ePos), ex = r.substr(ePos + 1), sign;
    if (ex[0] == '-') sign = "-";
    ex.erase(0, 1);
    ex.erase(0, std::min(ex.find_first_not_of('0'), ex.size() - 1));
    r = mant + "E" + sign + ex;
  }
  std::replace(r.begin(), r.end(), '.', ',');
  out = r;
  return true;
}

// Hard cases of the digit rounding, each held against the float reference: halves (to even), carries
// through nines (into a new digit and into the exponent form), negative zero, the range of the extended
// float (its largest value passes, beyond it and below its smallest the text is refused) and the scale
// limits. Where the float reference meets a decimal half that its binary value misses, the digits give
// the true half-to-even answer.
TEST(ValueTemplates, DigitRoundingAgreesWithTheFloatRoundingOnHardCases) {
  struct TCase {
    const char* value;
    int decimals;
    const char* expected;  // nullptr: refused
    bool floatAgrees;
  };
  const TCase cases[] = {
      {"0,125", 2, "0,12", true},  {"0,135", 2, "0,14", true}, {"0,145", 2, "0,14", true},
      {"2,5", 0, "2", true},       {"3,5", 0, "4", true},      {"0,5", 0, "0", true},
      {"1,015", 2, "1,02", true},  {"0,0051", 2, "0,01", true}, {"-1,5", 0, "-2", true},
      {"9,995", 2, "10", true},    {"99999,9999", 2, "100000", true},
      {"999999999999999,5", 0, "1E15", true}, {"9999999999999995", 0, "1E16", true},
      {"999999999999999,9", 0, "1E15", true}, {"0,000099999", 8, "0,0001", true},
      {"-0,001", 2, "-0", true},   {"-0", 0, "-0", true},      {"-0,005", 2, "-0", true},
      {"+0,004", 2, "0", true},    {" 12,345 ", 2, "12,34", true}, {"1,5E3", 0, "1500", true},
      {"1,18973149535723176502e4932", 2, "1,18973149535723E4932", true},
      {"1,2e4932", 2, nullptr, true}, {"1e-4930", 2, "0", true}, {"1e-4950", 2, nullptr, true},
      {"0e99999", 2, "0", true},   {"12345678901234567,891", 2, "1,23456789012346E16", true},
      {"0,00001", 20, "1E-5", true}, {"0,0001", 4, "0,0001", true}, {"1e15", 0, "1E15", true},
      {"1e30", 2, "1E30", true},   {"1234567,891", 25, "1234567,891", true}, {"4,5e-5", 4, "0", true},
      {"1,2,3", 2, nullptr, true}, {"", 2, nullptr, true},    {"1e", 2, nullptr, true},
      {"0,1234567890123455", 18, "0,123456789012346", true},
      {"0,1234567890123445", 20, "0,123456789012344", false},  // the binary value lies above the half
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " / " + std::to_string(c.decimals));
    std::string digits, viaFloat;
    const bool ok = RoundedNumberTextForTest(c.value, c.decimals, false, digits);
    EXPECT_EQ(ok, c.expected != nullptr);
    if (ok) {
      EXPECT_EQ(digits, c.expected);
    }
    const bool floatOk = FloatRoundingReference(c.value, c.decimals, viaFloat);
    EXPECT_EQ(floatOk, ok);
    EXPECT_EQ(ok && floatOk && digits == viaFloat, c.floatAgrees && ok);
  }
  EXPECT_EQ(FormatValueByMask("9,995", "|n|990.00|"), "10,00");
  EXPECT_EQ(MessageOf([] { FormatValueByMask("1,2e4932", "|n|990.00|"); }), "Error use FloatToStrF or StrToFloat in template!");
}

// Random values against the float reference: they agree everywhere except on exact decimal halves,
// where the float reference follows the binary value.
TEST(ValueTemplates, DigitRoundingAgreesWithTheFloatRoundingOnRandomValues) {
  std::mt19937_64 rng(2024);
  int halves = 0;
  for (int i = 0; i < 300000; ++i) {
    std::string intPart = std::to_string(rng() % (rng() % 2 ? 100 : 100000000));
    std::string frac(rng() % 7, '0');
    for (char& c : frac) c = static_cast<char>('0' + rng() % 10);
    if (rng() % 4 == 0 && !frac.empty()) frac.back() = '5';  // more halves
    const int decimals = static_cast<int>(rng() % 5);
    std::string v = (rng() % 5 == 0 ? "-" : "") + intPart + (frac.empty() ? "" : "," + frac);
    std::string digits, viaFloat;
    ASSERT_TRUE(RoundedNumberTextForTest(v, decimals, false, digits)) << v;
    ASSERT_TRUE(FloatRoundingReference(v, decimals, viaFloat)) << v;
    if (digits == viaFloat) continue;
    std::string dropped = decimals < static_cast<int>(frac.size()) ? frac.substr(static_cast<size_t>(decimals)) : "";
    dropped.erase(dropped.find_last_not_of('0') + 1);
    ASSERT_EQ(dropped, "5") << v << " / " << decimals << ": " << digits << " against " << viaFloat;
    ++halves;
  }
  EXPECT_GT(halves, 0);
}

TEST(ValueTemplates, KindOfATemplate) {
  EXPECT_EQ(GetMaskKind("|s|*|"), mkString);
  EXPECT_EQ(GetMaskKind(""), mkString);
  EXPECT_EQ(GetMaskKind("x |n2|990.00| y"), mkNumber);
  EXPECT_EQ(GetMaskKind("|d|D.M.CY|"), mkDate);
  EXPECT_EQ(MessageOf([] { GetMaskKind("|q|1|"); }), "Ошибка в синтаксисе шаблона");
}

// Letter items accept every Windows-1251 letter, capital Cyrillic letters and Ё/ё among them.
TEST(ValueTemplates, LetterItemsTakeEveryCyrillicLetter) {
  for (const char* word : {"АБВ", "ЁЖИК", "ёлка", "Щука", "Ўўх", "Їжак", "Mix"}) {
    SCOPED_TRACE(word);
    const std::string text = Cp(word);
    std::string tpl = "|s|";
    tpl += std::string(text.size(), 'A');
    tpl += "|";
    EXPECT_EQ(FormatValueByMask(text, tpl), text);
    EXPECT_EQ(ParseValueByMask(text, tpl), text);
  }
  EXPECT_EQ(MessageOf([] { FormatValueByMask("A1", "|s|AA|"); }), "Не удалось перевести из строки в шаблон");
}

TEST(ValueTemplates, FittingMapsTextCharactersOntoBodyItems) {
  std::string text = Cp("(45) 1");
  std::vector<int> relation;
  ASSERT_TRUE(BuildMaskRelation("|s|(999) 000|", text, relation));
  // Items: ( 9 9 9 ) ' ' 0 0 0 -> the two digits take the first two optional items.
  EXPECT_EQ(relation, (std::vector<int>{0, 1, 2, 4, 5, 6}));

  text = "05.03.2024";
  ASSERT_TRUE(BuildMaskRelation("|d|D.M.CY|", text, relation));
  EXPECT_EQ(relation, (std::vector<int>{0, 0, 1, 2, 2, 3, 4, 4, 5, 5}));

  text = "abcdef";  // a string body that ends before the text cuts the text
  ASSERT_TRUE(BuildMaskRelation("|s|aaa|", text, relation));
  EXPECT_EQ(text, "abc");

  text = "123";
  EXPECT_FALSE(BuildMaskRelation("|d|D|", text, relation));
}

// Relating a text scanned ahead to the next required item for every character (a 1 MB optional body
// with a 200,000-character value took minutes); the parse now works that item out once per template.
TEST(ValueTemplates, TheNextRequiredItemIsWorkedOutOncePerTemplate) {
  TMaskLock lock(MaskEngineLock());
  TMaskTemplate parsed = ParseMaskTemplate("|s|(999) 000|");
  // Items: ( 9 9 9 ) ' ' 0 0 0; the literals and the zeros are required.
  EXPECT_EQ(parsed.NextRequired, (std::vector<int>{0, 4, 4, 4, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(ParseMaskTemplate("|s|aaa|").NextRequired, (std::vector<int>{3, 3, 3, 3}));

  // A template put together without the table relates texts exactly as a parsed one.
  const struct {
    const char* templateText;
    std::vector<std::string> texts;
  } cases[] = {
      {"|s|(999) 000|", {"(45) 1", "(123) 456", "(1", "45", "(45) 1234"}},
      {"|d|D.M.CY|", {"05.03.2024", "5.3.24", "05032024"}},
      {"|s|9a0\\-*9|", {"1a2-x3", "a2-", "12", "1a2-xyz4"}},
      {"|n|999 990.00|", {"1 234,56", "12,5", "0"}},
  };
  for (const auto& c : cases) {
    TMaskTemplate withTable = ParseMaskTemplate(c.templateText);
    TMaskTemplate withoutTable = withTable;
    withoutTable.NextRequired.clear();
    for (const std::string& text : c.texts) {
      std::string a = text, b = text;
      std::vector<int> ra, rb;
      EXPECT_EQ(BuildMaskRelation(withTable, a, ra), BuildMaskRelation(withoutTable, b, rb)) << text;
      EXPECT_EQ(ra, rb) << c.templateText << " " << text;
      EXPECT_EQ(a, b);
    }
  }
}

TEST(ValueTemplates, ADanglingBackslashIsLoggedAndStandsForABlank) {
  testing::TLogCapture capture;
  EXPECT_EQ(FormatValueByMask("", "|s|00\\|"), "00");
  const auto lines = capture.Get();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "KxMask: KxMask error");
}

// The engine keeps state between calls under its lock; templates of all kinds used at once from
// several threads still give every caller its own answer.
TEST(ValueTemplates, SeveralThreadsAtOnceStayCorrect) {
  const std::string sum = Cp("Сумма: 3,00 руб.");
  const std::string date = Cp("05 марта 2024");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 6; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < 400; ++i) {
        switch ((i + k) % 5) {
          case 0:
            if (FormatValueByMask("1234,5", "|n|999 990.00|") != Cp("1 234,50")) ++wrong;
            break;
          case 1:  // another decimal point character, changing the engine's point
            if (FormatValueByMask("12,5", "|n|99a9|") != "12a5") ++wrong;
            break;
          case 2:
            if (FormatValueByMask("3", Cp("Сумма: |n|990.00| руб.")) != sum) ++wrong;
            break;
          case 3:
            if (FormatValueByMask("5.3.2024", "|d|D MM CY|") != date) ++wrong;
            break;
          case 4: {
            std::string text = "05.03.2024";
            int caret = 1;
            KeyInMask("|d|D.M.CY|", text, '4', 0, caret);
            if (text != "31.03.2024" || caret != 2) ++wrong;
            break;
          }
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kx
