/*
 * Indexes one text as (start, length) records in a single pass and cuts a line out only when
 * GetLineText asks for it. The records hold positions, not characters, so they fit only the text_
 * they were built from; SetText therefore always changes both.
 */
#include "foundation/simple_string_list.h"

namespace kx {

void TSimpleStringList::SetText(std::string_view text) {
  if (text == text_) return;
  text_ = text;
  Rebuild();
}

void TSimpleStringList::Rebuild() {
  lines_.Clear();
  const std::size_t n = text_.size();
  std::size_t pos = 0;
  while (pos < n) {
    const std::size_t start = pos;
    while (pos < n && text_[pos] != '\r' && text_[pos] != '\n') ++pos;
    // For "ab\r\ncd" the records are (1, 2) and (5, 2).
    TTextLine line{static_cast<int32_t>(start + 1), static_cast<int32_t>(pos - start)};
    lines_.Add(&line);
    bool skippedCr = false;
    if (pos < n && text_[pos] == '\r') {
      ++pos;
      skippedCr = true;
    }
    if (pos < n && text_[pos] == '\n') ++pos;
    if (skippedCr && pos == n) {
      TTextLine empty{static_cast<int32_t>(n + 1), 0};
      lines_.Add(&empty);
    }
  }
}

std::string TSimpleStringList::GetLineText(int32_t i) const {
  const TTextLine l = GetLine(i);
  // The empty line after a final CR has Start - 1 equal to the text's size, which substr accepts,
  // returning an empty string.
  return text_.substr(static_cast<std::size_t>(l.Start - 1), static_cast<std::size_t>(l.Length));
}

std::string CrLfLinesText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    out.append(text.substr(at, end - at));
    out += "\r\n";
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    at = end;
  }
  return out;
}

}  // namespace kx
