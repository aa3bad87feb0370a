// Number templates: formatting a number text through a number body and reading the number back.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/text.h"
#include "values/templates.h"

namespace kx {

namespace {

constexpr char kSep = kMaskSystemDecimalSeparator;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
  while (i < e && IsDigit(s[i])) plain += s[i++], ++digits;
  if (i < e && s[i] == kSep) {
    plain += '.';
    ++i;
    while (i < e && IsDigit(s[i])) plain += s[i++], ++digits;
  }
  if (digits == 0) return false;
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < e && (s[i] == '-' || s[i] == '+')) plain += s[i++];
    int expDigits = 0;
    while (i < e && IsDigit(s[i])) plain += s[i++], ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != e) return false;
  errno = 0;
  char* end = nullptr;
  // The program's C locale is never changed from "C", so strtold reads the point.
  out = std::strtold(plain.c_str(), &end);
  return end == plain.c_str() + plain.size() && errno != ERANGE && std::isfinite(out);
}

// General format with up to 15 significant digits and the system separator ("1234,5", "1E-5").
std::string GeneralFloat15(long double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15Lg", x);
  std::string s(buf);
  const size_t ePos = s.find('e');
  if (ePos != std::string::npos) {
    std::string mant = s.substr(0, ePos);
    std::string ex = s.substr(ePos + 1);
    std::string sign;
    if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) {
      if (ex[0] == '-') sign = "-";
      ex.erase(0, 1);
    }
    ex.erase(0, std::min(ex.find_first_not_of('0'), ex.size() - 1));
    s = mant + "E" + sign + ex;
  }
  std::replace(s.begin(), s.end(), '.', kSep);
  return s;
}

long double RoundHalfEven(long double x, int decimals) {
  if (decimals > 18) return x;
  const long double scale = std::pow(10.0L, decimals);
  const long double scaled = x * scale;
  if (!std::isfinite(scaled) || std::fabs(scaled) > 1e30L) return x;
  return std::nearbyint(scaled) / scale;  // the default rounding mode is to nearest, ties to even
}

// The general text of a plain "digits[,digits]" value that rounding to `decimals` cannot change (no
// more decimals than that, at most 15 significant digits, not below 0,0001): its digits without the
// leading zeros of the integer part and the trailing zeros of the fraction, exactly what the float
// round trip writes. False when the value needs the float path.
bool PlainGeneralText(const std::string& v, int decimals, std::string& out) {
  const size_t n = v.size();
  size_t intEnd = 0;
  while (intEnd < n && IsDigit(v[intEnd])) ++intEnd;
  if (intEnd == 0) return false;
  size_t fracStart = n;
  if (intEnd < n) {
    if (v[intEnd] != kSep) return false;
    fracStart = intEnd + 1;
    for (size_t i = fracStart; i < n; ++i)
      if (!IsDigit(v[i])) return false;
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

// Exposed for the check that the plain path agrees with the float path.
bool RoundedNumberTextForTest(std::string_view value, int decimals, bool plainPath, std::string& out) {
  const std::string v(value);
  if (plainPath) return PlainGeneralText(v, decimals, out);
  long double x = 0;
  if (!ReadFloat(v, x)) return false;
  out = GeneralFloat15(RoundHalfEven(x, decimals));
  return true;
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
    std::string plain;
    if (PlainGeneralText(v, decimals, plain)) {
      v = std::move(plain);
    } else {
      long double x = 0;
      if (!ReadFloat(v, x)) RaiseKxError("Error use FloatToStrF or StrToFloat in template!");
      v = GeneralFloat15(RoundHalfEven(x, decimals));
    }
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
    if (!IsDigit(c)) {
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
    if (!IsDigit(c) && c != kSep) {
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
    if (!IsDigit(c)) continue;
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
      if (IsDigit(text[j])) {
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
