// Number templates: formatting a number text through a number body and reading the number back.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "foundation/text.h"
#include "foundation/string_tools.h"
#include "values/template_internal.h"
#include "values/templates.h"

namespace kx {

namespace {

constexpr char kSep = kMaskSystemDecimalSeparator;


// The float reader of number texts: blanks around, an optional sign, digits with at most one system
// separator, an optional exponent. A point is not a separator here.
bool ReadFloat(std::string_view s, long double& out) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  std::string plain;
  size_t i = b;
  if (i < e && (s[i] == '-' || s[i] == '+')) plain += s[i++];
  int digits = 0;
  while (i < e && IsAsciiDigit(s[i])) plain += s[i++], ++digits;
  if (i < e && s[i] == kSep) {
    plain += '.';
    ++i;
    while (i < e && IsAsciiDigit(s[i])) plain += s[i++], ++digits;
  }
  if (digits == 0) return false;
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < e && (s[i] == '-' || s[i] == '+')) plain += s[i++];
    int expDigits = 0;
    while (i < e && IsAsciiDigit(s[i])) plain += s[i++], ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != e) return false;
  errno = 0;
  char* end = nullptr;
  // The program's C locale is never changed from "C", so strtold reads the point.
  out = std::strtold(plain.c_str(), &end);
  return end == plain.c_str() + plain.size() && errno != ERANGE && std::isfinite(out);
}

// A number text held as its digits: value = (negative ? -1 : 1) * 0.<digits> * 10^point. The digits
// carry no leading or trailing zeros; zero has none (and point 0).
struct TDecimalDigits {
  bool negative = false;
  std::string digits;
  int64_t point = 0;
};

// Reads the syntax of ReadFloat into digits. A text with an exponent or of 4900 characters or more may
// lie beyond the extended float's range; such a text is also put through the float reader, so that
// exactly the texts it refuses are refused. Shorter texts without an exponent lie well inside it.
bool ReadDecimal(std::string_view s, TDecimalDigits& d) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  size_t i = b;
  d = TDecimalDigits{};
  if (i < e && (s[i] == '-' || s[i] == '+')) d.negative = s[i++] == '-';
  const size_t intFrom = i;
  while (i < e && IsAsciiDigit(s[i])) ++i;
  const size_t intTo = i;
  size_t fracFrom = i, fracTo = i;
  if (i < e && s[i] == kSep) {
    fracFrom = ++i;
    while (i < e && IsAsciiDigit(s[i])) ++i;
    fracTo = i;
  }
  if (intTo == intFrom && fracTo == fracFrom) return false;
  int64_t exponent = 0;
  const bool hasExponent = i < e && (s[i] == 'e' || s[i] == 'E');
  if (hasExponent) {
    ++i;
    bool expNegative = false;
    if (i < e && (s[i] == '-' || s[i] == '+')) expNegative = s[i++] == '-';
    const size_t expFrom = i;
    // Capped far beyond any exponent the float reader accepts with digits that are not all zero.
    for (; i < e && IsAsciiDigit(s[i]); ++i) exponent = std::min<int64_t>(exponent * 10 + (s[i] - '0'), int64_t{1} << 40);
    if (i == expFrom) return false;
    if (expNegative) exponent = -exponent;
  }
  if (i != e) return false;
  if (hasExponent || e - b >= 4900) {
    long double x = 0;
    if (!ReadFloat(s, x)) return false;
  }
  d.digits.reserve(fracTo - intFrom);
  d.digits.append(s.substr(intFrom, intTo - intFrom));
  d.digits.append(s.substr(fracFrom, fracTo - fracFrom));
  d.point = static_cast<int64_t>(intTo - intFrom) + exponent;
  const size_t lead = std::min(d.digits.find_first_not_of('0'), d.digits.size());
  d.digits.erase(0, lead);
  d.point -= static_cast<int64_t>(lead);
  d.digits.erase(d.digits.find_last_not_of('0') + 1);  // npos + 1 = 0 clears an all-zero text
  if (d.digits.empty()) d.point = 0;
  return true;
}

// Keeps the first `keep` digits (none when keep <= 0), rounding half to even on the digits dropped.
void RoundDigits(TDecimalDigits& d, int64_t keep) {
  std::string& g = d.digits;
  const int64_t n = static_cast<int64_t>(g.size());
  if (keep >= n) return;
  bool up = false;
  if (keep >= 0) {
    const char c = g[static_cast<size_t>(keep)];
    // No trailing zeros: a 5 with digits after it is above the half.
    up = c > '5' || (c == '5' && (keep + 1 < n || (keep > 0 && (g[static_cast<size_t>(keep - 1)] - '0') % 2 == 1)));
  }
  g.resize(static_cast<size_t>(std::max<int64_t>(keep, 0)));
  if (up) {
    size_t j = g.size();
    while (j > 0 && g[j - 1] == '9') g[--j] = '0';
    if (j == 0) {
      g.insert(g.begin(), '1');
      ++d.point;
    } else {
      ++g[j - 1];
    }
  }
  g.erase(g.find_last_not_of('0') + 1);
  if (g.empty()) d.point = 0;
}

// The number rounded to `decimals` places, half to even, then written with up to 15 significant digits
// in the general format with the system separator ("1234,5", "-0", "1E-5", "1,5E15"): the rounding
// is done on the digits, so decimal halves are exact halves. As before, more than 18 decimals, or a
// value that scaled by 10^decimals passes 1E30, is not rounded to the decimals, only to 15 digits.
bool RoundNumberText(std::string_view value, int decimals, std::string& out) {
  TDecimalDigits d;
  if (!ReadDecimal(value, d)) return false;
  const int64_t scaledPoint = d.point + decimals;
  const bool overScale = scaledPoint >= 32 || (scaledPoint == 31 && d.digits != "1");
  if (decimals <= 18 && !d.digits.empty() && !overScale) RoundDigits(d, scaledPoint);
  RoundDigits(d, 15);
  const std::string& g = d.digits;
  const int64_t n = static_cast<int64_t>(g.size());
  out.clear();
  if (d.negative) out += '-';
  if (g.empty()) {
    out += '0';
    return true;
  }
  const int64_t x = d.point - 1;  // the decimal exponent of the first digit
  if (x >= -4 && x < 15) {
    if (d.point > 0) {
      out.append(g, 0, static_cast<size_t>(std::min(d.point, n)));
      if (d.point > n) out.append(static_cast<size_t>(d.point - n), '0');
      if (n > d.point) {
        out += kSep;
        out.append(g, static_cast<size_t>(d.point));
      }
    } else {
      out += '0';
      out += kSep;
      out.append(static_cast<size_t>(-d.point), '0');
      out += g;
    }
  } else {
    out += g[0];
    if (n > 1) {
      out += kSep;
      out.append(g, 1);
    }
    out += 'E';
    if (x < 0) out += '-';
    out += std::to_string(x < 0 ? -x : x);
  }
  return true;
}

// The general text of a plain "digits[,digits]" value that rounding to `decimals` cannot change (no
// more decimals than that, at most 15 significant digits, not below 0,0001): its digits without the
// leading zeros of the integer part and the trailing zeros of the fraction, exactly what the general
// rounding writes. False when the value needs the general rounding.
bool PlainGeneralText(const std::string& v, int decimals, std::string& out) {
  const size_t n = v.size();
  size_t intEnd = 0;
  while (intEnd < n && IsAsciiDigit(v[intEnd])) ++intEnd;
  if (intEnd == 0) return false;
  size_t fracStart = n;
  if (intEnd < n) {
    if (v[intEnd] != kSep) return false;
    fracStart = intEnd + 1;
    for (size_t i = fracStart; i < n; ++i)
      if (!IsAsciiDigit(v[i])) return false;
  }
  size_t fracEnd = n;
  if (static_cast<long>(fracEnd - fracStart) > decimals) return false;
  while (fracEnd > fracStart && v[fracEnd - 1] == '0') --fracEnd;
  size_t intStart = 0;
  while (intStart < intEnd && v[intStart] == '0') ++intStart;
  const size_t intDigits = intEnd - intStart, fracDigits = fracEnd - fracStart;
  if (intDigits > 0) {
    if (intDigits + fracDigits > 15) return false;
    out.assign(v, intStart, intDigits);
  } else {
    size_t zeros = 0;
    while (zeros < fracDigits && v[fracStart + zeros] == '0') ++zeros;
    if (fracDigits > 0 && (zeros >= 4 || fracDigits - zeros > 15)) return false;
    out = "0";
  }
  if (fracDigits > 0) {
    out += kSep;
    out.append(v, fracStart, fracDigits);
  }
  return true;
}

}  // namespace

// Exposed for the checks of both rounding paths.
bool RoundedNumberTextForTest(std::string_view value, int decimals, bool plainPath, std::string& out) {
  const std::string v(value);
  if (plainPath) return PlainGeneralText(v, decimals, out);
  return RoundNumberText(v, decimals, out);
}

bool FormatNumberByMask(const TMaskTemplate& t, std::string_view value, int& caret, bool stripZeros,
                        bool rounding, std::string& out) {
  const std::string& body = t.Body;
  const int n = static_cast<int>(body.size());
  std::string v(value);
  // The caret as a 0-based index into v (the value without its sign); -1 on the sign, -2 untouched.
  int k = -2;
  const bool negative = !v.empty() && v[0] == '-';
  if (caret > 0) k = caret - 1 - (negative ? 1 : 0);
  if (negative) v.erase(0, 1);
  const bool signKept = negative && n > 0 && t.Items[0].Is(mfSign);

  size_t bp = body.find(t.DecimalPoint);
  const int bodyPoint = bp == std::string::npos ? n : static_cast<int>(bp);
  auto separatorOf = [&](const std::string& s) {
    const size_t p = s.find(kSep);
    return p == std::string::npos ? static_cast<int>(s.size()) : static_cast<int>(p);
  };
  int valueSep = separatorOf(v);

  if (rounding && !v.empty()) {
    int decimals = 0;
    for (int j = bodyPoint + 1; j < n; ++j)
      if (t.Items[j].Is(mfDigit)) ++decimals;
    const int fromSep = k >= 0 ? k - valueSep : 0;
    std::string rounded;
    if (!PlainGeneralText(v, decimals, rounded) && !RoundNumberText(v, decimals, rounded))
      RaiseKxError("Error use FloatToStrF or StrToFloat in template!");
    v = std::move(rounded);
    valueSep = separatorOf(v);
    if (k >= 0) k = std::clamp(valueSep + fromSep, 0, static_cast<int>(v.size()));
  }
  if (n == 0) {
    out.clear();
    return true;
  }
  const int len = static_cast<int>(v.size());
  std::vector<int> where(len, -1);  // value character -> 0-based position in the integer or fraction part

  // Integer digits, right to left.
  int leadingZeros = 0;
  while (leadingZeros < valueSep && v[leadingZeros] == '0') ++leadingZeros;
  std::string intRev;
  int bi = bodyPoint - 1, vi = valueSep - 1;
  while (vi >= 0) {
    const char c = v[vi];
    if (!IsAsciiDigit(c)) {
      out = "Неверное входное значение"_cp;
      return false;
    }
    if (stripZeros && c == '0' && vi < leadingZeros) break;
    if (bi < 0) {
      out = "Number to Long";
      return false;
    }
    if (AcceptMaskChar(t, t.Items[bi], c)) {
      where[vi] = static_cast<int>(intRev.size());
      intRev += c;
      --vi;
    } else {
      intRev += body[bi];
    }
    --bi;
  }
  // Leading fill: required digits write "0" and release the literals met before them.
  std::string leadRev, pending;
  for (; bi >= 0; --bi) {
    const TMaskItem& item = t.Items[bi];
    if (!item.Is(mfRequired)) break;
    if (item.Is(mfDigit)) {
      leadRev += pending;
      leadRev += '0';
      pending.clear();
    } else {
      pending += body[bi];
    }
  }
  // Fraction, left to right from the two decimal points.
  int trailingZeros = len;
  while (trailingZeros > valueSep && v[trailingZeros - 1] == '0') --trailingZeros;
  std::string frac;
  int bj = bodyPoint, vj = valueSep;
  while (vj < len) {
    const char c = v[vj];
    if (!IsAsciiDigit(c) && c != kSep) {
      out = "Неверное входное значение"_cp;
      return false;
    }
    if (stripZeros && c == '0' && vj >= trailingZeros) break;
    if (bj >= n) {
      if (rounding) RaiseKxError("Это никогда не должно было случиться!"_cp);
      out = "Number to Long";
      return false;
    }
    if (AcceptMaskChar(t, t.Items[bj], c)) {
      where[vj] = static_cast<int>(frac.size());
      frac += c == kSep ? t.OutputDecimal : c;
      ++vj;
    } else {
      frac += body[bj];
    }
    ++bj;
  }
  // Trailing fill.
  std::string trail;
  pending.clear();
  for (; bj < n; ++bj) {
    const TMaskItem& item = t.Items[bj];
    if (item.Is(mfDigit) && item.Is(mfRequired)) {
      trail += pending;
      trail += '0';
      pending.clear();
    } else if (item.Is(mfRequired)) {
      pending += body[bj];
    }
  }

  std::string r;
  r.reserve(1 + leadRev.size() + intRev.size() + frac.size() + trail.size());
  if (signKept) r += '-';
  r.append(leadRev.rbegin(), leadRev.rend());
  const int intStart = static_cast<int>(r.size());
  r.append(intRev.rbegin(), intRev.rend());
  const int fracStart = static_cast<int>(r.size());
  r += frac;
  r += trail;
  const size_t dp = r.find(t.DecimalPoint);
  if (dp != std::string::npos) r[dp] = t.OutputDecimal;

  if (k == -1) {
    caret = 1;
  } else if (k >= 0) {
    auto finalPos = [&](int i) {
      return i < valueSep ? intStart + static_cast<int>(intRev.size()) - 1 - where[i] : fracStart + where[i];
    };
    int pos = -1;
    for (int i = k; i < len && pos < 0; ++i)
      if (where[i] >= 0) pos = finalPos(i);
    if (pos < 0) {
      pos = fracStart;  // nothing of the value written: after the integer part
      for (int i = len - 1; i >= 0; --i)
        if (where[i] >= 0) {
          pos = finalPos(i) + 1;
          break;
        }
    }
    caret = pos + 1;
  }
  out = std::move(r);
  return true;
}

std::string NormalizeMaskedNumber(const TMaskTemplate& t, std::string_view text, int& caret, bool strip,
                                  int* to) {
  std::string num;
  std::vector<int> source;  // text index of each number character
  size_t i = 0;
  if (!text.empty() && text[0] == '-') {
    num += '-';
    source.push_back(0);
    i = 1;
  }
  bool significant = false;
  size_t firstSep = std::string::npos;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (t.IsSeparator(c)) {
      firstSep = i;
      break;
    }
    if (!IsAsciiDigit(c)) continue;
    if (c == '0' && !significant) continue;
    significant = true;
    num += c;
    source.push_back(static_cast<int>(i));
  }
  if (firstSep != std::string::npos) {
    size_t lastSep = text.size();
    while (lastSep > firstSep && !t.IsSeparator(text[lastSep - 1])) --lastSep;
    --lastSep;  // the separator the backward scan stops at
    std::string fracDigits;
    std::vector<int> fracSource;
    for (size_t j = lastSep + 1; j < text.size(); ++j)
      if (IsAsciiDigit(text[j])) {
        fracDigits += text[j];
        fracSource.push_back(static_cast<int>(j));
      }
    if (strip)
      while (!fracDigits.empty() && fracDigits.back() == '0') {
        fracDigits.pop_back();
        fracSource.pop_back();
      }
    if (!(strip && fracDigits.empty())) {
      num += kSep;
      source.push_back(static_cast<int>(firstSep));
      num += fracDigits;
      source.insert(source.end(), fracSource.begin(), fracSource.end());
    }
  }
  auto mapCaret = [&](int& c) {
    const int k = c - 1;
    int pos = static_cast<int>(num.size());
    for (size_t j = 0; j < source.size(); ++j)
      if (source[j] >= k) {
        pos = static_cast<int>(j);
        break;
      }
    c = pos + 1;
  };
  mapCaret(caret);
  if (to) mapCaret(*to);
  return num;
}

}  // namespace kx
