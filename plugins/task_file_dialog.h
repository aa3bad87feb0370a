#pragma once
// The program's file dialog asking for a task file of the import or the export: opening (the file must
// exist) or saving (an existing file is asked about, the folder of the task's own file first).
#include <string>
#include <string_view>

#include "controls/file_open_dialog.h"
#include "foundation/file_services.h"

namespace kx {

// True with the chosen path. currentFile: the task's own file (empty for a new task).
inline bool ChooseTaskFile(bool save, std::string_view title, std::string_view filter, std::string_view extension,
                           std::string_view currentFile, std::string& path) {
  TFileDialogOptions options;
  options.Title = std::string(title);
  options.Filter = std::string(filter);
  options.DefaultExt = std::string(extension);
  if (save) {
    options.Save = true;
    options.OverwritePrompt = true;
    const std::string folder = ExtractFilePath(std::string(currentFile));
    if (!folder.empty()) options.InitialFolder = folder;
  } else {
    options.FileMustExist = true;
  }
  return ExecuteFileDialog(options, path);
}

}  // namespace kx
