#pragma once
// The file system of scripts: one small interface (TVFSCustom) over three kinds of store.
//
// A root path names a root and a path inside it: "local:\main.kxl", "file:\C\temp\a.txt". TVFSRoot
// dispatches by the root name (the text before the first ":", compared case-sensitively) to the file
// systems registered under it. TVFSLocal keeps a whole tree in one numbered-field record, so an owner
// can store its scripts with its other properties. TVFSFile is the disk under an optional base folder.
//
// Drives on this platform: without a base folder, the first piece of a path is a drive letter
// ("\C\temp"), and each letter is mapped to a folder by the setting [script] VfsDrives (doc/
// script_vfs.md; default "C=/", the whole file system). The "file" root so reaches the whole disk by
// design: scripts are application metadata and reading and writing files is their job.
//
// File content travels as a cell: a disk file is read into a text cell (type 8) one byte longer than the
// file, ending in a zero, and a text cell written to disk loses that last byte; other cells are written
// whole. Every operation raises on failure; none is locked (one thread uses a file system at a time).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "platform/codepage.h"
#include "platform/kx_object.h"

namespace kx {

inline constexpr std::string_view kVfsBadPathText = "Ошибка в имени пути"_cp;
inline constexpr std::string_view kVfsNoPathText = "Путь не существует"_cp;
inline constexpr std::string_view kVfsFileNotFoundText = "Файл с именем \"%s\" не найден"_cp;
inline constexpr std::string_view kVfsFolderExistsText = "Папка с именем \"%s\" уже существует"_cp;
inline constexpr std::string_view kVfsUnknownRootText = "Неизвестный корень файловой системы \"%s\""_cp;
inline constexpr std::string_view kVfsUnknownDriveText = "Диск \"%s\" не сопоставлен ни одной папке"_cp;
inline constexpr std::string_view kVfsNotOnDriveText = "Путь \"%s\" не лежит ни на одном диске"_cp;
inline constexpr std::string_view kVfsBadRecordText = "Повреждена запись дерева файлов: %s"_cp;

class TVFSCustom : public TObject {
  KX_CLASS(TVFSCustom, TObject)

 public:
  // Appends the names of the folder's entries to the list.
  virtual void List(std::string_view path, std::vector<std::string>& names) = 0;
  virtual bool IsFolder(std::string_view path) = 0;
  virtual void CreateFolder(std::string_view path) = 0;
  virtual void Delete(std::string_view path) = 0;
  // True when the path names an existing entry (a file, for the disk).
  virtual bool Exists(std::string_view path) = 0;
  // The file's content becomes the cell's payload (the cell stays the caller's).
  virtual void WriteFile(std::string_view path, const TCell* cell) = 0;
  // A new cell with the file's content; the caller owns it.
  virtual PCell ReadFile(std::string_view path) = 0;
};

// Root names to file systems (not owned: the owner of the root frees them).
class TVFSRoot : public TVFSCustom {
  KX_CLASS(TVFSRoot, TVFSCustom)

 public:
  // Registers or replaces a root.
  void AddRoot(std::string_view name, TVFSCustom* fileSystem);
  // No path: one line per root, "name:", in name order. Otherwise passed on.
  void List(std::string_view path, std::vector<std::string>& names) override;
  // True for no path or nothing after ":"; otherwise passed on.
  bool IsFolder(std::string_view path) override;
  void CreateFolder(std::string_view path) override;
  void Delete(std::string_view path) override;
  bool Exists(std::string_view path) override;
  void WriteFile(std::string_view path, const TCell* cell) override;
  PCell ReadFile(std::string_view path) override;

 private:
  // The root's file system and the rest of the path: a path without ":" raises kVfsBadPathText, an
  // unregistered root kVfsUnknownRootText.
  TVFSCustom* Resolve(std::string_view path, std::string_view& rest) const;
  std::map<std::string, TVFSCustom*, std::less<>> roots_;  // byte order: case-sensitive
};

// The tree in one record: a level's fields 1..n are its entries in creation order; an entry's field 1 is
// its name, field 2 a file's content, field 3 a folder's own level. Names are compared without regard
// to the case of Windows-1251 letters. A missing folder on the way raises kVfsNoPathText (Exists answers
// false); the record is untouched by every operation that fails.
class TVFSLocal : public TVFSCustom {
  KX_CLASS(TVFSLocal, TVFSCustom)

 public:
  TVFSLocal();
  // Lists the folder the whole path names ("" or "\\" the top level).
  void List(std::string_view path, std::vector<std::string>& names) override;
  bool IsFolder(std::string_view path) override;
  void CreateFolder(std::string_view path) override;
  void Delete(std::string_view path) override;
  bool Exists(std::string_view path) override;
  // Rewrites the entry in its place, or appends a new one.
  void WriteFile(std::string_view path, const TCell* cell) override;
  // A copy of the content; no cell for a folder.
  PCell ReadFile(std::string_view path) override;

  // A compact copy of the tree's record (the caller owns it).
  PCell GetRecord() const;
  // Replaces the tree by a copy of the record (no cell: an empty tree). A block that is not a whole
  // container, or a tree not of the shape above, raises kVfsBadRecordText and keeps the tree.
  void SetRecord(const TCell* record);

 private:
  // The route of the folder level named by the path's folder part, and the path's last name; false
  // when a folder on the way is missing.
  // Each of these moves the record's cursor for its lookups and puts it back.
  bool Navigate(std::string_view path, std::vector<uint32_t>& level, std::string& name);
  void NavigateOrRaise(std::string_view path, std::vector<uint32_t>& level, std::string& name);
  // The 1-based entry of the level with the name; 0 when none.
  uint32_t FindEntry(const std::vector<uint32_t>& level, std::string_view name);
  uint32_t EntryOrRaise(const std::vector<uint32_t>& level, std::string_view name);
  uint32_t EntryCount(const std::vector<uint32_t>& level);
  // The route of the entry the path names: a missing folder raises kVfsNoPathText, a missing entry
  // kVfsFileNotFoundText.
  std::vector<uint32_t> ExistingEntry(std::string_view path);
  TObjMaker maker_;
};

// Drive letters of the "file" root: each upper-case letter with the folder it stands for.
struct TVfsDrive {
  char Letter;
  std::string Folder;
};
using TVfsDrives = std::vector<TVfsDrive>;
// "C=/;D=/mnt/data": pairs separated by ";", letter "=" folder; blanks around pieces are dropped,
// pieces that are not a letter and a folder are skipped, a letter given twice keeps its first folder.
TVfsDrives ParseVfsDrives(std::string_view text);
// The setting [script] VfsDrives, default "C=/".
TVfsDrives ConfiguredVfsDrives();

inline constexpr std::string_view kNotRegularFileText = "Файл \"%s\" не является обычным файлом"_cp;

class TVFSFile : public TVFSCustom {
  KX_CLASS(TVFSFile, TVFSCustom)

 public:
  // An empty base folder reaches the whole disk through the drives.
  explicit TVFSFile(std::string_view baseFolder = {}, TVfsDrives drives = ConfiguredVfsDrives());
  // Every entry of the folder; without base folder and path, the drive letters.
  void List(std::string_view path, std::vector<std::string>& names) override;
  bool IsFolder(std::string_view path) override;
  // Creates one folder; a failure is left unreported.
  void CreateFolder(std::string_view path) override;
  // The file or the whole folder tree.
  void Delete(std::string_view path) override;
  // True when a file exists at the path.
  bool Exists(std::string_view path) override;
  void WriteFile(std::string_view path, const TCell* cell) override;
  // A regular file only: a FIFO, a device or a folder raises kNotRegularFileText at once.
  PCell ReadFile(std::string_view path) override;

  // The disk path of a path of this file system: joined to the base folder, or through the drive
  // letter; an unmapped letter raises kVfsUnknownDriveText.
  std::string MapPath(std::string_view path) const;
  const std::string& BaseFolder() const { return baseFolder_; }

 private:
  std::string baseFolder_;
  TVfsDrives drives_;
};

// "file:\C\data\a.txt" for the disk path "/data/a.txt" (relative paths taken against the working
// folder): the drive whose folder holds the path, then the rest. A path on no drive raises
// kVfsNotOnDriveText.
std::string DiskPathToVfs(std::string_view diskPath, const TVfsDrives& drives = ConfiguredVfsDrives());
// The disk path of a "file:" path: the first "file:\" is removed and the drive letter mapped.
std::string VfsPathToDisk(std::string_view vfsPath, const TVfsDrives& drives = ConfiguredVfsDrives());
// True when the path is a folder and listing it gives at least one name.
bool FolderHasEntries(TVFSCustom& fileSystem, std::string_view path);

// The three roots the owners of scripts build: "local" (their own tree), "file" (the whole disk) and
// "work" (the working folder), with the root that dispatches to them.
class TScriptFileStore {
 public:
  TScriptFileStore();
  TVFSRoot& Root() { return root_; }
  TVFSLocal& Local() { return local_; }

 private:
  TVFSLocal local_;
  TVFSFile file_;
  TVFSFile work_;
  TVFSRoot root_;
};

}  // namespace kx
