/*
 * Connects the script units' dialog interface to the program's own windows, with a start function
 * that installs the unit factories and the shared dialogs object and an end function that takes
 * them out again.
 */
#include "scenario/script_dialogs.h"

#include <memory>

#include "controls/file_open_dialog.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "platform/ui/application.h"
#include "script/ds_unit.h"
#include "script/script_root.h"

namespace kx {

void TScriptControlDialogs::ShowInfoNotice(std::string_view text, std::string_view caption) {
  // The kx:: prefix reaches the free function; without it the name would find this method and call
  // itself without end.
  kx::ShowInfoNotice(text, caption);
}

bool TScriptControlDialogs::AskQuestion(std::string_view caption, std::string_view text) {
  TObject* anchor = platform::Application ? platform::Application->FocusedControl() : nullptr;
  return ShowQuestion(caption, text, anchor);
}

bool TScriptControlDialogs::ChooseFileToOpen(std::string& diskPath) { return ExecuteFileOpenDialog(diskPath); }

void TScriptControlDialogs::RunPendingMessages() {
  if (platform::Application) platform::Application->ProcessMessages();
}

namespace {

TScriptControlDialogs gScriptControlDialogs;

std::unique_ptr<TFuncUnitCustom> MakeDSUnit() { return std::make_unique<TFuncUnitDS>(); }
std::unique_ptr<TFuncUnitCustom> MakeDialogsUnit() { return std::make_unique<TFuncUnitDialogs>(); }

}  // namespace

void StartScriptDialogs() {
  RegisterScriptUnitFactory(kDSUnitName, &MakeDSUnit);
  RegisterScriptUnitFactory(kDialogsUnitName, &MakeDialogsUnit);
  SetScriptDialogs(&gScriptControlDialogs);
}

void EndScriptDialogs() {
  // Dialogs that someone else installed after the start stay in place; the factories below are
  // cleared in either case.
  if (ScriptDialogs() == &gScriptControlDialogs) SetScriptDialogs(nullptr);
  RegisterScriptUnitFactory(kDSUnitName, nullptr);
  RegisterScriptUnitFactory(kDialogsUnitName, nullptr);
}

}  // namespace kx
