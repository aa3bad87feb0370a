/*
 * Spells integers and sums of money in Russian and holds the log channel of a float engine. A sum
 * goes first through FixedText21, which rounds it to hundredths as text; MoneyToWords cuts that
 * text into rubles and kopecks and passes the rubles to NumberToWords. That function takes groups
 * of three digits from the right and puts the words of a group in front of those it already has.
 * PluralDigit and Ending choose the noun endings for groups, rubles and kopecks alike. The log
 * pointer has no part in the spelling.
 */
#include "values/number_words.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/text.h"

namespace kx {

namespace {

using Words = std::array<std::string_view, 10>;

const Words kHundreds = {"", "сто "_cp, "двести "_cp, "триста "_cp, "четыреста "_cp, "пятьсот "_cp,
                         "шестьсот "_cp, "семьсот "_cp, "восемьсот "_cp, "девятьсот "_cp};
const Words kTens = {"", "десять "_cp, "двадцать "_cp, "тридцать "_cp, "сорок "_cp, "пятьдесят "_cp,
                     "шестьдесят "_cp, "семьдесят "_cp, "восемьдесят "_cp, "девяносто "_cp};
const Words kTeenStems = {"", "один"_cp, "две"_cp, "три"_cp, "четыр"_cp, "пят"_cp, "шест"_cp,
                          "сем"_cp, "восем"_cp, "девят"_cp};
const Words kUnitsMasculine = {"", "один "_cp, "два "_cp, "три "_cp, "четыре "_cp, "пять "_cp,
                               "шесть "_cp, "семь "_cp, "восемь "_cp, "девять "_cp};
const Words kUnitsFeminine = {"", "одна "_cp, "две "_cp, "три "_cp, "четыре "_cp, "пять "_cp,
                              "шесть "_cp, "семь "_cp, "восемь "_cp, "девять "_cp};

constexpr int kMaxGroups = 6;
// Group words by group index; the sixth name follows in the table though six groups never reach it.
const std::array<std::string_view, 7> kGroupWords = {"", "тысяч"_cp, "миллион"_cp, "миллиард"_cp,
                                                      "триллион"_cp, "квадраллион"_cp,
                                                      "квинтиллион"_cp};
constexpr bool kGroupFeminine[kMaxGroups] = {false, true, false, false, false, false};

// Endings indexed by plural class: digit 0, 1, 2-4, 5-9.
using Endings = std::array<std::string_view, 4>;
const Endings kMasculineGroupEndings = {"ов "_cp, " ", "а "_cp, "ов "_cp};
const Endings kFeminineGroupEndings = {" ", "а "_cp, "и "_cp, " "};
const Endings kRubleEndings = {"ей"_cp, "ь"_cp, "я"_cp, "ей"_cp};
const Endings kKopeckEndings = {"ек"_cp, "йка"_cp, "йки"_cp, "ек"_cp};

// Teens arrive as '0' from PluralDigit and so share the first entry with real zeros; in all four
// tables it equals the entry for 5-9.
std::string_view Ending(const Endings& endings, char digit) {
  if (digit == '1') return endings[1];
  if (digit >= '2' && digit <= '4') return endings[2];
  if (digit >= '5' && digit <= '9') return endings[3];
  return endings[0];
}

std::string GroupToWords(const char* group, bool feminine) {
  const int hundreds = group[0] - '0', tens = group[1] - '0', units = group[2] - '0';
  std::string middle;
  // Only 11 to 19 take the joined form: "012" gives "две" + "надцать ", while "010" goes to the
  // other branch and gives "десять " with an empty unit word.
  if (tens == 1 && units > 0) {
    middle = std::string(kTeenStems[units]) + std::string("надцать "_cp);
  } else {
    middle = std::string(kTens[tens]) + std::string((feminine ? kUnitsFeminine : kUnitsMasculine)[units]);
  }
  return std::string(kHundreds[hundreds]) + middle;
}

// One byte is one letter in Windows-1251. Letters а..я lie 0x20 above their capitals, so "о" 0xEE
// becomes 0xCE; ё stands outside that run.
unsigned char UpperCp1251(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0) return c - 0x20;   // а..я
  if (c == 0xB8) return 0xA8;       // ё
  return c;
}

// The amount with two decimals, right-aligned in 21 characters, "." as the point. The decimal digits
// are taken to 18 significant places and then rounded half away from zero, as the fixed-point text of
// the run-time does; 19 or more integer digits give the scientific text instead, NaN and the
// infinities their names.
std::string FixedText21(long double x) {
  char buf[64];
  if (std::isnan(x) || std::isinf(x)) {
    std::snprintf(buf, sizeof buf, "%21s", std::isnan(x) ? "NAN" : (x < 0 ? "-INF" : "INF"));
    return buf;
  }
  const bool negative = std::signbit(x);
  const long double a = std::fabs(x);
  if (a >= 1e18L) {
    std::snprintf(buf, sizeof buf, "%.14Le", x);
    char* e = std::strchr(buf, 'e');
    const int exp = std::atoi(e + 1);
    *e = 0;
    std::string s = buf;
    char eb[16];
    std::snprintf(eb, sizeof eb, "E%c%04d", exp < 0 ? '-' : '+', std::abs(exp));
    s += eb;
    if (s.size() < 21) s.insert(0, 21 - s.size(), ' ');
    return s;
  }
  // 18 significant digits: d.ddddddddddddddddde±x
  std::snprintf(buf, sizeof buf, "%.17Le", a);
  std::string digits;
  for (char* p = buf; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  const int exp = std::atoi(std::strchr(buf, 'e') + 1);
  // digits[k] has weight 10^(exp - k); keep weights down to 10^-2 and round at 10^-3.
  const int keep = exp + 3;  // count of digits with weight >= 10^-2
  std::string kept;          // integer digits and two decimals, as one number of hundredths
  if (keep <= 0) {
    kept = "0";
    // With keep == 0 the first digit has weight 10^-3 and decides alone: 0.005 gives one
    // hundredth, 0.004 gives none.
    if (keep == 0 && digits[0] >= '5') kept = "1";
  } else {
    // Large amounts have fewer digits than needed: at exp 17 keep is 20, so two zeros are added to
    // the 18 digits for the decimals.
    if (keep > static_cast<int>(digits.size())) digits.append(keep - digits.size(), '0');
    kept = digits.substr(0, keep);
    // The carry runs left over nines and may add a digit: 0.9996 has kept "99" and next digit 9,
    // so it becomes "100", that is 1.00.
    if (keep < static_cast<int>(digits.size()) && digits[keep] >= '5') {
      int i = static_cast<int>(kept.size()) - 1;
      while (i >= 0 && kept[i] == '9') kept[i--] = '0';
      if (i >= 0) ++kept[i];
      else kept.insert(kept.begin(), '1');
    }
  }
  while (kept.size() < 3) kept.insert(kept.begin(), '0');
  // An amount that rounds to zero loses its sign, so -0.001 is "0.00" and is not spoken as minus
  // zero.
  bool allZero = kept.find_first_not_of('0') == std::string::npos;
  std::string s = (negative && !allZero ? "-" : "") + kept.substr(0, kept.size() - 2) + "." +
                  kept.substr(kept.size() - 2);
  if (s.size() < 21) s.insert(0, 21 - s.size(), ' ');
  return s;
}

std::atomic<TSysLog*> gFloatEngineLog{nullptr};

}  // namespace

void InitFloatEngineUnit() {
  RegisterIgnoredException<EConvertError>();
  if (gFloatEngineLog.load()) return;
  auto* log = new TSysLog(std::string(kFloatEngineLogChannel));
  TSysLog* expected = nullptr;
  if (!gFloatEngineLog.compare_exchange_strong(expected, log)) delete log;
}

// Exchanging for null first makes a repeated call delete null, which does nothing. Pointers
// obtained from FloatEngineLog are dead afterwards.
void DoneFloatEngineUnit() { delete gFloatEngineLog.exchange(nullptr); }

const TSysLog* FloatEngineLog() { return gFloatEngineLog.load(); }

char PluralDigit(std::string_view text) {
  if (text.size() >= 2 && text[text.size() - 2] == '1') return '0';
  return text.empty() ? 0 : text.back();
}

std::string NumberToWords(std::string_view text) {
  const std::string_view original = text;
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // This check must precede GroupToWords, which uses digit minus '0' as a table index without
  // testing it.
  for (char c : text)
    if (c < '0' || c > '9') throw EConvertError("'" + std::string(original) + "' is not a valid integer value");

  std::string result;
  const std::size_t groups = (text.size() + 2) / 3;
  for (std::size_t i = 0; i < groups && i < kMaxGroups; ++i) {
    char group[3] = {'0', '0', '0'};
    for (int k = 0; k < 3; ++k) {
      // For "1234" and i = 1 only k = 2 finds a character, so the group is "001"; missing places
      // keep their '0'.
      const std::size_t fromRight = 3 * i + (2 - k);  // 0 = last character of the text
      if (fromRight < text.size()) group[k] = text[text.size() - 1 - fromRight];
    }
    const bool feminine = kGroupFeminine[i];
    // A group of zeros gets no name; otherwise 1000000 would read as a million followed by
    // "тысяч".
    if (i > 0 && std::string_view(group, 3) != "000") {
      const char digit = PluralDigit(std::string_view(group, 3));
      result = std::string(kGroupWords[i]) +
               std::string(Ending(feminine ? kFeminineGroupEndings : kMasculineGroupEndings, digit)) +
               result;
    }
    result = GroupToWords(group, feminine) + result;
  }
  if (result.empty()) result = std::string("ноль"_cp);
  if (negative) result = std::string("минус "_cp) + result;
  return result;
}

std::string MoneyToWords(bool asMoney, long double x) {
  const std::string fixed = FixedText21(x);
  // Scientific text, and the names of NaN and the infinities, are not amounts to speak.
  if (fixed.find_first_of("EAI") != std::string::npos) return fixed;
  // The last three characters are the point and two decimals. Both parts come from a text rounded
  // once, so 0.999 gives 1 ruble 00 kopecks, not 0 and 100.
  std::string integerPart = fixed.substr(0, fixed.size() - 3);
  integerPart.erase(0, integerPart.find_first_not_of(' '));
  const std::string kopecks = fixed.substr(fixed.size() - 2);

  std::string result = NumberToWords(integerPart);
  if (asMoney) {
    // 21.12 has ruble digit '1', and kopeck digit '0' because of the 1 before the 2, giving "рубль
    // 12 копеек". Kopecks stay in figures.
    result += std::string(" рубл"_cp) + std::string(Ending(kRubleEndings, PluralDigit(integerPart))) +
              " " + kopecks + std::string(" копе"_cp) +
              std::string(Ending(kKopeckEndings, PluralDigit(kopecks)));
  }
  if (!result.empty()) result[0] = static_cast<char>(UpperCp1251(static_cast<unsigned char>(result[0])));
  return result;
}

}  // namespace kx
