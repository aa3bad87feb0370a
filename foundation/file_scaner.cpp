/*
 * Walks a folder tree depth first and gathers the paths that match the masks. Paths are built from
 * RootFolder as given, so a relative root yields relative results.
 */
#include "foundation/file_scaner.h"

#include "foundation/file_services.h"
#include "platform/dir.h"
#include "platform/file_io.h"

namespace kx {

void TKxFileScaner::Scan() {
  result_ = std::make_unique<TStringVector>();
  if (FileMask.empty()) FileMask = "*.*";
  if (FolderMask.empty()) FolderMask = "*.*";
  if (DirectoryExists(RootFolder)) ScanFolder(RootFolder);
}

void TKxFileScaner::ScanFolder(const std::string& folder) {
  std::vector<platform::DirEntry> entries;
  if (!platform::ListFolder(platform::ToOsPath(ExpandFromStartDir(folder)), entries)) return;
  if (CollectFiles)
    for (const auto& e : entries)
      if (!e.isFolder && platform::MatchFileMask(e.name, FileMask)) result_->push_back(JoinPath(folder, e.name));
  for (const auto& e : entries) {
    // A folder whose name fails the mask is neither listed nor entered, even when files below it
    // would match.
    if (!e.isFolder || !platform::MatchFileMask(e.name, FolderMask)) continue;
    const std::string path = JoinPath(folder, e.name);
    if (CollectFolders) result_->push_back(path);
    // Linked folders may be listed but are not entered, so a link back to a parent cannot cause
    // endless recursion.
    if (IncludeSubfolders && !e.isLink) ScanFolder(path);
  }
}

}  // namespace kx
