/*
 * Packs a key and its modifiers into one 16-bit shortcut, unpacks it, and converts it to and from
 * display text. Both text directions take their names from KeyName, so a key named there can be
 * written and parsed alike. Nothing here keeps state between calls.
 */
#include "platform/ui/messages.h"

#include <cctype>

namespace kx::platform {
namespace {

struct TKeyName {
  uint16_t key;
  const char* name;
};
constexpr TKeyName kKeyNames[] = {
    {VK_BACK, "BkSp"},  {VK_TAB, "Tab"},     {VK_RETURN, "Enter"}, {VK_ESCAPE, "Esc"},
    {VK_SPACE, "Space"}, {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"},    {VK_END, "End"},
    {VK_HOME, "Home"},  {VK_LEFT, "Left"},   {VK_UP, "Up"},        {VK_RIGHT, "Right"},
    {VK_DOWN, "Down"},  {VK_INSERT, "Ins"},  {VK_DELETE, "Del"},   {VK_ADD, "Num +"},
    {VK_SUBTRACT, "Num -"}, {VK_MULTIPLY, "Num *"}, {VK_DIVIDE, "Num /"}};

std::string KeyName(uint16_t key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, char(key));
  if (key >= VK_F1 && key <= VK_F24) return "F" + std::to_string(key - VK_F1 + 1);
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) return "Num " + std::to_string(key - VK_NUMPAD0);
  for (const auto& k : kKeyNames)
    if (k.key == key) return k.name;
  // An empty name marks a key without text; both text conversions test for it.
  return {};
}

std::string LowerKeyName(std::string s) {
  // std::tolower is undefined for negative values, hence the cast through unsigned char.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TShortCut ShortCut(uint16_t key, TShiftState shift) {
  // The top three bits hold the modifiers, so a key code reaching into them is refused.
  if (key & 0xE000) return scNone;
  TShortCut sc = key;
  if (shift & ssShift) sc |= scShift;
  if (shift & ssCtrl) sc |= scCtrl;
  if (shift & ssAlt) sc |= scAlt;
  return sc;
}

void ShortCutToKey(TShortCut sc, uint16_t& key, TShiftState& shift) {
  key = sc & 0x1FFF;
  shift = 0;
  if (sc & scShift) shift |= ssShift;
  if (sc & scCtrl) shift |= ssCtrl;
  if (sc & scAlt) shift |= ssAlt;
}

std::string ShortCutToText(TShortCut sc) {
  if (sc == scNone) return {};
  std::string name = KeyName(sc & 0x1FFF);
  // Without a key name the modifiers are dropped too, so a bare "Ctrl+" is not returned.
  if (name.empty()) return {};
  std::string out;
  if (sc & scShift) out += "Shift+";
  if (sc & scCtrl) out += "Ctrl+";
  if (sc & scAlt) out += "Alt+";
  return out + name;
}

TShortCut TextToShortCut(const std::string& text) {
  std::string rest = text;
  TShortCut mods = 0;
  // Prefixes may come in any order or repeat. Lowering keeps the length, so the erased counts fit
  // `rest`.
  for (;;) {
    const std::string low = LowerKeyName(rest);
    if (low.rfind("shift+", 0) == 0) { mods |= scShift; rest.erase(0, 6); }
    else if (low.rfind("ctrl+", 0) == 0) { mods |= scCtrl; rest.erase(0, 5); }
    else if (low.rfind("alt+", 0) == 0) { mods |= scAlt; rest.erase(0, 4); }
    else break;
  }
  if (rest.empty()) return scNone;
  const std::string low = LowerKeyName(rest);
  // Searches by name: "ctrl+s" leaves "s", matches key 0x53 and gives 0x4053.
  for (uint32_t key = 1; key < 0x100; ++key) {
    const std::string n = KeyName(static_cast<uint16_t>(key));
    if (!n.empty() && LowerKeyName(n) == low) return static_cast<TShortCut>(key | mods);
  }
  return scNone;
}

}  // namespace kx::platform
