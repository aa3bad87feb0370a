/*
 * Gives the rest of the program file operations on Windows-1251 paths with either separator. Path
 * helpers work on text alone; functions that touch the disk first pass the path through Os, which
 * anchors relative paths at the working folder and converts them for the platform. Simple
 * operations report failure as false, while the larger ones raise an exception. Functions that
 * raise from errno must do so before another system call can overwrite it.
 */
#include "foundation/file_services.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "foundation/reg_expr.h"
#include "foundation/streams.h"
#include "foundation/utilities.h"
#include "platform/codepage.h"
#include "platform/dir.h"
#include "platform/file_io.h"

namespace kx {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Os(std::string_view path) { return platform::ToOsPath(ExpandFromStartDir(path)); }
std::string FromOs(const std::string& osPath) { return platform::Utf8ToCp1251(osPath, '?'); }

}  // namespace

void RaiseOSError(int code) {
  throw EOSError(code, Format("System Error.  Code: %d.\r\n%s", {code, platform::OsErrorText(code)}));
}

void RaiseLastOSError() { RaiseOSError(errno); }

void InitFileServices() { (void)platform::WorkingFolder(); }

std::string GetStartDir() { return platform::WorkingFolder(); }

// An empty path counts as relative, and so does one with a drive letter: "C:\logs" is placed below
// the working folder.
bool IsRelativePath(std::string_view path) { return path.empty() || !IsSeparator(path[0]); }

std::string ExpandFromStartDir(std::string_view path) {
  if (!IsRelativePath(path)) return std::string(path);
  return JoinPath(GetStartDir(), path);
}

std::string GetProgramDir() {
  const std::string exe = FromOs(platform::ProgramFilePath());
  std::string dir = ExtractFilePath(exe);
  // The size test keeps a lone root separator, which would otherwise become an empty path.
  if (dir.size() > 1 && IsSeparator(dir.back())) dir.pop_back();
  return dir;
}

std::string ExpandFromProgramDir(std::string_view path) {
  if (!IsRelativePath(path)) return std::string(path);
  return JoinPath(GetProgramDir(), path);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (name.empty()) return std::string(folder);
  // At most one separator is dropped on each side, so "a/" and "/b" give "a/b". A root folder "/"
  // shrinks to nothing and gets its separator back below, so "/" and "x" give "/x".
  if (IsSeparator(folder.back())) folder.remove_suffix(1);
  if (IsSeparator(name.front())) name.remove_prefix(1);
  std::string out(folder);
  out += '/';
  out.append(name);
  return out;
}

std::string ExtractFilePath(std::string_view path) {
  const std::size_t at = path.find_last_of("\\/:");
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

std::string ExtractFileName(std::string_view path) {
  const std::size_t at = path.find_last_of("\\/:");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string ExtractFileExt(std::string_view path) {
  // Searching for separators together with the dot stops a dot in a folder name from counting:
  // "dir.d/readme" finds the slash last and has no extension.
  const std::size_t at = path.find_last_of(".\\/:");
  if (at == std::string_view::npos || path[at] != '.') return {};
  return std::string(path.substr(at));
}

std::string ExtractFileNameNoExt(std::string_view path) {
  const std::string name = ExtractFileName(path);
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "a.tar.gz" gives "a.tar", and a name whose sole dot comes first
  // gives an empty text.
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const std::string old = ExtractFileExt(path);
  // The new extension is appended as it stands, so it must bring its own dot: "log.txt" with
  // ".bak" gives "log.bak".
  std::string out(path.substr(0, path.size() - old.size()));
  out.append(ext);
  return out;
}

std::string CombineWithFilePath(std::string_view file, std::string_view name) {
  return ExtractFilePath(file) + std::string(name);
}

std::string ReplaceInvalidFileNameChars(std::string_view name, char replacement) {
  std::string out(name);
  for (char& c : out)
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = replacement;
  return out;
}

std::string GetTempDir() { return FromOs(platform::TempFolderPath()); }

std::string GetSpecialFolder(int which) {
  switch (which) {
    case 0: return GetTempDir();
    case 1: return FromOs(platform::DocumentsFolderPath());
    case 2: return FromOs(platform::AppDataFolderPath());
    case 3: return FromOs(platform::ProgramsFolderPath());
    default: RaiseCaseOutOfRange("");
  }
}

bool IsDriveReady(std::string_view path) {
  // Only a path that starts with a drive letter names a drive; on this platform every drive folder
  // lives under the working folder, so the drive is ready when that file system answers.
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (!drive) return true;
  return platform::FileSystemReady(platform::ToOsPath(GetStartDir()));
}

int64_t GetFileSize64(std::string_view file) {
  const int64_t n = platform::FileSizeOf(Os(file));
  if (n < 0) RaiseLastOSError();
  return n;
}

// The empty test matters because an empty path expands to the working folder itself, which would
// make DirectoryExists true for "".
bool FileExists(std::string_view path) { return !path.empty() && platform::IsPlainFile(Os(path)); }
bool DirectoryExists(std::string_view path) { return !path.empty() && platform::IsFolder(Os(path)); }
bool ForceDirectories(std::string_view path) { return !path.empty() && platform::ForceFolders(Os(path)); }
bool DeleteFile(std::string_view path) { return !path.empty() && platform::DeletePlainFile(Os(path)); }
bool RenameFile(std::string_view from, std::string_view to) {
  return platform::RenamePath(Os(from), Os(to));
}

void WriteWholeFile(std::string_view path, std::string_view bytes) {
  if (const int err = platform::WriteWholeFileAtomic(Os(path), bytes); err != 0)
    RaiseKxErrorFmt("Не удалось записать файл %s: %s"_cp, {std::string(path), platform::OsErrorText(err)});
}

namespace {

void EmptyFolder(const std::string& folder, std::vector<std::string>& failed) {
  std::vector<platform::DirEntry> entries;
  if (!platform::ListFolder(Os(folder), entries)) return;
  for (const auto& e : entries) {
    const std::string path = JoinPath(folder, e.name);
    // A link to a folder is deleted as an entry and not entered, so the contents of its target
    // survive.
    if (e.isFolder && !e.isLink) {
      EmptyFolder(path, failed);
      // Contents go before their folder, since only an empty folder can be deleted. A failure does
      // not stop the walk; a file that stays also makes its parent folders fail, and all of them
      // are listed.
      if (!platform::DeleteEmptyFolder(Os(path))) failed.push_back(path);
    } else if (!platform::DeletePlainFile(Os(path))) {
      failed.push_back(path);
    }
  }
}

}  // namespace

void RemoveDirEx(std::string_view folder) {
  std::vector<std::string> failed;
  const std::string root(folder);
  EmptyFolder(root, failed);
  if (!platform::DeleteEmptyFolder(Os(root))) failed.push_back(root);
  if (!failed.empty()) {
    TStringVector list(failed.begin(), failed.end());
    throw EInOutError(Format("RemoveDirEx: не удалось удалить файлы: %s"_cp, {JoinStringList(&list, ", ", false)}));
  }
}

void RemoveFileOrDir(std::string_view path) {
  const std::string os = Os(path);
  if (platform::IsFolder(os)) {
    RemoveDirEx(path);
    return;
  }
  // A path that is already gone counts as removed, without an error.
  if (!platform::PathExists(os)) return;
  if (!platform::DeletePlainFile(os))
    throw EInOutError(Format("RemoveFileOrDir: ошибка удаления %s"_cp, {std::string(path)}));
}

bool DeleteFileWithRetry(std::string_view file, int timeoutMs, const TSleepFunc& sleep) {
  const std::string os = Os(file);
  // One attempt per full 100 ms: 250 gives two attempts with one pause between them. Below 100 the
  // loop does not run, and the result only tells whether the path is absent.
  const int attempts = timeoutMs / 100;
  for (int i = 0; i < attempts; ++i) {
    if (platform::DeletePlainFile(os)) return true;
    // errno still belongs to the failed deletion here; a file that does not exist is the wanted
    // outcome.
    if (errno == ENOENT || errno == ENOTDIR) return true;
    if (i + 1 < attempts) {
      if (sleep) sleep(100);
      else platform::SleepMs(100);
    }
  }
  return !platform::PathExists(os);
}

void TruncateFileToTail(std::string_view file, int64_t bytesToKeep, int64_t sizeLimit) {
  const std::string os = Os(file);
  const int64_t size = platform::FileSizeOf(os);
  if (size < 0 || size < sizeLimit) return;
  // The tail is held to both limits and to the file: with size 800, bytesToKeep 1000 and sizeLimit
  // 500, keep is 500 and copying starts at offset 300. A negative request keeps nothing.
  const int64_t keep = std::clamp<int64_t>(std::min(bytesToKeep, sizeLimit), 0, size);
  const std::string tmp = std::string(file) + "tmp";
  {
    TFileStream src{std::string(file), fmOpenRead};
    TFileStream dst{tmp, fmCreate};
    src.Seek(size - keep, soBeginning);
    if (keep > 0) dst.CopyFrom(src, keep);
  }
  if (!platform::DeletePlainFile(os)) {
    // Saved because deleting the temporary copy may change errno, and the caller should get the
    // first error.
    const int e = errno;
    platform::DeletePlainFile(Os(tmp));
    RaiseOSError(e);
  }
  if (!platform::RenamePath(Os(tmp), os)) RaiseLastOSError();
}

bool CanOpenExclusively(std::string_view fileName) { return platform::CanOpenExclusively(Os(fileName)); }

std::string MakeUniqueFileName(std::string_view fileName, bool busyTest) {
  auto isFree = [busyTest](const std::string& name) {
    const std::string os = Os(name);
    if (!platform::PathExists(os)) return true;
    // With busyTest, an existing file counts as free when nobody else holds it, so the returned
    // name may belong to a file with content.
    return busyTest && platform::CanOpenExclusively(os);
  };
  const std::string name(fileName);
  if (isFree(name)) return name;
  const std::string ext = ExtractFileExt(name);
  const std::string stem = name.substr(0, name.size() - ext.size());
  // The number goes before the extension: if "log.txt" is taken, "log_1.txt" is tried, then
  // "log_2.txt".
  for (int n = 1;; ++n) {
    const std::string candidate = Format("%s_%d%s", {stem, n, ext});
    if (isFree(candidate)) return candidate;
  }
}

std::string FirstFreeFileName(std::string_view fileName) { return MakeUniqueFileName(fileName, true); }

std::string RotateFolderFiles(std::string_view fileName, int keep) {
  std::string folder = ExtractFilePath(fileName);
  if (folder.empty()) folder = GetStartDir();
  std::vector<platform::DirEntry> entries;
  if (platform::ListFolder(Os(folder), entries)) {
    std::vector<std::string> files;
    for (const auto& e : entries)
      if (!e.isFolder) files.push_back(JoinPath(folder, e.name));
    // Every file in the folder counts, whatever its name, so the folder should hold nothing but
    // the rotated files. With five files and keep 3, the first two in listing order are deleted; a
    // negative keep acts as 0. Failed deletions are ignored.
    const int excess = static_cast<int>(files.size()) - std::max(keep, 0);
    for (int i = 0; i < excess; ++i) platform::DeletePlainFile(Os(files[static_cast<std::size_t>(i)]));
  }
  // Chosen after the deletions so that a released name can be used again; without the busy test,
  // an existing file is not handed out.
  return MakeUniqueFileName(fileName, false);
}

namespace {
void FindInFolder(const std::string& folder, const std::string& mask, TRegExpr& re, bool recurse,
                  TStringVector& list) {
  std::vector<platform::DirEntry> entries;
  // An empty folder lists the working folder, but results are still joined to the empty text and
  // so stay relative.
  if (!platform::ListFolder(Os(folder.empty() ? GetStartDir() : folder), entries)) return;
  for (const auto& e : entries)
    if (!e.isFolder && re.Exec(e.name)) list.push_back(JoinPath(folder, e.name));
  if (!recurse) return;
  // Subfolders are visited in a second pass, which puts a folder's own files ahead of deeper ones.
  // The mask is not applied to folder names.
  for (const auto& e : entries)
    if (e.isFolder && !e.isLink) FindInFolder(JoinPath(folder, e.name), mask, re, recurse, list);
}
}  // namespace

void FindFilesByMask(std::string_view pathWithMask, bool recurse, TStringVector& list) {
  const std::string mask = ExtractFileName(pathWithMask);
  std::string folder = ExtractFilePath(pathWithMask);
  if (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  // The appended "$" makes the match reach the end of the name. The expression is compiled once
  // and shared by the whole recursion.
  TRegExpr re(WildcardToRegExpr(mask) + "$");
  FindInFolder(folder, mask, re, recurse, list);
}

uint32_t FileChecksum(std::string_view file) {
  // A missing file gives 0 instead of an error; an existing one is read into memory whole.
  if (!FileExists(file)) return 0;
  TMemoryStream m;
  m.LoadFromFile(std::string(file));
  return ComputeBufferChecksum(m.View());
}

bool FilesEqual(std::string_view file1, std::string_view file2) {
  const bool has1 = FileExists(file1), has2 = FileExists(file2);
  // Two missing files count as equal, while one missing file differs from any existing one.
  if (!has1 && !has2) return true;
  if (has1 != has2) return false;
  TFileStream f1{std::string(file1), fmOpenRead};
  TFileStream f2{std::string(file2), fmOpenRead};
  const int64_t size = f1.GetSize();
  // Equal sizes let one counter drive both reads below.
  if (size != f2.GetSize()) return false;
  constexpr int64_t kChunk = 0x40000;
  auto b1 = std::make_unique<char[]>(kChunk);
  auto b2 = std::make_unique<char[]>(kChunk);
  // Compares in pieces of at most 262144 bytes, so memory use does not grow with the file: 600000
  // bytes take reads of 262144, 262144 and 75712. A short read raises, because the rest of the
  // buffer would not hold data from this piece. Empty files skip the loop and are equal.
  for (int64_t left = size; left > 0;) {
    const int64_t n = std::min(left, kChunk);
    if (f1.Read(b1.get(), n) != n) RaiseKxError("FS1.Read(P1, Sz) <> Sz");
    if (f2.Read(b2.get(), n) != n) RaiseKxError("FS1.Read(P2, Sz) <> Sz");
    if (!std::equal(b1.get(), b1.get() + n, b2.get())) return false;
    left -= n;
  }
  return true;
}

}  // namespace kx
