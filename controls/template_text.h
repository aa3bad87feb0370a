#pragma once
// Texts shown through an input template: the bridge between a text container and the value templates
// (values/templates.h, values/template_editing.h). The template "*" means no template: values are
// shown as they are and every key edits the plain text. Positions are 1-based; text length + 1 is the
// end.
#include <string>
#include <string_view>

namespace kx {

inline constexpr std::string_view kNoTemplate = "*";

// The value as the template shows it. A template failure raises its message and leaves `text` as it
// was.
void ValueToTemplateText(std::string_view value, std::string_view templateText, std::string& text);
// The plain value read back from a shown text. A template failure raises its message ("Не удалось
// перевести шаблона в строку", ...) and leaves `value` as it was.
void TemplateTextToValue(std::string_view text, std::string_view templateText, std::string& value);
// Whether the caret may stand at the position.
bool IsTemplatePosEditable(std::string_view templateText, std::string_view text, int position);
// One editing step at the position: `count` characters removed there, then the key applied (a
// character, 8 backspace, 2 forward delete). Without a template a CR LF pair goes as one under
// backspace and delete, and characters 10, 13 and 32..255 are inserted. Answers what the template's
// step answers; always true without a template.
bool EditTemplateText(std::string_view templateText, std::string& text, char key, int count, int& position);

}  // namespace kx
