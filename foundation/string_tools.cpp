/*
 * Provides helpers for replacing, splitting, joining, escaping, shortening and padding byte
 * strings, along with small range, flag and array checks. They keep no state between calls, except
 * that NextSubStr advances a record the caller holds, prepared by InitSubStrEnum. Text positions
 * passed in or out are 1-based with 0 for not found, while array indexes are 0-based with -1.
 * Letter case is left to the platform's Windows-1251 functions, which work on single bytes.
 */
#include "foundation/string_tools.h"

#include <x86intrin.h>

#include <algorithm>

#include "foundation/reg_expr.h"
#include "platform/char_tables.h"

namespace kx {

// Searches from left to right and resumes after each match, so inserted text is not searched
// again: replacing "aa" by "b" in "aaa" gives "ba". An empty oldPart must return early, because it
// would match everywhere without moving from forward.
std::string ReplaceAll(std::string_view text, std::string_view oldPart, std::string_view newPart) {
  if (oldPart.empty()) return std::string(text);
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(oldPart, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(newPart);
    from = at + oldPart.size();
  }
  out.append(text.substr(from));
  return out;
}

// Searches in upper-cased copies but cuts from the original, so text between matches keeps its
// case. This needs upper-casing to map each byte to one byte, or the positions would not carry
// over.
std::string ReplaceAllNoCase(std::string_view text, std::string_view oldPart, std::string_view newPart) {
  if (oldPart.empty()) return std::string(text);
  const std::string upperText = platform::UpperTextCp1251(text);
  const std::string upperOld = platform::UpperTextCp1251(oldPart);
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = upperText.find(upperOld, from);
    if (at == std::string::npos) break;
    out.append(text.substr(from, at - from));
    out.append(newPart);
    from = at + oldPart.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string ReplaceHash(std::string_view text, std::string_view replacement) {
  return ReplaceAll(text, "#", replacement);
}

std::string RepeatString(std::string_view text, int n) {
  std::string out;
  if (n <= 0) return out;
  out.reserve(text.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.append(text);
  return out;
}

// The result counts from the beginning of text, not from start: "a" in "banana" from 3 is found at
// 4. An empty part is reported as not found.
int PosFrom(std::string_view part, std::string_view text, int start) {
  if (part.empty() || text.empty() || start <= 0) return 0;
  const auto from = static_cast<std::size_t>(start - 1);
  if (from + part.size() > text.size()) return 0;
  const std::size_t at = text.find(part, from);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

bool MatchRegExpr(std::string_view text, std::string_view expression) {
  // The expression object is built anew on each call, a cost to weigh when testing many texts
  // against one expression.
  TRegExpr re(expression);
  return re.Exec(text);
}

std::string ExtractRegExprMatch(std::string_view text, std::string_view expression, int n) {
  TRegExpr re(expression);
  if (!re.Exec(text)) return {};
  return re.Match(n);
}

int IndexOfStr(std::string_view text, std::span<const std::string> array) {
  for (std::size_t i = 0; i < array.size(); ++i)
    if (array[i] == text) return static_cast<int>(i);
  return -1;
}

bool IsStrInArray(std::string_view text, std::span<const std::string> array) {
  return IndexOfStr(text, array) >= 0;
}

TEnumSubStrRec InitSubStrEnum(std::string_view text, char separator) {
  TEnumSubStrRec r;
  r.Text = std::string(text);
  r.Separator = separator;
  r.Position = 1;
  return r;
}

// Skips one separator at the very start and reports no empty piece after a final one, but keeps
// empty pieces in between: ",a,,b," with ',' gives "a", "" and "b". SplitString would give five
// pieces for the same text.
bool NextSubStr(TEnumSubStrRec& state) {
  const int len = static_cast<int>(state.Text.size());
  if (state.Position < 1) state.Position = 1;
  if (state.Position == 1 && len > 0 && state.Text[0] == state.Separator) state.Position = 2;
  if (state.Position > len) {
    state.Token.clear();
    return false;
  }
  const std::size_t from = static_cast<std::size_t>(state.Position - 1);
  const std::size_t at = state.Text.find(state.Separator, from);
  if (at == std::string::npos) {
    state.Token = state.Text.substr(from);
    state.Position = len + 1;
  } else {
    state.Token = state.Text.substr(from, at - from);
    // One step turns the 0-based index into a position, the other passes the separator.
    state.Position = static_cast<int>(at) + 2;
  }
  return true;
}

// Appends to list without clearing it. N separators give N + 1 pieces, so an empty text adds one
// empty piece.
void SplitString(std::string_view text, TStringVector& list, std::string_view separator) {
  if (separator.empty()) {
    list.emplace_back(text);
    return;
  }
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    if (at == std::string_view::npos) break;
    list.emplace_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  list.emplace_back(text.substr(from));
}

// The separator is left out only when text is empty; an empty part still gets one, so "a" and ""
// give "a,".
std::string AppendDelimited(std::string_view text, std::string_view part, std::string_view separator) {
  if (text.empty()) return std::string(part);
  std::string out(text);
  out.append(separator);
  out.append(part);
  return out;
}

std::string JoinStringList(const TStringVector* list, std::string_view separator, bool skipEmpty) {
  std::string out;
  if (list == nullptr) return out;
  for (const std::string& line : *list) {
    if (skipEmpty && line.empty()) continue;
    // Since an empty result takes no separator, leading empty lines leave no trace even without
    // skipEmpty: "", "a", "", "b" joined by "," give "a,,b".
    out = AppendDelimited(out, line, separator);
  }
  return out;
}

std::string EscapeChars(std::string_view text, std::string_view chars, char escape) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The escape character is escaped even when chars lacks it; otherwise UnescapeText could not
    // tell it from the start of a sequence.
    if (c == escape || chars.find(c) != std::string_view::npos) {
      // Bytes above 127 may be negative as char and would index outside kHex. A double quote,
      // 0x22, becomes the escape character followed by 22.
      const auto b = static_cast<unsigned char>(c);
      out += escape;
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapeText(std::string_view text) {
  // Built on the first call and then shared. It contains a zero byte, so it has to be passed with
  // its length, not as a C string.
  static const std::string kSet = [] {
    std::string s;
    for (int c = 0; c < 32; ++c) s += static_cast<char>(c);
    s += '"';
    return s;
  }();
  return EscapeChars(text, kSet, '\\');
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

// Decodes in one pass, so a decoded escape character does not start a new sequence: "\5C41"
// becomes "\41", not "A". An escape without two hex digits after it is copied as it stands, so
// "\4" and "\zz" are unchanged.
std::string UnescapeText(std::string_view text, char escape) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == escape && i + 2 < text.size()) {
      const int hi = HexDigit(text[i + 1]);
      const int lo = HexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string UnescapeBackslashText(std::string_view text) { return UnescapeText(text, '\\'); }

// A missing separator gives an empty result on either side, not the whole text. For "a.b.c" and
// ".", the part before the last separator is "a.b" and the part after it is "c".
std::string TextBeforeOrAfter(std::string_view text, std::string_view separator, bool after, bool last) {
  if (text.empty() || separator.empty()) return {};
  const std::size_t at = last ? text.rfind(separator) : text.find(separator);
  if (at == std::string_view::npos) return {};
  if (after) return std::string(text.substr(at + separator.size()));
  return std::string(text.substr(0, at));
}

namespace {
// round(n / 2) with ties to even, for n >= 0.
int HalfRoundedToEven(int n) {
  // 5 gives 2 and 7 gives 4.
  const int h = n / 2;
  if (n % 2 == 0) return h;
  return (h % 2 == 0) ? h : h + 1;
}
}  // namespace

// Mode 0 keeps the end of the text, mode 2 the beginning and mode 1 both. The ellipsis counts
// towards maximum and is dropped when maximum is 3 or less.
std::string AbbreviateText(std::string_view text, int maximum, int mode) {
  if (mode < 0 || mode > 2) return {};
  if (static_cast<int64_t>(text.size()) <= maximum) return std::string(text);
  const int max = std::max(maximum, 0);
  const std::string_view ellipsis = max <= 3 ? std::string_view() : std::string_view("...");
  const int e = static_cast<int>(ellipsis.size());
  const int body = max - e;
  std::string out;
  if (mode == 0) {
    out.append(ellipsis);
    out.append(text.substr(text.size() - static_cast<std::size_t>(body)));
  } else if (mode == 2) {
    out.append(text.substr(0, static_cast<std::size_t>(body)));
    out.append(ellipsis);
  } else {
    // For "abcdefghij" and maximum 8, body is 5 and k is 4 - 2 = 2, giving "ab...hij". The clamp
    // keeps both parts from having a negative length.
    const int k = std::clamp(HalfRoundedToEven(max) - HalfRoundedToEven(e), 0, body);
    out.append(text.substr(0, static_cast<std::size_t>(k)));
    out.append(ellipsis);
    out.append(text.substr(text.size() - static_cast<std::size_t>(body - k)));
  }
  return out;
}

std::string PadNumber(uint32_t value, int width, char fill) {
  const std::string digits = std::to_string(value);
  // A number that does not fit is shown as exclamation marks, not cut: 1234 in width 3 gives
  // "!!!", while 7 padded with '0' gives "007". The check also keeps the subtraction below from
  // wrapping around.
  if (static_cast<int>(digits.size()) > width) return std::string(static_cast<std::size_t>(std::max(width, 0)), '!');
  return std::string(static_cast<std::size_t>(width) - digits.size(), fill) + digits;
}

std::string PadNumberZero(uint32_t value, int width) {
  // Only the low 8 bits of width count, so 258 acts as 2.
  return PadNumber(value, static_cast<int>(static_cast<uint8_t>(width)), '0');
}

// Y is the 1-based line and X the number of characters before the position on that line. In
// "ab\r\ncd" position 6 gives X 1 and Y 2. Only LF starts a line here, so a lone CR does not,
// unlike in TSimpleStringList. Positions outside the text are held to its ends.
TPoint TextPosToLineCol(std::string_view text, int position) {
  const std::size_t before =
      std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::max(position - 1, 0)));
  TPoint p{0, 1};
  for (std::size_t i = 0; i < before; ++i) {
    if (text[i] == '\n') {
      ++p.Y;
      p.X = 0;
    } else if (text[i] != '\r') {
      ++p.X;
    }
  }
  return p;
}

std::string OemToAnsiText(std::string_view text) { return platform::OemToCp1251(text); }

std::string GetLineBreak() { return "\r\n"; }

// Ignores case and surrounding blanks; other words, and an empty text, raise.
bool TextToBool(std::string_view text) {
  const std::string w = LowerText(Trim(text));
  if (w == "true" || w == "yes" || w == "y" || w == "1") return true;
  if (w == "false" || w == "no" || w == "n" || w == "0") return false;
  RaiseKxError("константа не распознана"_cp);
}

std::string UpperText(std::string_view text) { return platform::UpperTextCp1251(text); }
std::string LowerText(std::string_view text) { return platform::LowerTextCp1251(text); }
bool SameText(std::string_view a, std::string_view b) { return platform::SameTextCp1251(a, b); }

// Strips control characters as well as spaces. Without the unsigned casts, Cyrillic letters could
// count as negative and be stripped too.
std::string Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

bool IsNumberInRange(int32_t n, int32_t count) {
  const auto un = static_cast<uint32_t>(n);
  return un >= 1 && un <= static_cast<uint32_t>(count);
}

// high is the last valid index, not a count, so an empty range is passed as -1.
bool IsIndexInRange(int32_t i, int32_t high) { return i >= 0 && i <= high; }

// An empty mask gives false, although no bit of it is missing.
bool HasAllFlags(uint32_t value, uint32_t mask) { return mask != 0 && (value & mask) == mask; }

void SetFlagBits(uint32_t* variable, uint32_t mask, bool on) {
  if (variable == nullptr) return;
  if (on) *variable |= mask;
  else *variable &= ~mask;
}

bool IntInArray(int32_t value, std::span<const int32_t> array) {
  return std::find(array.begin(), array.end(), value) != array.end();
}

int SwapOneTwo(int n) { return n == 1 ? 2 : n == 2 ? 1 : 0; }

// Counts processor ticks, not time, and the processor may reorder the reading with nearby
// instructions, so very short measurements are rough.
uint64_t ReadCycleCounter() { return __rdtsc(); }

}  // namespace kx
