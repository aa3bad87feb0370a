#include "foundation/reg_expr.h"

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
  const std::string pattern = platform::Cp1251ToUtf8(expression);
  int err = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              PCRE2_UTF | PCRE2_UCP | ((options & roDotAll) ? PCRE2_DOTALL : 0u),
                              &err, &offset, nullptr);
  if (impl_->code == nullptr) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw ERegExpr(Format("TRegExpr(comp): %s (pos %d)",
                          {reinterpret_cast<const char*>(buf), CharCount(pattern, offset) + 1}));
  }
  impl_->match = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
}

TRegExpr::~TRegExpr() = default;

bool TRegExpr::Exec(std::string_view text) {
  impl_->subject = platform::Cp1251ToUtf8(text);
  const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(impl_->subject.data()),
                             impl_->subject.size(), 0, 0, impl_->match, nullptr);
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
  if (!matched || n < 0 || static_cast<uint32_t>(n) >= pcre2_get_ovector_count(md)) return false;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  start = ov[2 * n];
  end = ov[2 * n + 1];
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
  return CharCount(impl_->subject, s) + 1;
}

int TRegExpr::MatchLen(int n) const {
  PCRE2_SIZE s = 0, e = 0;
  if (!GroupSpan(impl_->match, impl_->matched, n, s, e)) return 0;
  return CharCount(impl_->subject, e) - CharCount(impl_->subject, s);
}

}  // namespace kx
