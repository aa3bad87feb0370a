/*
 * Two 256-byte lookup tables between OEM 866 and Windows-1251 are built at compile time from one
 * list of code points, with Unicode as the meeting point. The OEM conversions and the case
 * changes, whose tables come from the header, share one byte-for-byte mapper. Comparison folds
 * byte pairs in place instead, so it builds no strings.
 */
#include "platform/char_tables.h"

namespace kx::platform {

namespace {

// Code points of OEM 866 bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kOem866High = {
    // 0x80..0xAF: А..Я, а..п
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0..0xDF: shades, box drawing and blocks
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0..0xEF: р..я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F,
    // 0xF0..0xFF
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x2116, 0x00A4, 0x25A0, 0x00A0};

// The ASCII look-alike of a character Windows-1251 lacks.
constexpr char LookAlike(char32_t cp) {
  switch (cp) {
    case 0x2502: case 0x2551: return '|';
    case 0x2500: case 0x2550: return '-';
    case 0x2219: return '\xB7';
    case 0x221A: return 'v';
    default: break;
  }
  // The switch must run first: the straight lines it handles also lie in this range and would
  // otherwise come out as '+'.
  if (cp >= 0x2500 && cp <= 0x257F) return '+';
  if (cp >= 0x2580 && cp <= 0x25A0) return '#';
  return '?';
}

constexpr std::array<unsigned char, 256> MakeOemToAnsi() {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 128; ++b) t[b] = static_cast<unsigned char>(b);
  for (int b = 0; b < 128; ++b) {
    const char32_t cp = kOem866High[b];
    const int c = CodePointToCp1251(cp);
    // OEM 0xF0 is U+0401, which Windows-1251 holds at 0xA8, so t[0xF0] becomes 0xA8. The shade
    // 0xB0 gives -1 and falls to '#'.
    t[0x80 + b] = static_cast<unsigned char>(c >= 0 ? c : LookAlike(cp));
  }
  return t;
}

constexpr std::array<unsigned char, 256> MakeAnsiToOem() {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = b < 128 ? static_cast<unsigned char>(b) : '?';
  for (int b = 0; b < 128; ++b) {
    const int c = CodePointToCp1251(kOem866High[b]);
    // Only exact matches are inverted. The test drops the -1 of characters Windows-1251 lacks,
    // which would index outside the table. Look-alikes stay one-way: OEM 0xB3 becomes '|', but '|'
    // goes back as '|'. Upper-half bytes with no match keep the '?' set above.
    if (c >= 0x80) t[c] = static_cast<unsigned char>(0x80 + b);
  }
  return t;
}

constexpr std::array<unsigned char, 256> kOemToAnsi = MakeOemToAnsi();
constexpr std::array<unsigned char, 256> kAnsiToOem = MakeAnsiToOem();

std::string MapBytes(std::string_view s, const std::array<unsigned char, 256>& table) {
  std::string out(s);
  // char may be signed, so the cast is needed to turn bytes from 0x80 up into indexes 128..255
  // instead of negative ones.
  for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace

std::string UpperTextCp1251(std::string_view text) { return MapBytes(text, kCp1251Upper); }
std::string LowerTextCp1251(std::string_view text) { return MapBytes(text, kCp1251Lower); }

bool SameTextCp1251(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so texts of different length cannot match; the check also
  // keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperCp1251(a[i]) != UpperCp1251(b[i])) return false;
  return true;
}

std::string OemToCp1251(std::string_view oem) { return MapBytes(oem, kOemToAnsi); }
std::string Cp1251ToOem(std::string_view cp1251) { return MapBytes(cp1251, kAnsiToOem); }

}  // namespace kx::platform
