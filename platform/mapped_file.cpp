/*
 * Keeps one read-only descriptor and at most one mapped view of it, with the size taken once at
 * opening. Open must succeed before a mapping or ReadAt can work. Both mapping calls drop the
 * previous view first, so a failed call leaves no view at all. ReadAt leaves the view alone.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kx::platform {

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(const std::string& osPath) {
  Close();
  const int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    // close may overwrite errno, so the fstat error is put back for the caller.
    errno = e;
    return false;
  }
  // An empty file is refused here because mmap rejects a zero length.
  if (S_ISDIR(st.st_mode) || st.st_size == 0) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  fd_ = fd;
  size_ = st.st_size;
  return true;
}

void MappedFile::Close() {
  Unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

const char* MappedFile::MapWindow(int64_t offset, int64_t length) {
  Unmap();
  if (fd_ < 0 || offset < 0 || length <= 0 || offset + length > size_) {
    errno = EINVAL;
    return nullptr;
  }
  // MAP_POPULATE reads the pages in during the call, so the reader does not fault on them one by
  // one. An offset off a page boundary makes mmap fail.
  void* p = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED | MAP_POPULATE, fd_, static_cast<off_t>(offset));
  if (p == MAP_FAILED) return nullptr;
  view_ = static_cast<const char*>(p);
  viewOffset_ = offset;
  viewLength_ = length;
  return view_;
}

const char* MappedFile::MapAll() {
  Unmap();
  if (fd_ < 0) {
    errno = EINVAL;
    return nullptr;
  }
  void* p = ::mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) return nullptr;
  // Only advice (a refusal changes nothing): the kernel starts reading the head of the file in at once;
  // further on, its own read-ahead follows the reader's faults. A huge file is not pulled in whole.
  constexpr int64_t kAdviseAhead = int64_t{16} << 20;
  ::madvise(p, static_cast<size_t>(std::min(size_, kAdviseAhead)), MADV_WILLNEED);
  view_ = static_cast<const char*>(p);
  viewOffset_ = 0;
  viewLength_ = size_;
  return view_;
}

void MappedFile::Unmap() {
  if (view_ != nullptr) ::munmap(const_cast<char*>(view_), static_cast<size_t>(viewLength_));
  view_ = nullptr;
  viewOffset_ = 0;
  viewLength_ = 0;
}

int64_t MappedFile::ReadAt(int64_t offset, void* buffer, int64_t length) const {
  if (fd_ < 0 || offset < 0 || length < 0) {
    errno = EINVAL;
    return -1;
  }
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < length) {
    // pread may return less than asked, so the loop goes on from done. With 100 bytes in the file,
    // offset 90 and length 20, the first call gives 10, the next 0, and the result is 10.
    const ssize_t got = ::pread(fd_, out + done, static_cast<size_t>(length - done), static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;  // the end of the file
    done += got;
  }
  return done;
}

}  // namespace kx::platform
