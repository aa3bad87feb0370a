#pragma once
// Files that begin with a fixed-size text header: fields at fixed offsets and widths, each a text
// left-aligned and padded with blanks, numbers in decimal. The bank store's files are of this kind
// (doc/text_header_file.md). Positions and sizes that callers of TFileStreamWithTextHeader see exclude
// the header; header field offsets are absolute file offsets. Used by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/streams.h"

namespace kx {

// A file stream that counts the bytes written since the last flush.
class TFlushFileStream : public TFileStream {
 public:
  using TFileStream::TFileStream;
  int64_t Write(const void* buffer, int64_t count) override;
  // Raises "Handle = 0" without a file; when bytes were written since the last flush, has the
  // platform write them to disk (an error raises EOSError) and resets the count.
  void Flush();
  int64_t UnflushedBytes() const { return unflushed_; }

 private:
  int64_t unflushed_ = 0;
};

// Fixed-width text fields of a stream at absolute offsets. Reading or writing moves the position;
// a seek that does not reach the offset raises "Не удалось переместить указатель в потоке данных".
class TStremText {
 public:
  explicit TStremText(TFlushFileStream& stream) : stream_(stream) {}
  // The raw field; empty when offset + width lies beyond the end of the file.
  std::string ReadText(int64_t offset, int width);
  // The text cut to the width or padded with blanks to it; the file grows when the field ends past it.
  void WriteText(int64_t offset, std::string_view text, int width);

 private:
  void SeekTo(int64_t offset);
  TFlushFileStream& stream_;
};

class TFileStreamWithTextHeader {
 public:
  // Opens (or creates, with the folders above it) the file; a file shorter than the header is
  // extended to the header size; a new file gets a header of blanks.
  TFileStreamWithTextHeader(const std::string& fileName, TFileMode mode, int headerSize);

  std::string ReadHeaderText(int64_t offset, int width);
  // The field without surrounding blanks as a decimal number; 0 for an empty field; a text that is
  // not a number raises EConvertError, or gives 0 when silent.
  int64_t ReadHeaderInt(int64_t offset, int width, bool silent);
  void WriteHeaderText(int64_t offset, std::string_view text, int width);
  void WriteHeaderInt(int64_t offset, int64_t value, int width);

  int64_t Read(void* buffer, int64_t count) { return stream_->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) { return stream_->Write(buffer, count); }
  void ReadBuffer(void* buffer, int64_t count) { stream_->ReadBuffer(buffer, count); }
  void WriteBuffer(const void* buffer, int64_t count) { stream_->WriteBuffer(buffer, count); }
  int64_t GetPosition();
  void SetPosition(int64_t position);
  int64_t GetSize();
  void SetSize(int64_t size);
  int64_t GetFullSize();
  void SetFullSize(int64_t size);
  // soBeginning counts from the end of the header; soCurrent and soEnd as in the file. Returns the
  // new position without the header.
  int64_t Seek(int64_t offset, TSeekOrigin origin);
  void Flush() { stream_->Flush(); }
  int HeaderSize() const { return headerSize_; }
  TFlushFileStream& Stream() { return *stream_; }

 private:
  std::unique_ptr<TFlushFileStream> stream_;
  std::unique_ptr<TStremText> text_;
  int headerSize_ = 0;
};

}  // namespace kx
