#pragma once
// File and folder services of the whole system. Paths are Windows-1251 and may use "\" or "/"; a
// relative path is taken against the working folder captured at start (GetStartDir), never against
// the program's folder. Paths the services build are joined with "/", the separator of this platform.
// Path operations never raise, except GetSpecialFolder for an unknown number and GetFileSize64 for a
// file that cannot be read. Platform failures come out as EOSError with the platform's text.
// The functions keep no shared state beyond the working folder and are safe from any thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/string_tools.h"

namespace kx {

// A failure reported by the operating system: "System Error.  Code: %d.\r\n%s".
class EOSError : public EKxException {
 public:
  EOSError(int code, std::string message) : EKxException(std::move(message)), ErrorCode(code) {}
  int ErrorCode;
};
// A failed file operation (deletion of files and folders).
class EInOutError : public EKxException {
 public:
  using EKxException::EKxException;
};

// Raises EOSError for errno (or the given code).
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseOSError(int code);

// ---- Paths and names ----
// Captures the working folder; the start-up calls it before anything else resolves a path.
void InitFileServices();
std::string GetStartDir();
std::string ExpandFromStartDir(std::string_view path);
std::string GetProgramDir();
std::string ExpandFromProgramDir(std::string_view path);
// False for a path that starts at the root ("/" or "\", which includes "\\server"). A drive path
// such as "c:\data" is relative here: it names a folder "c:" under the working folder.
bool IsRelativePath(std::string_view path);
// Drops one trailing separator of the folder and one leading separator of the name and joins them with
// one "/"; when either is empty, the other alone.
std::string JoinPath(std::string_view folder, std::string_view name);
// The file's folder (with its trailing separator) joined with the name.
std::string CombineWithFilePath(std::string_view file, std::string_view name);
std::string ExtractFilePath(std::string_view path);  // with the trailing separator; empty for none
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);   // with its point; empty for none
std::string ExtractFileNameNoExt(std::string_view path);
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// Each of " * / : < > ? \ | becomes `replacement`.
std::string ReplaceInvalidFileNameChars(std::string_view name, char replacement);
// The platform's temporary folder, ending with a separator.
std::string GetTempDir();
// 0 temporary folder, 1 documents, 2 application data, 3 program files; otherwise raises
// "CASE OUT OF RANGE: ".
std::string GetSpecialFolder(int which);
bool IsDriveReady(std::string_view path);
int64_t GetFileSize64(std::string_view file);
bool FileExists(std::string_view path);       // a file, not a folder
bool DirectoryExists(std::string_view path);
bool ForceDirectories(std::string_view path);
bool DeleteFile(std::string_view path);
bool RenameFile(std::string_view from, std::string_view to);
// Replaces (or creates) a whole file so that a crash at any moment leaves the old file or the new one
// whole (see platform::WriteWholeFileAtomic). Raises EKxException with the file's name and the reason
// when it cannot; the old file is then untouched. Every writer of a whole file goes through this.
void WriteWholeFile(std::string_view path, std::string_view bytes);

// ---- Deleting ----
// Deletes the folder tree (hidden files included; symbolic links are removed, never followed); raises
// EInOutError "RemoveDirEx: не удалось удалить файлы: %s" with the paths that failed.
void RemoveDirEx(std::string_view folder);
// A folder: RemoveDirEx; an existing file that cannot be deleted: EInOutError
// "RemoveFileOrDir: ошибка удаления %s"; a missing path: nothing.
void RemoveFileOrDir(std::string_view path);
// How DeleteFileWithRetry waits between attempts (the platform's sleep unless a test gives another).
using TSleepFunc = std::function<void(int milliseconds)>;
// Up to timeout / 100 attempts, 100 ms apart; stops at success or when the file or its folder is
// missing. Never raises; true when the file is gone.
bool DeleteFileWithRetry(std::string_view file, int timeoutMs, const TSleepFunc& sleep = nullptr);
// When the file is at least `sizeLimit` long, keeps only its last min(keep, limit) bytes (written to
// the name + "tmp", then renamed over the file).
void TruncateFileToTail(std::string_view file, int64_t bytesToKeep, int64_t sizeLimit);

// ---- Free and unique names ----
// The name when free, else the first free "<name without ext>_<n><ext>" for n = 1, 2, ...
// Free: missing, or (with busyTest) not in use by another writer.
std::string MakeUniqueFileName(std::string_view fileName, bool busyTest);
std::string FirstFreeFileName(std::string_view fileName);
bool CanOpenExclusively(std::string_view fileName);
// Deletes files of the file's folder in listing order until `keep` remain, then gives
// MakeUniqueFileName(fileName, false).
std::string RotateFolderFiles(std::string_view fileName, int keep);

// ---- Searching and comparing ----
// Adds the full path of every file of the path's folder whose name matches the mask in the path's last
// component (WildcardToRegExpr of the mask, whole name, case-insensitive), then, with recurse, does the
// same in every sub-folder.
void FindFilesByMask(std::string_view pathWithMask, bool recurse, TStringVector& list);
// 0 for a missing file, else ComputeBufferChecksum of the whole content.
uint32_t FileChecksum(std::string_view file);
// Both missing: true; one missing: false; else equal sizes and contents.
bool FilesEqual(std::string_view file1, std::string_view file2);

}  // namespace kx
