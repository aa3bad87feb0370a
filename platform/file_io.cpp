/*
 * Converts program paths to operating-system paths, wraps file descriptors and replaces whole
 * files atomically. ToOsPath resolves relative paths against a process-wide working folder, which
 * is read once under a mutex and kept until SetWorkingFolder replaces it. FileHandle owns one
 * descriptor and closes it on reopening, move assignment and destruction. WriteWholeFileAtomic
 * uses a descriptor of its own and depends on a strict order: write, flush, close, rename, flush
 * the folder.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/codepage.h"

namespace kx::platform {

namespace {
std::mutex gFolderLock;
std::string gFolder;
bool gFolderSet = false;

std::string Slashes(std::string_view p) {
  std::string s(p);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}
}  // namespace

const std::string& WorkingFolder() {
  std::lock_guard lock(gFolderLock);
  if (!gFolderSet) {
    char buf[4096];
    // If getcwd fails the folder stays empty and is not asked for again; ToOsPath then leaves
    // relative paths relative.
    if (getcwd(buf, sizeof buf) != nullptr) gFolder = Utf8ToCp1251(buf, '?');
    gFolderSet = true;
  }
  return gFolder;
}

void SetWorkingFolder(std::string_view cp1251Path) {
  std::lock_guard lock(gFolderLock);
  gFolder = Slashes(cp1251Path);
  while (gFolder.size() > 1 && gFolder.back() == '/') gFolder.pop_back();
  gFolderSet = true;
}

// With the working folder "/srv/data", "in\a.txt" becomes "/srv/data/in/a.txt". Separators are
// unified first, so a path starting with "\" counts as absolute too.
std::string ToOsPath(std::string_view cp1251Path) {
  std::string p = Slashes(cp1251Path);
  if (p.empty() || p[0] != '/') {
    const std::string& base = WorkingFolder();
    p = base.empty() ? p : base + "/" + p;
  }
  return Cp1251ToUtf8(p);
}

std::string OsErrorText(int err) { return Utf8ToCp1251(std::strerror(err), '?'); }
std::string LastOsErrorText() { return OsErrorText(errno); }

FileHandle::~FileHandle() { Close(); }

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    // The source must give up the descriptor, or both objects would close it.
    o.fd_ = -1;
  }
  return *this;
}

bool FileHandle::Open(const std::string& osPath, FileOpen mode) {
  Close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileOpen::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case FileOpen::Read: flags |= O_RDONLY; break;
    case FileOpen::Write: flags |= O_WRONLY; break;
    case FileOpen::ReadWrite: flags |= O_RDWR; break;
  }
  fd_ = ::open(osPath.c_str(), flags, 0644);
  if (fd_ >= 0) {
    struct stat st {};
    // The system lets a folder be opened for reading, so it is turned away here. errno is set
    // after the close, which could otherwise change it.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      errno = EISDIR;
    }
  }
  return fd_ >= 0;
}

void FileHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Loops until count bytes have arrived, so a short result means the end of the file or an error
// after some data. In the latter case the bytes already read are reported and -1 is held back.
int64_t FileHandle::Read(void* buf, int64_t count) {
  int64_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < count) {
    ssize_t n = ::read(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// A result below count also signals failure: an error after the first bytes gives the partial
// count, not -1.
int64_t FileHandle::Write(const void* buf, int64_t count) {
  int64_t done = 0;
  const auto* p = static_cast<const char*>(buf);
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    done += n;
  }
  return done;
}

int64_t FileHandle::Seek(int64_t offset, int whence) {
  const int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  return ::lseek(fd_, offset, w);
}

int64_t FileHandle::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool FileHandle::Truncate(int64_t size) { return ::ftruncate(fd_, size) == 0; }
bool FileHandle::Flush() { return ::fsync(fd_) == 0; }
bool FileHandle::SyncData() { return ::fdatasync(fd_) == 0; }

// ---- whole-file writes ---------------------------------------------------------------------------

namespace {

void (*gStepHook)(TWholeFileStep) = nullptr;

void Step(TWholeFileStep s) {
  if (gStepHook) gStepHook(s);
}

// Unlike FileHandle::Write, a partial write followed by an error is a failure here, reported as
// its errno.
int WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

int FlushFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot flush a folder; the rename stands all the same.
  return rc == EINVAL || rc == EROFS ? 0 : rc;
}

}  // namespace

void SetWholeFileStepHook(void (*hook)(TWholeFileStep step)) { gStepHook = hook; }

int WriteWholeFileAtomic(const std::string& osPath, std::string_view bytes) {
  const size_t slash = osPath.rfind('/');
  // The folder is needed for the final flush: "/a/b.txt" gives "/a", "/b.txt" gives "/" and
  // "b.txt" gives ".".
  const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : osPath.substr(0, slash);
  const std::string name = slash == std::string::npos ? osPath : osPath.substr(slash + 1);
  if (name.empty()) return EISDIR;
  // The temporary file sits beside the target because rename cannot cross file systems. For
  // "/a/b.txt" the pattern is "/a/.b.txt.~tmpXXXXXX", and mkostemp replaces the six X in place.
  std::string temp = (slash == std::string::npos ? std::string() : osPath.substr(0, slash + 1)) + "." + name + ".~tmpXXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // The error is passed in by value, so the close and unlink cannot overwrite it.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return err;
  };
  Step(TWholeFileStep::TempCreated);
  // mkostemp makes the file private (0600): a replaced file keeps its own bits, a new one gets the
  // usual ones.
  struct stat old{};
  mode_t mode = 0666;
  if (::stat(osPath.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 turns 0666
    // into 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (const int err = WriteAll(fd, bytes); err != 0) return fail(err);
  Step(TWholeFileStep::DataWritten);
  // Must come before the rename; otherwise a power loss could leave the new name on a file whose
  // data never reached the disk.
  if (::fsync(fd) != 0) return fail(errno);
  Step(TWholeFileStep::DataFlushed);
  // From here on the fail helper must not be used, since it would close the descriptor a second
  // time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return err;
  }
  if (::rename(temp.c_str(), osPath.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return err;
  }
  Step(TWholeFileStep::Renamed);
  // The new file is in place: a folder that cannot be flushed only weakens the guarantee across a power
  // loss, so the write still counts as done.
  FlushFolder(folder);
  Step(TWholeFileStep::FolderFlushed);
  return 0;
}

}  // namespace kx::platform
