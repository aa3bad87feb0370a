#pragma once
// TKxParser: a small forward tokenizer over one Windows-1251 text, with a stack of saved positions and
// bracketed spans. Positions are 1-based (position 1 is the first character; a position past the text
// means the end). No operation raises except ExpectBracketed; nothing reads outside the text.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace kx {

// Parsing failed at Position (−1 when the place is not known).
class EKxParse : public EKxException {
 public:
  EKxParse(std::string message, int32_t position) : EKxException(std::move(message)), Position(position) {}
  int32_t Position;
};

class TKxParser {
 public:
  TKxParser() = default;
  explicit TKxParser(std::string_view text) { SetText(text); }

  void SetText(std::string_view text);
  const std::string& Text() const { return text_; }
  int32_t Position() const { return position_; }
  void SetPosition(int32_t position) { position_ = position; }
  bool AtEnd() const { return position_ > static_cast<int32_t>(text_.size()); }

  void PushPosition(int32_t position) { saved_.push_back(position); }
  void SavePosition() { saved_.push_back(position_); }
  // The last saved position, removed from the stack; 1 when the stack is empty.
  int32_t PopPosition();
  // Pops the last saved position and, unless keep is set, makes it current again.
  void RestorePosition(bool keep = false);

  // When `s` stands at the position (exactly, or ignoring case when caseSensitive is false), moves past
  // it and answers true; otherwise false and the position stays.
  bool Match(std::string_view s, bool caseSensitive = true);
  // Moves past characters of `chars` (at most `limit` of them when limit is not 0); returns how many.
  int32_t SkipChars(std::string_view chars, int32_t limit = 0);
  int32_t SkipBlanks() { return SkipChars(" "); }
  // The text from the position up to the first place where one of the stop texts starts (or the end);
  // the position stays at that place. Empty stop texts are ignored.
  std::string ReadUntil(std::initializer_list<std::string_view> stops);
  std::string ReadUntil(const std::vector<std::string>& stops);

  // The text between `open` at the position and its matching `close` (nested pairs are counted when
  // the two differ); the position moves past the closing text. False, with the position unchanged, when
  // `open` does not stand here, the text ends before the span closes, or either text is empty.
  bool ExtractBracketed(std::string_view open, std::string_view close, std::string& result);
  // The same; a missing span raises EKxParse "Ождается строка" with position −1.
  std::string ExpectBracketed(std::string_view open, std::string_view close);

 private:
  bool StandsAt(std::size_t index, std::string_view s) const {
    return text_.size() >= index && text_.size() - index >= s.size() && text_.compare(index, s.size(), s) == 0;
  }
  std::size_t Index() const { return position_ < 1 ? 0 : static_cast<std::size_t>(position_ - 1); }

  int32_t position_ = 1;
  std::string text_;
  std::vector<int32_t> saved_;
};

}  // namespace kx
