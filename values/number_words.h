#pragma once
// Russian words for numbers and sums of money, as documents and printed forms spell them. All texts are
// Windows-1251; every number word keeps its trailing blank ("одна тысяча один "), so a sum reads
// "Один  рубль 00 копеек" with two blanks before the ruble word. Pure functions, safe from any thread.
#include <string>
#include <string_view>

#include "foundation/sys_log.h"

namespace kx {

// The digit that chooses a plural ending: '0' when the text has at least two characters and the last
// but one is '1' (11..19 take the "many" form), otherwise the last character (0 for the empty text).
char PluralDigit(std::string_view text);

// Words for a decimal integer text, optionally led by "-": groups of three digits from the right, up to
// six groups (digits beyond the 18th are not spoken). "0" gives "ноль", "-5" gives "минус пять ".
// A character other than a digit raises EConvertError "'%s' is not a valid integer value".
std::string NumberToWords(std::string_view text);

// The amount rounded to kopecks in words. With asMoney: "<words> рубл<ending> <kk> копе<ending>",
// otherwise the words of the integer part only; the first letter upper-cased. An amount too large for
// fixed-point text (19 or more integer digits) comes back as its scientific text ("1.00000000000000E+0019"
// at least 21 characters wide), NaN and the infinities as "NAN", "INF", "-INF" likewise.
std::string MoneyToWords(bool asMoney, long double x);

// ---- start and end of the float engine unit ----
// The unit's log channel "FloatEngine" exists from InitFloatEngineUnit to DoneFloatEngineUnit (both may
// be called again); the start also registers the conversion error (EConvertError) with the exception
// hook as one not to log.
inline constexpr std::string_view kFloatEngineLogChannel = "FloatEngine";
void InitFloatEngineUnit();
void DoneFloatEngineUnit();
// The unit's channel; null outside the unit's lifetime.
const TSysLog* FloatEngineLog();

}  // namespace kx
