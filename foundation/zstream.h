#pragma once
// Compression through zlib (deflate/inflate in the zlib stream format: header, data, Adler-32 trailer).
//
// TZCompressionStream is a write-only stream that deflates into another stream; TZDecompressionStream
// is a read-only stream that inflates from another stream. ZCompressBuffer/ZDecompressBuffer do the same
// for whole buffers (the zipped cells use them). A "KxZL" file is the four letters "KxZL" followed by a
// zlib stream to the end of the file (doc/kxzl.md).
//
// Both streams remember the position they left the underlying stream at and put it back before each
// read or write, so others may use the underlying stream in between. A stream is used by one thread at
// a time. zlib failures raise EZCompressionError / EZDecompressionError with zlib's text for the code.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/errors.h"
#include "foundation/streams.h"

struct z_stream_s;  // zlib's z_stream

namespace kx {

// The zlib errors are their own classes; they derive from EKxException so that one handler catches
// every error of the system's own making.
class EZLibError : public EKxException {
 public:
  using EKxException::EKxException;
};
class EZCompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};

inline constexpr std::string_view kZInvalidOperation = "Invalid ZStream operation!";
inline constexpr std::string_view kZFileIncorrect = "Z file incorrect!";
inline constexpr std::string_view kKxZLSignature = "KxZL";

// zlib's text for a negative result code ("data error", "buffer error", ...).
std::string ZErrorText(int code);

// Compression level index: 0 none, 1 fastest, 2 zlib's default, 3 best.
int ZLevelFromIndex(int levelIndex);

class TCustomZStream : public TStream {
 public:
  using TProgressEvent = std::function<void(TCustomZStream&)>;
  ~TCustomZStream() override;

  // Called with the stream after each full buffer moved to or from the underlying stream.
  TProgressEvent OnProgress;

 protected:
  explicit TCustomZStream(TStream* stream);
  void DoProgress();
  struct ZState;

  TStream* stream_;         // underlying stream (not owned unless file_ holds it)
  int64_t streamPos_ = 0;   // where this stream left the underlying stream
  std::unique_ptr<ZState> z_;
  std::unique_ptr<uint8_t[]> buffer_;
  static constexpr int kBufferSize = 65536;
};

class TZCompressionStream : public TCustomZStream {
 public:
  // Deflates into the destination from its current position.
  TZCompressionStream(TStream& destination, int levelIndex = 2);
  // Creates or truncates a "KxZL" file, writes the signature and deflates into it.
  static std::unique_ptr<TZCompressionStream> CreateFile(const std::string& fileName, int levelIndex = 2);
  // Destroying finishes the stream when Finish was not called; errors can only be seen through Finish.
  ~TZCompressionStream() override;

  int64_t Read(void* buffer, int64_t count) override;   // raises EZCompressionError
  int64_t Write(const void* buffer, int64_t count) override;
  // Only Seek(0, soCurrent) is allowed: the count of bytes written so far.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  // Ends the zlib stream and writes every remaining byte (and closes its own file). Idempotent.
  void Finish();

 private:
  TZCompressionStream(std::unique_ptr<TFileStream> file, int levelIndex);
  void Start(int levelIndex);
  void FlushBuffer(int64_t count);

  std::unique_ptr<TFileStream> file_;
  bool finished_ = false;
};

class TZDecompressionStream : public TCustomZStream {
 public:
  // Inflates from the source's current position. A null source makes a stream that refuses reading
  // and seeking with "Z file incorrect!".
  explicit TZDecompressionStream(TStream* source);
  explicit TZDecompressionStream(TStream& source) : TZDecompressionStream(&source) {}
  // Opens a "KxZL" file for reading; a file without the signature gives a stream without a source.
  static std::unique_ptr<TZDecompressionStream> OpenFile(const std::string& fileName);
  ~TZDecompressionStream() override;

  // Fills the buffer; fewer than count bytes only when the source is exhausted (or the zlib stream
  // ended). Damaged data raises EZDecompressionError "data error".
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;   // raises EZDecompressionError
  // (0, soBeginning) restarts from where the zlib stream began; forward moves read and discard;
  // anything else raises. Returns the count of bytes produced so far.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  bool HasSource() const { return usable_; }

 private:
  TZDecompressionStream(std::unique_ptr<TFileStream> file, bool usable);
  void Start();
  void CheckSource() const;

  std::unique_ptr<TFileStream> file_;
  bool usable_ = false;
  int64_t startPos_ = 0;   // where the zlib stream begins in the source
};

// A malloc'd byte buffer owned by the holder; release() hands the memory over (free() it).
class TZBuffer {
 public:
  TZBuffer() = default;
  TZBuffer(uint8_t* data, size_t size) : data_(data), size_(size) {}
  TZBuffer(TZBuffer&& o) noexcept : data_(o.data_), size_(o.size_) { o.data_ = nullptr; o.size_ = 0; }
  TZBuffer& operator=(TZBuffer&& o) noexcept;
  ~TZBuffer();
  const uint8_t* data() const { return data_; }
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }
  uint8_t* release() { uint8_t* d = data_; data_ = nullptr; size_ = 0; return d; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The zlib stream of n bytes. `reserve` leading bytes of the result are left for the caller (a cell
// header) and are not part of the compressed data; the size includes them.
TZBuffer ZCompressBuffer(const void* data, size_t n, int levelIndex = 2, size_t reserve = 0);
// The inflated bytes of a whole zlib stream. A truncated stream raises "buffer error", damaged data
// "data error". Output beyond `limit` bytes raises EZDecompressionError "buffer error" too (so a small
// damaged input cannot claim unbounded memory).
TZBuffer ZDecompressBuffer(const void* data, size_t n, size_t sizeEstimate = 0, size_t limit = SIZE_MAX);

// One inflate call (no flush) on a zlib stream the caller has set up: answers Z_OK or Z_STREAM_END. A
// stream that asks for a preset dictionary counts as damaged data; every failure of zlib (a stalled
// stream included) raises EZDecompressionError with zlib's text. The one inflate step of every reader.
int InflateStep(z_stream_s& s);

}  // namespace kx
