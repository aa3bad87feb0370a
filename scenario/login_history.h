#pragma once
// The histories the login dialog keeps of what was typed into its server and user-name combo boxes:
// in the configuration store "TLoginDialog", the last text under the combo box's name ("ServerCombo",
// "NameCombo") and the history under the name with "List" appended, one entry a line. Entries that
// differ only in letter case count as one. Only these two combo boxes have histories: the password is
// never stored.
//
// User-interface thread only.
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class TConfigStore;
class TKxComboBox;

inline constexpr std::string_view kLoginDialogStore = "TLoginDialog";
inline constexpr std::string_view kLoginServerCombo = "ServerCombo";
inline constexpr std::string_view kLoginNameCombo = "NameCombo";

// The non-empty lines of a history text (lines end with CR LF, LF or CR).
std::vector<std::string> LoginHistoryEntries(std::string_view text);
// The items, then the current text unless it is empty or an item equals it without regard to case,
// one a line (CR LF).
std::string LoginHistoryText(const std::vector<std::string>& items, std::string_view current);

// Adds every entry of "<name>List" as an item of the combo box, then sets its text to "<name>". A
// missing value leaves the combo as it is; a value that is no text raises the store's error.
void RestoreLoginHistory(TConfigStore& store, std::string_view name, TKxComboBox& combo);
// Writes the combo's items plus its text as "<name>List" and its text as "<name>".
void StoreLoginHistory(TConfigStore& store, std::string_view name, const TKxComboBox& combo);

}  // namespace kx
