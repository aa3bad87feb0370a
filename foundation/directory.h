#pragma once
// A listing of one folder and its statistics. Entries are listed in the file system's name order
// (case-insensitive) without "." and "..". A TDirectory is used by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class TDirRec {
 public:
  std::string Name;     // without folder
  uint8_t Kind = 0;     // 0 file, 1 folder
  int32_t Attr = 0;     // platform attributes (platform/dir.h)
  int32_t Size = 0;     // low 32 bits of the file size
  int32_t Time = 0;     // packed date and time of the listing
};

struct TFolderStats {
  int32_t FileCount = 0;
  int32_t FolderCount = 0;
  int64_t FilesSize = 0;
  int64_t FoldersSize = 0;  // total of the sizes recorded for the folder entries
};

class TDirectory {
 public:
  TDirectory() = default;
  // Stores the path and lists it.
  explicit TDirectory(std::string_view path);

  const std::string& Path() const { return path_; }
  // Clears the entries and lists the folder again (an unreadable folder gives no entries).
  void Refresh();
  int Count() const { return static_cast<int>(entries_.size()); }
  // 1-based; raises EKxException "List index out of bounds (%d)" outside 1..Count.
  TDirRec& Item(int index);
  int FileCount() const;
  int FolderCount() const;
  // The n-th file (1-based, counting files only); nullptr past the end.
  TDirRec* GetFile(int n);
  // The last folder entry in listing order, nullptr when there is none.
  TDirRec* LastFolder();
  // Removes the entry's file or folder tree (RemoveFileOrDir) and lists the folder again.
  void DeleteEntry(int index);
  // A new listing of path/name; with create, makes the folder (and its parents) first and raises
  // "not ForceDirectories" when that fails.
  std::unique_ptr<TDirectory> SubDirectory(std::string_view name, bool create);
  // Raises "CASE OUT OF RANGE: Rec[i].Kind" for an entry of an unknown kind.
  TFolderStats GetStats() const;
  // Entries as stored, for callers that build listings themselves.
  std::vector<TDirRec>& Entries() { return entries_; }

 private:
  std::string path_;
  std::vector<TDirRec> entries_;
};

TFolderStats GetFolderStats(std::string_view folder);

}  // namespace kx
