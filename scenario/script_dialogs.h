#pragma once
// What the script units of the client half reach through the interfaces of the script library: the
// dialogs of the DIALOGS unit (script/dialogs_unit.h) backed by the control library, and the unit
// factories that put DS and DIALOGS into the full script context (scenario/full_script_context.h).
//
// The dialogs: the information notice (ShowInfoNotice); the yes/no box (ShowQuestion) anchored to the
// control that has the keyboard focus (Application->FocusedControl(); none when no control of the
// program has it); the program's file-open dialog (controls/file_open_dialog.h); and one run of the
// pending window messages (Application->ProcessMessages(); nothing without an application).
// User-interface thread only.
#include <string>
#include <string_view>

#include "script/dialogs_unit.h"

namespace kx {

class TScriptControlDialogs : public IScriptDialogs {
 public:
  void ShowInfoNotice(std::string_view text, std::string_view caption) override;
  bool AskQuestion(std::string_view caption, std::string_view text) override;
  bool ChooseFileToOpen(std::string& diskPath) override;
  void RunPendingMessages() override;
};

// Start-up: registers the factories of DS and DIALOGS and installs the control dialogs (kept for the
// process); the end removes both.
void StartScriptDialogs();
void EndScriptDialogs();

}  // namespace kx
