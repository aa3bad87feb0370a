#pragma once
// The two texts that describe a registrar's state for people, read from its driver control: the mode line
// ("2-<mode>; 0-<submode>", from what the control holds, nothing asked) and the full status report of 50
// lines, each ended by CR LF, which first asks the registrar for a fresh status (empty when it does not
// answer). Flag texts come from two tables: the registrar's 16 flags and the fiscal memory's 8, each
// bit a boolean property of the control with a label and a text for false and for true.
// Texts are Windows-1251. A failure of the control itself (an unknown property) raises from the control.
#include <string>

namespace kx {

namespace platform {
class IRegistrarControl;
}

// The line text of a registrar flag bit (0..15) or a fiscal memory flag bit (0..7): the label and the
// text for the property's value; "Неправильный номер бита" for a bit outside the table.
std::string FRFlagText(int bit, platform::IRegistrarControl& control);
std::string FPFlagText(int bit, platform::IRegistrarControl& control);
// "<есть>" for true, "<нет>" for false.
std::string PresenceText(bool present);
std::string GetModeLine(platform::IRegistrarControl& control);
std::string GetStatusText(platform::IRegistrarControl& control);

}  // namespace kx
