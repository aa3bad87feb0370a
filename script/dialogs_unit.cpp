/*
 * Gives scripts their window functions by handing each call to the one installed IScriptDialogs.
 * The installed object sits in a process-wide atomic pointer, which SetScriptDialogs fills and
 * each Execute reads through InstalledDialogs, so the installation has to come before the first
 * script call. Results go back as new string or logic values, or nil where a function has nothing
 * to answer.
 */
#include "script/dialogs_unit.h"

#include <atomic>

#include "foundation/streams.h"
#include "foundation/simple_string_list.h"
#include "script/script_kinds.h"
#include "script/virtual_fs.h"

namespace kx {

namespace {

// The pointer owns nothing: whoever installed the dialogs must take them out here before
// destroying them.
std::atomic<IScriptDialogs*> gScriptDialogs{nullptr};

// Loads the pointer once, so the null test and the returned reference concern the same object even
// if SetScriptDialogs runs in between.
IScriptDialogs& InstalledDialogs() {
  IScriptDialogs* dialogs = gScriptDialogs.load();
  if (dialogs == nullptr) RaiseKxError(kNoScriptDialogsText);
  return *dialogs;
}

TValue* NewStringValue(std::string text) { return new TValueAtom(std::make_unique<TAtomString>(std::move(text))); }

class TFD_HintInfo : public TFunctionDecl {
  KX_CLASS(TFD_HintInfo, TFunctionDecl)

 public:
  TFD_HintInfo() {
    Declare("HINTINFO", "Вывод информационного всплывающего сообщения TEXT с заголовком CAPTION."_cp,
            {"TEXT", "CAPTION"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    // Fetched before the parameters, so without dialogs the call fails before CAPTION or TEXT is
    // evaluated.
    IScriptDialogs& dialogs = InstalledDialogs();
    const std::string caption = GetParamStr(params, context, "CAPTION");
    const std::string text = GetParamStr(params, context, "TEXT");
    dialogs.ShowInfoNotice(text, caption);
    return nullptr;
  }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
};

// OPENFILETEXT and OPENFILE: the dialog with its own title (CAPTION is not evaluated).
class TFD_OpenFileText : public TFunctionDecl {
  KX_CLASS(TFD_OpenFileText, TFunctionDecl)

 public:
  TFD_OpenFileText() {
    Declare("OPENFILETEXT", "Открыть текст из файла. CAPTION - заголовок диалога."_cp, {"CAPTION"});
  }
  TValue* Execute(TContext*, TParams*) override {
    std::string path;
    // A cancelled dialog is no error; the script gets an empty string.
    if (!InstalledDialogs().ChooseFileToOpen(path)) return NewStringValue({});
    TMemoryStream file;
    file.LoadFromFile(path);  // file errors pass unchanged
    // The text is built while the stream still exists, because View() only refers to its memory.
    return NewStringValue(CrLfLinesText(file.View()));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetStringPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
};

class TFD_OpenFile : public TFunctionDecl {
  KX_CLASS(TFD_OpenFile, TFunctionDecl)

 public:
  TFD_OpenFile() {
    Declare("OPENFILE", "Открыть файл. CAPTION - заголовок диалога. Результат - путь к файлу."_cp, {"CAPTION"});
  }
  TValue* Execute(TContext*, TParams*) override {
    std::string path;
    if (!InstalledDialogs().ChooseFileToOpen(path)) return NewStringValue({});
    // The script gets the virtual form of the path, which OPEN in external_db_unit.cpp maps back
    // with VfsPathToDisk.
    return NewStringValue(DiskPathToVfs(path));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetStringPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
};

class TFD_DlgQuestion : public TFunctionDecl {
  KX_CLASS(TFD_DlgQuestion, TFunctionDecl)

 public:
  TFD_DlgQuestion() {
    Declare("DLGQUESTION",
            "Диалог-вопрос с заголовком CAPTION и текстом вопроса TEXT. Возвращает TRUE если пользователь нажал "
            "кнопку \"Да\""_cp,
            {"TEXT", "CAPTION"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    IScriptDialogs& dialogs = InstalledDialogs();
    std::string caption = GetParamStr(params, context, "CAPTION");
    if (caption.empty()) caption = kQuestionCaption;
    const std::string text = GetParamStr(params, context, "TEXT");
    // AskQuestion takes the caption first, while ShowInfoNotice takes the text first; both are
    // string views, so the compiler does not notice a swap.
    return new TValueAtom(std::make_unique<TAtomLogic>(dialogs.AskQuestion(caption, text)));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetLogicPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
};

class TFD_APPMSGS : public TFunctionDecl {
  KX_CLASS(TFD_APPMSGS, TFunctionDecl)

 public:
  TFD_APPMSGS() { Declare("APPMSGS", "Application.ProcessMessages", {}); }
  TValue* Execute(TContext*, TParams*) override {
    // Handlers of the pending messages run inside this call, before the script goes on.
    InstalledDialogs().RunPendingMessages();
    return nullptr;
  }
};

}  // namespace

IScriptDialogs* ScriptDialogs() { return gScriptDialogs.load(); }

// Reads and replaces in one atomic step, so a temporary installer can put back exactly what it
// replaced.
IScriptDialogs* SetScriptDialogs(IScriptDialogs* dialogs) { return gScriptDialogs.exchange(dialogs); }

void TFuncUnitDialogs::RegisterFunctions(TContext* context) {
  RegisterFunctionsOf<TFD_HintInfo, TFD_OpenFileText, TFD_OpenFile, TFD_DlgQuestion, TFD_APPMSGS>(context);
}

}  // namespace kx
