/*
 * Applies one key to a templated text and tells where the caret may stand. KeyInMask cuts off the
 * prefix and suffix, hands the body with a body-relative caret to the string, date or number
 * handler, then drops blanks and puts the text together again. String and date handling rest on a
 * relation giving the body item of each character, so it must be rebuilt whenever the text changes
 * length. Number handling instead reduces the body to a plain number, edits that and formats it
 * anew. The parsed template belongs to the engine, so both entry points keep the lock while they
 * use it.
 */
#include "values/template_editing.h"
#include "foundation/string_tools.h"

#include <algorithm>
#include <vector>

#include "foundation/text.h"
#include "values/template_internal.h"

namespace kx {

namespace {

// The separator inside the plain numbers that NormalizeMaskedNumber returns, whichever separator
// the templated text itself shows.
constexpr char kDecimalSep = kMaskSystemDecimalSeparator;

bool IsControlKey(char key) { return key == kMaskKeyBackspace || key == kMaskKeyDelete; }

// The first text position (1-based) from `position` on, forward or backward, whose item takes
// input; the position itself when a key can be put there between two items (after a "*" item, or
// where optional items were passed over). -1 when there is none.
int NextInputPos(const TMaskTemplate& t, const std::string& text, const std::vector<int>& relation,
                 int position, bool forward) {
  // The relation must belong to exactly this text, since it is indexed by character position.
  const int n = static_cast<int>(text.size());
  if (position >= 2 && position - 1 <= n) {
    const int before = relation[position - 2];
    if (t.Items[before].Is(mfAnyText)) return position;
    // A gap in item numbers means optional items were skipped: with relation {0, 2}, position 2 is
    // answered even if item 2 is a literal, because a key there may fill item 1.
    if (position <= n && before + 1 < relation[position - 1]) return position;
  }
  // The end of the text takes input (a key there is appended).
  if (forward) {
    // Going forward, the search fails only when it starts beyond n + 1. Going backward it also
    // fails at position 0, so Backspace at caret 1 of a string template deletes nothing.
    for (int q = std::max(position, 1); q <= n + 1; ++q)
      if (q == n + 1 || !t.Items[relation[q - 1]].Is(mfLiteral)) return q;
  } else {
    for (int q = std::min(position, n + 1); q >= 1; --q)
      if (q == n + 1 || !t.Items[relation[q - 1]].Is(mfLiteral)) return q;
  }
  return -1;
}

// The text with the characters at positions [from, to) replaced by their item's literal, a blank for
// a required input item, or nothing for an optional one.
std::string ClearMaskRange(const TMaskTemplate& t, const std::string& text, int from,
                           const std::vector<int>& relation, int to) {
  // Dropped optional characters shorten the result, so the relation passed in no longer describes
  // it and callers fit the result again. Literals are tested first and therefore survive any
  // deletion.
  std::string r;
  for (int i = 0; i < static_cast<int>(text.size()); ++i) {
    const int pos = i + 1;
    if (pos < from || pos >= to) {
      r += text[i];
      continue;
    }
    const TMaskItem& item = t.Items[relation[i]];
    if (item.Is(mfLiteral)) r += item.Ch;
    else if (item.Is(mfRequired)) r += MaskBlank;
  }
  return r;
}

// Fitting may rewrite the text it is given, so callers that must be able to back out pass a copy.
bool Fits(const TMaskTemplate& t, std::string& text, std::vector<int>& relation) {
  return BuildMaskRelation(t, text, relation);
}

// ---- String templates ------------------------------------------------------------------------------

void StringKey(const TMaskTemplate& t, std::string& text, char key, int sel, int& caret) {
  // The work is done on a copy: when the first fitting fails, text and caret stay as they were.
  std::vector<int> relation;
  std::string s = text;
  if (!Fits(t, s, relation)) {
    LogMaskError();
    return;
  }
  caret = std::min(caret, static_cast<int>(s.size()) + 1);  // the fitting may cut the text short
  // If the text without the selection does not fit, the selection stays and a character key is
  // still tried at its start.
  if (sel > 0) {
    std::string cleared = ClearMaskRange(t, s, caret, relation, caret + sel);
    std::vector<int> rel2;
    if (Fits(t, cleared, rel2)) {
      s = std::move(cleared);
      relation = std::move(rel2);
    }
    if (IsControlKey(key)) {
      text = s;
      return;
    }
  }
  const int end = static_cast<int>(s.size()) + 1;
  if (IsControlKey(key)) {
    const bool forward = key == kMaskKeyDelete;
    const int c = NextInputPos(t, s, relation, forward ? caret : caret - 1, forward);
    // Delete at the end gives c = size + 1; the range is then empty and nothing is removed.
    if (c > 0) {
      std::string cleared = ClearMaskRange(t, s, c, relation, c + 1);
      std::vector<int> rel2;
      if (Fits(t, cleared, rel2)) {
        s = std::move(cleared);
        relation = std::move(rel2);
      }
      // Searching on in the same direction keeps a Backspace caret on the deleted place, while
      // Delete moves past a literal that follows.
      const int next = NextInputPos(t, s, relation, c, forward);
      caret = next > 0 ? next : static_cast<int>(s.size()) + 1;
    }
    text = s;
    return;
  }
  // PutCharAtCaret: over a blank the key replaces it, otherwise it is inserted; taken when it fits.
  std::string put = s;
  if (caret >= 1 && caret < end && put[caret - 1] == MaskBlank) put[caret - 1] = key;
  else put.insert(static_cast<size_t>(std::clamp(caret, 1, end) - 1), 1, key);
  std::vector<int> rel2;
  bool changed = false;
  if (Fits(t, put, rel2)) {
    s = std::move(put);
    relation = std::move(rel2);
    changed = true;
  } else if (caret >= 1 && caret < end) {
    // When the insertion does not fit, the key overwrites the character at the caret: for "12"
    // with caret 1 and key 5, "52" is tried after "512" was refused.
    std::string over = s;
    over[caret - 1] = key;
    if (Fits(t, over, rel2)) {
      s = std::move(over);
      relation = std::move(rel2);
      changed = true;
    }
  }
  if (changed) {
    const int next = NextInputPos(t, s, relation, caret + 1, true);
    caret = next > 0 ? next : static_cast<int>(s.size()) + 1;
  }
  // Stored even when the key was refused, so a cleared selection stays cleared.
  text = s;
}

// ---- Date templates --------------------------------------------------------------------------------

void ClampDateFields(const TMaskTemplate& t, std::string& text, const std::vector<int>& relation) {
  const int n = static_cast<int>(text.size());
  for (int i = 0; i + 1 < n; ++i) {
    // Two neighbouring characters with the same item are the two digits of one field.
    if (relation[i] != relation[i + 1]) continue;
    const TMaskItem& item = t.Items[relation[i]];
    if (!item.Is(mfDouble) || !IsAsciiDigit(text[i]) || !IsAsciiDigit(text[i + 1])) continue;
    int v = (text[i] - '0') * 10 + (text[i + 1] - '0');
    // Days and months start at 1, so "00" becomes "01" and a day "45" becomes "31". Century and
    // year pass through unlimited.
    if (item.Is(mfDay | mfMonth)) {
      if (v == 0) v = 1;
      if (item.Is(mfDay) && v > 31) v = 31;
      if (item.Is(mfMonth) && v > 12) v = 12;
    } else if (item.Is(mfHour)) {
      if (v > 23) v = 23;
    } else if (item.Is(mfMinute | mfSecond)) {
      if (v > 59) v = 59;
    }
    text[i] = static_cast<char>('0' + v / 10);
    text[i + 1] = static_cast<char>('0' + v % 10);
    ++i;
  }
}

// Each digit of a two-digit field inside [from, to) becomes "0"; a non-digit there fails.
bool ClearDateRange(const TMaskTemplate& t, std::string& text, const std::vector<int>& relation, int from,
                    int to) {
  // A copy is changed so that a failure halfway leaves the text whole. The limits apply after the
  // zeros, so clearing a whole day "31" gives "00" and then "01".
  std::string s = text;
  for (int pos = std::max(from, 1); pos < to && pos <= static_cast<int>(s.size()); ++pos) {
    if (!t.Items[relation[pos - 1]].Is(mfDouble)) continue;
    if (!IsAsciiDigit(s[pos - 1])) return false;
    s[pos - 1] = '0';
  }
  ClampDateFields(t, s, relation);
  text = std::move(s);
  return true;
}

// Digits are only overwritten in place, so the length never changes and one relation serves the
// whole call. A text that fitting would lengthen or shorten is left alone, as its positions would
// not match the relation.
void DateKey(const TMaskTemplate& t, std::string& text, char key, int sel, int& caret) {
  std::vector<int> relation;
  std::string s = text;
  if (!Fits(t, s, relation) || s.size() != text.size()) return;
  if (sel > 0) {
    if (!ClearDateRange(t, text, relation, caret, caret + sel)) return;
    if (IsControlKey(key)) return;
  }
  const int end = static_cast<int>(text.size()) + 1;
  if (key == kMaskKeyBackspace) {
    const int c = NextInputPos(t, text, relation, caret - 1, true);
    if (c > 0 && ClearDateRange(t, text, relation, c, c + 1)) caret = c;
  } else if (key == kMaskKeyDelete) {
    const int c = NextInputPos(t, text, relation, caret, true);
    if (c > 0 && ClearDateRange(t, text, relation, c, c + 1)) {
      const int next = NextInputPos(t, text, relation, c + 1, true);
      // With Delete at the end, c + 1 lies past the last position and the search answers -1; the
      // caret then stays at the end.
      caret = next > 0 ? next : end;
    }
  } else if (IsAsciiDigit(key)) {
    // A digit overwrites and is never appended; month names take none.
    const int p = NextInputPos(t, text, relation, caret, true);
    if (p <= 0 || p > static_cast<int>(text.size()) || !t.Items[relation[p - 1]].Is(mfDigit | mfDateField))
      return;
    text[p - 1] = key;
    // The whole field is limited after each digit: typing 2 over the 1 of hour "15" gives "25",
    // which becomes "23".
    ClampDateFields(t, text, relation);
    const int next = NextInputPos(t, text, relation, p + 1, true);
    caret = next > 0 ? next : end;
  }
}

// ---- Number templates ------------------------------------------------------------------------------

bool IsNumberChar(const TMaskTemplate& t, char c) { return IsAsciiDigit(c) || c == '-' || t.IsSeparator(c); }

// Passes over grouping literals; text length + 1 when no number character follows.
int NextNumberChar(const TMaskTemplate& t, const std::string& text, int from) {
  for (int q = std::max(from, 1); q <= static_cast<int>(text.size()); ++q)
    if (IsNumberChar(t, text[q - 1])) return q;
  return static_cast<int>(text.size()) + 1;
}

// The body has a decimal point followed by a required item: the separator must stay.
bool MaskFractionOptional(const TMaskTemplate& t) {
  if (!t.HasDecimalPoint) return true;
  const size_t p = t.Body.find(t.DecimalPoint);
  return p == std::string::npos || p + 1 >= t.Items.size() || !t.Items[p + 1].Is(mfRequired);
}

// Deletes the number characters between the caret and `to` and formats the rest through the body.
bool ClearNumberRange(const TMaskTemplate& t, std::string& text, int to, int& caret) {
  // Both ends of the range are mapped onto the plain number: in "1 234" with a literal blank,
  // caret 3 and end 4 become 2 and 3 in "1234", leaving "134".
  int c = caret, stop = to;
  const std::string num = NormalizeMaskedNumber(t, text, c, false, &stop);
  const bool keepSep = !MaskFractionOptional(t);
  std::string rest;
  for (int i = 0; i < static_cast<int>(num.size()); ++i) {
    const int pos = i + 1;
    // A separator that required fraction digits follow survives the deletion; otherwise its two
    // sides join, "12,5" becoming "125".
    if (pos >= c && pos < stop && !(keepSep && num[i] == kDecimalSep)) continue;
    rest += num[i];
  }
  std::string r;
  // Rounding throws on a rest that is no number, such as a lone separator. That counts as a
  // refusal, and text and caret stay unchanged.
  try {
    if (!FormatNumberByMask(t, rest, c, true, true, r)) return false;
  } catch (const EKxException&) {
    return false;
  }
  text = std::move(r);
  caret = c;
  return true;
}

// Answers whether the text changed. Once a selection is deleted the answer stays true, even if the
// key itself is then ignored.
bool NumberKey(const TMaskTemplate& t, std::string& text, char key, int sel, int& caret) {
  bool changed = false;
  if (sel > 0) {
    if (!ClearNumberRange(t, text, caret + sel, caret)) return false;
    changed = true;
    if (IsControlKey(key)) {
      caret = NextNumberChar(t, text, caret);
      return true;
    }
  }
  if (IsControlKey(key)) {
    int p = -1;
    if (key == kMaskKeyBackspace) {
      // Literals are skipped, so Backspace right after the blank of "12 345" deletes the 2.
      for (int q = std::min(caret - 1, static_cast<int>(text.size())); q >= 1 && p < 0; --q)
        if (IsNumberChar(t, text[q - 1])) p = q;
    } else {
      for (int q = std::max(caret, 1); q <= static_cast<int>(text.size()) && p < 0; ++q)
        if (IsNumberChar(t, text[q - 1])) p = q;
    }
    if (p < 0) return changed;
    int c = p;
    if (!ClearNumberRange(t, text, p + 1, c)) return changed;
    caret = NextNumberChar(t, text, c);
    return true;
  }
  if (!IsAsciiDigit(key) && !t.IsSeparator(key) && key != '-') return changed;
  // A second separator is not inserted; the key only moves the caret behind the existing one, to 4
  // in "12,50".
  if (t.IsSeparator(key)) {
    for (int q = 1; q <= static_cast<int>(text.size()); ++q)
      if (t.IsSeparator(text[q - 1])) {
        caret = q + 1;
        return changed;
      }
  }
  int c = caret;
  std::string num = NormalizeMaskedNumber(t, text, c, false);
  // Leading zeros are dropped from the plain number, so "0," is reduced to a bare separator; the
  // typed key then starts a new number.
  if (num.size() == 1 && num[0] == kDecimalSep) {
    num.clear();
    c = 1;
  }
  c = std::clamp(c, 1, static_cast<int>(num.size()) + 1);
  num.insert(static_cast<size_t>(c - 1), 1, t.IsSeparator(key) ? kDecimalSep : key);
  ++c;
  std::string r;
  bool formatted = false;
  try {
    // Neither zeros are stripped nor digits rounded here, so typed zeros stay and a number too
    // long for the body is refused.
    formatted = FormatNumberByMask(t, num, c, false, false, r);
  } catch (const EKxException&) {
    formatted = false;
  }
  if (formatted) {
    text = std::move(r);
    caret = c;
  } else {
    // When the number does not go in, a digit replaces the first digit at or after the caret: 9
    // typed at caret 1 of a full "12,34" gives "92,34" with caret 2.
    if (!IsAsciiDigit(key)) return changed;
    int p = -1;
    for (int q = std::max(caret, 1); q <= static_cast<int>(text.size()) && p < 0; ++q)
      if (IsAsciiDigit(text[q - 1])) p = q;
    if (p < 0) return changed;
    text[p - 1] = key;
    caret = static_cast<int>(text.size()) + 1;
    for (int q = p + 1; q <= static_cast<int>(text.size()); ++q) {
      const char ch = text[q - 1];
      if (IsAsciiDigit(ch) || ch == '-' || ch == t.DecimalPoint) {
        caret = q;
        break;
      }
    }
  }
  caret = NextNumberChar(t, text, caret);
  return true;
}

}  // namespace

bool KeyInMask(std::string_view templateText, std::string& text, char key, int selLength, int& caret) {
  TMaskLock lock(MaskEngineLock());
  const TMaskTemplate& t = ParseMaskTemplate(templateText);
  // Prefix and suffix are cut by length, not compared. The suffix takes only what the prefix
  // leaves, so in a short text the two cannot overlap.
  const size_t prefixLen = std::min(t.Prefix.size(), text.size());
  const std::string prefix = text.substr(0, prefixLen);
  const size_t suffixLen = std::min(t.Suffix.size(), text.size() - prefixLen);
  const std::string suffix = text.substr(text.size() - suffixLen);
  std::string body = text.substr(prefixLen, text.size() - prefixLen - suffixLen);
  const int pl = static_cast<int>(prefixLen);

  int c = caret - pl;
  // The selection may run on into the suffix; the handlers stop at the end of the body.
  int sel = std::max(selLength, 0);
  if (c > static_cast<int>(body.size()) + 1) return false;
  if (c <= 0) {
    // The selection must reach past the prefix; its part inside the prefix is dropped.
    if (sel + c <= 1) return false;
    // With a prefix of 3, caret 2 and 5 selected characters, c is -1; two of them lie in the
    // prefix, so 3 remain from body position 1.
    sel -= 1 - c;
    c = 1;
  }
  bool answer = false;
  switch (t.Kind) {
    case mkNumber: answer = NumberKey(t, body, key, sel, c); break;
    case mkDate: DateKey(t, body, key, sel, c); break;
    case mkString: StringKey(t, body, key, sel, c); break;
  }
  // Blanks go; the caret keeps its place among the remaining characters.
  int blanksBefore = 0;
  // Counted before the blanks are removed: in a body of 1, blank, "-", 3 with c = 3, one blank
  // precedes the caret, so it becomes 2 and still stands before "-".
  for (int i = 0; i < std::min(c - 1, static_cast<int>(body.size())); ++i)
    if (body[i] == MaskBlank) ++blanksBefore;
  body = RemoveMaskBlanks(body);
  caret = c - blanksBefore + pl;
  text = prefix + body + suffix;
  return answer;
}

bool IsMaskCaretValid(std::string_view templateText, std::string_view text, int caret) {
  TMaskLock lock(MaskEngineLock());
  const TMaskTemplate& t = ParseMaskTemplate(templateText);
  const size_t prefixLen = std::min(t.Prefix.size(), text.size());
  const size_t suffixLen = std::min(t.Suffix.size(), text.size() - prefixLen);
  std::string body(text.substr(prefixLen, text.size() - prefixLen - suffixLen));
  const int c = caret - static_cast<int>(prefixLen);
  if (c < 1 || c > static_cast<int>(body.size()) + 1) return false;
  // String and number templates accept any position of the body, literals included.
  if (t.Kind != mkDate) return true;
  std::vector<int> relation;
  const size_t before = body.size();
  if (!BuildMaskRelation(t, body, relation) || body.size() != before) return false;
  const int next = NextInputPos(t, body, relation, c, true);
  // A position is valid when the search does not move it: in "05.03" position 3, the literal
  // point, moves on to 4 and is refused.
  return next == c || next == -1;
}

}  // namespace kx
