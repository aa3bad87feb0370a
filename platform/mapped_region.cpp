/*
 * Holds one descriptor and one shared writable mapping that starts at the beginning of the file.
 * OpenFile comes first, then Map, which may be called again to resize; Close undoes both. Data and
 * size change only after a mapping call succeeds, so a failed resize leaves the old image usable.
 */
#include "platform/mapped_region.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kx::platform {

MappedRegion::~MappedRegion() { Close(); }

bool MappedRegion::OpenFile(const std::string& osPath) {
  Close();
  const int fd = ::open(osPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st {};
  // Only regular files pass; a directory or device is closed again before any member is set.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno ? errno : EINVAL;
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : err;
    return false;
  }
  fd_ = fd;
  dev_ = static_cast<uint64_t>(st.st_dev);
  ino_ = static_cast<uint64_t>(st.st_ino);
  return true;
}

int64_t MappedRegion::FileSize() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t MappedRegion::ReadAt(int64_t offset, void* buffer, int64_t count) const {
  if (fd_ < 0) return -1;
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done),
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool MappedRegion::Map(int64_t size) {
  if (fd_ < 0 || size <= 0) {
    errno = EINVAL;
    return false;
  }
  const int64_t oldFileSize = FileSize();
  if (oldFileSize < 0) return false;
  // The file must grow before it is mapped, since touching mapped pages wholly past its end raises
  // SIGBUS. A smaller size shrinks only the mapping: going from 8192 to 4096 leaves the file at
  // 8192 bytes.
  if (size > oldFileSize && ::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
  void* p;
  // The first call creates the mapping; later ones resize it with mremap, which leaves the old
  // mapping in place when it fails.
  if (data_ == nullptr)
    p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  else
    p = ::mremap(data_, static_cast<size_t>(size_), static_cast<size_t>(size), MREMAP_MAYMOVE);
  if (p == MAP_FAILED) {
    const int err = errno;
    // Takes back the extension made above, so a failed call does not leave a longer file.
    if (size > oldFileSize && ::ftruncate(fd_, static_cast<off_t>(oldFileSize)) != 0) {
      // The file stays longer; its tail is zeros and still unused.
    }
    errno = err;
    return false;
  }
  data_ = static_cast<uint8_t*>(p);
  size_ = size;
  return true;
}

bool MappedRegion::LockFile() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // Blocks until the lock is free; a signal during the wait only restarts it.
  while (::flock(fd_, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

void MappedRegion::UnlockFile() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

bool MappedRegion::Flush() {
  // With nothing mapped there is nothing to write, which counts as success.
  if (data_ == nullptr) return true;
  return ::msync(data_, static_cast<size_t>(size_), MS_SYNC) == 0;
}

bool MappedRegion::TouchWriteTime() {
  if (fd_ < 0) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time untouched.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = 0;
  times[1].tv_nsec = UTIME_NOW;
  return ::futimens(fd_, times) == 0;
}

void MappedRegion::Close() {
  if (data_ != nullptr) {
    ::munmap(data_, static_cast<size_t>(size_));
    data_ = nullptr;
    size_ = 0;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  dev_ = ino_ = 0;
}

}  // namespace kx::platform
