#pragma once
// The synchronisation and group copy windows as the configurations window opens them (its
// ResConfWindows() hooks, filled by RegisterFormSyncWindows at the designer's start): each without a
// modal loop, in the application's dialog host. The synchronisation shows a form through OpenForm; the
// group copy records the forms that the running client session opens.
//
// User-interface thread only.
#include <string_view>

namespace kx {

class TFormSelectionDialog;
class TFormSyncDialog;

TFormSyncDialog* OpenFormSync(std::string_view sourceGUID, std::string_view destGUID);
TFormSelectionDialog* OpenFormGroupCopy();
void RegisterFormSyncWindows();

}  // namespace kx
