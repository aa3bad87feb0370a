/*
 * Passes values, shown texts and editing steps to the mask functions when there is a template, and
 * treats the template "*" as plain text itself. Each function tests for "*" first, so the mask
 * functions never get it. Plain editing clamps the position, removes the given range and then
 * applies the key to what is left.
 */
#include "controls/template_text.h"

#include <algorithm>

#include "values/template_editing.h"
#include "values/templates.h"

namespace kx {

void ValueToTemplateText(std::string_view value, std::string_view templateText, std::string& text) {
  if (templateText == kNoTemplate) {
    text.assign(value);
    return;
  }
  FormatValueByMask(value, templateText, text);
}

void TemplateTextToValue(std::string_view text, std::string_view templateText, std::string& value) {
  if (templateText == kNoTemplate) {
    value.assign(text);
    return;
  }
  ParseValueByMask(text, templateText, value);
}

bool IsTemplatePosEditable(std::string_view templateText, std::string_view text, int position) {
  if (templateText == kNoTemplate) return true;
  return IsMaskCaretValid(templateText, text, position);
}

bool EditTemplateText(std::string_view templateText, std::string& text, char key, int count, int& position) {
  if (templateText != kNoTemplate) return KeyInMask(templateText, text, key, count, position);
  position = std::clamp(position, 1, static_cast<int>(text.size()) + 1);
  const bool deleted = count > 0;
  if (deleted) text.erase(static_cast<size_t>(position - 1), static_cast<size_t>(count));
  // Unsigned, because characters from 128 up would be negative in a signed char and fail the test
  // for 32.
  const auto ch = static_cast<unsigned char>(key);
  if (ch == 10 || ch == 13 || ch >= 32) {
    text.insert(static_cast<size_t>(position - 1), 1, key);
    ++position;
  } else if (deleted) {
    // A removed range is the whole step of a delete or backspace key.
  } else if (key == kMaskKeyDelete) {
    const int length = static_cast<int>(text.size());
    if (position <= length) {
      // A CR takes its LF along; a lone CR leaves the next character alone.
      const bool pair = text[position - 1] == '\r' && position < length && text[position] == '\n';
      text.erase(static_cast<size_t>(position - 1), pair ? 2 : 1);
    }
  } else if (key == kMaskKeyBackspace) {
    if (position > 1) {
      // The position now names the character to remove: in "a\r\nb" it goes from 4 to 3 for the
      // LF, then to 2 for the CR.
      --position;
      const bool pair = text[position - 1] == '\n' && position > 1 && text[position - 2] == '\r';
      text.erase(static_cast<size_t>(position - 1), 1);
      if (pair) {
        --position;
        text.erase(static_cast<size_t>(position - 1), 1);
      }
    }
  }
  return true;
}

}  // namespace kx
