#pragma once
// Character tables of the platform's single-byte code pages: Windows-1251 case folding and the OEM
// (DOS) code page 866. Upper and lower case cover Latin and every Cyrillic letter of Windows-1251
// ("Ё"/"ё", "Ў"/"ў", "Ґ"/"ґ" and the other Slavic letters of the upper half); nothing else changes case.
// All tables are constant; every function is safe from any thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace kx::platform {

namespace char_tables_detail {

// Upper-case code point of a Cyrillic or Latin letter, the point itself otherwise.
constexpr char32_t UpperCodePoint(char32_t cp) {
  if (cp >= U'a' && cp <= U'z') return cp - 32;
  if (cp >= 0x0430 && cp <= 0x044F) return cp - 0x20;
  if (cp >= 0x0450 && cp <= 0x045F) return cp - 0x50;
  if (cp == 0x0491) return 0x0490;
  return cp;
}
constexpr char32_t LowerCodePoint(char32_t cp) {
  if (cp >= U'A' && cp <= U'Z') return cp + 32;
  if (cp >= 0x0410 && cp <= 0x042F) return cp + 0x20;
  if (cp >= 0x0400 && cp <= 0x040F) return cp + 0x50;
  if (cp == 0x0490) return 0x0491;
  return cp;
}

template <bool Upper>
constexpr std::array<unsigned char, 256> MakeCaseTable() {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[b] = static_cast<unsigned char>(b);
    const char32_t cp = Cp1251ToCodePoint(static_cast<unsigned char>(b));
    if (cp == 0 && b != 0) continue;
    const char32_t mapped = Upper ? UpperCodePoint(cp) : LowerCodePoint(cp);
    const int back = CodePointToCp1251(mapped);
    if (back >= 0) t[b] = static_cast<unsigned char>(back);
  }
  return t;
}

}  // namespace char_tables_detail

inline constexpr std::array<unsigned char, 256> kCp1251Upper = char_tables_detail::MakeCaseTable<true>();
inline constexpr std::array<unsigned char, 256> kCp1251Lower = char_tables_detail::MakeCaseTable<false>();

constexpr char UpperCp1251(char c) { return static_cast<char>(kCp1251Upper[static_cast<unsigned char>(c)]); }
constexpr char LowerCp1251(char c) { return static_cast<char>(kCp1251Lower[static_cast<unsigned char>(c)]); }

// Whole-text case conversion of Windows-1251 text.
std::string UpperTextCp1251(std::string_view text);
std::string LowerTextCp1251(std::string_view text);
// Case-insensitive equality of two Windows-1251 texts (letters compared through the upper-case table).
bool SameTextCp1251(std::string_view a, std::string_view b);

// OEM 866 to Windows-1251 and back. Characters the target lacks (box drawing, shades) become their
// nearest ASCII look-alike ("|", "-", "+", "#"), so the result always has the length of the input.
std::string OemToCp1251(std::string_view oem);
std::string Cp1251ToOem(std::string_view cp1251);

}  // namespace kx::platform
