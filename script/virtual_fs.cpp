#include "script/virtual_fs.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/config.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/streams.h"
#include "platform/char_tables.h"
#include "platform/dir.h"
#include "platform/file_io.h"
#include "platform/regular_file.h"

namespace kx {

namespace {

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char DriveLetterUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

[[noreturn]] void RaiseNotFound(std::string_view name) {
  RaiseKxError(Format(kVfsFileNotFoundText, {std::string(name)}));
}

}  // namespace

// ---- root ----

void TVFSRoot::AddRoot(std::string_view name, TVFSCustom* fileSystem) {
  roots_.insert_or_assign(std::string(name), fileSystem);
}

TVFSCustom* TVFSRoot::Resolve(std::string_view path, std::string_view& rest) const {
  const size_t colon = path.find(':');
  if (colon == std::string_view::npos) RaiseKxError(kVfsBadPathText);
  const std::string_view name = path.substr(0, colon);
  auto it = roots_.find(name);
  if (it == roots_.end() || it->second == nullptr) RaiseKxError(Format(kVfsUnknownRootText, {std::string(name)}));
  rest = path.substr(colon + 1);
  return it->second;
}

void TVFSRoot::List(std::string_view path, std::vector<std::string>& names) {
  if (path.empty()) {
    for (const auto& [name, fileSystem] : roots_) names.push_back(name + ":");
    return;
  }
  std::string_view rest;
  Resolve(path, rest)->List(rest, names);
}

bool TVFSRoot::IsFolder(std::string_view path) {
  if (path.empty()) return true;
  std::string_view rest;
  TVFSCustom* fileSystem = Resolve(path, rest);
  return rest.empty() || fileSystem->IsFolder(rest);
}

void TVFSRoot::CreateFolder(std::string_view path) {
  std::string_view rest;
  Resolve(path, rest)->CreateFolder(rest);
}

void TVFSRoot::Delete(std::string_view path) {
  std::string_view rest;
  Resolve(path, rest)->Delete(rest);
}

bool TVFSRoot::Exists(std::string_view path) {
  std::string_view rest;
  return Resolve(path, rest)->Exists(rest);
}

void TVFSRoot::WriteFile(std::string_view path, const TCell* cell) {
  std::string_view rest;
  Resolve(path, rest)->WriteFile(rest, cell);
}

PCell TVFSRoot::ReadFile(std::string_view path) {
  std::string_view rest;
  return Resolve(path, rest)->ReadFile(rest);
}

// ---- local tree ----

namespace {

constexpr uint32_t kEntryName = 1;
constexpr uint32_t kEntryContent = 2;
constexpr uint32_t kEntryLevel = 3;

// Moves the maker to a route for the scope, and back to where it was at the end (errors included).
class TRouteScope {
 public:
  TRouteScope(TObjMaker& maker, const std::vector<uint32_t>& route) : maker_(maker) {
    saved_.reset(CopyRoute(maker.GetCurrentRoute()));
    TRoutePtr target(MakeRoute(std::span<const TRouteId>(route.data(), route.size())));
    maker_.SetCurrentRoute(target.get());
  }
  ~TRouteScope() { maker_.SetCurrentRoute(saved_.get()); }
  TRouteScope(const TRouteScope&) = delete;
  TRouteScope& operator=(const TRouteScope&) = delete;

 private:
  TObjMaker& maker_;
  TRoutePtr saved_;
};

std::vector<uint32_t> EntryRoute(const std::vector<uint32_t>& level, uint32_t entry) {
  std::vector<uint32_t> route(level);
  route.push_back(entry);
  return route;
}

// The pieces of a path split at "\" (and "/"), empty pieces skipped.
std::vector<std::string_view> PathPieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsPathSeparator(path[i])) {
      if (i > start) pieces.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

}  // namespace

TVFSLocal::TVFSLocal() : maker_(TObjMaker::CreateWith, true, CELL_OBJECT, true) {}

uint32_t TVFSLocal::EntryCount(const std::vector<uint32_t>& level) {
  TRouteScope scope(maker_, level);
  return maker_.GetFieldCount(0);
}

uint32_t TVFSLocal::FindEntry(const std::vector<uint32_t>& level, std::string_view name) {
  const uint32_t count = EntryCount(level);
  for (uint32_t i = 1; i <= count; ++i) {
    TRouteScope scope(maker_, EntryRoute(level, i));
    const TCell* cell = maker_.FindCell(kEntryName);
    if (GetCellType(cell) == CELL_STR && platform::SameTextCp1251(ReadStrCell(cell), name)) return i;
  }
  return 0;
}

uint32_t TVFSLocal::EntryOrRaise(const std::vector<uint32_t>& level, std::string_view name) {
  const uint32_t entry = FindEntry(level, name);
  if (entry == 0) RaiseNotFound(name);
  return entry;
}

bool TVFSLocal::Navigate(std::string_view path, std::vector<uint32_t>& level, std::string& name) {
  std::vector<std::string_view> pieces = PathPieces(path);
  name = pieces.empty() ? std::string() : std::string(pieces.back());
  if (!pieces.empty()) pieces.pop_back();
  level.clear();
  for (std::string_view piece : pieces) {
    const uint32_t entry = FindEntry(level, piece);
    if (entry == 0) return false;
    level.push_back(entry);
    level.push_back(kEntryLevel);
  }
  return true;
}

void TVFSLocal::NavigateOrRaise(std::string_view path, std::vector<uint32_t>& level, std::string& name) {
  if (!Navigate(path, level, name)) RaiseKxError(kVfsNoPathText);
}

void TVFSLocal::List(std::string_view path, std::vector<std::string>& names) {
  // The whole path names the folder to list ("\" or "" the top level).
  std::vector<uint32_t> level;
  std::string name;
  NavigateOrRaise(path, level, name);
  if (!name.empty()) {
    const uint32_t entry = FindEntry(level, name);
    if (entry == 0) RaiseKxError(kVfsNoPathText);
    level.push_back(entry);
    level.push_back(kEntryLevel);
  }
  const uint32_t count = EntryCount(level);
  for (uint32_t i = 1; i <= count; ++i) {
    TRouteScope scope(maker_, EntryRoute(level, i));
    names.push_back(maker_.GetStr(kEntryName));
  }
}

std::vector<uint32_t> TVFSLocal::ExistingEntry(std::string_view path) {
  std::vector<uint32_t> level;
  std::string name;
  NavigateOrRaise(path, level, name);
  return EntryRoute(level, EntryOrRaise(level, name));
}

bool TVFSLocal::IsFolder(std::string_view path) {
  TRouteScope scope(maker_, ExistingEntry(path));
  return maker_.FindCell(kEntryContent) == nullptr;
}

void TVFSLocal::CreateFolder(std::string_view path) {
  std::vector<uint32_t> level;
  std::string name;
  NavigateOrRaise(path, level, name);
  if (FindEntry(level, name) != 0) RaiseKxError(Format(kVfsFolderExistsText, {name}));
  TRouteScope scope(maker_, EntryRoute(level, EntryCount(level) + 1));
  maker_.SetStr(kEntryName, name);
}

void TVFSLocal::Delete(std::string_view path) {
  std::vector<uint32_t> route = ExistingEntry(path);
  const uint32_t entry = route.back();
  route.pop_back();
  TRouteScope scope(maker_, route);
  maker_.DeleteField(entry, true);
}

bool TVFSLocal::Exists(std::string_view path) {
  std::vector<uint32_t> level;
  std::string name;
  return Navigate(path, level, name) && FindEntry(level, name) != 0;
}

void TVFSLocal::WriteFile(std::string_view path, const TCell* cell) {
  std::vector<uint32_t> level;
  std::string name;
  NavigateOrRaise(path, level, name);
  if (name.empty()) RaiseKxError(kVfsBadPathText);
  uint32_t entry = FindEntry(level, name);
  if (entry == 0) entry = EntryCount(level) + 1;
  // The copy is made before anything is written, so a refused copy leaves the tree as it was. No cell
  // is kept as an empty one: an entry without content would read as a folder.
  TCellPtr content(cell != nullptr ? CloneCell(cell) : CreateCell(CELL_NONE, nullptr, 0));
  TRouteScope scope(maker_, EntryRoute(level, entry));
  maker_.SetStr(kEntryName, name);
  maker_.SetCell(kEntryContent, content.release());
}

PCell TVFSLocal::ReadFile(std::string_view path) {
  TRouteScope scope(maker_, ExistingEntry(path));
  const TCell* content = maker_.FindCell(kEntryContent);
  return content != nullptr ? CloneCell(content) : nullptr;
}

PCell TVFSLocal::GetRecord() const { return CompactObjectCopy(maker_.Object()); }

namespace {

[[noreturn]] void RaiseBadRecord(std::string_view what) { RaiseKxError(Format(kVfsBadRecordText, {std::string(what)})); }

// Checks that every level of the tree is a NODE of entries, each entry a NODE with a text name and,
// when present, a NODE as its own level. The container check before it guarantees that every cell is
// reached once, so the walk is bounded by the record's size.
void CheckTreeShape(const TCell* container) {
  const TCell* root = GetObjectCell(container, EmptyRoute());
  if (root == nullptr) return;
  std::vector<const TCell*> levels{root};
  while (!levels.empty()) {
    const TCell* level = levels.back();
    levels.pop_back();
    if (GetCellType(level) != CELL_NODE) RaiseBadRecord("level");
    const uint32_t count = GetNodeSlotCount(level);
    for (uint32_t i = 1; i <= count; ++i) {
      const TCell* entry = GetNodeSlotCell(container, level, i);
      if (GetCellType(entry) != CELL_NODE) RaiseBadRecord("entry");
      if (GetCellType(GetNodeSlotCell(container, entry, kEntryName)) != CELL_STR) RaiseBadRecord("name");
      const TCell* own = GetNodeSlotCell(container, entry, kEntryLevel);
      if (own != nullptr) levels.push_back(own);
    }
  }
}

}  // namespace

void TVFSLocal::SetRecord(const TCell* record) {
  if (record == nullptr) {
    maker_.SetObject(CreateObject(CELL_OBJECT, 0));
    return;
  }
  try {
    CheckObjectBlock(record, GetCellSize(record));
  } catch (const EKxException& e) {
    RaiseBadRecord(e.Message);
  }
  CheckTreeShape(record);
  maker_.SetObject(CompactObjectCopy(record));
}

// ---- drives ----

TVfsDrives ParseVfsDrives(std::string_view text) {
  TVfsDrives drives;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string piece = Trim(text.substr(start, end - start));
    start = end + 1;
    const size_t equals = piece.find('=');
    if (equals == std::string::npos) continue;
    const std::string letter = Trim(std::string_view(piece).substr(0, equals));
    const std::string folder = Trim(std::string_view(piece).substr(equals + 1));
    if (letter.size() != 1 || !IsAsciiLetter(letter[0]) || folder.empty()) continue;
    const char upper = DriveLetterUpper(letter[0]);
    if (std::any_of(drives.begin(), drives.end(), [&](const TVfsDrive& d) { return d.Letter == upper; })) continue;
    drives.push_back({upper, folder});
  }
  std::sort(drives.begin(), drives.end(), [](const TVfsDrive& a, const TVfsDrive& b) { return a.Letter < b.Letter; });
  return drives;
}

TVfsDrives ConfiguredVfsDrives() { return ParseVfsDrives(GetConfigValue("script", "VfsDrives").GetString("C=/")); }

namespace {

// "\X" or "\X\rest" (either separator): the drive letter upper-cased and the rest after it; otherwise
// false.
bool SplitDrivePath(std::string_view path, char& letter, std::string_view& rest) {
  if (path.size() < 2 || !IsPathSeparator(path[0]) || !IsAsciiLetter(path[1])) return false;
  if (path.size() > 2 && !IsPathSeparator(path[2])) return false;
  letter = DriveLetterUpper(path[1]);
  rest = path.substr(std::min<size_t>(path.size(), 3));
  return true;
}

std::string SlashPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

const TVfsDrive* FindDrive(const TVfsDrives& drives, char letter) {
  for (const TVfsDrive& drive : drives)
    if (drive.Letter == letter) return &drive;
  return nullptr;
}

std::string MapDrivePath(const TVfsDrives& drives, char letter, std::string_view rest) {
  const TVfsDrive* drive = FindDrive(drives, letter);
  if (drive == nullptr) RaiseKxError(Format(kVfsUnknownDriveText, {std::string(1, letter)}));
  return SlashPath(rest.empty() ? drive->Folder : JoinPath(drive->Folder, rest));
}

}  // namespace

// ---- disk ----

TVFSFile::TVFSFile(std::string_view baseFolder, TVfsDrives drives) : baseFolder_(baseFolder), drives_(std::move(drives)) {}

std::string TVFSFile::MapPath(std::string_view path) const {
  if (!baseFolder_.empty()) return SlashPath(JoinPath(baseFolder_, path));
  char letter = 0;
  std::string_view rest;
  if (SplitDrivePath(path, letter, rest)) return MapDrivePath(drives_, letter, rest);
  return std::string(path);
}

void TVFSFile::List(std::string_view path, std::vector<std::string>& names) {
  if (baseFolder_.empty() && PathPieces(path).empty()) {
    for (const TVfsDrive& drive : drives_) names.emplace_back(1, drive.Letter);
    return;
  }
  std::vector<platform::DirEntry> entries;
  if (!platform::ListFolder(platform::ToOsPath(ExpandFromStartDir(MapPath(path))), entries)) return;
  for (const platform::DirEntry& entry : entries) names.push_back(entry.name);
}

bool TVFSFile::IsFolder(std::string_view path) {
  char letter = 0;
  std::string_view rest;
  if (baseFolder_.empty() && SplitDrivePath(path, letter, rest) && PathPieces(rest).empty()) return true;
  return DirectoryExists(MapPath(path));
}

void TVFSFile::CreateFolder(std::string_view path) {
  const std::string folder = MapPath(path);
  std::string parent = ExtractFilePath(folder);
  // One folder only: its parent must be there already.
  if (parent.empty() || DirectoryExists(parent)) ForceDirectories(folder);
}

void TVFSFile::Delete(std::string_view path) { RemoveFileOrDir(MapPath(path)); }

bool TVFSFile::Exists(std::string_view path) { return FileExists(MapPath(path)); }

void TVFSFile::WriteFile(std::string_view path, const TCell* cell) {
  const uint8_t* data = cell != nullptr ? GetCellData(cell) : nullptr;
  uint32_t size = cell != nullptr ? GetCellDataSize(cell) : 0;
  // A text cell ends in its terminating zero, which the file does not hold.
  if (GetCellType(cell) == CELL_STR && size > 0) --size;
  WriteWholeFile(MapPath(path), std::string_view(reinterpret_cast<const char*>(data), size));
}

PCell TVFSFile::ReadFile(std::string_view path) {
  const std::string fileName = MapPath(path);
  // A FIFO, a device or a folder is refused at once: reading one could wait for ever or never end.
  std::string content;
  int error = 0;
  switch (platform::ReadRegularFile(platform::ToOsPath(fileName), static_cast<int64_t>(kMaxCellSize) - 6, content,
                                    error)) {
    case platform::RegularRead::NotRegular: RaiseKxError(Format(kNotRegularFileText, {fileName}));
    case platform::RegularRead::TooLarge: RaiseKxError(kCellTooLarge);
    case platform::RegularRead::Failed:
      throw EFOpenError(Format("Cannot open file \"%s\". %s", {fileName, platform::OsErrorText(error)}));
    case platform::RegularRead::Done: break;
  }
  TCellPtr cell(CreateCell(CELL_STR, nullptr, content.size() + 1));
  if (!content.empty()) std::memcpy(GetCellData(cell.get()), content.data(), content.size());
  return cell.release();
}

// ---- conversions ----

std::string DiskPathToVfs(std::string_view diskPath, const TVfsDrives& drives) {
  const std::string path = SlashPath(ExpandFromStartDir(diskPath));
  const TVfsDrive* best = nullptr;
  size_t bestLength = 0;
  for (const TVfsDrive& drive : drives) {
    std::string folder = SlashPath(drive.Folder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const bool inside = folder == "/" ? path.starts_with('/')
                                      : path.starts_with(folder) &&
                                            (path.size() == folder.size() || path[folder.size()] == '/');
    if (inside && (best == nullptr || folder.size() > bestLength)) {
      best = &drive;
      bestLength = folder.size();
    }
  }
  if (best == nullptr) RaiseKxError(Format(kVfsNotOnDriveText, {std::string(diskPath)}));
  std::string rest = path.substr(bestLength);
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  std::replace(rest.begin(), rest.end(), '/', '\\');
  std::string out = "file:\\";
  out += best->Letter;
  if (!rest.empty()) out += "\\" + rest;
  return out;
}

std::string VfsPathToDisk(std::string_view vfsPath, const TVfsDrives& drives) {
  std::string path(vfsPath);
  const size_t at = path.find("file:\\");
  if (at != std::string::npos) path.erase(at, 6);
  char letter = 0;
  std::string_view rest;
  const std::string drivePath = "\\" + path;
  if (!SplitDrivePath(drivePath, letter, rest)) RaiseKxError(Format(kVfsUnknownDriveText, {path.substr(0, 1)}));
  return MapDrivePath(drives, letter, rest);
}

bool FolderHasEntries(TVFSCustom& fileSystem, std::string_view path) {
  if (!fileSystem.IsFolder(path)) return false;
  std::vector<std::string> names;
  fileSystem.List(path, names);
  return !names.empty();
}

TScriptFileStore::TScriptFileStore() : work_(GetStartDir()) {
  root_.AddRoot("local", &local_);
  root_.AddRoot("file", &file_);
  root_.AddRoot("work", &work_);
}

}  // namespace kx
