#include "designer/quick_save_plugin.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "controls/kx_action.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "designer/scenario_control.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/global_settings.h"
#include "platform/file_io.h"
#include "platform/ui/actions.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {
namespace {

TClientSession* QuickSaveSessionOf(TClientApplication* app) {
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

// The path of a file relative to the working folder; a file outside it keeps its parent folder's name
// and its own, so that the save still tells where it came from.
std::string RelativeToWorkingFolder(const std::string& path) {
  std::string folder = platform::WorkingFolder();
  for (char& c : folder)
    if (c == '\\') c = '/';
  std::string file = path;
  for (char& c : file)
    if (c == '\\') c = '/';
  if (!folder.empty() && file.size() > folder.size() + 1 && file.compare(0, folder.size(), folder) == 0 &&
      file[folder.size()] == '/')
    return file.substr(folder.size() + 1);
  return IsRelativePath(file) ? file : ExtractFileName(file);
}

}  // namespace

std::string QuickSaveFolderName(std::string_view name) { return ReplaceInvalidFileNameChars(name, '_'); }

bool IsUsableQuickSaveName(std::string_view folderName) {
  for (char c : folderName)
    if (c != '.' && c != ' ' && c != '\t') return true;
  return false;
}

TQuickSavePlugin::TQuickSavePlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kQuickSaveCaption);
  Description = std::string(kQuickSaveCaption);
  Group = std::string(kSystemGroup);
  ImageName = std::string(kQuickSaveImage);
  action_ = TKxAction::CreateWithShortCut(this, kQuickSaveCaption, kQuickSaveImage, platform::ShortCut('S', ssCtrl),
                                          [this](TObject*) { Execute(); });
  action_->SetCategory(std::string(kSystemGroup));
  action_->SetEnabled(false);
  AskName = [this](std::string_view caption, std::string_view offered, std::string& result) {
    return ShowInputDialog(caption, offered, result, action_, 0);
  };
  AskOverwrite = [this](std::string_view caption, std::string_view text) {
    return ShowQuestion(caption, text, action_->InvokingControl());
  };
  Notify = [](std::string_view text) { ShowErrorNotice(text, kQuickSaveCaption); };
}

void TQuickSavePlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (TClientApplication* app = GetClientApplication(); app && app->GetDesktop()) app->AddActions({action_});
}

void TQuickSavePlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientSession* session = QuickSaveSessionOf(GetClientApplication());
  const bool designer = session && session->IsDesignerUser();
  if (designer) session->ToolbarEmulator().AddButton(action_);
  action_->SetEnabled(designer);
}

void TQuickSavePlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  action_->SetEnabled(false);
}

std::string TQuickSavePlugin::StoredName() {
  try {
    TConfigStore store{std::string(kQuickSaveStore)};
    const TCell* cell = store.ReadValue(kQuickSaveNameKey);
    return cell && GetCellType(cell) == CELL_STR ? ReadStrCell(cell) : std::string();
  } catch (const EKxException&) {
    // The last name is only an offer: a value of another kind offers none.
    return std::string();
  }
}

std::vector<std::string> TQuickSavePlugin::SourceFiles() {
  TKxGlobalInfo& info = GetGlobalInfo();
  // The designer's own forms live in "ScenarioDesigner.stg" (a designer session edits those); the users'
  // forms in "Scenario.stg" are kept beside them.
  return {JoinPath(info.MetaPath(), "MetaLocal.xml"), JoinPath(info.ScenarioPath(), "ScenarioDesigner.stg"),
          JoinPath(info.ScenarioPath(), "Scenario.stg"), JoinPath(platform::WorkingFolder(), "kx.kxr")};
}

void TQuickSavePlugin::Execute() {
  TClientSession* session = QuickSaveSessionOf(GetClientApplication());
  // The shortcut reaches a disabled action's handler only through a direct call: check again.
  if (!session || !session->IsDesignerUser()) return;
  std::string name;
  if (!AskName || !AskName(kQuickSaveDialogCaption, StoredName(), name)) return;
  SaveAs(name);
}

bool TQuickSavePlugin::SaveAs(std::string_view name) {
  const std::string folderName = QuickSaveFolderName(name);
  // Such a name would make the save folder "QuickSave" itself or the working folder, which the
  // overwrite would delete with everything in it.
  if (!IsUsableQuickSaveName(folderName)) {
    if (Notify) Notify(Format(kQuickSaveBadName, {std::string(name)}));
    return false;
  }
  {
    TConfigStore store{std::string(kQuickSaveStore)};
    store.WriteValue(kQuickSaveNameKey, MakeStrCell(name));
  }
  if (TClientSession* session = QuickSaveSessionOf(GetClientApplication())) session->SaveSettings();

  const std::string root = JoinPath(platform::WorkingFolder(), kQuickSaveFolder);
  if (!DirectoryExists(root) && !ForceDirectories(root))
    throw EInOutError(Format("Не удалось создать папку %s"_cp, {root}));
  const std::string folder = JoinPath(root, folderName);
  if (DirectoryExists(folder) || FileExists(folder)) {
    if (!AskOverwrite || !AskOverwrite(kQuickSaveOverwriteCaption, Format(kQuickSaveOverwriteText, {folder})))
      return false;
    RemoveFileOrDir(folder);
  }
  if (!ForceDirectories(folder)) throw EInOutError(Format("Не удалось создать папку %s"_cp, {folder}));

  std::vector<std::string> failed;
  for (const std::string& source : SourceFiles()) {
    if (!FileExists(source)) continue;  // a file this installation does not have is skipped
    const std::string relative = RelativeToWorkingFolder(source);
    const std::string target = JoinPath(folder, relative);
    std::error_code ec;
    const std::string targetFolder = ExtractFilePath(target);
    if (!targetFolder.empty() && !DirectoryExists(targetFolder) && !ForceDirectories(targetFolder)) {
      failed.push_back(relative);
      continue;
    }
    std::filesystem::copy_file(platform::ToOsPath(source), platform::ToOsPath(target),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) failed.push_back(relative);
  }
  if (!failed.empty() && Notify) {
    std::string list;
    for (const std::string& f : failed) list += (list.empty() ? "" : ", ") + f;
    Notify(Format(kQuickSaveNotCopied, {list}));
  }
  return true;
}

}  // namespace kx
