#pragma once
// Russian literals: the source holds UTF-8, the program holds Windows-1251. The literal suffix _cp
// (defined with the code page tables in platform/codepage.h so every layer has it) converts at compile
// time, so "Не реализовано"_cp is the exact byte string of the system's message.
// A character outside Windows-1251 in such a literal is a compile error.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace kx {

// Conversions for the edges (terminal output, drawing, names on disk).
inline std::string ToUtf8(std::string_view cp1251) { return platform::Cp1251ToUtf8(cp1251); }
inline std::string FromUtf8(std::string_view utf8) { return platform::Utf8ToCp1251(utf8, '?'); }

}  // namespace kx
