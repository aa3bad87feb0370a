#pragma once
// Russian literals: the source holds UTF-8, the program holds Windows-1251. The literal suffix _cp
// converts at compile time, so "Не реализовано"_cp is the exact byte string of the system's message.
// A character outside Windows-1251 in such a literal is a compile error.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/codepage.h"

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

// Conversions for the edges (terminal output, drawing, names on disk).
inline std::string ToUtf8(std::string_view cp1251) { return platform::Cp1251ToUtf8(cp1251); }
inline std::string FromUtf8(std::string_view utf8) { return platform::Utf8ToCp1251(utf8, '?'); }

}  // namespace kx
