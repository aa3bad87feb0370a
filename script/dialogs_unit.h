#pragma once
// The DIALOGS unit: a script that runs inside a form talks to the user.
//
//   HINTINFO(TEXT, CAPTION)     the popup information notice; answers nil
//   OPENFILETEXT(CAPTION)       the file-open dialog; the chosen file's lines, each followed by CR LF, as
//                               stored; "" when cancelled
//   OPENFILE(CAPTION)           the file-open dialog; the chosen path as "file:\<drive>\..." of the script
//                               file system (DiskPathToVfs with [script] VfsDrives); "" when cancelled
//   DLGQUESTION(TEXT, CAPTION)  the modal yes/no box (an empty caption shows "Вопрос"); true only for "Да"
//   APPMSGS                     runs the window messages pending at that moment once; answers nil
//
// The dialogs' own CAPTION is never evaluated by OPENFILE and OPENFILETEXT: the dialog shows its own title.
// The script library sits below the user interface, so the unit reaches it through IScriptDialogs, which
// the program's start-up installs (tests install answering ones). Without one the functions raise (a
// server without a user has no dialogs; the script sees "Внутренняя ошибка скрипта").
#include <string>
#include <string_view>

#include "script_runtime/script_functions.h"

namespace kx {

inline constexpr std::string_view kDialogsUnitName = "DIALOGS";
inline constexpr std::string_view kQuestionCaption = "Вопрос"_cp;
inline constexpr std::string_view kNoScriptDialogsText = "Диалоги с пользователем недоступны"_cp;

// What the DIALOGS unit needs of the user interface. User-interface thread only.
class IScriptDialogs {
 public:
  virtual ~IScriptDialogs() = default;
  virtual void ShowInfoNotice(std::string_view text, std::string_view caption) = 0;
  // The modal yes/no box near the control that has the focus; true only when answered Yes.
  virtual bool AskQuestion(std::string_view caption, std::string_view text) = 0;
  // The program's file-open dialog; true with the chosen disk path (Windows-1251), false when cancelled.
  virtual bool ChooseFileToOpen(std::string& diskPath) = 0;
  // Runs the window messages pending now, once.
  virtual void RunPendingMessages() = 0;
};

// The installed dialogs, or none.
IScriptDialogs* ScriptDialogs();
// Installs the dialogs (not owned; none removes them); answers the ones installed before.
IScriptDialogs* SetScriptDialogs(IScriptDialogs* dialogs);

class TFuncUnitDialogs : public TFuncUnitCustom {
  KX_CLASS(TFuncUnitDialogs, TFuncUnitCustom)

 public:
  TFuncUnitDialogs() : TFuncUnitCustom(kDialogsUnitName) {}

 protected:
  void RegisterFunctions(TContext* context) override;
};

}  // namespace kx
