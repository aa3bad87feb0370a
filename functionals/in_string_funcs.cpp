/*
 * Builds text results from the sources of a functional and stores them as the attribute's new
 * value. CalcResult checks the mode and hands over to the member's Calculate, which reads its
 * parameters as one combined value each, or source by source through StrSourceTexts, and ends in
 * TakeText, TakeTextOrClear or Clear. The string work itself sits in static functions such as
 * Expand, Join, Overlay, Next and Extract, whose results depend on their arguments alone.
 * TInFunc_RegExpr also counts failed compilations from run to run.
 */
#include "functionals/in_string_funcs.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>

#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "foundation/reg_expr.h"
#include "foundation/string_tools.h"
#include "functionals/in_decl_tools.h"
#include "functionals/in_simple_equal.h"
#include "objmodel/attrs.h"
#include "objmodel/types.h"
#include "values/decimal.h"
#include "values/physics.h"

namespace kx {

namespace {

constexpr std::string_view kStrParamCase = "Param";
// The placeholders of a format: "##" or "#" followed by one or two digits.
constexpr std::string_view kFormatPlaceholders = "(#(#|[0-9]{1,2}))";
// The format's own parameter comes first; placeholder n reads parameter n + 1.
constexpr int32_t kFormatPlaceholderCount = 30;

// The texts of every source of parameter N, in order.
std::vector<std::string> StrSourceTexts(TInExec& rec, int32_t n) {
  std::vector<std::string> texts;
  // Walks the sources one by one, where ReadParam would give a single value for the whole
  // parameter. Empty texts stay in the list, so Join and the union skip them on their own.
  std::unique_ptr<TGetParamState> walk = OpenSources(rec, n);
  while (NextSource(*walk)) texts.push_back(TInFunc_CustomString::TextOf(walk->Value));
  return texts;
}

bool StartsWithTwoHashes(std::string_view text) { return text.size() >= 2 && text[0] == '#' && text[1] == '#'; }

long double StrNumberOf(const TCustomVal* view) { return GetValFloat(view, 0); }

// x rounded to a whole number, halves away from zero; a number too large to carry a fraction (or not a
// number) stays as it is, where the rounding would refuse it.
long double StrWhole(long double x) { return std::fabs(x) < 1e15L ? RoundToDigits(0, x) : x; }

}  // namespace

// ---- TInFunc_CustomString ----

void TInFunc_CustomString::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  TInFuncDecl& in = AsInFuncDecl(decl);
  in.ValueType = kIdtString;
  in.KindMask = 168;
}

TType* TInFunc_CustomString::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n < 1 || n > DeclaredParams()) RaiseCaseOutOfRange(kStrParamCase);
  return point.GetStringType();
}

void TInFunc_CustomString::CalcResult(TInExec& rec, uint8_t mode) {
  if (mode != kCalcByImpulse && mode != kCalcFull) RaiseCaseOutOfRange("mode");
  Calculate(rec);
}

std::string TInFunc_CustomString::TextOf(const TCustomVal* view) {
  if (!view) return {};
  // An atomic value is judged by its atom: a missing or empty atom gives the empty text without
  // asking for a text form. Other kinds of value answer for themselves.
  if (const auto* atomView = dynamic_cast<const TAtomVal*>(view)) {
    const TAtomValue* atom = atomView->GetValue();
    return atom && !atom->IsEmpty() ? atom->GetText() : std::string();
  }
  return view->GetText();
}

std::string TInFunc_CustomString::ReadText(TInExec& rec, int32_t n) {
  std::unique_ptr<TCustomVal> value = ReadParam(rec, n);
  return TextOf(value.get());
}

void TInFunc_CustomString::TakeText(TInExec& rec, std::string_view text) {
  TSingleModifier* single = rec.GetSingleModifier();
  if (!single) RaiseAlgorithmError("строковый функционал без модификатора значения"_cp);
  // The value of one element: on an array attribute the element's own kind, not the array's.
  uint8_t physics = rec.GetPhysic();
  Phys_Set_Array(physics, 0);
  std::unique_ptr<TCustomVal> view = CreateEmptyValByPhysics(rec.GetValueType(), physics);
  SetValString(view.get(), text);
  single->SetNewValue(std::move(view));
}

void TInFunc_CustomString::TakeTextOrClear(TInExec& rec, std::string_view text) {
  if (text.empty())
    Clear(rec);
  else
    TakeText(rec, text);
}

void TInFunc_CustomString::Clear(TInExec& rec) {
  TSingleModifier* single = rec.GetSingleModifier();
  if (!single) RaiseAlgorithmError("строковый функционал без модификатора значения"_cp);
  // A null new value, whereas TakeText would store a value object holding the empty text.
  single->SetNewValue(nullptr);
}

// ---- TInFunc_StrConcatenation ----

void TInFunc_StrConcatenation::FillDecl(TFuncDecl& decl) const {
  TInFunc_CustomString::FillDecl(decl);
  SetInDeclTexts(*this, decl, "Конкатенация строк"_cp, "s+", "caption", "");
  for (int32_t n = 1; n <= DeclaredParams(); ++n)
    AddInParam(decl, std::string("Конкатенируемая строка №"_cp) + std::to_string(n), "", {.DesignC = true});
}

TType* TInFunc_StrConcatenation::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n < 1 || n > DeclaredParams()) RaiseCaseOutOfRange(kStrParamCase);
  return point.GetUnboundedRoot();
}

TType* TInFunc_StrConcatenation::GetParamSourceType(int32_t n, const TFuncPnt& point) const {
  // Names the base version explicitly, because the override above answers the unbounded root
  // instead of the string type.
  return TInFunc_CustomString::GetParamType(n, point);
}

void TInFunc_StrConcatenation::Calculate(TInExec& rec) {
  std::string out;
  for (int32_t n = 1; n <= DeclaredParams(); ++n) {
    std::unique_ptr<TCustomVal> value = ReadParam(rec, n);
    if (value) out += TextOf(value.get());
  }
  // Stored even when no source has a value: the result is then an empty text, not a cleared
  // element.
  TakeText(rec, out);
}

// ---- TInFunc_StrFormat ----

void TInFunc_StrFormat::FillDecl(TFuncDecl& decl) const {
  TInFunc_CustomString::FillDecl(decl);
  SetInDeclTexts(*this, decl, "Форматирование строки"_cp, "str_format", "caption",
                    "Вместо идентификатора параметра (#1, #2, ...) вставляет его значение.Для вставки символа \"#\" "
                    "пишите \"##\". Например, \"Параметр ##1=#1\"."_cp);
  AddInParam(decl, "Строка формата"_cp, "", {});
  // Together with the format these make the 31 parameters that DeclaredParams reports.
  // GetParamType refuses numbers beyond that count, so the two have to change together.
  for (int32_t n = 1; n <= kFormatPlaceholderCount; ++n)
    AddInParam(decl, "#" + std::to_string(n), "", {.Multi = true, .DesignC = true});
}

std::string TInFunc_StrFormat::Join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string current(separator), closing, out;
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    // Tested before the separator mark, because "###e" also starts with two hashes and would be
    // read as the separator "#e". With the separator ", " the texts "a", "##; ", "b", "###.", "c"
    // give "a; b; c.". A bare "###" is too short to close and sets the separator "#"; a bare "##"
    // is ordinary text.
    if (text.size() >= 4 && text.compare(0, 3, "###") == 0) {
      closing = text.substr(3);
    } else if (text.size() >= 3 && StartsWithTwoHashes(text)) {
      current = text.substr(2);
    } else {
      if (!out.empty()) out += current;
      out += text;
    }
  }
  // The closing text never stands alone: when no source gave an ordinary text, the result stays
  // empty.
  if (!out.empty()) out += closing;
  return out;
}

std::string TInFunc_StrFormat::Expand(std::string_view format, const TSourceTexts& sourcesOf) {
  std::string separator = ", ";
  // The third character becomes the separator and the three are cut off: "##;A: #1" with the
  // sources "x" and "y" gives "A: x; y". A format of exactly "##" is too short for this and
  // expands to "#". A longer format therefore cannot open with the escape "##".
  if (format.size() >= 3 && StartsWithTwoHashes(format)) {
    separator = std::string(1, format[2]) + " ";
    format.remove_prefix(3);
  }
  TRegExpr placeholders(kFormatPlaceholders);
  std::string out;
  size_t position = 0;
  // Each search covers only the rest of the format, and MatchPos counts from 1, so `at` is an
  // offset from position and not from the start of the format.
  while (position < format.size() && placeholders.Exec(format.substr(position))) {
    const int at = placeholders.MatchPos(0) - 1;
    const int length = placeholders.MatchLen(0);
    // A match without length would leave position where it is and repeat forever. The loop stops
    // instead, and the rest is copied as plain text.
    if (at < 0 || length <= 0 || position + at + length > format.size()) break;
    out.append(format.substr(position, at));
    // Group 2 is what follows the first hash: another hash or the digits. At most two digits
    // belong to it, so "#123" is placeholder 12 followed by a plain "3".
    const std::string which = placeholders.Match(2);
    if (which == "#") {
      out += '#';
    } else if (!which.empty()) {
      const int32_t n = std::stoi(which);
      // The joined text goes straight to the output and is not scanned again, so a "#2" inside a
      // source's text stays as it is.
      if (n != 0) out += Join(sourcesOf(n), separator);
    }
    position += at + length;
  }
  if (position < format.size()) out.append(format.substr(position));
  return out;
}

void TInFunc_StrFormat::Calculate(TInExec& rec) {
  const std::string format = ReadText(rec, 1);
  TakeText(rec, Expand(format, [&](int32_t n) {
             // A placeholder beyond the declared ones names no parameter.
             return n <= kFormatPlaceholderCount ? StrSourceTexts(rec, n + 1) : std::vector<std::string>();
           }));
}

// ---- TInFunc_StringUnion ----

void TInFunc_StringUnion::FillDecl(TFuncDecl& decl) const {
  TInFunc_CustomString::FillDecl(decl);
  SetInDeclTexts(*this, decl, "Объединение строк с использованием разделителя"_cp, "SU", "caption", "");
  AddInParam(decl, "Терминальная строка"_cp, "вставляется между строк"_cp, {});
  for (int32_t n = 1; n <= 10; ++n)
    AddInParam(decl, std::string("Набор строк №"_cp) + std::to_string(n), "", {.Multi = true, .DesignC = true});
}

void TInFunc_StringUnion::Calculate(TInExec& rec) {
  const std::string separator = ReadText(rec, 1);
  std::string out;
  for (int32_t n = 2; n <= DeclaredParams(); ++n)
    for (const std::string& text : StrSourceTexts(rec, n)) {
      if (text.empty()) continue;
      // The separator goes in only between two non-empty texts, so skipped ones leave no doubled
      // or leading separator: "a", "" and "b" with "-" give "a-b".
      if (!out.empty()) out += separator;
      out += text;
    }
  TakeText(rec, out);
}

// ---- TInFunc_StringReduction ----

void TInFunc_StringReduction::FillDecl(TFuncDecl& decl) const {
  TInFunc_CustomString::FillDecl(decl);
  const std::string_view caption = "Сведение строк"_cp;
  SetInDeclTexts(*this, decl, caption, caption, "caption",
                    "Посимвольное сложение строк в столбик. Символ второй строки перебивает символы второй строки."_cp);
  for (int32_t n = 1; n <= DeclaredParams(); ++n)
    AddInParam(decl, std::string("Сводимая строка №"_cp) + std::to_string(n), "", {.DesignC = true});
}

std::string TInFunc_StringReduction::Overlay(std::string_view a, std::string_view b) {
  // The longer text sets the length of the result: "99" over "12345" gives "12399", and "999" over
  // "12" gives "999".
  if (b.size() >= a.size()) return std::string(b);
  std::string out(a);
  out.replace(a.size() - b.size(), b.size(), b);
  return out;
}

void TInFunc_StringReduction::Calculate(TInExec& rec) {
  std::string reduced;
  for (int32_t n = 1; n <= DeclaredParams(); ++n) {
    std::unique_ptr<TCustomVal> value = ReadParam(rec, n);
    // The overlay starts from the empty text, so the first present parameter is taken whole. A
    // missing one changes nothing.
    if (value) reduced = Overlay(reduced, TextOf(value.get()));
  }
  TakeText(rec, reduced);
}

// ---- TInFunc_StringAutoInc ----

void TInFunc_StringAutoInc::FillDecl(TFuncDecl& decl) const {
  TInFunc_CustomString::FillDecl(decl);
  const std::string_view caption = "Строковый автоинкремент"_cp;
  SetInDeclTexts(*this, decl, caption, caption, "add", caption);
  AddInParam(decl, "Предыдущее значение"_cp, "", {.DesignC = true});
  AddInParam(decl, "Количество позиций"_cp, "", {.DesignC = true});
}

TType* TInFunc_StringAutoInc::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1: return point.GetStringType();
    case 2: return point.GetNumericRoot();
    default: RaiseCaseOutOfRange(kStrParamCase);
  }
}

std::string TInFunc_StringAutoInc::Next(std::string_view previous, long double positions) {
  int64_t value = 0;
  // An empty text, or one with any character other than a digit, counts as 0, so the counter
  // starts at "1" instead of raising.
  const bool digits =
      !previous.empty() && std::all_of(previous.begin(), previous.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits)
    for (char c : previous) {
      // The limit is tested after each digit, so value stays below about ten times that limit and
      // the 64-bit arithmetic cannot overflow, however long the text is.
      value = value * 10 + (c - '0');
      // The counter is a 32-bit integer; a longer number is refused rather than wrapped.
      if (value > INT32_MAX) RaiseKxError(std::string(kAutoIncOutOfRange) + std::string(previous));
    }
  // Written as a negated comparison so that NaN is refused too; a plain "greater than" would let
  // it through.
  if (!(positions <= kAutoIncMaxPositions)) RaiseKxError(std::string(kAutoIncPositionsOutOfRange) + FloatToAtomText(positions));
  const int64_t width = positions > 0 ? static_cast<int64_t>(std::trunc(positions)) : 0;
  // The addition is done in 64 bits, so 2147483647 is still accepted and gives 2147483648.
  std::string text = std::to_string(value + 1);
  // Zeros are only added, and nothing is cut: "0099" with 4 positions gives "0100", and "999" with
  // 3 gives "1000". Leading zeros of the previous text are not carried over by themselves, so
  // "007" with 0 positions gives "8".
  if (static_cast<int64_t>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  return text;
}

void TInFunc_StringAutoInc::Calculate(TInExec& rec) {
  const std::string previous = ReadText(rec, 1);
  std::unique_ptr<TCustomVal> positions = ReadParam(rec, 2);
  // A missing number of positions reads as 0, which means no padding.
  TakeText(rec, Next(previous, StrNumberOf(positions.get())));
}

// ---- TInFunc_StrCopy ----

void TInFunc_StrCopy::FillDecl(TFuncDecl& decl) const {
  TInFunc_CustomString::FillDecl(decl);
  const std::string_view caption = "Извлечение части строки"_cp;
  SetInDeclTexts(*this, decl, caption, "Copy", "view", caption);
  for (std::string_view name : {"Исходная строка"_cp, "Первый символ"_cp, "Количество символов"_cp})
    AddInParam(decl, name, "", {.Multi = true, .DesignA = true, .DesignC = true});
}

TType* TInFunc_StrCopy::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1: return point.GetStringType();
    case 2:
    case 3: return point.GetNumericRoot();
    default: RaiseCaseOutOfRange(kStrParamCase);
  }
}

std::string TInFunc_StrCopy::Extract(std::string_view text, long double first, long double count) {
  // Rounding comes before the range test, so a first position of 0.5 becomes 1 and is accepted,
  // while 0.4 becomes 0 and gives nothing.
  first = StrWhole(first);
  count = StrWhole(count);
  // Also refuses NaN; a first past the end gives nothing.
  if (!(first > 0 && count > 0) || first > static_cast<long double>(text.size())) return {};
  const auto start = static_cast<size_t>(first) - 1;
  // The count is capped before the cast, since a huge or infinite number does not fit size_t;
  // substr cuts whatever still runs past the end. "abcdef" from 5 with count 10 has start 4 and
  // length 6 and gives "ef".
  const size_t length = count >= static_cast<long double>(text.size()) ? text.size() : static_cast<size_t>(count);
  return std::string(text.substr(start, length));
}

void TInFunc_StrCopy::Calculate(TInExec& rec) {
  const std::string text = ReadText(rec, 1);
  if (text.empty()) return Clear(rec);
  std::unique_ptr<TCustomVal> first = ReadParam(rec, 2);
  std::unique_ptr<TCustomVal> count = ReadParam(rec, 3);
  // A missing position or count reads as 0, for which Extract returns nothing, so the value is
  // cleared.
  TakeTextOrClear(rec, Extract(text, StrNumberOf(first.get()), StrNumberOf(count.get())));
}

// ---- TInFunc_StrCopyByDelim ----

void TInFunc_StrCopyByDelim::FillDecl(TFuncDecl& decl) const {
  TInFunc_CustomString::FillDecl(decl);
  const std::string_view caption = "Извлечение части строки по разделителю"_cp;
  SetInDeclTexts(*this, decl, caption, "DelimCopy", "view", caption);
  for (std::string_view name : {"Исходная строка"_cp, "Терминальные строки"_cp, "Взять строку после разделителя(false)"_cp,
                                "взять последний разделитель(false)"_cp})
    AddInParam(decl, name, "", {.Multi = true, .DesignA = true, .DesignC = true});
}

TType* TInFunc_StrCopyByDelim::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2: return point.GetStringType();
    case 3:
    case 4: return point.GetLogicType();
    default: RaiseCaseOutOfRange(kStrParamCase);
  }
}

void TInFunc_StrCopyByDelim::Calculate(TInExec& rec) {
  const std::string text = ReadText(rec, 1);
  if (text.empty()) return Clear(rec);
  const std::string delimiter = ReadText(rec, 2);
  std::unique_ptr<TCustomVal> after = ReadParam(rec, 3);
  std::unique_ptr<TCustomVal> last = ReadParam(rec, 4);
  // Missing flags read as false, which asks for the text before the first delimiter.
  TakeTextOrClear(rec, TextBeforeOrAfter(text, delimiter, GetValLogic(after.get(), false), GetValLogic(last.get(), false)));
}

// ---- TInFunc_RegExpr ----

void TInFunc_RegExpr::FillDecl(TFuncDecl& decl) const {
  TInFunc_CustomString::FillDecl(decl);
  const std::string_view caption = "Разбор строки по регулярному выражению"_cp;
  SetInDeclTexts(*this, decl, caption, "RegExpr", "view", caption);
  for (std::string_view name : {"Исходная строка"_cp, "Регулярное выражение"_cp, "Номер результата (def=1)"_cp})
    AddInParam(decl, name, "", {.Multi = true, .DesignA = true, .DesignC = true});
}

TType* TInFunc_RegExpr::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2: return point.GetStringType();
    case 3: return point.GetNumericRoot();
    default: RaiseCaseOutOfRange(kStrParamCase);
  }
}

void TInFunc_RegExpr::Calculate(TInExec& rec) {
  const std::string text = ReadText(rec, 1);
  if (text.empty()) return Clear(rec);
  const std::string expression = ReadText(rec, 2);
  if (expression.empty()) return Clear(rec);
  std::unique_ptr<TRegExpr> compiled;
  try {
    compiled = std::make_unique<TRegExpr>(expression);
  } catch (const ERegExpr&) {
    // Logged once per functional object: a broken expression would otherwise flood the log on every run.
    if (FailedCompiles < INT32_MAX) ++FailedCompiles;
    // The counter stops at INT32_MAX, so it cannot wrap round and reach 1 again. It belongs to the
    // functional object and not to the expression: a different broken expression later on is not
    // logged either.
    if (FailedCompiles == 1) WriteInFuncSimplestLog(std::string(kRegExprInvalid) + expression);
    return Clear(rec);
  }
  // A search that cannot finish raises and fails the modification; only "no match" clears.
  if (!compiled->Exec(text)) return Clear(rec);
  std::unique_ptr<TCustomVal> number = ReadParam(rec, 3);
  // Truncated before the range test, so 2.9 asks for sub-expression 2 and 0.5 counts as 0, the
  // default choice. A missing parameter also reads as 0.
  const long double wanted = std::trunc(StrNumberOf(number.get()));
  int64_t n = 0;
  if (wanted >= 1 && wanted <= compiled->SubExprCount())
    n = static_cast<int64_t>(wanted);
  else if (wanted != 0)
    return Clear(rec);  // no such sub-expression (also a negative or non-finite number)
  if (n == 0) {
    TAttr* attr = rec.GetExecAttr();
    // On an array attribute each element takes the sub-expression of its own number, so one
    // expression can fill several elements: two groups matching "10-20" put "10" into element 1
    // and "20" into element 2.
    n = attr && attr->IsArray() ? rec.GetElemNum() : 1;
  }
  // Needed again after the default was chosen: an element beyond the last sub-expression, or the
  // default 1 for an expression without any, clears the value.
  if (n < 0 || n > compiled->SubExprCount()) return Clear(rec);
  TakeTextOrClear(rec, compiled->Match(static_cast<int>(n)));
}

}  // namespace kx
