#pragma once
// A read-only stream over a file, walked in windows of 0x80000 bytes (WindowView stops at the window's
// end), with a line reader. A reader that moves on window by window gets each window read into one
// buffer the stream reuses (copying a window in is cheaper than mapping its pages); the first move to
// any other window maps the file once, whole, for the rest of the stream's life, and the kernel reads
// its pages in as they are touched. Reads copy only what the caller asks for; WindowView gives the
// window's bytes without a copy. The file's size is taken at opening and nothing past it is ever read;
// a file that has become shorter since raises EReadError when a window is read.
// An empty file cannot be opened (there is nothing to map): the platform's error is raised.
// Used by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/streams.h"
#include "platform/mapped_file.h"

namespace kx {

class TReadFileStream : public TStream {
 public:
  static constexpr int64_t kWindowSize = 0x80000;

  // Opens the file for reading and maps window 0; a platform failure raises EOSError.
  explicit TReadFileStream(const std::string& fileName);

  int64_t Read(void* buffer, int64_t count) override;
  // Raises EWriteError "Поток работает только на чтение".
  int64_t Write(const void* buffer, int64_t count) override;
  // Positions below 0 become 0.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return size_; }

  // The next line: bytes up to the first CR or LF; the whole run of CR and LF bytes after it is passed
  // over. False when no bytes are left. Lines may span windows.
  bool ReadLine(std::string& line);
  // The bytes of the current window from the current position on (empty at the end); valid until the
  // next read or seek. The position does not move.
  std::string_view WindowView();
  const std::string& FileName() const { return fileName_; }

 private:
  int64_t Position() const { return window_ * kWindowSize + offset_; }
  // Points the view at the window the position lies in (reading it in, or mapping the file, first);
  // false at or past the end.
  bool EnsureWindow();

  int32_t window_ = 0;
  int32_t offset_ = 0;
  std::string fileName_;
  platform::MappedFile file_;
  int64_t size_ = 0;
  const char* view_ = nullptr;  // the current window's bytes, in the buffer or the mapping
  int64_t viewLength_ = 0;
  std::unique_ptr<char[]> buffer_;  // the window read in last, until the file is mapped
  int32_t bufferWindow_ = -1;       // which window the buffer holds (-1: none yet)
  bool mapped_ = false;             // the whole file is mapped
};

}  // namespace kx
