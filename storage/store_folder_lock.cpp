/*
 * Guards a store folder with a file lock held through an open descriptor. Acquire drops any
 * earlier lock, makes sure the folder exists, opens the lock file and tries to lock it without
 * waiting for the holder. The members are set only after success, so an error leaves the object
 * not held.
 */
#include "storage/store_folder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "platform/dir.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"

namespace kx {

namespace {

bool IsFolder(const std::string& osPath) {
  struct stat st {};
  return ::stat(osPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void TStoreFolderLock::Acquire(const std::string& folderName, bool writable) {
  Release();
  std::string folder = folderName;
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  // The loop above keeps a lone "/", so only an empty name becomes the current folder.
  if (folder.empty()) folder = ".";
  const std::string os = platform::ToOsPath(folder);
  if (!IsFolder(os)) {
    if (!writable) return;  // a reader finds nothing to read there and says so itself
    if (!platform::ForceFolders(os) || !IsFolder(os)) {
      const int err = errno;
      RaiseKxErrorFmt(kStoreFolderNotCreated, {folder, platform::OsErrorText(err ? err : ENOTDIR)});
    }
  }
  const std::string lockPath = os + "/" + std::string(kStoreLockFileName);
  int fd = -1;
  if (writable) {
    if (::access(os.c_str(), W_OK) != 0) RaiseKxErrorFmt(kStoreFolderReadOnly, {folder});
    fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EACCES || errno == EROFS || errno == EPERM) RaiseKxErrorFmt(kStoreFolderReadOnly, {folder});
      RaiseKxErrorFmt(kStoreFolderNotCreated, {folder, platform::LastOsErrorText()});
    }
  } else {
    fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    // A reader creates the missing file where it can, so that its shared lock keeps a later writer
    // out.
    if (fd < 0 && errno == ENOENT && ::access(os.c_str(), W_OK) == 0)
      fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;  // a read-only folder without a lock file: no writer can be there either
  }
  if (!platform::TryLockFile(fd, writable)) {
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) RaiseKxErrorFmt(kStoreFolderBusy, {folder});
    RaiseKxErrorFmt(kStoreFolderNotCreated, {folder, platform::OsErrorText(err)});
  }
  fd_ = fd;
  folder_ = folder;
}

void TStoreFolderLock::Release() {
  // Closing the descriptor drops the lock; the lock file itself stays in the folder.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  folder_.clear();
}

}  // namespace kx
