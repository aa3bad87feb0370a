#pragma once
// What the user sees of the lower layers' reports: the program's own choices. The stores and the object
// model never show anything; they raise, or hand a warning to a handler the program installs.
#include <exception>
#include <string>

namespace kx {

// An error in a message box: its text, an error icon, one OK button. The silent abort (EAbort) shows
// nothing.
void ShowErrorBox(const std::exception& e);
// The warning a metadata read gives after passing over damage, in a message box with a warning icon
// (the handler the program installs with TScopedLoadWarningHandler, objmodel/decl_keeper.h).
void ShowLoadWarningBox(const std::string& text);

}  // namespace kx
