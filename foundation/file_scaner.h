#pragma once
// TKxFileScaner collects the files and/or folders below a root folder. Its Scan fills a new result
// list each time. Running it as a long job ("Сканирование") belongs to the scanner base of the job
// manager (TCustomScaner.Run: BeginScan, Scan, EndScan); this class keeps the same operations so that it
// can take that base as soon as the job manager offers it. Used by one thread at a time.
#include <memory>
#include <string>

#include "foundation/string_tools.h"

namespace kx {

class TKxFileScaner {
 public:
  virtual ~TKxFileScaner() = default;

  std::string RootFolder;
  std::string FileMask = "*.*";    // the platform's listing mask ("*.*" matches every name)
  std::string FolderMask = "*.*";
  bool CollectFiles = true;
  bool CollectFolders = false;
  bool IncludeSubfolders = false;

  // Sets the scanning flag; true.
  virtual bool BeginScan();
  virtual void EndScan();
  // A new result list with the full paths of the files (when collected) of each folder, then of its
  // sub-folders (when collected), descending into them when IncludeSubfolders is on.
  virtual void Scan();

  const TStringVector& Result() const { return *result_; }
  bool Scanning() const { return scanning_; }

 private:
  void ScanFolder(const std::string& folder);

  std::unique_ptr<TStringVector> result_ = std::make_unique<TStringVector>();
  bool scanning_ = false;
};

}  // namespace kx
