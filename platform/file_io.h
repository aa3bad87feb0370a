#pragma once
// Plain file handles and the path rule of the platform. Paths inside the program are Windows-1251 and
// may use "\" or "/"; ToOsPath turns them into the UTF-8 "/" form the operating system takes, resolving
// a relative path against the working folder captured at start.
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::platform {

// The working folder: the current directory when first asked (or as set), Windows-1251, with no
// trailing separator.
const std::string& WorkingFolder();
void SetWorkingFolder(std::string_view cp1251Path);

std::string ToOsPath(std::string_view cp1251Path);
// The text of the last operating-system error (errno), in Windows-1251.
std::string LastOsErrorText();
std::string OsErrorText(int err);

enum class FileOpen { Create, Read, Write, ReadWrite };

class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileHandle& operator=(FileHandle&& o) noexcept;

  // Opens an OS path (already converted); false with errno set on failure.
  bool Open(const std::string& osPath, FileOpen mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Read and Write return the count moved, or -1 on an error.
  int64_t Read(void* buf, int64_t count);
  int64_t Write(const void* buf, int64_t count);
  // whence: 0 from the start, 1 from the current position, 2 from the end; -1 on an error.
  int64_t Seek(int64_t offset, int whence);
  int64_t Size() const;
  bool Truncate(int64_t size);
  bool Flush();
  // Makes the file's data durable, and of its metadata only what reading the data back needs (its
  // size): cheaper than Flush where times and other attributes may lag.
  bool SyncData();

 private:
  int fd_ = -1;
};

// Writes a whole file so that a crash or a kill at any moment leaves either the old file or the new
// one whole, never a mix or a stub: the bytes go to a temporary file in the same folder (".<name>.~tmp"
// plus a unique tail), which is flushed to disk, renamed over the target, and the folder is flushed so
// the rename itself survives a power loss. An existing target keeps its permission bits. Answers 0 once
// the new file is in place, or the errno of the step that failed before; then the temporary file is
// removed and the target is untouched.
// The path is an OS path (see ToOsPath).
int WriteWholeFileAtomic(const std::string& osPath, std::string_view bytes);

// The steps of WriteWholeFileAtomic, for tests that stop a writer between them.
enum class TWholeFileStep { TempCreated, DataWritten, DataFlushed, Renamed, FolderFlushed };
// A hook called after each step (nullptr: none). For tests only; not thread-safe to change while
// writers run.
void SetWholeFileStepHook(void (*hook)(TWholeFileStep step));

}  // namespace kx::platform
