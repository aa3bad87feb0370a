/*
 * Builds exact transfers, copying and a default size query on the three primitives Read, Write and
 * Seek, which each kind of stream supplies. Read and Write may move fewer bytes than asked;
 * ReadBuffer and WriteBuffer turn that into exceptions. The two memory kinds keep their own
 * position, which may stand past the end, while TFileStream leaves it to its file handle.
 */
#include "foundation/streams.h"

#include <algorithm>
#include <cstring>

#include "foundation/file_services.h"

namespace kx {

// Measures by seeking to the end and then back, so the position is unchanged afterwards.
int64_t TStream::GetSize() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { RaiseKxError("Stream does not support SetSize"); }

// A count of 0 never reaches Read, so the buffer may then be null. After a short read the position
// has still moved past the bytes that were obtained.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0 || (count != 0 && Read(buffer, count) != count)) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0 || (count != 0 && Write(buffer, count) != count)) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // Zero means the whole source, so a caller with a computed length of 0 must skip the call if
  // nothing is to be copied.
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  char buf[65536];
  int64_t left = count;
  while (left > 0) {
    // 150000 bytes go as 65536, 65536 and 18928. If the source ends early, the chunks before the
    // error are already written.
    const int64_t n = std::min<int64_t>(left, sizeof buf);
    source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    left -= n;
  }
  return count;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t avail = static_cast<int64_t>(data_.size()) - pos_;
  // avail is negative when the position is past the end; the inner max keeps clamp's upper bound
  // from falling below its lower one. With 10 bytes, position 8 and count 5, n is 2.
  const int64_t n = std::clamp<int64_t>(count, 0, std::max<int64_t>(avail, 0));
  if (n > 0) std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Writing past the end fills the gap with zeros: size 4, position 6 and count 2 give size 8 with
  // bytes 4 and 5 zero. The resize may move the block, so buffer must not point into it.
  if (pos_ + count > static_cast<int64_t>(data_.size())) data_.resize(static_cast<size_t>(pos_ + count));
  std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
  pos_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : static_cast<int64_t>(data_.size());
  // Held at 0 from below only; a position past the end is allowed.
  pos_ = std::max<int64_t>(0, base + offset);
  return pos_;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  if (pos_ > size) pos_ = size;
}

void TMemoryStream::LoadFromStream(TStream& s) {
  s.SetPosition(0);
  const int64_t n = s.GetSize();
  // The old content is given up here, before the read that may still raise.
  data_.resize(static_cast<size_t>(n));
  s.ReadBuffer(data_.data(), n);
  pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  // Opened first, so a file that cannot be opened leaves the present content alone.
  TFileStream f(fileName, fmOpenRead);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  WriteWholeFile(fileName, std::string_view(data_.data(), data_.size()));
}

int64_t TReadOnlyMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t avail = size_ - pos_;
  const int64_t n = std::clamp<int64_t>(count, 0, std::max<int64_t>(avail, 0));
  if (n > 0) std::memcpy(buffer, data_ + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

// Raises even for a count of 0, although WriteBuffer with 0 passes because it does not call Write.
int64_t TReadOnlyMemoryStream::Write(const void*, int64_t) { throw EWriteError("Stream write error"); }

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : size_;
  pos_ = std::max<int64_t>(0, base + offset);
  return pos_;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fileName_(fileName) {
  const std::string os = platform::ToOsPath(fileName);
  platform::FileOpen m = mode == fmCreate      ? platform::FileOpen::Create
                         : mode == fmOpenRead  ? platform::FileOpen::Read
                         : mode == fmOpenWrite ? platform::FileOpen::Write
                                               : platform::FileOpen::ReadWrite;
  if (!file_.Open(os, m)) {
    // Fetched at once, before another system call can replace the last error.
    const std::string why = platform::LastOsErrorText();
    if (mode == fmCreate) throw EFCreateError(Format("Cannot create file \"%s\". %s", {fileName, why}));
    throw EFOpenError(Format("Cannot open file \"%s\". %s", {fileName, why}));
  }
}

int64_t TFileStream::Read(void* buffer, int64_t count) { return file_.Read(buffer, count); }
int64_t TFileStream::Write(const void* buffer, int64_t count) { return file_.Write(buffer, count); }
int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) { return file_.Seek(offset, origin); }
int64_t TFileStream::GetSize() { return file_.Size(); }
void TFileStream::SetSize(int64_t size) {
  if (!file_.Truncate(size)) throw EWriteError("Stream write error");
  // Shrinking may leave the position past the new end; it is pulled back so that the next write
  // starts at the end.
  if (GetPosition() > size) Seek(size, soBeginning);
}

}  // namespace kx
