/*
 * Runs regular expressions on CP1251 text by giving PCRE2 a UTF-8 copy and translating the results
 * back. The constructor compiles the pattern, optionally widening its Cyrillic ranges first. Exec
 * stores the converted subject and the match data, and Match, MatchPos and MatchLen read both, so
 * they describe the latest Exec and give empty or zero results before it.
 */
#include "foundation/reg_expr.h"

// Must precede the include: it makes the unsuffixed pcre2 names mean the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/codepage.h"

namespace kx {

namespace {

// Number of UTF-8 characters in s[0, bytes).
int CharCount(std::string_view s, std::size_t bytes) {
  int n = 0;
  for (std::size_t i = 0; i < bytes && i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
  return n;
}

constexpr char kSmallYo = '\xB8';    // ё
constexpr char kCapitalYo = '\xA8';  // Ё

// The pattern with "ё" (or "Ё") added to every character class that holds a range spanning а..я (or
// А..Я), compared in the Unicode order. Escapes and POSIX classes ("[:alpha:]") are passed over.
std::string WidenCyrillicRanges(std::string_view pattern) {
  // The letters ё (U+0451) and Ё (U+0401) lie outside both ranges, so [а-я] alone misses ё; it
  // becomes [а-яё].
  constexpr char32_t kSmallA = 0x0430, kSmallYa = 0x044F, kCapitalA = 0x0410, kCapitalYa = 0x042F;
  std::string out;
  out.reserve(pattern.size() + 4);
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    // Copying an escape as a pair keeps "\[" from being taken for the start of a class.
    if (c == '\\' && i + 1 < pattern.size()) {
      out.append(pattern.substr(i, 2));
      i += 2;
      continue;
    }
    if (c != '[') {
      out += c;
      ++i;
      continue;
    }
    // A class: "[", an optional "^", a "]" right after them is a literal, up to the closing "]".
    size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '^') ++j;
    if (j < pattern.size() && pattern[j] == ']') ++j;
    bool small = false, capital = false;
    while (j < pattern.size() && pattern[j] != ']') {
      if (pattern[j] == '\\') {
        // This may step past the end after a trailing backslash; the check after the loop covers
        // that.
        j += 2;
        continue;
      }
      if (pattern[j] == '[' && j + 1 < pattern.size() && pattern[j + 1] == ':') {
        const size_t close = pattern.find(":]", j + 2);
        if (close != std::string_view::npos) {
          j = close + 2;
          continue;
        }
      }
      // A "-" before the closing "]" or before an escape is not treated as a range here.
      if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']' && pattern[j + 2] != '\\') {
        const char32_t low = platform::Cp1251ToCodePoint(static_cast<unsigned char>(pattern[j]));
        const char32_t high = platform::Cp1251ToCodePoint(static_cast<unsigned char>(pattern[j + 2]));
        // Only a range covering the whole alphabet counts: [а-п] stays as it is, while [А-я]
        // covers both cases and becomes [А-яёЁ].
        small = small || (low <= kSmallA && high >= kSmallYa);
        capital = capital || (low <= kCapitalA && high >= kCapitalYa);
        j += 3;
        continue;
      }
      ++j;
    }
    if (j >= pattern.size()) {  // no closing "]": left for the compiler to report
      out.append(pattern.substr(i));
      break;
    }
    // The letters go in just before the "]", so a negated class excludes them as well.
    out.append(pattern.substr(i, j - i));
    if (small) out += kSmallYo;
    if (capital) out += kCapitalYo;
    out += ']';
    i = j + 1;
  }
  return out;
}

}  // namespace

struct TRegExpr::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
  std::string subject;  // UTF-8 form of the last subject
  bool matched = false;
  ~Impl() {
    if (match != nullptr) pcre2_match_data_free(match);
    if (code != nullptr) pcre2_code_free(code);
  }
};

TRegExpr::TRegExpr(std::string_view expression, uint32_t options) : impl_(std::make_unique<Impl>()) {
  const std::string pattern = platform::Cp1251ToUtf8(
      (options & roCyrillicRanges) ? WidenCyrillicRanges(expression) : std::string(expression));
  int err = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              PCRE2_UTF | PCRE2_UCP | ((options & roDotAll) ? PCRE2_DOTALL : 0u),
                              &err, &offset, nullptr);
  // Throwing here is leak-free for Impl: impl_ is already built, and its destructor skips null
  // handles.
  if (impl_->code == nullptr) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    // PCRE2 reports a byte offset; the message gives a character position counted from 1.
    throw ERegExpr(Format("TRegExpr(comp): %s (pos %d)",
                          {reinterpret_cast<const char*>(buf), CharCount(pattern, offset) + 1}));
  }
  impl_->match = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
TRegExpr::~TRegExpr() = default;

bool TRegExpr::Exec(std::string_view text) {
  // The match data holds byte offsets into this string, so it must stay unchanged until the next
  // Exec.
  impl_->subject = platform::Cp1251ToUtf8(text);
  const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(impl_->subject.data()),
                             impl_->subject.size(), 0, 0, impl_->match, nullptr);
  // Set before the throw, so after an error the group queries report no match.
  impl_->matched = rc >= 0;
  if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(rc, buf, sizeof buf);
    throw ERegExpr(Format("TRegExpr(exec): %s", {reinterpret_cast<const char*>(buf)}));
  }
  return impl_->matched;
}

int TRegExpr::SubExprCount() const {
  uint32_t n = 0;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &n);
  return static_cast<int>(n);
}

namespace {
bool GroupSpan(pcre2_match_data* md, bool matched, int n, PCRE2_SIZE& start, PCRE2_SIZE& end) {
  // The vector has one pair for the whole match (n = 0) and one per capture group.
  if (!matched || n < 0 || static_cast<uint32_t>(n) >= pcre2_get_ovector_count(md)) return false;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  start = ov[2 * n];
  end = ov[2 * n + 1];
  // A group that took no part is unset: with (a)|(b) on "b", group 1 has no span.
  return start != PCRE2_UNSET && end != PCRE2_UNSET && end >= start;
}
}  // namespace

std::string TRegExpr::Match(int n) const {
  PCRE2_SIZE s = 0, e = 0;
  if (!GroupSpan(impl_->match, impl_->matched, n, s, e)) return {};
  return platform::Utf8ToCp1251(std::string_view(impl_->subject).substr(s, e - s), '?');
}

int TRegExpr::MatchPos(int n) const {
  PCRE2_SIZE s = 0, e = 0;
  if (!GroupSpan(impl_->match, impl_->matched, n, s, e)) return 0;
  // Positions count from 1, leaving 0 for no match. For "ж" in "ёж" the byte offset is 2, which is
  // one character, so the result is 2.
  return CharCount(impl_->subject, s) + 1;
}

int TRegExpr::MatchLen(int n) const {
  PCRE2_SIZE s = 0, e = 0;
  // An empty match also has length 0; MatchPos tells the two apart.
  if (!GroupSpan(impl_->match, impl_->matched, n, s, e)) return 0;
  return CharCount(impl_->subject, e) - CharCount(impl_->subject, s);
}

}  // namespace kx
