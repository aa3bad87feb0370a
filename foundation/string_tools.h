#pragma once
// Free functions on Windows-1251 texts, flags and numbers used throughout the system. Positions are
// 1-based characters (one byte each). Regular expressions are those of foundation/reg_expr.h; points,
// segments and rectangles are in foundation/geometry.h. None of these keep shared state.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/errors.h"
#include "foundation/geometry.h"

namespace kx {

using TStringVector = std::vector<std::string>;

// ---- Texts ----
std::string ReplaceAll(std::string_view text, std::string_view oldPart, std::string_view newPart);
std::string ReplaceAllNoCase(std::string_view text, std::string_view oldPart, std::string_view newPart);
std::string ReplaceHash(std::string_view text, std::string_view replacement);
std::string RepeatString(std::string_view text, int n);
// 1-based position of the first occurrence of part at or after start; 0 when absent, when either
// text is empty, when start <= 0 or when the part cannot fit after start.
int PosFrom(std::string_view part, std::string_view text, int start);
// A malformed expression raises ERegExpr.
bool MatchRegExpr(std::string_view text, std::string_view expression);
// The n-th sub-match (0 = whole match) of the first match; empty when there is no match.
std::string ExtractRegExprMatch(std::string_view text, std::string_view expression, int n);
int IndexOfStr(std::string_view text, std::span<const std::string> array);
bool IsStrInArray(std::string_view text, std::span<const std::string> array);

// State of a token enumeration over a text (see NextSubStr).
struct TEnumSubStrRec {
  std::string Text;
  char Separator = ',';
  int Position = 1;  // 1-based
  std::string Token;
};
TEnumSubStrRec InitSubStrEnum(std::string_view text, char separator);
// Moves to the next token (left in state.Token); false when there is none. Two separators in a row
// give an empty token; a separator at the first position is skipped and one at the very end gives no
// empty last token.
bool NextSubStr(TEnumSubStrRec& state);

// Appends the pieces between occurrences of the separator, always including the piece after the last
// one; an empty separator appends the whole text. The list is not cleared.
void SplitString(std::string_view text, TStringVector& list, std::string_view separator);
std::string AppendDelimited(std::string_view text, std::string_view part, std::string_view separator);
// Empty for no list.
std::string JoinStringList(const TStringVector* list, std::string_view separator, bool skipEmpty);
// Every character of `chars` and the escape character itself become escape + two upper-case hex digits.
std::string EscapeChars(std::string_view text, std::string_view chars, char escape);
// Control characters 0..31 and the double quote, escaped with the backslash.
std::string EscapeText(std::string_view text);
std::string UnescapeText(std::string_view text, char escape);
std::string UnescapeBackslashText(std::string_view text);
std::string TextBeforeOrAfter(std::string_view text, std::string_view separator, bool after, bool last);
// mode 0: "..." and the tail; 1: head, "..." and tail; 2: head and "..."; another mode: empty.
std::string AbbreviateText(std::string_view text, int maximum, int mode);
// Width times "!" when the number does not fit.
std::string PadNumber(uint32_t value, int width, char fill);
std::string PadNumberZero(uint32_t value, int width);  // width taken modulo 256
// (column, line) of a 1-based position: x is the column from 0 (CR not counted), y the line from 1.
TPoint TextPosToLineCol(std::string_view text, int position);
std::string OemToAnsiText(std::string_view text);
std::string GetLineBreak();
// "true", "yes", "y", "1" / "false", "no", "n", "0" after trimming and lower-casing; otherwise raises
// "константа не распознана".
bool TextToBool(std::string_view text);

// Case conversion and blanks (Windows-1251 letters; Trim drops characters up to the blank).
std::string UpperText(std::string_view text);
std::string LowerText(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
// An ASCII digit "0".."9" (no locale, no other scripts' digits).
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
std::string Trim(std::string_view text);

// ---- Numbers and flags ----
bool IsNumberInRange(int32_t n, int32_t count);  // 1 <= n <= count, as unsigned numbers
bool IsIndexInRange(int32_t i, int32_t high);    // 0 <= i <= high
bool HasAllFlags(uint32_t value, uint32_t mask);  // false for a zero mask
void SetFlagBits(uint32_t* variable, uint32_t mask, bool on);
bool IntInArray(int32_t value, std::span<const int32_t> array);
int SwapOneTwo(int n);
template <class T>
void SwapPointers(T*& a, T*& b) noexcept { std::swap(a, b); }
uint64_t ReadCycleCounter();

}  // namespace kx
