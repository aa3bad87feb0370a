#pragma once
// TKxFileScaner collects the files and/or folders below a root folder. Its Scan fills a new result
// list each time; Run (of TCustomScaner) shows the scan as the long job "Сканирование" while it runs.
// Used by one thread at a time.
#include <memory>
#include <string>

#include "foundation/job_manager.h"
#include "foundation/string_tools.h"

namespace kx {

class TKxFileScaner : public TCustomScaner {
 public:
  std::string RootFolder;
  std::string FileMask = "*.*";    // the platform's listing mask ("*.*" matches every name)
  std::string FolderMask = "*.*";
  bool CollectFiles = true;
  bool CollectFolders = false;
  bool IncludeSubfolders = false;

  // A new result list with the full paths of the files (when collected) of each folder, then of its
  // sub-folders (when collected), descending into them when IncludeSubfolders is on.
  void Scan() override;

  const TStringVector& Result() const { return *result_; }

 private:
  void ScanFolder(const std::string& folder);

  std::unique_ptr<TStringVector> result_ = std::make_unique<TStringVector>();
};

}  // namespace kx
