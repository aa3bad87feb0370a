#pragma once
// The template engine's internals, shared by its parts (values/templates.cpp, template_number.cpp,
// template_date.cpp, template_editing.cpp) and by tests and fuzz targets that drive single steps: the
// parsed template, the engine's lock and the steps that take an already parsed template. Every
// operation here expects the caller to hold the lock (TMaskLock on MaskEngineLock()).
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "values/templates.h"

namespace kx {

// The marker of an empty position; removed from every result.
inline constexpr char MaskBlank = '\0';
// The system decimal separator the engine records at start-up.
inline constexpr char kMaskSystemDecimalSeparator = ',';

// Flags of a body item.
enum TMaskItemFlag : uint32_t {
  mfRequired = 1u << 0,
  mfSingle = 1u << 1,
  mfDouble = 1u << 2,
  mfLiteral = 1u << 3,
  mfDigit = 1u << 4,
  mfAny = 1u << 5,
  mfLetter = 1u << 6,
  mfSign = 1u << 7,
  mfAnyText = 1u << 8,
  mfCentury = 1u << 9,
  mfYear = 1u << 10,
  mfMonth = 1u << 11,
  mfMonthName = 1u << 12,
  mfDay = 1u << 13,
  mfHour = 1u << 14,
  mfMinute = 1u << 15,
  mfSecond = 1u << 16,
};
inline constexpr uint32_t mfDateField = mfCentury | mfYear | mfMonth | mfDay | mfHour | mfMinute | mfSecond;

struct TMaskItem {
  int Pos = 0;     // 0-based position of the item in the body
  int Len = 1;     // characters of the body it spans ("MM" and "\x" span two)
  char Ch = 0;     // the body character (for "\x" the x; for a dangling backslash MaskBlank)
  uint32_t Flags = 0;
  bool Is(uint32_t f) const { return (Flags & f) != 0; }
};

// A parsed template: what one parse sets in the engine.
struct TMaskTemplate {
  TMaskKind Kind = mkString;
  std::string Prefix, Body, Suffix;
  int Decimals = -1;          // the optional decimal count, -1 when absent
  std::vector<TMaskItem> Items;
  // For each item index i (and Items.size()), the first required item at or after i, or Items.size():
  // worked out once per parse so that relating a text never scans ahead again.
  std::vector<int> NextRequired;
  bool HasDecimalPoint = false;  // number bodies: the body holds a decimal point character
  char DecimalPoint = '.';       // MaskDecimalPoint during this call
  char OutputDecimal = ',';      // MaskOutputDecimal
  std::array<bool, 256> Separators{};  // the separator set during this call
  bool IsSeparator(char c) const { return Separators[static_cast<unsigned char>(c)]; }
};

// The engine's one lock. Entry points hold it for their whole run.
std::mutex& MaskEngineLock();
using TMaskLock = std::lock_guard<std::mutex>;

// Parses a template text (lock held): raises "Ошибка в синтаксисе шаблона" or "Ошибка в числовом
// шаблоне". Updates the engine's MaskDecimalPoint when the number body has a point. The answer is
// the engine's own state: valid while the lock is held and until the next parse.
const TMaskTemplate& ParseMaskTemplate(std::string_view templateText);
// Logs "KxMask error" on the channel "KxMask".
void LogMaskError();

bool AcceptMaskChar(const TMaskTemplate& t, const TMaskItem& item, char c);
// The body items of a template in order; relation maps text characters onto them.
bool BuildMaskRelation(const TMaskTemplate& t, std::string& text, std::vector<int>& relation);
// String formatting and reading (raise "Строка не подходит для данного шаблона" / "Строка не
// коректна для данного шаблона" / "Строка не закончена").
std::string StringToMask(const TMaskTemplate& t, std::string_view value);
std::string MaskToString(const TMaskTemplate& t, std::string_view text);

// Number formatting through the body. The caret (1-based, before the character it names) is moved to
// the same value character in the result. False with `out` holding the reason ("Неверное входное
// значение", "Number to Long") when the value does not go in. Rounding raises "Error use FloatToStrF
// or StrToFloat in template!" for a value that is not a number and "Это никогда не должно было
// случиться!" when the rounded fraction still does not fit.
bool FormatNumberByMask(const TMaskTemplate& t, std::string_view value, int& caret, bool stripZeros,
                        bool rounding, std::string& out);
// The value text that rounding to `decimals` leaves, by the plain-text path (false when that path
// does not apply) or by the float round trip (false for a text that is no number). Both must agree
// where the plain path applies; tests hold them to it.
bool RoundedNumberTextForTest(std::string_view value, int decimals, bool plainPath, std::string& out);
// The plain number held by a templated number text: sign, integer digits without leading zeros, and
// the system separator with the fraction digits when the text has a separator. Carets (1-based) in
// the text are mapped onto the number; `to` may be null.
std::string NormalizeMaskedNumber(const TMaskTemplate& t, std::string_view text, int& caret, bool strip,
                                  int* to = nullptr);

// Date formatting from an event text ("5.3.2024 9:05:00"; empty is the zero event) and reading back
// into an event text with "#" for fields the body does not hold. Formatting raises the event reader's
// errors; reading answers false when the text does not match.
std::string FormatDateByMask(const TMaskTemplate& t, std::string_view value);
bool ParseDateByMask(const TMaskTemplate& t, std::string_view text, std::string& out);

// Removes every MaskBlank from the text.
std::string RemoveMaskBlanks(std::string_view text);

}  // namespace kx
