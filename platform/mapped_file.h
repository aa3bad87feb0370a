#pragma once
// A file opened read-only and mapped into memory: one window at a time with its pages loaded at once,
// or the whole file with its pages read in by the kernel ahead of the reader; or read by offset into a
// buffer of the caller's. The view stays valid
// until the next MapWindow, MapAll, Unmap or Close. Errors leave errno set.
// Note: a file shortened by another process while mapped makes reads of the lost pages fault; the
// readers here only read within the size taken at opening.
#include <cstdint>
#include <string>

namespace kx::platform {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Opens for reading; false when the file cannot be opened or is empty (errno EINVAL: nothing to map).
  bool Open(const std::string& osPath);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int64_t Size() const { return size_; }

  // Maps [offset, offset + length) (offset a multiple of the page size) with its pages loaded at once;
  // nullptr on failure.
  const char* MapWindow(int64_t offset, int64_t length);
  // Maps [0, Size()) without waiting for its pages: they are read in ahead of the reader; nullptr on failure.
  const char* MapAll();
  void Unmap();
  // Reads [offset, offset + length) of the file into the buffer without mapping it (a sequential scan
  // copies faster than it maps pages in). Returns the count read, less only at the end of the file,
  // or -1 with errno set.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t length) const;
  const char* View() const { return view_; }
  int64_t ViewOffset() const { return viewOffset_; }
  int64_t ViewLength() const { return viewLength_; }

 private:
  int fd_ = -1;
  int64_t size_ = 0;
  const char* view_ = nullptr;
  int64_t viewOffset_ = 0;
  int64_t viewLength_ = 0;
};

}  // namespace kx::platform
