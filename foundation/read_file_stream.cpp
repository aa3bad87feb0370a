#include "foundation/read_file_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/file_services.h"
#include "platform/file_io.h"

namespace kx {

TReadFileStream::TReadFileStream(const std::string& fileName) : fileName_(fileName) {
  if (!file_.Open(platform::ToOsPath(fileName))) RaiseLastOSError();
  size_ = file_.Size();
  buffer_ = std::make_unique<char[]>(static_cast<size_t>(std::min(kWindowSize, size_)));
  EnsureWindow();
}

bool TReadFileStream::EnsureWindow() {
  if (Position() >= size_) return false;
  const int64_t start = window_ * kWindowSize;
  viewLength_ = std::min(kWindowSize, size_ - start);
  if (!mapped_ && window_ != bufferWindow_ && bufferWindow_ >= 0 && window_ != bufferWindow_ + 1) {
    // Not a scan window by window: the file is mapped, and windows cost nothing until touched.
    if (file_.MapAll() == nullptr) RaiseLastOSError();
    mapped_ = true;
    buffer_.reset();
  }
  if (mapped_) {
    view_ = file_.View() + start;
    return true;
  }
  if (window_ != bufferWindow_) {
    bufferWindow_ = -1;  // until the read succeeds, the buffer holds no window
    const int64_t got = file_.ReadAt(start, buffer_.get(), viewLength_);
    if (got < 0) RaiseLastOSError();
    if (got != viewLength_) throw EReadError("Stream read error");  // shorter than at opening
    bufferWindow_ = window_;
  }
  view_ = buffer_.get();
  return true;
}

int64_t TReadFileStream::Read(void* buffer, int64_t count) {
  const int64_t n = std::min(count, size_ - Position());
  if (n <= 0) return 0;
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < n) {
    EnsureWindow();
    const int64_t k = std::min<int64_t>(viewLength_ - offset_, n - done);
    std::memcpy(out + done, view_ + offset_, static_cast<size_t>(k));
    done += k;
    offset_ += static_cast<int32_t>(k);
    if (offset_ == kWindowSize) {
      ++window_;
      offset_ = 0;
    }
  }
  return done;
}

int64_t TReadFileStream::Write(const void*, int64_t) {
  throw EWriteError(std::string("Поток работает только на чтение"_cp));
}

int64_t TReadFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? Position() : size_;
  const int64_t pos = std::max<int64_t>(0, base + offset);
  window_ = static_cast<int32_t>(pos / kWindowSize);
  offset_ = static_cast<int32_t>(pos % kWindowSize);
  return pos;
}

std::string_view TReadFileStream::WindowView() {
  if (!EnsureWindow()) return {};
  return std::string_view(view_ + offset_, static_cast<size_t>(viewLength_ - offset_));
}

namespace {

// The offset of the first CR or LF in the view (its size when there is none). Each step looks for the
// first LF, then for the first CR before it: two vectorised scans instead of a byte loop. The steps
// double from a short one, so a line costs in proportion to its own length however far away the next
// byte of the other kind lies (a file of CR-only lines has no LF at all).
std::size_t FindLineBreak(std::string_view v) {
  std::size_t from = 0;
  std::size_t step = 64;
  while (from < v.size()) {
    const std::size_t n = std::min(step, v.size() - from);
    const char* p = v.data() + from;
    const void* lf = std::memchr(p, '\n', n);
    const std::size_t lfAt = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : n;
    const void* cr = std::memchr(p, '\r', lfAt);
    if (cr != nullptr) return from + static_cast<std::size_t>(static_cast<const char*>(cr) - p);
    if (lf != nullptr) return from + lfAt;
    from += n;
    step *= 2;
  }
  return v.size();
}

}  // namespace

bool TReadFileStream::ReadLine(std::string& line) {
  line.clear();
  if (Position() >= size_) return false;
  bool ended = false;
  // The line itself.
  while (!ended) {
    const std::string_view v = WindowView();
    if (v.empty()) return true;  // end of the data
    const std::size_t i = FindLineBreak(v);
    line.append(v.substr(0, i));
    Seek(static_cast<int64_t>(i), soCurrent);
    ended = i < v.size();
  }
  // The run of line breaks after it.
  for (;;) {
    const std::string_view v = WindowView();
    if (v.empty()) return true;
    std::size_t i = 0;
    while (i < v.size() && (v[i] == '\r' || v[i] == '\n')) ++i;
    Seek(static_cast<int64_t>(i), soCurrent);
    if (i < v.size()) return true;
  }
}

}  // namespace kx
