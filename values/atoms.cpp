/*
 * Implements the built-in kinds of atom: their class descriptors, the conversions between value,
 * text, number and raw bytes, and the rules of comparison. Code that holds only a descriptor makes
 * an atom through TAtomClass::Create and fills it with SetData or SetText; the kind stores the
 * value while the base class keeps the empty flag beside it. Comparisons start in the static
 * functions of TAtomValue, which settle absent atoms and class mismatches, so that a kind's
 * CompareData may cast the other atom without a check. Value lists and the two shared logic atoms
 * are function-local statics, built at first use or ahead of time by InitAtomUnit.
 */
#include "values/atoms.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "foundation/conversion.h"
#include "foundation/format.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"
#include "platform/scope_exit.h"
#include "values/decimal.h"

namespace kx {

// The float and index atoms give out the address of their own member as raw data, so the byte
// order in memory is the byte order of the data block.
static_assert(std::endian::native == std::endian::little, "raw atom data is little-endian");
// With a 64-bit mantissa the value fills the first 10 bytes of a long double, which is the part
// TAtomFloat::PutData copies.
static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64, "the float atom holds an 80-bit float");

namespace {

// Indexed by the TOperation code, so the order must follow the enumeration.
constexpr std::string_view kOperationNames[kOperationCount] = {
    "doTransfer", "doAdd", "doSub", "doMul", "doDiv", "loAND", "loOR", "loNOT",
    "coEqual", "coNotEqual", "coMore", "coMoreEqual", "coLess", "coLessEqual", "coInside"};

// The words must be in lower case: the text is passed through AsciiLower before the comparison.
// That function leaves Cyrillic letters alone, so the Russian words match only when typed in lower
// case.
constexpr std::string_view kFalseWords[] = {"false", "n", "нет"_cp};
constexpr std::string_view kTrueWords[] = {"true", "y", "да"_cp};

// The position is the day code, 0 for Monday. GetText writes these names and SetText looks for
// them, so a changed name changes both directions.
constexpr std::string_view kDayNames[7] = {"Понедельник"_cp, "Вторник"_cp, "Среда"_cp, "Четверг"_cp,
                                           "Пятница"_cp, "Суббота"_cp, "Воскресенье"_cp};
constexpr std::string_view kMonthNames[12] = {"Январь"_cp, "Февраль"_cp, "Март"_cp, "Апрель"_cp,
                                              "Май"_cp, "Июнь"_cp, "Июль"_cp, "Август"_cp,
                                              "Сентябрь"_cp, "Октябрь"_cp, "Ноябрь"_cp, "Декабрь"_cp};

struct TOperationWords {
  std::string_view Words[3];
};
// One row per operation code, in enumeration order. "=" is the transfer (code 0), while the test
// for equality is "?=" (code 8). Rows with fewer than three words leave empty views, which
// TAtomOperation::SetText skips so that an empty text matches no row.
constexpr TOperationWords kOperationWords[kOperationCount] = {
    {{"=", "равно"_cp, "equal"}},
    {{"+", "add"}},
    {{"-", "sub"}},
    {{"*", "mul"}},
    {{"/", "div"}},
    {{"&", "and", "и"_cp}},
    {{"|", "or", "или"_cp}},
    {{"^", "not", "не"_cp}},
    {{"?=", "isequal", "is equal"}},
    {{"?<>", "not isequal", "not is equal"}},
    {{">", "more", "больше"_cp}},
    {{">=", "more equal", "больше или равно"_cp}},
    {{"<", "less", "меньше"_cp}},
    {{"<=", "less equal", "меньше или равно"_cp}},
    {{"inside"}}};

// Changes A to Z only. Bytes of other letters pass through as they are, so the result does not
// depend on a locale.
std::string AsciiLower(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool AsciiSameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

// The run-time's float reader with "," as the decimal separator: optional blanks, sign, digits with
// an optional decimal part, an optional exponent, optional blanks. Anything else raises EConvertError.
long double StrToFloat(std::string_view text) {
  // Never returns; the declared result type only lets callers write "return fail()".
  auto fail = [&]() -> long double {
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  };
  // From here i is the read position and n the end of the text without its outer blanks; only the
  // space character counts as a blank.
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  std::string plain;  // digits in the "C" form for strtold-free conversion
  // A plus sign is accepted but not copied, so " +3,50 " reaches strtold as "3.50".
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') plain += '-';
    ++i;
  }
  // Counts digits on both sides of the comma together: "5," and ",5" pass, a lone "," or "-" does
  // not.
  int digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') plain += text[i++], ++digits;
  if (i < n && text[i] == ',') {
    plain += '.';
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') plain += text[i++], ++digits;
  }
  if (digits == 0) return fail();
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    int expDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') plain += text[i++], ++expDigits;
    // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
    if (expDigits == 0) return fail();
  }
  // Whatever the grammar did not consume makes the text bad: "12abc" stops at "a". A "." stops it
  // too, which is why AtomTextToFloat replaces the point first.
  if (i != n) return fail();
  // std::strtold follows the C locale, which the program never changes from "C".
  char* end = nullptr;
  // strtold sets errno on a range error but does not clear it on success, so an old ERANGE must be
  // wiped first.
  errno = 0;
  const long double v = std::strtold(plain.c_str(), &end);
  // Overflow to infinity is an error. A number too small to represent also gives ERANGE but is let
  // through with the tiny or zero result.
  if (end != plain.c_str() + plain.size() || (errno == ERANGE && std::isinf(v))) return fail();
  return v;
}

// Declared ahead because the class descriptors below take their addresses, while the definitions
// need the atom classes and shared atoms.
const TAtomList& LogicValues();
const TAtomList& CharValues();
const TAtomList& OperationValues();
const TAtomList& DayValues();
const TAtomList& MonthValues();

}  // namespace

std::string_view OperationName(int code) {
  return code >= 0 && code < kOperationCount ? kOperationNames[code] : std::string_view();
}
std::string_view DayOfWeekName(int code) { return code >= 0 && code < 7 ? kDayNames[code] : std::string_view(); }
std::string_view MonthName(int code) { return code >= 0 && code < 12 ? kMonthNames[code] : std::string_view(); }

bool CanParseAnyText(std::string_view) { return true; }

namespace {
// Looks at the start of the text only. "12abc" is accepted here and raises later in SetText,
// whereas "+5" is refused here although SetText could read it.
bool CanParseFloatText(std::string_view text) { return MatchesFloatPattern(text); }
// Uses the same trimming, lower-casing and word tables as ParseLogicText, so a text accepted here
// is one that SetText reads. Keep the two in step.
bool CanParseLogicText(std::string_view text) {
  const std::string w = AsciiLower(Trim(text));
  for (auto f : kFalseWords)
    if (w == f) return true;
  for (auto t : kTrueWords)
    if (w == t) return true;
  return false;
}
}  // namespace

// ---- Class descriptors ----
constinit const TAtomClass TAtomValue::Class{"TAtomValue", nullptr, nullptr, &CanParseAnyText, false, 0, nullptr};
// The null constructor marks the class as abstract, and the null value list makes FirstEnumValue
// raise for it. Being constinit, the descriptors are ready before any dynamic initialisation runs,
// so static objects elsewhere may use them.
constinit const TAtomClass TEnumAtom::Class{"TEnumAtom", &TAtomValue::Class, nullptr, &CanParseAnyText, true, 1, nullptr};
constinit const TAtomClass TAtomLogic::Class{"TAtomLogic", &TEnumAtom::Class, &NewAtomOf<TAtomLogic>,
                                             &CanParseLogicText, true, 1, &LogicValues};
constinit const TAtomClass TAtomChar::Class{"TAtomChar", &TEnumAtom::Class, &NewAtomOf<TAtomChar>,
                                            &CanParseAnyText, true, 1, &CharValues};
constinit const TAtomClass TAtomOperation::Class{"TAtomOperation", &TEnumAtom::Class, &NewAtomOf<TAtomOperation>,
                                                 &CanParseAnyText, true, 1, &OperationValues};
constinit const TAtomClass TAtomDayOfWeek::Class{"TAtomDayOfWeek", &TEnumAtom::Class, &NewAtomOf<TAtomDayOfWeek>,
                                                 &CanParseAnyText, true, 1, &DayValues};
constinit const TAtomClass TAtomMonthOfYear::Class{"TAtomMonthOfYear", &TEnumAtom::Class,
                                                   &NewAtomOf<TAtomMonthOfYear>, &CanParseAnyText, true, 1,
                                                   &MonthValues};
constinit const TAtomClass TAtomString::Class{"TAtomString", &TAtomValue::Class, &NewAtomOf<TAtomString>,
                                              &CanParseAnyText, false, 0, nullptr};
// The fixed size is 10, the bytes of the value, not sizeof(long double). It has to agree with
// TAtomFloat::DataSize and the check in PutData.
constinit const TAtomClass TAtomFloat::Class{"TAtomFloat", &TAtomValue::Class, &NewAtomOf<TAtomFloat>,
                                             &CanParseFloatText, true, 10, nullptr};
constinit const TAtomClass TAtomIndex::Class{"TAtomIndex", &TAtomValue::Class, &NewAtomOf<TAtomIndex>,
                                             &CanParseAnyText, true, 4, nullptr};

// Walks the Parent chain and compares addresses, not names. A class counts as inheriting from
// itself.
bool TAtomClass::InheritsFrom(const TAtomClass& base) const {
  for (const TAtomClass* c = this; c; c = c->Parent)
    if (c == &base) return true;
  return false;
}

std::unique_ptr<TAtomValue> TAtomClass::Create() const {
  if (!Construct) RaiseKxErrorFmt("Абстрактный класс атома %s"_cp, {Name});
  return Construct();
}

// ---- TAtomValue ----
void TAtomValue::AssignData(const TAtomValue& other) { SetData(other.DataPtr(), other.DataSize()); }

// Compares values, not empty flags: an empty index atom equals one filled with 0. Two texts of
// length 0 leave at the size test, before their null pointers are looked at.
bool TAtomValue::IsEqualData(const TAtomValue& other) const {
  const int32_t size = DataSize();
  if (size != other.DataSize()) return false;
  if (size == 0) return true;
  const void* a = DataPtr();
  const void* b = other.DataPtr();
  if (!a || !b) return a == b;
  return std::memcmp(a, b, static_cast<std::size_t>(size)) == 0;
}

void TAtomValue::SetAsEvent(const TEventRec&) { RaiseKxError(kNoEventValue); }

// An empty float atom still has ten zero bytes behind DataPtr. Hiding them here lets the empty
// state survive a trip through SetData, which takes null as empty.
const void* TAtomValue::GetDataPtr(const TAtomValue* atom) {
  return atom && !atom->IsEmpty() ? atom->DataPtr() : nullptr;
}

int32_t TAtomValue::GetDataSize(const TAtomValue* atom) {
  return atom && !atom->IsEmpty() ? atom->DataSize() : 0;
}

// The flag is set after PutData, so a size the kind refuses raises with the flag as it was. An
// empty text passed this way leaves a string atom empty, unlike SetValue(""), which marks it
// filled.
void TAtomValue::SetData(const void* data, int32_t size) {
  if (size <= 0) data = nullptr, size = 0;
  PutData(data, size);
  empty_ = data == nullptr;
}

void TAtomValue::Clear(TAtomValue* atom) {
  if (atom) atom->SetData(nullptr, 0);
}

bool TAtomValue::IsEmptyOrZero(const TAtomValue* atom) { return !atom || atom->IsEmpty() || atom->IsZero(); }

// Wants the very same class, not a related one; one descriptor per class makes the address
// comparison enough.
bool TAtomValue::CheckSameClass(const TAtomValue* atom, const TAtomValue* other, bool raise) {
  if (!atom || !other || &atom->AtomClass() == &other->AtomClass()) return true;
  if (raise) RaiseTypeMismatch(*atom, *other);
  return false;
}

void TAtomValue::RaiseTypeMismatch(const TAtomValue& atom, const TAtomValue& other) {
  RaiseKxErrorFmt(kAtomTypeMismatchFmt, {atom.ClassName(), other.ClassName()});
}

// SetData derives the flag from the pointer, which does not always match the source: an empty
// float atom has a non-null pointer, and a string atom filled with "" has a null one. The flag is
// therefore written again after AssignData. If AssignData raises, the guard puts the old flag
// back.
void TAtomValue::Assign(const TAtomValue& other) {
  CheckSameClass(this, &other, true);
  if (&other == this) return;
  const bool wasEmpty = empty_;
  empty_ = other.IsEmpty();
  auto restore = ScopeExit([&] { empty_ = wasEmpty; });
  AssignData(other);
  restore.Dismiss();
  empty_ = other.IsEmpty();
}

// The copy is made through the atom's run-time class, so a caller holding only a base pointer gets
// the same kind back.
std::unique_ptr<TAtomValue> TAtomValue::Clone(const TAtomValue* atom) {
  if (!atom) return nullptr;
  std::unique_ptr<TAtomValue> copy = atom->AtomClass().Create();
  copy->Assign(*atom);
  return copy;
}

bool TAtomValue::IsEqual(const TAtomValue* other) const {
  CheckSameClass(this, other, true);
  return other && IsEqualData(*other);
}

// An absent atom passes the class check, so the null cases must be settled before CompareData is
// called on the first atom.
uint8_t TAtomValue::Compare(const TAtomValue* atom, const TAtomValue* other) {
  CheckSameClass(atom, other, true);
  if (!atom && !other) return 1;
  if (!atom) return 0;
  if (!other) return 2;
  return atom->CompareData(*other);
}

// The range check comes before Compare, so coInside or an arithmetic operation raises even when
// both atoms are absent. Example: absent against present compares as 0, so coLess and coNotEqual
// hold and coMoreEqual does not.
bool TAtomValue::CompareWithOperation(const TAtomValue* atom, TOperation operation, const TAtomValue* other) {
  if (operation < coEqual || operation > coLessEqual) RaiseCaseOutOfRange(kOperationOutOfRange);
  const uint8_t c = Compare(atom, other);
  switch (operation) {
    case coEqual: return c == 1;
    case coNotEqual: return c != 1;
    case coMore: return c == 2;
    case coMoreEqual: return c != 0;
    case coLess: return c == 0;
    default: return c != 2;  // coLessEqual
  }
}

std::string TAtomValue::GetDescription(const TAtomValue* atom, bool plain) {
  if (!atom) return "nil";
  std::string s = plain ? std::string() : std::string(atom->ClassName()) + ": ";
  s += atom->IsEmpty() ? std::string("NIL") : atom->GetText();
  return s;
}

// The atom is already owned when SetData runs, so a refused size, such as 9 bytes for a float,
// frees it on the way out.
std::unique_ptr<TAtomValue> TAtomValue::CreateWithData(const TAtomClass& atomClass, const void* data,
                                                       int32_t size) {
  std::unique_ptr<TAtomValue> atom = atomClass.Create();
  atom->SetData(data, size);
  return atom;
}

// The class test must come before the static_cast. Reading an absent atom gives 0, but
// SetFloatValue raises for one, since there is nowhere to put the value.
long double TAtomValue::GetFloatValue(const TAtomValue* atom) {
  if (!atom) return 0;
  if (!atom->InheritsFrom(TAtomFloat::Class)) throw EInvalidCast(std::string(kInvalidCastText));
  return static_cast<const TAtomFloat*>(atom)->GetValue();
}

void TAtomValue::SetFloatValue(TAtomValue* atom, long double value) {
  if (!atom || !atom->InheritsFrom(TAtomFloat::Class)) throw EInvalidCast(std::string(kInvalidCastText));
  static_cast<TAtomFloat*>(atom)->SetValue(value);
}

int CompareResultToInt(uint8_t answer) {
  switch (answer) {
    case 0: return -1;
    case 2: return 1;
    default: return 0;
  }
}

// The extra text wraps the finished message in a second format, so the class name and the text
// stay at the front.
void RaiseAtomParseError(const TAtomClass& atomClass, std::string_view text, std::string_view extra) {
  std::string message = Format(kAtomParseErrorFmt, {atomClass.Name, text});
  if (!extra.empty()) message = Format(kAtomParseExtraFmt, {message, extra});
  RaiseKxError(message);
}

// ---- Float texts ----
bool SameFloat(long double a, long double b) { return a == b || std::fabs(b - a) < 1e-10L; }

std::string FloatToAtomText(long double x) {
  // A whole number of 64 bits (most numbers scripts and forms show) is its digits: what the fixed
  // form gives once its zero decimals are cut, without the trip through the formatter.
  if (x == std::trunc(x) && x > -9.2e18L && x < 9.2e18L) {
    // Below 9.2e18 in size the cast to int64_t cannot overflow, and 19 digits with a sign fit the
    // buffer. The cast also turns -0 into plain 0.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(x));
    return std::string(digits, written.ptr);
  }
  // 2.5 becomes "2,5000000000" and is cut to "2,5". Cutting stops at the separator, so zeros of
  // the whole part are kept; the separator then goes if nothing follows it.
  std::string s = Format("%0.10f", {x});
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  if (!s.empty() && (s.back() == '.' || s.back() == ',')) s.pop_back();
  if (s == "-0") s = "0";  // a negative value too small for ten decimals (or -0) reads as plain zero
  return s;
}

// A point anywhere is taken before a comma, and only one character is replaced. "3.14" becomes
// "3,14" and reads; "1,234.5" becomes "1,234,5" and raises at the second comma.
long double AtomTextToFloat(std::string_view text) {
  std::string s(text);
  for (char sep : {'.', ','}) {
    const std::size_t p = s.find(sep);
    if (p != std::string::npos) {
      s[p] = ',';
      break;
    }
  }
  return StrToFloat(s);
}

bool MatchesFloatPattern(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i > start;  // the decimal part is optional and the pattern has no end anchor
}

// On failure the message carries the trimmed, lower-cased word rather than the text as given.
bool ParseLogicText(const TAtomClass& atomClass, std::string_view text) {
  const std::string w = AsciiLower(Trim(text));
  for (auto f : kFalseWords)
    if (w == f) return false;
  for (auto t : kTrueWords)
    if (w == t) return true;
  RaiseAtomParseError(atomClass, w, kLogicNotRecognised);
}

// ---- Enumerated kinds ----
void TEnumAtom::SetAsFloat(long double value) {
  // Out-of-range numbers give an index no kind accepts.
  const long double t = std::trunc(value);
  // The range test comes before the cast because converting a larger number to int is undefined;
  // NaN fails both comparisons and also gives -1. Fractions are cut toward zero, so 2.9 selects
  // value 2.
  SetIndex(t >= INT32_MIN && t <= INT32_MAX ? static_cast<int>(t) : -1);
}

// Takes the first byte, whatever the size, without checking it against the kind's range. Name
// lookups answer an empty text for a code they do not know.
void TEnumAtom::PutData(const void* data, int32_t size) {
  code_ = data && size > 0 ? *static_cast<const uint8_t*>(data) : 0;
}

uint8_t TEnumAtom::CompareData(const TAtomValue& other) const {
  const uint8_t b = *static_cast<const uint8_t*>(other.DataPtr());
  return code_ < b ? 0 : code_ == b ? 1 : 2;
}

namespace {
// Raises for a kind without a list, so the callers can use the result unchecked.
const TAtomList& ValueListOf(const TAtomClass& atomClass) {
  if (!atomClass.ValueList) RaiseKxErrorFmt("Класс %s не является перечислением"_cp, {atomClass.Name});
  return atomClass.ValueList();
}
}  // namespace

// The pointer leads into a static list, so it stays valid and belongs to the list.
const TAtomValue* FirstEnumValue(const TAtomClass& atomClass) {
  const TAtomList& list = ValueListOf(atomClass);
  return list.empty() ? nullptr : list.front().get();
}

const TAtomValue* NextEnumValue(const TAtomClass& atomClass, const TAtomValue* value) {
  const TAtomList& list = ValueListOf(atomClass);
  if (!value || !value->InheritsFrom(TEnumAtom::Class)) return nullptr;
  // The item after the current value's own place in the list. (The character list starts at code 33,
  // so its positions are not the values' GetIndex numbers.)
  const uint8_t code = *static_cast<const uint8_t*>(value->DataPtr());
  // The last item is left out of the search because it has no successor. It ends in null, as does
  // a code that is not in the list, such as a blank for the character kind. Writing i + 1 avoids
  // wrapping below zero on an empty list.
  for (std::size_t i = 0; i + 1 < list.size(); ++i)
    if (*static_cast<const uint8_t*>(list[i]->DataPtr()) == code) return list[i + 1].get();
  return nullptr;
}

// Logic
void TAtomLogic::SetValue(bool value) {
  // Stores exactly 0 or 1, so atoms set this way have equal bytes when their values are equal.
  code_ = value ? 1 : 0;
  MarkFilled();
}

// Other numbers leave both the value and the empty flag alone, including the -1 that SetAsFloat
// passes for numbers out of range.
void TAtomLogic::SetIndex(int number) {
  if (number == 1) SetValue(false);
  else if (number == 2) SetValue(true);
}

uint8_t TAtomLogic::CompareData(const TAtomValue& other) const {
  const uint8_t b = *static_cast<const uint8_t*>(other.DataPtr());
  if (code_ == b) return 1;
  return code_ != 0 ? 2 : 0;
}

std::string TAtomLogic::GetText() const { return code_ ? "true" : "false"; }

// The parser raises before SetValue is entered, which keeps the atom unchanged on a bad text.
void TAtomLogic::SetText(std::string_view text) { SetValue(ParseLogicText(Class, text)); }

// Char
void TAtomChar::SetValue(char value) {
  code_ = static_cast<uint8_t>(value);
  MarkFilled();
}
void TAtomChar::SetIndex(int number) { SetValue(static_cast<char>(number - 1)); }
// Keeps the first byte and drops the rest. An empty text gives code 0, and the atom still counts
// as filled.
void TAtomChar::SetText(std::string_view text) { SetValue(text.empty() ? '\0' : text[0]); }

// Operation
void TAtomOperation::SetValue(uint8_t code) {
  code_ = code;
  MarkFilled();
}
void TAtomOperation::SetIndex(int number) { SetValue(static_cast<uint8_t>(number - 1)); }
std::string TAtomOperation::GetText() const { return std::string(OperationName(code_)); }

// The short words are tried for all codes before the enumeration names: ">=" and "coMoreEqual"
// both give code 11. The text is not trimmed, so outer blanks prevent a match.
void TAtomOperation::SetText(std::string_view text) {
  const std::string lower = AsciiLower(text);
  for (int code = 0; code < kOperationCount; ++code)
    for (auto word : kOperationWords[code].Words)
      if (!word.empty() && lower == word) return SetValue(static_cast<uint8_t>(code));
  for (int code = 0; code < kOperationCount; ++code)
    if (AsciiSameText(text, kOperationNames[code])) return SetValue(static_cast<uint8_t>(code));
  // An unknown text does not raise here. Code 255 has no name, so GetText then answers an empty
  // text.
  SetValue(255);
}

// Day of week
void TAtomDayOfWeek::SetValue(uint8_t day) {
  code_ = day;
  MarkFilled();
}
void TAtomDayOfWeek::SetIndex(int number) { SetValue(static_cast<uint8_t>(number - 1)); }
std::string TAtomDayOfWeek::GetText() const { return std::string(DayOfWeekName(code_)); }
// Matches the whole name byte for byte, with case and blanks counting; what GetText writes for
// codes 0 to 6 reads back.
void TAtomDayOfWeek::SetText(std::string_view text) {
  for (int code = 0; code < 7; ++code)
    if (text == kDayNames[code]) return SetValue(static_cast<uint8_t>(code));
  RaiseKxError(kUnknownDayOfWeek);
}

// Month
void TAtomMonthOfYear::SetValue(uint8_t month) {
  code_ = month;
  MarkFilled();
}
void TAtomMonthOfYear::SetIndex(int number) { SetValue(static_cast<uint8_t>(number - 1)); }
std::string TAtomMonthOfYear::GetText() const { return std::string(MonthName(code_)); }
void TAtomMonthOfYear::SetText(std::string_view text) {
  for (int code = 0; code < 12; ++code)
    if (text == kMonthNames[code]) return SetValue(static_cast<uint8_t>(code));
  RaiseKxError(kUnknownMonth);
}

// ---- String ----
void TAtomString::SetValue(std::string_view value) {
  value_.assign(value);
  MarkFilled();
}

// Byte order of the stored code page, not dictionary order; a text that is the beginning of a
// longer one is less.
uint8_t TAtomString::CompareData(const TAtomValue& other) const {
  const auto& o = static_cast<const TAtomString&>(other);
  const int c = value_.compare(o.value_);  // char_traits<char> compares bytes as unsigned
  return c < 0 ? 0 : c == 0 ? 1 : 2;
}

void TAtomString::PutData(const void* data, int32_t size) {
  if (!data || size <= 0) value_.clear();
  else value_.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Cuts bytes, which are characters in a single-byte code page. Since n is above 0, a cut text
// never becomes empty and the flag needs no change.
void TAtomString::ApplyExactness(int n) {
  if (!IsEmpty() && n > 0 && static_cast<std::size_t>(n) < value_.size()) value_.resize(static_cast<std::size_t>(n));
}

// ---- Float ----
void TAtomFloat::SetValue(long double value) {
  value_ = value;
  MarkFilled();
}

// Replaces the byte comparison of the base class, because results of arithmetic may differ in
// their last bits and still count as equal within the tolerance of SameFloat.
bool TAtomFloat::IsEqualData(const TAtomValue& other) const {
  return SameFloat(value_, static_cast<const TAtomFloat&>(other).value_);
}

// Closeness is tested first so that answer 1 agrees with IsEqualData. The tolerance is absolute: 0
// and 0.8e-10 are equal, as are 0.8e-10 and 1.6e-10, yet 0 is less than 1.6e-10.
uint8_t TAtomFloat::CompareData(const TAtomValue& other) const {
  const long double b = static_cast<const TAtomFloat&>(other).value_;
  if (SameFloat(value_, b)) return 1;
  return b >= value_ ? 0 : 2;
}

void TAtomFloat::PutData(const void* data, int32_t size) {
  if (!data) {
    value_ = 0;
    return;
  }
  // Checked before value_ is touched, so a refused block leaves the old number in place. Null has
  // to be handled earlier, because SetData passes it with size 0.
  if (size != 10) RaiseKxError(kBadDataSize);
  long double v = 0;  // the 6 padding bytes stay zero
  // Copying bytes puts no alignment demand on the caller's data.
  std::memcpy(&v, data, 10);
  value_ = v;
}

void TAtomFloat::ApplyExactness(int n) {
  if (!IsEmpty()) value_ = RoundToDigits(n, value_);
}

// ---- Index ----
void TAtomIndex::SetValue(int32_t value) {
  value_ = value;
  MarkFilled();
}

// Compares as unsigned, in line with GetText: a stored -1 is 4294967295 and so greater than 1.
uint8_t TAtomIndex::CompareData(const TAtomValue& other) const {
  const auto a = static_cast<uint32_t>(value_);
  const auto b = static_cast<uint32_t>(static_cast<const TAtomIndex&>(other).value_);
  return a < b ? 0 : a == b ? 1 : 2;
}

void TAtomIndex::PutData(const void* data, int32_t size) {
  if (!data) {
    value_ = 0;
    return;
  }
  if (size != 4) RaiseKxError(kBadDataSize);
  value_ = DecodeFixedSigned32(data);
}

void TAtomIndex::SetAsFloat(long double value) {
  // 4294967297 keeps its low half and gives 1. 1e20 saturates to INT64_MAX, whose low 32 bits are
  // all ones, and gives -1; -1e20 gives 0. Both bounds are exact in a 64-bit mantissa, so the cast
  // inside them cannot overflow.
  const long double t = std::trunc(value);
  // Numbers outside 64 bits keep their low 32 bits of the saturated integer.
  const int64_t wide = t >= static_cast<long double>(INT64_MIN) && t <= static_cast<long double>(INT64_MAX)
                           ? static_cast<int64_t>(t)
                           : (t < 0 ? INT64_MIN : INT64_MAX);
  SetValue(static_cast<int32_t>(static_cast<uint32_t>(wide)));
}

std::string TAtomIndex::GetText() const { return std::to_string(static_cast<uint32_t>(value_)); }

void TAtomIndex::SetText(std::string_view text) { SetValue(StrToInt(text)); }

// ---- Value lists and shared atoms ----
namespace {

// Builds one filled atom for every code from first to last, both included.
template <class T>
TAtomList MakeList(int first, int last) {
  TAtomList list;
  // The counter is an int because a byte counter would wrap after 255 and never end the character
  // list.
  for (int code = first; code <= last; ++code) {
    auto atom = std::make_unique<T>();
    const uint8_t b = static_cast<uint8_t>(code);
    // Raw data serves all the enumerated kinds alike, whatever type their value constructors take.
    // The pointer is not null, so code 0 also gives a filled atom.
    atom->SetData(&b, 1);
    list.push_back(std::move(atom));
  }
  return list;
}

// The shared atoms are statics that no list may own, so the list holds clones. False before true
// matches the index numbers 1 and 2.
const TAtomList& LogicValues() {
  static const TAtomList list = [] {
    TAtomList l;
    l.push_back(TAtomValue::Clone(&AtomFalse()));
    l.push_back(TAtomValue::Clone(&AtomTrue()));
    return l;
  }();
  return list;
}

const TAtomList& CharValues() {
  // Every code whose one-character text is not blank after trimming: 33..255.
  static const TAtomList list = MakeList<TAtomChar>(33, 255);
  return list;
}
// Starts at code 0 without gaps, so an item's position equals its code; the day and month lists
// are built the same way.
const TAtomList& OperationValues() {
  static const TAtomList list = MakeList<TAtomOperation>(0, kOperationCount - 1);
  return list;
}
const TAtomList& DayValues() {
  static const TAtomList list = MakeList<TAtomDayOfWeek>(0, 6);
  return list;
}
const TAtomList& MonthValues() {
  static const TAtomList list = MakeList<TAtomMonthOfYear>(0, 11);
  return list;
}

}  // namespace

// A function-local static is built once, at the first call, even with several threads calling, so
// LogicValues may use it at any time.
const TAtomLogic& AtomFalse() {
  static const TAtomLogic atom(false);
  return atom;
}
const TAtomLogic& AtomTrue() {
  static const TAtomLogic atom(true);
  return atom;
}

void InitAtomUnit() {
  // A number text that does not read is an expected event, not worth a log entry.
  static std::once_flag once;
  // The registration must not be repeated on a second call, hence the once flag. The steps after
  // it only touch statics that build themselves once.
  std::call_once(once, [] { RegisterIgnoredException<EConvertError>(); });
  AtomFalse();
  AtomTrue();
  // Calling the list functions now moves their building cost to start-up; the results are not
  // needed here.
  for (const TAtomClass* c : {&TAtomLogic::Class, &TAtomChar::Class, &TAtomOperation::Class,
                              &TAtomDayOfWeek::Class, &TAtomMonthOfYear::Class})
    c->ValueList();
}

}  // namespace kx
