/*
 * Scans a text by moving a 1-based position, which Index turns into a 0-based offset. Index maps
 * positions below 1 to offset 0, so the scanning methods test for them first and give up instead
 * of reading from the first character.
 */
#include "foundation/kx_parser.h"

#include "platform/collation.h"

namespace kx {

void TKxParser::SetText(std::string_view text) {
  // Only the text and position are reset; positions saved earlier stay on the stack.
  text_ = text;
  position_ = 1;
}

int32_t TKxParser::PopPosition() {
  if (saved_.empty()) return 1;
  const int32_t p = saved_.back();
  saved_.pop_back();
  return p;
}

void TKxParser::RestorePosition(bool keep) {
  const int32_t p = PopPosition();
  if (!keep) position_ = p;
}

bool TKxParser::Match(std::string_view s, bool caseSensitive) {
  if (position_ < 1) return false;
  const std::size_t i = Index();
  if (caseSensitive) {
    if (!StandsAt(i, s)) return false;
  } else {
    // The first test must precede the subtraction, which is unsigned and would wrap for a position
    // past the end.
    if (i > text_.size() || text_.size() - i < s.size()) return false;
    for (std::size_t k = 0; k < s.size(); ++k)
      if (platform::LowerChar1251(text_[i + k]) != platform::LowerChar1251(s[k])) return false;
  }
  position_ += static_cast<int32_t>(s.size());
  return true;
}

int32_t TKxParser::SkipChars(std::string_view chars, int32_t limit) {
  if (position_ < 1) return 0;
  int32_t n = 0;
  while (Index() < text_.size() && chars.find(text_[Index()]) != std::string_view::npos) {
    if (limit != 0 && n >= limit) break;
    ++position_;
    ++n;
  }
  return n;
}

std::string TKxParser::ReadUntil(std::initializer_list<std::string_view> stops) {
  std::vector<std::string> v(stops.begin(), stops.end());
  return ReadUntil(v);
}

// Tries each stop text at each offset. In "ab;c" with the stop ";" it returns "ab" and leaves the
// position at 3, on the stop itself, so the caller has to consume it before reading on.
std::string TKxParser::ReadUntil(const std::vector<std::string>& stops) {
  if (position_ < 1) return {};
  const std::size_t start = Index();
  std::size_t i = start;
  for (; i < text_.size(); ++i) {
    bool stop = false;
    for (const auto& s : stops)
      if (!s.empty() && StandsAt(i, s)) { stop = true; break; }
    if (stop) break;
  }
  if (start >= text_.size()) return {};
  position_ = static_cast<int32_t>(i + 1);
  return text_.substr(start, i - start);
}

bool TKxParser::ExtractBracketed(std::string_view open, std::string_view close, std::string& result) {
  if (open.empty() || close.empty() || position_ < 1) return false;
  const int32_t saved = position_;
  std::size_t i = Index();
  if (!StandsAt(i, open)) return false;
  i += open.size();
  const std::size_t contentStart = i;
  // With equal delimiters, such as quotes, an opening cannot be told from a closing, so the next
  // one ends the span.
  const bool nests = open != close;
  int depth = 1;
  while (i < text_.size()) {
    if (nests && StandsAt(i, open)) {
      i += open.size();
      ++depth;
    } else if (StandsAt(i, close)) {
      const std::size_t closeStart = i;
      i += close.size();
      // Only the close that brings the depth to 0 ends the span: "(a(b)c)d" yields "a(b)c" and
      // position 8. The result is left untouched on failure.
      if (--depth == 0) {
        result = text_.substr(contentStart, closeStart - contentStart);
        position_ = static_cast<int32_t>(i + 1);
        return true;
      }
    } else {
      ++i;
    }
  }
  position_ = saved;
  return false;
}

std::string TKxParser::ExpectBracketed(std::string_view open, std::string_view close) {
  std::string r;
  if (!ExtractBracketed(open, close, r)) throw EKxParse(std::string("Ождается строка"_cp), -1);
  return r;
}

}  // namespace kx
