/*
 * Keeps a block of fixed-width text fields at the front of a file and shows callers the rest as if
 * it began at 0. TFileStreamWithTextHeader owns one TFlushFileStream and a TStremText that works
 * on that same stream, so header access and data access share a single file position. Data offsets
 * are shifted by the header size, while header offsets go to the file unchanged.
 */
#include "foundation/text_header_file.h"

#include <algorithm>

#include "foundation/conversion.h"
#include "foundation/file_services.h"
#include "foundation/string_tools.h"

namespace kx {

int64_t TFlushFileStream::Write(const void* buffer, int64_t count) {
  const int64_t n = TFileStream::Write(buffer, count);
  // Only bytes really written count, so a failed or empty write does not make the next Flush go to
  // disk.
  if (n > 0) unflushed_ += n;
  return n;
}

void TFlushFileStream::Flush() {
  if (!Handle().IsOpen()) RaiseKxError("Handle = 0");
  if (unflushed_ == 0) return;
  if (!Handle().Flush()) RaiseLastOSError();
  // Reached only after the system reported success; after an error the count stays, so another
  // Flush tries again.
  unflushed_ = 0;
}

void TStremText::SeekTo(int64_t offset) {
  if (stream_.Seek(offset, soBeginning) != offset)
    RaiseKxError("Не удалось переместить указатель в потоке данных"_cp);
}

std::string TStremText::ReadText(int64_t offset, int width) {
  // The field must lie wholly inside the file: with 100 bytes, offset 95 and width 5 is read,
  // width 6 gives an empty text.
  if (width <= 0 || offset < 0 || offset + width > stream_.GetSize()) return {};
  SeekTo(offset);
  std::string s(static_cast<std::size_t>(width), ' ');
  const int64_t got = stream_.Read(s.data(), width);
  s.resize(static_cast<std::size_t>(std::max<int64_t>(got, 0)));
  return s;
}

void TStremText::WriteText(int64_t offset, std::string_view text, int width) {
  if (width <= 0) return;
  // Cut first, then padded, so exactly width bytes are written and neighbouring fields stay
  // untouched. With width 5, "AB" becomes "AB" and three blanks, "ABCDEFG" becomes "ABCDE".
  std::string field(text.substr(0, static_cast<std::size_t>(width)));
  field.resize(static_cast<std::size_t>(width), ' ');
  SeekTo(offset);
  stream_.WriteBuffer(field.data(), width);
}

TFileStreamWithTextHeader::TFileStreamWithTextHeader(const std::string& fileName, TFileMode mode,
                                                     int headerSize)
    : headerSize_(std::max(headerSize, 0)) {
  // Asked before the file is opened, because opening may create it and the answer decides later
  // whether a blank header is written.
  const bool existed = FileExists(fileName);
  if (!existed) {
    const std::string folder = ExtractFilePath(ExpandFromStartDir(fileName));
    if (!folder.empty()) ForceDirectories(folder);
  }
  stream_ = std::make_unique<TFlushFileStream>(fileName, mode);
  if (stream_->GetSize() < headerSize_) {
    if (mode == fmCreate || mode == fmOpenWrite || mode == fmOpenReadWrite) {
      stream_->SetSize(headerSize_);
    } else {
      // In the remaining modes the file is closed, extended through a short-lived read-write
      // stream and opened again in the caller's mode. The inner scope closes that writer before
      // the reopening.
      stream_.reset();
      {
        TFlushFileStream grow(fileName, fmOpenReadWrite);
        grow.SetSize(headerSize_);
        grow.Flush();
      }
      stream_ = std::make_unique<TFlushFileStream>(fileName, mode);
    }
  }
  // Made only now because it keeps a reference to the stream, and the branch above may have
  // replaced that object.
  text_ = std::make_unique<TStremText>(*stream_);
  // A created file (new, or emptied by fmCreate) gets a header of blanks rather than zero bytes.
  if ((!existed || mode == fmCreate) && headerSize_ > 0) text_->WriteText(0, "", headerSize_);
  // Header writes and size changes can leave the position elsewhere; callers start at data
  // position 0.
  stream_->Seek(headerSize_, soBeginning);
}

std::string TFileStreamWithTextHeader::ReadHeaderText(int64_t offset, int width) {
  return text_->ReadText(offset, width);
}

int64_t TFileStreamWithTextHeader::ReadHeaderInt(int64_t offset, int width, bool silent) {
  const std::string t = Trim(ReadHeaderText(offset, width));
  // Fields of a fresh blank header, and fields beyond the end of the file, arrive here empty and
  // count as 0.
  if (t.empty()) return 0;
  int64_t v = 0;
  if (TryStrToInt64(t, v)) return v;
  if (silent) return 0;
  return StrToInt64(t);  // raises the conversion error
}

// Leaves the shared position behind the field, so set the position again before reading or writing
// data.
void TFileStreamWithTextHeader::WriteHeaderText(int64_t offset, std::string_view text, int width) {
  text_->WriteText(offset, text, width);
}

void TFileStreamWithTextHeader::WriteHeaderInt(int64_t offset, int64_t value, int width) {
  text_->WriteText(offset, std::to_string(value), width);
}

// Negative while the position is inside the header, for example after a header field was read.
int64_t TFileStreamWithTextHeader::GetPosition() { return stream_->GetPosition() - headerSize_; }
void TFileStreamWithTextHeader::SetPosition(int64_t position) { Seek(position, soBeginning); }
int64_t TFileStreamWithTextHeader::GetSize() { return stream_->GetSize() - headerSize_; }
// SetSize(0) drops the data and keeps the header, whereas SetFullSize(0) removes the header too.
void TFileStreamWithTextHeader::SetSize(int64_t size) { stream_->SetSize(size + headerSize_); }
int64_t TFileStreamWithTextHeader::GetFullSize() { return stream_->GetSize(); }
void TFileStreamWithTextHeader::SetFullSize(int64_t size) { stream_->SetSize(size); }

int64_t TFileStreamWithTextHeader::Seek(int64_t offset, TSeekOrigin origin) {
  // Only an offset from the beginning needs the shift, as the current position and the end are the
  // same points in both views. With a header of 100, Seek(20, soBeginning) goes to file offset 120
  // and returns 20.
  const int64_t pos = stream_->Seek(origin == soBeginning ? offset + headerSize_ : offset, origin);
  return pos - headerSize_;
}

}  // namespace kx
