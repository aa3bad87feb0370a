/*
 * Ranks the 256 bytes of Windows-1251 at compile time, then compares, folds and classifies text by
 * table lookup. BuildTables hands out rising weights in the order of its calls, so moving a call
 * changes the order that both comparisons give. The result is the constant kTables, which the
 * functions below index through U. The comparisons settle a primary difference first, then length;
 * CompareNames adds case as the last resort.
 */
#include "platform/collation.h"

#include <array>

namespace kx::platform {

namespace {

struct TCollationTables {
  std::array<uint16_t, 256> primary{};
  std::array<uint8_t, 256> upper{};   // 1 for a capital letter
  std::array<uint8_t, 256> isLetter{};
  std::array<unsigned char, 256> toUpper{};
  std::array<unsigned char, 256> toLower{};
};

// A throw reached during constant evaluation stops the build, so a byte placed twice or left out
// is a compile error. Weights run from 1 to 183: 110 single bytes, then 73 letter pairs.
constexpr TCollationTables BuildTables() {
  TCollationTables t{};
  std::array<bool, 256> placed{};
  uint16_t weight = 1;
  // Both folding tables start as the identity, and pair changes one entry in each, so bytes that
  // are not letters fold to themselves.
  for (int i = 0; i < 256; ++i) {
    t.toUpper[i] = static_cast<unsigned char>(i);
    t.toLower[i] = static_cast<unsigned char>(i);
  }
  auto single = [&](int b) {
    if (placed[b]) throw "byte placed twice in the collation";
    placed[b] = true;
    t.primary[b] = weight++;
  };
  // Both cases share one weight, so only the upper flag tells them apart: a and A both get 111.
  auto pair = [&](int lower, int upper) {
    if (placed[lower] || placed[upper]) throw "letter placed twice in the collation";
    placed[lower] = placed[upper] = true;
    t.primary[lower] = t.primary[upper] = weight++;
    t.upper[upper] = 1;
    t.isLetter[lower] = t.isLetter[upper] = 1;
    t.toUpper[lower] = static_cast<unsigned char>(upper);
    t.toLower[upper] = static_cast<unsigned char>(lower);
  };

  // Control characters (blanks among them are placed with the blanks).
  for (int b = 0x00; b <= 0x08; ++b) single(b);
  for (int b = 0x0E; b <= 0x1F; ++b) single(b);
  single(0x7F);
  // Blanks.
  for (int b : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0}) single(b);
  // Punctuation and symbols.
  for (char c : std::string_view("!\"#$%&()*,./:;?@[\\]^_`{|}~'-+<=>")) single(static_cast<unsigned char>(c));
  for (int b : {0x82, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8B, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
                0x98, 0x99, 0x9B, 0xA4, 0xA6, 0xA7, 0xA9, 0xAB, 0xAC, 0xAD, 0xAE, 0xB0, 0xB1, 0xB5, 0xB6,
                0xB7, 0xB9, 0xBB})
    single(b);
  // Digits.
  for (int b = '0'; b <= '9'; ++b) single(b);
  // Latin letters.
  for (int b = 'a'; b <= 'z'; ++b) pair(b, b - 0x20);
  // Cyrillic letters: а..я are 0xE0..0xFF, А..Я are 0xC0..0xDF; the others sit after their nearest
  // Russian letter.
  auto ru = [&](int lower) { pair(lower, lower - 0x20); };
  ru(0xE0); ru(0xE1); ru(0xE2); ru(0xE3);    // а б в г
  // Pairs like this name both bytes because their case distance varies: 0x0F here, 0x10 for ё, 1
  // for ѕ.
  pair(0xB4, 0xA5);                          // ґ
  pair(0x83, 0x81);                          // ѓ
  ru(0xE4);                                  // д
  pair(0x90, 0x80);                          // ђ
  ru(0xE5);                                  // е
  pair(0xB8, 0xA8);                          // ё
  pair(0xBA, 0xAA);                          // є
  ru(0xE6); ru(0xE7);                        // ж з
  pair(0xBE, 0xBD);                          // ѕ
  ru(0xE8);                                  // и
  pair(0xB3, 0xB2);                          // і
  pair(0xBF, 0xAF);                          // ї
  ru(0xE9);                                  // й
  pair(0xBC, 0xA3);                          // ј
  ru(0xEA);                                  // к
  pair(0x9D, 0x8D);                          // ќ
  ru(0xEB);                                  // л
  pair(0x9A, 0x8A);                          // љ
  ru(0xEC); ru(0xED);                        // м н
  pair(0x9C, 0x8C);                          // њ
  ru(0xEE); ru(0xEF); ru(0xF0); ru(0xF1); ru(0xF2);  // о п р с т
  pair(0x9E, 0x8E);                          // ћ
  ru(0xF3);                                  // у
  pair(0xA2, 0xA1);                          // ў
  ru(0xF4); ru(0xF5); ru(0xF6); ru(0xF7);    // ф х ц ч
  pair(0x9F, 0x8F);                          // џ
  for (int b = 0xF8; b <= 0xFF; ++b) ru(b);  // ш щ ъ ы ь э ю я
  for (int b = 0; b < 256; ++b)
    if (!placed[b]) throw "byte missing from the collation";
  return t;
}

constexpr TCollationTables kTables = BuildTables();

// Plain char may be signed, and a byte from 0x80 up would then give a negative index.
inline unsigned char U(char c) { return static_cast<unsigned char>(c); }

}  // namespace

int CompareNames(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  int caseOrder = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = U(a[i]), y = U(b[i]);
    if (x == y) continue;
    const int px = kTables.primary[x], py = kTables.primary[y];
    if (px != py) return px < py ? -1 : 1;
    // Different bytes of equal weight are the two cases of one letter, so their flags differ. Only
    // the first such place counts: "aB" against "Ab" sets -1 at the first letter, and the second
    // cannot change it.
    if (caseOrder == 0) caseOrder = kTables.upper[x] < kTables.upper[y] ? -1 : 1;
  }
  // Length outranks case: "A" against "ab" has caseOrder 1 but returns -1.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return caseOrder;
}

// Needs no case state: "aB" and "Ab" pass every position and the length test, and give 0.
int CompareNamesNoCase(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = U(a[i]), y = U(b[i]);
    if (x == y) continue;
    const int px = kTables.primary[x], py = kTables.primary[y];
    if (px != py) return px < py ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

char UpperChar1251(char c) noexcept { return static_cast<char>(kTables.toUpper[U(c)]); }
char LowerChar1251(char c) noexcept { return static_cast<char>(kTables.toLower[U(c)]); }
bool IsLetter1251(char c) noexcept { return kTables.isLetter[U(c)] != 0; }
uint16_t PrimaryWeight1251(char c) noexcept { return kTables.primary[U(c)]; }

// Each byte maps to one byte, so the length stays the same and embedded nulls are kept.
std::string UpperCase1251(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperChar1251(c);
  return r;
}

std::string LowerCase1251(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LowerChar1251(c);
  return r;
}

}  // namespace kx::platform
