/*
 * Builds message text from a format string and a list of typed arguments. Format walks the string
 * once, copies literal text and turns each specifier into a piece made by one of the helpers,
 * which it then pads to the width and appends. Floating-point values pass through snprintf and
 * have their point replaced by a comma, and the thousands grouping looks for that comma, so it
 * must run on already converted text. A malformed specifier or an argument of the wrong kind ends
 * in BadFormat, which raises, so no partial text is returned.
 */
#include "foundation/format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <vector>

#include "foundation/errors.h"

namespace kx {

namespace {

[[noreturn]] void BadFormat(std::string_view fmt) {
  RaiseKxError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

// snprintf runs in the "C" locale (the program never calls setlocale for numbers); the separator is
// then replaced by the system's ",".
std::string PrintfFloat(const char* pattern, int precision, long double v) {
  char buf[512];
  // snprintf returns the length the whole text needs, not the length stored, so n of 512 or more
  // means the buffer was too small. A negative n gives an empty string.
  int n = std::snprintf(buf, sizeof buf, pattern, precision, v);
  std::string s(buf, n > 0 ? std::min<std::size_t>(n, sizeof buf - 1) : 0);
  if (n >= static_cast<int>(sizeof buf)) {
    // A fixed-point text of a large long double runs to thousands of digits: printed whole, not cut.
    s.assign(static_cast<std::size_t>(n) + 1, '\0');
    // The string was given n + 1 characters to hold the terminating zero as well; the resize then
    // drops it.
    std::snprintf(s.data(), s.size(), pattern, precision, v);
    s.resize(static_cast<std::size_t>(n));
  }
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

std::string Scientific(long double v, int digits) {
  // d,ddd...E+ddd with `digits` significant digits and at least three exponent digits.
  if (digits < 1) digits = 1;
  // One digit stands before the point, hence digits - 1 decimals: 1234.5 with 3 digits prints as
  // "1,23e+03" and leaves as "1,23E+003".
  std::string s = PrintfFloat("%.*Le", digits - 1, v);
  auto e = s.find('e');
  // Infinity and NaN print without an exponent and are returned as they are.
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e);
  int exp = std::atoi(s.c_str() + e + 1);
  char eb[16];
  std::snprintf(eb, sizeof eb, "E%c%03d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
  return mant + eb;
}

// Picks fixed or exponent notation by magnitude and strips trailing zeros. Infinity and NaN must
// leave early, because the code below relies on finding an "e" in the printed text.
std::string General(long double v, int digits) {
  if (digits <= 0 || digits > 18) digits = 15;
  if (v == 0) return "0";
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*Le", digits - 1, v);
  // The exponent is read after rounding, so a carry is counted: 999.96 with 4 digits prints as
  // 1.000e+03, giving exponent 3, no decimals and "1000".
  int exp = std::atoi(std::strchr(buf, 'e') + 1);
  std::string s;
  // With 3 digits, 1234.5 has exponent 3 and becomes "1,23E3"; with 15 digits it stays fixed as
  // "1234,5".
  if (exp < -5 || exp >= digits) {
    std::string m(buf, std::strchr(buf, 'e') - buf);
    if (m.find('.') != std::string::npos) {
      while (!m.empty() && m.back() == '0') m.pop_back();
      if (!m.empty() && m.back() == '.') m.pop_back();
    }
    s = m + "E" + std::to_string(exp);
  } else {
    std::snprintf(buf, sizeof buf, "%.*Lf", std::max(0, digits - 1 - exp), v);
    s = buf;
    // Without the check for a point, the zeros of a whole number such as "1000" would be stripped
    // too.
    if (s.find('.') != std::string::npos) {
      while (!s.empty() && s.back() == '0') s.pop_back();
      if (!s.empty() && s.back() == '.') s.pop_back();
    }
  }
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

std::string WithThousands(const std::string& fixed) {
  // fixed: optional '-', digits, optional ",ddd"
  std::size_t start = (!fixed.empty() && fixed[0] == '-') ? 1 : 0;
  std::size_t end = fixed.find(',');
  if (end == std::string::npos) end = fixed.size();
  std::string out = fixed.substr(0, start);
  const std::size_t ndig = end - start;
  for (std::size_t i = 0; i < ndig; ++i) {
    // A no-break space goes in wherever the digits left are a multiple of three, except at the
    // start: "-1234567,50" is grouped as 1, 234 and 567.
    if (i > 0 && (ndig - i) % 3 == 0) out += '\xA0';
    out += fixed[start + i];
  }
  out += fixed.substr(end);
  return out;
}

std::string UnsignedDigits(unsigned long long v, int base, int minDigits) {
  std::string s;
  // The loop body runs at least once, so zero gives "0". A minDigits of -1, meaning no precision,
  // adds no zeros; 255 in base 16 with 4 digits gives "00FF".
  do {
    int d = static_cast<int>(v % base);
    s.insert(s.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
    v /= base;
  } while (v != 0);
  while (static_cast<int>(s.size()) < minDigits) s.insert(s.begin(), '0');
  return s;
}

}  // namespace

std::string FloatToFixed(long double v, int decimals) { return PrintfFloat("%.*Lf", decimals, v); }

std::string Format(std::string_view fmt, std::initializer_list<TFormatArg> argList) {
  std::vector<TFormatArg> args(argList);
  std::string out;
  std::size_t next = 0;
  std::size_t i = 0;
  auto takeArg = [&](std::size_t idx) -> const TFormatArg& {
    if (idx >= args.size()) BadFormat(fmt);
    return args[idx];
  };
  // Reads a width or precision, either as digits or, for "*", from the next signed integer
  // argument. Since "*" advances the argument position, "%*.*f" takes width, precision and value
  // in that order. Returns false when neither is present.
  auto readNumber = [&](int& value) -> bool {
    if (i < fmt.size() && fmt[i] == '*') {
      const auto& a = takeArg(next++);
      if (a.kind() != TFormatArg::Kind::Int) BadFormat(fmt);
      value = static_cast<int>(a.AsInt());
      ++i;
      return true;
    }
    bool any = false;
    value = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      value = value * 10 + (fmt[i] - '0');
      ++i;
      any = true;
    }
    return any;
  };
  while (i < fmt.size()) {
    char c = fmt[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i >= fmt.size()) BadFormat(fmt);
    if (fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index:][-][width][.prec]type
    {
      // Leading digits may be an index or a width, and only a following ":" decides, so they are
      // scanned ahead with j. Without the colon i stays put and readNumber reads them again. An
      // index also moves the position for later specifiers: "%1:s %s" takes arguments 1 and 2.
      std::size_t j = i;
      std::size_t num = 0;
      while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') num = num * 10 + (fmt[j++] - '0');
      if (j > i && j < fmt.size() && fmt[j] == ':') {
        next = num;
        i = j + 1;
      }
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    bool hasWidth = readNumber(width);
    int prec = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      if (!readNumber(prec)) prec = 0;
    }
    if (i >= fmt.size()) BadFormat(fmt);
    // The cast keeps bytes above 127 from reaching tolower as negative values, which it doesn't
    // accept.
    const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[i++])));
    const TFormatArg& a = takeArg(next++);
    std::string piece;
    using K = TFormatArg::Kind;
    switch (type) {
      case 'd':
      case 'u': {
        if (a.kind() != K::Int && a.kind() != K::UInt) BadFormat(fmt);
        unsigned long long mag;
        bool neg = false;
        if (a.kind() == K::Int) {
          long long v = a.AsInt();
          if (type == 'u' && v < 0) {
            // A negative value is reinterpreted at its own width: an int of -1 gives 4294967295,
            // not the 64-bit maximum.
            mag = a.IsWide() ? static_cast<unsigned long long>(v) : static_cast<uint32_t>(v);
          } else {
            neg = v < 0;
            // Negating in unsigned arithmetic also handles the smallest long long, whose magnitude
            // doesn't fit a signed one.
            mag = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
          }
        } else {
          mag = a.AsUInt();
        }
        // The sign is added after zero filling, so "%.5d" of -42 gives "-00042".
        piece = (neg ? "-" : "") + UnsignedDigits(mag, 10, prec);
        break;
      }
      case 'x': {
        unsigned long long v;
        if (a.kind() == K::Int)
          v = a.IsWide() ? static_cast<unsigned long long>(a.AsInt()) : static_cast<uint32_t>(a.AsInt());
        else if (a.kind() == K::UInt)
          v = a.AsUInt();
        else
          BadFormat(fmt);
        piece = UnsignedDigits(v, 16, prec);
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        long double v;
        if (a.kind() == K::Float) v = a.AsFloat();
        else BadFormat(fmt);
        if (type == 'e') piece = Scientific(v, prec < 0 ? 15 : prec);
        else if (type == 'g') piece = General(v, prec < 0 ? 15 : prec);
        else if (type == 'f') piece = FloatToFixed(v, prec < 0 ? 2 : prec);
        else if (type == 'n') piece = WithThousands(FloatToFixed(v, prec < 0 ? 2 : prec));
        else piece = WithThousands(FloatToFixed(v, prec < 0 ? 2 : prec)) + " " + std::string("р."_cp);
        break;
      }
      case 's': {
        if (a.kind() != K::Str) BadFormat(fmt);
        std::string_view s = a.AsStr();
        // Precision cuts a string, counted in bytes: "%.3s" of "abcdef" gives "abc".
        if (prec >= 0 && static_cast<std::size_t>(prec) < s.size()) s = s.substr(0, prec);
        piece = std::string(s);
        break;
      }
      case 'p': {
        if (a.kind() != K::Ptr) BadFormat(fmt);
        piece = UnsignedDigits(reinterpret_cast<uintptr_t>(a.AsPtr()), 16, 16);
        break;
      }
      default:
        BadFormat(fmt);
    }
    // Width only pads and never cuts; a negative width from "*" adds nothing.
    if (hasWidth && static_cast<int>(piece.size()) < width) {
      std::string pad(width - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

}  // namespace kx
