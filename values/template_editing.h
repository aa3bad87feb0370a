#pragma once
// Editing a templated text key by key. An edit control that shows a value through a template passes
// each key here; the engine changes the text and moves the caret so that the text keeps fitting the
// template's body. Keys are characters; Backspace comes as character 8 and Delete as character 2.
// Carets are 1-based positions in the whole text (prefix and suffix included): the key acts before
// the character the caret names; text length + 1 is the end.
//
// Both entry points hold the template engine's lock (values/templates.h) for their whole run and may
// be called from any thread.
#include <string>
#include <string_view>

#include "values/templates.h"

namespace kx {

inline constexpr char kMaskKeyBackspace = 8;
inline constexpr char kMaskKeyDelete = 2;

// Applies one key (with the selection of `selLength` characters starting at the caret) to the text.
// Answers true when a number template's text was changed; string and date templates always answer
// false (their text and caret still change). A caret inside the prefix with a selection that does
// not reach past it, or a caret beyond the end, leaves everything as it was and answers false.
// A broken template raises its syntax error with the text and caret unchanged.
bool KeyInMask(std::string_view templateText, std::string& text, char key, int selLength, int& caret);

// Whether the caret may stand at the position: within the text between prefix and suffix, and in a
// date template only at a position where a key can go.
bool IsMaskCaretValid(std::string_view templateText, std::string_view text, int caret);

}  // namespace kx
