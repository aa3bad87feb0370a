#pragma once
// Code page tables of the platform: Windows-1251 (the text of the program) and its conversion to and
// from UTF-8 at the edges (terminal, drawing, file names on disk). The tables are constexpr so that
// foundation/text.h can convert literals at compile time.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::platform {

// Unicode code points of Windows-1251 bytes 0x80..0xFF; 0 marks the one unassigned byte (0x98).
inline constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Windows-1251 byte of a code point, or -1 when the code page has no such character.
constexpr int CodePointToCp1251(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(cp - 0x0410 + 0xC0);
  for (int i = 0; i < 128; ++i)
    if (kCp1251High[i] != 0 && kCp1251High[i] == cp) return 0x80 + i;
  return -1;
}

// Code point of a Windows-1251 byte (0 for the unassigned 0x98).
constexpr char32_t Cp1251ToCodePoint(unsigned char b) {
  return b < 0x80 ? static_cast<char32_t>(b) : static_cast<char32_t>(kCp1251High[b - 0x80]);
}

// Decodes one UTF-8 sequence at s[i], advancing i; returns U+FFFD for a malformed sequence.
constexpr char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; }
  else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; }
  else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; }
  else return 0xFFFD;
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) return 0xFFFD;
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

// UTF-8 text to Windows-1251; characters the code page lacks are dropped, or replaced by `replacement`
// when it is not 0.
std::string Utf8ToCp1251(std::string_view utf8, char replacement = 0);
// Windows-1251 text to UTF-8 (the unassigned byte 0x98 becomes U+FFFD).
std::string Cp1251ToUtf8(std::string_view cp1251);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace kx::platform

namespace kx {

namespace text_detail {

template <std::size_t N>
struct Utf8Literal {
  char data[N]{};
  constexpr Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) data[i] = s[i];
  }
};

template <std::size_t N>
struct Cp1251Buffer {
  char data[N]{};
  std::size_t size = 0;
};

template <Utf8Literal S>
constexpr auto ConvertLiteral() {
  constexpr std::size_t n = sizeof(S.data);
  Cp1251Buffer<n> out{};
  std::string_view in(S.data, n - 1);
  std::size_t i = 0;
  while (i < in.size()) {
    const int b = platform::CodePointToCp1251(platform::DecodeUtf8(in, i));
    if (b < 0) throw "character outside Windows-1251 in a _cp literal";
    out.data[out.size++] = static_cast<char>(b);
  }
  out.data[out.size] = 0;
  return out;
}

template <Utf8Literal S>
inline constexpr auto kConverted = ConvertLiteral<S>();

}  // namespace text_detail

inline namespace literals {
// A Windows-1251 view of a UTF-8 literal; the bytes live in static storage and end with a 0 byte.
template <text_detail::Utf8Literal S>
constexpr std::string_view operator""_cp() {
  return std::string_view(text_detail::kConverted<S>.data, text_detail::kConverted<S>.size);
}
}  // namespace literals

}  // namespace kx
