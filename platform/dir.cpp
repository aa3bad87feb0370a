/*
 * Answers questions about folders and files and makes small changes to them through direct POSIX
 * calls, keeping no state between calls. ListFolder carries the most logic: it reads the folder,
 * asks for the status of its entries relative to the open folder, converts names to Windows-1251,
 * fills in DOS-style attributes and times, then sorts with NameLess. The path tests and permission
 * functions take a fresh stat, so an answer describes the moment of the call. The user's folders
 * come from environment variables with fixed fallbacks.
 */
#include "platform/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/char_tables.h"
#include "platform/codepage.h"

namespace kx::platform {

namespace {

// Packs local time field by field. 15 March 2024, 14:30:10 gives the date (44 << 9) | (3 << 5) |
// 15 = 0x586F and the time (14 << 11) | (30 << 5) | 5 = 0x73C5, together 0x586F73C5. Seconds are
// halved to fit five bits, so an odd second is lost.
int32_t PackDosTime(time_t t) {
  struct tm lt {};
  if (localtime_r(&t, &lt) == nullptr) return 0;
  // The year has seven bits; without the clamp a later year would spill out of the date word.
  // Years from 2044 on set the top bit, so the result is then negative.
  const int year = std::clamp(lt.tm_year + 1900 - 1980, 0, 127);
  const uint32_t date = (static_cast<uint32_t>(year) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday;
  const uint32_t tod = (lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2);
  return static_cast<int32_t>((date << 16) | tod);
}

bool NameLess(const DirEntry& a, const DirEntry& b) {
  const std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned codes keep Windows-1251 letters above 127 after the Latin ones where char is
    // signed.
    const auto ca = static_cast<unsigned char>(UpperCp1251(a.name[i]));
    const auto cb = static_cast<unsigned char>(UpperCp1251(b.name[i]));
    if (ca != cb) return ca < cb;
  }
  // A name that is the beginning of the other comes first. Names equal but for case are settled by
  // their raw bytes, so their order does not depend on how the folder was read.
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? std::string(v) : fallback;
}

}  // namespace

bool ListFolder(const std::string& osPath, std::vector<DirEntry>& entries) {
  entries.clear();
  DIR* d = ::opendir(osPath.c_str());
  if (d == nullptr) return false;
  const int dfd = ::dirfd(d);
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = Utf8ToCp1251(name, '?');
    struct stat st {};
    // The first call follows a link; for a link whose target is missing it fails, and the second
    // call then describes the link itself, so the entry is still listed.
    if (::fstatat(dfd, e->d_name, &st, 0) != 0 && ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;  // vanished meanwhile
    entry.isFolder = S_ISDIR(st.st_mode);
    struct stat lst {};
    entry.isLink = ::fstatat(dfd, e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode);
    entry.attributes = entry.isFolder ? kAttrDirectory : kAttrArchive;
    if (name[0] == '.') entry.attributes |= kAttrHidden;
    // Tested with the effective user's rights, unlike FileReadOnly, which looks at the mode bits.
    // Failures other than EACCES do not mark the entry.
    if (::faccessat(dfd, e->d_name, W_OK, AT_EACCESS) != 0 && errno == EACCES) entry.attributes |= kAttrReadOnly;
    entry.size = entry.isFolder ? 0 : static_cast<int64_t>(st.st_size);
    entry.packedTime = PackDosTime(st.st_mtime);
    entries.push_back(std::move(entry));
    errno = 0;
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end(), NameLess);
  return true;
}

bool MatchFileMask(const std::string& name, const std::string& mask) {
  if (mask == "*.*" || mask == "*") return true;
  // Classic wildcard matching with one back-track point for the last "*".
  std::size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || UpperCp1251(mask[m]) == UpperCp1251(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      // Lets the star match nothing at first. On a later mismatch it takes one more character and
      // the rest of the mask is tried again: for "abcbd" and "a*bd" the star grows from nothing to
      // "b" and then "bc", after which "bd" fits.
      starM = m++;
      starN = n;
    } else if (starM != std::string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool PathExists(const std::string& osPath) {
  struct stat st {};
  return ::stat(osPath.c_str(), &st) == 0;
}

bool IsFolder(const std::string& osPath) {
  struct stat st {};
  return ::stat(osPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsPlainFile(const std::string& osPath) {
  struct stat st {};
  return ::stat(osPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int64_t FileSizeOf(const std::string& osPath) {
  struct stat st {};
  if (::stat(osPath.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) {
    // stat succeeded here, so errno must be set by hand for the caller to word the error.
    errno = EISDIR;
    return -1;
  }
  return st.st_size;
}

bool DeletePlainFile(const std::string& osPath) { return ::unlink(osPath.c_str()) == 0; }
bool DeleteEmptyFolder(const std::string& osPath) { return ::rmdir(osPath.c_str()) == 0; }

bool RenamePath(const std::string& fromOsPath, const std::string& toOsPath) {
  return ::rename(fromOsPath.c_str(), toOsPath.c_str()) == 0;
}

bool ForceFolders(const std::string& osPath) {
  if (osPath.empty()) return false;
  if (IsFolder(osPath)) return true;
  std::string path = osPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  // Parents are made first: "/a/b/c" recurses to "/a/b" and "/a". The recursion ends at an
  // existing folder, at the root or at a relative name without a slash.
  if (slash != std::string::npos && slash > 0 && !ForceFolders(path.substr(0, slash))) return false;
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // Another process may have created the folder since the test above; that counts as success, but
  // a plain file of that name does not.
  return errno == EEXIST && IsFolder(path);
}

bool CreateNewFolder(const std::string& osPath) { return ::mkdir(osPath.c_str(), 0777) == 0; }

int FileReadOnly(const std::string& osPath) {
  struct stat st {};
  if (::stat(osPath.c_str(), &st) != 0) return -1;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 1 : 0;
}

bool SetFileReadOnly(const std::string& osPath, bool readOnly) {
  struct stat st {};
  if (::stat(osPath.c_str(), &st) != 0) return false;
  // Setting and clearing is no exact round trip: 0664 becomes 0444 and then 0644, as the group's
  // write bit is not restored.
  const mode_t mode = readOnly ? (st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
  return ::chmod(osPath.c_str(), mode & 07777) == 0;
}

int FileOpenBeyondOwner(const std::string& osPath) {
  struct stat st {};
  if (::stat(osPath.c_str(), &st) != 0) return -1;
  return (st.st_mode & (S_IRWXG | S_IRWXO)) != 0 ? 1 : 0;
}

bool SetFileOwnerOnly(const std::string& osPath) {
  struct stat st {};
  if (::stat(osPath.c_str(), &st) != 0) return false;
  return ::chmod(osPath.c_str(), st.st_mode & S_IRWXU) == 0;
}

bool CanOpenExclusively(const std::string& osPath) {
  if (!PathExists(osPath)) return true;
  const int fd = ::open(osPath.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // An exclusive lock is refused while another holder has even a shared one, and LOCK_NB makes
  // that a failure instead of a wait.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);  // closing releases the lock
  return free;
}

bool FileSystemReady(const std::string& osPath) {
  struct statvfs s {};
  return ::statvfs(osPath.c_str(), &s) == 0;
}

std::string ProgramFilePath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the length must come from its result.
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string TempFolderPath() {
  std::string t = EnvOr("TMPDIR", "/tmp");
  if (t.back() != '/') t += '/';
  return t;
}

std::string HomeFolderPath() { return EnvOr("HOME", "/"); }
std::string DocumentsFolderPath() { return EnvOr("XDG_DOCUMENTS_DIR", HomeFolderPath() + "/Documents"); }
std::string AppDataFolderPath() { return EnvOr("XDG_DATA_HOME", HomeFolderPath() + "/.local/share"); }
std::string ProgramsFolderPath() { return "/opt"; }

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace kx::platform
