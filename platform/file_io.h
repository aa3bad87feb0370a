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

 private:
  int fd_ = -1;
};

}  // namespace kx::platform
