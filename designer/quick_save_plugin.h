#pragma once
// TQuickSavePlugin: the designer's command "Быстрое сохранение" (Ctrl+S, group "Системные", image
// "filesave"). It asks for a name ("Сохранение сценария", the last name offered, kept in the
// configuration store "TQuickSavePlugin", key "Name"), has the session save its forms and settings, and
// copies the local metadata, the scenario store and the registry store into "QuickSave/<name>" under the
// working folder, their paths relative to the working folder kept. Each of " * / : < > ? \ | in the name
// becomes "_". An existing save of that name is replaced only after "Перезапись" is answered Yes.
//
// A name that would make the save folder "QuickSave" itself or a folder above it (empty, or only dots and
// blanks) is refused before anything is touched. A source file that is missing is skipped; one that exists
// but cannot be copied is named in a notice, so the designer does not believe the save complete.
//
// The action is a main-window action; at the start of a session a designer (user kind 2) gets it on the
// main toolbar, enabled; any other user has it disabled. User-interface thread only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "scenario/client_application.h"

namespace kx {

class TKxAction;

inline constexpr std::string_view kQuickSaveCaption = "Быстрое сохранение"_cp;
inline constexpr std::string_view kQuickSaveImage = "filesave";
inline constexpr std::string_view kQuickSaveDialogCaption = "Сохранение сценария"_cp;
inline constexpr std::string_view kQuickSaveStore = "TQuickSavePlugin";
inline constexpr std::string_view kQuickSaveNameKey = "Name";
inline constexpr std::string_view kQuickSaveFolder = "QuickSave";
inline constexpr std::string_view kQuickSaveOverwriteCaption = "Перезапись"_cp;
inline constexpr std::string_view kQuickSaveOverwriteText = "Запись \"%s\" существует.\rПерезаписать ?"_cp;
inline constexpr std::string_view kQuickSaveBadName =
    "Недопустимое имя сохранения \"%s\": нужно имя, отличное от пустого и не состоящее из одних точек и пробелов"_cp;
inline constexpr std::string_view kQuickSaveNotCopied = "Не удалось скопировать файлы: %s"_cp;

// The save folder's own name for an entered name: each forbidden character becomes "_".
std::string QuickSaveFolderName(std::string_view name);
// False for a folder name that is empty or made only of dots and blanks.
bool IsUsableQuickSaveName(std::string_view folderName);

class TQuickSavePlugin : public TCoreClientPlugin {
  KX_CLASS(TQuickSavePlugin, TCoreClientPlugin)

 public:
  explicit TQuickSavePlugin(platform::TComponent* owner);

  // The action goes into the main window's action list.
  void AfterConstruction() override;
  void SessionStarted() override;
  void SessionStopped() override;

  // The command: asks for the name (the stored one offered) and saves under it; nothing without a
  // designer's session or when the name is not given.
  void Execute();
  // Saves under the name: refuses an unusable one, stores it as the last name, fires the session's save,
  // asks before replacing an earlier save and copies the files. True when the files were copied (some
  // may be named in the notice). Folder creation and deletion failures raise EInOutError.
  bool SaveAs(std::string_view name);

  // The last name stored; empty when none (or not a string).
  static std::string StoredName();
  // The files copied, as paths (Windows-1251) of the working folder.
  static std::vector<std::string> SourceFiles();

  TKxAction* SaveAction() const { return action_; }

  // The name asked for (caption, offered text, result): true when confirmed. An input dialog by default.
  std::function<bool(std::string_view, std::string_view, std::string&)> AskName;
  // The overwrite question (caption, text): true for Yes. A yes/no message box by default.
  std::function<bool(std::string_view, std::string_view)> AskOverwrite;
  // A message to the designer (text): an error notice by default.
  std::function<void(std::string_view)> Notify;

 private:
  TKxAction* action_ = nullptr;
};

}  // namespace kx
