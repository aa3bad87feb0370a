/*
 * Turns a combo box's entries into one stored text and back. Storing joins the items and the
 * current text; restoring splits the list into lines and adds each as an item, so a text typed in
 * one run is a list item in the next.
 */
#include "scenario/login_history.h"

#include "controls/combo_box.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/string_tools.h"

namespace kx {

namespace {

std::string LoginHistoryListKey(std::string_view name) { return std::string(name) + "List"; }

// The text under the key, or none when the store has no such value.
bool ReadLoginHistoryValue(TConfigStore& store, std::string_view key, std::string& text) {
  const TCell* cell = store.ReadValue(key);
  if (cell == nullptr) return false;
  text = ReadStrCell(cell);
  return true;
}

}  // namespace

std::vector<std::string> LoginHistoryEntries(std::string_view text) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) entries.emplace_back(text.substr(start, end - start));
    // CR LF is stepped over as one line end. For "a\r\n\r\nb" the starts are 0, 3 and 5: "a" is
    // kept, the empty line at 3 is skipped, "b" is kept, and start 7 ends the loop.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return entries;
}

std::string LoginHistoryText(const std::vector<std::string>& items, std::string_view current) {
  std::string text;
  // An empty current text counts as known from the start, so no blank line is appended for it.
  bool known = current.empty();
  for (const std::string& item : items) {
    text += item;
    text += "\r\n";
    // Item "Alpha" with current text "ALPHA" gives just "Alpha\r\n": the spelling already listed
    // stays.
    if (!known && SameText(item, current)) known = true;
  }
  if (!known) {
    text += current;
    text += "\r\n";
  }
  return text;
}

void RestoreLoginHistory(TConfigStore& store, std::string_view name, TKxComboBox& combo) {
  std::string text;
  if (ReadLoginHistoryValue(store, LoginHistoryListKey(name), text))
    for (const std::string& entry : LoginHistoryEntries(text)) combo.AddItem(entry, "", 0);
  if (ReadLoginHistoryValue(store, name, text)) combo.SetTextSilently(text);
}

void StoreLoginHistory(TConfigStore& store, std::string_view name, const TKxComboBox& combo) {
  const std::string current = combo.GetText();
  store.WriteValue(LoginHistoryListKey(name), MakeStrCell(LoginHistoryText(combo.GetStrings(), current)));
  store.WriteValue(name, MakeStrCell(current));
}

}  // namespace kx
