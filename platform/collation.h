#pragma once
// The one collation of names in the program: a Russian, case-sensitive word sort over Windows-1251 text,
// with the levels below. Every sorted name list (maps, class registries, dictionaries, property records)
// orders its names with CompareNames, so that lists built anywhere in the program agree with each other
// and with the order of the sorted lists already stored in files.
//
// The order, by levels:
//  1. Primary (the letters themselves, case ignored), character by character:
//       control characters < blanks (tab, line breaks, space, no-break space)
//       < punctuation and symbols (! " # $ % & ( ) * , . / : ; ? @ [ \ ] ^ _ ` { | } ~ ' - + < = >,
//         then the Windows-1251 typographic signs in code order)
//       < digits 0..9
//       < Latin letters a..z
//       < Cyrillic letters а..я, with "ё" right after "е" and the Ukrainian, Belarusian and Serbian
//         letters next to their nearest Russian letter (ґ after г, є after ё, і ї after и, ў after у ...).
//     When one name is a prefix of the other at this level, the shorter comes first.
//  2. Case: when the names are equal at the primary level, the first position where the case differs
//     decides, a lower-case letter before its capital. So "a" < "A" < "b" and "aB" < "Ab", but "Aa" < "ab"
//     (the primary level decides before the case does).
// Only byte-identical names compare equal in CompareNames: every byte has its own place in the order.
//
// CompareNamesNoCase is level 1 only: names that differ only in case are equal.
// The case folding (UpperCase1251 / LowerCase1251) maps each Windows-1251 letter to its pair, Latin and
// Cyrillic alike; every other byte is left as it is.
//
// All functions are pure and safe to call from any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::platform {

// Negative when a sorts before b, 0 when they are the same name, positive when a sorts after b.
int CompareNames(std::string_view a, std::string_view b) noexcept;
// The same order without the case level: 0 for names that differ only in case.
int CompareNamesNoCase(std::string_view a, std::string_view b) noexcept;
inline bool SameNamesNoCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && CompareNamesNoCase(a, b) == 0;
}

// Ordering functors for standard containers and algorithms.
struct TNameLess {
  bool operator()(std::string_view a, std::string_view b) const noexcept { return CompareNames(a, b) < 0; }
};
struct TNameLessNoCase {
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return CompareNamesNoCase(a, b) < 0;
  }
};

// Case folding of Windows-1251 text.
char UpperChar1251(char c) noexcept;
char LowerChar1251(char c) noexcept;
std::string UpperCase1251(std::string_view s);
std::string LowerCase1251(std::string_view s);
bool IsLetter1251(char c) noexcept;

// The primary weight of a byte (its place at level 1); exposed for tests and for callers that build
// sort keys.
uint16_t PrimaryWeight1251(char c) noexcept;

}  // namespace kx::platform
