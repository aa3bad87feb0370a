#pragma once
// Folders and file-system queries of the platform. Every path here is an operating-system path
// (UTF-8, "/"), already made by ToOsPath; names in listings come back in Windows-1251. Functions that
// can fail return false with errno set (or -1), so the caller words the error.
#include <cstdint>
#include <string>
#include <vector>

namespace kx::platform {

// Windows-style attribute bits given to listing entries.
inline constexpr int32_t kAttrReadOnly = 0x01;
inline constexpr int32_t kAttrHidden = 0x02;   // names starting with "."
inline constexpr int32_t kAttrDirectory = 0x10;
inline constexpr int32_t kAttrArchive = 0x20;  // every plain file

struct DirEntry {
  std::string name;  // Windows-1251, without folder
  bool isFolder = false;
  bool isLink = false;  // a symbolic link (isFolder tells what it points to)
  int32_t attributes = 0;
  int64_t size = 0;
  int32_t packedTime = 0;  // DOS packed local date (high word) and time (low word)
};

// Lists a folder without "." and ".."; entries sorted by name as the Windows file system lists them
// (case-insensitive, Windows-1251 letters folded). A symbolic link is reported as what it points to.
bool ListFolder(const std::string& osPath, std::vector<DirEntry>& entries);

// The folder-listing mask test of the platform (Windows-1251 name and mask, letters folded): "*" any
// run of characters, "?" any one character; "*.*" and "*" match every name, also one without a point.
bool MatchFileMask(const std::string& name, const std::string& mask);

bool PathExists(const std::string& osPath);
bool IsFolder(const std::string& osPath);
bool IsPlainFile(const std::string& osPath);
// Size of a file, -1 with errno set when it cannot be read.
int64_t FileSizeOf(const std::string& osPath);
bool DeletePlainFile(const std::string& osPath);
bool DeleteEmptyFolder(const std::string& osPath);
bool RenamePath(const std::string& fromOsPath, const std::string& toOsPath);
// Creates the folder and every missing folder above it; true when it exists afterwards.
bool ForceFolders(const std::string& osPath);
// Creates one folder, only when it is absent: false with errno EEXIST when something of that name exists
// (so of several processes creating it at once exactly one succeeds).
bool CreateNewFolder(const std::string& osPath);
// The read-only attribute of a file: no write permission bit set. 1 read-only, 0 writable, -1 with
// errno when the file cannot be read.
int FileReadOnly(const std::string& osPath);
// Clears every write bit, or gives the owner the write bit back.
bool SetFileReadOnly(const std::string& osPath, bool readOnly);
// Whether anyone but the owner has a permission bit on the file (files that hold secrets must not):
// 1 yes, 0 no, -1 with errno when the file cannot be read.
int FileOpenBeyondOwner(const std::string& osPath);
// Drops every group and other permission bit of the file.
bool SetFileOwnerOnly(const std::string& osPath);
// True when the file is missing, or it can be opened for writing and no other holder has it locked
// (the log sink and other writers that want to be seen as busy hold a shared lock on their file).
bool CanOpenExclusively(const std::string& osPath);
// True when the file system holding the path answers for its size.
bool FileSystemReady(const std::string& osPath);

// The running program's file (UTF-8 OS path) and the user's folders; temp ends with "/".
std::string ProgramFilePath();
std::string TempFolderPath();
std::string HomeFolderPath();
std::string DocumentsFolderPath();
std::string AppDataFolderPath();
std::string ProgramsFolderPath();

// Sleeps the calling thread.
void SleepMs(int ms);

}  // namespace kx::platform
