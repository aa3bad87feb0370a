#pragma once
// Value templates ("masks"): a template dresses a value's text for display and reads it back.
//
// A template text is  prefix |<x><kind>[decimals]|body| suffix  where kind is "s" (string), "n"
// (number) or "d" (date); an empty template text stands for "|s|*|". The prefix and the suffix are
// written around the formatted value; the body places each character of the value:
//   "0" required digit, "9" optional digit, "#" required any character, "%" optional any character,
//   "A" required letter, "a" optional letter, "*" a run of any text (string bodies), "@" an optional
//   sign (number bodies), backslash + character a literal, "C" "Y" "M" "D" "h" "m" "s" two-digit date
//   fields and "MM" a month name (date bodies); every other character stands for itself.
// A number body is digits and blanks with at most one decimal point character of its own choice
// ("999 990.00": "." is the point). Value texts of numbers use the system decimal separator ",".
// Letter items take every letter of Windows-1251 (Latin, Russian with "Ё"/"ё", and the other
// Cyrillic letters of the code page).
//
// Thread safety: the engine keeps state across calls (the last decimal point character seen), so
// every entry point below holds the engine's one lock (TMaskLock) from the template parse to the end
// of its work; they may be called from any thread. The engine's internals (the parsed template, the
// lock, the steps that take a parsed template) are in values/template_internal.h.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/sys_log.h"

namespace kx {

// The three kinds, as GetMaskKind answers them.
enum TMaskKind : int { mkString = 1, mkNumber = 2, mkDate = 3 };

// Formats a value text through the template: prefix + formatted value + suffix, with every empty
// position marker removed. Raises "Ошибка в синтаксисе шаблона" / "Ошибка в числовом шаблоне" for a
// broken template and "Не удалось перевести из строки в шаблон", "Не удалось перевести из числа в
// шаблон" or "Не удалось перевести из даты в шаблон" for a value that does not go in. `out` is only
// written on success.
void FormatValueByMask(std::string_view value, std::string_view templateText, std::string& out);
std::string FormatValueByMask(std::string_view value, std::string_view templateText);

// Reads a templated text back into a value text. The prefix and suffix are cut by their lengths.
// Raises "Строка не коректна для данного шаблона", "Строка не закончена" (strings) or "Не удалось
// перевести шаблона в дату" (dates); a number reads whatever digits it finds. `out` is only written on
// success.
void ParseValueByMask(std::string_view templated, std::string_view templateText, std::string& out);
std::string ParseValueByMask(std::string_view templated, std::string_view templateText);

// 1 string, 2 number, 3 date; a broken template raises its syntax error.
int GetMaskKind(std::string_view templateText);

// Fits a text to the body of the template (see the internals below); true when it fits. The text may
// be shortened (a string body ends before the text does). relation[i] is the 0-based body item of
// text character i.
bool BuildMaskRelation(std::string_view templateText, std::string& text, std::vector<int>& relation);

// Start and end of the unit: the log channel "KxMask" and the compiled expressions. The engine also
// starts itself on first use; the end frees the expressions (a later call builds them again).
inline constexpr std::string_view kKxMaskLogChannel = "KxMask";
void InitKxMaskUnit();
void DoneKxMaskUnit();

}  // namespace kx
