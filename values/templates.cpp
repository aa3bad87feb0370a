/*
 * Turns a value text into its templated form and back. An entry point takes the engine's lock,
 * ParseMaskTemplate splits the template text and turns the body into a list of items, and the work
 * then goes by kind: string bodies are fitted here through BuildMaskRelation, while numbers and
 * dates go to helpers that receive the parsed template. The engine keeps one parsed template,
 * handed out by reference, so the lock must be held until its last use. The decimal point also
 * outlives a call: a number body that has one changes what later templates without one inherit.
 */
#include "values/templates.h"
#include "foundation/string_tools.h"

#include <algorithm>
#include <memory>

#include "foundation/conversion.h"
#include "foundation/reg_expr.h"
#include "foundation/text.h"
#include "platform/collation.h"
#include "values/template_internal.h"

namespace kx {

namespace {

// ParseMaskTemplate reads the groups by number, so a new group here shifts its Match calls. For "N
// |n2|990.00| kg", group 1 is "N ", 4 is "n", 5 is "2", 6 is "990.00" and 7 is " kg".
constexpr std::string_view kTemplatePattern = R"(^(.*)(\|(.?)([snd])(\d+)?\|(.*)\|)(.*)$)";
// Group 2 is the decimal point: the one character that may be neither digit nor blank after the
// optional "@". It needs at least one digit or blank on both sides, so "990." does not match.
constexpr std::string_view kNumberBodyPattern = R"(^@?[0-9\s]+((.{1})([0-9\s]+))?$)";
constexpr std::string_view kDefaultTemplate = "|s|*|";

// The engine's state across calls; guarded by the lock.
struct TMaskEngine {
  // Guards the fields below, including the template that ParseMaskTemplate returns by reference.
  // Releasing it before the last use of that reference would let another thread's parse overwrite
  // the template.
  std::mutex lock;
  std::unique_ptr<TRegExpr> templateExpr;
  std::unique_ptr<TRegExpr> numberBodyExpr;
  std::unique_ptr<TSysLog> log;
  char decimalPoint = '.';  // MaskDecimalPoint: a body without a point leaves it as it was
  // Indexed by the character as an unsigned byte. Parsing copies this base set into the template
  // and adds the template's own decimal point to the copy, so one template's point does not build
  // up here for the next.
  std::array<bool, 256> separators{};
  // The last template parsed. Parsing the same text again gives the same state (the decimal point
  // it leaves is the one it found), so a repeat skips the expressions.
  bool lastValid = false;
  // Stored after an empty text has been replaced by the default, so "" and "|s|*|" hit the same
  // entry.
  std::string lastText;
  TMaskTemplate last;

  TMaskEngine() { ResetState(); }
  // The cached template holds the decimal point of its own parse, so it has to be dropped together
  // with the point. Otherwise a repeat of the same text would still return the old one.
  void ResetState() {
    lastValid = false;
    decimalPoint = '.';
    separators.fill(false);
    for (char c : {',', '.', kMaskSystemDecimalSeparator}) separators[static_cast<unsigned char>(c)] = true;
  }
  // Lock held.
  void EnsureStarted() {
    // Creates just what is absent, so it can run on every parse and also restarts the engine after
    // DoneKxMaskUnit.
    if (!log) log = std::make_unique<TSysLog>(std::string(kKxMaskLogChannel));
    if (!templateExpr) templateExpr = std::make_unique<TRegExpr>(kTemplatePattern);
    if (!numberBodyExpr) numberBodyExpr = std::make_unique<TRegExpr>(kNumberBodyPattern);
  }
};

TMaskEngine& Engine() {
  static TMaskEngine engine;
  return engine;
}


TMaskItem MakeItem(int pos, int len, char ch, uint32_t flags) {
  TMaskItem item;
  item.Pos = pos;
  item.Len = len;
  item.Ch = ch;
  item.Flags = flags;
  return item;
}

// Literals count as required: CompleteFrom writes them out, and BuildMaskRelation may not step
// over them to reach a later item.
constexpr uint32_t kLiteral = mfLiteral | mfRequired | mfSingle;
// mfDouble makes one item take two characters of the text, so the single body letter "D" covers
// "24".
constexpr uint32_t kField = mfRequired | mfDouble | mfDigit;

// One item per body character: number bodies are walked character by character.
TMaskItem NumberItem(int pos, char c) {
  // The decimal point, blanks and the digits 1 to 8 fall to the default and become literals.
  switch (c) {
    case '0': return MakeItem(pos, 1, c, mfRequired | mfSingle | mfDigit);
    case '9': return MakeItem(pos, 1, c, mfSingle | mfDigit);
    case '@': return MakeItem(pos, 1, c, mfSingle | mfSign);
    default: return MakeItem(pos, 1, c, kLiteral);
  }
}

std::vector<TMaskItem> ParseItems(TMaskKind kind, const std::string& body) {
  std::vector<TMaskItem> items;
  const int n = static_cast<int>(body.size());
  if (kind == mkNumber) {
    for (int i = 0; i < n; ++i) items.push_back(NumberItem(i, body[i]));
    return items;
  }
  const bool date = kind == mkDate;
  int i = 0;
  while (i < n) {
    const char c = body[i];
    if (c == '\\') {
      if (i + 1 < n) {
        // The item spans two body characters but holds the second one, so an escaped "*" is a
        // plain star and does not start a run.
        items.push_back(MakeItem(i, 2, body[i + 1], kLiteral));
        i += 2;
      } else {
        // A backslash at the very end has nothing to escape. It is logged and kept as a literal
        // blank marker, and parsing goes on without raising.
        LogMaskError();
        items.push_back(MakeItem(i, 1, MaskBlank, kLiteral));
        ++i;
      }
      continue;
    }
    // Must come before the switch, which would turn "MM" into two numeric month fields. "MMM"
    // gives a month name followed by one numeric month.
    if (date && c == 'M' && i + 1 < n && body[i + 1] == 'M') {
      items.push_back(MakeItem(i, 2, c, mfRequired | mfLetter | mfMonthName));
      i += 2;
      continue;
    }
    if (!date && c == '*') {
      int j = i;
      while (j < n && body[j] == '*') ++j;
      // A run of stars becomes one item whose length covers the run, so "***" behaves like "*". In
      // a date body a star is a literal.
      items.push_back(MakeItem(i, j - i, c, mfAnyText));
      i = j;
      continue;
    }
    uint32_t flags = kLiteral;
    switch (c) {
      case '0': flags = mfRequired | mfSingle | mfDigit; break;
      case '9': flags = mfSingle | mfDigit; break;
      case '#': flags = mfRequired | mfSingle | mfAny; break;
      case '%': flags = mfSingle | mfAny; break;
      case 'A': flags = mfRequired | mfSingle | mfLetter; break;
      case 'a': flags = mfSingle | mfLetter; break;
      default:
        // The field letters have a meaning in date bodies alone; in a string body "D" or "h" stays
        // a literal.
        if (date) {
          switch (c) {
            case 'C': flags = kField | mfCentury; break;
            case 'Y': flags = kField | mfYear; break;
            case 'M': flags = kField | mfMonth; break;
            case 'D': flags = kField | mfDay; break;
            case 'h': flags = kField | mfHour; break;
            case 'm': flags = kField | mfMinute; break;
            case 's': flags = kField | mfSecond; break;
            default: break;
          }
        }
    }
    items.push_back(MakeItem(i, 1, c, flags));
    ++i;
  }
  return items;
}

// The characters that complete a string body from item `from` on.
std::string CompleteFrom(const TMaskTemplate& t, size_t from) {
  // Literals give their character, required digits "0", other required items a blank marker, and
  // optional items nothing. For the body "A-09" from item 0 that is a blank marker, "-" and "0".
  std::string r;
  for (size_t i = from; i < t.Items.size(); ++i) {
    const TMaskItem& item = t.Items[i];
    if (item.Is(mfLiteral)) r += item.Ch;
    else if (item.Is(mfRequired)) r += item.Is(mfDigit) ? '0' : MaskBlank;
  }
  return r;
}

void CutPrefixSuffix(const TMaskTemplate& t, std::string_view templated, std::string& body) {
  // Cuts by length without comparing the characters. Both lengths are clamped, so a text shorter
  // than the prefix and suffix leaves an empty body and substr never starts past the end.
  const size_t p = std::min(t.Prefix.size(), templated.size());
  const std::string_view rest = templated.substr(p);
  const size_t s = std::min(t.Suffix.size(), rest.size());
  body.assign(rest.substr(0, rest.size() - s));
}

// For each item index (and one past the last), the first required item at or after it.
std::vector<int> NextRequiredItems(const std::vector<TMaskItem>& items) {
  // Filled from the back, so one pass is enough. The item count stands for "no required item
  // left": the body "990" gives 2, 2, 2, 3.
  std::vector<int> next(items.size() + 1);
  int f = static_cast<int>(items.size());
  next[items.size()] = f;
  for (size_t i = items.size(); i-- > 0;) {
    if (items[i].Is(mfRequired)) f = static_cast<int>(i);
    next[i] = f;
  }
  return next;
}

}  // namespace

std::mutex& MaskEngineLock() { return Engine().lock; }

void InitKxMaskUnit() {
  TMaskLock lock(MaskEngineLock());
  // Resets the decimal point and the cached template first; expressions and a log that already
  // exist are kept.
  Engine().ResetState();
  Engine().EnsureStarted();
}

void DoneKxMaskUnit() {
  TMaskLock lock(MaskEngineLock());
  TMaskEngine& e = Engine();
  e.templateExpr.reset();
  e.numberBodyExpr.reset();
  e.log.reset();
  e.ResetState();
}

void LogMaskError() {
  // Takes no lock, because parsing and matching call it while the engine's lock is held, and a
  // std::mutex must not be locked twice by one thread. Without a started engine the message goes
  // straight to the channel.
  TMaskEngine& e = Engine();
  if (e.log) e.log->Write("KxMask error");
  else TSysLog::WriteTo(kKxMaskLogChannel, "KxMask error");
}

std::string RemoveMaskBlanks(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (char c : text)
    if (c != MaskBlank) r += c;
  return r;
}

const TMaskTemplate& ParseMaskTemplate(std::string_view templateText) {
  TMaskEngine& e = Engine();
  e.EnsureStarted();
  if (templateText.empty()) templateText = kDefaultTemplate;
  if (e.lastValid && e.lastText == templateText) return e.last;
  // Cleared before the work and set again at the end, so a raise halfway leaves no partly filled
  // template to be returned as a hit.
  e.lastValid = false;
  TRegExpr& expr = *e.templateExpr;
  if (!expr.Exec(templateText)) RaiseKxError("Ошибка в синтаксисе шаблона"_cp);
  TMaskTemplate& t = e.last;
  t = TMaskTemplate();
  t.Prefix = expr.Match(1);
  const std::string kind = expr.Match(4);
  t.Kind = kind == "n" ? mkNumber : kind == "d" ? mkDate : mkString;
  const std::string decimals = expr.Match(5);
  if (!decimals.empty()) {
    int32_t d = 0;
    // The group holds digits only, so a failed conversion means a number too large for 32 bits,
    // which is then held at the maximum.
    t.Decimals = TryStrToInt(decimals, d) ? d : INT32_MAX;
  }
  t.Body = expr.Match(6);
  t.Suffix = expr.Match(7);
  t.OutputDecimal = kMaskSystemDecimalSeparator;
  if (t.Kind == mkNumber) {
    TRegExpr& numberExpr = *e.numberBodyExpr;
    if (!numberExpr.Exec(t.Body)) RaiseKxError("Ошибка в числовом шаблоне"_cp);
    const std::string point = numberExpr.Match(2);
    if (!point.empty()) {
      t.HasDecimalPoint = true;
      e.decimalPoint = point[0];
      const char p = point[0];
      // Chooses the separator for output. With Decimals negative, "." stands for the system
      // separator; with decimals given, as in "|n2|990.00|", "." stands for itself. A "*" as the
      // point works the other way round, and another character stands for itself.
      const bool system = (p == '.' && t.Decimals < 0) || (p == '*' && t.Decimals >= 0);
      t.OutputDecimal = system ? kMaskSystemDecimalSeparator : p;
    }
  }
  // Without a point in its body, the template takes the one left by an earlier number template, or
  // "." after a reset.
  t.DecimalPoint = e.decimalPoint;
  t.Separators = e.separators;
  t.Separators[static_cast<unsigned char>(t.DecimalPoint)] = true;
  t.Items = ParseItems(t.Kind, t.Body);
  t.NextRequired = NextRequiredItems(t.Items);
  e.lastText.assign(templateText);
  e.lastValid = true;
  return t;
}

bool AcceptMaskChar(const TMaskTemplate& t, const TMaskItem& item, char c) {
  if (c == MaskBlank && !item.Is(mfLiteral)) return true;
  // In a number body separators are interchangeable: the "," of "12,5" fits the "." item of
  // "990.00". This test has to precede the literal test, which would demand the same character.
  if (t.Kind == mkNumber && t.IsSeparator(c)) return item.Ch == t.DecimalPoint;
  if (item.Is(mfDigit | mfDateField)) return IsAsciiDigit(c);
  if (item.Is(mfLiteral)) return c == item.Ch;
  if (item.Is(mfAnyText)) return t.Kind == mkNumber ? IsAsciiDigit(c) : true;
  if (item.Is(mfAny)) return true;
  // Every Windows-1251 letter: Latin, Russian capitals and small letters with Ё/ё, and the other
  // Cyrillic letters of the code page.
  if (item.Is(mfLetter | mfMonthName)) return platform::IsLetter1251(c);
  if (item.Is(mfSign)) return c == '-';
  LogMaskError();
  return false;
}

// Fits the text from left to right without going back. A character is offered first to the next
// required item, then to the current one, and optional items that refuse it are skipped. With the
// body "A9-0", "x-5" gives relation 0, 2, 3, and "x7-5" gives 0, 1, 2, 3.
bool BuildMaskRelation(const TMaskTemplate& t, std::string& text, std::vector<int>& relation) {
  relation.clear();
  // An empty text fits every template and leaves the relation empty, so callers must check before
  // using relation.back().
  if (text.empty()) return true;
  const int count = static_cast<int>(t.Items.size());
  // A template put together by hand has no table yet: it is worked out here, once for this text.
  std::vector<int> ownTable;
  const std::vector<int>* nextRequired = &t.NextRequired;
  if (t.NextRequired.size() != t.Items.size() + 1) {
    ownTable = NextRequiredItems(t.Items);
    nextRequired = &ownTable;
  }
  int cur = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    if (cur >= count) {
      // The items have run out with text left over. Numbers and dates fail, while a string is cut:
      // "123" on the body "00" becomes "12".
      if (t.Kind != mkString) return false;
      text.resize(pos);
      const size_t from = relation.empty() ? 0 : static_cast<size_t>(relation.back()) + 1;
      text += CompleteFrom(t, from);
      relation.resize(text.size(), relation.empty() ? 0 : relation.back());
      return true;
    }
    const char c = text[pos];
    const int f = (*nextRequired)[cur];
    if (f < count && AcceptMaskChar(t, t.Items[f], c)) {
      const bool secondOfPair = !relation.empty() && relation.back() == f;
      relation.push_back(f);
      // The first character of a pair leaves cur in place, so the next character finds the same
      // item f again; the second one moves on.
      if (!t.Items[f].Is(mfDouble) || secondOfPair) cur = f + 1;
      ++pos;
      continue;
    }
    const TMaskItem& item = t.Items[cur];
    if (AcceptMaskChar(t, item, c)) {
      // A run stays current until the item after it accepts the character. On the body "*9", "ab7"
      // gives 0, 0, 1: the "7" ends the run.
      if (item.Is(mfAnyText) && cur + 1 < count && AcceptMaskChar(t, t.Items[cur + 1], c)) {
        relation.push_back(cur + 1);
        cur += 2;
      } else {
        relation.push_back(cur);
        if (!item.Is(mfAnyText)) ++cur;
      }
      ++pos;
      continue;
    }
    if (item.Is(mfRequired)) return false;
    ++cur;
  }
  // True even when the text ends early and required items are unfilled. StringToMask fills them in
  // and MaskToString refuses them.
  return true;
}

std::string StringToMask(const TMaskTemplate& t, std::string_view value) {
  if (value.empty()) return CompleteFrom(t, 0);
  std::string text(value);
  std::vector<int> relation;
  if (!BuildMaskRelation(t, text, relation)) RaiseKxError("Строка не подходит для данного шаблона"_cp);
  // An empty body keeps none of the text, and no relation is left to continue from.
  if (relation.empty()) return text + CompleteFrom(t, 0);
  // Adds what the value did not reach: "12" on the body "00-00" becomes "12-00".
  return text + CompleteFrom(t, static_cast<size_t>(relation.back()) + 1);
}

std::string MaskToString(const TMaskTemplate& t, std::string_view text) {
  std::string s(text);
  std::vector<int> relation;
  if (!BuildMaskRelation(t, s, relation)) RaiseKxError("Строка не коректна для данного шаблона"_cp);
  // Every required item needs a character, and an input item's character must not be a blank.
  size_t k = 0;
  for (int i = 0; i < static_cast<int>(t.Items.size()); ++i) {
    const TMaskItem& item = t.Items[i];
    bool has = false;
    // Relation indexes never decrease, so one pass with k visits the characters of each item in
    // turn. For "12-" on "00-00", item 3 finds none and raises.
    for (; k < relation.size() && relation[k] == i; ++k) {
      has = true;
      if (s[k] == MaskBlank && !item.Is(mfLiteral)) RaiseKxError("Строка не закончена"_cp);
    }
    if (item.Is(mfRequired) && !has) RaiseKxError("Строка не закончена"_cp);
  }
  return s;
}

// ---- Entry points --------------------------------------------------------------------------------

void FormatValueByMask(std::string_view value, std::string_view templateText, std::string& out) {
  TMaskLock lock(MaskEngineLock());
  const TMaskTemplate& t = ParseMaskTemplate(templateText);
  std::string r;
  switch (t.Kind) {
    case mkString:
      try {
        r = StringToMask(t, value);
      } catch (const EKxException&) {
        // Replaces the detailed message with the general one for this direction. Exceptions of
        // other types pass through unchanged.
        RaiseKxError("Не удалось перевести из строки в шаблон"_cp);
      }
      break;
    case mkNumber: {
      int caret = 0;
      if (!FormatNumberByMask(t, value, caret, true, true, r))
        RaiseKxError("Не удалось перевести из числа в шаблон"_cp);
      break;
    }
    case mkDate:
      try {
        r = FormatDateByMask(t, value);
      } catch (const EKxException&) {
        RaiseKxError("Не удалось перевести из даты в шаблон"_cp);
      }
      break;
  }
  std::string result;
  result.reserve(t.Prefix.size() + r.size() + t.Suffix.size());
  result += t.Prefix;
  // Blank markers are dropped from the formatted value alone; the prefix and suffix are copied as
  // they are. The output is assigned last, so a raise above leaves it untouched.
  for (char c : r)
    if (c != MaskBlank) result += c;
  result += t.Suffix;
  out = std::move(result);
}

std::string FormatValueByMask(std::string_view value, std::string_view templateText) {
  std::string out;
  FormatValueByMask(value, templateText, out);
  return out;
}

void ParseValueByMask(std::string_view templated, std::string_view templateText, std::string& out) {
  TMaskLock lock(MaskEngineLock());
  const TMaskTemplate& t = ParseMaskTemplate(templateText);
  std::string text;
  CutPrefixSuffix(t, templated, text);
  std::string r;
  switch (t.Kind) {
    case mkString: r = MaskToString(t, text); break;
    case mkNumber: {
      int caret = 0;
      r = NormalizeMaskedNumber(t, text, caret, true);
      // A text whose digits are all zeros reads as "0" (also "0,00", whose separator the zero
      // stripping drops), not as an empty value.
      if (r.empty() && (text.empty() || (text.find('0') != std::string::npos &&
                                         text.find_first_of("123456789") == std::string::npos)))
        r = "0";
      break;
    }
    case mkDate:
      if (!ParseDateByMask(t, text, r)) RaiseKxError("Не удалось перевести шаблона в дату"_cp);
      break;
  }
  out = RemoveMaskBlanks(r);
}

std::string ParseValueByMask(std::string_view templated, std::string_view templateText) {
  std::string out;
  ParseValueByMask(templated, templateText, out);
  return out;
}

int GetMaskKind(std::string_view templateText) {
  TMaskLock lock(MaskEngineLock());
  // Even this query parses, so it can replace the cached template and the decimal point that later
  // templates inherit.
  return ParseMaskTemplate(templateText).Kind;
}

bool BuildMaskRelation(std::string_view templateText, std::string& text, std::vector<int>& relation) {
  TMaskLock lock(MaskEngineLock());
  const TMaskTemplate& t = ParseMaskTemplate(templateText);
  return BuildMaskRelation(t, text, relation);
}

}  // namespace kx
