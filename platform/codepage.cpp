/*
 * Text is converted one character at a time through code points, using the header's tables and
 * decoder.
 */
#include "platform/codepage.h"

namespace kx::platform {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // The lead byte takes the top bits and each following byte six more: U+0416 becomes 0xD0 0x96.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf8ToCp1251(std::string_view utf8, char replacement) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    // DecodeUtf8 moves i on by at least one byte, so the loop ends. Malformed input yields U+FFFD,
    // which Windows-1251 lacks, and is dropped or replaced too.
    const int b = CodePointToCp1251(DecodeUtf8(utf8, i));
    if (b >= 0)
      out += static_cast<char>(b);
    else if (replacement != 0)
      out += replacement;
  }
  return out;
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size() * 2);
  for (char c : cp1251) {
    const char32_t cp = Cp1251ToCodePoint(static_cast<unsigned char>(c));
    // Byte 0 also decodes to 0, so c is tested to keep it apart from the unassigned byte.
    AppendUtf8(out, cp == 0 && c != 0 ? char32_t{0xFFFD} : cp);
  }
  return out;
}

}  // namespace kx::platform
